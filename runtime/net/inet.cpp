// sceNetInet: the PSP's BSD-style sockets over host TCP and UDP sockets. Host sockets never
// block; when a guest call has to wait, its guest thread sleeps and re-checks the host socket
// every millisecond, which leaves the CPU to the other guest threads. On failure the call gives
// -1 and stores a PSP errno as that thread's socket error.
#include <cstdio>
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/log.h"
#include "runtime/kernel/kernel.h"
#include "runtime/net/host_socket.h"
#include "runtime/net/net.h"
#include "runtime/net/net_internal.h"

namespace {

// Keeps a table that maps small guest socket ids to host sockets and carries out the PSP socket
// calls on them. Most handlers look up the slot named by a0, run one host operation and hand the
// result to finish or fail, which set v0 and the thread's socket error. Accept, send and receive
// wait through wait_op, while connect and select have loops of their own with the same 1 ms step.
// Other guest threads run during a step, so wait_op and connect compare the slot's generation
// before they touch the host socket again. The redirects and the drop filter act just before
// traffic reaches the host.
constexpr int INET_SOCKETS = 63;  // guest ids 1..63
constexpr u32 MSG_DONTWAIT_FLAG = 0x80;
constexpr u32 MSG_PEEK_FLAG = 0x02;
constexpr u32 SOCK_TYPE_STREAM = 1;
constexpr u32 SOCK_TYPE_DGRAM = 2;
constexpr u32 SOL_SOCKET_LEVEL = 0xFFFF;

// A zeroed record is a free slot, so closing a socket means assigning InetSocket{}. The other
// fields mean something only while in_use is set.
struct InetSocket {
    u32 in_use;
    int host_id;
    u32 type;
    u32 nonblocking;
    u32 recv_timeout;  // microseconds, 0 = none
    u32 send_timeout;
    // Which opening of the slot this is: ids and host ids are reused lowest-free first, so a
    // call that waited checks this to tell its socket from a new one in the same slot.
    u32 generation;
};

// Leaving index 0 out lets free_id use 0 for "none free".
InetSocket g_inet[INET_SOCKETS + 1];  // index = guest id; 0 unused
// Raised before each use, so the first socket gets 1. inet_reset does not set it back, so numbers
// from before a reset are not handed out again.
u32 g_inet_generation = 0;
u64 g_connect_timeout_us = 30000000;
// Test and host facility: where datagrams to the limited broadcast address go instead (address 0:
// broadcast as asked; port 0: the port asked for), and a connect port taken elsewhere (0: none).
u32 g_inet_broadcast_address = 0, g_inet_broadcast_port = 0;
u32 g_inet_broadcasts = 0, g_inet_broadcast_last_port = 0;  // redirected so far, the last one's port
u32 g_connect_port_from = 0, g_connect_port_to = 0;
struct DatagramRedirect {
    u32 address, port, to_port;
};
constexpr u32 DATAGRAM_REDIRECTS_MAX = 8;
DatagramRedirect g_datagram_redirects[DATAGRAM_REDIRECTS_MAX];
u32 g_datagram_redirect_count = 0;
bool (*g_datagram_drop)(const u8*, u32) = nullptr;  // test facility: datagrams lost on the way

// A datagram's port as it goes out (to the stand-in's port) or comes in (as the fixed port).
u32 redirected_port(u32 address, u32 port, bool outgoing) {
    // With a rule {A, 5000, 61000}, a datagram out to A port 5000 goes to 61000, and one in from A
    // port 61000 reads as 5000. The first rule that fits wins, and a port without a rule passes
    // unchanged.
    for (u32 i = 0; i < g_datagram_redirect_count; ++i) {
        const DatagramRedirect& r = g_datagram_redirects[i];
        if (r.address != address) continue;
        if (outgoing && port == r.port) return r.to_port;
        if (!outgoing && port == r.to_port) return r.port;
    }
    return port;
}

// Takes the errno as a positive number, so callers holding a -errno result negate it first.
void fail(CpuContext& ctx, int err) {
    socket_error_set((u32)err);
    ctx.v0() = (u32)-1;
}

// The lowest free guest id, 0 when all are taken.
int free_id() {
    for (int id = 1; id <= INET_SOCKETS; ++id)
        if (!g_inet[id].in_use) return id;
    return 0;
}

// The id is unsigned, so a guest id of -1 arrives as 0xFFFFFFFF and falls to the upper bound
// check.
InetSocket* slot_of(u32 id) {
    if (id < 1 || id > (u32)INET_SOCKETS || !g_inet[id].in_use) return nullptr;
    return &g_inet[id];
}

// The slot of a0, or null after failing the call with EBADF.
InetSocket* slot_arg(CpuContext& ctx) {
    InetSocket* s = slot_of(ctx.a0());
    if (!s) fail(ctx, PSP_EBADF);
    return s;
}

// Overwrites the whole record, so a new socket starts without time-outs whatever the slot held
// before.
void open_slot(int id, int host_id, u32 type, u32 nonblocking) {
    g_inet[id] = InetSocket{1, host_id, type, nonblocking, 0, 0, ++g_inet_generation};
}

// Still the same socket after a wait (another thread may have closed it, and perhaps opened
// another in the same slot, meanwhile)?
bool still_open(u32 id, u32 generation) {
    const InetSocket* s = slot_of(id);
    return s && s->generation == generation;
}

// The port is in network byte order: bytes 1F 90 give 0x1F90, which is 8080. The address is kept
// as a plain word with its first octet in the low byte, the form format_ipv4 takes. The family
// byte is not looked at.
void read_sockaddr(u32 addr, u32* address, u32* port) {
    *port = (u32)rd8(addr + 2) << 8 | rd8(addr + 3);
    *address = rd32(addr + 4);
}

// Writes a guest sockaddr_in cut to the caller's length word (16 when there is none).
void write_sockaddr(u32 out, u32 len_addr, u32 address, u32 port) {
    u8 rec[16];
    std::memset(rec, 0, sizeof rec);
    rec[0] = 16;
    rec[1] = 2;
    rec[2] = (u8)(port >> 8);
    rec[3] = (u8)port;
    std::memcpy(rec + 4, &address, 4);
    // The length is read as signed, so a negative one becomes 0 and not a huge count. With a
    // length of 8 the caller gets the header, port and address, and 8 is written back; a length of
    // 100 is cut to 16.
    i32 len = len_addr ? (i32)rd32(len_addr) : 16;
    if (len < 0) len = 0;
    if (len > 16) len = 16;
    guest_write_bytes(out, rec, (u32)len);
    if (len_addr) wr32(len_addr, (u32)len);
}

// Runs a host operation until it succeeds or fails for a reason other than "would block";
// waits 1 ms between tries unless the call must not wait. Returns the result or -errno.
template <class Op>
int wait_op(u32 id, u32 flags, bool is_accept, u32 timeout, Op op) {
    // The caller must have checked that the id is open, since the slot is used here without a
    // test.
    const InetSocket* s = slot_of(id);
    const int host_id = s->host_id;
    const u32 generation = s->generation;
    // A deadline of 0 stands for no time limit. The clock is compared only after a try, so even a
    // very short time-out gives the operation one chance.
    const u64 deadline = timeout ? kernel_clock_us() + timeout : 0;
    // Enters this thread as waiting until the function returns, which is what lets
    // sceNetThreadAbort end the call.
    NetBlockingCall call;
    for (;;) {
        const int r = op(host_id);
        if (r >= 0) return r;
        // Looked up again on each round so that a change to nonblocking made by another thread
        // during the wait takes effect. The still_open test at the end of the round before ensures
        // there is a slot.
        s = slot_of(id);
        if (r != -PSP_EAGAIN || s->nonblocking || (!is_accept && (flags & MSG_DONTWAIT_FLAG))) return r;
        // A receive or send that runs out of time gives the same errno as one that was not allowed
        // to wait.
        if (deadline && kernel_clock_us() >= deadline) return -PSP_EAGAIN;
        if (!call.wait_step()) return -PSP_EINTR;
        // This has to come before the next try: the saved host id may by now belong to a different
        // socket.
        if (!still_open(id, generation)) return -PSP_EBADF;
    }
}

void finish(CpuContext& ctx, int r) {
    if (r < 0)
        fail(ctx, -r);
    else
        ctx.v0() = (u32)r;
}

// Shared by send and sendto, whose handlers have already checked the slot. `to` tells whether a
// destination was given; without one, address and port are ignored.
void send_common(CpuContext& ctx, bool to, u32 address, u32 port) {
    const u32 id = ctx.a0(), data = ctx.a1(), flags = ctx.a3();
    const u32 len = guest_clip_len(data, ctx.a2());
    const InetSocket* s = slot_of(id);
    // The port remembered is the one the game asked for, taken before the configured port replaces
    // it. The count goes up before the drop filter runs, so dropped datagrams are counted too.
    if (to && address == 0xFFFFFFFFu) {
        if (g_inet_broadcast_address != 0) {
            ++g_inet_broadcasts;
            g_inet_broadcast_last_port = port;
            address = g_inet_broadcast_address;
            if (g_inet_broadcast_port != 0) port = g_inet_broadcast_port;
        } else {
            // Host sockets refuse broadcast datagrams until this option is on, so it is set here
            // even if the game did not ask for it.
            host_socket_setopt(s->host_id, HOST_OPT_BROADCAST, 1);
        }
    }
    // Runs after the broadcast rewrite, so a rule for the broadcast target's address applies to
    // redirected broadcasts as well.
    if (to) port = redirected_port(address, port, true);
    // A dropped datagram reports its full length, which the game cannot tell from a real send.
    // Sends without a destination are not shown to the filter.
    if (to && g_datagram_drop != nullptr && g_datagram_drop(gptr(data), len)) {
        ctx.v0() = len;
        return;
    }
    finish(ctx, wait_op(id, flags, false, s->send_timeout, [&](int h) {
               return to ? host_socket_sendto(h, gptr(data), len, address, port) : host_socket_send(h, gptr(data), len);
           }));
}

}  // namespace

void inet_set_connect_timeout(u64 us) { g_connect_timeout_us = us; }

// Unlike sceNetInetTerm, this also puts the connect time-out, redirects, counters and drop filter
// back to their defaults. Each host socket is closed before its slot is cleared, as the slot holds
// the host id.
void inet_reset() {
    for (InetSocket& s : g_inet) {
        if (s.in_use) host_socket_close(s.host_id);
        s = InetSocket{};
    }
    g_connect_timeout_us = 30000000;
    g_inet_broadcast_address = g_inet_broadcast_port = 0;
    g_inet_broadcasts = g_inet_broadcast_last_port = 0;
    g_connect_port_from = g_connect_port_to = 0;
    g_datagram_redirect_count = 0;
    g_datagram_drop = nullptr;
}

void inet_set_datagram_drop(bool (*drop)(const u8*, u32)) { g_datagram_drop = drop; }

bool inet_redirect_datagrams(u32 address, u32 port, u32 to_port) {
    // Existing rules are searched before the table is tested for space, so a rule can still be
    // changed when all eight are taken.
    for (u32 i = 0; i < g_datagram_redirect_count; ++i) {
        DatagramRedirect& r = g_datagram_redirects[i];
        if (r.address == address && r.port == port) {
            r.to_port = to_port;
            return true;
        }
    }
    if (g_datagram_redirect_count == DATAGRAM_REDIRECTS_MAX) return false;
    g_datagram_redirects[g_datagram_redirect_count++] = DatagramRedirect{address, port, to_port};
    return true;
}
void inet_set_broadcast_target(u32 address, u32 port) {
    g_inet_broadcast_address = address;
    g_inet_broadcast_port = port;
}
u32 inet_broadcasts_redirected(u32* last_port) {
    if (last_port) *last_port = g_inet_broadcast_last_port;
    return g_inet_broadcasts;
}
// A `port` of 0 switches the redirect off, because sceNetInetConnect tests for it before
// comparing.
void inet_set_connect_redirect(u32 port, u32 to_port) {
    g_connect_port_from = port;
    g_connect_port_to = to_port;
}

void sceNetInetInit(CpuContext& ctx) {
    host_net_startup();
    ctx.v0() = 0;
}

// A thread still waiting in wait_op or connect on one of these sockets finds its slot gone after
// its next step and fails with EBADF.
void sceNetInetTerm(CpuContext& ctx) {
    for (int id = 1; id <= INET_SOCKETS; ++id) {
        if (!g_inet[id].in_use) continue;
        host_socket_close(g_inet[id].host_id);
        g_inet[id] = InetSocket{};
    }
    ctx.v0() = 0;
}

void sceNetInetGetErrno(CpuContext& ctx) { ctx.v0() = socket_error_get(); }

void sceNetInetSocket(CpuContext& ctx) {
    const u32 type = ctx.a1();
    // The low four bits choose the kind and bit 29 asks for a non-blocking socket: 0x20000001 is a
    // non-blocking stream socket.
    const u32 kind = type & 0xF;
    if (kind != SOCK_TYPE_STREAM && kind != SOCK_TYPE_DGRAM) return fail(ctx, PSP_ESOCKTNOSUPPORT);
    // The id is found before the host socket is opened, so a full table leaves nothing to close.
    const int id = free_id();
    if (!id) return fail(ctx, PSP_EMFILE);
    const int h = host_socket_open(kind == SOCK_TYPE_STREAM ? 1 : 2);
    if (h < 0) return fail(ctx, -h);
    open_slot(id, h, kind, (type >> 29) & 1u);
    log_printf("net: socket %d (%s)", id, kind == SOCK_TYPE_STREAM ? "tcp" : "udp");
    ctx.v0() = (u32)id;
}

void sceNetInetClose(CpuContext& ctx) {
    InetSocket* s = slot_arg(ctx);
    if (!s) return;
    host_socket_close(s->host_id);
    *s = InetSocket{};
    ctx.v0() = 0;
}

void sceNetInetBind(CpuContext& ctx) {
    InetSocket* s = slot_arg(ctx);
    if (!s) return;
    u32 address, port;
    read_sockaddr(ctx.a1(), &address, &port);
    finish(ctx, host_socket_bind(s->host_id, address, port));
}

void sceNetInetListen(CpuContext& ctx) {
    InetSocket* s = slot_arg(ctx);
    if (!s) return;
    finish(ctx, host_socket_listen(s->host_id, (int)ctx.a1()));
}

void sceNetInetConnect(CpuContext& ctx) {
    InetSocket* s = slot_arg(ctx);
    if (!s) return;
    const u32 id = ctx.a0();
    u32 address, port;
    read_sockaddr(ctx.a1(), &address, &port);
    // Only the port is compared and replaced; the address stays as asked. The log line below shows
    // the port really used.
    if (g_connect_port_from != 0 && port == g_connect_port_from) port = g_connect_port_to;
    char text[16];
    format_ipv4(address, text, sizeof text);
    log_printf("net: connect %d -> %s:%d%s", (int)id, text, (int)port, s->nonblocking ? " (non-blocking)" : "");
    // Copied before any wait, since the slot behind `s` may be closed or reused by the time the
    // loop reads them.
    const int host_id = s->host_id;
    const u32 generation = s->generation;
    const int r = host_socket_connect(host_id, address, port);
    if (r == 0) {
        ctx.v0() = 0;
        return;
    }
    // These three results mean the connection is under way; any other error is final.
    if (r != -PSP_EINPROGRESS && r != -PSP_EALREADY && r != -PSP_EAGAIN) return fail(ctx, -r);
    // A non-blocking socket returns at once, and the game learns the outcome through select.
    // EAGAIN is reported as EINPROGRESS, while EALREADY, for a connect already running, is kept.
    if (s->nonblocking) return fail(ctx, r == -PSP_EALREADY ? PSP_EALREADY : PSP_EINPROGRESS);
    const u64 start = kernel_clock_us();
    NetBlockingCall call;
    for (;;) {
        const int bits = host_socket_poll(host_id);
        // A failed connect can also show as writable, so the pending error is read before writable
        // is taken as success. An exception without an error keeps the loop going.
        if (bits & (HOST_POLL_WRITE | HOST_POLL_EXCEPT)) {
            const int err = host_socket_error(host_id);
            if (err) return fail(ctx, err);
            if (bits & HOST_POLL_WRITE) {
                ctx.v0() = 0;
                return;
            }
        }
        // The limit is g_connect_timeout_us, not the socket's send time-out. It is tested after a
        // poll, so a limit of 0 still looks at the socket once.
        if (kernel_clock_us() - start >= g_connect_timeout_us) return fail(ctx, PSP_ETIMEDOUT);
        if (!call.wait_step()) return fail(ctx, PSP_EINTR);
        if (!still_open(id, generation)) return fail(ctx, PSP_EBADF);
    }
}

void sceNetInetAccept(CpuContext& ctx) {
    InetSocket* s = slot_arg(ctx);
    if (!s) return;
    const u32 id = ctx.a0(), out = ctx.a1(), len_addr = ctx.a2();
    u32 address = 0, port = 0;
    // The socket's receive time-out bounds the wait. Address and port are filled in by the try
    // that succeeds.
    const int r = wait_op(id, 0, true, s->recv_timeout, [&](int h) { return host_socket_accept(h, &address, &port); });
    if (r < 0) return fail(ctx, -r);
    // Picked after the wait, because other threads may have taken or freed ids in the meantime. If
    // none is free, the accepted host socket has to be closed here, as no slot would own it.
    const int nid = free_id();
    if (!nid) {
        host_socket_close(r);
        return fail(ctx, PSP_EMFILE);
    }
    // The new socket starts as blocking and without time-outs, whatever the listening socket was
    // set to.
    open_slot(nid, r, SOCK_TYPE_STREAM, 0);
    if (out) write_sockaddr(out, len_addr, address, port);
    ctx.v0() = (u32)nid;
}

void sceNetInetSend(CpuContext& ctx) {
    if (!slot_arg(ctx)) return;
    send_common(ctx, false, 0, 0);
}

void sceNetInetSendto(CpuContext& ctx) {
    if (!slot_arg(ctx)) return;
    const u32 rec = ctx.t0();
    // A null destination makes this a plain send, which skips the redirects and the drop filter.
    if (!rec) return send_common(ctx, false, 0, 0);
    u32 address, port;
    read_sockaddr(rec, &address, &port);
    send_common(ctx, true, address, port);
}

void sceNetInetRecv(CpuContext& ctx) {
    InetSocket* s = slot_arg(ctx);
    if (!s) return;
    const u32 buf = ctx.a1(), flags = ctx.a3();
    const u32 size = guest_clip_len(buf, ctx.a2());
    const bool peek = flags & MSG_PEEK_FLAG;
    finish(ctx, wait_op(ctx.a0(), flags, false, s->recv_timeout,
                        [&](int h) { return host_socket_recv(h, gptr(buf), size, peek); }));
}

void sceNetInetRecvfrom(CpuContext& ctx) {
    InetSocket* s = slot_arg(ctx);
    if (!s) return;
    const u32 buf = ctx.a1(), flags = ctx.a3(), out = ctx.t0(), len_addr = ctx.t1();
    const u32 size = guest_clip_len(buf, ctx.a2());
    const bool peek = flags & MSG_PEEK_FLAG;
    u32 address = 0, port = 0;
    const int r = wait_op(ctx.a0(), flags, false, s->recv_timeout,
                          [&](int h) { return host_socket_recvfrom(h, gptr(buf), size, &address, &port, peek); });
    if (r >= 0 && out) write_sockaddr(out, len_addr, address, redirected_port(address, port, false));
    finish(ctx, r);
}

void sceNetInetShutdown(CpuContext& ctx) {
    InetSocket* s = slot_arg(ctx);
    if (!s) return;
    finish(ctx, host_socket_shutdown(s->host_id, (int)ctx.a1()));
}

// Answers 0 for any option once the socket is found: unknown options are ignored and host results
// are not passed on.
void sceNetInetSetsockopt(CpuContext& ctx) {
    InetSocket* s = slot_arg(ctx);
    if (!s) return;
    // A null value pointer counts as the value 0.
    const u32 level = ctx.a1(), option = ctx.a2(), value = ctx.a3() ? rd32(ctx.a3()) : 0;
    const i32 flag = value != 0;
    if (level == SOL_SOCKET_LEVEL) {
        switch (option) {
        case 0x0004:
        case 0x0200: host_socket_setopt(s->host_id, HOST_OPT_REUSEADDR, flag); break;
        case 0x0008: host_socket_setopt(s->host_id, HOST_OPT_KEEPALIVE, flag); break;
        case 0x0020: host_socket_setopt(s->host_id, HOST_OPT_BROADCAST, flag); break;
        case 0x1001: host_socket_setopt(s->host_id, HOST_OPT_SNDBUF, (i32)value); break;
        case 0x1002: host_socket_setopt(s->host_id, HOST_OPT_RCVBUF, (i32)value); break;
        // Time-outs are kept in the slot and not given to the host, because wait_op does the
        // waiting. A call already waiting keeps the deadline it started with.
        case 0x1005: s->send_timeout = value; break;
        case 0x1006: s->recv_timeout = value; break;
        // Also kept only in the slot, as host sockets never block anyway.
        case 0x1009: s->nonblocking = (u32)flag; break;
        // Clears the flag whatever value was passed.
        case 0x100A: s->nonblocking = 0; break;
        default: break;
        }
    } else if (level == 6 && option == 1) {
        host_socket_setopt(s->host_id, HOST_OPT_NODELAY, flag);
    }
    ctx.v0() = 0;
}

void sceNetInetGetsockopt(CpuContext& ctx) {
    InetSocket* s = slot_arg(ctx);
    if (!s) return;
    const u32 level = ctx.a1(), option = ctx.a2(), out = ctx.a3(), len_out = ctx.t0();
    u32 value = 0;
    if (level == SOL_SOCKET_LEVEL) {
        switch (option) {
        case 0x1001:
        // A fixed 16384 is reported for both, even after sceNetInetSetsockopt passed another size
        // to the host.
        case 0x1002: value = 0x4000; break;
        case 0x1005: value = s->send_timeout; break;
        case 0x1006: value = s->recv_timeout; break;
        case 0x1007: value = (u32)host_socket_error(s->host_id); break;
        case 0x1008: value = s->type; break;
        case 0x1009: value = s->nonblocking ? 128 : 0; break;
        default: break;
        }
    }
    // The value and its length are written independently, so either pointer may be null. An option
    // not listed reads as 0.
    if (out) wr32(out, value);
    if (len_out) wr32(len_out, 4);
    ctx.v0() = 0;
}

void sceNetInetGetsockname(CpuContext& ctx) {
    InetSocket* s = slot_arg(ctx);
    if (!s) return;
    u32 address = 0, port = 0;
    const int r = host_socket_name(s->host_id, &address, &port);
    if (r < 0) return fail(ctx, -r);
    // A socket bound to no particular address would read as 0, so the computer's own address is
    // given in its place.
    if (address == 0) address = host_local_ipv4();
    if (ctx.a1()) write_sockaddr(ctx.a1(), ctx.a2(), address, port);
    ctx.v0() = 0;
}

void sceNetInetSelect(CpuContext& ctx) {
    const i32 count = (i32)ctx.a0();
    const u32 set_addr[3] = {ctx.a1(), ctx.a2(), ctx.a3()};
    const u32 tv = ctx.t0();
    // Each set is 256 bits in 8 words. All 32 bytes are read and written back whatever the count
    // is.
    u32 in[3][8] = {}, out[3][8];
    for (int k = 0; k < 3; ++k)
        if (set_addr[k]) guest_read_bytes(set_addr[k], in[k], sizeof in[k]);
    u64 deadline = 0;
    // The time is seconds followed by microseconds: {1, 500000} ends 1,500,000 us from now. A null
    // pointer waits without limit, and {0, 0} looks once.
    if (tv) deadline = kernel_clock_us() + rd32(tv + 4) + (u64)rd32(tv) * 1000000u;
    // Ids run from 1 to INET_SOCKETS: a count above that (the game passes 256) reaches all of
    // them, and bits of higher ids come back clear.
    const int n = count < 0 ? 0 : (count > INET_SOCKETS + 1 ? INET_SOCKETS + 1 : count);
    u32 ready;
    NetBlockingCall call;
    for (;;) {
        std::memset(out, 0, sizeof out);
        ready = 0;
        for (int j = 1; j < n; ++j) {
            // Id 40 is bit 8 of word 1.
            const u32 word = (u32)j / 32, bit = 1u << (j % 32);
            const bool want[3] = {(in[0][word] & bit) != 0, (in[1][word] & bit) != 0, (in[2][word] & bit) != 0};
            // A closed id is passed over and never counts as ready, so a set holding nothing else
            // waits for the time limit or an abort.
            if (!(want[0] || want[1] || want[2]) || !g_inet[j].in_use) continue;
            const int bits = host_socket_poll(g_inet[j].host_id);
            const int have[3] = {bits & HOST_POLL_READ, bits & HOST_POLL_WRITE, bits & HOST_POLL_EXCEPT};
            for (int k = 0; k < 3; ++k) {
                if (want[k] && have[k]) {
                    out[k][word] |= bit;
                    // Counts bits, not sockets: one that is both readable and writable, and asked
                    // about for both, adds 2.
                    ++ready;
                }
            }
        }
        if (ready) break;
        if (tv && kernel_clock_us() >= deadline) break;
        // The guest's sets are left as they were when the wait is aborted; after a time-out they
        // are written back all clear with a result of 0.
        if (!call.wait_step()) return fail(ctx, PSP_EINTR);
    }
    for (int k = 0; k < 3; ++k)
        if (set_addr[k]) guest_write_bytes(set_addr[k], out[k], sizeof out[k]);
    ctx.v0() = ready;
}

void sceNetInetInetAddr(CpuContext& ctx) {
    // Room for 256 characters and the NUL, so an over-long text still measures more than 255 after
    // being cut.
    char text[257];
    text[0] = 0;
    if (ctx.a0()) guest_read_cstr(ctx.a0(), text, sizeof text);
    u32 address;
    // A text longer than the buffer is no address (it was cut).
    if (std::strlen(text) > 255 || !parse_ipv4(text, &address)) address = 0xFFFFFFFFu;
    ctx.v0() = address;
}

void sceNetInetInetNtop(CpuContext& ctx) {
    const u32 a = ctx.a1(), buf = ctx.a2(), size = ctx.a3();
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", rd8(a), rd8(a + 1), rd8(a + 2), rd8(a + 3));
    if (size > 0) {
        u32 n = (u32)std::strlen(text);
        // With a size of 8, a text of 12 characters is cut to 7 and 8 bytes are written. A size of
        // 0 writes nothing, and the buffer address is returned either way.
        if (n > size - 1) n = size - 1;
        text[n] = 0;
        guest_write_bytes(buf, text, n + 1);
    }
    ctx.v0() = buf;
}
