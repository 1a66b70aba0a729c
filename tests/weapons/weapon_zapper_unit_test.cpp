// The zapper on real shots of the real shot pool: the readiness of its carrier, the search for the
// first shot in range and cone whose ray meets the carrier's box and whose chance roll passes, and
// the zap that turns the shot over to the carrier and starts one of the six zap actions.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/animation/skeletal/model_component.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/projectiles/entries.h"
#include "game/projectiles/projectiles.h"
#include "game/weapons/entries.h"
#include "tests/weapons/weapon_shots.h"

namespace weapons_weapon_zapper_unit_test {
namespace {
using namespace weapon;
using namespace weapon_shots;

constexpr u32 ZAPPER = 0xF4A2AC2Bu;
constexpr u32 NODE = S + 0x8000, MODEL = S + 0x8100, BODY = S + 0x8400, SHAPE = S + 0x8500, SHOTS_AT = S + 0x8800;
constexpr u32 RNG_COPY = S + 0x8C00;

class WeaponZapper : public ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        register_double(FN + 276, [](CpuContext& c, u32) { c.v0() = 1; });  // the carrier is ready
        image_f(entry::zapper_cone_low, -1.0f);
        image_f(entry::zapper_cone_high, 1.0f);
        image_f(entry::zapper_chance_scale, 1.0f / 2147483648.0f);
        image_f(entry::zapper_box_centre_factor, 0.5f);
        image_f(entry::box_candidate_start, -1e30f);  // the box kernel's constants
        image_f(entry::box_numerator, 1.0f);
        image_f(entry::box_dir_low, 0.0f);
        image_f(entry::box_dir_high, 0.0f);
        entry::game_delta.set(0.1f);
        weapon_test::ready_weapon(W, CARRIER, ZAPPER);
        set(W, node, NODE);
        wr32(NODE + 4, MODEL);  // the weapon's model hangs on the carrier
        set(controllable::model_base_of(CARRIER) + mobj::model, mcomp::instance, MODEL);
        set(W, zap_range_sq, 100.0f);
        set(W, zap_interval, 2.0f);
        set(W, zap_chance, 1.0f);
        set(W, zap_cone_cos, 0.5f);
        set(W, zap_cost, 10.0f);
        // The carrier at the origin facing +z, with a box of half-size 1 round it.
        vec3_put(CARRIER + POSITION_AT, Vec3{0, 0, 0});
        wr32(CARRIER + 40, BODY);
        wr32(BODY + 16, SHAPE);
        const float box[6] = {-1, 1, -1, 1, -1, 1};
        for (u32 i = 0; i < 6; ++i) wrf(SHAPE + 4 + 4 * i, box[i]);
    }
    // A shot nobody owns flying along +x whose trail ends at `at`: its point now.
    u32 shot(Vec3 at) {
        vec3_put(SHOTS_AT, at - Vec3{1, 0, 0});
        vec3_put(SHOTS_AT + 12, Vec3{1, 0, 0});
        const u32 s = gcall<entry::projectile_spawn>(ctx, SHOTS_AT, SHOTS_AT + 12, 999u, 999u, 1u, 0u, 0u, 999u, 0u);
        if (const u32 trail = gcall<entry::fxreg_find_index>(ctx, (u32)get(s, proj::trail_serial)))
            gcall<entry::fxreg_entry_set_points>(ctx, trail, SHOTS_AT, SHOTS_AT + 12, 1.0f);
        return s;
    }
    void frame() {
        log_clear();
        gcall<entry::weapon_zapper_update>(ctx, W);
    }
    static bool zapped(u32 s) { return get(s, proj::shooter_id) == CARRIER_ID; }
};

TEST_F(WeaponZapper, NothingInReachIsLeftAloneAndTheScanRepeats) {
    struct Case {
        const char* what;
        Vec3 at;
    };
    const Case cases[] = {
        {"out of range", {0, 0, 11}},
        {"exactly at the range", {0, 0, 10}},
        {"behind the carrier", {0, 0, -5}},
        {"outside the cone", {5, 0, 1}},
    };
    for (const Case& k : cases) {
        clear_shots();
        const u32 s = shot(k.at);
        ASSERT_NE(s, 0u);
        set(W, zap_countdown, 0.0f);
        frame();
        EXPECT_FALSE(zapped(s)) << k.what;
        EXPECT_TRUE(actions_log().empty()) << k.what;
        EXPECT_FLOAT_EQ(get(W, zap_countdown), -0.1f) << k.what << ": the next frame scans again";
    }
}

TEST_F(WeaponZapper, TheFirstFailingTheRollLetsTheSecondBeZapped) {
    // Two draws of the chance generator from a known state: the limit lies between them, so the
    // shot met first (the later one: the set keeps its newest first) fails and the other passes.
    const float scale = 1.0f / 2147483648.0f;
    u32 seed = 0x12345678u;
    float v1 = 0, v2 = 0;
    for (u32 tries = 0; tries < 64; ++tries, seed = seed * 1664525u + 1013904223u) {
        wr32(RNG_COPY, seed);
        wr32(RNG_COPY + 4, 0x9E3779B9u);
        v1 = u32_to_f32(game_rng_draw(RNG_COPY)) * scale;
        v2 = u32_to_f32(game_rng_draw(RNG_COPY)) * scale;
        if (v1 > v2) break;
    }
    ASSERT_GT(v1, v2);
    const u32 older = shot(Vec3{0, 0, 5}), newer = shot(Vec3{0, 1, 5});
    set(W, zap_chance, (v1 + v2) * 0.5f);
    wr32(entry::rng_second, seed);
    wr32(entry::rng_second + 4, 0x9E3779B9u);
    frame();
    EXPECT_FALSE(zapped(newer)) << "met first, its roll fails";
    EXPECT_TRUE(zapped(older)) << "the second shot is tried in the same frame";
    EXPECT_EQ(get(W, zap_countdown), 2.0f);
    ASSERT_EQ(actions_log().size(), 1u);
    const int action = std::stoi(actions_log()[0].substr(7));
    EXPECT_GE(action, 13);
    EXPECT_LE(action, 18);
    // The zap waits out its interval.
    frame();
    EXPECT_TRUE(actions_log().empty());
}

TEST_F(WeaponZapper, AnUnreadyCarrierStopsTheScanAndZeroesTheCountdown) {
    const u32 s = shot(Vec3{0, 0, 5});
    const u32 health_at = controllable::model_base_of(CARRIER) + 84;
    struct Case {
        const char* what;
        float reserve;
        u32 hanging;
        float health;
    };
    const Case cases[] = {{"a reserve below the cost", 9.0f, MODEL, 1.0f},
                          {"the model not on the carrier", 100.0f, 0, 1.0f},
                          {"a carrier without health", 100.0f, MODEL, 0.0f},
                          {"a carrier whose health is not a number", 100.0f, MODEL, std::nanf("")}};
    for (const Case& k : cases) {
        obj(CARRIER).reserve = k.reserve;
        wr32(NODE + 4, k.hanging);
        wrf(health_at, k.health);
        set(W, zap_countdown, -1.0f);
        frame();
        EXPECT_EQ(get(W, zap_countdown), 0.0f) << k.what;
        EXPECT_FALSE(zapped(s)) << k.what;
    }
    // A countdown still running only counts down.
    obj(CARRIER).reserve = 100.0f;
    wrf(health_at, 1.0f);
    wr32(NODE + 4, MODEL);
    set(W, zap_countdown, 1.0f);
    frame();
    EXPECT_FLOAT_EQ(get(W, zap_countdown), 0.9f);
    EXPECT_FALSE(zapped(s));
}
}  // namespace
}  // namespace weapons_weapon_zapper_unit_test
