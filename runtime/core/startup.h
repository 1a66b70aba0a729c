// Program start-up: command line, log file, guest boot.
#pragma once
#include <cstddef>
#include "runtime/core/types.h"

// Entry address of the game's main thread; the loader checks the image against it.
constexpr u32 USER_MAIN_ENTRY = 0x08B7F5B4u;

// The process entry: does not return.
[[noreturn]] void runtime_main(int argc, char** argv);
// Boot sequence: guest memory, image load, module registration, then the first guest thread.
// Comes back only if start_user_main does.
void guest_boot();
// A step of the game code that guest_boot runs once the image is loaded, before the first guest
// thread starts (main.cpp sets it; null runs nothing).
void startup_set_state_step(void (*step)());

// Dedicated-server mode: one run-wide flag (command line or settings file).
bool dedicated_mode();
void set_dedicated_mode(bool on);

// The result of reading the command line.
struct CommandLine {
    char base_dir[512];  // empty when no folder was named
    bool dedicated;
};
// Reads the arguments after the program name (argv[1..argc-1]).
CommandLine parse_command_line(int argc, const char* const* argv);
// The base folder of a run: the named folder with a separator appended, else the program's
// own folder.
void resolve_base_dir(const CommandLine& cl, const char* program_dir, char* out, std::size_t cap);
// Creates "ondrel_log.txt" (else "ondrel_log2.txt") in the base folder; false when neither.
bool open_log_file(const char* base_dir);
