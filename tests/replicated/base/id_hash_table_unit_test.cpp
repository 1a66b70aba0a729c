// The id hash table against a reference model of its bucket chains: random inserts, removals and
// finds, walks nested inside walks with removals and re-inserts while they run (marked nodes
// purged only when the outermost walk ends), id 999 (stored many times, never found, walked),
// one bucket, and an object whose id changed while it was stored.
#include <map>
#include <vector>

#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"

namespace replicated_base_id_hash_table_unit_test {
namespace {

// Runs the id table's functions on objects laid out in guest memory and checks each result against
// plain vectors that hold the same object addresses. The model reads ids and flags from guest
// memory too, so both sides see one set of objects, while the chains and walk counts are kept
// separately and have to move in step. The helpers walk_begin and walk_end exist for that: they
// change the guest's walk counter and the model's together. The random test drives both sides, and
// the two shorter tests check fixed numbers.
constexpr u32 S = 0x09AB0000u;
constexpr u32 TABLE = S, ITER = S + 0x40, OBJECTS = S + 0x100;
constexpr u32 OBJECT_COUNT = 48, OBJECT_SIZE = 0x20;

u32 object_at(u32 i) { return OBJECTS + OBJECT_SIZE * i; }

// The table as its chains should be: per bucket, the nodes from the head on.
struct Node {
    u32 obj;
    bool marked;
};
// Chain order is part of what is compared, since a walk lists buckets upward and nodes from the
// head. A marked node keeps its place and still counts, but find and walk pass over it.
struct Model {
    std::vector<std::vector<Node>> buckets;
    u32 walks = 0;
    explicit Model(u32 size) : buckets(size) {}
    // The mask only works because the bucket count is a power of two. With 4 buckets, id 1003
    // gives 1003 & 3 = 3.
    u32 bucket_of(u32 obj) const { return get(obj, oroot::id) & static_cast<u32>(buckets.size() - 1); }
    u32 count() const {
        u32 n = 0;
        for (const auto& b : buckets) n += static_cast<u32>(b.size());
        return n;
    }
    u32 find(u32 id, bool skip) const {
        if (id == OBJECT_ID_NONE) return 0;
        for (const Node& n : buckets[id & (buckets.size() - 1)])
            if (!n.marked && get(n.obj, oroot::id) == id && !(skip && (get(n.obj, oroot::flags) & oroot::REMOVING) != 0)) return n.obj;
        return 0;
    }
    // The answer has three forms: the object already held under that id, 1 for an object being
    // removed, which is not stored, or the node count after storing. The lookup comes first, so a
    // held id wins over the REMOVING flag. Objects without an id are never found, so each insert
    // adds another node.
    u32 insert(u32 obj) {
        if (const u32 held = find(get(obj, oroot::id), false)) return held;
        if ((get(obj, oroot::flags) & oroot::REMOVING) != 0) return 1;
        auto& b = buckets[bucket_of(obj)];
        b.insert(b.begin(), Node{obj, false});
        return count();
    }
    bool remove(u32 obj) {
        // Searches by address through every bucket, not just the one the id names, so an object
        // whose id has changed is still found.
        for (auto& b : buckets)
            for (auto it = b.begin(); it != b.end(); ++it) {
                // A marked node matches as well, so removing the same object twice during a walk
                // can hit the same node twice and answer true both times.
                if (it->obj != obj) continue;
                if (walks != 0) it->marked = true;
                else b.erase(it);
                return true;
            }
        return false;
    }
    void purge() {
        for (auto& b : buckets)
            for (auto it = b.begin(); it != b.end();) it = it->marked ? b.erase(it) : it + 1;
    }
    std::vector<u32> walk(bool skip) const {
        std::vector<u32> out;
        for (const auto& b : buckets)
            for (const Node& n : b)
                if (!n.marked && !(skip && (get(n.obj, oroot::flags) & oroot::REMOVING) != 0)) out.push_back(n.obj);
        return out;
    }
};

class IdHashTableTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        for (u32 i = 0; i < OBJECT_COUNT; ++i) {
            const u32 o = object_at(i);
            guest_fill(o, 0, OBJECT_SIZE);
            // Ids that share buckets, and a few objects that carry no id.
            set(o, oroot::id, i % 7 == 0 ? OBJECT_ID_NONE : 1000 + 3 * i);
            set(o, oroot::flags, i % 11 == 5 ? oroot::REMOVING : 0u);
        }
    }
    std::vector<u32> walk(bool skip) {
        std::vector<u32> out;
        IdIter it{TABLE, 0, 0};
        id_table_iter_step(it, skip, Flavour::game);
        while (it.node != 0) {
            out.push_back(get(it.node, idnode::item));
            id_table_iter_step(it, skip, Flavour::game);
        }
        return out;
    }
    void walk_begin(Model& m) {
        set(TABLE, idtab::walks, get(TABLE, idtab::walks) + 1);
        ++m.walks;
    }
    void walk_end(Model& m) {
        // Ending an inner walk takes the counter from 2 to 1 and purges nothing, so the node the
        // outer walk stands on stays in its chain.
        const u32 walks = get(TABLE, idtab::walks) - 1;
        set(TABLE, idtab::walks, walks);
        if (walks == 0) id_table_purge_deleted(ctx, TABLE);
        if (--m.walks == 0) m.purge();
    }
};

TEST_F(IdHashTableTest, MatchesTheReferenceUnderRandomUseAndNestedWalks) {
    // Exponents 0, 2 and 5 give 1, 4 and 32 buckets: a single long chain, a few shared ones, and
    // many short ones. With 32 buckets, objects 1 and 33 still collide, as 1003 & 31 and 1099 & 31
    // are both 11.
    for (const u32 exponent : {0u, 2u, 5u}) {
        id_table_init(ctx, TABLE, exponent);
        Model m(1u << exponent);
        u32 seed = 12345 + exponent;
        auto next = [&seed](u32 n) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after very few steps, so the draw uses the
            // upper half. The fixed seed makes a failing step number reproducible.
            return (seed >> 16) % n;
        };
        for (u32 step = 0; step < 600; ++step) {
            const u32 obj = object_at(next(OBJECT_COUNT));
            switch (next(4)) {
            case 0: ASSERT_EQ(id_table_insert(ctx, TABLE, obj, Flavour::game), m.insert(obj)) << step; break;
            case 1: ASSERT_EQ(id_table_remove(ctx, TABLE, obj, Flavour::game), m.remove(obj)) << step; break;
            case 2: {
                const u32 id = get(obj, oroot::id);
                for (const bool skip : {false, true}) ASSERT_EQ(id_table_find(TABLE, id, skip, Flavour::game), m.find(id, skip)) << step;
                break;
            }
            case 3: {
                // A walk that removes and puts back objects as it goes, with a full walk inside it.
                walk_begin(m);
                IdIter it{TABLE, 0, 0};
                id_table_iter_step(it, false, Flavour::game);
                for (u32 visited = 0; it.node != 0; ++visited) {
                    const u32 cur = get(it.node, idnode::item);
                    // Steps on before touching cur, so the iterator already stands on the next
                    // node when cur is marked or stored again. A re-inserted node goes to the head
                    // of its bucket, which the walk has passed, so it is not visited again and the
                    // loop ends.
                    id_table_iter_step(it, false, Flavour::game);
                    if (visited % 3 == 0) { ASSERT_EQ(id_table_remove(ctx, TABLE, cur, Flavour::game), m.remove(cur)); }
                    // On visit 0 both this and the removal run: the old node stays marked and a
                    // new one joins at the head, so the count rises by one until the purge. On
                    // visit 5 only the insert runs, and an object with an id is simply answered as
                    // held.
                    if (visited % 5 == 0) { ASSERT_EQ(id_table_insert(ctx, TABLE, cur, Flavour::game), m.insert(cur)); }
                    if (visited == 2) {
                        walk_begin(m);
                        for (const bool skip : {false, true}) ASSERT_EQ(walk(skip), m.walk(skip));
                        walk_end(m);
                    }
                }
                EXPECT_EQ(it.bucket, 1u << exponent);
                id_table_iter_step(it, false, Flavour::game);  // an ended walk stays ended
                EXPECT_EQ(it.node, 0u);
                EXPECT_EQ(it.bucket, 1u << exponent);
                EXPECT_EQ(get(TABLE, idtab::count), m.count()) << "marked nodes count until the purge";
                walk_end(m);
                break;
            }
            }
            // No walk is running here, so marked nodes are gone and the count is that of live
            // nodes alone.
            ASSERT_EQ(get(TABLE, idtab::count), m.count()) << step;
        }
        for (const bool skip : {false, true}) EXPECT_EQ(walk(skip), m.walk(skip));
        EXPECT_EQ(id_table_find(TABLE, OBJECT_ID_NONE, false, Flavour::game), 0u);
        id_table_destroy(ctx, TABLE);
    }
}

TEST_F(IdHashTableTest, Id999IsStoredEachTimeWalkedAndNeverFound) {
    id_table_init(ctx, TABLE, 3);
    const u32 none = object_at(0);  // id 999
    // Nothing is ever found under this id, so each insert stores a new node and answers the new
    // count: 1, 2, 3.
    for (u32 n = 1; n <= 3; ++n) EXPECT_EQ(id_table_insert(ctx, TABLE, none, Flavour::game), n);
    EXPECT_EQ(id_table_find(TABLE, OBJECT_ID_NONE, false, Flavour::game), 0u);
    EXPECT_EQ(walk(false), (std::vector<u32>{none, none, none}));
    // During a walk the same node is marked again: each removal answers 1, one node goes.
    set(TABLE, idtab::walks, 1u);
    EXPECT_TRUE(id_table_remove(ctx, TABLE, none, Flavour::game));
    EXPECT_TRUE(id_table_remove(ctx, TABLE, none, Flavour::game));
    set(TABLE, idtab::walks, 0u);
    id_table_purge_deleted(ctx, TABLE);
    EXPECT_EQ(get(TABLE, idtab::count), 2u);
    // Address 0 was never stored, so there is no node to take out.
    EXPECT_FALSE(id_table_remove(ctx, TABLE, 0u, Flavour::game));
    id_table_destroy(ctx, TABLE);
}

TEST_F(IdHashTableTest, AnObjectWhoseIdChangedIsStillTakenOut) {
    // Capture has to start before the removals, because the message checked at the end is logged
    // while they run.
    log_capture_start();
    id_table_init(ctx, TABLE, 4);
    // With 16 buckets, a has id 1003 and sits in bucket 11; raising the id to 1004 makes it name
    // bucket 12, while its node stays in 11.
    const u32 a = object_at(1), b = object_at(2);
    id_table_insert(ctx, TABLE, a, Flavour::game);
    id_table_insert(ctx, TABLE, b, Flavour::game);
    set(a, oroot::id, get(a, oroot::id) + 1);  // now names another bucket
    // The first pass has a walk counted, so the node is only marked and stays chained. The second
    // finds it there with no walk running and answers true again. A count of 1 afterwards shows
    // that a's node went once and b's was left alone.
    for (const u32 walks : {1u, 0u}) {
        set(TABLE, idtab::walks, walks);
        EXPECT_TRUE(id_table_remove(ctx, TABLE, a, Flavour::game)) << walks;
    }
    id_table_purge_deleted(ctx, TABLE);
    EXPECT_EQ(get(TABLE, idtab::count), 1u);
    EXPECT_EQ(walk(false), std::vector<u32>{b});
    EXPECT_TRUE(log_contains("not in the bucket of its id"));
    id_table_destroy(ctx, TABLE);
}

}  // namespace
}  // namespace replicated_base_id_hash_table_unit_test
