// Hooks for the dedicated server and the player cap, called by the game's session and flow code
// at set places with that code's CpuContext. They read and change the caller's registers
// and guest words at fixed addresses. Game code includes this header to call them.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

// Guest words and bytes the hooks use.
constexpr u32 SESSION_HOST_BYTE = 0x08C61870u;      // u8: this machine hosts
constexpr u32 SESSION_NETWORKED_BYTE = 0x08DD83E0u; // u8: networked session
constexpr u32 SESSION_LOCAL_PLAYERS = 0x08C61874u;  // number of local players
constexpr u32 SESSION_PLAYER_LIMIT = 0x08C61878u;   // the player-limit console variable
constexpr u32 SESSION_SERVER_BYTE = 0x08CA5B00u;    // u8: running the session as server
constexpr u32 SESSION_SLOTS = 0x08DD8290u;          // 16 slot records of 16 bytes
constexpr u32 SESSION_SLOT_SIZE = 16;
constexpr u32 SESSION_SLOTS_MAX = 16;
constexpr u32 SESSION_SLOT_COUNT = 0x08DD8390u;
constexpr u32 SESSION_LOCAL_SLOT = 0x08DD8398u;     // index of this machine's slot
constexpr u32 SLOT_USED = 0;                        // slot word: not 0 when in use
constexpr u32 SLOT_LEAVING = 12;                    // slot word: 0 while the slot is active
constexpr u32 GAME_MODE_FLAGS = 0x08DD9230u;        // ModeFlags
constexpr u32 CURRENT_CONFIG_RECORD = 0x08DD922Cu;  // map being loaded
constexpr u32 ZONE_PATH_TABLE = 0x08DD73ACu;        // 20 path addresses
constexpr u32 ZONE_PATH_TABLE_MAX = 20;
constexpr u32 ZONE_PATH_COUNT = 0x08C6181Cu;
constexpr u32 ZONE_PATH_BLOCK_SIZE = 1024;

constexpr u32 PLAYER_LIMIT_MAX = 16;
constexpr u32 SESSION_OPTION_LOCAL_SLOT = 0x40000000u;  // packed session options, bit 30

// Set once this session has announced "server is up"; reset whenever a dedicated server hosts a
// new session. Touched by guest threads only.
extern bool server_up_announced;

// session_register_variables: raises the player-limit variable's upper bound (a3) to 16.
void player_limit_hook(CpuContext& ctx);
// session_start: s0 = hosts, s1 = networked, s2 = local players.
void session_start_hook(CpuContext& ctx);
// has_local_authority: s1 = the authority answer for query 0.
void dedicated_force_flag_hook(CpuContext& ctx);
// session_options_pack (both forms): v0 = the packed option word.
void dedicated_slot_flag_hook(CpuContext& ctx);
// gameflow_state_frontend: v0 = ModeFlags.
void dedicated_force_result_hook(CpuContext& ctx);
// zone_load_all: v0 = zone files loaded so far; the hook's v0 is the caller's result.
void zone_files_hook(CpuContext& ctx);

// Forgets the extra zone-path blocks and the announcement (tests).
void server_hooks_reset_for_test();
