// The display panel base: construction, the enable by the entity's health, the refresh that waits
// for a watched change and hands the widget the frames since the last one, the watch mask built
// from the widget's names, drawing, and the panel file's colours.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/hud/hud_record.h"
#include "game/hud/hud_view.h"
#include "game/libcxx/cxx_new.h"
#include "tests/hud/notify_fixture.h"
#include "tests/hud/widget_names.h"

namespace hud_panel_unit_test {
namespace {
using namespace notify_test;

constexpr u32 S = 0x09400000u;
constexpr u32 PANEL = S, VIEW = S + 0x100, SRC = S + 0x200, ENTITY = S + 0x300, ENTITY_VT = S + 0x340;
constexpr u32 REC = S + 0x400, WIDGET = S + 0x600, WIDGET_VT = S + 0x640, NAMES = S + 0x800;
constexpr u32 SRC_VT = S + 0x900, FN = S + 0x2000;
constexpr u32 FN_DRAW = FN, FN_RESET = FN + 4, FN_UPDATE = FN + 8, FN_NAMES = FN + 12;
constexpr u32 FN_SHOWN = FN + 16, FN_KEEP = FN + 20, FN_MASK = FN + 24;
inline std::vector<float> g_updates;
inline std::vector<u32> g_draws, g_widget_names;
inline u32 g_resets = 0, g_shown = 1, g_keep = 0;

class HudPanel : public NotifyFixture {
protected:
    void SetUp() override {
        NotifyFixture::SetUp();
        g_updates.clear(), g_draws.clear(), g_widget_names.clear();
        g_resets = 0, g_shown = 1, g_keep = 0;
        // The panel's class table as the image holds it; its small methods are not built yet.
        image_table_put(entry::hud_panel_vtable + 24, {FN_SHOWN, FN_KEEP, 0, entry::hud_panel_context.addr});
        image_table_put(entry::hud_panel_vtable + 56, {FN_MASK});
        register_double(FN_SHOWN, [](CpuContext& c, u32) { c.v0() = g_shown; });
        register_double(FN_KEEP, [](CpuContext& c, u32) { c.v0() = g_keep; });
        register_double(FN_MASK, [](CpuContext& c, u32) { c.v0() = c.a0() + hudpanel::mask; });
        // The source answers its view through the owner accessor.
        put_word(SRC, SRC_VT);
        put_word(SRC + 4, VIEW);
        put_word(SRC_VT + 8, entry::element_owner_get.addr);
        // A view with an entity (health in its shared root) and a record.
        put_word(ENTITY, ENTITY_VT);
        put_word(ENTITY_VT - 12, 0);
        wrf(ENTITY + 84, 1.0f);
        set(VIEW, hudview::entity, ENTITY);
        set(VIEW, hudview::record, REC);
        // The test widget records what the panel asks of it.
        put_word(WIDGET, WIDGET_VT);
        put_words(WIDGET_VT + 8, {FN_DRAW, FN_RESET, FN_UPDATE});
        put_word(WIDGET_VT + 112, FN_NAMES);
        register_double(FN_DRAW, [](CpuContext& c, u32) { g_draws.push_back(c.a1()); });
        register_double(FN_RESET, [](CpuContext&, u32) { ++g_resets; });
        register_double(FN_UPDATE, [](CpuContext& c, u32) { g_updates.push_back(c.getf(12)); });
        register_double(FN_NAMES, [](CpuContext& c, u32) { hud_test::list_widget_names(c, c.a1(), g_widget_names); });
        entry::frame_time.set(0.25f);
        gcall<entry::hud_panel_construct>(ctx, PANEL, WIDGET, SRC);
    }
    u32 mask_word(u32 i) const { return rd32(PANEL + hudpanel::mask + 4 * i); }
    void watch(std::vector<u32> names) {
        for (u32 i = 0; i < names.size(); ++i) put_word(NAMES + 4 * i, names[i]);
        gcall<entry::hud_panel_watch>(ctx, PANEL, NAMES, NAMES + 4 * (u32)names.size());
    }
};

TEST_F(HudPanel, ConstructionAndTheEnableByHealth) {
    EXPECT_EQ(rd32(PANEL), entry::hud_panel_vtable);
    EXPECT_EQ(get(PANEL, hudpanel::enabled), 1u);
    EXPECT_EQ(get(PANEL, hudpanel::frames), 0u);
    for (u32 i = 0; i < hudpanel::MASK_WORDS; ++i) EXPECT_EQ(mask_word(i), 0u) << i;
    EXPECT_EQ(gcall<entry::hud_panel_context>(ctx, PANEL), VIEW);
    const struct {
        float health;
        u32 keep, want;
    } cases[] = {{0.0f, 0, 0}, {0.0f, 7, 1}, {-3.0f, 0, 0}, {0.5f, 0, 1}, {0.5f, 1, 1}, {NAN, 0, 1}};
    for (const auto& c : cases) {
        wrf(ENTITY + 84, c.health);
        g_keep = c.keep;
        gcall<entry::hud_panel_update>(ctx, PANEL);
        EXPECT_EQ(get(PANEL, hudpanel::enabled), c.want) << c.health << " keep " << c.keep;
    }
    // Without a source there is no view: the byte keeps its value.
    gcall<entry::hud_panel_construct>(ctx, PANEL, WIDGET, 0u);
    wrf(ENTITY + 84, 0.0f);
    gcall<entry::hud_panel_update>(ctx, PANEL);
    EXPECT_EQ(get(PANEL, hudpanel::enabled), 1u);
    EXPECT_EQ(gcall<entry::hud_panel_context>(ctx, PANEL), 0u);
}

TEST_F(HudPanel, RefreshWaitsForAWatchedChangeAndCountsTheFrames) {
    g_widget_names = {0x111, 0x333};
    watch({0x111, 0x222, 0x333, 0x111});
    EXPECT_EQ(mask_word(0), 0b1101u) << "the same name twice sets both positions";
    for (int i = 0; i < 3; ++i) gcall<entry::hud_panel_update>(ctx, PANEL);
    wr32(REC + hudrec::changes, 1u << 1);  // a change the panel does not watch
    gcall<entry::hud_panel_update>(ctx, PANEL);
    EXPECT_TRUE(g_updates.empty());
    EXPECT_EQ(get(PANEL, hudpanel::frames), 4u);
    wr32(REC + hudrec::changes, 1u << 2);
    gcall<entry::hud_panel_update>(ctx, PANEL);
    EXPECT_EQ(g_updates, std::vector<float>{4 * 0.25f});
    EXPECT_EQ(get(PANEL, hudpanel::frames), 1u);
    // The direct refresh resets and updates with one frame's time.
    g_updates.clear();
    EXPECT_EQ(gcall<entry::hud_panel_refresh>(ctx, PANEL), 1u);
    EXPECT_EQ(g_resets, 1u);
    EXPECT_EQ(g_updates, std::vector<float>{0.25f});
}

TEST_F(HudPanel, WatchWithoutTheWidgetsNamesOrWithoutAWidgetLeavesTheMaskClear) {
    g_widget_names = {0x999};
    watch({0x111, 0x222});
    for (u32 i = 0; i < hudpanel::MASK_WORDS; ++i) EXPECT_EQ(mask_word(i), 0u) << i;
    // A name far down the list lands in its own word.
    std::vector<u32> names(140, 0x5);
    names[37] = 0x999;
    watch(names);
    EXPECT_EQ(mask_word(1), 1u << 5);
    EXPECT_EQ(mask_word(0), 0u);
    gcall<entry::hud_panel_construct>(ctx, PANEL, 0u, SRC);
    put_word(PANEL + hudpanel::mask, 0xFFu);
    watch({0x999});
    EXPECT_EQ(mask_word(0), 0u);
    EXPECT_EQ(gcall<entry::hud_panel_refresh>(ctx, PANEL), 0u);
}

TEST_F(HudPanel, DrawAsksIsShownFirst) {
    gcall<entry::hud_panel_draw>(ctx, PANEL);
    gcall<entry::hud_panel_draw_b>(ctx, PANEL);
    EXPECT_EQ(g_draws, (std::vector<u32>{0x2002, 0x12002}));
    g_shown = 0;
    gcall<entry::hud_panel_draw>(ctx, PANEL);
    EXPECT_EQ(g_draws.size(), 2u);
}

TEST_F(HudPanel, AltKeepsTheBaseAndTheFileColoursOnlyForTheirPair) {
    gcall<entry::hud_panel_alt_construct>(ctx, PANEL, WIDGET, SRC);
    EXPECT_EQ(rd32(PANEL), entry::hud_panel_alt_vtable);
    EXPECT_EQ(get(PANEL, hudpanel::widget), WIDGET);
    EXPECT_EQ(get(PANEL, hudpanel::enabled), 1u);
    image_table_put(entry::hud_panel_colour_scale.addr, {bits(0.5f)});
    for (const auto& [a0, a1] : {std::pair{0u, 0xFFFFu}, std::pair{1u, 0u}}) {
        gcall<entry::hud_panel_file_colours>(ctx, a0, a1);
        EXPECT_EQ(rdf(entry::hud_panel_colours), 0.0f) << a0 << " " << a1;
    }
    gcall<entry::hud_panel_file_colours_ctor>(ctx);
    EXPECT_EQ(rdf(entry::hud_panel_colours), 40.0f);
    EXPECT_EQ(rdf(entry::hud_panel_colours + 16), 89.5f);
    EXPECT_EQ(rdf(entry::hud_panel_colours + 44), 127.5f);
}
}  // namespace
}  // namespace hud_panel_unit_test
