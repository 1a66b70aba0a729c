// The guest-thread kernel: the cost of a system call that does not switch (its scheduling pass
// scans the thread list) with 1, 16 and 128 threads, and a semaphore ping-pong between two
// guest threads (two baton switches per round), against the same ping-pong between two host
// threads over a futex word each (BM_HostFutexPingPong, the reference for the ratio; it needs no
// kernel and runs with the other benchmarks).
//
// Kernel state is process-wide and guest threads never end, so the kernel is booted once per
// process and threads are only ever added: each benchmark brings the thread count up to its
// argument and refuses to run when more threads exist already. Their results therefore depend
// on what ran before them in the process: `./ondrel.sh bench` runs each kernel benchmark in a
// process of its own, and by hand it is  ondrel_bench --benchmark_filter='^BM_Kernel...$'  per
// case (running them all in one process in registration order also works; shuffling does not).
//
// The measured loops run on the guest main thread itself (it holds the baton); the benchmark's
// own host thread hands the loop over and waits for it.
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <thread>
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"
#include "runtime/core/startup.h"
#include "runtime/kernel/kernel.h"

namespace {
constexpr u32 PARTNER_ENTRY = 0x08900000u;
// The main thread's entry: the benchmark's own loop body, at an address no game code has.
constexpr u32 MAIN_ENTRY = 0x08900100u;

const char* const kFunctions[] = {
    "sceKernelCreateThread", "sceKernelStartThread",    "sceKernelChangeThreadPriority",
    "sceKernelCreateSema",   "sceKernelSignalSema",     "sceKernelWaitSema",
    "sceKernelGetSystemTimeLow",
};
constexpr u32 kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];
enum Fn { CREATE_THREAD, START_THREAD, CHANGE_PRIORITY, CREATE_SEMA, SIGNAL_SEMA, WAIT_SEMA, TIME_LOW };

StubEntry g_stubs[kFunctionCount];
DispatchEntry g_table[2];

using Job = void (*)(CpuContext& ctx, benchmark::State& st);
Job g_job = nullptr;
benchmark::State* g_state = nullptr;
HostSem* g_job_ready = nullptr;
HostSem* g_job_done = nullptr;
u32 g_ping = 0, g_pong = 0;

void discard_log(const char*, std::size_t) {}

u32 call(CpuContext& ctx, Fn f, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, u32 t0 = 0) {
    ctx.r[R_A0] = a0;
    ctx.r[R_A1] = a1;
    ctx.r[R_A2] = a2;
    ctx.r[R_A3] = a3;
    ctx.r[R_T0] = t0;
    hle_dispatch(ctx, (u32)f);
    return ctx.r[R_V0];
}

// Every partner waits on "ping" and answers on "pong"; the first created is always served.
void partner(CpuContext& ctx, u32) {
    for (;;) {
        call(ctx, WAIT_SEMA, g_ping, 1, 0);
        call(ctx, SIGNAL_SEMA, g_pong, 1);
    }
}

// The guest main thread runs the jobs the benchmark's host thread hands it.
void guest_main(CpuContext& ctx, u32) {
    g_ping = call(ctx, CREATE_SEMA, 0, 0, 0, 1);
    g_pong = call(ctx, CREATE_SEMA, 0, 0, 0, 1);
    host_sem_post(g_job_done);
    for (;;) {
        host_sem_wait(g_job_ready);
        g_job(ctx, *g_state);
        host_sem_post(g_job_done);
    }
}

// The stub table and the dispatch table of this benchmark (other benchmarks of the binary
// install their own).
void install_tables() {
    if (hle_stub_count() == kFunctionCount && hle_stub(0)->nid == g_stubs[0].nid &&
        dispatch_lookup(PARTNER_ENTRY) == partner)
        return;
    hle_reset();
    hle_set_stubs(g_stubs, kFunctionCount);
    kernel_register();
    hle_resolve_stubs();
    dispatch_install(g_table, 2);
}

void boot_once() {
    static bool booted = false;
    if (booted) return;
    booted = true;
    log_set_sink(discard_log);
    guest_mem_init();
    for (u32 i = 0; i < kFunctionCount; ++i) {
        std::memset(&g_stubs[i], 0, sizeof g_stubs[i]);
        std::strcpy(g_stubs[i].module, "ThreadManForUser");
        g_stubs[i].nid = psp_nid(kFunctions[i]);
        g_stubs[i].addr = STUB_AREA_START + 8u * i;
    }
    g_table[0] = DispatchEntry{PARTNER_ENTRY, partner};
    g_table[1] = DispatchEntry{MAIN_ENTRY, guest_main};
    g_job_ready = host_sem_create();
    g_job_done = host_sem_create();
    kernel_init();
    install_tables();
    start_user_main_thread(MAIN_ENTRY);
    host_sem_wait(g_job_done);  // the semaphores exist
}

void run_on_guest(benchmark::State& st, Job job) {
    boot_once();
    install_tables();
    g_job = job;
    g_state = &st;
    host_sem_post(g_job_ready);
    host_sem_wait(g_job_done);
}

// Brings the thread list up to `n` threads (main included); the new ones wait on "ping".
bool ensure_threads(CpuContext& ctx, benchmark::State& st, u32 n) {
    if (thread_count() > n) {
        st.SkipWithError("more threads exist already: run each kernel benchmark in its own process (./ondrel.sh bench)");
        return false;
    }
    while (thread_count() < n) {
        const u32 id = call(ctx, CREATE_THREAD, 0, PARTNER_ENTRY, 0x20, 0x1000, 0);
        call(ctx, START_THREAD, id, 0, 0);
    }
    // Let every new thread run into its wait: main is the least urgent meanwhile.
    call(ctx, CHANGE_PRIORITY, 0, 0x7F);
    call(ctx, CHANGE_PRIORITY, 0, 0x20);
    return true;
}

void BM_KernelSyscallNoSwitch(benchmark::State& state) {
    run_on_guest(state, [](CpuContext& ctx, benchmark::State& st) {
        if (!ensure_threads(ctx, st, (u32)st.range(0))) return;
        for (auto _ : st) call(ctx, TIME_LOW);
        st.counters["threads"] = thread_count();
    });
}

void BM_KernelSemaPingPong(benchmark::State& state) {
    run_on_guest(state, [](CpuContext& ctx, benchmark::State& st) {
        if (!ensure_threads(ctx, st, (u32)st.range(0))) return;
        for (auto _ : st) {
            call(ctx, SIGNAL_SEMA, g_ping, 1);
            call(ctx, WAIT_SEMA, g_pong, 1, 0);
        }
        st.counters["threads"] = thread_count();
    });
}

// ---- The host reference: two threads, a futex word each ----------------------------------
void futex_wait(std::atomic<u32>& word, u32 seen) {
    syscall(SYS_futex, reinterpret_cast<u32*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}
void futex_wake(std::atomic<u32>& word) {
    syscall(SYS_futex, reinterpret_cast<u32*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
// Takes the baton from `word` (sleeping until it is there), as a guest thread's wait does.
void futex_take(std::atomic<u32>& word) {
    while (word.exchange(0, std::memory_order_acquire) == 0) futex_wait(word, 0);
}
void futex_give(std::atomic<u32>& word) {
    word.store(1, std::memory_order_release);
    futex_wake(word);
}

void BM_HostFutexPingPong(benchmark::State& state) {
    static_assert(sizeof(std::atomic<u32>) == 4, "a futex word");
    std::atomic<u32> ping{0}, pong{0};
    std::atomic<bool> stop{false};
    std::thread partner_thread([&] {
        for (;;) {
            futex_take(ping);
            if (stop.load(std::memory_order_relaxed)) return;
            futex_give(pong);
        }
    });
    for (auto _ : state) {
        futex_give(ping);
        futex_take(pong);
    }
    stop.store(true, std::memory_order_relaxed);
    futex_give(ping);
    partner_thread.join();
}
BENCHMARK(BM_HostFutexPingPong)->UseRealTime();

// Registration order: thread counts only grow.
BENCHMARK(BM_KernelSyscallNoSwitch)->Arg(1);
BENCHMARK(BM_KernelSemaPingPong)->Arg(2)->UseRealTime();
BENCHMARK(BM_KernelSyscallNoSwitch)->Arg(16)->Arg(128);
BENCHMARK(BM_KernelSemaPingPong)->Arg(128)->UseRealTime();
}  // namespace
