// The kind-1058 fire node: the minimum range the constructor settles on, the range tests of the
// watch and engage states, firing at the edge of the cone, the lost state's clean-up on a tracker
// without a current entry, the action object and the weapon point, and stop.
#include <cmath>
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/entries.h"
#include "game/session/messages/entries.h"
#include "game/entities/walker/entries.h"
#include "tests/flow/registry_file.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/weapons/entries.h"
#include "tests/logic/vehicle_fixture.h"
#include "tests/support/object_message_log.h"
#include "tests/weapons/item_readers_image.h"

namespace logic_kind1058_unit_test {
namespace {
using namespace logic_test;

constexpr u32 BRAIN = V_RECV;
constexpr u32 AREA = 0x09A60000u;
constexpr u32 NODE = AREA, BRAIN_VT = AREA + 0x100, TRACKER = AREA + 0x200, ENTRY = AREA + 0x240, FN = AREA + 0x300;
constexpr u32 WEAPON_REC = AREA + 0x400, MODEL = AREA + 0x600;
constexpr u32 OWNER_ID = 500, UNIT_ID = 808, TARGET_ID = 900, COMPANION_ID = 600;
constexpr u32 DEF_TYPE = 0xD0CDC21Cu, ACTION_NAME = 0x8A94C9E9u, ALT_ACTION = 0xF303830Du, RANGE_HASH = 0x1FADCD28u;
constexpr u32 UNIT_DEF = 0x1234u, OWNER_DEF = 0x2345u;
constexpr u32 CLASS_TYPE = 0x77u, UNIT_CLASS = 0x4321u, WEAPON_REF = 0x04DE2CA7u;  // the unit's class and its reference
// The node's words as the class keeps them.
constexpr u32 N_STATE = 32, N_CHECKED = 36, N_FIRE = 37, N_AIMING = 38, N_AIM = 40, N_LOOK = 52, N_DELAY = 56, N_RANGE = 60,
              N_ACTION = 64;

struct Shot {
    u32 kind, id;
    float value;
};
struct World {
    std::vector<std::string> log;
    std::vector<Shot> shots;
    Vec3 facing{0, 0, 1};
    Vec3 aim_point{};
    u32 selector = 0, companion_answer = 0;
};
World g;

class Kind1058Test : public VehicleFixture {
protected:
    u32 o = 0, unit = 0, target = 0;

    void SetUp() override {
        VehicleFixture::SetUp();
        g = World{};
        entry::timed_span_factor.set(1.0f);
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, BRAIN_VT);
        // The brain's class: its aim direction.
        for (u32 i = 0; i < 0x80; i += 4) put_word(BRAIN_VT + i, 0);
        put_word(BRAIN_VT + 0x4C, FN);
        register_double(FN, [](CpuContext& c, u32) { vec3_put(c.a1(), g.facing); });
        o = owner(0, OWNER_ID);
        set(BRAIN, node_brain::owner, o);
        set(o, vehicle_companion::ring_head, 999u);  // the owner heads no ring of companions
        set(BRAIN, node_brain::unit_id, UNIT_ID);
        set(BRAIN, node_brain::tracker, TRACKER);
        for (u32 i = 0; i < 0x80; i += 4) put_word(TRACKER + i, 0);
        set(TRACKER, target_tracker::entry, ENTRY);
        set(ENTRY, target_entry::object_id, TARGET_ID);
        // The owner's selector and its target.
        const u32 ovt = rd32(o);
        put_word(ovt + 0x14, FN + 16);
        register_double(FN + 16, [](CpuContext& c, u32) { c.v0() = g.selector; });
        put_word(ovt + 0xC0, FN + 32);
        register_double(FN + 32, [](CpuContext& c, u32) { g.log.push_back("target " + std::to_string(c.a1())); });
        // The unit: no weapon record, a model without an instance, its origin at O_POSE, may fire.
        unit = owner(1, UNIT_ID, Vec3{0, 0, 0});
        register_in(entry::vehicle_state_table, unit);
        const u32 uvt = rd32(unit);
        put_word(uvt + 300, FN + 48);
        register_double(FN + 48, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + O_TARGET); });
        put_word(uvt + 316, FN + 64);
        register_double(FN + 64, [](CpuContext& c, u32) { c.v0() = c.a0() + O_POSE; });
        for (u32 i = 0; i < 0x40; i += 4) put_word(MODEL + i, 0);
        put_word(unit + O_BODY + 92, MODEL);
        vec3_put(unit + O_POSE, Vec3{0, 2, 0});
        put_word(unit + 984, 1);
        // The target in table P: alive, at (0, 0, 10); its aim point is what the test says.
        target = owner(2, TARGET_ID, Vec3{0, 0, 10});
        id_table_init(ctx, entry::entity_id_table, 2);
        id_table_init(ctx, entry::type800e_objects_by_id, 2);
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::walker_companion_type_descriptor);
        gcall<entry::walker_companion_register_ctor>(ctx);  // the walker companions' table
        register_in(entry::entity_id_table, target);
        wrf(target + O_BODY + 40, 100.0f);
        put_word(rd32(target) + 0x3C, FN + 80);
        register_double(FN + 80, [](CpuContext& c, u32) {
            EXPECT_EQ(c.a2(), 0u);
            EXPECT_EQ(c.a3(), 1u);
            vec3_put(c.a1(), g.aim_point);
        });
        g.aim_point = Vec3{0, 1, 10};
        // The shots' item events as the host receives them: set, carrier, value.
        object_message_log::host_open(ctx, [this](u32 a, GuestFn f) { register_double(a, f); });
        object_message_log::listen(ctx, UNIT_ID);
        object_message_log::on_item_event([](const object_message_log::ItemEvent& e) {
            if (e.kind == 0x807F) g.shots.push_back({e.item_set, e.carrier_id, e.value});
        });
        // The item readers' image values: a definition without timing properties gives a span,
        // a period and a floored range of 1, and one step.
        item_readers_test::constants_put({1.0f, 0.0f, 2147483648.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f,
                                          1.0f, 1.0f});
        // The tuning.
        entry::k1058_first_delay.set(0.25f);
        entry::k1058_range_sq.set(16.0f);
        entry::k1058_range_sq_companion.set(36.0f);
        entry::k1058_range_default.set(-1.0f);
        entry::k1058_action_half_angle.set(0.1f);
        entry::k1058_cone_angle.set(0.5f);
        entry::k1058_cone_scale.set(1.0f);
        entry::k1058_shot_value.set(7.0f);
        entry::k1058_fire_interval.set(2.0f);
        entry::k1058_clear_value.set(3.5f);
        entry::k1058_cone_ready.set(0);
    }

    // The registry: the unit's class, whose weapon reference names the unit's definition, and
    // the definitions' type with the unit's (its action object's class, the span one when `alt`)
    // and the owner's (the range `range` when given).
    void registry(bool alt, bool with_range = false, float range = 0.0f) {
        flow_registry::RegistryFile f;
        f.start(2).type(CLASS_TYPE, 1);
        f.entry(UNIT_CLASS, 1).ref_prop(WEAPON_REF, UNIT_DEF, 0);
        f.type(DEF_TYPE, 2);
        f.entry(UNIT_DEF, 1).ref_prop(ACTION_NAME, alt ? ALT_ACTION : 0x1111u, 0);
        f.entry(OWNER_DEF, with_range ? 1 : 0);
        if (with_range) f.float_prop(RANGE_HASH, range);
        flow_registry::load(ctx, f);
        // The record bases name the unit's class and the owner's definition.
        set(unit + O_RECORD, oroot::ref_name, UNIT_CLASS);
        set(unit + O_RECORD, oroot::ref_category, CLASS_TYPE);
        set(o + O_RECORD, oroot::ref_name, OWNER_DEF);
        set(o + O_RECORD, oroot::ref_category, DEF_TYPE);
    }

    u32 node() {
        gcall<entry::kind1058_ctor>(ctx, NODE, BRAIN);
        return NODE;
    }
    void update(float dt) {
        ctx.setf(12, dt);
        gcall<entry::kind1058_update>(ctx, NODE);
    }
    void step(float dt) {
        ctx.setf(12, dt);
        gcall<entry::kind1058_step_action>(ctx, NODE);
    }
    void set_state(i32 s) { gcall<entry::kind1058_set_state>(ctx, NODE, (u32)s); }
    static i32 state() { return (i32)rd32(NODE + N_STATE); }
    std::string log() {
        std::string s;
        for (const std::string& l : g.log) s += (s.empty() ? "" : ",") + l;
        g.log.clear();
        return s;
    }
};

TEST_F(Kind1058Test, TheMinimumRangeOfTheOwner) {
    struct Case {
        const char* what;
        u32 word308;
        u32 companion_answer;
        bool with_range;
        float range;
        float want;
    } cases[] = {
        {"no companion, no range", 999, 0, false, 0, 16},
        {"a companion that answers 1", COMPANION_ID, 1, false, 0, 36},
        {"a companion that answers 2", COMPANION_ID, 2, false, 0, 16},
        {"a companion not in its table", COMPANION_ID + 1, 1, false, 0, 16},
        {"a definition range of -1 keeps the companion's", COMPANION_ID, 1, true, -1, 36},
        {"a definition range of 0", 999, 0, true, 0, 0},
        {"a definition range of 3", COMPANION_ID, 1, true, 3, 9},
    };
    const u32 companion = owner(3, COMPANION_ID);
    register_in(entry::walker_companions_by_id, companion);
    put_word(rd32(companion) + 0xD0, FN + 96);
    register_double(FN + 96, [](CpuContext& c, u32) { c.v0() = g.companion_answer; });
    for (const Case& c : cases) {
        registry(false, c.with_range, c.range);
        set(o, vehicle_companion::ring_head, c.word308);  // the ring the owner belongs to
        g.companion_answer = c.companion_answer;
        const u32 n = node();
        EXPECT_EQ(rdf(n + N_RANGE), c.want) << c.what;
        EXPECT_EQ(state(), 1) << c.what;
        EXPECT_EQ(rdf(n + N_DELAY), 0.25f) << c.what;
        EXPECT_EQ(rd32(n + N_ACTION), 0u) << c.what;
        EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1058_vtable}) << c.what;
        EXPECT_EQ(get(n, logic_node::kind), 1058) << c.what;
    }
    // A brain without an owner keeps the image's range.
    set(BRAIN, node_brain::owner, 0u);
    EXPECT_EQ(rdf(node() + N_RANGE), 16.0f);
}

TEST_F(Kind1058Test, RangeTestsOfTheWatchAndEngageStates) {
    struct Case {
        const char* what;
        i32 from;
        u32 phase, id;
        float health;
        Vec3 aim;   // where the target's aim point lies (the owner stands at 0)
        float range_sq;
        i32 want;
    } cases[] = {
        {"watch: exactly at the range", 1, 0, TARGET_ID, 100, {0, 5, 4}, 16, 3},
        {"watch: just inside", 1, 0, TARGET_ID, 100, {0, 0, 3.99f}, 16, 1},
        {"watch: no target", 1, 0, 999, 100, {0, 0, 10}, 16, 1},
        {"watch: not in the table", 1, 0, TARGET_ID + 1, 100, {0, 0, 10}, 16, 1},
        {"watch: a dead target", 1, 0, TARGET_ID, 0, {0, 0, 10}, 16, 1},
        {"watch: owner in phase 4", 1, 4, TARGET_ID, 100, {0, 0, 10}, 16, 1},
        {"engage: exactly at the range", 3, 0, TARGET_ID, 100, {4, 0, 0}, 16, 3},
        {"engage: too near", 3, 0, TARGET_ID, 100, {3.9f, 0, 0}, 16, 2},
        {"engage: straight above counts only horizontally", 3, 0, TARGET_ID, 100, {0, 50, 0}, 16, 2},
        {"engage: range 0 never too near", 3, 0, TARGET_ID, 100, {0, 0, 0}, 0, 3},
        {"engage: no target", 3, 0, 999, 100, {0, 0, 10}, 16, 2},
        {"engage: not in the table", 3, 0, TARGET_ID + 1, 100, {0, 0, 10}, 16, 2},
        {"engage: a dead target", 3, 0, TARGET_ID, -1, {0, 0, 10}, 16, 2},
        {"engage: owner in phase 4", 3, 4, TARGET_ID, 100, {0, 0, 10}, 16, 1},
    };
    for (const Case& c : cases) {
        node();
        wrf(NODE + N_RANGE, c.range_sq);
        put_word(NODE + N_STATE, (u32)c.from);
        put_word(o + 4, c.phase);
        set(ENTRY, target_entry::object_id, c.id);
        wrf(target + O_BODY + 40, c.health);
        g.aim_point = c.aim;
        update(0.1f);
        EXPECT_EQ(state(), c.want) << c.what;
        if (c.from == 3 && c.want == 3) {
            EXPECT_EQ(log(), "target 900") << c.what << ": the owner keeps the target";
            EXPECT_EQ(rd8(NODE + N_AIMING), 1u) << c.what;
            EXPECT_EQ(vec3_at(NODE + N_AIM).x, c.aim.x) << c.what;
        }
        log();
    }
}

TEST_F(Kind1058Test, TargetsOfTableCTakeTheirPosition) {
    // With the selector set, the target comes from table C and its position is the aim point.
    const u32 t = owner(4, TARGET_ID + 5, Vec3{10, 3, 0});
    register_in(entry::type800e_objects_by_id, t);
    wrf(t + O_BODY + 40, 1.0f);
    g.selector = 1;
    set(ENTRY, target_entry::object_id, TARGET_ID + 5);
    node();
    update(0.1f);
    EXPECT_EQ(state(), 3) << "the watch uses the position";
    update(0.1f);
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(vec3_at(NODE + N_AIM).x, 10.0f);
    EXPECT_EQ(vec3_at(NODE + N_AIM).y, 3.0f);
    EXPECT_EQ(rd8(NODE + N_AIMING), 1u);
    // The same id in table P is not looked at.
    g.selector = 0;
    update(0.1f);
    EXPECT_EQ(state(), 2);
}

TEST_F(Kind1058Test, FiringNeedsTheFacingStrictlyAboveTheCosine) {
    node();
    step(0.0f);  // reads the unit's permission
    EXPECT_EQ(rd8(NODE + N_CHECKED), 1u);
    EXPECT_EQ(rd8(NODE + N_FIRE), 1u);
    put_word(NODE + N_STATE, 3);
    g.aim_point = Vec3{0, 0, 10};
    g.facing = Vec3{1, 0, 0};
    update(0.2f);
    EXPECT_TRUE(g.shots.empty()) << "the first delay still runs";
    EXPECT_FLOAT_EQ(rdf(NODE + N_DELAY), 0.05f);
    update(0.2f);
    EXPECT_TRUE(g.shots.empty()) << "facing away";
    EXPECT_FLOAT_EQ(rdf(NODE + N_DELAY), -0.15f);
    const float c = entry::k1058_cone_cos.get();
    EXPECT_FLOAT_EQ(c, std::cos(0.5f));
    EXPECT_EQ(entry::k1058_cone_ready.get(), 1u);
    // Exactly at the cosine: no shot, and the delay goes on below 0.
    g.facing = Vec3{std::sqrt(1 - c * c), 0, c};
    update(0.2f);
    EXPECT_TRUE(g.shots.empty());
    EXPECT_FLOAT_EQ(rdf(NODE + N_DELAY), -0.35f);
    // The cosine is kept for the run: a changed angle does not move it.
    entry::k1058_cone_angle.set(1.5f);
    g.facing = Vec3{0, 0, std::nextafter(c, 2.0f)};
    update(0.2f);
    ASSERT_EQ(g.shots.size(), 1u);
    EXPECT_EQ(g.shots[0].kind, 1u);
    EXPECT_EQ(g.shots[0].id, UNIT_ID);
    EXPECT_EQ(g.shots[0].value, 7.0f);
    EXPECT_EQ(rdf(NODE + N_DELAY), 2.0f) << "reloaded";
    EXPECT_EQ(entry::k1058_cone_cos.get(), c);
    update(0.5f);
    EXPECT_EQ(g.shots.size(), 1u);
}

TEST_F(Kind1058Test, AUnitThatMayNotFireKeepsAimingAndStepping) {
    registry(false);
    put_word(unit + 984, 0);
    node();
    set_state(3);
    EXPECT_EQ(rd8(NODE + N_LOOK), 1u);
    wrf(NODE + N_DELAY, -1.0f);
    g.aim_point = Vec3{0, 0, 10};
    for (int i = 0; i < 3; ++i) {
        update(0.5f);
        step(0.5f);
    }
    EXPECT_TRUE(g.shots.empty());
    EXPECT_EQ(rd8(NODE + N_FIRE), 0u);
    EXPECT_EQ(rdf(NODE + N_DELAY), -1.0f) << "the delay only runs for a unit that may fire";
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(rd8(NODE + N_AIMING), 1u);
    const u32 a = rd32(NODE + N_ACTION);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(get(a, timed_state::vtable), u32{entry::timed_state_ex_vtable});
    EXPECT_EQ(get(a, timed_state::subject), BRAIN);
    // The look direction points from the unit's origin (no model point) to the aim point.
    EXPECT_NE(get(BRAIN, node_brain::mode) & node_brain::LOOK, 0u);
    const Vec3 look = vec3_at(BRAIN + node_brain::look_dir);
    EXPECT_NEAR(look.y, -2.0f / std::sqrt(104.0f), 1e-6f);
    EXPECT_NEAR(look.z, 10.0f / std::sqrt(104.0f), 1e-6f);
}

TEST_F(Kind1058Test, TheActionObjectAndStop) {
    struct Case {
        const char* what;
        bool listed, with_registry, alt;
        u32 vtable;
    } cases[] = {{"the counted form", true, true, false, entry::timed_state_ex_vtable},
                 {"the span form", true, true, true, entry::timed_state_span_vtable},
                 {"no definition", true, false, false, 0},
                 {"no unit", false, true, false, 0}};
    for (const Case& c : cases) {
        guest_fill(entry::registry_root, 0, 16);
        if (c.with_registry) registry(c.alt);
        // The unit's class names its definition through the built lookup.
        EXPECT_EQ(gcall<entry::class_ref_query>(ctx, unit), c.with_registry ? UNIT_DEF : 0u) << c.what;
        if (!c.listed) id_table_remove(ctx, entry::vehicle_state_table, unit, Flavour::id_vbase);
        node();
        step(0.1f);
        step(0.1f);
        const u32 a = rd32(NODE + N_ACTION);
        EXPECT_EQ(a != 0 ? get(a, timed_state::vtable) : 0u, c.vtable) << c.what;
        EXPECT_EQ(rd8(NODE + N_CHECKED), c.listed ? 1u : 0u) << c.what;
        gcall<entry::kind1058_stop>(ctx, NODE);
        EXPECT_EQ(rd32(NODE + N_ACTION), 0u) << c.what;
        EXPECT_EQ(log(), "target 999") << c.what;
        if (!c.listed) register_in(entry::vehicle_state_table, unit);
    }
}

TEST_F(Kind1058Test, WithoutAUnitTheWeaponPointIsTheOwner) {
    id_table_remove(ctx, entry::vehicle_state_table, unit, Flavour::id_vbase);
    registry(false);
    vec3_put(o + O_POS, Vec3{0, 0, 4});
    node();
    set_state(3);
    vec3_put(NODE + N_AIM, Vec3{3, 0, 4});
    step(0.1f);
    EXPECT_EQ(rd32(NODE + N_ACTION), 0u);
    EXPECT_EQ(rd8(NODE + N_CHECKED), 0u);
    const Vec3 look = vec3_at(BRAIN + node_brain::look_dir);
    EXPECT_FLOAT_EQ(look.x, 1.0f);
    EXPECT_FLOAT_EQ(look.z, 0.0f);
}

TEST_F(Kind1058Test, LeavingTheEngagementOnATrackerWithoutEntry) {
    node();
    set_state(3);
    set(o, node_entity::word_292, 0x7u);
    wr8(NODE + N_AIMING, 1);
    set(TRACKER, target_tracker::entry, 0u);
    update(0.1f);  // no entry: no target, so the node is lost
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(log(), "target 999");
    EXPECT_EQ(get(o, node_entity::word_292), 0x6u);
    EXPECT_EQ(get(TRACKER, target_tracker::value), 3.5f);
    EXPECT_EQ(rd8(NODE + N_AIMING), 0u);
    // With an entry the leave empties it.
    set(TRACKER, target_tracker::entry, ENTRY);
    set_state(3);
    set_state(2);
    EXPECT_EQ(get(ENTRY, target_entry::object_id), 999u);
    EXPECT_EQ(get(ENTRY, target_entry::index), -1);
}

TEST_F(Kind1058Test, AFailedNodeIsLostEvenWithoutAnOwner) {
    node();
    set_state(3);
    node_flags_set(NODE, logic_node::FLAG_FAILED);
    set(BRAIN, node_brain::owner, 0u);
    update(0.1f);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(log(), "") << "no owner to tell";
    EXPECT_EQ(get(TRACKER, target_tracker::value), 3.5f);
    // A state beyond the table does nothing.
    set(BRAIN, node_brain::owner, o);
    set(NODE, logic_node::flags, 0u);
    put_word(NODE + N_STATE, 5);
    update(0.1f);
    EXPECT_EQ(state(), 5);
}

TEST_F(Kind1058Test, TheCarriedItemGivesTheShooterPosition) {
    // The unit carries an item: distances are measured from the item's pose point.
    carried_item(unit, 5, 7000, Vec3{0, 0, 8});
    node();
    put_word(NODE + N_STATE, 3);
    g.aim_point = Vec3{0, 0, 10};  // 2 from the item, 10 from the owner
    update(0.1f);
    EXPECT_EQ(state(), 2);
}
}  // namespace
}  // namespace logic_kind1058_unit_test
