// Effect instance services that nothing here builds, found in the image by the calls of routines
// whose entries are known: where a rule finds one, the image's own routine runs in its place.
#include "game/effects/entries.h"
#include "game/toolkit/entry_rule_form.h"

// A started emitter's effect with an extra record has it applied right before the emitter's last
// call, which sets the age of the instance (the random fraction before it is worked out in line).
GUEST_ENTRY_RULE(effect_apply_extra, call effect_emitter_start -2)
