// Test support for the effect-layer vertex buffer and the particle generators: plain image
// constants (ONE 1, HALF 0.5, SCALE 255), one view at the origin facing x/y, a particle
// definition made of one-entry tables, and the real render device and GE library behind the draws,
// read back into a log of state changes and draws.
#pragma once
#include <array>
#include <cmath>
#include <string>
#include <vector>
#include "game/effects/effect_instance.h"
#include "game/effects/entries.h"
#include "game/effects/render/particle_quads.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/sdk/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/textures.h"
#include "tests/effects/generator_constants.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace fxl_test {
struct Draw {
    u32 prim, vtype, count, addr;
    bool operator==(const Draw&) const = default;
};
inline std::vector<Draw> g_draws;
inline std::vector<std::string> g_log;  // state calls and draws in order

constexpr u32 DEF = 0x09100000u, TABLES = 0x09101000u, FRAMES = 0x09102000u, PARTS = 0x09110000u;
constexpr u32 OBJ = 0x09120000u, VT = 0x09121000u, BASIS = 0x09122000u, TINT = 0x09123000u;
constexpr u32 VIRTUAL_BASIS = 0x09130000u;
}  // namespace fxl_test

namespace fxl_test {
// The device's state as the log last saw it, and how far the display list has been read.
inline i32 g_seen_texture = 0, g_seen_mode = 0, g_seen_depth = 0;
inline u32 g_read_to = 0, g_vtype = 0, g_base = 0, g_vaddr = 0;
constexpr u32 LIST = 0x09160000u, MATRICES = 0x09170000u, TEXTURES = 0x09180000u;
// Reads what the real device did since the last look: every draw in the display list becomes a
// "draw" line and a Draw, then a bound texture, a draw mode or a depth function different from
// the last seen one a "bind", "mode" or "depth" line (in that order). The log looks at each
// writeback, which comes just before its draw, so a state change made after a draw is logged
// after it.
inline void sync_log() {
    const u32 end = entry::gelib_list_ptr.get();
    for (const GeWord& w : ge_decode_range(g_read_to, end)) {
        if (w.op == 0x12) g_vtype = w.arg;
        if (w.op == 0x10) g_base = (w.arg & 0xF0000u) << 8;
        if (w.op == 0x01) g_vaddr = w.arg;
        if (w.op == 0x04) {
            g_draws.push_back({w.arg >> 16, g_vtype, w.arg & 0xFFFFu, g_base | g_vaddr});
            g_log.push_back("draw " + std::to_string(w.arg & 0xFFFFu));
        }
    }
    if (end > g_read_to) g_read_to = end;
    const u32 block = entry::render_state_block;
    if (const i32 t = entry::current_texture.get(); t != g_seen_texture) {
        g_seen_texture = t;
        g_log.push_back("bind " + std::to_string(t));
    }
    if (const i32 m = get(block, rsb::draw_mode); m != g_seen_mode) {
        g_seen_mode = m;
        g_log.push_back("mode " + std::to_string(m));
    }
    if (const i32 d = get(block, rsb::depth_func_mode); d != g_seen_depth) {
        g_seen_depth = d;
        g_log.push_back("depth " + std::to_string(d));
    }
}
// Forgets what was logged: the next look reports only what changes after this.
inline void clear_log() {
    sync_log();
    g_log.clear();
    g_draws.clear();
}
}  // namespace fxl_test

// The layer buffer draws through the real render device and GE library into an open display
// list; the log is read back from the device's state and the list's words.
class FxLayerFixture : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        using namespace fxl_test;
        g_draws.clear();
        g_log.clear();
        // Texture records for the handles the tests bind (3 and 9), the device's caches as the
        // start-up leaves them, the mode case tables, and the frame's matrices with the GE.
        for (u32 h = 0; h < 10; ++h) {
            const u32 rec = TEXTURES + 0x40 * h;
            guest_fill(rec, 0, texrec::size);
            set(rec, texrec::cache_handle, -1);
            put_word(entry::texture_table + 4 * h, rec);
        }
        entry::texture_lod_step.set(1);
        entry::current_texture.set(-2);
        render_test::mode_case_tables_put();
        open_list(LIST, 0x10000);
        gcall<entry::matlib_init>(ctx, MATRICES, 1u, 1u, 2u, 1u);
        gcall<entry::matlib_update>(ctx);
        open_list(LIST, 0x10000);
        g_read_to = LIST;
        g_seen_texture = entry::current_texture.get();
        g_seen_mode = get(entry::render_state_block, rsb::draw_mode);
        g_seen_depth = get(entry::render_state_block, rsb::depth_func_mode);
        g_vtype = g_base = g_vaddr = 0;
        hle_register_name("sceKernelDcacheWritebackRange", [](CpuContext& c) {
            sync_log();
            g_log.push_back("writeback " + std::to_string((c.a0() - entry::fxlayer_vertices) / 24) + " " +
                            std::to_string(c.a1() / 24));
            c.v0() = 0;
        });
        hle_resolve_stubs();
        fx_generators::constants_put();  // the basic generator's angle is then r + rotation table
        entry::list_index.set(0);
        entry::view_count.set(1);
        fxlayer::make_current(0);
        store3(entry::fxlayer_axis_a, {1, 0, 0});
        store3(entry::fxlayer_axis_b, {0, 1, 0});
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c) wrf(render_ctx_record(0) + rctx::rot(r, c), r == c ? 1.0f : 0.0f);
        make_def();
        put_vtable(VT, {0, 0, 0, 0, 0, 0, VIRTUAL_BASIS});
        register_double(VIRTUAL_BASIS, [](CpuContext& c, u32) { c.v0() = BASIS; });
        wr32(OBJ, VT);
    }
    static void store3(u32 at, fxlayer::V3 v) { fxlayer::store3(at, v); }
    // A one-entry table at slot `i` of the table area.
    void table(u32 at, u32 slot, std::initializer_list<float> values) {
        using namespace fxl_test;
        const u32 vals = TABLES + 0x100 + 0x20 * slot;
        u32 k = 0;
        for (float v : values) wrf(vals + 4 * k++, v);
        put_words(at, {0, 1, vals});
        wrf(at + 12, 0.0f);
        wrf(at + 16, 1.0f);
    }
    // Colour white, size 1, rotation 0, no size variation, one frame (0, 0)-(1, 1), texture 3.
    void make_def(u32 flags = 0) {
        using namespace fxl_test;
        for (u32 o = 0; o < 144; o += 4) wr32(DEF + o, 0);
        colour(1, 1, 1, 1);
        table(DEF + fxlayer::pd::SIZE, 1, {1.0f});
        table(DEF + fxlayer::pd::ROTATION, 2, {0.0f});
        table(DEF + fxlayer::pd::SIZE_VAR, 3, {0.0f});
        frames({{0, 0, 1, 1, 0}});
        set(DEF, fxlayer::pd::texture, 3);
        set(DEF, fxlayer::pd::mode, 10);
        set(DEF, fxlayer::pd::life, 1.0f);
        set(DEF, fxlayer::pd::flags, flags);
    }
    void colour(float r, float g, float b, float a) { table(fxl_test::DEF + fxlayer::pd::COLOUR, 0, {r, g, b, a}); }
    void size(float s) { table(fxl_test::DEF + fxlayer::pd::SIZE, 1, {s}); }
    void rotation(float s) { table(fxl_test::DEF + fxlayer::pd::ROTATION, 2, {s}); }
    void frames(std::vector<std::array<float, 5>> fs) {
        using namespace fxl_test;
        for (u32 i = 0; i < fs.size(); ++i)
            for (u32 k = 0; k < 5; ++k) wrf(FRAMES + 20 * i + 4 * k, fs[i][k]);
        set(DEF, fxlayer::pd::frames, FRAMES);
        set(DEF, fxlayer::pd::frame_count, (u32)fs.size());
    }
    void particle(u32 i, fxlayer::V3 pos, float age = 0.0f, float random = 0.0f, fxlayer::V3 vel = {}) {
        const u32 p = fxl_test::PARTS + 32 * i;
        store3(p, pos);
        store3(p + 12, vel);
        wrf(p + 24, age);
        wrf(p + 28, random);
    }
    void begin_frame(u32 frame) {
        entry::frame_count.set(frame);
        gcall<entry::fxlayer_draw_begin>(ctx);
    }
    u32 written() { return entry::fxlayer_write_pos.get(); }
    fxlayer::V3 pos_of(u32 vertex) {
        const u32 v = fxlayer::vertex_at(vertex);
        return {rdf(v + 12), rdf(v + 16), rdf(v + 20)};
    }
    float u_of(u32 vertex) { return rdf(fxlayer::vertex_at(vertex)); }
    float v_of(u32 vertex) { return rdf(fxlayer::vertex_at(vertex) + 4); }
    u32 colour_of(u32 vertex) { return rd32(fxlayer::vertex_at(vertex) + 8); }
    void basic(u32 n, u8 mask = 1, u32 inst = 0) {
        gcall<entry::fxgen_particles_basic>(ctx, (u32)mask, fxl_test::PARTS, n, fxl_test::DEF, inst);
    }
    void ext(u32 n, u8 mask = 1, u32 basis = 0, u32 tint = 0, u32 inst = 0, float g = 1.0f) {
        gcall<entry::fxgen_particles_ext>(ctx, (u32)mask, basis, fxl_test::PARTS, n, fxl_test::DEF, tint, inst, g);
    }
};

inline void expect_near3(fxlayer::V3 got, fxlayer::V3 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}
