// The commander file's tables: record tables keyed by the record's first word, the registry of
// commander objects, the clear and the walk over every node. One table of cases, each a short
// sequence of operations and the table's chains and count afterwards.
#include <functional>
#include <string>
#include "game/objects/entries.h"
#include "game/sides/commander_tables.h"
#include "game/sides/entries.h"
#include "tests/support/guest_fixture.h"

namespace commander_tables_test {
// Guest addresses laid out so that the blocks stay apart: the header ends at AREA + 0x18, the
// iterator's three words at AREA + 0x4C, and the four record slots the cases use run from AREA +
// 0x100 to AREA + 0x180.
constexpr u32 AREA = 0x09E80000u;
constexpr u32 TABLE = AREA;          // a 24-byte header
constexpr u32 ITER = AREA + 0x40;    // an iterator
constexpr u32 RECS = AREA + 0x100;   // records (or commander objects), 0x20 apart

// Holds one table at TABLE and drives it through the guest routines. The helpers build records in
// fixed slots, and chains() reads the result straight from guest memory, so the routines under
// test do not vouch for themselves.
class CommanderTablesTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The 2 is a power of two: it gives four buckets, which is why expected chains have four
        // bracket pairs and a key lands in bucket key & 3.
        gcall<entry::commander_tables_init>(ctx, TABLE, 2u);
    }

public:  // the cases below run these through a reference
    // The case lambdas capture nothing and have no fixture of their own, so they reach the guest
    // context through this.
    CpuContext& cpu() { return ctx; }
    static u32 rec(u32 i) { return RECS + 0x20 * i; }
    // Record i keyed `key`.
    u32 record(u32 i, u32 key) {
        // Slots are reused from case to case, so the whole 0x20 bytes are zeroed before the key
        // goes in.
        for (u32 o = 0; o < 0x20; o += 4) wr32(rec(i) + o, 0);
        wr32(rec(i), key);
        return rec(i);
    }
    // Commander i with object id `id` and state bits `bits`.
    u32 commander(u32 i, u32 id, u16 bits = 0) {
        // Clears what an earlier case left, the state bits at +10 above all: a stale 1 there would
        // make the registry refuse the commander.
        for (u32 o = 0; o < 0x20; o += 4) wr32(rec(i) + o, 0);
        wr32(rec(i) + 4, id);
        wr16(rec(i) + 10, bits);
        return rec(i);
    }
    // Every bucket's chain as record indexes (a mark for marked nodes), then the count.
    static std::string chains() {
        // Reads raw links, so marked nodes show as well. For example "[][1 0x ][][] n2" is bucket
        // 1 with record 1 at its head, then record 0 marked, and a count of 2.
        std::string s;
        for (u32 b = 0; b < get(TABLE, idtab::size); ++b) {
            s += "[";
            for (u32 n = rd32(get(TABLE, idtab::buckets) + 4 * b); n != 0; n = get(n, idnode::next))
                s += std::to_string((get(n, idnode::item) - RECS) / 0x20) + (get(n, idnode::deleted) ? "x" : "") + " ";
            s += "]";
        }
        // The count comes from the header and not from the nodes printed, so a count that drifts
        // from the chains fails the comparison.
        return s + " n" + std::to_string(get(TABLE, idtab::count));
    }
    void insert(u32 r) { gcall<entry::id_record_insert>(ctx, TABLE, r); }
    u32 remove(u32 r) { return gcall<entry::id_record_remove>(ctx, TABLE, r); }
    u32 find(u32 key) { return gcall<entry::id_record_find>(ctx, TABLE, key, 0u); }
    // While walks is above zero a removal only marks its node and leaves it linked and counted.
    void walk_open() { set(TABLE, idtab::walks, get(TABLE, idtab::walks) + 1); }
    void walk_close() {
        set(TABLE, idtab::walks, get(TABLE, idtab::walks) - 1);
        // Only the close that brings walks back to zero may purge; an earlier purge would free
        // nodes an outer walk can still stand on.
        if (get(TABLE, idtab::walks) == 0) gcall<entry::id_record_purge_deleted>(ctx, TABLE);
    }
    // The live records a walk meets, in walk order.
    std::string walk() {
        // The iterator is three words: table, bucket index and current node. Index 0 with node 0
        // means not started, so the first step finds the first live node, and node 0 after a step
        // means the end. This helper leaves walks alone; a case that wants removals deferred calls
        // walk_open first.
        std::string s;
        wr32(ITER, TABLE);
        wr32(ITER + 4, 0);
        wr32(ITER + 8, 0);
        for (gcall<entry::id_record_iter_next>(ctx, ITER); rd32(ITER + 8) != 0; gcall<entry::id_record_iter_next>(ctx, ITER))
            s += std::to_string((get(rd32(ITER + 8), idnode::item) - RECS) / 0x20) + " ";
        return s;
    }
};

TEST_F(CommanderTablesTest, RecordTableCases) {
    struct Case {
        const char* what;
        std::function<std::string(CommanderTablesTest&)> run;  // what the steps answer
        std::string answer, after;
    };
    const Case cases[] = {
        {"keys go to bucket key & 3, newest first",
         [](CommanderTablesTest& t) {
             // Keys 4, 7, 10 and 13 fall in buckets 0, 3, 2 and 1, so a walk in bucket order meets
             // records 0, 3, 2, 1.
             for (u32 i = 0; i < 4; ++i) t.insert(t.record(i, 4 + 3 * i));
             return t.walk();
         },
         "0 3 2 1 ", "[0 ][3 ][2 ][1 ] n4"},
        {"a second record with a present key is not linked",
         [](CommanderTablesTest& t) {
             t.insert(t.record(0, 9));
             t.insert(t.record(1, 9));
             return std::to_string(t.find(9) == rec(0));
         },
         "1", "[][0 ][][] n1"},
        {"records keyed 999 are never found and always linked",
         [](CommanderTablesTest& t) {
             // 999 & 3 is 3, so both land in the last bucket; the duplicate check that stopped the
             // second 9 above does not apply to this key.
             t.insert(t.record(0, 999));
             t.insert(t.record(1, 999));
             return std::to_string(t.find(999));
         },
         "0", "[][][][1 0 ] n2"},
        {"a removal during a walk marks; the walk passes it; the purge frees it",
         [](CommanderTablesTest& t) {
             // Keys 1 and 5 share bucket 1, which puts the marked node behind a live one in the
             // same chain.
             t.insert(t.record(0, 1));
             t.insert(t.record(1, 5));
             t.walk_open();
             std::string s = std::to_string(t.remove(rec(0)));
             // Removing a record that is already marked still answers 1, hence the leading "11".
             s += std::to_string(t.remove(rec(0))) + " ";
             s += t.walk();
             s += chains();
             t.walk_close();
             return s;
         },
         "11 1 [][1 0x ][][] n2", "[][1 ][][] n1"},
        {"nested walks purge only at the outermost end",
         [](CommanderTablesTest& t) {
             t.insert(t.record(0, 2));
             t.walk_open();
             t.walk_open();
             t.remove(rec(0));
             // Walks goes from 2 to 1 here, so the marked node stays linked and counted.
             t.walk_close();
             return chains();
         },
         "[][][0x ][] n1", "[][][0x ][] n1"},
        {"removing an absent or null record answers 0; the record itself stays",
         [](CommanderTablesTest& t) {
             t.insert(t.record(0, 6));
             // Record 1 has the same key as the filed record 0 but is never inserted. The 0 from
             // its removal shows that the match is on the record and not on the key.
             t.record(1, 6);
             std::string s = std::to_string(t.remove(rec(1)));
             s += std::to_string(t.remove(0));
             s += std::to_string(t.remove(rec(0)));
             // Removal gives up the node only; the record's key word still reads 6.
             return s + " " + std::to_string(rd32(rec(0)));
         },
         "001 6", "[][][][] n0"},
        {"a marked node is not found",
         [](CommanderTablesTest& t) {
             t.insert(t.record(0, 7));
             t.walk_open();
             t.remove(rec(0));
             return std::to_string(t.find(7));
         },
         "0", "[][][][0x ] n1"},
        {"an empty table's walk ends at once",
         [](CommanderTablesTest& t) { return t.walk() + std::to_string(rd32(ITER + 4)); }, "4", "[][][][] n0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case needs this fresh start, since some end with a walk open; a leftover walks
        // count would turn the next case's removals into marks.
        gcall<entry::commander_tables_init>(ctx, TABLE, 2u);
        EXPECT_EQ(k.run(*this), k.answer);
        EXPECT_EQ(chains(), k.after);
    }
}

// The registry of commanders (keyed by their own id word), the clear and the raw walk.
TEST_F(CommanderTablesTest, RegistryClearAndRawWalk) {
    struct Case {
        const char* what;
        std::function<std::string(CommanderTablesTest&)> run;
        std::string answer, after;
    };
    const Case cases[] = {
        {"a commander inserted twice is listed once; one being removed is not inserted",
         [](CommanderTablesTest& t) {
             // Commander 1 has state bit 1 set, which marks it as being removed, so only commander
             // 0 is listed.
             const u32 a = t.commander(0, 5), b = t.commander(1, 6, 1);
             for (u32 c : {a, a, b}) gcall<entry::commander_registry_insert>(t.cpu(), TABLE, c);
             return std::to_string(gcall<entry::commander_registry_find>(t.cpu(), TABLE, 5u, 0u) == a);
         },
         "1", "[][0 ][][] n1"},
        {"the find with the flag passes over a dying commander to a later match",
         [](CommanderTablesTest& t) {
             gcall<entry::commander_registry_insert>(t.cpu(), TABLE, t.commander(0, 9));
             gcall<entry::commander_registry_insert>(t.cpu(), TABLE, t.commander(1, 13));
             // 9 and 13 share bucket 1, with commander 1 at the head. Changing its id after the
             // insert puts two matches for 9 in one chain.
             wr32(rec(1) + 4, 9);  // a second commander answering to 9 in the same chain
             wr16(rec(1) + 10, 1);
             const u32 with = gcall<entry::commander_registry_find>(t.cpu(), TABLE, 9u, 1u);
             const u32 without = gcall<entry::commander_registry_find>(t.cpu(), TABLE, 9u, 0u);
             // Now both matches are dying, so the flagged find runs off the chain and answers 0.
             wr16(rec(0) + 10, 1);
             const u32 none = gcall<entry::commander_registry_find>(t.cpu(), TABLE, 9u, 1u);
             return std::to_string(with == rec(0)) + std::to_string(without == rec(1)) + std::to_string(none);
         },
         "110", "[][1 0 ][][] n2"},
        {"a removal during a walk keeps the count",
         [](CommanderTablesTest& t) {
             gcall<entry::commander_registry_insert>(t.cpu(), TABLE, t.commander(0, 4));
             t.walk_open();
             return std::to_string(gcall<entry::commander_registry_remove>(t.cpu(), TABLE, rec(0)));
         },
         "1", "[0x ][][][] n1"},
        {"the clear frees every node, marked ones too",
         [](CommanderTablesTest& t) {
             for (u32 i = 0; i < 3; ++i) t.insert(t.record(i, i));
             t.walk_open();
             t.remove(rec(1));
             // The clear runs with walks still at 1 and does not defer: nodes go at once and the
             // count drops to 0.
             gcall<entry::commander_tables_clear>(t.cpu(), TABLE);
             // The record's key is still 1, so the clear frees nodes and leaves the records to
             // their owner.
             return std::to_string(rd32(rec(1)));
         },
         "1", "[][][][] n0"},
        {"the raw walk meets marked nodes too and ends at index 4",
         [](CommanderTablesTest& t) {
             t.insert(t.record(0, 1));
             t.insert(t.record(1, 3));
             t.walk_open();
             t.remove(rec(0));
             std::string s;
             // Set up by hand because walk() steps with the routine that skips marked nodes.
             wr32(ITER, TABLE);
             wr32(ITER + 4, 0);
             wr32(ITER + 8, 0);
             for (gcall<entry::id_table_iter_next_any>(t.cpu(), ITER); rd32(ITER + 8) != 0; gcall<entry::id_table_iter_next_any>(t.cpu(), ITER))
                 s += std::to_string((get(rd32(ITER + 8), idnode::item) - RECS) / 0x20) + " ";
             // The final index equals the bucket count, which shows that the walk looked through
             // the last bucket before giving node 0.
             return s + std::to_string(rd32(ITER + 4));
         },
         "0 1 4", "[][0x ][][1 ] n2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        gcall<entry::commander_tables_init>(ctx, TABLE, 2u);
        EXPECT_EQ(k.run(*this), k.answer);
        EXPECT_EQ(chains(), k.after);
    }
    // Four empty buckets: the raw walk ends with node 0 at index 4.
    gcall<entry::commander_tables_init>(ctx, TABLE, 2u);
    wr32(ITER, TABLE);
    wr32(ITER + 4, 0);
    wr32(ITER + 8, 0);
    gcall<entry::id_table_iter_next_any>(ctx, ITER);
    EXPECT_EQ(rd32(ITER + 8), 0u);
    EXPECT_EQ(rd32(ITER + 4), 4u);
    // A table without buckets: the clear leaves its count.
    set(TABLE, idtab::buckets, 0u);
    set(TABLE, idtab::count, 3u);
    // The 3 has no nodes behind it; a clear that reset the header without looking at the bucket
    // pointer would turn it into 0.
    gcall<entry::commander_tables_clear>(ctx, TABLE);
    EXPECT_EQ(get(TABLE, idtab::count), 3u);
}

// The routine that shares the purge copy's function runs the free-flight entity's destructor
// (its test is the entity's own); the other labels hold registers nothing describes.
TEST_F(CommanderTablesTest, InnerLabelsAreFatal) {
    const u32 labels[] = {(u32)id_record_remove_label::at_08BD82E0, (u32)id_record_iter_next_label::at_08BD8AC4,
                          (u32)id_record_purge_deleted_label::at_08BD8B84, (u32)commander_tables_clear_label::at_08BD8728,
                          (u32)id_table_iter_next_any_label::at_08BD88D4, (u32)commander_registry_insert_label::at_08BD8674};
    // Each address lies inside a routine, and calling it from outside must raise FatalError rather
    // than run on with whatever the registers hold. The hex address tells which label failed.
    for (const u32 at : labels) EXPECT_THROW(gcall_addr(ctx, at), FatalError) << std::hex << at;
}
}  // namespace commander_tables_test
