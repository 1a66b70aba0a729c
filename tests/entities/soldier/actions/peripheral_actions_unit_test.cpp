// The soldier's smaller actions on a soldier laid out as the class is, filed in the real soldier
// table, with the real component base under them: the rising edge and its spent edges, the input
// moves' channel choice and their cost paid even without an animation, the halt's refusals and
// the tint's end.
#include <gtest/gtest.h>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "tests/entities/soldier/soldier_action_fixture.h"

namespace entities_peripheral_actions_unit_test {
namespace {
using namespace soldier_action_test;
namespace sa = soldier_action;

constexpr u32 COMP = 0x09506000u;
constexpr u32 MAPPING = 0x09508000u, MVT = 0x09508100u, FN_CHANNEL = 0x09508200u;
constexpr u32 FN_EDGE = FN + 0x40, FN_ROTATION = FN + 0x50, FN_POSITION = FN + 0x60;
constexpr u32 POS = 0x09509100u;
constexpr Field<float, 576> measure;

u32 g_edge = 0;
u32 g_held = 0;  // bit n: channel n is held

class PeripheralActions : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        g_edge = 0;
        g_held = 0;
        slot(0x284_vb, FN_EDGE, [](CpuContext& c, u32) { c.v0() = g_edge; });
        slot(0x138_vb, FN_ROTATION, [](CpuContext& c, u32) { c.v0() = ORIENT; });
        slot(0x13C_vb, FN_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        guest_fill(POS, 0, 12);
        put_word(MAPPING, MVT);
        put_word(MVT + 16, FN_CHANNEL);
        register_double(FN_CHANNEL, [](CpuContext& c, u32) { c.setf(0, (g_held >> c.a1()) & 1u ? 1.0f : 0.0f); });
        set(SOL, controllable::input_mapping, MAPPING);
        guest_fill(COMP, 0, 0x100);
    }
};

// Frame by frame: (test answer, measure) -> started. A fresh action waits for a false frame;
// a measure not above the threshold spends the edge; the code follows the second threshold.
TEST_F(PeripheralActions, TheEdgeMoveStartsOncePerRisingEdge) {
    entry::edge_trigger_start_level.set(1.0f);
    entry::edge_trigger_high_level.set(5.0f);
    gcall<entry::edge_trigger_action_init>(ctx, COMP, SET);
    EXPECT_EQ(get(COMP, sa::code), 16);
    const struct {
        u32 test;
        float measure;
        u32 started;
    } frames[] = {{1, 9, 0}, {1, 9, 0}, {0, 9, 0}, {1, 0.5f, 0}, {1, 9, 0}, {0, 9, 0}, {1, 9, 1}, {1, 9, 0}};
    for (size_t i = 0; i < std::size(frames); ++i) {
        g_edge = frames[i].test;
        set(SOL, measure, frames[i].measure);
        EXPECT_EQ(gcall<entry::edge_trigger_can_start>(ctx, COMP), frames[i].started) << "frame " << i;
    }
}

// Held channels -> code: 11 wins over 12, 12 over 14, 13 alone gives 35. The row has an
// animation for 37 only: the others are refused with the cost taken all the same.
TEST_F(PeripheralActions, TheInputMovesPayBeforeTheyLookForAnAnimation) {
    set(TBL, soldier::anim_table::entry_count, 40u);
    wr32(TBL + 0x100 + 4 * 37, TBL + 0x210);  // column 37 of row 0: KEY_A
    entry::input_trigger_cost_default.set(10.0f);
    g_edge = 1;
    gcall<entry::input_trigger_action_init>(ctx, COMP, SET);
    const struct {
        u32 held;
        i32 code;
        u32 started;
    } cases[] = {{1u << 11 | 1u << 12, 37, 1}, {1u << 12 | 1u << 14, 38, 0}, {1u << 13, 35, 0}, {1u << 14, 36, 0}};
    for (const auto& k : cases) {
        g_held = k.held;
        set(SOL, controllable::reserve, 100.0f);
        EXPECT_EQ(gcall<entry::input_trigger_can_start>(ctx, COMP), k.started) << k.code;
        EXPECT_EQ(get(COMP, sa::code), k.code);
        EXPECT_FLOAT_EQ(get(SOL, controllable::reserve), 90.0f) << "paid for code " << k.code;
    }
    g_held = 0;
    set(SOL, controllable::reserve, 100.0f);
    EXPECT_EQ(gcall<entry::input_trigger_can_start>(ctx, COMP), 0u);
    EXPECT_FLOAT_EQ(get(SOL, controllable::reserve), 100.0f) << "nothing held: nothing paid";
    set(SOL, controllable::reserve, 5.0f);
    g_held = 1u << 11;
    EXPECT_EQ(gcall<entry::input_trigger_can_start>(ctx, COMP), 0u) << "too little reserve";
    EXPECT_FLOAT_EQ(get(SOL, controllable::reserve), 5.0f);
}

// The halt never starts from another machine's request, nor while another action runs; the
// request-only actions never start by themselves.
TEST_F(PeripheralActions, TheHaltAndTheRequestOnlyActionsRefuse) {
    gcall<entry::halt_action_init>(ctx, COMP, SET);
    set(SOL, soldier::state_flags, 0u);
    EXPECT_EQ(gcall<entry::halt_enter>(ctx, COMP, 0x09509000u), 0u);
    EXPECT_EQ(get(SOL, soldier::state_flags), 0u) << "a refused start changes nothing";
    set(SOL, controllable::control_flags, 0x800u);
    set(SET, compholder::current, 0x1234u);
    EXPECT_EQ(gcall<entry::halt_can_start>(ctx, COMP), 0u);
    for (const u32 at : addresses_of(&request_only_can_start)) {
        ctx.v0() = 7;
        EXPECT_EQ(gcall_addr(ctx, at, COMP), 0u) << std::hex << at;
    }
}

// A tint of duration 0 is done at once; one with time left is not.
TEST_F(PeripheralActions, TheTintIsDoneWhenItsTimeIsUp) {
    gcall<entry::tint_effect_action_init>(ctx, COMP, SET);
    EXPECT_EQ(gcall<entry::tint_effect_is_done>(ctx, COMP), 1u) << "duration 0";
    wrf(COMP + 168, 0.4f);
    EXPECT_EQ(gcall<entry::tint_effect_is_done>(ctx, COMP), 0u);
    wrf(COMP + 168, -0.1f);
    EXPECT_EQ(gcall<entry::tint_effect_is_done>(ctx, COMP), 1u);
}
}  // namespace
}  // namespace entities_peripheral_actions_unit_test
