// The text list on the real console, factory, text labels, layout and event queue: rows filled
// afresh every frame by a console command printing one line per row index (a command that fills
// a second list from inside the refill leaves the first one filling on); output past the rows
// dropped; the selection moved with auto-repeat and held at both ends; the view scrolling
// smoothly to the selection; pick; the list commands (whose reports go to the network's peers,
// which the queue does not keep); and the bounds on a record's row count and
// on no rows in view.
#include <cmath>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/engine/streams.h"
#include "game/ui/controls/entries.h"
#include "game/platform/entries.h"
#include "game/ui/controls/text_list.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/text_widget.h"
#include "tests/console/console_fixture.h"
#include "tests/ui/controls/control_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/text_widget_fixture.h"
#include "tests/ui/widgets/ui_sound_bank.h"
#include "tests/ui/widgets/widget_layout_image.h"

namespace ui_text_list_unit_test {
namespace {
using namespace text_widget_test;
namespace tl = text_list;
namespace tw = text_widget;
using console_test::narrow;
using console_test::units_at;

constexpr u32 LIST_TABLE = 0x093B0000u, CONTROL_TABLE = 0x093B0400u;
constexpr u32 BANK = 0x09280000u, DEFS = 0x09200000u;
constexpr u32 ROWS_COMMAND = 0x09100500u, NESTED_COMMAND = 0x09100510u;  // console commands of the test
constexpr u32 HIT_SLOT = 0xE0, SCROLL_SLOT = 0xE4;  // where the test image keeps those operations
constexpr u32 MOVE_SOUND = 0x60, CONFIRM_SOUND = 0x61, REFUSED_SOUND = 0x64;
constexpr u32 LIST_ID = 90, OTHER_ID = 91;
constexpr u32 DOWN_HELD = 0x10000, UP_HELD = 0x8000;

u32 g_lines_per_index = 1;  // what the rows command prints for each index
u32 g_inner = 0;            // the list the nested command refills
u32 addr(const GuestEntry& e) { return guest_entry_address(e); }

class TextListTest : public TextWidgetFixture {
protected:
    void SetUp() override {
        TextWidgetFixture::SetUp();
        g_lines_per_index = 1;
        g_inner = 0;
        widget_layout_test::layout_constants_put();
        for (const u32 t : {LIST_TABLE, TEXT_TABLE}) {
            widget_layout_test::layout_ops_put(t);
            image_table_put(t + 0x24, {addr(entry::widget_bounds_ptr)});
            image_table_put(t + TICK_SLOT, {TICK, addr(entry::widget_name_set), addr(entry::widget_child_add)});
            image_table_put(t + 0x78, {addr(entry::widget_child_count), addr(entry::widget_child_at)});
            image_table_put(t + SET_RECT_SLOT, {addr(entry::widget_layout_rect_set)});
            image_table_put(t + HIT_SLOT, {addr(entry::widget_hit_test)});
            image_table_put(t + EXTRA_GET_SLOT, {EXTRA_GET, EXTRA_SET});
        }
        image_table_put(TEXT_TABLE + 0x30, {addr(entry::text_widget_set_bounds)});
        image_table_put(LIST_TABLE + 0x30, {addr(entry::ui_text_list_bounds_set)});
        image_table_put(LIST_TABLE + SET_RECT_SLOT, {addr(entry::ui_text_list_layout_rect_set)});
        image_table_put(LIST_TABLE + SCROLL_SLOT, {addr(entry::ui_text_list_scroll_to_selection)});
        entry::widget_hit_test_slot.set(HIT_SLOT);
        entry::text_list_scroll_slot.set(SCROLL_SLOT);
        entry::text_list_vtable.set(LIST_TABLE);
        entry::control_vtable.set(CONTROL_TABLE);
        // The console commands the rows come from: one prints a line per row index, the other
        // refills a second list and then prints its own line.
        register_double(ROWS_COMMAND, [](CpuContext& c, u32) {
            const i32 index = (i32)c.a0();
            for (u32 k = 0; k < g_lines_per_index; ++k)
                gcall<entry::console_write_raw>(c, wtext(c, "row " + std::to_string(index) + (k != 0 ? "+" : "")));
            c.v0() = 1;
        });
        // (The console hands a run's output to its caller's callback until a nested run ends, so
        // the nested command prints its own line first.)
        register_double(NESTED_COMMAND, [](CpuContext& c, u32) {
            const i32 index = (i32)c.a0();
            gcall<entry::console_write_raw>(c, wtext(c, "outer " + std::to_string(index)));
            gcall<entry::ui_text_list_update>(c, g_inner, 0.0f);
            c.v0() = 1;
        });
        gcall<entry::console_add_command_kind2>(ctx, wtext(ctx, "rows"), ROWS_COMMAND, 0u, 0u);
        gcall<entry::console_add_command_kind2>(ctx, wtext(ctx, "nested"), NESTED_COMMAND, 0u, 0u);
        ui_sound_bank::start(ctx, BANK, DEFS, {MOVE_SOUND, CONFIRM_SOUND, REFUSED_SOUND});
        gcall<entry::ui_sounds_reset>(ctx);
        gcall<entry::ui_sound_set>(ctx, 0u, MOVE_SOUND);
        gcall<entry::ui_sound_set>(ctx, 1u, CONFIRM_SOUND);
        gcall<entry::ui_sound_set>(ctx, 4u, REFUSED_SOUND);
        gcall<entry::ui_entries_create>(ctx);
        ui_probe::start_queue(ctx);
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        TextWidgetFixture::TearDown();
    }
    // A list of `rows` rows, `visible` of them in view, 20 units each, filled by `command`.
    u32 list(u32 rows, u32 visible, const std::string& command = "rows", u32 id = LIST_ID) {
        const u32 l = heap(tl::size);
        gcall<entry::ui_text_list_init>(ctx, l);
        set(l, widget::id, id);
        const float r[4] = {0.0f, 0.0f, 100.0f, 20.0f * (float)visible};
        const u32 rect = heap(16);
        for (u32 k = 0; k < 4; ++k) wrf(rect + 4 * k, r[k]);
        gcall_virtual(ctx, l, widget::bounds_set, rect);
        gcall<entry::ui_text_list_layout_rect_set>(ctx, l, rect);
        gcall<entry::ui_text_list_set_visible_rows>(ctx, l, visible);
        padded_put(l + tl::row_command + ui_command::command, command);
        gcall<entry::ui_text_list_set_max_rows>(ctx, l, rows);
        return l;
    }
    void update(u32 l, float dt = 0.1f) { gcall<entry::ui_text_list_update>(ctx, l, dt); }
    // A record of today's version (12): the control part, no children, then the list's fields,
    // naming the arrows and the scroll bar by the ids given.
    static widget_records_test::Bytes record(u32 id, u32 rows, u32 visible, u32 above = 0, u32 below = 0, u32 bar = 0) {
        using control_fixture::text_at;
        control_fixture::Record head;
        head.id = id;
        widget_records_test::Bytes b = head.bytes();
        b.word(0);  // no children
        b.word(rows).word(visible);
        text_at(b, "Main");
        b.f32(1.0f).f32(1.0f).word(0);                    // text scale, row parameter A, text flags
        b.word(0).word(0);                                // no commands
        text_at(text_at(b.word(0), "rows"), "");          // the row command
        b.word(above).word(below).f32(1).f32(1).f32(1).f32(1);  // the arrows, the highlight
        b.f32(0.5f).f32(0.5f).f32(0.25f).f32(0.0f);       // flash time, repeat delay and interval, row parameter B
        text_at(b.word(0), "");                           // no selection variable
        b.word(bar).word(0);                              // the scroll bar, no layout options
        b.word(0xEEEEEEEEu);                              // what follows the record
        return b;
    }
    static std::vector<std::string> texts(u32 l) {
        std::vector<std::string> out;
        for (u32 i = 0; i < get(l, tl::row_count); ++i) {
            const u32 own = get(tl::row_at(l, i), tw::own_text);
            out.push_back(own != 0 ? narrow(units_at(own)) : "<none>");
        }
        return out;
    }
    u32 input(u32 l, u32 bits, float x = 0.0f, float y = 0.0f, bool pointer = false) {
        const u32 in = heap(ui_input::size);
        set(in, ui_input::code, bits);
        wrf(ui_input::x.at(in), x);
        wrf(ui_input::y.at(in), y);
        set(in, ui_input::has_point, u8{pointer ? u8{1} : u8{0}});
        return gcall<entry::ui_text_list_input>(ctx, l, in);
    }
    u32 command(u32 l, u32 cmd, u32 value, u32 sender = OTHER_ID, u32 type = tl::TYPE) {
        const u32 e = heap(ui_event::size);
        gcall<entry::ui_event_set>(ctx, e, LIST_ID, sender, (cmd << 16) | ui_control::EV_VALUE, type, value);
        return gcall<entry::ui_text_list_command_hook>(ctx, l, e);
    }
};

TEST_F(TextListTest, RowsAreFilledAfreshEveryFrameFromTheRowCommand) {
    const u32 l = list(3, 3);
    update(l);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"row 0", "row 1", "row 2"}));
    EXPECT_EQ(get(l, tl::selection), 0) << "the first row is selected when nothing was";
    // The next frame prints two lines per index: the rows take what fits, the rest is dropped.
    g_lines_per_index = 2;
    set(l, tl::selection, 2);
    update(l);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"row 0", "row 0+", "row 1"}));
    EXPECT_EQ(get(l, tl::selection), 2) << "kept across the refill";
    // Fewer rows than the selection: it comes back to the last one.
    g_lines_per_index = 0;
    update(l);
    EXPECT_TRUE(texts(l).empty());
    EXPECT_EQ(get(l, tl::selection), -1);
    EXPECT_EQ(entry::ui_text_list_filling.get(), 0u);
}

TEST_F(TextListTest, ARowCommandThatRefillsAnotherListLeavesTheFirstFilling) {
    g_inner = list(2, 2, "rows", OTHER_ID);
    const u32 outer = list(2, 2, "nested");
    update(outer);
    EXPECT_EQ(texts(outer), (std::vector<std::string>{"outer 0", "outer 1"}));
    EXPECT_EQ(texts(g_inner), (std::vector<std::string>{"row 0", "row 1"}));
    EXPECT_EQ(entry::ui_text_list_filling.get(), 0u);
    // Output while no list fills goes nowhere.
    gcall<entry::ui_text_list_console_output>(ctx, wtext(ctx, "stray"));
    EXPECT_EQ(texts(outer).size(), 2u);
}

TEST_F(TextListTest, TheSelectionRepeatsWhileHeldStopsAtBothEndsAndTheViewFollowsSmoothly) {
    const u32 l = list(6, 2);
    update(l);
    ASSERT_EQ(get(l, tl::row_count), 6u);
    // Held down for 2.5 time units in steps of 0.1: a move at once, one after the delay, then one
    // every interval, until the last row; the view scrolls towards the selection step by step.
    std::vector<i32> moves;
    float last_scroll = 0.0f;
    for (int f = 0; f < 25; ++f) {
        input(l, DOWN_HELD);
        update(l);
        if (moves.empty() || moves.back() != get(l, tl::selection)) moves.push_back(get(l, tl::selection));
        EXPECT_GE(get(l, tl::scroll), last_scroll) << f;
        last_scroll = get(l, tl::scroll);
    }
    EXPECT_EQ(moves, (std::vector<i32>{1, 2, 3, 4, 5}));
    EXPECT_EQ(get(l, tl::selection), 5) << "held at the last row";
    // The view has reached the last rows' place and stands still.
    for (int f = 0; f < 10; ++f) update(l);
    EXPECT_EQ(get(l, tl::scroll), 4.0f);
    EXPECT_EQ(get(l, tl::scroll_target), 4.0f);
    EXPECT_EQ(get(l, tl::scroll_velocity), 0.0f);
    // Released, then held up: back to row 0 and no further.
    input(l, 0);
    for (int f = 0; f < 40; ++f) {
        input(l, UP_HELD);
        update(l);
    }
    EXPECT_EQ(get(l, tl::selection), 0);
    input(l, 0);
    EXPECT_EQ(input(l, UP_HELD), UP_HELD) << "a refused move still takes the held bit";
    EXPECT_EQ(get(l, tl::selection), 0);
    for (int f = 0; f < 20; ++f) update(l);
    EXPECT_EQ(get(l, tl::scroll), 0.0f);
    input(l, 0);
    EXPECT_EQ(input(l, UP_HELD), UP_HELD) << "refused at the first row";
    EXPECT_EQ(get(l, tl::selection), 0);
}

TEST_F(TextListTest, PickAnswersTheListForAPointOnARowInView) {
    const u32 l = list(3, 3);
    update(l);
    set(l, ui_control::active, u8{1});
    const u32 p = heap(8);
    const struct {
        float x, y;
        bool on_row;
    } cases[] = {{10.0f, 25.0f, true}, {10.0f, 5.0f, true}, {150.0f, 25.0f, false}, {10.0f, 90.0f, false}};
    for (const auto& k : cases) {
        wrf(p, k.x), wrf(p + 4, k.y);
        EXPECT_EQ(gcall<entry::ui_text_list_pick>(ctx, l, p), k.on_row ? l : 0u) << k.x << " " << k.y;
    }
    // A list with no rows has no window to place: the control base answers.
    const u32 empty = list(0, 3, "rows", OTHER_ID);
    update(empty);
    set(empty, ui_control::active, u8{1});
    ASSERT_EQ(get(empty, tl::row_count), 0u);
    wrf(p, 10.0f), wrf(p + 4, 5.0f);
    EXPECT_EQ(gcall<entry::ui_text_list_pick>(ctx, empty, p), 0u);
}

TEST_F(TextListTest, ListCommandsFromOtherControls) {
    const u32 held = heap(16);
    for (const char16_t* s = u"added"; ; ++s) {
        wr16(held + 2 * (u32)(s - u"added"), (u16)*s);
        if (*s == 0) break;
    }
    const u32 unterminated = heap(2 * 2048);
    guest_fill(unterminated, 0x41, 2 * 2048);
    const struct {
        const char* what;
        u32 cmd, value, sender, type;
        u32 rows_after;
        i32 selection_after;
    } cases[] = {
        {"clear", 1, 0, OTHER_ID, tl::TYPE, 0, -1},
        {"report", 2, 0, OTHER_ID, tl::TYPE, 3, 0},
        {"select a row", 3, 2, OTHER_ID, tl::TYPE, 3, 2},
        {"select past the rows", 3, 3, OTHER_ID, tl::TYPE, 3, 0},
        {"append a text", 4, held, OTHER_ID, tl::TYPE, 4, 0},
        {"append from nowhere", 4, 0, OTHER_ID, tl::TYPE, 3, 0},
        {"append an odd address", 4, held + 1, OTHER_ID, tl::TYPE, 3, 0},
        {"append an unterminated text", 4, unterminated, OTHER_ID, tl::TYPE, 3, 0},
        {"append past memory", 4, 0xFFFFFFF0u, OTHER_ID, tl::TYPE, 3, 0},
        {"command 0", 0, 0, OTHER_ID, tl::TYPE, 3, 0},
        {"command 5", 5, 0, OTHER_ID, tl::TYPE, 3, 0},
        {"its own", 1, 0, LIST_ID, tl::TYPE, 3, 0},
        {"another type", 1, 0, OTHER_ID, 2001, 3, 0},
    };
    for (const auto& k : cases) {
        const u32 l = list(4, 4);
        g_lines_per_index = 0;
        update(l);
        for (const char* t : {"a", "b", "c"}) gcall<entry::ui_text_list_append>(ctx, l, wtext(ctx, t));
        EXPECT_EQ(command(l, k.cmd, k.value, k.sender, k.type), 1u) << k.what;
        EXPECT_EQ(get(l, tl::row_count), k.rows_after) << k.what;
        EXPECT_EQ(get(l, tl::selection), k.selection_after) << k.what;
        if (k.cmd == 4 && k.rows_after == 4) {
            EXPECT_EQ(texts(l).back(), "added");
        }
        g_lines_per_index = 1;
    }
}

TEST_F(TextListTest, ARecordsRowCountPastTheCapIsRefusedAndNoRowsInViewGiveRowsOfNoHeight) {
    const u32 l = list(4, 2);
    gcall<entry::ui_text_list_set_max_rows>(ctx, l, 100000u);
    EXPECT_EQ(get(l, tl::max_rows), 4u) << "refused: the rows stay";
    EXPECT_NE(get(l, tl::rows), 0u);
    gcall<entry::ui_text_list_set_max_rows>(ctx, l, tl::ROWS_CAP);
    EXPECT_EQ(get(l, tl::max_rows), tl::ROWS_CAP);
    gcall<entry::ui_text_list_set_visible_rows>(ctx, l, 0u);
    EXPECT_EQ(get(l, tl::row_height), 0.0f);
    const u32 r = heap(16);
    wrf(r + 8, 50.0f), wrf(r + 12, 80.0f);
    gcall<entry::ui_text_list_layout_rect_set>(ctx, l, r);
    EXPECT_EQ(get(l, tl::row_height), 0.0f);
    EXPECT_EQ(get(l, tl::visible_rows), 0u) << "the count is kept";
}
TEST_F(TextListTest, TheSelectedRowPulsesAtTheClocksStepOnlyWhileTheListIsFocused) {
    const u32 l = list(3, 3);
    update(l, 5.0f);  // the list's own time step: not what the pulse follows
    entry::game_delta.set(0.25f);
    const u32 row = tl::row_at(l, 0);
    const std::vector<float> own = {rdf(row + widget::colour), rdf(row + widget::colour + 12)};
    const struct {
        u32 state;
        float pulse_after;
    } cases[] = {{ui_control::NORMAL, 1.0f}, {ui_control::FOCUSED, 0.875f}, {ui_control::FOCUSED, 0.75f}, {ui_control::NORMAL, 0.75f}};
    for (const auto& k : cases) {
        set(l, ui_control::state, k.state);
        gcall<entry::ui_text_list_draw>(ctx, l, 0u);
        EXPECT_EQ(get(l, tl::pulse), k.pulse_after) << k.state;
        EXPECT_EQ((std::vector<float>{rdf(row + widget::colour), rdf(row + widget::colour + 12)}), own) << "the row's colour is its own again";
    }
    // Unfocused the pulse stands still.
    set(l, ui_control::state, ui_control::NORMAL);
    gcall<entry::ui_text_list_draw>(ctx, l, 0u);
    // Down to the floor, then rising again.
    set(l, ui_control::state, ui_control::FOCUSED);
    for (int i = 0; i < 2; ++i) gcall<entry::ui_text_list_draw>(ctx, l, 0u);
    EXPECT_EQ(get(l, tl::pulse), 0.5f);
    EXPECT_EQ(get(l, tl::pulse_rising), 1u);
    gcall<entry::ui_text_list_draw>(ctx, l, 0u);
    EXPECT_EQ(get(l, tl::pulse), 0.625f);
    // Gaining or losing the focus starts the pulse again from the top, on its way down.
    for (const bool gained : {true, false}) {
        set(l, tl::pulse, 0.5f);
        set(l, tl::pulse_rising, u8{1});
        EXPECT_EQ(gained ? gcall<entry::ui_text_list_focus_gained_hook>(ctx, l, 0u) : gcall<entry::ui_text_list_focus_lost_hook>(ctx, l, 0u), 1u);
        EXPECT_EQ(get(l, ui_control::state), gained ? ui_control::FOCUS_IN : ui_control::FOCUS_OUT);
        EXPECT_EQ(get(l, tl::pulse), 1.0f) << gained;
        EXPECT_EQ(get(l, tl::pulse_rising), 0u) << gained;
    }
}

TEST_F(TextListTest, ACopyTakesTheSettingsWithTheHighlightThroughEightBitsAndRowsOfTheSourcesCount) {
    const u32 src = list(5, 2, "rows", OTHER_ID);
    update(src);
    const float highlight[4] = {0.1f, 0.5f, 0.9f, 1.0f};
    for (u32 k = 0; k < 4; ++k) wrf(src + tl::highlight + 4 * k, highlight[k]);
    set(src, tl::text_flags, tl::ALIGN_CENTRE);
    set(src, tl::repeat_delay, 0.75f);
    gcall<entry::ui_text_list_set_row_style>(ctx, src, text8("Main"));
    const u32 dst = list(2, 2, "", LIST_ID);
    gcall<entry::ui_text_list_copy>(ctx, dst, src);
    for (u32 k = 0; k < 4; ++k) {
        const float want = (float)(u32)(highlight[k] * 255.0f + 0.5f) * (1.0f / 255.0f);
        EXPECT_EQ(rdf(dst + tl::highlight + 4 * k), want) << k;
    }
    EXPECT_NE(rdf(dst + tl::highlight), highlight[0]) << "quantised, not copied";
    EXPECT_EQ(get(dst, tl::max_rows), 5u);
    EXPECT_NE(get(dst, tl::rows), 0u);
    EXPECT_EQ(get(dst, tl::row_count), 0u);
    EXPECT_EQ(get(dst, tl::selection), -1) << "the selection is its own";
    EXPECT_EQ(gcall<entry::ui_text_list_option_test>(ctx, dst, tl::ALIGN_CENTRE), 1u);
    EXPECT_EQ(get(dst, tl::repeat_delay), 0.75f);
    EXPECT_EQ(padded(dst + tl::row_style), "Main");
    EXPECT_NE(get(dst + tl::row_style, padded_string::data), get(src + tl::row_style, padded_string::data)) << "a copy of its own";
    EXPECT_EQ(padded(dst + tl::row_command + ui_command::command), "rows");
    update(dst);
    EXPECT_EQ(texts(dst).size(), 5u) << "it fills from the copied command";
}

TEST_F(TextListTest, ALayoutRecordWithTooManyRowsBuildsNoneAndOneWithNoRowsInViewKeepsRowsOfNoHeight) {
    const u32 page = ui_probe::loaded_object(ctx, LIST_TABLE, 0x700, 700);
    const struct {
        u32 rows, visible, kept_rows;
    } cases[] = {{100000, 2, 0}, {3, 2, 3}, {3, 0, 3}};
    u32 id = 80;
    for (const auto& k : cases) {
        const u32 l = heap(tl::size);
        gcall<entry::ui_text_list_init>(ctx, l);
        entry::ui_loading_object.set(page);
        gcall<entry::ui_text_list_load>(ctx, l, stream_of(record(++id, k.rows, k.visible)), page, 12u);
        entry::ui_loading_object.set(0);
        EXPECT_EQ(stream_word(ctx, widget_records_test::STREAM), 0xEEEEEEEEu) << k.rows << ": every field read";
        EXPECT_EQ(get(l, tl::max_rows), k.kept_rows) << k.rows;
        EXPECT_EQ(get(l, tl::rows) != 0, k.kept_rows != 0) << k.rows;
        EXPECT_EQ(get(l, tl::visible_rows), k.visible) << k.rows;
        const float height = std::fabs(rdf(l + widget::rect + 12) - rdf(l + widget::rect + 4));
        ASSERT_GT(height, 0.0f);
        EXPECT_EQ(get(l, tl::row_height), k.visible != 0 ? height / (float)k.visible : 0.0f) << k.rows << " " << k.visible;
    }
}
TEST_F(TextListTest, TheRecordsArrowAndBarIdsNameWidgetsOfTheListsSubtreeZeroIncluded) {
    const u32 page = ui_probe::loaded_object(ctx, LIST_TABLE, 0x701, 701);
    // The list already holds two labels: one without an id, one with id 7 (a grandchild below it
    // has id 8).
    const u32 bare = label(), seven = label(), eight = label();
    set(seven, widget::id, 7u);
    set(eight, widget::id, 8u);
    gcall<entry::widget_child_add>(ctx, seven, eight);
    const struct {
        u32 above, below, bar;
        u32 want_above, want_below, want_bar;
    } cases[] = {
        {0, 0, 0, bare, bare, bare},  // id 0 is looked up like any id: the label without one answers
        {7, 8, 7, seven, eight, seven},
        {9, 7, 9, 0, seven, 0},       // an id no widget of the subtree has leaves the field 0
    };
    u32 id = 60;
    for (const auto& k : cases) {
        const u32 l = heap(tl::size);
        gcall<entry::ui_text_list_init>(ctx, l);
        gcall<entry::widget_child_add>(ctx, l, bare);
        gcall<entry::widget_child_add>(ctx, l, seven);
        entry::ui_loading_object.set(page);
        gcall<entry::ui_text_list_load>(ctx, l, stream_of(record(++id, 2, 1, k.above, k.below, k.bar)), page, 12u);
        entry::ui_loading_object.set(0);
        EXPECT_EQ(stream_word(ctx, widget_records_test::STREAM), 0xEEEEEEEEu) << k.above;
        EXPECT_EQ(get(l, tl::more_above), k.want_above) << k.above << " " << k.below << " " << k.bar;
        EXPECT_EQ(get(l, tl::more_below), k.want_below) << k.above << " " << k.below << " " << k.bar;
        EXPECT_EQ(get(l, tl::scroll_bar), k.want_bar) << k.above << " " << k.below << " " << k.bar;
    }
}
}  // namespace
}  // namespace ui_text_list_unit_test
