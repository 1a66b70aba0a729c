// The soldier companion's effect spreading over the real companion table, its change of owner,
// its aim, body and head points, and the nearest-entity search over the real id tables, on
// companions laid out as the class is (simulation and game-object parts at their places).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/events/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/transform.h"
#include "game/flow/session/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/support/announcement_capture.h"
#include "tests/support/guest_fixture.h"

namespace entities_soldier_companion_points_unit_test {
namespace {
namespace sc = soldier_companion;

constexpr u32 C0 = 0x09600000u, STRIDE = 0x1000u, POS_AT = 0x400u;
constexpr u32 VT = 0x09700000u, SIM_VT = 0x09700100u, D_POS = 0x09710000u, D_AIM = 0x09710010u;
constexpr u32 SOL = 0x09720000u, SOL_VT = 0x09721000u, BODY = 0x09730000u, SHAPE = 0x09730100u;
constexpr u32 X0 = 0x09740000u, XVT = 0x09750000u, Y0 = 0x09760000u, YVT = 0x09770000u, D_YPOS = 0x09710020u;

std::vector<std::string> g_log;

class SoldierCompanionPoints : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        put_word(VT - 16, sc::OBJECT_AT);
        put_word(VT - 12, sc::SIM_AT);
        method(SIM_VT + 20, D_POS, [](CpuContext& c, u32) { c.v0() = c.a0() - sc::SIM_AT + POS_AT; });
    }
    void method(u32 slot, u32 fn, GuestFn body) {
        put_word(slot, fn);
        register_double(fn, body);
    }
    // Companion k with its id, team, health and position.
    u32 companion(u32 k, u32 id, i32 team, float health, float x) {
        const u32 c = C0 + k * STRIDE;
        guest_fill(c, 0, sc::size);
        put_word(c, VT);
        put_word(c + sc::SIM_AT, SIM_VT);
        set(c + sc::OBJECT_AT, oroot::id, id);
        set(c, sc::team, team);
        set(c + sc::SIM_AT, simo::health, health);
        wrf(c + POS_AT, x);
        wrf(c + POS_AT + 4, 1.0f);
        wrf(c + POS_AT + 8, 0.0f);
        return c;
    }
};

TEST_F(SoldierCompanionPoints, SpreadingReachesLivingTeammatesStrictlyInReach) {
    gcall<entry::soldier_companion_statics_ctor>(ctx);
    struct Member {
        const char* what;
        i32 team;
        float health, x;
        bool reached;
    };
    const Member members[] = {
        {"itself", 1, 50.0f, 0.0f, true},   {"a teammate in reach", 1, 10.0f, 3.0f, true},
        {"at the reach", 1, 10.0f, 5.0f, false}, {"dead", 1, 0.0f, 1.0f, false},
        {"another team", 2, 10.0f, 1.0f, false},
    };
    u32 k = 0;
    for (const Member& m : members) {
        const u32 c = companion(k, 100 + k, m.team, m.health, m.x);
        set(c, sc::effects_on, 1u);  // effect 0 runs
        for (u32 e = 0; e < 4; ++e) wrf(c + sc::effect_elapsed + 4 * e, 7.0f);
        set(c, sc::effect_source_id, 999u);
        gcall<entry::soldier_companion_table_insert>(ctx, u32{entry::member_table}, c);
        ++k;
    }
    wrf(C0 + sc::effect_reach + 8, 5.0f);
    gcall<entry::soldier_companion_spread_effect>(ctx, C0, 2u);
    k = 0;
    for (const Member& m : members) {
        const u32 c = C0 + k++ * STRIDE;
        EXPECT_EQ(get(c, sc::effects_on), m.reached ? 4u : 1u) << m.what;
        EXPECT_EQ(rdf(c + sc::effect_elapsed + 8), m.reached ? 0.0f : 7.0f) << m.what;
        EXPECT_EQ(rdf(c + sc::effect_elapsed), 7.0f) << m.what << ": the other effects keep their time";
        EXPECT_EQ(get(c, sc::effect_source_id), m.reached ? 100u : 999u) << m.what;
    }
    EXPECT_EQ(get(u32{entry::member_table}, idtab::walks), 0u);
    gcall<entry::soldier_companion_statics_dtor>(ctx);
}

TEST_F(SoldierCompanionPoints, EffectStartAndANewOwner) {
    const u32 c = companion(0, 100, 1, 10.0f, 0.0f);
    set(c, sc::effects_on, 0xFu);
    set(c, sc::effect_source_id, 55u);
    wrf(c + sc::effect_elapsed + 4, 3.0f);
    gcall<entry::soldier_companion_effect_start>(ctx, c, 1u);
    EXPECT_EQ(get(c, sc::effects_on), 2u);
    EXPECT_EQ(rdf(c + sc::effect_elapsed + 4), 0.0f);
    EXPECT_EQ(get(c, sc::effect_source_id), 55u);

    set(c, sc::config, 0xFFu);
    set(c, sc::nearby_id, 3u);
    set(c, sc::container_id, 4u);
    gcall<entry::soldier_companion_set_owner>(ctx, c, 42u);
    EXPECT_EQ(rd32(c + 32), 42u);
    EXPECT_EQ(get(c, sc::config), 0xF8u);
    EXPECT_EQ(get(c, sc::nearby_id), 999u);
    EXPECT_EQ(get(c, sc::container_id), 999u);
}

// Staying with the controller tells it through its slot +16; a companion no controller took
// leaves with nobody to tell, whichever flag it is given.
TEST_F(SoldierCompanionPoints, ReleaseStaysWithTheControllerOrHasNoneToTell) {
    const u32 c = companion(0, 100, 1, 10.0f, 0.0f), node = C0 + 0x900, node_vt = C0 + 0xA00;
    set(c, sc::list_id, 999u);
    put_word(node, node_vt);
    method(node_vt + 16, D_AIM + 0x10, [](CpuContext& x, u32) { g_log.push_back("stay " + std::to_string(x.a0() == C0 + 0x900)); });
    set(c, sc::controller, node);
    gcall<entry::soldier_companion_release_controller>(ctx, c, 0u);
    EXPECT_EQ(g_log, std::vector<std::string>{"stay 1"});
    g_log.clear();
    set(c, sc::controller, 0u);
    for (const u32 flag : {0u, 1u}) gcall<entry::soldier_companion_release_controller>(ctx, c, flag);
    EXPECT_TRUE(g_log.empty());
}


// The definition's settings, read through the real registry and property tables: each one the
// table has lands in its field (the health in both health words, the mark told to the side),
// the tag's entry gives word +408, and a table without them keeps every field.
TEST_F(SoldierCompanionPoints, DefinitionSettingsAndTheOnesATableLacks) {
    constexpr u32 KIND = 0x22220000u, FULL = 0x61, EMPTY = 0x62, TAGS = 0x05D04860u, TAG = 0x71;
    flow_registry::RegistryFile f;
    f.start(2).type(KIND, 2);
    f.entry(FULL, 13).int_prop(0xBEEB1A1Cu, 3).int_prop(0x0030CFFAu, 1).int_prop(0xA29E433Eu, 0xABCDu);
    f.float_prop(0x5C244583u, 0.25f).float_prop(0xF4494228u, 0.5f).float_prop(0x5C25A26Cu, 0.75f);
    f.int_prop(0x94CC818Au, 0x1234u).int_prop(0x94CC818Bu, 0x5678u).ref_prop(0x2B5AC8BAu, TAG, 0);
    f.float_prop(0xF312DA82u, 6.0f).float_prop(0x3C8C827Au, 7.0f).float_prop(0xB735025Cu, 80.0f).ref_prop(0x00337A8Bu, 0x99u, 0);
    f.entry(EMPTY, 0);
    f.type(TAGS, 1).entry(TAG, 1).int_prop(0x1u, 5);
    flow_registry::load(ctx, f);
    entry::session_game_type.set(0);
    // The announcement arrives at a replicated object of the test, through the real sender.
    announcement_capture::open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
    announcement_capture::g_also = [](const announcement_capture::Heard& h) {
        g_log.push_back("told " + std::to_string(h.sound0) + " " + std::to_string(h.sound1) + " " + std::to_string(h.subject) + " " +
                        std::to_string(h.filter));
    };
    method(VT + 104, D_AIM + 0x20, [](CpuContext&, u32) {});  // the base asks for a body it never gets
    const u32 c = companion(0, 100, 1, 10.0f, 0.0f);
    put_words(c + 8, {0x11u, 0x22u});
    set(c, sc::word408, 0x33u);
    gcall<entry::soldier_companion_load_definition>(ctx, c, flow_registry::find(ctx, KIND, EMPTY));
    EXPECT_EQ(get(c, sc::team), 1);
    EXPECT_EQ(get(c, sc::base_flags), 0u);
    EXPECT_EQ(rd32(c + 8), 0x11u);
    EXPECT_EQ(rd32(c + 12), 0x22u);
    EXPECT_EQ(get(c, sc::word408), 0x33u);
    EXPECT_EQ(get(c + sc::SIM_AT, simo::health), 10.0f);
    EXPECT_TRUE(g_log.empty());

    gcall<entry::soldier_companion_load_definition>(ctx, c, flow_registry::find(ctx, KIND, FULL));
    EXPECT_EQ(get(c, sc::team), 3);
    EXPECT_EQ(get(c, sc::base_flags), 0x80u) << "marked";
    EXPECT_EQ(g_log, std::vector<std::string>{"told 0 43981 100 1"}) << "side 1 hears of the mark";
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(rdf(c + sc::hit_chances + 4 * k), 0.25f * static_cast<float>(k + 1));
    EXPECT_EQ(get(c, sc::hit_effect_a), 0x1234u);
    EXPECT_EQ(get(c, sc::hit_effect_b), 0x5678u);
    EXPECT_EQ(get(c, sc::word408), rd32(flow_registry::find(ctx, TAGS, TAG))) << "the tag entry's first word";
    EXPECT_EQ(rdf(c + 440), 6.0f);
    EXPECT_EQ(rdf(c + 444), 7.0f);
    EXPECT_EQ(get(c + sc::SIM_AT, simo::health_max), 80.0f);
    EXPECT_EQ(get(c + sc::SIM_AT, simo::health), 80.0f);
    EXPECT_EQ(rd32(c + 8), 0x99u);
    EXPECT_EQ(rd32(c + 12), 0u);
}

TEST_F(SoldierCompanionPoints, AimBodyAndHeadPoints) {
    entry::soldier_aim_drop_scale.set(0.5f);
    entry::soldier_aim_drop_limit.set(0.75f);
    entry::soldier_aim_raise.set(0.25f);
    entry::soldier_body_drop_scale.set(0.25f);
    entry::soldier_body_drop_limit.set(2.0f);
    entry::soldier_body_raise.set(0.125f);
    entry::soldier_head_raise.set(1.5f);
    const u32 c = companion(0, 999, 1, 10.0f, 2.0f), out = C0 + 0x800;
    struct Case {
        const char* what;
        bool body, shape;
        float low, high, aim_y, body_y;
    };
    const Case cases[] = {
        {"no body", false, false, 0, 0, 1.25f, 1.125f},
        {"a body without a shape", true, false, 0, 0, 1.25f, 1.125f},
        {"a short shape: the product", true, true, 1.0f, 2.0f, 0.5f, 0.75f},
        {"a tall shape: the limit", true, true, 0.0f, 16.0f, 0.25f, -1.0f},
    };
    for (const Case& k : cases) {
        set(c + sc::SIM_AT, simo::handle, k.body ? BODY : 0u);
        put_word(BODY + 16, k.shape ? SHAPE : 0u);
        wrf(SHAPE + 12, k.low);
        wrf(SHAPE + 16, k.high);
        gcall<entry::soldier_companion_aim_point>(ctx, c, out);
        EXPECT_EQ(rdf(out), 2.0f) << k.what;
        EXPECT_EQ(rdf(out + 4), k.aim_y) << k.what;
        gcall<entry::soldier_companion_body_point>(ctx, c, out);
        EXPECT_EQ(rdf(out + 4), k.body_y) << k.what;
    }
    gcall<entry::soldier_companion_head_point>(ctx, c, out, 0u);
    EXPECT_EQ(rdf(out + 4), 2.5f) << "without an id: the raised position";

    // With its soldier in the soldier table, the soldier answers.
    guest_fill(SOL, 0, soldier::size);
    put_word(SOL, SOL_VT);
    put_word(SOL_VT - 16, soldier::REPLICATED_AT);
    set(SOL, soldier::object_id, 700u);
    method(SOL_VT + 120, D_AIM, [](CpuContext& x, u32) {
        g_log.push_back(std::to_string(x.a0() == SOL) + " " + std::to_string(x.a2()) + " " + std::to_string(x.a3()) +
                        " " + std::to_string(x.r[R_T0] == entry::vec3_zero) + " " + std::to_string(x.getf(16)));
        wrf(x.a1() + 4, 9.0f);
    });
    gcall<entry::soldier_file_static_init_ctor>(ctx);
    gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, SOL);
    set(c + sc::OBJECT_AT, oroot::id, 700u);
    gcall<entry::soldier_companion_aim_point>(ctx, c, out);
    EXPECT_EQ(rdf(out + 4), 9.0f);
    EXPECT_EQ(g_log, std::vector<std::string>{"1 0 0 1 0.000000"});
}


// With a drawn object of its id in the render objects' table, the head point is the model's own
// named point (in world space) when the model has it; a model without the point, or without an
// instance, leaves the raised position.
TEST_F(SoldierCompanionPoints, HeadPointFromTheDrawnModel) {
    constexpr u32 O = 0x09780000u, OVT = 0x09781000u, INST = 0x09782000u, DEF = 0x09782400u, POINTS = 0x09782800u,
                  LAYER = 0x09782C00u;
    constexpr u32 O_MODEL = 0x100, O_ROOT = 0x200;
    entry::soldier_head_raise.set(1.5f);
    // The point's name where the image keeps it (its text is the image's; any name does here).
    const char name[] = "head_point";
    put_bytes(entry::soldier_head_point_name, reinterpret_cast<const u8*>(name), sizeof name);
    const u32 key = gcall<entry::hash_path>(ctx, u32{entry::soldier_head_point_name});
    const u32 c = companion(0, 700, 1, 10.0f, 2.0f), out = C0 + 0x800;
    // The drawn object: its model part and its game object where its table says.
    guest_fill(O, 0, 0x300);
    put_word(O, OVT);
    put_word(OVT - 12, O_MODEL);
    put_word(OVT - 16, O_ROOT);
    set(O + O_ROOT, oroot::id, 700u);
    gcall<entry::controllable_static_init_ctor>(ctx);  // the render objects' table
    id_table_insert(ctx, entry::render_object_table, O, Flavour::id_vbase);
    // Its model instance, placed at (100, 0, 0), whose definition has one point at (0, 2, 0).
    guest_fill(INST, 0, 0x400);
    set(INST, minst::def, DEF);
    set(INST, minst::root_layer, LAYER);
    quat_put(INST + minst::rotation, Quat{0, 0, 0, 1});
    vec3_put(INST + minst::position, Vec3{100, 0, 0});
    set(LAYER, alayer::pose_word, alayer::POSE_VALID | 2u);
    set(DEF, mdef::points, POINTS);
    vec3_put(POINTS + mpoint::position, Vec3{0, 2, 0});
    set(POINTS, mpoint::bone, -1);
    set(POINTS, mpoint::key, key);

    struct Case {
        const char* what;
        bool instance;
        i32 points;
        Vec3 want;
    };
    const Case cases[] = {
        {"the model's point", true, 1, {100, 2, 0}},
        {"a model without the point", true, 0, {2, 2.5f, 0}},
        {"a model without an instance", false, 1, {2, 2.5f, 0}},
    };
    for (const Case& k : cases) {
        set(O + O_MODEL + mobj::model, mcomp::instance, k.instance ? INST : 0u);
        set(DEF, mdef::point_count, k.points);
        vec3_put(out, Vec3{-1, -1, -1});
        gcall<entry::soldier_companion_head_point>(ctx, c, out, 0u);
        EXPECT_EQ(vec3_at(out).x, k.want.x) << k.what;
        EXPECT_EQ(vec3_at(out).y, k.want.y) << k.what;
        EXPECT_EQ(vec3_at(out).z, k.want.z) << k.what;
    }
    // Another id: no drawn object, the raised position.
    set(c + sc::OBJECT_AT, oroot::id, 701u);
    set(DEF, mdef::point_count, 1);
    set(O + O_MODEL + mobj::model, mcomp::instance, INST);
    gcall<entry::soldier_companion_head_point>(ctx, c, out, 0u);
    EXPECT_EQ(rdf(out + 4), 2.5f);
    gcall<entry::controllable_static_init_dtor>(ctx);
}

TEST_F(SoldierCompanionPoints, NearestEntityKeepsTheFirstOnATie) {
    entry::soldier_nearest_start.set(100.0f);
    const u32 c = companion(0, 100, 1, 10.0f, 0.0f);
    gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' table, as the start-up builds it
    id_table_init(ctx, entry::entity_id_table, 3);
    put_word(XVT - 12, 0);
    put_word(YVT - 12, 0);
    put_word(YVT - 16, 0);
    method(YVT + 20, D_YPOS, [](CpuContext& x, u32) { x.v0() = x.a0() + 0x100; });
    gcall<entry::soldier_companion_find_nearest>(ctx, c);
    EXPECT_EQ(get(c, sc::nearest_id), 999u) << "an empty table";

    // Controllers in their table and the entities they stand for: (key, distance); key 0 has
    // no entity, the last is beyond the start distance.
    struct Obj {
        u32 key;
        float x;
    };
    const Obj objs[] = {{0, 0.5f}, {31, 3.0f}, {32, 2.0f}, {33, -2.0f}, {34, 11.0f}};
    u32 k = 0;
    for (const Obj& o : objs) {
        const u32 x = X0 + 0x200 * k, y = Y0 + 0x200 * k;
        ++k;
        guest_fill(x, 0, 0x40);
        put_word(x, XVT);
        put_word(x + 4, 500 + k);
        put_word(x + 28, o.key);
        id_table_insert(ctx, entry::global_id_table, x, Flavour::shared);
        if (o.key == 0) continue;
        guest_fill(y, 0, 0x120);
        put_word(y, YVT);
        put_word(y + 4, o.key);
        wrf(y + 0x100, o.x);
        wrf(y + 0x104, 1.0f);
        id_table_insert(ctx, entry::entity_id_table, y, Flavour::id_vbase);
    }
    gcall<entry::soldier_companion_find_nearest>(ctx, c);
    // 32 and 33 tie at 2.0; which the walk meets first depends on the buckets.
    std::vector<u32> order;
    IdIter it{entry::global_id_table, 0, 0};
    for (id_table_iter_step(it, true, Flavour::shared); it.node != 0; id_table_iter_step(it, true, Flavour::shared))
        order.push_back(rd32(get(it.node, idnode::item) + 28));
    u32 first_tie = 0;
    for (const u32 key : order)
        if (key == 32 || key == 33) {
            first_tie = key;
            break;
        }
    EXPECT_EQ(get(c, sc::nearest_id), first_tie);
    EXPECT_EQ(get(u32{entry::global_id_table}, idtab::walks), 0u);
}

}  // namespace
}  // namespace entities_soldier_companion_points_unit_test
