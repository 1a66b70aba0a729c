// Where a soldier's weapon points: for the soldier steered on this machine the point under the
// centre of its view (one ray from just past the soldier along the view axis), for any other a
// point straight ahead of the muzzle; the report of an aimed-at point to another object; and
// the current primary item.
#include <cmath>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/weapons/entries.h"

using namespace soldier;

namespace {
constexpr u32 POSE_SIZE = 64;
constexpr u32 CARRIER_POSE = 1;
constexpr u32 RAY_EXCLUDE = 0x8000;
constexpr u32 ITEM_FLAGS = 524;            // of the current item: bit 3 goes with the signal
constexpr u32 SIGNAL_FLAG = 1u << 3;
constexpr u32 VIEW_AXIS[3] = {20, 32, 44};  // of the view record: its third column
constexpr VOff LOOK = 104_vb;               // () -> nine floats by rows
constexpr VOff POSITION = 316_vb;           // () -> three floats
constexpr VOff CURRENT_ITEM = 472_vb;       // () -> the current item, 0: none
constexpr VOff SIGNAL_A = 80_vb, SIGNAL_B = 136_vb, SIGNAL_C = 140_vb;  // () -> f0
constexpr VOff OUT_OF_CONE = 72_vb;         // (point, item)
constexpr VOff AIMED_AT = 120_vb;           // on the object told: (point, flag, 1, pose, five floats)

// The soldier's forward axis (the look matrix's third column) times `length`.
Vec3 ahead(CpuContext& ctx, u32 self, float length) {
    const u32 m = gcall_virtual(ctx, self, LOOK);
    return Vec3{rdf(m + 8), rdf(m + 20), rdf(m + 32)} * length;
}

Vec3 muzzle(CpuContext& ctx, u32 pose, u32 item) {
    gcall<entry::item_carrier_pose_query>(ctx, pose, item, CARRIER_POSE);
    return vec3_at(pose);
}

Vec3 unit(Vec3 v) {
    float length;
    return vec3_unit_or_zero(v, length, UnitScale::divide);
}
}  // namespace

// a0 soldier, a1 out point, a2 the weapon item.
GUEST_FUNCTION(soldier_aim_point, 0x08A2B748) {
    const u32 self = ctx.a0(), out = ctx.a1(), item = ctx.a2();
    GuestFrame frame(ctx, POSE_SIZE + query::size + 24);
    const u32 pose = frame.at(0), q = frame.at(POSE_SIZE), from = q + query::size, dir = from + 12;
    const float reach = entry::soldier_aim_reach.get();
    if ((get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) == 0) {
        // The muzzle first, then the reach along the soldier's forward axis.
        const Vec3 from_muzzle = muzzle(ctx, pose, item);
        const Vec3 forward = ahead(ctx, self, reach);
        vec3_put(out, from_muzzle + forward);
        return;
    }
    gcall<entry::control_view_select>(ctx, self);
    const u32 view = entry::view_current.get();
    const Vec3 eye = vec3_at(view);
    const Vec3 axis{rdf(view + VIEW_AXIS[0]), rdf(view + VIEW_AXIS[1]), rdf(view + VIEW_AXIS[2])};
    const Vec3 d = eye - vec3_at(gcall_virtual(ctx, self, POSITION));
    // Past the soldier by the margin, however far back the camera sits.
    const Vec3 origin = eye + axis * (reach + std::sqrt(std::fabs(dot3(d, d))));
    const float length = entry::soldier_aim_ray_length.get();
    vec3_put(from, origin);
    vec3_put(dir, axis);
    gcall<entry::query_init_c>(ctx, q, from, dir, get(self, object_id), 0u, RAY_EXCLUDE, length);
    const u32 r = gcall<entry::raycast_world_and_objects>(ctx, q);
    if (get(r, qresult::world_hit) == 0 && get(r, qresult::object_id) == 0) {
        vec3_put(out, origin + axis * length);
        return;
    }
    const float hit = get(r, qresult::distance);
    const Vec3 forward = ahead(ctx, self, reach);
    if (dot3(forward, unit(axis)) < entry::soldier_aim_view_cone.get()) {
        vec3_put(out, muzzle(ctx, pose, item) + forward);
        return;
    }
    vec3_put(out, origin + axis * hit);
}

// a0 soldier, a1 the aimed-at point, a2 the object told, a3 the weapon item. The soldier hears
// back when the point lies outside its forward cone.
GUEST_FUNCTION(soldier_signal_aim_point, 0x08A2BDD4) {
    const u32 self = ctx.a0(), point = ctx.a1(), object = ctx.a2(), item = ctx.a3();
    const u32 current = gcall_virtual(ctx, self, CURRENT_ITEM);
    const u32 flag = current != 0 ? rd32(current + ITEM_FLAGS) & SIGNAL_FLAG : 0u;
    float range = gcall_f<entry::param92_scaled>(ctx, item);
    const float least = entry::soldier_aim_least_range.get();
    if (least > range) range = entry::soldier_aim_short_range.get();
    GuestFrame frame(ctx, POSE_SIZE);
    const u32 pose = frame.base();
    const Vec3 from = muzzle(ctx, pose, item);
    const float a = gcall_virtual_f(ctx, self, SIGNAL_A), b = gcall_virtual_f(ctx, self, SIGNAL_B),
                c = gcall_virtual_f(ctx, self, SIGNAL_C);
    gcall_virtual(ctx, object, AIMED_AT, point, flag, 1u, pose, a, b, c, range, entry::soldier_aim_signal_last.get());
    const Vec3 d = unit(vec3_at(point) - from);
    if (dot3(ahead(ctx, self, least), d) < entry::soldier_aim_signal_cone.get()) gcall_virtual(ctx, self, OUT_OF_CONE, point, item);
}

// a0 soldier: v0 the item in its selected primary slot; 0 without carried items or with a
// selection past the slots (the byte comes with the replicated state).
GUEST_COPIES(soldier_current_primary_weapon, 0x08A2C188, 0x08A2C1AC) { ctx.v0() = current_items(ctx.a0()).primary; }
