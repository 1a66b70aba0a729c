// What the gameplay code asks of any world object: may another object hit it, is the side
// object it belongs to alive and what does that object report, how does it stand to a team,
// where are its marker point, the centre of its body and the point to look or aim at.
#include "game/animation/skeletal/entries.h"
#include "game/gameobjects/model/bounds_box.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"

using namespace wobj;

namespace {
constexpr u32 TEAM_NONE = 4;
constexpr u32 MARKER_POINT = 0xCB7E7191u;
constexpr u32 BONE_IN_WORLD = 1, BONE_ANY_NODE = 0xFFFFFFFFu;
// The side object's first float query sits at the slot the base's value query asks of it; the
// second one's slot is the image's (`side_object_value_b_slot`).
constexpr u32 SIDE_VALUE_A_SLOT = 0x30;

bool answers(CpuContext& ctx, u32 obj, VOff slot) { return gcall_virtual(ctx, obj, slot) != 0; }
bool answers_at(CpuContext& ctx, u32 obj, u32 slot) { return gcall_virtual_at(ctx, obj, slot) != 0; }
u32 team_of(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj, vslot::team_code); }
bool root_active(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, root_of(obj), VT_STILL_VALID) != 0; }
float model_health(u32 obj) { return get(model_of(obj), mobj::level); }

bool accepts_hit(CpuContext& ctx, u32 obj, u32 other) {
    if (!has(obj, GATE_FLAG)) return false;
    if (id_of(other) == id_of(obj)) return false;
    if (!root_active(ctx, obj)) return false;
    if (model_health(obj) <= 0.0f) return false;
    const bool class_a = answers(ctx, obj, vslot::is_class_a);
    const bool listed = class_a && has(obj, OPEN_TO_ANY);
    const u32 own_team = team_of(ctx, obj);
    if (team_of(ctx, other) == own_team) return false;
    if (!listed && own_team == TEAM_NONE) return false;
    if (gcall_virtual(ctx, other, vslot::may_target, obj) == 0) return false;
    if (class_a || answers(ctx, obj, vslot::is_class_b)) return !answers_at(ctx, other, entry::world_object_is_class_c_slot.get());
    const bool other_a = answers(ctx, other, vslot::is_class_a), other_c = answers_at(ctx, other, entry::world_object_is_class_c_slot.get());
    if (other_a && !other_c && !has(obj, OPEN_TO_A)) return false;
    if (answers(ctx, other, vslot::is_class_b) && !has(obj, OPEN_TO_B)) return false;
    if (other_c) return has(obj, OPEN_TO_C);
    return true;
}

// The side object this one belongs to, 0 when it has none or it is gone.
u32 side_object(u32 obj) {
    const u32 link = get(obj, link_id);
    if (link == OBJECT_ID_NONE) return 0;
    return id_table_find(entry::side_object_table, link, true, ROOT_PART);
}
float side_query(CpuContext& ctx, u32 side, u32 slot) {
    gcall_virtual_at(ctx, side, slot);
    return ctx.getf(0);
}
// The second query's slot is read only once a side object is there to ask.
float side_value(CpuContext& ctx, u32 obj, bool second) {
    const u32 side = side_object(obj);
    if (side == 0) return 0.0f;
    return side_query(ctx, side, second ? entry::side_object_value_b_slot.get() : SIDE_VALUE_A_SLOT);
}

u32 marker_point(CpuContext& ctx, u32 obj, u32 out, VOff fallback) {
    // The query fills the output when it finds the point; otherwise the fallback does.
    if (gcall<entry::modelcomp_query_bone>(ctx, model_of(obj) + mobj::model, MARKER_POINT, out, 0u, BONE_IN_WORLD, BONE_ANY_NODE) != 0)
        return MARKER_POINT;
    gcall_virtual(ctx, obj, fallback, out);
    return 0;
}

void bounds_centre(CpuContext& ctx, u32 obj, u32 out) {
    const Vec3 at = vec3_at(gcall_virtual(ctx, model_of(obj), mobj::vslot::position));
    vec3_put(out, at);
    const u32 h = gcall<entry::world_object_body_handle>(ctx, obj);
    if (h == 0) return;
    const u32 box = get(h, simhandle::shape_source);
    if (box == 0) return;
    constexpr float half = 0.5f;  // the middle of each axis's range
    float local[3];
    for (u32 a = 0; a < 3; ++a) local[a] = (rdf(box + bbox::pairs + 8 * a) + rdf(box + bbox::pairs + 8 * a + 4)) * half;
    const u32 rot = gcall_virtual(ctx, model_of(obj), mobj::vslot::rotation);
    float moved[3];
    for (u32 r = 0; r < 3; ++r) {
        moved[r] = 0.0f;
        for (u32 c = 0; c < 3; ++c) moved[r] += rdf(rot + 12 * r + 4 * c) * local[c];
    }
    vec3_put(out, at + Vec3{moved[0], moved[1], moved[2]});
}

float blend_factor(float h, float low, float high) {
    const float top = entry::view_blend_top.get();
    float t;
    if (h <= low) t = 0.0f;
    else if (high <= low) t = top;
    else t = (h - low) / (high - low);
    if (t < 0.0f) t = 0.0f;
    if (t > top) t = top;
    return t;
}

void view_position(CpuContext& ctx, u32 obj, u32 out, bool interpolate, bool lead, u32 shooter, float h, float low, float high,
                   float lead_time) {
    GuestFrame frame(ctx, 36);
    const u32 a = frame.at(0), b = frame.at(12), scratch = frame.at(24);
    gcall_virtual(ctx, obj, vslot::view_position_a, a);
    if (!interpolate) {
        vec3_put(out, vec3_at(a));
    } else {
        gcall_virtual(ctx, obj, vslot::view_position_b, b);
        const float t = blend_factor(h, low, high);
        const Vec3 from = vec3_at(a), to = vec3_at(b);
        vec3_put(out, from + (to - from) * t);
    }
    if (!lead) return;
    vec3_put(scratch, Vec3{0, 0, 0});
    gcall<entry::placed_object_velocity>(ctx, model_of(obj), scratch);
    // The extrapolation reads its point from a copy, since it writes the output first.
    vec3_put(a, vec3_at(out));
    gcall<entry::extrapolated_point_eval>(ctx, out, shooter, a, scratch, lead_time);
}
}  // namespace

// a0 object, a1 the object that would hit it; v0 1 when the hit may land.
GUEST_FUNCTION(world_object_accepts_hit, 0x08ABE30C) { ctx.v0() = accepts_hit(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 object; v0 1 while its side object stands, has health and reports a value above 0.
GUEST_FUNCTION(world_object_link_alive, 0x08ABF4E8) {
    const u32 side = side_object(ctx.a0());
    ctx.v0() = side != 0 && model_health(side) > 0.0f && side_query(ctx, side, SIDE_VALUE_A_SLOT) > 0.0f && root_active(ctx, side) ? 1u : 0u;
}
// a0 object; f0 the side object's first or second value, 0 without one.
GUEST_FUNCTION(world_object_link_value_a, 0x08ABF610) { ctx.setf(0, side_value(ctx, ctx.a0(), false)); }
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_link_value_b) { ctx.setf(0, side_value(ctx, ctx.a0(), true)); }

// a0 object, a1 team; v0 1 for its own team, 2 when it has none, else 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_team_relation) {
    const u32 own = team_of(ctx, ctx.a0());
    ctx.v0() = own == ctx.a1() ? 1u : (own == TEAM_NONE ? 2u : 0u);
}

// a0 object, a1 output; v0 the point's key when the model has it, else 0 with the fallback.
GUEST_FUNCTION(world_object_marker_point, 0x08ABF9AC) { ctx.v0() = marker_point(ctx, ctx.a0(), ctx.a1(), vslot::marker_fallback); }
GUEST_FUNCTION(world_object_marker_point_b, 0x08ABFA34) { ctx.v0() = marker_point(ctx, ctx.a0(), ctx.a1(), vslot::view_position_a); }

// a0 object, a1 output: the centre of the body's box in the world, or the model's position.
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_bounds_centre) { bounds_centre(ctx, ctx.a0(), ctx.a1()); }

// a0 object, a1 output, a2 interpolate byte, a3 lead byte, t0 shooter, f12 h, f13 low, f14
// high, f15 lead time (f16 is not read).
GUEST_FUNCTION_ENTRY_UNKNOWN(world_object_view_position) {
    view_position(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, (ctx.a3() & 0xFFu) != 0, ctx.t0(), ctx.getf(12), ctx.getf(13),
                  ctx.getf(14), ctx.getf(15));
}
