// The locked memory pool over the network layer's static arena: placement at the pinned
// addresses, size classes, reuse through the bins, merging, exhaustion and reset, and a mixed
// workload whose blocks must never overlap.
#include <map>
#include <vector>
#include "game/math/dlist.h"
#include "game/math/locked_pool.h"
#include "game/platform/platform.h"
#include "tests/engine/engine_fixture.h"

namespace math_locked_pool_test {

namespace {
namespace lp = locked_pool;
// Drives the pool's guest routines from inside run() and checks the results by reading the pool
// record and chunk headers straight from guest memory. make() ties the record at POOL to the
// network arena, alloc() and release() go through that record, and the remaining helpers decode
// size words. Expected addresses are exact, so a test starts from a freshly initialised pool,
// whose first payload is 0x08C74780. One test skips make() and sets up a pool that grows from heap
// segments instead.
constexpr u32 POOL = 0x09000000u;  // the 972-byte record
constexpr u32 ARENA_SIZE = 0x30000;

class LockedPool : public EngineFixture {
protected:
    static void make(CpuContext& ctx) { gcall<entry::locked_pool_init>(ctx, POOL, u32{entry::net_pool_arena}, ARENA_SIZE); }
    static u32 alloc(CpuContext& ctx, u32 n) { return gcall<entry::locked_pool_alloc>(ctx, POOL, n); }
    static void release(CpuContext& ctx, u32 p) { gcall<entry::locked_pool_free>(ctx, POOL, p); }
    // The size word sits 4 bytes in front of the payload. Its low bit is not part of the size and
    // is masked off.
    static u32 chunk_size(u32 payload) { return rd32(payload - 4) & ~1u; }
    static u32 top() { return get(POOL, lp::top); }
    // top() is a chunk address, not a payload, so the size word is at +4 here. A payload starts 8
    // bytes into its chunk, which is why later checks compare top() with a payload minus 8.
    static u32 top_end() { return top() + (rd32(top() + 4) & ~1u); }
};

TEST_F(LockedPool, FirstBlocksSitAtThePinnedAddressesInTheirSizeClasses) {
    run([](CpuContext& ctx) {
        make(ctx);
        EXPECT_EQ(get(POOL, lp::contiguous), 1u);
        EXPECT_EQ(get(POOL, lp::page_limit), 1);
        EXPECT_EQ(get(POOL, lp::grants), 0u) << "the arena is untouched until the first allocation";
        const u32 first = alloc(ctx, 13);
        EXPECT_EQ(first, 0x08C74780u);
        EXPECT_EQ(chunk_size(first), 32u);
        EXPECT_EQ(top_end(), entry::net_pool_arena + ARENA_SIZE);

        // A chunk is the request plus 4 bytes, rounded up to 16: 12 + 4 fits 16 exactly, while 13
        // + 4 = 17 needs 32. The pairs sit on both sides of such steps.
        const struct {
            u32 request, chunk;
        } cases[] = {{0, 16}, {12, 16}, {13, 32}, {28, 32}, {29, 48}, {76, 80}, {300, 304}, {4096, 4112}};
        // The 13-byte request above took a 32-byte chunk. Nothing is freed in this test, so the
        // blocks follow one another without gaps.
        u32 expect = first + 32;
        for (const auto& c : cases) {
            const u32 p = alloc(ctx, c.request);
            EXPECT_EQ(p, expect) << c.request;
            EXPECT_EQ(p % 16, 0u);
            EXPECT_EQ(chunk_size(p), c.chunk) << c.request;
            expect += c.chunk;
        }
        EXPECT_EQ(get(POOL, lp::grants), 1u);
        EXPECT_EQ(get(POOL, lp::alloc_calls), 1u + std::size(cases));
    });
}

TEST_F(LockedPool, FreedBlocksComeBackThroughTheBins) {
    run([](CpuContext& ctx) {
        make(ctx);
        // The guard stays live between the 48-byte chunk of a and the top, so releasing a cannot
        // simply melt into the top.
        const u32 a = alloc(ctx, 40), guard = alloc(ctx, 8);
        release(ctx, a);
        EXPECT_EQ(get(POOL, lp::fast_word) & 3u, 3u);
        EXPECT_EQ(alloc(ctx, 40), a) << "a fast-bin chunk is reused at once";

        // A large chunk freed between two live ones is served again in parts.
        const u32 big = alloc(ctx, 1000), fence = alloc(ctx, 8);
        release(ctx, big);
        // The freed chunk has 1008 bytes. This request takes 208 of them and the next one 512,
        // which leaves 288.
        const u32 front = alloc(ctx, 200);
        EXPECT_EQ(front, big) << "the front of the freed chunk";
        const u32 rest = alloc(ctx, 500);
        EXPECT_EQ(rest, big + chunk_size(front));
        release(ctx, front);
        release(ctx, rest);
        // The request needs the full 1008 bytes at the old address, so it succeeds there only if
        // the 208, 512 and 288 byte pieces have become one chunk again.
        EXPECT_EQ(alloc(ctx, 1000), big) << "neighbouring free chunks merge";

        // Freeing next to the top merges into it; a merge of 0x20000 or more empties the fast bins.
        const u32 small = alloc(ctx, 20);
        // The chunk is 0x20010 bytes, just enough for its release to pass the 0x20000 limit.
        const u32 huge = alloc(ctx, 0x20000);
        release(ctx, small);
        EXPECT_NE(get(POOL, lp::fast_word) & 2u, 0u);
        // Read before the release: the merge must move the top's start down and leave its end in
        // place.
        const u32 end = top_end();
        release(ctx, huge);
        EXPECT_EQ(get(POOL, lp::fast_word) & 2u, 0u);
        for (u32 slot = 0; slot < 10; ++slot) EXPECT_EQ(rd32(POOL + lp::fast_bins + 4 * slot), 0u);
        EXPECT_EQ(top_end(), end);
        EXPECT_EQ(top(), small - 8) << "the small chunk and the big one went back into the top";
        (void)guard;
        (void)fence;
    });
}

TEST_F(LockedPool, ExhaustionFailsQuietlyAndResetStartsOver) {
    run([](CpuContext& ctx) {
        make(ctx);
        // With its 4 bytes of overhead and the rounding, this request needs a chunk of 0x30010
        // bytes.
        EXPECT_EQ(alloc(ctx, ARENA_SIZE), 0u) << "larger than the arena";
        const u32 first = alloc(ctx, 64);
        EXPECT_EQ(first, 0x08C74780u) << "later allocations still succeed";
        u32 n = 0;
        while (alloc(ctx, 0x1000) != 0 && n < 100) ++n;
        // The 64-byte block took an 80-byte chunk, and each 0x1000 request takes 0x1010. That
        // gives 196500 / 4112 = 47 blocks, well under the loop's cap of 100, which is there to end
        // a loop that never sees a 0.
        EXPECT_EQ(n, (ARENA_SIZE - 12 - 80 - 16) / 0x1010);
        EXPECT_NE(alloc(ctx, 100), 0u) << "what is left still serves smaller requests";
        // Adding 4 and rounding up to 16 would pass 32 bits and wrap to a tiny size, so the
        // request has to be refused rather than served.
        EXPECT_EQ(alloc(ctx, 0xFFFFFFF0u), 0u) << "a request near 4 GB is refused";

        gcall<entry::locked_pool_reset>(ctx, POOL);
        EXPECT_EQ(get(POOL, lp::grants), 0u);
        EXPECT_EQ(get(POOL, lp::obtained), 0u);
        // Initialising with an arena had set this to 1; the reset clears it, yet the next
        // allocation still starts at the arena's first payload.
        EXPECT_EQ(get(POOL, lp::contiguous), 0u);
        EXPECT_EQ(get(POOL, lp::page_limit), 1) << "the tunables survive";
        EXPECT_EQ(alloc(ctx, 64), first);
        gcall<entry::locked_pool_destroy>(ctx, POOL);
    });
}

// Random sizes allocated, filled and freed: every live block keeps its bytes and no two live
// blocks overlap, while the bins, the unsorted bin and the top take turns serving.
TEST_F(LockedPool, MixedWorkloadKeepsBlocksApartAndIntact) {
    run([](CpuContext& ctx) {
        make(ctx);
        std::map<u32, std::pair<u32, u8>> live;  // payload -> (size, fill byte)
        u32 seed = 12345;
        // The fixed seed makes every run repeat the same steps. The product wraps at 32 bits, and
        // the shift drops the low bits, which repeat quickly in this kind of generator.
        auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
        auto check = [&](u32 p) {
            const auto [n, fill] = live[p];
            // Samples every seventh byte to keep the run short; a block of size 0 has nothing to
            // compare.
            for (u32 i = 0; i < n; i += 7) ASSERT_EQ(rd8(p + i), fill) << std::hex << p;
        };
        for (int step = 0; step < 1500; ++step) {
            // Two draws in five free a random live block, so the pool fills up over time and a
            // failed allocation further down is an expected outcome.
            if (!live.empty() && rnd() % 5 < 2) {
                auto it = live.begin();
                std::advance(it, rnd() % live.size());
                check(it->first);
                release(ctx, it->first);
                live.erase(it);
                continue;
            }
            const u32 r = rnd() % 10;
            // Six in ten requests are below 80 bytes, three below 1200 and one below 9000, which
            // mixes small and large chunks.
            const u32 n = r < 6 ? rnd() % 80 : r < 9 ? rnd() % 1200 : rnd() % 9000;
            const u32 p = alloc(ctx, n);
            if (p == 0) continue;
            ASSERT_EQ(p % 16, 0u);
            ASSERT_GE(p, entry::net_pool_arena + 0u);
            ASSERT_LE(p + n, entry::net_pool_arena + ARENA_SIZE);
            // The map is ordered by address and its blocks are already disjoint, so comparing with
            // the nearest neighbour on either side is enough to rule out any overlap.
            auto next = live.lower_bound(p);
            if (next != live.end()) {
                ASSERT_LE(p + n, next->first);
            }
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second.first, p);
            }
            const u8 fill = (u8)(step & 0xFF);
            guest_fill(p, fill, n);
            live[p] = {n, fill};
        }
        for (auto& [p, v] : live) check(p);
        for (auto& [p, v] : live) release(ctx, p);
        // Small chunks waiting in the fast bins are not merged when freed, so they must be folded
        // in before the top can reach back to the first chunk.
        gcall<entry::locked_pool_consolidate>(ctx, POOL);
        EXPECT_EQ(top(), 0x08C74778u) << "everything merged back into the top";
    });
}

TEST_F(LockedPool, LockingHoldsTheMutexOnlyDuringACall) {
    run([](CpuContext& ctx) {
        make(ctx);
        const u32 m = POOL + lp::mutex;
        EXPECT_EQ(get(m, rmutex::owner), -1);
        gcall<entry::locked_pool_enable_locking>(ctx, POOL);
        const u32 p = alloc(ctx, 100);
        release(ctx, p);
        gcall<entry::locked_pool_reset>(ctx, POOL);
        // Count 0 and owner -1 are the unheld state. An allocation, a free and a reset have run
        // with locking on, so a missed unlock in one of them would show here.
        EXPECT_EQ(get(m, rmutex::count), 0);
        EXPECT_EQ(get(m, rmutex::owner), -1);
    });
}

// A pool without an arena takes heap segments, keeps them in its list and frees them on destroy.
TEST_F(LockedPool, HeapSegmentsAreRecordedAndFreed) {
    run([](CpuContext& ctx) {
        gcall<entry::locked_pool_init>(ctx, POOL, 0u, 0u);
        const u32 params = 0x09000400u;
        // Clears the whole block first, so parameters not set below are 0 and not leftover bytes.
        guest_fill(params, 0, locked_pool_params::size);
        set(params, locked_pool_params::page_size, 0x1000u);
        set(params, locked_pool_params::page_limit, 0xFFFFFFFFu);
        set(params, locked_pool_params::trim_threshold, 0x40000u);
        gcall<entry::locked_pool_apply_params>(ctx, POOL, params);
        const u32 p = alloc(ctx, 100);
        ASSERT_NE(p, 0u);
        const u32 list = POOL + lp::segments;
        EXPECT_EQ(get(list, dlist::count), 1u);
        // The list node's value is the segment's address, and the block must lie at or above it.
        const u32 seg = get(get(list, dlist::head), dlist_node::value);
        EXPECT_GE(p, seg);
        EXPECT_EQ(chunk_size(p), 112u);
        gcall<entry::locked_pool_destroy>(ctx, POOL);
        EXPECT_EQ(get(list, dlist::count), 0u);
        EXPECT_EQ(get(list, dlist::head), 0u);
    });
}
// The trim answers 1 only when the release callback really gave bytes back; a callback that
// keeps the end where it was (or gives nothing) makes it answer 0, not the end it returned.
u32 g_release_answer = 0;
TEST_F(LockedPool, TrimAnswersOneOnlyWhenTheTopShrank) {
    constexpr u32 RELEASE = 0x09000800u;  // the pool owner's release callback
    // The answer is read from a global at call time, so the loop can change it without registering
    // the callback again.
    register_double(RELEASE, [](CpuContext& c, u32) { c.v0() = g_release_answer; });
    run([](CpuContext& ctx) {
        make(ctx);
        ASSERT_NE(alloc(ctx, 100), 0u);
        const u32 params = 0x09000400u;
        guest_fill(params, 0, locked_pool_params::size);
        set(params, locked_pool_params::release_fn, RELEASE);
        set(params, locked_pool_params::page_size, 0x1000u);
        set(params, locked_pool_params::page_limit, 0xFFFFFFFFu);
        gcall<entry::locked_pool_apply_params>(ctx, POOL, params);
        const u32 end = top_end();
        ASSERT_EQ(get(POOL, lp::recorded_end), end);
        const struct {
            const char* what;
            u32 answer, want;
        } cases[] = {{"nothing given back", 0u, 0u}, {"the end kept", end, 0u}, {"a page given back", end - 0x1000u, 1u}};
        // Order matters: the first two cases must leave the end where it is, because the third
        // gives its answer relative to that same end.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            g_release_answer = c.answer;
            EXPECT_EQ(gcall<entry::locked_pool_trim>(ctx, POOL, 0u), c.want);
        }
        EXPECT_EQ(top_end(), end - 0x1000u);
        EXPECT_EQ(get(POOL, lp::recorded_end), end - 0x1000u);
    });
}
}  // namespace

}  // namespace math_locked_pool_test
