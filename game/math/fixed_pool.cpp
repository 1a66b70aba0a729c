// The fixed-size element pool: alloc, free (a chunk goes as soon as it is empty) and the
// release of a chunk chain.
#include "game/math/fixed_pool.h"
#include <algorithm>
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

void fixed_pool_free_chunks(CpuContext& ctx, u32 pool) {
    const u32 first = get(pool, fpool::first_chunk);
    if (first == 0) return;
    if (const u32 area = get(first, fchunk::area)) gcall<entry::cxx_operator_delete_array>(ctx, area);
    if (const u32 next = get(first, fchunk::next)) {
        gcall<entry::pool_release_all>(ctx, next);
        gcall<entry::cxx_operator_delete>(ctx, next);
    }
    gcall<entry::cxx_operator_delete>(ctx, first);
    set(pool, fpool::first_chunk, 0u);
}

void fixed_pool_release_all(CpuContext& ctx, u32 pool) {
    const u32 first = get(pool, fpool::first_chunk);
    if (first == 0) return;
    gcall<entry::pool_release_all>(ctx, first);
    gcall<entry::cxx_operator_delete>(ctx, first);
    set(pool, fpool::first_chunk, 0u);
}

namespace {
constexpr u32 CHUNK_LIMIT = 1u << 22;  // far more chunks than guest memory could hold
}

// a0 pool -> v0 element, or 0 when no area could be had for a new chunk.
GUEST_FUNCTION(pool_alloc, 0x08B9D2C4) {
    const u32 pool = ctx.a0();
    LoopBound bound("pool_alloc chunks", CHUNK_LIMIT);
    u32 chunk = get(pool, fpool::first_chunk);
    while (chunk != 0 && get(chunk, fchunk::free_head) == 0) {
        bound.step();
        chunk = get(chunk, fchunk::next);
    }
    if (chunk == 0) {
        const u32 per = get(pool, fpool::per_chunk), esize = get(pool, fpool::elem_size);
        chunk = gcall<entry::cxx_operator_new>(ctx, fchunk::size);
        for (u32 off = 0; off < fchunk::size; off += 4) wr32(chunk + off, 0);
        // The area size comes from the pool record: a product past the guest memory is
        // refused like a failed allocation.
        const u64 bytes = (u64)per * esize;
        const u32 area = bytes == 0 || bytes > GUEST_MEM_SIZE ? 0u : gcall<entry::cxx_operator_new_array>(ctx, (u32)bytes);
        if (area == 0) {
            gcall<entry::cxx_operator_delete>(ctx, chunk);
            ctx.v0() = 0;
            return;
        }
        for (u32 i = 0; i < per; ++i) wr32(area + i * esize, i + 1 < per ? area + (i + 1) * esize : 0u);
        set(chunk, fchunk::area, area);
        set(chunk, fchunk::free_head, area);
        set(chunk, fchunk::next, get(pool, fpool::first_chunk));
        set(pool, fpool::first_chunk, chunk);
    }
    const u32 elem = get(chunk, fchunk::free_head);
    set(chunk, fchunk::free_head, rd32(elem));
    set(chunk, fchunk::used, get(chunk, fchunk::used) + 1);
    ctx.v0() = elem;
}

// a0 pool, a1 element. An address in no chunk changes nothing.
GUEST_FUNCTION(pool_free, 0x08B9D43C) {
    const u32 pool = ctx.a0(), elem = ctx.a1();
    const u32 span = get(pool, fpool::per_chunk) * get(pool, fpool::elem_size);
    LoopBound bound("pool_free chunks", CHUNK_LIMIT);
    u32 link = fpool::first_chunk.at(pool);
    for (u32 chunk = rd32(link); chunk != 0; link = fchunk::next.at(chunk), chunk = rd32(link)) {
        bound.step();
        const u32 area = get(chunk, fchunk::area);
        if (elem < area || elem - area >= span) continue;
        wr32(elem, get(chunk, fchunk::free_head));
        set(chunk, fchunk::free_head, elem);
        const u32 used = get(chunk, fchunk::used) - 1;
        set(chunk, fchunk::used, used);
        if (used == 0) {
            wr32(link, get(chunk, fchunk::next));
            set(chunk, fchunk::next, 0u);
            gcall<entry::cxx_operator_delete_array>(ctx, area);
            gcall<entry::cxx_operator_delete>(ctx, chunk);
        }
        return;
    }
}

// a0 chunk: frees its area and every later chunk; the chunk record given stays. The game
// recurses down the chain, so every area goes first, in chain order, and then the records from
// the last one back to the second; the heap's free lists see the blocks in that order.
GUEST_FUNCTION(pool_release_all, 0x08B9D264) {
    std::vector<u32> chain;
    LoopBound bound("pool_release_all chunks", CHUNK_LIMIT);
    for (u32 chunk = ctx.a0(); chunk != 0; chunk = get(chunk, fchunk::next)) {
        bound.step();
        chain.push_back(chunk);
    }
    for (const u32 chunk : chain)
        if (const u32 area = get(chunk, fchunk::area)) gcall<entry::cxx_operator_delete_array>(ctx, area);
    for (size_t i = chain.size(); i-- > 1;) gcall<entry::cxx_operator_delete>(ctx, chain[i]);
}

void fixed_pool_free_each(CpuContext& ctx, u32 pool, const std::vector<u32>& elems) {
    const u32 per = get(pool, fpool::per_chunk), span = per * get(pool, fpool::elem_size);
    if (elems.size() <= per) {
        for (const u32 e : elems) gcall<entry::pool_free>(ctx, pool, e);
        return;
    }
    // The chunk list as it stands, with each chunk's neighbours, and the chunks by area address.
    constexpr u32 NONE = ~0u;
    struct Chunk {
        u32 record, area, before, after;
        bool live;
    };
    std::vector<Chunk> chunks;
    LoopBound bound("pool_free chunks", CHUNK_LIMIT);
    for (u32 c = get(pool, fpool::first_chunk); c != 0; c = get(c, fchunk::next)) {
        bound.step();
        const u32 i = (u32)chunks.size();
        if (i != 0) chunks.back().after = i;
        chunks.push_back({c, get(c, fchunk::area), i == 0 ? NONE : i - 1, NONE, true});
    }
    std::vector<u32> by_area(chunks.size());
    for (u32 i = 0; i < by_area.size(); ++i) by_area[i] = i;
    std::sort(by_area.begin(), by_area.end(), [&](u32 a, u32 b) { return chunks[a].area < chunks[b].area; });
    for (size_t k = 1; k < by_area.size(); ++k) {
        if (chunks[by_area[k]].area - chunks[by_area[k - 1]].area < span) {
            // Areas that overlap (a damaged pool): only the walk in list order says whose an
            // element is.
            for (const u32 e : elems) gcall<entry::pool_free>(ctx, pool, e);
            return;
        }
    }
    for (const u32 elem : elems) {
        // The chunk with the highest area at or below the element, when the element lies in it.
        const auto it = std::upper_bound(by_area.begin(), by_area.end(), elem, [&](u32 e, u32 i) { return e < chunks[i].area; });
        if (it == by_area.begin()) continue;
        Chunk& ch = chunks[*(it - 1)];
        if (!ch.live || elem - ch.area >= span) continue;
        const u32 chunk = ch.record;
        wr32(elem, get(chunk, fchunk::free_head));
        set(chunk, fchunk::free_head, elem);
        const u32 used = get(chunk, fchunk::used) - 1;
        set(chunk, fchunk::used, used);
        if (used != 0) continue;
        const u32 link = ch.before == NONE ? fpool::first_chunk.at(pool) : fchunk::next.at(chunks[ch.before].record);
        wr32(link, get(chunk, fchunk::next));
        if (ch.after != NONE) chunks[ch.after].before = ch.before;
        if (ch.before != NONE) chunks[ch.before].after = ch.after;
        ch.live = false;
        set(chunk, fchunk::next, 0u);
        gcall<entry::cxx_operator_delete_array>(ctx, ch.area);
        gcall<entry::cxx_operator_delete>(ctx, chunk);
    }
}
