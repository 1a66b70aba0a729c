// Six empty routines of the late object files that the render-effect lifecycle calls at fixed
// points: the first from the effects' init, the second from their shutdown, the third from the
// world reset, the fourth from the frame update and the last two from the first draw pass.
#include "game/match_events/entries.h"
#include "game/toolkit/toolkit.h"

GUEST_FUNCTION(late_objects_fx_hook1, 0x08B50F50) {}
GUEST_FUNCTION(late_objects_fx_hook2, 0x08B50F58) {}
GUEST_FUNCTION(late_objects_fx_hook3, 0x08B50F60) {}
GUEST_FUNCTION(late_objects_fx_hook4, 0x08B50F68) {}
GUEST_FUNCTION(late_objects_fx_hook5, 0x08B50F70) {}
GUEST_FUNCTION(late_objects_fx_hook6, 0x08B50F78) {}
