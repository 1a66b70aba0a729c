// The ground vehicle's sounds and its destruction: the turret sound, whose level climbs while
// the turret turns and sinks while it rests; the second turret sound that plays once until the
// vehicle goes; the switch between the vehicle base's two loop sets; the parts sync that sets the
// turret up; and the destruction, lighter for a vehicle that carries turret part B.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/engine/entries.h"
#include "game/gameplay/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace gveh;

namespace {
constexpr u32 PROP_NO_TURRET_SOUND = 0x8ea4bfadu, PROP_TURRET_SOUND = 0xdbb39db1u;
constexpr u32 PROP_LIGHT_DESTROY_OFF = 0xdd7c3c54u;
constexpr u32 INSTANCE_KEY_HIDDEN = 0xf033bf30u;
constexpr u32 DEFAULT_BANK = 1;
constexpr i32 NO_VOICE = -1;
constexpr u32 DESTROYED = 0x8;  // of vehicle_flags

u32 definition(CpuContext& ctx, u32 self) { return gcall<entry::ref_resolve>(ctx, self + REPLICATED_AT); }
u32 position(CpuContext& ctx, u32 self) { return gcall_virtual(ctx, self, controllable::vslot::position); }
bool local(u32 self) { return (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }

// A local turret turns while either rate is non-zero; a remote one while the last angles it was
// given moved it.
bool turning(u32 self) {
    if (!local(self)) return (get(self, turret_flags) & ANGLE_CHANGED) != 0;
    return get(self, vehicle::assist_yaw) != 0.0f || get(self, vehicle::assist_pitch) != 0.0f;
}

void level_step(u32 self) {
    const float dt = entry::game_delta.get();
    float level = get(self, turret_sound_level);
    if (turning(self)) {
        // Only a rising level needs the ceiling.
        level = level + 2.0f * dt;
        const float top = entry::turret_sound_level_max.get();
        if (top <= level) level = top;
    } else {
        level = level - 2.0f * dt;
        if (level <= 0.0f) level = 0.0f;
    }
    set(self, turret_sound_level, level);
}

void sound_follow(CpuContext& ctx, u32 self) {
    if (get(self, turret_sound_playing) == 0 || get(self, turret_sound) == NO_VOICE) return;
    const u32 voice = static_cast<u32>(get(self, turret_sound));
    if (gcall<entry::sound_voice_status>(ctx, voice) == 0) return void(gcall<entry::turret_sound_stop>(ctx, self));
    gcall<entry::turret_sound_level_step>(ctx, self);
    gcall<entry::sound_voice_set_position>(ctx, voice, position(ctx, self));
    gcall<entry::sound_voice_set_volume>(ctx, voice, get(self, turret_sound_level));
}

void sound_start(CpuContext& ctx, u32 self) {
    if (get(self, turret_sound_playing) != 0) return;
    if (gcall<entry::def_flag_8ea4bfad>(ctx, self) != 0) return;
    if (gcall<entry::def_weapon_ref_0>(ctx, self) == 0) return;
    set(self, turret_sound_level, 0.0f);
    const u32 id = gcall<entry::def_turret_sound_ref>(ctx, self);
    if (id == 0) return set(self, turret_sound, NO_VOICE);
    const u32 def = gcall<entry::sound_play_id>(ctx, id, DEFAULT_BANK);
    if (def == 0) return;
    const u32 at = position(ctx, self);
    gcall<entry::sound_play_def>(ctx, def, turret_sound.at(self), at, get(self, turret_sound_level), entry::turret_sound_volume_b.get());
    set(self, turret_sound_playing, u8{1});
    sound_follow(ctx, self);
}

void sound2_start(CpuContext& ctx, u32 self) {
    const u32 f = get(self, turret_flags);
    if ((f & SOUND2_PLAYING) != 0) return;
    set(self, turret_flags, f | SOUND2_PLAYING);  // a vehicle without the sound does not try again
    const u32 id = gcall<entry::def_ref_897fd9df>(ctx, self);
    if (id == 0) return set(self, turret_sound2, NO_VOICE);
    const u32 def = gcall<entry::sound_play_id>(ctx, id, DEFAULT_BANK);
    if (def == 0) return;
    const float v = entry::turret_sound2_volume.get();
    gcall<entry::sound_play_def>(ctx, def, turret_sound2.at(self), position(ctx, self), v, v);
}

void destroyed(CpuContext& ctx, u32 self) {
    gcall<entry::turret_models_release>(ctx, self);
    if (get(self, turret_mode) >= MODE_B &&
        gcall<entry::param_get_bool>(ctx, definition(ctx, self), PROP_LIGHT_DESTROY_OFF, 0u) == 0) {
        gcall<entry::turret_sound_stop>(ctx, self);
        gcall<entry::turret_sound2_stop>(ctx, self);
        if (const u32 r = gcall<entry::def_ref_97f75049>(ctx, self)) gcall<entry::vehicle_model_replace>(ctx, self, r);
        set(self, vehicle_flags, get(self, vehicle_flags) | DESTROYED);
        gcall_virtual_at(ctx, self, entry::vehicle_end_of_life_slot.get());
        gcall<entry::vehicle_destroy_effect>(ctx, self);
        return;
    }
    gcall<entry::vehicle_destroy>(ctx, self);
    if (get(self + REPLICATED_AT, oroot::ref_name) == INSTANCE_KEY_HIDDEN)
        gcall<entry::object_flag8_set>(ctx, self + MODEL_AT, 0u);
}
}  // namespace

// a0 ground vehicle: the turret sound starts, silent, when the vehicle has one and it is not
// playing yet.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_sound_start) { sound_start(ctx, ctx.a0()); }
// a0 ground vehicle: the second turret sound starts, once.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_sound2_start) { sound2_start(ctx, ctx.a0()); }
// a0 ground vehicle; v0 1 while its turret turns.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_turning) { ctx.v0() = turning(ctx.a0()) ? 1u : 0u; }
// a0 ground vehicle: one frame of the turret sound's level.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_sound_level_step) { level_step(ctx.a0()); }
// a0 ground vehicle: the playing turret sound follows the vehicle at its level; a voice that has
// ended stops the sound.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_sound_follow) { sound_follow(ctx, ctx.a0()); }

// a0 ground vehicle: the first (second) loop set of the vehicle base takes over, when the other
// one plays.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_loop_sounds_a) { vehicle::loop_set_first(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_loop_sounds_b) { vehicle::loop_set_second(ctx, ctx.a0()); }

// a0 ground vehicle: the turret mode read again, the parts hung on (unless that is done
// elsewhere), both turret sounds started, then the vehicle base's own sync.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_parts_sync) {
    const u32 self = ctx.a0();
    gcall<entry::turret_mode_from_def>(ctx, self);
    if ((get(self, turret_flags) & WRECK_MIRROR) == 0) gcall<entry::turret_models_setup>(ctx, self);
    sound_start(ctx, self);
    sound2_start(ctx, self);
    gcall<entry::vehicle_weapons_deactivate>(ctx, self);
}

// a0 ground vehicle: destroyed. One that carries part B (unless its definition says otherwise)
// only loses its parts and turret sounds, shows its wreck model and effect, and stays in play.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_destroyed) { destroyed(ctx, ctx.a0()); }

// The definition getters: a0 ground vehicle; v0 the property, or its default.
GUEST_ENTRY_RULE(def_flag_8ea4bfad, passes param_get_bool a1 0x8EA4BFAD, calls ref_resolve param_get_bool)
GUEST_FUNCTION_ENTRY_UNKNOWN(def_flag_8ea4bfad) {
    ctx.v0() = gcall<entry::param_get_bool>(ctx, definition(ctx, ctx.a0()), PROP_NO_TURRET_SOUND, 0u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(def_turret_sound_ref) {
    ctx.v0() = gcall<entry::param_get_ref>(ctx, definition(ctx, ctx.a0()), PROP_TURRET_SOUND, 0u);
}
