// The two destructors the cutscene loader's own classes bring: the resource attachment and the
// string event of type 16. Each has a plain form (members only) and a deleting form that then
// hands the object back to the heap.
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"

// a0 attachment. The resource kind owns nothing beyond the common part, so it only re-points the
// object at its own table before the attachment base tears down the shared members.
GUEST_FUNCTION_ENTRY_UNKNOWN(resource_attachment_destroy) {
    const u32 at = ctx.a0();
    set(at, cut_attach::vtable, entry::resource_attachment_vtable);
    gcall<entry::cutscene_attachment_base_destroy>(ctx, at);
    ctx.v0() = at;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(resource_attachment_delete) {
    const u32 at = ctx.a0();
    gcall<entry::resource_attachment_destroy>(ctx, at);
    gcall<entry::mem_free>(ctx, at);
    ctx.v0() = at;
}

// a0 event. The text goes first, under the kind's own table; then the event base's part (its
// table and its two names, the trigger before the actor).
GUEST_FUNCTION_ENTRY_UNKNOWN(string_event_16_destroy) {
    const u32 ev = ctx.a0();
    set(ev, cut_event::vtable, entry::string_event_16_vtable);
    heap_string_release(ctx, ev + cut_event::size);
    gcall<entry::sequence_event_destroy>(ctx, ev);
    ctx.v0() = ev;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(string_event_16_delete) {
    const u32 ev = ctx.a0();
    gcall<entry::string_event_16_destroy>(ctx, ev);
    gcall<entry::mem_free>(ctx, ev);
    ctx.v0() = ev;
}

// The table the resource attachment's destructor stores while it is torn down. Nothing calls
// through it afterwards, and which functions sit in it is not known. (The event base's table is
// described with the sequence events.)
GUEST_TABLE_SLOT_UNKNOWN(resource_attachment_vtable, 0x00)

// The text event (type 16): its destructors are the ones above. Its file reader and writer are a
// string kind's own: the base's part, then the text; the two string kinds' routines do exactly
// that, so the first kind's stand here. The stream reader is the event base's, as every kind
// without stream-only fields keeps it. Which record operations sit in the three slots before the
// readers is not known; the rest is the event base.
GUEST_TABLE_SLOT(string_event_16_vtable, 0x00, string_event_16_destroy)
GUEST_TABLE_SLOT(string_event_16_vtable, 0x04, string_event_16_delete)
GUEST_TABLE_SLOT(string_event_16_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(string_event_16_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(string_event_16_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(string_event_16_vtable, 0x14, sequence_event_fire_base)
GUEST_TABLE_SLOT(string_event_16_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(string_event_16_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(string_event_16_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(string_event_16_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(string_event_16_vtable, 0x28)
GUEST_TABLE_SLOT(string_event_16_vtable, 0x2C, string_event_a_read_file)
GUEST_TABLE_SLOT(string_event_16_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(string_event_16_vtable, 0x34, string_event_a_write)
