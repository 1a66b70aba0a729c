// The model-holding object base: the view of its sub-object (a placed object with an embedded
// model component, a time-stamped level, bookkeeping bytes and an attachment to another model
// object), the slots of its primary table, and the 80-byte block its level record carries.
#pragma once
#include "game/animation/skeletal/model_component.h"
#include "game/objects/placed.h"

// Class table i of a table of class tables: what the constructor or destructor of a class with
// virtual bases is handed, one class table per base, the object's own first.
inline u32 vtt_table(u32 vtt, u32 i) { return rd32(vtt + 4 * i); }


namespace mobj {
constexpr Field<u32, 0> vtable;
// The placed-object flag word (+80) and its second byte, non-zero while any hide reason holds.
constexpr Field<u32, 80> flags;
constexpr Field<u8, 81> hidden;
constexpr Field<float, 84> level;
constexpr Field<float, 88> level_time;  // when the level last changed (message time)
constexpr u32 model = 92;               // the embedded ModelComponent
constexpr Field<float, 244> model_time;
constexpr Field<u8, 248> placed;        // a state snapshot has placed the object
constexpr Field<u8, 249> local_anim;    // a local animation message played since then
constexpr Field<u8, 250> model_locked;  // snapshots leave the model alone
constexpr Field<u8, 251> suspended;     // out of the active placed set
constexpr Field<u8, 252> attach_flag;
constexpr Field<u8, 253> fx_listed;     // in the tinted-draw set
constexpr Field<u32, 256> attach_id;    // the model object this one hangs from, 999 = none
constexpr Field<u32, 260> attach_node;  // owned attachment node, 0 = none
constexpr Field<float, 264> attach_time;
constexpr u32 size = 268;
static_assert(fields_fit(size, vtable, flags, hidden, level, level_time, model_time, placed, local_anim, model_locked,
                         suspended, attach_flag, fx_listed, attach_id, attach_node, attach_time));
static_assert(model + mcomp::size == 244);
static_assert(::placed::size == 84);

// Flag-word bits the class reads: the model follows the object's transform each frame; the
// hidden state is tracked.
constexpr u32 FOLLOWS_TRANSFORM = ::placed::MOVING;
constexpr u32 TRACKS_HIDDEN = ::placed::LISTED_WHEN_VISIBLE;

// A derived class's table of tables for this base: the primary table, the four words of the
// placed-object base, then the virtual base's table as this base sees it.
constexpr u32 VTT_OWN = 0;
constexpr u32 VTT_PLACED = 4;
constexpr u32 VTT_VBASE = 20;
// Where the complete object's virtual-base table lies after its primary table.
constexpr u32 COMPLETE_VBASE_TABLE_AT = 180;

// Slots of the primary table (byte offsets).
namespace vslot {
inline constexpr VOff apply_msg2 = 0x08_vb;
inline constexpr VOff position = 0x1C_vb;       // () -> 3 floats
inline constexpr VOff rotation = 0x20_vb;       // () -> 3x3 by rows
inline constexpr VOff set_transform = 0x28_vb;  // (position, rotation)
inline constexpr VOff hidden_changed = 0x2C_vb;
inline constexpr VOff level_dropped = 0x4C_vb;
inline constexpr VOff effect_model = 0x54_vb;
inline constexpr VOff attach = 0x58_vb;
inline constexpr VOff attach_offset = 0x5C_vb;
inline constexpr VOff attach_node = 0x60_vb;
inline constexpr VOff detach = 0x64_vb;
inline constexpr VOff level_changed = 0x68_vb;
}  // namespace vslot

inline u32 instance_of(u32 obj) { return get(obj + model, mcomp::instance); }
}  // namespace mobj

// The attachment node's word +60 (anode::place_set) keeps the node hidden while this bit is set.
constexpr u32 ATTACH_NODE_HIDDEN = 1u << 25;

// The level record's block after its version word (version 17 only).
namespace morec {
constexpr u32 position = 0;   // 3 floats
constexpr u32 rotation = 12;  // quaternion x, y, z, w
constexpr Field<float, 28> level;
constexpr Field<u32, 36> model_key;   // bound when no resource is named
constexpr Field<u32, 40> resource;    // 0 = bind model_key instead
constexpr Field<u32, 44> animation;
constexpr Field<u32, 52> anim_param;
constexpr u32 size = 80;
static_assert(fields_fit(size, level, model_key, resource, animation, anim_param));
constexpr u32 VERSION = 17;
}  // namespace morec

// The snapshot record that opens each state or create message of a body-owning object.
namespace mostate {
constexpr u32 rotation = 0;   // quaternion x, y, z, w
constexpr u32 position = 16;  // 3 floats
constexpr Field<float, 28> level;
constexpr Field<u32, 32> model_key;
constexpr Field<u32, 36> anim_key;
constexpr Field<i32, 40> anim_param;
constexpr Field<float, 44> anim_start;
constexpr Field<float, 48> anim_time;
constexpr Field<u32, 52> flags;
constexpr Field<i32, 56> attach_id;
constexpr Field<u32, 60> attach_key;
constexpr Field<i16, 64> rate;
constexpr Field<u8, 66> selector;
constexpr u32 size = 68;
static_assert(fields_fit(size, level, model_key, anim_key, anim_param, anim_start, anim_time, flags, attach_id, attach_key,
                         rate, selector));
constexpr u32 COMP_BIT1 = 1u << 0, CARRIES_TRANSFORM = 1u << 1, NO_MODEL = 1u << 4, COMP_BIT6 = 1u << 5;
constexpr u32 HIDE9 = 1u << 6, FX_LISTED = 1u << 7, COMP_BIT7 = 1u << 8, FORCE_INSTANCE = 1u << 10;
constexpr u32 COMP_BIT9 = 1u << 11, SUSPEND = 1u << 12, ATTACH_FLAG = 1u << 14;
}  // namespace mostate
constexpr u32 mostate_size = mostate::size;

// The replicated object a class holds as its virtual base goes as its own destructor would:
// its two table words back, then the object root.
void replicated_base_teardown(CpuContext& ctx, u32 root);
