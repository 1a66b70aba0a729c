// The logic code's id table copies: finds, iterator advances, the purge and the walk protocol.
#include <algorithm>
#include <functional>
#include "game/libcxx/entries.h"
#include "game/libcxx/cxx_new.h"
#include "tests/logic/sensor_fixture.h"

namespace logic_logic_id_tables_unit_test {
namespace {
using namespace logic_test;

// Guest addresses for the table header, the three-word iterator and the hook. FREE_FN only names a
// place that SetUp binds to free_hook, so guest code can call the hook through the table's release
// word.
constexpr u32 TABLE = 0x09AF0000u;
constexpr u32 IT = 0x09AF0100u;
constexpr u32 FREE_FN = 0x09AF1000u;

u32 g_freed = 0;
// Counts the call, then really frees the node handed over in a0, so a test can tell a node that is
// merely marked from one that has been released.
void free_hook(CpuContext& ctx, u32) {
    ++g_freed;
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}

class IdTables : public SensorFixture {
protected:
    void SetUp() override {
        SensorFixture::SetUp();
        register_double(FREE_FN, free_hook);
        g_freed = 0;
    }
    // Makes a table of 2^log2 buckets: 2 gives four, 3 gives eight. An id's bucket is its low log2
    // bits.
    void table(u32 log2) {
        id_table_init(ctx, TABLE, log2);
        set(TABLE, idtab::release, FREE_FN);
    }
    // Index i picks the object's storage, so objects alive together need different indices, while
    // ids may repeat.
    u32 obj(u32 i, u32 id, bool dead = false) {
        const u32 o = vbase_object(i, id, dead);
        id_table_put(ctx, TABLE, {o}, Flavour::id_vbase);
        return o;
    }
    // Sets only the node's deleted byte; the node stays in its chain and in the count until a
    // purge.
    void mark(u32 o) { set(id_table_node_of(TABLE, o), idnode::deleted, u8{1}); }
    // Bucket 0 with no entry is the state before the first node, so the next advance yields the
    // first object.
    void iter_start() { put_words(IT, {TABLE, 0, 0}); }
    // Steps the iterator once with the chosen copy and returns the object it stands on, or 0 at
    // the end. A nonzero skip passes over dead objects; marked nodes are passed over either way.
    u32 advance(bool vehicle, u32 skip) {
        if (vehicle) gcall<entry::id_table_iter_next_n>(ctx, u32{IT}, skip);
        else gcall<entry::id_table_iter_next_j>(ctx, u32{IT}, skip);
        const u32 n = get(IT, idtab_iter::entry);
        return n != 0 ? get(n, idnode::item) : 0;
    }
    u32 find(bool objective, u32 id, u32 skip) {
        return objective ? gcall<entry::id_table_find_q>(ctx, u32{TABLE}, id, skip)
                         : gcall<entry::id_table_find_j>(ctx, u32{TABLE}, id, skip);
    }
};

// Each case runs once per copy: false picks the j routines for both find and advance, true picks q
// for find and n for advance.
TEST_F(IdTables, EveryCopyFindsAdvancesAndPurgesByTheSameRules) {
    struct Case {
        const char* what;
        std::function<void(bool)> run;
    };
    const Case cases[] = {
        {"id 999 finds nothing, even when registered",
         [this](bool other) {
             table(2);
             obj(0, 999);
             EXPECT_EQ(find(other, 999, 0), 0u);
         }},
        {"a dead object is found only without the skip byte; the first live one of an id wins",
         [this](bool other) {
             table(2);
             const u32 dead = obj(0, 5, true);
             EXPECT_EQ(find(other, 5, 1), 0u);
             EXPECT_EQ(find(other, 5, 0), dead);
             const u32 live = obj(1, 5);
             // The chain is now later, live, dead, all under id 5. Marking the head makes the next
             // find fall through to live.
             const u32 later = obj(2, 5);
             EXPECT_EQ(find(other, 5, 1), later) << "chain order: the newest first";
             mark(later);
             EXPECT_EQ(find(other, 5, 1), live);
             EXPECT_EQ(find(other, 9, 0), 0u);
         }},
        {"a marked node is never found",
         [this](bool other) {
             table(2);
             mark(obj(0, 6));
             EXPECT_EQ(find(other, 6, 0), 0u);
             EXPECT_EQ(find(other, 6, 1), 0u);
         }},
        {"empty buckets end the walk with the index at the bucket count",
         [this](bool other) {
             table(3);
             iter_start();
             EXPECT_EQ(advance(other, 1), 0u);
             EXPECT_EQ(get(IT, idtab_iter::bucket), 8u);
         }},
        {"a table whose only node is marked ends at once",
         [this](bool other) {
             table(2);
             mark(obj(0, 1));
             iter_start();
             EXPECT_EQ(advance(other, 0), 0u);
         }},
        {"from the last node of bucket 3 past empty buckets 4 and 5 to bucket 6",
         [this](bool other) {
             table(3);
             const u32 three = obj(0, 3), six = obj(1, 6), dead = obj(2, 14, true);  // 14 is bucket 6 too
             iter_start();
             EXPECT_EQ(advance(other, 1), three);
             // 14 & 7 is 6 and that object went in last, so it heads bucket 6; with the skip byte
             // this step passes it to reach id 6.
             EXPECT_EQ(advance(other, 1), six);
             EXPECT_EQ(get(IT, idtab_iter::bucket), 6u);
             EXPECT_EQ(advance(other, 1), 0u) << "the dead one is passed over";
             iter_start();
             advance(other, 0);
             EXPECT_EQ(advance(other, 0), dead) << "without the skip byte it is not";
         }},
        {"the purge unlinks the first and third of a chain through the free hook",
         [this](bool) {
             // There is one purge routine, so the flag is unused and both rounds do the same work.
             table(2);
             const u32 a = obj(0, 1), b = obj(1, 5), c = obj(2, 9);  // chain c, b, a
             mark(c);
             mark(a);
             const u32 count = get(TABLE, idtab::count);
             gcall<entry::id_table_purge_deleted_anon1>(ctx, u32{TABLE});
             EXPECT_EQ(get(TABLE, idtab::count), count - 2);
             EXPECT_EQ(g_freed, 2u);
             // Ids 1, 5 and 9 all give 1 under the mask 3, so the chain's head is the second
             // bucket word, at +4. Only b may remain, with both its neighbours unlinked.
             const u32 head = rd32(get(TABLE, idtab::buckets) + 4);
             EXPECT_EQ(get(head, idnode::item), b);
             EXPECT_EQ(get(head, idnode::next), 0u);
         }},
        {"a walk that removes an object visits every other once; the purge at its end frees the node",
         [this](bool other) {
             table(2);
             std::vector<u32> objs;
             for (u32 i = 0; i < 6; ++i) objs.push_back(obj(i, 10 + i));
             const u32 victim = objs[3];
             set(TABLE, idtab::walks, get(TABLE, idtab::walks) + 1);
             // The walk count raised just before makes a removal mark the node instead of freeing
             // it, so the iterator's node stays valid.
             iter_start();
             std::vector<u32> seen;
             for (u32 o = advance(other, 1); o != 0;) {
                 const u32 now = o;
                 // The iterator leaves the current node before the work runs, so the work may
                 // remove that object. The next one is already fetched and would still be visited
                 // if removed now.
                 o = advance(other, 1);  // on before the work
                 seen.push_back(now);
                 if (now == objs[1]) {
                     EXPECT_TRUE(id_table_remove(ctx, TABLE, victim, Flavour::id_vbase));
                 }
             }
             EXPECT_EQ(g_freed, 0u) << "only marked while the walk runs";
             EXPECT_NE(id_table_node_of(TABLE, victim), 0u);
             set(TABLE, idtab::walks, get(TABLE, idtab::walks) - 1);
             // The walker itself purges, and only when the count is back at zero; an outer walk
             // could still stand on a marked node.
             if (get(TABLE, idtab::walks) == 0) gcall<entry::id_table_purge_deleted_anon1>(ctx, u32{TABLE});
             EXPECT_EQ(g_freed, 1u);
             EXPECT_EQ(id_table_node_of(TABLE, victim), 0u);
             std::sort(seen.begin(), seen.end());
             const bool victim_seen = std::find(seen.begin(), seen.end(), victim) != seen.end();
             // Whether the victim was seen depends on bucket order. In four buckets, id 13 sits in
             // bucket 1 and id 11, which triggers the removal, in bucket 3, so the victim comes
             // first and six are seen.
             EXPECT_EQ(seen.size(), victim_seen ? 6u : 5u);
             for (u32 o : objs)
                 if (o != victim) {
                     EXPECT_EQ(std::count(seen.begin(), seen.end(), o), 1) << o;
                 }
         }},
    };
    for (const bool other : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (other ? " (second copy)" : ""));
            // SetUp runs once for the whole test, so the counter is reset per case, and the table
            // is destroyed before the next case builds at the same address.
            g_freed = 0;
            c.run(other);
            id_table_destroy(ctx, TABLE);
        }
    }
}

// These labels lie inside the five routines used above and are not entry points; a call to one
// must throw instead of running from the middle.
TEST_F(IdTables, EnteringAtAContinuationLabelIsFatal) {
    table(2);
    for (const u32 label : {(u32)id_table_iter_next_j_label::at_08BCA860, (u32)id_table_iter_next_n_label::at_08BCAB1C,
                            (u32)id_table_purge_deleted_anon1_label::at_08BCA948, (u32)id_table_find_j_label::at_08BCAA40,
                            (u32)id_table_find_q_label::at_08BCAAD4})
        EXPECT_THROW(call_at(label, {TABLE, 1, 1}), FatalError) << std::hex << label;
    id_table_destroy(ctx, TABLE);
}
}  // namespace
}  // namespace logic_logic_id_tables_unit_test
