// Static light records and the light selection: which records become elements, the boxes the
// tree gets, the scoring, the cap of 32 with replacement, the darkening regions and the cut to
// the caller's count.
#include <limits>
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <vector>
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/assumed_a_image_data.h"

namespace render_lighting_light_select_unit_test {

namespace {
constexpr u32 BOX = 0x09080000u, POINT = 0x09080040u, BOXES = 0x09080100u;
constexpr float BIG = 1e30f;

struct Rec {
    float x, range;
    u32 flags;
    float colour = 1.0f, darkening = 0.0f;
    std::array<float, 6> clip{};
};

class LightSelect : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        entry::light_pool.set(handle_pool_create(ctx));
        entry::dynamic_lights_enabled.set(1);  // as the render module's start-up hook leaves its switches
        // The box tree's own tuning values.
        entry::bbox_centre_half.set(0.5f);
        entry::bbox_root_empty_min.set(BIG);
        entry::bbox_root_empty_max.set(-BIG);
        entry::bbox_split_half.set(0.5f);
        entry::bbox_side_empty_min.set(BIG);
        entry::bbox_side_empty_max.set(-BIG);
        entry::bbox_count_weight.set(0.01f);
        entry::bbox_extent_substitute.set(1.0f);
        entry::bbox_quantise_scale.set(255.0f);
        entry::bbox_child_step_scale.set(1.0f / 256.0f);
        query_box(-1, 1);
        put_float(POINT, 0), put_float(POINT + 4, 0), put_float(POINT + 8, 0);
    }
    void query_box(float lo, float hi) {
        for (u32 k = 0; k < 3; ++k) put_float(BOX + 8 * k, lo), put_float(BOX + 8 * k + 4, hi);
    }
    // A dynamic light on the x axis with colour (c, c, c).
    u32 dynamic(float x, float range, float c, u32 extra_flags = 0) {
        const u32 e = gcall<entry::handle_pool_acquire>(ctx);
        set(e, light_elem::x, x), set(e, light_elem::y, 0.0f), set(e, light_elem::z, 0.0f);
        set(e, light_elem::range, range);
        set(e, light_elem::red, c), set(e, light_elem::green, c), set(e, light_elem::blue, c);
        set(e, light_elem::flags, get(e, light_elem::flags) | extra_flags);
        return e;
    }
    void install(const std::vector<Rec>& recs) {
        const u32 records = gcall<entry::cxx_operator_new_array>(ctx, (u32)recs.size() * lrec::size);
        guest_fill(records, 0, (u32)recs.size() * lrec::size);
        entry::light_records.set(records);
        entry::light_record_count.set(0);
        for (const Rec& r : recs) {
            const u32 a = gcall<entry::light_record_alloc>(ctx);
            ASSERT_NE(a, 0u);
            set(a, lrec::x, r.x);
            set(a, lrec::range, r.range);
            set(a, lrec::flags, r.flags);
            set(a, lrec::red, r.colour), set(a, lrec::green, r.colour), set(a, lrec::blue, r.colour);
            set(a, lrec::intensity, 0.5f);
            set(a, lrec::darkening, r.darkening);
            for (u32 k = 0; k < 6; ++k) wrf(a + lrec::CLIP_BOX + 4 * k, r.clip[k]);
        }
        gcall<entry::light_table_build>(ctx);
    }
    void select(bool with_static, bool with_dynamic, u32 most, bool reset = true) {
        gcall<entry::light_select>(ctx, BOX, POINT, with_static ? 1u : 0u, with_dynamic ? 1u : 0u, most, reset ? 1u : 0u);
    }
    std::vector<std::pair<u32, float>> result() const {
        std::vector<std::pair<u32, float>> out;
        for (i32 i = 0; i < entry::light_candidate_count.get(); ++i) {
            const u32 c = entry::light_candidates + lcand::size * (u32)i;
            out.emplace_back(get(c, lcand::element), get(c, lcand::score));
        }
        return out;
    }
};

TEST_F(LightSelect, RecordAllocStopsAtTheLimit) {
    entry::light_records.set(0x09200000u);
    entry::light_record_count.set(2047);
    EXPECT_EQ(gcall<entry::light_record_alloc>(ctx), 0x09200000u + 2047u * lrec::size);
    EXPECT_EQ(gcall<entry::light_record_alloc>(ctx), 0u);
    EXPECT_EQ(entry::light_record_count.get(), 2048);
}

TEST_F(LightSelect, TableKeepsEnabledReachingRecordsInOrder) {
    const std::array<float, 6> clip{-1, 1, -2, 2, -3, 3};
    install({{1, 2, lrec::ENABLED, 2.0f},
             {2, 0, lrec::ENABLED},   // no range
             {3, 2, 0},               // not enabled
             {4, 2, lrec::ENABLED | lrec::CLIPPED | lrec::DARKENING, 1.0f, 0.25f, clip}});
    ASSERT_EQ(entry::light_element_count.get(), 2);
    const u32 e0 = entry::light_elements.get(), e1 = e0 + light_elem::size;
    EXPECT_EQ(get(e0, light_elem::x), 1.0f);
    EXPECT_EQ(get(e0, light_elem::flags), light_elem::ACTIVE | light_elem::STATIC);
    EXPECT_EQ(entry::light_static_colour_scale.get(), 1.0f) << "ours, from the start-up";
    EXPECT_EQ(get(e0, light_elem::red), 1.0f);  // colour 2 x intensity 0.5 x our scale 1
    EXPECT_EQ(get(e1, light_elem::x), 4.0f);
    EXPECT_EQ(get(e1, light_elem::flags), light_elem::ACTIVE | light_elem::STATIC | light_elem::CLIPPED | light_elem::DARKENING);
    EXPECT_EQ(get(e1, light_elem::blue), 0.25f);  // a darkening region carries its amount
    EXPECT_EQ(rdf(e1 + light_elem::CLIP_BOX + 20), 3.0f);
    EXPECT_NE(entry::light_tree.get(), 0u);

    install({{1, 2, 0}});
    EXPECT_EQ(entry::light_element_count.get(), 0);
    EXPECT_EQ(entry::light_elements.get(), 0u);
    EXPECT_EQ(entry::light_tree.get(), 0u);
}

TEST_F(LightSelect, ElementBoxIsTheCubeCutByItsClipBox) {
    // Cube x in [8, 12]; the clip keeps x in [9, 20], y in [-1, 0.5] and z lies wholly below.
    const std::array<float, 6> clip{9, 20, -1, 0.5f, -9, -5};
    install({{10, 2, lrec::ENABLED | lrec::CLIPPED, 1.0f, 0.0f, clip}});
    gcall<entry::light_element_bounds>(ctx, 1u, BOXES, 0u);
    std::vector<float> box;
    for (u32 k = 0; k < 6; ++k) box.push_back(rdf(BOXES + 4 * k));
    EXPECT_EQ(box, (std::vector<float>{9, 12, -1, 0.5f, -2, -2})) << "an emptied axis collapses onto its minimum";
}

// The bounds an empty box starts with are ours, the largest and the lowest float, which the
// start-up writes: the first point a box grows by sets both ends, so a box is the light's cube.
TEST_F(LightSelect, EmptyBoxBoundsAreOursAndTheFirstPointSetsThem) {
    install({{10, 2, lrec::ENABLED}});
    guest_state_start_values_install();  // the start-up's values, with nothing stood in for
    EXPECT_EQ(entry::light_empty_box_min.get(), std::numeric_limits<float>::max());
    EXPECT_EQ(entry::light_empty_box_max.get(), -std::numeric_limits<float>::max());
    gcall<entry::light_element_bounds>(ctx, 1u, BOXES, 0u);
    std::vector<float> box;
    for (u32 k = 0; k < 6; ++k) box.push_back(rdf(BOXES + 4 * k));
    EXPECT_EQ(box, (std::vector<float>{8, 12, -2, 2, -2, 2}));
}

TEST_F(LightSelect, DynamicSelectionScoresSortsAndCuts) {
    const u32 weak = dynamic(0.5f, 1, 1);                 // falloff 0.5, score 1.5
    const u32 strong = dynamic(0, 2, 2);                  // falloff 1, score 6
    const u32 outside = dynamic(0.75f, 0.5f, 0);          // reaches the box with score 0
    dynamic(5, 1, 9);                                     // cube misses the box
    dynamic(0, 0, 9);                                     // no range
    set(dynamic(0, 1, 9), light_elem::flags, 0u);         // not active
    dynamic(0, 1, 9, light_elem::STATIC_SELECTION_ONLY);  // kept for selections with static lights
    entry::light_darkening.set(0.75f);
    select(false, true, 4);
    EXPECT_EQ(result(), (std::vector<std::pair<u32, float>>{{strong, 6.0f}, {weak, 1.5f}, {outside, 0.0f}}));
    EXPECT_EQ(entry::light_darkening.get(), 0.75f) << "a dynamic-only selection leaves the darkening alone";
    EXPECT_EQ(entry::light_skip_static_only.get(), 0);

    select(false, true, 1);
    EXPECT_EQ(result(), (std::vector<std::pair<u32, float>>{{strong, 6.0f}}));
}

TEST_F(LightSelect, ClippedDynamicLightMustMeetTheQueryBox) {
    const u32 e = dynamic(0, 2, 1, light_elem::CLIPPED);
    const float clip[6] = {3, 4, -1, 1, -1, 1};
    for (u32 k = 0; k < 6; ++k) wrf(e + light_elem::CLIP_BOX + 4 * k, clip[k]);
    select(false, true, 4);
    EXPECT_TRUE(result().empty());
    wrf(e + light_elem::CLIP_BOX, 1.0f);  // now touches the box's edge
    select(false, true, 4);
    EXPECT_EQ(result().size(), 1u);
}

TEST_F(LightSelect, FullListReplacesOnlyForAStrictlyStrongerLight) {
    for (u32 i = 0; i < 32; ++i) dynamic(0, 1, 1);
    select(false, true, 40);
    ASSERT_EQ(entry::light_candidate_count.get(), 32);
    // Held lists grow without reset: an equal light is dropped, a stronger one replaces the
    // first of the weakest.
    const u32 equal = dynamic(0, 1, 1);
    gcall<entry::light_consider_dynamic>(ctx, equal);
    const u32 stronger = dynamic(0, 1, 2);
    gcall<entry::light_consider_dynamic>(ctx, stronger);
    ASSERT_EQ(entry::light_candidate_count.get(), 32);
    std::vector<u32> held;
    for (auto [e, s] : result()) held.push_back(e);
    EXPECT_EQ(std::count(held.begin(), held.end(), equal), 0);
    EXPECT_EQ(held[0], stronger);
}

TEST_F(LightSelect, StaticLightsComeThroughTheTreeAndDarkeningRegionsLowerTheFactor) {
    install({{0.5f, 1, lrec::ENABLED, 2.0f},                           // element 0: 2 x 0.5 x 1 = 1 per channel
             {50, 1, lrec::ENABLED},                                  // far away: never reached
             {0, 4, lrec::ENABLED | lrec::DARKENING, 1.0f, 0.5f},     // falloff 1: d = 1 - 0.5
             {0, 4, lrec::ENABLED | lrec::DARKENING, 1.0f, 2.0f}});   // drives the factor to 0
    const u32 dyn = dynamic(0, 1, 1, light_elem::STATIC_SELECTION_ONLY);
    const u32 e0 = entry::light_elements.get();
    select(true, true, 4);
    EXPECT_EQ(result(), (std::vector<std::pair<u32, float>>{{dyn, 3.0f}, {e0, 1.5f}}));
    EXPECT_EQ(entry::light_darkening.get(), 0.0f);

    install({{0, 4, lrec::ENABLED | lrec::DARKENING, 1.0f, 0.5f}});
    select(true, false, 4);
    EXPECT_TRUE(result().empty());
    EXPECT_EQ(entry::light_darkening.get(), 0.5f);
}

TEST_F(LightSelect, CorruptCountIsHeldToTheTable) {
    entry::light_candidate_count.set(500);
    select(false, true, 100, false);
    EXPECT_EQ(entry::light_candidate_count.get(), 32);
    entry::light_candidate_count.set(-3);
    dynamic(0, 1, 1);
    select(false, true, 4, false);
    EXPECT_EQ(entry::light_candidate_count.get(), 1);
}
}  // namespace

}  // namespace render_lighting_light_select_unit_test
