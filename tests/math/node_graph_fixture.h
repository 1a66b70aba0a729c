// Test support for item box trees and the level's node graph: the image constants they read
// (values picked for the tests, since the image is not here), doubles for the two unbuilt
// helpers the tree build calls, a fill callback over host-side boxes, and a maker that lays a
// graph out in guest memory the way the graph loader leaves it.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/item_box_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/node_graph.h"
#include "game/resources/entries.h"
#include "tests/engine/engine_fixture.h"

namespace graph_test {
constexpr float BIG = 1e30f;
// Quantising with 255 steps and decoding with 256 keeps every decoded box around its items.
constexpr float QUANT = 255.0f;
constexpr float STEP = 1.0f / 256.0f;
constexpr float RADIUS_SCALE = 0.5f;  // node radius = size × this, for every operation
constexpr float WEIGHT = 2.0f;
constexpr u32 FILL_CALLBACK = 0x09100000u;

// Six floats as the tree stores a box: low/high for x, then y, then z.
using Box = std::array<float, 6>;

inline std::vector<Box> g_fill_boxes;
inline bool g_fill_writes_centres = false;

inline void put_constants() {
    entry::bbox_centre_half.set(0.5f);
    entry::bbox_root_empty_min.set(BIG);
    entry::bbox_root_empty_max.set(-BIG);
    entry::bbox_split_half.set(0.5f);
    entry::bbox_side_empty_min.set(BIG);
    entry::bbox_side_empty_max.set(-BIG);
    entry::bbox_count_weight.set(0.01f);
    entry::bbox_extent_substitute.set(1.0f);
    entry::bbox_quantise_scale.set(QUANT);
    entry::bbox_child_step_scale.set(STEP);

    entry::node_graph_weight_default.set(WEIGHT);
    entry::node_graph_init_value.set(3.0f);
    entry::node_graph_reset_value.set(4.0f);
    entry::nearest_tree_scale.set(RADIUS_SCALE);
    entry::nearest_tree_start.set(BIG);
    entry::nearest_box_empty_max.set(-BIG);
    // First box: x and z within ±5 of the point, y within ±10. Second: ±50 and −20..+20.
    entry::nearest_box_614.set(5.0f);
    entry::nearest_box_618.set(10.0f);
    entry::nearest_box_608.set(20.0f);
    entry::nearest_box_604.set(50.0f);
    entry::nearest_box_60c.set(100.0f);
    entry::nearest_box_610.set(40.0f);
    entry::nearest_scan_start.set(BIG);
    entry::nearest_scan_scale.set(RADIUS_SCALE);
    entry::contains_point_scale.set(RADIUS_SCALE);
    entry::point_in_node_scale.set(RADIUS_SCALE);
    entry::link_cost_length_scale.set(1.0f);
    entry::open_pop_start.set(BIG);
    for (u32 i = 0; i < 3; ++i) wrf(entry::vec3_zero + 4 * i, 0.25f * (float)(i + 1));
}

// Writes the host boxes; gives 1 (centres written too) when g_fill_writes_centres is set.
inline void fill_double(CpuContext& ctx, u32) {
    const u32 n = ctx.a0(), boxes = ctx.a1(), centres = ctx.a2();
    for (u32 i = 0; i < n; ++i) {
        for (u32 j = 0; j < 6; ++j) wrf(boxes + 24 * i + 4 * j, g_fill_boxes[i][j]);
        if (g_fill_writes_centres)
            for (u32 k = 0; k < 3; ++k) wrf(centres + 12 * i + 4 * k, g_fill_boxes[i][2 * k]);
    }
    ctx.v0() = g_fill_writes_centres ? 1 : 0;
}

inline bool meets(const Box& a, const Box& b) {
    for (u32 k = 0; k < 3; ++k)
        if (!(a[2 * k] <= b[2 * k + 1] && b[2 * k] <= a[2 * k + 1])) return false;
    return true;
}

// A node of a test graph and its links (target, attributes, length).
struct Link {
    u16 target, attributes, length;
};
struct Node {
    float x, y, z;
    u16 size = 2, group = 0;
    std::vector<Link> links;
    u8 penalty = 0;
};
}  // namespace graph_test

class GraphFixture : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        graph_test::put_constants();
        graph_test::g_fill_writes_centres = false;
        register_double(graph_test::FILL_CALLBACK, graph_test::fill_double);
    }

    static u32 build_tree(CpuContext& ctx, const std::vector<graph_test::Box>& boxes) {
        graph_test::g_fill_boxes = boxes;
        return gcall<entry::bbox_tree_build>(ctx, (u32)boxes.size(), graph_test::FILL_CALLBACK);
    }

    // Lays the graph out in the singleton as the loader would (nodes, one block of links,
    // penalties, a tree over the nodes' spheres) and prepares the search arrays.
    static u32 load_graph(CpuContext& ctx, const std::vector<graph_test::Node>& nodes, bool with_tree = true) {
        using namespace graph_test;
        const u32 g = entry::node_graph_singleton;
        gcall<entry::node_graph_static_init_ctor>(ctx);
        const u32 n = (u32)nodes.size();
        u32 total_links = 0;
        for (const Node& nd : nodes) total_links += (u32)nd.links.size();
        const u32 node_block = gcall<entry::cxx_operator_new_array>(ctx, graph_node::size * std::max(n, 1u));
        const u32 link_block = gcall<entry::cxx_operator_new_array>(ctx, graph_link::size * std::max(total_links, 1u));
        const u32 penalties = gcall<entry::cxx_operator_new_array>(ctx, std::max(n, 1u));
        u32 next_link = link_block;
        for (u32 i = 0; i < n; ++i) {
            const Node& nd = nodes[i];
            const u32 a = node_block + i * graph_node::size;
            guest_fill(a, 0, graph_node::size);
            set(a, graph_node::x, nd.x);
            set(a, graph_node::y, nd.y);
            set(a, graph_node::z, nd.z);
            set(a, graph_node::links, next_link);
            set(a, graph_node::group, nd.group);
            set(a, graph_node::link_count, (u8)nd.links.size());
            set(a, graph_node::node_size, nd.size);
            wr8(penalties + i, nd.penalty);
            for (const Link& l : nd.links) {
                set(next_link, graph_link::target, l.target);
                set(next_link, graph_link::attributes, l.attributes);
                set(next_link, graph_link::block_count, u16{0});
                set(next_link, graph_link::length, l.length);
                next_link += graph_link::size;
            }
        }
        set(g, node_graph::node_count, (u16)n);
        set(g, node_graph::nodes, node_block);
        set(g, node_graph::loader_array_a, link_block);
        set(g, node_graph::penalties, penalties);
        if (with_tree && n > 0) {
            std::vector<Box> boxes;
            for (const Node& nd : nodes) {
                const float r = (float)nd.size * RADIUS_SCALE;
                boxes.push_back(Box{nd.x - r, nd.x + r, nd.y - r, nd.y + r, nd.z - r, nd.z + r});
            }
            set(g, node_graph::tree, build_tree(ctx, boxes));
        }
        if (n > 0) {
            set(g, node_graph::loaded, u8{1});
            gcall<entry::node_graph_prepare_search>(ctx, g);
        }
        return g;
    }
};
