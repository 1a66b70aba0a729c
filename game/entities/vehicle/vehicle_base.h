// Vehicle base, type 0x8003, shared by all four vehicle kinds: the steerable-entity record (+0..+463)
// followed by the vehicle block +464..+1175 that every vehicle routine names its fields from,
// the bits of its three flag words, and the two native steps the vehicle types' own base-object
// constructor and destructor share with this class.
//
// In an object whose most-derived class is this one the model object sits at +1176 and the
// replicated object at +1444; in the derived types both lie further on and are reached only
// through the words 12 and 16 bytes before the primary table's address point.
#pragma once
#include "game/entities/controllable/controllable_base.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace vehicle {
using controllable::id_base_of;
using controllable::id_of;
using controllable::model_base_of;

// ---- The tunable cache: fifty floats from +464, then two more; see the refresh --------------
constexpr u32 tunable_cache = 464;
constexpr u32 tunable_cache_count = 50;  // +464..+660
constexpr Field<float, 656> bank_factor;
constexpr Field<float, 660> step_rate;
constexpr Field<float, 664> level_b_scale;
constexpr Field<float, 668> level_b_top;
constexpr Field<float, 672> speed_mix_base;
constexpr Field<u32, 676> dynamics_key;
constexpr Field<u32, 680> impact_ref;
constexpr Field<u32, 684> ref684;
constexpr Field<u32, 688> impact_ref_b;
constexpr Field<u8, 692> always_active;
constexpr Field<u32, 696> id696;
constexpr Field<u32, 700> cone_link_id;   // the related vehicle (999: none); same field as the base names
constexpr Field<u32, 704> ring_next;      // next vehicle of the ring; its own id when alone
constexpr Field<float, 708> lock_timer_a;
constexpr Field<float, 712> lock_timer_b;
constexpr Field<float, 716> target_yaw;
constexpr Field<float, 720> target_pitch;
constexpr Field<u8, 724> byte724;
constexpr Field<u32, 728> word728;
constexpr Field<u8, 732> byte732;
constexpr Field<float, 736> steer_pitch;
constexpr Field<float, 740> steer_yaw;
constexpr Field<float, 744> axis744;
constexpr Field<float, 748> axis_blend;
constexpr Field<float, 752> axis752;
constexpr Field<float, 756> assist_pitch;
constexpr Field<float, 760> assist_yaw;
constexpr Field<float, 764> float764;
constexpr u32 words768 = 768;             // four words
constexpr Field<u32, 784> occupant_id;    // 999: nobody aboard
constexpr u32 position_copy = 788;        // three floats
constexpr u32 local_velocity = 800;       // three floats
constexpr u32 orientation = 812;          // nine floats by rows
constexpr Field<u32, 848> word848;
constexpr Field<u32, 852> word852;
constexpr u32 engine_effects = 856;       // four effect ids
constexpr Field<u32, 872> engine_effect_count;
constexpr Field<u32, 876> view_effect;    // key in the keyed effect table (0: none)
constexpr Field<u8, 880> byte880;
constexpr Field<u8, 881> byte881;
constexpr Field<i32, 884> voice_a;        // voice handles, -1: no voice
constexpr Field<i32, 888> voice_b;
constexpr Field<i32, 892> voice_c;
constexpr Field<i32, 896> voice_896;
constexpr Field<i32, 900> voice_900;
constexpr Field<i32, 904> voice_904;
constexpr Field<i32, 908> voice_908;
constexpr Field<i32, 912> voice_912;
constexpr Field<u8, 916> byte916;
constexpr Field<u32, 920> word920;
constexpr Field<u32, 924> word924;
constexpr Field<u8, 928> byte928;
constexpr Field<u8, 929> byte929;
constexpr Field<u8, 930> bank_roll_on;
constexpr u32 weapons_0 = 932;            // six owned weapons of group 0
constexpr u32 weapons_1 = 956;            // six owned weapons of group 1
constexpr u32 WEAPON_SLOTS = 6;
constexpr Field<u32, 980> weapon_count_0;
constexpr Field<u32, 984> weapon_count_1;
constexpr Field<u32, 988> word988;
constexpr Field<u32, 992> word992;
constexpr Field<float, 996> float996;
constexpr Field<u32, 1000> word1000;
constexpr u32 vector1004 = 1004, vector1016 = 1016, vector1028 = 1028;
constexpr Field<float, 1040> view_pitch;
constexpr Field<float, 1044> view_yaw;
constexpr Field<float, 1048> view_roll;
constexpr Field<u32, 1052> word1052;
constexpr Field<u8, 1056> view_captured;
constexpr Field<u8, 1057> byte1057;
constexpr Field<float, 1060> stored_pitch;
constexpr Field<float, 1064> stored_yaw;
constexpr Field<float, 1068> stored_roll;
constexpr Field<u32, 1072> word1072;
constexpr Field<float, 1076> float1076;
constexpr Field<u32, 1080> damage_effect_a;
constexpr Field<u32, 1084> damage_effect_b;
constexpr Field<u32, 1088> release_ref;
constexpr Field<float, 1092> speed;
constexpr Field<float, 1096> zoom_chosen;
constexpr Field<float, 1100> zoom_current;
constexpr Field<u32, 1104> body_link_id;
constexpr Field<u32, 1108> group_id;
constexpr Field<u32, 1112> id1112;
constexpr Field<u32, 1116> trail_count;
constexpr u32 blend_tracks = 1120, blend_drivers = 1132, blend_phases = 1144;  // three each
constexpr Field<float, 1156> blend_rate;
constexpr Field<float, 1160> visibility_countdown;
constexpr Field<u32, 1164> flags;
constexpr Field<u32, 1168> flags_b;
constexpr Field<u32, 1172> flags_c;
constexpr u32 size = 1176;
static_assert(controllable::size == tunable_cache);
static_assert(tunable_cache + 4 * tunable_cache_count == step_rate.offset + 4);
static_assert(fields_fit(size, bank_factor, step_rate, level_b_scale, level_b_top, speed_mix_base, dynamics_key,
                         impact_ref, ref684, impact_ref_b, always_active, id696, cone_link_id, ring_next,
                         lock_timer_a, lock_timer_b, target_yaw, target_pitch, byte724, word728, byte732, steer_pitch,
                         steer_yaw, axis744, axis_blend, axis752, assist_pitch, assist_yaw, float764, occupant_id,
                         word848, word852, engine_effect_count, view_effect, byte880, byte881, voice_a, voice_b,
                         voice_c, voice_896, voice_900, voice_904, voice_908, voice_912, byte916, word920, word924,
                         byte928, byte929, bank_roll_on, weapon_count_0, weapon_count_1, word988, word992,
                         float996, word1000, view_pitch, view_yaw, view_roll, word1052, view_captured, byte1057,
                         stored_pitch, stored_yaw, stored_roll, word1072, float1076, damage_effect_a,
                         damage_effect_b, release_ref, speed, zoom_chosen, zoom_current, body_link_id, group_id,
                         id1112, trail_count, blend_rate, visibility_countdown, flags, flags_b, flags_c));
static_assert(controllable::cone_link_id.offset == cone_link_id.offset);
static_assert(weapons_0 + 4 * WEAPON_SLOTS == weapons_1 && weapons_1 + 4 * WEAPON_SLOTS == weapon_count_0.offset);

// Bits of flags (+1164).
constexpr u32 NO_OCCUPANT_STEP = 0x1;      // class flag, set at construction
constexpr u32 NO_SHARED_FLAG = 0x2;
constexpr u32 NO_STEP_BONUS = 0x4;
constexpr u32 DRIFT_COPY = 0x8;
constexpr u32 TARGET_STEERING = 0x20;
constexpr u32 NO_TUNABLE160 = 0x100;
constexpr u32 SETTLED = 0x200;
constexpr u32 DRIFT_COPY_B = 0x800;
constexpr u32 CLASS_FLAG_13 = 0x2000;
constexpr u32 DAMAGE_EFFECTS = 0x4000;
constexpr u32 RING_MANNED = 0x10000;
constexpr u32 NO_STATE_CLIPS = 0x20000;
constexpr u32 HINT_DECIDED = 0x40000;
constexpr u32 IMPACT_EVENT_SENT = 0x80000;
constexpr u32 BIT_20 = 0x100000, BIT_21 = 0x200000;
constexpr u32 DEATH_DONE = 0x400000;
constexpr u32 FOUND_OVERTURNED = 0x800000;
constexpr u32 BODY_MODE_3 = 0x4000000;
constexpr u32 CLASS_EITHER = 0x8000000;    // set when either of the next two is
constexpr u32 CLASS_FLAG_28 = 0x10000000;
constexpr u32 CLASS_FLAG_29 = 0x20000000;
constexpr u32 STEER_BLEND = 0x40000000;
// Bits of flags_b (+1168).
constexpr u32 BLEND_PAUSED = 0x8;
constexpr u32 FLAGS_B_START = 0xC;
// Bits of flags_c (+1172), copied from the network record.
constexpr u32 NO_STARFIGHTER_FACTOR = 0x1;
constexpr u32 DRIFT_DAMPING = 0x4;
constexpr u32 SHARED_FLAG = 0x10;
constexpr u32 RING_CONTROLLED = 0x80;      // set by the chain-flag update, never cleared
constexpr u32 CLASS_FLAG_C9 = 0x200;

constexpr u32 TYPE_ID = 0x8003;

// The complete object of type 0x8003.
constexpr u32 COMPLETE_MODEL_AT = size;
constexpr u32 COMPLETE_REPLICATED_AT = 1444;
// Words of the table of tables (byte offsets): the primary table, the steerable base's own
// table of tables, the two virtual bases' tables, the model object destructor's words.
constexpr u32 VTT_PRIMARY = 0, VTT_BASE = 4, VTT_MODEL = 28, VTT_REPLICATED = 32, VTT_COMPLETE_MODEL = 36;

// The vehicle block's starting values and the four floats of the steerable base that the
// global vehicle definition gives: what the vehicle types' base-object constructor stores once
// the steerable base is built and the tables are in place.
void vehicle_block_init(CpuContext& ctx, u32 self);
// The destructor's work between storing the tables and the steerable base's destructor: the
// voices, the view effect, the weapons, list B and the vehicle table. `vehicle_base_dtor` of the
// vehicle types runs it with its own tables stored.
void vehicle_teardown(CpuContext& ctx, u32 self);
// voices_free, chain_player_aboard and the looping sound's two levels: vehicle_sound_levels.h.
// Every weapon below each group's count destroyed and freed; the arrays and counts stay.
void vehicle_weapons_destroy(CpuContext& ctx, u32 self);
// What every destruction of a vehicle does once its weapons have let go and its wreck shows:
// the two single effects and the effect list stop, the destroyed bit goes on, and the turret
// voice, the event voices (with the slot records) and both loop voices stop.
void vehicle_quiet_wreck(CpuContext& ctx, u32 self);

// The two loop-sound sets: the first set starts only while bit 16 of `flags` is clear and sets
// it; the second takes over only while the bit is set and clears it. Each ends in the base's
// empty method, as the classes that switch sets do.
constexpr u32 FIRST_LOOP_SET = 0x10000;
void loop_set_first(CpuContext& ctx, u32 self);
void loop_set_second(CpuContext& ctx, u32 self);

// One frame of a rate-limited pitch that follows `target`: the rate (at `rate_at`) turns toward
// the cache's gain times the error, faster with the cache's first change rate while it moves
// the way the wanted rate points and with the second on the way back, never past the wanted
// rate and never beyond the rate limit; the pitch (at `pitch_at`) then moves by the rate and
// stops, with the rate zeroed, at the view's upper or lower pitch limit of the cache.
void pitch_track_step(u32 self, u32 pitch_at, u32 rate_at, float target);

// The walk along a chain of linked vehicles: from `self`'s next link (+704) on, `find(id)` gives
// the member (0 ends the walk), `visit(member)` answers true to stop; a link back to `self`'s own
// id ends it too. The links come from the network, so a loop that never returns to the start is
// possible: the walk looks up at most as many members as the vehicle table holds, then ends.
template <typename Find, typename Visit>
void chain_walk(u32 self, Find find, Visit visit) {
    const u32 own = id_of(self);
    const u32 most = get(u32{entry::vehicle_state_table}, idtab::count);
    u32 id = get(self, ring_next);
    for (u32 steps = 0; steps < most && id != own; ++steps) {
        const u32 v = find(id);
        if (v == 0 || visit(v)) return;
        id = get(v, ring_next);
    }
}

// The track a model instance plays under `key` (its own clip tree first, then the parent tree),
// or 0 when none is filed.
u32 clip_track(CpuContext& ctx, u32 model, u32 key);
}  // namespace vehicle

// The weapon object, as far as the vehicle code reads it.
namespace vweapon {
constexpr Field<float, 80> rate;
constexpr Field<float, 84> base;
constexpr Field<u32, 164> word164;
constexpr u32 factors = 316;  // 32-bit values indexed by the next field
constexpr Field<u32, 332> factor_index;
constexpr Field<u32, 368> slot_ref;
constexpr Field<u32, 520> flags;
constexpr Field<u32, 524> owner_flags;
constexpr u32 size = 532;
constexpr u32 SHARES_RATE = 1u << 16;
constexpr u32 VEHICLE_OWNED = 1u << 2;
}  // namespace vweapon
