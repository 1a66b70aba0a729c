// What the rules and the logic nodes ask of a soldier companion and the small orders they give
// it: leaving its member list, its logic controller's state and what the controller allows, its
// hazard level, its time out of the object sets, its four timed effects and the three flag
// setters its class table holds.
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
constexpr u32 MARK = 1u << 7;              // base_flags: marked by the rules
constexpr u32 CONFIG_FLAG1 = 1u << 0, CONFIG_FLAG2 = 1u << 1;
constexpr Field<float, 420> rejoined_at;   // game time of the last rejoin
constexpr VOff HAZARD = 56_vb, TIME_AWAY = 244_vb;
constexpr Field<u32, 44> controller_nodes;  // on the logic controller

u32 own_id(u32 c) { return get(c + OBJECT_AT, oroot::id); }

void end_effect(u32 c, u32 i) {
    set(c, effects_on, get(c, effects_on) ^ (1u << i));
    set(c, effect_source_id, NO_ID);
    wrf(c + effect_elapsed + 4 * i, 0.0f);
}
}  // namespace

// a0 companion, a1 id: out of its member list, then the id becomes its second assignment.
GUEST_FUNCTION(soldier_companion_leave_list_set288, 0x08A41924) {
    const u32 c = ctx.a0(), id = ctx.a1();
    gcall<entry::soldier_leave_group>(ctx, c);
    set(c, assignment_b, id);
}

// a0 companion: v0 1 when its controller runs an unfinished mount node.
GUEST_FUNCTION(soldier_companion_logic_kind1009_active, 0x08A41958) {
    const u32 node = get(ctx.a0(), controller);
    ctx.v0() = node != 0 ? gcall<entry::receiver_child_1009_ok>(ctx, node) : 0u;
}

// a0 companion: v0 1 when its hazard record's level passes the image's limit.
GUEST_FUNCTION(soldier_companion_hazard_test, 0x08A41D44) {
    const u32 hazard = gcall_virtual(ctx, ctx.a0(), HAZARD);
    ctx.v0() = rdf(hazard + 4) > entry::soldier_companion_hazard_limit.get() ? 1u : 0u;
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

// a0 companion, a1 value: its first config bit takes the value's low bit.
GUEST_FUNCTION(soldier_companion_set_flag1, 0x08A43A38) {
    const u32 c = ctx.a0();
    set(c, config, (get(c, config) & ~CONFIG_FLAG1) | (ctx.a1() & CONFIG_FLAG1));
}
GUEST_FUNCTION(soldier_companion_set_flag2, 0x08A43A18) { set(ctx.a0(), config, get(ctx.a0(), config) | CONFIG_FLAG2); }
GUEST_FUNCTION(soldier_companion_clear_flag2, 0x08A43A28) { set(ctx.a0(), config, get(ctx.a0(), config) & ~CONFIG_FLAG2); }
