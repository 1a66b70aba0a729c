// The service availability check: one UDP request to the availability service, resent once, whose
// reply decides whether the game's online services may be used (net_avail_status 1).
#include "game/netlib/netlib.h"
#include "game/libc/entries.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 AVAIL_PORT = 27900;
constexpr u32 NAME_ROOM = 64;        // net_game_name and net_avail_host
constexpr u32 MAX_IDENTIFIER = avail_check::request_room - 6;  // type byte, 4 zero bytes, NUL
constexpr u32 REQUEST_TYPE = 9;
constexpr u32 RESEND_AFTER_MS = 2000;
constexpr u32 REPLY_ROOM = 64;
constexpr u32 REPLY_MIN = 7;         // prefix and flags
constexpr u32 PREFIX_BYTES = 3;
constexpr u32 REPLY_FLAGS = PREFIX_BYTES;  // a big-endian word after the prefix
// The request: its type byte, four zero bytes, the identifier and its terminator.
constexpr u32 REQUEST_TYPE_AT = 0, REQUEST_ZERO_WORD = 1, REQUEST_IDENT = 5;
constexpr u32 SOCKADDR_BYTES = net_sockaddr::size;

constexpr i32 STATUS_NONE = 0, STATUS_AVAILABLE = 1, STATUS_REFUSED = 2, STATUS_REFUSED_OTHER = 3;

u32 check() { return entry::net_avail; }
u32 server() { return entry::net_avail + avail_check::server; }
i32 check_socket() { return get(check(), avail_check::socket); }

i32 finish(CpuContext& ctx, i32 status) {
    entry::net_avail_status.set(status);
    ctx.v0() = (u32)status;
    return status;
}
}  // namespace

// Puts the prepared request on the wire and records when. A send that fails goes unnoticed here:
// the later resend and the time-out deal with it.
GUEST_FUNCTION_DIRECT(net_avail_send_request) {
    const u32 c = check();
    gsyscall<sys::sceNetInetSendto>(ctx, (u32)check_socket(), c + avail_check::request, get(c, avail_check::request_length), 0u,
                                    server(), SOCKADDR_BYTES);
    set(c, avail_check::sent_at, gcall<entry::net_now_ms>(ctx));
}

// a0 = the game identifier; v0 = 0 when the request went out, -1 when not. The status is left
// as it is. An identifier longer than the request can carry (58 characters), or a service host
// name that does not fit its 64 bytes, is refused (the copies would overrun their fields).
GUEST_FUNCTION_DIRECT(net_avail_check_start) {
    const u32 ident = ctx.a0();
    const u32 c = check();
    const u32 n = gcall<entry::libc_strlen>(ctx, ident);
    if (n > MAX_IDENTIFIER) {
        log_printf("net_avail_check_start: game identifier of %u characters refused (at most %u)", n, MAX_IDENTIFIER);
        set(c, avail_check::socket, -1);
        return void(ctx.v0() = 0xFFFFFFFFu);
    }
    gcall<entry::libc_strcpy>(ctx, entry::net_game_name, ident);
    set(c, avail_check::socket, -1);
    const u32 host = entry::net_avail_host;
    if (rd8(host) == 0) {
        const i32 len = (i32)gcall<entry::libc_snprintf>(ctx, host, NAME_ROOM, entry::net_avail_host_format, ident);
        if (len < 0 || (u32)len >= NAME_ROOM) {
            log_printf("net_avail_check_start: service host name of %d characters does not fit", len);
            wr8(host, 0);
            return void(ctx.v0() = 0xFFFFFFFFu);
        }
    }
    if (gcall<entry::net_sockaddr_from_host>(ctx, host, AVAIL_PORT, server()) == 0) return void(ctx.v0() = 0xFFFFFFFFu);
    constexpr u32 FAMILY_INET = 2, TYPE_DATAGRAM = 2, PROTOCOL_UDP = 17;
    const i32 sock = (i32)gsyscall<sys::sceNetInetSocket>(ctx, FAMILY_INET, TYPE_DATAGRAM, PROTOCOL_UDP);
    set(c, avail_check::socket, sock);
    if (sock == -1) return void(ctx.v0() = 0xFFFFFFFFu);
    const u32 req = c + avail_check::request;
    wr8(req + REQUEST_TYPE_AT, (u8)REQUEST_TYPE);
    wr32(req + REQUEST_ZERO_WORD, 0);  // unaligned
    gcall<entry::libc_strcpy>(ctx, req + REQUEST_IDENT, ident);
    set(c, avail_check::request_length, n + 6u);
    gcall<entry::net_avail_send_request>(ctx);
    set(c, avail_check::resends, 0u);
    ctx.v0() = 0;
}

// a0 = reply, a1 = its received length, a2 = sender's socket address, a3 = where the flags go.
// v0 = 0 for a reply of the service (flags stored), 1 for anything else.
GUEST_FUNCTION_DIRECT(net_avail_parse_reply) {
    const u32 reply = ctx.a0(), sender = ctx.a2(), flags = ctx.a3();
    const i32 len = (i32)ctx.a1();
    const bool ok = len >= (i32)REPLY_MIN &&
                    gcall<entry::libc_memcmp>(ctx, sender + net_sockaddr::addr_low.offset, server() + net_sockaddr::addr_low.offset, 4u) == 0 &&
                    get(sender, net_sockaddr::port) == get(server(), net_sockaddr::port) &&
                    gcall<entry::libc_memcmp>(ctx, reply, entry::net_avail_reply_prefix, PREFIX_BYTES) == 0;
    if (!ok) return void(ctx.v0() = 1);
    wr32(flags, net_be32_at(reply + REPLY_FLAGS));
    ctx.v0() = 0;
}

// v0 = 0 while waiting, else the settled status (1 available, 2 or 3 refused), also stored in
// net_avail_status. A service that never answers, and a check that did not start, count as
// available: the game relies on that; both are logged.
GUEST_FUNCTION_DIRECT(net_avail_check_think) {
    const u32 c = check();
    const i32 sock = check_socket();
    if (sock == -1) {
        log_printf("net_avail_check_think: no availability check running; online services allowed");
        return void(finish(ctx, STATUS_AVAILABLE));
    }
    if (gcall<entry::net_socket_readable>(ctx, (u32)sock) != 0) {
        GuestFrame frame(ctx, REPLY_ROOM + SOCKADDR_BYTES + 8);
        const u32 buf = frame.at(0), from = frame.at(REPLY_ROOM), from_len = frame.at(REPLY_ROOM + SOCKADDR_BYTES),
                  flags = from_len + 4;
        wr32(from_len, SOCKADDR_BYTES);
        const u32 got = gsyscall<sys::sceNetInetRecvfrom>(ctx, (u32)sock, buf, REPLY_ROOM, 0u, from, from_len);
        if (gcall<entry::net_avail_parse_reply>(ctx, buf, got, from, flags) == 0) {
            gsyscall<sys::sceNetInetClose>(ctx, (u32)sock);
            const u32 f = rd32(flags);
            return void(finish(ctx, (f & 1u) ? STATUS_REFUSED : (f & 2u) ? STATUS_REFUSED_OTHER : STATUS_AVAILABLE));
        }
    }
    const u32 now = gcall<entry::net_now_ms>(ctx);
    if (get(c, avail_check::sent_at) + RESEND_AFTER_MS >= now) return void(ctx.v0() = 0);
    if (get(c, avail_check::resends) == 1) {
        gsyscall<sys::sceNetInetClose>(ctx, (u32)sock);
        log_printf("net_avail_check_think: the availability service did not answer; online services allowed");
        return void(finish(ctx, STATUS_AVAILABLE));
    }
    gcall<entry::net_avail_send_request>(ctx);
    set(c, avail_check::resends, get(c, avail_check::resends) + 1u);
    ctx.v0() = 0;
}

// Stops a running check: its socket is closed and the status goes back to 0.
GUEST_FUNCTION_DIRECT(net_avail_check_cancel) {
    const i32 sock = check_socket();
    if (sock == -1) return;
    gsyscall<sys::sceNetInetClose>(ctx, (u32)sock);
    entry::net_avail_status.set(STATUS_NONE);
    set(check(), avail_check::socket, -1);
}
