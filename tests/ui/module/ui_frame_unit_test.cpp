// The UI's frame with the real object table, entry array and binding record of the platform glue:
// the action bits read from the record, the swallowed step after a focus change, which pages of
// the entry take input, updates and draws (in which order), and a keyboard request through the
// system dialog driver. The pages' own operations are watched routines of the test; the binding
// record is the real binding set, its values as its last update left them or made by its real
// update from the keys held.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>
#include "game/ui/core/entries.h"
#include "game/console/entries.h"
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/engine/input_state.h"
#include "game/console/input/input.h"
#include "game/platform/entries.h"
#include "game/session/online/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "tests/platform/services_fixture.h"
#include "tests/platform/system_dialog_script.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"

namespace ui_frame_unit_test {
namespace {
using services_test::SCRATCH;
constexpr u32 PAGE_TABLE = 0x09340000u;
// The pages' operations in the test's class table, watched.
constexpr u32 DRAW = 0x08901E00u, UPDATE = 0x08901E10u, INPUT = 0x08901E20u, ENTRY_INDEX = 0x08901E30u, DONE = 0x08901E40u;
constexpr u32 EVENT = 0x08901E50u;
constexpr u32 INPUT_SLOT = 0xA4, ENTRY_SLOT = 0xAC, DONE_SLOT = 0xB4, EVENT_SLOT = 0xBC;
constexpr u32 EVENT_KIND = 7;  // any kind: the pages here only note that an event reached them
constexpr u32 OPEN = ui_object::OPEN, OPENING = ui_object::OPENING, CLOSING = ui_object::CLOSING;

std::vector<std::string> g_log;
std::map<u32, float> g_value;  // the binding record's logical inputs (absent: 0.0), put in its values
std::map<u32, u32> g_entry_of;  // the entry index of each page, by id (absent: 0)
std::string num(u32 v) { return std::to_string(v); }
using Strings = std::vector<std::string>;

class UiFrameTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        g_log.clear(), g_value.clear(), g_entry_of.clear();
        image_table_put(PAGE_TABLE + 0x08, {DRAW});
        image_table_put(PAGE_TABLE + 0x10, {UPDATE});
        image_table_put(PAGE_TABLE + INPUT_SLOT, {INPUT});
        image_table_put(PAGE_TABLE + ENTRY_SLOT, {ENTRY_INDEX});
        image_table_put(PAGE_TABLE + DONE_SLOT, {DONE});
        image_table_put(PAGE_TABLE + EVENT_SLOT, {EVENT});
        // Where the image keeps them (not known here).
        entry::widget_handle_input_slot.set(INPUT_SLOT);
        entry::ui_object_entry_index_slot.set(ENTRY_SLOT);
        entry::widget_keyboard_done_slot.set(DONE_SLOT);
        entry::widget_handle_event_slot.set(EVENT_SLOT);
        register_double(DRAW, [](CpuContext& c, u32) { g_log.push_back("draw " + num(get(c.a0(), widget::id)) + " " + num(c.a1())); });
        register_double(UPDATE, [](CpuContext& c, u32) {
            g_log.push_back("update " + num(get(c.a0(), widget::id)) + " " + std::to_string(c.getf(12)));
        });
        register_double(INPUT, [](CpuContext& c, u32) {
            const u32 r = c.a1();
            g_log.push_back("input " + num(get(c.a0(), widget::id)) + " " + num(get(r, ui_input::code)) + " " + num(get(r, ui_input::x)) +
                            num(get(r, ui_input::y)) + num(get(r, ui_input::has_point)));
        });
        register_double(ENTRY_INDEX, [](CpuContext& c, u32) { c.v0() = g_entry_of[get(c.a0(), widget::id)]; });
        register_double(DONE, [](CpuContext& c, u32) { g_log.push_back("done " + num(get(c.a0(), widget::id))); });
        // A page takes the event it is sent and notes it: where the note stands in the log is
        // where in the frame the real delivery ran.
        register_double(EVENT, [](CpuContext& c, u32) {
            g_log.push_back("event " + num(get(c.a0(), widget::id)) + " " + num(get(c.a1(), ui_event::kind)));
            c.v0() = 1;
        });
        // The binding record is the real one; its bindings' scale is the image's (1 here).
        entry::ui_binding_scale.set(1.0f);
        gcall<entry::ui_input_mapping_create>(ctx);
        gcall<entry::ui_entries_create>(ctx);
        entry_ = entry::ui_entries.get();
    }
    // A page of `id` in the table, in `state`; shown in its entry unless told otherwise.
    u32 page(u32 id, u32 state = OPEN, bool shown = true, u32 flags = ui_probe::DEFAULT_FLAGS) {
        const u32 n = entry::ui_object_count.get();
        const u32 p = ui_probe::object(ctx, 0x100 + id, id, state, flags);
        set(p, widget::vtable, PAGE_TABLE);
        wr8(entry::ui_object_flags + n, shown ? ui_objects::UOF_VISIBLE : 0);
        return n;
    }
    void focus(i32 index) { set(entry_, ui_entry::screen_index, index); }
    // One frame with an event queued for page 1 first.
    void frame() {
        gcall<entry::ui_event_post_fields>(ctx, 1u, 0u, EVENT_KIND, 0u, 0u);
        gcall<entry::ui_frame_update>(ctx);
    }
    // The binding record's values as its last update left them: those of g_value, 0 elsewhere.
    void values_put() {
        const u32 m = entry::ui_mapping.get();
        for (u32 i = 0; i < get(m, bset::channel_count); ++i)
            wrf(get(m, bset::values) + 4 * i, g_value.count(i) != 0 ? g_value[i] : 0.0f);
    }
    u32 buttons() {
        values_put();
        return gcall<entry::ui_buttons_read>(ctx);
    }
    // The player lets the key go (a frame's update of the binding record sees it up) and presses
    // it again: the next frame's update sees a fresh press.
    void press_again(u32 code) {
        wr8(key_state_addr(code), 0);
        gcall<entry::binding_set_update>(ctx, entry::ui_mapping.get());
        wr8(key_state_addr(code), 0xFF);
    }
    u32 entry_ = 0;
};

TEST_F(UiFrameTest, OneLogicalInputWinsWithItsPressedAndHeldBits) {
    // Each pair k with every later pair active too: only pair k comes through.
    for (u32 k = 0; k < 15; ++k) {
        g_value.clear();
        for (u32 j = k; j < 15; ++j) g_value[j] = g_value[j + 15] = 1.0f;
        EXPECT_EQ(buttons(), (1u << k) | (1u << (k + 15))) << "pair " << k;
    }
    const struct {
        std::map<u32, float> active;
        u32 want;
    } cases[] = {
        {{{15, 1.0f}, {4, 1.0f}}, 0x8000},                 // held up hides an action press
        {{{0, 1.0f}, {15, 1.0f}, {19, 1.0f}}, 0x8001},     // up just pressed
        {{{29, 0.25f}}, 0x20000000},                       // only held
        {{{5, -1.0f}}, 0x20},                              // any value but 0.0
        {{{6, std::numeric_limits<float>::quiet_NaN()}}, 0x40},
        {{{31, 1.0f}, {32, 1.0f}}, 0xC0000000u},           // the extra inputs give bits 30 and 31
        {{{31, 1.0f}, {9, 1.0f}}, 0x200},                  // a pair wins over them
        {{}, 0},
    };
    for (const auto& c : cases) {
        g_value = c.active;
        EXPECT_EQ(buttons(), c.want) << std::hex << c.want;
    }
}

TEST_F(UiFrameTest, StickGivesAPressOnlyWhenItCrossesItsThreshold) {
    const struct {
        float x, y;
        u32 want;
    } steps[] = {
        {0.8f, 0.0f, 0x40008},  {0.8f, 0.0f, 0x40000}, {-0.8f, 0.0f, 0x20004}, {-0.8f, 0.0f, 0x20000},
        {0.2f, 0.0f, 0},        {0.0f, 0.9f, 0x10002}, {0.0f, 0.9f, 0x10000},   {0.0f, -0.9f, 0x8001},
        {0.0f, -0.9f, 0x8000},  {0.5f, -0.5f, 0},      // at a threshold is not past it
    };
    for (const auto& s : steps) {
        g_value[33] = s.x, g_value[34] = s.y;
        EXPECT_EQ(buttons(), s.want) << s.x << " " << s.y;
    }
}

TEST_F(UiFrameTest, EntryWithoutRecordReadsNothing) {
    for (u32 i = 0; i < 35; ++i) g_value[i] = 1.0f;
    values_put();
    set(entry_, ui_entry::input_index, -1);
    EXPECT_EQ(buttons(), 0u);
    EXPECT_EQ(gcall<entry::ui_input_pressed>(ctx, 4u), 0u);
    set(entry_, ui_entry::input_index, 1);  // past the one record there is
    EXPECT_EQ(gcall<entry::ui_input_pressed>(ctx, 4u), 0u);
    set(entry_, ui_entry::input_index, 0);
    EXPECT_EQ(gcall<entry::ui_input_pressed>(ctx, 4u), 1u);
    EXPECT_EQ(gcall<entry::ui_input_pressed>(ctx, 40u), 0u);
}

TEST_F(UiFrameTest, FrameFeedsTheFocusedPageAndUpdatesTheEntrysPages) {
    entry::game_delta.set(0.25f);
    entry::frame_time.set(9.0f);
    page(1);                          // focused
    page(2, OPENING, false);          // opening: updated though not yet shown
    page(3, CLOSING, false);          // closing: updated too
    page(4, ui_object::CLOSED, false);  // closed: left alone
    page(5);
    g_entry_of[5] = 1;                // another entry's page
    focus(0);
    // Right (its key binds the pressed and the held input of the pair) pressed afresh before each
    // frame: the frame's update of the binding record gives both.
    constexpr u32 RIGHT = 0x1D2;
    ui_probe::start_queue(ctx);
    press_again(RIGHT);
    frame();
    EXPECT_EQ(g_log, (Strings{"event 1 7", "input 1 262152 000", "update 1 0.250000", "update 2 0.250000",
                              "update 3 0.250000"}));
    EXPECT_EQ(get(entry_, ui_entry::last_buttons), 0x40008u);
    EXPECT_EQ(entry::ui_focus_readout.get(), 1u);

    // A focus change (or the console opening) swallows one step of input.
    for (const u8 all : {u8{0}, u8{1}}) {
        gcall<entry::ui_entry_clear_flag17>(ctx, u32{all});
        g_log.clear();
        press_again(RIGHT);
        frame();
        EXPECT_EQ(g_log[1], "input 1 0 000") << "all " << int(all);
        EXPECT_EQ(get(entry_, ui_entry::input_armed), 1u);
        g_log.clear();
        press_again(RIGHT);
        frame();
        EXPECT_EQ(g_log[1], "input 1 262152 000");
    }
    // So does a frame with the console open, whose text view says it holds the input.
    entry::console_view.set(gcall<entry::console_view_create>(ctx));
    gcall<entry::console_open>(ctx);
    g_log.clear();
    press_again(RIGHT);
    frame();
    EXPECT_EQ(g_log[1], "input 1 0 000") << "console open";
    entry::console_open_flag.set(0);
    g_log.clear();
    press_again(RIGHT);
    frame();
    EXPECT_EQ(g_log[1], "input 1 262152 000") << "console closed";

    // A pending keyboard request keeps the input from the focused page; the updates go on.
    system_dialog::install(ctx);
    system_dialog::osk_type_table_put();
    gcall<entry::ui_keyboard_open>(ctx, 77u, SCRATCH, 5u, SCRATCH + 0x40);
    g_log.clear();
    press_again(RIGHT);
    frame();
    EXPECT_EQ(g_log, (Strings{"event 1 7", "update 1 0.250000", "update 2 0.250000", "update 3 0.250000"}));
    EXPECT_EQ(gcall<entry::ui_entry_dialog_pending>(ctx), 77u);
}

TEST_F(UiFrameTest, EntryDrawsItsPagesWithTheFocusedOneOnTop) {
    const u32 POPUP = ui_probe::DEFAULT_FLAGS | ui_object::UOB_POPUP;
    const struct {
        const char* what;
        std::vector<std::pair<u32, u32>> pages;  // state, flags
        i32 focus;
        Strings want;
    } cases[] = {
        {"focused first in the table", {{OPEN, 7}, {OPEN, 7}, {OPEN, 7}}, 0,
         {"draw 2 4294967295", "draw 3 4294967295", "draw 1 4294967295"}},
        {"no focus", {{OPEN, 7}, {OPEN, 7}}, -1, {"draw 1 4294967295", "draw 2 4294967295"}},
        {"closing page hides the focus", {{OPEN, 7}, {CLOSING, 7}, {OPEN, 7}}, 0, {"draw 3 4294967295", "draw 2 4294967295"}},
        {"closing pop-up keeps it", {{OPEN, 7}, {CLOSING, POPUP}}, 0, {"draw 2 4294967295", "draw 1 4294967295"}},
        {"four closing at most",
         {{CLOSING, POPUP}, {CLOSING, POPUP}, {CLOSING, POPUP}, {CLOSING, POPUP}, {CLOSING, 7}},
         -1,
         {"draw 1 4294967295", "draw 2 4294967295", "draw 3 4294967295", "draw 4 4294967295"}},
    };
    for (const auto& c : cases) {
        entry::ui_object_count.set(0);  // a fresh table: the probe's pages take their slots again
        u32 id = 1;
        for (const auto& [state, flags] : c.pages) page(id++, state, state == OPEN, flags);
        focus(c.focus);
        g_log.clear();
        gcall<entry::ui_draw_layers>(ctx);
        EXPECT_EQ(g_log, c.want) << c.what;
    }
    // Another entry's pages stay off this one.
    g_entry_of[1] = g_entry_of[2] = 1;
    g_log.clear();
    gcall<entry::ui_draw_layers>(ctx);
    EXPECT_EQ(g_log, (Strings{"draw 3 4294967295", "draw 4 4294967295", "draw 5 4294967295"})) << "the fifth gets a place";
}

TEST_F(UiFrameTest, KeyboardRequestWritesBackAndNotifiesOnce) {
    namespace sd = system_dialog;
    constexpr u32 FIELD = SCRATCH, OTHER = SCRATCH + 0x100;
    sd::install(ctx);
    sd::osk_type_table_put();
    page(9);
    wr16(FIELD, 'A'), wr16(FIELD + 2, 0);
    gcall<entry::ui_keyboard_open>(ctx, 9u, FIELD, 5u, 0u);
    EXPECT_EQ(gcall<entry::ui_entry_dialog_pending>(ctx), 9u);
    EXPECT_EQ(sd::g_osk.starts, 1u);
    EXPECT_EQ(entry::edit_field.get(), FIELD);
    EXPECT_EQ(rd32(entry::sysdlg_osk_data + 28), entry::ui_keyboard_description) << "our description when none is given";
    std::u16string shown;
    for (u32 a = entry::ui_keyboard_description; rd16(a) != 0 && shown.size() < 16; a += 2) shown.push_back(static_cast<char16_t>(rd16(a)));
    EXPECT_EQ(shown, u"Enter text");
    const u32 copy = entry::edit_copy.get();
    // A second request while the first runs is refused: its buffer is not taken, the first's
    // work copy is kept.
    gcall<entry::ui_keyboard_open>(ctx, 10u, OTHER, 5u, 0u);
    EXPECT_EQ(gcall<entry::ui_entry_dialog_pending>(ctx), 9u);
    EXPECT_EQ(sd::g_osk.starts, 1u);
    EXPECT_EQ(entry::edit_copy.get(), copy);
    EXPECT_EQ(entry::edit_field.get(), FIELD);

    g_log.clear();
    gcall<entry::ui_dialog_step>(ctx);  // still running
    EXPECT_EQ(g_log, Strings{});
    EXPECT_EQ(gcall<entry::ui_entry_dialog_pending>(ctx), 9u);
    wr16(copy, 'Z'), wr16(copy + 2, 'Y'), wr16(copy + 4, 0);
    sd::finish(sd::g_osk, 0);
    for (int i = 0; i < 4 && gcall<entry::ui_entry_dialog_pending>(ctx) != 0; ++i) gcall<entry::ui_dialog_step>(ctx);
    EXPECT_EQ(gcall<entry::ui_entry_dialog_pending>(ctx), 0u);
    EXPECT_EQ(g_log, Strings{"done 9"});
    EXPECT_EQ(rd16(FIELD), u16('Z'));
    EXPECT_EQ(rd16(FIELD + 2), u16('Y'));
    EXPECT_EQ(entry::edit_copy.get(), 0u);
    gcall<entry::ui_dialog_step>(ctx);
    EXPECT_EQ(g_log, Strings{"done 9"});
    for (int i = 0; i < 4 && entry::sysdlg_kind.get() != 0; ++i) gcall<entry::ui_sysdlg_update>(ctx);
    // Now a new request is taken.
    gcall<entry::ui_keyboard_open>(ctx, 10u, OTHER, 5u, SCRATCH + 0x300);
    EXPECT_EQ(gcall<entry::ui_entry_dialog_pending>(ctx), 10u);
    EXPECT_EQ(sd::g_osk.starts, 2u);
}
}  // namespace
}  // namespace ui_frame_unit_test
