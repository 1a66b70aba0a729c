// The game's block copy and fill, box growth and the two path-search thunks on plain guest
// memory.
#include <gtest/gtest.h>
#include <limits>
#include <vector>
#include "game/math/entries.h"
#include "game/math/node_graph.h"
#include "tests/support/guest_fixture.h"

namespace math_block_copy_unit_test {
namespace {

namespace {
constexpr u32 BASE = 0x08D00000u;  // 64-byte aligned scratch area

class BlockCopy : public GuestFixture {
protected:
    // Distinct bytes over the scratch area.
    void pattern(u32 n) {
        for (u32 i = 0; i < n; ++i) wr8(BASE + i, (u8)(i * 7 + 1));
    }
    std::vector<u8> bytes(u32 addr, u32 n) {
        std::vector<u8> v(n);
        for (u32 i = 0; i < n; ++i) v[i] = rd8(addr + i);
        return v;
    }
    u32 copy(u32 dst, u32 src, u32 n) { return call(vfpu_block_copy, entry::vfpu_block_copy.addr, {dst, src, n}); }
};
}  // namespace

// Non-overlapping copies equal a byte copy for every source alignment, every destination phase
// and lengths around the block and group sizes; nothing next to the destination changes.
TEST_F(BlockCopy, DisjointCopiesEqualAByteCopy) {
    constexpr u32 SRC = BASE, DST = BASE + 0x1000;
    for (u32 src_off = 0; src_off < 16; ++src_off)
        for (u32 dst_off : {0u, 3u, 17u, 61u, 63u})
            for (u32 n : {1u, 63u, 64u, 65u, 127u, 128u, 129u, 200u, 300u}) {
                pattern(0x1000);
                guest_fill(DST, 0xEE, 0x400);
                EXPECT_EQ(copy(DST + dst_off, SRC + src_off, n), DST + dst_off);
                const std::vector<u8> want = bytes(SRC + src_off, n);
                ASSERT_EQ(bytes(DST + dst_off, n), want) << src_off << " " << dst_off << " " << n;
                ASSERT_EQ(rd8(DST + dst_off + n), 0xEE);
                if (dst_off) {
                    ASSERT_EQ(rd8(DST + dst_off - 1), 0xEE);
                }
            }
}

TEST_F(BlockCopy, ZeroLengthWritesNothing) {
    guest_fill(BASE + 0x100, 0xEE, 16);
    EXPECT_EQ(copy(BASE + 0x103, BASE, 0), BASE + 0x103);
    EXPECT_EQ(bytes(BASE + 0x100, 16), std::vector<u8>(16, 0xEE));
}

// Source above the destination: every unit reads before it writes, and what it reads lies ahead
// of everything written, so the result is that of a forward byte copy.
TEST_F(BlockCopy, SourceAboveDestinationActsAsAForwardByteCopy) {
    for (u32 dst_off : {0u, 3u}) {
        for (u32 gap : {1u, 16u, 21u}) {
            pattern(0x400);
            std::vector<u8> want = bytes(BASE, 0x400);
            const u32 n = 200;
            for (u32 i = 0; i < n; ++i) want[dst_off + i] = want[dst_off + gap + i];
            copy(BASE + dst_off, BASE + dst_off + gap, n);
            EXPECT_EQ(bytes(BASE, 0x400), want) << dst_off << " " << gap;
        }
    }
}

// Destination 64 bytes above a 16-aligned source: the first 128-byte group is read whole before
// it is written, so it lands unchanged; the following 64-byte block then reads bytes that the
// group has just written.
TEST_F(BlockCopy, DestinationAboveSourceFollowsTheUnitOrder) {
    pattern(0x200);
    const std::vector<u8> orig = bytes(BASE, 0x200);
    copy(BASE + 64, BASE, 192);
    const std::vector<u8> got = bytes(BASE + 64, 192);
    for (u32 i = 0; i < 128; ++i) ASSERT_EQ(got[i], orig[i]) << i;
    for (u32 i = 0; i < 64; ++i) ASSERT_EQ(got[128 + i], orig[64 + i]) << i;

    // Single bytes see their own writes: the same overlap below a 64-byte boundary repeats the
    // first byte pattern of the gap.
    pattern(0x200);
    copy(BASE + 2, BASE + 0, 20);  // all head bytes
    for (u32 i = 0; i < 20; ++i) ASSERT_EQ(rd8(BASE + 2 + i), orig[i % 2]) << i;
}

// A count that runs past the end of guest memory is cut at the end.
TEST_F(BlockCopy, CountBeyondGuestMemoryIsClipped) {
    constexpr u32 TOP = GUEST_MEM_SIZE - 24;
    pattern(64);
    EXPECT_EQ(copy(TOP, BASE, 0xFFFFFFF0u), TOP);
    EXPECT_EQ(bytes(TOP, 24), bytes(BASE, 24));
    EXPECT_EQ(call(vfpu_block_fill, entry::vfpu_block_fill.addr, {TOP, 0x7F, 0xFFFFFFFFu}), TOP);
    EXPECT_EQ(bytes(TOP, 24), std::vector<u8>(24, 0x7F));
}

TEST_F(BlockCopy, FillUsesTheLowByteAndTouchesOnlyTheRange) {
    guest_fill(BASE, 0xEE, 0x200);
    EXPECT_EQ(call(vfpu_block_fill, entry::vfpu_block_fill.addr, {BASE + 3, 0x1234, 130}), BASE + 3);
    EXPECT_EQ(bytes(BASE + 3, 130), std::vector<u8>(130, 0x34));
    EXPECT_EQ(rd8(BASE + 2), 0xEE);
    EXPECT_EQ(rd8(BASE + 133), 0xEE);
    call(vfpu_block_fill, entry::vfpu_block_fill.addr, {BASE + 3, 0x55, 0});
    EXPECT_EQ(rd8(BASE + 3), 0x34);
}

// ---- Box growth -------------------------------------------------------------------------------------
TEST_F(BlockCopy, BoxGrowsOnlyWhereThePointLiesOutside) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    constexpr u32 BOX = BASE, POINT = BASE + 0x40;
    struct Case {
        float box[6], point[3], want[6];
    };
    const Case cases[] = {
        {{INF, -INF, INF, -INF, INF, -INF}, {1, -2, 3}, {1, 1, -2, -2, 3, 3}},
        {{0, 4, 0, 4, 0, 4}, {2, 2, 2}, {0, 4, 0, 4, 0, 4}},
        {{0, 4, 0, 4, 0, 4}, {-1, 5, 4}, {-1, 4, 0, 5, 0, 4}},
    };
    for (const Case& c : cases) {
        for (u32 i = 0; i < 6; ++i) put_float(BOX + 4 * i, c.box[i]);
        for (u32 i = 0; i < 3; ++i) put_float(POINT + 4 * i, c.point[i]);
        call(aabb_add_point, entry::aabb_add_point.addr, {BOX, POINT});
        for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(BOX + 4 * i), c.want[i]) << i;
    }
}

// ---- Thunks ------------------------------------------------------------------------------------------
// The level's graph in the singleton: node 1 has two links, the second 30 long; its penalty is 5.
TEST_F(BlockCopy, ThunksPassTheNodeGraphFirst) {
    const u32 g = entry::node_graph_singleton, nodes = BASE, links = BASE + 0x400, penalties = BASE + 0x800;
    guest_fill(nodes, 0, 2 * graph_node::size);
    set(g, node_graph::nodes, nodes);
    set(g, node_graph::penalties, penalties);
    set(g, node_graph::penalty_weight, 2.0f);
    put_bytes(penalties, std::vector<u8>{9, 5}.data(), 2);
    set(nodes + graph_node::size, graph_node::links, links);
    set(links + graph_link::size, graph_link::length, u16{30});
    entry::link_cost_length_scale.set(0.5f);
    call(graph_link_cost_thunk, entry::graph_link_cost_thunk.addr, {1, 1});
    EXPECT_EQ(ctx.getf(0), 0.5f * 30.0f + 2.0f * 5.0f);

    // The filter's attribute word is the low half of the first argument; the traveller's flags
    // come next.
    const struct {
        u32 attributes, flags, refused;
    } cases[] = {{0xABCD8001u, 7, 1}, {0xABCD0004u, 2, 0}, {0xABCD0004u, 5, 1}, {0x00010000u, 0, 0}, {0x10u, 4, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(call(graph_link_blocked_thunk, entry::graph_link_blocked_thunk.addr, {c.attributes, c.flags, 8}), c.refused)
            << std::hex << c.attributes << " " << c.flags;
}

}  // namespace
}  // namespace math_block_copy_unit_test
