// The kind-1112 goal node: the three passes of the goal choice (kind, team and distance tests,
// the players' goals), the trip through its kind-1152 child, the final states and their marks,
// the action message, a refused child or trip, and states past the entry table.
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/entities/companion/vehicle_companion_parts.h"
#include "tests/logic/kind_orders_fixture.h"

namespace logic_kind1112_unit_test {
namespace {
using namespace logic_test;

constexpr u32 UNIT_WORD = 77;  // the unit's word +4
constexpr u32 WAIT_PROPERTY = 0x11145057u;
constexpr u32 LINKED = 6060;

std::vector<std::string> g_log;

class Kind1112Test : public OrdersFixture {
protected:
    void SetUp() override {
        OrdersFixture::SetUp();
        g_log.clear();
        wr32(unit_ + 4, UNIT_WORD);
        // The unit is a vehicle companion without an occupant, so its real occupant check has
        // nothing to do unless a notice is pending; the activation slot of its class notes a call.
        set(unit_, vehicle_companion::occupant, vehicle_companion::NONE);
        wr32(rd32(unit_) + 140, ACTIVATE_FN);
        register_double(ACTIVATE_FN, [](CpuContext&, u32) { g_log.push_back("activate"); });
    }
    static constexpr u32 ACTIVATE_FN = OF_FN + 16;
    // A goal node with a started kind-1152 child for the goal choice.
    std::pair<u32, u32> node_and_child() {
        const u32 n = order_node(1112);
        const u32 c = gcall<entry::node_spawn_child>(ctx, n, 1152u, 0u, 1u);
        EXPECT_NE(c, 0u);
        return {n, c};
    }
    static i32 state(u32 n) { return (i32)rd32(n + 32); }
    // What happened since the last look: a delayed occupant check the unit was given (its delay,
    // taken back off the unit) and the calls its class noted.
    std::string log() {
        namespace vc = vehicle_companion;
        if ((get(unit_, vc::flags_a) & vc::A_DELAYED_OCCUPANT_CHECK) != 0) {
            g_log.push_back("word264 " + std::to_string((int)get(unit_, vc::delay_timer)));
            set(unit_, vc::flags_a, get(unit_, vc::flags_a) & ~vc::A_DELAYED_OCCUPANT_CHECK);
            set(unit_, vc::delay_timer, 0.0f);
        }
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
        g_log.clear();
        return s;
    }
    static void expect_walks_given_back() {
        EXPECT_EQ(get(entry::objective_table, idtab::walks), 0u);
        EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u);
    }
};

TEST_F(Kind1112Test, TheThreePassesPickTheirGoals) {
    enum Pick { NONE, A, B, C };
    struct Obj {
        Vec3 at;
        u32 team, word;
        bool live = true;
    };
    const struct Case {
        const char* what;
        Obj a, b, c;
        bool player_names_b;
        Pick want;
    } cases[] = {
        {"a far goal of the goal kind comes first", {{10, 0, 0}, 1, 4}, {{20, 0, 0}, 1, 9}, {{30, 0, 0}, 1, 4}, false, A},
        {"a near one is skipped for a far one", {{3, 0, 0}, 1, 4}, {{20, 0, 0}, 1, 9}, {{0, 0, 8}, 3, 4}, false, C},
        {"no team bit in common", {{10, 0, 0}, 2, 4}, {{20, 0, 0}, 2, 9}, {{0, 0, 8}, 4, 4}, false, NONE},
        {"the third pass takes another kind", {{3, 0, 0}, 1, 4}, {{20, 0, 0}, 1, 9}, {{0, 0, 8}, 2, 4}, false, B},
        {"nor the unit's own word", {{3, 0, 0}, 1, 4}, {{20, 0, 0}, 1, UNIT_WORD}, {{0, 0, 8}, 2, 4}, false, NONE},
        {"a player's goal needs no team or distance", {{3, 0, 0}, 1, 4}, {{2, 0, 0}, 2, 9}, {{0, 0, 8}, 2, 9}, true, B},
        {"a goal that is not live is passed over", {{10, 0, 0}, 1, 4, false}, {{20, 0, 0}, 1, 9}, {{0, 0, 8}, 2, 4}, false, B},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const u32 t : {entry::objective_table, entry::player_table_e}) id_table_clear(ctx, t);
        const u32 a = candidate(1, 601, k.a.at, k.a.team, k.a.word, k.a.live);
        const u32 b = candidate(2, 602, k.b.at, k.b.team, k.b.word, k.b.live);
        const u32 c = candidate(3, 603, k.c.at, k.c.team, k.c.word, k.c.live);
        player(0, 1, UNIT_WORD + 1, 601);  // another unit's player
        player(1, 2, UNIT_WORD, 999);      // one that names nothing
        if (k.player_names_b) player(2, 3, UNIT_WORD, 602);
        const auto [n, child] = node_and_child();
        const u32 got = gcall<entry::kind1112_pick_goal>(ctx, n, child);
        const u32 want = k.want == A ? a : k.want == B ? b : k.want == C ? c : 0u;
        EXPECT_EQ(got, want);
        EXPECT_FALSE(node_has(child, logic_node::FLAG_FAILED));
        expect_walks_given_back();
    }
}

TEST_F(Kind1112Test, TheTripAndItsTwoEnds) {
    candidate(1, 601, Vec3{10, 0, 0}, 1, 4);
    struct Case {
        const char* what;
        bool busy, waits;
        i32 final;
    } cases[] = {{"a class that waits for the action", false, true, 2},
                 {"a busy unit is done at once", true, true, 3},
                 {"a class without the property", false, false, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        unit_class_ref(k.waits ? WAIT_PROPERTY : WAIT_PROPERTY + 8, 0x1234u);
        wr32(unit_ + 292, k.busy ? 8u : 0u);
        const u32 n = order_node(1112);
        gcall<entry::kind1112_update>(ctx, n);
        ASSERT_EQ(state(n), 1);
        const u32 c = first_child(n);
        ASSERT_NE(c, 0u);
        EXPECT_EQ(get(c, logic_node::kind), 1152);
        EXPECT_EQ(rdf(c + 116), 7.0f) << "the travel child's word";
        EXPECT_FALSE(node_has(c, logic_node::FLAG_ENDED)) << "on its way";
        gcall<entry::kind1112_update>(ctx, n);
        EXPECT_EQ(state(n), 1) << "still travelling";
        node_flags_set(c, logic_node::FLAG_DONE);
        const i32 before = pool_in_use();
        gcall<entry::kind1112_update>(ctx, n);
        EXPECT_EQ(state(n), k.final);
        EXPECT_EQ(first_child(n), 0u);
        EXPECT_EQ(pool_in_use(), before - 1) << "the child went back";
        log();
    }
}

TEST_F(Kind1112Test, TheActionMessageEndsTheWaitAndTheUnitIsMarked) {
    // The unit's linked object in the member table keeps its other bits.
    const u32 linked = owner(5, LINKED);
    wr32(linked + 252, 0x41u);
    id_table_push(ctx, entry::member_table, linked, LINKED);
    wr32(unit_ + 312, LINKED);
    put_word(V_PAYLOAD, 0);
    put_word(V_PAYLOAD + 4, 0x409B8404u);
    const struct Case {
        i32 state;
        u16 kind;
        u32 hash, size, answer;
    } cases[] = {{1, 0x8052, 0x409B8404u, 8, 0}, {2, 0x8052, 0x409B8404u, 4, 0}, {2, 0x8052, 0x1234u, 8, 0},
                 {2, 0x8051, 0x409B8404u, 8, 0}, {2, 0x8052, 0x409B8404u, 8, 1}};
    for (const Case& k : cases) {
        const u32 n = order_node(1112);
        put_word(n + 32, (u32)k.state);
        put_word(V_PAYLOAD + 4, k.hash);
        wr32(unit_ + 292, 0x100u);
        EXPECT_EQ(gcall<entry::kind1112_handle_msg>(ctx, n, msg(k.kind, V_PAYLOAD, k.size)), k.answer) << k.state << " " << k.size;
        EXPECT_EQ(state(n), k.answer != 0 ? 3 : k.state);
        if (k.answer == 0) {
            EXPECT_EQ(log(), "");
            continue;
        }
        EXPECT_EQ(rd32(unit_ + 292), 0x10Cu);
        EXPECT_EQ(rd32(linked + 252), 0x01u);
        EXPECT_EQ(log(), "word264 3");
    }
    // Entering the wait runs the companion's occupant check: a released unit with a notice
    // pending is activated again.
    const u32 n = order_node(1112);
    set(unit_, vehicle_companion::flags_b, get(unit_, vehicle_companion::flags_b) | vehicle_parts::B_RELEASED);
    set(unit_, vehicle_companion::flags_c, vehicle_parts::C_OCCUPANT_NOTICE);
    gcall<entry::kind1112_set_state>(ctx, n, 2u);
    EXPECT_EQ(log(), "activate");
}

TEST_F(Kind1112Test, ARefusedChildOrTripEndsDoneAndStatesPastTheTableRunNothing) {
    candidate(1, 601, Vec3{10, 0, 0}, 1, 4);
    // No graph node: the trip cannot start, the child goes back.
    graph_nodes(0);
    u32 n = order_node(1112);
    const i32 before = pool_in_use();
    gcall<entry::kind1112_update>(ctx, n);
    EXPECT_EQ(state(n), 3);
    EXPECT_EQ(first_child(n), 0u);
    EXPECT_EQ(pool_in_use(), before);
    EXPECT_EQ(log(), "word264 3");
    expect_walks_given_back();
    // No goal at all.
    graph_nodes(1);
    id_table_clear(ctx, entry::objective_table);
    n = order_node(1112);
    gcall<entry::kind1112_update>(ctx, n);
    EXPECT_EQ(state(n), 3);
    EXPECT_EQ(first_child(n), 0u);
    log();
    // A full pool: no child at all.
    std::vector<u32> held;
    n = order_node(1112);
    while (const u32 e = node_pool_take()) held.push_back(e);
    gcall<entry::kind1112_update>(ctx, n);
    EXPECT_EQ(state(n), 3);
    for (const u32 e : held) node_pool_give(e);
    log();
    // A state past the table is stored, runs no action, and the update leaves it.
    gcall<entry::kind1112_set_state>(ctx, n, 7u);
    EXPECT_EQ(state(n), 7);
    gcall<entry::kind1112_update>(ctx, n);
    EXPECT_EQ(state(n), 7);
    EXPECT_EQ(log(), "");
    // A failed node does nothing in its update.
    const u32 m = order_node(1112);
    node_flags_set(m, logic_node::FLAG_FAILED);
    gcall<entry::kind1112_update>(ctx, m);
    EXPECT_EQ(state(m), 0);
}

TEST_F(Kind1112Test, ReleaseGivesEveryChildBackAndLaterLabelsAreFatal) {
    const u32 n = order_node(1112);
    gcall<entry::node_spawn_child>(ctx, n, 1152u, 0u, 1u);
    gcall<entry::node_spawn_child>(ctx, n, 1152u, 0u, 1u);
    const i32 before = pool_in_use();
    gcall<entry::kind1112_release_children>(ctx, n);
    EXPECT_EQ(first_child(n), 0u);
    EXPECT_EQ(pool_in_use(), before - 2);
    for (const u32 label : {(u32)kind1112_update_label::at_089A9C7C, (u32)kind1112_set_state_label::at_089A9E54,
                            (u32)kind1112_pick_goal_label::at_089AA1BC, (u32)kind1112_handle_msg_label::at_089A9C00})
        EXPECT_THROW(call_at(label, {n, 0u}), FatalError) << std::hex << label;
}
}  // namespace
}  // namespace logic_kind1112_unit_test
