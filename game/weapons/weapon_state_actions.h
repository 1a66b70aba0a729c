// What the states' entry, exit and timer actions share: the carrier's parts they read, the pose
// a state's sounds start at, the effect node on the carrier's model, the counter step and the
// reload request a low magazine raises.
#pragma once
#include "game/animation/skeletal/model_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/weapon_record.h"

namespace weapon_states {
constexpr u32 POSE_BYTES = 16;
constexpr u32 LIFE_OFFSET = 84;  // the carrier's life, in its model base
constexpr i32 NO_VOICE = -1;

inline u32 carrier_of(u32 w) { return get(w, weapon::carrier); }
inline u32 carrier_model(u32 c) { return c != 0 ? get(controllable::model_base_of(c) + mobj::model, mcomp::instance) : 0u; }
inline bool carrier_alive(u32 c) { return rdf(controllable::model_base_of(c) + LIFE_OFFSET) > 0.0f; }
inline u32 carrier_flags(u32 c) { return c != 0 ? get(c, carrier_view::control_flags) : 0u; }
inline bool has_flag(u32 w, u32 bit) { return (get(w, weapon::flags) & bit) != 0; }
inline void flags_clear(u32 w, u32 bit) { set(w, weapon::flags, get(w, weapon::flags) & ~bit); }
inline void flags_set(u32 w, u32 bit) { set(w, weapon::flags, get(w, weapon::flags) | bit); }
inline void counter_step(u32 w) {
    if (get(w, weapon::counter) != 0) set(w, weapon::counter, get(w, weapon::counter) - 1);
}
// A magazine left with less than one use, with magazines to come and reloading allowed.
inline void reload_request(u32 w) {
    if (get(w, weapon::loaded) < get(w, weapon::per_use) && get(w, weapon::magazines) != -1 && !has_flag(w, weapon::IGNORE_COOLDOWN))
        set(w, weapon::flags_b, get(w, weapon::flags_b) | weapon::RELOAD_DUE);
}

// One of the weapon's sounds at its attachment point; `slot` is the voice word the handle goes
// to, or 0.
void sound_at_weapon(CpuContext& ctx, u32 w, u32 sound, u32 slot, float radius);
// The live effect whose id `id_word` holds restarted in place (true), or the word cleared when
// that effect has ended.
bool restart_live_effect(CpuContext& ctx, u32 id_word);
// The running effect `id` hung on carrier c's model at the weapon's attachment point (the use
// and the hold effect both hang there).
void hang_effect_on_carrier(CpuContext& ctx, u32 w, u32 c, u32 id);
}  // namespace weapon_states
