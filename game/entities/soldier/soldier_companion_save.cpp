// The soldier companion's saved form: a tag word, the companion base's persistent part, then the
// companion's flag word (of which only the enable bit comes back). The writer goes through a
// stream; the reader takes the bytes from a raw cursor, held to the end its caller names.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/replicated/base/entries.h"

namespace sc = soldier_companion;

namespace {
constexpr u32 TAG = 1;
constexpr u32 RESTORED_BITS = 0x1;  // of the flag word, the only part a load brings back

// The bytes between the cursor's next byte and the end (0: the end of guest memory).
u32 bytes_left(u32 cursor, u32 end) {
    const u32 at = rd32(cursor);
    if (end == 0) return guest_clip_len(at, ~0u);
    return at <= end ? end - at : 0u;
}
}  // namespace

// a0 companion, a1 stream.
GUEST_FUNCTION(soldier_companion_write, 0x08A4326C) {
    const u32 c = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, TAG);
    gcall<entry::companion_write_b>(ctx, c, s);
    gcall<entry::stream_write_u32>(ctx, s, get(c, sc::config));
}

// a0 companion, a1 address of the cursor word, a2 the address just past the saved bytes (0:
// the caller does not know it, and the end of guest memory bounds the read). v0 1 when the whole
// form was there; 0 on short data, with the cursor put back and the companion's own words and
// its simulation part's shape untouched. The base part is read by a reader that keeps no end, so
// short data found only behind it has already changed what that part holds.
GUEST_FUNCTION(soldier_companion_read, 0x08A43A4C) {
    const u32 c = ctx.a0(), cursor = ctx.a1(), end = ctx.a2();
    const u32 start = rd32(cursor);
    if (bytes_left(cursor, end) < 4) return void(ctx.v0() = 0);
    const u32 tag = cursor_take_u32(cursor);
    gcall<entry::replicated_sim_record_read>(ctx, c, cursor);
    if (bytes_left(cursor, end) < 4) {
        wr32(cursor, start);
        return void(ctx.v0() = 0);
    }
    const u32 flags = cursor_take_u32(cursor);
    set(c, sc::config, (get(c, sc::config) & ~RESTORED_BITS) | (flags & RESTORED_BITS));
    if (tag == 0) gcall<entry::sim_object_set_shape_key>(ctx, sc::sim_part(c), 0u);
    ctx.v0() = 1;
}
