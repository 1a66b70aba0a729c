// NAT traversal sessions: two consoles behind NAT routers register a shared cookie with three
// rendezvous servers, learn each other's public address, ping each other until both have heard
// the other, report the outcome and give the game the socket to use with where the peer is.
//
// Sessions live by value in a net array that moves when it grows, so no record address is kept
// across a callback: after every callback the session is looked up again by its cookie. A
// shutdown asked for while a walk or a packet is being handled waits until it is done.
// Datagrams that could take over a session are accepted only from the peers that may send them.
#include "game/netlib/containers.h"
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/netproto/punch.h"
#include "game/libc/entries.h"
#include "game/libc/libc.h"
#include "game/platform/state_tables.h"

namespace {

// The constants of the game's data that the module reads.
namespace punch_config {
constexpr Field<u32, 0> nat_type;
constexpr u32 host_format = 4;  // formats (game name, server suffix) into a host name
constexpr u32 suffix = 36;      // three texts, suffix_room bytes apart
constexpr u32 suffix_room = 32;
constexpr u32 size = 132;
static_assert(fields_fit(size, nat_type));
}  // namespace punch_config

using namespace punch_session;
}  // namespace

// The rendezvous servers are stand-ins on this machine: the names are dotted loopback addresses
// (the game name is formatted away), so they resolve without a name service. No NAT is measured:
// the type sent in reports is 0.
void punch_config_fill() {
    const u32 c = entry::punch_config;
    guest_fill(c, 0, punch_config::size);
    set(c, punch_config::nat_type, 0u);
    static const char format[] = "%.0s127.0.0.%s";
    guest_write_bytes(c + punch_config::host_format, format, sizeof format);
    static const char* const suffixes[3] = {"1", "2", "3"};
    for (u32 i = 0; i < 3; ++i) guest_write_bytes(c + punch_config::suffix + i * punch_config::suffix_room, suffixes[i], 2);
}

namespace {

enum State : i32 { INIT = 0, WAIT_PARTNER = 1, PINGING = 2, CONNECTED = 3, CLOSED = 4, REPORTING = 5, REPORTED = 6 };
enum Kind : u8 {
    PUNCH_INIT = 0,
    PUNCH_INIT_ACK = 1,
    PUNCH_ADDRESS_CHECK = 2,
    PUNCH_ADDRESS_REPLY = 3,
    PUNCH_CONNECT = 5,
    PUNCH_CONNECT_ACK = 6,
    PUNCH_PING = 7,
    PUNCH_REPORT = 13,
    PUNCH_REPORT_ACK = 14,
};
constexpr u8 PUNCH_VERSION = 3;
constexpr u16 PUNCH_PORT = 27901;
constexpr u8 kMagic[6] = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2};
constexpr u32 SHORT_PACKET = 20, PACKET = 21, REPORT_LENGTH = 73, REPORT_NAME = 50;
constexpr u32 RECV_ROOM = 512, HOST_ROOM = 64, NAME_ROOM = 64;
constexpr i32 NO_RESULT = 5;
constexpr u32 LOOPBACK_WORD = 0x0100007Fu;  // 127.0.0.1 as its four bytes read as one word
constexpr u32 NO_SOCKET = 0xFFFFFFFFu;
// Datagrams one session reads in one step; the rest waits for the next step, so a flood cannot
// hold the game thread.
constexpr u32 READS_PER_STEP = 8;
constexpr u32 INIT_INTERVAL = 500, PING_INTERVAL = 700, REPORT_INTERVAL = 1000;
constexpr u32 PARTNER_WAIT = 60000, CONNECTED_WAIT = 5000;
constexpr i32 INIT_RETRIES = 10, PING_RETRIES = 7, REPORT_RETRIES = 5;

u32 now(CpuContext& ctx) { return gcall<entry::net_now_ms>(ctx); }
// A deadline has passed once the clock is past it by a signed 32-bit difference: compared as two
// plain unsigned words, a deadline set just before the millisecond clock wraps would read as
// passed at once, and one set after the wrap would not pass for days.
bool expired(CpuContext& ctx, u32 s) {
    const u32 t = now(ctx);
    return (i32)(t - get(s, deadline)) > 0;
}
u32 table() { return entry::punch_sessions.get(); }
u32 server(u32 i) { return rd32(entry::punch_server_addrs + 4u * i); }
bool acked(u32 s, u32 seq) { return rd32(s + init_acked + 4u * seq) != 0; }

// The first session holding the cookie, or 0 (also once a shutdown is waiting).
u32 find_session(CpuContext& ctx, u32 wanted) {
    const u32 t = table();
    if (t == 0 || entry::punch_shutdown_pending.get() != 0) return 0;
    const i32 n = (i32)gcall<entry::net_array_count>(ctx, t);
    for (i32 i = 0; i < n; ++i) {
        const u32 s = gcall<entry::net_array_get>(ctx, t, (u32)i);
        if (get(s, cookie) == wanted) return s;
    }
    return 0;
}

void put_be16(u32 at, u16 v) { net_be16_put(at, v); }
u16 be16(u32 at) { return net_be16_at(at); }

// A socket address record: family 2, port (host order) and address (network order).
void make_address(u32 rec, u32 addr, u16 port) {
    guest_fill(rec, 0, net_sockaddr::size);
    set(rec, net_sockaddr::family, (u8)2);
    put_be16(net_sockaddr::port.at(rec), port);
    set(rec, net_sockaddr::addr, addr);
}
u32 address_of(u32 rec) { return get(rec, net_sockaddr::addr); }
u16 port_of(u32 rec) { return be16(net_sockaddr::port.at(rec)); }

// The packet header: magic, version, kind, cookie (big-endian); the body is cleared up to `length`.
void make_header(u32 pkt, u32 length, u8 kind, u32 session_cookie) {
    guest_fill(pkt, 0, length);
    guest_write_bytes(pkt + punch_packet::magic, kMagic, sizeof kMagic);
    set(pkt, punch_packet::version, PUNCH_VERSION);
    set(pkt, punch_packet::kind, kind);
    put_be16(pkt + punch_packet::cookie_high, (u16)(session_cookie >> 16));
    put_be16(pkt + punch_packet::cookie_low, (u16)session_cookie);
}

void send_to(CpuContext& ctx, i32 sock, u32 pkt, u32 length, u32 addr, u16 port) {
    GuestFrame frame(ctx, net_sockaddr::size);
    make_address(frame.at(0), addr, port);
    gsyscall<sys::sceNetInetSendto>(ctx, (u32)sock, pkt, length, 0u, frame.at(0), net_sockaddr::size);
}

bool from_server(u32 sender) {
    if (port_of(sender) != PUNCH_PORT) return false;
    const u32 a = address_of(sender);
    return a != 0 && (a == server(0) || a == server(1) || a == server(2));
}

// Hands the session's result to the game. The address record goes on the guest stack, so it
// stays put while the callback runs, whatever the callback does to the table.
void call_completion(CpuContext& ctx, u32 s) {
    GuestFrame frame(ctx, net_sockaddr::size);
    libc::memcpy(frame.at(0), s + result_addr, net_sockaddr::size);
    gcall_addr(ctx, get(s, completion_cb), (u32)get(s, result), (u32)get(s, result_socket), frame.at(0), get(s, user));
}

// Closes a session after its completion callback. Without a game socket, an own socket that
// was handed over as the result stays open: the game owns it now.
void close_after_completion(CpuContext& ctx, u32 session_cookie) {
    const u32 s = find_session(ctx, session_cookie);
    if (s == 0) return;
    if (get(s, game_socket) == -1 && get(s, own_socket) == get(s, result_socket)) set(s, own_socket, -1);
    gcall<entry::punch_close>(ctx, session_cookie);
}

// Enters and leaves a call that walks the table; a shutdown asked for meanwhile runs at the end.
struct Walk {
    CpuContext& ctx;
    explicit Walk(CpuContext& c) : ctx(c) { entry::punch_walk_depth.set(entry::punch_walk_depth.get() + 1); }
    ~Walk() {
        entry::punch_walk_depth.set(entry::punch_walk_depth.get() - 1);
        if (entry::punch_walk_depth.get() == 0 && entry::punch_shutdown_pending.get() != 0) {
            entry::punch_shutdown_pending.set(0);
            gcall<entry::punch_shutdown>(ctx);
        }
    }
};
}  // namespace

// ---- Server addresses -----------------------------------------------------------------------------
// a0 = host text; v0 = its IPv4 address (network order), or 0.
GUEST_FUNCTION_DIRECT(punch_resolve_host) {
    const u32 text = ctx.a0();
    const u32 a = gsyscall<sys::sceNetInetInetAddr>(ctx, text);
    if (a != 0xFFFFFFFFu) return void(ctx.v0() = a);
    const u32 host = gcall<entry::net_resolve_cached>(ctx, text);
    ctx.v0() = host == 0 ? 0u : rd32(rd32(get(host, host_entry::addr_list)));
}

// v0 = 1 when all three servers have an address. Those found stay; the missing ones are tried
// again at the next call.
GUEST_FUNCTION_DIRECT(punch_resolve_servers) {
    GuestFrame frame(ctx, HOST_ROOM);
    const u32 name = frame.at(0), config = entry::punch_config;
    for (u32 i = 0; i < 3; ++i) {
        if (server(i) != 0) continue;
        gcall<entry::libc_snprintf>(ctx, name, HOST_ROOM, config + punch_config::host_format, entry::net_game_name,
                                    config + punch_config::suffix + i * punch_config::suffix_room);
        wr32(entry::punch_server_addrs + 4u * i, gcall<entry::punch_resolve_host>(ctx, name));
    }
    ctx.v0() = server(0) != 0 && server(1) != 0 && server(2) != 0 ? 1u : 0u;
}

// ---- Local address and port ------------------------------------------------------------------------
// v0 = the console's address to announce: the first private one, else the last one seen that
// is not 127.0.0.1, else 0.
GUEST_FUNCTION_DIRECT(punch_local_address) {
    const u32 host = gcall<entry::net_local_host_entry>(ctx);
    u32 chosen = 0;
    if (host != 0) {
        const u32 list = get(host, host_entry::addr_list);
        LoopBound bound("punch_local_address", 256);
        for (u32 i = 0; list != 0 && rd32(list + 4u * i) != 0; ++i) {
            bound.step();
            const u32 at = rd32(list + 4u * i);
            const u32 a = rd32(at);
            if (a == LOOPBACK_WORD) continue;
            chosen = a;
            if (gcall<entry::net_addr_is_private>(ctx, at) != 0) break;
        }
    }
    ctx.v0() = chosen;
}

// a0 = socket; v0 = its local port as the two bytes of the socket address (network order), or
// 0 when the system cannot say.
GUEST_FUNCTION_DIRECT(punch_local_port) {
    GuestFrame frame(ctx, net_sockaddr::size + 4);
    const u32 rec = frame.at(0), len = frame.at(net_sockaddr::size);
    guest_fill(rec, 0, net_sockaddr::size);
    wr32(len, net_sockaddr::size);
    const i32 r = (i32)gsyscall<sys::sceNetInetGetsockname>(ctx, ctx.a0(), rec, len);
    ctx.v0() = r < 0 ? 0u : (u32)get(rec, net_sockaddr::port);
}

// ---- Sending ----------------------------------------------------------------------------------------
// a0 = session: every INIT not yet acknowledged (sequence 0 through the game socket, 1 to 3
// through the own socket), then the next resend in 500 ms.
GUEST_FUNCTION_DIRECT(punch_send_init) {
    const u32 s = ctx.a0();
    const u32 name_length = guest_strnlen(entry::net_game_name, NAME_ROOM - 1);
    const u32 length = 22u + name_length;
    GuestFrame frame(ctx, length);
    const u32 pkt = frame.at(0);
    const bool has_game_socket = get(s, game_socket) != -1;
    make_header(pkt, length, PUNCH_INIT, get(s, cookie));
    set(pkt, punch_packet::client_index, (u8)get(s, client_index));
    set(pkt, punch_init_body::has_game_socket, has_game_socket ? 1 : 0);
    wr32(pkt + punch_init_body::local_addr, gcall<entry::punch_local_address>(ctx));
    libc::memcpy(pkt + punch_init_body::name, entry::net_game_name, name_length);
    if (has_game_socket && !acked(s, 0)) {
        set(pkt, punch_packet::seq, 0);
        send_to(ctx, get(s, game_socket), pkt, length, server(0), PUNCH_PORT);
    }
    if (!acked(s, 1)) {
        set(pkt, punch_packet::seq, 1);
        send_to(ctx, get(s, own_socket), pkt, length, server(0), PUNCH_PORT);
    }
    const u32 port = gcall<entry::punch_local_port>(ctx, (u32)(has_game_socket ? get(s, game_socket) : get(s, own_socket)));
    wr16(pkt + punch_init_body::local_port, (u16)port);
    for (u32 seq = 2; seq < 4; ++seq) {
        if (acked(s, seq)) continue;
        set(pkt, punch_packet::seq, (u8)seq);
        send_to(ctx, get(s, own_socket), pkt, length, server(seq - 1), PUNCH_PORT);
    }
    set(s, retry_limit, INIT_RETRIES);
    set(s, deadline, now(ctx) + INIT_INTERVAL);
}

// a0 = session: a PING to the partner, then the next one in 700 ms.
GUEST_FUNCTION_DIRECT(punch_send_ping) {
    const u32 s = ctx.a0();
    GuestFrame frame(ctx, SHORT_PACKET);
    const u32 pkt = frame.at(0);
    make_header(pkt, SHORT_PACKET, PUNCH_PING, get(s, cookie));
    set(pkt, punch_ping_body::addr, get(s, partner_addr));
    put_be16(pkt + punch_ping_body::port, get(s, partner_port));
    set(pkt, punch_ping_body::heard, get(s, partner_heard));
    set(pkt, punch_ping_body::not_pinging, get(s, state) != PINGING ? 1 : 0);
    const i32 sock = get(s, game_socket) != -1 ? get(s, game_socket) : get(s, own_socket);
    send_to(ctx, sock, pkt, SHORT_PACKET, get(s, partner_addr), get(s, partner_port));
    set(s, deadline, now(ctx) + PING_INTERVAL);
    set(s, retry_limit, PING_RETRIES);
    if (get(s, partner_heard) == 1) set(s, heard_sent, (u8)1);
}

// a0 = session: the outcome to the first server.
GUEST_FUNCTION_DIRECT(punch_send_report) {
    const u32 s = ctx.a0();
    GuestFrame frame(ctx, REPORT_LENGTH);
    const u32 pkt = frame.at(0);
    make_header(pkt, REPORT_LENGTH, PUNCH_REPORT, get(s, cookie));
    set(pkt, punch_packet::client_index, (u8)get(s, client_index));
    set(pkt, punch_report_body::success, get(s, result) == 0 ? 1 : 0);
    wr32(pkt + punch_report_body::nat_type, get(entry::punch_config, punch_config::nat_type));
    wr32(pkt + punch_report_body::mapping, entry::punch_mapping.get());
    // The name up to its end; the rest of the field stays 0.
    libc::memcpy(pkt + punch_report_body::name, entry::net_game_name, guest_strnlen(entry::net_game_name, REPORT_NAME));
    send_to(ctx, get(s, own_socket), pkt, REPORT_LENGTH, server(0), PUNCH_PORT);
}

// a0 = session, a1 = the CONNECT's sender (a socket address).
GUEST_FUNCTION_DIRECT(punch_send_connect_ack) {
    const u32 s = ctx.a0(), to = ctx.a1();
    GuestFrame frame(ctx, PACKET);
    const u32 pkt = frame.at(0);
    make_header(pkt, PACKET, PUNCH_CONNECT_ACK, get(s, cookie));
    set(pkt, punch_packet::client_index, (u8)get(s, client_index));
    send_to(ctx, get(s, own_socket), pkt, PACKET, address_of(to), port_of(to));
}

// ---- Session table ----------------------------------------------------------------------------------
// v0 = a new all-zero session at the end of the table (made on first use), or 0.
GUEST_FUNCTION_DIRECT(punch_new_session) {
    if (table() == 0) entry::punch_sessions.set(gcall<entry::net_array_new>(ctx, punch_session::size, 4u, 0u));
    const u32 t = table();
    if (t == 0) return void(ctx.v0() = 0);
    GuestFrame frame(ctx, punch_session::size);
    guest_fill(frame.at(0), 0, punch_session::size);
    const u32 before = gcall<entry::net_array_count>(ctx, t);
    gcall<entry::net_array_append>(ctx, t, frame.at(0));
    if (gcall<entry::net_array_count>(ctx, t) == before) return void(ctx.v0() = 0);
    ctx.v0() = gcall<entry::net_array_get>(ctx, t, before);
}

// a0 = session (an address in the table).
GUEST_FUNCTION_DIRECT(punch_remove_session) {
    const u32 t = table(), s = ctx.a0();
    if (t == 0) return;
    gcall<entry::net_array_remove_at>(ctx, t, (s - get(t, net_array::data)) / punch_session::size);
}

// ---- Public operations ------------------------------------------------------------------------------
// a0 = game socket or -1, a1 = cookie, a2 = client index, a3 = progress callback, t0 = completion
// callback, t1 = user data. v0 = 0 started, 1 no session record, 2 service unavailable or no
// socket, 3 servers not resolved.
GUEST_FUNCTION_DIRECT(punch_start) {
    const u32 game = ctx.a0(), session_cookie = ctx.a1(), index = ctx.a2(), progress = ctx.a3(), completion = ctx.t0(),
              user_data = ctx.t1();
    if (entry::net_avail_status.get() != 1) return void(ctx.v0() = 2);
    if (gcall<entry::punch_resolve_servers>(ctx) == 0) return void(ctx.v0() = 3);
    const u32 s = gcall<entry::punch_new_session>(ctx);
    if (s == 0) return void(ctx.v0() = 1);
    set(s, game_socket, (i32)game);
    set(s, cookie, session_cookie);
    set(s, client_index, (i32)index);
    set(s, progress_cb, progress);
    set(s, completion_cb, completion);
    set(s, user, user_data);
    set(s, own_socket, (i32)gsyscall<sys::sceNetInetSocket>(ctx, 2u, 2u, 17u));
    set(s, result, NO_RESULT);
    set(s, retry_count, 0);
    set(s, retry_limit, 0);
    set(s, partner_addr, 0u);
    set(s, partner_port, (u16)0);
    set(s, partner_heard, (u8)0);
    set(s, heard_sent, (u8)0);
    if (get(s, own_socket) == -1) {
        gcall<entry::punch_remove_session>(ctx, s);
        return void(ctx.v0() = 2);
    }
    gcall<entry::punch_send_init>(ctx, s);
    ctx.v0() = 0;
}

// a0 = cookie: the first session holding it closes its own socket and is marked closed.
GUEST_FUNCTION_DIRECT(punch_close) {
    const u32 s = find_session(ctx, ctx.a0());
    if (s == 0) return;
    if (get(s, own_socket) != -1) gsyscall<sys::sceNetInetClose>(ctx, (u32)get(s, own_socket));
    set(s, own_socket, -1);
    set(s, state, (i32)CLOSED);
}

// Frees the table without closing sockets or calling anyone; inside a think or a packet it
// waits until that call is done.
GUEST_FUNCTION_DIRECT(punch_shutdown) {
    if (entry::punch_walk_depth.get() != 0) return void(entry::punch_shutdown_pending.set(1));
    const u32 t = table();
    if (t != 0) gcall<entry::net_array_free>(ctx, t);
    entry::punch_sessions.set(0);
}

// a0 = data; v0 = 1 when it begins with the packet magic.
GUEST_FUNCTION_DIRECT(punch_magic_ok) {
    const u32 data = ctx.a0();
    u32 ok = 1;
    for (u32 i = 0; i < sizeof kMagic; ++i)
        if (rd8(data + i) != kMagic[i]) ok = 0;
    ctx.v0() = ok;
}

// ---- Outcome ----------------------------------------------------------------------------------------
// a0 = session, a1 = result, a2 = socket, a3 = address record or 0. Results 1 and 2 reach the
// game at once; the others are reported to the server first.
GUEST_FUNCTION_DIRECT(punch_finish) {
    const u32 s = ctx.a0(), outcome = ctx.a1(), sock = ctx.a2(), rec = ctx.a3();
    set(s, result, (i32)outcome);
    set(s, result_socket, (i32)sock);
    if (rec != 0) libc::memcpy(s + result_addr, rec, net_sockaddr::size);
    if (outcome == 1 || outcome == 2) {
        const u32 session_cookie = get(s, cookie);
        set(s, state, (i32)CONNECTED);
        call_completion(ctx, s);
        gcall<entry::punch_close>(ctx, session_cookie);
        return;
    }
    gcall<entry::punch_send_report>(ctx, s);
    set(s, state, (i32)REPORTING);
    set(s, retry_limit, REPORT_RETRIES);
    set(s, deadline, now(ctx) + REPORT_INTERVAL);
    set(s, retry_count, 0);
}

// ---- Received datagrams -----------------------------------------------------------------------------
// a0 = session, a1 = packet copy (20 bytes), a2 = sender. Only the rendezvous servers are heard.
GUEST_FUNCTION_DIRECT(punch_on_connect) {
    const u32 s = ctx.a0(), pkt = ctx.a1(), sender = ctx.a2();
    if (!from_server(sender)) return;
    const u8 error = get(pkt, punch_ping_body::error);
    if (error == 0) gcall<entry::punch_send_connect_ack>(ctx, s, sender);
    const i32 st = get(s, state);
    if (st != INIT && st != WAIT_PARTNER) return;
    if (error != 0) {
        gcall<entry::punch_finish>(ctx, s, error == 1 ? 1u : error == 2 ? 2u : 4u, NO_SOCKET, 0u);
        return;
    }
    const u32 session_cookie = get(s, cookie);
    set(s, partner_addr, get(pkt, punch_ping_body::addr));
    set(s, partner_port, be16(pkt + punch_ping_body::port));
    set(s, state, (i32)PINGING);
    set(s, retry_count, 0);
    gcall_addr(ctx, get(s, progress_cb), 2u, get(s, user));
    if (const u32 again = find_session(ctx, session_cookie)) gcall<entry::punch_send_ping>(ctx, again);
}

// a0 = session, a1 = packet copy (20 bytes), a2 = sender. Only the address the server announced
// is heard (from any port: routers remap ports).
GUEST_FUNCTION_DIRECT(punch_on_ping) {
    const u32 s = ctx.a0(), pkt = ctx.a1(), sender = ctx.a2();
    const i32 st = get(s, state);
    if (st <= WAIT_PARTNER || address_of(sender) != get(s, partner_addr)) return;
    set(s, partner_addr, address_of(sender));
    set(s, partner_port, port_of(sender));
    set(s, partner_heard, (u8)1);
    if (get(pkt, punch_ping_body::heard) == 0) {
        gcall<entry::punch_send_ping>(ctx, s);
    } else if (st == PINGING) {
        if (get(s, heard_sent) == 0) gcall<entry::punch_send_ping>(ctx, s);
        set(s, state, (i32)CONNECTED);
        set(s, deadline, now(ctx) + CONNECTED_WAIT);
    } else if (get(pkt, punch_ping_body::not_pinging) == 0) {
        gcall<entry::punch_send_ping>(ctx, s);
    }
}

// a0 = session, a1 = packet copy (21 bytes), a2 = sender.
GUEST_FUNCTION_DIRECT(punch_on_other) {
    const u32 s = ctx.a0(), pkt = ctx.a1(), sender = ctx.a2();
    const u8 kind = get(pkt, punch_packet::kind);
    if (kind == PUNCH_ADDRESS_CHECK) {
        // Answered to any sender (a server may check from another port); no state changes.
        set(pkt, punch_packet::kind, (u8)PUNCH_ADDRESS_REPLY);
        gsyscall<sys::sceNetInetSendto>(ctx, (u32)get(s, own_socket), pkt, PACKET, 0u, sender, net_sockaddr::size);
        return;
    }
    if ((kind != PUNCH_INIT_ACK && kind != PUNCH_REPORT_ACK) || !from_server(sender)) return;
    const u32 session_cookie = get(s, cookie);
    if (kind == PUNCH_INIT_ACK) {
        const u8 seq = get(pkt, punch_packet::seq);
        if (seq >= 4) return;
        wr32(s + init_acked + 4u * seq, 1);
        const bool all = acked(s, 1) && acked(s, 2) && acked(s, 3) && (get(s, game_socket) == -1 || acked(s, 0));
        if (get(s, state) != INIT || !all) return;
        set(s, state, (i32)WAIT_PARTNER);
        set(s, deadline, now(ctx) + PARTNER_WAIT);
        gcall_addr(ctx, get(s, progress_cb), 1u, get(s, user));
        return;
    }
    // The server has the report (or never saw a result): the session ends here. Without a
    // result there is no socket to hand over.
    set(s, state, (i32)REPORTED);
    if (get(s, result) == NO_RESULT) set(s, result_socket, -1);
    call_completion(ctx, s);
    close_after_completion(ctx, session_cookie);
}

// a0 = data, a1 = length, a2 = sender's socket address: one datagram for the session whose
// cookie it carries; anything short, foreign or unknown is dropped.
GUEST_FUNCTION_DIRECT(punch_handle_packet) {
    const u32 data = ctx.a0(), sender_in = ctx.a2();
    const i32 length = (i32)ctx.a1();
    if (length < (i32)SHORT_PACKET || gcall<entry::punch_magic_ok>(ctx, data) == 0) return;
    const u8 kind = get(data, punch_packet::kind);
    const u32 need = kind == PUNCH_CONNECT || kind == PUNCH_PING ? SHORT_PACKET : PACKET;
    if (length < (i32)need) return;
    Walk walk(ctx);
    GuestFrame frame(ctx, PACKET + net_sockaddr::size);
    const u32 pkt = frame.at(0), sender = frame.at(PACKET);
    guest_fill(pkt, 0, PACKET);
    libc::memcpy(pkt, data, need);
    libc::memcpy(sender, sender_in, net_sockaddr::size);
    const u32 s = find_session(ctx, (u32)be16(pkt + punch_packet::cookie_high) << 16 | be16(pkt + punch_packet::cookie_low));
    if (s == 0) return;
    if (kind == PUNCH_CONNECT)
        gcall<entry::punch_on_connect>(ctx, s, pkt, sender);
    else if (kind == PUNCH_PING)
        gcall<entry::punch_on_ping>(ctx, s, pkt, sender);
    else if (kind == PUNCH_INIT_ACK || kind == PUNCH_ADDRESS_CHECK || kind == PUNCH_REPORT_ACK)
        gcall<entry::punch_on_other>(ctx, s, pkt, sender);
}

// ---- Stepping ---------------------------------------------------------------------------------------
// a0 = session: reads what arrived (a bounded number of datagrams), then runs its timers.
GUEST_FUNCTION_DIRECT(punch_session_step) {
    u32 s = ctx.a0();
    const u32 session_cookie = get(s, cookie);
    if (get(s, state) == CLOSED) return void(gcall<entry::punch_remove_session>(ctx, s));
    if (get(s, own_socket) != -1) {
        GuestFrame frame(ctx, net_sockaddr::size + 4);
        const u32 sender = frame.at(0), len = frame.at(net_sockaddr::size);
        for (u32 reads = 0; reads < READS_PER_STEP; ++reads) {
            if (gcall<entry::net_socket_readable>(ctx, (u32)get(s, own_socket)) == 0) break;
            guest_fill(sender, 0, net_sockaddr::size);
            wr32(len, net_sockaddr::size);
            const i32 n = (i32)gsyscall<sys::sceNetInetRecvfrom>(ctx, (u32)get(s, own_socket), entry::punch_recv_buffer,
                                                                 RECV_ROOM, 0u, sender, len);
            if (n < 0) break;
            gcall<entry::punch_handle_packet>(ctx, entry::punch_recv_buffer, (u32)n, sender);
            s = find_session(ctx, session_cookie);
            if (s == 0 || get(s, state) == CLOSED || get(s, own_socket) == -1) return;
        }
    }
    i32 st = get(s, state);
    if ((st == INIT || st == PINGING) && expired(ctx, s)) {
        if (get(s, retry_count) > get(s, retry_limit)) {
            gcall<entry::punch_finish>(ctx, s, st == PINGING ? 3u : 2u, NO_SOCKET, 0u);
            s = find_session(ctx, session_cookie);
            if (s == 0) return;
        } else {
            set(s, retry_count, get(s, retry_count) + 1);
            if (st == INIT)
                gcall<entry::punch_send_init>(ctx, s);
            else
                gcall<entry::punch_send_ping>(ctx, s);
        }
    }
    st = get(s, state);
    if (st == CONNECTED && expired(ctx, s)) {
        GuestFrame frame(ctx, net_sockaddr::size);
        make_address(frame.at(0), get(s, partner_addr), get(s, partner_port));
        const i32 sock = get(s, game_socket) != -1 ? get(s, game_socket) : get(s, own_socket);
        gcall<entry::punch_finish>(ctx, s, 0u, (u32)sock, frame.at(0));
        s = find_session(ctx, session_cookie);
        if (s == 0) return;
    }
    st = get(s, state);
    if (st == WAIT_PARTNER && expired(ctx, s)) {
        gcall<entry::punch_finish>(ctx, s, 1u, NO_SOCKET, 0u);
        s = find_session(ctx, session_cookie);
        if (s == 0) return;
    }
    st = get(s, state);
    if (st == REPORTING && expired(ctx, s)) {
        if (get(s, retry_count) > get(s, retry_limit)) {
            call_completion(ctx, s);
            close_after_completion(ctx, session_cookie);
        } else {
            gcall<entry::punch_send_report>(ctx, s);
            set(s, retry_count, get(s, retry_count) + 1);
            set(s, deadline, now(ctx) + REPORT_INTERVAL);
        }
    }
}

// One step for every session, from the last to the first.
GUEST_FUNCTION_DIRECT(punch_think) {
    Walk walk(ctx);
    for (i32 i = table() == 0 ? -1 : (i32)gcall<entry::net_array_count>(ctx, table()) - 1; i >= 0; --i) {
        if (table() == 0 || entry::punch_shutdown_pending.get() != 0) break;
        if (i >= (i32)gcall<entry::net_array_count>(ctx, table())) continue;
        gcall<entry::punch_session_step>(ctx, gcall<entry::net_array_get>(ctx, table(), (u32)i));
    }
}
