// The game heap, a port of Doug Lea's malloc 2.7: eleven fast lists, one unsorted list and 96
// size lists tracked by a bitmap, two flag bits kept in max_fast; 4-byte words, blocks aligned to
// 16 bytes. All of it lives in guest memory: the malloc_state record at entry::heap_state and the chunk headers in the pool.
// It runs on one fixed pool taken from the user partition at the first allocation; the pool
// never grows and is never trimmed.
//
// Chunk layout (guest addresses): +0 prev_size (valid only while the previous chunk is free),
// +4 size | PREV_INUSE | IS_MMAPPED, +8 fd, +12 bk (free chunks only). A block handed out is the
// chunk + 8; its usable size is the chunk size - 4 (it also owns the next chunk's prev_size).
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>
#include "game/libc/libc.h"
#include "game/platform/heap_guard.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/guest_memory_generation.h"

namespace {
// ---- Configuration ----------------------------------------------------------------------------
constexpr u32 SIZE_SZ = 4;
constexpr u32 MALLOC_ALIGNMENT = 16;
constexpr u32 MALLOC_ALIGN_MASK = MALLOC_ALIGNMENT - 1;
constexpr u32 MINSIZE = 16;
constexpr u32 MAX_REQUEST = 0xFFFFFFE0u;  // requests from here on fail: -2 * MINSIZE
constexpr u32 DEFAULT_MXFAST = 64;
constexpr u32 NFASTBINS = 11;
constexpr u32 NBINS = 96;
constexpr u32 MIN_LARGE_SIZE = 256;
constexpr u32 FIRST_SORTED_BIN_SIZE = MIN_LARGE_SIZE;  // every large bin is kept sorted
constexpr u32 BINMAPSHIFT = 5;
constexpr u32 BINMAPSIZE = NBINS >> BINMAPSHIFT;  // plus one trailing zero word
constexpr u32 DEFAULT_TRIM_THRESHOLD = 256 * 1024;
constexpr u32 DEFAULT_TOP_PAD = 0;
constexpr u32 DEFAULT_MMAP_THRESHOLD = 256 * 1024;
constexpr u32 DEFAULT_MMAP_MAX = 0;
constexpr u32 FASTBIN_CONSOLIDATION_THRESHOLD = DEFAULT_TRIM_THRESHOLD >> 1;
constexpr u32 PAGE_SIZE = 4096;
constexpr u32 MORECORE_FAILURE = 0xFFFFFFFFu;
// No bin or chain can hold more chunks than fit in guest memory: a walk that takes longer follows
// corrupt links round a cycle.
constexpr u32 MAX_CHUNKS = GUEST_MEM_SIZE / MINSIZE;

constexpr u32 PREV_INUSE = 1;
constexpr u32 IS_MMAPPED = 2;
constexpr u32 SIZE_BITS = PREV_INUSE | IS_MMAPPED;
constexpr u32 ANYCHUNKS_BIT = 1;   // in max_fast: some chunk was ever freed
constexpr u32 FASTCHUNKS_BIT = 2;  // in max_fast: the fast bins may hold chunks
constexpr u32 MORECORE_CONTIGUOUS_BIT = 1;

// ---- malloc_state fields ------------------------------------------------------------------------
constexpr u32 MS_MAX_FAST = 0;
constexpr u32 MS_FASTBINS = 4;
constexpr u32 MS_TOP = 48;
constexpr u32 MS_LAST_REMAINDER = 52;
constexpr u32 MS_BINS = 56;
constexpr u32 MS_BINMAP = 824;
constexpr u32 MS_TRIM_THRESHOLD = 840;
constexpr u32 MS_TOP_PAD = 844;
constexpr u32 MS_MMAP_THRESHOLD = 848;
constexpr u32 MS_N_MMAPS_MAX = 856;
constexpr u32 MS_PAGESIZE = 864;
constexpr u32 MS_MORECORE_PROPERTIES = 868;
constexpr u32 MS_MMAPPED_MEM = 872;
constexpr u32 MS_SBRKED_MEM = 876;
constexpr u32 MS_MAX_SBRKED_MEM = 880;
constexpr u32 MS_MAX_TOTAL_MEM = 888;
static_assert(MS_FASTBINS + 4 * NFASTBINS == MS_TOP);
static_assert(MS_BINS + 8 * NBINS == MS_BINMAP);
static_assert(MS_BINMAP + 4 * (BINMAPSIZE + 1) == MS_TRIM_THRESHOLD);
static_assert(MS_MAX_TOTAL_MEM + 4 == HEAP_STATE_SIZE);

// ---- Pool ---------------------------------------------------------------------------------------
constexpr u32 POOL_PARTITION = 2;
constexpr u32 POOL_ATTR = 0x100;
constexpr u32 HEAP_STATE = entry::heap_state;

// ---- Field access -------------------------------------------------------------------------------
// Every access goes through a copy of guest memory's base taken at the entry point and handed down
// by value: stores into guest memory could alias the global base, so reading it at every access
// would reload it after each store. An address reaches its byte as through the shared accessors
// (the base plus the address; the heap's own addresses never switch views).
struct Mem {
    u8* base;
    u32 rd(u32 a) const {
        u32 v;
        std::memcpy(&v, base + a, 4);
        return v;
    }
    void wr(u32 a, u32 v) const { std::memcpy(base + a, &v, 4); }
};
Mem guest() { return Mem{gptr(0)}; }
u32 st(Mem g, u32 off) { return g.rd(HEAP_STATE + off); }
void st_set(Mem g, u32 off, u32 v) { g.wr(HEAP_STATE + off, v); }

u32 head(Mem g, u32 p) { return g.rd(p + 4); }
void set_head(Mem g, u32 p, u32 s) { g.wr(p + 4, s); }
void set_head_size(Mem g, u32 p, u32 s) { set_head(g, p, (head(g, p) & SIZE_BITS) | s); }
void set_foot(Mem g, u32 p, u32 s) { g.wr(p + s, s); }
u32 chunksize(Mem g, u32 p) { return head(g, p) & ~SIZE_BITS; }
bool prev_inuse(Mem g, u32 p) { return (head(g, p) & PREV_INUSE) != 0; }
u32 fd(Mem g, u32 p) { return g.rd(p + 8); }
u32 bk(Mem g, u32 p) { return g.rd(p + 12); }
void set_fd(Mem g, u32 p, u32 v) { g.wr(p + 8, v); }
void set_bk(Mem g, u32 p, u32 v) { g.wr(p + 12, v); }
bool inuse_bit_at_offset(Mem g, u32 p, u32 s) { return (head(g, p + s) & PREV_INUSE) != 0; }
void set_inuse_bit_at_offset(Mem g, u32 p, u32 s) { set_head(g, p + s, head(g, p + s) | PREV_INUSE); }
u32 chunk2mem(u32 p) { return p + 2 * SIZE_SZ; }
u32 mem2chunk(u32 m) { return m - 2 * SIZE_SZ; }

void unlink(Mem g, u32 p) {
    const u32 f = fd(g, p), b = bk(g, p);
    set_bk(g, f, b);
    set_fd(g, b, f);
}

u32 request2size(u32 req) {
    return req + SIZE_SZ + MALLOC_ALIGN_MASK < MINSIZE ? MINSIZE : (req + SIZE_SZ + MALLOC_ALIGN_MASK) & ~MALLOC_ALIGN_MASK;
}

// A bin is a fake chunk whose fd and bk are its two words of the bins array. Bin 1 is the
// unsorted bin, which is also the initial top (of size 0).
u32 bin_at(u32 i) { return HEAP_STATE + MS_BINS + 8 * i - 8; }
u32 unsorted_chunks() { return bin_at(1); }
u32 next_bin(u32 b) { return b + 8; }
u32 binmap_word(u32 block) { return HEAP_STATE + MS_BINMAP + 4 * block; }
void mark_bin(Mem g, u32 i) { g.wr(binmap_word(i >> BINMAPSHIFT), g.rd(binmap_word(i >> BINMAPSHIFT)) | 1u << (i & 31)); }

u32 fastbin_slot(u32 idx) { return HEAP_STATE + MS_FASTBINS + 4 * idx; }
u32 fastbin_index(u32 sz) { return (sz >> 3) - 2; }
bool in_smallbin_range(u32 sz) { return sz < MIN_LARGE_SIZE; }
u32 smallbin_index(u32 sz) { return sz >> 3; }
// Four bins per power of two from 256 bytes on.
u32 largebin_index(u32 sz) {
    const u32 x = sz >> 8;
    if (x >= 0x10000) return NBINS - 1;
    const u32 m = 31 - (u32)__builtin_clz(x);
    return 32 + (m << 2) + ((sz >> (m + 6)) & 3);
}

bool have_fastchunks(Mem g) { return (st(g, MS_MAX_FAST) & FASTCHUNKS_BIT) != 0; }
bool have_anychunks(Mem g) { return (st(g, MS_MAX_FAST) & ANYCHUNKS_BIT) != 0; }
bool contiguous(Mem g) { return (st(g, MS_MORECORE_PROPERTIES) & MORECORE_CONTIGUOUS_BIT) != 0; }

void failure_action(CpuContext& ctx, u32 request) { gcall<entry::fatal_halt>(ctx, request); }

u32 morecore(CpuContext& ctx, u32 increment) { return gcall<entry::memory_init>(ctx, increment); }

// Splits chunk p (of `size`) into the nb bytes handed out and a remainder that becomes the only
// chunk of the unsorted bin.
[[gnu::always_inline]] inline u32 split_to_unsorted(Mem g, u32 p, u32 size, u32 nb) {
    const u32 ub = unsorted_chunks();
    const u32 r = p + nb, rsize = size - nb;
    set_bk(g, ub, r);
    set_fd(g, ub, r);
    set_bk(g, r, ub);
    set_fd(g, r, ub);
    set_head(g, p, nb | PREV_INUSE);
    set_head(g, r, rsize | PREV_INUSE);
    set_foot(g, r, rsize);
    return r;
}

// Coalesces the free chunk p (of `size`) with its free neighbours and puts the result at the
// front of the unsorted bin, or makes it the top when it borders the top. Returns its size.
[[gnu::always_inline]] inline u32 coalesce_and_bin(Mem g, u32 p, u32 size) {
    const u32 next = p + size;
    const u32 nextsize = chunksize(g, next);
    if (!prev_inuse(g, p)) {
        const u32 prevsize = g.rd(p);
        size += prevsize;
        p -= prevsize;
        unlink(g, p);
    }
    if (next != st(g, MS_TOP)) {
        const bool nextinuse = inuse_bit_at_offset(g, next, nextsize);
        set_head(g, next, nextsize);
        if (!nextinuse) {
            unlink(g, next);
            size += nextsize;
        }
        const u32 b = unsorted_chunks(), f = fd(g, b);
        set_bk(g, p, b);
        set_fd(g, p, f);
        set_fd(g, b, p);
        set_bk(g, f, p);
        set_head(g, p, size | PREV_INUSE);
        set_foot(g, p, size);
    } else {
        size += nextsize;
        set_head(g, p, size | PREV_INUSE);
        st_set(g, MS_TOP, p);
    }
    return size;
}

// Serves nb from the front of the top when the top keeps at least MINSIZE; 0 otherwise.
u32 take_from_top(Mem g, u32 nb) {
    const u32 p = st(g, MS_TOP);
    const u32 size = chunksize(g, p);
    // 64-bit: for the largest requests nb + MINSIZE does not fit in 32 bits.
    if ((u64)size < (u64)nb + MINSIZE) return 0;
    st_set(g, MS_TOP, p + nb);
    set_head(g, p, nb | PREV_INUSE);
    set_head(g, p + nb, (size - nb) | PREV_INUSE);
    return chunk2mem(p);
}

// ---- The 2.7 algorithm ------------------------------------------------------------------------
u32 dl_malloc(Mem g, CpuContext& ctx, u32 bytes);
void dl_free(Mem g, u32 mem);

void init_state(Mem g) {
    for (u32 i = 1; i < NBINS; ++i) {
        const u32 b = bin_at(i);
        set_fd(g, b, b);
        set_bk(g, b, b);
    }
    st_set(g, MS_TOP_PAD, DEFAULT_TOP_PAD);
    st_set(g, MS_N_MMAPS_MAX, DEFAULT_MMAP_MAX);
    st_set(g, MS_MMAP_THRESHOLD, DEFAULT_MMAP_THRESHOLD);
    st_set(g, MS_TRIM_THRESHOLD, DEFAULT_TRIM_THRESHOLD);
    st_set(g, MS_MORECORE_PROPERTIES, st(g, MS_MORECORE_PROPERTIES) | MORECORE_CONTIGUOUS_BIT);
    st_set(g, MS_MAX_FAST, request2size(DEFAULT_MXFAST) | (st(g, MS_MAX_FAST) & (FASTCHUNKS_BIT | ANYCHUNKS_BIT)));
    st_set(g, MS_TOP, unsorted_chunks());
    st_set(g, MS_PAGESIZE, PAGE_SIZE);
}

// Empties the fast bins, coalescing each chunk with its free neighbours into the unsorted bin
// or the top. The first call sets the state up.
void consolidate(Mem g) {
    const u32 max_fast = st(g, MS_MAX_FAST);
    if (max_fast == 0) {
        init_state(g);
        return;
    }
    st_set(g, MS_MAX_FAST, max_fast & ~FASTCHUNKS_BIT);
    const u32 last = fastbin_index(max_fast);
    for (u32 i = 0; i <= last; ++i) {
        u32 p = g.rd(fastbin_slot(i));
        if (p == 0) continue;
        g.wr(fastbin_slot(i), 0);
        LoopBound bound("heap: fast bin chain", MAX_CHUNKS);
        do {
            bound.step();
            const u32 nextp = fd(g, p);
            coalesce_and_bin(g, p, head(g, p) & ~PREV_INUSE);
            p = nextp;
        } while (p != 0);
    }
}

// The top cannot serve nb: take the pool (first time) or fail.
u32 sys_malloc(Mem g, CpuContext& ctx, u32 nb) {
    if (have_fastchunks(g)) {
        consolidate(g);
        return dl_malloc(g, ctx, nb - MALLOC_ALIGN_MASK);
    }
    const u32 old_top = st(g, MS_TOP);
    u32 old_size = chunksize(g, old_top);
    const u32 old_end = old_top + old_size;
    const u32 pagemask = st(g, MS_PAGESIZE) - 1;
    u32 brk = MORECORE_FAILURE, snd_brk = MORECORE_FAILURE;

    // 32-bit arithmetic as on the PSP: a size that looks negative is never asked for.
    u32 size = nb + st(g, MS_TOP_PAD) + MINSIZE;
    if (contiguous(g)) size -= old_size;
    size = (size + pagemask) & ~pagemask;
    if ((i32)size > 0) brk = morecore(ctx, size);

    if (brk != MORECORE_FAILURE) {
        st_set(g, MS_SBRKED_MEM, st(g, MS_SBRKED_MEM) + size);
        if (brk == old_end && snd_brk == MORECORE_FAILURE) {
            set_head(g, old_top, (size + old_size) | PREV_INUSE);
        } else {
            u32 correction = 0;
            u32 aligned_brk = brk;
            if (contiguous(g) && old_size != 0 && brk < old_end)
                st_set(g, MS_MORECORE_PROPERTIES, st(g, MS_MORECORE_PROPERTIES) & ~MORECORE_CONTIGUOUS_BIT);
            if (contiguous(g)) {
                if (old_size != 0) st_set(g, MS_SBRKED_MEM, st(g, MS_SBRKED_MEM) + (brk - old_end));
                const u32 front_misalign = chunk2mem(brk) & MALLOC_ALIGN_MASK;
                if (front_misalign > 0) {
                    correction = MALLOC_ALIGNMENT - front_misalign;
                    aligned_brk += correction;
                }
                correction += old_size;
                const u32 end_misalign = brk + size + correction;
                correction += ((end_misalign + pagemask) & ~pagemask) - end_misalign;
                snd_brk = morecore(ctx, correction);
                if (snd_brk == MORECORE_FAILURE) {
                    correction = 0;
                    snd_brk = morecore(ctx, 0);
                } else if (snd_brk < brk) {
                    snd_brk = brk + size;
                    correction = 0;
                    st_set(g, MS_MORECORE_PROPERTIES, st(g, MS_MORECORE_PROPERTIES) & ~MORECORE_CONTIGUOUS_BIT);
                }
            } else if (snd_brk == MORECORE_FAILURE) {
                snd_brk = morecore(ctx, 0);
                st_set(g, MS_SBRKED_MEM, st(g, MS_SBRKED_MEM) + (snd_brk - brk - size));
            }
            if (snd_brk != MORECORE_FAILURE) {
                st_set(g, MS_TOP, aligned_brk);
                set_head(g, aligned_brk, (snd_brk - aligned_brk + correction) | PREV_INUSE);
                st_set(g, MS_SBRKED_MEM, st(g, MS_SBRKED_MEM) + correction);
                if (old_size != 0) {
                    // Fence posts keep the old top from coalescing with space we do not own.
                    old_size = (old_size - 3 * SIZE_SZ) & ~MALLOC_ALIGN_MASK;
                    set_head(g, old_top, old_size | PREV_INUSE);
                    set_head(g, old_top + old_size, SIZE_SZ | PREV_INUSE);
                    set_head(g, old_top + old_size + SIZE_SZ, SIZE_SZ | PREV_INUSE);
                    if (old_size >= MINSIZE) {
                        const u32 tt = st(g, MS_TRIM_THRESHOLD);
                        st_set(g, MS_TRIM_THRESHOLD, 0xFFFFFFFFu);
                        dl_free(g, chunk2mem(old_top));
                        st_set(g, MS_TRIM_THRESHOLD, tt);
                    }
                }
            }
        }
        u32 sum = st(g, MS_SBRKED_MEM);
        if (sum > st(g, MS_MAX_SBRKED_MEM)) st_set(g, MS_MAX_SBRKED_MEM, sum);
        sum += st(g, MS_MMAPPED_MEM);
        if (sum > st(g, MS_MAX_TOTAL_MEM)) st_set(g, MS_MAX_TOTAL_MEM, sum);

        if (const u32 mem = take_from_top(g, nb)) return mem;
    }
    failure_action(ctx, nb);
    return 0;
}

u32 use_top(Mem g, CpuContext& ctx, u32 nb) {
    if (const u32 mem = take_from_top(g, nb)) return mem;
    return sys_malloc(g, ctx, nb);
}

u32 dl_malloc(Mem g, CpuContext& ctx, u32 bytes) {
    if (bytes >= MAX_REQUEST) {
        failure_action(ctx, bytes);
        return 0;
    }
    const u32 nb = request2size(bytes);

    // Nothing was ever freed: straight to the top (setting the state up on the first call).
    if (!have_anychunks(g)) {
        if (st(g, MS_MAX_FAST) == 0) consolidate(g);
        return use_top(g, ctx, nb);
    }

    if (nb <= st(g, MS_MAX_FAST)) {
        const u32 slot = fastbin_slot(fastbin_index(nb));
        const u32 victim = g.rd(slot);
        if (victim != 0) {
            g.wr(slot, fd(g, victim));
            return chunk2mem(victim);
        }
    }

    u32 idx;
    if (in_smallbin_range(nb)) {
        idx = smallbin_index(nb);
        const u32 bin = bin_at(idx);
        const u32 victim = bk(g, bin);
        if (victim != bin) {
            const u32 b = bk(g, victim);
            set_inuse_bit_at_offset(g, victim, nb);
            set_bk(g, bin, b);
            set_fd(g, b, bin);
            return chunk2mem(victim);
        }
    } else {
        idx = largebin_index(nb);
        if (have_fastchunks(g)) consolidate(g);
    }

    // Recently freed or remaindered chunks: take an exact fit, bin the rest.
    const u32 ub = unsorted_chunks();
    LoopBound unsorted_bound("heap: unsorted bin", MAX_CHUNKS);
    for (u32 victim; (victim = bk(g, ub)) != ub;) {
        unsorted_bound.step();
        const u32 b = bk(g, victim);
        const u32 size = chunksize(g, victim);

        // A small request takes from the last remainder when it is the only unsorted chunk.
        if (in_smallbin_range(nb) && b == ub && victim == st(g, MS_LAST_REMAINDER) && size > nb + MINSIZE) {
            st_set(g, MS_LAST_REMAINDER, split_to_unsorted(g, victim, size, nb));
            return chunk2mem(victim);
        }

        set_bk(g, ub, b);
        set_fd(g, b, ub);
        if (size == nb) {
            set_inuse_bit_at_offset(g, victim, size);
            return chunk2mem(victim);
        }

        u32 victim_index, bck, fwd;
        if (in_smallbin_range(size)) {
            victim_index = smallbin_index(size);
            bck = bin_at(victim_index);
            fwd = fd(g, bck);
        } else {
            victim_index = largebin_index(size);
            bck = bin_at(victim_index);
            fwd = fd(g, bck);
            // Large bins are sorted by decreasing size.
            if (fwd != bck) {
                if (size < head(g, bk(g, bck))) {
                    fwd = bck;
                    bck = bk(g, bck);
                } else if (size >= FIRST_SORTED_BIN_SIZE) {
                    const u32 s = size | PREV_INUSE;
                    LoopBound bound("heap: large bin", MAX_CHUNKS);
                    while (s < head(g, fwd)) {
                        bound.step();
                        fwd = fd(g, fwd);
                    }
                    bck = bk(g, fwd);
                }
            }
        }
        mark_bin(g, victim_index);
        set_bk(g, victim, bck);
        set_fd(g, victim, fwd);
        set_bk(g, fwd, victim);
        set_fd(g, bck, victim);
    }

    // A large request: the smallest chunk of its own bin that fits.
    if (!in_smallbin_range(nb)) {
        const u32 bin = bin_at(idx);
        LoopBound bound("heap: large bin", MAX_CHUNKS);
        for (u32 victim = bk(g, bin); victim != bin; victim = bk(g, victim)) {
            bound.step();
            const u32 size = chunksize(g, victim);
            if (size < nb) continue;
            unlink(g, victim);
            if (size - nb < MINSIZE) {
                set_inuse_bit_at_offset(g, victim, size);
            } else {
                split_to_unsorted(g, victim, size, nb);
            }
            return chunk2mem(victim);
        }
    }

    // The next non-empty larger bin, found through the bin map.
    u32 bin = bin_at(++idx);
    u32 block = idx >> BINMAPSHIFT;
    u32 map = g.rd(binmap_word(block));
    u32 bit = 1u << (idx & 31);
    for (;;) {
        if (bit > map || bit == 0) {
            do {
                if (++block >= BINMAPSIZE) return use_top(g, ctx, nb);
            } while ((map = g.rd(binmap_word(block))) == 0);
            bin = bin_at(block << BINMAPSHIFT);
            bit = 1;
        }
        // The lowest set bit of the map at or above `bit` (there is one: bit <= map), stepped to
        // in one go rather than bin by bin.
        if ((bit & map) == 0) {
            const u32 skip = (u32)(std::countr_zero(map & ~(bit - 1u)) - std::countr_zero(bit));
            bin += 8u * skip;
            bit <<= skip;
        }
        const u32 victim = bk(g, bin);
        if (victim == bin) {  // an empty bin whose bit was left set
            map &= ~bit;
            g.wr(binmap_word(block), map);
            bin = next_bin(bin);
            bit <<= 1;
            continue;
        }
        // Every chunk of this bin is big enough: take its smallest.
        const u32 size = chunksize(g, victim);
        const u32 b = bk(g, victim);
        set_bk(g, bin, b);
        set_fd(g, b, bin);
        if (size - nb < MINSIZE) {
            set_inuse_bit_at_offset(g, victim, size);
        } else {
            const u32 r = split_to_unsorted(g, victim, size, nb);
            if (in_smallbin_range(nb)) st_set(g, MS_LAST_REMAINDER, r);
        }
        return chunk2mem(victim);
    }
}

void dl_free(Mem g, u32 mem) {
    if (mem == 0) return;
    const u32 p = mem2chunk(mem);
    u32 size = chunksize(g, p);
    // No chunk the heap hands out is smaller than MINSIZE: a header that says so is corrupt (or
    // the block was never ours), and its fast bin index would wrap past the bins and overwrite
    // the heap's state. The heap can no longer be trusted: the run ends, naming the block.
    // guard: memory
    if (size < MINSIZE) runtime_fatal("heap: free of %08x, whose chunk header gives size %u: not a heap block", mem, size);

    // Small chunks go to their fast bin as they are, still marked in use.
    if (size <= st(g, MS_MAX_FAST)) {
        st_set(g, MS_MAX_FAST, st(g, MS_MAX_FAST) | FASTCHUNKS_BIT | ANYCHUNKS_BIT);
        const u32 slot = fastbin_slot(fastbin_index(size));
        set_fd(g, p, g.rd(slot));
        g.wr(slot, p);
        return;
    }
    // There is no memory mapping: a chunk marked mapped is left alone.
    if (head(g, p) & IS_MMAPPED) return;

    st_set(g, MS_MAX_FAST, st(g, MS_MAX_FAST) | ANYCHUNKS_BIT);
    size = coalesce_and_bin(g, p, size);
    // A large free also consolidates the fast bins (the heap is never trimmed).
    if (size >= FASTBIN_CONSOLIDATION_THRESHOLD && have_fastchunks(g)) consolidate(g);
}

u32 dl_realloc(Mem g, CpuContext& ctx, u32 oldmem, u32 bytes) {
    if (oldmem == 0) return dl_malloc(g, ctx, bytes);
    if (bytes >= MAX_REQUEST) {
        failure_action(ctx, bytes);
        return 0;
    }
    const u32 nb = request2size(bytes);
    const u32 oldp = mem2chunk(oldmem);
    const u32 oldsize = chunksize(g, oldp);
    if (head(g, oldp) & IS_MMAPPED) {  // there is no memory mapping: a corrupted header
        failure_action(ctx, bytes);
        return 0;
    }

    u32 newp = oldp, newsize = oldsize;
    if (oldsize < nb) {
        const u32 next = oldp + oldsize;
        const u32 top = st(g, MS_TOP);
        if (next == top && (u64)oldsize + chunksize(g, next) >= (u64)nb + MINSIZE) {
            // Grow into the top.
            newsize = oldsize + chunksize(g, next);
            set_head_size(g, oldp, nb);
            st_set(g, MS_TOP, oldp + nb);
            set_head(g, oldp + nb, (newsize - nb) | PREV_INUSE);
            return oldmem;
        }
        if (next != top && !inuse_bit_at_offset(g, next, chunksize(g, next)) && (u64)oldsize + chunksize(g, next) >= nb) {
            // Grow into the free chunk that follows; split off the rest below.
            newsize = oldsize + chunksize(g, next);
            unlink(g, next);
        } else {
            const u32 newmem = dl_malloc(g, ctx, nb - MALLOC_ALIGN_MASK);
            if (newmem == 0) return 0;
            newp = mem2chunk(newmem);
            newsize = chunksize(g, newp);
            if (newp == next) {
                newsize += oldsize;
                newp = oldp;
            } else {
                libc::memcpy(newmem, oldmem, oldsize - SIZE_SZ);
                dl_free(g, oldmem);
                return newmem;
            }
        }
    }

    const u32 remainder_size = newsize - nb;
    if (remainder_size < MINSIZE) {
        set_head_size(g, newp, newsize);
        set_inuse_bit_at_offset(g, newp, newsize);
    } else {
        const u32 r = newp + nb;
        set_head_size(g, newp, nb);
        set_head(g, r, remainder_size | PREV_INUSE);
        set_inuse_bit_at_offset(g, r, remainder_size);
        dl_free(g, chunk2mem(r));
    }
    return chunk2mem(newp);
}

u32 dl_memalign(Mem g, CpuContext& ctx, u32 alignment, u32 bytes) {
    if (alignment <= MALLOC_ALIGNMENT) return dl_malloc(g, ctx, bytes);
    if ((alignment & (alignment - 1)) != 0) {
        // No power of two above 2^31 fits in a word: such an alignment cannot be met.
        if (alignment > 0x80000000u) {
            failure_action(ctx, bytes);
            return 0;
        }
        u32 a = MALLOC_ALIGNMENT * 2;
        while (a < alignment) a <<= 1;
        alignment = a;
    }
    if (bytes >= MAX_REQUEST) {
        failure_action(ctx, bytes);
        return 0;
    }
    const u32 nb = request2size(bytes);
    // Worst-case padding to hit the alignment; a sum past the largest request fails.
    const u64 padded = (u64)nb + alignment + MINSIZE;
    if (padded >= MAX_REQUEST) {
        failure_action(ctx, bytes);
        return 0;
    }
    const u32 m = dl_malloc(g, ctx, (u32)padded);
    if (m == 0) return 0;

    u32 p = mem2chunk(m);
    if (m % alignment != 0) {
        // An aligned spot inside the chunk with at least MINSIZE before it; give the leader back.
        u32 brk = mem2chunk((m + alignment - 1) & ~(alignment - 1));
        if (brk - p < MINSIZE) brk += alignment;
        const u32 leadsize = brk - p;
        const u32 newsize = chunksize(g, p) - leadsize;
        set_head(g, brk, newsize | PREV_INUSE);
        set_inuse_bit_at_offset(g, brk, newsize);
        set_head_size(g, p, leadsize);
        dl_free(g, chunk2mem(p));
        p = brk;
    }
    // Also give back spare room at the end.
    const u32 size = chunksize(g, p);
    if ((u64)size > (u64)nb + MINSIZE) {
        const u32 r = p + nb;
        set_head(g, r, (size - nb) | PREV_INUSE);
        set_head_size(g, p, nb);
        dl_free(g, chunk2mem(r));
    }
    return chunk2mem(p);
}
}  // namespace

// ---- Guard mode (tests) -------------------------------------------------------------------------
namespace {
constexpr u32 GUARD_BYTE = 0xFD;
constexpr u32 GUARD_FRONT = 16;  // keeps a block 16-byte aligned
constexpr u32 GUARD_BACK = 16;

struct GuardedBlock {
    u32 chunk_block;  // what the heap itself handed out
    u32 front;        // guard bytes before the block
    u32 size;         // bytes asked for
    bool live;
};

struct Guards {
    std::mutex mu;
    std::atomic<bool> requested{false};
    std::atomic<bool> on{false};  // the running heap guards its blocks
    u32 generation = 0;           // the guest memory the running heap lives in
    std::unordered_map<u32, GuardedBlock> blocks;  // by the caller's block address
    std::unordered_map<u32, u32> by_chunk;         // live blocks: chunk_block -> block
    std::atomic<HeapGuardReport> report{nullptr};
};
Guards& guards() {
    static Guards g;
    return g;
}

// A fresh state record means a new heap: it takes the mode asked for now.
void guard_latch(Mem g) {
    if (st(g, MS_MAX_FAST) != 0) return;
    Guards& gd = guards();
    std::lock_guard<std::mutex> lk(gd.mu);
    gd.blocks.clear();
    gd.by_chunk.clear();
    gd.generation = guest_mem_generation();
    gd.on = gd.requested.load();
}

bool guard_on() {
    Guards& gd = guards();
    if (!gd.on.load(std::memory_order_relaxed)) return false;
    // Guest memory made fresh took the heap with it.
    std::lock_guard<std::mutex> lk(gd.mu);
    if (gd.generation == guest_mem_generation()) return true;
    gd.blocks.clear();
    gd.by_chunk.clear();
    gd.on = false;
    return false;
}

void guard_fill(Mem g, u32 block, const GuardedBlock& b) {
    std::memset(g.base + b.chunk_block, (int)GUARD_BYTE, b.front);
    std::memset(g.base + block + b.size, (int)GUARD_BYTE, GUARD_BACK);
}

// The fault of one block, or "" when its guards hold: the changed byte nearest the block on
// each side.
std::string guard_fault(Mem g, u32 block, const GuardedBlock& b, const char* when) {
    std::string out;
    char buf[200];
    for (u32 i = 0; i < GUARD_BACK; ++i)
        if (g.base[block + b.size + i] != GUARD_BYTE) {
            std::snprintf(buf, sizeof buf, "heap guard: a write outside the block of %u bytes at %08X: first byte written %08X (%u past its end), found %s",
                          b.size, block, block + b.size + i, i, when);
            out = buf;
            break;
        }
    for (u32 i = 1; i <= b.front; ++i)
        if (g.base[block - i] != GUARD_BYTE) {
            std::snprintf(buf, sizeof buf, "heap guard: a write outside the block of %u bytes at %08X: first byte written %08X (%u before its start), found %s",
                          b.size, block, block - i, i, when);
            if (!out.empty()) out += "; ";
            out += buf;
            break;
        }
    return out;
}

void guard_report(const std::string& message) {
    if (message.empty()) return;
    if (HeapGuardReport r = guards().report.load()) return r(message.c_str());
    runtime_fatal("%s", message.c_str());  // guard: memory
}

void guard_add(Mem g, u32 chunk_block, u32 front, u32 size) {
    Guards& gd = guards();
    const u32 block = chunk_block + front;
    const GuardedBlock b{chunk_block, front, size, true};
    guard_fill(g, block, b);
    std::lock_guard<std::mutex> lk(gd.mu);
    gd.blocks[block] = b;
    gd.by_chunk[chunk_block] = block;
}

// Guards cost front + GUARD_BACK bytes on top of a request; a request they would push past the
// largest fails as an over-large request does.
bool guard_fits(u32 front, u32 size) { return (u64)size + front + GUARD_BACK < MAX_REQUEST; }

u32 guarded_malloc(Mem g, CpuContext& ctx, u32 size) {
    if (!guard_fits(GUARD_FRONT, size)) {
        failure_action(ctx, size);
        return 0;
    }
    const u32 chunk_block = dl_malloc(g, ctx, GUARD_FRONT + size + GUARD_BACK);
    if (chunk_block == 0) return 0;
    guard_add(g, chunk_block, GUARD_FRONT, size);
    return chunk_block + GUARD_FRONT;
}

// Takes `block` out of the live set, checking its guards first. Gives what the heap itself must
// release or resize: the guarded block's chunk_block, a block given back twice the same, and
// any other address as it is.
u32 guard_take(Mem g, u32 block, const char* when) {
    Guards& gd = guards();
    std::string fault;
    u32 chunk_block = block;
    {
        std::lock_guard<std::mutex> lk(gd.mu);
        const auto it = gd.blocks.find(block);
        if (it == gd.blocks.end()) return block;
        GuardedBlock& b = it->second;
        chunk_block = b.chunk_block;
        if (b.live) {
            fault = guard_fault(g, block, b, when);
            b.live = false;
            gd.by_chunk.erase(chunk_block);
        }
    }
    guard_report(fault);
    return chunk_block;
}

void guarded_free(Mem g, u32 block) {
    if (block == 0) return;
    dl_free(g, guard_take(g, block, "at its release"));
}

u32 guarded_realloc(Mem g, CpuContext& ctx, u32 block, u32 bytes) {
    if (block == 0) return guarded_malloc(g, ctx, bytes);
    u32 front = 0;
    {
        Guards& gd = guards();
        std::lock_guard<std::mutex> lk(gd.mu);
        const auto it = gd.blocks.find(block);
        if (it != gd.blocks.end() && it->second.live) front = it->second.front;
    }
    // Not a live guarded block: the heap deals with it as it would unguarded.
    if (front == 0) return dl_realloc(g, ctx, block, bytes);
    if (!guard_fits(front, bytes)) {
        failure_action(ctx, bytes);
        return 0;
    }
    const u32 old_chunk_block = block - front;
    {
        // The old guards are checked now; the block stays live if the heap cannot serve.
        Guards& gd = guards();
        std::string fault;
        {
            std::lock_guard<std::mutex> lk(gd.mu);
            GuardedBlock& b = gd.blocks[block];
            fault = guard_fault(g, block, b, "at its resize");
            if (!fault.empty()) guard_fill(g, block, b);
        }
        guard_report(fault);
    }
    const u32 chunk_block = dl_realloc(g, ctx, old_chunk_block, front + bytes + GUARD_BACK);
    if (chunk_block == 0) return 0;
    {
        Guards& gd = guards();
        std::lock_guard<std::mutex> lk(gd.mu);
        gd.blocks[block].live = false;
        gd.by_chunk.erase(old_chunk_block);
    }
    guard_add(g, chunk_block, front, bytes);
    return chunk_block + front;
}

u32 guarded_memalign(Mem g, CpuContext& ctx, u32 alignment, u32 bytes) {
    if (alignment <= MALLOC_ALIGNMENT) return guarded_malloc(g, ctx, bytes);
    u32 a = alignment;
    if ((a & (a - 1)) != 0) {
        if (a > 0x80000000u) return dl_memalign(g, ctx, alignment, bytes);  // fails as unguarded
        a = MALLOC_ALIGNMENT * 2;
        while (a < alignment) a <<= 1;
    }
    // The front guard is one alignment step, so the block keeps the chunk's alignment.
    if (!guard_fits(a, bytes)) {
        failure_action(ctx, bytes);
        return 0;
    }
    const u32 chunk_block = dl_memalign(g, ctx, a, a + bytes + GUARD_BACK);
    if (chunk_block == 0) return 0;
    guard_add(g, chunk_block, a, bytes);
    return chunk_block + a;
}
}  // namespace

void heap_guard_request(bool on) { guards().requested = on; }
bool heap_guard_requested() { return guards().requested.load(); }
bool heap_guard_active() { return guard_on(); }
void heap_guard_set_report(HeapGuardReport report) { guards().report = report; }
HeapGuardReport heap_guard_report() { return guards().report.load(); }

void heap_guard_check_live() {
    if (!guard_on()) return;
    const Mem g = guest();
    std::vector<std::string> faults;
    {
        Guards& gd = guards();
        std::lock_guard<std::mutex> lk(gd.mu);
        for (const auto& [block, b] : gd.blocks) {
            if (!b.live) continue;
            std::string f = guard_fault(g, block, b, "while it is held");
            if (f.empty()) continue;
            faults.push_back(std::move(f));
            guard_fill(g, block, b);
        }
    }
    std::sort(faults.begin(), faults.end());
    for (const std::string& f : faults) guard_report(f);
}

u32 heap_guard_block_at(u32 chunk_block) {
    if (!guard_on()) return 0;
    Guards& gd = guards();
    std::lock_guard<std::mutex> lk(gd.mu);
    const auto it = gd.by_chunk.find(chunk_block);
    return it == gd.by_chunk.end() ? 0 : it->second;
}

u32 heap_guard_block_size(u32 block) {
    if (!guard_on()) return 0xFFFFFFFFu;
    Guards& gd = guards();
    std::lock_guard<std::mutex> lk(gd.mu);
    const auto it = gd.blocks.find(block);
    return it == gd.blocks.end() || !it->second.live ? 0xFFFFFFFFu : it->second.size;
}

// ---- Locked entry points ----------------------------------------------------------------------
namespace {
// The lock and unlock hooks as the entry points call them. heap_lock (game/platform/locks.cpp)
// does nothing while no background thread is active, heap_unlock nothing while the lock depth
// is 0, and the hooks then only clear v0. These helpers do just that without the three nested
// calls, which cost as much as a fast-bin allocation, and call the hooks in every other case (and
// whenever tests route built calls through the table, so a stand-in still sees each call).
void heap_lock_hook_call(CpuContext& ctx) {
    if (entry::heap_threads_active.get() == 0 && !dispatch_routes_built_calls()) {
        ctx.v0() = 0;
        return;
    }
    gcall<entry::heap_lock_hook>(ctx);
}
void heap_unlock_hook_call(CpuContext& ctx) {
    if (entry::heap_lock_depth.get() == 0 && !dispatch_routes_built_calls()) {
        ctx.v0() = 0;
        return;
    }
    gcall<entry::heap_unlock_hook>(ctx);
}
}  // namespace

// a0 size.
GUEST_FUNCTION(mem_alloc, 0x08937BE0) {
    const u32 size = ctx.a0();
    heap_lock_hook_call(ctx);
    const u32 block = gcall<entry::heap_malloc>(ctx, size);
    heap_unlock_hook_call(ctx);
    ctx.v0() = block;
}

// a0 block (0 is ignored).
GUEST_FUNCTION(mem_free, 0x08937C24) {
    const u32 block = ctx.a0();
    heap_lock_hook_call(ctx);
    gcall<entry::heap_free>(ctx, block);
    heap_unlock_hook_call(ctx);
}

// a0 block, a1 new size.
GUEST_FUNCTION_DIRECT(mem_realloc) {
    const u32 block = ctx.a0(), size = ctx.a1();
    heap_lock_hook_call(ctx);
    const u32 result = gcall<entry::heap_realloc>(ctx, block, size);
    heap_unlock_hook_call(ctx);
    ctx.v0() = result;
}

// a0 alignment, a1 size.
GUEST_FUNCTION(mem_alloc_aligned, 0x08937CC0) {
    const u32 alignment = ctx.a0(), size = ctx.a1();
    heap_lock_hook_call(ctx);
    const u32 block = gcall<entry::heap_memalign>(ctx, alignment, size);
    heap_unlock_hook_call(ctx);
    ctx.v0() = block;
}

// ---- Unlocked cores -----------------------------------------------------------------------------
// Each takes the guarded path only while a test program's guard mode is on.
GUEST_FUNCTION_DIRECT(heap_malloc) {
    const Mem g = guest();
    guard_latch(g);
    ctx.v0() = guard_on() ? guarded_malloc(g, ctx, ctx.a0()) : dl_malloc(g, ctx, ctx.a0());
}
GUEST_FUNCTION_DIRECT(heap_free) {
    if (guard_on()) return guarded_free(guest(), ctx.a0());
    dl_free(guest(), ctx.a0());
}
GUEST_FUNCTION_DIRECT(heap_realloc) {
    const Mem g = guest();
    if (ctx.a0() == 0) guard_latch(g);
    ctx.v0() = guard_on() ? guarded_realloc(g, ctx, ctx.a0(), ctx.a1()) : dl_realloc(g, ctx, ctx.a0(), ctx.a1());
}
GUEST_FUNCTION_DIRECT(heap_memalign) {
    const Mem g = guest();
    guard_latch(g);
    ctx.v0() = guard_on() ? guarded_memalign(g, ctx, ctx.a0(), ctx.a1()) : dl_memalign(g, ctx, ctx.a0(), ctx.a1());
}

GUEST_FUNCTION_DIRECT(heap_system_reserve) { ctx.v0() = HEAP_SYSTEM_RESERVE; }

// The heap's MORECORE: the first request for memory creates the pool (a one-block fixed pool of
// the largest free partition block less the system reserve) and returns its page-aligned start;
// 0 asks for the pool's end; every other request fails with -1.
GUEST_FUNCTION_DIRECT(memory_init) {
    const i32 increment = (i32)ctx.a0();
    if (entry::heap_pool_pending.get() == 0 || increment <= 0) {
        ctx.v0() = increment == 0 ? entry::heap_pool_end.get() : MORECORE_FAILURE;
        return;
    }
    // Cleared before any system call: the pool is attempted at most once.
    entry::heap_pool_pending.set(0);

    gsyscall<sys::sceKernelPrintf>(ctx, entry::heap_fmt_total_free, gsyscall<sys::sceKernelTotalFreeMemSize>(ctx));
    gsyscall<sys::sceKernelPrintf>(ctx, entry::heap_fmt_max_free, gsyscall<sys::sceKernelMaxFreeMemSize>(ctx));

    const u32 pool_size = gsyscall<sys::sceKernelMaxFreeMemSize>(ctx) - HEAP_SYSTEM_RESERVE;
    entry::heap_pool_size.set(pool_size);
    gsyscall<sys::sceKernelPrintf>(ctx, entry::heap_fmt_pool_size, pool_size);

    const u32 id = gsyscall<sys::sceKernelCreateFpl>(ctx, entry::heap_pool_name, POOL_PARTITION, POOL_ATTR, pool_size,
                                                     1u, 0u);
    if ((i32)id < 0) {
        gsyscall<sys::sceKernelPrintf>(ctx, entry::heap_fmt_pool_create_failed);
        ctx.v0() = MORECORE_FAILURE;
        return;
    }

    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), 0);
    if ((i32)gsyscall<sys::sceKernelTryAllocateFpl>(ctx, id, frame.at(0)) < 0) {
        gsyscall<sys::sceKernelPrintf>(ctx, entry::heap_fmt_pool_alloc_failed);
        ctx.v0() = MORECORE_FAILURE;
        return;
    }
    const u32 block = rd32(frame.at(0));
    entry::heap_pool_end.set(block + pool_size);
    const u32 start = (block + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1);
    // A pool too small to hold one chunk past its page-aligned start cannot be used.
    if (block == 0 || (u64)start + MINSIZE > (u64)block + pool_size) {
        ctx.v0() = MORECORE_FAILURE;
        return;
    }
    ctx.v0() = start;
}

// What the heap does when a request cannot be served; afterwards the failing allocation gives 0.
GUEST_FUNCTION_DIRECT(fatal_halt) {
    gsyscall<sys::sceKernelSetGPO>(ctx, 255u);
    for (int i = 0; i < 5; ++i) gsyscall<sys::sceKernelDelayThreadCB>(ctx, 1000u);
    log_guest_break(ctx, entry);
}
