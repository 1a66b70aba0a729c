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

// A read-only memory stream (in caller memory at `s`) over what follows the cursor, as far as
// guest memory goes: the cursor's callers name no end.
void cursor_stream_make(u32 s, u32 cursor) {
    memstream_make(s, rd32(cursor), guest_clip_len(rd32(cursor), ~0u), true);
}
}  // namespace

// a0 companion, a1 stream.
GUEST_FUNCTION(soldier_companion_write, 0x08A4326C) {
    const u32 c = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, TAG);
    gcall<entry::companion_write_b>(ctx, c, s);
    gcall<entry::stream_write_u32>(ctx, s, get(c, sc::config));
}

// a0 companion, a1 address of the cursor word. The companion base's part, as its stream reader
// takes it; the cursor moves past what was read. The cursor is all a caller hands over (a2 holds
// whatever the caller left there), so the read is bounded by the end of guest memory alone.
GUEST_FUNCTION(companion_read_cursor, 0x08AC1C0C) {
    const u32 c = ctx.a0(), cursor = ctx.a1();
    GuestFrame frame(ctx, memstream::size);
    cursor_stream_make(frame.base(), cursor);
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
    gcall<entry::companion_read_cursor>(ctx, c, cursor);
    const u32 flags = cursor_take_u32(cursor);
    set(c, sc::config, (get(c, sc::config) & ~RESTORED_BITS) | (flags & RESTORED_BITS));
    if (tag == 0) gcall<entry::sim_object_set_shape_key>(ctx, companion::sim_part(c), 0u);
}
