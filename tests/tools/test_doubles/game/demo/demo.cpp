// A small game directory for the test-double checks: two built functions.
#include "game/toolkit/toolkit.h"

GUEST_FUNCTION(demo_built, 0x08900000) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(demo_query) { ctx.v0() = 2; }
