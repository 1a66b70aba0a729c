// The kinds the host's session callback takes from the peers, the least body each needs, and the
// body of the area-hit event.
#pragma once
#include "game/toolkit/toolkit.h"

namespace hostmsg {
constexpr u16 KIND_REMOVE_RECORD = 0x0073;
constexpr u16 KIND_TO_PLAYER = 0x8038;
constexpr u16 KIND_RESTORE = 0x8039;
constexpr u16 KIND_TO_TYPE8009 = 0x8041;
constexpr u16 KIND_SETTINGS_REQUEST = 0x8062;
constexpr u16 KIND_SETTINGS_CHECK = 0x8063;
constexpr u16 KIND_AREA_HITS = 0x8085;
constexpr u16 KIND_CHALLENGE_RESPONSE = 0x8099;
constexpr u16 KIND_UNIT_EVENT = 0x80AA;
constexpr u16 KIND_PLAYER_TEAM = 0x80AB;
constexpr u16 KIND_PLAYER_TEAM_LATER = 0x80AC;  // the answer while the session is not playing
constexpr u16 KIND_STORE = 0x80B1;
constexpr u16 KIND_RESTORED = 0x80B2;
constexpr u16 KIND_HOOK = 0x80B3;
constexpr u16 KIND_STORED = 0x80B4;

constexpr u32 SIZE_REMOVE_RECORD = 4;
constexpr u32 SIZE_RESTORE = 1;
constexpr u32 SIZE_AREA_HITS = 36;
constexpr u32 SIZE_CHALLENGE_RESPONSE = 36;
constexpr u32 SIZE_UNIT_EVENT = 5;
constexpr u32 SIZE_PLAYER_TEAM = 8;

constexpr u32 STORED_ROUTE = 1000;  // the route word of the store acknowledgement
constexpr u32 LINKS = 17;           // peer links a message can arrive on
// An id from here up is never kept back (the counter could not be raised past it).
constexpr u32 RESERVED_ID_LIMIT = 0xFFFFFF00u;

namespace area {
constexpr u32 centre = 0;  // vec3
constexpr Field<float, 12> inner;
constexpr Field<float, 16> outer;
constexpr Field<u32, 20> team;
constexpr Field<u32, 24> source;
constexpr Field<u32, 28> word_28;
constexpr Field<u32, 32> word_32;
static_assert(fields_fit(SIZE_AREA_HITS, inner, outer, team, source, word_28, word_32));
}  // namespace area
}  // namespace hostmsg

// True when `player_id` plays on the link message `m` arrived on (or `m` was made here); logs
// and answers false otherwise.
bool host_link_plays(CpuContext& ctx, u32 m, u32 player_id);
