/*
 * Checks the dedicated server's command queue and console against a double that stands in for the
 * game's line executor. Text enters the queue from the settings, from direct pushes or from a
 * terminal. Each `tick()` then lets the console act on it, and commands that run arrive in
 * `g_executed` with the poll number held in `g_poll`. The fixture first resets guest memory,
 * console state and hooks, and a test then configures its settings before it ticks. The last tests
 * replace the console's file descriptors with a pseudo-terminal, a pipe, and a terminal seen from
 * a forked background process.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/startup.h"
#include "runtime/shell/server_console.h"
#include "runtime/shell/server_hooks.h"
#include "runtime/shell/settings.h"
#include "tests/shell/shell_test_util.h"
#include "tests/support/guest_fixture.h"

namespace shell_server_console_test {
namespace {

using namespace shell_test;

namespace {

// console_execute double: records each command line (UTF-16 units) with the poll it ran at.
struct Executed {
    // Counts from 1, because `tick()` raises `g_poll` before it runs the console.
    i32 poll;
    std::u16string units;
    u32 a1, a2;
};
std::vector<Executed> g_executed;
i32 g_poll = 0;

// Reads the command from guest memory at a0, one 16-bit unit at a time up to the zero unit. The
// text is copied at once because later commands are written to the same guest block. The limit of
// 600 units ends the loop if the terminator is missing.
void console_execute_double(CpuContext& ctx, u32) {
    std::u16string units;
    for (u32 a = ctx.a0(); units.size() < 600; a += 2) {
        u16 u = rd16(a);
        if (u == 0) break;
        units.push_back(u);
    }
    g_executed.push_back({g_poll, units, ctx.a1(), ctx.a2()});
    ctx.v0() = 0;
}

std::u16string widen(const std::string& s) {
    std::u16string u;
    // The cast to u8 comes first so that a signed char is not sign-extended: byte E9 has to become
    // 00E9, not FFE9.
    for (char c : s) u.push_back((char16_t)(u8)c);
    return u;
}

class ServerConsoleTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // Gives the whole user partition back to the allocator, since one test shrinks it to
        // nothing. This has to happen before the first tick that needs the command block.
        partition_reset(USER_PARTITION_START, PARTITION_END);
        server_console_reset_for_test();
        server_hooks_reset_for_test();
        g_executed.clear();
        g_poll = 0;
        // The game's console line executor (tested with the game) takes a double at the entry
        // the game registers with the runtime.
        register_double(runtime_game_entries().console_execute, console_execute_double);
    }
    // No start-up commands and no delay: typed or pushed commands run at once.
    static void configure_immediate() {
        configure([](RuntimeSettings& s) {
            s.exec[0] = 0;
            s.exec_delay = 0;
        });
    }
    // The counter goes up before the call, so with `exec_delay` 1 the first start-up command runs
    // at poll 1.
    void tick() {
        ++g_poll;
        server_console_tick(ctx);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    // Keeps the low byte of each unit, so Latin-1 text compares with plain byte strings. A wrong
    // high byte would go unnoticed here, which is why the encoding tests compare `units` instead.
    std::vector<std::string> executed_texts() const {
        std::vector<std::string> out;
        for (const Executed& e : g_executed) {
            std::string s;
            for (char16_t u : e.units) s.push_back((char)u);
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(ServerConsoleTest, DefaultDedicatedStartupCommandsRunOnSchedule) {
    configure([](RuntimeSettings& s) { s.dedicated = true; });
    ticks(1000);
    // One command is taken per poll. `NetLink.Connect 1 ` runs at 600, `wait 240` is taken at 601,
    // and the next command follows at 601 + 240 = 841. The others come one poll apart.
    const std::vector<std::pair<i32, std::string>> expected = {
        {600, "NetLink.Connect 1 "},  // trailing blanks of a command stay
        {841, "AddMap fesk CQST classic "},
        {842, "AddMap wubo CQST classic "},
        {843, "AddMap dask CQST classic "},
        {844, "TRQ.FE.HostGame"},
    };
    // An ASSERT, because the loop below indexes `g_executed` by the expected size.
    ASSERT_EQ(g_executed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g_executed[i].poll, expected[i].first) << i;
        EXPECT_EQ(g_executed[i].units, widen(expected[i].second)) << i;
        EXPECT_EQ(g_executed[i].a1, 0u);
        EXPECT_EQ(g_executed[i].a2, 0u);
    }
    const auto lines = log_lines();
    // Counts whole lines equal to the text, which shows that the message is not repeated over the
    // 1000 polls.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "dedicated server mode enabled: hosting a network game will start a dedicated server"),
              1);
    EXPECT_TRUE(log_contains("server> wait 240"));
    EXPECT_TRUE(log_contains("server> NetLink.Connect 1 "));
}

TEST_F(ServerConsoleTest, StartupCommandString) {
    struct Case {
        bool dedicated;
        const char* dedicated_exec;
        const char* exec;
        const char* expected;
    };
    // The dedicated list is used only in dedicated mode. The separator depends on `exec` alone: an
    // empty `exec` adds none, while an empty dedicated list still gives ` | say x`.
    for (Case c : {Case{false, "A | B", "", ""}, Case{false, "A | B", "say x", "say x"},
                   Case{true, "A | B", "", "A | B"}, Case{true, "A | B", "say x", "A | B | say x"},
                   Case{true, "", "say x", " | say x"}}) {
        configure([&](RuntimeSettings& s) {
            s.dedicated = c.dedicated;
            std::snprintf(s.dedicated_exec, sizeof s.dedicated_exec, "%s", c.dedicated_exec);
            std::snprintf(s.exec, sizeof s.exec, "%s", c.exec);
        });
        EXPECT_STREQ(startup_command_string(), c.expected);
    }
    // The longest texts fit whole.
    configure([](RuntimeSettings& s) {
        s.dedicated = true;
        // The fill stops one byte short of the end to leave room for the terminator. Both texts
        // are then 2047 characters long, and the joined string has 2047 + 3 + 2047 = 4097.
        std::memset(s.dedicated_exec, 'd', sizeof s.dedicated_exec - 1);
        std::memset(s.exec, 'e', sizeof s.exec - 1);
    });
    EXPECT_EQ(std::string(startup_command_string()),
              std::string(2047, 'd') + " | " + std::string(2047, 'e'));
}

TEST_F(ServerConsoleTest, ExecAloneRunsAfterTheDelayInEveryMode) {
    configure([](RuntimeSettings& s) {
        std::snprintf(s.exec, sizeof s.exec, "say hello|say again");
        s.exec_delay = 5;
    });
    ticks(10);
    ASSERT_EQ(g_executed.size(), 2u);
    // The delay counts polls up to and including the one that runs the first command, so a delay
    // of 5 means poll 5, and the second command follows at 6.
    EXPECT_EQ(g_executed[0].poll, 5);
    EXPECT_EQ(g_executed[1].poll, 6);
    EXPECT_EQ(executed_texts(), (std::vector<std::string>{"say hello", "say again"}));
    EXPECT_FALSE(log_contains("dedicated"));
}

TEST_F(ServerConsoleTest, WaitCommands) {
    struct Case {
        const char* exec;
        const char* log;                            // expected wait line, or null
        std::vector<std::pair<i32, std::string>> runs;  // within 30 polls
    };
    // With a delay of 1 the wait is taken at poll 1, and the next command runs at 1 + n but no
    // earlier than poll 2. Only lower-case `wait`, alone or followed by a blank, counts as a wait;
    // other spellings go to the game as commands. Characters between digits are skipped, so `1x2`
    // gives 12. A number that is too large becomes 2147483647, and `a` then does not run within
    // the 30 polls.
    const std::vector<Case> cases = {
        {"wait|a", "server> wait 0", {{2, "a"}}},
        {"wait 1x2|a", "server> wait 12", {{13, "a"}}},
        {"wait   3 |a", "server> wait 3", {{4, "a"}}},
        {"WAIT 5|a", nullptr, {{1, "WAIT 5"}, {2, "a"}}},
        {"waiting|a", nullptr, {{1, "waiting"}, {2, "a"}}},
        {"wait99|a", nullptr, {{1, "wait99"}, {2, "a"}}},
        {"wait 99999999999999999999999|a", "server> wait 2147483647", {}},
    };
    for (const Case& c : cases) {
        // `SetUp` runs once per test, not once per case, so each case starts its own queue,
        // record, poll count and log. A wait line left by an earlier case would fail the cases
        // that expect none.
        server_console_reset_for_test();
        g_executed.clear();
        g_poll = 0;
        log_capture_clear();
        configure([&](RuntimeSettings& s) {
            std::snprintf(s.exec, sizeof s.exec, "%s", c.exec);
            s.exec_delay = 1;
        });
        ticks(30);
        ASSERT_EQ(g_executed.size(), c.runs.size()) << c.exec;
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(g_executed[i].poll, c.runs[i].first) << c.exec;
            EXPECT_EQ(executed_texts()[i], c.runs[i].second) << c.exec;
        }
        if (c.log) {
            EXPECT_TRUE(log_contains(c.log)) << c.exec;
        } else {
            // No delay line ("server> wait <number>"); the command itself is logged as run.
            for (const std::string& l : log_lines()) {
                // 13 is the length of `server> wait `, so the line must have at least one more
                // character, and all that follows must be digits.
                bool wait_line = l.rfind("server> wait ", 0) == 0 && l.size() > 13 &&
                                 l.find_first_not_of("0123456789", 13) == std::string::npos;
                EXPECT_FALSE(wait_line) << l;
            }
        }
    }
}

TEST_F(ServerConsoleTest, ListsSplitIntoCommandsOfAtMost255Characters) {
    configure_immediate();
    const std::string long_command = std::string(255, 'x') + std::string(45, 'y');
    // Both `;` and `|` separate commands, and empty ones vanish. Leading blanks and tabs go, but
    // the blank after `b` stays. The 300 characters of the long command become 255 and 45, while
    // exactly 255 leave no empty remainder. The carriage return ends the list, so `e` does not
    // run.
    command_queue_push_list(("a;;  b |\tc|" + long_command + "|" + std::string(255, 'z') + "|d\re").c_str());
    ticks(10);
    EXPECT_EQ(executed_texts(), (std::vector<std::string>{"a", "b ", "c", std::string(255, 'x'),
                                                          std::string(45, 'y'), std::string(255, 'z'), "d"}));
}

TEST_F(ServerConsoleTest, FullQueueDropsWithAMessage) {
    configure_immediate();
    // The queue holds 31 commands, cmd0 to cmd30. When it is full the new command is dropped and
    // those already waiting keep their place.
    for (int i = 0; i < 33; ++i) command_queue_push(("cmd" + std::to_string(i)).c_str());
    EXPECT_TRUE(log_contains("server: command queue full, dropped 'cmd31'"));
    EXPECT_TRUE(log_contains("server: command queue full, dropped 'cmd32'"));
    ticks(40);
    ASSERT_EQ(g_executed.size(), 31u);
    EXPECT_EQ(executed_texts().front(), "cmd0");
    EXPECT_EQ(executed_texts().back(), "cmd30");
}

TEST_F(ServerConsoleTest, ConsoleLockHoldsTheQueueWithoutLoss) {
    configure_immediate();
    command_queue_push("first");
    command_queue_push("second");
    // The switch is a byte in guest memory. While it is set, the ticks take nothing from the
    // queue, so both commands later run in their old order.
    wr8(CONSOLE_LOCK_SWITCH, 1);
    ticks(20);
    EXPECT_TRUE(g_executed.empty());
    wr8(CONSOLE_LOCK_SWITCH, 0);
    ticks(5);
    EXPECT_EQ(executed_texts(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(ServerConsoleTest, CommandIsLostWhenGuestMemoryRunsOutAndTheBlockIsRetried) {
    configure_immediate();
    // An empty range makes the allocation of the command block fail. `lost` has already left the
    // queue by then, so it is gone, while `kept` still waits and runs once the next tick can
    // allocate.
    partition_reset(USER_PARTITION_START, USER_PARTITION_START);  // nothing fits
    command_queue_push("lost");
    command_queue_push("kept");
    tick();
    EXPECT_TRUE(log_contains("server: no guest memory for console commands"));
    EXPECT_TRUE(g_executed.empty());
    partition_reset(USER_PARTITION_START, PARTITION_END);
    tick();
    EXPECT_EQ(executed_texts(), std::vector<std::string>{"kept"});
}

TEST_F(ServerConsoleTest, CommandBytesBecomeZeroExtendedUnitsInAHighBlock) {
    configure_immediate();
    // Takes the place of the fixture's double. The lambda captures nothing, so it passes the block
    // address on through a guest word, then records the command as usual.
    register_double(runtime_game_entries().console_execute, [](CpuContext& c, u32 e) {
        wr32(0x09300000u, c.a0());
        console_execute_double(c, e);
    });
    command_queue_push("say caf\xE9 \xFF!");
    tick();
    const u32 block = rd32(0x09300000u);
    // The block comes from the top of the partition, so its start is no further from the end than
    // its own size.
    EXPECT_GE(block, PARTITION_END - CONSOLE_COMMAND_BLOCK_SIZE);
    ASSERT_EQ(g_executed.size(), 1u);
    EXPECT_EQ(g_executed[0].units, (std::u16string{u's', u'a', u'y', u' ', u'c', u'a', u'f', 0x00E9, u' ', 0x00FF, u'!'}));
    // The log line carries the command without control characters.
    command_queue_push("echo \x1b[2Jgone\x07");
    tick();
    EXPECT_TRUE(log_contains("server> echo [2Jgone"));
    EXPECT_EQ(rd32(0x09300000u), block);  // the block is kept
}

TEST_F(ServerConsoleTest, ServerUpIsAnnouncedOncePerHostedSession) {
    configure([](RuntimeSettings& s) {
        s.dedicated = true;
        // Such a long delay keeps the start-up commands from running during this test.
        s.exec_delay = 100000;
    });
    const std::string up = "dedicated: the game is now running as a DEDICATED SERVER";
    ticks(3);
    EXPECT_FALSE(log_contains(up));
    wr8(SESSION_SERVER_BYTE, 1);
    ticks(3);
    auto count_up = [&] {
        auto lines = log_lines();
        return std::count(lines.begin(), lines.end(), up);
    };
    EXPECT_EQ(count_up(), 1);
    // A new hosted session announces again.
    ctx.r[R_S0] = 1;
    ctx.r[R_S1] = 1;
    session_start_hook(ctx);
    ticks(3);
    EXPECT_EQ(count_up(), 2);
}

TEST_F(ServerConsoleTest, PrintHookLogsTheFormattedLine) {
    // The hook reads its line at the guest stack pointer. The tab becomes a blank, and the escape
    // and carriage return characters are dropped.
    put_string(ctx.sp(), "Players:\t2\x1b[31m red\r");
    console_print_hook(ctx);
    EXPECT_TRUE(log_contains("[console] Players: 2[31m red"));
    put_string(ctx.sp(), std::string(600, 'p'));
    console_print_hook(ctx);
    // A line of 600 characters is cut to 511.
    EXPECT_EQ(log_lines().back(), "[console] " + std::string(511, 'p'));
    // No console: writing does nothing.
    server_console_write("nobody reads this");
}

TEST_F(ServerConsoleTest, Utf8BecomesLatin1) {
    struct Case {
        std::string in;
        std::string out;
        // Number of input bytes dealt with. The caller keeps the rest and puts the next read
        // behind it, so a character split between two reads is not lost.
        std::size_t consumed;
    };
    // A complete sequence that has no Latin-1 value gives one `?`, as E0 80 80 does. C0 is not
    // accepted as a lead byte, so C0 and 80 give one each. In `a C3 z` only the lead byte is
    // replaced, and `z` is read afresh.
    const std::vector<Case> cases = {
        {"plain", "plain", 5},
        {"caf\xC3\xA9", "caf\xE9", 5},
        {"\xC2\xA0\xC3\xBF", "\xA0\xFF", 4},
        {"\xE2\x82\xAC!", "?!", 4},            // euro sign does not fit
        {"\xF0\x9F\x98\x80.", "?.", 5},        // four-byte form
        {"\xC0\x80x", "??x", 3},               // overlong form
        {"\xE0\x80\x80z", "?z", 4},            // overlong three-byte form of NUL
        {"\xED\xA0\x80.", "?.", 4},            // surrogate
        {"\xFF\xFE", "??", 2},                 // no lead byte
        {"a\xC3z", "a?z", 3},                  // broken sequence
        {"ab\xE2\x82", "ab", 2},               // incomplete: left for the next read
        {"ab\xC3", "ab", 2},
    };
    for (const Case& c : cases) {
        char out[32];
        std::size_t len = 0;
        std::size_t used = console_utf8_to_latin1(c.in.data(), c.in.size(), out, &len);
        EXPECT_EQ(std::string(out, len), c.out) << c.in;
        EXPECT_EQ(used, c.consumed) << c.in;
    }
}

// ---- The terminal -----------------------------------------------------------------------------

struct Pty {
    int master = -1;
    int slave = -1;
};
Pty g_pty;
ConsoleFds pty_source() { return {g_pty.slave, g_pty.slave}; }

int g_pipe[2] = {-1, -1};
// The first descriptor is for input and the second for output, hence the read end and then the
// write end of the pipe.
ConsoleFds pipe_source() { return {g_pipe[0], g_pipe[1]}; }

class ServerConsoleTerminalTest : public ServerConsoleTest {
protected:
    void TearDown() override {
        // Withdraws the test's source so that no later test is left with these descriptors.
        server_console_set_fd_source_for_test(nullptr);
        ServerConsoleTest::TearDown();
    }
    // The slave side can be opened only after `grantpt` and `unlockpt`. O_NOCTTY keeps the
    // terminal from becoming the controlling terminal of the test process. The function returns
    // void because the ASSERT macros require it.
    static void open_pty() {
        g_pty.master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(g_pty.master, 0);
        ASSERT_EQ(grantpt(g_pty.master), 0);
        ASSERT_EQ(unlockpt(g_pty.master), 0);
        g_pty.slave = open(ptsname(g_pty.master), O_RDWR | O_NOCTTY);
        ASSERT_GE(g_pty.slave, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(g_pty.slave, &t), 0);
        t.c_lflag &= ~(tcflag_t)ECHO;  // typed text is not echoed back into the output
        ASSERT_EQ(tcsetattr(g_pty.slave, TCSANOW, &t), 0);
        // Without O_NONBLOCK, a read with no output waiting would block, and `shown_until` could
        // not keep to its deadline.
        fcntl(g_pty.master, F_SETFL, fcntl(g_pty.master, F_GETFL) | O_NONBLOCK);
    }
    // Everything the terminal showed so far, waiting (at most 20 s) until it contains `needle`.
    std::string shown_until(const std::string& needle) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (shown_.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            char buf[4096];
            ssize_t n = read(g_pty.master, buf, sizeof buf);
            if (n > 0)
                shown_.append(buf, (std::size_t)n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return shown_;
    }
    void type(const std::string& s) { ASSERT_EQ(write(g_pty.master, s.data(), s.size()), (ssize_t)s.size()); }
    // Ticks until `n` commands ran (at most 20 s).
    void tick_until_executed(std::size_t n) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (g_executed.size() < n && std::chrono::steady_clock::now() < deadline) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Grows over the whole test, so text that was shown earlier satisfies a later `shown_until` at
    // once.
    std::string shown_;
};

TEST_F(ServerConsoleTerminalTest, TypedLinesRunAndConsoleOutputIsShown) {
    configure_immediate();
    open_pty();
    // Has to come before `server_console_open()`, which takes its descriptors from this source.
    server_console_set_fd_source_for_test(pty_source);
    ASSERT_TRUE(server_console_open());
    EXPECT_TRUE(server_console_open());  // once only
    std::string banner = shown_until("Closing this window stops the server.\r\n\r\n");
    EXPECT_NE(banner.find("\x1b]0;Brassfall - dedicated server\x07"), std::string::npos);
    EXPECT_NE(banner.find("Brassfall - dedicated server console\r\n"
                          "Type developer-console commands and press Enter, for example:\r\n"),
              std::string::npos);

    type("  ListPlayers\n");
    type("say caf\xC3\xA9 \xE2\x82\xAC\n");
    type("\n");
    // A typed line that is too long is cut to 255 characters and the other 45 are dropped, unlike
    // a pushed list, where they become a command of their own.
    type(std::string(300, 'k') + "\n");
    tick_until_executed(3);
    ASSERT_EQ(g_executed.size(), 3u);
    EXPECT_EQ(g_executed[0].units, widen("ListPlayers"));
    EXPECT_EQ(g_executed[1].units, widen("say caf\xE9 ?"));
    EXPECT_EQ(g_executed[2].units, widen(std::string(255, 'k')));
    ticks(5);
    EXPECT_EQ(g_executed.size(), 3u);  // the empty line queued nothing
    EXPECT_TRUE(log_contains("server> ListPlayers"));
    shown_until("> ListPlayers\r\n");
    // The echo is built from the converted command: E9 goes back to C3 A9, while the euro sign has
    // already become `?`.
    EXPECT_NE(shown_until("> say caf\xC3\xA9 ?\r\n").find("> say caf\xC3\xA9 ?\r\n"), std::string::npos);

    // Game console lines reach the terminal as UTF-8 without control characters.
    put_string(ctx.sp(), "Map \x1b[31mwubo\xB2");
    console_print_hook(ctx);
    EXPECT_NE(shown_until("Map [31mwubo\xC2\xB2\r\n").find("Map [31mwubo\xC2\xB2\r\n"), std::string::npos);
    // The log gets the same line with its 8-bit bytes escaped.
    EXPECT_TRUE(log_contains("[console] Map [31mwubo\\xB2"));
}

TEST_F(ServerConsoleTerminalTest, WithoutATerminalThereIsNoConsole) {
    ASSERT_EQ(pipe(g_pipe), 0);
    server_console_set_fd_source_for_test(pipe_source);
    EXPECT_FALSE(server_console_open());
    server_console_write("not shown");
    // The write end is still open, so a blocking read on the empty pipe would never return. In
    // this mode it gives -1 at once, and any byte written by the console would make it 1.
    fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
    char c;
    EXPECT_EQ(read(g_pipe[0], &c, 1), -1);  // nothing was written
    // Start-up commands still run and console lines are still logged.
    configure([](RuntimeSettings& s) {
        std::snprintf(s.exec, sizeof s.exec, "status");
        s.exec_delay = 1;
    });
    tick();
    EXPECT_EQ(executed_texts(), std::vector<std::string>{"status"});
    put_string(ctx.sp(), "ok");
    console_print_hook(ctx);
    EXPECT_TRUE(log_contains("[console] ok"));
}

// Set after the fork, so only the server process sees the value.
int g_bg_fd = -1;
ConsoleFds background_source() { return {g_bg_fd, g_bg_fd}; }

// A server started as a background job of a shell (its terminal's foreground is another process
// group) keeps running: the terminal does not stop it when the input thread reads.
TEST(ServerConsoleBackground, ReadingTheTerminalFromABackgroundJobDoesNotStopTheServer) {
    // Three processes take part: the test, a session leader that owns the terminal, and the server
    // in a group of its own. The children leave with `_exit`, so they do not run the test
    // program's exit handlers. Each exit code names the step that failed, and 0 means success.
    const pid_t session = fork();
    ASSERT_GE(session, 0);
    if (session == 0) {
        // A new session starts without a controlling terminal, which lets the `open` of the slave
        // below, made without O_NOCTTY, acquire one.
        if (setsid() < 0) _exit(10);
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(11);
        const int slave = open(ptsname(master), O_RDWR);  // becomes the controlling terminal
        // Confirms that the slave is now the controlling terminal with this process's group in the
        // foreground. Otherwise the server would not be a background job and the test would prove
        // nothing.
        if (slave < 0 || tcgetpgrp(slave) != getpgrp()) _exit(12);
        const pid_t server = fork();
        if (server < 0) _exit(13);
        if (server == 0) {
            // In its own group the server is no longer in the foreground. Reading the terminal
            // from there raises SIGTTIN, whose default action stops the process.
            if (setpgid(0, 0) != 0) _exit(20);  // a background job of the session
            g_bg_fd = slave;
            server_console_set_fd_source_for_test(background_source);
            if (!server_console_open()) _exit(21);
            host_sleep_us(300000);  // the input thread reads meanwhile
            server_console_write("still running");
            _exit(0);
        }
        int status = 0;
        // WUNTRACED makes the call return when the server is stopped as well as when it ends.
        // Without it, a stopped server would leave this wait hanging.
        if (waitpid(server, &status, WUNTRACED) != server) _exit(14);
        if (WIFSTOPPED(status)) {
            // SIGKILL also ends a stopped process, and the second wait reaps it before code 15 is
            // reported.
            kill(server, SIGKILL);
            waitpid(server, &status, 0);
            _exit(15);
        }
        // Passes the server's own code on, so 20 and 21 reach the test too; 16 means that a signal
        // ended it.
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 16);
    }
    int status = 0;
    ASSERT_EQ(waitpid(session, &status, 0), session);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "15: the server was stopped by the terminal";
}

}  // namespace

}  // namespace
}  // namespace shell_server_console_test
