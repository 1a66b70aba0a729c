// The label marker panels: one widget marker reused for every entry of a marker source. For each
// entry the panel loads the entry into small adapter sources the marker reads, then lets the
// marker update and draw: the one widget thus appears at every entry's spot in turn. Panel A
// drives an edge marker and sets the widget's gauge child to the entry's value; panel B drives a
// tracked marker whose colour follows the entry's last word.
#include <cmath>
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_containers.h"
#include "game/hud/hud_panel.h"
#include "game/libcxx/cxx_new.h"
#include "game/ui/controls/ui_slider.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
namespace label {
constexpr Field<u32, 40> position;   // position adapter, 0 none
constexpr Field<u32, 44> value;      // value adapter (panel B), 0 none
constexpr Field<u32, 48> markers;    // the marker source
constexpr Field<u32, 52> marker;     // the edge (A) or tracked (B) marker, 0 none
constexpr Field<u32, 56> gauge;      // panel A: the gauge child, 0 none
constexpr u32 size_a = 60, size_b = 56;
static_assert(fields_fit(size_a, position, value, markers, marker, gauge));
static_assert(fields_fit(size_b, position, value, markers, marker));
}  // namespace label

// An adapter: an element source (table, owner) whose loader (slot +40) takes one marker.
constexpr Field<u32, 0> adapter_vtable;
constexpr Field<u32, 4> adapter_owner;
constexpr u32 POSITION_ADAPTER_SIZE = 20, VALUE_ADAPTER_SIZE = 12;
constexpr u32 EDGE_MARKER_SIZE = 120, TRACKED_MARKER_SIZE = 48;
// Marker entries {x, y, z, value}.
constexpr u32 ENTRY_BYTES = 16, ENTRY_VALUE = 12;

constexpr u32 GAUGE_KEY = 0xC258DB49, GAUGE_WIDGET = ui_slider::TYPE;
constexpr VOff SRC_OWNER = 8_vb, SRC_VALUE = 20_vb, ADAPTER_LOAD = 40_vb, GAUGE_UPDATE = 16_vb, MARKER_WATCH = 60_vb;

u32 new_adapter(CpuContext& ctx, u32 bytes, u32 src, u32 vtable) {
    const u32 a = gcall<entry::cxx_operator_new>(ctx, bytes);
    set(a, adapter_owner, gcall_virtual(ctx, src, SRC_OWNER));
    set(a, adapter_vtable, u32{entry::hud_element_vtable});
    set(a, adapter_vtable, vtable);
    return a;
}

void base(u32 p, u32 w, u32 src, u32 vtable) {
    hud_panel_init(p, w, src);
    set(p, hudpanel::vtable, vtable);
    set(p, label::position, 0u);
    set(p, label::markers, src);
    set(p, label::marker, 0u);
}

void construct_a(CpuContext& ctx, u32 p, u32 w, u32 src) {
    base(p, w, src, entry::hud_label_panel_a_vtable);
    set(p, label::gauge, 0u);
    if (w == 0 || src == 0) return;
    const u32 pos = new_adapter(ctx, POSITION_ADAPTER_SIZE, src, entry::hud_position_adapter_vtable);
    set(p, label::position, pos);
    const u32 m = gcall<entry::cxx_operator_new>(ctx, EDGE_MARKER_SIZE);
    gcall<entry::edge_marker_construct>(ctx, m, w, pos);
    set(p, label::marker, m);
    const u32 g = gcall<entry::widget_find_by_key>(ctx, w, GAUGE_KEY);
    if (g != 0 && get(g, widget::type_id) == GAUGE_WIDGET) set(p, label::gauge, g);
}

void construct_b(CpuContext& ctx, u32 p, u32 w, u32 src) {
    base(p, w, src, entry::hud_label_panel_b_vtable);
    set(p, label::value, 0u);
    if (w == 0 || src == 0) return;
    const u32 pos = new_adapter(ctx, POSITION_ADAPTER_SIZE, src, entry::hud_position_adapter_vtable);
    set(p, label::position, pos);
    const u32 val = new_adapter(ctx, VALUE_ADAPTER_SIZE, src, entry::hud_value_adapter_vtable);
    set(p, label::value, val);
    const u32 m = gcall<entry::cxx_operator_new>(ctx, TRACKED_MARKER_SIZE);
    gcall<entry::tracked_marker_construct>(ctx, m, w, pos, val);
    set(p, label::marker, m);
}

template <typename F>
void drop(CpuContext& ctx, u32 p, F f) {
    if (const u32 o = get(p, f)) gcall_virtual(ctx, o, hudpanel::DELETE);
}

void destruct_a(CpuContext& ctx, u32 p) {
    set(p, hudpanel::vtable, u32{entry::hud_label_panel_a_vtable});
    drop(ctx, p, label::marker);
    drop(ctx, p, label::position);
    set(p, hudpanel::vtable, u32{entry::hud_panel_vtable});
}

void destruct_b(CpuContext& ctx, u32 p) {
    set(p, hudpanel::vtable, u32{entry::hud_label_panel_b_vtable});
    drop(ctx, p, label::position);
    drop(ctx, p, label::value);
    drop(ctx, p, label::marker);
    set(p, hudpanel::vtable, u32{entry::hud_panel_vtable});
}

// Sets the gauge to a marker's value unless it is there already, within the tolerance.
void gauge_follow(CpuContext& ctx, u32 g, float v) {
    if (!(std::fabs(get(g, ui_slider::value) - v) > entry::label_gauge_tolerance.get())) return;
    gcall<entry::widget_value_clamp_set>(ctx, g, v);
    gcall_virtual(ctx, g, GAUGE_UPDATE, entry::frame_time.get());
}

void draw_a(CpuContext& ctx, u32 p) {
    const u32 src = get(p, label::markers), pos = get(p, label::position), m = get(p, label::marker);
    if (src == 0 || pos == 0 || m == 0) return;
    const u32 v = gcall_virtual(ctx, src, SRC_VALUE);
    const u32 data = get(v, hvec::data), end = data + ENTRY_BYTES * get(v, hvec::count);
    for (u32 e = data; e < end; e += ENTRY_BYTES) {
        gcall_virtual(ctx, pos, ADAPTER_LOAD, e);
        if (const u32 g = get(p, label::gauge)) gauge_follow(ctx, g, rdf(e + ENTRY_VALUE));
        gcall_virtual(ctx, m, hudpanel::UPDATE);
        gcall_virtual(ctx, m, hudpanel::DRAW);
    }
}

void draw_b(CpuContext& ctx, u32 p) {
    const u32 src = get(p, label::markers), pos = get(p, label::position), val = get(p, label::value);
    const u32 m = get(p, label::marker);
    if (src == 0 || m == 0 || pos == 0 || val == 0) return;
    const u32 v = gcall_virtual(ctx, src, SRC_VALUE);
    const u32 data = get(v, hvec::data), end = data + ENTRY_BYTES * get(v, hvec::count);
    for (u32 e = data; e < end; e += ENTRY_BYTES) {
        gcall_virtual(ctx, pos, ADAPTER_LOAD, e);
        gcall_virtual(ctx, val, ADAPTER_LOAD, e + ENTRY_VALUE);
        gcall_virtual(ctx, m, hudpanel::UPDATE);
        gcall_virtual(ctx, m, hudpanel::DRAW);
    }
}

// The marker watches the names first, then the panel itself.
void watch(CpuContext& ctx, u32 p, u32 first, u32 end) {
    if (const u32 m = get(p, label::marker)) gcall_virtual(ctx, m, MARKER_WATCH, first, end);
    gcall<entry::hud_panel_watch>(ctx, p, first, end);
}
}  // namespace

// ---- Panel A: an edge marker and the gauge -------------------------------------------------------
// a0 panel, a1 widget, a2 marker source.
GUEST_FUNCTION(label_panel_a_construct, 0x08B2759C) { construct_a(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
GUEST_REGION(label_panel_a_destruct, 0x08B27684, 0x08B276B0, 0x08B276B8) {
    using L = label_panel_a_destruct_label;
    switch (const L at = GUEST_LABEL(label_panel_a_destruct)) {
    case L::at_08B27684: destruct_a(ctx, ctx.a0()); break;
    case L::at_08B276B0:
    case L::at_08B276B8: label_fatal(ctx, at);
    }
}
GUEST_REGION(label_panel_a_delete, 0x08B27700, 0x08B2772C, 0x08B27734) {
    using L = label_panel_a_delete_label;
    switch (const L at = GUEST_LABEL(label_panel_a_delete)) {
    case L::at_08B27700: {
        const u32 p = ctx.a0();
        destruct_a(ctx, p);
        gcall<entry::cxx_operator_delete>(ctx, p);
        break;
    }
    case L::at_08B2772C:
    case L::at_08B27734: label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(label_panel_noop_a, 0x08B27784) {}
GUEST_REGION(label_panel_a_draw, 0x08B2778C, 0x08B277D4, 0x08B2784C, 0x08B27880, 0x08B27890) {
    using L = label_panel_a_draw_label;
    switch (const L at = GUEST_LABEL(label_panel_a_draw)) {
    case L::at_08B2778C: draw_a(ctx, ctx.a0()); break;
    case L::at_08B277D4:
    case L::at_08B2784C:
    case L::at_08B27880:
    case L::at_08B27890: label_fatal(ctx, at);
    }
}
// The panel (a0) and its range of name hashes, from a1 up to a2.
GUEST_REGION(label_panel_a_watch, 0x08B27908, 0x08B27938) {
    using L = label_panel_a_watch_label;
    switch (const L at = GUEST_LABEL(label_panel_a_watch)) {
    case L::at_08B27908: watch(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    case L::at_08B27938: label_fatal(ctx, at);
    }
}

// ---- Panel B: a tracked marker ------------------------------------------------------------------
GUEST_REGION(label_panel_b_construct, 0x08B27974, 0x08B27A58) {
    using L = label_panel_b_construct_label;
    switch (const L at = GUEST_LABEL(label_panel_b_construct)) {
    case L::at_08B27974: construct_b(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    case L::at_08B27A58: label_fatal(ctx, at);
    }
}
GUEST_REGION(label_panel_b_destruct, 0x08B27A94, 0x08B27AC0, 0x08B27ACC, 0x08B27AD4) {
    using L = label_panel_b_destruct_label;
    switch (const L at = GUEST_LABEL(label_panel_b_destruct)) {
    case L::at_08B27A94: destruct_b(ctx, ctx.a0()); break;
    case L::at_08B27AC0:
    case L::at_08B27ACC:
    case L::at_08B27AD4: label_fatal(ctx, at);
    }
}
GUEST_REGION(label_panel_b_delete, 0x08B27B34, 0x08B27B60, 0x08B27B6C, 0x08B27B74) {
    using L = label_panel_b_delete_label;
    switch (const L at = GUEST_LABEL(label_panel_b_delete)) {
    case L::at_08B27B34: {
        const u32 p = ctx.a0();
        destruct_b(ctx, p);
        gcall<entry::cxx_operator_delete>(ctx, p);
        break;
    }
    case L::at_08B27B60:
    case L::at_08B27B6C:
    case L::at_08B27B74: label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(label_panel_noop_b, 0x08B27BDC) {}
GUEST_REGION(label_panel_b_draw, 0x08B27BE4, 0x08B27C30) {
    using L = label_panel_b_draw_label;
    switch (const L at = GUEST_LABEL(label_panel_b_draw)) {
    case L::at_08B27BE4: draw_b(ctx, ctx.a0()); break;
    case L::at_08B27C30: label_fatal(ctx, at);
    }
}
GUEST_REGION(label_panel_b_watch, 0x08B27CEC, 0x08B27D1C) {
    using L = label_panel_b_watch_label;
    switch (const L at = GUEST_LABEL(label_panel_b_watch)) {
    case L::at_08B27CEC: watch(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    case L::at_08B27D1C: label_fatal(ctx, at);
    }
}
