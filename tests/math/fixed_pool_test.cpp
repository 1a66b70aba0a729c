// The fixed-size element pool and the engine's two shared pools built on it.
#include <vector>
#include "game/math/fixed_pool.h"
#include "tests/engine/engine_fixture.h"

namespace math_fixed_pool_test {

namespace {
class FixedPoolTest : public EngineFixture {};

u32 make_pool(CpuContext& ctx, u32 per_chunk, u32 elem) {
    const u32 p = gcall<entry::cxx_operator_new>(ctx, fpool::size);
    set(p, fpool::first_chunk, 0u);
    set(p, fpool::per_chunk, per_chunk);
    set(p, fpool::elem_size, elem);
    return p;
}
u32 chunks(u32 pool) {
    u32 n = 0;
    for (u32 c = get(pool, fpool::first_chunk); c != 0 && n < 100; c = get(c, fchunk::next)) ++n;
    return n;
}

TEST_F(FixedPoolTest, ChunksGrowNewestFirstAndGoAwayWhenEmpty) {
    run([&](CpuContext& ctx) {
        const u32 pool = make_pool(ctx, 3, 12);
        u32 e[4];
        for (u32& x : e) x = gcall<entry::pool_alloc>(ctx, pool);
        const u32 second = get(pool, fpool::first_chunk);
        const u32 first = get(second, fchunk::next);
        const u32 area = get(first, fchunk::area);
        EXPECT_EQ(e[0], area);
        EXPECT_EQ(e[1], area + 12);
        EXPECT_EQ(e[2], area + 24);
        EXPECT_EQ(e[3], get(second, fchunk::area)) << "a new chunk, first in the list";
        EXPECT_EQ(get(first, fchunk::free_head), 0u);

        gcall<entry::pool_free>(ctx, pool, area + 36u);  // one past the area: ignored
        EXPECT_EQ(get(first, fchunk::used), 3u);
        gcall<entry::pool_free>(ctx, pool, e[1]);
        gcall<entry::pool_free>(ctx, pool, e[0]);
        EXPECT_EQ(gcall<entry::pool_alloc>(ctx, pool), 0u + e[3] + 12) << "the newest chunk serves first";
        gcall<entry::pool_free>(ctx, pool, e[3] + 12);
        gcall<entry::pool_free>(ctx, pool, e[2]);
        EXPECT_EQ(chunks(pool), 1u);
        EXPECT_EQ(get(pool, fpool::first_chunk), second);
        gcall<entry::pool_free>(ctx, pool, e[3]);
        EXPECT_EQ(get(pool, fpool::first_chunk), 0u) << "an empty pool holds no memory";

        // Freed elements come back last-freed first.
        const u32 a = gcall<entry::pool_alloc>(ctx, pool), b = gcall<entry::pool_alloc>(ctx, pool);
        gcall<entry::pool_alloc>(ctx, pool);
        gcall<entry::pool_free>(ctx, pool, b);
        gcall<entry::pool_free>(ctx, pool, a);
        EXPECT_EQ(gcall<entry::pool_alloc>(ctx, pool), a);
        EXPECT_EQ(gcall<entry::pool_alloc>(ctx, pool), b);
    });
}

// A pool's chunks in list order, each as its count and its free list by element number.
std::vector<std::vector<u32>> shape(u32 pool) {
    std::vector<std::vector<u32>> out;
    const u32 esize = get(pool, fpool::elem_size);
    for (u32 c = get(pool, fpool::first_chunk); c != 0 && out.size() < 100; c = get(c, fchunk::next)) {
        std::vector<u32> v{get(c, fchunk::used)};
        for (u32 e = get(c, fchunk::free_head); e != 0 && v.size() < 100; e = rd32(e)) v.push_back((e - get(c, fchunk::area)) / esize);
        out.push_back(v);
    }
    return out;
}

// A run of frees given at once leaves the pool as the same frees one by one: chunks released as
// they empty (the oldest, last in the list, among them), the others keeping their free lists in
// order, and addresses in no chunk passed over.
TEST_F(FixedPoolTest, ARunOfFreesEndsAsTheFreesOneByOne) {
    run([&](CpuContext& ctx) {
        const u32 one_by_one = make_pool(ctx, 4, 12), at_once = make_pool(ctx, 4, 12);
        std::vector<u32> a, b;
        for (u32 i = 0; i < 40; ++i) a.push_back(gcall<entry::pool_alloc>(ctx, one_by_one)), b.push_back(gcall<entry::pool_alloc>(ctx, at_once));
        // Every element of the first five chunks in allocation order, every other one of the rest
        // backwards, one address past an area and one twice.
        std::vector<u32> which;
        for (u32 i = 0; i < 20; ++i) which.push_back(i);
        for (u32 i = 39; i >= 21; i -= 2) which.push_back(i);
        which.push_back(25);
        std::vector<u32> run_a, run_b;
        for (const u32 i : which) run_a.push_back(a[i]), run_b.push_back(b[i]);
        run_a.push_back(a[39] + 12), run_b.push_back(b[39] + 12);
        for (const u32 e : run_a) gcall<entry::pool_free>(ctx, one_by_one, e);
        fixed_pool_free_each(ctx, at_once, run_b);
        EXPECT_EQ(shape(at_once), shape(one_by_one));
        EXPECT_EQ(chunks(at_once), 5u);
        // What is left is whole: the rest go one by one the same way, down to an empty pool.
        std::vector<u32> rest_a, rest_b;
        for (u32 i = 20; i < 40; i += 2) rest_a.push_back(a[i]), rest_b.push_back(b[i]);
        for (const u32 e : rest_a) gcall<entry::pool_free>(ctx, one_by_one, e);
        fixed_pool_free_each(ctx, at_once, rest_b);
        EXPECT_EQ(get(at_once, fpool::first_chunk), 0u);
        EXPECT_EQ(get(one_by_one, fpool::first_chunk), 0u);
    });
}

TEST_F(FixedPoolTest, EnginePoolsMakeChunksOfTheirSizeAndShutdownFreesEverything) {
    run([&](CpuContext& ctx) {
        put_words(entry::engine_flags, {0x01010101u, 0x01010101u});
        gcall<entry::engine_flags_clear>(ctx);
        EXPECT_EQ(rd32(entry::engine_flags), 0u);
        EXPECT_EQ(rd8(entry::engine_flags + 4), 0u);
        EXPECT_EQ(rd8(entry::engine_flags + 5), 1u) << "the byte after the flags stays";

        gcall<entry::engine_pools_init>(ctx);
        const u32 a = gcall<entry::pool_a_alloc>(ctx), b = gcall<entry::pool_b_alloc>(ctx);
        EXPECT_EQ(get(entry::engine_pool_a.get(), fpool::per_chunk), 64u);
        EXPECT_EQ(get(entry::engine_pool_b.get(), fpool::per_chunk), 256u);
        EXPECT_EQ(a, get(get(entry::engine_pool_a.get(), fpool::first_chunk), fchunk::area));
        gcall<entry::pool_b_free>(ctx, b);
        EXPECT_EQ(get(entry::engine_pool_b.get(), fpool::first_chunk), 0u);
        gcall<entry::engine_pools_trim>(ctx);
        EXPECT_NE(get(entry::engine_pool_a.get(), fpool::first_chunk), 0u) << "a used chunk stays";
        for (int i = 0; i < 70; ++i) gcall<entry::pool_a_alloc>(ctx);
        gcall<entry::engine_pools_shutdown>(ctx);
        EXPECT_EQ(entry::engine_pool_a.get(), 0u);
        EXPECT_EQ(entry::engine_pool_b.get(), 0u);
    });
}

// Releasing a chain gives every element area back first and then the chunk records from the
// last one towards the second, as the game's recursion does. The heap hands freed blocks of a
// small size back last-freed first, so the next two records of that size show the order.
TEST_F(FixedPoolTest, ReleaseAllFreesTheAreasThenTheRecordsFromTheLast) {
    run([&](CpuContext& ctx) {
        const u32 pool = make_pool(ctx, 1, 100);
        for (int i = 0; i < 3; ++i) gcall<entry::pool_alloc>(ctx, pool);
        const u32 newest = get(pool, fpool::first_chunk);
        const u32 middle = get(newest, fchunk::next), oldest = get(middle, fchunk::next);
        ASSERT_NE(oldest, 0u);
        gcall<entry::pool_release_all>(ctx, newest);
        EXPECT_EQ(gcall<entry::cxx_operator_new>(ctx, fchunk::size), middle) << "freed last";
        EXPECT_EQ(gcall<entry::cxx_operator_new>(ctx, fchunk::size), oldest);
    });
}
}  // namespace

}  // namespace math_fixed_pool_test
