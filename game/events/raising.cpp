// Raising events on the session host: the gate, the side and entity events with their
// wrappers that take an object, the scoring with its threshold announcement, the queue the
// events wait in for replication, and the match end at the score limit.
#include "game/engine/entries.h"
#include "game/events/events.h"
#include "game/math/entries.h"

// a0 hash, a1 first object id, a2 side, a3 second object id, t0 its type id, t1 the two scores.
// A queue with no free element drops the event.
GUEST_REGION(event_queue_push, 0x08B49AF0, 0x08B49B74) {
    using L = event_queue_push_label;
    switch (const L at = GUEST_LABEL(event_queue_push)) {
    case L::at_08B49AF0:
        break;
    case L::at_08B49B74:  // the fill after the link: the element sits in a register not described
        label_fatal(ctx, at);
    }
    const u32 hash = ctx.a0(), first = ctx.a1(), side = ctx.a2(), second = ctx.a3(), type = ctx.t0(), scores = ctx.t1();
    const u32 q = entry::event_queue;
    const u32 e = get(q, pqueue::free_head);
    if (e == 0) return;
    set(q, pqueue::in_use, get(q, pqueue::in_use) + 1);
    set(q, pqueue::free_head, get(e, qelem::prev));
    if (const u32 tail = get(q, pqueue::back)) {
        set(e, qelem::prev, tail);
        set(e, qelem::next, 0u);
        set(tail, qelem::next, e);
    } else if (get(q, pqueue::front) == 0) {
        set(e, qelem::prev, 0u);
        set(e, qelem::next, 0u);
        set(q, pqueue::front, e);
    }
    set(q, pqueue::back, e);
    set(q, pqueue::queued, get(q, pqueue::queued) + 1);
    const u32 ev = e + qelem::event;
    const u32 seq = entry::event_seq_next.get();
    set(ev, gevent::seq, seq);
    entry::event_seq_next.set(seq + 1);
    gcall<entry::vfpu_block_copy>(ctx, gevent::score0.at(ev), scores, 4u);
    set(ev, gevent::stamp, entry::sync_time.get());
    set(ev, gevent::hash, hash);
    set(ev, gevent::first_id, first);
    set(ev, gevent::side, side);
    set(ev, gevent::second_id, second);
    set(ev, gevent::second_type, (u16)type);
}
