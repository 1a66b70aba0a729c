// Starting, restarting and stopping an effect instance: the start arms its lights and sounds,
// the restart places every emitter anew from its element first, the stop either ends the
// instance or lets it run out, and the end releases what the instance holds.
#include "game/effects/effect_control.h"
#include "game/effects/fx_basis.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
using fx_basis::Mat3, fx_basis::Vec3, fx_basis::compose, fx_basis::read_mat3, fx_basis::read_vec3, fx_basis::turn;

void write_floats(u32 at, const float* v, u32 n) {
    for (u32 i = 0; i < n; ++i) wrf(at + 4 * i, v[i]);
}

void start(CpuContext& ctx, u32 inst) {
    set(inst, fxbase::state, fxbase::RUNNING);
    // An instance whose key named no definition has nothing to arm.
    const u32 def = get(inst, fxinst::def);
    if (def == 0) return;
    const u32 flags = get(def, fxdef::flags);
    if ((flags & fxrun::LIGHTS) && !(get(inst, fxbase::flags) & fxrun::NO_LIGHTS)) {
        gcall<entry::effect_lights_prepare>(ctx, inst, fx_light_capacity(inst));
        gcall<entry::effect_lights_update>(ctx, inst);
    }
    if (flags & fxrun::CHANNEL) {
        const bool keep = (flags & fxrun::KEEP_CHANNEL) && get(inst, fxinst::channel) != -1;
        if (!keep) {
            if (get(inst, fxinst::channel) != -1) gcall<entry::sound_channel_release>(ctx, fxinst::channel.at(inst));
            // Without a sound set there is no delay range and nothing to start.
            if (const u32 s = get(def, fxdef::sound_set)) {
                const float lo = get(s, fxsound::delay_min), hi = get(s, fxsound::delay_max);
                const float u = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::effect_start_delay_scale.get();
                set(inst, fxinst::channel_delay, lo + u * (hi - lo));
            }
        }
    }
    if (const u32 id = get(def, fxdef::voice_id)) {
        if (get(inst, fxinst::voice) != -1 && gcall<entry::sound_voice_flagged>(ctx, get(inst, fxinst::voice)) == 0)
            gcall<entry::sound_stop>(ctx, fxinst::voice.at(inst), 0.0f);
        if (get(inst, fxinst::voice) == -1) {
            const u32 sound = gcall<entry::sound_bank_find>(ctx, entry::sound_default_bank.get(), id);
            if (sound != 0) {
                const float p = entry::effect_voice_param.get();
                gcall<entry::sound_play_def>(ctx, sound, fxinst::voice.at(inst), inst + fxinst::position, p, p);
            }
        }
    }
    const u32 both = fxrun::PREWARM | fxrun::LOOPS;
    if ((flags & both) == both && (get(inst, fxinst::inst_flags) & fxinst::FRESH))
        set(inst, fxinst::inst_flags, get(inst, fxinst::inst_flags) & ~fxinst::FRESH);
}

void refresh_children(CpuContext& ctx, u32 inst) {
    set(inst, fxinst::age, 0.0f);
    const u32 def = get(inst, fxinst::def);
    const u32 n = get(inst, fxinst::emitters) != 0 ? fx_element_count(def) : 0u;
    const Vec3 pos = read_vec3(inst + fxinst::position);
    const Mat3 b = read_mat3(inst + fxinst::basis);
    for (u32 i = 0; i < n; ++i) {
        const u32 e = fx_emitter(inst, i);
        if (e == 0) continue;
        const u32 el = fx_element(def, i);
        set(e, emitter::progress, 0.0f);
        set(e, emitter::flags, get(e, emitter::flags) & ~emitter::BURST_DONE);
        if (get(inst, fxinst::inst_flags) & fxinst::SHAPE_OVERRIDE) {
            write_floats(e + emitter::position, pos.data(), 3);
            write_floats(e + emitter::basis, b.data(), 9);
        } else {
            const Vec3 off = turn(b, read_vec3(el + fxelem::offset));
            const Vec3 p{pos[0] + off[0], pos[1] + off[1], pos[2] + off[2]};
            write_floats(e + emitter::position, p.data(), 3);
            write_floats(e + emitter::basis, compose(b, read_mat3(el + fxelem::basis)).data(), 9);
        }
        const u32 ed = get(e, emitter::def);
        if (ed != 0 && (get(ed, emitdef::flags) & emitdef::BACKDATE_EMITTER)) {
            const Vec3 v = turn(b, read_vec3(el + fxelem::velocity));
            write_floats(e + emitter::velocity, v.data(), 3);
        }
    }
    gcall<entry::effect_start>(ctx, inst);
}

void end(CpuContext& ctx, u32 inst) {
    set(inst, fxbase::state, (get(inst, fxinst::inst_flags) & fxinst::KEEP) ? fxbase::IDLE : fxbase::DEAD);
    gcall<entry::effect_lights_release>(ctx, inst);
    if (get(inst, fxinst::channel) != -1) gcall<entry::sound_channel_release>(ctx, fxinst::channel.at(inst));
    if (get(inst, fxinst::voice) != -1) gcall<entry::sound_stop>(ctx, fxinst::voice.at(inst), 0.0f);
}

void stop(CpuContext& ctx, u32 inst, u32 at_once) {
    if (at_once != 0) end(ctx, inst);
    else set(inst, fxbase::state, fxrun::FINISHING);
    if (get(inst, fxinst::emitters) == 0) return;
    const u32 n = fx_element_count(get(inst, fxinst::def));
    for (u32 i = 0; i < n; ++i)
        if (const u32 e = fx_emitter(inst, i)) gcall<entry::effect_emitter_stop>(ctx, e, at_once);
}
}  // namespace

// a0 instance. The later labels are points inside the routine that nothing outside enters.
GUEST_REGION(effect_start, 0x08920A2C, 0x08920A98, 0x08920AE4, 0x08920B14, 0x08920B24, 0x08920BB0) {
    switch (GUEST_LABEL(effect_start)) {
    case effect_start_label::at_08920A2C:
        start(ctx, ctx.a0());
        break;
    // Points inside the start: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case effect_start_label::at_08920A98:
    case effect_start_label::at_08920AE4:
    case effect_start_label::at_08920B14:
    case effect_start_label::at_08920B24:
    case effect_start_label::at_08920BB0:
        region_label_fatal(ctx, entry::effect_start, entry);
    }
}

// a0 instance: back to age 0 with every emitter placed anew, then started.
GUEST_REGION(effect_refresh_children, 0x0891F190, 0x0891F260) {
    switch (GUEST_LABEL(effect_refresh_children)) {
    case effect_refresh_children_label::at_0891F190:
        refresh_children(ctx, ctx.a0());
        break;
    // A point inside the restart: which registers carry the routine's working values there is not known, so
    // entering it is fatal.
    case effect_refresh_children_label::at_0891F260:
        region_label_fatal(ctx, entry::effect_refresh_children, entry);
    }
}

// a0 instance, a1 low byte: stop at once (else let the particles and sounds run out).
GUEST_REGION(effect_stop, 0x0891F0F4, 0x0891F120, 0x0891F138) {
    switch (GUEST_LABEL(effect_stop)) {
    case effect_stop_label::at_0891F0F4:
        stop(ctx, ctx.a0(), ctx.a1() & 0xFFu);
        break;
    // Points inside the stop: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case effect_stop_label::at_0891F120:
    case effect_stop_label::at_0891F138:
        region_label_fatal(ctx, entry::effect_stop, entry);
    }
}

// a0 instance: idle when it is kept after the end, else dead; lights and sounds released.
GUEST_REGION(effect_end, 0x08920D98, 0x08920DBC) {
    switch (GUEST_LABEL(effect_end)) {
    case effect_end_label::at_08920D98:
        end(ctx, ctx.a0());
        break;
    // A point inside the end step: which registers carry the routine's working values there is not known, so
    // entering it is fatal.
    case effect_end_label::at_08920DBC:
        region_label_fatal(ctx, entry::effect_end, entry);
    }
}

// a0 instance, a1: bit 0 hides the instance from the draw.
GUEST_FUNCTION(effect_set_hidden, 0x08920788) {
    const u32 inst = ctx.a0();
    const u32 f = get(inst, fxinst::inst_flags) & ~fxrun::HIDDEN;
    set(inst, fxinst::inst_flags, f | ((ctx.a1() & 1u) != 0 ? fxrun::HIDDEN : 0u));
}
