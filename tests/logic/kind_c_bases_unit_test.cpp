// The kind-C node base and its two intermediate bases: construction over pool memory, the group
// events the state base turns into states, the posted state, the stop that gives the children
// back and withdraws the report, and the report to the group's commander.
#include <cmath>
#include <limits>
#include "game/logic/kind_c/kind_c.h"
#include "game/sides/entries.h"
#include "tests/logic/commander_reports.h"
#include "tests/logic/logic_fixture.h"
#include "tests/support/image_table.h"

namespace logic_kind_c_bases_unit_test {
namespace {
using namespace logic_test;

constexpr u32 AREA = 0x09A00000u;
constexpr u32 BRAIN = AREA;            // a brain record (the receiver's layout)
constexpr u32 ENTITY = AREA + 0x100;   // its owner: class table word -16 places the id base
constexpr u32 ENTITY_VT = AREA + 0x200;
constexpr u32 COMMANDER = AREA + 0x300;
constexpr u32 BODY = AREA + 0x400;     // a group event body
constexpr u32 STATE_VT = AREA + 0x500; // the test state class's table
constexpr u32 SET_STATE_FN = AREA + 0x600;
constexpr u32 ID_BASE = 0x40;          // where the entity's id base lies
constexpr u32 GROUP = 4100, ENTITY_ID = 5200;

struct SetState {
    u32 node;
    i32 state;
    u32 argument, message;
};
std::vector<SetState> g_set_states;
struct Report {
    u32 commander, code, entity_id;
};
std::vector<Report> g_reports;

class KindCBasesTest : public LogicFixture {
protected:
    void SetUp() override {
        LogicFixture::SetUp();
        g_set_states.clear();
        g_reports.clear();
        register_double(SET_STATE_FN, [](CpuContext& c, u32) {
            g_set_states.push_back({c.a0(), (i32)c.a1(), c.a2(), c.a3()});
        });
        // The reports reach the commander through the built dispatcher and the command table.
        register_double(SET_STATE_FN + 0x40, [](CpuContext& c, u32) {
            g_reports.push_back({c.a0(), get(c.a1(), group_report::code), get(c.a1(), group_report::entity_id)});
        });
        command_table_to(SET_STATE_FN + 0x40);
        for (u32 i = 0; i < 0x40; i += 4) put_word(STATE_VT + i, 0);
        put_word(STATE_VT + 0x30, SET_STATE_FN);
        // The entity's id base, and a commander of the group in the registry.
        put_word(ENTITY, ENTITY_VT);
        put_word(ENTITY_VT - 16, ID_BASE);
        put_word(ENTITY + ID_BASE + 4, ENTITY_ID);
        put_word(COMMANDER + 4, GROUP);
        put_word(COMMANDER + 8, 0);
        id_table_init(ctx, entry::commander_registry, 3);
        id_table_insert(ctx, entry::commander_registry, COMMANDER, Flavour::game);
        // The receiver doubles as the brain: the pool's factory and release, owner and group.
        set(RECV, node_brain::owner, ENTITY);
        set(RECV, node_brain::group_id, GROUP);
    }
    // A pool element whose words hold `fill`, built by the state base for RECV.
    u32 state_node(u32 fill = 0xA5A5A5A5u) {
        const u32 e = node_pool_take();
        for (u32 i = 0; i < state_base::size; i += 4) put_word(e + i, fill);
        gcall<entry::kind_c_mid_base_ctor>(ctx, e, u32{RECV}, 1054u);
        set(e, logic_node::vtable, STATE_VT);
        return e;
    }
    u32 event(u32 node, u32 e, u16 kind = group_event::KIND, u32 size = group_event::size, u32 body = BODY) {
        set(BODY, group_event::event, e);
        set(BODY, group_event::object_id, 999u);
        set(BODY, group_event::word, 0u);
        message(MSG, kind, body, size);
        return call(mid_base_handle_event, entry::mid_base_handle_event.addr, {node, MSG});
    }
};

TEST_F(KindCBasesTest, ConstructorsOverPoolMemory) {
    struct Case {
        u32 fill, flags;
    } cases[] = {{0xFFFFFFF7u, 0xFFFFFFF0u}, {0x0000000Fu, 0}, {0x12345678u, 0x12345670u}};
    u32 last_serial = entry::node_serial_counter.get();
    for (const Case& c : cases) {
        const u32 e = node_pool_take();
        for (u32 i = 0; i < state_base::size; i += 4) put_word(e + i, c.fill);
        gcall<entry::kind_c_base_ctor>(ctx, e, u32{BRAIN}, 1150u);
        EXPECT_EQ(get(e, logic_node::vtable), u32{entry::kind_c_base_vtable});
        EXPECT_EQ(get(e, logic_node::flags), c.flags) << std::hex << c.fill;
        EXPECT_EQ(get(e, logic_node::serial), last_serial + 1);  // counted before it is stored
        last_serial = get(e, logic_node::serial);
        EXPECT_EQ(get(e, kind_c::brain), BRAIN);
        EXPECT_EQ(get(e, logic_node::kind), 1150);
        EXPECT_EQ(get(e, logic_node::next_sibling) | get(e, logic_node::first_child), 0u);
        EXPECT_EQ(gcall<entry::node_brain_get>(ctx, e), BRAIN);
        // The derived classes' fields start at +32 and the base leaves them alone.
        EXPECT_EQ(rd32(e + 32), c.fill);
    }
    const u32 s = node_pool_take();
    for (u32 i = 0; i < state_base::size; i += 4) put_word(s + i, 0xFFFFFFFFu);
    gcall<entry::kind_c_mid_base_ctor>(ctx, s, u32{BRAIN}, 1055u);
    EXPECT_EQ(get(s, logic_node::vtable), u32{entry::kind_c_state_base_vtable});
    EXPECT_EQ(get(s, logic_node::kind), 1055);
    EXPECT_EQ(get(s, state_base::state), 0);
    EXPECT_EQ(get(s, state_base::pending), 0);
    EXPECT_EQ(get(s, state_base::reported), 0);
    EXPECT_EQ(get(s, logic_node::serial), last_serial + 1);
    const u32 p = node_pool_take();
    put_word(p + 32, 0x77u);
    gcall<entry::second_base_ctor>(ctx, p, u32{BRAIN}, 1101u);
    EXPECT_EQ(get(p, logic_node::vtable), u32{entry::kind_c_second_base_vtable});
    EXPECT_EQ(get(p, kind_c::brain), BRAIN);
    EXPECT_EQ(rd32(p + 32), 0x77u);
}

// Every state case of the image's event table, each reached through the table word the test
// writes, with the state and the argument it hands to set_state.
TEST_F(KindCBasesTest, GroupEventsSwitchTheStateThroughTheTable) {
    using L = mid_base_handle_event_label;
    struct Case {
        L label;
        i32 state;
        bool body;
    } cases[] = {{L::at_089AB9A0, 3, false}, {L::at_089AB9C4, 8, true},   {L::at_089AB9D8, 4, true},
                 {L::at_089AB9E8, 7, true},  {L::at_089AB9F8, 9, true},   {L::at_089ABA08, 10, true},
                 {L::at_089ABA18, 11, false}, {L::at_089ABA28, 12, false}, {L::at_089ABA38, 13, false}};
    const u32 n = state_node();
    for (u32 e = 0; e < group_event::EVENT_COUNT; ++e) {
        const Case& c = cases[(e * 5) % std::size(cases)];  // a table that is no identity
        image_table_put(entry::group_event_table + 4 * e, {(u32)c.label});
        g_set_states.clear();
        EXPECT_EQ(event(n, e), 1u);
        ASSERT_EQ(g_set_states.size(), 1u) << e;
        EXPECT_EQ(g_set_states[0].node, n);
        EXPECT_EQ(g_set_states[0].state, c.state) << e;
        EXPECT_EQ(g_set_states[0].argument, c.body ? BODY : 0u) << e;
        EXPECT_EQ(g_set_states[0].message, 0u);
    }
    // The case of the events the base ignores.
    image_table_put(entry::group_event_table + 4 * 6, {(u32)L::at_089AB960});
    g_set_states.clear();
    EXPECT_EQ(event(n, 6), 1u);
    EXPECT_TRUE(g_set_states.empty());
    // Entered at that case from outside, only the result is left to give.
    ctx.v0() = 0;
    EXPECT_EQ(call(mid_base_handle_event, (u32)L::at_089AB960, {n, MSG}), 1u);
}

// Messages that are not group events are declined; events the table has no word for, and
// bodies that are missing or short, are taken and change nothing.
TEST_F(KindCBasesTest, GroupEventsWithoutAnEffect) {
    for (u32 e = 0; e < group_event::EVENT_COUNT; ++e)
        image_table_put(entry::group_event_table + 4 * e, {(u32)mid_base_handle_event_label::at_089AB9A0});
    struct Case {
        const char* what;
        u32 e;
        u16 kind;
        u32 size, body, result;
    } cases[] = {
        {"other kind", 0, 0x8094, 12, BODY, 0}, {"event 14", 14, group_event::KIND, 12, BODY, 1},
        {"event -1", 0xFFFFFFFFu, group_event::KIND, 12, BODY, 1}, {"no body", 0, group_event::KIND, 0, 0, 1},
        {"11 bytes", 0, group_event::KIND, 11, BODY, 1},        {"size, no pointer", 0, group_event::KIND, 12, 0, 1},
    };
    const u32 n = state_node();
    for (const Case& c : cases) {
        g_set_states.clear();
        EXPECT_EQ(event(n, c.e, c.kind, c.size, c.body), c.result) << c.what;
        EXPECT_TRUE(g_set_states.empty()) << c.what;
    }
    EXPECT_EQ(event(n, 0), 1u);  // the same node takes a whole event
    EXPECT_EQ(g_set_states.size(), 1u);
}

TEST_F(KindCBasesTest, PendingStateIsDeliveredOnceAndCleared) {
    const u32 n = state_node();
    call(mid_base_deliver_pending, entry::mid_base_deliver_pending.addr, {n});
    EXPECT_TRUE(g_set_states.empty());
    set(n, state_base::pending, 5);
    call(mid_base_deliver_pending, entry::mid_base_deliver_pending.addr, {n});
    ASSERT_EQ(g_set_states.size(), 1u);
    EXPECT_EQ(g_set_states[0].state, 5);
    EXPECT_EQ(g_set_states[0].argument | g_set_states[0].message, 0u);
    EXPECT_EQ(get(n, state_base::pending), 0);
    call(mid_base_deliver_pending, entry::mid_base_deliver_pending.addr, {n});
    EXPECT_EQ(g_set_states.size(), 1u);
}

// The stop gives every child back to the brain (the pool gets them), clears the state and sends
// the withdrawal only for a node that had reported.
TEST_F(KindCBasesTest, StopGivesChildrenBackAndWithdrawsTheReport) {
    for (const bool reported : {false, true}) {
        const u32 n = state_node();
        const i32 before = pool_in_use();
        append(n, {make(LEAF, 'a'), make(LEAF, 'b'), make(LEAF, 'c')});
        EXPECT_EQ(pool_in_use(), before + 3);
        set(n, state_base::state, 9);
        set(n, state_base::reported, reported ? 1 : 0);
        g_reports.clear();
        call(mid_base_stop, entry::mid_base_stop.addr, {n});
        EXPECT_EQ(get(n, logic_node::first_child), 0u);
        EXPECT_EQ(pool_in_use(), before);
        EXPECT_EQ(joined(), "dtor a,dtor b,dtor c");  // given back, not stopped again
        EXPECT_EQ(get(n, state_base::state), 0);
        EXPECT_EQ(get(n, state_base::reported), 0);
        if (!reported) {
            EXPECT_TRUE(g_reports.empty());
            continue;
        }
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].commander, COMMANDER);
        EXPECT_EQ(g_reports[0].code, group_report::WITHDRAWN);
        EXPECT_EQ(g_reports[0].entity_id, ENTITY_ID);
    }
}

// The report reaches the group's commander with the code and the owner's id, unless the brain
// has no group, the commander is unknown or leaving, or the registry has no buckets.
TEST_F(KindCBasesTest, ReportsReachOnlyALiveCommander) {
    // A second commander whose id is the brain's "no group" value.
    constexpr u32 NONE_COMMANDER = COMMANDER + 0x40;
    put_word(NONE_COMMANDER + 4, 999u);
    id_table_insert(ctx, entry::commander_registry, NONE_COMMANDER, Flavour::game);
    const u32 buckets = get(entry::commander_registry, idtab::size);
    enum Setup { LIVE, NO_GROUP, UNKNOWN, LEAVING, NO_BUCKETS };
    struct Case {
        Setup setup;
        bool reaches;
    } cases[] = {{LIVE, true}, {NO_GROUP, false}, {UNKNOWN, false}, {LEAVING, false}, {NO_BUCKETS, false}, {LIVE, true}};
    for (const Case& c : cases) {
        g_reports.clear();
        set(RECV, node_brain::group_id, c.setup == NO_GROUP ? 999u : c.setup == UNKNOWN ? GROUP + 8 : GROUP);
        put_word(COMMANDER + 8, c.setup == LEAVING ? oroot::REMOVING : 0u);
        set(entry::commander_registry, idtab::size, c.setup == NO_BUCKETS ? 0u : buckets);
        gcall<entry::resolve_id56>(ctx, u32{RECV}, group_report::CHILD_ENDED);
        ASSERT_EQ(g_reports.size(), c.reaches ? 1u : 0u) << c.setup;
        if (!c.reaches) continue;
        EXPECT_EQ(g_reports[0].commander, COMMANDER);
        EXPECT_EQ(g_reports[0].code, group_report::CHILD_ENDED);
        EXPECT_EQ(g_reports[0].entity_id, ENTITY_ID);
    }
}

// The movement request: the speed clamped to [0, highest] unless taken as given (NaN speeds
// become 0, a NaN limit passes through), the direction normalised unless it is zero.
TEST_F(KindCBasesTest, MoveRequestClampsTheSpeedAndNormalisesTheDirection) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float speed, top;
        u32 set_current, as_given;
        float x, y, z;
        float want_speed, want_x, want_y, want_z;
    } cases[] = {
        {-2.0f, 5.0f, 0, 0, 3, 0, 4, 0.0f, 0.6f, 0.0f, 0.8f},
        {-2.0f, 5.0f, 0, 1, 3, 0, 4, -2.0f, 0.6f, 0.0f, 0.8f},
        {9.0f, 5.0f, 1, 0, 0, -2, 0, 5.0f, 0.0f, -1.0f, 0.0f},
        {9.0f, 5.0f, 0, 0x100, 0, 0, 0, 5.0f, 0.0f, 0.0f, 0.0f},  // only the low byte counts
        {NaN, 5.0f, 1, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f},
        {2.0f, NaN, 0, 0, 1, 1, 0, NaN, 0.70710677f, 0.70710677f, 0.0f},
        {2.0f, 5.0f, 0x1FF, 0, 0, 0, 1e-30f, 2.0f, 0.0f, 0.0f, 1e-30f},  // squared length 0 in floats
    };
    const u32 dir = AREA + 0x700;
    set(RECV, node_brain::owner, ENTITY);
    EXPECT_EQ(gcall<entry::kind_c_owner_get>(ctx, u32{RECV}), ENTITY);
    for (const Case& c : cases) {
        set(RECV, node_brain::speed_max, c.top);
        set(RECV, node_brain::speed, 77.0f);
        put_float(dir, c.x);
        put_float(dir + 4, c.y);
        put_float(dir + 8, c.z);
        ctx.setf(12, c.speed);
        gcall<entry::brain_move_dir>(ctx, u32{RECV}, dir, c.set_current, c.as_given);
        const float got = get(RECV, node_brain::speed_wanted);
        const std::string what = std::to_string(c.speed) + " top " + std::to_string(c.top);
        if (std::isnan(c.want_speed)) {
            EXPECT_TRUE(std::isnan(got)) << what;
        } else {
            EXPECT_EQ(got, c.want_speed) << what;
        }
        const bool copies = (c.set_current & 0xFF) != 0;
        EXPECT_EQ(f2u(get(RECV, node_brain::speed)), copies ? f2u(got) : f2u(77.0f)) << what;
        const u32 out = RECV + node_brain::move_dir;
        EXPECT_FLOAT_EQ(rdf(out), c.want_x) << what;
        EXPECT_FLOAT_EQ(rdf(out + 4), c.want_y) << what;
        EXPECT_FLOAT_EQ(rdf(out + 8), c.want_z) << what;
    }
}
}  // namespace
}  // namespace logic_kind_c_bases_unit_test
