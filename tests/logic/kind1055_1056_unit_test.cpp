// The order kinds 1055 and 1056: the working child made at the first update and made anew by
// every state change into work, the idle states, a state passed through on the way to work, and
// the one report of a node left idle by a refused child.
#include "game/sides/entries.h"
#include "tests/logic/commander_reports.h"
#include "tests/logic/kind_orders_fixture.h"

namespace logic_kind1055_1056_unit_test {
namespace {
using namespace logic_test;

constexpr u32 COMMANDER = OF_AREA + 0x2000;
constexpr u32 GROUP = 4242;

std::vector<u32> g_reports;

class OrderKindsTest : public OrdersFixture, public ::testing::WithParamInterface<i32> {
protected:
    void SetUp() override {
        OrdersFixture::SetUp();
        g_reports.clear();
        // The unit's group commander hears the reports.
        guest_fill(COMMANDER, 0, 0x40);
        wr32(COMMANDER + 4, GROUP);
        id_table_init(ctx, entry::commander_registry, 2);
        id_table_insert(ctx, entry::commander_registry, COMMANDER, Flavour::game);
        set(OF_BRAIN, node_brain::group_id, GROUP);
        // The reports reach the commander through the built dispatcher and the command table.
        register_double(COMMANDER + 0x100, [](CpuContext& c, u32) { g_reports.push_back(rd32(c.a1())); });
        command_table_to(COMMANDER + 0x100);
    }
    i32 kind() const { return GetParam(); }
    i32 child_kind() const { return kind() == 1055 ? 1101 : 1112; }
    u32 node() {
        const u32 n = order_node((u32)kind());
        EXPECT_EQ(get(n, logic_node::kind), kind());
        return n;
    }
    void start(u32 n) {
        if (kind() == 1055) gcall<entry::kind1055_start>(ctx, n);
        else gcall<entry::kind1056_start>(ctx, n);
    }
    void update(u32 n) {
        if (kind() == 1055) gcall<entry::kind1055_update>(ctx, n);
        else gcall<entry::kind1056_update>(ctx, n);
    }
    void set_state(u32 n, i32 s) {
        if (kind() == 1055) gcall<entry::kind1055_set_state>(ctx, n, (u32)s);
        else gcall<entry::kind1056_set_state>(ctx, n, (u32)s);
    }
    static i32 state(u32 n) { return get(n, state_base::state); }
    // The working child's serial, 0 without one.
    u32 worker(u32 n) const {
        const u32 c = first_child(n);
        if (c == 0) return 0;
        EXPECT_EQ(get(c, logic_node::kind), child_kind());
        EXPECT_EQ(get(c, logic_node::next_sibling), 0u) << "one working child";
        return get(c, logic_node::serial);
    }
};

TEST_P(OrderKindsTest, WorkStartsAtTheFirstUpdateAndEveryEntryMakesANewChild) {
    const u32 n = node();
    EXPECT_EQ(rd32(n), kind() == 1055 ? u32{entry::kind1055_vtable} : u32{entry::kind1056_vtable});
    start(n);
    EXPECT_EQ(get(n, state_base::pending), 3);
    EXPECT_EQ(worker(n), 0u);
    update(n);
    EXPECT_EQ(state(n), 3);
    EXPECT_EQ(get(n, state_base::pending), 0);
    const u32 first = worker(n);
    EXPECT_NE(first, 0u);
    const i32 in_use = pool_in_use();
    // Work asked again: the running child goes back and a fresh one takes its place.
    set_state(n, 3);
    const u32 second = worker(n);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(pool_in_use(), in_use);
    // A state the class does not know passes through to work in the same call.
    set_state(n, 8);
    EXPECT_EQ(state(n), 3);
    EXPECT_NE(worker(n), second);
    EXPECT_EQ(pool_in_use(), in_use);
    // State 1 is idle: the child goes, and no report is sent from it.
    set_state(n, 1);
    EXPECT_EQ(state(n), 1);
    EXPECT_EQ(worker(n), 0u);
    EXPECT_EQ(pool_in_use(), in_use - 1);
    update(n);
    update(n);
    EXPECT_TRUE(g_reports.empty());
}

TEST_P(OrderKindsTest, ARefusedChildLeavesTheNodeIdleAndReportedOnce) {
    const u32 n = node();
    start(n);
    std::vector<u32> held;
    while (const u32 e = node_pool_take()) held.push_back(e);
    update(n);
    EXPECT_EQ(state(n), 0);
    EXPECT_EQ(worker(n), 0u);
    update(n);
    EXPECT_EQ(g_reports, (std::vector<u32>{group_report::REACHED}));
    EXPECT_EQ(get(n, state_base::reported), 1u);
    for (const u32 e : held) node_pool_give(e);
    // Stopping withdraws the report (the state base's stop).
    gcall<entry::mid_base_stop>(ctx, n);
    EXPECT_EQ(g_reports, (std::vector<u32>{group_report::REACHED, group_report::WITHDRAWN}));
    // The next group event gives the node work again.
    set_state(n, 3);
    EXPECT_NE(worker(n), 0u);
}

TEST_P(OrderKindsTest, LaterLabelsAreFatal) {
    const u32 n = node();
    const u32 labels[2][2] = {{(u32)kind1055_update_label::at_089A988C, (u32)kind1055_set_state_label::at_089A9904},
                              {(u32)kind1056_update_label::at_089A9A24, (u32)kind1056_set_state_label::at_089A9A9C}};
    for (const u32 label : labels[kind() == 1055 ? 0 : 1]) EXPECT_THROW(call_at(label, {n, 3u}), FatalError) << std::hex << label;
}

INSTANTIATE_TEST_SUITE_P(Kinds, OrderKindsTest, ::testing::Values(1055, 1056));
}  // namespace
}  // namespace logic_kind1055_1056_unit_test
