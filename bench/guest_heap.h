// Readings of the real game heap (bench::use_real_heap) that a benchmark reports as counters:
// what its loop left behind on the heap, instead of a count taken at a stand-in allocator.
#pragma once
#include <array>
#include "game/platform/platform.h"
#include "runtime/core/types.h"

namespace bench {

// The heap's state record as it stands: any allocation or release changes it (a block taken from
// the top, a block put in or taken from a free list).
using HeapState = std::array<u8, HEAP_STATE_SIZE>;
HeapState heap_state_bytes();
// How many blocks the heap has handed out and not taken back (0 before its first allocation),
// read from its chunk headers and fast lists; a block waiting in a fast list is free. Neither
// reading takes a host allocation, so both may sit beside a host allocation count.
u32 heap_live_block_count();

// Holds the heap's state at its making; changed() is 1 when the state record differs now (a
// block still held, or one taken and given back), live_delta() the live blocks gained since.
class HeapProbe {
public:
    HeapProbe() : state_(heap_state_bytes()), live_(heap_live_block_count()) {}
    double changed() const { return heap_state_bytes() != state_ ? 1.0 : 0.0; }
    double live_delta() const { return (double)heap_live_block_count() - (double)live_; }

private:
    HeapState state_;
    u32 live_;
};

}  // namespace bench
