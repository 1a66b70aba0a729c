// The current view's culling planes for the world mesh drawing: reject planes (the view's edges
// widened), clip-test planes, the reject planes turned round for the strip clipper, and the
// product of the view and projection matrices.
#include "game/libc/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/render/world_draw.h"

namespace {
struct V3 {
    float x, y, z;
};
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a) { return {-a.x, -a.y, -a.z}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The vector unit's sine and cosine of an angle in radians.
float vsin(float rad) { return vq::sin_q(rad * vq::TURNS_PER_RADIAN); }
float vcos(float rad) { return vq::cos_q(rad * vq::TURNS_PER_RADIAN); }

// Turns `f` about `axis` by `t` with a half-angle quaternion, then takes the normal of the plane
// through the turned axis and `side`; d places the plane through the camera.
void plane_at(u32 out, V3 f, V3 axis, float t, V3 side, V3 cam) {
    const V3 u = axis * vsin(t * 0.5f);
    const float w = vcos(t * 0.5f);
    const V3 r = f * (w * w - dot(u, u)) + u * (2.0f * dot(u, f)) + cross(u, f) * (2.0f * w);
    const V3 n = cross(r, side);
    set(out, plane4::nx, n.x);
    set(out, plane4::ny, n.y);
    set(out, plane4::nz, n.z);
    set(out, plane4::d, dot(n, cam));
}

V3 column(u32 rc, u32 c) { return {rdf(rc + rctx::rot(0, c)), rdf(rc + rctx::rot(1, c)), rdf(rc + rctx::rot(2, c))}; }
}  // namespace

// a0 the record that holds the plane block (the world mesh set, or a caller's own).
GUEST_FUNCTION(view_planes_build, 0x08946CE0) {
    const u32 out = ctx.a0();
    const u32 rc = render_ctx_current();
    const float k1 = entry::planes_angle_factor.get(), k2 = entry::planes_atan_scale.get();
    const float widen = entry::planes_widen.get();
    const float a = 2.0f * k1 * get(rc, rctx::half_angle_h);
    const float b = 2.0f * k1 * get(rc, rctx::half_angle_v);
    const float a2 = gcall_f<entry::libc_atan2f>(ctx, k2 * (vsin(a) / vcos(a)), entry::planes_atan_h.get());
    const float b2 = gcall_f<entry::libc_atan2f>(ctx, k2 * (vsin(b) / vcos(b)), entry::planes_atan_v.get());

    const V3 r = column(rc, 0), u = column(rc, 1), f = column(rc, 2);
    const V3 cam{get(rc, rctx::pos_x), get(rc, rctx::pos_y), get(rc, rctx::pos_z)};
    const u32 rej = out + mset::REJECT_PLANES, clip = out + mset::CLIP_PLANES, step = mset::PLANE_SIZE;
    plane_at(rej, f, u, -widen * a, u, cam);
    plane_at(clip, f, u, -a2, u, cam);
    plane_at(rej + 3 * step, f, r, -widen * b, r, cam);
    plane_at(clip + 3 * step, f, r, -b2, r, cam);
    plane_at(rej + step, f, u, widen * a, -u, cam);
    plane_at(clip + step, f, u, a2, -u, cam);
    plane_at(rej + 2 * step, f, r, widen * b, -r, cam);
    plane_at(clip + 2 * step, f, r, b2, -r, cam);

    for (u32 k = 0; k < 4; ++k) {
        const u32 from = rej + step * k, to = out + mset::STRIP_PLANES + step * k;
        for (u32 i = 0; i < 3; ++i) wrf(to + plane4::normal(i), -rdf(from + plane4::normal(i)));
        set(to, plane4::d_word, get(from, plane4::d_word));
    }

    GuestFrame frame(ctx, 128);
    const u32 view = frame.at(0), proj = frame.at(64);
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::VIEW);
    gcall<entry::matlib_store_matrix>(ctx, view);
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::PROJECTION);
    gcall<entry::matlib_store_matrix>(ctx, proj);
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::MODEL);
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j) {
            float m = 0.0f;
            for (u32 k = 0; k < 4; ++k) m += rdf(view + 4 * (4 * i + k)) * rdf(proj + 4 * (4 * k + j));
            wrf(out + mset::VIEW_PROJECTION + 4 * (4 * i + j), m);
        }
    for (u32 i = 0; i < 16; ++i) wr32(out + mset::CLIP_MATRIX + 4 * i, rd32(out + mset::VIEW_PROJECTION + 4 * i));
}
