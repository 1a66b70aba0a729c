// The magazine side of a weapon: whether a due reload may start, and the reserve's refill by
// whole magazines with the tests that go with it.
#include "game/entities/soldier/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

bool can_add_magazine(u32 w, bool force) {
    const i32 each = get(w, magazine_size);
    if (each <= 0 || (get(w, flags) & IGNORE_COOLDOWN) != 0) return false;
    // Whole magazines in the reserve (truncated toward zero) against how many it may hold.
    if (get(w, reserve) / each >= get(w, magazines)) return false;
    return force || (get(w, flags) & RELOAD_FREE) != 0;
}
}  // namespace

// a0 weapon; v0 1 when a due reload may start: the carrier's model does not know the animation
// of the carrier's current use. Without a carrier there is no animation to wait for.
GUEST_FUNCTION(weapon_reload_ready, 0x08ADE244) {
    const u32 w = ctx.a0(), c = get(w, weapon::carrier);
    if (c == 0) {
        ctx.v0() = 1;
        return;
    }
    const u32 action = gcall_virtual(ctx, c, carrier_view::vslot::use_action);
    ctx.v0() = gcall<entry::item_fire_blocked>(ctx, w, action, c) != 0 ? 0u : 1u;
}

// a0 weapon, a1 force byte; v0 1 when one more magazine fits the reserve.
GUEST_FUNCTION(weapon_can_add_magazine, 0x08ADE5DC) { ctx.v0() = can_add_magazine(ctx.a0(), (ctx.a1() & 0xFFu) != 0) ? 1u : 0u; }

// a0 weapon; v0 1 when a magazine went into the reserve.
GUEST_FUNCTION(weapon_add_magazine, 0x08ADE554) {
    const u32 w = ctx.a0();
    const bool yes = can_add_magazine(w, false);
    if (yes) set(w, reserve, (i32)((u32)get(w, reserve) + (u32)get(w, magazine_size)));
    ctx.v0() = yes ? 1u : 0u;
}

// a0 weapon, a1 force byte; v0 1 when a reload would load anything.
GUEST_FUNCTION(weapon_can_reload, 0x08ADE590) {
    const u32 w = ctx.a0();
    const bool force = (ctx.a1() & 0xFFu) != 0;
    ctx.v0() = (get(w, flags) & IGNORE_COOLDOWN) == 0 && get(w, loaded) < get(w, magazine_size) &&
                       (force || (get(w, flags) & RELOAD_FREE) != 0)
                   ? 1u
                   : 0u;
}
