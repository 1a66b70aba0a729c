// A body's contact list: 64 points offered under 4 normals to one empty list (each normal fills
// one 15-point record and opens a second), then the records go back to the pool.
// The pool holds one chunk made up front, with one record kept out of it, so the loop neither
// allocates nor frees chunks.
//   ondrel_bench --benchmark_filter=SimContacts
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/math/entries.h"
#include "game/math/fixed_pool.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA = 0x09000000u;
constexpr u32 HEAD = DATA, REF = DATA + 0x10, POINTS = DATA + 0x100, NORMALS = DATA + 0x800;
constexpr u32 CHUNK = DATA + 0x1000, AREA = DATA + 0x1100;
constexpr u32 PER_CHUNK = 16;

void setup() {
    bench::guest_memory_ready();
    bench::install_game_table({});
    wrf(entry::sim_contact_tolerance.addr, 0.0001f);
    wrf(entry::sim_contact_support_start.addr, -1.0e30f);
    // The pool as pool_alloc leaves it after its first chunk.
    const u32 pool = entry::sim_contact_pool;
    set(pool, fpool::first_chunk, CHUNK);
    set(pool, fpool::per_chunk, PER_CHUNK);
    set(pool, fpool::elem_size, simcontact::size);
    for (u32 i = 0; i < PER_CHUNK; ++i) wr32(AREA + i * simcontact::size, i + 1 < PER_CHUNK ? AREA + (i + 1) * simcontact::size : 0u);
    set(CHUNK, fchunk::area, AREA);
    set(CHUNK, fchunk::free_head, AREA + simcontact::size);  // the first record stays in use
    set(CHUNK, fchunk::used, 1u);
    set(CHUNK, fchunk::next, 0u);
    for (u32 i = 0; i < 64; ++i) {
        wrf(POINTS + 16 * i, (float)(i / 4));
        wrf(POINTS + 16 * i + 4, 0.5f * (float)(i % 3));
        wrf(POINTS + 16 * i + 8, 0.0f);
    }
    const float n[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (u32 k = 0; k < 4; ++k)
        for (u32 c = 0; c < 3; ++c) wrf(NORMALS + 16 * k + 4 * c, n[k][c]);
    wrf(REF, 1.0f), wrf(REF + 4, 2.0f), wrf(REF + 8, 3.0f);
}

void BM_SimContactsListAdd64(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    setup();
    CpuContext ctx;
    bench::fresh_context(ctx);
    wr32(HEAD, 0);
    for (auto _ : state) {
        for (u32 i = 0; i < 64; ++i)
            gcall<entry::sim_contact_list_add>(ctx, HEAD, REF, POINTS + 16 * i, NORMALS + 16 * (i % 4), 0.25f);
        for (u32 r = rd32(HEAD); r != 0;) {
            const u32 next = get(r, simcontact::next);
            gcall<entry::sim_contact_free>(ctx, r);
            r = next;
        }
        wr32(HEAD, 0);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_SimContactsListAdd64);
}  // namespace
