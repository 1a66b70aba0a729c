// Test support: the effect layers drawing on the render device started as the game starts it
// (tests/render/started_device.h), inside an open frame. The layer's textures are names held by
// the real id map, each with a texture record as the texture loader leaves one (a 2x2 32-bit
// image); the layer's console flag is registered by the effects' own start-up; the generators'
// image constants are plain values. What the layer draws is read back from the frame's display
// list: texture binds (told apart by the address the texture state points the GE at), lighting
// switched off, depth-function words and the layer's strips (with the first vertex they draw).
#pragma once
#include <string>
#include <utility>
#include <vector>
#include "game/console/entries.h"
#include "game/effects/effect_instance.h"
#include "game/effects/effects.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/particle_quads.h"
#include "game/engine/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/render/textures.h"
#include "game/sdk/gelib.h"
#include "tests/effects/generator_constants.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/render/started_device.h"

namespace fx_device {
constexpr u32 TEXTURE_RECORDS = 0x091D0000u, PIXELS = 0x091D8000u, FLAG_NAME = 0x091DF000u;
constexpr u32 MAX_TEXTURES = 16;

inline void text_put(u32 at, const std::string& s) {
    for (u32 i = 0; i <= s.size(); ++i) wr8(at + i, i < s.size() ? (u8)s[i] : 0);
}

// The record of texture handle h (below MAX_TEXTURES): a 2x2 32-bit image, no more levels, its
// pixels a block of their own, not yet in the EDRAM cache.
inline void texture_record_put(u32 h) {
    const u32 rec = TEXTURE_RECORDS + 0x40 * h;
    guest_fill(rec, 0, texrec::size);
    set(rec, texrec::width, u16{2});
    set(rec, texrec::height, u16{2});
    set(rec, texrec::format, u8{3});
    set(rec, texrec::pixels, PIXELS + 0x400 * h);
    set(rec, texrec::cache_handle, -1);
    wr32(entry::texture_table + 4 * h, rec);
}

// The texture a texture-address word points the GE at: its handle, or -1 when no record here
// holds that image (in main memory or in the EDRAM cache).
inline i32 texture_at(CpuContext& ctx, u32 addr24) {
    for (u32 h = 0; h < MAX_TEXTURES; ++h) {
        const u32 rec = rd32(entry::texture_table + 4 * h);
        if (rec == 0) continue;
        if ((get(rec, texrec::pixels) & 0xFFFFFFu) == addr24) return (i32)h;
        const i32 cached = get(rec, texrec::cache_handle);
        if (cached != -1) {
            const u32 a = gcall<entry::gfx_texcache_address>(ctx, (u32)cached);
            if (a != 0 && (a & 0xFFFFFFu) == addr24) return (i32)h;
        }
    }
    return -1;
}

// Reads the display list from where it last stopped to its write pointer, as lines: "bind <h>"
// for a texture the GE is pointed at, "lighting off", "depth <arg>" for a depth-function word,
// and "strip <n> from <v>" for a draw of n layer vertices starting at vertex v of the frame's half.
// It also keeps what it read: the last texture the GE was pointed at (-1 before any), and the
// layer vertices the strips drew in the frame (`frame_count`) they were read in.
struct DeviceLog {
    u32 read_to = 0, vtype = 0, base = 0, vaddr = 0;
    i32 last_bound = -1;
    u32 vertices = 0, vertices_frame = 0;
    void start() {
        read_to = entry::gelib_list_ptr.get();
        last_bound = -1;
        vertices = 0;
        vertices_frame = entry::frame_count.get();
    }
    // The layer vertices drawn so far in the current frame.
    u32 drawn_this_frame() const { return vertices_frame == entry::frame_count.get() ? vertices : 0u; }
    void sync(CpuContext& ctx, std::vector<std::string>& out) {
        const u32 end = entry::gelib_list_ptr.get();
        if (end <= read_to) return;
        const u32 lighting_off = render_test::disable_word(ge_state::LIGHTING);
        for (const GeWord& w : ge_decode_range(read_to, end)) {
            if (w.op == 0x12) vtype = w.arg;
            if (w.op == 0x10) base = (w.arg & 0xF0000u) << 8;
            if (w.op == 0x01) vaddr = w.arg;
            if (w.op == 0xA0) {
                const i32 t = texture_at(ctx, w.arg);
                if (t >= 0) last_bound = t;
                out.push_back("bind " + std::to_string(t));
            }
            if ((w.op << 24 | w.arg) == lighting_off) out.push_back("lighting off");
            if (w.op == 0xDE) out.push_back("depth " + std::to_string(w.arg));
            if (w.op == 0x04) {
                const u32 at = base | vaddr;
                const i32 first = (i32)(at - fxlayer::half_base()) / (i32)fxlayer::VERTEX_BYTES;
                if (vertices_frame != entry::frame_count.get()) vertices = 0, vertices_frame = entry::frame_count.get();
                vertices += w.arg & 0xFFFFu;
                out.push_back("strip " + std::to_string(w.arg & 0xFFFFu) + " from " + std::to_string(first) +
                              (vtype == 0x19F && (w.arg >> 16) == 4 ? "" : " (not a layer strip)"));
            }
        }
        read_to = end;
    }
};

// Starts what the layer draws on, after the device (start_device) and the real heap: the mode
// tables, the generators' constants, the id map (statics and start) with the layer texture's name
// (a text of our own) and `names` acquired in the shared bank, a texture record for each handle
// they got, the layer's console flag name, and the effects' start-up (effects_init, which
// registers the flag). One view, view 0, made current (the started device gave it the identity
// rotation). Returns the handles, the layer texture's first.
inline std::vector<i32> layer_start(CpuContext& ctx, std::initializer_list<const char*> names) {
    render_test::mode_case_tables_put();
    fx_generators::constants_put();
    gcall<entry::idmap_statics_ctor>(ctx);
    gcall<entry::idmap_init>(ctx);
    text_put(entry::fxlayer_texture_name, "fxlayer");
    std::vector<i32> handles{(i32)gcall<entry::idmap_acquire_by_name>(ctx, entry::fxlayer_texture_name, 1u, 0u)};
    u32 at = FLAG_NAME + 0x100;
    for (const char* n : names) {
        text_put(at, n);
        handles.push_back((i32)gcall<entry::idmap_acquire_by_name>(ctx, at, 1u, 0u));
        at += 0x40;
    }
    for (i32 h : handles)
        if (h >= 0 && (u32)h < MAX_TEXTURES) texture_record_put((u32)h);
    const std::string flag = "Fx.Layers";
    for (u32 i = 0; i <= flag.size(); ++i) wr16(FLAG_NAME + 2 * i, i < flag.size() ? (u16)flag[i] : 0);
    entry::fxlayer_flag_name.set(FLAG_NAME);
    entry::fxlayer_texture.set(fxlayer::TEXTURE_UNKNOWN);
    gcall<entry::effects_init>(ctx);
    entry::view_count.set(1);
    fxlayer::make_current(0);
    return handles;
}

// A particle definition at `def` drawn by the layer (0x300 bytes from def: the definition, its
// one-entry tables' values at +0x100, its one texture frame at +0x200; or, with `extra` given, the
// definition's 0x100 bytes at def and the rest at extra): colour (c, c, c, 1), size 1, no
// rotation, no size variation, one frame (0, 0)-(1, 1), draw mode 10, life 1.
inline void particle_def_put(u32 def, i32 texture, u32 flags = 0, float c = 0.5f, u32 extra = 0) {
    const u32 more = extra != 0 ? extra - 0x100 : def;
    guest_fill(def, 0, 0x100);
    guest_fill(more + 0x100, 0, 0x200);
    const auto table = [&](u32 at, u32 slot, std::initializer_list<float> values) {
        const u32 vals = more + 0x100 + 0x20 * slot;
        u32 k = 0;
        for (float v : values) wrf(vals + 4 * k++, v);
        wr32(at, 0);
        wr32(at + 4, 1);
        wr32(at + 8, vals);
        wrf(at + 12, 0.0f);
        wrf(at + 16, 1.0f);
    };
    table(def + fxlayer::pd::COLOUR, 0, {c, c, c, 1.0f});
    table(def + fxlayer::pd::SIZE, 1, {1.0f});
    table(def + fxlayer::pd::ROTATION, 2, {0.0f});
    table(def + fxlayer::pd::SIZE_VAR, 3, {0.0f});
    const float frame[5] = {0, 0, 1, 1, 0};
    for (u32 k = 0; k < 5; ++k) wrf(more + 0x200 + 4 * k, frame[k]);
    set(def, fxlayer::pd::frames, more + 0x200);
    set(def, fxlayer::pd::frame_count, 1u);
    set(def, fxlayer::pd::texture, texture);
    set(def, fxlayer::pd::mode, 10);
    set(def, fxlayer::pd::life, 1.0f);
    set(def, fxlayer::pd::flags, flags);
}

// One quad of the layer buffer (six vertices from `first`, the strip's joins doubled): its centre,
// its half width along the layer's first axis and its colour word.
struct Quad {
    fxlayer::V3 centre;
    float half_width;
    u32 colour;
};
inline Quad quad_at(u32 first) {
    const u32 c0 = fxlayer::vertex_at(first + 1), c2 = fxlayer::vertex_at(first + 4), c1 = fxlayer::vertex_at(first + 2);
    const fxlayer::V3 a = fxlayer::load3(c0 + 12), b = fxlayer::load3(c2 + 12), r = fxlayer::load3(c1 + 12);
    return {0.5f * (a + b), 0.5f * (r.x - a.x), rd32(c0 + 8)};
}
// The quads written into this frame's half so far.
inline std::vector<Quad> quads_written() {
    std::vector<Quad> out;
    for (u32 v = 0; v + 6 <= entry::fxlayer_write_pos.get(); v += 6) out.push_back(quad_at(v));
    return out;
}

// Opens a frame on the started device (its display list is where the layer draws go).
inline void frame_open(CpuContext& ctx, DeviceLog& log) {
    gcall<entry::gfx_frame_begin_entry>(ctx);
    log.start();
}
}  // namespace fx_device
