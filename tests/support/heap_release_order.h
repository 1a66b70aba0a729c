// Test support: the order in which the game heap took small blocks back. A small block given
// back goes to the front of the heap's fast list for its size, so that list, read from its head,
// holds the blocks of that size last-freed first. Blocks of one size freed one after another can
// then be read back in the order of their release.
#pragma once
#include <algorithm>
#include <vector>
#include "game/platform/entries.h"
#include "runtime/core/guest_memory.h"

namespace heap_order {
constexpr u32 FAST_LISTS = 4;  // the heap's state record: eleven fast-list heads from here
constexpr u32 FAST_LIST_COUNT = 11;
constexpr u32 CHUNK_HEADER = 8;  // a block lies this far into its chunk; the link is its first word

// The blocks of the fast list that holds `block`, in the order they were given back (the first
// freed first). Empty when `block` is in no fast list (live, or a large block).
inline std::vector<u32> released_with(u32 block) {
    for (u32 i = 0; i < FAST_LIST_COUNT; ++i) {
        std::vector<u32> list;
        for (u32 c = rd32(entry::heap_state + FAST_LISTS + 4 * i), n = 0; c != 0 && n < 100000; c = rd32(c + 8), ++n)
            list.push_back(c + CHUNK_HEADER);
        if (std::find(list.begin(), list.end(), block) != list.end()) {
            std::reverse(list.begin(), list.end());
            return list;
        }
    }
    return {};
}

// The fast lists' heads at its making; `released` then gives the small blocks given back since,
// each list's in the order of their release (the lists one after another, smallest size first).
class Watch {
public:
    Watch() {
        for (u32 i = 0; i < FAST_LIST_COUNT; ++i) heads_[i] = rd32(entry::heap_state + FAST_LISTS + 4 * i);
    }
    std::vector<u32> released() const {
        std::vector<u32> out;
        for (u32 i = 0; i < FAST_LIST_COUNT; ++i) {
            std::vector<u32> fresh;
            for (u32 c = rd32(entry::heap_state + FAST_LISTS + 4 * i), n = 0; c != 0 && c != heads_[i] && n < 100000;
                 c = rd32(c + 8), ++n)
                fresh.push_back(c + CHUNK_HEADER);
            out.insert(out.end(), fresh.rbegin(), fresh.rend());
        }
        return out;
    }

private:
    u32 heads_[FAST_LIST_COUNT];
};
}  // namespace heap_order
