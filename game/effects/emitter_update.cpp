// The per-frame life of an effect emitter: its clock, ballistic flight, switching on and off by
// the viewers' distance, ageing and removing particles, births in one burst or at a sampled rate,
// the lighting tint of lit particles and the hand-over to the motion step. Alongside: filling
// emitters with their steady-state particles at once (prewarm), setting an effect's age, and the
// tint worked out from the lighting sample at the emitter.
#include <algorithm>
#include <cmath>
#include "game/console/entries.h"
#include "game/effects/effect_instance.h"
#include "game/effects/emitter_records.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/render/render_context.h"
#include "game/resources/util/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"

namespace {
// Emitter definition fields of the update.
namespace upd {
constexpr u32 rate_table = 80;
constexpr Field<float, 176> duration;
constexpr Field<float, 188> restitution;
constexpr Field<float, 196> time_scale;
constexpr Field<float, 208> near_bound;
constexpr Field<float, 212> far_bound;
constexpr Field<float, 216> threshold;
constexpr Field<u32, 220> burst;
constexpr Field<u32, 228> flags;
constexpr u32 BALLISTIC = 0x4, SCALED_TIME = 0x8, BURST = 0x20, BY_DISTANCE = 0x2000, RATE_BY_VOLUME = 0x40000;
}  // namespace upd

namespace pupd {
constexpr Field<float, 104> light_factor;
constexpr u32 LIT = 0x1, RANDOM_LIFE = 0x20000, KEEP_LIGHT = 0x80000, LOOPING = 0x4000000;
}  // namespace pupd

constexpr Field<float, 52> def_duration;  // of the EffectDef
constexpr i32 FINISHING = 1;
constexpr u32 SIM_MASK = 4;
// Births owed by a rate, or a burst's size, come from the definitions; a loop that would run
// past this many births in one call is cut short (far above any legitimate prewarm).
constexpr u32 BIRTH_CEILING = 1u << 20;

void emit(CpuContext& ctx, u32 em, float back) { gcall<entry::emitter_emit_particle>(ctx, em, back); }

// Pays out whole units of `acc` as births, each back-dated by its share of the frame; returns
// what is left. An owed amount too large for the subtraction to lower it, or one that is not a
// number, would never end: it is dropped with a log line instead.
float pay_out(CpuContext& ctx, const char* who, u32 em, float acc, float unit, float interval, float start) {
    u32 births = 0;
    while (acc >= unit) {
        const float next = acc - unit;
        if (next == acc || !std::isfinite(acc) || births == BIRTH_CEILING) {
            log_printf("%s: emitter 0x%08x owes too many particles; the rest is dropped", who, em);
            return 0.0f;
        }
        acc = next;
        set(em, emitter::spawn_owed, acc);
        emit(ctx, em, start + interval * acc);
        ++births;
    }
    return acc;
}

float frac_life(float x) { return x - i32_to_f32(f32_to_i32(x)); }

float def_life(u32 pd) {
    float life = get(pd, pdef::life);
    if (get(pd, pdef::flags) & pupd::RANDOM_LIFE) life += get(pd, pdef::life_range);
    return life;
}

void select_view(u32 i) {
    entry::view_index.set(i);
    entry::view_current.set(render_ctx_record(i));
    entry::view_select_bit.set((u8)(1u << i));
    entry::view_dirty.set(1);
}

// True when some view in use sees the emitter inside the definition's distance window; the last
// view looked at stays current. Only the four view records exist, so a larger count stops there.
bool viewer_in_window(u32 em, u32 def) {
    const i32 n = (i32)entry::view_count.get();
    const u32 views = n <= 0 ? 0u : std::min<u32>((u32)n, rctx::VIEWS);
    const Vec3 p = vec3_at(em + emitter::position);
    for (u32 i = 0; i < views; ++i) {
        if (i != entry::view_index.get()) select_view(i);
        const u32 view = entry::view_current.get();
        if (get(view, rctx::draw_world) == 0) continue;
        const Vec3 d = vec3_at(view) - p;
        const float dist = std::sqrt(dot3(d, d));
        if (dist > get(def, upd::near_bound) && dist < get(def, upd::far_bound)) return true;
    }
    return false;
}

void activation(u32 em, u32 def) {
    const float frame = entry::game_delta.get();
    // The views are scanned first; the timer is read once the scan has chosen the step's sign.
    const bool seen_in_window = viewer_in_window(em, def);
    const float t = get(em, emitter::activation) + (seen_in_window ? frame : -frame);
    const float thr = get(def, upd::threshold);
    u32 flags = get(em, emitter::flags);
    if (flags & emitter::ACTIVE) {
        if (t <= 0.0f) flags &= ~emitter::ACTIVE;
    } else if (t > thr) {
        flags |= emitter::ACTIVE;
    }
    set(em, emitter::flags, flags);
    set(em, emitter::activation, t < 0.0f ? 0.0f : (t > thr ? thr : t));
}

void age_particles(CpuContext& ctx, u32 em, u32 pd, float dt) {
    const float unit = entry::emitter_unit.get();
    const u32 pflags = get(pd, pdef::flags);
    const bool looping = (pflags & pupd::LOOPING) != 0;
    const bool owner_finishing = get(get(em, emitter::owner), fxbase::state) == FINISHING;
    const bool random_life = (pflags & pupd::RANDOM_LIFE) != 0;
    const float life = get(pd, pdef::life), range = get(pd, pdef::life_range), k = entry::emitter_life_spread.get();
    const float fixed_step = life > 0.0f ? dt / life : 0.0f;
    for (u32 i = 0; i < get(em, emitter::count);) {
        const u32 q = get(em, emitter::particles) + particle::size * i;
        float age = get(q, particle::age);
        if (random_life) {
            const float own = life + frac_life(get(q, particle::random) * k) * range;
            if (own > 0.0f) age += unit / own * dt;
        } else {
            age += fixed_step;
        }
        set(q, particle::age, age);
        if (age > unit) {
            if (looping && (random_life || !owner_finishing)) {
                set(q, particle::age, 0.0f);
            } else {
                gcall<entry::emitter_remove_particle>(ctx, em, i);
                continue;  // the former last particle now sits here and is aged in turn
            }
        }
        ++i;
    }
}

void spawn(CpuContext& ctx, u32 em, u32 def, float dt) {
    const u32 flags = get(def, upd::flags);
    if (flags & upd::BURST) {
        const u32 ef = get(em, emitter::flags);
        if (ef & emitter::BURST_DONE) return;
        set(em, emitter::flags, ef | emitter::BURST_DONE);
        const u32 live = get(em, emitter::count), size = get(def, upd::burst);
        u32 calls = size > live ? size - live : 0u;
        if (calls > BIRTH_CEILING) {
            log_printf("effect_emitter_update: burst of %u particles cut to %u", calls, BIRTH_CEILING);
            calls = BIRTH_CEILING;
        }
        for (u32 c = 0; c < calls; ++c) emit(ctx, em, dt);
        return;
    }
    const u32 owner = get(em, emitter::owner);
    const float unit = entry::emitter_unit.get();
    const float shape = (flags & upd::RATE_BY_VOLUME) ? gcall_f<entry::emit_shape_volume>(ctx, em + emitter::shape) : unit;
    const float sampled = gcall_f<entry::float_table_sample>(ctx, def + upd::rate_table, get(em, emitter::progress));
    const float rate = sampled * shape * get(owner, fxbase::emit_scale);
    if (!(rate > 0.0f)) return;
    float acc = get(em, emitter::spawn_owed) + rate * dt * get(em, emitter::rate_factor);
    set(em, emitter::spawn_owed, acc);
    if (acc >= unit) acc = pay_out(ctx, "effect_emitter_update", em, acc, unit, unit / rate, 0.0f);
    set(em, emitter::spawn_owed, acc);
}

void update(CpuContext& ctx, u32 em, bool seen, bool near, u32 path) {
    const u32 def = get(em, emitter::def), pd = get(em, emitter::pdef);
    if (def == 0 || pd == 0) return;
    const float duration = get(def, upd::duration);
    if (duration == 0.0f) return;
    const u32 flags = get(def, upd::flags);
    const u32 start_count = get(em, emitter::count);
    float dt = entry::game_delta.get();
    if (flags & upd::SCALED_TIME) dt *= get(def, upd::time_scale);
    set(em, emitter::progress, get(em, emitter::progress) + dt / duration);
    if (flags & upd::BALLISTIC) {
        gcall<entry::sim_world_point_move>(ctx, em + emitter::position, em + emitter::velocity, SIM_MASK,
                                           get(def, upd::restitution));
        const float g = gcall_f<entry::sim_get_const_float>(ctx);
        wrf(em + emitter::velocity + 4, rdf(em + emitter::velocity + 4) + g * dt);
    }
    if (flags & upd::BY_DISTANCE) activation(em, def);
    if (get(em, emitter::count) != 0 && !(seen && !near)) age_particles(ctx, em, pd, dt);
    const u32 aged = get(em, emitter::count);
    if (get(em, emitter::progress) < entry::emitter_unit.get() && near && (get(em, emitter::flags) & emitter::ACTIVE))
        spawn(ctx, em, def, dt);
    const u32 tint = get(em, emitter::tint);
    if ((get(pd, pdef::flags) & pupd::LIT) && get(em, emitter::count) != 0 && near && tint != 0)
        gcall<entry::effect_emitter_light_tint>(ctx, tint, pd, em + emitter::position);
    if (near && aged != 0)
        gcall<entry::particle_step>(ctx, get(em, emitter::owner), get(em, emitter::particles), aged, def, pd, path);
    const u32 arr = get(em, emitter::particles);
    if (arr != 0 && start_count == 0 && get(em, emitter::count) == 0) {
        gcall<entry::cxx_operator_delete_array>(ctx, arr);
        set(em, emitter::particles, 0u);
    }
}

void light_tint(CpuContext& ctx, u32 tint, u32 pd, u32 pos) {
    const float f = get(pd, pupd::light_factor), full = entry::emitter_tint_full.get();
    const u32 cache = tint + emitter_tint::cache;
    auto valid = [cache]() { return (get(cache, scache::flags) & scache::STATIC_VALID) != 0; };
    if (!((get(pd, pdef::flags) & pupd::KEEP_LIGHT) && valid())) gcall<entry::spatial_cache_set_position>(ctx, cache, pos);
    if (valid() && get(tint, emitter_tint::light_factor) == f) return;
    gcall<entry::spatial_cache_build>(ctx, cache, 1u, 0u);
    for (u32 row = 0; row < 3; ++row) {
        const u32 r = entry::lighting_result + 16 * row;
        float sum = std::fabs(get(r, vec4::x)) + std::fabs(get(r, vec4::y)) + std::fabs(get(r, vec4::z)) + std::fabs(get(r, vec4::w));
        if (full > f) sum = f <= 0.0f ? full : full - f + sum * f;
        wrf(tint + emitter_tint::colour + 4 * row, sum);
    }
    wrf(tint + emitter_tint::colour + 12, full);
    set(tint, emitter_tint::light_factor, f);
}

void prewarm(CpuContext& ctx, u32 em, float start, float span) {
    const u32 def = get(em, emitter::def), pd = get(em, emitter::pdef);
    const float sampled = gcall_f<entry::float_table_sample>(ctx, def + upd::rate_table, get(em, emitter::progress));
    const float rate = sampled * get(get(em, emitter::owner), fxbase::emit_scale);
    if (rate <= 0.0f) return;
    const float q = entry::prewarm_quantum.get();
    const float life = def_life(pd);
    const float acc = rate * (life < span ? life : span);
    set(em, emitter::spawn_owed, acc);
    set(em, emitter::spawn_owed, pay_out(ctx, "effect_emitter_prewarm", em, acc, q, q / rate, start));
}

// Prewarms each active emitter over its own span, repeated every effect duration while its
// particles would still live. A non-positive effect duration would never move the offset on:
// such an emitter gets the one span at offset 0.
void prewarm_all(CpuContext& ctx, u32 inst) {
    const u32 fdef = get(inst, fxinst::def);
    const u32 n = get(fdef, fxdef::element_count), arr = get(inst, fxinst::emitters);
    const float T = get(fdef, def_duration);
    for (u32 i = 0; i < n; ++i) {
        const u32 em = rd32(arr + 4 * i);
        const u32 def = get(em, emitter::def), pd = get(em, emitter::pdef);
        if (def == 0 || pd == 0 || (get(em, emitter::flags) & emitter::ACTIVE) == 0) continue;
        const float D = get(def, upd::duration), life = def_life(pd);
        if (!(D < T)) {
            gcall<entry::effect_emitter_prewarm>(ctx, em, 0.0f, life);
            continue;
        }
        u32 rounds = 0;
        for (float offset = 0.0f; offset < life; offset += T) {
            gcall<entry::effect_emitter_prewarm>(ctx, em, offset, D);
            if (!(T > 0.0f) || ++rounds == BIRTH_CEILING) break;
        }
    }
}

void set_age(u32 inst, float age) {
    set(inst, fxinst::age, age);
    const u32 fdef = get(inst, fxinst::def);
    const float t = get(fdef, def_duration) * age, v = entry::effect_age_progress.get();
    const u32 n = get(fdef, fxdef::element_count), arr = get(inst, fxinst::emitters);
    for (u32 i = 0; i < n; ++i) {
        const u32 em = rd32(arr + 4 * i), def = get(em, emitter::def);
        if (def == 0) continue;
        const float d = get(def, upd::duration);
        set(em, emitter::progress, d > 0.0f ? v / d * t : v);
    }
}
}  // namespace

// a0 emitter, a1 seen, a2 near (low bytes), a3 the owner's path or 0. The further labels are loop
// heads and join points inside the routine; nothing enters there from outside.
GUEST_REGION(effect_emitter_update, 0x089221EC, 0x089222A0, 0x089223D8, 0x08922404, 0x089224CC, 0x08922510, 0x08922520, 0x0892258C, 0x089225BC, 0x089225D4, 0x089225F4, 0x089226AC, 0x08922700, 0x08922704, 0x08922878) {
    switch (GUEST_LABEL(effect_emitter_update)) {
    case effect_emitter_update_label::at_089221EC:
        update(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0, (ctx.a2() & 0xFFu) != 0, ctx.a3());
        break;
    // Points inside the emitter frame: which registers carry the routine's working values there is not known,
    // so entering one is fatal.
    case effect_emitter_update_label::at_089222A0:
    case effect_emitter_update_label::at_089223D8:
    case effect_emitter_update_label::at_08922404:
    case effect_emitter_update_label::at_089224CC:
    case effect_emitter_update_label::at_08922510:
    case effect_emitter_update_label::at_08922520:
    case effect_emitter_update_label::at_0892258C:
    case effect_emitter_update_label::at_089225BC:
    case effect_emitter_update_label::at_089225D4:
    case effect_emitter_update_label::at_089225F4:
    case effect_emitter_update_label::at_089226AC:
    case effect_emitter_update_label::at_08922700:
    case effect_emitter_update_label::at_08922704:
    case effect_emitter_update_label::at_08922878:
        region_label_fatal(ctx, entry::effect_emitter_update, entry);
    }
}

// a0 tint, a1 particle definition, a2 emitter position.
GUEST_REGION(effect_emitter_light_tint, 0x08921DA8, 0x08921F54, 0x08921F70) {
    switch (GUEST_LABEL(effect_emitter_light_tint)) {
    case effect_emitter_light_tint_label::at_08921DA8:
        light_tint(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    // Points inside the tint refresh: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case effect_emitter_light_tint_label::at_08921F54:
    case effect_emitter_light_tint_label::at_08921F70:
        region_label_fatal(ctx, entry::effect_emitter_light_tint, entry);
    }
}

// a0 emitter, f12 start offset, f13 span (seconds).
GUEST_FUNCTION(effect_emitter_prewarm, 0x089240B8) { prewarm(ctx, ctx.a0(), ctx.getf(12), ctx.getf(13)); }

// a0 instance.
GUEST_REGION(effect_prewarm, 0x08920C54, 0x08920C98, 0x08920D10, 0x08920D14) {
    switch (GUEST_LABEL(effect_prewarm)) {
    case effect_prewarm_label::at_08920C54:
        prewarm_all(ctx, ctx.a0());
        break;
    // Points inside the emitter walk: the loop's position and bounds are held in registers not known here, so
    // entering one is fatal.
    case effect_prewarm_label::at_08920C98:
    case effect_prewarm_label::at_08920D10:
    case effect_prewarm_label::at_08920D14:
        region_label_fatal(ctx, entry::effect_prewarm, entry);
    }
}

// a0 instance, f12 normalised age.
GUEST_REGION(effect_set_age, 0x08920710, 0x08920750) {
    switch (GUEST_LABEL(effect_set_age)) {
    case effect_set_age_label::at_08920710:
        set_age(ctx.a0(), ctx.getf(12));
        break;
    // A point inside the age update: which registers carry the routine's working values there is not known, so
    // entering it is fatal.
    case effect_set_age_label::at_08920750:
        region_label_fatal(ctx, entry::effect_set_age, entry);
    }
}
