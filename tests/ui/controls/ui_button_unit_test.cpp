// The push button on the real heap, console, UI object table, event queue and UI sounds, pressed
// through the real press: a press that opens another page with or without a way back, the back
// button that returns along its page's back link, a target control on the button's own page, the
// plain close, one pressing control per input step, the copy of its command list and the active
// switch of a primary button.
#include <string>
#include <vector>
#include "game/ui/controls/ui_button.h"
#include "game/libcxx/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/controls/entries.h"
#include "tests/ui/controls/control_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/ui_sound_bank.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace frontend_ui_button_unit_test {
namespace {
using namespace widget_records_test;
namespace ub = ui_button;

constexpr u32 OBJECT_TABLE = 0x093B0000u, BUTTON_TABLE = 0x093B0400u;
constexpr u32 ECHO_COMMAND = 0x09100700u;
// The page class's opening preparation and its bounds pair: the image's routines, outside what is
// built here.
constexpr u32 PREPARE = 0x08900E00u, BOUNDS_SET = 0x08900E20u;
constexpr u32 ENTRY_SLOT = 0xAC, SET_HIDDEN_SLOT = 0xB4, TICK_SLOT = 0xB8, ADD_CHILD_SLOT = 0xBC, SET_NAME_SLOT = 0xC0,
              SET_ACTIVE_SLOT = 0xC4;
constexpr u32 PRESS_SOUND = 81, PRIMARY_SOUND = 82;
// Pages: 101 where the buttons are (stops a back walk, keeps and closes on its back link), 102 and
// 103 elsewhere, closed. A page's id serves as its key, as a back link uses it.
constexpr u32 KEY1 = 101, KEY2 = 102, KEY3 = 103;
constexpr u32 PAGE_FLAGS = ui_object::UOB_RETURN_STOP | ui_object::UOB_REMEMBER_RETURN | ui_object::UOB_CLOSE_ON_BACK;

std::vector<std::string> g_log;
using Strings = std::vector<std::string>;
std::string num(u32 v) { return std::to_string(v); }

class UiButtonTest : public ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        g_log.clear();
        image_table_put(OBJECT_TABLE + 0x0C, {PREPARE});
        image_table_put(OBJECT_TABLE + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
        image_table_put(OBJECT_TABLE + 0x30, {BOUNDS_SET});
        for (const u32 t : {OBJECT_TABLE, BUTTON_TABLE})
            image_table_put(t + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        image_table_put(OBJECT_TABLE + ENTRY_SLOT, {guest_entry_address(entry::ui_value_false)});
        copy_operations_put(BUTTON_TABLE);
        // The button's class: its disabled switch, the empty per-frame hook, the child list and the
        // name, then its set-active operation.
        image_table_put(OBJECT_TABLE + ADD_CHILD_SLOT, {guest_entry_address(entry::widget_child_add)});
        image_table_put(BUTTON_TABLE + SET_HIDDEN_SLOT,
                        {guest_entry_address(entry::ui_control_set_inactive), guest_entry_address(entry::widget_op_empty_a),
                         guest_entry_address(entry::widget_child_add), guest_entry_address(entry::widget_name_set),
                         guest_entry_address(entry::ui_button_set_active)});
        entry::widget_set_hidden_slot.set(SET_HIDDEN_SLOT);
        entry::widget_tick_slot.set(TICK_SLOT);
        entry::widget_add_child_slot.set(ADD_CHILD_SLOT);
        entry::widget_set_name_slot.set(SET_NAME_SLOT);
        entry::control_set_active_slot.set(SET_ACTIVE_SLOT);
        register_double(PREPARE, [](CpuContext&, u32) {});
        register_double(BOUNDS_SET, [](CpuContext&, u32) {});
        entry::ui_object_entry_index_slot.set(ENTRY_SLOT);
        entry::widget_vtable.set(BUTTON_TABLE);
        entry::control_vtable.set(BUTTON_TABLE);
        entry::control_2001_vtable.set(BUTTON_TABLE);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        register_double(ECHO_COMMAND, [](CpuContext& c, u32) {
            g_log.push_back("echo " + num(c.a0()));
            c.v0() = 1;
        });
        gcall<entry::console_add_command_kind2>(ctx, wtext(ctx, "echo"), ECHO_COMMAND, 0u, 0u);
        ui_start(ub::SOUND_PRESS, PRESS_SOUND, ub::SOUND_PRIMARY, PRIMARY_SOUND);
        p1_ = page(KEY1, 101, true);
        p2_ = page(KEY2, 102, false);
        p3_ = page(KEY3, 103, false);
        screen(KEY1);
    }
    // The page the current entry shows as its screen, through the UI core's own setter.
    // The setter also holds the entry's input back for a step; a screen the test starts on keeps it.
    void screen(u32 key) {
        const u32 e = entry::ui_entries.get() + entry::ui_entry_index.get() * ui_entry::size;
        const u8 armed = get(e, ui_entry::input_armed);
        gcall<entry::ui_entry_screen_set>(ctx, key);
        set(e, ui_entry::input_armed, armed);
    }
    // The page's shown bit in the object table, as the opening and closing leave it.
    void shown(u32 key, bool on) {
        const u32 i = gcall<entry::ui_object_index_of>(ctx, key, 1u);
        wr8(entry::ui_object_flags + i, on ? ui_objects::UOF_VISIBLE : u8{0});
    }
    u32 page(u32 key, u32 id, bool open) {
        const u32 p = ui_probe::loaded_object(ctx, OBJECT_TABLE, key, id, PAGE_FLAGS);
        if (open) {
            shown(key, true);
            set(p, ui_object::ui_state, ui_object::OPEN);
        }
        return p;
    }
    // A button built by its constructor on `page`, with its options, target and commands ("" for none).
    u32 button(u32 page, u32 id, u32 options, u32 target = 0, const std::string& echo = "") {
        const u32 b = heap(ub::size);
        gcall<entry::ui_button_init>(ctx, b);
        set(b, widget::id, id);
        wr32(b + ub::options, options);
        wr32(b + ub::target_id, target);
        if (!echo.empty()) {
            const u32 list = b + ub::commands;
            gcall<entry::command_action_list_resize>(ctx, list, 1u);
            set(list, command_action_list::count, 1u);
            const u32 a = gcall<entry::command_action_list_at>(ctx, list, 0u);
            padded_put(a + command_action::command + ui_command::command, "echo");
            padded_put(a + command_action::command + ui_command::argument, echo);
        }
        gcall<entry::widget_child_add>(ctx, page, b);
        return b;
    }
    // The real press: a new input step, then the press bit.
    void press(u32 b) {
        entry::ui_input_claim.set(0);
        gcall<entry::control_activate>(ctx, b, 0x10u, 0u);
    }
    static Strings sounds() {
        Strings out;
        for (const u32 id : ui_sound_bank::voices_out()) out.push_back(id == PRESS_SOUND ? "press" : id == PRIMARY_SOUND ? "primary" : num(id));
        return out;
    }
    u32 p1_ = 0, p2_ = 0, p3_ = 0;
};

TEST_F(UiButtonTest, APressOpensItsTargetPageWithTheWayBackItsOptionsAsk) {
    struct Case {
        const char* name;
        u32 options;
        Strings events;
        i32 back;  // the back link the opened page gets
        bool p1_open_after;
    };
    set(p1_, ui_object::return_key, 77);  // where the button's own page goes back to
    const Case cases[] = {
        {"back to the button's page, which closes", ub::CLOSE_PAGE, {"opened 102", "closed 101"}, 101, false},
        {"its page stays open", 0, {"opened 102"}, 101, true},
        {"no way back", ub::NO_RETURN, {"opened 102"}, 0, true},
        {"the button's page's own way back", ub::PASS_RETURN, {"opened 102"}, 77, true},
    };
    u32 id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown(KEY1, true);
        shown(KEY2, false);
        screen(KEY1);  // the opening of the last case moved the screen on
        set(p1_, ui_object::ui_state, ui_object::OPEN);
        set(p2_, ui_object::return_key, 0);
        const size_t played = sounds().size();
        press(button(p1_, ++id, c.options, 102));
        EXPECT_EQ(ui_probe::events(ctx), c.events);
        EXPECT_EQ(get(p2_, ui_object::return_key), c.back);
        EXPECT_EQ(get(p1_, ui_object::ui_state) == ui_object::OPEN, c.p1_open_after);
        EXPECT_EQ(sounds().size(), played + 1) << "one press sound, the commands' none";
    }
    // Only a button of the page shown as the screen leads anywhere.
    screen(KEY3);
    shown(KEY2, false);
    press(button(p1_, 30, ub::CLOSE_PAGE, 102));
    EXPECT_EQ(ui_probe::events(ctx), Strings{});
}

TEST_F(UiButtonTest, ABackButtonReturnsAlongItsPagesBackLinkAndClosesIt) {
    // Page 102 was opened from 101 and is the screen now.
    shown(KEY1, false);
    set(p1_, ui_object::ui_state, ui_object::CLOSED);
    shown(KEY2, true);
    set(p2_, ui_object::ui_state, ui_object::OPEN);
    set(p2_, ui_object::return_key, 101);
    screen(KEY2);
    press(button(p2_, 20, ub::BACK | ub::CLOSE_PAGE));
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"opened 101", "closed 102"}));
    EXPECT_EQ(get(p2_, ui_object::return_key), 0) << "the link is used up";
    EXPECT_EQ(sounds(), Strings{"primary"});
    // A page that keeps no back links: the back button does nothing, without a sound.
    set(p3_, ui_object::ui_flags, 0u);
    shown(KEY3, true);
    set(p3_, ui_object::ui_state, ui_object::OPEN);
    set(p3_, ui_object::return_key, 101);
    press(button(p3_, 21, ub::BACK | ub::CLOSE_PAGE));
    EXPECT_EQ(ui_probe::events(ctx), Strings{});
    EXPECT_EQ(sounds(), Strings{"primary"});
}

TEST_F(UiButtonTest, ATargetOnItsOwnPageTakesTheFocusAndThePageStaysOpen) {
    button(p1_, 12, 0);
    press(button(p1_, 11, ub::CLOSE_PAGE, 12));
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"4 12", "5 11"}));
    EXPECT_EQ(get(p1_, ui_object::ui_state), ui_object::OPEN);
    EXPECT_EQ(sounds(), Strings{}) << "the move has no press sound";
    // A control of another page: that page opens with the focus on it, this one closes.
    button(p2_, 13, 0);
    press(button(p1_, 14, ub::CLOSE_PAGE, 13));
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"opened 102", "closed 101"}));
    EXPECT_EQ(get(p2_, ui_object::pending_focus_id), 13);
    // A target no widget has: nothing, not even a sound.
    set(p1_, ui_object::ui_state, ui_object::OPEN);
    shown(KEY1, true);
    press(button(p1_, 15, ub::CLOSE_PAGE, 999));
    EXPECT_EQ(ui_probe::events(ctx), Strings{});
    EXPECT_EQ(sounds(), Strings{"press"});
}

TEST_F(UiButtonTest, WithoutATargetAClosingButtonClosesItsPageWithItsSound) {
    struct Case {
        const char* name;
        u32 options;
        Strings events, sounds;
    };
    for (const Case& c : {Case{"plain", ub::CLOSE_PAGE, {"closed 101"}, {"press"}},
                          Case{"primary", ub::CLOSE_PAGE | ub::PRIMARY, {"closed 101"}, {"primary"}},
                          Case{"pressing itself: no sound", ub::CLOSE_PAGE | ub::AUTO_PRESS, {"closed 101"}, {}},
                          Case{"not closing", 0, {}, {}}}) {
        SCOPED_TRACE(c.name);
        set(p1_, ui_object::ui_state, ui_object::OPEN);
        shown(KEY1, true);
        const size_t played = sounds().size();
        press(button(p1_, 11, c.options));
        EXPECT_EQ(ui_probe::events(ctx), c.events);
        const Strings all = sounds();
        EXPECT_EQ(Strings(all.begin() + (long)played, all.end()), c.sounds);
    }
}

TEST_F(UiButtonTest, OneControlPressesPerInputStepAndRunsItsCommandEachTime) {
    const u32 first = button(p1_, 11, 0, 0, "1");
    const u32 second = button(p1_, 12, 0, 0, "2");
    entry::ui_input_claim.set(0);
    for (const u32 b : {first, second, first}) gcall<entry::control_activate>(ctx, b, 0x10u, 0u);
    EXPECT_EQ(g_log, (Strings{"echo 1", "echo 1"})) << "the second button is refused in that step";
    press(second);
    EXPECT_EQ(g_log.back(), "echo 2") << "the next step";
    EXPECT_EQ(g_log.size(), 3u);
}

TEST_F(UiButtonTest, ACopyGetsItsOwnCommandsAndTheSettings) {
    const u32 src = button(p1_, 11, ub::BACK | ub::PRIMARY, 55, "4");
    set(src, ub::show_delay, 1.5f);
    set(src, ub::auto_press_delay, 2.5f);
    const u32 dst = heap(ub::size);
    gcall<entry::ui_button_init>(ctx, dst);
    EXPECT_EQ(rd32(dst + ub::options), ub::CLOSE_PAGE);
    EXPECT_EQ(get(dst + ub::commands, command_action_list::items), 0u) << "a fresh button has no command entries";
    gcall<entry::ui_button_copy>(ctx, dst, src);
    EXPECT_EQ(rd32(dst + ub::options), ub::BACK | ub::PRIMARY);
    EXPECT_EQ(rd32(dst + ub::target_id), 55u);
    EXPECT_EQ(get(dst, ub::show_delay), 1.5f);
    EXPECT_EQ(get(dst, ub::auto_press_delay), 2.5f);
    ASSERT_EQ(get(dst + ub::commands, command_action_list::count), 1u);
    const u32 a = gcall<entry::command_action_list_at>(ctx, dst + ub::commands, 0u);
    EXPECT_NE(a, gcall<entry::command_action_list_at>(ctx, src + ub::commands, 0u)) << "its own entries";
    EXPECT_EQ(padded(a + command_action::command + ui_command::argument), "4");
    EXPECT_EQ(get(dst, widget::type_id), ub::TYPE);
}

TEST_F(UiButtonTest, APrimaryButtonIsItsPagesFirstChoiceWhileItCanTakeTheFocus) {
    const u32 primary = button(p1_, 11, ub::PRIMARY), plain = button(p1_, 12, 0), always = button(p1_, 13, ub::PRIMARY);
    set(always, ui_control::always_selectable, u8{1});
    struct Step {
        const char* name;
        u32 b;
        u32 active;
        i32 before, after;
    };
    for (const Step& k : {Step{"no longer focusable", primary, 0, 11, 0}, Step{"unchanged", primary, 0, 7, 7},
                          Step{"focusable again", primary, 0x101, 7, 11}, Step{"not primary", plain, 0, 7, 7},
                          Step{"always focusable", always, 0, 7, 7}}) {
        SCOPED_TRACE(k.name);
        set(p1_, ui_object::default_focus_id, k.before);
        gcall<entry::ui_button_set_active>(ctx, k.b, k.active);
        EXPECT_EQ(get(k.b, ui_control::active), k.active & 0xFFu);
        EXPECT_EQ(get(p1_, ui_object::default_focus_id), k.after);
    }
}
TEST_F(UiButtonTest, LoadsItsRecordByVersion) {
    struct Case {
        u32 v;
        u32 commands;  // how many the list has after the load
        float show, auto_press;
    };
    for (const Case& c : {Case{1, 1, 0, 0}, Case{2, 1, 0, 0}, Case{3, 1, 1.5f, 2.5f}, Case{0, 0, 0, 0}}) {
        SCOPED_TRACE(c.v);
        control_fixture::Record r;
        r.id = 40 + c.v;
        Bytes b = r.bytes();
        b.word(0);                        // no children
        b.word(77).word(ub::BACK | ub::PRIMARY);  // target, options
        if (c.v == 1) control_fixture::text_at(control_fixture::text_at(b.word(0), "echo"), "5");
        if (c.v >= 2) {
            b.word(1).word(1).word(0x20).word(command_action::REACTIVATE);  // list version 1, one entry
            control_fixture::text_at(control_fixture::text_at(b.word(0), "echo"), "5");
        }
        if (c.v >= 3) b.f32(c.show).f32(c.auto_press);
        const u32 w = heap(ub::size);
        gcall<entry::ui_button_init>(ctx, w);
        gcall<entry::ui_button_load>(ctx, w, stream_of(b), p1_, c.v);
        EXPECT_EQ(get(w, widget::id), 40 + c.v);
        EXPECT_EQ(rd32(w + ub::target_id), 77u);
        EXPECT_EQ(rd32(w + ub::options), ub::BACK | ub::PRIMARY);
        EXPECT_EQ(get(w + ub::commands, command_action_list::count), c.commands);
        if (c.commands != 0) {
            const u32 a = gcall<entry::command_action_list_at>(ctx, w + ub::commands, 0u);
            EXPECT_EQ(padded(a + command_action::command + ui_command::argument), "5");
            EXPECT_EQ(get(a, command_action::mask), c.v == 1 ? command_action::DEFAULT_MASK : 0x20u);
        }
        EXPECT_EQ(get(w, ub::show_delay), c.show);
        EXPECT_EQ(get(w, ub::auto_press_delay), c.auto_press);
        EXPECT_EQ(position(STREAM), (u32)b.v.size()) << "all of the record read";
    }
}

TEST_F(UiButtonTest, HooksOpenCloseFocusEnableAndPress) {
    const u32 b = button(p1_, 11, ub::PRIMARY, 0, "2");
    set(gcall<entry::command_action_list_at>(ctx, b + ub::commands, 0u), command_action::mask, 0x20u);
    padded_put(b + ui_control::blur_command + ui_command::command, "echo");
    padded_put(b + ui_control::blur_command + ui_command::argument, "9");
    const u32 e = heap(ui_event::size);
    set(b + widget::visibility, condition_set::disabled, u8{1});
    EXPECT_EQ(gcall<entry::ui_button_on_open>(ctx, b, e), 1u);
    EXPECT_EQ(get(p1_, ui_object::default_focus_id), 11);
    EXPECT_EQ(get(b + widget::visibility, condition_set::disabled), 0u) << "switched on";
    set(b + widget::visibility, condition_set::disabled, u8{1});
    EXPECT_EQ(gcall<entry::ui_button_on_close>(ctx, b, e), 1u);
    EXPECT_EQ(get(p1_, ui_object::default_focus_id), 0);
    EXPECT_EQ(get(b + widget::visibility, condition_set::disabled), 0u);

    EXPECT_EQ(gcall<entry::ui_button_on_blur>(ctx, b, e), 1u);
    EXPECT_EQ(get(b, ui_control::state), ui_control::FOCUS_OUT);
    EXPECT_EQ(g_log, Strings{"echo 9"});
    EXPECT_EQ(gcall<entry::ui_button_on_value>(ctx, b, e), 1u);

    // The button event presses with its bits while the button can take the focus.
    entry::ui_input_claim.set(0);
    set(e, ui_event::value, 0x20u);
    EXPECT_EQ(gcall<entry::ui_button_on_button>(ctx, b, e), 1u);
    EXPECT_EQ(g_log.back(), "echo 2");
    set(b, ui_control::active, u8{0});
    EXPECT_EQ(gcall<entry::ui_button_on_button>(ctx, b, e), 0u);
    EXPECT_EQ(g_log.size(), 2u) << "no press";

    // Focus gained: its focus command runs (with its own argument) and the focus is arriving.
    padded_put(b + ui_control::focus_command + ui_command::command, "echo");
    padded_put(b + ui_control::focus_command + ui_command::argument, "8");
    EXPECT_EQ(gcall<entry::ui_button_on_focus>(ctx, b, e), 1u);
    EXPECT_EQ(get(b, ui_control::state), ui_control::FOCUS_IN);
    EXPECT_EQ(g_log.back(), "echo 8");

    struct Enable {
        u32 value;
        u8 has_focus;
        u32 state;
    };
    for (const Enable& k : {Enable{0, 1, ui_control::DISABLED}, Enable{1, 1, ui_control::FOCUSED}, Enable{1, 0, ui_control::NORMAL}}) {
        SCOPED_TRACE(k.value * 10 + k.has_focus);
        set(b, ui_control::has_focus, k.has_focus);
        set(e, ui_event::value, k.value);
        EXPECT_EQ(gcall<entry::ui_control_on_enable>(ctx, b, e), 1u);
        EXPECT_EQ(get(b, ui_control::state), k.state);
    }
}

TEST_F(UiButtonTest, TheFrameSettlesItsStateAndPressesByDelayOrAnyButton) {
    set(p1_, ui_object::screen_time, 1.0f);  // how long the screen has been open
    struct Case {
        const char* name;
        u32 options;
        float show, auto_press;
        u32 state;
        u32 last_buttons;
        u32 state_after;
        bool off;
        Strings log;
    };
    const u32 N = ui_control::NORMAL, F = ui_control::FOCUSED, P = ui_control::PRESSED;
    const Case cases[] = {
        {"the focus arrives", 0, 0, 0, ui_control::FOCUS_IN, 0, F, false, {}},
        {"the focus leaves", 0, 0, 0, ui_control::FOCUS_OUT, 0, N, false, {}},
        {"a press is over", 0, 0, 0, P, 0, F, false, {}},
        {"off until its page was open long enough", 0, 2.0f, 0, N, 0, N, true, {}},
        {"presses itself once the delay is over", ub::AUTO_PRESS, 0, 0.5f, N, 0, P, false, {}},
        {"and then stays pressed", ub::AUTO_PRESS, 0, 0.5f, P, 0, P, false, {}},
        {"not before", ub::AUTO_PRESS, 0, 3.0f, N, 0, N, false, {}},
        {"any button presses it", ub::ANY_BUTTON, 0, 0, N, 0x20, N, false, {"echo 6"}},
        {"bits above 13 do not", ub::ANY_BUTTON, 0, 0, N, 0x4000, N, false, {}},
    };
    u32 id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        entry::ui_input_claim.set(0);
        set(gcall<entry::ui_current_entry_record>(ctx), ui_entry::last_buttons, c.last_buttons);
        const u32 b = button(p1_, ++id, c.options, 0, c.last_buttons != 0 ? "6" : "");
        if (c.last_buttons != 0) set(gcall<entry::command_action_list_at>(ctx, b + ub::commands, 0u), command_action::mask, 0x20u);
        set(b, ub::show_delay, c.show);
        set(b, ub::auto_press_delay, c.auto_press);
        set(b, ui_control::state, c.state);
        gcall<entry::ui_button_update>(ctx, b, 0.1f);
        EXPECT_EQ(get(b, ui_control::state), c.state_after);
        EXPECT_EQ(get(b + widget::visibility, condition_set::disabled) != 0, c.off);
        EXPECT_EQ(g_log, c.log);
    }
    // A focused button that can no longer take the focus hands it on along its first link.
    const u32 next = button(p1_, 31, 0);
    (void)next;
    const u32 b = button(p1_, 30, 0);
    gcall<entry::ui_control_set_link>(ctx, b, 2u, 31u);
    set(b, ui_control::state, F);
    set(b, ui_control::active, u8{0});
    gcall<entry::ui_button_update>(ctx, b, 0.1f);
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"4 31", "5 30"}));
}
}  // namespace
}  // namespace frontend_ui_button_unit_test
