// The ad hoc transport class (one PDP socket addressed by MAC), the factory that picks the ad hoc
// or the inet class for the network kind in use, the one send both classes share, and the texts
// that turn an address record and port into words and back.
#include <cstring>
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/adhoc.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/netlib/netlib.h"

using namespace nettransport;

namespace {
constexpr u32 PDP_BUFFER = 8192;              // the socket's buffer and the poll's receive buffer
constexpr u32 PDP_NOTHING_WAITING = 0x80410709u;
constexpr u32 AF_INET = 2;
constexpr u32 MAC_TEXT = 18;                  // "xx:xx:xx:xx:xx:xx" and its terminator
constexpr u32 MAC_CHARS = 17;
constexpr u32 PARSE_WORK = 32;                // the longest text the MAC parser takes, terminator included
constexpr u32 ADDR_TEXT_SIZE = 24;

u16 swap16(u32 v) { return (u16)(((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu)); }
// An address record with its port right after it, as the equality test takes them.
namespace addr_port {
constexpr Field<u16, 8> port;
}  // namespace addr_port
}  // namespace

// ---- The class's operations ----------------------------------------------------------------------

// The class's table of operations is the image's (container_object_vtable): the base destructor,
// the class's deleting destructor, then the six socket operations below.
GUEST_IMAGE_SLOT(container_object_vtable, 0x00, container_object_base_dtor)
GUEST_IMAGE_SLOT(container_object_vtable, 0x04, container_object_delete)
GUEST_IMAGE_SLOT(container_object_vtable, 0x08, netplat_pdp_last_error)
GUEST_IMAGE_SLOT(container_object_vtable, 0x0C, netplat_pdp_open)
GUEST_IMAGE_SLOT(container_object_vtable, 0x10, netplat_pdp_close)
GUEST_IMAGE_SLOT(container_object_vtable, 0x14, netplat_recv_loop)
GUEST_IMAGE_SLOT(container_object_vtable, 0x18, netplat_pdp_send)
GUEST_IMAGE_SLOT(container_object_vtable, 0x1C, netplat_pdp_set_broadcast)

// a0 transport: v0 = 0; the PDP socket keeps no error number.
GUEST_FUNCTION_ENTRY_UNKNOWN(netplat_pdp_last_error) { ctx.v0() = 0; }

// a0 transport, a1 local address (not used: the console's own MAC is taken), a2 where the port is.
// A port of 0 binds the game's port; the caller's word is not changed. v0 = 1 when open.
GUEST_FUNCTION_ENTRY_UNKNOWN(netplat_pdp_open) {
    const u32 tr = ctx.a0();
    u32 p = rd16(ctx.a2());
    if (p == 0) p = NETPLAT_GAME_PORT;
    set(tr, port, (u16)p);
    GuestFrame frame(ctx, 8 + MAC_TEXT + 2);
    const u32 mac = frame.base(), text = frame.at(8);
    if ((i32)gsyscall<sys::sceNetGetLocalEtherAddr>(ctx, mac) < 0) {
        ctx.v0() = 0;
        return;
    }
    set(tr, address0, get(mac, netaddr::word0));
    set(tr, address4, get(mac, netaddr::half4));
    const i32 id = (i32)gsyscall<sys::sceNetAdhocPdpCreate>(ctx, address0.at(tr), p, PDP_BUFFER, 0u);
    if (id < 0) {
        ctx.v0() = 0;
        return;
    }
    set(tr, socket, id);
    gsyscall<sys::sceNetEtherNtostr>(ctx, address0.at(tr), text);
    gsyscall<sys::sceKernelPrintf>(ctx, entry::pdp_opened_format, text, p);
    set(tr, in_use, 0u);
    set(tr, accepting, (u8)0);
    set(tr, open, (u8)1);
    ctx.v0() = 1;
}

// a0 transport. Only logs when the socket is not open.
GUEST_FUNCTION_ENTRY_UNKNOWN(netplat_pdp_close) {
    const u32 tr = ctx.a0();
    gsyscall<sys::sceKernelPrintf>(ctx, entry::pdp_closed_format);
    if (get(tr, open) == 0) return;
    if (get(tr, socket) > 0) gsyscall<sys::sceNetAdhocPdpDelete>(ctx, (u32)get(tr, socket), 0u);
    set(tr, open, (u8)0);
}

// a0 transport: hands waiting datagrams to the reception, at most a fixed number per call so a
// flood cannot hold the frame, and going on past one the reception turns down. v0 = 1 when
// nothing more waits, 0 after a receive error or when the poll stopped at its limit.
GUEST_FUNCTION_ENTRY_UNKNOWN(netplat_recv_loop) {
    const u32 tr = ctx.a0();
    gsyscall<sys::sceKernelDelayThread>(ctx, 500u);
    // One spare byte after the largest datagram: its reader may look for a terminator there.
    GuestFrame frame(ctx, PDP_BUFFER + 4 + 8 + 4 + 4);
    const u32 buf = frame.base(), sender = frame.at(PDP_BUFFER + 4), sender_port = sender + 8,
              length = sender_port + 4;
    for (u32 n = 0; n < netwire::POLL_MAX; ++n) {
        wr32(length, PDP_BUFFER);
        set(sender, netaddr::word0, 0u);
        set(sender, netaddr::word1, 0u);
        wr16(sender_port, 0);
        const u32 r = gsyscall<sys::sceNetAdhocPdpRecv>(ctx, (u32)get(tr, socket), sender, sender_port, buf, length,
                                                        0u, 1u);
        if (r == PDP_NOTHING_WAITING) {
            ctx.v0() = 1;
            return;
        }
        if ((i32)r < 0) {
            ctx.v0() = 0;
            return;
        }
        const u32 len = rd32(length) <= PDP_BUFFER ? rd32(length) : PDP_BUFFER;
        wr8(buf + len, 0);
        gcall<entry::net_datagram_receive>(ctx, tr, buf, len, sender, (u32)rd16(sender_port));
    }
    ctx.v0() = 0;
}

// a0 transport, a1 NetDatagramRequest.
GUEST_FUNCTION_ENTRY_UNKNOWN(netplat_pdp_send) { ctx.v0() = gcall<entry::netplat_send>(ctx, ctx.a0(), ctx.a1()) & 0xFFu; }

// a0 transport, a1 byte: PDP sends reach the group without a socket option.
GUEST_FUNCTION_ENTRY_UNKNOWN(netplat_pdp_set_broadcast) {}

// ---- Factory and send ----------------------------------------------------------------------------

// a0 channel capacity: v0 = a new transport of the class for the current network kind, or 0 when
// the session's allocation hook has no room.
GUEST_FUNCTION_DIRECT(netplat_transport_create) {
    const u32 capacity = ctx.a0();
    const u32 table = entry::ap_connected.get() != 0 ? entry::inet_transport_vtable : entry::container_object_vtable;
    u32 obj = 0;
    if (const u32 hook = entry::net_alloc_hook_c.get(); hook != 0) {
        obj = gcall_addr(ctx, hook, record_size);
        if (obj == 0) {
            ctx.v0() = 0;
            return;
        }
        gcall<entry::nettransport_construct_hooks>(ctx, obj, capacity, hook, entry::net_free_hook_c.get());
    } else {
        obj = gcall<entry::cxx_operator_new>(ctx, record_size);
        gcall<entry::nettransport_construct>(ctx, obj, capacity);
    }
    set(obj, vtable, table);
    ctx.v0() = obj;
}

// a0 transport, a1 NetDatagramRequest: v0 = 1 when sent. While ad hoc networking is up the
// request's first six bytes are a MAC for the PDP socket; otherwise its first word is an IPv4
// address for the inet socket.
GUEST_FUNCTION_DIRECT(netplat_send) {
    const u32 tr = ctx.a0(), req = ctx.a1();
    const u32 to_port = get(req, dgramreq::port), buf = get(req, dgramreq::buffer), len = get(req, dgramreq::length);
    if (netplat_adhoc_state_get(ctx) != ADHOC_DOWN) {
        const i32 r = (i32)gsyscall<sys::sceNetAdhocPdpSend>(ctx, (u32)get(tr, socket), dgramreq::address0.at(req), to_port,
                                                             buf, len, 0u, 1u);
        ctx.v0() = r >= 0 ? 1u : 0u;
        return;
    }
    GuestFrame frame(ctx, 16);
    const u32 sa = frame.base();
    set(sa, net_sockaddr::length, (u8)0);
    set(sa, net_sockaddr::family, (u8)AF_INET);
    set(sa, net_sockaddr::port, swap16(to_port));
    set(sa, net_sockaddr::addr, get(req, dgramreq::address0));
    for (u32 off = net_sockaddr::addr.offset + 4; off < net_sockaddr::size; off += 4) wr32(sa + off, 0u);
    const u32 r = gsyscall<sys::sceNetInetSendto>(ctx, (u32)get(tr, socket), buf, len, 0u, sa, net_sockaddr::size);
    ctx.v0() = r != 0xFFFFFFFFu ? 1u : 0u;
}

// ---- Address records and texts -------------------------------------------------------------------

// a0 address record: v0 = its IPv4 word, or 0 while ad hoc networking is up.
GUEST_FUNCTION_DIRECT(netplat_addr_ipv4) {
    const u32 rec = ctx.a0();
    ctx.v0() = netplat_adhoc_state_get(ctx) != ADHOC_DOWN ? 0u : get(rec, netaddr::word0);
}

// a0, a1 address records each followed by a port at +8: v0 = 1 when address and port agree.
GUEST_FUNCTION_DIRECT(netplat_addr_equal) {
    const u32 a = ctx.a0(), b = ctx.a1();
    ctx.v0() = get(a, netaddr::word0) == get(b, netaddr::word0) && get(a, netaddr::half4) == get(b, netaddr::half4) &&
                       get(a, addr_port::port) == get(b, addr_port::port)
                   ? 1u
                   : 0u;
}

// a0 address record, a1 port: v0 = a text naming both. The ad hoc text lives in one buffer that
// the next call overwrites.
GUEST_FUNCTION(net_address_format, 0x0893EA40) {
    const u32 rec = ctx.a0(), p = ctx.a1() & 0xFFFFu;
    if (entry::ap_connected.get() != 0) {
        ctx.v0() = gcall<entry::inet_address_to_text>(ctx, get(rec, netaddr::word0), p);
        return;
    }
    gcall<entry::text_printf>(ctx, entry::addr_text, entry::mac_port_format, ADDR_TEXT_SIZE, 1u, (u32)rd8(rec),
                              (u32)rd8(rec + 1), (u32)rd8(rec + 2), (u32)rd8(rec + 3), (u32)rd8(rec + 4),
                              (u32)rd8(rec + 5), p);
    ctx.v0() = entry::addr_text;
}

// a0 text, a1 address record out, a2 port out: the inverse of the text above for the network kind
// in use.
GUEST_FUNCTION_DIRECT(netplat_text_to_addr) {
    const u32 text = ctx.a0(), rec = ctx.a1(), port_out = ctx.a2();
    if (entry::ap_connected.get() == 0) {
        gcall<entry::netplat_parse_mac_port>(ctx, text, rec, port_out);
        return;
    }
    GuestFrame frame(ctx, netaddr::size);
    set(frame.base(), netaddr::word0, 0u);
    set(frame.base(), netaddr::word1, 0u);
    gcall<entry::inet_text_to_address>(ctx, text, frame.base(), port_out);
    set(rec, netaddr::word0, get(frame.base(), netaddr::word0));
    set(rec, netaddr::half4, (u16)0);
}

// a0 text "xx:xx:xx:xx:xx:xx" or "xx:xx:xx:xx:xx:xx:port", a1 address record out, a2 port out
// (either may be 0). A port above 65535 gives 0. A text too long for the work buffer is refused
// whole, like an empty one: eight zero bytes and port 0.
GUEST_FUNCTION_DIRECT(netplat_parse_mac_port) {
    const u32 text = ctx.a0(), rec_out = ctx.a1(), port_out = ctx.a2();
    u8 mac[8] = {};
    u32 p = 0;
    char work[PARSE_WORK + 1] = {};
    const std::size_t n = text != 0 ? guest_read_cstr(text, work, sizeof work) : 0;
    if (n > 0 && n < PARSE_WORK) {
        GuestFrame frame(ctx, PARSE_WORK + 8);
        const u32 w = frame.base(), out = frame.at(PARSE_WORK);
        if (n > MAC_CHARS) {
            if (char* colon = std::strchr(work + MAC_CHARS, ':')) {
                guest_write_bytes(w, colon + 1, (u32)std::strlen(colon + 1) + 1);
                const u32 value = gcall<entry::libc_atoi>(ctx, w);
                p = value <= 0xFFFFu ? value : 0u;
                *colon = 0;
            }
        }
        guest_write_bytes(w, work, (u32)std::strlen(work) + 1);
        set(out, netaddr::word0, 0u);
        set(out, netaddr::word1, 0u);
        gsyscall<sys::sceNetEtherStrton>(ctx, w, out);
        guest_read_bytes(out, mac, 6);
    }
    if (rec_out != 0) guest_write_bytes(rec_out, mac, netaddr::size);
    if (port_out != 0) wr16(port_out, (u16)p);
}
