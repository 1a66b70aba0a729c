// Sound definitions and samples: construction with their defaults and registration in the
// default bank, destruction, the variation a definition applies to a player's block, the play
// modes and picking the next element.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/sound/containers/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 SHUFFLE_SIZE = 20;
constexpr u32 SWITCH_BITS = 4;
constexpr u32 START_FLAGS = sdef::F_SWITCHES;
constexpr u8 ALWAYS = 100;

// min + (max - min) * scale * draw, with one step of the game's generator.
float vary(float lo, float hi) {
    const float r = u32_to_f32(game_rng_draw(entry::rng_main));
    return lo + (hi - lo) * entry::sound_def_draw_scale.get() * r;
}

u32 new_shuffle(CpuContext& ctx, u32 count) {
    const u32 p = gcall<entry::cxx_operator_new>(ctx, SHUFFLE_SIZE);
    gcall<entry::shuffle_init>(ctx, p, count);
    return p;
}

void def_release(CpuContext& ctx, u32 def) {
    set(def, sdef::vtable, entry::sound_def_vtable);
    gcall<entry::sound_voices_forget_def>(ctx, def);
    gcall<entry::cxx_operator_delete>(ctx, get(def, sdef::shuffle));
    gcall<entry::cxx_operator_delete>(ctx, get(def, sdef::modulation));
    if (const u32 list = get(def, sdef::elements)) gcall<entry::cxx_operator_delete_array>(ctx, list);
    set(def, sdef::elements, 0u);
    set(def, sdef::count, 0u);
    set(def, sdef::vtable, entry::sound_def_base_vtable);
}

void sample_release(CpuContext& ctx, u32 sample) {
    set(sample, ssample::vtable, entry::sound_sample_vtable);
    gcall<entry::sound_bank_remove_sample>(ctx, entry::sound_default_bank.get(), sample);
    set(sample, ssample::vtable, entry::sound_def_base_vtable);
}

// Mode 4 draws from a shuffle of the element indexes and never repeats the last pick.
i32 shuffle_pick(CpuContext& ctx, u32 def, u32 count) {
    u32 p = get(def, sdef::shuffle);
    if (p == 0) {
        // The list was empty when the mode was set and has grown since: shuffle what is there now.
        p = new_shuffle(ctx, count);
        set(def, sdef::shuffle, p);
    }
    auto next = [&]() {
        if (get(p, shuffle_iter::steps) == (i32)rd32(get(p, shuffle_iter::modulus))) gcall<entry::shuffle_restart>(ctx, p);
        return (i32)gcall<entry::shuffle_next>(ctx, p);
    };
    i32 i = next();
    if (i == get(def, sdef::picked)) i = next();
    return i;
}
}  // namespace

// ---- SoundDef ----------------------------------------------------------------------------------
// a0 = definition (124 bytes), a1 = name. It enters the default bank under the name's hash.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_def_construct) {
    const u32 d = ctx.a0(), name = ctx.a1();
    const float unit = entry::sound_def_unit.get();
    set(d, sdef::vtable, entry::sound_def_vtable);
    set(d, sdef::count, 0u);
    set(d, sdef::elements, 0u);
    set(d, sdef::picked, 0);
    set(d, sdef::shuffle, 0u);
    set(d, sdef::volume_min, unit);
    set(d, sdef::volume_max, unit);
    set(d, sdef::pitch_min, unit);
    set(d, sdef::pitch_max, unit);
    set(d, sdef::delay_min, 0.0f);
    set(d, sdef::delay_max, 0.0f);
    set(d, sdef::time_min, 0.0f);
    set(d, sdef::time_max, 0.0f);
    set(d, sdef::pan, entry::sound_def_pan_start.get());
    set(d, sdef::front, unit);
    set(d, sdef::loader_value, unit);
    set(d, sdef::mode, sdef::MODE_SHUFFLE);
    set(d, sdef::group, 0u);
    set(d, sdef::modulation, 0u);
    set(d, sdef::flags, START_FLAGS);
    set(d, sdef::chance, ALWAYS);
    set(d, sdef::placement, 0u);
    set(d, sdef::near_distance, entry::sound_def_near_start.get());
    set(d, sdef::far_distance, entry::sound_def_far_start.get());
    set(d, sdef::instance_limit, 0u);
    set(d, sdef::channels_needed, 0u);
    set(d, sdef::instance_key, 0u);
    set(d, sdef::audible, entry::sound_def_audible_start.get());
    set(d, sdef::name, gcall<entry::hash_path>(ctx, name));
    set(d, sdef::registrations, 0u);
    gcall<entry::sound_bank_add_def>(ctx, entry::sound_default_bank.get(), d);
}

// a0 = definition; v0 = it. Its players stop; the elements stay with their banks.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_def_destroy) {
    const u32 d = ctx.a0();
    def_release(ctx, d);
    ctx.v0() = d;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_def_delete) {
    const u32 d = ctx.a0();
    def_release(ctx, d);
    gcall<entry::cxx_operator_delete>(ctx, d);
    ctx.v0() = d;
}

// a0 = definition, a1 = the player's block. Three draws on every call, whatever the ranges.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_def_apply_variation) {
    const u32 d = ctx.a0(), b = ctx.a1();
    // Each factor's draw, then the factor it scales.
    const float volume_by = vary(get(d, sdef::volume_min), get(d, sdef::volume_max));
    set(b, svary::volume, get(b, svary::volume) * volume_by);
    const float pitch_by = vary(get(d, sdef::pitch_min), get(d, sdef::pitch_max));
    set(b, svary::pitch, get(b, svary::pitch) * pitch_by);
    const float delay_by = vary(get(d, sdef::delay_min), get(d, sdef::delay_max));
    set(b, svary::delay, get(b, svary::delay) + delay_by);
    const u32 flags = get(d, sdef::flags);
    if (flags & sdef::F_PAN) {
        if (get(b, svary::pan_set) == 0) {
            set(b, svary::pan_set, 1);
            set(b, svary::pan, get(d, sdef::pan));
            set(b, svary::front, get(d, sdef::front));
        } else {
            const float h = entry::sound_def_pan_blend.get();
            set(b, svary::pan, (get(d, sdef::pan) + get(b, svary::pan)) * h);
            set(b, svary::front, (get(d, sdef::front) + get(b, svary::front)) * h);
        }
    }
    for (u32 i = 0; i < SWITCH_BITS; ++i) {
        const u32 at = svary::switch1.at(b) + i;
        if ((flags & (2u << i)) == 0) wr8(at, 0);
    }
    if (get(b, svary::group) == 0) set(b, svary::group, get(d, sdef::group));
}

// a0 = definition, a1 = play mode. The old mode's record goes and the new one's is made.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_def_set_kind) {
    const u32 d = ctx.a0(), mode = ctx.a1();
    const u32 old = get(d, sdef::mode);
    if (mode == old) return;
    if (old == sdef::MODE_SHUFFLE) {
        gcall<entry::cxx_operator_delete>(ctx, get(d, sdef::shuffle));
        set(d, sdef::shuffle, 0u);
    } else if (old == sdef::MODE_MODULATED) {
        gcall<entry::cxx_operator_delete>(ctx, get(d, sdef::modulation));
        set(d, sdef::modulation, 0u);
    }
    if (mode == sdef::MODE_SHUFFLE) {
        if (const u32 n = get(d, sdef::count)) set(d, sdef::shuffle, new_shuffle(ctx, n));
    } else if (mode == sdef::MODE_MODULATED) {
        const u32 m = gcall<entry::cxx_operator_new>(ctx, sdef::MODULATION_SIZE);
        for (u32 i = 0; i < sdef::MODULATION_SIZE; i += 4) wrf(m + i, entry::sound_def_modulation_start.get());
        set(d, sdef::modulation, m);
    }
    set(d, sdef::mode, mode);
}

// a0 = definition; v0 = the next element to play, 0 for an empty list.
GUEST_FUNCTION_DIRECT(sound_def_pick) {
    const u32 d = ctx.a0();
    const u32 n = get(d, sdef::count);
    if (n == 0) return void(ctx.v0() = 0);
    i32 i = 0;
    switch (get(d, sdef::mode)) {
    case sdef::MODE_CYCLE: i = (i32)guest_remu((u32)get(d, sdef::picked) + 1u, n); break;
    case sdef::MODE_RANDOM: i = (i32)game_rng_below(entry::rng_main, n); break;
    case sdef::MODE_SHUFFLE: i = n == 1 ? 0 : shuffle_pick(ctx, d, n); break;
    default: i = 0; break;
    }
    set(d, sdef::picked, i);
    // A shuffle made for a longer list can name an index past the end: nothing plays then.
    ctx.v0() = i < 0 || (u32)i >= n ? 0u : rd32(get(d, sdef::elements) + 4u * (u32)i);
}

// a0 = definition, a1 = index; v0 = that element, 0 at or past the end.
GUEST_FUNCTION_DIRECT(sound_def_element_at) {
    const u32 d = ctx.a0(), i = ctx.a1();
    ctx.v0() = i < get(d, sdef::count) ? rd32(get(d, sdef::elements) + 4u * i) : 0u;
}

GUEST_FUNCTION_DIRECT(sound_def_modulation_block) { ctx.v0() = get(ctx.a0(), sdef::modulation); }

// ---- SoundSample -------------------------------------------------------------------------------
// a0 = sample (32 bytes), a1 = name. It enters the default bank's samples under the name's hash.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_sample_def_construct) {
    const u32 s = ctx.a0(), name = ctx.a1();
    set(s, ssample::vtable, entry::sound_sample_vtable);
    set(s, ssample::wave_key, 0u);
    set(s, ssample::volume, entry::sound_sample_unit.get());
    set(s, ssample::pitch, entry::sound_sample_unit.get());
    set(s, ssample::max_time, 0.0f);
    set(s, ssample::loop, 0);
    set(s, ssample::spare, 0);
    set(s, ssample::name, gcall<entry::hash_path>(ctx, name));
    set(s, ssample::registry, entry::sound_current_registry.get());
    gcall<entry::sound_bank_add_sample>(ctx, entry::sound_default_bank.get(), s);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_sample_destroy) {
    const u32 s = ctx.a0();
    sample_release(ctx, s);
    ctx.v0() = s;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_sample_delete) {
    const u32 s = ctx.a0();
    sample_release(ctx, s);
    gcall<entry::cxx_operator_delete>(ctx, s);
    ctx.v0() = s;
}

// The image's class tables of definitions and samples hold the addresses of its own routines for
// these methods; each address is bound to the routine built here.
GUEST_IMAGE_SLOT(sound_def_vtable, 0x00, sound_def_destroy)
GUEST_IMAGE_SLOT(sound_def_vtable, 0x04, sound_def_delete)
GUEST_IMAGE_SLOT(sound_def_vtable, 0x08, sound_def_apply_variation)
GUEST_IMAGE_SLOT(sound_sample_vtable, 0x00, sound_sample_destroy)
GUEST_IMAGE_SLOT(sound_sample_vtable, 0x04, sound_sample_delete)
GUEST_IMAGE_SLOT(sound_sample_vtable, 0x08, sound_sample_scale_pair)
