// The tip of a model's attachment node: its world origin pushed along its own third axis by its
// length and the image's scale, and nothing written while the node's world transform cannot be
// had (a detached node).
#include <gtest/gtest.h>
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/components/entries.h"
#include "game/math/geometry.h"
#include "tests/support/guest_fixture.h"

namespace entities_components_attachment_point_unit_test {
namespace {

constexpr u32 INST = 0x09500000u, NODE = 0x09501000u, OUT = 0x09502000u;

class AttachmentPoint : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        guest_fill(INST, 0, 0x400);
        guest_fill(NODE, 0, 0x100);
        set(INST, minst::pose_evaluated, 5);
        // A node placed in world space, turned a quarter about x: its third axis points down.
        set(NODE, anode::owner, INST);
        set(NODE, anode::stamp, 5);
        set(NODE, anode::flags, anode::FROM_WORLD_POSE);
        vec3_put(NODE + anode::position, Vec3{1.0f, 2.0f, 3.0f});
        const float h = std::sqrt(0.5f);
        quat_put(NODE + anode::rotation, Quat{h, 0.0f, 0.0f, h});
        wrf(NODE + 68, 4.0f);  // the node's length
        entry::attachment_reach_scale.set(0.5f);
        vec3_put(OUT, Vec3{9.0f, 9.0f, 9.0f});
    }
};

TEST_F(AttachmentPoint, TheTipLiesAlongTheNodesThirdAxis) {
    gcall<entry::attachment_point>(ctx, NODE, OUT);
    const Vec3 p = vec3_at(OUT);
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 0.0f, 1e-5f);  // 2 - 4 x 0.5
    EXPECT_NEAR(p.z, 3.0f, 1e-5f);
}

TEST_F(AttachmentPoint, ADetachedNodeWritesNothing) {
    set(NODE, anode::owner, 0u);
    gcall<entry::attachment_point>(ctx, NODE, OUT);
    const Vec3 p = vec3_at(OUT);
    EXPECT_EQ(p.x, 9.0f);
    EXPECT_EQ(p.y, 9.0f);
    EXPECT_EQ(p.z, 9.0f);
}

}  // namespace
}  // namespace entities_components_attachment_point_unit_test
