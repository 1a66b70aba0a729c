// The locked memory pool: variable-size allocations from an arena in 16-byte aligned chunks,
// with boundary tags, fast bins for small chunks, an unsorted bin and 94 size bins marked in a
// bitmap, a top chunk that grows through the pool's grant routine, and counters.
#include "game/math/locked_pool.h"
#include "game/libc/entries.h"
#include "game/math/dlist.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace lp = locked_pool;

constexpr u32 MIN_CHUNK = 16;
constexpr u32 ALIGN_MASK = 15;
constexpr u32 IN_USE = 1;           // size-word bit: the chunk before is in use
constexpr u32 FREED_ANY = 1;        // fast-word bit 0
constexpr u32 FAST_CHUNKS = 2;      // fast-word bit 1
constexpr u32 FAST_LIMIT = 0x50;
constexpr u32 FAST_SLOTS = 10;
constexpr u32 SMALL_LIMIT = 256;
constexpr u32 BIN_COUNT = 96;
constexpr u32 BITMAP_WORDS = 3;     // bins 0..95; the record's fourth word stays 0
constexpr u32 UNSORTED = 1;
constexpr u32 CONSOLIDATE_AT = 0x20000;
constexpr u32 DEFAULT_TRIM = 0x40000;
constexpr u32 DEFAULT_PAGE = 0x1000;
// Requests this large cannot be served by any pool in guest memory; refusing them keeps the
// size arithmetic from wrapping.
constexpr u32 LARGEST_REQUEST = 0x7FFFFFF0u;
// Far more chunks than an arena in guest memory can hold: only corrupt links reach it.
constexpr u32 CHUNK_WALK_LIMIT = 1u << 24;

// ---- Chunks ----
// A chunk's header words: the size of the chunk before it (kept while that one is free), its own
// size with the in-use bit, and, while it is free, the links of its bin.
namespace mchunk {
constexpr Field<u32, 0> prev_size;
constexpr Field<u32, 4> head;
constexpr Field<u32, 8> fd;
constexpr Field<u32, 12> bk;
constexpr u32 size = 16;
static_assert(fields_fit(size, prev_size, head, fd, bk));
}  // namespace mchunk
u32 csize(u32 c) { return get(c, mchunk::head) & ~IN_USE; }
u32 chead(u32 c) { return get(c, mchunk::head); }
void set_head(u32 c, u32 v) { set(c, mchunk::head, v); }
void set_foot(u32 c, u32 s) { wr32(c + s, s); }
u32 fd(u32 c) { return get(c, mchunk::fd); }
u32 bk(u32 c) { return get(c, mchunk::bk); }
void set_fd(u32 c, u32 v) { set(c, mchunk::fd, v); }
void set_bk(u32 c, u32 v) { set(c, mchunk::bk, v); }
void unlink_chunk(u32 c) {
    const u32 f = fd(c), b = bk(c);
    set_bk(f, b);
    set_fd(b, f);
}

// ---- Bins ----
u32 bin_at(u32 p, u32 i) { return p + lp::bins - 8 + 8 * i; }
u32 fast_slot(u32 p, u32 size) { return p + lp::fast_bins + 4 * ((size >> 3) - 2); }
void mark_bin(u32 p, u32 i) {
    const u32 w = p + lp::bitmap + 4 * (i >> 5);
    wr32(w, rd32(w) | (1u << (i & 31)));
}
u32 large_index(u32 s) {
    if (s >= (1u << 24)) return 95;
    const u32 m = 31 - (u32)__builtin_clz(s >> 8);
    return 32 + 4 * m + ((s >> (m + 6)) & 3);
}
u32 bin_index(u32 s) { return s < SMALL_LIMIT ? s >> 3 : large_index(s); }
u32 fast_word(u32 p) { return get(p, lp::fast_word); }
void set_fast_word(u32 p, u32 v) { set(p, lp::fast_word, v); }

void empty_bins(u32 p) {
    for (u32 i = 1; i < BIN_COUNT; ++i) {
        const u32 b = bin_at(p, i);
        set_fd(b, b);
        set_bk(b, b);
    }
}
u32 initial_top(u32 p) { return p + lp::bins; }

u32 align_up(u32 x, u32 page) { return (x + page - 1) & ~(page - 1); }

// ---- The lock, held for one allocation, free or reset ----
class PoolLock {
public:
    PoolLock(CpuContext& ctx, u32 p) : ctx_(ctx), m_(p + lp::mutex), on_(get(p, lp::locking) != 0) {
        // The thread id is asked for even when the lock is off.
        if (on_) {
            recursive_lock(ctx, m_);
        } else {
            gcall<entry::thread_id_current>(ctx);
        }
    }
    ~PoolLock() {
        if (!on_) return;
        const i32 depth = get(m_, rmutex::count);
        if (depth == 0) return;
        set(m_, rmutex::count, depth - 1);
        if (depth == 1) {
            set(m_, rmutex::owner, -1);
            gcall<entry::sema_signal_one>(ctx_, rmutex::sema.at(m_));
        }
    }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    CpuContext& ctx_;
    u32 m_;
    bool on_;
};

// Front nb bytes of `c` (of size `size`) go out; the rest becomes the unsorted bin's only chunk.
u32 split_to_unsorted(u32 p, u32 c, u32 size, u32 nb, bool small_remainder) {
    const u32 rest = c + nb, rest_size = size - nb, uns = bin_at(p, UNSORTED);
    set_fd(uns, rest);
    set_bk(uns, rest);
    set_fd(rest, uns);
    set_bk(rest, uns);
    if (small_remainder) set(p, lp::last_remainder, rest);
    set_head(c, nb | IN_USE);
    set_head(rest, rest_size | IN_USE);
    set_foot(rest, rest_size);
    return c + 8;
}
u32 whole(u32 c, u32 size) {
    set_head(c + size, chead(c + size) | IN_USE);
    return c + 8;
}

// Puts a merged free chunk at the forward end of the unsorted bin.
void to_unsorted(u32 p, u32 c, u32 size) {
    const u32 uns = bin_at(p, UNSORTED), first = fd(uns);
    set_fd(uns, c);
    set_bk(first, c);
    set_head(c, size | IN_USE);
    set_bk(c, uns);
    set_fd(c, first);
    set_foot(c, size);
}

// A freed chunk `c` of `size` bytes joined with a free neighbour on either side, then put in the
// unsorted bin, or taken into the top chunk when it lies just below it; the joined size.
u32 merge_freed(u32 p, u32 c, u32 size) {
    const u32 next = c + size, next_size = csize(next);
    if ((chead(c) & IN_USE) == 0) {
        const u32 prev_size = rd32(c);
        size += prev_size;
        c -= prev_size;
        unlink_chunk(c);
    }
    if (next != get(p, lp::top)) {
        const bool next_used = (chead(next + next_size) & IN_USE) != 0;
        set_head(next, next_size);
        if (!next_used) {
            unlink_chunk(next);
            size += next_size;
        }
        to_unsorted(p, c, size);
    } else {
        size += next_size;
        set_head(c, size | IN_USE);
        set(p, lp::top, c);
    }
    return size;
}

void consolidate(u32 p) {
    const u32 fw = fast_word(p);
    set_fast_word(p, fw & ~FAST_CHUNKS);
    const i32 last = (i32)(fw >> 3) - 2;
    LoopBound bound("locked pool consolidate", CHUNK_WALK_LIMIT);
    for (i32 slot = 0; slot <= last && slot < (i32)FAST_SLOTS; ++slot) {
        const u32 head = p + lp::fast_bins + 4 * (u32)slot;
        u32 c = rd32(head);
        wr32(head, 0);
        while (c != 0) {
            bound.step();
            const u32 next_in_chain = fd(c);
            merge_freed(p, c, chead(c) & ~IN_USE);
            c = next_in_chain;
        }
    }
}

u32 pool_alloc_locked(CpuContext& ctx, u32 p, u32 n);
void pool_free(CpuContext& ctx, u32 p, u32 mem);

// The top chunk serves nb bytes when it keeps at least a minimal chunk behind them.
u32 from_top(u32 p, u32 nb) {
    const u32 t = get(p, lp::top), size = csize(t);
    if ((u64)size < (u64)nb + MIN_CHUNK) return 0;
    set(p, lp::top, t + nb);
    set_head(t, nb | IN_USE);
    set_head(t + nb, (size - nb) | IN_USE);
    return t + 8;
}

u32 grow(CpuContext& ctx, u32 p, u32 nb) {
    if (fast_word(p) & FAST_CHUNKS) {
        consolidate(p);
        return pool_alloc_locked(ctx, p, nb - ALIGN_MASK);
    }
    const u32 old_top = get(p, lp::top), old_size = csize(old_top), old_end = old_top + old_size;
    const u32 page = get(p, lp::page_size);
    u32 size = nb + get(p, lp::top_pad) + MIN_CHUNK;
    if (get(p, lp::contiguous) != 0) size -= old_size;
    size = align_up(size, page);
    if (get(p, lp::arena_base) != 0) size = get(p, lp::arena_size);

    const u32 brk = gcall<entry::locked_pool_morecore>(ctx, p, size);
    if (brk == 0) return 0;
    set(p, lp::obtained, get(p, lp::obtained) + size);

    if (brk == old_end) {
        set_head(old_top, (size + old_size) | IN_USE);
    } else {
        u32 aligned = brk, correction = 0, snd = 0;
        if (get(p, lp::contiguous) != 0 && old_size != 0 && brk < old_end) set(p, lp::contiguous, u8{0});
        const u32 misalign = (brk + 8) & ALIGN_MASK;
        if (get(p, lp::contiguous) != 0) {
            if (old_size != 0) set(p, lp::obtained, get(p, lp::obtained) + (brk - old_end));
            if (misalign != 0) {
                correction = MIN_CHUNK - misalign;
                aligned = brk + correction;
            }
            correction += old_size;
            const u32 end = brk + size + correction;
            correction += align_up(end, page) - end;
            snd = gcall<entry::locked_pool_morecore>(ctx, p, correction);
            if (snd == 0) {
                correction = 0;
                snd = gcall<entry::locked_pool_morecore>(ctx, p, 0u);
                set(p, lp::obtained, get(p, lp::obtained) + (snd - brk - size));
            } else if (snd < brk) {
                snd = brk + size;
                correction = 0;
                set(p, lp::contiguous, u8{0});
            }
        } else {
            if (misalign != 0) aligned = brk + MIN_CHUNK - misalign;
            snd = gcall<entry::locked_pool_morecore>(ctx, p, 0u);
            set(p, lp::obtained, get(p, lp::obtained) + (snd - brk - size));
        }
        if (snd != 0) {
            set(p, lp::top, aligned);
            set_head(aligned, (snd - aligned + correction) | IN_USE);
            set(p, lp::obtained, get(p, lp::obtained) + correction);
            if (old_size != 0) {
                // Fence the old top so nothing merges across the gap, then give it back.
                const u32 fenced = (old_size - 12) & ~ALIGN_MASK;
                set_head(old_top, fenced | IN_USE);
                wr32(old_top + fenced + 4, 5);
                wr32(old_top + fenced + 8, 5);
                if (fenced >= MIN_CHUNK) {
                    const u32 keep = get(p, lp::trim_threshold);
                    set(p, lp::trim_threshold, 0xFFFFFFFFu);
                    pool_free(ctx, p, old_top + 8);
                    set(p, lp::trim_threshold, keep);
                }
            }
        }
    }
    if (get(p, lp::obtained) > get(p, lp::max_obtained)) set(p, lp::max_obtained, get(p, lp::obtained));
    return from_top(p, nb);
}

u32 pool_alloc_locked(CpuContext& ctx, u32 p, u32 n) {
    PoolLock lock(ctx, p);
    set(p, lp::alloc_calls, get(p, lp::alloc_calls) + 1);
    set(p, lp::active, u8{1});
    if (n > LARGEST_REQUEST) return 0;
    u32 nb = (n + 19) & ~ALIGN_MASK;
    if (nb < MIN_CHUNK) nb = MIN_CHUNK;

    const u32 fw = fast_word(p);
    if ((fw & FREED_ANY) == 0) {
        if (fw == 0) consolidate(p);
    } else {
        if (nb <= fw) {
            const u32 slot = fast_slot(p, nb), c = rd32(slot);
            if (c != 0) {
                wr32(slot, fd(c));
                return c + 8;
            }
        }
        u32 idx = 0;
        if (nb < SMALL_LIMIT) {
            idx = nb >> 3;
            const u32 bin = bin_at(p, idx), c = bk(bin);
            if (c != bin) {
                const u32 before = bk(c);
                set_bk(bin, before);
                set_fd(before, bin);
                return whole(c, nb);
            }
        } else {
            idx = large_index(nb);
            if (fast_word(p) & FAST_CHUNKS) consolidate(p);
        }

        // Sort the unsorted bin, oldest first, serving an exact fit or the last remainder.
        const u32 uns = bin_at(p, UNSORTED);
        LoopBound bound("locked pool bins", CHUNK_WALK_LIMIT);
        for (u32 c = bk(uns); c != uns; c = bk(uns)) {
            bound.step();
            const u32 before = bk(c), size = csize(c);
            if (nb < SMALL_LIMIT && before == uns && c == get(p, lp::last_remainder) && size > nb + MIN_CHUNK) {
                return split_to_unsorted(p, c, size, nb, true);
            }
            set_bk(uns, before);
            set_fd(before, uns);
            if (size == nb) return whole(c, size);
            const u32 vi = bin_index(size);
            u32 back = bin_at(p, vi), fwd = fd(back);
            if (size >= SMALL_LIMIT && fwd != back) {
                if (size <= csize(bk(back))) {
                    fwd = back;
                    back = bk(back);
                } else {
                    while (size < csize(fwd)) {
                        bound.step();
                        fwd = fd(fwd);
                    }
                    back = bk(fwd);
                }
            }
            mark_bin(p, vi);
            set_bk(c, back);
            set_fd(c, fwd);
            set_bk(fwd, c);
            set_fd(back, c);
        }

        if (nb >= SMALL_LIMIT) {
            const u32 bin = bin_at(p, idx);
            for (u32 c = bk(bin); c != bin; c = bk(c)) {
                bound.step();
                const u32 size = csize(c);
                if (size >= nb) {
                    unlink_chunk(c);
                    if (size - nb < MIN_CHUNK) return whole(c, size);
                    return split_to_unsorted(p, c, size, nb, false);
                }
            }
        }

        // The next marked bin up holds a chunk that is large enough.
        ++idx;
        u32 block = idx >> 5, bit = 1u << (idx & 31), bin = bin_at(p, idx);
        u32 map = block < 4 ? rd32(p + lp::bitmap + 4 * block) : 0u;
        for (;;) {
            bound.step();
            if (bit > map || bit == 0) {
                do {
                    if (++block >= BITMAP_WORDS) {
                        const u32 mem = from_top(p, nb);
                        return mem != 0 ? mem : grow(ctx, p, nb);
                    }
                    map = rd32(p + lp::bitmap + 4 * block);
                } while (map == 0);
                bin = bin_at(p, block << 5);
                bit = 1;
            }
            while ((bit & map) == 0) {
                bin += 8;
                bit <<= 1;
            }
            const u32 c = bk(bin);
            if (c == bin) {
                map &= ~bit;
                wr32(p + lp::bitmap + 4 * block, map);
                bin += 8;
                bit <<= 1;
                continue;
            }
            const u32 size = csize(c);
            unlink_chunk(c);
            if (size - nb < MIN_CHUNK) return whole(c, size);
            return split_to_unsorted(p, c, size, nb, nb < SMALL_LIMIT);
        }
    }
    if (const u32 mem = from_top(p, nb)) return mem;
    return grow(ctx, p, nb);
}

void pool_free(CpuContext& ctx, u32 p, u32 mem) {
    PoolLock lock(ctx, p);
    if (mem == 0) return;
    set(p, lp::active, u8{1});
    u32 c = mem - 8, size = csize(c);
    const u32 fw = fast_word(p);
    if (size <= fw) {
        set_fast_word(p, fw | FREED_ANY | FAST_CHUNKS);
        const u32 slot = fast_slot(p, size);
        set_fd(c, rd32(slot));
        wr32(slot, c);
        return;
    }
    set_fast_word(p, fw | FREED_ANY);
    size = merge_freed(p, c, size);
    if (size >= CONSOLIDATE_AT) {
        if (fast_word(p) & FAST_CHUNKS) consolidate(p);
        if (get(p, lp::release_fn) != 0 && csize(get(p, lp::top)) >= get(p, lp::trim_threshold)) {
            gcall<entry::locked_pool_trim>(ctx, p, get(p, lp::top_pad));
        }
    }
}

void init_bins(u32 p) {
    empty_bins(p);
    set_fast_word(p, (fast_word(p) & (FREED_ANY | FAST_CHUNKS)) | FAST_LIMIT);
    set(p, lp::top, initial_top(p));
    set(p, lp::trim_threshold, DEFAULT_TRIM);
    set(p, lp::top_pad, 0u);
    set(p, lp::page_size, DEFAULT_PAGE);
    set(p, lp::page_limit, -1);
}

// Zeroes the state from the fast word to the end of the counters.
void zero_state(CpuContext& ctx, u32 p) {
    gcall<entry::vfpu_block_fill>(ctx, p + lp::fast_word.offset, 0u, 888u - lp::fast_word.offset);
    gcall<entry::vfpu_block_fill>(ctx, p + 888u, 0u, lp::segments - 888u);
}
}  // namespace

// a0 record, a1 arena base, a2 arena size. The arena is first touched by the first allocation.
GUEST_FUNCTION(locked_pool_init, 0x0884E6F8) {
    const u32 p = ctx.a0(), base = ctx.a1(), size = ctx.a2();
    zero_state(ctx, p);
    for (u32 i = 0; i < dlist::size; i += 4) wr32(p + lp::segments + i, 0);
    set(p + lp::mutex, rmutex::sema, gsyscall<sys::sceKernelCreateSema>(ctx, u32{entry::locked_pool_sema_name}, 0u, 1u, 1u, 0u));
    set(p + lp::mutex, rmutex::count, 0);
    set(p + lp::mutex, rmutex::owner, -1);
    gcall<entry::locked_pool_setup>(ctx, p);
    GuestFrame frame(ctx, locked_pool_params::size);
    const u32 params = frame.at(0);
    guest_fill(params, 0, locked_pool_params::size);
    set(params, locked_pool_params::contiguous, u8{1});
    set(params, locked_pool_params::page_limit, 1u);
    set(params, locked_pool_params::trim_threshold, DEFAULT_TRIM);
    gcall<entry::locked_pool_apply_params>(ctx, p, params);
    set(p, lp::arena_size, size);
    set(p, lp::arena_base, base);
}

GUEST_FUNCTION(locked_pool_setup, 0x0884E91C) {
    const u32 p = ctx.a0();
    for (u32 i = 0; i < lp::fast_word.offset; i += 4) wr32(p + i, 0);
    gcall<entry::dlist_clear>(ctx, p + lp::segments);
    set(p, lp::active, u8{1});
    set(p, lp::locking, u8{0});
    set(p, lp::spare, u8{0});
    set(p, lp::creator, gsyscall<sys::sceKernelGetThreadId>(ctx));
    gcall<entry::locked_pool_init_bins>(ctx, p);
}

GUEST_FUNCTION(locked_pool_init_bins, 0x0884F11C) { init_bins(ctx.a0()); }

// a0 pool, a1 parameter block (0 = nothing).
GUEST_FUNCTION(locked_pool_apply_params, 0x0884E7E4) {
    const u32 p = ctx.a0(), params = ctx.a1();
    if (params == 0) return;
    namespace pp = locked_pool_params;
    set(p, lp::grant_fn, get(params, pp::grant_fn));
    set(p, lp::release_fn, get(params, pp::release_fn));
    if (get(params, pp::contiguous) != 0) {
        gcall<entry::locked_pool_set_contiguous>(ctx, p);
    } else {
        gcall<entry::locked_pool_clear_contiguous>(ctx, p);
    }
    gcall<entry::locked_pool_set_page_size>(ctx, p, get(params, pp::page_size));
    gcall<entry::locked_pool_set_page_limit>(ctx, p, get(params, pp::page_limit));
    gcall<entry::locked_pool_set_trim_threshold>(ctx, p, get(params, pp::trim_threshold));
    gcall<entry::locked_pool_set_top_pad>(ctx, p, get(params, pp::top_pad));
}

GUEST_FUNCTION(locked_pool_set_page_size, 0x0884E874) { set(ctx.a0(), lp::page_size, ctx.a1()); }
GUEST_FUNCTION(locked_pool_set_page_limit, 0x0884E87C) { set(ctx.a0(), lp::page_limit, (i32)ctx.a1()); }
GUEST_FUNCTION(locked_pool_set_trim_threshold, 0x0884E884) { set(ctx.a0(), lp::trim_threshold, ctx.a1()); }
GUEST_FUNCTION(locked_pool_set_top_pad, 0x0884E88C) { set(ctx.a0(), lp::top_pad, ctx.a1()); }
GUEST_FUNCTION(locked_pool_clear_contiguous, 0x08BA5468) { set(ctx.a0(), lp::contiguous, u8{0}); }
GUEST_FUNCTION(locked_pool_set_contiguous, 0x08BA5470) { set(ctx.a0(), lp::contiguous, u8{1}); }
GUEST_FUNCTION(locked_pool_is_contiguous, 0x0884E978) { ctx.v0() = get(ctx.a0(), lp::contiguous); }
GUEST_FUNCTION(locked_pool_enable_locking, 0x0884F964) { set(ctx.a0(), lp::locking, u8{1}); }

// a0 pool, a1 bytes; v0 = a 16-byte aligned block, or 0 when the pool cannot serve it.
GUEST_FUNCTION(locked_pool_alloc, 0x0884E980) { ctx.v0() = pool_alloc_locked(ctx, ctx.a0(), ctx.a1()); }

// a0 pool, a1 block (0 allowed). No validity checks: the block must come from this pool.
GUEST_FUNCTION(locked_pool_free, 0x0884F178) { pool_free(ctx, ctx.a0(), ctx.a1()); }

GUEST_FUNCTION(locked_pool_consolidate, 0x0884F01C) { consolidate(ctx.a0()); }

// a0 pool, a1 chunk size; v0 = a block from the grown top, or 0.
GUEST_FUNCTION(locked_pool_grow, 0x0884F3AC) { ctx.v0() = grow(ctx, ctx.a0(), ctx.a1()); }

namespace {
// The release of `extra` bytes at the top's end: true when the pool shrank. The answer is kept
// here: morecore and the release callback answer in v0 on the way.
bool trim(CpuContext& ctx, u32 p, u32 top, u32 top_size, u32 extra) {
    if ((i32)extra <= 0) return false;
    const u32 end = gcall<entry::locked_pool_morecore>(ctx, p, 0u);
    if (end != top + top_size) return false;
    const u32 new_end = gcall_addr(ctx, get(p, lp::release_fn), extra);
    if (new_end == 0) return false;
    set(p, lp::recorded_end, new_end);
    if (new_end == end) return false;
    const u32 released = end - new_end;
    set(p, lp::obtained, get(p, lp::obtained) - released);
    set_head(top, (top_size - released) | IN_USE);
    return true;
}
}  // namespace

// a0 pool, a1 pad; v0 = 1 when whole pages at the top's end were handed back.
GUEST_FUNCTION(locked_pool_trim, 0x0884F69C) {
    const u32 p = ctx.a0(), pad = ctx.a1();
    const u32 page = get(p, lp::page_size), top = get(p, lp::top), top_size = csize(top);
    const u32 extra = page * (guest_divu(page + top_size - pad - 17, page) - 1);
    ctx.v0() = trim(ctx, p, top, top_size, extra) ? 1u : 0u;
}

// a0 pool, a1 size; v0 = the granted memory (0 asks for the recorded end), or 0.
GUEST_FUNCTION(locked_pool_morecore, 0x08BA547C) {
    const u32 p = ctx.a0(), size = ctx.a1();
    if (size == 0) {
        ctx.v0() = get(p, lp::recorded_end);
        return;
    }
    u32 addr = 0;
    if (const u32 base = get(p, lp::arena_base)) {
        addr = get(p, lp::grants) == 0 ? base : 0u;
    } else {
        const i32 limit = get(p, lp::page_limit);
        if (limit != -1 && size + get(p, lp::obtained) > (u32)limit * get(p, lp::page_size)) {
            ctx.v0() = 0;
            return;
        }
        if (const u32 parent = get(p, lp::parent)) {
            addr = gcall<entry::locked_pool_alloc>(ctx, parent, size);
        } else if (const u32 fn = get(p, lp::grant_fn)) {
            addr = gcall_addr(ctx, fn, size);
        } else {
            addr = gcall<entry::locked_pool_heap_segment>(ctx, p, size);
        }
    }
    if (addr != 0) {
        set(p, lp::grants, get(p, lp::grants) + 1);
        set(p, lp::active, u8{1});
        set(p, lp::recorded_end, addr + size);
    }
    ctx.v0() = addr;
}

// a0 pool, a1 size: a heap block recorded in the pool's segment list, or 0.
GUEST_FUNCTION(locked_pool_heap_segment, 0x0884F77C) {
    const u32 p = ctx.a0();
    const u32 seg = gcall<entry::mem_alloc_checked>(ctx, ctx.a1());
    if (seg != 0) dlist_push_front(ctx, p + lp::segments, seg);
    ctx.v0() = seg;
}

// a0 pool: every allocation is dropped at once; the tunables, segments, callbacks, arena and
// lock stay.
GUEST_FUNCTION(locked_pool_reset, 0x0884F810) {
    const u32 p = ctx.a0();
    PoolLock lock(ctx, p);
    const u32 trim = get(p, lp::trim_threshold), pad = get(p, lp::top_pad), page = get(p, lp::page_size);
    const i32 limit = get(p, lp::page_limit);
    zero_state(ctx, p);
    set(p, lp::trim_threshold, trim);
    set(p, lp::top_pad, pad);
    set(p, lp::page_size, page);
    set(p, lp::page_limit, limit);
    set(p, lp::active, u8{1});
    empty_bins(p);
    set_fast_word(p, FAST_LIMIT);
    set(p, lp::top, initial_top(p));
}

// a0 pool: frees the heap segments and deletes the semaphore; record and arena stay the caller's.
GUEST_FUNCTION(locked_pool_destroy, 0x0884E894) {
    const u32 p = ctx.a0(), list = p + lp::segments;
    LoopBound bound("locked pool segments", CHUNK_WALK_LIMIT);
    for (u32 head = get(list, dlist::head); head != 0; head = get(list, dlist::head)) {
        bound.step();
        const u32 seg = get(head, dlist_node::value);
        gcall<entry::mem_free>(ctx, seg);
        gcall<entry::dlist_remove_value>(ctx, list, seg);
    }
    gsyscall<sys::sceKernelDeleteSema>(ctx, get(p + lp::mutex, rmutex::sema));
    gcall<entry::dlist_clear>(ctx, list);
}

// a0 size: a heap block, or 0 after printing the image's failure message with the size.
GUEST_FUNCTION(mem_alloc_checked, 0x0884F970) {
    const u32 size = ctx.a0();
    const u32 block = gcall<entry::mem_alloc>(ctx, size);
    if (block == 0) gcall<entry::libc_printf>(ctx, u32{entry::heap_segment_fail_format}, size);
    ctx.v0() = block;
}
