// The handler controller (type 3): a level object that names one handler of the current context
// and drives it. A handler that may run here is started, stopped and re-timed directly; for any
// other the controller sends the matching message on the objects' route, where a run proxy or
// the handler's owner acts on it. It keeps the handler's elapsed time so that its state can be
// saved, sent to a joining machine and restarted where it was. Construction from the level
// record, the destructors, the message handler, the start, the frame update, the record and its
// writers, the state sync before a save, the transferred state and the file's statics.
#include <algorithm>
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/gameobjects/model/handler_context.h"
#include "game/session/messages/entries.h"
#include "game/players/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace hctl {
constexpr Field<u32, 60> name;           // heap text, or 0
constexpr Field<u32, 64> name_length;
constexpr Field<u32, 68> name_capacity;  // length + 1, 0 without a name
constexpr Field<u32, 72> flags;
constexpr Field<u32, 76> parameter;      // handed to the handler
constexpr Field<float, 80> elapsed;
constexpr u32 size = 84;
constexpr u32 TYPE_ID = 3;
static_assert(fields_fit(size, name, name_length, name_capacity, flags, parameter, elapsed));
static_assert(name_length.offset == name.offset + padded_string::length.offset &&
              name_capacity.offset == name.offset + padded_string::size.offset);
// `flags`
constexpr u32 CHECK_AUTO_START = 1u << 0;  // the next update starts an auto-start handler
constexpr u32 DISABLED = 1u << 1;          // starts and stops are ignored
constexpr u32 OLD_BIT = 1u << 2;           // dropped from version-2 records, unused otherwise
constexpr u32 RUNNING = 1u << 3;
constexpr u32 RESTART = 1u << 4;           // the next update starts again at `elapsed`
constexpr u32 ATTACH_ONLY = 1u << 5;       // a start only hands over the parameter
constexpr u32 QUIET = 1u << 6;             // a remote start sent now asks for a quiet start
}  // namespace hctl

// The record layout's versions.
constexpr i32 WITH_FLAGS = 1, AUTO_CHECK_ONLY = 1, DROPS_OLD_BIT = 2, WITH_ELAPSED = 4, WITH_PARAMETER = 5, KEEPS_PARAMETER = 6, WITH_BASE = 7;
constexpr u32 VERSION_WRITTEN = 7;
constexpr u32 OWN_WORDS_BYTES = 16;  // version, flags, elapsed and parameter
constexpr u32 FLAGS_OF_VERSION_0 = hctl::CHECK_AUTO_START;
constexpr u32 NO_PARAMETER = 0xFFFFFFFFu;

// Payloads of the messages the controller sends for a handler it cannot run here.
namespace start_msg {  // 117 (run as the owner asked) and 118 (start at a time)
constexpr Field<u32, 0> key;
constexpr Field<float, 4> time;
constexpr Field<u32, 8> parameter;
constexpr Field<u8, 12> flags;
constexpr u32 size = 16;
constexpr u8 FROM_START = 1u << 0;  // 118: the start call's flag
constexpr u8 QUIET = 1u << 1;       // 118: the controller's quiet restart
constexpr u8 AUTO_START = 1u << 0;  // 117: the handler starts by itself
}  // namespace start_msg
constexpr u32 PARAMETER_MSG_SIZE = 4;  // 120

constexpr u16 MSG_START_PLAIN = 3, MSG_STOP = 4, MSG_START_AT = 19, MSG_SET_BIT = 22, MSG_CLEAR_BIT = 23, MSG_SELECT = 84,
              MSG_REMOTE_QUERY = 116, MSG_REMOTE_RUN = 117, MSG_REMOTE_START = 118, MSG_PARAMETER = 120;

u32 flags_of(u32 obj) { return get(obj, hctl::flags); }
bool has(u32 obj, u32 bit) { return (flags_of(obj) & bit) != 0; }
void clear_bits(u32 obj, u32 bits) { set(obj, hctl::flags, flags_of(obj) & ~bits); }
void set_bits(u32 obj, u32 bits) { set(obj, hctl::flags, flags_of(obj) | bits); }

u32 name_key(CpuContext& ctx, u32 obj) { return gcall<entry::hash_path>(ctx, get(obj, hctl::name)); }
// The handler the name stands for in the current context, or 0.
u32 find_handler(CpuContext& ctx, u32 obj) {
    // The name's hash, then the current context it is looked up in.
    const u32 key = name_key(ctx, obj);
    return gcall<entry::keyed_tree_find_d>(ctx, entry::handler_registry.get(), key);
}
bool is_local(u32 h) { return get(h, hrun::local) != 0; }
bool auto_starts(u32 h) { return (get(h, hnode::flags) & hrun::AUTO_START) != 0; }

// A message of `kind` from the pool, with room for `size` payload bytes: 0 when the pool is
// empty or the payload could not be had.
u32 take_message(CpuContext& ctx, u16 kind, u32 size) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)kind, size, 0u, 0u);
    if (m == 0 || (size != 0 && get(m, netmsg::payload) == 0)) return 0;
    return m;
}
void dispatch_as(CpuContext& ctx, u32 obj, u32 m) {
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::id, get(obj, oroot::id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

bool send_remote_start(CpuContext& ctx, u32 obj, u8 from_start, float t) {
    const u32 m = take_message(ctx, MSG_REMOTE_START, start_msg::size);
    if (m == 0) return false;
    const u32 p = get(m, netmsg::payload);
    set(p, start_msg::key, name_key(ctx, obj));
    set(p, start_msg::time, t);
    set(p, start_msg::parameter, get(obj, hctl::parameter));
    set(p, start_msg::flags, (u8)((from_start & start_msg::FROM_START) | (has(obj, hctl::QUIET) ? start_msg::QUIET : 0)));
    dispatch_as(ctx, obj, m);
    return true;
}
bool send_remote_run(CpuContext& ctx, u32 obj, u32 h) {
    const u32 m = take_message(ctx, MSG_REMOTE_RUN, start_msg::size);
    if (m == 0) return false;
    const u32 p = get(m, netmsg::payload);
    set(p, start_msg::key, name_key(ctx, obj));
    set(p, start_msg::time, 0.0f);
    set(p, start_msg::parameter, get(h, hrun::parameter));
    set(p, start_msg::flags, auto_starts(h) ? start_msg::AUTO_START : u8{0});
    dispatch_as(ctx, obj, m);
    return true;
}
void send_parameter(CpuContext& ctx, u32 obj) {
    const u32 m = take_message(ctx, MSG_PARAMETER, PARAMETER_MSG_SIZE);
    if (m == 0) return;
    wr32(get(m, netmsg::payload), get(obj, hctl::parameter));
    dispatch_as(ctx, obj, m);
}
void send_stop(CpuContext& ctx, u32 obj) {
    if (const u32 m = take_message(ctx, MSG_STOP, 0)) gcall<entry::object_send_message>(ctx, obj, m, netmsg::ROUTE_OBJECTS);
}

// Brings the running bit and `elapsed` up to date with the handler before the state is written.
void sync(CpuContext& ctx, u32 obj) {
    if (!has(obj, hctl::RUNNING) || has(obj, hctl::RESTART)) return;
    const u32 h = find_handler(ctx, obj);
    if (h == 0) return;
    if (is_local(h) || entry::objspatial_in_use.get() != 0) {
        const bool active = handler_is_active(h);
        set(obj, hctl::flags, (flags_of(obj) & ~hctl::RUNNING) | (active ? hctl::RUNNING : 0u));
        if (active) set(obj, hctl::elapsed, get(h, hrun::time));
    } else if (gcall<entry::sequence_node_runs_at>(ctx, h, get(obj, hctl::elapsed)) == 0) {
        clear_bits(obj, hctl::RUNNING);
    }
    if (!has(obj, hctl::RUNNING)) set(obj, hctl::elapsed, 0.0f);
}

void start(CpuContext& ctx, u32 obj, u8 from_start, float t) {
    if (has(obj, hctl::DISABLED)) return;
    const u32 h = find_handler(ctx, obj);
    // A ready handler that does not start by itself waits while the local players are all down.
    if (h != 0 && gcall<entry::node_query_cached_state>(ctx, h) != 0 && !auto_starts(h) &&
        gcall<entry::local_players_all_down>(ctx, 0u) != 0)
        return;
    if (has(obj, hctl::ATTACH_ONLY)) {
        if (h != 0) {
            set(h, hrun::parameter, get(obj, hctl::parameter));
            gcall<entry::sequence_node_fire_game_events>(ctx, h);
        }
        clear_bits(obj, hctl::RESTART | hctl::QUIET);
        return;
    }
    if (h != 0 && is_local(h)) {
        if (!handler_is_active(h)) {
            gcall_virtual(ctx, h, hrun::START);
            set(h, hrun::parameter, get(obj, hctl::parameter));
            if (t != 0.0f) gcall<entry::playback_node_seek>(ctx, h, t);
        }
    } else {
        send_remote_start(ctx, obj, from_start, t);
    }
    set_bits(obj, hctl::RUNNING);
    gcall<entry::object_set_enabled>(ctx, obj, 0u);
    set(obj, hctl::elapsed, h != 0 ? get(h, hrun::time) : t);
    clear_bits(obj, hctl::RESTART | hctl::QUIET);
}

void update(CpuContext& ctx, u32 obj) {
    if (has(obj, hctl::RUNNING)) set(obj, hctl::elapsed, get(obj, hctl::elapsed) + entry::game_delta.get());
    if (has(obj, hctl::CHECK_AUTO_START)) {
        clear_bits(obj, hctl::CHECK_AUTO_START);
        const u32 h = find_handler(ctx, obj);
        if (h == 0) return;
        if (auto_starts(h)) start(ctx, obj, 1, 0.0f);
    }
    if (has(obj, hctl::RESTART)) {
        clear_bits(obj, hctl::RESTART);
        if (has(obj, hctl::RUNNING)) start(ctx, obj, 0, get(obj, hctl::elapsed));
        clear_bits(obj, hctl::QUIET);
    }
    if (!has(obj, hctl::RUNNING)) gcall<entry::object_set_enabled>(ctx, obj, 1u);
}

// Payloads come from the network: a kind that reads its first word needs it whole.
bool first_word(u32 m, u32& w) {
    if (!netmsg::payload_holds(m, 4)) return false;
    w = rd32(get(m, netmsg::payload));
    return true;
}

u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0) return 0;
    u32 w = 0;
    switch (get(m, netmsg::kind)) {
    case MSG_SET_BIT:
    case MSG_CLEAR_BIT: {
        if (!first_word(m, w)) return 1;
        const u32 bit = guest_sll(1u, w - 1u);  // the payload counts bits from 1; the shift wraps at 32
        const u32 p = get(obj, hctl::parameter);
        set(obj, hctl::parameter, get(m, netmsg::kind) == MSG_SET_BIT ? p | bit : p & ~bit);
        const u32 h = find_handler(ctx, obj);
        if (h != 0 && is_local(h)) set(h, hrun::parameter, get(obj, hctl::parameter));
        else send_parameter(ctx, obj);
        return 1;
    }
    case MSG_STOP: {
        if (has(obj, hctl::DISABLED)) return 1;
        const u32 h = find_handler(ctx, obj);
        if (h != 0 && is_local(h)) gcall_virtual(ctx, h, hrun::STOP);
        else send_stop(ctx, obj);
        clear_bits(obj, hctl::RUNNING);
        return 1;
    }
    case MSG_START_AT:
        if (!first_word(m, w)) return 1;
        [[fallthrough]];
    case MSG_START_PLAIN:
        if (!has(obj, hctl::DISABLED)) sync(ctx, obj);
        if (!has(obj, hctl::RUNNING)) start(ctx, obj, 0, get(m, netmsg::kind) == MSG_START_AT ? u2f(w) : 0.0f);
        return 1;
    case MSG_REMOTE_QUERY: {
        const u32 h = find_handler(ctx, obj);
        if (h == 0) return 0;
        if (is_local(h)) return 1;
        return send_remote_run(ctx, obj, h) ? 1u : 0u;
    }
    case MSG_SELECT: {
        const u32 h = find_handler(ctx, obj);
        if (h != 0 && is_local(h)) {
            if (handler_is_active(h) && first_word(m, w) && w != 0) gcall<entry::node_activate_child>(ctx, h, w);
            return 1;
        }
        gcall<entry::netmsg_clone_send>(ctx, m, netmsg::ROUTE_OBJECTS, get(obj, oroot::id), 0u);
        return 1;
    }
    default:
        return 0;
    }
}

// The bytes the name takes in the record: the text, its zero and padding to 4, or the null word.
u32 name_block_size(u32 obj) { return (std::max(get(obj, hctl::name_capacity), 1u) + 3u) & ~3u; }

void drop_name(CpuContext& ctx, u32 obj) {
    if (const u32 old = get(obj, hctl::name)) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(obj, hctl::name, 0u);
    set(obj, hctl::name_length, 0u);
    set(obj, hctl::name_capacity, 0u);
}

// The name block at the cursor. The record has no length of its own, so the text is looked for
// no further than the end of guest memory; a text that runs into it is taken as no name.
void read_name(CpuContext& ctx, u32 obj, u32 cursor) {
    const u32 at = rd32(cursor);
    if (rd32(at) == NULL_STRING_WORD) {
        drop_name(ctx, obj);
        wr32(cursor, at + 4);
        return;
    }
    const u32 room = guest_clip_len(at, ~0u);
    const u32 length = guest_strnlen(at, room);
    if (length >= room) {
        drop_name(ctx, obj);
        wr32(cursor, at + room);
        return;
    }
    const u32 text = gcall<entry::cxx_operator_new_array>(ctx, length + 1);
    for (u32 i = 0; i <= length; ++i) wr8(text + i, rd8(at + i));
    set(obj, hctl::name, text);
    set(obj, hctl::name_length, length);
    set(obj, hctl::name_capacity, length + 1);
    wr32(cursor, at + name_block_size(obj));
}

u32 cursor_take(u32 cursor) {
    const u32 at = rd32(cursor);
    wr32(cursor, at + 4);
    return rd32(at);
}

void construct(CpuContext& ctx, u32 obj, u32 id, u32 cursor) {
    gcall<entry::object_base_ctor>(ctx, obj, id);
    set(obj, oroot::vtable, u32{entry::handler_controller_vtable});
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | hctl::TYPE_ID);
    set(obj, hctl::name, 0u);
    set(obj, hctl::name_length, 0u);
    set(obj, hctl::name_capacity, 0u);
    const i32 version = (i32)cursor_take(cursor);
    if (version >= WITH_BASE) gcall<entry::object_base_read_at>(ctx, obj, cursor);
    read_name(ctx, obj, cursor);
    u32 flags = version >= WITH_FLAGS ? cursor_take(cursor) : FLAGS_OF_VERSION_0;
    set(obj, hctl::elapsed, version >= WITH_ELAPSED ? u2f(cursor_take(cursor)) : 0.0f);
    u32 parameter = NO_PARAMETER;
    if (version >= WITH_PARAMETER) {
        const u32 stored = cursor_take(cursor);
        if (version >= KEEPS_PARAMETER) parameter = stored;
    }
    set(obj, hctl::parameter, parameter);
    if (version == AUTO_CHECK_ONLY) flags &= hctl::CHECK_AUTO_START;
    if (version == DROPS_OLD_BIT) flags &= ~hctl::OLD_BIT;
    if (const u32 h = find_handler(ctx, obj)) set(h, hrun::parameter, parameter);
    // A handler that ran when the record was written starts again at the first update.
    flags = (flags & ~(hctl::RESTART | hctl::QUIET)) | ((flags & hctl::RUNNING) != 0 ? hctl::RESTART : 0u);
    set(obj, hctl::flags, flags);
    gcall<entry::objmgr_idset_erase>(ctx, obj);
}

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, u32{entry::handler_controller_vtable});
    if (has(obj, hctl::RUNNING)) {
        const u32 h = find_handler(ctx, obj);
        if (h != 0 && is_local(h) && handler_is_active(h)) gcall_virtual(ctx, h, hrun::STOP);
    }
    drop_name(ctx, obj);
    gcall<entry::object_dtor>(ctx, obj);
}

// The record after the sync: version, base record, name block, flags, elapsed, parameter.
void write(CpuContext& ctx, u32 obj, u32 s) {
    sync(ctx, obj);
    gcall<entry::stream_write_u32>(ctx, s, VERSION_WRITTEN);
    gcall<entry::object_base_write>(ctx, obj, s);
    gcall<entry::stream_write_string_padded>(ctx, s, hctl::name.at(obj));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, hctl::flags));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, hctl::elapsed));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, hctl::parameter));
}

// A joining machine takes over the controller's state: a handler that runs here is stopped
// through the controller's own handler first, and the restart happens at the next update.
void apply_state(CpuContext& ctx, u32 obj, u32 parameter, bool running, bool disabled, bool auto_check, float elapsed) {
    if (const u32 h = find_handler(ctx, obj)) {
        if (has(obj, hctl::RUNNING) && handler_is_active(h)) {
            if (const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)MSG_STOP, 0u, 0u, 0u)) {
                set(m, netmsg::route, get(obj, oroot::id));
                set(m, netmsg::id, get(obj, oroot::id));
                set(m, netmsg::time, f2u(entry::sync_time.get()));
                gcall_virtual(ctx, obj, VT_HANDLE_MESSAGE, m);
                gcall<entry::netmsg_release>(ctx, m);
            }
        }
        if (auto_check && auto_starts(h)) running = true;
    }
    u32 flags = flags_of(obj) & ~(hctl::CHECK_AUTO_START | hctl::DISABLED | hctl::RUNNING | hctl::RESTART);
    if (running) flags |= hctl::RUNNING;
    if (disabled) flags |= hctl::DISABLED;
    if (running && !disabled) flags |= hctl::RESTART | hctl::QUIET;
    set(obj, hctl::flags, flags);
    set(obj, hctl::parameter, parameter);
    set(obj, hctl::elapsed, elapsed);
}
}  // namespace

// a0 object (84 bytes), a1 id (999 = a new one), a2 address of the record cursor, which ends up
// past the record.
GUEST_REGION(handler_controller_ctor, 0x088692F8, 0x08869380, 0x088693E8, 0x088693EC, 0x08869470, 0x0886955C, 0x08869590) {
    using L = handler_controller_ctor_label;
    switch (const L at = GUEST_LABEL(handler_controller_ctor)) {
    case L::at_088692F8:
        break;
    case L::at_08869380:
    case L::at_088693E8:
    case L::at_088693EC:
    case L::at_08869470:
    case L::at_0886955C:
    case L::at_08869590:  // steps of the record reading: what the registers hold there is not described
        label_fatal(ctx, at);
    }
    construct(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}

// a0 object.
GUEST_REGION(handler_controller_dtor, 0x088695C0, 0x088695F0, 0x088695FC) {
    using L = handler_controller_dtor_label;
    switch (const L at = GUEST_LABEL(handler_controller_dtor)) {
    case L::at_088695C0:
        break;
    case L::at_088695F0:
    case L::at_088695FC:  // inside the stop step: the registers' roles are not described
        label_fatal(ctx, at);
    }
    destroy(ctx, ctx.a0());
}

GUEST_REGION(handler_controller_dtor_deleting, 0x08869680, 0x088696B0, 0x088696BC) {
    using L = handler_controller_dtor_deleting_label;
    switch (const L at = GUEST_LABEL(handler_controller_dtor_deleting)) {
    case L::at_08869680:
        break;
    case L::at_088696B0:
    case L::at_088696BC:  // inside the stop step: the registers' roles are not described
        label_fatal(ctx, at);
    }
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 message or 0. v0 = 1 handled, 0 not.
GUEST_REGION(handler_controller_handle_message, 0x08869748, 0x088697AC, 0x088697D0, 0x088697F4, 0x088698A4, 0x088698E8, 0x08869960) {
    using L = handler_controller_handle_message_label;
    switch (const L at = GUEST_LABEL(handler_controller_handle_message)) {
    case L::at_08869748:
        break;
    case L::at_088697AC:
    case L::at_088697D0:
    case L::at_088697F4:
    case L::at_088698A4:
    case L::at_088698E8:
    case L::at_08869960:  // steps of the kind switch whose registers are not described
        label_fatal(ctx, at);
    }
    ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
}

// a0 object, a1 flag byte (sent along in a remote start), f12 start time.
GUEST_REGION(handler_controller_start, 0x08869AA4, 0x08869AD8, 0x08869B40, 0x08869B68, 0x08869B98) {
    using L = handler_controller_start_label;
    switch (const L at = GUEST_LABEL(handler_controller_start)) {
    case L::at_08869AA4:
        break;
    case L::at_08869AD8:
    case L::at_08869B40:
    case L::at_08869B68:
    case L::at_08869B98:  // inside the start: the registers' roles are not described
        label_fatal(ctx, at);
    }
    start(ctx, ctx.a0(), (u8)ctx.a1(), ctx.getf(12));
}

// a0 object.
GUEST_REGION(handler_controller_update, 0x08869C98, 0x08869CD4, 0x08869CF8, 0x08869D14) {
    using L = handler_controller_update_label;
    switch (const L at = GUEST_LABEL(handler_controller_update)) {
    case L::at_08869C98:
        break;
    case L::at_08869CD4:
    case L::at_08869CF8:
    case L::at_08869D14:  // inside the update: the registers' roles are not described
        label_fatal(ctx, at);
    }
    update(ctx, ctx.a0());
}

// a0 object. v0 = the bytes the save writes.
GUEST_FUNCTION(handler_controller_record_size, 0x08869D98) {
    const u32 obj = ctx.a0();
    const u32 base = gcall<entry::object_base_saved_size>(ctx, obj);
    ctx.v0() = base + name_block_size(obj) + OWN_WORDS_BYTES;
}

// a0 object, a1 address of the record cursor, which ends up past the record.
GUEST_REGION(handler_controller_save, 0x08869DF0, 0x08869EB8) {
    using L = handler_controller_save_label;
    switch (const L at = GUEST_LABEL(handler_controller_save)) {
    case L::at_08869DF0:
        break;
    case L::at_08869EB8:  // inside the writing: the registers' roles are not described
        label_fatal(ctx, at);
    }
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), cursor, false);
    write(ctx, obj, frame.base());
    gcall<entry::stream_dtor>(ctx, frame.base());
}

// a0 object, a1 stream.
GUEST_FUNCTION(handler_controller_write, 0x08869F94) { write(ctx, ctx.a0(), ctx.a1()); }

// a0 object.
GUEST_REGION(handler_controller_sync, 0x0886A00C, 0x0886A030, 0x0886A09C) {
    using L = handler_controller_sync_label;
    switch (const L at = GUEST_LABEL(handler_controller_sync)) {
    case L::at_0886A00C:
        break;
    case L::at_0886A030:
    case L::at_0886A09C:  // past the lookup: the registers' roles are not described
        label_fatal(ctx, at);
    }
    sync(ctx, ctx.a0());
}

// The controller's transferred state: a0 object, a1 parameter, a2 running, a3 disabled, t0 the
// auto-start check (bytes), f12 elapsed time.
GUEST_REGION(node_state_apply, 0x0886A0D0, 0x0886A14C, 0x0886A164) {
    using L = node_state_apply_label;
    switch (const L at = GUEST_LABEL(node_state_apply)) {
    case L::at_0886A0D0:
        break;
    case L::at_0886A14C:
    case L::at_0886A164:  // inside the stop step: the registers' roles are not described
        label_fatal(ctx, at);
    }
    apply_state(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFF) != 0, (ctx.a3() & 0xFF) != 0, (ctx.t0() & 0xFF) != 0, ctx.getf(12));
}

// The file's statics: its colour copies.
GUEST_STATIC_INIT(handler_controller_file_statics, 0x0886A228, 0x0886A2E8, -) {
    if (construct) store_scaled_colours(entry::handler_controller_colours, entry::handler_controller_colour_scale);
}
