// The board view from its start to its stop on real sources, elements, twins and camera: no
// overlay object, children sharing a source, a pause that keeps everything, the rectangle before
// the first start, one marker for each of the hub's two locations, and a frame without a hub.
#include <gtest/gtest.h>
#include "game/effects/render/beam_registry.h"
#include "game/libcxx/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "tests/support/board_overlay_popup.h"
#include "tests/teams/overlay/overlay_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace board_view_unit_test {
namespace {
using namespace overlay_test;

constexpr u32 VIEW = S + 0x9000, OVERLAY_NAME = S + 0x9100, OTHER_NAME = S + 0x9200;
namespace popup = board_overlay_popup;

class BoardView : public OverlayFixture {
protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        // The overlay's object, once a test makes it, is a popup of the test widgets' class in
        // the real UI object table; the UI's event queue runs as the UI module starts it.
        popup::table_put(WVT);
        for (const auto& [at, fn] : popup::methods()) register_double(at, fn);
        gcall<entry::ui_event_queue_init>(ctx);
        // The image's constants stand in.
        put_bytes(OVERLAY_NAME, reinterpret_cast<const u8*>("board"), 6);
        put_bytes(OTHER_NAME, reinterpret_cast<const u8*>("other"), 6);
        entry::board_overlay_name.set(OVERLAY_NAME);
        entry::board_view_param.set(1.0f);
        entry::board_view_angle.set(1.0f);
        entry::board_view_aspect.set(1.5f);
        entry::link_style_g0.set(2.0f);
        entry::link_style_g1.set(1.0f);
        entry::link_style_g2.set(0.5f);
        entry::link_style_g3.set(0.25f);
        entry::link_style_effect_name.set(OVERLAY_NAME);
        gcall<entry::banks_statics_ctor>(ctx);
        gcall<entry::banks_init>(ctx);
        for (const auto c : {&entry::map_camera_arrive_sq, &entry::map_camera_turn_arrive_sq, &entry::map_camera_near,
                             &entry::map_camera_near_speed, &entry::map_camera_accel, &entry::map_camera_brake,
                             &entry::map_camera_top_speed, &entry::map_camera_unit, &entry::map_camera_decay_floor,
                             &entry::map_camera_decay_rate, &entry::map_camera_brake_factor, &entry::map_camera_turn_rate})
            c->set(1.0f);
        entry::location_count_format.set(0);
        entry::focus_pointer_swing_angle.set(1.0f);
        entry::focus_pointer_duration.set(1.0f);
        entry::focus_pointer_full.set(1.0f);
        entry::focus_pointer_right_fraction.set(0.5f);
        gcall<entry::board_view_ctor>(ctx, VIEW);
    }
    void TearDown() override {
        gcall<entry::board_view_stop>(ctx, VIEW);
        gcall<entry::board_view_dtor>(ctx, VIEW);
        gcall<entry::ui_event_queue_shutdown>(ctx);
        OverlayFixture::TearDown();
    }
    void start() {
        gcall<entry::board_view_start>(ctx, VIEW);
        projection_put();  // the view build takes the image's view terms, which are 0 here
    }
    static u32 count(u32 vec) { return get(VIEW + vec, pvec::count); }
    static u32 item(u32 vec, u32 i) { return rd32(get(VIEW + vec, pvec::array) + 4 * i); }
    // The overlay's object covering the screen.
    u32 overlay_root() { return popup::root_put(ctx, WVT, OVERLAY_NAME, 0, 0, 480, 272); }
};

TEST_F(BoardView, TheRectangleIsZeroUntilTheFirstStart) {
    assumed_c_image_data_stand_in();
    gcall<entry::board_view_statics_ctor>(ctx);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(entry::board_screen_rect + 4 * i), 0u);
    EXPECT_FALSE(overlay_rect_contains(10.0f, 10.0f));
    start();
    EXPECT_EQ(rdf(entry::board_screen_rect + 8), SCREEN_W);
    EXPECT_EQ(rdf(entry::board_screen_rect + 12), SCREEN_H);
    EXPECT_TRUE(overlay_rect_contains(10.0f, 10.0f));
}

TEST_F(BoardView, NoOverlayObjectBuildsNothing) {
    EXPECT_EQ(count(bview::sources), 5u);
    EXPECT_EQ(count(bview::elements), 6u);
    // A popup of another name is no overlay: the view neither opens nor closes it.
    popup::root_put(ctx, WVT, OTHER_NAME, 0, 0, 480, 272);
    entry::board_view_param.set(1.25f);
    start();
    // The render device took the board's aspect scale before the view was built.
    EXPECT_EQ(entry::aspect_rect_denominator.get(), 1.25f);
    EXPECT_EQ(get(VIEW, bview::root), 0u);
    EXPECT_EQ(count(bview::sources), 0u);
    EXPECT_EQ(count(bview::elements), 0u);
    EXPECT_EQ(popup::g_prepared, 0u);
    EXPECT_EQ(popup::state(), ui_object::CLOSED);
    EXPECT_TRUE(popup::events(ctx).empty());
    EXPECT_NE(entry::map_camera_ptr.get(), 0u);
    EXPECT_EQ(entry::board_render_float.get(), 1.5f);
    gcall<entry::board_view_frame>(ctx, VIEW);
    gcall<entry::board_elements_draw>(ctx, VIEW);
    EXPECT_TRUE(g_draws.empty());
    gcall<entry::board_view_stop>(ctx, VIEW);
    EXPECT_EQ(entry::map_camera_ptr.get(), 0u);
    EXPECT_EQ(get(VIEW, bview::paused), 1);
}

TEST_F(BoardView, ChildrenWithTheSameKeyShareASourceAndAPauseKeepsThem) {
    const u32 root = overlay_root();
    const u32 plain = widget(1, 0, 0, 10, 10, 0x1111u);
    children(root, 0,
             {widget(2, 0, 0, 10, 10, bkeys::SIDE_OWN), widget(3, 0, 0, 10, 10, bkeys::SIDE_OWN), 0u, plain});
    start();
    // The start gives the overlay back, then takes it over again: it is prepared and opening.
    EXPECT_EQ(popup::events(ctx), (std::vector<std::string>{"closed", "opened"}));
    EXPECT_EQ(popup::g_prepared, 1u);
    EXPECT_EQ(popup::state(), ui_object::OPENING);
    EXPECT_EQ(get(VIEW, bview::root), root);
    ASSERT_EQ(count(bview::sources), 5u);
    ASSERT_EQ(count(bview::elements), 3u) << "the null child builds nothing";
    EXPECT_EQ(rd32(root + widget::bounds + 8), bits(SCREEN_W)) << "the overlay covers the rectangle";
    EXPECT_EQ(get(item(bview::elements, 0), lset::source), item(bview::sources, 1));
    EXPECT_EQ(get(item(bview::elements, 1), lset::source), item(bview::sources, 1));
    EXPECT_EQ(get(item(bview::elements, 2), belem::vtable), entry::widget_element_vtable);
    gcall<entry::board_view_frame>(ctx, VIEW);
    ASSERT_EQ(g_updates.size(), 1u);
    EXPECT_EQ(g_updates[0].widget, plain);
    // Paused: no step, no draw, every element kept.
    const u32 first = item(bview::elements, 0);
    gcall<entry::board_view_pause_set>(ctx, VIEW);
    gcall<entry::board_view_frame>(ctx, VIEW);
    gcall<entry::board_view_draw_checked>(ctx, VIEW);
    EXPECT_EQ(g_updates.size(), 1u);
    EXPECT_TRUE(g_draws.empty());
    EXPECT_EQ(count(bview::elements), 3u);
    EXPECT_EQ(item(bview::elements, 0), first);
    gcall<entry::board_view_pause_clear>(ctx, VIEW);
    gcall<entry::board_view_frame>(ctx, VIEW);
    gcall<entry::board_view_draw_checked>(ctx, VIEW);
    EXPECT_EQ(g_updates.size(), 2u);
    EXPECT_EQ(g_draws.size(), 1u);
    // The stop gives the overlay back: it closes.
    gcall<entry::board_view_stop>(ctx, VIEW);
    EXPECT_EQ(popup::events(ctx), (std::vector<std::string>{"closed"}));
    EXPECT_EQ(popup::state(), ui_object::CLOSING);
    EXPECT_EQ(popup::g_prepared, 1u);
}

TEST_F(BoardView, EachOfTheHubsLocationsHasOneMarker) {
    const u32 root = overlay_root();
    const u32 sides[3] = {widget(1, 0, 0, 10, 10, bkeys::SIDE_OPPOSING), widget(2, 0, 0, 10, 10, bkeys::SIDE_OWN),
                          widget(3, 0, 0, 10, 10, bkeys::SIDE_NONE)};
    const u32 pointer = widget(4, 0, 0, 10, 10, bkeys::FOCUS_POINTER), marker = widget(5, 0, 0, 10, 10, bkeys::FOCUS_MARKER);
    children(root, 0, {sides[0], sides[1], sides[2], pointer, marker});
    start();
    // The twins arrive once the board is open.
    location(5001, 100, 50, 1, 0);
    location(5002, 200, 50, 1, 1);
    location(5003, 300, 50, 1, 4);
    team(7000, 0);
    set(HUB, hub::current_team, 7000u);
    set(HUB, hub::source_location, 5001u);
    set(HUB, hub::target_location, 5002u);
    ASSERT_EQ(count(bview::elements), 5u);
    for (int frame = 0; frame < 2; ++frame) gcall<entry::board_view_frame>(ctx, VIEW);  // the lists grow in the first
    EXPECT_EQ(get(item(bview::elements, 3), fptr::focus_id), 5002u) << "the pointer marks the target";
    EXPECT_EQ(get(item(bview::elements, 4), fmark::location_id), 5001u) << "the marker marks the source";
    // The side sets drew only the third location, the one without a side.
    g_draws.clear();
    gcall<entry::board_view_frame>(ctx, VIEW);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].widget, sides[2]);
    EXPECT_NEAR(g_draws[0].x, 300.0f, 1e-3f);
}

TEST_F(BoardView, AFrameWithoutAHubStepsNothing) {
    const u32 root = overlay_root();
    children(root, 0, {widget(1, 0, 0, 10, 10, 0x1111u)});
    start();
    entry::manager_singleton.set(0);
    gcall<entry::board_view_frame>(ctx, VIEW);
    EXPECT_TRUE(g_updates.empty());
}
}  // namespace
}  // namespace board_view_unit_test
