// Ray queries and the multi-hit cast over stand-ins for game objects and a world mesh of walls
// across the +x axis: the world's part of every cast is the real triangle cast.
#include <gtest/gtest.h>
#include <map>
#include "game/gameobjects/common/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/simulation/entries.h"
#include "tests/math/geometry_fixture.h"
#include "tests/simulation/plane_world.h"
#include "tests/support/assumed_b_image_data.h"

namespace math_ray_queries_unit_test {
namespace {

using namespace geo_test;

namespace {
constexpr u32 Q = SCRATCH, ORIGIN = SCRATCH + 0x40, DIR = SCRATCH + 0x50;
constexpr u32 PROV = SCRATCH + 0x100, PROV_TABLE = SCRATCH + 0x140;
constexpr u32 OBJ_TABLE = SCRATCH + 0x200, OBJS = SCRATCH + 0x400, NODES = SCRATCH + 0x800;
constexpr u32 FN = 0x08A20000u;  // test doubles live from here, 0x40 apart

using Plane = plane_world::Wall;
std::map<u32, float> g_surface_cost;  // by surface id
std::map<u32, float> g_type_cost;     // by object type id
i32 g_world_budget, g_object_budget;
std::vector<u32> g_list;  // the objects a case lists as simulation objects
std::map<u32, float> g_obj_dist;
std::map<u32, MinMaxBox> g_obj_box;  // where each object of the spatial index lies

void prov_world_cost(CpuContext& c, u32) { c.setf(0, g_surface_cost[c.a1()]); }
void prov_object_cost(CpuContext& c, u32) { c.setf(0, g_type_cost[c.a2()]); }
void prov_cap_level(CpuContext& c, u32) { c.setf(0, 1e9f); }
void prov_cap_length(CpuContext& c, u32) { c.setf(0, 1e9f); }
void prov_world_budget(CpuContext& c, u32) { c.v0() = (u32)g_world_budget; }
void prov_object_budget(CpuContext& c, u32) { c.v0() = (u32)g_object_budget; }
// An object's ray test: a hit at its distance when that is nearer than the result's.
void obj_ray_test(CpuContext& c, u32) {
    const u32 obj = c.a0(), r = c.a2();
    const float d = g_obj_dist[obj];
    c.v0() = 0;
    if (!(d < get(r, qresult::distance))) return;
    set(r, qresult::distance, d);
    set(r, qresult::object_id, get(obj, castobj::id));
    c.v0() = 1;
}
void obj_takes_part(CpuContext& c, u32) { c.v0() = 1; }
// The placed-object slot that writes an object's bounds (a1) for the spatial index.
void obj_bounds(CpuContext& c, u32) { box_put(c.a1(), g_obj_box[c.a0()]); }
void nothing(CpuContext&, u32) {}

class QueryTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        g_surface_cost.clear(), g_type_cost.clear(), g_list.clear(), g_obj_dist.clear(), g_obj_box.clear();
        g_world_budget = -1, g_object_budget = 0;
        planes({});
        const std::pair<u32, GuestFn> fns[] = {
            {1, prov_world_cost},    {2, prov_object_cost}, {3, prov_cap_level},
            {4, prov_cap_length},    {5, prov_world_budget},  {6, prov_object_budget}, {7, obj_ray_test},
            {8, obj_takes_part},     {10, nothing},           {11, obj_bounds},
        };
        for (auto [i, fn] : fns) register_double(FN + 0x40 * i, fn);
        register_double(entry::objset_pending_apply.addr, nothing);
        register_double(entry::objset_purge_removed.addr, nothing);
        put_words(PROV, {PROV_TABLE});
        put_words(PROV_TABLE, {0, 0, FN + 0x40, FN + 0x80, FN + 0xC0, FN + 0x100, FN + 0x140, FN + 0x180});
        // Object table: operation 14 (index walk) and 22 (list walk) both run the ray test.
        for (u32 i = 0; i < 24; ++i) wr32(OBJ_TABLE + 4 * i, FN + 0x1C0);
        // The objects are their own roots and all take part in ray queries.
        wr32(OBJ_TABLE - SHARED_ROOT_VBASE_BACK, 0);
        wr32(OBJ_TABLE + VT_TAKES_RAY_QUERIES.bytes, FN + 0x200);
        wr32(OBJ_TABLE + VT_PLACED_WRITE_BOUNDS.bytes, FN + 0x2C0);
        // The simulation objects' table, as its file's start-up makes it: the object model's
        // cast walks it before any session exists.
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        entry::objspatial_in_use.set(0);
        put_words(entry::vec3_zero, {0, 0, 0});
        entry::multihit_final_threshold.set(1.0f);
        entry::multihit_insert_threshold.set(1.0f);
        entry::multihit_world_threshold.set(1.0f);
        entry::multihit_step.set(0.01f);
        entry::multihit_recip_epsilon.set(1e-6f);
        entry::multihit_recip_numerator.set(1.0f);
        entry::query_far_d.set(5000.0f);
        vec(ORIGIN, {0, 0, 0});
        vec(DIR, {1, 0, 0});
    }
    // The level's world mesh: one wall per plane, its material id the plane's id.
    std::vector<Plane> placed;
    void planes(std::vector<Plane> ps) {
        placed = std::move(ps);
        plane_world::build(entry::sim_world_mesh, placed, heap_take);
    }
    u32 object(u32 i, u32 id, u16 type, float dist) {
        const u32 o = OBJS + 64 * i;
        put_words(o, {OBJ_TABLE, id, type});
        wr32(o + 52, 0);
        g_obj_dist[o] = dist;
        if (id_table_find(entry::object_list, id, false, Flavour::shared) != o) id_table_insert(ctx, entry::object_list, o, Flavour::shared);
        return o;
    }
    // The object model's start-up that the spatial index and its list of objects need: the
    // index record, the placed objects' lists and the engine's element pools.
    void object_index_start() {
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::placed_unit_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
    }
    void query(float max, u32 excluded = query::NO_OBJECT) { gcall<entry::query_init_a>(ctx, Q, ORIGIN, DIR, excluded, max); }
    std::vector<float> hit_distances() {
        std::vector<float> d;
        for (i32 i = 0; i < entry::multihit_count.get(); ++i) d.push_back(get(gcall<entry::multihit_result_get>(ctx, (u32)i), qresult::distance));
        return d;
    }
};

TEST_F(QueryTest, ConstructorsFillTheRecord) {
    struct Case {
        const GuestEntry& fn;
        float max;
        u32 flags, exclude, include;
    };
    entry::query_far_e.set(777.0f);
    const Case cases[] = {
        {entry::query_init_a, 12.5f, 0, 8, 0xFFFFFFFFu},   {entry::query_init_b, 12.5f, 1, 8, 0xFFFFFFFFu},
        {entry::query_init_c, 12.5f, 1, 0x30, 0xFFFFFFFFu}, {entry::query_init_d, 5000.0f, 0, 8, 0xFFFFFFFFu},
        {entry::query_init_e, 777.0f, 1, 8, 0xFFFFFFFFu},  {entry::query_init_f, 12.5f, 1, 0x30, 0x41},
    };
    vec(ORIGIN, {1, 2, 3}), vec(DIR, {0, 0.6f, 0.8f});
    for (const Case& c : cases) {
        guest_fill(Q, 0xEE, query::size);
        ctx.setf(12, 12.5f);
        ctx.a0() = Q, ctx.a1() = ORIGIN, ctx.a2() = DIR, ctx.a3() = 42, ctx.t0() = 3, ctx.t1() = 0x30, ctx.t2() = 0x41;
        c.fn.fn(ctx, c.fn.addr);
        EXPECT_EQ(rdf(Q + 8), 3.0f);
        EXPECT_EQ(rdf(Q + 20), 0.8f);
        EXPECT_EQ(rd32(Q + 24), 0xEEEEEEEEu) << "the spare vector is not written";
        EXPECT_EQ(get(Q, query::excluded_id), 42u);
        EXPECT_EQ(get(Q, query::max_distance), c.max);
        EXPECT_EQ(get(Q, query::flags), c.flags) << "only bit 0 of the flag is kept";
        EXPECT_EQ(get(Q, query::exclude_mask), c.exclude);
        EXPECT_EQ(get(Q, query::include_mask), c.include);
    }
}

// The reset writes every field and leaves the two padding bytes after the object byte alone,
// for a record anywhere and for one at the very top of memory, whose last field wraps round.
TEST_F(QueryTest, ResetWritesEveryFieldButThePadding) {
    const u32 zero = entry::vec3_zero;
    const u32 saved[3] = {rd32(zero), rd32(zero + 4), rd32(zero + 8)};
    wrf(zero, 1.5f), wrf(zero + 4, -2.0f), wrf(zero + 8, 0.25f);  // the vector the normal copies
    for (const u32 r : {u32{Q}, GUEST_ADDR_MASK - 35u}) {
        u32 kept[qresult::size / 4];
        for (u32 i = 0; i < qresult::size / 4; ++i) kept[i] = rd32(r + 4 * i);
        guest_fill(r, 0x5A, qresult::size - 4);
        wr32(r + 36, 0x5A5A5A5Au);
        gcall<entry::query_result_reset>(ctx, r, 7.5f);
        EXPECT_EQ(get(r, qresult::distance), 7.5f);
        EXPECT_EQ(get(r, qresult::object_id), 0u);
        EXPECT_EQ(get(r, qresult::object_word_a), -1);
        EXPECT_EQ(get(r, qresult::object_word_b), -1);
        EXPECT_EQ(get(r, qresult::surface_attr), 0);
        EXPECT_EQ(get(r, qresult::surface_id), 0xFFFF);
        EXPECT_EQ(rdf(r + qresult::normal), 1.5f);
        EXPECT_EQ(rdf(r + qresult::normal + 4), -2.0f);
        EXPECT_EQ(rdf(r + qresult::normal + 8), 0.25f);
        EXPECT_EQ(get(r, qresult::world_hit), 0);
        EXPECT_EQ(get(r, qresult::object_byte), 0);
        EXPECT_EQ(rd16(r + 34), 0x5A5Au) << std::hex << r;
        EXPECT_EQ(get(r, qresult::primitive_key), 0u) << std::hex << r;
        for (u32 i = 0; i < qresult::size / 4; ++i) wr32(r + 4 * i, kept[i]);
    }
    for (u32 i = 0; i < 3; ++i) wr32(zero + 4 * i, saved[i]);
}

TEST_F(QueryTest, CastsAnswerInTheSharedResult) {
    const u32 r = entry::shared_query_result;
    planes({{10.0f, 77}});
    g_list = {object(0, 5000, 3, 5.0f)};
    query(100.0f);
    set(Q, query::exclude_mask, 0x20u);
    const u32 serial = entry::query_serial.get();

    EXPECT_EQ(gcall<entry::raycast_world>(ctx, Q), r);
    EXPECT_EQ(get(r, qresult::world_hit), 1);
    EXPECT_EQ(get(r, qresult::distance), 10.0f);
    EXPECT_EQ(get(r, qresult::object_id), 0u);
    EXPECT_EQ(get(r, qresult::surface_id), 77);
    EXPECT_EQ(rdf(r + qresult::normal), -1.0f) << "the wall faces the ray";
    EXPECT_EQ(get(r, qresult::primitive_key), 0u);
    EXPECT_EQ(entry::query_exclude_mask_current.get(), 0x20u);
    EXPECT_EQ(entry::query_include_mask_current.get(), 0xFFFFFFFFu);

    EXPECT_EQ(gcall<entry::raycast_world_and_objects>(ctx, Q), r);
    EXPECT_EQ(get(r, qresult::object_id), 5000u);
    EXPECT_EQ(get(r, qresult::world_hit), 0) << "an object hit clears the world byte";
    EXPECT_EQ(get(r, qresult::distance), 5.0f);
    EXPECT_EQ(get(r, qresult::surface_id), 77) << "the world's fields stay";

    g_obj_dist[g_list[0]] = 20.0f;  // behind the world
    gcall<entry::raycast_world_and_objects>(ctx, Q);
    EXPECT_EQ(get(r, qresult::world_hit), 1);
    EXPECT_EQ(get(r, qresult::object_id), 0u);

    g_obj_dist[g_list[0]] = 5.0f;
    gcall<entry::raycast_objects>(ctx, Q);
    EXPECT_EQ(get(r, qresult::world_hit), 0) << "the object cast never sets the world byte";
    EXPECT_EQ(get(r, qresult::object_id), 5000u);
    EXPECT_EQ(entry::query_serial.get(), serial + 4) << "world_and_objects steps the serial once";

    query(0.0f);
    gcall<entry::raycast_world>(ctx, Q);
    EXPECT_EQ(get(r, qresult::world_hit), 0);
    EXPECT_EQ(get(r, qresult::distance), 0.0f);
    EXPECT_EQ(get(r, qresult::surface_id), 0xFFFF);
    EXPECT_EQ(get(r, qresult::object_word_a), -1);
}

TEST_F(QueryTest, StaticInitialisersWriteColoursAndTheContinuationDefaults) {
    entry::rayquery_colour_scale.set(1.0f / 255.0f);
    entry::multihit_colour_scale.set(1.0f);
    gcall<entry::rayquery_static_init>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(rd32(entry::rayquery_colours), 0u) << "destruction writes nothing";
    gcall<entry::rayquery_static_init_call>(ctx);
    EXPECT_FLOAT_EQ(rdf(entry::rayquery_colours), 80.0f / 255.0f);
    EXPECT_FLOAT_EQ(rdf(entry::rayquery_colours + 44), 1.0f);
    gcall<entry::multihit_static_init_call>(ctx);
    EXPECT_EQ(rdf(entry::multihit_colours + 16), 179.0f);
    EXPECT_EQ(get(entry::multihit_continuation, query::excluded_id), 999u);
    EXPECT_EQ(get(entry::multihit_continuation, query::max_distance), 5000.0f);
}

TEST_F(QueryTest, MultiHitWorldSurfacesGetAbsoluteDistances) {
    planes({{2, 1}, {5, 2}, {9, 3}});
    for (u32 id : {1u, 2u, 3u}) g_surface_cost[id] = 0.2f;
    query(20.0f);
    gcall<entry::raycast_multi>(ctx, Q, PROV);
    ASSERT_EQ(entry::multihit_count.get(), 3);
    const std::vector<float> d = hit_distances();
    for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(d[i], placed[i].x, 1e-4) << i;
    EXPECT_NEAR(entry::multihit_stop_distance.get(), 20.0f, 1e-4) << "not stopped: the ray's whole length";
    EXPECT_EQ(gcall<entry::multihit_result_get>(ctx, 3u), 0u);
    EXPECT_EQ(gcall<entry::multihit_result_get>(ctx, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(get(gcall<entry::multihit_result_get>(ctx, 1u), qresult::world_hit), 1);
    EXPECT_EQ(get(Q, query::max_distance), 20.0f) << "the caller's query is left alone";
}

TEST_F(QueryTest, MultiHitWorldStopsAtTheThresholdTheEleventhHitOrTheBudget) {
    struct Case {
        const char* what;
        u32 planes;
        float cost;
        i32 budget;
        i32 count;
        float stop;
    };
    const Case cases[] = {
        {"absorption reaches the threshold", 5, 0.6f, -1, 2, 2.0f},
        {"the eleventh surface absorbs everything", 15, 0.0f, -1, 11, 11.0f},
        {"a budget of two", 5, 0.0f, 2, 2, 20.0f},
        {"no world part", 5, 0.0f, 0, 0, 20.0f},
        {"nothing on the ray", 0, 0.0f, -1, 0, 20.0f},
    };
    for (const Case& c : cases) {
        std::vector<Plane> ps;
        for (u32 i = 1; i <= c.planes; ++i) ps.push_back(Plane{(float)i, (u16)i}), g_surface_cost[i] = c.cost;
        planes(ps);
        g_world_budget = c.budget;
        query(20.0f);
        gcall<entry::raycast_multi>(ctx, Q, PROV);
        EXPECT_EQ(entry::multihit_count.get(), c.count) << c.what;
        EXPECT_NEAR(entry::multihit_stop_distance.get(), c.stop, 1e-4) << c.what;
    }
}

TEST_F(QueryTest, MultiHitObjectsAreSortedInWithTiesBehindOlderHits) {
    planes({{5, 1}});
    g_surface_cost[1] = 0.1f;
    g_type_cost = {{7, 0.1f}, {8, 0.1f}};
    g_list = {object(0, 100, 7, 7.0f), object(1, 101, 8, 5.0f), object(2, 102, 7, 3.0f), object(3, 103, 7, 4.0f)};
    g_object_budget = -1;
    query(20.0f, 103);  // the last object is the caller's own
    gcall<entry::raycast_multi>(ctx, Q, PROV);
    ASSERT_EQ(entry::multihit_count.get(), 4);
    const std::vector<float> d = hit_distances();
    EXPECT_EQ(d, (std::vector<float>{3, 5, 5, 7}));
    const u32 second = gcall<entry::multihit_result_get>(ctx, 1u), third = gcall<entry::multihit_result_get>(ctx, 2u);
    EXPECT_EQ(get(second, qresult::world_hit), 1) << "the world surface was found first";
    EXPECT_EQ(get(third, qresult::object_id), 101u);

    // An object budget of one takes the first object in list order only; 0 takes none.
    g_object_budget = 1;
    gcall<entry::raycast_multi>(ctx, Q, PROV);
    EXPECT_EQ(hit_distances(), (std::vector<float>{5, 7}));
    g_object_budget = 0;
    gcall<entry::raycast_multi>(ctx, Q, PROV);
    EXPECT_EQ(hit_distances(), (std::vector<float>{5}));

    // The final cut: absorption reaching 1 at the second hit ends the list there.
    g_object_budget = -1;
    g_type_cost[8] = 0.95f;
    entry::multihit_insert_threshold.set(100.0f);
    gcall<entry::raycast_multi>(ctx, Q, PROV);
    EXPECT_EQ(hit_distances(), (std::vector<float>{3, 5, 5}));
    EXPECT_EQ(entry::multihit_stop_distance.get(), 5.0f);
}

// The object part walks the simulation objects' table itself: objects being removed and nodes
// marked while a walk ran are passed over, and every bucket is reached.
TEST_F(QueryTest, MultiHitObjectWalkPassesOverLeavingObjects) {
    g_type_cost = {{7, 0.1f}};
    g_object_budget = -1;
    const u32 leaving = object(0, 300, 7, 2.0f), marked = object(1, 301, 7, 3.0f);
    object(2, 302, 7, 4.0f), object(3, 331, 7, 6.0f);  // 331 sits in a bucket before the others
    set(leaving, oroot::flags, get(leaving, oroot::flags) | oroot::REMOVING);
    set(entry::object_list, idtab::walks, 1u);
    id_table_remove(ctx, entry::object_list, marked, Flavour::shared);
    query(20.0f);
    gcall<entry::raycast_multi>(ctx, Q, PROV);
    EXPECT_EQ(hit_distances(), (std::vector<float>{4, 6}));
}

TEST_F(QueryTest, MultiHitWalksTheObjectIndexNearestBoxFirst) {
    entry::objspatial_in_use.set(1);
    g_type_cost = {{7, 0.1f}};
    const u32 far = object(0, 200, 7, 8.0f), near = object(1, 201, 7, 3.0f);
    // The index is built while the far object still lies near (x 2 to 4) and the near one far
    // (7 to 9): the lower child of the root holds the object now far. A frame later the two have
    // swapped places, and the refit moves their boxes but keeps the tree.
    object_index_start();
    g_obj_box[far] = {{2, -1, -1}, {4, 1, 1}};
    g_obj_box[near] = {{7, -1, -1}, {9, 1, 1}};
    for (const u32 o : {far, near}) gcall<entry::placed_object_index_add>(ctx, o);
    const u32 index = gcall<entry::objspatial_get>(ctx);
    ASSERT_EQ(index, u32{entry::object_spatial_index});
    const u32 nodes = get(index, ospatial::nodes);
    ASSERT_NE(nodes, 0u);
    ASSERT_EQ(get(index, ospatial::node_count), 3u);
    ASSERT_EQ(rd32(nodes + 32 * 1 + 28), far) << "the first child holds the object then at x 2 to 4";
    g_obj_box[far] = {{7, -1, -1}, {9, 1, 1}};
    g_obj_box[near] = {{2, -1, -1}, {4, 1, 1}};
    entry::frame_count.set(entry::frame_count.get() + 1);
    g_object_budget = 1;
    query(20.0f);
    gcall<entry::raycast_multi>(ctx, Q, PROV);
    EXPECT_EQ(hit_distances(), (std::vector<float>{3})) << "the nearer box is visited first; the budget ends the walk";
    g_object_budget = -1;
    gcall<entry::raycast_multi>(ctx, Q, PROV);
    EXPECT_EQ(hit_distances(), (std::vector<float>{3, 8}));
    EXPECT_EQ(get(index, ospatial::nodes), nodes) << "refitted, not rebuilt";
    EXPECT_EQ(get(index, ospatial::refit_count), 1u) << "one refit in the new frame, none after";
    EXPECT_EQ(box_at(nodes + 32 * 1).lo[0], 7.0f) << "the refit moved the first child's box";
    // An empty index falls back to the object set.
    for (const u32 o : {far, near}) gcall<entry::placed_object_index_remove>(ctx, o);
    // The active placed set, as its add routine fills it: an id table holding the far object.
    id_table_init(ctx, entry::object_set, 5);
    id_table_insert(ctx, entry::object_set, far, Flavour::shared);
    gcall<entry::raycast_multi>(ctx, Q, PROV);
    EXPECT_EQ(hit_distances(), (std::vector<float>{8}));
    EXPECT_EQ(rd32(entry::object_set + 8), 0u) << "the set's iteration counter is back";
}

TEST_F(QueryTest, SlabTestOnReciprocalDirections) {
    struct Case {
        const char* what;
        Vec3 o, r;
        float limit;
        u32 hit;
        float entry_dist;
    };
    const MinMaxBox b{{1, -1, -1}, {3, 1, 1}};
    const Case cases[] = {
        {"ahead", {0, 0, 0}, {1, 0, 0}, 10, 1, 1.0f},
        {"beyond the limit", {0, 0, 0}, {1, 0, 0}, 0.5f, 0, 0},
        {"inside", {2, 0, 0}, {1, 0, 0}, 10, 1, 0.0f},
        {"still axis outside the slab", {0, 2, 0}, {1, 0, 0}, 10, 0, 0},
        {"behind", {0, 0, 0}, {-1, 0, 0}, 10, 0, 0},
    };
    for (const Case& c : cases) {
        vec(ORIGIN, c.o), vec(DIR, c.r), box_put(SCRATCH + 0x60, b);
        wrf(SCRATCH + 0x80, c.limit);
        EXPECT_EQ(gcall<entry::ray_box_slab_test>(ctx, 0u, ORIGIN, DIR, SCRATCH + 0x60, SCRATCH + 0x80), c.hit) << c.what;
        if (c.hit) {
            EXPECT_EQ(rdf(SCRATCH + 0x80), c.entry_dist) << c.what;
        }
    }
}
}  // namespace

}  // namespace
}  // namespace math_ray_queries_unit_test
