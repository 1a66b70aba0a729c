// How a soldier companion takes a hit: the hit effects and body flags of the notification, and
// the damage step that scales the record (hit on the marked point, a busy companion, the side's
// setting) before the companion base applies it. After that a dead companion drops its timed
// effects; a living one tells the logic board and may choose the reaction animation that its
// next state message hands to the soldier.
#include <cmath>
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/campaign/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/ref_slot.h"
#include "game/replicated_physics/pickups/entries.h"
#include "game/simulation/entries.h"
#include "game/teams/turnmode/entries.h"

using namespace soldier_companion;

namespace {
constexpr i32 APPLY_WHEN_INACTIVE = -1;     // damage code that reaches an inactive companion too
constexpr i32 MARKED_KIND = 6;
constexpr u32 MARKED_POINT = 0x0030CDE0u;
constexpr u32 MARKED_SCALE_KEY = 0xB714F0C7u;
constexpr u32 NO_REACTION = 1u << 1;        // record flags
constexpr u32 REACTIONS_OFF = 1u << 0;      // config
constexpr u32 VEHICLE_SPAWNED = 1u << 5;    // base_flags
constexpr u32 DEATH_CLASS = 0xEDBA4072u, DEATH_EVENT = 0x0A1613B3u;
constexpr u32 REPORT_KIND = 0x10000;
constexpr u32 REACTION_BACK = 24, REACTION_FRONT = 25, REACTION_LEFT = 26, REACTION_RIGHT = 27;

constexpr Field<u32, 4> sim_body;
constexpr Field<u32, 16> sim_definition_key;
constexpr Field<float, 40> sim_health;
constexpr Field<u32, 12> class_word;       // on the game-object part
constexpr Field<float, 428> report_wait;
constexpr Field<float, 432> report_pause;
constexpr Field<u32, 436> reaction;
constexpr Field<float, 444> report_size;
constexpr Field<i32, 448> last_damage_code;
constexpr Field<float, 452> since_damage;

constexpr VOff OBJECT_ACTIVE = 60_vb;      // game-object part
constexpr VOff SIM_POSITION = 20_vb, SIM_ORIENTATION = 24_vb;
constexpr VOff BUSY = 168_vb;              // primary table: one of the state predicates
constexpr VOff BOARD_POST = 20_vb;

u32 own_id(u32 c) { return get(c + OBJECT_AT, oroot::id); }
bool active(CpuContext& ctx, u32 c) { return gcall_virtual(ctx, c + OBJECT_AT, OBJECT_ACTIVE) != 0; }

Vec3 position_of(CpuContext& ctx, u32 sim) { return vec3_at(gcall_virtual(ctx, sim, SIM_POSITION)); }

void copy_record(u32 to, u32 from) {
    for (u32 i = 0; i < ref_slot::size; i += 4) wr32(to + i, rd32(from + i));
}

bool marked_hit(u32 record) {
    return get(record, ref_slot::ray_word_b) == MARKED_KIND || (u32)get(record, ref_slot::ray_word_a) == MARKED_POINT;
}
}  // namespace

// a0 companion: f0 the chance of a hit effect at the session's current setting.
GUEST_FUNCTION(soldier_companion_effect_chance, 0x08A4503C) {
    const u32 c = ctx.a0();
    const u32 s = gcall<entry::session_value_select>(ctx);
    const u32 pick = s == 0 ? 0 : s == 2 ? 2 : 1;
    ctx.setf(0, rdf(c + hit_chances + 4 * pick));
}

// a1 a hit record: v0 1 when it struck the marked point or is of the marked kind.
GUEST_FUNCTION(damage_is_marked_hit, 0x08A439E4) { ctx.v0() = marked_hit(ctx.a1()) ? 1u : 0u; }

// a0 companion, a1 hit record: the base hears of the hit, the hit effects may show, and the body
// is flagged (or disabled when it is resting or the companion is inactive).
GUEST_FUNCTION(soldier_companion_on_hit, 0x08A432BC) {
    const u32 c = ctx.a0(), record = ctx.a1();
    GuestFrame frame(ctx, ref_slot::size);
    const u32 l = frame.at(0);
    copy_record(l, record);
    gcall<entry::companion_occupant_lost>(ctx, c, l);
    gcall<entry::companion_on_killed>(ctx, c, record);
    if (get(record, ref_slot::cause) != (u32)APPLY_WHEN_INACTIVE) {
        const float chance = gcall_f<entry::soldier_companion_effect_chance>(ctx, c);
        for (const u16 code : {get(c, hit_effect_a), get(c, hit_effect_b)}) {
            const u32 handler = gcall<entry::impact_effect_kind_get>(ctx, u32{code});
            const u32 at = gcall_virtual(ctx, c + SIM_AT, SIM_POSITION);
            gcall<entry::impact_effect_try_spawn>(ctx, handler, at, own_id(c), chance);
        }
    }
    const u32 body = get(c + SIM_AT, sim_body);
    if (body == 0) return;
    if (gcall<entry::simbody_test_flag25>(ctx, body) == 0 && active(ctx, c)) {
        gcall<entry::simbody_set_flag23>(ctx, body, 1u);
        gcall<entry::simbody_set_flag22>(ctx, body, 1u);
    } else {
        gcall<entry::simbody_set_disabled>(ctx, body, 1u);
    }
}

// a0 companion, a1 hit record (left as it is): the scaled damage goes to the companion base; a
// death ends the timed effects, a hit is reported and may give a reaction.
GUEST_FUNCTION(soldier_companion_take_damage, 0x08A43494) {
    const u32 c = ctx.a0(), record = ctx.a1();
    if (!active(ctx, c) && (i32)get(record, ref_slot::cause) != APPLY_WHEN_INACTIVE) return;
    GuestFrame frame(ctx, 4 + ref_slot::size);
    const u32 found = frame.at(0), l = frame.at(4);
    copy_record(l, record);
    if (marked_hit(l)) {
        gcall<entry::registry_find>(ctx, CLASS_WORD, get(c + SIM_AT, sim_definition_key), found);
        const float k = gcall_f<entry::param_get_float>(ctx, rd32(found), MARKED_SCALE_KEY,
                                                        entry::soldier_marked_hit_default.get());
        set(l, ref_slot::amount, get(l, ref_slot::amount) * k);
    }
    set(c, since_damage, 0.0f);
    set(c, last_damage_code, (i32)get(record, ref_slot::cause));
    if (gcall_virtual(ctx, c, BUSY) != 0) set(l, ref_slot::amount, get(l, ref_slot::amount) * entry::soldier_busy_damage_scale.get());
    if (entry::hub_active.get() != 0) {
        const u32 side = gcall<entry::team_to_side>(ctx, (u32)get(c, team));
        const float amount = get(l, ref_slot::amount);
        const float factor = gcall_f<entry::team_factor_kind5>(ctx, side);
        set(l, ref_slot::amount, amount * factor);
    }
    gcall<entry::companion_apply_hit>(ctx, c, l);
    if (get(c + SIM_AT, sim_health) <= 0.0f) {
        set(c, effects_on, 0u);
        if (get(c + OBJECT_AT, class_word) == DEATH_CLASS) gcall<entry::net_event_send_809d>(ctx, c, DEATH_EVENT, own_id(c), 1u);
        return;
    }
    if (get(c, report_pause) <= 0.0f) {
        // Without a logic module there is no board to hear the report.
        if (const u32 board = entry::g_stimulus_board.get()) {
            const u32 at = gcall_virtual(ctx, c + SIM_AT, SIM_POSITION);
            gcall_virtual(ctx, board, BOARD_POST, own_id(c), u32{get(c + OBJECT_AT, oroot::type_id)}, at, REPORT_KIND, 0u,
                          get(c, report_size));
        }
        set(c, report_wait, entry::soldier_hit_report_wait.get());
    }
    const bool owned = gcall<entry::has_object_id>(ctx, c) != 0 || (get(c, base_flags) & VEHICLE_SPAWNED) != 0;
    if ((get(record, ref_slot::flags) & NO_REACTION) == 0 && owned && (get(c, config) & REACTIONS_OFF) == 0)
        gcall<entry::soldier_companion_choose_reaction>(ctx, c, l);
}

// a0 companion, a1 hit record: the reaction to a hit from the record's attacker, by where the
// attacker stands against the companion's facing and a random draw.
GUEST_FUNCTION(soldier_companion_choose_reaction, 0x08A43734) {
    const u32 c = ctx.a0(), record = ctx.a1();
    const u32 attacker = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(record, ref_slot::instigator), 1u);
    if (attacker == 0) return;
    const u32 attacker_sim = attacker + rd32(rd32(attacker) - 12);
    // The companion's position, then the attacker's.
    const Vec3 own_at = position_of(ctx, c + SIM_AT);
    const Vec3 attacker_at = position_of(ctx, attacker_sim);
    Vec3 d = own_at - attacker_at;
    if (const float q = dot3(d, d); q != 0.0f) {
        const float len = std::sqrt(q);
        d = Vec3{d.x / len, d.y / len, d.z / len};
    }
    d.y = 0.0f;
    const u32 m = gcall_virtual(ctx, c + SIM_AT, SIM_ORIENTATION);
    const Vec3 across{rdf(m + 0), 0.0f, rdf(m + 24)}, along{rdf(m + 8), 0.0f, rdf(m + 32)};
    const float v = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::soldier_reaction_draw_scale.get() *
                    entry::soldier_reaction_draw_unit.get();
    u32 code;
    if (entry::soldier_reaction_turn_limit.get() < v) code = dot3(d, along) < 0.0f ? REACTION_BACK : REACTION_FRONT;
    else code = dot3(d, across) < 0.0f ? REACTION_LEFT : REACTION_RIGHT;
    set(c, reaction, code);
}

// a0 companion: v0 the pending reaction, which is then taken (0 afterwards).
GUEST_FUNCTION(soldier_companion_take_reaction, 0x08A43C00) {
    const u32 c = ctx.a0();
    ctx.v0() = get(c, reaction);
    if (ctx.v0() != 0) set(c, reaction, 0u);
}
