// The focus pointer: a widget held at the screen point of the hub's focus location. Two of its
// groups are mirrored about that point on the right part of the screen, and a third swings one
// way when the hub's phase test turns true and back when it turns false.
#include <cmath>
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/overlay/overlay.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"

using namespace overlay;

namespace {
u32 marker_of(u32 p) { return p + fptr::marker; }
// There is no null check here: place_group and swing test the group before calling this, and test
// the returned widget for 0 themselves.
u32 group_widget(u32 g) { return get(g + wgroup::parent, wsnap::widget); }

// A null group is accepted and skipped, so update can pass its group slots without knowing which
// of them the widget tree provided.
void group_show(CpuContext& ctx, u32 g, bool on) {
    if (g != 0) gcall<entry::group_layout_set_visible>(ctx, g, on ? 1u : 0u);
}

struct Pair {
    float x, y;
};
// The callee writes two floats through a guest address, so a scratch frame receives them and they
// are copied out before it goes out of scope.
Pair widget_position(CpuContext& ctx, u32 w) {
    GuestFrame frame(ctx, 8);
    gcall<entry::widget_position_get>(ctx, frame.at(0), w);
    return {rdf(frame.at(0)), rdf(frame.at(4))};
}
Pair screen_point_of(CpuContext& ctx, u32 id) {
    GuestFrame frame(ctx, 12);
    gcall<entry::location_screen_point>(ctx, frame.at(0), id);
    return {rdf(frame.at(0)), rdf(frame.at(4))};
}

// Mirrors the group's widget about the marker's point; its spinner takes the mirrored angle.
void place_group(CpuContext& ctx, u32 p, u32 g) {
    if (g == 0) return;
    const u32 w = group_widget(g);
    if (w == 0) return;
    const Pair at = widget_position(ctx, w);
    const float width = overlay_widget_rect(ctx, w).width();
    // With the marker at x 400, a widget at 430 and 50 wide goes to 800 - 430 - 50 = 320, so its
    // span 430..480 becomes 320..370. The width is subtracted because the position is the left
    // edge. A second call with the same marker gives 430 again, so the unmirrored position is
    // expected on entry.
    overlay_widget_set_position(ctx, w, 2.0f * get(marker_of(p), smark::x) - at.x - width, at.y);
    const u32 c = gcall<entry::widget_find_by_key>(ctx, w, fptr::SPINNER_KEY);
    // The angle is written only after the type test, so a spinner of another widget type is left
    // as it is.
    if (c != 0 && get(c, widget::type_id) == IMAGE_WIDGET) wrf(c + W_ANGLE, entry::focus_pointer_mirror_angle.get());
}

void timer_reset(u32 p) {
    set(p, fptr::remaining, get(p, fptr::duration));
    set(p, fptr::progress, 0.0f);
}

// One step of the swing's clock. The clamp also takes the infinities of a zero duration to its
// ends; a NaN lands on 0.
float timer_step(u32 p) {
    const float remaining = get(p, fptr::remaining) - entry::game_delta.get();
    set(p, fptr::remaining, remaining);
    // The remaining time is stored unclamped and may go below 0, which is how swing sees the end;
    // only the progress is clamped. If full were 1, a duration of 0.5 with 0.2 remaining would
    // give 1 - 0.4 = 0.6.
    const float full = entry::focus_pointer_full.get(), duration = get(p, fptr::duration);
    float progress = full - remaining / duration;
    if (!(progress >= 0.0f)) progress = 0.0f;
    if (progress > full) progress = full;
    set(p, fptr::progress, progress);
    return progress;
}

// Leaves the two rest modes only. A phase test that changes during a swing is not acted on until
// swing has reached the opposite rest, so a swing always runs to its end. Without group 3 the mode
// jumps straight to the other rest, because swing returns early then and could not finish a swing
// mode.
void mode_step(CpuContext& ctx, u32 p) {
    const bool t = gcall<entry::turn_hub_phase_test>(ctx, overlay_hub()) != 0;
    const u32 mode = get(p, fptr::mode);
    const bool swings = get(p, fptr::group3) != 0;
    if (t && mode == fptr::REST_BEFORE) {
        if (swings) timer_reset(p);
        set(p, fptr::mode, swings ? fptr::SWING_FORWARD : fptr::REST_DURING);
    } else if (!t && mode == fptr::REST_DURING) {
        if (swings) timer_reset(p);
        set(p, fptr::mode, swings ? fptr::SWING_BACK : fptr::REST_BEFORE);
    }
}

// Turns the centre of group 3's widget about the marker's point and puts the spinner there. It
// advances the clock itself, so it must run once per frame, after mode_step has chosen the mode
// and reset the timer.
void swing(CpuContext& ctx, u32 p) {
    const u32 g = get(p, fptr::group3);
    if (g == 0) return;
    const u32 mode = get(p, fptr::mode);
    if (mode != fptr::SWING_FORWARD && mode != fptr::SWING_BACK) {
        group_show(ctx, g, false);
        return;
    }
    group_show(ctx, g, true);
    const float t = timer_step(p);
    float a = t * get(p, fptr::swing);
    const u32 w = group_widget(g);
    float half_x = 0.0f, half_y = 0.0f, cx = 0.0f, cy = 0.0f;
    if (w != 0) {
        const float q = entry::focus_pointer_half.get();  // only a pointer with a widget needs it
        const WidgetRect r = overlay_widget_rect(ctx, w);
        half_x = q * r.width();
        half_y = q * r.height();
        const Pair at = widget_position(ctx, w);
        cx = at.x + half_x;
        cy = at.y + half_y;
    }
    const u32 m = marker_of(p);
    const float mx = get(m, smark::x), my = get(m, smark::y);
    // The test is strict: a remaining time of exactly 0 takes one more step to end. Once it is
    // negative the progress is already clamped to full, so the last frame is still placed at the
    // end angle before the rest mode takes over.
    const bool ended = get(p, fptr::remaining) < 0.0f;
    if (mode == fptr::SWING_FORWARD) {
        if (ended) set(p, fptr::mode, fptr::REST_DURING);
    } else {
        // The way back uses the same rising progress, so the angle is taken from the full swing:
        // at a quarter of the way, a swing of 80 gives 80 - 20 = 60.
        a = get(p, fptr::swing) - a;
        if (ended) set(p, fptr::mode, fptr::REST_BEFORE);
    }
    if (get(p, fptr::right_side) != 0) a = -a;
    GuestFrame frame(ctx, 8);
    // The offset from the marker to the centre is rotated, then turned back into a left edge by
    // taking off half the size. With the marker at 100, a widget at 120 and a half width of 10,
    // the offset is 30; at angle 0 the result is 100 + 30 - 10 = 120, the widget's own place.
    wrf(frame.at(0), cx - mx);
    wrf(frame.at(4), cy - my);
    gcall<entry::vec2_rotate_angle>(ctx, frame.at(0), a);
    if (const u32 s = get(p, fptr::spinner)) {
        overlay_widget_set_position(ctx, s, mx + rdf(frame.at(0)) - half_x, my + rdf(frame.at(4)) - half_y);
        wrf(s + W_ANGLE, -a);
    }
}

// The marker's point must be stored before the groups are placed, since place_group and swing read
// it from the marker. The right_side flag must likewise be set before swing, which takes its
// direction from it.
void update(CpuContext& ctx, u32 p) {
    set(p, fptr::shown, u8{0});
    const u32 h = overlay_hub();
    const u32 m = marker_of(p);
    if (h != 0 && gcall<entry::map_camera_active>(ctx) == 0 && overlay_marker_view(h)) {
        gcall_virtual(ctx, p, belem::PRE_UPDATE);
        const u32 focus = gcall<entry::turn_hub_focus_location>(ctx, h);
        set(p, fptr::focus_id, focus);
        const Pair at = screen_point_of(ctx, focus);
        set(m, smark::x, at.x);
        set(m, smark::y, at.y);
        gcall<entry::screen_marker_update>(ctx, m);
        const u32 r = entry::board_screen_rect;
        const bool right = at.x > entry::focus_pointer_right_fraction.get() * corners::width(r);
        set(p, fptr::right_side, u8{right ? u8{1} : u8{0}});
        // The mode tested here and for group 4 is the one the previous frame left, as mode_step
        // runs further down.
        if (right && get(p, fptr::mode) == fptr::REST_DURING) {
            gcall<entry::focus_pointer_place_group>(ctx, p, get(p, fptr::group1));
            gcall<entry::focus_pointer_place_group>(ctx, p, get(p, fptr::group2));
        }
        const u32 source = get(h, hub::source_location);
        // Group 4 is mirrored when the source lies left of the focus, say 200 against 500. Equal
        // locations have no direction between them and are skipped.
        if (get(p, fptr::group4) != 0 && get(p, fptr::mode) == fptr::REST_BEFORE && focus != source) {
            if (screen_point_of(ctx, source).x < at.x) gcall<entry::focus_pointer_place_group>(ctx, p, get(p, fptr::group4));
        }
        gcall<entry::focus_pointer_mode_step>(ctx, p);
        gcall<entry::focus_pointer_swing>(ctx, p);
        // Read again because mode_step and swing may both have changed it. On the frame a swing
        // ends, the groups of the new rest mode are therefore shown already.
        const u32 mode = get(p, fptr::mode);
        group_show(ctx, get(p, fptr::group1), mode == fptr::REST_DURING);
        group_show(ctx, get(p, fptr::group2), mode == fptr::REST_DURING);
        group_show(ctx, get(p, fptr::group4), mode == fptr::REST_BEFORE);
        set(p, fptr::shown, u8{1});
    }
    // Outside the condition on purpose of the flow: a frame that fails the tests above has shown
    // at 0 and hides the widget here.
    if (const u32 w = get(m, smark::widget)) overlay_widget_show(ctx, w, get(p, fptr::shown) != 0);
}

void restore(CpuContext& ctx, u32 p) {
    gcall<entry::screen_marker_restore>(ctx, marker_of(p));
    // The loop relies on the four group pointers lying next to each other, 4 bytes apart, starting
    // at group1; destroy walks them the same way.
    for (u32 i = 0; i < 4; ++i)
        if (const u32 g = rd32(p + fptr::group1.offset + 4 * i)) gcall<entry::group_layout_restore>(ctx, g);
}

// Shared by the destructor and the deleting form, so it does not free the pointer object itself.
// The groups are owned and freed here, while the spinner is a widget found in the tree and is left
// alone. The vtable ends as the base element's, as after a C++ base destructor.
void destroy(CpuContext& ctx, u32 p) {
    set(p, belem::vtable, entry::focus_pointer_vtable);
    for (u32 i = 0; i < 4; ++i) {
        const u32 at = p + fptr::group1.offset + 4 * i;
        if (const u32 g = rd32(at)) {
            gcall<entry::group_layout_destroy>(ctx, g);
            gcall<entry::cxx_operator_delete>(ctx, g);
            wr32(at, 0);
        }
    }
    gcall<entry::screen_marker_dtor>(ctx, marker_of(p));
    set(p, belem::vtable, entry::board_element_vtable);
}

u32 new_group(CpuContext& ctx, u32 child) {
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 g = gcall<entry::cxx_operator_new>(ctx, wgroup::size);
    gcall<entry::group_layout_construct>(ctx, g, child);
    return g;
}
}  // namespace

// a0 pointer, a1 widget (or 0), a2 the slot-3 source (kept; nothing here reads it).
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_pointer_ctor) {
    const u32 p = ctx.a0(), w = ctx.a1(), source = ctx.a2();
    set(p, belem::vtable, entry::focus_pointer_vtable);
    gcall<entry::screen_marker_ctor>(ctx, marker_of(p), w, 0u);
    set(p, fptr::source, source);
    set(p, fptr::swing, entry::focus_pointer_swing_angle.get());
    set(p, fptr::duration, entry::focus_pointer_duration.get());
    set(p, fptr::mode, fptr::REST_BEFORE);
    // Clears the groups and the spinner, the last one included. This has to come before the early
    // returns below, because restore, destroy and swing take 0 to mean absent.
    for (u32 off = fptr::group1.offset; off <= fptr::spinner.offset; off += 4) wr32(p + off, 0);
    set(p, fptr::pivot_x, 0.0f);
    set(p, fptr::pivot_y, 0.0f);
    set(p, fptr::progress, 0.0f);
    set(p, fptr::remaining, 0.0f);
    set(p, fptr::focus_id, 0u);
    set(p, fptr::shown, u8{0});
    set(p, fptr::right_side, u8{0});
    if (w == 0) return;
    const u32 n = overlay_child_count(ctx, w);
    if (n == 0) return;
    // The pivot is the anchor fraction in the widget's own units: 200 wide with an anchor of 0.5
    // gives 100.
    const WidgetRect r = overlay_widget_rect(ctx, w);
    set(p, fptr::pivot_x, r.width() * rdf(w + W_ANCHOR_X));
    set(p, fptr::pivot_y, r.height() * rdf(w + W_ANCHOR_Y));
    for (u32 i = 0; i < n; ++i) {
        const u32 c = overlay_child_at(ctx, w, i);
        if (c == 0) continue;
        switch (get(c, widget::key)) {
        case fptr::GROUP1_KEY: set(p, fptr::group1, new_group(ctx, c)); break;
        case fptr::GROUP2_KEY: set(p, fptr::group2, new_group(ctx, c)); break;
        case fptr::GROUP3_KEY:
            set(p, fptr::group3, new_group(ctx, c));
            set(p, fptr::spinner, gcall<entry::widget_find_by_key>(ctx, c, fptr::SPINNER_KEY));
            break;
        case fptr::GROUP4_KEY: set(p, fptr::group4, new_group(ctx, c)); break;
        default: break;
        }
    }
}
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_pointer_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_pointer_delete) {
    const u32 self = ctx.a0();
    destroy(ctx, self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_pointer_restore) { restore(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_pointer_update) { update(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_pointer_draw) {
    const u32 p = ctx.a0();
    if (gcall_virtual(ctx, p, belem::SHOWN) != 0) gcall<entry::screen_marker_draw>(ctx, marker_of(p));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_pointer_shown) { ctx.v0() = get(ctx.a0(), fptr::shown); }
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_pointer_show) {
    // Only the low byte of the argument counts as the flag, so 0x100 is passed on as 0.
    gcall<entry::screen_marker_show>(ctx, marker_of(ctx.a0()), ctx.a1() & 0xFFu);
}
// a0 pointer, a1 address of the id.
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_pointer_set_focus) { set(ctx.a0(), fptr::focus_id, rd32(ctx.a1())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_pointer_mode_step) { mode_step(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_pointer_swing) { swing(ctx, ctx.a0()); }
// a0 pointer, a1 group (or 0).
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_pointer_place_group) { place_group(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_pointer_timer_reset) { timer_reset(ctx.a0()); }
// f0 the progress after the step.
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_pointer_timer_step) { ctx.setf(0, timer_step(ctx.a0())); }

// The pre-update slot (0x20) is ours to choose: the empty operation, as nothing is left for it.
GUEST_TABLE_SLOT(focus_pointer_vtable, 0x00, focus_pointer_dtor)
GUEST_TABLE_SLOT(focus_pointer_vtable, 0x04, focus_pointer_delete)
GUEST_TABLE_SLOT(focus_pointer_vtable, 0x08, focus_pointer_update)
GUEST_TABLE_SLOT(focus_pointer_vtable, 0x0C, focus_pointer_draw)
GUEST_TABLE_SLOT(focus_pointer_vtable, 0x10, focus_pointer_shown)
GUEST_TABLE_SLOT(focus_pointer_vtable, 0x14, focus_pointer_show)
GUEST_TABLE_SLOT(focus_pointer_vtable, 0x18, focus_pointer_set_focus)
GUEST_TABLE_SLOT(focus_pointer_vtable, 0x1C, focus_pointer_restore)
GUEST_TABLE_SLOT(focus_pointer_vtable, 0x20, board_element_nop)
