// Where a unit starts: the spawn points reserved for an object entering play (ready points first,
// then the point farthest from the objects of id table E), and the start object chosen for a
// soldier (timed choices of team objects, else a weighted draw) or a starfighter (a uniform draw
// among the objects of the wanted side).
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/spawning.h"
#include "game/logic/rules/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "game/players/records/entries.h"

namespace {
// Spawn points (the automatic player records): the object they are bound to, their owner team code, the
// readiness float, the two reservation bytes and the object they were assigned to.
namespace spawn_point {
constexpr Field<u32, 60> target_id;
constexpr Field<u32, 132> owner_team;
constexpr Field<float, 240> readiness;
constexpr Field<u8, 182> reserved_a;
constexpr Field<u8, 183> reserved_b;
constexpr Field<u32, 304> assigned_id;
}  // namespace spawn_point
// Starfighter companions: the mark word and the linked object word the distance search reads.
constexpr Field<u32, 256> FLYER_MARK;
constexpr Field<u32, 200> FLYER_LINK;
constexpr u32 FLYER_MARK_BINDABLE = 0xCCC4F0BDu;
constexpr VOff VT_FLYER_NAMED = 0xBC_vb;  // () -> the word by which a companion names an object
constexpr u32 CATEGORY_CONTROLLABLE = 0x203E217Du;

// Objects of id tables G, X and Y: the answer word, and the fields the draws read.
constexpr Field<u32, 4> ANSWER;
constexpr Field<float, 172> X_WEIGHT;
// Objects of id table J: their id word and the byte that must be set.
constexpr Field<u32, 32> J_ID;
constexpr Field<u8, 304> J_READY;
// A unit's name hash.
constexpr Field<u32, 256> UNIT_NAME;
constexpr u32 STATE_FREE = 0;
constexpr u32 SIDE_NONE = 2;
constexpr u32 TYPE_WALKER_A = 0x8014, TYPE_WALKER_B = 0x801D;
constexpr u32 T_CHOICE_A_CHANCE = 0, T_OWN_SIDE_DEFAULT = 13, T_OWN_SIDE_AD8A = 14, T_OWN_SIDE_716F = 15, T_OWN_SIDE_3EC2 = 16;

bool shares(CpuContext& ctx, u32 obj, u32 tf) { return (team_field_of(ctx, obj) & tf) != 0; }
float sq_distance(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// ---- Spawn points ----------------------------------------------------------------------------------
struct Claim {
    u32 team_field, team_code, id;
    bool other_team;
    u8 mode;
};

bool point_eligible(CpuContext& ctx, u32 pt, const Claim& c) {
    if (!self_active(ctx, pt) || get(pt, spawn_point::reserved_a) != 0 || get(pt, spawn_point::reserved_b) != 0) return false;
    if (!shares(ctx, pt, c.team_field)) return false;
    const bool same = get(pt, spawn_point::owner_team) == c.team_code;
    return c.other_team ? !same : same;
}

void point_take(u32 pt, const Claim& c) {
    set(pt, spawn_point::readiness, entry::spawn_point_ready_reset.get());
    set(pt, spawn_point::reserved_a, c.mode);
    set(pt, spawn_point::reserved_b, (u8)(1 - c.mode));
    if (!c.other_team && c.mode == 1) set(pt, spawn_point::assigned_id, c.id);
}

// True when the point's bound object may start a unit: a controllable entity, or a starfighter
// companion that takes units and whose linked object no other starfighter names.
bool target_qualifies(CpuContext& ctx, u32 id) {
    if (id == OBJECT_ID_NONE) return false;
    const u32 obj = id_table_find(entry::entity_id_table, id, true, TABLE_P_FLAVOUR);
    if (obj == 0) return false;
    if (get(object_vbase(obj), oroot::ref_category) == CATEGORY_CONTROLLABLE) return true;
    const u32 flyer = id_table_find(entry::flyer_companions_by_id, id, true, Flavour::id_vbase);
    if (flyer == 0 || get(flyer, FLYER_MARK) != FLYER_MARK_BINDABLE) return false;
    const u32 link = get(flyer, FLYER_LINK);
    return link == 0 || gcall<entry::flyer_companion_referenced>(ctx, link) == 0;
}

// The nearest squared distance from `p` to an object of id table E, or -1 when one stands within
// the near distance.
float nearest_watcher(CpuContext& ctx, Vec3 p) {
    float nearest = entry::spawn_point_far_sq.get();
    const bool rejected = spawn_table_walk(ctx, entry::player_table_e, TABLE_E_FLAVOUR, [&](u32 e) {
        if (!self_active(ctx, e)) return false;
        const float d = sq_distance(vec3_at(gcall<entry::resolve_id60>(ctx, e)), p);
        // The near distance is looked at only once there is a watcher to measure.
        if (d <= entry::spawn_point_near_sq.get()) return true;
        if (d < nearest) nearest = d;
        return false;
    });
    return rejected ? -1.0f : nearest;
}

// The eligible point whose nearest watcher is farthest, or 0.
u32 farthest_point(CpuContext& ctx, const Claim& c) {
    u32 best = 0;
    float best_value = 0.0f;
    spawn_table_walk(ctx, entry::spawner_table, SPAWN_POINTS_FLAVOUR, [&](u32 pt) {
        if (!point_eligible(ctx, pt, c) || !target_qualifies(ctx, get(pt, spawn_point::target_id))) return false;
        const float value = nearest_watcher(ctx, vec3_at(gcall<entry::resolve_id60>(ctx, pt)));
        if (value > best_value) {
            best = pt;
            best_value = value;
        }
        return false;
    });
    return best;
}
}  // namespace

// a0 object: v0 = 1 when a starfighter companion with an id in the high range answers the
// object's second word from its class's slot +188; the companions' table is walked under its
// walk counter, passing over companions on their way out.
GUEST_FUNCTION_DIRECT(flyer_companion_referenced) {
    const u32 word = rd32(ctx.a0() + 4);
    const bool named = id_table_each(ctx, entry::flyer_companions_by_id, true, Flavour::id_vbase, [&](u32 c) {
        return gcall<entry::id_in_high_range>(ctx, c) != 0 && gcall_virtual(ctx, c, VT_FLYER_NAMED) == word;
    });
    ctx.v0() = named ? 1u : 0u;
}

// a0 object id, a1 other-team byte: reserves one spawn point (two for a starfighter) for the
// object, ready points first in table order.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_points_assign) {
    const u32 id = ctx.a0();
    const bool other_team = (ctx.a1() & 0xFFu) != 0;
    const u32 x = id_table_find(entry::entity_id_table, id, true, TABLE_P_FLAVOUR);
    if (x == 0) return;
    entry::reset_object_id.set(id);
    const bool flyer = object_type_id(x) == TYPE_FLYER_COMPANION;
    const u32 needed = flyer ? 2u : 1u;
    const Claim c{team_field_of(ctx, x), get(x, OBJECT_TEAM_CODE), object_id_of(x), other_team, (u8)(flyer ? 0 : 1)};
    u32 taken = 0;
    spawn_table_walk(ctx, entry::spawner_table, SPAWN_POINTS_FLAVOUR, [&](u32 pt) {
        if (!point_eligible(ctx, pt, c) || !(get(pt, spawn_point::readiness) > 0.0f)) return false;
        point_take(pt, c);
        return ++taken == needed;
    });
    LoopBound bound("spawn point search", 0x10000);
    while (taken < needed) {
        bound.step();
        const u32 pt = farthest_point(ctx, c);
        if (pt == 0) break;
        gcall<entry::spawn_point_run>(ctx, pt);
        point_take(pt, c);
        ++taken;
    }
}

// ---- Spawn targets ---------------------------------------------------------------------------------
namespace {
bool team_object_eligible(CpuContext& ctx, u32 obj, u32 team, u32 tf) {
    return vbase_active(ctx, obj) && get(obj, OBJECT_TEAM_CODE) == team && get(obj, team_object::state) == STATE_FREE &&
           shares(ctx, obj, tf);
}
u32 first_eligible_team_object(CpuContext& ctx, u32 team, u32 tf) {
    u32 found = 0;
    spawn_table_walk(ctx, entry::objective_table, TEAM_OBJECTS_FLAVOUR, [&](u32 obj) {
        if (!team_object_eligible(ctx, obj, team, tf)) return false;
        found = obj;
        return true;
    });
    return found;
}
// Team objects that take part in the weighted draw.
bool team_object_weighed(CpuContext& ctx, u32 obj, u32 team, u32 tf) {
    if (!vbase_active(ctx, obj) || get(obj, OBJECT_TEAM_CODE) != team) return false;
    const u32 field = team_field_of(ctx, obj);
    if ((field & tf) == 0) return false;
    return !((field & SPAWN_FLAG_8) != 0 && (get(obj, team_object::flags) & team_object::FLAG_ZONE_BOUND) != 0);
}
bool x_object_weighed(CpuContext& ctx, u32 obj, u32 tf) { return self_active(ctx, obj) && shares(ctx, obj, tf); }

// Walks `table` adding the weights of the objects `weighed` accepts; the first at which the
// running sum reaches `r`, or 0.
template <typename Weighed>
u32 weighted_pick(CpuContext& ctx, u32 table, Flavour f, float r, Weighed&& weighed) {
    float sum = 0.0f;
    u32 found = 0;
    spawn_table_walk(ctx, table, f, [&](u32 obj) {
        float w = 0.0f;
        if (!weighed(obj, w)) return false;
        sum = sum + w;
        if (!(sum >= r)) return false;
        found = obj;
        return true;
    });
    return found;
}
template <typename Weighed>
float weight_sum(CpuContext& ctx, u32 table, Flavour f, Weighed&& weighed) {
    float sum = 0.0f;
    spawn_table_walk(ctx, table, f, [&](u32 obj) {
        float w = 0.0f;
        if (weighed(obj, w)) sum = sum + w;
        return false;
    });
    return sum;
}

u32 count_walkers(CpuContext& ctx) {
    u32 n = 0;
    spawn_table_walk(ctx, entry::vehicle_table, Flavour::id_vbase, [&](u32 obj) {
        const u32 type = object_type_id(obj);
        if ((type == TYPE_WALKER_A || type == TYPE_WALKER_B) && (get(obj, COMPANION_COUNTED) & 1u) != 0 &&
            (team_field_of(ctx, obj) & SPAWN_FLAG_2) != 0)
            ++n;
        return false;
    });
    return n;
}

u32 soldier_spawn_target(CpuContext& ctx, u32 x, bool prefer_places, u32 out_a, u32 out_b, u32 out) {
    const u32 team = get(x, OBJECT_TEAM_CODE), tf = team_field_of(ctx, x);
    // The first eligible team object answers; `both` writes the second choice's byte too.
    auto give_team_object = [&](u32 a, u32 b, bool both) {
        const u32 obj = first_eligible_team_object(ctx, team, tf);
        if (obj == 0) return false;
        wr8(out_a, (u8)a);
        if (both) wr8(out_b, (u8)b);
        (a != 0 ? entry::spawn_choice_a_time : entry::spawn_choice_b_time).set(entry::game_time.get());
        wr32(out, object_id_of(obj));
        return true;
    };
    if ((tf & SPAWN_FLAG_8) != 0) {
        if (const u32 carrier = gcall<entry::team_bit8_object_find>(ctx, team)) {
            wr32(out, object_id_of(carrier));
            return 1;
        }
        const u32 a = gcall<entry::spawn_choice_a_allowed>(ctx, team, tf);
        if (!prefer_places && a != 0 && give_team_object(1, 0, false)) return 1;
    } else {
        const u32 a = gcall<entry::spawn_choice_a_allowed>(ctx, team, tf);
        const u32 b = a == 0 ? gcall<entry::spawn_choice_b_allowed>(ctx, team, tf) : 0u;
        if (!prefer_places && (a != 0 || b != 0) && give_team_object(a, b, true)) return 1;
    }
    auto team_weighed = [&](u32 obj, float& w) {
        if (!team_object_weighed(ctx, obj, team, tf)) return false;
        w = get(obj, team_object::weight);
        return true;
    };
    auto x_weighed = [&](u32 obj, float& w) {
        if (!x_object_weighed(ctx, obj, tf)) return false;
        w = get(obj, X_WEIGHT);
        return true;
    };
    const float sum_a = weight_sum(ctx, entry::objective_table, TEAM_OBJECTS_FLAVOUR, team_weighed);
    const float sum_b = weight_sum(ctx, entry::spawn_table_x, TABLES_XY_FLAVOUR, x_weighed);
    if (!prefer_places || (sum_a > 0.0f && sum_b <= 0.0f)) {
        const float r = spawn_draw_fraction(entry::rng_main) * sum_a;
        const u32 obj = weighted_pick(ctx, entry::objective_table, TEAM_OBJECTS_FLAVOUR, r, team_weighed);
        if (obj == 0) return 0;
        wr32(out, object_id_of(obj));
        return 1;
    }
    if (sum_b > 0.0f) {
        const float r = spawn_draw_fraction(entry::rng_main) * sum_b;
        const u32 obj = weighted_pick(ctx, entry::spawn_table_x, TABLES_XY_FLAVOUR, r, x_weighed);
        if (obj == 0) return 0;
        wr32(out, get(obj, ANSWER));
        return 1;
    }
    return 0;
}

float own_side_chance(u32 name) {
    if (session_game_type_between(1, 3)) return entry::flyer_own_side_chance_team.get();
    switch (name) {
    case 0x716F0625u: return spawn_tunable_f(T_OWN_SIDE_716F);
    case 0xAD8A26CFu: return spawn_tunable_f(T_OWN_SIDE_AD8A);
    case 0x3EC2F729u: return spawn_tunable_f(T_OWN_SIDE_3EC2);
    default: return spawn_tunable_f(T_OWN_SIDE_DEFAULT);
    }
}

u32 starfighter_spawn_target(CpuContext& ctx, u32 x, u32 out) {
    const u32 team = get(x, OBJECT_TEAM_CODE), tf = team_field_of(ctx, x);
    const u32 side = gcall<entry::team_to_side>(ctx, team);
    u32 w = SIDE_NONE;
    if ((tf & SPAWN_FLAG_4) != 0) {
        const float p = own_side_chance(get(x, UNIT_NAME));
        if (spawn_draw_fraction(entry::rng_second) * entry::flyer_side_draw_factor.get() <= p) w = side;
    } else if ((tf & SPAWN_FLAG_8) != 0) {
        w = gcall<entry::opposing_side>(ctx, team);
    }
    auto candidate = [&](u32 obj, u32 want) {
        return self_active(ctx, obj) && get(obj, g_object::blocked) == 0 && shares(ctx, obj, tf) &&
               get(obj, g_object::side) == want && get(obj, g_object::state) == STATE_TESTED;
    };
    auto count = [&](u32 want) {
        u32 n = 0;
        spawn_table_walk(ctx, entry::type803c_objects_by_id, TABLE_G_FLAVOUR, [&](u32 obj) {
            if (candidate(obj, want)) ++n;
            return false;
        });
        return n;
    };
    u32 n = count(w);
    if (n == 0) {
        w = w == SIDE_NONE ? side : SIDE_NONE;
        n = count(w);
    }
    u32 found = 0;
    if (n > 0) {
        const u32 k = game_rng_below(entry::rng_main, n);
        u32 i = 0;
        spawn_table_walk(ctx, entry::type803c_objects_by_id, TABLE_G_FLAVOUR, [&](u32 obj) {
            if (!candidate(obj, w)) return false;
            if (i++ != k) return false;
            found = obj;
            return true;
        });
    } else {
        spawn_table_walk(ctx, entry::spawn_table_y, TABLES_XY_FLAVOUR, [&](u32 obj) {
            if (!shares(ctx, obj, tf)) return false;
            found = obj;
            return true;
        });
    }
    if (found == 0) return 0;
    wr32(out, get(found, ANSWER));
    return 1;
}
}  // namespace

// a0 team, a1 team field: v0 1 when a soldier may be given a team object by the first choice.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_choice_a_allowed) {
    const u32 team = ctx.a0(), tf = ctx.a1();
    // The answer is set once at the end: the counts and finds on the way answer in v0 too.
    const auto answer = [&]() -> u32 {
        if (session_game_type_between(1, 4)) return 0u;
        if ((tf & SPAWN_FLAG_2) != 0 &&
            entry::game_time.get() - entry::spawn_choice_a_time.get() >= entry::spawn_choice_a_gap.get()) {
            // The companions are counted before the limit is asked for.
            const u32 counted = flyer_companions_counted(ctx);
            const u32 limit = gcall<entry::companion_limit_a>(ctx);
            if (counted < limit) return 1u;
        }
        if ((tf & SPAWN_FLAG_8) == 0) return 0u;
        const float drawn = spawn_draw_fraction(entry::rng_main) * entry::spawn_choice_a_draw_factor.get();
        if (!(drawn < spawn_tunable_f(T_CHOICE_A_CHANCE))) return 0u;
        const bool free = gcall<entry::team_bit8_object_find>(ctx, team) == 0 &&
                          gcall<entry::opposing_object_in_side_zone>(ctx, team) == 0;
        return free ? 1u : 0u;
    };
    ctx.v0() = answer();
}

// a0 team, a1 team field: v0 1 when a soldier may be given a team object by the second choice.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_choice_b_allowed) {
    const u32 tf = ctx.a1();
    const i32 type = entry::session_game_type.get();
    ctx.v0() = 0;
    if (type == 1 || type == 3 || type == 4) return;
    if ((tf & SPAWN_FLAG_2) != 0 &&
        entry::game_time.get() - entry::spawn_choice_b_time.get() >= entry::spawn_choice_b_gap.get()) {
        // The companions are counted before the limit is asked for.
        const u32 counted = count_walkers(ctx);
        const u32 limit = gcall<entry::companion_limit_b>(ctx);
        ctx.v0() = counted < limit ? 1u : 0u;
    }
}

// a0 team: v0 1 when the team holds a team object in state 3 with team-field bit 8 and an
// opposing unit of bit 8 stands in a zone of the team's side.
GUEST_FUNCTION_ENTRY_UNKNOWN(opposing_object_in_side_zone) {
    const u32 team = ctx.a0();
    const bool held = spawn_table_walk(ctx, entry::objective_table, TEAM_OBJECTS_FLAVOUR, [&](u32 obj) {
        return vbase_active(ctx, obj) && get(obj, team_object::state) == STATE_TESTED && get(obj, OBJECT_TEAM_CODE) == team &&
               (team_field_of(ctx, obj) & SPAWN_FLAG_8) != 0;
    });
    if (!held) return void(ctx.v0() = 0);
    const u32 opposing = gcall<entry::opposing_team>(ctx, team);
    const u32 side = gcall<entry::team_to_side>(ctx, team);
    const bool inside = spawn_table_walk(ctx, entry::side_region_table, ZONES_FLAVOUR, [&](u32 zone) {
        if (!self_active(ctx, zone) || get(zone, ZONE_SIDE) != side) return false;
        return spawn_table_walk(ctx, entry::member_table, TABLE_J_FLAVOUR, [&](u32 obj) {
            if (!vbase_active(ctx, obj) || get(obj, OBJECT_TEAM_CODE) != opposing || (team_field_of(ctx, obj) & SPAWN_FLAG_8) == 0 ||
                get(obj, J_ID) == OBJECT_ID_NONE || !(get(object_placement(obj), PLACEMENT_LIFE) > 0.0f) || get(obj, J_READY) == 0)
                return false;
            const u32 position = gcall_virtual(ctx, object_placement(obj), VT_POSITION);
            return gcall_virtual(ctx, zone, VT_ZONE_CONTAINS, position) != 0;
        });
    });
    ctx.v0() = inside ? 1u : 0u;
}

// a0 unit, a1 prefer-places byte, a2 keep-current byte, a3 choice-A out byte, t0 choice-B out
// byte, t1 id out: v0 1 with the start object's id written, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_target_select) {
    const u32 unit = ctx.a0(), out = ctx.t1();
    const bool prefer_places = (ctx.a1() & 0xFFu) != 0, keep_current = (ctx.a2() & 0xFFu) != 0;
    const u32 out_a = ctx.a3(), out_b = ctx.t0();
    ctx.v0() = 0;
    if (unit == 0) return;
    const u32 type = object_type_id(unit);
    if (type == TYPE_FLYER_COMPANION) {
        if (keep_current) {
            wr32(out, entry::reset_object_id.get());
            return void(ctx.v0() = 1);
        }
        ctx.v0() = starfighter_spawn_target(ctx, unit, out);
    } else if (type == TYPE_SOLDIER_COMPANION) {
        ctx.v0() = soldier_spawn_target(ctx, unit, prefer_places, out_a, out_b, out);
    }
}
