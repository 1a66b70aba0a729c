// Surface decals: the plane clip against a plain Sutherland-Hodgman reference, the cut of a floor
// triangle into one textured square, the spin of the mark's axes, the refusal of triangle
// references outside the collision arrays, and the manager's life (init, reset, draw, shutdown).
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>
#include "game/effects/impacts/entries.h"
#include "game//toolkit/toolkit.h"
#include "game/effects/render/collision_triangles.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/effects/render/polygon_clip.h"
#include "game/effects/render/strip_batches.h"
#include "game/match_events/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/render/textures.h"
#include "game/simulation/entries.h"
#include "game/text/entries.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/simulation/static_world_mesh.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/surface_marks_image.h"

namespace effects_surface_decals_unit_test {
namespace {

namespace {
constexpr u32 MAT = 0x09000000u, POINT = 0x09000100u, NORMAL = 0x09000110u, MESH_AT = 0x09100000u;
constexpr u32 POLY_IN = 0x09014000u, POLY_OUT = 0x09014400u, PLANE = 0x09014800u;
constexpr u32 LIST_WORDS = 0x09400000u, MATRICES = 0x09410000u, TEX = 0x09420000u;
constexpr u32 DEFS = 0x09430000u, TEXTS = 0x09430800u;
// Whether the game heap has `block` out.
bool given_out(u32 block) {
    const auto blocks = heap_live_blocks();
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

// The textbook form: t = d_in / (d_in - d_out) along the edge from its inside end.
std::vector<ClipPoint> reference_clip(const std::vector<ClipPoint>& in, const ClipPoint& n, float k) {
    std::vector<ClipPoint> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const ClipPoint& p = in[(i + in.size() - 1) % in.size()];
        const ClipPoint& c = in[i];
        const double dp = clip_dot(n, p) + k, dc = clip_dot(n, c) + k;
        auto cross_at = [&](const ClipPoint& a, double da, const ClipPoint& b, double db) {
            const double t = da / (da - db);
            return ClipPoint{static_cast<float>(a[0] + (b[0] - a[0]) * t), static_cast<float>(a[1] + (b[1] - a[1]) * t),
                             static_cast<float>(a[2] + (b[2] - a[2]) * t)};
        };
        if (dc >= 0) {
            if (dp < 0) out.push_back(cross_at(c, dc, p, dp));
            out.push_back(c);
        } else if (dp >= 0) {
            out.push_back(cross_at(p, dp, c, dc));
        }
    }
    return out;
}

std::vector<ClipPoint> clip(const std::vector<ClipPoint>& in, const ClipPoint& n, float k, u32 cap = 9) {
    std::vector<ClipPoint> out(cap);
    out.resize(clip_polygon_to_plane(in.data(), static_cast<u32>(in.size()), out.data(), cap, n, k, 1.0f));
    return out;
}
}  // namespace

TEST(PolygonClip, MatchesTheTextbookClipOnRandomTriangles) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> coord(-10.0f, 10.0f);
    for (int round = 0; round < 200; ++round) {
        const std::vector<ClipPoint> tri = {{coord(rng), coord(rng), coord(rng)}, {coord(rng), coord(rng), coord(rng)},
                                            {coord(rng), coord(rng), coord(rng)}};
        ClipPoint n{coord(rng), coord(rng), coord(rng)};
        const float len = std::sqrt(clip_dot(n, n));
        n = {n[0] / len, n[1] / len, n[2] / len};
        const float k = coord(rng) * 0.5f;
        // Two cuts in a row: the second works on the first's possibly four-sided output.
        const ClipPoint n2{n[1], -n[0], n[2]};
        const auto want = reference_clip(reference_clip(tri, n, k), n2, 0.5f);
        const auto got = clip(clip(tri, n, k), n2, 0.5f);
        ASSERT_EQ(got.size(), want.size()) << "round " << round;
        for (size_t i = 0; i < got.size(); ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-3f) << "round " << round << " vertex " << i;
    }
}

TEST(PolygonClip, EdgeCases) {
    const std::vector<ClipPoint> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    struct Case {
        const char* what;
        ClipPoint n;
        float k;
        size_t kept;
    } cases[] = {
        {"on the plane: kept whole", {0, 0, 1}, 0.0f, 4},
        {"all outside", {0, 0, 1}, -0.5f, 0},
        {"all inside", {1, 0, 0}, 0.5f, 4},
        {"corner cut off adds a vertex", {-1, -1, 0}, 1.5f, 5},
        // The corner on the plane comes out as itself plus the two crossings that end there.
        {"touching at a corner only", {-1, -1, 0}, 0.0f, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(clip(square, c.n, c.k).size(), c.kept) << c.what;
    EXPECT_EQ(clip({}, {0, 0, 1}, 1.0f).size(), 0u);
    // The output never outgrows the room given.
    EXPECT_EQ(clip(square, {-1, -1, 0}, 1.5f, 3).size(), 3u);
}

class SurfaceDecalTest : public render_test::RenderFixture {
protected:
    using Quad = world_mesh_test::Quad;
    void SetUp() override {
        RenderFixture::SetUp();
        use_real_heap();
        put_vtable(entry::strip_batch_vtable, {0, entry::strip_batch_delete.addr});
        put_vtable(entry::holder_object_vtable, {0, entry::holder_object_delete.addr, entry::strip_batch_list_draw.addr});
        world_mesh_test::proxies_start(ctx);
        // The marks' batch renderer is not built; the manager's own batches are what is checked.
        // A real run: surface_mark_batch_renderer_new logs once and goes on with 0 (no renderer).
        stand_in_placeholder("surface_mark_batch_renderer_new", [](CpuContext& c, u32) { c.v0() = 0; });
        // A real run: surface_mark_batches_build logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("surface_mark_batches_build", [](CpuContext&, u32) {});
        gcall<entry::idmap_statics_ctor>(ctx);
        gcall<entry::idmap_init>(ctx);
        gcall<entry::surface_marks_statics_ctor>(ctx);
        scene();
        materials_put();
    }
    // The image's texts (the marks' resource path in two parts and the marks texture's name) and
    // its table of mark definitions, whose one kind (5) has the material's nine words. The marks'
    // resource file is not on this test's disc (its open fails and the load goes on, as on a disc
    // without it); the marks texture is put in the id map here, where that file would put it, so
    // the real load gives each definition its slot as the texture word.
    void materials_put() {
        std::vector<u32> words{5};
        for (u32 i = 0; i < 9; ++i) words.push_back(rd32(MAT + 4 * i));
        surface_marks_image::put(TEXTS, DEFS, words);
        texture_ = gcall<entry::idmap_acquire_by_name>(ctx, TEXTS + 0x80, (u32)entry::idmap_current_bank.get(), 0u);
        ASSERT_LT(texture_, 500u);
    }
    // One quad whose first half is a large upward-facing floor triangle under the point and whose
    // second half (2, 3, 0) is a wall far from it.
    static Quad floor(u16 surface = 0) {
        return {{Vec3{-100, 0, -100}, Vec3{-100, 0, 300}, Vec3{300, 0, -100}, Vec3{300, 50, -100}}, surface};
    }
    // A wall across the mark's box: both halves face along x.
    static Quad wall() { return {{Vec3{0.5f, -10, -10}, Vec3{0.5f, 10, -10}, Vec3{0.5f, 10, 10}, Vec3{0.5f, -10, 10}}}; }
    // The image constants, the material, the point and the world mesh, and no manager yet.
    void scene(const std::vector<Quad>& quads = {floor()}) {
        entry::decal_max_half_depth.set(0.5f);
        entry::decal_facing_threshold.set(0.0f);
        entry::decal_coord_scale.set(1.0f);
        entry::decal_coord_half.set(0.5f);
        entry::decal_clip_unit.set(1.0f);
        entry::decal_spin_scale.set(1.0f);
        entry::fx_decal_manager.set(0);
        // Material: u from 0.25 over 0.5, v from 0.5 over 0.25; half widths 2 (first axis) and 1
        // (second axis) per unit of size; depth 1, capped by the image's 0.5; texture 11.
        guest_fill(MAT, 0, 64);
        for (const auto& [off, v] : {std::pair{0u, 0.25f}, {4u, 0.5f}, {8u, 0.5f}, {12u, 0.25f}, {16u, 1.0f}, {20u, 2.0f}, {24u, 1.0f}})
            put_float(MAT + off, v);
        put_word(MAT + 28, 0);  // the texture word: the load puts the marks texture's slot here
        for (u32 i = 0; i < 3; ++i) put_float(POINT + 4 * i, 0.0f);
        put_float(NORMAL, 0.0f);
        put_float(NORMAL + 4, 1.0f);
        put_float(NORMAL + 8, 0.0f);
        numbers_ = world_mesh_test::put(MESH_AT, quads);
    }
    void init() { gcall<entry::fx_decal_init>(ctx); }
    u32 first_batch() const { return rd32(entry::fx_decal_manager.get() + 4); }
    void spawn(u32 key, float size, float spin) { gcall<entry::fx_decal_spawn>(ctx, POINT, NORMAL, key, size, spin); }
    std::vector<u32> numbers_;  // each quad's number within the mesh's part
    u32 texture_ = 0;           // the marks texture's slot in the id map
};

TEST_F(SurfaceDecalTest, FloorTriangleLargerThanTheBoxGivesOneTexturedSquare) {
    init();
    entry::sim_proxy_refresh_count.set(0);
    spawn(5, 1.0f, 0.0f);
    EXPECT_EQ(entry::sim_proxy_refresh_count.get(), 1u) << "one gather around the mark";
    EXPECT_TRUE(world_mesh_test::proxy_pools_empty()) << "the closing reset gives the gathered faces back";
    const u32 b = first_batch();
    ASSERT_NE(b, 0u);
    EXPECT_EQ(get(b, sbatch::texture), (i32)texture_) << "the marks texture the load gave the definition";
    ASSERT_EQ(get(b, sbatch::write_pos), 6u);
    // Stored as u, v, x, y, z in slots 1-4. The basis of an upward normal has its first axis
    // along -x and its second along +z.
    std::vector<std::array<float, 5>> strip;
    for (u32 i = 1; i <= 4; ++i) {
        std::array<float, 5> s;
        for (u32 k = 0; k < 5; ++k) s[k] = rdf(b + sbatch::vertices + 20 * i + 4 * k);
        strip.push_back(s);
    }
    for (const auto& s : strip) {
        EXPECT_NEAR(std::fabs(s[2]), 2.0f, 1e-4f);
        EXPECT_EQ(s[3], 0.0f);
        EXPECT_NEAR(std::fabs(s[4]), 1.0f, 1e-4f);
        EXPECT_NEAR(s[0], s[2] < 0 ? 0.75f : 0.25f, 1e-5f);
        EXPECT_NEAR(s[1], s[4] > 0 ? 0.75f : 0.5f, 1e-5f);
    }
    // A strip of a square: its first and last vertices, and its middle two, are opposite corners.
    auto opposite = [&](u32 i, u32 j) {
        return (strip[i][2] < 0) != (strip[j][2] < 0) && (strip[i][4] < 0) != (strip[j][4] < 0);
    };
    EXPECT_TRUE(opposite(0, 3));
    EXPECT_TRUE(opposite(1, 2));
}

// What the gather around the mark hands over and what the cut keeps of it: walls are passed
// over, and the mark's own exclusion (surface flag 2) replaces the proxies' default (flag 4).
TEST_F(SurfaceDecalTest, WallsAndExcludedSurfacesAddNothing) {
    struct Case {
        const char* what;
        std::vector<Quad> quads;
        bool marked;
    } cases[] = {
        {"a wall across the box beside the floor: only the floor's square", {floor(), wall()}, true},
        {"a wall alone", {wall()}, false},
        {"a floor of surface flag 2", {floor(2)}, false},
        {"a floor of surface flag 4, which the mark does not exclude", {floor(4)}, true},
        {"a floor of flags 4 and 2", {floor(6)}, false},
    };
    for (const Case& c : cases) {
        scene(c.quads);
        init();
        spawn(5, 1.0f, 0.0f);
        EXPECT_TRUE(world_mesh_test::proxy_pools_empty()) << c.what;
        const u32 b = first_batch();
        EXPECT_EQ(b != 0, c.marked) << c.what;
        if (b != 0) {
            EXPECT_EQ(get(b, sbatch::write_pos), 6u) << c.what << ": one strip of four vertices";
        }
        gcall<entry::fx_decal_shutdown>(ctx);
    }
}

// The checked fetch of a triangle reference refuses one that names anything outside the mesh's
// arrays, and a mesh damaged that way gets no mark.
TEST_F(SurfaceDecalTest, ReferencesOutsideTheMeshAreRefused) {
    const u32 parts = MESH_AT, quads = MESH_AT + 0x100;
    ClipPoint tri[3];
    ASSERT_TRUE(fetch_triangle(wkey::face(0, numbers_[0], 0), tri));
    EXPECT_EQ(tri[1], (ClipPoint{-100, 0, 300}));
    ASSERT_TRUE(fetch_triangle(wkey::face(0, numbers_[0], 1), tri));
    EXPECT_EQ(tri[1], (ClipPoint{300, 50, -100}));
    EXPECT_FALSE(fetch_triangle(wkey::face(1, 0, 0), tri)) << "part index past the part count";
    EXPECT_FALSE(fetch_triangle(wkey::face(0, 1, 0), tri)) << "quad index past the quad count";
    struct Case {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"quad start pushes past the quad count", [&] { wr32(parts + simwpart::first_quad.offset, 0xFFFFFFFFu); }},
        {"vertex index past the vertex count", [&] { wr16(quads + 2, 0xFFFF); }},
        {"vertex start near the top of the index range", [&] { wr32(parts + simwpart::first_vertex.offset, 0xFFFFFFFEu); }},
    };
    for (const Case& c : cases) {
        scene();
        init();
        c.damage();
        EXPECT_FALSE(fetch_triangle(wkey::face(0, 0, 0), tri)) << c.what;
        spawn(5, 1.0f, 0.0f);
        EXPECT_EQ(first_batch(), 0u) << c.what;
        EXPECT_TRUE(world_mesh_test::proxy_pools_empty()) << c.what;
        gcall<entry::fx_decal_shutdown>(ctx);
    }
}

TEST_F(SurfaceDecalTest, SpinTurnsTheAxesAboutTheNormalByTwiceTheHalfAngle) {
    // The mark is a square of half widths 2 along its first axis and 1 along its second, cut out
    // of the floor around the point (the origin): each corner lies 2 from the point along the first
    // axis and 1 along the second, so the corners show the axes the mark was built with.
    std::array<float, 9> plain{};
    {
        GuestFrame f(ctx, 36);
        gcall<entry::basis_from_direction>(ctx, f.base(), NORMAL);
        for (u32 i = 0; i < 9; ++i) plain[i] = rdf(f.base() + 4 * i);
    }
    using V = std::array<float, 3>;
    const auto column = [](const std::array<float, 9>& m, u32 c) { return V{m[c], m[3 + c], m[6 + c]}; };
    const auto dot = [](const V& x, const V& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    const auto corners = [&] {
        std::vector<V> out;
        const u32 b = first_batch();
        if (b == 0) return out;
        for (u32 i = 1; i <= 4; ++i) out.push_back({rdf(b + sbatch::vertices + 20 * i + 8), rdf(b + sbatch::vertices + 20 * i + 12),
                                                    rdf(b + sbatch::vertices + 20 * i + 16)});
        return out;
    };
    const auto fits = [&](const std::vector<V>& cs, const V& a, const V& b) {
        if (cs.size() != 4) return false;
        for (const V& c : cs)
            if (std::fabs(std::fabs(dot(c, a)) - 2.0f) > 1e-4f || std::fabs(std::fabs(dot(c, b)) - 1.0f) > 1e-4f) return false;
        return true;
    };
    const V a = column(plain, 0), b = column(plain, 1), n = {0.0f, 1.0f, 0.0f};
    const auto turned = [&](const V& v, float angle) {
        const V t = {n[1] * v[2] - n[2] * v[1], n[2] * v[0] - n[0] * v[2], n[0] * v[1] - n[1] * v[0]};  // n x v
        return V{std::cos(angle) * v[0] + std::sin(angle) * t[0], std::cos(angle) * v[1] + std::sin(angle) * t[1],
                 std::cos(angle) * v[2] + std::sin(angle) * t[2]};
    };
    init();
    spawn(5, 1.0f, 0.0f);
    EXPECT_TRUE(fits(corners(), a, b)) << "no spin: the plain axes";
    gcall<entry::fx_decal_clear>(ctx);
    const float half = 0.3f;
    spawn(5, 1.0f, half);
    const std::vector<V> cs = corners();
    ASSERT_EQ(cs.size(), 4u);
    // Turned about the normal (either way round) by twice the half angle, and still in the surface.
    EXPECT_TRUE(fits(cs, turned(a, 2 * half), turned(b, 2 * half)) || fits(cs, turned(a, -2 * half), turned(b, -2 * half)));
    EXPECT_FALSE(fits(cs, a, b));
    for (const V& c : cs) EXPECT_NEAR(c[1], 0.0f, 1e-6f) << "stays in the surface";
    // An unknown material places nothing.
    gcall<entry::fx_decal_clear>(ctx);
    spawn(6, 1.0f, 0.0f);
    EXPECT_EQ(first_batch(), 0u);
}

TEST_F(SurfaceDecalTest, ManagerLifecycle) {
    // Reset, clear and draw before there is a manager do nothing.
    entry::fx_decal_draw_enabled.set(1);
    gcall<entry::fx_decal_reset>(ctx);
    gcall<entry::fx_decal_clear>(ctx);
    gcall<entry::fx_decal_draw>(ctx);
    gcall<entry::decal_materials_load>(ctx);  // kind 5 is defined, the manager not made yet
    const auto before = heap_live_blocks();
    spawn(5, 1.0f, 0.0f);
    EXPECT_EQ(heap_live_blocks(), before) << "a mark placed before init has no batch to go to";
    init();
    const u32 list = entry::fx_decal_manager.get();
    ASSERT_NE(list, 0u);
    EXPECT_EQ(rd32(list), entry::holder_object_vtable);
    spawn(5, 1.0f, 0.0f);
    const u32 batch = first_batch();
    ASSERT_NE(batch, 0u);
    init();
    EXPECT_EQ(entry::fx_decal_manager.get(), list) << "a second init keeps the manager and its marks";
    EXPECT_EQ(first_batch(), batch);

    // The draw follows the switch: on, the manager's strips go into the display list as one
    // strip draw of the batch's six vertices (the marks texture's record has no pixel format).
    guest_fill(TEX, 0, texrec::size);
    set(TEX, texrec::cache_handle, -1);
    put_word(entry::texture_table + 4 * texture_, TEX);
    entry::texture_lod_step.set(1);
    entry::current_texture.set(-2);
    render_test::mode_case_tables_put();
    open_list(LIST_WORDS);
    gcall<entry::matlib_init>(ctx, MATRICES, 1u, 1u, 2u, 1u);
    gcall<entry::matlib_update>(ctx);
    for (const u8 on : {u8{0}, u8{1}}) {
        open_list(LIST_WORDS);
        entry::fx_decal_draw_enabled.set(on);
        gcall<entry::fx_decal_draw>(ctx);
        const std::vector<GeWord> words = written(LIST_WORDS);
        std::vector<GeWord> prims;
        for (const GeWord& w : words)
            if (w.op == 0x04) prims.push_back(w);
        if (on) {
            ASSERT_EQ(prims.size(), 1u);
            EXPECT_EQ(prims[0].arg, 4u << 16 | 6u) << "one strip of the batch's six vertices";
        } else {
            EXPECT_TRUE(words.empty()) << "switched off, nothing is drawn";
        }
    }

    ASSERT_TRUE(given_out(batch));
    gcall<entry::fx_decal_reset>(ctx);
    EXPECT_EQ(first_batch(), 0u);
    EXPECT_FALSE(given_out(batch)) << "the reset gives the batch back";
    EXPECT_TRUE(given_out(list)) << "and keeps the manager";
    spawn(5, 1.0f, 0.0f);
    const u32 again = first_batch();
    ASSERT_TRUE(given_out(again));
    gcall<entry::fx_decal_shutdown>(ctx);
    EXPECT_EQ(entry::fx_decal_manager.get(), 0u);
    EXPECT_FALSE(given_out(again));
    EXPECT_FALSE(given_out(list));
    EXPECT_EQ(heap_live_blocks(), before) << "the shutdown gives back everything the manager took";
}

TEST_F(SurfaceDecalTest, GuestClipEntryWorksOnTwentyByteVerticesAndLeavesTextureWordsAlone) {
    const float square[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 3; ++j) put_float(POLY_IN + 20 * i + 4 * j, square[i][j]);
    for (u32 i = 0; i < 9; ++i) put_words(POLY_OUT + 20 * i + 12, {0xAAAAAAAAu, 0xBBBBBBBBu});
    put_float(PLANE, -1.0f);
    put_float(PLANE + 4, 0.0f);
    put_float(PLANE + 8, 0.0f);
    const u32 n = gcall<entry::fx_decal_clip>(ctx, POLY_IN, 4u, POLY_OUT, PLANE, 0.5f);
    ASSERT_EQ(n, 4u);
    const float want[4][2] = {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(rdf(POLY_OUT + 20 * i), want[i][0]) << i;
        EXPECT_FLOAT_EQ(rdf(POLY_OUT + 20 * i + 4), want[i][1]) << i;
        EXPECT_EQ(rd32(POLY_OUT + 20 * i + 12), 0xAAAAAAAAu) << i;
    }
}

}  // namespace
}  // namespace effects_surface_decals_unit_test
