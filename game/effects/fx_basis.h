// The placement arithmetic of the effect instances: a position and a basis (three rows of three
// floats) read from guest memory, a vector turned by a basis and one basis carried by another,
// as the instance builder and the start step place an instance's emitters.
#pragma once
#include <array>

#include "game/math/geometry.h"
#include "game/toolkit/toolkit.h"

namespace fx_basis {
using Vec3 = std::array<float, 3>;
using Mat3 = std::array<float, 9>;  // row by row

inline Vec3 read_vec3(u32 at) { return {get(at, vec3f::x), get(at, vec3f::y), get(at, vec3f::z)}; }
inline Mat3 read_mat3(u32 at) {
    Mat3 m{};
    for (u32 i = 0; i < 9; ++i) m[i] = rdf(at + 4 * i);
    return m;
}
// Row r of the basis dotted with v.
inline Vec3 turn(const Mat3& b, const Vec3& v) {
    Vec3 out{};
    for (u32 r = 0; r < 3; ++r) out[r] = b[3 * r] * v[0] + b[3 * r + 1] * v[1] + b[3 * r + 2] * v[2];
    return out;
}
// b . e, row by column.
inline Mat3 compose(const Mat3& b, const Mat3& e) {
    Mat3 w{};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) w[3 * r + c] = b[3 * r] * e[c] + b[3 * r + 1] * e[3 + c] + b[3 * r + 2] * e[6 + c];
    return w;
}
}  // namespace fx_basis
