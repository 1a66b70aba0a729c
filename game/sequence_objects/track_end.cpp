// Where an actor track ends: the time of its last real key, with that key's pause added when
// the track keeps pauses.
#include "game/math/spline_path.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"

// a0 = track. f0 = its end time. A track of one key ends at that key; a longer one keeps a
// computed point at each end, so its last real key is the third from the end. A track with no
// keys ends at 0, and one of two (which the loader never makes) at its second, so that no read
// falls outside the key list.
GUEST_FUNCTION(float_track_end_get, 0x08866810) {
    const u32 track = ctx.a0();
    const i32 n = get(track, spline_path::entry_count);
    ctx.setf(0, [&]() -> float {
        if (n <= 0) return 0.0f;
        const u32 i = (u32)(n <= 2 ? n - 1 : n - 3);
        float end = rdf(get(track, spline_path::times) + 4 * i);
        if (const u32 pauses = get(track, spline_path::pauses)) end += rdf(pauses + 4 * i);
        return end;
    }());
}
