// The commanders' command table as the image holds it, with every code sent to one code address
// of the test's: the built dispatcher enters a word that names none of its cases through
// call_addr with a0 = the commander and a1 = the command, so a double there sees each report as
// it reaches a commander.
#pragma once
#include "game/sides/entries.h"
#include "tests/support/image_table.h"

namespace logic_test {
inline void command_table_to(u32 at) {
    u32 words[17];
    for (u32& w : words) w = at;
    image_table_put(entry::commander_command_table, words, 17);
}
}  // namespace logic_test
