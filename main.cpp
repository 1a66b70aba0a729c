// The ondrel program: install the translated game code's dispatch table, hand the runtime the
// game's start-up step (its class tables and handler words) and start the runtime.
#include "game/toolkit/entry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/startup.h"

extern const DispatchEntry game_dispatch_table[];
extern const u32 game_dispatch_count;

int main(int argc, char** argv) {
    dispatch_install(game_dispatch_table, game_dispatch_count);
    startup_set_game_step(game_tables_install);
    runtime_main(argc, argv);
}
