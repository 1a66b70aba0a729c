// The target-taking nodes: the target base (construction, orders, the per-frame update and its
// item switches, destruction), the burst node of kind 1010 (both constructors, bursts, the
// approach bands, the trigger) and the report node of kind 1007 (period, reports, marks, its
// burst rule and messages).
#include <cmath>
#include <limits>
#include "game/entities/companion/entries.h"
#include "game/flow/save/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/session/messages/entries.h"
#include "game/effects/render/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/logic/attack_fixture.h"
#include "tests/logic/companion_turn.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"

namespace logic_target_nodes_unit_test {
namespace {
using namespace logic_test;

// OWNER and TARGET are the slots that entity(), item_of() and loadout_of() take. The ids below are
// what tables, orders and logged messages carry, so "6001" in an expected log is the owner.
constexpr u32 OWNER = 1, TARGET = 2;
constexpr u32 OWNER_ID = 6001, TARGET_ID = 6002;
// The doubles lie 16 bytes apart from here: +0, +16, +32 and +48 are registered in SetUp, +64 and
// +80 go to the companion turn. The next block, F_OBJ, starts 0x100 above.
constexpr u32 T_FN = KN_SCRATCH + 0x200;  // the test class methods
constexpr u32 F_OBJ = KN_SCRATCH + 0x300;  // an object of table F
constexpr u32 BODY_805A = KN_SCRATCH + 0x380;
constexpr u32 IN_MSG = KN_SCRATCH + 0x3C0;
constexpr u32 TRACKER = KN_SCRATCH + 0x600;  // the brain's sensor set: no receiver, no choice
constexpr u32 PLAYER = KN_SCRATCH + 0x700;   // a player of table E
// There is room for 14 records before TURN_CURRENT: (0xF00 - 0x800) / 0x80. A test that writes
// more would overwrite the owner's orientation.
constexpr u32 SECONDARY_TUNING = KN_SCRATCH + 0x800;  // tuning records of the loadout's secondary slots, 0x80 apart
constexpr u32 TURN_CURRENT = KN_SCRATCH + 0xF00;  // the owner's current orientation (nine floats)
// This is 2 to the power of -31. A draw has 31 bits, so the product runs from 0 to 1: a draw of
// 0x40000000 gives 0.5. Every scale the tests set is this value, which lets them recompute a roll
// exactly.
constexpr float RNG = 1.0f / 2147483648.0f;

// The session's two item-switch rates: every variant of each holds the same value.
void set_rates(float c, float d) {
    // With all variants alike a row gets its rate whichever variant the update reads. Rate c gates
    // the switch for the target and the class-4 check, rate d gates class 3. A rate of 0 fails
    // every roll here and 1e9 passes every one.
    for (auto* v : {&entry::variant_c_zero, &entry::variant_c_other, &entry::variant_c_two}) v->set(c);
    for (auto* v : {&entry::variant_d_zero, &entry::variant_d_other, &entry::variant_d_two}) v->set(d);
}
// The doubles have no captures, so a test steers them through these globals. They outlive a test,
// which is why SetUp puts them back. 999 stands for "no target" in both ids.
u32 g_switch_id = 999, g_switch_left = 999, g_item_timed = 0;

// Tiers 0 and 2 have chances of their own and other numbers fall back to the default: the base
// constructor takes 0.2 for tier 0, 0.7 for tier 2 and 0.4 for tier 3.
void tier(u32 v) { wr32(entry::save_record + 52, v); }

// Real node code runs here against a log: the doubles and the fixture append entries, and a test
// compares the joined text, so both the set of calls and their order are checked. Tests with a
// table of cases call TearDown() and SetUp() themselves for each row. Both are virtual, so a
// derived fixture's own tuning comes back as well.
class TargetNodesTest : public AttackFixture {
public:
    // The base fixture goes first, because everything below writes into the tables and memory it
    // provides. Tests change tuning values freely and rely on this method to restore them between
    // rows.
    void SetUp() override {
        AttackFixture::SetUp();
        set_rates(0.0f, 0.0f);
        g_switch_id = g_switch_left = 999;
        g_item_timed = 0;
        // The kind-1002 steps the update runs: the brain's tracker chooses nothing, the aim's
        // turn (the real companion turn, below) is logged, and the tables they read start empty.
        for (u32 o = 0; o < 32; o += 4) put_word(TRACKER + o, 0);
        set(RECV, logic_receiver::sensor_set, TRACKER);
        // An empty objective table keeps class 4 not ready, and an empty player table keeps class
        // 3 not ready, until a row pushes an entry. The target search finds nothing in them
        // either.
        for (const u32 t : {u32{entry::render_object_table}, u32{entry::objective_table}, u32{entry::ground_vehicle_companions_by_id},
                            u32{entry::player_table_e}, u32{entry::type8015_objects_by_id}})
            id_table_init(ctx, t, 3);
        // The retry time is what a fruitless search leaves in the act timer. 9.0 differs from both
        // act delays (5.0 and 7.0), so a test can tell from the timer alone whether a search ran.
        entry::kind1002_retry.set(9.0f);
        entry::kind1002_retry_tier2.set(9.0f);
        // The ranges are squared: 400 is 20 units. The target stands 10 units from the owner
        // (squared 100), so it counts as near without being moved.
        entry::kind1002_cluster_range_sq.set(400.0f);
        entry::kind1002_unit.set(1.0f);
        entry::kind1002_wounded_ratio.set(0.5f);
        entry::kind1002_wounded_range_sq.set(400.0f);
        register_double(T_FN, [](CpuContext&, u32) { at::log("after"); });
        // The method hands back an id in two ways, as its answer in v0 and in the word a1 points
        // to. Separate globals feed them, so a row can offer the target through one and 999 or
        // another id through the other.
        register_double(T_FN + 16, [](CpuContext& c, u32) {
            at::log("switch target?");
            wr32(c.a1(), g_switch_left);
            c.v0() = g_switch_id;
        });
        register_double(T_FN + 32, [](CpuContext& c, u32) { at::log("band " + std::to_string(c.a1())); });
        register_double(T_FN + 48, [](CpuContext& c, u32) { c.v0() = g_item_timed; });
        const auto fa = [](const GuestEntry& e) { return guest_entry_address(e); };
        // The three vtables share this layout. Slots 0x34, 0x38, 0x3C and 0x48 go to the doubles,
        // while 0x40 and 0x44 get the real trigger and burst methods, so an update reaches them
        // through the table as a virtual call does.
        for (const u32 vt : {u32{entry::kind_b_target_vtable}, u32{entry::kind1010_vtable}, u32{entry::kind1007_vtable}}) {
            put_word(vt + 0x34, T_FN);
            put_word(vt + 0x38, T_FN + 16);
            put_word(vt + 0x3C, T_FN + 32);
            put_word(vt + 0x40, fa(entry::kind1010_trigger));
            put_word(vt + 0x44, fa(entry::kind1010_try_burst));
            put_word(vt + 0x48, T_FN + 48);
        }
        // This has to follow the loop, which has just put kind 1010's burst rule into the same
        // slot of kind 1007's table.
        put_word(entry::kind1007_vtable + 0x44, fa(entry::kind1007_try_burst));
        entry::attack_start_scale.set(RNG);
        entry::attack_start_range.set(3.0f);
        entry::attack_period_initial.set(4.0f);
        entry::target_act_delay.set(5.0f);
        entry::target_act_delay_tier2.set(7.0f);
        entry::target_switch_scale.set(RNG);
        entry::target_switch_cooldown.set(2.0f);
        // The owner is at the origin and the target 10 units along z. The distance and facing rows
        // move only the target, so its coordinates are also the offset from the owner.
        owner_ = entity(OWNER, OWNER_ID, 0, 0, 0);
        target_ = entity(TARGET, TARGET_ID, 0, 0, 10);
        as_target(target_);
        // The owner faces across the way to its target, so no turn finds it aimed.
        companion_turn::install([&](u32 a, GuestFn f) { register_double(a, f); }, owner_, MEMBER_VT, T_FN + 64, T_FN + 80,
                                TURN_CURRENT, entry::game_delta.get());
        companion_turn::g_on_turn = [] { at::log("turn"); };
        companion_turn::facing(Vec3{0, 0, 1}, 0.0f);
        set(RECV, logic_receiver::owner, owner_);
        set(RECV, msg_receiver::owner_id, 4444u);
        // Reading the log also empties it. This drops what the set-up itself logged, so that a
        // test's first comparison sees only its own calls.
        kn_log();
    }
    // The base has no entry in the factory used by node(), so its constructor is run by hand on a
    // node taken from the pool. The kind, 1002, is passed in and stored as given.
    u32 base_node() {
        const u32 n = node_pool_take();
        gcall<entry::kind_b_target_ctor>(ctx, n, u32{RECV}, 1002u);
        return n;
    }
    u32 node(u32 kind) { return call(kind_b_create, entry::kind_b_create.addr, {RECV, kind, 0u}); }
    // The time step travels in float register 12, not in the argument list, so it has to be set
    // before the call. Integer arguments such as the node's address go through call().
    void run(void (*fn)(CpuContext&, u32), const GuestEntry& e, u32 n, float dt) {
        ctx.setf(12, dt);
        call(fn, e.addr, {n});
    }
    // All messages share one buffer, so each call replaces the one before; build a message right
    // where it is sent. With the defaults the message has no body and size 0.
    u32 msg(u16 kind, u32 body = 0, u32 size = 0) {
        message(IN_MSG, kind, body, size);
        return IN_MSG;
    }
    // Guest addresses, made anew by each SetUp, so a copy kept from before a reset is stale. They
    // are public because the rows' prepare functions reach them through a TargetNodesTest&, and a
    // test body, being a derived class, could not use protected members that way.
    u32 owner_ = 0, target_ = 0;
};

TEST_F(TargetNodesTest, BaseConstructionAndOrders) {
    // The generator gets the same two words before each construction, so the drawn countdown is
    // the same for all three tiers. Only the act timer depends on the tier: 7.0 for tier 2, 5.0
    // otherwise.
    for (const u32 t : {0u, 1u, 2u}) {
        tier(t);
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x0BADF00Du);
        const u32 n = base_node();
        EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind_b_target_vtable});
        EXPECT_EQ(get(n, logic_node::kind), 1002);
        EXPECT_EQ(get(n, kind_b_target::target_id), 999u);
        EXPECT_EQ(get(n + kind_b_target::attack, attack_control::announced), 999u);
        EXPECT_FLOAT_EQ(get(n + kind_b_target::attack, attack_control::countdown), 1.1501773595809937f);
        EXPECT_EQ(get(n + kind_b_target::attack, attack_control::running), 1u);
        EXPECT_EQ(get(n + kind_b_target::attack, attack_control::period), 4.0f);
        EXPECT_EQ(get(n, kind_b_target::act_timer), t == 2 ? 7.0f : 5.0f);
        EXPECT_EQ(get(n, kind_b_target::byte_116), 1u);
        EXPECT_EQ(get(n, kind_b_target::order_b), 0u);
    }
    const u32 n = base_node();
    // An order naming an object, then one giving a position: the id stays.
    set(BODY_805A, target_order::target_id, TARGET_ID);
    set(BODY_805A, target_order::byte_a, u8{3});
    set(BODY_805A, target_order::byte_b, u8{4});
    // 20 bytes is the smallest body that is read as an order. The two bytes beside the id are
    // copied to order_a and order_b, and has_point stays 0 because the order names an object.
    EXPECT_EQ(call(kind_b_target_handle_msg, entry::kind_b_target_handle_msg.addr, {n, msg(0x805A, BODY_805A, 20)}), 1u);
    EXPECT_EQ(get(n, kind_b_target::target_id), TARGET_ID);
    EXPECT_EQ(get(n, kind_b_target::order_a), 3u);
    EXPECT_EQ(get(n, kind_b_target::order_b), 4u);
    EXPECT_EQ(get(n, kind_b_target::has_point), 0u);
    set(BODY_805A, target_order::target_id, 999u);
    // The point becomes (1.5, 2.5, 3.5). Its third float, at +8, is checked below, so a copy that
    // stopped early would be noticed.
    for (u32 i = 0; i < 3; ++i) wrf(BODY_805A + target_order::point + 4 * i, 1.5f + (float)i);
    EXPECT_EQ(call(kind_b_target_handle_msg, entry::kind_b_target_handle_msg.addr, {n, msg(0x805A, BODY_805A, 20)}), 1u);
    EXPECT_EQ(get(n, kind_b_target::target_id), TARGET_ID);
    EXPECT_EQ(get(n, kind_b_target::has_point), 1u);
    EXPECT_EQ(rdf(n + kind_b_target::point + 8), 3.5f);
    // A body too short for an order, or none: acknowledged and ignored.
    set(BODY_805A, target_order::target_id, 77u);
    // One byte short of an order. The answer is still 1, so the sender sees the message as taken,
    // but the id 77 in the body must not reach the node.
    EXPECT_EQ(call(kind_b_target_handle_msg, entry::kind_b_target_handle_msg.addr, {n, msg(0x805A, BODY_805A, 19)}), 1u);
    EXPECT_EQ(call(kind_b_target_handle_msg, entry::kind_b_target_handle_msg.addr, {n, msg(0x805A)}), 1u);
    EXPECT_EQ(get(n, kind_b_target::target_id), TARGET_ID);
    // Other kinds, and no owner: not taken.
    EXPECT_EQ(call(kind_b_target_handle_msg, entry::kind_b_target_handle_msg.addr, {n, msg(0x8053, BODY_805A, 28)}), 0u);
    set(RECV, logic_receiver::owner, 0u);
    // The same full order that was taken before is answered 0 once the receiver has no owner. This
    // comes last because it leaves RECV without one for the rest of the test; the query still
    // answers 1.
    EXPECT_EQ(call(kind_b_target_handle_msg, entry::kind_b_target_handle_msg.addr, {n, msg(0x805A, BODY_805A, 20)}), 0u);
    EXPECT_EQ(call(kind_b_target_query, entry::kind_b_target_query.addr, {n}), 1u);
}

TEST_F(TargetNodesTest, BaseUpdateRunsTimersAndSteps) {
    // A null prepare leaves the fresh node as it is. `timers` tells whether the update got past
    // its checks of the owner: if so each timer moves by the step of 0.5, if not they all keep
    // their starting values.
    struct Case {
        const char* what;
        void (*prepare)(TargetNodesTest&, u32);
        const char* log;
        bool timers;
        float act;  // the act timer afterwards
        u32 target;
    } cases[] = {
        {"a living owner with items: the search finds nothing", nullptr, "after", true, 9.0f, 999},
        {"a held living target: no search", [](TargetNodesTest&, u32 n) {
             set(n, kind_b_target::target_id, TARGET_ID);
             set(n, kind_b_target::order_b, u8{1});
         }, "after", true, 4.5f, TARGET_ID},
        {"the act timer ran out: the busy weapon reports", [](TargetNodesTest&, u32 n) {
             set(n, kind_b_target::target_id, TARGET_ID);
             set(n, kind_b_target::order_b, u8{1});
             set(n, kind_b_target::act_timer, 0.5f);
             set(item_of(OWNER), carried_item::busy_word, 1u);
         }, "8080 0 6001,after", true, 0.0f, TARGET_ID},
        {"a target dead by now is gone before the act", [](TargetNodesTest& t, u32 n) {
             set(n, kind_b_target::target_id, TARGET_ID);
             set(n, kind_b_target::order_b, u8{1});
             set(n, kind_b_target::has_point, u8{1});
             set(n, kind_b_target::order_a, u8{1});
             set(n, kind_b_target::act_timer, 0.5f);
             set(item_of(OWNER), carried_item::busy_word, 1u);
             // The update drops the dead target to 999 and still acts in the same call, which the
             // 8080 entry shows. The act timer ends at 0.5 - 0.5 = 0 and not at the retry's 9.0,
             // so no new search set it.
             dead(t.target_);
         }, "8080 0 6001,after", true, 0.0f, 999},
        {"an owner whose life is 0", [](TargetNodesTest& t, u32) { dead(t.owner_); }, "", false, 5.0f, 999},
        {"an inactive owner", [](TargetNodesTest& t, u32) { inactive(t.owner_); }, "", false, 5.0f, 999},
        {"no carrier object", [](TargetNodesTest& t, u32) { t.empty_table(entry::lod_entity_table); }, "", false, 5.0f, 999},
        {"no loadout", [](TargetNodesTest& t, u32) { set(t.owner_, attacker::loadout, 0u); }, "", false, 5.0f, 999},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const u32 n = base_node();
        // The prepare functions are plain function pointers, made from lambdas without captures,
        // so the fixture is handed to them as an argument.
        if (c.prepare) c.prepare(*this, n);
        // The countdown starts at a drawn value, so it is read before the update and compared by
        // difference instead of with a fixed number.
        const float left = get(n + kind_b_target::attack, attack_control::countdown);
        run(kind_b_target_update, entry::kind_b_target_update, n, 0.5f);
        EXPECT_EQ(kn_log(), c.log) << c.what;
        EXPECT_EQ(get(n, kind_b_target::owner), owner_) << c.what;
        EXPECT_EQ(get(n, kind_b_target::running_time), c.timers ? 0.5f : 0.0f) << c.what;
        EXPECT_EQ(get(n, kind_b_target::act_timer), c.act) << c.what;
        // This timer starts at 0 and is not held there: the first step of 0.5 already takes it to
        // -0.5.
        EXPECT_EQ(get(n, kind_b_target::timer_b), c.timers ? -0.5f : 0.0f) << c.what;
        EXPECT_EQ(get(n + kind_b_target::attack, attack_control::countdown), c.timers ? left - 0.5f : left) << c.what;
        EXPECT_EQ(get(n, kind_b_target::target_id), c.target) << c.what;
    }
    // The aiming step: without a target the default alignment decides the two flags.
    entry::kind1002_aim_default.set(0.95f);
    // The default alignment of 0.95 lies above this limit of 0.9, so both flags come out 1.
    // Without a target there is nothing to turn to, and the log stays empty.
    entry::kind1002_fire_cos.set(0.9f);
    const u32 n = base_node();
    run(kind_b_target_step, entry::kind_b_target_step, n, 0.25f);
    EXPECT_EQ(kn_log(), "");
    EXPECT_EQ(get(n, kind_b_target::aim_a), 1u);
    EXPECT_EQ(get(n, kind_b_target::aim_b), 1u);
}

TEST_F(TargetNodesTest, BaseItemSwitchesFollowTimersAndRolls) {
    // The owner's loadout holds secondary records of the item classes given, from slot 0 (0:
    // an empty slot); a switch makes the first slot of the class it searches current, and the
    // loadout keeps that slot as its choice. Which slot is chosen shows the order of the searches.
    struct Case {
        // In a row, switch_id is what the method returns and switch_left what it leaves in the
        // word. `classes` gives the item class of each slot from 0 on, so {5, 2, 1} with 2 as the
        // chosen slot means that class 1 was looked for before 5 and 2.
        const char* what;
        float cooldown, rate_c, rate_d;
        u8 target_switch, class4, class3, class4_ready, class3_ready;
        u32 switch_id, switch_left;
        std::vector<i32> classes;
        const char* log;
        // One draw with rate c covers both the switch for the target and the class-4 check; class
        // 3 takes a second draw with rate d. So a row that switches on c draws once, and a row
        // that gets as far as class 3 draws twice, even when c failed.
        u32 draws;
        // `switched` means that the cooldown started again, not that another slot became current.
        // When the loadout holds none of the classes searched for the target, the slot stays 0 and
        // the cooldown still starts at 2.0.
        bool switched;
        u8 chosen;
    } cases[] = {
        {"the cooldown runs: no draw", 5.0f, 1e9f, 1e9f, 1, 1, 1, 1, 1, TARGET_ID, 999, {1, 4, 3}, "", 0, false, 0},
        {"a cooldown of no number is not below 0: no draw", std::nanf(""), 1e9f, 1e9f, 1, 1, 1, 1, 1, TARGET_ID, 999,
         {1, 4, 3}, "", 0, false, 0},
        {"the roll fails", -1.0f, 0.0f, 0.0f, 1, 1, 1, 1, 1, TARGET_ID, 999, {1, 4, 3}, "", 2, false, 0},
        {"for the target, by the returned id: class 1 first", -1.0f, 1e9f, 0.0f, 1, 0, 0, 0, 0, TARGET_ID, 999, {5, 2, 1},
         "switch target?,807e 1 1 6001", 1, true, 2},
        {"for the target, by the id left in the word: class 2 before 5", -1.0f, 1e9f, 0.0f, 1, 0, 0, 0, 0, 555, TARGET_ID,
         {5, 2}, "switch target?,807e 1 1 6001", 1, true, 1},
        {"for the target: class 5 last", -1.0f, 1e9f, 0.0f, 1, 0, 0, 0, 0, TARGET_ID, 999, {3, 0, 0, 5},
         "switch target?,807e 1 1 6001", 1, true, 3},
        {"for the target, none of its classes", -1.0f, 1e9f, 0.0f, 1, 0, 0, 0, 0, TARGET_ID, 999, {3, 4}, "switch target?", 1,
         true, 0},
        {"a returned 999: the class-4 check", -1.0f, 1e9f, 0.0f, 1, 1, 0, 1, 0, 999, 999, {1, 4},
         "switch target?,8080 1 6001,807e 1 1 6001", 1, true, 1},
        {"class 4 not ready, class 3", -1.0f, 1e9f, 1e9f, 0, 1, 1, 0, 1, 999, 999, {4, 1, 3},
         "809d 6001 3830564857 6001 1,8080 1 6001,807e 1 1 6001", 2, true, 2},
        {"class 3 not ready", -1.0f, 0.0f, 1e9f, 0, 0, 1, 0, 0, 999, 999, {3}, "", 2, false, 0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const u32 n = base_node();
        set(n, kind_b_target::order_b, u8{1});
        set(n, kind_b_target::act_timer, 100.0f);
        set(n, kind_b_target::switch_cooldown, c.cooldown + 0.5f);
        // SetUp has just set both rates to 0, so the row's own go in after it and before the
        // update.
        set_rates(c.rate_c, c.rate_d);
        set(n, kind_b_target::target_switch_b, c.target_switch);
        set(n, kind_b_target::class4_switch, c.class4);
        set(n, kind_b_target::class3_switch, c.class3);
        for (u32 k = 0; k < c.classes.size(); ++k) {
            // Class 0 leaves the slot's pointer unwritten, so the searches have to step over a
            // gap: {3, 0, 0, 5} finds class 5 in slot 3.
            if (c.classes[k] == 0) continue;
            const u32 rec = SECONDARY_TUNING + 0x80 * k;
            guest_fill(rec, 0, kind_param::size);
            set(rec, kind_param::mode, c.classes[k]);
            put_word(loadout_of(OWNER) + loadout::entries + 4 * k, rec);
        }
        // The carried items have room for every slot (no items in them to draw or put away).
        set(carried_of(OWNER), citems::secondary_count, u8{loadout::ENTRY_COUNT});
        // Class 4 is ready with an objective near the owner and nothing around it; class 3
        // with a badly hurt member of the owner's side nearby.
        if (c.class4_ready) id_table_push(ctx, entry::objective_table, target_, TARGET_ID);
        // The player record names the target entity at +60, and that entity gets a life of 0.25
        // against 1.0. This is below the wounded ratio of 0.5, and its distance of 10 is within
        // the range of 20.
        if (c.class3_ready) {
            for (u32 o = 0; o < 0x100; o += 4) put_word(PLAYER + o, 0);
            wr32(PLAYER + 60, TARGET_ID);
            id_table_push(ctx, entry::player_table_e, PLAYER, 77);
            wrf(target_ + M_LIFE, 0.25f);
            wrf(target_ + M_FIRST + 44, 1.0f);
        }
        g_switch_id = c.switch_id;
        g_switch_left = c.switch_left;
        const u32 before = get(entry::rng_main, game_rng::a);
        // The coming numbers are worked out without moving the generator, so this has to happen
        // before the update draws them.
        const std::vector<u32> draws = next_draws(c.draws);
        // The step of 0.5 takes off what was added to the cooldown above: for -1.0 the node starts
        // at -0.5 and reaches -1.0 inside the update, which is the value it tests and the value
        // left if nothing switches.
        run(kind_b_target_update, entry::kind_b_target_update, n, 0.5f);
        EXPECT_EQ(kn_log(), std::string(c.log) + (*c.log ? "," : "") + "after") << c.what;
        // The generator's state shows how many numbers were drawn. Without a draw the word is
        // unchanged; otherwise its upper 31 bits equal the last expected draw. `draws` is empty in
        // the first case, so back() must not be called there.
        if (c.draws == 0) EXPECT_EQ(get(entry::rng_main, game_rng::a), before) << c.what;
        else EXPECT_EQ(get(entry::rng_main, game_rng::a) >> 1, draws.back()) << c.what;
        // A NaN stays NaN after the step is taken off, and it equals nothing, itself included, so
        // it needs a check of its own.
        if (std::isnan(c.cooldown)) EXPECT_TRUE(std::isnan(get(n, kind_b_target::switch_cooldown))) << c.what;
        else EXPECT_EQ(get(n, kind_b_target::switch_cooldown), c.switched ? 2.0f : c.cooldown) << c.what;
        EXPECT_EQ(get(loadout_of(OWNER), loadout::chosen), c.chosen) << c.what;
        // The choice is kept twice, in the loadout and in the carried items, and the two have to
        // agree after a switch as well as without one.
        EXPECT_EQ(get(carried_of(OWNER), citems::current_secondary), c.chosen) << c.what;
    }
}

TEST_F(TargetNodesTest, BaseDestructionAndChildren) {
    // The living owner comes first, because nothing in the loop brings a dead one back. From 0x7
    // the destructor clears only bit 0x2, giving 0x5, and a dead owner's flags are left alone.
    // Either way the vtable ends as the node base's.
    for (const bool alive : {true, false}) {
        const u32 n = base_node();
        set(owner_, attacker::flags, 0x7u);
        if (!alive) dead(owner_);
        call(kind_b_target_dtor, entry::kind_b_target_dtor.addr, {n});
        EXPECT_EQ(kn_log(), alive ? "engage end 6001" : "");
        EXPECT_EQ(get(owner_, attacker::flags), alive ? 0x5u : 0x7u);
        EXPECT_EQ(get(n, logic_node::vtable), u32{entry::node_base_vtable});
    }
    const u32 n = base_node();
    append(n, {make(LEAF, 'a'), make(LEAF, 'b')});
    // This empties the log of what making the two children wrote, so that only their destructors
    // show up below.
    joined();
    const i32 before = pool_in_use();
    call(kind_b_target_release_children, entry::kind_b_target_release_children.addr, {n});
    EXPECT_EQ(joined(), "dtor a,dtor b");
    EXPECT_EQ(get(n, logic_node::first_child), 0u);
    // The children go back to the pool and the node itself stays in use, so the count drops by
    // exactly two.
    EXPECT_EQ(pool_in_use(), before - 2);
}

// ---- Kind 1010 ------------------------------------------------------------------------------
class Kind1010Test : public TargetNodesTest {
public:
    // The two constructors read separate sets of tuning values. All eight numbers differ, so a
    // constructor that read the other's set would show in the result.
    void SetUp() override {
        TargetNodesTest::SetUp();
        entry::kind1010_default_a.set(0.3f);
        entry::kind1010_default_b.set(1.5f);
        entry::kind1010_chance_tier2.set(0.6f);
        entry::kind1010_chance_tier0.set(0.1f);
        entry::kind1010_base_default_a.set(0.4f);
        entry::kind1010_base_default_b.set(2.5f);
        entry::kind1010_base_chance_tier2.set(0.7f);
        entry::kind1010_base_chance_tier0.set(0.2f);
        entry::kind1010_rearm_time.set(3.0f);
        entry::kind1010_roll_factor.set(1.0f);
        entry::kind1010_rng_scale.set(RNG);
        entry::kind1010_burst_wait.set(6.0f);
        // Squared again, 20 units: a target at z = 21 (441) is out of range. The bands below work
        // the same way: 25, 100 and 4 stand for distances of 5, 10 and 2.
        entry::kind1010_burst_range_sq.set(400.0f);
        entry::kind1010_burst_facing.set(0.5f);
        entry::kind1010_burst_length_a.set(1.0f);
        entry::kind1010_burst_length_b.set(0.5f);
        entry::kind1010_burst_wait_min.set(2.0f);
        entry::kind1010_band_near_sq.set(25.0f);
        entry::kind1010_band_far_sq.set(100.0f);
        entry::kind1010_band_speed.set(1.0f);
        entry::kind1010_band_heading.set(0.5f);
        entry::kind1010_band_close_sq.set(4.0f);
        entry::kind1010_band_facing.set(0.5f);
        entry::kind1010_item_time_extra.set(0.25f);
        entry::kind1010_timed_length.set(1.75f);
        // An item in the primary slot gives the node its trigger delay from this value. With an
        // empty slot the constructor's own default is used instead.
        tune(tuning_of(OWNER), kind_param::group_b, 3.25f);
        // The target's kind record, one of the four that allow a burst.
        set(target_, Field<u32, 64>{}, KN_SCRATCH + 0x500);
        // The burst rule follows a chain: word 64 of the target leads to a record, word 80 there
        // to a second one, and word 36 of that is compared. The rows of the burst test break the
        // chain at its last two links.
        wr32(KN_SCRATCH + 0x500 + 80, KN_SCRATCH + 0x540);
        wr32(KN_SCRATCH + 0x540 + 36, 0x78D474E2u);
    }
    u32 armed(u32 kind = 1010) {
        const u32 n = node(kind);
        set(n, kind_b_target::target_id, TARGET_ID);
        return n;
    }
    u32 try_burst(u32 n) { return call(kind1010_try_burst, entry::kind1010_try_burst.addr, {n}); }
    u32 approach(u32 n) { return call(kind1010_check_approach, entry::kind1010_check_approach.addr, {n}); }
    // This is the bit on the owner. The node has its own `bursting` byte, and a test that starts a
    // burst by hand has to set both.
    bool owner_bursting() { return (get(owner_, attacker::state) & attacker::STATE_BURST) != 0; }
};

TEST_F(Kind1010Test, BothConstructorsReadTheirColumns) {
    struct Case {
        bool complete;
        u32 tier;
        bool item;
        float chance, delay, value;
    } cases[] = {
        {true, 0, true, 0.1f, 3.25f, 0.3f},  {true, 1, true, 0.3f, 3.25f, 0.3f},  {true, 2, false, 0.6f, 1.5f, 0.3f},
        {false, 0, true, 0.2f, 3.25f, 0.4f}, {false, 3, false, 0.4f, 2.5f, 0.4f}, {false, 2, true, 0.7f, 3.25f, 0.4f},
    };
    // The fixture is not reset here: each row writes the tier and the primary slot again and takes
    // a new node. Slot 0 holds the owner's item and slot 1 is empty.
    for (const Case& c : cases) {
        tier(c.tier);
        set(loadout_of(OWNER), loadout::primary, static_cast<u8>(c.item ? 0 : 1));
        u32 n;
        if (c.complete) {
            n = node(1010);
            EXPECT_EQ(get(n, logic_node::kind), 1010);
        } else {
            n = node_pool_take();
            // The base constructor keeps the kind it is given, 1007, yet installs kind 1010's
            // vtable. A kind built on it has to put in its own table afterwards.
            call(kind1010_base_ctor, entry::kind1010_base_ctor.addr, {n, RECV, 1007u});
            EXPECT_EQ(get(n, logic_node::kind), 1007);
        }
        EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1010_vtable});
        EXPECT_EQ(get(n, kind1010::burst_chance), c.chance) << c.complete << c.tier;
        EXPECT_EQ(get(n, kind1010::trigger_delay), c.delay) << c.complete << c.tier;
        EXPECT_EQ(get(n, kind1010::definition_value), c.value) << c.complete << c.tier;
        EXPECT_EQ(get(n, kind1010::ready), 1u);
        EXPECT_EQ(get(n, kind_b_target::owner), owner_);
    }
    // Without an owner the constructor stops after the defaults.
    set(RECV, logic_receiver::owner, 0u);
    const u32 n = node(1010);
    // 1.5 is the default of the complete constructor. The owner's item, present in the last row,
    // can no longer be reached to replace it.
    EXPECT_EQ(get(n, kind1010::trigger_delay), 1.5f);
    EXPECT_EQ(get(n, kind_b_target::owner), 0u);
}

TEST_F(Kind1010Test, UpdateEndsBurstsStartsThemAndTriggers) {
    set(owner_, attacker::timed_trigger, u8{1});
    set(owner_, attacker::bursts_allowed, u8{1});
    const u32 n = armed();
    set(n, kind_b_target::order_b, u8{1});
    set(n, kind_b_target::act_timer, 100.0f);
    const auto step = [&](float dt) {
        run(kind1010_update, entry::kind1010_update, n, dt);
        std::string l = kn_log();
        const std::string noise = "after";
        // The base update's "after" comes first in the log, and only what kind 1010 adds is of
        // interest. The extra 1 drops the comma: "after,807f 0 6001 1.75" becomes "807f 0 6001
        // 1.75". The min() keeps a bare "after" within substr's range and yields an empty string.
        if (l.compare(0, noise.size(), noise) == 0) l = l.substr(std::min(l.size(), noise.size() + 1));
        return l;
    };
    set(n, kind1010::trigger_delay, 1.0f);
    // A burst runs: the trigger waits although it is ready and due.
    set(n, kind1010::bursting, u8{1});
    set(n, kind1010::burst_left, 1.0f);
    set(n, kind1010::burst_wait, 5.0f);
    attacker_state_set(owner_, attacker::STATE_BURST, true);
    EXPECT_EQ(step(0.5f), "");
    EXPECT_EQ(get(n, kind1010::since_trigger), 0.5f);
    // It ends once its time is out; then the due trigger fires (flag 0: the fixed time).
    EXPECT_EQ(step(0.75f), "807f 0 6001 1.75");
    // The burst's time went 1.0, 0.5, -0.25, which ends it. The time since the trigger reached 0.5
    // + 0.75 = 1.25, past the delay of 1.0, so both happen in one update, the end of the burst
    // first.
    EXPECT_FALSE(owner_bursting());
    EXPECT_EQ(get(n, kind1010::bursting), 0u);
    EXPECT_EQ(get(n, kind1010::ready), 0u);
    EXPECT_EQ(get(n, kind1010::since_trigger), 0.0f);
    // The wait runs out: a burst is tried; the roll fails (chance below any draw), setting the
    // wait. The spent trigger is re-armed once the time since it passes the re-arm time.
    set(n, kind1010::burst_chance, -1.0f);
    set(n, kind1010::marked, u8{1});
    // The wait stood at 5.0 - 0.5 - 0.75 = 3.75, so this step takes it below 0 and the burst is
    // tried. The time since the trigger is 4.0, past the re-arm time of 3.0. The log is empty, so
    // the trigger does not fire in the update that re-arms it.
    EXPECT_EQ(step(4.0f), "");
    EXPECT_EQ(get(n, kind1010::burst_wait), 6.0f);
    EXPECT_EQ(get(n, kind1010::bursting), 0u);
    EXPECT_EQ(get(n, kind1010::ready), 1u);
    EXPECT_EQ(get(n, kind1010::marked), 0u);
    // Paused: the timers still move, nothing else happens.
    set(n, kind1010::paused, u8{1});
    const float since = get(n, kind1010::since_trigger), left = get(n, kind1010::burst_left), wait = get(n, kind1010::burst_wait);
    // The wait goes from 6.0 to -4.0 without a burst being tried, and the trigger is ready and
    // long due without firing. Pausing holds back the actions, not the clocks.
    EXPECT_EQ(step(10.0f), "");
    EXPECT_EQ(get(n, kind1010::since_trigger), since + 10.0f);
    EXPECT_EQ(get(n, kind1010::burst_left), left - 10.0f);
    EXPECT_EQ(get(n, kind1010::burst_wait), wait - 10.0f);
    EXPECT_EQ(get(n, kind1010::ready), 1u);
}

TEST_F(Kind1010Test, BurstStartNeedsRollKindRangeAndFacing) {
    // In `wait`, -1 is the value written before the call, so it means the method left it alone,
    // and -2 is a filler the check never reads. Only a failed roll starts a new wait; the other
    // refusals leave it run out.
    struct Case {
        const char* what;
        void (*prepare)(Kind1010Test&, u32);
        u32 started;
        float wait;  // -1: untouched
    } cases[] = {
        {"everything holds", nullptr, 1, -2},
        {"no target", [](Kind1010Test&, u32 n) { set(n, kind_b_target::target_id, 999u); }, 0, -1},
        {"a failed roll", [](Kind1010Test&, u32 n) { set(n, kind1010::burst_chance, -1.0f); }, 0, 6.0f},
        {"a target of another kind", [](Kind1010Test&, u32) { wr32(KN_SCRATCH + 0x540 + 36, 0x1234u); }, 0, -1},
        {"a target without a kind record", [](Kind1010Test&, u32) { wr32(KN_SCRATCH + 0x500 + 80, 0u); }, 0, -1},
        {"out of range", [](Kind1010Test& t, u32) { place(t.target_, 0, 0, 21); }, 0, -1},
        {"facing away", [](Kind1010Test& t, u32) { place(t.target_, 0, 0, -10); }, 0, -1},
        // 1.5 over the length of (1, 0.25, 1.5) is 0x3F52FC5F; scaled by the reciprocal of the
        // length it would be 0x3F52FC5E, just below the limit.
        {"facing right at the limit", [](Kind1010Test& t, u32) {
             place(t.target_, 1, 0.25f, 1.5f);
             entry::kind1010_burst_facing.set(0.824163377f);
         }, 1, -2},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const u32 n = armed();
        set(n, kind1010::burst_chance, 2.0f);
        set(n, kind1010::burst_wait, -1.0f);
        if (c.prepare) c.prepare(*this, n);
        // The three draws are used in order: the roll, then the burst's length, then the wait. A
        // change of that order breaks the sums below.
        const std::vector<u32> d = next_draws(3);
        EXPECT_EQ(try_burst(n), c.started) << c.what;
        EXPECT_EQ(owner_bursting(), c.started != 0) << c.what;
        if (c.started) {
            const float p1 = u32_to_f32(d[1]) * RNG, p2 = u32_to_f32(d[2]) * RNG;
            // With scaled draws of 0.5 and 0.25 the burst lasts 0.5 + 1.0 + 0.5 = 2.0, and the
            // wait is 0.25 * 4.0 + 2.0 + 2.0 = 5.0. The length is part of the wait, so the wait
            // counts from the end of the burst.
            const float left = p1 + 1.0f + 0.5f;
            EXPECT_EQ(get(n, kind1010::burst_left), left);
            EXPECT_EQ(get(n, kind1010::burst_wait), (p2 * (6.0f - 2.0f) + 2.0f) + left);
        } else {
            EXPECT_EQ(get(n, kind1010::burst_wait), c.wait) << c.what;
            EXPECT_EQ(get(n, kind1010::bursting), 0u) << c.what;
        }
    }
}

TEST_F(Kind1010Test, ApproachBands) {
    struct Case {
        const char* what;
        // The squared distance picks the band. z = 6 gives 36, between 25 and 100: band 0, which
        // needs the owner moving at the target. z = 3 gives 9, between 4 and 25: band 1, which
        // needs only the facing. Exactly 25 belongs to neither, and neither does 100.
        float z, motion_z, facing_z;
        bool in_table_u;
        const char* log;
    } cases[] = {
        {"closing in fast", 6, 2, 1, false, "band 0"},
        {"zero motion", 6, 0, 1, false, ""},
        {"moving away", 6, -2, 1, false, ""},
        {"too slow", 6, 0.5f, 1, false, ""},
        {"exactly at the near limit", 5, 2, 1, false, ""},
        {"near and facing it", 3, 0, 1, false, "band 1"},
        {"near, facing away", 3, 0, -1, false, ""},
        {"too close", 1, 2, 1, false, ""},
        {"at the far limit", 10, 2, 1, false, ""},
        {"a target of table U", 3, 0, 1, true, "band 1"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        if (c.in_table_u) {
            // The target is taken out of its usual table and entered in the other one, so the node
            // can find it only through the second lookup.
            empty_table(entry::entity_id_table);
            as_target(target_, false);
        }
        const u32 n = armed();
        place(target_, 0, 0, c.z);
        wrf(owner_ + M_MOTION + 8, c.motion_z);
        // +32 is the ninth float of the orientation, the z part of its third axis, which serves as
        // the facing. -1 turns the owner's back on the target.
        wrf(owner_ + M_ORIENT + 32, c.facing_z);
        EXPECT_EQ(approach(n), *c.log ? 1u : 0u) << c.what;
        EXPECT_EQ(kn_log(), c.log) << c.what;
    }
    // Right at the facing limit of the near band (see the burst start for the two roundings).
    TearDown();
    SetUp();
    entry::kind1010_band_facing.set(0.824163377f);
    const u32 at_limit = armed();
    // (2, 0.5, 3) is (1, 0.25, 1.5) doubled, so the facing value is the same as in the burst test.
    // Its squared length of 13.25 lies in the near band.
    place(target_, 2, 0.5f, 3);
    EXPECT_EQ(approach(at_limit), 1u);
    EXPECT_EQ(kn_log(), "band 1");
    const u32 n = armed();
    set(n, kind_b_target::target_id, 999u);
    EXPECT_EQ(approach(n), 0u);
}

TEST_F(Kind1010Test, TriggerAndMessages) {
    // The item's own time needs the flag, the owner's item_trigger and a yes from the class
    // method: 2.5 + 0.25 = 2.75. Otherwise the fixed 1.75 is sent if timed_trigger allows it. The
    // trigger is spent even when nothing is sent, but not when there is no loadout entry.
    struct Case {
        const char* what;
        u32 flag;
        u8 item_trigger, timed;
        u32 item_timed;
        bool entry;
        const char* log;
        u8 marked;
        bool spent;
    } cases[] = {
        {"the item's own time", 1, 1, 0, 1, true, "807f 0 6001 2.75", 1, true},
        {"the class declines: the fixed time", 1, 1, 1, 0, true, "807f 0 6001 1.75", 0, true},
        {"flag 0: the fixed time", 0, 1, 1, 1, true, "807f 0 6001 1.75", 0, true},
        {"nothing to send, still spent", 0, 0, 0, 0, true, "", 0, true},
        {"no loadout entry", 1, 1, 1, 1, false, "", 0, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const u32 n = armed();
        set(item_of(OWNER), carried_item::hold_time, 2.5f);
        set(owner_, attacker::item_trigger, c.item_trigger);
        set(owner_, attacker::timed_trigger, c.timed);
        g_item_timed = c.item_timed;
        if (!c.entry) set(loadout_of(OWNER), loadout::primary, u8{1});
        set(n, kind1010::since_trigger, 9.0f);
        call(kind1010_trigger, entry::kind1010_trigger.addr, {n, c.flag});
        EXPECT_EQ(kn_log(), c.log) << c.what;
        EXPECT_EQ(get(n, kind1010::marked), c.marked) << c.what;
        EXPECT_EQ(get(n, kind1010::ready), c.spent ? 0u : 1u) << c.what;
        EXPECT_EQ(get(n, kind1010::since_trigger), c.spent ? 0.0f : 9.0f) << c.what;
    }
    // The re-arm signal works during a burst; target orders go to the base.
    const u32 n = armed();
    set(n, kind1010::bursting, u8{1});
    set(n, kind1010::ready, u8{0});
    set(n, kind1010::marked, u8{1});
    EXPECT_EQ(call(kind1010_handle_msg, entry::kind1010_handle_msg.addr, {n, msg(0x8051)}), 1u);
    EXPECT_EQ(get(n, kind1010::ready), 1u);
    EXPECT_EQ(get(n, kind1010::marked), 0u);
    set(BODY_805A, target_order::target_id, 4321u);
    // The order's id turns up in the base's field, so kind 1010 passes on what it does not handle
    // itself. A kind that neither of them knows is answered 0.
    EXPECT_EQ(call(kind1010_handle_msg, entry::kind1010_handle_msg.addr, {n, msg(0x805A, BODY_805A, 20)}), 1u);
    EXPECT_EQ(get(n, kind_b_target::target_id), 4321u);
    EXPECT_EQ(call(kind1010_handle_msg, entry::kind1010_handle_msg.addr, {n, msg(0x8099)}), 0u);
    // Stop and destruction clear the owner's burst bit.
    attacker_state_set(owner_, attacker::STATE_BURST, true);
    // Stop clears the bit, so it is set again before the destructor, which has to clear it by
    // itself.
    call(kind1010_stop, entry::kind1010_stop.addr, {n});
    EXPECT_FALSE(owner_bursting());
    attacker_state_set(owner_, attacker::STATE_BURST, true);
    call(kind1010_dtor, entry::kind1010_dtor.addr, {n});
    EXPECT_FALSE(owner_bursting());
    // The entry comes from the base's destructor, so the derived one runs through to it. It is
    // also the only entry since the loop: the messages and the stop logged nothing.
    EXPECT_EQ(kn_log(), "engage end 6001");
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::node_base_vtable});
}

// ---- Kind 1007 ------------------------------------------------------------------------------
class Kind1007Test : public Kind1010Test {
public:
    // The band limits are squared distances: 1 to 9 is 1 to 3 units for the personal report, 4 to
    // 100 is 2 to 10 units for the default one. Kind 1010's values stay in force below, because
    // its SetUp runs first.
    void SetUp() override {
        Kind1010Test::SetUp();
        entry::kind1007_period_default.set(8.0f);
        entry::kind1007_mark_time.set(4.0f);
        entry::kind1007_pick_factor.set(1.0f);
        entry::kind1007_pick_scale.set(RNG);
        entry::kind1007_pick_limit.set(0.5f);
        entry::kind1007_personal_low.set(1.0f);
        entry::kind1007_personal_high.set(9.0f);
        entry::kind1007_personal_spread.set(0.5f);
        entry::kind1007_personal_scale.set(RNG);
        entry::kind1007_default_low.set(4.0f);
        entry::kind1007_default_high.set(100.0f);
        entry::kind1007_default_spread.set(0.25f);
        entry::kind1007_default_scale.set(RNG);
        entry::kind1007_roll_factor.set(1.0f);
        entry::kind1007_rng_scale.set(RNG);
        entry::kind1007_burst_wait.set(6.0f);
        entry::kind1007_gauge_limit.set(2.0f);
        entry::kind1007_burst_min.set(1.0f);
        entry::kind1007_burst_max.set(3.0f);
        entry::kind1007_burst_extra.set(0.5f);
        set(owner_, attacker::object_id, 321u);
        // The cleared 0x100 bytes reach over BODY_805A and IN_MSG, which lie at +0x80 and +0xC0
        // from F_OBJ. A test therefore fills its message bodies after SetUp, not before.
        for (u32 o = 0; o < 0x100; o += 4) put_word(F_OBJ + o, 0);
        // The object carries the owner's object id, 321, which is how the constructor finds it.
        // The word at +216 is the personal value the node takes over.
        put_word(F_OBJ + 4, 321);
        put_word(F_OBJ + 216, 0x5150u);
        id_table_push(ctx, entry::all_objects_table, F_OBJ, 321);
    }
    u32 report(bool personal, u32 n) {
        return personal ? call(kind1007_report_personal, entry::kind1007_report_personal.addr, {n})
                        : call(kind1007_report_default, entry::kind1007_report_default.addr, {n});
    }
};

TEST_F(Kind1007Test, ConstructionTakesThePersonalValueAndThePeriod) {
    struct Case {
        const char* what;
        bool listed;
        u32 count;
        float sum, period;
        u32 personal;
    } cases[] = {
        {"listed, an average", true, 4, 10.0f, 2.5f, 0x5150},
        {"listed, average 0", true, 3, 0.0f, 8.0f, 0x5150},
        {"listed, no entries", true, 0, 0.0f, 8.0f, 0x5150},
        {"not in table F", false, 4, 10.0f, 8.0f, 0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        if (!c.listed) empty_table(entry::all_objects_table);
        // `count` secondary records, some slots left empty, whose middle values 1, 2, 3, ...
        // (scaled) add up to `sum`.
        const u32 slots[] = {0, 2, 3, 5, 1, 4};
        // Four records go to slots 0, 2, 3 and 5. An average that ended at the first gap would be
        // 1.0, and one over six slots about 1.67; only counting the filled slots gives 2.5.
        for (u32 k = 0; k < c.count; ++k) {
            const u32 rec = SECONDARY_TUNING + 0x80 * k;
            guest_fill(rec, 0, kind_param::size);
            // For a count of 4 and a sum of 10 the divisor is 4 * 5 / 2 = 10 and the values are 1,
            // 2, 3 and 4. With a count of 0 the divisor would be 0, but the loop body is not
            // entered.
            tune(rec, kind_param::group_b, c.sum * (float)(k + 1) / (float)(c.count * (c.count + 1) / 2));
            put_word(loadout_of(OWNER) + loadout::entries + 4 * slots[k], rec);
        }
        tier(0);
        const u32 n = node(1007);
        EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1007_vtable}) << c.what;
        EXPECT_EQ(get(n, logic_node::kind), 1007) << c.what;
        // 0.2 is the tier-0 chance of kind 1010's base constructor; the complete one would have
        // given 0.1.
        EXPECT_EQ(get(n, kind1010::burst_chance), 0.2f) << c.what << ": the base column";
        EXPECT_EQ(get(n, kind1007::report_period), c.period) << c.what;
        EXPECT_EQ(get(n, kind1007::personal_value), c.personal) << c.what;
    }
}

TEST_F(Kind1007Test, ReportsWithinTheBandMarkTheNode) {
    struct Case {
        const char* what;
        bool personal;
        // aim_a allows the default report and aim_b the personal one. Each refusal for a missing
        // byte has the other byte set and a distance inside the band, so the byte alone decides.
        u8 aim_a, aim_b;
        float z;
        u32 sent;
    } cases[] = {
        {"default, at the band's far end", false, 1, 0, 10, 1},
        {"default, at the band's near end", false, 1, 0, 2, 1},
        {"default, beyond", false, 1, 0, 10.5f, 0},
        {"default needs its byte", false, 0, 1, 5, 0},
        {"personal, inside", true, 0, 1, 2, 1},
        {"personal, at its far end", true, 0, 1, 3, 1},
        {"personal needs its byte", true, 1, 0, 2, 0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const u32 n = armed(1007);
        set(n, kind_b_target::aim_a, c.aim_a);
        set(n, kind_b_target::aim_b, c.aim_b);
        place(target_, 0, 0, c.z);
        const std::vector<u32> d = next_draws(1);
        EXPECT_EQ(report(c.personal, n), c.sent) << c.what;
        EXPECT_EQ(get(n, kind1010::marked), c.sent) << c.what;
        EXPECT_EQ(get(n, kind1010::paused), c.sent) << c.what;
        if (!c.sent) continue;
        EXPECT_EQ(messages_out(), 0u);
        EXPECT_EQ(get(MSG_POOL, netmsg::kind), 0x805Eu) << c.what;
        // The message carries the receiver's owner_id, which SetUp made 4444 to tell it apart from
        // the owner's own id, 6001.
        EXPECT_EQ(get(MSG_POOL, netmsg::id), 4444u) << c.what;
        EXPECT_EQ(rd32(entry::net_payload_buffer), c.personal ? 0x5150u : 0x1B6790DCu) << c.what;
        const float r = u32_to_f32(d[0]) * RNG, z = c.personal ? 0.5f : 0.25f;
        // The period of 8.0 is spread by the draw. The personal report's next countdown runs from
        // 4 to 12 and the default's from 6 to 10; a scaled draw of 0.5 gives exactly 8.
        EXPECT_EQ(get(n, kind1007::report_countdown), 8.0f + 8.0f * z * (2.0f * r - 1.0f)) << c.what;
    }
}

TEST_F(Kind1007Test, UpdatePausesWhileMarkedAndFreezesWithoutAnOwner) {
    const u32 n = armed(1007);
    set(n, kind_b_target::order_b, u8{1});
    set(n, kind_b_target::act_timer, 100.0f);
    set(n, kind_b_target::aim_a, u8{1});
    set(n, kind1010::trigger_delay, 1000.0f);
    set(n, kind1010::burst_chance, -1.0f);  // every burst roll fails
    set(n, kind1007::personal_value, 0u);     // only the default report is tried
    ctx.setf(12, 0.5f);
    call(kind1007_update, entry::kind1007_update.addr, {n});
    EXPECT_EQ(get(n, kind1010::marked), 1u) << "reported at once: the countdown started at 0";
    // The failed roll sets the wait to 6.0 and the timers then take off the step of 0.5. In the
    // other order it would still be 6.0.
    EXPECT_EQ(get(n, kind1010::burst_wait), 5.5f) << "the burst rule ran after the report, then the burst node's timers";
    // Marked: the node's own work pauses until the mark time has passed.
    const float countdown = get(n, kind1007::report_countdown);
    set(n, kind1010::burst_wait, -1.0f);
    // The 0.5 set before the first call is still in register 12. The wait was put below 0, where
    // an unmarked node would roll and fail and start again at 6.0, so -1.5 proves that only the
    // timers moved.
    call(kind1007_update, entry::kind1007_update.addr, {n});
    EXPECT_EQ(get(n, kind1010::burst_wait), -1.5f) << "no burst rule while marked";
    EXPECT_EQ(get(n, kind1007::report_countdown), countdown - 0.5f);
    ctx.setf(12, 4.0f);
    // 0.5 has passed since the report with the last call, and 4.0 more takes it beyond the mark
    // time of 4.0.
    call(kind1007_update, entry::kind1007_update.addr, {n});
    EXPECT_EQ(get(n, kind1010::paused), 0u);
    EXPECT_EQ(get(n, kind1010::marked), 0u);
    // A dead owner (life at or below 0) freezes every timer, the burst node's too; an owner whose
    // life is no number is not dead, and the node's own timers run.
    struct Case {
        float life;
        bool runs;
    } cases[] = {{std::numeric_limits<float>::quiet_NaN(), true}, {0.0f, false}};
    // A comparison with NaN is false, so a test for life at or below 0 lets it through. Turning
    // that test around, to "not above 0", would stop the node here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.life);
        wrf(owner_ + M_LIFE, c.life);
        const float since = get(n, kind1007::since_report), trig = get(n, kind1010::since_trigger);
        call(kind1007_update, entry::kind1007_update.addr, {n});
        EXPECT_EQ(get(n, kind1007::since_report) != since, c.runs);
        if (!c.runs) {
            EXPECT_EQ(get(n, kind1010::since_trigger), trig);
        }
    }
}

TEST_F(Kind1007Test, MessagesEndTheMark) {
    struct Case {
        const char* what;
        u16 kind;
        u32 hash, size;
        // The right hash and 0x808D end the pause without re-arming the trigger. Another hash, or
        // a body too short to hold one, re-arms the trigger and leaves the node paused. 0x8051
        // does both.
        u32 taken;
        u8 paused, ready;
    } cases[] = {
        {"0x8052 with the hash", 0x8052, 0x9D4A123Cu, 8, 1, 0, 0},
        {"0x8052 with another hash", 0x8052, 0x1111u, 8, 1, 1, 1},
        {"0x8052 too short for the hash", 0x8052, 0x9D4A123Cu, 7, 1, 1, 1},
        {"0x808D", 0x808D, 0, 0, 1, 0, 0},
        {"0x8051", 0x8051, 0, 0, 1, 0, 1},
        {"another kind", 0x8099, 0, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        const u32 n = armed(1007);
        set(n, kind1010::marked, u8{1});
        set(n, kind1010::paused, u8{1});
        set(n, kind1010::ready, u8{0});
        // The hash is the second word of the body, so 8 bytes are needed to read it. The row with
        // size 7 has the right hash in memory and still must not match.
        wr32(BODY_805A + 4, c.hash);
        EXPECT_EQ(call(kind1007_handle_msg, entry::kind1007_handle_msg.addr, {n, msg(c.kind, c.size ? BODY_805A : 0u, c.size)}), c.taken)
            << c.what;
        EXPECT_EQ(get(n, kind1010::paused), c.paused) << c.what;
        EXPECT_EQ(get(n, kind1010::ready), c.ready) << c.what;
    }
}

TEST_F(Kind1007Test, BurstRuleFollowsTheDefinition) {
    constexpr u32 KEY = 0xABCD0001u;
    flow_registry::RegistryFile f;
    // The registry holds one definition, KEY, with the property the rule looks up set to true. It
    // is loaded once, since the rows below do not reset the fixture; KEY + 1 has no entry in it.
    f.start(1).type(0xD0CDC21Cu, 1).entry(KEY, 1).bool_prop(0xE233A003u, true);
    flow_registry::load(ctx, f);
    struct Case {
        const char* what;
        u32 key;
        float gauge, chance;
        u32 started;
    } cases[] = {
        {"allowed by the definition", KEY, 1.0f, 2.0f, 1},
        {"a failed roll", KEY, 1.0f, -1.0f, 0},
        {"a full gauge", KEY, 2.0f, 2.0f, 0},
        {"no definition key", 0, 1.0f, 2.0f, 0},
        {"an unknown definition", KEY + 1, 1.0f, 2.0f, 0},
    };
    for (const Case& c : cases) {
        const u32 n = armed(1007);
        set(owner_, attacker::definition, c.key);
        set(owner_, attacker::burst_gauge, c.gauge);
        set(n, kind1010::burst_chance, c.chance);
        set(n, kind1010::burst_wait, -1.0f);
        // The owner is shared by all rows, and the first one leaves its burst bit set.
        attacker_state_set(owner_, attacker::STATE_BURST, false);
        const std::vector<u32> d = next_draws(3);
        EXPECT_EQ(call(kind1007_try_burst, entry::kind1007_try_burst.addr, {n}), c.started) << c.what;
        EXPECT_EQ(owner_bursting(), c.started != 0) << c.what;
        if (c.started) {
            const float r1 = u32_to_f32(d[1]) * RNG, r2 = u32_to_f32(d[2]) * RNG;
            // The length runs from 1.5 to 3.5: a scaled draw of 0.5 gives 0.5 * 2.0 + 1.0 + 0.5 =
            // 2.5. The draws are used in the same order as in kind 1010's rule.
            const float left = r1 * (3.0f - 1.0f) + 1.0f + 0.5f;
            EXPECT_EQ(get(n, kind1010::burst_left), left);
            EXPECT_EQ(get(n, kind1010::burst_wait), r2 * (6.0f - 2.0f) + 2.0f + left);
        } else {
            // The negative chance marks the row whose roll fails, and only that one starts a new
            // wait. A full gauge or a missing definition leaves it at -1.
            EXPECT_EQ(get(n, kind1010::burst_wait), c.chance < 0 ? 6.0f : -1.0f) << c.what;
        }
    }
}

TEST_F(Kind1007Test, ForwardersAndStatics) {
    const u32 n = armed(1007);
    EXPECT_EQ(call(kind1007_query, entry::kind1007_query.addr, {n}), 1u);
    EXPECT_EQ(call(kind1010_query, entry::kind1010_query.addr, {n}), 1u);
    run(kind1007_step, entry::kind1007_step, n, 0.125f);
    run(kind1010_step, entry::kind1010_step, n, 0.25f);
    // Each step turns the owner once, because the nodes have a target and the owner does not face
    // it. Both kinds get this from the base's aiming step.
    EXPECT_EQ(kn_log(), "turn,turn");
    attacker_state_set(owner_, attacker::STATE_BURST, true);
    call(kind1007_stop, entry::kind1007_stop.addr, {n});
    EXPECT_FALSE(owner_bursting());
    // The scales are written before the statics run, because the colour tables are filled there
    // and would not follow a later change.
    entry::kind1007_colour_scale.set(2.0f);
    entry::kind1010_colour_scale.set(1.0f);
    gcall<entry::kind1007_statics>(ctx, 1u, 0xFFFFu);
    gcall<entry::kind1010_statics>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::kind1007_colours), 160.0f);
    EXPECT_EQ(rdf(entry::kind1010_colours + 16), 179.0f);
}
}  // namespace
}  // namespace logic_target_nodes_unit_test
