// The level's node graph ("NAV1") and collision geometry ("PHEN") chunks, loaded from real
// files through the chunk loop: what they publish, and files whose counts cannot be right.
#include <gtest/gtest.h>
#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>
#include "game/math/node_graph.h"
#include "game/simulation/entries.h"
#include "game/resources/world/entries.h"
#include "tests/resources/resource_loader_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_a_image_data.h"
#include "game/math/entries.h"

namespace resources_world_chunks_test {

namespace {
using namespace loader_test;

// A chunk under construction; `pos` counts payload bytes after the fixed part.
struct Chunk {
    std::vector<u8> b;
    u32 fixed;
    void u8_(u32 v) { b.push_back((u8)v); }
    void u16_(u32 v) { u8_(v), u8_(v >> 8); }
    void u32_(u32 v) { u16_(v), u16_(v >> 16); }
    void f32_(float f) { u32_(f2u(f)); }
    void pad4() {
        while ((b.size() - fixed) % 4) u8_(0);
    }
};
std::vector<u8> file_of(const std::vector<Chunk>& chunks) {
    ResourceFile f;
    for (const Chunk& c : chunks) {
        std::vector<u8> b = c.b;
        const u32 len = (u32)b.size();
        for (int i = 0; i < 4; ++i) b[4 + i] = (u8)(len >> (8 * i));
        f.bytes.insert(f.bytes.end(), b.begin(), b.end());
    }
    return f.with_end();
}

// A version-16 graph of two nodes joined both ways, one list entry each.
struct GraphSpec {
    u32 n = 2, l = 2, e = 2, i = 2;
    u32 edges0 = 1;
    u32 link0 = 1, entry1 = 0, list0 = 1;
    float radius0 = 1.5f, radius1 = 1.5f, weight0 = 2.0f, weight1 = 0.5f;
};
Chunk nav(const GraphSpec& g) {
    Chunk c{{}, 24};
    c.u32_(chunk_tag("NAV1")), c.u32_(0), c.u32_(16), c.u32_(0), c.u32_(g.n), c.u32_(g.l);
    for (u32 k = 0; k < 2; ++k) {
        c.f32_(10.0f * (float)k), c.f32_(0), c.f32_(0);
        c.f32_(k == 0 ? g.radius0 : g.radius1);
        c.u8_(k == 0 ? g.edges0 : 1), c.u16_(0x1234 + k), c.u16_(7), c.u8_(9);
    }
    c.u32_(g.e);
    c.u16_(g.link0), c.u16_(3), c.f32_(g.weight0);
    c.u16_(0), c.u16_(1), c.f32_(g.weight1);
    c.u16_(g.list0), c.pad4();
    c.u16_(1), c.pad4();
    c.u32_(g.i), c.pad4();
    c.u16_(1), c.u16_(g.entry1);
    for (u32 k = 0; k < 2; ++k) c.f32_(1), c.f32_(2), c.f32_(3), c.u16_(5), c.u8_(6), c.u8_(7);
    for (u32 k = 0; k < 6; ++k) c.f32_((float)k);
    for (u32 k = 0; k < 6; ++k) c.u8_(0);
    c.u16_(0), c.u16_(1), c.u8_(0xC0);
    if ((c.b.size() - c.fixed) & 1) c.u8_(0);
    return c;
}

struct MeshSpec {
    u32 k = 2, r = 6, corner = 3, cluster1_items = 4;
    u32 first_quad1 = 3, first_vertex1 = 0, first_material1 = 1;
};
Chunk phen(const MeshSpec& m) {
    Chunk c{{}, 40};
    c.u32_(chunk_tag("PHEN")), c.u32_(0), c.u32_(6), c.u32_(1);
    for (u32 v : {m.k, 4u, 5u, 3u, 3u, m.r}) c.u32_(v);
    for (u32 k = 0; k < 2 && m.k != 0; ++k) {
        c.u32_(k == 0 ? 0 : m.first_quad1), c.u32_(k == 0 ? 0 : m.first_vertex1), c.u32_(12);
        c.u32_(k == 0 ? 1 : m.cluster1_items);
        for (u32 j = 0; j < 6; ++j) c.f32_((float)j);
        c.u32_(k), c.u32_(k == 0 ? 0 : m.first_material1), c.u16_(1), c.u16_(0xEEEE);
    }
    for (u32 v = 0; v < 4; ++v) c.f32_((float)v), c.f32_(0), c.f32_(1);
    for (u32 q = 0; q < 5; ++q) c.u16_(0), c.u16_(1), c.u16_(2), c.u16_(q == 4 ? m.corner : 3);
    for (u32 q = 0; q < 5; ++q) c.u8_(q);
    c.pad4();
    for (u32 s = 0; s < 3; ++s) c.u16_(s);
    c.u16_(0);
    for (u32 t = 0; t < 3; ++t) c.u32_(0xDDDDDDDD);
    c.u16_(0), c.u16_(0xFFFF), c.u16_(7), c.u16_(0);
    c.u32_(5);
    for (u32 j = 0; j < 6; ++j) c.f32_(-(float)j);
    for (u32 r = 0; r < m.r * 12; ++r) c.u8_(r);
    return c;
}

const u32 IDREC_TABLE = 0x08A20000u;
std::vector<std::string> g_names;
std::vector<std::vector<u32>> g_graph, g_mesh;
// When set, each file's graph is dropped after it was looked at, so that the next one loads.
bool g_graph_each_file = false;
std::vector<std::vector<u32>> g_scaled;
// Of each file's mesh, the first bytes of its cluster (word 0), surface id (18) and bounds (20)
// arrays as the load left them: a later file's load gives the arrays back to the heap.
constexpr u32 ARRAY_BYTES = 256;
std::vector<std::map<u32, std::vector<u8>>> g_arrays;

std::vector<u32> graph_state() {
    const u32 g = entry::node_graph_singleton;
    return {get(g, node_graph::loaded), get(g, node_graph::node_count), get(g, node_graph::nodes)};
}

void main_fn(CpuContext& ctx, u32) {
    boot(ctx);
    for (size_t i = 0; i < g_names.size(); ++i) {
        gcall<entry::resource_file_load>(ctx, path_at(g_names[i], 0), 0u);
        g_graph.push_back(graph_state());
        std::vector<u32> mesh(21);
        for (u32 w = 0; w < 21; ++w) mesh[w] = rd32(entry::sim_world_mesh + 4 * w);
        g_mesh.push_back(mesh);
        std::map<u32, std::vector<u8>> arrays;
        for (u32 w : {0u, 18u, 20u})
            if (mesh[w] != 0) arrays[w] = stream_test::bytes_at(mesh[w], ARRAY_BYTES);
        g_arrays.push_back(arrays);
        if (g_graph_each_file) {
            const u32 g = entry::node_graph_singleton, nodes = get(g, node_graph::nodes);
            const u32 edges = get(g, node_graph::loader_array_a);
            g_scaled.push_back({get(nodes, graph_node::node_size), get(nodes + graph_node::size, graph_node::node_size),
                                get(edges, graph_link::length), get(edges + graph_link::size, graph_link::length)});
            set(g, node_graph::nodes, 0u);
        }
    }
}

class WorldChunksTest : public ResourceLoaderFixture {
protected:
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        use_real_heap();
        // Image constants whose values are not known: stand-ins.
        entry::node_graph_scale.set(16.0f);
        put_words(IDREC_TABLE, {1001, 1002});
        entry::idrec_word_table.set(IDREC_TABLE);
        entry::idrec_word_count.set(2);
        g_names.clear(), g_graph.clear(), g_mesh.clear(), g_scaled.clear(), g_arrays.clear();
        g_graph_each_file = false;
    }
    void run(const std::vector<std::pair<std::string, std::vector<u8>>>& files) {
        for (const auto& f : files) g_names.push_back(f.first);
        serve(files);
        run_main(main_fn);
        ASSERT_EQ(fatal_message, "");
    }
};

TEST_F(WorldChunksTest, NodeGraphIsPublishedAndHostileCountsAreRefused) {
    struct Bad {
        const char* what;
        GraphSpec g;
    };
    std::vector<Bad> bad(6);
    bad[0] = {"edge link past the nodes", {}}, bad[0].g.link0 = 2;
    bad[1] = {"edge runs past the edges", {}}, bad[1].g.edges0 = 2;
    bad[2] = {"list entries past the index array", {}}, bad[2].g.list0 = 2;
    bad[3] = {"fewer lists than nodes", {}}, bad[3].g.l = 1;
    bad[4] = {"list entry past the nodes", {}}, bad[4].g.entry1 = 5;
    bad[5] = {"node count above 16 bits", {}}, bad[5].g.n = 0x10000;
    std::vector<std::pair<std::string, std::vector<u8>>> files;
    for (size_t i = 0; i < bad.size(); ++i) files.push_back({"BAD" + std::to_string(i) + ".BIN", file_of({nav(bad[i].g)})});
    files.push_back({"GOOD.BIN", file_of({nav({})})});
    files.push_back({"AGAIN.BIN", file_of({nav({})})});
    run(files);
    for (size_t i = 0; i < bad.size(); ++i) EXPECT_EQ(g_graph[i], (std::vector<u32>{0, 0, 0})) << bad[i].what;

    const u32 g = entry::node_graph_singleton, nodes = get(g, node_graph::nodes);
    ASSERT_NE(nodes, 0u);
    EXPECT_EQ(g_graph[bad.size()], (std::vector<u32>{1, 2, nodes}));
    EXPECT_EQ(g_graph[bad.size() + 1], g_graph[bad.size()]) << "a second graph is refused";
    const u32 edges = get(g, node_graph::loader_array_a);
    EXPECT_EQ(get(g, node_graph::loader_count_a), 2u);
    EXPECT_EQ(get(nodes, graph_node::links), edges);
    EXPECT_EQ(get(nodes + graph_node::size, graph_node::links), edges + graph_link::size);
    EXPECT_EQ(get(nodes + graph_node::size, graph_node::x), 10.0f);
    EXPECT_EQ(get(nodes, graph_node::node_size), 24u) << "1.5 at a scale of 16";
    EXPECT_EQ(get(nodes, graph_node::group), 0x1234u);
    EXPECT_EQ(get(nodes, graph_node::vector_index), 9u);
    EXPECT_EQ(get(edges, graph_link::target), 1u);
    EXPECT_EQ(get(edges, graph_link::attributes), 2u) << "bit 0 is cleared on load";
    EXPECT_EQ(get(edges + graph_link::size, graph_link::attributes), 0u);
    EXPECT_EQ(get(edges, graph_link::length), 32u);
    EXPECT_EQ(get(edges + graph_link::size, graph_link::length), 8u);
    const u32 lists = get(g, node_graph::loader_array_b), indices = get(g, node_graph::loader_array_c);
    EXPECT_EQ(get(g, node_graph::loader_count_b), 2u);
    EXPECT_EQ(get(g, node_graph::loader_count_c), 2u);
    EXPECT_EQ(rd32(lists), indices);
    EXPECT_EQ(rd32(lists + 8), indices + 2);
    EXPECT_EQ(rd16(indices), 1u);
    const u32 tree = get(g, node_graph::tree);
    ASSERT_NE(tree, 0u);
    EXPECT_EQ(rdf(tree + 4 + 20), 5.0f);
    EXPECT_NE(get(g, node_graph::search_records), 0u) << "the search storage was prepared";
}

// Radius and weight times the scale (16) as an unsigned word, of which 16 bits are kept: below
// 2^31 the product is truncated (a negative one keeps its two's-complement bits, a NaN gives
// 0x7FFFFFFF); from 2^31 on the top bit is set and the rest truncated below it, up to the
// largest word.
TEST_F(WorldChunksTest, NodeGraphScaledValuesAtTheEdges) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float two31 = 134217728.0f;  // times 16 gives 2^31
    struct Case {
        float in;
        u32 out;
    };
    const std::vector<Case> cases = {
        {1.5f, 24}, {0.49f, 7}, {nan, 0xFFFF}, {-1.5f, 0xFFE8},
        {two31 - 8.0f, 0xFF80}, {two31, 0}, {two31 + 48.0f, 0x0300}, {2.0f * two31, 0xFFFF},
        {inf, 0xFFFF}, {-inf, 0}, {-two31, 0}, {4.0f * two31, 0xFFFF},
    };
    std::vector<std::pair<std::string, std::vector<u8>>> files;
    for (size_t i = 0; i < cases.size(); i += 4) {
        GraphSpec g;
        g.radius0 = cases[i].in, g.radius1 = cases[i + 1].in, g.weight0 = cases[i + 2].in, g.weight1 = cases[i + 3].in;
        files.push_back({"SCALE" + std::to_string(i) + ".BIN", file_of({nav(g)})});
    }
    g_graph_each_file = true;
    run(files);
    ASSERT_EQ(g_scaled.size() * 4, cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(g_scaled[i / 4][i % 4], cases[i].out) << "case " << i << ": " << cases[i].in;
}

TEST_F(WorldChunksTest, CollisionMeshRunsSurfaceIdsAndHostileCounts) {
    MeshSpec corner, runs, huge, shifted, material, first_quad, triangle;
    corner.corner = 4;
    runs.r = 5;
    huge.k = 0x08000000;
    shifted.first_vertex1 = 1;  // the second part's quads reach vertex 1 + 3 of 4
    material.first_material1 = 3;
    first_quad.first_quad1 = 5;
    triangle.corner = 0xFFFF;  // quad 4 is one triangle
    run({{"CORNER.BIN", file_of({phen(corner)})},
         {"RUNS.BIN", file_of({phen(runs)})},
         {"HUGE.BIN", file_of({phen(huge)})},
         {"SHIFT.BIN", file_of({phen(shifted)})},
         {"MAT.BIN", file_of({phen(material)})},
         {"FQ.BIN", file_of({phen(first_quad)})},
         {"GOOD.BIN", file_of({phen({})})},
         {"TRI.BIN", file_of({phen(triangle)})},
         {"EMPTY.BIN", file_of({phen(MeshSpec{0, 0, 3, 4})})}});
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(g_mesh[i], std::vector<u32>(21, 0)) << "refused file " << i;
    // A chunk whose quad 4 is a triangle loads.
    EXPECT_EQ(g_mesh[7][1], 2u);
    EXPECT_EQ(rd16(g_mesh[7][11] + 8 * 4 + 6), 0xFFFFu);
    const std::vector<u32>& m = g_mesh[6];
    EXPECT_EQ(m[1], 2u);
    EXPECT_EQ(m[2], 5u);
    EXPECT_EQ(m[10], 5u);
    EXPECT_EQ(m[13], 4u);
    EXPECT_EQ(m[15], 3u);
    EXPECT_EQ(m[17], 3u);
    EXPECT_EQ(m[19] & 0xFF, 1u);
    const u32 bounds = m[20];
    ASSERT_EQ(g_arrays[6].size(), 3u);
    const std::vector<u8>&clusters = g_arrays[6][0], &ids = g_arrays[6][18];
    const auto word = [](const std::vector<u8>& b, u32 at) { return (u32)b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (u32)b[at + 3] << 24; };
    const auto half = [](const std::vector<u8>& b, u32 at) { return (u32)b[at] | (u32)b[at + 1] << 8; };
    EXPECT_EQ(m[9], bounds);
    EXPECT_EQ(word(clusters, 40), bounds + 3 * 12);
    EXPECT_EQ(word(clusters, 56 + 40), bounds + 4 * 12);
    EXPECT_EQ(word(clusters, 56), 3u) << "second cluster's first quad";
    EXPECT_EQ(half(clusters, 52), 1u);
    EXPECT_EQ(half(ids, 0), 1001u);
    EXPECT_EQ(half(ids, 2), 0xFFFFu);
    EXPECT_EQ(half(ids, 4), 0xFFFFu) << "beyond the translation table";
    EXPECT_EQ(rdf(entry::sim_world_mesh + 12 + 20), -5.0f);
    EXPECT_EQ(g_arrays[6][20][12 * 6 - 1], (u8)(6 * 12 - 1));
    // A full chunk over the mesh of an earlier one gives that mesh's arrays back to the heap
    // (each once: no block sits twice in its free lists) and keeps its own, which the last,
    // empty chunk leaves alone too. An array of the earlier mesh is live again only where the
    // heap handed its block to the later mesh.
    const std::vector<u32> live = heap_live_blocks();
    const auto is_live = [&](u32 a) { return std::find(live.begin(), live.end(), a) != live.end(); };
    const std::vector<u32> words = {0u, 11u, 12u, 14u, 16u, 18u, 20u};
    std::vector<u32> in_use;
    for (u32 w : words) in_use.push_back(g_mesh[7][w]);
    for (u32 w : words) {
        const u32 earlier = g_mesh[6][w];
        ASSERT_NE(earlier, 0u) << w;
        if (std::find(in_use.begin(), in_use.end(), earlier) == in_use.end()) {
            EXPECT_FALSE(is_live(earlier)) << "array word " << w << " of the earlier mesh";
        }
        EXPECT_TRUE(is_live(g_mesh[7][w])) << "array word " << w << " of the mesh in use";
    }
    EXPECT_TRUE(heap_fast_lists_distinct());
    // K = 0: the geometry goes, the surface arrays and the root stay.
    const std::vector<u32>& e = g_mesh[8];
    for (u32 w : {0u, 1u, 10u, 11u, 12u, 13u, 14u, 15u, 17u, 20u}) EXPECT_EQ(e[w], 0u) << w;
    for (u32 w : {2u, 3u, 9u, 16u, 18u, 19u}) EXPECT_EQ(e[w], g_mesh[7][w]) << w;
}
}  // namespace

}  // namespace resources_world_chunks_test
