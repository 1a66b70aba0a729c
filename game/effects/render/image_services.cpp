// Render-effect services that nothing here builds, found in the image by the calls of routines
// whose entries are known: where a rule finds one, the image's own routine runs in its place.
#include "game/effects/render/entries.h"
#include "game/toolkit/entry_rule_form.h"

// The world services reset's third call, between the timed events' queue and the effect list.
GUEST_ENTRY_RULE(fx_manager_clear_held, call world_services_reset 3, call world_services_reset -6)
