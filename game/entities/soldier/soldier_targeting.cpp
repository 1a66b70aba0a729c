// How a soldier judges other entities as targets: whether one may be engaged at all, how well a
// candidate lies in front of the soldier and within reach of its weapon, and which object its
// next strike goes for (its current target, the best soldier, or an object one of four rays meets).
#include <bit>
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_walk.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/resources/entries.h"

using namespace soldier;

namespace {
constexpr VOff TEAM = 88_vb;            // () -> team code
constexpr VOff ACTIVE = 56_vb;          // on the replicated base: () -> 0 while inactive
constexpr VOff CURRENT_WEAPON = 472_vb; // () -> the held item, 0: none
constexpr VOff HEIGHT_RULE = 92_vb;     // on the running component: (0, |dy| bits, f12 dy) -> accepted
constexpr VOff AIM_LOCAL = 96_vb;       // on the running component: (two floats to fill)
constexpr VOff MAY_BE_PICKED = 76_vb;   // on the running component: () -> 0: not a candidate
constexpr u32 TEAM_FREE = 4;            // a team whose members may fight one another
constexpr u32 NO_ID = 999;
constexpr u32 TRACKING_WEAPON = 0xDA0CAE3Bu;  // the only weapon kind that keeps a remembered target
constexpr Field<u32, 40> weapon_kind;
constexpr Field<float, 128> weapon_range;
constexpr Field<u32, 16> body_shape;    // on a simulation body: 0 without a collision shape
constexpr u32 RAY_COUNT = 4;

u32 team_of(CpuContext& ctx, u32 e) { return gcall_virtual(ctx, e, TEAM); }
// The component running on the soldier; a soldier built without a component holder has none.
u32 running_component(u32 s) {
    const u32 holder = get(s, controllable::components);
    return holder != 0 ? get(holder, compholder::current) : 0u;
}

bool hostile(CpuContext& ctx, u32 s, u32 other) {
    const u32 theirs = team_of(ctx, other);
    if (theirs == team_of(ctx, s) && theirs != TEAM_FREE) return false;
    if (gcall_virtual(ctx, object_root_of(other, Flavour::id_vbase), ACTIVE) == 0) return false;
    const u32 body = gcall<entry::world_object_body_handle>(ctx, other);
    if (body == 0 || get(body, body_shape) == 0) return false;
    if (!(get(object_root_of(other, Flavour::shared), mobj::level) > 0.0f)) return false;
    if (root_removing(other, Flavour::id_vbase)) return false;
    return root_id(other, Flavour::id_vbase) != root_id(s, Flavour::id_vbase);
}

float range_of(CpuContext& ctx, u32 s) {
    const u32 w = gcall_virtual(ctx, s, CURRENT_WEAPON);
    return w != 0 ? get(w, weapon_range) : entry::soldier_default_range.get();
}

// The aim in the soldier's own frame (x, z): straight ahead unless the running component says
// otherwise through its slot, which writes the two floats at `out`.
void aim_local_into(CpuContext& ctx, u32 s, u32 out) {
    wrf(out, 0.0f);
    wrf(out + 4, entry::soldier_aim_forward.get());
    if (const u32 comp = running_component(s)) gcall_virtual(ctx, comp, AIM_LOCAL, out);
}

bool height_ok(CpuContext& ctx, u32 s, float dy) {
    if (const u32 comp = running_component(s))
        return gcall_virtual(ctx, comp, HEIGHT_RULE, 0u, std::bit_cast<u32>(std::fabs(dy)), dy) != 0;
    return std::fabs(dy) <= entry::soldier_height_limit.get();
}

// Scales (x, z) to length k, leaving a zero pair as it is.
void to_length(float& x, float& z, float k) {
    const float l = std::sqrt(x * x + z * z);
    if (l == 0.0f) return;
    x *= k / l;
    z *= k / l;
}

float score(CpuContext& ctx, u32 s, u32 t) {
    if (!hostile(ctx, s, t)) return 0.0f;
    const Vec3 pt = vec3_at(gcall_virtual(ctx, t, controllable::vslot::position));
    const Vec3 ps = vec3_at(gcall_virtual(ctx, s, controllable::vslot::position));
    if (!height_ok(ctx, s, ps.y - pt.y)) return 0.0f;
    float dx = pt.x - ps.x, dz = pt.z - ps.z;
    const float d2 = dx * dx + dz * dz;
    const float r = range_of(ctx, s), rr = r * r;
    const float closeness = (rr - d2) / rr;
    if (closeness < 0.0f) return 0.0f;
    float lx = 0.0f, lz = 0.0f;
    {
        GuestFrame frame(ctx, 8);
        aim_local_into(ctx, s, frame.base());
        lx = rdf(frame.base());
        lz = rdf(frame.base() + 4);
    }
    const u32 m = gcall_virtual(ctx, s, controllable::vslot::rotation);
    float wx = rdf(m) * lx + rdf(m + 8) * lz, wz = rdf(m + 24) * lx + rdf(m + 32) * lz;
    const float k = entry::soldier_score_unit.get();
    to_length(wx, wz, k);
    to_length(dx, dz, k);
    return (dx * wx + dz * wz) + k + (closeness + k);
}

// The object one of four rays from above the soldier's feet meets first, when it is hostile and
// no soldier (those were scored already); 0 when none does or a hit names no object we know.
u32 ray_target(CpuContext& ctx, u32 s) {
    const float t = entry::soldier_keep_score.get(), e = entry::soldier_ray_lift.get();
    const Vec3 locals[RAY_COUNT] = {{0.0f, 0.0f, t}, {t, 0.0f, 0.0f}, {e, 0.0f, 0.0f}, {0.0f, 0.0f, e}};
    const Vec3 p = vec3_at(gcall_virtual(ctx, s, controllable::vslot::position));
    GuestFrame frame(ctx, query::size + 2 * vec3f::size);
    const u32 record = frame.base(), origin = frame.at(query::size), dir = origin + vec3f::size;
    vec3_put(origin, Vec3{p.x, p.y + e, p.z});
    for (const Vec3& v : locals) {
        const u32 o = gcall_virtual(ctx, s, controllable::vslot::look_matrix);
        vec3_put(dir, Vec3{dot3(vec3_at(o), v), dot3(vec3_at(o + 12), v), dot3(vec3_at(o + 24), v)});
        const float range = range_of(ctx, s);
        gcall<entry::query_init_b>(ctx, record, origin, dir, root_id(s, Flavour::id_vbase), 0u, range);
        const u32 result = gcall<entry::raycast_objects>(ctx, record);
        const u32 hit_id = get(result, qresult::object_id);
        if (hit_id == 0) continue;
        const u32 hit = gcall<entry::id_table_find_vbase>(ctx, u32{entry::object_id_table}, hit_id, 1u);
        if (hit == 0) return 0;
        if (get(object_root_of(hit, Flavour::id_vbase), oroot::type_id) == TYPE_ID) continue;
        if (hostile(ctx, s, hit)) return hit;
    }
    return 0;
}

u32 select_target(CpuContext& ctx, u32 s, bool soldiers_only) {
    const u32 held = gcall_virtual(ctx, s, controllable::vslot::target_id);
    const u32 cur = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, held, 1u);
    const float keep = entry::soldier_keep_score.get();
    if (cur != 0 && score(ctx, s, cur) >= keep) return cur;
    SoldierWalk walk(ctx);
    u32 best = 0;
    float best_score = 0.0f;
    walk.each([&](u32 o) {
        const float v = score(ctx, s, o);
        if (v > best_score) best = o, best_score = v;
    });
    if (best_score > keep) return best;
    if (soldiers_only) return 0;
    return ray_target(ctx, s);
}
}  // namespace

// a0 soldier, a1 other entity; v0 1 when the soldier may engage it.
GUEST_FUNCTION(soldier_is_hostile_target, 0x08A2CAE8) { ctx.v0() = hostile(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 soldier; v0 1 while the target it remembers can still be tracked with the weapon it holds.
GUEST_FUNCTION(soldier_target_valid, 0x08A2802C) {
    const u32 s = ctx.a0();
    auto valid = [&] {
        const u32 id = get(s, id640);
        if (id == NO_ID) return false;
        if (gcall_virtual(ctx, s, CURRENT_WEAPON) == 0) return false;
        if (get(gcall_virtual(ctx, s, CURRENT_WEAPON), weapon_kind) != TRACKING_WEAPON) return false;
        const u32 t = id_table_find(entry::vehicle_state_table, id, true, Flavour::id_vbase);
        if (t == 0 || gcall<entry::vehicle_shared_flag_test>(ctx, t) != 0) return false;
        const u32 team = team_of(ctx, t);
        return team != team_of(ctx, s) && team != TEAM_FREE;
    };
    ctx.v0() = valid() ? 1u : 0u;
}

// a0 soldier, a1 candidate; f0 its score, 0 for one the soldier cannot engage.
GUEST_FUNCTION(soldier_target_score, 0x08A2D90C) { ctx.setf(0, score(ctx, ctx.a0(), ctx.a1())); }

// a0 soldier; f0 the reach of its weapon, the default reach with none.
GUEST_FUNCTION(soldier_weapon_range, 0x08A2EA8C) { ctx.setf(0, range_of(ctx, ctx.a0())); }

// a0 soldier, a1 two floats to fill with its aim in its own frame.
GUEST_FUNCTION(soldier_aim_direction_local, 0x08A2D85C) { aim_local_into(ctx, ctx.a0(), ctx.a1()); }

// a0 soldier, f12 its height above the candidate; v0 non-zero when that is acceptable.
GUEST_FUNCTION(soldier_height_check, 0x08A2D8A0) { ctx.v0() = height_ok(ctx, ctx.a0(), ctx.getf(12)) ? 1u : 0u; }

// a0 soldier, a1 byte: soldiers only (no rays); v0 the object to go for, 0: none.
GUEST_FUNCTION(soldier_select_target, 0x08A2CFCC) { ctx.v0() = select_target(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 soldier: the best-scored soldier whose running component lets itself be picked, when it
// scores high enough, becomes the aim of the soldier's reply component.
GUEST_FUNCTION(soldier_edge_action, 0x08A2E2FC) {
    const u32 s = ctx.a0();
    if (gcall<entry::entity_usable_check>(ctx, s) == 0 || (get(s, state_flags) & FLAG_13) != 0) return;
    SoldierWalk walk(ctx);
    u32 best = 0;
    float best_score = 0.0f;
    walk.each([&](u32 o) {
        const u32 holder = get(o, controllable::components);
        if (holder == 0) return;
        const u32 comp = get(holder, compholder::current);
        if (comp == 0 || gcall_virtual(ctx, comp, MAY_BE_PICKED) == 0) return;
        const float v = score(ctx, s, o);
        if (v > best_score) best = o, best_score = v;
    });
    if (best_score > entry::soldier_pick_score.get()) gcall<entry::component_trigger_on_target>(ctx, s, best);
}
