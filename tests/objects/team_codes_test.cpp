// Team codes and sides, the intercept aim point and the schema scale constants, at their
// guest entries.
#include <cmath>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/geometry.h"
#include "game/objects/registry/registry.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/image_table.h"

namespace objects_team_codes_test {
namespace {

namespace {
// The text of key k in the game's text table.
u32 text_of(u32 key) { return 0x09100000u + key; }

// Each table gets its own run of numbers, so a wrong answer shows which table and place it was
// read from: 201 is the second key of side table a.
class TeamCodes : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        put_words(image_data_stand_in(entry::team_text_keys), {100, 101, 102, 103, 104});
        put_words(image_data_stand_in(entry::side_text_keys_a), {200, 201});
        put_words(image_data_stand_in(entry::side_text_keys_b), {300, 301});
        // The image's tables at their places.
        image_table_put(entry::team_code_words, {10, 11, 12, 13, 14});
        image_table_put(entry::side_words, {20, 21});
    }
};
// As a signed number this is -1, which a signed bound check would let through to read in front of
// a table.
constexpr u32 ALL_ONES = 0xFFFFFFFFu;
constexpr u32 GROUP = 0x8F1639D0u;

// The text group holding every team and side key.
void fill_texts(CpuContext& ctx) {
    gcall_fn(ctx, named_table_statics, 0, 1u, 0xFFFFu);
    const u32 group = gcall<entry::named_table_add_group>(ctx, GROUP, 16u, 64u);
    // These are the keys SetUp puts in the three key tables; a key added there needs its text here
    // too.
    for (u32 key : {100u, 101u, 102u, 103u, 104u, 200u, 201u, 300u, 301u})
        gcall<entry::named_group_set_value>(ctx, group, key, text_of(key));
}
}  // namespace

TEST_F(TeamCodes, CodesMapToSidesAndOpponents) {
    struct Row {
        u32 code, opposing_team, side, opposing_side, other_side;
    };
    // Codes pair off as 0 with 1 and 2 with 3, and their low bit is the side; 4, 5 and all ones
    // have opponent 4 and side 2.
    const Row rows[] = {{0, 1, 0, 1, 1}, {1, 0, 1, 0, 0}, {2, 3, 0, 1, 2}, {3, 2, 1, 0, 2},
                        {4, 4, 2, 2, 2}, {5, 4, 2, 2, 2}, {ALL_ONES, 4, 2, 2, 2}};
    run([&](CpuContext& ctx) {
        for (const Row& r : rows) {
            EXPECT_EQ(gcall<entry::opposing_team>(ctx, r.code), r.opposing_team) << r.code;
            EXPECT_EQ(gcall<entry::team_to_side>(ctx, r.code), r.side) << r.code;
            EXPECT_EQ(gcall<entry::opposing_side>(ctx, r.code), r.opposing_side) << r.code;
            // The same number is read here as a side, not a team code: 2 stays 2, where
            // opposing_side takes it as a team and gives 1.
            EXPECT_EQ(gcall<entry::other_side>(ctx, r.code), r.other_side) << r.code;
        }
    });
}

TEST_F(TeamCodes, CodeForSideAndVariantChecks) {
    struct Row {
        u32 side, variant, variant_word, code;
    };
    // Variant 0 gives the side itself, variant 1 the side plus 2, and variant 2 chooses between
    // them by the mode word: side 1 becomes 3 with word 7 and 1 with word 0. A side other than 0
    // or 1 gives 4.
    const Row rows[] = {{1, 2, 7, 3}, {1, 2, 0, 1}, {2, 0, 0, 4}, {0, 1, 0, 2}, {0, 0, 9, 0}, {ALL_ONES, 1, 0, 4}};
    struct Valid {
        u32 code, variant;
        bool ok;
    };
    const Valid valid[] = {{4, 9, true}, {0, 2, false}, {3, 1, true}, {3, 0, false},
                           {1, 0, true}, {2, 1, true},  {5, 0, false}, {4, 0, true}};
    run([&](CpuContext& ctx) {
        for (const Row& r : rows) {
            entry::global_mode_word.set((i32)r.variant_word);
            EXPECT_EQ(gcall<entry::team_code_for_side>(ctx, r.side, r.variant), r.code) << r.side << " " << r.variant;
        }
        // The mode word is still 0 from the last row above, which makes variant 2 act as variant 0
        // in team_code_for_side; this check refuses code 0 for variant 2 all the same.
        for (const Valid& v : valid)
            EXPECT_EQ(gcall<entry::team_valid_for_variant>(ctx, v.code, v.variant), v.ok ? 1u : 0u) << v.code << " " << v.variant;
    });
}

TEST_F(TeamCodes, TextsAndWordsOutsideTheTablesFallBack) {
    run([&](CpuContext& ctx) {
        fill_texts(ctx);
        EXPECT_EQ(gcall<entry::team_name_text>(ctx, 3u), text_of(103));
        // Past the end a text lookup answers 0, while the word lookups below answer
        // team_default_entry.
        EXPECT_EQ(gcall<entry::team_name_text>(ctx, 5u), 0u);
        EXPECT_EQ(gcall<entry::team_name_text>(ctx, ALL_ONES), 0u);
        EXPECT_EQ(gcall<entry::side_name_text_a>(ctx, 1u), text_of(201));
        EXPECT_EQ(gcall<entry::side_name_text_b>(ctx, 0u), text_of(300));
        EXPECT_EQ(gcall<entry::side_name_text_b>(ctx, 2u), 0u);
        EXPECT_EQ(gcall<entry::team_code_table_entry>(ctx, 4u), 14u);
        EXPECT_EQ(gcall<entry::team_code_table_entry>(ctx, 5u), entry::team_default_entry);
        // This one reads the side words, not the team code words: 21 is the second of them.
        EXPECT_EQ(gcall<entry::team_table_entry>(ctx, 1u), 21u);
        EXPECT_EQ(gcall<entry::team_table_entry>(ctx, ALL_ONES), entry::team_default_entry);
    });
}

// Each team code's text takes the key at its own place among the five, in table order.
TEST_F(TeamCodes, EachTeamCodeTakesTheKeyAtItsPlace) {
    run([&](CpuContext& ctx) {
        fill_texts(ctx);
        for (u32 code = 0; code < 5; ++code) EXPECT_EQ(gcall<entry::team_name_text>(ctx, code), text_of(100 + code)) << code;
    });
}

TEST_F(TeamCodes, SchemaScalesByType) {
    run([&](CpuContext& ctx) {
        entry::netschema_common_scale_value.set(0.25f);
        entry::netschema_type_scale_vehicle.set(2.0f);
        entry::netschema_type_scale_other.set(3.0f);
        EXPECT_EQ(gcall_f<entry::netschema_common_scale>(ctx), 0.25f);
        // Types match one by one, not as a range: 0x8015 lies between two of these and gets the
        // other scale. Bits above the low sixteen do not spoil a match, as 0x18014 shows.
        for (u32 t : {0x8004u, 0x8014u, 0x801Du, 0x18014u}) EXPECT_EQ(gcall_f<entry::netschema_type_scale>(ctx, t), 2.0f) << t;
        for (u32 t : {0x8015u, 0x8005u, 0u}) EXPECT_EQ(gcall_f<entry::netschema_type_scale>(ctx, t), 3.0f) << t;
    });
}

TEST_F(TeamCodes, AimPointLeadsAMovingTarget) {
    struct Row {
        const char* what;
        Vec3 A, D;
        float c, s, dt;
        Vec3 out;
    };
    // In the crossing row the shot has speed 2 and the target speed 1, so they meet when 100 + t*t
    // = 4*t*t, at t = 10 / sqrt(3), about 5.77, and the target has moved that far along y.
    const float r3 = 10.0f / std::sqrt(3.0f);
    // In the last row no meeting exists: the sine of the shot's angle comes to 2. Held to 1 it is
    // a right angle, the target's angle is 45 degrees, and so is the third; the shot's path is
    // then 10 long and takes 10 seconds, which carries the target from (10, 0) to (-10, 20).
    const Row rows[] = {
        {"target at rest", {10, 0, 0}, {0, 0, 0}, 5, 1, 0.1f, {10, 0, 0}},
        {"no shot speed", {10, 0, 0}, {0, 1, 0}, 0, 1, 0.1f, {10, 0, 0}},
        {"head on: no meeting triangle", {10, 0, 0}, {-1, 0, 0}, 5, 2, 0.5f, {10, 0, 0}},
        {"crossing", {10, 0, 0}, {0, 1, 0}, 2, 1, 0, {10, r3, 0}},
        {"faster than the shot", {10, 0, 0}, {-2, 2, 0}, 1, 1, 0, {-10, 20, 0}},
    };
    run([&](CpuContext& ctx) {
        // All six constants come with the start-up: the half turn, and our bound, unit, clamp
        // and zero band.
        const u32 mem = gcall<entry::cxx_operator_new>(ctx, 48u);
        const u32 out = mem, P = mem + 12, A = mem + 24, D = mem + 36;
        vec3_put(P, Vec3{0, 0, 0});
        for (const Row& r : rows) {
            entry::frame_time.set(r.dt);
            vec3_put(A, r.A);
            vec3_put(D, r.D);
            // Three rows expect the target's own position, so without this reset a call that wrote
            // nothing could pass on the answer left by the row before.
            vec3_put(out, Vec3{99, 99, 99});
            gcall<entry::extrapolated_point_eval>(ctx, out, P, A, D, r.c, r.s);
            const Vec3 o = vec3_at(out);
            EXPECT_NEAR(o.x, r.out.x, 1e-3f) << r.what;
            EXPECT_NEAR(o.y, r.out.y, 1e-3f) << r.what;
            EXPECT_NEAR(o.z, r.out.z, 1e-3f) << r.what;
        }
    });
}

// The start-up gives the half turn and our bound, unit, clamp and zero band (a ten-thousandth, 1,
// -1 and plus or minus a ten-thousandth): the path that needs the clamp goes through with ours.
TEST_F(TeamCodes, AimPointTakesOurClampAndBounds) {
    run([&](CpuContext& ctx) {
        EXPECT_EQ(entry::aim_k0.get(), 1e-4f);
        EXPECT_EQ(entry::aim_k1.get(), 1.0f);
        const u32 mem = gcall<entry::cxx_operator_new>(ctx, 48u);
        const u32 out = mem, P = mem + 12, A = mem + 24, D = mem + 36;
        vec3_put(P, Vec3{0, 0, 0});
        vec3_put(A, Vec3{10, 0, 0});
        entry::frame_time.set(0.1f);
        for (const Vec3 d : {Vec3{0, 0, 0}, Vec3{0, 1, 0}}) {
            vec3_put(D, d);
            vec3_put(out, Vec3{99, 99, 99});
            // The resting target gets a real shot speed and the moving one gets none, so each pass
            // has just one reason to return the position unchanged.
            gcall<entry::extrapolated_point_eval>(ctx, out, P, A, D, d.y == 0 ? 5.0f : 0.0f, 1.0f);
            EXPECT_EQ(vec3_at(out).x, 10.0f) << "at rest, or no shot speed";
        }
        vec3_put(D, Vec3{0, 1, 0});
        EXPECT_EQ(entry::aim_k2.get(), -1.0f);
        EXPECT_EQ(entry::aim_k4.get(), 1e-4f);
        EXPECT_EQ(entry::aim_k5.get(), -1e-4f);
        // An empty message means that no fatal stopped the call, such as one for a constant
        // without a known value; the crossing row above checks the point itself.
        const std::string m = fatal_message_of([&] { gcall<entry::extrapolated_point_eval>(ctx, out, P, A, D, 2.0f, 1.0f); });
        EXPECT_EQ(m, "") << "the clamp is ours";
    });
}

}  // namespace
}  // namespace objects_team_codes_test
