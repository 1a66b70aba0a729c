// Islands of the sub-step built from the links the broad phase meets, the step arena they are
// carved from, and the walk over the step-listener table.
#include <gtest/gtest.h>
#include <cmath>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world.h"
#include "tests/support/guest_fixture.h"

namespace sim_islands_unit_test {
constexpr u32 BODIES = 0x08D00000u, ARENA = 0x08D10000u, ARENA_BYTES = 0x1000;
constexpr u32 LINK_A = 0x08D20000u, LINK_B = 0x08D20020u, LINK_C = 0x08D20040u;
constexpr u32 TABLE = 0x08D30000u, BUCKETS = 0x08D30100u, NODES = 0x08D30200u, ITER = 0x08D30300u;

class SimIslands : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        arena(ARENA_BYTES);
        entry::sim_island_list.set(0);
    }
    void arena(u32 bytes) {
        entry::sim_step_arena_base.set(ARENA);
        entry::sim_step_arena_cur.set(ARENA);
        entry::sim_step_arena_end.set(ARENA + bytes);
    }
    u32 body(u32 i, u32 flags = 0) {
        const u32 b = BODIES + simbody::size * i;
        guest_fill(b, 0, simbody::size);
        set(b, simbody::flags, flags);
        return b;
    }
    void add(u32 a, u32 b, u32 link) { gcall<entry::sim_island_add_link>(ctx, a, b, link); }
    std::vector<u32> items(u32 head) {
        std::vector<u32> out;
        for (u32 n = head; n != 0 && out.size() < 64; n = get(n, snode::next)) out.push_back(get(n, snode::item));
        return out;
    }
    std::multiset<u32> bodies_of(u32 island) {
        const auto v = items(get(island, sisland::bodies));
        return {v.begin(), v.end()};
    }
    std::multiset<u32> links_of(u32 island) {
        const auto v = items(get(island, sisland::links));
        return {v.begin(), v.end()};
    }
    u32 islands() {
        u32 n = 0;
        for (u32 g = entry::sim_island_list.get(); g != 0 && n < 64; g = get(g, sisland::next)) ++n;
        return n;
    }
};

TEST_F(SimIslands, LinksToStaticAndKinematicBodiesJoinTheMovingBodysIsland) {
    for (const u32 held : {simbody::bit(simbody::STATIC), simbody::bit(simbody::KINEMATIC)}) {
        arena(ARENA_BYTES);
        entry::sim_island_list.set(0);
        const u32 a = body(0), s = body(1, held), t = body(2, held);
        add(a, s, LINK_A);
        const u32 g = get(a, simbody::island);
        ASSERT_NE(g, 0u);
        EXPECT_EQ(get(s, simbody::island), 0u);
        EXPECT_EQ(bodies_of(g), (std::multiset<u32>{a}));
        EXPECT_EQ(links_of(g), (std::multiset<u32>{LINK_A}));
        // Met again (another shared cell), and from the other side: still one node each.
        add(a, s, LINK_A);
        add(s, a, LINK_A);
        add(t, a, LINK_B);
        EXPECT_EQ(links_of(g), (std::multiset<u32>{LINK_A, LINK_B}));
        EXPECT_EQ(bodies_of(g), (std::multiset<u32>{a}));
        EXPECT_EQ(islands(), 1u);
        // Bodies only: no link node.
        add(a, s, 0);
        EXPECT_EQ(links_of(g).size(), 2u);
    }
}

TEST_F(SimIslands, IslandsMergeWhenALinkJoinsThem) {
    const u32 a = body(0), b = body(1), c = body(2), d = body(3);
    add(a, b, LINK_A);
    add(c, d, LINK_B);
    const u32 g1 = get(a, simbody::island), g2 = get(c, simbody::island);
    ASSERT_NE(g1, g2);
    add(a, b, LINK_A);  // same island: found again, not added twice
    add(b, c, LINK_C);
    for (const u32 x : {a, b, c, d}) EXPECT_EQ(get(x, simbody::island), g1);
    EXPECT_EQ(bodies_of(g1), (std::multiset<u32>{a, b, c, d}));
    EXPECT_EQ(links_of(g1), (std::multiset<u32>{LINK_A, LINK_B, LINK_C}));
    // The emptied island stays listed with two empty lists.
    EXPECT_EQ(islands(), 2u);
    EXPECT_EQ(get(g2, sisland::bodies), 0u);
    EXPECT_EQ(get(g2, sisland::links), 0u);
    // A moving body without island joins the other's island with its link.
    const u32 e = body(4);
    add(e, d, LINK_A + 0x60);
    EXPECT_EQ(get(e, simbody::island), g1);
    EXPECT_EQ(bodies_of(g1).count(e), 1u);
}

TEST_F(SimIslands, ArenaExhaustionSkipsRecordsAndNeverWraps) {
    // Room for the island and the link node only: the first body keeps the island in its
    // field without a node, and every later carve fails with the cursor at the end.
    arena(sisland::size + snode::size);
    const u32 a = body(0), b = body(1);
    add(a, b, LINK_A);
    const u32 g = get(a, simbody::island);
    ASSERT_NE(g, 0u);
    EXPECT_EQ(get(b, simbody::island), g);
    EXPECT_TRUE(bodies_of(g).empty());
    EXPECT_EQ(links_of(g), (std::multiset<u32>{LINK_A}));
    EXPECT_EQ(entry::sim_step_arena_cur.get(), ARENA + sisland::size + snode::size);
    const u32 c = body(2), d = body(3);
    add(c, d, LINK_B);
    EXPECT_EQ(get(c, simbody::island), 0u);
    EXPECT_EQ(entry::sim_step_arena_cur.get(), entry::sim_step_arena_end.get());
    // A cursor close to the top of the address space stays at the end instead of wrapping.
    entry::sim_step_arena_base.set(0xFFFFFFF0u);
    entry::sim_step_arena_cur.set(0xFFFFFFF8u);
    entry::sim_step_arena_end.set(0xFFFFFFFCu);
    EXPECT_EQ(sim_step_arena_carve(snode::size), 0u);
    EXPECT_EQ(entry::sim_step_arena_cur.get(), 0xFFFFFFFCu);
    // No arena at all: every carve fails.
    entry::sim_step_arena_base.set(0);
    entry::sim_step_arena_cur.set(0);
    entry::sim_step_arena_end.set(0);
    EXPECT_EQ(sim_step_arena_carve(snode::size), 0u);
}

TEST_F(SimIslands, ListenerIteratorSkipsEmptyBucketsAndDeadNodes) {
    // Buckets: [0] empty, [1] dead -> live, [2] empty, [3] live -> dead, [4] empty.
    const u32 n[4] = {NODES, NODES + 16, NODES + 32, NODES + 48};
    put_words(TABLE, {BUCKETS, 5});
    put_words(BUCKETS, {0, n[0], 0, n[2], 0});
    put_words(n[0], {0x100, n[1], 0});
    put_words(n[1], {0x101, 0, 1});
    put_words(n[2], {0x102, n[3], 1});
    put_words(n[3], {0x103, 0, 0});
    put_words(ITER, {TABLE, 0, 0});
    std::vector<u32> seen;
    for (int k = 0; k < 8; ++k) {
        gcall<entry::sim_listener_iter_next>(ctx, ITER);
        const u32 node = rd32(ITER + 8);
        if (node == 0) break;
        seen.push_back(rd32(node));
    }
    EXPECT_EQ(seen, (std::vector<u32>{0x101, 0x102}));
    EXPECT_EQ(rd32(ITER + 8), 0u);
    // At the end it stays at the end.
    gcall<entry::sim_listener_iter_next>(ctx, ITER);
    EXPECT_EQ(rd32(ITER + 8), 0u);
}

// ---- Hash grid ------------------------------------------------------------------------------
constexpr u32 GRID = 0x08D40000u, BLOCK = 0x08D50000u, BOX = 0x08D40100u;

class SimGrid : public SimIslands {
protected:
    void SetUp() override {
        SimIslands::SetUp();
        put_float(entry::sim_grid_cell_offset.addr, 0.5f);
        put_float(entry::sim_grid_size_limit.addr, 100.0f);
        reset();
    }
    void reset() {
        guest_fill(GRID, 0, 140);
        put_words(GRID + 124, {BLOCK, BLOCK});
        put_float(GRID + 136, 1.0f);
    }
    void insert(u32 b, std::initializer_list<float> box, bool search, bool ins) {
        u32 i = 0;
        for (const float f : box) put_float(BOX + 4 * i++, f);
        gcall<entry::sim_grid_insert_box>(ctx, GRID, b, BOX, search ? 1u : 0u, ins ? 1u : 0u);
    }
    // Every (key, body) node in the grid.
    std::multiset<std::pair<u32, u32>> nodes() {
        std::multiset<std::pair<u32, u32>> out;
        for (u32 k = 0; k < 31; ++k)
            for (u32 n = rd32(GRID + 4 * k); n != 0 && out.size() < 64; n = rd32(n + 8)) {
                EXPECT_EQ(rd32(n + 4) % 31, k);
                out.insert({rd32(n + 4), rd32(n)});
            }
        return out;
    }
};

TEST_F(SimGrid, CellsKeysAndLimits) {
    const u32 b = body(0);
    struct Case {
        std::initializer_list<float> box;
        std::multiset<std::pair<u32, u32>> want;
    } cases[] = {
        {{1.5f, 1.5f, 0, 0, 0, 0}, {{14u, b}}},                                  // halfway: away from zero
        {{-1.5f, -1.5f, 0, 0, 0, 0}, {{(u32)-14, b}}},                           // halfway below zero too
        {{0, 0, 0.6f, 0.6f, 0, 0}, {{503u, b}}},
        {{0, 0, 0, 0, -0.7f, -0.7f}, {{(u32)-24847, b}}},
        {{0.4f, 1.2f, 0, 0, 0, 0}, {{0u, b}, {7u, b}}},                          // two cells
        {{0, 200, 0, 0, 0, 0}, {}},                                              // too large
        {{NAN, 0, 0, 0, 0, 0}, {}},                                              // not finite
        {{0, 0, -INFINITY, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        reset();
        insert(b, c.box, false, true);
        insert(b, c.box, false, true);  // entered again: still one node per cell
        EXPECT_EQ(nodes(), c.want) << "case " << (&c - cases);
    }
    // The largest size seen counts boxes too large to enter.
    reset();
    EXPECT_EQ(rdf(GRID + 132), 0.0f);
    insert(b, {0, 200, 0, 0, 0, 0}, false, true);
    EXPECT_EQ(rdf(GRID + 132), 200.0f);
    // A box reaching past the int32 range saturates at 0x7FFFFFFF; the loops still end.
    put_float(GRID + 136, 1.0e9f);
    put_float(entry::sim_grid_size_limit.addr, 1.0e30f);
    insert(b, {0, 0, 0, 0, 3.0f, 1.0e-7f + 3.0f}, false, true);
    EXPECT_EQ(nodes().size(), 1u);
}

TEST_F(SimGrid, FullNodeBlockDropsInsertionsSilently) {
    // Leave room for exactly one node before the block end.
    put_words(GRID + 124, {BLOCK + 0x20000 - 13, BLOCK});
    insert(body(0), {0, 0, 0, 0, 0, 0}, false, true);
    insert(body(1), {0, 0, 0, 0, 0, 0}, false, true);
    EXPECT_EQ(nodes().size(), 1u);
    EXPECT_EQ(rd32(GRID + 124), BLOCK + 0x20000);
    insert(body(2), {0, 0, 0, 0, 0, 0}, false, true);
    EXPECT_EQ(rd32(GRID + 124), BLOCK + 0x20000) << "stays at the block end";
}

TEST_F(SimGrid, PairFilterRefusesBeforeAnyLink) {
    auto pair = [&](u32 a, u32 b) { return gcall<entry::sim_link_find_or_create>(ctx, a, b, 1u); };
    auto make = [&](u32 i, i32 id, u32 groups, u32 mask) {
        const u32 b = body(i);
        set(b, simbody::id, id);
        set(b, simbody::ignored_id, -1);
        set(b, simbody::category_mask, groups);
        set(b, simbody::accept_mask, mask);
        for (u32 k = 0; k < 3; ++k) put_words(b + simbody::bounds + 8 * k, {0, 0x3F800000u});
        return b;
    };
    u32 a = make(0, 1, 1, 1), b = make(1, 2, 2, 2);
    EXPECT_EQ(pair(a, b), 0u) << "groups do not meet the masks";
    a = make(0, 1, 1, 2), b = make(1, 2, 2, 1);
    set(a, simbody::ignored_id, 2);
    EXPECT_EQ(pair(a, b), 0u);
    EXPECT_EQ(pair(b, a), 0u);
    set(a, simbody::ignored_id, -1);
    set(b, simbody::flags, simbody::bit(simbody::DISABLED));
    EXPECT_EQ(pair(a, b), 0u);
    set(b, simbody::flags, 0u);
    put_float(b + simbody::bounds, 1.5f);  // apart along x
    put_float(b + simbody::bounds + 4, 2.0f);
    EXPECT_EQ(pair(a, b), 0u);
    EXPECT_EQ(entry::sim_link_list.get(), 0u);
    EXPECT_EQ(islands(), 0u);
}
}  // namespace sim_islands_unit_test
