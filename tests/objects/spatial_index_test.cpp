// The object spatial index (build, refit, ray queries over deep and lopsided trees), the ray
// query against game objects before and after a session exists, and the draw pass.
#include <cmath>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/objects/registry/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/support/grid_obstacle.h"
#include "tests/objects/placed_fixture.h"

namespace objects_spatial_index_test {
namespace {

namespace {
using namespace placed_test;
using Calls = std::vector<std::string>;

class SpatialIndex : public PlacedFixture {
protected:
    // A placed object in the index with a box of half width h around (x, 0, 0).
    static u32 indexed(CpuContext& ctx, u32 id, float x, float h = 1.0f) {
        const u32 o = make(ctx, id);
        g.boxes[o] = MinMaxBox{{x - h, -h, -h}, {x + h, h, h}};
        gcall<entry::placed_object_index_add>(ctx, o);
        return o;
    }
    // A ray query along +x from (x0, y0, 0), and its result record.
    static std::pair<u32, u32> ray(CpuContext& ctx, float x0, float y0, float max, u32 ignore = OBJECT_ID_NONE) {
        const u32 q = gcall<entry::cxx_operator_new>(ctx, query::size);
        const u32 r = gcall<entry::cxx_operator_new>(ctx, qresult::size);
        for (u32 off = 0; off < query::size; off += 4) wr32(q + off, 0);
        for (u32 off = 0; off < qresult::size; off += 4) wr32(r + off, 0);
        vec3_put(q + query::origin, Vec3{x0, y0, 0});
        vec3_put(q + query::direction, Vec3{1, 0, 0});
        set(q, query::excluded_id, ignore);
        set(q, query::max_distance, max);
        set(r, qresult::distance, max);
        return {q, r};
    }
    static u32 index() { return entry::object_spatial_index; }
};

}  // namespace

TEST_F(SpatialIndex, QueriesVisitTheNearerSideFirstAndHonourTheIgnoreId) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        entry::objspatial_in_use.set(1);
        const u32 a = indexed(ctx, 1, 0.0f), b = indexed(ctx, 2, 10.0f), c = indexed(ctx, 3, 20.0f);
        g.hits = {{a, 5.0f}, {b, 15.0f}, {c, 25.0f}};
        auto [q, r] = ray(ctx, -5.0f, 0.0f, 100.0f);
        gcall<entry::object_raycast_all>(ctx, q, r);
        EXPECT_EQ(get(r, qresult::distance), 5.0f);
        EXPECT_EQ(get(r, qresult::object_id), 1u);
        EXPECT_EQ(g.ray_tested, (std::vector<u32>{a, b, c}));
        EXPECT_EQ(get(index(), ospatial::object_count), 3u);
        EXPECT_EQ(get(index(), ospatial::node_count), 5u);

        g.ray_tested.clear();
        std::tie(q, r) = ray(ctx, -5.0f, 0.0f, 100.0f, 1);
        gcall<entry::object_raycast_all>(ctx, q, r);
        EXPECT_EQ(get(r, qresult::distance), 15.0f);
        EXPECT_EQ(g.ray_tested, (std::vector<u32>{b, c}));

        // Parallel to x but outside the root's y slab: nothing is tested.
        g.ray_tested.clear();
        std::tie(q, r) = ray(ctx, -5.0f, 5.0f, 100.0f);
        gcall<entry::object_raycast_all>(ctx, q, r);
        EXPECT_TRUE(g.ray_tested.empty());
        // Too short to reach the root box.
        std::tie(q, r) = ray(ctx, -5.0f, 0.0f, 3.0f);
        gcall<entry::object_raycast_all>(ctx, q, r);
        EXPECT_TRUE(g.ray_tested.empty());
        gcall<entry::object_raycast_all>(ctx, 0u, r);
        gcall<entry::object_raycast_all>(ctx, q, 0u);
        EXPECT_TRUE(g.ray_tested.empty());
    });
}

TEST_F(SpatialIndex, SmallAndDegenerateTreesStayValid) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 a = indexed(ctx, 1, 0.0f);
        gcall<entry::objspatial_get>(ctx);
        const u32 nodes = get(index(), ospatial::nodes);
        EXPECT_EQ(get(index(), ospatial::node_count), 1u);
        EXPECT_EQ(get(nodes, snode::object), a);
        EXPECT_EQ(get(nodes, snode::first_child), 0u);

        // Identical boxes never split by their centres: halves by index, parent box copied.
        const u32 b = indexed(ctx, 2, 0.0f), c = indexed(ctx, 3, 0.0f);
        gcall<entry::objspatial_get>(ctx);
        EXPECT_EQ(get(index(), ospatial::node_count), 5u);
        auto [q, r] = ray(ctx, -5.0f, 0.0f, 100.0f);
        gcall<entry::spatial_index_query>(ctx, index(), q, r);
        std::vector<u32> seen = g.ray_tested;
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<u32>{a, b, c}));

        // An object being removed is left out of the next build.
        const u32 root = object_root_of(c, Flavour::shared);
        set(root, oroot::flags, get(root, oroot::flags) | oroot::REMOVING);
        gcall<entry::placed_object_index_add>(ctx, indexed(ctx, 4, 50.0f));
        gcall<entry::objspatial_get>(ctx);
        EXPECT_EQ(get(index(), ospatial::object_count), 3u);
    });
}

// The unit numerator is ours, 1, from the start-up: a ray with no direction and one along x both
// find the box the origin lies in.
TEST_F(SpatialIndex, QueriesTakeOurUnit) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 a = indexed(ctx, 1, 0.0f);
        gcall<entry::objspatial_get>(ctx);
        EXPECT_EQ(entry::spatial_unit.get(), 1.0f);
        const auto qr = ray(ctx, 0.0f, 0.0f, 100.0f);
        const u32 q = qr.first, r = qr.second;
        vec3_put(q + query::direction, Vec3{0, 0, 0});
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::spatial_index_query>(ctx, index(), q, r); }), "");
        EXPECT_EQ(g.ray_tested, (std::vector<u32>{a})) << "the origin lies in the box";
        vec3_put(q + query::direction, Vec3{1, 0, 0});
        g.ray_tested.clear();
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::spatial_index_query>(ctx, index(), q, r); }), "");
        EXPECT_EQ(g.ray_tested, (std::vector<u32>{a})) << "a ray along x from inside the box";
    });
}

// Objects at 1, 2, 4, 8, ...: every split peels the farthest object off the upper side, so the
// tree is as deep as the list is long, and a ray along the row keeps one pending sibling per
// level. The walk must reach every object however deep the tree is.
TEST_F(SpatialIndex, DeepTreesAreWalkedCompletely) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        constexpr u32 N = 40;
        for (u32 i = 0; i < N; ++i) indexed(ctx, 10 + i, std::ldexp(1.0f, (int)i), 0.25f);
        gcall<entry::objspatial_get>(ctx);
        ASSERT_NE(get(index(), ospatial::nodes), 0u);
        EXPECT_LE(get(index(), ospatial::deepest_stack), 2u);
        auto [q, r] = ray(ctx, -10.0f, 0.0f, 1e13f);
        gcall<entry::spatial_index_query>(ctx, index(), q, r);
        EXPECT_EQ(g.ray_tested.size(), N);
    });
}

// A ray test that queries the index again while the outer walk still has nodes pending: the
// inner walk has its own pending nodes, and the outer one goes on where it was.
TEST_F(SpatialIndex, QueryEnteredAgainFromARayTestKeepsTheOuterWalk) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        entry::objspatial_in_use.set(1);
        std::vector<u32> objs;
        for (u32 i = 0; i < 8; ++i) objs.push_back(indexed(ctx, 10 + i, 10.0f * (float)i));
        gcall<entry::objspatial_get>(ctx);
        auto [q, r] = ray(ctx, -5.0f, 0.0f, 1000.0f);
        gcall<entry::spatial_index_query>(ctx, index(), q, r);
        const std::vector<u32> alone = g.ray_tested;
        ASSERT_EQ(alone.size(), 8u);

        g.ray_tested.clear();
        bool nested = false;
        g.during_ray_test = [&](CpuContext& c, u32 obj) {
            if (nested || obj != alone[2]) return;
            nested = true;
            auto [q2, r2] = ray(c, -5.0f, 0.0f, 1000.0f);
            gcall<entry::spatial_index_query>(c, index(), q2, r2);
        };
        gcall<entry::spatial_index_query>(ctx, index(), q, r);
        std::vector<u32> want(alone.begin(), alone.begin() + 3);
        want.insert(want.end(), alone.begin(), alone.end());
        want.insert(want.end(), alone.begin() + 3, alone.end());
        EXPECT_EQ(g.ray_tested, want);
        g.during_ray_test = nullptr;
    });
}

// Mirrored, the upper side keeps splitting: the build's pending ranges pile up and it gives up;
// queries then test every listed object.
TEST_F(SpatialIndex, BuildGivesUpOnLongUpperChainsAndQueriesGoLinear) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        entry::objspatial_in_use.set(1);
        constexpr u32 N = 40;
        for (u32 i = 0; i < N; ++i) indexed(ctx, 10 + i, -std::ldexp(1.0f, (int)i), 0.25f);
        gcall<entry::objspatial_get>(ctx);
        EXPECT_EQ(get(index(), ospatial::nodes), 0u);
        EXPECT_EQ(get(index(), ospatial::node_count), 0u);
        auto [q, r] = ray(ctx, -1e13f, 0.0f, 1e14f, 10);
        gcall<entry::object_raycast_all>(ctx, q, r);
        EXPECT_EQ(g.ray_tested.size(), N - 1);  // all but the ignored one
    });
}

TEST_F(SpatialIndex, RefitsOncePerFrameAndRebuildsAfterAHundred) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        // A build takes its node array and a scratch array from the heap, a refit takes nothing:
        // the heap's state record tells them apart.
        const u32 a = indexed(ctx, 1, 0.0f);
        indexed(ctx, 2, 10.0f);
        entry::frame_count.set(1);
        std::vector<u8> heap = heap_state_bytes();
        gcall<entry::objspatial_get>(ctx);
        EXPECT_NE(heap_state_bytes(), heap) << "built";
        EXPECT_NE(get(index(), ospatial::nodes), 0u);
        EXPECT_EQ(get(index(), ospatial::node_count), 3u);
        heap = heap_state_bytes();
        gcall<entry::objspatial_get>(ctx);  // same generation, frame stamp still differs: refit
        EXPECT_EQ(get(index(), ospatial::refit_count), 1u);
        gcall<entry::objspatial_get>(ctx);
        EXPECT_EQ(get(index(), ospatial::refit_count), 1u);

        g.boxes[a] = MinMaxBox{{-30, -1, -1}, {-28, 1, 1}};
        entry::frame_count.set(2);
        gcall<entry::objspatial_get>(ctx);
        EXPECT_EQ(rdf(get(index(), ospatial::nodes)), -30.0f);  // the root grew with its child
        for (u32 f = 3; f <= 100; ++f) {
            entry::frame_count.set(f);
            gcall<entry::objspatial_get>(ctx);
        }
        EXPECT_EQ(get(index(), ospatial::refit_count), 100u);
        EXPECT_EQ(heap_state_bytes(), heap) << "a hundred refits and no build";
        entry::frame_count.set(101);
        gcall<entry::objspatial_get>(ctx);
        EXPECT_NE(heap_state_bytes(), heap) << "built again";
        EXPECT_EQ(get(index(), ospatial::refit_count), 0u);
    });
}

TEST_F(SpatialIndex, BeforeASessionSimulationObjectsAreTestedOneByOne) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        entry::objspatial_in_use.set(0);
        id_table_init(ctx, entry::object_list, 5);
        constexpr u32 OWNER = 52;
        std::vector<u32> sims;
        for (u32 i = 0; i < 4; ++i) {
            const u32 s = make_raw(ctx, 100 + i);
            wr32(s + OWNER, 200 + i);
            id_table_insert(ctx, entry::object_list, s, Flavour::shared);
            sims.push_back(s);
        }
        g.no_ray[sims[3] + ROOT_AT] = true;
        auto sorted_calls = [&] {
            std::vector<std::string> c = take_calls();
            std::sort(c.begin(), c.end());
            return c;
        };
        auto [q, r] = ray(ctx, 0, 0, 10);
        gcall<entry::object_raycast_all>(ctx, q, r);
        EXPECT_EQ(sorted_calls(), (Calls{"sim 100", "sim 101", "sim 102"}));
        std::tie(q, r) = ray(ctx, 0, 0, 10, 100);  // the object's own id
        gcall<entry::object_raycast_all>(ctx, q, r);
        EXPECT_EQ(sorted_calls(), (Calls{"sim 101", "sim 102"}));
        std::tie(q, r) = ray(ctx, 0, 0, 10, 201);  // its owner's id
        gcall<entry::object_raycast_all>(ctx, q, r);
        EXPECT_EQ(sorted_calls(), (Calls{"sim 100", "sim 102"}));
        EXPECT_EQ(get(entry::object_list, idtab::walks), 0u);
    });
}

TEST_F(SpatialIndex, DrawPassDrawsTheVisibleOrEveryPlacedObject) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        make(ctx, 1);
        const u32 hidden = make(ctx, 2);
        const u32 gone = make(ctx, 3);
        gcall<entry::object_flag8_set>(ctx, hidden, 1u);
        const u32 root = object_root_of(gone, Flavour::shared);
        set(root, oroot::flags, get(root, oroot::flags) | oroot::REMOVING);
        take_calls();
        // The pass opens the render list around its draws and flushes (closes) it after them.
        // The switch as the start-up leaves it: the visible objects only.
        EXPECT_EQ(entry::objmgr_draw_all.get(), 0u);
        EXPECT_EQ(entry::render_list_open.get(), 0u);
        gcall<entry::placed_objects_draw>(ctx);
        EXPECT_EQ(take_calls(), (Calls{"draw 1 in list"}));
        EXPECT_EQ(entry::render_list_open.get(), 0u) << "flushed";
        entry::objmgr_draw_all.set(1);  // the other branch, which a run never takes
        gcall<entry::placed_objects_draw>(ctx);
        Calls all = take_calls();
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, (Calls{"draw 1 in list", "draw 2 in list"}));
        EXPECT_EQ(entry::render_list_open.get(), 0u) << "flushed";
        set(root, oroot::flags, (get(root, oroot::flags) & ~oroot::TYPE_MASK) | 79u);  // after the draws
        EXPECT_EQ(gcall<entry::object_type_not_79>(ctx, gone), 0u);
        EXPECT_EQ(gcall<entry::object_type_not_79>(ctx, hidden), 1u);
    });
}

// The placement test over the real world query: a body filed in the moving-body grid blocks a
// box placed over it unless it is the asking handle's own body; no handle tests nothing.
TEST_F(SpatialIndex, PlacementTestWithTheRealQuery) {
    run([&](CpuContext& ctx) {
        grid_obstacle::put(ctx, 5);
        // The handle: its body id at +8 and a shape source (local box from +4) at +16.
        const u32 handle = gcall<entry::cxx_operator_new>(ctx, 24u), source = gcall<entry::cxx_operator_new>(ctx, 28u);
        const float local[6] = {-0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f};
        for (u32 i = 0; i < 6; ++i) wrf(source + 4 + 4 * i, local[i]);
        wr32(handle + 16, source);
        const u32 pos = gcall<entry::cxx_operator_new>(ctx, 12u), rot = gcall<entry::cxx_operator_new>(ctx, 36u);
        for (u32 i = 0; i < 9; ++i) wrf(rot + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        struct Case {
            i32 own_id;
            float x;
            u32 blocked;
        } const cases[] = {{6, 0.5f, 1}, {5, 0.5f, 0}, {6, 2.0f, 0}};
        for (const Case& c : cases) {
            wr32(handle + 8, (u32)c.own_id);
            wrf(pos, c.x), wrf(pos + 4, 0.0f), wrf(pos + 8, 0.0f);
            EXPECT_EQ(gcall<entry::body_placement_clear>(ctx, handle, pos, rot), c.blocked) << c.own_id << " at " << c.x;
        }
        wrf(pos, 0.5f);
        EXPECT_EQ(gcall<entry::body_placement_clear>(ctx, 0u, pos, rot), 0u);
    });
}

}  // namespace
}  // namespace objects_spatial_index_test
