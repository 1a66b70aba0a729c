// Companions for a team: whether a new unit of a team is a starfighter companion or a soldier
// companion, by spawn flag, the team's unit kinds, the game type, the starfighters already in
// play, a timer and chance; and the team checks that other spawn decisions reuse.
#include "game/entities/starfighter/entries.h"
#include "game/entities/companion/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/spawning.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/rules/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"

namespace {
constexpr u32 SIDE_STATE_NO_ZONES = 2;
constexpr u32 FLYER_COMPANION_SIZE = 836;
constexpr u32 T_FLYER_GAP = 3, T_LIMIT_A_FIRST = 18, T_LIMIT_A_SECOND = 19;

u32 side_state(u32 side) { return rd32(entry::side_status + 4 * side); }
u32 side_block(u32 side) { return rd32(entry::side_block_words + 4 * side); }

u32 new_flyer_companion(CpuContext& ctx) {
    // operator new never returns 0 (a failed allocation ends the run).
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, FLYER_COMPANION_SIZE);
    gcall<entry::flyer_companion_init>(ctx, obj, OBJECT_ID_NONE);
    return object_vbase(obj);
}
u32 new_soldier_companion(CpuContext& ctx) { return gcall<entry::soldier_companion_create>(ctx, OBJECT_ID_NONE); }


// The first team object that passes `test`, or 0.
template <typename Test>
u32 first_team_object(CpuContext& ctx, Test&& test) {
    u32 found = 0;
    spawn_table_walk(ctx, entry::objective_table, TEAM_OBJECTS_FLAVOUR, [&](u32 obj) {
        if (!test(obj)) return false;
        found = obj;
        return true;
    });
    return found;
}
}  // namespace

bool session_game_type_between(i32 lo, i32 hi) {
    const i32 t = entry::session_game_type.get();
    return t >= lo && t <= hi;
}

u32 flyer_companions_counted(CpuContext& ctx) {
    u32 n = 0;
    spawn_table_walk(ctx, entry::flyer_companions_by_id, Flavour::id_vbase, [&](u32 obj) {
        if ((get(obj, COMPANION_COUNTED) & 1u) != 0 && (team_field_of(ctx, obj) & SPAWN_FLAG_2) != 0) ++n;
        return false;
    });
    return n;
}

// a0 position (3 floats), a1 team: v0 1 when an active zone of the team's side holds it.
GUEST_FUNCTION_ENTRY_UNKNOWN(position_in_side_zone) {
    const u32 position = ctx.a0();
    const u32 side = gcall<entry::team_to_side>(ctx, ctx.a1());
    if (side_state(side) == SIDE_STATE_NO_ZONES) return void(ctx.v0() = 0);
    const bool inside = spawn_table_walk(ctx, entry::side_region_table, ZONES_FLAVOUR, [&](u32 zone) {
        return self_active(ctx, zone) && get(zone, ZONE_SIDE) == side && gcall_virtual(ctx, zone, VT_ZONE_CONTAINS, position) != 0;
    });
    ctx.v0() = inside ? 1u : 0u;
}

// a0 team: v0 the first active team object of the team with team-field bit 8 that stands on the
// other side, or that is bound to zones and stands outside its side's zones; else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_bit8_object_find) {
    const u32 team = ctx.a0();
    const u32 side = gcall<entry::team_to_side>(ctx, team);
    ctx.v0() = first_team_object(ctx, [&](u32 obj) {
        if ((team_field_of(ctx, obj) & SPAWN_FLAG_8) == 0 || !vbase_active(ctx, obj) || get(obj, OBJECT_TEAM_CODE) != team)
            return false;
        if (get(obj, team_object::side) != side) return true;
        if ((get(obj, team_object::flags) & team_object::FLAG_ZONE_BOUND) == 0) return false;
        const u32 position = gcall_virtual(ctx, object_placement(obj), VT_POSITION);
        return gcall<entry::position_in_side_zone>(ctx, position, team) == 0;
    });
}

// a0 team, a1 mask: v0 1 when an active object of id table G on the opposing side is in state 3
// and shares a team-field bit with the mask.
GUEST_FUNCTION_ENTRY_UNKNOWN(opposing_state3_object_exists) {
    const u32 team = ctx.a0(), mask = ctx.a1();
    const u32 opposing = gcall<entry::opposing_side>(ctx, team);
    const bool found = spawn_table_walk(ctx, entry::type803c_objects_by_id, TABLE_G_FLAVOUR, [&](u32 obj) {
        return self_active(ctx, obj) && get(obj, g_object::blocked) == 0 && (team_field_of(ctx, obj) & mask) != 0 &&
               get(obj, g_object::side) == opposing && get(obj, g_object::state) == STATE_TESTED;
    });
    ctx.v0() = found ? 1u : 0u;
}

// a0 team: v0 a new starfighter companion when the team has a unit kind, else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(companion_create_by_flag4) {
    ctx.v0() = gcall<entry::team_has_unit_kind>(ctx, ctx.a0()) != 0 ? new_flyer_companion(ctx) : 0u;
}

// a0 team, a1 prefer-soldier byte, a2 force-starfighter byte: v0 a new companion of either kind.
GUEST_FUNCTION_ENTRY_UNKNOWN(companion_create_by_flag2) {
    const u32 team = ctx.a0();
    const bool prefer_soldier = (ctx.a1() & 0xFFu) != 0, force_flyer = (ctx.a2() & 0xFFu) != 0;
    const u32 base = first_team_object(ctx, [&](u32 obj) {
        return vbase_active(ctx, obj) && (team_field_of(ctx, obj) & SPAWN_FLAG_2) != 0 && get(obj, OBJECT_TEAM_CODE) == team;
    });
    if (base == 0) return void(ctx.v0() = new_flyer_companion(ctx));
    if (gcall<entry::team_has_unit_kind>(ctx, team) == 0 || prefer_soldier || session_game_type_between(1, 3)) return void(ctx.v0() = new_soldier_companion(ctx));
    if (force_flyer) return void(ctx.v0() = new_flyer_companion(ctx));
    const u32 n = flyer_companions_counted(ctx);
    if ((n < spawn_tunable(T_LIMIT_A_FIRST) || n < spawn_tunable(T_LIMIT_A_SECOND)) &&
        n < gcall<entry::companion_limit_a>(ctx)) {
        const bool soldier = (game_rng_step(entry::rng_second) & 2u) != 0;
        return void(ctx.v0() = soldier ? new_soldier_companion(ctx) : new_flyer_companion(ctx));
    }
    ctx.v0() = new_soldier_companion(ctx);
}

// a0 team: v0 a new companion of either kind, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(companion_create_by_flag8) {
    const u32 team = ctx.a0();
    if (session_game_type_between(1, 5)) return void(ctx.v0() = 0);
    const u32 side = gcall<entry::team_to_side>(ctx, team);
    const u32 opposing = gcall<entry::opposing_side>(ctx, team);
    const u32 carrier = gcall<entry::team_bit8_object_find>(ctx, team);
    if (carrier == 0 || side_state(opposing) != 0) {
        const float now = entry::real_time.get();
        if (gcall<entry::team_has_unit_kind>(ctx, team) != 0 && now - entry::flyer_created_time.get() >= spawn_tunable_f(T_FLYER_GAP) &&
            gcall<entry::opposing_state3_object_exists>(ctx, team, SPAWN_FLAG_8) != 0 && side_block(opposing) == 0 &&
            side_state(opposing) == 0) {
            entry::flyer_created_time.set(now);
            return void(ctx.v0() = new_flyer_companion(ctx));
        }
        if (side_state(side) != 0) return void(ctx.v0() = 0);
    }
    ctx.v0() = new_soldier_companion(ctx);
}

// a0 flags, a1 team, a2 prefer-soldier byte, a3 force-starfighter byte: v0 the new companion of
// the strongest spawn flag's kind, or 0 without a spawn flag.
GUEST_FUNCTION_ENTRY_UNKNOWN(companion_create_for_team) {
    const u32 flags = ctx.a0(), team = ctx.a1();
    if ((flags & SPAWN_FLAG_8) != 0) ctx.v0() = gcall<entry::companion_create_by_flag8>(ctx, team);
    else if ((flags & SPAWN_FLAG_4) != 0) ctx.v0() = gcall<entry::companion_create_by_flag4>(ctx, team);
    else if ((flags & SPAWN_FLAG_2) != 0) ctx.v0() = gcall<entry::companion_create_by_flag2>(ctx, team, ctx.a2() & 0xFFu, ctx.a3() & 0xFFu);
    else ctx.v0() = 0;
}
