// The shared tree algorithm on each node layout (named table, id map, both registries),
// deferred removals and the IndexPool class.
#include <map>
#include "tests/engine/engine_fixture.h"

namespace engine_keyed_tree_test {

namespace {
struct Family {
    const char* name;
    u32 left;
    u32 node_size;
    const GuestEntry& find;    // a0 tree, a1 key, a2 follow -> value address
    const GuestEntry& remove;  // a0 tree, a1 key -> node
};
const Family kFamilies[] = {
    {"named table", LINKS_V4, 16, entry::keyed_tree_find_e, entry::keyed_tree_remove},
    {"id map", LINKS_V20, 32, entry::keyed_tree_find_v20, entry::keyed_tree_remove_v20},
    {"listener registry", LINKS_V4, 16, entry::keyed_tree_find_e, entry::registry_tree_take16},
    {"bank registry", LINKS_V20, 32, entry::keyed_tree_find_v20, entry::registry_tree_take32},
};

u32 new_tree(CpuContext& ctx) {
    const u32 t = gcall<entry::cxx_operator_new>(ctx, ktree::size);
    for (u32 off = 0; off < ktree::size; off += 4) wr32(t + off, 0);
    return t;
}

u32 find(CpuContext& ctx, const Family& f, u32 tree, u32 key, bool follow = false) {
    return gcall_fn(ctx, f.find.fn, f.find.addr, tree, key, follow ? 1u : 0u);
}

class KeyedTreeTest : public EngineFixture {};

// Removal of nodes with two children: an even count lifts the right child, an odd one the
// left; the other subtree hangs below and every other key stays findable.
TEST_F(KeyedTreeTest, RemovalLiftsAChildByParityOnEveryLayout) {
    run([&](CpuContext& ctx) {
        for (const Family& f : kFamilies) {
            SCOPED_TRACE(f.name);
            const u32 t = new_tree(ctx);
            std::map<u32, u32> node;
            for (u32 k : {50u, 30u, 70u, 20u, 40u, 60u, 80u, 35u}) node[k] = tree_add(ctx, t, k, f.node_size, f.left);
            EXPECT_EQ(tree_add(ctx, t, 40, f.node_size, f.left), 0u) << "a key is stored once";
            EXPECT_EQ(get(t, ktree::count), 8);
            const auto L = [&](u32 k) { return rd32(node[k] + f.left); };
            const auto R = [&](u32 k) { return rd32(node[k] + f.left + 4); };

            // Count 8: 30's right child 40 takes its place, 20 goes below 40's smallest side.
            EXPECT_EQ(gcall_fn(ctx, f.remove.fn, f.remove.addr, t, 30u), node[30]);
            EXPECT_EQ(L(50), node[40]);
            EXPECT_EQ(L(35), node[20]);
            EXPECT_EQ(rd32(node[30] + f.left) | rd32(node[30] + f.left + 4), 0u) << "links cleared";
            // Count 7: 70's left child 60 takes its place, 80 hangs to its right.
            EXPECT_EQ(gcall_fn(ctx, f.remove.fn, f.remove.addr, t, 70u), node[70]);
            EXPECT_EQ(R(50), node[60]);
            EXPECT_EQ(R(60), node[80]);
            // A leaf, the root and an absent key.
            EXPECT_EQ(gcall_fn(ctx, f.remove.fn, f.remove.addr, t, 35u), node[35]);
            EXPECT_EQ(gcall_fn(ctx, f.remove.fn, f.remove.addr, t, 50u), node[50]);
            EXPECT_EQ(gcall_fn(ctx, f.remove.fn, f.remove.addr, t, 99u), 0u);
            EXPECT_EQ(get(t, ktree::count), 4);
            for (u32 k : {20u, 40u, 60u, 80u}) EXPECT_EQ(find(ctx, f, t, k), node[k] + 4) << k;
            for (u32 k : {30u, 70u, 35u, 50u}) EXPECT_EQ(find(ctx, f, t, k), 0u) << k;
        }
    });
}

TEST_F(KeyedTreeTest, SingleNodeRemovalEmptiesTheTreeAndLookupsFollowParentsOnRequest) {
    run([&](CpuContext& ctx) {
        for (const Family& f : kFamilies) {
            SCOPED_TRACE(f.name);
            const u32 t = new_tree(ctx), parent = new_tree(ctx), grand = new_tree(ctx);
            set(t, ktree::parent, parent);
            set(parent, ktree::parent, grand);
            const u32 far = tree_add(ctx, grand, 0xFFFFFFF0u, f.node_size, f.left);
            const u32 own = tree_add(ctx, t, 5, f.node_size, f.left);
            EXPECT_EQ(find(ctx, f, t, 0xFFFFFFF0u, true), far + 4) << "the whole parent chain";
            EXPECT_EQ(find(ctx, f, t, 0xFFFFFFF0u, false), 0u);
            EXPECT_EQ(gcall_fn(ctx, f.remove.fn, f.remove.addr, t, 5u), own);
            EXPECT_EQ(get(t, ktree::root), 0u);
            EXPECT_EQ(get(t, ktree::count), 0);
        }
    });
}

// The deferred array keeps each present key once and never outgrows its block.
TEST_F(KeyedTreeTest, DeferredRemovalsSkipDuplicatesAndAbsentKeysAndGrowTheArray) {
    run([&](CpuContext& ctx) {
        const u32 t = new_tree(ctx);
        tree_add(ctx, t, 10, 32, LINKS_V20);
        set(t, ktree::busy_flag, 1);
        tree_defer(ctx, t, 10, LINKS_V20);
        tree_defer(ctx, t, 10, LINKS_V20);
        tree_defer(ctx, t, 77, LINKS_V20);
        ASSERT_EQ(get(t, ktree::deferred_count), 1);
        const u32 first_array = get(t, ktree::deferred);
        EXPECT_EQ(rd32(first_array), 10u);

        // The array was made for one node; three more appear before the next deferrals.
        for (u32 k : {20u, 30u, 40u}) tree_add(ctx, t, k, 32, LINKS_V20);
        for (u32 k : {20u, 30u, 40u}) tree_defer(ctx, t, k, LINKS_V20);
        ASSERT_EQ(get(t, ktree::deferred_count), 4);
        const u32 arr = get(t, ktree::deferred);
        EXPECT_NE(arr, first_array) << "moved to a larger block";
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(arr + 4 * i), 10u * (i + 1));
        EXPECT_NE(get(t, ktree::root), 0u) << "nothing is removed while busy";

        gcall<entry::keyed_tree_purge_v20>(ctx, t);
        EXPECT_EQ(get(t, ktree::count), 0);
        EXPECT_EQ(get(t, ktree::root), 0u);
        EXPECT_EQ(get(t, ktree::deferred), 0u);
        EXPECT_EQ(get(t, ktree::deferred_count), 0);
    });
}

// The walk is post-order, stops on a 0 from the callback, and a removal asked for inside the
// walk happens when it ends.
std::vector<u32> g_seen;
u32 g_tree = 0;
void walk_callback(CpuContext& ctx, u32) {
    g_seen.push_back(ctx.a0());
    if (ctx.a0() == 20) tree_defer(ctx, g_tree, 20, LINKS_V20);
    ctx.v0() = ctx.a0() == 60 ? 0u : 1u;
}
constexpr u32 WALK_CALLBACK = test_entry(1);

TEST_F(KeyedTreeTest, WalkIsPostOrderStopsOnRequestAndPurgesAtTheEnd) {
    register_double(WALK_CALLBACK, walk_callback);
    run([&](CpuContext& ctx) {
        g_tree = new_tree(ctx);
        for (u32 k : {50u, 30u, 70u, 20u, 40u, 60u, 80u}) tree_add(ctx, g_tree, k, 32, LINKS_V20);
        gcall<entry::keyed_tree_walk_v20>(ctx, g_tree, WALK_CALLBACK, 0u, 0u);
        EXPECT_EQ(g_seen, (std::vector<u32>{20, 40, 30, 60}));
        EXPECT_EQ(get(g_tree, ktree::busy_flag), 0);
        EXPECT_EQ(get(g_tree, ktree::count), 6);
        EXPECT_EQ(tree_find(g_tree, 20, LINKS_V20, false), 0u);
    });
}

TEST_F(KeyedTreeTest, IndexPoolHandsOutInOrderAndTakesBackOnlyWhatIsOut) {
    run([&](CpuContext& ctx) {
        const u32 pool = index_pool_create(ctx, 3);
        EXPECT_EQ(get(pool, ipool::vtable), entry::index_pool_vtable);
        std::vector<i32> got;
        for (int i = 0; i < 4; ++i) got.push_back(index_pool_take(pool));
        EXPECT_EQ(got, (std::vector<i32>{0, 1, 2, -1}));
        gcall_virtual(ctx, pool, 0x8_vb, 1u);
        gcall_virtual(ctx, pool, 0x8_vb, 0xFFFFFFFFu);  // -1 is not an index
        EXPECT_EQ(get(pool, ipool::taken), 2);
        EXPECT_EQ(index_pool_take(pool), 1);
        for (int i = 0; i < 5; ++i) gcall_virtual(ctx, pool, 0x8_vb, 2u);
        EXPECT_EQ(get(pool, ipool::taken), 0) << "never below zero";
        gcall_virtual(ctx, pool, 0x4_vb);  // deleting destructor: array and object go back
    });
}
}  // namespace

}  // namespace engine_keyed_tree_test
