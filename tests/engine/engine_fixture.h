// Test support for the engine tables: the kernel and the game heap in this process, the
// IndexPool class's table in place, and doubles for the render backend's slot hooks and the
// resource loader. The doubles record what they are asked in `calls()`. The path-stem hash is
// the real one (case folded, back slashes as slashes, the text before the last dot).
#pragma once
#include <cctype>
#include <functional>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/platform/platform.h"
#include "game/render/entries.h"
#include "game/resources/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/platform/platform_fixture.h"

namespace engine_test {
inline std::vector<std::string> g_calls;
inline std::function<void(CpuContext&)> g_body;
inline std::function<void(CpuContext&, u32)> g_on_flush;  // run by the flush-hook double
inline std::function<void(CpuContext&, u32)> g_on_release;

inline std::string fmt(const char* f, u32 a = 0, u32 b = 0) {
    char line[96];
    std::snprintf(line, sizeof line, f, a, b);
    return line;
}

inline void slot_release(CpuContext& ctx, u32) {
    g_calls.push_back(fmt("render release %u", ctx.a0()));
    if (g_on_release) g_on_release(ctx, ctx.a0());
}
inline void flush_hook(CpuContext& ctx, u32) {
    g_calls.push_back(fmt("flush %u", ctx.a1()));
    if (g_on_flush) g_on_flush(ctx, ctx.a1());
}
inline void file_load(CpuContext& ctx, u32) {
    g_calls.push_back(fmt("load bank %d", (u32)entry::idmap_current_bank.get()));
    ctx.v0() = 7;
}
inline void body_main(CpuContext& ctx, u32) { g_body(ctx); }
}  // namespace engine_test

inline std::vector<std::string>& calls() { return engine_test::g_calls; }

class EngineFixture : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        using namespace engine_test;
        g_calls.clear();
        g_on_flush = nullptr;
        g_on_release = nullptr;
        put_vtable(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
        register_double(entry::render_slot_release.addr, slot_release);
        register_double(entry::render_slot_flush_hook.addr, flush_hook);
        register_double(entry::resource_file_load.addr, file_load);
    }
    // Runs `body` on the guest main thread; a fatal error fails the test.
    void run(std::function<void(CpuContext&)> body) {
        engine_test::g_body = std::move(body);
        run_main(engine_test::body_main);
        EXPECT_EQ(fatal_message, "");
    }
};

// A guest string on the heap (freed with the heap's other blocks at the end of the test).
inline u32 guest_text(CpuContext& ctx, const std::string& s) {
    const u32 p = gcall<entry::cxx_operator_new_array>(ctx, (u32)s.size() + 1);
    for (size_t i = 0; i <= s.size(); ++i) wr8(p + (u32)i, i < s.size() ? (u8)s[i] : 0);
    return p;
}
