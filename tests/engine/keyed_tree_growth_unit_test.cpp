// The keyed tree's insert and removal against the plain walks they replaced (kept here as the
// reference): the same operation sequences (rising keys, falling keys, scattered keys, removals
// of the largest key, of the root, of random keys, clears behind the tree's back) on both give
// the same results and byte-identical guest memory.
#include <random>
#include <vector>
#include "game/engine/keyed_tree.h"
#include "tests/support/kernel_harness.h"

namespace engine_keyed_tree_growth_unit_test {
namespace {
constexpr u32 TREE = 0x09000000u, NODES = 0x09001000u, REGION = 0x00400000u;
constexpr u32 ALLOC = test_entry(60);
u32 g_next = NODES;

// The tree's own allocation hook: nodes one after the other, so both runs place them alike.
void bump_alloc(CpuContext& c, u32) {
    c.v0() = g_next;
    g_next += (c.a0() + 15u) & ~15u;
}

// ---- The walks as they were -------------------------------------------------------------------
u32 ref_add(CpuContext& ctx, u32 tree, u32 key, u32 node_size, u32 left) {
    u32 link = ktree::root.at(tree);
    for (u32 n = rd32(link); n != 0; n = rd32(link)) {
        const u32 k = rd32(n);
        if (k == key) return 0;
        link = n + (key < k ? left : left + 4);
    }
    const u32 node = gcall_addr(ctx, get(tree, ktree::alloc_fn), node_size);
    if (node == 0) return 0;
    for (u32 off = 0; off < node_size; off += 4) wr32(node + off, 0);
    wr32(node, key);
    wr32(link, node);
    set(tree, ktree::count, get(tree, ktree::count) + 1);
    return node;
}

u32 ref_unlink(u32 tree, u32 key, u32 left) {
    const u32 count_off = ktree::count.offset;
    u32 link = ktree::root.at(tree);
    u32 n = rd32(link);
    while (n != 0) {
        const u32 k = rd32(n);
        if (k == key) break;
        link = n + (key < k ? left : left + 4);
        n = rd32(link);
    }
    if (n == 0) return 0;
    const u32 l = rd32(n + left), r = rd32(n + left + 4);
    u32 lifted = l == 0 ? r : l;
    if (l != 0 && r != 0) {
        const bool odd = (rd32(tree + count_off) & 1) != 0;
        lifted = odd ? l : r;
        const u32 aside = odd ? r : l;
        const u32 aside_key = rd32(aside);
        for (u32 cur = lifted;;) {
            const u32 slot = cur + (rd32(cur) < aside_key ? left + 4 : left);
            const u32 next = rd32(slot);
            if (next == 0) {
                wr32(slot, aside);
                break;
            }
            cur = next;
        }
    }
    wr32(link, lifted);
    wr32(tree + count_off, rd32(tree + count_off) - 1);
    wr32(n + left, 0);
    wr32(n + left + 4, 0);
    return n;
}

u32 ref_find(u32 tree, u32 key, u32 left) {
    for (u32 n = get(tree, ktree::root); n != 0; n = rd32(n + (key < rd32(n) ? left : left + 4)))
        if (rd32(n) == key) return n;
    return 0;
}

// ---- Operation sequences ----------------------------------------------------------------------
enum class Op { add, remove, clear };
struct Step {
    Op op;
    u32 key;
};

std::vector<Step> sequence(const char* kind, u32 seed) {
    std::mt19937 gen(seed);
    const auto rng = [&] { return (u32)gen(); };
    std::vector<Step> s;
    const std::string k = kind;
    u32 next = 1000;
    for (u32 i = 0; i < 1500; ++i) {
        const u32 r = rng() % 100;
        if (k == "rising") {
            s.push_back({Op::add, next++});
        } else if (k == "falling") {
            s.push_back({Op::add, 1000000 - next++});
        } else if (k == "scattered") {
            s.push_back({r < 70 ? Op::add : Op::remove, rng() % 3000});
        } else if (k == "rising, the largest removed") {
            // Ids made rising and the newest given back often: the largest key leaves and the
            // tree's shortcut must move to the one before.
            if (r < 60) s.push_back({Op::add, next++});
            else if (r < 85) s.push_back({Op::remove, next - 1 - rng() % 2});
            else s.push_back({Op::remove, next - rng() % 40});
        } else if (k == "rising, oldest removed") {
            if (r < 65) s.push_back({Op::add, next++});
            else s.push_back({Op::remove, next - 1 - rng() % (next - 999)});
        } else {  // "mixed, with clears"
            if (r < 2) s.push_back({Op::clear, 0});
            else if (r < 55) s.push_back({Op::add, r < 30 ? next++ : rng() % 5000});
            else if (r < 65) s.push_back({Op::add, 0xFFFFFFFFu - rng() % 3});  // keys at the top of the range
            else s.push_back({Op::remove, r < 80 ? next - 1 : rng() % 5000});
        }
    }
    return s;
}

class KeyedTreeGrowthTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        register_double(ALLOC, bump_alloc);
    }
    // Runs `steps` on a fresh tree, by the reference walks or by the library's, and gives every
    // result and the bytes of the tree and its nodes. Before each step the step's key is searched
    // (the library's run searches through the key index, which its removals then use).
    std::pair<std::vector<u32>, std::vector<u8>> run(const std::vector<Step>& steps, u32 left, u32 size, bool ref) {
        guest_fill(TREE, 0, REGION);
        g_next = NODES;
        set(TREE, ktree::alloc_fn, ALLOC);
        std::vector<u32> results;
        for (const Step& st : steps) {
            results.push_back(ref ? ref_find(TREE, st.key, left) : tree_find_indexed(TREE, st.key, left, false));
            switch (st.op) {
            case Op::add:
                results.push_back(ref ? ref_add(ctx, TREE, st.key, size, left) : tree_add(ctx, TREE, st.key, size, left));
                break;
            case Op::remove:
                results.push_back(ref ? ref_unlink(TREE, st.key, left) : tree_unlink(TREE, st.key, left));
                break;
            case Op::clear:  // as a teardown leaves the header, without the tree's routines
                set(TREE, ktree::root, 0u);
                set(TREE, ktree::count, 0);
                break;
            }
        }
        std::vector<u8> bytes(g_next - TREE);
        guest_read_bytes(TREE, bytes.data(), (u32)bytes.size());
        return {results, bytes};
    }
};

TEST_F(KeyedTreeGrowthTest, EverySequenceGivesTheResultsAndMemoryOfThePlainWalk) {
    const char* kinds[] = {"rising", "falling", "scattered", "rising, the largest removed", "rising, oldest removed",
                           "mixed, with clears"};
    for (const char* kind : kinds) {
        for (const u32 left : {LINKS_V4, LINKS_V20}) {
            for (u32 seed = 1; seed <= 3; ++seed) {
                SCOPED_TRACE(std::string(kind) + ", links at " + std::to_string(left) + ", seed " + std::to_string(seed));
                const std::vector<Step> steps = sequence(kind, seed);
                const u32 size = left + 8;
                const auto want = run(steps, left, size, true);
                const auto got = run(steps, left, size, false);
                ASSERT_EQ(got.first, want.first);
                ASSERT_EQ(got.second, want.second);
            }
        }
    }
}

// The key index against trees changed by other routines: a node added, removed, or moved by hand
// behind the index (the root and count as the index knows them) is still found where the walk
// finds it, and a removal after such a change unlinks the right node.
TEST_F(KeyedTreeGrowthTest, TheKeyIndexFollowsTreesChangedBehindItsBack) {
    set(TREE, ktree::alloc_fn, ALLOC);
    g_next = NODES;
    std::vector<u32> nodes;
    for (u32 k = 1; k <= 40; ++k) nodes.push_back(tree_add(ctx, TREE, k * 10, 16, LINKS_V4));
    EXPECT_EQ(tree_find_indexed(TREE, 200, LINKS_V4, false), nodes[19]);
    // One node out by hand and another in: the count and the root are as the index saw them.
    ASSERT_EQ(ref_unlink(TREE, 200, LINKS_V4), nodes[19]);
    const u32 added = ref_add(ctx, TREE, 205, 16, LINKS_V4);
    EXPECT_EQ(tree_find_indexed(TREE, 200, LINKS_V4, false), 0u);
    EXPECT_EQ(tree_find_indexed(TREE, 205, LINKS_V4, false), added);
    EXPECT_EQ(tree_unlink(TREE, 205, LINKS_V4), added);
    EXPECT_EQ(tree_find(TREE, 205, LINKS_V4, false), 0u);
    // The same node's key changed in place by hand: the index's word still holds the node.
    wr32(nodes[29], 301);
    EXPECT_EQ(tree_find_indexed(TREE, 300, LINKS_V4, false), 0u);
    EXPECT_EQ(tree_find_indexed(TREE, 301, LINKS_V4, false), nodes[29]);
    // A miss follows the parent chain as the walk does.
    constexpr u32 PARENT = TREE + 0x100;
    guest_fill(PARENT, 0, ktree::size);
    set(PARENT, ktree::alloc_fn, ALLOC);
    const u32 up = tree_add(ctx, PARENT, 77, 16, LINKS_V4);
    set(TREE, ktree::parent, PARENT);
    EXPECT_EQ(tree_find_indexed(TREE, 77, LINKS_V4, true), up);
    EXPECT_EQ(tree_find_indexed(TREE, 77, LINKS_V4, false), 0u);
    EXPECT_EQ(tree_find_indexed(TREE, 390, LINKS_V4, true), nodes[38]);
    // Keys out of order (corrupt links, the count changed too) get no index: the walk answers.
    wr32(nodes[0] + LINKS_V4, nodes[39]);
    set(TREE, ktree::count, get(TREE, ktree::count) + 1);
    EXPECT_EQ(tree_find_indexed(TREE, 400, LINKS_V4, false), tree_find(TREE, 400, LINKS_V4, false));
}

// The host's note of a tree's largest node is tied to the guest words: memory wiped and a new
// tree at the same address, or another tree's nodes moved under the same header, are walked.
TEST_F(KeyedTreeGrowthTest, ATreeRebuiltBehindTheLibrarysBackIsWalkedAfresh) {
    set(TREE, ktree::alloc_fn, ALLOC);
    g_next = NODES;
    for (u32 k = 1; k <= 50; ++k) ASSERT_NE(tree_add(ctx, TREE, k * 10, 16, LINKS_V4), 0u);
    // Wiped: the same header address holds a different tree of one node with a small key.
    guest_fill(TREE, 0, REGION);
    set(TREE, ktree::alloc_fn, ALLOC);
    g_next = NODES + 0x8000;
    const u32 small = ref_add(ctx, TREE, 5, 16, LINKS_V4);
    const u32 big = tree_add(ctx, TREE, 900, 16, LINKS_V4);
    EXPECT_EQ(rd32(small + LINKS_V4 + 4), big);
    EXPECT_EQ(tree_unlink(TREE, 900, LINKS_V4), big);
    EXPECT_EQ(rd32(small + LINKS_V4 + 4), 0u);
    // A node hung on by hand above the largest one the library knows: removal still finds it.
    const u32 top = ref_add(ctx, TREE, 1000, 16, LINKS_V4);
    EXPECT_EQ(tree_unlink(TREE, 1000, LINKS_V4), top);
    EXPECT_EQ(tree_add(ctx, TREE, 1000, 16, LINKS_V4) != 0, true);
    EXPECT_EQ(tree_add(ctx, TREE, 1000, 16, LINKS_V4), 0u) << "a key is stored once";
    // The largest node taken out by hand and another node added, so the count and the root are
    // as the library left them: the next larger key still hangs below the tree's real largest.
    const u32 before = tree_add(ctx, TREE, 2000, 16, LINKS_V4);
    ASSERT_EQ(ref_unlink(TREE, 2000, LINKS_V4), before);
    const u32 mid = ref_add(ctx, TREE, 500, 16, LINKS_V4);
    const u32 after = tree_add(ctx, TREE, 3000, 16, LINKS_V4);
    EXPECT_EQ(rd32(before + LINKS_V4 + 4), 0u) << "nothing hangs below the node taken out";
    EXPECT_EQ(tree_find(TREE, 3000, LINKS_V4, false), after);
    EXPECT_EQ(tree_find(TREE, 500, LINKS_V4, false), mid);
}
}  // namespace
}  // namespace engine_keyed_tree_growth_unit_test
