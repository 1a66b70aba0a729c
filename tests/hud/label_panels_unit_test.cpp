// The label marker panels: one edge marker carries the widget to every marker entry in turn and
// draws it there, the gauge child follows the entry's value only when it differs by more than the
// tolerance (clamped to its range), and a panel without a source owns nothing.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/hud/hud_view.h"
#include "game/libcxx/cxx_new.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/hud/notify_fixture.h"
#include "tests/support/image_table.h"

namespace label_panels_unit_test {
namespace {
using namespace notify_test;

constexpr u32 S = 0x09400000u;
constexpr u32 PANEL = S, SRC = S + 0x100, SRC_VT = S + 0x140, VEC = S + 0x180, ENTRIES = S + 0x200, VIEW = S + 0x300;
constexpr u32 W = S + 0x400, GAUGE = S + 0x600, KIDS = S + 0x800, WVT = S + 0x900, GVT = S + 0xB00, FN = S + 0x2000;
constexpr u32 FN_VIEW = FN, FN_VEC = FN + 4, FN_ADDR8 = FN + 8, FN_ONE = FN + 12, FN_LOAD = FN + 16, FN_ZERO = FN + 20;
constexpr u32 FN_FREE = FN + 24, FN_DRAW = FN + 28, FN_SET_POS = FN + 36, FN_COUNT = FN + 40;
constexpr u32 FN_AT = FN + 44, FN_GAUGE = FN + 48, FN_LOAD_WORD = FN + 52, FN_COLOUR = FN + 56;
constexpr u32 GAUGE_KEY = 0xC258DB49;

struct Seen {
    std::vector<std::pair<float, float>> draws;  // where the widget was drawn
    std::vector<float> gauge_updates, clamp_calls;
    std::vector<u32> colours;  // what the widget was coloured
};
inline Seen g_seen;

float box(u32 w, u32 i) { return rdf(w + widget::bounds + 4 * i); }

class LabelPanels : public NotifyFixture {
protected:
    void SetUp() override {
        NotifyFixture::SetUp();
        g_seen = {};
        entry::frame_time.set(0.25f);
        image_table_put(entry::label_gauge_tolerance.addr, {bits(0.01f)});
        // The edge marker's factors and the angle routine's bounds, as the edge marker's test.
        image_table_put(entry::edge_half.addr, {bits(0.5f), bits(-1.0f), bits(-1.0f), bits(0.5f)});
        image_table_put(entry::hud_cos_upper.addr, {bits(1.0f), bits(-1.0f), bits(6.2831855f)});
        // The image's tables: the edge marker's own operations, the position adapter's small
        // methods (owner, point address, has a point, loader: not built), its deleting destructor.
        image_table_put(entry::hud_edge_marker_vtable + 4, {entry::edge_marker_delete.addr});
        image_table_put(entry::hud_edge_marker_vtable + 16,
                        {entry::edge_marker_update.addr, entry::hud_panel_draw.addr, entry::edge_marker_is_shown.addr});
        image_table_put(entry::hud_edge_marker_vtable + 36, {entry::hud_panel_context.addr});
        image_table_put(entry::hud_edge_marker_vtable + 56, {FN_ZERO});
        const u32 pvt = entry::hud_position_adapter_vtable;
        image_table_put(pvt + 4, {FN_FREE});
        image_table_put(pvt + 8, {entry::element_owner_get.addr});
        image_table_put(pvt + 20, {FN_ADDR8});
        image_table_put(pvt + 32, {FN_ONE});
        image_table_put(pvt + 40, {FN_LOAD});
        register_double(FN_ADDR8, [](CpuContext& c, u32) { c.v0() = c.a0() + 8; });
        register_double(FN_ONE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(FN_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_LOAD, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 12; i += 4) wr32(c.a0() + 8 + i, rd32(c.a1() + i));
        });
        register_double(FN_FREE, [](CpuContext& c, u32) { gcall<entry::cxx_operator_delete>(c, c.a0()); });
        // The marker source of a view whose rectangle is the screen.
        put_word(SRC, SRC_VT);
        put_word(SRC_VT + 8, FN_VIEW);
        put_word(SRC_VT + 20, FN_VEC);
        register_double(FN_VIEW, [](CpuContext& c, u32) { c.v0() = VIEW; });
        register_double(FN_VEC, [](CpuContext& c, u32) { c.v0() = VEC; });
        const float r[4] = {0, 0, 480, 272};
        for (u32 i = 0; i < 4; ++i) wrf(VIEW + hudview::rect + 4 * i, r[i]);
        put_words(VEC, {8, 0, ENTRIES});
        // The widget (40 x 20) with its gauge child; a drawn widget reports where it is.
        put_words(WVT + 8, {FN_DRAW});
        put_words(WVT + 36, {guest_entry_address(entry::widget_bounds_ptr), 0, 0, 0, FN_SET_POS});
        put_words(WVT + 120, {FN_COUNT, FN_AT});
        put_words(GVT + 16, {FN_GAUGE});
        put_words(GVT + 36, {guest_entry_address(entry::widget_bounds_ptr)});
        put_words(GVT + 120, {FN_COUNT, FN_AT});
        register_double(FN_DRAW, [](CpuContext& c, u32) { g_seen.draws.push_back({box(c.a0(), 0), box(c.a0(), 1)}); });
        register_double(FN_GAUGE, [](CpuContext& c, u32) {
            g_seen.gauge_updates.push_back(c.getf(12));
            g_seen.clamp_calls.push_back(rdf(c.a0() + 248));  // the value the clamped store left
        });
        register_double(FN_SET_POS, [](CpuContext& c, u32) {
            const float dx = rdf(c.a1()) - box(c.a0(), 0), dy = rdf(c.a1() + 4) - box(c.a0(), 1);
            for (u32 i = 0; i < 4; ++i) wrf(c.a0() + widget::bounds + 4 * i, box(c.a0(), i) + (i % 2 == 0 ? dx : dy));
        });
        register_double(FN_COUNT, [](CpuContext& c, u32) { c.v0() = get(c.a0(), widget::child_count); });
        register_double(FN_AT, [](CpuContext& c, u32) {
            c.v0() = c.a1() < get(c.a0(), widget::child_count) ? rd32(get(c.a0(), widget::children) + 4 * c.a1()) : 0u;
        });
        put_word(W, WVT);
        const float wb[4] = {0, 0, 40, 20};
        for (u32 i = 0; i < 4; ++i) wrf(W + widget::bounds + 4 * i, wb[i]);
        put_word(GAUGE, GVT);
        put_word(GAUGE + 4, 2009);
        put_word(GAUGE + 52, GAUGE_KEY);
        const float g[3] = {5, 1, 10};  // value, minimum, maximum
        for (u32 i = 0; i < 3; ++i) wrf(GAUGE + 248 + 4 * i, g[i]);
        put_word(KIDS, GAUGE);
        set(W, widget::children, KIDS);
        set(W, widget::child_count, (u16)1);
    }
    void entries(std::vector<std::vector<float>> es) {
        put_word(VEC + 4, (u32)es.size());
        for (u32 i = 0; i < es.size(); ++i)
            for (u32 k = 0; k < 4; ++k) wrf(ENTRIES + 16 * i + 4 * k, es[i][k]);
    }
};

TEST_F(LabelPanels, WidgetIsDrawnAtEveryEntryAndTheGaugeFollowsOutsideTheTolerance) {
    const u32 p = gcall<entry::cxx_operator_new>(ctx, 60u);
    gcall<entry::label_panel_a_construct>(ctx, p, W, SRC);
    EXPECT_EQ(rd32(p), entry::hud_label_panel_a_vtable);
    EXPECT_EQ(rd32(p + 56), GAUGE);
    entries({});
    gcall<entry::label_panel_a_draw>(ctx, p);
    EXPECT_TRUE(g_seen.draws.empty());
    // The first value is the gauge's own (within 0.01): untouched; the second is below the
    // minimum and stored as the minimum, with one gauge update at the frame time.
    entries({{100, 50, 1, 5.005f}, {200, 60, 1, 0.5f}, {300, 70, 1, 20.0f}});
    gcall<entry::label_panel_a_draw>(ctx, p);
    EXPECT_EQ(g_seen.draws, (std::vector<std::pair<float, float>>{{100, 50}, {200, 60}, {300, 70}}));
    EXPECT_EQ(g_seen.clamp_calls, (std::vector<float>{1.0f, 10.0f}));
    EXPECT_EQ(g_seen.gauge_updates, (std::vector<float>{0.25f, 0.25f}));
    EXPECT_EQ(rdf(GAUGE + 248), 10.0f) << "the last value, above the maximum";
    gcall<entry::label_panel_a_delete>(ctx, p);
    // Without a source the panel owns nothing and draws nothing.
    const u32 bare = gcall<entry::cxx_operator_new>(ctx, 60u);
    gcall<entry::label_panel_a_construct>(ctx, bare, W, 0u);
    EXPECT_EQ(rd32(bare + 40), 0u);
    EXPECT_EQ(rd32(bare + 52), 0u);
    g_seen.draws.clear();
    gcall<entry::label_panel_a_draw>(ctx, bare);
    EXPECT_TRUE(g_seen.draws.empty());
    gcall<entry::label_panel_a_delete>(ctx, bare);
}
TEST_F(LabelPanels, TrackedMarkerTakesEachEntrysPlaceAndColour) {
    // The value adapter's and the tracked marker's and colour binding's tables as the image holds
    // them; the widget reports the colours it is given.
    const u32 vvt = entry::hud_value_adapter_vtable;
    image_table_put(vvt + 4, {FN_FREE});
    image_table_put(vvt + 8, {entry::element_owner_get.addr});
    image_table_put(vvt + 20, {FN_ADDR8});
    image_table_put(vvt + 40, {FN_LOAD_WORD});
    register_double(FN_LOAD_WORD, [](CpuContext& c, u32) { wr32(c.a0() + 8, rd32(c.a1())); });
    for (const u32 vt : {u32{entry::hud_tracked_marker_vtable}, u32{entry::hud_colour_binding_vtable}}) {
        image_table_put(vt + 36, {entry::hud_panel_context.addr});
        image_table_put(vt + 56, {FN_ZERO});
    }
    image_table_put(entry::hud_tracked_marker_vtable + 4, {entry::tracked_marker_delete.addr});
    image_table_put(entry::hud_tracked_marker_vtable + 16, {entry::tracked_marker_update.addr, entry::tracked_marker_draw.addr});
    image_table_put(entry::hud_colour_binding_vtable + 4, {entry::colour_binding_delete.addr});
    image_table_put(entry::hud_colour_binding_vtable + 16, {entry::colour_binding_update.addr});
    put_word(WVT + 76, FN_COLOUR);
    register_double(FN_COLOUR, [](CpuContext& c, u32) { g_seen.colours.push_back(c.a1()); });
    const u32 p = gcall<entry::cxx_operator_new>(ctx, 56u);
    gcall<entry::label_panel_b_construct>(ctx, p, W, SRC);
    EXPECT_EQ(rd32(p), entry::hud_label_panel_b_vtable);
    entries({{100, 50, 1, 0}, {200, 60, 1, 0}});
    put_word(ENTRIES + 12, 0xFF0000FFu);
    put_word(ENTRIES + 28, 0xFF00FF00u);
    gcall<entry::label_panel_b_draw>(ctx, p);
    EXPECT_EQ(g_seen.draws, (std::vector<std::pair<float, float>>{{100, 50}, {200, 60}}));
    EXPECT_EQ(g_seen.colours, (std::vector<u32>{0xFF0000FFu, 0xFF00FF00u}));
    gcall<entry::label_panel_b_delete>(ctx, p);
}
}  // namespace
}  // namespace label_panels_unit_test
