// Hooks of the network layer's peer and transport code that this game answers with constants.
#include "game/engine/engine.h"
#include "game/session/online/entries.h"
#include "game/toolkit/toolkit.h"

// a0 player id. v0 = 0: an id the peer table does not hold stays unknown.
GUEST_FUNCTION_ENTRY_UNKNOWN(player_known_elsewhere) { ctx.v0() = 0; }
// a0 player id. v0 = 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(player_drop_unregistered) { ctx.v0() = 0; }
// a0 UTF-16 text, a1 byte. v0 = 999: players are never found by name; the console's player
// references go by number.
GUEST_FUNCTION_ENTRY_UNKNOWN(player_id_by_name) { ctx.v0() = 999; }
// a0 player id. v0 = 1: every player may be sent messages.
GUEST_FUNCTION_ENTRY_UNKNOWN(session_player_may_receive) { ctx.v0() = 1; }
// Called once per transport frame; there is nothing to do.
GUEST_FUNCTION_ENTRY_UNKNOWN(session_frame_noop) {}

// The file's colour copies, made at start-up.
GUEST_STATIC_INIT(peer_hooks_static_init) {
    if (construct) store_scaled_colours(entry::online_colours_c, entry::online_colour_scale_c);
}
