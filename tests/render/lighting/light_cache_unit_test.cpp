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

namespace render_lighting_light_cache_unit_test {

namespace {
constexpr u32 CACHE = 0x09080000u, POS = 0x09080100u;
std::vector<std::string> g_samples;
std::vector<float> g_sample_x;

// Stand-ins for the samplers: static fills every entry with 1, dynamic with 10.
void fake_static(CpuContext& c, u32) {
    g_samples.push_back("static");
    g_sample_x.push_back(rdf(c.a2()));
    for (u32 k = 0; k < 12; ++k) wrf(c.a1() + 4 * k, 1.0f);
}
void fake_dynamic(CpuContext& c, u32) {
    g_samples.push_back("dynamic");
    for (u32 k = 0; k < 12; ++k) wrf(c.a1() + 4 * k, 10.0f);
}

class LightCache : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        g_samples.clear();
        g_sample_x.clear();
        stand_in(entry::lighting_sample_static, fake_static);
        stand_in(entry::lighting_sample_dynamic, fake_dynamic);
        entry::spatial_cache_move_threshold.set(4.0f);
        set(CACHE, scache::flags, 0xF0u);  // bits the cache must leave alone
    }
    void move_to(float x) {
        put_float(POS, x), put_float(POS + 4, 0), put_float(POS + 8, 0);
        gcall<entry::spatial_cache_set_position>(ctx, CACHE, POS);
    }
    float build(bool want_static, bool want_dynamic) {
        for (u32 k = 0; k < 12; ++k) wrf(entry::lighting_result + 4 * k, -5.0f);
        gcall<entry::spatial_cache_build>(ctx, CACHE, want_static ? 1u : 0u, want_dynamic ? 1u : 0u);
        const float v = rdf(entry::lighting_result);
        for (u32 k = 1; k < 12; ++k) EXPECT_EQ(rdf(entry::lighting_result + 4 * k), v);
        return v;
    }
};

TEST_F(LightCache, StoredPartsAreReusedUntilTheObjectMovesFarEnough) {
    gcall<entry::spatial_cache_init>(ctx, CACHE, 1u, 1u);
    EXPECT_EQ(get(CACHE, scache::flags), 0xF3u);
    move_to(5);
    EXPECT_EQ(build(true, true), 11.0f);
    EXPECT_EQ(get(CACHE, scache::flags), 0xFFu);
    EXPECT_EQ(build(true, true), 11.0f);
    EXPECT_EQ(build(true, false), 1.0f);  // a valid part that is not wanted is left out
    EXPECT_EQ(build(false, true), 10.0f);
    EXPECT_EQ(g_samples, (std::vector<std::string>{"static", "dynamic"}));

    move_to(6.9f);  // 1.9 squared is below the threshold: the old place is kept
    EXPECT_EQ(get(CACHE, scache::x), 5.0f);
    EXPECT_EQ(build(true, true), 11.0f);
    EXPECT_EQ(g_samples.size(), 2u);

    move_to(7.0f);  // 2 squared reaches it
    EXPECT_EQ(get(CACHE, scache::flags), 0xF3u);
    EXPECT_EQ(get(CACHE, scache::x), 7.0f);
    EXPECT_EQ(build(true, false), 1.0f);
    EXPECT_EQ(g_sample_x.back(), 7.0f);
    gcall<entry::spatial_cache_invalidate>(ctx, CACHE);
    EXPECT_EQ(get(CACHE, scache::flags), 0xF3u);
    EXPECT_EQ(build(false, false), 0.0f);
}

TEST_F(LightCache, PartsNotStoredAreSampledOnEveryBuild) {
    gcall<entry::spatial_cache_init>(ctx, CACHE, 0u, 1u);
    EXPECT_EQ(get(CACHE, scache::static_part), 0u);
    move_to(1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(build(true, true), 11.0f);
    EXPECT_EQ(g_samples, (std::vector<std::string>{"static", "dynamic", "static", "static"}));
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
