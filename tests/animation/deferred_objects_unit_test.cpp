// Objects kept alive for a few frames after their holder lets go: the global list they sit in,
// the countdown the per-frame update runs down, and the purge. The objects live on the game heap
// and go through the class's own deleting destructor (the image's word in its table); the list's
// node allocation goes through routines stored in the list header, whose test routines hand out
// and take back node slots of the test's memory.
#include <algorithm>
#include <vector>
#include "game/animation/skeletal/skeletal.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/kernel_harness.h"

namespace animation_deferred_objects_unit_test {

namespace {
constexpr u32 S = 0x09000000u;
constexpr u32 NODES = S + 0x800;
constexpr u32 OBJ_SIZE = 0x20, NODE_STRIDE = 0x10, OBJECTS = 4;
constexpr u32 NODE_ALLOC = test_entry(60), NODE_FREE = test_entry(61);
constexpr u32 L = entry::deferred_release_list;

std::vector<u32> g_free_nodes;   // node slots handed out by the allocation double, in order
std::vector<u32> g_freed;        // nodes given back
std::vector<u32> g_unlisted;     // the objects those nodes held, in the same order
u32 g_objects[OBJECTS];          // blocks of the game heap

u32 obj_at(u32 i) { return g_objects[i]; }
bool deleted(u32 obj) {
    const std::vector<u32> live = heap_live_blocks();
    return std::find(live.begin(), live.end(), obj) == live.end();
}
u32 head() { return rd32(L); }
i32 count() { return (i32)rd32(L + 16); }

// Objects of the list from head to tail, checked against the back links on the way.
std::vector<u32> listed() {
    std::vector<u32> out;
    u32 prev = 0;
    for (u32 n = head(); n != 0 && out.size() < 16; prev = n, n = rd32(n + 8)) {
        EXPECT_EQ(rd32(n + 4), prev);
        out.push_back(rd32(n));
    }
    EXPECT_EQ(rd32(L + 4), prev);   // tail
    return out;
}

class DeferredObjectsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_free_nodes.clear();
        g_freed.clear();
        g_unlisted.clear();
        use_real_heap();
        for (u32& o : g_objects) o = gcall<entry::cxx_operator_new>(ctx, OBJ_SIZE);
        for (u32 off = 0; off < 0x1000; off += 4) put_word(S + off, 0);
        for (u32 off = 0; off < 20; off += 4) put_word(L + off, 0);
        for (u32 i = 0; i < 16; ++i) g_free_nodes.push_back(NODES + NODE_STRIDE * i);
        put_word(L + 8, NODE_ALLOC);
        put_word(L + 12, NODE_FREE);
        register_double(NODE_ALLOC, [](CpuContext& c, u32) {
            EXPECT_EQ(c.a0(), 12u);
            c.v0() = 0;
            if (g_free_nodes.empty()) return;
            c.v0() = g_free_nodes.front();
            g_free_nodes.erase(g_free_nodes.begin());
        });
        register_double(NODE_FREE, [](CpuContext& c, u32) {
            g_freed.push_back(c.a0());
            g_unlisted.push_back(rd32(c.a0()));
        });
        // The class's deleting destructor as the image holds it: the destructor, then the memory.
        image_table_put(entry::deferred_object_vtable + 4, {guest_entry_address(entry::deferred_object_delete)});
    }
    void make(u32 i, u32 value) { gcall<entry::deferred_object_construct>(ctx, obj_at(i), value); }
    void tick(bool purge) { gcall<entry::deferred_release_tick>(ctx, purge ? 1u : 0u); }
};

TEST_F(DeferredObjectsTest, ConstructionListsAtTheHeadAndDestructionUnlinksAnywhere) {
    for (u32 i = 0; i < 3; ++i) make(i, 0x100 + i);
    EXPECT_EQ(rd32(obj_at(1)), u32{entry::deferred_object_vtable});
    EXPECT_EQ(rd32(obj_at(1) + 4), 0x101u);
    EXPECT_EQ((i32)rd32(obj_at(1) + 8), -1);
    EXPECT_EQ(listed(), (std::vector<u32>{obj_at(2), obj_at(1), obj_at(0)}));
    EXPECT_EQ(count(), 3);

    // Middle, tail, then the last one: links and tail stay right each time.
    const u32 middle_node = rd32(head() + 8);
    gcall<entry::deferred_object_destruct>(ctx, obj_at(1));
    EXPECT_EQ(listed(), (std::vector<u32>{obj_at(2), obj_at(0)}));
    EXPECT_EQ(g_freed, (std::vector<u32>{middle_node}));
    gcall<entry::deferred_object_destruct>(ctx, obj_at(0));
    EXPECT_EQ(listed(), (std::vector<u32>{obj_at(2)}));
    gcall<entry::deferred_object_destruct>(ctx, obj_at(2));
    EXPECT_EQ(listed(), std::vector<u32>{});
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(rd32(L + 4), 0u);

    // An object that is not listed (any more) leaves the list and the count alone.
    make(3, 0);
    gcall<entry::deferred_object_destruct>(ctx, obj_at(0));
    EXPECT_EQ(listed(), (std::vector<u32>{obj_at(3)}));
    EXPECT_EQ(count(), 1);
}

TEST_F(DeferredObjectsTest, FailedNodeAllocationLeavesTheObjectUnlisted) {
    g_free_nodes.clear();
    make(0, 7);
    EXPECT_EQ(rd32(obj_at(0) + 4), 7u);
    EXPECT_EQ(head(), 0u);
    EXPECT_EQ(count(), 0);
}

TEST_F(DeferredObjectsTest, CountdownsRunDownOneFramePerUpdate) {
    // Per object: the countdown set, then on which update (1-based) it goes; 0 = never.
    struct Case {
        i32 countdown;
        u32 deleted_on;
    };
    const Case cases[] = {{0, 1}, {1, 2}, {3, 4}, {-1, 0}};
    for (u32 i = 0; i < std::size(cases); ++i) {
        make(i, 0);
        put_word(obj_at(i) + 8, (u32)cases[i].countdown);
    }
    const size_t live = heap_live_blocks().size();
    for (u32 update = 1; update <= 5; ++update) {
        tick(false);
        for (u32 i = 0; i < std::size(cases); ++i) {
            const bool due = cases[i].deleted_on != 0 && update >= cases[i].deleted_on;
            EXPECT_EQ(deleted(obj_at(i)), due) << "object " << i << " after update " << update;
        }
    }
    EXPECT_EQ(heap_live_blocks().size(), live - 3);
    EXPECT_EQ(g_unlisted.size(), 3u);   // each unlisted once
    EXPECT_EQ((i32)rd32(obj_at(3) + 8), -1);
    EXPECT_EQ(listed(), (std::vector<u32>{obj_at(3)}));
}

TEST_F(DeferredObjectsTest, PurgeDeletesEveryObjectAndAnEmptyPurgeDoesNothing) {
    const size_t live = heap_live_blocks().size();
    tick(true);
    EXPECT_EQ(heap_live_blocks().size(), live) << "nothing listed, nothing deleted";
    EXPECT_EQ(head(), 0u);
    EXPECT_EQ(count(), 0);

    for (u32 i = 0; i < 3; ++i) make(i, 0);
    put_word(obj_at(0) + 8, 5);
    tick(true);
    for (u32 i = 0; i < 3; ++i) EXPECT_TRUE(deleted(obj_at(i))) << i;
    EXPECT_FALSE(deleted(obj_at(3)));
    EXPECT_EQ(heap_live_blocks().size(), live - 3);
    EXPECT_EQ(g_unlisted, (std::vector<u32>{obj_at(2), obj_at(1), obj_at(0)})) << "from the head on";
    EXPECT_EQ(listed(), std::vector<u32>{});
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(g_freed.size(), 3u);
}
}  // namespace

}  // namespace animation_deferred_objects_unit_test
