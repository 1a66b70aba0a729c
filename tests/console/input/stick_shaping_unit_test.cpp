// The stick shaping curves: scaled and clamped response, cube, the sensitivity curve of the
// controlling player, disc to square and the length limit.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "game/flow/save/entries.h"
#include "game/console/input/entries.h"
#include "game/console/input/input_mapping.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/players/entries.h"
#include "tests/console/input/control_options_load.h"
#include "tests/support/guest_fixture.h"

namespace console_input_stick_shaping_unit_test {

namespace {
constexpr u32 PAIR = 0x09000000u;       // x, y, x', y'
constexpr u32 ENTITY = 0x09000100u, ENTITY_TABLE = 0x09000200u, CONTROLLER_ID_FN = 0x08920000u;
constexpr u32 CONTROLLER = 0x09000400u;  // the object found in table D
constexpr u32 CONTROLLER_TABLE = 0x09000600u, CONTROLLER_ROOT = 0x100;  // its class table, its id's base
constexpr u32 TABLE_D_BUCKET = 0x09000700u, TABLE_D_NODE = 0x09000710u;
constexpr u32 OPTIONS = entry::save_record;  // the session settings, which hold the options
constexpr u32 CONTROLLER_ID = 1000123;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

u32 g_controller_id = 0;

class StickShaping : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        entry::stick_response_scale.set(1.0f);
        entry::stick_response_min.set(-1.0f);
        entry::stick_response_max.set(1.0f);
        entry::look_curve_base.set(2.0f);
        entry::look_curve_slope.set(2.0f);
        entry::stick_square_threshold.set(0.1f);
        entry::stick_square_constant.set(1.0f);
        entry::stick_length_limit.set(1.0f);
        g_controller_id = CONTROLLER_ID;
        // The entity answers its controller's id; table D finds the controller, whose local
        // slot 1 selects the second options record.
        wr32(ENTITY, ENTITY_TABLE);
        wr32(ENTITY_TABLE + 0x38, CONTROLLER_ID_FN);
        register_double(CONTROLLER_ID_FN, [](CpuContext& c, u32) { c.v0() = g_controller_id; });
        // Table D holds the controller in its one bucket; its id sits in the base that its
        // class table's word 12 bytes back names.
        wr32(CONTROLLER, CONTROLLER_TABLE);
        wr32(CONTROLLER_TABLE - 12, CONTROLLER_ROOT);
        wr32(CONTROLLER + CONTROLLER_ROOT + 4, CONTROLLER_ID);
        put_words(entry::global_id_table, {TABLE_D_BUCKET, 1});
        put_words(TABLE_D_BUCKET, {TABLE_D_NODE});
        put_words(TABLE_D_NODE, {CONTROLLER, 0, 0});
        wr32(CONTROLLER + 92, 1);
    }
    void sensitivity(float h) { set(control_opts::of_player(OPTIONS, 1), control_opts::sensitivity, h); }
    float look(float x) { return gcall_f<entry::look_curve_apply>(ctx, ENTITY, x); }
};

TEST_F(StickShaping, ResponseClampsThenCubesAndOnlyWhenAsked) {
    struct Case {
        float x, clamped;
    };
    // NaN takes the lower bound before the upper bound is applied.
    const Case cases[] = {{-2.0f, -1.0f}, {0.5f, 0.5f}, {3.0f, 1.0f}, {NaN, -1.0f}, {-0.25f, -0.25f}};
    for (const Case& c : cases) {
        const float cubed = c.clamped * c.clamped * c.clamped;
        EXPECT_FLOAT_EQ(gcall_f<entry::stick_scale_clamp>(ctx, c.x), c.clamped) << c.x;
        EXPECT_FLOAT_EQ(gcall_f<entry::stick_response>(ctx, c.x), cubed) << c.x;
        EXPECT_FLOAT_EQ(gcall_f<entry::stick_response_if>(ctx, 1u, c.x), cubed) << c.x;
        if (!std::isnan(c.x)) {
            EXPECT_FLOAT_EQ(gcall_f<entry::stick_response_if>(ctx, 0u, c.x), c.x) << c.x;
        }
    }
    EXPECT_TRUE(std::isnan(gcall_f<entry::stick_response_if>(ctx, 0u, NaN)));
    EXPECT_FLOAT_EQ(gcall_f<entry::stick_cube>(ctx, -3.0f), -27.0f);
    // The scale applies before the bounds: 0.4 scaled by 2 is 0.8.
    entry::stick_response_scale.set(2.0f);
    EXPECT_FLOAT_EQ(gcall_f<entry::stick_scale_clamp>(ctx, 0.4f), 0.8f);
    EXPECT_FLOAT_EQ(gcall_f<entry::stick_scale_clamp>(ctx, 0.6f), 1.0f);
}

TEST_F(StickShaping, LookCurveFollowsTheControllingPlayersSensitivityAndKeepsTheSign) {
    struct Case {
        float h, x, want;
    };
    // G = 2, S = 2: d = 2h - 2; e = 2 - 2d below or at zero, else 2 / 2d.
    const Case cases[] = {
        {1.0f, -0.5f, -0.25f},                 // 2h = G: the exponent is G
        {1.0f, 0.5f, 0.25f},
        {0.5f, 0.5f, 0.0625f},                 // d = -1: e = 4
        {2.0f, 0.25f, 0.5f},                   // d = 2: e = 0.5
        {1.5f, -0.3f, -0.3f},                  // d = 1: e = 1
    };
    for (const Case& c : cases) {
        sensitivity(c.h);
        EXPECT_NEAR(look(c.x), c.want, 1e-6f) << c.h << " " << c.x;
    }
    sensitivity(0.5f);
    g_controller_id = 999;  // no controller
    EXPECT_FLOAT_EQ(look(0.5f), 0.5f);
    g_controller_id = CONTROLLER_ID;
    wr8(TABLE_D_NODE + 8, 1);  // the controller's node in table D is marked deleted
    EXPECT_FLOAT_EQ(look(-0.5f), -0.5f);
}

// The sensitivity a loaded save brings in is the one the curve uses: the save's reader puts the
// first player's control options in the save record, and the curve reads them there.
TEST_F(StickShaping, LookCurveUsesTheSensitivityALoadedSaveBrings) {
    wr32(CONTROLLER + 92, 0);  // the first local player steers
    struct Case {
        float h, x, want;
    };
    const Case cases[] = {{2.0f, 0.25f, 0.5f}, {0.5f, -0.5f, -0.0625f}};
    for (const Case& c : cases) {
        control_options_test::load(ctx, 0, {.sensitivity = c.h});
        EXPECT_NEAR(look(c.x), c.want, 1e-6f) << c.h;
    }
}

TEST_F(StickShaping, DiscToSquareStretchesDiagonalsAndLeavesAxesAlone) {
    struct Case {
        float x, y, xo, yo;
    };
    const Case cases[] = {
        {0.7071068f, 0.7071068f, 1.0f, 1.0f},
        {-0.7071068f, 0.7071068f, -1.0f, 1.0f},
        {0.5f, -0.25f, 0.5f * std::sqrt(1.25f), -0.25f * std::sqrt(1.25f)},  // factor sqrt(1 + (lo/hi)^2)
        {0.9f, 0.0f, 0.9f, 0.0f},   // the smaller magnitude is under the threshold
        {-0.9f, 0.05f, -0.9f, 0.05f},
    };
    for (const Case& c : cases) {
        wrf(PAIR, c.x);
        wrf(PAIR + 4, c.y);
        gcall<entry::stick_disc_to_square>(ctx, PAIR, PAIR + 4, PAIR + 8, PAIR + 12);
        EXPECT_NEAR(rdf(PAIR + 8), c.xo, 1e-5f) << c.x << "," << c.y;
        EXPECT_NEAR(rdf(PAIR + 12), c.yo, 1e-5f) << c.x << "," << c.y;
        EXPECT_EQ(rdf(PAIR), c.x);  // the inputs stay
    }
}

TEST_F(StickShaping, LengthLimitShortensOnlyLongVectors) {
    struct Case {
        float x, y, xo, yo;
    };
    const Case cases[] = {{3.0f, 4.0f, 0.6f, 0.8f}, {-3.0f, 4.0f, -0.6f, 0.8f}, {0.3f, 0.4f, 0.3f, 0.4f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        wrf(PAIR, c.x);
        wrf(PAIR + 4, c.y);
        gcall<entry::stick_limit_length>(ctx, PAIR, PAIR + 4);
        EXPECT_FLOAT_EQ(rdf(PAIR), c.xo) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(rdf(PAIR + 4), c.yo) << c.x << "," << c.y;
    }
}

}  // namespace

}  // namespace console_input_stick_shaping_unit_test
