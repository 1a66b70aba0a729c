// The shots that hit at once along a ray: the plain hitscan and the one with aim assist. Each
// points a ray from the muzzle or the steering player's view, draws a tracer to where it ends,
// starts the impact effect of what it met and, on the machine that steers the carrier, sends
// the damage to a hostile object it hit. The view a player looks through is made current for
// the shot and the previous one comes back after it.
#include <cmath>
#include "game/effects/impacts/entries.h"
#include "game/gameplay/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/animation/controllers/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/resources/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"
#include "game/weapons/weapon_view_switch.h"

namespace {
using namespace weapon;

constexpr u32 KIND_ACTION_SHOT = 0x084AFBE2;
constexpr u32 KIND_TYPE = 0x8B251982;
constexpr u32 ACTION_HIT = 0xB4843A97;
constexpr u32 P_REACTION = 0x47AD7C99, P_REF_B = 0xAA786674, P_REF_C = 0xAED20C55;
constexpr u32 ACTION_PAYLOAD = 32;
constexpr u32 SURFACE_SHIELDED = 10;
constexpr u32 PLAYER_VIEW = 92;          // the player object's view index
constexpr u32 LIFE_OFFSET = 84;          // in the model base
constexpr u32 QUERY_BYTES = 64;
namespace vs {
inline constexpr VOff player_id = 56_vb;  // on the carrier
inline constexpr VOff team = 88_vb;
inline constexpr VOff shielded = 28_vb;   // on a hit object: non-zero picks the shielded surface
inline constexpr VOff reacts = 516_vb;    // on a soldier: takes the hit's action
inline constexpr VOff aim_point = 120_vb; // (out, 0, 0, offset, four floats)
inline constexpr VOff targetable = 56_vb; // on the candidate's id base
}  // namespace vs

// What a ray left in the shared answer, copied before the next ray overwrites it.
struct Hit {
    float distance;
    u32 id;
    i32 word_a, word_b;
    u16 surface;
    Vec3 normal;
};
Hit cast(CpuContext& ctx, u32 query, const Vec3& from, const Vec3& dir, u32 carrier_id, float range) {
    GuestFrame vecs(ctx, 32);
    vec3_put(vecs.base(), from);
    vec3_put(vecs.base() + 16, dir);
    gcall<entry::query_init_b>(ctx, query, vecs.base(), vecs.base() + 16, carrier_id, 0u, range);
    const u32 r = gcall<entry::raycast_world_and_objects>(ctx, query);
    return Hit{get(r, qresult::distance), get(r, qresult::object_id), get(r, qresult::object_word_a), get(r, qresult::object_word_b),
               get(r, qresult::surface_id), vec3_at(r + qresult::normal)};
}

// The view of the player who steers the carrier, 0 without one.
u32 player_view(CpuContext& ctx, u32 c) {
    const u32 player = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, gcall_virtual(ctx, c, vs::player_id), 1u);
    return player != 0 ? rd32(player + PLAYER_VIEW) : 0u;
}
// Where the current view is and the way it looks (the third column of its rotation).
void view_pose(Vec3& s, Vec3& n) {
    const u32 v = entry::view_current.get();
    s = vec3_at(v);
    n = Vec3{rdf(v + 20), rdf(v + 32), rdf(v + 44)};
}
void muzzle_pose(CpuContext& ctx, u32 w, Vec3& s, Vec3& n) {
    GuestFrame out(ctx, 32);
    gcall<entry::weapon_muzzle_pose>(ctx, w, out.base(), out.base() + 16);
    s = vec3_at(out.base());
    n = vec3_at(out.base() + 16);
}

// The opening and the end every shot shares: the steering player's view is current while the
// shot lives, and the counter steps when it is over.
class Shot {
public:
    Shot(CpuContext& ctx, u32 w) : ctx_(ctx), w_(w), c_(get(w, weapon::carrier)), prev_(entry::view_index.get()), query_(ctx, QUERY_BYTES) {
        weapon_view::select(player_view(ctx, c_));
        carrier_id_ = controllable::id_of(c_);
    }
    ~Shot() {
        if (get(w_, counter) != 0) set(w_, counter, get(w_, counter) - 1);
        weapon_view::select(prev_);
    }
    Shot(const Shot&) = delete;
    Shot& operator=(const Shot&) = delete;
    Hit ray(const Vec3& from, const Vec3& dir) { return cast(ctx_, query_.base(), from, dir, carrier_id_, get(w_, range)); }
    u32 carrier() const { return c_; }
    u32 carrier_id() const { return carrier_id_; }
    bool steered_here() const { return (get(c_, carrier_view::control_flags) & controllable::LOCAL_CONTROL) != 0; }
    // Another team's object, or anyone's while hits on the own team count.
    bool hostile(u32 x) {
        // The object's team, then the carrier's.
        const u32 x_team = gcall_virtual(ctx_, x, vs::team);
        return x_team != gcall_virtual(ctx_, c_, vs::team) || entry::option_switch_a.get() != 0;
    }

private:
    CpuContext& ctx_;
    u32 w_, c_, prev_, carrier_id_ = 0;
    GuestFrame query_;
};

void impact(CpuContext& ctx, u32 w, const Vec3& at, const Hit& h, u32 surface) {
    GuestFrame vecs(ctx, 32);
    vec3_put(vecs.base(), at);
    vec3_put(vecs.base() + 16, h.normal);
    gcall<entry::impact_fx_by_surface>(ctx, vecs.base(), vecs.base() + 16, (u32)(i32)(i16)surface, get(w, own_kind));
}
u32 surface_on(CpuContext& ctx, u32 x, const Hit& h) { return gcall_virtual(ctx, x, vs::shielded) != 0 ? SURFACE_SHIELDED : h.surface; }
u32 type_of(u32 x) { return get(controllable::id_base_of(x), oroot::type_id); }

void post_damage(CpuContext& ctx, u32 w, const Shot& s, u32 x, const Hit& h) {
    const u32 m = weapon_msg::take(ctx, weapon_msg::KIND_DAMAGE, damage_payload::size);
    if (m == 0) return;
    const u32 p = weapon_msg::payload_of(m);
    gcall<entry::ref_slot_reset>(ctx, p);
    set(p, damage_payload::cause, get(w, definition_key));
    set(p, damage_payload::instigator, s.carrier_id());
    set(p, damage_payload::source, gcall_virtual(ctx, s.carrier(), vs::player_id));
    set(p, damage_payload::amount, type_of(x) == carrier_view::TYPE_SOLDIER ? get(w, damage_soldier) : get(w, damage_other));
    set(p, damage_payload::ray_word_a, h.word_b);
    set(p, damage_payload::ray_word_b, h.word_a);
    weapon_msg::post(ctx, m, h.id, s.carrier_id(), false);
}

// How far the hold had come, in [0, bound]; the bound itself for a weapon without a full hold.
float hold_fraction(u32 w) {
    const float bound = entry::hitscan_hold_fraction_max.get();
    if (!(get(w, full_hold) > 0.0f)) return bound;
    float u = get(w, hold_time) / get(w, full_hold);
    if (!(u >= 0.0f)) u = 0.0f;
    return u > bound ? bound : u;
}
// The hit's action for a soldier that takes it, keyed by the kind (or the second level's).
void post_action(CpuContext& ctx, u32 w, const Shot& s, u32 key, u32 hit_id) {
    const u32 kind_entry = registry_entry_find(KIND_TYPE, key);
    const u32 reaction = param_ref(ctx, kind_entry, P_REACTION, 0u);
    const u32 y = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, hit_id, 1u);
    if (y == 0 || gcall_virtual(ctx, y, vs::reacts) == 0) return;
    const u32 m = weapon_msg::take(ctx, weapon_msg::KIND_ENTITY_ACTION, ACTION_PAYLOAD);
    if (m == 0) return;
    const u32 p = weapon_msg::payload_of(m);
    wr32(p, rd32(p) & ~1u);
    wr32(p + 4, ACTION_HIT);
    wr32(p + 8, rd32(p + 8) & ~1u);
    wr32(p + 12, reaction);
    wr32(p + 16, s.carrier_id());
    wr32(p + 20, param_ref(ctx, kind_entry, P_REF_B, 0u));
    wr32(p + 24, param_ref(ctx, kind_entry, P_REF_C, 0u));
    const float lo = get(w, strength_low);
    wrf(p + 28, lo + (get(w, strength_high) - lo) * hold_fraction(w));
    weapon_msg::post(ctx, m, hit_id, s.carrier_id(), false);
}

void tracer(CpuContext& ctx, u32 w, const Vec3& end) {
    GuestFrame e(ctx, 16);
    vec3_put(e.base(), end);
    gcall<entry::weapon_tracer_segment>(ctx, w, e.base());
}

// The best-placed hostile entity inside the cone around the ray, when a second ray reaches it:
// its id goes to `hit` and its aim point to `end`. A candidate that scores better but cannot be
// reached still raises the bar for the rest. Every ray cast here overwrites the shared answer,
// so `h` ends as the last one left it, whichever entity that ray met.
void aim_assist(CpuContext& ctx, u32 w, Shot& s, const Vec3& from, const Vec3& dir, u32& hit, Vec3& end, Hit& h) {
    float best = entry::aim_assist_best_start.get();
    const float reach = get(w, weapon::range), cone = get(w, aim_cone_cos);
    GuestFrame point(ctx, 16);
    IdLiveWalk walk(ctx, entry::lod_entity_table, true, LOD_ENTITY_FLAVOUR);
    for (u32 p = walk.next(); p != 0; p = walk.next()) {
        if (!s.hostile(p)) continue;
        const u32 base = controllable::id_base_of(p);
        if (gcall_virtual(ctx, base, vs::targetable) == 0) continue;
        if (!(rdf(controllable::model_base_of(p) + LIFE_OFFSET) > 0.0f)) continue;
        if (root_removing(p, LOD_ENTITY_FLAVOUR)) continue;
        if (gcall<entry::part60_below_limit>(ctx, p) != 0) continue;
        gcall_virtual(ctx, p, vs::aim_point, point.base(), 0u, 0u, u32{entry::vec3_zero}, 0.0f, 0.0f, 0.0f, 0.0f);
        const Vec3 a = vec3_at(point.base());
        Vec3 n = a - from;
        float len = 0.0f;
        if (const float q = dot3(n, n); q != 0.0f) {
            len = std::sqrt(q);
            n = Vec3{n.x / len, n.y / len, n.z / len};
        }
        const float along = dot3(dir, n);
        if (!(reach > len) || !(along > cone)) continue;
        const float score = entry::aim_assist_score_base.get() - along;
        if (!(score < best)) continue;
        best = score;
        h = s.ray(from, n);
        if (h.id == controllable::id_of(p)) {
            hit = h.id;
            end = a;
        }
    }
}
}  // namespace

// a0 weapon (with a carrier), a1 kind hash, a2 flag byte: with it, the second level's kind keys
// the hit's action.
GUEST_FUNCTION(weapon_fire_hitscan, 0x08AE140C) {
    const u32 w = ctx.a0(), k = ctx.a1(), flag = ctx.a2() & 0xFFu;
    Shot s(ctx, w);
    Vec3 from, dir;
    muzzle_pose(ctx, w, from, dir);
    if ((get(w, flags) & LOCAL) != 0 && s.steered_here()) view_pose(from, dir);
    const Hit h = s.ray(from, dir);
    tracer(ctx, w, from + dir * h.distance);
    const u32 key = flag != 0 && get(w, level2_kind) != 0 ? get(w, level2_kind) : k;
    if (h.id == 0) {
        impact(ctx, w, from + dir * h.distance, h, h.surface);
        return;
    }
    const u32 x = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, h.id, 1u);
    if (x == 0) return;
    // The impact shows a little short of the object, never behind the start.
    float back = h.distance - entry::hitscan_pull_back.get();
    if (!(back > 0.0f)) back = 0.0f;
    impact(ctx, w, from + dir * back, h, surface_on(ctx, x, h));
    if ((get(w, flags) & LOCAL) == 0 || !s.hostile(x)) return;
    if (k == KIND_ACTION_SHOT && type_of(x) == carrier_view::TYPE_SOLDIER) post_action(ctx, w, s, key, h.id);
    post_damage(ctx, w, s, x, h);
}

// a0 weapon (with a carrier). A ray that meets no object looks for a target nearby first.
GUEST_FUNCTION(weapon_fire_hitscan_autoaim, 0x08AE6E4C) {
    const u32 w = ctx.a0();
    Shot s(ctx, w);
    Vec3 from, dir;
    view_pose(from, dir);
    if (!s.steered_here()) muzzle_pose(ctx, w, from, dir);
    Hit h = s.ray(from, dir);
    u32 hit = h.id;
    Vec3 end = from + dir * h.distance;
    if (hit == 0) aim_assist(ctx, w, s, from, dir, hit, end, h);
    tracer(ctx, w, end);
    const u32 x = gcall<entry::id_table_find_vbase>(ctx, u32{entry::object_id_table}, hit, 1u);
    if (x == 0) {
        impact(ctx, w, end, h, h.surface);
        return;
    }
    impact(ctx, w, end, h, surface_on(ctx, x, h));
    h.id = hit;
    if ((get(w, flags) & LOCAL) != 0 && s.hostile(x)) post_damage(ctx, w, s, x, h);
}

// a0 weapon, a1 end point. The shared tracer definition takes the weapon's width and colour
// (its alpha byte unused); the segment runs from the attachment point and lives the weapon's time.
GUEST_FUNCTION(weapon_tracer_segment, 0x08AE12A8) {
    const u32 w = ctx.a0(), end = ctx.a1();
    const u32 def = entry::tracer_segment_def;
    if (get(def, fxdef::bank_index) == -1) set(def, fxdef::bank_index, (i32)gcall<entry::bank_find_index>(ctx, get(def, fxdef::texture_key)));
    const float width = get(w, tracer_width);
    set(def, fxdef::width_live, width);
    set(def, fxdef::width_dead, width);
    const u32 colour = get(w, tracer_colour);
    const float scale = entry::tracer_colour_scale.get(), alpha = entry::tracer_alpha.get();
    const Vec3 rgb{u32_to_f32((colour >> 16) & 0xFFu) * scale, u32_to_f32((colour >> 8) & 0xFFu) * scale, u32_to_f32(colour & 0xFFu) * scale};
    const u32 keys[4] = {fxdef::COLOUR_A_LIVE, fxdef::COLOUR_B_LIVE, fxdef::COLOUR_A_DEAD, fxdef::COLOUR_B_DEAD};
    for (u32 i = 0; i < 4; ++i) {
        vec3_put(def + keys[i], rgb);
        wrf(def + keys[i] + 12, i < 2 ? alpha : 0.0f);
    }
    GuestFrame start(ctx, 16);
    gcall<entry::item_carrier_pose_query>(ctx, start.base(), w, 1u);
    if (const u32 e = gcall<entry::fxreg_add_segment>(ctx, start.base(), end, def)) set(e, fxent::fade_rate, get(w, tracer_life));
}
