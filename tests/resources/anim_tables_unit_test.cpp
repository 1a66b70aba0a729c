// Animation lookup tables: "ATBL" slots with and without a base table (cells of 48 inherit,
// bytes follow), "ATEX" whole tables with their byte section and padding, and hostile shapes.
// The table sets are real set trees on the game heap: a current set and the parent it falls back
// on, with tables made by the real set entry routine and slots named by the game's slot-name map.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/engine/keyed_tree.h"
#include "game/resources/anim/entries.h"
#include "tests/resources/cutscene_fixture.h"

namespace resources_anim_tables_unit_test {

namespace {
constexpr u32 SET = 0x09500000u, PARENT = 0x09500040u;
constexpr u32 T_SLOTS = 4, T_BYTES = 52, T_COUNT = 56, T_ROWS = 60, T_COLUMNS = 64;
constexpr u32 TABLE_BYTES = 68;  // a set's table record
// Name hashes of the game's slot-name map: slots 1, 2 and 3.
constexpr u32 SLOT1 = 0x3DC95A92u, SLOT2 = 0x25B37686u, SLOT3 = 0x31023428u;

// The table of `key` held by `tree` itself (not its parent), or 0.
u32 table_in(u32 tree, u32 key) { return ktree_find_value(tree, key, TABLE_BYTES, false); }
u32 table_of(u32 tree, u32 key) {
    const u32 t = table_in(tree, key);
    EXPECT_NE(t, 0u) << "no table " << key;
    return t;
}

u32 cell(u32 t, u32 slot, u32 row, u32 column) { return rd32(rd32(rd32(t + T_SLOTS + 4 * slot) + 4 * row) + 4 * column); }
u32 bytes_of(u32 t, u32 slot) { return rd32(t + T_BYTES) != 0 ? rd32(rd32(t + T_BYTES) + 4 * slot) : 0u; }

class AnimTables : public CutsceneRecords {
protected:
    void SetUp() override {
        CutsceneRecords::SetUp();
        guest_fill(SET, 0, ktree::size);
        guest_fill(PARENT, 0, ktree::size);
        set(SET, ktree::parent, PARENT);
        entry::anim_set_current.set(SET);
    }
    // A table of the parent set, made by the real entry routine.
    u32 parent_table(u32 key, u32 rows, u32 columns) {
        const u32 t = call(anim_set_add_entry, entry::anim_set_add_entry, {PARENT, key, rows, columns});
        EXPECT_NE(t, 0u);
        return t;
    }
    u32 atbl(u32 version, u32 flags, u32 rows, u32 columns, const Bytes& payload, u32 length = 0x100) {
        put_words(HEADER, {chunk_tag("ATBL"), length, version, flags, rows, columns});
        serve(payload.b);
        return call(anim_table_slot_chunk_handler, 0, {HEADER, handle_});
    }
    u32 atex(u32 version, u32 flags, const Bytes& payload) {
        put_words(HEADER, {chunk_tag("ATEX"), 0x100, version, flags});
        serve(payload.b);
        return call(anim_table_chunk_handler, 0, {HEADER, handle_});
    }
};

TEST_F(AnimTables, SlotChunksFillTablesOnce) {
    EXPECT_EQ(atbl(5, 1, 2, 3, Bytes().w(0x51), 24), 1u);  // nothing after the header
    EXPECT_EQ(file_pos(), 0u);
    EXPECT_EQ(get(SET, ktree::count), 0) << "no table made";

    // An unknown slot hash fills slot 0.
    Bytes b = Bytes().w(0x51).w(0).w(0xABCDEF);
    for (u32 i = 0; i < 6; ++i) b.w(10 + i);
    EXPECT_EQ(atbl(4, 1, 2, 3, b), 1u);
    EXPECT_EQ(file_pos(), (u32)b.b.size());  // version 4: no byte matrix even with the flag
    const u32 t = table_of(SET, 0x51);
    EXPECT_EQ(rd32(t + T_COUNT), 1u);
    EXPECT_EQ(cell(t, 0, 1, 2), 15u);
    EXPECT_EQ(rd32(t + T_BYTES), 0u);
    EXPECT_EQ(atbl(4, 0, 2, 3, b), 0u);  // the slot is loaded already

    // Version 5 with the flag: the bytes of the header's shape, then pad to a multiple of 4.
    Bytes c = Bytes().w(0x52).w(0).w(SLOT3);
    for (u32 i = 0; i < 9; ++i) c.w(i);
    for (u8 i = 1; i <= 9; ++i) c.b.push_back(i);
    c.b.insert(c.b.end(), {0, 0, 0, 0xAA});
    EXPECT_EQ(atbl(5, 1, 3, 3, c), 1u);
    EXPECT_EQ(file_pos(), (u32)c.b.size() - 1);
    const u32 t2 = table_of(SET, 0x52);
    EXPECT_EQ(rd32(t2 + T_COUNT), 4u);
    EXPECT_EQ(rd8(bytes_of(t2, 3) + 8), 9u);
    for (u32 s = 0; s < 12; ++s) {
        if (s == 3) continue;
        EXPECT_EQ(bytes_of(t2, s), 0u) << s;  // twelve byte pointers, the rest null
    }
}

TEST_F(AnimTables, MarkedCellsInheritFromTheBase) {
    const u32 base = parent_table(0xB0, 2, 2);
    // Base slot 1: cells {5, 0; 7, 8} and bytes {1, 2, 3, 4}.
    put_words(SET + 0x100, {SET + 0x120, SET + 0x130});
    put_words(SET + 0x120, {5, 0});
    put_words(SET + 0x130, {7, 8});
    wr32(base + T_SLOTS + 4, SET + 0x100);
    wr32(base + T_COUNT, 2);
    wr32(base + T_BYTES, SET + 0x140);
    guest_fill(SET + 0x140, 0, 48);
    wr32(SET + 0x144, SET + 0x180);
    put_words(SET + 0x180, {0x04030201u});

    Bytes b = Bytes().w(0x61).w(0x068721D7u).w(0xB0).w(SLOT1);
    for (u32 v : {48u, 48u, 2u, 3u, 48u, 4u, 5u, 6u, 48u}) b.w(v);
    EXPECT_EQ(atbl(5, 0, 3, 3, b), 1u);
    const u32 t = table_of(SET, 0x61);
    EXPECT_EQ(cell(t, 1, 0, 0), 5u);     // the base's value
    EXPECT_EQ(cell(t, 1, 0, 1), 3507u);  // the base holds 0 there
    EXPECT_EQ(cell(t, 1, 0, 2), 2u);     // not marked
    EXPECT_EQ(cell(t, 1, 1, 1), 8u);
    EXPECT_EQ(cell(t, 1, 1, 2), 4u);
    EXPECT_EQ(cell(t, 1, 2, 2), 48u);    // outside the base
    // No bytes of its own: a zeroed matrix of the header's shape takes the base's bytes where a
    // cell inherited.
    const u32 m = bytes_of(t, 1);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(rd8(m + 0), 1u);
    EXPECT_EQ(rd8(m + 1), 2u);
    EXPECT_EQ(rd8(m + 3), 0u);
    EXPECT_EQ(rd8(m + 4), 4u);

    // A base without a byte matrix for the slot gives the default byte.
    wr32(SET + 0x144, 0);
    Bytes c = Bytes().w(0x62).w(0x068721D7u).w(0xB0).w(SLOT1);
    for (u32 v : {48u, 1u, 2u, 3u}) c.w(v);
    c.b.insert(c.b.end(), {9, 9, 9, 9});
    EXPECT_EQ(atbl(5, 1, 2, 2, c), 1u);
    EXPECT_EQ(rd8(bytes_of(table_of(SET, 0x62), 1)), 0u) << "the default byte";
    EXPECT_EQ(rd8(bytes_of(table_of(SET, 0x62), 1) + 1), 9u);

    // A table smaller than its base is refused after its own cells were stored.
    Bytes d = Bytes().w(0x63).w(0x068721D7u).w(0xB0).w(SLOT1).w(48).w(48);
    EXPECT_EQ(atbl(5, 0, 1, 2, d), 0u);
    EXPECT_EQ(cell(table_of(SET, 0x63), 1, 0, 0), 48u);
}

TEST_F(AnimTables, HostileSlotChunksAreHeldToTheTable) {
    // A parent table of 1 x 1 and a header that claims 4 x 4 bytes: the cells go in, the byte
    // matrix (sized by the table) is left alone.
    parent_table(0x71, 1, 1);
    Bytes b = Bytes().w(0x71).w(0).w(SLOT2).w(42);
    b.b.insert(b.b.end(), 16, 0xCC);
    EXPECT_EQ(atbl(5, 1, 4, 4, b), 1u);
    EXPECT_EQ(cell(table_of(PARENT, 0x71), 2, 0, 0), 42u);
    EXPECT_EQ(rd32(table_of(PARENT, 0x71) + T_BYTES), 0u);
    EXPECT_EQ(file_pos(), 16u);
    // A new table of impossible size is not made; nor one whose cells the chunk cannot hold.
    EXPECT_EQ(atbl(4, 0, 0x10000000u, 0, Bytes().w(0x72).w(0).w(0)), 0u);
    EXPECT_EQ(atbl(4, 0, 100, 100, Bytes().w(0x73).w(0).w(0).w(1)), 0u);
    EXPECT_EQ(table_in(SET, 0x72), 0u);
    EXPECT_EQ(table_in(SET, 0x71), 0u) << "the parent's table was filled, none made in the set";
    EXPECT_EQ(rd32(table_of(SET, 0x73) + T_COUNT), 0u);  // made, but no cell stored
}

TEST_F(AnimTables, WholeTablesWithTheirBytes) {
    struct Case {
        const char* what;
        u32 version, flags, slots;
        u32 want_pos, want_count;
        bool bytes;
    };
    // Payload: key, S, R = 1, N = 1, S cells, then (when read) S bytes and pad.
    const Case cases[] = {
        {"two slots with bytes", 1, 1, 2, 16 + 8 + 2 + 2, 2, true},
        {"version 0 reads no bytes", 0, 1, 2, 16 + 8, 2, false},
        {"slots past 12 are dropped", 1, 1, 14, 16 + 56 + 14 + 2, 12, true},
    };
    u32 key = 0x80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = Bytes().w(++key).w(c.slots).w(1).w(1);
        for (u32 s = 0; s < c.slots; ++s) b.w(100 + s);
        for (u32 s = 0; s < c.slots; ++s) b.b.push_back((u8)(1 + s));
        b.b.insert(b.b.end(), 8, 0);
        EXPECT_EQ(atex(c.version, c.flags, b), 1u);
        EXPECT_EQ(file_pos(), c.want_pos);
        const u32 t = table_of(SET, key);
        EXPECT_EQ(rd32(t + T_COUNT), c.want_count);
        EXPECT_EQ(cell(t, 1, 0, 0), 101u);
        EXPECT_EQ(cell(t, c.want_count - 1, 0, 0), 100 + c.want_count - 1);
        if (!c.bytes) {
            EXPECT_EQ(rd32(t + T_BYTES), 0u);
            continue;
        }
        for (u32 s = 0; s < 12; ++s) EXPECT_EQ(bytes_of(t, s) != 0 ? rd8(bytes_of(t, s)) : 0u, s < c.slots ? 1 + s : 0u) << s;
    }
}

TEST_F(AnimTables, WholeTablesThatAreRefused) {
    const u32 parent = parent_table(0x90, 1, 1);
    EXPECT_EQ(atex(1, 1, Bytes().w(0x90).w(1).w(1).w(1).w(5)), 0u);  // a parent holds the key
    EXPECT_EQ(file_pos(), 16u);
    EXPECT_EQ(rd32(parent + T_COUNT), 0u);
    EXPECT_EQ(table_in(SET, 0x90), 0u) << "no second table under the parent's key";
    EXPECT_EQ(atex(1, 0, Bytes().w(0x91).w(0).w(1).w(1)), 0u);  // no slots: made, but empty
    EXPECT_NE(table_in(SET, 0x91), 0u);
    EXPECT_EQ(atex(1, 0, Bytes().w(0x92).w(0x100).w(0x100).w(0x100)), 0u);  // more cells than the chunk
    EXPECT_EQ(atex(1, 0, Bytes().w(0x93).w(1).w(0x10000000u).w(0)), 0u);    // an impossible shape
    EXPECT_EQ(table_in(SET, 0x92), 0u);
    EXPECT_EQ(table_in(SET, 0x93), 0u);
}
}  // namespace

}  // namespace resources_anim_tables_unit_test
