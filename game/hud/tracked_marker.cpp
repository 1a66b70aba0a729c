// The colour binding, which hands its widget the colour its source holds every frame, and the
// tracked marker, which puts an edge marker and a colour binding on one widget.
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/libcxx/cxx_new.h"

namespace {
namespace cbind {
// The source is handed to the panel base as well; this second copy is the one colour_update reads.
// Zero is accepted and leaves the widget's colour alone.
constexpr Field<u32, 40> colour_source;
constexpr u32 size = 44;
static_assert(fields_fit(size, colour_source));
}  // namespace cbind
namespace tmark {
constexpr Field<u32, 40> marker;  // owned edge marker, 0 none
constexpr Field<u32, 44> colour;  // owned colour binding, 0 none
constexpr u32 size = 48;
static_assert(fields_fit(size, marker, colour));
}  // namespace tmark

// Bytes requested for the edge marker, whose fields are laid out elsewhere; the figure has to
// cover everything edge_marker_construct writes.
constexpr u32 EDGE_MARKER_SIZE = 120;
constexpr VOff SRC_VALUE = 20_vb, WIDGET_SET_COLOUR = 76_vb;

// The binding's own table is stored after the panel base is set up, so it is the one that stays in
// place.
void colour_construct(u32 b, u32 w, u32 src) {
    hud_panel_init(b, w, src);
    set(b, cbind::colour_source, src);
    set(b, hudpanel::vtable, u32{entry::hud_colour_binding_vtable});
}

// The binding owns neither its widget nor its source, so there is nothing to free: it only steps
// down to the panel's table. The storage stays with the caller.
void colour_destruct(u32 b) {
    set(b, hudpanel::vtable, u32{entry::hud_colour_binding_vtable});
    set(b, hudpanel::vtable, u32{entry::hud_panel_vtable});
}

// The colour is passed on at every update with no comparison against the previous one, so a change
// in the source shows at the next update.
void colour_update(CpuContext& ctx, u32 b) {
    // The panel's own update comes before the zero test, so it runs even for a binding without a
    // widget or source.
    gcall<entry::hud_panel_update>(ctx, b);
    const u32 w = get(b, hudpanel::widget), src = get(b, cbind::colour_source);
    if (w == 0 || src == 0) return;
    // The source's slot answers with the address of the colour; the word read there is what the
    // widget receives.
    gcall_virtual(ctx, w, WIDGET_SET_COLOUR, rd32(gcall_virtual(ctx, src, SRC_VALUE)));
}

// Both owned fields are zeroed before anything is allocated, because destruction, update and
// drawing take 0 to mean that the part is absent. The two parts are independent: a widget with a
// colour source but no point gets only the binding, and without a widget neither is built.
void tracked_construct(CpuContext& ctx, u32 m, u32 w, u32 point, u32 colour) {
    hud_panel_init(m, w, point);
    set(m, hudpanel::vtable, u32{entry::hud_tracked_marker_vtable});
    set(m, tmark::marker, 0u);
    set(m, tmark::colour, 0u);
    if (w != 0 && point != 0) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, EDGE_MARKER_SIZE);
        gcall<entry::edge_marker_construct>(ctx, e, w, point);
        set(m, tmark::marker, e);
    }
    if (w != 0 && colour != 0) {
        const u32 b = gcall<entry::cxx_operator_new>(ctx, cbind::size);
        gcall<entry::colour_binding_construct>(ctx, b, w, colour);
        set(m, tmark::colour, b);
    }
}

// The owned parts go through their virtual delete slots while this object still carries its own
// table, and only then does it drop to the panel's. The fields keep their old addresses, so this
// must run once per object.
void tracked_destruct(CpuContext& ctx, u32 m) {
    set(m, hudpanel::vtable, u32{entry::hud_tracked_marker_vtable});
    if (const u32 e = get(m, tmark::marker)) gcall_virtual(ctx, e, hudpanel::DELETE);
    if (const u32 b = get(m, tmark::colour)) gcall_virtual(ctx, b, hudpanel::DELETE);
    set(m, hudpanel::vtable, u32{entry::hud_panel_vtable});
}

// The colour binding updates before the edge marker, so the shared widget has its new colour by
// the time the edge marker's update runs.
void tracked_update(CpuContext& ctx, u32 m) {
    gcall<entry::hud_panel_update>(ctx, m);
    if (const u32 b = get(m, tmark::colour)) gcall_virtual(ctx, b, hudpanel::UPDATE);
    if (const u32 e = get(m, tmark::marker)) gcall_virtual(ctx, e, hudpanel::UPDATE);
}
}  // namespace

// a0 binding, a1 widget, a2 colour source.
GUEST_FUNCTION(colour_binding_construct, 0x08B23298) { colour_construct(ctx.a0(), ctx.a1(), ctx.a2()); }
GUEST_FUNCTION(colour_binding_destruct, 0x08B232D8) { colour_destruct(ctx.a0()); }
GUEST_FUNCTION(colour_binding_delete, 0x08B23300) {
    const u32 b = ctx.a0();
    // Destruction writes to the object, so it has to precede the release of the storage.
    colour_destruct(b);
    gcall<entry::cxx_operator_delete>(ctx, b);
}
GUEST_REGION(colour_binding_update, 0x08B23338, 0x08B23368) {
    using L = colour_binding_update_label;
    switch (const L at = GUEST_LABEL(colour_binding_update)) {
    case L::at_08B23338: colour_update(ctx, ctx.a0()); break;
    case L::at_08B23368: label_fatal(ctx, at);
    }
}

// Builds the marker in a0 around the widget in a1; a2 supplies its tracked point each frame and
// a3 its colour.
GUEST_REGION(tracked_marker_construct, 0x08B233A4, 0x08B23400, 0x08B23410) {
    using L = tracked_marker_construct_label;
    switch (const L at = GUEST_LABEL(tracked_marker_construct)) {
    case L::at_08B233A4: tracked_construct(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); break;
    case L::at_08B23400:
    case L::at_08B23410: label_fatal(ctx, at);
    }
}
GUEST_REGION(tracked_marker_destruct, 0x08B2347C, 0x08B234A8, 0x08B234B0) {
    using L = tracked_marker_destruct_label;
    switch (const L at = GUEST_LABEL(tracked_marker_destruct)) {
    case L::at_08B2347C: tracked_destruct(ctx, ctx.a0()); break;
    case L::at_08B234A8:
    case L::at_08B234B0: label_fatal(ctx, at);
    }
}
GUEST_REGION(tracked_marker_delete, 0x08B234F8, 0x08B23524, 0x08B2352C) {
    using L = tracked_marker_delete_label;
    switch (const L at = GUEST_LABEL(tracked_marker_delete)) {
    case L::at_08B234F8: {
        const u32 m = ctx.a0();
        // The part addresses are read out of the object here, so its storage can be released only
        // afterwards.
        tracked_destruct(ctx, m);
        gcall<entry::cxx_operator_delete>(ctx, m);
        break;
    }
    case L::at_08B23524:
    case L::at_08B2352C: label_fatal(ctx, at);
    }
}
GUEST_REGION(tracked_marker_update, 0x08B2357C, 0x08B235A0, 0x08B235AC) {
    using L = tracked_marker_update_label;
    switch (const L at = GUEST_LABEL(tracked_marker_update)) {
    case L::at_08B2357C: tracked_update(ctx, ctx.a0()); break;
    case L::at_08B235A0:
    case L::at_08B235AC: label_fatal(ctx, at);
    }
}
// Only the edge marker part draws the widget (a single time).
GUEST_REGION(tracked_marker_draw, 0x08B235E8, 0x08B23600) {
    using L = tracked_marker_draw_label;
    switch (const L at = GUEST_LABEL(tracked_marker_draw)) {
    case L::at_08B235E8:
        // A marker built without a point has no edge marker and draws nothing here, even if its
        // colour binding still updates the widget.
        if (const u32 e = get(ctx.a0(), tmark::marker)) gcall_virtual(ctx, e, hudpanel::DRAW);
        break;
    case L::at_08B23600: label_fatal(ctx, at);
    }
}
