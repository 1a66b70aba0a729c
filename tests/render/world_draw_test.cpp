// World mesh set drawing: culling planes, the strip clipper (checked against clipping each
// triangle on its own), clipped records with joined strips, record and set drawing, and the
// platform entry points.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/render/world_draw.h"
#include "game/render/entries.h"
#include "game/text/entries.h"
#include "game/render/lighting/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/render/textures.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"

namespace render_world_draw_test {
namespace {

using namespace render_test;

namespace {
constexpr u32 SET = 0x09000000u;      // a MeshSet (448 bytes with the plane block)
constexpr u32 SRC = 0x09010000u, DST = 0x09014000u, COUNT = 0x09018000u, PLANE = 0x09018010u;
constexpr u32 RECS = 0x09020000u, STARTS = 0x09021000u, BOXES = 0x09022000u;
constexpr u32 VERTS = 0x09030000u, CULL = 0x09040000u, CULL_M = 0x09041000u, SLOTS = 0x09042000u;
constexpr u32 ZONES = 0x09050000u, VIS = 0x09052000u, GEOM = 0x09053000u, ZDATA = 0x09054000u, ZINFO = 0x09054100u;
constexpr u32 LIGHTS = 0x09060000u, LIST = 0x09070000u, RECT = 0x09080000u, TEX_7 = 0x09061000u, TEX_8 = 0x09061040u;
constexpr u32 FILTER = 0x09300000u, HOOK = 0x09300100u, IDX = 0x09310000u;
constexpr u32 VIEW0 = 0x09090000u;
constexpr float PI = 3.14159265f;

std::vector<std::string> g_calls;
u32 g_mat = 0;  // the material record of RecordDrawTest
std::string text(const char* fmt, u32 a = 0, u32 b = 0, u32 c = 0, u32 d = 0) {
    char line[128];
    std::snprintf(line, sizeof line, fmt, a, b, c, d);
    return line;
}

struct P2 {
    double x, y;
};
void plane_at_static(u32 at, float nx, float ny, float nz, float d) {
    const float v[] = {nx, ny, nz, d};
    for (u32 i = 0; i < 4; ++i) wrf(at + 4 * i, v[i]);
}

double shoelace(const std::vector<P2>& p) {
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const P2 &s = p[i], &e = p[(i + 1) % p.size()];
        a += s.x * e.y - e.x * s.y;
    }
    return a / 2;
}
}  // namespace

class WorldDrawTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        g_calls.clear();
        std::vector<StubEntry> rows;
        for (const char* name :
             {"sceGeListEnQueue", "sceGeListEnQueueHead", "sceGeListUpdateStallAddr", "sceGeDrawSync",
              "sceGeEdramGetAddr", "sceDisplaySetMode", "sceDisplaySetFrameBuf", "sceKernelDcacheWritebackAll",
              "sceKernelDcacheWritebackRange", "sceCtrlSetSamplingMode", "sceCtrlSetSamplingCycle",
              "sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelGetThreadId", "sceKernelWaitSema",
              "sceKernelSignalSema", "sceKernelDcacheInvalidateRange", "sceNetApctlDelHandler", "sceNetApctlTerm",
              "sceNetResolverTerm", "sceNetInetTerm", "sceNetTerm", "sceKernelChangeThreadPriority", "sceKernelSetGPO",
              "sceKernelDelayThreadCB", "sceDisplayWaitVblankStartCB"})
            add_stub(rows, "Test", name);
        install_stubs(rows);
        for (const char* name : {"sceKernelDcacheInvalidateRange", "sceKernelSetGPO", "sceKernelDelayThreadCB",
                                 "sceDisplayWaitVblankStartCB"})
            hle_register_name(name, [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceNetApctlDelHandler", [](CpuContext& c) { g_calls.push_back(text("del handler %d", c.a0())); });
        hle_register_name("sceNetApctlTerm", [](CpuContext&) { g_calls.push_back("apctl term"); });
        hle_register_name("sceNetResolverTerm", [](CpuContext&) { g_calls.push_back("resolver term"); });
        hle_register_name("sceNetInetTerm", [](CpuContext&) { g_calls.push_back("inet term"); });
        hle_register_name("sceNetTerm", [](CpuContext&) { g_calls.push_back("net term"); });
        hle_register_name("sceKernelChangeThreadPriority",
                          [](CpuContext& c) { g_calls.push_back(text("priority %u %u", c.a0(), c.a1())); });
        hle_resolve_stubs();
        put_float(entry::clip_one.addr, 1.0f);
        put_float(entry::clip_w_bias.addr, 0.0f);
        put_float(entry::clip_screen_x.addr, 1.0f);
        put_float(entry::clip_screen_y.addr, 1.0f);
        using L = strip_clip_plane_label;
        u32 at = entry::strip_clip_cases;
        for (L l : {L::at_08949E00, L::at_08949E98, L::at_08949F24, L::at_08949F90, L::at_0894A0FC, L::at_0894A18C,
                    L::at_0894A1DC})
            put_word(at, static_cast<u32>(l)), at += 4;
        // The clip matrix: identity (element (r, c) at 4 (4c + r)).
        for (u32 i = 0; i < 16; ++i) put_float(SET + mset::CLIP_MATRIX + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
        open_list(LIST, 0x10000);
    }

    // The image's case tables of the draw and render modes, so the real mode setters run.
    void mode_tables() { mode_case_tables_put(); }
    // A clipper vertex at (x, y, z) with red channel r and u = x.
    void cv(u32 at, float x, float y, float z = 0.0f, float r = 0.0f) {
        guest_fill(at, 0, cvert::size);
        put_float(at + cvert::COLOUR, r);
        put_float(at + cvert::U, x);
        put_float(at + cvert::POSITION, x);
        put_float(at + cvert::POSITION + 4, y);
        put_float(at + cvert::POSITION + 8, z);
    }
    void plane_at(u32 at, float nx, float ny, float nz, float d) { plane_at_static(at, nx, ny, nz, d); }
    u32 clip(u32 n) {
        put_word(COUNT, n);
        return gcall<entry::strip_clip_plane>(ctx, SET, SRC, DST, COUNT, PLANE);
    }
    P2 pos(u32 buf, u32 i) {
        const u32 p = buf + cvert::size * i + cvert::POSITION;
        return {rdf(p), rdf(p + 4)};
    }
    // Summed signed and unsigned areas of a strip's triangles, each with its strip winding.
    std::pair<double, double> strip_area(u32 buf, u32 n) {
        double s = 0, a = 0;
        for (u32 i = 0; i + 2 < n; ++i) {
            const double t = shoelace({pos(buf, i), pos(buf, i + 1), pos(buf, i + 2)}) * ((i & 1) ? -1 : 1);
            s += t;
            a += std::fabs(t);
        }
        return {s, a};
    }
};

// ---- Culling planes ------------------------------------------------------------------------

TEST_F(WorldDrawTest, PlanesTurnTheForwardAxisAndMultiplyTheMatrices) {
    gcall<entry::matlib_init>(ctx, entry::matrix_stacks, 8u, 8u, 32u, 2u);
    entry::view_current.set(VIEW0);
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) put_float(VIEW0 + rctx::rot(r, c), r == c ? 1.0f : 0.0f);
    const float thirty = PI / 6;
    put_float(VIEW0 + 236, thirty);
    put_float(VIEW0 + 252, thirty / 2);
    put_float(entry::planes_angle_factor.addr, 0.5f);
    for (const auto& k : {entry::planes_atan_scale, entry::planes_atan_h, entry::planes_atan_v, entry::planes_widen})
        put_float(k.addr, 1.0f);
    // View: a scale; projection: one off-diagonal term, so the order of the product shows.
    float v[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}, p[16] = {1, 0, 0, 0, 0, 1, 5, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (u32 i = 0; i < 16; ++i) {
        put_float(0x09100000u + 4 * i, v[i]);
        put_float(0x09100040u + 4 * i, p[i]);
    }
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::VIEW);
    gcall<entry::matlib_load_matrix>(ctx, 0x09100000u);
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::PROJECTION);
    gcall<entry::matlib_load_matrix>(ctx, 0x09100040u);

    gcall<entry::view_planes_build>(ctx, SET);

    const float c = 0.8660254f;
    struct Want {
        u32 off;
        float x, y, z;
    };
    for (const Want& w : {Want{112, -c, 0, -0.5f}, Want{128, c, 0, -0.5f}, Want{176, -c, 0, -0.5f},
                          Want{240, c, 0, 0.5f}, Want{256, -c, 0, 0.5f}}) {
        SCOPED_TRACE(w.off);
        EXPECT_NEAR(rdf(SET + w.off), w.x, 1e-5);
        EXPECT_NEAR(rdf(SET + w.off + 4), w.y, 1e-5);
        EXPECT_NEAR(rdf(SET + w.off + 8), w.z, 1e-5);
        EXPECT_EQ(rdf(SET + w.off + 12), 0.0f);
    }
    // Vertical planes: 15 degrees about the right axis, normals in the y-z plane.
    EXPECT_NEAR(rdf(SET + 144 + 4), -std::cos(PI / 12), 1e-5);
    EXPECT_NEAR(rdf(SET + 160 + 4), std::cos(PI / 12), 1e-5);
    // Ahead: beyond neither side plane; far to the right: beyond plane 1 only.
    const auto beyond = [&](u32 off, float x, float y, float z) {
        return rdf(SET + off) * x + rdf(SET + off + 4) * y + rdf(SET + off + 8) * z > rdf(SET + off + 12);
    };
    EXPECT_FALSE(beyond(112, 0, 0, 10) || beyond(128, 0, 0, 10));
    EXPECT_FALSE(beyond(112, 100, 0, 10));
    EXPECT_TRUE(beyond(128, 100, 0, 10));
    // Row 1 of V (0, 3, 0, 0) times P puts 3 x P[1][2] = 15 at element 6; the translation row
    // picks up 2 x 5 = 10.
    EXPECT_EQ(rdf(SET + 384 + 4 * 6), 15.0f);
    EXPECT_EQ(rdf(SET + 384 + 4 * 14), 3.0f + 10.0f);
    EXPECT_EQ(rdf(SET + 384 + 4 * 0), 2.0f);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(rd32(SET + 320 + 4 * i), rd32(SET + 384 + 4 * i));
    EXPECT_EQ(rd32(entry::matlib_context), mat_mode::MODEL);
}

// ---- Strip clipper -------------------------------------------------------------------------

TEST_F(WorldDrawTest, ClipperEdgeCases) {
    plane_at(PLANE, 0, 1, 0, 0);  // behind: y < 0
    // Nothing behind (a vertex on the plane counts as in front): result 0, nothing touched.
    cv(SRC, 0, 0), cv(SRC + 48, 1, 1), cv(SRC + 96, 2, 1);
    put_word(DST, 0xABCD);
    EXPECT_EQ(clip(3), 0u);
    EXPECT_EQ(rd32(COUNT), 3u);
    EXPECT_EQ(rd32(DST), 0xABCDu);
    // Everything behind: count 0.
    cv(SRC, 0, -1), cv(SRC + 48, 1, -1), cv(SRC + 96, 2, -2);
    EXPECT_EQ(clip(3), 0u);
    EXPECT_EQ(rd32(COUNT), 0u);
    // Only vertex 0 behind: X(0,1), v1, X(2,0), v1, v2.
    cv(SRC, 0, -1, 0, 10.0f), cv(SRC + 48, 2, 1, 0, 20.0f), cv(SRC + 96, 4, 1, 0, 30.0f);
    EXPECT_EQ(clip(3), 1u);
    ASSERT_EQ(rd32(COUNT), 5u);
    const P2 want[5] = {{1, 0}, {2, 1}, {2, 0}, {2, 1}, {4, 1}};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(pos(DST, i).x, want[i].x) << i;
        EXPECT_FLOAT_EQ(pos(DST, i).y, want[i].y) << i;
    }
    EXPECT_FLOAT_EQ(rdf(DST + cvert::U), 1.0f) << "u follows the plane fraction";
    // The colour follows the screen position: halfway along the edge from (0,-1) to (2,1).
    EXPECT_FLOAT_EQ(rdf(DST), 15.0f);
    // Edges whose ends meet on the screen take A's colour.
    for (u32 i = 0; i < 16; ++i) put_float(SET + mset::CLIP_MATRIX + 4 * i, 0.0f);
    put_float(entry::clip_w_bias.addr, 1.0f);
    EXPECT_EQ(clip(3), 1u);
    EXPECT_FLOAT_EQ(rdf(DST), 10.0f);
    EXPECT_FLOAT_EQ(rdf(DST + 2 * 48), 30.0f) << "X(2, 0): A is vertex 2";
}

TEST_F(WorldDrawTest, ClipperCountsAndOverflow) {
    plane_at(PLANE, 0, 1, 0, 0);
    struct Case {
        const char* what;
        std::vector<int> behind;
        u32 result, count;
    };
    const Case cases[] = {
        // Case 3 at i = 4 after four written (same parity as i): three copies of X(4, 2).
        {"case 3, same parity", {0, 1, 1, 1, 0}, 1, 4 + 5},
        // After seven written (other parity): two copies.
        {"case 3, other parity", {0, 0, 1, 1, 0}, 1, 7 + 4},
        {"256 kept", std::vector<int>(256, 0), 0, 256},
        {"257 is more than the work entries hold", std::vector<int>(257, 0), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (u32 i = 0; i < c.behind.size(); ++i) cv(SRC + 48 * i, (float)i, c.behind[i] ? -1.0f : 1.0f);
        EXPECT_EQ(clip((u32)c.behind.size()), c.result);
        EXPECT_EQ(rd32(COUNT), c.count);
    }
    // Alternating sides: about two output vertices per input vertex, so 200 overflow.
    for (u32 i = 0; i < 200; ++i) cv(SRC + 48 * i, (float)i, (i & 1) ? -1.0f : 1.0f);
    EXPECT_EQ(clip(40), 1u);
    EXPECT_EQ(rd32(COUNT), 78u);
    EXPECT_EQ(clip(200), 0u);
    EXPECT_EQ(rd32(COUNT), 0u);
}

// The output strip covers what clipping each input triangle on its own keeps, with each
// triangle's winding.
TEST_F(WorldDrawTest, ClipperMatchesPerTriangleClipping) {
    u32 seed = 12345;
    const auto rnd = [&](float lo, float hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * (float)((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    for (int run = 0; run < 60; ++run) {
        SCOPED_TRACE(run);
        const u32 n = 3 + (u32)rnd(0, 37);
        const float nx = rnd(-1, 1), ny = rnd(-1, 1), d = rnd(-3, 3);
        plane_at(PLANE, nx, ny, 0, d);
        for (u32 i = 0; i < n; ++i) cv(SRC + 48 * i, rnd(-10, 10), rnd(-10, 10));
        double want_signed = 0, want_abs = 0;
        u32 behind = 0;
        for (u32 i = 0; i < n; ++i) behind += nx * pos(SRC, i).x + ny * pos(SRC, i).y + d < 0 ? 1 : 0;
        for (u32 i = 0; i + 2 < n; ++i) {
            std::vector<P2> tri = {pos(SRC, i), pos(SRC, i + 1), pos(SRC, i + 2)}, kept;
            if (i & 1) std::swap(tri[0], tri[1]);
            const auto dist = [&](P2 p) { return (double)nx * p.x + (double)ny * p.y + d; };
            for (size_t k = 0; k < 3; ++k) {
                const P2 s = tri[k], e = tri[(k + 1) % 3];
                const double ds = dist(s), de = dist(e);
                const auto cut = [&] { const double t = ds / (ds - de); return P2{s.x + (e.x - s.x) * t, s.y + (e.y - s.y) * t}; };
                if (de >= 0) {
                    if (ds < 0) kept.push_back(cut());
                    kept.push_back(e);
                } else if (ds >= 0) {
                    kept.push_back(cut());
                }
            }
            const double a = kept.size() >= 3 ? shoelace(kept) : 0;
            want_signed += a;
            want_abs += std::fabs(a);
        }
        const u32 r = clip(n);
        const auto got = r == 1 ? strip_area(DST, rd32(COUNT)) : behind == 0 ? strip_area(SRC, n) : std::pair<double, double>{0, 0};
        const double tol = 1e-3 * (1 + want_abs);
        EXPECT_NEAR(got.first, want_signed, tol);
        EXPECT_NEAR(got.second, want_abs, tol);
    }
}

// ---- Clipped records -----------------------------------------------------------------------

// The draws the display list got since the last look, one line each: primitive, vertex type,
// count and vertex address (and the index address of an indexed draw), read back from the list's
// words; and each texture bind, by the level bias word the bind writes ("bind 7", "bind 8").
u32 g_list_seen = 0;
void note_list_draws() {
    u32 vtype = 0, base = 0, vertices = 0, indices = 0;
    const u32 end = entry::gelib_list_ptr.get();
    for (u32 a = g_list_seen; a + 4 <= end; a += 4) {
        const u32 w = rd32(a), op = w >> 24, arg = w & 0xFFFFFFu;
        if (op == 0x12) vtype = arg;
        if (op == 0x10) base = arg << 8 & 0xFF000000u;
        if (op == 0x01) vertices = base | arg;
        if (op == 0x02) indices = base | arg;
        if (op == 0xC8) g_calls.push_back(arg == 0xE00002u ? "bind 7" : arg == 0xD00002u ? "bind 8" : text("level bias %06X", arg));
        if (op != 0x04) continue;
        g_calls.push_back(text("draw %u %X %u %08X", arg >> 16 & 7, vtype, arg & 0xFFFF, vertices) +
                          (indices != 0 ? text(" indices %08X", indices) : ""));
        indices = 0;
    }
    g_list_seen = end;
}

// The depth offset the GE library holds, read the way the library reads it: a depth range sent
// now carries it in its depth centre. Runs on a context of its own (it is asked from inside a
// system call) and leaves four words in the list, which the draw reader passes over.
CpuContext g_probe{};
i32 depth_offset_in_force() {
    g_probe = CpuContext{};
    g_probe.sp() = 0x09E00000u;
    const u32 at = entry::gelib_list_ptr.get();
    gcall<entry::gelib_depth_range>(g_probe, 0u, 0u);
    EXPECT_EQ(rd32(at + 4) >> 24, 0x47u);
    return f32_to_i32(u2f((rd32(at + 4) & 0xFFFFFFu) << 8));
}

// The frame's list as a real frame has it: sent to the GE as it is written (kind 0), so every
// draw moves the list's stall address on. The GE itself is not run here: the queue answers with
// an id, and each stall update notes the draws so far and, when it is not 0, the depth offset
// that draw went out with.
void open_sent_list(CpuContext& ctx) {
    hle_register_name("sceGeListEnQueue", [](CpuContext& c) { c.v0() = 1; });
    hle_register_name("sceGeListUpdateStallAddr", [](CpuContext& c) {
        note_list_draws();
        if (const i32 off = depth_offset_in_force(); off != 0) g_calls.push_back(text("at depth offset %d", (u32)off));
        c.v0() = 0;
    });
    hle_resolve_stubs();
    gcall<entry::gelib_start>(ctx, 0u, LIST, 0x10000u);
    g_list_seen = LIST;
}

class ClippedRecordTest : public WorldDrawTest {
protected:
    void SetUp() override {
        WorldDrawTest::SetUp();
        open_sent_list(ctx);
        set(SET, mset::pass0_count, 1u);
        set(SET, mset::records, RECS);
        set(SET, mset::vertices, VERTS);
        set(SET, mset::pass0_stride, (u16)20);
        set(SET, mset::cull_words, CULL);
        set(SET, mset::cull_words_mirrored, CULL_M);
        for (u32 k = 0; k < 4; ++k) {
            plane_at(SET + mset::REJECT_PLANES + 16 * k, 1, 0, 0, 1e6f);
            plane_at(SET + mset::CLIP_PLANES + 16 * k, 1, 0, 0, 1e6f);
            plane_at(SET + mset::STRIP_PLANES + 16 * k, 0, 0, 1, 1000);  // nothing behind
        }
        plane_at(SET + mset::CLIP_PLANES, 0, -1, 0, 0);  // reached by boxes with y below 0
        plane_at(entry::world_camera_plane, 0, 0, 1, -1e6f);
        put_word(CULL, 0x40);
        put_word(CULL_M, 0x40);
        put_word(COUNT, 20);
    }
    // A type-414 record of `total` vertices with strips at `starts`; vertex j at x = j, y = -1.
    void record(u32 total, std::vector<u32> starts, float y0 = -1, float y1 = 1) {
        set(RECS, mrec::vertex_count, (u16)total);
        set(RECS, mrec::vertex_type, (u16)414);
        set(RECS, mrec::first_vertex, 0);
        set(RECS, mrec::cell, 0u);
        set(RECS, mrec::strip_count, (u32)starts.size());
        set(RECS, mrec::strip_starts, STARTS);
        set(RECS, mrec::strip_boxes, BOXES);
        const float box[6] = {0, 1, y0, y1, 0, 1};
        for (u32 i = 0; i < 6; ++i) put_float(RECS + mrec::BOX + 4 * i, box[i]);
        for (u32 k = 0; k < starts.size(); ++k) {
            put_word(STARTS + 4 * k, starts[k]);
            for (u32 i = 0; i < 6; ++i) put_float(BOXES + 24 * k + 4 * i, box[i]);
        }
        for (u32 j = 0; j < total; ++j) {
            const u32 v = VERTS + 20 * j;
            put_word(v, 7u | (0xFFF0u << 16));      // u = 7, v = -16 as signed
            put_word(v + 4, 0xFF80FF00u);
            put_float(v + 8, (float)j);
            put_float(v + 12, -1.0f);
            put_float(v + 16, 0.0f);
        }
    }
    void draw(bool mirrored) {
        gcall<entry::mesh_record_draw_clipped>(ctx, SET, RECS, mirrored ? 1u : 0u, 0u, COUNT);
        note_list_draws();
    }
    float out_x(u32 i) { return rdf(entry::clip_strip_pool + 28 * i + 16); }
};

TEST_F(ClippedRecordTest, CutStripsAreJoinedIntoOneDraw) {
    record(9, {0, 5});
    entry::clip_strip_count.set(0);
    draw(false);
    // The joined strip goes out with the clipped records' depth offset 2; it is 0 again after.
    EXPECT_EQ(g_calls, (std::vector<std::string>{text("draw 4 1DE 12 %08X", entry::clip_strip_pool), "at depth offset 2"}));
    EXPECT_EQ(depth_offset_in_force(), 0);
    EXPECT_EQ(entry::clip_strip_count.get(), 12u);
    const float xs[12] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 6, 7, 8};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(out_x(i), xs[i]) << i;
    const u32 v0 = entry::clip_strip_pool;
    EXPECT_EQ(rd32(v0 + 4), 0xFF80FF00u) << "255 goes to 256.0 and back";
    EXPECT_EQ(rd16(v0), 7u);
    EXPECT_EQ(rd16(v0 + 2), 0xFFF0u) << "a negative v keeps its low bits";
    EXPECT_EQ(rdf(v0 + 20), -1.0f);
    // The second frame half follows the list index; the count goes on from where it stands.
    g_calls.clear();
    entry::list_index.set(1);
    draw(false);
    EXPECT_EQ(g_calls.at(0), text("draw 4 1DE 12 %08X", entry::clip_strip_pool + 0x7000 + 28 * 12));
}

TEST_F(ClippedRecordTest, MirroredBoxesAndVertices) {
    // Box y (1, 3): the plane is reached only once the pair becomes (-3, -1).
    // The record's own draw of all its vertices is the one that takes the set's index buffer.
    set(SET, mset::indices, IDX);
    record(5, {0}, 1, 3);
    draw(false);
    EXPECT_EQ(g_calls, std::vector<std::string>{text("draw 0 19E 5 %08X indices %08X", VERTS, IDX)});
    g_calls.clear();
    draw(true);
    ASSERT_EQ(g_calls.size(), 2u);  // the cut strip's draw, with the clipped records' depth offset
    EXPECT_EQ(g_calls[1], "at depth offset 2");
    EXPECT_EQ(rdf(entry::clip_strip_pool + 20), 1.0f) << "cut vertices have y negated";
}

TEST_F(ClippedRecordTest, DroppedAndDirectStrips) {
    struct Case {
        const char* what;
        u32 total, used;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a crossing strip of 257 vertices", 257, 0, {}},
        {"no room left in the pool half", 5, 1020, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        record(c.total, {0});
        entry::clip_strip_count.set(c.used);
        draw(false);
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_EQ(entry::clip_strip_count.get(), c.used);
    }
    // A strip inside every plane is drawn from the record whatever its length, as a strip of its
    // own (no index buffer) even with the set's index buffer there.
    g_calls.clear();
    set(SET, mset::indices, IDX);
    record(300, {0});
    put_float(BOXES + 8, 5), put_float(BOXES + 12, 6);
    draw(false);
    EXPECT_EQ(g_calls, std::vector<std::string>{text("draw 0 19E 300 %08X", VERTS)});
}

// ---- Record drawing ------------------------------------------------------------------------

class RecordDrawTest : public WorldDrawTest {
protected:
    void SetUp() override {
        WorldDrawTest::SetUp();
        use_real_heap();
        open_sent_list(ctx);
        // The material: a real id record (words 0 and 1 the textures of the two passes, word 6
        // its flags).
        gcall<entry::idrec_table_create>(ctx);
        entry::idmap_current_bank.set(1);  // the bank a level's records are made in
        material_id = gcall<entry::idrec_alloc>(ctx);
        g_mat = entry::idrec_records.get() + 36 * (material_id - 1000);
        // Textures 7 and 8: records with two and one extra levels (their binds' level bias words
        // tell them apart), no pixel format the GE is pointed at.
        for (const auto& [h, rec, levels] : {std::tuple{7u, TEX_7, u8{2}}, std::tuple{8u, TEX_8, u8{3}}}) {
            guest_fill(rec, 0, texrec::size);
            set(rec, texrec::extra_levels, levels);
            set(rec, texrec::cache_handle, -1);
            put_word(entry::texture_table + 4 * h, rec);
        }
        entry::texture_lod_step.set(1);
        entry::texture_lod_offset.set(0);
        mode_tables();
        register_double(FILTER, [](CpuContext& c, u32) { c.v0() = 1; });
        arrange();
    }
    // The set, its one cell and the two records (pass 0 and pass 1), with nothing rejecting.
    void arrange() {
        g_calls.clear();
        guest_fill(entry::render_state_block + 60, 0, 52);
        put_word(CULL, 0);
        put_word(g_mat + 24, 0);
        entry::world_record_filter.set(0);
        set(SET, mset::pass0_count, 1u);
        set(SET, mset::pass1_count, 1u);
        set(SET, mset::cell_count, 1u);
        set(SET, mset::records, RECS);
        set(SET, mset::vertices, VERTS);
        set(SET, mset::pass0_stride, (u16)24);
        set(SET, mset::pass1_stride, (u16)20);
        set(SET, mset::cell_lights, SLOTS);
        set(SET, mset::cull_words, CULL);
        set(SET, mset::primitive, 4u);
        for (u32 k = 0; k < 4; ++k) plane_at(SET + mset::REJECT_PLANES + 16 * k, 1, 0, 0, 1e6f);
        plane_at(entry::world_camera_plane, 0, 0, 1, -1e6f);
        set(entry::zone_set, zset::visible, VIS);
        set(entry::zone_set, zset::count, 1);
        put_word(VIS, 1);
        entry::view_select_bit.set(1);
        put_words(g_mat, {7, 8});
        for (u32 r = 0; r < 2; ++r) {
            const u32 rec = RECS + mrec::size * r;
            set(rec, mrec::vertex_count, (u16)5);
            set(rec, mrec::vertex_type, (u16)466);
            set(rec, mrec::first_vertex, (i32)(2 * r));
            set(rec, mrec::material, 1000u);
            set(rec, mrec::strip_count, 1u);
        }
    }
    void flags(u32 f) { put_word(g_mat + 24, f); }
    // Each draw starts with no texture bound, so its bind writes the texture's state.
    void draw(u32 index, u32 pass) {
        entry::current_texture.set(-2);
        gcall<entry::mesh_record_draw>(ctx, SET, index, pass);
        note_list_draws();
    }
    u32 stat(u32 off) { return rd32(entry::render_state_block + off); }
    u32 material_id = 0;
    bool drawn() {
        for (const auto& s : g_calls)
            if (s.rfind("draw", 0) == 0 || s.rfind("clipped", 0) == 0) return true;
        return false;
    }
};

TEST_F(RecordDrawTest, Rejections) {
    struct Case {
        const char* what;
        void (*arrange)();
    };
    const Case cases[] = {
        {"two vertices", [] { set(RECS, mrec::vertex_count, (u16)2); }},
        {"hidden material", [] { wr32(g_mat + 24, 0x80000); }},
        {"not seen from the current view", [] { entry::view_select_bit.set(2); }},
        {"cell past the visibility bytes", [] { set(entry::zone_set, zset::count, 0); }},
        {"cell rejected", [] { wr32(CULL, 4); }},
        {"filter hook", [] { entry::world_record_filter.set(FILTER); }},
        {"wholly behind the camera", [] { plane_at_static(entry::world_camera_plane, 0, 0, 1, 1e6f); }},
        {"beyond a reject plane", [] { plane_at_static(SET + mset::REJECT_PLANES + 32, 1, 0, 0, -1e6f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrange();
        c.arrange();
        draw(0, 0);
        EXPECT_FALSE(drawn());
        EXPECT_EQ(stat(108), 0u);
    }
}

TEST_F(RecordDrawTest, PassDefaultsLightsAndStatistics) {
    // Two lights in the cell's slots, then an empty one.
    for (u32 n = 0; n < 2; ++n) {
        put_word(SLOTS + 20 * n + 12, 0xFF0000FFu);
        put_float(SLOTS + 20 * n + 16, 0.5f);
    }
    struct Case {
        u32 index, pass;
        i32 mode;
        u8 alpha, depth_write;
        std::string bind, draw;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 1, "bind 7", text("draw 4 1D2 5 %08X", VERTS)},
        {1, 1, 1, 1, 0, "bind 8", text("draw 4 1D2 5 %08X", VERTS + 2 * 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pass);
        g_calls.clear();
        const u32 b = entry::render_state_block;
        set(b, rsb::draw_mode, 9), set(b, rsb::alpha_test, (u8)7), set(b, rsb::depth_write, (u8)7);
        draw(c.index, c.pass);
        EXPECT_EQ(g_calls, (std::vector<std::string>{c.bind, c.draw}));
        EXPECT_EQ(get(b, rsb::draw_mode), c.mode);
        EXPECT_EQ(get(b, rsb::alpha_test), c.alpha);
        EXPECT_EQ(get(b, rsb::depth_write), c.depth_write);
        EXPECT_EQ(entry::light_count_cache.get(), 2u);
    }
    // Five vertices in one strip: three strip triangles, no joins, per draw.
    EXPECT_EQ(stat(60), 6u);
    EXPECT_EQ(stat(64), 0u);
    EXPECT_EQ(stat(104), 6u);
    EXPECT_EQ(stat(108), 2u);
}

TEST_F(RecordDrawTest, DecalSecondLayerAndClippedCells) {
    flags(0x20000);
    draw(0, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"bind 7", text("draw 4 1D2 5 %08X", VERTS), "at depth offset -10"}));
    EXPECT_EQ(depth_offset_in_force(), 0);
    EXPECT_EQ(entry::world_depth_bias.get(), 0);
    EXPECT_EQ(get(entry::render_state_block, rsb::depth_write), 0);

    g_calls.clear();
    flags(0x1);
    draw(0, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"bind 8", text("draw 4 1D2 5 %08X", VERTS),
                                                 text("draw 4 1D2 5 %08X", VERTS)}));
    EXPECT_EQ(stat(108), 3u);
    EXPECT_EQ(stat(68), 3u);
    EXPECT_EQ(stat(104), 9u);
    EXPECT_EQ(get(entry::render_state_block, rsb::draw_mode), 5);
    EXPECT_EQ(get(entry::render_state_block, rsb::blend), 1u);  // draw mode 5 blends

    // A cell across a clip plane: the clipping draw, which steps through the record's vertices
    // by the pass's stride. Record 1 becomes one strip of five vertices (type 414, 20 bytes with
    // the position at 8) across the clip plane y = 0; nothing lies behind the strip planes, so
    // the whole strip is copied to the strip pool and drawn from there, unmirrored.
    g_calls.clear();
    flags(0);
    put_word(CULL, 0x40);
    const u32 rec = RECS + mrec::size;
    set(rec, mrec::vertex_type, (u16)414);
    set(rec, mrec::strip_starts, STARTS);
    set(rec, mrec::strip_boxes, BOXES);
    put_word(STARTS, 0);
    const float box[6] = {0, 1, -1, 1, 0, 1};
    for (u32 i = 0; i < 6; ++i) put_float(rec + mrec::BOX + 4 * i, box[i]), put_float(BOXES + 4 * i, box[i]);
    for (u32 k = 0; k < 4; ++k) {
        plane_at(SET + mset::CLIP_PLANES + 16 * k, 1, 0, 0, 1e6f);
        plane_at(SET + mset::STRIP_PLANES + 16 * k, 0, 0, 1, 1000);
    }
    plane_at(SET + mset::CLIP_PLANES, 0, -1, 0, 0);
    for (u32 j = 0; j < 5; ++j) {
        const u32 v = VERTS + 20 * (2 + j);
        put_word(v, 0), put_word(v + 4, 0xFFFFFFFFu);
        put_float(v + 8, 100.0f + (float)j), put_float(v + 12, j & 1 ? 1.0f : -1.0f), put_float(v + 16, 0.0f);
    }
    entry::clip_strip_count.set(0);
    draw(1, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"bind 8", text("draw 4 1DE 5 %08X", entry::clip_strip_pool),
                                                 "at depth offset 2"}));
    for (u32 j = 0; j < 5; ++j) {
        EXPECT_EQ(rdf(entry::clip_strip_pool + 28 * j + 16), 100.0f + (float)j) << j;
        EXPECT_EQ(rdf(entry::clip_strip_pool + 28 * j + 20), j & 1 ? 1.0f : -1.0f) << "not mirrored " << j;
    }
}

// ---- Set drawing ---------------------------------------------------------------------------

class SetDrawTest : public WorldDrawTest {
protected:
    static constexpr u32 CELLS = 3;  // the zone set holds only the first two
    void SetUp() override {
        WorldDrawTest::SetUp();
        use_real_heap();
        g_list_seen = LIST;
        mode_tables();
        gcall<entry::matlib_init>(ctx, entry::matrix_stacks, 8u, 8u, 32u, 2u);
        set(SET, mset::pass0_count, 2u);
        set(SET, mset::pass1_count, 1u);
        set(SET, mset::cell_count, CELLS);
        set(SET, mset::cell_lights, SLOTS);
        set(SET, mset::cull_words, CULL);
        set(SET, mset::cull_words_mirrored, CULL_M);
        // Planes left in the set from before reject everything: only the planes the draw builds
        // for the view let anything through.
        for (u32 k = 0; k < 4; ++k) {
            plane_at(SET + mset::REJECT_PLANES + 16 * k, 1, 0, 0, -1e6f);
            plane_at(SET + mset::CLIP_PLANES + 16 * k, 1, 0, 0, -1e6f);
        }
        // The view at (1, 2, -3) looking along +z, half-angles of 0.5 radians.
        entry::view_current.set(VIEW0);
        entry::view_count.set(1);
        entry::view_select_bit.set(1);
        put_float(VIEW0 + 0, 1), put_float(VIEW0 + 4, 2), put_float(VIEW0 + 8, -3);
        for (u32 r = 0; r < 3; ++r) put_float(VIEW0 + rctx::rot(r, r), 1);
        put_float(VIEW0 + 236, 0.5f), put_float(VIEW0 + 252, 0.5f);
        put_float(entry::planes_angle_factor.addr, 0.5f);
        for (const auto& k : {entry::planes_atan_scale, entry::planes_atan_h, entry::planes_atan_v, entry::planes_widen})
            put_float(k.addr, 1.0f);
        set(VIEW0, rctx::draw_world, (u8)1);
        // Three records of five vertices (type 414), all in cell 1 (never culled, so each is drawn
        // whole), boxes well inside the view; pass 0 has 24-byte vertices, pass 1 20-byte ones.
        gcall<entry::idrec_table_create>(ctx);
        entry::idmap_current_bank.set(1);  // the bank a level's records are made in
        const u32 material = gcall<entry::idrec_alloc>(ctx);
        const u32 mrecord = entry::idrec_records.get() + 36 * (material - 1000);
        put_words(mrecord, {0xFFFFFFFFu, 0xFFFFFFFFu});  // no texture in either pass
        set(SET, mset::records, RECS);
        set(SET, mset::vertices, VERTS);
        set(SET, mset::pass0_stride, (u16)24);
        set(SET, mset::pass1_stride, (u16)20);
        for (u32 i = 0; i < 3; ++i) {
            const u32 rec = RECS + mrec::size * i;
            guest_fill(rec, 0, mrec::size);
            set(rec, mrec::vertex_count, (u16)5);
            set(rec, mrec::vertex_type, (u16)414);
            set(rec, mrec::first_vertex, (i32)(5 * i));
            set(rec, mrec::material, material);
            set(rec, mrec::cell, 1u);
            set(rec, mrec::strip_count, 1u);
            const float box[6] = {0.5f, 1.5f, 1.5f, 2.5f, 3, 4};
            for (u32 k = 0; k < 6; ++k) put_float(rec + mrec::BOX + 4 * k, box[k]);
        }
        // The view's depth range and the projection's image constants, for the view set-up.
        set(VIEW0, rctx::near, 1.0f);
        set(VIEW0, rctx::far, 100.0f);
        put_float(entry::projection_aspect.addr, 1.0f);
        put_float(entry::projection_k.addr, 1.0f);
        // Cell 0 spans y -1..1 (offset y 0), cell 1 y 1..3; cell 1 is never culled.
        set(entry::zone_set, zset::zones, ZONES);
        set(entry::zone_set, zset::count, 2);
        set(entry::zone_set, zset::visible, VIS);
        put_words(VIS, {0x0101});
        for (u32 i = 0; i < 2; ++i) {
            put_word(ZONES + 40 * i, GEOM + 32 * i);
            const float box[6] = {0, 1, i == 0 ? -1.0f : 1.0f, i == 0 ? 1.0f : 3.0f, 0, 1};
            for (u32 k = 0; k < 6; ++k) put_float(GEOM + 32 * i + 4 + 4 * k, box[k]);
            put_float(ZONES + 40 * i + 28, 10.0f * (float)i);  // x offset
        }
        entry::level_zone_data.set(ZDATA);
        set(ZDATA, zdata::count, 2);
        set(ZDATA, zdata::infos, ZINFO);
        put_word(ZINFO + 12 + 8, 0x10);
        put_float(entry::world_limit.addr, 1.0f);
        put_float(entry::world_colour_factor.addr, 255.0f);
        put_float(entry::world_tex_scale.addr, 0.5f);
        put_float(entry::world_slope_default.addr, 0.25f);
        // Two dynamic lights of the light module's pool, both reaching cell 0 (their query point,
        // the cell's centre, is at the origin). Light 1, nearer for its range, comes first: its
        // colour lies beyond both ends of the range; light 2 is scaled by the query's factor.
        gcall<entry::container_module_init>(ctx);
        entry::dynamic_lights_enabled.set(1);  // as the render module's start-up hook leaves its switches
        const float l1[7] = {0, 0.5f, 0, 4, 2.0f, -1.0f, 0.5f}, l2[7] = {0, 1, 0, 2, 0.5f, 0.5f, 0.5f};
        for (const float* l : {l1, l2}) {
            const u32 e = gcall<entry::handle_pool_acquire>(ctx);
            ASSERT_NE(e, 0u);
            for (u32 i = 0; i < 7; ++i) put_float(e + 4 * i, l[i]);
            if (l == l2) set(e, light_elem::flags, get(e, light_elem::flags) | 0x20u);
        }
        put_float(entry::light_darkening.addr, 2.0f);
        for (u32 i = 0; i < 12; ++i) put_word(SLOTS + 20 * i + 12, 0xDEAD);
    }
    // The list's words since the last look that name the set's steps: blending switched off
    // (draw mode 0 from a blending mode), the view's viewport (the view set-up) and the draws.
    static void note_set_words() {
        const u32 end = entry::gelib_list_ptr.get();
        u32 vtype = 0, base = 0, vertices = 0;
        for (u32 a = g_list_seen; a + 4 <= end; a += 4) {
            const u32 w = rd32(a), op = w >> 24, arg = w & 0xFFFFFFu;
            if (w == disable_word(ge_state::BLEND)) g_calls.push_back("blend off");
            if (op == 0x42 && (g_calls.empty() || g_calls.back() != "view")) g_calls.push_back("view");
            if (op == 0x12) vtype = arg;
            if (op == 0x10) base = arg << 8 & 0xFF000000u;
            if (op == 0x01) vertices = base | arg;
            if (op == 0x04) g_calls.push_back(text("draw %u %X %u %08X", arg >> 16 & 7, vtype, arg & 0xFFFF, vertices));
        }
        g_list_seen = end;
    }
    void draw() {
        gcall<entry::mesh_set_draw>(ctx, SET);
        note_set_words();
    }
};

TEST_F(SetDrawTest, NoPassZeroRecordsChangesNothing) {
    set(SET, mset::pass0_count, 0u);
    set(SET, mset::frame_byte, (u8)5);
    const u32 list = entry::gelib_list_ptr.get();
    draw();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(entry::gelib_list_ptr.get(), list);
    EXPECT_EQ(get(SET, mset::frame_byte), 0);
}

TEST_F(SetDrawTest, CullsCellsDrawsBothPassesAndRestores) {
    const u32 b = entry::render_state_block;
    set(b, rsb::draw_mode, 3);
    set(b, rsb::blend, 1);
    entry::world_wireframe.set(1);
    draw();
    // Draw mode 0 first (blending goes off), the view set-up, then pass 0's two records and pass
    // 1's one (each from its first vertex at its pass's stride), as wire frames.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"blend off", "view", text("draw 2 19E 5 %08X", VERTS),
                                                 text("draw 2 19E 5 %08X", VERTS + 24 * 5),
                                                 text("draw 2 19E 5 %08X", VERTS + 20 * 10)}));
    // The last light query was cell 1's, from its centre; dynamic lights only.
    EXPECT_EQ(entry::light_query_point.get(), ZONES + 56);
    EXPECT_EQ(entry::light_skip_static_only.get(), 0);
    EXPECT_EQ(get(SET, mset::primitive), 2u);
    // Cell 0 crosses the view's lower edge, cell 1 is never culled, cell 2 is outside the zone set.
    EXPECT_EQ(rd32(CULL), 0x10u);
    EXPECT_EQ(rd32(CULL + 4), 0u);
    EXPECT_EQ(rd32(CULL + 8), 4u);
    EXPECT_EQ(get(SET, mset::cells_classified), 3u);
    EXPECT_EQ(get(SET, mset::cells_clipped), 1u);
    // Camera plane: forward (0, 0, 1) through the camera at z = -3.
    EXPECT_EQ(rdf(entry::world_camera_plane + 8), 1.0f);
    EXPECT_EQ(rdf(entry::world_camera_plane + 12), -3.0f);
    EXPECT_EQ(entry::world_draw_context.get(), VIEW0);
    // State for the rest of the frame.
    EXPECT_EQ(get(b, rsb::draw_mode), 0);
    EXPECT_EQ(get(b, rsb::alpha_test), 1);
    EXPECT_EQ(get(b, rsb::alpha_tag), 10);
    EXPECT_EQ(get(b, rsb::depth_write), 1);
    EXPECT_EQ(rdf(entry::tex_scale_cache), 1.0f);
    EXPECT_EQ(entry::tex_slope_cache.get(), 0.25f);
    // The mirrored view turns cell 0's y pair round: (-1, 1) still crosses the lower edge.
    gcall<entry::mesh_set_cull_cells>(ctx, SET, 1u);
    EXPECT_EQ(rd32(CULL_M), 0x10u);
}

TEST_F(SetDrawTest, LightSlotsFromTheQuery) {
    draw();
    // Slot colours: each channel limited to [0, 1] before the factor; alpha always 0xFF.
    EXPECT_EQ(rd32(SLOTS + 12), 0xFF7F00FFu);
    EXPECT_EQ(rd32(SLOTS + 20 + 12), 0xFFFFFFFFu);
    EXPECT_EQ(rd32(SLOTS + 40 + 12), 0u);
    EXPECT_EQ(rd32(SLOTS + 60 + 12), 0u);
    EXPECT_EQ(rdf(SLOTS + 16), 0.25f);
    EXPECT_EQ(rdf(SLOTS + 20 + 16), 0.5f);
    EXPECT_EQ(rdf(SLOTS + 4), 0.5f);  // light 1's position
    // Cell 2 lies outside the zone set: never visible, its slots untouched.
    EXPECT_EQ(rd32(SLOTS + 160 + 12), 0xDEADu);
}

TEST_F(SetDrawTest, ContextByteClearStillRestoresAndScrollWrapsOnce) {
    set(VIEW0, rctx::draw_world, (u8)0);
    set(SET, mset::scroll_phase, 2.5f);
    put_float(entry::world_scroll_speed.addr, 1.0f);
    entry::game_delta.set(0.25f);
    draw();
    // No view set-up and no record drawn; the planes left in the set stay as they were.
    for (const auto& s : g_calls) EXPECT_TRUE(s.rfind("draw", 0) != 0 && s != "view") << s;
    EXPECT_EQ(rdf(SET + mset::REJECT_PLANES + 12), -1e6f);
    EXPECT_EQ(get(entry::render_state_block, rsb::draw_mode), 0);
    EXPECT_EQ(get(entry::render_state_block, rsb::alpha_tag), 10);
    EXPECT_EQ(get(SET, mset::scroll_phase), 1.75f);
}

// ---- Platform entry points -----------------------------------------------------------------

TEST_F(WorldDrawTest, ScreenRectHooksAndNetworkShutdown) {
    entry::screen_width.set(480);
    entry::screen_height.set(272);
    {
        guest_fill(RECT, 0xEE, 20);
        EXPECT_EQ(gcall<entry::gfx_get_screen_rect>(ctx, RECT), RECT);
        EXPECT_EQ(rdf(RECT), 0.0f);
        EXPECT_EQ(rdf(RECT + 4), 0.0f);
        EXPECT_EQ(rdf(RECT + 8), 480.0f);
        EXPECT_EQ(rdf(RECT + 12), 272.0f);
        EXPECT_EQ(rd32(RECT + 16), 0xEEEEEEEEu);
    }
    const u32 list = entry::gelib_list_ptr.get();
    for (const GuestEntry& e : {entry::gfx_hook_a, entry::gfx_hook_b, entry::gfx_hook_c, entry::gfx_hook_d,
                                entry::gfx_hook_e, entry::gfx_hook_f, entry::gfx_hook_g, entry::gfx_hook_h,
                                entry::gfx_fog_changed_hook, entry::gfx_effect_pass_hook, entry::gfx_device_idle_hook})
        call_at(e.addr);
    EXPECT_EQ(entry::gelib_list_ptr.get(), list);

    entry::apctl_handler_id.set(3);
    gcall<entry::netplat_inet_term>(ctx);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"del handler 3", "apctl term", "resolver term", "inet term", "net term",
                                                 "priority 0 32"}));
    EXPECT_EQ(entry::apctl_handler_id.get(), -1);
    g_calls.clear();
    gcall<entry::apctl_shutdown>(ctx);
    EXPECT_EQ(g_calls, std::vector<std::string>{"apctl term"});
}

// ---- A small world drawn end to end --------------------------------------------------------

// Two cells in front of the camera, one inside the view and one across its right edge: the first
// record is drawn from the set's vertices, the second is cut and drawn from the strip pool, and
// both reach the display list.
// A two-cell world: one cell inside the view of `view` and one across its right edge. The level
// has no lights, so the cells' light query finds none.
class SmallWorldTest : public WorldDrawTest {
protected:
    void doubles() { mode_tables(); }
    void small_world(u32 set_at, u32 view) {
        entry::view_current.set(view);
        entry::view_count.set(1);
        entry::view_select_bit.set(1);
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c) wrf(view + rctx::rot(r, c), r == c ? 1.0f : 0.0f);
        wrf(view + 236, 0.5f), wrf(view + 252, 0.5f);
        set(view, rctx::draw_world, (u8)1);
        wrf(entry::planes_angle_factor.addr, 0.5f);
        for (const auto& k : {entry::planes_atan_scale, entry::planes_atan_h, entry::planes_atan_v, entry::planes_widen})
            wrf(k.addr, 1.0f);

        set(entry::zone_set, zset::zones, ZONES);
        set(entry::zone_set, zset::count, 2);
        set(entry::zone_set, zset::visible, VIS);
        wr16(VIS, 0x0101);
        const float cell_boxes[2][6] = {{-1, 1, -1, 1, 9, 11}, {0, 20, -1, 1, 9, 11}};
        const float rec_boxes[2][6] = {{-1, 1, -1, 1, 10, 10}, {2, 18, 0, 1, 10, 10}};
        const float xs[2][4] = {{-1, -1, 1, 1}, {2, 2, 18, 18}};
        for (u32 i = 0; i < 2; ++i) {
            wr32(ZONES + 40 * i, GEOM + 32 * i);
            const u32 rec = RECS + mrec::size * i;
            set(rec, mrec::vertex_count, (u16)4);
            set(rec, mrec::vertex_type, (u16)414);
            set(rec, mrec::first_vertex, (i32)(4 * i));
            set(rec, mrec::cell, i);
            set(rec, mrec::strip_count, 1u);
            set(rec, mrec::strip_starts, STARTS);
            set(rec, mrec::strip_boxes, BOXES + 24 * i);
            for (u32 k = 0; k < 6; ++k) {
                wrf(GEOM + 32 * i + 4 + 4 * k, cell_boxes[i][k]);
                wrf(rec + mrec::BOX + 4 * k, rec_boxes[i][k]);
                wrf(BOXES + 24 * i + 4 * k, rec_boxes[i][k]);
            }
            for (u32 j = 0; j < 4; ++j) {
                const u32 v = VERTS + 20 * (4 * i + j);
                wr32(v + 4, 0xFFFFFFFFu);
                wrf(v + 8, xs[i][j]), wrf(v + 12, (float)(j & 1)), wrf(v + 16, 10.0f);
            }
    }
    set(set_at, mset::pass0_count, 2u);
    set(set_at, mset::cell_count, 2u);
    set(set_at, mset::records, RECS);
    set(set_at, mset::vertices, VERTS);
    set(set_at, mset::pass0_stride, (u16)20);
    set(set_at, mset::cell_lights, SLOTS);
    set(set_at, mset::cull_words, CULL);
    set(set_at, mset::cull_words_mirrored, CULL_M);

    }
};

TEST_F(SmallWorldTest, SmallWorldDrawsWholeAndClippedRecordsIntoTheList) {
    doubles();
    gcall<entry::matlib_init>(ctx, entry::matrix_stacks, 8u, 8u, 32u, 2u);
    small_world(SET, VIEW0);
    // The view's depth range and the projection's image constants, for the view set-up.
    set(VIEW0, rctx::near, 1.0f);
    set(VIEW0, rctx::far, 100.0f);
    put_float(entry::projection_aspect.addr, 1.0f);
    put_float(entry::projection_k.addr, 1.0f);
    entry::light_candidate_count.set(5);
    gcall<entry::mesh_set_draw>(ctx, SET);
    EXPECT_EQ(entry::light_candidate_count.get(), 0);
    // The view is set up (its view matrix uploaded) before the first draw.
    const std::vector<GeWord> all = written(LIST);
    const auto first_view = std::find_if(all.begin(), all.end(), [](const GeWord& w) { return w.op == 0x3C; });
    const auto first_draw = std::find_if(all.begin(), all.end(), [](const GeWord& w) { return w.op == 0x04; });
    EXPECT_LT(first_view - all.begin(), first_draw - all.begin());

    EXPECT_EQ(rd32(CULL), 0u);
    EXPECT_EQ(rd32(CULL + 4), 0x80u) << "the second cell crosses the right-hand clip plane";
    std::vector<GeWord> draws;
    GeWord type{};
    for (const GeWord& w : written(LIST)) {
        if (w.op == 0x12) type = w;
        if (w.op == 0x04) draws.push_back(type), draws.push_back(w);
    }
    // Whole: four vertices of type 414. Cut: two kept vertices, then three and two more.
    EXPECT_EQ(draws, (std::vector<GeWord>{gw(0x12, 414), gw(0x04, 4 << 16 | 4), gw(0x12, 0x1DE), gw(0x04, 4 << 16 | 7)}));
    EXPECT_EQ(entry::clip_strip_count.get(), 7u);
    for (u32 i = 0; i < 7; ++i) EXPECT_LE(rdf(entry::clip_strip_pool + 28 * i + 16), 10.0f * 0.5463f + 1e-3f) << i;
}

// One whole frame through the platform entry points: begin, the world pass, end; the list is sent
// to the GE front end and holds both the whole and the cut record.
TEST_F(SmallWorldTest, OneFrameThroughTheEntryPoints) {
    doubles();
    call(platform_device_init, entry::platform_device_init);
    call(render_device_statics, entry::render_device_statics, {1, 0xFFFF});
    call(gfx_texcache_init, entry::gfx_texcache_init);
    const u32 view = render_ctx_record(0);
    small_world(entry::world_mesh_set, view);
    set(view, rctx::near, 1.0f);
    set(view, rctx::far, 100.0f);
    put_float(entry::projection_aspect.addr, 1.0f);
    put_float(entry::projection_k.addr, 1.0f);
    entry::frame_begin_word_a.set(5);
    entry::frame_begin_word_b.set(6);
    g_sys.clear();

    gcall<entry::gfx_frame_begin_entry>(ctx);
    EXPECT_EQ(entry::frame_begin_word_a.get(), 0u);
    EXPECT_EQ(entry::frame_begin_word_b.get(), 0u);
    const u32 list = entry::list_buffers + LIST_BUFFER_BYTES * entry::list_index.get();
    gcall<entry::gfx_draw_world>(ctx);
    std::vector<GeWord> prims;
    GeWord type{};
    for (const GeWord& w : ge_decode_range(list, entry::gelib_list_ptr.get())) {
        if (w.op == 0x12) type = w;
        if (w.op == 0x04 && (type.arg == 414 || type.arg == 0x1DE)) prims.push_back(type), prims.push_back(w);
    }
    EXPECT_EQ(prims, (std::vector<GeWord>{gw(0x12, 414), gw(0x04, 4 << 16 | 4), gw(0x12, 0x1DE), gw(0x04, 4 << 16 | 7)}));
    EXPECT_EQ(entry::clip_strip_count.get(), 7u);
    entry::clip_strip_peak.set(3);
    gcall<entry::gfx_frame_end_entry>(ctx);
    ge_flush();
    EXPECT_TRUE(std::any_of(g_sys.begin(), g_sys.end(), [](const std::string& l) { return l.rfind("enqueue", 0) == 0; }));
    // The frame's end clears the cut strips' count for the next frame and keeps its peak.
    EXPECT_EQ(entry::clip_strip_count.get(), 0u);
    EXPECT_EQ(entry::clip_strip_peak.get(), 7u);
}

}  // namespace
}  // namespace render_world_draw_test
