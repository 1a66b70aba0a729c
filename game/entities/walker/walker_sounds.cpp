// The walker's three sound hooks of the vehicle class: the two loop-sound sets switched as the
// ground vehicle switches them, and the parts sync that also brings the sound state up to date.
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"

// a0 walker: the first loop set, unless it runs already.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_loop_sounds_a) { vehicle::loop_set_first(ctx, ctx.a0()); }
// a0 walker: the second loop set in place of the first, only while the first runs.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_loop_sounds_b) { vehicle::loop_set_second(ctx, ctx.a0()); }

// a0 walker: the sound state, then the vehicle base's sync of its items.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_parts_sync) {
    const u32 self = ctx.a0();
    gcall<entry::vehicle_sound_state>(ctx, self);
    gcall<entry::vehicle_weapons_deactivate>(ctx, self);
}
