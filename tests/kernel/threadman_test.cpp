// The thread-manager system functions, driven by small guest programs.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "runtime/core/guest_memory.h"
#include "runtime/kernel/kernel.h"
#include "tests/support/kernel_harness.h"

namespace kernel_threadman_test {

// All of this file is local to it.
namespace {

class KernelThreadMan : public KernelFixture {};

namespace {
void delay(CpuContext& ctx, u32 us) { sys_call(ctx, "sceKernelDelayThread", {us}); }
constexpr u32 DATA = 0x08A00000;  // scratch guest data
}  // namespace

// ---- Start arguments -------------------------------------------------------------------------
namespace args {
struct Seen {
    u32 a0, a1, sp, ra, fcr31;
    u8 bytes[12];
};
Seen g_seen[4];
int g_runs = 0;
u32 g_top = 0, g_r_again = 0, g_r_self = 0, g_r_bad = 0, g_r_big = 0, g_r_fits = 0, g_r_edge = 0;
u32 g_big_state = 0;
void entry(CpuContext& ctx, u32) {
    Seen& s = g_seen[g_runs++ & 3];
    s = Seen{ctx.a0(), ctx.a1(), ctx.sp(), ctx.ra(), ctx.fcr31, {}};
    if (ctx.a1()) guest_read_bytes(ctx.a1(), s.bytes, 12);
    ctx.fcr31 = 0x01000000u;  // a restart clears it again
    ctx.r[R_V0] = 0;
}
void idle(CpuContext&, u32) {}
void main_fn(CpuContext& ctx, u32) {
    const u32 t = create_thread(ctx, test_entry(1), 0x10);
    GuestThread* th = thread_by_uid(t);
    g_top = th->stack_base + th->stack_size;
    for (u32 i = 0; i < 12; ++i) wr8(DATA + i, (u8)(0xA0 + i));
    sys_call(ctx, "sceKernelStartThread", {t, 12, DATA});  // more urgent: runs at once
    sys_call(ctx, "sceKernelStartThread", {t, 12, 0});     // it returned: it can start again
    // The copy of an argument block at the very end of guest memory stays inside it.
    g_r_edge = sys_call(ctx, "sceKernelStartThread", {t, 16, 0x0FFFFFF8u});
    // Errors.
    const u32 lo = create_thread(ctx, test_entry(2), 0x30);
    sys_call(ctx, "sceKernelStartThread", {lo, 0, 0});
    g_r_again = sys_call(ctx, "sceKernelStartThread", {lo, 0, 0});
    g_r_self = sys_call(ctx, "sceKernelStartThread", {0, 0, 0});
    g_r_bad = sys_call(ctx, "sceKernelStartThread", {sys_call(ctx, "sceKernelCreateSema", {0, 0, 0, 1, 0}), 0, 0});
    // An argument block longer than the stack allows is refused; the thread stays dormant.
    const u32 small = create_thread(ctx, test_entry(2), 0x30, 0x200);
    g_r_big = sys_call(ctx, "sceKernelStartThread", {small, 400, DATA});
    g_big_state = thread_by_uid(small)->state;
    g_r_fits = sys_call(ctx, "sceKernelStartThread", {small, 384, DATA});
}
}  // namespace args

TEST_F(KernelThreadMan, StartThreadArguments) {
    register_double(test_entry(1), args::entry);
    register_double(test_entry(2), args::idle);
    run_main(args::main_fn);
    using namespace args;
    ASSERT_EQ(g_runs, 3);
    const u32 top = g_top;
    // With an argument block: a 16-byte aligned copy below top − 64, sp 64 below it.
    EXPECT_EQ(g_seen[0].a0, 12u);
    EXPECT_EQ(g_seen[0].a1, top - 64 - 16);
    EXPECT_EQ(g_seen[0].sp, top - 64 - 16 - 64);
    EXPECT_EQ(g_seen[0].ra, 0x08000000u);
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(g_seen[0].bytes[i], 0xA0 + i);
    // Restarted with no address: a1 = 0, sp = top − 128, FCR31 cleared.
    EXPECT_EQ(g_seen[1].a0, 12u);
    EXPECT_EQ(g_seen[1].a1, 0u);
    EXPECT_EQ(g_seen[1].sp, top - 128);
    EXPECT_EQ(g_seen[1].fcr31, 0u);
    EXPECT_EQ(g_r_edge, 0u);
    EXPECT_EQ(g_seen[2].a0, 16u);
    EXPECT_EQ(g_seen[2].a1, top - 64 - 16);
    EXPECT_EQ(g_r_again, 0x800201A4u);
    EXPECT_EQ(g_r_self, 0x800201A4u);
    EXPECT_EQ(g_r_bad, 0x800200CBu);
    EXPECT_EQ(g_r_big, 0x800200D2u);
    EXPECT_EQ(g_big_state, (u32)THREAD_DORMANT);
    EXPECT_EQ(g_r_fits, 0u);
}

// ---- Creation --------------------------------------------------------------------------------
namespace creation {
u32 g_id = 0, g_huge = 0, g_free_before = 0, g_free_after = 0, g_free_min = 0, g_id_long = 0, g_id_null = 0, g_id_escaped = 0;
u32 g_stack_word = 0;
void main_fn(CpuContext& ctx, u32) {
    std::string n = "worker";
    guest_write_bytes(DATA, n.c_str(), (u32)n.size() + 1);
    g_free_before = sys_call(ctx, "sceKernelTotalFreeMemSize");
    g_id = create_thread(ctx, test_entry(1), 0x30, 0x1001, DATA);
    g_free_after = sys_call(ctx, "sceKernelTotalFreeMemSize");
    g_stack_word = rd32(thread_by_uid(g_id)->stack_base);
    create_thread(ctx, test_entry(1), 0x30, 100);
    g_free_min = sys_call(ctx, "sceKernelTotalFreeMemSize");
    // A size near 4 GB does not wrap round to a small stack.
    g_huge = create_thread(ctx, test_entry(1), 0x30, 0xFFFFFFF0u);
    n = "a_name_that_is_longer_than_thirty_one_characters";
    guest_write_bytes(DATA, n.c_str(), (u32)n.size() + 1);
    g_id_long = create_thread(ctx, test_entry(1), 0x30, 0x200, DATA);
    g_id_null = create_thread(ctx, test_entry(1), 0x30, 0x200, 0);
    // A name with terminal controls and an 8-bit byte reaches the log escaped.
    n = "\x1b]0;x\x07\xff";
    guest_write_bytes(DATA, n.c_str(), (u32)n.size() + 1);
    g_id_escaped = create_thread(ctx, test_entry(1), 0x30, 0x200, DATA);
}
}  // namespace creation

TEST_F(KernelThreadMan, CreateThread) {
    run_main(creation::main_fn);
    using namespace creation;
    EXPECT_EQ(g_free_before - g_free_after, 0x1100u);
    EXPECT_EQ(g_free_after - g_free_min, 0x200u);
    EXPECT_EQ(g_stack_word, 0xFFFFFFFFu);
    EXPECT_EQ(g_huge, 0x80020190u);
    GuestThread* t = thread_by_uid(g_id);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "worker");
    EXPECT_EQ(t->state, (u32)THREAD_DORMANT);
    char line[96];
    std::snprintf(line, sizeof line, "CreateThread 'worker' entry=08900100 prio=30 stack=1001 -> %X", g_id);
    EXPECT_TRUE(log_contains(line));
    EXPECT_STREQ(thread_by_uid(g_id_long)->name, "a_name_that_is_longer_than_thir");
    EXPECT_STREQ(thread_by_uid(g_id_null)->name, "");
    std::snprintf(line, sizeof line, "CreateThread '\\x1B]0;x\\x07\\xFF' entry=08900100 prio=30 stack=200 -> %X",
                  g_id_escaped);
    EXPECT_TRUE(log_contains(line));
}

// ---- End, wait for end, delete ---------------------------------------------------------------
namespace ending {
constexpr u32 TVAR = DATA + 0x100;
u32 r_end_wait, r_end_again, r_exit_status, r_timeout, w_timeout, r_del_waiting, state_waiting, r_del, r_start_deleted;
u32 free_before_delete, free_after_delete, free_before_xd, free_after_xd, r_xd_lookup, r_wait_bad;
void returns77(CpuContext& ctx, u32) { ctx.r[R_V0] = 0x77; }
void exits55(CpuContext& ctx, u32) {
    sys_call(ctx, "sceKernelExitThread", {0x55});
    ADD_FAILURE() << "ExitThread returned";
}
void sleeps(CpuContext& ctx, u32) { sys_call(ctx, "sceKernelSleepThread"); }
void exit_deletes(CpuContext& ctx, u32) { sys_call(ctx, "sceKernelExitDeleteThread", {9}); }
void main_fn(CpuContext& ctx, u32) {
    const u32 w = create_thread(ctx, test_entry(1), 0x30);
    sys_call(ctx, "sceKernelStartThread", {w, 0, 0});
    r_end_wait = sys_call(ctx, "sceKernelWaitThreadEnd", {w, 0});  // waits; w runs and returns
    r_end_again = sys_call(ctx, "sceKernelWaitThreadEnd", {w, 0});  // already ended: at once
    const u32 x = create_thread(ctx, test_entry(2), 0x30);
    sys_call(ctx, "sceKernelStartThread", {x, 0, 0});
    r_exit_status = sys_call(ctx, "sceKernelWaitThreadEnd", {x, 0});
    // A sleeping thread never ends: the wait times out and clears the word. It is more urgent
    // than this one, so it is asleep before the wait starts however slowly the host runs.
    const u32 y = create_thread(ctx, test_entry(3), 0x10);
    sys_call(ctx, "sceKernelStartThread", {y, 0, 0});
    wr32(TVAR, 2000);
    r_timeout = sys_call(ctx, "sceKernelWaitThreadEnd", {y, TVAR});
    w_timeout = rd32(TVAR);
    r_del_waiting = sys_call(ctx, "sceKernelDeleteThread", {y});
    state_waiting = thread_by_uid(y)->state;
    // Deleting a dormant thread gives its stack back.
    free_before_delete = sys_call(ctx, "sceKernelTotalFreeMemSize");
    r_del = sys_call(ctx, "sceKernelDeleteThread", {w});
    free_after_delete = sys_call(ctx, "sceKernelTotalFreeMemSize");
    r_start_deleted = sys_call(ctx, "sceKernelStartThread", {w, 0, 0});
    // A thread that exits and deletes itself keeps its stack; its id is gone.
    const u32 z = create_thread(ctx, test_entry(4), 0x30);
    free_before_xd = sys_call(ctx, "sceKernelTotalFreeMemSize");
    sys_call(ctx, "sceKernelStartThread", {z, 0, 0});
    settle(ctx);
    free_after_xd = sys_call(ctx, "sceKernelTotalFreeMemSize");
    r_xd_lookup = sys_call(ctx, "sceKernelStartThread", {z, 0, 0});
    r_wait_bad = sys_call(ctx, "sceKernelWaitThreadEnd", {0x01001FFF, 0});
}
}  // namespace ending

TEST_F(KernelThreadMan, EndWaitAndDelete) {
    register_double(test_entry(1), ending::returns77);
    register_double(test_entry(2), ending::exits55);
    register_double(test_entry(3), ending::sleeps);
    register_double(test_entry(4), ending::exit_deletes);
    run_main(ending::main_fn);
    using namespace ending;
    EXPECT_EQ(r_end_wait, 0x77u);
    EXPECT_EQ(r_end_again, 0x77u);
    EXPECT_EQ(r_exit_status, 0x55u);
    EXPECT_EQ(r_timeout, 0x800201A8u);
    EXPECT_EQ(w_timeout, 0u);
    EXPECT_EQ(r_del_waiting, 0x800201A4u);
    EXPECT_EQ(state_waiting, (u32)THREAD_WAITING);
    EXPECT_EQ(r_del, 0u);
    EXPECT_EQ(free_after_delete - free_before_delete, 0x1000u);
    EXPECT_EQ(r_start_deleted, 0x800200CBu);
    EXPECT_EQ(free_after_xd, free_before_xd);
    EXPECT_EQ(r_xd_lookup, 0x800200CBu);
    EXPECT_EQ(r_wait_bad, 0x800200CBu);
}

namespace restart {
std::string g_fatal;
int g_runs = 0;
void exits(CpuContext& ctx, u32) {
    ++g_runs;
    try {
        sys_call(ctx, "sceKernelExitThread", {1});
    } catch (const FatalError& e) {
        g_fatal = e.what();
    }
}
void main_fn(CpuContext& ctx, u32) {
    const u32 t = create_thread(ctx, test_entry(1), 0x30);
    sys_call(ctx, "sceKernelStartThread", {t, 0, 0});
    settle(ctx);
    sys_call(ctx, "sceKernelStartThread", {t, 0, 0});  // ended in ExitThread: it resumes there
    settle(ctx);
}
}  // namespace restart

TEST_F(KernelThreadMan, RestartAfterExitThreadIsFatal) {
    register_double(test_entry(1), restart::exits);
    run_main(restart::main_fn);
    EXPECT_EQ(restart::g_runs, 1);
    EXPECT_EQ(restart::g_fatal, "restarted thread resumed in ExitThread");
}

// ---- Priorities, ids and the clock -----------------------------------------------------------
namespace prio {
std::string g_order;
u32 r_same, prio_same, r_bad, id_self, uid_cur, prio_copied, lo2_id;
u32 t_low, wide_lo, wide_hi;
u64 t_sys0, t_sys1;
void runs(CpuContext&, u32) { g_order += "R"; }
void main_fn(CpuContext& ctx, u32) {
    r_same = sys_call(ctx, "sceKernelChangeThreadPriority", {0, 0});
    prio_same = sys_call(ctx, "sceKernelGetThreadCurrentPriority");
    id_self = sys_call(ctx, "sceKernelGetThreadId");
    uid_cur = kernel_current_thread()->uid;
    const u32 lo = create_thread(ctx, test_entry(1), 0x30);
    sys_call(ctx, "sceKernelStartThread", {lo, 0, 0});
    g_order += "c";
    sys_call(ctx, "sceKernelChangeThreadPriority", {lo, 0x10});  // now more urgent: runs at once
    g_order += "m";
    lo2_id = create_thread(ctx, test_entry(1), 0x30);
    sys_call(ctx, "sceKernelChangeThreadPriority", {lo2_id, 0});  // takes the caller's priority
    prio_copied = thread_by_uid(lo2_id)->priority;
    r_bad = sys_call(ctx, "sceKernelChangeThreadPriority", {kernel_main_module_id(), 0x10});
    // The clock: 64-bit write, wide result, and the low word.
    sys_call(ctx, "sceKernelGetSystemTime", {DATA});
    t_sys0 = rd32(DATA) | (u64)rd32(DATA + 4) << 32;
    delay(ctx, 20000);
    sys_call(ctx, "sceKernelGetSystemTime", {DATA});
    t_sys1 = rd32(DATA) | (u64)rd32(DATA + 4) << 32;
    sys_call(ctx, "sceKernelGetSystemTimeWide");
    wide_lo = ctx.v0();
    wide_hi = ctx.v1();
    t_low = sys_call(ctx, "sceKernelGetSystemTimeLow");
}
}  // namespace prio

TEST_F(KernelThreadMan, PrioritiesIdsAndClock) {
    register_double(test_entry(1), prio::runs);
    run_main(prio::main_fn);
    using namespace prio;
    EXPECT_EQ(r_same, 0u);
    EXPECT_EQ(prio_same, 0x20u);
    EXPECT_EQ(id_self, uid_cur);
    EXPECT_EQ(g_order, "cRm");
    EXPECT_EQ(prio_copied, 0x20u);
    EXPECT_EQ(r_bad, 0x800200CBu);
    EXPECT_GE(t_sys1 - t_sys0, 20000u);
    const u64 wide = wide_lo | (u64)wide_hi << 32;
    EXPECT_GE(wide, t_sys1);
    EXPECT_GE(t_low, wide_lo);
}

}  // namespace

}  // namespace kernel_threadman_test
