// The ondrel program: install the translated game code's dispatch table, tell the runtime the
// game's entries it calls and its start-up step (start values of the image's constants, class
// tables and handler words, the image's own tables of code addresses), and start the runtime.
#include "game/platform/runtime_link.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/startup.h"

extern const DispatchEntry game_dispatch_table[];
extern const u32 game_dispatch_count;

int main(int argc, char** argv) {
    dispatch_install(game_dispatch_table, game_dispatch_count);
    runtime_set_game_entries(game_runtime_entries());
    runtime_main(argc, argv);
}
