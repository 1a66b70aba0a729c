// What a vehicle's engine voice reads every frame: the free device voices, whether its player
// rides it, and the looping sound's two levels by speed. Inline, so the engine step makes its
// guest calls (the speed band and controller methods) without a host call around each of them;
// the guest routines of vehicle_targeting.cpp are thin wrappers over these forms.
#pragma once
#include <cmath>
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/math/geometry.h"
#include "game/sound/cues/entries.h"
#include "game/sound/manager/entries.h"

namespace vehicle {
namespace sound_levels_detail {
constexpr VOff band_hi = 644_vb, band_lo = 648_vb;  // () -> f0
constexpr u32 PLAYER_ABOARD = 28;                   // of a player object: the entity it is aboard
constexpr u32 LEVEL_A_SCALE = 640, LEVEL_A_STARFIGHTER = 644, LEVEL_A_TOP = 648, LEVEL_A_NOT_ABOARD = 652;
constexpr u32 STARFIGHTER = 0x8004;

// The speed band the levels are read against: its top, and its bottom (never below 0).
struct Band {
    float hi, lo;
    float clamp(float s) const {
        if (!(s <= hi)) s = hi;
        if (!(s >= lo)) s = lo;
        return s;
    }
};
inline Band band_of(CpuContext& ctx, u32 self) {
    const float hi = gcall_virtual_f(ctx, self, band_hi);
    float lo = gcall_virtual_f(ctx, self, band_lo);
    if (lo < 0.0f) lo = 0.0f;
    return Band{hi, lo};
}
// The rest of chain_player_aboard once the player rides another vehicle: the walk along the chain.
bool player_aboard_chain(CpuContext& ctx, u32 self, u32 aboard);
}  // namespace sound_levels_detail

// How many of the sound device's voices are free: its total less what its two pools hold.
inline i32 voices_free() {
    i32 used = 0;
    if (const u32 low = entry::sound_device_pool_low.get(); low != 0) {
        used = get(low, ipool::taken);
        if (const u32 high = entry::sound_device_pool_high.get(); high != 0) used += get(high, ipool::taken);
    }
    return guest_add_i32(entry::sound_device_channel_count.get(), -used);
}

// Whether the vehicle's controlling player rides it or a vehicle its chain leads to (the answer
// of `vehicle_chain_player_aboard`).
inline bool chain_player_aboard(CpuContext& ctx, u32 self) {
    using namespace sound_levels_detail;
    const u32 player =
        gameplay_id_table_find(entry::global_id_table, gcall_virtual(ctx, self, controllable::vslot::controller_id), true);
    if (player == 0) return false;
    const u32 aboard = rd32(player + PLAYER_ABOARD);
    if (aboard == OBJECT_ID_NONE) return false;
    if (aboard == id_of(self)) return true;
    return player_aboard_chain(ctx, self, aboard);
}

// The looping sound's two levels (what `sound_level_by_speed_a`/`_b` store at their out address):
// the first by signed speed within the speed band, with the starfighter and not-aboard factors;
// the second by absolute speed (a vehicle steered here measures its local velocity).
[[gnu::always_inline]] inline float sound_level_a(CpuContext& ctx, u32 self) {
    using namespace sound_levels_detail;
    const float scale = rdf(self + LEVEL_A_SCALE), top = rdf(self + LEVEL_A_TOP);
    const float fighter = rdf(self + LEVEL_A_STARFIGHTER), away = rdf(self + LEVEL_A_NOT_ABOARD);
    const Band b = band_of(ctx, self);
    const float s = b.clamp(get(self, speed));
    const float k = entry::level_a_top.get();
    const float l = b.hi - b.lo > entry::level_a_band_min.get() ? (s - b.lo) / (b.hi - b.lo) : k;
    float level = (k - l) * scale + (top * scale) * l;
    if (get(id_base_of(self), oroot::type_id) == STARFIGHTER && (get(self, flags_c) & NO_STARFIGHTER_FACTOR) == 0)
        level = level * fighter;
    if (!chain_player_aboard(ctx, self)) level = level * away;
    return level;
}
inline float sound_level_b(CpuContext& ctx, u32 self) {
    using namespace sound_levels_detail;
    const float scale = get(self, level_b_scale), top = get(self, level_b_top);
    const Band b = band_of(ctx, self);
    float s = get(self, speed);
    if ((get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0) {
        const Vec3 v = vec3_at(self + local_velocity);
        s = std::sqrt(std::fabs(dot3(v, v)));
    }
    s = b.clamp(std::fabs(s));
    const float k = entry::level_b_top_value.get();
    const float l = b.hi - b.lo > entry::level_b_band_min.get() ? (s - b.lo) / (b.hi - b.lo) : k;
    return (k - l) * scale + (top * scale) * l;
}
}  // namespace vehicle
