// The soldier file's and the companion file's id table operations on the real tables: the
// bucket count a construct makes (and the one it refuses), insert and remove with their
// refusals, removal while a walk runs, and the iterator advance over empty and filled tables.
#include <gtest/gtest.h>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"

namespace entities_soldier_tables_unit_test {
namespace {

constexpr u32 OBJS = 0x09400000u, VT = 0x09410000u, ITER = 0x09420000u;
constexpr u32 STRIDE = 0x40, ROOT_AT = 0x20;

class SoldierTables : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        put_word(VT - 16, ROOT_AT);  // the id-carrying virtual base, as the soldier's table names it
    }
    // Object i with id `id`, leaving when `removing`.
    static u32 obj(u32 i, u32 id, bool removing = false) {
        const u32 o = OBJS + STRIDE * i;
        guest_fill(o, 0, STRIDE);
        wr32(o, VT);
        set(o + ROOT_AT, oroot::id, id);
        set(o + ROOT_AT, oroot::flags, removing ? oroot::REMOVING : 0u);
        return o;
    }
    static void set_id(u32 o, u32 id) { set(o + ROOT_AT, oroot::id, id); }
    u32 construct(u32 table, u32 exponent) {
        gcall<entry::soldier_table_construct>(ctx, table, exponent);
        return get(table, idtab::size);
    }
    // Every object the advance gives, with the skip byte.
    std::vector<u32> walk(u32 table, u32 skip) {
        put_words(ITER, {table, 0, 0});
        std::vector<u32> got;
        for (u32 n = gcall<entry::soldier_table_iter_next>(ctx, ITER, skip); n != 0 && got.size() < 100;
             n = gcall<entry::soldier_table_iter_next>(ctx, ITER, skip)) {
            EXPECT_EQ(n, get(ITER, iditer::node)) << "the result is the iterator's node";
            got.push_back(get(n, idnode::item));
        }
        return got;
    }
};

TEST_F(SoldierTables, ConstructTakesTheLowFiveBitsAndRefusesHugeTables) {
    EXPECT_EQ(construct(entry::lod_entity_table, 5), 32u);
    EXPECT_EQ(get(entry::lod_entity_table, idtab::count), 0u);
    EXPECT_EQ(get(entry::lod_entity_table, idtab::walks), 0u);
    gcall<entry::soldier_companion_table_construct>(ctx, u32{entry::member_table}, 37u);
    EXPECT_EQ(get(entry::member_table, idtab::size), 32u);
    for (u32 b = 0; b < 32; ++b) EXPECT_EQ(rd32(get(entry::member_table, idtab::buckets) + 4 * b), 0u);
    // 2^31 buckets would ask operator new[] for a wrapped size of 0 bytes.
    EXPECT_THROW(construct(entry::lod_entity_table + idtab::record_size, 31), FatalError);
    EXPECT_EQ(construct(entry::lod_entity_table + idtab::record_size, 16), 65536u);
}

TEST_F(SoldierTables, InsertRemoveAndWalks) {
    struct Case {
        const char* what;
        bool companion;  // the companion file's copies on the companion table
    };
    for (const Case& c : {Case{"soldier table", false}, Case{"companion table", true}}) {
        SCOPED_TRACE(c.what);
        const u32 t = c.companion ? u32{entry::member_table} : u32{entry::lod_entity_table};
        auto insert = [&](u32 o) {
            if (c.companion) gcall<entry::soldier_companion_table_insert>(ctx, t, o);
            else gcall<entry::soldier_table_insert>(ctx, t, o);
        };
        auto remove = [&](u32 o) {
            return c.companion ? gcall<entry::soldier_companion_table_remove>(ctx, t, o)
                               : gcall<entry::soldier_table_remove>(ctx, t, o);
        };
        construct(t, 2);
        EXPECT_TRUE(walk(t, 1).empty()) << "an empty table";
        EXPECT_EQ(get(ITER, iditer::bucket), 4u) << "the advance ends past the last bucket";

        const u32 a = obj(0, 1001), b = obj(1, 1005), leaving = obj(2, 1002, true);
        insert(a);
        insert(a);
        EXPECT_EQ(get(t, idtab::count), 1u) << "the same object twice";
        insert(obj(3, 1001));
        EXPECT_EQ(get(t, idtab::count), 1u) << "another object with a filed id";
        insert(leaving);
        EXPECT_EQ(get(t, idtab::count), 1u) << "a leaving object";
        insert(b);
        EXPECT_EQ(walk(t, 1), (std::vector<u32>{b, a})) << "1001 and 1005 share bucket 1, the newest first";

        // A walk is running: removal marks, the advance passes over the mark, the purge frees.
        set(t, idtab::walks, 1u);
        EXPECT_EQ(remove(b), 1u);
        EXPECT_EQ(get(t, idtab::count), 2u);
        EXPECT_EQ(walk(t, 1), std::vector<u32>{a});
        set(t, idtab::walks, 0u);
        gcall<entry::soldier_table_purge_deleted>(ctx, t);
        EXPECT_EQ(get(t, idtab::count), 1u);

        // The skip byte passes over a filed object that has begun to leave.
        set(a + ROOT_AT, oroot::flags, oroot::REMOVING);
        EXPECT_TRUE(walk(t, 1).empty());
        EXPECT_EQ(walk(t, 0), std::vector<u32>{a});
        put_words(ITER, {t, 0, 0});
        EXPECT_EQ(get(gcall<entry::id_table_iter_next>(ctx, ITER, 0x100u), idnode::item), a) << "only the low byte counts";

        // An id changed since filing sends the search to another bucket; the object is still
        // found in the one it was filed in and taken out, so no node is left pointing at it.
        set_id(a, 1002);
        EXPECT_EQ(remove(a), 1u);
        EXPECT_EQ(get(t, idtab::count), 0u);
        EXPECT_EQ(remove(a), 0u);
        EXPECT_EQ(remove(0), 0u);
    }
}
}  // namespace
}  // namespace entities_soldier_tables_unit_test
