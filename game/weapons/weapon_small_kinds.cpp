// The kinds whose use is little more than a carrier action, a state change or a notice: the
// reserve use, the direct switch to state 8, the carrier's use animations, the counter notice,
// the use notice 0x8084, the state-11 kinds and the kinds the carrier's action components carry.
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 DEFINITION_CATEGORY = 0xD0CDC21C, P_COST = 0x8EE8D26F;
constexpr u32 ACTION_RESERVE = 19, ACTION_2 = 2, ACTION_5 = 5;
constexpr u32 KIND_COUNTER_NOTICE = 0x809E, KIND_USE_NOTICE = 0x8084, NOTICE_PAYLOAD = 8;
// The component the carrier switches to for a component kind's use.
constexpr u32 COMPONENT_BLOCKED = 0x78D474E2, COMPONENT_FLAGGED = 0x9A8BEDCF, COMPONENT_EMPTY = 0x8550ED43,
              COMPONENT_FEW = 0x85CC2439;
constexpr u32 FEW_LIMIT = 10;
constexpr u32 CARRIER_BLOCKED = 0x2000, CARRIER_EMPTY = 0x40000;  // in the carrier's +796
namespace vs {
inline constexpr VOff current_item = 300_vb;
inline constexpr VOff item_count = 380_vb;
inline constexpr VOff use_action = 388_vb;
inline constexpr VOff reserve = 428_vb;  // f0
}  // namespace vs
constexpr Field<u32, 388> item_node;  // in the carrier's current item; its word +4 set: usable
constexpr u32 ITEM_USABLE = 4;

u32 play(CpuContext& ctx, u32 w, u32 action) {
    const u32 c = get(w, weapon::carrier);
    return gcall<entry::weapon_play_action>(ctx, w, action, c);
}
void counter_step(u32 w) {
    if (get(w, counter) != 0) set(w, counter, get(w, counter) - 1);
}
}  // namespace

// a0 weapon; v0 1 when the weapon goes on to state 8: the carrier holds a usable item. Where the
// carrier is steered here and its reserve is short, nothing is paid and no action starts.
GUEST_FUNCTION(weapon_try_use_reserve, 0x08AE5C5C) {
    const u32 w = ctx.a0(), c = get(w, weapon::carrier);
    const u32 answer = [&]() -> u32 {
        if (gcall_virtual(ctx, c, vs::current_item) == 0) return 0;
        if (get(gcall_virtual(ctx, c, vs::current_item), item_node) == 0) return 0;
        if (rd32(get(gcall_virtual(ctx, c, vs::current_item), item_node) + ITEM_USABLE) == 0) return 0;
        const u32 def = registry_entry_find(DEFINITION_CATEGORY, get(w, definition_key));
        const float cost = param_float(ctx, def, P_COST, entry::sweep_sound_value.get());
        if ((get(w, flags) & LOCAL) != 0 && gcall_virtual_f(ctx, c, vs::reserve) < cost) return 1;
        gcall<entry::try_consume_reserve>(ctx, c, cost);
        play(ctx, w, ACTION_RESERVE);
        return 1;
    }();
    ctx.v0() = answer;
}

// a0 weapon; v0 1. State 8 at once: no leave action, no enter action, no notice.
GUEST_FUNCTION(weapon_force_state8, 0x08ADEE88) {
    const u32 w = ctx.a0();
    set(w, flags_b, get(w, flags_b) & ~USE_LATCH);
    set(w, state, 8);
    set(w, flags, get(w, flags) & ~NO_MODEL_END);
    set(w, timer, 0.0f);
    ctx.v0() = 1;
}

// a0 weapon (with a carrier); v0 what the carrier action's start answers.
GUEST_FUNCTION(weapon_play_action2, 0x08AE322C) { ctx.v0() = play(ctx, ctx.a0(), ACTION_2); }
GUEST_FUNCTION(weapon_use_anim_code5, 0x08AE324C) { ctx.v0() = play(ctx, ctx.a0(), ACTION_5); }
GUEST_FUNCTION(weapon_use_anim_from_carrier, 0x08AE326C) {
    const u32 w = ctx.a0();
    ctx.v0() = play(ctx, w, gcall_virtual(ctx, get(w, weapon::carrier), vs::use_action));
}

// a0 weapon, a1 kind hash: one off the counter, then the carrier hears of it, on every machine.
GUEST_FUNCTION(weapon_count_decrement_notify, 0x08AE6D94) {
    const u32 w = ctx.a0(), kind_hash = ctx.a1();
    counter_step(w);
    const u32 c = get(w, weapon::carrier);
    if (c == 0) return;
    const u32 m = weapon_msg::take(ctx, KIND_COUNTER_NOTICE, NOTICE_PAYLOAD);
    if (m == 0) return;
    wr32(weapon_msg::payload_of(m), kind_hash);
    const u32 id = controllable::id_of(c);
    weapon_msg::post(ctx, m, id, id, false);
}

// a0 weapon, a1 flag byte: the use told to the other machines, from the machine that steers the
// carrier; the counter steps there whether or not a message could be had.
GUEST_FUNCTION(weapon_event_8084_post, 0x08AE32B0) {
    const u32 w = ctx.a0(), b = ctx.a1();
    if ((get(w, flags) & LOCAL) == 0) return;
    if (const u32 m = weapon_msg::take(ctx, KIND_USE_NOTICE, NOTICE_PAYLOAD)) {
        const u32 p = weapon_msg::payload_of(m);
        wr32(p, get(w, definition_key));
        wr8(p + 4, 0);
        wr8(p + 5, (u8)b);
        const u32 id = controllable::id_of(get(w, weapon::carrier));
        weapon_msg::post(ctx, m, id, id, false);
    }
    counter_step(w);
}

// a0 weapon.
GUEST_FUNCTION(weapon_kind_state11_start, 0x08AE671C) {
    const u32 w = ctx.a0();
    gcall<entry::weapon_enter_state>(ctx, w, 11u);
    counter_step(w);
}

// a0 weapon, a1 flag byte; v0 0 when no action may start, else 1 (also when the carrier has no
// component of the chosen id).
GUEST_FUNCTION(weapon_component_action_start, 0x08AE5B28) {
    const u32 w = ctx.a0();
    const bool b = (ctx.a1() & 0xFFu) != 0;
    const u32 answer = [&]() -> u32 {
        const u32 n = get(w, node);
        if (n == 0 || get(n, weapon_node::attached) == 0) return 0;
        const u32 c = get(w, weapon::carrier);
        if (c == 0 || (get(w, flags) & COMPANION_WEAPON) != 0 || !carrier_view::is_soldier(c)) return 0;
        if (gcall<entry::part64_active>(ctx, c) != 0) return 0;
        const u32 cf = get(c, carrier_view::flags796);
        u32 q = COMPONENT_FEW;
        if ((cf & CARRIER_BLOCKED) != 0)
            q = COMPONENT_BLOCKED;
        else if (b)
            q = COMPONENT_FLAGGED;
        else if ((cf & CARRIER_EMPTY) != 0 || gcall_virtual(ctx, c, vs::item_count) == 0 ||
                 gcall_virtual(ctx, c, vs::item_count) >= FEW_LIMIT)
            q = COMPONENT_EMPTY;
        gcall<entry::component_holder_switch_to_id>(ctx, get(c, carrier_view::actions), q, 0u);
        return 1;
    }();
    ctx.v0() = answer;
}
