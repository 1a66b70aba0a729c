// The starfighter receiver's steering steps: the rate-limited turn toward a direction, the
// terrain look-ahead, the pull back into the team's region, and the range-and-cone test of the
// nodes' target search.
#include <cmath>
#include "game/gameplay/entries.h"
#include "game/objects/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/replicated/level/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"

namespace {
using namespace flyer_receiver;

constexpr u32 SAMPLES = 4;
constexpr u32 BODY_REGION_FLAGS = 68;  // the owner body's word; bit 0 lets it return to its region
constexpr VOff REGION_CONTAINS = 0x98_vb;

float wrap(float e, float above, float turn, float below) {
    if (e > above) return e - turn;
    if (e < below) return e + turn;
    return e;
}
float clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Writes out and the danger byte as the probe decides.
void terrain_probe(CpuContext& ctx, u32 r, u32 out, u32 danger, u32 mode, float reach_min, float limit) {
    const u32 o = get(r, receiver_c::owner);
    if (o == 0) return;
    const float scale = entry::probe_reach_scale.get(), near = entry::probe_near.get();
    const float ahead = scale * get(r, speed);
    const float reach = (reach_min > ahead ? reach_min : ahead) - near;
    const float step = reach * entry::probe_step_share.get();
    const Vec3 p = owner_position(ctx, o);
    const Mat3 m = owner_rotation(ctx, o);
    const Vec3 h{m.m[2], 0.0f, m.m[8]};
    float lowest = 0.0f;
    GuestFrame frame(ctx, 12);
    for (u32 i = 0; i < SAMPLES; ++i) {
        const float d = u32_to_f32(i) * step + near;
        const Vec3 q = p + h * d;
        vec3_put(frame.base(), q);
        const float g = gcall_f<entry::grid_cell_get>(ctx, frame.base());
        const float c = q.y - g;
        if (c < lowest) lowest = c;
        if (c > limit) {
            vec3_put(out, Vec3{0.0f, 2.0f * (limit - c), 0.0f});
            if (c > 0.0f) wr8(danger, 1);
            return;
        }
    }
    if (mode == 0) {
        vec3_put(out, Vec3{0.0f, 0.0f, 0.0f});
        return;
    }
    const float floor_at = limit * scale;
    if (lowest < floor_at) set(out, vec3f::y, floor_at - lowest);

}

void region_return(CpuContext& ctx, u32 r, u32 out) {
    const u32 o = get(r, receiver_c::owner);
    if (o == 0 || (rd32(owner_body(o) + BODY_REGION_FLAGS) & 1u) == 0) return;
    if (gcall<entry::node_has_kind_5>(ctx, r) != 0 || gcall<entry::receiver_top_has_1159>(ctx, r) != 0) return;
    const u32 team = gcall<entry::object_team_get>(ctx, owner_record(o), 0u);
    const u32 region = gcall<entry::region_table_query>(ctx, team, 1u);
    if (region == 0) return;
    GuestFrame frame(ctx, 24);
    const u32 centre_at = frame.at(0), extent_at = frame.at(12);
    gcall<entry::region_shape_center>(ctx, region, centre_at);
    const float xz = entry::region_extent_xz.get();
    vec3_put(extent_at, Vec3{xz, entry::region_extent_y.get(), xz});
    gcall<entry::region_shape_extent>(ctx, region, extent_at);
    const Vec3 extent = vec3_at(extent_at);
    if (extent.x == 0.0f || extent.y == 0.0f || extent.z == 0.0f) return;
    const u32 p_at = gcall_virtual(ctx, owner_body(o), receiver_c::BODY_POSITION);
    if (gcall_virtual(ctx, region, REGION_CONTAINS, p_at) != 0) return;
    const Vec3 v = vec3_at(centre_at) - vec3_at(p_at);
    vec3_put(out, vec3_unit_or_zero(v) * 2.0f);
}

bool turn_toward(CpuContext& ctx, u32 r, u32 direction, float dt) {
    const u32 o = get(r, receiver_c::owner);
    entry::turn_basis_made.set(1);
    gcall<entry::basis_from_direction>(ctx, u32{entry::turn_basis}, direction);
    Angles want = angles_of_rotation(mat3_at(entry::turn_basis));
    const Angles now = angles_of_rotation(owner_rotation(ctx, o));
    want.bank = get(r, bank_target);
    const float above = entry::turn_wrap_above.get(), turn = entry::turn_wrap_turn.get(), below = entry::turn_wrap_below.get();
    float e[3] = {wrap(want.pitch - now.pitch, above, turn, below), wrap(want.yaw - now.yaw, above, turn, below),
                  wrap(want.bank - now.bank, above, turn, below)};
    const float sq = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    const float band = entry::turn_dead_band.get();
    if (std::fabs(e[0]) < band && std::fabs(e[1]) < band && std::fabs(e[2]) < band) {
        set(r, turn_rate, 0.0f);
    } else {
        const float rate = get(r, turn_rate) + entry::pilot_turn_accel.get() * dt;
        const float top = entry::pilot_turn_rate_max.get();
        set(r, turn_rate, rate < top ? rate : top);
    }
    const float l = get(r, turn_rate) * dt;
    for (float& x : e) x = clamp(x, -l, l);
    if (entry::turn_rotation_made.get() == 0) {
        mat3_put(entry::turn_rotation, mat3_at(entry::mat3_identity));
        entry::turn_rotation_made.set(1);
    }
    mat3_put(entry::turn_rotation, rotation_of_angles(Angles{now.pitch + e[0], now.yaw + e[1], now.bank + e[2]}));
    gcall_virtual(ctx, o, receiver_c::OWNER_SET_ROTATION, u32{entry::turn_rotation});
    return entry::turn_aligned_sq.get() > sq;
}

bool cone_test(CpuContext& ctx, u32 r, u32 target, float range, float cone) {
    const u32 o = get(r, receiver_c::owner);
    const Vec3 p = owner_position(ctx, o);
    const Vec3 t = owner_position(ctx, target);
    Vec3 d = t - p;
    const float dist = std::sqrt(length_sq(d));
    if (dist != 0.0f) d = d * (1.0f / dist);
    if (dist > range) return false;
    return dot3(d, mat3_forward(owner_rotation(ctx, o))) <= cone;
}
}  // namespace

// a0 receiver, a1 direction, f12 dt; v0 = 1 when the craft was already aligned with it.
GUEST_REGION(flyer_turn_toward, 0x089B60F4, 0x089B683C, 0x089B6864, 0x089B688C, 0x089B6904) {
    using L = flyer_turn_toward_label;
    switch (const L at = GUEST_LABEL(flyer_turn_toward)) {
    case L::at_089B60F4:
        ctx.v0() = turn_toward(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)) ? 1u : 0u;
        break;
    case L::at_089B683C:  // inside the turn: the angles live in registers nothing names
    case L::at_089B6864:
    case L::at_089B688C:
    case L::at_089B6904:
        label_fatal(ctx, at);
    }
}

// a0 receiver, a1 out vec3, a2 danger byte, a3 mode; f12 shortest reach, f13 height limit.
GUEST_REGION(flyer_terrain_probe, 0x089B5C80, 0x089B5D2C, 0x089B5E94) {
    using L = flyer_terrain_probe_label;
    switch (const L at = GUEST_LABEL(flyer_terrain_probe)) {
    case L::at_089B5C80:
        terrain_probe(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12), ctx.getf(13));
        break;
    case L::at_089B5D2C:  // inside the sample loop: its counters live in registers nothing names
    case L::at_089B5E94:
        label_fatal(ctx, at);
    }
}

// a0 receiver, a1 out vec3: twice the unit direction back to the team's region, when the owner
// is outside it; out stays otherwise.
GUEST_REGION(flyer_region_return, 0x089B59B4, 0x089B59E0) {
    using L = flyer_region_return_label;
    switch (const L at = GUEST_LABEL(flyer_region_return)) {
    case L::at_089B59B4:
        region_return(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_089B59E0:  // after the first tests: the owner's register is not known
        label_fatal(ctx, at);
    }
}

// a0 receiver, a1 target, f12 range, f13 cone cosine; v0 = 1 when the target is within range and
// not inside the forward cone.
GUEST_REGION(target_cone_test, 0x089B7BE8, 0x089B7D10) {
    using L = target_cone_test_label;
    switch (const L at = GUEST_LABEL(target_cone_test)) {
    case L::at_089B7BE8:
        ctx.v0() = cone_test(ctx, ctx.a0(), ctx.a1(), ctx.getf(12), ctx.getf(13)) ? 1u : 0u;
        break;
    case L::at_089B7D10:  // after the range test: the direction lives in registers nothing names
        label_fatal(ctx, at);
    }
}
