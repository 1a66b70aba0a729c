// Scene lights owned by an effect instance. In the single-light mode a pooled light sits where
// the instance is, and its colour and strength are sampled from tables by how old the instance
// is; in the per-particle mode every live particle of the chosen emitters carries a light of its
// own, sampled by the particle's age. Each slot holds a pooled-light address (0 when empty).
#include <array>
#include "game/console/entries.h"
#include "game/math/geometry.h"
#include "game/render/lighting/lighting.h"
#include "game/effects/effect_control.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"

namespace {
// Samples `width` floats per entry of a uniform table at t into out. A table without entries
// gives zeros and is not read.
template <u32 W>
std::array<float, W> sample(u32 table, float t) {
    std::array<float, W> out{};
    const i32 n = get(table, sampled::count);
    if (n <= 0) return out;
    const u32 values = get(table, sampled::values);
    const float t0 = get(table, sampled::t0);
    const float g = (t - t0) / (get(table, sampled::t1) - t0) * i32_to_f32(n - 1);
    const i32 i = f32_to_i32(g);
    const u32 stride = 4 * W;
    if (i < 0 || i >= n - 1) {
        const u32 e = values + stride * (i < 0 ? 0u : (u32)(n - 1));
        for (u32 c = 0; c < W; ++c) out[c] = rdf(e + 4 * c);
        return out;
    }
    const float f = g - i32_to_f32(i), one = entry::effect_light_blend_one.get();
    const u32 a = values + stride * (u32)i;
    for (u32 c = 0; c < W; ++c) out[c] = rdf(a + 4 * c) * (one - f) + rdf(a + stride + 4 * c) * f;
    return out;
}

void light_write(u32 def, u32 light, u32 pos, float t) {
    const auto colour = sample<4>(def + fxdef::light_colour, t);
    set(light, light_elem::red, colour[0]);
    set(light, light_elem::green, colour[1]);
    set(light, light_elem::blue, colour[2]);
    set(light, light_elem::range, sample<1>(def + fxdef::light_intensity, t)[0]);
    const Vec3 p = vec3_at(pos);
    set(light, light_elem::x, p.x);
    set(light, light_elem::y, p.y);
    set(light, light_elem::z, p.z);
}

bool per_particle(u32 def) { return (get(def, fxdef::flags) & fxrun::LIGHT_PER_PARTICLE) != 0; }

void lights_prepare(CpuContext& ctx, u32 inst, u32 n) {
    const u32 def = get(inst, fxinst::def);
    if (def == 0) return;
    if (get(inst, fxinst::lights) == 0) {
        // The array is never smaller than what the update fills (its bound is the same sum).
        const u64 slots = per_particle(def) ? std::max<u64>(std::min<u64>(n, FX_LIGHT_SLOTS_MAX), fx_light_capacity(inst)) : 1;
        const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, (u32)(4 * slots));
        for (u64 s = 0; s < slots; ++s) wr32(arr + 4 * (u32)s, 0);
        set(inst, fxinst::lights, arr);
        set(inst, fxinst::light_count, 0u);
    }
    if (per_particle(def)) return;
    if (get(inst, fxinst::light_count) == 0) {
        const u32 light = gcall<entry::handle_pool_acquire>(ctx);
        wr32(get(inst, fxinst::lights), light);
        if (light != 0) set(inst, fxinst::light_count, 1u);
    }
}

void lights_update(CpuContext& ctx, u32 inst) {
    const u32 arr = get(inst, fxinst::lights);
    const u32 def = get(inst, fxinst::def);
    if (arr == 0 || def == 0) return;
    if (!per_particle(def)) {
        if (const u32 light = rd32(arr)) light_write(def, light, inst + fxinst::position, get(inst, fxinst::age));
        return;
    }
    // A volume-scaled cap lets an emitter hold more particles than its cap: lights stop at the
    // end of the slot array.
    const u32 capacity = fx_light_capacity(inst);
    u32 s = 0;
    const u32 count = get(inst, fxinst::emitters) != 0 ? fx_element_count(def) : 0u;
    for (u32 i = 0; i < count && s < capacity; ++i) {
        const u32 e = fx_emitter(inst, i);
        if (e == 0 || !fx_selected(def, i)) continue;
        const u32 live = get(e, emitter::count), parts = get(e, emitter::particles);
        for (u32 p = 0; p < live && s < capacity; ++p) {
            const u32 slot = get(inst, fxinst::lights) + 4 * s;
            if (rd32(slot) == 0) {
                const u32 light = gcall<entry::handle_pool_acquire>(ctx);
                wr32(slot, light);
                if (light == 0) continue;
            }
            const u32 part = parts + particle::size * p;
            light_write(def, rd32(slot), part + particle::position, get(part, particle::age));
            ++s;
        }
    }
    const u32 used = get(inst, fxinst::light_count);
    for (u32 k = s; k < used; ++k) {
        const u32 slot = get(inst, fxinst::lights) + 4 * k;
        gcall<entry::handle_pool_release>(ctx, rd32(slot));
        wr32(slot, 0);
    }
    set(inst, fxinst::light_count, s);
}

void lights_release(CpuContext& ctx, u32 inst) {
    const u32 arr = get(inst, fxinst::lights);
    if (arr == 0) return;
    for (u32 used = get(inst, fxinst::light_count); used != 0;) {
        --used;
        set(inst, fxinst::light_count, used);
        gcall<entry::handle_pool_release>(ctx, rd32(get(inst, fxinst::lights) + 4 * used));
    }
    gcall<entry::cxx_operator_delete_array>(ctx, get(inst, fxinst::lights));
    set(inst, fxinst::lights, 0u);
}
}  // namespace

// a0 instance, a1 slot count for the per-particle mode. Later labels: points inside the routine
// that nothing outside enters.
GUEST_REGION(effect_lights_prepare, 0x08920FF8, 0x089210C4) {
    switch (GUEST_LABEL(effect_lights_prepare)) {
    case effect_lights_prepare_label::at_08920FF8:
        lights_prepare(ctx, ctx.a0(), ctx.a1());
        break;
    // Points inside the light set-up: which registers carry the routine's working values there is not known, so
    // entering it is fatal.
    case effect_lights_prepare_label::at_089210C4:
        region_label_fatal(ctx, entry::effect_lights_prepare, entry);
    }
}

// a0 instance.
GUEST_REGION(effect_lights_update, 0x08921180, 0x089211F0, 0x08921218, 0x089212A0, 0x08921318, 0x08921338, 0x089213AC, 0x089213B0, 0x089213E8) {
    switch (GUEST_LABEL(effect_lights_update)) {
    case effect_lights_update_label::at_08921180:
        lights_update(ctx, ctx.a0());
        break;
    // Points inside the per-frame light writes: which registers carry the routine's working values there is not
    // known, so entering one is fatal.
    case effect_lights_update_label::at_089211F0:
    case effect_lights_update_label::at_08921218:
    case effect_lights_update_label::at_089212A0:
    case effect_lights_update_label::at_08921318:
    case effect_lights_update_label::at_08921338:
    case effect_lights_update_label::at_089213AC:
    case effect_lights_update_label::at_089213B0:
    case effect_lights_update_label::at_089213E8:
        region_label_fatal(ctx, entry::effect_lights_update, entry);
    }
}

// a0 instance: gives every light back, last slot first, and frees the slot array.
GUEST_REGION(effect_lights_release, 0x089210FC, 0x08921124, 0x08921160) {
    switch (GUEST_LABEL(effect_lights_release)) {
    case effect_lights_release_label::at_089210FC:
        lights_release(ctx, ctx.a0());
        break;
    // Points inside the release walk: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case effect_lights_release_label::at_08921124:
    case effect_lights_release_label::at_08921160:
        region_label_fatal(ctx, entry::effect_lights_release, entry);
    }
}
