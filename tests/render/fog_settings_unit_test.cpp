// Fog settings: the inverse range, the per-view density and limit, the fog curve's keys as it is
// built, rebuilt around the extra key and freed, and the key-list helpers the curve uses.
#include <algorithm>
#include <utility>
#include <vector>
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/engine/fog_settings.h"
#include "game/resources/util/entries.h"
#include "game/resources/util/table_curves.h"
#include "tests/math/geometry_fixture.h"

namespace text_fog_settings_unit_test {

namespace {
using namespace geo_test;
// REBUILD_SPAN differs from SPAN, so key spacing tells which path laid the keys: multiples of 10
// when enabling builds the curve, multiples of 8 when an extra key replaces an existing one.
constexpr float K = 2.0f, LIMIT_MAX = 50.0f, SPAN = 10.0f, REBUILD_SPAN = 8.0f, EXTRA_DEFAULT = -100.0f;

class FogTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        entry::fog_range_scale.set(K);
        entry::fog_limit_max.set(LIMIT_MAX);
        entry::fog_curve_span.set(SPAN);
        entry::fog_curve_rebuild_span.set(REBUILD_SPAN);
        entry::fog_extra_default.set(EXTRA_DEFAULT);
        entry::fog_sample_span.set(1.0f);
        entry::fog_curve.set(0u);
        entry::view_index.set(0u);
        // Runs after the constants are in guest memory, so that whatever it derives from them
        // agrees with the values expected below.
        gcall<entry::fog_statics_init>(ctx);
    }
    // Selects the view for this one call and goes back to view 0, so a curve built afterwards is
    // built with view 0 current.
    void density(u32 view, float d) {
        entry::view_index.set(view);
        gcall<entry::fog_set_view_density>(ctx, d);
        entry::view_index.set(0u);
    }
    void extra_key(float key, float value) {
        wrf(SCRATCH, key);
        wrf(SCRATCH + 4, value);
        gcall<entry::fog_curve_set_extra_key>(ctx, SCRATCH);
    }
    // The curve's keys as (key, value) pairs in list order.
    static std::vector<std::pair<float, float>> keys(u32 curve) {
        std::vector<std::pair<float, float>> out;
        const u32 header = get(curve, table_curve::keys);
        // A curve without a list header gives an empty result. The cap of 32 ends the walk if the
        // links form a ring, so a broken list fails the comparison instead of hanging the test.
        for (u32 k = header ? get(header, float_key_list::first) : 0u; k != 0 && out.size() < 32; k = get(k, float_key::next))
            out.push_back({get(k, float_key::time), get(k, float_key::value)});
        return out;
    }
    using Keys = std::vector<std::pair<float, float>>;
};

TEST_F(FogTest, InverseRangeDividesTheScaleAndKeepsItForAnEmptyRange) {
    // Distances 10 and 20 give 2 / 10 = 0.2, and swapped they give -0.2. For 5 and 5 there is no
    // division and the scale 2 itself comes back.
    const struct { float near_d, far_d, want; } cases[] = {{10.0f, 20.0f, K / 10.0f}, {5.0f, 5.0f, K}, {20.0f, 10.0f, -K / 10.0f}};
    for (const auto& c : cases) {
        gcall<entry::fog_set_near>(ctx, c.near_d);
        gcall<entry::fog_set_far>(ctx, c.far_d);
        EXPECT_FLOAT_EQ(entry::fog_inverse_range.get(), c.want) << c.near_d << " " << c.far_d;
    }
}

TEST_F(FogTest, ViewLimitIsClampedAndStoredInTheCurrentViewSlot) {
    const struct { u32 view; float in, want; } cases[] = {{0, -3.0f, 0.0f}, {1, 7.5f, 7.5f}, {3, 80.0f, LIMIT_MAX}};
    for (const auto& c : cases) {
        entry::view_index.set(c.view);
        gcall<entry::fog_set_view_limit>(ctx, c.in);
        EXPECT_FLOAT_EQ(rdf(entry::fog_view_limits + 4 * c.view), c.want) << c.in;
    }
}

TEST_F(FogTest, AViewIndexBeyondTheFourSlotsStoresNothing) {
    entry::fog_inverse_range.set(1.25f);
    // The four limits take offsets 0 to 12, so offset 16 is where view 4 would land. The 9 there
    // and the 1.25 above are markers that a stray write would change.
    wrf(entry::fog_view_limits + 16, 9.0f);
    density(4, 3.0f);
    entry::view_index.set(4u);
    gcall<entry::fog_set_view_limit>(ctx, 1.0f);
    EXPECT_FLOAT_EQ(entry::fog_inverse_range.get(), 1.25f);
    EXPECT_FLOAT_EQ(rdf(entry::fog_view_limits + 16), 9.0f);
    density(2, 3.0f);
    EXPECT_FLOAT_EQ(rdf(entry::fog_settings + fog::density_of(2)), 3.0f);
}

TEST_F(FogTest, ColourSettersStoreTheColourWithAZeroAlpha) {
    wrf(entry::fog_colour + 12, 1.0f);
    wrf(SCRATCH, 0.25f), wrf(SCRATCH + 4, 0.5f), wrf(SCRATCH + 8, 0.75f);
    gcall<entry::fog_set_colour_from_vector>(ctx, SCRATCH);
    EXPECT_FLOAT_EQ(rdf(entry::fog_colour), 0.25f);
    EXPECT_FLOAT_EQ(rdf(entry::fog_colour + 8), 0.75f);
    EXPECT_FLOAT_EQ(rdf(entry::fog_colour + 12), 0.0f);
    gcall<entry::fog_set_enabled>(ctx, 0x101u);
    EXPECT_EQ(get(entry::fog_settings, fog::on), 1u);
}

TEST_F(FogTest, EnablingTheCurveBuildsItOnceWithExtrapolatedEnds) {
    // The density 4 becomes the value at key 10, so the line is (-10, -4), (0, 0), (10, 4), (20,
    // 8). With (5, 7) in, an end value is twice its neighbour minus the next one in: 2 x 0 - 7 =
    // -7 and 2 x 4 - 7 = 1.
    density(0, 4.0f);
    extra_key(5.0f, 7.0f);  // no curve yet: only stored
    EXPECT_EQ(entry::fog_curve.get(), 0u);
    gcall<entry::fog_curve_set_enabled>(ctx, 1u);
    const u32 curve = entry::fog_curve.get();
    ASSERT_NE(curve, 0u);
    // Comparing the whole heap state catches a second build that frees the first curve and gets
    // the same address back, which the pointer check alone would miss.
    const std::vector<u8> heap_after_build = heap_state_bytes();
    gcall<entry::fog_curve_set_enabled>(ctx, 1u);
    EXPECT_EQ(entry::fog_curve.get(), curve);
    EXPECT_EQ(heap_state_bytes(), heap_after_build) << "built once";
    // (−A, −T), (0, 0), (A, T), (2A, 2T) with the extra key between; both ends follow their
    // inner neighbours again once it is in.
    EXPECT_EQ(keys(curve), (Keys{{-SPAN, -7.0f}, {0.0f, 0.0f}, {5.0f, 7.0f}, {SPAN, 4.0f}, {2 * SPAN, 1.0f}}));
    EXPECT_EQ(get(curve, table_curve::count), 2u);
    EXPECT_FLOAT_EQ(get(curve, table_curve::t1), SPAN);
    // Samples baked before the extra key: the line's values at the start and the end key.
    EXPECT_FLOAT_EQ(rdf(get(curve, table_curve::values)), 0.0f);
    EXPECT_FLOAT_EQ(rdf(get(curve, table_curve::values) + 4), 4.0f);
}

TEST_F(FogTest, TheDefaultExtraKeyJoinsTheBuiltKeys) {
    // No extra key is set here, so the default -100 serves as both key and value. The first end
    // becomes 2 x -100 - 0 = -200, while the last stays at 2 x 2 - 0 = 4.
    density(0, 2.0f);
    gcall<entry::fog_curve_set_enabled>(ctx, 1u);
    // The image default puts the extra key first in line behind the list's fixed first node.
    EXPECT_EQ(keys(entry::fog_curve.get()),
              (Keys{{-SPAN, 2 * EXTRA_DEFAULT}, {EXTRA_DEFAULT, EXTRA_DEFAULT}, {0.0f, 0.0f}, {SPAN, 2.0f}, {2 * SPAN, 4.0f}}));
}

TEST_F(FogTest, ExtraKeyRebuildsAnExistingCurveAsALine) {
    density(0, 4.0f);
    gcall<entry::fog_curve_set_enabled>(ctx, 1u);
    // The old curve's eight blocks go back before the new curve's are taken: the heap may hand
    // the new curve the old record, and holds no more blocks than before.
    const size_t live = heap_live();
    // The new line uses the rebuild span 8 with the same density 4. With (4, 1) in, the ends
    // become 2 x 0 - 1 = -1 and 2 x 4 - 1 = 7.
    extra_key(4.0f, 1.0f);
    const u32 curve = entry::fog_curve.get();
    ASSERT_NE(curve, 0u);
    EXPECT_EQ(heap_live(), live) << "the old curve given back";
    EXPECT_TRUE(heap_fast_lists_distinct());
    EXPECT_EQ(keys(curve), (Keys{{-REBUILD_SPAN, -1.0f}, {0.0f, 0.0f}, {4.0f, 1.0f}, {REBUILD_SPAN, 4.0f}, {2 * REBUILD_SPAN, 7.0f}}));
    EXPECT_FLOAT_EQ(get(curve, table_curve::t1), REBUILD_SPAN);
    EXPECT_FLOAT_EQ(rdf(get(curve, table_curve::values) + 4), 4.0f);
}

TEST_F(FogTest, DisablingOrFreeingGivesEveryBlockBack) {
    for (u32 how = 0; how < 2; ++how) {
        density(0, 1.0f);
        const std::vector<u32> live_before = heap_live_blocks();
        gcall<entry::fog_curve_set_enabled>(ctx, 1u);
        const u32 curve = entry::fog_curve.get();
        // These addresses have to be read while the curve is alive, since its record is itself one
        // of the blocks given back.
        const u32 header = get(curve, table_curve::keys), samples = get(curve, table_curve::values);
        // Five keys, the list header, the samples and the curve record.
        EXPECT_EQ(heap_live(), live_before.size() + 8);
        if (how == 0) gcall<entry::fog_curve_set_enabled>(ctx, 0u);
        else gcall<entry::fog_module_shutdown>(ctx);
        EXPECT_EQ(entry::fog_curve.get(), 0u);
        EXPECT_EQ(heap_live_blocks(), live_before) << how;
        for (u32 block : {curve, header, samples}) EXPECT_TRUE(heap_released(block)) << how;
        EXPECT_TRUE(heap_fast_lists_distinct()) << how;
    }
    const std::vector<u8> heap = heap_state_bytes();
    gcall<entry::fog_curve_free>(ctx);
    EXPECT_EQ(heap_state_bytes(), heap) << "no curve: nothing given back";
}

TEST_F(FogTest, SamplePositionClampsToTheEnds) {
    // The position is held to 0..1 before blending from 2 to 6, so -1 gives 2 and 3 gives 6; 0.25
    // gives 1.5 + 1.5 = 3.
    const struct { float t, want; } cases[] = {{-1.0f, 2.0f}, {0.0f, 2.0f}, {0.25f, 0.25f * 6.0f + 0.75f * 2.0f}, {1.0f, 6.0f}, {3.0f, 6.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(gcall_f<entry::fog_curve_sample_position>(ctx, c.t, 2.0f, 6.0f), c.want) << c.t;
}

TEST_F(FogTest, KeyInsertKeepsTheFirstNodeAndOrdersTheRest) {
    const u32 curve = SCRATCH + 0x100;
    guest_fill(curve, 0, table_curve::size);
    // Insert takes the value before the key, the reverse of the pairs keys() returns. 5 comes
    // first and keeps the head although 1 and 3 are smaller; the second 9 stays as a key of its
    // own.
    for (float k : {5.0f, 1.0f, 9.0f, 3.0f, 9.0f}) gcall<entry::float_keylist_insert>(ctx, curve, k * 10.0f, k);
    EXPECT_EQ(keys(curve), (Keys{{5.0f, 50.0f}, {1.0f, 10.0f}, {3.0f, 30.0f}, {9.0f, 90.0f}, {9.0f, 90.0f}}));
    // Previous links mirror the next links.
    const u32 first = get(get(curve, table_curve::keys), float_key_list::first);
    const u32 second = get(first, float_key::next);
    EXPECT_EQ(get(second, float_key::prev), first);
    EXPECT_EQ(get(get(second, float_key::next), float_key::prev), second);
}

TEST_F(FogTest, EndExtrapolationNeedsThreeKeys) {
    const u32 curve = SCRATCH + 0x100;
    guest_fill(curve, 0, table_curve::size);
    gcall<entry::float_keylist_extrapolate_ends>(ctx, curve);
    gcall<entry::float_keylist_insert>(ctx, curve, 1.0f, 0.0f);
    gcall<entry::float_keylist_insert>(ctx, curve, 2.0f, 1.0f);
    gcall<entry::float_keylist_extrapolate_ends>(ctx, curve);
    EXPECT_EQ(keys(curve), (Keys{{0.0f, 1.0f}, {1.0f, 2.0f}}));
    // With three keys both ends share the middle one, so order matters. The first end is worked
    // out first, 2 x 2 - 6 = -2, and the last then uses that new value: 2 x 2 + 2 = 6. The other
    // order would give 3 for the last end.
    gcall<entry::float_keylist_insert>(ctx, curve, 6.0f, 2.0f);
    gcall<entry::float_keylist_extrapolate_ends>(ctx, curve);
    EXPECT_EQ(keys(curve), (Keys{{0.0f, -2.0f}, {1.0f, 2.0f}, {2.0f, 6.0f}}));
}
}  // namespace

}  // namespace text_fog_settings_unit_test
