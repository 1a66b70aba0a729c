#include "runtime/shell/server_console.h"
#include <signal.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/startup.h"
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/text.h"
#include "runtime/kernel/kernel.h"
#include "runtime/shell/server_hooks.h"
#include "runtime/shell/settings.h"

namespace {

constexpr u32 SLOT_BYTES = CONSOLE_LINE_MAX + 1;

// Lines typed at the terminal: written by the input thread, read by the guest thread in the
// tick. Each side moves only its own index, after the slot is written or read.
struct ConsoleLineRing {
    char slot[CONSOLE_RING_SLOTS][SLOT_BYTES];
    std::atomic<i32> write{0};
    std::atomic<i32> read{0};
};
ConsoleLineRing g_ring;

// Commands waiting to run (start-up strings and typed lines); guest threads only.
struct ServerCommandQueue {
    char slot[CONSOLE_RING_SLOTS][SLOT_BYTES];
    i32 write = 0;
    i32 read = 0;
};
ServerCommandQueue g_queue;

i32 g_poll_count = 0;  // console_poll_count
i32 g_next_run = 0;    // console_next_run
bool g_started = false;
u32 g_command_block = 0;  // console_command_block

// The console: set once when it opens, before the input thread and the guest threads start.
std::atomic<bool> g_open{false};
std::atomic<int> g_out{-1};
ConsoleFdSource g_fd_source = nullptr;

constexpr char CONSOLE_TITLE[] = "Brassfall - dedicated server";
constexpr const char* BANNER[] = {
    "Brassfall - dedicated server console",
    "Type developer-console commands and press Enter, for example:",
    "  ListPlayers | RemovePlayer <name or #id> | ListMapRotation | AddMap wubo CQST classic Gr",
    "  NextMap | RemoveMap <index> | Map | TRQ.GameMode | ListCmds [prefix] | ListVars [prefix] | Help <cmd>",
    "Closing this window stops the server.",
    "",
};

i32 next_index(i32 i) { return (i + 1) % (i32)CONSOLE_RING_SLOTS; }

// Copies n characters of src, at most `max`, and terminates.
std::size_t copy_line(char* dst, const char* src, std::size_t n, std::size_t max) {
    if (n > max) n = max;
    std::memcpy(dst, src, n);
    dst[n] = 0;
    return n;
}

void ring_push(const char* part, std::size_t n) {
    i32 w = g_ring.write.load(std::memory_order_relaxed);
    if (next_index(w) == g_ring.read.load(std::memory_order_acquire)) return;  // full: dropped
    copy_line(g_ring.slot[w], part, n, CONSOLE_LINE_MAX);
    g_ring.write.store(next_index(w), std::memory_order_release);
}

void write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        p += done;
        n -= (std::size_t)done;
    }
}

// Splits one read at CR and LF and queues the non-empty parts.
void ring_push_text(const char* text, std::size_t n) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= n; ++i) {
        if (i == n || text[i] == '\r' || text[i] == '\n') {
            if (i > start) ring_push(text + start, i - start);
            start = i + 1;
        }
    }
}

void console_input_thread(void* arg) {
    int fd = (int)(std::intptr_t)arg;
    char raw[CONSOLE_READ_MAX + 1];
    char text[CONSOLE_READ_MAX + 1];
    std::size_t carry = 0;  // start of a UTF-8 sequence that the next read completes
    for (;;) {
        ssize_t got = ::read(fd, raw + carry, CONSOLE_READ_MAX - carry);
        if (got <= 0) {
            host_sleep_us(50000);
            continue;
        }
        std::size_t total = carry + (std::size_t)got;
        std::size_t len = 0;
        std::size_t used = console_utf8_to_latin1(raw, total, text, &len);
        carry = total - used;  // at most 3 bytes
        std::memmove(raw, raw + used, carry);
        ring_push_text(text, len);
    }
}

bool queue_empty() { return g_queue.read == g_queue.write; }

bool is_wait_command(const char* c) { return std::strncmp(c, "wait", 4) == 0 && (c[4] == ' ' || c[4] == 0); }

// All decimal digits after "wait", in order, saturating at the largest i32.
i32 wait_count(const char* c) {
    i32 n = 0;
    for (const char* p = c + 4; *p; ++p) {
        if (*p < '0' || *p > '9') continue;
        i32 d = *p - '0';
        n = n > (INT32_MAX - d) / 10 ? INT32_MAX : n * 10 + d;
    }
    return n;
}

void run_command(CpuContext& ctx, const char* cmd) {
    char clean[SLOT_BYTES];
    if (is_wait_command(cmd)) {
        i32 n = wait_count(cmd);
        g_next_run = n > INT32_MAX - g_poll_count ? INT32_MAX : g_poll_count + n;
        log_printf("server> wait %d", n);
        return;
    }
    if (g_command_block == 0) {
        g_command_block = partition_alloc(CONSOLE_COMMAND_BLOCK_SIZE, PLACE_HIGH, 0, "server console");
        if (g_command_block == 0) {
            log_printf("server: no guest memory for console commands");
            return;
        }
    }
    // One 16-bit unit per character byte (the byte zero-extended), then 0.
    std::size_t n = std::strlen(cmd);
    for (std::size_t i = 0; i < n; ++i) wr16(g_command_block + 2 * (u32)i, (u16)(u8)cmd[i]);
    wr16(g_command_block + 2 * (u32)n, 0);
    console_strip_controls(cmd, clean, sizeof clean);
    log_printf("server> %s", LogText(clean).c_str());
    char echo[300];
    std::snprintf(echo, sizeof echo, "> %s", cmd);
    server_console_write(echo);
    guest_invoke3(ctx, runtime_game_entries().console_execute, g_command_block, 0, 0);
}

}  // namespace

std::size_t console_utf8_to_latin1(const char* src, std::size_t n, char* out, std::size_t* out_len) {
    std::size_t i = 0, o = 0;
    while (i < n) {
        u32 cp;
        const std::size_t used = utf8_decode(src + i, n - i, &cp);
        if (used == 0) break;  // the rest comes with the next read
        out[o++] = latin1_char(cp);
        i += used;
    }
    out[o] = 0;
    *out_len = o;
    return i;
}

void console_strip_controls(const char* src, char* dst, std::size_t cap) {
    if (cap == 0) return;
    std::size_t o = 0;
    for (; *src && o + 1 < cap; ++src) {
        u8 c = (u8)*src;
        if (c == '\t') {
            dst[o++] = ' ';
        } else if (!is_control_char(c)) {
            dst[o++] = (char)c;
        }
    }
    dst[o] = 0;
}

void server_console_set_fd_source_for_test(ConsoleFdSource source) { g_fd_source = source; }

bool server_console_open() {
    if (g_open.load()) return true;
    ConsoleFds fds = g_fd_source ? g_fd_source() : ConsoleFds{STDIN_FILENO, STDOUT_FILENO};
    if (fds.in < 0 || !isatty(fds.in)) return false;
    int out = (fds.out >= 0 && isatty(fds.out)) ? fds.out : -1;
    // A server started in the background of a shell must not be stopped by the terminal when
    // the input thread reads (or, with tostop, when a line is written): with these signals
    // ignored such a read fails and is retried, and writes go through.
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGTTIN, &ign, nullptr);
    sigaction(SIGTTOU, &ign, nullptr);
    g_out.store(out);
    g_open.store(true);
    if (out >= 0) {
        char title[64];
        int n = std::snprintf(title, sizeof title, "\x1b]0;%s\x07", CONSOLE_TITLE);
        write_all(out, title, (std::size_t)n);
        for (const char* line : BANNER) server_console_write(line);
    }
    host_thread_start(console_input_thread, (void*)(std::intptr_t)fds.in);
    return true;
}

void server_console_write(const char* text) {
    int out = g_out.load(std::memory_order_relaxed);
    if (out < 0) return;
    // Control characters could drive the terminal; the 8-bit text goes out as UTF-8.
    char clean[1024];
    console_strip_controls(text, clean, sizeof clean);
    char utf8[2 * sizeof clean + 1];
    std::size_t o = latin1_to_utf8(clean, std::strlen(clean), utf8, sizeof utf8 - 1);
    utf8[o++] = '\n';
    write_all(out, utf8, o);
}

i32 console_ring_pop(char* dst, std::size_t cap) {
    i32 r = g_ring.read.load(std::memory_order_relaxed);
    if (r == g_ring.write.load(std::memory_order_acquire)) return 0;
    if (cap > 0) copy_line(dst, g_ring.slot[r], strnlen(g_ring.slot[r], SLOT_BYTES - 1), cap - 1);
    g_ring.read.store(next_index(r), std::memory_order_release);
    return 1;
}

void command_queue_push(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == 0) return;
    if (next_index(g_queue.write) == g_queue.read) {
        char clean[1024];
        console_strip_controls(text, clean, sizeof clean);
        log_printf("server: command queue full, dropped '%s'", LogText(clean).c_str());
        return;
    }
    std::size_t n = 0;
    while (n < CONSOLE_LINE_MAX && text[n] != 0 && text[n] != '\r' && text[n] != '\n') ++n;
    copy_line(g_queue.slot[g_queue.write], text, n, CONSOLE_LINE_MAX);
    g_queue.write = next_index(g_queue.write);
}

void command_queue_push_list(const char* text) {
    const char* p = text;
    while (*p) {
        char command[SLOT_BYTES];
        std::size_t n = 0;
        while (*p && *p != ';' && *p != '|' && n < CONSOLE_LINE_MAX) command[n++] = *p++;
        command[n] = 0;
        if (*p == ';' || *p == '|') ++p;
        command_queue_push(command);
    }
}

const char* startup_command_string() {
    static char text[STARTUP_COMMANDS_MAX + 1];
    const RuntimeSettings& s = settings();
    std::snprintf(text, sizeof text, "%s%s%s", s.dedicated ? s.dedicated_exec : "",
                  s.dedicated && s.exec[0] ? " | " : "", s.exec);
    return text;
}

void server_console_tick(CpuContext& ctx) {
    if (g_poll_count < INT32_MAX) ++g_poll_count;
    const bool dedicated = settings().dedicated;
    if (!g_started) {
        g_started = true;
        if (dedicated) log_printf("dedicated server mode enabled: hosting a network game will start a dedicated server");
        const char* startup = startup_command_string();
        if (startup[0]) command_queue_push_list(startup);
        g_next_run = settings_exec_delay();
    }
    char line[SLOT_BYTES];
    while (console_ring_pop(line, sizeof line)) command_queue_push(line);

    if (dedicated && !server_up_announced && rd8(SESSION_SERVER_BYTE) != 0) {
        server_up_announced = true;
        log_printf("dedicated: the game is now running as a DEDICATED SERVER");
        server_console_write("*** Dedicated server is up ***");
    }

    if (g_poll_count < g_next_run || queue_empty() || rd8(CONSOLE_LOCK_SWITCH) != 0) return;
    char cmd[SLOT_BYTES];
    std::memcpy(cmd, g_queue.slot[g_queue.read], SLOT_BYTES);
    cmd[CONSOLE_LINE_MAX] = 0;
    g_queue.read = next_index(g_queue.read);
    run_command(ctx, cmd);
}

void console_print_hook(CpuContext& ctx) {
    char text[CONSOLE_PRINT_MAX + 1];
    guest_read_cstr(ctx.sp(), text, sizeof text);
    char clean[sizeof text];
    console_strip_controls(text, clean, sizeof clean);
    log_printf("[console] %s", LogText(clean).c_str());
    server_console_write(text);
}

void server_console_reset_for_test() {
    g_ring.write.store(0);
    g_ring.read.store(0);
    g_queue.write = 0;
    g_queue.read = 0;
    g_poll_count = 0;
    g_next_run = 0;
    g_started = false;
    g_command_block = 0;
    server_up_announced = false;
    // An input thread already started keeps reading its descriptor; nothing is shown any more.
    g_out.store(-1);
    g_open.store(false);
}
