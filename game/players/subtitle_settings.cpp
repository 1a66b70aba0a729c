// The subtitle settings the movie subtitles read: whether the player switched subtitles on (a
// byte of the options record) and the colour lines are drawn in.
#include "game/toolkit/toolkit.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"

// v0 = the subtitle option byte, non-zero while subtitles are on.
GUEST_FUNCTION(subtitle_option_get, 0x089F2614) { ctx.v0() = entry::movie_trigger_byte.get(); }

// v0 = the lines' colour: opaque white.
GUEST_FUNCTION(subtitle_colour_get, 0x089F2620) { ctx.v0() = 0xFFFFFFFFu; }
