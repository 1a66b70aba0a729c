// The kind-1156 pursuer: its fire permission, taking a target on (announcements and the second
// generator's chance), the gesture-finished message, start and stop with the real timed state,
// a lost target, the chase (speed, close pass, shot, firing cone cache, the aim announcement),
// threats, the region return and the gesture wait.
#include <vector>
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/entities/vehicle/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/entities/companion/entries.h"
#include "game/weapons/entries.h"
#include "tests/support/team_carry.h"
#include "tests/support/running_component.h"
#include "tests/flow/registry_file.h"
#include "tests/logic/vehicle_fixture.h"
#include "tests/support/companion_shape.h"
#include "tests/support/object_message_log.h"
#include "tests/weapons/item_readers_image.h"

namespace logic_kind1156_unit_test {
namespace {
using namespace logic_test;
using ML = kind1156_set_target_label;

constexpr u32 BRAIN = V_RECV;
constexpr u32 AREA = 0x09A60000u;
constexpr u32 FN = AREA, BODY = AREA + 0x100, IN_MSG = AREA + 0x200, AGENT_RECV = AREA + 0xF000;
// The network message record the next take gets (set when the pool opens).
u32 POOL = 0;
constexpr u32 BRAIN_ID = 808, TARGET_ID = 4242, THREAT_ID = 5150, OTHER_ID = 6000;
constexpr u32 NO_THREATS = 0x0030CFFAu, GESTURE = 0xCAD6D076u;
constexpr u32 O_VELOCITY = 0x730;  // where an object keeps the vector its slot +56 answers
// The node's words as the class keeps them.
constexpr u32 N_STATE = 32, N_TIMER = 36, N_COOLDOWN = 40, N_REGION = 44, N_THREAT_T = 48, N_TARGET = 56, N_AIM = 60,
              N_MOVE = 72, N_FLAGS = 84, N_TIMED = 88;
constexpr u32 AIMED = 1, ANNOUNCED = 2, MAY_FIRE = 4;

struct Event {
    u32 kind, a, b, c;
};
std::vector<Event> g_events;  // 0x807e and 0x809d, in order
std::vector<u32> g_owner_targets;
Vec3 g_aim{};

class Kind1156Test : public VehicleFixture {
protected:
    u32 unit = 0, target = 0;

    void SetUp() override {
        VehicleFixture::SetUp();
        g_events.clear();
        g_owner_targets.clear();
        g_aim = Vec3{0, 0, 50};
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        set(BRAIN, node_brain::unit_id, BRAIN_ID);
        set(BRAIN, node_brain::speed_min, 2.0f);
        set(BRAIN, node_brain::speed_max, 10.0f);
        // The brain's unit at the origin facing +z; it looks for no threats unless a test says so.
        unit = owner(0, BRAIN_ID);
        set(BRAIN, node_brain::owner, unit);
        set(unit, node_entity::class_hash, NO_THREATS);
        register_double(FN, [](CpuContext& c, u32) { g_owner_targets.push_back(c.a1()); });
        wr32(rd32(unit) + 0xC0, FN);
        // The target, alive, 50 ahead; it offers g_aim to be aimed at and moves along +x.
        target = owner(1, TARGET_ID, Vec3{0, 0, 50});
        live(target, TARGET_ID);
        for (const u32 t : {entry::vehicle_table, entry::vehicle_state_table}) register_in(t, target);
        id_table_init(ctx, entry::flyer_companions_by_id, 2);
        id_table_init(ctx, entry::flyer_table, 2);
        gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
        // The pursuer's timed state: its angle unit and rest lengths, the image's constants stood in
        // for (no rule can find them, so a real run stops at the first read).
        entry::timed_state_angle_unit.set(1.0f);
        entry::timed_ex_rest_low.set(1.0f);
        entry::timed_ex_rest_high.set(2.0f);
        entry::timed_ex_rest_scale.set(1.0f / 2147483648.0f);
        tuning();
        open_messages();
    }
    // An object the pursuer may chase: alive, aimed at through its slot +60, moving along +x.
    void live(u32 o, u32 id) {
        (void)id;
        const u32 vt = rd32(o);
        wrf(o + O_BODY + 40, 1.0f);
        wr32(vt + 0x38, FN + 16);
        wr32(vt + 0x3C, FN + 32);
        register_double(FN + 16, [](CpuContext& c, u32) { c.v0() = c.a0() + O_VELOCITY; });
        register_double(FN + 32, [](CpuContext& c, u32) { vec3_put(c.a1(), g_aim); });
        vec3_put(o + O_VELOCITY, Vec3{1, 0, 0});
    }
    void tuning() {
        const float one_in_2_31 = 1.0f / 2147483648.0f;
        entry::k1156_first_cooldown.set(0.5f);
        entry::k1156_permit_draw.set(one_in_2_31);
        entry::k1156_permit_scale.set(1.0f);
        entry::k1156_chance_draw.set(one_in_2_31);
        entry::k1156_timed_range.set(100.0f);
        entry::k1156_timed_half_angle.set(0.5f);
        entry::k1156_start_cooldown.set(one_in_2_31);
        entry::pilot_skill_value.set(2.0f);
        entry::k1156_region_interval.set(4.0f);
        entry::k1156_pass_marked_sq.set(400.0f);
        entry::k1156_pass_facing_sq.set(100.0f);
        entry::k1156_pass_other_sq.set(25.0f);
        entry::k1156_shot_min_distance.set(10.0f);
        entry::k1156_cone_a.set(0.5f);
        entry::k1156_cone_b.set(2.0f);  // a half-angle of one radian
        entry::k1156_cone_ready.set(0);
        entry::k1156_shot_spread.set(0.25f);
        entry::k1156_shot_draw.set(one_in_2_31);
        entry::k1156_return_fraction.set(0.5f);
        entry::k1156_return_time.set(3.0f);
        entry::k1156_gesture_wait.set(1.0f);
        entry::k1156_extent_side.set(0.0f);
        entry::k1156_extent_height.set(20.0f);
        entry::k1156_region_draw.set(one_in_2_31);
        entry::k1156_speed_offset.set(5.0f);
        entry::k1156_speed_gain.set(0.1f);
        entry::session_game_type.set(0);
        wrf(entry::kind1156_fire_chance, 0.25f);
        wrf(entry::kind1156_fire_chance + 4, 0.75f);
        for (const auto v : {entry::variant_e_zero, entry::variant_e_other, entry::variant_e_two}) v.set(2.0f);
    }
    // Four message records on a host; the named events reach the unit, listened for under its id,
    // in its name.
    void open_messages() {
        namespace oml = object_message_log;
        POOL = oml::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, 4);
        oml::on_event([](const oml::Event& e) {
            EXPECT_EQ(e.sender, BRAIN_ID) << "the brain's unit names the event";
            g_events.push_back({0x809D, e.hash, e.id, e.flag});
        });
        // A shot's item event: set, amount, carrier.
        oml::on_item_event([](const oml::ItemEvent& e) {
            if (e.kind == 0x807E) g_events.push_back({0x807E, e.item_set, e.amount, e.carrier_id});
        });
        oml::listen(ctx, BRAIN_ID);
    }
    // The kind of the last message sent (the pool gives its first record back each time), cleared.
    static u32 last_sent() {
        EXPECT_EQ(net_messages_out(), 0u) << "every message is given back";
        const u32 k = get(POOL, netmsg::kind);
        set(POOL, netmsg::kind, u16{0});
        return k;
    }
    u32 node() { return gcall<entry::kind_c_create>(ctx, BRAIN, 1156u, 0u); }
    // A started node that pursues the target in the chase state.
    u32 chasing() {
        const u32 n = node();
        EXPECT_EQ(gcall_addr(ctx, (u32)ML::at_0899DDBC, n), 1u);
        gcall<entry::kind1156_set_target>(ctx, n, TARGET_ID);
        put_word(n + N_STATE, 1);
        wrf(n + N_REGION, 100.0f);
        return n;
    }
    u32 update(u32 n, float dt) {
        ctx.setf(12, dt);
        return gcall_addr(ctx, (u32)ML::at_0899E130, n);
    }
    static u32 state(u32 n) { return rd32(n + N_STATE); }
    static void expect_vec(Vec3 got, Vec3 want) {
        EXPECT_FLOAT_EQ(got.x, want.x);
        EXPECT_FLOAT_EQ(got.y, want.y);
        EXPECT_FLOAT_EQ(got.z, want.z);
    }
    static u32 flags(u32 n) { return rd32(n + N_FLAGS); }
};

TEST_F(Kind1156Test, ConstructionDrawsThePermissionToFire) {
    struct Case {
        float chance;
        u32 rng_a, rng_b;
        bool may_fire;
    } cases[] = {{2.0f, 0, 0, true}, {-1.0f, 0, 0, false}, {0.5f, 0, 0xC0000000u, false}, {0.5f, 0, 0x80000000u, false},
                 {0.5f, 0, 0x40000000u, true}};  // the draws: 0, 0, 0.75, 0.5 (not above), 0.25
    for (const Case& c : cases) {
        for (const auto v : {entry::variant_e_zero, entry::variant_e_other, entry::variant_e_two}) v.set(c.chance);
        set(entry::rng_main, game_rng::a, c.rng_a);
        set(entry::rng_main, game_rng::b, c.rng_b);
        const u32 n = node();
        EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1156_vtable});
        EXPECT_EQ(get(entry::rng_main, game_rng::a), c.rng_b) << "one step";
        EXPECT_EQ(flags(n), ANNOUNCED | (c.may_fire ? MAY_FIRE : 0u)) << c.chance << " " << c.rng_b;
        EXPECT_EQ(rdf(n + N_COOLDOWN), 0.5f);
        EXPECT_EQ(rd32(n + 52), 999u);
        EXPECT_EQ(rd32(n + N_TARGET), 999u);
        EXPECT_EQ(rd32(n + N_TIMED), 0u);
    }
}

TEST_F(Kind1156Test, TakingATargetOnAnnouncesWhatTheObjectAsks) {
    const u32 o = owner(2, OTHER_ID);
    const u32 other = owner(3, 7000);
    register_in(entry::flyer_companions_by_id, o);
    register_in(entry::flyer_companions_by_id, other);
    struct Case {
        const char* what;
        u32 targets, w164, w168, w32, other32, announced;
    } cases[] = {
        {"targets nobody: its own word", 999, 55, 66, 5, 5, 55},
        {"targets nobody, no own word", 999, 0, 66, 5, 5, 0},
        {"targeting, in the low range: the targeted word", 7000, 55, 66, 5, 5, 66},
        {"targeting from the top, the other low", 7000, 55, 66, 100000, 5, 66},
        {"targeting from the top, the other high", 7000, 55, 66, 100000, 99999, 0},
        {"targeting one not listed", 7001, 55, 66, 100000, 5, 0},
        {"targeting, no targeted word: its own", 7000, 55, 0, 5, 5, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_events.clear();
        wr32(o + O_TARGET, c.targets);
        wr32(o + 164, c.w164);
        wr32(o + 168, c.w168);
        wr32(o + 32, c.w32);
        wr32(other + 32, c.other32);
        const u32 n = node();
        gcall<entry::kind1156_set_target>(ctx, n, OTHER_ID);
        if (c.announced != 0) {
            ASSERT_EQ(g_events.size(), 1u);
            EXPECT_EQ(g_events[0].kind, 0x809Du);
            EXPECT_EQ(g_events[0].a, c.announced);
            EXPECT_EQ(g_events[0].b, OTHER_ID);
            EXPECT_EQ(g_events[0].c, 0u);
        } else {
            EXPECT_TRUE(g_events.empty());
        }
        EXPECT_EQ(flags(n) & ANNOUNCED, 0u);
        EXPECT_EQ(rd32(n + N_TARGET), OTHER_ID);
        gcall<entry::receiver_c_unlink_object>(ctx, BRAIN);
    }
    // The id already held: nothing announced, the announced bit kept, but the brain and the owner
    // are told again.
    const u32 n = node();
    gcall<entry::kind1156_set_target>(ctx, n, OTHER_ID);
    g_events.clear();
    g_owner_targets.clear();
    put_word(n + N_FLAGS, flags(n) | ANNOUNCED);
    gcall<entry::receiver_c_unlink_object>(ctx, BRAIN);
    gcall<entry::kind1156_set_target>(ctx, n, OTHER_ID);
    EXPECT_TRUE(g_events.empty());
    EXPECT_NE(flags(n) & ANNOUNCED, 0u);
    EXPECT_EQ(get(BRAIN, receiver_c::linked_object_id), OTHER_ID);
    EXPECT_EQ(g_owner_targets, std::vector<u32>{OTHER_ID});
}

TEST_F(Kind1156Test, TheChanceToFireComesFromTheSecondGenerator) {
    const u32 o = owner(2, OTHER_ID);
    register_in(entry::flyer_companions_by_id, o);
    struct Case {
        u32 range_word, scan, rng_b;
        bool drawn, may_fire;
    } cases[] = {
        {5, 0, 0x80000000u, true, false},      // 0.5 > 0.25
        {5, 1, 0x80000000u, true, true},       // 0.5 <= 0.75
        {5, 0, 0x40000000u, true, true},       // 0.25 <= 0.25
        {5000, 0, 0x40000000u, false, false},  // the high range: left as it was (clear)
    };
    for (const Case& c : cases) {
        for (const auto v : {entry::variant_e_zero, entry::variant_e_other, entry::variant_e_two}) v.set(-1.0f);
        const u32 n = node();
        wr32(o + 32, c.range_word);
        const u32 item = c.scan != 0 ? team_carry::give(ctx, o) : 0u;  // the target carries an item
        set(entry::rng_second, game_rng::a, 0u);
        set(entry::rng_second, game_rng::b, c.rng_b);
        const u32 main_a = get(entry::rng_main, game_rng::a);
        gcall<entry::kind1156_set_target>(ctx, n, OTHER_ID);
        EXPECT_EQ(get(entry::rng_second, game_rng::a), c.drawn ? c.rng_b : 0u) << c.range_word;
        EXPECT_EQ(get(entry::rng_main, game_rng::a), main_a) << "the main generator is not stepped";
        EXPECT_EQ((flags(n) & MAY_FIRE) != 0, c.may_fire) << c.range_word << " " << c.scan << " " << c.rng_b;
        gcall<entry::receiver_c_unlink_object>(ctx, BRAIN);
        if (item != 0) team_carry::drop(ctx, item);
    }
}

TEST_F(Kind1156Test, GestureFinishedOnlyInTheGestureState) {
    struct Case {
        u32 state, payload, size, name, answer;
    } cases[] = {{3, BODY, 8, GESTURE, 1}, {3, BODY, 12, GESTURE + 2, 1}, {3, BODY, 8, GESTURE + 3, 0}, {1, BODY, 8, GESTURE, 0},
                 {5, BODY, 8, GESTURE, 0}, {3, BODY, 7, GESTURE, 0},      {3, 0, 8, GESTURE, 0}};
    for (const Case& c : cases) {
        const u32 n = node();
        put_word(n + N_STATE, c.state);
        put_word(BODY + 4, c.name);
        message(IN_MSG, 0x8052, c.payload, c.size);
        EXPECT_EQ(gcall_addr(ctx, (u32)ML::at_0899DD38, n, IN_MSG), c.answer) << c.state << " " << c.size << " " << c.name;
        EXPECT_EQ(state(n), c.answer != 0 ? 1u : c.state);
        message(IN_MSG, 0x8053, BODY, 8);
        EXPECT_EQ(gcall_addr(ctx, (u32)ML::at_0899DD38, n, IN_MSG), 0u);
    }
}

TEST_F(Kind1156Test, StartMakesTheTimedStateAndStopEndsIt) {
    entry::timed_state_angle_unit.set(1.0f);
    const u32 n = node();
    set(entry::rng_main, game_rng::a, 0u);
    set(entry::rng_main, game_rng::b, 0x40000000u);
    EXPECT_EQ(gcall_addr(ctx, (u32)ML::at_0899DDBC, n), 1u);
    const u32 t = rd32(n + N_TIMED);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(get(t, timed_state::vtable), u32{entry::timed_state_ex_vtable});
    EXPECT_EQ(get(t, timed_state::subject), BRAIN);
    EXPECT_EQ(get(t, timed_state::state), timed_state::RESTING);
    EXPECT_EQ(get(t, timed_state::range_sq), 10000.0f);
    EXPECT_EQ(get(t, timed_state::flat_cone), 0u);
    EXPECT_FLOAT_EQ(rdf(n + N_COOLDOWN), 0.25f * 2.0f) << "the draw times the skill";
    // Tracking steps it with where the owner faces and how far off the aim point lies.
    gcall<entry::kind1156_aim>(ctx, n, target);
    set(t, timed_state::timer, 0.0f);
    ctx.setf(12, 0.1f);
    gcall_addr(ctx, (u32)ML::at_0899E028, n);
    EXPECT_EQ(get(t, timed_state::state), timed_state::ACTIVE) << "the aim point is ahead and in range";
    // Stopped in the gesture state: the gesture is cancelled and its countdown drawn again, the
    // target let go everywhere.
    gcall<entry::kind1156_set_target>(ctx, n, TARGET_ID);
    g_owner_targets.clear();
    put_word(n + N_STATE, 3);
    entry::flyer_reroll_lo.set(2.0f);
    entry::flyer_reroll_hi.set(2.0f);
    entry::logic_cvar_g.set(1.0f);
    gcall_addr(ctx, (u32)ML::at_0899DF4C, n);
    EXPECT_EQ(rd32(n + N_TIMED), 0u);
    EXPECT_EQ(last_sent(), 0x8051u);
    EXPECT_EQ(get(BRAIN, flyer_receiver::hold_time), 2.0f);
    EXPECT_EQ(get(BRAIN, receiver_c::linked_object_id), 999u);
    EXPECT_EQ(g_owner_targets, std::vector<u32>{999u});
    // Stopping again (no timed state, another state) only lets the target go.
    put_word(n + N_STATE, 1);
    gcall_addr(ctx, (u32)ML::at_0899DF4C, n);
    EXPECT_EQ(last_sent(), 0u);
    ctx.setf(12, 0.1f);
    gcall_addr(ctx, (u32)ML::at_0899E028, n);  // a stopped node has nothing to step
}

// The unit's class definition names the definition of its first weapons (the class reference
// property), whose timings configure the timed state; without one the state keeps its defaults.
TEST_F(Kind1156Test, StartConfiguresTheTimedStateFromTheUnitsWeapons) {
    constexpr u32 CATEGORY = 0x77, NAME = 0x1234, OTHER_NAME = 0x1235, WEAPON = 0x5678, ITEM_TYPE = 0xD0CDC21Cu;
    flow_registry::RegistryFile f;
    f.start(2).type(CATEGORY, 2);
    f.entry(NAME, 1).ref_prop(0x04DE2CA7u, WEAPON, 0);
    f.entry(OTHER_NAME, 1).int_prop(0x04DE2CA7u, WEAPON);  // not a reference
    f.type(ITEM_TYPE, 1).entry(WEAPON, 1).float_prop(0x8C23F176u, 1.0f);  // the rate: a period of 3 / 1
    flow_registry::load(ctx, f);
    ASSERT_NE(flow_registry::find(ctx, ITEM_TYPE, WEAPON), 0u);
    item_readers_test::constants_put({1.0f, 0.0f, 2147483648.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f,
                                      1.0f, 3.0f});
    // The unit's vehicle state in table M names its class through its id-carrying base.
    const u32 state_obj = owner(4, BRAIN_ID);
    register_in(entry::vehicle_state_table, state_obj);
    const u32 root = state_obj + O_RECORD;
    set(root, oroot::ref_category, CATEGORY);
    struct Case {
        u32 name, ref;
        float rest_base;
    } cases[] = {{NAME, WEAPON, 3.0f}, {OTHER_NAME, 0, 0.0f}, {0x999, 0, 0.0f}};
    for (const Case& c : cases) {
        set(root, oroot::ref_name, c.name);
        EXPECT_EQ(gcall<entry::class_ref_query>(ctx, state_obj), c.ref) << c.name;
        const u32 n = node();
        gcall_addr(ctx, (u32)ML::at_0899DDBC, n);
        EXPECT_EQ(get(rd32(n + N_TIMED), timed_state::rest_base), c.rest_base) << c.name;
    }
}

TEST_F(Kind1156Test, ALostTargetFinishesTheNode) {
    struct Case {
        const char* what;
        u32 id;
        float health;
        bool in_m;
    } cases[] = {{"no target", 999, 1.0f, true}, {"dead", TARGET_ID, 0.0f, true}, {"not in table M", TARGET_ID, 1.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::vehicle_state_table);
        if (c.in_m) register_in(entry::vehicle_state_table, target);
        wrf(target + O_BODY + 40, c.health);
        const u32 n = chasing();
        put_word(n + N_TARGET, c.id);
        EXPECT_EQ(update(n, 0.1f), 0u);
        EXPECT_EQ(state(n), 6u);
        EXPECT_TRUE(node_has(n, logic_node::FLAG_DONE));
        EXPECT_EQ(update(n, 0.1f), 1u);
        EXPECT_EQ(rdf(n + N_TIMER), 0.0f) << "an ended node is not stepped";
    }
}

TEST_F(Kind1156Test, PursuitSpeedStaysWithinTheBrainsSpeeds) {
    struct Case {
        float distance, w, low, high, speed;
    } cases[] = {{8, 1, 2, 10, 4}, {5, 0, 2, 10, 2}, {20, 3, 2, 10, 10}, {8, 1, 12, 10, 10}};
    const u32 n = node();
    for (const Case& c : cases) {
        vec3_put(target + O_POS, Vec3{0, 0, c.distance});
        vec3_put(target + O_VELOCITY, Vec3{0, c.w, 0});
        set(BRAIN, node_brain::speed_min, c.low);
        set(BRAIN, node_brain::speed_max, c.high);
        EXPECT_FLOAT_EQ(gcall_f<entry::kind1156_pursuit_speed>(ctx, n, target), c.speed) << c.distance << " " << c.low;
    }
}

TEST_F(Kind1156Test, ChaseSteersAtTheAimPointAndBreaksAwayAfterAClosePass) {
    const u32 n = chasing();
    EXPECT_EQ(update(n, 0.1f), 0u);
    EXPECT_EQ(state(n), 1u);
    EXPECT_NE(flags(n) & AIMED, 0u);
    EXPECT_EQ(vec3_at(n + N_AIM).z, 50.0f);
    EXPECT_FLOAT_EQ(get(BRAIN, node_brain::speed_wanted), 10.0f) << "(50 - 5) x 0.1 x 10 + 1, limited";
    // Close: the limit depends on whether the target carries a kind-5 node and which way it faces.
    struct Case {
        u32 kind5;
        float target_forward_z, distance;
        bool passes;
    } cases[] = {{1, 1, 19, true}, {1, 1, 21, false}, {0, -1, 9, true}, {0, -1, 11, false}, {0, 1, 4, true}, {0, 1, 6, false}};
    for (const Case& c : cases) {
        const u32 m = chasing();
        companion_shape::agent_node(target, AGENT_RECV, c.kind5 != 0);
        g_aim = Vec3{0, 0, c.distance};
        set_rotation(target, {1, 0, 0, 0, 1, 0, 0, 0, c.target_forward_z});
        update(m, 0.1f);
        EXPECT_EQ(state(m), c.passes ? 2u : 1u) << c.kind5 << " " << c.target_forward_z << " " << c.distance;
        if (c.passes) expect_vec(vec3_at(m + N_MOVE), Vec3{0, 0, -1});  // sideways to the target's motion
    }
    // The break-away runs at full speed until the target is far enough.
    const u32 m = chasing();
    g_aim = Vec3{0, 0, 4};
    vec3_put(target + O_POS, Vec3{0, 0, 10});
    update(m, 0.1f);
    ASSERT_EQ(state(m), 2u);
    update(m, 0.1f);
    EXPECT_EQ(state(m), 2u);
    expect_vec(vec3_at(BRAIN + node_brain::move_dir), Vec3{0, 0, -1});
    EXPECT_FLOAT_EQ(get(BRAIN, node_brain::speed_wanted), 10.0f);
    vec3_put(target + O_POS, Vec3{0, 0, 21});
    update(m, 0.1f);
    EXPECT_EQ(state(m), 1u);
}

TEST_F(Kind1156Test, ShotsNeedPermissionCooldownDistanceAndTheCone) {
    open_messages();
    struct Case {
        const char* what;
        bool may_fire;
        float cooldown;
        Vec3 aim;
        bool shoots;
    } cases[] = {
        {"lined up", true, -0.1f, {0, 0, 50}, true},
        {"no permission", false, -0.1f, {0, 0, 50}, false},
        {"cooling down", true, 0.1f, {0, 0, 50}, false},
        {"too near", true, -0.1f, {0, 0, 9}, false},
        {"outside the cone (60 degrees off)", true, -0.1f, {43.3f, 0, 25}, false},
        {"inside the cone (45 degrees off)", true, -0.1f, {30, 0, 30}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_events.clear();
        const u32 n = chasing();
        put_word(n + N_FLAGS, (flags(n) & ~MAY_FIRE) | (c.may_fire ? MAY_FIRE : 0u) | ANNOUNCED);
        wrf(n + N_COOLDOWN, c.cooldown + 0.1f);
        g_aim = c.aim;
        set(entry::rng_main, game_rng::a, 0u);
        set(entry::rng_main, game_rng::b, 0x40000000u);
        update(n, 0.1f);
        if (c.shoots) {
            ASSERT_EQ(g_events.size(), 1u);
            EXPECT_EQ(g_events[0].kind, 0x807Eu);
            EXPECT_EQ(g_events[0].a, 1u);
            EXPECT_EQ(g_events[0].b, 1u);
            EXPECT_EQ(g_events[0].c, BRAIN_ID);
            EXPECT_FLOAT_EQ(rdf(n + N_COOLDOWN), 2.0f * 0.75f + 0.25f * (2.0f * 0.25f * 2.0f));
        } else {
            EXPECT_TRUE(g_events.empty());
        }
    }
    EXPECT_EQ(entry::k1156_cone_ready.get(), 1u);
    EXPECT_NEAR(entry::k1156_cone_cos.get(), 0.5403f, 1e-4f);
    // The cached cosine is shared: once set, the factors are not read again.
    entry::k1156_cone_cos.set(0.99f);
    g_events.clear();
    const u32 n = chasing();
    put_word(n + N_FLAGS, flags(n) | MAY_FIRE | ANNOUNCED);
    wrf(n + N_COOLDOWN, 0.0f);
    g_aim = Vec3{30, 0, 30};
    update(n, 0.1f);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Kind1156Test, TheHeldAimIsAnnouncedOncePerTarget) {
    const u32 n = chasing();
    put_word(n + N_FLAGS, flags(n) & ~MAY_FIRE);
    update(n, 0.1f);
    EXPECT_TRUE(g_events.empty()) << "the timed state is resting";
    set(rd32(n + N_TIMED), timed_state::state, timed_state::ACTIVE);
    update(n, 0.1f);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].kind, 0x809Du);
    EXPECT_EQ(g_events[0].a, 0x346994E9u);
    EXPECT_EQ(g_events[0].b, 1u);
    EXPECT_EQ(g_events[0].c, 1u);
    update(n, 0.1f);
    EXPECT_EQ(g_events.size(), 1u);
    // A node that was never started chases without announcing.
    g_events.clear();
    const u32 m = node();
    gcall<entry::kind1156_set_target>(ctx, m, TARGET_ID);
    put_word(m + N_STATE, 1);
    put_word(m + N_FLAGS, flags(m) & ~(MAY_FIRE | ANNOUNCED));
    wrf(m + N_REGION, 100.0f);
    update(m, 0.1f);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Kind1156Test, ThreatsAreEngagedUntilTheyGoOrTheLimitRunsOut) {
    set(unit, node_entity::class_hash, 0u);
    entry::logic_cvar_e.set(100.0f);
    entry::pilot_cone_cos.set(0.0f);
    entry::brain_pursuit_factor.set(1.0f);
    entry::brain_threat_widen.set(1.0f);
    for (const auto v : {entry::chase_limit_first, entry::chase_limit_other, entry::chase_limit_third}) v.set(1.0f);
    // A threat behind the unit, in the high range, after the brain's unit.
    const u32 h = owner(2, THREAT_ID, Vec3{0, 0, -10});
    live(h, THREAT_ID);
    wr32(h + 32, 5000);
    wr32(h + O_TARGET, BRAIN_ID);
    vec3_put(h + O_VELOCITY, Vec3{0, 0, 6});
    register_in(entry::flyer_companions_by_id, h);
    const u32 n = chasing();
    wrf(n + N_THREAT_T, 0.5f);
    update(n, 0.1f);
    EXPECT_EQ(state(n), 1u) << "outside the threat state the search waits";
    EXPECT_FLOAT_EQ(rdf(n + N_THREAT_T), 0.4f);
    wrf(n + N_THREAT_T, 0.05f);
    update(n, 0.1f);
    ASSERT_EQ(state(n), 5u);
    EXPECT_EQ(rd32(n + 52), THREAT_ID);
    EXPECT_FLOAT_EQ(rdf(n + N_THREAT_T), 0.1f) << "entered at 0, then the engage time";
    EXPECT_FLOAT_EQ(get(BRAIN, node_brain::speed_wanted), 6.0f) << "the threat's speed";
    // Within the limit the engagement goes on; past it the node goes back to state 1.
    update(n, 0.5f);
    EXPECT_EQ(state(n), 5u);
    update(n, 0.5f);
    EXPECT_EQ(state(n), 1u);
    // A threat that stops hunting the unit ends the engagement at the next update.
    wrf(n + N_THREAT_T, 0.0f);
    update(n, 0.1f);
    ASSERT_EQ(state(n), 5u);
    wr32(h + 32, 5);  // no longer a threat
    update(n, 0.1f);
    EXPECT_EQ(state(n), 1u);
}

TEST_F(Kind1156Test, RegionReturnAndGestureWait) {
    // The region check: off in game types 1..3, the countdown reloaded either way; with a zero
    // extent the pull is 0 but the draw is made.
    for (const i32 mode : {0, 2}) {
        entry::session_game_type.set(mode);
        const u32 n = chasing();
        wrf(n + N_REGION, 0.05f);
        put_word(n + N_FLAGS, flags(n) & ~MAY_FIRE);  // no shot draws
        set(entry::rng_main, game_rng::b, 0x40000000u);
        const u32 a = get(entry::rng_main, game_rng::a);
        update(n, 0.1f);
        EXPECT_FLOAT_EQ(rdf(n + N_REGION), 4.0f);
        EXPECT_EQ(get(entry::rng_main, game_rng::a) != a, mode == 0) << mode;
        EXPECT_EQ(state(n), 1u);
    }
    entry::session_game_type.set(0);
    // A pull above the draw sends the node toward the region's centre.
    entry::k1156_extent_side.set(10.0f);
    entry::brain_pull_scale.set(1.0f);
    entry::brain_pull_threshold.set(0.0f);
    // The unit's side has a region around (100, 0, 0), first one of no width along x.
    constexpr u32 SIDE = 2;
    gcall<entry::object_team_set>(ctx, unit + O_RECORD, SIDE);
    const u32 flat = region(Vec3{100, 0, 0}, Vec3{0, 1, 1}, SIDE);
    const u32 n = chasing();
    gcall<entry::kind1156_region_return>(ctx, n);
    EXPECT_EQ(state(n), 1u) << "a zero extent: no pull";
    gcall<entry::region_delete>(ctx, flat);
    region(Vec3{100, 0, 0}, Vec3{1, 1, 1}, SIDE);
    entry::k1156_region_draw.set(0.0f);
    gcall<entry::kind1156_region_return>(ctx, n);
    ASSERT_EQ(state(n), 4u);
    expect_vec(vec3_at(n + N_MOVE), Vec3{100, 0, 0});
    vec3_put(n + N_MOVE, Vec3{1, 0, 0});
    update(n, 0.1f);
    EXPECT_FLOAT_EQ(get(BRAIN, node_brain::speed_wanted), 6.0f) << "halfway between the speeds";
    wrf(n + N_TIMER, 3.0f);
    update(n, 0.1f);
    EXPECT_EQ(state(n), 1u);
    // The gesture wait: nothing before its time, then back to state 1 unless the unit is busy.
    gcall<entry::kind1156_set_state>(ctx, n, 3u, 0u);
    EXPECT_EQ(last_sent(), 0x8050u);
    update(n, 0.5f);
    EXPECT_EQ(state(n), 3u);
    register_in(entry::flyer_table, unit);
    running_component::set_running(ctx, unit, true);  // the unit runs a component
    update(n, 0.6f);
    EXPECT_EQ(state(n), 3u) << "busy";
    running_component::set_running(ctx, unit, false);
    update(n, 0.1f);
    EXPECT_EQ(state(n), 1u);
}

TEST_F(Kind1156Test, StatesPastTheTablesAndLabels) {
    const u32 n = chasing();
    gcall<entry::kind1156_set_state>(ctx, n, 9u, 0u);
    EXPECT_EQ(state(n), 9u);
    EXPECT_EQ(rdf(n + N_TIMER), 0.0f);
    update(n, 0.1f);
    EXPECT_EQ(state(n), 1u);
    // State 0's action leads to 1; the actionless states stay.
    put_word(n + N_STATE, 0);
    update(n, 0.1f);
    EXPECT_EQ(state(n), 1u);
    put_word(n + N_STATE, 7);
    update(n, 0.1f);
    EXPECT_EQ(state(n), 7u);
    EXPECT_NO_THROW(gcall_addr(ctx, (u32)ML::at_0899E560, n));
    EXPECT_THROW(gcall_addr(ctx, (u32)ML::at_0899E5C4, n), FatalError);
    EXPECT_THROW(gcall_addr(ctx, (u32)kind1156_set_state_label::at_0899EF24, n), FatalError);
}
}  // namespace
}  // namespace logic_kind1156_unit_test
