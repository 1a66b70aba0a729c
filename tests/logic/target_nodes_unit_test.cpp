// The target-taking nodes: the target base (construction, orders, the per-frame update and its
// item switches, destruction), the burst node of kind 1010 (both constructors, bursts, the
// approach bands, the trigger) and the report node of kind 1007 (period, reports, marks, its
// burst rule and messages).
#include "game/flow/save/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/effects/render/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/logic/attack_fixture.h"

namespace logic_target_nodes_unit_test {
namespace {
using namespace logic_test;

constexpr u32 OWNER = 1, TARGET = 2;
constexpr u32 OWNER_ID = 6001, TARGET_ID = 6002;
constexpr u32 T_FN = KN_SCRATCH + 0x200;  // the test class methods
constexpr u32 F_OBJ = KN_SCRATCH + 0x300;  // an object of table F
constexpr u32 BODY_805A = KN_SCRATCH + 0x380;
constexpr u32 IN_MSG = KN_SCRATCH + 0x3C0;
constexpr float RNG = 1.0f / 2147483648.0f;

float g_rate_c = 0.0f, g_rate_d = 0.0f;
u32 g_switch_id = 999, g_switch_left = 999, g_item_timed = 0;

void tier(u32 v) { wr32(entry::save_record + 52, v); }

class TargetNodesTest : public AttackFixture {
public:
    void SetUp() override {
        AttackFixture::SetUp();
        g_rate_c = g_rate_d = 0.0f;
        g_switch_id = g_switch_left = 999;
        g_item_timed = 0;
        stand_in_placeholder("variant_tunable_c", [](CpuContext& c, u32) { c.setf(0, g_rate_c); });
        stand_in_placeholder("variant_tunable_d", [](CpuContext& c, u32) { c.setf(0, g_rate_d); });
        register_double(entry::kind1002_validate_target.addr, [](CpuContext&, u32) { at::log("validate"); });
        register_double(entry::kind1002_acquire_target.addr, [](CpuContext& c, u32) { at::log("acquire " + at::num(c.getf(12))); });
        register_double(entry::kind1002_act.addr, [](CpuContext&, u32) { at::log("act"); });
        register_double(entry::kind1002_aim.addr, [](CpuContext& c, u32) { at::log("aim " + at::num(c.getf(12))); });
        register_double(entry::kind1002_evaluate_cluster.addr, [](CpuContext& c, u32) {
            at::log("class4 ready?");
            c.v0() = rd8(c.a0() + 0x200);
        });
        register_double(entry::kind1002_find_wounded_member.addr, [](CpuContext& c, u32) {
            at::log("class3 ready?");
            c.v0() = rd8(c.a0() + 0x201);
        });
        register_double(entry::carried_params_find_mode.addr, [](CpuContext& c, u32) {
            at::log("find " + std::to_string(c.a1()));
            c.v0() = 0;
        });
        register_double(entry::carried_kind_params_tier_b_sum.addr, [](CpuContext& c, u32) {
            wr32(c.a1(), rd32(c.a0() + 0x80));
            c.setf(0, rdf(c.a0() + 0x84));
        });
        register_double(T_FN, [](CpuContext&, u32) { at::log("after"); });
        register_double(T_FN + 16, [](CpuContext& c, u32) {
            at::log("switch target?");
            wr32(c.a1(), g_switch_left);
            c.v0() = g_switch_id;
        });
        register_double(T_FN + 32, [](CpuContext& c, u32) { at::log("band " + std::to_string(c.a1())); });
        register_double(T_FN + 48, [](CpuContext& c, u32) { c.v0() = g_item_timed; });
        const auto fa = [](const GuestEntry& e) { return guest_entry_address(e); };
        for (const u32 vt : {u32{entry::kind_b_target_vtable}, u32{entry::kind1010_vtable}, u32{entry::kind1007_vtable}}) {
            put_word(vt + 0x34, T_FN);
            put_word(vt + 0x38, T_FN + 16);
            put_word(vt + 0x3C, T_FN + 32);
            put_word(vt + 0x40, fa(entry::kind1010_trigger));
            put_word(vt + 0x44, fa(entry::kind1010_try_burst));
            put_word(vt + 0x48, T_FN + 48);
        }
        put_word(entry::kind1007_vtable + 0x44, fa(entry::kind1007_try_burst));
        entry::attack_start_scale.set(RNG);
        entry::attack_start_range.set(3.0f);
        entry::attack_period_initial.set(4.0f);
        entry::target_act_delay.set(5.0f);
        entry::target_act_delay_tier2.set(7.0f);
        entry::target_switch_scale.set(RNG);
        entry::target_switch_cooldown.set(2.0f);
        owner_ = entity(OWNER, OWNER_ID, 0, 0, 0);
        target_ = entity(TARGET, TARGET_ID, 0, 0, 10);
        as_target(target_);
        set(RECV, logic_receiver::owner, owner_);
        set(RECV, msg_receiver::owner_id, 4444u);
        kn_log();
    }
    u32 base_node() {
        const u32 n = node_pool_take();
        gcall<entry::kind_b_target_ctor>(ctx, n, u32{RECV}, 1002u);
        return n;
    }
    u32 node(u32 kind) { return call(kind_b_create, entry::kind_b_create.addr, {RECV, kind, 0u}); }
    void run(void (*fn)(CpuContext&, u32), const GuestEntry& e, u32 n, float dt) {
        ctx.setf(12, dt);
        call(fn, e.addr, {n});
    }
    u32 msg(u16 kind, u32 body = 0, u32 size = 0) {
        message(IN_MSG, kind, body, size);
        return IN_MSG;
    }
    u32 owner_ = 0, target_ = 0;
};

TEST_F(TargetNodesTest, BaseConstructionAndOrders) {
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
    EXPECT_EQ(call(kind_b_target_handle_msg, entry::kind_b_target_handle_msg.addr, {n, msg(0x805A, BODY_805A, 20)}), 1u);
    EXPECT_EQ(get(n, kind_b_target::target_id), TARGET_ID);
    EXPECT_EQ(get(n, kind_b_target::order_a), 3u);
    EXPECT_EQ(get(n, kind_b_target::order_b), 4u);
    EXPECT_EQ(get(n, kind_b_target::has_point), 0u);
    set(BODY_805A, target_order::target_id, 999u);
    for (u32 i = 0; i < 3; ++i) wrf(BODY_805A + target_order::point + 4 * i, 1.5f + (float)i);
    EXPECT_EQ(call(kind_b_target_handle_msg, entry::kind_b_target_handle_msg.addr, {n, msg(0x805A, BODY_805A, 20)}), 1u);
    EXPECT_EQ(get(n, kind_b_target::target_id), TARGET_ID);
    EXPECT_EQ(get(n, kind_b_target::has_point), 1u);
    EXPECT_EQ(rdf(n + kind_b_target::point + 8), 3.5f);
    // A body too short for an order, or none: acknowledged and ignored.
    set(BODY_805A, target_order::target_id, 77u);
    EXPECT_EQ(call(kind_b_target_handle_msg, entry::kind_b_target_handle_msg.addr, {n, msg(0x805A, BODY_805A, 19)}), 1u);
    EXPECT_EQ(call(kind_b_target_handle_msg, entry::kind_b_target_handle_msg.addr, {n, msg(0x805A)}), 1u);
    EXPECT_EQ(get(n, kind_b_target::target_id), TARGET_ID);
    // Other kinds, and no owner: not taken.
    EXPECT_EQ(call(kind_b_target_handle_msg, entry::kind_b_target_handle_msg.addr, {n, msg(0x8053, BODY_805A, 28)}), 0u);
    set(RECV, logic_receiver::owner, 0u);
    EXPECT_EQ(call(kind_b_target_handle_msg, entry::kind_b_target_handle_msg.addr, {n, msg(0x805A, BODY_805A, 20)}), 0u);
    EXPECT_EQ(call(kind_b_target_query, entry::kind_b_target_query.addr, {n}), 1u);
}

TEST_F(TargetNodesTest, BaseUpdateRunsTimersAndSteps) {
    struct Case {
        const char* what;
        void (*prepare)(TargetNodesTest&, u32);
        const char* log;
        bool timers;
    } cases[] = {
        {"a living owner with items", nullptr, "validate,acquire 0.5,after", true},
        {"a target order: no search", [](TargetNodesTest&, u32 n) { set(n, kind_b_target::order_b, u8{1}); }, "validate,after", true},
        {"the act timer ran out", [](TargetNodesTest&, u32 n) { set(n, kind_b_target::act_timer, 0.5f); }, "validate,acquire 0.5,act,after", true},
        {"an owner whose life is 0", [](TargetNodesTest& t, u32) { dead(t.owner_); }, "", false},
        {"an inactive owner", [](TargetNodesTest& t, u32) { inactive(t.owner_); }, "", false},
        {"no carrier object", [](TargetNodesTest& t, u32) { t.empty_table(entry::lod_entity_table); }, "", false},
        {"no loadout", [](TargetNodesTest& t, u32) { set(t.owner_, attacker::loadout, 0u); }, "", false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const u32 n = base_node();
        if (c.prepare) c.prepare(*this, n);
        const float act = get(n, kind_b_target::act_timer), left = get(n + kind_b_target::attack, attack_control::countdown);
        run(kind_b_target_update, entry::kind_b_target_update, n, 0.5f);
        EXPECT_EQ(kn_log(), c.log) << c.what;
        EXPECT_EQ(get(n, kind_b_target::owner), owner_) << c.what;
        EXPECT_EQ(get(n, kind_b_target::running_time), c.timers ? 0.5f : 0.0f) << c.what;
        EXPECT_EQ(get(n, kind_b_target::act_timer), c.timers ? act - 0.5f : act) << c.what;
        EXPECT_EQ(get(n, kind_b_target::timer_b), c.timers ? -0.5f : 0.0f) << c.what;
        EXPECT_EQ(get(n + kind_b_target::attack, attack_control::countdown), c.timers ? left - 0.5f : left) << c.what;
    }
    const u32 n = base_node();
    run(kind_b_target_step, entry::kind_b_target_step, n, 0.25f);
    EXPECT_EQ(kn_log(), "aim 0.25");
}

TEST_F(TargetNodesTest, BaseItemSwitchesFollowTimersAndRolls) {
    struct Case {
        const char* what;
        float cooldown, rate_c, rate_d;
        u8 target_switch, class4, class3, class4_ready, class3_ready;
        u32 switch_id, switch_left;
        const char* log;
        u32 draws;
        bool switched;
    } cases[] = {
        {"the cooldown runs: no draw", 5.0f, 1e9f, 1e9f, 1, 1, 1, 1, 1, TARGET_ID, 999, "", 0, false},
        {"the roll fails", -1.0f, 0.0f, 0.0f, 1, 1, 1, 1, 1, TARGET_ID, 999, "", 2, false},
        {"for the target, by the returned id", -1.0f, 1e9f, 0.0f, 1, 0, 0, 0, 0, TARGET_ID, 999, "switch target?,find 1,find 2,find 5", 1, true},
        {"for the target, by the id left in the word", -1.0f, 1e9f, 0.0f, 1, 0, 0, 0, 0, 555, TARGET_ID,
         "switch target?,find 1,find 2,find 5", 1, true},
        {"a returned 999: the class-4 check", -1.0f, 1e9f, 0.0f, 1, 1, 0, 1, 0, 999, 999, "switch target?,class4 ready?,find 4", 1, true},
        {"class 4 not ready, class 3", -1.0f, 1e9f, 1e9f, 0, 1, 1, 0, 1, 999, 999,
         "class4 ready?,class3 ready?,809d 6001 3830564857 6001 1,find 3", 2, true},
        {"class 3 not ready", -1.0f, 0.0f, 1e9f, 0, 0, 1, 0, 0, 999, 999, "class3 ready?", 2, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const u32 n = base_node();
        set(n, kind_b_target::order_b, u8{1});
        set(n, kind_b_target::act_timer, 100.0f);
        set(n, kind_b_target::switch_cooldown, c.cooldown + 0.5f);
        g_rate_c = c.rate_c;
        g_rate_d = c.rate_d;
        set(n, kind_b_target::target_switch_b, c.target_switch);
        set(n, kind_b_target::class4_switch, c.class4);
        set(n, kind_b_target::class3_switch, c.class3);
        wr8(n + 0x200, c.class4_ready);
        wr8(n + 0x201, c.class3_ready);
        g_switch_id = c.switch_id;
        g_switch_left = c.switch_left;
        const u32 before = get(entry::rng_main, game_rng::a);
        const std::vector<u32> draws = next_draws(c.draws);
        run(kind_b_target_update, entry::kind_b_target_update, n, 0.5f);
        EXPECT_EQ(kn_log(), std::string(c.log) + (*c.log ? "," : "") + "validate,after") << c.what;
        if (c.draws == 0) EXPECT_EQ(get(entry::rng_main, game_rng::a), before) << c.what;
        else EXPECT_EQ(get(entry::rng_main, game_rng::a) >> 1, draws.back()) << c.what;
        EXPECT_EQ(get(n, kind_b_target::switch_cooldown), c.switched ? 2.0f : c.cooldown) << c.what;
    }
}

TEST_F(TargetNodesTest, BaseDestructionAndChildren) {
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
    joined();
    const i32 before = pool_in_use();
    call(kind_b_target_release_children, entry::kind_b_target_release_children.addr, {n});
    EXPECT_EQ(joined(), "dtor a,dtor b");
    EXPECT_EQ(get(n, logic_node::first_child), 0u);
    EXPECT_EQ(pool_in_use(), before - 2);
}
}  // namespace
}  // namespace logic_target_nodes_unit_test
