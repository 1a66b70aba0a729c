// The simulation's world queries on real grids and a real world mesh: the box-list and
// oriented-box grid queries against every body, the solver's body collection and its options,
// the free-box query, the world cast, and the small services (wake-all, mesh item flags, box
// triangles, the view box test). Only the swept box-against-box test is a double (not built).
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>
#include "game/math/entries.h"
#include "game/simulation/collision_mesh.h"
#include "game/console/entries.h"
#include "game/models/entries.h"
#include "game/render/render_context.h"
#include "game/simulation/sim_grid_walk.h"
#include "game/simulation/sim_mover.h"
#include "game/simulation/sim_world.h"
#include "tests/math/geometry_fixture.h"
#include "tests/simulation/plane_world.h"

namespace sim_queries_unit_test {
using namespace simbody;
constexpr u32 WORK = 0x09100000u;
constexpr u32 BODIES = WORK;  // 0x200 apart, the shape record at +0x1A0
constexpr u32 QBOX = WORK + 0xF000, OBB = WORK + 0xF100, LIST = WORK + 0xF200, OUT = WORK + 0xF300;
constexpr u32 SOURCE = WORK + 0xF400, POS = WORK + 0xF440, ROT = WORK + 0xF480;
constexpr u32 DESC = WORK + 0xF500, RESULT = WORK + 0xF600, START = WORK + 0xF640, MOTION = WORK + 0xF650;
constexpr u32 CASTBOX = WORK + 0xF660;
constexpr float NO_CONTACT = 1.0e30f, SMALL = 1.0e-6f;

struct Grid {
    u32 addr;
};

class SimQueries : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::sim_grid_cell_offset, 0.5f}, {&entry::sim_grid_query_cell_offset, 0.5f},
            {&entry::sim_grid_obb_cell_offset, 0.5f}, {&entry::sim_grid_size_limit, 1.0e6f},
            {&entry::sim_grid_static_cell_scale, 1.0f}, {&entry::sim_tri_box_face_scale, 0.5f},
            {&entry::sim_segment_box_half, 0.5f}, {&entry::sim_proxy_reset_min, 1.0e30f},
            {&entry::sim_proxy_reset_max, -1.0e30f}, {&entry::sim_shape_box_k, 0.5f},
            {&entry::sim_shape_tri_mean_divisor, 3.0f}, {&entry::sim_shape_tri_box_k, 0.5f},
            {&entry::math_half, 0.5f}, {&entry::sim_tri_sweep_no_contact, NO_CONTACT},
            {&entry::sim_tri_sweep_entry_start, -1.0e30f}, {&entry::sim_tri_sweep_end, 1.0f},
            {&entry::sim_tri_sweep_third, 1.0f / 3.0f}, {&entry::sim_tri_sweep_min_axis_len2, SMALL},
            {&entry::sim_tri_sweep_half, 0.5f}, {&entry::sim_tri_sweep_min_speed, SMALL},
            {&entry::sim_tri_sweep_no_entry, -7.0f}, {&entry::sim_tri_sweep_face_cos, 0.7f},
            {&entry::view_box_half, 0.5f},
        };
        for (const auto& [var, v] : consts) var->set(v);
        for (const u32 pool : {u32{entry::sim_proxy_face_pool}, u32{entry::sim_proxy_edge_pool}, u32{entry::sim_proxy_vertex_pool}})
            put_words(pool, {0, 32, 16});
        for (const u32 g : {u32{entry::sim_grid_dynamic}, u32{entry::sim_grid_static}}) {
            guest_fill(g, 0, sgrid::size);
            const u32 block = geo_test::heap_take(0x20000);  // the node block size the insertion assumes
            set(g, sgrid::base, block);
            set(g, sgrid::next_free, block);
            set(g, sgrid::cell_scale, 1.0f);
        }
        entry::sim_moving_bodies.set(0);
        entry::sim_static_bodies.set(0);
        entry::sim_kinematic_bodies.set(0);
        entry::sim_statics_dirty.set(0);
        guest_fill(entry::sim_world_mesh, 0, simwmesh::size);
        next_ = 0;
    }

    // A body with identity rows, its box centre ± half, pushed on a motion-type list (0: none).
    u32 body(i32 body_id, u32 flag_bits, Vec3 c, Vec3 h, u32 list = 0) {
        const u32 b = BODIES + 0x200 * next_++, s = b + 0x1A0;
        guest_fill(b, 0, 0x200);
        for (u32 i = 0; i < 3; ++i) wrf(b + rows + 20 * i, 1.0f);
        vec3_put(b + centre, c);
        vec3_put(b + origin, c);
        set(b, shape, s);
        set(s, simshape::extent_x, h.x), set(s, simshape::extent_y, h.y), set(s, simshape::extent_z, h.z);
        set(b, flags, flag_bits);
        set(b, id, body_id);
        set(b, ignored_id, -1);
        set(b, category_mask, ~0u);
        set(b, accept_mask, ~0u);
        box_put(b + bounds, MinMaxBox{{c.x - h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y + h.y, c.z + h.z}});
        if (list != 0) sim_body_list_push_front(list, b);
        return b;
    }
    void file(u32 grid, u32 b) { gcall<entry::sim_grid_insert_box>(ctx, grid, b, b + bounds, 0u, 1u); }
    // A static body, found through the static grid's refresh.
    u32 static_body(i32 body_id, Vec3 c, Vec3 h) {
        entry::sim_statics_dirty.set(1);
        return body(body_id, bit(STATIC), c, h, entry::sim_static_bodies.addr);
    }
    std::vector<u32> listed() {
        std::vector<u32> out;
        for (u32 n = rd32(LIST); n != 0 && out.size() < 1000; n = get(n, query_node::next)) out.push_back(get(n, query_node::body));
        return out;
    }
    static std::set<u32> as_set(const std::vector<u32>& v) { return {v.begin(), v.end()}; }
    void query_box(MinMaxBox b) { box_put(QBOX, b); }
    // An oriented box: half extents, centre and axes (rows).
    void obb(u32 at, Vec3 h, Vec3 c, const Vec3 (&axes)[3] = IDENTITY) {
        guest_fill(at, 0, simobb::size);
        vec3_put(at + simobb::half, h);
        vec3_put(at + simobb::centre, c);
        for (u32 i = 0; i < 3; ++i) vec3_put(at + simobb::axes + 16 * i, axes[i]);
    }
    static constexpr Vec3 IDENTITY[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Face entries handed out by the face pool (the used counts of its chunks).
    static u32 faces_in_use() {
        u32 n = 0, chunks = 0;
        for (u32 c = rd32(entry::sim_proxy_face_pool); c != 0 && chunks < 1000; c = rd32(c + 12), ++chunks) n += rd32(c + 8);
        return n;
    }
    // The level: walls across +x (see plane_world.h) with the given surface flags.
    void walls(const std::vector<std::pair<float, u16>>& ws) {
        std::vector<plane_world::Wall> placed;
        for (const auto& w : ws) placed.push_back({w.first, 0xFFFF});
        plane_world::build(entry::sim_world_mesh, placed, geo_test::heap_take);
        // The builder files quads in its tree's order; every wall takes its flags by position.
        const u32 verts = get(entry::sim_world_mesh, simwmesh::vertices), surfaces = get(entry::sim_world_mesh, simwmesh::surfaces);
        for (u32 j = 0; j < ws.size(); ++j)
            for (const auto& w : ws)
                if (rdf(verts + simwmesh::VERTEX_BYTES * 4 * j) == w.first) wr16(surfaces + 2 * j, w.second);
    }
    // The shape source's local box (a cube of half extent h), the position and the rotation.
    u32 shape_query(Vec3 p, float h, const Vec3 (&r)[3], u32 exclude, i32 ignored, u32 accept, u32 statics, u32 moving, u32 world) {
        floats(SOURCE + 4, {-h, h, -h, h, -h, h});
        vec3_put(POS, p);
        for (u32 i = 0; i < 3; ++i) vec3_put(ROT + 12 * i, r[i]);
        return gcall<entry::sim_world_shape_query>(ctx, POS, ROT, SOURCE, exclude | 0xABCD0000u, (u32)ignored, accept, statics, moving, world);
    }
    u32 next_ = 0;
};

// A small generator (no <random> here).
struct Lcg {
    u32 s;
    float in(float lo, float hi) {
        s = s * 1664525u + 1013904223u;
        return lo + (hi - lo) * (float)(s >> 8) / 16777216.0f;
    }
};

// Each maximum at or above the other's minimum (so a NaN bound meets nothing).
bool boxes_meet(const MinMaxBox& a, const MinMaxBox& b) {
    for (u32 i = 0; i < 3; ++i)
        if (!(a.hi[i] >= b.lo[i] && a.lo[i] <= b.hi[i])) return false;
    return true;
}

// Both grid queries against a direct test of every body, for random bodies (some disabled, some
// kinematic) and random boxes; then a box so large that its cells are not walked one by one, and
// a NaN box.
TEST_F(SimQueries, GridQueriesAgreeWithEveryBody) {
    Lcg g{7};
    std::vector<u32> all;
    for (i32 i = 0; i < 24; ++i) {
        const u32 f = (i % 5 == 0 ? bit(DISABLED) : 0u) | (i % 3 == 0 ? bit(KINEMATIC) : 0u);
        const u32 b = body(i, f, {g.in(-6, 6), g.in(-6, 6), g.in(-6, 6)}, {g.in(0.1f, 2), g.in(0.1f, 2), g.in(0.1f, 2)});
        file(entry::sim_grid_dynamic, b);
        all.push_back(b);
    }
    const u32 grid = entry::sim_grid_dynamic;
    auto check = [&](const MinMaxBox& q, const char* what, bool cells_hold_the_answer = true) {
        query_box(q);
        for (const u32 kin : {0u, 1u}) {
            std::set<u32> want;
            for (const u32 b : all)
                if (!has(b, DISABLED) && (kin == 0 || has(b, KINEMATIC)) && boxes_meet(box_at(b + bounds), q)) want.insert(b);
            wr32(LIST, 0);
            gcall<entry::sim_grid_query>(ctx, grid, QBOX, LIST, kin);
            const std::vector<u32> got = listed();
            EXPECT_EQ(as_set(got), want) << what << " kinematic-only " << kin;
            EXPECT_EQ(got.size(), want.size()) << what << ": each body listed once";
            gcall<entry::sim_ptr_list_clear>(ctx, LIST);
        }
        // The oriented-box query over the same box, with one overlapping body ignored by id.
        const Vec3 c{(q.lo[0] + q.hi[0]) * 0.5f, (q.lo[1] + q.hi[1]) * 0.5f, (q.lo[2] + q.hi[2]) * 0.5f};
        const Vec3 h{(q.hi[0] - q.lo[0]) * 0.5f, (q.hi[1] - q.lo[1]) * 0.5f, (q.hi[2] - q.lo[2]) * 0.5f};
        obb(OBB, h, c);
        i32 ignored = -1;
        u32 hits = 0;
        for (const u32 b : all) {
            if (has(b, DISABLED)) continue;
            obb(OUT, vec3_at(get(b, shape) + 4), vec3_at(b + centre));
            if (gcall<entry::vfpu_geom_routine_b>(ctx, OUT, OBB) == 0) continue;
            if (hits++ == 0) ignored = get(b, id);
        }
        if (!cells_hold_the_answer) hits = 0;
        EXPECT_EQ(gcall<entry::sim_grid_obb_query>(ctx, grid, OBB, (u32)-1), hits > 0 ? 1u : 0u) << what;
        EXPECT_EQ(gcall<entry::sim_grid_obb_query>(ctx, grid, OBB, (u32)ignored), hits > 1 ? 1u : 0u) << what << " ignoring one";
    };
    for (u32 k = 0; k < 40; ++k) {
        const Vec3 c{g.in(-7, 7), g.in(-7, 7), g.in(-7, 7)}, h{g.in(0, 3), g.in(0, 3), g.in(0, 3)};
        check(MinMaxBox{{c.x - h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y + h.y, c.z + h.z}}, "random box");
    }
    check(MinMaxBox{{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}}, "huge box");
    check(MinMaxBox{{-3e9f, -5, -5}, {3e9f, 5, 5}}, "box past the int32 cells");
    const float nan = std::nanf("");
    // The direct test meets every body with a NaN box (nothing separates along a NaN), but the
    // oriented-box query visits only the one cell the NaN bounds convert to, where nothing is filed.
    check(MinMaxBox{{nan, nan, nan}, {nan, nan, nan}}, "NaN box", false);
}

// The cell of a coordinate rounds away from zero by the offset before it is cut: with one cell
// per unit and an offset of one half, −0.6 lies in cell −1 and 0.4 in cell 0. A body filed by
// hand under one cell key is found only when the query's cell is that cell.
TEST_F(SimQueries, QueryCellsRoundAwayFromZero) {
    struct Case {
        float x;
        i32 cell;
    } const cases[] = {{-0.6f, -1}, {0.4f, 0}, {1.6f, 2}, {-1.4f, -1}};
    const u32 grid = entry::sim_grid_dynamic, node = WORK + 0xE000;
    const u32 b = body(1, bit(KINEMATIC), {0, 0.2f, 0.2f}, {3, 1, 1});
    for (const Case& c : cases)
        for (const i32 filed : {c.cell, c.cell + 1}) {
            for (u32 k = 0; k < simgrid::BUCKETS; ++k) wr32(grid + 4 * k, 0);
            const u32 key = simgrid::cell_key(filed, 0, 0);
            put_words(node, {b, key, 0});
            wr32(simgrid::bucket_head(grid, key), node);
            query_box(MinMaxBox{{c.x, 0.2f, 0.2f}, {c.x, 0.2f, 0.2f}});
            wr32(LIST, 0);
            gcall<entry::sim_grid_query>(ctx, grid, QBOX, LIST, 0u);
            EXPECT_EQ(listed().size(), filed == c.cell ? 1u : 0u) << c.x << " filed in " << filed;
            obb(OBB, {0, 0, 0}, {c.x, 0.2f, 0.2f});
            EXPECT_EQ(gcall<entry::sim_grid_obb_query>(ctx, grid, OBB, (u32)-1), filed == c.cell ? 1u : 0u) << c.x;
        }
}

// The oriented-box test: touching faces overlap, a gap along a face axis or along an edge-edge
// axis separates, parallel boxes (whose axis products are zero) are decided by the face axes.
TEST_F(SimQueries, OrientedBoxTest) {
    const float r = std::sqrt(0.5f);
    const Vec3 turned45y[3] = {{r, 0, -r}, {0, 1, 0}, {r, 0, r}};
    const Vec3 turned45x[3] = {{1, 0, 0}, {0, r, r}, {0, -r, r}};
    struct Case {
        const char* what;
        Vec3 hb, cb;
        const Vec3 (*axes)[3];
        u32 want;
    } const cases[] = {
        {"apart along x", {1, 1, 1}, {2.01f, 0, 0}, &IDENTITY, 0},
        {"faces touch", {1, 1, 1}, {2, 0, 0}, &IDENTITY, 1},
        {"inside", {0.1f, 0.1f, 0.1f}, {0.5f, 0.5f, 0.5f}, &IDENTITY, 1},
        {"corner-on diamond apart", {1, 1, 1}, {1 + std::sqrt(2.0f) + 0.01f, 0, 0}, &turned45y, 0},
        {"corner-on diamond overlapping", {1, 1, 1}, {1 + std::sqrt(2.0f) - 0.01f, 0, 0}, &turned45y, 1},
        {"turned about x, apart along y", {1, 1, 1}, {0, 1 + std::sqrt(2.0f) + 0.01f, 0}, &turned45x, 0},
    };
    for (const Case& c : cases) {
        obb(OBB, {1, 1, 1}, {0, 0, 0});
        obb(OUT, c.hb, c.cb, *c.axes);
        EXPECT_EQ(gcall<entry::vfpu_geom_routine_b>(ctx, OBB, OUT), c.want) << c.what;
        EXPECT_EQ(gcall<entry::vfpu_geom_routine_b>(ctx, OUT, OBB), c.want) << c.what << " swapped";
    }
    // Random pairs against a double-precision test over the same 15 axes (pairs within a hair of
    // touching are left out); some of them are apart only along an edge-edge axis.
    Lcg g{11};
    bool edge_only_seen = false;
    for (u32 n = 0; n < 400; ++n) {
        Vec3 ax[2][3], hc[2][2];
        for (u32 k = 0; k < 2; ++k) {
            const float a = g.in(0, 6.28f), b = g.in(0, 6.28f);
            const Vec3 u{std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)};
            const Vec3 t = std::fabs(u.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
            const Vec3 v = cross3(u, t) * (1.0f / std::sqrt(dot3(cross3(u, t), cross3(u, t))));
            ax[k][0] = u, ax[k][1] = v, ax[k][2] = cross3(u, v);
            hc[k][0] = {g.in(0.2f, 2), g.in(0.2f, 2), g.in(0.2f, 2)};
            hc[k][1] = {g.in(-3, 3), g.in(-3, 3), g.in(-3, 3)};
        }
        std::vector<std::array<double, 3>> axes;
        for (u32 i = 0; i < 3; ++i) axes.push_back({ax[0][i].x, ax[0][i].y, ax[0][i].z}), axes.push_back({ax[1][i].x, ax[1][i].y, ax[1][i].z});
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j) {
                const Vec3 c = cross3(ax[0][i], ax[1][j]);
                const double l = std::sqrt((double)dot3(c, c));
                if (l > 1e-3) axes.push_back({c.x / l, c.y / l, c.z / l});
            }
        double gap = -1e30, face_gap = -1e30;
        for (u32 i = 0; i < axes.size(); ++i) {
            const auto& l = axes[i];
            auto along = [&](Vec3 v) { return v.x * l[0] + v.y * l[1] + v.z * l[2]; };
            double r = 0;
            for (u32 k = 0; k < 2; ++k)
                r += hc[k][0].x * std::fabs(along(ax[k][0])) + hc[k][0].y * std::fabs(along(ax[k][1])) + hc[k][0].z * std::fabs(along(ax[k][2]));
            const double gi = std::fabs(along(hc[1][1]) - along(hc[0][1])) - r;
            gap = std::max(gap, gi);
            if (i < 6) face_gap = std::max(face_gap, gi);
        }
        if (std::fabs(gap) < 1e-3) continue;
        edge_only_seen = edge_only_seen || (gap > 0 && face_gap < 0);
        obb(OBB, hc[0][0], hc[0][1], ax[0]);
        obb(OUT, hc[1][0], hc[1][1], ax[1]);
        EXPECT_EQ(gcall<entry::vfpu_geom_routine_b>(ctx, OBB, OUT), gap < 0 ? 1u : 0u) << n;
    }
    EXPECT_TRUE(edge_only_seen) << "the random pairs include one apart only along an edge-edge axis";
}

// The solver's collection: static bodies always, kinematic bodies of the moving grid, bodies of
// the moving list by bits 6 and 11; disabled bodies never, untouchable ones not from the list;
// every body once; a box that only touches the query box counts.
// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(SimQueries, CollectOverlappingOptions);

TEST_F(SimQueries, CollectOverlappingOptions) {
    const Vec3 h{0.5f, 0.5f, 0.5f};
    const u32 dyn = entry::sim_grid_dynamic, moving = entry::sim_moving_bodies.addr;
    const u32 s = static_body(1, {0, 0, 0}, h);
    const u32 s_touch = static_body(2, {3.5f, 0, 0}, h);  // its min x is the query's max x
    static_body(3, {9, 0, 0}, h);                           // apart
    const u32 k = body(4, bit(KINEMATIC), {0, 1, 0}, h);
    const u32 ku = body(5, bit(KINEMATIC) | bit(UNTOUCHABLE), {1, 0, 0}, h);
    const u32 kd = body(6, bit(KINEMATIC) | bit(DISABLED), {1, 1, 0}, h);
    const u32 t1 = body(7, bit(MOTION_1), {0, 0, 1}, h, moving);
    body(8, bit(MOTION_1) | bit(DISABLED), {0, 1, 1}, h, moving);
    body(9, bit(MOTION_1) | bit(UNTOUCHABLE), {1, 0, 1}, h, moving);
    const u32 ms = body(10, bit(FOUND_BY_MOVING), {1, 1, 1}, h, moving);
    body(11, 0, {2, 0, 0}, h, moving);  // neither bit 6 nor bit 11
    const u32 mg = body(12, bit(FOUND_BY_MOVING), {2, 1, 0}, h, moving);
    for (const u32 b : {k, ku, kd, mg}) file(dyn, b);
    query_box(MinMaxBox{{-1, -1, -1}, {3, 2, 2}});
    struct Case {
        u32 kin, type1, search;
        std::set<u32> want;
    } const cases[] = {
        {0, 0, 0, {s, s_touch}},
        {1, 0, 0, {s, s_touch, k, ku}},
        {0, 1, 0, {s, s_touch, t1}},
        {0, 0, 1, {s, s_touch, ms, mg}},
        {1, 1, 1, {s, s_touch, k, ku, t1, ms, mg}},
    };
    put_words(LIST, {0});
    for (const Case& c : cases) {
        gcall<entry::sim_collect_overlapping>(ctx, LIST, QBOX, c.kin | 0x100u, c.type1, c.search);
        const std::vector<u32> got = listed();
        EXPECT_EQ(as_set(got), c.want) << c.kin << c.type1 << c.search;
        EXPECT_EQ(got.size(), c.want.size()) << "each body once";
    }
    EXPECT_EQ(entry::sim_statics_dirty.get(), 0u) << "the static grid was filed anew";
    // Clearing gives every node back and empties the word; an empty list only stores 0.
    const std::vector<u32> nodes = [&] {
        std::vector<u32> v;
        for (u32 n = rd32(LIST); n != 0; n = get(n, query_node::next)) v.push_back(n);
        return v;
    }();
    const heap_order::Watch watch;
    const size_t live = geo_test::heap_live();
    gcall<entry::sim_ptr_list_clear>(ctx, LIST);
    EXPECT_EQ(rd32(LIST), 0u);
    EXPECT_EQ(watch.released(), nodes) << "given back from the front";
    EXPECT_EQ(geo_test::heap_live(), live - nodes.size());
    const std::vector<u8> heap = heap_state_bytes();
    gcall<entry::sim_ptr_list_clear>(ctx, LIST);
    EXPECT_EQ(heap_state_bytes(), heap) << "an empty list gives nothing back";
    // Adding a value already listed changes nothing; a new one goes to the front.
    gcall<entry::sim_ptr_list_add_unique>(ctx, LIST, 5u);
    gcall<entry::sim_ptr_list_add_unique>(ctx, LIST, 6u);
    gcall<entry::sim_ptr_list_add_unique>(ctx, LIST, 5u);
    EXPECT_EQ(listed(), (std::vector<u32>{6, 5}));
    gcall<entry::sim_ptr_list_clear>(ctx, LIST);
}

// The free-box query: the three sources in their order, the ignored body, the exclude and
// accept masks of the world faces, a turned box whose world box reaches a wall that the box
// itself stays clear of, and the face entries all given back.
TEST_F(SimQueries, ShapeQuery) {
    walls({{5.0f, 0x0004}, {8.0f, 0x0001}, {11.0f, 0x0009}});
    const u32 moving_one = body(7, bit(KINEMATIC), {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    file(entry::sim_grid_dynamic, moving_one);
    static_body(8, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    static_body(9, {20, 0, 0}, {0.5f, 0.5f, 0.5f});
    const Vec3 o{0, 0, 0};
    // Nothing switched on: free, and no grid or proxy touched.
    EXPECT_EQ(shape_query(o, 0.5f, IDENTITY, 4, -1, 0xFFFF, 0, 0, 0), 1u);
    EXPECT_EQ(entry::sim_statics_dirty.get(), 1u);
    EXPECT_EQ(entry::sim_proxy_refresh_count.get(), 0u);
    // The moving grid answers first: the static grid is not even filed anew.
    EXPECT_EQ(shape_query(o, 0.5f, IDENTITY, 4, -1, 0xFFFF, 1, 1, 1), 0u);
    EXPECT_EQ(entry::sim_statics_dirty.get(), 1u);
    EXPECT_EQ(entry::sim_proxy_refresh_count.get(), 0u);
    // Its own body is not reported; the static body at the same place is, after the refile.
    EXPECT_EQ(shape_query(o, 0.5f, IDENTITY, 4, 7, 0xFFFF, 0, 1, 0), 1u);
    EXPECT_EQ(shape_query(o, 0.5f, IDENTITY, 4, 7, 0xFFFF, 1, 1, 0), 0u);
    EXPECT_EQ(entry::sim_statics_dirty.get(), 0u);
    EXPECT_EQ(shape_query(o, 0.5f, IDENTITY, 4, 8, 0xFFFF, 1, 0, 0), 1u);
    EXPECT_EQ(shape_query({20.4f, 0.3f, 0}, 0.5f, IDENTITY, 4, -1, 0xFFFF, 1, 0, 0), 0u);
    // World faces: a box across each wall, by exclude and accept masks.
    struct Case {
        const char* what;
        float x;
        u32 exclude, accept, want;
    } const cases[] = {
        {"wall with flag 4, exclude 0x1004: not gathered", 5, 0x1004, 0xFFFF, 1},
        {"wall with flag 4, exclude 0xFC00", 5, 0xFC00, 0xFFFF, 0},
        {"flags 1, accept 8: skipped", 8, 0x1004, 0x0008, 1},
        {"flags 1, every face", 8, 0x1004, 0xFFFF, 0},
        {"flags 9, accept 8: tested", 11, 0x1004, 0x0008, 0},
        {"between the walls", 6.5f, 0, 0xFFFF, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shape_query({c.x - 0.2f, 0, 0}, 0.5f, IDENTITY, c.exclude, -1, c.accept, 0, 0, 1), c.want) << c.what;
        EXPECT_EQ(faces_in_use(), 0u) << c.what << ": the query's proxy gave its entries back";
    }
    // Beside the wall's top edge (y = 1): the axis-aligned box of the turned box's world box
    // cuts the wall, the box turned 45 degrees about z does not.
    const float r = std::sqrt(0.5f);
    const Vec3 turned[3] = {{r, -r, 0}, {r, r, 0}, {0, 0, 1}};
    const Vec3 p{4.4f, 1.6f, 0};
    EXPECT_EQ(shape_query(p, 0.5f, IDENTITY, 0, -1, 0xFFFF, 0, 0, 1), 1u) << "the plain box falls short";
    EXPECT_EQ(shape_query(p, 0.5f, turned, 0, -1, 0xFFFF, 0, 0, 1), 1u) << "turned box clear of the wall";
    EXPECT_EQ(shape_query(p, 0.5f / r, IDENTITY, 0, -1, 0xFFFF, 0, 0, 1), 0u) << "its world box cuts the wall";
    EXPECT_EQ(shape_query({4.8f, 0.5f, 0}, 0.5f, turned, 0, -1, 0xFFFF, 0, 0, 1), 0u) << "turned box across the wall";
    EXPECT_EQ(faces_in_use(), 0u);
}

// ---- The world cast ------------------------------------------------------------------------------
class SimCast : public SimQueries {
protected:
    void SetUp() override {
        SimQueries::SetUp();
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::sim_cast_box_empty_min, 1.0e30f}, {&entry::sim_cast_box_empty_max, -1.0e30f},
            {&entry::sim_cast_no_hit, NO_CONTACT},     {&entry::sim_cast_face_limit, 0.001f},
            {&entry::sim_cast_skin, 0.01f},            {&entry::sim_cast_touched_time, -1.0f},
            {&entry::sim_cast_min_remaining, 0.001f},  {&entry::sim_cast_normal_low, 0.7f},
            {&entry::sim_cast_normal_high, 0.9f},      {&entry::sim_cast_flat_y, 0.0f},
            {&entry::sim_cast_slide_factor, 1.0f},     {&entry::sim_cast_min_slide, 0.001f},
        };
        for (const auto& [var, v] : consts) var->set(v);
        // The swept box-against-box test the body passes run.
        entry::sim_box_sweep_first_start.set(0.0f);
        entry::sim_box_sweep_unit.set(1.0f);
        entry::sim_box_sweep_min_axis_sq.set(1e-6f);
        entry::sim_box_sweep_min_speed.set(1e-6f);
    }
    // The descriptor: a cube of half extent h (kind 0 = the box) from `from` along `motion`;
    // `options` are bits 16 to 21 in order.
    void cast(Vec3 from, Vec3 motion, float h, u32 options, i32 kind = 0) {
        vec3_put(START, from), wrf(START + 12, 1.0f);
        vec3_put(MOTION, motion), wrf(MOTION + 12, 0.0f);
        obb(CASTBOX, {h, h, h}, {0, 0, 0});
        guest_fill(DESC, 0xFF, castdesc_size);
        u32 o[6];
        for (u32 i = 0; i < 6; ++i) o[i] = (options >> i) & 1u;
        gcall<entry::simbody_desc_init>(ctx, DESC, START, MOTION, CASTBOX, (u32)kind, 0x10000u, o[0], o[1] | 0x100u, o[2], o[3], o[4],
                                        o[5], ~0u, ~0u);
        guest_fill(RESULT, 0xEE, 48);
        gcall<entry::simbody_create>(ctx, RESULT, DESC);
    }
    Vec3 position() { return vec3_at(RESULT + 16); }
    Vec3 moved() { return vec3_at(RESULT); }
    Vec3 normal() { return vec3_at(RESULT + 32); }
    static constexpr u32 castdesc_size = 132;
    enum : u32 { SINGLE = 1, STATICS = 2, KINEMATIC = 4, TYPE1 = 8, WORLD = 16, MOVING = 32 };
};

void expect_near(Vec3 got, Vec3 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-4) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4) << what;
}

// The descriptor's set-up and accessors: the six options fill the upper half's low bits of the
// word shared with the exclusion mask, the rest of the word is kept, and the ignored body starts at -1.
TEST_F(SimCast, DescriptorAndAccessors) {
    cast({1, 2, 3}, {0, 0, 0}, 0.5f, SINGLE | KINEMATIC | WORLD);
    EXPECT_EQ(rd32(DESC + 120), 0xFFC00000u | 0x00150000u) << "mask 0, bits 16, 18, 20; bits 22-31 kept";
    EXPECT_EQ(rd32(DESC + 116), 0xFFFFFFFFu);
    EXPECT_EQ(gcall<entry::sim_cast_desc_single_move>(ctx, DESC), 1u);
    EXPECT_EQ(gcall<entry::sim_cast_desc_static_bodies>(ctx, DESC), 0u);
    EXPECT_EQ(gcall<entry::sim_cast_desc_kinematic_bodies>(ctx, DESC), 1u);
    EXPECT_EQ(gcall<entry::sim_cast_desc_world>(ctx, DESC), 1u);
    EXPECT_EQ(gcall<entry::sim_cast_desc_moving_bodies>(ctx, DESC), 0u);
    gcall<entry::sim_cast_desc_set_static_bodies>(ctx, DESC, 3u);
    gcall<entry::sim_cast_desc_set_kinematic_bodies>(ctx, DESC, 2u);  // bit 0 clear: off
    gcall<entry::sim_cast_desc_set_type1_bodies>(ctx, DESC, 1u);
    EXPECT_EQ(gcall<entry::sim_cast_desc_static_bodies>(ctx, DESC), 1u);
    EXPECT_EQ(gcall<entry::sim_cast_desc_kinematic_bodies>(ctx, DESC), 0u);
    EXPECT_EQ(gcall<entry::sim_cast_desc_type1_bodies>(ctx, DESC), 1u);
    gcall<entry::sim_cast_desc_set_exclusion>(ctx, DESC, 0x12345u);
    EXPECT_EQ(gcall<entry::sim_cast_desc_exclusion>(ctx, DESC), 0x2345u);
    EXPECT_EQ(rd32(DESC + 120) >> 16, 0xFFDBu) << "the options stay";
    gcall<entry::sim_cast_desc_set_ignored_body>(ctx, DESC, 42u);
    EXPECT_EQ(gcall<entry::sim_cast_desc_ignored_body>(ctx, DESC), 42u);
    gcall<entry::sim_cast_desc_set_category_mask>(ctx, DESC, 0x30u);
    EXPECT_EQ(gcall<entry::sim_cast_desc_category_mask>(ctx, DESC), 0x30u);
    EXPECT_EQ(gcall<entry::sim_cast_desc_accept_mask>(ctx, DESC), ~0u);
    vec3_put(OUT, {7, 8, 9});
    gcall<entry::sim_cast_desc_set_start>(ctx, DESC, OUT);
    gcall<entry::sim_cast_desc_set_motion>(ctx, DESC, OUT);
    EXPECT_EQ(vec3_at(gcall<entry::sim_cast_desc_start>(ctx, DESC)).y, 8.0f);
    EXPECT_EQ(vec3_at(gcall<entry::sim_cast_desc_motion>(ctx, DESC)).z, 9.0f);
    EXPECT_EQ(gcall<entry::sim_cast_desc_box>(ctx, DESC), DESC + 32);
}

// Casts through a wall at x = 5 (facing −x): nothing tested, a zero motion, a stop before the
// wall with the skin left, a box that starts in the wall, a hit not earlier than the no-hit
// time, and a slide along the wall.
TEST_F(SimCast, WorldPasses) {
    walls({{5.0f, 0}});
    struct Case {
        const char* what;
        Vec3 from, motion;
        u32 options;
        float no_hit;
        Vec3 end, n;
    } const cases[] = {
        {"zero motion", {0, 0, 1}, {0, 0, 0}, WORLD, NO_CONTACT, {0, 0, 1}, {0, 0, 0}},
        {"no options: one full move", {0, 0, 1}, {10, 0, 0}, 0, NO_CONTACT, {10, 0, 1}, {0, 0, 0}},
        {"stops at the wall less the skin", {0, 0, 1}, {10, 0, 0}, WORLD, NO_CONTACT, {4.74f, 0, 1}, {-1, 0, 0}},
        {"single move", {0, 0, 1}, {10, 0, 0}, WORLD | SINGLE, NO_CONTACT, {4.74f, 0, 1}, {-1, 0, 0}},
        {"starts in the wall: no move", {4.9f, 0, 1}, {10, 0, 0}, WORLD, NO_CONTACT, {4.9f, 0, 1}, {0, 0, 0}},
        {"hit not before the no-hit time: full move", {0, 0, 1}, {10, 0, 0}, WORLD, 0.4f, {10, 0, 1}, {0, 0, 0}},
        // 4.75 of x gets to the wall (time 0.475 of the move): the rest turns along +z.
        {"slides along the wall", {0, 0, 0}, {10, 0, 2}, WORLD, NO_CONTACT, {0, 0, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        entry::sim_cast_no_hit.set(c.no_hit);
        cast(c.from, c.motion, 0.25f, c.options);
        if (c.motion.z != 0.0f) {
            // The first pass stops where x has gone 4.75 (less the skin along the motion); the
            // rest of the length goes along +z, past the wall's edge at z = 3.
            const Vec3 p = position();
            const float len = std::sqrt(104.0f), dx = 10.0f / len, dz = 2.0f / len, a = 4.75f / dx - 0.01f;
            EXPECT_NEAR(p.x, dx * a, 1e-3) << c.what;
            EXPECT_NEAR(p.z, dz * a + (len - a), 1e-3) << c.what << ": the whole length is travelled";
            expect_near(moved(), p - c.from, c.what);
        } else {
            expect_near(position(), c.end, c.what);
            expect_near(moved(), c.end - c.from, c.what);
        }
        expect_near(normal(), c.n, c.what);
        EXPECT_EQ(rdf(RESULT + 28), 1.0f) << c.what << ": the position's w is the start's";
        EXPECT_EQ(faces_in_use(), 0u) << c.what << ": the cast's proxy gave its entries back";
    }
}

// The sphere kinds sweep the box's sphere cover through the same wall: one sphere of the largest
// half extent, or a row of them; each stops with the sweep's back-off left.
TEST_F(SimCast, SphereKinds) {
    entry::sim_sweep_time_start.set(1.0f);
    entry::sim_sweep_point_min_a.set(1e-6f);
    entry::sim_sweep_point_disc_factor.set(4.0f);
    entry::sim_sweep_segment_min_a.set(1e-6f);
    entry::sim_sweep_segment_disc_factor.set(4.0f);
    entry::sim_sweep_one.set(1.0f);
    entry::sim_sweep_world_back_off.set(0.01f);
    entry::sim_sweep_corner_near_sq.set(1e-4f);
    entry::sim_tri_unit.set(1.0f);
    entry::sim_tri_det_lo.set(-1e-6f);
    entry::sim_tri_det_hi.set(1e-6f);
    entry::sim_cover_max_spheres.set(4);
    walls({{5.0f, 0}});
    for (const i32 kind : {1, 2}) {
        cast({0, 0, 1}, {10, 0, 0}, 0.25f, WORLD, kind);
        EXPECT_NEAR(position().x, 4.74f, 1e-3) << kind;
        expect_near(normal(), {-1, 0, 0}, "sphere kinds");
        EXPECT_EQ(faces_in_use(), 0u) << kind;
    }
}

// Bodies: a hit shortens the pass; the slide's pass limit ends a cast that keeps pushing into a
// body; a body whose id the descriptor ignores is never swept against; a vertical cast ends at
// a steep normal while a slanted one slides on.
TEST_F(SimCast, BodyPasses) {
    // A slab across +x whose near face is at x = 4.75: the cube (half 0.25) from the origin meets
    // it after 4.5 of the 10 (time 0.45).
    static_body(3, {5, 0, 0}, {0.25f, 6, 6});
    cast({0, 0, 0}, {10, 0, 0}, 0.25f, STATICS | SINGLE);
    expect_near(position(), {4.49f, 0, 0}, "the move to the face less the skin");
    expect_near(moved(), {4.49f, 0, 0}, "the move to the face less the skin");
    expect_near(normal(), {-1, 0, 0}, "unit, from the slab towards the cube");
    // Sliding with half the factor keeps pushing into the slab: the passes run out and the cast
    // ends with distance left, still short of the face.
    entry::sim_cast_slide_factor.set(0.5f);
    cast({0, 0, 0}, {10, 0, 0}, 0.25f, STATICS);
    EXPECT_GT(position().x, 4.48f);
    EXPECT_LE(position().x, 4.5f) << "never into the slab";
    expect_near(normal(), {-1, 0, 0}, "the slab's face");
    entry::sim_cast_slide_factor.set(1.0f);
    // The ignored body.
    cast({0, 0, 0}, {10, 0, 0}, 0.25f, STATICS | SINGLE);
    gcall<entry::sim_cast_desc_set_ignored_body>(ctx, DESC, 3u);
    gcall<entry::simbody_create>(ctx, RESULT, DESC);
    expect_near(position(), {10, 0, 0}, "nothing in the way");
    expect_near(normal(), {0, 0, 0}, "nothing met");
}

// A ceiling whose lower face is at y = 4.75 faces down (its normal below N1): a vertical cast
// ends where it meets it, a slanted one turns along it and goes on with the rest of the length.
TEST_F(SimCast, SteepNormalEndsOnlyAVerticalCast) {
    static_body(4, {0, 5, 0}, {6, 0.25f, 6});
    cast({0, 0, 0}, {0, 10, 0}, 0.25f, STATICS);
    expect_near(position(), {0, 4.49f, 0}, "vertical: ends at the ceiling");
    expect_near(normal(), {0, -1, 0}, "vertical");
    cast({0, 0, 0}, {0.5f, 10, 0}, 0.25f, STATICS);
    const float len = std::sqrt(100.25f), a = 0.45f * len - 0.01f;
    EXPECT_NEAR(position().y, 10.0f / len * a, 1e-3) << "slanted: stopped below the ceiling";
    EXPECT_NEAR(position().x, 0.5f / len * a + (len - a), 1e-3) << "slanted: the rest went along +x";
}

// Mesh bodies: a static body whose mesh is one quad on a slope through the origin, its normal
// (0.6, 0.8, 0) (steep enough to stand on: above N1, below N2). A vertical cast onto it stops
// there when the face has surface bit 4 and slides downhill when not; a slanted cast goes on
// level (its direction flattened) with bit 4 and along the slope without; a cast that starts in
// the face does not move.
TEST_F(SimCast, MeshBodySurfaces) {
    const u32 mesh = WORK + 0xC000, verts = mesh + 0x100, faces = mesh + 0x200, face_flags = mesh + 0x240;
    guest_fill(mesh, 0, 0x300);
    const Vec3 n{0.6f, 0.8f, 0}, t1{0.8f, -0.6f, 0}, t2{0, 0, 1};
    const Vec3 corners[4] = {t1 * -4.0f + t2 * -4.0f, t1 * -4.0f + t2 * 4.0f, t1 * 4.0f + t2 * 4.0f, t1 * 4.0f + t2 * -4.0f};
    const bool flip = dot3(cross3(corners[1] - corners[0], corners[2] - corners[0]), n) < 0;
    for (u32 k = 0; k < 4; ++k) vec3_put(verts + 12 * k, corners[flip ? 3 - k : k]);
    put_words(faces, {0x00010000, 0x00030002});
    set(mesh, cmesh::vertices, verts), set(mesh, cmesh::vertex_count, 4u);
    set(mesh, cmesh::faces, faces), set(mesh, cmesh::face_count, 1u);
    set(mesh, cmesh::face_flags, face_flags), set(mesh, cmesh::material, i16{-1});
    const u32 b = static_body(9, {0, 0, 0}, {3.3f, 2.5f, 4.1f});
    set(b, shape_type, (u32)SHAPE_MESH);
    set(get(b, shape), simshape::mesh_or_word, mesh);
    struct Case {
        const char* what;
        u16 flags;
        Vec3 motion;
    } const cases[] = {{"vertical, bit 4", 0x10, {0, -10, 0}}, {"vertical", 0, {0, -10, 0}},
                       {"slanted, bit 4", 0x10, {1, -10, 0}},  {"slanted", 0, {1, -10, 0}}};
    Vec3 end[4];
    for (u32 i = 0; i < 4; ++i) {
        wr16(face_flags, cases[i].flags);
        cast({0, 2, 0}, cases[i].motion, 0.25f, STATICS);
        end[i] = position();
        EXPECT_LT(end[i].y, 1.0f) << cases[i].what << ": it came down to the slope";
        EXPECT_GT(end[i].y + 0.75f * end[i].x, 0.25f) << cases[i].what << ": above the slope";
    }
    EXPECT_EQ(end[0].x, 0.0f) << "stopped where it met the slope";
    EXPECT_GT(end[1].x, 1.0f) << "slid downhill";
    EXPECT_GT(end[2].y, end[3].y + 1.0f) << "flattened: it left the slope level";
    // A cast that starts in the face: stuck, no move at all.
    wr16(face_flags, 0);
    cast({0, 0.1f, 0}, {0, -10, 0}, 0.25f, STATICS);
    expect_near(position(), {0, 0.1f, 0}, "starts in the face");
}

// ---- Small services --------------------------------------------------------------------------------

// Wake-all: nothing to do on an empty list; every moving body that is not static is woken (its
// other bits kept, the timer reset even when it was awake), bodies of other lists are not.
TEST_F(SimQueries, WakeAllCommand) {
    EXPECT_EQ(gcall<entry::sim_console_wake_all>(ctx, 0x100u), 1u) << "empty list, only the low byte is the flag";
    const u32 moving = entry::sim_moving_bodies.addr;
    const u32 asleep = body(1, bit(ASLEEP) | bit(GRAVITY_ON), {0, 0, 0}, {1, 1, 1}, moving);
    const u32 awake = body(2, bit(TOUCHED), {0, 0, 0}, {1, 1, 1}, moving);
    const u32 pinned = body(3, bit(ASLEEP) | bit(STATIC), {0, 0, 0}, {1, 1, 1}, moving);
    const u32 kinematic = body(4, bit(ASLEEP) | bit(KINEMATIC), {0, 0, 0}, {1, 1, 1}, entry::sim_kinematic_bodies.addr);
    for (const u32 b : {asleep, awake, pinned, kinematic}) set(b, sleep_timer, 3.0f);
    EXPECT_EQ(gcall<entry::sim_console_wake_all>(ctx, 0u), 1u);
    EXPECT_EQ(get(asleep, flags), bit(GRAVITY_ON));
    EXPECT_EQ(get(awake, flags), bit(TOUCHED));
    EXPECT_EQ(get(pinned, flags), bit(ASLEEP) | bit(STATIC));
    EXPECT_EQ(get(kinematic, flags), bit(ASLEEP) | bit(KINEMATIC));
    EXPECT_EQ(get(asleep, sleep_timer), 0.0f);
    EXPECT_EQ(get(awake, sleep_timer), 0.0f);
    EXPECT_EQ(get(pinned, sleep_timer), 3.0f);
    EXPECT_EQ(get(kinematic, sleep_timer), 3.0f);
}

// The item flags of a body-mesh iterator: each item's own word (both halves of a quad alike),
// the shape's word for items without their own array, 0 once past the last item.
TEST_F(SimQueries, MeshIteratorFlags) {
    const u32 mesh = WORK + 0xE000, faces = WORK + 0xE100, it = WORK + 0xE200;
    guest_fill(mesh, 0, cmesh::size);
    set(mesh, cmesh::face_count, 3u);
    set(mesh, cmesh::material, i16{-1});
    set(mesh, cmesh::shape_flags, u16{0x0040});
    for (u32 k = 0; k < 3; ++k) wr16(faces + 2 * k, (u16)(0x8001u + k));
    set(it, meshiter::mesh, mesh);
    struct Case {
        u32 flags_array, index, want;
    } const cases[] = {{faces, 0, 0x8001}, {faces, 2, 0x8003}, {faces, 3, 0}, {faces, 0xFFFFFFFFu, 0}, {0, 1, 0x0040}};
    for (const Case& c : cases) {
        set(mesh, cmesh::face_flags, c.flags_array);
        set(it, meshiter::index, c.index);
        for (const u8 half : {0, 1}) {
            set(it, meshiter::state, half);
            EXPECT_EQ(gcall<entry::sim_mesh_iter_flags>(ctx, it), c.want) << c.index << " half " << (u32)half;
        }
    }
}

// Box triangles: the table's twelve corner triples, each corner copied whole, through the entry
// and through each triangle's own label; any other index writes nothing and answers 0.
TEST_F(SimQueries, BoxTriangles) {
    const u32 box = WORK + 0xE000;
    for (u32 c = 0; c < 8; ++c) put_words(box + 16 + 16 * c, {0x100 * c + 1, 0x100 * c + 2, 0x100 * c + 3, 0x100 * c + 4});
    const u8 table[12][3] = {{0, 5, 1}, {0, 4, 5}, {3, 2, 6}, {3, 6, 7}, {3, 4, 0}, {3, 7, 4},
                             {2, 1, 5}, {2, 5, 6}, {3, 1, 2}, {3, 0, 1}, {7, 6, 5}, {7, 5, 4}};
    // Every face of the box is split into two triangles: each face's four corners are covered.
    std::set<std::set<u32>> faces;
    for (u32 k = 0; k < 12; k += 2) {
        std::set<u32> f(table[k], table[k] + 3);
        f.insert(table[k + 1], table[k + 1] + 3);
        faces.insert(f);
    }
    EXPECT_EQ(faces, (std::set<std::set<u32>>{{0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}, {0, 1, 2, 3}, {4, 5, 6, 7}}));
    for (u32 k = 0; k < 12; ++k)
        for (const bool by_label : {false, true}) {
            guest_fill(OUT, 0xAB, 64);
            const u32 at = k == 0 ? entry::sim_box_triangle.addr : entry::sim_box_triangle.addr + 0xB0u + 0xACu * (k - 1);
            const u32 v = by_label ? call_at(at, {box, by_label ? 99u : k, OUT}) : gcall<entry::sim_box_triangle>(ctx, box, k, OUT);
            if (by_label && k == 0) continue;  // the entry reads the index itself
            EXPECT_EQ(v, 1u) << k;
            for (u32 i = 0; i < 3; ++i)
                for (u32 w = 0; w < 4; ++w) EXPECT_EQ(rd32(OUT + 16 * i + 4 * w), 0x100u * table[k][i] + w + 1) << k << " " << i;
            EXPECT_EQ(rd32(OUT + 48), 0xABABABABu);
        }
    for (const u32 k : {12u, 0xFFFFFFFFu}) {
        guest_fill(OUT, 0xAB, 64);
        EXPECT_EQ(gcall<entry::sim_box_triangle>(ctx, box, k, OUT), 0u);
        EXPECT_EQ(rd32(OUT), 0xABABABABu);
    }
    guest_fill(OUT, 0xAB, 64);
    EXPECT_EQ(call_at(entry::sim_box_triangle.addr + 0x814u, {box, 3u, OUT}), 0u) << "the other-index label";
    EXPECT_EQ(rd32(OUT), 0xABABABABu);
}

// The view box test against five planes of the current view record: a box straddling the
// planes is visible, one wholly beyond plane 0 is not (its other planes unread), a point box is
// tested as a point, and a box on a plane's boundary counts as visible.
TEST_F(SimQueries, ViewBoxCulling) {
    const u32 rec = WORK + 0xD000;
    guest_fill(rec, 0, 0x100);
    entry::view_current.set(rec);
    // Planes x >= -10, x <= 10, y >= -10, y <= 10, z >= 0: f = A·e + D − N·c with N pointing out.
    const Vec3 n[5] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}};
    const float d[5] = {10, 10, 10, 10, 0};
    for (u32 i = 0; i < 5; ++i) {
        vec3_put(rec + rctx::normal(i, 0), n[i]);
        vec3_put(rec + rctx::abs_normal(i, 0), {std::fabs(n[i].x), std::fabs(n[i].y), std::fabs(n[i].z)});
        wrf(rec + rctx::dist(i), d[i]);
    }
    struct Case {
        const char* what;
        MinMaxBox b;
        u32 want;
    } const cases[] = {
        {"inside", {{-1, -1, 1}, {1, 1, 2}}, 1},
        {"straddling plane 0 and plane 4", {{-12, -1, -1}, {-8, 1, 1}}, 1},
        {"beyond plane 0", {{-14, -1, 1}, {-12, 1, 2}}, 0},
        {"beyond plane 4", {{-1, -1, -3}, {1, 1, -2}}, 0},
        {"point inside", {{3, 3, 3}, {3, 3, 3}}, 1},
        {"point beyond plane 1", {{10.5f, 0, 1}, {10.5f, 0, 1}}, 0},
        {"touching plane 1 from outside", {{10, 0, 1}, {11, 0, 1}}, 1},
    };
    for (const Case& c : cases) {
        box_put(QBOX, c.b);
        EXPECT_EQ(gcall<entry::view_box_visible>(ctx, QBOX), c.want) << c.what;
    }
    // Beyond plane 0: planes 1 to 4 may hold anything.
    for (u32 i = 1; i < 5; ++i) wr32(rec + rctx::dist(i), 0x7FC00000u);
    box_put(QBOX, {{-14, -1, 1}, {-12, 1, 2}});
    EXPECT_EQ(gcall<entry::view_box_visible>(ctx, QBOX), 0u);
}
}  // namespace sim_queries_unit_test
