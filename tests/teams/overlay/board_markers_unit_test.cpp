// The board's marker elements over real twins: the side sets skip the hub's two locations and
// locations behind the camera, the view mode hides them, children are taken by key and type;
// the focus pointer's side, swing clock and modes; the link beam's phase, progress and ends.
#include <gtest/gtest.h>
#include <cmath>
#include "game/hud/entries.h"
#include "game/libcxx/entries.h"
#include "game/teams/phases/entries.h"
#include "game/teams/phases/phases.h"
#include "tests/teams/overlay/overlay_fixture.h"

namespace board_markers_unit_test {
namespace {
using namespace overlay_test;

constexpr u32 LIST = S + 0x9000, SET = S + 0x9100, ORIGIN = S + 0x9300, ELEM = S + 0x9400;
constexpr u32 COMPONENT = S + 0x9800;

class Markers : public OverlayFixture {
protected:
    // A side list of side 0 (team code 0) refreshed over the live twins.
    void list_update() {
        gcall_virtual(ctx, LIST, bsrc::UPDATE);
        gcall_virtual(ctx, LIST, bsrc::UPDATE);
    }
    std::vector<float> drawn_x() const {
        std::vector<float> xs;
        for (const Noted& d : g_draws) xs.push_back(d.x);
        return xs;
    }
};

TEST_F(Markers, SideSetsSkipTheHubsLocationsAndThoseBehindTheCamera) {
    location(5001, 100, 50, 1, 0);
    location(5002, 200, 50, 1, 0);
    location(5003, 300, 50, 1, 0);
    location(5004, 400, 50, -1, 0);  // behind the camera
    gcall<entry::side_location_list_ctor>(ctx, LIST, 0u);
    list_update();
    const u32 w = widget(1, 0, 0, 10, 10);
    children(w, 0, {widget(2, 0, 0, 1, 1)});
    gcall<entry::location_marker_set_ctor>(ctx, SET, w, u32{LIST});
    set(HUB, hub::source_location, 5002u);
    set(HUB, hub::target_location, 5003u);
    gcall_virtual(ctx, SET, belem::UPDATE);
    const std::vector<float> xs = drawn_x();
    ASSERT_EQ(xs.size(), 1u);
    EXPECT_NEAR(xs[0], 100.0f, 1e-3f);
    EXPECT_TRUE(hidden(w)) << "between its own draws the widget stays out of the UI's pass";
    // Any view mode but 1 and 2 shows none.
    for (const u32 mode : {2u, 3u, 0u}) {
        g_draws.clear();
        set(HUB, hub::view_mode, mode);
        gcall_virtual(ctx, SET, belem::UPDATE);
        EXPECT_EQ(g_draws.size(), mode == 2 ? 1u : 0u) << mode;
    }
    gcall<entry::location_marker_set_dtor>(ctx, SET);
}

TEST_F(Markers, AnEmptyListDrawsNothing) {
    gcall<entry::side_location_list_ctor>(ctx, LIST, 1u);
    list_update();
    gcall<entry::location_marker_set_ctor>(ctx, SET, widget(1, 0, 0, 10, 10), u32{LIST});
    gcall_virtual(ctx, SET, belem::UPDATE);
    EXPECT_TRUE(g_draws.empty());
}

TEST_F(Markers, ChildrenAreTakenByKeyAndType) {
    const u32 w = widget(1, 0, 0, 10, 10);
    const u32 name = widget(2, 0, 0, 1, 1, lmark::NAME_KEY, overlay::TEXT_WIDGET);
    const u32 count_wrong_type = widget(3, 0, 0, 1, 1, lmark::COUNT_KEY, overlay::IMAGE_WIDGET);
    const u32 mark = widget(4, 0, 0, 1, 1, lmark::MARK_KEY, overlay::IMAGE_WIDGET);
    const u32 mark_wrong_type = widget(5, 0, 0, 1, 1, lmark::MARK_KEY, overlay::TEXT_WIDGET);
    children(w, 0, {name, count_wrong_type, mark, mark_wrong_type});
    const u32 m = gcall<entry::cxx_operator_new>(ctx, lmark::size);
    gcall<entry::location_marker_ctor>(ctx, m, w);
    EXPECT_EQ(get(m, lmark::name_child), name);
    EXPECT_EQ(get(m, lmark::count_child), 0u);
    EXPECT_EQ(get(m, lmark::mark_child), mark);
    // The highlight shows only with the twin's mark byte set.
    const u32 t = location(5001, 100, 50, 1, 0);
    for (const u8 byte : {u8{1}, u8{0}}) {
        set(t, lnrep::flag_byte, byte);
        set(m, lmark::location_id, 5001u);
        gcall_virtual(ctx, m, belem::UPDATE);
        EXPECT_EQ(get(m, lmark::shown), 1);
        EXPECT_EQ(hidden(mark), byte == 0) << int(byte);
    }
    gcall_virtual(ctx, m, belem::DELETE);
}

TEST_F(Markers, TheFocusMarkerPlacesEvenBehindTheCameraAndHidesInOtherViews) {
    location(5001, 100, 50, -1, 0);
    gcall<entry::origin_location_source_ctor>(ctx, ORIGIN);
    set(HUB, hub::source_location, 5001u);
    set(HUB, hub::target_location, 5002u);
    gcall_virtual(ctx, ORIGIN, bsrc::UPDATE);
    const u32 w = widget(1, 0, 0, 10, 10);
    gcall<entry::focus_marker_ctor>(ctx, ELEM, w, u32{ORIGIN});
    gcall_virtual(ctx, ELEM, belem::UPDATE);
    EXPECT_EQ(get(ELEM, fmark::shown), 1);
    EXPECT_EQ(get(ELEM, fmark::location_id), 5001u);
    EXPECT_NEAR(wx(w), 100.0f, 1e-3f);
    gcall_virtual(ctx, ELEM, belem::DRAW);
    EXPECT_EQ(g_draws.size(), 1u) << "the point lies in the rectangle";
    set(HUB, hub::view_mode, 3u);
    gcall_virtual(ctx, ELEM, belem::UPDATE);
    EXPECT_EQ(get(ELEM, fmark::shown), 0);
    // An id with no twin shows nothing either.
    set(HUB, hub::view_mode, 1u);
    set(HUB, hub::source_location, 5009u);
    gcall_virtual(ctx, ORIGIN, bsrc::UPDATE);
    gcall_virtual(ctx, ELEM, belem::UPDATE);
    EXPECT_EQ(get(ELEM, fmark::shown), 0);
}

class Pointer : public OverlayFixture {
protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        // The image's constants of the focus pointer's swing, stood in for: no rule can find them (their
        // readers have no known entry), so a real run stops at the first read. Unit angles and fractions.
        entry::focus_pointer_swing_angle.set(1.0f);
        entry::focus_pointer_duration.set(1.0f);
        entry::focus_pointer_full.set(1.0f);
        entry::focus_pointer_right_fraction.set(0.5f);
        entry::focus_pointer_half.set(0.5f);
        entry::focus_pointer_mirror_angle.set(2.0f);
        image_table_put(entry::group_anchor_factor.addr, {bits(0.5f)});
    }
};

TEST_F(Pointer, FollowsTheSourceWithoutATargetAndMirrorsPastTheFraction) {
    const struct {
        float x;
        u8 right;
    } cases[] = {{100.0f, 0}, {240.0f, 0}, {240.5f, 1}};
    const u32 w = widget(1, 0, 0, 10, 10);
    gcall<entry::focus_pointer_ctor>(ctx, ELEM, w, 0u);
    for (const auto& c : cases) {
        location(5001, c.x, 50, 1, 0);
        set(HUB, hub::source_location, 5001u);
        gcall_virtual(ctx, ELEM, belem::UPDATE);
        EXPECT_EQ(get(ELEM, fptr::focus_id), 5001u);
        EXPECT_NEAR(get(ELEM + fptr::marker, smark::x), c.x, 1e-3f);
        EXPECT_EQ(get(ELEM, fptr::right_side), c.right) << c.x;
        EXPECT_EQ(get(ELEM, fptr::shown), 1);
        EXPECT_FALSE(hidden(w));
        gcall<entry::link_node_replica_delete>(ctx, overlay_location_twin(5001));
    }
    // Another view mode hides it.
    set(HUB, hub::view_mode, 3u);
    gcall_virtual(ctx, ELEM, belem::UPDATE);
    EXPECT_TRUE(hidden(w));
}

TEST_F(Pointer, WithoutChildrenThereAreNoGroupsAndTheModesStillSwitch) {
    const u32 w = widget(1, 0, 0, 10, 10);
    gcall<entry::focus_pointer_ctor>(ctx, ELEM, w, 0u);
    for (u32 off = fptr::group1.offset; off <= fptr::group4.offset; off += 4) EXPECT_EQ(rd32(ELEM + off), 0u) << off;
    EXPECT_EQ(get(ELEM, fptr::pivot_x), 0.0f);
    EXPECT_EQ(get(ELEM, fptr::mode), fptr::REST_BEFORE);
    // No phase component: the test is false, so rest during the phase goes straight back.
    set(ELEM, fptr::mode, fptr::REST_DURING);
    gcall<entry::focus_pointer_mode_step>(ctx, ELEM);
    EXPECT_EQ(get(ELEM, fptr::mode), fptr::REST_BEFORE);
}

TEST_F(Pointer, ASwingEndsOnlyOnceItsTimeIsBelowZero) {
    const u32 w = widget(1, 0, 0, 100, 100);
    const u32 g3 = widget(2, 10, 10, 30, 30, fptr::GROUP3_KEY);
    const u32 spin = widget(3, 10, 10, 20, 20, fptr::SPINNER_KEY, overlay::IMAGE_WIDGET);
    children(w, 0, {g3});
    children(g3, 1, {spin});
    gcall<entry::focus_pointer_ctor>(ctx, ELEM, w, 0u);
    ASSERT_NE(get(ELEM, fptr::group3), 0u);
    EXPECT_EQ(get(ELEM, fptr::spinner), spin);
    EXPECT_EQ(get(ELEM, fptr::pivot_x), 0.0f) << "anchor fractions 0";
    entry::game_delta.set(0.25f);
    set(ELEM, fptr::mode, fptr::SWING_FORWARD);
    set(ELEM, fptr::remaining, 0.25f);
    gcall<entry::focus_pointer_swing>(ctx, ELEM);
    EXPECT_EQ(get(ELEM, fptr::remaining), 0.0f);
    EXPECT_EQ(get(ELEM, fptr::mode), fptr::SWING_FORWARD);
    EXPECT_EQ(get(ELEM, fptr::progress), 1.0f);
    gcall<entry::focus_pointer_swing>(ctx, ELEM);
    EXPECT_EQ(get(ELEM, fptr::mode), fptr::REST_DURING);
    EXPECT_EQ(get(ELEM, fptr::progress), 1.0f) << "held at the full value";
    // The spinner turns with the swing's angle.
    EXPECT_EQ(rdf(spin + overlay::W_ANGLE), -1.0f);
    gcall<entry::focus_pointer_dtor>(ctx, ELEM);
}

// A duration that is not positive still divides: the clamp decides where the progress lands
// (full value 1 here).
TEST_F(Pointer, ADegenerateDurationIsClampedNotSkipped) {
    gcall<entry::focus_pointer_ctor>(ctx, ELEM, 0u, 0u);
    struct Case {
        float duration, step, progress;
    };
    for (const Case c : {Case{0.0f, 0.1f, 1.0f},    // -0.1 / 0 is -inf: the top
                         Case{0.0f, 0.0f, 0.0f},    // 0 / 0 is NaN: the bottom
                         Case{-1.0f, 0.1f, 0.0f},   // 1 - 1.1 is below the range
                         Case{NAN, 0.1f, 0.0f},
                         Case{2.0f, 0.5f, 0.25f}}) {
        entry::game_delta.set(c.step);
        set(ELEM, fptr::duration, c.duration);
        gcall<entry::focus_pointer_timer_reset>(ctx, ELEM);
        gcall<entry::focus_pointer_timer_step>(ctx, ELEM);
        EXPECT_EQ(ctx.getf(0), c.progress) << c.duration << " " << c.step;
        EXPECT_EQ(get(ELEM, fptr::progress), c.progress) << c.duration << " " << c.step;
    }
}

class Beam : public OverlayFixture {
protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        entry::link_beam_ref_x.set(1.0f);
        entry::link_beam_half.set(0.5f);
        image_table_put(entry::hud_cos_upper.addr, {bits(1.0f), bits(-1.0f), bits(6.2831855f)});
        // The move selection's wait the beam shows: the current component stands for it, with
        // a wait of one second and the image's full bar of 1.
        entry::move_selection_full_bar.set(1.0f);
        set(COMPONENT, move_selection_phase::wait_duration, 1.0f);
        parent_ = widget(1, 0, 0, 100, 100);
        head_ = widget(2, 0, 0, 10, 6, lbeam::HEAD_KEY);
        body_ = widget(3, 0, 0, 50, 4, lbeam::BODY_KEY);
        children(parent_, 0, {head_, body_});
        set(HUB, hub::current, COMPONENT);
        set(HUB, hub::phase_code, 4);
        set(HUB, hub::source_location, 5001u);
        set(HUB, hub::target_location, 5002u);
    }
    // How far the wait has gone: what is left of its one second.
    void progress(float p) { set(COMPONENT, move_selection_phase::wait_timer, 1.0f - p); }
    u32 parent_ = 0, head_ = 0, body_ = 0;
};

TEST_F(Beam, ShowsOnlyInPhaseFourWithAPositiveProgress) {
    location(5001, 100, 100, 1, 0);
    location(5002, 200, 100, 1, 0);
    gcall<entry::link_beam_ctor>(ctx, ELEM, parent_);
    const struct {
        i32 phase;
        float progress;
        u8 shown;
    } cases[] = {{4, 0.0f, 0}, {4, -0.5f, 0}, {3, 0.5f, 0}, {4, NAN, 0}, {4, 0.5f, 1}};
    for (const auto& c : cases) {
        set(HUB, hub::phase_code, c.phase);
        progress(c.progress);
        gcall_virtual(ctx, ELEM, belem::UPDATE);
        EXPECT_EQ(get(ELEM, lbeam::shown), c.shown) << c.phase << " " << c.progress;
    }
    // Half way: the head sits at (150, 100) less half its size; the body spans half the way.
    EXPECT_NEAR(wx(head_), 145.0f, 1e-3f);
    EXPECT_NEAR(wy(head_), 97.0f, 1e-3f);
    EXPECT_NEAR(rdf(body_ + widget::bounds + 8) - rdf(body_ + widget::bounds), 45.0f, 1e-3f);
    g_draws.clear();
    gcall_virtual(ctx, ELEM, belem::DRAW);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].widget, parent_);
}

TEST_F(Beam, CoincidentEndsGiveAZeroAngleAndANegativeBody) {
    location(5001, 100, 100, 1, 0);
    location(5002, 100, 100, 1, 0);
    progress(1.0f);
    gcall<entry::link_beam_ctor>(ctx, ELEM, parent_);
    gcall_virtual(ctx, ELEM, belem::UPDATE);
    EXPECT_EQ(get(ELEM, lbeam::shown), 1);
    EXPECT_EQ(rdf(head_ + overlay::W_ANGLE), 0.0f);
    EXPECT_NEAR(wx(head_), 95.0f, 1e-3f);
    EXPECT_NEAR(wy(head_), 97.0f, 1e-3f);
    EXPECT_EQ(rdf(body_ + widget::bounds + 8) - rdf(body_ + widget::bounds), -5.0f) << "passed on as it is";
}

TEST_F(Beam, AMissingHeadOrBodyNeverShows) {
    location(5001, 100, 100, 1, 0);
    location(5002, 200, 100, 1, 0);
    progress(0.5f);
    for (const u32 drop : {0u, 1u}) {
        set(drop == 0 ? head_ : body_, widget::key, 0x1234u);
        gcall<entry::link_beam_ctor>(ctx, ELEM, parent_);
        gcall_virtual(ctx, ELEM, belem::UPDATE);
        EXPECT_EQ(get(ELEM, lbeam::shown), 0) << drop;
        set(head_, widget::key, lbeam::HEAD_KEY);
        set(body_, widget::key, lbeam::BODY_KEY);
    }
}
}  // namespace
}  // namespace board_markers_unit_test
