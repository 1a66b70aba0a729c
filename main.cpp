// The ondrel program: install the translated game code's dispatch table and start the runtime.
#include "game/toolkit/entry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/startup.h"

extern const DispatchEntry game_dispatch_table[];
extern const u32 game_dispatch_count;

int main(int argc, char** argv) {
    dispatch_install(game_dispatch_table, game_dispatch_count);
    startup_set_state_step(guest_state_start_values_install);
    runtime_main(argc, argv);
}
