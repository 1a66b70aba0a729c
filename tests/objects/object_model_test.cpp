// Object containers and the object manager's deferred deletion, on game objects made by hand
// whose deleting destructor is a double that records the object and leaves every set.
#include <algorithm>
#include <vector>
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/assumed_b_image_data.h"

namespace objects_object_model_test {

namespace {
constexpr u32 VTABLE = 0x09100000u;
constexpr u32 DESTROY_FN = 0x09100100u;
// Filled by the destructor double and emptied in SetUp, because a global would otherwise carry
// objects over from one test to the next.
std::vector<u32> g_destroyed;

// Stands in for the deleting destructor. It takes the object out of the id table and the lists but
// does not free its memory, so tests can still compare addresses after a delete pass.
void destroy_double(CpuContext& ctx, u32) {
    const u32 obj = ctx.a0();
    g_destroyed.push_back(obj);
    gcall<entry::object_unregister>(ctx, obj);
    gcall<entry::object_list_remove>(ctx, obj);
}

class ObjectModel : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        g_destroyed.clear();
        // The deleting destructor is the second word of the table, at VTABLE + 4.
        put_words(VTABLE, {0, DESTROY_FN});
        register_double(DESTROY_FN, destroy_double);
    }
    // A bare game object with an id and a type id, on the heap.
    static u32 make(CpuContext& ctx, u32 id, u32 type) {
        // Only the table, id and flags words are written here. The type shares the flags word with
        // state bits, so a caller can pass 1 | oroot::REMOVING to get an object already marked for
        // removal.
        const u32 o = gcall<entry::cxx_operator_new>(ctx, gobj::size);
        set(o, oroot::vtable, VTABLE);
        set(o, oroot::id, id);
        set(o, oroot::flags, type);
        return o;
    }
    static std::vector<u32> walk(CpuContext& ctx, u32 lists) {
        std::vector<u32> seen;
        keyed_lists_walk(ctx, lists, Flavour::game, [&](u32 o) { seen.push_back(o); });
        return seen;
    }
};

TEST_F(ObjectModel, KeyedListsOrderByTypeAndMarkDuringWalks) {
    run([&](CpuContext& ctx) {
        gcall<entry::engine_pools_init>(ctx);
        const u32 l = entry::disabled_objects;
        // Types are 5, 3, 5 and 0. Groups are walked by ascending type and the newest entry of a
        // group comes first, which gives b (3), then c and a (5). Type 0 has no group yet, so z
        // waits.
        const u32 a = make(ctx, 10, 5), b = make(ctx, 11, 3), c = make(ctx, 12, 5), z = make(ctx, 13, 0);
        for (u32 o : {a, b, c, z}) keyed_lists_insert(ctx, l, o, Flavour::game);
        keyed_lists_insert(ctx, l, make(ctx, 10, 7), Flavour::game);  // same id: ignored
        EXPECT_EQ(walk(ctx, l), (std::vector<u32>{b, c, a}));
        EXPECT_EQ(keyed_lists_find(ctx, l, 13, false, Flavour::game), z);  // pending, not walked

        std::vector<u32> seen;
        keyed_lists_walk(ctx, l, Flavour::game, [&](u32 o) {
            seen.push_back(o);
            if (o == b) keyed_lists_erase(ctx, l, a, Flavour::game);  // later entry: only marked
        });
        // The walk still reaches a after its erasure, since the entry must stay linked while the
        // walk runs. The next walk no longer shows it.
        EXPECT_EQ(seen, (std::vector<u32>{b, c, a}));
        EXPECT_EQ(walk(ctx, l), (std::vector<u32>{b, c}));
        keyed_lists_erase(ctx, l, b, Flavour::game);  // only entry of its group
        // Erasing b empties group 3, and the group goes with it, leaving 5 at the head.
        EXPECT_EQ(get(get(l, klists::groups), kgroup::key), 5u);
        set(z, oroot::flags, 2u);
        // With its type now 2, z leaves the pending entries at the next walk and sorts ahead of
        // group 5.
        EXPECT_EQ(walk(ctx, l), (std::vector<u32>{z, c}));
    });
}

TEST_F(ObjectModel, IdTableSharesBucketsAndMarksDuringWalks) {
    run([&](CpuContext& ctx) {
        const u32 t = entry::game_objects_by_id;
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);  // the object sets' start-up
        // Ids 3 and 35 land in the same bucket, word 3 of the bucket array (byte 12). The third
        // object carries REMOVING, so the insert refuses it and the count stays at 2.
        const u32 a = make(ctx, 3, 1), b = make(ctx, 35, 1), gone = make(ctx, 4, 1 | oroot::REMOVING);
        for (u32 o : {a, b, gone}) id_table_insert(ctx, t, o, Flavour::game);
        EXPECT_EQ(get(t, idtab::count), 2u);
        EXPECT_EQ(get(rd32(get(t, idtab::buckets) + 12), idnode::item), b);  // later one first
        EXPECT_EQ(id_table_find(t, 35, false, Flavour::game), b);
        EXPECT_EQ(id_table_find(t, OBJECT_ID_NONE, false, Flavour::game), 0u);
        set(t, idtab::walks, 1u);
        // While the walk count is nonzero, removal succeeds but only marks the entry: lookups miss
        // it, yet it is counted until the purge.
        EXPECT_TRUE(id_table_remove(ctx, t, b, Flavour::game));
        EXPECT_EQ(get(t, idtab::count), 2u);
        EXPECT_EQ(id_table_find(t, 35, false, Flavour::game), 0u);
        set(t, idtab::walks, 0u);
        id_table_purge_deleted(ctx, t);
        EXPECT_EQ(get(t, idtab::count), 1u);
        EXPECT_FALSE(id_table_remove(ctx, t, b, Flavour::game));
        id_table_clear(ctx, t);
        EXPECT_EQ(get(t, idtab::count), 0u);
        // Clearing drops the table's entries, not the objects, so a is still readable.
        EXPECT_EQ(get(a, oroot::id), 3u);
    });
}

TEST_F(ObjectModel, DeleteQueueOverflowSweepsEveryMarkedObject) {
    run([&](CpuContext& ctx) {
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);  // the object sets\' start-up
        std::vector<u32> objs;
        for (u32 i = 0; i < 18; ++i) {
            objs.push_back(make(ctx, 100 + i, 1));
            gcall<entry::object_register>(ctx, objs.back());
        }
        // The queue holds 16, so the 17th request only sets the overflow flag. The object itself
        // is marked, which lets the pass find it without a queue entry.
        for (u32 i = 0; i < 17; ++i) gcall<entry::object_destroy_later>(ctx, objs[i]);
        gcall<entry::object_destroy_later>(ctx, objs[0]);  // already marked: not queued twice
        EXPECT_EQ(entry::delete_queue_count.get(), 16u);
        EXPECT_EQ(entry::delete_queue_overflow.get(), 1u);
        gcall<entry::objmgr_delete_pass>(ctx);
        // All 17 marked objects are destroyed once each, and the unmarked 18th survives as the
        // only one listed.
        EXPECT_EQ(g_destroyed.size(), 17u);
        EXPECT_EQ(std::count(g_destroyed.begin(), g_destroyed.end(), objs[17]), 0);
        EXPECT_EQ(entry::delete_queue_count.get(), 0u);
        EXPECT_EQ(entry::delete_queue_overflow.get(), 0u);
        EXPECT_EQ(walk(ctx, entry::game_objects), (std::vector<u32>{objs[17]}));
    });
}

TEST_F(ObjectModel, QueueRemovalAndIdCounter) {
    run([&](CpuContext& ctx) {
        const u32 a = make(ctx, 1, 1), b = make(ctx, 2, 1), c = make(ctx, 3, 1);
        for (u32 o : {a, b, c}) gcall<entry::delete_queue_add>(ctx, o);
        gcall<entry::object_list_remove>(ctx, a);  // middle of the queue: the last moves in
        EXPECT_EQ(entry::delete_queue_count.get(), 2u);
        // Slot 0 held a; c is moved into it, so the queue order becomes c, b.
        EXPECT_EQ(rd32(entry::delete_queue), c);
        gcall<entry::object_list_remove>(ctx, b);
        EXPECT_EQ(entry::delete_queue_count.get(), 1u);

        gcall<entry::objmgr_init>(ctx);
        struct Case { u32 reserve, next; };
        // Reserving an id moves the counter to one past it, but never backwards: 5 leaves it at
        // 1000000, while 1000000 gives 1000001.
        for (const Case& k : {Case{5, 1000000}, Case{1000000, 1000001}, Case{2000000, 2000001}}) {
            gcall<entry::object_id_reserve>(ctx, k.reserve);
            EXPECT_EQ(entry::next_object_id.get(), k.next) << k.reserve;
        }
        EXPECT_EQ(gcall<entry::object_id_next>(ctx), 2000001u);
    });
}
}  // namespace

}  // namespace objects_object_model_test
