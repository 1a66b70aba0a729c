// Each widget carries up to two value tests. A control that picks which child to show from its
// value offers that value to every child, and a child is shown when its tests accept it. Each slot keeps an operand and a kind;
// which comparison a kind makes is given by a constant of the image per comparison, as for the console-variable
// text items' comparisons.
#include <algorithm>
#include "game/ui/widgets/text_widget.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 SLOTS = 2;
constexpr u32 LAST_KIND = 6;
constexpr u32 SLOT_BYTES = 8;  // operand, kind

u32 slot_at(u32 w, u32 i) { return w + widget::points + SLOT_BYTES * i; }
void put_slot(u32 w, u32 i, u32 operand, u32 kind) {
    wr32(slot_at(w, i), operand);
    wr32(slot_at(w, i) + 4, kind);
}

// Each comparison with the constant of the image that is its test kind.
const cvar_text::TestNumber TESTS[] = {
    {&entry::widget_value_test_equal, cvar_text::EQUAL},     {&entry::widget_value_test_not_equal, cvar_text::NOT_EQUAL},
    {&entry::widget_value_test_less, cvar_text::LESS},       {&entry::widget_value_test_less_equal, cvar_text::LESS_EQUAL},
    {&entry::widget_value_test_greater, cvar_text::GREATER}, {&entry::widget_value_test_greater_equal, cvar_text::GREATER_EQUAL},
    {&entry::widget_value_test_always, cvar_text::ALWAYS},
};

// Whether value `v` passes the test of `kind` against `o` (signed); kinds past the last pass, and
// a kind that no comparison has never does.
bool passes(u32 kind, i32 v, i32 o) {
    if (kind > LAST_KIND) return true;
    switch (cvar_text::test_numbered(kind, TESTS)) {
    case cvar_text::ALWAYS: return true;
    case cvar_text::EQUAL: return v == o;
    case cvar_text::NOT_EQUAL: return v != o;
    case cvar_text::GREATER: return v > o;
    case cvar_text::GREATER_EQUAL: return v >= o;
    case cvar_text::LESS: return v < o;
    case cvar_text::LESS_EQUAL: return v <= o;
    case cvar_text::TEST_UNKNOWN: break;
    }
    return false;
}
}  // namespace

// a0 widget, a1 operand, a2 kind: v0 1 when a free slot took the test, 0 when both are in use.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_test_add) {
    const u32 w = ctx.a0(), n = get(ctx.a0(), widget::point_count);
    if (n >= SLOTS) return void(ctx.v0() = 0);
    put_slot(w, n, ctx.a1(), ctx.a2());
    set(w, widget::point_count, n + 1);
    ctx.v0() = 1;
}

// a0 widget, a1 slot, a2 operand, a3 kind: v0 1 when the slot exists (the count of tests in use
// stays as it is), else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_test_set) {
    if (ctx.a1() >= SLOTS) return void(ctx.v0() = 0);
    put_slot(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
    ctx.v0() = 1;
}

// a0 widget: both slots emptied, none in use.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_tests_clear) {
    const u32 w = ctx.a0();
    for (u32 i = 0; i < SLOTS; ++i) put_slot(w, i, 0, 0);
    set(w, widget::point_count, 0u);
}

// a0 widget, a1 slot (below two): v0 the slot's address.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_test_at) { ctx.v0() = slot_at(ctx.a0(), ctx.a1()); }
// a0 widget: v0 the number of tests in use as stored.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_test_count) { ctx.v0() = get(ctx.a0(), widget::point_count); }

// a0 widget, a1 value (signed): v0 1 when every test in use passes, in slot order (a stored count
// above two counts as two), 1 without tests.
// The check box's child loop ends each pass with the test, the child's draw and the render mode
// reset, in that order.
GUEST_ENTRY_RULE(widget_tests_pass, call check_box_draw -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_tests_pass) {
    const u32 w = ctx.a0();
    const i32 v = (i32)ctx.a1();
    const u32 n = std::min<u32>(get(w, widget::point_count), SLOTS);
    bool ok = true;
    for (u32 i = 0; ok && i < n; ++i) ok = passes(rd32(slot_at(w, i) + 4), v, (i32)rd32(slot_at(w, i)));
    ctx.v0() = ok ? 1u : 0u;
}
