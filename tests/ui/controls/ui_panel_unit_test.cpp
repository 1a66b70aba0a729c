// The panel control on the real game heap and UI event routing: built and loaded unselectable,
// drawing every child whatever its own state (plain widgets in the normal state, controls by
// their own), picking through its children only, colouring its whole subtree, and handing a
// closed event to each child straight away. The class tables are the test image's, holding the
// built routines of the control base, the panel and the plain widget.
#include <string>
#include <vector>
#include "game/ui/controls/ui_panel.h"
#include "game/engine/streams.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/controls/entries.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace frontend_ui_panel_unit_test {
namespace {
using namespace widget_records_test;
namespace uc = ui_control;

// The tables sit 0x400 bytes apart. The last slot written in any of them is the colour slot at
// 0xF0, so no table runs into the next.
constexpr u32 PANEL_TABLE = 0x093A0000u, CONTROL_TABLE = 0x093A0400u, CHILD_TABLE = 0x093A0800u;
// A drawing and a close hook that note what they were given: the image's routines of a widget
// class and a control class not built here.
constexpr u32 CHILD_DRAW = 0x09100520u, CLOSE_NOTED = 0x09100530u;
// Byte offsets from the start of a class table. SetUp uses the same constants twice, to place
// routines in the tables and to fill the slot entries, so the two always agree.
constexpr u32 HANDLE_EVENT_SLOT = 0x98, ON_EVENT_SLOT = 0xA0, HIT_SLOT = 0xA8, PICK_SLOT = 0xB0, ADD_CHILD_SLOT = 0xBC,
              SET_NAME_SLOT = 0xC0, SET_ACTIVE_SLOT = 0xC4, COLOUR_SLOT = 0xF0;
// FLAGS lies clear of the state bits. The draw test passes it alone and expects it back joined
// with a state, which shows that a child receives the caller's other bits unchanged.
constexpr u32 CONTROL_TYPE = 2003, FLAGS = 0x10000;

// Both doubles append here in call order, so comparing the whole list checks order as well as
// content.
std::vector<std::string> g_log;
using Strings = std::vector<std::string>;
std::string num(u32 v) { return std::to_string(v); }
u32 addr(const GuestEntry& e) { return guest_entry_address(e); }

// Builds small widget trees from three classes: panels, controls of another class, and plain
// widgets. The classes differ only in their tables, so a difference in behaviour between two nodes
// comes from the routines SetUp placed there.
class UiPanelTest : public WidgetRecordsFixture {
protected:
    void SetUp() override {
        WidgetRecordsFixture::SetUp();
        g_log.clear();
        // Fills the hooks these tests leave without behaviour. It is also a plain widget's event
        // handler, so such a widget adds nothing to the log when an event reaches it.
        const u32 no = addr(entry::ui_value_false);
        for (const u32 t : {PANEL_TABLE, CONTROL_TABLE, CHILD_TABLE})
            image_table_put(t + 0x78, {addr(entry::widget_child_count), addr(entry::widget_child_at)});
        // The panel's class.
        image_table_put(PANEL_TABLE + 0x04, {addr(entry::panel_destroy_and_free), addr(entry::panel_draw)});
        image_table_put(PANEL_TABLE + 0x10, {addr(entry::ui_control_update)});
        image_table_put(PANEL_TABLE + HANDLE_EVENT_SLOT, {addr(entry::ui_control_dispatch)});
        image_table_put(PANEL_TABLE + ON_EVENT_SLOT, {addr(entry::ui_control_handle_event)});
        image_table_put(PANEL_TABLE + HIT_SLOT, {addr(entry::widget_hit_test)});
        image_table_put(PANEL_TABLE + PICK_SLOT, {addr(entry::widget_pick_children)});
        // A list fills consecutive words, so the second routine lands at 0xC0, which is
        // SET_NAME_SLOT.
        image_table_put(PANEL_TABLE + ADD_CHILD_SLOT, {addr(entry::widget_child_add), addr(entry::widget_name_set)});
        image_table_put(PANEL_TABLE + COLOUR_SLOT, {addr(entry::widget_set_colour)});
        // Nine words from 0xC4 to 0xE4, ending short of the colour slot at 0xF0. The third word,
        // at 0xCC, is the close hook; the control table holds its noting double at the same place.
        image_table_put(PANEL_TABLE + SET_ACTIVE_SLOT,
                        {addr(entry::control_active_set), addr(entry::ui_control_open_children), addr(entry::panel_close_hook), no, no,
                         no, addr(entry::control_focus_command_run), addr(entry::control_blur_command_run), no});
        // A control class of the control base's, whose close hook is noted.
        image_table_put(CONTROL_TABLE + 0x08, {addr(entry::ui_control_draw)});
        image_table_put(CONTROL_TABLE + HANDLE_EVENT_SLOT, {addr(entry::ui_control_dispatch)});
        image_table_put(CONTROL_TABLE + ON_EVENT_SLOT, {addr(entry::ui_control_handle_event)});
        image_table_put(CONTROL_TABLE + HIT_SLOT, {addr(entry::widget_hit_test)});
        // Unlike the panel, this class can answer a pick with itself; the pick test relies on that
        // contrast.
        image_table_put(CONTROL_TABLE + PICK_SLOT, {addr(entry::ui_control_pick)});
        // Controls and plain widgets take the packed setter, which colours the widget alone. Only
        // the panel's table holds the setter that goes on to the children.
        image_table_put(CONTROL_TABLE + COLOUR_SLOT, {addr(entry::widget_colour_set_packed)});
        image_table_put(CONTROL_TABLE + SET_ACTIVE_SLOT,
                        {addr(entry::control_active_set), addr(entry::ui_control_open_children), CLOSE_NOTED, no, no, no, no, no, no});
        // Plain widgets whose drawing is noted.
        image_table_put(CHILD_TABLE + 0x08, {CHILD_DRAW});
        image_table_put(CHILD_TABLE + HANDLE_EVENT_SLOT, {no});
        image_table_put(CHILD_TABLE + HIT_SLOT, {addr(entry::widget_hit_test)});
        image_table_put(CHILD_TABLE + PICK_SLOT, {addr(entry::widget_pick_children)});
        image_table_put(CHILD_TABLE + COLOUR_SLOT, {addr(entry::widget_colour_set_packed)});
        // Notes the widget's id and the mask in the second argument, so a test sees which state
        // the parent chose for it.
        register_double(CHILD_DRAW, [](CpuContext& c, u32) {
            g_log.push_back("draw " + num(get(c.a0(), widget::id)) + " with " + num(c.a1()));
        });
        // Records the event's target and sender as they arrive, which shows whether the parent
        // addressed it afresh for each child. It returns 1 as its result.
        register_double(CLOSE_NOTED, [](CpuContext& c, u32) {
            const u32 e = c.a1();
            g_log.push_back("closed " + num(get(c.a0(), widget::id)) + ": kind " + num(get(e, ui_event::kind)) + " to " +
                            num((u32)get(e, ui_event::target_id)) + " from " + num((u32)get(e, ui_event::sender_id)));
            c.v0() = 1;
        });
        entry::widget_handle_event_slot.set(HANDLE_EVENT_SLOT);
        entry::widget_on_event_slot.set(ON_EVENT_SLOT);
        entry::widget_hit_test_slot.set(HIT_SLOT);
        entry::widget_pick_slot.set(PICK_SLOT);
        entry::widget_add_child_slot.set(ADD_CHILD_SLOT);
        entry::widget_set_name_slot.set(SET_NAME_SLOT);
        entry::widget_colour_set_slot.set(COLOUR_SLOT);
        entry::control_set_active_slot.set(SET_ACTIVE_SLOT);
        // The init routines take their class table from these entries, so they must be set before
        // a test builds its first widget.
        entry::widget_vtable.set(CHILD_TABLE);
        entry::control_vtable.set(CONTROL_TABLE);
        entry::control_2006_vtable.set(PANEL_TABLE);
        image_table_put(entry::widget_packed_colour_scale.addr, {f2u(1.0f / 255.0f)});
        entry::widget_colour_unit.set(1.0f / 255.0f);
    }

    // A parent of 0 leaves the panel as the root of its tree.
    u32 panel(u32 id, u32 parent = 0) {
        const u32 p = heap(ui_panel::size);
        gcall<entry::panel_init>(ctx, p);
        set(p, widget::id, id);
        if (parent != 0) gcall<entry::widget_child_add>(ctx, parent, p);
        return p;
    }
    u32 control(u32 id, u32 parent) {
        const u32 c = heap(uc::size);
        gcall<entry::screen_base_init>(ctx, c);
        set(c, widget::type_id, CONTROL_TYPE);
        set(c, widget::id, id);
        gcall<entry::widget_child_add>(ctx, parent, c);
        return c;
    }
    // The flags are the states in which a control draws this child: one given FOCUSED is skipped
    // while its control is NORMAL. A panel does not consult them.
    u32 plain(u32 id, u32 parent, u32 flags = 0) {
        const u32 w = heap(widget::size);
        gcall<entry::widget_base_init>(ctx, w);
        set(w, widget::id, id);
        set(w, widget::flags, flags);
        gcall<entry::widget_child_add>(ctx, parent, w);
        return w;
    }
    static void bounds_put(u32 w, float x0, float y0, float x1, float y1) {
        const float b[4] = {x0, y0, x1, y1};
        for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, b[i]);
    }
    static std::vector<float> colour(u32 w) {
        std::vector<float> c;
        for (u32 i = 0; i < 4; ++i) c.push_back(rdf(w + widget::colour + 4 * i));
        return c;
    }
};

TEST_F(UiPanelTest, BuiltAndLoadedUnselectableUnlessAlwaysSelectable) {
    const u32 p = panel(1);
    EXPECT_EQ(get(p, widget::vtable), PANEL_TABLE);
    EXPECT_EQ(get(p, widget::type_id), ui_panel::TYPE);
    EXPECT_EQ(get(p, uc::selectable), 0u);
    EXPECT_EQ(get(p, uc::state), uc::NORMAL);
    // The record says selectable both times; only the last byte differs. The panel must drop the
    // first setting yet stay focusable through the second.
    for (const u8 always : {u8{0}, u8{1}}) {
        SCOPED_TRACE(always);
        // The Widget part (version 20), the control part (version 3) saying selectable, no children.
        Bytes b;
        b.word(20).text("panel").f32(1).f32(1).f32(1).f32(1).f32(0).f32(10).f32(0).f32(10);
        b.word(7u + always).word(0).word(0).word(1);
        for (int i = 0; i < 7; ++i) b.word(0);
        b.raw({0, 0});
        for (int i = 0; i < 7; ++i) b.word(0);
        b.word(3).word(0).word(0).word(0).word(0).word(1).word(1).raw({1, always});
        // No children, then a marker word. Reading the marker next proves that the load consumed
        // the record exactly, neither short nor over.
        b.word(0).word(0xABCD);
        // Built with id 0, so the 7 or 8 found afterwards can only come from the record.
        const u32 w = panel(0);
        const u32 s = stream_of(b);
        gcall<entry::panel_load>(ctx, w, s, 0u, 0u);
        EXPECT_EQ(stream_word(ctx, s), 0xABCDu) << "children read after the control record";
        EXPECT_EQ(get(w, widget::id), 7u + always);
        EXPECT_EQ(get(w, uc::selectable), 0u);
        EXPECT_EQ(uc::focusable(w), always == 1);
        gcall_virtual(ctx, w, widget::destroy_and_free);
    }
}

TEST_F(UiPanelTest, DrawsEveryChildWhateverItsStatePlainOnesAsNormal) {
    const u32 p = panel(1);
    plain(10, p, uc::DISABLED);
    const u32 c = control(20, p);
    plain(21, c, uc::NORMAL);
    plain(22, c, uc::FOCUSED);
    plain(11, p, 0);
    struct Case {
        u32 panel_state, control_state;
        Strings drawn;
    };
    const auto with = [](u32 id, u32 st) { return "draw " + num(id) + " with " + num(st | FLAGS); };
    // In the second case the panel is disabled and the control focused. Widget 10 is still drawn
    // as normal although its flags name only DISABLED, 22 matches the control's state, 21 does
    // not, and 11 is drawn with no flags at all. In the third the disabled control matches neither
    // of its children, so only 10 and 11 remain.
    for (const Case& k : {Case{uc::NORMAL, uc::NORMAL, {with(10, uc::NORMAL), with(21, uc::NORMAL), with(11, uc::NORMAL)}},
                          Case{uc::DISABLED, uc::FOCUSED, {with(10, uc::NORMAL), with(22, uc::FOCUSED), with(11, uc::NORMAL)}},
                          Case{uc::FOCUSED, uc::DISABLED, {with(10, uc::NORMAL), with(11, uc::NORMAL)}}}) {
        SCOPED_TRACE(k.panel_state);
        g_log.clear();
        set(p, uc::state, k.panel_state);
        set(c, uc::state, k.control_state);
        gcall_virtual(ctx, p, widget::draw, FLAGS);
        EXPECT_EQ(g_log, k.drawn);
    }
    g_log.clear();
    ui_widgets::flags_put(p, widget::WF_HIDDEN_BY_CONDITION, true);
    gcall_virtual(ctx, p, widget::draw, FLAGS);
    EXPECT_TRUE(g_log.empty()) << "switched off by its conditions: no child either";
}

TEST_F(UiPanelTest, ColourReachesTheWholeSubtreeThroughEachChildsClass) {
    const u32 p = panel(1);
    const u32 a = plain(10, p);
    const u32 below_plain = plain(11, a);
    const u32 inner = panel(2, p);
    const u32 b = plain(20, inner);
    const u32 c = control(30, inner);
    const u32 below_control = plain(31, c);
    // One sample serves both untouched widgets, since they are built the same way and nothing has
    // coloured them yet.
    const std::vector<float> before = colour(below_plain);
    ui_widgets::call_at_slot(ctx, p, COLOUR_SLOT, 0xFF336600u);
    // Components follow the packed word from its top byte down: 0xFF gives 1.0, 0x33 is 51 / 255 =
    // 0.2, 0x66 is 0.4 and 0x00 is 0.
    const std::vector<float> want = {1.0f, 0x33 / 255.0f, 0x66 / 255.0f, 0.0f};
    for (const u32 w : {p, a, inner, b, c}) {
        SCOPED_TRACE(get(w, widget::id));
        const std::vector<float> got = colour(w);
        for (u32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
    }
    EXPECT_EQ(colour(below_plain), before) << "a plain widget keeps it to itself";
    EXPECT_EQ(colour(below_control), before) << "and so does a control of another class";
}

// The panel is made always selectable so that it qualifies as a target itself. The zeros below
// then come from its pick routine and not from a panel that could not be chosen anyway.
TEST_F(UiPanelTest, PicksOnlyThroughItsChildren) {
    const u32 p = panel(1);
    set(p, uc::always_selectable, u8{1});
    bounds_put(p, 0, 0, 100, 100);
    const u32 c = control(20, p);
    bounds_put(c, 10, 10, 30, 30);
    bounds_put(plain(21, c), 10, 10, 20, 20);
    bounds_put(plain(10, p), 50, 50, 60, 60);
    const u32 point = heap(8);
    struct Case {
        float x, y;
        u32 want;
    };
    // (15, 15) lies in both control 20 and its plain child 21, and the control is the answer. (55,
    // 55) hits only plain widget 10 and (80, 80) only the panel's own area, so both give 0, as
    // does (200, 200) outside everything.
    for (const Case& k : {Case{15, 15, c}, Case{55, 55, 0}, Case{80, 80, 0}, Case{200, 200, 0}}) {
        SCOPED_TRACE(k.x);
        wrf(point, k.x);
        wrf(point + 4, k.y);
        EXPECT_EQ(ui_widgets::call_at_slot(ctx, p, PICK_SLOT, point), k.want);
    }
    // The control base's pick would have answered for the panel itself.
    wrf(point, 15);
    wrf(point + 4, 15);
    EXPECT_EQ(gcall<entry::ui_control_pick>(ctx, p, point), p);
}

TEST_F(UiPanelTest, AClosedEventReachesEveryChildStraightAway) {
    const u32 p = panel(1);
    control(20, p);
    plain(10, p);
    const u32 inner = panel(2, p);
    control(30, inner);
    // Started after the tree is built and before the event is sent, so the count read at the end
    // covers just this delivery.
    ui_probe::start_queue(ctx);
    const u32 e = heap(ui_event::size);
    gcall<entry::ui_event_set>(ctx, e, 1u, 99u, uc::EV_CLOSED, 0u, 0u);
    EXPECT_EQ(gcall<entry::ui_control_handle_event>(ctx, p, e), 1u);
    // The incoming sender 99 appears nowhere: each panel sends its child an event addressed to
    // that child, with itself as sender. Control 20 hears from panel 1, while 30 hears from panel
    // 2, which passed the closing on in its turn. Plain widget 10 leaves no entry.
    EXPECT_EQ(g_log, (Strings{"closed 20: kind 8 to 20 from 1", "closed 30: kind 8 to 30 from 2"}));
    EXPECT_EQ(get(entry::ui_event_queue, ui_event_queue::count), 0u) << "nothing queued";
    ui_probe::stop_queue(ctx);
}
}  // namespace
}  // namespace frontend_ui_panel_unit_test
