// The magazine side of a weapon: the reload into state 2 with the carrier's animation, whether a
// due reload may start, and the reserve's refill by whole magazines with the tests that go with it.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr VOff RELOAD_ACTION = 384_vb;
constexpr VOff RELOAD_NOTICE = 496_vb;

// The reserve counts as endless while the cheat byte is on, for a carrier a player steers from
// another machine, and for a weapon without a magazine limit.
bool endless_reserve(CpuContext& ctx, u32 w, u32 c) {
    if (entry::weapon_unlimited_ammo.get() != 0) return true;
    if (c != 0 && gcall_virtual(ctx, c, carrier_view::vslot::player_controlled) != 0 &&
        (get(c, carrier_view::control_flags) & controllable::LOCAL_CONTROL) == 0)
        return true;
    return get(w, magazines) == -1;
}

bool can_add_magazine(u32 w, bool force) {
    const i32 each = get(w, magazine_size);
    if (each <= 0 || (get(w, flags) & IGNORE_COOLDOWN) != 0) return false;
    // Whole magazines in the reserve (truncated toward zero) against how many it may hold.
    if (get(w, reserve) / each >= get(w, magazines)) return false;
    return force || (get(w, flags) & RELOAD_FREE) != 0;
}
}  // namespace

// a0 weapon, a1 force byte (reload a full magazine too). Units go from the reserve into the
// magazine and the weapon enters state 2; with magazines to count, the carrier plays its reload
// animation and is told the reload began.
GUEST_FUNCTION(weapon_reload, 0x08ADE078) {
    const u32 w = ctx.a0();
    const bool force = (ctx.a1() & 0xFFu) != 0;
    if (get(w, state) == 2) return;
    if ((get(w, flags) & IGNORE_COOLDOWN) != 0 || (get(w, flags_b) & RELOAD_BLOCKED) != 0) return;
    const u32 c = get(w, weapon::carrier);
    const bool endless = endless_reserve(ctx, w, c);
    const i32 each = get(w, magazine_size);
    const i32 need = (i32)((u32)each - (u32)get(w, loaded));
    if (need == 0 && !force) return;
    const i32 r = get(w, reserve);
    if (r >= need) {
        set(w, loaded, each);
        if (!endless) set(w, reserve, (i32)((u32)r - (u32)need));
    } else if (endless) {
        set(w, loaded, each);
    } else if (r <= 0) {
        return;
    } else {
        set(w, loaded, (i32)((u32)get(w, loaded) + (u32)r));
        set(w, reserve, 0);
    }
    gcall<entry::weapon_leave_state>(ctx, w);
    gcall<entry::weapon_enter_state>(ctx, w, 2u);
    // Without a carrier there is nobody to animate or tell.
    if (get(w, magazines) == 0 || c == 0) return;
    if ((get(w, flags) & IGNORE_COOLDOWN) == 0 && (get(w, flags_b) & HOLD_KIND) == 0) {
        const float t = entry::weapon_reload_anim_time.get();
        gcall<entry::weapon_carrier_anim_play>(ctx, w, gcall_virtual(ctx, c, RELOAD_ACTION), c, t, t);
    }
    if (gcall<entry::entity_part72_ready>(ctx, c) != 0) {
        set(w, flags, get(w, flags) | RELOAD_CALLED);
        gcall_virtual(ctx, c, RELOAD_NOTICE, 0u);
    }
}

// a0 weapon; v0 1 when a due reload may start: the carrier's model does not know the animation
// of the carrier's current use. Without a carrier there is no animation to wait for.
GUEST_FUNCTION(weapon_reload_ready, 0x08ADE244) {
    const u32 w = ctx.a0(), c = get(w, weapon::carrier);
    if (c == 0) {
        ctx.v0() = 1;
        return;
    }
    const u32 action = gcall_virtual(ctx, c, carrier_view::vslot::use_action);
    ctx.v0() = gcall<entry::weapon_action_anim_known>(ctx, w, action, c) != 0 ? 0u : 1u;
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
