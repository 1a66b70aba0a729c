// The sprite and icon marker panels: the sprite shaped after the widget (colour packed without
// masking), one sprite drawn per point or entry at that point (the icon's pivot offset taken
// off), the panel's own sprite never moved, entries whose picture is missing skipped, and an
// empty source that still sets the render state.
#include <gtest/gtest.h>
#include <bit>
#include <vector>
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/sprite_quads.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/support/image_table.h"

namespace marker_panels_unit_test {
namespace {
using namespace render_test;

constexpr u32 S = 0x09400000u;
constexpr u32 PANEL = S, SRC = S + 0x100, SRC_VT = S + 0x140, VEC = S + 0x180, POINTS = S + 0x200;
constexpr u32 W = S + 0x400, WVT = S + 0x600, DESC = S + 0x700, LIST = 0x09000000u, FN = S + 0x2000;
constexpr u32 FN_VALUE = FN, FN_ZERO = FN + 4, FN_WIDGET = FN + 8;
constexpr u32 IMAGE_WIDGET = 1001;
constexpr u32 SPRITE = PANEL + 44;

u32 fbits(float f) { return std::bit_cast<u32>(f); }

class MarkerPanels : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        use_real_heap();
        mode_case_tables_put();
        put_words(entry::sprite_corner_order, {0, 1, 3, 2});
        entry::sprite_bias_rect.set(0.5f);
        entry::list_index.set(0);
        entry::view_current.set(entry::view_records);
        open_list(LIST);
        // The image's values: colour scale 255 with bias 0.5 for both panels, anchor factor 0.5.
        image_table_put(entry::sprite_marker_colour_scale.addr, {fbits(255.0f), fbits(0.5f), fbits(255.0f), fbits(0.5f)});
        image_table_put(entry::sprite_anchor_factor.addr, {fbits(0.5f)});
        // Both panels' tables reach the base's view lookup and (slot +44) the widget they follow.
        for (const u32 vt : {u32{entry::hud_sprite_marker_vtable}, u32{entry::hud_icon_marker_vtable}}) {
            image_table_put(vt + 36, {entry::hud_panel_context.addr});
            image_table_put(vt + 44, {FN_WIDGET});
        }
        register_double(FN_WIDGET, [](CpuContext& c, u32) { c.v0() = get(c.a0(), hudpanel::widget); });
        // A source outside any view whose value is the vector at VEC.
        put_word(SRC, SRC_VT);
        put_word(SRC_VT + 8, FN_ZERO);
        put_word(SRC_VT + 20, FN_VALUE);
        register_double(FN_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_VALUE, [](CpuContext& c, u32) { c.v0() = VEC; });
        put_words(VEC, {16, 0, POINTS});
        // An image widget: box (10, 20)-(30, 60), texture corners (0, 0)-(1, 1), no texture.
        put_word(W, WVT);
        put_word(W + 4, IMAGE_WIDGET);
        const float box[4] = {10, 20, 30, 60};
        for (u32 i = 0; i < 4; ++i) wrf(W + widget::bounds + 4 * i, box[i]);
        put_words(W + 168, {0, 0, fbits(1.0f), fbits(1.0f)});
        put_word(W + 156, 0xFFFFFFFFu);
        colour(1, 0.5f, 0, 1);
        put_word(WVT + 36, guest_entry_address(entry::widget_bounds_ptr));
    }
    void colour(float r, float g, float b, float a) {
        const float c[4] = {r, g, b, a};
        for (u32 i = 0; i < 4; ++i) wrf(W + 8 + 4 * i, c[i]);
    }
    void points(std::vector<std::vector<float>> ps, u32 stride) {
        put_word(VEC + 4, (u32)ps.size());
        for (u32 i = 0; i < ps.size(); ++i)
            for (u32 k = 0; k < ps[i].size(); ++k) wrf(POINTS + stride * i + 4 * k, ps[i][k]);
    }
    // The rectangles drawn so far: the two vertices (top-left, bottom-right) of each.
    std::vector<std::vector<u16>> drawn() const {
        std::vector<std::vector<u16>> out;
        for (u32 i = 0; i + 1 < entry::sprite_pool_count.get(); i += 2) {
            const u32 v = entry::sprite_pool + 10 * i;
            out.push_back({rd16(v + 4), rd16(v + 6), rd16(v + 14), rd16(v + 16)});
        }
        return out;
    }
};

TEST_F(MarkerPanels, SpritePanelTakesTheWidgetsLookAndDrawsAtEveryPoint) {
    gcall<entry::sprite_marker_panel_construct>(ctx, PANEL, W, SRC);
    EXPECT_EQ(rd32(PANEL), entry::hud_sprite_marker_vtable);
    // Colour components scaled, rounded away from zero and packed alpha first; a component past
    // 255 runs into the next byte.
    const struct {
        float r, g, b, a;
        u32 want;
    } colours[] = {{1, 0.5f, 0, 1, 0xFFFF8000u}, {2, 0, 0, 0, 0x01FE0000u}, {0, 0, 1, 0.5f, 0x800000FFu}};
    for (const auto& c : colours) {
        colour(c.r, c.g, c.b, c.a);
        gcall<entry::sprite_marker_panel_update>(ctx, PANEL);
        EXPECT_EQ(rd32(SPRITE + spr::COLOUR), c.want) << c.r << " " << c.g << " " << c.b << " " << c.a;
    }
    EXPECT_EQ(get(SPRITE, spr::texture), -1);
    // Each point gets the sprite with its anchor (the top edge's middle at factor 0.5) on it.
    points({{100, 50, 1}, {200, 10, 1}}, 12);
    gcall<entry::sprite_marker_panel_draw>(ctx, PANEL);
    EXPECT_EQ(drawn(), (std::vector<std::vector<u16>>{{90, 50, 110, 90}, {190, 10, 210, 50}}));
    EXPECT_EQ(rdf(SPRITE + spr::X), 10.0f) << "the panel's own sprite stays where the widget is";
}

TEST_F(MarkerPanels, EmptySourceStillSetsTheRenderState) {
    gcall<entry::sprite_marker_panel_construct>(ctx, PANEL, W, SRC);
    gcall<entry::sprite_marker_panel_update>(ctx, PANEL);
    set(u32{entry::render_state_block}, rsb::depth_test, u8{0});
    points({}, 12);
    gcall<entry::sprite_marker_panel_draw>(ctx, PANEL);
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(get(u32{entry::render_state_block}, rsb::depth_test), 1u);
    // A widget of another kind leaves the sprite as it was.
    put_word(W + 4, 1000);
    colour(0, 0, 0, 0);
    gcall<entry::sprite_marker_panel_update>(ctx, PANEL);
    EXPECT_EQ(rd32(SPRITE + spr::COLOUR), 0xFFFF8000u);
}

TEST_F(MarkerPanels, IconEntriesReuseTheirPictureAndSkipMissingOnes) {
    gcall<entry::banks_init>(ctx);
    guest_fill(DESC, 0, 56);
    put_word(DESC + 12, 0xFFFFFFFFu);
    put_words(DESC + 16, {0, 0, fbits(1.0f), fbits(1.0f)});
    put_word(DESC + 40, 5);
    ASSERT_EQ(gcall<entry::bank_register>(ctx, DESC), 0u);
    // The pivot at (1, 0.5) moves the icon half its width left of its point.
    wrf(W + widget::mode_params, 1.0f);
    wrf(W + widget::mode_params + 4, 0.5f);
    gcall<entry::icon_marker_panel_construct>(ctx, PANEL, W, SRC);
    EXPECT_EQ(rd32(PANEL), entry::hud_icon_marker_vtable);
    gcall<entry::icon_marker_panel_update>(ctx, PANEL);
    EXPECT_EQ(rdf(PANEL + 140), 10.0f);
    EXPECT_EQ(rdf(PANEL + 144), 0.0f);
    // Ids 5, 0 (image 5 again), 7 (not in the bank: skipped) and 0 (no picture any more).
    points({{100, 50, 1, 0}, {200, 10, 1, 0}, {300, 10, 1, 0}, {400, 10, 1, 0}}, 16);
    const u32 ids[4] = {5, 0, 7, 0};
    for (u32 i = 0; i < 4; ++i) put_word(POINTS + 16 * i + 12, ids[i]);
    gcall<entry::icon_marker_panel_draw>(ctx, PANEL);
    EXPECT_EQ(drawn(), (std::vector<std::vector<u16>>{{80, 50, 100, 90}, {180, 10, 200, 50}}));
}
}  // namespace
}  // namespace marker_panels_unit_test
