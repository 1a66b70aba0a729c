// Server console: with dedicated mode and the `console` setting on, lines typed in the program's
// terminal become commands for the game's developer console, whose output is copied to the log
// and to that terminal. The settings' start-up commands use the same queue whatever the mode.
// Game code includes this header for the two hooks.
#pragma once
#include <cstddef>
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

constexpr u32 CONSOLE_LOCK_SWITCH = 0x08C743BDu;    // u8: the developer console's lock is on
constexpr u32 CONSOLE_COMMAND_BLOCK_SIZE = 1024;
constexpr u32 CONSOLE_RING_SLOTS = 32;
constexpr u32 CONSOLE_LINE_MAX = 255;    // characters of one queued line
constexpr u32 CONSOLE_READ_MAX = 511;    // bytes of one terminal read
constexpr u32 CONSOLE_PRINT_MAX = 511;   // characters of one echoed console line
constexpr u32 STARTUP_COMMANDS_MAX = 4199;

// Called by pad_poll first thing, i.e. once per game frame.
void server_console_tick(CpuContext& ctx);
// console_printf: the formatted 8-bit line is at the context's stack pointer.
void console_print_hook(CpuContext& ctx);

// Opens the server console (the process's terminal) and starts its input thread, once. The
// console counts as not opened when standard input is not a terminal. True when open.
bool server_console_open();
// Writes the text and a line end to the console; nothing when there is no console output.
void server_console_write(const char* text);

// The typed-line ring: 1 and the oldest line (cut to cap - 1, terminated), or 0 when empty.
i32 console_ring_pop(char* dst, std::size_t cap);
// The command queue of guest threads.
void command_queue_push(const char* text);
void command_queue_push_list(const char* text);
// dedicated_exec (dedicated mode), " | " (dedicated mode with exec), exec.
const char* startup_command_string();

// Host side of the terminal, exposed for tests.
// The candidate descriptors of the console: standard input and output unless a test sets its own.
struct ConsoleFds {
    int in;
    int out;
};
using ConsoleFdSource = ConsoleFds (*)();
void server_console_set_fd_source_for_test(ConsoleFdSource source);  // null: standard input/output
// Terminal text (UTF-8) to the console's 8-bit text: code points above 0xFF and malformed bytes
// become '?'. An incomplete sequence at the end of `src` is left unread: returns the bytes
// consumed; `out` (capacity >= n + 1) is terminated, its length in *out_len.
std::size_t console_utf8_to_latin1(const char* src, std::size_t n, char* out, std::size_t* out_len);
// Copies the text without control characters (C0, DEL and C1; a tab becomes a space), cut to
// cap - 1.
void console_strip_controls(const char* src, char* dst, std::size_t cap);
// Forgets the queue, the tick state, the command block and the console (tests).
void server_console_reset_for_test();
