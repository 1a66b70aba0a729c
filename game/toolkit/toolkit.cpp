// Shared bodies of the toolkit: static-initialiser wrappers and the placeholder report.
#include "game/toolkit/entry.h"
#include "runtime/core/log.h"

void guest_static_wrapper(CpuContext& ctx, GuestFn routine, u32 construct) {
    ctx.a0() = construct;
    ctx.a1() = GUEST_STATICS_PRIORITY;
    routine(ctx, 0);
}

void guest_placeholder_reached(CpuContext& ctx, u32 index) {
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
