// Test support for the platform layer's small services: a guest heap double that hands out
// blocks from an arena and tracks which are still live, a call log that the doubles write to,
// and helpers to register doubles that record their arguments.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/platform/platform.h"
#include "tests/support/guest_fixture.h"

namespace services_test {
constexpr u32 ARENA = 0x09400000u, ARENA_END = 0x09800000u;
constexpr u32 SCRATCH = 0x09200000u;

inline std::vector<std::string> g_calls;
inline std::map<u32, u32> g_live;  // block -> size
inline u32 g_next = ARENA;
inline u32 g_frees = 0;

inline void note(const std::string& s) { g_calls.push_back(s); }
inline std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// mem_alloc (a0 size) and mem_free (a0 block) over the arena.
inline void arena_alloc(CpuContext& ctx, u32) {
    const u32 n = (ctx.a0() + 15u) & ~15u;
    if (g_next + n > ARENA_END) return void(ctx.v0() = 0);
    ctx.v0() = g_next;
    g_live[g_next] = ctx.a0();
    g_next += n;
}
inline void arena_free(CpuContext& ctx, u32) {
    if (ctx.a0() != 0) {
        g_live.erase(ctx.a0());
        ++g_frees;
    }
    ctx.v0() = 0;
}
}  // namespace services_test

class ServicesFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        using namespace services_test;
        g_calls.clear();
        g_live.clear();
        g_next = ARENA;
        g_frees = 0;
        register_double(entry::mem_alloc, arena_alloc);
        register_double(entry::mem_free, arena_free);
    }
    const std::vector<std::string>& calls() const { return services_test::g_calls; }
    size_t live_blocks() const { return services_test::g_live.size(); }
};
