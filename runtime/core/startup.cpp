#include "runtime/core/startup.h"
#include <strings.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"

namespace {
std::atomic<bool> g_dedicated{false};
GameEntries g_game{};
}  // namespace

void runtime_set_game_entries(const GameEntries& e) { g_game = e; }
const GameEntries& runtime_game_entries() { return g_game; }

bool dedicated_mode() { return g_dedicated.load(std::memory_order_relaxed); }
void set_dedicated_mode(bool on) { g_dedicated.store(on, std::memory_order_relaxed); }

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine cl{};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!a || !*a) continue;
        if (a[0] == '-') {
            const char* o = a + 1;
            if (*o == '-') ++o;
            if (strcasecmp(o, "dedicated") == 0 || strcasecmp(o, "server") == 0) cl.dedicated = true;
            continue;
        }
        if (cl.base_dir[0]) continue;  // later folders are ignored
        std::size_t n = strnlen(a, 499);
        std::memcpy(cl.base_dir, a, n);
        cl.base_dir[n] = 0;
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

void runtime_main(int argc, char** argv) {
    CommandLine cl = parse_command_line(argc, argv);
    if (cl.dedicated) set_dedicated_mode(true);
    char prog[512];
    host_program_dir(prog, sizeof prog);
    char base[512];
    resolve_base_dir(cl, prog, base, sizeof base);
    host_set_base_dir(base);
    open_log_file(base);
    load_settings();
    audio_open();
    guest_boot();
    host_exit(0);
}

void guest_boot() {
    if (!guest_mem_init()) runtime_fatal("Could not reserve 256MB for guest memory");
    char path[512];
    const char sep = host_path_sep();
    std::snprintf(path, sizeof path, "%sPSP_GAME%cSYSDIR%cEBOOT.BIN", host_base_dir(), sep, sep);
    int rc = load_eboot(path);
    if (rc != 0)
        runtime_fatal("Could not load %s (error %d).\n\nPlace this program next to the PSP_GAME folder of your own "
                      "extracted, decrypted copy of the game (QXZV52817).",
                      path, rc);
    hle_init_modules();
    if (g_game.image_loaded) g_game.image_loaded();
    start_user_main(g_game.user_main);
}
