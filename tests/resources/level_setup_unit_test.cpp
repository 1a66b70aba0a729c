// The loader's index remap, the removal routines of the one-word keyed trees, the timed event
// queue's "SMGM" chunk written to and read from a memory stream, and the loader's colour
// constants.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/objects/entries.h"
#include "game/engine/engine.h"
#include "game/engine/keyed_tree.h"
#include "game/objects/objects.h"
#include "game/objects/registry/registry.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "game/resources/util/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_a_image_data.h"

namespace resources_level_setup_unit_test {

namespace {
constexpr u32 TABLE = 0x09020000u;  // a remap table
constexpr u32 TREE = 0x09030000u;   // a keyed tree header
constexpr u32 RELEASE_FN = 0x08920000u;
constexpr u32 BUF = 0x09040000u, BUF_SIZE = 0x400;

std::vector<u32> g_released;  // nodes handed to the release routine (0 included)

class LevelSetupUnit : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        g_released.clear();
        use_real_heap();
        register_double(RELEASE_FN, [](CpuContext& c, u32) { g_released.push_back(c.a0()); });
    }
    static bool live(u32 block) {
        const std::vector<u32> blocks = heap_live_blocks();
        return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
    }
    // A pending-key array on the heap, as the tree's deferral leaves it.
    u32 pending(std::initializer_list<u32> keys) {
        const u32 a = gcall<entry::mem_alloc>(ctx, 8u);
        put_words(a, keys);
        return a;
    }
    i32 lookup(u32 i) { return (i32)call(id_remap_lookup, 0, {i}); }
    void select(u32 file_count, u32 module_count) { call(id_remap_select, 0, {file_count, module_count}); }

    // A tree of one-word nodes holding `keys`, inserted in order (node i is node_of(i)), each
    // node a 16-byte block of the game heap.
    void build_tree(std::initializer_list<u32> keys) {
        guest_fill(TREE, 0, ktree::size);
        nodes_.clear();
        for (u32 k : keys) {
            const u32 n = gcall<entry::mem_alloc>(ctx, 16u);
            nodes_.push_back(n);
            guest_fill(n, 0, 16);
            wr32(n, k);
            u32 link = ktree::root.at(TREE);
            while (rd32(link) != 0) link = rd32(link) + (k < rd32(rd32(link)) ? LINKS_V4 : LINKS_V4 + 4);
            wr32(link, n);
            set(TREE, ktree::count, get(TREE, ktree::count) + 1);
        }
    }
    u32 node_of(u32 i) const { return nodes_.at(i); }
    u32 left(u32 n) const { return rd32(n + LINKS_V4); }
    u32 right(u32 n) const { return rd32(n + LINKS_V4 + 4); }
    std::vector<u32> nodes_;
};

// ---- Index remap ------------------------------------------------------------------------------
TEST_F(LevelSetupUnit, RemapTakesOnlyChunksOfTheMatchingCount) {
    put_words(TABLE, {5, 9, 2});
    struct Case {
        u32 table_size, file_count, module_count;
        std::vector<std::pair<u32, i32>> expect;  // position -> index
    };
    const Case cases[] = {
        // No table: identity for the module's own count, nothing for any other count.
        {0, 4, 4, {{0, 0}, {3, 3}, {0x10000, 0x10000}}},
        {0, 3, 4, {{0, -1}, {2, -1}, {0x10000, -1}}},
        // A table of three: positions go through it; other counts are not taken.
        {3, 3, 100, {{0, 5}, {1, 9}, {2, 2}, {0x10000, 0x10000}, {0x12345, 0x12345}}},
        {3, 100, 100, {{0, -1}, {1, -1}}},
        // A position past the table that is below the pass-through range gets no index.
        {3, 3, 3, {{3, -1}, {0xFFFF, -1}}},
    };
    // The remap's size and table are the image's data, whose places no rule can find (their readers
    // have no known entry; without them the remap is the identity): the cases stand both in.
    for (const Case& c : cases) {
        image_data_stand_in(entry::loader_remap_size); entry::loader_remap_size.set(c.table_size);
        image_data_stand_in(entry::loader_remap_table); entry::loader_remap_table.set(c.table_size != 0 ? TABLE : 0u);
        select(c.file_count, c.module_count);
        for (const auto& [pos, want] : c.expect)
            EXPECT_EQ(lookup(pos), want) << "table " << c.table_size << " file " << c.file_count << " module " << c.module_count
                                         << " position " << pos;
    }
}

// While the image's table and size are not found, the loader reads no table: a chunk of the
// module's own count takes each position as its index, and a chunk of another count is not taken.
TEST_F(LevelSetupUnit, RemapWithoutTheImagesTableIsTheIdentity) {
    ASSERT_FALSE(entry::loader_remap_size.known());
    ASSERT_FALSE(entry::loader_remap_table.known());
    select(4, 4);
    for (const u32 pos : {0u, 3u, 0x10000u}) EXPECT_EQ(lookup(pos), static_cast<i32>(pos)) << pos;
    select(3, 4);
    for (const u32 pos : {0u, 2u, 0x10000u}) EXPECT_EQ(lookup(pos), -1) << pos;
}

// ---- Keyed tree removal -----------------------------------------------------------------------
TEST_F(LevelSetupUnit, RemovingANodeWithTwoChildrenLiftsOneByTheCountsParity) {
    // 50 at the root, 30 and 70 below, 20 below 30.
    build_tree({50, 30, 70, 20});  // even count: the right child takes the root's place
    EXPECT_EQ(call(keyed_tree_erase_d, 0, {TREE, 50}), node_of(0));
    EXPECT_EQ(get(TREE, ktree::root), node_of(2));
    EXPECT_EQ(left(node_of(2)), node_of(1)) << "the left subtree hangs below the lifted node";
    EXPECT_EQ(get(TREE, ktree::count), 3);
    EXPECT_EQ(left(node_of(0)), 0u);
    EXPECT_EQ(right(node_of(0)), 0u);

    build_tree({50, 30, 70});  // odd count: the left child
    EXPECT_EQ(call(keyed_tree_erase_d, 0, {TREE, 50}), node_of(0));
    EXPECT_EQ(get(TREE, ktree::root), node_of(1));
    EXPECT_EQ(right(node_of(1)), node_of(2));

    build_tree({8});
    EXPECT_EQ(call(keyed_tree_erase_d, 0, {TREE, 9}), 0u) << "absent key";
    EXPECT_EQ(call(keyed_tree_erase_d, 0, {TREE, 8}), node_of(0));
    EXPECT_EQ(get(TREE, ktree::root), 0u);
    EXPECT_EQ(get(TREE, ktree::count), 0);
}

TEST_F(LevelSetupUnit, PurgeRemovesPendingKeysThroughTheReleaseRoutineOrTheHeap) {
    // With a release routine: it sees every result, also the null of a key that is gone.
    build_tree({40, 10, 60});
    u32 keys = pending({10, 99});
    set(TREE, ktree::deferred, keys);
    set(TREE, ktree::deferred_count, 2);
    set(TREE, ktree::release_fn, RELEASE_FN);
    call(keyed_tree_purge_pending, 0, {TREE});
    EXPECT_EQ(g_released, (std::vector<u32>{node_of(1), 0u}));
    EXPECT_FALSE(live(keys));
    EXPECT_TRUE(live(node_of(1))) << "the release routine owns the node";
    EXPECT_EQ(get(TREE, ktree::deferred), 0u);
    EXPECT_EQ(get(TREE, ktree::deferred_count), 0);
    EXPECT_EQ(get(TREE, ktree::count), 2);

    // Without one, found nodes go back to the heap and a missing key frees nothing.
    g_released.clear();
    build_tree({40, 10, 60});
    keys = pending({60, 7});
    set(TREE, ktree::deferred, keys);
    set(TREE, ktree::deferred_count, 2);
    size_t before = heap_live_blocks().size();
    call(keyed_tree_purge_pending, 0, {TREE});
    EXPECT_TRUE(g_released.empty());
    EXPECT_FALSE(live(node_of(2)));
    EXPECT_FALSE(live(keys));
    EXPECT_EQ(heap_live_blocks().size(), before - 2);

    // An empty list with an array: the array still goes; no array: nothing happens.
    keys = pending({});
    set(TREE, ktree::deferred, keys);
    set(TREE, ktree::deferred_count, 0);
    before = heap_live_blocks().size();
    call(keyed_tree_purge_pending, 0, {TREE});
    EXPECT_FALSE(live(keys));
    EXPECT_EQ(heap_live_blocks().size(), before - 1);
    const std::vector<u32> left_over = heap_live_blocks();
    call(keyed_tree_purge_pending, 0, {TREE});
    EXPECT_EQ(heap_live_blocks(), left_over);
}

// ---- "SMGM" -----------------------------------------------------------------------------------
class EventQueueChunk : public LevelSetupUnit {
protected:
    void SetUp() override {
        LevelSetupUnit::SetUp();
        stream_test::install_stream_tables();
        guest_fill(entry::timed_event_dispatch, 0, evdispatch::size);
    }
    u32 slot(u32 i) const { return entry::timed_event_dispatch + evdispatch::slots + evdispatch::slot_size * i; }
    void put_slot(u32 i, u16 id, u16 index, float delay, u32 source) {
        set(slot(i), evslot::id, id);
        set(slot(i), evslot::index, index);
        set(slot(i), evslot::delay, delay);
        set(slot(i), evslot::source, source);
    }
    // Writes the queue into BUF; returns the bytes written.
    u32 write() {
        stream_test::make_memstream(stream_test::STREAM, BUF, BUF_SIZE);
        guest_fill(BUF, 0xEE, BUF_SIZE);
        call(event_queue_chunk_write, 0, {stream_test::STREAM});
        return get(stream_test::STREAM, memstream::position);
    }
    // Reads the chunk in BUF after its 16-byte header, as the session layer hands it over.
    u32 read(u32 bytes) {
        stream_test::make_memstream(stream_test::STREAM2, BUF + 16, bytes - 16, true);
        return call(event_queue_chunk_read, 0, {BUF, stream_test::STREAM2});
    }
};

TEST_F(EventQueueChunk, QueueTravelsAsOneChunkAndArrivesAsTheWaitingQueue) {
    EXPECT_EQ(write(), 0u) << "an empty queue writes nothing";

    const u32 d = entry::timed_event_dispatch;
    put_slot(0, 11, 1, 0.5f, 100);
    put_slot(1, 12, 2, 1.5f, 200);
    put_slot(99, 13, 3, 2.5f, 300);
    set(d, evdispatch::queued, 2u);
    set(d, evdispatch::ready, 1u);
    const u32 bytes = write();
    ASSERT_EQ(bytes, 20u + 3 * 12);
    EXPECT_EQ(rd32(BUF), chunk_tag("SMGM"));
    EXPECT_EQ(rd32(BUF + 4), bytes);
    EXPECT_EQ(rd32(BUF + 8), 1u);
    EXPECT_EQ(rd32(BUF + 12), 0u);
    EXPECT_EQ(rd32(BUF + 16), 3u);

    // The receiver: its own due entries stay; the three arrive as its waiting queue, in order.
    guest_fill(d, 0, evdispatch::size);
    set(d, evdispatch::ready, 5u);
    ASSERT_EQ(read(bytes), 1u);
    EXPECT_EQ(get(d, evdispatch::queued), 3u);
    EXPECT_EQ(get(d, evdispatch::ready), 5u);
    const struct {
        u16 id, index;
        float delay;
        u32 source;
    } want[] = {{11, 1, 0.5f, 100}, {12, 2, 1.5f, 200}, {13, 3, 2.5f, 300}};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(get(slot(i), evslot::id), want[i].id) << i;
        EXPECT_EQ(get(slot(i), evslot::index), want[i].index) << i;
        EXPECT_EQ(get(slot(i), evslot::delay), want[i].delay) << i;
        EXPECT_EQ(get(slot(i), evslot::source), want[i].source) << i;
    }
}

TEST_F(EventQueueChunk, ChunksThatCannotFitTheQueueAreRefused) {
    const u32 d = entry::timed_event_dispatch;
    put_slot(0, 1, 1, 1.0f, 1);
    put_slot(1, 2, 2, 2.0f, 2);
    put_slot(2, 3, 3, 3.0f, 3);
    set(d, evdispatch::queued, 3u);
    const u32 bytes = write();
    ASSERT_EQ(bytes, 20u + 3 * 12);

    // Three entries beside 98 due ones would run past the 100 slots.
    guest_fill(d, 0, evdispatch::size);
    set(d, evdispatch::ready, 98u);
    EXPECT_EQ(read(bytes), 0u);
    EXPECT_EQ(get(d, evdispatch::queued), 0u);
    EXPECT_EQ(get(slot(0), evslot::id), 0);
    // A total far beyond the queue (as a peer may send it).
    set(d, evdispatch::ready, 0u);
    wr32(BUF + 16, 0x40000000u);
    EXPECT_EQ(read(bytes), 0u);
    EXPECT_EQ(get(d, evdispatch::queued), 0u);
    // A later layout is not read.
    wr32(BUF + 16, 3u);
    wr32(BUF + 8, 2u);
    EXPECT_EQ(read(bytes), 0u);
    wr32(BUF + 8, 1u);
    EXPECT_EQ(read(bytes), 1u);
    EXPECT_EQ(get(d, evdispatch::queued), 3u);
}

// ---- Colour constants -------------------------------------------------------------------------
TEST_F(LevelSetupUnit, ColourConstantsAreSetOnlyByTheConstructingCall) {
    guest_fill(entry::loader_colours_b, 0, 48);
    call(loader_colours_b_init, 0, {1, 0xFFFE});
    call(loader_colours_b_init, 0, {0, 0xFFFF});
    EXPECT_EQ(rdf(entry::loader_colours_b), 0.0f);
    call(loader_colours_b_init, 0, {1, 0xFFFF});
    const float bytes[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 255, 255};
    for (u32 i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(rdf(entry::loader_colours_b + 4 * i), bytes[i] / 255.0f) << i;
}
}  // namespace

}  // namespace resources_level_setup_unit_test
