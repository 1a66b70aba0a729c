// The gameplay classes' id-table finds, walk step and purges on objects whose id sits in a
// virtual base, and the keyed lists keyed by the id-carrying base, under the object lists' lock.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "game/platform/platform.h"
#include "game/render/model_instance.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/hle.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"

namespace gameplay_id_tables_unit_test {
namespace {

constexpr u32 S = 0x09000000u;
constexpr u32 VT = S + 0x20;          // one class table for every test object
constexpr u32 OBJ = S + 0x1000;       // objects, 0x40 bytes apart
constexpr u32 ROOT_AT = 0x20;         // where each object's id-carrying base sits
constexpr u32 TABLE = S + 0x0100, ITER = S + 0x0200, LISTS = S + 0x0300;
constexpr u32 LOCK_ENABLE = 13;  // the object lists' lock record: enable byte
constexpr i32 ME = 7;
constexpr u32 LOCK_SEMA = 0x4242;  // the object lists' semaphore id; the heap's own lock has another

int g_waits = 0, g_signals = 0;

class GameplayIdTables : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // Both base offsets of the class (the words 12 and 16 bytes before its table).
        put_word(VT - 16, ROOT_AT);
        put_word(VT - 12, ROOT_AT);
        static const char* const kImports[] = {"sceKernelGetThreadId", "sceKernelWaitSema", "sceKernelSignalSema",
                                               "sceKernelCreateSema"};
        install_more_stubs("GameplayTest", kImports);
        hle_register_name("sceKernelCreateSema", [](CpuContext& c) { c.v0() = LOCK_SEMA; });
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = (u32)ME; });
        hle_register_name("sceKernelWaitSema", [](CpuContext& c) {
            if (c.a0() == LOCK_SEMA) ++g_waits;
            c.v0() = 0;
        });
        hle_register_name("sceKernelSignalSema", [](CpuContext& c) {
            if (c.a0() == LOCK_SEMA) ++g_signals;
            c.v0() = 0;
        });
        hle_resolve_stubs();
        // The object lists' lock as its file's start-up makes it: its semaphore, no owner.
        gcall<entry::objlist_mutex_static_init_ctor>(ctx);
        g_waits = g_signals = 0;
    }
    static u32 obj(u32 i) { return OBJ + 0x40 * i; }
    // Object i with its id and type id (the list key) and, optionally, its removal bit.
    u32 make(u32 i, u32 id, u32 type = 0, bool removing = false) {
        const u32 o = obj(i);
        put_word(o, VT);
        set(o + ROOT_AT, oroot::id, id);
        set(o + ROOT_AT, oroot::flags, type | (removing ? oroot::REMOVING : 0u));
        return o;
    }
    void table_of(std::initializer_list<u32> objects, u32 exponent = 3) {
        id_table_init(ctx, TABLE, exponent);
        for (u32 o : objects) id_table_insert(ctx, TABLE, o, Flavour::shared);
    }
    std::vector<u32> walk(u32 skip) {
        put_words(ITER, {TABLE, 0, 0});
        std::vector<u32> seen;
        for (int n = 0; n < 64; ++n) {
            gcall<entry::id_table_iter_next_d>(ctx, ITER, skip);
            const u32 node = rd32(ITER + 8);
            if (node == 0) break;
            seen.push_back(get(node, idnode::item));
        }
        return seen;
    }
    // A pending list of fresh entries for the given objects, in order.
    void pending(std::initializer_list<u32> objects) {
        u32 link = klists::pending.at(LISTS);
        for (u32 o : objects) {
            const u32 e = gcall<entry::pool_b_alloc>(ctx);
            set(e, kentry::object, o);
            set(e, kentry::deleted, 0);
            wr32(link, e);
            link = kentry::next.at(e);
        }
        wr32(link, 0);
    }
    static std::vector<u32> chain(u32 e) {
        std::vector<u32> out;
        for (; e != 0 && out.size() < 64; e = get(e, kentry::next)) out.push_back(get(e, kentry::object));
        return out;
    }
};

TEST_F(GameplayIdTables, FindsSkipRemovingObjectsAndNeverFindNoObject) {
    const u32 a = make(0, 5), b = make(1, 13), gone = make(2, 21, 0, true);  // one bucket of 8
    table_of({a, b});
    id_table_push(ctx, TABLE, gone, 21);  // listed before it started being removed
    EXPECT_EQ(gcall<entry::id_table_find_d>(ctx, TABLE, 13u, 1u), b);
    EXPECT_EQ(gcall<entry::id_table_find_placed>(ctx, TABLE, 5u, 1u), a);
    EXPECT_EQ(gcall<entry::id_table_find_d>(ctx, TABLE, 21u, 0u), gone);
    EXPECT_EQ(gcall<entry::id_table_find_d>(ctx, TABLE, 21u, 1u), 0u);
    EXPECT_EQ(gcall<entry::id_table_find_d>(ctx, TABLE, 0x100u | 21u, 0u), 0u);  // same bucket, other id
    // 999 finds nothing, even when an object claims that id.
    make(3, OBJECT_ID_NONE);
    id_table_push(ctx, TABLE, obj(3), OBJECT_ID_NONE);
    EXPECT_EQ(gcall<entry::id_table_find_d>(ctx, TABLE, OBJECT_ID_NONE, 0u), 0u);
}

TEST_F(GameplayIdTables, WalkStepsBucketsInOrderAndPurgeFreesMarkedNodes) {
    table_of({});
    EXPECT_TRUE(walk(1).empty());
    EXPECT_EQ(rd32(ITER + 4), 8u);  // an empty table ends with bucket = size

    const u32 a = make(0, 2), b = make(1, 10), c = make(2, 3), gone = make(3, 4, 0, true);
    for (u32 o : {a, b, c}) id_table_insert(ctx, TABLE, o, Flavour::shared);
    id_table_push(ctx, TABLE, gone, 4);
    EXPECT_EQ(walk(0), (std::vector<u32>{b, a, c, gone}));  // bucket 2: newest first
    EXPECT_EQ(walk(1), (std::vector<u32>{b, a, c}));

    set(TABLE, idtab::walks, 1u);
    id_table_remove(ctx, TABLE, a, Flavour::shared);  // only marked while walked
    EXPECT_EQ(walk(0), (std::vector<u32>{b, c, gone}));
    EXPECT_EQ(get(TABLE, idtab::count), 4u);
    gcall<entry::id_table_purge_deleted_anon3_gp>(ctx, TABLE);  // the walk counter is not looked at
    EXPECT_EQ(get(TABLE, idtab::count), 3u);
    EXPECT_EQ(get(rd32(get(TABLE, idtab::buckets) + 8), idnode::item), b);
    EXPECT_EQ(get(rd32(get(TABLE, idtab::buckets) + 8), idnode::next), 0u);
    id_table_remove(ctx, TABLE, c, Flavour::shared);
    gcall<entry::id_table_purge_deleted_anon4_gp>(ctx, TABLE);
    EXPECT_EQ(walk(0), (std::vector<u32>{b, gone}));
}

TEST_F(GameplayIdTables, MergeSortsPendingByBaseKeyAndPurgeDropsEmptyGroups) {
    gcall<entry::engine_pools_init>(ctx);
    wr8(entry::objlist_lock + LOCK_ENABLE, 1);
    const u32 k5a = make(0, 100, 5), z1 = make(1, 101, 0), k3 = make(2, 102, 3), k5b = make(3, 103, 5),
              z2 = make(4, 104, 0);
    pending({k5a, z1, k3, k5b, z2});
    gcall<entry::keyed_lists_merge_pending_2>(ctx, LISTS);
    const u32 g3 = get(LISTS, klists::groups), g5 = get(g3, kgroup::next);
    EXPECT_EQ(get(g3, kgroup::key), 3u);
    EXPECT_EQ(get(g5, kgroup::key), 5u);
    EXPECT_EQ(get(g5, kgroup::next), 0u);
    EXPECT_EQ(chain(get(g3, kgroup::entries)), (std::vector<u32>{k3}));
    EXPECT_EQ(chain(get(g5, kgroup::entries)), (std::vector<u32>{k5b, k5a}));  // later entry first
    EXPECT_EQ(chain(get(LISTS, klists::pending)), (std::vector<u32>{z1, z2}));  // key 0 stays, in order
    EXPECT_EQ(g_waits, 1);
    EXPECT_EQ(g_signals, 1);
    EXPECT_EQ(get(entry::objlist_lock, rmutex::count), 0);

    // The walk step: groups in key order, each group's entries newest first.
    put_words(ITER, {LISTS, g3, 0});
    std::vector<u32> seen;
    for (int n = 0; n < 8; ++n) {
        gcall<entry::nested_list_iter_next>(ctx, ITER);
        if (rd32(ITER + 8) == 0) break;
        seen.push_back(get(rd32(ITER + 8), kentry::object));
    }
    EXPECT_EQ(seen, (std::vector<u32>{k3, k5b, k5a}));
    EXPECT_EQ(rd32(ITER + 4), 0u);

    // Taken again by the thread that already holds it: no second wait, and still held after.
    recursive_lock(ctx, entry::objlist_lock);
    EXPECT_EQ(g_waits, 2) << "this thread's own take waits once";
    const int waits = g_waits, signals = g_signals;
    set(get(g3, kgroup::entries), kentry::deleted, 1);
    set(get(g5, kgroup::entries), kentry::deleted, 1);
    gcall<entry::keyed_lists_purge_marked>(ctx, LISTS);
    EXPECT_EQ(g_waits, waits);
    EXPECT_EQ(g_signals, signals);
    EXPECT_EQ(get(entry::objlist_lock, rmutex::count), 1);
    EXPECT_EQ(get(entry::objlist_lock, rmutex::owner), ME);
    EXPECT_EQ(get(LISTS, klists::groups), g5);  // group 3 held only deleted entries: freed
    EXPECT_EQ(chain(get(g5, kgroup::entries)), (std::vector<u32>{k5a}));
    EXPECT_EQ(chain(get(LISTS, klists::pending)), (std::vector<u32>{z1, z2}));  // untouched
}

// The destructor pairs: each leaves what its base's teardown leaves, and the deleting form gives
// the object back to the heap.
TEST_F(GameplayIdTables, DestructorPairsRestoreTheirTableThenRunTheBase) {
    // The timed states end in the built base destructor, which leaves the base table (a resting
    // state sends nothing).
    for (const auto& [complete, deleting] : {std::pair{entry::timed_state_ex_dtor, entry::timed_state_ex_delete},
                                             std::pair{entry::timed_state_span_dtor, entry::timed_state_span_delete}}) {
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, 40u);
        put_words(obj, {0x1234u, 0u, 1u});
        gcall_addr(ctx, guest_entry_address(complete), obj);
        EXPECT_EQ(rd32(obj), entry::timed_state_vtable);
        gcall_addr(ctx, guest_entry_address(deleting), obj);
        const std::vector<u32> live = heap_live_blocks();
        EXPECT_EQ(std::count(live.begin(), live.end(), obj), 0);
    }
    // The soldier's probe model is made as the soldier makes it: a hooked model instance that then
    // takes the probe's own table. Its destructors end in the hooked instance's teardown, which
    // gives back the root layer and leaves the plain instance table. The layer's class table holds
    // the image's two destructor words.
    image_table_put(entry::anim_layer_vtable, {guest_entry_address(entry::anim_layer_destroy), guest_entry_address(entry::anim_layer_delete)});
    for (const bool freeing : {false, true}) {
        const u32 probe = gcall<entry::cxx_operator_new>(ctx, 344u);
        gcall<entry::hooked_model_instance_construct>(ctx, probe, 0u);
        put_word(probe, u32{entry::soldier_probe_vtable});
        const u32 root = get(probe, minst::root_layer);
        ASSERT_NE(root, 0u);
        if (freeing) {
            gcall<entry::soldier_anim_part_delete>(ctx, probe);
        } else {
            gcall<entry::soldier_anim_part_dtor>(ctx, probe);
            EXPECT_EQ(rd32(probe), u32{entry::model_instance_vtable});
        }
        const std::vector<u32> live = heap_live_blocks();
        EXPECT_EQ(std::count(live.begin(), live.end(), root), 0) << "the root layer is given back";
        EXPECT_EQ(std::count(live.begin(), live.end(), probe), freeing ? 0 : 1);
    }
    // The state animation node ends in the model-holding node's teardown, which leaves the plain
    // node table in place.
    const u32 node = gcall<entry::cxx_operator_new>(ctx, 96u);
    guest_fill(node, 0, 96);
    gcall<entry::state_anim_node_dtor>(ctx, node);
    EXPECT_EQ(rd32(node), u32{entry::animnode_vtable});
    gcall<entry::state_anim_node_delete>(ctx, node);
    const std::vector<u32> live = heap_live_blocks();
    EXPECT_EQ(std::count(live.begin(), live.end(), node), 0);
}

}  // namespace
}  // namespace gameplay_id_tables_unit_test
