#include <gtest/gtest.h>
#include <cstring>
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/startup.h"
#include "tests/support/child_process.h"
#include "tests/support/test_paths.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

namespace {
CommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "ondrel");
    return parse_command_line((int)args.size(), args.data());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(p, e - p));
        p = e + 1;
    }
    return out;
}

// Environment of a run without a display: the fatal box falls back to stderr.
const std::vector<std::string> kHeadless = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy",
                                            "SDL_AUDIODRIVER=dummy"};
}  // namespace

TEST(StartupArgs, OptionsAndFolders) {
    struct Case {
        std::vector<const char*> args;
        const char* base;
        bool dedicated;
    } cases[] = {
        {{"-dedicated"}, "", true},
        {{"--SERVER"}, "", true},
        {{"-Dedicated"}, "", true},
        {{"-dedicatedx"}, "", false},
        {{"-serv"}, "", false},
        {{"-"}, "", false},
        {{"---server"}, "", false},
        {{"/games/My Copy", "/other"}, "/games/My Copy", false},
        {{"", "-x", "rel/dir", "-server"}, "rel/dir", true},
    };
    for (const auto& c : cases) {
        CommandLine cl = parse(c.args);
        EXPECT_STREQ(cl.base_dir, c.base) << c.args[0];
        EXPECT_EQ(cl.dedicated, c.dedicated) << c.args[0];
    }
}

TEST(StartupArgs, BaseFolderGetsOneSeparator) {
    char out[512];
    struct Case {
        const char* arg;
        const char* prog;
        const char* expect;
    } cases[] = {
        {"/games/Copy", "/x/", "/games/Copy/"},
        {"/games/Copy/", "/x/", "/games/Copy/"},
        {"C:\\Games\\Copy\\", "/x/", "C:\\Games\\Copy\\"},
        {nullptr, "/opt/ondrel/", "/opt/ondrel/"},
        {nullptr, "", ""},
    };
    for (const auto& c : cases) {
        CommandLine cl{};
        if (c.arg) std::snprintf(cl.base_dir, sizeof cl.base_dir, "%s", c.arg);
        resolve_base_dir(cl, c.prog, out, sizeof out);
        EXPECT_STREQ(out, c.expect);
    }
    // A very long folder argument is cut to 499 characters.
    std::string longarg(700, 'a');
    CommandLine cl = parse({longarg.c_str()});
    EXPECT_EQ(std::strlen(cl.base_dir), 499u);
}

TEST(StartupLog, LinesAreCutAt1022Characters) {
    TempDir d;
    ASSERT_TRUE(open_log_file((d.path + "/").c_str()));
    std::string big(3000, 'y');
    log_printf("%s", big.c_str());
    log_printf("short %d", 5);
    host_log_set_file(-1);
    auto lines = lines_of(d.read_text("ondrel_log.txt"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(1022, 'y'));
    EXPECT_EQ(lines[1], "short 5");
}

// Outside text in a log line: only printable ASCII stays as it is; everything else is escaped,
// and a cut never leaves half an escape.
TEST(StartupLog, OutsideTextIsEscapedForTheLog) {
    const struct {
        const char* what;
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {"plain text and backslash paths", "ms0:\\PSP\\SAVEDATA x=1", 100, "ms0:\\PSP\\SAVEDATA x=1"},
        {"terminal escape and bell", "a\x1b]0;title\x07" "b", 100, "a\\x1B]0;title\\x07b"},
        {"line breaks cannot forge a line", "x\r\nFATAL: y", 100, "x\\x0D\\x0AFATAL: y"},
        {"DEL, C1 and UTF-8 bytes", "\x7f\xc2\x9b\xe2\x80\xae", 100, "\\x7F\\xC2\\x9B\\xE2\\x80\\xAE"},
        {"tab", "a\tb", 100, "a\\x09b"},
        {"read at most max bytes", "abcdef", 3, "abc"},
        {"stops at NUL", std::string("ab\0cd", 5), 100, "ab"},
        {"empty", "", 100, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(LogText(c.in.c_str(), c.max).c_str()), c.out) << c.what;
    EXPECT_STREQ(LogText(nullptr).c_str(), "");
    // A long text is cut to the buffer, whole escapes only.
    const std::string controls(2000, '\x01');
    const std::string cut = LogText(controls.c_str(), controls.size()).c_str();
    EXPECT_LT(cut.size(), LogText::CAPACITY);
    EXPECT_EQ(cut.size() % 4, 0u);
    EXPECT_EQ(cut.substr(cut.size() - 4), "\\x01");
}

TEST(StartupLog, SecondLogNameWhenFirstCannotBeCreated) {
    TempDir d;
    d.mkdirs("ondrel_log.txt");  // a folder in the way
    ASSERT_TRUE(open_log_file((d.path + "/").c_str()));
    log_printf("hello");
    host_log_set_file(-1);
    EXPECT_EQ(d.read_text("ondrel_log2.txt"), "hello\n");
}

TEST(StartupFatal, SinkGetsTheMessageAfterTheLogLine) {
    log_capture_start();
    fatal_throw_install();
    try {
        runtime_fatal("could not %s %d", "do", 7);
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "could not do 7");
    }
    ASSERT_FALSE(log_lines().empty());
    EXPECT_EQ(log_lines().back(), "FATAL: could not do 7");
}

TEST(StartupProcess, MissingImageIsFatalWithExitCode1AndNoHang) {
    TempDir d;
    ChildResult r = run_child({ondrel_binary_path, d.path}, kHeadless, 60);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    std::string log = d.read_text("ondrel_log.txt");
    std::string expect = "FATAL: Could not load " + d.path + "/PSP_GAME/SYSDIR/EBOOT.BIN (error -1).";
    EXPECT_NE(log.find(expect), std::string::npos) << log;
    EXPECT_NE(log.find("(QXZV52817)."), std::string::npos);
    EXPECT_NE(r.stderr_text.find("Could not load"), std::string::npos);
}

TEST(StartupProcess, ImageErrorsReachTheFatalMessage) {
    struct Case {
        const char* what;
        int code;
    } cases[] = {{"not an ELF file", -3}, {"wrong entry", -4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        if (c.code == -3) {
            d.write_text("PSP_GAME/SYSDIR/EBOOT.BIN", "MZ this is not an elf file");
        } else {
            EbootBuilder b;
            b.entry_offset = 4;
            b.write(d.file("PSP_GAME/SYSDIR/EBOOT.BIN"));
        }
        ChildResult r = run_child({ondrel_binary_path, d.path + "/"}, kHeadless, 60);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1);
        std::string log = d.read_text("ondrel_log.txt");
        EXPECT_NE(log.find("(error " + std::to_string(c.code) + ")"), std::string::npos) << log;
    }
}

TEST(StartupProcess, SyntheticImageBootsToTheMainThread) {
    TempDir d;
    EbootBuilder b;
    std::vector<u32> nids;
    for (u32 i = 0; i < 246; ++i) nids.push_back(0xF0000000u + i);  // nobody registers these
    b.add_import("sceFake", nids);
    b.reloc_sections.push_back({{0, 3, 0, 0}, {4, 3, 0, 0}});
    b.add_segment(0x100, std::vector<u8>(16, 0));
    b.write(d.file("PSP_GAME/SYSDIR/EBOOT.BIN"));
    ChildResult r = run_child({ondrel_binary_path, d.path}, kHeadless, 60);
    ASSERT_FALSE(r.timed_out);
    auto lines = lines_of(d.read_text("ondrel_log.txt"));
    auto index_of = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return (int)i;
        return -1;
    };
    const std::string loaded = "loaded " + d.path + "/PSP_GAME/SYSDIR/EBOOT.BIN: 7 relocations, image 08810000-08DE9914";
    int l = index_of(loaded), h = index_of("hle: 246 imports, 246 unimplemented (return 0)"),
        g = index_of("game start-up step done"), m = index_of("starting main thread at 08B7F5B4");
    EXPECT_GE(l, 0) << d.read_text("ondrel_log.txt");
    EXPECT_GT(h, l);
    // The game's class tables are filled after the image is in place and before its first thread.
    EXPECT_GT(g, h);
    EXPECT_GT(m, g);
}
