// Route search over the waypoint graph: next hops, tie order, reserved objects, entry costs,
// records kept across searches, and graphs whose tables and records disagree.
#include <gtest/gtest.h>
#include <algorithm>
#include <deque>
#include <random>
#include "tests/logic/waypoint_fixture.h"

namespace logic_route_search_unit_test {
namespace {
using namespace waypoint_test;

constexpr u32 LINKS = 0x09A00000u;  // link arrays, 0x400 bytes per object
constexpr u32 COSTS = 0x09B00000u;
constexpr u32 RESULT = 0x09C00000u;

class RouteSearch : public WaypointFixture {
protected:
    void SetUp() override {
        WaypointFixture::SetUp();
        entry::route_best_start.set(3.0e38f);  // the image's starting best total: above any real one
        id_table_init(ctx, entry::waypoint_table, 4);
        put_word(RESULT, 0xDEADu);
    }
    // A waypoint with `id` at (x, y, z) in slot `i`, in the waypoint table (or table A) and in
    // the table the search looks ids up in.
    u32 vertex(u32 i, u32 id, float x, float z, bool table_a = false, u16 type = 0) {
        const u32 o = object(i, id);
        put_float(o + 64, x);
        put_float(o + 68, 0.0f);
        put_float(o + 72, z);
        put_word(o + 8, type);
        put_word(o + 76, LINKS + 0x400 * i);
        insert(table_a ? entry::object_table_a : entry::waypoint_table, o, Flavour::game);
        insert(entry::waypoint_object_table, o, Flavour::game);
        return o;
    }
    static void links(u32 o, std::initializer_list<u32> ids) {
        wr32(o + 60, (u32)ids.size() << 4 | 0xF00F000Fu);  // the other bits are not the count
        u32 k = 0;
        for (const u32 id : ids) wr32(rd32(o + 76) + 4 * k++, id);
    }
    static void link_vector(u32 o, const std::vector<u32>& ids) {
        wr32(o + 60, (u32)ids.size() << 4);
        for (u32 k = 0; k < ids.size(); ++k) wr32(rd32(o + 76) + 4 * k, ids[k]);
    }
    u32 search(u32 start, u32 dest, u32 avoid = 0) {
        return call(route_search, entry::route_search.addr, {start, dest, RESULT, avoid});
    }
};

TEST_F(RouteSearch, GivesTheNextHopOfTheBestWay) {
    const u32 s = vertex(0, 1, 0, 0), a = vertex(1, 2, 0, 1), b = vertex(2, 3, 0, 2), d = vertex(3, 4, 0, 3);
    links(s, {4});
    EXPECT_EQ(search(s, 4), 1u);
    EXPECT_EQ(rd32(RESULT), 4u);
    // A chain: the first object after the start.
    links(s, {2});
    links(a, {3});
    links(b, {4});
    EXPECT_EQ(search(s, 4), 1u);
    EXPECT_EQ(rd32(RESULT), 2u);
    // No start, the start at the destination, no way there: false, the result untouched.
    put_word(RESULT, 0xDEADu);
    links(b, {});
    EXPECT_EQ(search(s, 4), 0u);
    EXPECT_EQ(search(0u, 4), 0u);
    EXPECT_EQ(search(s, 1), 0u);
    EXPECT_EQ(rd32(RESULT), 0xDEADu);
    (void)d;
}

TEST_F(RouteSearch, EqualTotalsExpandTheEarlierRecordFirst) {
    // Two ways of equal length; the destination keeps the parent that reached it first.
    for (const bool swap : {false, true}) {
        GuestFixture::TearDown();
        SetUp();
        const u32 s = vertex(0, 1, 0, 0);
        vertex(1, 2, swap ? -1.0f : 1.0f, 5);
        vertex(2, 3, swap ? 1.0f : -1.0f, 5);
        vertex(3, 4, 0, 10);
        links(s, {3, 2});
        links(OBJECTS + OBJECT_STRIDE, {4});
        links(OBJECTS + 2 * OBJECT_STRIDE, {4});
        EXPECT_EQ(search(s, 4), 1u);
        EXPECT_EQ(rd32(RESULT), 2u) << swap;  // id 2 sits before id 3 in the records
    }
}

TEST_F(RouteSearch, AvoidsReservedObjectsOnlyWhenAsked) {
    const u32 s = vertex(0, 1, 0, 0), a = vertex(1, 2, 0, 1, true, 55), d = vertex(2, 3, 0, 2, false, 55);
    links(s, {2});
    links(a, {3});
    put_word(d + 84, wobject::RESERVED);
    EXPECT_EQ(search(s, 3, 0), 1u);
    EXPECT_EQ(rd32(RESULT), 2u);
    EXPECT_EQ(search(s, 3, 1), 0u);  // the reserved destination is never reached
    put_word(d + 84, 0);
    put_word(a + 84, wobject::RESERVED);
    EXPECT_EQ(search(s, 3, 1), 0u);  // nor through a reserved object on the only way
    // The start itself may be reserved.
    put_word(a + 84, 0);
    put_word(s + 8, 55);
    put_word(s + 84, wobject::RESERVED);
    EXPECT_EQ(search(s, 3, 1), 1u);
}

TEST_F(RouteSearch, EntryCostsOfCostedObjects) {
    const u32 o = vertex(0, 1, 0, 0, false, 60);
    put_word(o + 96, COSTS);
    for (u32 i = 0; i < 5; ++i) put_float(COSTS + 4 * i, 10.0f + (float)i);
    struct Case {
        u32 n;
        float cost_at_n_minus_3;
        float expect;
    };
    const Case cases[] = {{5, 12.0f, 12.0f}, {3, 10.0f, 10.0f}, {2, 0, 0.0f}, {0, 0, 0.0f}, {5, -4.0f, 0.0f}};
    for (const Case& c : cases) {
        put_word(o + 84, c.n);
        if (c.n >= 3) put_float(COSTS + 4 * (c.n - 3), c.cost_at_n_minus_3);
        ctx.a0() = 1;
        route_entry_cost(ctx, entry::route_entry_cost.addr);
        EXPECT_EQ(ctx.getf(0), c.expect) << c.n;
    }
    // Other types and ids naming nothing cost nothing.
    put_word(o + 8, 61);
    ctx.a0() = 1;
    route_entry_cost(ctx, entry::route_entry_cost.addr);
    EXPECT_EQ(ctx.getf(0), 0.0f);
    ctx.a0() = 50;
    route_entry_cost(ctx, entry::route_entry_cost.addr);
    EXPECT_EQ(ctx.getf(0), 0.0f);
}

TEST_F(RouteSearch, CostsSteerTheWayAndTheExtraLinkIsFollowed) {
    // Two ways to 5: through 2 (costly) or 3 (free); 2 lies nearer the goal.
    const u32 s = vertex(0, 1, 0, 0, false, 60);
    const u32 a = vertex(1, 2, 0, 5, false, 60), b = vertex(2, 3, 3, 5);
    vertex(3, 5, 0, 10);
    put_word(s + 112, 999);
    put_word(a + 84, 3);
    put_word(a + 96, COSTS);
    put_float(COSTS, 100.0f);
    put_word(a + 112, 5);  // the costed object's further link
    links(s, {2, 3});
    links(b, {5});
    EXPECT_EQ(search(s, 5), 1u);
    EXPECT_EQ(rd32(RESULT), 3u);
    put_float(COSTS, 0.0f);
    EXPECT_EQ(search(s, 5), 1u);
    EXPECT_EQ(rd32(RESULT), 2u);
}

TEST_F(RouteSearch, RecordsAreBuiltOnceAndLateObjectsAreSkipped) {
    const u32 s = vertex(0, 1, 0, 0), a = vertex(1, 2, 0, 1, true);
    links(s, {2});
    EXPECT_EQ(search(s, 2), 1u);
    const u32 records = entry::route_records.get();
    EXPECT_NE(records, 0u);
    EXPECT_EQ(entry::route_record_count.get(), 2u);
    // An object made now has no record: a way through it is not found, a search from it fails,
    // and the records stay as they are.
    const u32 late = vertex(2, 3, 0, 2);
    links(a, {3});
    links(late, {1});
    EXPECT_EQ(search(s, 3), 0u);
    EXPECT_EQ(search(late, 1), 0u);
    // A late object whose body happens to hold a valid index is still told apart by the id.
    put_word(late + ROOT_OFFSET + 8, 0);
    EXPECT_EQ(search(late, 2), 0u);
    EXPECT_EQ(entry::route_records.get(), records);
    EXPECT_EQ(entry::route_record_count.get(), 2u);
}

TEST_F(RouteSearch, HostileGraphsEndWithoutAWay) {
    const u32 s = vertex(0, 1, 0, 0), a = vertex(1, 2, 0, 1, false, 60), b = vertex(2, 3, 0, 2, false, 60);
    vertex(3, 9, 0, 9);
    // A cycle between 2 and 3 whose entry costs are negative; the destination 9 is unreachable.
    for (const u32 o : {a, b}) {
        put_word(o + 84, 3);
        put_word(o + 96, COSTS);
        put_word(o + 112, 999);
    }
    put_float(COSTS, -5.0f);
    links(s, {2});
    links(a, {3});
    links(b, {2});
    EXPECT_EQ(search(s, 9), 0u);
    // A destination no object carries fails; links to missing objects are skipped.
    EXPECT_EQ(search(s, 77), 0u);
    links(s, {70, 71, 2});
    links(b, {72, 9});
    EXPECT_EQ(search(s, 9), 1u);
    EXPECT_EQ(rd32(RESULT), 2u);
    // A link array that runs off the end of guest memory is not read.
    put_word(b + 76, 0xFFFFFFF8u);
    links(b, {});
    wr32(b + 60, 3u << 4);
    EXPECT_EQ(search(s, 9), 0u);
    // A destination removed since the build is not found.
    put_word(b + 76, LINKS + 0x800);
    links(b, {9});
    put_word(OBJECTS + 3 * OBJECT_STRIDE + 8, 1u << 16);
    EXPECT_EQ(search(s, 9), 0u);
}

// Random graphs: with no reserved avoidance the search succeeds exactly when the destination is
// reachable, and its answer is a link of the start from which the destination is reachable.
TEST_F(RouteSearch, AgreesWithReachabilityOnRandomGraphs) {
    std::mt19937 rng(1234);
    for (u32 round = 0; round < 25; ++round) {
        GuestFixture::TearDown();
        SetUp();
        const u32 n = 6 + round % 10;
        std::vector<std::vector<u32>> adj(n);
        std::vector<u32> obj(n);
        for (u32 i = 0; i < n; ++i)
            obj[i] = vertex(i, i + 1, (float)(rng() % 20), (float)(rng() % 20), rng() % 4 == 0);
        for (u32 i = 0; i < n; ++i) {
            const u32 k = rng() % 4;
            for (u32 j = 0; j < k; ++j) adj[i].push_back(rng() % n);
            std::vector<u32> ids;
            for (const u32 t : adj[i]) ids.push_back(t + 1);
            link_vector(obj[i], ids);
        }
        const auto reachable = [&](u32 from, u32 to) {
            std::vector<bool> seen(n);
            std::deque<u32> q{from};
            seen[from] = true;
            while (!q.empty()) {
                const u32 v = q.front();
                q.pop_front();
                if (v == to) return true;
                for (const u32 t : adj[v])
                    if (!seen[t]) seen[t] = true, q.push_back(t);
            }
            return false;
        };
        for (u32 from = 0; from < n; ++from)
            for (u32 to = 0; to < n; ++to) {
                if (from == to) continue;
                put_word(RESULT, 0);
                const bool found = search(obj[from], to + 1) != 0;
                ASSERT_EQ(found, reachable(from, to)) << round << " " << from << "->" << to;
                if (!found) continue;
                const u32 hop = rd32(RESULT) - 1;
                ASSERT_LT(hop, n);
                EXPECT_NE(std::find(adj[from].begin(), adj[from].end(), hop), adj[from].end());
                EXPECT_TRUE(reachable(hop, to));
            }
    }
}

// ---- The search as it was: every record's open flag scanned for each expansion --------------------
// Record fields: cost 0, estimate 4, total 8, open 16, closed 17, parent 20, id 24; 28 bytes.
constexpr u32 REC = 28;
u32 ref_find(CpuContext& ctx, i32 id) { return gcall<entry::id_table_find_r>(ctx, entry::waypoint_object_table, id, 1u); }
u32 ref_record_of(u32 obj) {
    const u32 records = entry::route_records.get();
    const u32 i = rd32(object_root_of(obj, Flavour::shared) + 8);
    if (records == 0 || i >= entry::route_record_count.get()) return 0;
    return rd32(records + i * REC + 24) == (u32)get(obj, wobject::id) ? records + i * REC : 0;
}
bool ref_search(CpuContext& ctx, u32 start, i32 destination, u32 result, bool avoid_reserved) {
    if (start == 0 || get(start, wobject::id) == destination) return false;
    gcall<entry::route_graph_build>(ctx);
    const u32 goal = ref_find(ctx, destination);
    if (goal == 0) return false;
    for (u32 k = 0; k < 3; ++k) wr32(entry::route_goal + 4 * k, rd32(goal + 64 + 4 * k));
    entry::route_goal_radius.set(0.0f);
    const u32 count = entry::route_record_count.get(), records = entry::route_records.get();
    if (count == 0) return false;
    for (u32 i = 0; i < count; ++i) wr16(records + i * REC + 16, 0);
    const u32 s = ref_record_of(start);
    if (s == 0) return false;
    wr8(s + 16, 1);
    wrf(s, 0.0f);
    const float estimate = gcall_f<entry::route_heuristic>(ctx, start);
    wrf(s + 4, estimate);
    wr32(s + 20, 0);
    wrf(s + 8, estimate);
    for (;;) {
        const u32 c = gcall<entry::route_pick_open>(ctx, records);
        if (c == 0) return false;
        const u32 o = ref_find(ctx, (i32)rd32(c + 24));
        const bool reserved_stop = o != 0 && avoid_reserved && o != start && get(o, wobject::type_id) == 55 &&
                                   (get(o, wobject::bits84) & wobject::RESERVED) != 0;
        if (!reserved_stop && (i32)rd32(c + 24) == destination) {
            u32 r = c;
            while (rd32(r + 20) != 0 && rd32(r + 20) != s) r = rd32(r + 20);
            wr32(result, rd32(r + 20) == 0 ? rd32(s + 24) : rd32(r + 24));
            return true;
        }
        if (o != 0 && !reserved_stop) {
            if (get(o, wobject::type_id) == 60) gcall<entry::route_relax>(ctx, rd32(o + 112), c);
            const u32 n = (rd32(o + 60) >> 4) & 0xFFu, links = rd32(o + 76);
            if (guest_clip_len(links, 4ull * n) == 4u * n)
                for (u32 i = 0; i < n; ++i) gcall<entry::route_relax>(ctx, rd32(links + 4 * i), c);
        }
        wr8(c + 16, 0);
        wr8(c + 17, 1);
    }
}

// Graphs where every total ties (all waypoints on one spot), dense clusters on a coarse grid,
// spread-out random graphs with costed objects and reserved ones, searched from everywhere to
// everywhere: the queued search answers and leaves the records exactly as the scanning one.
TEST_F(RouteSearch, TheQueuedSearchLeavesWhatTheScanningSearchLeaves) {
    struct Kind {
        const char* what;
        u32 n, spread, links;
    };
    const Kind kinds[] = {{"all on one spot", 40, 1, 3}, {"dense clusters", 60, 3, 5}, {"spread out", 50, 200, 3}};
    for (const Kind& k : kinds) {
        for (u32 seed = 1; seed <= 2; ++seed) {
            GuestFixture::TearDown();
            SetUp();
            std::mt19937 rng(seed * 77 + k.n);
            std::vector<u32> obj(k.n);
            for (u32 i = 0; i < k.n; ++i) {
                const u16 type = rng() % 6 == 0 ? 60 : rng() % 6 == 0 ? 55 : 0;
                obj[i] = vertex(i, i + 1, (float)(rng() % k.spread), (float)(rng() % k.spread), rng() % 3 == 0, type);
                if (type == 55 && rng() % 2) put_word(obj[i] + 84, wobject::RESERVED);
                if (type == 60) {
                    const u32 costs = COSTS + 0x40 * i;
                    put_word(obj[i] + 84, 3);
                    put_word(obj[i] + 96, costs);
                    put_float(costs, (float)(rng() % 4));
                    put_word(obj[i] + 112, 1 + rng() % k.n);
                }
            }
            for (u32 i = 0; i < k.n; ++i) {
                std::vector<u32> ids;
                for (u32 j = rng() % (k.links + 1); j > 0; --j) ids.push_back(1 + rng() % (k.n + 2));  // some name nothing
                link_vector(obj[i], ids);
            }
            gcall<entry::route_graph_build>(ctx);
            const u32 records = entry::route_records.get(), bytes = entry::route_record_count.get() * REC;
            std::vector<u8> before(bytes), want(bytes), got(bytes);
            for (u32 from = 0; from < k.n; ++from) {
                for (u32 to = 0; to < k.n + 1; to += 1 + rng() % 3) {
                    SCOPED_TRACE(testing::Message() << k.what << " " << seed << ": " << from << " -> " << to);
                    const u32 avoid = rng() % 2;
                    guest_read_bytes(records, before.data(), bytes);
                    put_word(RESULT, 0xDEADu);
                    const bool want_found = ref_search(ctx, obj[from], (i32)(to + 1), RESULT, avoid != 0);
                    const u32 want_result = rd32(RESULT);
                    guest_read_bytes(records, want.data(), bytes);
                    guest_write_bytes(records, before.data(), bytes);
                    put_word(RESULT, 0xDEADu);
                    ASSERT_EQ(search(obj[from], to + 1, avoid) != 0, want_found);
                    ASSERT_EQ(rd32(RESULT), want_result);
                    guest_read_bytes(records, got.data(), bytes);
                    ASSERT_EQ(got, want);
                }
            }
        }
    }
}

TEST_F(RouteSearch, StaticInitFillsTheColoursAndTheGoal) {
    entry::route_colour_scale.set(0.5f);
    put_float(entry::vec3_zero + 4, 2.0f);
    ctx.a0() = 0;
    ctx.a1() = 0xFFFF;
    route_file_static_init(ctx, entry::route_file_static_init.addr);
    EXPECT_EQ(rdf(entry::route_colour_blue + 4), 0.0f);
    call(route_file_static_init_ctor, entry::route_file_static_init_ctor.addr);
    EXPECT_EQ(rdf(entry::route_colour_blue + 4), 54.0f);
    EXPECT_EQ(rdf(entry::route_colour_red), 89.5f);
    EXPECT_EQ(rdf(entry::route_colour_white + 12), 127.5f);
    EXPECT_EQ(rdf(entry::route_goal + 4), 2.0f);
}
}  // namespace
}  // namespace logic_route_search_unit_test
