// Context record lists: counted arrays of 24-byte context entries, loaded from resource
// streams and fired when their owner's event happens (each entry that passes its chance test is
// sent as a network message). The entries are the timed event dispatch's handler records, made,
// tested, sent and freed by its own routines; this file only keeps the container.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/platform.h"
#include "game/resources/entries.h"

namespace {
namespace record_list {
constexpr Field<u32, 0> count;
constexpr Field<u32, 4> entries;
constexpr u32 size = 8;
static_assert(fields_fit(size, count, entries));
}  // namespace record_list
namespace context_entry {
constexpr Field<u16, 0> kind;
constexpr Field<u32, 4> route;
constexpr Field<u32, 8> payload;
constexpr u32 size = 24;
static_assert(fields_fit(size, kind, route, payload));
}  // namespace context_entry

constexpr u32 ALLOC_CONTEXT_ID = 18;
constexpr u16 KIND_CHOICE = 73;
constexpr u32 ROUTE_TO_TARGET = 12;
constexpr u32 NO_OBJECT = 999;
// The largest count whose array size (count x 24) still fits in 32 bits.
constexpr u32 MAX_ENTRIES = 0xFFFFFFFFu / context_entry::size;
}  // namespace

GUEST_FUNCTION_ENTRY_UNKNOWN(record_list_init) {
    set(ctx.a0(), record_list::count, 0u);
    set(ctx.a0(), record_list::entries, 0u);
}

// Frees every payload and the array; the count stays as it was.
GUEST_FUNCTION_ENTRY_UNKNOWN(record_list_clear) {
    const u32 list = ctx.a0();
    const u32 array = get(list, record_list::entries);
    if (array == 0) return;
    gcall<entry::context_id_push>(ctx, ALLOC_CONTEXT_ID);
    const u32 count = get(list, record_list::count);
    for (u32 i = 0; i < count; ++i) gcall<entry::event_record_free_payload>(ctx, array + context_entry::size * i);
    gcall<entry::mem_free_and_null>(ctx, record_list::entries.at(list));
    gcall<entry::context_id_pop>(ctx);
}

// a0 list, a1 stream: three header words, the count, then the entries.
GUEST_FUNCTION_ENTRY_UNKNOWN(record_list_load) {
    const u32 list = ctx.a0(), stream = ctx.a1();
    GuestFrame frame(ctx, 12);
    for (u32 i = 0; i < 3; ++i) gcall<entry::stream_read_u32>(ctx, stream, frame.at(4 * i));
    const u32 h1 = rd32(frame.at(4)), h2 = rd32(frame.at(8));
    gcall<entry::stream_read_u32>(ctx, stream, record_list::count.at(list));
    // A count from the file whose array size would not fit in 32 bits is refused: the list stays
    // empty instead of getting a short array that the entries would overrun.
    if (get(list, record_list::count) > MAX_ENTRIES) set(list, record_list::count, 0u);
    const u32 count = get(list, record_list::count);

    gcall<entry::context_id_push>(ctx, ALLOC_CONTEXT_ID);
    gcall<entry::event_param_array_alloc>(ctx, record_list::entries.at(list), count);
    gcall<entry::context_id_pop>(ctx);
    const u32 array = get(list, record_list::entries);
    for (u32 i = 0; i < count && array != 0; ++i)
        gcall<entry::context_entry_load>(ctx, h1, stream, array + context_entry::size * i, h2 & 1u);
}

// a0 list, a1 target object id, a2 16-bit selector, a3 the timed event dispatch whose record
// lists a kind-73 entry chooses from (0: such entries are skipped).
GUEST_FUNCTION_ENTRY_UNKNOWN(record_list_fire) {
    const u32 list = ctx.a0(), target = ctx.a1(), selector = ctx.a2() & 0xFFFFu, flag = ctx.a3();
    const u32 array = get(list, record_list::entries);
    if (array == 0) return;
    const u32 count = get(list, record_list::count);
    for (u32 i = 0; i < count; ++i) {
        const u32 e = array + context_entry::size * i;
        if (gcall<entry::event_record_test>(ctx, e) == 0) continue;
        u32 chosen = e;
        if (get(e, context_entry::kind) == KIND_CHOICE) {
            if (flag == 0) continue;
            const i32 w = (i32)rd32(get(e, context_entry::payload));
            const i32 r = (i32)gcall<entry::event_handler_count>(ctx, flag, selector);
            // A negative word would pass the signed test but is no valid sub-entry.
            if (w < 0 || !(w < r)) continue;
            chosen = gcall<entry::event_record_find>(ctx, flag, selector, (u32)w);
            if (chosen == 0 || gcall<entry::event_record_test>(ctx, chosen) == 0) continue;
        }
        if (get(chosen, context_entry::route) == ROUTE_TO_TARGET) {
            if (target == NO_OBJECT) continue;
            GuestFrame copy(ctx, context_entry::size);
            for (u32 k = 0; k < context_entry::size; k += 4) wr32(copy.at(k), rd32(chosen + k));
            set(copy.base(), context_entry::route, target);
            gcall<entry::event_record_run>(ctx, copy.base(), NO_OBJECT);
        } else {
            gcall<entry::event_record_run>(ctx, chosen, NO_OBJECT);
        }
    }
}
