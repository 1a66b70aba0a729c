// The late game files' say in bit 1 of the session state record's flag word: the routine the
// record's filling asks is empty in this game and always answers 0, so the bit stays clear.
#include "game/toolkit/toolkit.h"
#include "game/sides/entries.h"

// v0 0.
GUEST_FUNCTION_DIRECT(session_flag_query) { ctx.v0() = 0; }
