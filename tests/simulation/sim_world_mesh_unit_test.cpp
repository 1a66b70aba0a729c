// The static world mesh: surface flags with material bits, construction and release (also of
// the state an empty chunk leaves), the triangle fetch by face key with hostile keys, and the
// triangle-box overlap tests against a double-precision separating-axis reference.
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world_mesh.h"
#include "tests/math/geometry_fixture.h"

namespace sim_world_mesh_unit_test {
constexpr u32 MESH = entry::sim_world_mesh;  // the fetch reads the one world mesh
constexpr u32 PARTS = 0x08D00100u, QUADS = 0x08D00400u, VERTS = 0x08D02000u;
constexpr u32 SURF = 0x08D00A00u, MATS = 0x08D00A80u, OUT = 0x08D00B00u, BOX = 0x08D00B40u, TRI = 0x08D00B80u;
constexpr u32 IDRECS = 0x08D10000u, PRESENCE = 0x08D20000u;
constexpr u32 IDREC_SIZE = 36;

// The animated material's texture animation (name hash 0x55): one scope, one entry, one curve of
// one key whose masks set bit 21 and clear bit 19.
constexpr u32 ANIM_SCOPE = 0x08D40000u, ANIM_NODE = 0x08D40040u, ANIM_CURVE = 0x08D40080u, ANIM_KEY = 0x08D400A0u;
constexpr u32 ANIMATED_NAME = 0x55;

class SimWorldMesh : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        guest_fill(ANIM_SCOPE, 0, 0xC0);
        wr32(ANIM_SCOPE, ANIM_NODE);
        wr32(ANIM_SCOPE + 4, 1);
        put_words(ANIM_NODE, {ANIMATED_NAME, 0, 0, 0, 1, ANIM_CURVE, 0, 0xFFFFFFFFu, 0});
        put_words(ANIM_CURVE, {1, ANIM_KEY, 0, 1});
        put_float(ANIM_CURVE + 8, 1.0f);
        put_words(ANIM_KEY, {0, 0, 0, 0x200000, 0x80000});
        entry::anim_scope_entry.set(ANIM_SCOPE);
        entry::idrec_records.set(IDRECS);
        entry::idrec_presence.set(PRESENCE);
        guest_fill(MESH, 0, simwmesh::size);
    }
    // An id record: present, with its property word and animated item.
    void idrec(u32 id, u32 property, u32 animated = 0) {
        const u32 r = IDRECS + IDREC_SIZE * (id - 1000);
        wr32(PRESENCE + 4 * (id - 1000), 1);
        wr32(r + 24, property);
        wr32(r + 32, animated);
    }
    // Part i: first quad, first vertex, first surface, first material, flags.
    void part(u32 i, u32 fq, u32 fv, u32 fs = 0, u32 fm = 0, u32 flags = 0) {
        const u32 p = PARTS + simwpart::size * i;
        guest_fill(p, 0, simwpart::size);
        set(p, simwpart::first_quad, fq);
        set(p, simwpart::first_vertex, fv);
        set(p, simwpart::first_surface, fs);
        set(p, simwpart::first_material, fm);
        set(p, simwpart::flags, flags);
    }
    void arrays(u32 parts, u32 quads, u32 verts, u32 surfaces = 0, u32 materials = 0) {
        set(MESH, simwmesh::parts, PARTS);
        set(MESH, simwmesh::part_count, parts);
        set(MESH, simwmesh::quads, QUADS);
        set(MESH, simwmesh::quad_count, quads);
        set(MESH, simwmesh::vertices, VERTS);
        set(MESH, simwmesh::vertex_count, verts);
        set(MESH, simwmesh::surfaces, SURF);
        set(MESH, simwmesh::surface_count, surfaces);
        set(MESH, simwmesh::materials, MATS);
        set(MESH, simwmesh::material_count, materials);
    }
    void quad(u32 q, std::array<u16, 4> n) {
        for (u32 k = 0; k < 4; ++k) wr16(QUADS + 8 * q + 2 * k, n[k]);
    }
    // Vertex v at (v, 2v, 3v) with fourth word 0xA000 + v.
    void numbered_vertices(u32 n) {
        for (u32 v = 0; v < n; ++v) put_words(VERTS + 16 * v, {0, 0, 0, 0xA000 + v}), put_float(VERTS + 16 * v, (float)v),
                                        put_float(VERTS + 16 * v + 4, 2.0f * (float)v), put_float(VERTS + 16 * v + 8, 3.0f * (float)v);
    }
    u32 flags_of(u32 p, u32 j) { return gcall<entry::sim_world_mesh_element_flags>(ctx, MESH, PARTS + simwpart::size * p, j); }
};

TEST_F(SimWorldMesh, ElementFlagsTakeTheMaterialsBits) {
    for (u32 i = 0; i < 8; ++i) wr16(SURF + 2 * i, (u16)(0x100 + i));
    const i16 mats[] = {1000, 1001, 1002, 999, 1600, 1003, -1, 1599};
    for (u32 i = 0; i < 8; ++i) wr16(MATS + 2 * i, (u16)mats[i]);
    idrec(1000, 0x80000);                        // bit 19 -> flag bit 1
    idrec(1001, 0x600000);                       // bits 21, 22 -> flag bits 2, 3
    idrec(1002, 0);                              // a record with a zero property word adds nothing
    idrec(1003, 0x80000, ANIMATED_NAME);         // animated: the current value counts, not +24
    idrec(1599, 0x80000);
    arrays(3, 0, 0, 8, 8);
    part(0, 0, 0, 0, 0, 0);
    part(1, 0, 0, 2, 1, simwpart::ONE_SURFACE);  // every quad: surface 2, material 1 + j
    part(2, 0, 0, 1, 0, simwpart::ONE_MATERIAL); // every quad: surface 1 + j, material 0
    struct Case {
        u32 part, j, want;
    } cases[] = {
        {0, 0, 0x102}, {0, 1, 0x10D}, {0, 2, 0x102}, {0, 3, 0x103}, {0, 4, 0x104},  // 999 and 1600: no record
        {0, 5, 0x105 | 4}, {0, 6, 0x106}, {0, 7, 0x107 | 2},
        {1, 0, 0x102 | 0xC}, {1, 3, 0x102}, {1, 4, 0x102 | 4},
        {2, 0, 0x101 | 2}, {2, 4, 0x105 | 2},
    };
    for (const Case& c : cases) EXPECT_EQ(flags_of(c.part, c.j), c.want) << c.part << " " << c.j;
    // A surface or material number past its array gives no flags and reads nothing outside it.
    EXPECT_EQ(flags_of(0, 8), 0u);
    part(1, 0, 0, 2, 7, 0);
    EXPECT_EQ(flags_of(1, 1), 0u) << "material 8 of 8";
    part(1, 0, 0, 0xFFFFFFFFu, 0, 0);
    EXPECT_EQ(flags_of(1, 1), 0u) << "a surface number that wraps";
}

// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(SimWorldMesh, ConstructAndReleaseFreeEachArrayOnce);

TEST_F(SimWorldMesh, ConstructAndReleaseFreeEachArrayOnce) {
    put_float(entry::sim_world_mesh_box_low.addr, 1e30f);
    put_float(entry::sim_world_mesh_box_high.addr, -1e30f);
    guest_fill(MESH, 0xEE, simwmesh::size);
    gcall<entry::sim_static_init_world_mesh_ctor>(ctx);  // the start-up constructs the one world mesh
    for (u32 off = 0; off < simwmesh::size; off += 4) {
        const bool box = off >= simwmesh::part_tree_box && off < simwmesh::part_tree_box + 24;
        if (!box) {
            EXPECT_EQ(rd32(MESH + off), 0u) << off;
        }
    }
    EXPECT_EQ(rdf(MESH + simwmesh::part_tree_box), 1e30f);
    EXPECT_EQ(rdf(MESH + simwmesh::part_tree_box + 20), -1e30f);
    const i32 depth = entry::context_id_count.get();
    // What the release gave back, in order: blocks that lie apart (geo_test::heap_take_apart)
    // show in the heap's unsorted list, and no other block may go.
    auto release = [&] {
        const size_t live = geo_test::heap_live();
        const heap_order::LargeWatch watch;
        gcall<entry::sim_static_init_world_mesh_dtor>(ctx);  // the program's end releases it
        EXPECT_EQ(entry::context_id_count.get(), depth) << "pushes and pops pair up";
        const std::vector<u32> released = watch.released();
        EXPECT_EQ(geo_test::heap_live(), live - released.size()) << "only the blocks seen";
        return released;
    };
    EXPECT_TRUE(release().empty()) << "a constructed mesh holds nothing";

    // Per-part node data: each part's, then the part tree's, then the arrays. Every word is a
    // heap block of its own: the seven arrays, then the two parts' node data.
    std::vector<u32> words;
    auto fill = [&] {
        words.clear();
        for (u32 i = 0; i < 9; ++i) words.push_back(geo_test::heap_take_apart(2 * simwpart::size));
        for (u32 w : words) ASSERT_NE(w, 0u) << "blocks apart";
        arrays(2, 3, 4, 5, 6);
        set(MESH, simwmesh::parts, words[0]);
        set(MESH, simwmesh::quads, words[1]);
        set(MESH, simwmesh::vertices, words[2]);
        set(MESH, simwmesh::quad_features, words[3]);
        set(MESH, simwmesh::surfaces, words[4]);
        set(MESH, simwmesh::materials, words[5]);
        set(MESH, simwmesh::part_tree_data, words[6]);
        set(MESH, simwmesh::part_tree_nodes, 9u);
        guest_fill(words[0], 0, 2 * simwpart::size);
        set(words[0], simwpart::quad_tree_data, words[7]);
        set(words[0] + simwpart::size, simwpart::quad_tree_data, words[8]);
    };
    fill();
    EXPECT_EQ(release(), (std::vector<u32>{words[7], words[8], words[6], words[0], words[2], words[1], words[3], words[4], words[5]}));
    using namespace simwmesh;
    for (const u32 off : {part_count.offset, quad_count.offset, vertex_count.offset, surface_count.offset, material_count.offset,
                          parts.offset, quads.offset, vertices.offset, quad_features.offset, surfaces.offset, materials.offset,
                          part_tree_data.offset})
        EXPECT_EQ(rd32(MESH + off), 0u) << off;
    EXPECT_EQ(get(MESH, simwmesh::part_tree_nodes), 9u) << "node counts stay";
    EXPECT_TRUE(release().empty()) << "released twice: nothing more";

    // Shared node data: only the block goes, the per-part words are not freed one by one.
    fill();
    const u32 block = geo_test::heap_take_apart(0x100);
    set(MESH, simwmesh::shared_tree_data, u8{1});
    set(MESH, simwmesh::tree_block, block);
    EXPECT_EQ(release(), (std::vector<u32>{block, words[0], words[2], words[1], words[3], words[4], words[5]}));
    EXPECT_EQ(get(MESH, simwmesh::shared_tree_data), 1u);
    EXPECT_EQ(get(MESH, simwmesh::tree_block), 0u);

    // What an empty chunk leaves: counts and most words 0, the surface and material arrays and
    // the part tree's data word of the earlier level kept, the shared byte set, the block word 0.
    fill();
    guest_fill(MESH, 0, simwmesh::size);
    set(MESH, simwmesh::surfaces, words[4]);
    set(MESH, simwmesh::materials, words[5]);
    set(MESH, simwmesh::part_tree_data, words[6] + 0x10);
    set(MESH, simwmesh::shared_tree_data, u8{1});
    EXPECT_EQ(release(), (std::vector<u32>{words[4], words[5]})) << "the node data inside the old block is not freed";

    // A part count past what a key can name is not walked.
    fill();
    set(MESH, simwmesh::shared_tree_data, u8{0});
    set(MESH, simwmesh::part_count, simwmesh::MAX_PARTS + 1);
    EXPECT_EQ(release(), (std::vector<u32>{words[6], words[0], words[2], words[1], words[3], words[4], words[5]}));
}

TEST_F(SimWorldMesh, TriangleFetchByFaceKey) {
    numbered_vertices(110);
    arrays(4, 16, 110);
    part(0, 0, 0);
    part(1, 4, 0);
    part(2, 10, 100);
    part(3, 6, 20);
    quad(0, {1, 2, 3, 4});
    quad(1, {5, 6, 7, simwmesh::NO_CORNER});
    quad(10, {9, 8, 7, 6});
    quad(14, {1, 2, 3, 4});
    quad(8, {1, 2, 3, 4});
    struct Case {
        u32 key;
        std::array<u32, 3> want;  // vertex numbers; 0xFFFF = zeros (refused)
    } cases[] = {
        {0, {1, 2, 3}},
        {1, {3, 4, 1}},
        {wkey::face(3, 2, 1), {23, 24, 21}},  // quad 6 + 2 of part 3, vertices from 20
        {wkey::face(2, 4, 0), {101, 102, 103}},
        {wkey::face(0, 1, 0), {5, 6, 7}},
        {wkey::face(0, 1, 1), {0xFFFF, 0, 0}},  // the second half of a triangle names no vertex
        {wkey::face(4, 0, 0), {0xFFFF, 0, 0}},  // part 4 of 4
        {wkey::face(2, 6, 0), {0xFFFF, 0, 0}},  // quad 16 of 16
        {wkey::face(2, 0, 0), {0xFFFF, 0, 0}},  // part 2's quad 0 reaches vertex 100 + 70 of 110
    };
    quad(10, {9, 8, 70, 6});
    for (const Case& c : cases) {
        guest_fill(OUT, 0x77, 48);
        gcall<entry::sim_world_tri_fetch>(ctx, OUT, c.key);
        for (u32 k = 0; k < 3; ++k) {
            const bool refused = c.want[0] == 0xFFFF;
            const u32 v = refused ? 0 : c.want[k];
            EXPECT_EQ(rdf(OUT + 16 * k), refused ? 0.0f : (float)v) << std::hex << c.key << " corner " << k;
            EXPECT_EQ(rdf(OUT + 16 * k + 8), refused ? 0.0f : 3.0f * (float)v) << std::hex << c.key;
            EXPECT_EQ(rd32(OUT + 16 * k + 12), refused ? 0u : 0xA000 + v) << "the fourth word is copied";
        }
    }
}

// ---- Triangle against box ----------------------------------------------------------------------
struct V {
    double x, y, z;
};
V sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Reference: project the triangle and the box on each of the 13 axes (generic projection of all
// points and the box's radius), overlap unless some axis separates them strictly.
bool ref_overlap(V c, V h, const V t[3]) {
    const V e[3] = {sub(t[1], t[0]), sub(t[2], t[1]), sub(t[0], t[2])};
    const V ax[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<V> axes = {ax[0], ax[1], ax[2], cross(e[0], e[1])};
    for (const V& a : ax)
        for (const V& d : e) axes.push_back(cross(a, d));
    for (const V& a : axes) {
        double lo = 1e300, hi = -1e300;
        for (u32 k = 0; k < 3; ++k) {
            const double p = dot(sub(t[k], c), a);
            lo = std::min(lo, p), hi = std::max(hi, p);
        }
        const double r = std::fabs(a.x) * h.x + std::fabs(a.y) * h.y + std::fabs(a.z) * h.z;
        if (lo > r || hi < -r) return false;
    }
    return true;
}

TEST_F(SimWorldMesh, TriangleBoxOverlap) {
    auto run = [&](V c, V h, const V t[3]) {
        put_float(BOX, (float)c.x), put_float(BOX + 4, (float)c.y), put_float(BOX + 8, (float)c.z);
        put_float(BOX + 16, (float)h.x), put_float(BOX + 20, (float)h.y), put_float(BOX + 24, (float)h.z);
        for (u32 k = 0; k < 3; ++k)
            put_float(TRI + 12 * k, (float)t[k].x), put_float(TRI + 12 * k + 4, (float)t[k].y), put_float(TRI + 12 * k + 8, (float)t[k].z);
        return gcall<entry::sim_tri_box_overlap>(ctx, BOX, BOX + 16, TRI);
    };
    const V c{0, 0, 0}, h{1, 1, 1};
    struct Case {
        const char* what;
        V t[3];
        u32 want;
    } cases[] = {
        {"a corner on the face plane", {{1, 0, 0}, {3, 0, 0}, {3, 1, 0}}, 1},
        {"in the plane of a face", {{-0.5, 1, -0.5}, {0.5, 1, -0.5}, {0, 1, 0.5}}, 1},
        {"outside along x", {{1.5, 0, 0}, {3, 0, 0}, {3, 1, 0}}, 0},
        {"cutting through, corners outside", {{-5, -5, 0}, {5, -5, 0.2}, {0, 8, -0.1}}, 1},
        {"plane beside a corner", {{3.1, 0, 0}, {0, 3.1, 0}, {0, 0, 3.1}}, 0},
        {"degenerate, inside", {{0.2, 0.2, 0.2}, {0.2, 0.2, 0.2}, {0.2, 0.2, 0.2}}, 1},
        {"an edge axis separates", {{1.2, 1.2, -3}, {1.2, 1.2, 3}, {4, 4, 0}}, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(run(c, h, k.t), k.want) << k.what;
        EXPECT_EQ(ref_overlap(c, h, k.t), k.want == 1) << "reference: " << k.what;
    }
    // Random triangles near a box (coordinates on a grid of quarters, so that every product is
    // exact in float and the two tests see the same numbers).
    u32 seed = 99;
    auto q = [&] { return (double)((int)((seed = seed * 1664525u + 1013904223u) >> 24) % 17 - 8) * 0.25; };
    u32 hits = 0;
    for (int n = 0; n < 400; ++n) {
        const V cc{q(), q(), q()}, hh{std::fabs(q()) + 0.25, std::fabs(q()) + 0.25, std::fabs(q()) + 0.25};
        const V t[3] = {{q(), q(), q()}, {q(), q(), q()}, {q(), q(), q()}};
        const bool want = ref_overlap(cc, hh, t);
        hits += want;
        ASSERT_EQ(run(cc, hh, t), want ? 1u : 0u) << n;
    }
    EXPECT_GT(hits, 40u);
    EXPECT_LT(hits, 360u);
}

TEST_F(SimWorldMesh, FaceAndPointFormsOfTheBoxTest) {
    put_float(entry::sim_tri_box_face_scale.addr, 0.5f);
    put_float(entry::sim_tri_box_points_scale.addr, 0.5f);
    numbered_vertices(0);
    // Quad (0, 1, 2, 3) on the square x, z in [0, 4] at y = 0: half 0 covers the corner at
    // x = 4, z = 0; half 1 the one at x = 0, z = 4.
    const float corners[4][3] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}};
    for (u32 v = 0; v < 4; ++v)
        put_words(VERTS + 16 * v, {0, 0, 0, 0}), put_float(VERTS + 16 * v, corners[v][0]), put_float(VERTS + 16 * v + 8, corners[v][2]);
    arrays(1, 1, 4);
    part(0, 0, 0);
    quad(0, {0, 1, 2, 3});
    auto box = [&](float x0, float x1, float z0, float z1) {
        put_float(BOX, x0), put_float(BOX + 4, x1), put_float(BOX + 8, -1), put_float(BOX + 12, 1), put_float(BOX + 16, z0),
            put_float(BOX + 20, z1);
    };
    box(3.5f, 3.9f, 0.1f, 0.4f);
    EXPECT_EQ(gcall<entry::sim_world_tri_box_overlap>(ctx, MESH, 0u, BOX), 1u);
    EXPECT_EQ(gcall<entry::sim_world_tri_box_overlap>(ctx, MESH, 1u, BOX), 0u);
    box(0.1f, 0.4f, 3.5f, 3.9f);
    EXPECT_EQ(gcall<entry::sim_world_tri_box_overlap>(ctx, MESH, 0u, BOX), 0u);
    EXPECT_EQ(gcall<entry::sim_world_tri_box_overlap>(ctx, MESH, 1u, BOX), 1u);
    EXPECT_EQ(gcall<entry::sim_world_tri_box_overlap>(ctx, MESH, wkey::face(1, 0, 1), BOX), 0u) << "no part 1";
    EXPECT_EQ(gcall<entry::sim_tri_points_box_overlap>(ctx, VERTS + 32, VERTS + 48, VERTS, BOX), 1u);
    EXPECT_EQ(gcall<entry::sim_tri_points_box_overlap>(ctx, VERTS, VERTS + 16, VERTS + 32, BOX), 0u);
}
}  // namespace sim_world_mesh_unit_test

namespace sim_world_mesh_unit_test {
// ---- Collision proxy -----------------------------------------------------------------------------
constexpr u32 PROXY = 0x08D30000u, SEG = 0x08D30100u;

class SimProxy : public SimWorldMesh {
protected:
    void SetUp() override {
        SimWorldMesh::SetUp();
        put_float(entry::sim_tri_box_face_scale.addr, 0.5f);
        put_float(entry::sim_segment_box_half.addr, 0.5f);
        for (const u32 pool : {u32{entry::sim_proxy_face_pool}, u32{entry::sim_proxy_edge_pool}, u32{entry::sim_proxy_vertex_pool}})
            put_words(pool, {0, 32, 16});
        guest_fill(PROXY, 0, simproxy::size);
        set(PROXY, simproxy::exclude_mask, simproxy::DEFAULT_EXCLUDE);
        entry::sim_proxy_refresh_count.set(0);
    }
    // One part (its tree a single element over the whole mesh) holding one triangle per quad,
    // in the order of the part's quad tree; vertex numbers 3j, 3j + 1, 3j + 2.
    std::vector<geo_test::Tri> tris;
    void one_part(const std::vector<geo_test::Tri>& ts, const std::vector<u8>& features, const std::vector<u16>& surfaces) {
        arrays(1, (u32)ts.size(), 3 * (u32)ts.size(), (u32)ts.size(), (u32)ts.size());
        part(0, 0, 0);
        set(MESH, simwmesh::quad_features, 0x08D40000u);
        const geo_test::TreeBuild tb = geo_test::build_box_tree(PARTS + simwpart::quad_tree, ts);
        tris.clear();
        for (u32 j = 0; j < ts.size(); ++j) {
            const u32 t = tb.leaf_tri[j];
            tris.push_back(ts[t]);
            for (u32 k = 0; k < 3; ++k) vec(VERTS + 16 * (3 * j + k), ts[t].p[k]);
            quad(j, {(u16)(3 * j), (u16)(3 * j + 1), (u16)(3 * j + 2), simwmesh::NO_CORNER});
            wr8(0x08D40000u + j, features[t]);
            wr16(SURF + 2 * j, surfaces[t]);
            wr16(MATS + 2 * j, 0xFFFF);
        }
        // The part tree is one element: part 0 under the whole mesh's box.
        set(MESH, simwmesh::part_tree_nodes, 0u);
        for (u32 w = 0; w < 6; ++w) wr32(MESH + simwmesh::part_tree_box + 4 * w, rd32(PARTS + simwpart::box + 4 * w));
    }
    void update(std::array<float, 6> box, float margin) {
        for (u32 w = 0; w < 6; ++w) put_float(BOX + 4 * w, box[w]);
        gcall<entry::sim_proxy_update>(ctx, PROXY, BOX, margin);
    }
    std::set<u32> faces() {
        std::set<u32> out;
        for (u32 e = get(PROXY, simproxy::faces); e != 0 && out.size() < 4096; e = get(e, simproxy_face::next)) out.insert(get(e, simproxy_face::key));
        return out;
    }
    std::multiset<std::pair<u32, u32>> edges() {
        std::multiset<std::pair<u32, u32>> out;
        for (u32 e = get(PROXY, simproxy::edges); e != 0 && out.size() < 4096; e = get(e, simproxy_edge::next))
            out.insert({get(e, simproxy_edge::key_a), get(e, simproxy_edge::key_b)});
        return out;
    }
    std::multiset<u32> vertices() {
        std::multiset<u32> out;
        for (u32 e = get(PROXY, simproxy::vertices); e != 0 && out.size() < 4096; e = get(e, simproxy_vertex::next))
            out.insert(get(e, simproxy_vertex::key));
        return out;
    }
};

// The face, edge and vertex lists of a regather against a linear scan of every quad with the
// double-precision references, for random triangles and boxes on a grid of quarters.
TEST_F(SimProxy, GatherMatchesALinearScan) {
    u32 seed = 5;
    auto q = [&] { return (float)((int)((seed = seed * 1664525u + 1013904223u) >> 24) % 33 - 16) * 0.25f; };
    std::vector<geo_test::Tri> ts;
    std::vector<u8> feat;
    std::vector<u16> surf;
    for (u32 t = 0; t < 60; ++t) {
        const Vec3 c{q(), q(), q()};
        ts.push_back({{c, c + Vec3{q() * 0.25f, q() * 0.25f, q() * 0.25f}, c + Vec3{q() * 0.25f, q() * 0.25f, q() * 0.25f}}});
        feat.push_back((u8)(seed >> 8));
        surf.push_back(t % 7 == 0 ? 4 : 1);
    }
    one_part(ts, feat, surf);
    auto dv = [](Vec3 v) { return V{v.x, v.y, v.z}; };
    // Segment against box: the same axes as the triangle test with a degenerate third point.
    auto seg_ref = [&](Vec3 a, Vec3 b, V c, V h) {
        const V t[3] = {dv(a), dv(b), dv(b)};
        const V e = sub(t[1], t[0]);
        const V ax[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        std::vector<V> axes = {ax[0], ax[1], ax[2]};
        for (const V& a2 : ax) axes.push_back(cross(a2, e));
        for (const V& a2 : axes) {
            const double p0 = dot(sub(t[0], c), a2), p1 = dot(sub(t[1], c), a2);
            const double r = std::fabs(a2.x) * h.x + std::fabs(a2.y) * h.y + std::fabs(a2.z) * h.z;
            if (std::min(p0, p1) > r || std::max(p0, p1) < -r) return false;
        }
        return true;
    };
    for (int round = 0; round < 12; ++round) {
        const float x = q(), y = q(), z = q(), sx = std::fabs(q()) + 0.5f, sy = std::fabs(q()) + 0.5f, sz = std::fabs(q()) + 0.5f;
        const bool faces_only = round % 4 == 3;
        set(PROXY, simproxy::mask_word, (faces_only ? simproxy::FACES_ONLY : 0u) | simproxy::DEFAULT_EXCLUDE);
        update({x, x + sx, y, y + sy, z, z + sz}, 0.0f);
        const V c{x + sx / 2.0, y + sy / 2.0, z + sz / 2.0}, h{sx / 2.0, sy / 2.0, sz / 2.0};
        std::set<u32> want_faces;
        std::multiset<std::pair<u32, u32>> want_edges;
        std::multiset<u32> want_vertices;
        for (u32 j = 0; j < tris.size(); ++j) {
            if (rd16(SURF + 2 * j) & 4) continue;
            const V t[3] = {dv(tris[j].p[0]), dv(tris[j].p[1]), dv(tris[j].p[2])};
            if (!ref_overlap(c, h, t)) continue;
            want_faces.insert(wkey::face(0, j, 0));
            if (faces_only) continue;
            const u8 b = rd8(0x08D40000u + j);
            const u32 k[3] = {3 * j, 3 * j + 1, 3 * j + 2};
            const std::pair<u32, u32> es[3] = {{k[0], k[1]}, {k[1], k[2]}, {k[2], k[0]}};
            for (u32 n = 0; n < 3; ++n)
                if ((b >> n) & 1 && seg_ref(tris[j].p[es[n].first % 3], tris[j].p[es[n].second % 3], c, h)) want_edges.insert(es[n]);
            for (u32 n = 0; n < 3; ++n)
                if ((b >> (4 + n)) & 1) want_vertices.insert(k[n]);
            // A triangle's fourth number names no vertex: bits 3 and 7 add nothing.
        }
        EXPECT_EQ(faces(), want_faces) << round;
        EXPECT_EQ(edges(), want_edges) << round;
        EXPECT_EQ(vertices(), want_vertices) << round;
    }
    EXPECT_EQ(entry::sim_proxy_refresh_count.get(), 12u);
}
}  // namespace sim_world_mesh_unit_test

namespace sim_world_mesh_unit_test {
u32 g_nested_proxy = 0;
// An animated material's value is asked for during the gather: this one starts another gather.
void gather_again(CpuContext& ctx, u32) {
    gcall<entry::sim_proxy_gather>(ctx, u32{entry::sim_world_mesh}, g_nested_proxy);
    ctx.v0() = 0;
}

TEST_F(SimProxy, UpdateRulesAndListUpkeep) {
    // Quad 0: a quad of two triangles on the floor square [0, 4] (y = 0), every feature bit;
    // quad 1: a triangle beside it, bit 2 (its closing edge) and bit 3 (no fourth corner).
    const Vec3 p[7] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}, {5, 0, 0}, {6, 0, 0}, {5, 0, 1}};
    for (u32 v = 0; v < 7; ++v) vec(VERTS + 16 * v, p[v]);
    arrays(1, 2, 7, 2, 2);
    part(0, 0, 0);
    quad(0, {0, 1, 2, 3});
    quad(1, {4, 5, 6, simwmesh::NO_CORNER});
    set(MESH, simwmesh::quad_features, 0x08D40000u);
    wr8(0x08D40000u, 0xFF);
    wr8(0x08D40001u, 0x0C);
    wr16(SURF, 1), wr16(SURF + 2, 1);
    wr16(MATS, 0xFFFF), wr16(MATS + 2, 0xFFFF);
    // Single-element trees: the part and its quads all under one box (quad number 0 only);
    // the quad callback is driven directly for quad 1.
    set(MESH, simwmesh::part_tree_nodes, 0u);
    set(PARTS, simwpart::quad_tree_nodes, 0u);
    const float all[6] = {-10, 10, -10, 10, -10, 10};
    for (u32 w = 0; w < 6; ++w) put_float(MESH + simwmesh::part_tree_box + 4 * w, all[w]), put_float(PARTS + simwpart::box + 4 * w, all[w]);

    update({1, 2, -1, 1, 1, 2}, 0.0f);
    EXPECT_EQ(faces(), (std::set<u32>{0, 1}));
    EXPECT_EQ(edges(), (std::multiset<std::pair<u32, u32>>{}) ) << "no edge of the square reaches the box";
    EXPECT_EQ(vertices(), (std::multiset<u32>{0, 1, 2, 3})) << "corners are not box-tested";
    EXPECT_EQ(entry::sim_proxy_refresh_count.get(), 1u);
    // The same box, and one inside it: nothing happens.
    update({1, 2, -1, 1, 1, 2}, 0.0f);
    update({1.5f, 2, 0, 1, 1, 1.5f}, 0.0f);
    EXPECT_EQ(entry::sim_proxy_refresh_count.get(), 1u);
    // Poking out on one side regathers; a negative margin leaves the box as given, a positive
    // one widens it on every side.
    update({1, 2, -1, 1, 1, 2.25f}, -1.0f);
    EXPECT_EQ(entry::sim_proxy_refresh_count.get(), 2u);
    EXPECT_EQ(rdf(PROXY + 20), 2.25f);
    update({-1, 1, -1, 1, -1, 1}, 0.5f);
    EXPECT_EQ(rdf(PROXY), -1.5f);
    EXPECT_EQ(rdf(PROXY + 20), 1.5f);
    EXPECT_EQ(edges(), (std::multiset<std::pair<u32, u32>>{{0, 1}, {3, 0}}));
    EXPECT_EQ(faces(), (std::set<u32>{0, 1}));
    // Adding again, or an edge the other way round, adds nothing.
    gcall<entry::sim_proxy_add_face>(ctx, PROXY, 1u);
    gcall<entry::sim_proxy_add_edge>(ctx, PROXY, 1u, 0u);
    gcall<entry::sim_proxy_add_vertex>(ctx, PROXY, 3u);
    EXPECT_EQ(faces().size(), 2u);
    EXPECT_EQ(edges().size(), 2u);
    EXPECT_EQ(vertices().size(), 4u);
    // The triangle's closing edge (6, 4) comes from bit 2; bit 3 names no fourth corner.
    update({4.5f, 6.5f, -1, 1, -1, 2}, 0.0f);
    entry::sim_gather_part.set(0);
    entry::sim_gather_mesh.set(MESH);
    entry::sim_gather_proxy.set(PROXY);
    gcall<entry::sim_proxy_gather_quad>(ctx, 1u);
    EXPECT_EQ(faces().count(2u), 1u);
    EXPECT_EQ(edges().count({6u, 4u}), 1u);
    EXPECT_EQ(edges().size(), 1u);
    // A pinned entry outlives the purge; the rest go back in order.
    set(get(PROXY, simproxy::faces), simproxy_face::pin, 1u);
    const u32 pinned = get(get(PROXY, simproxy::faces), simproxy_face::key);
    gcall<entry::sim_proxy_purge>(ctx, PROXY);
    EXPECT_EQ(faces(), (std::set<u32>{pinned}));
    EXPECT_TRUE(edges().empty());
    // Exclusion: material bit 21 raises surface bit 2, and mask 4 drops the quad; faces only.
    idrec(1000, 0x200000);
    wr16(MATS, 1000);
    guest_fill(PROXY, 0, simproxy::size);
    set(PROXY, simproxy::exclude_mask, simproxy::DEFAULT_EXCLUDE);
    update({1, 2, -1, 1, 1, 2}, 0.0f);
    EXPECT_TRUE(faces().empty());
    wr16(MATS, 0xFFFF);
    guest_fill(PROXY, 0, simproxy::size);
    set(PROXY, simproxy::mask_word, simproxy::FACES_ONLY | simproxy::DEFAULT_EXCLUDE);
    update({-1, 1, -1, 1, -1, 1}, 0.0f);
    EXPECT_EQ(faces(), (std::set<u32>{0, 1}));
    EXPECT_TRUE(edges().empty());
    EXPECT_TRUE(vertices().empty());
}

TEST_F(SimProxy, SegmentBoxAndReentry) {
    struct Case {
        Vec3 a, b;
        u32 want;
    } cases[] = {
        {{-2, 1, 0}, {2, 1, 0}, 1},        // along the face y = 1
        {{-2, 1.01f, 0}, {2, 1.01f, 0}, 0},  // parallel, just outside
        {{-2, -2, 0}, {2, 2, 0}, 1},       // through the centre
        {{1.5f, 0, -2}, {3, 0, 2}, 0},     // beside, outside on x
        {{0.5f, 3, 0}, {3, 0.5f, 0}, 0},   // passes a corner: separated by a cross axis
        {{0, 1.5f, 0}, {1.5f, 0, 0}, 1},    // clips the corner
    };
    const float box[6] = {-1, 1, -1, 1, -1, 1};
    for (u32 w = 0; w < 6; ++w) put_float(BOX + 4 * w, box[w]);
    for (const Case& c : cases) {
        vec(SEG, c.a), vec(SEG + 16, c.b);
        EXPECT_EQ(gcall<entry::segment_box_overlap>(ctx, SEG, SEG + 16, BOX), c.want) << c.a.x << " " << c.a.y;
    }
    // A gather started while one runs (here from the animated material's value, asked for by
    // the part callback) stops the program.
    fatal_throw_install();
    arrays(1, 1, 3, 1, 1);
    part(0, 0, 0, 0, 0, simwpart::ONE_SURFACE);
    idrec(1000, 0, 1);
    wr16(MATS, 1000);
    set(MESH, simwmesh::part_tree_nodes, 0u);
    for (u32 w = 0; w < 6; ++w) put_float(MESH + simwmesh::part_tree_box + 4 * w, box[w]);
    g_nested_proxy = PROXY;
    stand_in(entry::anim_item_current_value, gather_again);
    for (u32 w = 0; w < 6; ++w) put_float(PROXY + 4 * w, box[w]);
    EXPECT_THROW(gcall<entry::sim_proxy_gather>(ctx, u32{entry::sim_world_mesh}, PROXY), FatalError);
    // Once it has ended, a gather runs again.
    wr16(MATS, 0xFFFF);
    gcall<entry::sim_proxy_gather>(ctx, u32{entry::sim_world_mesh}, PROXY);
}
}  // namespace sim_world_mesh_unit_test

// ---- The world ray cast --------------------------------------------------------------------------
namespace sim_world_mesh_unit_test {
constexpr u32 QUERY = 0x08D00C00u, RESULT = 0x08D00C80u;

class SimRaycast : public SimProxy {
protected:
    void SetUp() override {
        SimProxy::SetUp();
        entry::query_include_mask_current.set(0xFFFFFFFFu);
        entry::query_exclude_mask_current.set(0u);
    }
    // Origin, unit direction, reach and query flags; the result starts as "no hit yet".
    u32 cast(Vec3 o, Vec3 d, float reach, u32 flags = 0) {
        guest_fill(QUERY, 0, query::size);
        vec(QUERY + query::origin, o);
        vec(QUERY + query::direction, d);
        set(QUERY, query::max_distance, reach);
        set(QUERY, query::flags, flags);
        guest_fill(RESULT, 0xEE, qresult::size);
        set(RESULT, qresult::distance, reach);
        return gcall<entry::sim_raycast_world_mesh>(ctx, u32{entry::sim_world_mesh}, QUERY, RESULT);
    }
    // A one-part mesh of explicit quads under single-element trees (only quad 0 is reported).
    void quads_mesh(const std::vector<Vec3>& pts, const std::vector<std::array<u16, 4>>& qs, u32 part_flags = 0) {
        for (u32 v = 0; v < pts.size(); ++v) vec(VERTS + 16 * v, pts[v]);
        arrays(1, (u32)qs.size(), (u32)pts.size(), (u32)qs.size(), (u32)qs.size());
        part(0, 0, 0, 0, 0, part_flags);
        for (u32 j = 0; j < qs.size(); ++j) quad(j, qs[j]), wr16(SURF + 2 * j, 0), wr16(MATS + 2 * j, (u16)(0x7000 + j));
        set(MESH, simwmesh::part_tree_nodes, 0u);
        set(PARTS, simwpart::quad_tree_nodes, 0u);
        const float all[6] = {-10, 10, -10, 10, -10, 10};
        for (u32 w = 0; w < 6; ++w) put_float(MESH + simwmesh::part_tree_box + 4 * w, all[w]), put_float(PARTS + simwpart::box + 4 * w, all[w]);
    }
};

// Nearest accepted hit of a linear scan over every triangle against the tree walks, with a
// double-precision Möller–Trumbore reference; some quads two-sided, some excluded.
TEST_F(SimRaycast, CastMatchesALinearScan) {
    u32 seed = 11;
    auto q = [&] { return (float)((int)((seed = seed * 1664525u + 1013904223u) >> 24) % 33 - 16) * 0.25f; };
    std::vector<geo_test::Tri> ts;
    std::vector<u16> surf;
    for (u32 t = 0; t < 60; ++t) {
        const Vec3 c{q(), q(), q()};
        ts.push_back({{c, c + Vec3{q() * 0.5f, q() * 0.5f, q() * 0.5f}, c + Vec3{q() * 0.5f, q() * 0.5f, q() * 0.5f}}});
        surf.push_back(t % 5 == 0 ? 1 : t % 7 == 0 ? 0x20 : 0);
    }
    one_part(ts, std::vector<u8>(ts.size(), 0), surf);
    entry::query_exclude_mask_current.set(0x20);
    auto dv = [](Vec3 v) { return V{v.x, v.y, v.z}; };
    u32 hits = 0;
    for (int round = 0; round < 40; ++round) {
        Vec3 o{q(), q(), q()};
        // Aimed near a triangle's corner so that most rays meet something; every fourth ray goes
        // straight up from below that point (the tree's vertical walk).
        const geo_test::Tri& aim = ts[(seed >> 8) % ts.size()];
        const Vec3 near_corner = aim.p[0] * 0.75f + aim.p[1] * 0.125f + aim.p[2] * 0.125f;
        Vec3 d = near_corner - o + Vec3{0.01f, 0.0f, 0.0f};
        d = d * (1.0f / std::sqrt(dot3(d, d)));
        if (round % 4 == 1) o = near_corner - Vec3{0.0f, 3.0f, 0.0f}, d = Vec3{0.0f, 1.0f, 0.0f};
        const bool two_sided_query = round % 3 == 0;
        double best = 8.0;
        u32 want = 0xFFFFFFFFu;
        for (u32 j = 0; j < tris.size(); ++j) {
            const u16 s = rd16(SURF + 2 * j);
            if (s & 0x20) continue;
            const V p0 = dv(tris[j].p[0]), e1 = sub(dv(tris[j].p[1]), p0), e2 = sub(dv(tris[j].p[2]), p0);
            const V pv = cross(dv(d), e2);
            const double det = dot(e1, pv);
            if (std::fabs(det) < 1e-5) continue;
            const V s0 = sub(dv(o), p0);
            const double u = dot(s0, pv) / det;
            const V qv = cross(s0, e1);
            const double v = dot(dv(d), qv) / det;
            const double t = dot(e2, qv) / det;
            if (u < 1e-5 || v < 1e-5 || u + v > 1 - 1e-5 || t < 0 || t >= best) continue;
            if (det < 0 && !(s & 1) && !two_sided_query) continue;  // one triangle per quad: a back hit only drops it
            best = t, want = j;
        }
        const u32 hit = cast(o, d, 8.0f, two_sided_query ? 8u : 0u);
        ASSERT_EQ(hit, want != 0xFFFFFFFFu ? 1u : 0u) << round;
        if (!hit) {
            EXPECT_EQ(get(RESULT, qresult::distance), 8.0f) << "a miss leaves the distance alone";
            continue;
        }
        ++hits;
        EXPECT_EQ(get(RESULT, qresult::primitive_key), wkey::face(0, want, 0)) << round;
        EXPECT_NEAR(get(RESULT, qresult::distance), best, 1e-3) << round;
        const V n = cross(sub(dv(tris[want].p[1]), dv(tris[want].p[0])), sub(dv(tris[want].p[2]), dv(tris[want].p[0])));
        const double len = std::sqrt(dot(n, n));
        EXPECT_NEAR(rdf(RESULT + qresult::normal), n.x / len, 1e-4);
        EXPECT_NEAR(rdf(RESULT + qresult::normal + 8), n.z / len, 1e-4);
        EXPECT_EQ(get(RESULT, qresult::surface_id), 0xFFFFu);
    }
    EXPECT_GT(hits, 10u) << "the rays are meant to hit something";
}

// A square quad on y = 0 (normal −y: its front faces down) and a folded one whose second
// triangle lies below the first and faces up.
TEST_F(SimRaycast, FacingSecondTriangleMasksAndMaterial) {
    const std::vector<Vec3> pts = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}, {4, -2, 0}};
    struct Case {
        const char* what;
        std::array<u16, 4> quad;
        Vec3 o, d;
        u32 query_flags, surface, require, exclude;
        u32 want;
        float t;
    } cases[] = {
        {"front, first triangle", {0, 1, 2, 3}, {3, -5, 1}, {0, 1, 0}, 0, 0, ~0u, 0, 1, 5},
        {"front, second triangle", {0, 1, 2, 3}, {1, -5, 3}, {0, 1, 0}, 0, 0, ~0u, 0, 1, 5},
        {"back, one-sided", {0, 1, 2, 3}, {1, 5, 3}, {0, -1, 0}, 0, 0, ~0u, 0, 0, 0},
        {"back, query two-sided", {0, 1, 2, 3}, {1, 5, 3}, {0, -1, 0}, 8, 0, ~0u, 0, 1, 5},
        {"back, surface two-sided", {0, 1, 2, 3}, {1, 5, 3}, {0, -1, 0}, 0, 1, ~0u, 0, 1, 5},
        {"back hit ends the quad", {0, 1, 2, 4}, {3, 5, 1}, {0, -1, 0}, 0, 0, ~0u, 0, 0, 0},
        {"folded, two-sided", {0, 1, 2, 4}, {3, 5, 1}, {0, -1, 0}, 8, 0, ~0u, 0, 1, 5},
        {"folded, from below", {0, 1, 2, 4}, {3, -5, 1}, {0, 1, 0}, 0, 0, ~0u, 0, 1, 5},
        {"beyond the reach", {0, 1, 2, 3}, {3, -9, 1}, {0, 1, 0}, 0, 0, ~0u, 0, 0, 0},
        {"behind the origin", {0, 1, 2, 3}, {3, 1, 1}, {0, 1, 0}, 8, 0, ~0u, 0, 0, 0},
        {"require 0", {0, 1, 2, 3}, {3, -5, 1}, {0, 1, 0}, 0, 0x10, 0, 0, 0, 0},
        {"require shares a bit", {0, 1, 2, 3}, {3, -5, 1}, {0, 1, 0}, 0, 0x10, 0x30, 0, 1, 5},
        {"require shares none", {0, 1, 2, 3}, {3, -5, 1}, {0, 1, 0}, 0, 0x10, 0x20, 0, 0, 0},
        {"exclude", {0, 1, 2, 3}, {3, -5, 1}, {0, 1, 0}, 0, 0x10, ~0u, 0x10, 0, 0},
        {"bit 15 widens", {0, 1, 2, 3}, {3, -5, 1}, {0, 1, 0}, 0, 0x8000, ~0u, 0x10000, 0, 0},
        {"bit 14 does not", {0, 1, 2, 3}, {3, -5, 1}, {0, 1, 0}, 0, 0x4000, ~0u, 0x10000, 1, 5},
        {"bit 15 meets require", {0, 1, 2, 3}, {3, -5, 1}, {0, 1, 0}, 0, 0x8000, 0x80000000u, 0, 1, 5},
    };
    for (const Case& c : cases) {
        quads_mesh(pts, {c.quad});
        wr16(SURF, (u16)c.surface);
        entry::query_include_mask_current.set(c.require);
        entry::query_exclude_mask_current.set(c.exclude);
        ASSERT_EQ(cast(c.o, c.d, 6.0f, c.query_flags), c.want) << c.what;
        if (!c.want) {
            EXPECT_EQ(get(RESULT, qresult::distance), 6.0f) << c.what;
            EXPECT_EQ(get(RESULT, qresult::primitive_key), 0xEEEEEEEEu) << c.what << ": the result is left alone";
            continue;
        }
        EXPECT_FLOAT_EQ(get(RESULT, qresult::distance), c.t) << c.what;
        EXPECT_EQ(get(RESULT, qresult::primitive_key), 0u) << c.what << ": half 0 whichever half was hit";
        for (u32 k = 0; k < 3; ++k)
            EXPECT_EQ(rdf(RESULT + qresult::normal + 4 * k), k == 1 ? -1.0f : 0.0f) << c.what << ": the first triangle's normal";
        EXPECT_EQ(get(RESULT, qresult::surface_attr), c.surface) << c.what;
        EXPECT_EQ(get(RESULT, qresult::surface_id), 0x7000u) << c.what;
    }

    // Ties and the one-material part: the quad callback driven in the walk's order over two
    // copies of the square; the second, at the same distance, does not replace the first.
    entry::query_include_mask_current.set(0xFFFFFFFFu);
    entry::query_exclude_mask_current.set(0u);
    quads_mesh(pts, {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}}, simwpart::ONE_MATERIAL);
    set(PARTS, simwpart::first_material, 2u);
    cast({3, -5, 1}, {0, 1, 0}, 6.0f);
    EXPECT_EQ(get(RESULT, qresult::surface_id), 0x7002u) << "the part's one material";
    entry::sim_ray_hit_part.set(0);
    entry::sim_ray_hit_quad.set(2);
    entry::sim_gather_part.set(0);
    set(RESULT, qresult::distance, 6.0f);
    for (const u32 j : {1u, 0u}) gcall<entry::sim_raycast_quad>(ctx, j);
    EXPECT_EQ(entry::sim_ray_hit_quad.get(), 1u) << "equal distance: the first reported stays";
    EXPECT_EQ(get(RESULT, qresult::distance), 5.0f);
}

u32 g_inner_cast = 0;
// The animated material's value is asked for inside a gather or a cast: it starts the other one.
void cast_inside(CpuContext& ctx, u32) {
    if (g_inner_cast) gcall<entry::sim_raycast_world_mesh>(ctx, u32{entry::sim_world_mesh}, QUERY, RESULT);
    else gcall<entry::sim_proxy_gather>(ctx, u32{entry::sim_world_mesh}, PROXY);
    ctx.v0() = 0;
}

TEST_F(SimRaycast, HostileMeshesAndReentry) {
    const std::vector<Vec3> pts = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}};
    // Each fault skips the quad: no hit, nothing read outside an array.
    struct Case {
        const char* what;
        std::array<u16, 4> quad;
        u32 first_vertex, first_surface, first_material, part_count;
    } cases[] = {
        {"vertex number past the array", {0, 1, 9, 3}, 0, 0, 0, 1},
        {"first vertex past the array", {0, 1, 2, 3}, 2, 0, 0, 1},
        {"surface past the array", {0, 1, 2, 3}, 0, 1, 0, 1},
        {"material past the array", {0, 1, 2, 3}, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        quads_mesh(pts, {c.quad});
        part(0, 0, c.first_vertex, c.first_surface, c.first_material);
        EXPECT_EQ(cast({3, -5, 1}, {0, 1, 0}, 6.0f), 0u) << c.what;
    }
    quads_mesh(pts, {{0, 1, 2, 3}});
    set(MESH, simwmesh::part_count, 0u);
    EXPECT_EQ(cast({3, -5, 1}, {0, 1, 0}, 6.0f), 0u) << "no parts";
    // A quad number past the part: reported by a (hostile) tree, refused by the callback.
    quads_mesh(pts, {{0, 1, 2, 3}});
    cast({3, -5, 1}, {0, 10, 0}, 6.0f);
    entry::sim_ray_hit_part.set(0xFFFFFFFFu);
    for (const u32 j : {1u, 0x8000u}) gcall<entry::sim_raycast_quad>(ctx, j);
    EXPECT_EQ(entry::sim_ray_hit_part.get(), 0xFFFFFFFFu);
    entry::sim_gather_part.set(1);
    gcall<entry::sim_raycast_quad>(ctx, 0u);
    EXPECT_EQ(entry::sim_ray_hit_part.get(), 0xFFFFFFFFu) << "part 1 of 1";

    // A cast inside a gather, and a gather inside a cast, stop the program.
    fatal_throw_install();
    quads_mesh(pts, {{0, 1, 2, 3}}, simwpart::ONE_SURFACE);
    idrec(1000, 0, 1);
    wr16(MATS, 1000);
    stand_in(entry::anim_item_current_value, cast_inside);
    for (const u32 inner : {1u, 0u}) {
        g_inner_cast = inner;
        const float box[6] = {-1, 1, -1, 1, -1, 1};
        for (u32 w = 0; w < 6; ++w) put_float(PROXY + 4 * w, box[w]);
        if (inner) {
            EXPECT_THROW(gcall<entry::sim_proxy_gather>(ctx, u32{entry::sim_world_mesh}, PROXY), FatalError);
        } else {
            EXPECT_THROW(cast({3, -5, 1}, {0, 1, 0}, 6.0f), FatalError);
        }
    }
    wr16(MATS, 0xFFFF);
    EXPECT_EQ(cast({3, -5, 1}, {0, 1, 0}, 6.0f), 1u) << "once they have ended, a cast runs again";
}
}  // namespace sim_world_mesh_unit_test

// ---- The moving point and the ray kernels ------------------------------------------------------
namespace sim_world_mesh_unit_test {
constexpr u32 POS = 0x08D00D00u, VEL = 0x08D00D10u, KER = 0x08D00E00u;

class SimPointMove : public SimRaycast {
protected:
    void SetUp() override {
        SimRaycast::SetUp();
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::sim_point_empty_min, 1e30f}, {&entry::sim_point_empty_max, -1e30f}, {&entry::sim_point_one, 1.0f},
            {&entry::sim_point_back, 0.0625f},    {&entry::sim_point_done, 0.75f},       {&entry::sim_tri_det_lo, -1e-6f},
            {&entry::sim_tri_det_hi, 1e-6f},      {&entry::sim_tri_unit, 1.0f},          {&entry::sim_line_par, 1e-6f},
            {&entry::sim_line_unit, 1.0f},        {&entry::sim_proxy_reset_min, 1e30f},  {&entry::sim_proxy_reset_max, -1e30f},
            {&entry::game_delta, 0.5f},
        };
        for (const auto& [var, v] : consts) var->set(v);
    }
    u32 move(Vec3 p, Vec3 v, float restitution, u32 exclude = 4) {
        vec(POS, p), vec(VEL, v);
        return gcall<entry::sim_world_point_move>(ctx, POS, VEL, exclude, restitution);
    }
    void expect_vec(u32 at, Vec3 want, const char* what) {
        for (u32 k = 0; k < 3; ++k) EXPECT_NEAR(rdf(at + 4 * k), want[k], 1e-5) << what << " axis " << k;
    }
};

// A ceiling quad at y = 1 whose front faces down; frame time 0.5, back-off 1/16, done past 3/4.
TEST_F(SimPointMove, BouncesOffTheFrontOfFaces) {
    quads_mesh({{-4, 1, -4}, {4, 1, -4}, {4, 1, 4}, {-4, 1, 4}}, {{0, 1, 2, 3}});
    struct Case {
        const char* what;
        Vec3 p, v;
        float restitution;
        u32 want;
        Vec3 p_after, v_after;
    } cases[] = {
        // Step (1, 2, 0) meets the face at t = 0.5: flattened, then advanced 7/16 and a whole step.
        {"restitution 0", {0, 0, 0}, {2, 4, 0}, 0.0f, 1, {0.4375f + 1, 0, 0}, {2, 0, 0}},
        {"restitution 0.5", {0, 0, 0}, {2, 4, 0}, 0.5f, 1, {1.4375f, -1.4375f, 0}, {2, -2, 0}},
        {"nothing near the path", {0, 0, 0}, {2, -4, 0}, 0.0f, 0, {1, -2, 0}, {2, -4, 0}},
        {"through the back", {0, 2, 0}, {0, -4, 0}, 0.0f, 0, {0, 0, 0}, {0, -4, 0}},
        {"hit before the back-off", {0, 0.95f, 0}, {0, 4, 0}, 0.0f, 1, {0, 0.95f, 0}, {0, 0, 0}},
        {"late hit ends the move", {0, 0.1f, 0}, {2, 2, 0}, 0.0f, 1, {0.8375f, 0.1f, 0}, {2, 0, 0}},
        {"excluded surface", {0, 0, 0}, {2, 4, 0}, 0.0f, 0, {1, 2, 0}, {2, 4, 0}},
    };
    for (const Case& c : cases) {
        wr16(SURF, std::string(c.what) == "excluded surface" ? 0x10 : 0);
        EXPECT_EQ(move(c.p, c.v, c.restitution, 0x14), c.want) << c.what;
        expect_vec(POS, c.p_after, c.what);
        expect_vec(VEL, c.v_after, c.what);
    }

    // Two front faces on the path: the nearer (y = 1 under y = 1.5) is the one bounced off.
    std::vector<geo_test::Tri> ts = {{{{-8, 1.5f, -8}, {8, 1.5f, -8}, {8, 1.5f, 8}}}, {{{-8, 1, -8}, {8, 1, -8}, {8, 1, 8}}}};
    one_part(ts, {0, 0}, {0, 0});
    EXPECT_EQ(move({1, 0, -1}, {2, 4, 0}, 0.0f), 1u);
    expect_vec(POS, {1 + 0.4375f + 1, 0, -1}, "nearer face");
}

TEST_F(SimPointMove, RayTriangleAndLineKernels) {
    const Vec3 tri[3] = {{0, 0, 0}, {4, 0, 0}, {0, 0, 4}};  // normal (0, -16, 0): its front faces down
    for (u32 k = 0; k < 3; ++k) vec(KER + 16 * k, tri[k]);
    struct Case {
        const char* what;
        Vec3 o, d;
        u32 want;
        float t;
        u8 front;
    } cases[] = {
        {"from below", {1, -2, 1}, {0, 1, 0}, 1, 2, 1},
        {"from above", {1, 2, 1}, {0, -0.5f, 0}, 1, 4, 0},
        {"behind the origin", {1, 2, 1}, {0, 1, 0}, 1, -2, 1},
        {"through a corner", {4, -1, 0}, {0, 1, 0}, 1, 1, 1},
        {"through the long edge", {2, -1, 2}, {0, 1, 0}, 1, 1, 1},
        {"beside it", {3, -1, 3}, {0, 1, 0}, 0, 0, 0},
        {"in its plane", {-1, 0, 1}, {1, 0, 0}, 0, 0, 0},
    };
    const u32 o = KER + 64, d = KER + 80, front = KER + 96, t = KER + 100;
    for (const Case& c : cases) {
        vec(o, c.o), vec(d, c.d);
        wr8(front, 0x5A), put_float(t, 99.0f);
        EXPECT_EQ(gcall<entry::sim_ray_triangle_hit>(ctx, o, d, KER, KER + 16, KER + 32, front, t), c.want) << c.what;
        EXPECT_EQ(rdf(t), c.want ? c.t : 99.0f) << c.what;
        EXPECT_EQ(rd8(front), c.want ? c.front : 0x5A) << c.what;
    }
    // Closest points of two lines: both parameters strictly inside for 1; written also for 0.
    struct Line {
        const char* what;
        Vec3 a0, a1, b0, b1;
        u32 want;
        float s, t;
    } lines[] = {
        {"crossing inside", {0, 0, 0}, {4, 0, 0}, {1, -1, 2}, {1, 1, 2}, 1, 0.25f, 0.5f},
        {"past the first's end", {0, 0, 0}, {4, 0, 0}, {6, -1, 2}, {6, 1, 2}, 0, 1.5f, 0.5f},
        {"at an end", {0, 0, 0}, {4, 0, 0}, {0, -1, 2}, {0, 1, 2}, 0, 0.0f, 0.5f},
        {"parallel", {0, 0, 0}, {4, 0, 0}, {0, 1, 0}, {2, 1, 0}, 0, 99.0f, 99.0f},
    };
    for (const Line& l : lines) {
        vec(KER, l.a0), vec(KER + 16, l.a1), vec(KER + 32, l.b0), vec(KER + 48, l.b1);
        put_float(t, 99.0f), put_float(t + 4, 99.0f);
        EXPECT_EQ(gcall<entry::sim_line_closest_params>(ctx, KER, KER + 16, KER + 32, KER + 48, t, t + 4), l.want) << l.what;
        EXPECT_FLOAT_EQ(rdf(t), l.s) << l.what;
        EXPECT_FLOAT_EQ(rdf(t + 4), l.t) << l.what;
    }
}
}  // namespace sim_world_mesh_unit_test
