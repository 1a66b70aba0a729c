// What the rules, the logic nodes and the session messages ask of a soldier companion and the
// small orders they give it: its member list and partner there, its availability, its logic
// controller's state, its mark, its time out of the object sets, its four timed effects and the
// three flag setters its class table holds.
#include "game/events/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"

using namespace soldier_companion;

namespace {
constexpr u32 NO_ID = OBJECT_ID_NONE;
constexpr Field<u32, 32> owner_id;
constexpr Field<float, 40> sim_health;     // on the simulation-object part
constexpr u32 MARK = 1u << 7;              // base_flags: marked by the rules
constexpr u32 AWAY = 1u << 4;              // base_flags
constexpr u32 CONFIG_HELD = 1u << 7;       // config
constexpr u32 CONFIG_FLAG1 = 1u << 0, CONFIG_FLAG2 = 1u << 1;
constexpr Field<float, 420> rejoined_at;   // game time of the last rejoin
constexpr u32 KIND_QUIET = 0x8059, KIND_WAKE = 0x805D;
constexpr i32 TYPE_SILENT = 4, TYPE_OWNED_ONLY = 5;
constexpr VOff HAZARD = 56_vb, TIME_AWAY = 244_vb;
constexpr VOff PREDICATES[4] = {164_vb, 168_vb, 172_vb, 176_vb};
// The weapon set's two selection bytes and the pointer arrays they pick from.
constexpr u32 CHOICE_SLOT = 12;
constexpr u32 EQUIPMENT = 228, EQUIPMENT_COUNT = 6;
constexpr u32 MARKED_EQUIPMENT[12] = {0xAD6F549Au, 0xF4A2AC2Bu, 0x952AC089u, 0x952AC08Fu, 0xAD9AD1EFu, 0x05592860u,
                                      0x13298D05u, 0x154B6250u, 0x525107B8u, 0x70F21FEEu, 0x70FC9DA7u, 0x7E62D34Du};
constexpr Field<u32, 44> controller_nodes;  // on the logic controller

// Through the class table's offset of the game-object part, as every companion class keeps it.
u32 own_id(u32 c) { return get(companion::object_part(c), oroot::id); }
bool owned(CpuContext& ctx, u32 c) { return gcall<entry::id_in_high_range>(ctx, c) != 0; }

void post(CpuContext& ctx, u32 c, u32 kind) {
    if (owned(ctx, c)) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, 0u, 0u, 0u);
    // The pool can run dry; the game would post and free a null message.
    if (m == 0) return;
    const u32 node = get(c, controller);
    if (node != 0 && gcall<entry::node_has_kind_5>(ctx, node) == 0) gcall<entry::msg_receiver_post>(ctx, node, m);
    gcall<entry::netmsg_release>(ctx, m);
}

void forget_list(u32 c) {
    set(c, list_slot, 0u);
    set(c, list_id, NO_ID);
    set(c, in_list, u8{0});
}

// The member list the companion's link names; a link to a list that is gone is dropped.
u32 member_list_of(u32 c) {
    const u32 id = get(c, list_id);
    if (id == NO_ID) {
        if (get(c, in_list) != 0) forget_list(c);
        return 0;
    }
    const u32 list = id_table_find(entry::type800b_objects_by_id, id, true, Flavour::game);
    if (list == 0) forget_list(c);
    return list;
}

void end_effect(u32 c, u32 i) {
    set(c, effects_on, get(c, effects_on) ^ (1u << i));
    set(c, effect_source_id, NO_ID);
    wrf(c + effect_elapsed + 4 * i, 0.0f);
}

u32 choice_slot(u32 c, u32 selector, u32 array, u32 count) {
    const u32 weapons = get(c, weapon_set);
    if (weapons == 0) return 0;
    // The selection bytes come over the network: one that would reach past the set picks nothing.
    const u32 index = rd8(weapons + selector);
    if (index >= count) return 0;
    const u32 chosen = rd32(weapons + array + 4 * index);
    return chosen != 0 ? rd8(chosen + CHOICE_SLOT) : 0;
}
}  // namespace

// a0 companion: v0 its member list, 0 when it has none (a stale link is cleared).
GUEST_FUNCTION(resolve_id300, 0x08A44F70) { ctx.v0() = member_list_of(ctx.a0()); }

// a0 companion: out of its member list, when it has one.
GUEST_FUNCTION(soldier_leave_group, 0x08A41878) {
    const u32 c = ctx.a0();
    if (const u32 list = member_list_of(c)) gcall<entry::member_list_prune>(ctx, list, own_id(c));
}

// a0 companion, a1 id: out of its member list, then the id becomes its second assignment.
GUEST_FUNCTION(soldier_companion_leave_list_set288, 0x08A41924) {
    const u32 c = ctx.a0(), id = ctx.a1();
    gcall<entry::soldier_leave_group>(ctx, c);
    set(c, assignment_b, id);
}

// a0 companion: v0 the id of the object its list pairs with it, 999 for none.
GUEST_FUNCTION(soldier_companion_list_partner_id, 0x08A418B8) {
    const u32 c = ctx.a0();
    ctx.v0() = NO_ID;
    const u32 list = member_list_of(c);
    if (list == 0) return;
    const u32 at = gcall<entry::member_list_index_of>(ctx, list, own_id(c));
    const u32 partner = gcall<entry::list_id2_at>(ctx, list, at);
    ctx.v0() = partner != 0 ? rd32(partner + 4) : NO_ID;
}

// a0 companion: the controller of a companion no player owns hears the two logic messages.
GUEST_FUNCTION(soldier_companion_post_8059, 0x08A41768) { post(ctx, ctx.a0(), KIND_QUIET); }
GUEST_FUNCTION(soldier_companion_post_805d, 0x08A417F0) { post(ctx, ctx.a0(), KIND_WAKE); }

// a0 companion: v0 1 when its controller runs an unfinished mount node.
GUEST_FUNCTION(soldier_companion_logic_kind1009_active, 0x08A41958) {
    const u32 node = get(ctx.a0(), controller);
    ctx.v0() = node != 0 ? gcall<entry::receiver_child_1009_ok>(ctx, node) : 0u;
}

// a0 companion: v0 0 only for a living, owned companion that is neither held nor away.
GUEST_FUNCTION(member_cannot_regroup, 0x08A41CBC) {
    const u32 c = ctx.a0();
    const bool available = owned(ctx, c) && get(c, owner_id) != NO_ID && (get(c, config) & CONFIG_HELD) == 0 &&
                           (get(c, base_flags) & AWAY) == 0 && get(c + SIM_AT, sim_health) > 0.0f;
    ctx.v0() = available ? 0u : 1u;
}

// a0 companion: v0 1 when its hazard record's level passes the image's limit.
GUEST_FUNCTION(soldier_companion_hazard_test, 0x08A41D44) {
    const u32 hazard = gcall_virtual(ctx, ctx.a0(), HAZARD);
    ctx.v0() = rdf(hazard + 4) > entry::soldier_companion_hazard_limit.get() ? 1u : 0u;
}

// a0 companion: v0 1 at the first of its four state predicates that holds.
GUEST_FUNCTION(soldier_companion_any_state, 0x08A42498) {
    const u32 c = ctx.a0();
    u32 any = 0;
    for (const VOff slot : PREDICATES)
        if (gcall_virtual(ctx, c, slot) != 0) {
            any = 1;
            break;
        }
    ctx.v0() = any;
}

// a0 companion, a1 on (1) or off (0), a2 the hash the sides hear, 0 for silence. Only setting
// a mark that was clear can be heard; clearing it stays quiet.
GUEST_FUNCTION(soldier_flag7_set, 0x08A42684) {
    const u32 c = ctx.a0(), on = ctx.a1(), hash = ctx.a2();
    const u32 flags = get(c, base_flags);
    if (((flags & MARK) != 0) == (on != 0) || on == 0) {
        set(c, base_flags, on != 0 ? flags | MARK : flags & ~MARK);
        return;
    }
    const i32 type = entry::session_game_type.get();
    const bool silent = type == TYPE_SILENT || hash == 0 || (type == TYPE_OWNED_ONLY && !owned(ctx, c));
    if (!silent) {
        const u32 side = gcall<entry::team_to_side>(ctx, (u32)get(c, team));
        if (side == 0) gcall<entry::net_msg_8d_send>(ctx, hash, 0u, own_id(c), 0u, 0u);
        else if (side == 1) gcall<entry::net_msg_8d_send>(ctx, 0u, hash, own_id(c), 1u, 0u);
    }
    set(c, base_flags, get(c, base_flags) | MARK);
}

// a0 companion: out of the object sets; the time since the last rejoin is reported.
GUEST_FUNCTION(soldier_companion_leave_sets, 0x08A423AC) {
    const u32 c = ctx.a0();
    gcall<entry::sim_object_sets_save_and_leave>(ctx, c + SIM_AT);
    gcall_virtual(ctx, c, TIME_AWAY, entry::game_time.get() - get(c, rejoined_at));
    set(c, rejoined_at, 0.0f);
}

// a0 companion: back in the object sets, the clock noted.
GUEST_FUNCTION(soldier_companion_rejoin_sets, 0x08A42400) {
    const u32 c = ctx.a0();
    gcall<entry::sim_object_sets_restore>(ctx, c + SIM_AT);
    set(c, rejoined_at, entry::game_time.get());
}

// ---- Timed effects ----------------------------------------------------------------------------

// a0 companion, a1 effect index (0..3): the effect stops and forgets who applied it.
GUEST_FUNCTION(soldier_companion_effect_end, 0x08A44304) { end_effect(ctx.a0(), ctx.a1() & 3u); }

// a0 companion, f12 step: the running effects age; one past its duration stops (its source kept).
GUEST_FUNCTION(soldier_companion_effects_tick, 0x08A4243C) {
    const u32 c = ctx.a0();
    const float step = ctx.getf(12);
    for (u32 i = 0; i < effect_count; ++i) {
        if ((get(c, effects_on) & (1u << i)) == 0) continue;
        const float elapsed = rdf(c + effect_elapsed + 4 * i) + step;
        wrf(c + effect_elapsed + 4 * i, elapsed);
        if (elapsed > rdf(c + effect_duration + 4 * i)) {
            set(c, effects_on, get(c, effects_on) & ~(1u << i));
            wrf(c + effect_elapsed + 4 * i, 0.0f);
        }
    }
}

// a0 companion: an effect the companion gave itself stops once its owner no longer grants the
// effect's kind, unless the companion is marked. Effects from others are kept.
GUEST_FUNCTION(soldier_companion_effects_revalidate, 0x08A42524) {
    const u32 c = ctx.a0();
    const u32 id = get(c, owner_id);
    if (id == NO_ID) return;
    const u32 owner = id_table_find(entry::all_objects_table, id, true, Flavour::game);
    if (owner == 0) return;
    for (u32 i = 0; i < effect_count; ++i) {
        if ((get(c, effects_on) & (1u << i)) == 0) continue;
        const u32 kind = rd32(entry::mode_default_option4 + 4 * rd32(entry::soldier_effect_kind_indices + 4 * i));
        if (gcall<entry::player_record_base_has_loadout_word>(ctx, owner, kind) != 0) continue;
        if (get(c, effect_source_id) == own_id(c) && (get(c, base_flags) & MARK) == 0)
            gcall<entry::soldier_companion_effect_end>(ctx, c, i);
    }
}

// ---- Tests and setters -----------------------------------------------------------------------

// a0 companion: v0 1 when it is marked and carries one of the marked equipment kinds.
GUEST_FUNCTION(companion_hash_set_match, 0x08A44330) {
    const u32 c = ctx.a0();
    u32 match = 0;
    if ((get(c, base_flags) & MARK) != 0)
        for (u32 k = 0; k < EQUIPMENT_COUNT && match == 0; ++k)
            for (const u32 h : MARKED_EQUIPMENT)
                if (rd32(c + EQUIPMENT + 4 * k) == h) match = 1;
    ctx.v0() = match;
}

// Whether the companion (a0) may act on the object with id a1 (v0 non-zero: yes): the object
// must exist; a foreign one must also be in the controller's id set, then its region decides.
GUEST_FUNCTION(soldier_companion_object_allowed, 0x08A42F34) {
    const u32 c = ctx.a0(), id = ctx.a1();
    ctx.v0() = 0;
    const u32 o = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, 1u);
    if (o == 0) return;
    const u32 nodes = get(get(c, controller), controller_nodes);
    if ((i32)rd32(o + 4) != get(c, team) &&
        gcall<entry::node_set_has_id>(ctx, gcall<entry::node_word4_get>(ctx, nodes), id) == 0)
        return;
    ctx.v0() = gcall<entry::node_region_contains_id>(ctx, gcall<entry::node_word4_get>(ctx, nodes), id);
}

// a0 companion: v0 the slot of the weapon its first (second) choice picks, 0 for none.
GUEST_FUNCTION(soldier_select_index_a, 0x08A44444) {
    namespace ws = weapon_set_layout;
    ctx.v0() = choice_slot(ctx.a0(), ws::FIRST_BYTE, ws::FIRST_WORDS, ws::FIRST_REACH);
}
GUEST_FUNCTION(soldier_select_index_b, 0x08A44470) {
    namespace ws = weapon_set_layout;
    ctx.v0() = choice_slot(ctx.a0(), ws::SECOND_BYTE, ws::SECOND_WORDS, ws::SECOND_REACH);
}

// a0 companion, a1 value: its first config bit takes the value's low bit.
GUEST_FUNCTION(soldier_companion_set_flag1, 0x08A43A38) {
    const u32 c = ctx.a0();
    set(c, config, (get(c, config) & ~CONFIG_FLAG1) | (ctx.a1() & CONFIG_FLAG1));
}
GUEST_FUNCTION(soldier_companion_set_flag2, 0x08A43A18) { set(ctx.a0(), config, get(ctx.a0(), config) | CONFIG_FLAG2); }
GUEST_FUNCTION(soldier_companion_clear_flag2, 0x08A43A28) { set(ctx.a0(), config, get(ctx.a0(), config) & ~CONFIG_FLAG2); }
