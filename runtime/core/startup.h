// Program start-up: command line, log file, guest boot.
#pragma once
#include <cstddef>
#include "runtime/core/types.h"

// What the runtime takes from the game: the routines it calls by address and a step of the
// game's own once the image is loaded. The program registers the game's before runtime_main
// (main.cpp, from the game library); the runtime names no game routine itself.
struct GameEntries {
    u32 user_main;        // entry of the game's main thread; the loader checks the image against it
    u32 console_execute;  // runs one console line (the server console's commands)
    u32 zone_load_file;   // loads one zone file (the dedicated server's extra zone files)
    // Runs once the image is in guest memory and the system modules are registered, before the
    // first guest thread starts (null: nothing to do).
    void (*image_loaded)();
};
void runtime_set_game_entries(const GameEntries& e);
const GameEntries& runtime_game_entries();

// The process entry: does not return.
[[noreturn]] void runtime_main(int argc, char** argv);
// Boot sequence: guest memory, image load, module registration, then the first guest thread.
// Comes back only if start_user_main does.
void guest_boot();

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
