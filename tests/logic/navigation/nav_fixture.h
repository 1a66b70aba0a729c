// Test support for the kind-C navigation: fresh memory with the game heap and the three path
// pools, the image constants the graph searches read (values picked for the tests), a node graph
// laid out at fixed addresses the way the loader leaves it, and an agent with an entity whose
// position and rotation queries read two records of the test.
#pragma once
#include <vector>
#include "game/logic/core/logic_node.h"
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/graph_search.h"
#include "game/logic/pool/path_pools.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "tests/support/guest_fixture.h"

namespace nav_test {
constexpr u32 NODES = 0x09A00000u;
constexpr u32 LINKS = 0x09A10000u;
constexpr u32 RECORDS = 0x09A20000u;
constexpr u32 STATES = 0x09A30000u;
constexpr u32 OPEN = 0x09A40000u;
constexpr u32 PENALTIES = 0x09A50000u;
constexpr u32 POINT_A = 0x09A60000u, POINT_B = 0x09A60010u, POINT_C = 0x09A60020u, MODE = 0x09A60030u;
constexpr u32 AGENT = 0x09A70000u;
constexpr u32 ENTITY = 0x09A70100u;     // its root sits at the entity itself
constexpr u32 ENTITY_VT = 0x09A70400u;  // the entity class's table (the root offset 12 bytes before)
constexpr u32 ENTITY_POS = 0x09A70500u;
constexpr u32 ENTITY_ROT = 0x09A70510u;
constexpr u32 ENTITY_SECOND = 0x09A70540u;
constexpr u32 FN_POSITION = 0x09A80000u, FN_ROTATION = 0x09A80010u, FN_SECOND = 0x09A80020u;
constexpr float INVALID_COST = 1.0e9f;
constexpr float MAX_SPEED = 4.0f;

struct Link {
    u16 target, attributes = 0;
};
struct Node {
    float x, y, z;
    std::vector<Link> links;
    u16 flags = 0;
    u16 size = 2;
};

// A line of n nodes 10 apart on x, each linked both ways to its neighbours.
inline std::vector<Node> chain(u32 n) {
    std::vector<Node> nodes;
    for (u32 i = 0; i < n; ++i) {
        Node nd{10.0f * (float)i, 0.0f, 0.0f, {}};
        if (i > 0) nd.links.push_back({(u16)(i - 1)});
        if (i + 1 < n) nd.links.push_back({(u16)(i + 1)});
        nodes.push_back(nd);
    }
    return nodes;
}

inline void put_vec(u32 at, Vec3 v) { vec3_put(at, v); }

inline void entity_position(CpuContext& ctx, u32) { ctx.v0() = ENTITY_POS; }
inline void entity_rotation(CpuContext& ctx, u32) { ctx.v0() = ENTITY_ROT; }
inline void entity_second(CpuContext& ctx, u32) { ctx.v0() = ENTITY_SECOND; }
}  // namespace nav_test

class NavFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        entry::nearest_scan_start.set(1.0e30f);
        entry::nearest_scan_scale.set(0.5f);
        entry::link_cost_length_scale.set(1.0f);
        entry::open_pop_start.set(1.0e30f);
        entry::segment_clamp_hi.set(1.0f);
        entry::graph_invalid_node_cost.set(nav_test::INVALID_COST);
        for (u32 i = 0; i < 3; ++i) wrf(entry::vec3_zero + 4 * i, 0.0f);
        entry::graph_goal_index.set(GRAPH_GOAL_NONE);
        pools(4, 4, 4);
        // The agent and its entity.
        set(nav_test::AGENT, node_agent::entity, nav_test::ENTITY);
        set(nav_test::AGENT, node_agent::max_speed, nav_test::MAX_SPEED);
        set(nav_test::AGENT, node_agent::mode, 3u);
        put_word(nav_test::ENTITY, nav_test::ENTITY_VT);
        put_word(nav_test::ENTITY_VT - 12, 0u);
        put_word(nav_test::ENTITY_VT + 0x14, nav_test::FN_POSITION);
        put_word(nav_test::ENTITY_VT + 0x18, nav_test::FN_ROTATION);
        put_word(nav_test::ENTITY_VT + 0x38, nav_test::FN_SECOND);
        register_double(nav_test::FN_POSITION, nav_test::entity_position);
        register_double(nav_test::FN_ROTATION, nav_test::entity_rotation);
        register_double(nav_test::FN_SECOND, nav_test::entity_second);
        facing(Vec3{0.0f, 0.0f, 1.0f});
    }
    void TearDown() override {
        gcall<entry::block_pools_destroy>(ctx);
        GuestFixture::TearDown();
    }

    // The three path pools with these numbers of 32-, 96- and 384-byte blocks.
    void pools(u32 small, u32 medium, u32 large) {
        gcall<entry::block_pools_destroy>(ctx);
        entry::path_pool_small_count.set(small);
        entry::path_pool_medium_count.set(medium);
        entry::path_pool_large_count.set(large);
        gcall<entry::block_pools_create>(ctx);
    }
    // The block size of the pool that holds `block`, 0 for none.
    static u32 pool_block_size(u32 block) {
        for (const u32 rec : {entry::path_pool_small.get(), entry::path_pool_medium.get(), entry::path_pool_large.get()}) {
            const u32 area = get(rec, block_pool::area);
            const u32 span = (u32)get(rec, block_pool::block_size) * (u32)get(rec, block_pool::count);
            if (block >= area && block < area + span) return (u32)get(rec, block_pool::block_size);
        }
        return 0;
    }
    static i32 blocks_in_use() {
        i32 n = 0;
        for (const u32 rec : {entry::path_pool_small.get(), entry::path_pool_medium.get(), entry::path_pool_large.get()})
            n += get(rec, block_pool::in_use);
        return n;
    }

    static void load(const std::vector<nav_test::Node>& nodes) {
        using namespace nav_test;
        const u32 g = entry::node_graph_singleton;
        u32 link = LINKS;
        for (u32 i = 0; i < nodes.size(); ++i) {
            const Node& nd = nodes[i];
            const u32 a = NODES + i * graph_node::size;
            guest_fill(a, 0, graph_node::size);
            vec3_put(a, Vec3{nd.x, nd.y, nd.z});
            set(a, graph_node::links, link);
            set(a, graph_node::flags, nd.flags);
            set(a, graph_node::link_count, (u8)nd.links.size());
            set(a, graph_node::node_size, nd.size);
            for (const Link& l : nd.links) {
                set(link, graph_link::target, l.target);
                set(link, graph_link::attributes, l.attributes);
                set(link, graph_link::block_count, u16{0});
                set(link, graph_link::length, u16{10});
                link += graph_link::size;
            }
            set(RECORDS + i * graph_search_record::size, graph_search_record::node, i);
        }
        set(g, node_graph::node_count, (u16)nodes.size());
        set(g, node_graph::nodes, NODES);
        set(g, node_graph::tree, 0u);
        set(g, node_graph::penalties, PENALTIES);
        set(g, node_graph::search_records, RECORDS);
        set(g, node_graph::search_states, STATES);
        set(g, node_graph::open_list, OPEN);
    }
    static Vec3 node_pos(u32 i) { return vec3_at(nav_test::NODES + i * graph_node::size); }

    static void facing(Vec3 f) {
        for (u32 i = 0; i < 9; ++i) wrf(nav_test::ENTITY_ROT + 4 * i, 0.0f);
        wrf(nav_test::ENTITY_ROT + 8, f.x);
        wrf(nav_test::ENTITY_ROT + 20, f.y);
        wrf(nav_test::ENTITY_ROT + 32, f.z);
    }
};
