// The soldier companion's saved form: a tag word, the companion base's persistent part, then the
// companion's flag word (of which only the enable bit comes back). The writer goes through a
// stream; the reader takes the bytes from a raw cursor.
#include "game/entities/companion/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/companion.h"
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

// A read-only memory stream (in caller memory at `s`) over the next `n` bytes of the cursor.
void bounded_stream_make(u32 s, u32 cursor, u32 n) {
    memstream_make(s, rd32(cursor), n, true);
}
}  // namespace

// a0 companion, a1 stream.
GUEST_FUNCTION(soldier_companion_write, 0x08A4326C) {
    const u32 c = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, TAG);
    gcall<entry::companion_write_b>(ctx, c, s);
    gcall<entry::stream_write_u32>(ctx, s, get(c, sc::config));
}

// a0 companion, a1 address of the cursor word, a2 the address just past the bytes that may be
// read (0: the caller does not know, and the end of guest memory bounds the read). The companion
// base's part, as its stream reader takes it, from a stream that ends there; the cursor moves
// past what was read. A read that would run past the end takes nothing, so the fields it was
// for keep what they held.
GUEST_FUNCTION(companion_read_cursor, 0x08AC1C0C) {
    const u32 c = ctx.a0(), cursor = ctx.a1();
    GuestFrame frame(ctx, memstream::size);
    bounded_stream_make(frame.base(), cursor, bytes_left(cursor, ctx.a2()));
    gcall<entry::companion_read_b>(ctx, c, frame.base());
    wr32(cursor, rd32(cursor) + get(frame.base(), memstream::position));
}

// a0 companion, a1 address of the cursor word, which moves past what is read. Its callers name
// no end of the saved bytes (a2 is not theirs to set), so none is read: the tag, the companion
// base's part (ending where guest memory does at most), then the flag word, of which only the
// enable bit comes back.
GUEST_FUNCTION(soldier_companion_read, 0x08A43A4C) {
    const u32 c = ctx.a0(), cursor = ctx.a1();
    const u32 tag = cursor_take_u32(cursor);
    gcall<entry::companion_read_cursor>(ctx, c, cursor, 0u);
    const u32 flags = cursor_take_u32(cursor);
    set(c, sc::config, (get(c, sc::config) & ~RESTORED_BITS) | (flags & RESTORED_BITS));
    if (tag == 0) gcall<entry::sim_object_set_shape_key>(ctx, companion::sim_part(c), 0u);
}
