// The two module hooks the model registry runs at start-up and shut-down for this subsystem
// (they have nothing to do), and the file's statics.
#include "game/engine/engine.h"
#include "game/gameplay/entries.h"
#include "game/toolkit/toolkit.h"

GUEST_FUNCTION_ENTRY_UNKNOWN(typed_props_hook_init) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(typed_props_hook_shutdown) {}

// The file's statics: three scaled colours that nothing here reads.
GUEST_STATIC_INIT(model_draws_statics) {
    if (construct) store_scaled_colours(entry::model_draws_colours, entry::model_draws_colour_scale.get());
}
