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

// a0 event. The text goes first, under the kind's own table; then the event base's two names,
// the trigger before the actor, under the base table.
GUEST_FUNCTION_ENTRY_UNKNOWN(string_event_16_destroy) {
    const u32 ev = ctx.a0();
    set(ev, cut_event::vtable, entry::string_event_16_vtable);
    heap_string_release(ctx, ev + cut_event::size);
    set(ev, cut_event::vtable, entry::cutscene_event_vtable);
    heap_string_release(ctx, ev + cut_event::trigger_name);
    heap_string_release(ctx, ev + cut_event::actor_name);
    ctx.v0() = ev;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(string_event_16_delete) {
    const u32 ev = ctx.a0();
    gcall<entry::string_event_16_destroy>(ctx, ev);
    gcall<entry::mem_free>(ctx, ev);
    ctx.v0() = ev;
}

// The three tables these destructors store while an object is torn down. Nothing calls through
// them afterwards, and which functions sit in them is not known.
GUEST_TABLE_SLOT_UNKNOWN(resource_attachment_vtable, 0x00)
GUEST_TABLE_SLOT_UNKNOWN(string_event_16_vtable, 0x00)
GUEST_TABLE_SLOT_UNKNOWN(cutscene_event_vtable, 0x00)
