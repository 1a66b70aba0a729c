// The id-table members of the player-record files: every copy over one table of cases (find with
// and without the skip byte, add, remove present, absent and during a walk, the purge at the
// walk's end), the init copies, both walks (marked nodes passed over; objects being removed
// passed over only with the skip byte; an ended walk stays ended) and the fatal labels.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/logic/rules/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/records/entries.h"
#include "tests/support/guest_fixture.h"

namespace spawning_record_tables_unit_test {
namespace {
constexpr u32 TABLE = 0x09000000u, ITER = 0x09000040u;
constexpr u32 VTABLE = 0x09000200u;   // the main-base objects' class table: the base 16 bytes back names +32
constexpr u32 OBJECTS = 0x09001000u;  // 64 bytes each
constexpr u32 MAIN_AT = 32;

struct Copy {
    const char* name;
    bool main_base;
    u32 find, add, remove;  // add 0: the landed add stands in for setting up
};

std::string label_fatal_text(u32 region, u32 label) {
    char text[64];
    std::snprintf(text, sizeof text, "region %08X entered at unknown label %08X", region, label);
    return text;
}

class RecordTables : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        put_word(VTABLE - 16, MAIN_AT);
    }
    static u32 root(u32 o, bool main_base) { return main_base ? o + MAIN_AT : o; }
    u32 object(u32 i, bool main_base, u32 id) {
        const u32 o = OBJECTS + 64 * i;
        for (u32 off = 0; off < 64; off += 4) put_word(o + off, 0);
        if (main_base) put_word(o, VTABLE);
        put_word(root(o, main_base) + 4, id);
        return o;
    }
    void set_removing(u32 o, bool main_base, u16 v = 1) { wr16(root(o, main_base) + 10, v); }
    void add(const Copy& c, u32 o) {
        if (c.add != 0) call_at(c.add, {TABLE, o});
        else id_table_insert(ctx, TABLE, o, c.main_base ? Flavour::id_vbase : Flavour::game);
    }
    u32 find(const Copy& c, u32 id, u32 skip) { return call_at(c.find, {TABLE, id, skip}); }
    u32 count() { return get(TABLE, idtab::count); }
    std::vector<u32> walk(u32 fn, u32 skip) {
        std::vector<u32> seen;
        put_words(ITER, {TABLE, 0, 0});
        for (u32 i = 0; i < 8; ++i) {
            call_at(fn, {ITER, skip});
            if (rd32(ITER + 8) == 0) break;
            seen.push_back(rd32(rd32(ITER + 8)));
        }
        return seen;
    }
};

TEST_F(RecordTables, EveryCopyFindsAddsAndRemoves) {
    // Table E's remove and add stand with the rules' find of that table; the main-base find of
    // table E with the landed add; the record base table's remove with the direct objects of W.
    const Copy copies[] = {
        {"table W", false, entry::id_table_find_direct_w, entry::id_table_add_direct_w, entry::id_table_remove_w},
        {"table E", false, entry::id_table_find_e, entry::id_table_add_direct_pe, entry::id_table_remove_pe},
        {"table E, main base", true, entry::id_table_find_vbase_pe, 0, 0},
        {"record bases", false, entry::id_table_find_direct_w, 0, entry::id_table_remove_r},
    };
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.name);
        call_at(entry::id_table_init_records, {TABLE, 0x103u});  // the low byte: 8 buckets
        ASSERT_EQ(get(TABLE, idtab::size), 8u);
        const u32 a = object(0, c.main_base, 5), b = object(1, c.main_base, 13), twin = object(2, c.main_base, 5);
        const u32 leaving = object(3, c.main_base, 7);
        add(c, a);
        add(c, b);     // the same bucket as a
        add(c, twin);  // its id is there already: no change
        set_removing(leaving, c.main_base);
        add(c, leaving);  // being removed: no change
        EXPECT_EQ(count(), 2u);
        EXPECT_EQ(find(c, 5, 0), a);
        EXPECT_EQ(find(c, 13, 1), b);
        EXPECT_EQ(find(c, 7, 0), 0u);
        EXPECT_EQ(find(c, 999, 0), 0u);
        set_removing(a, c.main_base);
        EXPECT_EQ(find(c, 5, 1), 0u);      // skip byte: passed over
        EXPECT_EQ(find(c, 5, 0x100), a);  // only the low byte counts
        set_removing(a, c.main_base, 0);
        if (c.remove == 0) continue;
        EXPECT_EQ(call_at(c.remove, {TABLE, twin}), 0u);  // absent
        EXPECT_EQ(call_at(c.remove, {TABLE, 0}), 0u);
        set(TABLE, idtab::walks, 1u);  // a walk is on: only marked
        EXPECT_EQ(call_at(c.remove, {TABLE, a}), 1u);
        EXPECT_EQ(count(), 2u);
        EXPECT_EQ(find(c, 5, 0), 0u);
        set(TABLE, idtab::walks, 0u);  // the walker that ends it purges
        id_table_purge_deleted(ctx, TABLE);
        EXPECT_EQ(count(), 1u);
        EXPECT_EQ(call_at(c.remove, {TABLE, b}), 1u);
        EXPECT_EQ(count(), 0u);
        EXPECT_EQ(rd32(get(TABLE, idtab::buckets) + 4 * 5), 0u);
    }
}

TEST_F(RecordTables, EveryInitCopyBuildsEmptyBuckets) {
    std::vector<u32> inits;  // every address of the copies, from the game's dispatch table
    for (u32 r = 0; r < game_dispatch_count; ++r)
        if (game_dispatch_table[r].fn == &::id_table_init_records) inits.push_back(game_dispatch_table[r].addr);
    EXPECT_EQ(inits.size(), 3u);
    for (u32 at : inits) {
        for (u32 off = 0; off < idtab::record_size; off += 4) put_word(TABLE + off, 0xDEADu);
        call_at(at, {TABLE, 2u});
        EXPECT_EQ(get(TABLE, idtab::size), 4u) << std::hex << at;
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(get(TABLE, idtab::buckets) + 4 * i), 0u);
        EXPECT_EQ(get(TABLE, idtab::walks) | get(TABLE, idtab::count) | get(TABLE, idtab::allocate) | get(TABLE, idtab::release), 0u);
    }
}

// Ids 2 and 4 share bucket 0 of two, 3 is in bucket 1: b is marked deleted, c is being removed.
TEST_F(RecordTables, WalksPassOverMarkedNodesAndWithTheSkipByteObjectsBeingRemoved) {
    struct Case {
        const char* name;
        bool main_base;
        u32 step;
    };
    const Case cases[] = {{"main base (table E)", true, entry::id_table_iter_next_vbase_pe},
                          {"direct (record bases)", false, entry::id_table_iter_next_direct_r}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call_at(entry::id_table_init_records, {TABLE, 1u});
        const u32 a = object(0, c.main_base, 2), b = object(1, c.main_base, 3), d = object(2, c.main_base, 4);
        const Flavour f = c.main_base ? Flavour::id_vbase : Flavour::game;
        for (u32 o : {a, b, d}) id_table_insert(ctx, TABLE, o, f);
        set_removing(d, c.main_base);  // added before it began leaving
        set(TABLE, idtab::walks, 1u);
        ASSERT_TRUE(id_table_remove(ctx, TABLE, b, f));  // only marked: a walk is on
        EXPECT_EQ(walk(c.step, 0), (std::vector<u32>{d, a}));
        EXPECT_EQ(walk(c.step, 1), (std::vector<u32>{a}));
        EXPECT_EQ(rd32(ITER + 4), 2u);  // the index stands at the size
        call_at(c.step, {ITER, 0u});    // an ended walk stays ended
        EXPECT_EQ(rd32(ITER + 8), 0u);
        EXPECT_EQ(rd32(ITER + 4), 2u);
        set(TABLE, idtab::walks, 0u);
        id_table_clear(ctx, TABLE);
    }
}

TEST_F(RecordTables, EnteringAtAnInnerLabelIsFatal) {
    struct Case {
        u32 region, label;
    };
    const Case cases[] = {
        {entry::id_table_remove_w, (u32)id_table_remove_w_label::at_08BD37D8},
        {entry::id_table_remove_w, (u32)id_table_remove_w_label::at_08BD3844},
        {entry::id_table_add_direct_w, (u32)id_table_add_direct_w_label::at_08BD3950},
        {entry::id_table_find_direct_w, (u32)id_table_find_direct_w_label::at_08BD3A04},
        {entry::id_table_remove_pe, (u32)id_table_remove_pe_label::at_08BD3AD4},
        {entry::id_table_add_direct_pe, (u32)id_table_add_direct_pe_label::at_08BD3E8C},
        {entry::id_table_iter_next_vbase_pe, (u32)id_table_iter_next_vbase_pe_label::at_08BD3F00},
        {entry::id_table_find_vbase_pe, (u32)id_table_find_vbase_pe_label::at_08BD3FF4},
        {entry::id_table_remove_r, (u32)id_table_remove_r_label::at_08BD42B0},
        {entry::id_table_iter_next_direct_r, (u32)id_table_iter_next_direct_r_label::at_08BD4364},
    };
    call_at(entry::id_table_init_records, {TABLE, 2u});
    const u32 o = object(0, false, 3);
    put_words(ITER, {TABLE, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(label_fatal_text(c.region, c.label));
        try {
            call_at(c.label, {TABLE, o, 0});
            ADD_FAILURE() << "the label returned";
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()), label_fatal_text(c.region, c.label));
        }
        EXPECT_EQ(count(), 0u);
    }
}
}  // namespace
}  // namespace spawning_record_tables_unit_test
