// The image's table from the online status to the mode the online step moves to stands in here,
// in the layout our code reads (session_mode.cpp): one word for each status 0 to 5, the mode or
// KEEP. A test whose session checks the online service puts it in place, as the start-up would
// have found it in the image.
#pragma once
#include "game/netlayer/platform/entries.h"
#include "tests/support/image_table.h"

namespace online_mode_table_test {
constexpr u32 KEEP = 0xFFFFFFFFu;
constexpr u32 STATUSES = 6;
// Off and still checking leave the mode; online is ready; the three failures are the three
// outcome modes in their order.
inline constexpr u32 WORDS[STATUSES] = {KEEP, KEEP, 2, 8, 9, 10};

inline void online_mode_table_put(const u32* words = WORDS) {
    image_table_put(entry::netsession_online_mode_table, words, STATUSES);
}
}  // namespace online_mode_table_test
