// The text zone (type 70): an event-slot object with nine text lines, a sphere (centre,
// orientation, radius) and a few option words. Each frame it tests one watched object against the
// sphere and runs outcome A on entry and outcome B on exit; it can be switched on and off while
// it runs; its start and stop notify route 2, and it can send its whole state, each line cut to
// a 41-byte buffer, as one message.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/entry/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace tzone {
constexpr u32 lines = 68;  // nine text records (text, length, size)
constexpr u32 LINE_COUNT = 9;
constexpr Field<u32, 176> zone_flags;
constexpr Field<u32, 180> zone_state;
constexpr Field<u32, 184> value_a;
constexpr Field<u32, 188> value_b;
constexpr u32 centre = 192;       // three floats
constexpr u32 orientation = 204;  // nine floats
constexpr Field<float, 240> radius;
constexpr u32 params = 244;  // four floats
constexpr Field<u32, 260> packed;
constexpr u32 buffers = 264;  // nine buffers of 41 bytes
constexpr u32 BUFFER_BYTES = 41;
constexpr u32 size = 636;
static_assert(fields_fit(size, zone_flags, zone_state, value_a, value_b, radius, packed));
static_assert(saved_slots::size == lines, "the zone's fields follow the event slots");
static_assert(buffers + LINE_COUNT * BUFFER_BYTES <= size);
// The state message is the tail of the object, value A onwards.
constexpr u32 STATE_FROM = 184, STATE_BYTES = 452;
static_assert(STATE_FROM + STATE_BYTES == size);
constexpr u16 TYPE_ID = 70;
constexpr u32 VERSION = 15;
constexpr u32 OLD_FROM = 10, CURRENT_FROM = 14, BIT2_FROM = 11, DROPPED_WORD_VERSION = 12, VALUE_B_FROM = 13;
// Zone flags: bit 0 the test runs; bits 1 to 4 only travel in the packed flags.
constexpr u32 TESTS = 1u << 0, OPTION_1 = 1u << 1, OPTION_2 = 1u << 2, OPTION_3 = 1u << 3, OPTION_4 = 1u << 4;
constexpr u32 DEFAULT_FLAGS = TESTS | OPTION_2;
// Zone state: bit 0 the watched object is inside, bit 1 switched on, bit 2 carried only.
constexpr u32 INSIDE = 1u << 0, ON = 1u << 1, CARRIED = 1u << 2;
constexpr u32 MSG_START = 3, MSG_STOP = 4, MSG_QUIET = 14, MSG_STATE = 108;
constexpr u32 SLOT_ON = 2, SLOT_OFF = 4;
constexpr u32 NO_WATCH = 999;
}  // namespace tzone
constexpr VOff VT_ON_CHECK_A = 0x7C_vb, VT_ON_CHECK_B = 0x80_vb, VT_FIRE_SLOT = 0x94_vb;
constexpr VOff VT_SIM_POSITION = 0x14_vb;

bool running(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
u32 line_at(u32 obj, u32 i) { return obj + tzone::lines + padded_string::record_size * i; }
template <u32 Off>
void bit_put(u32 obj, Field<u32, Off> f, u32 bit, bool on) {
    const u32 w = get(obj, f);
    set(obj, f, on ? w | bit : w & ~bit);
}

// A line set from a text: the same text address changes nothing; otherwise the old copy goes and
// a copy of the new text is made.
void line_set(CpuContext& ctx, u32 rec, u32 text) {
    if (get(rec, padded_string::data) == text) return;
    if (const u32 old = get(rec, padded_string::data)) gcall<entry::cxx_operator_delete_array>(ctx, old);
    const u32 len = gcall<entry::libc_strlen>(ctx, text);
    const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
    gcall<entry::libc_strcpy>(ctx, copy, text);
    set(rec, padded_string::data, copy);
    set(rec, padded_string::length, len);
    set(rec, padded_string::size, len + 1);
}
void line_free(CpuContext& ctx, u32 rec) {
    if (const u32 old = get(rec, padded_string::data)) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(rec, padded_string::data, 0u);
    set(rec, padded_string::length, 0u);
    set(rec, padded_string::size, 0u);
}

void pack_flags(u32 obj) {
    const u32 f = get(obj, tzone::zone_flags), st = get(obj, tzone::zone_state);
    u32 p = f & tzone::TESTS;
    if ((st & tzone::CARRIED) != 0) p |= 1u << 1;
    p |= (f & (tzone::OPTION_1 | tzone::OPTION_2 | tzone::OPTION_3)) << 1;  // bits 1..3 to 2..4
    if (running(obj)) p |= 1u << 5;
    if ((f & tzone::OPTION_4) != 0) p |= 1u << 6;
    set(obj, tzone::packed, p);
}
void fill_buffers(CpuContext& ctx, u32 obj) {
    const u32 format = entry::text_zone_line_format.get();
    for (u32 i = 0; i < tzone::LINE_COUNT; ++i)
        gcall<entry::text_printf>(ctx, obj + tzone::buffers + tzone::BUFFER_BYTES * i, format, tzone::BUFFER_BYTES, 1u,
                                  get(line_at(obj, i), padded_string::data));
}
void reset(CpuContext& ctx, u32 obj) {
    for (u32 i = 0; i < tzone::LINE_COUNT; ++i) {
        const u32 text = i == 0 ? entry::text_zone_default_text_a.get() : i == 1 ? entry::text_zone_default_text_b.get()
                                                                                 : entry::text_zone_default_text_c.get();
        line_set(ctx, line_at(obj, i), text);
    }
    set(obj, tzone::zone_flags, tzone::DEFAULT_FLAGS);
    set(obj, tzone::zone_state, 0u);
    set(obj, tzone::value_a, 0u);
    set(obj, tzone::value_b, 0u);
    vec3_put(obj + tzone::centre, Vec3{0.0f, 0.0f, 0.0f});
    for (u32 i = 0; i < 9; ++i) wrf(obj + tzone::orientation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    set(obj, tzone::radius, entry::text_zone_radius_default.get());
    wrf(obj + tzone::params, entry::text_zone_param_default_a.get());
    for (u32 i = 1; i < 4; ++i) wrf(obj + tzone::params + 4 * i, entry::text_zone_param_default_b.get());
    gcall<entry::text_zone_fill_buffers>(ctx, obj);
}
void destroy(CpuContext& ctx, u32 obj) {
    for (u32 i = tzone::LINE_COUNT; i-- > 1;) line_free(ctx, line_at(obj, i));
    line_free(ctx, line_at(obj, 0));
    set(obj, oroot::vtable, entry::saved_slots_vtable);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
void post(CpuContext& ctx, u32 obj, u32 kind) {
    object_message_send(ctx, kind, 0u, 0u, obj, netmsg::ROUTE_OBJECTS, [&](u32 m, u32) {
        set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    });
}
// A stream word that sets or clears one zone flag.
void flag_word(CpuContext& ctx, u32 obj, u32 s, u32 at, u32 bit) {
    bit_put(obj, tzone::zone_flags, bit, stream_word_in(ctx, s, at, 0u) != 0);
}
void read_lines(CpuContext& ctx, u32 obj, u32 s) {
    for (u32 i = 0; i < tzone::LINE_COUNT; ++i) gcall<entry::stream_read_string_copy>(ctx, s, line_at(obj, i));
}
}  // namespace

// The class's table: its own operations where the event slots' interface puts them (its two
// outcomes are the event slots' moments of slots 2 and 4; the zone test replaces the two
// conditions, which never hold, and the reset does nothing; the raw size and writer are the event
// slots' own, as the zone writes no raw form of its own), and stubs where the operation the image
// has there is not known.
GUEST_TABLE_SLOT(text_zone_vtable, 0x00, text_zone_dtor)
GUEST_TABLE_SLOT(text_zone_vtable, 0x04, text_zone_dtor_delete)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x08)
GUEST_TABLE_SLOT(text_zone_vtable, 0x0C, text_zone_handle_message)
GUEST_TABLE_SLOT(text_zone_vtable, 0x10, text_zone_step)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x28)
GUEST_TABLE_SLOT(text_zone_vtable, 0x2C, text_zone_load)
GUEST_TABLE_SLOT(text_zone_vtable, 0x30, text_zone_save)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x38)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x4C)
GUEST_TABLE_SLOT(text_zone_vtable, 0x50, saved_slots_saved_size)
GUEST_TABLE_SLOT(text_zone_vtable, 0x54, saved_slots_write_raw)
GUEST_TABLE_SLOT(text_zone_vtable, 0x58, text_zone_read_record)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x5C)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x60)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x64)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x68)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x6C)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x70)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x74)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x78)
GUEST_TABLE_SLOT(text_zone_vtable, 0x7C, saved_slots_fire_2)
GUEST_TABLE_SLOT(text_zone_vtable, 0x80, saved_slots_on_trigger)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x84)
GUEST_TABLE_SLOT(text_zone_vtable, 0x88, sensor_false)
GUEST_TABLE_SLOT(text_zone_vtable, 0x8C, sensor_false)
GUEST_TABLE_SLOT(text_zone_vtable, 0x90, sensor_noop)
GUEST_TABLE_SLOT(text_zone_vtable, 0x94, saved_slots_fire)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x98)
GUEST_TABLE_SLOT_UNKNOWN(text_zone_vtable, 0x9C)

// a0 object, a1 object id: empty lines, then every default; it joins the object manager's set.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_slots_ctor>(ctx, obj, ctx.a1());
    for (u32 i = 0; i < tzone::LINE_COUNT; ++i) guest_fill(line_at(obj, i), 0, padded_string::record_size);
    set(obj, oroot::vtable, entry::text_zone_vtable);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | tzone::TYPE_ID);
    gcall<entry::objmgr_schedule_restore>(ctx, obj, 1u);
    reset(ctx, obj);
    ctx.v0() = obj;
}

// a0 object: every field back to its default, the buffers refilled.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_reset) { reset(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_fill_buffers) { fill_buffers(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_pack_flags) { pack_flags(ctx.a0()); }

GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object id, a1 record cursor word: a new zone, its fields read from the record.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_create) {
    const u32 id = ctx.a0(), cursor = ctx.a1();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, tzone::size);
    gcall<entry::text_zone_ctor>(ctx, obj, id);
    gcall<entry::text_zone_read_record>(ctx, obj, cursor);
    ctx.v0() = obj;
}

// a0 object, a1 cursor word: the record is a stream save at the cursor.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_read_record) {
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), ctx.a1(), true);
    gcall<entry::text_zone_load>(ctx, ctx.a0(), frame.base());
}

// a0 object, a1 stream: the event slots' record, version 15, the parameters, the sphere's centre
// and orientation, the nine lines, the two values, the radius and the zone flags.
GUEST_ENTRY_RULE(text_zone_save, calls * stream_write_u32 stream_write_f32 stream_write_vec3 stream_write_f32_array stream_write_string_padded stream_write_u32 stream_write_u32 stream_write_f32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_slots_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, tzone::VERSION);
    for (u32 i = 0; i < 4; ++i) gcall<entry::stream_write_f32>(ctx, s, rdf(obj + tzone::params + 4 * i));
    gcall<entry::stream_write_vec3>(ctx, s, obj + tzone::centre);
    gcall<entry::stream_write_f32_array>(ctx, s, obj + tzone::orientation);
    for (u32 i = 0; i < tzone::LINE_COUNT; ++i) gcall<entry::stream_write_string_padded>(ctx, s, line_at(obj, i));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, tzone::value_a));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, tzone::value_b));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, tzone::radius));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, tzone::zone_flags));
}

// a0 object, a1 stream: the current layout from version 14, the older one for 10 to 13 (option
// words for bits 1, 0 and, from 11, 2; version 12 has a word nobody reads; value B from 13), and
// nothing for 0 to 9. Before 15, bit 4 follows value B.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_slots_load>(ctx, obj, s);
    GuestFrame frame(ctx, 8);
    const u32 w = frame.at(0);
    const u32 v = stream_word_in(ctx, s, w, 0u);
    if (v >= tzone::CURRENT_FROM) {
        for (u32 i = 0; i < 4; ++i) gcall<entry::stream_read_u32>(ctx, s, obj + tzone::params + 4 * i);
        gcall<entry::stream_read_vec3>(ctx, s, obj + tzone::centre);
        gcall<entry::stream_read_f32_array>(ctx, s, obj + tzone::orientation);
        read_lines(ctx, obj, s);
        gcall<entry::stream_read_u32>(ctx, s, tzone::value_a.at(obj));
        gcall<entry::stream_read_u32>(ctx, s, tzone::value_b.at(obj));
        gcall<entry::stream_read_u32>(ctx, s, tzone::radius.at(obj));
        gcall<entry::stream_read_u32>(ctx, s, tzone::zone_flags.at(obj));
    } else if (v >= tzone::OLD_FROM) {
        for (u32 i = 0; i < 4; ++i) gcall<entry::stream_read_u32>(ctx, s, obj + tzone::params + 4 * i);
        flag_word(ctx, obj, s, w, tzone::OPTION_1);
        flag_word(ctx, obj, s, w, tzone::TESTS);
        gcall<entry::stream_read_vec3>(ctx, s, obj + tzone::centre);
        gcall<entry::stream_read_f32_array>(ctx, s, obj + tzone::orientation);
        read_lines(ctx, obj, s);
        gcall<entry::stream_read_u32>(ctx, s, tzone::value_a.at(obj));
        gcall<entry::stream_read_u32>(ctx, s, tzone::radius.at(obj));
        if (v >= tzone::BIT2_FROM) flag_word(ctx, obj, s, w, tzone::OPTION_2);
        if (v == tzone::DROPPED_WORD_VERSION) stream_word_in(ctx, s, w);
        if (v >= tzone::VALUE_B_FROM) gcall<entry::stream_read_u32>(ctx, s, tzone::value_b.at(obj));
    }
    if (v < tzone::VERSION) bit_put(obj, tzone::zone_flags, tzone::OPTION_4, get(obj, tzone::value_b) != 0);
    gcall<entry::text_zone_pack_flags>(ctx, obj);
    gcall<entry::text_zone_fill_buffers>(ctx, obj);
}

// a0 object: one frame. A zone without its test is a plain event-slot object; otherwise the
// watched object (when there is one) is tested against the sphere, a point on it counting as
// outside, and an entry or exit runs its outcome before the evaluation.
GUEST_ENTRY_RULE(text_zone_step, calls saved_slots_update id_table_find_b saved_slots_update)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_step) {
    const u32 obj = ctx.a0();
    if ((get(obj, oroot::flags) & oroot::REMOVING) != 0 || !running(obj)) return;
    if ((get(obj, tzone::zone_flags) & tzone::TESTS) == 0) return void(gcall<entry::saved_slots_update>(ctx, obj));
    const u32 id = entry::zone_watch_id.get();
    if (id == tzone::NO_WATCH) return;
    const u32 watched = gcall<entry::id_table_find_b>(ctx, u32{entry::object_list}, id, 1u);
    if (watched == 0) return;
    // The zone's centre, then the watched object's position.
    const Vec3 centre = vec3_at(obj + tzone::centre);
    const Vec3 d = centre - vec3_at(gcall_virtual(ctx, watched, VT_SIM_POSITION));
    const float r = get(obj, tzone::radius);
    const bool inside = r * r > dot3(d, d);
    const bool was = (get(obj, tzone::zone_state) & tzone::INSIDE) != 0;
    if (inside && !was) {
        bit_put(obj, tzone::zone_state, tzone::INSIDE, true);
        gcall_virtual(ctx, obj, VT_ON_CHECK_A);
    } else if (!inside && was) {
        bit_put(obj, tzone::zone_state, tzone::INSIDE, false);
        gcall_virtual(ctx, obj, VT_ON_CHECK_B);
    }
    gcall<entry::saved_slots_update>(ctx, obj);
}

// a0 object; v0 1 while switched on.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_is_on) { ctx.v0() = (get(ctx.a0(), tzone::zone_state) & tzone::ON) != 0 ? 1u : 0u; }

// a0 object: only while running, the switch changes and fires slot 2 (on) or 4 (off).
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_switch_on) {
    const u32 obj = ctx.a0();
    if (!running(obj)) return;
    bit_put(obj, tzone::zone_state, tzone::ON, true);
    gcall_virtual(ctx, obj, VT_FIRE_SLOT, tzone::SLOT_ON);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_switch_off) {
    const u32 obj = ctx.a0();
    if (!running(obj)) return;
    bit_put(obj, tzone::zone_state, tzone::ON, false);
    gcall_virtual(ctx, obj, VT_FIRE_SLOT, tzone::SLOT_OFF);
}

// a0 object: the event slots' start, stop or finish, then the matching notice.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_start) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_slots_enable_fire>(ctx, obj);
    post(ctx, obj, tzone::MSG_START);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_stop) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_slots_disable_fire>(ctx, obj);
    post(ctx, obj, tzone::MSG_STOP);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_finish) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_slots_fire_3_and_disable>(ctx, obj);
    gcall<entry::object_msg2_apply_and_post>(ctx, obj);
}

// a0 object: the packed flags refreshed; off the server, the whole state from value A to the
// end goes to route 2 as one message of kind 108 under the class's type id.
GUEST_ENTRY_RULE(text_zone_broadcast, calls netmsg_acquire object_send_message)
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_broadcast) {
    const u32 obj = ctx.a0();
    gcall<entry::text_zone_pack_flags>(ctx, obj);
    if (entry::session_server_flag.get() != 0) return;
    object_message_send(ctx, tzone::MSG_STATE, tzone::STATE_BYTES, (u32)tzone::TYPE_ID, obj, netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        for (u32 o = 0; o < tzone::STATE_BYTES; o += 4) wr32(p + o, rd32(obj + tzone::STATE_FROM + o));
    });
}

// a0 object, a1 message; v0 1 when taken: everything while being removed, kind 14 with nothing
// done; the rest goes to the saved object.
GUEST_FUNCTION_ENTRY_UNKNOWN(text_zone_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if ((get(obj, oroot::flags) & oroot::REMOVING) != 0) return void(ctx.v0() = 1);
    if (m != 0 && get(m, netmsg::kind) == tzone::MSG_QUIET) return void(ctx.v0() = 1);
    ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, obj, m);
}
