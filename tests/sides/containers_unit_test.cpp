// Container copies used by the planner file and by the point-set and element-set files: keyed lists
// (pending entries, type id 0, removal during a walk, the purge), the table release, the element
// list's removal and clear, the constant methods and the copies' labels.
#include "game/engine/entries.h"
#include "game/math/dlist.h"
#include "game/platform/platform.h"
#include "runtime/core/hle.h"
#include "tests/support/stub_table.h"
#include "tests/sides/sides_fixture.h"

using namespace sides_test;

namespace {
constexpr u32 C_LISTS = AREA + 0xE000;
constexpr u32 C_TABLE = AREA + 0xE100;
constexpr u32 C_LIST = AREA + 0xE200;
constexpr u32 C_OBJS = AREA + 0xF000;  // objects carrying their id, 0x40 apart

class ContainersTest : public SidesFixture {
protected:
    void SetUp() override {
        SidesFixture::SetUp();
        gcall<entry::engine_pools_init>(ctx);
        for (u32 i = 0; i < klists::size; i += 4) put_word(C_LISTS + i, 0);
    }
    static u32 object(u32 i, u32 id, u16 type, bool disabled = false) {
        const u32 o = C_OBJS + 0x40 * i;
        for (u32 k = 0; k < 0x40; k += 4) wr32(o + k, 0);
        wr32(o + 4, id);
        wr16(o + 8, type);
        wr16(o + 10, disabled ? 1 : 0);
        return o;
    }
    u32 find(u32 id, u32 skip = 0) { return gcall<entry::point_set_keyed_find>(ctx, C_LISTS, id, skip); }
    u32 groups() {
        u32 n = 0;
        for (u32 g = get(C_LISTS, klists::groups); g != 0; g = get(g, kgroup::next)) ++n;
        return n;
    }
};

TEST_F(ContainersTest, KeyedListsInsertFindRemoveAndPurge) {
    const u32 a = object(0, 101, 0x8024), b = object(1, 102, 0x8024), c = object(2, 103, 0x803E);
    const u32 untyped = object(3, 104, 0), off = object(4, 105, 0x8024, true);
    for (const u32 o : {a, b, c, untyped, off, a}) gcall<entry::point_set_keyed_insert>(ctx, C_LISTS, o);
    gcall<entry::point_set_keyed_merge>(ctx, C_LISTS);
    EXPECT_EQ(groups(), 2u) << "one group per type id, a disabled object and a repeat left out";
    EXPECT_EQ(get(get(C_LISTS, klists::pending), kentry::object), untyped) << "type id 0 stays pending";
    EXPECT_EQ(get(get(C_LISTS, klists::groups), kgroup::key), 0x8024u) << "ascending keys";
    struct Find {
        u32 id, skip, want;
    } finds[] = {{101, 0, a}, {103, 1, c}, {104, 0, untyped}, {105, 0, 0}, {999, 0, 0}};
    for (const Find& f : finds) EXPECT_EQ(find(f.id, f.skip), f.want) << f.id;
    // While a walk runs a removal only marks the entry; the find passes over it.
    set(C_LISTS, klists::walks, 1u);
    EXPECT_EQ(gcall<entry::point_set_keyed_remove>(ctx, C_LISTS, a, 7u), 1u);
    EXPECT_EQ(find(101), 0u);
    EXPECT_EQ(groups(), 2u);
    set(C_LISTS, klists::walks, 0u);
    keyed_lists_purge_deleted(ctx, C_LISTS);
    EXPECT_EQ(groups(), 2u);
    EXPECT_EQ(gcall<entry::point_set_keyed_remove>(ctx, C_LISTS, b, 0u), 1u);
    EXPECT_EQ(groups(), 1u) << "the emptied group goes";
    EXPECT_EQ(gcall<entry::point_set_keyed_remove>(ctx, C_LISTS, untyped, 0u), 1u) << "from the pending entries";
    EXPECT_EQ(get(C_LISTS, klists::pending), 0u);
    EXPECT_EQ(gcall<entry::point_set_keyed_remove>(ctx, C_LISTS, b, 0u), 0u) << "not listed";
    EXPECT_EQ(find(103), c);
}

TEST_F(ContainersTest, TablesListsAndConstants) {
    // The planner table copies and the release of every node.
    gcall<entry::planner_table_init>(ctx, C_TABLE, 2u);
    for (u32 i = 0; i < 3; ++i) gcall<entry::planner_table_insert>(ctx, C_TABLE, object(i, 200 + i, 0x800C));
    EXPECT_EQ(get(C_TABLE, idtab::count), 3u);
    EXPECT_EQ(gcall<entry::planner_table_find>(ctx, C_TABLE, 201u, 1u), C_OBJS + 0x40);
    const u32 buckets = get(C_TABLE, idtab::buckets);
    gcall<entry::id_table_free_all>(ctx, C_TABLE);
    EXPECT_EQ(get(C_TABLE, idtab::count), 0u);
    EXPECT_EQ(get(C_TABLE, idtab::buckets), buckets) << "the bucket array stays with its owner";
    for (u32 b = 0; b < 4; ++b) EXPECT_EQ(rd32(buckets + 4 * b), 0u);
    EXPECT_EQ(gcall<entry::planner_table_find>(ctx, C_TABLE, 201u, 0u), 0u);
    // The element list: removing the only node leaves it empty; clear frees the rest.
    for (u32 i = 0; i < dlist::size; i += 4) put_word(C_LIST + i, 0);
    dlist_push_front(ctx, C_LIST, 7u);
    gcall<entry::element_list_remove>(ctx, C_LIST, get(C_LIST, dlist::head));
    EXPECT_EQ(get(C_LIST, dlist::head), 0u);
    EXPECT_EQ(get(C_LIST, dlist::tail), 0u);
    EXPECT_EQ(get(C_LIST, dlist::count), 0u);
    dlist_push_front(ctx, C_LIST, 8u);
    dlist_push_front(ctx, C_LIST, 9u);
    put_words(C_TABLE + 0x40, {C_LIST, 0});  // an iterator before its first step
    call_at(0x08BD67A4, {C_TABLE + 0x40});
    EXPECT_EQ(get(rd32(C_TABLE + 0x44), dlist_node::value), 9u);
    call_at(0x08BD6848, {C_TABLE + 0x40});
    EXPECT_EQ(get(rd32(C_TABLE + 0x44), dlist_node::value), 8u);
    gcall<entry::element_list_clear>(ctx, C_LIST);
    EXPECT_EQ(get(C_LIST, dlist::count), 0u);
    EXPECT_EQ(get(C_LIST, dlist::head), 0u);
    EXPECT_EQ(gcall<entry::method_return_one>(ctx, C_LIST), 1u);
    EXPECT_EQ(gcall<entry::method_return_zero>(ctx, C_LIST), 0u);
    // Labels: a find's return and a removal's marking exit answer; the other inner labels stop.
    struct Label {
        u32 at;
        int v0;  // -1: fatal
    } labels[] = {{0x08BD58CC, 7}, {0x08BD5954, 7}, {0x08BD637C, 7}, {0x08BD677C, 7}, {0x08BD56A4, 1}, {0x08BD6018, 1},
                  {0x08BD64D4, 1}, {0x08BD56F4, 0}, {0x08BD6068, 0}, {0x08BD6524, 0}, {0x08BD5818, -1}, {0x08BD59B8, -1},
                  {0x08BD5BAC, -1}, {0x08BD5E3C, -1}, {0x08BD6218, -1}, {0x08BD6404, -1}, {0x08BD66E4, -1}, {0x08BD6814, -1}};
    for (const Label& l : labels) {
        ctx.v0() = 7;
        if (l.v0 < 0) {
            EXPECT_THROW(gcall_addr(ctx, l.at), FatalError) << std::hex << l.at;
            continue;
        }
        gcall_addr(ctx, l.at);
        EXPECT_EQ(ctx.v0(), (u32)l.v0) << std::hex << l.at;
    }
}
}  // namespace

namespace {
constexpr u32 LOCK_SEMA = 0x4242;
constexpr u32 LOCK_ENABLE = 13;  // the object lists' lock record: its enable byte
int g_waits = 0, g_signals = 0;

// The keyed removal takes the object lists' lock and the shared removal under it takes it again:
// the semaphore is waited on and signalled once, the inner take only raises the depth.
TEST_F(ContainersTest, NestedObjectLocksRaiseTheDepthOnly) {
    static const char* const kImports[] = {"sceKernelGetThreadId", "sceKernelWaitSema", "sceKernelSignalSema",
                                           "sceKernelCreateSema"};
    install_more_stubs("SidesContainers", kImports);
    hle_register_name("sceKernelCreateSema", [](CpuContext& c) { c.v0() = LOCK_SEMA; });
    hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 7u; });
    hle_register_name("sceKernelWaitSema", [](CpuContext& c) {
        if (c.a0() == LOCK_SEMA) ++g_waits;
        c.v0() = 0;
    });
    hle_register_name("sceKernelSignalSema", [](CpuContext& c) {
        if (c.a0() == LOCK_SEMA) ++g_signals;
        c.v0() = 0;
    });
    hle_resolve_stubs();
    g_waits = g_signals = 0;
    // The object lists' lock as its file's start-up makes it: its semaphore, no owner.
    gcall<entry::objlist_mutex_static_init_ctor>(ctx);
    const u32 a = object(0, 101, 0x8024);
    gcall<entry::point_set_keyed_insert>(ctx, C_LISTS, a);
    ASSERT_EQ(get(get(C_LISTS, klists::pending), kentry::object), a);
    wr8(entry::objlist_lock + LOCK_ENABLE, 1);
    EXPECT_EQ(gcall<entry::point_set_keyed_remove>(ctx, C_LISTS, a, 0u), 1u);
    EXPECT_EQ(g_waits, 1);
    EXPECT_EQ(g_signals, 1);
    EXPECT_EQ(get(entry::objlist_lock, rmutex::count), 0);
    EXPECT_EQ(get(entry::objlist_lock, rmutex::owner), -1);
    wr8(entry::objlist_lock + LOCK_ENABLE, 0);
}
}  // namespace
