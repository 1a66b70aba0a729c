// The per-object lighting cache: which parts are stored, when a move invalidates them, when the
// samplers run again, and what ends up in the global result.
#include <gtest/gtest.h>
#include <array>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/image_table.h"

namespace render_lighting_light_cache_unit_test {

namespace {
constexpr u32 CACHE = 0x09080000u, POS = 0x09080100u, HOOK = 0x09080200u;
constexpr float STATIC_LEVEL = 1.0f, RANGE = 100.0f;
using Mat = std::array<float, 12>;
std::vector<float> g_static_x;  // where each static sample was taken

// The level has no baked samples, so a static sample falls back to the installed hook: this one
// lights every entry with STATIC_LEVEL and notes the place asked about.
void static_hook(CpuContext& c, u32) {
    g_static_x.push_back(rdf(c.a1()));
    for (u32 k = 0; k < 12; ++k) wrf(c.a0() + 4 * k, STATIC_LEVEL);
    c.v0() = 1;
}

Mat static_part() {
    Mat m;
    m.fill(STATIC_LEVEL);
    return m;
}
// What the dynamic light (at the origin, range 100, grey of `level`; our falloff unit 2 and
// output scales, a half for the ambient term and a quarter for the direction) gives at x > 0 on
// the x axis: per colour row, the falloff and its pull back along -x.
constexpr float UNIT = 2.0f, S0 = 0.5f, S1 = 0.25f;
Mat dynamic_part(float x, float level) {
    const float a = UNIT - x * (UNIT / RANGE);
    Mat m{};
    for (u32 c = 0; c < 3; ++c) {
        m[4 * c] = level * a * S0;
        m[4 * c + 1] = -(level * a) * S1;
    }
    return m;
}
Mat plus(const Mat& a, const Mat& b) {
    Mat m;
    for (u32 k = 0; k < 12; ++k) m[k] = a[k] + b[k];
    return m;
}

class LightCache : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        g_static_x.clear();
        register_double(HOOK, static_hook);
        entry::lighting_fallback_hook.set(HOOK);  // stands in for the game flow's installer, not built
        // The falloff unit and output scales are ours, from the start-up.
        EXPECT_EQ(entry::lighting_falloff_unit.get(), UNIT);
        EXPECT_EQ(entry::lighting_dynamic_scale_ambient.get(), S0);
        EXPECT_EQ(entry::lighting_dynamic_scale_direction.get(), S1);
        // The lighting module's start makes the dynamic light pool; one light is lit at the origin.
        gcall<entry::container_module_init>(ctx);
        entry::dynamic_lights_enabled.set(1);  // as the render module's start-up hook leaves its switches
        light_ = gcall<entry::handle_pool_acquire>(ctx);
        put_words(light_, {0, 0, 0, f2u(RANGE)});
        set(light_, light_elem::flags, light_elem::ACTIVE);
        light_level(10.0f);
        entry::spatial_cache_move_threshold.set(4.0f);
        set(CACHE, scache::flags, 0xF0u);  // bits the cache must leave alone
    }
    // A new colour for the light: a dynamic sample taken after it shows it, a stored one does not.
    void light_level(float level) {
        set(light_, light_elem::red, level);
        set(light_, light_elem::green, level);
        set(light_, light_elem::blue, level);
    }
    void move_to(float x) {
        put_float(POS, x), put_float(POS + 4, 0), put_float(POS + 8, 0);
        gcall<entry::spatial_cache_set_position>(ctx, CACHE, POS);
    }
    Mat build(bool want_static, bool want_dynamic) {
        for (u32 k = 0; k < 12; ++k) wrf(entry::lighting_result + 4 * k, -5.0f);
        gcall<entry::spatial_cache_build>(ctx, CACHE, want_static ? 1u : 0u, want_dynamic ? 1u : 0u);
        Mat m;
        for (u32 k = 0; k < 12; ++k) m[k] = rdf(entry::lighting_result + 4 * k);
        return m;
    }
    u32 light_ = 0;
};

TEST_F(LightCache, StoredPartsAreReusedUntilTheObjectMovesFarEnough) {
    gcall<entry::spatial_cache_init>(ctx, CACHE, 1u, 1u);
    EXPECT_EQ(get(CACHE, scache::flags), 0xF3u);
    move_to(5);
    EXPECT_EQ(build(true, true), plus(static_part(), dynamic_part(5, 10)));
    EXPECT_EQ(get(CACHE, scache::flags), 0xFFu);
    light_level(20.0f);  // stored parts do not see it
    EXPECT_EQ(build(true, true), plus(static_part(), dynamic_part(5, 10)));
    EXPECT_EQ(build(true, false), static_part());  // a valid part that is not wanted is left out
    EXPECT_EQ(build(false, true), dynamic_part(5, 10));
    EXPECT_EQ(g_static_x, (std::vector<float>{5.0f})) << "one static sample, at the cached place";

    move_to(6.9f);  // 1.9 squared is below the threshold: the old place is kept
    EXPECT_EQ(get(CACHE, scache::x), 5.0f);
    EXPECT_EQ(build(true, true), plus(static_part(), dynamic_part(5, 10)));
    EXPECT_EQ(g_static_x.size(), 1u);

    move_to(7.0f);  // 2 squared reaches it
    EXPECT_EQ(get(CACHE, scache::flags), 0xF3u);
    EXPECT_EQ(get(CACHE, scache::x), 7.0f);
    EXPECT_EQ(build(true, false), static_part());
    EXPECT_EQ(g_static_x.back(), 7.0f);
    EXPECT_EQ(build(false, true), dynamic_part(7, 20)) << "sampled again at the new place";
    gcall<entry::spatial_cache_invalidate>(ctx, CACHE);
    EXPECT_EQ(get(CACHE, scache::flags), 0xF3u);
    EXPECT_EQ(build(false, false), Mat{});
}

TEST_F(LightCache, PartsNotStoredAreSampledOnEveryBuild) {
    gcall<entry::spatial_cache_init>(ctx, CACHE, 0u, 1u);
    EXPECT_EQ(get(CACHE, scache::static_part), 0u);
    move_to(1);
    for (const float level : {10.0f, 30.0f, 40.0f}) {
        light_level(level);
        EXPECT_EQ(build(true, true), plus(static_part(), dynamic_part(1, 10))) << "the dynamic part stored at the first build";
    }
    EXPECT_EQ(g_static_x, (std::vector<float>{1.0f, 1.0f, 1.0f})) << "the static part sampled every time";
    EXPECT_EQ(get(CACHE, scache::flags) & 0xFu, scache::STORE_DYNAMIC | scache::DYNAMIC_VALID);
}

TEST_F(LightCache, ReleaseFreesTheStoredParts) {
    const size_t before = live_blocks();
    gcall<entry::spatial_cache_init>(ctx, CACHE, 1u, 1u);
    EXPECT_EQ(live_blocks(), before + 2);
    gcall<entry::spatial_cache_release>(ctx, CACHE);
    EXPECT_EQ(live_blocks(), before);
    gcall<entry::spatial_cache_init>(ctx, CACHE, 0u, 0u);
    gcall<entry::spatial_cache_release>(ctx, CACHE);
    EXPECT_EQ(live_blocks(), before);
}
}  // namespace

}  // namespace render_lighting_light_cache_unit_test
