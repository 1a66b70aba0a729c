// The ground vehicle's companion (type 0x801e): the vehicle companion base (+0..+667), its own
// words +668..+727, then its simulation part (+728) and its game-object part (+808) as virtual
// bases, 868 bytes in all; and the 240-byte state record it sends in messages 108 and 109, which
// the ground vehicle's entity takes in.
#pragma once
#include "game/entities/companion/companion.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/toolkit/toolkit.h"

namespace gcomp {
// Words of the bases this class reads or writes, under the roles they play here.
inline constexpr auto team = companion::team;
inline constexpr auto entity_id = companion::controller_id;   // 999: none; 1000..99999 network ids
constexpr Field<u32, 8> aux_ref_key2;                          // a reference pair: key2, then key1
constexpr Field<u32, 12> aux_ref_key1;
constexpr Field<u8, 28> base_state_byte0;                      // cleared by a wreck message
constexpr Field<u32, 100> target_id;                           // posted to the node when it starts
inline constexpr auto companion_flags = companion::flags;
inline constexpr auto companion_node = companion::logic_node;
inline constexpr auto class_record = vehicle_companion::properties;
inline constexpr auto link_word = vehicle_companion::link_target;
inline constexpr auto kind_flags = vehicle_companion::flags_a;
inline constexpr auto setup_flags = vehicle_companion::flags_b;
inline constexpr auto status_flags = vehicle_companion::flags_c;
inline constexpr auto peer_id = vehicle_companion::ring_next;
inline constexpr auto host_id = vehicle_companion::ring_head;  // its own id when it stands alone
inline constexpr auto member_id = vehicle_companion::occupant;

// Own words.
constexpr Field<u32, 668> vc_flags;
constexpr Field<u8, 672> reset_wreck;     // wreck state brought by a load, shown by the next set-up
constexpr Field<u8, 673> wreck_by_net;
constexpr Field<float, 676> aim_pitch;
constexpr Field<float, 680> aim_yaw;
constexpr Field<float, 684> persist_value;
constexpr Field<u32, 688> turret_mode;    // bit 0: part A named by the class, bit 1: part B
constexpr Field<u32, 692> mount_index;    // 0..7 on the host
constexpr Field<u32, 696> anchor_id;      // 999: none
constexpr Field<u32, 700> last_entity_id;
constexpr Field<u8, 704> side0;
constexpr Field<u8, 705> side1;
constexpr Field<u8, 706> hold_enabled;
constexpr Field<float, 708> hold_timer;
constexpr Field<u32, 712> last_team;
constexpr Field<u32, 716> avail_state;
constexpr Field<float, 720> hold_time_1;
constexpr Field<float, 724> hold_time_2;
constexpr u32 SIM_AT = 728, OBJECT_AT = 808, size = 868;
static_assert(vehicle_companion::size == vc_flags.offset);
static_assert(fields_fit(SIM_AT, vc_flags, reset_wreck, wreck_by_net, aim_pitch, aim_yaw, persist_value, turret_mode,
                         mount_index, anchor_id, last_entity_id, side0, side1, hold_enabled, hold_timer, last_team,
                         avail_state, hold_time_1, hold_time_2));

// Bits of vc_flags.
constexpr u32 VC_MOUNTED = 1u << 0;       // attached to the host once
constexpr u32 VC_WRECKED = 1u << 1;
constexpr u32 VC_CLASS_FLAG = 1u << 2;
constexpr u32 VC_SWEEP = 1u << 3;         // travels in the state record
constexpr u32 VC_ANCHOR_BOUND = 1u << 4;  // availability follows avail_state
constexpr u32 VC_STAND_ALONE = 1u << 5;

// Bits of the base words this class touches.
constexpr u32 CF_ACTIVE = 1u << 0, CF_MAY_ACTIVATE = 1u << 2;
constexpr u32 KF_BIT0 = 1u << 0;
constexpr u32 SETUP_BIT2 = 1u << 2;
constexpr u32 SF_WRECKED = 1u << 3, SF_BIT4 = 1u << 4;

// avail_state values.
constexpr u32 AVAIL_WAITING = 0, AVAIL_FIRST_HOLD = 1, AVAIL_READY = 2, AVAIL_INITIAL = 3, AVAIL_WRECKED = 4;

constexpr u32 TYPE_ID = 0x801e;
constexpr u32 CLASS_KEY = 0xcc9870f0u;
constexpr u32 NONE = 999;
constexpr u32 NO_TEAM = 4;
constexpr u32 MOUNT_POINTS = 8;
// The newest saved-state version.
constexpr u32 VERSION = 7;

// The simulation part's words this class writes: the shape reference (with its second word).
constexpr Field<u32, 16> sim_shape_ref;
constexpr Field<u32, 20> sim_shape_ref2;

// The logic receiver's slots the companion calls.
constexpr VOff NODE_DELETE = 4_vb;
constexpr VOff NODE_START = 8_vb;
constexpr VOff NODE_STOP = 16_vb;
constexpr VOff NODE_ACTIVATE = 72_vb;

inline u32 object_of(u32 c) { return companion::object_part(c); }
inline u32 sim_of(u32 c) { return companion::sim_part(c); }
inline u32 own_id(u32 c) { return vehicle_companion::own_id(c); }
inline bool is_mounted(u32 c) { return get(c, host_id) != own_id(c); }
inline bool is_wrecked(u32 c) { return (get(c, vc_flags) & VC_WRECKED) != 0; }
inline bool anchor_bound(u32 c) { return (get(c, vc_flags) & VC_ANCHOR_BOUND) != 0; }

// The simulation part's shape reference becomes `ref` (its second word 0; flag bit 10 says
// whether one is set), and the body's shape is rebuilt from it.
void shape_set(CpuContext& ctx, u32 c, u32 ref);
// How far the hold has come: the timer over the first hold time, within the image's bound; 0
// while the first hold time is not positive.
float hold_progress(u32 c);

// ---- The state record (messages 108 and 109) ------------------------------------------------------
// Bytes 0..195 are every companion's common part; the ground vehicle's own follow.
namespace rec {
constexpr Field<u32, 196> host_id;
constexpr Field<u32, 200> member_id;      // the entity stores it with vehicle_entity_set_occupant
constexpr Field<u32, 204> peer_id;
constexpr Field<u32, 208> net_word;       // the entity's selected target
constexpr Field<u32, 212> status_flags;
constexpr Field<u32, 216> setup_flags;
constexpr Field<float, 220> aim_pitch;
constexpr Field<float, 224> aim_yaw;
constexpr Field<u32, 228> mount_index;
constexpr Field<u8, 232> sweep;           // 0 or 1
constexpr Field<u8, 233> avail_state;
constexpr Field<float, 236> hold_progress;
constexpr u32 size = 240;
constexpr u32 descriptor_count = 50;      // 38 common, 12 own
static_assert(fields_fit(size, host_id, member_id, peer_id, net_word, status_flags, setup_flags, aim_pitch, aim_yaw,
                         mount_index, sweep, avail_state, hold_progress));
}  // namespace rec
}  // namespace gcomp
