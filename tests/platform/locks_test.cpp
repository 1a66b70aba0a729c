// RecursiveMutex, the heap lock and the wrappers for threads, sleeping and event flags, on the real
// kernel, across guest threads.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/platform/platform.h"
#include "runtime/kernel/kernel.h"
#include "tests/platform/platform_fixture.h"

namespace platform_locks_test {

namespace {
// Runs guest-side bodies on the emulated kernel to check locking, thread start, sleeping and event
// flags. Most tests bind second-thread bodies to test_entry slots, run a main body through
// run_main, and assert only after it returns. The bodies report through file-level globals, so the
// assertions read recorded values rather than live state. Order matters inside each main: settle
// lets the other threads run, and values are copied out before and after it to tell blocked from
// finished.
constexpr u32 MUTEX = 0x08A00000u;     // a RecursiveMutex record
constexpr u32 FLAG_WORD = 0x08A00100u; // a word holding an event-flag id
// Guest address of the name text that spawn passes. Tests that look a thread up by name write the
// text here first.
constexpr u32 NAME = 0x08A00200u;

void spawn_seen_clear();

// The spawn records start empty in each test (tests may share a process).
class LocksTest : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        spawn_seen_clear();
    }
};

// Calls thread_spawn as guest code would, with name, entry and argument in a0 to a2. The tests
// expect 1 for a started thread and 0 for a failure, so the result is not a thread id.
u32 spawn(CpuContext& ctx, u32 entry, u32 argument) {
    ctx.a0() = NAME;
    ctx.a1() = entry;
    ctx.a2() = argument;
    thread_spawn(ctx, 0);
    return ctx.v0();
}

u32 my_id(CpuContext& ctx) { return call_guest(ctx, thread_id_current); }

// ---- Recursion counts and ownership across two threads ----------------------------------------------
struct Snapshot {
    // In snapshot 5 the sema field carries the result of a poll instead of a semaphore id.
    MutexWords m;
    bool b_holds;
};
// Filled in the order of the numbered steps in recursion_main; the test reads it by those indices.
std::vector<Snapshot> g_snaps;
u32 g_waits_for_two_locks = 0;
u32 g_main_id = 0, g_b_id = 0;
i32 g_b_count_seen = 0, g_b_owner_seen = 0;
bool g_b_holds = false;
u32 g_spawned = 0;

// Copies the mutex words together with B's flag at the same moment, so a snapshot shows both who
// owns the lock and whether B got past it.
void take(CpuContext& ctx) { g_snaps.push_back({mutex_words(MUTEX), g_b_holds}); }

// Takes the lock twice and records owner and count while both are held. g_b_holds turns true only
// after the second lock returns, so it stays false as long as B is blocked in the first.
void thread_b(CpuContext& ctx, u32) {
    const u32 m = ctx.a0();  // the spawn argument
    g_b_id = my_id(ctx);
    recursive_lock(ctx, m);
    recursive_lock(ctx, m);
    g_b_holds = true;
    g_b_owner_seen = (i32)rd32(m + rmutex::owner.offset);
    g_b_count_seen = (i32)rd32(m + rmutex::count.offset);
    recursive_unlock(ctx, m);
    recursive_unlock(ctx, m);
    g_b_holds = false;
}

void recursion_main(CpuContext& ctx, u32) {
    g_main_id = my_id(ctx);
    // Initial count 1 and maximum 1 make the semaphore start out free, matching the owner of -1
    // and count of 0 written next.
    wr32(MUTEX + rmutex::sema.offset, sys_call(ctx, "sceKernelCreateSema", {0, 0, 1, 1, 0}));
    wr32(MUTEX + rmutex::owner.offset, 0xFFFFFFFF);
    wr32(MUTEX + rmutex::count.offset, 0);

    // The counter is compared with this baseline. Two locks by the same thread must add one wait,
    // because a second wait on a semaphore already at 0 would block the owner on itself.
    const u32 waits0 = calls_of("sceKernelWaitSema");
    recursive_lock(ctx, MUTEX);
    recursive_lock(ctx, MUTEX);
    g_waits_for_two_locks = calls_of("sceKernelWaitSema") - waits0;
    take(ctx);  // 0: held twice by main

    g_spawned = spawn(ctx, test_entry(1), MUTEX);  // B runs at once and blocks on the semaphore
    take(ctx);  // 1: B waits
    recursive_unlock(ctx, MUTEX);
    // B gets its chance to run here. Without it, the next snapshot would show B outside the lock
    // merely because it had not been scheduled.
    settle(ctx);
    take(ctx);  // 2: still held once by main; B still waits
    recursive_unlock(ctx, MUTEX);
    take(ctx);  // 3: released; B is granted the semaphore but has not run yet
    settle(ctx);
    take(ctx);  // 4: B took it twice, released it twice and ended
    // A poll never blocks: it returns 0 if it could take the one count and an error otherwise. A
    // result of 0 therefore shows that the locks and unlocks balanced.
    const u32 poll = sys_call(ctx, "sceKernelPollSema", {rd32(MUTEX), 1});
    g_snaps.push_back({{poll, 0, 0}, false});  // 5: the semaphore is back to 1
}

TEST_F(LocksTest, RecursionCountsAndOwnershipAcrossTwoThreads) {
    register_double(test_entry(1), thread_b);
    run_main(recursion_main);
    ASSERT_EQ(fatal_message, "");
    // Must stop the test on a mismatch, since the checks below index g_snaps up to 5.
    ASSERT_EQ(g_snaps.size(), 6u);
    EXPECT_EQ(g_waits_for_two_locks, 1u);
    EXPECT_EQ(g_spawned, 1u);
    const i32 main_id = (i32)g_main_id;
    EXPECT_EQ(g_snaps[0].m.owner, main_id);
    EXPECT_EQ(g_snaps[0].m.count, 2);
    EXPECT_EQ(g_snaps[1].m.owner, main_id);
    EXPECT_EQ(g_snaps[1].m.count, 2);
    EXPECT_FALSE(g_snaps[1].b_holds);
    EXPECT_EQ(g_snaps[2].m.owner, main_id);
    EXPECT_EQ(g_snaps[2].m.count, 1);
    EXPECT_FALSE(g_snaps[2].b_holds);
    // The owner is -1 although the semaphore has already gone to B: B writes itself into the
    // record only when it runs again, after the next settle.
    EXPECT_EQ(g_snaps[3].m.owner, -1);
    EXPECT_EQ(g_snaps[3].m.count, 0);
    EXPECT_EQ(g_b_owner_seen, (i32)g_b_id);
    EXPECT_EQ(g_b_count_seen, 2);
    EXPECT_EQ(g_snaps[4].m.owner, -1);
    EXPECT_EQ(g_snaps[4].m.count, 0);
    EXPECT_EQ(g_snaps[5].m.sema, 0u);
    // If both threads had the same id, the owner checks above would not tell them apart.
    EXPECT_NE(g_main_id, g_b_id);
}

// ---- The heap's lock ----------------------------------------------------------------------------------
struct HeapLockResult {
    // Fields expected to end at 0 start at 0xFF, so a main body that never reached them fails the
    // test instead of passing by default.
    u32 created_while_inactive = 0xFF, depth_while_inactive = 0xFF, signals_for_idle_unlock = 0xFF;
    MutexWords once{}, twice{}, released{};
    u32 depth_twice = 0, depth_released = 0xFF, waits_for_two = 0, sema_calls = 0;
    u32 mutex_addr = 0, signals_for_skipped = 0xFF, depth_skipped = 0xFF;
};
HeapLockResult g_hl;

// Goes through three phases: locking off, a nested lock and unlock with locking on, and a lock
// skipped while off followed by an unlock while on.
void heap_lock_main(CpuContext& ctx, u32) {
    // Inactive: nothing is created or counted.
    wr8(entry::heap_threads_active.addr, 0);
    heap_lock(ctx, 0);
    g_hl.created_while_inactive = rd8(entry::heap_mutex_created.addr);
    g_hl.depth_while_inactive = rd32(entry::heap_lock_depth.addr);
    const u32 signals0 = calls_of("sceKernelSignalSema");
    heap_unlock(ctx, 0);  // depth 0: nothing
    g_hl.signals_for_idle_unlock = calls_of("sceKernelSignalSema") - signals0;

    wr8(entry::heap_threads_active.addr, 1);
    // The depth goes 0, 1, 2 and back to 0 below, while the semaphore is waited on just for the
    // first of the two locks.
    const u32 waits0 = calls_of("sceKernelWaitSema");
    heap_lock(ctx, 0);
    g_hl.once = mutex_words(entry::heap_mutex);
    heap_lock(ctx, 0);
    g_hl.twice = mutex_words(entry::heap_mutex);
    g_hl.depth_twice = rd32(entry::heap_lock_depth.addr);
    g_hl.waits_for_two = calls_of("sceKernelWaitSema") - waits0;
    heap_unlock(ctx, 0);
    heap_unlock(ctx, 0);
    g_hl.released = mutex_words(entry::heap_mutex);
    g_hl.depth_released = rd32(entry::heap_lock_depth.addr);
    // A total with no baseline subtracted, so the expected 1 also rules out a creation during the
    // inactive phase.
    g_hl.sema_calls = calls_of("sceKernelCreateSema");
    g_hl.mutex_addr = call_guest(ctx, heap_mutex_get);

    // Turning locking on later must not release a lock that was skipped while it was off.
    wr8(entry::heap_threads_active.addr, 0);
    heap_lock(ctx, 0);
    wr8(entry::heap_threads_active.addr, 1);
    const u32 signals1 = calls_of("sceKernelSignalSema");
    // The skipped lock left the depth at 0, so this unlock must neither signal nor count down. A
    // signal here would release a lock nobody took, and a decrement would wrap the unsigned depth
    // to 0xFFFFFFFF.
    heap_unlock(ctx, 0);
    g_hl.signals_for_skipped = calls_of("sceKernelSignalSema") - signals1;
    g_hl.depth_skipped = rd32(entry::heap_lock_depth.addr);
}

TEST_F(LocksTest, HeapLockOnlyWhileThreadsAreActive) {
    run_main(heap_lock_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_hl.created_while_inactive, 0u);
    EXPECT_EQ(g_hl.depth_while_inactive, 0u);
    EXPECT_EQ(g_hl.signals_for_idle_unlock, 0u);
    EXPECT_NE(g_hl.once.sema, 0u);
    EXPECT_EQ(g_hl.once.count, 1);
    EXPECT_EQ(g_hl.twice.owner, g_hl.once.owner);
    EXPECT_EQ(g_hl.twice.count, 2);
    EXPECT_EQ(g_hl.depth_twice, 2u);
    EXPECT_EQ(g_hl.waits_for_two, 1u);
    EXPECT_EQ(g_hl.released.owner, -1);
    EXPECT_EQ(g_hl.released.count, 0);
    EXPECT_EQ(g_hl.depth_released, 0u);
    EXPECT_EQ(g_hl.sema_calls, 1u);  // created once, on first use
    EXPECT_EQ(g_hl.mutex_addr, entry::heap_mutex);
    EXPECT_EQ(g_hl.signals_for_skipped, 0u);
    EXPECT_EQ(g_hl.depth_skipped, 0u);
    // Pins the creation arguments: the name's address, attribute 0, initial count 1 and maximum 1.
    EXPECT_TRUE(log_contains("sceKernelCreateSema(08C035E4, 00000000, 00000001, 00000001)"));
}

// An allocation on another thread waits while this thread holds the heap lock.
u32 g_alloc_result = 0xFFFFFFFF;
// Copy of g_alloc_result taken while main still holds the lock. 0xFFFFFFFF means the allocation
// has not returned; 0 could not serve for that, since it would read as a failed allocation.
u32 g_alloc_seen_while_held = 0xFFFFFFFF;
// The assignment happens after mem_alloc returns, so a thread blocked on the heap lock leaves the
// starting value in place.
void allocating_thread(CpuContext& ctx, u32) { g_alloc_result = call_guest(ctx, mem_alloc, 100); }

void heap_contention_main(CpuContext& ctx, u32) {
    wr8(entry::heap_threads_active.addr, 1);
    heap_lock(ctx, 0);
    spawn(ctx, test_entry(2), 0);
    // Lets the new thread run up to the held lock, so that the copy on the next step proves
    // waiting and not just a late start.
    settle(ctx);
    g_alloc_seen_while_held = g_alloc_result;
    heap_unlock(ctx, 0);
    settle(ctx);
}

TEST_F(LocksTest, AllocationWaitsForTheHeapLockOfAnotherThread) {
    register_double(test_entry(2), allocating_thread);
    run_main(heap_contention_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_alloc_seen_while_held, 0xFFFFFFFFu);
    EXPECT_NE(g_alloc_result, 0xFFFFFFFFu);
    EXPECT_NE(g_alloc_result, 0u);
    // Depth 0 and owner -1 show that the allocating thread also gave back the lock it took after
    // main's release.
    EXPECT_EQ(rd32(entry::heap_lock_depth.addr), 0u);
    EXPECT_EQ(mutex_words(entry::heap_mutex).owner, -1);
}

// The entry points skip the hooks only where they would do nothing: with locking off, an
// allocation takes no lock, yet its unlock still runs while a lock taken earlier is counted.
struct HookSkipResult {
    u32 waits_while_off = 0xFF, created_while_off = 0xFF, depth_before = 0xFF, depth_after = 0xFF;
    u32 signals = 0xFF, block = 0;
    MutexWords after{};
};
HookSkipResult g_hs;

// First allocates and frees with locking off, which must touch no semaphore. Then it takes a lock
// with locking on, switches locking off and allocates once more.
void hook_skip_main(CpuContext& ctx, u32) {
    wr8(entry::heap_threads_active.addr, 0);
    const u32 waits0 = calls_of("sceKernelWaitSema");
    call_guest(ctx, mem_free, call_guest(ctx, mem_alloc, 40));
    g_hs.waits_while_off = calls_of("sceKernelWaitSema") - waits0;
    g_hs.created_while_off = rd8(entry::heap_mutex_created.addr);

    wr8(entry::heap_threads_active.addr, 1);
    heap_lock(ctx, 0);
    // Locking goes off only after the lock has been counted, which leaves depth 1 with the flag at
    // 0. In that state the allocation skips its lock but must still run its unlock.
    wr8(entry::heap_threads_active.addr, 0);
    g_hs.depth_before = rd32(entry::heap_lock_depth.addr);
    // Baseline and difference enclose just the allocation, so the one signal can only come from
    // its unlock, which takes the depth from 1 to 0.
    const u32 signals0 = calls_of("sceKernelSignalSema");
    g_hs.block = call_guest(ctx, mem_alloc, 40);
    g_hs.signals = calls_of("sceKernelSignalSema") - signals0;
    g_hs.depth_after = rd32(entry::heap_lock_depth.addr);
    g_hs.after = mutex_words(entry::heap_mutex);
}

TEST_F(LocksTest, HeapEntryPointsSkipOnlyHooksThatWouldDoNothing) {
    run_main(hook_skip_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_hs.waits_while_off, 0u);
    EXPECT_EQ(g_hs.created_while_off, 0u);
    EXPECT_EQ(g_hs.depth_before, 1u);
    EXPECT_NE(g_hs.block, 0u);
    EXPECT_EQ(g_hs.signals, 1u);  // the allocation's unlock released the lock taken before
    EXPECT_EQ(g_hs.depth_after, 0u);
    EXPECT_EQ(g_hs.after.owner, -1);
    EXPECT_EQ(g_hs.after.count, 0);
}

// ---- Event flags and small wrappers ------------------------------------------------------------------
struct EventResult {
    u32 after_set = 0, after_clear = 0xFF, waiter_result = 0xFF, none = 0;
    // Starts true although false is expected, so the test fails if events_main never stores the
    // observed value.
    bool waiter_done_before_set = true;
    bool waiter_done = false;
};
EventResult g_evr;

// Reads a flag's current bits by polling for any bit, with no clear option, so the flag is
// unchanged. After a clear the poll's condition is not met, yet the pattern is still expected in
// the output word; the 0xDEADBEEF written first would show if it were not.
u32 pattern_of(CpuContext& ctx, u32 id) {
    wr32(0x08A00300u, 0xDEADBEEF);
    sys_call(ctx, "sceKernelPollEventFlag", {id, 0xFFFFFFFF, 1, 0x08A00300u});
    return rd32(0x08A00300u);
}

// Passes the address of the word holding the id, not the id itself. waiter_done is set after
// event_wait returns, so it stays false while the thread is blocked.
void event_waiter(CpuContext& ctx, u32) {
    ctx.a0() = FLAG_WORD;
    event_wait(ctx, 0);
    g_evr.waiter_result = ctx.v0();
    g_evr.waiter_done = true;
}

void events_main(CpuContext& ctx, u32) {
    // The flag starts at 0x6. event_set must add bit value 1 and give 0x7, which shows that it
    // merges with the bits already there instead of replacing them.
    const u32 id = sys_call(ctx, "sceKernelCreateEventFlag", {0, 0x200, 0x6, 0});
    wr32(FLAG_WORD, id);
    call_guest(ctx, event_set, FLAG_WORD);
    g_evr.after_set = pattern_of(ctx, id);
    call_guest(ctx, event_clear, FLAG_WORD);  // every bit, not only bit value 1
    g_evr.after_clear = pattern_of(ctx, id);
    spawn(ctx, test_entry(3), 0);
    // The flag is empty at this point, so the waiter runs into its wait and stays there until the
    // second event_set.
    settle(ctx);
    g_evr.waiter_done_before_set = g_evr.waiter_done;
    call_guest(ctx, event_set, FLAG_WORD);
    settle(ctx);
    // The expected 0xFFFFFFFF is the same value a free mutex holds as its owner.
    g_evr.none = call_guest(ctx, thread_id_none);
}

TEST_F(LocksTest, EventWrappersSetClearAndWait) {
    register_double(test_entry(3), event_waiter);
    run_main(events_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_evr.after_set, 0x7u);
    EXPECT_EQ(g_evr.after_clear, 0u);
    EXPECT_FALSE(g_evr.waiter_done_before_set);
    EXPECT_TRUE(g_evr.waiter_done);
    EXPECT_EQ(g_evr.waiter_result, 0u);
    EXPECT_EQ(g_evr.none, 0xFFFFFFFFu);
}

// ---- Sleeping ---------------------------------------------------------------------------------------------
std::vector<std::string> g_sleeps;
// Logs the microseconds as a signed number, so negative counts stay visible. The two doubles
// return different values, 0x11 and 0x22, so the result in v0 also tells which call was made and
// that it was passed back.
void delay_double(CpuContext& ctx) {
    g_sleeps.push_back("delay " + std::to_string((i32)ctx.a0()));
    ctx.v0() = 0x11;
}
void delay_cb_double(CpuContext& ctx) {
    g_sleeps.push_back("delayCB " + std::to_string((i32)ctx.a0()));
    ctx.v0() = 0x22;
}

// Seconds are multiplied by 1000000 and converted to a signed 32-bit count. 3000 seconds would be
// 3000000000, above 2147483647, so the result saturates, and NaN gives the maximum too. A plain
// C++ cast is undefined for such values, so the conversion has to handle them explicitly.
TEST_F(LocksTest, SleepSecondsConvertsAsTheGuestDoes) {
    import_double("sceKernelDelayThread", delay_double);
    import_double("sceKernelDelayThreadCB", delay_cb_double);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        // A nonzero low byte selects the CB variant: 0xFF does, while 0x100 has a low byte of 0
        // and does not.
        u32 flag;
        float seconds;
        const char* call;
        u32 result;
    } cases[] = {
        {1, 0.25f, "delayCB 250000", 0x22},
        {0, 0.25f, "delay 250000", 0x11},
        {0x100, 1.5f, "delay 1500000", 0x11},  // only the low byte of the flag counts
        {0xFF, 0.0000025f, "delayCB 2", 0x22},  // truncated toward zero
        {0, -2.0f, "delay -2000000", 0x11},     // a negative count is passed on
        {0, nan, "delay 2147483647", 0x11},
        {0, 3000.0f, "delay 2147483647", 0x11},
        {0, -3000.0f, "delay -2147483648", 0x11},
    };
    for (const Case& c : cases) {
        g_sleeps.clear();
        ctx.a0() = c.flag;
        // The seconds travel in FPU register f12, separate from the flag in a0.
        ctx.setf(12, c.seconds);
        thread_sleep_seconds(ctx, 0);
        // Comparing the whole list also checks that exactly one delay call was made.
        EXPECT_EQ(g_sleeps, std::vector<std::string>{c.call}) << c.seconds;
        EXPECT_EQ(ctx.v0(), c.result);
    }
}

// ---- Spawned threads ---------------------------------------------------------------------------------------
struct SpawnSeen {
    // fcr31 starts as all ones because the trampoline test expects 0; an entry that never ran
    // cannot pass for a cleared register.
    u32 argument = 0, priority = 0, stack = 0, attr = 0, fcr31 = 0xFFFFFFFF;
    std::string name;
    u32 runs = 0;
};
SpawnSeen g_spawn;
u32 g_spawn_result = 0xFF, g_spawn_state = 0xFF, g_spawn_main_prio = 0;
bool g_ran_before_return = false;

void spawn_seen_clear() {
    g_spawn = SpawnSeen{};
    g_spawn_result = g_spawn_state = 0xFF;
    g_spawn_main_prio = 0;
    g_ran_before_return = false;
}

// Records what the new thread sees from inside: its argument, its own kernel record and its FPU
// control word. The run counter lets the failure tests prove that the entry was never called.
void spawned_entry(CpuContext& ctx, u32) {
    const GuestThread* t = kernel_current_thread();
    g_spawn.argument = ctx.a0();
    g_spawn.priority = t->priority;
    g_spawn.stack = t->stack_size;
    g_spawn.attr = t->attr;
    g_spawn.name = t->name;
    g_spawn.fcr31 = ctx.fcr31;
    ++g_spawn.runs;
}

void spawn_main(CpuContext& ctx, u32) {
    guest_write_bytes(NAME, "worker", 7);
    // Id 0 means the calling thread. Moving main to 0x30 first shows that the spawned thread takes
    // over the caller's current priority.
    sys_call(ctx, "sceKernelChangeThreadPriority", {0, 0x30});
    g_spawn_main_prio = 0x30;
    g_spawn_result = spawn(ctx, test_entry(4), 0x1234);
    g_ran_before_return = g_spawn.runs == 1;  // the spawn yields to the new thread
    settle(ctx, 0x30);
    // The thread is searched for by name because spawn returns 1, not an id.
    for (u32 i = 0; i < thread_count(); ++i)
        if (std::string(thread_at(i)->name) == "worker") g_spawn_state = thread_at(i)->state;
}

TEST_F(LocksTest, SpawnRunsTheEntryOnceAtTheCallersPriorityAndEnds) {
    register_double(test_entry(4), spawned_entry);
    run_main(spawn_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_spawn_result, 1u);
    EXPECT_TRUE(g_ran_before_return);
    EXPECT_EQ(g_spawn.runs, 1u);
    EXPECT_EQ(g_spawn.argument, 0x1234u);
    EXPECT_EQ(g_spawn.priority, g_spawn_main_prio);
    EXPECT_EQ(g_spawn.stack, 0xA000u);
    EXPECT_EQ(g_spawn.attr, 0x4000u);
    EXPECT_EQ(g_spawn.name, "worker");
    EXPECT_EQ(g_spawn_state, (u32)THREAD_EXITED);  // deleted itself
    EXPECT_EQ(log_count("break at"), 0u);
}

// Failures: the creation fails (no room for the stack), or the start fails.
u32 g_fail_result = 0xFF;
u32 g_fail_threads_left = 0;
// Stands in for the start call and returns an error, negative as a signed value, without starting
// anything. Creation stays real, so a thread is left behind.
void fail_start(CpuContext& ctx) { ctx.v0() = 0x80020001u; }

void spawn_no_room_main(CpuContext& ctx, u32) {
    guest_write_bytes(NAME, "nostack", 8);
    // Takes the largest free block again and again until no block of 0x100 bytes or more is left.
    // One allocation might not be enough if free memory is fragmented. A spawned thread's
    // 0xA000-byte stack then has no room.
    for (u32 free = sys_call(ctx, "sceKernelMaxFreeMemSize"); free >= 0x100; free = sys_call(ctx, "sceKernelMaxFreeMemSize"))
        sys_call(ctx, "sceKernelAllocPartitionMemory", {2, 0, 0, free, 0});
    g_fail_result = spawn(ctx, test_entry(4), 0);
}

void spawn_not_started_main(CpuContext& ctx, u32) {
    guest_write_bytes(NAME, "unstarted", 10);
    g_fail_result = spawn(ctx, test_entry(4), 0);
    // Counts threads of this name that are still dormant, meaning created but never started. The
    // test expects one, so a failed start does not delete the thread.
    for (u32 i = 0; i < thread_count(); ++i)
        if (std::string(thread_at(i)->name) == "unstarted" && thread_at(i)->state == THREAD_DORMANT)
            ++g_fail_threads_left;
}

TEST_F(LocksTest, SpawnThatCannotCreateReportsZeroAfterTwoBreaks) {
    register_double(test_entry(4), spawned_entry);
    run_main(spawn_no_room_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_fail_result, 0u);
    EXPECT_EQ(g_spawn.runs, 0u);
    EXPECT_EQ(log_count("break at"), 2u);  // failed creation, then the start with the bad id
}

TEST_F(LocksTest, SpawnThatCannotStartReportsZeroAndLeavesTheThread) {
    register_double(test_entry(4), spawned_entry);
    import_double("sceKernelStartThread", fail_start);
    run_main(spawn_not_started_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_fail_result, 0u);
    EXPECT_EQ(g_spawn.runs, 0u);
    EXPECT_EQ(g_fail_threads_left, 1u);
    // One break here against two in the test above: creation succeeded, so only the failed start
    // is reported.
    EXPECT_EQ(log_count("break at"), 1u);
}
// ---- The trampoline clears the FPU control word ---------------------------------------------------
// A new thread already starts with FCR31 = 0, so the trampoline is entered here from a thread body
// that dirtied FCR31 first: the entry it calls must still see 0.
constexpr u32 BLOCK = 0x08A00300u;  // {entry, argument}
u32 g_dirty_thread_state = 0xFF;

void dirty_then_trampoline(CpuContext& ctx, u32) {
    ctx.fcr31 = 0x01000F83u;  // flush-to-zero, enables, rounding toward minus infinity
    wr32(BLOCK, test_entry(4));
    wr32(BLOCK + 4, 0x5150u);
    // Enters the trampoline as a thread start would: a0 holds the block's size in bytes, two
    // words, and a1 its address.
    ctx.a0() = 8;
    ctx.a1() = BLOCK;
    thread_entry_trampoline(ctx, 0x08936A14u);
}

void trampoline_main(CpuContext& ctx, u32) {
    guest_write_bytes(NAME, "dirty", 6);
    const u32 id = create_thread(ctx, test_entry(5), 0x10, 0x1000, NAME);
    // Started without arguments, since the body sets a0 and a1 itself before entering the
    // trampoline.
    sys_call(ctx, "sceKernelStartThread", {id, 0, 0});
    settle(ctx);
    // A thread that deleted itself may no longer have a record to look up, so a null result counts
    // as exited; otherwise the state is read from the record.
    g_dirty_thread_state = thread_by_uid(id) ? (u32)thread_by_uid(id)->state : (u32)THREAD_EXITED;
}

TEST_F(LocksTest, TrampolineClearsTheFpuControlWordBeforeTheEntry) {
    register_double(test_entry(4), spawned_entry);
    register_double(test_entry(5), dirty_then_trampoline);
    run_main(trampoline_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_spawn.runs, 1u);
    // The value comes from the second word of the block, so it shows that the trampoline unpacked
    // the block and did not pass on its own a0.
    EXPECT_EQ(g_spawn.argument, 0x5150u);
    EXPECT_EQ(g_spawn.fcr31, 0u);
    EXPECT_EQ(g_dirty_thread_state, (u32)THREAD_EXITED);  // and the thread deleted itself
}
}  // namespace

}  // namespace platform_locks_test
