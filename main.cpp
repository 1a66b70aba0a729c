// The ondrel program: install the translated game code's dispatch table, hand the runtime the
// game's start-up step (start values of the image's constants, the class tables and handler
// words) and start the runtime.
#include "game/toolkit/entry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/startup.h"

extern const DispatchEntry game_dispatch_table[];
extern const u32 game_dispatch_count;

int main(int argc, char** argv) {
    dispatch_install(game_dispatch_table, game_dispatch_count);
    startup_set_game_step(game_start_up);
    runtime_main(argc, argv);
}
