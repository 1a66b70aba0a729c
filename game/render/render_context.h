// The per-view camera record (one per split-screen view) and the selection of the current view.
// Other subsystems read and write these fields directly, so the layout is fixed.
#pragma once
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/toolkit/conv.h"
#include "game/text/entries.h"
#include "game/toolkit/record.h"
#include "game/math/angles.h"
#include "game/math/geometry.h"
#include <cmath>

namespace rctx {
constexpr Field<float, 0> pos_x;
constexpr Field<float, 4> pos_y;
constexpr Field<float, 8> pos_z;
constexpr u32 ROTATION = 12;  // nine floats by rows: element (r, c) at ROTATION + 4 (3r + c)
constexpr u32 EULER = 48;     // pitch, yaw, roll
constexpr Field<float, 48> pitch;
constexpr Field<float, 52> yaw;
constexpr Field<float, 56> roll;
constexpr u32 VIEW_RECT = 60;  // width, height, x, y as fractions of the screen
constexpr Field<float, 60> rect_w;
constexpr Field<float, 64> rect_h;
constexpr Field<float, 68> rect_x;
constexpr Field<float, 72> rect_y;
constexpr u32 FRUSTUM = 76;  // the frustum sub-object: its table word, then the planes
constexpr Field<u32, 76> frustum_table;
constexpr u32 NORMALS = 80;      // five planes' normals, 12 bytes each
constexpr u32 ABS_NORMALS = 140;  // the same with the sign bits cleared
constexpr u32 DISTS = 200;       // five plane distances
constexpr Field<float, 220> far;
constexpr Field<float, 224> near;
constexpr Field<float, 228> aspect;
constexpr Field<float, 232> inv_aspect;
constexpr Field<float, 236> half_angle_h;
constexpr Field<float, 240> sec_h;
constexpr Field<float, 244> tan_h;
constexpr Field<float, 248> cot_h;
constexpr Field<float, 252> half_angle_v;
constexpr Field<float, 256> sec_v;
constexpr Field<float, 260> tan_v;
constexpr Field<float, 264> cot_v;
constexpr Field<float, 268> tan_h_scaled;
constexpr Field<u8, 272> view_tag;
constexpr Field<u32, 276> viewer_id;
constexpr Field<u8, 280> draw_world;
constexpr u32 size = 284;
static_assert(fields_fit(size, pos_x, pos_y, pos_z, pitch, yaw, roll, rect_w, rect_h, rect_x, rect_y, frustum_table, far,
                         near, aspect, inv_aspect, half_angle_h, sec_h, tan_h, cot_h, half_angle_v, sec_v, tan_v, cot_v,
                         tan_h_scaled, view_tag, viewer_id, draw_world));
constexpr u32 PLANES = 5;
constexpr u32 VIEWS = 4;  // records at entry::view_records
constexpr u8 NO_TAG = 0xFF;

// Element (r, c) of a record's rotation, and plane k's normal component i.
constexpr u32 rot(u32 r, u32 c) { return ROTATION + 4 * (3 * r + c); }
constexpr u32 normal(u32 k, u32 i) { return NORMALS + 12 * k + 4 * i; }
constexpr u32 abs_normal(u32 k, u32 i) { return ABS_NORMALS + 12 * k + 4 * i; }
constexpr u32 dist(u32 k) { return DISTS + 4 * k; }
}  // namespace rctx

inline u32 render_ctx_record(u32 index) { return entry::view_records + rctx::size * index; }
inline u32 render_ctx_current() { return entry::view_current.get(); }

// Makes view `index` current, as the game's callers do inline. An index at or above the number of
// views in use, or above the four records, changes nothing; nor does the current index. Returns
// whether the view changed.
bool render_view_select(u32 index);


// The two questions callers ask of a view record most often, as the bodies of their guest
// functions (camera_sphere_visible, render_ctx_project_point) and for translated code that has
// the point at hand rather than in guest memory. Inline, and reading the record through one host
// pointer (it is one of the view records), so that a caller asking both of the same view reads
// its fields once.

// Whether a sphere can be seen from view record `v`: false when it lies wholly behind the view or
// beyond one of its side bounds; touching a bound counts as visible.
inline bool render_view_sphere_visible(u32 v, Vec3 centre, float r) {
    const HostRecord view(v);
    const float dx = centre.x - view.get(rctx::pos_x), dy = centre.y - view.get(rctx::pos_y), dz = centre.z - view.get(rctx::pos_z);
    float d[3];
    for (u32 k = 0; k < 3; ++k) {
        const float r0 = view.f32(rctx::rot(0, k)), r1 = view.f32(rctx::rot(1, k)), r2 = view.f32(rctx::rot(2, k));
        d[k] = dx * r0 + dy * r1 + dz * r2;
    }
    const float x = d[0], y = d[1], z = d[2];
    if (z + r < 0.0f) return false;
    const float zh = z * view.get(rctx::tan_h);
    if (std::fabs(x) > r * view.get(rctx::sec_h) + zh) return false;
    if (std::fabs(y) > r * view.get(rctx::sec_v) + zh * view.get(rctx::inv_aspect)) return false;
    return true;
}

// A world point projected onto view record `v`: normalised view coordinates (0 .. 1 across the
// view) or, with `pixels`, whole-screen pixels; then the depth along the view. `inside` tells
// whether it falls within the view. There is no depth test: a point behind the camera projects
// mirrored and may count as inside.
struct ViewProjection {
    Vec3 at;
    bool inside;
};
inline ViewProjection render_view_project(u32 v, Vec3 at, bool pixels) {
    const HostRecord view(v);
    const float d[3] = {at.x - view.get(rctx::pos_x), at.y - view.get(rctx::pos_y), at.z - view.get(rctx::pos_z)};
    auto column = [&](u32 c) {
        const float r0 = view.f32(rctx::rot(0, c)), r1 = view.f32(rctx::rot(1, c)), r2 = view.f32(rctx::rot(2, c));
        return d[0] * r0 + d[1] * r1 + d[2] * r2;
    };
    float vx = column(0);
    const float vy = column(1), vz = column(2);
    const float h = entry::project_centre.get(), x_max = entry::project_limit.get();
    float sx = h, sy = h;
    if (vz != 0.0f) {
        if (entry::screen_mirror.get() != 0) vx = -vx;
        const float i = h / vz;
        const float cot = view.get(rctx::cot_h);
        sx = (cot * vx) * i + h;
        sy = (view.get(rctx::aspect) * (cot * vy)) * i + h;
    }
    const bool inside = !(sx < 0.0f || x_max < sx || sy < 0.0f || x_max < sy);
    if (pixels) {
        sx = entry::screen_shift_x.get() + (view.get(rctx::rect_x) + sx * view.get(rctx::rect_w)) * i32_to_f32(entry::screen_width.get());
        sy = entry::screen_shift_y.get() + (view.get(rctx::rect_y) + view.get(rctx::rect_h) * sy) * i32_to_f32(entry::screen_height.get());
    }
    return ViewProjection{Vec3{sx, sy, vz}, inside};
}
