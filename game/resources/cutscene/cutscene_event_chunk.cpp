// "CTEV": one event of the current cutscene. The factory makes the kind the header names, the
// event gets the header's time and then reads its own payload, and it is appended to the
// cutscene's event array in file order.
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/entry_rule_form.h"

// a0 the chunk's 24-byte fixed part, a1 file handle: v0 = 1 when an event was appended. A chunk
// with no cutscene current, with no room left in the cutscene's event array, or of a kind the
// factory does not make is refused without reading anything.
GUEST_ENTRY_RULE(cutscene_event_chunk_load, when chunk_dispatch 0x56455443 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_event_chunk_load) {
    const u32 header = ctx.a0(), handle = ctx.a1();
    ctx.v0() = 0;
    const u32 cs = entry::current_cutscene.get();
    if (cs == 0) return;
    const i32 n = entry::cutscene_event_count.get();
    const u32 events = get(cs, cutscene::events);
    if (n < 0 || (u32)n >= get(cs, cutscene::event_capacity) || events == 0) return;
    const u32 ev = gcall<entry::subclass_factory27>(ctx, get(header, cut_event::chunk_type), cs);
    if (ev == 0) return void(ctx.v0() = 0);
    set(ev, cut_event::time, get(header, cut_event::chunk_time));
    gcall_virtual(ctx, ev, cut_event_slot::read_file, header, handle);
    wr32(events + 4 * (u32)n, ev);
    entry::cutscene_event_count.set(n + 1);
    ctx.v0() = 1;
}
