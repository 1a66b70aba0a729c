// The per-frame passes over the live effects: the update pass, one draw pass per layer (which
// is also where dead effects leave the table), the small queue of deferred draws and the effect
// module's start-up, shutdown, reset and level-end hooks.
#include "game/effects/effects.h"
#include "game/effects/render/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 STEP_LIMIT = 1u << 22;

i32 layer_of(u32 effect) {
    const u16 f = get(effect, fxobj::flags);
    if (f & 0x10) return 1;
    if (f & 0x400) return 2;
    if (f & 0x2000) return 3;
    if (f & 0x4000) return 4;
    return 0;
}

u32 slot_addr(u32 table, u32 i) { return get(table, ktab::elements) + 4 * (i < ktab::SLOTS ? i : ktab::SLOTS - 1); }

void list_update(CpuContext& ctx, u32 table) {
    LoopBound bound("effect update pass", STEP_LIMIT);
    for (u32 i = 0; i < get(table, ktab::element_count) && i < ktab::SLOTS; ++i) {
        bound.step();
        const u32 e = rd32(slot_addr(table, i));
        if (e != 0 && get(e, fxobj::state) < 2) gcall_virtual(ctx, e, 0xC_vb);
    }
}

// Takes the dead effect in slot `i` out of the tree and the array; the last element moves into
// the slot and its node takes the slot's index.
void remove_dead(CpuContext& ctx, u32 table, u32 i, u32 e) {
    GuestFrame frame(ctx, 4);
    const u32 out = frame.base();
    wr32(out, 0xFFFFFFFFu);
    const u32 removed = gcall<entry::keyed_table_remove>(ctx, table, ktab::root.at(table), get(e, fxobj::handle), out);
    const u32 root = get(table, ktab::root);
    if (removed != 0 && root != 0) {
        const i32 n = get(table, ktab::node_count);
        u32 moved = get(root, ktnode::index) == n ? root : 0u;
        if (moved == 0) moved = keyed_table_node_with_index(ctx, table, n);
        if (moved != 0) keyed_table_move_index(table, moved, n, (i32)rd32(out));
    }
    gcall_virtual(ctx, e, 0x4_vb);
    const u32 count = get(table, ktab::element_count) - 1;
    set(table, ktab::element_count, count);
    wr32(slot_addr(table, i), rd32(slot_addr(table, count)));
    wr32(slot_addr(table, count), 0u);
}

void queue_flush(CpuContext& ctx, u32 table) {
    const u32 n = get(table, ktab::queue_count);
    if (n != 0) {
        gcall<entry::fxlayer_draw_begin>(ctx);
        for (u32 i = 0; i < n && i < ktab::QUEUE_SLOTS; ++i)
            gcall<entry::effect_draw_queued>(ctx, rd32(ktab::queue.at(table) + 4 * i), 0u);
        gcall<entry::fxdraw_list_flush>(ctx, entry::sorted_draw_list);
        gcall<entry::fxlayer_draw_end>(ctx);
    }
    set(table, ktab::queue_count, 0u);
}

void flush_flagged(CpuContext& ctx) {
    entry::effect_queue_draining.set(1);
    queue_flush(ctx, entry::effect_table);
    entry::effect_queue_draining.set(0);
}

void list_draw_layer(CpuContext& ctx, u32 table, i32 layer) {
    entry::effect_draw_layer_current.set(layer);
    gcall<entry::fxlayer_draw_begin>(ctx);
    LoopBound bound("effect draw pass", STEP_LIMIT);
    for (u32 i = 0; i < get(table, ktab::element_count) && i < ktab::SLOTS;) {
        bound.step();
        const u32 e = rd32(slot_addr(table, i));
        if (e == 0 || layer_of(e) != layer) {
            ++i;
        } else if (get(e, fxobj::state) != fxobj::DEAD) {
            gcall_virtual(ctx, e, 0x8_vb);
            ++i;
        } else {
            remove_dead(ctx, table, i, e);
        }
    }
    gcall<entry::fxdraw_list_flush>(ctx, entry::sorted_draw_list);
    gcall<entry::fxlayer_draw_end>(ctx);
    flush_flagged(ctx);
    entry::effect_draw_layer_current.set(-1);
}

void registries_clear(CpuContext& ctx) {
    for (const u32 reg : {entry::fxpt_registry, entry::fxst_registry, entry::fxet_registry})
        gcall_virtual(ctx, reg, 0x10_vb);
}

void clear_all(CpuContext& ctx) {
    entry::effect_queue_draining.set(0);
    gcall<entry::keyed_table_clear>(ctx, entry::effect_table);
}
}  // namespace

GUEST_FUNCTION(effect_list_update, 0x08924344) { list_update(ctx, ctx.a0()); }

GUEST_FUNCTION(effect_list_draw_layer, 0x089243C0) { list_draw_layer(ctx, ctx.a0(), (i32)ctx.a1()); }

// A full queue keeps the effects it has; the one turned away is reported in debug builds.
GUEST_FUNCTION(effect_queue_push, 0x089249EC) {
    const u32 table = ctx.a0();
    const u32 n = get(table, ktab::queue_count);
    if (n < ktab::QUEUE_SLOTS) {
        wr32(ktab::queue.at(table) + 4 * n, ctx.a1());
        set(table, ktab::queue_count, n + 1);
        return;
    }
#ifndef NDEBUG
    log_printf("effect_queue_push: draw queue full, effect 0x%08x not queued", ctx.a1());
#endif
}

// The flush's four calls: the render state's begin, the queued effect's draw (one call site, in
// the loop), the sorted list's draw and the state's end; the second is the queue's draw.
GUEST_ENTRY_RULE(effect_draw_queued, call effect_queue_flush 2, call effect_queue_flush -3)
GUEST_FUNCTION(effect_queue_flush, 0x08924A1C) { queue_flush(ctx, ctx.a0()); }

GUEST_FUNCTION(effect_queue_flush_flagged, 0x08924C5C) { flush_flagged(ctx); }

GUEST_FUNCTION(effects_init, 0x08924AA8) {
    entry::effect_next_handle.set(1);
    entry::effect_queue_draining.set(0);
    gcall<entry::fxlayer_register_cvars>(ctx);
}

GUEST_FUNCTION(effects_shutdown, 0x08924AD4) {
    gcall<entry::fxlayer_unregister_cvars>(ctx);
    clear_all(ctx);
    gcall<entry::keyed_table_clear>(ctx, entry::effect_table);
    registries_clear(ctx);
}

GUEST_FUNCTION(effects_clear_all, 0x08924BB8) { clear_all(ctx); }

GUEST_FUNCTION(effects_release_registries, 0x089253C0) { registries_clear(ctx); }

GUEST_FUNCTION(effects_reset, 0x08924B0C) {
    gcall<entry::fxlayer_forget_texture>(ctx);
    gcall<entry::keyed_table_clear>(ctx, entry::effect_table);
    if (entry::effects_reset_clears_registries.get() != 0) registries_clear(ctx);
}

GUEST_FUNCTION(effects_update, 0x08924B54) {
    entry::effect_frame_counter.set(0);
    list_update(ctx, entry::effect_table);
}

GUEST_FUNCTION(effects_draw_layer, 0x08924B7C) {
    if (entry::effect_layers_enabled.get() != 0) list_draw_layer(ctx, entry::effect_table, (i32)ctx.a0());
}
