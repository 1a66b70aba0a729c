// The profile client's input pass on guest memory: pc_process_input over one receive that holds
// 1000 short replies (each naming an operation that no longer exists, so each is cut out, looked
// up and dropped). The pass searches the buffer from its start for every message and moves the
// rest to the front after each one. The memory hooks are a bump heap whose last block grows in
// place; the socket calls are answered on the host.
//   ondrel_bench --benchmark_filter=Profile
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include "bench/bench_guest.h"
#include "game/netlib/profile.h"
#include "game/netlib/netlib.h"

namespace {
constexpr u32 HOOK_ALLOC = 0x09F80000u, HOOK_FREE = 0x09F80100u, HOOK_REALLOC = 0x09F80200u;
constexpr u32 HANDLE = 0x08E00000u;
constexpr u32 MESSAGES = 1000;

u32 g_last = 0;
std::unordered_map<u32, u32> g_sizes;
std::string g_input;  // what the next receive hands out
size_t g_taken = 0;

void hook_alloc(CpuContext& ctx, u32) {
    const u32 size = ctx.a0();
    bench::bump_alloc(ctx, 0);
    g_last = ctx.v0();
    g_sizes[g_last] = size;
}
void hook_realloc(CpuContext& ctx, u32) {
    const u32 old = ctx.a0(), size = ctx.a1();
    if (old != 0 && old == g_last) {  // the top block grows where it is
        bench::bump.next = old + ((size + 15u) & ~15u);
        g_sizes[old] = size;
        return void(ctx.v0() = old);
    }
    ctx.a0() = size;
    hook_alloc(ctx, 0);
    if (old != 0) std::memcpy(gptr(g_last), gptr(old), std::min(g_sizes[old], size));
    ctx.v0() = g_last;
}

void recv_block(CpuContext& c) {
    if (g_taken >= g_input.size()) return void(c.v0() = 0xFFFFFFFFu);
    const u32 n = std::min<u32>(c.a2(), (u32)(g_input.size() - g_taken));
    std::memcpy(gptr(c.a1()), g_input.data() + g_taken, n);
    g_taken += n;
    c.v0() = n;
}
void send_all(CpuContext& c) { c.v0() = c.a2(); }
void errno_again(CpuContext& c) { c.v0() = 11; }
void zero(CpuContext& c) { c.v0() = 0; }
void clock_tick(CpuContext& c) {
    wr32(c.a0(), 5000000u);
    wr32(c.a0() + 4, 0);
    c.v0() = 0;
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{HOOK_ALLOC, hook_alloc}, {HOOK_FREE, bench::nothing}, {HOOK_REALLOC, hook_realloc}});
    bench::install_kernel_stubs({{"sceNetInetRecv", recv_block},
                                 {"sceNetInetSend", send_all},
                                 {"sceNetInetGetErrno", errno_again},
                                 {"sceKernelLibcTime", zero},
                                 {"sceRtcGetCurrentTick", clock_tick}});
    bench::fresh_context(ctx);
    bench::bump.next = bench::ARENA;
    gcall<entry::net_set_mem_hooks>(ctx, HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC, 0u);
    guest_state_start_values_install();  // our texts the input step names, as the program's start-up writes them
    if (gcall<entry::pc_instance_create>(ctx, HANDLE, 1u, 2u) != 0) return false;
    const u32 inst = rd32(HANDLE);
    set(inst, profile_client::socket, 1);
    set(inst, profile_client::state, profile_client::STATE_LOGGED_IN);
    g_input.clear();
    for (u32 i = 0; i < MESSAGES; ++i) g_input += "\\ka\\\\id\\" + std::to_string(100 + i) + "\\final\\";
    return true;
}

void ProfileInputThousandMessages(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return state.SkipWithError("no guest memory");
    const u32 rb = rd32(HANDLE) + profile_client::recv_buf;
    for (auto _ : state) {
        g_taken = 0;
        if (gcall<entry::pc_process_input>(ctx, HANDLE) != 0 || get(rb, text_buffer::length) != 0)
            return state.SkipWithError("input pass failed");
    }
    state.SetItemsProcessed((int64_t)state.iterations() * MESSAGES);
}
BENCHMARK(ProfileInputThousandMessages)->Unit(benchmark::kMicrosecond);
}  // namespace
