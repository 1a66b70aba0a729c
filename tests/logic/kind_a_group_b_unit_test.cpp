// The group strategy of kind 1019: the matrix row its decision fills, and the chain moving to
// that mode only from the next update on.
#include "game/libcxx/cxx_new.h"
#include "tests/logic/kind_node_fixture.h"

namespace logic_kind_a_group_b_unit_test {
namespace {
using namespace logic_test;

constexpr u32 MODES = 3;
constexpr Field<float, 80> score_limit;
u32 g_formed = 0;

void log_line(const std::string& s) { g_kn_log.push_back(s); }

// A chain as the game builds it: probabilities and an identity matrix of `count` rows.
void chain_init(CpuContext& c, u32) {
    const u32 chain = c.a0(), n = c.a1();
    guest_fill(chain, 0, mode_chain::size);
    set(chain, mode_chain::count, (i32)n);
    const u32 probs = gcall<entry::cxx_operator_new>(c, 4 * n), rows = gcall<entry::cxx_operator_new>(c, 4 * n);
    set(chain, mode_chain::probabilities, probs);
    set(chain, mode_chain::rows, rows);
    for (u32 r = 0; r < n; ++r) {
        const u32 row = gcall<entry::cxx_operator_new>(c, 4 * n);
        wr32(rows + 4 * r, row);
        for (u32 i = 0; i < n; ++i) wrf(row + 4 * i, i == r ? 1.0f : 0.0f);
    }
}
float cell(u32 chain, u32 r, u32 i) { return rdf(rd32(get(chain, mode_chain::rows) + 4 * r) + 4 * i); }
// A step that moves a free chain to the first row holding weight (what sampling the single
// filled row comes to).
void chain_step(CpuContext& c, u32) {
    const u32 chain = c.a0();
    log_line("step");
    if (get(chain, mode_chain::holding) != 0) return;
    for (u32 r = 0; r < MODES; ++r)
        if (cell(chain, r, 0) != 0.0f) {
            set(chain, mode_chain::mode, (i32)r);
            return;
        }
}

class Kind1019Test : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        g_formed = 0;
        stand_in_placeholder("square_table_init", chain_init);
        stand_in_placeholder("square_table_free", [](CpuContext&, u32) {});
        stand_in_placeholder("square_table_clear", [](CpuContext& c, u32) {
            log_line("clear");
            for (u32 r = 0; r < MODES; ++r)
                for (u32 i = 0; i < MODES; ++i) wrf(rd32(get(c.a0(), mode_chain::rows) + 4 * r) + 4 * i, 0.0f);
        });
        stand_in_placeholder("square_table_step", chain_step);
        stand_in_placeholder("countdown_tick", [](CpuContext& c, u32) {
            const float t = get(c.a0(), mode_chain::countdown) - c.getf(12);
            set(c.a0(), mode_chain::countdown, t);
            if (t < 0.0f) set(c.a0(), mode_chain::holding, 0);
        });
        stand_in_placeholder("advance_planner_ctor", [](CpuContext& c, u32) { guest_fill(c.a0(), 0, member_group::size); });
        stand_in_placeholder("spot_planner_ctor", [](CpuContext& c, u32) { guest_fill(c.a0(), 0, node_id_set::size); });
        register_double(entry::member_group_target_position, [](CpuContext& c, u32) { c.v0() = c.a0() + member_list::goal_position; });
        register_double(entry::member_group_in_formation, [](CpuContext& c, u32) {
            log_line("formed?");
            c.v0() = g_formed;
        });
        register_double(entry::group_pressure_sum, [](CpuContext& c, u32) { c.setf(0, rdf(c.a0() + member_list::scores)); });
        register_double(KN_FN + 0x100, [](CpuContext&, u32) { log_line("mode0"); });
        register_double(KN_FN + 0x110, [](CpuContext&, u32) { log_line("mode1"); });
        register_double(KN_FN + 0x120, [](CpuContext&, u32) { log_line("mode2"); });
        register_double(KN_FN + 0x140, [](CpuContext&, u32) {});
        const u32 vt = entry::kind1019_vtable;
        put_word(vt + 0x34, KN_FN + 0x100);
        put_word(vt + 0x38, KN_FN + 0x110);
        put_word(vt + 0x3C, KN_FN + 0x120);
        put_word(vt + 0x48, KN_FN + 0x140);
        entry::kind1019_near_goal_dist2.set(16.0f);
        entry::kind1019_row_value.set(0.75f);
        set(LIST, member_list::goal_id, 999u);
        set(LIST, score_limit, 3.0f);
        node_ = node_pool_take();
        call_at(guest_entry_address(entry::kind1019_ctor), {node_, u32{RECV}});
        kn_log();
    }
    u32 chain() const { return get(node_, kind_a::chain); }
    // The rows that hold any weight, as a string of row numbers.
    std::string filled_rows() const {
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

TEST_F(Kind1019Test, DecisionFillsOneRow) {
    add_member(0, 5001, 0, 0, 0);
    struct Case {
        const char* what;
        float score, goal_x;
        u8 ordered;
        u32 formed;
        const char* rows;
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
        g_formed = c.formed;
        decide();
        EXPECT_EQ(filled_rows(), c.rows);
        const u32 r = (u32)(c.rows[0] - '0');
        for (u32 i = 0; i < MODES; ++i) EXPECT_EQ(cell(chain(), r, i), 0.75f);
        EXPECT_EQ(kn_log().find("formed?") != std::string::npos, c.asks_formed);
    }
}

TEST_F(Kind1019Test, WithoutAGroupTheLastRowStays) {
    add_member(0, 5001, 0, 0, 0);
    put_float(LIST + member_list::scores, 5.0f);
    decide();
    EXPECT_EQ(filled_rows(), "2");
    kn_log();
    set(RECV, logic_receiver::owner, 0u);
    decide();
    EXPECT_EQ(kn_log(), "") << "no clear without a group";
    EXPECT_EQ(filled_rows(), "2");
}

TEST_F(Kind1019Test, TheModeFollowsOneUpdateLater) {
    add_member(0, 5001, 0, 0, 0);
    put_float(LIST + member_list::scores, 5.0f);  // near the goal at the origin: row 2
    set(chain(), mode_chain::countdown, -1.0f);
    ctx.setf(12, 0.5f);
    call(kind1019_update, entry::kind1019_update.addr, {node_});
    EXPECT_EQ(kn_log(), "mode0,clear,step") << "the old mode runs, then the chain moves";
    EXPECT_EQ(get(chain(), mode_chain::mode), 2);
    call(kind1019_update, entry::kind1019_update.addr, {node_});
    EXPECT_EQ(kn_log(), "mode2,clear,step");
    // A hold keeps the chain where it is until the countdown runs out.
    put_float(LIST + member_list::scores, 0.0f);
    set(chain(), mode_chain::holding, 1);
    set(chain(), mode_chain::countdown, 0.75f);
    call(kind1019_update, entry::kind1019_update.addr, {node_});
    EXPECT_EQ(get(chain(), mode_chain::mode), 2);
    call(kind1019_update, entry::kind1019_update.addr, {node_});
    EXPECT_EQ(get(chain(), mode_chain::mode), 0);
    kn_log();
}
}  // namespace
}  // namespace logic_kind_a_group_b_unit_test
