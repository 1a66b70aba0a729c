// The base of the board's elements, the plain element that only updates and draws its widget,
// the screen marker that holds a widget at a screen point, and the point tests they share.
#include <cmath>
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/common/team_common.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/overlay/overlay.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace overlay;

// ---- Shared helpers ----------------------------------------------------------------------------
u32 overlay_location_twin(u32 id) { return node_replica_find(id); }

ScreenPoint overlay_twin_screen_point(CpuContext& ctx, u32 twin) {
    const u32 at = gcall_virtual(ctx, wobj::model_of(twin), mobj::vslot::position);
    const Vec3 p = render_view_project(render_ctx_current(), vec3_at(at), true).at;
    return {p.x, p.y, p.z};
}

bool overlay_rect_contains(float x, float y) {
    const u32 r = entry::board_screen_rect;
    return rdf(r) <= x && x <= rdf(r + 8) && rdf(r + 4) <= y && y <= rdf(r + 12);
}

float WidgetRect::width() const { return std::fabs(x1 - x0); }
float WidgetRect::height() const { return std::fabs(y1 - y0); }

WidgetRect overlay_widget_rect(CpuContext& ctx, u32 w) {
    const u32 r = gcall_virtual(ctx, w, W_RECT);
    return {rdf(r), rdf(r + 4), rdf(r + 8), rdf(r + 12)};
}

void overlay_widget_set_position(CpuContext& ctx, u32 w, float x, float y) {
    GuestFrame frame(ctx, 8);
    wrf(frame.at(0), x);
    wrf(frame.at(4), y);
    gcall_virtual(ctx, w, W_SET_POSITION, frame.at(0));
}

void overlay_widget_show(CpuContext& ctx, u32 w, bool on) { gcall<entry::widget_flags_set>(ctx, w, HIDE, on ? 0u : 1u); }

u32 overlay_child_count(CpuContext& ctx, u32 w) {
    const u32 n = gcall_virtual(ctx, w, W_CHILD_COUNT);
    return n < CHILD_LIMIT ? n : CHILD_LIMIT;
}
u32 overlay_child_at(CpuContext& ctx, u32 w, u32 i) { return gcall_virtual(ctx, w, W_CHILD_AT, i); }

u32 overlay_hub() { return entry::manager_singleton.get(); }

bool overlay_marker_view(u32 hub) {
    const u32 mode = get(hub, hub::view_mode);
    return mode == 1 || mode == 2;
}

namespace {
// A measured size made whole: the offset goes on a size that is not zero and off a zero one,
// then the sum is cut toward zero with the team layer's saturation.
float round_extent(float v) { return i32_to_f32(team_round_scaled(v, entry::board_marker_round.get())); }

void marker_build(CpuContext& ctx, u32 m, u32 w, u32 target) {
    set(m, smark::vtable, entry::screen_marker_vtable);
    set(m, smark::widget, w);
    set(m, smark::target, target);
    gcall<entry::widget_snapshot_init>(ctx, m + smark::layout);
    set(m, smark::x, 0.0f);
    set(m, smark::y, 0.0f);
    set(m, smark::height, 0.0f);
    set(m, smark::width, 0.0f);
    set(m, smark::visible, u8{0});
    if (w == 0) return;
    const WidgetRect r = overlay_widget_rect(ctx, w);
    set(m, smark::height, round_extent(r.height()));
    set(m, smark::width, round_extent(r.width()));
    set(m + smark::layout, wsnap::widget, w);
    gcall<entry::widget_snapshot_capture>(ctx, m + smark::layout);
}

void marker_update(CpuContext& ctx, u32 m) {
    set(m, smark::visible, u8{0});
    if (const u32 t = get(m, smark::target)) {
        const u32 p = gcall_virtual(ctx, t, smark::POINT);
        set(m, smark::x, rdf(p));
        set(m, smark::y, rdf(p + 4));
    }
    const u32 w = get(m, smark::widget);
    if (w == 0) return;
    const float x = get(m, smark::x), y = get(m, smark::y);
    set(m, smark::visible, u8{gcall<entry::screen_rect_contains>(ctx, m + smark::x.offset) != 0 ? u8{1} : u8{0}});
    overlay_widget_set_position(ctx, w, x - get(m, smark::width) * rdf(w + W_ANCHOR_X),
                                y - get(m, smark::height) * rdf(w + W_ANCHOR_Y));
    gcall_virtual(ctx, w, W_UPDATE, entry::frame_time.get());
}

void marker_draw(CpuContext& ctx, u32 m) {
    if (gcall_virtual(ctx, m, smark::VISIBLE) == 0) return;
    if (const u32 w = get(m, smark::widget)) gcall_virtual(ctx, w, W_DRAW, DRAW_FLAGS);
}

void marker_restore(CpuContext& ctx, u32 m) { gcall<entry::widget_snapshot_restore>(ctx, m + smark::layout); }
}  // namespace

// ---- BoardElement ------------------------------------------------------------------------------
// a0 element: the base's destructor only puts the base class back.
GUEST_FUNCTION_ENTRY_UNKNOWN(board_element_dtor) { set(ctx.a0(), belem::vtable, entry::board_element_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(board_element_delete) {
    const u32 e = ctx.a0();
    set(e, belem::vtable, entry::board_element_vtable);
    gcall<entry::cxx_operator_delete>(ctx, e);
}
// The default operation of the element classes: nothing to do.
GUEST_FUNCTION_ENTRY_UNKNOWN(board_element_nop) {}
// What an element without a shown state answers.
GUEST_FUNCTION_ENTRY_UNKNOWN(board_element_not_shown) { ctx.v0() = 0; }

// ---- WidgetElement -----------------------------------------------------------------------------
// a0 element, a1 widget (not owned).
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_element_ctor) {
    set(ctx.a0(), belem::vtable, entry::widget_element_vtable);
    set(ctx.a0(), belem::widget, ctx.a1());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_element_update) {
    if (const u32 w = get(ctx.a0(), belem::widget)) gcall_virtual(ctx, w, W_UPDATE, entry::frame_time.get());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_element_draw) {
    if (const u32 w = get(ctx.a0(), belem::widget)) gcall_virtual(ctx, w, W_DRAW, DRAW_FLAGS);
}
// a0 element, a1 on (low byte): shows or hides its widget (none: nothing).
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_element_show) {
    if (const u32 w = get(ctx.a0(), belem::widget)) overlay_widget_show(ctx, w, (ctx.a1() & 0xFFu) != 0);
}

// ---- ScreenMarker ------------------------------------------------------------------------------
// a0 marker, a1 widget (or 0), a2 point provider (or 0). Its two calls: the layout record's
// clearing, then the capture of the widget's layout.
GUEST_ENTRY_RULE(screen_marker_ctor, calls widget_snapshot_init widget_snapshot_capture)
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_marker_ctor) { marker_build(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 marker: the widget's layout goes back as it was found, then the base class.
GUEST_ENTRY_RULE(screen_marker_dtor, table screen_marker_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_marker_dtor) {
    const u32 m = ctx.a0();
    set(m, smark::vtable, entry::screen_marker_vtable);
    marker_restore(ctx, m);
    set(m, smark::vtable, entry::board_element_vtable);
}
GUEST_ENTRY_RULE(screen_marker_delete, table screen_marker_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_marker_delete) {
    const u32 m = ctx.a0();
    gcall<entry::screen_marker_dtor>(ctx, m);
    gcall<entry::cxx_operator_delete>(ctx, m);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_marker_restore) { marker_restore(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(screen_marker_update, table screen_marker_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_marker_update) { marker_update(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(screen_marker_draw, table screen_marker_image_table 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_marker_draw) { marker_draw(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_marker_visible) { ctx.v0() = get(ctx.a0(), smark::visible); }
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_marker_show) {
    if (const u32 w = get(ctx.a0(), smark::widget)) overlay_widget_show(ctx, w, (ctx.a1() & 0xFFu) != 0);
}
// a0 marker, a1 {x, y}.
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_marker_set_point) {
    set(ctx.a0(), smark::x, rdf(ctx.a1()));
    set(ctx.a0(), smark::y, rdf(ctx.a1() + 4));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_marker_point) { ctx.v0() = smark::x.at(ctx.a0()); }

// ---- Point tests -------------------------------------------------------------------------------
// a0 {x, y}; v0 1 when it lies on or inside the screen rectangle. The marker's update makes
// this its one direct call (the rest go through the widget's table).
GUEST_ENTRY_RULE(screen_rect_contains, call screen_marker_update 1, call screen_marker_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_rect_contains) { ctx.v0() = overlay_rect_contains(rdf(ctx.a0()), rdf(ctx.a0() + 4)) ? 1u : 0u; }
// a0 {x, y, depth}: in front of the camera and inside the rectangle.
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_point_visible) {
    const u32 p = ctx.a0();
    ctx.v0() = rdf(p + 8) > 0.0f && gcall<entry::screen_rect_contains>(ctx, p) != 0 ? 1u : 0u;
}
// a0 out {x, y, depth}, a1 location id: the live twin's projected position, else zeros.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_screen_point) {
    const u32 out = ctx.a0();
    ScreenPoint p{0.0f, 0.0f, 0.0f};
    if (const u32 twin = overlay_location_twin(ctx.a1())) p = overlay_twin_screen_point(ctx, twin);
    vec3_put(out, Vec3{p.x, p.y, p.depth});
}

GUEST_TABLE_SLOT(board_element_vtable, 0x00, board_element_dtor)
GUEST_TABLE_SLOT(board_element_vtable, 0x04, board_element_delete)
GUEST_TABLE_SLOT(board_element_vtable, 0x08, board_element_nop)
GUEST_TABLE_SLOT(board_element_vtable, 0x0C, board_element_nop)
GUEST_TABLE_SLOT(board_element_vtable, 0x10, board_element_not_shown)
GUEST_TABLE_SLOT(board_element_vtable, 0x14, board_element_nop)

GUEST_TABLE_SLOT(widget_element_vtable, 0x00, board_element_dtor)
GUEST_TABLE_SLOT(widget_element_vtable, 0x04, board_element_delete)
GUEST_TABLE_SLOT(widget_element_vtable, 0x08, widget_element_update)
GUEST_TABLE_SLOT(widget_element_vtable, 0x0C, widget_element_draw)
GUEST_TABLE_SLOT(widget_element_vtable, 0x10, board_element_not_shown)
GUEST_TABLE_SLOT(widget_element_vtable, 0x14, widget_element_show)

GUEST_TABLE_SLOT(screen_marker_vtable, 0x00, screen_marker_dtor)
GUEST_TABLE_SLOT(screen_marker_vtable, 0x04, screen_marker_delete)
GUEST_TABLE_SLOT(screen_marker_vtable, 0x08, screen_marker_update)
GUEST_TABLE_SLOT(screen_marker_vtable, 0x0C, screen_marker_draw)
GUEST_TABLE_SLOT(screen_marker_vtable, 0x10, screen_marker_visible)
GUEST_TABLE_SLOT(screen_marker_vtable, 0x14, screen_marker_show)
GUEST_TABLE_SLOT(screen_marker_vtable, 0x18, screen_marker_set_point)
GUEST_TABLE_SLOT(screen_marker_vtable, 0x1C, screen_marker_point)
