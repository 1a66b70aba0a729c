// Timed events: a 16-bit event id names a list of handler records (message templates with a
// delay, a chance and a condition). Firing an id sends each passing record as a pooled network
// message, at once or, when its total delay is positive, from a 100-slot queue that the object
// manager's frame step counts down.
#include <algorithm>
#include <array>
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 FIRE_DEPTH_MAX = 64;
constexpr u32 TABLE_CONTEXT_ID = 18;
constexpr u32 COND_TARGET_ALIVE = 0x10000;
constexpr u32 COND_MODE_BIT1 = 0x20000;
constexpr u32 COND_MODE_BIT2 = 0x40000;
constexpr u32 COND_MODE_BIT3 = 0x80000;

u32 table_of(u32 dispatch, u32 t) { return dispatch + evdispatch::table_size * t; }
u32 slot_of(u32 dispatch, u32 i) { return dispatch + evdispatch::slots + evdispatch::slot_size * i; }

// The queue counters live in guest memory; keep them inside the slot array.
u32 queued_count(u32 d) { return std::min(get(d, evdispatch::queued), evdispatch::SLOTS); }
u32 ready_count(u32 d) { return std::min(get(d, evdispatch::ready), evdispatch::SLOTS); }

struct Located {
    bool found;
    u32 table;
    u32 index;
};

Located locate(u32 id) {
    if (id == EVENT_ID_NONE) return {true, 0, EVENT_ID_NONE};
    // The second range is consulted only for an id the first one does not hold.
    const u32 s0 = entry::event_range0_start.get();
    if (s0 <= id && id <= entry::event_range0_end.get()) return {true, 0, id - s0};
    const u32 s1 = entry::event_range1_start.get();
    if (s1 <= id && id <= entry::event_range1_end.get()) return {true, 1, id - s1};
    return {false, 0, 0};
}

// The id's table when the id has an entry there (index below the table's id count).
u32 id_table_for(u32 dispatch, u32 id, u32& index) {
    if (id == EVENT_ID_NONE) return 0;
    const Located at = locate(id);
    if (!at.found) return 0;
    const u32 t = table_of(dispatch, at.table);
    if (at.index >= get(t, evtable::id_count)) return 0;
    index = at.index;
    return t;
}

u32 record_count(u32 table, u32 index) {
    const u32 counts = get(table, evtable::counts);
    return counts != 0 ? rd8(counts + index) : 0u;
}
u32 record_list(u32 table, u32 index) { return rd32(get(table, evtable::lists) + 4 * index); }

struct Entry {
    u16 id, index;
    float delay;
    u32 source;
};
Entry slot_read(u32 d, u32 i) {
    const u32 s = slot_of(d, i);
    return {get(s, evslot::id), get(s, evslot::index), get(s, evslot::delay), get(s, evslot::source)};
}
void slot_write(u32 d, u32 i, const Entry& e) {
    const u32 s = slot_of(d, i);
    set(s, evslot::id, e.id);
    set(s, evslot::index, e.index);
    set(s, evslot::delay, e.delay);
    set(s, evslot::source, e.source);
}

// The `ready` entries at the end of the slots, most overdue first (equal delays: lower record
// index first). An insertion sort in a local array: the count is at most the slot count, the
// order of entries equal in both keys stays as it was, and an entry whose delay is not a number
// (no ordering against anything) only stays where it is.
void sort_ready(u32 d, u32 ready) {
    std::array<Entry, evdispatch::SLOTS> due;
    const u32 first = evdispatch::SLOTS - ready;
    for (u32 i = 0; i < ready; ++i) due[i] = slot_read(d, first + i);
    const auto before = [](const Entry& a, const Entry& b) {
        if (a.delay != b.delay) return a.delay < b.delay;
        return a.index < b.index;
    };
    for (u32 i = 1; i < ready; ++i) {
        const Entry e = due[i];
        u32 j = i;
        for (; j > 0 && before(e, due[j - 1]); --j) due[j] = due[j - 1];
        due[j] = e;
    }
    for (u32 i = 0; i < ready; ++i) slot_write(d, first + i, due[i]);
}

void run_found(CpuContext& ctx, u32 d, const Entry& e) {
    if (const u32 rec = gcall<entry::event_record_find>(ctx, d, (u32)e.id, (u32)e.index))
        gcall<entry::event_record_run>(ctx, rec, e.source);
}

void free_record_payloads(CpuContext& ctx, u32 list, u32 n) {
    for (u32 r = 0; r < n; ++r) gcall<entry::event_record_free_payload>(ctx, list + evrecord::size * r);
}
}  // namespace

// The same as id_table_for, with the id located through its own entry (the firing does so).
static u32 id_table_located(CpuContext& ctx, u32 dispatch, u32 id, u32& index) {
    if (id == EVENT_ID_NONE) return 0;
    GuestFrame frame(ctx, 8);
    if (gcall<entry::event_id_locate>(ctx, id, frame.at(0), frame.at(4)) == 0) return 0;
    const u32 t = table_of(dispatch, rd32(frame.at(0)));
    const u32 at = rd32(frame.at(4));
    if (at >= get(t, evtable::id_count)) return 0;
    index = at;
    return t;
}

// a0 dispatch, a1 event id, a2 source id, f12 extra delay.
GUEST_ENTRY_RULE(event_fire_id, call path_track_marker_fire 1, call path_track_marker_fire -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(event_fire_id) {
    const u32 d = ctx.a0(), id = ctx.a1() & 0xFFFFu, source = ctx.a2();
    const float extra = ctx.getf(12);
    const u32 depth = entry::event_fire_depth.get() + 1;
    if (depth > FIRE_DEPTH_MAX) return;
    entry::event_fire_depth.set(depth);
    u32 index = 0;
    if (const u32 t = id_table_located(ctx, d, id, index)) {
        const u32 n = record_count(t, index);
        const u32 list = n != 0 ? record_list(t, index) : 0u;
        for (u32 r = 0; r < n && list != 0; ++r) {
            const u32 rec = list + evrecord::size * r;
            if (gcall<entry::event_record_test>(ctx, rec) == 0) continue;
            const float total = get(rec, evrecord::delay) + extra;
            if (total > 0.0f) gcall<entry::event_queue_add>(ctx, d, id, r, rec, source, total);
            else gcall<entry::event_record_run>(ctx, rec, source);
        }
    }
    entry::event_fire_depth.set(entry::event_fire_depth.get() - 1);
}

// a0 id, a1 address of the table number, a2 address of the index (either may be 0): v0 found.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_id_locate) {
    const Located at = locate(ctx.a0() & 0xFFFFu);
    if (at.found && ctx.a1() != 0) wr32(ctx.a1(), at.table);
    if (at.found && ctx.a2() != 0) wr32(ctx.a2(), at.index);
    ctx.v0() = at.found ? 1u : 0u;
}

// a0 dispatch, a1 id: v0 = the id's number of records.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_handler_count) {
    u32 index = 0;
    const u32 t = id_table_for(ctx.a0(), ctx.a1() & 0xFFFFu, index);
    ctx.v0() = t != 0 ? record_count(t, index) : 0u;
}

// a0 dispatch, a1 id, a2 record index: v0 = the record's address, or 0 when the id has no such
// record. The index is checked against the id's record count, so a queued entry whose id was
// cleared (count 0, no list) or a stale index finds nothing instead of reading past the list.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_record_find) {
    const u32 r = ctx.a2() & 0xFFFFu;
    u32 index = 0;
    const u32 t = id_table_for(ctx.a0(), ctx.a1() & 0xFFFFu, index);
    if (t == 0 || r >= record_count(t, index) || record_list(t, index) == 0) {
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = record_list(t, index) + evrecord::size * r;
}

// a0 record: v0 = 1 when it fires this time (chance, then the installed filter).
GUEST_ENTRY_RULE(event_record_test, call event_fire_id 2, call event_fire_id -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(event_record_test) {
    const u32 rec = ctx.a0();
    const float chance = get(rec, evrecord::chance);
    if (chance != entry::event_chance_always.get()) {
        const float roll = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::event_chance_scale.get();
        if (roll > chance) {
            ctx.v0() = 0;
            return;
        }
    }
    const u32 filter = entry::event_record_filter_fn.get();
    ctx.v0() = filter != 0 ? (gcall_addr(ctx, filter, rec) & 0xFFu ? 1u : 0u) : 1u;
}

// a0 record: the condition word decides, first matching bit only.
GUEST_FUNCTION(event_record_filter, 0x08AD9DDC) {
    const u32 rec = ctx.a0();
    const u32 cond = get(rec, evrecord::condition);
    u32 pass = 1;
    if (cond & COND_TARGET_ALIVE) {
        pass = id_table_find(entry::game_objects_by_id, get(rec, evrecord::target), true, Flavour::game) != 0;
    } else if (cond & (COND_MODE_BIT1 | COND_MODE_BIT2 | COND_MODE_BIT3)) {
        const u32 bit = (cond & COND_MODE_BIT1) ? 2u : (cond & COND_MODE_BIT2) ? 4u : 8u;
        pass = (gcall<entry::mode_flags_get>(ctx) & bit) != 0;
    }
    ctx.v0() = pass;
}

// a0 filter routine or 0.
GUEST_FUNCTION(event_filter_set, 0x088A1274) { entry::event_record_filter_fn.set(ctx.a0()); }

// a0 record, a1 source id: one pooled message made from the record; none when the pool is dry.
GUEST_ENTRY_RULE(event_record_run, calls netmsg_acquire vfpu_block_copy netmsg_dispatch)
GUEST_FUNCTION_ENTRY_UNKNOWN(event_record_run) {
    const u32 rec = ctx.a0(), source = ctx.a1();
    const u32 size = get(rec, evrecord::payload_size);
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)get(rec, evrecord::kind), size, 0u, 0u);
    if (m == 0) return;
    set(m, netmsg::id, source);
    set(m, netmsg::route, get(rec, evrecord::target));
    if (size != 0) {
        const u32 dst = get(m, netmsg::payload), src = get(rec, evrecord::payload);
        const u32 len = guest_clip_len(src, guest_clip_len(dst, size));
        if (len != 0) gcall<entry::vfpu_block_copy>(ctx, dst, src, len);
    }
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 dispatch, a1 id, a2 record index, a3 record, t0 source id, f12 total delay. With every
// slot taken, whichever of the new record and the queued ones is due soonest goes out now.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_queue_add) {
    const u32 d = ctx.a0();
    const Entry fresh{(u16)ctx.a1(), (u16)ctx.a2(), ctx.getf(12), ctx.t0()};
    const u32 rec = ctx.a3();
    const u32 queued = queued_count(d);
    if (queued + ready_count(d) < evdispatch::SLOTS) {
        slot_write(d, queued, fresh);
        set(d, evdispatch::queued, queued + 1);
        return;
    }
    u32 chosen = evdispatch::SLOTS;
    float best = fresh.delay;
    for (u32 i = 0; i < queued; ++i) {
        const float left = get(slot_of(d, i), evslot::delay);
        if (left < best) {
            best = left;
            chosen = i;
        }
    }
    if (chosen == evdispatch::SLOTS) {
        gcall<entry::event_record_run>(ctx, rec, fresh.source);
        return;
    }
    const Entry displaced = slot_read(d, chosen);
    slot_write(d, chosen, fresh);
    run_found(ctx, d, displaced);
}

// a0 dispatch: counts the queue down by this frame's time and runs what came due, most
// overdue first (equal delays: lower record index first).
GUEST_ENTRY_RULE(event_dispatch_update, call objmgr_frame_update 1, call objmgr_frame_update -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(event_dispatch_update) {
    const u32 d = ctx.a0();
    const float dt = entry::frame_time.get();
    set(d, evdispatch::ready, 0u);
    set(d, evdispatch::queued, queued_count(d));
    u32 ready = 0;
    for (u32 i = 0; i < get(d, evdispatch::queued);) {
        const u32 s = slot_of(d, i);
        const float left = get(s, evslot::delay) - dt;
        set(s, evslot::delay, left);
        if (left > 0.0f) {
            ++i;
            continue;
        }
        const Entry due = slot_read(d, i);
        const u32 last = get(d, evdispatch::queued) - 1;
        slot_write(d, i, slot_read(d, last));
        set(d, evdispatch::queued, last);
        ++ready;
        set(d, evdispatch::ready, ready);
        slot_write(d, evdispatch::SLOTS - ready, due);
    }
    if (ready != 0) sort_ready(d, ready);
    while (ready_count(d) != 0) {
        const u32 left = ready_count(d);
        const Entry e = slot_read(d, evdispatch::SLOTS - left);
        set(d, evdispatch::ready, left - 1);
        run_found(ctx, d, e);
    }
}

// a0 dispatch, a1 id: every record of the id goes.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_id_clear) {
    const Located at = locate(ctx.a1() & 0xFFFFu);
    if (!at.found) return;
    gcall<entry::event_table_clear_id>(ctx, table_of(ctx.a0(), at.table), at.index);
}

// a0 table, a1 id index.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_table_clear_id) {
    const u32 t = ctx.a0(), index = ctx.a1();
    if (index >= get(t, evtable::id_count) || record_count(t, index) == 0) return;
    gcall<entry::context_id_push>(ctx, TABLE_CONTEXT_ID);
    const u32 list = record_list(t, index);
    if (list != 0) free_record_payloads(ctx, list, record_count(t, index));
    wr8(get(t, evtable::counts) + index, 0);
    if (list != 0) gcall<entry::cxx_operator_delete_array>(ctx, list);
    wr32(get(t, evtable::lists) + 4 * index, 0);
    gcall<entry::context_id_pop>(ctx);
}

// a0 record.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_record_free_payload) {
    const u32 rec = ctx.a0();
    if (const u32 p = get(rec, evrecord::payload)) {
        gcall<entry::cxx_operator_delete>(ctx, p);
        set(rec, evrecord::payload_size, u16{0});
        set(rec, evrecord::payload, 0u);
    }
}

// a0 table.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_table_free) {
    const u32 t = ctx.a0();
    gcall<entry::context_id_push>(ctx, TABLE_CONTEXT_ID);
    const u32 lists = get(t, evtable::lists);
    const u32 n = get(t, evtable::id_count);
    for (u32 i = 0; i < n && lists != 0; ++i) {
        const u32 list = rd32(lists + 4 * i);
        if (list == 0) continue;
        free_record_payloads(ctx, list, record_count(t, i));
        gcall<entry::cxx_operator_delete_array>(ctx, list);
        wr32(lists + 4 * i, 0);
    }
    if (lists != 0) gcall<entry::cxx_operator_delete_array>(ctx, lists);
    if (const u32 counts = get(t, evtable::counts)) gcall<entry::cxx_operator_delete_array>(ctx, counts);
    set(t, evtable::lists, 0u);
    set(t, evtable::counts, 0u);
    set(t, evtable::id_count, u16{0});
    gcall<entry::context_id_pop>(ctx);
}

// a0 table, a1 id count: both arrays are left for the loader to fill.
GUEST_ENTRY_RULE(event_table_alloc, calls context_id_push * * context_id_pop)
GUEST_FUNCTION_ENTRY_UNKNOWN(event_table_alloc) {
    const u32 t = ctx.a0(), n = ctx.a1() & 0xFFFFu;
    gcall<entry::context_id_push>(ctx, TABLE_CONTEXT_ID);
    set(t, evtable::id_count, (u16)n);
    if (n != 0) {
        set(t, evtable::lists, gcall<entry::cxx_operator_new_array>(ctx, 4 * n));
        set(t, evtable::counts, gcall<entry::cxx_operator_new_array>(ctx, n));
    }
    gcall<entry::context_id_pop>(ctx);
}

// a0 table.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_table_reset) {
    const u32 t = ctx.a0();
    set(t, evtable::id_count, u16{0});
    set(t, evtable::lists, 0u);
    set(t, evtable::counts, 0u);
}

// a0 dispatch: empty tables and queue, nothing freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_dispatch_reset) {
    const u32 d = ctx.a0();
    for (u32 t = 0; t < 2; ++t) gcall<entry::event_table_reset>(ctx, table_of(d, t));
    set(d, evdispatch::queued, 0u);
    set(d, evdispatch::ready, 0u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(event_dispatch_free_tables) {
    const u32 d = ctx.a0();
    for (u32 t = 0; t < 2; ++t) gcall<entry::event_table_free>(ctx, table_of(d, t));
}

// The module hooks, all on the one instance.
GUEST_FUNCTION(event_dispatch_init, 0x088A1118) { gcall<entry::event_dispatch_reset>(ctx, entry::timed_event_dispatch); }
GUEST_FUNCTION(event_dispatch_shutdown, 0x088A1138) {
    gcall<entry::event_dispatch_free_tables>(ctx, entry::timed_event_dispatch);
    set(entry::timed_event_dispatch, evdispatch::queued, 0u);
    set(entry::timed_event_dispatch, evdispatch::ready, 0u);
}
GUEST_ENTRY_RULE(event_dispatch_clear_queue, call world_services_reset 2, call world_services_reset -7)
GUEST_FUNCTION_ENTRY_UNKNOWN(event_dispatch_clear_queue) {
    set(entry::timed_event_dispatch, evdispatch::queued, 0u);
    set(entry::timed_event_dispatch, evdispatch::ready, 0u);
}
GUEST_FUNCTION(event_dispatch_clear_tables, 0x088A1160) {
    gcall<entry::event_dispatch_free_tables>(ctx, entry::timed_event_dispatch);
    gcall<entry::event_dispatch_reset>(ctx, entry::timed_event_dispatch);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(event_dispatch_update_entry) {
    gcall<entry::event_dispatch_update>(ctx, entry::timed_event_dispatch);
}

// The file's static set-up: the one instance starts with an empty queue.
GUEST_STATIC_INIT(timed_events_static_init) {
    if (!construct) return;
    set(entry::timed_event_dispatch, evdispatch::queued, 0u);
    set(entry::timed_event_dispatch, evdispatch::ready, 0u);
}
