// The group strategies of kinds 1019, 1027/1028 and 1016: the matrix row kind 1019's decision
// fills and the chain moving to that mode only from the next update on; the goal approach's
// decision table, its step at the goal and its notices; the outnumbered count around the goal,
// its alert and the start step of kind 1016.
#include "game/objects/entries.h"
#include "tests/support/image_table.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/planners/planners.h"
#include "game/math/game_rng.h"
#include "game/replicated/carryable/entries.h"
#include "game/session/messages/entries.h"
#include "game/entities/companion/entries.h"
#include "game/replicated/level/entries.h"
#include "game/sides/entries.h"
#include "tests/support/companion_shape.h"
#include "tests/logic/kind_node_fixture.h"
#include "tests/support/object_message_log.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_kind_a_group_b_unit_test {
namespace {
using namespace logic_test;

// Kind 1019's matrix is read as 3 rows by 3 columns. The goal approach and kind 1016 chains have a
// fourth mode, so their tests spell out 4 instead of using this.
constexpr u32 MODES = 3;
// A float at byte 80 of the group. The limit itself does not count as passed: with 3.0 here a
// score of 3.5 opens row 2, while exactly 3.0 does not.
constexpr Field<float, 80> score_limit;
// Doubles log through the same list the fixture reads. kn_log() hands back the lines joined by
// commas and empties the list, so each check sees just what happened since the last one, and a
// bare kn_log() call throws away earlier noise.
void log_line(const std::string& s) { g_kn_log.push_back(s); }

// Cells are 4-byte floats laid out along the row, so cell (1, 2) lies 8 bytes past the start of
// row 1.
float cell(u32 chain, u32 r, u32 i) { return rdf(square_table::row(chain, r) + 4 * i); }

class Kind1019Test : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        // The real mode chain runs; its draws map onto [0, 0.5), below the weight a single filled
        // row gives its state, so a step always moves to that row's state.
        entry::square_table_hold_start.set(0.0f);
        entry::square_table_unit.set(1.0f);
        entry::square_table_chosen.set(1.0f);
        // A draw below 2^31 times 2^-31 and then 0.5 cannot pass 0.5, while a filled row gives its
        // state 0.75. That margin makes the tests independent of the generator seeds; a row value
        // of 0.5 or less would bring chance back in.
        entry::square_table_draw_scale_a.set(1.0f / 2147483648.0f);
        entry::square_table_draw_scale_b.set(0.5f);
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x0BADF00Du);
        // The group's own formation test runs: the centre lies away from the members, so the
        // group is in formation only by its override byte.
        entry::formation_reach_tolerance.set(1.0f);
        // The leader stands at x 0, 50 units from this centre against a tolerance of 1, so the
        // measured formation test fails in each case and the override byte alone decides.
        vec(50, 0, 0, LIST + member_list::centre);
        // Each mode's handler is swapped for one that logs its number, which lets a test read from
        // the log which mode an update ran.
        register_double(KN_FN + 0x100, [](CpuContext&, u32) { log_line("mode0"); });
        register_double(KN_FN + 0x110, [](CpuContext&, u32) { log_line("mode1"); });
        register_double(KN_FN + 0x120, [](CpuContext&, u32) { log_line("mode2"); });
        // This slot gets a callable double that leaves no log line, so the expected logs hold mode
        // lines only.
        register_double(KN_FN + 0x140, [](CpuContext&, u32) {});
        const u32 vt = entry::kind1019_vtable;
        // Mode m is reached through slot 0x34 + 4 * m, so mode 2 uses 0x3C. The patch goes into
        // the class's table, which the constructor then stores in the node.
        put_word(vt + 0x34, KN_FN + 0x100);
        put_word(vt + 0x38, KN_FN + 0x110);
        put_word(vt + 0x3C, KN_FN + 0x120);
        put_word(vt + 0x48, KN_FN + 0x140);
        // Distances are compared squared: 16 stands for 4 units, and exactly 4 units no longer
        // counts as near.
        entry::kind1019_near_goal_dist2.set(16.0f);
        entry::kind1019_row_value.set(0.75f);
        set(LIST, member_list::goal_id, 999u);
        set(LIST, score_limit, 3.0f);
        // The node comes from the pool as raw storage and the constructor fills it in place,
        // taking the receiver through which the node later finds its group.
        node_ = node_pool_take();
        call_at(guest_entry_address(entry::kind1019_ctor), {node_, u32{RECV}});
        // Drops whatever construction logged, so a test starts with an empty log.
        kn_log();
    }
    u32 chain() const { return get(node_, kind_a::chain); }
    // The rows that hold any weight, as a string of row numbers.
    std::string filled_rows() const {
        // A row is listed when one or more of its cells is non-zero. An identity matrix therefore
        // reads "012", and a decision that cleared it and filled row 2 reads "2"; a missed clear
        // shows up as extra digits.
        std::string out;
        for (u32 r = 0; r < MODES; ++r) {
            bool any = false;
            for (u32 i = 0; i < MODES; ++i) any = any || cell(chain(), r, i) != 0.0f;
            if (any) out += std::to_string(r);
        }
        return out;
    }
    void decide() { call(kind1019_decide, entry::kind1019_decide.addr, {node_}); }
    u32 node_ = 0;
};

TEST_F(Kind1019Test, MadeWithAThreeModeChainInModeZero) {
    EXPECT_EQ(get(node_, logic_node::kind), 1019);
    EXPECT_EQ(get(node_, logic_node::vtable), u32{entry::kind1019_vtable});
    EXPECT_EQ(get(chain(), mode_chain::count), 3);
    EXPECT_EQ(get(chain(), mode_chain::mode), 0);
    EXPECT_EQ(call(kind1019_activate, entry::kind1019_activate.addr, {node_}), 1u);
}

// One node serves all the cases, so a single row in the result also proves that each decision
// wipes the row left by the case before it.
TEST_F(Kind1019Test, DecisionFillsOneRow) {
    // The leader must be alive, or the formation test's clean-up would take it away along with the
    // dead member and the count would prove nothing.
    put_float(add_member(0, 5001, 0, 0, 0) + M_FIRST + 40, 1.0f);  // alive
    // A dead member behind the leader: the formation test, when it runs on a group without its
    // override, removes it first; so its leaving tells that the test was asked.
    const auto dead_behind = [this] {
        // Refills the second place only after a case has removed the dead member, so each decision
        // begins with a group of two.
        if (get(LIST, member_list::count) == 1u) add_member(1, 5002, 0, 0, 0);
    };
    struct Case {
        const char* what;
        // The leader stays at x 0, so goal_x is its distance from the goal: 3 squares to 9, below
        // 16, while 4 gives 16 and is already too far.
        float score, goal_x;
        // When this byte is set, the far branch picks row 1 without asking the formation test.
        u8 ordered;
        // The override byte. At 1 it answers the formation test before any clean-up of dead
        // members.
        u32 formed;
        const char* rows;
        // Whether the decision is expected to reach the formation test at all. A high score near
        // the goal settles on row 2 first, so the first case expects no question.
        bool asks_formed;
    } cases[] = {
        {"scored above the limit, leader near", 3.5f, 3.0f, 0, 0, "2", false},
        {"score equal to the limit", 3.0f, 3.0f, 0, 0, "0", true},
        {"leader exactly at the threshold", 3.5f, 4.0f, 0, 1, "1", true},
        {"far, formed", 9.0f, 10.0f, 0, 1, "1", true},
        {"far, ordered: formation not asked", 9.0f, 10.0f, 1, 0, "1", false},
        {"low score, near, nothing else", 1.0f, 1.0f, 0, 0, "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_float(LIST + member_list::scores, c.score);
        vec(c.goal_x, 0, 0, LIST + member_list::goal_position);
        set(node_, kind_a::destination_ordered, c.ordered);
        set(LIST, member_list::formed, (u8)c.formed);
        dead_behind();
        decide();
        EXPECT_EQ(filled_rows(), c.rows);
        // Turns the expected digit into a row index, '2' into 2. This works because each case
        // expects a single row.
        const u32 r = (u32)(c.rows[0] - '0');
        for (u32 i = 0; i < MODES; ++i) EXPECT_EQ(cell(chain(), r, i), 0.75f);
        // The count falls to 1 only if the test was asked and had no override. For "far, formed"
        // it is asked but the byte answers, so both sides are false and the dead member stays.
        EXPECT_EQ(get(LIST, member_list::count) == 1u, c.asks_formed && c.formed == 0) << "the dead member removed";
    }
}

TEST_F(Kind1019Test, WithoutAGroupTheLastRowStays) {
    add_member(0, 5001, 0, 0, 0);
    put_float(LIST + member_list::scores, 5.0f);
    // A score of 5 is above the limit of 3 and the leader is at the goal, so row 2 is filled and
    // there is something to preserve.
    decide();
    EXPECT_EQ(filled_rows(), "2");
    kn_log();
    set(RECV, logic_receiver::owner, 0u);
    // With the receiver's owner at 0 there is no group to read. The decision has to return before
    // it clears the matrix, or the chain would be left with empty rows.
    decide();
    EXPECT_EQ(kn_log(), "") << "no clear without a group";
    EXPECT_EQ(filled_rows(), "2");
}

TEST_F(Kind1019Test, TheModeFollowsOneUpdateLater) {
    put_float(add_member(0, 5001, 0, 0, 0) + M_FIRST + 40, 1.0f);  // alive, off its spot: not in formation
    put_float(LIST + member_list::scores, 5.0f);  // near the goal at the origin: row 2
    set(chain(), mode_chain::countdown, -1.0f);
    // The time step travels in float register 12. The later updates in this test rely on the same
    // 0.5, which is why the countdown moves by halves.
    ctx.setf(12, 0.5f);
    // The move to mode 2 proves the order inside the update: handler, decision, chain step. On the
    // untouched identity matrix a step from mode 0 would stay in mode 0, so row 2 must already be
    // filled when the chain draws.
    call(kind1019_update, entry::kind1019_update.addr, {node_});
    EXPECT_EQ(kn_log(), "mode0") << "the old mode runs, then the chain moves";
    EXPECT_EQ(get(chain(), mode_chain::mode), 2);
    EXPECT_EQ(filled_rows(), "2") << "the decision cleared the identity and filled its row";
    // After a step the state vector holds 1 for the chosen mode and 0 elsewhere, so the next step
    // starts from a certain state and not from a blend.
    for (u32 i = 0; i < MODES; ++i) EXPECT_EQ(rdf(square_table::vector(chain()) + 4 * i), i == 2 ? 1.0f : 0.0f);
    call(kind1019_update, entry::kind1019_update.addr, {node_});
    EXPECT_EQ(kn_log(), "mode2");
    EXPECT_EQ(get(chain(), mode_chain::mode), 2);
    // A hold keeps the chain where it is until a tick finds the countdown already negative.
    put_float(LIST + member_list::scores, 0.0f);  // row 0 from now on
    set(chain(), mode_chain::holding, 1);
    set(chain(), mode_chain::countdown, 0.75f);
    // From 0.75 the countdown goes to 0.25 and then -0.25. The update that takes it below zero
    // does not yet release the hold. These values are exact in binary, so comparing them for
    // equality is sound.
    for (const float left : {0.25f, -0.25f}) {
        call(kind1019_update, entry::kind1019_update.addr, {node_});
        EXPECT_EQ(get(chain(), mode_chain::countdown), left);
        EXPECT_EQ(get(chain(), mode_chain::holding), 1);
        EXPECT_EQ(get(chain(), mode_chain::mode), 2);
        // Decisions go on during a hold: row 0 is filled while the chain still sits in mode 2.
        EXPECT_EQ(filled_rows(), "0");
    }
    // This update finds -0.25 on entry, drops the hold and takes the step towards the row that has
    // been waiting.
    call(kind1019_update, entry::kind1019_update.addr, {node_});
    EXPECT_EQ(get(chain(), mode_chain::holding), 0);
    EXPECT_EQ(get(chain(), mode_chain::mode), 0);
    kn_log();
}

// ---- Kinds 1027 and 1028 and kind 1016 -----------------------------------------------------------
constexpr u32 SECOND_VT = KN_AREA + 0x5200;  // the members' id base table (active slot +0x3C)
// Object i starts at OBJECTS + 0x400 * i, so two objects in use at once need different indexes or
// the later one overwrites the earlier.
constexpr u32 OBJECTS = KN_AREA + 0x10000;   // goals and other objects, 0x400 apart
// Nodes are 0x100 apart and OBJECTS begins 0x4000 further on, which leaves room for 64 nodes
// before they run into the objects.
constexpr u32 TREE_NODES = KN_AREA + 0xC000;
// The life value, a float: 1 makes a member count as living, 0 as dead.
constexpr u32 M_LIFE = M_FIRST + 40;
// Measured from the start of the object, unlike the address the active slot receives.
constexpr u32 M_INACTIVE = 0x3F8;

// The mode chain's set-up shared by the strategy tests: the real chain runs, its draws landing
// below the weight one filled row gives its state.
void real_chain_constants() {
    entry::square_table_hold_start.set(0.0f);
    entry::square_table_unit.set(1.0f);
    entry::square_table_chosen.set(1.0f);
    entry::square_table_draw_scale_a.set(1.0f / 2147483648.0f);
    entry::square_table_draw_scale_b.set(0.5f);
    entry::square_table_forced_hold.set(0.0f);
}

// Common ground for kinds 1027, 1028 and 1016: it patches their tables with logging doubles, runs
// the start-up constructors their code relies on, and offers builders for members, outside objects
// and logic trees.
class GroupStrategyTest : public KindNodeFixture {
protected:
    // The group's four pressures, adding up to `total` (quadrants 0 and 2 hold it).
    static void set_pressure(float total) {
        // Splits the total so that no single quadrant holds it: 3.5 becomes 2.5 and 1.0. Code that
        // read only the first quadrant would see 2.5, under the bar of 3, and fail the scored
        // case.
        const float a = total >= 1.0f ? total - 1.0f : total;
        wrf(LIST + member_list::scores, a);
        wrf(LIST + member_list::scores + 4, 0.0f);
        wrf(LIST + member_list::scores + 8, total - a);
        wrf(LIST + member_list::scores + 12, 0.0f);
    }
    // The group's formation record, set up by the real kind-8 initialiser.
    static bool shaped_kind8() {
        // The shape number alone could have been written by hand. The 1.5 is the scale set in
        // SetUp, so finding it in the record shows that the initialiser really ran.
        return get(LIST, member_list::formation_shape) == 8u && rdf(LIST + member_list::formation + 44) == 1.5f;
    }
    void SetUp() override {
        KindNodeFixture::SetUp();
        next_node_ = 0;
        real_chain_constants();
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x0BADF00Du);
        // The real pressure sum and kind-8 formation initialiser run: the image's kind-8 scale.
        entry::formation_k8_scale.set(1.5f);
        // The slot is called with the address of the second base, so M_SECOND is taken off to
        // reach the object. It answers 1 while the inactive byte is 0.
        register_double(KN_FN + 0x200, [](CpuContext& c, u32) { c.v0() = rd8(c.a0() - M_SECOND + M_INACTIVE) == 0 ? 1u : 0u; });
        // Members lie 0x400 apart, so the address gives the index: MEMBERS + 0x800 logs as member
        // 2. The second number is the argument passed to the slot.
        register_double(KN_FN + 0x210, [](CpuContext& c, u32) {
            log_line("follow " + std::to_string((c.a0() - MEMBERS) / 0x400) + " " + std::to_string(c.a1()));
        });
        // Logs who was told, the message kind and the second word of the payload, which the notice
        // test expects to be the linked object's id.
        register_double(KN_FN + 0x240, [](CpuContext& c, u32) {
            const u32 body = get(c.a1(), netmsg::payload);
            log_line("notice " + std::to_string((c.a0() - MEMBERS) / 0x400) + " " + std::to_string(get(c.a1(), netmsg::kind)) +
                     " " + std::to_string(rd32(body + 4)));
        });
        register_double(KN_FN + 0x250, [](CpuContext&, u32) { log_line("replan"); });
        register_double(KN_FN + 0x260, [](CpuContext&, u32) {});
        // These names give the slot's byte offset in decimal: 0x34 is 52, 0x38 is 56 and 0x3C is
        // 60, for modes 0, 1 and 2 of the goal approach and modes 1, 2 and 3 of kind 1016.
        register_double(KN_FN + 0x270, [](CpuContext&, u32) { log_line("slot52"); });
        register_double(KN_FN + 0x280, [](CpuContext&, u32) { log_line("slot56"); });
        register_double(KN_FN + 0x290, [](CpuContext&, u32) { log_line("slot60"); });
        // Zeroes the whole table first, so a slot that was not set up on purpose holds 0 and not a
        // leftover from an earlier test.
        for (u32 i = 0; i < 0x40; i += 4) put_word(SECOND_VT + i, 0);
        put_word(SECOND_VT + 0x3C, KN_FN + 0x200);
        put_word(MEMBER_VT + 0x98, KN_FN + 0x210);
        put_word(MEMBER_VT + 0x04, KN_FN + 0x240);
        for (const u32 vt : {u32{entry::kind1027_vtable}, u32{entry::kind1028_vtable}, u32{entry::kind1016_vtable}}) {
            for (u32 i = 0; i < 0x80; i += 4) put_word(vt + i, 0);
            put_word(vt + 0x34, KN_FN + 0x270);
            put_word(vt + 0x38, KN_FN + 0x280);
            put_word(vt + 0x3C, KN_FN + 0x290);
            put_word(vt + 0x48, KN_FN + 0x260);
            // The slot behind "replan". In the tests below it runs when a mode request is taken,
            // on activation and in kind 1016's start step, so the log tells a taken request from a
            // refused one.
            put_word(vt + 0x58, KN_FN + 0x250);
        }
        // The item and post tables must be built before a strategy is constructed or run against
        // them, so both start-up constructors come ahead of any make() call.
        gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
        entry::kind_a_arrive_dist2.set(0.01f);
        set(LIST, member_list::goal_id, 999u);
    }
    // Builds a strategy node on the shared receiver and forgets what its constructor logged.
    u32 make(const GuestEntry& ctor) {
        const u32 n = node_pool_take();
        call_at(guest_entry_address(ctor), {n, u32{RECV}});
        g_kn_log.clear();
        return n;
    }
    // A member that passes the living and active checks, carries its team in the word at +4 and
    // has 999, the "none" id, as its assignment. Tests then spoil one property at a time, for
    // example by setting the life to 0.
    u32 live_member(u32 i, u32 id, float x, u32 team = 0, bool receiver = true) {
        const u32 m = add_member(i, id, x, 0, 0, receiver);
        put_word(m + M_SECOND, SECOND_VT);
        put_float(m + M_LIFE, 1.0f);
        put_word(m + 4, team);
        set(m, member_state::assignment, 999u);
        return m;
    }
    // An object outside the group at x, registered in `table` under `id`.
    u32 object(u32 table, u32 i, u32 id, float x, u32 team = 0) {
        const u32 o = OBJECTS + 0x400 * i;
        // Slots are reused from case to case, so the block is wiped first; otherwise an inactive
        // byte set by one case would leak into the next.
        for (u32 off = 0; off < 0x400; off += 4) put_word(o + off, 0);
        put_word(o, MEMBER_VT);
        put_word(o + M_FIRST, MEMBER_VT);
        put_word(o + M_SECOND, SECOND_VT);
        put_word(o + M_SECOND + 4, id);
        put_word(o + 4, team);
        put_float(o + M_POS, x);
        put_float(o + M_LIFE, 1.0f);
        // The link word starts at 999, meaning no linked object. The goal tests overwrite it on
        // the goal.
        put_word(o + M_FIRST + 52, 999);
        // Registered last, once the id, team, position and life are in place, and under the same
        // id that the object itself carries.
        id_table_push(ctx, table, o, id);
        return o;
    }
    // A logic node of `kind` in member `member_index`'s tree: its root, or a child of `under`.
    u32 tree_node(i32 kind, u32 member_index, u32 under = 0) {
        const u32 n = TREE_NODES + 0x100 * next_node_++;
        for (u32 off = 0; off < 0x100; off += 4) wr32(n + off, 0);
        const u32 r = member_receiver(member_index);
        gcall<entry::node_base_ctor>(ctx, n, (u32)kind, r);
        set(n, logic_node::vtable, u32{entry::node_base_vtable});
        // A node without a parent becomes the top of the member's receiver stack, so the root has
        // to be made before its children, as in tree_node(1001, 0, tree_node(1000, 0)).
        if (under != 0) call(node_append_child, entry::node_append_child.addr, {under, n});
        else set(r, msg_receiver::stack_top, n);
        return n;
    }
    // Gives the posts as "member:kind" in posting order, with the kind in decimal (0x8053 reads
    // 32851), and empties the list so the next check starts afresh.
    std::string posted() {
        std::string s;
        for (const Posted& p : g_posted) s += (s.empty() ? "" : ",") + std::to_string(p.member) + ":" + std::to_string(p.kind);
        g_posted.clear();
        return s;
    }
    u32 next_node_ = 0;
};

class GoalApproachTest : public GroupStrategyTest {
protected:
    void SetUp() override {
        GroupStrategyTest::SetUp();
        // The two kinds get different values for each setting, so a strategy that reads the other
        // kind's constant lands on a wrong hold or threshold and fails.
        entry::kind1027_activation_hold.set(0.5f);
        entry::kind1027_notice_period.set(2.0f);
        entry::kind1027_mode1_hold.set(3.0f);
        // Squared distances again: 25 and 36 mean arrival at 5 and 6 units, 16 and 9 mean holding
        // at 4 and 3 units.
        entry::kind1027_arrival_dist2.set(25.0f);
        entry::kind1027_mode2_hold.set(4.0f);
        entry::kind1027_holding_dist2.set(16.0f);
        entry::kind1027_reorder_dist2.set(1.0f);
        entry::kind1028_activation_hold.set(0.25f);
        entry::kind1028_notice_period.set(1.0f);
        entry::kind1028_mode1_hold.set(5.0f);
        entry::kind1028_arrival_dist2.set(36.0f);
        entry::kind1028_mode2_hold.set(6.0f);
        entry::kind1028_holding_dist2.set(9.0f);
        entry::kind1028_reorder_dist2.set(2.0f);
        live_member(0, 5001, 0, 1);
        // The group's own formation test runs: the centre lies away from the leader, so the
        // group is in formation only by its override byte.
        entry::formation_reach_tolerance.set(1.0f);
        vec(50, 0, 0, LIST + member_list::centre);
        goal_ = object(entry::type8018_objects_by_id, 0, 8001, 0);
        set(LIST, member_list::goal_id, 8001u);
        // Both strategies hang on one receiver and share the group and the goal, but each has its
        // own chain, so a test can drive either without moving the other.
        n1027_ = make(entry::kind1027_ctor);
        n1028_ = make(entry::kind1028_ctor);
    }
    u32 goal_ = 0, n1027_ = 0, n1028_ = 0;
};

TEST_F(GoalApproachTest, MadeAndStarted) {
    for (const u32 n : {n1027_, n1028_}) {
        // The notice countdown starts at 0, so the first hook call with a positive step finds it
        // run out.
        EXPECT_EQ(rdf(n + 240), 0.0f);
        EXPECT_EQ(get(get(n, kind_a::chain), mode_chain::count), 4);
    }
    EXPECT_EQ(get(n1027_, logic_node::kind), 1027);
    EXPECT_EQ(get(n1028_, logic_node::vtable), u32{entry::kind1028_vtable});
    const u32 chain = get(n1028_, kind_a::chain);
    set(chain, mode_chain::mode, 2);
    set(chain, mode_chain::holding, 1);
    EXPECT_EQ(call(kind1028_activate, entry::kind1028_activate.addr, {n1028_}), 1u);
    // The chain was put in mode 2 and held beforehand, so reaching mode 0 shows that activation
    // overrides a hold.
    EXPECT_EQ(get(chain, mode_chain::mode), 0) << "forced";
    EXPECT_EQ(get(chain, mode_chain::countdown), 0.25f);
    EXPECT_EQ(kn_log(), "replan");
}

TEST_F(GoalApproachTest, DecisionTable) {
    constexpr i32 NONE = -1;
    struct Case {
        const char* what;
        bool first;  // 1027
        i32 mode;
        // Also the distance, as the leader is at x 0. Arrival includes its mark (5 squares to 25
        // and passes). Holding does not for a newly arrived 1027 (3.9 holds, 4 fails), yet once in
        // mode 3 it may stay at exactly 4 and leaves at 4.1.
        float goal_x;
        u32 link;  // 999: none; 5001 resolves; 4242 does not
        float score;
        u32 formed;
        i32 to;  // NONE: no request
        // A forced request goes through even while the chain is held; an unforced one is dropped
        // until the hold ends.
        u32 force;
        float hold;
    } cases[] = {
        {"1027 start, not formed", true, 0, 9, 999, 0, 0, 1, 0, 3},
        {"1027 start, formed", true, 0, 9, 999, 0, 1, 1, 1, 3},
        {"1028 start, formed", false, 0, 9, 999, 0, 1, 1, 1, 5},
        {"1027 approach, at the arrival mark", true, 1, 5, 999, 0, 0, 2, 1, 4},
        {"1027 approach, beyond it", true, 1, 5.01f, 999, 0, 0, NONE, 0, 0},
        {"1028 approach, at the arrival mark", false, 1, 6, 999, 0, 0, 2, 1, 6},
        {"1027 arrived, holding", true, 2, 3.9f, 999, 0, 0, 3, 1, 3},
        {"1027 arrived, at the holding mark", true, 2, 4, 999, 0, 0, 0, 0, 4},
        {"1027 arrived, linked", true, 2, 1, 5001, 0, 0, 0, 0, 4},
        {"1027 arrived, link resolves to nothing", true, 2, 1, 4242, 0, 0, 3, 1, 3},
        {"1028 arrived, holding", false, 2, 2.9f, 999, 0, 0, 3, 0, 5},
        {"1028 arrived, at the holding mark", false, 2, 3, 999, 0, 0, NONE, 0, 0},
        {"1028 arrived, beyond", false, 2, 3.1f, 999, 0, 0, 1, 1, 5},
        {"1028 arrived, linked", false, 2, 2.9f, 5001, 0, 0, NONE, 0, 0},
        {"1027 at the goal, off, scored", true, 3, 4.1f, 999, 3.5f, 0, 2, 1, 3},
        {"1027 at the goal, off, score at the bar", true, 3, 4.1f, 999, 3.0f, 0, 1, 1, 3},
        {"1027 at the goal, linked", true, 3, 1, 5001, 0, 0, 1, 1, 3},
        {"1027 at the goal, staying", true, 3, 4, 999, 9, 0, NONE, 0, 0},
        {"1028 at the goal, off", false, 3, 3.1f, 5001, 0, 0, 1, 1, 5},
        {"1028 at the goal, linked", false, 3, 1, 5001, 0, 0, 2, 1, 6},
        {"1028 at the goal, staying", false, 3, 3, 999, 0, 0, NONE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 node = c.first ? n1027_ : n1028_;
        const u32 chain = get(node, kind_a::chain);
        put_float(goal_ + M_POS, c.goal_x);
        put_word(goal_ + M_FIRST + 52, c.link);
        set_pressure(c.score);
        set(LIST, member_list::formed, (u8)c.formed);  // the override: the formation test answers it
        // Held first: only a forced request is taken. Then free: any request is.
        for (const bool held : {true, false}) {
            set(chain, mode_chain::mode, c.mode);
            set(chain, mode_chain::holding, held ? 1 : 0);
            set(chain, mode_chain::countdown, 9.0f);
            if (c.first) call(kind1027_decide, entry::kind1027_decide.addr, {node});
            else call(kind1028_decide, entry::kind1028_decide.addr, {node});
            // In the first case the request is unforced: held, the chain stays in mode 0 with 9.0
            // left; free, it goes to mode 1 with 3.0.
            const bool taken = c.to != NONE && (!held || c.force != 0);
            EXPECT_EQ(get(chain, mode_chain::mode), taken ? c.to : c.mode) << (held ? "held" : "free");
            // No hold in the table is 9, so an unchanged countdown cannot be mistaken for a
            // granted request.
            EXPECT_EQ(get(chain, mode_chain::countdown), taken ? c.hold : 9.0f) << (held ? "held" : "free");
            EXPECT_EQ(kn_log(), taken ? "replan" : "");
        }
    }
}

TEST_F(GoalApproachTest, NothingWhileAnotherKindIsTracked) {
    set(LIST, member_list::tracked_kind, 1019);
    const u32 chain = get(n1027_, kind_a::chain);
    set(chain, mode_chain::holding, 1);
    set(chain, mode_chain::countdown, 5.0f);
    ctx.setf(12, 0.5f);
    call(kind1027_update, entry::kind1027_update.addr, {n1027_});
    call(kind1027_notice_hook, entry::kind1027_notice_hook.addr, {n1027_});
    // Neither the update nor the notice hook may use up time while the group follows kind 1019:
    // the hold stays at 5.0 and the notice countdown at 0.
    EXPECT_EQ(get(chain, mode_chain::countdown), 5.0f);
    EXPECT_EQ(rdf(n1027_ + 240), 0.0f);
    EXPECT_EQ(kn_log(), "");
    // With its own kind tracked the update runs mode 0 through its slot and decides.
    set(LIST, member_list::tracked_kind, 1027);
    ctx.setf(12, 0.5f);
    call(kind1027_update, entry::kind1027_update.addr, {n1027_});
    EXPECT_EQ(get(chain, mode_chain::countdown), 4.5f);
    // There is no "replan" here because the chain is still held and the group is not formed, so
    // the request for mode 1 is unforced and refused.
    EXPECT_EQ(kn_log(), "slot52");
}

TEST_F(GoalApproachTest, AtTheGoal) {
    put_float(goal_ + M_POS, 10.0f);
    live_member(1, 5002, 1);
    live_member(2, 5003, 2);
    const u32 dead = live_member(3, 5004, 3);
    // The fourth member is dead and must get neither the message nor the follow call.
    put_float(dead + M_LIFE, 0.0f);
    set(LIST, member_list::formation_shape, 2u);
    // Set beforehand so that the check for 0 below shows the step clearing it.
    wr8(LIST + 176, 1);
    // No move target: the leader is ordered onto the goal; the followers hear 0x805D on their
    // receivers and are told to follow.
    call(kind1027_at_goal, entry::kind1027_at_goal.addr, {n1027_});
    EXPECT_EQ(kn_log(), "follow 1 1,follow 2 1");
    EXPECT_TRUE(shaped_kind8()) << "the formation takes kind 8 first";
    EXPECT_EQ(rd8(LIST + 176), 0);
    // One order for the leader plus one 0x805D for each of the two living followers, with the
    // leader's order posted first.
    ASSERT_EQ(g_posted.size(), 3u);
    EXPECT_EQ(g_posted[1].member, 1u);
    EXPECT_EQ(g_posted[1].kind, 0x805Du);
    EXPECT_EQ(g_posted[2].member, 2u);
    EXPECT_EQ(g_posted[2].kind, 0x805Du);
    // Posting does not hand the message over for good: the step must release its own hold, or the
    // pool would lose one message per follower each time.
    EXPECT_EQ(messages_out(), 0u) << "each 0x805D released";
    EXPECT_EQ(g_posted[0].member, 0u);
    EXPECT_EQ(g_posted[0].x, 10.0f);
    EXPECT_EQ(g_posted[0].flag_b, 1);
    EXPECT_EQ(g_posted[0].float_b, 1.0f);
    g_posted.clear();
    // A move target within the re-order distance keeps the leader; beyond it, a new order.
    const u32 move = tree_node(1001, 0, tree_node(1000, 0));
    // The goal is at 10, so this target is 1 unit off: 1 squared is within 1028's re-order limit
    // of 2. The 11.5 tried next gives 2.25 and calls for a new order.
    vec(11.0f, 0, 0, move + 56);
    call(kind1028_at_goal, entry::kind1028_at_goal.addr, {n1028_});
    EXPECT_EQ(posted(), "");
    EXPECT_EQ(kn_log(), "follow 1 1,follow 2 1") << "1028 posts no 0x805D";
    vec(11.5f, 0, 0, move + 56);
    call(kind1028_at_goal, entry::kind1028_at_goal.addr, {n1028_});
    // 32851 is 0x8053, the order to the leader. The followers get no posted message from 1028,
    // just the follow call.
    EXPECT_EQ(posted(), "0:32851");
    kn_log();
    // The goal lost: nothing.
    set(LIST, member_list::goal_id, 8999u);
    // Id 8999 is in no table, so the goal lookup fails and the step has to end before it shapes
    // the formation or calls the followers.
    call(kind1027_at_goal, entry::kind1027_at_goal.addr, {n1027_});
    EXPECT_EQ(kn_log(), "");
}

TEST_F(GoalApproachTest, ALeaderWithoutReceiverHasNoMoveTarget) {
    // Empties the group made in SetUp: eight id words back to 999 and, just below, the count to 0,
    // so that the leader can be added again without a receiver.
    for (u32 i = 0; i < 0x20; i += 4) put_word(LIST + member_list::ids + i, 999);
    set(LIST, member_list::count, 0u);
    live_member(0, 5001, 0, 1, false);
    live_member(1, 5002, 1);
    put_float(goal_ + M_POS, 10.0f);
    call(kind1027_at_goal, entry::kind1027_at_goal.addr, {n1027_});
    EXPECT_EQ(posted(), "1:32861") << "only the follower's 0x805D: the order stops at the leader's own receiver test";
    EXPECT_EQ(kn_log(), "follow 1 1");
    EXPECT_TRUE(shaped_kind8());
    // With the message pool empty the follower hears nothing (no null message is posted) and is
    // still told to follow.
    message_pool(0);
    call(kind1027_at_goal, entry::kind1027_at_goal.addr, {n1027_});
    EXPECT_EQ(posted(), "");
    EXPECT_EQ(kn_log(), "follow 1 1");
}

TEST_F(GoalApproachTest, NoticesGoToMembersOfAnotherTeamThanTheLinkedObject) {
    set(LIST, member_list::tracked_kind, 1027);
    // Shares team 3 with the linked object, so it is passed over.
    live_member(1, 5002, 1, 3);
    const u32 dead = live_member(2, 5003, 2, 1);
    put_float(dead + M_LIFE, 0.0f);
    live_member(3, 5004, 3, 0);
    // Index 1, because the goal already occupies object slot 0.
    object(entry::member_table, 1, 7001, 50, 3);  // the linked object, team 3
    put_word(goal_ + M_FIRST + 52, 7001);
    ctx.setf(12, 0.5f);
    call(kind1027_notice_hook, entry::kind1027_notice_hook.addr, {n1027_});
    // 32821 is 0x8035. Member 1 is left out for its team and member 2 because it is dead.
    EXPECT_EQ(kn_log(), "notice 0 32821 7001,notice 3 32821 7001");
    // The countdown is set back to the full period of 2.0, not to the period less the step that
    // ran it out.
    EXPECT_EQ(rdf(n1027_ + 240), 2.0f);
    call(kind1027_notice_hook, entry::kind1027_notice_hook.addr, {n1027_});
    EXPECT_EQ(kn_log(), "") << "the countdown runs";
    EXPECT_EQ(rdf(n1027_ + 240), 1.5f);
    // A linked id of 999: the period restarts, nobody hears anything.
    put_word(goal_ + M_FIRST + 52, 999);
    wrf(n1027_ + 240, 0.25f);
    // 0.25 less the 0.5 step runs out, so the period restarts even though there is no linked
    // object to report.
    call(kind1027_notice_hook, entry::kind1027_notice_hook.addr, {n1027_});
    EXPECT_EQ(kn_log(), "");
    EXPECT_EQ(rdf(n1027_ + 240), 2.0f);
}

class Kind1016Test : public GroupStrategyTest {
protected:
    void SetUp() override {
        GroupStrategyTest::SetUp();
        // A host: the group event reaches the live members, whose ids the tests listen for.
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); });
        entry::kind1016_alert_period.set(2.0f);
        // A radius of 5 units around the goal, used for the leader as well as for the objects
        // counted.
        entry::kind1016_goal_dist2.set(25.0f);
        entry::kind1016_row0_value.set(0.5f);
        entry::kind1016_start_hold.set(1.5f);
        node_ = make(entry::kind1016_ctor);
    }
    bool outnumbered() { return call(kind1016_outnumbered, entry::kind1016_outnumbered.addr, {node_}) != 0; }
    u32 node_ = 0;
};

TEST_F(Kind1016Test, OutnumberedBySide) {
    struct Obj {
        // The cases fix how teams pair up: 0 and 2 count together against 1 and 3, while 4 and 5
        // belong to no side and count as friends of each other.
        u32 team;
        float x;
        float life;
        u8 inactive;
    };
    struct Case {
        const char* what;
        u32 list_team, leader_team;
        std::vector<Obj> others;
        // True only when the others are strictly more. In "equal counts" the leader and the team 2
        // object stand against teams 1 and 3, two to two, which is not enough.
        bool outnumbered;
    } cases[] = {
        {"two against one", 0, 0, {{1, 2, 1, 0}, {3, 3, 1, 0}}, true},
        {"equal counts", 0, 0, {{1, 2, 1, 0}, {3, 3, 1, 0}, {2, 1, 1, 0}}, false},
        {"the dead, the inactive and the far are not counted", 0, 0,
         {{1, 2, 0, 0}, {1, 2, 1, 1}, {1, 5.01f, 1, 0}, {1, -4, 1, 0}}, false},
        {"at the radius", 0, 0, {{1, 5, 1, 0}, {1, -5, 1, 0}}, true},
        {"two objects of no side are friends", 4, 4, {{5, 2, 1, 0}, {0, 3, 1, 0}}, false},
        {"no side against a side", 4, 4, {{0, 2, 1, 0}, {1, 3, 1, 0}}, true},
    };
    object(entry::objective_table, 0, 7001, 0);  // the goal at the origin
    set(LIST, member_list::goal_id, 7001u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts the member table afresh, since objects registered by the previous case would
        // otherwise still be counted.
        id_table_init(ctx, entry::member_table, 3);
        for (u32 i = 0; i < 0x20; i += 4) put_word(LIST + member_list::ids + i, 999);
        set(LIST, member_list::count, 0u);
        put_word(LIST + 64, c.list_team);
        // At x 1 the leader is inside the radius, which the count requires. It is in the member
        // table too and counts as one friend, so two opponents are needed to outnumber it.
        live_member(0, 5001, 1, c.leader_team);
        for (u32 i = 0; i < c.others.size(); ++i) {
            const Obj& o = c.others[i];
            // Indexes start at 1 because slot 0 holds the goal, which must outlive all the cases.
            const u32 ob = object(entry::member_table, 1 + i, 6001 + i, o.x, o.team);
            put_float(ob + M_LIFE, o.life);
            wr8(ob + M_INACTIVE, o.inactive);
        }
        EXPECT_EQ(outnumbered(), c.outnumbered);
        // The count opens a walk on the table and must close it again; a walk left open would hold
        // up the removal of deleted nodes.
        EXPECT_EQ(get(u32{entry::member_table}, idtab::walks), 0u);
    }
    // The leader away from the goal, or no goal: no count at all.
    put_float(member_at(0) + M_POS, 5.01f);
    EXPECT_FALSE(outnumbered());
    put_float(member_at(0) + M_POS, 1.0f);
    // The last case left two opponents beside a lone leader, so this turns true again as soon as
    // the leader is back in range. The false answers around it therefore come from the leader's
    // distance and the missing goal.
    EXPECT_TRUE(outnumbered());
    set(LIST, member_list::goal_id, 999u);
    EXPECT_FALSE(outnumbered());
}

TEST_F(Kind1016Test, TheCountPurgesWhenItsWalkIsTheLast) {
    object(entry::objective_table, 0, 7001, 0);
    set(LIST, member_list::goal_id, 7001u);
    live_member(0, 5001, 1, 0);
    const u32 table = entry::member_table;
    object(table, 1, 6001, 2, 1);
    const u32 gone = object(table, 2, 6002, 2, 1);
    // Goes through each bucket's chain to find the node that holds this object and marks it
    // deleted without unlinking it, the state a removal leaves behind while a walk is open.
    for (u32 b = 0; b < get(table, idtab::size); ++b)
        for (u32 n = rd32(get(table, idtab::buckets) + 4 * b); n != 0; n = get(n, idnode::next))
            if (get(n, idnode::item) == gone) set(n, idnode::deleted, 1);
    set(table, idtab::walks, 1u);
    EXPECT_FALSE(outnumbered()) << "the marked node is not counted";
    // The table still counts three, because another walk is open and could be standing on the
    // marked node.
    EXPECT_EQ(get(table, idtab::count), 3u);
    EXPECT_EQ(get(table, idtab::walks), 1u);
    set(table, idtab::walks, 0u);
    EXPECT_FALSE(outnumbered());
    // With no other walk open, the count's own walk is the last to end, and it unlinks the marked
    // node, leaving two.
    EXPECT_EQ(get(table, idtab::count), 2u);
}

TEST_F(Kind1016Test, AlertClock) {
    object(entry::objective_table, 0, 7001, 0);
    set(LIST, member_list::goal_id, 7001u);
    live_member(0, 5001, 1, 0);
    object(entry::member_table, 1, 6001, 2, 1);
    object(entry::member_table, 2, 6002, 2, 1);
    // The opponents are listened for as well, so an event sent to the wrong side would show up in
    // the log.
    for (const u32 id : {5001u, 6001u, 6002u}) object_message_log::listen(ctx, id);
    ctx.setf(12, 0.5f);
    // 1.5 plus the 0.5 step gives 2.0, and the clock must go past the period, not just reach it.
    wrf(node_ + 244, 1.5f);
    call(kind1016_alert_hook, entry::kind1016_alert_hook.addr, {node_});
    EXPECT_EQ(rdf(node_ + 244), 2.0f) << "exactly at the period: no test yet";
    EXPECT_EQ(kn_log(), "");
    EXPECT_TRUE(object_message_log::events().empty());
    call(kind1016_alert_hook, entry::kind1016_alert_hook.addr, {node_});
    // The second step brings 2.5, past the period: the clock returns to 0, dropping the excess,
    // and the outnumbered test runs.
    EXPECT_EQ(rdf(node_ + 244), 0.0f);
    EXPECT_EQ(kn_log(), "");
    EXPECT_EQ(object_message_log::events(), (std::vector<object_message_log::Event>{{5001, 0x68308D6Bu, 5001, 1}}));
}

TEST_F(Kind1016Test, StartStep) {
    set(LIST, member_list::goal_id, 7001u);
    live_member(0, 5001, 1);
    live_member(1, 5002, 2);
    const u32 chain = get(node_, kind_a::chain);
    // The planner is embedded in the node and has a chain of its own, separate from the strategy's
    // chain read above. The two are set and checked apart.
    const u32 planner = node_ + kind_a::id_set;
    // The planner's own chain idles in a state without an action.
    set(get(planner, spot_planner::table), mode_chain::mode, 1);
    set(get(planner, spot_planner::table), mode_chain::holding, 1);
    set(get(planner, spot_planner::table), mode_chain::countdown, 100.0f);
    set(entry::rng_second, game_rng::a, 0x2468ACE1u);
    set(entry::rng_second, game_rng::b, 0x13579BDFu);
    // Both halves are saved before the step because the expected values are computed from them.
    const u32 a = get(entry::rng_second, game_rng::a), b = get(entry::rng_second, game_rng::b);
    const u32 main_a = get(entry::rng_main, game_rng::a);
    set(LIST, member_list::formation_shape, 2u);
    call(kind1016_run_mode, entry::kind1016_run_mode.addr, {node_, 0});
    EXPECT_EQ(kn_log(), "replan");
    EXPECT_TRUE(shaped_kind8());
    // One step in wrapping 32-bit arithmetic, with a signed shift for the upper half. Here
    // 0xACE10000 + 0x2468 + 0x13579BDF gives 0xC038C047, and the new b is the old b plus that,
    // 0xD3905C26.
    const u32 na = (a << 16) + (u32)((i32)a >> 16) + b;
    EXPECT_EQ(get(entry::rng_second, game_rng::a), na) << "one step of the second generator";
    EXPECT_EQ(get(entry::rng_second, game_rng::b), b + na);
    // Only the second generator may move; a draw from the main one would shift the sequence that
    // mode chains use.
    EXPECT_EQ(get(entry::rng_main, game_rng::a), main_a);
    // The started flag. Once it is 1, mode 0 skips the start branch; stopping clears it so that
    // the next run starts over.
    EXPECT_EQ(rd8(node_ + 240), 1);
    EXPECT_EQ(get(LIST, member_list::byte_76), 1);
    EXPECT_EQ(get(chain, mode_chain::holding), 1);
    EXPECT_EQ(get(chain, mode_chain::countdown), 1.5f);
    EXPECT_EQ(get(planner, spot_planner::group), u32{LIST});
    EXPECT_EQ(get(planner, spot_planner::anchor_id), 7001u);
    EXPECT_EQ(get(planner, spot_planner::count), 2u);
    // Started: the planner is refreshed without the start branch.
    call(kind1016_run_mode, entry::kind1016_run_mode.addr, {node_, 0});
    EXPECT_EQ(kn_log(), "");
    // An unchanged generator shows that the refresh did not go through the start branch a second
    // time.
    EXPECT_EQ(get(entry::rng_second, game_rng::a), na);
    // A marked leader is signalled, the generator stays and the planner is not touched.
    call(kind1016_stop, entry::kind1016_stop.addr, {node_});
    EXPECT_EQ(rd8(node_ + 240), 0);
    kn_log();
    companion_shape::mark(member_at(0), true);
    set(planner, spot_planner::count, 0u);
    call(kind1016_run_mode, entry::kind1016_run_mode.addr, {node_, 0});
    EXPECT_EQ(kn_log(), "replan");
    // 32854 is 0x8056, sent to the leader alone. This branch still asks for a replan but makes no
    // draw and leaves the planner's count at the 0 written above.
    EXPECT_EQ(posted(), "0:32854");
    EXPECT_EQ(get(entry::rng_second, game_rng::a), na);
    EXPECT_EQ(get(planner, spot_planner::count), 0u);
    // Modes 1..3 through the class's slots.
    for (const u32 m : {1u, 2u, 3u, 4u}) call(kind1016_run_mode, entry::kind1016_run_mode.addr, {node_, m});
    // Four calls but three lines: mode 4 has no slot and runs nothing.
    EXPECT_EQ(kn_log(), "slot52,slot56,slot60");
}

TEST_F(Kind1016Test, ThePlannerTakesAtMostFiveSlots) {
    set(LIST, member_list::goal_id, 7001u);
    live_member(0, 5001, 1);
    set(LIST, member_list::count, 7u);  // a corrupt count word
    const u32 planner = node_ + kind_a::id_set;
    set(get(planner, spot_planner::table), mode_chain::mode, 1);
    set(get(planner, spot_planner::table), mode_chain::holding, 1);
    set(get(planner, spot_planner::table), mode_chain::countdown, 100.0f);
    // Fills the bytes with a marker, so that a write running past the slot words would be seen.
    for (u32 i = 0; i < spot_planner::SLOTS; ++i) wr8(planner + spot_planner::placed + i, 0xAB);
    call(kind1016_start_step, entry::kind1016_start_step.addr, {node_});
    // The count of 7 is cut to 5 before the slots are filled; taken as it stands, it would write
    // two words more than the planner has room for.
    EXPECT_EQ(get(planner, spot_planner::count), 5u);
    for (u32 i = 0; i < spot_planner::SLOTS; ++i) {
        // Slot i starts out holding member index i.
        EXPECT_EQ(rd32(planner + spot_planner::slots + 4 * i), i);
        EXPECT_EQ(rd8(planner + spot_planner::placed + i), 0xAB) << "the bytes after the slots stay";
    }
    EXPECT_EQ(get(planner, spot_planner::anchor_id), 7001u);
}

TEST_F(Kind1016Test, UpdatePullsTowardsModeZero) {
    live_member(0, 5001, 1);
    const u32 chain = get(node_, kind_a::chain);
    set(chain, mode_chain::mode, 2);
    set(chain, mode_chain::holding, 1);
    set(chain, mode_chain::countdown, 5.0f);
    ctx.setf(12, 0.5f);
    call(kind1016_update, entry::kind1016_update.addr, {node_});
    // Mode 2's handler runs because the mode is used as it stood on entry.
    EXPECT_EQ(kn_log(), "slot56");
    // Filling row 0 gives mode 0 weight from whichever mode the chain is in, since each column of
    // that row holds 0.5.
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(cell(chain, 0, i), 0.5f);
    // Unlike kind 1019's decision, this update does not clear the matrix first, so the pull
    // towards mode 0 competes with the chance of staying put.
    EXPECT_EQ(cell(chain, 2, 2), 1.0f) << "the other rows keep their diagonal";
}
}  // namespace
}  // namespace logic_kind_a_group_b_unit_test
