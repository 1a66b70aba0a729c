// call_addr on a table the size of the game's (44758 rows, packed, spread like the game's, or at
// the game's own row addresses) against an indirect call at the same random spread and against
// the bare load from an index of its layout, call_addr at import stubs, a system call
// through hle_dispatch, and the typed call helpers against a call with hand-set registers and a
// plain C++ call.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "game/toolkit/call.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"

extern const DispatchEntry game_dispatch_table[];
extern const u32 game_dispatch_count;

namespace {
constexpr u32 ROWS = 44758;
constexpr u32 STRIDE = 7919;  // a prime: visits the rows in a scattered order

// host_allocs: the host allocations per iteration of a dispatch loop (it must be 0).
void count_allocations(benchmark::State& st, u64 before) {
    st.counters["host_allocs"] = (double)(bench::host_allocations() - before) / (double)st.iterations();
}

void leaf(CpuContext& ctx, u32 entry) { ctx.r[R_V0] += entry & 1; }
void leaf2(CpuContext& ctx, u32 entry) { ctx.r[R_V0] += (entry >> 2) & 1; }
void sum_leaf(CpuContext& ctx, u32) { ctx.r[R_V0] = ctx.a0() + ctx.a1() + ctx.f[12]; }
void handler(CpuContext& ctx) { ctx.r[R_V0] += 1; }

[[gnu::noinline]] u32 native_sum(u32 a, u32 b, float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return a + b + bits;
}

inline constexpr GuestEntry kSumLeaf{0x08810000u, &sum_leaf, true};

std::vector<DispatchEntry>& big_table() {
    static std::vector<DispatchEntry> rows = [] {
        std::vector<DispatchEntry> r;
        for (u32 i = 0; i < ROWS; ++i) r.push_back({0x08810000u + 8u * i, (i & 1) ? leaf2 : leaf});
        return r;
    }();
    return rows;
}

// The same number of rows spread over the game's code as the real table is (first row at the
// image base, last below the import stubs: about 90 bytes apart).
std::vector<DispatchEntry>& spread_table() {
    static std::vector<DispatchEntry> rows = [] {
        constexpr u64 CODE_BYTES = 0x08BFBD00u - 0x08810000u;
        std::vector<DispatchEntry> r;
        for (u32 i = 0; i < ROWS; ++i)
            r.push_back({0x08810000u + 4u * (u32)(CODE_BYTES / 4 * i / ROWS), (i & 1) ? leaf2 : leaf});
        return r;
    }();
    return rows;
}

void BM_DirectCall(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    GuestFn volatile fn = leaf;
    for (auto _ : st) {
        fn(ctx, 0x08810000);
        bench::consume(ctx.r[R_V0]);
    }
}
BENCHMARK(BM_DirectCall);

// The reference for call_addr: an indirect call through a table entry picked at the same spread.
void BM_IndirectCallRandom(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    auto& rows = big_table();
    CpuContext ctx{};
    u32 i = 0;
    for (auto _ : st) {
        rows[i].fn(ctx, rows[i].addr);
        i = (i + STRIDE) % ROWS;
        bench::consume(ctx.r[R_V0]);
    }
}
BENCHMARK(BM_IndirectCallRandom);

void BM_CallAddr(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    auto& rows = big_table();
    dispatch_install(rows.data(), (u32)rows.size());
    CpuContext ctx{};
    u32 i = 0;
    const u64 allocs = bench::host_allocations();
    for (auto _ : st) {
        call_addr(ctx, rows[i].addr);
        i = (i + STRIDE) % ROWS;
        bench::consume(ctx.r[R_V0]);
    }
    count_allocations(st, allocs);
}
BENCHMARK(BM_CallAddr);

void BM_CallAddrGameSpread(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    auto& rows = spread_table();
    dispatch_install(rows.data(), (u32)rows.size());
    CpuContext ctx{};
    u32 i = 0;
    const u64 allocs = bench::host_allocations();
    for (auto _ : st) {
        call_addr(ctx, rows[i].addr);
        i = (i + STRIDE) % ROWS;
        bench::consume(ctx.r[R_V0]);
    }
    count_allocations(st, allocs);
}
BENCHMARK(BM_CallAddrGameSpread);

// The least a lookup by address can cost with the index's layout: the call through a 4-byte
// slot read from a plain table of the index's size, at the address's distance from the image
// base, with no check of the address. Against BM_IndirectCallRandom this is the price of the
// index's memory alone (at the game's spread every row's slot lies on a cache line of its own);
// call_addr against it is the price of everything else it does.
i32 g_plain_index[DISPATCH_INDEX_SLOTS];

template <class Rows>
void index_load_calls(benchmark::State& st, const Rows& rows) {
    std::fill(std::begin(g_plain_index), std::end(g_plain_index), 0);
    for (const DispatchEntry& r : rows)
        g_plain_index[(r.addr - IMAGE_BASE) / 4] =
            (i32)(reinterpret_cast<intptr_t>(r.fn) - reinterpret_cast<intptr_t>(&leaf));
    const u32 n = (u32)rows.size();
    CpuContext ctx{};
    u32 i = 0;
    for (auto _ : st) {
        const u32 addr = rows[i].addr;
        i32 d;
        std::memcpy(&d, reinterpret_cast<const char*>(g_plain_index) + ((uintptr_t)addr - IMAGE_BASE), 4);
        reinterpret_cast<GuestFn>(reinterpret_cast<intptr_t>(&leaf) + d)(ctx, addr);
        i = (i + STRIDE) % n;
        bench::consume(ctx.r[R_V0]);
    }
}

void BM_IndexLoadCallGameSpread(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    index_load_calls(st, spread_table());
}
BENCHMARK(BM_IndexLoadCallGameSpread);

// The game's own rows inside the image (their addresses, with the leaf functions), in a
// scattered order.
const std::vector<DispatchEntry>& game_rows() {
    static const std::vector<DispatchEntry> rows = [] {
        std::vector<DispatchEntry> r;
        for (u32 i = 0; i < game_dispatch_count; ++i) {
            const u32 a = game_dispatch_table[i].addr;
            if (a >= IMAGE_BASE && a < IMAGE_END) r.push_back({a, (i & 1) ? leaf2 : leaf});
        }
        return r;
    }();
    return rows;
}

// The reference over the game's rows: the indirect call through the same rows in the same
// order, so that both meet the same run of call targets (the rows' functions do not alternate
// as the other tables' do, and a target the processor mispredicts costs either loop alike).
void BM_IndirectCallGameRows(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    const std::vector<DispatchEntry>& rows = game_rows();
    const u32 n = (u32)rows.size();
    CpuContext ctx{};
    u32 i = 0;
    for (auto _ : st) {
        rows[i].fn(ctx, rows[i].addr);
        i = (i + STRIDE) % n;
        bench::consume(ctx.r[R_V0]);
    }
}
BENCHMARK(BM_IndirectCallGameRows);

void BM_CallAddrGameRows(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    const std::vector<DispatchEntry>& rows = game_rows();
    dispatch_install(rows.data(), (u32)rows.size());
    const u32 n = (u32)rows.size();
    CpuContext ctx{};
    u32 i = 0;
    const u64 allocs = bench::host_allocations();
    for (auto _ : st) {
        call_addr(ctx, rows[i].addr);
        i = (i + STRIDE) % n;
        bench::consume(ctx.r[R_V0]);
    }
    count_allocations(st, allocs);
    st.counters["rows"] = n;
}
BENCHMARK(BM_CallAddrGameRows);

void BM_IndexLoadCall(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    index_load_calls(st, big_table());
}
BENCHMARK(BM_IndexLoadCall);

void BM_IndexLoadCallGameRows(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    index_load_calls(st, game_rows());
}
BENCHMARK(BM_IndexLoadCallGameRows);

// call_addr at the image's import stubs: all 246 of them, 8 bytes apart in two module blocks that
// are not in address order, reached in a scattered order.
void BM_CallAddrStub(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    guest_mem_init();
    hle_reset();
    dispatch_install(nullptr, 0);
    constexpr u32 STUBS = 246, FIRST_BLOCK = 150;
    std::vector<StubEntry> stubs;
    for (u32 i = 0; i < STUBS; ++i) {
        const u32 slot = i < FIRST_BLOCK ? STUBS - FIRST_BLOCK + i : i - FIRST_BLOCK;
        stubs.push_back({"Bench", 0x10000000u + i, 0x08BFBD1Cu + 8u * slot});
    }
    hle_set_stubs(stubs.data(), STUBS);
    for (u32 i = 0; i < STUBS; ++i) hle_register(0x10000000u + i, "bench", handler);
    hle_resolve_stubs();
    CpuContext ctx{};
    for (u32 i = 0; i < STUBS; ++i)
        for (int k = 0; k < 2; ++k) call_addr(ctx, stubs[i].addr);  // the first two calls write log lines
    u32 i = 0;
    const u64 allocs = bench::host_allocations();
    for (auto _ : st) {
        call_addr(ctx, stubs[i].addr);
        i = (i + 97) % STUBS;
        bench::consume(ctx.r[R_V0]);
    }
    count_allocations(st, allocs);
}
BENCHMARK(BM_CallAddrStub);

void BM_HleDispatch(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    guest_mem_init();
    hle_reset();
    StubEntry s[1] = {{"Bench", 0x12345678, 0x08BFBD1C}};
    hle_set_stubs(s, 1);
    hle_register(0x12345678, "bench", handler);
    hle_resolve_stubs();
    CpuContext ctx{};
    hle_dispatch(ctx, 0);  // the first two calls write log lines
    hle_dispatch(ctx, 0);
    for (auto _ : st) {
        hle_dispatch(ctx, 0);
        bench::consume(ctx.r[R_V0]);
    }
}
BENCHMARK(BM_HleDispatch);

// ---- Typed calls --------------------------------------------------------------------------
void BM_TypedCall(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    u32 a = 1;
    for (auto _ : st) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(gcall<kSumLeaf>(ctx, a, 2u, 0.5f));
    }
}
BENCHMARK(BM_TypedCall);

void BM_HandSetRegistersCall(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    u32 a = 1;
    for (auto _ : st) {
        benchmark::DoNotOptimize(a);
        ctx.a0() = a;
        ctx.a1() = 2;
        ctx.setf(12, 0.5f);
        sum_leaf(ctx, 0x08810000u);
        benchmark::DoNotOptimize(ctx.v0());
    }
}
BENCHMARK(BM_HandSetRegistersCall);

void BM_NativeCall(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    u32 a = 1;
    for (auto _ : st) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(native_sum(a, 2u, 0.5f));
    }
}
BENCHMARK(BM_NativeCall);

// A virtual call through the helper (table read, call_addr) against call_addr with the function
// address already known, over the big table.
void BM_VirtualCallHelper(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    auto& rows = big_table();
    dispatch_install(rows.data(), (u32)rows.size());
    guest_mem_init();
    const u32 obj = 0x09000000u, table = 0x09000100u;
    wr32(obj, table);
    CpuContext ctx{};
    u32 i = 0;
    for (auto _ : st) {
        wr32(table + 0x3C, rows[i].addr);
        gcall_virtual(ctx, obj, 0x3C_vb);
        i = (i + STRIDE) % ROWS;
        bench::consume(ctx.r[R_V0]);
    }
}
BENCHMARK(BM_VirtualCallHelper);

void BM_VirtualCallByHand(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    auto& rows = big_table();
    dispatch_install(rows.data(), (u32)rows.size());
    guest_mem_init();
    const u32 obj = 0x09000000u, table = 0x09000100u;
    wr32(obj, table);
    CpuContext ctx{};
    u32 i = 0;
    for (auto _ : st) {
        wr32(table + 0x3C, rows[i].addr);
        ctx.a0() = obj;
        call_addr(ctx, rd32(rd32(obj) + 0x3C));
        i = (i + STRIDE) % ROWS;
        bench::consume(ctx.r[R_V0]);
    }
}
BENCHMARK(BM_VirtualCallByHand);
}  // namespace
