// The turn mode: the game flow's activity on the campaign board. Its words are rows of
// game/teams/turnmode/entries.list (and active, record select and cancel of game/campaign/).
#pragma once
#include "game/toolkit/toolkit.h"

namespace turn_mode {
// The six states of the machine the game flow's frame drives.
enum State : i32 { IDLE = 0, PREPARE = 1, LOAD = 2, START = 3, RUN = 4, FINISH = 5 };
constexpr i32 STATE_COUNT = 6;
// What the turn mode writes into the game flow's activity word.
constexpr i32 ACTIVITY_BATTLE = 1;
constexpr i32 ACTIVITY_LEAVE = 4;
constexpr u32 NO_TEAM = 4;
// The UI objects the save prompt opens: the save screen, or the notice that saving is off.
constexpr u32 SAVE_SCREEN_KEY = 0x681C035Fu;
constexpr u32 SAVING_OFF_KEY = 0xC69785B6u;
}  // namespace turn_mode
