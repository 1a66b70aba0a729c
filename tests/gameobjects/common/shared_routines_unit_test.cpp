// The small shared routines of the game object families: the 32-byte keyed tree lookup with its
// parent fallback, the entry shapes' adjustment and forwarding, the one-line methods, the
// activity test, the slot record's first values and the pair buffer.
#include <vector>

#include "game/objects/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/gameobjects/common/common.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "tests/support/guest_fixture.h"
#include "game/replicated/base/entries.h"

namespace gameobjects_common_shared_routines_unit_test {
namespace {

// Base of the guest memory that the tests below lay out by hand, each at its own offsets: tree
// headers from +0 and their nodes from +0x200, class tables from +0x800, the test object at
// +0x1000, method doubles at +0x1800 and +0x2000, the slot record at +0x3000. Class tables are
// also read below their address, so the bytes in front of them must stay free too.
constexpr u32 AREA = 0x09A40000u;

class GameObjectRoutinesTest : public GuestFixture {};

// ---- keyed_tree_find_v32 ----------------------------------------------------------------------

constexpr u32 CHILD_LOW = 36, CHILD_HIGH = 40, NODE = 44;  // the parent tree is the header's word +24

// The lookup returns the address of the record, which starts 4 bytes into the node, just after the
// key. It runs over a chain of three trees plus an empty one, so that each step to a parent shows
// up as a different address.
TEST_F(GameObjectRoutinesTest, KeyedTreeFindV32SearchesTheTreeThenItsParents) {
    const u32 tree = AREA, parent = AREA + 0x40, grand = AREA + 0x80, empty = AREA + 0xC0;
    const u32 nodes = AREA + 0x200;
    // Writes node `i`: key at +0, a 32-byte record at +4 to +35, then the two child addresses. The
    // record's filler carries the key in its low bits, so a lookup that takes record words for
    // keys or children goes astray.
    auto node = [&](u32 i, u32 key, u32 low, u32 high) {
        const u32 n = nodes + NODE * i;
        put_word(n, key);
        for (u32 w = 4; w < CHILD_LOW; w += 4) put_word(n + w, 0xEE000000u + key);
        put_word(n + CHILD_LOW, low);
        put_word(n + CHILD_HIGH, high);
        return n;
    };
    // The tree: 10 with 1 below and 0x80000000 above; its parent holds 10 and 20, its grandparent 30.
    const u32 n1 = node(1, 1, 0, 0), nbig = node(2, 0x80000000u, 0, 0);
    // Children are built before their parent node, because the node stores their addresses.
    const u32 n10 = node(0, 10, n1, nbig);
    const u32 p20 = node(4, 20, 0, 0), p10 = node(3, 10, 0, p20);
    const u32 g30 = node(5, 30, 0, 0);
    // Word 0 of a header is the root node and the seventh word, at +24, is the parent tree; 0 ends
    // either chain.
    put_words(tree, {n10, 0, 0, 0, 0, 0, parent});
    put_words(parent, {p10, 0, 0, 0, 0, 0, grand});
    put_words(grand, {g30, 0, 0, 0, 0, 0, 0});
    put_words(empty, {0, 0, 0, 0, 0, 0, parent});
    struct Case {
        const char* what;
        // `flag` is tested by its low byte: 0x100 counts as off, 0xFF as on. For key 0x80000000 a
        // signed compare would go below 10, reach node 1 and find nothing.
        u32 tree, key, flag, want;
    } cases[] = {
        {"a key in both trees gives the tree's own record", tree, 10, 1, n10 + 4},
        {"without the flag the parent is not searched", tree, 20, 0, 0},
        {"only the flag's low byte counts", tree, 20, 0x100, 0},
        {"with it the parent is", tree, 20, 1, p20 + 4},
        {"and the parent's parent", tree, 30, 0xFF, g30 + 4},
        {"keys compare unsigned: 0x80000000 lies above 1", tree, 0x80000000u, 0, nbig + 4},
        {"below", tree, 1, 0, n1 + 4},
        {"an empty tree goes on in its parent", empty, 10, 1, p10 + 4},
        {"a key nowhere", tree, 11, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(gcall<entry::keyed_tree_find_v32>(ctx, c.tree, c.key, c.flag), c.want) << c.what;
}

// ---- Entry shapes ------------------------------------------------------------------------------
// The shapes forward to an override at an address of the test's own, where nothing is built: its
// double records what reached it.

struct Seen {
    u32 a0, a1, a2, a3;
};
std::vector<Seen> g_seen;

constexpr u32 OBJ = AREA + 0x1000, VT = AREA + 0x800;
constexpr u32 OVERRIDE_AT = AREA + 0x1800;
// A constant expression, since the shapes take their target as a template argument.
inline constexpr GuestEntry kOverride{OVERRIDE_AT, nullptr, false};

TEST_F(GameObjectRoutinesTest, ForwardingShapesAdjustTheObjectAndPassTheRest) {
    register_double(OVERRIDE_AT, [](CpuContext& c, u32) {
        g_seen.push_back({c.a0(), c.a1(), c.a2(), c.a3()});
        c.v0() = 0x77;
    });
    constexpr u32 OTHER_VT = AREA + 0x900;
    put_word(OBJ, VT);
    // Words in front of the class table hold signed distances to a base. The -296 is stored as a
    // u32, and adding it to the object wraps to OBJ - 296.
    put_word(VT - 24, static_cast<u32>(-296));
    put_word(VT - 20, 0);
    // The double step: word -68 leads to OBJ + 0x40, whose own table's word -12 then takes off 8,
    // so the override must get OBJ + 0x38.
    put_word(VT - 68, 0x40);
    put_word(OBJ + 0x40, OTHER_VT);
    put_word(OTHER_VT - 12, static_cast<u32>(-8));
    using F = void (*)(CpuContext&);
    struct Case {
        const char* what;
        F shape;
        // `v1` matters only to the second-entry shape, which takes its distance from that register
        // instead of the class table. In the narrow forms the 16-bit one cuts a1 from 0xFFFF1234
        // to 0x1234, while the byte one leaves a1 alone and cuts a2 from 0x1234 to 0x34.
        u32 a1, a2, v1;
        Seen want;
    } cases[] = {
        {"word -296", [](CpuContext& c) { vbase_forward<kOverride>(c, 24); }, 0xFFFF1234u, 0x1234u, 0,
         {OBJ - 296, 0xFFFF1234u, 0x1234u, 3}},
        {"word 0", [](CpuContext& c) { vbase_forward<kOverride>(c, 20); }, 5, 6, 0, {OBJ, 5, 6, 3}},
        {"16-bit form", [](CpuContext& c) { vbase_forward_u16<kOverride>(c, 20); }, 0xFFFF1234u, 0x1234u, 0,
         {OBJ, 0x1234u, 0x1234u, 3}},
        {"byte form", [](CpuContext& c) { vbase_forward_u8<kOverride>(c, 20); }, 0xFFFF1234u, 0x1234u, 0,
         {OBJ, 0xFFFF1234u, 0x34u, 3}},
        {"second entry: the adjustment from v1", [](CpuContext& c) { vbase_forward_from_v1<kOverride>(c); }, 1,
         2, static_cast<u32>(-16), {OBJ - 16, 1, 2, 3}},
        {"68 then 12", [](CpuContext& c) { vbase_forward_twice<kOverride>(c, 68); }, 1, 2, 0,
         {OBJ + 0x40 - 8, 1, 2, 3}},
        {"secondary base at +80", [](CpuContext& c) { secondary_forward<kOverride>(c); }, 1, 2, 0,
         {OBJ - 80, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        // The shapes take only the context, so their arguments go straight into the registers.
        ctx.a0() = OBJ;
        ctx.a1() = c.a1;
        ctx.a2() = c.a2;
        ctx.a3() = 3;
        ctx.r[R_V1] = c.v1;
        c.shape(ctx);
        // Must stop the test on failure, since the lines after it read g_seen[0].
        ASSERT_EQ(g_seen.size(), 1u) << c.what;
        EXPECT_EQ(g_seen[0].a0, c.want.a0) << c.what;
        EXPECT_EQ(g_seen[0].a1, c.want.a1) << c.what;
        EXPECT_EQ(g_seen[0].a2, c.want.a2) << c.what;
        EXPECT_EQ(g_seen[0].a3, c.want.a3) << c.what;
        EXPECT_EQ(ctx.v0(), 0x77u) << c.what << ": the override's result comes back";
    }
}

// The bit store copies bit 0 of a1 into bit 1 of the word at +60: 3 turns 0xF0 into 0xF2, and 2,
// whose bit 0 is clear, turns 0xF2 back into 0xF0. The state test gives 1 only when bits 17 and 18
// of the word at +8 (together 0x60000) are both set and the chosen byte is not zero.
TEST_F(GameObjectRoutinesTest, InlineMethodShapes) {
    using F = void (*)(CpuContext&);
    struct Case {
        const char* what;
        F shape;
        // `byte_at` is the value put at +32, not an offset.
        u32 a1, word8, byte_at, word60_before;
        u32 want_v0, want_word60;
    } cases[] = {
        {"bit store 3 sets bit 1", method_store_bit1, 3, 0, 0, 0xF0u, 0, 0xF2u},
        {"bit store 2 clears it", method_store_bit1, 2, 0, 0, 0xF2u, 0, 0xF0u},
        {"state test, both bits, byte set", [](CpuContext& c) { method_state_test(c, 32); }, 0, 0x60000u, 1, 0, 1, 0},
        {"state test, both bits, byte clear", [](CpuContext& c) { method_state_test(c, 32); }, 0, 0x60000u, 0, 0, 0, 0},
        {"state test, bit 17 only", [](CpuContext& c) { method_state_test(c, 32); }, 0, 0x20000u, 1, 0, 0, 0},
        {"state test, bit 18 only", [](CpuContext& c) { method_state_test(c, 32); }, 0, 0x40000u, 1, 0, 0, 0},
        {"state test of the second member reads +28", [](CpuContext& c) { method_state_test(c, 28); }, 0, 0x60000u, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (u32 w = 0; w < 0x80; w += 4) put_word(OBJ + w, 0);
        put_word(OBJ + 8, c.word8);
        wr8(OBJ + 32, static_cast<u8>(c.byte_at));
        put_word(OBJ + 60, c.word60_before);
        ctx.a0() = OBJ;
        ctx.a1() = c.a1;
        // A stale result, so a state test that forgets to write v0 fails.
        ctx.v0() = 0xDEADu;
        c.shape(ctx);
        // The bit store's v0 is not checked; its effect is the word at +60, which the state tests
        // must leave at 0.
        if (c.shape != method_store_bit1) {
            EXPECT_EQ(ctx.v0(), c.want_v0) << c.what;
        }
        EXPECT_EQ(rd32(OBJ + 60), c.want_word60) << c.what;
    }
}

// ---- Small routines ----------------------------------------------------------------------------

u32 g_predicate;
// Reset for each case; the predicate must be asked exactly once, even when the inactive bit
// already decides the answer.
u32 g_predicate_calls;

TEST_F(GameObjectRoutinesTest, ObjectActiveTestAsksThePredicateThenTheInactiveBit) {
    constexpr u32 PREDICATE = AREA + 0x2000;  // the object's own method: its class is not built
    register_double(PREDICATE, [](CpuContext& c, u32) {
        ++g_predicate_calls;
        EXPECT_EQ(c.a0(), OBJ);
        c.v0() = g_predicate;
    });
    put_word(OBJ, VT);
    put_word(VT + 0x3C, PREDICATE);
    // The inactive bit is bit 1 of the word at +60: flags 2 gives 0 despite a predicate of 5,
    // while 0xFFFFFFFD, every bit but that one, still gives 1. A predicate of 5 comes back as 1,
    // not as 5.
    struct Case {
        u32 predicate, flags, want;
    } cases[] = {{0, 0, 0}, {0, 2, 0}, {5, 0, 1}, {5, 2, 0}, {1, 0xFFFFFFFDu, 1}};
    for (const Case& c : cases) {
        g_predicate = c.predicate;
        g_predicate_calls = 0;
        put_word(OBJ + 60, c.flags);
        EXPECT_EQ(gcall<entry::object_active_test>(ctx, OBJ), c.want) << c.predicate << " " << c.flags;
        EXPECT_EQ(g_predicate_calls, 1u);
    }
}

TEST_F(GameObjectRoutinesTest, SlotPairListInitWritesZerosAndTheImageDefault) {
    put_word(entry::group_pair_default.addr, 0x3F400000u);  // the image's default (0.75)
    constexpr u32 REC = AREA + 0x3000;
    // Fills one word more than the record holds, so a write past its end shows.
    for (u32 w = 0; w < 64; w += 4) put_word(REC + w, 0xAAAAAAAAu);
    gcall<entry::slot_pair_list_init>(ctx, REC);
    for (u32 w = 0; w < 60; w += 4) {
        // True at +12, +20, +28, +36, +44 and +52, the six words that take the default. The lower
        // bound is needed because w - 12 wraps: at +4 it is 0xFFFFFFF8, which is also a multiple
        // of 8.
        const bool value = w >= 12 && w < 56 && (w - 12) % 8 == 0;
        EXPECT_EQ(rd32(REC + w), value ? 0x3F400000u : 0u) << "+" << w;
    }
    EXPECT_EQ(rd32(REC + 60), 0xAAAAAAAAu) << "the record is 60 bytes";
}

class PairBufferTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // Makes a fatal error arrive as a FatalError exception, which the overflow check at the
        // end of the test expects.
        fatal_throw_install();
    }
};

// Both routines work through the holder word, which receives the block's address and is set to 0
// on freeing. A count of 0 succeeds with a null pointer. For the overflow, 0x20000001 pairs need
// 0x100000008 bytes, which cut to 32 bits would be a block of only 8.
TEST_F(PairBufferTest, AllocSizesEightBytesAPairAndFreeClears) {
    constexpr u32 HOLDER = AREA + 0x100;
    // Filler that the zero-count call has to replace with null.
    put_word(HOLDER, 0xAAAAAAAAu);
    EXPECT_EQ(gcall<entry::array_alloc_pair>(ctx, HOLDER, 0u), 1u);
    EXPECT_EQ(rd32(HOLDER), 0u);
    EXPECT_EQ(gcall<entry::ptr_delete_and_null>(ctx, HOLDER), 1u);  // nothing to give back
    EXPECT_EQ(rd32(HOLDER), 0u);

    // Taken before the allocation, so the comparison after the free shows that the block went back
    // to the heap.
    const std::vector<u32> before = heap_live_blocks();
    EXPECT_EQ(gcall<entry::array_alloc_pair>(ctx, HOLDER, 5u), 1u);
    ASSERT_NE(rd32(HOLDER), 0u);
    // Five pairs of 8 bytes are 40; a larger block is accepted.
    EXPECT_GE(heap_block_size(rd32(HOLDER)), 40u);
    EXPECT_EQ(gcall<entry::ptr_delete_and_null>(ctx, HOLDER), 1u);
    EXPECT_EQ(rd32(HOLDER), 0u);
    EXPECT_EQ(heap_live_blocks(), before);

    // A count whose byte size wraps 32 bits is fatal, never a short block.
    EXPECT_THROW(gcall<entry::array_alloc_pair>(ctx, HOLDER, 0x20000001u), FatalError);
}

}  // namespace
}  // namespace gameobjects_common_shared_routines_unit_test
