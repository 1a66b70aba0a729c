// The chained hit of a soldier's weapon: the object the aim ray struck takes the hit, and from it
// the hit jumps on to at most three more entities, each near the one before it and in its sight,
// while the squared distances of the jumps use up a budget. Every object reached shows a linking
// effect and, where the carrier is steered here, gets the same damage message.
#include <algorithm>
#include "game/animation/controllers/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/gameplay.h"
#include "game/entities/effects/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/resources/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 DEFINITIONS = 0xD0CDC21C;
constexpr u32 P_FULL = 0xF98F95D3, P_NONE = 0x279AAC41, P_REACH = 0x19565259, P_SPREAD = 0x5D91DCEB;
constexpr u32 P_EFFECT = 0xAED20C55, EFFECT_DEFAULT = 0xE67D0578;
constexpr u32 LINK_STYLE = 3;
constexpr u32 MOST_REACHED = 4;  // the first object and three more
constexpr i32 NO_TRACK = -1;

namespace vs {
inline constexpr VOff player_id = 56_vb;
inline constexpr VOff team = 88_vb;
inline constexpr VOff position = 316_vb;
}  // namespace vs

u32 team_of(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj, vs::team); }
Vec3 position_of(CpuContext& ctx, u32 obj) { return vec3_at(gcall_virtual(ctx, obj, vs::position)); }
u32 entity(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, id, 1u); }

// What every level of the spread shares: the hit list lives on the caller's stack.
struct Spread {
    u32 w, c, ids, count_at, message, effect;
    float scale;
};

void rescale_track(CpuContext& ctx, u32 w, float k) {
    if (get(w, tracked) == NO_TRACK) return;
    if (const u32 t = gcall<entry::tracked_object_find>(ctx, (u32)get(w, tracked))) gcall<entry::tracked_object_scale>(ctx, t, k);
}

bool listed(u32 ids, u32 count, u32 id) {
    for (u32 i = 0; i < count && i < MOST_REACHED; ++i)
        if (rd32(ids + 4 * i) == id) return true;
    return false;
}

// Whether nothing of the world lies between `from` (raised a little) and `to`; false also when the
// cast gives no answer.
bool in_sight(CpuContext& ctx, Vec3 from, Vec3 to) {
    GuestFrame frame(ctx, 32 + query::size);
    const u32 start = frame.at(0), dir = frame.at(16), q = frame.at(32);
    float len;
    const Vec3 n = vec3_unit_or_zero(to - from, len, UnitScale::divide);
    vec3_put(start, Vec3{from.x, from.y + entry::chain_sight_height.get(), from.z});
    vec3_put(dir, n);
    gcall<entry::query_init_b>(ctx, q, start, dir, NO_OBJECT, len, 0u);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    return r != 0 && get(r, qresult::world_hit) == 0;
}

void spread_from(CpuContext& ctx, const Spread& s, u32 from_id, float budget, u32 depth) {
    // The hit list holds four ids: the count and the depth both keep the writes inside it.
    if (depth >= MOST_REACHED || rd32(s.count_at) >= MOST_REACHED || budget < 0.0f) return;
    const u32 from = entity(ctx, from_id);
    if (from == 0) return;
    const Vec3 at = position_of(ctx, from);
    const u32 own_team = team_of(ctx, s.c);
    IdLiveWalk walk(ctx, entry::lod_entity_table, true, LOD_ENTITY_FLAVOUR);
    for (u32 n = walk.next(); n != 0; n = walk.next()) {
        const Vec3 there = position_of(ctx, n);
        const Vec3 d = at - there;
        const float dist_sq = dot3(d, d);
        if (dist_sq > budget) continue;
        if (get(controllable::model_base_of(n), mobj::level) <= 0.0f) continue;  // a life that is no number is hit
        if (team_of(ctx, n) == own_team) continue;
        const u32 n_id = controllable::id_of(n);
        const u32 count = rd32(s.count_at);
        if (n_id == from_id || listed(s.ids, count, n_id)) continue;
        if (!in_sight(ctx, there, at)) return;
        const i32 link = (i32)gcall<entry::tracked_fx_spawn_a>(ctx, from_id, n_id, entry::chain_link_style_b.get(), LINK_STYLE,
                                                               u32{entry::reaction_fx_record}, u32{entry::chain_link_record_b});
        // A link that could be made rescales the weapon's own tracked object.
        if (link != NO_TRACK) rescale_track(ctx, s.w, s.scale);
        gcall<entry::object_model_effect_attach>(ctx, n, s.effect, entry::chain_effect_size_b.get());
        if (s.message != 0 && (get(s.w, flags) & LOCAL) != 0) {
            set(s.message, netmsg::route, n_id);
            gcall<entry::netmsg_dispatch>(ctx, s.message, 0u, 1u);
        }
        if (count >= MOST_REACHED) return;
        wr32(s.ids + 4 * count, n_id);
        wr32(s.count_at, count + 1);
        if (count + 1 < MOST_REACHED) spread_from(ctx, s, n_id, budget - dist_sq, depth + 1);
        if (rd32(s.count_at) >= MOST_REACHED) return;
    }
}

void chain_hit(CpuContext& ctx, u32 w) {
    const u32 c = get(w, weapon::carrier);
    if (c == 0 || !carrier_view::is_soldier(c)) return;
    const u32 def = registry_entry_find(DEFINITIONS, get(w, definition_key));
    const auto prop = [&](u32 hash, float fallback) { return def != 0 ? param_float(ctx, def, hash, fallback) : fallback; };
    const float p1 = prop(P_FULL, entry::chain_strength_full_default.get());
    const float p2 = prop(P_NONE, entry::chain_strength_none_default.get());
    const float p3 = prop(P_REACH, entry::chain_strength_none_default.get());
    const float p4 = prop(P_SPREAD, entry::chain_spread_default.get());
    const u32 effect = def != 0 ? param_ref(ctx, def, P_EFFECT, EFFECT_DEFAULT) : EFFECT_DEFAULT;
    const float full = get(w, full_hold);
    const float u = full != 0.0f ? std::min(get(w, hold_time), full) / full : p1;
    const float strength = p2 + (p1 - p2) * u;
    const float k = (entry::chain_scale_base.get() - u) * entry::chain_scale_factor.get();

    const u32 t = get(w, aim_hit);
    const float dist = get(w, aim_distance);
    set(w, aim_hit, NO_OBJECT);
    set(w, flags_b, get(w, flags_b) & ~AIM_FRESH);
    set(w, aim_distance, 0.0f);
    const u32 c_id = controllable::id_of(c);
    const u32 target = t != 0 ? entity(ctx, t) : 0u;
    if (target != 0 && dist < p3)
        set(w, tracked, (i32)gcall<entry::tracked_fx_spawn_a>(ctx, c_id, t, entry::chain_link_style_a.get(), LINK_STYLE,
                                                              u32{entry::reaction_fx_record}, u32{entry::chain_link_record_a}));
    else
        set(w, tracked, (i32)gcall<entry::tracked_fx_spawn_b>(ctx, c_id, entry::chain_link_style_a.get(), LINK_STYLE,
                                                              u32{entry::reaction_fx_record}, u32{entry::chain_link_record_single},
                                                              entry::chain_single_length.get()));
    rescale_track(ctx, w, k);
    if (t == NO_OBJECT || target == 0) return;
    // The target's team, then the carrier's.
    const u32 target_team = team_of(ctx, target);
    if (target_team == team_of(ctx, c) && entry::option_switch_a.get() == 0) return;
    gcall<entry::object_model_effect_attach>(ctx, target, effect, entry::chain_effect_size_a.get());

    // One message goes to every object reached: routed again for each (the dispatch routes at
    // once and copies nothing), released here at the end.
    const u32 m = gcall<entry::netmsg_acquire>(ctx, weapon_msg::KIND_DAMAGE, damage_payload::size, 0u, 0u);
    const bool local = (get(w, flags) & LOCAL) != 0;
    const u32 p = m != 0 ? weapon_msg::payload_of(m) : 0u;
    const bool sending = local && m != 0 && p != 0;
    if (sending) {
        gcall<entry::ref_slot_reset>(ctx, p);
        set(p, damage_payload::cause, get(w, definition_key));
        set(p, damage_payload::instigator, c_id);
        set(p, damage_payload::source, gcall_virtual(ctx, c, vs::player_id));
        set(p, damage_payload::amount, strength);
        wrf(damage_payload::ray_word_a.at(p), 0.0f);
        wrf(damage_payload::ray_word_b.at(p), 0.0f);
        set(m, netmsg::id, c_id);
        set(m, netmsg::route, t);
        gcall<entry::netmsg_dispatch>(ctx, m, 0u, 1u);
    }
    GuestFrame frame(ctx, 4 * MOST_REACHED + 4);
    const u32 ids = frame.at(0), count_at = frame.at(4 * MOST_REACHED);
    wr32(ids, t);
    for (u32 i = 1; i < MOST_REACHED; ++i) wr32(ids + 4 * i, NO_OBJECT);
    wr32(count_at, 1);
    const Spread s{w, c, ids, count_at, sending ? m : 0u, effect, k};
    spread_from(ctx, s, t, p4 * p4, 0);
    if (m != 0) gcall<entry::netmsg_release>(ctx, m);
    if (get(w, counter) != 0) set(w, counter, get(w, counter) - 1);
}
}  // namespace

// a0 weapon: the aimed hit and its spread, consuming what the aim ray left in the weapon.
GUEST_FUNCTION(weapon_chain_hit_update, 0x08AE1AC4) { chain_hit(ctx, ctx.a0()); }

// a0 weapon, a1 the id just reached, a2 the hit list's four ids, a3 its count, t0 the message to
// route again or 0, t1 the effect reference, f12 the squared distance still to spend, f13 the
// link scale.
GUEST_FUNCTION(weapon_chain_hit_spread, 0x08AE2048) {
    const u32 c = get(ctx.a0(), weapon::carrier);
    if (c == 0) return;
    const Spread s{ctx.a0(), c, ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), ctx.getf(13)};
    spread_from(ctx, s, ctx.a1(), ctx.getf(12), 0);
}
