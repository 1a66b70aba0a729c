// The effect beam node: construction without an effect, where the attach transform comes from
// (bone, controllable holder, soldier holder), the effect's placement, refresh, stop and end, and
// the trace's ray and box cases over the replicated-object lists.
#include <gtest/gtest.h>
#include <vector>
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/effect_instance.h"
#include "game/effects/entries.h"
#include "game/flow/level/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/gameplay/effect_beam.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "tests/simulation/plane_world.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/real_impact_fx.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace gameplay_effect_beam_unit_test {
namespace {
namespace eb = effect_beam;
constexpr u32 S = 0x09BC0000u;
constexpr u32 NODE = S, MODEL = S + 0x200, OUT = S + 0x300, OUT_ID = S + 0x310, OUT_A = S + 0x314, OUT_B = S + 0x318,
              OUT_FLAG = S + 0x31C, OUT_PART = S + 0x31E;
// The holder: one test object of an unbuilt class, usable as controllable entity and soldier.
constexpr u32 HOLDER = S + 0x400, HVT = S + 0x800, H_ID_AT = 0x40, H_POS = HOLDER + 0x80, H_ROT = HOLDER + 0xA0,
              S_ROT = HOLDER + 0xD0;
// The object the ray meets.
constexpr u32 RAY_OBJ = S + 0x1000, RAY_OVT = S + 0x0F00, RAY_RVT = S + 0x0E00, RAY_ROOT_AT = 0x40;
// Candidates of the box test: one class, its bases at fixed offsets.
constexpr u32 OBJS = S + 0x2000, OBJ_STRIDE = 0x100, OVT = S + 0x1F00, RVT = S + 0x1E00, PVT = S + 0x1D00;
constexpr u32 ID_AT = 0x40, POS_AT = 0x80, P_POSITION = 0x40, P_ROTATION = 0x50;
constexpr u32 CLASS_REC = S + 0x1800, SHAPE = S + 0x1820, GROUP = S + 0x1900, ENTRIES = S + 0x1940;
// A hand-built effect instance with a test class table.
constexpr u32 FX = S + 0x3000, FX_VT = S + 0x3200;
constexpr u32 ARENA = S + 0x10000;
constexpr u32 REGISTRY_STREAM = S + 0x8000, REGISTRY_FILE = S + 0x8100;
// Code addresses this test hands out for the methods of the unbuilt classes.
constexpr u32 FN_CPOS = 0x09F40100u, FN_CROT = 0x09F40200u, FN_SROT = 0x09F40300u, FN_TAKES = 0x09F40400u,
              FN_RAY = 0x09F40500u, FN_POS = 0x09F40600u, FN_ROT = 0x09F40700u, FN_PLACE = 0x09F40800u;
constexpr u32 HOLDER_ID = 1234, TARGET = 5678, NO_HOLDER = 999;
constexpr u32 DEF_HASH = 0xDEF1u, FX_HANDLE = 77;
// Rows of a rotation whose forward column (2, 5, 8) is +x.
constexpr float TO_X[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
constexpr float TURNED[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};

float g_ray_distance = 0.0f;  // 0: the ray object is not in the way
std::vector<Vec3> g_placed;
u32 g_arena = ARENA;

void put_v3(u32 a, float x, float y, float z) {
    wrf(a, x);
    wrf(a + 4, y);
    wrf(a + 8, z);
}
void put_rot(u32 a, const float m[9]) {
    for (u32 i = 0; i < 9; ++i) wrf(a + 4 * i, m[i]);
}
}  // namespace

class EffectBeam : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        for (u32 off = 0; off < 0x4000; off += 4) put_word(S + off, 0);
        g_ray_distance = 0.0f;
        g_placed.clear();
        g_arena = ARENA;
        put_words(entry::quat_identity, {0, 0, 0, f2u(1.0f)});
        put_words(entry::vec3_zero, {0, 0, 0});
        // The image's class table of the node, with the words of the operations this file builds
        // (the slots between them hold image code these tests never reach).
        image_table_put(entry::effect_beam_vtable, {entry::effect_beam_dtor, entry::effect_beam_delete});
        image_table_put(entry::effect_beam_vtable + 0x10, {entry::effect_beam_sync_effect});
        image_table_put(entry::effect_beam_vtable + 0x54,
                        {entry::effect_beam_refresh_effect, entry::effect_beam_stop_effect, entry::effect_beam_trace});
        // The image's origin, rotation and beam constants, stood in for: a test has no image for a rule
        // to search (three have none at all, so a real run stops at their first read).
        put_v3(image_data_stand_in(entry::effect_beam_origin), 9, 9, 9);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        put_rot(image_data_stand_in(entry::effect_beam_rotation), identity);
        entry::effect_beam_box_scale.set(2.0f);
        entry::effect_beam_length_scale.set(3.0f);
        entry::effect_beam_length_offset.set(1.0f);
        entry::effect_beam_holder_height.set(1.5f);
        entry::effect_beam_full_fraction.set(1.0f);
        for (auto v : {entry::keyed_table_top_chance, entry::keyed_table_insert_chance}) v.set(1.0f);
        for (auto v : {entry::keyed_table_top_scale, entry::keyed_table_insert_scale, entry::keyed_table_remove_scale,
                       entry::keyed_table_join_scale})
            v.set(1.0f / 2147483648.0f);
        // The effects' start-up (the effect table and its registries), with the beam's impact
        // name a live effect: each real impact on a wall plays it where the beam met the wall,
        // flagged when the wall's surface id has an id record of kind 1.
        one_thread_lock_stubs();  // the registry's lock asks which thread runs: one, whose waits succeed
        real_impact_fx::start(ctx, {DEF_HASH}, REGISTRY_STREAM, REGISTRY_FILE);
        real_impact_fx::one_wide_view(ctx);
        wall_surface_ = real_impact_fx::surface_with_kind(ctx, 1u);
        entry::effect_next_handle.set(1);
        holder_class();
        ray_object();
        candidates_class();
        // The world cast's image constants, with the values their roles call for.
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::ray_margin, 0.0f},          {&entry::tri_centroid_scale, 1.0f / 3.0f},
            {&entry::tri_parallel_hi, 1e-6f},    {&entry::tri_parallel_lo, -1e-6f},
            {&entry::tri_miss_value, -1.0f},     {&entry::tri_bound, 1.0f},
            {&entry::box_candidate_start, -1.0f}, {&entry::box_dir_low, 0.0f},
            {&entry::box_numerator, 1.0f},       {&entry::box_dir_high, 0.0f},
            {&entry::boxtree_up_y, 1.0f},        {&entry::boxtree_ray_scale, 1.0f / 127.0f},
            {&entry::boxtree_up_scale, 1.0f / 127.0f},
        };
        for (const auto& [var, v] : consts) var->set(v);
        plane_world::build(entry::sim_world_mesh, {}, take);
        for (u32 i = 0; i < 6; ++i) put_word(NODE + eb::BOX + 4 * i, 0xCDCDCDCDu);  // old memory
        gcall<entry::effect_beam_ctor>(ctx, NODE, 0x5A5Au, HOLDER_ID, DEF_HASH);
    }
    static u32 take(u32 n) {
        const u32 p = g_arena;
        g_arena += (n + 15u) & ~15u;
        return p;
    }
    void holder_class() {
        put_word(HOLDER, HVT);
        // Two virtual bases, as a soldier has: the id in the second (16 back); the first (12
        // back) is a part without it.
        put_word(HVT - 16, H_ID_AT);
        put_word(HVT - 12, H_ID_AT + 0x10);
        set(HOLDER + H_ID_AT + 0x10, oroot::id, 0u);
        put_word(HVT + VT_CTRL_POSITION.bytes, FN_CPOS);
        put_word(HVT + VT_CTRL_ROTATION.bytes, FN_CROT);
        put_word(HVT + 104, FN_SROT);
        set(HOLDER + H_ID_AT, oroot::id, HOLDER_ID);
        put_v3(H_POS, 0, -1.5f, 0);
        put_rot(H_ROT, TO_X);
        put_rot(S_ROT, TURNED);
        register_double(FN_CPOS, [](CpuContext& c, u32) { c.v0() = H_POS; });
        register_double(FN_CROT, [](CpuContext& c, u32) { c.v0() = H_ROT; });
        register_double(FN_SROT, [](CpuContext& c, u32) { c.v0() = S_ROT; });
        id_table_init(ctx, entry::render_object_table, 3);
        id_table_init(ctx, entry::lod_entity_table, 3);
    }
    void ray_object() {
        id_table_init(ctx, entry::object_list, 3);
        put_word(RAY_OBJ, RAY_OVT);
        put_word(RAY_OVT - 12, RAY_ROOT_AT);
        put_word(RAY_OBJ + RAY_ROOT_AT, RAY_RVT);
        put_word(RAY_RVT + VT_UPDATES_WHILE_DISABLED.bytes, FN_TAKES);  // takes part in ray queries
        put_word(RAY_OVT + 0x58, FN_RAY);                               // the object's own ray test
        set(RAY_OBJ + RAY_ROOT_AT, oroot::id, TARGET);
        register_double(FN_TAKES, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(FN_RAY, [](CpuContext& c, u32) {
            if (g_ray_distance == 0.0f) return;
            const u32 r = c.a2();
            set(r, qresult::distance, g_ray_distance);
            set(r, qresult::object_id, TARGET);
            set(r, qresult::surface_attr, u16{3});
        });
        id_table_insert(ctx, entry::object_list, RAY_OBJ, Flavour::shared);
    }
    void candidates_class() {
        put_word(OVT - 16, ID_AT);
        put_word(OVT - 12, POS_AT);
        put_word(RVT + 56, FN_TAKES);
        put_word(PVT + 28, FN_POS);
        put_word(PVT + 32, FN_ROT);
        register_double(FN_POS, [](CpuContext& c, u32) { c.v0() = c.a0() + P_POSITION; });
        register_double(FN_ROT, [](CpuContext& c, u32) { c.v0() = c.a0() + P_ROTATION; });
        put_word(CLASS_REC + 16, SHAPE);
        for (u32 i = 0; i < 6; ++i) wrf(SHAPE + 4 * i, i % 2 == 0 ? -1.0f : 1.0f);
        wrf(SHAPE + 24, 1.8f);
        list({});
    }
    // Candidate i, listed in the given order, alive, at (x, 0, 0).
    u32 object(u32 i, u32 id, float x) {
        const u32 o = OBJS + OBJ_STRIDE * i;
        put_word(o, OVT);
        put_word(o + ID_AT, RVT);
        put_word(o + POS_AT, PVT);
        set(o + ID_AT, oroot::id, id);
        set(o + ID_AT, oroot::flags, 0x8001u);
        wrf(o + POS_AT + 40, 100.0f);
        put_v3(o + POS_AT + P_POSITION, x, 0, 0);
        put_word(o + 40, CLASS_REC);  // the world part's body word: the body whose shape the sweep measures
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        put_rot(o + POS_AT + P_ROTATION, identity);
        return o;
    }
    void list(std::initializer_list<u32> objects) {
        const u32 lists = entry::object_keyed_lists;
        set(lists, klists::groups, GROUP);
        set(lists, klists::pending, 0u);
        set(lists, klists::walks, 0u);
        set(GROUP, kgroup::key, 0x8001u);
        set(GROUP, kgroup::next, 0u);
        set(GROUP, kgroup::entries, 0u);
        u32 link = kgroup::entries.at(GROUP), e = ENTRIES;
        for (u32 o : objects) {
            set(e, kentry::object, o);
            set(e, kentry::next, 0u);
            set(e, kentry::deleted, u8{0});
            wr32(link, e);
            link = kentry::next.at(e);
            e += 12;
        }
    }
    // The node on a model whose pose is current, at (x, 0, 0) looking along z.
    void attach(float x) {
        set(NODE, anode::owner, MODEL);
        set(NODE, anode::stamp, 3);
        set(MODEL, minst::pose_evaluated, 3);
        put_float(NODE + anode::rotation + 12, 1.0f);
        put_float(MODEL + minst::rotation + 12, 1.0f);
        put_float(MODEL + minst::position, x);
    }
    void holder_is(bool controllable, bool soldier) {
        if (controllable) id_table_insert(ctx, entry::render_object_table, HOLDER, Flavour::id_vbase);
        if (soldier) id_table_insert(ctx, entry::lod_entity_table, HOLDER, LOD_ENTITY_FLAVOUR);
    }
    // A beam whose box spans x -1..1, y -1..1, z 0..10 in node space, 10 long.
    void beam_box() {
        const float box[6] = {-1, 1, -1, 1, 0, 10};
        for (u32 i = 0; i < 6; ++i) wrf(NODE + eb::BOX + 4 * i, box[i]);
        set(NODE, eb::reach, 10.0f);
    }
    // The hand-built effect, live in the effect table under the node's handle.
    void own_effect() {
        for (u32 off = 0; off < fxinst::size; off += 4) put_word(FX + off, 0);
        put_word(FX, FX_VT);
        put_word(FX_VT + 0x20, FN_PLACE);
        register_double(FN_PLACE, [](CpuContext& c, u32) { g_placed.push_back(vec3_at(c.a1())); });
        set(FX, fxbase::flags, fxbase::CONSTRUCTED);
        set(FX, fxinst::age, 0.5f);
        gcall<entry::keyed_table_insert>(ctx, entry::effect_table, FX, FX_HANDLE);
        set(NODE, eb::effect, FX_HANDLE);
    }
    struct Transform {
        Vec3 pos;
        float rot[9];
    };
    Transform attach_transform() {
        const u32 pos = S + 0x380, rot = S + 0x390;
        put_v3(pos, 9, 9, 9);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        put_rot(rot, identity);
        gcall<entry::effect_beam_attach_transform>(ctx, NODE, pos, rot);
        Transform t{vec3_at(pos), {}};
        for (u32 i = 0; i < 9; ++i) t.rot[i] = rdf(rot + 4 * i);
        return t;
    }
    u32 trace(bool outs = true) {
        put_v3(OUT, 7, 7, 7);
        put_word(OUT_ID, 999);
        put_word(OUT_A, 0xFFFFFFFFu);
        put_word(OUT_B, 0xFFFFFFFFu);
        wr8(OUT_FLAG, 5);
        wr16(OUT_PART, 9);
        if (!outs) return gcall_virtual(ctx, NODE, eb::TRACE, 0u, 0u, 0u, 0u, 0u, 0u);
        return gcall_virtual(ctx, NODE, eb::TRACE, OUT, OUT_ID, OUT_A, OUT_B, OUT_FLAG, OUT_PART);
    }
    u32 wall_surface_ = 0;  // the walls' surface id, whose id record names surface kind 1
};

TEST_F(EffectBeam, WithoutAnEffectEveryEffectOperationDoesNothing) {
    EXPECT_EQ(get(NODE, anode::vtable), u32{entry::effect_beam_vtable});
    EXPECT_EQ(get(NODE, owner_bound::owner_id), HOLDER_ID);
    EXPECT_EQ(get(NODE, eb::impact_def), DEF_HASH);
    EXPECT_EQ(get(NODE, eb::effect), 0u) << "no definition under the key: no effect";
    EXPECT_EQ(get(NODE, eb::refresh_pending), 0u);
    EXPECT_FLOAT_EQ(get(NODE, eb::reach), 0.0f);
    for (u32 i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(rdf(NODE + eb::BOX + 4 * i), 0.0f) << "an empty box";
    set(NODE, eb::refresh_pending, u8{1});
    gcall_virtual(ctx, NODE, eb::SYNC);
    gcall_virtual(ctx, NODE, eb::REFRESH, 1.0f);
    gcall_virtual(ctx, NODE, eb::STOP);
    EXPECT_EQ(get(NODE, eb::refresh_pending), 1u) << "a refresh waits for an effect";
    // With reach 0 the ray has no length and the box none either: nothing is touched.
    object(0, 10, 0.0f);
    list({OBJS});
    EXPECT_EQ(trace(), 0u);
    gcall_virtual(ctx, NODE, anode::vslot::destroy);
    EXPECT_EQ(get(NODE, anode::vtable), u32{entry::animnode_vtable});
}

TEST_F(EffectBeam, AttachTransformTakesTheBoneThenTheHoldersPlaceAndASoldiersTurn) {
    struct Case {
        const char* what;
        bool bone, controllable, soldier;
        u32 owner;
        Vec3 pos;
        const float* rot;  // null: the defaults
    };
    const Case cases[] = {
        {"nothing known: the defaults", false, true, true, NO_HOLDER, {9, 9, 9}, nullptr},
        {"no holder found", false, false, false, HOLDER_ID, {9, 9, 9}, nullptr},
        {"controllable holder, no bone: its place raised, its turn", false, true, false, HOLDER_ID, {0, 0, 0}, TO_X},
        {"controllable soldier, no bone: its place, the soldier's turn", false, true, true, HOLDER_ID, {0, 0, 0}, TURNED},
        {"bone and controllable holder: the bone", true, true, false, HOLDER_ID, {2, 0, 0}, nullptr},
        {"bone and soldier: the bone's place, the soldier's turn", true, false, true, HOLDER_ID, {2, 0, 0}, TURNED},
    };
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const Case& c : cases) {
        id_table_init(ctx, entry::render_object_table, 3);
        id_table_init(ctx, entry::lod_entity_table, 3);
        holder_is(c.controllable, c.soldier);
        set(NODE, anode::owner, 0u);
        if (c.bone) attach(2.0f);
        set(NODE, owner_bound::owner_id, c.owner);
        const Transform t = attach_transform();
        EXPECT_FLOAT_EQ(t.pos.x, c.pos.x) << c.what;
        EXPECT_FLOAT_EQ(t.pos.y, c.pos.y) << c.what;
        EXPECT_FLOAT_EQ(t.pos.z, c.pos.z) << c.what;
        const float* want = c.rot != nullptr ? c.rot : identity;
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(t.rot[i], want[i], 1e-6f) << c.what << " element " << i;
    }
}

TEST_F(EffectBeam, TheEffectFollowsRefreshesOnceStopsAndEndsWithTheNode) {
    own_effect();
    holder_is(true, false);
    set(NODE, eb::refresh_pending, u8{1});
    gcall_virtual(ctx, NODE, eb::SYNC);
    ASSERT_EQ(g_placed.size(), 1u);
    EXPECT_FLOAT_EQ(g_placed[0].x, 0.0f) << "placed at the holder";
    EXPECT_FLOAT_EQ(g_placed[0].y, 0.0f) << "raised by the holder height";
    EXPECT_EQ(get(NODE, eb::refresh_pending), 0u);
    EXPECT_FLOAT_EQ(get(FX, fxinst::age), 0.0f) << "the pending refresh restarted the effect";
    set(FX, fxinst::age, 0.5f);
    gcall_virtual(ctx, NODE, eb::SYNC);
    EXPECT_EQ(g_placed.size(), 2u);
    EXPECT_FLOAT_EQ(get(FX, fxinst::age), 0.5f) << "no second refresh";
    gcall_virtual(ctx, NODE, eb::REFRESH, 1.0f);
    EXPECT_FLOAT_EQ(get(FX, fxinst::age), 0.0f);
    gcall_virtual(ctx, NODE, eb::STOP);
    EXPECT_EQ(get(FX, fxbase::state), 1) << "left to finish";
    // An effect still being built is not live: placing and stopping pass it by.
    set(FX, fxbase::flags, u16{0});
    set(FX, fxbase::state, 0);
    gcall_virtual(ctx, NODE, eb::SYNC);
    gcall_virtual(ctx, NODE, eb::STOP);
    EXPECT_EQ(g_placed.size(), 2u);
    EXPECT_EQ(get(FX, fxbase::state), 0);
    // Destruction ends it at once, live or not.
    gcall_virtual(ctx, NODE, anode::vslot::destroy);
    EXPECT_EQ(get(FX, fxbase::state), fxbase::DEAD);
    EXPECT_EQ(get(NODE, anode::vtable), u32{entry::animnode_vtable});
}

TEST_F(EffectBeam, DestroyingANodeWhoseEffectIsGoneTouchesNoEffect) {
    own_effect();
    set(NODE, eb::effect, FX_HANDLE + 1);  // the effect system has already removed it
    gcall_virtual(ctx, NODE, anode::vslot::destroy);
    EXPECT_EQ(get(FX, fxbase::state), 0);
}

TEST_F(EffectBeam, TraceCastsTheRayThenTestsTheVisibleBeamsBox) {
    // The holder at (0, -1.5, 0) without a bone: the beam runs along +x from the origin.
    holder_is(true, false);
    beam_box();
    struct Case {
        const char* what;
        float wall_x, ray_object_at;  // 0: none
        float near_x, far_x;          // candidates' x; 0: not listed
        u32 hit, id;
        float out_x;  // the middle of the visible beam
        u16 part;
        bool impact;
    };
    const Case cases[] = {
        {"nothing at all", 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"no ray hit: the whole box; the far object counts", 0, 0, 0, 7, 1, 11, 5, 0, false},
        {"the ray's object ends the trace before the box", 0, 6, 3, 0, 1, TARGET, 3, 3, false},
        {"a wall shortens the box: the far object is missed", 4, 0, 0, 7, 0, 0, 0, 0, true},
        {"a wall shortens the box: the near object counts", 4, 0, 2, 7, 1, 10, 2, 0, true},
        {"list order: the first overlapping object wins", 0, 0, 2, 3, 1, 10, 5, 0, false},
    };
    for (const Case& c : cases) {
        const u32 first_effect = real_impact_fx::mark();
        g_arena = ARENA;
        if (c.wall_x != 0) plane_world::build(entry::sim_world_mesh, {{c.wall_x, (u16)wall_surface_}}, take);
        else plane_world::build(entry::sim_world_mesh, {}, take);
        g_ray_distance = c.ray_object_at;
        std::vector<u32> listed;
        if (c.near_x != 0) listed.push_back(object(0, 10, c.near_x));
        if (c.far_x != 0) listed.push_back(object(1, 11, c.far_x));
        const u32 lists = entry::object_keyed_lists;
        set(lists, klists::groups, GROUP);
        set(GROUP, kgroup::entries, 0u);
        u32 link = kgroup::entries.at(GROUP), e = ENTRIES;
        for (u32 o : listed) {
            set(e, kentry::object, o), set(e, kentry::next, 0u), set(e, kentry::deleted, u8{0});
            wr32(link, e);
            link = kentry::next.at(e);
            e += 12;
        }
        EXPECT_EQ(trace(), c.hit) << c.what;
        EXPECT_EQ(get(lists, klists::walks), 0u) << c.what;
        // The impact's effect is the definition's live one: the beam hands its impact name on.
        const auto impacts = real_impact_fx::impacts(ctx, first_effect);
        EXPECT_EQ(impacts.size(), c.impact ? 1u : 0u) << c.what;
        if (c.impact && !impacts.empty()) {
            EXPECT_NEAR(impacts[0].at.x, c.wall_x, 1e-4f) << c.what;
            EXPECT_NEAR(impacts[0].at.y, 0.0f, 1e-6f) << c.what;
            EXPECT_TRUE(impacts[0].flagged) << c.what << ": the wall's own surface";
        }
        if (c.hit == 0) {
            EXPECT_FLOAT_EQ(rdf(OUT), 7.0f) << c.what << ": a miss writes nothing";
            EXPECT_EQ(rd32(OUT_ID), 999u) << c.what;
            EXPECT_EQ(rd8(OUT_FLAG), 5u) << c.what;
            continue;
        }
        EXPECT_EQ(rd32(OUT_ID), c.id) << c.what;
        EXPECT_NEAR(rdf(OUT), c.out_x, 1e-4f) << c.what;
        EXPECT_NEAR(rdf(OUT + 4), 0.0f, 1e-6f) << c.what;
        EXPECT_EQ(rd32(OUT_A), 0xFFFFFFFFu) << c.what;
        EXPECT_EQ(rd32(OUT_B), 0xFFFFFFFFu) << c.what;
        EXPECT_EQ(rd8(OUT_FLAG), 0u) << c.what;
        EXPECT_EQ(rd16(OUT_PART), c.part) << c.what;
    }
}

TEST_F(EffectBeam, TraceSparesTheHolderAndSkipsNullOutputs) {
    holder_is(true, false);
    beam_box();
    const u32 self = object(0, HOLDER_ID, 5.0f), other = object(1, 10, 5.0f);
    list({self});
    EXPECT_EQ(trace(), 0u) << "the holder's own box never counts";
    list({self, other});
    EXPECT_EQ(trace(false), 1u) << "null outputs are skipped";
    EXPECT_EQ(trace(), 1u);
    EXPECT_EQ(rd32(OUT_ID), 10u);
    // A candidate being removed or without health is passed over.
    set(other + ID_AT, oroot::flags, 0x8001u | oroot::REMOVING);
    EXPECT_EQ(trace(), 0u);
    set(other + ID_AT, oroot::flags, 0x8001u);
    wrf(other + POS_AT + 40, 0.0f);
    EXPECT_EQ(trace(), 0u);
}
}  // namespace gameplay_effect_beam_unit_test
