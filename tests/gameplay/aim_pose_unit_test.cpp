// Aim poses over a model's root layer pose, against a double-precision reference of the same
// composition: the angle pairs by bone, the turn and tilt passes, the table's end mark.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "game/animation/skeletal/skeletal.h"
#include "game/gameplay/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace gameplay_aim_pose_unit_test {
namespace {
constexpr u32 MODEL = 0x09000000u, LAYER = 0x09000400u, BONES = 0x09000800u;
constexpr u32 BONE_COUNT = 8;
constexpr float K = 1.0f, END = -1.0f;

struct Q {
    double x, y, z, w;
};
Q mul(Q a, Q b) {
    return Q{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
             a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
Q conj(Q q) { return Q{-q.x, -q.y, -q.z, q.w}; }

class AimPose : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        guest_fill(MODEL, 0, 0x1000);
        put_word(MODEL + 116, LAYER);
        set(LAYER, alayer::pose, BONES);
        set(LAYER, alayer::pose_word, BONE_COUNT | alayer::POSE_VALID);
        reset_pose();
        // The image's unit lengths and table end marks, stood in for: no rule can find them (their
        // readers are reached only through a class table whose address is not known and work in the vector
        // unit), so a real run stops at the first read.
        entry::aim_unit_length.set(K);
        entry::aim_unit_length_b.set(K);
        entry::aim_table_end_mark.set(END);
        entry::aim_table_end_mark_b.set(END);
    }
    void reset_pose() {
        for (u32 b = 0; b < BONE_COUNT; ++b) {
            // Each bone turned a little about a tilted axis, so the compositions matter.
            const double t = 0.1 * (b + 1), s = std::sin(t / 2);
            const double ax = 0.6, ay = 0.8;
            put_quat(b, Q{ax * s, ay * s, 0.0, std::cos(t / 2)});
        }
    }
    void put_quat(u32 b, Q q) {
        const u32 at = BONES + 28 * b + 12;
        put_float(at, (float)q.x), put_float(at + 4, (float)q.y), put_float(at + 8, (float)q.z), put_float(at + 12, (float)q.w);
    }
    Q quat(u32 b) {
        const u32 at = BONES + 28 * b + 12;
        return Q{rdf(at), rdf(at + 4), rdf(at + 8), rdf(at + 12)};
    }
    void angles(float tilt_a, float turn_a, float tilt_b, float turn_b) {
        put_float(MODEL + 320, tilt_a), put_float(MODEL + 324, turn_a), put_float(MODEL + 332, tilt_b), put_float(MODEL + 336, turn_b);
    }
    void table(u32 at, std::vector<std::pair<u32, float>> entries) {
        for (u32 i = 0; i < entries.size(); ++i) put_word(at + 8 * i, entries[i].first), put_float(at + 8 * i + 4, entries[i].second);
        put_word(at + 8 * (u32)entries.size(), 0), put_float(at + 8 * (u32)entries.size() + 4, END);
    }
    // The reference: the same passes in double precision.
    std::vector<Q> reference(const std::vector<std::pair<u32, float>>& entries, float tilt_a, float turn_a, float tilt_b,
                             float turn_b, bool second_from_five) {
        std::vector<Q> q;
        for (u32 b = 0; b < BONE_COUNT; ++b) q.push_back(quat(b));
        const double total = (double)turn_a + turn_b;
        const double tilt_axis[3] = {K * std::cos(total), 0.0, -K * std::sin(total)};
        const double turn_axis[3] = {0.0, K, 0.0};
        for (int pass = 0; pass < 2; ++pass) {
            for (auto [n, w] : entries) {
                const bool second = second_from_five ? (i32)n >= 5 : ((i32)n < 3 && n != 0);
                const double angle = (double)w * (pass == 0 ? (second ? turn_b : turn_a) : (second ? tilt_b : tilt_a));
                if (angle == 0.0) continue;
                Q acc = conj(q[n]);
                for (u32 j = n; j-- > 0;) acc = mul(acc, conj(q[j]));
                const double* ax = pass == 0 ? turn_axis : tilt_axis;
                const Q p{ax[0], ax[1], ax[2], 0.0};
                const Q a = mul(mul(acc, p), conj(acc));
                const double s = std::sin(angle / 2), c = std::cos(angle / 2);
                q[n] = mul(q[n], Q{a.x * s, a.y * s, a.z * s, c});
            }
        }
        return q;
    }
    void expect_near(const std::vector<Q>& want, const char* what) {
        for (u32 b = 0; b < BONE_COUNT; ++b) {
            const Q g = quat(b);
            EXPECT_NEAR(g.x, want[b].x, 2e-5) << what << " bone " << b;
            EXPECT_NEAR(g.y, want[b].y, 2e-5) << what << " bone " << b;
            EXPECT_NEAR(g.z, want[b].z, 2e-5) << what << " bone " << b;
            EXPECT_NEAR(g.w, want[b].w, 2e-5) << what << " bone " << b;
        }
    }
};

TEST_F(AimPose, AnglesSpreadOverTheTableByBone) {
    const std::vector<std::pair<u32, float>> entries{{0, 0.2f}, {1, 0.3f}, {2, 0.5f}, {4, 0.25f}, {4, 0.25f}, {6, 1.0f}};
    table(image_data_stand_in(entry::aim_bone_table), entries);
    angles(0.4f, 0.7f, -0.3f, 0.5f);
    const auto want = reference(entries, 0.4f, 0.7f, -0.3f, 0.5f, false);
    gcall<entry::aim_pose_apply>(ctx, MODEL);
    expect_near(want, "first class");
    // Only bones 1 and 2 move when only the second pair is set; the others keep their pose.
    reset_pose();
    angles(0.0f, 0.0f, 0.6f, 0.9f);
    const Q untouched = quat(4);
    const auto want_b = reference(entries, 0.0f, 0.0f, 0.6f, 0.9f, false);
    gcall<entry::aim_pose_apply>(ctx, MODEL);
    expect_near(want_b, "second pair only");
    EXPECT_EQ(quat(4).x, untouched.x);
}

TEST_F(AimPose, SecondClassSplitsAtBoneFive) {
    const std::vector<std::pair<u32, float>> entries{{3, 0.5f}, {5, 0.5f}, {7, 1.0f}};
    table(image_data_stand_in(entry::aim_bone_table_b), entries);
    angles(0.3f, -0.4f, 0.8f, 0.2f);
    const auto want = reference(entries, 0.3f, -0.4f, 0.8f, 0.2f, true);
    gcall<entry::aim_pose_apply_b>(ctx, MODEL);
    expect_near(want, "second class");
}

TEST_F(AimPose, NothingMovesWithoutAnglesEntriesOrLayer) {
    std::vector<Q> before;
    for (u32 b = 0; b < BONE_COUNT; ++b) before.push_back(quat(b));
    table(image_data_stand_in(entry::aim_bone_table), {{1, 1.0f}, {3, 1.0f}});
    angles(0.0f, 0.0f, 0.0f, 0.0f);
    gcall<entry::aim_pose_apply>(ctx, MODEL);
    expect_near(before, "no angles");
    table(image_data_stand_in(entry::aim_bone_table), {});
    angles(1.0f, 1.0f, 1.0f, 1.0f);
    gcall<entry::aim_pose_apply>(ctx, MODEL);
    expect_near(before, "end mark first");
    // A bone past the pose's records is passed over.
    table(image_data_stand_in(entry::aim_bone_table), {{BONE_COUNT, 1.0f}});
    gcall<entry::aim_pose_apply>(ctx, MODEL);
    expect_near(before, "bone past the pose");
    table(image_data_stand_in(entry::aim_bone_table), {{1, 1.0f}});
    put_word(MODEL + 116, 0);
    gcall<entry::aim_pose_apply>(ctx, MODEL);
    expect_near(before, "no root layer");
}

// A model without a root layer returns before anything of the image is read: with the unit
// lengths and end marks unknown, as on a user's image, neither class stops there.
TEST_F(AimPose, AModelWithoutARootLayerReadsNothingOfTheImage) {
    for (const GuestVar<float>* c : {&entry::aim_unit_length, &entry::aim_unit_length_b, &entry::aim_table_end_mark,
                                     &entry::aim_table_end_mark_b})
        wr32(c->addr, GUEST_UNKNOWN_WORD);
    put_word(MODEL + 116, 0);
    gcall<entry::aim_pose_apply>(ctx, MODEL);
    gcall<entry::aim_pose_apply_b>(ctx, MODEL);
    put_word(MODEL + 116, LAYER);
    table(image_data_stand_in(entry::aim_bone_table), {{1, 1.0f}});
    EXPECT_NE(fatal_message_of([&] { gcall<entry::aim_pose_apply>(ctx, MODEL); }).find("aim_unit_length is read"), std::string::npos)
        << "with a root layer the read stops as on a user's image";
}
}  // namespace
}  // namespace gameplay_aim_pose_unit_test
