// The transform marker on the real saved transform base and the file's own container copies:
// the three containers across construction, deactivation (twice), activation, relisting and
// destruction (deactivated or not, and while the marker table is being walked), the saved words
// through a stream with any version word, and the file's start-up and tear-down of its tables.
#include "game/gameobjects/common/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/rules/entries.h"
#include "game/objects/entries.h"
#include "game/sides/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace sides_transform_marker_unit_test {
namespace {

// Each test starts from tables built by the real start-up routines, so the counts it reads come
// from its own markers alone. Lookups go by id, through the same find functions for live and
// destroyed markers.
class TransformMarkerTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        gcall<entry::saved_xform_file_statics_ctor>(ctx);
        call_at(entry::transform_marker_static_init_ctor.addr);
    }
    // The 999 passed here ends up in the word at offset 108, as the first test checks.
    u32 make() { return gcall<entry::transform_marker_create>(ctx, 999u); }
    static u32 id_of(u32 m) { return get(m, oroot::id); }
    // A miss returns 0. Callers holding a live marker compare the result with its address, so
    // another object filed under the same id would not pass.
    u32 in_table(u32 table, u32 m) { return gcall<entry::marker_table_find>(ctx, table, id_of(m), 0u); }
    u32 in_keyed(u32 m) { return gcall<entry::marker_keyed_find>(ctx, u32{entry::marker_keyed_lists}, id_of(m), 0u); }
    // Where the marker is listed: "M" marker table, "K" keyed lists, "I" deactivated table.
    std::string where(u32 m) {
        // The letters are added in a fixed order, so one string comparison checks all three
        // containers: "MK" is an active marker, "MKI" a deactivated one.
        std::string s;
        if (in_table(entry::marker_table, m) == m) s += "M";
        if (in_keyed(m) == m) s += "K";
        if (in_table(entry::task_site_table, m) == m) s += "I";
        return s;
    }
    static u32 inactive_count() { return get(u32{entry::task_site_table}, idtab::count); }
    // For these markers the bit is set while they are deactivated: it reads true after deactivate
    // and false after activate, whatever the constant's name suggests.
    static bool bit3(u32 m) { return (get(m, saved::flags) & saved::ENABLED) != 0; }
};

TEST_F(TransformMarkerTest, ContainersFollowActivation) {
    const u32 a = make(), b = make();
    EXPECT_EQ(get(a, oroot::type_id), 0x8023);
    EXPECT_EQ(rd32(a + 108), 999u);
    EXPECT_EQ(rd32(a + 112), 0u);
    EXPECT_EQ(rd32(a + 116), 1u);
    EXPECT_EQ(where(a), "MK");
    gcall<entry::transform_marker_deactivate>(ctx, a);
    gcall<entry::transform_marker_deactivate>(ctx, a);
    EXPECT_TRUE(bit3(a));
    EXPECT_EQ(where(a), "MKI");
    EXPECT_EQ(inactive_count(), 1u) << "deactivating twice lists the marker once";
    gcall<entry::transform_marker_activate>(ctx, a);
    EXPECT_FALSE(bit3(a));
    EXPECT_EQ(where(a), "MK");
    EXPECT_EQ(inactive_count(), 0u);
    // Destroying a deactivated marker empties all three; destroying an active one leaves the
    // deactivated table as it is.
    gcall<entry::transform_marker_deactivate>(ctx, a);
    // b goes in and out of the deactivated table here, so that its later destruction is that of an
    // active marker with nothing left to remove there.
    gcall<entry::transform_marker_deactivate>(ctx, b);
    gcall<entry::transform_marker_activate>(ctx, b);
    // The id has to be read before the destructor runs, because the lookups afterwards can no
    // longer ask the marker for it.
    const u32 id_a = id_of(a);
    gcall<entry::transform_marker_dtor>(ctx, a);
    EXPECT_EQ(gcall<entry::marker_table_find>(ctx, u32{entry::marker_table}, id_a, 0u), 0u);
    EXPECT_EQ(gcall<entry::marker_keyed_find>(ctx, u32{entry::marker_keyed_lists}, id_a, 0u), 0u);
    EXPECT_EQ(inactive_count(), 0u);
    // c keeps the deactivated table non-empty while b is destroyed; the count of 1 at the end
    // shows that b's destructor took no other marker's entry.
    const u32 c = make();
    gcall<entry::transform_marker_deactivate>(ctx, c);
    const u32 id_b = id_of(b);
    gcall<entry::transform_marker_dtor>(ctx, b);
    EXPECT_EQ(gcall<entry::marker_table_find>(ctx, u32{entry::marker_table}, id_b, 0u), 0u);
    EXPECT_EQ(where(c), "MKI");
    EXPECT_EQ(inactive_count(), 1u);
}

TEST_F(TransformMarkerTest, RelistMatchesTheBit) {
    const u32 m = make();
    gcall<entry::saved_object_clear_bit3>(ctx, m);
    gcall<entry::transform_marker_relist>(ctx, m);
    EXPECT_EQ(where(m), "MK") << "bit clear: not listed";
    gcall<entry::saved_object_set_bit3>(ctx, m);  // the bit as a load restores it
    // Setting the bit does not touch the containers. A loaded marker is therefore missing from the
    // deactivated table until relist runs.
    EXPECT_EQ(where(m), "MK");
    gcall<entry::transform_marker_relist>(ctx, m);
    gcall<entry::transform_marker_relist>(ctx, m);
    EXPECT_EQ(where(m), "MKI");
    EXPECT_EQ(inactive_count(), 1u);
}

TEST_F(TransformMarkerTest, RemovalDuringAWalkOnlyMarks) {
    const u32 m = make(), other = make();
    const u32 t = entry::marker_table;
    set(t, idtab::walks, 1u);  // a walk of the table is open
    const u32 id = id_of(m);
    gcall<entry::transform_marker_dtor>(ctx, m);
    // The count includes marked nodes, so it still covers both m and other.
    EXPECT_EQ(get(t, idtab::count), 2u) << "the node stays, marked";
    EXPECT_EQ(gcall<entry::marker_table_find>(ctx, t, id, 0u), 0u) << "a marked node is not found";
    set(t, idtab::walks, 0u);
    // The walk was opened by hand, so nothing purges on its close; the explicit call unlinks the
    // marked node and the count drops from 2 to 1.
    id_table_purge_deleted(ctx, t);
    EXPECT_EQ(get(t, idtab::count), 1u);
    EXPECT_EQ(in_table(t, other), other);
}

TEST_F(TransformMarkerTest, SavedWordsWithAnyVersion) {
    const u32 m = make();
    wr32(m + 108, 4242);
    wr32(m + 112, 7);
    wr32(m + 116, 0);
    stream_over(0x400);
    gcall<entry::transform_marker_save>(ctx, m, path_test::STREAM);
    const u32 n = stream_position();
    // n is unsigned, so a shorter save would make n - 16 wrap to a huge offset.
    ASSERT_GE(n, 16u);
    EXPECT_EQ(written(n - 16), (std::vector<u32>{0, 4242, 7, 0}));
    for (const u32 version : {0u, 1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(version);
        // The save ends with four words, the version first and then offsets 108, 112 and 116. Only
        // the version is replaced, so each pass must load the same three values.
        wr32(path_test::BUF + n - 16, version);
        // A new marker holds 999, 0 and 1 in these words, all different from the saved 4242, 7 and
        // 0, so a load that skipped one would show.
        const u32 g = make();
        stream_over(n);
        gcall<entry::transform_marker_load>(ctx, g, path_test::STREAM);
        EXPECT_EQ(stream_position(), n);
        EXPECT_EQ(rd32(g + 108), 4242u);
        EXPECT_EQ(rd32(g + 112), 7u);
        EXPECT_EQ(rd32(g + 116), 0u);
    }
}

TEST_F(TransformMarkerTest, StaticsSetUpAndTearDownTheTables) {
    EXPECT_EQ(get(u32{entry::marker_table}, idtab::size), 16u);
    EXPECT_EQ(get(u32{entry::task_site_table}, idtab::size), 8u);
    for (u32 w = 0; w < 12; w += 4) EXPECT_EQ(rd32(entry::marker_keyed_lists + w), 0u);
    gcall<entry::transform_marker_deactivate>(ctx, make());
    // Counted after the marker is made and listed, so the drop of four covers just what the
    // tear-down frees.
    const auto before = heap_live_blocks().size();
    call_at(entry::transform_marker_static_init_dtor.addr);
    EXPECT_EQ(get(u32{entry::marker_table}, idtab::buckets), 0u);
    EXPECT_EQ(get(u32{entry::task_site_table}, idtab::buckets), 0u);
    EXPECT_EQ(get(u32{entry::marker_table}, idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks().size(), before - 4) << "two nodes and two bucket arrays freed";
}

}  // namespace
}  // namespace sides_transform_marker_unit_test
