// The markers that sit over locations: one marker that shows a location with its name, its
// count and a highlight, the set that runs that marker over every id of one side list, and the
// marker of the single location the origin source names.
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/overlay/overlay.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"

using namespace overlay;

namespace {
// Units of the count text buffer (two bytes each) and what the format may write of it.
constexpr u32 COUNT_TEXT_UNITS = 16;
constexpr u32 COUNT_FORMAT_UNITS = 4;
constexpr u32 FORMAT_TERMINATE = 1;
static_assert(COUNT_FORMAT_UNITS <= COUNT_TEXT_UNITS && 2 * COUNT_TEXT_UNITS <= 32);  // the buffer's 32 bytes

u32 marker_of(u32 e) { return e + lmark::marker; }

// The ScreenMarker's point and its own update.
void place(CpuContext& ctx, u32 m, float x, float y) {
    set(m, smark::x, x);
    set(m, smark::y, y);
    gcall<entry::screen_marker_update>(ctx, m);
}

// Draws the marker's widget, which stays out of the UI's own pass the rest of the time.
void draw_marker(CpuContext& ctx, u32 m) {
    const u32 w = get(m, smark::widget);
    if (w != 0) overlay_widget_show(ctx, w, true);
    gcall<entry::screen_marker_draw>(ctx, m);
    if (w != 0) overlay_widget_show(ctx, w, false);
}

void location_update(CpuContext& ctx, u32 e) {
    set(e, lmark::shown, u8{0});
    const u32 id = get(e, lmark::location_id);
    if (const u32 h = overlay_hub()) {
        if (!overlay_marker_view(h)) return;
        if (id == get(h, hub::source_location) || id == get(h, hub::target_location)) return;
    }
    const u32 twin = overlay_location_twin(id);
    if (twin == 0) return;
    const ScreenPoint p = overlay_twin_screen_point(ctx, twin);
    {
        // The visibility test reads the projected point {x, y, depth} by address.
        GuestFrame frame(ctx, 12);
        wrf(frame.at(0), p.x);
        wrf(frame.at(4), p.y);
        wrf(frame.at(8), p.depth);
        if (gcall<entry::screen_point_visible>(ctx, frame.at(0)) == 0) return;
    }
    const u32 m = marker_of(e);
    gcall<entry::screen_marker_restore>(ctx, m);
    place(ctx, m, p.x, p.y);
    if (const u32 c = get(e, lmark::count_child)) {
        const u32 buf = entry::location_count_text;
        gcall<entry::text_printf_alt>(ctx, buf, entry::location_count_format.get(), COUNT_FORMAT_UNITS, FORMAT_TERMINATE,
                                      static_cast<u32>(get(twin, lnrep::value)));
        gcall<entry::widget_text_set_wide>(ctx, c, buf);
    }
    if (const u32 c = get(e, lmark::name_child)) {
        const u32 text = gcall<entry::link_node_replica_name>(ctx, twin);
        if (text != 0) gcall<entry::widget_text_set_wide>(ctx, c, text);
    }
    if (const u32 c = get(e, lmark::mark_child)) overlay_widget_show(ctx, c, get(twin, lnrep::flag_byte) != 0);
    set(e, lmark::shown, u8{1});
}

void focus_update(CpuContext& ctx, u32 e) {
    bool shown = true;
    if (const u32 h = overlay_hub()) {
        if (gcall<entry::map_camera_active>(ctx) != 0) shown = false;
        else if (!overlay_marker_view(h)) shown = false;
    }
    set(e, fmark::shown, u8{shown ? u8{1} : u8{0}});
    if (!shown) return;
    if (const u32 s = get(e, fmark::source)) set(e, fmark::location_id, rd32(gcall_virtual(ctx, s, bsrc::ID_ADDRESS)));
    const u32 twin = overlay_location_twin(get(e, fmark::location_id));
    if (twin == 0) {
        set(e, fmark::shown, u8{0});
        return;
    }
    const ScreenPoint p = overlay_twin_screen_point(ctx, twin);
    place(ctx, e + fmark::marker, p.x, p.y);
}
}  // namespace

// ---- LocationMarker ------------------------------------------------------------------------------
// a0 marker, a1 widget (or 0): the name, count and highlight children are picked by key and type.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_marker_ctor) {
    const u32 e = ctx.a0(), w = ctx.a1();
    set(e, belem::vtable, entry::location_marker_vtable);
    gcall<entry::screen_marker_ctor>(ctx, marker_of(e), w, 0u);
    set(e, lmark::name_child, 0u);
    set(e, lmark::count_child, 0u);
    set(e, lmark::mark_child, 0u);
    set(e, lmark::location_id, 0u);
    set(e, lmark::shown, u8{0});
    if (w == 0) return;
    const u32 n = overlay_child_count(ctx, w);
    if (n == 0) return;
    overlay_widget_show(ctx, w, false);  // the marker draws it itself
    for (u32 i = 0; i < n; ++i) {
        const u32 c = overlay_child_at(ctx, w, i);
        if (c == 0) continue;
        const u32 k = get(c, widget::key), t = get(c, widget::type_id);
        if (k == lmark::MARK_KEY && t == IMAGE_WIDGET) set(e, lmark::mark_child, c);
        else if (k == lmark::COUNT_KEY && t == TEXT_WIDGET) set(e, lmark::count_child, c);
        else if (k == lmark::NAME_KEY && t == TEXT_WIDGET) set(e, lmark::name_child, c);
    }
}
GUEST_FUNCTION_ENTRY_UNKNOWN(location_marker_dtor) {
    const u32 e = ctx.a0();
    gcall<entry::screen_marker_dtor>(ctx, marker_of(e));
    set(e, belem::vtable, entry::board_element_vtable);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(location_marker_delete) {
    const u32 self = ctx.a0();
    gcall<entry::location_marker_dtor>(ctx, self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(location_marker_update) { location_update(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_marker_draw) {
    const u32 e = ctx.a0();
    if (gcall_virtual(ctx, e, belem::SHOWN) != 0) draw_marker(ctx, marker_of(e));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(location_marker_shown) { ctx.v0() = get(ctx.a0(), lmark::shown); }
GUEST_FUNCTION_ENTRY_UNKNOWN(location_marker_show) {
    gcall<entry::screen_marker_show>(ctx, marker_of(ctx.a0()), ctx.a1() & 0xFFu);
}
// a0 marker, a1 address of the location id.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_marker_set_location) { set(ctx.a0(), lmark::location_id, rd32(ctx.a1())); }

// ---- LocationMarkerSet ---------------------------------------------------------------------------
// a0 set, a1 child widget, a2 its side list: the set owns a marker built on the widget.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_marker_set_ctor) {
    const u32 e = ctx.a0(), w = ctx.a1(), source = ctx.a2();
    set(e, belem::vtable, entry::location_marker_set_vtable);
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 m = gcall<entry::cxx_operator_new>(ctx, lmark::size);
    gcall<entry::location_marker_ctor>(ctx, m, w);
    set(e, lset::marker, m);
    set(e, lset::source, source);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(location_marker_set_dtor) {
    const u32 e = ctx.a0();
    set(e, belem::vtable, entry::location_marker_set_vtable);
    if (const u32 m = get(e, lset::marker)) gcall_virtual(ctx, m, belem::DELETE);
    set(e, belem::vtable, entry::board_element_vtable);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(location_marker_set_delete) {
    const u32 self = ctx.a0();
    gcall<entry::location_marker_set_dtor>(ctx, self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}
// One pass of the marker per id of the list: placed, filled and drawn.
GUEST_FUNCTION_ENTRY_UNKNOWN(location_marker_set_update) {
    const u32 e = ctx.a0(), source = get(e, lset::source), m = get(e, lset::marker);
    if (source == 0 || m == 0) return;
    const u32 ids = gcall_virtual(ctx, source, bsrc::IDS);
    const u32 first = get(ids, pvec::array), n = get(ids, pvec::count);
    for (u32 i = 0; i < n; ++i) {
        gcall_virtual(ctx, m, belem::SET_LOCATION, first + 4 * i);
        gcall_virtual(ctx, m, belem::UPDATE);
        gcall_virtual(ctx, m, belem::DRAW);
    }
}
GUEST_FUNCTION_ENTRY_UNKNOWN(location_marker_set_show) {
    if (const u32 m = get(ctx.a0(), lset::marker)) gcall_virtual(ctx, m, belem::SHOW, ctx.a1() & 0xFFu);
}

// ---- FocusMarker ---------------------------------------------------------------------------------
// a0 element, a1 widget, a2 the one-id source it follows. Its one call builds the marker.
GUEST_ENTRY_RULE(focus_marker_ctor, calls screen_marker_ctor)
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_marker_ctor) {
    const u32 e = ctx.a0(), w = ctx.a1(), source = ctx.a2();
    set(e, belem::vtable, entry::focus_marker_vtable);
    gcall<entry::screen_marker_ctor>(ctx, e + fmark::marker, w, 0u);
    set(e, fmark::source, source);
    set(e, fmark::location_id, 0u);
    set(e, fmark::shown, u8{0});
}
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_marker_dtor) {
    const u32 e = ctx.a0();
    gcall<entry::screen_marker_dtor>(ctx, e + fmark::marker);
    set(e, belem::vtable, entry::board_element_vtable);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_marker_delete) {
    const u32 self = ctx.a0();
    gcall<entry::focus_marker_dtor>(ctx, self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_marker_update) { focus_update(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_marker_draw) {
    const u32 e = ctx.a0();
    if (gcall_virtual(ctx, e, belem::SHOWN) != 0) draw_marker(ctx, e + fmark::marker);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_marker_shown) { ctx.v0() = get(ctx.a0(), fmark::shown); }
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_marker_show) {
    gcall<entry::screen_marker_show>(ctx, ctx.a0() + fmark::marker, ctx.a1() & 0xFFu);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(focus_marker_set_location) { set(ctx.a0(), fmark::location_id, rd32(ctx.a1())); }

GUEST_TABLE_SLOT(location_marker_vtable, 0x00, location_marker_dtor)
GUEST_TABLE_SLOT(location_marker_vtable, 0x04, location_marker_delete)
GUEST_TABLE_SLOT(location_marker_vtable, 0x08, location_marker_update)
GUEST_TABLE_SLOT(location_marker_vtable, 0x0C, location_marker_draw)
GUEST_TABLE_SLOT(location_marker_vtable, 0x10, location_marker_shown)
GUEST_TABLE_SLOT(location_marker_vtable, 0x14, location_marker_show)
GUEST_TABLE_SLOT(location_marker_vtable, 0x18, location_marker_set_location)

GUEST_TABLE_SLOT(location_marker_set_vtable, 0x00, location_marker_set_dtor)
GUEST_TABLE_SLOT(location_marker_set_vtable, 0x04, location_marker_set_delete)
GUEST_TABLE_SLOT(location_marker_set_vtable, 0x08, location_marker_set_update)
GUEST_TABLE_SLOT(location_marker_set_vtable, 0x0C, board_element_nop)
GUEST_TABLE_SLOT(location_marker_set_vtable, 0x10, board_element_not_shown)
GUEST_TABLE_SLOT(location_marker_set_vtable, 0x14, location_marker_set_show)

GUEST_TABLE_SLOT(focus_marker_vtable, 0x00, focus_marker_dtor)
GUEST_TABLE_SLOT(focus_marker_vtable, 0x04, focus_marker_delete)
GUEST_TABLE_SLOT(focus_marker_vtable, 0x08, focus_marker_update)
GUEST_TABLE_SLOT(focus_marker_vtable, 0x0C, focus_marker_draw)
GUEST_TABLE_SLOT(focus_marker_vtable, 0x10, focus_marker_shown)
GUEST_TABLE_SLOT(focus_marker_vtable, 0x14, focus_marker_show)
GUEST_TABLE_SLOT(focus_marker_vtable, 0x18, focus_marker_set_location)
