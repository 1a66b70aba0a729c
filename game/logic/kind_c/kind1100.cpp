// Kind 1100: the kind-1107 node that also tilts the brain to the slope of the object's approach
// path. Given its object, it measures the angle under which the object's centre is seen from the
// path's line and hands that angle to the brain in its mode 2; its stop puts the brain back into
// mode 0 before the parent's stop.
#include <cmath>
#include "game/logic/kind_c/kind_c.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/render/render_context.h"

namespace {
constexpr Field<u32, 36> object_id;  // the parent's reserved object, 999 = none
constexpr Field<u32, 40> path_index;
constexpr Field<u8, 48> arrival_pending;
constexpr Field<float, 112> brain_angle;  // the brain's mode argument, as a float
constexpr u32 TILT_MODE = 2, PLAIN_MODE = 0;

// The angle (radians) under which the object's centre lies below the line of its approach path.
float approach_angle(u32 obj, u32 index) {
    const Vec3 origin = vec3_at(obj + path_object::origin), position = vec3_at(obj + path_object::fallback_point);
    const Vec3 c = position + origin;
    Vec3 p1 = position, p2 = position;
    if (index < get(obj, path_object::record_count)) {
        const u32 rec = get(obj, path_object::records) + path_record::size * index;
        const u32 n = get(rec, path_record::point_count);
        if (n >= 2) {
            p1 = path_record_point(obj, rec, 1);
            p2 = path_record_point(obj, rec, n - 2);
        }
    }
    const Vec3 d = p2 - p1;
    const float l = std::sqrt(dot3(d, d));
    const Vec3 u = l != 0.0f ? d * (1.0f / l) : d;
    // Without a line (both ends the same point) the foot of the perpendicular is the one point,
    // so the angle stays finite.
    const Vec3 q = l != 0.0f ? p1 + u * dot3(u, c - p1) : p1;
    const Vec3 w = vec3_unit_or_zero(q - c);
    float a = -w.y;
    if (a > 1.0f) a = 1.0f;
    else if (a < -1.0f) a = -1.0f;
    return vq::asin_q(a) * vq::QUARTER_TURN;
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1100_ctor, 0x08997594) {
    const u32 node = ctx.a0();
    gcall<entry::kind1107_ctor_body>(ctx, node, ctx.a1(), 1100u);
    set(node, arrival_pending, u8{1});
    set(node, logic_node::vtable, u32{entry::kind1100_vtable});
}

// a0 node, a1 object id, a2 path index.
GUEST_REGION(kind1100_set_target, 0x089975D0, 0x0899764C, 0x089976D4, 0x08997754, 0x08997A58) {
    const auto at = GUEST_LABEL(kind1100_set_target);
    if (at != kind1100_set_target_label::at_089975D0) label_fatal(ctx, at);  // the steps hold the points in registers
    const u32 node = ctx.a0();
    gcall<entry::kind1107_set_target>(ctx, node, ctx.a1(), ctx.a2());
    const u32 id = get(node, object_id);
    if (id == OBJECT_ID_NONE) return;
    const u32 obj = id_table_find(entry::type803c_objects_by_id, id, true, Flavour::game);
    if (obj == 0) return;
    const float angle = approach_angle(obj, get(node, path_index));
    const u32 brain = kind_c_brain(node);
    gcall<entry::brain_mode_set>(ctx, brain, TILT_MODE);
    set(brain, brain_angle, angle);
}

// a0 node.
GUEST_FUNCTION(kind1100_stop, 0x08997A9C) {
    const u32 node = ctx.a0();
    gcall<entry::brain_mode_set>(ctx, kind_c_brain(node), PLAIN_MODE);
    gcall<entry::kind1107_stop>(ctx, node);
}
