#include "runtime/core/dispatch.h"
#include <algorithm>
#include <atomic>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"

namespace dispatch_detail {
const u8 low_bits_count[128] = {
#define ONDREL_B2(n) n, n + 1, n + 1, n + 2
#define ONDREL_B4(n) ONDREL_B2(n), ONDREL_B2(n + 1), ONDREL_B2(n + 1), ONDREL_B2(n + 2)
#define ONDREL_B6(n) ONDREL_B4(n), ONDREL_B4(n + 1), ONDREL_B4(n + 1), ONDREL_B4(n + 2)
    ONDREL_B6(0), ONDREL_B6(1)
#undef ONDREL_B6
#undef ONDREL_B4
#undef ONDREL_B2
};
DenseIndex image_index{IMAGE_BASE, 0, nullptr, nullptr};
}  // namespace dispatch_detail

namespace {
const DispatchEntry* g_rows = nullptr;
u32 g_count = 0;
// Rows learned from the image's own tables of code addresses (dispatch_bind), kept across
// installs; a row of the installed table at the same address wins.
std::vector<DispatchEntry> g_bound;

// The storage of one dense index (see DenseIndex in dispatch.h).
struct DenseStore {
    std::vector<u32> groups;
    std::vector<GuestFn> fns;
};
DenseStore g_image_store, g_reserved_store;
dispatch_detail::DenseIndex g_reserved_index{RESERVED_CODE_START, 0, nullptr, nullptr};

bool in_image(u32 addr) { return addr >= IMAGE_BASE && addr < IMAGE_END && (addr & 3u) == 0; }
bool in_reserved(u32 addr) { return addr >= RESERVED_CODE_START && addr < RESERVED_CODE_END && (addr & 3u) == 0; }

u32 group_rows(u32 g) { return dispatch_detail::low_bits_count[g & 0x7Fu] + (g >> 7 & 1u); }

// Builds the index of the word-aligned rows in [base, end): the installed table's rows, then the
// bound rows at addresses the table leaves free. Of two rows at one address (a test's table may
// hold them) the later one counts.
void build_dense(dispatch_detail::DenseIndex& ix, DenseStore& st, u32 end, bool with_bound) {
    const u32 base = ix.base;
    ix.span = 0;
    auto inside = [&](u32 a) { return a >= base && a < end && (a & 3u) == 0; };
    u32 top = 0;  // one past the last word offset that holds a row
    for (u32 i = 0; i < g_count; ++i)
        if (inside(g_rows[i].addr)) top = std::max(top, g_rows[i].addr - base + 4);
    if (with_bound)
        for (const DispatchEntry& b : g_bound) top = std::max(top, b.addr - base + 4);
    // Installs and bindings come while no guest code runs (start-up, a test's set-up); the
    // storage keeps its room from one build to the next all the same, so it never moves.
    st.groups.reserve((end - base + 31) / 32);
    st.groups.assign((top + 31) / 32, 0u);
    auto mark = [&](u32 a) { st.groups[(a - base) >> 5] |= 1u << ((a - base) >> 2 & 7u); };
    auto marked = [&](u32 a) { return (st.groups[(a - base) >> 5] >> ((a - base) >> 2 & 7u) & 1u) != 0; };
    for (u32 i = 0; i < g_count; ++i)
        if (inside(g_rows[i].addr)) mark(g_rows[i].addr);
    std::vector<const DispatchEntry*> bound;
    if (with_bound)
        for (const DispatchEntry& b : g_bound)
            if (!marked(b.addr)) bound.push_back(&b);
    for (const DispatchEntry* b : bound) mark(b->addr);
    u32 rows = 0;
    for (u32& g : st.groups) {
        const u32 n = group_rows(g);
        g |= rows << 8;
        rows += n;
    }
    if (rows > st.fns.capacity()) st.fns.reserve(rows + rows / 4);
    st.fns.assign(rows, nullptr);
    ix.groups = st.groups.data();
    ix.fns = st.fns.data();
    auto slot = [&](u32 a) -> GuestFn& {
        const u32 off = a - base, g = ix.groups[off >> 5], bit = 1u << (off >> 2 & 7u);
        return st.fns[(g >> 8) + dispatch_detail::low_bits_count[g & (bit - 1u)]];
    };
    for (u32 i = 0; i < g_count; ++i)
        if (inside(g_rows[i].addr)) slot(g_rows[i].addr) = g_rows[i].fn;
    for (const DispatchEntry* b : bound) slot(b->addr) = b->fn;
    ix.span = (u32)st.groups.size() * 32;
}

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

std::atomic<u32> g_generation{1};
u32 g_unknown_instructions = 0;

void rebuild() {
    build_dense(dispatch_detail::image_index, g_image_store, IMAGE_END, true);
    build_dense(g_reserved_index, g_reserved_store, RESERVED_CODE_END, false);
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}
}  // namespace

namespace dispatch_detail {
bool route_built_calls = false;
}
void dispatch_route_built_calls(bool on) { dispatch_detail::route_built_calls = on; }

void dispatch_install(const DispatchEntry* rows, u32 count) {
    g_rows = rows;
    g_count = rows ? count : 0;
    rebuild();
}

u32 dispatch_generation() { return g_generation.load(std::memory_order_acquire); }

bool dispatch_bind(u32 addr, GuestFn fn) {
    addr &= GUEST_ADDR_MASK;
    if (!fn || !in_image(addr) || (addr >= STUB_AREA_START && addr < STUB_AREA_END)) return false;
    if (GuestFn row = search_rows(addr)) return row == fn;
    for (DispatchEntry& b : g_bound) {
        if (b.addr == addr) {
            b.fn = fn;
            rebuild();
            return true;
        }
    }
    g_bound.push_back({addr, fn});
    rebuild();
    return true;
}

void dispatch_bind_clear() {
    g_bound.clear();
    rebuild();
}

// Rows are matched on their exact address, as the search does: a row whose address has bits
// above the mask can never match and is in neither index.
GuestFn dispatch_lookup(u32 addr) {
    addr &= GUEST_ADDR_MASK;
    if (in_image(addr)) return dispatch_detail::dense_find(dispatch_detail::image_index, addr);
    if (in_reserved(addr)) return dispatch_detail::dense_find(g_reserved_index, addr);
    return search_rows(addr);
}

// The rest of call_addr after its inline first step (a row of the image's index): the same lookup
// for addresses the index does not cover, then the stubs, the return address, kernel threads and
// the fatal end, in that order.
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
    log_printf("call_addr: no code at %08X (ra=%08X sp=%08X)", a, ctx.r[R_RA], ctx.r[R_SP]);
    dump_guest_registers(ctx);
    runtime_fatal("Jump to unknown address %08X. This target was not found during static recompilation.", a);
}

void guest_call_site(GuestCallSite& site, CpuContext& ctx, u32 addr) {
    const u32 a = addr & GUEST_ADDR_MASK;
    const u32 gen = dispatch_generation();
    if (site.generation != gen) {
        site.fn = dispatch_lookup(a);
        site.generation = gen;
    }
    if (site.fn)
        site.fn(ctx, a);
    else
        call_addr(ctx, a);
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
