// The load progress bar's drawing on the started render device: each lit segment is drawn four
// times, in a frame of its own after the first, in its own place and with the segment picture.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/zones/entries.h"
#include "game/render/entries.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/started_device.h"
#include "tests/support/stub_table.h"

namespace flow_progress_bar_draw_unit_test {

namespace {
constexpr u32 NAMES = 0x09000000u;

// One textured primitive as a sent list holds it: its kind (6 a sprite, 5 a strip) and its
// first vertex's x.
struct Drawn {
    u32 kind;
    float x;
    bool operator==(const Drawn&) const = default;
};
std::vector<Drawn> g_drawn;

// The size in bytes of each part of a vertex of type `vt` (GE vertex type word), and the
// vertex's own size, as the GE lays vertices out (each part aligned to its element size).
struct Layout {
    u32 tex_at, tex_kind, col_at, col_kind, pos_at, pos_kind, size;
};
Layout layout_of(u32 vt) {
    const u32 tex = vt & 3u, col = (vt >> 2) & 7u, nrm = (vt >> 5) & 3u, pos = (vt >> 7) & 3u, wgt = (vt >> 9) & 3u;
    const u32 elem[4] = {0, 1, 2, 4};
    const u32 col_size[8] = {0, 0, 0, 0, 2, 2, 2, 4};
    u32 at = 0, align = 1;
    const auto place = [&](u32 size, u32 count) {
        if (size == 0) return at;
        at = (at + size - 1) / size * size;
        align = std::max(align, size);
        const u32 where = at;
        at += size * count;
        return where;
    };
    place(elem[wgt], ((vt >> 14) & 7u) + 1);
    Layout l{};
    l.tex_kind = tex;
    l.tex_at = place(elem[tex], 2);
    l.col_kind = col;
    l.col_at = place(col_size[col], 1);
    place(elem[nrm], 3);
    l.pos_kind = pos;
    l.pos_at = place(elem[pos], 3);
    l.size = (at + align - 1) / align * align;
    return l;
}
float component(u32 at, u32 kind) {
    if (kind == 1) return (float)rd8(at);
    if (kind == 2) return (float)(i16)rd16(at);
    return rdf(at);
}
// Notes the sprite primitives of a list as it goes out (their vertices are rewritten by the
// next frames).
void note_sprites(u32 from, u32 to) {
    u32 base = 0, vaddr = 0, vtype = 0;
    for (const GeWord& w : ge_decode_range(from, to)) {
        if (w.op == 0x10) base = w.arg;
        if (w.op == 0x01) vaddr = w.arg;
        if (w.op == 0x12) vtype = w.arg;
        if (w.op == 0x04) {
            const u32 v = (base >> 16 & 0xFu) << 24 | vaddr;
            const Layout l = layout_of(vtype);
            if (l.tex_kind == 0) continue;  // the frame's own untextured clear
            g_drawn.push_back({w.arg >> 16 & 7u, component(v + l.pos_at, l.pos_kind)});
        }
    }
}

class ProgressBarDrawTest : public render_test::StartedDeviceFixture {
protected:
    void SetUp() override {
        render_test::StartedDeviceFixture::SetUp();
        g_drawn.clear();
        start_device();
        render_test::mode_case_tables_put();
        hle_register_name("sceGeListEnQueue", [](CpuContext& c) {
            // The list's words as far as the range written back for it just before.
            unsigned from = 0, bytes = 0;
            for (const std::string& l : render_test::g_sys) {
                unsigned a = 0, n = 0;
                if (std::sscanf(l.c_str(), "writeback %X %X", &a, &n) == 2) from = a, bytes = n;
            }
            if (from == c.a0()) note_sprites(from, from + bytes);
            render_test::note("enqueue %08X stall %08X", c.a0(), c.a1());
            sceGeListEnQueue(c);
        });
        hle_resolve_stubs();
        // The id map on the game heap, its lock served for one guest thread.
        use_real_heap();
        install_more_stubs("ProgressBarDraw", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema",
                                               "sceKernelSignalSema", "sceKernelGetThreadId"});
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_resolve_stubs();
        gcall_fn(ctx, idmap_statics, 0, 1u, 0xFFFFu);
        gcall<entry::idmap_init>(ctx);
        entry::screen_width.set(480);
        entry::screen_height.set(272);
    }
};

TEST_F(ProgressBarDrawTest, EachLitSegmentIsDrawnFourTimesInItsPlace) {
    // The image's sizes and the segment picture's name stand in here.
    entry::load_colour_scale.set(0.5f);
    entry::load_bar_origin_x.set(10.0f);
    entry::load_bar_origin_y.set(20.0f);
    entry::load_bar_full_value.set(1.0f);
    entry::load_bar_rounding.set(0.5f);
    entry::load_segment_tex_width.set(8.0f);
    entry::load_segment_tex_height.set(8.0f);
    entry::load_segment_width.set(4.0f);
    entry::load_segment_height.set(6.0f);
    entry::load_segment_last_u.set(16.0f);
    entry::load_segment_advance.set(5.0f);
    put_string(entry::load_segment_picture, "ui/loadseg.tga");
    gcall_fn(ctx, level_file_static, 0, 1u, 0xFFFFu);  // the bar, as the level file's start-up makes it
    const u32 bar = entry::load_progress_bar;
    // The segment picture's name holds a slot of the id map (after two others) in the current bank.
    put_string(NAMES, "ui/one.tga");
    put_string(NAMES + 64, "ui/two.tga");
    for (u32 name : {NAMES, NAMES + 64u}) gcall<entry::idmap_acquire_by_name>(ctx, name, 3u, 0u);
    const i32 picture = (i32)gcall<entry::idmap_acquire_by_name>(ctx, entry::load_segment_picture, 3u, 0u);
    ASSERT_EQ(picture, 2);
    gcall<entry::progress_bar_reset>(ctx, bar);
    EXPECT_EQ((i32)rd32(bar + 8), picture);

    // A negative lit count draws nothing.
    gcall<entry::progress_bar_set_value>(ctx, bar, -0.5f);
    gcall<entry::draw2d_begin>(ctx);
    gcall<entry::progress_bar_draw>(ctx, bar);
    gcall<entry::draw2d_end>(ctx);
    EXPECT_EQ(render_test::started_device_sent_lists().size(), 1u);
    EXPECT_TRUE(g_drawn.empty());

    // All ten lit: four draws each, the three after the first each in a frame of its own (so 30
    // frames go out inside the draw, and the caller's own one after it).
    render_test::g_sys.clear();
    gcall<entry::progress_bar_set_value>(ctx, bar, 1.0f);
    gcall<entry::draw2d_begin>(ctx);
    gcall<entry::progress_bar_draw>(ctx, bar);
    gcall<entry::draw2d_end>(ctx);
    EXPECT_EQ(render_test::started_device_sent_lists().size(), 31u);
    // Each segment one advance right of the one before. Its first draw is a sprite; the draw
    // clears the quad's axis-aligned mark, so the three redraws go out as strips.
    std::vector<Drawn> want;
    for (u32 i = 0; i < 10; ++i)
        for (u32 k = 0; k < 4; ++k) want.push_back({k == 0 ? 6u : 5u, 10.0f + 5.0f * (float)i});
    EXPECT_EQ(g_drawn, want);
    // The last segment's picture part starts at its own u.
    EXPECT_FLOAT_EQ(rdf(entry::backdrop_quad + 32), 16.0f);
    EXPECT_EQ(get(entry::backdrop_quad, spr::texture), picture);
    EXPECT_FLOAT_EQ(rdf(bar + 20), 60.0f);
    // Fewer lit than drawn: nothing new.
    g_drawn.clear();
    gcall<entry::progress_bar_set_value>(ctx, bar, 0.3f);
    gcall<entry::draw2d_begin>(ctx);
    gcall<entry::progress_bar_draw>(ctx, bar);
    gcall<entry::draw2d_end>(ctx);
    EXPECT_TRUE(g_drawn.empty());
}
}  // namespace

}  // namespace flow_progress_bar_draw_unit_test
