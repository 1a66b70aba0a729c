// Effect emitters: construction from an emitter definition key, destruction, removal of all
// particles, the emitter's share of stopping its instance, the two definition lookups and the
// accessor by element index.
#include "game/console/entries.h"
#include "game/effects/effect_instance.h"
#include "game/effects/emitter_records.h"
#include "game/effects/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"

namespace {
u32 find_emitter_def(CpuContext& ctx, u32 key) {
    return gcall<entry::resreg_lookup>(ctx, entry::fxst_registry + resreg::BINDINGS, key);
}
u32 find_particle_def(CpuContext& ctx, u32 key) {
    return gcall<entry::resreg_lookup>(ctx, entry::fxpt_registry + resreg::BINDINGS, key);
}

void emitter_init(CpuContext& ctx, u32 em, u32 owner, u32 pos, u32 basis, u32 key, u32 shape) {
    set(em, emitter::owner, owner);
    for (u32 i = 0; i < 3; ++i) wr32(em + emitter::position + 4 * i, rd32(pos + 4 * i));
    for (u32 i = 0; i < 9; ++i) wr32(em + emitter::basis + 4 * i, rd32(basis + 4 * i));
    for (u32 i = 0; i < emitter::SHAPE_WORDS; ++i) wr32(em + emitter::shape + 4 * i, rd32(shape + 4 * i));
    set(em, emitter::particles, 0u);
    set(em, emitter::count, 0u);
    set(em, emitter::def, 0u);
    set(em, emitter::pdef, 0u);
    set(em, emitter::spawn_owed, 0.0f);
    set(em, emitter::progress, 0.0f);
    set(em, emitter::activation, 0.0f);
    set(em, emitter::tint, 0u);
    set(em, emitter::flags, 0u);
    const u32 def = find_emitter_def(ctx, key);
    set(em, emitter::def, def);
    // Without its definition the emitter stays inert; the rate factor is left as it was.
    if (def == 0) return;
    set(em, emitter::activation, get(def, emitdef::activation));
    const u32 pd = find_particle_def(ctx, get(def, emitdef::particle_key));
    set(em, emitter::pdef, pd);
    if (pd != 0 && (get(pd, pdef::flags) & pdef::LIT) != 0) {
        const u32 tint = gcall<entry::cxx_operator_new>(ctx, emitter_tint::size);
        set(tint, emitter_tint::light_factor, entry::emitter_tint_factor_start.get());
        const float one = entry::emitter_one.get();
        for (u32 c = 0; c < 4; ++c) wrf(tint + emitter_tint::colour + 4 * c, one);
        gcall<entry::spatial_cache_init>(ctx, tint + emitter_tint::cache, 1u, 0u);
        set(em, emitter::tint, tint);
    }
    set(em, emitter::rate_factor, entry::emitter_one.get());
    set(em, emitter::flags, (get(em, emitter::flags) & ~(emitter::ACTIVE | emitter::BURST_DONE)) | emitter::ACTIVE);
}

void emitter_clear(CpuContext& ctx, u32 em) {
    LoopBound bound("emitter clear", 0x10000000);
    while (get(em, emitter::count) != 0) {
        bound.step();
        gcall<entry::emitter_remove_particle>(ctx, em, 0u);
    }
}

void emitter_destroy(CpuContext& ctx, u32 em) {
    if (const u32 tint = get(em, emitter::tint)) {
        gcall<entry::spatial_cache_release>(ctx, tint + emitter_tint::cache);
        gcall<entry::cxx_operator_delete>(ctx, tint);
    }
    emitter_clear(ctx, em);
    if (const u32 arr = get(em, emitter::particles)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
}

void emitter_stop(CpuContext& ctx, u32 em, bool at_once) {
    const u32 def = get(em, emitter::def);
    if (at_once || (def != 0 && (get(def, emitdef::flags) & emitdef::DIE_ON_STOP) != 0)) emitter_clear(ctx, em);
}
}  // namespace

// a0 emitter, a1 owning instance, a2 position, a3 basis, t0 emitter definition key, t1 shape.
// The later labels are the routine's tails; nothing outside enters them.
GUEST_REGION(effect_emitter_init, 0x08921FDC, 0x089220D8, 0x08922118) {
    switch (GUEST_LABEL(effect_emitter_init)) {
    case effect_emitter_init_label::at_08921FDC:
        emitter_init(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1());
        break;
    // Points inside the construction: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case effect_emitter_init_label::at_089220D8:
    case effect_emitter_init_label::at_08922118:
        region_label_fatal(ctx, entry::effect_emitter_init, entry);
    }
}

GUEST_REGION(effect_emitter_destroy, 0x0892217C, 0x0892219C, 0x089221B4) {
    switch (GUEST_LABEL(effect_emitter_destroy)) {
    case effect_emitter_destroy_label::at_0892217C:
        emitter_destroy(ctx, ctx.a0());
        break;
    // Points inside the teardown: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case effect_emitter_destroy_label::at_0892219C:
    case effect_emitter_destroy_label::at_089221B4:
        region_label_fatal(ctx, entry::effect_emitter_destroy, entry);
    }
}

GUEST_REGION(effect_emitter_clear, 0x089237E0, 0x089237FC) {
    switch (GUEST_LABEL(effect_emitter_clear)) {
    case effect_emitter_clear_label::at_089237E0:
        emitter_clear(ctx, ctx.a0());
        break;
    // A point inside the particle removal: which registers carry the routine's working values there is not
    // known, so entering it is fatal.
    case effect_emitter_clear_label::at_089237FC:
        region_label_fatal(ctx, entry::effect_emitter_clear, entry);
    }
}

// a0 emitter, a1 low byte: stop at once.
GUEST_REGION(effect_emitter_stop, 0x08922A38, 0x08922A68) {
    switch (GUEST_LABEL(effect_emitter_stop)) {
    case effect_emitter_stop_label::at_08922A38:
        emitter_stop(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0);
        break;
    // A point inside the stop: which registers carry the routine's working values there is not known, so
    // entering it is fatal.
    case effect_emitter_stop_label::at_08922A68:
        region_label_fatal(ctx, entry::effect_emitter_stop, entry);
    }
}

GUEST_FUNCTION(emitterdef_find, 0x089255D0) { ctx.v0() = find_emitter_def(ctx, ctx.a0()); }
GUEST_FUNCTION(particledef_find, 0x089255A8) { ctx.v0() = find_particle_def(ctx, ctx.a0()); }

// a0 instance, a1 index: v0 the emitter of that element, 0 past the definition's element count.
GUEST_FUNCTION(effect_emitter_at, 0x08920FCC) {
    const u32 inst = ctx.a0(), index = ctx.a1();
    const u32 def = get(inst, fxinst::def);
    ctx.v0() = index < get(def, fxdef::element_count) ? rd32(get(inst, fxinst::emitters) + 4 * index) : 0u;
}
