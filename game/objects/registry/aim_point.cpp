// Where to aim a shot of a given speed so that it meets a target moving in a straight line:
// the target is advanced by one frame, then the triangle shooter / target / meeting point is
// solved with the law of sines.
#include <cmath>
#include "game/engine/entries.h"
#include "game/math/geometry.h"
#include "game/objects/registry/registry.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
float clamp_unit(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }
float length_of(Vec3 v) {
    const float s = dot3(v, v);
    return std::sqrt(s < 0.0f ? -s : s);
}
}  // namespace

// a0 out, a1 shooter P, a2 target A, a3 target velocity D, f12 shot speed, f13 lead scale.
GUEST_ENTRY_RULE(extrapolated_point_eval, call kind1002_aim -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(extrapolated_point_eval) {
    const u32 out = ctx.a0();
    const Vec3 P = vec3_at(ctx.a1()), A = vec3_at(ctx.a2()), D = vec3_at(ctx.a3());
    const float c = ctx.getf(12), s = ctx.getf(13);
    // Each of the image's constants is read where its step needs it: some are not found in every
    // image, and a path that ends early must not stop on one it never uses.
    const Vec3 E = A + D * (s * entry::frame_time.get());
    const Vec3 O = E - P;
    const float lenD = length_of(D), lenO = length_of(O);
    const float k0 = entry::aim_k0.get();
    if (!(c > k0 && lenD > k0 && lenO > k0)) return vec3_put(out, A);

    const float k1 = entry::aim_k1.get();
    const float cos_theta = dot3(D, O * -1.0f) / (lenD * lenO);
    const float theta = k1 >= cos_theta ? std::acos(clamp_unit(cos_theta)) : 0.0f;
    float u = std::sin(theta) * lenD * (k1 / c);
    const float k2 = entry::aim_k2.get();
    if (u < k2) u = k2;
    if (u > k1) u = k1;
    const float beta = std::asin(clamp_unit(u));
    const float phi = entry::aim_k3.get() - (beta + theta);
    const float sin_phi = std::sin(phi);
    const float k4 = entry::aim_k4.get();
    if (!(sin_phi > k4 || sin_phi < entry::aim_k5.get())) return vec3_put(out, A);
    const float t = (k1 / sin_phi) * std::sin(theta) * (lenO * (k1 / c));
    if ((t < 0.0f ? -t : t) > k4) return vec3_put(out, P + (O + D * t));
    vec3_put(out, A);
}
