// Primitive assembly on the queued raster jobs: near-plane clipping, trivial rejection,
// culling, strip and fan order, rectangles, points, lines, vertex counts and indices.
#include <array>
#include <cmath>
#include <limits>
#include "runtime/core/vblank.h"
#include "tests/graphics/ge_fixture.h"

namespace graphics_ge_prim_unit_test {
namespace {

namespace {
class GePrimTest : public GeFixture {
protected:
    // Draws float-position vertices (w = z with w_from_z) as one command of `kind`.
    void draw_positions(u32 kind, std::initializer_list<std::array<float, 3>> ps, bool w_from_z = true,
                        std::vector<u32> extra = {}) {
        put_positions(ps);
        if (w_from_z) w_from_z_transform();
        else identity_transform();
        for (u32 w : extra) add(w);
        vertices(VT_PF);
        add(draw(kind, static_cast<u32>(ps.size())));
        run();
    }
    void draw_through(u32 kind, std::initializer_list<std::array<float, 3>> ps, std::vector<u32> extra = {}) {
        put_positions(ps);
        for (u32 w : extra) add(w);
        vertices(VT_PF | VT_THROUGH);
        add(draw(kind, static_cast<u32>(ps.size())));
        run();
    }
};
}  // namespace

TEST_F(GePrimTest, NearPlaneClipping) {
    // One vertex behind (w = -1): the clipped quad becomes two triangles sharing the first
    // output vertex. Clip space is (x, y, z, z).
    draw_positions(PRIM_TRIANGLES, {{0, 0, 2}, {1, 0, 2}, {0, 1, -1}});
    ASSERT_EQ(job_count(), 2u);
    const XformVertex &a0 = job(0).v[0], &a1 = job(1).v[0];
    EXPECT_EQ(std::memcmp(&a0, &a1, sizeof a0), 0);
    EXPECT_FLOAT_EQ(a0.x, 0.0f);
    EXPECT_FLOAT_EQ(a0.w_inv, 0.5f);
    // The crossing on edge (b, c) lies at w = 0.001.
    const float t = (2.0f - 0.001f) / (2.0f - 0.001f - (-1.0f - 0.001f));
    EXPECT_NEAR(job(0).v[2].w_inv, 1000.0f, 1.0f);
    EXPECT_NEAR(job(0).v[2].x, (1.0f - t) / 0.001f, 1.0f);
    EXPECT_EQ(std::memcmp(&job(0).v[2], &job(1).v[1], sizeof a0), 0);
    // Both keep the unclipped last vertex, projected, as the flat colour source.
    EXPECT_FLOAT_EQ(job(0).flat.y, -1.0f);
    EXPECT_FLOAT_EQ(job(1).flat.w_inv, -1.0f);

    // Two behind: one triangle.
    ge_reset();
    draw_positions(PRIM_TRIANGLES, {{0, 0, 2}, {1, 0, -1}, {0, 1, -1}});
    ASSERT_EQ(job_count(), 1u);
    EXPECT_FLOAT_EQ(job(0).v[0].w_inv, 0.5f);
    EXPECT_NEAR(job(0).v[1].w_inv, 1000.0f, 1.0f);
    EXPECT_NEAR(job(0).v[2].w_inv, 1000.0f, 1.0f);

    // A vertex exactly at w = 0.001 counts as in front: nothing is clipped.
    ge_reset();
    draw_positions(PRIM_TRIANGLES, {{0, 0, 2}, {1, 0, 2}, {0, 0, 0.001f}});
    EXPECT_EQ(job_count(), 1u);
}

TEST_F(GePrimTest, TrivialRejectionAgainstFourW) {
    struct Case {
        const char* name;
        std::array<float, 3> a, b, c;
        u32 jobs;
    };
    const Case cases[] = {
        {"all right of 4w", {5, 0, 1}, {6, 0, 1}, {9, 1, 1}, 0},
        {"all below -4w", {0, -5, 1}, {1, -6, 1}, {0, -9, 1}, 0},
        {"straddling the side", {3, 0, 1}, {6, 0, 1}, {9, 1, 1}, 1},
        {"left of -4w and crossing the near limit", {-9, 0, 1}, {-9, 1, 2}, {-9, 0, -1}, 0},
        // Behind the camera, x > 4w holds for negative w only through the sign: not all three
        // sides agree, so the triangle is clipped instead.
        {"behind, one side", {0, 0, 1}, {1, 0, -1}, {0, 1, -1}, 1},
    };
    for (const Case& c : cases) {
        ge_reset();
        draw_positions(PRIM_TRIANGLES, {c.a, c.b, c.c});
        EXPECT_EQ(job_count(), c.jobs) << c.name;
    }
}

TEST_F(GePrimTest, CullingByFaceOrder) {
    struct Case {
        const char* name;
        u32 cull, face;
        std::array<float, 3> a, b, c;
        bool through;
        u32 jobs;
    };
    const Case cases[] = {
        {"positive culled", 1, 0, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, false, 0},
        {"negative kept", 1, 0, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, false, 1},
        {"face order flips", 1, 1, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, false, 1},
        {"face order flips, negative", 1, 1, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, false, 0},
        {"culling off", 0, 0, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, false, 1},
        {"degenerate kept", 1, 0, {0, 0, 1}, {1, 1, 1}, {2, 2, 1}, false, 1},
        {"through never culled", 1, 0, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, true, 1},
        // Near-clipped triangles are culled on their clip-space determinant.
        {"clipped positive culled", 1, 0, {0, 0, 1}, {1, 0, 1}, {0, 1, -1}, false, 0},
        {"clipped negative kept", 1, 0, {0, 0, 1}, {0, 1, -1}, {1, 0, 1}, false, 2},
    };
    for (const Case& c : cases) {
        ge_reset();
        const std::vector<u32> words = {cmd(0x1D, c.cull), cmd(0x9B, c.face)};
        if (c.through) draw_through(PRIM_TRIANGLES, {c.a, c.b, c.c}, words);
        else draw_positions(PRIM_TRIANGLES, {c.a, c.b, c.c}, true, words);
        EXPECT_EQ(job_count(), c.jobs) << c.name;
    }
    // A negative y scale mirrors the projected triangle; the viewport product in the
    // determinant undoes the mirror, so the same triangle is still culled.
    ge_reset();
    draw_positions(PRIM_TRIANGLES, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, true,
                   {cmd(0x1D, 1), cmd(0x9B, 0), fcmd(0x43, -1.0f)});
    EXPECT_EQ(job_count(), 0u);
}

TEST_F(GePrimTest, StripFanAndListOrder) {
    // Vertex i sits at x = i (through mode); the jobs' x values show the order.
    auto xs = [&](u32 j) { return std::array<float, 3>{job(j).v[0].x, job(j).v[1].x, job(j).v[2].x}; };
    draw_through(PRIM_STRIP, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    ASSERT_EQ(job_count(), 3u);
    EXPECT_EQ(xs(0), (std::array<float, 3>{0, 1, 2}));
    EXPECT_EQ(xs(1), (std::array<float, 3>{2, 1, 3}));
    EXPECT_EQ(xs(2), (std::array<float, 3>{2, 3, 4}));
    EXPECT_EQ(job(1).flat.x, 3.0f);
    ge_reset();
    draw_through(PRIM_FAN, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    ASSERT_EQ(job_count(), 2u);
    EXPECT_EQ(xs(1), (std::array<float, 3>{0, 2, 3}));
    ge_reset();
    draw_through(PRIM_TRIANGLES, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    EXPECT_EQ(job_count(), 1u);  // incomplete groups draw nothing
    ge_reset();
    draw_through(PRIM_STRIP, {{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(job_count(), 0u);
}

TEST_F(GePrimTest, RectanglesPointsAndLines) {
    // Rectangles: pairs; outside through mode a pair with w not above 0 is skipped.
    draw_positions(PRIM_RECTS, {{0, 0, 1}, {4, 4, 2}, {0, 0, 0}, {1, 1, 1}, {7, 7, 1}});
    ASSERT_EQ(job_count(), 1u);
    EXPECT_EQ(job(0).kind, RASTER_JOB_RECT);
    EXPECT_FLOAT_EQ(job(0).v[1].x, 2.0f);
    EXPECT_FLOAT_EQ(job(0).v[1].w_inv, 0.5f);

    // A point at (10.7, 5.2) covers pixel (10, 5).
    ge_reset();
    draw_through(PRIM_POINTS, {{10.7f, 5.2f, 3.0f}});
    ASSERT_EQ(job_count(), 1u);
    EXPECT_EQ(job(0).v[0].x, 10.0f);
    EXPECT_EQ(job(0).v[0].y, 5.0f);
    EXPECT_EQ(job(0).v[1].x, 11.0f);
    EXPECT_EQ(job(0).v[1].y, 6.0f);
    EXPECT_EQ(job(0).v[0].z, 3.0f);
    // Projected points floor their position and their texel coordinates divided back by w.
    ge_reset();
    draw_positions(PRIM_POINTS, {{3.5f, 1.25f, 2.0f}, {1, 1, -1}});
    ASSERT_EQ(job_count(), 1u);
    EXPECT_EQ(job(0).v[0].x, 1.0f);
    EXPECT_EQ(job(0).v[0].w_inv, 1.0f);

    // A line from (0, 0) to (3000, 0): 1024 one-pixel rectangles about 2.9 pixels apart,
    // coloured like the end point.
    ge_reset();
    std::vector<u8> b;
    auto vtx = [&](u32 color, float x, float y) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<u8>(color >> (8 * i)));
        const float f[3] = {x, y, 0.0f};
        for (float v : f)
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<u8>(f2u(v) >> (8 * i)));
    };
    vtx(0xFF0000FFu, 0, 0);
    vtx(0xFF00FF00u, 3000, 0);
    put_bytes(VERT_ADDR, b.data(), static_cast<u32>(b.size()));
    vertices(VT_C8888 | VT_PF | VT_THROUGH);
    add(draw(PRIM_LINES, 2));
    run();
    ASSERT_EQ(job_count(), 1024u);
    EXPECT_EQ(job(1).v[0].x, 2.0f);
    EXPECT_EQ(job(2).v[0].x, 5.0f);
    EXPECT_EQ(job(1023).v[0].x, 2997.0f);
    EXPECT_EQ(job(1023).v[1].x, 2998.0f);
    EXPECT_EQ(job(1023).v[1].y, 1.0f);
    EXPECT_EQ(job(5).v[0].g, 255.0f);
    EXPECT_EQ(job(5).v[0].r, 0.0f);

    // Short lines take max(|dx|, |dy|) + 1 steps; a strip joins consecutive vertices; a
    // segment with a NaN or infinite length is skipped or capped.
    struct Case {
        const char* name;
        u32 kind;
        std::vector<std::array<float, 3>> ps;
        u32 jobs;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"diagonal", PRIM_LINES, {{0, 0, 0}, {3, -2, 0}}, 4},
        {"single point", PRIM_LINES, {{5, 5, 0}, {5, 5, 0}}, 1},
        {"strip", PRIM_LINE_STRIP, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}}, 5},
        {"list drops the odd one", PRIM_LINES, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}}, 3},
        {"nan", PRIM_LINES, {{0, 0, 0}, {nan, 0, 0}}, 0},
        {"nan in y", PRIM_LINES, {{0, 0, 0}, {5, nan, 0}}, 0},
        {"infinite", PRIM_LINES, {{0, 0, 0}, {inf, 0, 0}}, 1024},
        {"huge", PRIM_LINES, {{0, 0, 0}, {0, 3e30f, 0}}, 1024},
    };
    for (const Case& c : cases) {
        ge_reset();
        u32 a = VERT_ADDR;
        for (const auto& p : c.ps)
            for (float f : p) {
                wrf(a, f);
                a += 4;
            }
        vertices(VT_PF | VT_THROUGH);
        add(draw(c.kind, static_cast<u32>(c.ps.size())));
        run();
        EXPECT_EQ(job_count(), c.jobs) << c.name;
    }
    // Outside through mode a line with an end behind the camera is skipped.
    ge_reset();
    draw_positions(PRIM_LINES, {{0, 0, 1}, {2, 0, 1}, {0, 0, 1}, {2, 0, -1}});
    EXPECT_EQ(job_count(), 3u);
}

TEST_F(GePrimTest, VertexCountsIndicesAndAddresses) {
    // 5000 through points: 4096 drawn and the address moves over 4096 only.
    for (u32 i = 0; i < 5000; ++i) {
        wr16(VERT_ADDR + 6 * i, static_cast<u16>(i));
        wr16(VERT_ADDR + 6 * i + 2, 0);
        wr16(VERT_ADDR + 6 * i + 4, 0);
    }
    vertices(VT_P16 | VT_THROUGH);
    add(draw(PRIM_POINTS, 5000));
    run();
    EXPECT_EQ(job_count(), 4096u);
    EXPECT_EQ(ge_core().vertex_address, VERT_ADDR + 6 * 4096);
    // Kind 7 draws nothing but moves the address and counts a primitive.
    int prims = 0, flushes = 0;
    ge_take_stats(&prims, &flushes);
    vertices(VT_P16 | VT_THROUGH);
    add(draw(PRIM_NONE, 10));
    run();
    EXPECT_EQ(job_count(), 4096u);
    EXPECT_EQ(ge_core().vertex_address, VERT_ADDR + 60);
    ge_take_stats(&prims, &flushes);
    EXPECT_EQ(prims, 1);

    // Indexed: 8, 16 and 32-bit indices, shared vertices, and a range of 4096 or more.
    struct Case {
        u32 fmt, size;
        std::vector<u32> idx;
    };
    const Case cases[] = {{VT_I8, 1, {2, 0, 2, 1}}, {VT_I16, 2, {4999, 0, 4999, 7}}, {VT_I32, 4, {100, 4195, 100}},
                          {VT_I16, 2, {0, 4096, 3}}};
    for (const Case& c : cases) {
        ge_reset();
        for (u32 j = 0; j < c.idx.size(); ++j) {
            const u32 a = INDEX_ADDR + j * c.size;
            if (c.size == 1) wr8(a, static_cast<u8>(c.idx[j]));
            else if (c.size == 2) wr16(a, static_cast<u16>(c.idx[j]));
            else wr32(a, c.idx[j]);
        }
        vertices(VT_P16 | VT_THROUGH | c.fmt);
        indices();
        add(draw(PRIM_POINTS, static_cast<u32>(c.idx.size())));
        run();
        ASSERT_EQ(job_count(), c.idx.size());
        for (u32 j = 0; j < c.idx.size(); ++j) EXPECT_EQ(job(j).v[0].x, static_cast<float>(c.idx[j])) << j;
        EXPECT_EQ(ge_core().index_address, INDEX_ADDR + c.size * static_cast<u32>(c.idx.size()));
        EXPECT_EQ(ge_core().vertex_address, VERT_ADDR);
    }
}

TEST_F(GePrimTest, ProjectionUsesViewportAndScreenOffset) {
    put_positions({{0.5f, -0.5f, 0.25f}, {0.5f, -0.5f, 0.25f}});
    identity_transform();
    add({fcmd(0x42, 240.0f), fcmd(0x43, -136.0f), fcmd(0x44, 32768.0f), fcmd(0x45, 2048.0f), fcmd(0x46, 2048.0f),
         fcmd(0x47, 32768.0f), cmd(0x4C, (2048 - 240) << 4), cmd(0x4D, (2048 - 136) << 4)});
    vertices(VT_PF);
    add(draw(PRIM_RECTS, 2));
    run();
    ASSERT_EQ(job_count(), 1u);
    EXPECT_FLOAT_EQ(job(0).v[0].x, 360.0f);
    EXPECT_FLOAT_EQ(job(0).v[0].y, 204.0f);
    EXPECT_FLOAT_EQ(job(0).v[0].z, 40960.0f);
}

}  // namespace
}  // namespace graphics_ge_prim_unit_test
