// Semaphores, event flags, callbacks and fixed pools, driven by small guest programs.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/kernel/kernel.h"
#include "tests/support/kernel_harness.h"

namespace kernel_sync_test {

// All of this file is local to it.
namespace {

namespace {
constexpr u32 DATA = 0x08A00000;
std::vector<std::string> g_events;
void ev(const std::string& s) { g_events.push_back(s); }
using Events = std::vector<std::string>;

void start(CpuContext& ctx, u32 id, u32 arg = 0) {
    wr32(DATA + 0x400 + 4 * (id & 0xFF), arg);  // each thread finds its argument via a1
    sys_call(ctx, "sceKernelStartThread", {id, 4, DATA + 0x400 + 4 * (id & 0xFF)});
}
u32 arg_of(CpuContext& ctx) { return rd32(ctx.a1()); }
}  // namespace

// Each test records its own events (tests may share a process).
class KernelSync : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        g_events.clear();
    }
};

// ---- Semaphores ------------------------------------------------------------------------------
namespace sema_basic {
u32 r[12];
i32 counts[4];
u32 g_sema;
void waiter(CpuContext& ctx, u32) { r[0] = sys_call(ctx, "sceKernelWaitSema", {g_sema, 1, 0}); }
void main_fn(CpuContext& ctx, u32) {
    g_sema = sys_call(ctx, "sceKernelCreateSema", {0, 0, 0, 1, 0});
    start(ctx, create_thread(ctx, test_entry(1), 0x10));  // waits at once
    r[1] = sys_call(ctx, "sceKernelSignalSema", {g_sema, 1});  // serves the waiter: count stays 0
    counts[0] = (i32)sys_call(ctx, "sceKernelPollSema", {g_sema, 1});
    r[2] = sys_call(ctx, "sceKernelSignalSema", {g_sema, 1});
    r[3] = sys_call(ctx, "sceKernelSignalSema", {g_sema, 1});  // above the maximum
    // Signals are added in 64 bits: a huge signal is an overflow, never a wrap.
    r[4] = sys_call(ctx, "sceKernelSignalSema", {g_sema, 0xFFFFFFFFu});
    r[5] = sys_call(ctx, "sceKernelPollSema", {g_sema, 1});
    r[6] = sys_call(ctx, "sceKernelPollSema", {g_sema, 1});
    r[7] = sys_call(ctx, "sceKernelPollSema", {g_sema, 0xFFFFFFFFu});  // never enough
    const u32 big = sys_call(ctx, "sceKernelCreateSema", {0, 0, 0x7FFFFFF0, 0x7FFFFFFF, 0});
    r[8] = sys_call(ctx, "sceKernelSignalSema", {big, 0x10});
    r[9] = sys_call(ctx, "sceKernelSignalSema", {big, 0xF});
    r[10] = sys_call(ctx, "sceKernelSignalSema", {kernel_main_module_id(), 1});
    r[11] = sys_call(ctx, "sceKernelWaitSema", {0x01001FFF, 1, 0});
}
}  // namespace sema_basic

TEST_F(KernelSync, SemaphoreCountsAndErrors) {
    register_double(test_entry(1), sema_basic::waiter);
    run_main(sema_basic::main_fn);
    using namespace sema_basic;
    EXPECT_EQ(r[0], 0u);
    EXPECT_EQ(r[1], 0u);
    EXPECT_EQ((u32)counts[0], 0x800201ADu);  // the signal went to the waiter
    EXPECT_EQ(r[2], 0u);
    EXPECT_EQ(r[3], 0x800201AEu);
    EXPECT_EQ(r[4], 0x800201AEu);
    EXPECT_EQ(r[5], 0u);
    EXPECT_EQ(r[6], 0x800201ADu);
    EXPECT_EQ(r[7], 0x800201ADu);
    EXPECT_EQ(r[8], 0x800201AEu);
    EXPECT_EQ(r[9], 0u);
    EXPECT_EQ(r[10], 0x800200CBu);
    EXPECT_EQ(r[11], 0x800200CBu);
}

// Count 0; one waiter asks for 3 at priority 0x10, another for 1 at 0x20; then a signal of 2.
namespace sema_serve {
u32 g_sema, g_attr;
i32 g_count_after = -1;
void want(CpuContext& ctx, u32) {
    const u32 n = arg_of(ctx);
    const u32 r = sys_call(ctx, "sceKernelWaitSema", {g_sema, n, 0});
    ev("got " + std::to_string(n) + (r == 0 ? "" : " err"));
}
void main_fn(CpuContext& ctx, u32) {
    g_sema = sys_call(ctx, "sceKernelCreateSema", {0, g_attr, 0, 10, 0});
    start(ctx, create_thread(ctx, test_entry(1), 0x10), 3);
    start(ctx, create_thread(ctx, test_entry(1), 0x20), 1);
    settle(ctx);  // both wait now
    sys_call(ctx, "sceKernelSignalSema", {g_sema, 2});
    ev("signalled");
    settle(ctx);
    g_count_after = 0;
    while (sys_call(ctx, "sceKernelPollSema", {g_sema, 1}) == 0) ++g_count_after;
}
}  // namespace sema_serve

class KernelSyncSemaServe : public KernelSync, public ::testing::WithParamInterface<u32> {};

TEST_P(KernelSyncSemaServe, ServeOrderFollowsAttribute) {
    sema_serve::g_attr = GetParam();
    register_double(test_entry(1), sema_serve::want);
    run_main(sema_serve::main_fn);
    if (GetParam() & 0x100) {
        EXPECT_EQ(g_events, (Events{"signalled", "got 1"}));
        EXPECT_EQ(sema_serve::g_count_after, 1);
    } else {
        EXPECT_EQ(g_events, (Events{"signalled"}));
        EXPECT_EQ(sema_serve::g_count_after, 2);
    }
}
INSTANTIATE_TEST_SUITE_P(Kernel, KernelSyncSemaServe, ::testing::Values(0u, 0x100u));

namespace sema_order {
u32 g_sema;
u32 g_r_urgent_take = 1;
void want(CpuContext& ctx, u32) {
    const u32 me = arg_of(ctx);
    const u32 r = sys_call(ctx, "sceKernelWaitSema", {g_sema, me == 9 ? 5u : 1u, 0});
    ev("T" + std::to_string(me) + (r == 0 ? "" : " deleted"));
}
void main_fn(CpuContext& ctx, u32) {
    g_sema = sys_call(ctx, "sceKernelCreateSema", {0, 0, 0, 10, 0});
    const u32 t1 = create_thread(ctx, test_entry(1), 0x30);
    const u32 t2 = create_thread(ctx, test_entry(1), 0x30);
    // T2 begins to wait first, but T1 was created first: T1 is served first.
    start(ctx, t2, 2);
    settle(ctx);
    start(ctx, t1, 1);
    settle(ctx);
    sys_call(ctx, "sceKernelSignalSema", {g_sema, 2});
    settle(ctx);
    // A more urgent thread waiting for more does not stop a caller whose count suffices.
    start(ctx, create_thread(ctx, test_entry(1), 0x10), 9);
    sys_call(ctx, "sceKernelSignalSema", {g_sema, 2});
    g_r_urgent_take = sys_call(ctx, "sceKernelWaitSema", {g_sema, 2, 0});
    ev("main took 2");
    sys_call(ctx, "sceKernelDeleteSema", {g_sema});  // wakes T9 with "deleted"
    ev("deleted");
}
}  // namespace sema_order

TEST_F(KernelSync, SemaphoreServeOrderAndDeletion) {
    register_double(test_entry(1), sema_order::want);
    run_main(sema_order::main_fn);
    EXPECT_EQ(sema_order::g_r_urgent_take, 0u);
    EXPECT_EQ(g_events, (Events{"T1", "T2", "main took 2", "T9 deleted", "deleted"}));
}

// ---- Event flags -----------------------------------------------------------------------------
namespace evf_modes {
struct Case {
    u32 pattern, bits, mode;
    bool ok;
    u32 after;
};
// Immediate waits: the condition, the pattern written out and the clears.
const Case kCases[] = {
    {0x3, 0x3, 0x00, true, 0x3},     // AND, all present
    {0x1, 0x3, 0x00, false, 0x1},    // AND, one missing
    {0x1, 0x3, 0x01, true, 0x1},     // OR
    {0x4, 0x3, 0x01, false, 0x4},    // OR, none present
    {0x7, 0x3, 0x20, true, 0x4},     // clear the waited bits
    {0x7, 0x3, 0x10, true, 0x0},     // clear all
    {0x7, 0x1, 0x31, true, 0x0},     // both clears, OR
    {0x5, 0x0, 0x00, true, 0x5},     // bits 0 in AND mode: met at once
};
u32 r_wait[8], out_wait[8], after_wait[8], r_poll[8], out_poll[8], after_poll[8];
u32 r_clear, after_clear, r_bad[3];
void main_fn(CpuContext& ctx, u32) {
    for (u32 i = 0; i < 8; ++i) {
        const Case& c = kCases[i];
        const u32 f = sys_call(ctx, "sceKernelCreateEventFlag", {0, 0, c.pattern, 0});
        const u32 g = sys_call(ctx, "sceKernelCreateEventFlag", {0, 0, c.pattern, 0});
        wr32(DATA, 0xEEEEEEEE);
        wr32(DATA + 8, 0);  // timeout word 0: a wait that is not met times out at once
        r_wait[i] = sys_call(ctx, "sceKernelWaitEventFlag", {f, c.bits, c.mode, DATA, DATA + 8});
        out_wait[i] = rd32(DATA);
        wr32(DATA + 4, 0xEEEEEEEE);
        r_poll[i] = sys_call(ctx, "sceKernelPollEventFlag", {g, c.bits, c.mode, DATA + 4});
        out_poll[i] = rd32(DATA + 4);
        after_wait[i] = sys_call(ctx, "sceKernelPollEventFlag", {f, 0, 0, DATA}) == 0 ? rd32(DATA) : 0xBAD;
        after_poll[i] = sys_call(ctx, "sceKernelPollEventFlag", {g, 0, 0, DATA}) == 0 ? rd32(DATA) : 0xBAD;
    }
    const u32 f = sys_call(ctx, "sceKernelCreateEventFlag", {0, 0, 0xF0F0, 0});
    r_clear = sys_call(ctx, "sceKernelClearEventFlag", {f, 0xFF00});
    sys_call(ctx, "sceKernelPollEventFlag", {f, 0, 0, DATA});
    after_clear = rd32(DATA);
    r_bad[0] = sys_call(ctx, "sceKernelSetEventFlag", {kernel_main_module_id(), 1});
    r_bad[1] = sys_call(ctx, "sceKernelWaitEventFlag", {0x01000004 + 0x100, 1, 0, 0, 0});
    r_bad[2] = sys_call(ctx, "sceKernelDeleteEventFlag", {0});
}
}  // namespace evf_modes

TEST_F(KernelSync, EventFlagModesAndClears) {
    run_main(evf_modes::main_fn);
    using namespace evf_modes;
    for (u32 i = 0; i < 8; ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(i);
        if (c.ok) {
            EXPECT_EQ(r_wait[i], 0u);
            EXPECT_EQ(out_wait[i], c.pattern);  // the pattern before the clears
            EXPECT_EQ(r_poll[i], 0u);
        } else {
            EXPECT_EQ(r_wait[i], 0x800201A8u);
            EXPECT_EQ(out_wait[i], 0xEEEEEEEEu);  // a timed-out wait writes nothing
            EXPECT_EQ(r_poll[i], 0x800201AFu);
        }
        EXPECT_EQ(out_poll[i], c.pattern);  // a failed poll still writes the pattern
        EXPECT_EQ(after_wait[i], c.after);
        EXPECT_EQ(after_poll[i], c.after);
    }
    EXPECT_EQ(r_clear, 0u);
    EXPECT_EQ(after_clear, 0xF000u);
    for (u32 r : r_bad) EXPECT_EQ(r, 0x800200CBu);
}

// Starting from pattern 0, A (more urgent) wants both bits 0x3 and clears everything when
// served; B wants bit 0x1 alone. Setting 0x3 wakes only A, whose clear leaves B blocked until
// the flag is deleted.
namespace evf_serve {
u32 g_flag, g_out_a, g_out_b = 0xEEEEEEEE, g_pattern_after;
void a(CpuContext& ctx, u32) {
    const u32 r = sys_call(ctx, "sceKernelWaitEventFlag", {g_flag, 0x3, 0x10, DATA, 0});
    g_out_a = rd32(DATA);
    ev(r == 0 ? "A" : "A err");
}
void b(CpuContext& ctx, u32) {
    const u32 r = sys_call(ctx, "sceKernelWaitEventFlagCB", {g_flag, 0x1, 0x01, DATA + 4, 0});
    ev(r == 0x800201B5u ? "B deleted" : "B");
}
void main_fn(CpuContext& ctx, u32) {
    g_flag = sys_call(ctx, "sceKernelCreateEventFlag", {0, 0, 0, 0});
    start(ctx, create_thread(ctx, test_entry(1), 0x28));  // A, the more urgent
    start(ctx, create_thread(ctx, test_entry(2), 0x2C));  // B
    settle(ctx);                              // both wait now
    sys_call(ctx, "sceKernelSetEventFlag", {g_flag, 0x3});
    settle(ctx);
    sys_call(ctx, "sceKernelPollEventFlag", {g_flag, 0, 0, DATA + 8});
    g_pattern_after = rd32(DATA + 8);
    g_out_b = rd32(DATA + 4);
    ev("delete");
    sys_call(ctx, "sceKernelDeleteEventFlag", {g_flag});
    settle(ctx);
}
}  // namespace evf_serve

TEST_F(KernelSync, EventFlagServesInPriorityOrderAndDeletionWakes) {
    register_double(test_entry(1), evf_serve::a);
    register_double(test_entry(2), evf_serve::b);
    run_main(evf_serve::main_fn);
    using namespace evf_serve;
    EXPECT_EQ(g_events, (Events{"A", "delete", "B deleted"}));
    EXPECT_EQ(g_out_a, 0x3u);
    EXPECT_EQ(g_pattern_after, 0u);
    EXPECT_EQ(g_out_b, 0u);  // B was never served: nothing was written for it
}

// ---- Even ids name the object of the odd id below them, in waits, wakes and deletes -------------
namespace alias_ids {
struct Case {
    const char* what;
    bool flag;       // event flag, else semaphore
    u32 wait_delta;  // added to the object's id by the waiter
    u32 act_delta;   // added to it by the thread that wakes or deletes
    bool remove;     // delete, else signal / set
    u32 expected;
};
const Case kCases[] = {
    {"sema: wait on the alias, signal the id", false, 1, 0, false, 0},
    {"sema: wait on the id, signal the alias", false, 0, 1, false, 0},
    {"sema: wait on the id, delete the alias", false, 0, 1, true, PSP_ERR_WAIT_DELETE},
    {"sema: wait on the alias, delete the id", false, 1, 0, true, PSP_ERR_WAIT_DELETE},
    {"flag: wait on the alias, set the id", true, 1, 0, false, 0},
    {"flag: wait on the id, set the alias", true, 0, 1, false, 0},
    {"flag: wait on the id, delete the alias", true, 0, 1, true, PSP_ERR_WAIT_DELETE},
    {"flag: wait on the alias, delete the id", true, 1, 0, true, PSP_ERR_WAIT_DELETE},
};
constexpr u32 TVAR = DATA + 0x100;
const Case* g_case = nullptr;
u32 g_object = 0;
u32 g_result[sizeof kCases / sizeof kCases[0]];
u32 g_index = 0;

void waiter(CpuContext& ctx, u32) {
    // The timeout only bounds a failure: a served wait ends long before it.
    wr32(TVAR, 2000000);
    const u32 id = g_object + g_case->wait_delta;
    g_result[g_index] = g_case->flag ? sys_call(ctx, "sceKernelWaitEventFlag", {id, 1, 0, 0, TVAR})
                                     : sys_call(ctx, "sceKernelWaitSema", {id, 1, TVAR});
}
void main_fn(CpuContext& ctx, u32) {
    for (g_index = 0; g_index < sizeof kCases / sizeof kCases[0]; ++g_index) {
        g_case = &kCases[g_index];
        g_object = g_case->flag ? sys_call(ctx, "sceKernelCreateEventFlag", {0, 0x200, 0, 0})
                                : sys_call(ctx, "sceKernelCreateSema", {0, 0, 0, 1, 0});
        const u32 t = create_thread(ctx, test_entry(1), 0x10);
        start(ctx, t);  // more urgent: runs now and blocks
        const u32 id = g_object + g_case->act_delta;
        if (g_case->remove)
            sys_call(ctx, g_case->flag ? "sceKernelDeleteEventFlag" : "sceKernelDeleteSema", {id});
        else
            sys_call(ctx, g_case->flag ? "sceKernelSetEventFlag" : "sceKernelSignalSema", {id, 1});
        sys_call(ctx, "sceKernelWaitThreadEnd", {t, 0});
    }
}
}  // namespace alias_ids

TEST_F(KernelSync, EvenIdAliasesReachTheWaitersOfTheirObject) {
    register_double(test_entry(1), alias_ids::waiter);
    run_main(alias_ids::main_fn);
    EXPECT_EQ(fatal_message, "");
    for (u32 i = 0; i < sizeof alias_ids::kCases / sizeof alias_ids::kCases[0]; ++i)
        EXPECT_EQ(alias_ids::g_result[i], alias_ids::kCases[i].expected) << alias_ids::kCases[i].what;
}

// ---- Callbacks ---------------------------------------------------------------------------------
namespace callbacks {
u32 r_del_other, r_sema_after, r_del_cb, r_del_range, cb_kind_gone;
void main_fn(CpuContext& ctx, u32) {
    const u32 cb = sys_call(ctx, "sceKernelCreateCallback", {0, 0x08900000, 7});
    const u32 s = sys_call(ctx, "sceKernelCreateSema", {0, 0, 1, 1, 0});
    // Deleting a semaphore's id as a callback empties its slot all the same: the id names
    // nothing afterwards.
    r_del_other = sys_call(ctx, "sceKernelDeleteCallback", {s});
    r_sema_after = sys_call(ctx, "sceKernelPollSema", {s, 1});
    r_del_cb = sys_call(ctx, "sceKernelDeleteCallback", {cb});
    cb_kind_gone = kobj_lookup(cb, KOBJ_CALLBACK) == nullptr;
    r_del_range = sys_call(ctx, "sceKernelDeleteCallback", {5});
}
}  // namespace callbacks

TEST_F(KernelSync, DeleteCallbackFreesTheSlotOfAnyIdInRange) {
    run_main(callbacks::main_fn);
    using namespace callbacks;
    EXPECT_EQ(r_del_other, 0u);
    EXPECT_EQ(r_sema_after, PSP_ERR_BAD_ID);
    EXPECT_EQ(r_del_cb, 0u);
    EXPECT_TRUE(cb_kind_gone);
    EXPECT_EQ(r_del_range, 0u);
}

// ---- Fixed pools -----------------------------------------------------------------------------
namespace pools {
u32 blocks[5], r_alloc[5], r_free_below, r_realloc, again, r_over, r_huge, r_zero_n, r_bad, high_base;
u32 free_before, free_after;
void main_fn(CpuContext& ctx, u32) {
    free_before = sys_call(ctx, "sceKernelTotalFreeMemSize");
    const u32 p = sys_call(ctx, "sceKernelCreateFpl", {0, 2, 0, 10, 4, 0});
    free_after = sys_call(ctx, "sceKernelTotalFreeMemSize");
    for (u32 i = 0; i < 5; ++i) {
        r_alloc[i] = sys_call(ctx, "sceKernelTryAllocateFpl", {p, DATA + 4 * i});
        blocks[i] = rd32(DATA + 4 * i);
    }
    r_free_below = sys_call(ctx, "sceKernelFreeFpl", {p, blocks[0] - 12});  // below the base: nothing
    sys_call(ctx, "sceKernelFreeFpl", {p, blocks[1]});
    r_realloc = sys_call(ctx, "sceKernelTryAllocateFpl", {p, DATA + 0x40});
    again = rd32(DATA + 0x40);
    // Block size × count is computed in 64 bits: an overflow is "no memory".
    r_over = sys_call(ctx, "sceKernelCreateFpl", {0, 2, 0, 0x40000000, 8, 0});
    r_huge = sys_call(ctx, "sceKernelCreateFpl", {0, 2, 0, 0xFFFFFFFFu, 1, 0});
    r_zero_n = sys_call(ctx, "sceKernelCreateFpl", {0, 2, 0, 0, 0xFFFFFFFFu, 0});
    const u32 hp = sys_call(ctx, "sceKernelCreateFpl", {0, 2, 0x4000, 0x100, 1, 0});
    sys_call(ctx, "sceKernelTryAllocateFpl", {hp, DATA + 0x44});
    high_base = rd32(DATA + 0x44);
    r_bad = sys_call(ctx, "sceKernelTryAllocateFpl", {kernel_main_module_id(), DATA});
}
}  // namespace pools

TEST_F(KernelSync, FixedPools) {
    run_main(pools::main_fn);
    using namespace pools;
    EXPECT_EQ(free_before - free_after, 0x100u);  // 4 blocks of 12 bytes in one 256-byte block
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(r_alloc[i], 0u);
        EXPECT_EQ(blocks[i], 0x08DF0000u + 12 * i);
    }
    EXPECT_EQ(r_alloc[4], 0x800201B0u);
    EXPECT_EQ(r_free_below, 0u);
    EXPECT_EQ(r_realloc, 0u);
    EXPECT_EQ(again, blocks[1]);
    EXPECT_EQ(r_over, 0x80020190u);
    EXPECT_EQ(r_huge, 0x80020190u);
    EXPECT_EQ(r_zero_n, 0x80020190u);
    EXPECT_EQ(high_base, 0x09FC0000u - 0x100u);  // just below the main thread's stack
    EXPECT_EQ(r_bad, 0x800200CBu);
}

}  // namespace

}  // namespace kernel_sync_test
