// The group strategy of kind 1019: the matrix row its decision fills, and the chain moving to
// that mode only from the next update on.
#include "game/libcxx/cxx_new.h"
#include "game/logic/planners/planners.h"
#include "game/math/game_rng.h"
#include "tests/logic/kind_node_fixture.h"

namespace logic_kind_a_group_b_unit_test {
namespace {
using namespace logic_test;

constexpr u32 MODES = 3;
constexpr Field<float, 80> score_limit;
u32 g_formed = 0;

void log_line(const std::string& s) { g_kn_log.push_back(s); }

float cell(u32 chain, u32 r, u32 i) { return rdf(square_table::row(chain, r) + 4 * i); }

class Kind1019Test : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        g_formed = 0;
        // The real mode chain runs; its draws map onto [0, 0.5), below the weight a single filled
        // row gives its state, so a step always moves to that row's state.
        entry::square_table_hold_start.set(0.0f);
        entry::square_table_unit.set(1.0f);
        entry::square_table_chosen.set(1.0f);
        entry::square_table_draw_scale_a.set(1.0f / 2147483648.0f);
        entry::square_table_draw_scale_b.set(0.5f);
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x0BADF00Du);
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
    EXPECT_EQ(kn_log(), "mode0") << "the old mode runs, then the chain moves";
    EXPECT_EQ(get(chain(), mode_chain::mode), 2);
    EXPECT_EQ(filled_rows(), "2") << "the decision cleared the identity and filled its row";
    for (u32 i = 0; i < MODES; ++i) EXPECT_EQ(rdf(square_table::vector(chain()) + 4 * i), i == 2 ? 1.0f : 0.0f);
    call(kind1019_update, entry::kind1019_update.addr, {node_});
    EXPECT_EQ(kn_log(), "mode2");
    EXPECT_EQ(get(chain(), mode_chain::mode), 2);
    // A hold keeps the chain where it is until a tick finds the countdown already negative.
    put_float(LIST + member_list::scores, 0.0f);  // row 0 from now on
    set(chain(), mode_chain::holding, 1);
    set(chain(), mode_chain::countdown, 0.75f);
    for (const float left : {0.25f, -0.25f}) {
        call(kind1019_update, entry::kind1019_update.addr, {node_});
        EXPECT_EQ(get(chain(), mode_chain::countdown), left);
        EXPECT_EQ(get(chain(), mode_chain::holding), 1);
        EXPECT_EQ(get(chain(), mode_chain::mode), 2);
        EXPECT_EQ(filled_rows(), "0");
    }
    call(kind1019_update, entry::kind1019_update.addr, {node_});
    EXPECT_EQ(get(chain(), mode_chain::holding), 0);
    EXPECT_EQ(get(chain(), mode_chain::mode), 0);
    kn_log();
}
}  // namespace
}  // namespace logic_kind_a_group_b_unit_test
