// The guest-thread scheduler: priorities, ready order, waits, expiry, kernel threads and
// guest_invoke. Each test is a small guest program; the main thread records what happened.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/modules.h"
#include "runtime/kernel/kernel.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"

namespace kernel_scheduler_test {

// All of this file is local to it.
namespace {

namespace {
std::vector<std::string> g_events;
void ev(const std::string& s) { g_events.push_back(s); }

u32 start(CpuContext& ctx, u32 id) { return sys_call(ctx, "sceKernelStartThread", {id, 0, 0}); }
void delay(CpuContext& ctx, u32 us) { sys_call(ctx, "sceKernelDelayThread", {us}); }

using Events = std::vector<std::string>;
}  // namespace

// Each test records its own events (tests may share a process).
class KernelScheduler : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        g_events.clear();
    }
};

// ---- Priorities and ready order ---------------------------------------------------------------
namespace prio {
void hi(CpuContext&, u32) { ev("A"); }
void eq(CpuContext&, u32) { ev("B"); }
void lo(CpuContext&, u32) { ev("C"); }
void main_fn(CpuContext& ctx, u32) {
    const u32 a = create_thread(ctx, test_entry(1), 0x10);
    const u32 b = create_thread(ctx, test_entry(2), 0x20);
    const u32 c = create_thread(ctx, test_entry(3), 0x30);
    ev("start C");
    start(ctx, c);
    ev("start B");
    start(ctx, b);
    ev("start A");
    start(ctx, a);  // strictly more urgent: runs as soon as this call returns
    ev("after A");
    settle(ctx);
    ev("end");
}
}  // namespace prio

TEST_F(KernelScheduler, StrictPriorityPreemptsEqualDoesNot) {
    register_double(test_entry(1), prio::hi);
    register_double(test_entry(2), prio::eq);
    register_double(test_entry(3), prio::lo);
    run_main(prio::main_fn);
    EXPECT_EQ(g_events, (Events{"start C", "start B", "start A", "A", "after A", "B", "C", "end"}));
}

namespace order {
void x(CpuContext&, u32) { ev("X"); }
void y(CpuContext&, u32) { ev("Y"); }
void main_fn(CpuContext& ctx, u32) {
    const u32 tx = create_thread(ctx, test_entry(1), 0x30);
    const u32 ty = create_thread(ctx, test_entry(2), 0x30);
    start(ctx, ty);  // Y becomes ready first although X was created first
    start(ctx, tx);
    settle(ctx);
    ev("end");
}
}  // namespace order

TEST_F(KernelScheduler, EqualPriorityGoesToTheFirstReady) {
    register_double(test_entry(1), order::x);
    register_double(test_entry(2), order::y);
    run_main(order::main_fn);
    EXPECT_EQ(g_events, (Events{"Y", "X", "end"}));
}

namespace expiry {
bool g_saw_ready = false;
void sleeper(CpuContext& ctx, u32) {
    ev("T delays");
    delay(ctx, 2000);
    ev("T woke");
}
void main_fn(CpuContext& ctx, u32) {
    const u32 t = create_thread(ctx, test_entry(1), 0x20);
    start(ctx, t);
    delay(ctx, 0);  // T runs and starts its delay; main wakes after 200 µs
    GuestThread* th = thread_by_uid(t);
    const u64 until = th->deadline + 3000;
    // System calls keep coming while T's delay expires: T becomes ready but, being only as
    // urgent as main, does not get the baton.
    do {
        sys_call(ctx, "sceKernelGetSystemTimeLow");
        if (th->state == THREAD_READY) g_saw_ready = true;
    } while (kernel_clock_us() < until || !g_saw_ready);
    ev("main spun");
    delay(ctx, 0);
    ev("end");
}
}  // namespace expiry

TEST_F(KernelScheduler, ExpiredEqualPriorityWaiterWaitsForTheRunningThread) {
    register_double(test_entry(1), expiry::sleeper);
    run_main(expiry::main_fn);
        EXPECT_EQ(g_events, (Events{"T delays", "main spun", "T woke", "end"}));
}

namespace wake {
u32 g_sema;
void waiter(CpuContext& ctx, u32) {
    ev("H waits");
    sys_call(ctx, "sceKernelWaitSema", {g_sema, 1, 0});
    ev("H woke");
}
void main_fn(CpuContext& ctx, u32) {
    g_sema = sys_call(ctx, "sceKernelCreateSema", {0, 0, 0, 1, 0});
    start(ctx, create_thread(ctx, test_entry(1), 0x10));
    ev("signal");
    sys_call(ctx, "sceKernelSignalSema", {g_sema, 1});
    ev("after signal");
}
}  // namespace wake

TEST_F(KernelScheduler, MoreUrgentWaiterRunsRightAfterTheWakingCall) {
    register_double(test_entry(1), wake::waiter);
    run_main(wake::main_fn);
    EXPECT_EQ(g_events, (Events{"H waits", "signal", "H woke", "after signal"}));
}

namespace rotate {
void peer(CpuContext& ctx, u32) {
    ev("P1");
    sys_call(ctx, "sceKernelRotateThreadReadyQueue", {0});
    ev("P2");
}
void low(CpuContext&, u32) { ev("L"); }
void main_fn(CpuContext& ctx, u32) {
    start(ctx, create_thread(ctx, test_entry(1), 0x20));
    start(ctx, create_thread(ctx, test_entry(2), 0x30));
    ev("rotate");
    EXPECT_EQ(sys_call(ctx, "sceKernelRotateThreadReadyQueue", {0}), 0u);
    ev("main back");
    sys_call(ctx, "sceKernelRotateThreadReadyQueue", {0});
    ev("lone rotate");  // only a less urgent thread is ready now
    sys_call(ctx, "sceKernelRotateThreadReadyQueue", {0});
    ev("after lone rotate");
    settle(ctx);
    ev("end");
}
}  // namespace rotate

TEST_F(KernelScheduler, RotateHandsOverWithinThePriority) {
    register_double(test_entry(1), rotate::peer);
    register_double(test_entry(2), rotate::low);
    run_main(rotate::main_fn);
    EXPECT_EQ(g_events,
              (Events{"rotate", "P1", "main back", "P2", "lone rotate", "after lone rotate", "L", "end"}));
}

// ---- Waits, timeouts and the idle sleep ------------------------------------------------------
namespace timeouts {
constexpr u32 TVAR = 0x08A00000;
u32 g_sema;
u32 r_zero, w_zero, r_short, w_short, r_woken, w_woken, r_delay;
u64 t_short, t_delay;
void signaller(CpuContext& ctx, u32) { sys_call(ctx, "sceKernelSignalSema", {g_sema, 1}); }
void main_fn(CpuContext& ctx, u32) {
    g_sema = sys_call(ctx, "sceKernelCreateSema", {0, 0, 0, 1, 0});
    // A timeout word of 0 expires inside the same call.
    wr32(TVAR, 0);
    r_zero = sys_call(ctx, "sceKernelWaitSema", {g_sema, 1, TVAR});
    w_zero = rd32(TVAR);
    // A short timeout expires (the idle sleep waits for it) and clears the word.
    wr32(TVAR, 3000);
    u64 t0 = kernel_clock_us();
    r_short = sys_call(ctx, "sceKernelWaitSema", {g_sema, 1, TVAR});
    t_short = kernel_clock_us() - t0;
    w_short = rd32(TVAR);
    // A wake before the deadline leaves the word as it was.
    wr32(TVAR, 60000000);
    start(ctx, create_thread(ctx, test_entry(1), 0x30));
    r_woken = sys_call(ctx, "sceKernelWaitSema", {g_sema, 1, TVAR});
    w_woken = rd32(TVAR);
    // A delay of 1 µs lasts at least 200 µs and gives 0.
    t0 = kernel_clock_us();
    r_delay = sys_call(ctx, "sceKernelDelayThreadCB", {1});
    t_delay = kernel_clock_us() - t0;
}
}  // namespace timeouts

TEST_F(KernelScheduler, TimeoutsAndDelays) {
    register_double(test_entry(1), timeouts::signaller);
    run_main(timeouts::main_fn);
    using namespace timeouts;
    EXPECT_EQ(r_zero, 0x800201A8u);
    EXPECT_EQ(w_zero, 0u);
    EXPECT_EQ(r_short, 0x800201A8u);
    EXPECT_EQ(w_short, 0u);
    EXPECT_GE(t_short, 3000u);
    EXPECT_EQ(r_woken, 0u);
    EXPECT_EQ(w_woken, 60000000u);
    EXPECT_EQ(r_delay, 0u);
    EXPECT_GE(t_delay, 200u);
    // The waits of "user_main" are counted by kind.
    EXPECT_GE(kernel_wait_stats().us[WAIT_SEMA], 3000u);
    EXPECT_EQ(kernel_wait_stats().last_object[WAIT_SEMA], g_sema);
    EXPECT_GE(kernel_wait_stats().us[WAIT_DELAY], 200u);
}

// ---- Thread table limits ---------------------------------------------------------------------
namespace limits {
u32 g_made = 0, g_129th = 0;
i32 g_kthread = 0;
void main_fn(CpuContext& ctx, u32) {
    // The main thread is the first of 128.
    for (u32 i = 0; i < 127; ++i) {
        const u32 id = create_thread(ctx, test_entry(1), 0x30, 0x100);
        if ((id & 0xFF000000u) == 0x01000000u) ++g_made;
    }
    g_129th = create_thread(ctx, test_entry(1), 0x30, 0x100);
    g_kthread = kernel_thread_create("late", [](CpuContext&) {}, 0x30, 0);
}
}  // namespace limits

TEST_F(KernelScheduler, The129thThreadIsRefused) {
    run_main(limits::main_fn);
    EXPECT_EQ(limits::g_made, 127u);
    EXPECT_EQ(limits::g_129th, 0x80020190u);
    EXPECT_EQ(limits::g_kthread, -1);
    EXPECT_EQ(thread_count(), 128u);
}

// ---- Kernel threads --------------------------------------------------------------------------
namespace kthreads {
struct Seen {
    u32 a0, a1, sp, ra, gp;
    std::string name;
};
Seen g_seen[16];
int g_ran = 0;
template <int I>
void body(CpuContext& ctx) {
    g_seen[I] = Seen{ctx.a0(), ctx.a1(), ctx.sp(), ctx.ra(), ctx.gp(), ctx.owner ? ctx.owner->name : "?"};
    ++g_ran;
}
KernelThreadBody const g_bodies[16] = {body<0>, body<1>, body<2>,  body<3>,  body<4>,  body<5>,  body<6>,  body<7>,
                                       body<8>, body<9>, body<10>, body<11>, body<12>, body<13>, body<14>, body<15>};
i32 g_ids[17];
void main_fn(CpuContext& ctx, u32) {
    for (int i = 0; i < 17; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "k%d", i);
        g_ids[i] = kernel_thread_create(name, g_bodies[i % 16], 0x30, 0x08C00000u + (u32)i);
    }
    settle(ctx);  // the kernel threads run while main is the least urgent
}
}  // namespace kthreads

TEST_F(KernelScheduler, KernelThreadsRunTheirHostBodies) {
    run_main(kthreads::main_fn);
    using namespace kthreads;
    EXPECT_EQ(g_ids[16], -1);
    EXPECT_EQ(g_ran, 16);
    for (int i = 0; i < 16; ++i) {
        ASSERT_GT(g_ids[i], 0);
        GuestThread* t = thread_by_uid((u32)g_ids[i]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->entry, 0x08000100u + 4u * i);
        EXPECT_EQ(t->stack_size, 0x4000u);
        EXPECT_EQ(t->state, (u32)THREAD_DORMANT);  // the body returned
        EXPECT_EQ(g_seen[i].name, "k" + std::to_string(i));
        EXPECT_EQ(g_seen[i].a0, 0u);
        EXPECT_EQ(g_seen[i].a1, 0u);
        EXPECT_EQ(g_seen[i].sp, t->stack_base + 0x4000u - 128u);
        EXPECT_EQ(g_seen[i].ra, 0x08000000u);
        EXPECT_EQ(g_seen[i].gp, 0x08C00000u + (u32)i);
    }
    char line[64];
    std::snprintf(line, sizeof line, "kernel thread 'k3' -> %X", (u32)g_ids[3]);
    EXPECT_TRUE(log_contains(line));
}

TEST_F(KernelScheduler, OnlyCreatedKernelThreadEntriesAreCode) {
    ASSERT_GT(kernel_thread_create("one", [](CpuContext&) {}, 0x30, 0), 0);
    EXPECT_FALSE(kernel_thread_call(ctx, 0x08000104));
    EXPECT_FALSE(kernel_thread_call(ctx, 0x08000140));
    EXPECT_THROW(call_addr(ctx, 0x08000104), FatalError);
    EXPECT_TRUE(log_contains("FATAL: Jump to unknown address 08000104."));
}

// ---- guest_invoke ----------------------------------------------------------------------------
namespace invoke {
CpuContext g_before, g_after, g_seen, g_seen3;
u32 g_r5 = 0, g_r3 = 0, g_tid_inside = 0, g_tid = 0;
void callee(CpuContext& ctx, u32) {
    g_seen = ctx;
    g_tid_inside = sys_call(ctx, "sceKernelGetThreadId");  // system calls act on the calling thread
    for (unsigned r : {R_A0, R_A1, R_A2, R_A3, R_T0, R_S0, R_FP}) ctx.r[r] = 0xDEAD0000u + r;
    ctx.r[R_SP] -= 64;
    ctx.r[R_V0] = 0x1234;
}
void callee3(CpuContext& ctx, u32) {
    g_seen3 = ctx;
    ctx.r[R_V0] = ctx.a0() + ctx.a1() + ctx.a2();
}
void main_fn(CpuContext& ctx, u32) {
    g_tid = sys_call(ctx, "sceKernelGetThreadId");
    const u32 sp0 = ctx.r[R_SP];
    for (unsigned r = 1; r < 32; ++r) ctx.r[r] = 0x100u * r;
    ctx.r[R_SP] = sp0 - 0x400u + 8u;  // not aligned to 16
    ctx.r[R_RA] = 0x08812344u;
    g_before = ctx;
    g_r5 = guest_invoke(ctx, test_entry(1), 1, 2, 3, 4, 5);
    g_r3 = guest_invoke3(ctx, test_entry(2), 10, 20, 30);
    g_after = ctx;
}
}  // namespace invoke

TEST_F(KernelScheduler, GuestInvokeLeavesTheCallerUntouched) {
    register_double(test_entry(1), invoke::callee);
    register_double(test_entry(2), invoke::callee3);
    run_main(invoke::main_fn);
    using namespace invoke;
    EXPECT_EQ(g_r5, 0x1234u);
    EXPECT_EQ(g_r3, 60u);
    EXPECT_EQ(std::memcmp(&g_before, &g_after, sizeof g_before), 0) << "caller's context changed";
    EXPECT_EQ(g_tid_inside, g_tid);
    const u32 sp = g_before.r[R_SP];
    EXPECT_EQ(g_seen.r[R_SP], (sp & ~15u) - 2048u);
    EXPECT_LE(g_seen.r[R_SP] + 2048u, sp);
    EXPECT_EQ(g_seen.r[R_RA], 0x08000000u);
    EXPECT_EQ(g_seen.r[R_A0], 1u);
    EXPECT_EQ(g_seen.r[R_A3], 4u);
    EXPECT_EQ(g_seen.r[R_T0], 5u);
    EXPECT_EQ(g_seen.r[R_T1], g_before.r[R_T1]);  // everything else as copied
    EXPECT_EQ(g_seen.r[R_S0], g_before.r[R_S0]);
    EXPECT_EQ(g_seen.owner, g_before.owner);
    EXPECT_EQ(g_seen3.r[R_A3], g_before.r[R_A3]);  // guest_invoke3 sets a0..a2 only
    EXPECT_EQ(g_seen3.r[R_T0], g_before.r[R_T0]);
    EXPECT_EQ(g_seen3.r[R_SP], (sp & ~15u) - 2048u);
}

// ---- Only the running guest thread's host thread may schedule --------------------------------
namespace foreign {
std::string g_message;
void main_fn(CpuContext& ctx, u32) {
    // A host thread that is no guest thread (window, worker, console reader) making a system call.
    CpuContext copy = ctx;
    std::thread other([&copy] {
        try {
            sys_call(copy, "sceKernelGetThreadId");
        } catch (const FatalError& e) {
            g_message = e.what();
        }
    });
    other.join();
}
}  // namespace foreign

TEST_F(KernelScheduler, ASystemCallFromAnotherHostThreadIsFatal) {
    run_main(foreign::main_fn);
    EXPECT_EQ(foreign::g_message,
              "kernel: scheduler entered from a host thread other than the running guest thread's");
}

// A dozen threads mixing timed waits, wakes, delays, rotations, priority changes and exits. Each
// counts itself in while it runs between system calls: two at once would mean two batons.
namespace stress {
constexpr u32 WORKERS = 12;
constexpr u32 STEPS = 250;
constexpr u32 TVARS = 0x08A00000u;
std::atomic<int> g_inside{0};
std::atomic<bool> g_overlap{false};
std::atomic<u32> g_steps{0};
u32 g_sema = 0, g_flag = 0, g_next = 0;

void enter() {
    if (g_inside.fetch_add(1) != 0) g_overlap = true;
}
void leave() { g_inside.fetch_sub(1); }
// A system call made with this thread counted out for its duration.
u32 call(CpuContext& ctx, const char* name, std::initializer_list<u32> args = {}) {
    leave();
    const u32 r = sys_call(ctx, name, args);
    enter();
    return r;
}

void worker(CpuContext& ctx, u32) {
    enter();
    const u32 me = g_next++;
    const u32 tvar = TVARS + 4 * me;
    u32 seed = 0x9E3779B9u * (me + 1);
    for (u32 i = 0; i < STEPS; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const u32 r = seed >> 8;
        switch (r % 8) {
            case 0: call(ctx, "sceKernelDelayThread", {r % 300}); break;
            case 1:
                wr32(tvar, 200 + r % 500);
                call(ctx, "sceKernelWaitSema", {g_sema, 1, tvar});
                break;
            case 2: call(ctx, "sceKernelSignalSema", {g_sema, 1 + r % 2}); break;
            case 3:
                wr32(tvar, 200 + r % 500);
                call(ctx, "sceKernelWaitEventFlag", {g_flag, 1u << (me % 4), 0x21, 0, tvar});
                break;
            case 4: call(ctx, "sceKernelSetEventFlag", {g_flag, r & 0xF}); break;
            case 5: call(ctx, "sceKernelRotateThreadReadyQueue", {0}); break;
            case 6: call(ctx, "sceKernelChangeThreadPriority", {0, 0x20 + r % 3}); break;
            default: call(ctx, "sceKernelGetThreadId"); break;
        }
        ++g_steps;
    }
    leave();
    if (me % 4 == 3) sys_call(ctx, "sceKernelExitThread", {me});
    ctx.v0() = me;
}

void main_fn(CpuContext& ctx, u32) {
    enter();
    g_sema = call(ctx, "sceKernelCreateSema", {0, 0, 0, 1000, 0});
    g_flag = call(ctx, "sceKernelCreateEventFlag", {0, 0x200, 0, 0});
    u32 ids[WORKERS];
    for (u32 i = 0; i < WORKERS; ++i) ids[i] = create_thread(ctx, test_entry(1), 0x20 + i % 3);
    for (u32 i = 0; i < WORKERS; ++i) call(ctx, "sceKernelStartThread", {ids[i], 0, 0});
    for (u32 i = 0; i < WORKERS; ++i) call(ctx, "sceKernelWaitThreadEnd", {ids[i], 0});
    leave();
}
}  // namespace stress

TEST_F(KernelScheduler, OneGuestThreadRunsAtATimeUnderMixedLoad) {
    register_double(test_entry(1), stress::worker);
    run_main(stress::main_fn);
    EXPECT_EQ(fatal_message, "");
    EXPECT_FALSE(stress::g_overlap.load());
    EXPECT_EQ(stress::g_steps.load(), stress::WORKERS * stress::STEPS);
}

// ---- guest_invoke with a callee that blocks ---------------------------------------------------
// The callee waits on a semaphore that a less urgent thread signals: the other thread runs while
// the invoked call is blocked, the call then resumes on the same guest thread and returns its
// value, and the caller's context is still untouched.
namespace invoke_block {
CpuContext g_before, g_after;
u32 g_sema = 0, g_result = 0, g_wait_result = 0xFF, g_tid = 0, g_tid_after_wait = 0;
void callee(CpuContext& ctx, u32) {
    const u32 arg = ctx.a0();
    ev("callee waits");
    g_wait_result = sys_call(ctx, "sceKernelWaitSema", {g_sema, 1, 0});
    g_tid_after_wait = sys_call(ctx, "sceKernelGetThreadId");
    ev("callee resumes");
    ctx.r[R_S0] = 0xBAD;
    ctx.r[R_V0] = arg * 2;
}
void signaller(CpuContext& ctx, u32) {
    ev("signaller runs");
    sys_call(ctx, "sceKernelSignalSema", {g_sema, 1});
    ev("signaller goes on");  // the woken invoke is more urgent and ran first
}
void main_fn(CpuContext& ctx, u32) {
    g_tid = sys_call(ctx, "sceKernelGetThreadId");
    g_sema = sys_call(ctx, "sceKernelCreateSema", {0, 0, 0, 1, 0});
    start(ctx, create_thread(ctx, test_entry(2), 0x30));
    for (unsigned r = 1; r < 32; ++r) ctx.r[r] = 0x100u * r;
    g_before = ctx;
    g_result = guest_invoke(ctx, test_entry(1), 21, 0, 0, 0, 0);
    g_after = ctx;
    ev("invoke returned");
    settle(ctx);
}
}  // namespace invoke_block

TEST_F(KernelScheduler, GuestInvokeOfABlockingCallee) {
    register_double(test_entry(1), invoke_block::callee);
    register_double(test_entry(2), invoke_block::signaller);
    g_events.clear();
    run_main(invoke_block::main_fn);
    ASSERT_EQ(fatal_message, "");
    using namespace invoke_block;
    EXPECT_EQ(g_events, (Events{"callee waits", "signaller runs", "callee resumes", "invoke returned",
                                "signaller goes on"}));
    EXPECT_EQ(g_wait_result, 0u);
    EXPECT_EQ(g_tid_after_wait, g_tid);
    EXPECT_EQ(g_result, 42u);
    EXPECT_EQ(std::memcmp(&g_before, &g_after, sizeof g_before), 0) << "caller's context changed";
}

// ---- A call to a function nobody implements is not a scheduling point -------------------------
// A more urgent thread whose delay has run out would take over at the next implemented system
// call; a thread that only calls an unimplemented import keeps the baton however long it spins.
namespace spin {
constexpr const char* kNotBuilt = "sceTestFunctionNobodyBuilt";
u32 g_spins = 0, g_urgent_runs_while_spinning = 0xFF;
u32 g_urgent_runs = 0;
void urgent(CpuContext& ctx, u32) {
    ev("urgent delays");
    // Long enough that the delay call itself has handed over to the spinning thread before it
    // runs out, even on a loaded machine (with 1 ms it sometimes ran out inside the call).
    delay(ctx, 20000);
    ++g_urgent_runs;
    ev("urgent runs again");
}
void main_fn(CpuContext& ctx, u32) {
    start(ctx, create_thread(ctx, test_entry(1), 0x10));  // runs at once, then sleeps 20 ms
    const u64 t0 = host_clock_us();
    // Spin on the unimplemented import well past the urgent thread's deadline (bounded).
    while ((host_clock_us() - t0 < 60000 || g_spins < 1000) && g_spins < 100000000u) {
        sys_call(ctx, kNotBuilt);
        ++g_spins;
    }
    g_urgent_runs_while_spinning = g_urgent_runs;
    ev("spinning done");
    sys_call(ctx, "sceKernelGetSystemTimeLow");  // an implemented call: the urgent thread goes first
    ev("after an implemented call");
}
}  // namespace spin

TEST_F(KernelScheduler, SpinningOnAnUnimplementedImportKeepsTheBaton) {
    std::vector<StubEntry> rows;
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    add_stub(rows, "TestModule", spin::kNotBuilt);
    install_stubs(rows);
    hle_resolve_stubs();
    register_double(test_entry(1), spin::urgent);
    g_events.clear();
    run_main(spin::main_fn);
    ASSERT_EQ(fatal_message, "");
    using namespace spin;
    EXPECT_GE(g_spins, 1000u);
    EXPECT_EQ(g_urgent_runs_while_spinning, 0u);
    EXPECT_EQ(g_events, (Events{"urgent delays", "spinning done", "urgent runs again", "after an implemented call"}));
    EXPECT_TRUE(log_contains("UNIMPLEMENTED TestModule"));
}

}  // namespace

}  // namespace kernel_scheduler_test
