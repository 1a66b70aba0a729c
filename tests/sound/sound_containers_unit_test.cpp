// The sound classes' keyed trees, owned arrays and the idle channel, on records in guest memory
// over the arena heap: the tree cases as one table, random runs against a map, the waiting
// removals (absent keys, repeats, an empty tree), a failing node allocator, a chain far deeper
// than any stack, each value kind's release step, the arrays' life and the channel reset.
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/sound/cues/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "tests/support/heap_release_order.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/render/entries.h"
#include "game/sound/containers/entries.h"
#include "game/sound/emitter.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/music/entries.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/kernel_harness.h"

namespace sound_containers_test {
using services_test::note;
constexpr u32 S = 0x09000000u;
constexpr u32 TREE = S, PARENT = S + 0x40, GRAND = S + 0x80, EXISTED = S + 0xC0, WORD = S + 0xD0;
constexpr u32 MEMBER = S + 0x100, CHANNEL = S + 0x200, SLOTS = S + 0x300, CHAIN = 0x09100000u;
constexpr u32 VISIT = test_entry(50), REMOVE_SELF = test_entry(51), NO_NODE = test_entry(52), COUNT_FREE = test_entry(53);
constexpr u32 W_LEFT = 8;

std::vector<u32> g_keys;
u32 g_tree = 0, g_frees = 0;

// Notes which class step ran on which value (as its offset from the tree record).
void released_by(const char* step, CpuContext& c) { note(std::string(step) + " +" + std::to_string(c.a0() - TREE)); }

class SoundContainersTest : public ServicesFixture {
public:
    using ServicesFixture::ctx;
    using ServicesFixture::live_blocks;

protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        fresh();
        register_double(VISIT, [](CpuContext& c, u32) { g_keys.push_back(c.a0()); });
        register_double(REMOVE_SELF, [](CpuContext& c, u32) {
            g_keys.push_back(c.a0());
            EXPECT_EQ(gcall<entry::sound_word_tree_remove>(c, g_tree, c.a0()), 1u);
        });
        register_double(NO_NODE, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(COUNT_FREE, [](CpuContext&, u32) { ++g_frees; });
    }

public:
    // Empty trees, a fresh heap (no block live, its pool holding the heap's mark bytes) and an
    // empty call log.
    void fresh() {
        g_keys.clear();
        g_frees = 0;
        services_test::g_calls.clear();
        use_real_heap();
        for (u32 t : {TREE, PARENT, GRAND}) guest_fill(t, 0, ktree::size);
    }
    u32 insert(u32 tree, u32 key, u32 value = 0) {
        wr32(WORD, value);
        return gcall<entry::sound_word_tree_insert>(ctx, tree, key, WORD);
    }
    u32 find(u32 tree, u32 key, bool parents = false) {
        return gcall<entry::sound_keyed_tree_find>(ctx, tree, key, parents ? 1u : 0u);
    }
    u32 node_of(u32 key) { return tree_find(TREE, key, W_LEFT, false); }
    u32 left(u32 node) { return rd32(node + W_LEFT); }
    u32 right(u32 node) { return rd32(node + W_LEFT + 4); }
    std::vector<u32> visit_all(u32 tree, bool parents) {
        g_keys.clear();
        gcall<entry::sound_word_tree_visit>(ctx, tree, VISIT, parents ? 1u : 0u);
        return g_keys;
    }
};

// Each case starts from empty trees (TREE under PARENT under GRAND).
TEST_F(SoundContainersTest, TreeOperationsFollowTheirRules) {
    struct Case {
        const char* what;
        std::function<void(SoundContainersTest&)> run;
    };
    const Case cases[] = {
        {"an empty tree: no find, erase or remove; a visit still walks the parents",
         [](SoundContainersTest& t) {
             set(TREE, ktree::parent, PARENT);
             t.insert(PARENT, 4, 0x44);
             EXPECT_EQ(t.find(TREE, 4), 0u);
             EXPECT_EQ(rd32(t.find(TREE, 4, true)), 0x44u);
             EXPECT_EQ(gcall<entry::sound_word_tree_erase>(t.ctx, TREE, 4u), 0u);
             EXPECT_EQ(gcall<entry::sound_word_tree_remove>(t.ctx, TREE, 4u), 0u);
             EXPECT_EQ(t.visit_all(TREE, false), std::vector<u32>{});
             EXPECT_EQ(t.visit_all(TREE, true), std::vector<u32>{4});
             EXPECT_EQ(get(TREE, ktree::busy_flag) + get(PARENT, ktree::busy_flag), 0u);
         }},
        {"two children, odd count: the left child rises, the right subtree hangs below its greatest key",
         [](SoundContainersTest& t) {
             for (u32 k : {50u, 30u, 70u, 20u, 40u}) t.insert(TREE, k);
             const u32 gone = gcall<entry::sound_word_tree_erase>(t.ctx, TREE, 30u);
             EXPECT_EQ(rd32(gone), 30u);
             EXPECT_EQ(t.left(gone) | t.right(gone), 0u);
             EXPECT_EQ(t.left(t.node_of(50)), t.node_of(20));
             EXPECT_EQ(t.right(t.node_of(20)), t.node_of(40));
             EXPECT_EQ(get(TREE, ktree::count), 4);
         }},
        {"two children, even count: the right child rises, the left subtree hangs below its smallest key",
         [](SoundContainersTest& t) {
             for (u32 k : {50u, 30u, 20u, 40u, 35u, 45u}) t.insert(TREE, k);
             gcall<entry::sound_word_tree_erase>(t.ctx, TREE, 30u);
             EXPECT_EQ(t.left(t.node_of(50)), t.node_of(40));
             EXPECT_EQ(t.left(t.node_of(35)), t.node_of(20));
         }},
        {"a visit callback removing its own entry: the walk goes on, the entry is gone after",
         [](SoundContainersTest& t) {
             for (u32 k : {5u, 3u, 8u}) t.insert(TREE, k);
             g_tree = TREE;
             g_keys.clear();
             gcall<entry::sound_word_tree_visit>(t.ctx, TREE, REMOVE_SELF, 0u);
             EXPECT_EQ(g_keys, (std::vector<u32>{3, 8, 5}));
             EXPECT_EQ(get(TREE, ktree::root), 0u);
             EXPECT_EQ(get(TREE, ktree::count), 0);
             EXPECT_EQ(get(TREE, ktree::deferred), 0u);
             EXPECT_EQ(t.live_blocks(), 0u) << "nodes and the waiting list are freed";
         }},
        {"find_or_insert of a key only the parent holds: the parent's value, nothing inserted",
         [](SoundContainersTest& t) {
             set(TREE, ktree::parent, PARENT);
             const u32 v = t.insert(PARENT, 9, 0x99);
             wr8(EXISTED, 0x5A);
             EXPECT_EQ(gcall<entry::sound_word_tree_find_or_insert>(t.ctx, TREE, 9u, EXISTED, 1u), v);
             EXPECT_EQ(get(TREE, ktree::count), 0);
             EXPECT_EQ(rd8(EXISTED), 0x5Au);
             const u32 own = gcall<entry::sound_word_tree_find_or_insert>(t.ctx, TREE, 9u, EXISTED, 0u);
             EXPECT_NE(own, v);
             EXPECT_EQ(rd8(EXISTED), 0u);
             EXPECT_EQ(gcall<entry::sound_word_tree_find_or_insert>(t.ctx, TREE, 9u, EXISTED, 0u), own);
             EXPECT_EQ(rd8(EXISTED), 1u);
         }},
        {"a busy or locked tree refuses inserts, even of a present key",
         [](SoundContainersTest& t) {
             t.insert(TREE, 2);
             set(TREE, ktree::busy_flag, 1);
             EXPECT_EQ(gcall<entry::sound_word_tree_find_or_insert>(t.ctx, TREE, 2u, 0u, 0u), 0u);
             EXPECT_EQ(t.insert(TREE, 3), 0u);
             set(TREE, ktree::busy_flag, 0);
             set(TREE, ktree::busy_word, 1u);
             EXPECT_EQ(t.insert(TREE, 3), 0u);
             EXPECT_NE(t.find(TREE, 2), 0u);
         }},
        {"destroy frees the nodes and the waiting list but leaves root and count",
         [](SoundContainersTest& t) {
             for (u32 k : {1u, 2u, 3u}) t.insert(TREE, k);
             set(TREE, ktree::busy_flag, 1);
             gcall<entry::sound_word_tree_remove>(t.ctx, TREE, 2u);
             const u32 root = get(TREE, ktree::root);
             gcall<entry::sound_word_tree_destroy>(t.ctx, TREE);
             EXPECT_EQ(get(TREE, ktree::root), root);
             EXPECT_EQ(get(TREE, ktree::count), 3);
             EXPECT_EQ(get(TREE, ktree::deferred) | (u32)get(TREE, ktree::deferred_count), 0u);
             EXPECT_EQ(t.live_blocks(), 0u);
         }},
        {"the tree's own allocator failing: insert and find_or_insert answer 0 and change nothing",
         [](SoundContainersTest& t) {
             set(TREE, ktree::alloc_fn, NO_NODE);
             EXPECT_EQ(t.insert(TREE, 1), 0u);
             EXPECT_EQ(gcall<entry::sound_word_tree_find_or_insert>(t.ctx, TREE, 1u, EXISTED, 0u), 0u);
             EXPECT_EQ(gcall<entry::sound_def_tree_insert>(t.ctx, TREE, 1u), 0u);
             EXPECT_EQ(get(TREE, ktree::count), 0);
             EXPECT_EQ(get(TREE, ktree::root), 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        c.run(*this);
    }
}

// Waiting removals: an absent key or a repeat is not stored, an empty tree needs no room, and
// more waiting keys than the tree held when the list was made still fit.
TEST_F(SoundContainersTest, WaitingRemovalsSkipAbsentAndRepeatedKeysAndGrow) {
    set(TREE, ktree::busy_flag, 1);
    EXPECT_EQ(gcall<entry::sound_word_tree_remove>(ctx, TREE, 7u), 1u) << "empty tree";
    EXPECT_EQ(get(TREE, ktree::deferred_count), 0);
    set(TREE, ktree::busy_flag, 0);
    for (u32 k = 1; k <= 2; ++k) insert(TREE, k);
    set(TREE, ktree::busy_flag, 1);
    for (u32 k : {1u, 1u, 99u, 2u}) EXPECT_EQ(gcall<entry::sound_word_tree_remove>(ctx, TREE, k), 1u);
    EXPECT_EQ(get(TREE, ktree::deferred_count), 2);
    EXPECT_NE(find(TREE, 1), 0u) << "still findable until the purge";
    set(TREE, ktree::busy_flag, 0);
    for (u32 k = 10; k < 20; ++k) insert(TREE, k);
    set(TREE, ktree::busy_flag, 1);
    for (u32 k = 10; k < 20; ++k) gcall<entry::sound_word_tree_remove>(ctx, TREE, k);
    EXPECT_EQ(get(TREE, ktree::deferred_count), 12);
    const u32 list = get(TREE, ktree::deferred);
    EXPECT_TRUE(services_test::heap_holds(list));
    EXPECT_GE(heap_block_size(list), 12u * 4u) << "the list has room for every key it holds";
    gcall<entry::sound_word_tree_purge>(ctx, TREE);
    EXPECT_EQ(get(TREE, ktree::count), 0);
    EXPECT_EQ(get(TREE, ktree::deferred), 0u);
    EXPECT_EQ(live_blocks(), 0u);
}

// Random inserts, finds, erases and removals agree with a map; visits see every key once.
TEST_F(SoundContainersTest, RandomRunsAgreeWithAMap) {
    std::mt19937 rng(104);
    std::map<u32, u32> ref;
    for (int step = 0; step < 3000; ++step) {
        const u32 key = rng() % 200, op = rng() % 4;
        if (op == 0) {
            const u32 v = insert(TREE, key, key * 3);
            EXPECT_EQ(v != 0, ref.count(key) == 0);
            ref.emplace(key, key * 3);
        } else if (op == 1) {
            const u32 n = gcall<entry::sound_word_tree_erase>(ctx, TREE, key);
            EXPECT_EQ(n != 0, ref.erase(key) == 1);
            if (n != 0) gcall<entry::cxx_operator_delete>(ctx, n);
        } else if (op == 2) {
            EXPECT_EQ(gcall<entry::sound_word_tree_remove>(ctx, TREE, key), ref.erase(key));
        } else {
            const u32 v = find(TREE, key);
            ASSERT_EQ(v != 0, ref.count(key) == 1);
            if (v != 0) {
                EXPECT_EQ(rd32(v), key * 3);
            }
        }
        ASSERT_EQ(get(TREE, ktree::count), (i32)ref.size());
    }
    std::vector<u32> seen = visit_all(TREE, false);
    std::sort(seen.begin(), seen.end());
    std::vector<u32> keys;
    for (const auto& kv : ref) keys.push_back(kv.first);
    EXPECT_EQ(seen, keys);
}

// A chain of 200000 nodes (what ascending ids build) is walked and destroyed without recursion.
TEST_F(SoundContainersTest, AVeryDeepChainIsWalkedAndDestroyed) {
    constexpr u32 N = 200000;
    for (u32 i = 0; i < N; ++i) {
        const u32 n = CHAIN + 16 * i;
        put_words(n, {i, i, 0, i + 1 < N ? n + 16 : 0u});
    }
    set(TREE, ktree::root, CHAIN);
    set(TREE, ktree::count, (i32)N);
    set(TREE, ktree::release_fn, COUNT_FREE);
    gcall<entry::sound_word_tree_visit_nodes>(ctx, TREE, CHAIN, VISIT);
    ASSERT_EQ(g_keys.size(), N);
    EXPECT_EQ(g_keys.front(), N - 1) << "children before their node";
    gcall<entry::sound_word_tree_destroy>(ctx, TREE);
    EXPECT_EQ(g_frees, N);
}

// Each value kind builds and lets go of its values through its class's own steps.
TEST_F(SoundContainersTest, EachValueKindReleasesItsValuesItsOwnWay) {
    // A real run: the image's routine where the rule finds it; here a stand-in records the call.
    stand_in_placeholder("sound_def_value_release", [](CpuContext& c, u32) { released_by("sound_def_value_release", c); });
    const auto value_of = [](u32 key, u32 left) { return tree_find(TREE, key, left, false) + 4; };
    const auto released = [](u32 value) { return std::to_string(value - TREE); };

    // Definition entries: three member trees, each freed after the class's own release.
    const u32 def = gcall<entry::sound_def_tree_insert>(ctx, TREE, 5u);
    ASSERT_NE(def, 0u);
    EXPECT_EQ(gcall<entry::sound_def_tree_find>(ctx, TREE, 5u, 0u), def);
    wr32(WORD, 1);
    for (u32 m : {0u, 36u, 72u}) gcall<entry::sound_word_tree_insert>(ctx, def + m, 1u, WORD);
    gcall<entry::sound_def_tree_destroy_nodes>(ctx, TREE, get(TREE, ktree::root));
    EXPECT_EQ(calls(), std::vector<std::string>{"sound_def_value_release +" + released(def)});
    EXPECT_EQ(live_blocks(), 0u) << "member nodes and the entry's node";

    // Registries: built and let go by the registry's own constructor and destructor: its two
    // trees start empty in a block the heap hands over unwiped, and a name it holds goes with it.
    fresh();
    const u32 reg = gcall<entry::sound_registry_tree_insert>(ctx, TREE, 6u);
    EXPECT_EQ(reg, value_of(6, 76));
    for (const u32 t : {sreg::KEYS, sreg::NAMES}) {
        EXPECT_EQ(get(reg + t, ktree::root), 0u) << t;
        EXPECT_EQ(get(reg + t, ktree::count), 0) << t;
    }
    wr32(WORD, 0);
    gcall<entry::sound_word_tree_insert>(ctx, reg + sreg::NAMES, 9u, WORD);
    gcall<entry::sound_registry_tree_destroy_nodes>(ctx, TREE, get(TREE, ktree::root));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(live_blocks(), 0u) << "the name's node and the registry's node";

    // Banks: the bank clear empties both maps (a definition and a sample entry that name no
    // object), then the bank's node goes.
    fresh();
    const u32 bank = gcall<entry::sound_bank_tree_insert>(ctx, TREE, 7u);
    gcall<entry::sound_flag_tree_find_or_insert>(ctx, bank, 3u, 0u, 0u);
    wr32(WORD, 0);
    gcall<entry::sound_word_tree_insert>(ctx, bank + 36, 4u, WORD);
    gcall<entry::sound_bank_tree_destroy_nodes>(ctx, TREE, get(TREE, ktree::root));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(entry::sound_bank_releasing.get(), 0u) << "the clear is over";
    EXPECT_EQ(live_blocks(), 0u);

    // Emitter sets: every emitter's voice stopped (its handle word cleared), then each destroyed
    // with its node (its sound region deleted through the region's class), then the set.
    fresh();
    wr32(entry::renderdata_holder_vtable + 4, guest_entry_address(entry::renderdata_holder_delete));
    const u32 set_node = gcall<entry::cxx_operator_new>(ctx, 48u);
    guest_fill(set_node, 0, 48);
    wr32(set_node, 8);
    set(TREE, ktree::root, set_node);
    const u32 inner = set_node + 4;
    const u32 emitter = gcall<entry::sound_emitter_acquire>(ctx, inner, 21u);
    ASSERT_NE(emitter, 0u);
    set(emitter, semitter::voice, 5);
    EXPECT_EQ(gcall<entry::sound_emitter_sets_find>(ctx, TREE, 8u, 0u), inner);
    gcall<entry::sound_emitter_sets_destroy_nodes>(ctx, TREE, set_node);
    EXPECT_EQ(get(emitter, semitter::voice), -1);
    EXPECT_EQ(live_blocks(), 0u);
}

// ---- Owned arrays ----------------------------------------------------------------------------
TEST_F(SoundContainersTest, OwnedArraysAreMadeEmptyAndFreedLastElementFirst) {
    // Count 0: nothing allocated, the member word 0.
    wr32(MEMBER, 0xDEAD);
    EXPECT_EQ(gcall<entry::music_set_array_new>(ctx, MEMBER, 0u), 1u);
    EXPECT_EQ(rd32(MEMBER), 0u);
    EXPECT_EQ(live_blocks(), 0u);
    // Three empty sets; the delete runs each set's own destructor (its name text and its track
    // array go with it) and frees the block with the count word.
    use_real_heap();  // a fresh heap: the block comes with the heap's mark bytes, not zeros
    EXPECT_EQ(gcall<entry::music_set_array_new>(ctx, MEMBER, 3u), 1u);
    const u32 first = rd32(MEMBER);
    EXPECT_EQ(rd32(first - 4), 3u);
    for (u32 i = 0; i < 3; ++i)
        for (u32 off : {0u, 4u, 8u}) EXPECT_EQ(rd32(first + 272 * i + off), 0u);
    for (u32 i = 0; i < 3; ++i) {
        wr32(first + 272 * i, gcall<entry::cxx_operator_new_array>(ctx, 8u));  // the set's name text
        wr32(first + 272 * i + 260, 0);                                          // no tracks
    }
    EXPECT_EQ(gcall<entry::music_set_array_delete>(ctx, MEMBER), 1u);
    EXPECT_EQ(rd32(MEMBER), 0u);
    EXPECT_EQ(live_blocks(), 0u);
    EXPECT_EQ(gcall<entry::music_set_array_delete>(ctx, MEMBER), 1u) << "member 0";

    // Tracks (16 bytes) and zones (140 bytes) let their own arrays go and are left all zero.
    struct Case {
        const GuestEntry& del;
        u32 size;
    };
    for (const Case& c : {Case{entry::music_track_array_delete, 16}, Case{entry::sound_zone_array_delete, 140}}) {
        const u32 block = gcall<entry::cxx_operator_new_array>(ctx, 2 * c.size + 4);
        wr32(block, 2);
        const u32 arr = block + 4;
        for (u32 i = 0; i < 2; ++i) put_words(arr + i * c.size, {gcall<entry::cxx_operator_new_array>(ctx, 8u), 5, 6});
        // The last element is read back: the heap keeps its free-list links in the freed block's
        // first words, where the first element starts.
        const u32 last = arr + c.size;
        wr32(MEMBER, arr);
        EXPECT_EQ(gcall_fn(ctx, c.del.fn, c.del.addr, MEMBER), 1u);
        EXPECT_EQ(rd32(MEMBER), 0u);
        EXPECT_EQ(live_blocks(), 0u);
        EXPECT_EQ(rd32(last) | rd32(last + 4) | rd32(last + 8), 0u);
    }
    // Word arrays and the handle reset.
    EXPECT_EQ(gcall<entry::sound_array_alloc>(ctx, MEMBER, 0u), 1u);
    EXPECT_EQ(rd32(MEMBER), 0u);
    gcall<entry::sound_array_alloc>(ctx, MEMBER, 5u);
    EXPECT_TRUE(services_test::heap_block_made_for(rd32(MEMBER), 20u));
    EXPECT_EQ(gcall<entry::sound_array_free>(ctx, MEMBER), 1u);
    EXPECT_EQ(rd32(MEMBER), 0u);
    EXPECT_EQ(live_blocks(), 0u);
    EXPECT_EQ(gcall<entry::music_cue_construct>(ctx, MEMBER), 0xFFFFFFFFu);
    EXPECT_EQ(rd32(MEMBER), 0xFFFFFFFFu);
}

// ---- The idle channel ------------------------------------------------------------------------
TEST_F(SoundContainersTest, ChannelResetWritesTheIdleStateAndKeepsPanAndFrontWeight) {
    entry::sound_channel_unit.set(0.75f);
    entry::sound_channel_occlusion_start.set(0.5f);
    put_words(entry::vec3_zero, {0x3F800000u, 0x40000000u, 0x40400000u});
    entry::sound_group_table.set(SLOTS);
    put_float(SLOTS + 2 * 24 + 8, 0.25f);   // slot 2's level factor
    put_float(SLOTS + 2 * 24 + 12, 0.125f);  // slot 2's base volume
    struct Case {
        i32 slot;
        float base, level;
    };
    for (const Case& c : {Case{-1, 0.75f, 0.75f}, Case{2, 0.125f, 0.25f}}) {
        SCOPED_TRACE(c.slot);
        guest_fill(CHANNEL, 0xAB, 140);
        gcall<entry::sound_channel_reset>(ctx, CHANNEL, 0x1234u, (u32)c.slot);
        EXPECT_EQ(rd32(CHANNEL), 0xFFFFFFFFu);
        EXPECT_EQ(rd32(CHANNEL + 4), 0x1234u);
        EXPECT_EQ((i32)rd32(CHANNEL + 8), c.slot);
        EXPECT_EQ(rdf(CHANNEL + 12), c.base);
        EXPECT_EQ(rdf(CHANNEL + 16), c.level);
        for (u32 off : {20u, 40u, 44u, 132u}) EXPECT_EQ(rdf(CHANNEL + off), 0.75f) << off;
        EXPECT_EQ(rd32(CHANNEL + 24), 0xABABABABu) << "fixed pan kept";
        EXPECT_EQ(rd32(CHANNEL + 28), 0xABABABABu) << "front weight kept";
        EXPECT_EQ(rdf(CHANNEL + 32), 0.5f);
        EXPECT_EQ(rd32(CHANNEL + 56), 0x03E00400u);
        for (u32 v : {60u, 72u, 92u, 104u}) EXPECT_EQ(rdf(CHANNEL + v + 8), 3.0f) << v;
        for (u32 off : {36u, 52u, 84u, 88u, 116u, 120u, 124u, 128u, 136u}) EXPECT_EQ(rd32(CHANNEL + off), 0u) << off;
        EXPECT_EQ(rd8(CHANNEL + 48), 0u);
    }
}

// ---- Small methods ---------------------------------------------------------------------------
// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(SoundContainersTest, SmallMethodsQueriesScalingAndDestructors);

TEST_F(SoundContainersTest, SmallMethodsQueriesScalingAndDestructors) {
    const u32 obj = S + 0x400, out1 = S + 0x600, out2 = S + 0x610;
    guest_fill(obj, 0, 0x150);
    put_words(obj + 188, {1, 2, 3, 4, 5, 6});
    put_words(obj + 140, {7, 8, 9});
    struct Case {
        u32 flags, a, b, want;
    };
    for (const Case& c : {Case{2, out1, 0, 0}, Case{2, 0, out2, 0}, Case{0, out1, out2, 0}, Case{2, out1, out2, 1}}) {
        guest_fill(out1, 0xEE, 0x20);
        wr32(obj + 320, c.flags);
        EXPECT_EQ(gcall<entry::sound_object_two_vectors>(ctx, obj, c.a, c.b), c.want);
        EXPECT_EQ(rd32(out1), c.want ? 1u : 0xEEEEEEEEu) << "nothing written when refused";
        EXPECT_EQ(rd32(out2 + 8), c.want ? 6u : 0xEEEEEEEEu);
    }
    EXPECT_EQ(gcall<entry::sound_object_position>(ctx, obj, 0u), 0u);
    EXPECT_EQ(gcall<entry::sound_object_position>(ctx, obj, out1), 1u);
    EXPECT_EQ(rd32(out1 + 8), 9u);

    put_float(obj + 8, 0.5f);
    put_float(obj + 12, 4.0f);
    put_float(out1, 0.5f);
    put_float(out1 + 4, 0.25f);
    gcall<entry::sound_sample_scale_pair>(ctx, obj, out1);
    EXPECT_EQ(rdf(out1), 0.25f);
    EXPECT_EQ(rdf(out1 + 4), 1.0f);

    // The deleting destructor puts the base table back before the block goes to the real heap.
    // A small block given back heads its fast list, linked through its first word: that word is
    // the list's link afterwards, so nothing was written into the block after the heap took it.
    // A large block next to the heap's top joins the top, which leaves its first word alone: that
    // word shows the base table was written.
    const u32 small_obj = gcall<entry::cxx_operator_new>(ctx, 16u);
    put_word(small_obj, 0x12345678u);
    const heap_order::Watch watch;
    gcall<entry::sound_def_base_delete>(ctx, small_obj);
    EXPECT_EQ(watch.released(), std::vector<u32>{small_obj}) << "its link leads to the list's earlier head";
    const u32 large_obj = gcall<entry::cxx_operator_new>(ctx, 0x400u);
    put_word(large_obj, 0x12345678u);
    gcall<entry::sound_def_base_delete>(ctx, large_obj);
    EXPECT_EQ(rd32(large_obj), u32{entry::sound_def_base_vtable});
    EXPECT_EQ(live_blocks(), 0u);
}

// The draw-list forward hands its index on with the draw-list module's record.
TEST_F(SoundContainersTest, DrawListForwardQueuesTheIndexOnTheModule) {
    // A real run: drawlist_queue_entry logs once that it is not built and goes on with 0 here.
    stand_in_placeholder("drawlist_queue_entry", [](CpuContext& c, u32) {
        note("queue " + std::to_string(c.a0()) + " " + std::to_string(c.a1()));
    });
    gcall<entry::sound_drawlist_forward>(ctx, 37u);
    EXPECT_EQ(calls(), std::vector<std::string>{"queue " + std::to_string(u32{entry::zone_set}) + " 37"});
}

// An emitter set removed while its tree is walked waits for the purge, and the removal answers
// 1 for a key the tree holds and 0 for one it does not, whatever making the waiting list took.
TEST_F(SoundContainersTest, EmitterSetRemovalsDuringAWalkAnswerWhetherTheKeyIsHeld) {
    ASSERT_NE(gcall<entry::sound_emitter_sets_insert>(ctx, TREE, 5u), 0u);
    set(TREE, ktree::busy_flag, 1);
    EXPECT_EQ(gcall<entry::sound_emitter_sets_remove>(ctx, TREE, 5u), 1u) << "the first waiting key makes the list";
    EXPECT_EQ(gcall<entry::sound_emitter_sets_remove>(ctx, TREE, 5u), 1u) << "already waiting";
    EXPECT_EQ(gcall<entry::sound_emitter_sets_remove>(ctx, TREE, 6u), 0u) << "not held";
    EXPECT_EQ(get(TREE, ktree::deferred_count), 1);
    set(TREE, ktree::busy_flag, 0);
    gcall<entry::sound_emitter_sets_purge>(ctx, TREE);
    EXPECT_EQ(get(TREE, ktree::count), 0);
    EXPECT_EQ(live_blocks(), 0u);
}
}  // namespace sound_containers_test
