// Test support for the skeleton and clip loaders: the chunk's payload is a file the real file
// layer opens and reads (its bytes served by tests/platform/memory_file.h), so the handlers' own
// streams, string reads and room checks all run for real; a fresh animation registry, the real
// element arrays on the game heap, and recording doubles for the definition and clip services.
#pragma once
#include <cstring>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/console/entries.h"
#include "game/platform/entries.h"
#include "game/resources/anim/anim_chunks.h"
#include "tests/animation/skeletal_fixture.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/memory_file.h"

namespace anim_test {
constexpr u32 NO_HANDLE = 3;  // past the file table's three handles

// A payload in the making: words, floats, raw bytes and padded strings, little-endian.
struct Payload {
    std::vector<u8> b;
    Payload& word(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    Payload& f(float v) {
        u32 u;
        std::memcpy(&u, &v, 4);
        return word(u);
    }
    Payload& byte(u8 v) {
        b.push_back(v);
        return *this;
    }
    Payload& half(u16 v) {
        b.push_back((u8)v);
        b.push_back((u8)(v >> 8));
        return *this;
    }
    // The characters, a NUL, zero bytes up to a multiple of 4.
    Payload& str(const std::string& s) {
        for (char c : s) b.push_back((u8)c);
        b.push_back(0);
        while (b.size() % 4 != 0) b.push_back(0);
        return *this;
    }
    Payload& fill(u32 n, u8 v = 0x5A) {
        b.insert(b.end(), n, v);
        return *this;
    }
};

inline u32 g_handle = NO_HANDLE;        // the file the last chunk was served in
inline bool g_files_ready = false;     // the file layer made ready on the guest main thread
inline std::vector<std::string> g_calls;      // service calls in order
// How far the handler read into the chunk's payload: its handle's position.
inline u32 file_pos(CpuContext& ctx) { return gcall<entry::file_position>(ctx, g_handle); }

inline void note(const std::string& what) { g_calls.push_back(what); }
// Handing a definition a bounds object releases the one it holds through the bounds box class's
// table, whose release slot is not known yet: that hand-over is noted instead.
inline void set_bounds_object(CpuContext& ctx, u32) { note("bounds_object " + std::to_string(rd32(ctx.a1() + 4))); }
// A bounds shape of these tests: a marker word, then one word read from the stream.
inline void shape_construct(CpuContext& ctx, u32) { wr32(ctx.a0(), 0x5AA5u); }
inline void shape_load(CpuContext& ctx, u32) {
    const u32 shape = ctx.a0(), stream = ctx.a1(), remap = ctx.a2();
    gcall_virtual(ctx, stream, stream_slot::read, 4u, shape + 4);
    note("shape_load remap " + std::to_string(remap));
}
// Model definitions made so far: those alive on the heap and those deleted since (each deleted
// definition lets go of its owned object once).
inline size_t defs_made() { return skel_test::live_defs().size() + skel_test::g_released_auxes.size(); }
}  // namespace anim_test

class AnimChunkFixture : public SkeletalFixture {
protected:
    void SetUp() override {
        SkeletalFixture::SetUp();
        using namespace anim_test;
        g_handle = NO_HANDLE;
        g_files_ready = false;
        g_calls.clear();
        stream_test::install_stream_tables();
        register_double(entry::modeldef_set_bounds_object.addr, set_bounds_object);
        // A real run: bounds_shape_construct and bounds_shape_load log once and go on with 0 here.
        stand_in_placeholder("bounds_shape_construct", shape_construct);
        stand_in_placeholder("bounds_shape_load", shape_load);
    }

public:
    // A fresh registry made current, then `body` on the guest main thread.
    void run_loader(const std::function<void(CpuContext&)>& body) {
        run([&](CpuContext& ctx) {
            const u32 reg = gcall<entry::cxx_operator_new>(ctx, mreg::size);
            guest_fill(reg, 0, mreg::size);
            entry::current_model_registry.set(reg);
            body(ctx);
        });
    }

    // Hands `handler` a fixed part (tag, length, version, flags, then `extra` words) and the
    // payload as the file behind the handle; v0 comes back.
    template <const GuestEntry& HANDLER>
    static u32 load(CpuContext& ctx, const char (&tag)[5], i32 version, u32 flags,
                    std::initializer_list<u32> extra, const anim_test::Payload& payload) {
        using namespace anim_test;
        if (!g_files_ready) {
            memory_file::install(ctx, [](u32, GuestFn) {}, true);
            g_files_ready = true;
        }
        if (g_handle != NO_HANDLE) memory_file::close(ctx, g_handle);
        g_handle = memory_file::open(ctx, "CHUNK.BIN", payload.b);
        EXPECT_NE(g_handle, 0xFFFFFFFFu) << "the file layer opens the served chunk";
        GuestFrame fixed(ctx, CHUNK_BUFFER_SIZE);
        guest_fill(fixed.at(0), 0, CHUNK_BUFFER_SIZE);
        const u32 fixed_size = 16 + 4 * (u32)extra.size();
        set(fixed.at(0), chunk_head::tag, chunk_tag(tag));
        set(fixed.at(0), chunk_head::length, fixed_size + (u32)payload.b.size());
        set(fixed.at(0), chunk_head::version, (u32)version);
        set(fixed.at(0), chunk_head::flags, flags);
        u32 at = 16;
        for (u32 w : extra) {
            wr32(fixed.at(at), w);
            at += 4;
        }
        entry::loader_chunk_open.set(1);
        entry::loader_chunk_handle.set(g_handle);
        entry::loader_chunk_end.set((u32)payload.b.size());
        const u32 r = gcall<HANDLER>(ctx, fixed.at(0), g_handle);
        entry::loader_chunk_open.set(0);
        return r;
    }

    static u32 find_def(CpuContext& ctx, const std::string& name) {
        return gcall<entry::keyed_lookup_word_by_name>(ctx, entry::current_model_registry.get(), guest_text(ctx, name));
    }
    static u32 find_clip(CpuContext& ctx, const std::string& name) {
        const u32 h = gcall<entry::hash_path>(ctx, guest_text(ctx, name));
        const u32 node = tree_find(entry::current_model_registry.get() + mreg::clips, h, CLIP_NODE_LEFT, true);
        return node == 0 ? 0 : node + 4;
    }
    static std::string text_at(u32 p) {
        std::string s;
        for (; p != 0 && rd8(p) != 0 && s.size() < 1024; ++p) s.push_back((char)rd8(p));
        return s;
    }
};
