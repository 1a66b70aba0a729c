// The id table instances: finds over both element flavours with the skip byte and the deleted
// mark, the empty and bucketless tables, and the iterator advance with the walk protocol.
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
    u32 find(Flavour f, u32 id, u32 skip) {
        return f == Flavour::game ? gcall<entry::id_table_find_f>(ctx, TABLE, id, skip)
                                  : gcall<entry::id_table_find_n>(ctx, TABLE, id, skip);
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
}  // namespace
}  // namespace objects_id_table_instances_unit_test
