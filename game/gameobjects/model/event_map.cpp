// The event map object (type 34): a level object with two tables from keys to timed events
// (messages 17 and 18 fire through them), start keys fired once through the first, and a group
// of member objects that message 2 is passed on to and whose gate bit follows this object's set
// membership. Every live one is filed in the class's id table. Construction and the loader's
// factory, the stream record, the destructors, the set membership, the message handler, the
// firing of keys and the file's statics.
#include "game/gameobjects/common/entries.h"
#include <algorithm>
#include "game/engine/engine.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace evmap {
constexpr Field<u32, 60> key_event_count;
constexpr Field<u32, 64> key_events;
constexpr Field<u32, 68> relay_event_count;
constexpr Field<u32, 72> relay_events;
constexpr Field<u32, 76> member_count;
constexpr Field<u32, 80> members;     // object ids
constexpr Field<u32, 84> start_key_count;
constexpr Field<u32, 88> start_keys;
constexpr Field<u8, 92> option;
constexpr Field<u32, 96> state;
constexpr u32 size = 100;
constexpr u32 TYPE_ID = 34;
constexpr u32 STARTED = 1u << 0;  // in `state`: the start keys have been fired
static_assert(fields_fit(size, key_event_count, key_events, relay_event_count, relay_events, member_count, members, start_key_count,
                         start_keys, option, state));
}  // namespace evmap

// One entry of the two tables.
namespace key_event {
constexpr Field<u32, 0> key;
constexpr Field<u16, 4> event;
constexpr u32 size = 8;
constexpr u32 stored_bytes = 6;      // in the record from version 9 on
constexpr u32 old_stored_bytes = 8;  // before: two more bytes, skipped
}  // namespace key_event

constexpr i32 WITH_MEMBERS = 8, WITH_START_KEYS = 9, WITH_BASE = 6, PACKED_ENTRIES = 9;
constexpr u32 VERSION_WRITTEN = 9;
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets
constexpr u16 MSG_REMOVE = 2, MSG_FIRE = 17, MSG_RELAY_FIRE = 18;
constexpr VOff VT_LOAD = 0x2C_vb;

u32 table() { return entry::type22_objects_by_id; }

// A count read from the record, held to what the rest of the stream can hold at `stored` bytes
// an element (in 64-bit arithmetic, so no product wraps), then its array of `element` bytes
// each (0 for none). The count field gets the bounded count.
u32 read_count_and_array(CpuContext& ctx, u32 s, u32 count_field, u32 array_field, u32 stored, u32 element) {
    const u64 room = stream_bytes_left(s) / stored;
    const u32 count = (u32)std::min<u64>(stream_word(ctx, s), room);
    wr32(count_field, count);
    const u32 array = count != 0 ? gcall<entry::cxx_operator_new_array>(ctx, (u32)((u64)count * element)) : 0u;
    wr32(array_field, array);
    return count;
}

void read_table(CpuContext& ctx, u32 s, u32 count_field, u32 array_field, i32 version) {
    const u32 stored = version >= PACKED_ENTRIES ? key_event::stored_bytes : key_event::old_stored_bytes;
    const u32 n = read_count_and_array(ctx, s, count_field, array_field, stored, key_event::size);
    const u32 entries = rd32(array_field);
    for (u32 i = 0; i < n; ++i) {
        const u32 e = entries + key_event::size * i;
        gcall<entry::stream_read_u32>(ctx, s, key_event::key.at(e));
        gcall<entry::stream_read_u16>(ctx, s, key_event::event.at(e));
        if (version < PACKED_ENTRIES) gcall_virtual(ctx, s, stream_slot::skip, key_event::old_stored_bytes - key_event::stored_bytes);
    }
}

void read_words(CpuContext& ctx, u32 s, u32 count_field, u32 array_field) {
    const u32 n = read_count_and_array(ctx, s, count_field, array_field, 4, 4);
    const u32 words = rd32(array_field);
    for (u32 i = 0; i < n; ++i) gcall<entry::stream_read_u32>(ctx, s, words + 4 * i);
}

void write_table(CpuContext& ctx, u32 s, u32 count, u32 entries) {
    gcall<entry::stream_write_u32>(ctx, s, count);
    for (u32 i = 0; i < count; ++i) {
        const u32 e = entries + key_event::size * i;
        gcall<entry::stream_write_u32>(ctx, s, get(e, key_event::key));
        gcall<entry::stream_write_u16>(ctx, s, (u32)get(e, key_event::event));
    }
}
void write_words(CpuContext& ctx, u32 s, u32 count, u32 words) {
    gcall<entry::stream_write_u32>(ctx, s, count);
    for (u32 i = 0; i < count; ++i) gcall<entry::stream_write_u32>(ctx, s, rd32(words + 4 * i));
}

// The event of the first entry that holds `key`, fired at once on the object's behalf.
void fire_from(CpuContext& ctx, u32 obj, u32 count, u32 entries, u32 key) {
    for (u32 i = 0; i < count; ++i) {
        const u32 e = entries + key_event::size * i;
        if (get(e, key_event::key) != key) continue;
        gcall<entry::event_fire_id>(ctx, entry::timed_event_dispatch, (u32)get(e, key_event::event), get(obj, oroot::id), 0.0f);
        return;
    }
}
void fire_key(CpuContext& ctx, u32 obj, u32 key) {
    fire_from(ctx, obj, get(obj, evmap::key_event_count), get(obj, evmap::key_events), key);
}

void load(CpuContext& ctx, u32 obj, u32 s) {
    const i32 version = (i32)stream_word(ctx, s);
    set(obj, evmap::option, (u8)(stream_word(ctx, s) != 0 ? 1 : 0));
    read_table(ctx, s, evmap::key_event_count.at(obj), evmap::key_events.at(obj), version);
    read_table(ctx, s, evmap::relay_event_count.at(obj), evmap::relay_events.at(obj), version);
    if (version >= WITH_MEMBERS) read_words(ctx, s, evmap::member_count.at(obj), evmap::members.at(obj));
    if (version >= WITH_START_KEYS) set(obj, evmap::state, stream_word(ctx, s));
    // The word the record hands to the message handler as a message: every record written holds
    // 0, and a value there is no address of any message of this machine, so none is passed.
    if (const u32 word = stream_word(ctx, s)) log_printf("event map %u: record word %08X taken as no message", get(obj, oroot::id), word);
    gcall_virtual(ctx, obj, VT_HANDLE_MESSAGE, 0u);
    if (version >= WITH_START_KEYS) read_words(ctx, s, evmap::start_key_count.at(obj), evmap::start_keys.at(obj));
    if (version >= WITH_BASE) gcall<entry::object_base_read>(ctx, obj, s);
    if ((get(obj, evmap::state) & evmap::STARTED) != 0 || get(obj, evmap::start_key_count) == 0)
        gcall<entry::object_set_enabled>(ctx, obj, 1u);
}

void save(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION_WRITTEN);
    gcall<entry::stream_write_u32>(ctx, s, (u32)get(obj, evmap::option));
    write_table(ctx, s, get(obj, evmap::key_event_count), get(obj, evmap::key_events));
    write_table(ctx, s, get(obj, evmap::relay_event_count), get(obj, evmap::relay_events));
    write_words(ctx, s, get(obj, evmap::member_count), get(obj, evmap::members));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, evmap::state));
    gcall<entry::stream_write_u32>(ctx, s, 0u);
    write_words(ctx, s, get(obj, evmap::start_key_count), get(obj, evmap::start_keys));
    gcall<entry::object_base_write>(ctx, obj, s);
}

// Payloads come from the network: a key is read only from a payload that holds it whole.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if ((get(obj, oroot::flags) & oroot::REMOVING) != 0) return 1;
    if (m == 0) return 0;
    switch (get(m, netmsg::kind)) {
    case MSG_FIRE:
        if (netmsg::payload_holds(m, 4)) fire_key(ctx, obj, rd32(get(m, netmsg::payload)));
        return 1;
    case MSG_RELAY_FIRE:
        if (netmsg::payload_holds(m, 4))
            fire_from(ctx, obj, get(obj, evmap::relay_event_count), get(obj, evmap::relay_events), rd32(get(m, netmsg::payload)));
        return 1;
    case MSG_REMOVE: {
        gcall_virtual(ctx, obj, VT_REMOVE);
        const u32 n = get(obj, evmap::member_count), members = get(obj, evmap::members);
        for (u32 i = 0; i < n; ++i) gcall<entry::netmsg_clone_send>(ctx, m, rd32(members + 4 * i), netmsg::ID_NONE, 0u);
        return 1;
    }
    default:
        return gcall<entry::object_handle_base_message>(ctx, obj, m);
    }
}

// The gate bit of every member that still lives (and is not going away) follows `on`.
void members_gate(CpuContext& ctx, u32 obj, bool on) {
    const u32 n = get(obj, evmap::member_count), members = get(obj, evmap::members);
    for (u32 i = 0; i < n; ++i) {
        const u32 id = rd32(members + 4 * i);
        if (id == OBJECT_ID_NONE) continue;
        if (const u32 member = id_table_find(entry::game_objects_by_id, id, true, Flavour::game))
            gcall<entry::object_set_gate_bit>(ctx, member, on ? 1u : 0u);
    }
}

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, u32{entry::event_map_vtable});
    gcall<entry::type22_objects_by_id_remove>(ctx, table(), obj);
    for (const u32 array : {get(obj, evmap::key_events), get(obj, evmap::relay_events), get(obj, evmap::members), get(obj, evmap::start_keys)})
        if (array != 0) gcall<entry::cxx_operator_delete_array>(ctx, array);
    set(obj, evmap::start_key_count, 0u);
    set(obj, evmap::start_keys, 0u);
    set(obj, evmap::members, 0u);
    set(obj, evmap::member_count, 0u);
    gcall<entry::object_dtor>(ctx, obj);
}
}  // namespace

// a0 object (100 bytes), a1 id (999 = a new one).
GUEST_FUNCTION(event_map_ctor, 0x0886A308) {
    const u32 obj = ctx.a0();
    gcall<entry::object_base_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, u32{entry::event_map_vtable});
    set(obj, evmap::member_count, 0u);
    set(obj, evmap::members, 0u);
    set(obj, evmap::start_key_count, 0u);
    set(obj, evmap::start_keys, 0u);
    gcall<entry::type22_objects_by_id_insert>(ctx, table(), obj);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | evmap::TYPE_ID);
    set(obj, evmap::option, u8{0});
    set(obj, evmap::state, 0u);
    gcall<entry::objmgr_idset_erase>(ctx, obj);
    set(obj, evmap::key_event_count, 0u);
    set(obj, evmap::key_events, 0u);
    set(obj, evmap::relay_event_count, 0u);
    set(obj, evmap::relay_events, 0u);
}

// The loader's factory: a0 id, a1 the loader's stream, which the new object reads itself from.
GUEST_FUNCTION(event_map_create, 0x0886A380) {
    const u32 id = ctx.a0(), s = ctx.a1();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, evmap::size);
    gcall<entry::event_map_ctor>(ctx, obj, id);
    gcall_virtual(ctx, obj, VT_LOAD, s);
}

// a0 object, a1 stream.
GUEST_REGION(event_map_load, 0x0886A3E0, 0x0886A43C, 0x0886A48C, 0x0886A4B0, 0x0886A500, 0x0886A51C, 0x0886A52C, 0x0886A558, 0x0886A568, 0x0886A5CC, 0x0886A648) {
    using L = event_map_load_label;
    switch (const L at = GUEST_LABEL(event_map_load)) {
    case L::at_0886A3E0:
        break;
    case L::at_0886A43C:
    case L::at_0886A48C:
    case L::at_0886A4B0:
    case L::at_0886A500:
    case L::at_0886A51C:
    case L::at_0886A52C:
    case L::at_0886A558:
    case L::at_0886A568:
    case L::at_0886A5CC:
    case L::at_0886A648:  // steps of the record reading: what the registers hold there is not described
        label_fatal(ctx, at);
    }
    load(ctx, ctx.a0(), ctx.a1());
}

// a0 object.
GUEST_REGION(event_map_dtor, 0x0886A6F0, 0x0886A73C, 0x0886A748, 0x0886A754, 0x0886A768) {
    using L = event_map_dtor_label;
    switch (const L at = GUEST_LABEL(event_map_dtor)) {
    case L::at_0886A6F0:
        break;
    case L::at_0886A73C:
    case L::at_0886A748:
    case L::at_0886A754:
    case L::at_0886A768:  // between the frees: the registers' roles are not described
        label_fatal(ctx, at);
    }
    destroy(ctx, ctx.a0());
}

GUEST_REGION(event_map_dtor_deleting, 0x0886A7CC, 0x0886A818, 0x0886A824, 0x0886A830, 0x0886A844) {
    using L = event_map_dtor_deleting_label;
    switch (const L at = GUEST_LABEL(event_map_dtor_deleting)) {
    case L::at_0886A7CC:
        break;
    case L::at_0886A818:
    case L::at_0886A824:
    case L::at_0886A830:
    case L::at_0886A844:  // between the frees: the registers' roles are not described
        label_fatal(ctx, at);
    }
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 stream: the current record (version 9).
GUEST_FUNCTION(event_map_save, 0x0886A8B0) { save(ctx, ctx.a0(), ctx.a1()); }

// a0 object: back in its sets, and the members' gate bits on.
GUEST_REGION(event_map_restore_sets, 0x0886AA7C, 0x0886AB28) {
    using L = event_map_restore_sets_label;
    switch (const L at = GUEST_LABEL(event_map_restore_sets)) {
    case L::at_0886AA7C:
        break;
    case L::at_0886AB28:  // inside the member loop: its registers are not described
        label_fatal(ctx, at);
    }
    const u32 obj = ctx.a0();
    gcall<entry::object_sets_restore>(ctx, obj);
    members_gate(ctx, obj, true);
}

// a0 object: out of its sets, and the members' gate bits off.
GUEST_FUNCTION(event_map_leave_sets, 0x0886AB88) {
    const u32 obj = ctx.a0();
    gcall<entry::object_sets_save_and_leave>(ctx, obj);
    members_gate(ctx, obj, false);
}

// a0 object, a1 message or 0. v0 = 1 handled, 0 not.
GUEST_REGION(event_map_handle_message, 0x0886AC1C, 0x0886AC80) {
    using L = event_map_handle_message_label;
    switch (const L at = GUEST_LABEL(event_map_handle_message)) {
    case L::at_0886AC1C:
        break;
    case L::at_0886AC80:  // past the removal test: its registers are not described
        label_fatal(ctx, at);
    }
    ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
}

// a0 object: fires the start keys once, then the object takes part in the updates.
GUEST_REGION(event_map_fire_start_keys, 0x0886AD78, 0x0886ADAC) {
    using L = event_map_fire_start_keys_label;
    switch (const L at = GUEST_LABEL(event_map_fire_start_keys)) {
    case L::at_0886AD78:
        break;
    case L::at_0886ADAC:  // inside the key loop: its registers are not described
        label_fatal(ctx, at);
    }
    const u32 obj = ctx.a0();
    if ((get(obj, evmap::state) & evmap::STARTED) == 0) {
        const u32 n = get(obj, evmap::start_key_count), keys = get(obj, evmap::start_keys);
        for (u32 i = 0; i < n; ++i) fire_key(ctx, obj, rd32(keys + 4 * i));
        set(obj, evmap::state, get(obj, evmap::state) | evmap::STARTED);
    }
    gcall<entry::object_set_enabled>(ctx, obj, 1u);
}

// a0 object, a1 key.
GUEST_REGION(event_map_fire_key, 0x0886AE0C, 0x0886AE40) {
    using L = event_map_fire_key_label;
    switch (const L at = GUEST_LABEL(event_map_fire_key)) {
    case L::at_0886AE0C:
        break;
    case L::at_0886AE40:  // inside the search: its registers are not described
        label_fatal(ctx, at);
    }
    fire_key(ctx, ctx.a0(), ctx.a1());
}

// The file's statics: its colour copies and the class's id table (32 buckets), emptied and freed
// at exit.
GUEST_STATIC_INIT(event_map_file_statics, 0x0886AE68, 0x0886B020, 0x0886B040, 0x0886AFAC, 0x0886AFE4) {
    if (construct) {
        store_scaled_colours(entry::event_map_colours, entry::event_map_colour_scale);
        gcall<entry::type22_objects_by_id_init>(ctx, table(), TABLE_EXPONENT);
        return;
    }
    if (get(table(), idtab::buckets) != 0 && get(table(), idtab::size) != 0) id_table_clear(ctx, table());
    if (const u32 buckets = get(table(), idtab::buckets)) gcall<entry::cxx_operator_delete_array>(ctx, buckets);
}
