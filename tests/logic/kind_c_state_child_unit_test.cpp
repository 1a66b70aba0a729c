// The state-child class and its four small kinds: the next-kind mapping through the image's table,
// the exit and entry actions the image's tables pick, the child's end bits turned into states,
// the two messages of the class, and the conditions the kinds test on their owner.
#include "game/logic/kind_c/kind_c.h"
#include "game/netlayer/messages/net_message.h"
#include "game/sides/entries.h"
#include "tests/logic/commander_reports.h"
#include "tests/logic/vehicle_fixture.h"
#include "tests/support/image_table.h"

namespace logic_kind_c_state_child_unit_test {
namespace {
using namespace logic_test;
using SL = state_child_set_state_label;
using KL = state_child_next_kind_label;

constexpr u32 BRAIN = V_RECV;  // a flyer receiver: its factory is kind_c_create
constexpr u32 AREA = 0x09A30000u;
constexpr u32 COMMANDER = AREA, OWNER = AREA + 0x100, OWNER_VT = AREA + 0x600, RECORD = AREA + 0x700;
constexpr u32 CHILD_SET_STATE = AREA + 0x800;  // the test node class's set_state
constexpr u32 OWNER_POSITION_FN = AREA + 0x880;
constexpr u32 OWNER_BASE = 0x40;               // where the owner's id base lies
constexpr u32 PATH = AREA + 0x900;  // a path object of table G
constexpr u32 GROUP = 4100, HELD = 6600;

struct Call {
    u32 node, a, b;
};
std::vector<u32> g_reports;
std::vector<Call> g_child_states;

// The image's tables as these tests lay them out: state -> child kind, exit and entry action.
constexpr KL KIND_CASES[14] = {KL::at_08997DB8, KL::at_08997DB8, KL::at_08997DC0, KL::at_08997DC0, KL::at_08997DF8,
                               KL::at_08997DE8, KL::at_08997E00, KL::at_08997DE0, KL::at_08997DB0, KL::at_08997DB8,
                               KL::at_08997DF0, KL::at_08997E08, KL::at_08997DC8, KL::at_08997DD8};
constexpr i32 KINDS[14] = {0, 0, 1109, 1109, 1110, 1108, 1159, 1107, 1158, 0, 1157, 1111, 1104, 1106};
constexpr SL ENTRY[15] = {SL::at_08997EE8, SL::at_08997EEC, SL::at_08997F04, SL::at_08997F04, SL::at_08997FC0,
                          SL::at_0899801C, SL::at_08998070, SL::at_08997F74, SL::at_08997F74, SL::at_08997EB8,
                          SL::at_089980C8, SL::at_08997F04, SL::at_08997F74, SL::at_08997F04, SL::at_08997EE8};

class StateChildTest : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        g_reports.clear();
        g_child_states.clear();
        make_receiver(BRAIN);
        set(BRAIN, msg_receiver::vtable, u32{entry::flyer_receiver_vtable});
        set(BRAIN, node_brain::owner, OWNER);
        set(BRAIN, node_brain::group_id, GROUP);
        // The reports reach the commander through the built dispatcher and the command table.
        register_double(OWNER_POSITION_FN + 0x40, [](CpuContext& c, u32) { g_reports.push_back(get(c.a1(), group_report::code)); });
        command_table_to(OWNER_POSITION_FN + 0x40);
        register_double(CHILD_SET_STATE, [](CpuContext& c, u32) { g_child_states.push_back({c.a0(), c.a1(), c.a2()}); });
        put_word(NODE_VT + 0x30, CHILD_SET_STATE);
        put_word(COMMANDER + 4, GROUP);
        id_table_init(ctx, entry::commander_registry, 3);
        id_table_insert(ctx, entry::commander_registry, COMMANDER, Flavour::game);
        // The owner: its id base (team at +20 for the team double) and the words the kinds read.
        for (u32 i = 0; i < 0x400; i += 4) put_word(OWNER + i, 0);
        put_word(OWNER, OWNER_VT);
        put_word(OWNER_VT - 16, OWNER_BASE);
        // Its first base is the owner itself; its position method (the entity class's) is a double.
        put_word(OWNER_VT - 12, 0);
        put_word(OWNER_VT + 0x14, OWNER_POSITION_FN);
        register_double(OWNER_POSITION_FN, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x300; });
        set(OWNER, node_entity::object_692, HELD);
        // The image's tables.
        for (u32 s = 0; s < 14; ++s) image_table_put(entry::state_child_kind_table + 4 * s, {(u32)KIND_CASES[s]});
        for (u32 s = 0; s < 15; ++s) {
            image_table_put(entry::state_child_exit_table + 4 * s, {(u32)(s == 0 || s == 9 ? SL::at_08997E90 : SL::at_08997E60)});
            image_table_put(entry::state_child_entry_table + 4 * s, {(u32)ENTRY[s]});
        }
        for (u32 e = 0; e < group_event::EVENT_COUNT; ++e)
            image_table_put(entry::group_event_table + 4 * e, {(u32)mid_base_handle_event_label::at_089AB9A0});
    }
    u32 make(i32 kind) {
        const u32 n = gcall<entry::kind_c_create>(ctx, BRAIN, (u32)kind, 0u);
        EXPECT_NE(n, 0u);
        return n;
    }
    void set_state(u32 n, u32 s, u32 record = 0, u32 message = 0) { gcall_virtual(ctx, n, kind_c::SET_STATE, s, record, message); }
    static i32 state(u32 n) { return get(n, state_base::state); }
    static u32 child(u32 n) { return get(n, logic_node::first_child); }
    static i32 child_kind(u32 n) { return child(n) != 0 ? get(child(n), logic_node::kind) : 0; }
    static void record(u32 tag, u32 first, u32 second = 0) {
        set(RECORD, arg_record::tag, tag);
        set(RECORD, arg_record::first, first);
        set(RECORD, arg_record::second, second);
    }
};

TEST_F(StateChildTest, NextKindThroughTheImageTable) {
    const u32 n = make(1051);
    for (u32 s = 0; s < 14; ++s) EXPECT_EQ(gcall<entry::state_child_next_kind>(ctx, n, s), (u32)KINDS[s]) << s;
    for (const u32 s : {14u, 20u, 0xFFFFFFFFu}) EXPECT_EQ(gcall<entry::state_child_next_kind>(ctx, n, s), 0u) << s;
    // The derived queries: their own states first, the shared mapping for the rest.
    struct Case {
        u32 at, state, kind;
    } cases[] = {{fa(entry::kind1051_next_kind), 3, 1102},        {fa(entry::kind1051_next_kind), 8, 1100},
                 {fa(entry::kind1051_next_kind), 2, 1109},        {fa(entry::kind1051_next_kind), 14, 0},
                 {fa(entry::kind1052_next_kind), 3, 1102},        {fa(entry::kind1052_next_kind), 10, 1157},
                 {fa(entry::kind1052_next_kind), 0xFFFFFFFFu, 0},
                 {fa(entry::kind1057_next_kind), 3, 1102},        {fa(entry::kind1057_next_kind), 14, 0}};
    for (const Case& c : cases) EXPECT_EQ(call_at(c.at, {n, c.state}), c.kind) << std::hex << c.at << " " << c.state;
    // A case entered from outside gives its own kind; the query itself in the table is fatal.
    EXPECT_EQ(call_at((u32)KL::at_08997DC0, {n, 0u}), 1109u);
    image_table_put(entry::state_child_kind_table + 4 * 5, {(u32)KL::at_08997D8C});
    EXPECT_THROW(gcall<entry::state_child_next_kind>(ctx, n, 5u), FatalError);
}

// Each entry action from state 0 (whose exit does nothing), with the record it gets.
TEST_F(StateChildTest, EntryActionsFromTheImageTable) {
    constexpr u32 UNTOUCHED = 0x100;
    set(BRAIN, node_brain::mode, 5u);
    struct Case {
        const char* what;
        u32 state;
        bool with_record;
        u32 tag;
        i32 end_state, kind;
        u32 value, tagged;  // the child's +36 and +40
    } cases[] = {
        {"spawn and tag, marking tag", 2, true, 4, 2, 1109, 77, 1},
        {"spawn and tag, other tag", 2, true, 3, 2, 1109, 77, 0},
        {"spawn and tag without a record: tag 0, value left", 2, false, 0, 2, 1109, 999, 0},
        {"spawn with an id", 7, true, 0, 7, 1107, 77, UNTOUCHED},
        {"spawn with an id but no record: state 3", 7, false, 0, 3, 1102, 0, 0},
        {"a kind the factory cannot make: state 3", 12, true, 0, 3, 1102, 0, 0},
        {"beyond the tables: stored, then state 3", 20, true, 4, 3, 1102, 0, 0},
        {"nothing", 1, true, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 n = make(1051);
        record(c.tag, 77);
        set_state(n, c.state, c.with_record ? RECORD : 0u);
        EXPECT_EQ(state(n), c.end_state);
        EXPECT_EQ(child_kind(n), c.kind);
        if (c.kind != 0) {
            EXPECT_EQ(get(child(n), spawned_child::value), c.value);
            if (c.tagged != UNTOUCHED) {
                EXPECT_EQ(get(child(n), spawned_child::tagged), c.tagged);
            }
        }
        EXPECT_TRUE(g_reports.empty());
    }
    // The report: to the group, flagged, the brain's mode back to 0.
    const u32 r = make(1051);
    set_state(r, 9);
    EXPECT_EQ(g_reports, std::vector<u32>{group_report::REACHED});
    EXPECT_EQ(get(r, state_base::reported), 1u);
    EXPECT_EQ(get(BRAIN, node_brain::mode), 0u);
    EXPECT_EQ(child(r), 0u);
    // Forward: the record's values go to the child's own set_state (kind 1110's, which takes the
    // first as its state).
    const u32 f = make(1051);
    record(0, 6, 9);
    set_state(f, 4, RECORD);
    ASSERT_EQ(child_kind(f), 1110);
    EXPECT_EQ(rd32(child(f) + 32), 6u);
    // Bind: the kind-1108 child gets the record's object and path.
    const u32 b = make(1051);
    record(0, 31, 2);
    set_state(b, 5, RECORD);
    ASSERT_EQ(child_kind(b), 1108);
    EXPECT_EQ(rd32(child(b) + 40), 31u);
    EXPECT_EQ(rd32(child(b) + 44), 2u);
    // The owner's object: the path follower is set up on it (a path of table G that it follows
    // from its own distance along); without an owner on no object, and it ends at once.
    for (u32 i = 0; i < path_object::size; i += 4) put_word(PATH + i, 0);
    set(PATH, path_object::id, HELD);
    set(PATH, path_object::path_kind, 3u);
    id_table_init(ctx, entry::type803c_objects_by_id, 2);
    id_table_insert(ctx, entry::type803c_objects_by_id, PATH, Flavour::game);
    // One path of three points: the distance along it is the one stored for its point 1.
    constexpr u32 RECS = AREA + 0xA00, PTS = AREA + 0xA40, LENGTHS = AREA + 0xA80;
    set(PATH, path_object::record_count, 1u);
    set(PATH, path_object::records, RECS);
    for (u32 i = 0; i < 7; ++i) put_word(RECS + 4 * i, 0);
    set(RECS, path_record::point_count, 3u);
    set(RECS, path_record::points, PTS);
    set(RECS, path_record::distances, LENGTHS);
    for (u32 i = 0; i < 9; ++i) put_float(PTS + 4 * i, 0.0f);
    put_float(LENGTHS, 2.5f);
    const u32 o = make(1051);
    set_state(o, 6);
    ASSERT_EQ(child_kind(o), 1159);
    EXPECT_EQ(get(child(o), kind1159::path_id), HELD);
    EXPECT_EQ(get(child(o), kind1159::state), 3);
    EXPECT_EQ(get(child(o), kind1159::along), 2.5f);
    set(BRAIN, node_brain::owner, 0u);
    const u32 lone = make(1051);
    set_state(lone, 6);
    ASSERT_EQ(child_kind(lone), 1159);
    EXPECT_EQ(get(child(lone), kind1159::path_id), 999u);
    EXPECT_TRUE(node_has(child(lone), logic_node::FLAG_FAILED));
    // With the message: the child takes it first; a child that cannot be made leads to state 0.
    const u32 m = make(1051);
    message(MSG, 77);
    joined();
    set_state(m, 10, 0u, MSG);
    EXPECT_EQ(child_kind(m), 1157);
    // Kind 1157 is built: its own handler takes the message (its tests cover it), so only the
    // start shows here.
    EXPECT_EQ(joined(), "act 1157");
}

TEST_F(StateChildTest, ExitReleasesTheStatesChildOnlyInsideTheTable) {
    const u32 n = make(1051);
    set_state(n, 2);
    const u32 c = child(n);
    ASSERT_NE(c, 0u);
    const std::string t = tag_of(c);  // the kind-1109 class keeps its object id where the log reads a tag
    joined();
    set_state(n, 1);
    EXPECT_EQ(child(n), 0u);
    EXPECT_EQ(joined(), "deact " + t + ",dtor " + t);
    // A state above the tables has no exit action: its child stays.
    set_state(n, 2);
    set(n, state_base::state, 20);
    set_state(n, 1);
    EXPECT_EQ(child_kind(n), 1109);
}

// A node pool with no free node: the fallback state cannot be carried out either, and the node
// stays in it instead of entering it again and again.
TEST_F(StateChildTest, AFallbackThatFailsToo) {
    const u32 n = make(1057);
    std::vector<u32> held;
    while (const u32 e = node_pool_take()) held.push_back(e);
    set_state(n, 2);
    EXPECT_EQ(state(n), 3);
    EXPECT_EQ(child(n), 0u);
    set_state(n, 10);  // spawn with the message leads to state 0, whose entry does nothing
    EXPECT_EQ(state(n), 0);
    for (const u32 e : held) node_pool_give(e);
}

TEST_F(StateChildTest, UpdateTurnsTheChildsEndBitsIntoStates) {
    struct Case {
        i32 state;
        u32 bits;
        i32 end_state;
        std::vector<u32> reports;
    } cases[] = {
        {7, logic_node::FLAG_FAILED, 3, {11}}, {2, logic_node::FLAG_FAILED | logic_node::FLAG_DONE, 3, {11}},
        {1, logic_node::FLAG_FAILED, 1, {10}}, {10, logic_node::FLAG_DONE, 1, {}},
        {13, logic_node::FLAG_DONE, 1, {}},    {3, logic_node::FLAG_DONE, 3, {10}},
        {2, 0, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.state << " bits " << c.bits);
        const u32 n = make(1051);
        set_state(n, 2);
        node_flags_set(child(n), c.bits);
        set(n, state_base::state, c.state);
        g_reports.clear();
        gcall<entry::state_child_update>(ctx, n);
        EXPECT_EQ(state(n), c.end_state);
        EXPECT_EQ(g_reports, c.reports);
    }
    // Without a child only the posted state is delivered.
    const u32 n = make(1051);
    EXPECT_EQ(gcall<entry::kind1051_start>(ctx, n), 1u);
    EXPECT_EQ(state(n), 0);
    set(n, state_base::pending, 9);
    gcall<entry::state_child_update>(ctx, n);
    EXPECT_EQ(state(n), 9);
    EXPECT_EQ(get(n, state_base::pending), 0);
}

TEST_F(StateChildTest, MessagesOfTheClass) {
    const u32 n = make(1051);
    set(BRAIN, node_brain::flags, 0x100u);
    message(MSG, 0x8093);
    EXPECT_EQ(gcall<entry::state_child_handle_msg>(ctx, n, u32{MSG}), 1u);
    EXPECT_EQ(get(BRAIN, node_brain::flags), 0x110u);
    EXPECT_EQ(state(n), 0);
    // 63: report 11, the flag withdrawn, state 10 with the message handed on.
    set(n, state_base::reported, u8{1});
    message(MSG, 63);
    joined();
    EXPECT_EQ(gcall<entry::state_child_handle_msg>(ctx, n, u32{MSG}), 1u);
    EXPECT_EQ(g_reports, std::vector<u32>{group_report::EVENT_TAKEN});
    EXPECT_EQ(get(n, state_base::reported), 0u);
    EXPECT_EQ(state(n), 10);
    EXPECT_EQ(joined(), "act 1157");  // the built kind-1157 handler takes the message
    // A group event goes to the state base: event 0 enters state 3 without a record.
    set(PAYLOAD, group_event::event, 0u);
    message(MSG, group_event::KIND, PAYLOAD, group_event::size);
    EXPECT_EQ(gcall<entry::state_child_handle_msg>(ctx, n, u32{MSG}), 1u);
    EXPECT_EQ(state(n), 3);
    EXPECT_EQ(child_kind(n), 1102);
    EXPECT_EQ(get(child(n), spawned_child::tagged), 0u);
    message(MSG, 77);
    EXPECT_EQ(gcall<entry::state_child_handle_msg>(ctx, n, u32{MSG}), 0u);
    EXPECT_THROW(call_at((u32)state_child_handle_msg_label::at_08997C20, {n, u32{MSG}}), FatalError);
}

// The owner conditions of the four kinds: what each posts for its first update.
TEST_F(StateChildTest, OwnerConditionsPostTheFirstState) {
    struct Case {
        const char* what;
        i32 kind;
        bool owner;
        u32 w288, w676, held, team;
        i32 posted;
    } cases[] = {
        {"1052, bit 0x100", 1052, true, 0x100, 0, HELD, 0, 1},
        {"1052, no bit", 1052, true, 0xFF, 0, HELD, 0, 2},
        {"1052 without an owner", 1052, false, 0x100, 0, HELD, 0, 0},
        {"1053 without an owner", 1053, false, 0, 0, 999, 0, 0},
        {"1053 told to skip", 1053, true, 0, 4, 999, 0, 0},
        {"1053 holding nothing", 1053, true, 0, 3, 999, 8, 2},
        {"1053 holding, team bit 3", 1053, true, 0, 0, HELD, 8, 0},
        {"1053 holding, other team", 1053, true, 0, 0, HELD, 7, 2},
        {"1057 without an owner", 1057, false, 0, 0, HELD, 8, 0},
        {"1057 holding, team bit 3", 1057, true, 0, 0, HELD, 8, 0},
        {"1057 holding nothing", 1057, true, 0, 0, 999, 8, 2},
        {"1057 holding, other team", 1057, true, 0, 4, HELD, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(BRAIN, node_brain::owner, c.owner ? OWNER : 0u);
        set(OWNER, node_entity::word_288, c.w288);
        set(OWNER, node_entity::word_676, c.w676);
        set(OWNER, node_entity::object_692, c.held);
        put_word(OWNER + OWNER_BASE + 20, c.team);
        const u32 n = make(c.kind);
        EXPECT_EQ(gcall_virtual(ctx, n, kind_c::START), 1u);
        EXPECT_EQ(get(n, state_base::pending), c.posted);
        EXPECT_EQ(state(n), 0);
    }
}

TEST_F(StateChildTest, Kind1057SetState) {
    const u32 n = make(1057);
    set(BRAIN, node_brain::mode, 7u);
    set(BRAIN, node_brain::mode_argument, 5u);
    set_state(n, 1);
    EXPECT_EQ(get(BRAIN, node_brain::mode), 2u);
    EXPECT_EQ(get(BRAIN, node_brain::mode_argument), 0u);
    entry::kind1057_child_word.set(0xC0FFEE01u);
    set_state(n, 2);
    ASSERT_EQ(child_kind(n), 1109);
    EXPECT_EQ(rd32(child(n) + 44), 0xC0FFEE01u);
    // The message is not handed on: state 10's child is made without it.
    message(MSG, 77);
    joined();
    const std::string t = tag_of(child(n));  // the kind-1109 class keeps its object id where the log reads a tag
    set_state(n, 10, 0u, MSG);
    EXPECT_EQ(child_kind(n), 1157);
    EXPECT_EQ(joined(), "deact " + t + ",dtor " + t + ",act 1157");
    // The shared returns only return.
    call_at((u32)kind1057_set_state_label::at_089AA864, {n, 1u});
    EXPECT_EQ(state(n), 10);
    EXPECT_EQ(child_kind(n), 1157);
}
}  // namespace
}  // namespace logic_kind_c_state_child_unit_test
