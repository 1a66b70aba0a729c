// Drop shadows: the slot array's life, the shadow of a model over a floor (search volume, proxy
// set-up, box clips, texture coordinates), which triangles are left out, the cases that build
// nothing, the least-recently-used slot take-over, the cached search, the view-plane test and
// clip, the strip order of a convex polygon and the bounded guest clip entry.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/polygon_clip.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/simulation/entries.h"
#include "game/effects/render/shadow_strip_pool.h"
#include "game/render/textures.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/simulation/static_world_mesh.h"
#include "tests/support/guest_fixture.h"

namespace effects_drop_shadows_unit_test {
namespace {

namespace {
constexpr u32 MESH_AT = 0x09100000u, BOX = 0x09014000u, MASK = 0x09014100u, POLY_IN = 0x09015000u, POLY_OUT = 0x09016000u;
constexpr u32 PLANE = 0x09017000u;
constexpr u32 SLOT_BYTES = 52, PROXY = 12;
constexpr float BIG = 1e30f;
constexpr i32 SHADOW_TEXTURE_UNSET = -1;  // the strip pool has not looked its texture up

using Vtx = std::array<float, 5>;  // x, y, z, u, v as handed to the pool
using Strip = std::vector<Vtx>;

// The pieces of the test world: each is one quad of the static mesh (its second half is corners
// 2, 3, 0; where the fourth corner repeats the first, that half is a line and casts nothing).
enum Piece : u32 { FLOOR, WALL, COLLINEAR, CEILING, CUT_CORNER };
world_mesh_test::Quad quad_of(Piece piece, u16 surface = 0) {
    const Vec3 v[14] = {{-100, 0, -100}, {300, 0, -100}, {-100, 0, 300}, {0, 0, 0},     {0, -50, -50},
                        {0, 50, -50},    {0, 50, 50},    {0, -50, 50},   {0, 0, 0},     {1, 0, 0},
                        {2, 0, 0},       {-10, 0, -10},  {8, 0, -10},    {-10, 0, 26}};
    const u32 corners[5][4] = {{0, 1, 2, 0}, {4, 5, 6, 7}, {8, 9, 10, 8}, {0, 2, 1, 0}, {11, 12, 13, 11}};
    const u32* c = corners[piece];
    return {{v[c[0]], v[c[1]], v[c[2]], v[c[3]]}, surface};
}


double strip_area(const Strip& s) {
    double sum = 0;
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        const double ax = s[i + 1][0] - s[i][0], az = s[i + 1][2] - s[i][2];
        const double bx = s[i + 2][0] - s[i][0], bz = s[i + 2][2] - s[i][2];
        sum += std::fabs(ax * bz - az * bx) / 2;
    }
    return sum;
}
}  // namespace

TEST(ConvexStripOrder, AlternatesBetweenTheTwoEndsOfTheFan) {
    const std::vector<std::vector<u32>> want = {{}, {0}, {0, 1}, {0, 1, 2}, {0, 1, 3, 2}, {0, 1, 4, 2, 3}, {0, 1, 5, 2, 4, 3}};
    for (u32 n = 0; n < want.size(); ++n) {
        std::vector<u32> got(n);
        convex_strip_order(n, got.data());
        EXPECT_EQ(got, want[n]) << n;
    }
}

class DropShadowTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        use_real_heap();
        // The collision proxies are the simulation's own, gathering from the static world mesh.
        world_mesh_test::proxies_start(ctx);
        put_vtable(entry::shadow_slot_vtable,
                   {entry::shadow_slot_destroy.addr, entry::shadow_slot_delete.addr, entry::shadow_slot_reset.addr});
        constants();
        view();
        mesh();
    }
    void constants() {
        entry::shadow_centre_factor.set(0.5f);
        entry::shadow_max_distance_sq.set(1000.0f);
        entry::shadow_half_height.set(10.0f);
        entry::shadow_box_start_min.set(BIG);
        entry::shadow_box_start_max.set(-BIG);
        entry::shadow_depth_below.set(5.0f);
        entry::shadow_height_above.set(1.0f);
        entry::shadow_clip_xy_length.set(1.0f);
        entry::shadow_clip_z_length.set(1.0f);
        entry::shadow_proxy_margin.set(2.0f);
        entry::shadow_facing_threshold.set(0.0f);
        entry::shadow_clip_unit.set(1.0f);
        entry::frustum_centre_factor.set(0.5f);
        entry::frame_count.set(7);
    }
    // One view, camera at (0, 10, 0); every plane passes everything unless a test sets one.
    void view() {
        const u32 rc = render_ctx_record(0);
        guest_fill(rc, 0, rctx::size);
        put_float(rc + 4, 10.0f);
        for (u32 m = 0; m < rctx::PLANES; ++m) put_float(rc + rctx::dist(m), 1.0f);
        entry::view_current.set(rc);
        entry::view_count.set(1);
        entry::view_index.set(0);
    }
    void plane(u32 m, float x, float y, float z, float d) {
        const u32 rc = render_ctx_record(0);
        const float n[3] = {x, y, z};
        for (u32 i = 0; i < 3; ++i) {
            put_float(rc + rctx::normal(m, i), n[i]);
            put_float(rc + rctx::abs_normal(m, i), std::fabs(n[i]));
        }
        put_float(rc + rctx::dist(m), d);
    }
    // The static world mesh made of the given pieces; no search made yet.
    void mesh(std::initializer_list<Piece> pieces = {FLOOR}, u16 surface = 0) {
        std::vector<world_mesh_test::Quad> quads;
        for (const Piece p : pieces) quads.push_back(quad_of(p, surface));
        world_mesh_test::put(MESH_AT, quads);
        entry::sim_proxy_refresh_count.set(0);
    }
    // Searches of the collision world so far: the simulation's own count of proxy refreshes.
    static u32 searches() { return entry::sim_proxy_refresh_count.get(); }
    // Whether slot i's proxy is as a reset leaves it: empty lists, the reset box, the default
    // exclusion and faces-only off.
    bool proxy_reset(u32 i) const {
        const u32 p = slot(i) + PROXY;
        bool box = true;
        for (u32 a = 0; a < 3; ++a) box = box && rdf(p + 8 * a) == BIG && rdf(p + 8 * a + 4) == -BIG;
        return box && get(p, simproxy::faces) == 0 && get(p, simproxy::edges) == 0 && get(p, simproxy::vertices) == 0 &&
               get(p, simproxy::exclude_mask) == simproxy::DEFAULT_EXCLUDE && (get(p, simproxy::mask_word) & simproxy::FACES_ONLY) == 0;
    }
    std::array<float, 6> fat_box(u32 i) const {
        std::array<float, 6> b;
        for (u32 w = 0; w < 6; ++w) b[w] = rdf(slot(i) + PROXY + 4 * w);
        return b;
    }
    u32 faces_of(u32 i) const { return get(slot(i) + PROXY, simproxy::faces); }
    void init() { gcall<entry::drop_shadow_init>(ctx); }
    // The strips waiting in the real strip pool, as they were handed to it (x, y, z, u, v): the
    // pool frames each strip by repeating its first and last vertex.
    static std::vector<Strip> strips() {
        const u32 pool = entry::shadow_strip_pool, w = std::min(get(pool, spool::write_pos), spool::CAPACITY);
        auto at = [&](u32 i) {
            Vtx v;
            for (u32 k = 0; k < 5; ++k) v[(k + 3) % 5] = rdf(pool + spool::VERTEX_BYTES * i + 4 * k);
            return v;
        };
        std::vector<Strip> out;
        for (u32 p = 0; p + 1 < w;) {
            EXPECT_EQ(at(p), at(p + 1)) << "a strip starts with its first vertex twice, at " << p;
            u32 k = p + 2;
            while (k + 1 < w && at(k) != at(k + 1)) ++k;
            Strip strip;
            for (u32 i = p + 1; i <= k; ++i) strip.push_back(at(i));
            out.push_back(strip);
            p = k + 2;
        }
        return out;
    }
    u32 pooled() const { return get(entry::shadow_strip_pool, spool::write_pos); }
    // A strip of three vertices put in the pool, so that a step that empties it shows.
    void leftover_strip() {
        for (u32 i = 0; i < 15; ++i) put_float(POLY_IN + 4 * i, (float)(i + 1));
        gcall<entry::strip_pool_add>(ctx, POLY_IN, 3u);
        ASSERT_EQ(pooled(), 5u);
    }
    u32 slot(u32 i) const { return entry::drop_shadow_slots.get() + SLOT_BYTES * i; }
    // The model's box: x from x0 over width w, y from 0 to 4, z from -d/2 to d/2.
    void submit(u32 owner, float x0 = -1.0f, float w = 2.0f, float d = 4.0f) {
        const float b[6] = {x0, x0 + w, 0.0f, 4.0f, -d / 2, d / 2};
        for (u32 i = 0; i < 6; ++i) put_float(BOX + 4 * i, b[i]);
        gcall<entry::drop_shadow_submit>(ctx, BOX, owner);
    }
};

TEST_F(DropShadowTest, SlotArrayLivesFromInitToShutdown) {
    leftover_strip();
    entry::shadow_texture.set(5);
    const auto before = heap_live_blocks();
    init();
    EXPECT_EQ(pooled(), 0u) << "the strip pool starts empty";
    EXPECT_EQ(entry::shadow_texture.get(), SHADOW_TEXTURE_UNSET) << "and looks its texture up again";
    // One block of 836 bytes: the count word, then the sixteen slots.
    const auto blocks = heap_live_blocks();
    ASSERT_EQ(blocks.size(), before.size() + 1);
    u32 block = 0;
    for (const u32 b : blocks)
        if (std::find(before.begin(), before.end(), b) == before.end()) block = b;
    EXPECT_GE(heap_block_size(block), 836u);
    const u32 first = entry::drop_shadow_slots.get();
    EXPECT_EQ(first, block + 4);
    EXPECT_EQ(rd32(block), 16u);
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(rd32(slot(i)), entry::shadow_slot_vtable) << i;
        EXPECT_EQ(rd32(slot(i) + 4), 0u) << i;
        EXPECT_TRUE(proxy_reset(i)) << "slot " << i << "'s proxy starts empty";
    }

    // A world reset frees every slot, through each slot's table.
    submit(0x1234);
    submit(0x5678, 10.0f);
    ASSERT_EQ(rd32(slot(0) + 4), 0x1234u);
    ASSERT_EQ(rd32(slot(1) + 4), 0x5678u);
    ASSERT_EQ(strips().size(), 2u);
    ASSERT_NE(faces_of(0), 0u);
    ASSERT_NE(faces_of(1), 0u);
    entry::shadow_texture.set(5);
    gcall<entry::drop_shadow_reset>(ctx);
    EXPECT_EQ(pooled(), 0u) << "the strip pool emptied";
    EXPECT_EQ(entry::shadow_texture.get(), SHADOW_TEXTURE_UNSET);
    EXPECT_EQ(rd32(slot(0) + 4), 0u);
    EXPECT_EQ(rd32(slot(0) + 8), 0u);
    for (u32 i = 0; i < 16; ++i) EXPECT_TRUE(proxy_reset(i)) << "slot " << i;
    EXPECT_TRUE(world_mesh_test::proxy_pools_empty()) << "the gathered faces went back";

    // Shutdown destroys the slots, giving back what their proxies gathered, and frees the block
    // with its count word.
    submit(0x1234);
    submit(0x5678, 10.0f);
    ASSERT_FALSE(world_mesh_test::proxy_pools_empty());
    ASSERT_GT(pooled(), 0u);
    gcall<entry::drop_shadow_shutdown>(ctx);
    EXPECT_EQ(pooled(), 0u) << "the strip pool emptied";
    EXPECT_TRUE(world_mesh_test::proxy_pools_empty()) << "every slot's proxy gave its faces back";
    EXPECT_EQ(heap_live_blocks(), before) << "the block went back";
    EXPECT_EQ(entry::drop_shadow_slots.get(), 0u);
    // Once more, and a shadow asked for without slots: nothing to touch, but the pool is still
    // emptied each time.
    leftover_strip();
    gcall<entry::drop_shadow_shutdown>(ctx);
    EXPECT_EQ(pooled(), 0u);
    leftover_strip();
    gcall<entry::drop_shadow_reset>(ctx);
    EXPECT_EQ(pooled(), 0u);
    const u32 searched = searches();
    submit(0x1234);
    EXPECT_EQ(heap_live_blocks(), before) << "nothing taken or given back again";
    EXPECT_EQ(searches(), searched) << "no search without slots";
    EXPECT_TRUE(strips().empty()) << "no shadow without slots";
}

TEST_F(DropShadowTest, FloorUnderTheModelGetsOneTexturedRectangle) {
    init();
    // With a second view current, the shadow is built in the first one's frame.
    entry::view_count.set(2);
    entry::view_index.set(1);
    entry::view_current.set(render_ctx_record(1));
    submit(0x1234);
    EXPECT_EQ(entry::view_index.get(), 0u);
    EXPECT_EQ(entry::view_current.get(), render_ctx_record(0));
    EXPECT_EQ(entry::view_select_bit.get(), 1u);
    EXPECT_EQ(entry::view_dirty.get(), 1u);
    EXPECT_EQ(rd32(slot(0) + 8), 7u);
    ASSERT_EQ(searches(), 1u);
    // Twice the model's width and depth around its top centre (0, 4, 0), 5 below and 1 above,
    // widened by the margin of 2 into the proxy's cached box.
    EXPECT_EQ(fat_box(0), (std::array<float, 6>{-4, 4, -3, 7, -6, 6}));
    const std::vector<Strip> all = strips();
    ASSERT_EQ(all.size(), 1u);
    const Strip& s = all[0];
    ASSERT_EQ(s.size(), 4u);
    std::vector<std::array<float, 2>> corners;
    for (const Vtx& v : s) {
        EXPECT_EQ(v[1], 0.0f);
        EXPECT_FLOAT_EQ(v[3], (v[0] + 2) / 4) << "u spans the box's x";
        EXPECT_FLOAT_EQ(v[4], (v[2] + 4) / 8) << "v spans the box's z";
        corners.push_back({v[0], v[2]});
    }
    // Sorted by the nearest whole numbers: the crossings are not all whole.
    std::sort(corners.begin(), corners.end(), [](const std::array<float, 2>& a, const std::array<float, 2>& b) {
        return std::array<float, 2>{std::round(a[0]), std::round(a[1])} < std::array<float, 2>{std::round(b[0]), std::round(b[1])};
    });
    // The crossings are placed from the far vertex of each cut edge, so they carry that
    // vertex's rounding (a few millionths here).
    const std::array<float, 2> want[4] = {{-2, -4}, {-2, 4}, {2, -4}, {2, 4}};
    for (u32 i = 0; i < 4; ++i)
        for (u32 k = 0; k < 2; ++k) EXPECT_NEAR(corners[i][k], want[i][k], 1e-4f) << i << "," << k;
    EXPECT_NEAR(strip_area(s), 32.0, 1e-4);
}

TEST_F(DropShadowTest, OnlyDownwardWoundFloorsInsideTheMeshAreShadowed) {
    const u32 parts = MESH_AT, quads = MESH_AT + 0x100, mesh_rec = entry::sim_world_mesh;
    struct Case {
        const char* what;
        Piece piece;
        std::function<void()> damage;
    } cases[] = {
        {"wall: horizontal normal", WALL, [] {}},
        {"collinear corners", COLLINEAR, [] {}},
        {"ceiling: facing the other way", CEILING, [] {}},
        {"vertex beyond the mesh", FLOOR, [&] { wr16(quads + 4, 99); }},
        {"quad beyond the mesh", FLOOR, [&] { set(mesh_rec, simwmesh::quad_count, 0u); }},
        {"the part's first quad past the quad count", FLOOR, [&] { wr32(parts + simwpart::first_quad.offset, 1u); }},
    };
    init();
    for (const Case& c : cases) {
        gcall<entry::drop_shadow_reset>(ctx);
        ASSERT_EQ(pooled(), 0u) << "the reset empties the pool";
        mesh({c.piece});
        c.damage();
        submit(0x1234);
        EXPECT_EQ(searches(), 1u) << c.what;
        EXPECT_TRUE(strips().empty()) << c.what;
    }
    // Mixed in with a floor, they leave the floor's strip alone.
    gcall<entry::drop_shadow_reset>(ctx);
    mesh({WALL, FLOOR, CEILING, COLLINEAR});
    submit(0x1234);
    EXPECT_EQ(strips().size(), 1u);
    // The shadow's search leaves out surfaces of flag 2 in place of the proxies' default flag 4.
    for (const auto& [surface, cast] : {std::pair{u16{2}, false}, std::pair{u16{4}, true}, std::pair{u16{6}, false}}) {
        gcall<entry::drop_shadow_reset>(ctx);
        mesh({FLOOR}, surface);
        submit(0x1234);
        EXPECT_EQ(strips().size(), cast ? 1u : 0u) << "floor of surface flags " << surface;
    }
}

TEST_F(DropShadowTest, CasesThatBuildNothingStillClaimTheSlot) {
    struct Case {
        const char* what;
        float x0, w, d, max_dist_sq;
        bool outside_view;
        bool built;
    } cases[] = {
        {"no width", 1, 0, 4, 1000, false, false},
        {"no depth", -1, 2, 0, 1000, false, false},
        {"centre farther than the limit", -1, 2, 4, 63, false, false},
        {"centre exactly at the limit", -1, 2, 4, 64, false, true},
        {"search volume beyond a view plane", -1, 2, 4, 1000, true, false},
    };
    init();
    for (const Case& c : cases) {
        gcall<entry::drop_shadow_reset>(ctx);
        ASSERT_EQ(pooled(), 0u) << "the reset empties the pool";
        entry::sim_proxy_refresh_count.set(0);
        view();
        if (c.outside_view) plane(2, 1, 0, 0, -10);
        entry::shadow_max_distance_sq.set(c.max_dist_sq);
        entry::frame_count.set(40);
        submit(0x77, c.x0, c.w, c.d);
        EXPECT_EQ(rd32(slot(0) + 4), 0x77u) << c.what;
        EXPECT_EQ(rd32(slot(0) + 8), 40u) << c.what;
        EXPECT_EQ(strips().size(), c.built ? 1u : 0u) << c.what;
        EXPECT_EQ(searches(), c.built ? 1u : 0u) << c.what;
    }
}

TEST_F(DropShadowTest, OwnersWithoutASlotTakeTheLeastRecentlyUsedOne) {
    init();
    for (u32 i = 0; i < 16; ++i) {
        entry::frame_count.set(1 + i);
        submit(100 + i);
        EXPECT_EQ(rd32(slot(i) + 4), 100 + i);
    }
    EXPECT_EQ(searches(), 16u);
    // Owner 100 keeps its slot (no reset, no new search) and refreshes its stamp.
    std::vector<u32> faces;
    for (u32 i = 0; i < 16; ++i) faces.push_back(faces_of(i));
    entry::frame_count.set(17);
    submit(100);
    EXPECT_EQ(faces_of(0), faces[0]) << "its proxy keeps what it gathered";
    EXPECT_EQ(searches(), 16u);
    EXPECT_EQ(rd32(slot(0) + 8), 17u);
    // A 17th owner takes slot 1, now the oldest; the owner it displaced then takes slot 2.
    entry::frame_count.set(18);
    submit(200);
    EXPECT_EQ(rd32(slot(1) + 4), 200u);
    EXPECT_EQ(searches(), 17u) << "slot 1's proxy emptied and gathered again";
    for (u32 i = 0; i < 16; ++i)
        if (i != 1) {
            EXPECT_EQ(faces_of(i), faces[i]) << "slot " << i << " keeps its proxy";
        }
    submit(101);
    EXPECT_EQ(rd32(slot(2) + 4), 101u);
    EXPECT_EQ(searches(), 18u);
    // A stamp compared unsigned: a wrapped-looking large stamp is the newest, not the oldest.
    entry::frame_count.set(0xFFFFFFF0u);
    submit(300);
    EXPECT_EQ(rd32(slot(3) + 4), 300u);
    entry::frame_count.set(0xFFFFFFF1u);
    submit(301);
    EXPECT_EQ(rd32(slot(4) + 4), 301u);
}

TEST_F(DropShadowTest, SmallMovesReuseTheCachedSearch) {
    init();
    submit(0x55, -1.0f);
    submit(0x55, 0.0f);   // the volume moves by 1, inside the margin of 2
    submit(0x55, -2.5f);  // back and 1.5 the other way: still inside
    EXPECT_EQ(searches(), 1u);
    EXPECT_EQ(strips().size(), 3u) << "the cached triangles still give the shadow";
    submit(0x55, 4.0f);
    EXPECT_EQ(searches(), 2u);
}

TEST_F(DropShadowTest, StraddledViewPlanesCutThePolygon) {
    init();
    // Plane 0 keeps x <= 1; the volume (x from -2 to 2) straddles it, so the rectangle loses
    // its part beyond. Plane 3 lies far away and cuts nothing.
    plane(0, 1, 0, 0, 1);
    plane(3, 0, 0, 1, 100);
    submit(0x1234);
    const std::vector<Strip> all = strips();
    ASSERT_EQ(all.size(), 1u);
    const Strip& s = all[0];
    ASSERT_EQ(s.size(), 4u);
    float max_x = -BIG;
    for (const Vtx& v : s) {
        max_x = std::max(max_x, v[0]);
        EXPECT_FLOAT_EQ(v[3], (v[0] + 2) / 4);
    }
    EXPECT_NEAR(max_x, 1.0f, 1e-5f);
    EXPECT_NEAR(strip_area(s), 24.0, 1e-4);
}

TEST_F(DropShadowTest, TriangleCutToAPentagonGoesOutInStripOrder) {
    mesh({CUT_CORNER});
    init();
    submit(0x1234);
    const std::vector<Strip> all = strips();
    ASSERT_EQ(all.size(), 1u);
    const Strip& s = all[0];
    ASSERT_EQ(s.size(), 5u);
    // Strip p0, p1, p4, p2, p3 back into polygon order: a convex pentagon with one winding.
    const Strip poly = {s[0], s[1], s[3], s[4], s[2]};
    double sign = 0;
    for (u32 i = 0; i < 5; ++i) {
        const Vtx &a = poly[i], &b = poly[(i + 1) % 5], &c = poly[(i + 2) % 5];
        const double turn = double(b[0] - a[0]) * (c[2] - b[2]) - double(b[2] - a[2]) * (c[0] - b[0]);
        if (i == 0) sign = turn;
        EXPECT_GT(turn * sign, 0.0) << "corner " << i;
    }
    std::vector<std::array<float, 2>> corners;
    for (const Vtx& v : s) corners.push_back({v[0], v[2]});
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<std::array<float, 2>>{{-2, -4}, {-2, 4}, {1, 4}, {2, -4}, {2, 2}}));
    EXPECT_DOUBLE_EQ(strip_area(s), 31.0);
}

TEST_F(DropShadowTest, BoxFrustumTest) {
    plane(0, 1, 0, 0, 1);
    plane(1, -1, 0, 0, 100);
    plane(2, 0, 1, 0, 100);
    plane(3, 0, 0, 1, 1);
    plane(4, 0, -1, 0, 100);
    struct Case {
        const char* what;
        float x0, x1;
        u32 plane_mask, result, mask;
    } cases[] = {
        {"straddles planes 0 and 3", -2, 2, 31, 1, 9},
        {"wholly beyond plane 0", 10, 12, 31, 0, 0},
        {"plane 0 left out of the test", 10, 12, 0x1E, 1, 8},
        {"only plane 3 tested", -2, 2, 8, 1, 8},
        {"bits above the five planes ignored", -2, 2, 0x21, 1, 1},
        {"no plane tested", 10, 12, 0, 1, 0},
    };
    for (const Case& c : cases) {
        const float b[6] = {c.x0, c.x1, -2, 2, -2, 2};
        for (u32 i = 0; i < 6; ++i) put_float(BOX + 4 * i, b[i]);
        put_word(MASK, 0xFFu);
        EXPECT_EQ(gcall<entry::box_frustum_test>(ctx, BOX, MASK, c.plane_mask), c.result) << c.what;
        EXPECT_EQ(rd32(MASK), c.mask) << c.what;
    }
}

TEST_F(DropShadowTest, GuestClipEntryStaysWithinItsBuffers) {
    // A zigzag of 32 vertices alternating across the plane x = 0 would give 48 points.
    for (u32 i = 0; i < 40; ++i) {
        put_float(POLY_IN + 20 * i, (i & 1) ? 1.0f : -1.0f);
        put_float(POLY_IN + 20 * i + 4, 0.0f);
        put_float(POLY_IN + 20 * i + 8, static_cast<float>(i));
        put_words(POLY_IN + 20 * i + 12, {0xC0DEu, 0xC0DEu});
    }
    put_words(PLANE, {0x3F800000u, 0, 0});
    for (const u32 n : {32u, 40u, 0xFFFFFFFFu}) {
        guest_fill(POLY_OUT, 0xEE, 20 * 40);
        EXPECT_EQ(gcall<entry::drop_shadow_clip_triangle>(ctx, POLY_IN, n, POLY_OUT, PLANE, 0.0f), 32u) << n;
        EXPECT_EQ(rd32(POLY_OUT + 20 * 32), 0xEEEEEEEEu) << n;
        EXPECT_EQ(rd32(POLY_OUT + 12), 0xEEEEEEEEu) << "texture words are not written";
    }
    // A triangle half across the plane keeps its inside corner and the two crossings.
    EXPECT_EQ(gcall<entry::drop_shadow_clip_triangle>(ctx, POLY_IN, 3u, POLY_OUT, PLANE, 0.0f), 3u);
    EXPECT_EQ(rdf(POLY_OUT), 0.0f);
    EXPECT_EQ(rdf(POLY_OUT + 20), 1.0f);
    EXPECT_EQ(rdf(POLY_OUT + 40), 0.0f);
}

// The shadow clip places a crossing from the edge's current vertex and scales by the image's unit
// with no clamp, so with a unit other than one an edge leaving the half-space and an edge entering
// it land on different sides of the plane.
TEST_F(DropShadowTest, GuestClipPlacesCrossingsFromTheCurrentVertex) {
    entry::shadow_clip_unit.set(0.5f);
    const float in[3][3] = {{1, 0, 0}, {-1, 0, 0}, {1, 0, 4}};
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) put_float(POLY_IN + 20 * i + 4 * j, in[i][j]);
    put_words(PLANE, {0x3F800000u, 0, 0});
    ASSERT_EQ(gcall<entry::drop_shadow_clip_triangle>(ctx, POLY_IN, 3u, POLY_OUT, PLANE, 0.0f), 4u);
    const float want[4][3] = {{1, 0, 0}, {-0.5f, 0, 0}, {0.5f, 0, 3}, {1, 0, 4}};
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 3; ++j) EXPECT_EQ(rdf(POLY_OUT + 20 * i + 4 * j), want[i][j]) << i << "," << j;
}

// The shadow clip drops only a vertex below the plane: one whose distance is not a number stays,
// and the edges beside it cross the plane only where the other end lies below it.
TEST_F(DropShadowTest, GuestClipKeepsAVertexWhoseDistanceIsNotANumber) {
    entry::shadow_clip_unit.set(1.0f);
    put_words(PLANE, {0x3F800000u, 0, 0});
    struct Case {
        const char* what;
        float x[3];
        u32 kept;
    } cases[] = {
        {"beside two kept corners", {NAN, 1.0f, 2.0f}, 3},
        {"between two dropped corners", {-1.0f, NAN, -2.0f}, 3},
    };
    for (const Case& c : cases) {
        for (u32 i = 0; i < 3; ++i) {
            put_float(POLY_IN + 20 * i, c.x[i]);
            put_float(POLY_IN + 20 * i + 4, 0.0f);
            put_float(POLY_IN + 20 * i + 8, static_cast<float>(i));
        }
        EXPECT_EQ(gcall<entry::drop_shadow_clip_triangle>(ctx, POLY_IN, 3u, POLY_OUT, PLANE, 0.0f), c.kept) << c.what;
        if (c.x[1] > 0.0f) {  // no crossing: the corners come out as they went in
            EXPECT_EQ(rdf(POLY_OUT + 20), 1.0f) << c.what;
            EXPECT_EQ(rdf(POLY_OUT + 40), 2.0f) << c.what;
            EXPECT_EQ(rdf(POLY_OUT + 40 + 8), 2.0f) << c.what;
        }
    }
}

// The switch on, the frame's strips are drawn (one draw of the whole pool into the display list)
// and the pool emptied; off, they stay.
TEST_F(DropShadowTest, DrawFollowsTheSwitch) {
    constexpr u32 LIST = 0x09400000u, MATRICES = 0x09410000u, TEX_0 = 0x09420000u;
    use_real_heap();
    gcall<entry::idmap_statics_ctor>(ctx);
    gcall<entry::idmap_init>(ctx);
    put_string(entry::shadow_texture_name, "shadow");  // stands in for the image's name
    guest_fill(TEX_0, 0, texrec::size);
    set(TEX_0, texrec::cache_handle, -1);
    put_word(entry::texture_table, TEX_0);
    entry::texture_lod_step.set(1);
    entry::current_texture.set(-2);
    render_test::mode_case_tables_put();
    open_list(LIST);
    gcall<entry::matlib_init>(ctx, MATRICES, 1u, 1u, 2u, 1u);
    gcall<entry::matlib_update>(ctx);
    for (const u8 on : {u8{0}, u8{1}}) {
        leftover_strip();
        open_list(LIST);
        entry::drop_shadow_draw_enabled.set(on);
        gcall<entry::drop_shadow_draw>(ctx);
        u32 draws = 0;
        for (const GeWord& w : written(LIST))
            if (w.op == 0x04) {
                ++draws;
                EXPECT_EQ(w.arg, 4u << 16 | 5u) << "one strip of the pool's five vertices";
            }
        EXPECT_EQ(draws, on ? 1u : 0u) << int(on);
        EXPECT_EQ(pooled(), on ? 0u : 5u) << int(on);
        gcall<entry::strip_pool_shutdown>(ctx);
    }
}

}  // namespace
}  // namespace effects_drop_shadows_unit_test
