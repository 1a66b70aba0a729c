// The C library on guest memory: strlen and memcpy against the host's memcpy, and vsprintf of a
// typical HUD line.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/libc/libc.h"
#include "runtime/core/guest_memory.h"

namespace {
// The two buffers lie 0x800000 bytes (8 MiB) apart, so even the largest copy here, 65536 bytes,
// cannot make source and destination overlap.
constexpr u32 SRC = 0x09000000;
constexpr u32 DST = 0x09800000;

bool mem_ready() {
    // A function-local static runs the initialiser on the first call only. Later benchmarks get
    // the remembered answer, and a failed start is not tried again.
    static const bool ok = guest_mem_init();
    return ok;
}

void BM_GuestStrlen(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (!mem_ready()) return st.SkipWithError("no guest memory");
    const u32 n = (u32)st.range(0);
    guest_fill(SRC, 'a', n);
    // The terminator is what fixes the measured length: a longer earlier run may have left 'a' at
    // this address, and strlen would then run past n.
    wr8(SRC + n, 0);
    for (auto _ : st) benchmark::DoNotOptimize(libc::strlen(SRC));
    st.SetBytesProcessed((i64)st.iterations() * n);
}
BENCHMARK(BM_GuestStrlen)->Arg(16)->Arg(256)->Arg(4096);

void BM_GuestMemcpy(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (!mem_ready()) return st.SkipWithError("no guest memory");
    const u32 n = (u32)st.range(0);
    for (auto _ : st) benchmark::DoNotOptimize(libc::memcpy(DST, SRC, n));
    st.SetBytesProcessed((i64)st.iterations() * n);
}
BENCHMARK(BM_GuestMemcpy)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536);

void BM_HostMemcpy(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    const std::size_t n = (std::size_t)st.range(0);
    // Both vectors are written in full on construction (ones and zeros), so that work stays
    // outside the timed loop.
    std::vector<u8> a(n, 1), b(n);
    for (auto _ : st) {
        std::memcpy(b.data(), a.data(), n);
        bench::consume(b.data());  // the copy lands in memory a later reader could see
    }
    st.SetBytesProcessed((i64)st.iterations() * (i64)n);
}
BENCHMARK(BM_HostMemcpy)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536);

void BM_VsprintfHudLine(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (!mem_ready()) return st.SkipWithError("no guest memory");
    const u32 fmt = SRC, args = SRC + 0x100, name = SRC + 0x200;
    const char f[] = "HP %3d/%-3d  AMMO %02d  %5.1f%%  %s";
    guest_write_bytes(fmt, f, sizeof f);
    const char nm[] = "Sergeant";
    guest_write_bytes(name, nm, sizeof nm);
    const double pct = 87.25;
    u64 b;
    std::memcpy(&b, &pct, 8);
    // The argument area holds the integers at offsets 0, 4 and 8. Offset 12 is padding and is left
    // unwritten, the double takes 16 to 23 with its low word first, and the string's guest address
    // follows at 24. Reordering the format's conversions means laying this out again.
    wr32(args, 75);
    wr32(args + 4, 100);
    wr32(args + 8, 7);
    wr32(args + 16, (u32)b);  // the double at the next 8-aligned address
    wr32(args + 20, (u32)(b >> 32));
    wr32(args + 24, name);
    for (auto _ : st) benchmark::DoNotOptimize(libc::vsprintf(DST, fmt, args));
}
BENCHMARK(BM_VsprintfHudLine);
}  // namespace
