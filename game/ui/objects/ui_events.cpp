// The UI event queue: a fixed array of 128 events made once, filled by copies of what senders
// build, handed out in posting order and emptied when the last one was handed out; and the purge
// that drops every event still queued for a widget that goes away.
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/objects/ui_objects.h"

namespace {
u32 queue() { return entry::ui_event_queue; }
u32 slot(u32 i) { return get(queue(), ui_event_queue::events) + i * ui_event::size; }
void copy_event(u32 dst, u32 src) {
    for (u32 off = 0; off < ui_event::size; off += 4) wr32(dst + off, rd32(src + off));
}
}  // namespace

// a0 event, a1 target id, a2 sender id, a3 kind, t0 param, t1 value: all six words, the entry
// the current one.
GUEST_ENTRY_RULE(ui_event_set, call ui_event_post_fields 1, call ui_event_post_fields -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_event_set) {
    const u32 e = ctx.a0();
    set(e, ui_event::target_id, (i32)ctx.a1());
    set(e, ui_event::sender_id, (i32)ctx.a2());
    set(e, ui_event::kind, ctx.a3());
    set(e, ui_event::param, ctx.t0());
    set(e, ui_event::value, ctx.t1());
    set(e, ui_event::entry, entry::ui_entry_index.get());
}

// a0 event (left as it is): v0 1 when a copy joined the end of the queue; 0 for an event meant
// for the peers, a full queue or no queue.
GUEST_ENTRY_RULE(ui_event_post, call ui_event_post_fields 2, call ui_event_post_fields -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_event_post) {
    const u32 e = ctx.a0(), q = queue();
    const u32 n = get(q, ui_event_queue::count);
    if (get(e, ui_event::target_id) == ui_event::TO_PEERS || n >= ui_event_queue::CAPACITY || get(q, ui_event_queue::events) == 0)
        return void(ctx.v0() = 0);
    copy_event(slot(n), e);
    set(q, ui_event_queue::count, n + 1);
    ctx.v0() = 1;
}

// a0 target id, a1 sender id, a2 kind, a3 param, t0 value: v0 as the post of such an event.
GUEST_ENTRY_RULE(ui_event_post_fields, call ui_focus_give 1, call ui_focus_give -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_event_post_fields) {
    const u32 target = ctx.a0(), sender = ctx.a1(), kind = ctx.a2(), param = ctx.a3(), value = ctx.t0();
    GuestFrame frame(ctx, ui_event::size);
    const u32 e = frame.at(0);
    gcall<entry::ui_event_set>(ctx, e, target, sender, kind, param, value);
    ctx.v0() = gcall<entry::ui_event_post>(ctx, e);
}

// v0 the next event to handle, or 0 once every queued event was handed out (the queue is then
// empty again and starts at its first slot).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_event_next) {
    const u32 q = queue();
    const u32 cursor = get(q, ui_event_queue::cursor);
    if (cursor < get(q, ui_event_queue::count)) {
        set(q, ui_event_queue::cursor, cursor + 1);
        ctx.v0() = slot(cursor);
        return;
    }
    set(q, ui_event_queue::cursor, 0u);
    set(q, ui_event_queue::count, 0u);
    ctx.v0() = 0;
}

// The queue made empty with its 128 slots, each naming the current entry.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_event_queue_init) {
    const u32 q = queue();
    set(q, ui_event_queue::cursor, 0u);
    set(q, ui_event_queue::count, 0u);
    const u32 bytes = ui_event_queue::CAPACITY * ui_event::size;
    const u32 events = gcall<entry::cxx_operator_new_array>(ctx, bytes);
    guest_fill(events, 0, bytes);
    for (u32 i = 0; i < ui_event_queue::CAPACITY; ++i) set(events + i * ui_event::size, ui_event::entry, entry::ui_entry_index.get());
    set(q, ui_event_queue::events, events);
}
// Every queued event dropped.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_event_queue_reset) {
    set(queue(), ui_event_queue::cursor, 0u);
    set(queue(), ui_event_queue::count, 0u);
}
// The slots released.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_event_queue_shutdown) {
    const u32 events = get(queue(), ui_event_queue::events);
    if (events == 0) return;
    gcall<entry::cxx_operator_delete_array>(ctx, events);
    set(queue(), ui_event_queue::events, 0u);
}

// a0 target id: every queued event for it removed, the others kept in their order. An event
// removed below the cursor (already handed out in this pass) moves the cursor down with the
// events after it, so none of those is skipped.
GUEST_ENTRY_RULE(ui_event_purge_target, call ui_page_release 2, call ui_page_release -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_event_purge_target) {
    const i32 target = (i32)ctx.a0();
    const u32 q = queue();
    if (get(q, ui_event_queue::events) == 0) return;
    u32 i = 0;
    while (i < get(q, ui_event_queue::count)) {
        if (get(slot(i), ui_event::target_id) != target) {
            ++i;
            continue;
        }
        const u32 n = get(q, ui_event_queue::count);
        for (u32 j = i + 1; j < n; ++j) {
            copy_event(slot(j - 1), slot(j));
            guest_fill(slot(j), 0, ui_event::size);
        }
        set(q, ui_event_queue::count, n - 1);
        const u32 cursor = get(q, ui_event_queue::cursor);
        if (i < cursor) set(q, ui_event_queue::cursor, cursor - 1);
    }
}
