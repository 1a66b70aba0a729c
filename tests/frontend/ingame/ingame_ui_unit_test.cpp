// The in-game UI around a level, over the real UI object table and entries: the start that runs
// once until the reset, the reset's clears, the stop that closes every shown object, the sound key
// that follows the UI's activity, the map origin from the level's map description, and the map
// area's reference point and scale on the current screen (a loaded page with its map area widget).
#include <gtest/gtest.h>
#include <bit>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/frontend/ingame/map_frame.h"
#include "game/netlayer/messages/entries.h"
#include "game/sides/objects/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"

namespace frontend_ingame_ui_unit_test {
namespace {
using namespace map_frame;
constexpr u32 PAGE_VT = 0x09340000u, AREA_VT = 0x09340200u;  // the image's tables of the two classes
constexpr u32 AREA = 0x09341000u, CHILDREN = 0x09341200u, OUT = 0x09341300u;
// The unit list's classes: the list's child removal and its children's destructor, routines of
// the image watched here.
constexpr u32 LIST_VT = 0x09340400u, ITEM_VT = 0x09340600u, LIST_REMOVE = 0x08900F10u, ITEM_DESTROY = 0x08900F20u;
constexpr u32 LIST = 0x09342000u, ITEMS = 0x09342400u, LIST_CHILDREN = 0x09342800u, PAGE_CHILDREN = 0x09342900u;
constexpr u32 UNIT_LIST_KEY = 0x11816B02u;
constexpr u32 UI_SOUND_KEY = 0xCD7EB4FFu;
constexpr float FRACTION = 0.5f, SCALE = 0.25f, FADE_OPEN = 0.75f, FADE_RESET = 1.5f;

std::vector<std::string> g_sounds;

void image_float(u32 at, float v) { image_table_put(at, {std::bit_cast<u32>(v)}); }

class InGameUi : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_sounds.clear();
        ui_probe::start_queue(ctx);
        image_float(entry::map_point_fraction.addr, FRACTION);
        image_float(entry::map_scale_default.addr, SCALE);
        image_float(entry::ui_sound_fade_open.addr, FADE_OPEN);
        image_float(entry::ui_sound_fade_reset.addr, FADE_RESET);
        image_text_put(entry::map_area_name, std::string("MapArea"));
        // A real run: sound_slot_switch_key and sound_slot_play_key log once and go on with 0 here;
        // where frontend_reset gives way to the image's code at start-up, its play is not reached.
        stand_in_placeholder("sound_slot_switch_key", [](CpuContext& c, u32) {
            g_sounds.push_back("switch " + std::to_string(c.a0()) + " " + std::to_string(c.getf(12)));
        });
        stand_in_placeholder("sound_slot_play_key", [](CpuContext& c, u32) {
            g_sounds.push_back("play " + std::to_string(c.a0()) + " " + std::to_string(c.getf(12)));
        });
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        GuestFixture::TearDown();
    }
    static void map(float ex, float ez, float cx = 3.0f, float cy = 4.0f, float cz = 5.0f) {
        const u32 m = entry::level_map_info;
        set(m, level_map::extent_x, ex);
        set(m, level_map::extent_z, ez);
        set(m, level_map::centre_x, cx);
        set(m, level_map::centre_y, cy);
        set(m, level_map::centre_z, cz);
    }
    static std::vector<float> origin() {
        return {rdf(entry::map_origin), rdf(entry::map_origin + 4), rdf(entry::map_origin + 8)};
    }
    // The current screen: a page of the image's class, with the map area widget (its rectangle
    // x0, y0, x1, y1) as its only child when `with_area`.
    void screen(bool with_area, float x0 = 10, float y0 = 20, float x1 = 110, float y1 = 70) {
        for (const u32 t : {PAGE_VT, AREA_VT})
            image_table_put(t + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        image_table_put(AREA_VT + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
        const u32 page = ui_probe::focused_page(ctx, SCREEN_POSITIONAL_SELECT, 0x51u);
        set(page, widget::vtable, PAGE_VT);
        if (!with_area) return;
        guest_fill(AREA, 0, 0x100);
        set(AREA, widget::vtable, AREA_VT);
        set(AREA, widget::key, gcall<entry::hash_path>(ctx, u32{entry::map_area_name}));
        for (const auto& [k, v] : {std::pair{0u, x0}, {4u, y0}, {8u, x1}, {12u, y1}}) wrf(AREA + widget::bounds + k, v);
        put_word(CHILDREN, AREA);
        set(page, widget::children, CHILDREN);
        set(page, widget::child_count, u16{1});
    }
    std::vector<float> point_and_scale() {
        for (u32 i = 0; i < 4; ++i) wrf(OUT + 4 * i, -9.0f);
        gcall<entry::map_point_get>(ctx, OUT, OUT + 4);
        gcall<entry::map_scale_get>(ctx, OUT + 8, OUT + 12);
        return {rdf(OUT), rdf(OUT + 4), rdf(OUT + 8), rdf(OUT + 12)};
    }
};

TEST_F(InGameUi, TheStartRunsOnceUntilTheWorldIsMadeAgain) {
    ui_probe::object(ctx, SCREEN_POSITIONAL_SELECT, 0x51u);
    map(8.0f, 8.0f);
    gcall<entry::frontend_level_start>(ctx);
    EXPECT_EQ(entry::frontend_level_active.get(), 1u);
    EXPECT_EQ(origin(), (std::vector<float>{3.0f, 4.0f, 5.0f}));
    // A second start in the same level changes nothing.
    map(8.0f, 8.0f, 30.0f, 40.0f, 50.0f);
    wr32(entry::team_list_items + 4, 0x1234u);
    gcall<entry::frontend_level_start>(ctx);
    EXPECT_EQ(origin(), (std::vector<float>{3.0f, 4.0f, 5.0f}));
    EXPECT_EQ(rd32(entry::team_list_items + 4), 0x1234u);
    // The world's creation resets the map state; the next start runs again.
    entry::selected_marker_id.set(4);
    entry::session_message_word_a.set(7);
    entry::session_message_word_b.set(8);
    gcall<entry::frontend_reset>(ctx);
    EXPECT_EQ(entry::frontend_level_active.get(), 0u);
    EXPECT_EQ(entry::selected_marker_id.get(), 999u);
    EXPECT_EQ(entry::session_message_word_a.get(), 0u);
    EXPECT_EQ(entry::session_message_word_b.get(), 0u);
    EXPECT_EQ(origin(), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(rd32(entry::team_list_items + 4), 0u);
    EXPECT_TRUE(g_sounds.empty()) << "the UI was not active";
    gcall<entry::frontend_level_start>(ctx);
    EXPECT_EQ(origin(), (std::vector<float>{30.0f, 40.0f, 50.0f}));
}

TEST_F(InGameUi, TheMapOriginIsTheCentreOnlyForAMapOfSomeSize) {
    ui_probe::object(ctx, SCREEN_POSITIONAL_SELECT, 0x51u);
    struct Case {
        float ex, ez;
        bool centre;
    };
    for (const Case& c : {Case{0, 0, false}, Case{-1, -2, false}, Case{-0.0f, 0, false}, Case{5, 0, true}, Case{0, 3, true},
                          Case{-1, 2, true}}) {
        map(c.ex, c.ez);
        wrf(entry::map_origin, 99.0f);
        gcall<entry::map_origin_setup>(ctx);
        EXPECT_EQ(origin(), c.centre ? (std::vector<float>{3, 4, 5}) : (std::vector<float>{0, 0, 0})) << c.ex << " " << c.ez;
    }
}

// At start-up the map description's sizes and centre read 0 whatever the data held; the
// picture key keeps its word.
TEST_F(InGameUi, TheStartUpClearsTheMapSizesAndCentre) {
    for (u32 i = 0; i < level_map::size / 4; ++i) wr32(entry::level_map_info + 4 * i, 0x3F800000u + i);
    gcall<entry::level_map_info_init_ctor>(ctx);
    EXPECT_EQ(rd32(entry::level_map_info), 0x3F800000u);
    for (u32 i = 1; i < level_map::size / 4; ++i) EXPECT_EQ(rd32(entry::level_map_info + 4 * i), 0u) << "word " << i;
    // Without a level file the map has no size: the origin is the world's.
    ui_probe::object(ctx, SCREEN_POSITIONAL_SELECT, 0x51u);
    wrf(entry::map_origin, 99.0f);
    gcall<entry::map_origin_setup>(ctx);
    EXPECT_EQ(origin(), (std::vector<float>{0, 0, 0}));
}

TEST_F(InGameUi, TheMapPointAndScaleOfTheCurrentScreen) {
    // Without a current screen nothing is written.
    map(50.0f, 25.0f);
    EXPECT_EQ(point_and_scale(), (std::vector<float>{-9, -9, -9, -9}));
    // A screen without the map area: the point at the corner, the default scale.
    screen(false);
    EXPECT_EQ(point_and_scale(), (std::vector<float>{0, 0, SCALE, SCALE}));
}

TEST_F(InGameUi, TheMapAreaGivesTheReferencePointAndTheScalePerWorldUnit) {
    screen(true);
    struct Case {
        float ex, ez;
        std::vector<float> want;
    };
    const Case cases[] = {
        {50.0f, 25.0f, {60, 45, 2.0f, SCALE / 25.0f * 50.0f}},
        {0.0f, 25.0f, {60, 45, SCALE, SCALE}},   // an extent of exactly zero: the default scale
        {50.0f, -0.0f, {60, 45, SCALE, SCALE}},
        {-50.0f, 25.0f, {60, 45, -2.0f, SCALE / 25.0f * 50.0f}},
    };
    for (const Case& c : cases) {
        map(c.ex, c.ez);
        EXPECT_EQ(point_and_scale(), c.want) << c.ex << " " << c.ez;
    }
}

TEST_F(InGameUi, TheUnitListKeepsOnlyItsFirstChild) {
    for (const u32 t : {PAGE_VT, LIST_VT})
        image_table_put(t + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
    image_table_put(LIST_VT + 0x80, {LIST_REMOVE});
    image_table_put(ITEM_VT + 0x04, {ITEM_DESTROY});
    register_double(LIST_REMOVE, [](CpuContext& c, u32) {
        set(c.a0(), widget::child_count, u16(get(c.a0(), widget::child_count) - 1));
        g_sounds.push_back("remove " + std::to_string((c.a1() - ITEMS) / 0x100));
    });
    register_double(ITEM_DESTROY, [](CpuContext& c, u32) { g_sounds.push_back("destroy " + std::to_string((c.a0() - ITEMS) / 0x100)); });
    const u32 page = ui_probe::object(ctx, SCREEN_POSITIONAL, 0x52u);
    set(page, widget::vtable, PAGE_VT);
    put_word(PAGE_CHILDREN, LIST);
    set(page, widget::children, PAGE_CHILDREN);
    set(page, widget::child_count, u16{1});
    guest_fill(LIST, 0, 0x100);
    set(LIST, widget::vtable, LIST_VT);
    set(LIST, widget::key, UNIT_LIST_KEY);
    for (u32 i = 0; i < 3; ++i) {
        guest_fill(ITEMS + 0x100 * i, 0, 0x100);
        set(ITEMS + 0x100 * i, widget::vtable, ITEM_VT);
        put_word(LIST_CHILDREN + 4 * i, ITEMS + 0x100 * i);
    }
    set(LIST, widget::children, LIST_CHILDREN);
    set(LIST, widget::child_count, u16{3});
    put_word(ITEMS + 156, 0x77u);
    // Only the two positional screens have the list; no picture is found for the level's key.
    EXPECT_EQ(gcall<entry::map_unit_list_reset>(ctx, 0x1234u), 0u);
    EXPECT_TRUE(g_sounds.empty());
    EXPECT_EQ(gcall<entry::map_unit_list_reset>(ctx, SCREEN_POSITIONAL_SELECT), 0u) << "that screen is not loaded";
    EXPECT_EQ(gcall<entry::map_unit_list_reset>(ctx, SCREEN_POSITIONAL), 0u);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"remove 2", "destroy 2", "remove 1", "destroy 1"}));
    EXPECT_EQ(rd32(ITEMS + 156), 0x77u) << "the picture is left alone";
    // With one child left nothing more goes.
    g_sounds.clear();
    EXPECT_EQ(gcall<entry::map_unit_list_reset>(ctx, SCREEN_POSITIONAL), 0u);
    EXPECT_TRUE(g_sounds.empty());
}

TEST_F(InGameUi, TheUiSoundKeyFollowsTheUiActivity) {
    const std::string key = std::to_string(UI_SOUND_KEY);
    const auto step = [&](u32 closing) {
        set(entry::ui_closing_list, ui_closing::count, closing);
        g_sounds.clear();
        gcall<entry::frontend_level_frame>(ctx);
        set(entry::ui_closing_list, ui_closing::count, 0u);
        return g_sounds;
    };
    using S = std::vector<std::string>;
    EXPECT_EQ(step(0), S{});
    EXPECT_EQ(step(1), S{"switch " + key + " " + std::to_string(FADE_OPEN)});
    EXPECT_EQ(entry::ui_active_latch.get(), 1u);
    EXPECT_EQ(step(1), S{});
    EXPECT_EQ(step(0), S{"play " + key + " " + std::to_string(FADE_OPEN)});
    EXPECT_EQ(step(1), S{"switch " + key + " " + std::to_string(FADE_OPEN)});
    // The reset plays it once more with its own fade while the UI was active.
    g_sounds.clear();
    gcall<entry::frontend_reset>(ctx);
    EXPECT_EQ(g_sounds, S{"play " + key + " " + std::to_string(FADE_RESET)});
    EXPECT_EQ(entry::ui_active_latch.get(), 0u);
}

TEST_F(InGameUi, TheStopClosesEveryShownObjectOnlyWhileTheUiRuns) {
    const u32 a = ui_probe::object(ctx, 0x61u, 0x61u);
    ui_probe::object(ctx, 0x62u, 0x62u, ui_object::CLOSED);
    wr8(entry::ui_object_flags + 1, 0);
    const u32 c = ui_probe::object(ctx, 0x63u, 0x63u);
    gcall<entry::frontend_game_left>(ctx);
    EXPECT_EQ(rd8(entry::ui_object_flags + 0), ui_objects::UOF_VISIBLE) << "not started: nothing closes";
    entry::frontend_level_active.set(1);
    gcall<entry::frontend_game_left>(ctx);
    EXPECT_EQ(entry::frontend_level_active.get(), 0u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rd8(entry::ui_object_flags + i) & ui_objects::UOF_VISIBLE, 0u) << i;
    EXPECT_EQ(get(a, ui_object::ui_state), ui_object::CLOSING);
    EXPECT_EQ(get(c, ui_object::ui_state), ui_object::CLOSING);
}
}  // namespace
}  // namespace frontend_ingame_ui_unit_test
