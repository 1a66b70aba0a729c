// The display panel base: construction, the per-frame enable and change-driven refresh of its
// widget, drawing, the view it belongs to and the watch mask built from the widget's names; the
// trivial subclass and the panel file's colours.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/hud/hud_record.h"
#include "game/hud/hud_view.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"

namespace {
using namespace hudpanel;

constexpr VOff SOURCE_OWNER = 8_vb;
constexpr VOff WIDGET_DRAW = 8_vb, WIDGET_RESET = 12_vb, WIDGET_UPDATE = 16_vb, WIDGET_NAMES = 112_vb;
// Read through the entity's shared root, not the entity itself; zero or less counts as down.
constexpr Field<float, 84> root_health;
// The name list the widget fills: {first node, -, -, release hook}; nodes {next, -, name hash}.
constexpr u32 NAME_LIST_SIZE = 16;
constexpr Field<u32, 0> list_first;
// A guest routine called with each node to free it; while it is 0, nodes go to operator delete.
constexpr Field<u32, 12> list_release;
constexpr Field<u32, 0> node_next;
constexpr Field<u32, 8> node_name;

// Nothing is cached: the source is asked through its class table on each call, and a panel without
// a source answers 0.
u32 context_of(CpuContext& ctx, u32 panel) {
    const u32 src = get(panel, source);
    return src == 0 ? 0 : gcall_virtual(ctx, src, SOURCE_OWNER);
}

// One bit common to mask and record is enough. An empty mask never matches, so such a panel's
// widget is updated only by refresh.
bool any_watched_change(u32 m, u32 rec) {
    for (u32 i = 0; i < MASK_WORDS; ++i)
        if ((rd32(m + 4 * i) & rd32(rec + hudrec::changes + 4 * i)) != 0) return true;
    return false;
}

// Runs once per frame. The frame counter is raised at the end even after a reset, so it holds 1 on
// the call after an update. Three quiet calls bring it to 4, and a change on the next call hands
// the widget 4 frame times. The enabled byte does not hold back the widget's update.
void update(CpuContext& ctx, u32 panel) {
    const u32 view = gcall_virtual(ctx, panel, CONTEXT);
    if (view != 0) {
        // Without a view or an entity the enabled byte keeps its last value.
        if (const u32 ent = get(view, hudview::entity)) {
            const float health = get(object_root_of(ent, Flavour::shared), root_health);
            // A NaN health counts as alive.
            const bool down = health <= 0.0f;
            set(panel, enabled, (u8)(down ? (gcall_virtual(ctx, panel, KEEP_WHEN_DOWN) != 0) : 1));
        }
    }
    const u32 w = get(panel, widget);
    if (w != 0 && view != 0) {
        if (const u32 rec = get(view, hudview::record)) {
            // The mask is reached through the class table, as in watch, so both work on the same
            // words even where a class answers another address.
            const u32 m = gcall_virtual(ctx, panel, MASK);
            if (any_watched_change(m, rec)) {
                gcall_virtual(ctx, w, WIDGET_UPDATE, u32_to_f32(get(panel, frames)) * entry::frame_time.get());
                set(panel, frames, 0u);
            }
        }
    }
    set(panel, frames, get(panel, frames) + 1);
}

// Resets the widget and updates it at once, whatever the mask says. The frame counter is left
// alone, so the next change-driven update still counts the frames before this call.
u32 refresh(CpuContext& ctx, u32 panel) {
    const u32 w = get(panel, widget);
    if (w == 0) return 0;
    gcall_virtual(ctx, w, WIDGET_RESET);
    // The widget is read again because the reset is a guest call that may have altered the panel's
    // field; 0 skips the update, yet the answer stays 1.
    if (const u32 again = get(panel, widget)) gcall_virtual(ctx, again, WIDGET_UPDATE, entry::frame_time.get());
    return 1;
}

// Visibility is decided by the SHOWN slot alone; the enabled byte is not consulted here.
void draw(CpuContext& ctx, u32 panel, u32 flags) {
    if (gcall_virtual(ctx, panel, SHOWN) == 0) return;
    if (const u32 w = get(panel, widget)) gcall_virtual(ctx, w, WIDGET_DRAW, flags);
}

bool list_holds(u32 list, u32 name) {
    for (u32 n = get(list, list_first); n != 0; n = get(n, node_next))
        if (get(n, node_name) == name) return true;
    return false;
}

void release_list(CpuContext& ctx, u32 list) {
    for (u32 n = get(list, list_first); n != 0;) {
        // The link must be read before the node is released, since its memory may be gone
        // afterwards.
        const u32 next = get(n, node_next);
        if (const u32 hook = get(list, list_release)) {
            gcall_addr(ctx, hook, n);
        } else {
            gcall<entry::cxx_operator_delete>(ctx, n);
        }
        n = next;
    }
    set(list, list_first, 0u);
}

void watch(CpuContext& ctx, u32 panel, u32 first, u32 end) {
    const u32 m = gcall_virtual(ctx, panel, MASK);
    // The old mask goes first, so a missing widget or name range leaves the panel watching
    // nothing.
    for (u32 i = 0; i < MASK_WORDS; ++i) wr32(m + 4 * i, 0u);
    GuestFrame frame(ctx, NAME_LIST_SIZE);
    const u32 list = frame.at(0);
    // A zeroed list is empty and has no hook, which keeps release_list harmless when the widget is
    // never asked for names.
    for (u32 off = 0; off < NAME_LIST_SIZE; off += 4) wr32(list + off, 0u);
    const u32 w = get(panel, widget);
    if (first != 0 && w != 0 && end != 0) {
        gcall_virtual(ctx, w, WIDGET_NAMES, list);
        // Names past the mask's last bit have no bit to set.
        for (u32 i = 0; first + 4 * i < end && i < MASK_BITS; ++i) {
            if (!list_holds(list, rd32(first + 4 * i))) continue;
            // Bit i stands for the i-th hash of the range: index 37 sets bit 5 of word 1. The
            // range must therefore follow the order of the record's change bits, which update
            // compares with this mask.
            const u32 word = gcall_virtual(ctx, panel, MASK) + 4 * (i >> 5);
            wr32(word, rd32(word) | (1u << (i & 31)));
        }
    }
    release_list(ctx, list);
}
}  // namespace

// The mask starts empty, so changes in the record do not reach the widget until watch has run.
void hud_panel_init(u32 panel, u32 w, u32 src) {
    set(panel, hudpanel::vtable, u32{entry::hud_panel_vtable});
    set(panel, hudpanel::source, src);
    set(panel, hudpanel::widget, w);
    for (u32 i = 0; i < hudpanel::MASK_WORDS; ++i) wr32(panel + hudpanel::mask + 4 * i, 0u);
    set(panel, hudpanel::frames, 0u);
    set(panel, hudpanel::enabled, (u8)1);
}

// a0 panel, a1 widget, a2 source.
GUEST_COPIES(hud_panel_construct, 0x08B22050, 0x08B22090) { hud_panel_init(ctx.a0(), ctx.a1(), ctx.a2()); }

// Only the base class table is put back; widget and source are not released here.
GUEST_COPIES(hud_panel_destruct, 0x08B220D0, 0x08B220E0) {
    set(ctx.a0(), hudpanel::vtable, u32{entry::hud_panel_vtable});
}

GUEST_FUNCTION(hud_panel_delete, 0x08B220F0) {
    const u32 panel = ctx.a0();
    set(panel, hudpanel::vtable, u32{entry::hud_panel_vtable});
    gcall<entry::cxx_operator_delete>(ctx, panel);
}

GUEST_REGION(hud_panel_refresh, 0x08B22118, 0x08B22140) {
    using L = hud_panel_refresh_label;
    // Only the first address can be entered; arriving at the inner label is fatal. The other
    // regions below work the same way.
    switch (const L at = GUEST_LABEL(hud_panel_refresh)) {
    case L::at_08B22118: ctx.v0() = refresh(ctx, ctx.a0()); break;
    case L::at_08B22140: label_fatal(ctx, at);
    }
}

GUEST_REGION(hud_panel_update, 0x08B22190, 0x08B221E8, 0x08B222C4) {
    using L = hud_panel_update_label;
    switch (const L at = GUEST_LABEL(hud_panel_update)) {
    case L::at_08B22190: update(ctx, ctx.a0()); break;
    case L::at_08B221E8:
    case L::at_08B222C4: label_fatal(ctx, at);
    }
}

GUEST_REGION(hud_panel_draw, 0x08B2233C, 0x08B22374) {
    using L = hud_panel_draw_label;
    switch (const L at = GUEST_LABEL(hud_panel_draw)) {
    case L::at_08B2233C: draw(ctx, ctx.a0(), DRAW_FLAGS); break;
    case L::at_08B22374: label_fatal(ctx, at);
    }
}

// Differs from hud_panel_draw only in the flags handed to the widget.
GUEST_REGION(hud_panel_draw_b, 0x08B2257C, 0x08B225B8) {
    using L = hud_panel_draw_b_label;
    switch (const L at = GUEST_LABEL(hud_panel_draw_b)) {
    case L::at_08B2257C: draw(ctx, ctx.a0(), DRAW_FLAGS_B); break;
    case L::at_08B225B8: label_fatal(ctx, at);
    }
}

// v0 = the panel's view, 0 without a source.
GUEST_REGION(hud_panel_context, 0x08B22398, 0x08B223B4) {
    using L = hud_panel_context_label;
    switch (const L at = GUEST_LABEL(hud_panel_context)) {
    case L::at_08B22398: ctx.v0() = context_of(ctx, ctx.a0()); break;
    case L::at_08B223B4: label_fatal(ctx, at);
    }
}

GUEST_REGION(hud_panel_context_b, 0x08B223D4, 0x08B223F0) {
    using L = hud_panel_context_b_label;
    switch (const L at = GUEST_LABEL(hud_panel_context_b)) {
    case L::at_08B223D4: ctx.v0() = context_of(ctx, ctx.a0()); break;
    case L::at_08B223F0: label_fatal(ctx, at);
    }
}

// Marks, on the panel in a0, the value names its widget watches: the hashes run from a1 up to
// (not including) a2.
GUEST_REGION(hud_panel_watch, 0x08B22410, 0x08B22544) {
    using L = hud_panel_watch_label;
    switch (const L at = GUEST_LABEL(hud_panel_watch)) {
    case L::at_08B22410: watch(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    case L::at_08B22544: label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(hud_panel_alt_construct, 0x08B225DC) {
    // The base setup stores its own class table, so the subclass's must be stored after it.
    hud_panel_init(ctx.a0(), ctx.a1(), ctx.a2());
    set(ctx.a0(), hudpanel::vtable, u32{entry::hud_panel_alt_vtable});
}

GUEST_STATIC_INIT(hud_panel_file_colours, 0x08B24580, 0x08B24640, -) {
    if (construct) store_scaled_colours(entry::hud_panel_colours, entry::hud_panel_colour_scale);
}
