// Draw-list services that nothing here builds, found in the image by the calls of routines whose
// entries are known: where a rule finds one, the image's own routine runs in its place.
#include "game/text/entries.h"
#include "game/toolkit/entry_rule_form.h"

// The link chunk's loader pushes its context id, then has the module's links prepared: its second
// call.
GUEST_ENTRY_RULE(drawlist_prepare_links, call mlin_chunk_load 2)
