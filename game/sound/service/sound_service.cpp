// The sound engine's once-a-frame service and the small setters around it: the two master levels
// with their mute switches, the listener table rebuilt from the render views, the sweeps over the
// voices and the channels, the emitter walk, the ambience, and the pitch of the channels that
// follow the game clock's time scale.
#include <cmath>
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/flow/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/sound/containers/entries.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/device/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/service/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 LEVELS = 2;
constexpr i32 MOST_LISTENERS = 4;

u32 level_at(u32 i) { return entry::sound_master_levels + 4 * i; }
// The saved words stand in the other order: master level 1's first.
u32 saved_at(u32 i) { return entry::sound_saved_levels + 4 * (LEVELS - 1 - i); }

// A muted level is put aside and forced to 0; an unmuted level found at 0 gets the saved one back.
void apply_mute(CpuContext& ctx, u32 i) {
    const float level = rdf(level_at(i));
    if (rd8(entry::sound_mute_bytes + i) != 0) {
        if (level == 0.0f) return;
        wrf(saved_at(i), level);
        gcall<entry::sound_master_level_set>(ctx, i, 0.0f);
    } else if (level == 0.0f) {
        gcall<entry::sound_master_level_set>(ctx, i, rdf(saved_at(i)));
        wrf(saved_at(i), 0.0f);
    }
}

// Runs `fn` on every index handed out by `pool`, the last first, so that an index given back on
// the way leaves the ones still to come where they are.
template <typename F>
void each_taken_backwards(u32 pool_word, F fn) {
    const u32 pool = rd32(pool_word);
    if (pool == 0) return;
    for (i32 k = get(pool, ipool::taken) - 1; k >= 0; --k) {
        const u32 p = rd32(pool_word);
        if (p == 0) return;
        fn(rd32(get(p, ipool::array) + 4u * (u32)k));
    }
}

bool same_point(u32 a, u32 b) {
    for (u32 i = 0; i < 12; i += 4)
        if (rdf(a + i) != rdf(b + i)) return false;
    return true;
}
}  // namespace

// a0 = 0 or 1, f12 = level. Any other index names no level: it is logged and ignored.
GUEST_FUNCTION(sound_master_level_set, 0x08911264) {
    const u32 i = ctx.a0();
    const float level = ctx.getf(12);
    if (i >= LEVELS) {
        log_printf("sound: master level %d does not exist; ignored", (i32)i);
        return;
    }
    gcall<entry::snd_device_set_master_level>(ctx, i, level);
    wrf(level_at(i), level);
}

// a0 = 0 or 1: f0 = that master level (0 for an index that names none).
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_master_level_get) { ctx.setf(0, ctx.a0() < LEVELS ? rdf(level_at(ctx.a0())) : 0.0f); }

// a0 = key, f12 = value: kept for the network layer unless it is the same key with a value that
// moved no further than the image's tolerance.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_key_value_set) {
    const i32 key = (i32)ctx.a0();
    const float value = ctx.getf(12);
    if (key == entry::sound_keyed_value.get() &&
        !(std::fabs(value - entry::sound_keyed_value_level.get()) > entry::sound_keyed_value_epsilon.get()))
        return;
    entry::sound_keyed_value.set(key);
    entry::sound_keyed_value_level.set(value);
    gcall<entry::snd_device_set_keyed_value>(ctx, (u32)key, value);
}

// a0 = output mode (1 turns panning off), handed to every output stream in use as well.
GUEST_ENTRY_RULE(sound_output_mode_set, call fe_sound_value_apply 1, call fe_sound_value_apply -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_output_mode_set) {
    const u32 mode = ctx.a0();
    entry::sound_output_mode.set((i32)mode);
    each_taken_backwards(entry::sound_stream_id_pool.addr,
                         [&](u32 e) { gcall<entry::snd_device_set_output_mode>(ctx, e, mode); });
}

// a0 = bank key: the bank that sounds are looked up in from now on (0 when there is none).
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_default_bank_select) {
    entry::sound_default_bank.set(gcall<entry::sound_bank_tree_find>(ctx, entry::sound_bank_registry, ctx.a0(), 1u));
}

// One listener per active render view, at most four: position, turn and a velocity from the
// position it had in the last frame (none on its first use or when game time stands still).
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_listeners_update) {
    entry::sound_listener_count.set(0);
    const i32 n = (i32)entry::view_count.get();
    const float t = entry::game_delta.get();
    for (i32 i = 0; i < n && i < (i32)rctx::VIEWS; ++i) {
        render_view_select((u32)i);
        const u32 view = render_ctx_record((u32)i);
        if (get(view, rctx::draw_world) == 0) continue;
        const i32 k = entry::sound_listener_count.get();
        if (k >= MOST_LISTENERS) break;
        const u32 pos = entry::sound_listener_positions + 12u * (u32)k;
        const u32 vel = entry::sound_listener_velocities + 12u * (u32)k;
        const bool moving = t > 0.0f && !same_point(pos, entry::vec3_zero);
        const float per_second = moving ? entry::sound_listener_velocity_factor.get() / t : 0.0f;
        for (u32 c = 0; c < 12; c += 4) {
            const float p = rdf(view + c);
            wrf(vel + c, moving ? (p - rdf(pos + c)) * per_second : 0.0f);
            wrf(pos + c, p);
        }
        for (u32 c = 0; c < 36; c += 4) wr32(entry::sound_listener_orientations + 36u * (u32)k + c, rd32(view + rctx::ROTATION + c));
        entry::sound_listener_count.set(k + 1);
    }
}

// The mixer's frame, then every voice handed out.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_voices_service_all) {
    entry::sound_mix_changed.set((u8)gcall<entry::sound_mixer_frame>(ctx));
    each_taken_backwards(entry::sound_voice_pool.addr, [&](u32 v) { gcall<entry::sound_voice_service>(ctx, v); });
    entry::sound_mix_changed.set(0);
}

// Every channel in use is placed anew.
GUEST_ENTRY_RULE(sound_channels_update_all, call sound_service -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_channels_update_all) {
    each_taken_backwards(entry::sound_channel_pool.addr, [&](u32 h) { gcall<entry::sound_channel_update>(ctx, h); });
}

// a0 = channel: one that follows the time scale, is not paused and sounds on the device gets its
// pitch again with the scale last applied.
GUEST_ENTRY_RULE(sound_channel_reapply_pitch, call sound_service -2, calls snd_channel_set_pitch)
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_channel_reapply_pitch) {
    const i32 h = (i32)ctx.a0();
    const u32 table = entry::sound_channel_table.get();
    if (table == 0 || h < 0 || h >= schan::COUNT) return;
    const u32 c = table + schan::size * (u32)h;
    const u32 flags = get(c, schan::flags);
    if ((flags & schan::F_FOLLOW_TIME_SCALE) == 0 || (flags & schan::F_PAUSED) != 0 || get(c, schan::device) == -1) return;
    gcall<entry::snd_channel_set_pitch>(ctx, (u32)get(c, schan::device),
                                        get(c, schan::pitch) * get(c, schan::voice_pitch) *
                                            entry::sound_global_level_scale.get());
}

GUEST_FUNCTION(sound_service, 0x0891132C) {
    gcall<entry::sound_apply_master_levels>(ctx);
    apply_mute(ctx, 1);
    apply_mute(ctx, 0);
    if (entry::sound_listeners_enabled.get() != 0 && entry::draw_override.get() == 0)
        gcall<entry::sound_listeners_update>(ctx);
    gcall<entry::sound_voices_service_all>(ctx);
    gcall<entry::sound_streams_service>(ctx);
    if (entry::sound_suspended.get() == 0) {
        entry::sound_emitters_active.set(0);
        gcall<entry::sound_registry_tree_visit>(ctx, entry::sound_registry_by_context,
                                                guest_entry_address(entry::sound_registry_emitters_update), 0u);
    }
    gcall<entry::music_decks_update>(ctx);
    gcall<entry::music_update>(ctx);
    gcall<entry::sound_ambience_frame>(ctx);
    entry::sound_occlusion_spent.set(0);
    gcall<entry::sound_channels_update_all>(ctx);
    if (entry::sound_occlusion_spent.get() == 0 && entry::sound_occlusion_budget.get() != 0)
        entry::sound_occlusion_pass.set(entry::sound_occlusion_pass.get() + 1);
    if (entry::sound_scale_enabled.get() != 0) {
        const float scale = entry::paused.get() != 0 ? 0.0f : entry::time_scale.get();
        const float applied = entry::sound_global_level_scale.get();
        if (!(scale == applied)) {
            entry::sound_global_level_scale.set(scale);
            each_taken_backwards(entry::sound_channel_pool.addr,
                                 [&](u32 h) { gcall<entry::sound_channel_reapply_pitch>(ctx, h); });
        }
    }
    gcall<entry::snd_device_frame>(ctx);
}
