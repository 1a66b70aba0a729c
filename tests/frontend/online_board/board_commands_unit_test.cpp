// The online board's console commands, registered under the image's names and run as console
// lines through the real console on a real board, with what they print read from the console's
// ring of lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/console/entries.h"
#include "game/frontend/online_board/entries.h"
#include "game/frontend/online_board/online_board.h"
#include "game/netlayer/online/entries.h"
#include "tests/frontend/online_board/board_image.h"
#include "tests/session/admin_fixture.h"

namespace frontend_board_commands_unit_test {
namespace {
using Lines = std::vector<std::string>;
using P = online_board_entry_field_print_label;
using C = board_caption_cmd_label;

// A reply as the parser takes it: a header line, then one line per record with a tab after each
// field. The fields used here are short text, long text, score, seconds and value. Seconds are
// split when parsed, so 3725 becomes 1:2:5 (3600 + 120 + 5). A score of "-" reads as zero.
const std::string TWO = "BOARDv01\t\n1\tab\tLong Name\tx\t12.5\t3725\t7\t\n2\tcd\tSecond\tx\t-\t59\t-4\t\n";

// Drives the commands the way a player's console line does: line() puts text in guest memory and
// executes it, the command's body acts on the board behind online_board_pointer, and printed()
// hands back what reached the console since it was last called. Tests that need records call
// board_with_records() first.
class BoardCommandsTest : public AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        board_test::board_image_put();
        // The image's names, usage lines, formats and tables of bodies.
        const std::pair<u32, const char*> names[] = {
            {entry::board_name_create, "Board.Create"},   {entry::board_name_destroy, "Board.Destroy"},
            {entry::board_name_entry_field0, "Board.E0"}, {entry::board_name_entry_field1, "Board.E1"},
            {entry::board_name_entry_field2, "Board.E2"}, {entry::board_name_entry_field3, "Board.E3"},
            {entry::board_name_entry_field4, "Board.E4"}, {entry::board_name_own_field0, "Board.O0"},
            {entry::board_name_own_field1, "Board.O1"},   {entry::board_name_own_field2, "Board.O2"},
            {entry::board_name_own_field3, "Board.O3"},   {entry::board_name_own_field4, "Board.O4"},
            {entry::board_name_caption0, "Board.C0"},     {entry::board_name_caption1, "Board.C1"},
            {entry::board_name_caption2, "Board.C2"},     {entry::board_name_caption3, "Board.C3"},
            {entry::board_name_caption4, "Board.C4"},     {entry::board_name_mode, "Board.Mode"},
            {entry::board_name_page_next, "Board.Next"},  {entry::board_name_page_prev, "Board.Prev"},
            {entry::board_name_state_var, "Board.State"}};
        // Command names are stored as wide text, while the usage lines below are narrow. They have
        // to be in place before the registration at the end, because the tests call the commands
        // by these names.
        for (const auto& [at, name] : names) image_text_put(at, wide_text(name));
        const std::pair<u32, const char*> texts[] = {
            {entry::board_usage_create, "usage create"},   {entry::board_usage_destroy, "usage destroy"},
            {entry::board_usage_entry_field, "usage entry"}, {entry::board_usage_own_field, "usage own"},
            {entry::board_usage_caption, "usage caption"}, {entry::board_usage_mode, "usage mode"},
            {entry::board_usage_page_next, "usage next"},  {entry::board_usage_page_prev, "usage prev"},
            {entry::board_text_format, "%s"},              {entry::board_float_format_a, "a%d"},
            {entry::board_float_format_b, "b%d"},          {entry::board_int_format, "%d"},
            {entry::board_time_format, "%d:%d:%d"}};
        for (const auto& [at, text] : texts) image_text_put(at, std::string(text));
        image_text_put(entry::board_caption_format, wide_text("%s"));
        image_text_put(entry::online_board_title_fallback, wide_text("-"));  // the room the image gives it
        image_table_put(entry::board_field_print_table,
                        {(u32)P::at_08AEF24C, (u32)P::at_08AEF270, (u32)P::at_08AEF280, (u32)P::at_08AEF2CC, (u32)P::at_08AEF2DC});
        // The order is the table's own, not ascending by address: the last body lies below the two
        // before it. Sorting the list would swap captions.
        image_table_put(entry::board_caption_table,
                        {(u32)C::at_08AF0390, (u32)C::at_08AF03C0, (u32)C::at_08AF03EC, (u32)C::at_08AF0400, (u32)C::at_08AF03D4});
        gcall<entry::board_console_register>(ctx);
        // Drops whatever registration printed, so a test's first comparison sees only its own
        // output.
        printed();
    }
    void TearDown() override {
        // A test may end with no board or with a request still open. Destroying the board gives
        // that request up, and it has to happen while the guest memory of the base fixture still
        // stands.
        if (entry::online_board_pointer.get() != 0) gcall<entry::online_board_destroy>(ctx);
        AdminFixture::TearDown();
    }
    // Widens one char to one unit, which is right for ASCII only.
    static std::u16string wide_text(const char* s) {
        std::u16string w;
        for (const char* p = s; *p != 0; ++p) w.push_back((char16_t)*p);
        return w;
    }
    // The result byte lies 0x1000 bytes past the line's text, leaving room for 2047 wide
    // characters and a terminator.
    u32 result_ = admin_test::LINE + 0x1000;
    // Runs a line; the command's answer (the console's result byte).
    u32 line(const std::string& text) {
        admin_test::put_wide(admin_test::LINE, text);
        // Neither 0 nor 1, so a console that wrote no answer fails both expectations.
        wr8(result_, 0xEE);
        gcall<entry::console_execute>(ctx, admin_test::LINE, result_, 0u);
        return rd8(result_);
    }
    u32 board() { return entry::online_board_pointer.get(); }
    // A board that holds the own record and a page of two records.
    void board_with_records() {
        // Two rounds of ask, reply and parse. The first step asks for the own record and the
        // second parses it, keeping only the reply's first line; the third asks for the page and
        // the fourth parses both lines. Leaving out a step would deliver a reply with no request
        // waiting for it.
        EXPECT_EQ(line("Board.Create"), 1u);
        gcall<entry::online_board_frame_step>(ctx);
        board_test::board_reply(ctx, TWO);
        gcall<entry::online_board_frame_step>(ctx);
        gcall<entry::online_board_frame_step>(ctx);
        board_test::board_reply(ctx, TWO);
        gcall<entry::online_board_frame_step>(ctx);
        // ASSERT_EQ needs a function returning void, so this helper can't return a value.
        ASSERT_EQ(get(board(), board::count), 2);
        printed();
    }
};

TEST_F(BoardCommandsTest, WithoutABoardEveryCommandAnswersNoAndPrintsNothing) {
    // The arguments are well formed, so the 0 comes from the absent board and not from the usage
    // check.
    for (const char* l : {"Board.E0 0", "Board.O1 0", "Board.C2 0", "Board.Mode 1", "Board.Next", "Board.Prev"}) {
        EXPECT_EQ(line(l), 0u) << l;
        EXPECT_EQ(printed(), Lines{}) << l;
    }
    // A missing argument or the usage flag prints the usage line and counts as handled.
    for (const auto& [l, usage] : {std::pair<const char*, const char*>{"Board.E3", "usage entry"}, {"Board.O2", "usage own"},
                                   {"Board.C4", "usage caption"}, {"Board.Mode", "usage mode"}}) {
        // No board exists here either, so the answer 1 shows that usage is checked before the
        // board.
        EXPECT_EQ(line(l), 1u) << l;
        EXPECT_EQ(printed(), Lines{usage}) << l;
    }
}

TEST_F(BoardCommandsTest, FieldsOfPageRecordsAndTheOwnRecordPrint) {
    board_with_records();
    struct Case {
        const char* line;
        u32 result;
        Lines out;
    };
    // The E commands take a record index, so index 2 is past the two records: answer 0, nothing
    // printed. The O commands need an argument but ignore its value, as "Board.O3 5" still gives
    // the own record's 7.
    const Case cases[] = {
        {"Board.E0 0", 1, {"ab"}},         {"Board.E1 0", 1, {"Long Name"}}, {"Board.E3 1", 1, {"-4"}},
        {"Board.E4 0", 1, {"1:2:5"}},      {"Board.E4 1", 1, {"0:0:59"}},    {"Board.E0 2", 0, {}},
        {"Board.O1 0", 1, {"Long Name"}},  {"Board.O3 5", 1, {"7"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line(c.line), c.result) << c.line;
        EXPECT_EQ(printed(), c.out) << c.line;
    }
    // The float's format follows the mode: modes 0 and 3 take the first one.
    for (const auto& [mode, first] : {std::pair<const char*, bool>{"Board.Mode 3", true}, {"Board.Mode 1", false}}) {
        // Changing the mode starts the board over, which is why the count is put back to 2 by hand
        // before record 0 is printed.
        EXPECT_EQ(line(mode), 1u);
        set(board(), board::count, 2);
        printed();
        line("Board.E2 0");
        const Lines out = printed();
        ASSERT_EQ(out.size(), 1u) << mode;
        // The two formats are "a%d" and "b%d", so the first letter tells which was chosen; the
        // digits after it are left unchecked.
        EXPECT_EQ(out[0][0], first ? 'a' : 'b') << mode;
    }
    // Without a valid own record the own fields answer no.
    set(board(), board::own_valid, u8{0});
    EXPECT_EQ(line("Board.O0 0"), 0u);
}

TEST_F(BoardCommandsTest, ModesCaptionsAndTheReadOnlyState) {
    EXPECT_EQ(line("Board.Create"), 1u);
    EXPECT_EQ(line("Board.Mode 3"), 1u);
    EXPECT_EQ(get(board(), board::mode), 3);
    // Modes run from 0 to 3. A refused mode must leave the old one in place.
    EXPECT_EQ(line("Board.Mode 4"), 0u);
    EXPECT_EQ(get(board(), board::mode), 3);
    // Without the texts in the image's tables every caption shows the fallback.
    for (const char* l : {"Board.C0 0", "Board.C3 0", "Board.C4 0"}) {
        EXPECT_EQ(line(l), 1u) << l;
        EXPECT_EQ(printed(), Lines{"-"}) << l;
    }
    // The step copies the board's state into the mirror that the console variable shows. No reply
    // has arrived, so the state can't be 1, the state after a parsed page; writing 1 from the
    // console would therefore be noticed.
    gcall<entry::online_board_frame_step>(ctx);
    const i32 shown = entry::online_board_state_mirror.get();
    EXPECT_EQ(shown, get(board(), board::state));
    line("Board.State 1");
    EXPECT_EQ(entry::online_board_state_mirror.get(), shown);
    EXPECT_EQ(line("Board.Destroy"), 1u);
    // The pointer is cleared too, so TearDown doesn't destroy the board a second time.
    EXPECT_EQ(board(), 0u);
}
}  // namespace
}  // namespace frontend_board_commands_unit_test
