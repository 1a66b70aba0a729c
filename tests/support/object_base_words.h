// The common object record that leads a saved object's own fields, in the words the object
// model's record reader takes: layout 3 without the replicated block, then no links. Tests of the
// classes that read such a record and drop or keep only its summary put it in their streams.
#pragma once
#include <vector>
#include "game/toolkit/toolkit.h"

namespace object_base_words {
inline std::vector<u32> record(u32 name, u32 category, u8 state_on = 1, u8 gate = 1) {
    return {3u, name, category, u32{state_on} | u32{gate} << 8, 0u};
}
inline void append_bytes(std::vector<u8>& out, const std::vector<u32>& words) {
    for (const u32 w : words)
        for (u32 i = 0; i < 4; ++i) out.push_back(static_cast<u8>(w >> (8 * i)));
}
}  // namespace object_base_words
