// Test support for the platform layer's small services: the game heap made ready as a real run
// finds it (with queries of the blocks it holds), a call log that the doubles write to, and
// helpers to register doubles that record their arguments.
#pragma once
#include <algorithm>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/platform/platform.h"
#include "tests/support/guest_fixture.h"

namespace services_test {
constexpr u32 SCRATCH = 0x09200000u;

inline std::vector<std::string> g_calls;

inline void note(const std::string& s) { g_calls.push_back(s); }
inline std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// Whether `block` is a block the heap has handed out and not taken back.
inline bool heap_holds(u32 block) {
    const std::vector<u32> live = heap_live_blocks();
    return std::binary_search(live.begin(), live.end(), block);
}
// Whether live `block` was made for `bytes` bytes: the heap rounds a request up to whole
// 16-byte steps of chunk (12 usable bytes at the least), so a block taken fresh holds the bytes
// with less than a step to spare.
inline bool heap_block_made_for(u32 block, u32 bytes) {
    return heap_holds(block) && heap_block_size(block) >= bytes && heap_block_size(block) < std::max(bytes, 12u) + 16;
}
}  // namespace services_test

class ServicesFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        using namespace services_test;
        g_calls.clear();
        use_real_heap();
    }
    const std::vector<std::string>& calls() const { return services_test::g_calls; }
    size_t live_blocks() const { return heap_live_blocks().size(); }
};
