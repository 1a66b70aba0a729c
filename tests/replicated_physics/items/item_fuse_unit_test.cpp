// The physics item's fuse and blast, and its frame step: arming once, what a run-out fuse does
// for each kind (with a floor below or not), an enemy's touch after the arming time, the remote
// trigger that sets off one item only, the ring of children; then the motion cases of the frame
// step (estimate, guided, held, veering), its triggers and the one blast per frame.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "game/objects/entries.h"
#include "game/engine/property_tables.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/id_table_walk.h"
#include "game/players/entries.h"
#include "game/simulation/sim_world_mesh.h"
#include "tests/math/box_tree_builder.h"
#include "tests/math/geometry_fixture.h"
#include "tests/players/area_hit_target.h"
#include "game/entities/controllable/entries.h"
#include "game/replicated_physics/items/item_spawn.h"
#include "tests/replicated_physics/items/item_fixture.h"

namespace item_fuse_unit_test {
namespace {
using namespace pitem;
using namespace item_fixture;

constexpr u32 DEF = 0x1111u, KIND = 0x2222u;
constexpr u32 GROUNDED = 0x8AF75923u, GUIDED = 0xF968C3BBu, TIED = 0x3E2C2AC5u;
constexpr u32 TARGET = 0x09D00000u;  // the object the blasts hit, id 77
constexpr u32 MESH_HEAP = 0x09D40000u;
constexpr u32 HOLDER = 0x09D60000u, HOLDER_VT = HOLDER + 0x400, HOLDER_FN = HOLDER + 0x800;
constexpr u32 ENTITIES = 0x09D80000u, ENTITY_SPAN = 0x200;
constexpr u32 REGISTRY = 0x09DA0000u;  // the definitions as the registry files leave them
constexpr u32 BLAST_FX = 0xFEEDu, BLAST_PARAMS = 0xBEEFu;

// What a spawned item holds of what it was made with.
struct Spawn {
    u32 def_a, def_b;
    Vec3 at, vel;
    u32 thrower, owner, holder, tag;
    float unit;
};
std::vector<float> g_hits;
u32 g_heap = MESH_HEAP;
u32 g_keeps = 1;

u32 take(u32 n) {
    const u32 p = g_heap;
    g_heap += (n + 15u) & ~15u;
    guest_fill(p, 0, n);
    return p;
}

// A floor of the static world at height y over x, z in [-4, 4], taken from both sides.
void floor_at(float y) {
    const u32 mesh = entry::sim_world_mesh;
    guest_fill(mesh, 0, simwmesh::size);
    std::vector<geo_test::Tri> bounds{{{Vec3{-4.0f, y, -4.0f}, Vec3{4.0f, y, 4.0f}, Vec3{-4.0f, y, -4.0f}}}};
    const u32 parts = take(simwpart::size), quads = take(simwmesh::QUAD_BYTES), verts = take(simwmesh::VERTEX_BYTES * 4);
    const u32 surfaces = take(2), materials = take(2), features = take(4);
    set(mesh, simwmesh::parts, parts), set(mesh, simwmesh::part_count, 1u);
    set(mesh, simwmesh::quads, quads), set(mesh, simwmesh::quad_count, 1u);
    set(mesh, simwmesh::vertices, verts), set(mesh, simwmesh::vertex_count, 4u);
    set(mesh, simwmesh::surfaces, surfaces), set(mesh, simwmesh::surface_count, 1u);
    set(mesh, simwmesh::materials, materials), set(mesh, simwmesh::material_count, 1u);
    set(mesh, simwmesh::quad_features, features);
    geo_test::build_box_tree(parts + simwpart::quad_tree, bounds, take);
    const Vec3 c[4] = {{-4.0f, y, -4.0f}, {-4.0f, y, 4.0f}, {4.0f, y, 4.0f}, {4.0f, y, -4.0f}};
    for (u32 k = 0; k < 4; ++k) {
        vec3_put(verts + simwmesh::VERTEX_BYTES * k, c[k]);
        wr16(quads + 2 * k, (u16)k);
    }
    wr16(surfaces, 1);  // two-sided
    set(mesh, simwmesh::part_tree_nodes, 0u);
    for (u32 w = 0; w < 6; ++w) wr32(mesh + simwmesh::part_tree_box + 4 * w, rd32(parts + simwpart::box + 4 * w));
}

// The pool's records of `kind`, read back after the dispatch has given them back.
std::vector<u32> sent_of(u16 kind) {
    std::vector<u32> out;
    const u32 pool = entry::net_msg_pool_record;
    for (u32 i = 0; i < get(pool, netpool::capacity); ++i) {
        const u32 m = get(pool, netpool::storage) + netmsg::record_size * i;
        if (get(m, netmsg::kind) == kind) out.push_back(m);
    }
    return out;
}

// What a blast's effect request held when the blast reached its first object: the message's id,
// size and reliable bit, then the 16 payload words.
std::vector<u32> g_request;
void note_request() {
    if (!g_request.empty() || get(entry::net_msg_pool_record, netpool::storage) == 0) return;
    for (const u32 m : sent_of(0x808C)) {
        g_request = {get(m, netmsg::id), get(m, netmsg::size), get(m, netmsg::bits) & netmsg::BIT_RELIABLE};
        const u32 p = get(m, netmsg::payload);
        for (u32 k = 0; k < impact::size; k += 4) g_request.push_back(p != 0 ? rd32(p + k) : 0u);
    }
}

class ItemFuse : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        g_hits.clear();
        g_heap = MESH_HEAP;
        g_keeps = 1;
        g_request.clear();
        geo_test::cast_constants_put();
        guest_fill(entry::sim_world_mesh, 0, simwmesh::size);
        const std::pair<const GuestVar<float>*, float> k[] = {
            {&entry::item_fuse_min, 2.0f},         {&entry::item_fuse_max, 6.0f},    {&entry::item_fuse_draw_scale, 0x1p-31f},
            {&entry::item_child_unit, 1.0f},       {&entry::item_child_turn, 2.0f * std::numbers::pi_v<float>},
            {&entry::item_child_lift, 0.0f},       {&entry::item_ground_ray_length, 10.0f},
            {&entry::item_ground_ray_up, -1.0f},   {&entry::item_ground_ray_raise, 0.1f},
            {&entry::item_hold_near, 1.0f},        {&entry::item_hold_near_factor, 0.5f},
            {&entry::item_veer_offset, -1.0f},     {&entry::item_unit, 1.0f},    {&entry::item_draw_scale, 0x1p-31f},
            {&entry::item_veer_scale, 0.5f},       {&entry::item_probe_length, 10.0f},
            {&entry::area_hit_box_half, 0.5f},     {&entry::area_hit_ray_free_reach, 50.0f},
            {&entry::area_hit_falloff, 1.0f},      {&entry::area_hit_direction_reach, 100.0f},
        };
        for (const auto& [var, value] : k) var->set(value);
        // The children are made by the real item spawn: the defaults it reads (image constants
        // whose values are not known) and the image's team mask (every team bit through).
        const std::pair<const GuestVar<float>*, float> spawn_k[] = {
            {&entry::item_spawn_arm_time_default, 2.0f}, {&entry::item_guided_thrust, 7.0f}, {&entry::item_spawn_fuse_default, 9.0f},
            {&entry::item_spawn_blast_default, 4.0f},    {&entry::item_spawn_proximity_default, 5.0f}};
        for (const auto& [var, value] : spawn_k) var->set(value);
        image_table_put(entry::team_mask.addr, {0xFu});
        // The item class's placing methods, as the test class's other methods: the position and
        // rotation go to the item's record; the spawn's last step does nothing here. (The test
        // class's simulation part takes its start velocity below.)
        put_word(VT + item_vslot::set_position.bytes, FN + 0x100);
        put_word(VT + item_vslot::set_rotation.bytes, FN + 0x110);
        put_word(VT + item_vslot::after_spawn.bytes, FN + 0x120);
        register_double(FN + 0x100, [](CpuContext& c, u32) { vec3_put(rec_of_item(c.a0()) + R_POS, vec3_at(c.a1())); });
        register_double(FN + 0x110, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 36; i += 4) wr32(rec_of_item(c.a0()) + R_ROT + i, rd32(c.a1() + i));
        });
        register_double(FN + 0x120, [](CpuContext&, u32) {});
        // The simulation part's velocity setter (the spawn's and the frame step's alike): the
        // velocity set is the item's own from then on, and counts as one the body was given.
        put_word(SVT + 0x28, FN + 0x130);
        register_double(FN + 0x130, [](CpuContext& c, u32) {
            const u32 r = rec_of_item(c.a0() - pitem::SIM_AT);
            vec3_put(r + R_VEL, vec3_at(c.a1()));
            vec3_put(r + R_SET, vec3_at(c.a1()));
            wr32(r + R_SET_COUNT, rd32(r + R_SET_COUNT) + 1);
        });
        // The object every blast reaches: 1 away from the origin.
        area_hit_target::place(ctx, [this](u32 a, GuestFn f) { register_double(a, f); }, TARGET, 77, 0x8007, 1.0f, 0.0f, 0.0f,
                               [](CpuContext& c, u32) {
                                   note_request();
                                   g_hits.push_back(rdf(c.a1() + 12));
                               });
        id_table_init(ctx, entry::entity_id_table, 3);
        entry::controllable_colour_scale.set(1.0f);
        gcall<entry::controllable_static_init_ctor>(ctx);  // the entities' table
    }
    void TearDown() override {
        gcall<entry::controllable_static_init_dtor>(ctx);
        id_table_destroy(ctx, entry::entity_id_table);
        ItemFixture::TearDown();
    }
    // An item whose blast takes 50 off the target at distance 1 (radius 10): 49.5.
    u32 bomb(u32 n, u32 kind_hash = KIND) {
        const u32 item = make(n, DEF, kind_hash);
        set(item, blast_radius, 10.0f);
        set(item, damage_other, 50.0f);
        return item;
    }
    std::vector<std::string> removed() {
        std::vector<std::string> r = removals();
        removals().clear();
        return r;
    }
    // The items the code spawned since the last call, in the order it made them (their ids).
    std::vector<Spawn> spawns() {
        std::vector<u32> fresh;
        id_table_each(ctx, entry::threat_table, false, Flavour::id_vbase, [&](u32 i) {
            if (std::find(made_.begin(), made_.end(), i) == made_.end() && std::find(seen_.begin(), seen_.end(), i) == seen_.end())
                fresh.push_back(i);
            return false;
        });
        std::sort(fresh.begin(), fresh.end(), [](u32 a, u32 b) { return item_id(a) < item_id(b); });
        std::vector<Spawn> out;
        for (const u32 i : fresh) {
            seen_.push_back(i);
            out.push_back({get(i, definition), get(i, kind), vec3_at(i + PREV_POSITION), vec3_at(rec_of_item(i) + R_VEL), item_thrower(i),
                           get(i, owner_player), get(i, holder), get(i, tag), get(i, spawn_scalar)});
        }
        return out;
    }
    std::vector<u32> seen_;
    void update(u32 item, float dt) {
        entry::game_delta.set(dt);
        gcall<entry::item_update>(ctx, item);
    }
    // An entity of the entity table at `p` with team word `team`.
    u32 entity(u32 i, u32 id, u32 team, Vec3 p) {
        const u32 e = ENTITIES + ENTITY_SPAN * i, vt = e + 0x100, svt = e + 0x140, fn = e + 0x180;
        guest_fill(e, 0, ENTITY_SPAN);
        wr32(e, vt);
        wr32(vt - 12, 0x40);
        wr32(vt - 16, 0x80);
        wr32(e + 4, team);
        wr32(e + 0x40, svt);
        wrf(e + 0x40 + simo::health.offset, 1.0f);
        vec3_put(e + 0xC0, p);
        register_double(fn, [](CpuContext& c, u32) { c.v0() = c.a0() - 0x40 + 0xC0; });
        wr32(svt + 0x14, fn);
        set(e + 0x80, oroot::id, id);
        id_table_insert(ctx, entry::entity_id_table, e, Flavour::id_vbase);
        return e;
    }
};

// The registry holding one item definition, DEF, with the blast's two references.
void definition_put() {
    guest_fill(REGISTRY, 0, 0x400);
    const u32 type = REGISTRY + 0x40, def = REGISTRY + 0x80, records = REGISTRY + 0x100, values = REGISTRY + 0x180;
    const u32 types[1] = {type}, defs[1] = {def};
    auto fill = [](const HashedTable& t, u32 buckets, u32 key, u32 array_at, const u32* items) {
        for (u32 k = 0; k <= buckets; ++k) t.set_start(k, (key & (buckets - 1)) < k ? 1u : 0u);
        t.set_count(1);
        t.set_array(array_at);
        wr32(array_at, items[0]);
    };
    fill(root_table(entry::registry_root), 4, 0x8B251982u, REGISTRY, types);
    set(type, registry_type::key1, 0x8B251982u);
    fill(eight_bucket_table(type + registry_type::table), 8, DEF, REGISTRY + 0x20, defs);
    set(def, registry_entry::key2, DEF);
    const HashedTable props = eight_bucket_table(def + registry_entry::table);
    const u32 keys[2] = {0x4728CC13u, 0x7ACA9D97u}, refs[2] = {BLAST_FX, BLAST_PARAMS};  // buckets 3 and 7
    for (u32 k = 0; k <= 8; ++k) props.set_start(k, k <= 3 ? 0u : k <= 7 ? 1u : 2u);
    props.set_count(2);
    props.set_array(records);
    for (u32 i = 0; i < 2; ++i) {
        const u32 rec = records + property_record::size * i, value = values + 16 * i;
        set(rec, property_record::key, keys[i]);
        set(rec, property_record::count, 1u);
        set(rec, property_record::first, value);
        set(value, typed_value::type, typed_value::REF);
        set(value, typed_value::word, refs[i]);
    }
}

// A blast of a defined item asks every machine for its effects, and the object it struck takes
// the full amount (the walk passes it over).
TEST_F(ItemFuse, TheBlastAsksForItsEffectsAndHitsTheStruckObjectInFull) {
    definition_put();
    net_message_pool_open(16);
    const u32 item = bomb(0);
    place(item, {0.25f, 0.5f, 0.75f});
    set(item_object_part(item), oroot::ref_name, 0xABCDu);
    gcall<entry::item_detonate>(ctx, item, 77u);
    EXPECT_EQ(g_hits, (std::vector<float>{50.0f}));
    EXPECT_EQ(removed(), (std::vector<std::string>{"removed 5000"}));
    ASSERT_EQ(g_request.size(), 3u + impact::size / 4);
    EXPECT_EQ(g_request[0], FIRST_ID);
    EXPECT_EQ(g_request[1], impact::size);
    EXPECT_EQ(g_request[2], netmsg::BIT_RELIABLE);
    const u32* w = g_request.data() + 3;
    EXPECT_EQ(std::bit_cast<float>(w[2]), 0.75f);
    EXPECT_EQ(std::bit_cast<float>(w[3 + 4]), 1.0f) << "the basis, by rows";
    EXPECT_EQ(w[impact::object.offset / 4], FIRST_ID);
    EXPECT_EQ(w[impact::definition.offset / 4], 0xABCDu);
    EXPECT_EQ(w[impact::effect.offset / 4], BLAST_FX);
    EXPECT_EQ(w[impact::params.offset / 4], BLAST_PARAMS);
    // Without a definition no request goes out; the damage and the exit still happen.
    g_request.clear();
    for (const u32 m : sent_of(0x808C)) set(m, netmsg::kind, u16{0});
    const u32 plain = make(1, 0x9999u, KIND);
    set(plain, blast_radius, 10.0f);
    set(plain, damage_other, 50.0f);
    g_hits.clear();
    gcall<entry::item_detonate>(ctx, plain, OBJECT_ID_NONE);
    EXPECT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(removed().size(), 1u);
    EXPECT_TRUE(g_request.empty());
}

TEST_F(ItemFuse, TheFuseArmsOnceWithARandomLength) {
    const u32 item = make(0, DEF, KIND);
    put_words(entry::rng_main, {0x12345678u, 0x9ABCDEF0u});
    const u32 r = [] {
        u32 s[2] = {0x12345678u, 0x9ABCDEF0u};
        const u32 a = s[0] << 16, b = (u32)((i32)s[0] >> 16);
        return (a + b + s[1]) >> 1;
    }();
    const float want = 2.0f + 4.0f * ((float)r * 0x1p-31f);
    EXPECT_FLOAT_EQ(gcall_f<entry::item_arm_fuse>(ctx, item), want);
    EXPECT_EQ(get(item, flags), ARMED | DETONATE_AT_EXPIRY);
    EXPECT_FLOAT_EQ(get(item_body_part(item), rot::countdown), want);
    const u32 a_after = rd32(entry::rng_main);
    EXPECT_EQ(gcall_f<entry::item_arm_fuse>(ctx, item), 0.0f);
    EXPECT_FLOAT_EQ(get(item_body_part(item), rot::countdown), want) << "the first fuse stays";
    EXPECT_EQ(rd32(entry::rng_main), a_after) << "no second draw";
    const u32 grounded = make(1, DEF, GROUNDED);
    EXPECT_EQ(gcall_f<entry::item_arm_fuse>(ctx, grounded), 0.0f);
    EXPECT_EQ(get(grounded, flags), 0u);
}

TEST_F(ItemFuse, ARunOutFuseBlastsOrRetiresByKind) {
    struct Case {
        const char* what;
        u32 kind_hash;
        float probe;
        u32 flag_bits;
        bool floor, moving;
        bool blast;
    } cases[] = {
        {"ground probe: children and a blast", KIND, 0.5f, 0, false, false, true},
        {"lying kind on the floor", GROUNDED, 0.0f, DETONATE_AT_EXPIRY, true, false, false},
        {"lying kind at rest in the air", GROUNDED, 0.0f, 0, false, false, true},
        {"lying kind still moving", GROUNDED, 0.0f, 0, false, true, false},
        {"armed to go off", KIND, 0.0f, DETONATE_AT_EXPIRY, true, false, true},
        {"not armed to go off", KIND, 0.0f, 0, false, false, false},
    };
    u32 n = 0;
    for (const Case& c : cases) {
        g_hits.clear();
        spawns();
        g_heap = MESH_HEAP;
        if (c.floor) floor_at(-0.5f);
        else guest_fill(entry::sim_world_mesh, 0, simwmesh::size);
        const u32 item = bomb(n, c.kind_hash);
        set(item, ground_probe, c.probe);
        set(item, flags, c.flag_bits);
        set(item, child_count, 2u);
        if (c.moving) put_float(item + VELOCITY, 0.5f);
        gcall<entry::item_expire>(ctx, item);
        EXPECT_EQ(removed(), (std::vector<std::string>{"removed " + std::to_string(FIRST_ID + n)})) << c.what;
        EXPECT_EQ(g_hits.size(), c.blast ? 1u : 0u) << c.what;
        EXPECT_EQ(spawns().size(), c.probe != 0.0f ? 2u : 0u) << c.what;
        ++n;
    }
}

TEST_F(ItemFuse, AnEnemyTouchSetsTheItemOffOnlyOnceArmed) {
    struct Case {
        u32 team;
        float age;
        bool blast;
    } cases[] = {{4, 5.0f, false}, {2, 5.0f, false}, {1, 1.0f, false}, {1, 1.5f, true}};
    u32 n = 0;
    for (const Case& c : cases) {
        g_hits.clear();
        const u32 item = bomb(n++);
        set(item, owner_team, 2u);
        set(item, arm_time, 1.0f);
        set(item, age, c.age);
        EXPECT_EQ(gcall<entry::item_hostile_touch>(ctx, item, c.team), c.blast ? 1u : 0u) << c.team << " " << c.age;
        EXPECT_EQ(g_hits.size(), c.blast ? 1u : 0u) << c.team << " " << c.age;
        EXPECT_FLOAT_EQ(c.blast ? g_hits[0] : 49.5f, 49.5f);
    }
}

TEST_F(ItemFuse, TheRemoteTriggerSetsOffTheFirstMatchOnly) {
    const u32 a = bomb(0), b = bomb(1), other_kind = bomb(2, 0x3333u), other_thrower = bomb(3);
    for (const u32 i : {a, b, other_kind}) set(item_body_part(i), rot::linked, 42u);
    set(item_body_part(other_thrower), rot::linked, 43u);
    u32 first = 0;
    id_table_each(ctx, entry::threat_table, true, Flavour::id_vbase, [&](u32 i) {
        if (i != a && i != b) return false;
        first = i;
        return true;
    });
    gcall<entry::item_remote_detonate>(ctx, 42u, KIND);
    EXPECT_EQ(removed(), (std::vector<std::string>{"removed " + std::to_string(item_id(first))}));
    EXPECT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(get(entry::threat_table, idtab::walks), 0u);
    gcall<entry::item_remote_detonate>(ctx, 42u, KIND);
    EXPECT_EQ(removed(), (std::vector<std::string>{"removed " + std::to_string(item_id(first == a ? b : a))}));
    gcall<entry::item_remote_detonate>(ctx, 42u, KIND);
    EXPECT_TRUE(removed().empty()) << "no third match";
}

TEST_F(ItemFuse, ChildrenLeaveOnARingAtEvenAngles) {
    const u32 item = make(0, DEF, KIND, 10.0f, 1.0f, 20.0f);
    set(item, child_definition, 0xC0DEu);
    set(item, child_count, 4u);
    set(item, child_ring_radius, 2.0f);
    set(item, child_outward, 1.0f);
    set(item, child_speed, 3.0f);
    set(item, owner_player, 12u);
    set(item, holder, 13u);
    set(item, tag, 0x7A6u);
    set(item_body_part(item), rot::linked, 11u);
    gcall<entry::item_release_children>(ctx, item);
    const std::vector<Spawn> made = spawns();
    ASSERT_EQ(made.size(), 4u);
    const float ring[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (u32 i = 0; i < 4; ++i) {
        const Spawn& s = made[i];
        EXPECT_EQ(s.def_a, 0xC0DEu);
        EXPECT_EQ(s.def_b, 0xC0DEu);
        EXPECT_NEAR(s.at.x, 10.0f + 2.0f * ring[i][0], 1e-5f) << i;
        EXPECT_EQ(s.at.y, 1.0f);
        EXPECT_NEAR(s.at.z, 20.0f + 2.0f * ring[i][1], 1e-5f) << i;
        EXPECT_NEAR(s.vel.x, 3.0f * ring[i][0], 1e-5f) << i;
        EXPECT_NEAR(s.vel.z, 3.0f * ring[i][1], 1e-5f) << i;
        EXPECT_EQ(s.thrower, 11u);
        EXPECT_EQ(s.owner, 12u);
        EXPECT_EQ(s.holder, 13u);
        EXPECT_EQ(s.tag, 0x7A6u);
        EXPECT_EQ(s.unit, 1.0f);
    }
    set(item, child_count, 0u);
    gcall<entry::item_release_children>(ctx, item);
    EXPECT_TRUE(spawns().empty());
    // A count from a damaged definition file ends as corrupt data rather than spawning on.
    set(item, child_count, 0xFFFFFFFFu);
    try {
        gcall<entry::item_release_children>(ctx, item);
        ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "item child ring: guest data loop did not end");
    }
    EXPECT_EQ(spawns().size(), 4096u);
}

// ---- The frame step ----------------------------------------------------------------------------

TEST_F(ItemFuse, AFreeItemEstimatesItsVelocityFromItsPath) {
    const u32 item = make(0, DEF, KIND);
    put_float(item + VELOCITY, 7.0f);
    place(item, {1.0f, 2.0f, 3.0f});
    update(item, 0.0f);  // paused: the estimate keeps its value
    EXPECT_EQ(rdf(item + VELOCITY), 7.0f);
    place(item, {2.0f, 4.0f, 6.0f});
    update(item, 0.5f);
    EXPECT_EQ(rdf(item + PREV_VELOCITY), 7.0f);
    EXPECT_FLOAT_EQ(rdf(item + VELOCITY), 2.0f);
    EXPECT_FLOAT_EQ(rdf(item + VELOCITY + 4), 4.0f);
    EXPECT_FLOAT_EQ(rdf(item + VELOCITY + 8), 6.0f);
    EXPECT_EQ(get(item, age), 0.5f);
    EXPECT_EQ(rdf(item + PREV_POSITION + 8), 6.0f);
    EXPECT_EQ(body_velocity_sets(item), 0u);
}

TEST_F(ItemFuse, AGuidedItemAcceleratesAndDrivesItsBodyEveryFrame) {
    const u32 item = make(0, DEF, GUIDED);
    vec3_put(item + VELOCITY, {1.0f, 0.0f, 0.0f});
    vec3_put(item + ACCELERATION, {0.0f, -10.0f, 0.0f});
    update(item, 0.5f);
    EXPECT_EQ(body_velocity_set(item).y, -5.0f);
    vec3_put(item + ACCELERATION, {0.0f, 0.0f, 0.0f});
    update(item, 0.5f);
    EXPECT_EQ(body_velocity_set(item).y, -5.0f);
    EXPECT_EQ(body_velocity_sets(item), 2u);
}

TEST_F(ItemFuse, AHeldItemFollowsItsHolderUntilItLetsGo) {
    // The holder: a replicated object with a carry point at (3, 0, 0) and no velocity.
    guest_fill(HOLDER, 0, 0x1000);
    wr32(HOLDER, HOLDER_VT);
    wr32(HOLDER_VT - 12, 0x40);
    wr32(HOLDER_VT - 16, 0x80);
    wrf(HOLDER + 0x40 + simo::health.offset, 1.0f);
    set(HOLDER + 0x80, oroot::id, 55u);
    register_double(HOLDER_FN, [](CpuContext& c, u32) { vec3_put(c.a1(), {3.0f, 0.0f, 0.0f}); });
    register_double(HOLDER_FN + 0x10, [](CpuContext& c, u32) { c.v0() = HOLDER + 0xC0; });
    register_double(HOLDER_FN + 0x20, [](CpuContext& c, u32) { c.v0() = g_keeps; });
    // The holder's carry point and the controllable's keep test sit where this test's tables
    // put them; the image's tables give those slots.
    entry::item_carry_point_slot.set(0x40);
    entry::item_holder_keeps_items_slot.set(0x1C8);
    wr32(HOLDER_VT + entry::item_carry_point_slot.get(), HOLDER_FN);
    wr32(HOLDER_VT + 0x38, HOLDER_FN + 0x10);
    id_table_insert(ctx, entry::replicated_objects_by_id, HOLDER, Flavour::id_vbase);
    const u32 item = make(0, DEF, KIND);
    set(item, flags, HELD);
    set(item, holder, 55u);
    set(item, launch_speed, 4.0f);
    struct Case {
        float x;
        float want_x;
    } cases[] = {{-1.0f, 4.0f}, {2.5f, 2.0f}, {3.0f, 0.0f}};
    for (const Case& c : cases) {
        place(item, {c.x, 0.0f, 0.0f});
        update(item, 0.25f);
        EXPECT_FLOAT_EQ(body_velocity_set(item).x, c.want_x) << c.x;
        EXPECT_EQ(get(item, holder), 55u);
    }
    // A controllable holder that does not keep its items lets go.
    const u32 ctrl = HOLDER + 0x200;
    wr32(ctrl, HOLDER_VT + 0x200);
    wr32(HOLDER_VT + 0x200 - 16, 0x100);
    set(ctrl + 0x100, oroot::id, 55u);
    wr32(HOLDER_VT + 0x200 + entry::item_holder_keeps_items_slot.get(), HOLDER_FN + 0x20);
    id_table_insert(ctx, entry::render_object_table, ctrl, Flavour::id_vbase);
    update(item, 0.25f);
    EXPECT_EQ(get(item, holder), 55u) << "it keeps them";
    g_keeps = 0;
    update(item, 0.25f);
    EXPECT_EQ(get(item, holder), OBJECT_ID_NONE);
    // A dead holder (life at or below 0) lets go too; a life that is no number is not dead.
    g_keeps = 1;
    struct Life {
        float life;
        bool kept;
    } lives[] = {{std::numeric_limits<float>::quiet_NaN(), true}, {0.0f, false}};
    for (const Life& l : lives) {
        SCOPED_TRACE(l.life);
        set(item, holder, 55u);
        wrf(HOLDER + 0x40 + simo::health.offset, l.life);
        update(item, 0.25f);
        EXPECT_EQ(get(item, holder), l.kept ? 55u : OBJECT_ID_NONE);
    }
    id_table_remove(ctx, entry::render_object_table, ctrl, Flavour::id_vbase);
    id_table_remove(ctx, entry::replicated_objects_by_id, HOLDER, Flavour::id_vbase);
}

TEST_F(ItemFuse, AnItemPastItsLifetimeVeersMoreAndMoreUpToTheRamp) {
    struct Case {
        float lifetime, age_before;
        float want_ratio;  // x / z of the body velocity's direction; < 0: no veer
    } cases[] = {{0.0f, 5.0f, -1.0f}, {1.0f, 3.0f, 0.25f}, {1.0f, 20.0f, 1.0f}};
    u32 n = 0;
    for (const Case& c : cases) {
        const u32 item = make(n++, DEF, KIND);
        set(item, lifetime, c.lifetime);
        set(item, veer_time, 10.0f);
        set(item, age, c.age_before);
        vec3_put(item + SPIN, {1.0f, 0.0f, 0.0f});
        vec3_put(item + VELOCITY, {0.0f, 0.0f, 2.0f});
        vec3_put(rec_of_item(item) + R_VEL, {0.0f, 0.0f, 1.0f});
        update(item, 0.5f);
        if (c.want_ratio < 0.0f) {
            EXPECT_EQ(body_velocity_sets(item), 0u);
            continue;
        }
        const Vec3 v = body_velocity_set(item);
        EXPECT_FLOAT_EQ(v.x / v.z, c.want_ratio) << c.age_before;
        EXPECT_FLOAT_EQ(std::sqrt(dot3(v, v)), 2.0f) << "the speed stays";
    }
}

TEST_F(ItemFuse, TriggersContactGroundAndProximity) {
    // Contact with flag 27 and nothing found: no blast; flag 27 clear: a blast.
    const u32 a = bomb(0);
    set(a, flags, CONTACT_TRIGGER);
    const u32 body = simbody_ops::body_of(handle(a));
    simbody_ops::flag_put(body, simbody::FlagBit(26), true);
    simbody_ops::flag_put(body, simbody::FlagBit(27), true);
    update(a, 0.1f);
    EXPECT_TRUE(removed().empty());
    simbody_ops::flag_put(body, simbody::FlagBit(27), false);
    update(a, 0.1f);
    EXPECT_EQ(removed().size(), 1u);
    EXPECT_EQ(g_hits.size(), 1u);

    // The ground probe: children, then a blast, once the floor is within reach.
    g_hits.clear();
    floor_at(2.0f);  // the probe looks along +y
    const u32 b = bomb(1);
    set(b, child_count, 1u);
    set(b, ground_probe, 1.0f);
    update(b, 0.1f);
    EXPECT_TRUE(removed().empty());
    set(b, ground_probe, 2.5f);
    update(b, 0.1f);
    EXPECT_EQ(removed().size(), 1u);
    EXPECT_EQ(spawns().size(), 1u);

    // Proximity: not for team 4 or the owner's team, not before the arming time; off at the
    // image's off value.
    g_hits.clear();
    const u32 c = bomb(2);
    set(c, owner_team, 2u);
    set(c, proximity_radius, 2.0f);
    set(c, arm_time, 1.0f);
    entity(0, 300, 4, {1.0f, 0.0f, 0.0f});
    entity(1, 301, 2, {0.0f, 1.0f, 0.0f});
    entity(2, 302, 1, {0.0f, 0.0f, 5.0f});
    update(c, 1.0f);
    EXPECT_TRUE(removed().empty()) << "near entities of no team or the owner's; the enemy is too far";
    const u32 enemy = entity(3, 303, 1, {0.0f, 0.0f, 1.5f});
    set(c, proximity_radius, -1.0f);
    update(c, 0.5f);
    EXPECT_TRUE(removed().empty()) << "off";
    set(c, proximity_radius, 2.0f);
    update(c, 0.5f);
    EXPECT_EQ(removed().size(), 1u);
    EXPECT_EQ(get(entry::entity_id_table, idtab::walks), 0u);
    (void)enemy;
}

// Every trigger armed at once: no trigger asks whether an earlier one fired, so the touch, the
// ground and the enemy close by each set the item off, and the frame step still runs to its end.
TEST_F(ItemFuse, EachArmedTriggerSetsTheItemOffAndTheStepGoesOn) {
    floor_at(1.0f);
    entity(0, 300, 1, {0.5f, 0.0f, 0.0f});
    const u32 item = bomb(0);
    set(item, flags, CONTACT_TRIGGER);
    set(item, ground_probe, 5.0f);
    set(item, proximity_radius, 2.0f);
    set(item, arm_time, 0.0f);
    simbody_ops::flag_put(simbody_ops::body_of(handle(item)), simbody::FlagBit(26), true);
    place(item, {0.0f, 0.0f, 0.0f});
    put_float(item + PREV_POSITION, 9.0f);
    update(item, 0.5f);
    EXPECT_EQ(removed(), (std::vector<std::string>{"removed 5000", "removed 5000", "removed 5000"}))
        << "the touch, the ground probe and the enemy in reach";
    EXPECT_EQ(g_hits.size(), 3u) << "one blast for each";
    EXPECT_EQ(rdf(item + PREV_POSITION), 0.0f) << "the step went on past the blasts";
    EXPECT_EQ(get(entry::entity_id_table, idtab::walks), 0u);
}

TEST_F(ItemFuse, ATiedItemGoesWithItsObject) {
    const u32 lone = make(0, TIED, KIND);
    update(lone, 0.1f);
    EXPECT_EQ(removed(), (std::vector<std::string>{"removed 5000"}));
    const u32 tied = make(1, TIED, KIND);
    const u32 e = entity(0, 300, 1, {50.0f, 0.0f, 0.0f});
    set(item_body_part(tied), rot::linked, 300u);
    update(tied, 0.1f);
    EXPECT_TRUE(removed().empty());
    // Only a life at or below 0 ends it: one that is no number does not.
    wrf(e + 0x40 + simo::health.offset, std::numeric_limits<float>::quiet_NaN());
    update(tied, 0.1f);
    EXPECT_TRUE(removed().empty());
    wrf(e + 0x40 + simo::health.offset, 0.0f);
    update(tied, 0.1f);
    EXPECT_EQ(removed(), (std::vector<std::string>{"removed 5001"}));
}
}  // namespace
}  // namespace item_fuse_unit_test
