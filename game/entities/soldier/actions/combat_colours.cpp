// The colour constants of a combat source file that holds nothing else.
#include "game/entities/soldier/actions/entries.h"
#include "game/logic/pool/node_pool.h"

GUEST_STATIC_INIT(colour_constants_init_a, 0x08A37548, 0x08A37608, -) {
    if (!construct) return;
    const u32 c = entry::combat_colours_a;
    logic_colours_fill(c, c + 16, c + 32, entry::combat_colour_scale_a.get());
}
