// Placed objects (game objects with a position, a rotation and a velocity), the transform node
// that turns timestamped samples into a smooth transform, and the object spatial index over
// them. Shared by the placed-object files of this directory and by their tests.
#pragma once
#include "game/math/transform.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"

// ---- PlacedObject: a shared-root object (table word, flag word) with these fields after them ---
namespace placed {
constexpr Field<u32, 8> node;
constexpr Field<u32, 12> position_stamp;
constexpr Field<u32, 16> rotation_stamp;
constexpr u32 position = 20;  // 3 f32
constexpr u32 rotation = 32;  // 9 f32, row by row
constexpr u32 velocity = 68;  // 3 f32
constexpr Field<u32, 80> flags;
constexpr u32 size = 84;
static_assert(fields_fit(size, node, position_stamp, rotation_stamp, flags));

constexpr u32 MOVING = 1u << 1;
constexpr u32 ALWAYS_MOVING = 1u << 2;
constexpr u32 LISTED_WHEN_VISIBLE = 1u << 3;
constexpr u32 HIDE_SHIFT = 8;                 // bits 8 to 11: the four hide reasons
constexpr u32 HIDDEN_BYTE = 0xFFu << 8;       // any bit of the second byte hides the object
constexpr u32 STAMP_NONE = 0xFFFFFFFFu;

// A derived class hands its base constructor and destructor a table of table pointers: the
// object's own table for this stage first, then the two entries its shared-root base takes,
// then the table of the virtual root.
constexpr u32 CTAB_OWN = 0;
constexpr u32 CTAB_BASE = 4;
constexpr u32 CTAB_ROOT = 12;
}  // namespace placed

// Virtual operations of a placed object. Known from the callers in the math kernels: the ray
// test of objects reached through the index (0x38), the ray test of simulation objects (0x58)
// and the root's answer whether an object takes ray queries (0x3C). The hidden-state change is
// 0x2C: the model object's table holds its handler there, and the base's visibility update is
// described from that side as calling that slot. The forward target and the moving change are
// still this port's first reading (the base's own description gives only the order forward
// target, visibility, moving, which 0x2C does not fit with them); neither they nor the
// write-bounds and draw offsets are confirmed against the image yet.
constexpr VOff VT_PLACED_FORWARD_TARGET = 0x44_vb;
constexpr VOff VT_PLACED_VISIBILITY_CHANGED = 0x2C_vb;
constexpr VOff VT_PLACED_MOVING_CHANGED = 0x4C_vb;
constexpr VOff VT_PLACED_WRITE_BOUNDS = 0x50_vb;
constexpr VOff VT_PLACED_DRAW = 0x54_vb;
constexpr VOff VT_PLACED_RAY_TEST = 0x38_vb;
// The ray test of simulation objects, and the root's answer whether it takes ray queries.
constexpr VOff VT_SIM_RAY_TEST = 0x58_vb;
constexpr VOff VT_TAKES_RAY_QUERIES = VT_UPDATES_WHILE_DISABLED;

// ---- TransformSample / TransformNode / HermitePath ----------------------------------------------
namespace tsample {
constexpr u32 position = 0;  // 3 f32
constexpr u32 quat = 12;     // x, y, z, w
constexpr Field<float, 28> time;
constexpr u32 size = 32;
}  // namespace tsample

namespace tnode {
constexpr u32 samples = 0;  // 2 samples
constexpr Field<i32, 64> state;
constexpr Field<float, 68> time_offset;
constexpr u32 eval_position = 72;
constexpr u32 eval_velocity = 84;
constexpr Field<float, 96> last_eval_time;
constexpr Field<i32, 100> mode;
constexpr Field<u32, 104> path;
constexpr Field<float, 108> path_start;
constexpr Field<float, 112> path_end;
constexpr Field<u32, 116> option;
constexpr Field<i32, 120> spare;
constexpr u32 size = 124;
static_assert(fields_fit(size, state, time_offset, last_eval_time, mode, path, path_start, path_end, option, spare));
constexpr i32 EMPTY = -2;
constexpr i32 ONE = -1;
inline u32 sample(u32 node, i32 i) { return node + samples + tsample::size * (u32)(i & 1); }
}  // namespace tnode

// What `object_node_set_transform` does (a0 node, a1 place, a2 quaternion, a3 velocity or 0, f12
// time), with the place and the quaternion given as host values instead of guest words.
void transform_node_push(CpuContext& ctx, u32 node, Vec3 pos, Quat quat, u32 vel, float t);

// The record a node's option word points at: the shape and switches of the world query its
// collision path runs past the newest sample. The box is the query's 80-byte oriented box; the
// word after it is the query kind, then the exclusion mask (low half), then the six switches
// (bits 0 to 5) and the two body masks, in the order the query descriptor takes them.
namespace tquery {
constexpr u32 box = 0;
constexpr u32 box_size = 80;
constexpr Field<i32, 80> kind;
constexpr Field<u16, 84> exclusion;
constexpr Field<u32, 88> switches;
constexpr Field<u32, 92> accept_mask;
constexpr Field<u32, 96> category_mask;
constexpr u32 size = 100;
static_assert(fields_fit(size, kind, exclusion, switches, accept_mask, category_mask));
}  // namespace tquery

// The world query's descriptor and result as the collision path builds them on its stack.
namespace simcast {
constexpr u32 desc_size = 132;
constexpr u32 result_size = 48;
constexpr u32 result_position = 16;
}  // namespace simcast

namespace hpath {
constexpr u32 a = 0, b = 12, c = 24, d = 36;  // each 3 f32
constexpr u32 size = 48;
}  // namespace hpath

// ---- The object spatial index's nodes and build records ----------------------------------------
namespace snode {
constexpr u32 box = 0;  // low and high bound per axis, x first
constexpr Field<u32, 24> first_child;
constexpr Field<u32, 28> object;
constexpr u32 size = 32;
}  // namespace snode
namespace sbuild {
constexpr u32 box = 0;
constexpr u32 centre = 24;
constexpr Field<u32, 36> object;
constexpr u32 size = 40;
}  // namespace sbuild

// ---- Quaternions (x, y, z, w) and their 3x3 row-major matrices ----------------------------------
inline float quat_dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// The rotation of a quaternion taken as it is (no normalising), written as nine floats.
inline void quat_matrix_put(u32 out, Quat q) {
    const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z, w2 = q.w + q.w;
    const float m[9] = {1.0f - q.y * y2 - q.z * z2, q.x * y2 - q.z * w2,        q.y * w2 + q.x * z2,
                        q.x * y2 + q.z * w2,        1.0f - q.x * x2 - q.z * z2, q.y * z2 - q.x * w2,
                        q.x * z2 - q.y * w2,        q.y * z2 + q.x * w2,        1.0f - q.x * x2 - q.y * y2};
    for (u32 i = 0; i < 9; ++i) wrf(out + 4 * i, m[i]);
}
