// The platform glue's ad hoc state word and the helpers its users share.
#pragma once
#include "game/toolkit/toolkit.h"

// Values of the ad hoc state word. 5 to 7 are never entered.
constexpr i32 ADHOC_DOWN = 0;           // modules not started
constexpr i32 ADHOC_UP = 1;             // started, not in a group
constexpr i32 ADHOC_CONNECTING = 2;
constexpr i32 ADHOC_CONNECTED = 3;
constexpr i32 ADHOC_DISCONNECTING = 4;
constexpr i32 ADHOC_WLAN_OFF = 8;

// The state word, read under its semaphore once the semaphore exists.
i32 netplat_adhoc_state_get(CpuContext& ctx);

// The 8-byte address record of the layer: an IPv4 word with bytes 4 and 5 zero, or a MAC in
// bytes 0 to 5. Six 0xFF bytes reach every machine.
namespace netaddr {
constexpr Field<u32, 0> word0;
constexpr Field<u32, 4> word1;  // bytes 4 to 7 as one word, for copies
constexpr Field<u16, 4> half4;
constexpr Field<u16, 6> unused6;
constexpr u32 size = 8;
static_assert(fields_fit(size, word0, word1, half4, unused6));
inline void copy(u32 to, u32 from) {
    set(to, word0, get(from, word0));
    set(to, word1, get(from, word1));
}
}  // namespace netaddr

// The port every host listens on.
constexpr u16 NETPLAT_GAME_PORT = 3658;
