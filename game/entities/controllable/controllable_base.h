// The common base of every steerable entity (the soldier, the small controllable type, every
// vehicle) and the class of type 0x8001 itself: the record from +56 to +463 that every routine of
// the entity classes shares, the world-object part below it, the two parts the base makes for
// itself (the component holder at +64, the sound-stream holder at +76), the control flag bits,
// the slots of the primary table the base calls, and the layout of the 768-byte complete object.
//
// The entity derives from the world-object base (+0..+55) and has two virtual bases, a model
// object and a replicated object; code finds them only through the words 12 and 16 bytes before
// the primary table's address point. Derived classes place their own fields from +464.
#pragma once
#include "game/engine/keyed_tree.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// ---- The world-object base (+0..+55), as far as the entity code reads it ------------------------
namespace world_obj {
constexpr Field<u32, 0> vtable;
constexpr Field<float, 8> deactivated_at;  // game clock when it last left the active world
constexpr Field<float, 12> max_health;
constexpr Field<u32, 40> sim_handle;
constexpr Field<u32, 44> linked_id;        // 999: none
constexpr Field<u32, 52> flags;
constexpr u32 size = 56;
static_assert(fields_fit(size, vtable, deactivated_at, max_health, sim_handle, linked_id, flags));
constexpr u32 INACTIVE = 0x2;
// Its constructor and destructor take three table words, from the second word of the
// derived class's table of tables on.
}  // namespace world_obj

// ---- A pending or running animation-sequence request (24 bytes) ---------------------------------
// The same record the waypoint agents play: a place, a word, the sequence key (-1 none) and the
// due time. Its constructor is `agent_motion_record_init`.
namespace sequence_request = motion_record;

// ---- ControllableBase -----------------------------------------------------------------------
namespace controllable {
// Parts the entity owns (0: none). Each but the emitter is deleted through its table slot +4.
constexpr Field<u32, 56> looping_sound;    // stopped, then freed, by the destructor
constexpr Field<u32, 60> part60;           // 32 bytes, made on demand
constexpr Field<u32, 64> components;       // the ComponentHolder
constexpr Field<u32, 68> input_mapping;
constexpr Field<u32, 72> view_object;      // the controlled entity's camera record
constexpr Field<u32, 76> sound_holder;     // the SoundStreamHolder
constexpr Field<u32, 80> hud;              // 72 bytes while a local player steers the entity
constexpr Field<u32, 84> owned;
constexpr Field<u32, 88> word88;
constexpr Field<u32, 92> word92;
constexpr Field<u32, 96> id96;             // three object ids, 999 at first
constexpr Field<u32, 100> id100;
constexpr Field<u32, 104> id104;
constexpr Field<u32, 108> view_refresh_frame;
constexpr Field<float, 112> ready_countdown;  // not ready while above 0
constexpr Field<float, 116> countdown;
constexpr Field<float, 120> fade_start_time;  // of a dead entity; ignored while negative
constexpr Field<float, 124> fade;             // visibility of the entity's model
constexpr Field<u32, 128> camera_link;        // id whose view the entity is drawn for (999 none)
constexpr Field<float, 132> reserve_capacity_factor;
constexpr Field<u32, 136> controller_id;      // the controlling player in the global table (999 none)
constexpr Field<float, 140> float140;
constexpr Field<float, 144> float144;
constexpr Field<float, 148> float148;
constexpr Field<float, 152> reserve;          // the consumable that regenerates
constexpr Field<float, 156> reserve_capacity;
constexpr Field<float, 160> class_tunable;
constexpr Field<float, 164> target_hold;
constexpr Field<float, 168> hold_after_fresh;
constexpr Field<float, 172> hold_after_cycle;
constexpr Field<float, 176> target_bonus;
constexpr Field<float, 180> target_angle_max;  // radians off the view axis
constexpr Field<float, 184> target_range;
constexpr Field<float, 188> target_inner_angle;
constexpr Field<u32, 192> tint_a;              // RGBA words, all ones at first
constexpr Field<u32, 196> tint_b;
constexpr Field<u32, 200> word200;
constexpr Field<u32, 204> spawn_effect_ref;
constexpr Field<u32, 208> message_effect_ref;
constexpr Field<u32, 212> definition_ref;      // taken once for the entity's id (DEFINITION_TAKEN)
constexpr Field<u32, 216> id216;
constexpr Field<float, 220> probe_time;
constexpr Field<u32, 224> word224;
constexpr u32 property_tunables = 228;         // six floats loaded from the properties
constexpr u32 property_tunable_count = 6;
constexpr Field<float, 252> aim_near;
constexpr Field<float, 256> aim_far;           // also the aim range
constexpr Field<float, 260> aim_angle;
constexpr Field<u32, 264> soft_target;         // 999: none
constexpr u32 aim_rotation = 268;              // nine floats by rows; column 2 is the aim axis
constexpr u32 aim_origin = 304;                // three floats
constexpr u32 vector316 = 316;                 // three floats
constexpr u32 aim_axis = vector316;            // the aim matrix's third column, of unit length
constexpr Field<u32, 328> word328;
constexpr u32 control_tunables = 332;          // seven floats
constexpr u32 control_tunable_count = 7;
constexpr Field<u32, 360> input_query;
constexpr Field<u32, 364> word364;
// The target history: a list record of 16 bytes (head, tail, the node allocation and release
// routines; nodes in `target_history_node`), emptied by `slist_free_all`.
constexpr u32 target_history = 368;
constexpr Field<u32, 368> target_history_head;
constexpr Field<u32, 372> target_history_tail;
constexpr Field<u32, 376> target_history_alloc;
constexpr Field<u32, 380> target_history_release;
constexpr Field<u32, 384> control_flags;
constexpr Field<u32, 388> word388;             // left alone by the constructors
constexpr u32 pending_sequence = 392;          // a sequence_request
constexpr u32 active_sequence = 416;          // a sequence_request
constexpr Field<i32, active_sequence + sequence_request::sequence_id.offset> active_sequence_key;
constexpr Field<float, active_sequence + sequence_request::start_time.offset> active_sequence_start;
constexpr Field<u32, 440> sequence_entry;
constexpr Field<u32, 444> idle_list;
constexpr Field<float, 448> idle_countdown;
constexpr Field<float, 452> idle_remaining;
constexpr Field<u32, 456> anim_track_key;
constexpr Field<i32, 460> counter460;
constexpr u32 size = 464;  // a derived class's own fields start here
static_assert(fields_fit(size, looping_sound, part60, components, input_mapping, view_object, sound_holder, hud,
                         owned, word88, word92, id96, id100, id104, view_refresh_frame, ready_countdown, countdown,
                         fade_start_time, fade, camera_link, reserve_capacity_factor, controller_id, float140,
                         float144, float148, reserve, reserve_capacity, class_tunable, target_hold, hold_after_fresh,
                         hold_after_cycle, target_bonus, target_angle_max, target_range, target_inner_angle, tint_a,
                         tint_b, word200, spawn_effect_ref, message_effect_ref, definition_ref, id216, probe_time,
                         word224, aim_near, aim_far, aim_angle, soft_target, word328, input_query, word364,
                         target_history_head, target_history_tail, target_history_alloc, target_history_release,
                         control_flags, word388,
                         active_sequence_key, active_sequence_start, sequence_entry, idle_list, idle_countdown,
                         idle_remaining, anim_track_key, counter460));
// Past the base's own record, in every derived class: the starfighter whose presence lets the
// target selection ignore its cone (999: none).
constexpr Field<u32, 700> cone_link_id;
static_assert(property_tunables + 4 * property_tunable_count == aim_near.offset);
static_assert(control_tunables + 4 * control_tunable_count == input_query.offset);
static_assert(pending_sequence + sequence_request::size == active_sequence);
static_assert(active_sequence + sequence_request::size == sequence_entry.offset);
static_assert(world_obj::size == looping_sound.offset);

// Bits of control_flags.
constexpr u32 NET_STATE_READY = 0x2;
constexpr u32 RESERVE_STATE = 0x4;
constexpr u32 RESERVE_DRAWN = 0x8;        // the next update skips one regeneration step
constexpr u32 PLAYER_CONTROLLER = 0x10;
constexpr u32 LOCAL_CONTROL = 0x20;       // steered on this machine
constexpr u32 REPLICATED_FLAG = 0x40;
constexpr u32 PLACE_MODEL_ONLY = 0x80;
constexpr u32 HANDLER_GATE = 0x100;
constexpr u32 PROBE_MISSED = 0x200;
constexpr u32 DEFINITION_TAKEN = 0x400;   // +212's definition has been taken for the id
constexpr u32 NO_PLAYER_NOTICE = 0x800;   // the destructor leaves the player's record alone
constexpr u32 HOLD_MIRROR = 0x1000;
constexpr u32 HIDES_MARKERS = 0x2000;    // with the entity not shown, the HUD puts no objective marker on it
constexpr u32 TARGET_LOCK = 0x4000;
constexpr u32 TARGET_IN_VIEW = 0x8000;
constexpr u32 PROPERTY_FLAG_A = 0x40000;
constexpr u32 PROPERTY_FLAG_B = 0x80000;

// The virtual bases, through the primary table: the model object 12 bytes back, the
// replicated object (id, type id, removal bit) 16 bytes back.
constexpr Flavour MODEL_BASE = Flavour::shared;
constexpr Flavour ID_BASE = Flavour::id_vbase;
inline u32 model_base_of(u32 self) { return object_root_of(self, MODEL_BASE); }
inline u32 id_base_of(u32 self) { return object_root_of(self, ID_BASE); }
inline u32 id_of(u32 self) { return root_id(self, ID_BASE); }
constexpr u32 TYPE_ID = 0x8001;

// A derived class's table of tables, as the base-object constructor and destructor read it
// (byte offsets): the primary table, the world-object base's three words, the model object's
// table, the replicated object's table.
constexpr u32 VTT_PRIMARY = 0, VTT_WORLD = 4, VTT_MODEL = 16, VTT_REPLICATED = 20;
// The complete object's table of tables keeps the model object constructor's own words here.
constexpr u32 VTT_COMPLETE_MODEL = 24;

// The complete object of type 0x8001.
constexpr u32 COMPLETE_MODEL_AT = size;   // 268 bytes
constexpr u32 COMPLETE_REPLICATED_AT = 732;  // 36 bytes
constexpr u32 COMPLETE_SIZE = 768;

// Slots of the primary table that the base calls (byte offsets); the entity classes own them.
namespace vslot {
inline constexpr VOff read_creation = 8_vb;          // (self, creation message)
inline constexpr VOff hold_participation = 44_vb;
inline constexpr VOff controller_id = 56_vb;         // () -> player object id, 999 none
inline constexpr VOff usable = 116_vb;
inline constexpr VOff reentry = 188_vb;
inline constexpr VOff reactivated = 228_vb;          // (self, seconds away in f12)
inline constexpr VOff anim_a = 244_vb;
inline constexpr VOff anim_b = 248_vb;
inline constexpr VOff anim_c = 252_vb;
inline constexpr VOff rotation = 312_vb;             // () -> nine floats by rows
inline constexpr VOff position = 316_vb;             // () -> three floats
inline constexpr VOff target_id = 348_vb;            // () -> 999: none
inline constexpr VOff set_target = 352_vb;
inline constexpr VOff reserve_level = 428_vb;        // () -> f0, the reserve now
inline constexpr VOff reserve_max = 432_vb;          // () -> f0
inline constexpr VOff reserve_rate = 456_vb;         // () -> f0, per second
inline constexpr VOff model_step_allowed = 564_vb;
inline constexpr VOff component_finished = 568_vb;
inline constexpr VOff update_hook_a = 572_vb;
inline constexpr VOff post_update_bypass = 580_vb;
inline constexpr VOff update_hook_b = 588_vb;
inline constexpr VOff update_hook_c = 596_vb;
inline constexpr VOff update_hook_d = 600_vb;
// The control helpers' slots.
inline constexpr VOff may_target = 32_vb;            // on the candidate: (candidate, self) -> non-zero
inline constexpr VOff look_matrix = 104_vb;          // () -> nine floats by rows
inline constexpr VOff cone_link_allowed = 112_vb;    // () -> non-zero: the +700 link may lift the cone
inline constexpr VOff aim_point = 120_vb;            // (out, 0, 0, offset vector, f12..f16 = 0)
inline constexpr VOff measure_point = 556_vb;        // (candidate, out)
inline constexpr VOff soft_score = 592_vb;           // (f12 distance, f13 angle) -> f0
inline constexpr VOff distance_weight = 628_vb;      // () -> f0
inline constexpr VOff angle_weight = 632_vb;         // () -> f0
}  // namespace vslot
// Every owned part's table keeps its deleting destructor here.
inline constexpr VOff PART_DELETE = 4_vb;
}  // namespace controllable

// A node of the target history: the links, then the id of an object already picked.
namespace target_history_node {
constexpr Field<u32, 0> next;
constexpr Field<u32, 4> prev;
constexpr Field<u32, 8> id;
constexpr u32 size = 12;
static_assert(fields_fit(size, next, prev, id));
}  // namespace target_history_node

// ---- The defaults of the two constructors: nine image floats in a row -------------------------
// The base-object constructor reads one block, the complete-object constructor the next one.
namespace ctrl_defaults {
constexpr Field<float, 0> fade_start_time;
constexpr Field<float, 4> fade;              // also the aim cone's nearest distance
constexpr Field<float, 8> reserve;           // also the reserve capacity
constexpr Field<float, 12> class_tunable;
constexpr Field<float, 16> aim_far;
constexpr Field<float, 20> aim_angle;
constexpr Field<float, 24> capacity_factor;  // when the dynamics definition has no value
constexpr Field<float, 28> target_range;
constexpr Field<float, 32> target_angle_max;
constexpr u32 size = 36;
static_assert(fields_fit(size, fade_start_time, fade, reserve, class_tunable, aim_far, aim_angle, capacity_factor,
                         target_range, target_angle_max));
}  // namespace ctrl_defaults

// ---- ComponentHolder (156 bytes, the entity's +64) ----------------------------------------------
namespace compholder {
constexpr Field<u32, 0> vtable;
constexpr u32 components = 4;        // a keyed tree (36 bytes)
constexpr u32 second_components = 40;  // a keyed tree (36 bytes)
constexpr Field<u32, 76> owner;
constexpr Field<u32, 80> current;    // the component that runs now
constexpr u32 position = 84;         // three floats the current component writes
constexpr u32 velocity = 96;         // three floats
constexpr u32 rotation = 108;        // nine floats
constexpr Field<u8, 144> hold_messages;  // messages wait while 1; not written by the constructor
constexpr Field<u32, 148> owned;
constexpr Field<u32, 152> held_message;
constexpr u32 size = 156;
static_assert(fields_fit(size, vtable, owner, current, hold_messages, owned, held_message));
static_assert(components + ktree::size == second_components && second_components + ktree::size == owner.offset);
static_assert(rotation + 36 == hold_messages.offset);
}  // namespace compholder

// ---- SoundStreamHolder (16 bytes, the entity's +76) ---------------------------------------------
namespace soundholder {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner;
constexpr Field<u8, 8> flag;
constexpr Field<i32, 12> stream;  // -1: none
constexpr u32 size = 16;
static_assert(fields_fit(size, vtable, owner, flag, stream));
}  // namespace soundholder
