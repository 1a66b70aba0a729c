// One entry of a context record list read from a resource stream: the sound events' parameter
// blocks and the other owners of such lists keep these 24-byte message templates (kind, data
// size, route, data, delay, chance, condition). The list header's element version and flag bit
// decide which fields the file holds.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/objects/registry/registry.h"
#include "game/resources/resources.h"

namespace {
constexpr u32 CONTEXT_EVENTS = 18;
constexpr u32 VERSION_WITH_CONDITION = 6;
constexpr u32 TAIL_BYTES = 4;
}  // namespace

// a0 element version, a1 stream, a2 entry, a3 flag bit (1: four further bytes after the fields).
GUEST_FUNCTION_ENTRY_UNKNOWN(context_entry_load) {
    const u32 version = ctx.a0(), s = ctx.a1(), e = ctx.a2(), tail = ctx.a3();
    gcall<entry::stream_read_u16>(ctx, s, evrecord::kind.at(e));
    gcall<entry::stream_read_u16>(ctx, s, evrecord::payload_size.at(e));
    gcall<entry::stream_read_u32>(ctx, s, evrecord::target.at(e));
    gcall<entry::stream_read_u32>(ctx, s, evrecord::delay.at(e));
    gcall<entry::stream_read_u32>(ctx, s, evrecord::chance.at(e));
    if (version >= VERSION_WITH_CONDITION) gcall<entry::stream_read_u32>(ctx, s, evrecord::condition.at(e));
    if ((tail & 1u) != 0) gcall_virtual(ctx, s, stream_slot::skip, TAIL_BYTES);
    const u32 size = get(e, evrecord::payload_size);
    set(e, evrecord::payload, 0u);
    if (size == 0) return;
    const u32 rounded = (size + 3) & ~3u;
    gcall<entry::context_id_push>(ctx, CONTEXT_EVENTS);
    gcall<entry::mem_alloc_array_aligned>(ctx, evrecord::payload.at(e), rounded, 1u, 4u);
    gcall<entry::context_id_pop>(ctx);
    if (const u32 data = get(e, evrecord::payload); data != 0) gcall_virtual(ctx, s, stream_slot::read, rounded, data);
}
