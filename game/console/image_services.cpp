// Services of the placed-object records that nothing here builds, found in the image by the calls
// of routines whose entries are known: where a rule finds one, the image's own routine runs in its
// place.
#include "game/console/entries.h"
#include "game/toolkit/entry_rule_form.h"

// The record chunk's loader reads the record's name, then (with no record registered yet) asks
// the registry for the name's record: its second call.
GUEST_ENTRY_RULE(emod_registry_acquire, call emod_chunk_load 2)
