// The level's countdown timer: a saved event trigger (type 0x01) with a period, the time left and
// two option bits, that counts down while it runs and lets the event slots evaluate it each
// frame; with its level record (read by its creation routine, written by its serialise), its
// saved stream and the six message kinds that steer it.
#include <cmath>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace timer {
constexpr Field<float, 68> period;
constexpr Field<float, 72> remaining;  // expired at 0 or below
constexpr Field<u32, 76> flags;
constexpr u32 size = 80;
static_assert(fields_fit(size, period, remaining, flags));
static_assert(saved_slots::size == period.offset, "the timer's fields follow the event slots");
constexpr u32 REPEAT = 1u << 0;
constexpr u32 HOLD_WITH_GLOBAL = 1u << 1;  // no countdown while `draw_override` is set
constexpr u16 TYPE_ID = 0x01;
constexpr u32 VERSION = 4;
constexpr i32 REMAINING_FROM = 1, FLAG_BYTE_VERSION = 3, FLAGS_FROM = 4;
constexpr u32 OWN_BYTES = 16;  // version, period, remaining, flags
}  // namespace timer

constexpr u32 MSG_START_AFRESH = 14, MSG_ELAPSED = 43, MSG_PERIOD = 44, MSG_STOP = 46, MSG_START = 47, MSG_ADD = 87;
constexpr VOff VT_RESET = 0x90_vb;

bool running(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }

void class_part(u32 obj) {
    set(obj, oroot::vtable, entry::timer_vtable);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | timer::TYPE_ID);
}

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::saved_slots_vtable);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
}  // namespace

// The timer's own operations in its class table of the image: the destructors, the message
// handler, and (as the event slots ask them) its one condition, its expiry, and its reset.
GUEST_IMAGE_SLOT(timer_vtable, 0x00, timer_dtor)
GUEST_IMAGE_SLOT(timer_vtable, 0x04, timer_dtor_delete)
GUEST_IMAGE_SLOT(timer_vtable, 0x0C, timer_handle_message)
GUEST_IMAGE_SLOT(timer_vtable, 0x88, timer_expired)
GUEST_IMAGE_SLOT(timer_vtable, 0x90, timer_reload)

// a0 = object, a1 = object id: a stopped-looking timer of period 0 (the saved object starts it
// running, as every saved object does).
GUEST_FUNCTION_ENTRY_UNKNOWN(timer_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_slots_ctor>(ctx, obj, ctx.a1());
    class_part(obj);
    set(obj, timer::period, 0.0f);
    set(obj, timer::remaining, 0.0f);
    set(obj, timer::flags, 0u);
    ctx.v0() = obj;
}

// a0 = object, a1 = object id, a2 = record cursor word: the event slots' record part, then the
// timer's. Older records lack the time left (it is the period then) and the flags (0; version 3
// has one byte that turns on repeating).
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_01) {
    const u32 obj = ctx.a0(), cursor = ctx.a2();
    gcall<entry::saved_slots_ctor_record>(ctx, obj, ctx.a1(), cursor);
    class_part(obj);
    const i32 version = (i32)cursor_take32(cursor);
    const float period = u2f(cursor_take32(cursor));
    set(obj, timer::period, period);
    set(obj, timer::remaining, version >= timer::REMAINING_FROM ? u2f(cursor_take32(cursor)) : period);
    u32 flags = 0;
    if (version >= timer::FLAGS_FROM)
        flags = cursor_take32(cursor);
    else if (version == timer::FLAG_BYTE_VERSION)
        flags = cursor_take(cursor, 1) != 0 ? timer::REPEAT : 0u;
    set(obj, timer::flags, flags);
    ctx.v0() = obj;
}

// a0 = object: the class's table goes back to the event slots', then the saved object goes.
GUEST_ENTRY_RULE(timer_dtor, slot timer_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(timer_dtor) { destroy(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(timer_dtor_delete, slot timer_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(timer_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 = object: one frame. A running timer counts down (unless it waits while the hold byte
// `draw_override` is raised, as a playing sequence with cameras does), then the event slots
// evaluate it whatever its state.
GUEST_FUNCTION_ENTRY_UNKNOWN(timer_step) {
    const u32 obj = ctx.a0();
    const bool held = (get(obj, timer::flags) & timer::HOLD_WITH_GLOBAL) != 0 && entry::draw_override.get() != 0;
    if (running(obj) && !held) set(obj, timer::remaining, get(obj, timer::remaining) - entry::game_delta.get());
    gcall<entry::saved_slots_update>(ctx, obj);
}

// a0 = object. v0 = 1 when the time is up. A repeating timer starts its next round with what it
// overshot taken off; a single one stops and is wound up again for its next start.
GUEST_ENTRY_RULE(timer_expired, slot timer_vtable 0x88)
GUEST_FUNCTION_ENTRY_UNKNOWN(timer_expired) {
    const u32 obj = ctx.a0();
    const float left = get(obj, timer::remaining), period = get(obj, timer::period);
    if (left > 0.0f) return void(ctx.v0() = 0);
    if ((get(obj, timer::flags) & timer::REPEAT) != 0) {
        set(obj, timer::remaining, period > 0.0f ? std::fmod(left, period) + period : 0.0f);
    } else {
        gcall<entry::saved_object_clear_bit3>(ctx, obj);
        set(obj, timer::remaining, period);
    }
    ctx.v0() = 1;
}

// a0 = object: a full period left.
GUEST_ENTRY_RULE(timer_reload, slot timer_vtable 0x90)
GUEST_FUNCTION_ENTRY_UNKNOWN(timer_reload) { set(ctx.a0(), timer::remaining, get(ctx.a0(), timer::period)); }

// a0 = object. v0 = the bytes its serialise writes.
GUEST_FUNCTION_ENTRY_UNKNOWN(timer_saved_size) { ctx.v0() = gcall<entry::saved_slots_saved_size>(ctx, ctx.a0()) + timer::OWN_BYTES; }

// a0 = object, a1 = cursor word: the event slots' record form, then the timer's (version 4).
GUEST_FUNCTION_ENTRY_UNKNOWN(timer_serialise) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    gcall<entry::saved_slots_write_raw>(ctx, obj, cursor);
    cursor_put32(cursor, timer::VERSION);
    cursor_put32(cursor, f2u(get(obj, timer::period)));
    cursor_put32(cursor, f2u(get(obj, timer::remaining)));
    cursor_put32(cursor, get(obj, timer::flags));
}

// a0 = object, a1 = stream: the event slots' stream record, then version 4 and the three fields.
GUEST_ENTRY_RULE(timer_save, calls * stream_write_u32 stream_write_f32 stream_write_f32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(timer_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_slots_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, timer::VERSION);
    gcall<entry::stream_write_f32>(ctx, s, get(obj, timer::period));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, timer::remaining));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, timer::flags));
}

// a0 = object, a1 = stream: the same read back; an older version carries no fields of the timer,
// which then keep what they hold. The event-slot record, then four words (the version, the two
// times, the flags), each through a copy of the word reader.
GUEST_ENTRY_RULE(timer_load, calls saved_slots_load stream_read_u32 stream_read_u32 stream_read_u32 stream_read_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(timer_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_slots_load>(ctx, obj, s);
    GuestFrame frame(ctx, 8);
    if ((i32)stream_word_in(ctx, s, frame.at(0)) < timer::FLAGS_FROM) return;
    gcall<entry::stream_read_u32>(ctx, s, timer::period.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, timer::remaining.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, timer::flags.at(obj));
}

// a0 = object, a1 = message. v0 = 1 when taken. The kinds that carry a time read it only from a
// payload of at least four bytes; without one they go to the saved object like any other kind.
GUEST_ENTRY_RULE(timer_handle_message, slot timer_vtable 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(timer_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if ((get(obj, oroot::flags) & oroot::REMOVING) != 0) return void(ctx.v0() = 1);
    const u32 kind = m != 0 ? get(m, netmsg::kind) : 0u;
    const bool timed = kind == MSG_ELAPSED || kind == MSG_PERIOD || kind == MSG_ADD;
    const bool own = kind == MSG_START_AFRESH || kind == MSG_STOP || kind == MSG_START || timed;
    if (m == 0 || !own || (timed && !netmsg::payload_holds(m, 4))) {
        ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, obj, m);
        return;
    }
    const float value = timed ? rdf(get(m, netmsg::payload)) : 0.0f;
    const float period = get(obj, timer::period), left = get(obj, timer::remaining);
    switch (kind) {
    case MSG_START_AFRESH:
        gcall_virtual(ctx, obj, VT_RESET);
        gcall<entry::saved_object_set_bit3>(ctx, obj);
        break;
    case MSG_ELAPSED: set(obj, timer::remaining, period - value); break;
    case MSG_PERIOD:
        // The time already run stays run: only the length of the round changes.
        set(obj, timer::remaining, value - (period - left));
        set(obj, timer::period, value);
        break;
    case MSG_STOP: gcall<entry::saved_object_clear_bit3>(ctx, obj); break;
    case MSG_START: gcall<entry::saved_object_set_bit3>(ctx, obj); break;
    case MSG_ADD: set(obj, timer::remaining, left + value < 0.0f ? 0.0f : left + value); break;
    default: break;
    }
    ctx.v0() = 1;
}
