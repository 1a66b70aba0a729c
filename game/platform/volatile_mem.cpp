// The volatile memory: an extra region the system lends while the game runs. The game locks it
// at start-up and hands it out as one reservation at a time; a reservation names functions that
// are told when its memory appears (attach) and when it goes away (detach). A suspension gives
// the region back and detaches the reservation; the resume locks it again and re-attaches the
// reservation at its old offset, so its owner can rebuild what it kept there.
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace reservation {
constexpr Field<u32, 0> size;
constexpr Field<u32, 4> address;  // 0 while detached
constexpr Field<u32, 8> attach;   // guest function or 0; a0 = the new address
constexpr Field<u32, 12> detach;  // guest function or 0; a0 = the old address
constexpr u32 bytes = 16;
static_assert(fields_fit(bytes, size, address, attach, detach));
}  // namespace reservation

namespace {
constexpr u32 SLOTS = 1;  // room for one reservation
constexpr u32 NO_HANDLE = 0xFFFFFFFFu;

u32 slot(u32 i) { return entry::vm_reservation + reservation::bytes * i; }
// The reservation count as a bound for loops: never more than the room there is.
u32 slots_used() { return entry::vm_count.get() < SLOTS ? entry::vm_count.get() : SLOTS; }

// Asks the system for the region; 0 on success with its address in vm_base.
u32 lock_region(CpuContext& ctx) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    const u32 r = gsyscall<sys::sceKernelVolatileMemLock>(ctx, 0u, frame.at(0), entry::vm_size.addr);
    if (r == 0) entry::vm_base.set(rd32(frame.at(0)));
    return r;
}
}  // namespace

// ---- One reservation record ------------------------------------------------------------------------
GUEST_ENTRY_RULE(reservation_attach, call reservation_init 1, call reservation_init -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(reservation_attach) {
    const u32 r = ctx.a0(), address = ctx.a1();
    if (get(r, reservation::attach) != 0) gcall_addr(ctx, get(r, reservation::attach), address);
    set(r, reservation::address, address);
}

GUEST_ENTRY_RULE(reservation_detach, call reservation_clear 1, call reservation_clear -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(reservation_detach) {
    const u32 r = ctx.a0();
    if (get(r, reservation::detach) != 0) gcall_addr(ctx, get(r, reservation::detach), get(r, reservation::address));
    set(r, reservation::address, 0u);
}

// a0 record, a1 size, a2 address, a3 attach, t0 detach.
GUEST_ENTRY_RULE(reservation_init, call volatile_reserve 1, call volatile_reserve -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(reservation_init) {
    const u32 r = ctx.a0(), address = ctx.a2();
    set(r, reservation::size, ctx.a1());
    set(r, reservation::address, 0u);
    set(r, reservation::attach, ctx.a3());
    set(r, reservation::detach, ctx.r[R_T0]);
    gcall<entry::reservation_attach>(ctx, r, address);
}

GUEST_ENTRY_RULE(reservation_clear, call volatile_unreserve 1, call volatile_unreserve -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(reservation_clear) {
    const u32 r = ctx.a0();
    gcall<entry::reservation_detach>(ctx, r);
    for (u32 off = 0; off < reservation::bytes; off += 4) wr32(r + off, 0);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(reservation_drop) {
    const u32 r = ctx.a0();
    if (get(r, reservation::address) != 0) gcall<entry::reservation_clear>(ctx, r);
}

// The size word is left as it is.
GUEST_FUNCTION_ENTRY_UNKNOWN(reservation_construct) {
    const u32 r = ctx.a0();
    set(r, reservation::address, 0u);
    set(r, reservation::attach, 0u);
    set(r, reservation::detach, 0u);
}

// ---- The region ----------------------------------------------------------------------------------------
// A lock asked for during a suspension is carried out by the resume. A failed lock still counts
// as locked, so a later resume tries again.
GUEST_FUNCTION_ENTRY_UNKNOWN(volatile_lock) {
    if (entry::vm_suspended.get() != 0) return entry::vm_lock_pending.set(1);
    if (entry::vm_base.get() == 0) lock_region(ctx);
    entry::vm_locked.set(1);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(volatile_release_all) {
    if (entry::vm_base.get() != 0) {
        for (u32 i = 0; i < slots_used(); ++i) gcall<entry::reservation_clear>(ctx, slot(i));
        entry::vm_base.set(0);
        entry::vm_count.set(0);
        entry::vm_used.set(0);
        entry::vm_size.set(0);
        gsyscall<sys::sceKernelVolatileMemUnlock>(ctx, 0u);
    }
    entry::vm_locked.set(0);
}

// The reservation keeps its size and functions (and the count stays) for the resume.
GUEST_FUNCTION_ENTRY_UNKNOWN(volatile_suspend) {
    entry::vm_suspended.set(1);
    if (entry::vm_locked.get() == 0) return;
    for (u32 i = slots_used(); i-- > 0;) gcall<entry::reservation_detach>(ctx, slot(i));
    entry::vm_used.set(0);
    entry::vm_size.set(0);
    entry::vm_base.set(0);
    gsyscall<sys::sceKernelVolatileMemUnlock>(ctx, 0u);
}

// When the region cannot be had again, the reservation stays detached and its owner is not told.
GUEST_FUNCTION_ENTRY_UNKNOWN(volatile_resume) {
    const u8 pending = entry::vm_lock_pending.get();
    entry::vm_suspended.set(0);
    if (pending != 0) {
        entry::vm_lock_pending.set(0);
        return void(gcall<entry::volatile_lock>(ctx));
    }
    if (entry::vm_locked.get() == 0) return;
    if (lock_region(ctx) != 0) return;
    for (u32 i = 0; i < slots_used(); ++i) {
        gcall<entry::reservation_attach>(ctx, slot(i), entry::vm_base.get() + entry::vm_used.get());
        entry::vm_used.set(entry::vm_used.get() + get(slot(i), reservation::size));
    }
}

// a0 size, a1 attach, a2 detach: handle 0, or -1 when there is no region, no room or no space.
// The space test is written so that a huge size cannot wrap around it.
GUEST_FUNCTION(volatile_reserve, 0x08939074) {
    const u32 size = ctx.a0(), attach = ctx.a1(), detach = ctx.a2();
    ctx.v0() = NO_HANDLE;
    if (entry::vm_base.get() == 0 || entry::vm_count.get() != 0) return;
    const u32 used = entry::vm_used.get(), total = entry::vm_size.get();
    if (used > total || size > total - used) return;
    entry::vm_count.set(1);
    gcall<entry::reservation_init>(ctx, slot(0), size, entry::vm_base.get() + used, attach, detach);
    entry::vm_used.set(entry::vm_used.get() + size);
    ctx.v0() = 0;
}

// a0 points at a handle word. Releasing its reservation answers 1 and sets the word to -1;
// anything else answers 0.
// Only a handle of a reservation that exists is acted on, so a stale copy of a handle cannot
// drive the count below zero.
GUEST_FUNCTION(volatile_unreserve, 0x08939108) {
    const u32 word = ctx.a0();
    const u32 handle = rd32(word);
    ctx.v0() = 0;
    if (entry::vm_base.get() == 0 || handle == NO_HANDLE || handle >= slots_used()) return;
    const u32 size = get(slot(handle), reservation::size);
    gcall<entry::reservation_clear>(ctx, slot(handle));
    entry::vm_count.set(entry::vm_count.get() - 1);
    if (handle == entry::vm_count.get()) entry::vm_used.set(entry::vm_used.get() - size);
    wr32(word, NO_HANDLE);
    ctx.v0() = 1;
}

GUEST_STATIC_INIT(volatile_statics) {
    if (construct) {
        for (u32 off = 0; off < reservation::bytes; off += 4) wr32(slot(0) + off, 0);
    } else {
        gcall<entry::reservation_drop>(ctx, slot(0));
    }
}
