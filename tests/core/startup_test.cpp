#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include "runtime/core/build_info.h"
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "runtime/core/startup.h"
#include "tests/support/child_process.h"
#include "tests/support/test_paths.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

namespace core_startup_test {
namespace {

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

TEST(StartupArgs, AcceptedFormsAndRefusals) {
    const std::string long_folder(500, 'a');
    struct Case {
        std::vector<const char*> args;
        const char* base;
        bool dedicated, help;
        const char* error;  // "" when accepted
    } cases[] = {
        {{}, "", false, false, ""},
        {{"-dedicated"}, "", true, false, ""},
        {{"--SERVER"}, "", true, false, ""},
        {{"-Dedicated", "/games/My Copy"}, "/games/My Copy", true, false, ""},
        {{"rel/dir", "-server", "--dedicated"}, "rel/dir", true, false, ""},
        {{"--help"}, "", false, true, ""},
        {{"-h", "x"}, "x", false, true, ""},
        {{"-dedicatedx"}, "", false, false, "unknown option '-dedicatedx'"},
        {{"-serv"}, "", false, false, "unknown option '-serv'"},
        {{"-"}, "", false, false, "unknown option '-'"},
        {{"---server"}, "", false, false, "unknown option '---server'"},
        {{"/dedicated"}, "/dedicated", false, false, ""},  // a path here, not an option
        {{"/games/My Copy", "/other"}, "/games/My Copy", false, false,
         "only one game folder may be named, not both '/games/My Copy' and '/other'"},
        {{""}, "", false, false, "an empty argument names no folder"},
        {{"-x\x1b[2J"}, "", false, false, "unknown option '-x\\x1B[2J'"},
        // The first refusal is the one reported.
        {{"-a", "-b"}, "", false, false, "unknown option '-a'"},
    };
    for (const auto& c : cases) {
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        CommandLine cl = parse(c.args);
        EXPECT_STREQ(cl.error, c.error) << what;
        if (c.error[0]) continue;
        EXPECT_STREQ(cl.base_dir, c.base) << what;
        EXPECT_EQ(cl.dedicated, c.dedicated) << what;
        EXPECT_EQ(cl.help, c.help) << what;
    }
    EXPECT_TRUE(parse({"--version"}).version);
    EXPECT_TRUE(parse({"-VERSION", "x"}).version);
    EXPECT_FALSE(parse({"-dedicated"}).version);
    EXPECT_STREQ(parse({"-versio"}).error, "unknown option '-versio'");
    // A folder name longer than 499 characters is refused, not cut to another folder's name.
    EXPECT_NE(std::string(parse({long_folder.c_str()}).error).find("is longer than 499 characters"), std::string::npos);
    EXPECT_STREQ(parse({long_folder.substr(1).c_str()}).error, "");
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

// However much is logged, the file stops at its size limit, and its last line says so; a new
// file starts counting afresh.
TEST(StartupLog, FileStopsAtItsSizeLimit) {
    TempDir d;
    ASSERT_TRUE(open_log_file((d.path + "/").c_str()));
    host_log_set_limit(4096);
    for (int i = 0; i < 10000; ++i) log_printf("line %05d of a log that would fill the disc", i);
    const std::string text = d.read_text("ondrel_log.txt");
    EXPECT_LE(text.size(), 4096u);
    EXPECT_GT(text.size(), 4096u - 200u) << "filled up to the limit";
    const auto lines = lines_of(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(),
              "log: the log file reached its size limit of 4096 bytes ([log] max_size_mb in ondrel.ini); nothing more "
              "is written to it");
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        char want[80];
        std::snprintf(want, sizeof want, "line %05d of a log that would fill the disc", (int)i);
        ASSERT_EQ(lines[i], want) << "whole lines, in order, up to the last";
    }
    EXPECT_EQ(text.back(), '\n');
    log_printf("after the last line");
    EXPECT_EQ(d.read_text("ondrel_log.txt"), text) << "nothing more is written";

    // The next file counts from zero; a line too long for the room left ends it, and a short one
    // after it (which would still fit) is not written.
    TempDir e;
    ASSERT_TRUE(open_log_file((e.path + "/").c_str()));
    log_printf("short");
    for (int i = 0; i < 4; ++i) log_printf("%s", std::string(1000, 'z').c_str());
    log_printf("short again");
    host_log_set_file(-1);
    host_log_set_limit(HOST_LOG_LIMIT_DEFAULT);
    const auto second = lines_of(e.read_text("ondrel_log.txt"));
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[0], "short");
    EXPECT_EQ(second[3], std::string(1000, 'z'));
    EXPECT_EQ(second[4].rfind("log: the log file reached its size limit", 0), 0u);
}

// A format that ends in a newline gets no second one: no empty line follows it. A format that
// is only a newline still writes its one (empty) line.
TEST(StartupLog, FormatEndingInNewlineIsWrittenWithOneNewline) {
    TempDir d;
    ASSERT_TRUE(open_log_file((d.path + "/").c_str()));
    log_printf("first\n");
    log_printf("second %d\n", 2);
    log_printf("third");
    log_printf("\n");
    log_printf("two lines\nin one format\n");
    host_log_set_file(-1);
    EXPECT_EQ(d.read_text("ondrel_log.txt"), "first\nsecond 2\nthird\n\ntwo lines\nin one format\n");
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

// ---- Whether a fatal error may open a message box ------------------------------------------------------
namespace {
// Sets (value) or removes (null) an environment variable of this process.
void set_env(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}
}  // namespace

TEST(StartupFatal, NoBoxWhenNobodyCanAnswerIt) {
    // stdin as a test sets it: /dev/null (a script, a service) or a terminal.
    const int devnull = open("/dev/null", O_RDONLY);
    const int pty = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(devnull, 0);
    ASSERT_GE(pty, 0);
    ASSERT_EQ(grantpt(pty), 0);
    ASSERT_EQ(unlockpt(pty), 0);
    const int terminal = open(ptsname(pty), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    const char* const names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
                                 "DESKTOP_SESSION"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* n : names) {
        const char* v = std::getenv(n);
        saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
    struct Case {
        const char* what;
        const char *display, *wayland, *driver, *session_type, *desktop;
        bool stdin_terminal;
        bool box;
    } cases[] = {
        {"no display", nullptr, nullptr, nullptr, "x11", "GNOME", true, false},
        {"offscreen driver", ":0", nullptr, "offscreen", "x11", "GNOME", true, false},
        {"virtual display, run from a script", ":99", nullptr, nullptr, nullptr, nullptr, false, false},
        {"virtual display, console login session", ":99", nullptr, nullptr, "tty", nullptr, false, false},
        {"virtual display, someone at the terminal", ":99", nullptr, nullptr, nullptr, nullptr, true, true},
        {"X desktop session, started from a launcher", ":0", nullptr, nullptr, "x11", nullptr, false, true},
        {"desktop named only", ":0", nullptr, nullptr, nullptr, "KDE", false, true},
        {"Wayland session", nullptr, "wayland-0", nullptr, "wayland", nullptr, false, true},
    };
    for (const Case& c : cases) {
        set_env("DISPLAY", c.display);
        set_env("WAYLAND_DISPLAY", c.wayland);
        set_env("SDL_VIDEODRIVER", c.driver);
        set_env("XDG_SESSION_TYPE", c.session_type);
        set_env("XDG_CURRENT_DESKTOP", c.desktop);
        set_env("DESKTOP_SESSION", nullptr);
        ASSERT_EQ(dup2(c.stdin_terminal ? terminal : devnull, 0), 0);
        EXPECT_EQ(host_fatal_box_wanted(), c.box) << c.what;
    }
    for (const auto& [n, v] : saved) set_env(n.c_str(), v ? v->c_str() : nullptr);
    dup2(devnull, 0);
    close(terminal);
    close(pty);
    close(devnull);
}

// ---- The real program in a child process ---------------------------------------------------------------
namespace {
// The sentence a failed start prints first, and the fixed text after it.
// The message of a failed start: the sentence, the image path, and the advice. For an image
// that is there but unusable (`file_there`) the advice says what to check about the file;
// otherwise it names the folder that was looked in when one was named (`named`, with its closing
// separator) and else says to put the program next to PSP_GAME.
std::string start_failure(const std::string& sentence, const std::string& image, int code, const std::string& named,
                          bool file_there = false) {
    const std::string advice =
        file_there ? "The file is there but this program cannot use it. Check that it comes from your own copy of the "
                     "game with the product code QXZV52817 (not another edition or region), that it is the decrypted "
                     "EBOOT.BIN (not one that begins with ~PSP), and that it was copied whole."
        : named.empty() ? "Place this program next to the PSP_GAME folder of your own extracted, decrypted copy of the game "
                        "(QXZV52817)."
                      : "The folder named on the command line, " + named +
                            ", was looked in: it must hold PSP_GAME/SYSDIR/EBOOT.BIN of your own extracted, decrypted "
                            "copy of the game (QXZV52817).";
    return "Ondrel runtime: " + sentence + "\n\nCould not load " + image + " (error " + std::to_string(code) + ").\n\n" +
           advice + "\n";
}

// Everything under a folder, as relative paths.
std::vector<std::string> tree_of(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
        out.push_back(std::filesystem::relative(e.path(), dir, ec).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Bytes of a built image, and its header fields the expected sentences name.
struct Image {
    std::vector<u8> bytes;
    u32 u32at(u32 off) const { return EbootBuilder::get32(bytes, off); }
    u32 u16at(u32 off) const { return (u32)bytes[off] | (u32)bytes[off + 1] << 8; }
    u32 phnum() const { return u16at(44); }
    u32 phdr(u32 i, u32 field) const { return u32at(52 + 32 * i + field); }
    // Index of the first PSP relocation section.
    u32 first_reloc_section() const {
        const u32 shoff = u32at(32);
        for (u32 i = 0; i < u16at(48); ++i)
            if (u32at(shoff + 40 * i + 4) == 0x700000A0u) return i;
        return 0;
    }
};
Image image_of(EbootBuilder b) { return Image{b.build()}; }
EbootBuilder with_one_import() {
    EbootBuilder b;
    b.add_import("sceFake", {0xF0000000u});
    return b;
}
std::string hex(u32 v, int width = 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, width ? "%08X" : "0x%X", v);
    return buf;
}
}  // namespace

// A folder that holds no game image: the run ends with status 1 and a sentence saying what is
// missing and where, and nothing is written into the folder (no log, settings or save folders).
TEST(StartupProcess, FoldersWithoutAGameAreNamedAndLeftUntouched) {
    TempDir d;
    const std::string f = d.path + "/game";
    const std::string image = f + "/PSP_GAME/SYSDIR/EBOOT.BIN";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string arg, sentence;
    } cases[] = {
        {"missing folder", [] {}, f, "The folder " + f + "/ does not exist."},
        {"empty folder", [&] { d.mkdirs("game"); }, f,
         "The folder " + f + "/ holds no PSP_GAME/SYSDIR/EBOOT.BIN (it has no PSP_GAME folder)."},
        {"a file given", [&] { d.write_text("game", "x"); }, f, f + " is a file, not a folder: name the folder that holds PSP_GAME."},
        {"no SYSDIR", [&] { d.mkdirs("game/PSP_GAME/USRDIR"); }, f + "/",
         "The folder " + f + "/ holds no PSP_GAME/SYSDIR/EBOOT.BIN (PSP_GAME has no SYSDIR folder)."},
        {"no EBOOT.BIN", [&] { d.mkdirs("game/PSP_GAME/SYSDIR"); }, f,
         "The folder " + f + "/ holds no PSP_GAME/SYSDIR/EBOOT.BIN (PSP_GAME/SYSDIR has no EBOOT.BIN)."},
        {"EBOOT.BIN is a folder", [&] { d.mkdirs("game/PSP_GAME/SYSDIR/EBOOT.BIN"); }, f,
         image + " is a folder, not a file."},
        {"another letter case", [&] { d.write_text("game/psp_game/sysdir/eboot.bin", "x"); }, f,
         "The folder " + f + "/ holds no PSP_GAME/SYSDIR/EBOOT.BIN (it has no PSP_GAME folder)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(f);
        c.make();
        const std::vector<std::string> before = tree_of(d.path);
        ChildResult r = run_child({ondrel_binary_path, c.arg}, kHeadless, 60);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.stderr_text, start_failure(c.sentence, image, -1, f + "/"));
        EXPECT_EQ(tree_of(d.path), before);
    }
}

// A game folder on a read-only mount (as a mounted disc image is): the log, the settings and the
// saves could not be kept there, so the run ends at once naming the folder, with nothing written.
// The mount is made read-only in a mount namespace of the child's own.
TEST(StartupProcess, ReadOnlyGameFolderEndsTheRunNamingTheFolder) {
    const char* unshare = "/usr/bin/unshare";
    if (access(unshare, X_OK) != 0 ||
        std::system("/usr/bin/unshare --user --map-root-user --mount true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "this system gives no mount namespace of one's own";
    TempDir d;
    d.write_text("game/PSP_GAME/SYSDIR/EBOOT.BIN", "x");
    const std::string f = d.path + "/game";
    const std::vector<std::string> before = tree_of(d.path);
    ChildResult r = run_child({unshare, "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                               "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$0\" \"$1\"",
                               ondrel_binary_path, f},
                              kHeadless, 60);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stderr_text, "Ondrel runtime: The folder " + f +
                                 "/ cannot be written to. This program keeps its log (ondrel_log.txt), its settings "
                                 "(ondrel.ini) and the game's saves (ms0/PSP/SAVEDATA/) there, beside PSP_GAME: copy "
                                 "the folder to a place you can write to (or make it writable) and start the program "
                                 "on the copy.\n");
    EXPECT_EQ(tree_of(d.path), before);
}

// A game folder the run could create files in only past what its owner asked for, or one whose
// permission check (which asks for the real user) says yes while the effective user cannot create
// anything there: the run tries to create its log, ends naming the folder and writes nothing.
//  - no write bit for anyone (chmod a-w): root creates files past that, yet the folder was made
//    read-only on purpose;
//  - as root, the effective user set to nobody: access(W_OK) answers for root, creating fails
//    (this case needs root, as CI runs).
TEST(StartupProcess, GameFolderThatCannotBeWrittenIsLeftUntouched) {
    TempDir d;
    d.write_text("game/PSP_GAME/SYSDIR/EBOOT.BIN", "x");
    const std::string f = d.path + "/game";
    ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);  // nobody must reach the folder to be refused
    const std::string setpriv = "/usr/bin/setpriv";
    const std::vector<std::string> as_nobody = {setpriv, "--euid=65534", "--egid=65534", "--clear-groups"};
    struct Case {
        const char* what;
        mode_t mode;
        bool as_nobody;
    } cases[] = {
        {"a folder whose mode lets no one write", 0555, false},
        {"the effective user nobody, the real one root", 0755, true},
    };
    const std::string sentence = "Ondrel runtime: The folder " + f +
                                 "/ cannot be written to. This program keeps its log (ondrel_log.txt), its settings "
                                 "(ondrel.ini) and the game's saves (ms0/PSP/SAVEDATA/) there, beside PSP_GAME: copy "
                                 "the folder to a place you can write to (or make it writable) and start the program "
                                 "on the copy.\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv;
        if (c.as_nobody) {
            if (getuid() != 0 || access(setpriv.c_str(), X_OK) != 0) {
                std::printf("skipped: %s (needs root and setpriv)\n", c.what);
                continue;
            }
            std::vector<std::string> probe = as_nobody;
            probe.insert(probe.end(), {ondrel_binary_path, "-version"});
            if (run_child(probe, kHeadless, 60).exit_code != 0) {
                std::printf("skipped: %s (nobody cannot start the program in this clone)\n", c.what);
                continue;
            }
            argv = as_nobody;
        }
        argv.insert(argv.end(), {ondrel_binary_path, f});
        ASSERT_EQ(chmod(f.c_str(), c.mode), 0);
        const std::vector<std::string> before = tree_of(d.path);
        ChildResult r = run_child(argv, kHeadless, 60);
        chmod(f.c_str(), 0755);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.stderr_text, sentence);
        EXPECT_EQ(tree_of(d.path), before);
    }
}

// Without a folder argument the program's own folder is used, and the sentence says so.
TEST(StartupProcess, NoArgumentLooksInTheProgramsFolderAndSaysSo) {
    const std::string prog_dir =
        std::filesystem::canonical(ondrel_binary_path).parent_path().string() + "/";
    if (std::filesystem::exists(prog_dir + "PSP_GAME")) GTEST_SKIP() << "the build folder holds a PSP_GAME";
    const std::string log = prog_dir + "ondrel_log.txt", ini = prog_dir + "ondrel.ini";
    std::error_code ec;
    const auto log_time = std::filesystem::last_write_time(log, ec);
    const bool had_log = !ec, had_ini = std::filesystem::exists(ini);
    ChildResult r = run_child({ondrel_binary_path}, kHeadless, 60);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stderr_text,
              start_failure("The program's own folder " + prog_dir +
                                " holds no PSP_GAME/SYSDIR/EBOOT.BIN (it has no PSP_GAME folder); name the folder that "
                                "holds PSP_GAME on the command line.",
                            prog_dir + "PSP_GAME/SYSDIR/EBOOT.BIN", -1, ""));
    EXPECT_EQ(std::filesystem::exists(log), had_log);
    if (had_log) {
        EXPECT_EQ(std::filesystem::last_write_time(log), log_time);
    }
    EXPECT_EQ(std::filesystem::exists(ini), had_ini);
}

// A game image that cannot be loaded: status 1, one sentence naming the file and what is wrong,
// the same in the log; the settings file and the save folders are not written.
TEST(StartupProcess, BadImagesSayWhatIsWrongAndWhere) {
    TempDir d;
    const std::string P = d.path + "/PSP_GAME/SYSDIR/EBOOT.BIN";
    const std::string damaged = P + " is truncated or damaged: ";
    const Image good = image_of(with_one_import());

    // A file cut just inside its last segment (its section headers, now cut off too, dropped
    // from the header so that the segment is what the loader meets first).
    const u32 last = good.phnum() - 1;
    const u32 seg_off = good.phdr(last, 4), seg_size = good.phdr(last, 16);
    Image cut_segment{std::vector<u8>(good.bytes.begin(), good.bytes.begin() + seg_off + 8)};
    cut_segment.bytes[48] = cut_segment.bytes[49] = 0;
    // A relocation section that claims more bytes than the file has.
    Image long_relocs = good;
    const u32 rs = long_relocs.first_reloc_section();
    const u32 rs_header = good.u32at(32) + 40 * rs;
    EbootBuilder::put32(long_relocs.bytes, rs_header + 20, 0x100000);
    // A relocation that names a segment the file does not have.
    EbootBuilder bad_base = with_one_import();
    bad_base.add_segment(0, std::vector<u8>(16, 0));
    bad_base.reloc_sections.push_back({{0, 2, 9, 0}});
    const Image bad_base_image = image_of(bad_base);
    // A segment that reaches past the image this program was made for.
    EbootBuilder too_far = with_one_import();
    too_far.add_segment(IMAGE_END - IMAGE_BASE - 8, std::vector<u8>(16, 0));
    const Image too_far_image = image_of(too_far);
    u32 far_seg = 0;
    while (far_seg < too_far_image.phnum() && too_far_image.phdr(far_seg, 8) != IMAGE_END - IMAGE_BASE - 8) ++far_seg;
    EbootBuilder no_info;
    no_info.with_module_info = false;
    no_info.add_segment(0x100, std::vector<u8>(16, 0));
    EbootBuilder seven_words = with_one_import();
    seven_words.record_words = 7;
    EbootBuilder wrong_entry = with_one_import();
    wrong_entry.entry_offset = 4;
    auto text = [](const std::string& t) { return std::vector<u8>(t.begin(), t.end()); };
    const std::string size = std::to_string(good.bytes.size());

    struct Case {
        const char* what;
        std::vector<u8> bytes;
        int code;
        std::string sentence;
        u64 grow_to = 0;  // make the file this long (sparse)
    } cases[] = {
        {"empty file", {}, -3, P + " is empty, so it is not a PSP executable."},
        {"garbage", text("MZ this is not an elf file"), -3,
         P + " is not a PSP executable: it does not begin with the ELF signature 7F 45 4C 46."},
        {"encrypted", text("~PSP\x01\x02\x03\x04 and more"), -3,
         P + " is still encrypted (it begins with ~PSP): this program needs the decrypted EBOOT.BIN."},
        {"header cut short", std::vector<u8>(good.bytes.begin(), good.bytes.begin() + 24), -3,
         damaged + "the ELF header is cut short (24 of its 52 bytes)."},
        {"program headers cut off", std::vector<u8>(good.bytes.begin(), good.bytes.begin() + 60), -3,
         damaged + "the program header table (" + std::to_string(good.phnum()) +
             " entries at offset 0x34) runs past the end of the file (60 bytes)."},
        {"segment cut off", cut_segment.bytes, -3,
         damaged + "segment " + std::to_string(last) + " (" + hex(seg_size) + " bytes at file offset " + hex(seg_off) +
             ") runs past the end of the file (" + std::to_string(seg_off + 8) + " bytes)."},
        {"relocation section past the end", long_relocs.bytes, -3,
         damaged + "relocation section " + std::to_string(rs) + " (0x100000 bytes at offset " +
             hex(good.u32at(rs_header + 16)) + ") runs past the end of the file (" + size + " bytes)."},
        {"relocation names a missing segment", bad_base_image.bytes, -3,
         damaged + "relocation 0 of section " + std::to_string(bad_base_image.first_reloc_section()) +
             " names segment 9, and the file has " + std::to_string(bad_base_image.phnum()) + "."},
        {"no module info", image_of(no_info).bytes, -3,
         damaged + "it has no module info (no .rodata.sceModuleInfo section, and its first program header points at none)."},
        {"bad import record", image_of(seven_words).bytes, -3,
         damaged + "the import record at " + hex(STUB_AREA_END, 8) + " claims 7 words (5 or 6 are valid)."},  // the first, after the stubs
        {"too large", good.bytes, -2,
         P + " is too large: " + std::to_string(EBOOT_FILE_MAX + 1) + " bytes, more than the " +
             std::to_string(EBOOT_FILE_MAX) + " bytes an image of this game can use.",
         EBOOT_FILE_MAX + 1},
        {"another build: entry", image_of(wrong_entry).bytes, -4,
         P + " is a different build of the game: its entry address is 08810004, and this program was made for the "
             "build whose entry is 08B7F5B4."},
        {"another build: image range", too_far_image.bytes, -3,
         P + " is a different build of the game: its segment " + std::to_string(far_seg) + " reaches " +
             hex(IMAGE_END + 8, 8) + ", past the end of the image this program was made for (08810000-08DE9914)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(d.path);
        d.write_file("PSP_GAME/SYSDIR/EBOOT.BIN", c.bytes);
        if (c.grow_to) {
            ASSERT_EQ(truncate(P.c_str(), (off_t)c.grow_to), 0);
        }
        ChildResult r = run_child({ondrel_binary_path, d.path}, kHeadless, 60);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.stderr_text, start_failure(c.sentence, P, c.code, d.path + "/", true));
        EXPECT_NE(d.read_text("ondrel_log.txt").find("FATAL: " + c.sentence + "\n\nCould not load "), std::string::npos)
            << d.read_text("ondrel_log.txt");
        EXPECT_FALSE(std::filesystem::exists(d.file("ondrel.ini")));
        EXPECT_FALSE(std::filesystem::exists(d.file("ms0")));
    }
}

// The accepted forms; anything else is refused with the usage line and status 2 before the
// program looks at any folder.
TEST(StartupProcess, ArgumentsOutsideTheUsageAreRefusedWithStatus2) {
    TempDir d;
    const std::string usage = std::string(USAGE_LINE) + "\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_start, out_start;
    } cases[] = {
        {{"-dedicatd"}, 2, "ondrel: unknown option '-dedicatd'.\n" + usage, ""},
        {{"--dedicated", "-x"}, 2, "ondrel: unknown option '-x'.\n" + usage, ""},
        {{d.path, d.path + "/other"}, 2,
         "ondrel: only one game folder may be named, not both '" + d.path + "' and '" + d.path + "/other'.\n" + usage, ""},
        {{""}, 2, "ondrel: an empty argument names no folder.\n" + usage, ""},
        {{"--help"}, 0, "", usage},
        {{"-H", d.path}, 0, "", usage},
        // Accepted: the run goes on to look at the folder.
        {{"--SERVER", d.path}, 1, "Ondrel runtime: The folder " + d.path + "/ holds no", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv = {ondrel_binary_path};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildResult r = run_child(argv, kHeadless, 60);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, c.status);
        EXPECT_EQ(r.stderr_text.substr(0, c.err_start.size()), c.err_start);
        if (c.err_start.empty()) {
            EXPECT_EQ(r.stderr_text, "");
        }
        EXPECT_EQ(r.stdout_text.substr(0, c.out_start.size()), c.out_start);
        EXPECT_EQ(tree_of(d.path), std::vector<std::string>{});
    }
}

// -version names the program's version and the commit it was built from, and stops there: status
// 0, nothing on stderr, nothing written. Built from a git work tree, the commit is one of its own.
TEST(StartupProcess, VersionNamesTheBuildsCommit) {
    TempDir d;
    const std::regex form("ondrel [0-9]+\\.[0-9]+\\.[0-9]+ \\(commit (([0-9a-f]{12})(-dirty)?|unknown)\\)\n");
    const std::string git = "/usr/bin/git";
    const bool work_tree = std::filesystem::exists(git) && std::filesystem::exists(std::string(ondrel_source_dir) + "/.git");
    for (const char* option : {"--version", "-Version"}) {
        SCOPED_TRACE(option);
        ChildResult r = run_child({ondrel_binary_path, option, d.path}, kHeadless, 60);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.stderr_text, "");
        EXPECT_EQ(r.stdout_text, std::string(BUILD_VERSION_LINE) + "\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.stdout_text, m, form)) << r.stdout_text;
        EXPECT_EQ(tree_of(d.path), std::vector<std::string>{});
        if (work_tree) {
            ASSERT_NE(m[1].str(), "unknown");
            ChildResult c = run_child({git, "-C", ondrel_source_dir, "cat-file", "-e", m[2].str() + "^{commit}"}, {}, 60);
            EXPECT_EQ(c.exit_code, 0) << m[2].str() << " is no commit of " << ondrel_source_dir << ": " << c.stderr_text;
        }
    }
}

// Under an X display with nobody to answer a box (stdin is not a terminal, no desktop session),
// a start-up fatal ends at once, its message on stderr.
TEST(StartupProcess, FatalUnderAVirtualDisplayEndsWithoutABox) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X display (the suite runs under xvfb-run)";
    TempDir d;
    d.write_text("PSP_GAME/SYSDIR/EBOOT.BIN", "garbage");
    ChildResult r = run_child({ondrel_binary_path, d.path},
                              {"SDL_VIDEODRIVER=", "WAYLAND_DISPLAY=", "XDG_SESSION_TYPE=", "XDG_CURRENT_DESKTOP=",
                               "DESKTOP_SESSION=", "SDL_AUDIODRIVER=dummy"},
                              60);
    ASSERT_FALSE(r.timed_out) << "a message box nobody can close";
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stderr_text.rfind("Ondrel runtime: " + d.path + "/PSP_GAME/SYSDIR/EBOOT.BIN is not a PSP executable", 0), 0u)
        << r.stderr_text;
}

// A dedicated server on a machine without a display gets as far as with one, on the software
// renderer and a hidden window, and no display library writes to stderr on the way.
TEST(StartupProcess, DedicatedServerRunsWithoutADisplay) {
    TempDir d;
    EbootBuilder b;
    b.add_import("sceFake", {0xF0000000u});
    b.add_segment(0x100, std::vector<u8>(16, 0));
    b.write(d.file("PSP_GAME/SYSDIR/EBOOT.BIN"));
    ChildResult r = run_child({ondrel_binary_path, d.path, "-dedicated"},
                              {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "XDG_RUNTIME_DIR=", "XDG_SESSION_TYPE=",
                               "SDL_AUDIODRIVER=dummy"},
                              60);
    ASSERT_FALSE(r.timed_out);
    const std::string log = d.read_text("ondrel_log.txt");
    EXPECT_NE(log.find("\nwindow: no display: a hidden window for the dedicated server\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\ngpu: renderer setting = software, "), std::string::npos) << log;
    EXPECT_EQ(log.find("window: cannot create the window"), std::string::npos) << log;
    EXPECT_NE(log.find("\nstarting main thread at 08B7F5B4\n"), std::string::npos) << log;
    // The run's only words on stderr are its own fatal line (the test image stops soon after its
    // main thread starts).
    EXPECT_EQ(r.stderr_text.rfind("Ondrel runtime: ", 0), 0u) << r.stderr_text;
    EXPECT_EQ(r.stderr_text.find("XDG_RUNTIME_DIR"), std::string::npos) << r.stderr_text;
}

TEST(StartupProcess, SyntheticImageBootsToTheMainThread) {
    TempDir d;
    EbootBuilder b;
    std::vector<u32> nids;
    for (u32 i = 0; i < 246; ++i) nids.push_back(0xF0000000u + i);  // nobody registers these
    b.add_import("sceFake", nids);
    b.reloc_sections.push_back({{0, 3, 0, 0}, {4, 3, 0, 0}});
    b.add_segment(0, std::vector<u8>(16, 0));
    b.sections.push_back({".text", 0, 16});  // a module's code, from relative 0
    b.write(d.file("PSP_GAME/SYSDIR/EBOOT.BIN"));
    // SDL's ALSA driver, whatever the machine has: without a sound device libasound's own
    // messages stay off stderr, and the program's own line goes to the log.
    ChildResult r = run_child({ondrel_binary_path, d.path},
                              {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=alsa"}, 60);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.stderr_text.find("ALSA lib"), std::string::npos) << r.stderr_text;
    auto lines = lines_of(d.read_text("ondrel_log.txt"));
    auto index_of = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return (int)i;
        return -1;
    };
    const std::string loaded = "loaded " + d.path + "/PSP_GAME/SYSDIR/EBOOT.BIN: 7 relocations, image 08810000-08DE9914";
    // The log names the build first.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], BUILD_VERSION_LINE);
    int l = index_of(loaded), c = index_of("config: "), h = index_of("hle: 246 imports, 246 unimplemented (return 0)"),
        g = index_of("game start-up step done"), m = index_of("starting main thread at 08B7F5B4");
    EXPECT_GE(l, 0) << d.read_text("ondrel_log.txt");
    // The image is loaded before the settings are read (and their template written).
    EXPECT_GT(c, l);
    EXPECT_GT(h, c);
    // The game's class tables are filled after the image is in place and before its first thread.
    EXPECT_GT(g, h);
    // The start-up step logs what the image's rules found and which routines give way, before it
    // is done.
    int summary = -1;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("image: ", 0) == 0 && lines[i].find(" routines run from the image's own code") != std::string::npos)
            summary = (int)i;
    EXPECT_GT(index_of("image: "), h);
    EXPECT_GT(summary, index_of("image: "));
    EXPECT_LT(summary, g);
    EXPECT_GT(m, g);
    EXPECT_TRUE(std::filesystem::exists(d.file("ondrel.ini")));
    EXPECT_TRUE(std::filesystem::is_directory(d.file("ms0/PSP/SAVEDATA")));
    // The main thread's start-up code runs the files' static initialisers first. Their first stop
    // is either a system call this image does not import (the fatal error names the function) or
    // an image constant whose value is not known yet (named too), whichever comes first.
    const bool import_stop = r.stderr_text.rfind("Ondrel runtime: hle: the image imports no function sce", 0) == 0 &&
                             r.stderr_text.find("which the game code calls: EBOOT.BIN is a different build of the game") !=
                                 std::string::npos;
    const bool constant_stop = r.stderr_text.rfind("Ondrel runtime: constant: ", 0) == 0 &&
                               r.stderr_text.find("is read, but its value in the game image is not known yet") !=
                                   std::string::npos;
    EXPECT_TRUE(import_stop || constant_stop) << r.stderr_text;
    EXPECT_GT(index_of("FATAL: "), m);
}

// With the two system functions the heap's failure routine calls imported, the test image gets
// past every system call of the start-up and into the files' static initialisers. The console's
// colour scale, which no rule finds on it, does not stop it there: the console's colours are a
// table of ours that nothing reads, which waits for its value. The run goes on to the first
// initialiser that takes memory from the game heap, which finds no pool (the image imports none of
// the memory functions), and the heap's failure routine ends it: its "break at" line, then the
// fatal naming the allocation, on stderr and last in the log.
// The image laid out as the builder's other layout has it (module info and import records before
// the stub area, no code from relative 0).
TEST(StartupProcess, SyntheticImageWithTheHaltImportsGetsPastTheConsoleColoursToTheHeap) {
    TempDir d;
    EbootBuilder b;
    b.module_layout = false;
    std::vector<u32> nids = {psp_nid("sceKernelSetGPO"), psp_nid("sceKernelDelayThreadCB")};
    for (u32 i = 2; i < 246; ++i) nids.push_back(0xF0000000u + i);  // nobody registers these
    b.add_import("sceFake", nids);
    b.reloc_sections.push_back({{0, 3, 0, 0}, {4, 3, 0, 0}});
    b.add_segment(0x100, std::vector<u8>(16, 0));
    b.write(d.file("PSP_GAME/SYSDIR/EBOOT.BIN"));
    ChildResult r = run_child({ondrel_binary_path, d.path}, kHeadless, 60);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    const std::string stop = "out of game memory: operator new of 1 bytes failed";
    EXPECT_EQ(r.stderr_text.rfind("Ondrel runtime: " + stop, 0), 0u) << r.stderr_text;
    const std::string log = d.read_text("ondrel_log.txt");
    EXPECT_EQ(log.find("FATAL: constant: "), std::string::npos) << log;
    const std::size_t halt = log.find("break at");
    ASSERT_NE(halt, std::string::npos) << log;
    EXPECT_GT(log.find("\nFATAL: " + stop), halt) << log;
}

}  // namespace
}  // namespace core_startup_test
