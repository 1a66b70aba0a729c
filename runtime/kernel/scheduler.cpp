// Guest threads: each has a host thread and a host semaphore that serves as its baton; whoever
// holds the baton is the only guest thread running. Control moves only inside system calls:
// after a call's scheduling pass, or when the runner waits, quits or yields.
#include <atomic>
#include <cstdint>
#include <cstring>
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/kernel_internal.h"
#include "runtime/core/vblank.h"

namespace {
constexpr u64 IDLE_SLEEP_MAX_US = 20000;

GuestThread g_threads[MAX_THREADS];
u32 g_thread_count = 0;
GuestThread* g_current = nullptr;
u64 g_ready_counter = 0;
u64 g_clock_start = 0;
// No waiting thread has an earlier deadline (0 counts as none). Set when a wait with a deadline
// begins, made exact again by every full expiry scan; a thread woken early may leave it too low,
// which only costs one scan.
u64 g_next_deadline = UINT64_MAX;

KernelThreadBody g_kernel_bodies[MAX_KERNEL_THREADS];
u32 g_kernel_thread_count = 0;

KernelWaitStats g_wait_stats;

// Set by kernel_shutdown while it ends the guest threads; every wait point looks at it.
std::atomic<bool> g_shutdown{false};

// Thrown at a wait point once a shutdown is asked for, and caught only at the bottom of the
// guest thread's host thread, so the thread's whole guest call chain unwinds.
struct KernelShutdown {};

void end_if_shutdown() {
    if (g_shutdown.load(std::memory_order_acquire)) throw KernelShutdown{};
}

// Waits for the thread's baton. kernel_shutdown posts every baton once after setting the flag,
// so a thread parked here wakes and ends.
void wait_baton(HostSem* baton) {
    host_sem_wait(baton);
    end_if_shutdown();
}

// The guest thread whose host thread this is; null on every other host thread (start-up, window,
// GPU, lookups, console reader, test threads).
thread_local GuestThread* t_self = nullptr;

// Only the host thread of the running guest thread may schedule: another one (a window or
// worker thread making a system call) would otherwise run a second guest thread at once.
void check_scheduler_caller() {
    if (t_self != g_current)
        runtime_fatal("kernel: scheduler entered from a host thread other than the running guest thread's");
}

void make_ready(GuestThread* t) {
    t->state = THREAD_READY;
    t->ready_seq = ++g_ready_counter;
}

void clear_registers_keep_gp(CpuContext& c) {
    const u32 gp = c.r[R_GP];
    std::memset(c.r, 0, sizeof c.r);
    c.r[R_GP] = gp;
}

// Waits whose deadline has passed end now: kinds 1, 6 and 7 with 0, the others with a timeout.
// Runs on every system call, so the thread list is scanned only once a deadline may be due.
void expire_waits() {
    const u64 now = kernel_clock_us();
    if (now < g_next_deadline) return;
    u64 next = UINT64_MAX;
    for (u32 i = 0; i < g_thread_count; ++i) {
        GuestThread* t = &g_threads[i];
        if (t->state != THREAD_WAITING || t->deadline == 0) continue;
        if (t->deadline > now) {
            if (t->deadline < next) next = t->deadline;
            continue;
        }
        if (t->timeout_var) wr32(t->timeout_var, 0);
        const u32 k = t->wait_kind;
        t->wait_result = (k == WAIT_DELAY || k == WAIT_VBLANK || k == WAIT_AUDIO) ? 0u : PSP_ERR_WAIT_TIMEOUT;
        t->wait_kind = WAIT_NONE;
        make_ready(t);
    }
    g_next_deadline = next;
}

// Picks the most urgent ready thread (smallest number); among equals, the longest-ready one.
GuestThread* best_ready() {
    GuestThread* best = nullptr;
    for (u32 i = 0; i < g_thread_count; ++i) {
        GuestThread* t = &g_threads[i];
        if (t->state != THREAD_READY) continue;
        if (!best || t->priority < best->priority ||
            (t->priority == best->priority && t->ready_seq < best->ready_seq))
            best = t;
    }
    return best;
}

// Hands the baton to `next`. The old thread's state is read before the post: once `next` runs
// it may change it.
void switch_to(GuestThread* next) {
    GuestThread* old = g_current;
    g_current = next;
    const bool old_exited = old && old->state == THREAD_EXITED;
    HostSem* old_baton = old ? old->baton : nullptr;
    host_sem_post(next->baton);
    if (!old) return;
    if (old_exited) {
        for (;;) wait_baton(old_baton);  // posted again only by a shutdown
    }
    wait_baton(old_baton);
}

void thread_body(void* arg) {
    GuestThread* t = static_cast<GuestThread*>(arg);
    t_self = t;
    try {
        wait_baton(t->baton);
        for (;;) {
            call_addr(t->context, t->entry);
            thread_end(t, t->context.r[R_V0]);
            kernel_switch_wait();
        }
    } catch (const KernelShutdown&) {
        // The host thread ends here; kernel_shutdown joins it.
    }
}
}  // namespace

void kernel_clock_start() { g_clock_start = host_clock_us(); }

u64 kernel_clock_us() { return host_clock_us() - g_clock_start; }

u64 kernel_deadline_after(u64 us) {
    const u64 d = kernel_clock_us() + us;
    return d ? d : 1;
}

u64 kernel_timeout_deadline(u32 timeout_var) { return timeout_var ? kernel_deadline_after(rd32(timeout_var)) : 0; }

GuestThread* kernel_current_thread() { return g_current; }

GuestThread* thread_by_uid(u32 id) {
    if (id == 0) return g_current;
    return static_cast<GuestThread*>(kobj_lookup(id, KOBJ_THREAD));
}

u32 thread_count() { return g_thread_count; }
GuestThread* thread_at(u32 index) { return index < g_thread_count ? &g_threads[index] : nullptr; }

KernelWaitStats& kernel_wait_stats() { return g_wait_stats; }

GuestThread* thread_create(const char* name, u32 entry, u32 priority, u32 stack_size, u32 attr, u32 gp) {
    if (g_thread_count >= MAX_THREADS) return nullptr;
    GuestThread* t = &g_threads[g_thread_count];
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    if (name) std::strncpy(t->name, name, sizeof t->name - 1);
    t->entry = entry;
    t->priority = priority;
    t->attr = attr;
    // 64-bit rounding: a size near 4 GB must not wrap round to a small stack.
    const u64 size = stack_size <= 512 ? 512 : (((u64)stack_size + 255u) & ~(u64)255u);
    if (size > 0xFFFFFFFFull) return nullptr;
    const u32 base = partition_alloc((u32)size, PLACE_HIGH, 0, "stack");
    if (base == 0) return nullptr;
    guest_fill(base, 0xFF, (u32)size);
    t->stack_base = base;
    t->stack_size = (u32)size;
    CpuContext& c = t->context;
    c.r[R_GP] = gp;
    c.vfpu_ctrl[VFPU_SPFX] = 0xE4;
    c.vfpu_ctrl[VFPU_TPFX] = 0xE4;
    c.owner = t;
    t->baton = host_sem_create();
    if (!t->baton) runtime_fatal("could not create the baton of thread '%s'", LogText(t->name).c_str());
    t->state = THREAD_DORMANT;
    t->uid = kobj_alloc(KOBJ_THREAD, t);
    ++g_thread_count;
    t->host = host_thread_start_joinable(thread_body, t);
    if (!t->host) runtime_fatal("could not start the host thread of '%s'", LogText(t->name).c_str());
    return t;
}

bool thread_args_fit(const GuestThread* t, u32 len) {
    // 64 bytes above the block, the block rounded up to 16, and 64 bytes below it for sp.
    const u64 need = (((u64)len + 15u) & ~(u64)15u) + 128u;
    return need <= t->stack_size;
}

void thread_start_context(GuestThread* t, u32 arg_len, u32 arg_addr) {
    CpuContext& c = t->context;
    clear_registers_keep_gp(c);
    u32 top = t->stack_base + t->stack_size - 64;
    if (arg_len != 0 && arg_addr != 0) {
        top -= (u32)(((u64)arg_len + 15u) & ~(u64)15u);
        // Both ranges stay inside guest memory: the source is clipped at the block end.
        const u32 n = guest_clip_len(arg_addr, arg_len);
        std::memmove(gptr_first(top), gptr_first(arg_addr), guest_clip_len(top, n));
        c.r[R_A1] = top;
    } else {
        c.r[R_A1] = 0;
    }
    c.r[R_A0] = arg_len;
    c.r[R_SP] = top - 64;
    c.r[R_RA] = GUEST_RETURN_ADDR;
    c.fcr31 = 0;
    make_ready(t);
}

void thread_end(GuestThread* t, u32 status) {
    t->exit_status = status;
    t->state = THREAD_DORMANT;
    GuestThread* list[MAX_THREADS];
    const u32 n = threads_waiting_on(WAIT_THREAD_END, t->uid, list, MAX_THREADS);
    for (u32 i = 0; i < n; ++i) thread_wake(list[i], status);
}

void thread_wake(GuestThread* t, u32 result) {
    if (t->state != THREAD_WAITING) return;
    t->wait_kind = WAIT_NONE;
    t->wait_result = result;
    make_ready(t);
}

u32 threads_waiting_on(u32 kind, u32 object, GuestThread** list, u32 capacity) {
    u32 n = 0;
    for (u32 i = 0; i < g_thread_count && n < capacity; ++i) {
        GuestThread* t = &g_threads[i];
        if (t->state == THREAD_WAITING && t->wait_kind == kind && t->wait_object == object) list[n++] = t;
    }
    // Stable insertion sort by priority number: equal priorities keep creation order.
    for (u32 i = 1; i < n; ++i) {
        GuestThread* x = list[i];
        u32 j = i;
        while (j > 0 && list[j - 1]->priority > x->priority) {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = x;
    }
    return n;
}

u32 thread_wait(u32 kind, u32 object, u64 deadline, u32 timeout_var) {
    GuestThread* t = g_current;
    if (!t) runtime_fatal("thread_wait outside a guest thread");
    t->state = THREAD_WAITING;
    t->wait_kind = kind;
    t->wait_object = object;
    t->deadline = deadline;
    if (deadline != 0 && deadline < g_next_deadline) g_next_deadline = deadline;
    t->timeout_var = timeout_var;
    t->wait_result = 0;
    const u64 start = kernel_clock_us();
    kernel_switch_wait();
    if (kind < 16 && std::strcmp(t->name, "user_main") == 0) {
        g_wait_stats.us[kind] += kernel_clock_us() - start;
        g_wait_stats.last_object[kind] = object;
    }
    return t->wait_result;
}

void kernel_reschedule(CpuContext&) {
    GuestThread* cur = g_current;
    if (!cur) return;  // nothing is scheduled before the main thread starts
    check_scheduler_caller();
    end_if_shutdown();
    expire_waits();
    vblank_tick();
    GuestThread* best = best_ready();
    if (best && best != cur && (cur->state != THREAD_READY || best->priority < cur->priority)) switch_to(best);
}

void kernel_switch_wait() {
    check_scheduler_caller();
    for (;;) {
        end_if_shutdown();
        expire_waits();
        vblank_tick();
        GuestThread* best = best_ready();
        if (best) {
            if (best != g_current) switch_to(best);
            return;
        }
        // Nothing can run: the last thread to block does the sleeping for everyone, up to the
        // nearest timeout or vblank boundary and never more than 20 ms in one go.
        u64 wake = vblank_next_boundary();
        if (g_next_deadline < wake) wake = g_next_deadline;
        const u64 now = kernel_clock_us();
        if (wake > now) {
            const u64 d = wake - now;
            host_sleep_us(d < IDLE_SLEEP_MAX_US ? d : IDLE_SLEEP_MAX_US);
        }
    }
}

// ---- Kernel threads -----------------------------------------------------------------------
i32 kernel_thread_create(const char* name, KernelThreadBody body, u32 priority, u32 gp) {
    if (g_kernel_thread_count >= MAX_KERNEL_THREADS) return -1;
    const u32 i = g_kernel_thread_count;
    g_kernel_bodies[i] = body;
    GuestThread* t = thread_create(name, KERNEL_THREAD_ENTRY_BASE + 4u * i, priority, 0x4000, 0, gp);
    ++g_kernel_thread_count;
    if (!t) return -1;
    thread_start_context(t, 0, 0);  // no arguments: a0 = a1 = 0, sp 128 below the stack top
    log_printf("kernel thread '%s' -> %X", LogText(t->name).c_str(), t->uid);
    return (i32)t->uid;
}

bool kernel_thread_call(CpuContext& ctx, u32 addr) {
    if (addr < KERNEL_THREAD_ENTRY_BASE || addr > KERNEL_THREAD_ENTRY_BASE + 4u * MAX_KERNEL_THREADS - 1) return false;
    const u32 i = (addr - KERNEL_THREAD_ENTRY_BASE) / 4u;
    if (i >= g_kernel_thread_count || !g_kernel_bodies[i]) return false;
    g_kernel_bodies[i](ctx);
    return true;
}

// ---- Calls from runtime code into guest code -----------------------------------------------
u32 guest_invoke(CpuContext& ctx, u32 target, u32 a0, u32 a1, u32 a2, u32 a3, u32 t0) {
    CpuContext copy = ctx;
    copy.r[R_A0] = a0;
    copy.r[R_A1] = a1;
    copy.r[R_A2] = a2;
    copy.r[R_A3] = a3;
    copy.r[R_T0] = t0;
    copy.r[R_SP] = (ctx.r[R_SP] & ~15u) - 2048u;
    copy.r[R_RA] = GUEST_RETURN_ADDR;
    call_addr(copy, target);
    return copy.r[R_V0];
}

u32 guest_invoke3(CpuContext& ctx, u32 target, u32 a0, u32 a1, u32 a2) {
    return guest_invoke(ctx, target, a0, a1, a2, ctx.r[R_A3], ctx.r[R_T0]);  // a3 and t0 as they are
}

// ---- Per-thread values and names ------------------------------------------------------------
u32 socket_error_get() { return g_current ? g_current->socket_error : 0; }
void socket_error_set(u32 err) {
    if (g_current) g_current->socket_error = err;
}

const char* kernel_current_thread_name() { return g_current ? g_current->name : "-"; }

bool kernel_thread_info(const CpuContext& ctx, const char** name, u32* uid) {
    const GuestThread* t = ctx.owner ? ctx.owner : g_current;
    if (!t) return false;
    *name = t->name;
    *uid = t->uid;
    return true;
}

// ---- Start of the game's main thread ---------------------------------------------------------
void start_user_main_thread(u32 entry) {
    // The image's code reaches its small data through gp: the main thread starts with the value
    // the image's module info gives (threads it creates take their creator's).
    GuestThread* t = thread_create("user_main", entry, 0x20, 0x40000, 0x80000000u, loaded_image_gp());
    if (!t) runtime_fatal("could not create main thread");
    static const char arg[] = "disc0:/PSP_GAME/SYSDIR/EBOOT.BIN";
    const u32 argp = partition_alloc(256, PLACE_HIGH, 0, "argp");
    if (argp == 0) runtime_fatal("could not create main thread");
    guest_write_bytes(argp, arg, sizeof arg);
    thread_start_context(t, sizeof arg, argp);
    block_list_remove(argp);
    log_printf("starting main thread at %08X", entry);
    g_current = t;
    host_sem_post(t->baton);
}

void kernel_hold() {
    GuestThread* t = kernel_caller();
    if (t_self != t) runtime_fatal("kernel: scheduler entered from a host thread other than the running guest thread's");
    for (;;) wait_baton(t->baton);  // nobody hands the baton back to the thread holding it
}

void kernel_poll_shutdown() {
    if (t_self) end_if_shutdown();
}

void kernel_shutdown() {
    if (t_self) runtime_fatal("kernel: shutdown asked for by a guest thread");
    g_shutdown.store(true, std::memory_order_release);
    for (u32 i = 0; i < g_thread_count; ++i) host_sem_post(g_threads[i].baton);
    for (u32 i = 0; i < g_thread_count; ++i) {
        GuestThread& t = g_threads[i];
        host_thread_join(t.host);
        host_sem_destroy(t.baton);
        t.host = nullptr;
        t.baton = nullptr;
    }
    g_thread_count = 0;
    g_current = nullptr;
    g_ready_counter = 0;
    g_next_deadline = UINT64_MAX;
    for (KernelThreadBody& b : g_kernel_bodies) b = nullptr;
    g_kernel_thread_count = 0;
    g_wait_stats = KernelWaitStats{};
    g_shutdown.store(false, std::memory_order_release);
    kernel_objects_reset();
}

void start_user_main(u32 entry) {
    start_user_main_thread(entry);
    for (;;) host_sleep_us(1000000);
}

GuestThread* kernel_caller() {
    if (!g_current) runtime_fatal("thread function called outside a guest thread");
    return g_current;
}

void thread_requeue(GuestThread* t) { t->ready_seq = ++g_ready_counter; }
