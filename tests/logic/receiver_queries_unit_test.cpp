// The receiver queries and posts, and the sensor-set queries.
#include <functional>
#include "game/entities/companion/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "tests/logic/sensor_fixture.h"

namespace logic_receiver_queries_unit_test {
namespace {
using namespace logic_test;

// OUT starts 0x8000 bytes above, so a single test has room for 128 nodes before they would run
// into the output area.
constexpr u32 NODES = 0x09AC0000u;  // nodes built in place, 0x100 apart
constexpr u32 OUT = 0x09AC8000u;    // three words or two bytes handed out
constexpr u32 SS = 0x09AC8100u;     // a receiver's sensor set
constexpr u32 VIEW = 0x09AC8200u;   // a view sensor built in place
constexpr u32 OWNER = 0x09AC8300u;  // a receiver's owner object
constexpr u32 REC = 0x09AC8400u;    // a record with a facing and a threshold

std::vector<std::string> g_log;
// Joins the logged names with commas and empties the log, so each expectation covers just the
// calls made since the previous one.
std::string log_text() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
    g_log.clear();
    return s;
}

// Fixture for queries on the receiver RECV. A test makes nodes with node(), links parents to
// children with append(), chains the top-level ones with stack(), and then asks through q(), which
// puts the receiver in front of the arguments.
class Queries : public SensorFixture {
protected:
    void SetUp() override {
        SensorFixture::SetUp();
        g_log.clear();
        // Node addresses are handed out again from NODES in each test, so no test may rely on a
        // node that an earlier one built.
        next_node_ = 0;
    }
    // A node of `kind` made in place (outside the pool) with the test node class's table.
    u32 node(i32 kind, u32 flags = 0) {
        const u32 n = NODES + 0x100 * next_node_++;
        // The whole slot is zeroed before the constructor runs, because the tests set fields deep
        // in it (the words at +56, the byte at +160) and a slot reused from an earlier test must
        // not bring its old values along.
        for (u32 off = 0; off < 0x100; off += 4) wr32(n + off, 0);
        gcall<entry::node_base_ctor>(ctx, n, kind, u32{RECV});
        set(n, logic_node::vtable, NODE_VT);
        node_flags_set(n, flags);
        return n;
    }
    // Makes the given nodes the receiver's stack, top first. The link of the last node is not
    // written, so it must already end the chain, as in a freshly made node.
    void stack(std::initializer_list<u32> nodes) {
        u32 prev = 0;
        for (u32 n : nodes) {
            // No predecessor means this is the first node, which hangs from the receiver itself
            // instead of from another node.
            if (prev == 0) set(RECV, msg_receiver::stack_top, n);
            else set(prev, logic_node::stack_next, n);
            prev = n;
        }
        // With an empty list the loop never runs, so the top has to be cleared here; otherwise
        // stack({}) would leave the previous stack in place.
        if (nodes.size() == 0) set(RECV, msg_receiver::stack_top, 0u);
    }
    // Calls a query with RECV as its first argument and up to three more after it. The default
    // branch passes exactly four values, so a fourth extra argument would be dropped without
    // notice.
    u32 q(const GuestEntry& e, std::initializer_list<u32> args) {
        std::vector<u32> a(args);
        a.insert(a.begin(), RECV);
        switch (a.size()) {
        case 1: return gcall_at(e, a[0]);
        case 2: return gcall_at(e, a[0], a[1]);
        case 3: return gcall_at(e, a[0], a[1], a[2]);
        default: return gcall_at(e, a[0], a[1], a[2], a[3]);
        }
    }
    // Takes the entry as a run-time value, where gcall wants it as a template argument; that is
    // what lets q() serve any query.
    template <typename... A>
    u32 gcall_at(const GuestEntry& e, A... a) {
        return call_at(guest_entry_address(e), {a...});
    }
    u32 next_node_ = 0;
};

// The arguments after the receiver are the kind, whether to search the top's whole subtree, and
// whether to search the whole stack.
TEST_F(Queries, HasNodeKindSearchesTheTopItsSubtreeAndTheStackAsAsked) {
    EXPECT_EQ(q(entry::receiver_has_node_kind, {1000, 1, 1}), 0u) << "empty stack";
    EXPECT_EQ(q(entry::receiver_has_stack, {}), 0u);
    // Two stacked trees: 1000 holds 1001, which holds 1002; below it in the stack 1003 holds 1004.
    const u32 top = node(1000), child = node(1001), grandchild = node(1002), low = node(1003), low_child = node(1004);
    append(top, {child});
    append(child, {grandchild});
    append(low, {low_child});
    stack({top, low});
    // With both switches off the top and its direct children are still searched, so 1001 is found
    // and 1002 is not. The subtree switch adds 1002 but stays under the top, so {1004, 1, 0} gives
    // 0. The stack switch reaches 1003 and its child 1004 even without the subtree switch.
    struct Case {
        i32 kind;
        u32 subtree, whole, found;
    } cases[] = {
        {1000, 0, 0, 1}, {1001, 0, 0, 1}, {1002, 0, 0, 0}, {1002, 1, 0, 1}, {1003, 0, 0, 0}, {1003, 0, 1, 1},
        {1004, 0, 1, 1}, {1004, 1, 0, 0}, {7, 1, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(q(entry::receiver_has_node_kind, {(u32)c.kind, c.subtree, c.whole}), c.found) << c.kind << " " << c.subtree << c.whole;
    EXPECT_EQ(q(entry::receiver_has_stack, {}), 1u);
    EXPECT_EQ(q(entry::node_parent_has_kind_1005, {}), 0u);
    // This 1005 hangs two levels below the top; the query counts the top's direct children and
    // must not see it.
    append(child, {node(1005)});
    EXPECT_EQ(q(entry::node_parent_has_kind_1005, {}), 0u) << "only a grandchild";
    append(top, {node(1005)});
    EXPECT_EQ(q(entry::node_parent_has_kind_1005, {}), 1u);
}

TEST_F(Queries, TheTopsChildrenOfKinds1001To1010DecideTheirQueries) {
    using logic_node::FLAG_DONE;
    using logic_node::FLAG_FAILED;
    // The 0xEE words are markers: a query that answers 0 must leave them as they are.
    put_words(OUT, {0xEE, 0xEE, 0xEE});
    EXPECT_EQ(q(entry::receiver_child_1001_point, {OUT}), 0u) << "no top";
    const u32 top = node(1000);
    stack({top});
    EXPECT_EQ(q(entry::receiver_child_1001_point, {OUT}), 0u);
    EXPECT_EQ(rd32(OUT), 0xEEu) << "untouched";
    // Both children have kind 1001 and the finished one comes first, which hides the live one
    // until its kind is changed below.
    const u32 done = node(1001, FLAG_DONE), live = node(1001);
    put_words(live + 56, {1, 2, 3});
    append(top, {done, live});
    EXPECT_EQ(q(entry::receiver_child_1001_point, {OUT}), 0u) << "the first one decides";
    set(done, logic_node::kind, 1000);
    EXPECT_EQ(q(entry::receiver_child_1001_point, {OUT}), 1u);
    // A sum of 6 shows that no 0xEE marker is left in the three words, so the whole point was
    // copied from the child's +56.
    EXPECT_EQ(rd32(OUT) + rd32(OUT + 4) + rd32(OUT + 8), 6u);
    EXPECT_EQ(rd32(OUT + 8), 3u);

    // The live byte goes to the node's +160, apart from the done and failed flags, so a node can
    // be done and still have its byte set.
    struct Guard {
        i32 kind;
        u32 flags;
        u8 live;
    };
    // In the first row the 1007 has its byte set but is done, the 1010 has a clear byte and the
    // 1008 is of the wrong kind, so the answer is 0. The third row shows that a 1010 with a clear
    // byte does not end the search: the 1007 after it still gives 1. This differs from kind 1001,
    // where the first child decides.
    const std::vector<std::pair<std::vector<Guard>, u32>> guards = {
        {{{1007, FLAG_DONE, 1}, {1010, 0, 0}, {1008, 0, 1}}, 0},
        {{{1007, FLAG_FAILED, 1}, {1010, 0, 1}}, 1},
        {{{1010, 0, 0}, {1007, 0, 1}}, 1},
    };
    for (const auto& [children, want] : guards) {
        // A new top for each row keeps the children of earlier rows out of the answer.
        const u32 t = node(1000);
        for (const Guard& g : children) {
            const u32 c = node(g.kind, g.flags);
            wr8(c + 160, g.live);
            append(t, {c});
        }
        stack({t});
        EXPECT_EQ(q(entry::receiver_has_live_1007_1010, {}), want);
    }

    // Each inner list holds the flags of the 1009 children in order. A lone one with no flags
    // gives 1, but a done one ahead of it, as in the last row, gives 0.
    const std::vector<std::pair<std::vector<u32>, u32>> mounts = {
        {{}, 0}, {{0}, 1}, {{FLAG_DONE}, 0}, {{FLAG_FAILED}, 0}, {{FLAG_DONE, 0}, 0},
    };
    for (const auto& [flags, want] : mounts) {
        const u32 t = node(1000);
        // A 1008 child always comes first, so the query has to pass over another kind, and the row
        // without flags still has a top with a child.
        append(t, {node(1008)});
        for (u32 f : flags) append(t, {node(1009, f)});
        stack({t});
        EXPECT_EQ(q(entry::receiver_child_1009_ok, {}), want) << flags.size();
    }
}

TEST_F(Queries, TheOwnerQueries) {
    set(RECV, logic_receiver::owner, 0u);
    EXPECT_EQ(q(entry::node_owner_get, {}), 0u);
    // 999 is the id that stands for nobody, so a missing owner and a slot past the list give the
    // same answer.
    EXPECT_EQ(q(entry::receiver_owner_list_id, {2}), 999u);
    EXPECT_EQ(q(entry::receiver_owner_side_matches, {}), 0u);
    EXPECT_EQ(log_text(), "");
    set(RECV, logic_receiver::owner, OWNER);
    EXPECT_EQ(q(entry::node_owner_get, {}), u32{OWNER});
    EXPECT_EQ(q(entry::node_word4_get, {}), 77u);
    // The owner's member list: three ids; a slot at or above the count names nobody.
    put_words(OWNER + member_list::ids, {500, 501, 502});
    set(OWNER, member_list::count, 3u);
    // Slots count from 0: with a count of 3, slot 2 is the last id and slot 3 already names
    // nobody.
    EXPECT_EQ(q(entry::receiver_owner_list_id, {2}), 502u);
    EXPECT_EQ(q(entry::receiver_owner_list_id, {3}), 999u);
    // Bit 15 of the owner's word, taken as 0 or 1, has to equal the whole parity byte. 0x7FFF and
    // 0xFFFF0000 lack that bit and fail against 1. Parity 2 matches neither value, so the byte is
    // not cut down to its lowest bit.
    struct Case {
        u32 word;
        u8 parity;
        u32 matches;
    } cases[] = {{0x8000, 1, 1}, {0, 0, 1}, {0x8000, 0, 0}, {0x7FFF, 1, 0}, {0x8000, 2, 0}, {0, 2, 0}, {0xFFFF0000u, 1, 0}};
    for (const Case& c : cases) {
        put_word(OWNER + 252, c.word);
        entry::g_sense_frame_parity.set(c.parity);
        EXPECT_EQ(q(entry::receiver_owner_side_matches, {}), c.matches) << std::hex << c.word << " " << (int)c.parity;
    }
}

// ---- Posts -------------------------------------------------------------------------------------

class Posts : public Queries {
protected:
    void SetUp() override {
        Queries::SetUp();
        // Each table gets one live and one dead entry: 41 and 42 among the objects, 43 and 44
        // among the stations. An id valid in one table is unknown in the other, which the tests
        // below use.
        id_table_init(ctx, entry::object_table_a, 2);
        id_table_init(ctx, entry::station_table, 2);
        id_table_put(ctx, entry::object_table_a, {direct_object(0, 41), direct_object(1, 42, true)}, Flavour::game);
        id_table_put(ctx, entry::station_table, {direct_object(2, 43), direct_object(3, 44, true)}, Flavour::game);
        set(RECV, msg_receiver::flags, msg_receiver::FLAG_QUEUE);  // as during an update: posts are queued
    }
    // The kinds and first payload words (at `word`) of the queued copies, oldest first.
    std::string queued(u32 word) {
        // Entries look like "62:41", kind then payload word. `word` is a byte offset, 4 for
        // message 62 and 0 for the two id messages.
        std::string s;
        const u32 list = RECV + msg_receiver::queue;
        // The oldest entry sits at the tail, so the walk goes from there along prev.
        for (u32 n = get(list, dlist::tail); n != 0; n = get(n, dlist_node::prev)) {
            const u32 m = get(n, dlist_node::value);
            s += (s.empty() ? "" : ",") + std::to_string(get(m, netmsg::kind)) + ":" + std::to_string(rd32(get(m, netmsg::payload) + word));
        }
        return s;
    }
};

TEST_F(Posts, Message62NamesALiveObjectUnlessAKind5NodeRuns) {
    // `queue` is both the expected queue text and the sign of whether a message was sent at all;
    // an empty string means that nothing may be queued, left out of the pool or delivered.
    struct Case {
        const char* what;
        u32 id;
        bool agent_on_top;
        const char* queue;
    } cases[] = {
        {"a live object", 41, false, "62:41"},
        {"id 999", 999, false, ""},
        {"a dead object", 42, false, ""},
        {"an unknown id", 40, false, ""},
        {"a kind-5 node at the top", 41, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the stack first, so that the kind-5 node of one case cannot block the post of
        // another.
        stack({});
        if (c.agent_on_top) stack({node(5)});
        gcall<entry::node_post_msg_62>(ctx, u32{RECV}, c.id);
        EXPECT_EQ(queued(4), c.queue);
        // When the post goes through, the one message still out is the queued copy.
        EXPECT_EQ(messages_out(), std::string(c.queue).empty() ? 0u : 1u) << "the original went back to the pool";
        stack({});
        gcall<entry::msg_receiver_update>(ctx, u32{RECV}, 0.0f);  // not running: the queue stays
        set(RECV, msg_receiver::flags, msg_receiver::FLAG_RUNNING);
        gcall<entry::msg_receiver_update>(ctx, u32{RECV}, 0.0f);  // the queue is handed over
        // The joined text covers both updates, so one single "receiver msg 62" also shows that the
        // first update delivered nothing.
        EXPECT_EQ(joined(), std::string(c.queue).empty() ? "" : "receiver msg 62");
        set(RECV, msg_receiver::flags, msg_receiver::FLAG_QUEUE);
    }
}

TEST_F(Posts, TheIdMessagesAndAnEmptyPool) {
    gcall<entry::receiver_post_msg_8057>(ctx, u32{RECV}, 43u);
    gcall<entry::receiver_post_msg_8057>(ctx, u32{RECV}, 44u);   // dead
    gcall<entry::receiver_post_msg_8057>(ctx, u32{RECV}, 999u);
    gcall<entry::receiver_post_msg_8057>(ctx, u32{RECV}, 41u);   // not a station
    // Object 77 is in neither of the tables filled by the set-up, and its message is posted all
    // the same: this post is handed the object itself, not an id to look up.
    gcall<entry::receiver_post_msg_804f>(ctx, u32{RECV}, direct_object(5, 77));
    // 32855 is 0x8057 and 32847 is 0x804F. Of the four 8057 posts only station 43 got through.
    EXPECT_EQ(queued(0), "32855:43,32847:77");
    // Posted outside an update, the receiver handles the message at once.
    set(RECV, msg_receiver::flags, 0u);
    gcall<entry::receiver_post_msg_804f>(ctx, u32{RECV}, direct_object(5, 78));
    EXPECT_EQ(joined(), "receiver msg 32847");
    EXPECT_EQ(messages_out(), 2u) << "only the two queued copies are out";
    gcall<entry::msg_receiver_update>(ctx, u32{RECV}, 0.0f);
    // With no message left to take, these posts must end quietly. Their ids are live ones that
    // worked above, so the empty pool is the only thing that can stop them.
    message_pool(0);
    gcall<entry::receiver_post_msg_804f>(ctx, u32{RECV}, direct_object(5, 78));
    gcall<entry::receiver_post_msg_8057>(ctx, u32{RECV}, 43u);
    gcall<entry::node_post_msg_62>(ctx, u32{RECV}, 41u);
    EXPECT_EQ(joined(), "") << "no message to send";
}

// ---- Sensor-set queries ------------------------------------------------------------------------

enum Check : u32 { V1, N1, V2, R300, SLOT, S1, N2, V3, S2, S3, TEST_COUNT };
// The names follow the order of the Check enum, which indexes both this table and g_answer; a new
// check must go into the same place in both.
const char* const kNames[TEST_COUNT] = {"v1", "n1", "v2", "r300", "slot", "s1", "n2", "v3", "s2", "s3"};
u32 g_answer[TEST_COUNT];

// The member's group (what the unbuilt soldier lookup answers) and the records its member's
// behaviour node leads to: the group's own quadrant query walks them to the unbuilt node test.
constexpr u32 GROUP = 0x09AE0000u, MEMBER_NODE = 0x09AE0200u, NODE_REC = 0x09AE0240u, GRAPH_REC = 0x09AE0280u;

// One double per check: it logs its name and returns the answer set for it. The answer is read at
// call time, so a test can change g_answer without registering again. The slot test also logs its
// second argument, the quadrant, as in "slot 2".
template <Check T>
void answer(CpuContext& ctx, u32) {
    g_log.push_back(kNames[T]);
    ctx.v0() = g_answer[T];
    if (T == SLOT) g_log.back() += " " + std::to_string(ctx.a1());
}

// The group's pressure: quadrant q above the others, or none above 0 (q < 0).
void pressure(i32 q) {
    // pressure(2) writes the scores 0, 0, 1, 0; pressure(-1) matches no index and leaves all four
    // at 0.
    for (i32 i = 0; i < 4; ++i) wrf(GROUP + member_list::scores + 4 * (u32)i, i == q ? 1.0f : 0.0f);
}

// Fixture for member_passes_checks. The sensor tests are replaced by doubles that log and return
// chosen answers, so a test can read off which checks were asked, in what order, and which one
// ended the chain.
class Checks : public Queries {
protected:
    void SetUp() override {
        Queries::SetUp();
        const std::pair<const GuestEntry*, GuestFn> doubles[] = {
            {&entry::view_sensor_test_1, answer<V1>},      {&entry::notify_sensor_test_1, answer<N1>},
            {&entry::view_sensor_test_2, answer<V2>},      {&entry::resolve_id300, answer<R300>},
            {&entry::stimulus_sensor_test_1, answer<S1>},  {&entry::notify_sensor_test_2, answer<N2>},
            {&entry::view_sensor_test_3, answer<V3>},      {&entry::stimulus_sensor_test_2, answer<S2>},
            {&entry::stimulus_sensor_test_3, answer<S3>},
        };
        for (const auto& [e, fn] : doubles) register_double(e->addr, fn);
        // A real run: where weights4_slot_test gives way to the image's code at start-up, node_quadrant_test is not
        // reached; else it logs once and goes on with 0 here: no member's quadrant matches.
        stand_in_placeholder("node_quadrant_test", answer<SLOT>);
        for (u32& a : g_answer) a = 0;
        id_table_init(ctx, entry::member_table, 2);
        id_table_put(ctx, entry::member_table, {vbase_object(0, 77)}, Flavour::id_vbase);
        // The words from +4 are the view, stimulus and notify sensors, then the receiver and the
        // member id. The doubles never read the sensors, so their addresses need only be non-zero.
        put_words(SS, {0, 0x09AD0000u, 0x09AD0100u, 0x09AD0200u, RECV, 77});
        // The group holds member 77, whose behaviour node names a graph record.
        for (u32 o = 0; o < 0x120; o += 4) put_word(GROUP + o, 0);
        // The unused slots hold 999, the id for nobody, so that a stray read past the count cannot
        // meet a real member.
        for (u32 i = 0; i < member_list::MAX_MEMBERS; ++i) put_word(GROUP + member_list::ids + 4 * i, 999);
        put_word(GROUP + member_list::ids, 77);
        set(GROUP, member_list::count, 1u);
        // Start of the path from the member to the graph: the object's +200 gives the node, the
        // node's +44 gives NODE_REC, and the word at +4 there gives GRAPH_REC.
        put_word(object_at(0) + 200, MEMBER_NODE);
        put_words(MEMBER_NODE, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NODE_REC});  // its word +44
        put_words(NODE_REC, {0, GRAPH_REC});
        pressure(-1);
    }
    // Runs the query with both output bytes preset to 0xEE, which bytes() prints as "238238" if
    // they were never written.
    u32 check() {
        put_words(OUT, {0xEEEEEEEEu});
        return gcall<entry::member_passes_checks>(ctx, u32{SS}, u32{OUT}, OUT + 1);
    }
    static std::string bytes() { return std::to_string(rd8(OUT)) + std::to_string(rd8(OUT + 1)); }
};

TEST_F(Checks, TheChainStopsAtTheFirstAnswerAndMarksTheStimulusTests) {
    // A non-zero answer ends the chain and becomes the result. The first byte is 1 when a stimulus
    // test answered, and the second is 1 only for the last of them, S3.
    struct Case {
        Check answers;
        const char* calls;
        const char* bytes;
    } cases[] = {
        {V1, "v1", "00"},
        {N1, "v1,n1", "00"},
        {V2, "v1,n1,v2", "00"},
        {SLOT, "v1,n1,v2,r300,slot 2", "00"},
        {S1, "v1,n1,v2,r300,slot 2,s1", "10"},
        {N2, "v1,n1,v2,r300,slot 2,s1,n2", "00"},
        {V3, "v1,n1,v2,r300,slot 2,s1,n2,v3", "00"},
        {S2, "v1,n1,v2,r300,slot 2,s1,n2,v3,s2", "10"},
        {S3, "v1,n1,v2,r300,slot 2,s1,n2,v3,s2,s3", "11"},
        {TEST_COUNT, "v1,n1,v2,r300,slot 2,s1,n2,v3,s2,s3", "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        for (u32& a : g_answer) a = 0;
        // The r300 lookup has to return the group, or the slot test would not be reached. Its
        // non-zero answer does not end the chain.
        g_answer[R300] = GROUP;
        pressure(2);  // the slot test asks quadrant 2
        // Each check gets its own value, for example 0x55 for S1 with index 5, so the result shows
        // which one answered.
        if (c.answers != TEST_COUNT) g_answer[c.answers] = 0x50 + c.answers;
        EXPECT_EQ(check(), c.answers == TEST_COUNT ? 0u : 0x50u + c.answers);
        EXPECT_EQ(log_text(), c.calls);
        EXPECT_EQ(bytes(), c.bytes);
    }
}

TEST_F(Checks, MissingPartsAreSkippedOrEndTheQuery) {
    // The bytes tell two kinds of 0 apart: "238238" means that the query gave up before writing
    // them, "00" that it cleared them and went through whatever checks were left.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        u32 result;
        const char* calls;
        const char* bytes;
    };
    // Each `arrange` changes one thing from the full set-up. A missing sensor drops its own tests
    // and leaves the rest in order, but the second notify test also needs the view sensor: without
    // that, the calls go from s1 straight to s2.
    const Case cases[] = {
        {"no receiver: nothing is asked and the bytes stay", [this] { put_word(SS + 16, 0); }, 0, "", "238238"},
        {"an owner missing from the member table", [this] { put_word(RECV + 4, 78); }, 0, "", "238238"},
        {"a dead member", [] { wr16(object_at(0) + OBJ_VBASE + 10, 1); }, 0, "", "238238"},
        {"no sensors and no member entry", [this] { put_words(SS + 4, {0, 0, 0}); }, 0, "r300", "00"},
        {"no quadrant under pressure: the slot test is not asked",
         [] {
             g_answer[R300] = GROUP;
             g_answer[S3] = 9;
         },
         9, "v1,n1,v2,r300,s1,n2,v3,s2,s3", "11"},
        {"without a view sensor the notify and view tests of the second round are skipped",
         [this] {
             put_word(SS + 4, 0);
             g_answer[S3] = 9;
         },
         9, "n1,r300,s1,s2,s3", "11"},
        {"a view sensor without a notify sensor: no notify test is handed a null sensor",
         [this] {
             put_word(SS + 12, 0);
             g_answer[V3] = 4;
         },
         4, "v1,v2,r300,s1,v3", "00"},
        {"without a stimulus sensor its tests are skipped", [this] { put_word(SS + 8, 0); }, 0, "v1,n1,v2,r300,n2,v3", "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything an earlier `arrange` may have changed is put back before the next one runs; a
        // case that alters some other word needs its reset added here.
        for (u32& a : g_answer) a = 0;
        pressure(-1);
        put_words(SS, {0, 0x09AD0000u, 0x09AD0100u, 0x09AD0200u, RECV, 77});
        put_word(RECV + 4, 77);
        wr16(object_at(0) + OBJ_VBASE + 10, 0);
        c.arrange();
        EXPECT_EQ(check(), c.result);
        EXPECT_EQ(log_text(), c.calls);
        EXPECT_EQ(bytes(), c.bytes);
    }
}

// ---- The view sensor's percept of a source, and the facing test ---------------------------------

TEST_F(Queries, AViewSensorsPerceptOfASourceIsTheFirstInIterationOrder) {
    gcall<entry::view_sensor_ctor>(ctx, u32{VIEW}, 0u);
    const u32 table = VIEW + view_sensor::table;
    // Two sources share id 6, so the lookup has a choice to make; c is marked as being removed,
    // and d is the one whose table node gets marked deleted below.
    const u32 a = direct_object(0, 6), b = direct_object(1, 6), c = direct_object(2, 2, true), d = direct_object(3, 3);
    id_table_put(ctx, table, {a, b, c, d}, Flavour::game);
    const auto percept_of = [&](u32 id) { return gcall<entry::view_sensor_percept_of>(ctx, u32{VIEW}, id); };
    // The order inside the table is not assumed: the test walks it to find which of a and b comes
    // first. The loop needs no end check because both are in the table.
    IdIter first = percept_table_first(table);
    while (get(first.node, idnode::item) != a && get(first.node, idnode::item) != b) percept_table_step(first);
    EXPECT_EQ(percept_of(6), get(first.node, idnode::item));
    EXPECT_EQ(get(table, idtab::walks), 0u);
    EXPECT_EQ(percept_of(2), c) << "the walk reads no state bits: a source being removed is still found";
    // A node marked by another walk is passed over and stays until the last walk closes.
    set(id_table_node_of(table, d), idnode::deleted, u8{1});
    set(table, idtab::walks, 1u);
    EXPECT_EQ(percept_of(3), 0u);
    // The lookup counts itself as a walk and takes itself off again, so the outer walk's count is
    // back at 1.
    EXPECT_EQ(get(table, idtab::walks), 1u);
    EXPECT_NE(id_table_node_of(table, d), 0u) << "no purge while an outer walk runs";
    EXPECT_EQ(get(table, idtab::count), 4u);
    set(table, idtab::walks, 0u);
    // The answer is the same 0 as before, but this time the lookup's own walk is the last one to
    // close, so it removes the marked node and the count falls from 4 to 3.
    EXPECT_EQ(percept_of(3), 0u);
    EXPECT_EQ(id_table_node_of(table, d), 0u) << "the last walker purges";
    EXPECT_EQ(get(table, idtab::count), 3u);
    EXPECT_EQ(percept_of(2), c);
    gcall<entry::id_table_clear_s>(ctx, table);

    put_words(REC + 20, {0x3F800000u, 0, 0});  // facing (1, 0, 0)
    put_float(REC + 124, 0.5f);
    // The threshold of 0.5 has to be exceeded, not just met: 0.5 gives 0 and 0.51 gives 1.
    for (const auto& [x, want] : {std::pair<float, u32>{0.5f, 0}, {0.51f, 1}, {-1.0f, 0}}) {
        put_float(OUT, x);
        // The y part is 2.0, at right angles to the facing, so the dot product is just x. The
        // vector is not scaled to unit length first: 0.51 over a length of about 2.06 would be
        // near 0.25 and fail.
        put_words(OUT + 4, {0x40000000u, 0});
        EXPECT_EQ(gcall<entry::facing_dot_exceeds>(ctx, u32{REC}, u32{OUT}), want) << x;
    }
}
}  // namespace
}  // namespace logic_receiver_queries_unit_test
