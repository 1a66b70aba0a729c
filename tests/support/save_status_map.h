// The image's status map of the save operations stands in here, in the layout our code reads
// (game/console/services/save_operations.cpp): one word per start or dialog result 0 to 4, the
// state its case yields. A test whose save, load or delete ends puts it in place, as the start-up
// would have found it in the image.
#pragma once
#include "game/console/services/entries.h"
#include "tests/support/image_table.h"

namespace save_status_map_test {
constexpr u32 RESULTS = 5;
// Results 0 to 2 keep their number; a failure (3) gives 4 and a dialog that could not run (4) 3.
inline constexpr u32 WORDS[RESULTS] = {0, 1, 2, 4, 3};

inline void save_status_map_put(const u32* words = WORDS) {
    image_table_put(image_data_stand_in(entry::save_status_map), words, RESULTS);
}
}  // namespace save_status_map_test
