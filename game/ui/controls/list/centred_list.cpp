// The centred list (type 2012): a list drawn around its selection, which always takes the view's
// centre slot, as on a rotating drum. A list that does not wrap keeps
// its selection far enough from both ends that the view stays full.
#include <array>
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/controls/list/ui_list.h"
#include "game/render/entries.h"
#include "game/ui/entries.h"
#include "game/ui/controls/entries.h"
#include "game/ui/controls/list/entries.h"

namespace {
namespace ul = ui_list;
namespace uc = ui_control;
// The middle slot of n (the upper of the two for an even n).
u32 half_of(u32 n) { return n >= 2 ? (n - 1) / 2 : 0u; }
}  // namespace

// a0 list: v0 the last row the keys reach. Wrapping reaches every row; otherwise only rows whose
// window of visible slots lies wholly inside the rows (the middle slot when there are too few).
GUEST_FUNCTION_ENTRY_UNKNOWN(centred_list_selectable_reset) {
    const u32 l = ctx.a0();
    const u32 n = get(l, ul::visible_rows), rows = get(l, ul::row_count);
    if (get(l, ul::wrap) != 0) {
        set(l, ul::first_selectable, 0u);
        set(l, ul::last_selectable, rows - 1);
    } else {
        const u32 half = half_of(n);
        set(l, ul::first_selectable, half);
        set(l, ul::last_selectable, n < rows ? rows - (n - half) : half);
    }
    ctx.v0() = get(l, ul::last_selectable);
}

// a0 list, a1 draw flags: nothing while off or without rows. Otherwise the list's own children,
// then the rows stacked one row height apart from the image's origin with the selection in the
// middle slot; a wrapping list continues past either end from the other. A slot with no row
// (past an end, or still outside the rows after one wrap) stays empty. The slots are a fixed table
// of the most visible rows a record may give.
GUEST_ENTRY_RULE(centred_list_draw, table centred_list_vtable 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(centred_list_draw) {
    const u32 l = ctx.a0(), flags = ctx.a1();
    const u32 rows = get(l, ul::row_count);
    if ((get(l, widget::flags) & widget::WF_HIDDEN_BY_CONDITION) != 0 || rows == 0) return;
    gcall<entry::ui_control_draw>(ctx, l, flags);
    GuestFrame frame(ctx, 8);
    const u32 p = frame.at(0);
    wrf(p, list_choice::CENTRED_ORIGIN_X);
    wrf(p + 4, list_choice::CENTRED_ORIGIN_Y);
    const bool wrap = get(l, ul::wrap) != 0;
    if (!wrap) {
        u32 sel = get(l, ul::selection);
        if (sel < get(l, ul::first_selectable)) sel = get(l, ul::first_selectable);
        if (sel > get(l, ul::last_selectable)) sel = get(l, ul::last_selectable);
        set(l, ul::selection, sel);
    }
    const u32 n = std::min(get(l, ul::visible_rows), ul::ROWS_LIMIT);
    std::array<i32, ul::ROWS_LIMIT> slot{};
    const u32 half = n != 0 ? (n - 1) >> 1 : 0u;
    const u32 sel = get(l, ul::selection);
    const bool focused = get(l, uc::state) == uc::FOCUSED;
    for (u32 i = 0; i < n; ++i) {
        slot[i] = -1;
        i64 idx = (i64)(i32)sel - (i64)half + (i64)i;
        if (idx < 0 && wrap) idx += rows;
        else if (idx >= (i64)rows && wrap) idx -= rows;
        if (idx >= 0 && idx < (i64)rows) {
            slot[i] = (i32)idx;
            const u32 r = get(l, ul::rows) + (u32)idx * list_row::size;
            set(r, uc::state, (u32)idx == sel && focused ? uc::FOCUSED : uc::NORMAL);
            gcall<entry::widget_rect_move_to>(ctx, r, p);
        }
        wrf(p + 4, rdf(p + 4) + get(l, ul::row_height));
    }
    gcall_virtual(ctx, l, widget::bounds_set, gcall_virtual(ctx, l, ui_object::get_bounds));
    for (u32 i = 0; i < n; ++i)
        if (slot[i] >= 0) gcall_virtual(ctx, get(l, ul::rows) + (u32)slot[i] * list_row::size, widget::draw, flags);
}
