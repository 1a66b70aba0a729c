// The board view: while the board is shown it owns the five sources, one element per child of
// the overlay's UI object and the map camera, and steps and draws them for the hub.
#include "game/engine/entries.h"
#include "game/engine/engine.h"
#include "game/libcxx/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/graph/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/overlay/overlay.h"
#include "game/text/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/teams/overlay/entries.h"

using namespace overlay;

namespace {
u32 vec_at(u32 v, u32 i) { return rd32(get(v, pvec::array) + 4 * i); }

// Every non-null pointer of [first, end) is deleted through its class and its slot cleared.
void items_delete(CpuContext& ctx, u32 first, u32 end) {
    for (u32 at = first; at < end; at += 4) {
        const u32 item = rd32(at);
        if (item == 0) continue;
        gcall_virtual(ctx, item, belem::DELETE);
        wr32(at, 0);
    }
}
void items_update(CpuContext& ctx, u32 first, u32 end) {
    for (u32 at = first; at < end; at += 4)
        if (const u32 item = rd32(at)) gcall_virtual(ctx, item, belem::UPDATE);
}
void vec_delete_all(CpuContext& ctx, u32 v) {
    const u32 a = get(v, pvec::array);
    if (a != 0) gcall<entry::board_items_delete>(ctx, a, a + 4 * get(v, pvec::count));
    set(v, pvec::count, 0u);
}
void vec_update_all(CpuContext& ctx, u32 v) {
    const u32 a = get(v, pvec::array);
    if (a != 0) gcall<entry::board_items_update>(ctx, a, a + 4 * get(v, pvec::count));
}

// An array of `n` null pointers from operator new[] (which never gives 0).
u32 null_array(CpuContext& ctx, u32 n) {
    const u32 a = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
    guest_fill(a, 0, 4 * n);
    return a;
}
void vec_build(CpuContext& ctx, u32 v, u32 n) {
    set(v, pvec::capacity, n);
    set(v, pvec::count, n);
    set(v, pvec::array, null_array(ctx, n));
}
// Empty, with room for at least `n` (a smaller array is replaced).
void vec_make_room(CpuContext& ctx, u32 v, u32 n) {
    set(v, pvec::count, 0u);
    if (get(v, pvec::capacity) >= n) return;
    if (const u32 old = get(v, pvec::array)) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(v, pvec::array, null_array(ctx, n));
    set(v, pvec::capacity, n);
}

u32 overlay_key(CpuContext& ctx) { return gcall<entry::hash_path>(ctx, entry::board_overlay_name.get()); }

u32 make(CpuContext& ctx, u32 bytes) { return gcall<entry::cxx_operator_new>(ctx, bytes); }

void sources_create(CpuContext& ctx, u32 view) {
    const u32 v = view + bview::sources;
    vec_delete_all(ctx, v);
    vec_make_room(ctx, v, bview::SOURCE_SLOTS);
    guest_fill(get(v, pvec::array), 0, 4 * bview::SOURCE_SLOTS);
    set(v, pvec::count, bview::SOURCE_SLOTS);
    const u32 a = get(v, pvec::array);
    for (u32 i = 0; i < 3; ++i) {
        const u32 list = make(ctx, bsrc::list_size);
        gcall<entry::side_location_list_ctor>(ctx, list, SIDE_NONE);
        wr32(a + 4 * i, list);
    }
    // Which one-id class takes which of the last two slots is ours: the focus source in slot 3 (the
    // focus pointer's) and the origin source in slot 4 (the focus marker's), so each of the two
    // locations the hub points at carries exactly one marker.
    const u32 focus = make(ctx, bsrc::one_id_size);
    gcall<entry::focus_location_source_ctor>(ctx, focus);
    wr32(a + 4 * bview::SLOT_FOCUS, focus);
    const u32 origin = make(ctx, bsrc::one_id_size);
    gcall<entry::origin_location_source_ctor>(ctx, origin);
    wr32(a + 4 * bview::SLOT_ORIGIN, origin);
}

u32 element_for(CpuContext& ctx, u32 view, u32 child) {
    const u32 key = get(child, widget::key), sources = view + bview::sources;
    auto source = [&](u32 slot) { return slot < get(sources, pvec::count) ? vec_at(sources, slot) : 0u; };
    auto marker_set = [&](u32 slot) {
        const u32 e = make(ctx, lset::size);
        gcall<entry::location_marker_set_ctor>(ctx, e, child, source(slot));
        return e;
    };
    switch (key) {
    case bkeys::SIDE_OPPOSING: return marker_set(0);
    case bkeys::SIDE_OWN: return marker_set(1);
    case bkeys::SIDE_NONE: return marker_set(2);
    case bkeys::FOCUS_POINTER: {
        const u32 e = make(ctx, fptr::size);
        gcall<entry::focus_pointer_ctor>(ctx, e, child, source(bview::SLOT_FOCUS));
        return e;
    }
    case bkeys::FOCUS_MARKER: {
        const u32 e = make(ctx, fmark::size);
        gcall<entry::focus_marker_ctor>(ctx, e, child, source(bview::SLOT_ORIGIN));
        return e;
    }
    case bkeys::LINK_BEAM: {
        const u32 e = make(ctx, lbeam::size);
        gcall<entry::link_beam_ctor>(ctx, e, child);
        return e;
    }
    default: {
        const u32 e = make(ctx, belem::widget_element_size);
        gcall<entry::widget_element_ctor>(ctx, e, child);
        return e;
    }
    }
}

void elements_create(CpuContext& ctx, u32 view) {
    const u32 root = get(view, bview::root);
    if (root == 0) return;
    const u32 n = overlay_child_count(ctx, root);
    const u32 v = view + bview::elements;
    vec_delete_all(ctx, v);
    vec_make_room(ctx, v, n);
    for (u32 i = 0; i < n; ++i) {
        const u32 child = overlay_child_at(ctx, root, i);
        if (child == 0) continue;
        const u32 e = element_for(ctx, view, child);
        const u32 count = get(v, pvec::count);
        if (count < get(v, pvec::capacity)) {
            wr32(get(v, pvec::array) + 4 * count, e);
            set(v, pvec::count, count + 1);
        }
    }
}

void clear(CpuContext& ctx, u32 view) {
    vec_delete_all(ctx, view + bview::elements);
    vec_delete_all(ctx, view + bview::sources);
    gcall<entry::ui_object_show_overlay>(ctx, overlay_key(ctx));
    set(view, bview::root, 0u);
}

void rebuild(CpuContext& ctx, u32 view) {
    gcall<entry::board_view_clear>(ctx, view);
    const u32 key = overlay_key(ctx);
    gcall<entry::ui_object_dismiss>(ctx, key, 0u);
    const u32 root = gcall<entry::ui_object_find>(ctx, key, 1u);
    set(view, bview::root, root);
    if (root == 0) return;
    gcall_virtual(ctx, root, W_SET_RECT, u32{entry::board_screen_rect});
    gcall<entry::board_sources_create>(ctx, view);
    gcall<entry::board_elements_create>(ctx, view);
}

// The screen rectangle: the current view's part of the screen in pixels.
void screen_rect_set() {
    const u32 r = render_ctx_current();
    if (r == 0) return;
    const float w = i32_to_f32(entry::screen_width.get()), h = i32_to_f32(entry::screen_height.get());
    const float left = get(r, rctx::rect_x), top = get(r, rctx::rect_y);
    const u32 out = entry::board_screen_rect;
    wrf(out, left * w);
    wrf(out + 4, top * h);
    wrf(out + 8, (left + get(r, rctx::rect_w)) * w);
    wrf(out + 12, (top + get(r, rctx::rect_h)) * h);
}

void update(CpuContext& ctx, u32 view) {
    gcall<entry::board_sides_assign>(ctx, view);
    vec_update_all(ctx, view + bview::sources);
    vec_update_all(ctx, view + bview::elements);
}

void draw(CpuContext& ctx, u32 view) {
    const u32 v = view + bview::elements, a = get(v, pvec::array);
    if (a == 0) return;
    for (u32 i = 0; i < get(v, pvec::count); ++i)
        if (const u32 e = rd32(a + 4 * i)) gcall_virtual(ctx, e, belem::DRAW);
}
}  // namespace

// The hub's board opening constructs the view with its eighth of nine calls and starts it with the last.
GUEST_ENTRY_RULE(board_view_ctor, call turn_hub_enter_map 8, call turn_hub_enter_map -2)
// a0 view: two vectors of nulls (five sources, six elements), no root, not paused.
GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_ctor) {
    const u32 view = ctx.a0();
    vec_build(ctx, view + bview::sources, bview::SOURCE_SLOTS);
    vec_build(ctx, view + bview::elements, bview::ELEMENT_SLOTS);
    set(view, bview::root, 0u);
    set(view, bview::paused, u8{0});
}

GUEST_ENTRY_RULE(board_view_start, call turn_hub_enter_map 9, call turn_hub_enter_map -1)
// a0 view: the board opens.
GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_start) {
    const u32 view = ctx.a0();
    gcall<entry::node_link_begin>(ctx);
    gcall<entry::link_node_replica_visit_all>(ctx);
    gcall<entry::render_ctx_set_aspect_scale>(ctx, entry::board_view_param.get());
    gcall<entry::render_ctx_build_view>(ctx, entry::board_view_angle.get(), entry::board_view_aspect.get());
    screen_rect_set();
    gcall<entry::map_camera_create>(ctx);
    if (const u32 cam = entry::map_camera_ptr.get()) {
        const u32 h = overlay_hub();
        gcall<entry::map_camera_track>(ctx, cam, h != 0 ? get(h, hub::view_target) : NO_ID);
        gcall<entry::map_camera_snap>(ctx);
    }
    gcall<entry::board_view_rebuild>(ctx, view);
    entry::board_render_float.set(entry::board_view_aspect.get());
    entry::board_render_flag_a.set(1);
    entry::board_render_flag_b.set(1);
    set(view, bview::paused, u8{0});
}

// a0 view: one board frame. The hub's view target is read only while a hub stands: a view left
// without one steps nothing rather than read through a null hub.
GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_frame) {
    const u32 view = ctx.a0();
    if (get(view, bview::paused) != 0) return;
    const u32 h = overlay_hub();
    if (h == 0) return;
    if (const u32 cam = entry::map_camera_ptr.get()) gcall<entry::map_camera_track>(ctx, cam, get(h, hub::view_target));
    gcall<entry::map_camera_step>(ctx);
    gcall<entry::board_view_update>(ctx, view);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_update) { update(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(board_elements_draw) { draw(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_draw_checked) {
    if (get(ctx.a0(), bview::paused) == 0) draw(ctx, ctx.a0());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_pause_set) { set(ctx.a0(), bview::paused, u8{1}); }
GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_pause_clear) { set(ctx.a0(), bview::paused, u8{0}); }
// The start ends with the rebuild (only stores follow it).
GUEST_ENTRY_RULE(board_view_rebuild, call board_view_start -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_rebuild) { rebuild(ctx, ctx.a0()); }
// The rebuild's first step.
GUEST_ENTRY_RULE(board_view_clear, call board_view_rebuild 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_clear) { clear(ctx, ctx.a0()); }
// The rebuild's last two calls: the sources, then the elements.
GUEST_ENTRY_RULE(board_sources_create, call board_view_rebuild -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(board_sources_create) { sources_create(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(board_elements_create, call board_view_rebuild -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(board_elements_create) { elements_create(ctx, ctx.a0()); }
// The clear deletes the elements, then the sources, with its first two calls.
GUEST_ENTRY_RULE(board_items_delete, call board_view_clear 1, call board_view_clear 2)
// a0 first pointer, a1 end.
GUEST_FUNCTION_ENTRY_UNKNOWN(board_items_delete) { items_delete(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(board_items_update) { items_update(ctx, ctx.a0(), ctx.a1()); }

// a0 view: the board closes.
GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_stop) {
    const u32 view = ctx.a0();
    set(view, bview::paused, u8{1});
    gcall<entry::board_view_clear>(ctx, view);
    gcall<entry::map_camera_destroy>(ctx);
    gcall<entry::node_link_end>(ctx);
}

// The hub's destroy step: the view's destructor, then operator delete (its stop steps may stand
// inline before them, so the count holds from the end only).
GUEST_ENTRY_RULE(board_view_dtor, call board_view_destroy -2)
// a0 view: its two arrays (what they held is gone already).
GUEST_FUNCTION_ENTRY_UNKNOWN(board_view_dtor) {
    const u32 view = ctx.a0();
    for (const u32 v : {view + bview::sources, view + bview::elements})
        if (const u32 a = get(v, pvec::array)) gcall<entry::cxx_operator_delete_array>(ctx, a);
}

// The file's statics: the colours, and the screen rectangle cleared.
GUEST_STATIC_INIT(board_view_statics) {
    if (!construct) return;
    store_scaled_colours(entry::board_view_colours, entry::board_view_colour_scale);
    guest_fill(entry::board_screen_rect, 0, 16);
}
