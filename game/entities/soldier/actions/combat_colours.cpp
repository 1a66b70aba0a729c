// The colour constants of a combat source file that holds nothing else.
#include "game/engine/engine.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/logic/pool/node_pool.h"

GUEST_STATIC_INIT(colour_constants_init_a, 0x08A37548, 0x08A37608, -) {
    if (!construct) return;
    store_scaled_colours(entry::combat_colours_a, entry::combat_colour_scale_a);
}
