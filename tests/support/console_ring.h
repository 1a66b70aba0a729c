// Reading what the console's ring of lines took: 8-bit copies of its UTF-16 texts, oldest first.
#pragma once
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/console/entries.h"
#include "runtime/core/guest_memory.h"

// The ring's lines, and the ring emptied so the next call sees only what came after.
inline std::vector<std::string> console_ring_take() {
    std::vector<std::string> out;
    const i32 n = entry::console_line_count.get();
    for (i32 i = 0; i < n; ++i) {
        std::string line;
        const u32 slot = (u32)(entry::console_line_oldest.get() + i) % CONSOLE_RING_LINES;
        u32 at = rd32(entry::console_line_table.get() + 4 * slot);
        for (u32 k = 0; k < CONSOLE_RING_UNITS && rd16(at) != 0; ++k, at += 2) line.push_back((char)rd16(at));
        out.push_back(line);
    }
    entry::console_line_count.set(0);
    return out;
}
