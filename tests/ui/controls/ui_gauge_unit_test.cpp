// The gauge on the real heap, console, event queue and sprite drawing: the quad each fill
// direction draws for an empty, half and full bar (with and without the texture cut), the value
// setter at the ends of its range and on a range of no width, the layout record with its bounds,
// variable and parts, a bound console variable mirrored in the frame, and its value events.
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/ui/controls/ui_gauge.h"
#include "game/libcxx/entries.h"
#include "game/text/text.h"
#include "game/ui/entries.h"
#include "game/ui/controls/entries.h"
#include "tests/ui/controls/control_fixture.h"
#include "tests/support/image_table.h"
#include "tests/text/drawn_text.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/image_widget_setup.h"
#include "tests/ui/widgets/widget_layout_image.h"

namespace frontend_ui_gauge_unit_test {
namespace {
using namespace widget_records_test;
namespace ug = ui_gauge;
namespace gp = ui_gauge::part;

constexpr u32 GAUGE_TABLE = 0x093B0800u;
constexpr u32 LIST = 0x093D0000u, LIST_BYTES = 0x20000, MATRICES = 0x093F0000u;
constexpr u32 SET_HIDDEN_SLOT = 0xB4, ADD_CHILD_SLOT = 0xBC, SET_NAME_SLOT = 0xC0, SET_ACTIVE_SLOT = 0xC4;
constexpr u32 MASK = ui_control::NORMAL;
constexpr u32 GAUGE_ID = 50, BAR_ID = 51;
// The bar child's bounds: 100 wide, 40 high.
constexpr float BX0 = 10, BY0 = 20, BX1 = 110, BY1 = 60;
u32 addr(const GuestEntry& e) { return guest_entry_address(e); }

struct Quad {
    float x0, y0, x1, y1;  // corners 0 and 2 of the sprite
    float ua, va, ub, vb;
};

class UiGaugeTest : public ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        using namespace image_widget_setup;
        constants_put();
        tables_put();
        register_double(EXTRA_GET, extra_get_fn);
        register_double(TICK, tick_fn);
        for (const u32 t : {TABLE, BASE_TABLE, GAUGE_TABLE})
            image_table_put(t + 0x78, {addr(entry::widget_child_count), addr(entry::widget_child_at)});
        // The gauge's class as far as its frame, draw and record reach it.
        image_table_put(GAUGE_TABLE + 0x24, {addr(entry::widget_bounds_ptr)});
        image_table_put(GAUGE_TABLE + TICK_SLOT, {TICK});
        image_table_put(GAUGE_TABLE + SET_HIDDEN_SLOT,
                        {addr(entry::ui_control_set_inactive), 0u, addr(entry::widget_child_add), addr(entry::widget_name_set),
                         addr(entry::control_active_set)});
        entry::widget_set_hidden_slot.set(SET_HIDDEN_SLOT);
        entry::widget_add_child_slot.set(ADD_CHILD_SLOT);
        entry::widget_set_name_slot.set(SET_NAME_SLOT);
        entry::control_set_active_slot.set(SET_ACTIVE_SLOT);
        entry::control_vtable.set(GAUGE_TABLE);
        entry::gauge_vtable.set(GAUGE_TABLE);
        // The gauge's constants of the image (stand-ins: their values are not known here).
        drawn_text::sprite_list_open(ctx, LIST, LIST_BYTES, MATRICES);
        const u32 order[] = {0, 1, 3, 2};
        image_table_put(entry::sprite_corner_order, order, 4);
        for (auto v : {entry::sprite_bias_rect, entry::sprite_bias_quad, entry::sprite_bias_gradient}) v.set(0.5f);
        entry::sprite_pivot_fraction.set(0.5f);
        entry::list_index.set(1);
        ui_start(ui_control::SOUND_MOVE, 60, ui_control::SOUND_REFUSED, 64);
    }
    u32 gauge() {
        const u32 g = heap(ug::size);
        gcall<entry::gauge_init>(ctx, g);
        set(g, widget::id, GAUGE_ID);
        return g;
    }
    // An image child drawn in every state, with the whole texture (0, 0) to (1, 1).
    u32 bar(u32 g, u32 id = BAR_ID) {
        const u32 w = gcall<entry::image_widget_create>(ctx);
        set(w, widget::id, id);
        set(w, widget::flags, 0xFFu);
        const float b[4] = {BX0, BY0, BX1, BY1};
        for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, b[i]);
        for (u32 i = 0; i < 4; ++i) wrf(w + widget::colour + 4 * i, 1.0f);
        wrf(w + image_widget::uv0, 0.0f), wrf(w + image_widget::uv0 + 4, 0.0f);
        wrf(w + image_widget::uv1, 1.0f), wrf(w + image_widget::uv1 + 4, 1.0f);
        gcall<entry::widget_child_add>(ctx, g, w);
        return w;
    }
    Quad drawn() {
        const u32 s = entry::ui_sprite;
        return Quad{rdf(s + spr::X), rdf(s + spr::Y), rdf(s + spr::X + 8), rdf(s + spr::Y + 8),
                    rdf(s + spr::U), rdf(s + spr::V), rdf(s + spr::U + 8), rdf(s + spr::V + 8)};
    }
    void value_set(u32 g, float v) { gcall<entry::gauge_set_value>(ctx, g, v); }
    float value(u32 g) { return gcall_f<entry::gauge_value>(ctx, g); }
    u32 event(u32 kind, u32 param, i32 sender, u32 value) {
        const u32 e = heap(ui_event::size);
        gcall<entry::ui_event_set>(ctx, e, (u32)GAUGE_ID, (u32)sender, kind, param, value);
        return e;
    }
    // The events queued since the last call, as "kind target sender type value".
    std::vector<std::string> posted() {
        std::vector<std::string> out;
        while (const u32 e = gcall<entry::ui_event_next>(ctx))
            out.push_back(std::to_string(get(e, ui_event::kind)) + " " + std::to_string(get(e, ui_event::target_id)) + " " +
                          std::to_string(get(e, ui_event::sender_id)) + " " + std::to_string(get(e, ui_event::param)) + " " +
                          std::to_string(get(e, ui_event::value)));
        return out;
    }
};

// Each direction at an empty, half and full bar, against the rectangles worked out by hand; the
// cut texture follows the rectangle, the uncut one keeps its whole range.
TEST_F(UiGaugeTest, EachDirectionFillsItsShareFromItsEdge) {
    struct Case {
        u32 mode;
        float value;
        Quad want;
    };
    const Case cases[] = {
        {ug::FILL_RIGHT, 0.0f, {10, 20, 10, 60, 0, 0, 0, 1}},    {ug::FILL_RIGHT, 1.0f, {10, 20, 60, 60, 0, 0, 0.5f, 1}},
        {ug::FILL_RIGHT, 2.0f, {10, 20, 110, 60, 0, 0, 1, 1}},   {ug::FILL_LEFT, 0.0f, {110, 20, 110, 60, 1, 0, 1, 1}},
        {ug::FILL_LEFT, 1.0f, {60, 20, 110, 60, 0.5f, 0, 1, 1}}, {ug::FILL_LEFT, 2.0f, {10, 20, 110, 60, 0, 0, 1, 1}},
        {ug::FILL_UP, 0.0f, {10, 60, 110, 60, 0, 1, 1, 1}},      {ug::FILL_UP, 1.0f, {10, 40, 110, 60, 0, 0.5f, 1, 1}},
        {ug::FILL_UP, 2.0f, {10, 20, 110, 60, 0, 0, 1, 1}},      {ug::FILL_DOWN, 0.0f, {10, 20, 110, 20, 0, 0, 1, 0}},
        {ug::FILL_DOWN, 1.0f, {10, 20, 110, 40, 0, 0, 1, 0.5f}}, {ug::FILL_DOWN, 2.0f, {10, 20, 110, 60, 0, 0, 1, 1}},
        {7u, 1.0f, {10, 20, 110, 60, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        for (const u32 crop : {0u, ug::CROP}) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + " value " + std::to_string(c.value) + " crop " + std::to_string(crop));
            const u32 g = gauge();
            bar(g);
            gcall<entry::gauge_set_range>(ctx, g, 2.0f, 0.0f);
            gcall<entry::gauge_set_part>(ctx, g, 0u, BAR_ID, c.mode, crop);
            value_set(g, c.value);
            wr32(entry::ui_sprite + spr::first_colour.offset, 0);
            gcall<entry::gauge_draw>(ctx, g, MASK);
            const Quad q = drawn();
            EXPECT_EQ(q.x0, c.want.x0);
            EXPECT_EQ(q.y0, c.want.y0);
            EXPECT_EQ(q.x1, c.want.x1);
            EXPECT_EQ(q.y1, c.want.y1);
            const Quad uv = crop != 0 ? c.want : Quad{0, 0, 0, 0, 0, 0, 1, 1};
            EXPECT_FLOAT_EQ(q.ua, uv.ua);
            EXPECT_FLOAT_EQ(q.va, uv.va);
            EXPECT_FLOAT_EQ(q.ub, uv.ub);
            EXPECT_FLOAT_EQ(q.vb, uv.vb);
            EXPECT_EQ(get(entry::ui_sprite, spr::first_colour), 0xFFFFFFFFu) << "the child's colour, packed";
        }
    }
}

// Below, inside and above the range; a range of no width, and a value that is no number, give
// an empty bar rather than a fraction that is no number.
TEST_F(UiGaugeTest, TheFractionStaysBetweenEmptyAndFull) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float lo, hi, v, fraction;
    };
    const Case cases[] = {{0, 10, -1, 0}, {0, 10, 0, 0}, {0, 10, 2.5f, 0.25f}, {0, 10, 10, 1}, {0, 10, 11, 1},
                          {5, 5, 5, 0},   {5, 5, 4, 0},  {5, 5, 6, 1},         {0, 10, nan, 0}, {-inf, inf, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi) + " at " + std::to_string(c.v));
        const u32 g = gauge();
        gcall<entry::gauge_set_range>(ctx, g, c.lo, c.hi);
        set(g, ug::fraction, 0.5f);
        value_set(g, c.v);
        EXPECT_EQ(get(g, ug::fraction), c.fraction);
    }
    // A gauge whose range has no width draws nothing of its bar.
    const u32 g = gauge();
    bar(g);
    gcall<entry::gauge_set_range>(ctx, g, 3.0f, 3.0f);
    gcall<entry::gauge_set_part>(ctx, g, 0u, BAR_ID, ug::FILL_RIGHT, ug::CROP);
    value_set(g, 3.0f);
    gcall<entry::gauge_draw>(ctx, g, MASK);
    const Quad q = drawn();
    EXPECT_EQ(q.x1, q.x0);
    EXPECT_EQ(q.ub, 0.0f);
}

// The range setters keep the lower bound below the upper one, and the step within the range.
TEST_F(UiGaugeTest, RangeAndStepSettersKeepTheirRules) {
    const u32 g = gauge();
    EXPECT_EQ(gcall_f<entry::gauge_max_get>(ctx, g), 100.0f) << "the image's default upper bound";
    gcall<entry::gauge_set_max>(ctx, g, 0.0f);
    gcall<entry::gauge_set_min>(ctx, g, 100.0f);
    gcall<entry::gauge_set_step>(ctx, g, 101.0f);
    EXPECT_EQ(gcall_f<entry::gauge_min_get>(ctx, g), 0.0f);
    EXPECT_EQ(gcall_f<entry::gauge_max_get>(ctx, g), 100.0f);
    EXPECT_EQ(gcall_f<entry::gauge_step_get>(ctx, g), 0.0f);
    gcall<entry::gauge_set_step>(ctx, g, 25.0f);
    value_set(g, 50.0f);
    gcall<entry::gauge_increase>(ctx, g);
    EXPECT_FLOAT_EQ(value(g), 75.0f);
    gcall<entry::gauge_decrease>(ctx, g);
    gcall<entry::gauge_decrease>(ctx, g);
    gcall<entry::gauge_decrease>(ctx, g);
    gcall<entry::gauge_decrease>(ctx, g);
    EXPECT_FLOAT_EQ(value(g), 0.0f) << "held at the bottom";
}

// A part takes only an image child below the gauge; a part of another widget, or an index past
// the last, stays free, and a part's child is drawn as its share while others draw themselves.
TEST_F(UiGaugeTest, OnlyAnImageChildBecomesAPart) {
    const u32 g = gauge();
    const u32 image = bar(g);
    const u32 plain = heap(widget::size);
    gcall<entry::widget_base_init>(ctx, plain);
    set(plain, widget::id, 77u);
    gcall<entry::widget_child_add>(ctx, g, plain);
    gcall<entry::gauge_set_part>(ctx, g, 1u, 77u, ug::FILL_UP, 0u);
    gcall<entry::gauge_set_part>(ctx, g, 2u, 99u, ug::FILL_UP, 0u);
    gcall<entry::gauge_set_part>(ctx, g, 4u, BAR_ID, ug::FILL_UP, 0u);
    for (const u32 k : {1u, 2u, 3u}) EXPECT_EQ(get(ug::part_at(g, k), gp::id), 0u) << "part " << k;
    EXPECT_EQ(gcall<entry::gauge_part_at>(ctx, g, 4u), 0u);
    gcall<entry::gauge_set_part>(ctx, g, 3u, BAR_ID, ug::FILL_UP, ug::CROP);
    EXPECT_EQ(gcall<entry::gauge_part_index>(ctx, g, BAR_ID), 3u);
    EXPECT_EQ((i32)gcall<entry::gauge_part_index>(ctx, g, 77u), -1);
    // New texture corners reach the part when the gauge's bounds change; each child is fitted to
    // the new bounds first, through the layout operations of the test image's tables (the
    // children's bounds setter the base's).
    entry::widget_bounds_unit.set(1.0f);
    widget_layout_test::layout_constants_put();
    for (const u32 t : {image_widget_setup::TABLE, image_widget_setup::BASE_TABLE}) {
        widget_layout_test::layout_ops_put(t);
        image_table_put(t + widget::bounds_set.bytes, {addr(entry::widget_set_bounds_scaled)});
    }
    image_table_put(GAUGE_TABLE + widget_layout_test::CONTENT_OFFSET_SLOT, {addr(entry::widget_content_offset)});
    wrf(image + image_widget::uv1, 0.5f);
    const u32 rect = heap(16);
    gcall<entry::gauge_bounds_set>(ctx, g, rect);
    EXPECT_EQ(rdf(ug::part_at(g, 3) + gp::uv1), 0.5f);
}

// The layout record: a first bound not above the lower bound keeps the default upper one, the
// lower bound and step follow, the variable is bound, and the part entries bind what they can.
TEST_F(UiGaugeTest, TheRecordReadsBoundsVariableAndParts) {
    control_fixture::Record r;
    r.id = GAUGE_ID;
    Bytes b = r.bytes();
    b.word(0).f32(-1.0f).f32(-20.0f).f32(30.0f).word(0).text("gauge_level");
    b.word(0).word(0).word(0);
    b.word(88).word(ug::FILL_RIGHT).word(0);
    b.word(0).word(0).word(0);
    b.word(0).word(0).word(0);
    const u32 g = gauge();
    gcall<entry::gauge_load>(ctx, g, stream_of(b), 0u, 1u);
    EXPECT_EQ(get(g, ug::max_value), 100.0f);
    EXPECT_EQ(get(g, ug::min_value), -20.0f);
    EXPECT_EQ(get(g, ug::step), 30.0f);
    EXPECT_EQ(get(g, ug::bound), 1u);
    EXPECT_EQ(padded(g + ug::binding + cvar_binding::name), "gauge_level");
    EXPECT_EQ(get(ug::part_at(g, 1), gp::id), 0u) << "no child of that id";
    EXPECT_EQ(position(STREAM), (u32)b.v.size()) << "the whole record read";
}

// A bound float variable, and an integer one, drive the value in every update; an unbound gauge
// keeps what its events set.
TEST_F(UiGaugeTest, TheFrameMirrorsTheBoundVariable) {
    const u32 level = storage(4), count = storage(4);
    wrf(level, 2.5f);
    wr32(count, 8);
    ASSERT_NE(gcall<entry::console_add_float>(ctx, wtext(ctx, "level"), level, 0u, 0u, 0.0f, 10.0f), 0u);
    ASSERT_NE(gcall<entry::console_add_int>(ctx, wtext(ctx, "count"), count, 0u, 10u, 0u, 0u), 0u);
    struct Case {
        std::string name;
        float fraction_before, fraction_after;
    };
    const Case cases[] = {{"level", 0.25f, 0.75f}, {"count", 0.8f, 0.2f}, {"", 0.5f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 g = gauge();
        gcall<entry::gauge_set_range>(ctx, g, 0.0f, 10.0f);
        set(g, ug::fraction, 0.5f);
        if (!c.name.empty()) {
            gcall<entry::widget_cvar_binding_read>(ctx, g + ug::binding, stream_of(Bytes().word(0).text(c.name)));
            set(g, ug::bound, u8{1});
        }
        set(g, ui_control::state, ui_control::FOCUS_IN);
        gcall<entry::gauge_update>(ctx, g, 0.25f);
        EXPECT_FLOAT_EQ(get(g, ug::fraction), c.fraction_before);
        EXPECT_EQ(get(g, ug::frame_time), 0.25f);
        EXPECT_EQ(get(g, ui_control::state), ui_control::FOCUSED);
        wrf(level, 7.5f);
        wr32(count, 2);
        gcall<entry::gauge_update>(ctx, g, 0.25f);
        EXPECT_FLOAT_EQ(get(g, ug::fraction), c.fraction_after);
        wrf(level, 2.5f);
        wr32(count, 8);
    }
}

// The reset looks the variable up again before the Widget's reset; the scale flags and the
// anchors reach each part's image even where it sits below another child of the gauge.
TEST_F(UiGaugeTest, ResetFindsTheVariableAgainAndTheHandDownsReachThePartsImages) {
    const u32 later = storage(4);
    wr32(later, 3);
    const u32 plain = gauge();
    gcall<entry::widget_cvar_binding_read>(ctx, plain + ug::binding, stream_of(Bytes().word(0).text("later")));
    EXPECT_EQ(get(plain + ug::binding, cvar_binding::kind), -1) << "no such variable yet";
    ASSERT_NE(gcall<entry::console_add_int>(ctx, wtext(ctx, "later"), later, 0u, 10u, 0u, 0u), 0u);
    set(plain + widget::visibility, condition_set::disabled, u8{1});
    gcall<entry::gauge_reset>(ctx, plain);
    EXPECT_EQ(get(plain + ug::binding, cvar_binding::kind), 1) << "an integer variable now";
    EXPECT_NE(get(plain, widget::flags) & widget::WF_HIDDEN_BY_CONDITION, 0u) << "the Widget's reset ran";

    // A gauge whose bar image is the child of a plain child of the gauge.
    constexpr u32 MID_TABLE = 0x093B1000u;
    using namespace widget_layout_test;
    layout_constants_put();
    image_table_put(GAUGE_TABLE + LINKED_COUNT_SLOT, {addr(entry::widget_linked_count), addr(entry::widget_linked_at)});
    image_table_put(MID_TABLE + 0x78, {addr(entry::widget_child_count), addr(entry::widget_child_at)});
    image_table_put(MID_TABLE + SCALE_TOLD_SLOT, {addr(entry::widget_op_empty_a), addr(entry::widget_op_empty_b)});
    const u32 g = gauge();
    const u32 mid = heap(widget::size);
    gcall<entry::widget_base_init>(ctx, mid);
    set(mid, widget::vtable, MID_TABLE);
    set(mid, widget::id, 60u);
    gcall<entry::widget_child_add>(ctx, g, mid);
    const u32 image = bar(mid);
    gcall<entry::gauge_set_part>(ctx, g, 2u, BAR_ID, ug::FILL_UP, 0u);
    ASSERT_EQ(get(ug::part_at(g, 2), gp::id), BAR_ID);
    set(g, widget::scale_flags, 0x9u);
    set(g, widget::anchor_x, 3u);
    set(g, widget::anchor_y, 4u);
    gcall<entry::gauge_scale_flags_propagate>(ctx, g);
    EXPECT_EQ(get(mid, widget::scale_flags), 0x9u) << "the Widget's hand-down";
    EXPECT_EQ(get(image, widget::scale_flags), 0x9u) << "the part's image";
    EXPECT_EQ(get(image, widget::anchor_x), 0u) << "the scale hand-down leaves the anchors";
    gcall<entry::gauge_anchors_propagate>(ctx, g);
    EXPECT_EQ(get(mid, widget::anchor_x), 3u);
    EXPECT_EQ(get(image, widget::anchor_x), 3u);
    EXPECT_EQ(get(image, widget::anchor_y), 4u);
}

// Value events: its own are ignored; others set, step and ask for the value, and a request is
// answered to its sender.
TEST_F(UiGaugeTest, ValueEventsSetStepAndAnswer) {
    const u32 g = gauge();
    gcall<entry::gauge_set_range>(ctx, g, 0.0f, 10.0f);
    gcall<entry::gauge_set_step>(ctx, g, 1.0f);
    constexpr i32 OTHER = 9;
    EXPECT_EQ(gcall<entry::gauge_on_command>(ctx, g, event(ug::SET << 16 | 1, ug::TYPE, GAUGE_ID, 8u)), 0u);
    EXPECT_EQ(get(g, ug::fraction), 0.0f) << "its own event";
    EXPECT_EQ(gcall<entry::gauge_on_command>(ctx, g, event(ug::SET << 16 | 1, ug::TYPE, OTHER, 8u)), 1u);
    EXPECT_FLOAT_EQ(value(g), 4.0f) << "the value word times the set scale";
    gcall<entry::gauge_on_command>(ctx, g, event(ug::INCREASE << 16 | 1, ug::TYPE, OTHER, 0u));
    EXPECT_FLOAT_EQ(value(g), 5.0f);
    gcall<entry::gauge_on_command>(ctx, g, event(ug::DECREASE << 16 | 1, ug::TYPE, OTHER, 0u));
    gcall<entry::gauge_on_command>(ctx, g, event(ug::DECREASE << 16 | 1, ug::TYPE, OTHER, 0u));
    EXPECT_FLOAT_EQ(value(g), 3.0f);
    EXPECT_EQ(gcall<entry::gauge_on_command>(ctx, g, event(ug::SET << 16 | 1, 2009u, OTHER, 8u)), 1u);
    EXPECT_FLOAT_EQ(value(g), 3.0f) << "meant for another type";
    posted();
    gcall<entry::gauge_on_command>(ctx, g, event(ug::QUERY << 16 | 1, ug::TYPE, OTHER, 0u));
    EXPECT_EQ(gcall<entry::gauge_on_report>(ctx, g, event(2u, 0u, GAUGE_ID, 0u)), 0u);
    EXPECT_EQ(gcall<entry::gauge_on_report>(ctx, g, event(2u, 0u, OTHER, 0u)), 1u);
    EXPECT_EQ(posted(), (std::vector<std::string>{"1 9 50 2008 30", "1 9 50 2008 300"}));
    // Opening its page settles the gauge back to the normal state.
    set(g, ui_control::state, ui_control::FOCUSED);
    EXPECT_EQ(gcall<entry::gauge_on_open>(ctx, g, event(7u, 0u, 0, 0u)), 1u);
    EXPECT_EQ(get(g, ui_control::state), ui_control::NORMAL);
}
}  // namespace
}  // namespace frontend_ui_gauge_unit_test
