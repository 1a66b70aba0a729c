// The deferred message log: network messages for level objects that this machine does not hold
// yet wait in the store's first stream, each behind a marker word with the message's routing
// record, and are delivered again once the level has started.
//
// The log comes back from save data and holds what peers sent, so the replay stops at the first
// zero word, a bad magic or a short read, and an entry that claims more bytes than remain
// consumes the rest.
#include "game/objects/entries.h"
#include "game/engine/streams.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/session/store/store.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// NetMessageRecord (20 bytes in memory; 16 on the stream: target, id, kind, flags, size, bit).
namespace nmrec {
constexpr Field<u32, 0> target;
constexpr Field<u32, 4> id;
constexpr Field<u32, 8> size;
constexpr Field<u16, 12> kind;
constexpr Field<u16, 14> flags;
constexpr Field<u8, 16> bit;
constexpr u32 record_size = 20;
static_assert(fields_fit(record_size, target, id, size, kind, flags, bit));
}  // namespace nmrec

constexpr u32 ENTRY_MARKER = 0xFFFFFFFFu;
constexpr u32 RECORD_STREAM_BYTES = 16;
constexpr u32 ENTRY_HEAD = 4 + RECORD_STREAM_BYTES;
// A log shorter than this holds no entry yet (magic only, or magic and trailer).
constexpr u32 LOG_FIRST_ENTRY_AT = 25;

u32 log_stream(u32 log_ptr) { return log_ptr != 0 ? rd32(log_ptr) : 0u; }

// The marker and the record at `at` (20 bytes).
void entry_head_put(CpuContext& ctx, u32 at, u32 record) {
    GuestFrame frame(ctx, memstream::size);
    store_memstream_open(frame.at(0), at, ENTRY_HEAD, false);
    gcall<entry::stream_write_u32>(ctx, frame.at(0), ENTRY_MARKER);
    gcall<entry::netmsg_record_write>(ctx, frame.at(0), record);
}

bool zero_bytes(u32 at, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (rd8(at + i) != 0) return false;
    return true;
}

u32 append(CpuContext& ctx, u32 log_ptr, u32 msg, u32 target) {
    const u32 log = log_stream(log_ptr);
    if (msg == 0 || log == 0) return 0;
    GuestFrame frame(ctx, nmrec::record_size);
    const u32 record = frame.at(0);
    gcall<entry::netmsg_record_fill>(ctx, record, msg, target);
    const u32 n = get(record, nmrec::size);
    const u32 used = get(log, memwriter::bytes_written), free = get(log, memwriter::bytes_free);
    u32 head = 0;
    if (used < LOG_FIRST_ENTRY_AT) {
        // A fresh log starts over from its magic: the whole entry and the trailer must fit then.
        const u32 room = get(log, memwriter::capacity) - memwriter::header_size;
        if (get(log, memwriter::capacity) < memwriter::header_size || (u64)n + ENTRY_HEAD + STREAM_TRAILER > room) return 0;
        gcall_virtual(ctx, log, mw_slot::reset, 1u);
        head = gcall_virtual(ctx, log, mw_slot::reserve, ENTRY_HEAD);
    } else {
        // The last entry's trailer turns into this entry's head. The four more bytes are taken
        // first; then the 16 bytes before them must still be zero, else the message is refused
        // and the four bytes stay taken (the next append looks at a window four bytes further).
        if ((u64)n + ENTRY_HEAD > free) return 0;
        const u32 trailer = get(log, memwriter::write_cursor) - STREAM_TRAILER;
        if (gcall_virtual(ctx, log, mw_slot::reserve, 4u) == 0) return 0;
        if (!zero_bytes(trailer, STREAM_TRAILER)) return 0;
        head = trailer;
    }
    if (head == 0) return 0;
    entry_head_put(ctx, head, record);
    if (n != 0) {
        const u32 payload = get(msg, netmsg::payload);
        if (payload != 0) {
            gcall_virtual(ctx, log, mw_slot::write, payload, n);
        } else if (const u32 at = gcall_virtual(ctx, log, mw_slot::reserve, n)) {
            guest_fill(at, 0, guest_clip_len(at, n));
        }
    }
    gcall_virtual(ctx, log, mw_slot::finish);
    return 1;
}

void replay_one(CpuContext& ctx, u32 log_ptr, u32 reader) {
    GuestFrame frame(ctx, nmrec::record_size);
    const u32 record = frame.at(0);
    gcall<entry::netmsg_record_clear>(ctx, record);
    gcall<entry::netmsg_record_read>(ctx, reader, record);
    const u32 n = get(record, nmrec::size);
    const u32 pos = get(reader, memstream::position), cap = get(reader, memstream::capacity);
    const u32 left = pos <= cap ? cap - pos : 0u;
    if (n > left) {
        // Cut short: nothing of the entry can be trusted, and nothing follows it.
        set(reader, memstream::position, cap);
        return;
    }
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)get(record, nmrec::kind), n, (u32)get(record, nmrec::flags), 0u);
    if (m != 0) {
        set(m, netmsg::route, get(record, nmrec::target));
        set(m, netmsg::id, get(record, nmrec::id));
        if (get(record, nmrec::bit) != 0) set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    }
    const u32 payload = m != 0 ? get(m, netmsg::payload) : 0u;
    if (n != 0) {
        if (payload != 0) gcall_virtual(ctx, reader, stream_slot::read, n, payload);
        else gcall_virtual(ctx, reader, stream_slot::skip, n);
    }
    if (m == 0) return;
    if (n != 0 && payload == 0) {
        gcall<entry::netmsg_release>(ctx, m);
        return;
    }
    const u32 target = get(record, nmrec::target);
    if (target != OBJECT_ID_NONE && id_table_find(entry::game_objects_by_id, target, true, Flavour::game) != 0) {
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
        return;
    }
    if (level_placed_id(target)) gcall<entry::deferred_msg_append>(ctx, log_ptr, m, target);
    gcall<entry::netmsg_release>(ctx, m);
}

void replay(CpuContext& ctx, u32 log_ptr) {
    const u32 log = log_stream(log_ptr);
    if (log == 0 || get(log, memwriter::bytes_written) < memwriter::header_size + 1) return;
    GuestFrame frame(ctx, memstream::size);
    const u32 reader = frame.at(0);
    store_reader_open(reader, log);
    if (!store_magic_matches(ctx, reader)) return;
    // Deliveries during the replay append to the fresh stream, so what they log survives.
    const u32 fresh = gcall<entry::cxx_operator_new>(ctx, memwriter::size);
    gcall<entry::memwriter_construct>(ctx, fresh, sstore::LOG_BYTES);
    wr32(log_ptr, fresh);
    // Every round reads a word, so the log's length bounds the rounds.
    LoopBound bound("deferred message log replay", get(log, memwriter::bytes_written) / 4 + 2);
    for (;;) {
        bound.step();
        const u32 word = stream_word(ctx, reader);
        if (word == 0) break;
        if (word == ENTRY_MARKER) gcall<entry::deferred_msg_replay_one>(ctx, log_ptr, reader);
    }
    gcall_virtual(ctx, log, mw_slot::reset, 0u);
    gcall_virtual(ctx, log, mw_slot::write, get(fresh, memwriter::base), get(fresh, memwriter::bytes_written));
    wr32(log_ptr, log);
    gcall_virtual(ctx, fresh, mw_slot::deleting_dtor);
}
}  // namespace

// a0 record: no target, no sender, nothing else.
GUEST_FUNCTION_ENTRY_UNKNOWN(netmsg_record_clear) {
    const u32 r = ctx.a0();
    set(r, nmrec::target, OBJECT_ID_NONE);
    set(r, nmrec::id, OBJECT_ID_NONE);
    set(r, nmrec::size, 0u);
    set(r, nmrec::kind, u16{0});
    set(r, nmrec::flags, u16{0});
    set(r, nmrec::bit, u8{0});
}

// a0 record, a1 message, a2 target.
GUEST_FUNCTION_ENTRY_UNKNOWN(netmsg_record_fill) {
    const u32 r = ctx.a0(), m = ctx.a1();
    set(r, nmrec::target, ctx.a2());
    set(r, nmrec::id, get(m, netmsg::id));
    set(r, nmrec::size, get(m, netmsg::size));
    set(r, nmrec::kind, get(m, netmsg::kind));
    set(r, nmrec::flags, get(m, netmsg::flags));
    set(r, nmrec::bit, (u8)(get(m, netmsg::bits) & netmsg::BIT_RELIABLE));
}

// a0 stream, a1 record: v0 the stream.
GUEST_ENTRY_RULE(netmsg_record_write, calls stream_write_u32 stream_write_u32 stream_write_u16 stream_write_u16 stream_write_u16 stream_write_u16)
GUEST_FUNCTION_ENTRY_UNKNOWN(netmsg_record_write) {
    const u32 s = ctx.a0(), r = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, get(r, nmrec::target));
    gcall<entry::stream_write_u32>(ctx, s, get(r, nmrec::id));
    gcall<entry::stream_write_u16>(ctx, s, (u32)get(r, nmrec::kind));
    gcall<entry::stream_write_u16>(ctx, s, (u32)get(r, nmrec::flags));
    gcall<entry::stream_write_u16>(ctx, s, get(r, nmrec::size) & 0xFFFFu);
    gcall<entry::stream_write_u16>(ctx, s, get(r, nmrec::bit) != 0 ? 1u : 0u);
    ctx.v0() = s;
}

// a0 stream, a1 record: v0 the stream. The size comes back from 16 bits.
GUEST_FUNCTION_ENTRY_UNKNOWN(netmsg_record_read) {
    const u32 s = ctx.a0(), r = ctx.a1();
    gcall<entry::stream_read_u32>(ctx, s, nmrec::target.at(r));
    gcall<entry::stream_read_u32>(ctx, s, nmrec::id.at(r));
    gcall<entry::stream_read_u16>(ctx, s, nmrec::kind.at(r));
    gcall<entry::stream_read_u16>(ctx, s, nmrec::flags.at(r));
    set(r, nmrec::size, u32{stream_half(ctx, s)});
    set(r, nmrec::bit, (u8)(stream_half(ctx, s) & 1u));
    ctx.v0() = s;
}

// a0 log pointer (the store), a1 message, a2 target: v0 1 when the message was logged.
GUEST_FUNCTION_ENTRY_UNKNOWN(deferred_msg_append) { ctx.v0() = append(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 log pointer, a1 reader placed after an entry's marker.
GUEST_FUNCTION_ENTRY_UNKNOWN(deferred_msg_replay_one) { replay_one(ctx, ctx.a0(), ctx.a1()); }

// a0 log pointer (the store, or 0): every logged message whose target exists now is delivered;
// the others stay in the log in their order.
GUEST_FUNCTION(session_msgs_load, 0x08B3B1B0) { replay(ctx, ctx.a0()); }
