// The order kinds 1055 and 1056: the working child made at the first update and made anew by
#include "game/sides/entries.h"
// every state change into work, the idle states, a state passed through on the way to work, and
#include "game/sides/entries.h"
// the one report of a node left idle by a refused child.
#include "game/sides/entries.h"
#include "tests/logic/kind_orders_fixture.h"
#include "game/sides/entries.h"

#include "game/sides/entries.h"
namespace logic_kind1055_1056_unit_test {
#include "game/sides/entries.h"
namespace {
#include "game/sides/entries.h"
using namespace logic_test;
#include "game/sides/entries.h"

#include "game/sides/entries.h"
constexpr u32 COMMANDER = OF_AREA + 0x2000;
#include "game/sides/entries.h"
constexpr u32 GROUP = 4242;
#include "game/sides/entries.h"

#include "game/sides/entries.h"
std::vector<u32> g_reports;
#include "game/sides/entries.h"

#include "game/sides/entries.h"
class OrderKindsTest : public OrdersFixture, public ::testing::WithParamInterface<i32> {
#include "game/sides/entries.h"
protected:
#include "game/sides/entries.h"
    void SetUp() override {
#include "game/sides/entries.h"
        OrdersFixture::SetUp();
#include "game/sides/entries.h"
        g_reports.clear();
#include "game/sides/entries.h"
        // The unit's group commander hears the reports.
#include "game/sides/entries.h"
        guest_fill(COMMANDER, 0, 0x40);
#include "game/sides/entries.h"
        wr32(COMMANDER + 4, GROUP);
#include "game/sides/entries.h"
        id_table_init(ctx, entry::commander_registry, 2);
#include "game/sides/entries.h"
        id_table_insert(ctx, entry::commander_registry, COMMANDER, Flavour::game);
#include "game/sides/entries.h"
        set(OF_BRAIN, node_brain::group_id, GROUP);
#include "game/sides/entries.h"
        register_double(entry::state17_dispatch.addr, [](CpuContext& c, u32) { g_reports.push_back(rd32(c.a1())); });
#include "game/sides/entries.h"
    }
#include "game/sides/entries.h"
    i32 kind() const { return GetParam(); }
#include "game/sides/entries.h"
    i32 child_kind() const { return kind() == 1055 ? 1101 : 1112; }
#include "game/sides/entries.h"
    u32 node() {
#include "game/sides/entries.h"
        const u32 n = order_node((u32)kind());
#include "game/sides/entries.h"
        EXPECT_EQ(get(n, logic_node::kind), kind());
#include "game/sides/entries.h"
        return n;
#include "game/sides/entries.h"
    }
#include "game/sides/entries.h"
    void start(u32 n) {
#include "game/sides/entries.h"
        if (kind() == 1055) gcall<entry::kind1055_start>(ctx, n);
#include "game/sides/entries.h"
        else gcall<entry::kind1056_start>(ctx, n);
#include "game/sides/entries.h"
    }
#include "game/sides/entries.h"
    void update(u32 n) {
#include "game/sides/entries.h"
        if (kind() == 1055) gcall<entry::kind1055_update>(ctx, n);
#include "game/sides/entries.h"
        else gcall<entry::kind1056_update>(ctx, n);
#include "game/sides/entries.h"
    }
#include "game/sides/entries.h"
    void set_state(u32 n, i32 s) {
#include "game/sides/entries.h"
        if (kind() == 1055) gcall<entry::kind1055_set_state>(ctx, n, (u32)s);
#include "game/sides/entries.h"
        else gcall<entry::kind1056_set_state>(ctx, n, (u32)s);
#include "game/sides/entries.h"
    }
#include "game/sides/entries.h"
    static i32 state(u32 n) { return get(n, state_base::state); }
#include "game/sides/entries.h"
    // The working child's serial, 0 without one.
#include "game/sides/entries.h"
    u32 worker(u32 n) const {
#include "game/sides/entries.h"
        const u32 c = first_child(n);
#include "game/sides/entries.h"
        if (c == 0) return 0;
#include "game/sides/entries.h"
        EXPECT_EQ(get(c, logic_node::kind), child_kind());
#include "game/sides/entries.h"
        EXPECT_EQ(get(c, logic_node::next_sibling), 0u) << "one working child";
#include "game/sides/entries.h"
        return get(c, logic_node::serial);
#include "game/sides/entries.h"
    }
#include "game/sides/entries.h"
};
#include "game/sides/entries.h"

#include "game/sides/entries.h"
TEST_P(OrderKindsTest, WorkStartsAtTheFirstUpdateAndEveryEntryMakesANewChild) {
#include "game/sides/entries.h"
    const u32 n = node();
#include "game/sides/entries.h"
    EXPECT_EQ(rd32(n), kind() == 1055 ? u32{entry::kind1055_vtable} : u32{entry::kind1056_vtable});
#include "game/sides/entries.h"
    start(n);
#include "game/sides/entries.h"
    EXPECT_EQ(get(n, state_base::pending), 3);
#include "game/sides/entries.h"
    EXPECT_EQ(worker(n), 0u);
#include "game/sides/entries.h"
    update(n);
#include "game/sides/entries.h"
    EXPECT_EQ(state(n), 3);
#include "game/sides/entries.h"
    EXPECT_EQ(get(n, state_base::pending), 0);
#include "game/sides/entries.h"
    const u32 first = worker(n);
#include "game/sides/entries.h"
    EXPECT_NE(first, 0u);
#include "game/sides/entries.h"
    const i32 in_use = pool_in_use();
#include "game/sides/entries.h"
    // Work asked again: the running child goes back and a fresh one takes its place.
#include "game/sides/entries.h"
    set_state(n, 3);
#include "game/sides/entries.h"
    const u32 second = worker(n);
#include "game/sides/entries.h"
    EXPECT_NE(second, 0u);
#include "game/sides/entries.h"
    EXPECT_NE(second, first);
#include "game/sides/entries.h"
    EXPECT_EQ(pool_in_use(), in_use);
#include "game/sides/entries.h"
    // A state the class does not know passes through to work in the same call.
#include "game/sides/entries.h"
    set_state(n, 8);
#include "game/sides/entries.h"
    EXPECT_EQ(state(n), 3);
#include "game/sides/entries.h"
    EXPECT_NE(worker(n), second);
#include "game/sides/entries.h"
    EXPECT_EQ(pool_in_use(), in_use);
#include "game/sides/entries.h"
    // State 1 is idle: the child goes, and no report is sent from it.
#include "game/sides/entries.h"
    set_state(n, 1);
#include "game/sides/entries.h"
    EXPECT_EQ(state(n), 1);
#include "game/sides/entries.h"
    EXPECT_EQ(worker(n), 0u);
#include "game/sides/entries.h"
    EXPECT_EQ(pool_in_use(), in_use - 1);
#include "game/sides/entries.h"
    update(n);
#include "game/sides/entries.h"
    update(n);
#include "game/sides/entries.h"
    EXPECT_TRUE(g_reports.empty());
#include "game/sides/entries.h"
}
#include "game/sides/entries.h"

#include "game/sides/entries.h"
TEST_P(OrderKindsTest, ARefusedChildLeavesTheNodeIdleAndReportedOnce) {
#include "game/sides/entries.h"
    const u32 n = node();
#include "game/sides/entries.h"
    start(n);
#include "game/sides/entries.h"
    std::vector<u32> held;
#include "game/sides/entries.h"
    while (const u32 e = node_pool_take()) held.push_back(e);
#include "game/sides/entries.h"
    update(n);
#include "game/sides/entries.h"
    EXPECT_EQ(state(n), 0);
#include "game/sides/entries.h"
    EXPECT_EQ(worker(n), 0u);
#include "game/sides/entries.h"
    update(n);
#include "game/sides/entries.h"
    EXPECT_EQ(g_reports, (std::vector<u32>{group_report::REACHED}));
#include "game/sides/entries.h"
    EXPECT_EQ(get(n, state_base::reported), 1u);
#include "game/sides/entries.h"
    for (const u32 e : held) node_pool_give(e);
#include "game/sides/entries.h"
    // Stopping withdraws the report (the state base's stop).
#include "game/sides/entries.h"
    gcall<entry::mid_base_stop>(ctx, n);
#include "game/sides/entries.h"
    EXPECT_EQ(g_reports, (std::vector<u32>{group_report::REACHED, group_report::WITHDRAWN}));
#include "game/sides/entries.h"
    // The next group event gives the node work again.
#include "game/sides/entries.h"
    set_state(n, 3);
#include "game/sides/entries.h"
    EXPECT_NE(worker(n), 0u);
#include "game/sides/entries.h"
}
#include "game/sides/entries.h"

#include "game/sides/entries.h"
TEST_P(OrderKindsTest, LaterLabelsAreFatal) {
#include "game/sides/entries.h"
    const u32 n = node();
#include "game/sides/entries.h"
    const u32 labels[2][2] = {{(u32)kind1055_update_label::at_089A988C, (u32)kind1055_set_state_label::at_089A9904},
#include "game/sides/entries.h"
                              {(u32)kind1056_update_label::at_089A9A24, (u32)kind1056_set_state_label::at_089A9A9C}};
#include "game/sides/entries.h"
    for (const u32 label : labels[kind() == 1055 ? 0 : 1]) EXPECT_THROW(call_at(label, {n, 3u}), FatalError) << std::hex << label;
#include "game/sides/entries.h"
}
#include "game/sides/entries.h"

#include "game/sides/entries.h"
INSTANTIATE_TEST_SUITE_P(Kinds, OrderKindsTest, ::testing::Values(1055, 1056));
#include "game/sides/entries.h"
}  // namespace
#include "game/sides/entries.h"
}  // namespace logic_kind1055_1056_unit_test
#include "game/sides/entries.h"
