// The rotation helpers: the matrix of no turn, angles read back from the matrices they build, the
// two rows where the pitch reaches a quarter turn, and the arctangent of (0, 0).
#include <gtest/gtest.h>
#include "game/math/rotation.h"

namespace math_rotation_unit_test {
namespace {

TEST(Rotation, IdentityAndRoundTrips) {
    const Mat3 one = matrix_from_euler(0.0f, 0.0f, 0.0f);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(one.m[i], i % 4 == 0 ? 1.0f : 0.0f) << i;
    const Vec3 zero = euler_from_matrix(one);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);

    const float cases[][3] = {{0.3f, -1.2f, 0.4f}, {-0.9f, 1.5f, -1.0f}, {1.2f, 0.1f, 1.4f}, {0.0f, 0.0f, -0.7f}};
    for (const auto& c : cases) {
        const Mat3 m = matrix_from_euler(c[0], c[1], c[2]);
        EXPECT_FLOAT_EQ(m.m[5], -std::sin(c[0])) << "element (1, 2) is minus the sine of the pitch";
        const Vec3 a = euler_from_matrix(m);
        EXPECT_NEAR(a.x, c[0], 2e-5f);
        EXPECT_NEAR(a.y, c[1], 2e-5f);
        EXPECT_NEAR(a.z, c[2], 2e-5f);
    }
    // Facing backward the yaw comes back a full turn off, pointing the same way.
    EXPECT_NEAR(euler_from_matrix(matrix_from_euler(0.0f, 3.0f, 0.0f)).y, 3.0f - 6.28318531f, 2e-5f);
}

TEST(Rotation, QuarterTurnPitchRowsAndTheArctangentOfNothing) {
    EXPECT_EQ(qatan2(0.0f, 0.0f), 0.0f);
    EXPECT_NEAR(qatan2(1.0f, -1.0f), 3.0f * 0.785398163f - 6.28318531f, 1e-5f) << "a full turn off, pointing the same way";
    // m12 = 1 (looking straight up): pitch -pi/2, no yaw, the roll from m20 and m00.
    Mat3 up{{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f}};
    Vec3 a = euler_from_matrix(up);
    EXPECT_FLOAT_EQ(a.x, -1.57079637f);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_FLOAT_EQ(a.z, 1.57079637f);
    // m12 = -1: pitch pi/2, the roll from m01 and m21.
    Mat3 down{{0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f}};
    a = euler_from_matrix(down);
    EXPECT_FLOAT_EQ(a.x, 1.57079637f);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_FLOAT_EQ(a.z, -1.57079637f);
    down.m[5] = -2.0f;  // past -1 counts the same
    EXPECT_FLOAT_EQ(euler_from_matrix(down).x, 1.57079637f);
}

}  // namespace
}  // namespace math_rotation_unit_test
