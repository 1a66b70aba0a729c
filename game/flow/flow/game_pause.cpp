// Pausing the running game: one request per local player, the game clock's scale frozen at 0
// and the sound paused while paused; and the three console variables of the game flow.
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"

namespace {
constexpr u32 ALL_PLAYERS = 0xFFFFFFFFu;
constexpr u32 SHARED_PAUSE_PLAYERS = 2;  // from this many local players on, player 0 decides
constexpr u32 INT_MAX_VALUE = 0x7FFFFFFFu;
constexpr u32 INT_MIN_VALUE = 0x80000000u;
constexpr u32 CONSOLE_FLAGS = 1;
}  // namespace

// a0's low byte is the wanted state, a1 the player slot or ALL_PLAYERS, and a nonzero a2 adds a
// sound hold when the pause takes effect.
GUEST_REGION(game_pause_set, 0x089E1B88, 0x089E1BE4, 0x089E1C00, 0x089E1C44, 0x089E1C68) {
    switch (const game_pause_set_label at = GUEST_LABEL(game_pause_set)) {
    case game_pause_set_label::at_089E1B88:
        break;
    case game_pause_set_label::at_089E1BE4:
    case game_pause_set_label::at_089E1C00:
    case game_pause_set_label::at_089E1C44:
    case game_pause_set_label::at_089E1C68:
        label_fatal(ctx, at);
    }
    const u8 pause = (u8)(ctx.a0() & 0xFFu);
    const u32 slot = ctx.a1();
    const u32 hold = ctx.a2();
    // A request for everyone clears player 0's byte and skips the shared-screen test, so it can
    // pause with two or more players.
    if (slot == ALL_PLAYERS) {
        wr8(entry::pause_slots.addr, 0);
    } else {
        wr8(entry::pause_slots.addr + slot, pause);
        // With two players, slot 1 asking while slot 0's byte is 0 stops here. Slot 0's own
        // request passes, because its byte was written just above. A resume is not held back.
        if (pause == 1 && (u32)entry::local_player_count.get() >= SHARED_PAUSE_PLAYERS && entry::pause_slots.get() != pause)
            return;  // recorded; player 0 decides for a shared screen
    }
    // Without this test a repeated pause would save the frozen scale 0 as the one to restore.
    if (entry::game_paused.get() == pause) return;
    if (entry::paused.get() != 0 && pause != 0) return;  // the clock lock refuses a pause
    if (pause != 0) {
        gcall<entry::sound_pause_all>(ctx);
        if (hold != 0) gcall<entry::sound_pause_hold>(ctx, 1u);
        // The running scale must be saved before the next line zeroes it, since the resume path
        // reads it back.
        entry::saved_time_scale.set(entry::time_scale.get());
        entry::time_scale.set(0.0f);
        entry::game_paused.set(pause);
        return;
    }
    gcall<entry::sound_resume_all>(ctx);
    gcall<entry::sound_pause_release>(ctx);
    entry::time_scale.set(entry::saved_time_scale.get());
    entry::game_paused.set(pause);
}

GUEST_FUNCTION(gameflow_register_variables, 0x089DC464) {
    // The console gets the address of the live state word, not the request word. A change that
    // makes the two differ sends the next gameflow_transition through the exit routine of the
    // state written, then into the requested one.
    gcall<entry::console_add_int>(ctx, entry::flow_var_state_name, entry::flow_state.addr, 0u, INT_MAX_VALUE, CONSOLE_FLAGS, 0u);
    gcall<entry::console_set_help>(ctx, entry::flow_var_state_name, entry::flow_var_state_help);
    gcall<entry::console_set_flag>(ctx, entry::flow_var_state_name);
    // The full signed range is accepted; message_text_hash answers ids outside 0..101 with the
    // default text.
    gcall<entry::console_add_int>(ctx, entry::flow_var_message_name, entry::flow_message_id.addr, INT_MIN_VALUE, INT_MAX_VALUE, CONSOLE_FLAGS, 0u);
    gcall<entry::console_set_help>(ctx, entry::flow_var_message_name, entry::flow_var_message_help);
    gcall<entry::console_set_flag>(ctx, entry::flow_var_message_name);
    gcall<entry::console_add_bool>(ctx, entry::flow_var_stats_name, entry::flow_stats_visible.addr, CONSOLE_FLAGS, 0u);
    gcall<entry::console_set_help>(ctx, entry::flow_var_stats_name, entry::flow_var_stats_help);
}
