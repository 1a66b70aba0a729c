// The starfighter's companion, the class-side object of type 0x8004 that stands for one craft in
// the level, in saves and on the network: the vehicle companion base (+0..+667), its own words
// +668..+695, then its simulation part (+696) and its game-object part (+776) as virtual bases.
#pragma once
#include "game/entities/companion/companion.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/toolkit/toolkit.h"

namespace flyer_companion {
// Words of the bases this class reads or writes.
constexpr Field<u32, 100> signal_id;        // id the logic node is told of (999: none)
constexpr Field<u32, 192> state;            // companion::flags
constexpr Field<u32, 200> node;             // the logic node, 0 once destroyed
constexpr Field<u32, 256> kind;             // class kind hash
constexpr Field<u32, 288> spawn_flags;
constexpr Field<u32, 292> place_flags;
constexpr Field<u32, 296> run_flags;
constexpr Field<u32, 312> link_id;          // 999: none
constexpr Field<u32, 328> member_id;        // 999: none
// Own words.
constexpr Field<u32, 668> owner_class;      // class property, 0 when absent
constexpr Field<float, 672> countdown;      // seconds; 0: not running
constexpr Field<u32, 676> anchor_flags;
constexpr u32 anchor = 680;                 // three floats
constexpr Field<u32, 692> backlink_id;      // object of table G pointing back here (999: none)
constexpr u32 SIM_AT = 696, OBJECT_AT = 776, size = 836;
static_assert(vehicle_companion::size == owner_class.offset);
static_assert(fields_fit(SIM_AT, owner_class, countdown, anchor_flags, backlink_id));
// The simulation part's health-like value: destroyed at 0 or below.
constexpr Field<float, 40> sim_health;

constexpr u32 TYPE_ID = 0x8004;
constexpr u32 CLASS_WORD = 0x05D04860u;
constexpr u32 NONE = 999;

// state (+192)
constexpr u32 ACTIVATED = 1u << 0;
constexpr u32 OLD_STREAM_BIT = 1u << 2;
constexpr u32 KIND_30CFFA = 1u << 7;
// place_flags (+292)
constexpr u32 PLACE_LOW = 3u;
constexpr u32 PLACE_OWN_ANCHOR = 1u << 3;
// run_flags (+296)
constexpr u32 SCALE_SELECT = 3u;
constexpr u32 SAVED_BIT = 1u << 6;
constexpr u32 USABLE = 1u << 9;
constexpr u32 NODE_ACTIVE = 1u << 10;
// anchor_flags (+676)
constexpr u32 ANCHOR_OWN = 1u << 0;
constexpr u32 ANCHOR_EXPIRY_FLAG8 = 1u << 1;

// Kind hashes read from the class.
constexpr u32 KIND_A = 0xF7E33987u, KIND_B = 0xF5ECFC51u, KIND_HOOKED = 0x3EC2F729u, KIND_SMALL = 0x30CFFAu;
constexpr u32 PROP_KIND = 0xA25F3BB9u, PROP_OWNER_CLASS = 0x975FC22Eu;

// Message kinds.
constexpr u32 MSG_RESET = 0x8075, MSG_EXPIRED = 0x8076, MSG_NODE = 63;

// The newest stream version this class writes.
constexpr u32 VERSION = 3;

// Own primary-table slots.
constexpr VOff VT_PREPARE_MESSAGE = 4_vb;
constexpr VOff VT_ANCHOR_VECTOR = 56_vb;
constexpr VOff VT_MOTION = 100_vb;
constexpr VOff VT_SLOT140 = 140_vb;
constexpr VOff VT_RESET = 272_vb;
constexpr VOff VT_SLOT284 = 284_vb;
// The logic node's slots in the order the companion calls them.
constexpr VOff NODE_DELETE = 4_vb;
constexpr VOff NODE_BEGIN = 8_vb;
constexpr VOff NODE_LEAVE = 16_vb;
constexpr VOff NODE_SIGNAL = 72_vb;
constexpr VOff NODE_START_A = 84_vb;
constexpr VOff NODE_START_B = 88_vb;
constexpr Field<u32, 156> node_flags;
constexpr u32 NODE_WANTS_OBJECT = 1u << 5;
constexpr u32 NODE_SIGNALLED = 1u << 6;
constexpr u32 NODE_SIZE = 160;

inline u32 object_of(u32 c) { return companion::object_part(c); }
inline u32 sim_of(u32 c) { return companion::sim_part(c); }
}  // namespace flyer_companion
