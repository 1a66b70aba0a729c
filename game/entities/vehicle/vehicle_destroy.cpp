// The vehicle base's end of life: the voice stops every vehicle type shares, the destruction
// itself (weapons let go, the wreck shown, effects and voices stopped, the destruction effect,
// the body brought to rest, the entity table left), the destruction effect on its own, and the
// entry test that turns every entity away once the vehicle is out of play.
#include "game/effects/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/resources/entries.h"
#include "game/sound/manager/entries.h"
#include "game/weapons/entries.h"

using namespace vehicle;

namespace {
constexpr i32 NO_VOICE = -1;
constexpr u32 WRECK_MODEL = 0xdbe38d3cu, WRECK_ANIM = 0x42ce7303u;
constexpr u32 WRECK_LAYER_A = 0x2b20dfdcu, WRECK_LAYER_B = 0x4c1ce2a9u;
constexpr u32 KEEPS_LIFE = 0x6339a58au;
constexpr u32 EFFECT_FLAGS = 15;
constexpr u32 ANY_DEFINITION = 0xFFFFFFFFu;

// Bits of the vehicle's flag words this file reads or sets.
constexpr u32 DESTROYED = 0x8, RANDOM_WRECK = 0x20000, OUT_OF_PLAY = 0x80000;  // flags
constexpr u32 REPLICATED_OUT = 0x4, SHARED_EFFECT = 0x80;                  // flags_c
constexpr u32 NO_AFTERMATH = controllable::REPLICATED_FLAG;                  // control_flags

// The vehicle's turret voice, its loop pair and the two event voices.
inline constexpr auto turret_playing = byte880;
inline constexpr auto turret_latch = byte881;
inline constexpr auto turret_voice = voice_a;
inline constexpr auto loop_voice_a = voice_b;
inline constexpr auto loop_voice_b = voice_c;
inline constexpr auto event_voice_a = voice_900;
inline constexpr auto event_voice_b = voice_904;
// The effect the vehicle leaves when it goes, and the parameter record read at that moment.
inline constexpr auto destroy_effect_def = impact_ref;
inline constexpr auto destroy_def_key = impact_ref_b;
inline constexpr auto wreck_value = float1076;
inline constexpr auto move_vector = local_velocity;

void stop_at(CpuContext& ctx, u32 handle_at) {
    if (static_cast<i32>(rd32(handle_at)) != NO_VOICE) gcall<entry::sound_stop>(ctx, handle_at, 0.0f);
}

void stop_turret(CpuContext& ctx, u32 self) {
    set(self, turret_latch, u8{0});
    set(self, turret_playing, u8{0});
    stop_at(ctx, turret_voice.at(self));
}

void stop_sounds(CpuContext& ctx, u32 self, bool keep) {
    if (!keep) {
        stop_at(ctx, event_voice_a.at(self));
        stop_at(ctx, event_voice_b.at(self));
    }
    gcall<entry::slot8_release_by_id>(ctx, id_of(self), get(self, release_ref));
}

u32 definition(CpuContext& ctx, u32 self) { return gcall<entry::ref_resolve>(ctx, id_base_of(self)); }
bool out_of_play(u32 self) {
    return (get(self, flags_c) & REPLICATED_OUT) != 0 || (get(self, flags) & OUT_OF_PLAY) != 0;
}
bool aftermath_held(u32 self) { return (get(self, controllable::control_flags) & NO_AFTERMATH) != 0; }

void destroy_effect(CpuContext& ctx, u32 self) {
    u32 e = get(self, destroy_effect_def);
    if ((get(self, flags_c) & SHARED_EFFECT) != 0 && !aftermath_held(self)) e = entry::vehicle_global_ref.get();
    if (e != 0) {
        const u32 pos = gcall_virtual(ctx, self, controllable::vslot::position);
        const u32 rot = gcall_virtual(ctx, self, controllable::vslot::rotation);
        gcall<entry::effect_create>(ctx, pos, rot, e, 0u, EFFECT_FLAGS);
    }
    if (aftermath_held(self)) return;
    gcall<entry::slot8_release_by_id>(ctx, id_of(self), ANY_DEFINITION);
    gcall<entry::def_read_common_params>(ctx, get(self, destroy_def_key), id_of(self));
}

// Every weapon of a group is put away; a count past the six slots reads no further.
void release_group(CpuContext& ctx, u32 self, u32 at, u32 count) {
    for (u32 i = 0; i < count && i < WEAPON_SLOTS; ++i) gcall<entry::weapon_holster>(ctx, rd32(self + at + 4 * i));
}

void show_wreck(CpuContext& ctx, u32 self) {
    const u32 def = definition(ctx, self);
    if ((get(self, flags) & RANDOM_WRECK) == 0) {
        const u32 model = gcall<entry::tunable_int>(ctx, def, WRECK_MODEL, 0u, 0u);
        const u32 anim = gcall<entry::tunable_int>(ctx, def, WRECK_ANIM, 0u, 0u);
        if (model == 0) return void(gcall<entry::vehicle_set_withdrawn>(ctx, self, 1u));
        gcall<entry::vehicle_model_replace>(ctx, self, model);
        if (anim != 0) gcall<entry::vehicle_anim_play>(ctx, self, anim, 0u);
        return;
    }
    set(self, wreck_value, entry::vehicle_wreck_value.get());
    const u32 x = game_rng_draw(entry::rng_main);
    const u32 layer = gcall<entry::param_get_ref>(ctx, def, (x & 0x2u) != 0 ? WRECK_LAYER_A : WRECK_LAYER_B, 0u);
    gcall<entry::vehicle_anim_start>(ctx, self, layer, 0u, 1u, entry::vehicle_wreck_blend.get());
}

void destroy(CpuContext& ctx, u32 self) {
    release_group(ctx, self, weapons_0, get(self, weapon_count_0));
    release_group(ctx, self, weapons_1, get(self, weapon_count_1));
    show_wreck(ctx, self);
    vehicle_quiet_wreck(ctx, self);
    gcall<entry::keyed_table_mark_stop>(ctx, u32{entry::effect_table}, view_effect.at(self));
    gcall<entry::vehicle_chain_flag_update>(ctx, self);
    if (!out_of_play(self)) {
        destroy_effect(ctx, self);
        if (gcall<entry::param_get_bool>(ctx, definition(ctx, self), KEEPS_LIFE, 0u) == 0 && !aftermath_held(self) &&
            (get(self, flags_c) & SHARED_EFFECT) == 0)
            gcall_virtual_at(ctx, self, entry::vehicle_end_of_life_slot.get());
    }
    for (u32 k = 0; k < 3; ++k) wrf(self + move_vector + 4 * k, 0.0f);
    gcall<entry::vehicle_body_push_transform>(ctx, self);
    gcall<entry::entity_table_remove>(ctx, self);
}

bool accepts(CpuContext& ctx, u32 self, u32 entity) {
    if (get(self, occupant_id) == OBJECT_ID_NONE && gcall<entry::entry_check_empty>(ctx, self) == 0) return false;
    // Read again: the empty test may have let someone in.
    if (get(self, occupant_id) != OBJECT_ID_NONE && gcall<entry::entry_check_occupied>(ctx, self, entity) == 0)
        return false;
    if (out_of_play(self)) return false;
    return gcall<entry::vehicle_entity_check>(ctx, self, entity) != 0;
}
}  // namespace

void vehicle::vehicle_quiet_wreck(CpuContext& ctx, u32 self) {
    gcall<entry::vehicle_effect_b>(ctx, self);
    gcall<entry::vehicle_effect_a>(ctx, self);
    gcall<entry::vehicle_effects_stop_all>(ctx, self);
    set(self, flags, get(self, flags) | DESTROYED);
    stop_turret(ctx, self);
    stop_sounds(ctx, self, false);
    stop_at(ctx, loop_voice_a.at(self));
    stop_at(ctx, loop_voice_b.at(self));
}

// a0 vehicle: the turret voice stops at once and both its bytes clear.
GUEST_FUNCTION(vehicle_stop_turret_sound, 0x08A6E23C) { stop_turret(ctx, ctx.a0()); }
// a0 vehicle: the first (second) loop voice stops at once.
GUEST_FUNCTION(vehicle_stop_engine_sound_a, 0x08A6E450) { stop_at(ctx, loop_voice_a.at(ctx.a0())); }
GUEST_FUNCTION(vehicle_stop_engine_sound_b, 0x08A6E564) { stop_at(ctx, loop_voice_b.at(ctx.a0())); }
// a0 vehicle, a1 byte: unless it is set the two event voices stop; the vehicle's slot records
// go back in any case.
GUEST_FUNCTION(vehicle_stop_sounds, 0x08A6E7F4) { stop_sounds(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 vehicle: destroyed and turned into its wreck; it leaves the entity table.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_destroy) { destroy(ctx, ctx.a0()); }
// a0 vehicle: its destruction effect where it stands, and the aftermath of its parameters.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_destroy_effect) { destroy_effect(ctx, ctx.a0()); }
// a0 vehicle, a1 entity; v0 1 when the entity may get in.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_accepts_entity) { ctx.v0() = accepts(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
