// Shared bodies of the toolkit: static-initialiser wrappers and the placeholder report.
#include "game/toolkit/entry.h"
#include <cstring>
#include <iterator>
#include "runtime/core/log.h"

namespace {
// Stand-ins for placeholders, by placeholder index (tests only).
GuestFn g_stand_ins[1024];
}  // namespace

void guest_static_wrapper(CpuContext& ctx, GuestFn routine, u32 construct) {
    ctx.a0() = construct;
    ctx.a1() = GUEST_STATICS_PRIORITY;
    routine(ctx, 0);
}

void guest_placeholder_reached(CpuContext& ctx, u32 index) {
    if (index < guest_placeholder_count && index < std::size(g_stand_ins) && g_stand_ins[index]) {
        g_stand_ins[index](ctx, guest_placeholders[index].addr);
        return;
    }
    if (index < guest_placeholder_count) {
        GuestPlaceholder& p = guest_placeholders[index];
        if (p.stand_in) {
            p.stand_in(ctx, p.addr);
            return;
        }
        if (!p.reached) log_printf("placeholder: %s is not built yet", p.name);
        p.reached = true;
    }
    ctx.v0() = 0;
}

bool guest_placeholder_stand_in(const char* name, GuestFn fn) {
    for (u32 i = 0; i < guest_placeholder_count && i < std::size(g_stand_ins); ++i) {
        if (std::strcmp(guest_placeholders[i].name, name) == 0) {
            g_stand_ins[i] = fn;
            return true;
        }
    }
    return false;
}

u32 guest_entry_address(const GuestEntry& e) {
    if (e.addr != 0 || e.fn == nullptr || dispatch_detail::index == nullptr) return e.addr;
    for (u32 off = 0; off < IMAGE_END - IMAGE_BASE; off += 4)
        if (dispatch_detail::index[off >> 2] == e.fn) return IMAGE_BASE + off;
    return 0;
}
