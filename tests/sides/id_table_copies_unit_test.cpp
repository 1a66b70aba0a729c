// The id-table copies of the point, type-0x8006 entity and companion files and the
// program-wide removal, one table of cases run over each copy.
#include "game/logic/rules/entries.h"
#include "game/platform/entries.h"
#include "tests/sides/sides_fixture.h"

using namespace sides_test;

namespace {
constexpr u32 OBJS = AREA + 0xA000;  // objects, 0x40 apart
// OBJ_VT's word 16 bytes below its address point holds this distance, and the copies marked vbase
// get from an object to its id part by it.
constexpr u32 VBASE = 0x20;          // the virtual-base objects' base offset
constexpr u32 OBJ_VT = AREA + 0x9000;

// One row holds the four routines of a copy and the table they work on. With vbase set, the id and
// the flags lie in the object's virtual base instead of at its start.
struct Copy {
    const char* what;
    GuestEntry init, insert, find, remove;
    u32 table;
    bool vbase;
};

class SideIdTableCopiesTest : public SidesFixture {
protected:
    // Returns the object's start even when the id sits in the base, because insert and remove take
    // the whole object. Bit 0 of the half-word at base + 10 marks an object that is being removed.
    u32 object(const Copy& c, u32 i, u32 id, bool removing = false) {
        const u32 o = OBJS + 0x40 * i;
        for (u32 k = 0; k < 0x40; k += 4) put_word(o + k, 0);
        const u32 base = c.vbase ? o + VBASE : o;
        if (c.vbase) put_word(o, OBJ_VT);
        put_word(base + 4, id);
        wr16(base + 10, removing ? 1 : 0);
        return o;
    }
};

TEST_F(SideIdTableCopiesTest, EveryCopyListsFindsAndRemovesSafelyDuringAWalk) {
    put_word(OBJ_VT - 16, VBASE);
    const Copy copies[] = {
        {"point", entry::point_table_init, entry::point_table_insert, entry::point_table_find, entry::point_table_remove,
         entry::random_target_table, false},
        {"type 0x8006", entry::type8006_table_init, entry::type8006_table_insert, entry::type8006_table_find,
         entry::type8006_table_remove, entry::spawn_entity_table, true},
        {"companion", entry::type8006_companion_table_init, entry::type8006_companion_table_insert,
         entry::type8006_companion_table_find, entry::type8006_companion_table_remove, entry::type8006_companion_table, true},
        {"program-wide removal", entry::type8006_table_init, entry::type8006_table_insert, entry::type8006_table_find,
         entry::id_table_remove, entry::spawn_entity_table, true},
    };
    // The second and the last row share spawn_entity_table, so a round has to leave its table
    // empty; init then sets it up again.
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.what);
        const u32 t = c.table;
        // The argument is a power of two: 2 gives 4 buckets, so an id's low two bits choose its
        // bucket.
        call_at(c.init.addr, {t, 2u});
        EXPECT_EQ(get(t, idtab::size), 4u);
        // 101 and 105 both leave 1 modulo 4 and share bucket 1, whose head is the word at buckets
        // + 4. The order of insertion matters: b goes in after a and so heads the chain.
        const u32 a = object(c, 0, 101), b = object(c, 1, 105), dup = object(c, 2, 101), gone = object(c, 3, 102, true);
        for (const u32 o : {a, b, dup, gone}) call_at(c.insert.addr, {t, o});
        EXPECT_EQ(get(t, idtab::count), 2u) << "an id listed already and an object being removed stay out";
        EXPECT_EQ(get(rd32(get(t, idtab::buckets) + 4), idnode::item), b) << "the newest node heads its bucket";
        struct Find {
            u32 id, skip, want;
        } finds[] = {{101, 0, a}, {105, 1, b}, {102, 0, 0}, {999, 0, 0}, {109, 0, 0}};
        // 109 also falls in bucket 1, so its search passes both nodes before it fails. 102 was
        // refused at insertion, and 999 falls in bucket 3, which is empty.
        for (const Find& f : finds) EXPECT_EQ(call_at(c.find.addr, {t, f.id, f.skip}), f.want) << f.id;
        // The flag is set after b was listed, so the node stays and the skip byte alone decides
        // whether find returns it.
        wr16((c.vbase ? b + VBASE : b) + 10, 1);
        EXPECT_EQ(call_at(c.find.addr, {t, 105u, 1u}), 0u) << "being removed: skipped with the byte";
        EXPECT_EQ(call_at(c.find.addr, {t, 105u, 0u}), b);
        // A removal while a walk is open only marks; the walk's purge at counter 0 frees it.
        set(t, idtab::walks, 1u);
        // The count still includes the marked node, so it stays 2 until the purge.
        EXPECT_EQ(call_at(c.remove.addr, {t, a}), 1u);
        EXPECT_EQ(get(t, idtab::count), 2u);
        EXPECT_EQ(call_at(c.find.addr, {t, 101u, 0u}), 0u) << "a marked node is passed over";
        set(t, idtab::walks, 0u);
        id_table_purge_deleted(ctx, t);
        EXPECT_EQ(get(t, idtab::count), 1u);
        // b still carries its removal flag here, which does not keep the table from finding and
        // unlinking it.
        EXPECT_EQ(call_at(c.remove.addr, {t, b}), 1u);
        EXPECT_EQ(get(t, idtab::count), 0u);
        EXPECT_EQ(rd32(get(t, idtab::buckets) + 4), 0u) << "unlinked at once without a walk";
        EXPECT_EQ(call_at(c.remove.addr, {t, b}), 0u) << "not listed";
        EXPECT_EQ(call_at(c.remove.addr, {t, 0u}), 0u) << "a null object";
    }
}

TEST_F(SideIdTableCopiesTest, LabelsAnswerOrStop) {
    struct Label {
        u32 at;
        int v0;  // -1: fatal
    } labels[] = {
        {0x08BD72F8, 7}, {0x08BD7314, 1}, {0x08BD7328, -1}, {0x08BD7340, -1}, {0x08BD7364, 0}, {0x08BD7488, -1},
        {0x08BD753C, 7}, {0x08BD8EE0, 7}, {0x08BD8EFC, 1}, {0x08BD8F10, -1}, {0x08BD8F28, -1}, {0x08BD8FC0, 7},
        {0x08BD8FDC, 1}, {0x08BD8FF0, -1}, {0x08BD9008, -1}, {0x08BD9724, -1}, {0x08BD97E4, 7}, {0x08BD99A0, 7},
        {0x08BD99BC, 1}, {0x08BD99D0, -1}, {0x08BD99E8, -1}, {0x08BD9D54, -1}, {0x08BD9E14, 7},
    };
    for (const Label& l : labels) {
        // Seeding 7 tells the outcomes apart: an expected 7 means the label leaves v0 alone, while
        // 0 or 1 must have been written by it.
        ctx.v0() = 7;  // what the routine left in v0 before the label
        if (l.v0 < 0) {
            EXPECT_THROW(gcall_addr(ctx, l.at), FatalError) << std::hex << l.at;
            continue;
        }
        gcall_addr(ctx, l.at);
        EXPECT_EQ(ctx.v0(), (u32)l.v0) << std::hex << l.at;
    }
}
}  // namespace
