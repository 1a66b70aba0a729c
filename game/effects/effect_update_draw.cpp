// The two per-frame operations of an effect instance that the effect list calls through its
// class table: the update (age, restart or wind-down, swept bounds, visibility, emitters,
// sounds, and the end of a finishing instance) and the draw (every emitter, last first).
#include "game/effects/effect_control.h"
#include "game/engine/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
void set_inst_bit(u32 inst, u32 bit, bool on) {
    const u32 f = get(inst, fxinst::inst_flags);
    set(inst, fxinst::inst_flags, on ? (f | bit) : (f & ~bit));
}

// Closes a sweep interval when it has run its time: the finished box becomes the bounds (with
// the relative box added), and the sweep stops once an interval saw no movement.
void sweep_step(CpuContext& ctx, u32 inst, float dt) {
    if (!(get(inst, fxinst::inst_flags) & fxinst::SWEEPING)) return;
    set(inst, fxinst::sweep_time, get(inst, fxinst::sweep_time) + dt);
    if (!(get(inst, fxinst::sweep_interval) <= get(inst, fxinst::sweep_time))) return;
    bool unchanged = true;
    for (u32 k = 0; k < 6; ++k) {
        const float v = rdf(inst + fxinst::sweep + 4 * k);
        const float at = rdf(inst + fxinst::position + 4 * (k / 2));
        wrf(inst + fxinst::last_sweep + 4 * k, v);
        wrf(inst + fxinst::sweep + 4 * k, at);
        unchanged = unchanged && v == at;
    }
    set(inst, fxinst::sweep_time, 0.0f);
    set_inst_bit(inst, fxinst::SWEEPING, !unchanged);
    GuestFrame frame(ctx, 24);
    for (u32 k = 0; k < 6; ++k)
        wrf(frame.base() + 4 * k, rdf(inst + fxinst::last_sweep + 4 * k) + rdf(inst + fxinst::bounds + 4 * k));
    gcall<entry::effect_base_set_bounds>(ctx, inst, frame.base());
}

// Whether a finishing instance has nothing left to hear; a flagged voice is stopped at once.
bool sounds_done(CpuContext& ctx, u32 inst, u32 def_flags) {
    bool done = true;
    if ((def_flags & fxrun::CHANNEL) && get(inst, fxinst::channel) != -1) {
        if (def_flags & fxrun::KEEP_CHANNEL) gcall<entry::sound_channel_release>(ctx, fxinst::channel.at(inst));
        else done = gcall<entry::sound_channel_is_playing>(ctx, get(inst, fxinst::channel)) == 0;
    }
    const i32 voice = get(inst, fxinst::voice);
    if (voice != -1) {
        if (gcall<entry::sound_voice_flagged>(ctx, voice) != 0) gcall<entry::sound_stop>(ctx, fxinst::voice.at(inst), 0.0f);
        else done = gcall<entry::sound_voice_status>(ctx, voice) != 1;
    }
    return done;
}

void update(CpuContext& ctx, u32 inst) {
    if (get(inst, fxinst::emitters) == 0) return;
    const float dt = entry::game_delta.get();
    sweep_step(ctx, inst, dt);

    const u32 def = get(inst, fxinst::def);
    const u32 flags = get(def, fxdef::flags);
    const bool loops = (flags & fxrun::LOOPS) != 0;
    const bool seen = gcall<entry::effect_visible_views>(ctx, inst, 0u) != 0;
    if (seen && !(get(inst, fxinst::inst_flags) & fxrun::WAS_SEEN) && (flags & fxrun::PREWARM) && loops)
        gcall<entry::effect_prewarm>(ctx, inst);
    set_inst_bit(inst, fxrun::WAS_SEEN, seen);

    bool near = false;
    if (seen) {
        const float dx = get(inst, fxbase::moved_x), dy = get(inst, fxbase::moved_y), dz = get(inst, fxbase::moved_z);
        near = dx * dx + dy * dy + dz * dz > 0.0f || !loops || gcall<entry::effect_visible_views>(ctx, inst, 1u) != 0;
    }

    const float duration = get(def, fxdef::duration);
    const float step = duration > 0.0f ? dt / duration : 0.0f;
    set(inst, fxinst::age, get(inst, fxinst::age) + step);
    if (get(inst, fxinst::age) > entry::effect_age_limit.get()) {
        if (loops && get(inst, fxbase::state) == fxbase::RUNNING) {
            gcall<entry::effect_refresh_children>(ctx, inst);
            set(inst, fxinst::age, step);
        } else {
            set(inst, fxbase::state, fxrun::FINISHING);
        }
    }
    gcall<entry::effect_lights_update>(ctx, inst);

    const float elapsed = get(def, fxdef::duration) * get(inst, fxinst::age);
    const u32 n = fx_element_count(def);
    for (u32 i = 0; i < n && get(inst, fxinst::emitters) != 0; ++i) {
        if (!(elapsed > get(fx_element(def, i), fxrun::start_time))) continue;
        gcall<entry::effect_emitter_update>(ctx, fx_emitter(inst, i), seen ? 1u : 0u, near ? 1u : 0u,
                                            get(inst, fxinst::path));
    }
    gcall<entry::effect_sounds_update>(ctx, inst, dt);

    if (get(inst, fxbase::state) != fxrun::FINISHING || !sounds_done(ctx, inst, flags)) return;
    for (u32 i = 0; i < n; ++i) {
        const u32 e = fx_emitter(inst, i);
        if (e != 0 && get(e, emitter::count) != 0) return;
    }
    gcall<entry::effect_end>(ctx, inst);
}

void draw(CpuContext& ctx, u32 inst) {
    if (get(inst, fxinst::emitters) == 0 || (get(inst, fxinst::inst_flags) & fxrun::HIDDEN)) return;
    for (i32 i = (i32)fx_element_count(get(inst, fxinst::def)) - 1; i >= 0; --i) {
        const u32 def = get(inst, fxinst::def);
        if (get(inst, fxinst::emitters) == 0 || (u32)i >= fx_element_count(def)) break;
        const u32 direct = (get(def, fxdef::flags) >> 2) & 1u;
        gcall<entry::effect_emitter_draw>(ctx, fx_emitter(inst, (u32)i), direct);
    }
}
}  // namespace

// a0 instance: one frame. The later labels are points inside the routine that nothing outside
// enters.
GUEST_REGION(effect_update, 0x0891EBA0, 0x0891EDC0, 0x0891EE44, 0x0891EEA4, 0x0891EEEC, 0x0891EF1C, 0x0891EF70, 0x0891EF9C) {
    switch (GUEST_LABEL(effect_update)) {
    case effect_update_label::at_0891EBA0:
        update(ctx, ctx.a0());
        break;
    // Points inside the frame update: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case effect_update_label::at_0891EDC0:
    case effect_update_label::at_0891EE44:
    case effect_update_label::at_0891EEA4:
    case effect_update_label::at_0891EEEC:
    case effect_update_label::at_0891EF1C:
    case effect_update_label::at_0891EF70:
    case effect_update_label::at_0891EF9C:
        region_label_fatal(ctx, entry::effect_update, entry);
    }
}

// a0 instance: draws its emitters from the last element to the first, unless hidden.
GUEST_REGION(effect_draw, 0x0891F070, 0x0891F0B4) {
    switch (GUEST_LABEL(effect_draw)) {
    case effect_draw_label::at_0891F070:
        draw(ctx, ctx.a0());
        break;
    // A point inside the emitter loop: the loop's position and bounds are held in registers not known here, so
    // entering it is fatal.
    case effect_draw_label::at_0891F0B4:
        region_label_fatal(ctx, entry::effect_draw, entry);
    }
}
