// Shared names of the game's entry routines, top-level modes and session start.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

// Values of the top-level mode word and its request word.
constexpr i32 TOP_MODE_BOOT = 0;
constexpr i32 TOP_MODE_GAME = 1;
constexpr i32 TOP_MODE_HUB = 2;
constexpr i32 TOP_MODE_EXIT = 3;
constexpr i32 TOP_MODE_TITLE = 4;
constexpr i32 TOP_MODE_MENU = 5;

// The session mode that the menu hands to the hub rather than to the game.
constexpr i32 SESSION_MODE_HUB = 6;

// Ends the open session, if there is one, and clears the player slots. The game image has no
// routine of its own for this: its callers carry the steps inline.
void session_end_if_active(CpuContext& ctx);
