// Sizes and the tag the network layer builds its session records and LAN packets with.
#include "game/engine/engine.h"
#include "game/session/online/entries.h"
#include "game/toolkit/toolkit.h"

// v0 = the bytes of one listed server's session description.
GUEST_FUNCTION_ENTRY_UNKNOWN(session_desc_size) { ctx.v0() = 108; }
// v0 = the bytes of a join request's body (after the transport's own header).
GUEST_FUNCTION_ENTRY_UNKNOWN(join_body_size) { ctx.v0() = 52; }
// v0 = the tag of this game's LAN discovery packets; a packet with another tag is not ours.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_version_word) { ctx.v0() = 0x0DE4DB7Bu; }

// The file's colour copies, made at start-up.
GUEST_STATIC_INIT(net_sizes_static_init) {
    if (construct) store_scaled_colours(entry::online_colours_b, entry::online_colour_scale_b);
}
