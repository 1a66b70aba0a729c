// The strikes that reach entities with no shot in between: the sweep (the current target inside
// the cone, or every entity in reach), the cone and the strike at the current target. Each pays
// its cost from the carrier's reserve, tells every struck entity which reaction to play and what
// damage it takes, and closes with a notice to the striker itself. Only the machine that steers
// the carrier strikes.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/angles.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/resources/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 DEFINITION_CATEGORY = 0xD0CDC21C;
constexpr u32 P_COST = 0x8EE8D26F, P_DAMAGE = 0x8FBB8757, P_RADIUS = 0x19565259, P_CONE_ANGLE = 0x00017A52;
// Reaction pairs and single reactions, opposed and same facing.
constexpr u32 P_PLAIN_A = 0x47AD7C99, P_PLAIN_B = 0x201B56D7, P_PLAIN_SAME_A = 0x85298D00, P_PLAIN_SAME_B = 0xED6C6ED0;
constexpr u32 P_FLAG_A = 0x19CFB1FF, P_FLAG_A_SAME = 0x09C46B66, P_FLAG_B = 0x1983920F, P_FLAG_B_SAME = 0xDF2F8DB6;
constexpr u32 P_SHARED_A = 0xF3ECF4FC, P_SHARED_B = 0xC3A31EDD, P_HIT_C = 0xAA786674, P_HIT_D = 0xAED20C55;
constexpr u32 END_CODE_AREA = 42, END_CODE_TARGET = 43;
constexpr u32 POSE_BYTES = 64;

namespace vs {
inline constexpr VOff player_id = 56_vb;         // 999 none
inline constexpr VOff team = 88_vb;
inline constexpr VOff matrix = 104_vb;           // nine floats by rows
inline constexpr VOff struck_matrix = 312_vb;
inline constexpr VOff position = 316_vb;
inline constexpr VOff current_target = 348_vb;   // 999 none
inline constexpr VOff reserve = 428_vb;          // f0
inline constexpr VOff strikable = 56_vb;         // on the entity's id base
}  // namespace vs
constexpr u32 LIFE_OFFSET = 84;  // in the model base

// The third column of an object's rotation (its forward axis), scaled by k.
Vec3 forward(CpuContext& ctx, u32 obj, VOff slot, float k) {
    const u32 m = gcall_virtual(ctx, obj, slot);
    return Vec3{rdf(m + 8) * k, rdf(m + 20) * k, rdf(m + 32) * k};
}
u32 definition_of(u32 w) { return registry_entry_find(DEFINITION_CATEGORY, get(w, definition_key)); }
u32 ref(CpuContext& ctx, u32 def, u32 hash) { return param_ref(ctx, def, hash, 0u); }

struct Strike {
    u32 weapon, carrier, def;
    float cost;
};
// Steps 1 to 3 of every strike: only a carrier steered here with enough reserve strikes.
bool strike_open(CpuContext& ctx, u32 w, float cost_default, Strike& s) {
    if ((get(w, flags) & LOCAL) == 0) return false;
    s.weapon = w;
    s.carrier = get(w, weapon::carrier);
    s.def = definition_of(w);
    s.cost = param_float(ctx, s.def, P_COST, cost_default);
    return !(s.cost > gcall_virtual_f(ctx, s.carrier, vs::reserve));
}

struct Reaction {
    u32 a, b;
    u8 direct, same_facing;
};
// The hit reaction to the struck entity, then its damage; the first goes missing when the pool
// has no message, the second is tried all the same.
void strike_entity(CpuContext& ctx, const Strike& s, u32 x, const Reaction& r) {
    const u32 x_id = controllable::id_of(x), c_id = controllable::id_of(s.carrier);
    if (const u32 m = weapon_msg::take(ctx, weapon_msg::KIND_ENTITY_ACTION, strike_hit::size)) {
        const u32 p = weapon_msg::payload_of(m);
        set(p, strike_hit::flag_word, get(p, strike_hit::flag_word) & ~1u);
        set(p, strike_hit::action, strike_hit::ACTION);
        set(p, strike_hit::options, get(p, strike_hit::options) & ~1u);
        set(p, strike_hit::reaction_a, r.a);
        set(p, strike_hit::reaction_b, r.b);
        set(p, strike_hit::direct, r.direct);
        set(p, strike_hit::same_facing, r.same_facing);
        set(p, strike_hit::striker_id, c_id);
        set(p, strike_hit::ref_a, ref(ctx, s.def, P_SHARED_A));
        set(p, strike_hit::ref_b, ref(ctx, s.def, P_SHARED_B));
        set(p, strike_hit::ref_c, ref(ctx, s.def, P_HIT_C));
        set(p, strike_hit::ref_d, ref(ctx, s.def, P_HIT_D));
        weapon_msg::post(ctx, m, x_id, c_id, true);
    }
    gcall<entry::weapon_send_damage>(ctx, s.weapon, x_id, param_float(ctx, s.def, P_DAMAGE, 0.0f));
}

// Steps 5 to 7: the closing notice to the striker, the payment and the counter.
void strike_close(CpuContext& ctx, const Strike& s, u32 code) {
    const u32 c_id = controllable::id_of(s.carrier);
    if (const u32 m = weapon_msg::take(ctx, weapon_msg::KIND_ENTITY_ACTION, strike_end::size)) {
        const u32 p = weapon_msg::payload_of(m);
        set(p, strike_end::flag_word, get(p, strike_end::flag_word) & ~1u);
        set(p, strike_end::action, strike_end::ACTION);
        set(p, strike_end::options, get(p, strike_end::options) & ~1u);
        set(p, strike_end::code, code);
        set(p, strike_end::ref_a, ref(ctx, s.def, P_SHARED_A));
        set(p, strike_end::ref_b, ref(ctx, s.def, P_SHARED_B));
        set(p, strike_end::sound, get(s.weapon, use_sound));
        weapon_msg::post(ctx, m, c_id, c_id, true);
    }
    gcall<entry::try_consume_reserve>(ctx, s.carrier, s.cost);
    if (get(s.weapon, counter) != 0) set(s.weapon, counter, get(s.weapon, counter) - 1);
}

// The cone's and the target strike's reaction: the plain pair, the flag-A single, then the
// flag-B single (both flags asked; B wins).
Reaction flagged_reaction(CpuContext& ctx, u32 def, u32 x, u32 plain_a, u32 plain_b, u8 direct) {
    Reaction r{plain_a, plain_b, direct, 0};
    if (gcall<entry::soldier_class_flag_a>(ctx, x) != 0) r.a = ref(ctx, def, P_FLAG_A);
    if (gcall<entry::soldier_class_flag_b>(ctx, x) != 0) r.a = ref(ctx, def, P_FLAG_B);
    return r;
}

bool can_hit(CpuContext& ctx, u32 w, u32 x, u32 def, bool no_cone, bool target_only) {
    const u32 c = get(w, weapon::carrier);
    if (x == c) return false;
    // The object's team, then the carrier's; likewise their positions below.
    const u32 x_team = gcall_virtual(ctx, x, vs::team);
    if (x_team == gcall_virtual(ctx, c, vs::team)) return false;
    if (!(rdf(controllable::model_base_of(x) + LIFE_OFFSET) > 0.0f)) return false;
    if (gcall_virtual(ctx, controllable::id_base_of(x), vs::strikable) == 0) return false;
    if (gcall_virtual(ctx, x, vs::player_id) == NO_OBJECT) return false;
    const Vec3 x_at = vec3_at(gcall_virtual(ctx, x, vs::position));
    const Vec3 v = x_at - vec3_at(gcall_virtual(ctx, c, vs::position));
    const float r = param_float(ctx, def, P_RADIUS, entry::strike_radius_default.get());
    if (!(dot3(v, v) <= r * r)) return false;
    if (!no_cone) {
        const Vec3 u = vec3_unit_or_zero(v, UnitScale::divide), f = vec3_unit_or_zero(forward(ctx, c, vs::matrix, entry::hold_and_axis_unit.get()), UnitScale::divide);
        const float h = param_float(ctx, def, P_CONE_ANGLE, entry::strike_cone_angle_default.get()) *
                        entry::strike_angle_scale_a.get() * entry::strike_angle_scale_b.get();
        // The cosine is the vector unit's, in quarter turns.
        if (!(vq::cos_q(h * vq::TURNS_PER_RADIAN) <= dot3(u, f))) return false;
        if (target_only) {
            const u32 chosen = gcall_virtual(ctx, c, vs::current_target);
            if (chosen != controllable::id_of(x)) return false;
        }
    }
    return gcall<entry::entity_ray_between>(ctx, x, c) != 0;
}
}  // namespace

// a0 weapon, a1 area flag (its low byte): 0 the current target inside the cone, 1 every entity
// in reach whatever its direction.
GUEST_FUNCTION(weapon_strike_sweep, 0x08AE7DE8) {
    const u32 w = ctx.a0();
    const bool area = (ctx.a1() & 0xFFu) != 0;
    Strike s{};
    if (!strike_open(ctx, w, entry::strike_sweep_cost_default.get(), s)) return;
    {
        GuestFrame pose(ctx, POSE_BYTES);
        gcall<entry::item_carrier_pose_query>(ctx, pose.base(), w, 1u);
        gcall<entry::weapon_sound_play>(ctx, w, get(w, use_sound), pose.base(), 0u, entry::sweep_sound_value.get());
    }
    IdLiveWalk walk(ctx, entry::lod_entity_table, true, LOD_ENTITY_FLAVOUR);
    for (u32 x = walk.next(); x != 0; x = walk.next()) {
        if (!can_hit(ctx, w, x, s.def, area, true)) continue;
        const float k = entry::strike_facing_length.get();
        const Vec3 fc = vec3_unit_or_zero(forward(ctx, s.carrier, vs::matrix, k), UnitScale::divide);
        const Vec3 fx = vec3_unit_or_zero(forward(ctx, x, vs::struck_matrix, k), UnitScale::divide);
        const bool same = dot3(fc, fx) > 0.0f;
        Reaction r{0, 0, 1, (u8)(same ? 1 : 0)};
        if (gcall<entry::soldier_class_flag_a>(ctx, x) != 0)
            r.a = ref(ctx, s.def, same ? P_FLAG_A_SAME : P_FLAG_A);
        else if (gcall<entry::soldier_class_flag_b>(ctx, x) != 0)
            r.a = ref(ctx, s.def, same ? P_FLAG_B_SAME : P_FLAG_B);
        else
            r = Reaction{ref(ctx, s.def, same ? P_PLAIN_SAME_A : P_PLAIN_A), ref(ctx, s.def, same ? P_PLAIN_SAME_B : P_PLAIN_B),
                         1, r.same_facing};
        strike_entity(ctx, s, x, r);
    }
    strike_close(ctx, s, END_CODE_AREA);
}

// The opening the cone and the target strikes share: only a weapon of this machine strikes; the
// definition's two plain-reaction references, then the strike opened at the cost given.
namespace {
bool strike_open_plain(CpuContext& ctx, u32 w, float cost, Strike& s, u32& plain_a, u32& plain_b) {
    if ((get(w, flags) & LOCAL) == 0) return false;
    const u32 def = definition_of(w);
    plain_a = ref(ctx, def, P_PLAIN_A);
    plain_b = ref(ctx, def, P_PLAIN_B);
    return strike_open(ctx, w, cost, s);
}
}  // namespace

// a0 weapon: every entity in reach and inside the cone.
GUEST_FUNCTION(weapon_strike_cone, 0x08AE8988) {
    const u32 w = ctx.a0();
    Strike s{};
    u32 plain_a = 0, plain_b = 0;
    if (!strike_open_plain(ctx, w, entry::strike_cone_cost_default.get(), s, plain_a, plain_b)) return;
    IdLiveWalk walk(ctx, entry::lod_entity_table, true, LOD_ENTITY_FLAVOUR);
    for (u32 x = walk.next(); x != 0; x = walk.next())
        if (can_hit(ctx, w, x, s.def, false, false)) strike_entity(ctx, s, x, flagged_reaction(ctx, s.def, x, plain_a, plain_b, 0));
    strike_close(ctx, s, END_CODE_AREA);
}

// a0 weapon: the carrier's current target alone, when it is an entity in plain sight.
GUEST_FUNCTION(weapon_strike_target, 0x08AE85D8) {
    const u32 w = ctx.a0();
    Strike s{};
    u32 plain_a = 0, plain_b = 0;
    if (!strike_open_plain(ctx, w, entry::strike_target_cost_default.get(), s, plain_a, plain_b)) return;
    const u32 t = gcall_virtual(ctx, s.carrier, vs::current_target);
    if (t == NO_OBJECT) return;
    const u32 x = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, t, 1u);
    if (x == 0 || gcall<entry::entity_ray_between>(ctx, x, s.carrier) == 0) return;
    strike_entity(ctx, s, x, flagged_reaction(ctx, s.def, x, plain_a, plain_b, 1));
    strike_close(ctx, s, END_CODE_TARGET);
}

// a0 weapon, a1 entity, a2 the weapon's definition, a3 no-cone flag, t0 current-target-only flag
// (both their low byte); v0 1 when the entity may be struck.
GUEST_FUNCTION(weapon_strike_can_hit, 0x08AE7820) {
    ctx.v0() = can_hit(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0, (ctx.t0() & 0xFFu) != 0) ? 1u : 0u;
}

// a0 weapon, a1 struck entity's id, f12 amount: the damage message, sent from a carrier steered
// here for a non-zero amount to a real entity.
GUEST_FUNCTION(weapon_send_damage, 0x08AE7CE4) {
    const u32 w = ctx.a0(), target = ctx.a1();
    const float amount = ctx.getf(12);
    if ((get(w, flags) & LOCAL) == 0 || amount == 0.0f || target == NO_OBJECT) return;
    const u32 m = weapon_msg::take(ctx, weapon_msg::KIND_DAMAGE, damage_payload::size);
    if (m == 0) return;
    const u32 c = get(w, weapon::carrier), c_id = controllable::id_of(c);
    const u32 p = weapon_msg::payload_of(m);
    gcall<entry::ref_slot_reset_framed>(ctx, p);
    set(p, damage_payload::amount, amount);
    set(p, damage_payload::instigator, c_id);
    set(p, damage_payload::source, gcall_virtual(ctx, c, vs::player_id));
    set(p, damage_payload::cause, get(w, definition_key));
    weapon_msg::post(ctx, m, target, c_id, false);
}
