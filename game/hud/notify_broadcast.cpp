// Operations over every live notification panel (newest first), and the statics of the panel's
// file: its colours, the live-panel list and the two kind groups.
#include "game/engine/engine.h"
#include "game/hud/entries.h"
#include "game/hud/hud_containers.h"
#include "game/hud/notify.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"

namespace {
// Runs `act` on each panel of the list from the head; a true answer ends the walk. The walk
// keeps its iterator on the guest stack, as the list's own step reads it from there.
template <typename Act>
bool each_panel(CpuContext& ctx, Act&& act) {
    GuestFrame frame(ctx, dlist_iter::size);
    const u32 it = frame.at(0);
    set(it, dlist_iter::list, u32{entry::notify_panel_list});
    set(it, dlist_iter::current, 0u);
    LoopBound bound("notify_panel_list", DLIST_WALK_LIMIT);
    for (u32 node = dlist_iter_step(it); node != 0; node = dlist_iter_step(it)) {
        bound.step();
        if (act(get(node, dlist_node::value))) return true;
    }
    return false;
}

// One panel routine, given the panel and the broadcast's own arguments, on every panel.
template <const GuestEntry& Op, typename... A>
void on_each_panel(CpuContext& ctx, A... args) {
    each_panel(ctx, [&](u32 p) { return gcall<Op>(ctx, p, args...), false; });
}

void free_group(CpuContext& ctx, u32 vec) {
    if (const u32 data = get(vec, hvec::data)) gcall<entry::cxx_operator_delete_array>(ctx, data);
}

void clear_vector(u32 vec) {
    set(vec, hvec::capacity, 0u);
    set(vec, hvec::count, 0u);
    set(vec, hvec::data, 0u);
}
}  // namespace

// The walks' labels are their loop heads, with the iterator in the walk's own frame: nothing
// outside could enter there with it in place.

// Takes the force byte.
GUEST_REGION(notify_all_clear, 0x08B21028, 0x08B21054) {
    using L = notify_all_clear_label;
    switch (const L at = GUEST_LABEL(notify_all_clear)) {
    case L::at_08B21028: on_each_panel<entry::notify_panel_clear_all>(ctx, ctx.a0() & 0xFFu); break;
    case L::at_08B21054: label_fatal(ctx, at);
    }
}

// Takes (item, group): every panel gets the looked-up text on channel 4.
GUEST_REGION(notify_all_post_keyed_ch4, 0x08B21088, 0x08B210C4) {
    using L = notify_all_post_keyed_ch4_label;
    switch (const L at = GUEST_LABEL(notify_all_post_keyed_ch4)) {
    case L::at_08B21088: on_each_panel<entry::notify_post_keyed_ch4>(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B210C4: label_fatal(ctx, at);
    }
}

// Takes the two keys; answers 1 at the first panel whose channel 4 holds a match.
GUEST_REGION(notify_any_showing_ch4, 0x08B21100, 0x08B2114C) {
    using L = notify_any_showing_ch4_label;
    switch (const L at = GUEST_LABEL(notify_any_showing_ch4)) {
    case L::at_08B21100: {
        const u32 key_a = ctx.a0(), key_b = ctx.a1();
        const bool any = each_panel(ctx, [&](u32 p) { return gcall<entry::notify_ch4_contains>(ctx, p, key_a, key_b) != 0; });
        ctx.v0() = any ? 1u : 0u;
        break;
    }
    case L::at_08B2114C: label_fatal(ctx, at);
    }
}

// Takes the two keys: every panel withdraws its unseen channel-4 match.
GUEST_REGION(notify_all_dismiss_ch4, 0x08B21198, 0x08B211D4) {
    using L = notify_all_dismiss_ch4_label;
    switch (const L at = GUEST_LABEL(notify_all_dismiss_ch4)) {
    case L::at_08B21198: on_each_panel<entry::notify_dismiss_ch4>(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B211D4: label_fatal(ctx, at);
    }
}

// Takes a kind: every panel clears, pins or unpins its channel.
GUEST_REGION(notify_all_clear_kind, 0x08B21210, 0x08B21244) {
    using L = notify_all_clear_kind_label;
    switch (const L at = GUEST_LABEL(notify_all_clear_kind)) {
    case L::at_08B21210: on_each_panel<entry::notify_clear_kind>(ctx, ctx.a0()); break;
    case L::at_08B21244: label_fatal(ctx, at);
    }
}
GUEST_REGION(notify_all_pin_kind, 0x08B21278, 0x08B212AC) {
    using L = notify_all_pin_kind_label;
    switch (const L at = GUEST_LABEL(notify_all_pin_kind)) {
    case L::at_08B21278: on_each_panel<entry::notify_pin_kind>(ctx, ctx.a0()); break;
    case L::at_08B212AC: label_fatal(ctx, at);
    }
}
GUEST_REGION(notify_all_unpin_kind, 0x08B212E0, 0x08B21314) {
    using L = notify_all_unpin_kind_label;
    switch (const L at = GUEST_LABEL(notify_all_unpin_kind)) {
    case L::at_08B212E0: on_each_panel<entry::notify_unpin_kind>(ctx, ctx.a0()); break;
    case L::at_08B21314: label_fatal(ctx, at);
    }
}

// The panels themselves belong to their HUD records; at exit only the list's nodes and the
// groups' blocks go back.
GUEST_STATIC_INIT(notify_file_statics, 0x08B2136C, 0x08B21550, 0x08B21570, 0x08B214A0, 0x08B214C0, 0x08B214F8) {
    const u32 list = entry::notify_panel_list;
    if (construct) {
        store_scaled_colours(entry::notify_panel_colours, entry::notify_panel_colour_scale);
        dlist_init(list, 0u, 0u);
        clear_vector(entry::notify_group_a);
        clear_vector(entry::notify_group_b);
        return;
    }
    free_group(ctx, entry::notify_group_b);
    free_group(ctx, entry::notify_group_a);
    dlist_free_all(ctx, list);
}
