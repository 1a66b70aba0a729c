// The hub's two phase tables stand in for the image's, in the layout our code reads (turn_hub.h):
// each phase code selects the component of its phase (code 1 keeps the current one), and the
// phase key asks for the next phase from income, site actions, move selection and redistribution.
// A test that switches phases or presses the phase key puts them in place, as the start-up would
// have found them in the image.
#pragma once
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "tests/support/image_table.h"

namespace hub_phase_tables_test {
enum : u32 { SELECT = 0, KEEP = 1, STORE_ONLY = 2 };
// The component's place among the eleven in the hub's field order.
enum : u32 { REFRESH, INCOME, SITE_ACTION, MOVE_SELECTION, MOVE_ORDER, AUTO_BATTLE, BATTLE, MOVE_RESULT, REDISTRIBUTION, TURN_START, GAME_END };
enum : u32 { KEY_3, KEY_4, KEY_9, KEY_10, KEY_HAND_OVER, KEY_NOTHING };

// The switch's 12 entries, two words each.
inline constexpr u32 PHASE_WORDS[2 * hub::PHASE_COUNT] = {
    SELECT, REFRESH,     KEEP,   0,           SELECT, INCOME,         SELECT, SITE_ACTION,
    SELECT, MOVE_SELECTION, SELECT, MOVE_ORDER, SELECT, BATTLE,       SELECT, AUTO_BATTLE,
    SELECT, MOVE_RESULT, SELECT, REDISTRIBUTION, SELECT, TURN_START,  SELECT, GAME_END,
};
// The phase key's 13 entries, one word each.
inline constexpr u32 KEY_WORDS[PHASE_KEY_CODES] = {
    KEY_NOTHING, KEY_NOTHING, KEY_3,       KEY_4,       KEY_9,       KEY_NOTHING, KEY_NOTHING,
    KEY_NOTHING, KEY_NOTHING, KEY_10,      KEY_NOTHING, KEY_NOTHING, KEY_NOTHING,
};

inline void hub_phase_tables_put() {
    image_table_put(entry::hub_phase_table, PHASE_WORDS, 2 * hub::PHASE_COUNT);
    image_table_put(entry::hub_phase_key_table, KEY_WORDS, PHASE_KEY_CODES);
}
}  // namespace hub_phase_tables_test
