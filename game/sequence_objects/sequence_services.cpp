// What other subsystems reach the running sequence nodes through: iteration over the running
// trees with a caller's callback (every scope or the current one), the drawing pass's subtitle
// step, the network layer's signal to the running nodes that hold cameras, and the screen bars
// drawn while a sequence holds the view.
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/render/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/sequence_objects/sequence.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "game/toolkit/conv.h"
#include "game/toolkit/scratch.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// The node's question whether the screen bars are to be drawn while it plays: the slot after
// its text drawing (0x2C) in the class's order.
constexpr VOff NODE_WANTS_BARS = 0x30_vb;
constexpr u32 BAR_DRAW_MODE = 1;
// The bars' look is ours: opaque black bands, the lower one ending at the screen's bottom edge
// (its top at 1 - f of the height, f the bar fraction).
constexpr u32 BAR_COLOUR = 0xFF000000u;
constexpr float BAR_BOTTOM = 1.0f;

u32 current() { return entry::handler_registry.get(); }

// The bar query over one tree (a0 = tree) with the tree held meanwhile; `result` is the guest
// word the callback sets.
void bars_in_held_tree(CpuContext& ctx, u32 tree, u32 result) {
    TreeWalkHold hold(tree);
    if (const u32 root = get(tree, ktree::root)) {
        ScratchList<u32> nodes;
        tree_post_order(root, LINKS_V4, *nodes);
        for (const u32 n : *nodes)
            if (gcall<entry::sequence_scope_bars_cb>(ctx, rd32(n), n + 4, result) == 0) break;
    }
    if (hold.outermost()) keyed_tree_apply_deferred(ctx, tree, LINKS_V4, nullptr);
}
}  // namespace

// a0 = scope: the callback of the iteration under way over its running tree (the one without
// user data first); nothing when neither is set.
GUEST_ENTRY_RULE(sequence_scope_for_each_running, calls keyed_tree_walk_all keyed_tree_walk)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_scope_for_each_running) {
    const u32 running = ctx.a0() + hctx::active;
    if (const u32 cb = entry::sequence_each_callback.get())
        gcall<entry::keyed_tree_walk_all>(ctx, running, cb, 0u);
    else if (const u32 with = entry::sequence_each_callback_with.get())
        gcall<entry::keyed_tree_walk>(ctx, running, with, entry::sequence_each_user.get(), 0u);
}

// a0 = callback (key, value address), a1 = every scope (low byte): every scope in turn, each
// current for its part, or the current scope alone (none when no scope is current).
GUEST_FUNCTION_ENTRY_UNKNOWN(handler_tree_walk_with) {
    const bool all = (ctx.a1() & 0xFFu) != 0;
    entry::sequence_each_callback.set(ctx.a0());
    if (all) {
        sequence_registry_walk(ctx, true, [&](u32 scope) {
            gcall<entry::sequence_scope_for_each_running>(ctx, scope);
            return true;
        });
    } else if (const u32 scope = current()) {
        gcall<entry::sequence_scope_for_each_running>(ctx, scope);
    }
    entry::sequence_each_callback.set(0);
}

// a0 = callback (key, value address, user) that answers 0 to end one scope's part, a1 = user,
// a2 = every scope (low byte).
GUEST_FUNCTION(handler_nodes_walk, 0x08863774) {
    const bool all = (ctx.a2() & 0xFFu) != 0;
    entry::sequence_each_callback_with.set(ctx.a0());
    entry::sequence_each_user.set(ctx.a1());
    if (all) {
        sequence_registry_walk(ctx, true, [&](u32 scope) {
            gcall<entry::sequence_scope_for_each_running>(ctx, scope);
            return true;
        });
    } else if (const u32 scope = current()) {
        gcall<entry::sequence_scope_for_each_running>(ctx, scope);
    }
    entry::sequence_each_callback_with.set(0);
    entry::sequence_each_user.set(0);
}

// a0 = scope: each running node that holds cameras and plays hears the signal.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_scope_signal_running) {
    gcall<entry::keyed_tree_walk_all>(ctx, ctx.a0() + hctx::active, entry::handler_context_visit_cb, 0u);
}

// The same for every scope; the current scope stays as it is.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_scopes_signal_running) {
    sequence_registry_walk(ctx, false, [&](u32 scope) {
        gcall<entry::sequence_scope_signal_running>(ctx, scope);
        return true;
    });
}

// Walk callback (a0 = key, a1 = value address, a2 = result word): v0 = 0 and the word set once a
// node asks for the bars, else 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_scope_bars_cb) {
    const u32 at = ctx.a1(), result = ctx.a2();
    const u32 node = at != 0 ? rd32(at) : 0u;
    if (node != 0 && gcall_virtual(ctx, node, NODE_WANTS_BARS) != 0) {
        wr32(result, 1);
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = 1;
}

// a0 = scope. v0 = 1 when a node waiting to start or running asks for the bars; the nodes
// waiting to stop are not asked.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_scope_wants_bars) {
    const u32 scope = ctx.a0();
    GuestFrame frame(ctx, 4);
    const u32 result = frame.at(0);
    wr32(result, 0);
    bars_in_held_tree(ctx, scope + hctx::to_activate, result);
    gcall<entry::keyed_tree_walk>(ctx, scope + hctx::active, entry::sequence_scope_bars_cb, result, 0u);
    ctx.v0() = rd32(result) != 0 ? 1u : 0u;
}

// v0 = 1 when the bars are to be drawn: only while a sequence holds the view, and then when some
// scope's node asks for them.
GUEST_FUNCTION(handler_tree_draw_walk, 0x08863524) {
    ctx.v0() = [&]() -> u32 {
        if (entry::draw_override.get() == 0) return 0;
        bool wanted = false;
        sequence_registry_walk(ctx, false, [&](u32 scope) {
            wanted = gcall<entry::sequence_scope_wants_bars>(ctx, scope) != 0;
            return !wanted;
        });
        return wanted ? 1u : 0u;
    }();
}

// f0 = the height of each bar as a part of the screen's, from the display ratio.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_bar_fraction) {
    const float k1 = entry::aspect_rect_l.get();
    const float w = entry::aspect_rect_m.get() * (entry::aspect_rect_numerator.get() / entry::aspect_rect_denominator.get() - k1);
    ctx.setf(0, k1 / (2.0f * w + k1) * w);
}

// The bars: one band at the top and one at the bottom of the screen, each the bar fraction of its
// height. (The game keeps a hook word that would draw instead, but it stays 0: nothing sets it, so
// the bars are always ours.) The region's second entry is the drawing pass's subtitle step over
// the running trees.
GUEST_REGION(handler_tree_overlay_draw, 0x08863610, 0x08863714) {
    switch (GUEST_LABEL(handler_tree_overlay_draw)) {
    case handler_tree_overlay_draw_label::at_08863610: {
        gcall<entry::gfx_predraw_hook>(ctx);
        const float f = gcall_f<entry::sequence_bar_fraction>(ctx);
        const float h = i32_to_f32(entry::screen_height.get()), w = i32_to_f32(entry::screen_width.get());
        const u32 bar = entry::sequence_bar_sprite;
        set(bar, spr::first_colour, BAR_COLOUR);
        set(bar, spr::texture, -1);
        set(bar, spr::draw_mode, BAR_DRAW_MODE);
        gcall<entry::sprite2d_set_rect>(ctx, bar, 0.0f, 0.0f, w, f * h);
        gcall<entry::sprite2d_draw>(ctx, bar, 1u);
        gcall<entry::sprite2d_set_rect>(ctx, bar, 0.0f, (BAR_BOTTOM - f) * h, w, f * h);
        gcall<entry::sprite2d_draw>(ctx, bar, 1u);
        gcall<entry::gfx_reset_render_mode>(ctx);
        break;
    }
    case handler_tree_overlay_draw_label::at_08863714: {
        // A walk callback of its own: a0 = key, a1 = value address; the node draws its subtitle.
        const u32 at = ctx.a1();
        if (const u32 node = at != 0 ? rd32(at) : 0u) gcall<entry::playback_node_fade_update>(ctx, node);
        break;
    }
    }
}
