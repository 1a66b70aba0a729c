// Test support: the order in which the game heap took larger blocks back, whatever their sizes.
// A block too big for the fast lists, given back while both its neighbours in memory are still in
// use, goes to the front of the heap's unsorted list, and stays there until the next allocation
// sorts that list out. Read from its head, the list holds such blocks last-freed first.
#pragma once
#include <algorithm>
#include <vector>
#include "game/platform/entries.h"
#include "runtime/core/guest_memory.h"

namespace heap_order {
constexpr u32 UNSORTED_LIST = 56;  // the heap's state record: the unsorted list's head chunk
constexpr u32 LIST_FORWARD = 8;    // a listed chunk's link to the next one
constexpr u32 BLOCK_AT = 8;        // a block lies this far into its chunk

// The unsorted list's front at its making; `released` then gives the blocks put there since, in
// the order of their release. A block that merged with a free neighbour, or the top, does not show.
class LargeWatch {
public:
    LargeWatch() : front_(rd32(head() + LIST_FORWARD)) {}
    std::vector<u32> released() const {
        std::vector<u32> out;
        for (u32 c = rd32(head() + LIST_FORWARD), n = 0; c != 0 && c != head() && c != front_ && n < 100000;
             c = rd32(c + LIST_FORWARD), ++n)
            out.push_back(c + BLOCK_AT);
        std::reverse(out.begin(), out.end());
        return out;
    }

private:
    static u32 head() { return entry::heap_state + UNSORTED_LIST; }
    u32 front_;
};
}  // namespace heap_order
