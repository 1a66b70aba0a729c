// The check box on the real console, event queue and UI sounds: it follows its boolean variable
// every frame, a press flips it and writes the variable, its own pad handling when it takes the
// pad, the value events and requests other controls send, drawing by state and value, its
// record by version and its copy.
#include "game/ui/controls/ui_check_box.h"
#include "game/engine/streams.h"
#include "game/ui/widgets/text_widget.h"
#include "game/ui/controls/entries.h"
#include "tests/ui/controls/value_control_fixture.h"

namespace frontend_ui_check_box_unit_test {
namespace {
using namespace value_control_test;
using namespace widget_records_test;
namespace uc = ui_control;
namespace cb = ui_check_box;

class UiCheckBoxTest : public ValueControlFixture {
protected:
    void SetUp() override {
        ValueControlFixture::SetUp();
        install_class({addr(entry::control_active_set), addr(entry::check_box_open_hook), addr(entry::check_box_close_hook),
                       addr(entry::check_box_command_hook), addr(entry::check_box_report_hook),
                       addr(entry::check_box_button_hook), addr(entry::check_box_focus_gained_hook),
                       addr(entry::check_box_focus_lost_hook), addr(entry::check_box_enable_hook)},
                      {{0x04, addr(entry::check_box_destroy_and_free)},
                       {0x08, addr(entry::check_box_draw)},
                       {0x10, addr(entry::check_box_update)},
                       {HANDLE_INPUT_SLOT, addr(entry::check_box_handle_input)}});
        entry::control_2002_vtable.set(CLASS_TABLE);
    }
    // A check box made by its constructor, with this id, bound to `name` (none for "").
    u32 box(u32 id, const std::string& name = "", u32 options = 0) {
        const u32 c = heap(cb::size);
        gcall<entry::check_box_init>(ctx, c);
        set(c, widget::id, id);
        bounds_put(c, 0, 0, 10, 10);
        padded_put(c + cb::variable + cvar_binding::name, name);
        gcall<entry::widget_cvar_binding_resolve>(ctx, c + cb::variable);
        set(c, cb::options, options);
        return c;
    }
    void frame(u32 c) { gcall_virtual(ctx, c, widget::update, 0.016f); }
};

TEST_F(UiCheckBoxTest, FollowsItsVariableAndAPressFlipsAndWritesIt) {
    const u32 var = bool_variable("sound_on", false);
    const u32 c = box(7, "sound_on");
    EXPECT_EQ(get(c, widget::type_id), cb::TYPE);
    frame(c);
    EXPECT_EQ(get(c, cb::value), 0u) << "the variable is off";
    // The accept bit through the control base: a button event to itself, whose hook flips it.
    EXPECT_EQ(ui_widgets::call_at_slot(ctx, c, HANDLE_INPUT_SLOT, input(0x10)), 0x10u);
    EXPECT_EQ(taken_events(ctx), (Strings{"3 to 7 from 7 type 2002 = 16"}));
    EXPECT_EQ(deliver(c, uc::EV_BUTTON, 7, cb::TYPE, 0x10), 1u);
    EXPECT_EQ(get(c, cb::value), 1u);
    EXPECT_EQ(rd8(var), 1u) << "written to the variable";
    EXPECT_NE(get(c, widget::flags) & cb::WF_TOUCHED, 0u);
    EXPECT_EQ(sounds(), Strings{num(SLOT1_SOUND)});
    // A console line turns it off: the next frame shows it.
    wr8(var, 0);
    frame(c);
    EXPECT_EQ(get(c, cb::value), 0u);
    // Presses that are not the accept bit alone write the value but do not flip it.
    wr8(var, 1);
    EXPECT_EQ(deliver(c, uc::EV_BUTTON, 7, cb::TYPE, 0x11), 1u);
    EXPECT_EQ(get(c, cb::value), 0u);
    EXPECT_EQ(rd8(var), 0u);
    // A pointer click alone flips it.
    EXPECT_EQ(deliver(c, uc::EV_BUTTON, 7, cb::TYPE, uc::POINTER_CLICK), 1u);
    EXPECT_EQ(rd8(var), 1u);
    gcall_virtual(ctx, c, widget::destroy_and_free);
}

TEST_F(UiCheckBoxTest, ABoxWithoutANameKeepsItsValueAndAnUnknownNameReadsOff) {
    const u32 unbound = box(8, "");
    set(unbound, cb::value, u8{1});
    frame(unbound);
    EXPECT_EQ(get(unbound, cb::value), 1u);
    const u32 unknown = box(9, "no_such_thing");
    set(unknown, cb::value, u8{1});
    frame(unknown);
    EXPECT_EQ(get(unknown, cb::value), 0u);
}

TEST_F(UiCheckBoxTest, TakingThePadItselfTogglesOnTheSideBitsAndMovesOnUpAndDown) {
    struct Case {
        const char* name;
        u32 bits;
        bool point;
        bool up_link;
        u32 taken;
        u8 value;
        Strings events, sounds;
    };
    const u32 click = uc::POINTER_CLICK;
    const Case cases[] = {
        {"left flips", 0x4, false, true, 0x4, 1, {}, {num(SLOT3_SOUND)}},
        {"left and right flip once", 0xC, false, true, 0x4, 1, {}, {num(SLOT3_SOUND)}},
        {"up and left: up wins", 0x5, false, true, 0x1, 0, {"4 to 21 from 20 type 0 = 0", "5 to 20 from 20 type 0 = 0"}, {num(MOVE_SOUND)}},
        {"up without a link", 0x1, false, false, 0x1, 0, {}, {num(REFUSED_SOUND)}},
        {"a click on it", click, true, true, click, 1, {}, {num(SLOT3_SOUND)}},
        {"the accept bit is not its own", 0x10, false, true, 0, 0, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const u32 c = box(20, "", cb::DIRECT_TOGGLE);
        gcall<entry::widget_child_add>(ctx, page_, c);
        gcall<entry::widget_child_add>(ctx, page_, ui_probe::control(ctx, 21));
        if (k.up_link) gcall<entry::ui_control_set_link>(ctx, c, 2u, 21u);
        const size_t before = ui_sound_bank::voices_out().size();
        EXPECT_EQ(ui_widgets::call_at_slot(ctx, c, HANDLE_INPUT_SLOT, input(k.bits, k.point, 5, 5)), k.taken);
        EXPECT_EQ(get(c, cb::value), k.value);
        EXPECT_EQ(taken_events(ctx), k.events) << "no button event either way";
        const Strings all = sounds();
        EXPECT_EQ(Strings(all.begin() + (long)before, all.end()), k.sounds);
    }
}

TEST_F(UiCheckBoxTest, ValueEventsAndRequestsFromOtherControls) {
    const u32 var = bool_variable("shadows", false);
    const u32 c = box(30, "shadows");
    struct Case {
        const char* name;
        u32 kind, sender, type, value;
        u32 result;
        u8 value_after;
        Strings events;
    };
    const Case cases[] = {
        {"its own value event is not taken", 1, 30, 2002, 1, 0, 0, {}},
        {"one for another class changes nothing", 1, 31, 2009, 1, 1, 0, {}},
        {"any non-zero value checks it, whatever the command", 0x50001, 31, 2002, 5, 1, 1, {}},
        {"zero clears it", 1, 31, 2002, 0, 1, 0, {}},
        {"a request is answered to its sender", 2, 31, 0, 0, 1, 0, {"1 to 31 from 30 type 2002 = 0"}},
        {"its own request is not", 2, 30, 0, 0, 0, 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(deliver(c, k.kind, k.sender, k.type, k.value), k.result);
        EXPECT_EQ(get(c, cb::value), k.value_after);
        EXPECT_EQ(rd8(var), k.value_after);
        EXPECT_EQ(taken_events(ctx), k.events);
    }
    // Closing writes the value back only when the box asks for that.
    set(c, cb::value, u8{1});
    EXPECT_EQ(deliver(c, uc::EV_CLOSED, 1, 0, 0), 1u);
    EXPECT_EQ(rd8(var), 0u);
    ui_widgets::flags_put(c, cb::WF_WRITE_ON_CLOSE, true);
    EXPECT_EQ(deliver(c, uc::EV_CLOSED, 1, 0, 0), 1u);
    EXPECT_EQ(rd8(var), 1u);
    // Opening reads it again.
    wr8(var, 0);
    EXPECT_EQ(deliver(c, uc::EV_OPENED, 1, 0, 0), 1u);
    EXPECT_EQ(get(c, cb::value), 0u);
}

TEST_F(UiCheckBoxTest, DrawsTheChildrenOfItsStateWhoseTestsAcceptTheValue) {
    const u32 c = box(40);
    set(c, uc::state, uc::NORMAL);
    child(c, 41, uc::NORMAL);                 // the frame: no value tests
    const u32 tick = child(c, 42, uc::NORMAL);  // the tick: drawn only while checked
    // The image's numbers of the test kinds, where kind 1 compares for equality.
    u32 kind = 0;
    for (const GuestVar<u32>* k : {&entry::widget_value_test_always, &entry::widget_value_test_equal,
                                   &entry::widget_value_test_not_equal, &entry::widget_value_test_greater,
                                   &entry::widget_value_test_greater_equal, &entry::widget_value_test_less,
                                   &entry::widget_value_test_less_equal})
        image_table_put(k->addr, {kind++});
    set(tick, widget::point_count, 1u);
    wr32(tick + widget::points, 1);      // against 1
    wr32(tick + widget::points + 4, 1);  // test kind 1
    child(c, 43, uc::FOCUSED);                          // another state's
    const std::string drawn_with = " with " + num(0x1000 | uc::NORMAL);
    EXPECT_EQ(gcall<entry::widget_tests_pass>(ctx, tick, 1u), 1u);
    for (const u8 v : {u8{0}, u8{1}}) {
        SCOPED_TRACE(v);
        g_drawn.clear();
        set(c, cb::value, v);
        gcall_virtual(ctx, c, widget::draw, 0x1000u);
        EXPECT_EQ(g_drawn, v == 0 ? Strings{"41" + drawn_with} : (Strings{"41" + drawn_with, "42" + drawn_with}));
    }
    ui_widgets::flags_put(c, cb::WF_DRAWS_NOTHING, true);
    g_drawn.clear();
    gcall_virtual(ctx, c, widget::draw, 0u);
    EXPECT_TRUE(g_drawn.empty());
}
TEST_F(UiCheckBoxTest, ReadsItsRecordByVersionAndCopiesBindingAndOptions) {
    const u32 var = bool_variable("music", true);
    struct Case {
        u32 v;
        std::string name;
        u32 options;
    };
    u32 id = 50;
    for (const Case& k : {Case{0, DEFAULT_TEXT, 0}, Case{1, "music", 0}, Case{2, "music", 5}}) {
        SCOPED_TRACE(k.v);
        Bytes r = control_record(++id);
        r.word(0);  // no children
        if (k.v >= 1) text_at(r.word(0), "music");
        if (k.v >= 2) r.word(5);
        r.word(0xEEEEEEEEu);  // what follows the record
        const u32 c = heap(cb::size);
        gcall<entry::check_box_init>(ctx, c);
        load(entry::check_box_load, c, r, k.v);
        EXPECT_EQ(get(c, widget::id), id);
        EXPECT_EQ(padded(c + cb::variable + cvar_binding::name), k.name);
        EXPECT_EQ(get(c, cb::options), k.options);
        EXPECT_EQ(gcall<entry::check_box_option_test>(ctx, c, 4u), k.options != 0 ? 1u : 0u);
        EXPECT_EQ(stream_word(ctx, STREAM), 0xEEEEEEEEu) << "nothing read past its fields";
        EXPECT_EQ(gcall<entry::ui_object_find_control>(ctx, page_, id), c);
    }
    // A copy takes the binding and the options, not the value: the next frame reads the variable.
    const u32 src = box(60, "music", 3);
    set(src, cb::value, u8{0});
    const u32 dst = box(61);
    gcall<entry::check_box_copy>(ctx, dst, src);
    EXPECT_EQ(get(dst, cb::options), 3u);
    EXPECT_EQ(get(dst, cb::value), 0u);
    frame(dst);
    EXPECT_EQ(get(dst, cb::value), 1u);
    wr8(var, 0);
    frame(dst);
    EXPECT_EQ(get(dst, cb::value), 0u);
}
}  // namespace
}  // namespace frontend_ui_check_box_unit_test
