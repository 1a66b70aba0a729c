// What the contact kernels and narrow phases of the simulation share: the oriented box record,
// reading and writing the four-float points they pass around, and the small scratch frames
// they keep on the guest stack.
#pragma once
#include <cmath>
#include "game/math/geometry.h"
#include "game/math/obb_overlap.h"
#include "game/simulation/narrowphase/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

// ---- SimOrientedBox (80 bytes) ------------------------------------------------------------------
// The turned-box record of game/math/obb_overlap.h: half extents (x, y, z and an unused word),
// the centre, then the three box axes given in world coordinates; one 16-byte vector each.
namespace simobb {
constexpr u32 half = 0;
constexpr u32 centre = obb::centre;
constexpr u32 axes = obb::axes;  // axis i at axes + 16 * i
constexpr u32 size = obb::size;
}  // namespace simobb
using SimObb = OrientedBox;
inline SimObb sim_obb_at(u32 a) { return oriented_box_at(a); }

// Points and vectors are four floats 16 bytes apart; the kernels compute with x, y and z.
constexpr u32 VEC = 16;
inline Vec3 vec_at(u32 a) { return vec3_at(a); }
// A computed point: x, y, z, and a fourth word of 0 (it carries no meaning).
inline void vec_put(u32 a, Vec3 v) {
    vec3_put(a, v);
    set(a, vec4::w, 0.0f);
}
// A kept point is copied whole, its fourth word included.
inline void vec_copy(u32 dst, u32 src) {
    for (u32 i = 0; i < VEC; i += 4) wr32(dst + i, rd32(src + i));
}
inline Vec3 vec_neg(Vec3 v) { return Vec3{-v.x, -v.y, -v.z}; }
inline float vec_abs(float x) { return x < 0.0f ? -x : x; }

// A guest stack frame whose slots start on a 16-byte boundary, as vectors do.
class VecFrame {
public:
    VecFrame(CpuContext& ctx, u32 size) : frame_(ctx, size + VEC), base_((frame_.base() + 15u) & ~15u) {}
    u32 at(u32 off) const { return base_ + off; }

private:
    GuestFrame frame_;
    u32 base_;
};

// The body of a box narrow phase carries its half extents in its shape record; a body that
// reaches one without a record gives no contact. Logs the first such body of each routine.
bool sim_box_has_shape(u32 body, LogOnce& logged, const char* routine);
