// The pose a layer evaluates into (embedded at +40 of every layer) and the quaternion blends the
// pose kernels and the layer's channel blending share.
#pragma once
#include "game/math/transform.h"
#include "game/toolkit/toolkit.h"

// Offsets inside the pose record (the layer's own view, alayer, sees the same words 40 further).
namespace lpose {
constexpr Field<u32, 0> header;
constexpr Field<u16, 0> count;
constexpr Field<u32, 4> valid_mask;
constexpr u32 bounds = 8;             // a box: low and high x, then y, then z
constexpr u32 motion = 32;            // three floats
constexpr u32 axis = 44;              // three floats
constexpr Field<float, 56> angle;
constexpr u32 root_position = 60;     // three floats
constexpr u32 root_rotation = 72;     // quaternion x, y, z, w
constexpr Field<u32, 88> bones;       // count bone records of 28 bytes, or 0
constexpr u32 size = 92;
static_assert(fields_fit(size, header, count, valid_mask, angle, bones));
constexpr u32 IN_LAYER = 40;          // where a layer holds its pose
constexpr u32 COUNT_MASK = 0xFFFF;
constexpr u32 COMPLETE = 0x10000;
constexpr u32 ABSOLUTE = 0x20000;
constexpr u32 ADDITIVE_BASE = 0x80000;
constexpr u32 HAS_MOTION = 0x100000;
constexpr u32 HAS_AXIS_ANGLE = 0x200000;
constexpr u32 HAS_ROOT = 0x400000;
// The record carries one mask word: bones from here on have no bit of their own.
constexpr u32 MASK_BONES = 32;
}  // namespace lpose

// Spherical blend from `a` toward `b` by w. Below `threshold` (of |a . b|) the weights follow the
// arc; at or above it the blend is linear with 1 - w and w. A non-positive dot product takes the
// other way round. The result is renormalised unless it is exactly zero.
Quat pose_slerp(Quat a, Quat b, float w, float threshold);
// The same blend's weighted sum, before the renormalising step (which its callers take in their
// own ways: pose_slerp multiplies by the length's reciprocal, the soldier divides by the length).
Quat pose_slerp_weighted(Quat a, Quat b, float w, float threshold);
// Blend from the image's reference identity rotation toward `b` by w (b taken on the identity's
// side), renormalised.
Quat pose_nlerp_from_identity(Quat b, float w);

// The two constants an interpolating blend reads: the value one that weights the target
// (position = w S + (one - w) T) and the slerp threshold.
struct PoseBlendConsts {
    float one;
    float threshold;
};
