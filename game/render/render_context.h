// The per-view camera record (one per split-screen view) and the selection of the current view.
// Other subsystems read and write these fields directly, so the layout is fixed.
#pragma once
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/toolkit/conv.h"
#include "game/toolkit/record.h"
#include "game/math/angles.h"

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

