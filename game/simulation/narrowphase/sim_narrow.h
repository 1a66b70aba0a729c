// What the contact kernels and narrow phases of the simulation share: the oriented box record,
// reading and writing the four-float points they pass around, and the small scratch frames
// they keep on the guest stack.
#pragma once
#include <cmath>
#include "game/math/geometry.h"
#include "game/simulation/narrowphase/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

// ---- SimOrientedBox (80 bytes) ------------------------------------------------------------------
// Half extents (x, y, z and an unused word), the centre, then the three box axes given in
// world coordinates; one 16-byte vector each.
namespace simobb {
constexpr u32 half = 0;
constexpr u32 centre = 16;
constexpr u32 axes = 32;  // axis i at axes + 16 * i
constexpr u32 size = 80;
}  // namespace simobb
// The same box held on the host side, axes in world coordinates.
struct SimObb {
    Vec3 half, centre, axis[3];
};
inline SimObb sim_obb_at(u32 a) {
    return SimObb{vec3_at(a + simobb::half), vec3_at(a + simobb::centre),
                  {vec3_at(a + simobb::axes), vec3_at(a + simobb::axes + 16), vec3_at(a + simobb::axes + 32)}};
}
// The half length of the box's shadow on L (L need not be unit: both sides of the test scale
// alike).
[[gnu::always_inline]] inline float sim_obb_shadow(const SimObb& b, Vec3 l) {
    return b.half.x * std::fabs(dot3(b.axis[0], l)) + b.half.y * std::fabs(dot3(b.axis[1], l)) +
           b.half.z * std::fabs(dot3(b.axis[2], l));
}
// True unless some axis separates the two boxes (the test vfpu_geom_routine_b answers with).
// Axis products shorter than a small share (squared) of the two axes' lengths come from nearly
// parallel axes: their direction is noise, and the face axes already decide such cases.
[[gnu::always_inline]] inline bool sim_obb_overlap(const SimObb& a, const SimObb& b) {
    constexpr float NEAR_PARALLEL = 1e-6f;
    const Vec3 d = b.centre - a.centre;
    const auto separates = [&](Vec3 l) {
        return !(std::fabs(dot3(d, l)) <= sim_obb_shadow(a, l) + sim_obb_shadow(b, l));
    };
    for (u32 i = 0; i < 3; ++i)
        if (separates(a.axis[i]) || separates(b.axis[i])) return false;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) {
            const Vec3 l = cross3(a.axis[i], b.axis[j]);
            const float floor = NEAR_PARALLEL * dot3(a.axis[i], a.axis[i]) * dot3(b.axis[j], b.axis[j]);
            if (!(dot3(l, l) <= floor) && separates(l)) return false;
        }
    return true;
}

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
