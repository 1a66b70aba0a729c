// The two sounds an effect instance carries: a channel sound drawn from the definition's sound
// set, started after a random delay and optionally re-armed when it ends, and a voice played by
// id from the sound bank. Both follow the instance position every frame.
#include "game/effects/effect_control.h"
#include "game/engine/entries.h"
#include "game/math/game_rng.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// A uniform draw in [0, 1) by the given image scale (one generator step).
float unit_draw(float scale) { return u32_to_f32(game_rng_draw(entry::rng_main)) * scale; }
float between(float lo, float hi, float scale) { return lo + unit_draw(scale) * (hi - lo); }

void channel_start(CpuContext& ctx, u32 inst) {
    const float idle = entry::effect_channel_idle_delay.get();
    const u32 def = get(inst, fxinst::def);
    const u32 set_ = def != 0 ? get(def, fxdef::sound_set) : 0u;
    const u32 n = set_ != 0 ? get(set_, fxsound::count) : 0u;
    if (n != 0) {
        const u32 index = n < 2 ? 0u : game_rng_below(entry::rng_main, n);
        const u32 sound = gcall<entry::sound_registry_lookup>(ctx, rd32(get(set_, fxsound::keys) + 4 * index));
        if (sound != 0) {
            const i32 ch = (i32)gcall<entry::sound_channel_play>(ctx, sound, inst + fxinst::position, idle, idle);
            set(inst, fxinst::channel, ch);
            if (ch != -1) {
                const u32 flags = get(def, fxdef::flags);
                const float volume = between(get(set_, fxsound::volume_min), get(set_, fxsound::volume_max),
                                             entry::effect_volume_scale.get());
                gcall<entry::sound_channel_set_volume>(ctx, ch, volume);
                if (flags & fxrun::CHANNEL_PARAMS) {
                    gcall<entry::sound_channel_set_direct_level>(ctx, ch, get(set_, fxsound::param));
                    gcall<entry::sound_channel_set_distances>(ctx, ch, get(set_, fxsound::param_a),
                                                              get(set_, fxsound::param_b));
                }
                const bool fixed = (flags & fxrun::KEEP_CHANNEL) && get(set_, fxsound::delay_max) == 0.0f;
                gcall<entry::sound_channel_start>(ctx, ch, fixed ? 1u : 0u);
            }
        }
    }
    set(inst, fxinst::channel_delay, idle);
}

void sounds_update(CpuContext& ctx, u32 inst, float dt) {
    const u32 def = get(inst, fxinst::def);
    if (def == 0) return;
    const u32 flags = get(def, fxdef::flags);
    const u32 pos = inst + fxinst::position;
    if (flags & fxrun::CHANNEL) {
        const i32 ch = get(inst, fxinst::channel);
        if (ch != -1) {
            if (gcall<entry::sound_channel_is_playing>(ctx, ch) != 0) {
                gcall<entry::sound_channel_set_position>(ctx, ch, pos, (u32)entry::effect_channel_position_flag.get());
                entry::effect_frame_counter.set(entry::effect_frame_counter.get() + 1);
            } else {
                gcall<entry::sound_channel_release>(ctx, fxinst::channel.at(inst));
            }
        }
        if (get(inst, fxinst::channel) == -1) {
            const float delay = get(inst, fxinst::channel_delay);
            if (delay >= 0.0f) {
                set(inst, fxinst::channel_delay, delay - dt);
                if (delay - dt <= 0.0f) channel_start(ctx, inst);
            } else if ((flags & fxrun::KEEP_CHANNEL) && get(inst, fxbase::state) != fxrun::FINISHING) {
                // A set-less definition has no delay range to draw from and never plays.
                if (const u32 set_ = get(def, fxdef::sound_set))
                    set(inst, fxinst::channel_delay,
                        between(get(set_, fxsound::delay_min), get(set_, fxsound::delay_max),
                                entry::effect_rearm_delay_scale.get()));
            }
        }
    }
    const i32 voice = get(inst, fxinst::voice);
    if (voice != -1) {
        if (gcall<entry::sound_voice_status>(ctx, voice) != 0)
            gcall<entry::sound_voice_set_position>(ctx, voice, pos);
        else
            gcall<entry::sound_stop>(ctx, fxinst::voice.at(inst), 0.0f);
    }
}
}  // namespace

// a0 instance, f12 frame time in seconds. The later labels are points inside the routine that
// nothing outside enters.
GUEST_REGION(effect_sounds_update, 0x08921584, 0x089215F0, 0x089215FC, 0x08921600, 0x0892162C) {
    switch (GUEST_LABEL(effect_sounds_update)) {
    case effect_sounds_update_label::at_08921584:
        sounds_update(ctx, ctx.a0(), ctx.getf(12));
        break;
    // Points inside the sound steps: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case effect_sounds_update_label::at_089215F0:
    case effect_sounds_update_label::at_089215FC:
    case effect_sounds_update_label::at_08921600:
    case effect_sounds_update_label::at_0892162C:
        region_label_fatal(ctx, entry::effect_sounds_update, entry);
    }
}

// a0 instance: starts its channel sound; the start delay is reset in every case.
GUEST_REGION(effect_channel_start, 0x08920E14, 0x08920EB4, 0x08920F64) {
    switch (GUEST_LABEL(effect_channel_start)) {
    case effect_channel_start_label::at_08920E14:
        channel_start(ctx, ctx.a0());
        break;
    // Points inside the sound steps: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case effect_channel_start_label::at_08920EB4:
    case effect_channel_start_label::at_08920F64:
        region_label_fatal(ctx, entry::effect_channel_start, entry);
    }
}
