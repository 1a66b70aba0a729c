// The sounds every vehicle type shares: the engine voice, which starts once a listener can hear
// the vehicle and the device has voices to spare, follows the vehicle and eases its volume and
// pitch toward the targets of the moment; the two loop sounds the types start on demand; and the
// event sound that alternates between two voice slots, the newer one fading the older one out.
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_sound_levels.h"
#include "game/gameplay/entries.h"
#include "game/objects/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/play.h"
#include "game/sound/service/entries.h"
#include "game/sound/service/listener_tests.h"

using namespace vehicle;

namespace {
constexpr u32 PROP_ENGINE = 0xDBB39DB1u, PROP_LOOP_A = 0xDF808DACu, PROP_LOOP_B = 0x4FC74AC5u;
constexpr u32 PROP_EVENT = 0x14AE7A52u;
constexpr i32 NO_VOICE = -1;
// Voices the device must have free to start a sound here, and to keep the engine running.
constexpr i32 START_NEEDS = 7, KEEP_NEEDS = 6;
constexpr u32 DEF_RANGE = 96;  // float of a sound definition: how far it carries

constexpr Field<u8, 880> engine_on;
constexpr Field<u8, 881> engine_wanted;
constexpr Field<i32, 884> engine_voice;
constexpr Field<i32, 888> loop_a_voice;
constexpr Field<i32, 892> loop_b_voice;
constexpr Field<i32, 900> slot0_voice;
constexpr Field<i32, 904> slot1_voice;
constexpr Field<u8, 916> slot_toggle;      // 1 once slot 0 took the last start
constexpr Field<float, 920> slot1_level;
constexpr Field<float, 924> slot0_level;
constexpr Field<u8, 928> slot1_fading;
constexpr Field<u8, 929> slot0_fading;
static_assert(engine_voice.offset == voice_a.offset && slot1_voice.offset == voice_904.offset);

u32 class_sound(CpuContext& ctx, u32 self, u32 hash) {
    const u32 record = gcall<entry::ref_resolve>(ctx, id_base_of(self));
    return gcall<entry::param_get_ref>(ctx, record, hash, 0u);
}

u32 position(CpuContext& ctx, u32 self) { return gcall_virtual(ctx, self, controllable::vslot::position); }
float scale(CpuContext& ctx, u32 self) { return gcall_f<entry::vehicle_sound_distance_scale>(ctx, self); }
bool owner_aboard(CpuContext& ctx, u32 self) { return chain_player_aboard(ctx, self); }

void stop_at(CpuContext& ctx, u32 handle_at) {
    if ((i32)rd32(handle_at) != NO_VOICE) gcall<entry::sound_stop>(ctx, handle_at, 0.0f);
}

// One step of `current` toward `target` by at most `step`, never past it.
float ramp(float current, float target, float step) {
    if (target > current) {
        const float v = current + step;
        return v > target ? target : v;
    }
    if (target < current) {
        const float v = current - step;
        return v < target ? target : v;
    }
    return current;
}

void engine_step(CpuContext& ctx, u32 self);

void engine_start(CpuContext& ctx, u32 self) {
    set(self, engine_wanted, u8{1});
    const u32 sound = class_sound(ctx, self, PROP_ENGINE);
    if (sound == 0) return set(self, engine_voice, NO_VOICE);
    const u32 def = gcall<entry::sound_play_id>(ctx, sound, 1u);
    if (def == 0) return;
    const float s = scale(ctx, self);
    const u32 at = position(ctx, self);
    if (!sound_listener_within(at, rdf(def + DEF_RANGE) * s)) return;
    if (get(self, engine_on) == 1) return;
    if (!owner_aboard(ctx, self) && voices_free() < START_NEEDS) return;
    set(self, engine_on, u8{1});
    // The position, then the distance scale, both asked again for the start.
    const u32 play_at = position(ctx, self);
    const float distance_scale = scale(ctx, self);
    gcall<entry::sound_play_def>(ctx, def, engine_voice.at(self), play_at, 0.0f, distance_scale);
    engine_step(ctx, self);
}

void engine_step(CpuContext& ctx, u32 self) {
    if (get(self, engine_wanted) == 0) return;
    if (get(self, engine_on) == 0) engine_start(ctx, self);
    const i32 voice = get(self, engine_voice);
    if (voice == NO_VOICE) return;
    const float reach = sound_handle_reach(voice);
    const bool stays = sound_listener_within(position(ctx, self), reach) &&
                       (owner_aboard(ctx, self) || voices_free() >= KEEP_NEEDS);
    if (!stays) {
        if (get(self, engine_on) != 1) return;
        set(self, engine_wanted, u8{0});
        set(self, engine_on, u8{0});
        stop_at(ctx, engine_voice.at(self));
        set(self, engine_wanted, u8{1});  // it starts again once it can
        return;
    }
    if (sound_handle_status(voice) == 0) {
        // The voice ended by itself. Its handle word is all that holds it, and the restart on a
        // later frame writes a new handle there: let it go now, or it never returns to the pool.
        set(self, engine_on, u8{0});
        return stop_at(ctx, engine_voice.at(self));
    }
    // The two targets: the image's routines store each at an address they are given; their
    // host forms hand it back.
    const float volume = sound_level_a(ctx, self);
    const float param = sound_level_b(ctx, self);
    sound_handle_set_position(ctx, voice, position(ctx, self));
    const float step = entry::vehicle_engine_ramp_rate.get() * entry::game_delta.get();
    sound_handle_set_volume(ctx, voice, ramp(sound_handle_volume(voice), volume, step));
    sound_handle_set_pitch(ctx, voice, ramp(sound_handle_pitch(voice), param, step));
}

// Either loop sound: both loops stop first, then this one starts when the class names it and
// the device can spare the voices.
void loop_start(CpuContext& ctx, u32 self, u32 hash, u32 handle_at, float level) {
    stop_at(ctx, loop_b_voice.at(self));
    stop_at(ctx, loop_a_voice.at(self));
    const u32 sound = class_sound(ctx, self, hash);
    if (sound == 0) return;
    const u32 def = gcall<entry::sound_play_id>(ctx, sound, 1u);
    if (def == 0) return;
    if (voices_free() < START_NEEDS) return;
    const u32 at = position(ctx, self);
    const float distance_scale = scale(ctx, self);
    gcall<entry::sound_play_def>(ctx, def, handle_at, at, level, distance_scale);
}

void crossfade_start(CpuContext& ctx, u32 self) {
    gcall<entry::def_read_common_params>(ctx, get(self, release_ref), id_of(self));
    const u32 sound = class_sound(ctx, self, PROP_EVENT);
    if (sound == 0) return;
    const u32 def = gcall<entry::sound_play_id>(ctx, sound, 1u);
    if (def == 0) return;
    const bool into_slot0 = get(self, slot_toggle) != 1;
    set(self, slot_toggle, u8{into_slot0 ? u8{1} : u8{0}});
    const float level = entry::vehicle_event_sound_level.get();
    const u32 slot = into_slot0 ? slot0_voice.at(self) : slot1_voice.at(self);
    stop_at(ctx, slot);
    const u32 at = position(ctx, self);
    const float distance_scale = scale(ctx, self);
    gcall<entry::sound_play_def>(ctx, def, slot, at, level, distance_scale);
    if (into_slot0) {
        set(self, slot1_level, level);
        set(self, slot1_fading, u8{1});
        set(self, slot0_fading, u8{0});
    } else {
        set(self, slot0_level, level);
        set(self, slot0_fading, u8{1});
        set(self, slot1_fading, u8{0});
    }
}

float fade(float level) {
    const float v = level - entry::game_delta.get();
    return v < 0.0f ? 0.0f : v;
}

void crossfade_step(CpuContext& ctx, u32 self) {
    if (get(self, slot0_fading) == 1 && get(self, slot0_voice) != NO_VOICE) {
        set(self, slot0_level, fade(get(self, slot0_level)));
        gcall<entry::sound_voice_set_volume>(ctx, (u32)get(self, slot0_voice), get(self, slot0_level));
    }
    if (get(self, slot1_fading) == 1 && get(self, slot1_voice) != NO_VOICE) {
        set(self, slot1_level, fade(get(self, slot1_level)));
        gcall<entry::sound_voice_set_volume>(ctx, (u32)get(self, slot1_voice), get(self, slot1_level));
    }
    if (const i32 voice = get(self, slot0_voice); voice != NO_VOICE)
        gcall<entry::sound_voice_set_position>(ctx, (u32)voice, position(ctx, self));
}
}  // namespace

// a0 vehicle: the engine sound is wanted from now on, and starts when it can be heard.
GUEST_REGION(vehicle_sound_state, 0x08A6DEB8, 0x08A6DEF4) {
    using L = vehicle_sound_state_label;
    switch (const L at = GUEST_LABEL(vehicle_sound_state)) {
    case L::at_08A6DEB8:
        engine_start(ctx, ctx.a0());
        break;
    case L::at_08A6DEF4:  // the return: nothing is left to do
        (void)at;
        break;
    }
}

// a0 vehicle: one frame of the engine voice. The voice test's resumption point holds the handle
// but not the vehicle in a register anything names.
GUEST_REGION(vehicle_engine_sound_step, 0x08A6DFF0, 0x08A6E01C, 0x08A6E064, 0x08A6E068) {
    using L = vehicle_engine_sound_step_label;
    switch (const L at = GUEST_LABEL(vehicle_engine_sound_step)) {
    case L::at_08A6DFF0:
        engine_step(ctx, ctx.a0());
        break;
    case L::at_08A6E064:
    case L::at_08A6E068:  // the return
        break;
    case L::at_08A6E01C:
        label_fatal(ctx, at);
    }
}

// a0 vehicle: loop sound A (B) starts afresh.
GUEST_REGION(vehicle_loop_sound_a, 0x08A6E370, 0x08A6E3AC) {
    using L = vehicle_loop_sound_a_label;
    switch (const L at = GUEST_LABEL(vehicle_loop_sound_a)) {
    case L::at_08A6E370: {
        const u32 self = ctx.a0();
        loop_start(ctx, self, PROP_LOOP_A, loop_a_voice.at(self), entry::vehicle_loop_a_level.get());
        break;
    }
    case L::at_08A6E3AC:  // the return
        (void)at;
        break;
    }
}
GUEST_REGION(vehicle_loop_sound_b, 0x08A6E484, 0x08A6E4C0) {
    using L = vehicle_loop_sound_b_label;
    switch (const L at = GUEST_LABEL(vehicle_loop_sound_b)) {
    case L::at_08A6E484: {
        const u32 self = ctx.a0();
        loop_start(ctx, self, PROP_LOOP_B, loop_b_voice.at(self), entry::vehicle_loop_b_level.get());
        break;
    }
    case L::at_08A6E4C0:  // the return
        (void)at;
        break;
    }
}

// a0 vehicle: the event sound starts in the other slot and the voice of the last start fades.
GUEST_REGION(vehicle_crossfade_sound_start, 0x08A6E678, 0x08A6E6C8) {
    using L = vehicle_crossfade_sound_start_label;
    switch (const L at = GUEST_LABEL(vehicle_crossfade_sound_start)) {
    case L::at_08A6E678:
        crossfade_start(ctx, ctx.a0());
        break;
    case L::at_08A6E6C8:  // the return
        (void)at;
        break;
    }
}

// a0 vehicle: one frame of the two slots' fades; slot 0's voice follows the vehicle.
GUEST_FUNCTION(vehicle_crossfade_sound_step, 0x08A6E598) { crossfade_step(ctx, ctx.a0()); }
