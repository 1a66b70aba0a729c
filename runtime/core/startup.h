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
    // The game's own start-up step (filling the class tables and handler words its code owns,
    // binding the image's own tables of code addresses): guest_boot runs it once guest memory, the
    // image and the system modules are in place and before the first guest thread (null: none).
    void (*image_loaded)();
    // The image report (ondrel -image-report): runs the game's rules over the loaded image and
    // prints one line per constant and the summary to stdout (null: none).
    void (*image_report)();
};
void runtime_set_game_entries(const GameEntries& e);
const GameEntries& runtime_game_entries();

// The process entry: does not return. A refused command line ends with the usage line on
// stderr and status 2; a folder without a game image or an image that cannot be loaded ends
// with a fatal error (status 1) before anything is written into the folder.
[[noreturn]] void runtime_main(int argc, char** argv);
// Guest memory and the game image; fatal, with the reason, when either fails.
void guest_load_image();
// Module registration, the game's start-up step, then the first guest thread (the image is
// loaded by then). Comes back only if start_user_main does.
void guest_boot();

// Dedicated-server mode: one run-wide flag (command line or settings file).
bool dedicated_mode();
void set_dedicated_mode(bool on);

// The accepted forms of the command line, as one line.
extern const char USAGE_LINE[];

// The result of reading the command line.
struct CommandLine {
    char base_dir[512];  // empty when no folder was named
    bool dedicated;
    bool help;           // -help: print the usage and stop
    bool version;        // -version: print the version line and stop
    bool image_report;   // -image-report FOLDER: print what the image's rules find, start nothing
    char error[320];     // why the command line is refused; empty when it is accepted
};
// Reads the arguments after the program name (argv[1..argc-1]). Accepted: at most one folder
// (at most 499 characters) and the options dedicated, server, help, h and version (one or two
// leading dashes, any case, complete), in any order; or image-report followed by the folder;
// everything else fills `error`.
CommandLine parse_command_line(int argc, const char* const* argv);
// The base folder of a run: the named folder with a separator appended, else the program's
// own folder.
void resolve_base_dir(const CommandLine& cl, const char* program_dir, char* out, std::size_t cap);
// Whether `base_dir` is a folder holding PSP_GAME/SYSDIR/EBOOT.BIN as a file. When it is not,
// `why` gets one sentence saying what is missing and where; `named` tells a folder from the
// command line from the program's own one. Writes nothing anywhere.
bool check_game_folder(const char* base_dir, bool named, char* why, std::size_t cap);
// Creates "ondrel_log.txt" (else "ondrel_log2.txt") in the base folder; false when neither.
bool open_log_file(const char* base_dir);
