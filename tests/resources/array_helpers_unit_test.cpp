// The shared typed arrays, the releasers of owned chains, curves and item trees, and the id
// lookup through a virtual base, on the real game heap: what was asked of it is read from the
// blocks it handed out, and what was given back (and in which order) from its fast lists.
#include <limits>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/resources/world/entries.h"
#include "game/simulation/sim_world_mesh.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_release_order.h"
#include "tests/support/stub_table.h"
#include "tests/support/assumed_a_image_data.h"

namespace resources_array_helpers_unit_test {

namespace {
constexpr u32 OUT = 0x09000000u;       // the caller's pointer word
constexpr u32 DATA = 0x09010000u;      // records the tests build
constexpr u32 OWNED_DTOR = 0x08920000u;

std::vector<u32> g_owned_deleted;

void owned_delete(CpuContext& c, u32) { g_owned_deleted.push_back(c.a0()); }

class ArrayHelpers : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        use_real_heap();
        g_owned_deleted.clear();
        register_double(OWNED_DTOR, owned_delete);
    }
    u32 alloc(const GuestEntry& e, u32 count) {
        wr32(OUT, 0xDEADBEEFu);
        return gcall_entry(e, count);
    }
    u32 gcall_entry(const GuestEntry& e, u32 count) {
        ctx.a0() = OUT;
        ctx.a1() = count;
        e.fn(ctx, e.addr);
        return ctx.v0();
    }
    // A live block of the game heap.
    u32 block(u32 size) { return gcall<entry::mem_alloc>(ctx, size); }
    static bool live(u32 b) {
        const std::vector<u32> v = heap_live_blocks();
        return std::find(v.begin(), v.end(), b) != v.end();
    }
    // `b` is a live block made for `n` bytes: its chunk is the smallest that fits them.
    static void expect_block_for(u32 b, u32 n) {
        EXPECT_TRUE(live(b)) << std::hex << b;
        EXPECT_GE(heap_block_size(b), n);
        EXPECT_LT(heap_block_size(b), std::max(n, 12u) + 16u) << n;  // chunks go by 16 bytes
    }
};

struct Plain {
    const GuestEntry* fn;
    u32 element_size;
};
const Plain PLAIN[] = {
    {&entry::array_alloc_vec3, 12},        {&entry::array_alloc_u16, 2},          {&entry::array_alloc_u32, 4},
    {&entry::array_alloc_u32_b, 4},        {&entry::array_alloc_u32_c, 4},        {&entry::array_alloc_u32_d, 4},
    {&entry::array_alloc_u8, 1},           {&entry::array_alloc_rotation_key, 20}, {&entry::array_alloc_packed_track, 8},
    {&entry::pair_array_alloc, 12},        {&entry::array_alloc_into_12, 12},     {&entry::array_alloc_rec16, 16},
    {&entry::array_alloc_bone_record, 28}, {&entry::array_alloc_sound_cue, 32},   {&entry::array_alloc_mat4, 64},
};


TEST_F(ArrayHelpers, PlainArraysTakeCountTimesSizeAndLeaveTheElementsAlone) {
    for (const Plain& p : PLAIN) {
        for (u32 count : {0u, 1u, 3u}) {
            const size_t live_before = heap_live_blocks().size();
            EXPECT_EQ(alloc(*p.fn, count), 1u);
            if (count == 0) {
                EXPECT_EQ(rd32(OUT), 0u) << p.element_size;
                EXPECT_EQ(heap_live_blocks().size(), live_before);
                continue;
            }
            ASSERT_EQ(heap_live_blocks().size(), live_before + 1) << p.element_size << " x " << count;
            const u32 b = rd32(OUT);
            expect_block_for(b, count * p.element_size);
            EXPECT_EQ(rd8(b + count * p.element_size - 1), HEAP_FRESH_MARK);  // not initialised
        }
    }
}

// A size past 32 bits is a failed allocation, never a wrapped small block or a quiet null.
TEST_F(ArrayHelpers, SizesBeyondThirtyTwoBitsAreFatal) {
    fatal_throw_install();
    struct Case {
        const GuestEntry* fn;
        u32 count;
    };
    const Case cases[] = {
        {&entry::array_alloc_vec3, 0x15555556u},        // 12 x count = 2^32 + 8
        {&entry::array_alloc_u16, 0x80000000u},         // exactly 2^32
        {&entry::array_alloc_u32_c, 0x40000001u},
        {&entry::array_alloc_mat4, 0x04000000u},
        {&entry::array_alloc_bone_box, 0x0924924Au},
        {&entry::array_new_clip_tracks, 0x10000000u},   // 2^32 + the count word
        {&entry::array_new_named_points, 0xFFFFFFFFu},
        {&entry::array_new_bounds_shape_ptrs, 0x3FFFFFFFu + 1u},
    };
    gcall<entry::mem_free>(ctx, block(16));  // the heap's pool made: a later allocation would change its state
    const std::vector<u8> heap_before = heap_state_bytes();
    for (const Case& c : cases) {
        try {
            alloc(*c.fn, c.count);
            ADD_FAILURE() << "no failure for count " << c.count;
        } catch (const FatalError& e) {
            EXPECT_NE(std::string(e.what()).find("out of game memory"), std::string::npos) << e.what();
        }
        EXPECT_EQ(heap_state_bytes(), heap_before) << c.count;  // nothing was asked of the heap
        EXPECT_EQ(rd32(OUT), 0xDEADBEEFu);
    }
    // The largest counted array that still fits is asked of the heap as it is (which has no
    // such block: operator new's own stop names the size it asked for). The heap's halt on a
    // request it cannot serve calls two more system functions of the image.
    install_more_stubs("UtilsForUser", {"sceKernelSetGPO"});
    install_more_stubs("ThreadManForUser", {"sceKernelDelayThreadCB"});
    hle_resolve_stubs();
    const std::string stop = fatal_message_of([&] { alloc(entry::array_new_bounds_shape_ptrs, 0x3FFFFFFEu); });
    EXPECT_NE(stop.find("operator new of 4294967292 bytes failed"), std::string::npos) << stop;
}

TEST_F(ArrayHelpers, BoneBoxesStartEmpty) {
    EXPECT_EQ(alloc(entry::array_alloc_bone_box, 2), 1u);
    const u32 b = rd32(OUT);
    expect_block_for(b, 56);
    for (u32 i = 0; i < 2; ++i) {
        const u32 box = b + 28 * i;
        for (u32 axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(rdf(box + 8 * axis), std::numeric_limits<float>::max());
            EXPECT_EQ(rdf(box + 8 * axis + 4), -std::numeric_limits<float>::max());
        }
        EXPECT_EQ(rd32(box + 24), 0u);
    }
    EXPECT_EQ(alloc(entry::array_alloc_bone_box, 0), 1u);
    EXPECT_EQ(rd32(OUT), 0u);
}

// The bounds an empty box starts with are ours, written by the start-up: the largest float as
// each lower bound and the lowest as each upper one, so an element made before the file's
// values arrive never stops the load.
TEST_F(ArrayHelpers, EmptyBoxBoundsAreOursAndStopNothing) {
    guest_state_start_values_install();  // the start-up's values, as on an image where no rule finds the image's
    constexpr float TOP = std::numeric_limits<float>::max();
    EXPECT_EQ(fatal_message_of([&] { alloc(entry::array_alloc_bone_box, 1); }), "");
    const u32 bone = rd32(OUT);
    for (u32 axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(rdf(bone + 8 * axis), TOP);
        EXPECT_EQ(rdf(bone + 8 * axis + 4), -TOP);
    }
    EXPECT_EQ(fatal_message_of([&] { alloc(entry::env_cluster_array_alloc, 1); }), "");
    const u32 cluster = rd32(OUT);
    ASSERT_NE(cluster, 0u);
    for (u32 axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(rdf(cluster + simwpart::box + 8 * axis), TOP) << axis;
        EXPECT_EQ(rdf(cluster + simwpart::box + 8 * axis + 4), -TOP) << axis;
    }
}

TEST_F(ArrayHelpers, CountedArraysCarryTheirCountAndClearWhatTheyMust) {
    // Three clip tracks: a count word, then 48 cleared bytes.
    EXPECT_EQ(alloc(entry::array_new_clip_tracks, 3), 1u);
    u32 first = rd32(OUT);
    expect_block_for(first - 4, 3u * 16 + 4);
    EXPECT_EQ(rd32(first - 4), 3u);
    for (u32 off = 0; off < 48; off += 4) EXPECT_EQ(rd32(first + off), 0u) << off;

    EXPECT_EQ(alloc(entry::array_new_bounds_shape_ptrs, 2), 1u);
    first = rd32(OUT);
    EXPECT_EQ(rd32(first - 4), 2u);
    EXPECT_EQ(rd32(first), 0u);
    EXPECT_EQ(rd32(first + 4), 0u);

    // Named points: only the name record {text, length, capacity} of each is cleared.
    EXPECT_EQ(alloc(entry::array_new_named_points, 2), 1u);
    first = rd32(OUT);
    expect_block_for(first - 4, 2u * 68 + 4);
    EXPECT_EQ(rd32(first - 4), 2u);
    for (u32 i = 0; i < 2; ++i) {
        const u32 p = first + 68 * i;
        EXPECT_EQ(rd32(p + 52), 0x01010101u * HEAP_FRESH_MARK);
        EXPECT_EQ(rd32(p + 56), 0u);
        EXPECT_EQ(rd32(p + 60), 0u);
        EXPECT_EQ(rd32(p + 64), 0u);
    }

    // Count 0 makes no block at all, not one that holds a zero count.
    const size_t live_before = heap_live_blocks().size();
    for (const GuestEntry* e : {&entry::array_new_clip_tracks, &entry::array_new_bounds_shape_ptrs, &entry::array_new_named_points}) {
        EXPECT_EQ(alloc(*e, 0), 1u);
        EXPECT_EQ(rd32(OUT), 0u);
    }
    EXPECT_EQ(heap_live_blocks().size(), live_before);
}

// This test reads the order of the heap's free lists, which the guard mode changes.
HEAP_LAYOUT_TEST(ArrayHelpers, ArrayFreeGivesBackAndClears);

TEST_F(ArrayHelpers, ArrayFreeGivesBackAndClears) {
    const u32 b = block(40);
    const std::vector<u8> heap_before = heap_state_bytes();
    wr32(OUT, 0);
    EXPECT_EQ(call(array_free, 0, {OUT}), 1u);
    EXPECT_EQ(heap_state_bytes(), heap_before);  // a null array gives nothing back
    wr32(OUT, b);
    EXPECT_EQ(call(array_free, 0, {OUT}), 1u);
    EXPECT_FALSE(live(b));
    EXPECT_EQ(heap_order::released_with(b), std::vector<u32>{b});
    EXPECT_EQ(rd32(OUT), 0u);
}

// Nodes of 16 bytes, linked through their third word.
void chain(std::initializer_list<u32> nodes) {
    const std::vector<u32> v(nodes);
    for (size_t i = 0; i < v.size(); ++i) wr32(v[i] + 8, i + 1 < v.size() ? v[i + 1] : 0u);
}

// This test reads the order of the heap's free lists, which the guard mode changes.
HEAP_LAYOUT_TEST(ArrayHelpers, ListFreeTailReleasesFromTheLastToTheSecond);

TEST_F(ArrayHelpers, ListFreeTailReleasesFromTheLastToTheSecond) {
    const u32 a = block(16), b = block(16), c = block(16), d = block(16), e = block(16), f = block(16), g = block(16);
    chain({a, b, c, d});
    call(list_free_tail, 0, {a});
    EXPECT_EQ(heap_order::released_with(b), (std::vector<u32>{d, c, b}));
    EXPECT_TRUE(live(a));
    EXPECT_EQ(rd32(a + 8), b);  // the given node keeps its link

    chain({e});
    call(list_free_tail, 0, {e});
    EXPECT_TRUE(live(e));
    EXPECT_EQ(heap_order::released_with(b), (std::vector<u32>{d, c, b}));
    chain({f, g});
    call(list_free_tail, 0, {f});
    EXPECT_TRUE(live(f));
    EXPECT_EQ(heap_order::released_with(b), (std::vector<u32>{d, c, b, g}));
}

TEST_F(ArrayHelpers, ListFreeTailOnACycleIsFatal) {
    fatal_throw_install();
    const u32 a = block(16), b = block(16);
    chain({a, b});
    wr32(b + 8, a);
    EXPECT_THROW(call(list_free_tail, 0, {a}), FatalError);
}

// This test reads the order of the heap's free lists, which the guard mode changes.
HEAP_LAYOUT_TEST(ArrayHelpers, CurveReleaseFreesValuesKeysAndHolder);

TEST_F(ArrayHelpers, CurveReleaseFreesValuesKeysAndHolder) {
    constexpr u32 CURVE = DATA + 0x1000;
    // Blocks: 0 values, 1 holder, 2..4 keys; -1 is none. All of one size, so that one fast list
    // shows the order of their release.
    struct Case {
        int values, holder;
        std::vector<int> keys;
        std::vector<int> freed;
    };
    const Case cases[] = {
        {0, -1, {}, {0}},
        {-1, -1, {}, {}},
        {0, 1, {}, {0, 1}},
        {0, 1, {2}, {0, 2, 1}},
        {0, 1, {2, 3, 4}, {0, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        use_real_heap();  // a fresh heap: its fast lists hold only this case's releases
        std::vector<u32> blocks;
        for (int i = 0; i < 5; ++i) blocks.push_back(block(16));
        auto at = [&](int i) { return i < 0 ? 0u : blocks[(size_t)i]; };
        put_words(CURVE, {at(c.holder), 4, at(c.values), 0, 0});
        for (size_t i = 0; i < c.keys.size(); ++i) wr32(at(c.keys[i]) + 8, i + 1 < c.keys.size() ? at(c.keys[i + 1]) : 0u);
        if (c.holder >= 0) wr32(at(c.holder), c.keys.empty() ? 0u : at(c.keys[0]));
        const size_t live_before = heap_live_blocks().size();
        call(node_list_free, 0, {CURVE});
        std::vector<u32> want;
        for (int i : c.freed) want.push_back(at(i));
        EXPECT_EQ(heap_live_blocks().size(), live_before - want.size()) << c.keys.size();
        if (!want.empty()) {
            EXPECT_EQ(heap_order::released_with(want.front()), want) << c.keys.size();
        }
        EXPECT_EQ(rd32(CURVE), at(c.holder));  // the curve record itself is not touched
        EXPECT_EQ(rd32(CURVE + 8), at(c.values));
    }
}

// Objects with a virtual base: table word at +0, the base's offset 12 bytes before the table.
constexpr u32 VTABLE = 0x09020010u;
constexpr u32 BASE_OFFSET = 0x20;
u32 shared_object(u32 at, u32 id, bool removing) {
    wr32(at, VTABLE);
    wr32(at + 4, 0x5EEDu);  // the first virtual base (the object itself here) holds no id
    wr32(at + BASE_OFFSET + 4, id);
    wr32(at + BASE_OFFSET + 8, 0x0007u | (removing ? oroot::REMOVING : 0u));
    return at;
}

TEST_F(ArrayHelpers, IdLookupThroughTheVirtualBase) {
    constexpr u32 TABLE = 0x09030000u, BUCKETS = 0x09030100u, NODES = 0x09030200u;
    // Two virtual bases, as the soldier table's objects have: the id is in the second one, whose
    // offset the table keeps 16 bytes before its address point.
    wr32(VTABLE - 12, 0);
    wr32(VTABLE - 16, BASE_OFFSET);
    put_words(TABLE, {BUCKETS, 4, 0, 0, 0, 0});
    for (u32 i = 0; i < 4; ++i) wr32(BUCKETS + 4 * i, 0);
    // Bucket 3 (id 7 and id 999 both land there): a deleted node, a removing object with id 7,
    // a live one with id 7, and an object with id 999.
    const u32 gone = shared_object(DATA, 7, false), removing = shared_object(DATA + 0x100, 7, true),
              live = shared_object(DATA + 0x200, 7, false), none = shared_object(DATA + 0x300, 999, false);
    const u32 objs[] = {gone, removing, live, none};
    for (u32 i = 0; i < 4; ++i) put_words(NODES + 12 * i, {objs[i], i < 3 ? NODES + 12 * (i + 1) : 0u, i == 0 ? 1u : 0u});
    wr32(BUCKETS + 12, NODES);

    struct Case {
        u32 id, skip;
        u32 want;
    };
    const Case cases[] = {
        {7, 0, removing},   // the deleted node is passed over; the removing one still counts
        {7, 1, live},       // with the skip, the removing one is passed over too
        {7, 0x100, removing},  // only the low byte of the flag counts
        {999, 0, 0},        // the no-object id finds nothing, filed or not
        {3, 1, 0},
        {11, 0, 0},         // same bucket, no match
    };
    for (const Case& c : cases) EXPECT_EQ(call(id_table_find_anon2, 0, {TABLE, c.id, c.skip}), c.want) << c.id << " " << c.skip;
}

// This test reads the order of the heap's free lists, which the guard mode changes.
HEAP_LAYOUT_TEST(ArrayHelpers, ItemTreeDestroyReleasesNodesChildrenFirst);

TEST_F(ArrayHelpers, ItemTreeDestroyReleasesNodesChildrenFirst) {
    constexpr u32 TREE = DATA + 0x1000, OWNED = DATA + 0x1100, OWNED_VT = DATA + 0x1200;
    // root R: first child A (whose first child C), second child B. Nodes and items are blocks of
    // one size, so that one fast list shows the order of their release.
    const u32 R = block(24), A = block(24), B = block(24), C = block(24);
    const u32 items[] = {block(24), block(24), block(24)};
    auto node = [](u32 at, u32 it, u32 first, u32 second) { wr32(at, it), wr32(at + 4, 3), wr32(at + 8, 4), wr32(at + 12, 0x55), wr32(at + 16, first), wr32(at + 20, second); };
    node(R, items[0], A, B);
    node(A, items[1], C, 0);
    node(B, items[2], 0, 0);
    node(C, 0, 0, 0);
    put_words(OWNED_VT, {0, OWNED_DTOR});
    wr32(OWNED, OWNED_VT);
    put_words(TREE, {0x1234, R, OWNED, 0, 0x7FFFFFFF, 1});
    const size_t live_before = heap_live_blocks().size();
    call(item_tree_destroy, 0, {TREE});
    EXPECT_EQ(heap_order::released_with(R), (std::vector<u32>{C, items[1], A, items[2], B, items[0], R}));
    EXPECT_EQ(heap_live_blocks().size(), live_before - 7);
    EXPECT_EQ(rd32(TREE), entry::item_tree_vtable);
    EXPECT_EQ(g_owned_deleted, std::vector<u32>{OWNED});
    for (u32 n : {R, A, B}) {  // (the first word of a freed block is the heap's own link)
        EXPECT_EQ(rd32(n + 4), 0u);
        EXPECT_EQ(rd32(n + 8), 0u);
    }

    // An empty tree only gets its table word back; the deleting entry also frees the object.
    use_real_heap();
    g_owned_deleted.clear();
    const u32 tree = block(24);
    put_words(tree, {0x1234, 0, 0, 0, 0x7FFFFFFF, 1});
    const std::vector<u8> heap_before = heap_state_bytes();
    call(item_tree_destroy, 0, {tree});
    EXPECT_EQ(heap_state_bytes(), heap_before);  // nothing given back
    EXPECT_EQ(rd32(tree), entry::item_tree_vtable);
    wr32(tree, 0x1234);
    call(item_tree_delete, 0, {tree});
    EXPECT_FALSE(live(tree));
    EXPECT_EQ(heap_order::released_with(tree), std::vector<u32>{tree});
    EXPECT_TRUE(g_owned_deleted.empty());
}
}  // namespace

}  // namespace resources_array_helpers_unit_test
