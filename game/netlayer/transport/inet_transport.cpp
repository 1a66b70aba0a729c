// The transport class for infrastructure mode: one UDP socket of the console's inet library,
// bound to a port it picks (the host's well-known one, or a random one for a client, with a run
// of fallbacks), read without blocking once per frame and written only when writable; and the
// two texts that turn an IPv4 address and port into words and back.
#include <cstring>
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/netlayer/platform/adhoc.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlib/entries.h"
#include "game/netlib/netlib.h"

using namespace nettransport;

namespace {
constexpr u32 AF_INET = 2, SOCK_DGRAM = 2, IPPROTO_UDP = 17;
constexpr u32 SOL_SOCKET = 0xFFFF, SO_BROADCAST = 0x20;
constexpr u32 ERR_ADDRESS_IN_USE = 112;
constexpr u32 SELECT_WIDTH = 256;          // descriptors a select set covers
constexpr u32 CLIENT_PORT_FIRST = 0xC000;  // a client's random port: 49152 .. 54999
constexpr u32 CLIENT_PORT_SPAN = 5848;
constexpr u32 FALLBACK_RUN = 64;           // ports tried after the first fallback one
constexpr u32 TEXT_WORK = 32;              // an address text with its port, terminator included
constexpr u32 TEXT_OUT = 22;

// The 16-byte socket address of the inet library.
namespace sockaddr_in {
constexpr Field<u8, 0> length;
constexpr Field<u8, 1> family;
constexpr Field<u16, 2> port_be;
constexpr Field<u32, 4> address;
constexpr Field<u32, 8> zero0;
constexpr Field<u32, 12> zero1;
constexpr u32 size = 16;
static_assert(fields_fit(size, length, family, port_be, address, zero0, zero1));
}  // namespace sockaddr_in

u16 swap16(u32 v) { return (u16)(((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu)); }

void put_sockaddr(u32 at, u32 address, u32 port) {
    set(at, sockaddr_in::length, (u8)0);
    set(at, sockaddr_in::family, (u8)AF_INET);
    set(at, sockaddr_in::port_be, swap16(port));
    set(at, sockaddr_in::address, address);
    set(at, sockaddr_in::zero0, 0u);
    set(at, sockaddr_in::zero1, 0u);
}

// A select set (32 bytes) holding only `socket`; false for a descriptor the set cannot hold.
bool put_select_set(u32 at, i32 socket) {
    for (u32 i = 0; i < SELECT_WIDTH / 8; i += 4) wr32(at + i, 0u);
    if (socket < 0 || (u32)socket >= SELECT_WIDTH) return false;
    wr32(at + 4u * ((u32)socket / 32u), 1u << ((u32)socket % 32u));
    return true;
}

// Nonzero when something waits on the socket (read) or it can take a datagram (write).
i32 socket_ready(CpuContext& ctx, i32 socket, bool write) {
    GuestFrame frame(ctx, SELECT_WIDTH / 8 + 8);
    const u32 fds = frame.base(), timeout = frame.at(SELECT_WIDTH / 8);
    if (!put_select_set(fds, socket)) return 0;
    set(timeout, net_timeval::seconds, 0u);
    set(timeout, net_timeval::microseconds, 0u);
    return (i32)gsyscall<sys::sceNetInetSelect>(ctx, SELECT_WIDTH, write ? 0u : fds, write ? fds : 0u, 0u, timeout);
}

u32 last_errno(CpuContext& ctx) { return gsyscall<sys::sceNetInetGetErrno>(ctx); }
}  // namespace

// The inet class's table of operations is the image's; its eight words hold the image's own
// addresses of the base destructors and of the socket operations below.
GUEST_IMAGE_SLOT(inet_transport_vtable, 0x00, container_object_base_dtor)
GUEST_IMAGE_SLOT(inet_transport_vtable, 0x04, nettransport_delete)
GUEST_IMAGE_SLOT(inet_transport_vtable, 0x08, inet_transport_last_error)
GUEST_IMAGE_SLOT(inet_transport_vtable, 0x0C, inet_transport_open)
GUEST_IMAGE_SLOT(inet_transport_vtable, 0x10, inet_transport_close)
GUEST_IMAGE_SLOT(inet_transport_vtable, 0x14, inet_transport_poll)
GUEST_IMAGE_SLOT(inet_transport_vtable, 0x18, inet_transport_send)
GUEST_IMAGE_SLOT(inet_transport_vtable, 0x1C, inet_transport_set_broadcast)

// a0 transport: v0 = the inet library's last error number.
GUEST_FUNCTION_ENTRY_UNKNOWN(inet_transport_last_error) { ctx.v0() = last_errno(ctx); }

// a0 transport, a1 local address (8 bytes), a2 where the port is (u16). A port of 0 there is
// chosen here and written back: the host's well-known one, else a random one; a busy chosen port
// moves on through the fallback run. A port the caller named is bound or nothing is. v0 = 1 when
// the socket is bound.
GUEST_FUNCTION_ENTRY_UNKNOWN(inet_transport_open) {
    const u32 tr = ctx.a0(), local = ctx.a1(), port_at = ctx.a2();
    const u32 local0 = get(local, netaddr::word0), local1 = get(local, netaddr::word1);
    bool chosen = false;
    u32 p = rd16(port_at);
    if (p == 0) {
        game_rng_step(entry::rng_second);  // the game's step stays; the port itself is secure
        const u32 x = net_secure_word();
        p = get(tr, fixed_port) != 0 ? (u32)entry::net_host_port.get() : CLIENT_PORT_FIRST + (x >> 1) % CLIENT_PORT_SPAN;
        wr16(port_at, (u16)p);
        chosen = true;
    }
    const u32 first_fallback = entry::net_fallback_port.get(), last_fallback = first_fallback + FALLBACK_RUN;
    GuestFrame frame(ctx, sockaddr_in::size + 4);
    const u32 sa = frame.base(), sa_len = frame.at(sockaddr_in::size);
    for (;;) {
        set(tr, address0, local0);
        wr32(address0.at(tr) + 4, local1);
        set(tr, socket, -1);
        set(tr, port, (u16)p);
        set(tr, spare18, (u8)0);
        set(tr, failed, (u8)0);
        set(tr, open, (u8)0);
        const i32 s = (i32)gsyscall<sys::sceNetInetSocket>(ctx, AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        set(tr, socket, s);
        if (s == -1) {
            last_errno(ctx);
            ctx.v0() = 0;
            return;
        }
        put_sockaddr(sa, 0u, p);
        if ((i32)gsyscall<sys::sceNetInetBind>(ctx, (u32)s, sa, sockaddr_in::size) != -1) break;
        const u32 error = last_errno(ctx);
        gsyscall<sys::sceNetInetClose>(ctx, (u32)s);
        set(tr, socket, -1);
        if (!chosen || error != ERR_ADDRESS_IN_USE) {
            ctx.v0() = 0;
            return;
        }
        if (p == entry::net_host_port.get() && p != first_fallback) p = first_fallback;
        else if (p >= last_fallback) {
            ctx.v0() = 0;
            return;
        } else p += 1;
        wr16(port_at, (u16)p);
    }
    wr32(sa_len, sockaddr_in::size);
    put_sockaddr(sa, 0u, 0u);
    gsyscall<sys::sceNetInetGetsockname>(ctx, (u32)get(tr, socket), sa, sa_len);
    set(tr, address0, get(sa, sockaddr_in::address));
    set(tr, address4, (u16)0);
    set(tr, port, swap16(get(sa, sockaddr_in::port_be)));
    set(tr, open, (u8)1);
    set(tr, accepting, (u8)0);
    set(tr, in_use, 0u);
    gcall<entry::netplat_open_notify>(ctx, tr);
    ctx.v0() = 1;
}

// a0 transport.
GUEST_FUNCTION_ENTRY_UNKNOWN(inet_transport_close) {
    const u32 tr = ctx.a0();
    if (get(tr, open) == 0) return;
    gsyscall<sys::sceNetInetClose>(ctx, (u32)get(tr, socket));
    set(tr, open, (u8)0);
}

// a0 transport, a1 address (8 bytes), a2 port: an earlier datagram to that machine found nobody
// listening. The channel is looked up and left to its own time-out.
GUEST_FUNCTION_DIRECT(inet_transport_on_reset) {
    ctx.v0() = gcall<entry::nettransport_find_channel>(ctx, ctx.a0(), ctx.a1(), ctx.a2() & 0xFFFFu);
}

// a0 transport: hands the waiting datagrams to the reception, at most a fixed number per call so
// a flood cannot hold the frame; a datagram the reception turns down does not stop the others.
// v0 = 1 when nothing more waits, 0 when the poll stopped before that.
GUEST_FUNCTION_ENTRY_UNKNOWN(inet_transport_poll) {
    const u32 tr = ctx.a0();
    // One spare byte after the largest datagram: its reader may look for a terminator there.
    GuestFrame frame(ctx, netwire::RECEIVE_MAX + 4 + sockaddr_in::size + 4 + 8);
    const u32 buf = frame.base(), from = frame.at(netwire::RECEIVE_MAX + 4);
    const u32 from_len = from + sockaddr_in::size, sender = from_len + 4;
    for (u32 n = 0; n < netwire::POLL_MAX; ++n) {
        if (get(tr, open) == 0 || socket_ready(ctx, get(tr, socket), false) <= 0) {
            ctx.v0() = 1;
            return;
        }
        wr32(from_len, sockaddr_in::size);
        put_sockaddr(from, 0u, 0u);
        const i32 r = (i32)gsyscall<sys::sceNetInetRecvfrom>(ctx, (u32)get(tr, socket), buf, netwire::RECEIVE_MAX, 0u,
                                                            from, from_len);
        set(sender, netaddr::word0, get(from, sockaddr_in::address));
        set(sender, netaddr::word1, 0u);
        const u32 sender_port = swap16(get(from, sockaddr_in::port_be));
        if (r != -1) {
            const u32 len = (u32)r <= netwire::RECEIVE_MAX ? (u32)r : netwire::RECEIVE_MAX;
            wr8(buf + len, 0);
            gcall<entry::net_datagram_receive>(ctx, tr, buf, len, sender, sender_port);
            continue;
        }
        const u32 error = last_errno(ctx);
        if (error == nettransport_ops::ERR_CONN_RESET) {
            gcall<entry::inet_transport_on_reset>(ctx, tr, sender, sender_port);
            continue;
        }
        if (error == nettransport_ops::ERR_TOO_LONG) continue;  // larger than the buffer: gone
        gcall<entry::nettransport_fail>(ctx, tr);
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = 0;
}

// a0 transport, a1 NetDatagramRequest: v0 = 1 when it went out. A socket that cannot take it at
// once loses the datagram.
GUEST_FUNCTION_ENTRY_UNKNOWN(inet_transport_send) {
    const u32 tr = ctx.a0(), req = ctx.a1();
    const i32 n = socket_ready(ctx, get(tr, socket), true);
    if (n == -1 || n == 0) {
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = gcall<entry::netplat_send>(ctx, tr, req) & 0xFFu;
}

// a0 transport, a1 byte: broadcast sending on or off.
GUEST_FUNCTION_ENTRY_UNKNOWN(inet_transport_set_broadcast) {
    const u32 tr = ctx.a0();
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), (ctx.a1() & 0xFFu) != 0 ? 1u : 0u);
    gsyscall<sys::sceNetInetSetsockopt>(ctx, (u32)get(tr, socket), SOL_SOCKET, SO_BROADCAST, frame.base(), 4u);
}

// a0 text "a.b.c.d" or "a.b.c.d:port", a1 where the address word goes, a2 where the port goes
// (either may be 0). A text that is no address gives 0; a port above 65535 gives 0. A text too
// long for the work buffer is refused whole: address and port 0.
GUEST_FUNCTION_DIRECT(inet_text_to_address) {
    const u32 text = ctx.a0(), address_out = ctx.a1(), port_out = ctx.a2();
    u32 address = 0, port = 0;
    char work[TEXT_WORK + 1] = {};
    const std::size_t n = text != 0 ? guest_read_cstr(text, work, sizeof work) : 0;
    if (n > 0 && n < TEXT_WORK) {
        GuestFrame frame(ctx, TEXT_WORK);
        const u32 w = frame.base();
        if (char* colon = std::strchr(work, ':')) {
            guest_write_bytes(w, colon + 1, (u32)std::strlen(colon + 1) + 1);
            const u32 value = gcall<entry::libc_atoi>(ctx, w);
            if (value <= 0xFFFFu) port = value;
            *colon = 0;
        }
        guest_write_bytes(w, work, (u32)std::strlen(work) + 1);
        address = gsyscall<sys::sceNetInetInetAddr>(ctx, w);
        if (address == 0xFFFFFFFFu) address = 0;
    }
    if (address_out != 0) wr32(address_out, address);
    if (port_out != 0) wr16(port_out, (u16)port);
}

// a0 IPv4 address word, a1 port: v0 = the text buffer, which holds the dotted address, a colon and
// the decimal port, always ended. The wording is ours (CONTRIBUTING.md, "Our choices where the
// behaviour is left open"): the longest address with the longest port makes 21 characters, so the
// buffer always holds the whole text. The port (16 bits) goes through the formatter's plain
// decimal conversion.
GUEST_FUNCTION_DIRECT(inet_address_to_text) {
    static constexpr char FORMAT[] = "%s:%d";
    const u32 port = ctx.a1() & 0xFFFFu;
    const u32 dotted = gcall<entry::inet_addr_to_text>(ctx, ctx.a0());
    GuestFrame format(ctx, sizeof FORMAT);
    guest_write_bytes(format.at(0), FORMAT, sizeof FORMAT);
    gcall<entry::text_printf>(ctx, u32{entry::inet_text_buffer}, format.at(0), TEXT_OUT, 1u, dotted, port);
    ctx.v0() = entry::inet_text_buffer;
}
