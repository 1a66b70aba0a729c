// Condition entries and sets on the real console: the test of one entry in its variable and its
// command form, console command lines, and the stream form, copy and hash collection of sets.
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/math/idlist.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace ui_widgets_conditions_unit_test {
namespace {
using namespace widget_records_test;

constexpr u32 COMMAND = 0x09100400u;  // the handler of the console command the entries run
std::u16string g_print;                // what it prints (nothing when empty)
u32 g_ok = 1;                          // its success
u32 g_runs = 0;

void command_handler(CpuContext& ctx, u32) {
    ++g_runs;
    if (!g_print.empty()) gcall<entry::console_output>(ctx, wtext(ctx, g_print));
    ctx.v0() = g_ok;
}

class ConditionsTest : public WidgetRecordsFixture {
protected:
    void SetUp() override {
        WidgetRecordsFixture::SetUp();
        g_print.clear();
        g_ok = 1;
        g_runs = 0;
        register_double(COMMAND, command_handler);
        gcall<entry::console_add_command_kind0>(ctx, wtext(ctx, "report"), COMMAND, 0u, 0u);
        flag_ = storage(4), count_ = storage(4), speed_ = storage(4), title_ = storage(32);
        gcall<entry::console_add_bool>(ctx, wtext(ctx, "flag"), flag_, 0u, 0u);
        gcall<entry::console_add_int>(ctx, wtext(ctx, "count"), count_, (u32)-100, 100u, 0u, 0u);
        gcall<entry::console_add_float>(ctx, wtext(ctx, "speed"), speed_, 0u, 0u, 0.0f, 10.0f);
        gcall<entry::console_add_string>(ctx, wtext(ctx, "title"), title_, 16u, 0u, 0u);
        wr8(flag_, 1);
        wr32(count_, 3);
        wrf(speed_, 2.5f);
    }
    // An entry naming a variable (or, with an empty name, running the command).
    u32 condition(const std::string& variable, const std::string& operand, u32 op, const std::string& command = "") {
        const u32 e = heap(condition_entry::size);
        gcall<entry::condition_entry_init>(ctx, e);
        entry_fill(e, variable, operand, op, command);
        return e;
    }
    u32 eval(u32 e) { return gcall<entry::condition_entry_eval>(ctx, e); }
    u32 flag_ = 0, count_ = 0, speed_ = 0, title_ = 0;
};

TEST_F(ConditionsTest, AnEntryTestsItsVariableByComparisonNumber) {
    struct Case {
        const char* variable;
        const char* operand;
        u32 op;
        u32 holds;
    };
    // count = 3, flag = true, speed = 2.5.
    const Case cases[] = {
        {"count", "3", 0, 1},     {"count", "4", 0, 0},     {"count", "4", 1, 1},   {"count", "3", 1, 0},
        {"count", "5", 2, 1},     {"count", "3", 2, 0},     {"count", "3", 3, 1},   {"count", "2", 3, 0},
        {"count", "2", 4, 1},     {"count", "3", 4, 0},     {"count", "3", 5, 1},   {"count", "4", 5, 0},
        {"count", "9", 6, 1},     {"count", "9", 9, 1},     {"count", "-1", 4, 1},  {"count", "three", 0, 1},
        {"flag", "true", 0, 1},   {"flag", "no", 0, 0},     {"flag", "no", 9, 1},   {"flag", "maybe", 0, 1},
        {"flag", "on", 1, 0},     {"flag", "off", 1, 1},
        {"speed", "2.5", 0, 1},   {"speed", "3", 2, 1},     {"speed", "2", 2, 0},   {"speed", "2", 9, 1},
        {"title", "x", 0, 1},     {"ghost", "1", 0, 1},     {"", "1", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " op " + std::to_string(c.op) + " " + c.operand);
        EXPECT_EQ(eval(condition(c.variable, c.operand, c.op)), c.holds);
    }
    EXPECT_EQ(g_runs, 0u) << "the variable form runs no command";
}

// The comparison numbers come from the disc's layout records, so which comparison each one makes
// is the image's: until the image gives its numbers, an entry of a known number stops naming
// them, in either form, while a number past the last still holds.
TEST_F(ConditionsTest, AComparisonStopsWhileTheImagesNumbersAreNotKnown) {
    for (const GuestVar<u32>* k : {&entry::condition_compare_equal, &entry::condition_compare_not_equal,
                                   &entry::condition_compare_less, &entry::condition_compare_less_equal,
                                   &entry::condition_compare_greater, &entry::condition_compare_greater_equal,
                                   &entry::condition_compare_always})
        guest_constant_mark_unknown(*k);
    EXPECT_EQ(eval(condition("count", "4", 9)), 1u);
    for (const u32 e : {condition("count", "3", 2), condition("flag", "true", 0), condition("speed", "2", 6),
                        condition("", "5", 1, "report")}) {
        g_print = u"7";
        const std::string m = fatal_message_of([&] { (void)eval(e); });
        EXPECT_NE(m.find("constant: condition_compare_equal is read, but its value in the game image is not known yet"),
                  std::string::npos)
            << m;
    }
}

TEST_F(ConditionsTest, TheCommandFormComparesTheOperandWithWhatTheCommandPrints) {
    constexpr u32 LESS = ui_record_image::CMP_LT;
    // The variable form holds below 5, the command form when the command prints more than 5.
    EXPECT_EQ(eval(condition("count", "5", LESS)), 1u);
    const u32 e = condition("", "5", LESS, "report");
    struct Case {
        std::u16string printed;
        u32 ok, holds;
    };
    const Case cases[] = {
        {u"7", 1, 1}, {u"3", 1, 0}, {u"7.5", 1, 1}, {u"yes", 1, 1}, {u"7", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(console_test::narrow(c.printed));
        g_print = c.printed;
        g_ok = c.ok;
        EXPECT_EQ(eval(e), c.holds);
    }
    // A failing command never holds, not even with a comparison that always would.
    set(e, condition_entry::compare_op, 9u);
    g_ok = 0;
    EXPECT_EQ(eval(e), 0u);

    // A silent command is judged by the text the last printing command left in the capture
    // buffer: after one that printed 3, "5 < 3" still fails; after one that printed 7 it holds.
    set(e, condition_entry::compare_op, LESS);
    g_ok = 1;
    struct Silent {
        std::u16string before;
        u32 holds;
    };
    for (const Silent& c : {Silent{u"3", 0}, Silent{u"7", 1}}) {
        SCOPED_TRACE(console_test::narrow(c.before));
        g_print = c.before;
        EXPECT_EQ(eval(e), c.holds);
        g_print.clear();
        EXPECT_EQ(eval(e), c.holds) << "a silent command reads the older capture";
        EXPECT_EQ(rd16(entry::console_capture_text), u32{c.before[0]});
    }
}

TEST_F(ConditionsTest, CommandLinesJoinCommandAndArgumentAndReportTheConsolesAnswer) {
    const u32 text16 = 0x09100500u;
    std::vector<std::string> args;
    register_double(text16, [](CpuContext& c, u32) {
        console_test::g_handled.push_back({0, 0, 0, 0.0f, console_test::narrow(console_test::units_at(c.a0()))});
        c.v0() = 1;
    });
    gcall<entry::console_add_command_kind6>(ctx, wtext(ctx, "say"), text16, 0u, 0u);
    const u32 c = heap(ui_command::size);
    EXPECT_EQ(gcall<entry::ui_console_command_is_empty>(ctx, c), 1u);
    EXPECT_EQ(gcall<entry::ui_console_command_run>(ctx, c, 0u, 0u), 0u) << "no command, no console";
    EXPECT_TRUE(console_test::g_handled.empty());
    EXPECT_EQ(gcall<entry::ui_console_command_read>(ctx, c, stream_of(Bytes().word(0).text("say").text("hi"))), 1u);
    EXPECT_EQ(gcall<entry::ui_console_command_run>(ctx, c, 0u, 0u), 1u);
    EXPECT_EQ(gcall<entry::ui_console_command_run>(ctx, c, text8("there"), 0u), 1u);
    ui_widgets::padded_free(ctx, c + ui_command::argument);
    EXPECT_EQ(gcall<entry::ui_console_command_run>(ctx, c, 0u, 0u), 1u);
    std::vector<std::string> got;
    for (const auto& h : console_test::g_handled) got.push_back(h.text);
    EXPECT_EQ(got, (std::vector<std::string>{"hi", "there", DEFAULT_TEXT}));
    EXPECT_EQ(gcall<entry::ui_console_command_read>(ctx, c, stream_of(Bytes().word(2).text("x").text("y"))), 0u);
    EXPECT_EQ(position(STREAM), 4u);
    EXPECT_EQ(padded(c + ui_command::command), "say");

    const u32 copy = heap(ui_command::size);
    gcall<entry::ui_console_command_assign>(ctx, copy, c);
    EXPECT_EQ(padded(copy + ui_command::command), "say");
    EXPECT_NE(get(copy + ui_command::command, padded_string::data), get(c + ui_command::command, padded_string::data));
    EXPECT_EQ(padded(copy + ui_command::argument), "<null>");
}

// A set record of `count` entries: one of version 0 and one of version 1 with a command.
Bytes set_record(u32 version, u32 mode, u32 count) {
    Bytes b;
    b.word(version).word(mode).word(count);
    return b;
}
Bytes entry_v0(const std::string& name, const std::string& operand, u32 op) {
    return Bytes().word(0).word(0).text(name).text(operand).word(op);
}
Bytes entry_v1(const std::string& command, const std::string& operand, u32 op) {
    return Bytes().word(1).word(0).text("").word(0).text(command).text("arg").text(operand).word(op);
}

TEST_F(ConditionsTest, SetRecordsReadCopyAndCollect) {
    const u32 s = heap(condition_set::size);
    gcall<entry::condition_set_init>(ctx, s);
    // Version 2 stops after its version word and leaves the set as it was.
    set(s, condition_set::combine_mode, 7u);
    EXPECT_EQ(gcall<entry::condition_set_read>(ctx, s, stream_of(set_record(2, 1, 0))), 0u);
    EXPECT_EQ(position(STREAM), 4u);
    EXPECT_EQ(get(s, condition_set::combine_mode), 7u);
    // Version 0 without entries: three words, nothing allocated.
    EXPECT_EQ(gcall<entry::condition_set_read>(ctx, s, stream_of(set_record(0, 1, 0))), 1u);
    EXPECT_EQ(position(STREAM), 12u);
    EXPECT_EQ(get(s, condition_set::entries), 0u);
    EXPECT_EQ(get(s, condition_set::combine_mode), 1u);

    const Bytes three = set_record(1, 2, 3).append(entry_v0("count", "3", 0)).append(entry_v1("report", "5", 2)).append(entry_v0("", "", 0));
    EXPECT_EQ(gcall<entry::condition_set_read>(ctx, s, stream_of(three)), 1u);
    EXPECT_EQ(position(STREAM), (u32)three.v.size());
    ASSERT_EQ(get(s, condition_set::entry_count), 3u);
    const u32 first = get(s, condition_set::entries);
    EXPECT_EQ(padded(first + condition_entry::binding + cvar_binding::name), "count");
    EXPECT_EQ(get(first + condition_entry::binding, cvar_binding::kind), (i32)VAR_INT) << "resolved as it is read";
    const u32 second = first + condition_entry::size;
    EXPECT_EQ(padded(second + condition_entry::command + ui_command::command), "report");
    EXPECT_EQ(padded(second + condition_entry::command + ui_command::argument), "arg");
    EXPECT_EQ(padded(second + condition_entry::operand), "5");
    EXPECT_EQ(get(second, condition_entry::compare_op), 2u);
    EXPECT_EQ(padded(first + condition_entry::command + ui_command::command), "<null>") << "version 0 has no command";

    // The hashes of the entries' variables, in order, 0 for those without one.
    const u32 list = heap(idlist::size);
    idlist_init(list);
    gcall<entry::condition_set_collect_hashes>(ctx, s, list);
    std::vector<u32> hashes;
    for (u32 n = get(list, idlist::head); n != 0; n = get(n, idlist_node::next)) hashes.push_back(get(n, idlist_node::value));
    EXPECT_EQ(hashes, (std::vector<u32>{gcall<entry::hash_path>(ctx, text8("count")), 0u, 0u}));

    // A copy is independent and does not take the disabled byte.
    set(s, condition_set::disabled, u8{1});
    const u32 copy = heap(condition_set::size);
    gcall<entry::condition_set_init>(ctx, copy);
    gcall<entry::condition_set_copy>(ctx, copy, s);
    EXPECT_EQ(get(copy, condition_set::disabled), 0u);
    EXPECT_EQ(get(copy, condition_set::entry_count), 3u);
    EXPECT_EQ(get(copy, condition_set::combine_mode), 2u);
    const u32 copied = get(copy, condition_set::entries);
    EXPECT_NE(copied, first);
    EXPECT_EQ(padded(copied + condition_entry::size + condition_entry::command + ui_command::command), "report");
    EXPECT_NE(get(copied + condition_entry::operand, padded_string::data), get(first + condition_entry::operand, padded_string::data));
    gcall<entry::condition_set_copy>(ctx, copy, copy);
    EXPECT_EQ(get(copy, condition_set::entries), copied) << "a copy onto itself changes nothing";
    gcall<entry::condition_set_destroy>(ctx, s);
    EXPECT_EQ(padded(copied + condition_entry::binding + cvar_binding::name), "count") << "the copy outlives its source";
    gcall<entry::condition_set_destroy>(ctx, copy);
}

TEST_F(ConditionsTest, ACountPastTheStreamOrAnOldArrayIsHandledBeforeReading) {
    const u32 s = heap(condition_set::size);
    gcall<entry::condition_set_init>(ctx, s);
    EXPECT_EQ(gcall<entry::condition_set_read>(ctx, s, stream_of(set_record(0, 0, 1).append(entry_v0("count", "1", 0)))), 1u);
    ASSERT_NE(get(s, condition_set::entries), 0u);
    // A count that no stream of this length could hold is refused before anything is made, and
    // the entries the set owned are freed, not lost.
    EXPECT_EQ(gcall<entry::condition_set_read>(ctx, s, stream_of(set_record(0, 0, 0x10000000u).append(entry_v0("x", "1", 0)))), 0u);
    EXPECT_EQ(get(s, condition_set::entries), 0u);
    EXPECT_EQ(get(s, condition_set::entry_count), 0u);
    // An entry whose binding is refused fails the set; the later entries stay as constructed.
    const Bytes bad = set_record(0, 0, 2).append(Bytes().word(0).word(5).text("x").text("").word(0)).append(entry_v0("count", "1", 0));
    EXPECT_EQ(gcall<entry::condition_set_read>(ctx, s, stream_of(bad)), 0u);
    ASSERT_EQ(get(s, condition_set::entry_count), 2u);
    EXPECT_EQ(padded(get(s, condition_set::entries) + condition_entry::size + condition_entry::binding + cvar_binding::name),
              DEFAULT_TEXT);
    gcall<entry::condition_set_destroy>(ctx, s);
}
}  // namespace
}  // namespace ui_widgets_conditions_unit_test
