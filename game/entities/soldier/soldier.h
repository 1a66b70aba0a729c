// The on-foot soldier (type 0x8005), 1108 bytes: the controllable base up to +463, the
// soldier's own record from +464 to +803, then its two virtual bases at fixed places (the model
// object at +804, the replicated object at +1072). Every routine of the soldier, its action
// components and its companion reach the object through these offsets.
#pragma once
#include "game/console/input/control_options.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/gameobjects/model/model_object.h"

namespace soldier {
constexpr u32 size = 1108;
constexpr u32 TYPE_ID = 0x8005;
constexpr u32 CLASS_WORD = 0x203E217Du;

// The two virtual bases.
constexpr u32 MODEL_AT = 804;
constexpr u32 REPLICATED_AT = 1072;
constexpr Field<u32, REPLICATED_AT> replicated_vtable;
constexpr Field<u32, REPLICATED_AT + oroot::id.offset> object_id;
constexpr Field<u16, REPLICATED_AT + oroot::type_id.offset> type_id;
constexpr Field<u32, REPLICATED_AT + 16> class_word;
constexpr Field<u32, REPLICATED_AT + 20> replicated_sub_vtable;  // the sub-object's table word
constexpr Field<u32, MODEL_AT> model_vtable;
constexpr Field<float, MODEL_AT + mobj::level.offset> health;
constexpr u32 model_component = MODEL_AT + mobj::model;
constexpr Field<u32, MODEL_AT + mobj::attach_id.offset> model_id;  // 999: none
constexpr Field<u32, MODEL_AT + mobj::attach_node.offset> model_owned;

// The table of tables' two word groups: the controllable base's and the model object's.
constexpr u32 VTT_BASE_GROUP = 4;
constexpr u32 VTT_MODEL_GROUP = 36;

// A word of the controllable part the constructor clears once the components are built.
constexpr Field<u32, 16> word16;

// The soldier's own record.
constexpr Field<u32, 464> carried_items;    // the CarriedItems record, 0: none
constexpr u32 heading = 468;                // nine floats by rows: a turn about the vertical axis
constexpr u32 aim_matrix = 504;             // nine floats by rows: aim and body rotation
constexpr Field<u32, 540> refresh_frame;
constexpr Field<u8, 544> flag544;
constexpr Field<float, 548> regen_rate;     // per second
constexpr Field<float, 552> regen_value;
constexpr Field<float, 556> regen_limit;
constexpr Field<float, 560> countdown560;
constexpr Field<float, 564> stance_timer;
constexpr Field<float, 568> primary_delay;
constexpr Field<float, 572> aim_retest;     // the aim test answers from its cache while above 0
constexpr Field<float, 576> body_test_age;
constexpr u32 scales = 580;                 // four floats
constexpr u32 scale_count = 4;
constexpr Field<float, 596> reset_age;
constexpr Field<float, 600> target_cooldown;
constexpr Field<float, 604> float604;
constexpr Field<float, 608> idle_timer;
constexpr Field<float, 612> secondary_timer;
constexpr u32 orientation = 616;            // quaternion x, y, z, w
constexpr Field<u32, 632> interaction_id;   // 999: none
constexpr Field<u32, 636> word636;
constexpr Field<u32, 640> id640;
constexpr Field<u32, 644> id644;
constexpr Field<float, 648> float648;
constexpr Field<u32, 652> state_number;
constexpr Field<u32, 656> effects_on;       // bits 0..3: which attached effect is on
constexpr u32 effect_refs = 660;            // four definition references
constexpr u32 effect_count = 4;
constexpr Field<u32, 676> idle_choice;      // 999: none
constexpr Field<u8, 680> wanted_primary;
constexpr Field<u8, 681> wanted_secondary;
constexpr u32 pitch_target = 684;           // three floats
constexpr u32 pitch_smoothed = 696;         // three floats
constexpr u32 pitch_probe = 708;            // three floats
constexpr Field<u32, 720> pitch_phase;
constexpr Field<float, 724> look_hold;
constexpr Field<float, 728> edge_timer;
constexpr Field<float, 732> look_rate_scale;
constexpr Field<u32, 736> owned_mirror;
constexpr Field<u32, 740> seat;             // 0: on foot
constexpr Field<u32, 744> word744;
constexpr Field<u32, 748> attached_effect;
constexpr u32 control_tunables = 752;       // four floats
constexpr Field<float, 768> float768;
constexpr Field<u8, 772> loop_playing;
constexpr Field<u8, 773> loop_wanted;
constexpr Field<i32, 776> loop_voice;       // -1: none
constexpr u32 loop_curve = 780;             // four floats
constexpr Field<u32, 796> state_flags;
constexpr Field<u8, 800> unhide_request;
static_assert(fields_fit(MODEL_AT, carried_items, refresh_frame, flag544, regen_rate, regen_value, regen_limit,
                         countdown560, stance_timer, primary_delay, aim_retest, body_test_age, reset_age,
                         target_cooldown, float604, idle_timer, secondary_timer, interaction_id, word636, id640,
                         id644, float648, state_number, effects_on, idle_choice, wanted_primary, wanted_secondary,
                         pitch_phase, look_hold, edge_timer, look_rate_scale, owned_mirror, seat, word744,
                         attached_effect, float768, loop_playing, loop_wanted, loop_voice, state_flags,
                         unhide_request));
static_assert(controllable::size == carried_items.offset);
static_assert(heading + 36 == aim_matrix && aim_matrix + 36 == refresh_frame.offset);
static_assert(scales + 4 * scale_count == reset_age.offset && orientation + 16 == interaction_id.offset);
static_assert(effect_refs + 4 * effect_count == idle_choice.offset);
static_assert(control_tunables + 16 == float768.offset && loop_curve + 16 == state_flags.offset);
static_assert(MODEL_AT + mobj::size == REPLICATED_AT && REPLICATED_AT + 36 == size);

// Bits of state_flags.
constexpr u32 STANCE = 1u << 1;
constexpr u32 PRIMARY_ITEM = 1u << 2;
constexpr u32 SECONDARY_ITEM = 1u << 3;
constexpr u32 EDGE_NOW = 1u << 4;
constexpr u32 EDGE_BEFORE = 1u << 5;       // last frame's EDGE_NOW
constexpr u32 DEAD = 1u << 6;
constexpr u32 RESERVE_DRAIN = 1u << 7;
constexpr u32 REGEN_STOP_A = 1u << 9;
constexpr u32 REGEN_STOP_B = 1u << 10;
constexpr u32 FLAG_13 = 1u << 13;
constexpr u32 FLAG_14 = 1u << 14;
constexpr u32 FLAG_15 = 1u << 15;
constexpr u32 ITEM_HELD_BACK = 1u << 16;
constexpr u32 FLAG_17 = 1u << 17;
constexpr u32 IGNORE_805F = 1u << 18;
constexpr u32 REBUILD_ORIENTATION = 0x300000u;  // bits 20 and 21
constexpr u32 EFFECT_ON = 1u << 24;
constexpr u32 AIM_CLEAR = 1u << 26;        // the aim test's cached answer

// The CarriedItems record (132 bytes) as far as the soldier reads it.
namespace items {
constexpr u32 size = 132;
constexpr u32 primary = 0;                 // twelve item words
constexpr u32 primary_count = 12;
constexpr Field<u8, 120> current_primary;
// An item's byte +524: which casts the aim test runs.
constexpr u32 ITEM_CAST_FLAGS = 524;
constexpr u8 CAST_WORLD = 1u << 4;
constexpr u8 CAST_OBJECTS = 1u << 5;
}  // namespace items

// Slots of the soldier's primary table that its own routines call (byte offsets).
namespace vslot {
inline constexpr VOff anim_table = 328_vb;       // () -> the definition's animation table, 0: none
inline constexpr VOff anim_row = 376_vb;         // () -> row index into that table
inline constexpr VOff anim_column = 380_vb;      // () -> entry index in the row
inline constexpr VOff pose_model = 680_vb;       // (instance, rotation, look matrix)
}  // namespace vslot

// The animation table a soldier's definition gives: a row pointer per index from +4, the row
// and entry counts at +56 and +60, and a word that has to be set for any entry to count.
namespace anim_table {
constexpr u32 rows = 4;
constexpr Field<u32, 56> row_count;
constexpr Field<u32, 60> entry_count;
constexpr Field<u32, 64> in_use;
}  // namespace anim_table

// The soldier's current primary, secondary and paired primary items (0 where there is none): the
// carried-items record's slot +0 by its byte +120, slot +48 by byte +121 and slot +72 by byte
// +120. The index bytes are replicated state, so an index past its slots means no item.
struct CurrentItems {
    u32 primary = 0, secondary = 0, paired = 0;
};
CurrentItems current_items(u32 self);

// The index of the player slot that steers the soldier (0 without a controller).
u32 player_slot(CpuContext& ctx, u32 self);
}  // namespace soldier
