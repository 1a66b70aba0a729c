// Islands of the sub-step built from the links the broad phase meets, the step arena they are
// carved from, and the walk over the step-listener table.
#include <gtest/gtest.h>
#include <set>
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
}  // namespace sim_islands_unit_test
