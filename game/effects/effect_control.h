// Fields of an effect definition, its sound set and its instance that the running of an effect
// reads: sounds, lights, start and stop, and the per-frame update and draw.
#pragma once
#include <algorithm>
#include "game/effects/effect_instance.h"
#include "game/effects/emitter_records.h"

namespace fxrun {
// The flag bits of EffectDef (fxdef::flags).
constexpr u32 LIGHTS = 0x1, LOOPS = 0x2, DIRECT_DRAW = 0x4, CHANNEL = 0x20, PREWARM = 0x40, KEEP_CHANNEL = 0x80,
              LIGHT_PER_PARTICLE = 0x100, CHANNEL_PARAMS = 0x400;
// EffectElement.
constexpr Field<float, 64> start_time;
// Instance flags beyond those creation sets.
constexpr u32 HIDDEN = 0x20, WAS_SEEN = 0x40;
constexpr i32 FINISHING = 1;
// Creator flag that keeps lights off.
constexpr u16 NO_LIGHTS = 0x40;
}  // namespace fxrun

// EffectSoundSet.
namespace fxsound {
constexpr Field<u32, 0> count;
constexpr Field<u32, 4> keys;
constexpr Field<float, 8> volume_min;
constexpr Field<float, 12> volume_max;
constexpr Field<float, 16> param_a;
constexpr Field<float, 20> param_b;
constexpr Field<float, 24> param;
constexpr Field<float, 28> delay_min;
constexpr Field<float, 32> delay_max;
constexpr u32 floats = 8, float_count = 7;  // volume_min .. delay_max, in order
constexpr u32 size = 36;
static_assert(fields_fit(size, count, keys, volume_min, volume_max, param_a, param_b, param, delay_min, delay_max));
static_assert(floats == volume_min.offset && floats + 4 * float_count == size);
}  // namespace fxsound

// The definition of an instance and its element count, limited to the elements that lie in
// guest memory (the count comes from a level file); 0 without a definition.
inline u32 fx_element_count(u32 def) {
    if (def == 0) return 0;
    const u32 n = get(def, fxdef::element_count);
    return guest_clip_len(get(def, fxdef::elements), (u64)n * fxelem::size) / fxelem::size;
}
inline u32 fx_element(u32 def, u32 i) { return get(def, fxdef::elements) + fxelem::size * i; }
inline u32 fx_emitter(u32 inst, u32 i) { return rd32(get(inst, fxinst::emitters) + 4 * i); }
inline bool fx_selected(u32 def, u32 i) {
    const i32 s = get(def, fxdef::selected);
    return s == -1 || (u32)s == i;
}

// Most light slots one instance keeps: far more lights than a frame can use; the sum of the
// emitters' caps is bounded by it before it sizes the slot array.
constexpr u64 FX_LIGHT_SLOTS_MAX = 0x10000;

// The number of light slots a per-particle instance needs: the emitters' live-count caps summed
// over the selected emitters that have an emitter definition, in 64 bits and bounded.
inline u32 fx_light_capacity(u32 inst) {
    const u32 def = get(inst, fxinst::def);
    const u32 arr = get(inst, fxinst::emitters);
    if (def == 0 || arr == 0) return 0;
    u64 n = 0;
    const u32 count = fx_element_count(def);
    for (u32 i = 0; i < count; ++i) {
        const u32 e = fx_emitter(inst, i);
        if (e == 0 || !fx_selected(def, i)) continue;
        if (const u32 ed = get(e, emitter::def)) n += get(ed, emitdef::max_count);
    }
    return (u32)std::min(n, FX_LIGHT_SLOTS_MAX);
}
