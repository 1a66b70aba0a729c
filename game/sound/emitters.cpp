// Sound emitters: what the loader needs once an emitter's fields are read.
#include <cmath>
#include "game/sound/emitter.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"

// a0 = emitter: its audible radius, the length of the outer half extents for a box emitter,
// else its outer distance.
GUEST_FUNCTION_DIRECT(sound_emitter_update_radius) {
    const u32 e = ctx.a0();
    if (get(e, semitter::box) == 0) return set(e, semitter::audible_radius, get(e, semitter::outer_distance));
    const u32 h = e + semitter::outer_box;
    const float x = rdf(h), y = rdf(h + 4), z = rdf(h + 8);
    set(e, semitter::audible_radius, std::sqrt(std::fabs(x * x + y * y + z * z)));
}
