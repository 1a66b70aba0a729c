#include "runtime/core/dispatch.h"
#include <atomic>
#include <cstdint>
#include <vector>
#include "runtime/core/dispatch_bind.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"

namespace {
const DispatchEntry* g_rows = nullptr;
u32 g_count = 0;
// The slots of the flat index (dispatch_detail::index) that hold something, so a new install
// clears only those.
std::vector<u32> g_index_used;
// The same for the block of reserved code addresses (functions whose image entry is not known).
constexpr u32 RESERVED_SLOTS = (RESERVED_CODE_END - RESERVED_CODE_START) / 4;
GuestFn g_reserved_index[RESERVED_SLOTS];
// Rows learned from the image's own tables of code addresses (dispatch_bind), kept across
// installs; a row of the installed table at the same address wins.
std::vector<DispatchEntry> g_bound;

bool indexed(u32 addr) { return addr >= IMAGE_BASE && addr < IMAGE_END && (addr & 3u) == 0; }
bool reserved(u32 addr) { return addr >= RESERVED_CODE_START && addr < RESERVED_CODE_END && (addr & 3u) == 0; }

GuestFn search_rows(u32 addr) {
    if (g_count == 0) return nullptr;
    // Binary search over the sorted rows (unsigned compare).
    u32 lo = 0, hi = g_count - 1;
    while (lo <= hi) {
        u32 mid = lo + (hi - lo) / 2;
        u32 a = g_rows[mid].addr;
        if (a == addr) return g_rows[mid].fn;
        if (a < addr) {
            lo = mid + 1;
        } else {
            if (mid == 0) break;
            hi = mid - 1;
        }
    }
    return nullptr;
}
GuestFn search_bound(u32 addr) {
    for (const DispatchEntry& b : g_bound)
        if (b.addr == addr) return b.fn;
    return nullptr;
}

// An index slot holds its function as a distance from call_addr_slow, which is what an empty
// slot (0) runs. A function too far away for 32 bits (none in one executable) stays out of the
// index; the slow path's search finds it.
i32 encode(GuestFn fn) {
    if (!fn) return 0;  // a row without a function (a test's) is no code
    const i64 d = (i64)reinterpret_cast<uintptr_t>(fn) - (i64)reinterpret_cast<uintptr_t>(&call_addr_slow);
    return d >= INT32_MIN && d <= INT32_MAX ? (i32)d : 0;
}
void set_slot(u32 addr, GuestFn fn) {
    const u32 slot = (addr - IMAGE_BASE) / 4;
    if (dispatch_detail::index[slot] == 0) g_index_used.push_back(slot);
    dispatch_detail::index[slot] = encode(fn);
}

// Fills the index from the rows, then the bound addresses where no row is, then the import stubs
// the slow path would find where neither is: the first of them at an address wins, as in the
// slow path's order.
void reindex_rows();
void overrides_apply();
void reindex() {
    reindex_rows();
    overrides_apply();
}
void reindex_rows() {
    for (u32 slot : g_index_used) dispatch_detail::index[slot] = 0;
    g_index_used.clear();
    for (GuestFn& fn : g_reserved_index) fn = nullptr;
    // Rows are matched on their exact address, as the search does: a row whose address has
    // bits above the mask can never match and is left out of the index.
    for (u32 i = 0; i < g_count; ++i) {
        const u32 a = g_rows[i].addr;
        if (reserved(a)) g_reserved_index[(a - RESERVED_CODE_START) / 4] = g_rows[i].fn;
        if (indexed(a)) set_slot(a, g_rows[i].fn);
    }
    for (const DispatchEntry& b : g_bound)
        if (!search_rows(b.addr)) set_slot(b.addr, b.fn);
    // Every stub's slot runs hle_call_stub, which finds the stub's row from the address. (One
    // function per row would save that lookup, but then the indirect call has a target per stub,
    // which the host's branch predictor follows worse than this one.)
    const u32 nstubs = hle_stub_count();
    if (nstubs == 0) return;
    const u32 last = hle_stub(nstubs - 1)->addr;
    for (u32 i = 0; i < nstubs; ++i) {
        const u32 a = hle_stub(i)->addr;
        if (!indexed(a) || a < last - 0x10000u || hle_stub_index_by_addr(a) != (int)i) continue;
        if (dispatch_detail::index[(a - IMAGE_BASE) / 4] == 0) set_slot(a, hle_call_stub);
    }
}
u32 g_unknown_instructions = 0;

// ---- Overrides ---------------------------------------------------------------------------------
std::vector<DispatchEntry> g_overrides;

void override_mark(u32 addr, bool on) {
    const u32 b = dispatch_detail::override_bit(addr);
    const u8 m = (u8)(1u << (b % 8));
    dispatch_detail::overridden[b / 8] = (u8)(on ? dispatch_detail::overridden[b / 8] | m : dispatch_detail::overridden[b / 8] & ~m);
}
// Puts every override over what the rows, bindings and stubs left in the indexes.
void overrides_apply() {
    for (const DispatchEntry& o : g_overrides) {
        if (reserved(o.addr)) g_reserved_index[(o.addr - RESERVED_CODE_START) / 4] = o.fn;
        if (indexed(o.addr)) set_slot(o.addr, o.fn);
    }
}
GuestFn search_overrides(u32 addr) {
    for (const DispatchEntry& o : g_overrides)
        if (o.addr == addr) return o.fn;
    return nullptr;
}
}  // namespace

namespace dispatch_detail {
bool route_built_calls = false;
u32 generation = 1;
i32 index[DISPATCH_INDEX_SLOTS];
u8 overridden[(DISPATCH_INDEX_SLOTS + DISPATCH_RESERVED_SLOTS + 7) / 8];
}
void dispatch_route_built_calls(bool on) { dispatch_detail::route_built_calls = on; }

void dispatch_install(const DispatchEntry* rows, u32 count) {
    g_rows = rows;
    g_count = rows ? count : 0;
    reindex();
    __atomic_fetch_add(&dispatch_detail::generation, 1u, __ATOMIC_ACQ_REL);
}

void dispatch_stubs_changed() {
    reindex();
    __atomic_fetch_add(&dispatch_detail::generation, 1u, __ATOMIC_ACQ_REL);
}


bool dispatch_bind(u32 addr, GuestFn fn) {
    addr &= GUEST_ADDR_MASK;
    if (!fn || !indexed(addr) || (addr >= STUB_AREA_START && addr < STUB_AREA_END)) return false;
    if (GuestFn row = search_rows(addr)) return row == fn;
    bool known = false;
    for (DispatchEntry& b : g_bound) {
        if (b.addr == addr) {
            b.fn = fn;
            known = true;
        }
    }
    if (!known) g_bound.push_back({addr, fn});
    set_slot(addr, fn);
    overrides_apply();
    __atomic_fetch_add(&dispatch_detail::generation, 1u, __ATOMIC_ACQ_REL);
    return true;
}

void dispatch_bind_clear() {
    g_bound.clear();
    reindex();
    __atomic_fetch_add(&dispatch_detail::generation, 1u, __ATOMIC_ACQ_REL);
}

void dispatch_set_image_code(u32 addr, GuestFn fn) {
    addr &= GUEST_ADDR_MASK;
    if (!fn || !indexed(addr) || dispatch_detail::index[(addr - IMAGE_BASE) / 4] != 0) return;
    set_slot(addr, fn);
    __atomic_fetch_add(&dispatch_detail::generation, 1u, __ATOMIC_ACQ_REL);
}

GuestFn dispatch_lookup(u32 addr) {
    addr &= GUEST_ADDR_MASK;
    if (indexed(addr)) {
        if (const i32 d = dispatch_detail::index[(addr - IMAGE_BASE) / 4]) {
            const GuestFn fn = dispatch_detail::slot_fn(d);
            return fn == &hle_call_stub ? nullptr : fn;
        }
        // Not in the index: nothing there, or a function too far away to be encoded.
        if (dispatch_overridden(addr)) return search_overrides(addr);
        if (GuestFn fn = search_rows(addr)) return fn;
        return search_bound(addr);
    }
    if (reserved(addr)) return g_reserved_index[(addr - RESERVED_CODE_START) / 4];
    return search_rows(addr);
}

// The rest of call_addr after its inline first step (a row of the flat index): the same lookup
// for addresses the index does not cover, then the stubs, the return address, kernel threads,
// the image's own code and the fatal end, in that order.
void call_addr_slow(CpuContext& ctx, u32 addr) {
    const u32 a = addr & GUEST_ADDR_MASK;
    if (GuestFn fn = dispatch_lookup(a)) {
        fn(ctx, a);
        return;
    }
    const u32 nstubs = hle_stub_count();
    if (nstubs > 0) {
        const u32 last = hle_stub(nstubs - 1)->addr;
        if (a >= last - 0x10000u && a < IMAGE_END) {
            const int i = hle_stub_index_by_addr(a);
            if (i >= 0) {
                hle_dispatch(ctx, (u32)i);
                return;
            }
        }
    }
    if (a == GUEST_RETURN_ADDR) return;
    if (kernel_thread_call(ctx, a)) return;
    // An address inside a routine of the image is no place to start it: its code there expects the
    // routine's own registers and frame.
    if (const char* what = image_code_inside(a)) {
        log_printf("call_addr: %08X is %s (ra=%08X sp=%08X)", a, what, ctx.r[R_RA], ctx.r[R_SP]);
        dump_guest_registers(ctx);
        runtime_fatal("Call from host code into the middle of a routine of the image at %08X (%s): no routine starts there.", a,
                      what);
    }
    // Code of the image with nothing registered: its own instructions run. The slot remembers
    // the interpreter, so later calls take the inline step.
    if (settings_run_image_code() && image_code_runnable(a)) {
        dispatch_set_image_code(a, &image_code_run);
        image_code_announce(a, ctx.r[R_RA]);
        image_code_run(ctx, a);
        return;
    }
    log_printf("call_addr: no code at %08X (ra=%08X sp=%08X)", a, ctx.r[R_RA], ctx.r[R_SP]);
    dump_guest_registers(ctx);
    runtime_fatal("Jump to unknown address %08X. This target was not found during static recompilation.", a);
}

void guest_call_site_resolve(GuestCallSite& site, u32 a, u32 generation) {
    site.fn = dispatch_lookup(a);
    site.generation = generation;
}

void region_label_fatal(CpuContext& ctx, u32 region, u32 label) {
    runtime_fatal("region %08X entered at unknown label %08X", region, label);
}

u32 fcr_read(CpuContext& ctx, u32 reg) {
    if (reg == 31) return (ctx.fcr31 & 0xFF7FFFFFu) | (ctx.fpcond ? 0x00800000u : 0u);
    if (reg == 0) return 0x00003351u;
    return 0;
}

void fcr_write(CpuContext& ctx, u32 reg, u32 value) {
    if (reg != 31) return;
    ctx.fcr31 = value;
    ctx.fpcond = (value >> 23) & 1u;
}

void log_guest_break(CpuContext& ctx, u32 pc) {
    log_printf("break at %08X (ra=%08X)", pc, ctx.r[R_RA]);
}

void log_unknown_instruction(CpuContext& ctx, u32 pc, u32 word) {
    if (g_unknown_instructions++ < 50) log_printf("unknown instruction %08X at %08X", word, pc);
}

void log_ignored_syscall(CpuContext& ctx, u32 pc, u32 code) {
    log_printf("syscall %X at %08X ignored", code, pc);
}

void dump_guest_registers(CpuContext& ctx) {
    const char* name = "?";
    u32 uid = 0;
    if (!kernel_thread_info(ctx, &name, &uid)) {
        name = "?";
        uid = 0;
    }
    log_printf("thread '%s' uid=%X", LogText(name).c_str(), uid);
    for (int n = 0; n < 32; n += 4)
        log_printf("  r%-2d %08X %08X %08X %08X", n, ctx.r[n], ctx.r[n + 1], ctx.r[n + 2], ctx.r[n + 3]);
}

bool dispatch_override(u32 addr, GuestFn fn) {
    addr &= GUEST_ADDR_MASK;
    if (!fn || !(indexed(addr) || reserved(addr)) || (addr >= STUB_AREA_START && addr < STUB_AREA_END)) return false;
    bool known = false;
    for (DispatchEntry& o : g_overrides) {
        if (o.addr == addr) {
            o.fn = fn;
            known = true;
        }
    }
    if (!known) g_overrides.push_back({addr, fn});
    override_mark(addr, true);
    overrides_apply();
    __atomic_fetch_add(&dispatch_detail::generation, 1u, __ATOMIC_ACQ_REL);
    return true;
}

void dispatch_overrides_clear() {
    if (g_overrides.empty()) return;
    for (const DispatchEntry& o : g_overrides) override_mark(o.addr, false);
    g_overrides.clear();
    reindex();
    __atomic_fetch_add(&dispatch_detail::generation, 1u, __ATOMIC_ACQ_REL);
}

u32 dispatch_override_count() { return (u32)g_overrides.size(); }
