// ThreadManForUser's synchronisation objects (semaphores, event flags, callbacks, fixed pools).
// A waiter blocks in thread_wait; wakes go to the most urgent waiters first.
#include <new>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/kernel_internal.h"

namespace {
constexpr u32 SEMA_ATTR_SERVE_ANY = 0x100;  // a waiter that cannot be served does not block later ones
constexpr u32 EVF_WAIT_OR = 0x01;
constexpr u32 EVF_CLEAR_ALL = 0x10;
constexpr u32 EVF_CLEAR_BITS = 0x20;
constexpr u32 FPL_ATTR_HIGH = 0x4000;

struct Semaphore {
    char name[32];
    i32 count;
    i32 max;
    u32 attr;
};

struct EventFlag {
    char name[32];
    u32 pattern;
    u32 attr;
};

struct Callback {
    char name[32];
    u32 func;
    u32 arg;
};

struct FixedPool {
    u32 base;
    u32 block_size;
    u32 block_count;
    u8* used;  // a flag per block; freed only when the kernel starts again
};

RecordStore<Semaphore, KOBJ_SLOTS> g_semas;
RecordStore<EventFlag, KOBJ_SLOTS> g_flags;
RecordStore<Callback, KOBJ_SLOTS> g_callbacks;
RecordStore<FixedPool, KOBJ_SLOTS> g_pools;

// The object of `id` when it is of `kind`; otherwise null, and v0 holds the bad-id error.
template <class T>
T* object_or_bad_id(CpuContext& ctx, u32 id, i32 kind) {
    auto* o = static_cast<T*>(kobj_lookup(id, kind));
    if (!o) ctx.v0() = PSP_ERR_BAD_ID;
    return o;
}

void wake_all_deleted(u32 kind, u32 id) {
    GuestThread* list[MAX_THREADS];
    const u32 n = threads_waiting_on(kind, id, list, MAX_THREADS);
    for (u32 i = 0; i < n; ++i) thread_wake(list[i], PSP_ERR_WAIT_DELETE);
}

// ---- Semaphores ---------------------------------------------------------------------------
// Counts are signed 32-bit words; signals and wanted counts are taken as unsigned and all sums
// are done in 64 bits, so no count ever wraps round.

// Takes `wanted` from the count when it holds that many.
bool sema_take(Semaphore* s, u32 wanted) {
    if ((i64)s->count < (i64)wanted) return false;
    s->count = (i32)((i64)s->count - (i64)wanted);
    return true;
}

void serve_sema(Semaphore* s, u32 id) {
    GuestThread* list[MAX_THREADS];
    const u32 n = threads_waiting_on(WAIT_SEMA, id, list, MAX_THREADS);
    for (u32 i = 0; i < n; ++i) {
        if (sema_take(s, list[i]->wait_args[0])) {
            thread_wake(list[i], 0);
        } else if (!(s->attr & SEMA_ATTR_SERVE_ANY)) {
            break;
        }
    }
}

void sceKernelCreateSema(CpuContext& ctx) {
    Semaphore* s = g_semas.take();
    kernel_read_name(ctx.a0(), s->name, sizeof s->name);
    s->attr = ctx.a1();
    s->count = (i32)ctx.a2();
    s->max = (i32)ctx.a3();
    ctx.v0() = kobj_alloc(KOBJ_SEMA, s);
}

void sceKernelDeleteSema(CpuContext& ctx) {
    const u32 id = kobj_canonical_id(ctx.a0());
    auto* s = object_or_bad_id<Semaphore>(ctx, id, KOBJ_SEMA);
    if (!s) return;
    wake_all_deleted(WAIT_SEMA, id);
    kobj_free(id);
    g_semas.give(s);
    ctx.v0() = 0;
}

void sceKernelSignalSema(CpuContext& ctx) {
    const u32 id = kobj_canonical_id(ctx.a0());
    auto* s = object_or_bad_id<Semaphore>(ctx, id, KOBJ_SEMA);
    if (!s) return;
    const i64 sum = (i64)s->count + (i64)ctx.a1();
    if (sum > (i64)s->max) {
        ctx.v0() = PSP_ERR_SEMA_OVERFLOW;
        return;
    }
    s->count = (i32)sum;
    serve_sema(s, id);
    ctx.v0() = 0;
}

void wait_sema(CpuContext& ctx) {
    const u32 id = kobj_canonical_id(ctx.a0()), wanted = ctx.a1(), tvar = ctx.a2();
    auto* s = object_or_bad_id<Semaphore>(ctx, id, KOBJ_SEMA);
    if (!s) return;
    if (sema_take(s, wanted)) {
        ctx.v0() = 0;
        return;
    }
    kernel_caller()->wait_args[0] = wanted;
    ctx.v0() = thread_wait(WAIT_SEMA, id, kernel_timeout_deadline(tvar), tvar);
}

void sceKernelPollSema(CpuContext& ctx) {
    auto* s = object_or_bad_id<Semaphore>(ctx, ctx.a0(), KOBJ_SEMA);
    if (!s) return;
    ctx.v0() = sema_take(s, ctx.a1()) ? 0u : PSP_ERR_SEMA_ZERO;
}

// ---- Event flags --------------------------------------------------------------------------
bool evf_condition(u32 pattern, u32 bits, u32 mode) {
    return (mode & EVF_WAIT_OR) ? (pattern & bits) != 0 : (pattern & bits) == bits;
}

// A satisfied wait: the pattern goes to `out` (when not 0), then the mode's clears apply.
void evf_take(EventFlag* f, u32 bits, u32 mode, u32 out) {
    if (out) wr32(out, f->pattern);
    if (mode & EVF_CLEAR_BITS) f->pattern &= ~bits;
    if (mode & EVF_CLEAR_ALL) f->pattern = 0;
}

void serve_flag(EventFlag* f, u32 id) {
    GuestThread* list[MAX_THREADS];
    const u32 n = threads_waiting_on(WAIT_EVENT_FLAG, id, list, MAX_THREADS);
    for (u32 i = 0; i < n; ++i) {
        GuestThread* t = list[i];
        const u32 bits = t->wait_args[0], mode = t->wait_args[1];
        if (!evf_condition(f->pattern, bits, mode)) continue;
        evf_take(f, bits, mode, t->wait_args[2]);
        thread_wake(t, 0);
    }
}

void sceKernelCreateEventFlag(CpuContext& ctx) {
    EventFlag* f = g_flags.take();
    kernel_read_name(ctx.a0(), f->name, sizeof f->name);
    f->attr = ctx.a1();
    f->pattern = ctx.a2();
    ctx.v0() = kobj_alloc(KOBJ_EVENT_FLAG, f);
}

void sceKernelDeleteEventFlag(CpuContext& ctx) {
    const u32 id = kobj_canonical_id(ctx.a0());
    auto* f = object_or_bad_id<EventFlag>(ctx, id, KOBJ_EVENT_FLAG);
    if (!f) return;
    wake_all_deleted(WAIT_EVENT_FLAG, id);
    kobj_free(id);
    g_flags.give(f);
    ctx.v0() = 0;
}

void sceKernelSetEventFlag(CpuContext& ctx) {
    const u32 id = kobj_canonical_id(ctx.a0());
    auto* f = object_or_bad_id<EventFlag>(ctx, id, KOBJ_EVENT_FLAG);
    if (!f) return;
    f->pattern |= ctx.a1();
    serve_flag(f, id);
    ctx.v0() = 0;
}

void sceKernelClearEventFlag(CpuContext& ctx) {
    auto* f = object_or_bad_id<EventFlag>(ctx, ctx.a0(), KOBJ_EVENT_FLAG);
    if (!f) return;
    f->pattern &= ctx.a1();
    ctx.v0() = 0;
}

void wait_event_flag(CpuContext& ctx) {
    const u32 id = kobj_canonical_id(ctx.a0()), bits = ctx.a1(), mode = ctx.a2(), out = ctx.a3(), tvar = ctx.t0();
    auto* f = object_or_bad_id<EventFlag>(ctx, id, KOBJ_EVENT_FLAG);
    if (!f) return;
    if (evf_condition(f->pattern, bits, mode)) {
        evf_take(f, bits, mode, out);
        ctx.v0() = 0;
        return;
    }
    GuestThread* t = kernel_caller();
    t->wait_args[0] = bits;
    t->wait_args[1] = mode;
    t->wait_args[2] = out;
    ctx.v0() = thread_wait(WAIT_EVENT_FLAG, id, kernel_timeout_deadline(tvar), tvar);
}

void sceKernelPollEventFlag(CpuContext& ctx) {
    const u32 bits = ctx.a1(), mode = ctx.a2(), out = ctx.a3();
    auto* f = object_or_bad_id<EventFlag>(ctx, ctx.a0(), KOBJ_EVENT_FLAG);
    if (!f) return;
    if (evf_condition(f->pattern, bits, mode)) {
        evf_take(f, bits, mode, out);
        ctx.v0() = 0;
        return;
    }
    if (out) wr32(out, f->pattern);
    ctx.v0() = PSP_ERR_EVF_COND;
}

// ---- Callbacks (stored, never run) --------------------------------------------------------
void sceKernelCreateCallback(CpuContext& ctx) {
    Callback* c = g_callbacks.take();
    kernel_read_name(ctx.a0(), c->name, sizeof c->name);
    c->func = ctx.a1();
    c->arg = ctx.a2();
    ctx.v0() = kobj_alloc(KOBJ_CALLBACK, c);
}

void sceKernelDeleteCallback(CpuContext& ctx) {
    // The slot of any id in range is emptied, whatever object it holds; v0 is 0 in every case.
    // Only a callback's record comes back to its store: an object of another kind loses its id
    // but keeps its record (its waiters, its thread) until the kernel starts again.
    const u32 id = ctx.a0();
    if (auto* c = static_cast<Callback*>(kobj_lookup(id, KOBJ_CALLBACK))) g_callbacks.give(c);
    kobj_free(id);
    ctx.v0() = 0;
}

// ---- Fixed-size pools ---------------------------------------------------------------------
void sceKernelCreateFpl(CpuContext& ctx) {
    char name[32];
    kernel_read_name(ctx.a0(), name, sizeof name);
    const u32 attr = ctx.a2(), count = ctx.t0();
    // 64-bit: a block size × count that overflows 32 bits is "no memory", not a small pool.
    const u64 block_size = ((u64)ctx.a3() + 3u) & ~(u64)3u;
    if (block_size > 0xFFFFFFFFull) {
        ctx.v0() = PSP_ERR_NO_MEMORY;
        return;
    }
    const u64 total = block_size * (u64)count;
    // The host keeps one flag per block: a pool may not hold more blocks than would fit the
    // free partition at 4 bytes each (this only matters for blocks of size 0).
    const u64 room = (block_size < 4 ? 4 : block_size) * (u64)count;
    if (total > 0xFFFFFFFFull || room > (u64)block_total_free()) {
        ctx.v0() = PSP_ERR_NO_MEMORY;
        return;
    }
    const u32 base = partition_alloc((u32)total, (attr & FPL_ATTR_HIGH) ? PLACE_HIGH : PLACE_LOW, 0, name);
    if (base == 0) {
        ctx.v0() = PSP_ERR_NO_MEMORY;
        return;
    }
    u8* used = count ? new (std::nothrow) u8[count]() : nullptr;
    if (count && !used) {
        block_list_remove(base);
        ctx.v0() = PSP_ERR_NO_MEMORY;
        return;
    }
    FixedPool* p = g_pools.take();
    p->base = base;
    p->block_size = (u32)block_size;
    p->block_count = count;
    p->used = used;
    ctx.v0() = kobj_alloc(KOBJ_FPL, p);
}

void sceKernelTryAllocateFpl(CpuContext& ctx) {
    auto* p = object_or_bad_id<FixedPool>(ctx, ctx.a0(), KOBJ_FPL);
    if (!p) return;
    for (u32 i = 0; i < p->block_count; ++i) {
        if (p->used[i]) continue;
        p->used[i] = 1;
        wr32(ctx.a1(), p->base + i * p->block_size);
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = PSP_ERR_FPL_NO_BLOCK;
}

void sceKernelFreeFpl(CpuContext& ctx) {
    auto* p = object_or_bad_id<FixedPool>(ctx, ctx.a0(), KOBJ_FPL);
    if (!p) return;
    // Blocks of size 0 all share the base address: there is no block to tell apart.
    if (p->block_size != 0) {
        const u32 i = (ctx.a1() - p->base) / p->block_size;
        if (i < p->block_count) p->used[i] = 0;
    }
    ctx.v0() = 0;
}
}  // namespace

void sync_reset() {
    g_pools.for_each_taken([](FixedPool& p) { delete[] p.used; });
    g_semas.clear();
    g_flags.clear();
    g_callbacks.clear();
    g_pools.clear();
}

void sync_register_functions() {
    hle_register_name("sceKernelCreateSema", sceKernelCreateSema);
    hle_register_name("sceKernelDeleteSema", sceKernelDeleteSema);
    hle_register_name("sceKernelSignalSema", sceKernelSignalSema);
    hle_register_name("sceKernelWaitSema", wait_sema);
    hle_register_name("sceKernelWaitSemaCB", wait_sema);
    hle_register_name("sceKernelPollSema", sceKernelPollSema);
    hle_register_name("sceKernelCreateEventFlag", sceKernelCreateEventFlag);
    hle_register_name("sceKernelDeleteEventFlag", sceKernelDeleteEventFlag);
    hle_register_name("sceKernelSetEventFlag", sceKernelSetEventFlag);
    hle_register_name("sceKernelClearEventFlag", sceKernelClearEventFlag);
    hle_register_name("sceKernelWaitEventFlag", wait_event_flag);
    hle_register_name("sceKernelWaitEventFlagCB", wait_event_flag);
    hle_register_name("sceKernelPollEventFlag", sceKernelPollEventFlag);
    hle_register_name("sceKernelCreateCallback", sceKernelCreateCallback);
    hle_register_name("sceKernelDeleteCallback", sceKernelDeleteCallback);
    hle_register_name("sceKernelCreateFpl", sceKernelCreateFpl);
    hle_register_name("sceKernelTryAllocateFpl", sceKernelTryAllocateFpl);
    hle_register_name("sceKernelFreeFpl", sceKernelFreeFpl);
}
