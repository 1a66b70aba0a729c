// The companion's turn towards a direction, checked against a double-precision reference of the
// same quaternion blend (matrix to quaternion, shorter-arc interpolation, back to a matrix) built
// here from the standard library alone. The basis and quaternion routines it calls are the real
// ones; the companion's two orientation methods are the object's own table words in a test area.
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <numbers>
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/math/transform.h"
#include "game/models/entries.h"
#include "tests/support/guest_fixture.h"

namespace entities_soldier_companion_turn_unit_test {
namespace {
namespace sc = soldier_companion;

constexpr u32 C = 0x09600000u, VT = 0x09680000u, SIM_VT = 0x09680100u, CURRENT = 0x09680200u, WANT = 0x09680300u;
constexpr u32 SCRATCH = 0x09680400u;
constexpr u32 D_ORIENTATION = 0x09710000u, D_SET = 0x09710010u;
constexpr float SNAP = 0.9999f, LIMIT = 0.9995f, DT = 0.5f;

Mat3 g_set;
int g_sets;

using DQ = std::array<double, 4>;  // x, y, z, w
using DM = std::array<double, 9>;

DQ ref_quat(const Mat3& f) {
    DM m;
    for (int i = 0; i < 9; ++i) m[i] = f.m[i];
    const double tr = m[0] + m[4] + m[8];
    DQ q;
    if (tr > 0.0) {
        const double s = 2.0 * std::sqrt(1.0 + tr);
        q = {(m[7] - m[5]) / s, (m[2] - m[6]) / s, (m[3] - m[1]) / s, s / 4.0};
    } else if (m[0] > m[4] && m[0] > m[8]) {
        const double s = 2.0 * std::sqrt(1.0 + m[0] - m[4] - m[8]);
        q = {s / 4.0, (m[1] + m[3]) / s, (m[2] + m[6]) / s, (m[7] - m[5]) / s};
    } else if (m[4] > m[8]) {
        const double s = 2.0 * std::sqrt(1.0 + m[4] - m[0] - m[8]);
        q = {(m[1] + m[3]) / s, s / 4.0, (m[5] + m[7]) / s, (m[2] - m[6]) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m[8] - m[0] - m[4]);
        q = {(m[2] + m[6]) / s, (m[5] + m[7]) / s, s / 4.0, (m[3] - m[1]) / s};
    }
    return q;
}

// From a towards b by t along the shorter arc, as a rotation matrix.
DM ref_turn(const Mat3& from, const Mat3& to, double t) {
    const DQ a = ref_quat(from);
    DQ b = ref_quat(to);
    double k = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    if (k < 0.0) {
        for (double& v : b) v = -v;
        k = -k;
    }
    double wa = 1.0 - t, wb = t;
    if (k < LIMIT) {
        const double th = std::acos(std::min(k, 1.0)), s = std::sin(th);
        wa = std::sin((1.0 - t) * th) / s;
        wb = std::sin(t * th) / s;
    }
    DQ q;
    double n = 0.0;
    for (int i = 0; i < 4; ++i) n += (q[i] = wa * a[i] + wb * b[i]) * q[i];
    for (double& v : q) v /= std::sqrt(n);
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    return {1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w,
            2 * x * y + 2 * z * w,     1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w,
            2 * x * z - 2 * y * w,     2 * y * z + 2 * x * w,     1 - 2 * x * x - 2 * y * y};
}

Mat3 yaw(double deg) {
    const double r = deg * std::numbers::pi / 180.0;
    const float c = (float)std::cos(r), s = (float)std::sin(r);
    return Mat3{{c, 0, s, 0, 1, 0, -s, 0, c}};
}

class SoldierCompanionTurn : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_sets = 0;
        entry::companion_turn_snap_cos.set(SNAP);
        entry::companion_turn_slerp_limit.set(LIMIT);
        entry::game_delta.set(DT);
        entry::quat_unit.set(1.0f);  // the image's constants of the quaternion routine
        entry::quat_half.set(0.5f);
        put_word(C, VT);
        put_word(C + sc::SIM_AT, SIM_VT);
        put_word(VT + 44, D_SET);
        put_word(SIM_VT + 24, D_ORIENTATION);
        register_double(D_ORIENTATION, [](CpuContext& c, u32) { c.v0() = CURRENT; });
        register_double(D_SET, [](CpuContext& c, u32) {
            g_set = mat3_at(c.a1());
            ++g_sets;
        });
    }
    Mat3 basis(Vec3 d) {
        vec3_put(SCRATCH, d);
        gcall<entry::basis_from_direction>(ctx, SCRATCH + 16, SCRATCH);
        return mat3_at(SCRATCH + 16);
    }
    float turn(const Mat3& current, Vec3 want, float rate) {
        mat3_put(CURRENT, current);
        vec3_put(WANT, want);
        return gcall_f<entry::soldier_companion_turn_towards>(ctx, C, WANT, rate);
    }
    static void near(const Mat3& got, const DM& want, const char* what) {
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.m[i], want[i], 2e-6) << what << " element " << i;
    }
};

TEST_F(SoldierCompanionTurn, BlendsTowardsTheWantedFacingTheShortWay) {
    struct Case {
        const char* what;
        double from_deg, to_deg;
        float rate;
    };
    const Case cases[] = {
        {"a quarter turn, half of it this frame", 0, 90, 1.0f},
        {"past the half circle: the short way is backwards", 0, 200, 0.5f},
        {"from a turned start", 30, -120, 0.8f},
        {"a step beyond the target", 0, 60, 3.0f},
    };
    for (const Case& k : cases) {
        const Mat3 from = yaw(k.from_deg);
        const double to = k.to_deg * std::numbers::pi / 180.0;
        const Vec3 d{(float)std::sin(to), 0.0f, (float)std::cos(to)};
        const Mat3 b = basis(d);
        const float facing = turn(from, d, k.rate);
        EXPECT_FLOAT_EQ(facing, d.x * from.m[2] + d.y * from.m[5] + d.z * from.m[8]) << k.what;
        near(g_set, ref_turn(from, b, (double)DT * k.rate), k.what);
    }
    // The backwards case, read off the matrix: 160 degrees back, a quarter of it, ends at -40.
    const Vec3 d{(float)std::sin(200 * std::numbers::pi / 180), 0.0f, (float)std::cos(200 * std::numbers::pi / 180)};
    turn(yaw(0), d, 0.5f);
    const double got = std::atan2((double)g_set.m[2], (double)g_set.m[8]) * 180.0 / std::numbers::pi;
    EXPECT_NEAR(got, -40.0, 1e-3);
}

TEST_F(SoldierCompanionTurn, SnapsWhenAlignedAndKeepsItsInputsSound) {
    // Already facing it: the basis itself, bit for bit.
    const Vec3 ahead{0.6f, 0.0f, 0.8f};
    const Mat3 b = basis(ahead);
    EXPECT_GT(turn(b, ahead, 1.0f), SNAP);
    EXPECT_EQ(g_sets, 1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(g_set.m[i], b.m[i]) << i;

    // Length does not matter: (3, 0, 4) is the same wanted facing as (0.6, 0, 0.8).
    const Mat3 from = yaw(-70);
    const float f1 = turn(from, ahead, 0.7f);
    const Mat3 r1 = g_set;
    const float f5 = turn(from, Vec3{3.0f, 0.0f, 4.0f}, 0.7f);
    EXPECT_EQ(f1, f5);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(g_set.m[i], r1.m[i]) << i;

    // Rate 0: the current orientation comes back through its quaternion, unit again.
    turn(from, ahead, 0.0f);
    near(g_set, ref_turn(from, from, 0.0), "rate 0");

    // No direction at all: the zero vector goes on as it is (no division by its length), so the
    // facing measure is exactly 0 and the companion is still handed a matrix.
    const int before = g_sets;
    EXPECT_EQ(turn(from, Vec3{0, 0, 0}, 0.0f), 0.0f);
    EXPECT_EQ(g_sets, before + 1);
}
}  // namespace
}  // namespace entities_soldier_companion_turn_unit_test
