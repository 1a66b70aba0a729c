// The free-flight entity's small operations: the overlay toggle read through its input mapping,
// the body rebuild's cases that leave the body alone, the state query, and the creation by type
// id with the file's statics.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/platform/entries.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/math/geometry.h"
#include "game/players/records/entries.h"
#include "tests/support/guest_fixture.h"

namespace players_free_flight_unit_test {
namespace {
constexpr u32 E = 0x09040000u, MAPPING = 0x09041000u, VT = 0x09042000u, FN = 0x09043000u;
constexpr u32 MATRIX = 0x09044000u, POS = 0x09044100u, MSG = 0x09044200u, OUT = 0x09044300u;
u32 g_rebuilt = 0;

class FreeFlight : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        g_rebuilt = 0;
        guest_fill(E, 0, 0x310);
        stand_in(entry::world_object_body_rebuild, [](CpuContext& c, u32) { g_rebuilt = c.a0(); });
        put_word(E, VT);
        slot(0x138, [](CpuContext& c, u32) { c.v0() = MATRIX; });
        slot(0x13C, [](CpuContext& c, u32) { c.v0() = POS; });
        slot(0x170, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 3; ++i) wrf(c.a1() + 4 * i, 10.0f + (float)i);
        });
    }
    void slot(u32 off, GuestFn fn) {
        register_double(FN + off, fn);
        put_word(VT + off, FN + off);
    }
};

TEST_F(FreeFlight, OverlayToggleComesFromTheInputMapping) {
    EXPECT_EQ(gcall<entry::entity_state_test>(ctx, u32{E}), 0u) << "no mapping before the control ran";
    put_word(E + 68, MAPPING);
    for (u8 v : {u8{0}, u8{1}, u8{0xFF}}) {
        wr8(MAPPING + 109, v);
        EXPECT_EQ(gcall<entry::entity_state_test>(ctx, u32{E}), u32{v});
    }
}

// Without a body, or with the owner's keep-state bit, only the world object's rebuild runs (a
// mark of body 0 would reach the simulation with no body at all).
TEST_F(FreeFlight, BodyRebuildLeavesAKeptOrMissingBodyAlone) {
    for (u32 flags : {0u, 0x200u}) {
        put_word(E + 40, flags == 0 ? 0u : 0x1234u);
        put_word(E + 52, flags);
        gcall<entry::free_flight_body_rebuild>(ctx, u32{E});
        EXPECT_EQ(g_rebuilt, E) << flags;
    }
}
// The angles of Ry(yaw) * Rx(pitch): a yaw past a quarter turn comes back one full turn away
// (3 pi / 4 as -5 pi / 4, -3 pi / 4 as 5 pi / 4), and the two gimbal ends take their own forms.
TEST_F(FreeFlight, StateQueryAngles) {
    const float pi = 3.14159265f;
    struct Case {
        float yaw, pitch;
        float want_pitch, want_yaw, want_roll;
    };
    const Case cases[] = {
        {pi / 4, 0.0f, 0.0f, pi / 4, 0.0f},
        {3 * pi / 4, 0.0f, 0.0f, -5 * pi / 4, 0.0f},
        {-3 * pi / 4, 0.0f, 0.0f, 5 * pi / 4, 0.0f},
        {pi, 0.0f, 0.0f, pi, 0.0f},
        {0.0f, 0.3f, 0.3f, 0.0f, 0.0f},
    };
    put_word(MSG + 24, OUT);
    vec3_put(POS, Vec3{1, 2, 3});
    for (const Case& c : cases) {
        const float cy = std::cos(c.yaw), sy = std::sin(c.yaw), cp = std::cos(c.pitch), sp = std::sin(c.pitch);
        // Ry * Rx, rows: m5 = -sin(pitch), m2 = sin(yaw) cos(pitch), m8 = cos(yaw) cos(pitch).
        const float m[9] = {cy, sy * sp, sy * cp, 0.0f, cp, -sp, -sy, cy * sp, cy * cp};
        for (u32 i = 0; i < 9; ++i) wrf(MATRIX + 4 * i, m[i]);
        EXPECT_EQ(gcall<entry::free_flight_state_query>(ctx, u32{E}, u32{MSG}), 1u);
        EXPECT_NEAR(rdf(OUT), c.want_pitch, 1e-5f) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(rdf(OUT + 4), c.want_yaw, 1e-5f) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(rdf(OUT + 8), c.want_roll, 1e-5f) << c.yaw << " " << c.pitch;
        EXPECT_EQ(rdf(OUT + 12), 10.0f);
        EXPECT_EQ(rdf(OUT + 20), 12.0f);
        EXPECT_EQ(rdf(OUT + 24), 1.0f);
        EXPECT_EQ(rdf(OUT + 32), 3.0f);
    }
    // Straight down the matrix's m5 = 1 end: pitch -pi/2, yaw 0, roll from m6 and m0.
    const float down[9] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    for (u32 i = 0; i < 9; ++i) wrf(MATRIX + 4 * i, down[i]);
    gcall<entry::free_flight_state_query>(ctx, u32{E}, u32{MSG});
    EXPECT_NEAR(rdf(OUT), -pi / 2, 1e-6f);
    EXPECT_EQ(rdf(OUT + 4), 0.0f);
    EXPECT_NEAR(rdf(OUT + 8), pi / 2, 1e-6f);
    // No payload: 1, nothing written.
    put_word(MSG + 24, 0);
    wrf(OUT, 77.0f);
    EXPECT_EQ(gcall<entry::free_flight_state_query>(ctx, u32{E}, u32{MSG}), 1u);
    EXPECT_EQ(rdf(OUT), 77.0f);
}

// The eye sits the image's drop below the entity; its orientation is the rotation of the three
// angles, which the state query takes back apart.
TEST_F(FreeFlight, ViewTransformLowersTheEyeAndRotatesByTheAngles) {
    put_float(entry::free_flight_eye_drop.addr, 0.25f);
    vec3_put(POS, Vec3{1, 2, 3});
    put_float(E + 468, 0.3f);
    put_float(E + 472, 0.5f);
    put_float(E + 476, 0.2f);
    gcall<entry::free_flight_view_transform>(ctx, u32{E}, u32{OUT + 0x40}, u32{MATRIX});
    EXPECT_EQ(rdf(OUT + 0x40), 1.0f);
    EXPECT_EQ(rdf(OUT + 0x44), 1.75f);
    EXPECT_EQ(rdf(OUT + 0x48), 3.0f);
    EXPECT_NEAR(rdf(MATRIX + 4 * 3), std::cos(0.3f) * std::sin(0.2f), 1e-5f);
    EXPECT_NEAR(rdf(MATRIX + 4 * 5), -std::sin(0.3f), 1e-5f);
    EXPECT_NEAR(rdf(MATRIX + 4 * 8), std::cos(0.5f) * std::cos(0.3f), 1e-5f);
    put_word(MSG + 24, OUT);
    EXPECT_EQ(gcall<entry::free_flight_state_query>(ctx, u32{E}, u32{MSG}), 1u);
    EXPECT_NEAR(rdf(OUT), 0.3f, 1e-5f);
    EXPECT_NEAR(rdf(OUT + 4), 0.5f, 1e-5f);
    EXPECT_NEAR(rdf(OUT + 8), 0.2f, 1e-5f);
}

// The creation by type id and the statics on the real heap and registry; only the entity's
// constructor (not built) stands in: it gives the block a class table whose word 16 bytes before
// its address point names the replicated base at +748.
constexpr u32 ENTITY_VT = 0x09045000u, FN_TAKE = 0x09046000u;
u32 g_constructed = 0, g_taken = 0, g_taken_by = 0;

class FreeFlightLife : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_constructed = g_taken = g_taken_by = 0;
        put_word(ENTITY_VT - 16, 748);
        put_word(ENTITY_VT + 8, FN_TAKE);
        register_double(entry::free_flight_ctor.addr, [](CpuContext& c, u32) {
            g_constructed = c.a0();
            wr32(c.a0(), ENTITY_VT);
        });
        register_double(FN_TAKE, [](CpuContext& c, u32) {
            g_taken_by = c.a0();
            g_taken = c.a1();
        });
        put_float(entry::free_flight_colour_scale.addr, 2.0f);
        gcall<entry::free_flight_statics_ctor>(ctx);
    }
};

TEST_F(FreeFlightLife, StaticsRegisterTheTypeForCreationAndMakeAndFreeTheTable) {
    const u32 rec = gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_b>(ctx), 0x8006u);
    ASSERT_EQ(rec, u32{entry::free_flight_type_record});
    EXPECT_EQ(get(rec, typerec::descriptor), u32{entry::free_flight_type_descriptor});
    EXPECT_EQ(get(rec, typerec::b_message_create), entry::free_flight_create.addr);
    EXPECT_EQ(get(rec, typerec::b_message_handler), 0u);
    EXPECT_EQ(get(rec, typerec::b_loader_create), 0u);
    EXPECT_EQ(rdf(entry::free_flight_colours), 160.0f);
    EXPECT_EQ(rdf(entry::free_flight_colours + 4 * 5), 94.0f);
    EXPECT_EQ(rdf(entry::free_flight_colours + 4 * 11), 510.0f);
    const u32 table = entry::spawn_entity_table;
    EXPECT_EQ(get(table, idtab::size), 4u);
    const auto before = heap_live_blocks();
    gcall<entry::free_flight_statics_dtor>(ctx);
    EXPECT_EQ(get(table, idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks().size() + 1, before.size()) << "the bucket array went back";
}

TEST_F(FreeFlightLife, CreationBuildsHandsOverTheArgumentAndAnswersTheReplicatedBase) {
    const u32 base = gcall<entry::free_flight_create>(ctx, 0x1234u);
    ASSERT_NE(g_constructed, 0u);
    EXPECT_EQ(base, g_constructed + 748);
    EXPECT_EQ(g_taken_by, g_constructed);
    EXPECT_EQ(g_taken, 0x1234u);
    EXPECT_GE(heap_block_size(g_constructed), 784u);
    gcall<entry::cxx_operator_delete>(ctx, g_constructed);
}
}  // namespace
}  // namespace players_free_flight_unit_test
