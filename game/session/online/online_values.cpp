// The numbers and texts by which this game makes itself known to the online service and to
// LAN peers, asked for by the network layer and the online library through small fixed routines. Each
// routine carries the name its callers use.
#include "game/engine/engine.h"
#include "game/session/online/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/shell/settings.h"

namespace {
constexpr u32 PRODUCT_NUMBER = 10901;
constexpr u32 KEY_LETTERS = 6;
}  // namespace

// v0 = the product number: the service's number for the game, also stamped into LAN packets.
GUEST_FUNCTION_ENTRY_UNKNOWN(online_product_number) { ctx.v0() = PRODUCT_NUMBER; }
// The packet code's own routine for the same number.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_protocol_version) { ctx.v0() = PRODUCT_NUMBER; }
// v0 = the numbers two further library modules are started with.
GUEST_FUNCTION_ENTRY_UNKNOWN(online_game_id) { ctx.v0() = 2678; }
GUEST_FUNCTION_ENTRY_UNKNOWN(online_report_id) { ctx.v0() = 11878; }
// v0 = the game's name text in the image.
GUEST_FUNCTION_ENTRY_UNKNOWN(online_game_name) { ctx.v0() = entry::online_game_name_text; }
// v0 = the number that goes into the availability host's name.
GUEST_FUNCTION_ENTRY_UNKNOWN(online_service_setting) { ctx.v0() = 0; }
// v0 = 1: the online features are there, so callers take their online variant. The same answer
// has the network layer put its own server-name text into the tally module's host slot.
GUEST_FUNCTION_ENTRY_UNKNOWN(online_service_variant) { ctx.v0() = 1; }

// v0 = the key buffer, filled with the service's six letters for this game and a closing zero;
// also the secret text the tally module is given beside the game name.
// The letters come from the run's settings (never from the source, never into the log); an
// unset key leaves the text empty.
GUEST_FUNCTION_ENTRY_UNKNOWN(online_secret_key) {
    const char* letters = settings_service_key();
    const bool set_up = letters[0] != 0;
    for (u32 i = 0; i < KEY_LETTERS; ++i) wr8(entry::online_service_key + i, set_up ? (u8)letters[i] : (u8)0);
    wr8(entry::online_service_key + KEY_LETTERS, 0);
    ctx.v0() = entry::online_service_key;
}

// The file's colour copies, made at start-up.
GUEST_STATIC_INIT(online_values_static_init) {
    if (construct) store_scaled_colours(entry::online_colours_a, entry::online_colour_scale_a);
}
