// Scope events: a scope request (open, close, their -ext forms, select, announce) carried
// through the engine layer and the three installable layers in phase order, and the engine
// layer itself, whose step bodies the image's jump tables pick.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/console/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/flow/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/render/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/simulation/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"
#include "runtime/core/log.h"

namespace {
// The phase code: block in bits 12 to 15, step in bits 0 to 11.
constexpr u32 BLOCK_MASK = 0xFFFFF000u;
constexpr u32 STEP_MASK = 0xFFFu;
constexpr u32 BLOCK = 0x1000u;  // distance between two layers' blocks
constexpr u32 EXT_BASE = 0x4000u;

// Byte offsets of a layer's operations in its table.
constexpr VOff SLOT_OPEN = 0x0_vb;
constexpr VOff SLOT_CLOSE = 0x4_vb;
constexpr VOff SLOT_SELECT = 0xC_vb;
constexpr VOff SLOT_OPEN_EXT = 0x10_vb;
constexpr VOff SLOT_CLOSE_EXT = 0x14_vb;
constexpr VOff SLOT_ANNOUNCE = 0x1C_vb;

// Number of step bodies each engine-layer table may name.
constexpr u32 OPEN_STEPS = 9;
constexpr u32 CLOSE_STEPS = 10;
constexpr u32 OPEN_EXT_STEPS = 14;
constexpr u32 CLOSE_EXT_STEPS = 14;

// Installed object of layer 1, 2 or 3 (0 when absent).
u32 layer(u32 n) { return rd32(entry::scope_layer_slots + 4u * (n - 1u)); }
u32 block_of(u32 event) { return rd32(event) & BLOCK_MASK; }
void set_code(u32 event, u32 code) { wr32(event, code); }

// A body that moved on: the next step of the same block, and "call me again".
u32 advance(u32 event) {
    wr32(event, rd32(event) + 1u);
    return 1;
}

// One layer's turn in a pass: a layer that took a step keeps the event; an absent layer or one
// with nothing to do hands it to `next`.
u32 layer_turn(u32 event, u32 taken, u32 next) {
    if (taken != 0) return 1;
    set_code(event, next);
    return 1;
}

// Runs one whole event: the code starts at `start` and the dispatcher runs until it says done.
template <typename Step>
void run_event(CpuContext& ctx, u32 start, Step step) {
    GuestFrame frame(ctx, 4);
    const u32 event = frame.at(0);
    set_code(event, start);
    while (step(event) != 0) {
    }
}

// Key lookup in a scope map's own tree (left below, right otherwise); 0 when it falls off.
u32 scope_map_search(u32 map, u32 key, u32 left, u32 right) {
    LoopBound bound("scope map search", 1u << 20);
    for (u32 node = rd32(map); node != 0; node = rd32(node + (key < rd32(node) ? left : right))) {
        bound.step();
        if (rd32(node) == key) return node + 4u;
    }
    return 0;
}

// The map's own tree first, then its enclosing maps through the module's lookup routine.
template <const GuestEntry& FIND>
u32 scope_map_lookup(CpuContext& ctx, u32 map, u32 key, u32 left, u32 right) {
    const u32 found = scope_map_search(map, key, left, right);
    if (found != 0) return found;
    const u32 parent = get(map, ktree::parent);
    return parent != 0 ? gcall<FIND>(ctx, parent, key, 1u) : 0u;
}

// A table word that sends a step to the step function's own start would loop for ever.
[[noreturn]] void step_table_loops(const char* which, u32 code) {
    runtime_fatal("%s: step table sends step %u back to the step function", which, code & STEP_MASK);  // guard: link
}
}  // namespace

// a0 = event, a1..a3, t0 = scope hash, category, parent hash, name text. v0 = 1 to be called
// again, 0 when the event is over.
GUEST_FUNCTION(scope_open_step, 0x08845240) {
    const u32 event = ctx.a0(), p0 = ctx.a1(), p1 = ctx.a2(), p2 = ctx.a3(), p3 = ctx.t0();
    auto step = [&](u32 n) {
        const u32 l = layer(n);
        return l != 0 ? gcall_virtual(ctx, l, SLOT_OPEN, event, p0, p1, p2, p3) : 0u;
    };
    switch (block_of(event)) {
    case 0x0000:
        ctx.v0() = layer_turn(event, gcall<entry::engine_layer_open_step>(ctx, entry::engine_layer_object, event, p0, p1, p2, p3), 0x1000);
        return;
    case 0x1000: ctx.v0() = layer_turn(event, step(1), 0x2000); return;
    case 0x2000: ctx.v0() = layer_turn(event, step(2), 0x3000); return;
    case 0x3000: ctx.v0() = step(3) != 0 ? 1u : 0u; return;
    default: ctx.v0() = 0; return;
    }
}

// a0 = event, a1, a2 = scope hash, category; runs the layers from the last to the engine's.
GUEST_FUNCTION(scope_close_step, 0x08845398) {
    const u32 event = ctx.a0(), p0 = ctx.a1(), p1 = ctx.a2();
    const u32 b = block_of(event);
    if (b == 0x0000) {
        ctx.v0() = gcall<entry::engine_layer_close_step>(ctx, entry::engine_layer_object, event, p0, p1) != 0 ? 1u : 0u;
        return;
    }
    if (b > 0x3000) {
        ctx.v0() = 0;
        return;
    }
    const u32 l = layer(b / BLOCK);
    const u32 taken = l != 0 ? gcall_virtual(ctx, l, SLOT_CLOSE, event, p0, p1) : 0u;
    ctx.v0() = layer_turn(event, taken, b - BLOCK);
}

// a0 = event, a1..a3, t0..t2 = p0..p5 (p5 a byte): the whole base pass, then the ext pass.
GUEST_FUNCTION(scope_open_ext_step, 0x088454CC) {
    const u32 event = ctx.a0(), p0 = ctx.a1(), p1 = ctx.a2(), p2 = ctx.a3(), p3 = ctx.t0(), p4 = ctx.t1();
    const u32 p5 = ctx.t2() & 0xFFu;
    const u32 b = block_of(event);
    if (b < EXT_BASE || b > 0x7000) {
        const u32 more = gcall<entry::scope_open_step>(ctx, event, p0, p1, p2, p3);
        ctx.v0() = layer_turn(event, more, EXT_BASE);
        return;
    }
    if (b == EXT_BASE) {
        ctx.v0() = layer_turn(event, gcall<entry::engine_layer_open_ext_step>(ctx, entry::engine_layer_object, event, p0, p1, p2, p3, p4, p5),
                              EXT_BASE + BLOCK);
        return;
    }
    const u32 l = layer((b - EXT_BASE) / BLOCK);
    const u32 taken = l != 0 ? gcall_virtual(ctx, l, SLOT_OPEN_EXT, event, p0, p1, p2, p3, p4, p5) : 0u;
    ctx.v0() = b == 0x7000 ? (taken != 0 ? 1u : 0u) : layer_turn(event, taken, b + BLOCK);
}

// a0 = event, a1, a2 = scope hash, category, a3 = flag byte: the ext pass backwards, then the
// base pass backwards.
GUEST_FUNCTION(scope_close_ext_step, 0x08845678) {
    const u32 event = ctx.a0(), p0 = ctx.a1(), p1 = ctx.a2(), p2 = ctx.a3() & 0xFFu;
    const u32 b = block_of(event);
    if (b < EXT_BASE || b > 0x7000) {
        ctx.v0() = gcall<entry::scope_close_step>(ctx, event, p0, p1) != 0 ? 1u : 0u;
        return;
    }
    if (b == EXT_BASE) {
        ctx.v0() = layer_turn(event, gcall<entry::engine_layer_close_ext_step>(ctx, entry::engine_layer_object, event, p0, p1, p2), 0x3000);
        return;
    }
    const u32 l = layer((b - EXT_BASE) / BLOCK);
    const u32 taken = l != 0 ? gcall_virtual(ctx, l, SLOT_CLOSE_EXT, event, p0, p1, p2) : 0u;
    ctx.v0() = layer_turn(event, taken, b - BLOCK);
}

// Whole events: a0..a3 = scope hash, category, parent hash, name text.
GUEST_FUNCTION(scope_open, 0x088459E4) {
    const u32 p0 = ctx.a0(), p1 = ctx.a1(), p2 = ctx.a2(), p3 = ctx.a3();
    run_event(ctx, 0x0000, [&](u32 event) { return gcall<entry::scope_open_step>(ctx, event, p0, p1, p2, p3); });
}

// a0, a1 = scope hash, category.
GUEST_FUNCTION(scope_close, 0x08845A4C) {
    const u32 p0 = ctx.a0(), p1 = ctx.a1();
    run_event(ctx, 0x3000, [&](u32 event) { return gcall<entry::scope_close_step>(ctx, event, p0, p1); });
}

// a0..a3, t0, t1 = scope hash, category, parent hash, name text, hash again, flag byte.
GUEST_FUNCTION(scope_open_ext, 0x08845A98) {
    const u32 p0 = ctx.a0(), p1 = ctx.a1(), p2 = ctx.a2(), p3 = ctx.a3(), p4 = ctx.t0(), p5 = ctx.t1() & 0xFFu;
    run_event(ctx, 0x0000, [&](u32 event) { return gcall<entry::scope_open_ext_step>(ctx, event, p0, p1, p2, p3, p4, p5); });
}

// a0, a1 = scope hash, category, a2 = flag byte.
GUEST_FUNCTION(scope_close_ext, 0x08845B20) {
    const u32 p0 = ctx.a0(), p1 = ctx.a1(), p2 = ctx.a2() & 0xFFu;
    run_event(ctx, 0x7000, [&](u32 event) { return gcall<entry::scope_close_ext_step>(ctx, event, p0, p1, p2); });
}

// a0 = scope hash (0 clears the current scope and tells nobody), a1 = category.
GUEST_FUNCTION(scope_select, 0x088457D4) {
    const u32 p0 = ctx.a0(), p1 = ctx.a1();
    entry::scope_current_hash.set(p0);
    if (p0 == 0) return;
    if (const u32 l = layer(1)) gcall_virtual(ctx, l, SLOT_SELECT, p0, p1);
    gcall<entry::engine_layer_select>(ctx, entry::engine_layer_object, p0, p1);
    if (const u32 l = layer(2)) gcall_virtual(ctx, l, SLOT_SELECT, p0, p1);
    if (const u32 l = layer(3)) gcall_virtual(ctx, l, SLOT_SELECT, p0, p1);
}

// a0 = scope hash, a1 = category, a2 = flag byte: every layer hears of the scope, then it is
// selected.
GUEST_FUNCTION(scope_announce, 0x088458B0) {
    const u32 p0 = ctx.a0(), p1 = ctx.a1(), p2 = ctx.a2() & 0xFFu;
    if (p0 == 0) return;
    if (const u32 l = layer(1)) gcall_virtual(ctx, l, SLOT_ANNOUNCE, p0, p1, p2);
    gcall<entry::engine_layer_announce>(ctx, entry::engine_layer_object, p0, p1, p2);
    if (const u32 l = layer(2)) gcall_virtual(ctx, l, SLOT_ANNOUNCE, p0, p1, p2);
    if (const u32 l = layer(3)) gcall_virtual(ctx, l, SLOT_ANNOUNCE, p0, p1, p2);
    gcall<entry::scope_select>(ctx, p0, p1);
}

// ---- The engine layer ------------------------------------------------------------------------
// Each step function reads the step from the event code and continues at the body label that
// the image's table names for it. a0 = the engine layer, a1 = event, then the event's arguments
// (p0 to p3 from a2 on). A body starts from the step function's registers as they stand, so these
// are its state whether the table sends it there or a caller enters at its label (the bodies are
// also reached through call_addr).

GUEST_REGION(engine_layer_open_step, 0x08845C08, 0x08845C4C, 0x08845C78, 0x08845C9C, 0x08845CAC, 0x08845CBC, 0x08845CDC, 0x08845CFC, 0x08845D08) {
    using L = engine_layer_open_step_label;
    const u32 event = ctx.a1(), p0 = ctx.a2(), p1 = ctx.a3(), p3 = ctx.t1();
    L label = GUEST_LABEL(engine_layer_open_step);
    if (label == L::at_08845C08) {
        const u32 s = rd32(event) & STEP_MASK;
        if (s >= OPEN_STEPS) return void(ctx.v0() = 0);
        label = GUEST_LABEL_AT(engine_layer_open_step, entry::engine_layer_open_table, s);
    }
    switch (label) {
    case L::at_08845C08: step_table_loops("engine_layer_open_step", rd32(event));
    case L::at_08845C4C: gcall<entry::resource_context_begin>(ctx, p0, p3); break;
    case L::at_08845C78: entry::anim_scope_entry.set(gcall<entry::anim_ctrl_scope_open>(ctx, p0)); break;
    case L::at_08845C9C: gcall<entry::idmap_select_bank>(ctx, p1); break;
    case L::at_08845CAC: gcall<entry::sound_scope_open>(ctx, p0); break;
    case L::at_08845CBC: entry::model_component_scope_entry.set(gcall<entry::model_component_scope_open>(ctx, p0)); break;
    case L::at_08845CDC: entry::gobj_service_scope_entry.set(gcall<entry::gobj_service_scope_open>(ctx, p0)); break;
    case L::at_08845CFC: break;
    case L::at_08845D08:
        // The step has the scope's key only; the sequence scope opens with no parent (0). The
        // current-context word and its tree are the ones every reader of the handler contexts
        // uses; one account of this step puts both 0x2000 bytes higher, where no other routine
        // looks, so that placement is taken as a slip.
        entry::handler_registry.set(gcall<entry::handler_tables_scope_open>(ctx, p0, 0u));
        return void(ctx.v0() = 0);
    }
    ctx.v0() = advance(event);
}

// a2, a3 = scope hash, category.
GUEST_REGION(engine_layer_close_step, 0x08845D20, 0x08845D68, 0x08845D98, 0x08845DA8, 0x08845DCC, 0x08845DDC, 0x08845DE8, 0x08845DF8, 0x08845E08, 0x08845E18) {
    using L = engine_layer_close_step_label;
    const u32 event = ctx.a1(), p0 = ctx.a2(), p1 = ctx.a3();
    L label = GUEST_LABEL(engine_layer_close_step);
    if (label == L::at_08845D20) {
        const u32 s = rd32(event) & STEP_MASK;
        if (s >= CLOSE_STEPS) return void(ctx.v0() = 0);
        label = GUEST_LABEL_AT(engine_layer_close_step, entry::engine_layer_close_table, s);
    }
    switch (label) {
    case L::at_08845D20: step_table_loops("engine_layer_close_step", rd32(event));
    case L::at_08845D68: gcall<entry::resource_context_release>(ctx, p0); break;
    case L::at_08845D98: gcall<entry::anim_ctrl_scope_close>(ctx, p0); break;
    case L::at_08845DA8:
        gcall<entry::idmap_release_bank>(ctx, p1);
        gcall<entry::bank_unload_level>(ctx, p1);
        break;
    case L::at_08845DCC: gcall<entry::idrec_scope_clear>(ctx, p1); break;
    case L::at_08845DDC: break;
    case L::at_08845DE8: gcall<entry::sound_scope_close>(ctx, p0); break;
    case L::at_08845DF8: gcall<entry::model_component_scope_close>(ctx, p0); break;
    case L::at_08845E08: gcall<entry::gobj_service_scope_close>(ctx, p0); break;
    case L::at_08845E18:
        gcall<entry::handler_tables_scope_close>(ctx, p0);
        return void(ctx.v0() = 0);
    }
    ctx.v0() = advance(event);
}

// The open-ext pass: the render device's level step.
GUEST_REGION(engine_layer_open_ext_step, 0x08846070, 0x088460B0, 0x088460DC, 0x088460E8) {
    using L = engine_layer_open_ext_step_label;
    const u32 event = ctx.a1();
    L label = GUEST_LABEL(engine_layer_open_ext_step);
    if (label == L::at_08846070) {
        const u32 s = rd32(event) & STEP_MASK;
        if (s >= OPEN_EXT_STEPS) return void(ctx.v0() = 0);
        label = GUEST_LABEL_AT(engine_layer_open_ext_step, entry::engine_layer_open_ext_table, s);
    }
    switch (label) {
    case L::at_08846070: step_table_loops("engine_layer_open_ext_step", rd32(event));
    case L::at_088460B0: gcall<entry::render_engine_release>(ctx); break;
    case L::at_088460DC: break;
    case L::at_088460E8: return void(ctx.v0() = 0);
    }
    ctx.v0() = advance(event);
}

// The close-ext pass: the level-end services; t0 = flag byte (set: also the stream module, the
// 2D debug drawing and the overlay).
GUEST_REGION(engine_layer_close_ext_step, 0x088460F0, 0x08846138, 0x08846164, 0x08846174, 0x08846184, 0x08846194, 0x088461A4, 0x088461D0, 0x088461E8, 0x088461F8, 0x08846200) {
    using L = engine_layer_close_ext_step_label;
    const u32 event = ctx.a1();
    const bool full = (ctx.t0() & 0xFFu) != 0;
    L label = GUEST_LABEL(engine_layer_close_ext_step);
    if (label == L::at_088460F0) {
        const u32 s = rd32(event) & STEP_MASK;
        if (s >= CLOSE_EXT_STEPS) return void(ctx.v0() = 0);
        label = GUEST_LABEL_AT(engine_layer_close_ext_step, entry::engine_layer_close_ext_table, s);
    }
    switch (label) {
    case L::at_088460F0: step_table_loops("engine_layer_close_ext_step", rd32(event));
    case L::at_08846138: gcall<entry::objmgr_reset>(ctx); break;
    case L::at_08846164: gcall<entry::sim_level_end>(ctx); break;
    case L::at_08846174: gcall<entry::sound_level_end>(ctx); break;
    case L::at_08846184: gcall<entry::render_engine_release>(ctx); break;
    case L::at_08846194: gcall<entry::placed_sprites_clear>(ctx); break;
    case L::at_088461A4:
        if (full) {
            gcall<entry::stream_module_level_end>(ctx);
            gcall<entry::debug2d_level_end>(ctx);
        }
        break;
    case L::at_088461D0:
        if (full) gcall<entry::overlay_level_end>(ctx);
        break;
    case L::at_088461E8: gcall<entry::event_dispatch_clear_tables>(ctx); break;
    case L::at_088461F8: break;
    case L::at_08846200:
        gcall<entry::node_graph_level_reset>(ctx);
        return void(ctx.v0() = 0);
    }
    ctx.v0() = advance(event);
}

// a1 = scope hash, a2 = category: every engine module makes that scope its current one.
GUEST_FUNCTION(engine_layer_select, 0x08845E9C) {
    const u32 p0 = ctx.a1(), p1 = ctx.a2();
    gcall<entry::resource_context_select>(ctx, p0);
    entry::anim_scope_entry.set(scope_map_lookup<entry::anim_scope_map_find>(ctx, entry::anim_ctrl_scope_map, p0, 40, 44));
    gcall<entry::idmap_select_bank>(ctx, p1);
    gcall<entry::sound_scope_select>(ctx, p0);
    entry::model_component_scope_entry.set(scope_map_lookup<entry::scope_map_find_b1>(ctx, entry::model_component_scope_map, p0, 40, 44));
    entry::gobj_service_scope_entry.set(scope_map_lookup<entry::scope_map_find_b2>(ctx, entry::gobj_service_scope_map, p0, 40, 44));
    entry::handler_registry.set(scope_map_lookup<entry::scope_map_find_a>(ctx, entry::handler_context_tree, p0, 148, 152));
}

// a1, a2 = scope hash, category: passed on to the six modules that keep per-scope data.
GUEST_FUNCTION(engine_layer_slot2, 0x08845E28) {
    const u32 p0 = ctx.a1(), p1 = ctx.a2();
    gcall<entry::resource_context_relink>(ctx, p0, p1);
    gcall<entry::anim_ctrl_scope_slot2>(ctx, p0, p1);
    gcall<entry::sound_scope_slot2>(ctx, p0, p1);
    gcall<entry::model_component_scope_slot2>(ctx, p0, p1);
    gcall<entry::gobj_service_scope_slot2>(ctx, p0, p1);
    gcall<entry::handler_tables_scope_slot2>(ctx, p0, p1);
}

// The engine layer has nothing to do when a scope is announced.
GUEST_FUNCTION(engine_layer_announce, 0x08846218) {}

// The engine layer object's table word: the layer's own table while it lives, the base class's
// once it is destroyed.
GUEST_STATIC_INIT(scope_statics, 0x08845B7C, 0x08845BC8, 0x08845BE8) {
    wr32(entry::engine_layer_object, construct ? (u32)entry::engine_layer_vtable : (u32)entry::scope_layer_base_vtable);
}
