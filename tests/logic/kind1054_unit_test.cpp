// The kind-1054 node: its start posts state 2, the first update enters it, and the child's end
// marks decide the next state (with the report to the group when the first state's child
// finished); a child the brain cannot make, and states past the tables.
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/pool/node_pool.h"
#include "game/sides/entries.h"
#include "tests/logic/commander_reports.h"
#include "tests/logic/vehicle_fixture.h"

namespace logic_kind1054_unit_test {
namespace {
using namespace logic_test;

constexpr u32 AREA = 0x09A78000u;
constexpr u32 BRAIN = AREA, COMMANDER = AREA + 0x400;
constexpr u32 GROUP = 6060;

std::vector<u32> g_reports;

class Kind1054Test : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        g_reports.clear();
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        set(BRAIN, node_brain::owner, owner(0, 808));
        set(BRAIN, node_brain::group_id, GROUP);
        // The reports reach the commander through the built dispatcher and the command table.
        register_double(COMMANDER + 0x100, [](CpuContext& c, u32) { g_reports.push_back(get(c.a1(), group_report::code)); });
        command_table_to(COMMANDER + 0x100);
        for (u32 i = 0; i < 0x40; i += 4) put_word(COMMANDER + i, 0);
        put_word(COMMANDER + 4, GROUP);
        id_table_init(ctx, entry::commander_registry, 3);
        id_table_insert(ctx, entry::commander_registry, COMMANDER, Flavour::game);
    }
    u32 node() { return gcall<entry::kind_c_create>(ctx, BRAIN, 1054u, 0u); }
    u32 update(u32 n) { return gcall<entry::kind1054_update>(ctx, n); }
    void set_state(u32 n, u32 s) { gcall<entry::kind1054_set_state>(ctx, n, s); }
    static i32 state(u32 n) { return get(n, state_base::state); }
    static std::vector<i32> children(u32 n) {
        std::vector<i32> k;
        for (u32 c = get(n, logic_node::first_child); c != 0; c = get(c, logic_node::next_sibling)) k.push_back(get(c, logic_node::kind));
        return k;
    }
};

TEST_F(Kind1054Test, StartPostsTheFirstStateAndAnUpdateWithoutChildDoesNothing) {
    const u32 n = node();
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1054_vtable});
    EXPECT_EQ(state(n), 0);
    EXPECT_EQ(gcall<entry::kind1054_start>(ctx, n), 1u);
    EXPECT_EQ(get(n, state_base::pending), 2);
    EXPECT_EQ(update(n), 0u);
    EXPECT_EQ(state(n), 2);
    EXPECT_EQ(get(n, state_base::pending), 0);
    EXPECT_EQ(children(n), std::vector<i32>{1103});
    EXPECT_NE(get(BRAIN, node_brain::flags) & 3u, 0u) << "the engagement started";
    // Without a child the update changes nothing.
    const u32 m = node();
    set(m, state_base::state, 1);
    EXPECT_EQ(update(m), 0u);
    EXPECT_EQ(state(m), 1);
    EXPECT_TRUE(children(m).empty());
}

// What the first child's end marks lead to.
TEST_F(Kind1054Test, TheChildsEndMarks) {
    struct Case {
        const char* what;
        u32 from;
        u32 marks;
        u32 result;
        i32 want;
        std::vector<i32> kids;
        bool reported;
    } cases[] = {
        {"the first state's child finished: state 1 and the report", 2, logic_node::FLAG_DONE, 1, 1, {1155}, true},
        {"a child finished in another state", 1, logic_node::FLAG_DONE, 0, 3, {}, false},
        {"a child failed", 2, logic_node::FLAG_FAILED, 0, 3, {}, false},
        {"both marks count as failed", 2, logic_node::FLAG_ENDED, 0, 3, {}, false},
        {"a child still running", 2, 0, 0, 2, {1103}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_reports.clear();
        const u32 n = node();
        set_state(n, c.from);
        ASSERT_EQ(children(n).size(), 1u);
        node_flags_set(get(n, logic_node::first_child), c.marks);
        const i32 in_use = pool_in_use();
        EXPECT_EQ(update(n), c.result);
        EXPECT_EQ(state(n), c.want);
        EXPECT_EQ(children(n), c.kids);
        EXPECT_EQ(pool_in_use(), in_use + (i32)c.kids.size() - 1) << "the old state's child went back";
        EXPECT_EQ(get(n, state_base::reported), c.reported ? 1u : 0u);
        EXPECT_EQ(g_reports, c.reported ? std::vector<u32>{group_report::REACHED} : std::vector<u32>{});
        gcall<entry::mid_base_stop>(ctx, n);
        receiver_release_node(ctx, BRAIN, n);
    }
}

// A child the brain cannot make sends the node to state 0 at once; a state past the tables runs
// the old state's exit, is stored, and leads to state 3; state 4's entry leads there too.
TEST_F(Kind1054Test, RefusedChildrenAndStatesPastTheTables) {
    const u32 n = node();
    std::vector<u32> taken;
    while (const u32 e = node_pool_take()) taken.push_back(e);
    set_state(n, 2);
    EXPECT_EQ(state(n), 0);
    EXPECT_TRUE(children(n).empty());
    for (const u32 e : taken) node_pool_give(e);
    set_state(n, 2);
    ASSERT_EQ(children(n), std::vector<i32>{1103});
    set_state(n, 15);
    EXPECT_EQ(state(n), 3);
    EXPECT_TRUE(children(n).empty()) << "state 2's exit gave its child back";
    set(n, state_base::state, 20);
    set_state(n, 1);
    EXPECT_EQ(children(n), std::vector<i32>{1155});
    set_state(n, 4);
    EXPECT_EQ(state(n), 3);
    EXPECT_TRUE(children(n).empty());
}

// Entered from outside, the actionless enter cases return; the other labels are fatal.
TEST_F(Kind1054Test, LabelsFromOutside) {
    using S = kind1054_set_state_label;
    call_at((u32)S::at_0899B6BC, {0u, 1u});
    for (const u32 at : {(u32)S::at_0899B6A0, (u32)S::at_0899B748, (u32)kind1054_update_label::at_0899B5BC})
        EXPECT_THROW(call_at(at, {0u, 1u}), FatalError) << std::hex << at;
}
}  // namespace
}  // namespace logic_kind1054_unit_test
