// Two-body kernels of the simulation, one call per iteration: the collision response of a linked
// pair at eight contact points (every point solvable, so all ten passes run), and a sphere
// swept ten radii across a mesh body of 200 triangles without touching it (twelve positions,
// each tested against every triangle).
//   ondrel_bench --benchmark_filter=SimPair
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/simulation/collision_mesh.h"
#include "game/simulation/entries.h"
#include "game/simulation/narrowphase/sim_mesh.h"
#include "game/toolkit/toolkit.h"

namespace {
// Fixed guest addresses, each region running up to the next. VERTS has 0x700 = 1792 bytes before
// FACES: the 121 vertices of GRID = 10 fit at 12 bytes each, but GRID = 12 would need 169 × 12 =
// 2028 and run into the faces.
constexpr u32 DATA = 0x09000000u;
constexpr u32 BODY_A = DATA, BODY_B = DATA + 0x200, SHAPE_A = DATA + 0x400, SHAPE_B = DATA + 0x440;
constexpr u32 LINK_ENTRY = DATA + 0x480, NORMAL = DATA + 0x4C0, POINTS_A = DATA + 0x500, POINTS_B = DATA + 0x600;
constexpr u32 MESH = DATA + 0x800, VERTS = DATA + 0x900, FACES = DATA + 0x1000;
constexpr u32 GRID = 10;  // 10 × 10 squares, two triangles each

// Writes four words, the last one zero, so the target needs 16 bytes; rows, points and centres
// here are spaced for that.
void put(u32 a, float x, float y, float z) {
    wrf(a, x), wrf(a + 4, y), wrf(a + 8, z), wrf(a + 12, 0.0f);
}

// Clears the whole record before filling it, so any shape, type or velocity has to be set after
// this call. The body is unturned, and its previous centre equals its centre, so it starts with no
// motion.
void body(u32 b, float y) {
    guest_fill(b, 0, simbody::size);
    for (u32 i = 0; i < 3; ++i) {
        put(b + simbody::rows + 16 * i, i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
        put(b + simbody::world_inv_inertia + 16 * i, i == 0 ? 0.5f : 0.0f, i == 1 ? 0.5f : 0.0f, i == 2 ? 0.5f : 0.0f);
    }
    put(b + simbody::centre, 0.0f, y, 0.0f);
    put(b + simbody::prev_centre, 0.0f, y, 0.0f);
    set(b, simbody::inv_mass, 1.0f);
    set(b, simbody::restitution, 0.3f);
    set(b, simbody::friction, 0.6f);
}

// Rebuilds both bodies and the link from zero; each benchmark calls it first and then adds its own
// shapes, points and velocities on top.
void setup() {
    bench::guest_memory_ready();
    bench::install_game_table({});
    entry::simlink_pair_one.set(1.0f);
    entry::simlink_pair_rest.set(0.01f);
    entry::simlink_pair_spin_damp.set(0.5f);
    entry::sim_sphere_mesh_round.set(0.5f);
    entry::sim_min_push.set(0.001f);
    entry::sim_tri_face_weight.set(1.0f);
    body(BODY_A, 1.0f);
    body(BODY_B, -1.0f);
    guest_fill(LINK_ENTRY, 0, simlink::size);
    set(LINK_ENTRY, simlink::body_a, BODY_A);
    set(LINK_ENTRY, simlink::body_b, BODY_B);
    set(LINK_ENTRY, simlink::mass_share, 1.0f);
}

// Box A resting on box B: eight points on the shared face, the corners and the edge midpoints.
void BM_SimPairResolveEightPoints(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    setup();
    // x and z of each point. All lie at y = 0, midway between the centres at y = 1 and y = -1, and
    // both lists get the same positions.
    const float at[8][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (u32 i = 0; i < 8; ++i) {
        put(POINTS_A + 16 * i, at[i][0], 0.0f, at[i][1]);
        put(POINTS_B + 16 * i, at[i][0], 0.0f, at[i][1]);
    }
    put(NORMAL, 0.0f, 1.0f, 0.0f);
    CpuContext ctx;
    bench::fresh_context(ctx);
    const u32 link = simlink::of_entry(LINK_ENTRY);
    float sum = 0.0f;
    // The response changes the velocities, so each call starts from the same ones. Along the
    // normal the pair closes at 1 + 0.5 = 1.5; A's spin shifts that by at most 0.2 + 0.1 at a
    // corner, so every point is approaching, at 1.2 to 1.8.
    for (auto _ : state) {
        put(BODY_A + simbody::step_velocity, 0.3f, -1.0f, 0.2f);
        put(BODY_A + simbody::angular_velocity, 0.1f, 0.4f, -0.2f);
        put(BODY_B + simbody::step_velocity, 0.0f, 0.5f, 0.0f);
        put(BODY_B + simbody::angular_velocity, 0.0f, 0.0f, 0.0f);
        gcall<entry::sim_contact_resolve>(ctx, link, 8u, POINTS_A, POINTS_B, NORMAL);
        sum += rdf(BODY_A + simbody::step_velocity + 4);
        bench::consume(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimPairResolveEightPoints);

// A unit sphere gliding 1.5 above a 20 × 20 floor mesh, ten radii in one step.
void BM_SimPairSphereMeshTenRadii(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    setup();
    guest_fill(MESH, 0, cmesh::size);
    for (u32 z = 0; z <= GRID; ++z)
        for (u32 x = 0; x <= GRID; ++x) {
            // Row by row, GRID + 1 vertices to a row; x and z run from -10 to 10 in steps of 2.
            const u32 v = VERTS + cmesh::VERTEX_BYTES * (z * (GRID + 1) + x);
            wrf(v, 2.0f * (float)x - 10.0f), wrf(v + 4, 0.0f), wrf(v + 8, 2.0f * (float)z - 10.0f);
        }
    for (u32 z = 0; z < GRID; ++z)
        for (u32 x = 0; x < GRID; ++x) {
            // One face record holds a whole square as four vertex indices, so 100 records give 200
            // triangles. The first square is 0, 11, 12, 1: edges (0,0,2) and (2,0,2) have the
            // cross product (0,4,0), which points up.
            const u32 f = FACES + cmesh::FACE_BYTES * (z * GRID + x), v0 = z * (GRID + 1) + x;
            // Corners in the order that makes both halves face up.
            wr16(f, (u16)v0), wr16(f + 2, (u16)(v0 + GRID + 1)), wr16(f + 4, (u16)(v0 + GRID + 2)), wr16(f + 6, (u16)(v0 + 1));
        }
    set(MESH, cmesh::vertex_count, (GRID + 1) * (GRID + 1));
    set(MESH, cmesh::vertices, VERTS);
    set(MESH, cmesh::face_count, GRID * GRID);
    set(MESH, cmesh::faces, FACES);
    guest_fill(SHAPE_B, 0, simshape::size);
    set(SHAPE_B, simshape::mesh_or_word, MESH);
    set(BODY_B, simbody::shape, SHAPE_B);
    set(BODY_B, simbody::shape_type, (u32)simbody::SHAPE_MESH);
    put(BODY_B + simbody::centre, 0.0f, 0.0f, 0.0f);
    guest_fill(SHAPE_A, 0, simshape::size);
    set(SHAPE_A, simshape::extent_x, 1.0f);
    set(SHAPE_A, simshape::extent_y, 1.0f);
    set(SHAPE_A, simshape::extent_z, 1.0f);
    set(BODY_A, simbody::shape, SHAPE_A);
    set(BODY_A, simbody::shape_type, (u32)simbody::SHAPE_SPHERE);
    // With the centre put at x = 5 on each iteration, the sweep is 10 units long, ten times the
    // sphere's extent of 1.
    put(BODY_A + simbody::prev_centre, -5.0f, 1.5f, 0.5f);
    CpuContext ctx;
    bench::fresh_context(ctx);
    const u32 link = simlink::of_entry(LINK_ENTRY);
    u32 touched = 0;
    for (auto _ : state) {
        put(BODY_A + simbody::centre, 5.0f, 1.5f, 0.5f);
        touched += gcall<entry::sim_narrow_sphere_mesh>(ctx, link, BODY_A, BODY_B);
    }
    state.counters["touching"] = state.iterations() ? (double)touched / (double)state.iterations() : 0.0;
    // Items are triangle tests: 12 × 200 = 2400 per call. The 12 is written by hand and does not
    // follow a change of the sweep's length or the sphere's size.
    state.SetItemsProcessed(state.iterations() * 12 * 2 * GRID * GRID);
}
BENCHMARK(BM_SimPairSphereMeshTenRadii);
}  // namespace
