// The node graph of the navigation benchmarks: a grid of nodes 10 apart on the ground, each
// linked to its four neighbours, laid out the way the level loader leaves the graph (nodes, links,
// search records, states, open list and penalties in 64 KB blocks from a base address).
#pragma once
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/toolkit/toolkit.h"

namespace bench {
struct GraphGrid {
    u32 side_x, side_z, base;
    u32 count() const { return side_x * side_z; }
    u32 nodes() const { return base; }
    u32 links() const { return base + 0x10000u; }
    u32 records() const { return base + 0x20000u; }
    u32 states() const { return base + 0x30000u; }
    u32 open() const { return base + 0x40000u; }
    u32 penalties() const { return base + 0x50000u; }
    Vec3 pos(u32 i) const { return Vec3{10.0f * u32_to_f32(i % side_x), 0.0f, 10.0f * u32_to_f32(i / side_x)}; }
};

// Lays the grid out and makes it the level's graph; `flags(i)` gives node i's flag word.
template <typename Flags>
void build_graph_grid(const GraphGrid& grid, Flags&& flags) {
    const u32 g = entry::node_graph_singleton;
    u32 link = grid.links();
    for (u32 i = 0; i < grid.count(); ++i) {
        const u32 a = grid.nodes() + i * graph_node::size;
        guest_fill(a, 0, graph_node::size);
        vec3_put(a, grid.pos(i));
        set(a, graph_node::links, link);
        set(a, graph_node::flags, (u16)flags(i));
        set(a, graph_node::node_size, u16{4});
        const u32 x = i % grid.side_x, z = i / grid.side_x;
        u8 n = 0;
        auto add = [&](u32 t) {
            set(link, graph_link::target, (u16)t);
            set(link, graph_link::attributes, u16{0});
            set(link, graph_link::block_count, u16{0});
            set(link, graph_link::length, u16{10});
            link += graph_link::size;
            ++n;
        };
        if (x > 0) add(i - 1);
        if (x + 1 < grid.side_x) add(i + 1);
        if (z > 0) add(i - grid.side_x);
        if (z + 1 < grid.side_z) add(i + grid.side_x);
        set(a, graph_node::link_count, n);
        set(grid.records() + i * graph_search_record::size, graph_search_record::node, i);
        wr8(grid.penalties() + i, 0);
    }
    set(g, node_graph::node_count, (u16)grid.count());
    set(g, node_graph::nodes, grid.nodes());
    set(g, node_graph::tree, 0u);
    set(g, node_graph::penalties, grid.penalties());
    set(g, node_graph::search_records, grid.records());
    set(g, node_graph::search_states, grid.states());
    set(g, node_graph::open_list, grid.open());
}
}  // namespace bench
