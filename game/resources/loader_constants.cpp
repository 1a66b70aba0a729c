// The colour constants that four of the loader's source files keep (blue, red and white, each
// four components times the file's byte scale), and the empty operations the loader provides
// for callers elsewhere.
#include "game/engine/engine.h"
#include "game/resources/resources.h"

GUEST_STATIC_INIT(loader_colours_a_init) {
    if (construct) store_scaled_colours(entry::loader_colours_a, entry::loader_colours_a_scale);
}
GUEST_STATIC_INIT(loader_colours_b_init) {
    if (construct) store_scaled_colours(entry::loader_colours_b, entry::loader_colours_b_scale);
}
GUEST_STATIC_INIT(loader_colours_c_init) {
    if (construct) store_scaled_colours(entry::loader_colours_c, entry::loader_colours_c_scale);
}
GUEST_STATIC_INIT(loader_colours_d_init) {
    if (construct) store_scaled_colours(entry::loader_colours_d, entry::loader_colours_d_scale);
}

// Called by the model loader; does nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(model_load_hook) {}

// Reached through function words of the game's data: v0 = 0. The image holds five copies.
GUEST_FUNCTION_ENTRY_UNKNOWN(resource_stub_zero) { ctx.v0() = 0; }

// Reached through a function word of the game's data; does nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(resource_stub_empty) {}
