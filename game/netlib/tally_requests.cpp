// The tally client's profile requests: authentication, reading and writing per-profile data.
// Each request goes out as one framed message and waits in the link's pending list until the
// service's reply (matched by kind, request id and profile) or a close completes it through the
// caller's callback. Also the receiving side of a ready link and the login digest.
#include <algorithm>
#include "game/libc/entries.h"
#include "game/netlib/containers.h"
#include "game/netlib/tally.h"

namespace {
namespace tl = tally_link_rec;
namespace rq = tally_request_rec;

constexpr u32 L = entry::tally_link;
constexpr u32 TERMINATOR_LENGTH = 7;
constexpr u32 AUTH_TEMPLATE_LENGTH = 29, GET_TEMPLATE_LENGTH = 48, SET_TEMPLATE_LENGTH = 62;
constexpr u32 FAILURE_TEXT_LENGTH = 15, EXTRA_FORMAT_ROOM = 8, FIXED_HASH_LENGTH = 28;
constexpr u32 AUTH_ROOM = 256, GET_ROOM = 512, SET_ROOM = 512, SET_LARGE_AT = 480;
constexpr i32 GROW_BY = 2, GROW_WHEN_FREE_BELOW = 128, FIRST_GROWTH = 256;
constexpr i32 READY = 5;
constexpr i32 AUTH = 0, GET = 1, SET = 2;

i32 link_socket() { return entry::tally_socket.get(); }

// Every backslash of the text becomes 0x01, so it cannot break the message's pairs.
void hide_backslashes(u32 text, u32 most) {
    for (u32 i = 0; i < most; ++i) {
        const u8 c = rd8(text + i);
        if (c == 0) break;
        if (c == '\\') wr8(text + i, 1);
    }
}

// Sends a body that leaves room for the terminator behind it. Without a socket the request
// counts as sent when `without_socket_ok`.
bool send_request(CpuContext& ctx, u32 body, u32 length, bool without_socket_ok) {
    if (link_socket() == -1) return without_socket_ok;
    return (i32)gcall<entry::tally_send>(ctx, body, length) >= 1;
}

// Calls a completed record's callback with the arguments of its kind.
void run_callback(CpuContext& ctx, const u32 rec[7], u32 success, u32 value, u32 data, u32 length) {
    const u32 kind = rec[0], id = rec[1], profile = rec[2], type = rec[3], index = rec[4], user = rec[5], cb = rec[6];
    if (cb == 0) return;
    if (kind == (u32)AUTH)
        gcall_addr(ctx, cb, id, profile, success, data, user);
    else if (kind == (u32)GET)
        gcall_addr(ctx, cb, id, profile, type, index, success, value, data, length, user);
    else if (kind == (u32)SET)
        gcall_addr(ctx, cb, id, profile, type, index, success, value, user);
}

void read_record(u32 slot, u32 out[7]) {
    out[0] = (u32)get(slot, rq::kind);
    out[1] = (u32)get(slot, rq::id);
    out[2] = (u32)get(slot, rq::profile);
    out[3] = (u32)get(slot, rq::type);
    out[4] = (u32)get(slot, rq::index);
    out[5] = get(slot, rq::user);
    out[6] = get(slot, rq::callback);
}

// The failure text, unscrambled into `dst` (16 bytes).
u32 failure_text(CpuContext& ctx, u32 dst) {
    tally_unscramble_into(ctx, dst, entry::tally_failure_text, FAILURE_TEXT_LENGTH);
    return dst;
}
}  // namespace

// a0 = kind, a1 = id, a2 = profile, a3 = type, t0 = index, t1 = callback, t2 = user: appends a
// pending record, making the list on first use.
GUEST_FUNCTION_DIRECT(tally_request_add) {
    const u32 kind = ctx.a0(), id = ctx.a1(), profile = ctx.a2(), type = ctx.a3(), index = ctx.t0(), cb = ctx.t1(),
              user = ctx.t2();
    u32 list = get(L, tl::pending);
    if (list == 0) {
        list = gcall<entry::net_array_new>(ctx, rq::size, (u32)GROW_BY, 0u);
        if (list == 0) return;
        set(L, tl::pending, list);
    }
    GuestFrame frame(ctx, rq::size);
    const u32 rec = frame.at(0);
    set(rec, rq::kind, (i32)kind);
    set(rec, rq::id, (i32)id);
    set(rec, rq::profile, (i32)profile);
    set(rec, rq::type, (i32)type);
    set(rec, rq::index, (i32)index);
    set(rec, rq::callback, cb);
    set(rec, rq::user, user);
    gcall<entry::net_array_append>(ctx, list, rec);
}

// a0 = kind, a1 = id, a2 = profile; v0 = the index of the oldest matching record, or -1.
GUEST_FUNCTION_DIRECT(tally_request_find) {
    const u32 list = get(L, tl::pending);
    const i32 kind = (i32)ctx.a0(), id = (i32)ctx.a1(), profile = (i32)ctx.a2();
    i32 found = -1;
    for (i32 i = 0; list != 0 && found < 0 && i < get(list, net_array::count); ++i) {
        const u32 slot = gcall<entry::net_array_get>(ctx, list, (u32)i);
        if (get(slot, rq::kind) == kind && get(slot, rq::id) == id && get(slot, rq::profile) == profile) found = i;
    }
    ctx.v0() = (u32)found;
}

// a0 = index, a1 = success or result, a2 = value, a3 = data or text, t0 = length: calls the
// record's callback, then drops the record. The callback may add requests or close the link;
// the record is dropped only from the list it was found in, and only while it is still there.
GUEST_FUNCTION_DIRECT(tally_request_complete) {
    const u32 list = get(L, tl::pending);
    const i32 index = (i32)ctx.a0();
    if (list == 0 || index < 0 || index >= get(list, net_array::count)) return;
    const u32 success = ctx.a1(), value = ctx.a2(), data = ctx.a3(), length = ctx.t0();
    u32 rec[7];
    read_record(gcall<entry::net_array_get>(ctx, list, (u32)index), rec);
    run_callback(ctx, rec, success, value, data, length);
    if (get(L, tl::pending) == list && index < get(list, net_array::count))
        gcall<entry::net_array_delete_at>(ctx, list, (u32)index);
}

// Completes every pending record, last first, with failure, then frees the list. The list is
// taken off the link first, so a callback that adds a request starts a new list.
GUEST_FUNCTION_DIRECT(tally_requests_fail_all) {
    const u32 list = get(L, tl::pending);
    if (list == 0) return;
    set(L, tl::pending, 0u);
    GuestFrame frame(ctx, 16);
    const u32 text = failure_text(ctx, frame.at(0));
    for (i32 i = get(list, net_array::count) - 1; i >= 0; --i) {
        u32 rec[7];
        read_record(gcall<entry::net_array_get>(ctx, list, (u32)i), rec);
        run_callback(ctx, rec, 0u, 0u, text, 0u);
    }
    gcall<entry::net_array_free>(ctx, list);
}

// a0 = id, a1 = profile, a2 = digest text, a3 = callback, t0 = user.
GUEST_FUNCTION_DIRECT(tally_auth_request) {
    const u32 id = ctx.a0(), profile = ctx.a1(), digest = ctx.a2(), cb = ctx.a3(), user = ctx.t0();
    GuestFrame frame(ctx, 32 + AUTH_ROOM + 16);
    const u32 templ = frame.at(0), body = frame.at(32), text = frame.at(32 + AUTH_ROOM);
    tally_unscramble_into(ctx, templ, entry::tally_auth_template, AUTH_TEMPLATE_LENGTH);
    const u32 room = AUTH_ROOM - TERMINATOR_LENGTH - 1u;
    const u32 n = tally_formatted_length((i32)gcall<entry::libc_snprintf>(ctx, body, room, templ, profile, digest, id), room);
    if (send_request(ctx, body, n, false)) return void(gcall<entry::tally_request_add>(ctx, (u32)AUTH, id, 0u, 0u, 0u, cb, user));
    gcall<entry::tally_close>(ctx);
    if (cb != 0) gcall_addr(ctx, cb, id, 0u, 0u, failure_text(ctx, text), user);
}

// a0 = id, a1 = profile, a2 = type, a3 = index, t0 = extra number, t1 = text, t2 = callback,
// t3 = user.
GUEST_FUNCTION_DIRECT(tally_get_data_ex) {
    const u32 id = ctx.a0(), profile = ctx.a1(), type = ctx.a2(), index = ctx.a3(), extra = ctx.t0(), text = ctx.t1();
    const u32 cb = ctx.t2(), user = ctx.t3();
    GuestFrame frame(ctx, 64 + EXTRA_FORMAT_ROOM + 256 + GET_ROOM);
    const u32 templ = frame.at(0), extra_format = frame.at(64), copy = frame.at(64 + EXTRA_FORMAT_ROOM);
    const u32 body = frame.at(64 + EXTRA_FORMAT_ROOM + 256);
    tally_unscramble_into(ctx, templ, entry::tally_get_template, GET_TEMPLATE_LENGTH);
    u32 k = 0;
    for (; k + 1 < EXTRA_FORMAT_ROOM && rd8(entry::tally_get_extra_format + k) != 0; ++k)
        wr8(extra_format + k, rd8(entry::tally_get_extra_format + k));
    wr8(extra_format + k, 0);
    u32 c = 0;
    for (; text != 0 && c < 255 && rd8(text + c) != 0; ++c) wr8(copy + c, rd8(text + c));
    wr8(copy + c, 0);
    hide_backslashes(copy, 256);
    const u32 room = GET_ROOM - TERMINATOR_LENGTH - 1u;
    u32 n = tally_formatted_length((i32)gcall<entry::libc_snprintf>(ctx, body, room, templ, profile, type, index, copy, id), room);
    if (extra != 0 && n + 1 < room)
        n += tally_formatted_length((i32)gcall<entry::libc_snprintf>(ctx, body + n, room - n, extra_format, extra), room - n);
    if (send_request(ctx, body, n, true))
        return void(gcall<entry::tally_request_add>(ctx, (u32)GET, id, profile, type, index, cb, user));
    gcall<entry::tally_close>(ctx);
    if (cb != 0) gcall_addr(ctx, cb, id, profile, type, index, 0u, 0u, u32{entry::tally_empty_text}, 0u, user);
}

// a0 = id, a1 = profile, a2 = type, a3 = index, t0 = callback, t1 = user.
GUEST_FUNCTION_DIRECT(tally_get_data) {
    gcall<entry::tally_get_data_ex>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), 0u, u32{entry::tally_empty_text}, ctx.t0(),
                                    ctx.t1());
}

// a0 = id, a1 = profile, a2 = type, a3 = index, t0 = data, t1 = data length, t2 = callback,
// t3 = user, stack word 0 = extra number.
GUEST_FUNCTION_DIRECT(tally_set_data_ex) {
    const u32 id = ctx.a0(), profile = ctx.a1(), type = ctx.a2(), index = ctx.a3(), data = ctx.t0();
    const u32 cb = ctx.t2(), user = ctx.t3(), extra = rd32(ctx.sp());
    const i32 given = (i32)ctx.t1();
    const auto fail = [&] {
        if (cb != 0) gcall_addr(ctx, cb, id, profile, type, index, 0u, 0u, user);
    };
    if (type == 0 || type == 2) return fail();
    // A negative or oversized length is outside input: nothing is sent for it.
    if (given < 0 || (u32)given > tally_limits::buffer_cap) return fail();
    const u32 length = guest_clip_len(data, (u32)given);
    GuestFrame frame(ctx, 64 + SET_ROOM);
    const u32 templ = frame.at(0), local = frame.at(64);
    tally_unscramble_into(ctx, templ, entry::tally_set_template, SET_TEMPLATE_LENGTH);
    const u32 head_room = SET_ROOM - TERMINATOR_LENGTH - 1u;
    const u32 head = tally_formatted_length(
        (i32)gcall<entry::libc_snprintf>(ctx, local, head_room, templ, profile, type, index, extra, id, length), head_room);
    const u32 total = head + length;
    u32 body = local, block = 0;
    if (total >= SET_LARGE_AT) {
        block = gcall<entry::net_alloc_through_hook>(ctx, total + 256u);
        if (block == 0) return fail();
        gcall<entry::libc_memcpy>(ctx, block, local, head);
        body = block;
    }
    if (length != 0) gcall<entry::libc_memmove>(ctx, body + head, data, length);
    const bool sent = send_request(ctx, body, total, true);
    if (sent) {
        gcall<entry::tally_request_add>(ctx, (u32)SET, id, profile, type, index, cb, user);
    } else {
        gcall<entry::tally_close>(ctx);
        fail();
    }
    if (block != 0) gcall<entry::net_free_through_hook>(ctx, block);
}

// a0 = id, a1 = profile, a2 = type, a3 = index, t0 = data, t1 = data length, t2 = callback,
// t3 = user.
GUEST_FUNCTION_DIRECT(tally_set_data) {
    gcall<entry::tally_set_data_ex>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), ctx.t2(), ctx.t3(), 0u);
}

// a0 = text A, a1 = text B, a2 = output of 33 bytes; v0 = the output.
GUEST_FUNCTION_DIRECT(tally_login_hash) {
    const u32 a = ctx.a0(), b = ctx.a1(), out = ctx.a2();
    const u32 la = gcall<entry::libc_strlen>(ctx, a), lb = gcall<entry::libc_strlen>(ctx, b);
    if ((u64)la + lb + 20u < 128u) {
        GuestFrame frame(ctx, 128);
        const u32 buf = frame.at(0);
        gcall<entry::libc_snprintf>(ctx, buf, 128u, u32{entry::tally_login_hash_format}, b, a);
        gcall<entry::net_md5_buffer_hex>(ctx, buf, gcall<entry::libc_strlen>(ctx, buf), out);
    } else {
        u32 i = 0;
        for (; i < FIXED_HASH_LENGTH && rd8(entry::tally_login_hash_fixed + i) != 0; ++i)
            wr8(out + i, rd8(entry::tally_login_hash_fixed + i));
        wr8(out + i, 0);
    }
    ctx.v0() = out;
}

namespace {
bool starts_with(u32 body, u32 prefix, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (rd8(body + i) != rd8(prefix + i)) return false;
    return true;
}

i32 number_of(CpuContext& ctx, u32 body, u32 key) {
    return (i32)gcall<entry::libc_atoi>(ctx, gcall<entry::tally_value_or_empty>(ctx, body, key));
}

void complete_found(CpuContext& ctx, i32 kind, i32 id, i32 profile, u32 success, u32 value, u32 data, u32 length) {
    const i32 at = (i32)gcall<entry::tally_request_find>(ctx, (u32)kind, (u32)id, (u32)profile);
    if (at >= 0) gcall<entry::tally_request_complete>(ctx, (u32)at, success, value, data, length);
}

// Handles one unscrambled reply body of `length` bytes (the terminator follows it).
void dispatch_reply(CpuContext& ctx, u32 body, u32 length) {
    wr8(body + length, 0);
    if (starts_with(body, entry::tally_auth_prefix, 8)) {
        const i32 value = number_of(ctx, body, entry::tally_auth_value_key);
        const i32 id = number_of(ctx, body, entry::tally_reply_id_key);
        const u32 message = gcall<entry::tally_value_or_empty>(ctx, body, u32{entry::tally_auth_message_key});
        const i32 at = (i32)gcall<entry::tally_request_find>(ctx, (u32)AUTH, (u32)id, 0u);
        if (at < 0) return;
        set(gcall<entry::net_array_get>(ctx, get(L, tl::pending), (u32)at), rq::profile, value);
        gcall<entry::tally_request_complete>(ctx, (u32)at, value > 0 ? 1u : 0u, 0u, message, 0u);
    } else if (starts_with(body, entry::tally_fourth_prefix, 9)) {
        return;  // a reply kind the client never asks for
    } else if (starts_with(body, entry::tally_get_prefix, 8)) {
        const i32 result = number_of(ctx, body, entry::tally_get_result_key);
        const i32 id = number_of(ctx, body, entry::tally_reply_id_key);
        const i32 profile = number_of(ctx, body, entry::tally_reply_profile_key);
        const i32 value = number_of(ctx, body, entry::tally_reply_value_key);
        const i32 given = number_of(ctx, body, entry::tally_get_length_key);
        const u32 marker = gcall<entry::libc_strstr>(ctx, body, u32{entry::tally_data_marker});
        u32 data = 0, n = 0;
        if (marker == 0) {
            data = entry::tally_empty_text;
        } else {
            data = marker + gcall<entry::libc_strlen>(ctx, u32{entry::tally_data_marker});
            // The service's length is clamped to the bytes that follow the marker (never negative).
            const u32 available = body + length - data;
            n = given < 0 ? 0u : std::min((u32)given, available);
        }
        complete_found(ctx, GET, id, profile, (u32)result, (u32)value, data, n);
    } else if (starts_with(body, entry::tally_set_prefix, 8)) {
        const i32 result = number_of(ctx, body, entry::tally_set_result_key);
        const i32 profile = number_of(ctx, body, entry::tally_reply_profile_key);
        const i32 id = number_of(ctx, body, entry::tally_reply_id_key);
        const i32 value = number_of(ctx, body, entry::tally_reply_value_key);
        complete_found(ctx, SET, id, profile, (u32)result, (u32)value, 0u, 0u);
    }
}

// The first position of the terminator within `remaining` bytes from `start`, or -1.
i32 find_terminator(u32 start, u32 remaining) {
    if (remaining < TERMINATOR_LENGTH) return -1;
    for (u32 i = 0; i + TERMINATOR_LENGTH <= remaining; ++i)
        if (starts_with(start + i, entry::tally_terminator, TERMINATOR_LENGTH)) return (i32)i;
    return -1;
}

// Handles every complete message of the used bytes; returns the bytes consumed, or -1 when a
// callback closed the link (the buffer is gone then).
i32 parse_messages(CpuContext& ctx, u32 buf, u32 used) {
    u32 start = buf, remaining = used;
    while (remaining > 0) {
        const i32 at = find_terminator(start, remaining);
        if (at < 0) break;
        set(L, tl::current_key, entry::tally_traffic_key);
        gcall<entry::tally_scramble>(ctx, start, (u32)at);
        dispatch_reply(ctx, start, (u32)at);
        if (get(L, tl::buffer) != buf) return -1;
        remaining -= (u32)at + TERMINATOR_LENGTH;
        start += (u32)at + TERMINATOR_LENGTH;
    }
    return (i32)(used - remaining);
}
}  // namespace

// v0 = 1 while the link stays open, 0 otherwise. Reads what is there (at most a fixed amount per
// call) and handles every complete reply. The buffer grows only up to a fixed cap: a service
// that sends more without a terminator gets the link closed.
GUEST_FUNCTION_DIRECT(tally_receive) {
    if (link_socket() == -1 || get(L, tl::state) != READY) return void(ctx.v0() = 0);
    u32 read_now = 0;
    for (;;) {
        if (read_now >= tally_limits::read_per_call) return void(ctx.v0() = 1);
        const u32 sock = (u32)link_socket();
        if (gcall<entry::tally_readable>(ctx, sock) == 0) return void(ctx.v0() = 1);
        i32 capacity = get(L, tl::capacity), used = get(L, tl::used);
        if (capacity - used < GROW_WHEN_FREE_BELOW) {
            const i32 grown = capacity < FIRST_GROWTH ? FIRST_GROWTH : capacity * 2;
            const u32 fresh = (u32)grown > tally_limits::buffer_cap
                                  ? 0u
                                  : gcall<entry::net_realloc_hook>(ctx, get(L, tl::buffer), (u32)grown + 1u);
            if (fresh == 0) {
                gcall<entry::tally_close>(ctx);
                return void(ctx.v0() = 0);
            }
            set(L, tl::buffer, fresh);
            set(L, tl::capacity, grown);
            capacity = grown;
        }
        const u32 buf = get(L, tl::buffer);
        const u32 want = std::min((u32)(capacity - used), tally_limits::read_per_call - read_now);
        const i32 r = (i32)gsyscall<sys::sceNetInetRecv>(ctx, sock, buf + (u32)used, want, 0u);
        if (r <= 0) {
            gcall<entry::tally_close>(ctx);
            return void(ctx.v0() = 0);
        }
        read_now += (u32)r;
        used += r;
        wr8(buf + (u32)used, 0);
        const i32 consumed = parse_messages(ctx, buf, (u32)used);
        if (consumed < 0) return void(ctx.v0() = link_socket() != -1 ? 1u : 0u);
        const i32 rest = used - consumed;
        if (consumed > 0 && rest > 0) gcall<entry::libc_memmove>(ctx, buf, buf + (u32)consumed, (u32)rest);
        set(L, tl::used, rest);
        wr8(buf + (u32)rest, 0);
        if (link_socket() == -1) return void(ctx.v0() = 0);
    }
}
