// Copying what a widget holds as a Widget into another; each class's own copy does this first,
// before its fields: the rectangles, flags, colour, draw mode, visibility set, points, trigger
// and action records and the placement words. The copy keeps its own class, key, draw mode
// field, id, parent and children.
#include <algorithm>
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
constexpr u32 GET_BOUNDS_SLOT = 0x24;  // where every widget table keeps its bounds getter
constexpr u32 POINT_SLOTS = 2;         // value tests a widget keeps
using ui_widgets::call_at_slot;
using ui_widgets::release_records;

// Replaces the destination's array of records at `array_off` (count and capacity bytes beside
// it) by one of fresh copies of the source's: `destroy` empties an old record, `copy` builds a
// new one from storage and a source record. An empty source leaves no array.
template <typename Destroy, typename Copy>
void copy_records(CpuContext& ctx, u32 dst, u32 src, u32 array_off, u32 count_off, u32 capacity_off, u32 record_size,
                  Destroy destroy, Copy copy) {
    release_records(ctx, dst, array_off, rd8(dst + count_off), destroy);
    wr8(dst + count_off, 0);
    wr8(dst + capacity_off, 0);
    const u32 from = rd32(src + array_off), n = rd8(src + count_off);
    if (from == 0 || n == 0) return;
    const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
    guest_fill(arr, 0, 4 * n);
    for (u32 i = 0; i < n; ++i) {
        const u32 rec = rd32(from + 4 * i);
        if (rec == 0) continue;
        const u32 made = gcall<entry::cxx_operator_new>(ctx, record_size);
        copy(made, rec);
        wr32(arr + 4 * i, made);
    }
    wr32(dst + array_off, arr);
    wr8(dst + count_off, (u8)n);
    wr8(dst + capacity_off, (u8)n);
}
}  // namespace

// The widget copy's sixth call, after the visibility set.
GUEST_ENTRY_RULE(widget_copy_points, call widget_copy_from 6, call widget_copy_from -3)
// a0 destination, a1 source: the value tests, cleared and then added one by one from the
// source's slots in use (at most two).
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_copy_points) {
    const u32 dst = ctx.a0(), src = ctx.a1();
    gcall<entry::widget_tests_clear>(ctx, dst);
    const u32 n = std::min<u32>(get(src, widget::point_count), POINT_SLOTS);
    for (u32 i = 0; i < n; ++i) {
        const u32 slot = src + widget::points + 8 * i;
        gcall<entry::widget_test_add>(ctx, dst, rd32(slot), rd32(slot + 4));
    }
}

GUEST_ENTRY_RULE(widget_copy_triggers, call widget_copy_from 7, call widget_copy_from -2)
// a0 destination, a1 source: the destination's trigger records replaced by copies of the source's.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_copy_triggers) {
    const u32 dst = ctx.a0(), src = ctx.a1();
    if (dst == src) return;
    copy_records(
        ctx, dst, src, widget::triggers.offset, widget::trigger_count.offset, widget::trigger_capacity.offset, trigger::size,
        [&](u32 t) { gcall<entry::trigger_destroy>(ctx, t); },
        [&](u32 t, u32 from) {
            gcall<entry::trigger_init>(ctx, t);
            gcall<entry::trigger_assign>(ctx, t, from);
        });
}

// The widget copy's last call: the fields it copies after it are plain words.
GUEST_ENTRY_RULE(widget_copy_actions, call widget_copy_from 8, call widget_copy_from -1)
// a0 destination, a1 source: the same for the action records, each copy starting its play afresh.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_copy_actions) {
    const u32 dst = ctx.a0(), src = ctx.a1();
    if (dst == src) return;
    copy_records(
        ctx, dst, src, widget::actions.offset, widget::action_count.offset, widget::action_capacity.offset, widget_action::size,
        [&](u32 a) { gcall<entry::condition_set_destroy>(ctx, a); },
        [&](u32 a, u32 from) { gcall<entry::widget_action_copy_init>(ctx, a, from); });
}

// The image copy starts with the Widget part: the first of its two calls.
GUEST_ENTRY_RULE(widget_copy_from, call image_widget_copy_from 1, call image_widget_copy_from -2)
// a0 widget, a1 source: the Widget part of the source copied onto the widget. The rectangle goes
// through the widget's own setter and the draw mode through the two mode operations, so a class
// can react; the screen rectangle is what the source's bounds getter gives.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_copy_from) {
    const u32 w = ctx.a0(), src = ctx.a1();
    call_at_slot(ctx, w, entry::widget_set_rect_slot.get(), src + widget::rect);
    const u32 b = call_at_slot(ctx, src, GET_BOUNDS_SLOT);
    for (u32 i = 0; i < 4; ++i) wr32(w + widget::bounds + 4 * i, rd32(b + 4 * i));
    set(w, widget::flags, get(src, widget::flags));
    for (u32 i = 0; i < 4; ++i) wr32(w + widget::colour + 4 * i, rd32(src + widget::colour + 4 * i));
    const u32 mode = call_at_slot(ctx, src, entry::widget_extra_get_slot.get());
    call_at_slot(ctx, w, entry::widget_extra_set_slot.get(), mode);
    gcall<entry::condition_set_copy>(ctx, w + widget::visibility, src + widget::visibility);
    gcall<entry::widget_copy_points>(ctx, w, src);
    gcall<entry::widget_copy_triggers>(ctx, w, src);
    gcall<entry::widget_copy_actions>(ctx, w, src);
    set(w, widget::mode_a, get(src, widget::mode_a));
    wr32(w + widget::mode_params, rd32(src + widget::mode_params));
    set(w, widget::flags2, get(src, widget::flags2));
    set(w, widget::mode_b, get(src, widget::mode_b));
    wr32(w + widget::mode_params + 4, rd32(src + widget::mode_params + 4));
}
