// The reaction to another soldier's strike: started with the attacker's id, it plays a clip of
// the kind the attacker's running action reports (the two clips of a kind alternate), applies
// the held item's effect and begins as every combat action does. It resolves no hit of its own.
#include "game/engine/engine.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/combat_action.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/game_rng.h"

namespace sa = soldier_action;
namespace ca = combat_action;

namespace {
constexpr VOff DURATION = 84_vb;     // on the reaction: () -> f0
constexpr VOff STRIKE_KIND = 88_vb;  // on the attacker's running component: () -> 0, 1 or 2
constexpr u32 FIRST_REACTION = 61, KINDS = 3;
constexpr Field<u32, 100> word100;   // of the component base
}  // namespace

// a0 block (236 bytes), a1 the owning component set.
GUEST_FUNCTION(strike_reaction_action_init, 0x08A395CC) {
    const u32 c = ctx.a0();
    gcall<entry::combat_action_init>(ctx, c, ctx.a1(), ca::REACTION_COMPONENT);
    set(c, sa::vtable, u32{entry::strike_reaction_action_vtable});
}

// a0 component, a1 start request (word +12 the attacker's id); v0 0 when refused, else the
// combat begin's answer (the request is not passed on).
GUEST_FUNCTION(strike_reaction_action_start, 0x08A3966C) {
    const u32 c = ctx.a0(), request = ctx.a1();
    set(c, ca::facing_taken, u8{0});
    set(c, word100, 0u);
    set(c, ca::duration, gcall_virtual_f(ctx, c, DURATION));
    const u32 s = ca::live_soldier(c);
    if (s == 0 || gcall_virtual(ctx, s, soldier::vslot::anim_table) == 0) return void(ctx.v0() = 0);
    if (request == 0 || rd32(request + 12) == OBJECT_ID_NONE) return void(ctx.v0() = 0);
    const u32 attacker = ca::find_soldier(rd32(request + 12));
    if (attacker == 0) return void(ctx.v0() = 0);
    gcall<entry::strike_reaction_action_pick>(ctx, c, attacker);
    gcall<entry::combat_action_item_effect>(ctx, c);
    ctx.v0() = gcall<entry::combat_action_begin>(ctx, c, 0u);
}

GUEST_FUNCTION(strike_reaction_action_update, 0x08A397C0) { ctx.v0() = gcall<entry::combat_action_update>(ctx, ctx.a0()); }

// a0 component, a1 attacking soldier: the reaction clip for the kind of its running strike.
GUEST_FUNCTION(strike_reaction_action_pick, 0x08A397DC) {
    const u32 c = ctx.a0(), attacker = ctx.a1();
    const u32 s = ca::live_soldier(c);
    const u32 table = s != 0 ? gcall_virtual(ctx, s, soldier::vslot::anim_table) : 0u;
    if (table == 0) return;
    const u32 holder = get(attacker, controllable::components);
    const u32 current = holder != 0 ? get(holder, compholder::current) : 0u;
    if (current == 0) return;
    const u32 kind = gcall_virtual(ctx, current, STRIKE_KIND);
    u32 slot = 0;
    if (kind < KINDS) {
        const u32 first = FIRST_REACTION + 2 * kind, last = get(c, ca::reaction_slot);
        slot = last == first ? first + 1 : last == first + 1 ? first : first + ((game_rng_step(entry::rng_main) >> 1) & 1u);
    }
    set(c, ca::reaction_slot, slot);
    set(c, sa::anim_key, ca::anim_key(ctx, s, table, slot));
}

// The colour constants of this file.
GUEST_STATIC_INIT(colour_constants_init_d, 0x08A39A20, 0x08A39AE0, -) {
    if (!construct) return;
    store_scaled_colours(entry::combat_colours_d, entry::combat_colour_scale_d);
}
