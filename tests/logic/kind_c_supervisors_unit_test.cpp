// The supervising node kinds 1101, 1103 and 1109: one table of what an update does from a given
// state (a target that appears or is lost, a child that is missing, finished or failed, a spawn
// the brain refuses, kind 1103's time limit), the releases on leaving a state, the states past
// the tables and the labels entered from outside.
#include <algorithm>
#include "game/logic/core/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/pool/entries.h"
#include "tests/logic/vehicle_fixture.h"

namespace logic_kind_c_supervisors_unit_test {
namespace {
using namespace logic_test;

constexpr u32 AREA = 0x09A60000u;
constexpr u32 BRAIN = AREA, BRAIN_VT = AREA + 0x200, TRACKER = AREA + 0x400, ENTRY = AREA + 0x440, VIEW = AREA + 0x500;
constexpr u32 PERCEPT = AREA + 0x700, FN = AREA + 0x800;
constexpr u32 TARGET_ID = 4242;
constexpr float LIMIT = 5.0f, DELAY = 0.25f;
constexpr u32 N_STATE = 32, N_TIMER = 36, N_40 = 40;

std::vector<u32> g_refused;                     // kinds the brain gives no node for
std::vector<u32> g_owner_targets;               // the owner's slot +192
bool g_ground = false;                          // the brain is a ground unit's (kind 1101's factory)

enum class Child { running, missing, done, failed };

class SupervisorTest : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        g_refused.clear();
        g_owner_targets.clear();
        g_owner_targets.clear();
        make_receiver(BRAIN);
        // The brain's class: a test class over the receivers' tables whose factory slot refuses
        // the kinds listed and hands every other kind to the real factory.
        for (u32 i = 0; i < 22; ++i) put_word(BRAIN_VT + 4 * i, rd32(entry::flyer_receiver_vtable + 4 * i));
        put_word(BRAIN_VT + 40, FN);
        register_double(FN, [](CpuContext& c, u32) {
            if (std::find(g_refused.begin(), g_refused.end(), c.a1()) != g_refused.end()) {
                c.v0() = 0;
                return;
            }
            const u32 a0 = c.a0(), a1 = c.a1(), a2 = c.a2();
            c.v0() = g_ground ? gcall<entry::ground_receiver_create_node>(c, a0, a1, a2) : gcall<entry::kind_c_create>(c, a0, a1, a2);
        });
        set(BRAIN, msg_receiver::vtable, BRAIN_VT);
        set(BRAIN, node_brain::tracker, TRACKER);
        set(BRAIN, node_brain::owner, owner(0, 808));
        put_word(V_TABLES + 0x20 + 192, FN + 16);
        register_double(FN + 16, [](CpuContext& c, u32) { g_owner_targets.push_back(c.a1()); });
        for (u32 i = 0; i < 0x100; i += 4) put_word(TRACKER + i, 0);
        for (u32 i = 0; i < target_entry::size; i += 4) put_word(ENTRY + i, 0);
        set(TRACKER, target_tracker::entry, ENTRY);
        set(ENTRY, target_entry::object_id, 999u);
        gcall<entry::view_sensor_ctor>(ctx, VIEW, 0u);
        set(TRACKER, target_tracker::view, VIEW);
        entry::k1103_time_limit.set(LIMIT);
        entry::k1103_retarget_delay.set(DELAY);
        entry::k1153_action_range.set(10.0f);
        entry::k1153_action_half_angle.set(0.5f);
        entry::timed_state_angle_unit.set(1.0f);
    }
    // The objects named to the owner as its target (clearings left out).
    static std::vector<u32> targets_named() {
        std::vector<u32> out;
        for (const u32 id : g_owner_targets)
            if (id != 999u) out.push_back(id);
        return out;
    }
    u32 make(u32 kind) {
        g_ground = kind == 1101;
        return receiver_create_node(ctx, BRAIN, (i32)kind, 0u);
    }
    void set_state(u32 kind, u32 n, u32 s, u32 id = 999) {
        switch (kind) {
        case 1101: gcall<entry::kind1101_set_state>(ctx, n, s); break;
        case 1103: gcall<entry::kind1103_set_state>(ctx, n, s); break;
        default: gcall<entry::kind1109_set_state>(ctx, n, s, id); break;
        }
    }
    u32 update(u32 kind, u32 n, float dt) {
        ctx.setf(12, dt);
        switch (kind) {
        case 1101: return gcall<entry::kind1101_update>(ctx, n);
        case 1103: return gcall<entry::kind1103_update>(ctx, n);
        default: return gcall<entry::kind1109_update>(ctx, n);
        }
    }
    // The tracker names the target (1101, 1103), or the view holds the node's object (1109).
    void target(bool yes) {
        set(ENTRY, target_entry::object_id, yes ? TARGET_ID : 999u);
        // The view holds one percept, of the target or of another source.
        if (!in_view_table_) {
            id_table_push(ctx, VIEW + view_sensor::table, PERCEPT, TARGET_ID);
            in_view_table_ = true;
        }
        put_word(PERCEPT + 4, yes ? TARGET_ID : TARGET_ID + 1);
    }
    bool in_view_table_ = false;
    static std::vector<i32> children(u32 n) {
        std::vector<i32> k;
        for (u32 c = get(n, logic_node::first_child); c != 0; c = get(c, logic_node::next_sibling)) k.push_back(get(c, logic_node::kind));
        return k;
    }
};

TEST_F(SupervisorTest, UpdateTransitions) {
    struct Case {
        const char* name;
        u32 kind;
        u32 from;          // the state set before the update (its child spawned)
        bool target;
        Child child;
        std::vector<u32> refused;
        float timer;       // 1103: the time in the state before a 0.5 step
        u32 want_state;
        u32 want_flags;
        std::vector<i32> want_children;
        bool cleared;      // 1103: the tracker's target was dropped
    };
    const Case cases[] = {
        {"1101 a new node roams", 1101, 0, false, Child::running, {}, 0, 1, 0, {1151}, false},
        {"1101 a target appears", 1101, 1, true, Child::running, {}, 0, 2, 0, {1150}, false},
        {"1101 no target keeps roaming", 1101, 1, false, Child::running, {}, 0, 1, 0, {1151}, false},
        {"1101 the target is lost", 1101, 2, false, Child::running, {}, 0, 1, 0, {1151}, false},
        {"1101 the chase finished", 1101, 2, true, Child::done, {}, 0, 1, 0, {1151}, false},
        {"1101 the chase failed", 1101, 2, true, Child::failed, {}, 0, 1, 0, {1151}, false},
        {"1101 the chase is missing", 1101, 2, true, Child::missing, {}, 0, 1, 0, {1151}, false},
        {"1101 the chase goes on", 1101, 2, true, Child::running, {}, 0, 2, 0, {1150}, false},
        {"1101 the chase refused falls back to roaming", 1101, 1, true, Child::running, {1150}, 0, 1, 0, {1151}, false},
        // The roam refused fails the node, and the child test runs once more on no child.
        {"1101 the roam refused", 1101, 2, false, Child::running, {1151}, 0, 3, 12, {}, false},
        {"1103 a new node roams", 1103, 0, false, Child::running, {}, 0, 1, 0, {1154}, false},
        {"1103 a target appears", 1103, 1, true, Child::running, {}, 0, 2, 0, {1153}, false},
        {"1103 no target keeps roaming", 1103, 1, false, Child::running, {}, 0, 1, 0, {1154}, false},
        {"1103 the target is lost", 1103, 2, false, Child::running, {}, 0, 1, 0, {1154}, true},
        {"1103 the engagement finished", 1103, 2, true, Child::done, {}, 0, 1, 0, {1154}, true},
        {"1103 the engagement failed", 1103, 2, true, Child::failed, {}, 0, 1, 0, {1154}, true},
        {"1103 the engagement is missing", 1103, 2, true, Child::missing, {}, 0, 1, 0, {1154}, true},
        {"1103 at the time limit it goes on", 1103, 2, true, Child::running, {}, LIMIT - 0.5f, 2, 0, {1153}, false},
        {"1103 past the time limit it gives up", 1103, 2, true, Child::running, {}, LIMIT - 0.25f, 1, 0, {1154}, true},
        {"1103 the engagement refused falls back", 1103, 1, true, Child::running, {1153}, 0, 1, 0, {1154}, false},
        {"1103 the roam refused", 1103, 0, false, Child::running, {1154}, 0, 3, 12, {}, false},
        {"1109 a new node idles", 1109, 0, false, Child::running, {}, 0, 1, 0, {1157}, false},
        {"1109 the object comes into view", 1109, 1, true, Child::running, {}, 0, 2, 0, {1156}, false},
        {"1109 the object stays out of view", 1109, 1, false, Child::running, {}, 0, 1, 0, {1157}, false},
        {"1109 the engagement finished", 1109, 2, true, Child::done, {}, 0, 3, 4, {}, false},
        {"1109 the engagement failed", 1109, 2, true, Child::failed, {}, 0, 3, 4, {}, false},
        {"1109 the engagement is missing", 1109, 2, true, Child::missing, {}, 0, 3, 4, {}, false},
        {"1109 the engagement goes on", 1109, 2, true, Child::running, {}, 0, 2, 0, {1156}, false},
        {"1109 the engagement refused falls back", 1109, 1, true, Child::running, {1156}, 0, 1, 0, {1157}, false},
        {"1109 the idle refused", 1109, 0, false, Child::running, {1157}, 0, 3, 12, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_refused.clear();
        g_owner_targets.clear();
        target(false);
        const u32 n = make(c.kind);
        ASSERT_NE(n, 0u);
        if (c.kind == 1109) put_word(n + 36, TARGET_ID);
        if (c.from != 0) set_state(c.kind, n, c.from, TARGET_ID);
        const u32 first = get(n, logic_node::first_child);
        const bool had = first != 0 && c.child != Child::missing;
        if (c.child == Child::missing) {
            gcall<entry::node_detach_child>(ctx, n, first);
            receiver_release_node(ctx, BRAIN, first);
        }
        if (c.child == Child::done) node_flags_set(first, logic_node::FLAG_DONE);
        if (c.child == Child::failed) node_flags_set(first, logic_node::FLAG_FAILED);
        target(c.target);
        g_refused = c.refused;
        if (c.kind != 1109) put_float(n + N_TIMER, c.timer);  // kind 1109 keeps its object id there
        g_owner_targets.clear();
        const i32 in_use = pool_in_use();
        update(c.kind, n, 0.5f);
        EXPECT_EQ(rd32(n + N_STATE), c.want_state);
        EXPECT_EQ(get(n, logic_node::flags) & logic_node::FLAG_ENDED, c.want_flags);
        EXPECT_EQ(children(n), c.want_children);
        // Each change gave the old state's child back before it made the new one.
        EXPECT_EQ(pool_in_use(), in_use - (had ? 1 : 0) + (i32)c.want_children.size());
        if (c.kind == 1101) {
            EXPECT_EQ(rd8(n + N_40), c.from == 2 || c.want_state == 2 ? 1u : 0u) << "set once a chase started";
        }
        if (c.kind == 1103) {
            EXPECT_EQ(get(ENTRY, target_entry::object_id), c.cleared ? 999u : c.target ? TARGET_ID : 999u);
            if (c.cleared) { EXPECT_EQ(get(TRACKER, target_tracker::value), DELAY); }
            set(TRACKER, target_tracker::value, 0.0f);
        }
        // The pursuer child is handed the object: it names it to the owner.
        if (c.kind == 1109 && c.want_state == 2 && c.from != 2) {
            EXPECT_EQ(targets_named(), std::vector<u32>{TARGET_ID});
        } else if (c.kind == 1109) {
            EXPECT_TRUE(targets_named().empty());
        }
        if (c.kind != 1109 && c.want_state != 3 && c.timer == 0.0f && c.want_state != c.from) {
            EXPECT_EQ(rdf(n + N_TIMER), 0.0f) << "a change starts the state's time afresh";
        }
        g_refused.clear();
        if (c.kind == 1103) gcall<entry::kind1103_stop>(ctx, n);
        else if (c.kind == 1109) gcall<entry::kind1109_release_children>(ctx, n);
        else gcall<entry::kind1101_release_children>(ctx, n);
        receiver_release_node(ctx, BRAIN, n);
        EXPECT_EQ(pool_in_use(), 0);
    }
}

// Kind 1109 engages its object at once when the one who made it marked it so.
TEST_F(SupervisorTest, Kind1109EngagesAMarkedObjectAtOnce) {
    const u32 n = make(1109);
    EXPECT_EQ(rd32(n + 36), 999u);
    EXPECT_EQ(rd8(n + N_40), 0u);
    put_word(n + 36, 77);
    wr8(n + N_40, 1);
    EXPECT_EQ(update(1109, n, 0.0f), 0u);
    EXPECT_EQ(rd32(n + N_STATE), 2u);
    EXPECT_EQ(targets_named(), std::vector<u32>{77u});
}

// An ended node answers 1 and does nothing; past the tables the update does nothing and
// set_state only stores the state.
TEST_F(SupervisorTest, EndedNodesAndStatesPastTheTables) {
    for (const u32 kind : {1101u, 1103u, 1109u}) {
        SCOPED_TRACE(kind);
        const u32 n = make(kind);
        set_state(kind, n, 1);
        ASSERT_EQ(children(n).size(), 1u);
        const i32 in_use = pool_in_use();
        set_state(kind, n, 7);
        EXPECT_EQ(rd32(n + N_STATE), 7u);
        EXPECT_TRUE(children(n).empty()) << "leaving state 1 gave its child back";
        EXPECT_EQ(pool_in_use(), in_use - 1);
        target(true);
        const u32 past = update(kind, n, 0.5f);
        if (kind != 1103) { EXPECT_EQ(past, 0u); }  // kind 1103 gives no result
        EXPECT_EQ(rd32(n + N_STATE), 7u);
        if (kind != 1109) { EXPECT_EQ(rdf(n + N_TIMER), 0.5f); }
        set_state(kind, n, 5);
        EXPECT_EQ(pool_in_use(), in_use - 1) << "no enter action past the table";
        node_flags_set(n, kind == 1109 ? logic_node::FLAG_DONE : logic_node::FLAG_FAILED);
        put_word(n + N_STATE, 0);
        const u32 r = update(kind, n, 0.5f);
        if (kind != 1103) { EXPECT_EQ(r, 1u); }  // kind 1103 gives no result
        EXPECT_EQ(rd32(n + N_STATE), 0u);
        target(false);
        receiver_release_node(ctx, BRAIN, n);
    }
}

// Kind 1103 marks its brain busy while it runs and gives every child back on its stop; a tracker
// without a current entry only takes the value when an engagement is dropped.
TEST_F(SupervisorTest, Kind1103StartStopAndATrackerWithoutEntry) {
    const u32 n = make(1103);
    set(BRAIN, node_brain::flags, 0x10u);
    EXPECT_EQ(gcall<entry::kind1103_start>(ctx, n), 1u);
    EXPECT_EQ(get(BRAIN, node_brain::flags), 0x13u);
    gcall<entry::kind1103_stop>(ctx, n);
    EXPECT_EQ(get(BRAIN, node_brain::flags), 0x10u);
    set_state(1103, n, 1);
    target(true);
    update(1103, n, 0.1f);
    ASSERT_EQ(children(n), std::vector<i32>{1153});
    set(TRACKER, target_tracker::entry, 0u);
    update(1103, n, 0.1f);
    EXPECT_EQ(rd32(n + N_STATE), 1u);
    EXPECT_EQ(get(TRACKER, target_tracker::value), DELAY);
    EXPECT_EQ(children(n), std::vector<i32>{1154});
    EXPECT_EQ(g_owner_targets, std::vector<u32>{999u}) << "the engaging child's stop cleared the owner's target";
    gcall<entry::kind1103_stop>(ctx, n);
    EXPECT_TRUE(children(n).empty());
    EXPECT_EQ(pool_in_use(), 1);
}

// Entered from outside, the actionless cases return and every other label is fatal.
TEST_F(SupervisorTest, LabelsFromOutside) {
    make(1103);
    const i32 in_use = pool_in_use();
    using U1 = kind1101_update_label;
    using S9 = kind1109_set_state_label;
    using S0 = kind1103_set_state_label;
    for (const u32 at : {(u32)U1::at_08999000, (u32)S9::at_089A03C8, (u32)S0::at_0899C31C}) {
        call_at(at, {0u, 1u, 999u});
        EXPECT_EQ(pool_in_use(), in_use);
    }
    for (const u32 at : {(u32)U1::at_0899902C, (u32)S9::at_089A03FC, (u32)S0::at_0899C2D4,
                         (u32)kind1103_update_label::at_0899C1A4})
        EXPECT_THROW(call_at(at, {0u, 1u, 999u}), FatalError) << std::hex << at;
}
}  // namespace
}  // namespace logic_kind_c_supervisors_unit_test
