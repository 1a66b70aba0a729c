// The body forwarders of a body-owning object: without a body each query answers the image's
// default and writes nothing, each setter answers 0 and changes nothing; with a body each reaches
// the simulation's operation, the velocity add never scaled.
#include <iterator>

#include "game/gameobjects/common/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace gameobjects_common_body_forwarders_unit_test {
namespace {

constexpr u32 S = 0x09AD0000u;
constexpr u32 OBJ = S, HANDLE = S + 0x100, BODY = S + 0x200, ARG = S + 0x400, MARK = 0x5A5A5A5Au;

class BodyForwardersTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        guest_fill(OBJ, 0, 8);
        guest_fill(HANDLE, 0, simhandle::size);
        guest_fill(BODY, 0, simbody::size);
        set(HANDLE, simhandle::body, BODY);
        entry::sim_world_step_scale.set(2.0f);
        entry::simbody_velocity_k.set(1.0f);
    }
    void fill_arg() {
        for (u32 i = 0; i < 9; ++i) wr32(ARG + 4 * i, MARK);
    }
    bool arg_untouched() const {
        for (u32 i = 0; i < 9; ++i)
            if (rd32(ARG + 4 * i) != MARK) return false;
        return true;
    }
};

TEST_F(BodyForwardersTest, WithoutABodyQueriesGiveTheDefaultsAndSettersNothing) {
    struct Case {
        const GuestEntry* fn;
        u32 answer;
    };
    const Case cases[] = {
        {&entry::body_forward_position, entry::vec3_zero},     {&entry::body_forward_rotation, entry::mat3_identity},
        {&entry::body_forward_velocity, entry::vec3_zero},     {&entry::body_forward_velocity_b, entry::vec3_zero},
        {&entry::body_forward_add_velocity, 0},                {&entry::body_forward_set_velocity, 0},
        {&entry::body_forward_set_position, 0},                {&entry::body_forward_set_rotation, 0},
    };
    for (u32 i = 0; i < std::size(cases); ++i) {
        fill_arg();
        ctx.v0() = MARK;
        EXPECT_EQ(gcall_addr(ctx, guest_entry_address(*cases[i].fn), OBJ, ARG, 0u), cases[i].answer) << i;
        EXPECT_TRUE(arg_untouched()) << i;
    }
}

TEST_F(BodyForwardersTest, WithABodyEachReachesTheSimulation) {
    wr32(OBJ + 4, HANDLE);
    // Velocity: the body's movement since the last step over the step.
    wrf(BODY + simbody::centre, 6.0f);
    for (const GuestEntry* fn : {&entry::body_forward_velocity, &entry::body_forward_velocity_b}) {
        EXPECT_EQ(gcall_addr(ctx, guest_entry_address(*fn), OBJ), u32{entry::simbody_velocity_result});
        EXPECT_EQ(rdf(entry::simbody_velocity_result), 3.0f);
    }
    // The add is unscaled whatever the caller passes: an inverse mass of 0 would cancel a scaled one.
    set(BODY, simbody::flags, 1u << simbody::MOTION_1);
    for (u32 i = 0; i < 3; ++i) wrf(ARG + 4 * i, 1.0f + (float)i);
    gcall<entry::body_forward_add_velocity>(ctx, OBJ, ARG, 0u);
    EXPECT_EQ(rdf(BODY + simbody::accumulated_velocity + 4), 2.0f);
    // A body that keeps its rotation in the handle: set and query go to the handle's copy.
    set(BODY, simbody::flags, 1u << simbody::DRIVE_MODE_2);
    for (u32 i = 0; i < 9; ++i) wrf(ARG + 4 * i, 0.5f * (float)i);
    gcall<entry::body_forward_set_rotation>(ctx, OBJ, ARG);
    EXPECT_EQ(gcall<entry::body_forward_rotation>(ctx, OBJ), HANDLE + simhandle::rotation_copy);
    EXPECT_EQ(rdf(HANDLE + simhandle::rotation_copy + 4 * 8), 4.0f);
    // The set velocity is stored per step.
    set(BODY, simbody::flags, 0u);
    for (u32 i = 0; i < 3; ++i) wrf(ARG + 4 * i, 1.5f);
    gcall<entry::body_forward_set_velocity>(ctx, OBJ, ARG);
    EXPECT_EQ(rdf(BODY + simbody::step_velocity), 3.0f);
}

}  // namespace
}  // namespace gameobjects_common_body_forwarders_unit_test
