// The event list (type 0x0b): a saved object holding timed-event ids that it fires when it is
// triggered, all of the armed ones, the next armed one in turn, or one armed entry drawn by
// weight; each at once or after a random delay that the object counts down itself (while it
// runs) or hands to the timed event dispatch. Message kind 6 arms one entry, kind 7 disarms one.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace elist {
constexpr Field<float, 60> delay_min;
constexpr Field<float, 64> delay_max;
constexpr Field<u32, 68> flags;
constexpr Field<u32, 72> count;
constexpr Field<u32, 76> entries;
constexpr Field<u32, 80> countdowns;  // one float per entry; 0 = nothing pending
constexpr Field<u32, 84> next;
constexpr u32 size = 88;
static_assert(fields_fit(size, delay_min, delay_max, flags, count, entries, countdowns, next));
constexpr u32 WEIGHTED = 1u << 0, ONE_SHOT = 1u << 1, RANDOM_DELAY = 1u << 2, IN_TURN = 1u << 3, DISPATCH_DELAY = 1u << 8;
constexpr u16 TYPE_ID = 0x0b;
constexpr u32 VERSION = 6;
// A stream never gives one list more entries than this (a level's lists hold a handful).
constexpr u32 COUNT_MAX = 4096;
}  // namespace elist

namespace eentry {
constexpr Field<u16, 0> event;
constexpr Field<u16, 2> flags;
constexpr Field<u32, 4> weight;
constexpr u32 size = 8;
static_assert(fields_fit(size, event, flags, weight));
constexpr u16 ARMED = 1u << 0;
}  // namespace eentry

constexpr u32 KIND_ARM = 6, KIND_DISARM = 7;

u32 entry_at(u32 obj, u32 i) { return get(obj, elist::entries) + eentry::size * i; }
bool armed(u32 obj, u32 i) { return (get(entry_at(obj, i), eentry::flags) & eentry::ARMED) != 0; }
bool running(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
// The countdowns exist when a random delay is counted here rather than by the dispatcher.
bool counts_here(u32 flags) { return (flags & (elist::RANDOM_DELAY | elist::DISPATCH_DELAY)) == elist::RANDOM_DELAY; }
u32 countdown_at(u32 obj, u32 i) { return get(obj, elist::countdowns) + 4 * i; }

void arrays_free(CpuContext& ctx, u32 obj) {
    if (const u32 e = get(obj, elist::entries)) gcall<entry::cxx_operator_delete_array>(ctx, e);
    if (const u32 c = get(obj, elist::countdowns)) gcall<entry::cxx_operator_delete_array>(ctx, c);
    set(obj, elist::entries, 0u);
    set(obj, elist::countdowns, 0u);
}

void fire(CpuContext& ctx, u32 obj, u32 i, bool random_delay) {
    float delay = 0.0f;
    if (random_delay) {
        const float lo = get(obj, elist::delay_min), hi = get(obj, elist::delay_max);
        const float r = u32_to_f32(game_rng_draw(entry::rng_main));
        delay = lo + entry::event_list_delay_scale.get() * r * (hi - lo);
    }
    const u32 flags = get(obj, elist::flags);
    const u32 e = entry_at(obj, i);
    if (delay == 0.0f || (flags & elist::DISPATCH_DELAY) != 0) {
        gcall<entry::event_fire_id>(ctx, entry::timed_event_dispatch, (u32)get(e, eentry::event), get(obj, oroot::id), delay);
        if ((flags & elist::ONE_SHOT) != 0) set(e, eentry::flags, (u16)(get(e, eentry::flags) & ~eentry::ARMED));
        return;
    }
    if (get(obj, elist::countdowns) == 0) return;
    const u32 c = countdown_at(obj, i);
    const float pending = rdf(c);
    if (pending > 0.0f && !(pending > delay)) return;  // a shorter wait already runs
    wrf(c, delay);
}

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::event_list_vtable);
    arrays_free(ctx, obj);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
}  // namespace

// The class's table: its own operations where the game object's interface puts them, the saved
// object's record forms, and stubs where the operation the image has there is not known.
GUEST_TABLE_SLOT(event_list_vtable, 0x00, event_list_dtor)
GUEST_TABLE_SLOT(event_list_vtable, 0x04, event_list_dtor_delete)
GUEST_TABLE_SLOT_UNKNOWN(event_list_vtable, 0x08)
GUEST_TABLE_SLOT(event_list_vtable, 0x0C, event_list_handle_message)
GUEST_TABLE_SLOT(event_list_vtable, 0x10, event_list_step)
GUEST_TABLE_SLOT_UNKNOWN(event_list_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(event_list_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(event_list_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(event_list_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(event_list_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(event_list_vtable, 0x28)
GUEST_TABLE_SLOT(event_list_vtable, 0x2C, event_list_load)
GUEST_TABLE_SLOT(event_list_vtable, 0x30, event_list_save)
GUEST_TABLE_SLOT_UNKNOWN(event_list_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(event_list_vtable, 0x38)
GUEST_TABLE_SLOT_UNKNOWN(event_list_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(event_list_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(event_list_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(event_list_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(event_list_vtable, 0x4C)
GUEST_TABLE_SLOT(event_list_vtable, 0x50, saved_object_saved_size)
GUEST_TABLE_SLOT(event_list_vtable, 0x54, saved_object_write_raw)
GUEST_TABLE_SLOT(event_list_vtable, 0x58, saved_object_read_raw)
GUEST_TABLE_SLOTS_UNKNOWN(event_list_vtable, 0x5C, 0x88)  // on to the saved object's hooks, +0x74 to +0x84

// a0 object, a1 object id: no entries, no delays, nothing pending.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_list_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_object_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::event_list_vtable);
    set(obj, oroot::type_id, elist::TYPE_ID);
    set(obj, elist::delay_min, 0.0f);
    set(obj, elist::delay_max, 0.0f);
    set(obj, elist::flags, 0u);
    set(obj, elist::count, 0u);
    set(obj, elist::entries, 0u);
    set(obj, elist::countdowns, 0u);
    set(obj, elist::next, 0u);
    ctx.v0() = obj;
}

// a0 object id, a1 the loader's stream: v0 the new list, read from the stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_03) {
    const u32 id = ctx.a0(), s = ctx.a1();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, elist::size);
    gcall<entry::event_list_ctor>(ctx, obj, id);
    gcall_virtual(ctx, obj, 0x2C_vb, s);
    ctx.v0() = obj;
}

// a0 object, a1 stream. Older versions lack the mode bits (before 3), the entry flags beyond the
// armed bit (before 2), the delays (before 3), the next index (before 4) and the skipped tail
// (before 5). A count that the stream cannot hold, or beyond the fixed cap, gives an empty list
// and ends the read there.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_list_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_object_load>(ctx, obj, s);
    const auto word = [&]() { return stream_word(ctx, s); };
    const i32 version = (i32)word();
    u32 flags = word();
    if (version < 3) flags &= ~(elist::WEIGHTED | elist::ONE_SHOT);
    set(obj, elist::flags, flags);
    const u32 n = word();
    arrays_free(ctx, obj);
    const bool timed = counts_here(flags);
    const u64 per_entry = eentry::size + (timed ? 4u : 0u);
    if (n > elist::COUNT_MAX || (u64)n * per_entry > stream_bytes_left(s)) {
        set(obj, elist::count, 0u);
        return;
    }
    set(obj, elist::count, n);
    if (n > 0) {
        set(obj, elist::entries, gcall<entry::cxx_operator_new_array>(ctx, (u32)((u64)n * eentry::size)));
        if (timed) {
            set(obj, elist::countdowns, gcall<entry::cxx_operator_new_array>(ctx, (u32)((u64)n * 4u)));
        } else {
            gcall<entry::object_set_enabled>(ctx, obj, 1u);
        }
    }
    for (u32 i = 0; i < n; ++i) {
        const u32 e = entry_at(obj, i);
        wr32(e, 0);
        gcall<entry::stream_read_u16>(ctx, s, eentry::event.at(e));
        gcall<entry::stream_read_u16>(ctx, s, eentry::flags.at(e));
        gcall<entry::stream_read_u32>(ctx, s, eentry::weight.at(e));
        if (version < 2) set(e, eentry::flags, (u16)(get(e, eentry::flags) & eentry::ARMED));
        if (timed) {
            wr32(countdown_at(obj, i), 0);
            gcall<entry::stream_read_u32>(ctx, s, countdown_at(obj, i));
        }
    }
    set(obj, elist::delay_min, version > 2 ? u2f(word()) : 0.0f);
    set(obj, elist::delay_max, version > 2 ? u2f(word()) : 0.0f);
    set(obj, elist::next, version > 3 ? word() : 0u);
    if (version > 4) {
        const u32 tail = word();
        if (tail != 0) gcall_virtual(ctx, s, stream_slot::skip, tail);
    }
}

// a0 object, a1 stream: the newest form (version 6).
GUEST_ENTRY_RULE(event_list_save, calls * stream_write_u32 stream_write_u32 stream_write_u32 stream_write_u16 stream_write_u16 stream_write_u32 stream_write_f32 stream_write_f32 stream_write_f32 stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(event_list_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_object_save>(ctx, obj, s);
    const u32 flags = get(obj, elist::flags), n = get(obj, elist::count);
    gcall<entry::stream_write_u32>(ctx, s, elist::VERSION);
    gcall<entry::stream_write_u32>(ctx, s, flags);
    gcall<entry::stream_write_u32>(ctx, s, n);
    const bool timed = counts_here(flags);
    for (u32 i = 0; i < n; ++i) {
        const u32 e = entry_at(obj, i);
        gcall<entry::stream_write_u16>(ctx, s, (u32)get(e, eentry::event));
        gcall<entry::stream_write_u16>(ctx, s, (u32)get(e, eentry::flags));
        gcall<entry::stream_write_u32>(ctx, s, get(e, eentry::weight));
        if (timed) gcall<entry::stream_write_f32>(ctx, s, get(obj, elist::countdowns) != 0 ? rdf(countdown_at(obj, i)) : 0.0f);
    }
    gcall<entry::stream_write_f32>(ctx, s, get(obj, elist::delay_min));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, elist::delay_max));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, elist::next));
    gcall<entry::stream_write_u32>(ctx, s, 0u);
}

// a0 object, a1 entry index, a2 random-delay switch (byte).
GUEST_FUNCTION_ENTRY_UNKNOWN(event_list_fire) {
    const u32 obj = ctx.a0(), i = ctx.a1();
    if (i >= get(obj, elist::count)) return;
    fire(ctx, obj, i, (ctx.a2() & 0xFFu) != 0);
}

// a0 object: fires by the list's mode, whether or not it runs.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_list_trigger) {
    const u32 obj = ctx.a0();
    const u32 flags = get(obj, elist::flags);
    const bool delay = (flags & elist::RANDOM_DELAY) != 0;
    const u32 n = get(obj, elist::count);
    if ((flags & elist::IN_TURN) != 0) {
        for (u32 tries = 0; tries < n; ++tries) {
            u32 i = get(obj, elist::next);
            if (i >= n) i = 0;
            set(obj, elist::next, i + 1);
            if (armed(obj, i)) {
                gcall<entry::event_list_fire>(ctx, obj, i, delay ? 1u : 0u);
                return;
            }
        }
        return;
    }
    if ((flags & elist::WEIGHTED) != 0) {
        u32 total = 0;
        for (u32 i = 0; i < n; ++i)
            if (armed(obj, i)) total += get(entry_at(obj, i), eentry::weight);
        if (total == 0) return;
        u32 w = guest_remu(game_rng_draw(entry::rng_main), total);
        for (u32 i = 0; i < n; ++i) {
            if (!armed(obj, i)) continue;
            const u32 weight = get(entry_at(obj, i), eentry::weight);
            if (w < weight) return void(gcall<entry::event_list_fire>(ctx, obj, i, delay ? 1u : 0u));
            w -= weight;
        }
        return;
    }
    for (u32 i = 0; i < get(obj, elist::count); ++i)
        if (armed(obj, i)) gcall<entry::event_list_fire>(ctx, obj, i, delay ? 1u : 0u);
}

// a0 object: one frame of the countdowns, only while the list runs. A wait that ends below zero
// fires its entry at once; one that reaches zero exactly just ends.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_list_step) {
    const u32 obj = ctx.a0();
    if (get(obj, elist::countdowns) == 0 || !running(obj)) return;
    for (u32 i = 0; i < get(obj, elist::count); ++i) {
        const u32 c = countdown_at(obj, i);
        if (!(rdf(c) > 0.0f)) continue;
        const float left = rdf(c) - entry::game_delta.get();
        if (left < 0.0f) {
            wrf(c, 0.0f);
            gcall<entry::event_list_fire>(ctx, obj, i, 0u);
        } else {
            wrf(c, left);
        }
    }
}

// a0 object, a1 message: v0 = 1 when taken. Kinds 6 and 7 read the entry index from a payload of
// at least four bytes; one without it is taken and changes nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_list_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (m == 0) return void(ctx.v0() = 0);
    const u32 kind = get(m, netmsg::kind);
    if (kind != KIND_ARM && kind != KIND_DISARM) {
        ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, obj, m);
        return;
    }
    ctx.v0() = 1;
    if (!netmsg::payload_holds(m, 4)) return;
    const u32 i = rd32(get(m, netmsg::payload));
    if (i >= get(obj, elist::count)) return;
    const u32 e = entry_at(obj, i);
    const u16 f = get(e, eentry::flags);
    set(e, eentry::flags, (u16)(kind == KIND_ARM ? f | eentry::ARMED : f & ~eentry::ARMED));
    if (kind == KIND_DISARM && get(obj, elist::countdowns) != 0) wrf(countdown_at(obj, i), 0.0f);
}

// a0 object: every wait dropped, and the list stops running.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_list_cancel) {
    const u32 obj = ctx.a0();
    if (get(obj, elist::countdowns) != 0)
        for (u32 i = 0; i < get(obj, elist::count); ++i) wrf(countdown_at(obj, i), 0.0f);
    gcall<entry::saved_object_clear_bit3>(ctx, obj);
}

// a0 object: the entry and countdown arrays go, then the saved object.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_list_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(event_list_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
