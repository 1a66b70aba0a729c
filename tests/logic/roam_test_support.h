// What the tests of the roaming behaviour nodes (kinds 1004 and 1006) share: a small navigation
// graph, the main generator's state some draws ahead, and a vector comparison.
#pragma once
#include <initializer_list>
#include <utility>
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "tests/logic/kind_node_fixture.h"

namespace logic_test {
// The graph's nodes at `at`, laid out from `base`, each `node_size` big with one open link so
// that order children keep walking (a size as big as the level settles every route query on
// its first node). No positions: a graph without nodes.
inline void roam_graph(u32 base, std::initializer_list<Vec3> at, u16 node_size = 200) {
    u32 i = 0;
    for (const Vec3 p : at) {
        const u32 n = base + i * graph_node::size;
        guest_fill(n, 0, graph_node::size);
        vec3_put(n, p);
        set(n, graph_node::node_size, node_size);
        const u32 link = base + 0x200 + 8 * i;
        guest_fill(link, 0, 8);
        set(n, graph_node::links, link);
        set(n, graph_node::link_count, u8{1});
        ++i;
    }
    set(entry::node_graph_singleton, node_graph::node_count, (u16)i);
    set(entry::node_graph_singleton, node_graph::nodes, i != 0 ? base : 0u);
    set(entry::node_graph_singleton, node_graph::tree, 0u);
}

// The main generator's two words now, and after `draws` more draws.
inline std::pair<u32, u32> rng_now() { return {rd32(entry::rng_main), rd32(entry::rng_main + 4)}; }
inline std::pair<u32, u32> rng_after(u32 draws) {
    auto [s0, s1] = rng_now();
    for (u32 i = 0; i < draws; ++i) {
        const u32 next = guest_sll(s0, 16) + guest_sra(s0, 16) + s1;
        s0 = next;
        s1 += next;
    }
    return {s0, s1};
}

inline void expect_vec_near(Vec3 got, Vec3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}
}  // namespace logic_test
