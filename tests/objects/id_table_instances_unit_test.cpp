// The id table instances: finds over both element flavours with the skip byte and the deleted
// mark, the empty and bucketless tables, the iterator advances with the walk protocol, and the
// purge of marked nodes.
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"

namespace objects_id_table_instances_unit_test {
namespace {

constexpr u32 TABLE = 0x09A10000u;
constexpr u32 ITER = TABLE + 0x40;
constexpr u32 OBJS = TABLE + 0x1000;  // elements, 0x100 apart
constexpr u32 VT = TABLE + 0x800;     // the virtual-base elements' class table
constexpr u32 VBASE = 0x40;           // where their id base lies

class IdTableInstancesTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        id_table_init(ctx, TABLE, 2);  // four buckets
        put_word(VT - 16, VBASE);
    }
    // Element `i` with `id`, in the table; its id and state bits where `f` reads them.
    u32 add(u32 i, u32 id, Flavour f, bool removing = false) {
        const u32 o = OBJS + 0x100 * i;
        for (u32 w = 0; w < 0x100; w += 4) put_word(o + w, 0);
        const u32 root = f == Flavour::game ? o : o + VBASE;
        if (f != Flavour::game) put_word(o, VT);
        set(root, oroot::id, id);
        set(root, oroot::flags, removing ? oroot::REMOVING : 0u);
        id_table_push(ctx, TABLE, o, id);  // at the chain's head, whatever it holds
        return o;
    }
    // Both finds of the flavour, which must agree; the answer of the first.
    u32 find(Flavour f, u32 id, u32 skip) {
        const u32 a = f == Flavour::game ? gcall<entry::id_table_find_f>(ctx, TABLE, id, skip)
                                         : gcall<entry::id_table_find_n>(ctx, TABLE, id, skip);
        const u32 b = f == Flavour::game ? gcall<entry::id_table_find_d8dc>(ctx, TABLE, id, skip)
                                         : gcall<entry::id_table_find_u>(ctx, TABLE, id, skip);
        EXPECT_EQ(a, b) << id;
        return a;
    }
    // Every element a walk with the skip byte visits, in order, by the protocol the callers keep.
    std::vector<u32> walk(u32 skip) {
        std::vector<u32> seen;
        set(TABLE, idtab::walks, get(TABLE, idtab::walks) + 1);
        put_words(ITER, {TABLE, 0, 0});
        for (gcall<entry::id_table_iter_next_c61c>(ctx, ITER, skip); get(ITER, iditer::node) != 0;
             gcall<entry::id_table_iter_next_c61c>(ctx, ITER, skip))
            seen.push_back(get(get(ITER, iditer::node), idnode::item));
        set(TABLE, idtab::walks, get(TABLE, idtab::walks) - 1);
        if (get(TABLE, idtab::walks) == 0) id_table_purge_deleted(ctx, TABLE);
        return seen;
    }
};

TEST_F(IdTableInstancesTest, FindsOverBothFlavours) {
    for (const Flavour f : {Flavour::game, Flavour::id_vbase}) {
        SCOPED_TRACE(f == Flavour::game ? "direct" : "virtual base");
        id_table_clear(ctx, TABLE);
        // Chains hold the last insertion first: the removing 13 lies before the live one.
        const u32 live13 = add(0, 13, f);
        const u32 leaving13 = add(1, 13, f, true);
        const u32 none = add(2, 999, f);
        const u32 gone = add(3, 6, f);
        (void)none;
        struct Case {
            u32 id, skip, want;
        } cases[] = {
            {13, 1, live13}, {13, 0, leaving13}, {13, 0x100, leaving13},  // only the low byte counts
            {999, 0, 0},     {999, 1, 0},        {5, 1, 0},  {6, 1, gone},
        };
        for (const Case& c : cases) EXPECT_EQ(find(f, c.id, c.skip), c.want) << c.id << " skip " << c.skip;
        // Removed while a walk ran: marked, passed over, then purged with the count lowered.
        set(TABLE, idtab::walks, 1u);
        id_table_remove(ctx, TABLE, gone, f);
        EXPECT_EQ(find(f, 6, 0), 0u);
        EXPECT_EQ(get(TABLE, idtab::count), 4u);
        set(TABLE, idtab::walks, 0u);
        id_table_purge_deleted(ctx, TABLE);
        EXPECT_EQ(get(TABLE, idtab::count), 3u);
        // A table without buckets finds nothing instead of masking the id with all ones.
        const u32 size = get(TABLE, idtab::size);
        set(TABLE, idtab::size, 0u);
        EXPECT_EQ(find(f, 13, 0), 0u);
        set(TABLE, idtab::size, size);
    }
}

// A table whose buckets are not made yet takes no node: without the check the id would be
// masked with all ones and the node stored far outside any bucket array.
TEST_F(IdTableInstancesTest, ATableWithoutBucketsTakesNoNode) {
    constexpr u32 BARE = TABLE + 0x80, FAR = 0x09B00000u;
    for (u32 w = 0; w < idtab::record_size; w += 4) put_word(BARE + w, 0);
    put_word(FAR, 0x5A5A5A5Au);
    const u32 o = OBJS + 0x800;
    for (u32 w = 0; w < 0x100; w += 4) put_word(o + w, 0);
    set(o, oroot::id, (FAR & 0x0FFFFFFFu) / 4);  // the word a masked id would reach
    const auto before = heap_live_blocks().size();
    EXPECT_EQ(id_table_insert(ctx, BARE, o, Flavour::game), 0u);
    EXPECT_EQ(get(BARE, idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks().size(), before) << "no node was taken";
    EXPECT_EQ(rd32(FAR), 0x5A5A5A5Au);
}

TEST_F(IdTableInstancesTest, IteratorWalksLiveElementsAndEndsPastTheLastBucket) {
    put_words(ITER, {TABLE, 0, 0});
    gcall<entry::id_table_iter_next_b358>(ctx, ITER, 1u);
    EXPECT_EQ(get(ITER, iditer::node), 0u);
    EXPECT_EQ(get(ITER, iditer::bucket), get(TABLE, idtab::size));

    const u32 a = add(0, 1, Flavour::id_vbase), b = add(1, 5, Flavour::id_vbase);
    const u32 c = add(2, 6, Flavour::id_vbase, true), d = add(3, 3, Flavour::id_vbase);
    EXPECT_EQ(walk(1), (std::vector<u32>{b, a, d}));  // bucket 1 holds 5 before 1
    EXPECT_EQ(walk(0), (std::vector<u32>{b, a, c, d}));
    // The element removed during a walk stays marked until the last walk closes.
    set(TABLE, idtab::walks, 1u);
    id_table_remove(ctx, TABLE, a, Flavour::id_vbase);
    EXPECT_EQ(walk(0), (std::vector<u32>{b, c, d}));
    EXPECT_EQ(get(TABLE, idtab::count), 4u);
    set(TABLE, idtab::walks, 0u);  // the outer walk has ended: this walk is the last
    EXPECT_EQ(walk(0), (std::vector<u32>{b, c, d}));
    EXPECT_EQ(get(TABLE, idtab::count), 3u);
}
// The embedded tables' advance reads no element: it stops at every unmarked node, also at one
// whose object is being removed, whatever its skip byte says.
TEST_F(IdTableInstancesTest, EmbeddedTableAdvanceStopsAtEveryUnmarkedNode) {
    const u32 a = add(0, 1, Flavour::game, true), c = add(2, 3, Flavour::game);
    add(1, 2, Flavour::game);
    for (u32 n = rd32(get(TABLE, idtab::buckets) + 4 * 2); n != 0; n = get(n, idnode::next)) set(n, idnode::deleted, u8{1});
    std::vector<u32> seen;
    put_words(ITER, {TABLE, 0, 0});
    for (gcall<entry::percept_table_iter_next>(ctx, ITER, 1u); get(ITER, iditer::node) != 0;
         gcall<entry::percept_table_iter_next>(ctx, ITER, 1u))
        seen.push_back(get(get(ITER, iditer::node), idnode::item));
    EXPECT_EQ(seen, (std::vector<u32>{a, c}));  // the node of bucket 2 is marked
    EXPECT_EQ(get(ITER, iditer::bucket), get(TABLE, idtab::size));
}

// The purge unlinks the marked nodes of every bucket, lowers the count for each, and releases
// them through the table's hook when it has one, else with operator delete.
TEST_F(IdTableInstancesTest, PurgeReleasesMarkedNodesThroughTheHookOrDelete) {
    static std::vector<u32> released;
    constexpr u32 HOOK = TABLE + 0xC00;  // the release routine of the table's owner (a test double)
    register_double(HOOK, [](CpuContext& c, u32) { released.push_back(c.a0()); });
    for (const bool hooked : {false, true}) {
        SCOPED_TRACE(hooked ? "hook" : "operator delete");
        id_table_clear(ctx, TABLE);
        released.clear();
        set(TABLE, idtab::release, 0u);
        const u32 keep = add(0, 1, Flavour::game);
        add(1, 5, Flavour::game);
        add(2, 9, Flavour::game);
        add(3, 2, Flavour::game);
        // Bucket 1 holds 9, 5, 1: the marked head and the marked middle go, 1 stays.
        std::vector<u32> marked;
        for (u32 n = rd32(get(TABLE, idtab::buckets) + 4); n != 0; n = get(n, idnode::next))
            if (get(n, idnode::item) != keep) marked.push_back(n);
        for (u32 n = rd32(get(TABLE, idtab::buckets) + 8); n != 0; n = get(n, idnode::next)) marked.push_back(n);
        for (const u32 n : marked) set(n, idnode::deleted, u8{1});
        if (hooked) set(TABLE, idtab::release, HOOK);
        gcall<entry::percept_table_purge>(ctx, TABLE);
        EXPECT_EQ(get(TABLE, idtab::count), 1u);
        EXPECT_EQ(rd32(get(TABLE, idtab::buckets) + 8), 0u);
        const u32 head = rd32(get(TABLE, idtab::buckets) + 4);
        EXPECT_EQ(get(head, idnode::item), keep);
        EXPECT_EQ(get(head, idnode::next), 0u);
        EXPECT_EQ(released, hooked ? marked : std::vector<u32>{});
        set(TABLE, idtab::release, 0u);
    }
}
}  // namespace
}  // namespace objects_id_table_instances_unit_test
