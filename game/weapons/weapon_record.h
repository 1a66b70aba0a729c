// The weapon record: a plain 532-byte record (no class table; its first word is the state) that a
// carrier owns, filled from the weapon's definition and its kind's registry entry, plus what the
// weapon code reads of its carrier. Every routine of this folder reads the record through this
// view; a field's comment says what the record keeps there.
#pragma once
#include "game/entities/controllable/controllable_base.h"
#include "game/toolkit/toolkit.h"

namespace weapon {
constexpr Field<i32, 0> state;                 // 0..14
constexpr Field<u32, 4> use_effect;            // effect key, later its tinted key
constexpr Field<u32, 8> use_effect_id;         // live-effect id, 0 none
constexpr Field<u32, 12> hold_effect;
constexpr Field<u32, 16> hold_effect_id;
constexpr Field<u32, 20> part_effect;
constexpr Field<u32, 24> part_effect_id_a;
constexpr Field<u32, 28> part_effect_id_b;
constexpr Field<u32, 32> model_key;
constexpr Field<u32, 36> own_kind;             // the weapon's own kind-name hash
constexpr Field<u32, 40> kind;                 // the behaviour kind the dispatch picks by
constexpr Field<u32, 44> level2_kind;
constexpr Field<u32, 48> level3_kind;
constexpr Field<u32, 52> hud_value_idle;
constexpr Field<u32, 56> hud_value_used;
constexpr Field<u32, 60> word60;
constexpr Field<i32, 64> model_child;          // -1 none
constexpr Field<float, 68> damage_soldier;
constexpr Field<float, 72> damage_other;
constexpr Field<float, 76> timer;              // the state timer, counting down
constexpr Field<float, 80> cooldown;           // elapsed at 0 or below
constexpr Field<float, 84> interval;
constexpr Field<float, 88> burst_interval;
constexpr Field<float, 92> launch_speed;
constexpr Field<i32, 96> word96;               // never written by the loader
constexpr Field<float, 100> state2_time;
constexpr Field<float, 104> float104;
constexpr Field<i32, 108> magazines;           // -1 unlimited
constexpr Field<i32, 112> magazine_size;       // not above 0: no counting
constexpr Field<i32, 116> loaded;
constexpr Field<i32, 120> reserve;
constexpr Field<float, 124> range;
constexpr Field<float, 128> float128;
constexpr Field<float, 132> spread;            // radians
constexpr Field<i32, 136> per_use;             // taken from +116 per use
constexpr Field<float, 140> min_hold;
constexpr Field<float, 144> hold_time;
constexpr Field<float, 148> full_hold;
constexpr Field<float, 152> float152;
constexpr Field<float, 156> float156;
constexpr Field<float, 160> heat;
constexpr Field<float, 164> heat_per_use;
constexpr Field<float, 168> heat_decay;
constexpr Field<float, 172> state6_time;
constexpr u32 hold_levels = 176;               // four floats
constexpr Field<float, 176> hold_level0;
constexpr Field<float, 180> hold_level1;
constexpr Field<float, 184> hold_level2;
constexpr Field<float, 188> hold_level3;
constexpr Field<u32, 192> word192;
constexpr Field<u32, 196> word196;
constexpr Field<u32, 200> word200;
constexpr Field<u32, 204> use_sound;
constexpr Field<u32, 208> definition_key;
constexpr Field<i32, 212> word212;
constexpr Field<i32, 216> auto_repeat;
constexpr Field<float, 220> amount_a;
constexpr Field<float, 224> amount_b;
constexpr Field<float, 228> amount_c;
constexpr Field<float, 232> progress;
constexpr Field<float, 236> state13_time;
constexpr Field<u32, 240> progress_owner;      // 999 none
constexpr Field<u32, 244> word244;
constexpr Field<u32, 248> state12_effect;
constexpr Field<i32, 252> state12_signal;      // -1 none
constexpr Field<u32, 256> state12_effect_id;
constexpr Field<float, 260> velocity_factor;
constexpr Field<u32, 264> start_sound;
constexpr Field<u32, 268> loop_sound;
constexpr Field<u32, 272> end_sound;
constexpr Field<i32, 276> loop_voice;          // -1 none
constexpr u32 sounds = 280;                    // four keys; the last loops while carried
constexpr Field<i32, 296> carried_voice;       // -1 none
constexpr Field<u32, 300> tracer_colour;
constexpr Field<float, 304> tracer_width;
constexpr Field<float, 308> tracer_life;
constexpr Field<i32, 312> word312;
constexpr u32 floats316 = 316;                 // four floats
constexpr Field<i32, 332> selection_word;
constexpr Field<u32, 336> state7_sound;
constexpr Field<u32, 340> target_id;           // 999 none
constexpr Field<u8, 344> list_byte;
constexpr Field<u8, 345> slot_byte;
constexpr Field<u32, 348> carrier_anim;
constexpr Field<u32, 352> part_lock;
constexpr Field<u32, 356> draw_key;
constexpr Field<i32, 360> tracked;             // -1 none
constexpr Field<float, 364> zap_countdown;
constexpr Field<u32, 368> attach_point;
constexpr Field<i32, 372> counter;
constexpr Field<float, 376> hold_limit;
constexpr Field<float, 380> held_countdown;
constexpr Field<u32, 384> carrier;             // 0 none
constexpr Field<u32, 388> node;                // the weapon's own model node on the carrier, 0 none
constexpr Field<i32, 392> model_holds;
constexpr Field<u32, 396> companion;
constexpr Field<u32, 400> stream_effect;
constexpr Field<float, 404> strength_low;
constexpr Field<float, 408> strength_high;
constexpr Field<float, 412> aim_cone_cos;
constexpr Field<i32, 416> pending_state;       // -1 none
constexpr Field<float, 420> pending_timer;
constexpr Field<u32, 424> aim_hit;             // 999 none
constexpr Field<float, 428> aim_distance;
constexpr Field<float, 432> speed_in_use;
constexpr Field<float, 436> speed_idle;
constexpr Field<u32, 440> params_after_use;
constexpr Field<u32, 444> params_state1;
constexpr Field<u32, 448> params_state7;
constexpr Field<u32, 452> params_state4;
constexpr Field<float, 456> action_time;
constexpr Field<float, 460> zap_range_sq;
constexpr Field<float, 464> zap_interval;
constexpr Field<float, 468> zap_chance;
constexpr Field<float, 472> zap_cone_cos;
constexpr Field<float, 476> redirect_a;
constexpr Field<float, 480> zap_cost;
constexpr Field<float, 484> redirect_b;
constexpr Field<float, 488> float488;
constexpr Field<float, 492> arc_angle;
constexpr Field<float, 496> float496;
constexpr Field<u32, 500> anim_key;
constexpr Field<float, 504> jitter_mode0;
constexpr Field<float, 508> jitter_mode1;
constexpr Field<float, 512> jitter_mode2;
constexpr Field<float, 516> link_wait;
constexpr Field<u32, 520> flags;
constexpr Field<u32, 524> flags_b;
constexpr Field<i32, 528> word528;             // never written by the loader
constexpr u32 size = 532;
static_assert(fields_fit(size, state, use_effect, use_effect_id, hold_effect, hold_effect_id, part_effect,
                         part_effect_id_a, part_effect_id_b, model_key, own_kind, kind, level2_kind, level3_kind,
                         hud_value_idle, hud_value_used, word60, model_child, damage_soldier, damage_other, timer,
                         cooldown, interval, burst_interval, launch_speed, word96, state2_time, float104, magazines,
                         magazine_size, loaded, reserve, range, float128, spread, per_use, min_hold, hold_time,
                         full_hold, float152, float156, heat, heat_per_use, heat_decay, state6_time, hold_level0,
                         hold_level1, hold_level2, hold_level3, word192, word196, word200, use_sound, definition_key,
                         word212, auto_repeat, amount_a, amount_b, amount_c, progress, state13_time, progress_owner,
                         word244, state12_effect, state12_signal, state12_effect_id, velocity_factor, start_sound,
                         loop_sound, end_sound, loop_voice, carried_voice, tracer_colour, tracer_width, tracer_life,
                         word312, selection_word, state7_sound, target_id, list_byte, slot_byte, carrier_anim,
                         part_lock, draw_key, tracked, zap_countdown, attach_point, counter, hold_limit,
                         held_countdown, carrier, node, model_holds, companion, stream_effect, strength_low,
                         strength_high, aim_cone_cos, pending_state, pending_timer, aim_hit, aim_distance,
                         speed_in_use, speed_idle, params_after_use, params_state1, params_state7, params_state4,
                         action_time, zap_range_sq, zap_interval, zap_chance, zap_cone_cos, redirect_a, zap_cost,
                         redirect_b, float488, arc_angle, float496, anim_key, jitter_mode0, jitter_mode1,
                         jitter_mode2, link_wait, flags, flags_b, word528));
static_assert(hold_level0.offset == hold_levels && sounds + 16 == carried_voice.offset);
static_assert(floats316 + 16 == selection_word.offset);

// Bits of flags (+520).
constexpr u32 NO_TARGET_AIM = 1u << 0;
constexpr u32 COOLDOWN_RUNS = 1u << 1;
constexpr u32 USABLE = 1u << 2;              // may affect another entity at all
constexpr u32 NOT_FOR_SOLDIERS = 1u << 3;    // a soldier is never affected by it
constexpr u32 IGNORE_COOLDOWN = 1u << 4;     // also: no reload, an empty magazine leads to state 13
constexpr u32 RELOAD_FREE = 1u << 5;
constexpr u32 LOCAL = 1u << 6;               // the carrier is steered on this machine
constexpr u32 EMPTY_USES = 1u << 7;          // an empty magazine does not stop a use
constexpr u32 RAISED_START = 1u << 8;
constexpr u32 DRAWN_POLL = 1u << 9;
constexpr u32 CLUSTER = 1u << 10;
constexpr u32 USE_HELD = 1u << 11;
constexpr u32 DRAWN = 1u << 12;
constexpr u32 COMPANION_WEAPON = 1u << 13;
constexpr u32 HEATED = 1u << 14;
constexpr u32 STREAM_HIT_FX = 1u << 15;
constexpr u32 MUTED = 1u << 16;
constexpr u32 SOLDIERS_ONLY = 1u << 17;
constexpr u32 PROGRESS = 1u << 18;
constexpr u32 NO_PARAM_SETS = 1u << 19;
constexpr u32 CARRIED_LOOP_BY_CHILD = 1u << 20;
constexpr u32 FLAG_21 = 1u << 21;
constexpr u32 FLAG_22 = 1u << 22;
constexpr u32 ONE_PART_EFFECT = 1u << 23;
constexpr u32 TWO_PART_EFFECTS = 1u << 24;
constexpr u32 HOLD_LEVELS = 1u << 26;        // every use takes the charged path
constexpr u32 STARFIGHTERS_ONLY = 1u << 27;
constexpr u32 DERIVED_DEFINITION = 1u << 28;
constexpr u32 NEEDS_PROBE = 1u << 29;        // a use needs the carrier's probe bit
constexpr u32 RELOAD_CALLED = 1u << 30;
constexpr u32 NO_MODEL_END = 1u << 31;
constexpr u32 FLAGS_START = COOLDOWN_RUNS | USABLE | RELOAD_FREE | CLUSTER;  // 0x426

// Bits of flags_b (+524).
constexpr u32 RELOAD_DUE = 1u << 0;
constexpr u32 AIM_FRESH = 1u << 1;
constexpr u32 RELOAD_BLOCKED = 1u << 2;
constexpr u32 FLAG_B3 = 1u << 3;
constexpr u32 FLAG_B4 = 1u << 4;
constexpr u32 FLAG_B5 = 1u << 5;
constexpr u32 USE_LATCH = 1u << 6;
constexpr u32 NOT_FOR_STARFIGHTERS = 1u << 7;
constexpr u32 HOLD_KIND = 1u << 8;           // the behaviour kind is one of the hold kinds
constexpr u32 FLAGS_B_START = FLAG_B3;       // 8

constexpr u32 STATE_COUNT = 15;
constexpr u32 NO_OBJECT = 999;
}  // namespace weapon

// What the weapon code reads of its carrier, a controllable entity.
namespace carrier_view {
constexpr Field<u32, 64> actions = controllable::components;  // the action owner; +80 its current action
constexpr Field<u32, 384> control_flags = controllable::control_flags;
constexpr Field<u32, 796> flags796;
constexpr u32 TYPE_SOLDIER = 0x8005;
constexpr u32 NO_WEAPON_USE = 0x800;         // in control_flags: a use is answered 1 and not made
constexpr u32 BLOCK_TEST_KINDS = 0x1200;     // in flags796
namespace vslot {
inline constexpr VOff player_controlled = 116_vb;
inline constexpr VOff cannot_use = 264_vb;
inline constexpr VOff position = 316_vb;
inline constexpr VOff use_action = 388_vb;
inline constexpr VOff test_kinds_allowed = 644_vb;
}  // namespace vslot
inline u32 type_of(u32 c) { return get(controllable::id_base_of(c), oroot::flags) & oroot::TYPE_MASK; }
inline bool is_soldier(u32 c) { return type_of(c) == TYPE_SOLDIER; }
// The id of the action the carrier runs now, 0 when it has no owner or no current action.
inline u32 current_action_id(u32 c) {
    const u32 owner = get(c, actions);
    if (owner == 0) return 0;
    const u32 a = get(owner, compholder::current);
    return a != 0 ? rd32(a + 36) : 0u;
}
}  // namespace carrier_view

// The node at +388: its word +4 is set while it hangs on the carrier's model.
namespace weapon_node {
constexpr Field<u32, 4> attached;
constexpr Field<u32, 20> key;
}  // namespace weapon_node

// The kind sets the weapon code tests by name hash.
namespace weapon_kinds {
bool is_hold_kind(u32 kind);
bool is_component_kind(u32 kind);
}  // namespace weapon_kinds
