// ThresholdCounter: a saved event trigger holding a signed value and a list of thresholds.
// Messages set, add to or reset the value; each time the value climbs past an armed threshold
// (and the object is enabled) the threshold's event fires. A threshold disarms itself on firing
// unless it is marked to stay armed.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr VOff VT_LOAD = 0x2C_vb;
// The payload of kinds 48 to 51 and 86: the value or key word, and for kind 51 the threshold.
namespace tc_payload {
constexpr Field<u32, 0> word;
constexpr Field<u32, 4> threshold;
}  // namespace tc_payload
constexpr u32 KIND_RESET = 14, KIND_SET = 48, KIND_ARM = 49, KIND_DISARM = 50, KIND_MOVE = 51, KIND_ADD = 86;
// The single-threshold forms of old saves take their event from the trigger's third slot.
constexpr u32 OLD_FORM_EVENT_SLOT = 2;
constexpr i32 REMAINING_FROM = 1;

bool enabled(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
u32 entry_at(u32 obj, u32 i) { return get(obj, tcount::entries) + cthresh::size * i; }
void entries_free(CpuContext& ctx, u32 obj) {
    if (const u32 e = get(obj, tcount::entries)) gcall<entry::cxx_operator_delete_array>(ctx, e);
}
// A threshold crossed: it disarms unless it stays armed, and its event fires.
void fire(CpuContext& ctx, u32 obj, u32 e) {
    const u16 f = get(e, cthresh::flags);
    if ((f & cthresh::STAYS_ARMED) == 0) set(e, cthresh::flags, static_cast<u16>(f & ~cthresh::ARMED));
    const u16 event = get(e, cthresh::event);
    if (event != saved_slots::NO_EVENT)
        gcall<entry::event_fire_id>(ctx, entry::timed_event_dispatch, static_cast<u32>(event), get(obj, oroot::id), 0.0f);
}
// The first threshold whose key is `key`, or 0.
u32 find_key(u32 obj, u32 key) {
    for (u32 i = 0; i < get(obj, tcount::count); ++i)
        if (get(entry_at(obj, i), cthresh::key) == key) return entry_at(obj, i);
    return 0;
}
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::threshold_counter_vtable);
    entries_free(ctx, obj);
    set(obj, oroot::vtable, entry::saved_slots_vtable);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
}  // namespace

// a0 threshold: key 0, threshold 1, no event, armed and staying armed.
GUEST_FUNCTION_ENTRY_UNKNOWN(counter_threshold_ctor) {
    const u32 e = ctx.a0();
    set(e, cthresh::key, 0u);
    set(e, cthresh::threshold, 1);
    set(e, cthresh::event, saved_slots::NO_EVENT);
    set(e, cthresh::flags, static_cast<u16>(cthresh::ARMED | cthresh::STAYS_ARMED));
}

// a0 object, a1 object id: value 0, no thresholds.
GUEST_FUNCTION_ENTRY_UNKNOWN(threshold_counter_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_slots_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::threshold_counter_vtable);
    set(obj, oroot::type_id, tcount::TYPE_ID);
    set(obj, tcount::entries, 0u);
    set(obj, tcount::value, 0);
    set(obj, tcount::count, 0u);
}
// a0 object id, a1 stream (the loader's stream over the level record); v0 the new counter.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_04) {
    const u32 id = ctx.a0(), s = ctx.a1();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, tcount::size);
    if (obj != 0) {
        gcall<entry::threshold_counter_ctor>(ctx, obj, id);
        gcall_virtual(ctx, obj, VT_LOAD, s);
    }
    ctx.v0() = obj;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(threshold_counter_dtor_complete) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(threshold_counter_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 old value, a2 new value: on a rise of an enabled counter, every armed threshold
// in (old, new] fires.
GUEST_FUNCTION_ENTRY_UNKNOWN(threshold_counter_evaluate) {
    const u32 obj = ctx.a0();
    const i32 old_v = static_cast<i32>(ctx.a1()), new_v = static_cast<i32>(ctx.a2());
    if (!enabled(obj) || old_v >= new_v) return;
    for (u32 i = 0; i < get(obj, tcount::count); ++i) {
        const u32 e = entry_at(obj, i);
        const i32 t = get(e, cthresh::threshold);
        if ((get(e, cthresh::flags) & cthresh::ARMED) != 0 && old_v < t && t <= new_v) fire(ctx, obj, e);
    }
}
// a0 object, a1 index, a2 threshold: moved; an armed threshold lowered past the value fires.
GUEST_FUNCTION_ENTRY_UNKNOWN(threshold_counter_set_threshold) {
    const u32 obj = ctx.a0();
    const u32 e = get(obj, tcount::entries) + cthresh::size * ctx.a1();
    const i32 old_t = get(e, cthresh::threshold), new_t = static_cast<i32>(ctx.a2());
    set(e, cthresh::threshold, new_t);
    if (!enabled(obj) || (get(e, cthresh::flags) & cthresh::ARMED) == 0) return;
    const i32 v = get(obj, tcount::value);
    if (new_t <= v && v < old_t) fire(ctx, obj, e);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(threshold_counter_increment) {
    const u32 obj = ctx.a0();
    const i32 old_v = get(obj, tcount::value), new_v = guest_add_i32(old_v, 1);
    set(obj, tcount::value, new_v);
    gcall<entry::threshold_counter_evaluate>(ctx, obj, static_cast<u32>(old_v), static_cast<u32>(new_v));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(threshold_counter_decrement) {
    const u32 obj = ctx.a0();
    const i32 v = guest_add_i32(get(obj, tcount::value), -1);
    set(obj, tcount::value, v < 0 ? 0 : v);
}

// a0 object, a1 message; v0 1 when taken. The payload of kinds 48 to 51 and 86 comes from
// another machine: without the words a kind reads, the message is taken and nothing changes.
GUEST_FUNCTION_ENTRY_UNKNOWN(threshold_counter_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if ((get(obj, oroot::flags) & oroot::REMOVING) != 0) {
        ctx.v0() = 1;
        return;
    }
    const u32 kind = m != 0 ? get(m, netmsg::kind) : 0u;
    const bool known = m != 0 && (kind == KIND_RESET || (kind >= KIND_SET && kind <= KIND_MOVE) || kind == KIND_ADD);
    if (!known) {
        ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, obj, m);
        return;
    }
    // Taken from here on: 1, whatever the events that fire on the way leave behind.
    ctx.v0() = 1;
    if (kind == KIND_RESET) {
        set(obj, tcount::value, 0);
        return;
    }
    if (!netmsg::payload_holds(m, kind == KIND_MOVE ? 8u : 4u)) return;
    const u32 p = get(m, netmsg::payload);
    const u32 word0 = get(p, tc_payload::word);
    const i32 old_v = get(obj, tcount::value);
    switch (kind) {
    case KIND_SET:
        set(obj, tcount::value, static_cast<i32>(word0));
        gcall<entry::threshold_counter_evaluate>(ctx, obj, static_cast<u32>(old_v), word0);
        break;
    case KIND_ARM:
    case KIND_DISARM:
        if (const u32 e = find_key(obj, word0)) {
            const u16 f = get(e, cthresh::flags);
            set(e, cthresh::flags, static_cast<u16>(kind == KIND_ARM ? f | cthresh::ARMED : f & ~cthresh::ARMED));
        }
        break;
    case KIND_MOVE:
        if (const u32 e = find_key(obj, word0))
            gcall<entry::threshold_counter_set_threshold>(ctx, obj, (e - get(obj, tcount::entries)) / cthresh::size, get(p, tc_payload::threshold));
        break;
    default: {  // KIND_ADD
        i32 v = guest_add_i32(old_v, static_cast<i32>(word0));
        if (v < 0) v = 0;
        set(obj, tcount::value, v);
        gcall<entry::threshold_counter_evaluate>(ctx, obj, static_cast<u32>(old_v), static_cast<u32>(v));
        break;
    }
    }
    ctx.v0() = 1;
}

// a0 object, a1 stream: the trigger's part, then version 2, the value, the thresholds and an
// empty trailer.
GUEST_ENTRY_RULE(threshold_counter_save, calls * stream_write_u32 stream_write_u32 stream_write_u32 stream_write_u32 stream_write_u32 stream_write_u16 stream_write_u16 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(threshold_counter_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_slots_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, tcount::STREAM_VERSION);
    gcall<entry::stream_write_u32>(ctx, s, static_cast<u32>(get(obj, tcount::value)));
    const u32 count = get(obj, tcount::count);
    gcall<entry::stream_write_u32>(ctx, s, count);
    for (u32 i = 0; i < count; ++i) {
        const u32 e = entry_at(obj, i);
        gcall<entry::stream_write_u32>(ctx, s, get(e, cthresh::key));
        gcall<entry::stream_write_u32>(ctx, s, static_cast<u32>(get(e, cthresh::threshold)));
        gcall<entry::stream_write_u16>(ctx, s, static_cast<u32>(get(e, cthresh::event)));
        gcall<entry::stream_write_u16>(ctx, s, static_cast<u32>(get(e, cthresh::flags)));
    }
    gcall<entry::stream_write_u32>(ctx, s, 0u);
}
// a0 object, a1 stream. From version 2 the thresholds are listed; a count the stream cannot
// deliver is refused and the counter keeps the thresholds it had (the rest is not read). The
// older forms hold one threshold, whose event comes from the trigger's third slot.
GUEST_FUNCTION_ENTRY_UNKNOWN(threshold_counter_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_slots_load>(ctx, obj, s);
    const i32 version = static_cast<i32>(stream_word(ctx, s));
    if (version >= static_cast<i32>(tcount::STREAM_VERSION)) {
        const i32 value = static_cast<i32>(stream_word(ctx, s));
        const u32 count = stream_word(ctx, s);
        if (static_cast<i32>(count) < 0 || !stream_length_fits(s, static_cast<u64>(count) * cthresh::size, "threshold counter: thresholds")) return;
        set(obj, tcount::value, value);
        entries_free(ctx, obj);
        set(obj, tcount::count, count);
        const u32 entries = count != 0 ? gcall<entry::cxx_operator_new_array>(ctx, static_cast<u32>(static_cast<u64>(count) * cthresh::size)) : 0u;
        set(obj, tcount::entries, entries);
        for (u32 i = 0; i < count; ++i) {
            const u32 e = entries + cthresh::size * i;
            gcall<entry::stream_read_u32>(ctx, s, cthresh::key.at(e));
            gcall<entry::stream_read_u32>(ctx, s, cthresh::threshold.at(e));
            gcall<entry::stream_read_u16>(ctx, s, cthresh::event.at(e));
            gcall<entry::stream_read_u16>(ctx, s, cthresh::flags.at(e));
        }
        gcall_virtual(ctx, s, stream_slot::skip, stream_word(ctx, s));
        return;
    }
    entries_free(ctx, obj);
    const u32 e = gcall<entry::cxx_operator_new_array>(ctx, cthresh::size);
    gcall<entry::counter_threshold_ctor>(ctx, e);
    set(obj, tcount::count, 1u);
    set(obj, tcount::entries, e);
    const u32 slot = obj + saved_slots::id_at(OLD_FORM_EVENT_SLOT);
    set(e, cthresh::event, rd16(slot));
    wr16(slot, saved_slots::NO_EVENT);
    gcall<entry::stream_read_u32>(ctx, s, cthresh::threshold.at(e));
    if (version < REMAINING_FROM) {
        set(obj, tcount::value, 0);
        return;
    }
    const u32 remaining = stream_word(ctx, s);
    set(obj, tcount::value, guest_add_i32(get(e, cthresh::threshold), -static_cast<i32>(remaining)));
}

// The words of the class's table at the object model's destructor and load positions.
GUEST_IMAGE_SLOT(threshold_counter_vtable, 0x00, threshold_counter_dtor_complete)
GUEST_IMAGE_SLOT(threshold_counter_vtable, 0x04, threshold_counter_dtor_delete)
GUEST_IMAGE_SLOT(threshold_counter_vtable, 0x0C, threshold_counter_handle_message)
GUEST_IMAGE_SLOT(threshold_counter_vtable, 0x2C, threshold_counter_load)
GUEST_IMAGE_SLOT(threshold_counter_vtable, 0x30, threshold_counter_save)
