// The unit-or-zero vector: both ways of scaling by the length, bit for bit as each is written out,
// the length handed back, and a vector with no length left as it is.
#include <gtest/gtest.h>
#include <bit>
#include "game/math/geometry.h"

namespace math_unit_vector_unit_test {
namespace {

u32 bits(float f) { return std::bit_cast<u32>(f); }

TEST(UnitVector, EachScalingRoundsAsItsOwnFormAndZeroStaysZero) {
    const Vec3 cases[] = {{3.0f, 4.0f, 12.0f}, {0.1f, -0.7f, 0.3f}, {1e-20f, 0.0f, 0.0f}, {-5.5f, 2.25f, 1e6f}};
    bool forms_differ = false;
    for (const Vec3& v : cases) {
        const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), k = 1.0f / len;
        float got_len = -1.0f;
        const Vec3 d = vec3_unit_or_zero(v, got_len, UnitScale::divide);
        const Vec3 r = vec3_unit_or_zero(v);
        EXPECT_EQ(bits(got_len), bits(len));
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(bits(d[i]), bits(v[i] / len)) << i;
            EXPECT_EQ(bits(r[i]), bits(v[i] * k)) << i;
            forms_differ = forms_differ || bits(d[i]) != bits(r[i]);
        }
    }
    EXPECT_TRUE(forms_differ) << "the cases tell the two roundings apart";

    for (const Vec3 z : {Vec3{0.0f, 0.0f, 0.0f}, Vec3{-0.0f, 0.0f, -0.0f}}) {
        float got_len = -1.0f;
        const Vec3 u = vec3_unit_or_zero(z, got_len, UnitScale::divide);
        EXPECT_EQ(got_len, 0.0f);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(bits(u[i]), bits(z[i])) << "the zero vector comes back as it was";
    }
}

}  // namespace
}  // namespace math_unit_vector_unit_test
