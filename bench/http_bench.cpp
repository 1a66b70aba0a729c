// The HTTP client's per-frame and per-byte paths on guest memory:
// - one frame of the library's think over 8 idle connections (http_conn_process on each, every
//   wait a zero-timeout select that finds nothing);
// - a 1 MB body appended in 1023-byte chunks to a buffer that grows by 2048 bytes
//   ("grow_calls" counts the reallocations of one body);
// - one decryption step that consumes 1 KB of 16 KB of ciphertext and compacts the rest.
// The memory hooks are a bump heap whose last block grows in place; the socket calls answer
// "nothing yet" on the host.
//   ondrel_bench --benchmark_filter=Http
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include "bench/bench_guest.h"
#include "game/netlib/http.h"
#include "game/netlib/netlib.h"

namespace {
constexpr u32 HOOK_ALLOC = 0x09F80000u, HOOK_FREE = 0x09F80100u, HOOK_REALLOC = 0x09F80200u;
constexpr u32 BYTES = 0x08E00000u;
constexpr u32 BODY_BYTES = 1u << 20, CHUNK = 1023;

u32 g_last = 0, g_last_size = 0;
std::unordered_map<u32, u32> g_sizes;
u64 g_grow_calls = 0;
u32 g_consume = 0;

void hook_alloc(CpuContext& ctx, u32) {
    const u32 size = ctx.a0();
    bench::bump_alloc(ctx, 0);
    g_last = ctx.v0();
    g_last_size = size;
    g_sizes[g_last] = size;
}
void hook_realloc(CpuContext& ctx, u32) {
    ++g_grow_calls;
    const u32 old = ctx.a0(), size = ctx.a1();
    if (old != 0 && old == g_last) {  // the top block grows where it is
        bench::bump.next = old + ((size + 15u) & ~15u);
        g_last_size = size;
        g_sizes[old] = size;
        return void(ctx.v0() = old);
    }
    ctx.a0() = size;
    hook_alloc(ctx, 0);
    if (old != 0) std::memcpy(gptr(g_last), gptr(old), std::min(g_sizes[old], size));
    ctx.v0() = g_last;
}

// The secure channel's decrypt: takes g_consume bytes and gives back as many, in place.
void decrypt(CpuContext& ctx, u32) {
    const u32 offered = ctx.a3(), room = ctx.t1();
    const u32 take = std::min(std::min(g_consume, rd32(offered)), rd32(room));
    g_consume = 0;
    std::memmove(gptr(ctx.t0()), gptr(ctx.a2()), take);
    wr32(offered, take);
    wr32(room, take);
    ctx.v0() = 1;
}

u64 g_selects = 0;
void socket_idle(CpuContext& c) { c.v0() = 0; }
void select_idle(CpuContext& c) {
    ++g_selects;
    c.v0() = 0;
}
void socket_fails(CpuContext& c) { c.v0() = 0xFFFFFFFFu; }
void errno_again(CpuContext& c) { c.v0() = (u32)NET_EAGAIN; }
void clock_tick(CpuContext& c) {
    wr32(c.a0(), 5000000u);
    wr32(c.a0() + 4, 0);
    c.v0() = 0;
}
// The wait for the answer as the request code does it: one zero-timeout poll.
void wait_step(CpuContext& ctx, u32) {
    const u32 c = ctx.a0();
    if (gcall<entry::net_socket_readable>(ctx, (u32)get(c, http_conn::socket)) != 0) set(c, http_conn::state, http_conn::STATE_STATUS);
}

bool ready(CpuContext& ctx) {
    static bool clean = bench::clean_guest_memory();
    if (!clean || !bench::guest_memory_ready()) return false;
    bench::install_game_table({{HOOK_ALLOC, hook_alloc},
                               {HOOK_FREE, bench::nothing},
                               {HOOK_REALLOC, hook_realloc},
                               {entry::net_ssl_decrypt.addr, decrypt}});
    bench::install_kernel_stubs({{"sceNetInetSelect", select_idle},
                                 {"sceNetInetRecv", socket_fails},
                                 {"sceNetInetGetErrno", errno_again},
                                 {"sceNetInetShutdown", socket_idle},
                                 {"sceNetInetClose", socket_idle},
                                 {"sceRtcGetCurrentTick", clock_tick}});
    guest_placeholder_stand_in("http_step_wait_response", wait_step);
    bench::fresh_context(ctx);
    bench::bump.next = bench::ARENA;
    gcall<entry::net_set_mem_hooks>(ctx, HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC, 0u);
    gcall<entry::http_conn_free_all>(ctx);
    return true;
}

void HttpProcessEightIdleConnections(benchmark::State& state) {
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    for (u32 i = 0; i < 8; ++i) {
        const u32 c = gcall<entry::http_conn_new>(ctx);
        set(c, http_conn::socket, (i32)(3 + i));
        set(c, http_conn::state, i % 2 == 0 ? http_conn::STATE_WAIT : http_conn::STATE_STATUS);
    }
    g_selects = 0;
    for (auto _ : state) gcall<entry::http_conn_for_each>(ctx, guest_entry_address(entry::http_conn_process));
    state.SetItemsProcessed((int64_t)state.iterations() * 8);
    state.counters["selects_per_frame"] = benchmark::Counter((double)g_selects / (double)state.iterations());
    gcall<entry::http_conn_free_all>(ctx);
}
BENCHMARK(HttpProcessEightIdleConnections);

void HttpAppendOneMegabyteBody(benchmark::State& state) {
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    const u32 c = gcall<entry::http_conn_new>(ctx);
    const u32 body = c + http_conn::body_buf;
    guest_fill(BYTES, 'b', CHUNK);
    g_grow_calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const u32 top = get(body, net_buffer::data);
        gcall<entry::net_buffer_free>(ctx, body);
        if (top != 0 && top == g_last) bench::bump.next = top;  // the next body takes the same place
        gcall<entry::net_buffer_init>(ctx, c, body, 2048u, 2048u);
        state.ResumeTiming();
        for (u32 done = 0; done < BODY_BYTES; done += CHUNK) gcall<entry::net_buffer_append>(ctx, body, BYTES, CHUNK);
    }
    state.counters["grow_calls"] = benchmark::Counter((double)g_grow_calls / (double)state.iterations());
    state.SetBytesProcessed((int64_t)state.iterations() * BODY_BYTES);
    gcall<entry::http_conn_free_all>(ctx);
}
BENCHMARK(HttpAppendOneMegabyteBody)->Unit(benchmark::kMicrosecond);

void HttpDecryptAndCompact(benchmark::State& state) {
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    const u32 c = gcall<entry::http_conn_new>(ctx);
    gcall<entry::http_set_encryption>(ctx, (u32)get(c, http_conn::request_id), 1u);
    const u32 cipher = c + http_conn::cipher_buf, recv = c + http_conn::recv_buf;
    guest_fill(BYTES, 'c', 16384);
    gcall<entry::net_buffer_append>(ctx, cipher, BYTES, 16384u);
    for (auto _ : state) {
        g_consume = 1024;
        gcall<entry::http_conn_decrypt_received>(ctx, c);
        state.PauseTiming();
        gcall<entry::net_buffer_append>(ctx, cipher, BYTES, 1024u);  // back to 16 KB
        set(recv, net_buffer::len, 0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 15360);
    gcall<entry::http_conn_free_all>(ctx);
}
BENCHMARK(HttpDecryptAndCompact);
}  // namespace
