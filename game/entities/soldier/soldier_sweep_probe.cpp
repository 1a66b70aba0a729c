// Where an object's collision box would stop when moved from where it is toward a point: one
// box cast of the simulation, run with the object's own body left out of it.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/math/geometry.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"

namespace {
// The box record a handle's +16 points at: x, y, z bounds, low then high.
namespace bounds {
constexpr Field<float, 4> x_low;
constexpr Field<float, 8> x_high;
constexpr Field<float, 12> y_low;
constexpr Field<float, 16> y_high;
constexpr Field<float, 20> z_low;
constexpr Field<float, 24> z_high;
}  // namespace bounds
// The working records: start, motion, the box (half extents, centre, three axes), the
// descriptor and the cast's answer.
constexpr u32 START = 0, MOTION = 16, BOX = 32, BOX_SIZE = 80, DESC = BOX + BOX_SIZE, DESC_SIZE = 132;
constexpr u32 ANSWER = DESC + DESC_SIZE, ANSWER_SIZE = 48, ANSWER_POSITION = 16;
constexpr u32 FRAME = ANSWER + ANSWER_SIZE;
constexpr u32 KIND_BOX = 0, FIRST_EXCLUSION = 4, PROBE_EXCLUSION = 0x1004;
constexpr u32 ACCEPT_ALL = 0xFFFFFFFFu, FIRST_CATEGORIES = 0xFFFFFFFFu;
constexpr i32 PROBE_CATEGORIES = -63;

void put4(u32 at, float x, float y, float z) {
    vec3_put(at, Vec3{x, y, z});
    wrf(at + 12, 0.0f);  // the fourth components are ours to choose: zero
}
}  // namespace

// a0 object, a1 target point, a2 output (may be a1). An object without a body gets the target.
GUEST_FUNCTION(object_sweep_probe, 0x08A2FC10) {
    const u32 obj = ctx.a0(), target = ctx.a1(), out = ctx.a2();
    const u32 h = get(obj, world_obj::sim_handle);
    if (h == 0) return vec3_put(out, vec3_at(target));
    const Vec3 to = vec3_at(target);  // read before anything is written: out may be target
    GuestFrame frame(ctx, FRAME);
    const u32 base = frame.at(0);
    const Vec3 p = vec3_at(gcall<entry::simbody_get_position>(ctx, h));
    const Vec3 d = to - p;
    put4(base + START, p.x, p.y, p.z);
    put4(base + MOTION, d.x, d.y, d.z);
    const u32 box = get(h, simhandle::shape_source);
    const float k = entry::probe_half_factor.get(), u = entry::probe_axis_length.get();
    const float xl = get(box, bounds::x_low), xh = get(box, bounds::x_high);
    const float yl = get(box, bounds::y_low), yh = get(box, bounds::y_high);
    const float zl = get(box, bounds::z_low), zh = get(box, bounds::z_high);
    put4(base + BOX, k * (xh - xl), k * (yh - yl), k * (zh - zl));
    put4(base + BOX + 16, k * (xl + xh), k * (yl + yh), k * (zl + zh));
    put4(base + BOX + 32, u, 0.0f, 0.0f);
    put4(base + BOX + 48, 0.0f, u, 0.0f);
    put4(base + BOX + 64, 0.0f, 0.0f, u);
    const u32 desc = base + DESC;
    gcall<entry::simbody_desc_init>(ctx, desc, base + START, base + MOTION, base + BOX, KIND_BOX, FIRST_EXCLUSION,
                                    1u, 0u, 0u, 0u, 1u, 0u, ACCEPT_ALL, FIRST_CATEGORIES);
    gcall<entry::sim_cast_desc_set_type1_bodies>(ctx, desc, 1u);
    gcall<entry::sim_cast_desc_set_kinematic_bodies>(ctx, desc, 1u);
    gcall<entry::sim_cast_desc_set_static_bodies>(ctx, desc, 1u);
    gcall<entry::sim_cast_desc_set_exclusion>(ctx, desc, PROBE_EXCLUSION);
    gcall<entry::sim_cast_desc_set_category_mask>(ctx, desc, (u32)PROBE_CATEGORIES);
    gcall<entry::sim_cast_desc_set_ignored_body>(ctx, desc, get(h, simhandle::body_id));
    // The cast links nothing into the world: the answer record is all that it leaves.
    gcall<entry::simbody_create>(ctx, base + ANSWER, desc);
    vec3_put(out, vec3_at(base + ANSWER + ANSWER_POSITION));
}
