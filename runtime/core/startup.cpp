#include "runtime/core/startup.h"
#include "runtime/core/interpreter.h"
#include <strings.h>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include "runtime/core/build_info.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"

namespace {
std::atomic<bool> g_dedicated{false};
GameEntries g_game{};
bool g_folder_named = false;  // the game folder came from the command line
}  // namespace

void runtime_set_game_entries(const GameEntries& e) { g_game = e; }
const GameEntries& runtime_game_entries() { return g_game; }

bool dedicated_mode() { return g_dedicated.load(std::memory_order_relaxed); }
void set_dedicated_mode(bool on) { g_dedicated.store(on, std::memory_order_relaxed); }

const char USAGE_LINE[] = "usage: ondrel [GAME_FOLDER] [-dedicated | -server] [-help] [-version] | ondrel -image-report GAME_FOLDER";

namespace {
constexpr std::size_t FOLDER_ARG_MAX = 499;

// The text -help prints after the usage line.
constexpr char HELP_TEXT[] =
    "  GAME_FOLDER  the folder that holds PSP_GAME (default: the folder of the ondrel program)\n"
    "  -dedicated, -server  run as a dedicated server\n"
    "  -help, -h    print this text\n"
    "  -version     print the version and the commit the program was built from\n"
    "  -image-report GAME_FOLDER  check the folder's image and print, for each routine whose\n"
    "               address the image's own calls give, that address or why it is not known; then,\n"
    "               for each variable of the game whose place in the image's data a rule looks for,\n"
    "               that place or why it is not known; then, for each text, table or record of the\n"
    "               image's own data that the program uses, its place in the image or why it is not\n"
    "               known (a run stops when the game uses one of those); then, for each constant of\n"
    "               the game that the program reads from the image's own code, its value and the\n"
    "               rule that found it, or why it is not known (a run stops when the game reads one\n"
    "               of those), or, where the program has a value of its own for it, that value\n"
    "               marked 'ours' and why the image's was not found; then 'image: F of T entries\n"
    "               found', 'image: F of T globals found',\n"
    "               'image: F of T rows of the image's data found' and 'image: F of T constants\n"
    "               found'; last, for each routine of ours that gives way to the\n"
    "               image's own code on this image (it would read a constant still unknown or reach\n"
    "               a routine not built here), 'from-image NAME = 0xADDR (REASON)', then 'image: N\n"
    "               routines run from the image's own code'. Starts nothing and writes no file;\n"
    "               status 1 with the reason when the image fails its check\n"
    "Options take one or two dashes and any case.\n";

// The option's name after its one or two dashes, or null when `a` is not an option.
const char* option_name(const char* a) {
    if (a[0] != '-') return nullptr;
    return a[1] == '-' ? a + 2 : a + 1;
}

// Keeps the first reason a command line is refused.
void refuse(CommandLine& cl, const char* fmt, ...) ONDREL_PRINTF(2, 3);
void refuse(CommandLine& cl, const char* fmt, ...) {
    if (cl.error[0]) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(cl.error, sizeof cl.error, fmt, ap);
    va_end(ap);
}
}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine cl{};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i] ? argv[i] : "";
        if (const char* o = option_name(a)) {
            if (strcasecmp(o, "dedicated") == 0 || strcasecmp(o, "server") == 0)
                cl.dedicated = true;
            else if (strcasecmp(o, "help") == 0 || strcasecmp(o, "h") == 0)
                cl.help = true;
            else if (strcasecmp(o, "version") == 0)
                cl.version = true;
            else if (strcasecmp(o, "image-report") == 0) {
                cl.image_report = true;
                if (i + 1 >= argc || !argv[i + 1] || !argv[i + 1][0] || option_name(argv[i + 1]))
                    refuse(cl, "'%s' needs the game folder after it", LogText(a, 120).c_str());
            }
            else
                refuse(cl, "unknown option '%s'", LogText(a, 120).c_str());
            continue;
        }
        if (!*a) {
            refuse(cl, "an empty argument names no folder");
        } else if (cl.base_dir[0]) {
            refuse(cl, "only one game folder may be named, not both '%s' and '%s'", LogText(cl.base_dir, 120).c_str(),
                   LogText(a, 120).c_str());
        } else if (strnlen(a, FOLDER_ARG_MAX + 1) > FOLDER_ARG_MAX) {
            refuse(cl, "the folder name '%s...' is longer than 499 characters", LogText(a, 60).c_str());
        } else {
            std::snprintf(cl.base_dir, sizeof cl.base_dir, "%s", a);
        }
    }
    return cl;
}

void resolve_base_dir(const CommandLine& cl, const char* program_dir, char* out, std::size_t cap) {
    if (cl.base_dir[0]) {
        std::size_t n = std::strlen(cl.base_dir);
        char last = cl.base_dir[n - 1];
        std::snprintf(out, cap, "%s%s", cl.base_dir, (last == '/' || last == '\\') ? "" : "/");
    } else {
        std::snprintf(out, cap, "%s", program_dir ? program_dir : "");
    }
}

bool open_log_file(const char* base_dir) {
    static const char* const names[] = {"ondrel_log.txt", "ondrel_log2.txt"};
    for (const char* name : names) {
        char path[600];
        std::snprintf(path, sizeof path, "%s%s", base_dir, name);
        HostFile h = host_file_open(path, HOST_WRITE | HOST_CREATE | HOST_TRUNC);
        if (h >= 0) {
            host_log_set_file(h);
            return true;
        }
    }
    return false;
}

bool check_game_folder(const char* base_dir, bool named, char* why, std::size_t cap) {
    const char sep = host_path_sep();
    // The folder itself, without its closing separator ("." for the current folder).
    std::string dir = base_dir && *base_dir ? base_dir : ".";
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    const LogText shown(base_dir && *base_dir ? base_dir : "./");
    const char* whose = named ? "The folder" : "The program's own folder";
    const char* advice = named ? "" : "; name the folder that holds PSP_GAME on the command line";
    int is_dir = 0;
    if (host_stat(dir.c_str(), nullptr, &is_dir) != 0) {
        std::snprintf(why, cap, "%s %s does not exist.", whose, shown.c_str());
        return false;
    }
    if (!is_dir) {
        std::snprintf(why, cap, "%s is a file, not a folder: name the folder that holds PSP_GAME.", LogText(dir.c_str()).c_str());
        return false;
    }
    static const char* const parts[] = {"PSP_GAME", "SYSDIR", "EBOOT.BIN"};
    static const char* const missing[] = {"it has no PSP_GAME folder", "PSP_GAME has no SYSDIR folder",
                                          "PSP_GAME/SYSDIR has no EBOOT.BIN"};
    std::string path = dir;
    for (int i = 0; i < 3; ++i) {
        path += sep;
        path += parts[i];
        const bool last = i == 2;
        if (host_stat(path.c_str(), nullptr, &is_dir) != 0 || (!last && !is_dir)) {
            std::snprintf(why, cap, "%s %s holds no PSP_GAME/SYSDIR/EBOOT.BIN (%s)%s.", whose, shown.c_str(), missing[i], advice);
            return false;
        }
        if (last && is_dir) {
            std::snprintf(why, cap, "%sPSP_GAME/SYSDIR/EBOOT.BIN is a folder, not a file.", shown.c_str());
            return false;
        }
    }
    return true;
}

namespace {
// The image path of the run: "<base>PSP_GAME<sep>SYSDIR<sep>EBOOT.BIN".
void image_path(char* out, std::size_t cap) {
    const char sep = host_path_sep();
    std::snprintf(out, cap, "%sPSP_GAME%cSYSDIR%cEBOOT.BIN", host_base_dir(), sep, sep);
}

// Every failure to find or load the image: what is wrong first, then the fixed message and the
// advice. A file that is there but cannot be used gets what to check about the file; a file that
// is missing gets where the program looked (a folder the user named, or its own).
[[noreturn]] void image_fatal(const char* problem, const char* path, int code, bool file_there) {
    char advice[LogText::CAPACITY + 256];  // room for the longest folder text and the words around it
    if (file_there)
        std::snprintf(advice, sizeof advice,
                      "The file is there but this program cannot use it. Check that it comes from your own copy of the "
                      "game with the product code QXZV52817 (not another edition or region), that it is the decrypted "
                      "EBOOT.BIN (not one that begins with ~PSP), and that it was copied whole.");
    else if (g_folder_named)
        std::snprintf(advice, sizeof advice,
                      "The folder named on the command line, %s, was looked in: it must hold PSP_GAME/SYSDIR/EBOOT.BIN "
                      "of your own extracted, decrypted copy of the game (QXZV52817).",
                      LogText(host_base_dir()).c_str());
    else
        std::snprintf(advice, sizeof advice,
                      "Place this program next to the PSP_GAME folder of your own extracted, decrypted copy of the game "
                      "(QXZV52817).");
    runtime_fatal("%s\n\nCould not load %s (error %d).\n\n%s", problem, LogText(path).c_str(), code, advice);
}
}  // namespace

namespace {
void log_discard(const char*, std::size_t) {}

// ondrel -image-report FOLDER: the folder and image checks of a run, then the game's report;
// no log file, no settings, no thread. The checks' sentence goes to stderr with status 1.
[[noreturn]] void image_report_main(const CommandLine& cl) {
    char base[512];
    resolve_base_dir(cl, "", base, sizeof base);
    host_set_base_dir(base);
    log_set_sink(log_discard);
    char why[640];
    if (!check_game_folder(base, true, why, sizeof why)) {
        std::fprintf(stderr, "ondrel: %s\n", why);
        host_exit(1);
    }
    if (!guest_mem_init()) {
        std::fprintf(stderr, "ondrel: could not reserve 256MB for guest memory.\n");
        host_exit(1);
    }
    char path[512];
    image_path(path, sizeof path);
    if (load_eboot(path) != 0) {
        std::fprintf(stderr, "ondrel: %s\n", load_eboot_problem());
        host_exit(1);
    }
    if (g_game.image_report) g_game.image_report();
    std::fflush(stdout);
    host_exit(0);
}
}  // namespace

void runtime_main(int argc, char** argv) {
    CommandLine cl = parse_command_line(argc, argv);
    if (cl.error[0]) {
        std::fprintf(stderr, "ondrel: %s.\n%s\n", cl.error, USAGE_LINE);
        host_exit(2);
    }
    if (cl.help) {
        std::printf("%s\n%s", USAGE_LINE, HELP_TEXT);
        std::fflush(stdout);
        host_exit(0);
    }
    if (cl.version) {
        std::printf("%s\n", BUILD_VERSION_LINE);
        std::fflush(stdout);
        host_exit(0);
    }
    if (cl.image_report) image_report_main(cl);
    if (cl.dedicated) set_dedicated_mode(true);
    char prog[512];
    host_program_dir(prog, sizeof prog);
    char base[512];
    resolve_base_dir(cl, prog, base, sizeof base);
    host_set_base_dir(base);
    // Nothing (log, settings, save folders) is written into a folder that holds no game image,
    // and the settings and save folders only once the image has loaded.
    g_folder_named = cl.base_dir[0] != 0;
    char why[640];
    if (!check_game_folder(base, g_folder_named, why, sizeof why)) {
        char path[512];
        image_path(path, sizeof path);
        image_fatal(why, path, -1, false);
    }
    // The log, the settings and the saves are all kept in the game folder. Where nothing can be
    // written there (a mounted disc image, a read-only share or copy) every save of the run would
    // fail, so the run ends before the game starts, naming the folder. Creating the log is the
    // test (access() asks for the real user, not the effective one that writes). A folder whose
    // mode gives no one write permission is refused before that try: root's try would succeed.
    if (!host_dir_has_write_bits(base[0] ? base : ".") || !open_log_file(base)) {
        runtime_fatal("The folder %s cannot be written to. This program keeps its log (ondrel_log.txt), its settings "
                      "(ondrel.ini) and the game's saves (ms0/PSP/SAVEDATA/) there, beside PSP_GAME: copy the folder "
                      "to a place you can write to (or make it writable) and start the program on the copy.",
                      LogText(base[0] ? base : "./").c_str());
    }
    // The log names the build first, so a log sent with a report says what produced it.
    log_printf("%s", BUILD_VERSION_LINE);
    guest_load_image();
    load_settings();
    audio_open();
    guest_boot();
    host_exit(0);
}

void guest_load_image() {
    if (!guest_mem_init()) runtime_fatal("Could not reserve 256MB for guest memory");
    char path[512];
    image_path(path, sizeof path);
    const int rc = load_eboot(path);
    if (rc != 0) image_fatal(load_eboot_problem(), path, rc, true);
    image_code_prepare();
}

void guest_boot() {
    hle_init_modules();
    if (g_game.image_loaded) {
        g_game.image_loaded();
        log_printf("game start-up step done");
    }
    start_user_main(g_game.user_main);
}
