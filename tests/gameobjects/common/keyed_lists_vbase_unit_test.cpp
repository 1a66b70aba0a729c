// Merging the pending entries of a set whose objects keep their identity in a virtual base: the exact
// groups and orders it leaves, the pending entries it keeps, a group pool with nothing to give,
// and the object lists' lock (off, and already held by the caller).
#include <string>
#include <vector>

#include "game/engine/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/math/fixed_pool.h"
#include "game/objects/objects.h"
#include "game/platform/platform.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"

namespace gameobjects_common_keyed_lists_vbase_unit_test {
namespace {

constexpr u32 S = 0x09AE0000u;
constexpr u32 VT = S + 0x10, LISTS = S + 0x40, OBJS = S + 0x100, ENTRIES = S + 0x800;
constexpr u32 ROOT_AT = 16, OBJ_SIZE = 32;  // the identity part 16 bytes into each object
constexpr u32 LOCK_SEMA = 0x4243, LOCK_DEPTH = 12, LOCK_ENABLE = 13;
int g_waits = 0;

using Groups = std::vector<std::pair<u32, std::vector<u32>>>;  // key, entries in list order

class MergeVbaseTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        gcall<entry::engine_pools_init>(ctx);
        put_word(VT - 12, ROOT_AT);
        guest_fill(LISTS, 0, klists::size);
    }
    void TearDown() override {
        gcall<entry::engine_pools_shutdown>(ctx);
        GuestFixture::TearDown();
    }
    // Entries for objects of the given type ids, pending in this order; the entries' addresses.
    std::vector<u32> pend(const std::vector<u16>& types) {
        std::vector<u32> es;
        for (u32 i = 0; i < types.size(); ++i) {
            const u32 o = OBJS + OBJ_SIZE * (u32)(pending_made_ + i), e = ENTRIES + 16 * (u32)(pending_made_ + i);
            guest_fill(o, 0, OBJ_SIZE);
            wr32(o, VT);
            wr32(o + ROOT_AT + 8, types[i]);
            set(e, kentry::object, o);
            set(e, kentry::next, 0u);
            set(e, kentry::deleted, u8{0});
            es.push_back(e);
        }
        pending_made_ += (u32)types.size();
        // Linked in front of what is pending already, in the given order.
        u32 next = get(LISTS, klists::pending);
        for (u32 i = (u32)es.size(); i-- > 0;) {
            set(es[i], kentry::next, next);
            next = es[i];
        }
        set(LISTS, klists::pending, next);
        return es;
    }
    void merge() { gcall<entry::keyed_lists_merge_pending_vbase>(ctx, u32{LISTS}); }
    static Groups groups() {
        Groups out;
        for (u32 g = get(LISTS, klists::groups); g != 0; g = get(g, kgroup::next)) {
            std::vector<u32> es;
            for (u32 e = get(g, kgroup::entries); e != 0; e = get(e, kentry::next)) es.push_back(e);
            out.push_back({get(g, kgroup::key), es});
        }
        return out;
    }
    static std::vector<u32> pending() {
        std::vector<u32> es;
        for (u32 e = get(LISTS, klists::pending); e != 0; e = get(e, kentry::next)) es.push_back(e);
        return es;
    }
    u32 pending_made_ = 0;
};

TEST_F(MergeVbaseTest, EntriesGoToTheirTypesGroupInKeyOrder) {
    auto e = pend({5, 3, 5});
    merge();
    EXPECT_EQ(groups(), (Groups{{3, {e[1]}}, {5, {e[2], e[0]}}}));
    EXPECT_TRUE(pending().empty());
    // An existing key takes the entry without a new group; a larger key goes last, a smaller first.
    const u32 group5 = get(get(LISTS, klists::groups), kgroup::next);
    auto f = pend({5, 9, 1});
    merge();
    EXPECT_EQ(groups(), (Groups{{1, {f[2]}}, {3, {e[1]}}, {5, {f[0], e[2], e[0]}}, {9, {f[1]}}}));
    EXPECT_EQ(get(get(get(LISTS, klists::groups), kgroup::next), kgroup::next), group5);
}

TEST_F(MergeVbaseTest, EntriesOfTypeZeroStayPendingInOrder) {
    struct Case {
        std::vector<u16> types;
        std::vector<u32> kept;  // indexes of the entries left pending
    };
    const Case cases[] = {{{0, 7, 0}, {0, 2}}, {{0, 7}, {0}}, {{7, 0}, {1}}};
    for (const Case& c : cases) {
        guest_fill(LISTS, 0, klists::size);
        auto e = pend(c.types);
        merge();
        std::vector<u32> want;
        for (const u32 i : c.kept) want.push_back(e[i]);
        EXPECT_EQ(pending(), want);
        EXPECT_EQ(get(want.back(), kentry::next), 0u);
        ASSERT_EQ(groups().size(), 1u);
        EXPECT_EQ(groups()[0].first, 7u);
    }
}

TEST_F(MergeVbaseTest, AGroupPoolWithNothingToGiveLeavesTheEntryPending) {
    // A pool whose chunks hold no elements cannot make a group node.
    set(entry::engine_pool_a.get(), fpool::per_chunk, 0u);
    auto e = pend({4, 0});
    merge();
    EXPECT_EQ(pending(), (std::vector<u32>{e[0], e[1]}));
    EXPECT_EQ(get(LISTS, klists::groups), 0u);
    EXPECT_EQ(get(e[1], kentry::next), 0u);
}

TEST_F(MergeVbaseTest, TheLockIsTakenOnlyWhenEnabledAndNeverGivenBackForTheCaller) {
    static const char* const kImports[] = {"sceKernelGetThreadId", "sceKernelWaitSema", "sceKernelSignalSema", "sceKernelCreateSema"};
    install_more_stubs("MergeVbase", kImports);
    hle_register_name("sceKernelCreateSema", [](CpuContext& c) { c.v0() = LOCK_SEMA; });
    hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 9u; });
    hle_register_name("sceKernelWaitSema", [](CpuContext& c) {
        if (c.a0() == LOCK_SEMA) ++g_waits;
        c.v0() = 0;
    });
    hle_register_name("sceKernelSignalSema", [](CpuContext& c) { c.v0() = 0; });
    hle_resolve_stubs();
    g_waits = 0;
    gcall<entry::objlist_mutex_static_init_ctor>(ctx);
    const u32 lock = entry::objlist_lock;
    // Locking off: owner, count and depth byte stay.
    pend({2});
    merge();
    EXPECT_EQ(get(lock, rmutex::owner), -1);
    EXPECT_EQ(get(lock, rmutex::count), 0);
    EXPECT_EQ(rd8(lock + LOCK_DEPTH), 0u);
    EXPECT_EQ(g_waits, 0);
    // The caller holds the lock: no wait, and the count is as the caller left it.
    wr8(lock + LOCK_ENABLE, 1);
    recursive_lock(ctx, lock);
    EXPECT_EQ(g_waits, 1);
    pend({2});
    merge();
    EXPECT_EQ(g_waits, 1);
    EXPECT_EQ(get(lock, rmutex::owner), 9);
    EXPECT_EQ(get(lock, rmutex::count), 1);
    recursive_unlock(ctx, lock);
    wr8(lock + LOCK_ENABLE, 0);
    EXPECT_EQ(groups().size(), 1u);
    EXPECT_EQ(groups()[0].second.size(), 2u);
}

}  // namespace
}  // namespace gameobjects_common_keyed_lists_vbase_unit_test
