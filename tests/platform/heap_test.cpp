// The game heap on guest memory with the real kernel's fixed pool: the pinned state record and
// pool, allocation patterns checked by walking every chunk and bin, the failure action, and
// operator new and delete over it.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "game/libcxx/cxx_new.h"
#include "game/platform/platform.h"
#include "tests/platform/platform_fixture.h"

namespace platform_heap_test {
namespace {

namespace {
constexpr u32 ST = entry::heap_state;
constexpr u32 MS_TOP = 48;
constexpr u32 MS_BINS = 56;
constexpr u32 MS_BINMAP = 824;

// ---- Calls ---------------------------------------------------------------------------------------------
u32 alloc(CpuContext& ctx, u32 n) { return call_guest(ctx, mem_alloc, n); }
void release(CpuContext& ctx, u32 p) { call_guest(ctx, mem_free, p); }
u32 resize(CpuContext& ctx, u32 p, u32 n) { return call_guest(ctx, mem_realloc, p, n); }
u32 aligned(CpuContext& ctx, u32 a, u32 n) { return call_guest(ctx, mem_alloc_aligned, a, n); }
u32 chunk_of(u32 block) { return block - 8; }
u32 csize(u32 chunk) { return rd32(chunk + 4) & ~3u; }
u32 block_size(u32 block) { return csize(chunk_of(block)); }
u32 top() { return rd32(ST + MS_TOP); }
u32 request2size(u32 n) { return n + 19 < 16 ? 16 : (n + 19) & ~15u; }

// ---- The pool and a walk over every chunk and bin --------------------------------------------------------
struct Pool {
    u32 block, end, first;  // the pool block, its end, the first chunk
};
Pool pool() {
    const u32 size = rd32(entry::heap_pool_size.addr), end = rd32(entry::heap_pool_end.addr), block = end - size;
    return Pool{block, end, ((block + 4095) & ~4095u) + 8};
}

u32 bin_index(u32 sz) {
    if (sz < 256) return sz >> 3;
    const u32 x = sz >> 8;
    if (x >= 0x10000) return 95;
    u32 m = 0;
    while ((x >> (m + 1)) != 0) ++m;
    return 32 + (m << 2) + ((sz >> (m + 6)) & 3);
}

struct Walk {
    u32 in_use = 0, fast = 0, free_chunks = 0;
    std::string error;
};

// Every chunk from the first to the top: sizes, PREV_INUSE bits, footers, no two free
// neighbours, the top ending at the pool's end; every free chunk in exactly the bin of its size
// (large bins sorted), every fast-bin chunk a walked chunk of its bin's size.
Walk walk_heap() {
    Walk w;
    auto fail = [&](const std::string& e, u32 at) {
        if (w.error.empty()) {
            char buf[32];
            std::snprintf(buf, sizeof buf, " at %08X", at);
            w.error = e + buf;
        }
    };
    const Pool pl = pool();
    std::set<u32> fast, used, free_set;
    for (u32 i = 0; i < 11; ++i) {
        u32 n = 0;
        for (u32 c = rd32(ST + 4 + 4 * i); c != 0; c = rd32(c + 8)) {
            if (++n > 1000000) return fail("fast bin loops", c), w;
            if (csize(c) != (i + 2) * 8) fail("fast chunk in the wrong bin", c);
            fast.insert(c);
        }
    }
    bool prev_free = false;
    u32 p = pl.first;
    while (p != top()) {
        if (p < pl.first || p >= pl.end) return fail("chunk outside the pool", p), w;
        const u32 sz = csize(p);
        if (sz < 16 || sz % 16 != 0) return fail("bad chunk size", p), w;
        if (((rd32(p + 4) & 1) != 0) == prev_free) fail("PREV_INUSE does not match the previous chunk", p);
        const u32 next = p + sz;
        const bool in_use = (rd32(next + 4) & 1) != 0;
        if (!in_use) {
            if (prev_free) fail("two free neighbours", p);
            if (rd32(next) != sz) fail("footer differs from the size", p);
            free_set.insert(p);
        } else if (fast.count(p)) {
            ++w.fast;
            used.insert(p);
        } else {
            ++w.in_use;
            used.insert(p);
        }
        prev_free = !in_use;
        p = next;
    }
    if (prev_free) fail("free chunk before the top", p);
    if ((rd32(top() + 4) & 1) == 0) fail("top without PREV_INUSE", top());
    if (top() + csize(top()) != pl.end) fail("top does not end at the pool's end", top());
    for (u32 c : fast)
        if (!used.count(c)) fail("fast-bin chunk is not a chunk of the heap", c);
    w.free_chunks = (u32)free_set.size();

    u32 binned = 0;
    for (u32 i = 1; i < 96; ++i) {
        const u32 bin = ST + MS_BINS + 8 * i - 8;
        u32 prev = bin, n = 0, last_size = 0xFFFFFFFF;
        for (u32 c = rd32(bin + 8); c != bin; prev = c, c = rd32(c + 8)) {
            if (++n > 1000000) return fail("bin loops", bin), w;
            if (rd32(c + 12) != prev) fail("bk does not match fd", c);
            if (!free_set.count(c)) fail("binned chunk is not free", c);
            if (i >= 2) {
                if (bin_index(csize(c)) != i) fail("chunk in the wrong bin", c);
                if ((rd32(ST + MS_BINMAP + 4 * (i >> 5)) & (1u << (i & 31))) == 0) fail("bin map bit clear", bin);
                if (i >= 32 && csize(c) > last_size) fail("large bin not sorted", c);
                last_size = csize(c);
            }
            ++binned;
        }
        if (rd32(bin + 12) != prev) fail("bin's bk is not its last chunk", bin);
    }
    if (binned != free_set.size()) fail("free chunk missing from the bins", 0);
    return w;
}

// The largest request the whole pool can serve once everything is free again.
u32 whole_pool_request() {
    const Pool pl = pool();
    return ((pl.end - pl.first - 16) & ~15u) - 4;
}

// ---- Fixture: each body runs on the guest main thread --------------------------------------------------------
std::function<void(CpuContext&)> g_body;
void body_main(CpuContext& ctx, u32) { g_body(ctx); }

class HeapTest : public PlatformFixture {
protected:
    void run(std::function<void(CpuContext&)> body) {
        g_body = std::move(body);
        run_main(body_main);
        EXPECT_EQ(fatal_message, "");
    }
};
// Every test here reads the heap's chunks and bins, which the guard mode changes.
HEAP_LAYOUT_TESTS(HeapTest);

std::vector<u8> state_bytes() {
    std::vector<u8> v(HEAP_STATE_SIZE + 8);
    guest_read_bytes(entry::heap_state, v.data(), HEAP_STATE_SIZE);
    const u32 size = rd32(entry::heap_pool_size.addr), end = rd32(entry::heap_pool_end.addr);
    std::memcpy(v.data() + HEAP_STATE_SIZE, &size, 4);
    std::memcpy(v.data() + HEAP_STATE_SIZE + 4, &end, 4);
    return v;
}

// ---- The pool and the state record at their pinned addresses ------------------------------------------------
TEST_F(HeapTest, FirstAllocationTakesThePoolAndSetsUpThePinnedState) {
    run([](CpuContext& ctx) {
        EXPECT_EQ(state_bytes(), std::vector<u8>(HEAP_STATE_SIZE + 8, 0));
        const u32 max_free = sys_call(ctx, "sceKernelMaxFreeMemSize");
        const u32 p = alloc(ctx, 100);

        EXPECT_EQ(rd8(entry::heap_pool_pending.addr), 0u);
        EXPECT_EQ(rd32(entry::heap_pool_size.addr), max_free - 0x104800);
        EXPECT_EQ(sys_call(ctx, "sceKernelMaxFreeMemSize"), 0x104800u);  // the reserve is left
        const Pool pl = pool();
        EXPECT_EQ(p, pl.first + 8);  // the first 16-byte-aligned chunk of the page-aligned pool
        EXPECT_EQ(p % 16, 0u);
        EXPECT_EQ(block_size(p), 112u);

        EXPECT_EQ(rd32(ST + 0), 80u);                      // max_fast, no flag bits yet
        EXPECT_EQ(top(), chunk_of(p) + 112);
        EXPECT_EQ(top() + csize(top()), pl.end);           // the top spans the rest of the pool
        EXPECT_EQ(rd32(ST + 64), ST + 56);                 // unsorted bin empty: fd and bk at itself
        EXPECT_EQ(rd32(ST + 68), ST + 56);
        EXPECT_EQ(rd32(ST + 56 + 8 * 95), ST + 48 + 8 * 95);  // bin 95 empty
        EXPECT_EQ(rd32(ST + 840), 0x40000u);  // trim threshold
        EXPECT_EQ(rd32(ST + 844), 0u);        // top pad
        EXPECT_EQ(rd32(ST + 848), 0x40000u);  // mmap threshold
        EXPECT_EQ(rd32(ST + 856), 0u);        // no mmaps
        EXPECT_EQ(rd32(ST + 864), 4096u);     // page size
        EXPECT_EQ(rd32(ST + 868), 1u);        // contiguous
        EXPECT_EQ(rd32(ST + 876), 4096u);     // the one page asked for at first
        EXPECT_EQ(rd32(ST + 880), 4096u);
        EXPECT_EQ(rd32(ST + 888), 4096u);
        EXPECT_EQ(log_count("[guest printf] total free %d"), 1u);
        EXPECT_EQ(log_count("[guest printf] max free %d"), 1u);
        EXPECT_EQ(log_count("[guest printf] heap pool size %d"), 1u);

        // The hook now only reports the end; it never gives more memory.
        EXPECT_EQ(call_guest(ctx, memory_init, 4096), 0xFFFFFFFFu);
        EXPECT_EQ(call_guest(ctx, memory_init, 0), pl.end);
        EXPECT_EQ(call_guest(ctx, memory_init, 0xFFFFF000u), 0xFFFFFFFFu);
        EXPECT_EQ(call_guest(ctx, heap_system_reserve), 0x104800u);

        // Frees: a large chunk goes back to the top, a small one to its fast bin.
        release(ctx, p);
        EXPECT_EQ(top(), pl.first);
        EXPECT_EQ(rd32(ST + 0), 81u);  // any chunks
        const u32 q = alloc(ctx, 20);
        release(ctx, q);
        EXPECT_EQ(rd32(ST + 0), 83u);  // fast chunks too
        EXPECT_EQ(block_size(q), 32u);
        EXPECT_EQ(rd32(ST + 4 + 4 * ((32 >> 3) - 2)), chunk_of(q));  // fast bin of 32-byte chunks
        EXPECT_EQ(walk_heap().error, "");
    });
}

// ---- Request sizes and small blocks ----------------------------------------------------------------------------
TEST_F(HeapTest, RequestsRoundToSixteenByteChunks) {
    run([](CpuContext& ctx) {
        const struct {
            u32 request, chunk;
        } cases[] = {{0, 16}, {1, 16}, {12, 16}, {13, 32}, {28, 32}, {29, 48}, {64, 80},
                     {65, 80}, {76, 80}, {77, 96}, {100, 112}, {1000, 1008}, {4096, 4112}, {100000, 100016}};
        for (const auto& c : cases) {
            const u32 p = alloc(ctx, c.request);
            ASSERT_NE(p, 0u);
            EXPECT_EQ(p % 16, 0u) << c.request;
            EXPECT_EQ(block_size(p), c.chunk) << c.request;
        }
        // A zero-sized block has 12 usable bytes: writing them leaves the next chunk intact.
        const u32 z = alloc(ctx, 0), next = alloc(ctx, 0);
        EXPECT_EQ(chunk_of(next), chunk_of(z) + 16);
        guest_fill(z, 0xAA, 12);
        EXPECT_EQ(rd32(chunk_of(next) + 4), 16u | 1u);
        release(ctx, next);
        // Freeing 0 changes nothing.
        const std::vector<u8> before = state_bytes();
        release(ctx, 0);
        EXPECT_EQ(state_bytes(), before);
        EXPECT_EQ(walk_heap().error, "");
    });
}

// ---- Coalescing ------------------------------------------------------------------------------------------------
TEST_F(HeapTest, FreedNeighboursCoalesceAndFastChunksWaitForALargeRequest) {
    run([](CpuContext& ctx) {
        const u32 a = alloc(ctx, 200), b = alloc(ctx, 300), c = alloc(ctx, 400), d = alloc(ctx, 500);
        const u32 guard = alloc(ctx, 16);
        release(ctx, b);
        release(ctx, c);  // merges forward into nothing, backward with b
        EXPECT_EQ(csize(chunk_of(b)), block_size(b));
        EXPECT_EQ(csize(chunk_of(b)), request2size(300) + request2size(400));
        release(ctx, a);  // merges with b+c
        EXPECT_EQ(csize(chunk_of(a)), request2size(200) + request2size(300) + request2size(400));
        EXPECT_EQ(rd32(chunk_of(d)), csize(chunk_of(a)));  // d's prev_size is the footer
        EXPECT_EQ(rd32(chunk_of(d) + 4) & 1, 0u);          // and its PREV_INUSE is clear
        Walk w = walk_heap();
        EXPECT_EQ(w.error, "");
        EXPECT_EQ(w.free_chunks, 1u);

        // Small chunks stay apart in their fast bins until a large request consolidates them.
        std::vector<u32> small;
        for (int i = 0; i < 6; ++i) small.push_back(alloc(ctx, 40));
        const u32 guard2 = alloc(ctx, 16);
        for (u32 s : small) release(ctx, s);
        w = walk_heap();
        EXPECT_EQ(w.error, "");
        EXPECT_EQ(w.fast, 6u);
        const u32 big = alloc(ctx, 1000);
        w = walk_heap();
        EXPECT_EQ(w.error, "");
        EXPECT_EQ(w.fast, 0u);
        EXPECT_EQ(rd32(ST) & 2, 0u);  // no fast chunks any more

        for (u32 x : {d, guard, guard2, big}) release(ctx, x);
        // Everything is free: the whole pool is one chunk again.
        const u32 all = alloc(ctx, whole_pool_request());
        EXPECT_EQ(all, pool().first + 8);
        release(ctx, all);
        EXPECT_EQ(top(), pool().first);
    });
}

// ---- Reuse of freed chunks -------------------------------------------------------------------------------------
TEST_F(HeapTest, FreedChunksServeLaterRequestsBestFitBeforeTheTop) {
    run([](CpuContext& ctx) {
        // Free chunks of 512, 5008 and 20016 bytes, kept apart by guards, then the top.
        const u32 a = alloc(ctx, 500), g1 = alloc(ctx, 16), c = alloc(ctx, 5000), g2 = alloc(ctx, 16);
        const u32 d = alloc(ctx, 20000), g3 = alloc(ctx, 16);
        for (u32 x : {a, c, d}) release(ctx, x);

        // A small request with its own bin empty splits the next larger free chunk (found
        // through the bin map); the next one comes from that chunk's remainder.
        EXPECT_EQ(alloc(ctx, 100), a);
        EXPECT_EQ(alloc(ctx, 100), a + 112);
        // A large request takes the smallest free chunk that fits, not a larger one or the top.
        EXPECT_EQ(alloc(ctx, 4000), c);
        EXPECT_EQ(alloc(ctx, 15000), d);
        EXPECT_EQ(walk_heap().error, "");
        (void)g1, (void)g2, (void)g3;
    });
}

// ---- Realloc -----------------------------------------------------------------------------------------------------
void fill(u32 p, u32 n, u8 seed) {
    for (u32 i = 0; i < n; ++i) wr8(p + i, (u8)(seed + i * 7));
}
bool intact(u32 p, u32 n, u8 seed) {
    for (u32 i = 0; i < n; ++i)
        if (rd8(p + i) != (u8)(seed + i * 7)) return false;
    return true;
}

TEST_F(HeapTest, ReallocGrowsInPlaceOrMoves) {
    run([](CpuContext& ctx) {
        // Grow into the top: same block.
        const u32 p = alloc(ctx, 100);
        fill(p, 100, 1);
        EXPECT_EQ(resize(ctx, p, 5000), p);
        EXPECT_TRUE(intact(p, 100, 1));
        EXPECT_EQ(block_size(p), request2size(5000));
        EXPECT_EQ(top(), chunk_of(p) + request2size(5000));

        // Grow into the free chunk that follows: same block, the rest split off.
        const u32 q = alloc(ctx, 1000), guard = alloc(ctx, 16);
        release(ctx, q);
        fill(p, 5000, 2);
        EXPECT_EQ(resize(ctx, p, 5400), p);
        EXPECT_TRUE(intact(p, 5000, 2));
        EXPECT_EQ(block_size(p), request2size(5400));
        EXPECT_EQ(walk_heap().error, "");

        // No room after it: moved, contents copied, the old chunk freed.
        const u32 r = alloc(ctx, 200), guard2 = alloc(ctx, 16);
        EXPECT_EQ(chunk_of(guard2), chunk_of(r) + request2size(200));
        fill(r, 200, 3);
        const u32 moved = resize(ctx, r, 3000);
        EXPECT_NE(moved, r);
        EXPECT_TRUE(intact(moved, 200, 3));
        EXPECT_EQ(rd32(chunk_of(guard2) + 4) & 1, 0u);  // r's chunk is free now
        // From 0: a plain allocation.
        const u32 t = resize(ctx, 0, 50);
        EXPECT_NE(t, 0u);
        EXPECT_EQ(block_size(t), request2size(50));

        EXPECT_EQ(walk_heap().error, "");
        for (u32 x : {p, guard, guard2, moved, t}) release(ctx, x);
        EXPECT_EQ(alloc(ctx, whole_pool_request()), pool().first + 8);
    });
}

TEST_F(HeapTest, ReallocShrinksInPlaceAndGivesTheTailBack) {
    run([](CpuContext& ctx) {
        // Carved one after another from the top of a fresh heap.
        const u32 s = alloc(ctx, 300), g1 = alloc(ctx, 16);
        const u32 u = alloc(ctx, 20), v = alloc(ctx, 40), g2 = alloc(ctx, 16);
        const u32 w = alloc(ctx, 3000), g3 = alloc(ctx, 16);
        EXPECT_EQ(chunk_of(v), chunk_of(u) + 32);
        EXPECT_EQ(chunk_of(g3), chunk_of(w) + request2size(3000));

        // To zero bytes: the block stays, shrunk to the minimum chunk; it is not freed.
        EXPECT_EQ(resize(ctx, s, 0), s);
        EXPECT_EQ(block_size(s), 16u);
        EXPECT_EQ(rd32(chunk_of(s) + 16 + 4), (request2size(300) - 16) | 1u);  // the freed rest
        EXPECT_EQ(rd32(chunk_of(g1)), request2size(300) - 16);

        // The block the allocator finds is the fast chunk right after the old one: joined in place.
        release(ctx, v);
        fill(u, 20, 5);
        EXPECT_EQ(resize(ctx, u, 40), u);
        EXPECT_TRUE(intact(u, 20, 5));
        EXPECT_EQ(block_size(u), 48u);

        // Shrink: same block; the tail is free and serves the next request of its size.
        fill(w, 3000, 4);
        EXPECT_EQ(resize(ctx, w, 100), w);
        EXPECT_TRUE(intact(w, 100, 4));
        EXPECT_EQ(block_size(w), 112u);
        EXPECT_EQ(walk_heap().error, "");
        EXPECT_EQ(alloc(ctx, 2800), w + 112);

        EXPECT_EQ(walk_heap().error, "");
        (void)g2;
    });
}

// ---- Aligned blocks --------------------------------------------------------------------------------------------
TEST_F(HeapTest, AlignedBlocksMeetTheirNormalisedAlignment) {
    run([](CpuContext& ctx) {
        // Alignments up to 16 need nothing beyond an ordinary allocation.
        const u32 first = aligned(ctx, 8, 100);
        EXPECT_EQ(first, pool().first + 8);
        release(ctx, first);
        EXPECT_EQ(alloc(ctx, 100), first);
        release(ctx, first);

        const struct {
            u32 alignment, size, expect;
        } cases[] = {{16, 40, 16},       {32, 10, 32},        {48, 100, 64},   {64, 0x8000, 64},
                     {100, 1, 128},      {4096, 1000, 4096},  {0x3000, 64, 0x4000}, {17, 5, 32}};
        std::vector<u32> blocks;
        for (const auto& c : cases) {
            const u32 p = aligned(ctx, c.alignment, c.size);
            ASSERT_NE(p, 0u);
            EXPECT_EQ(p % c.expect, 0u) << c.alignment;
            // At least the request, and the spare tail given back.
            EXPECT_GE(block_size(p), request2size(c.size)) << c.alignment;
            EXPECT_LE(block_size(p), request2size(c.size) + 16) << c.alignment;
            fill(p, c.size, (u8)c.alignment);
            blocks.push_back(p);
            EXPECT_EQ(walk_heap().error, "") << c.alignment;
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_TRUE(intact(blocks[i], cases[i].size, (u8)cases[i].alignment)) << i;
            release(ctx, blocks[i]);
        }
        EXPECT_EQ(alloc(ctx, whole_pool_request()), pool().first + 8);
    });
}

// ---- A long mixed pattern ----------------------------------------------------------------------------------------
TEST_F(HeapTest, MixedPatternNeverOverlapsKeepsContentsAndReusesEverything) {
    run([](CpuContext& ctx) {
        struct Live {
            u32 size;
            u8 seed;
        };
        std::map<u32, Live> live;
        u32 rng = 12345;
        auto next = [&]() {
            rng = rng * 1103515245u + 12345u;
            return rng >> 8;
        };
        auto pick_size = [&]() -> u32 {
            const u32 k = next() % 10;
            if (k < 4) return next() % 81;               // fast-bin sizes
            if (k < 8) return 81 + next() % 2000;        // small and medium
            if (k < 9) return 2048 + next() % 60000;     // large
            return 100000 + next() % 300000;             // past the consolidation threshold
        };
        u64 live_bytes = 0;
        auto admit = [&](u32 p, u32 n, u32 align) {
            ASSERT_NE(p, 0u);
            EXPECT_EQ(p % align, 0u);
            EXPECT_GE(block_size(p), request2size(n));
            EXPECT_GE(chunk_of(p), pool().first);
            EXPECT_LE(chunk_of(p) + block_size(p), pool().end);
            // No overlap with the neighbours by address.
            auto it = live.lower_bound(p);
            if (it != live.end()) {
                EXPECT_LE(p + n, it->first);
            }
            if (it != live.begin()) {
                --it;
                EXPECT_LE(it->first + it->second.size, p);
            }
            const u8 seed = (u8)next();
            fill(p, n, seed);
            live[p] = Live{n, seed};
            live_bytes += n;
        };
        auto random_live = [&]() {
            auto it = live.begin();
            std::advance(it, next() % live.size());
            return it;
        };
        for (int op = 0; op < 3000; ++op) {
            const u32 k = next() % 20;
            if (live.empty() || (k < 9 && live_bytes < 6u * 1024 * 1024)) {
                const u32 n = pick_size();
                admit(alloc(ctx, n), n, 16);
            } else if (k < 14) {
                auto it = random_live();
                EXPECT_TRUE(intact(it->first, it->second.size, it->second.seed)) << "op " << op;
                live_bytes -= it->second.size;
                release(ctx, it->first);
                live.erase(it);
            } else if (k < 18) {
                auto it = random_live();
                const u32 old = it->first;
                const Live l = it->second;
                EXPECT_TRUE(intact(old, l.size, l.seed)) << "op " << op;
                const u32 n = next() % 2 ? l.size + next() % 3000 : (l.size ? next() % l.size : 0);
                live.erase(it);
                live_bytes -= l.size;
                const u32 p = resize(ctx, old, n);
                EXPECT_TRUE(intact(p, n < l.size ? n : l.size, l.seed)) << "op " << op;
                admit(p, n, 16);
            } else {
                static const u32 aligns[] = {8, 32, 48, 64, 128, 1000, 4096};
                const u32 a = aligns[next() % 7];
                u32 expect = 16;
                while (expect < a) expect <<= 1;
                const u32 n = pick_size() % 5000;
                admit(aligned(ctx, a, n), n, expect);
            }
            if (op % 250 == 0) {
                const Walk w = walk_heap();
                ASSERT_EQ(w.error, "") << "op " << op;
                EXPECT_EQ(w.in_use, live.size()) << "op " << op;
            }
            if (::testing::Test::HasFailure()) return;
        }
        for (const auto& [p, l] : live) {
            EXPECT_TRUE(intact(p, l.size, l.seed));
            release(ctx, p);
        }
        EXPECT_EQ(walk_heap().error, "");
        EXPECT_EQ(alloc(ctx, whole_pool_request()), pool().first + 8);
    });
}

// ---- Failures --------------------------------------------------------------------------------------------------
void delay_cb_double(CpuContext& ctx) {
    record("delayCB " + std::to_string(ctx.a0()));
    ctx.v0() = 0;
}

TEST_F(HeapTest, OutOfRangeRequestsHaltAndLeaveTheHeapUnchanged) {
    import_double("sceKernelDelayThreadCB", delay_cb_double);
    run([](CpuContext& ctx) {
        const u32 keep = alloc(ctx, 500);
        fill(keep, 500, 9);
        const struct {
            const char* what;
            std::function<u32()> call;
        } cases[] = {
            {"alloc FFFFFFE0", [&] { return alloc(ctx, 0xFFFFFFE0u); }},
            {"alloc FFFFFFFF", [&] { return alloc(ctx, 0xFFFFFFFFu); }},
            // The largest requests below the limit round to a chunk whose size plus the minimum
            // chunk does not fit in 32 bits: they fail like the larger ones.
            {"alloc FFFFFFDF", [&] { return alloc(ctx, 0xFFFFFFDFu); }},
            {"alloc FFFFFFDD", [&] { return alloc(ctx, 0xFFFFFFDDu); }},
            {"realloc", [&] { return resize(ctx, keep, 0xFFFFFFE0u); }},
            {"aligned size", [&] { return aligned(ctx, 64, 0xFFFFFFE0u); }},
            {"aligned padding", [&] { return aligned(ctx, 0x1000, 0xFFFFF000u); }},
            {"aligned above 2^31", [&] { return aligned(ctx, 0x80000001u, 16); }},
        };
        for (const auto& c : cases) {
            events().clear();
            const u32 delays = calls_of("sceKernelDelayThreadCB");
            const u32 breaks = log_count("break at");
            const std::vector<u8> before = state_bytes();
            EXPECT_EQ(c.call(), 0u) << c.what;
            const std::vector<std::string> halt = {"gpo 255",      "delayCB 1000", "delayCB 1000",
                                                   "delayCB 1000", "delayCB 1000", "delayCB 1000"};
            EXPECT_EQ(events(), halt) << c.what;
            EXPECT_EQ(calls_of("sceKernelDelayThreadCB") - delays, 5u) << c.what;
            EXPECT_EQ(log_count("break at") - breaks, 1u) << c.what;
            EXPECT_EQ(state_bytes(), before) << c.what;
        }
        EXPECT_TRUE(intact(keep, 500, 9));
        EXPECT_EQ(walk_heap().error, "");
    });
}

TEST_F(HeapTest, ExhaustedPoolHaltsAndServesAgainAfterAFree) {
    run([](CpuContext& ctx) {
        std::vector<u32> blocks;
        u32 p;
        while ((p = alloc(ctx, 1u << 20)) != 0) {
            blocks.push_back(p);
            ASSERT_LT(blocks.size(), 64u);
        }
        EXPECT_GE(blocks.size(), 8u);
        EXPECT_EQ(events(), std::vector<std::string>{"gpo 255"});
        EXPECT_NE(alloc(ctx, 1000), 0u);  // the top still serves small requests
        release(ctx, blocks[3]);
        EXPECT_EQ(alloc(ctx, 1u << 20), blocks[3]);
        EXPECT_EQ(walk_heap().error, "");
    });
}

TEST_F(HeapTest, FailedPoolCreationIsNotRetried) {
    run([](CpuContext& ctx) {
        std::vector<u32> taken;
        for (u32 free = sys_call(ctx, "sceKernelMaxFreeMemSize"); free >= 0x104800; free = sys_call(ctx, "sceKernelMaxFreeMemSize"))
            taken.push_back(sys_call(ctx, "sceKernelAllocPartitionMemory", {2, 0, 0, free, 0}));
        EXPECT_EQ(alloc(ctx, 100), 0u);
        EXPECT_EQ(rd8(entry::heap_pool_pending.addr), 0u);
        EXPECT_EQ(log_count("[guest printf] pool create failed"), 1u);
        for (u32 id : taken) sys_call(ctx, "sceKernelFreePartitionMemory", {id});
        const u32 creates = calls_of("sceKernelCreateFpl");
        EXPECT_EQ(alloc(ctx, 100), 0u);
        EXPECT_EQ(calls_of("sceKernelCreateFpl"), creates);
        EXPECT_EQ(events(), (std::vector<std::string>{"gpo 255", "gpo 255"}));
    });
}

// A pool smaller than the page rounding of its start is refused instead of overrunning it.
u32 g_tiny_block = 0;
void tiny_max_free(CpuContext& ctx) { ctx.v0() = 0x104800 + 0x200; }
void tiny_create(CpuContext& ctx) { ctx.v0() = 0x01000777; }
void tiny_allocate(CpuContext& ctx) {
    wr32(ctx.a1(), g_tiny_block);
    ctx.v0() = 0;
}

TEST_F(HeapTest, TinyPoolNeverHandsOutMemoryOutsideIt) {
    import_double("sceKernelMaxFreeMemSize", tiny_max_free);
    import_double("sceKernelCreateFpl", tiny_create);
    import_double("sceKernelTryAllocateFpl", tiny_allocate);
    g_tiny_block = 0x09000100;  // the page-aligned start lies past the pool's end
    run([](CpuContext& ctx) {
        EXPECT_EQ(alloc(ctx, 16), 0u);
        EXPECT_EQ(rd32(entry::heap_pool_end.addr), 0x09000300u);
        EXPECT_EQ(events(), std::vector<std::string>{"gpo 255"});
    });
}

TEST_F(HeapTest, TinyPoolServesOnlyWhatFitsInside) {
    import_double("sceKernelMaxFreeMemSize", tiny_max_free);
    import_double("sceKernelCreateFpl", tiny_create);
    import_double("sceKernelTryAllocateFpl", tiny_allocate);
    g_tiny_block = 0x09000F00;  // 0x100 bytes of the pool lie past the page boundary
    run([](CpuContext& ctx) {
        // The top spans 0x09001008 to the pool's end, 248 bytes: two 112-byte chunks fit.
        EXPECT_EQ(alloc(ctx, 100), 0x09001010u);
        EXPECT_EQ(alloc(ctx, 100), 0x09001080u);
        EXPECT_EQ(alloc(ctx, 100), 0u);
        EXPECT_EQ(top() + csize(top()), 0x09001100u);
        EXPECT_EQ(walk_heap().error, "");
    });
}

// ---- operator new and delete ---------------------------------------------------------------------------------------
TEST_F(HeapTest, OperatorNewAndDeleteUseTheHeap) {
    run([](CpuContext& ctx) {
        ctx.a0() = 0;
        cxx_operator_new(ctx, 0);
        const u32 a = ctx.v0();
        EXPECT_EQ(a, pool().first + 8);
        EXPECT_EQ(block_size(a), 16u);
        ctx.a0() = 100;
        cxx_operator_new_array(ctx, 0);
        const u32 b = ctx.v0();
        EXPECT_EQ(block_size(b), 112u);
        ctx.a0() = b;
        cxx_operator_delete_array(ctx, 0);
        ctx.a0() = a;
        cxx_operator_delete(ctx, 0);
        ctx.a0() = 0;
        cxx_operator_delete(ctx, 0);
        EXPECT_EQ(walk_heap().error, "");
        EXPECT_EQ(alloc(ctx, whole_pool_request()), pool().first + 8);
    });
}

TEST_F(HeapTest, OperatorNewThatTheHeapCannotServeIsFatal) {
    g_body = [](CpuContext& ctx) {
        ctx.a0() = 0x04000000;
        cxx_operator_new(ctx, 0);
    };
    run_main(body_main);
    EXPECT_EQ(fatal_message, "out of game memory: operator new of 67108864 bytes failed");
    EXPECT_EQ(events(), std::vector<std::string>{"gpo 255"});
}
}  // namespace

// Bins whose links run in a cycle (corrupt guest memory) end the run with a named fatal error
// instead of hanging the host.
TEST_F(HeapTest, CorruptBinCycleEndsWithANamedFatalError) {
    g_body = [](CpuContext& ctx) {
        const u32 fake = chunk_of(alloc(ctx, 64));  // memory we own, taken as a chunk too small to fit
        const u32 freed = alloc(ctx, 64);
        alloc(ctx, 64);
        release(ctx, freed);  // something was freed: the bins are searched from now on
        wr32(fake + 4, 16 | 1);
        wr32(fake + 12, fake);  // its bk leads back to itself
        for (u32 i = 32; i < 96; ++i) wr32(ST + MS_BINS + 8 * i - 8 + 12, fake);  // every large bin
        alloc(ctx, 1000);
    };
    run_main(body_main);
    EXPECT_EQ(fatal_message, "heap: large bin: guest data loop did not end");
}


// A block whose chunk header gives a size below the smallest chunk (overwritten, or never the
// heap's) ends the run with a named fatal error before anything is written: its fast bin index
// would wrap past the bins and overwrite the heap's state.
TEST_F(HeapTest, FreeOfAChunkWithSizeZeroIsFatal) {
    static u32 g_block;
    static std::vector<u8> g_before;
    g_body = [](CpuContext& ctx) {
        g_block = alloc(ctx, 24);
        wr32(chunk_of(g_block) + 4, 0u | 1u);  // size 0, previous chunk in use
        g_before = state_bytes();
        release(ctx, g_block);
    };
    run_main(body_main);
    char want[96];
    std::snprintf(want, sizeof want, "heap: free of %08x, whose chunk header gives size 0: not a heap block", g_block);
    EXPECT_EQ(fatal_message, want);
    EXPECT_EQ(state_bytes(), g_before) << "nothing was written";
}

}  // namespace
}  // namespace platform_heap_test
