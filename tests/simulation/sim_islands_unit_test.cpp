// Islands of the sub-step built from the links the broad phase meets, the step arena they are
// carved from, and the walk over the step-listener table.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>
#include "game/simulation/sim_records.h"
#include "game/simulation/sim_world.h"
#include "tests/support/guest_fixture.h"

namespace sim_islands_unit_test {
constexpr u32 BODIES = 0x08D00000u, ARENA_BYTES = 0x1000;
u32 ARENA = 0;  // where the step arena's free part starts (set by arena())
constexpr u32 LINK_A = 0x08D20000u, LINK_B = 0x08D20020u, LINK_C = 0x08D20040u;
constexpr u32 TABLE = 0x08D30000u, BUCKETS = 0x08D30100u, NODES = 0x08D30200u, ITER = 0x08D30300u;

class SimIslands : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();  // the step arena comes from the game heap, as the start-up makes it
        arena(ARENA_BYTES);
        entry::sim_island_list.set(0);
    }
    // The step arena as the simulation file's start-up makes it, with its cursor moved so that
    // `bytes` are left.
    void arena(u32 bytes) {
        if (entry::sim_step_arena_base.get() == 0) gcall<entry::sim_static_init_arena_ctor>(ctx);
        ASSERT_GE(entry::sim_step_arena_end.get() - entry::sim_step_arena_base.get(), bytes);
        ARENA = entry::sim_step_arena_end.get() - bytes;
        entry::sim_step_arena_cur.set(ARENA);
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

// ---- Pairing through the link pool -------------------------------------------------------------
// The link pool gets one chunk placed by hand (room for every link a test makes), so each link
// comes from the real pool allocation without reaching the game heap.
constexpr u32 POOL_AREA = 0x08D60000u, POOL_CHUNK = 0x08D5FF00u, POOL_ELEMS = 512;

class SimGridPairs : public SimGrid {
protected:
    void SetUp() override {
        SimGrid::SetUp();
        put_float(entry::sim_link_share_unit.addr, 1.0f);
        entry::sim_link_list.set(0);
        entry::sim_link_count.set(0);
        const u32 esize = simlink::size;
        for (u32 i = 0; i < POOL_ELEMS; ++i) wr32(POOL_AREA + i * esize, i + 1 < POOL_ELEMS ? POOL_AREA + (i + 1) * esize : 0u);
        put_words(POOL_CHUNK, {POOL_AREA, POOL_AREA, 0, 0});
        put_words(entry::sim_link_pool, {POOL_CHUNK, POOL_ELEMS, esize});
    }
    // A pairable body with its bounds; the box handed to the grid is the body's own.
    u32 make(u32 i, i32 id, const float box[6], u32 groups = 1, u32 mask = 1) {
        const u32 b = body(i);
        set(b, simbody::id, id);
        set(b, simbody::ignored_id, -1);
        set(b, simbody::category_mask, groups);
        set(b, simbody::accept_mask, mask);
        for (u32 k = 0; k < 6; ++k) put_float(b + simbody::bounds + 4 * k, box[k]);
        return b;
    }
    void file(u32 b, bool search = true) {
        gcall<entry::sim_grid_insert_box>(ctx, GRID, b, b + simbody::bounds, search ? 1u : 0u, 1u);
    }
    // The link keys in the world list.
    std::multiset<u32> keys() {
        std::multiset<u32> out;
        for (u32 e = entry::sim_link_list.get(); e != 0 && out.size() < POOL_ELEMS; e = get(e, simlink::list_next))
            out.insert(get(e, simlink::key));
        return out;
    }
};

TEST_F(SimGridPairs, MovingBodiesPairLikeABruteForceOverlapTest) {
    // Random boxes of sizes below and above the cell size, some sharing a face, some over the
    // size limit; groups and masks that sometimes refuse; one body naming another as ignored.
    put_float(GRID + 136, 0.5f);
    put_float(entry::sim_grid_size_limit.addr, 6.0f);
    u32 seed = 12345u;
    auto rnd = [&] { return (float)((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
    constexpr u32 N = 40;
    u32 b[N];
    float box[N][6];
    for (u32 i = 0; i < N; ++i) {
        for (u32 k = 0; k < 3; ++k) {
            const float lo = (float)(int)(rnd() * 16) * 0.5f - 4.0f;
            const float len = i % 9 == 8 ? 7.0f : (float)(int)(rnd() * 6) * 0.5f;
            box[i][2 * k] = lo;
            box[i][2 * k + 1] = lo + len;
        }
        const u32 groups = i % 7 == 3 ? 2u : 1u, mask = i % 11 == 5 ? 2u : 3u;
        b[i] = make(i, (i32)i, box[i], groups, mask);
    }
    set(b[4], simbody::ignored_id, 9);
    for (u32 i = 0; i < N; ++i) file(b[i]);
    std::multiset<u32> want;
    for (u32 i = 0; i < N; ++i)
        for (u32 j = i + 1; j < N; ++j) {
            const u32 gi = get(b[i], simbody::category_mask), gj = get(b[j], simbody::category_mask);
            bool meet = (gi & get(b[j], simbody::accept_mask)) != 0 && (gj & get(b[i], simbody::accept_mask)) != 0 &&
                        !((i == 4 && j == 9) || (i == 9 && j == 4));
            for (u32 k = 0; k < 3; ++k) meet = meet && box[i][2 * k] <= box[j][2 * k + 1] && box[j][2 * k] <= box[i][2 * k + 1];
            float si = 0, sj = 0;
            for (u32 k = 0; k < 3; ++k) {
                si = std::max(si, box[i][2 * k + 1] - box[i][2 * k]);
                sj = std::max(sj, box[j][2 * k + 1] - box[j][2 * k]);
            }
            if (meet && si <= 6.0f && sj <= 6.0f) want.insert(i + (j << 16));
        }
    ASSERT_GT(want.size(), 10u) << "the scene should pair a good number of bodies";
    EXPECT_EQ(keys(), want);
    EXPECT_EQ(entry::sim_link_count.get(), (u32)want.size());
    // Filing everything again meets the same pairs: links are found again, not made twice.
    entry::sim_step_stamp.set(entry::sim_step_stamp.get() + 1);
    for (u32 i = 0; i < N; ++i) file(b[i]);
    EXPECT_EQ(keys(), want);
}

TEST_F(SimGridPairs, PairingRules) {
    const float unit[6] = {0, 1, 0, 1, 0, 1};
    // Equal ids give the key id + (id << 16); the link holds the earlier body first when ids tie.
    u32 a = make(0, 5, unit), c = make(1, 5, unit);
    file(a);
    file(c);
    ASSERT_EQ(keys(), (std::multiset<u32>{5u + (5u << 16)}));
    const u32 e = entry::sim_link_list.get();
    EXPECT_EQ(get(e, simlink::body_a), a);
    EXPECT_EQ(get(e, simlink::body_b), c);
    EXPECT_EQ(get(e, simlink::tag), -1);
    EXPECT_EQ(get(a, simbody::island), get(c, simbody::island));
    // A body that names the other as its ignored one never pairs, whichever comes first.
    for (const bool ignored_first : {false, true}) {
        reset();
        entry::sim_link_list.set(0);
        a = make(0, 1, unit), c = make(1, 2, unit);
        set(ignored_first ? a : c, simbody::ignored_id, ignored_first ? 2 : 1);
        file(a);
        file(c);
        EXPECT_TRUE(keys().empty()) << ignored_first;
    }
    // Groups: a pair meets when each accept mask takes the other's category.
    reset();
    entry::sim_link_list.set(0);
    a = make(0, 1, unit, 4, 8), c = make(1, 2, unit, 8, 4);
    file(a);
    file(c);
    EXPECT_EQ(keys(), (std::multiset<u32>{1u + (2u << 16)}));
    // A body filed without searching is met by later searchers but meets nobody itself.
    reset();
    entry::sim_link_list.set(0);
    a = make(0, 1, unit), c = make(1, 2, unit);
    file(a, false);
    file(c, false);
    EXPECT_TRUE(keys().empty());
    file(make(2, 3, unit));
    EXPECT_EQ(keys(), (std::multiset<u32>{1u + (3u << 16), 2u + (3u << 16)}));
}

TEST_F(SimGridPairs, BoxOverTwoCellsOfOneKeyMeetsEachBodyOnce) {
    // Cells (0, 7, 0) and (503, 0, 0) share the key 3521; the big box covers both, the small
    // one sits in the first. With the small one filed first, the big one meets it in the first
    // cell, files itself there and stops at its own node in the second.
    put_float(entry::sim_grid_size_limit.addr, 1000.0f);
    const float small[6] = {0, 0.2f, 7, 7.2f, 0, 0.2f}, big[6] = {0, 503, 0, 7, 0, 0.2f};
    for (const bool small_first : {true, false}) {
        reset();
        arena(ARENA_BYTES);
        entry::sim_island_list.set(0);
        entry::sim_link_list.set(0);
        const u32 s = make(0, 1, small), g = make(1, 2, big);
        file(small_first ? s : g);
        file(small_first ? g : s);
        EXPECT_EQ(keys(), (std::multiset<u32>{1u + (2u << 16)})) << small_first;
        const u32 island = get(s, simbody::island);
        ASSERT_NE(island, 0u);
        EXPECT_EQ(links_of(island).size(), 1u) << small_first;
        EXPECT_EQ(bodies_of(island), (std::multiset<u32>{s, g})) << small_first;
        std::multiset<std::pair<u32, u32>> under_key;
        for (u32 n = rd32(GRID + 4 * (3521u % 31)); n != 0 && under_key.size() < 8; n = rd32(n + 8))
            if (rd32(n + 4) == 3521u) under_key.insert({3521u, rd32(n)});
        EXPECT_EQ(under_key, (std::multiset<std::pair<u32, u32>>{{3521u, s}, {3521u, g}})) << small_first;
    }
}

TEST_F(SimGridPairs, OversizeBodyGetsNoLinksButRaisesTheLargestSize) {
    const float unit[6] = {0.1f, 0.2f, 0.1f, 0.2f, 0.1f, 0.2f}, huge[6] = {-150, 150, 0, 1, 0, 1};
    file(make(0, 1, unit));
    file(make(1, 2, huge));
    EXPECT_TRUE(keys().empty());
    EXPECT_EQ(rdf(GRID + 132), 300.0f);
    EXPECT_EQ(nodes().size(), 1u);
}
}  // namespace sim_islands_unit_test
