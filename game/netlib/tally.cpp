// The tally client: one TCP link to the tally service, its handshake (challenge, digest answer,
// welcome with the server id), the XOR scrambling of every message, the send path with its
// terminator, the close path and the key/value lookup that every reader of the link uses.
#include <algorithm>
#include "game/libc/entries.h"
#include "game/netlib/tally.h"

namespace {
namespace tl = tally_link_rec;

constexpr u32 L = entry::tally_link;
constexpr i32 CHALLENGE_MIN = 38;
constexpr u32 WELCOME_ROOM = 128;
constexpr u32 INITIAL_CAPACITY = 64;
constexpr u32 TERMINATOR_LENGTH = 7;
constexpr u32 ANSWER_TEMPLATE_LENGTH = 43;
constexpr u32 NO_ADDRESS = 0xFFFFFFFFu;
// Error numbers of a socket call that has not finished yet.
constexpr bool still_busy(u32 e) { return e == 11u || e == 116u || e == 119u; }
// How long (in 1 ms sleeps) a send whose socket stays full is tried again before it gives up.
constexpr u32 SEND_RETRY_MS = 2000;

enum : i32 { IDLE = 0, FAILED = 1, CONNECTING = 2, WAIT_CHALLENGE = 3, WAIT_WELCOME = 4, READY = 5 };

i32 link_socket() { return entry::tally_socket.get(); }

// Empties the receive buffer: nothing used, every byte zero.
void clear_buffer() {
    set(L, tl::used, 0);
    const u32 buf = get(L, tl::buffer);
    if (buf != 0) guest_fill(buf, 0, (u32)get(L, tl::capacity));
}

}  // namespace

// Writes the message terminator once per run (the keys and the other fixed texts are the
// service's configuration, placed whole).
void tally_complete_texts() {
    if (get(L, tl::texts_completed) != 0) return;
    guest_write_bytes(entry::tally_terminator, "\\final\\", TERMINATOR_LENGTH + 1u);
    set(L, tl::texts_completed, 1);
}

// a0 = buffer, a1 = length: XOR with the current key text, restarting at the key's first byte
// for each call and each time the key's end is reached. An empty key leaves the buffer alone.
GUEST_FUNCTION_DIRECT(tally_scramble) {
    const u32 buf = ctx.a0(), key = get(L, tl::current_key);
    const u32 n = guest_clip_len(buf, ctx.a1());
    if (key == 0 || rd8(key) == 0) return;
    u32 k = key;
    for (u32 i = 0; i < n; ++i) {
        wr8(buf + i, (u8)(rd8(buf + i) ^ rd8(k)));
        if (rd8(++k) == 0) k = key;
    }
}

// a0 = key/value text, a1 = key; v0 = the value (in one of two buffers used in turn), or 0.
GUEST_FUNCTION_DIRECT(tally_find_value) {
    const u32 text = ctx.a0(), key = ctx.a1();
    const i32 toggle = 1 - get(L, tl::value_toggle);
    set(L, tl::value_toggle, toggle);
    GuestFrame frame(ctx, 256);
    const u32 pattern = frame.at(0);
    wr8(pattern, '\\');
    u32 n = 1;
    for (u32 i = 0; n < 254; ++i, ++n) {
        const u8 c = rd8(key + i);
        if (c == 0) break;
        wr8(pattern + n, c);
    }
    wr8(pattern + n, '\\');
    wr8(pattern + n + 1, 0);
    const u32 at = gcall<entry::libc_strstr>(ctx, text, pattern);
    if (at == 0) return void(ctx.v0() = 0);
    const u32 out = L + tl::value_buffers + (u32)toggle * tl::value_room;
    u32 i = 0;
    for (const u32 from = at + n + 1; i < tl::value_room - 1; ++i) {
        const u8 c = rd8(from + i);
        if (c == 0 || c == '\\') break;
        wr8(out + i, c);
    }
    wr8(out + i, 0);
    ctx.v0() = out;
}

// a0 = key/value text, a1 = key; v0 = the value, or an empty text.
GUEST_FUNCTION_DIRECT(tally_value_or_empty) {
    const u32 v = gcall<entry::tally_find_value>(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = v != 0 ? v : entry::tally_empty_text;
}

// a0 = host text or 0, a1 = port, a2 = the 16-byte address record, a3 = host-entry slot or 0.
// v0 = 1; 0 for a name the resolver cannot find.
GUEST_FUNCTION_DIRECT(tally_make_address) {
    const u32 host = ctx.a0(), rec = ctx.a2(), slot = ctx.a3();
    const u16 port = (u16)ctx.a1();
    guest_fill(rec, 0, net_sockaddr::size);
    set(rec, net_sockaddr::family, (u8)2);
    set(rec, net_sockaddr::port, (u16)((port >> 8) | (port << 8)));
    u32 addr = 0, found = 0;
    if (host != 0) addr = gsyscall<sys::sceNetInetInetAddr>(ctx, host);
    if (addr == NO_ADDRESS) {
        found = gcall<entry::net_resolve_cached>(ctx, host);
        if (found == 0) return void(ctx.v0() = 0);
        addr = rd32(rd32(get(found, host_entry::addr_list)));
    }
    set(rec, net_sockaddr::addr_low, (u16)addr);
    set(rec, net_sockaddr::addr_high, (u16)(addr >> 16));
    if (slot != 0) wr32(slot, found);
    ctx.v0() = 1;
}

// a0 = socket; v0 = 1 when something waits to be read.
GUEST_FUNCTION_DIRECT(tally_readable) { ctx.v0() = gcall<entry::net_socket_readable>(ctx, ctx.a0()); }

// a0 = body, a1 = length; the body is scrambled in place and the terminator copied behind it
// (the caller leaves room for it and a NUL). v0 = bytes sent, or -1. A socket that keeps
// answering would-block is retried in 1 ms sleeps for a bounded time, then given up.
GUEST_FUNCTION_DIRECT(tally_send) {
    const u32 buf = ctx.a0(), length = ctx.a1();
    set(L, tl::current_key, entry::tally_traffic_key);
    gcall<entry::tally_scramble>(ctx, buf, length);
    for (u32 i = 0; i <= TERMINATOR_LENGTH; ++i) wr8(buf + length + i, rd8(entry::tally_terminator + i));
    const u32 total = length + TERMINATOR_LENGTH;
    u32 sent = 0, waited = 0;
    while (sent < total) {
        const i32 r = (i32)gsyscall<sys::sceNetInetSend>(ctx, (u32)link_socket(), buf + sent, total - sent, 0u);
        if (r < 0) {
            if (!still_busy(gsyscall<sys::sceNetInetGetErrno>(ctx)) || waited >= SEND_RETRY_MS)
                return void(ctx.v0() = 0xFFFFFFFFu);
            gcall<entry::net_sleep_ms>(ctx, 1u);
            ++waited;
            continue;
        }
        if (r == 0) return void(ctx.v0() = 0xFFFFFFFFu);
        sent += (u32)r;
    }
    ctx.v0() = sent;
}

// Shuts the socket, fails every pending request, frees the receive buffer; the state is the
// callers' to set.
GUEST_FUNCTION_DIRECT(tally_close) {
    const i32 s = link_socket();
    if (s != -1) {
        gsyscall<sys::sceNetInetShutdown>(ctx, (u32)s, 2u);
        gsyscall<sys::sceNetInetClose>(ctx, (u32)s);
    }
    entry::tally_socket.set(-1);
    gcall<entry::tally_requests_fail_all>(ctx);
    const u32 buf = get(L, tl::buffer);
    if (buf != 0) {
        gcall<entry::net_free_through_hook>(ctx, buf);
        set(L, tl::buffer, 0u);
        set(L, tl::capacity, 0);
        set(L, tl::used, 0);
    }
}

// a0 = client id, a1 = time-out in ms (0 keeps the current one). v0 = 1 (service not available
// or no socket), 2 (host did not resolve), 3 (failure) or 6 (under way).
GUEST_FUNCTION_DIRECT(tally_connect) {
    set(L, tl::client_id, (i32)ctx.a0());
    if (ctx.a1() != 0) entry::tally_timeout_ms.set(ctx.a1());
    if (entry::net_avail_status.get() != 1) return void(ctx.v0() = 1);
    tally_complete_texts();
    set(L, tl::sequence, (i32)gcall<entry::net_now_ms>(ctx));
    if (link_socket() != -1) gcall<entry::tally_close>(ctx);
    set(L, tl::used, 0);

    // The full name: up to 255 game-name bytes, then the separator, then up to 127 host bytes.
    constexpr u32 NAME_ROOM = 256 + 16 + 128;
    GuestFrame frame(ctx, NAME_ROOM + net_sockaddr::size);
    const u32 name = frame.at(0), rec = frame.at(NAME_ROOM);
    u32 n = 0;
    const auto append_name = [&](u32 text, u32 most) {
        for (u32 i = 0; i < most && n + 1 < NAME_ROOM; ++i, ++n) {
            const u8 c = rd8(text + i);
            if (c == 0) break;
            wr8(name + n, c);
        }
        wr8(name + n, 0);
    };
    if (gsyscall<sys::sceNetInetInetAddr>(ctx, entry::tally_host) == NO_ADDRESS) {
        append_name(entry::tally_game_name, 255);
        append_name(entry::tally_host_separator, 15);
    }
    append_name(entry::tally_host, 127);
    if (gcall<entry::tally_make_address>(ctx, name, (u32)TALLY_PORT, rec, 0u) == 0) return void(ctx.v0() = 2);

    const i32 s = (i32)gsyscall<sys::sceNetInetSocket>(ctx, 2u, 1u, 6u);
    entry::tally_socket.set(s);
    if (s == -1) return void(ctx.v0() = 1);
    gcall<entry::net_socket_set_blocking>(ctx, (u32)s, 0u);
    if ((i32)gcall<entry::net_connect>(ctx, (u32)s, rec, net_sockaddr::size) < 0 &&
        !still_busy(gsyscall<sys::sceNetInetGetErrno>(ctx))) {
        set(L, tl::state, FAILED);
        gcall<entry::tally_close>(ctx);
        return void(ctx.v0() = 3);
    }
    const u32 buf = gcall<entry::net_alloc_through_hook>(ctx, INITIAL_CAPACITY + 1u);
    if (buf == 0) return void(ctx.v0() = 3);
    set(L, tl::buffer, buf);
    set(L, tl::capacity, (i32)INITIAL_CAPACITY);
    set(L, tl::used, 0);
    set(L, tl::connect_time, gcall<entry::net_now_ms>(ctx));
    set(L, tl::state, CONNECTING);
    ctx.v0() = 6;
}

namespace {
u32 find_field(CpuContext& ctx, u32 text, u32 field) { return gcall<entry::tally_find_value>(ctx, text, field); }

// Answers the unscrambled challenge in the receive buffer: 0, 3 (not sent) or 5 (no challenge).
i32 answer_challenge(CpuContext& ctx) {
    const u32 value = find_field(ctx, get(L, tl::buffer), entry::tally_challenge_field);
    if (value == 0) return 5;
    // The multiplier is taken per byte: an empty challenge value hashes to 0 without it.
    u32 h = 0;
    for (u32 i = 0; i < tl::value_room; ++i) {
        const u8 b = rd8(value + i);
        if (b == 0) break;
        h = h * entry::tally_hash_multiplier.get() + b;
    }
    GuestFrame frame(ctx, 512 + 48 + 48 + 640);
    const u32 input = frame.at(0), digest = frame.at(512), templ = frame.at(560), answer = frame.at(608);
    gcall<entry::libc_snprintf>(ctx, input, 512u, u32{entry::tally_digest_format}, h, entry::tally_secret);
    gcall<entry::net_md5_buffer_hex>(ctx, input, gcall<entry::libc_strlen>(ctx, input), digest);
    for (u32 i = 0; i < ANSWER_TEMPLATE_LENGTH; ++i) wr8(templ + i, rd8(entry::tally_answer_template + i));
    wr8(templ + ANSWER_TEMPLATE_LENGTH, 0);
    set(L, tl::current_key, entry::tally_template_key);
    gcall<entry::tally_scramble>(ctx, templ, ANSWER_TEMPLATE_LENGTH);
    // The answer leaves room for the terminator and its NUL behind the body.
    const u32 room = 640u - TERMINATOR_LENGTH - 1u;
    const i32 n = (i32)gcall<entry::libc_snprintf>(ctx, answer, room, templ, entry::tally_game_name, digest,
                                                   (u32)get(L, tl::client_id));
    const u32 length = n < 0 ? 0u : std::min((u32)n, room - 1u);
    return (i32)gcall<entry::tally_send>(ctx, answer, length) >= 1 ? 0 : 3;
}

// Reads the welcome: 0 (server id taken), 3 (receive failed) or 5 (nothing to read, no id).
i32 read_welcome(CpuContext& ctx) {
    GuestFrame frame(ctx, WELCOME_ROOM + 8);
    const u32 buf = frame.at(0);
    const i32 r = (i32)gsyscall<sys::sceNetInetRecv>(ctx, (u32)link_socket(), buf, WELCOME_ROOM, 0u);
    if (r < 0) return still_busy(gsyscall<sys::sceNetInetGetErrno>(ctx)) ? 5 : 3;
    wr8(buf + (u32)r, 0);
    set(L, tl::current_key, entry::tally_traffic_key);
    gcall<entry::tally_scramble>(ctx, buf, (u32)r);
    const u32 value = find_field(ctx, buf, entry::tally_id_field);
    if (value == 0) return 5;
    set(L, tl::server_id, (i32)gcall<entry::libc_atoi>(ctx, value));
    return 0;
}
}  // namespace

// Moves the handshake forward, through each state at most once per call. v0 = 0 (ready), 3 (failed),
// 5 (refused), 6 (under way) or 7 (timed out).
GUEST_FUNCTION_DIRECT(tally_poll) {
    const auto fail = [&](i32 code) {
        set(L, tl::state, FAILED);
        gcall<entry::tally_close>(ctx);
        ctx.v0() = (u32)(code == 1 ? 3 : code);
    };
    const auto time_out = [&] {
        const u32 t = gcall<entry::net_now_ms>(ctx);
        if (t - get(L, tl::connect_time) > entry::tally_timeout_ms.get()) {
            set(L, tl::state, FAILED);
            gcall<entry::tally_close>(ctx);
            return void(ctx.v0() = 7);
        }
        ctx.v0() = 6;
    };
    i32 state = get(L, tl::state);
    // A link never started has nothing to advance: it answers like a failed one.
    if (state == IDLE || state == FAILED || state > READY) return void(ctx.v0() = 3);
    if (state == READY) return void(ctx.v0() = 0);
    const u32 sock = (u32)link_socket();
    if (state == CONNECTING) {
        GuestFrame frame(ctx, 8);
        wr32(frame.at(0), 0);
        wr32(frame.at(4), 0);
        const i32 n = (i32)gcall<entry::net_select_poll>(ctx, sock, 0u, frame.at(0), frame.at(4));
        if (n < 0 || (n == 1 && rd32(frame.at(4)) != 0)) return fail(1);
        if (n == 0) return time_out();
        state = WAIT_CHALLENGE;
        set(L, tl::state, state);
    }
    if (state == WAIT_CHALLENGE) {
        if (gcall<entry::tally_readable>(ctx, sock) == 0) return time_out();
        const i32 used = get(L, tl::used), room = get(L, tl::capacity) - used;
        const u32 buf = get(L, tl::buffer);
        const i32 r = room > 0 ? (i32)gsyscall<sys::sceNetInetRecv>(ctx, sock, buf + (u32)used, (u32)room, 0u) : -1;
        if (r <= 0) return fail(1);
        set(L, tl::used, used + r);
        if (used + r < CHALLENGE_MIN) return void(ctx.v0() = 6);
        wr8(buf + (u32)(used + r), 0);
        set(L, tl::state, WAIT_WELCOME);
        set(L, tl::current_key, entry::tally_traffic_key);
        gcall<entry::tally_scramble>(ctx, buf, (u32)(used + r));
        const i32 a = answer_challenge(ctx);
        if (a != 0) return fail(a);
        clear_buffer();
        state = WAIT_WELCOME;
    }
    if (gcall<entry::tally_readable>(ctx, sock) == 0) return time_out();
    const i32 w = read_welcome(ctx);
    if (w != 0) return fail(w);
    clear_buffer();
    set(L, tl::state, READY);
    ctx.v0() = 0;
}
