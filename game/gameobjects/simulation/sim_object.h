// The simulation object: the game-object part holding a physics body, which it keeps in step
// with its flag word, its definition and shape keys, its health and its partner.
// Its virtual base (the game object with id, type and state bits) lies at the distance that the
// word 12 bytes in front of its own table (the word at +0) gives.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace simo {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> handle;        // the body, 0 before the derived class makes one
constexpr Field<u32, 8> flags;         // bits below
constexpr Field<u32, 12> def_key;      // key in the model-definition registry
constexpr Field<u32, 16> def_override; // while set the definition key is passed over
constexpr Field<u32, 20> timer_on;
constexpr Field<u32, 24> aux;
constexpr Field<u32, 28> timer_mode;
constexpr Field<float, 32> timer_elapsed;
constexpr Field<float, 36> timer_length;
constexpr Field<float, 40> health;
constexpr Field<float, 44> health_max;
constexpr Field<u32, 48> shape_key;
constexpr Field<u32, 52> partner;      // object id, OBJECT_ID_NONE for none
constexpr Field<u32, 56> partner_word;
constexpr Field<u32, 60> saved_motion;
constexpr Field<u16, 64> level;
constexpr Field<u8, 66> level_byte;
constexpr Field<u32, 68> state;
constexpr Field<u8, 72> link_count;
constexpr Field<u32, 76> links;
constexpr u32 size = 80;
static_assert(fields_fit(size, vtable, handle, flags, def_key, def_override, timer_on, aux, timer_mode, timer_elapsed, timer_length,
                         health, health_max, shape_key, partner, partner_word, saved_motion, level, level_byte, state, link_count, links));
// A stand-alone object's virtual base follows its own part.
constexpr u32 STANDALONE_VBASE_AT = size;

// Flag word bits.
constexpr u32 OLD_STATE = 1u << 0, BODY_OFF = 1u << 2, STAYS_OFF = 1u << 4, MESSAGE_BIT6 = 1u << 6, NOTIFY_BIT7 = 1u << 7,
              BLOCKS_LINKS = 1u << 9, OVERRIDE_MIRROR = 1u << 10, NO_HIT_TEST = 1u << 12, BIT13 = 1u << 13, ATTACHED_VISIBLY = 1u << 14;
// State word bits.
constexpr u32 STATE_MESSAGE = 1u << 0, LINKS_BLOCKED = 1u << 1, LEFT_SETS = 1u << 2;
// Construction values.
constexpr u32 TIMER_MODE_START = 1, SAVED_MOTION_START = 2;
constexpr u16 LEVEL_START = 100;
// The virtual base's type id of the objects whose shape is never rebuilt here.
constexpr u32 TYPE_NO_SHAPE = 6;
}  // namespace simo

// The two-word model-definition record word this class reads: +4 bit 1 keeps the body off.
namespace simdef {
constexpr Field<u32, 4> flags;
constexpr Field<u32, 12> variants;
constexpr u32 KEEPS_OFF = 1u << 1;
}  // namespace simdef

// The payloads the object sends to the other machines and takes from them. The timer (kind 0):
// the timer word, a second word, the mode, two floats and the length. The attach kinds 142 to
// 145: the partner id first; kinds 142 and 143 follow it with the partner word, kind 144 with the
// word, the position (three floats) and the rotation quaternion, kind 145 with two words and a
// point (three floats).
namespace simmsg_timer {
constexpr Field<u32, 0> word;
constexpr Field<u32, 4> second;
constexpr Field<u32, 8> mode;
constexpr Field<float, 12> value_a;
constexpr Field<float, 16> value_b;
constexpr Field<float, 20> length;
constexpr u32 size = 24;
static_assert(fields_fit(size, word, second, mode, value_a, value_b, length));
}  // namespace simmsg_timer
namespace simmsg_link {
constexpr Field<u32, 0> partner;
constexpr Field<u32, 4> word;    // the partner word, or the pose's and the point's first word
constexpr Field<u32, 8> second;  // the point's second word
constexpr u32 POSE_POSITION = 8, POSE_ROTATION = 20, POINT_AT = 12;
constexpr u32 SIZE_LINK = 8, SIZE_POSE = 36, SIZE_POINT = 24;
static_assert(fields_fit(SIZE_POINT, partner, word, second));
}  // namespace simmsg_link

// The object's virtual base.
inline u32 sim_object_root(u32 obj) { return object_root_of(obj, Flavour::shared); }

// The end of a simulation object's life after its tables are back: out of the id table, the
// body destroyed, the navigation links unblocked and their array released.
void sim_object_teardown(CpuContext& ctx, u32 obj);
// The model definition the object's key names (parents searched too), or 0: none while the
// override word is set, the key is 0 or the model code has no registry yet.
u32 sim_object_definition(CpuContext& ctx, u32 obj);
