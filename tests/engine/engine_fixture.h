// Test support for the engine tables: the kernel and the game heap in this process, the
// IndexPool class's table in place, and the game's own render backend and resource loader. The
// render backend's slot release is the real one: `load_texture` puts a real texture in a slot to
// see it go; `serve_resource_file` serves a resource file the real loader reads, and `calls()`
// notes each file the system is asked to open with the id map's bank at that moment. The
// path-stem hash is the real one (case folded, back slashes as slashes, the text before the last
// dot).
#pragma once
#include <algorithm>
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
#include "game/render/textures.h"
#include "game/resources/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/memory_file.h"
#include "tests/platform/platform_fixture.h"
#include "tests/resources/idle_loader.h"

namespace engine_test {
inline std::vector<std::string> g_calls;
inline std::function<void(CpuContext&)> g_body;
inline std::function<void(CpuContext&, u32)> g_on_flush;  // run by the flush-hook double

inline std::string fmt(const char* f, u32 a = 0, u32 b = 0) {
    char line[96];
    std::snprintf(line, sizeof line, f, a, b);
    return line;
}

inline void flush_hook(CpuContext& ctx, u32) {
    g_calls.push_back(fmt("flush %u", ctx.a1()));
    if (g_on_flush) g_on_flush(ctx, ctx.a1());
}
// The system's open call under the file layer: notes the device path and the id map's bank.
inline void io_open_noted(CpuContext& ctx) {
    g_calls.push_back("open " + memory_file::guest_text(ctx.a0()) + " bank " + std::to_string(entry::idmap_current_bank.get()));
    memory_file::io_open(ctx);
}
// A test address for the file stream's handle accessor (its class table's slot holds a word not
// known here).
constexpr u32 STREAM_HANDLE_FN = 0x08910100u;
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
        files_ready_ = false;
        put_vtable(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
    }
    // Runs `body` on the guest main thread; a fatal error fails the test.
    void run(std::function<void(CpuContext&)> body) {
        engine_test::g_body = std::move(body);
        run_main(engine_test::body_main);
        EXPECT_EQ(fatal_message, "");
    }
    // The render backend's flush hook is an empty function of the game's: no real run does
    // anything inside the id map's flush walk. A test of what the walk does with work asked for
    // from inside it puts this double there; it notes "flush <slot>" and runs `fn`.
    void flush_hook_runs(std::function<void(CpuContext&, u32)> fn) {
        engine_test::g_on_flush = std::move(fn);
        register_double(entry::render_slot_flush_hook.addr, engine_test::flush_hook);
    }
    // The file layer over files memory_file serves (set up once, on the guest main thread).
    void files_ready(CpuContext& ctx) {
        if (files_ready_) return;
        memory_file::install(ctx, [](u32, GuestFn) {}, true);
        // The loader writes the data cache back once an image is in memory.
        import_double("sceKernelDcacheWritebackAll", [](CpuContext& c) { c.v0() = 0; });
        import_double("sceIoOpen", engine_test::io_open_noted);
        files_ready_ = true;
    }
    // Serves `name` as a resource file without chunks, for the real resource loader: the image's
    // signatures and stream tables, with the loader's own handle accessor in the file stream's
    // accessor slot.
    void serve_resource_file(CpuContext& ctx, const std::string& name) {
        files_ready(ctx);
        std::string path = std::string(memory_file::PREFIX) + name;
        std::transform(path.begin(), path.end(), path.begin(), [](char ch) { return (char)std::toupper((unsigned char)ch); });
        memory_file::g_files[path] = {'B', 'r', 'a', 's', 's', 'D', 'a', 't', 0, 0, 0, 0};
        loader_test::idle_loader_put([this](u32 at, GuestFn fn) { register_double(at, fn); }, engine_test::STREAM_HANDLE_FN);
    }
    // A 2x2 4-bit texture in `handle`'s slot, made by the real texture loader from a file that
    // memory_file serves (the first call sets the file layer up). Returns the slot's record; its
    // pixels and palette are blocks of their own.
    u32 load_texture(CpuContext& ctx, u32 handle) {
        files_ready(ctx);
        std::vector<u8> bytes = {2, 0, 2, 0, 0, 0, 4, 0};  // width, height, reserved, format 4, no more levels
        bytes.resize(8 + 2 + 64, 0x5A);                    // the pixels, then the 16-colour palette
        const u32 file = memory_file::open(ctx, "TEXTURE.BIN", bytes);
        gcall<entry::gfx_create_texture>(ctx, file, (u32)bytes.size(), handle, 0u);
        memory_file::close(ctx, file);
        return gcall<entry::gfx_texture_get>(ctx, handle);
    }
    // The texture in `handle`'s slot is gone: the slot is empty and `record` with its pixels and
    // palette left the heap.
    struct Texture {
        u32 record, pixels, palette;
    };
    Texture texture_in(CpuContext& ctx, u32 handle) {
        const u32 rec = load_texture(ctx, handle);
        EXPECT_NE(rec, 0u);
        return rec != 0 ? Texture{rec, get(rec, texrec::pixels), get(rec, texrec::palette)} : Texture{};
    }
    static ::testing::AssertionResult texture_released(u32 handle, const Texture& t) {
        if (rd32(entry::texture_table + 4 * handle) != 0) return ::testing::AssertionFailure() << "slot " << handle << " still holds a record";
        const std::vector<u32> live = heap_live_blocks();
        for (u32 b : {t.record, t.pixels, t.palette})
            if (std::find(live.begin(), live.end(), b) != live.end()) return ::testing::AssertionFailure() << "block " << b << " still live";
        return ::testing::AssertionSuccess();
    }

private:
    bool files_ready_ = false;
};

// A guest string on the heap (freed with the heap's other blocks at the end of the test).
inline u32 guest_text(CpuContext& ctx, const std::string& s) {
    const u32 p = gcall<entry::cxx_operator_new_array>(ctx, (u32)s.size() + 1);
    for (size_t i = 0; i <= s.size(); ++i) wr8(p + (u32)i, i < s.size() ? (u8)s[i] : 0);
    return p;
}
