// The game heap, a port of Doug Lea's malloc 2.7: eleven fast lists, one unsorted list and 96
// size lists tracked by a bitmap, two flag bits kept in max_fast; 4-byte words, blocks aligned to
// 16 bytes. All of it lives in guest memory: the malloc_state record at entry::heap_state and the chunk headers in the pool.
// It runs on one fixed pool taken from the user partition at the first allocation; the pool
// never grows and is never trimmed.
//
// Chunk layout (guest addresses): +0 prev_size (valid only while the previous chunk is free),
// +4 size | PREV_INUSE | IS_MMAPPED, +8 fd, +12 bk (free chunks only). A block handed out is the
// chunk + 8; its usable size is the chunk size - 4 (it also owns the next chunk's prev_size).
#include <bit>
#include "game/libc/libc.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"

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
u32 st(u32 off) { return rd32(HEAP_STATE + off); }
void st_set(u32 off, u32 v) { wr32(HEAP_STATE + off, v); }

u32 head(u32 p) { return rd32(p + 4); }
void set_head(u32 p, u32 s) { wr32(p + 4, s); }
void set_head_size(u32 p, u32 s) { set_head(p, (head(p) & SIZE_BITS) | s); }
void set_foot(u32 p, u32 s) { wr32(p + s, s); }
u32 chunksize(u32 p) { return head(p) & ~SIZE_BITS; }
bool prev_inuse(u32 p) { return (head(p) & PREV_INUSE) != 0; }
u32 fd(u32 p) { return rd32(p + 8); }
u32 bk(u32 p) { return rd32(p + 12); }
void set_fd(u32 p, u32 v) { wr32(p + 8, v); }
void set_bk(u32 p, u32 v) { wr32(p + 12, v); }
bool inuse_bit_at_offset(u32 p, u32 s) { return (head(p + s) & PREV_INUSE) != 0; }
void set_inuse_bit_at_offset(u32 p, u32 s) { set_head(p + s, head(p + s) | PREV_INUSE); }
u32 chunk2mem(u32 p) { return p + 2 * SIZE_SZ; }
u32 mem2chunk(u32 m) { return m - 2 * SIZE_SZ; }

void unlink(u32 p) {
    const u32 f = fd(p), b = bk(p);
    set_bk(f, b);
    set_fd(b, f);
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
void mark_bin(u32 i) { wr32(binmap_word(i >> BINMAPSHIFT), rd32(binmap_word(i >> BINMAPSHIFT)) | 1u << (i & 31)); }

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

bool have_fastchunks() { return (st(MS_MAX_FAST) & FASTCHUNKS_BIT) != 0; }
bool have_anychunks() { return (st(MS_MAX_FAST) & ANYCHUNKS_BIT) != 0; }
bool contiguous() { return (st(MS_MORECORE_PROPERTIES) & MORECORE_CONTIGUOUS_BIT) != 0; }

void failure_action(CpuContext& ctx, u32 request) { gcall<entry::fatal_halt>(ctx, request); }

u32 morecore(CpuContext& ctx, u32 increment) { return gcall<entry::memory_init>(ctx, increment); }

// Splits chunk p (of `size`) into the nb bytes handed out and a remainder that becomes the only
// chunk of the unsorted bin.
u32 split_to_unsorted(u32 p, u32 size, u32 nb) {
    const u32 ub = unsorted_chunks();
    const u32 r = p + nb, rsize = size - nb;
    set_bk(ub, r);
    set_fd(ub, r);
    set_bk(r, ub);
    set_fd(r, ub);
    set_head(p, nb | PREV_INUSE);
    set_head(r, rsize | PREV_INUSE);
    set_foot(r, rsize);
    return r;
}

// Coalesces the free chunk p (of `size`) with its free neighbours and puts the result at the
// front of the unsorted bin, or makes it the top when it borders the top. Returns its size.
u32 coalesce_and_bin(u32 p, u32 size) {
    const u32 next = p + size;
    const u32 nextsize = chunksize(next);
    if (!prev_inuse(p)) {
        const u32 prevsize = rd32(p);
        size += prevsize;
        p -= prevsize;
        unlink(p);
    }
    if (next != st(MS_TOP)) {
        const bool nextinuse = inuse_bit_at_offset(next, nextsize);
        set_head(next, nextsize);
        if (!nextinuse) {
            unlink(next);
            size += nextsize;
        }
        const u32 b = unsorted_chunks(), f = fd(b);
        set_bk(p, b);
        set_fd(p, f);
        set_fd(b, p);
        set_bk(f, p);
        set_head(p, size | PREV_INUSE);
        set_foot(p, size);
    } else {
        size += nextsize;
        set_head(p, size | PREV_INUSE);
        st_set(MS_TOP, p);
    }
    return size;
}

// Serves nb from the front of the top when the top keeps at least MINSIZE; 0 otherwise.
u32 take_from_top(u32 nb) {
    const u32 p = st(MS_TOP);
    const u32 size = chunksize(p);
    // 64-bit: for the largest requests nb + MINSIZE does not fit in 32 bits.
    if ((u64)size < (u64)nb + MINSIZE) return 0;
    st_set(MS_TOP, p + nb);
    set_head(p, nb | PREV_INUSE);
    set_head(p + nb, (size - nb) | PREV_INUSE);
    return chunk2mem(p);
}

// ---- The 2.7 algorithm ------------------------------------------------------------------------
u32 dl_malloc(CpuContext& ctx, u32 bytes);
void dl_free(u32 mem);

void init_state() {
    for (u32 i = 1; i < NBINS; ++i) {
        const u32 b = bin_at(i);
        set_fd(b, b);
        set_bk(b, b);
    }
    st_set(MS_TOP_PAD, DEFAULT_TOP_PAD);
    st_set(MS_N_MMAPS_MAX, DEFAULT_MMAP_MAX);
    st_set(MS_MMAP_THRESHOLD, DEFAULT_MMAP_THRESHOLD);
    st_set(MS_TRIM_THRESHOLD, DEFAULT_TRIM_THRESHOLD);
    st_set(MS_MORECORE_PROPERTIES, st(MS_MORECORE_PROPERTIES) | MORECORE_CONTIGUOUS_BIT);
    st_set(MS_MAX_FAST, request2size(DEFAULT_MXFAST) | (st(MS_MAX_FAST) & (FASTCHUNKS_BIT | ANYCHUNKS_BIT)));
    st_set(MS_TOP, unsorted_chunks());
    st_set(MS_PAGESIZE, PAGE_SIZE);
}

// Empties the fast bins, coalescing each chunk with its free neighbours into the unsorted bin
// or the top. The first call sets the state up.
void consolidate() {
    const u32 max_fast = st(MS_MAX_FAST);
    if (max_fast == 0) {
        init_state();
        return;
    }
    st_set(MS_MAX_FAST, max_fast & ~FASTCHUNKS_BIT);
    const u32 last = fastbin_index(max_fast);
    for (u32 i = 0; i <= last; ++i) {
        u32 p = rd32(fastbin_slot(i));
        if (p == 0) continue;
        wr32(fastbin_slot(i), 0);
        LoopBound bound("heap: fast bin chain", MAX_CHUNKS);
        do {
            bound.step();
            const u32 nextp = fd(p);
            coalesce_and_bin(p, head(p) & ~PREV_INUSE);
            p = nextp;
        } while (p != 0);
    }
}

// The top cannot serve nb: take the pool (first time) or fail.
u32 sys_malloc(CpuContext& ctx, u32 nb) {
    if (have_fastchunks()) {
        consolidate();
        return dl_malloc(ctx, nb - MALLOC_ALIGN_MASK);
    }
    const u32 old_top = st(MS_TOP);
    u32 old_size = chunksize(old_top);
    const u32 old_end = old_top + old_size;
    const u32 pagemask = st(MS_PAGESIZE) - 1;
    u32 brk = MORECORE_FAILURE, snd_brk = MORECORE_FAILURE;

    // 32-bit arithmetic as on the PSP: a size that looks negative is never asked for.
    u32 size = nb + st(MS_TOP_PAD) + MINSIZE;
    if (contiguous()) size -= old_size;
    size = (size + pagemask) & ~pagemask;
    if ((i32)size > 0) brk = morecore(ctx, size);

    if (brk != MORECORE_FAILURE) {
        st_set(MS_SBRKED_MEM, st(MS_SBRKED_MEM) + size);
        if (brk == old_end && snd_brk == MORECORE_FAILURE) {
            set_head(old_top, (size + old_size) | PREV_INUSE);
        } else {
            u32 correction = 0;
            u32 aligned_brk = brk;
            if (contiguous() && old_size != 0 && brk < old_end)
                st_set(MS_MORECORE_PROPERTIES, st(MS_MORECORE_PROPERTIES) & ~MORECORE_CONTIGUOUS_BIT);
            if (contiguous()) {
                if (old_size != 0) st_set(MS_SBRKED_MEM, st(MS_SBRKED_MEM) + (brk - old_end));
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
                    st_set(MS_MORECORE_PROPERTIES, st(MS_MORECORE_PROPERTIES) & ~MORECORE_CONTIGUOUS_BIT);
                }
            } else if (snd_brk == MORECORE_FAILURE) {
                snd_brk = morecore(ctx, 0);
                st_set(MS_SBRKED_MEM, st(MS_SBRKED_MEM) + (snd_brk - brk - size));
            }
            if (snd_brk != MORECORE_FAILURE) {
                st_set(MS_TOP, aligned_brk);
                set_head(aligned_brk, (snd_brk - aligned_brk + correction) | PREV_INUSE);
                st_set(MS_SBRKED_MEM, st(MS_SBRKED_MEM) + correction);
                if (old_size != 0) {
                    // Fence posts keep the old top from coalescing with space we do not own.
                    old_size = (old_size - 3 * SIZE_SZ) & ~MALLOC_ALIGN_MASK;
                    set_head(old_top, old_size | PREV_INUSE);
                    set_head(old_top + old_size, SIZE_SZ | PREV_INUSE);
                    set_head(old_top + old_size + SIZE_SZ, SIZE_SZ | PREV_INUSE);
                    if (old_size >= MINSIZE) {
                        const u32 tt = st(MS_TRIM_THRESHOLD);
                        st_set(MS_TRIM_THRESHOLD, 0xFFFFFFFFu);
                        dl_free(chunk2mem(old_top));
                        st_set(MS_TRIM_THRESHOLD, tt);
                    }
                }
            }
        }
        u32 sum = st(MS_SBRKED_MEM);
        if (sum > st(MS_MAX_SBRKED_MEM)) st_set(MS_MAX_SBRKED_MEM, sum);
        sum += st(MS_MMAPPED_MEM);
        if (sum > st(MS_MAX_TOTAL_MEM)) st_set(MS_MAX_TOTAL_MEM, sum);

        if (const u32 mem = take_from_top(nb)) return mem;
    }
    failure_action(ctx, nb);
    return 0;
}

u32 use_top(CpuContext& ctx, u32 nb) {
    if (const u32 mem = take_from_top(nb)) return mem;
    return sys_malloc(ctx, nb);
}

u32 dl_malloc(CpuContext& ctx, u32 bytes) {
    if (bytes >= MAX_REQUEST) {
        failure_action(ctx, bytes);
        return 0;
    }
    const u32 nb = request2size(bytes);

    // Nothing was ever freed: straight to the top (setting the state up on the first call).
    if (!have_anychunks()) {
        if (st(MS_MAX_FAST) == 0) consolidate();
        return use_top(ctx, nb);
    }

    if (nb <= st(MS_MAX_FAST)) {
        const u32 slot = fastbin_slot(fastbin_index(nb));
        const u32 victim = rd32(slot);
        if (victim != 0) {
            wr32(slot, fd(victim));
            return chunk2mem(victim);
        }
    }

    u32 idx;
    if (in_smallbin_range(nb)) {
        idx = smallbin_index(nb);
        const u32 bin = bin_at(idx);
        const u32 victim = bk(bin);
        if (victim != bin) {
            const u32 b = bk(victim);
            set_inuse_bit_at_offset(victim, nb);
            set_bk(bin, b);
            set_fd(b, bin);
            return chunk2mem(victim);
        }
    } else {
        idx = largebin_index(nb);
        if (have_fastchunks()) consolidate();
    }

    // Recently freed or remaindered chunks: take an exact fit, bin the rest.
    const u32 ub = unsorted_chunks();
    LoopBound unsorted_bound("heap: unsorted bin", MAX_CHUNKS);
    for (u32 victim; (victim = bk(ub)) != ub;) {
        unsorted_bound.step();
        const u32 b = bk(victim);
        const u32 size = chunksize(victim);

        // A small request takes from the last remainder when it is the only unsorted chunk.
        if (in_smallbin_range(nb) && b == ub && victim == st(MS_LAST_REMAINDER) && size > nb + MINSIZE) {
            st_set(MS_LAST_REMAINDER, split_to_unsorted(victim, size, nb));
            return chunk2mem(victim);
        }

        set_bk(ub, b);
        set_fd(b, ub);
        if (size == nb) {
            set_inuse_bit_at_offset(victim, size);
            return chunk2mem(victim);
        }

        u32 victim_index, bck, fwd;
        if (in_smallbin_range(size)) {
            victim_index = smallbin_index(size);
            bck = bin_at(victim_index);
            fwd = fd(bck);
        } else {
            victim_index = largebin_index(size);
            bck = bin_at(victim_index);
            fwd = fd(bck);
            // Large bins are sorted by decreasing size.
            if (fwd != bck) {
                if (size < head(bk(bck))) {
                    fwd = bck;
                    bck = bk(bck);
                } else if (size >= FIRST_SORTED_BIN_SIZE) {
                    const u32 s = size | PREV_INUSE;
                    LoopBound bound("heap: large bin", MAX_CHUNKS);
                    while (s < head(fwd)) {
                        bound.step();
                        fwd = fd(fwd);
                    }
                    bck = bk(fwd);
                }
            }
        }
        mark_bin(victim_index);
        set_bk(victim, bck);
        set_fd(victim, fwd);
        set_bk(fwd, victim);
        set_fd(bck, victim);
    }

    // A large request: the smallest chunk of its own bin that fits.
    if (!in_smallbin_range(nb)) {
        const u32 bin = bin_at(idx);
        LoopBound bound("heap: large bin", MAX_CHUNKS);
        for (u32 victim = bk(bin); victim != bin; victim = bk(victim)) {
            bound.step();
            const u32 size = chunksize(victim);
            if (size < nb) continue;
            unlink(victim);
            if (size - nb < MINSIZE) {
                set_inuse_bit_at_offset(victim, size);
            } else {
                split_to_unsorted(victim, size, nb);
            }
            return chunk2mem(victim);
        }
    }

    // The next non-empty larger bin, found through the bin map.
    u32 bin = bin_at(++idx);
    u32 block = idx >> BINMAPSHIFT;
    u32 map = rd32(binmap_word(block));
    u32 bit = 1u << (idx & 31);
    for (;;) {
        if (bit > map || bit == 0) {
            do {
                if (++block >= BINMAPSIZE) return use_top(ctx, nb);
            } while ((map = rd32(binmap_word(block))) == 0);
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
        const u32 victim = bk(bin);
        if (victim == bin) {  // an empty bin whose bit was left set
            map &= ~bit;
            wr32(binmap_word(block), map);
            bin = next_bin(bin);
            bit <<= 1;
            continue;
        }
        // Every chunk of this bin is big enough: take its smallest.
        const u32 size = chunksize(victim);
        const u32 b = bk(victim);
        set_bk(bin, b);
        set_fd(b, bin);
        if (size - nb < MINSIZE) {
            set_inuse_bit_at_offset(victim, size);
        } else {
            const u32 r = split_to_unsorted(victim, size, nb);
            if (in_smallbin_range(nb)) st_set(MS_LAST_REMAINDER, r);
        }
        return chunk2mem(victim);
    }
}

void dl_free(u32 mem) {
    if (mem == 0) return;
    const u32 p = mem2chunk(mem);
    u32 size = chunksize(p);
    // No chunk the heap hands out is smaller than MINSIZE: a header that says so is corrupt (or
    // the block was never ours), and its fast bin index would wrap past the bins and overwrite
    // the heap's state. Such a free is refused; the heap stays as it was.
    if (size < MINSIZE) {
        static bool logged = false;
        if (!logged) log_printf("heap: free of %08x refused: its chunk header gives size %u, not a heap block", mem, size);
        logged = true;
        return;
    }

    // Small chunks go to their fast bin as they are, still marked in use.
    if (size <= st(MS_MAX_FAST)) {
        st_set(MS_MAX_FAST, st(MS_MAX_FAST) | FASTCHUNKS_BIT | ANYCHUNKS_BIT);
        const u32 slot = fastbin_slot(fastbin_index(size));
        set_fd(p, rd32(slot));
        wr32(slot, p);
        return;
    }
    // There is no memory mapping: a chunk marked mapped is left alone.
    if (head(p) & IS_MMAPPED) return;

    st_set(MS_MAX_FAST, st(MS_MAX_FAST) | ANYCHUNKS_BIT);
    size = coalesce_and_bin(p, size);
    // A large free also consolidates the fast bins (the heap is never trimmed).
    if (size >= FASTBIN_CONSOLIDATION_THRESHOLD && have_fastchunks()) consolidate();
}

u32 dl_realloc(CpuContext& ctx, u32 oldmem, u32 bytes) {
    if (oldmem == 0) return dl_malloc(ctx, bytes);
    if (bytes >= MAX_REQUEST) {
        failure_action(ctx, bytes);
        return 0;
    }
    const u32 nb = request2size(bytes);
    const u32 oldp = mem2chunk(oldmem);
    const u32 oldsize = chunksize(oldp);
    if (head(oldp) & IS_MMAPPED) {  // there is no memory mapping: a corrupted header
        failure_action(ctx, bytes);
        return 0;
    }

    u32 newp = oldp, newsize = oldsize;
    if (oldsize < nb) {
        const u32 next = oldp + oldsize;
        const u32 top = st(MS_TOP);
        if (next == top && (u64)oldsize + chunksize(next) >= (u64)nb + MINSIZE) {
            // Grow into the top.
            newsize = oldsize + chunksize(next);
            set_head_size(oldp, nb);
            st_set(MS_TOP, oldp + nb);
            set_head(oldp + nb, (newsize - nb) | PREV_INUSE);
            return oldmem;
        }
        if (next != top && !inuse_bit_at_offset(next, chunksize(next)) && (u64)oldsize + chunksize(next) >= nb) {
            // Grow into the free chunk that follows; split off the rest below.
            newsize = oldsize + chunksize(next);
            unlink(next);
        } else {
            const u32 newmem = dl_malloc(ctx, nb - MALLOC_ALIGN_MASK);
            if (newmem == 0) return 0;
            newp = mem2chunk(newmem);
            newsize = chunksize(newp);
            if (newp == next) {
                newsize += oldsize;
                newp = oldp;
            } else {
                libc::memcpy(newmem, oldmem, oldsize - SIZE_SZ);
                dl_free(oldmem);
                return newmem;
            }
        }
    }

    const u32 remainder_size = newsize - nb;
    if (remainder_size < MINSIZE) {
        set_head_size(newp, newsize);
        set_inuse_bit_at_offset(newp, newsize);
    } else {
        const u32 r = newp + nb;
        set_head_size(newp, nb);
        set_head(r, remainder_size | PREV_INUSE);
        set_inuse_bit_at_offset(r, remainder_size);
        dl_free(chunk2mem(r));
    }
    return chunk2mem(newp);
}

u32 dl_memalign(CpuContext& ctx, u32 alignment, u32 bytes) {
    if (alignment <= MALLOC_ALIGNMENT) return dl_malloc(ctx, bytes);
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
    const u32 m = dl_malloc(ctx, (u32)padded);
    if (m == 0) return 0;

    u32 p = mem2chunk(m);
    if (m % alignment != 0) {
        // An aligned spot inside the chunk with at least MINSIZE before it; give the leader back.
        u32 brk = mem2chunk((m + alignment - 1) & ~(alignment - 1));
        if (brk - p < MINSIZE) brk += alignment;
        const u32 leadsize = brk - p;
        const u32 newsize = chunksize(p) - leadsize;
        set_head(brk, newsize | PREV_INUSE);
        set_inuse_bit_at_offset(brk, newsize);
        set_head_size(p, leadsize);
        dl_free(chunk2mem(p));
        p = brk;
    }
    // Also give back spare room at the end.
    const u32 size = chunksize(p);
    if ((u64)size > (u64)nb + MINSIZE) {
        const u32 r = p + nb;
        set_head(r, (size - nb) | PREV_INUSE);
        set_head_size(p, nb);
        dl_free(chunk2mem(r));
    }
    return chunk2mem(p);
}
}  // namespace

// ---- Locked entry points ----------------------------------------------------------------------
// a0 size.
GUEST_FUNCTION(mem_alloc, 0x08937BE0) {
    const u32 size = ctx.a0();
    gcall<entry::heap_lock_hook>(ctx);
    const u32 block = gcall<entry::heap_malloc>(ctx, size);
    gcall<entry::heap_unlock_hook>(ctx);
    ctx.v0() = block;
}

// a0 block (0 is ignored).
GUEST_FUNCTION(mem_free, 0x08937C24) {
    const u32 block = ctx.a0();
    gcall<entry::heap_lock_hook>(ctx);
    gcall<entry::heap_free>(ctx, block);
    gcall<entry::heap_unlock_hook>(ctx);
}

// a0 block, a1 new size.
GUEST_FUNCTION_DIRECT(mem_realloc) {
    const u32 block = ctx.a0(), size = ctx.a1();
    gcall<entry::heap_lock_hook>(ctx);
    const u32 result = gcall<entry::heap_realloc>(ctx, block, size);
    gcall<entry::heap_unlock_hook>(ctx);
    ctx.v0() = result;
}

// a0 alignment, a1 size.
GUEST_FUNCTION(mem_alloc_aligned, 0x08937CC0) {
    const u32 alignment = ctx.a0(), size = ctx.a1();
    gcall<entry::heap_lock_hook>(ctx);
    const u32 block = gcall<entry::heap_memalign>(ctx, alignment, size);
    gcall<entry::heap_unlock_hook>(ctx);
    ctx.v0() = block;
}

// ---- Unlocked cores -----------------------------------------------------------------------------
GUEST_FUNCTION_DIRECT(heap_malloc) { ctx.v0() = dl_malloc(ctx, ctx.a0()); }
GUEST_FUNCTION_DIRECT(heap_free) { dl_free(ctx.a0()); }
GUEST_FUNCTION_DIRECT(heap_realloc) { ctx.v0() = dl_realloc(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_DIRECT(heap_memalign) { ctx.v0() = dl_memalign(ctx, ctx.a0(), ctx.a1()); }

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
