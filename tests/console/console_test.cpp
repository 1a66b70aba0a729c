// The developer console: registries, lookups, output, the restriction gate and the line
// executor, reached through their guest entries.
#include "game/entities/ground_vehicle/entries.h"
#include "runtime/shell/server_console.h"
#include "tests/console/console_fixture.h"
#include "tests/support/heap_exhaust.h"
#include "tests/shell/shell_test_util.h"
#include "tests/support/image_table.h"

namespace console_console_test {
namespace {

using namespace console_test;

namespace {
u32 add_command(CpuContext& ctx, const GuestEntry& kind_entry, const std::string& name, u32 handler = HANDLER,
                u32 transient = 0, u32 permissions = 0) {
    return gcall_fn(ctx, kind_entry.fn, kind_entry.addr, wtext(ctx, name), handler, transient, permissions);
}
u32 add_int(CpuContext& ctx, const std::string& name, u32 storage, i32 lo, i32 hi, u32 transient = 0) {
    return gcall<entry::console_add_int>(ctx, wtext(ctx, name), storage, (u32)lo, (u32)hi, transient, 0u);
}
u32 execute(CpuContext& ctx, const std::string& line, u32 result = 0, u32 hook = 0) {
    return gcall<entry::console_execute>(ctx, wtext(ctx, line), result, hook);
}
std::vector<std::string> names(u32 head, u32 name_off, u32 next_off) {
    std::vector<std::string> out;
    for (u32 at = head; at != 0; at = rd32(at + next_off)) out.push_back(narrow(units_at(rd32(at + name_off))));
    return out;
}
std::vector<std::string> command_names() { return names(entry::console_commands.get(), 20, 16); }
std::vector<std::string> variable_names() { return names(entry::console_variables.get(), 0, 40); }
u32 storage(CpuContext& ctx, u32 bytes) {
    const u32 p = gcall<entry::cxx_operator_new>(ctx, bytes);
    for (u32 i = 0; i < bytes; ++i) wr8(p + i, 0);
    return p;
}
u32 console_printf_count(const std::string& needle) { return log_count("[console] " + needle); }
}  // namespace

class ConsoleRegistryTest : public ConsoleFixture {};

TEST_F(ConsoleRegistryTest, NamesAreKeptSortedAndTakenOnceByEitherSort) {
    run([&](CpuContext& ctx) {
        EXPECT_EQ(add_command(ctx, entry::console_add_command_kind0, "b"), 1u);
        EXPECT_EQ(add_command(ctx, entry::console_add_command_kind1, "A"), 1u);
        EXPECT_EQ(add_command(ctx, entry::console_add_command_kind2, "c"), 1u);
        EXPECT_EQ(command_names(), (std::vector<std::string>{"A", "b", "c"}));

        const u32 x = storage(ctx, 4);
        EXPECT_EQ(add_int(ctx, "beta", x, 0, 10), 1u);
        EXPECT_EQ(gcall<entry::console_add_bool>(ctx, wtext(ctx, "Alpha"), x, 0u, 0u), 1u);
        EXPECT_EQ(variable_names(), (std::vector<std::string>{"Alpha", "beta"}));

        struct Refused {
            const char* what;
            u32 result;
        } refused[] = {
            {"same name in other case", add_command(ctx, entry::console_add_command_kind0, "B")},
            {"command under a variable's name", add_command(ctx, entry::console_add_command_kind0, "BETA")},
            {"variable under a command's name", add_int(ctx, "C", x, 0, 1)},
            {"variable twice", add_int(ctx, "alpha", x, 0, 1)},
            {"handler 0", add_command(ctx, entry::console_add_command_kind0, "d", 0)},
            {"empty name", add_command(ctx, entry::console_add_command_kind0, "")},
            {"value address 0", add_int(ctx, "e", 0, 0, 1)},
        };
        for (const Refused& r : refused) EXPECT_EQ(r.result, 0u) << r.what;
        EXPECT_EQ(command_names().size(), 3u);
        EXPECT_EQ(variable_names().size(), 2u);
    });
}

// A command whose name the heap has no room to copy is not registered: its record goes back to
// the heap and nothing is written through the 0 the allocator answered.
TEST_F(ConsoleRegistryTest, ACommandTheHeapCannotNameIsNotRegistered) {
    image_text_put(entry::heap_segment_fail_format, "no room for %u bytes\n");
    run([&](CpuContext& ctx) {
        EXPECT_EQ(add_command(ctx, entry::console_add_command_kind0, "kept"), 1u);
        const u32 name = wtext(ctx, std::string(40, 'x'));
        // Room for the command's record alone: it is taken before the name's copy.
        const u32 record_room = gcall<entry::mem_alloc>(ctx, ccmd::size);
        heap_exhaust::serve_failure_path();
        heap_exhaust::fill(ctx);
        gcall<entry::mem_free>(ctx, record_room);
        heap_exhaust::mark_low();
        const std::vector<u8> low = heap_exhaust::low_bytes();
        EXPECT_EQ(gcall<entry::console_add_command_kind0>(ctx, name, HANDLER, 0u, 0u), 0u);
        EXPECT_EQ(heap_exhaust::low_bytes(), low) << "nothing was written near address 0";
        EXPECT_EQ(command_names(), (std::vector<std::string>{"kept"}));
        EXPECT_EQ(gcall<entry::console_has_command>(ctx, name), 0u);
        const std::vector<u32> live = heap_live_blocks();
        EXPECT_EQ(std::find(live.begin(), live.end(), record_room), live.end()) << "the record went back";
        EXPECT_TRUE(log_contains("[guest] no room for 82 bytes")) << "the copy of the name was refused";
    });
}

TEST_F(ConsoleRegistryTest, LookupsSeparateCommandsFromVariablesAndIgnoreCase) {
    run([&](CpuContext& ctx) {
        const u32 x = storage(ctx, 4);
        add_command(ctx, entry::console_add_command_kind0, "Cmd.Run");
        add_int(ctx, "Var.Level", x, 0, 10);
        EXPECT_NE(gcall<entry::console_find>(ctx, wtext(ctx, "var.LEVEL")), 0u);
        EXPECT_EQ(gcall<entry::console_find>(ctx, wtext(ctx, "cmd.run")), 0u) << "commands are not variables";
        EXPECT_EQ(gcall<entry::console_has>(ctx, wtext(ctx, "cmd.run")), 0u);
        EXPECT_EQ(gcall<entry::console_has_command>(ctx, wtext(ctx, "CMD.RUN")), 1u);
        EXPECT_EQ(gcall<entry::console_has_command>(ctx, wtext(ctx, "var.level")), 0u);
        EXPECT_EQ(gcall<entry::console_find_hash>(ctx, 0u), 0u);

        // Only the first 127 characters of a name count.
        const std::string stem(127, 'n');
        EXPECT_EQ(add_int(ctx, stem + "first", x, 0, 1), 1u);
        EXPECT_EQ(add_int(ctx, stem + "second", x, 0, 1), 0u);
        EXPECT_NE(gcall<entry::console_find>(ctx, wtext(ctx, stem + "x")), 0u);
    });
}

TEST_F(ConsoleRegistryTest, RemovalHelpLockAndTypedAccess) {
    run([&](CpuContext& ctx) {
        const u32 i = storage(ctx, 4), f = storage(ctx, 4), s = storage(ctx, 16);
        wr32(i, 7);
        wrf(f, 2.5f);
        add_int(ctx, "count", i, 0, 10);
        gcall<entry::console_add_float>(ctx, wtext(ctx, "speed"), f, 0u, 0u, 0.0f, 10.0f);
        gcall<entry::console_add_string>(ctx, wtext(ctx, "label"), s, 8u, 0u, 0u);
        const u32 hash_count = console::name_hash(ctx, wtext(ctx, "count"));
        const u32 hash_speed = console::name_hash(ctx, wtext(ctx, "speed"));
        EXPECT_EQ(gcall<entry::console_get_int_by_hash>(ctx, hash_count), 7u);
        EXPECT_EQ(gcall<entry::console_get_int_by_hash>(ctx, hash_speed), 0u) << "kind differs";
        EXPECT_EQ(gcall_f<entry::console_get_float_by_hash>(ctx, hash_speed), 2.5f);
        EXPECT_EQ(gcall<entry::console_get_string_by_hash>(ctx, hash_count), 0u);
        EXPECT_EQ(gcall<entry::console_get_string_by_hash>(ctx, console::name_hash(ctx, wtext(ctx, "label"))), s);

        EXPECT_EQ(gcall<entry::console_set_help>(ctx, wtext(ctx, "count"), guest_text(ctx, "first")), 1u);
        EXPECT_EQ(gcall<entry::console_set_help>(ctx, wtext(ctx, "count"), guest_text(ctx, "second")), 0u);
        const u32 v = gcall<entry::console_find>(ctx, wtext(ctx, "count"));
        EXPECT_EQ(get_string(get(v, cvar::help)), "first");

        // Typed setters: range and lock decide; a change raises the modified flag.
        const u32 flag = storage(ctx, 1);
        EXPECT_EQ(gcall<entry::console_set_modified_flag>(ctx, wtext(ctx, "count"), flag), 1u);
        EXPECT_EQ(gcall<entry::console_set_int>(ctx, guest_text(ctx, "count"), 11u), 0u);
        EXPECT_EQ(rd32(i), 7u);
        EXPECT_EQ(rd8(flag), 0u);
        EXPECT_EQ(gcall<entry::console_set_int>(ctx, guest_text(ctx, "COUNT"), 9u), 1u);
        EXPECT_EQ(rd32(i), 9u);
        EXPECT_EQ(rd8(flag), 1u);
        EXPECT_EQ(gcall<entry::console_set_flag>(ctx, wtext(ctx, "count")), 1u);
        EXPECT_EQ(gcall<entry::console_set_int>(ctx, guest_text(ctx, "count"), 3u), 0u) << "locked";
        EXPECT_EQ(rd32(i), 9u);
        ctx.setf(12, 4.25f);
        gcall<entry::console_set_float>(ctx, guest_text(ctx, "speed"));
        EXPECT_EQ(rdf(f), 4.25f);

        EXPECT_EQ(gcall<entry::console_remove_variables>(ctx, wtext(ctx, "COUNT"), 0u), 1u);
        EXPECT_EQ(gcall<entry::console_remove_variables>(ctx, wtext(ctx, "count"), 0u), 0u);
        EXPECT_EQ(gcall<entry::console_find_hash>(ctx, hash_count), 0u);
        EXPECT_EQ(variable_names(), (std::vector<std::string>{"label", "speed"}));

        add_command(ctx, entry::console_add_command_kind0, "go");
        EXPECT_EQ(gcall<entry::console_remove_command>(ctx, wtext(ctx, "GO")), 1u);
        EXPECT_EQ(gcall<entry::console_remove_command>(ctx, wtext(ctx, "go")), 0u);
        EXPECT_EQ(gcall<entry::console_has_command>(ctx, wtext(ctx, "go")), 0u);
    });
}

// The common text setter leaves the caller's result byte alone when the variable is missing or
// locked, and writes the outcome of the setting otherwise.
// The typed setters write the value with our formats (the decimal integer, the float, and the
// name widened as it is), which the start-up puts in place: a whole number and a float reach the
// variable as they were given.
TEST_F(ConsoleRegistryTest, TypedSettersWriteTheValueWithOurFormats) {
    run([&](CpuContext& ctx) {
        const u32 i = storage(ctx, 4), f = storage(ctx, 4);
        add_int(ctx, "count", i, 0, 100);
        gcall<entry::console_add_float>(ctx, wtext(ctx, "speed"), f, 0u, 0u, 0.0f, 10.0f);
        EXPECT_EQ(gcall<entry::console_set_int>(ctx, guest_text(ctx, "count"), 16u), 1u);
        EXPECT_EQ(rd32(i), 16u);
        ctx.setf(12, 1.5f);
        EXPECT_EQ(gcall<entry::console_set_float>(ctx, guest_text(ctx, "speed")), 1u);
        EXPECT_EQ(rdf(f), 1.5f);
    });
}

TEST_F(ConsoleRegistryTest, TextSetterWritesTheResultOnlyForASettableVariable) {
    run([&](CpuContext& ctx) {
        const u32 open = storage(ctx, 4), shut = storage(ctx, 4);
        add_int(ctx, "open", open, 0, 10);
        add_int(ctx, "shut", shut, 0, 10);
        gcall<entry::console_set_flag>(ctx, wtext(ctx, "shut"));
        struct Case {
            const char* name;
            const char* text;
            u8 result;
        } cases[] = {
            {"missing", "5", 0xAA},
            {"shut", "5", 0xAA},
            {"open", "11", 0},
            {"open", "5", 1},
        };
        for (const Case& c : cases) {
            const u32 result = storage(ctx, 1);
            wr8(result, 0xAA);
            gcall<entry::console_set_text>(ctx, guest_text(ctx, c.name), wtext(ctx, c.text), result);
            EXPECT_EQ(rd8(result), c.result) << c.name << " " << c.text;
        }
        EXPECT_EQ(rd32(open), 5u);
        EXPECT_EQ(rd32(shut), 0u);
    });
}

TEST_F(ConsoleRegistryTest, ResetDropsTransientEntriesOnly) {
    run([&](CpuContext& ctx) {
        const u32 x = storage(ctx, 4);
        for (const char* n : {"a", "c", "e"}) add_command(ctx, entry::console_add_command_kind0, n, HANDLER, 1);
        add_command(ctx, entry::console_add_command_kind0, "b", HANDLER, 0);
        add_int(ctx, "keep", x, 0, 1, 0);
        add_int(ctx, "drop", x, 0, 1, 1);
        entry::console_output_hook.set(HOOK);
        gcall<entry::console_reset>(ctx);
        EXPECT_EQ(command_names(), std::vector<std::string>{"b"});
        EXPECT_EQ(variable_names(), std::vector<std::string>{"keep"});
        EXPECT_EQ(gcall<entry::console_has_command>(ctx, wtext(ctx, "a")), 0u);
        EXPECT_EQ(gcall<entry::console_find>(ctx, wtext(ctx, "drop")), 0u);
        EXPECT_EQ(entry::console_output_hook.get(), 0u);
        EXPECT_EQ(entry::console_open_allowed.get(), 1u);
    });
}

class ConsoleOutputTest : public ConsoleFixture {};

TEST_F(ConsoleOutputTest, RingKeepsTheLast64TrimmedLines) {
    run([&](CpuContext& ctx) {
        make_ring(ctx);
        for (int i = 0; i < 65; ++i) console::show(ctx, u"line " + std::u16string(1, (char16_t)(u'A' + i % 26)) + u" \r\n ");
        EXPECT_EQ(entry::console_line_count.get(), 64);
        EXPECT_EQ(entry::console_line_oldest.get(), 1);
        EXPECT_EQ(entry::console_line_newest.get(), 0);
        EXPECT_EQ(ring().front(), "line B");
        EXPECT_EQ(ring().back(), "line M");  // the 65th line, in the first slot again
    });
}

TEST_F(ConsoleOutputTest, PrintfReachesTheLogAndTheHookOrTheRing) {
    run([&](CpuContext& ctx) {
        make_ring(ctx);
        gcall<entry::console_printf>(ctx, guest_text(ctx, "score %d of %s"), 42u, guest_text(ctx, "ten"));
        EXPECT_EQ(console_printf_count("score 42 of ten"), 1u);
        EXPECT_EQ(ring(), std::vector<std::string>{"score 42 of ten"});

        // With a hook installed, output goes to it (once per line) and not to the ring.
        entry::console_output_hook.set(HOOK);
        gcall<entry::console_printf>(ctx, guest_text(ctx, "to the hook"));
        gcall<entry::console_output>(ctx, wtext(ctx, "wide %s %S  "), wtext(ctx, "one"), guest_text(ctx, "two"));
        EXPECT_EQ(g_hooked, (std::vector<std::string>{"to the hook", "wide one two"}));
        EXPECT_EQ(console_printf_count("to the hook"), 1u);
        EXPECT_EQ(ring().size(), 1u);
        EXPECT_EQ(entry::console_output_hook.get(), HOOK) << "the hook is back after each line";

        // write_raw: the hook gets the text as it is; with no hook it lands in the ring.
        gcall<entry::console_write_raw>(ctx, wtext(ctx, "raw  "));
        EXPECT_EQ(g_hooked.back(), "raw  ");
        entry::console_output_hook.set(0);
        gcall<entry::console_write_raw>(ctx, wtext(ctx, "no hook"));
        EXPECT_EQ(ring().back(), "no hook");
    });
}

// A hook that prints itself: its own line goes to the console's store, not back to the hook.
namespace {
void printing_hook(CpuContext& ctx, u32) {
    g_hooked.push_back(narrow(units_at(ctx.a0())));
    console::show(ctx, u"from the hook");
}
}  // namespace

TEST_F(ConsoleOutputTest, OutputOfAHookGoesToTheDefaultWriter) {
    register_double(0x09100400u, printing_hook);
    run([&](CpuContext& ctx) {
        make_ring(ctx);
        entry::console_output_hook.set(0x09100400u);
        console::show(ctx, u"outer");
        EXPECT_EQ(g_hooked, std::vector<std::string>{"outer"});
        EXPECT_EQ(ring(), std::vector<std::string>{"from the hook"});
    });
}

TEST_F(ConsoleOutputTest, GateRefusesByTheFirstFailingRestriction) {
    struct Case {
        u32 flags, mode, a, b;
        const char* refusal;  // null: allowed
    } cases[] = {
        {0x00, 0, 0, 0, nullptr},
        {0x22, 0, 0, 0, "only available in this game mode"},
        {0x22, 1, 1, 0, nullptr},
        {0x06, 1, 1, 0, "not available right now"},
        {0x02, 1, 0, 1, "not available in the current session"},
        {0x18, 1, 1, 1, "This command is disabled."},
        {0x10, 1, 1, 1, "disabled in this version"},
        {0x40, 0, 0, 0, nullptr},
    };
    run([&](CpuContext& ctx) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.flags);
            log_capture_clear();
            // The game mode word and the two session flags are the image's variables, whose place no
            // rule can find (the gate's callers have no known entries): stood in for, and set as
            // the game would.
            image_data_stand_in(entry::game_mode_word); entry::game_mode_word.set(c.mode);
            image_data_stand_in(entry::session_flag_a); entry::session_flag_a.set(c.a);
            image_data_stand_in(entry::session_flag_b); entry::session_flag_b.set(c.b);
            EXPECT_EQ(gcall<entry::console_command_allowed>(ctx, c.flags), c.refusal ? 0u : 1u);
            EXPECT_EQ(log_count("[console]"), c.refusal ? 1u : 0u);
            if (c.refusal) {
                EXPECT_EQ(log_count(c.refusal), 1u);
            }
        }
    });
}

class ConsoleExecutorTest : public ConsoleFixture {};

TEST_F(ConsoleExecutorTest, CommandsReceiveTheirParsedArgument) {
    struct Case {
        const char* line;
        u32 ran;          // handler called
        u32 a0, a1;       // value and missing (a float value goes in f12: missing, query)
        float f12;
        const char* text;  // text handlers, or the message a rejected argument prints
        u32 result;
    } cases[] = {
        {"Flag", 1, 0, 1, 0, "", 1},          {"flag TRUE", 1, 1, 0, 0, "", 1},
        {"flag maybe", 0, 0, 0, 0, "Flag: bad argument", 0},    {"Int -5", 1, (u32)-5, 0, 0, "", 1},
        {"int five", 0, 0, 0, 0, "Int: bad argument", 0},
        {"UInt -1", 0, 0, 0, 0, "UInt: the argument must not be negative", 0},       {"uint 0x10", 1, 16, 0, 0, "", 1},
        {"Float", 1, 1, 0, 0.0f, "", 1},      {"float 2.5", 1, 0, 0, 2.5f, "", 1},
        {"float abc", 0, 0, 0, 0, "Float: bad argument", 0},     {" \t Text8    1 2  ", 1, 0, 0, 0, "1 2", 1},
        {"Text16 hello  world ", 1, 0, 0, 0, "hello  world", 1}, {"none anything", 1, 0, 0, 0, "", 1},
    };
    run([&](CpuContext& ctx) {
        add_command(ctx, entry::console_add_command_kind0, "None");
        add_command(ctx, entry::console_add_command_kind1, "Flag");
        add_command(ctx, entry::console_add_command_kind2, "Int");
        gcall<entry::console_add_command_kind3>(ctx, wtext(ctx, "UInt"), HANDLER, 0u, 0u);
        add_command(ctx, entry::console_add_command_kind4, "Float");
        gcall<entry::console_add_command_kind5>(ctx, wtext(ctx, "Text8"), TEXT8_HANDLER, 0u, 0u);
        gcall<entry::console_add_command_kind6>(ctx, wtext(ctx, "Text16"), TEXT16_HANDLER, 0u, 0u);
        const u32 result = storage(ctx, 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.line);
            g_handled.clear();
            log_capture_clear();
            wr8(result, 0xEE);
            EXPECT_EQ(execute(ctx, c.line, result), 1u);
            EXPECT_EQ(rd8(result), c.result);
            ASSERT_EQ(g_handled.size(), c.ran);
            EXPECT_EQ(log_count("[console]"), c.ran ? 0u : 1u) << "one message for a rejected argument";
            if (!c.ran) {
                // Every kind's unreadable argument gets the same message; a negative one its own.
                EXPECT_EQ(log_count(std::string("[console] ") + c.text), 1u);
                continue;
            }
            const HandlerCall& h = g_handled[0];
            if (*c.text) {
                EXPECT_EQ(h.text, c.text);
                EXPECT_EQ(h.a1, 0u);
            } else if (std::string(c.line).rfind("none", 0) == 0) {
                EXPECT_EQ(h.a0, 0u) << "query";
            } else {
                EXPECT_EQ(h.a0, c.a0);
                EXPECT_EQ(h.a1, c.a1);
                EXPECT_EQ(h.f12, c.f12);
                if (std::string(c.line).find("loat") == std::string::npos) {  // float handlers take no a2
                    EXPECT_EQ(h.a2, 0u) << "query";
                }
            }
        }
        // The handler's low byte is the result.
        g_handler_result = 0x100;
        EXPECT_EQ(execute(ctx, "Int 1", result), 1u);
        EXPECT_EQ(rd8(result), 0u);
    });
}

TEST_F(ConsoleExecutorTest, IgnoredAndUnknownLines) {
    run([&](CpuContext& ctx) {
        make_ring(ctx);
        add_command(ctx, entry::console_add_command_kind0, "ok");
        struct Case {
            std::string line;
            u32 r;
            u32 messages;
        } cases[] = {
            {"", 0, 0},
            {"   ", 0, 0},
            {"\\\\ok", 0, 0},
            {"ok" + std::string(125, ' ') + "x", 0, 0},  // 128 characters
            {"ok" + std::string(124, ' ') + "x", 1, 0},  // 127 characters
            {"nothing here", 0, 1},
            {"\r\n", 0, 1},  // white space other than spaces and tabs: no name
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.line.size());
            log_capture_clear();
            g_handled.clear();
            EXPECT_EQ(execute(ctx, c.line), c.r);
            EXPECT_EQ(log_count("[console]"), c.messages);
        }
        EXPECT_EQ(log_count("Unknown command or variable: \\\\"), 0u);
        EXPECT_EQ(entry::console_output_hook.get(), 0u);
    });
}

TEST_F(ConsoleExecutorTest, VariablesAreShownAndSetWithinTheirLimits) {
    run([&](CpuContext& ctx) {
        make_ring(ctx);
        const u32 i = storage(ctx, 4), b = storage(ctx, 1), t = storage(ctx, 16), flag = storage(ctx, 1);
        add_int(ctx, "level", i, 0, 10);
        gcall<entry::console_add_bool>(ctx, wtext(ctx, "on"), b, 0u, 0u);
        gcall<entry::console_add_string>(ctx, wtext(ctx, "tag"), t, 8u, 0u, 0u);
        gcall<entry::console_set_modified_flag>(ctx, wtext(ctx, "level"), flag);
        const u32 result = storage(ctx, 1);

        wr32(i, 4);
        EXPECT_EQ(execute(ctx, "LEVEL", result), 1u);
        EXPECT_EQ(rd8(result), 1u);
        EXPECT_EQ(ring().back(), "level = 4");

        EXPECT_EQ(execute(ctx, "level 11", result), 1u);
        EXPECT_EQ(rd8(result), 0u);
        EXPECT_EQ(rd32(i), 4u);
        EXPECT_EQ(rd8(flag), 0u);
        const std::vector<std::string> r = ring();
        EXPECT_NE(r[r.size() - 2].find("out of range"), std::string::npos);
        EXPECT_EQ(r.back(), "level: a whole number from 0 to 10");

        EXPECT_EQ(execute(ctx, "level 10", result), 1u);
        EXPECT_EQ(rd8(result), 1u);
        EXPECT_EQ(rd32(i), 10u);
        EXPECT_EQ(rd8(flag), 1u);

        EXPECT_EQ(execute(ctx, "on true", result), 1u);
        EXPECT_EQ(rd8(b), 1u);

        // Capacity 8: seven letters are kept, the attempt fails as too long.
        EXPECT_EQ(execute(ctx, "tag \"abcdefghij\"", result), 1u);
        EXPECT_EQ(rd8(result), 0u);
        EXPECT_EQ(narrow(units_at(t)), "abcdefg");
        EXPECT_NE(ring()[ring().size() - 2].find("too long"), std::string::npos);
        EXPECT_EQ(execute(ctx, "tag \"ab cd\"", result), 1u);
        EXPECT_EQ(rd8(result), 1u);
        EXPECT_EQ(narrow(units_at(t)), "ab cd");

        // A locked variable is refused with a message; the result byte is left alone.
        gcall<entry::console_set_flag>(ctx, wtext(ctx, "level"));
        log_capture_clear();
        wr8(result, 0xEE);
        EXPECT_EQ(execute(ctx, "level 1", result), 1u);
        EXPECT_EQ(rd8(result), 0xEEu);
        EXPECT_EQ(rd32(i), 10u);
        EXPECT_EQ(log_count("read-only"), 1u);
    });
}

// The turret sway's tuning floats live in the places of image constants, which the level start
// hands the console by address; where the start-up could not give a constant, its place still
// holds the unknown mark. A value typed at the console takes the mark away, and the variable then
// shows and hands on that value (and so does the constant); one that nothing wrote stops where
// the console reads it, naming the constant, as any read of it does.
TEST_F(ConsoleExecutorTest, AVariableInAnUnknownConstantsPlaceReadsAsUnknown) {
    entry::sway_tuning_max.set(100.0f);  // the image's upper bound of the floats, stood in for
    engine_test::g_body = [&](CpuContext& ctx) {
        make_ring(ctx);
        gcall<entry::vehicle_tunables_register>(ctx);
        const u32 result = storage(ctx, 1);
        EXPECT_EQ(execute(ctx, "LaunchTune 3", result), 1u);
        EXPECT_EQ(rd8(result), 1u);
        EXPECT_EQ(execute(ctx, "LaunchTune", result), 1u);
        EXPECT_EQ(ring().back(), "LaunchTune = 3.000000");
        EXPECT_EQ(gcall_f<entry::console_get_float_by_hash>(ctx, console::name_hash(ctx, wtext(ctx, "LaunchTune"))), 3.0f);
        EXPECT_EQ(entry::launch_tune_value.get(), 3.0f) << "the launch reads the typed value";
        execute(ctx, "SwayExtra", result);
        ADD_FAILURE() << "the unknown value was shown: " << ring().back();
    };
    run_main(engine_test::body_main);
    EXPECT_EQ(fatal_message.str().rfind("constant: sway_tune_extra is read, but its value in the game image is not known yet", 0), 0u)
        << fatal_message;
}

TEST_F(ConsoleExecutorTest, HookReceivesTheOutputOfOneExecution) {
    run([&](CpuContext& ctx) {
        make_ring(ctx);
        const u32 i = storage(ctx, 4);
        add_int(ctx, "level", i, 0, 10);
        EXPECT_EQ(execute(ctx, "level", 0, HOOK), 1u);
        EXPECT_EQ(g_hooked, std::vector<std::string>{"level = 0"});
        EXPECT_TRUE(ring().empty());
        EXPECT_EQ(entry::console_output_hook.get(), 0u);
    });
}

// End to end: a queued server-console line is handed to console_execute and calls the handler.
TEST_F(ConsoleExecutorTest, ServerConsoleLineReachesARegisteredCommand) {
    server_console_reset_for_test();
    shell_test::configure([](RuntimeSettings& s) {
        s.exec[0] = 0;
        s.exec_delay = 0;
    });
    run([&](CpuContext& ctx) {
        make_ring(ctx);
        add_command(ctx, entry::console_add_command_kind2, "NetLink.Connect");
        command_queue_push("netlink.connect 3");
        server_console_tick(ctx);
        ASSERT_EQ(g_handled.size(), 1u);
        EXPECT_EQ(g_handled[0].a0, 3u);
        command_queue_push("NoSuch.Thing");
        server_console_tick(ctx);
        EXPECT_EQ(log_count("[console] Unknown command or variable: NoSuch.Thing"), 1u);
    });
    server_console_reset_for_test();
}

// The console as the program's start-up leaves it: the view's class table from the start-up
// step and the built-in commands registered by console_preinit with their own handlers. Lines
// typed at the server console reach them.
TEST_F(ConsoleExecutorTest, BuiltInCommandsAnswerAtTheServerConsole) {
    server_console_reset_for_test();
    shell_test::configure([](RuntimeSettings& s) {
        s.exec[0] = 0;
        s.exec_delay = 0;
    });
    run([&](CpuContext& ctx) {
        gcall<entry::console_preinit>(ctx);
        add_int(ctx, "Speed", storage(ctx, 4), 0, 9);
        const struct {
            const char* line;
            std::vector<const char*> printed;
        } cases[] = {
            {"ListVars", {"Variables:", "  Speed"}},
            {"listcmds list", {"Commands:", "  ListCmds", "  ListVars"}},
            {"Help", {"Developer console", "ListVars [prefix]: lists the variables."}},
            {"? ListVars", {"  Lists the console variables,"}},
            {"Help Speed", {"Speed: no help text"}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.line);
            log_capture_clear();
            command_queue_push(c.line);
            server_console_tick(ctx);
            for (const char* line : c.printed) EXPECT_EQ(console_printf_count(line), 1u) << line;
            EXPECT_EQ(console_printf_count("Unknown command"), 0u);
        }
    });
    server_console_reset_for_test();
}

// The built-in commands' names are ours where the image's are not given (Clear, ?, ConMargin,
// ConTextScale, ConScroll, SetTimeScale) beside the given Help, ListCmds and ListVars: the
// start-up registers all nine under them; no name is stood in for.
TEST_F(ConsoleExecutorTest, StartUpRegistersTheBuiltInCommandsUnderTheirNames) {
    run([&](CpuContext& ctx) {
        gcall<entry::console_preinit>(ctx);
        for (const char* name : {"Clear", "Help", "?", "ListCmds", "ListVars", "ConMargin", "ConTextScale", "ConScroll", "SetTimeScale"}) {
            SCOPED_TRACE(name);
            EXPECT_NE(gcall<entry::console_has_command>(ctx, wtext(ctx, name)), 0u);
        }
    });
}

// The start-up hands the view the image's two floats and the two colours through the console's
// own setters: the first float is the text size, the second the left margin.
TEST_F(ConsoleExecutorTest, StartUpGivesTheViewTheImageDefaults) {
    run([&](CpuContext& ctx) {
        image_table_put(entry::console_style_value_1.addr, {f2u(0.75f), f2u(1.5f)});
        gcall<entry::console_preinit>(ctx);
        const u32 view = entry::console_view.get();
        ASSERT_NE(view, 0u);
        EXPECT_EQ(get(view, ctview::text_scale), 0.75f);
        EXPECT_EQ(get(view, ctview::margin), 1.5f);
        EXPECT_EQ(get(view, ctview::background), 0xFF000000u);
        EXPECT_FALSE(log_contains("placeholder: console_style"));
    });
}

}  // namespace
}  // namespace console_console_test
