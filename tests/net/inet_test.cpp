// sceNetInet driven by guest threads over loopback: TCP and UDP traffic, the PSP errno values,
// blocking and non-blocking behaviour, select, and guest buffers at the end of guest memory.
#include <atomic>
#include <string>
#include "runtime/core/guest_memory.h"
#include "runtime/kernel/kernel.h"
#include "runtime/net/host_socket.h"
#include "runtime/net/net.h"
#include "tests/net/net_fixture.h"

namespace net_inet_test {
namespace {

class NetInet : public NetFixture {};

namespace {
constexpr u32 ADDR = NET_DATA;          // sockaddr scratch
constexpr u32 ADDR2 = NET_DATA + 0x40;  // second sockaddr
constexpr u32 LEN = NET_DATA + 0x80;    // address-length word
constexpr u32 BUF = NET_DATA + 0x1000;
constexpr u32 OPT = NET_DATA + 0xC0;
constexpr u32 SETS = NET_DATA + 0x100;  // three 32-byte descriptor sets
constexpr u32 TV = NET_DATA + 0x180;
constexpr u32 NONBLOCK = 0x20000000u;
const u32 kFail = 0xFFFFFFFFu;

u32 sock(CpuContext& ctx, u32 type) { return sys_call(ctx, "sceNetInetSocket", {2, type, 0}); }
u32 err(CpuContext& ctx) { return sys_call(ctx, "sceNetInetGetErrno"); }
u32 bound_port(CpuContext& ctx, u32 s) {
    wr32(LEN, 16);
    sys_call(ctx, "sceNetInetGetsockname", {s, ADDR2, LEN});
    return (u32)rd8(ADDR2 + 2) << 8 | rd8(ADDR2 + 3);
}
// A socket bound to 127.0.0.1 on a free port.
u32 bound(CpuContext& ctx, u32 type, u32* port) {
    const u32 s = sock(ctx, type);
    put_sockaddr(ADDR, "127.0.0.1", 0);
    EXPECT_EQ(sys_call(ctx, "sceNetInetBind", {s, ADDR}), 0u);
    *port = bound_port(ctx, s);
    return s;
}
std::string guest_text(u32 at, u32 n) { return std::string(reinterpret_cast<const char*>(gptr(at)), n); }
void set_bit(u32 set, u32 id) { wr32(set + 4 * (id / 32), rd32(set + 4 * (id / 32)) | 1u << (id % 32)); }
// A listener whose accept queue is full drops further connection attempts, so a blocking connect
// to it is never answered; ADDR is left holding its address. Gives its port.
u32 unanswered_listener(CpuContext& ctx) {
    u32 port = 0;
    const u32 listener = bound(ctx, 1, &port);
    sys_call(ctx, "sceNetInetListen", {listener, 0});
    put_sockaddr(ADDR, "127.0.0.1", port);
    for (int i = 0; i < 3; ++i) sys_call(ctx, "sceNetInetConnect", {sock(ctx, 1 | NONBLOCK), ADDR});
    delay_us(ctx, 50000);
    return port;
}
}  // namespace

// ---- TCP between two guest threads ---------------------------------------------------------
namespace tcp {
u32 g_port = 0;
std::atomic<bool> g_client_done{false};
u32 g_connect = 1, g_sent = 0, g_reply_len = 0;
std::string g_reply;

void client(CpuContext& ctx, u32) {
    const u32 s = sock(ctx, 1);
    put_sockaddr(NET_DATA + 0x800, "127.0.0.1", g_port);
    g_connect = sys_call(ctx, "sceNetInetConnect", {s, NET_DATA + 0x800});
    guest_write_bytes(NET_DATA + 0x900, "hello", 5);
    g_sent = sys_call(ctx, "sceNetInetSend", {s, NET_DATA + 0x900, 5, 0});
    g_reply_len = sys_call(ctx, "sceNetInetRecv", {s, NET_DATA + 0xA00, 64, 0});  // blocks until the reply
    if (g_reply_len < 64) g_reply = guest_text(NET_DATA + 0xA00, g_reply_len);
    sys_call(ctx, "sceNetInetClose", {s});
    g_client_done = true;
    ctx.v0() = 0;
}

void main_fn(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    const u32 server = bound(ctx, 1, &g_port);
    ASSERT_EQ(sys_call(ctx, "sceNetInetListen", {server, 4}), 0u);
    const u32 t = start_thread(ctx, test_entry(1));
    wr32(LEN, 16);
    std::memset(gptr(ADDR), 0xEE, 16);
    const u32 conn = sys_call(ctx, "sceNetInetAccept", {server, ADDR, LEN});  // blocks until the client connects
    ASSERT_NE(conn, kFail) << err(ctx);
    EXPECT_EQ(rd8(ADDR), 16);
    EXPECT_EQ(rd8(ADDR + 1), 2);
    EXPECT_EQ(rd32(ADDR + 4), 0x0100007Fu);
    EXPECT_EQ(rd32(LEN), 16u);
    EXPECT_EQ(rd32(ADDR + 8), 0u);
    const u32 n = sys_call(ctx, "sceNetInetRecv", {conn, BUF, 64, 0});
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(guest_text(BUF, 5), "hello");
    guest_write_bytes(BUF, "world!", 6);
    EXPECT_EQ(sys_call(ctx, "sceNetInetSend", {conn, BUF, 6, 0}), 6u);
    sys_call(ctx, "sceKernelWaitThreadEnd", {t, 0});
    EXPECT_TRUE(g_client_done);
    EXPECT_EQ(g_connect, 0u);
    EXPECT_EQ(g_sent, 5u);
    EXPECT_EQ(g_reply, "world!");
    // The client closed: end of stream.
    EXPECT_EQ(sys_call(ctx, "sceNetInetRecv", {conn, BUF, 64, 0}), 0u);
    // Nothing pending any more: a non-waiting accept fails with EAGAIN.
    sys_call(ctx, "sceNetInetSetsockopt", {server, 0xFFFF, 0x1009, OPT});  // value word is 0
    wr32(OPT, 1);
    sys_call(ctx, "sceNetInetSetsockopt", {server, 0xFFFF, 0x1009, OPT});
    EXPECT_EQ(sys_call(ctx, "sceNetInetAccept", {server, 0, 0}), kFail);
    EXPECT_EQ(err(ctx), 11u);
    EXPECT_EQ(sys_call(ctx, "sceNetInetTerm"), 0u);
    EXPECT_EQ(sys_call(ctx, "sceNetInetClose", {conn}), kFail);  // Term closed everything
    EXPECT_EQ(err(ctx), 9u);
}
}  // namespace tcp

TEST_F(NetInet, TcpBetweenGuestThreads) {
    register_double(test_entry(1), tcp::client);
    run_main(tcp::main_fn);
    EXPECT_TRUE(log_contains("net: socket 1 (tcp)"));
    EXPECT_TRUE(log_contains("net: connect 2 -> 127.0.0.1:" + std::to_string(tcp::g_port)));
    EXPECT_EQ(fatal_message, "");
}

// ---- Errors ---------------------------------------------------------------------------------
namespace errors {
void main_fn(CpuContext& ctx, u32) {
    EXPECT_EQ(sock(ctx, 3), kFail);
    EXPECT_EQ(err(ctx), 124u);
    // A successful call leaves the errno alone.
    const u32 udp = sock(ctx, 2);
    EXPECT_EQ(err(ctx), 124u);

    // Bad ids in every function that takes one.
    const u32 closed = sock(ctx, 2);
    sys_call(ctx, "sceNetInetClose", {closed});
    const char* const with_id[] = {"sceNetInetClose", "sceNetInetBind", "sceNetInetListen", "sceNetInetConnect",
                                   "sceNetInetAccept", "sceNetInetSend", "sceNetInetRecv", "sceNetInetSendto",
                                   "sceNetInetRecvfrom", "sceNetInetShutdown", "sceNetInetSetsockopt",
                                   "sceNetInetGetsockopt", "sceNetInetGetsockname"};
    for (const char* f : with_id) {
        for (u32 id : {0u, 64u, closed}) {
            socket_error_set(0);
            EXPECT_EQ(sys_call(ctx, f, {id, ADDR, 4, 0, 0, 0}), kFail) << f << " " << id;
            EXPECT_EQ(err(ctx), 9u) << f << " " << id;
        }
    }

    // Options: always 0 on a valid id; the slot's own values read back.
    wr32(OPT, 250000);
    EXPECT_EQ(sys_call(ctx, "sceNetInetSetsockopt", {udp, 0xFFFF, 0x1006, OPT, 4}), 0u);
    EXPECT_EQ(sys_call(ctx, "sceNetInetSetsockopt", {udp, 0x1234, 0x77, OPT, 4}), 0u);
    EXPECT_EQ(sys_call(ctx, "sceNetInetSetsockopt", {udp, 0xFFFF, 0x1002, 0, 4}), 0u);  // host refuses size 0: still 0
    const struct {
        u32 level, option, value;
    } reads[] = {{0xFFFF, 0x1006, 250000}, {0xFFFF, 0x1005, 0}, {0xFFFF, 0x1001, 0x4000},
                 {0xFFFF, 0x1008, 2},      {0xFFFF, 0x1009, 0}, {0xFFFF, 0x1007, 0},
                 {0xFFFF, 0x4242, 0},      {6, 1, 0}};
    for (const auto& r : reads) {
        wr32(OPT, 0xAAAAAAAA);
        wr32(OPT + 4, 0);
        EXPECT_EQ(sys_call(ctx, "sceNetInetGetsockopt", {udp, r.level, r.option, OPT, OPT + 4}), 0u);
        EXPECT_EQ(rd32(OPT), r.value) << std::hex << r.option;
        EXPECT_EQ(rd32(OPT + 4), 4u);
    }

    // Receive timeout: EAGAIN after about a quarter second; "don't wait": at once.
    u32 port = 0;
    const u32 rx = bound(ctx, 2, &port);
    wr32(OPT, 250000);
    sys_call(ctx, "sceNetInetSetsockopt", {rx, 0xFFFF, 0x1006, OPT, 4});
    u64 t0 = kernel_clock_us();
    EXPECT_EQ(sys_call(ctx, "sceNetInetRecv", {rx, BUF, 64, 0}), kFail);
    EXPECT_EQ(err(ctx), 11u);
    EXPECT_GE(kernel_clock_us() - t0, 250000u);
    // With a long receive timeout, the don't-wait flag still returns at once (the bound is
    // far from the timeout so a loaded machine cannot blur the two).
    wr32(OPT, 20000000);
    sys_call(ctx, "sceNetInetSetsockopt", {rx, 0xFFFF, 0x1006, OPT, 4});
    t0 = kernel_clock_us();
    EXPECT_EQ(sys_call(ctx, "sceNetInetRecvfrom", {rx, BUF, 64, 0x80, 0, 0}), kFail);
    EXPECT_EQ(err(ctx), 11u);
    EXPECT_LT(kernel_clock_us() - t0, 10000000u);
    const u32 nb = sock(ctx, 2 | NONBLOCK);
    wr32(OPT, 0);
    sys_call(ctx, "sceNetInetGetsockopt", {nb, 0xFFFF, 0x1009, OPT, 0});
    EXPECT_EQ(rd32(OPT), 128u);
    EXPECT_EQ(sys_call(ctx, "sceNetInetRecv", {nb, BUF, 64, 0}), kFail);
    EXPECT_EQ(err(ctx), 11u);

    // Refused connect (nobody listens): ECONNREFUSED as soon as the host reports it.
    u32 dead_port = 0;
    const u32 dead = bound(ctx, 1, &dead_port);
    sys_call(ctx, "sceNetInetClose", {dead});
    const u32 c = sock(ctx, 1);
    put_sockaddr(ADDR, "127.0.0.1", dead_port);
    EXPECT_EQ(sys_call(ctx, "sceNetInetConnect", {c, ADDR}), kFail);
    EXPECT_EQ(err(ctx), 111u);
    // Non-blocking connect still in progress.
    u32 lport = 0;
    const u32 listener = bound(ctx, 1, &lport);
    sys_call(ctx, "sceNetInetListen", {listener, 4});
    const u32 nbc = sock(ctx, 1 | NONBLOCK);
    put_sockaddr(ADDR, "127.0.0.1", lport);
    const u32 r = sys_call(ctx, "sceNetInetConnect", {nbc, ADDR});
    if (r == kFail) {
        EXPECT_EQ(err(ctx), 119u);
    }

    // The table holds 63 sockets.
    u32 opened = 0;
    while (sock(ctx, 2) != kFail) ++opened;
    EXPECT_EQ(err(ctx), 24u);
    EXPECT_EQ(opened, 63u - 6u);  // six are open above
}
}  // namespace errors

TEST_F(NetInet, PspErrnoValues) {
    run_main(errors::main_fn);
    EXPECT_EQ(fatal_message, "");
}

// ---- UDP ------------------------------------------------------------------------------------
namespace udp {
void main_fn(CpuContext& ctx, u32) {
    u32 pa = 0, pb = 0;
    const u32 a = bound(ctx, 2, &pa), b = bound(ctx, 2, &pb);
    guest_write_bytes(BUF, "datagram", 8);
    put_sockaddr(ADDR, "127.0.0.1", pb);
    EXPECT_EQ(sys_call(ctx, "sceNetInetSendto", {a, BUF, 8, 0, ADDR, 16}), 8u);
    // Peek first; then a read whose address-length word says 8 gets just 8 address bytes.
    EXPECT_EQ(sys_call(ctx, "sceNetInetRecvfrom", {b, BUF + 0x100, 64, 0x02, 0, 0}), 8u);
    std::memset(gptr(ADDR2), 0xEE, 16);
    wr32(LEN, 8);
    EXPECT_EQ(sys_call(ctx, "sceNetInetRecvfrom", {b, BUF + 0x100, 64, 0, ADDR2, LEN}), 8u);
    EXPECT_EQ(guest_text(BUF + 0x100, 8), "datagram");
    EXPECT_EQ(rd32(LEN), 8u);
    EXPECT_EQ(rd8(ADDR2), 16);
    EXPECT_EQ(rd8(ADDR2 + 1), 2);
    EXPECT_EQ((u32)rd8(ADDR2 + 2) << 8 | rd8(ADDR2 + 3), pa);
    EXPECT_EQ(rd32(ADDR2 + 4), 0x0100007Fu);
    EXPECT_EQ(rd32(ADDR2 + 8), 0xEEEEEEEEu);

    // Too long for the buffer: EMSGSIZE, and the datagram is gone.
    EXPECT_EQ(sys_call(ctx, "sceNetInetSendto", {a, BUF, 8, 0, ADDR, 16}), 8u);
    EXPECT_EQ(sys_call(ctx, "sceNetInetRecvfrom", {b, BUF + 0x100, 4, 0, 0, 0}), kFail);
    EXPECT_EQ(err(ctx), 122u);
    EXPECT_EQ(sys_call(ctx, "sceNetInetRecvfrom", {b, BUF + 0x100, 64, 0x80, 0, 0}), kFail);
    EXPECT_EQ(err(ctx), 11u);

    // Guest lengths reaching past the end of guest memory are cut at its end.
    const u32 tail = GUEST_MEM_SIZE - 16;
    for (u32 i = 0; i < 16; ++i) wr8(tail + i, (u8)(0x40 + i));
    EXPECT_EQ(sys_call(ctx, "sceNetInetSendto", {a, 0x08000000u | tail, 0x7FFFFFFF, 0, ADDR, 16}), 16u);
    EXPECT_EQ(sys_call(ctx, "sceNetInetRecv", {b, BUF + 0x200, 64, 0}), 16u);
    EXPECT_EQ(std::memcmp(gptr(BUF + 0x200), gptr(tail), 16), 0);
    EXPECT_EQ(sys_call(ctx, "sceNetInetSendto", {a, BUF, 8, 0, ADDR, 16}), 8u);
    wr32(LEN, 16);
    EXPECT_EQ(sys_call(ctx, "sceNetInetRecvfrom", {b, 0x08000000u | (GUEST_MEM_SIZE - 8), 0xFFFFFFFF, 0, ADDR2, LEN}), 8u);
    EXPECT_EQ(guest_text(GUEST_MEM_SIZE - 8, 8), "datagram");

    // Sendto without an address record behaves as send (here: not connected).
    EXPECT_EQ(sys_call(ctx, "sceNetInetSendto", {a, BUF, 8, 0, 0, 0}), kFail);
}
}  // namespace udp

TEST_F(NetInet, UdpSendtoRecvfrom) {
    run_main(udp::main_fn);
    EXPECT_EQ(fatal_message, "");
}

// ---- Select ---------------------------------------------------------------------------------
namespace sel {
u32 g_port = 0;
void sender(CpuContext& ctx, u32) {
    delay_us(ctx, 50000);
    const u32 s = sock(ctx, 2);
    put_sockaddr(NET_DATA + 0x800, "127.0.0.1", g_port);
    guest_write_bytes(NET_DATA + 0x900, "wake", 4);
    sys_call(ctx, "sceNetInetSendto", {s, NET_DATA + 0x900, 4, 0, NET_DATA + 0x800, 16});
    ctx.v0() = 0;
}
void main_fn(CpuContext& ctx, u32) {
    const u32 rx = bound(ctx, 2, &g_port);
    const u32 other = sock(ctx, 2);
    const u32 R = SETS, W = SETS + 32, X = SETS + 64;
    // A zero time value returns at once: nothing readable yet.
    guest_fill(SETS, 0, 96);
    set_bit(R, rx);
    wr32(TV, 0);
    wr32(TV + 4, 0);
    EXPECT_EQ(sys_call(ctx, "sceNetInetSelect", {rx + 1, R, 0, 0, TV}), 0u);
    EXPECT_EQ(rd32(R), 0u);
    // Without a time value it waits until the sender's datagram arrives.
    start_thread(ctx, test_entry(1));
    guest_fill(SETS, 0, 96);
    set_bit(R, rx);
    set_bit(X, rx);
    EXPECT_EQ(sys_call(ctx, "sceNetInetSelect", {rx + 1, R, 0, X, 0}), 1u);
    EXPECT_EQ(rd32(R), 1u << rx);
    EXPECT_EQ(rd32(X), 0u);
    // Each writable socket is counted once per set; ids from the count upwards are not looked at.
    guest_fill(SETS, 0, 96);
    set_bit(R, rx);
    set_bit(W, rx);
    set_bit(W, other);
    EXPECT_EQ(sys_call(ctx, "sceNetInetSelect", {other, R, W, 0, TV}), 2u);
    EXPECT_EQ(rd32(W), 1u << rx);
}
}  // namespace sel

TEST_F(NetInet, Select) {
    register_double(test_entry(1), sel::sender);
    run_main(sel::main_fn);
    EXPECT_EQ(fatal_message, "");
}

// ---- Connect timeout, local name, text conversion --------------------------------------
namespace misc {
void main_fn(CpuContext& ctx, u32) {
    // A connect nobody answers.
    unanswered_listener(ctx);
    inet_set_connect_timeout(300000);
    const u32 c = sock(ctx, 1);
    const u64 t0 = kernel_clock_us();
    EXPECT_EQ(sys_call(ctx, "sceNetInetConnect", {c, ADDR}), kFail);
    EXPECT_EQ(err(ctx), 116u);
    EXPECT_GE(kernel_clock_us() - t0, 300000u);

    // Bound to 0.0.0.0, a socket names this machine's address (and the port) as its own.
    const u32 any = sock(ctx, 2);
    put_sockaddr(ADDR, "0.0.0.0", 0);
    sys_call(ctx, "sceNetInetBind", {any, ADDR});
    wr32(LEN, 16);
    EXPECT_EQ(sys_call(ctx, "sceNetInetGetsockname", {any, ADDR2, LEN}), 0u);
    EXPECT_EQ(rd32(ADDR2 + 4), host_local_ipv4());
    EXPECT_NE((u32)rd8(ADDR2 + 2) << 8 | rd8(ADDR2 + 3), 0u);

    const struct {
        const char* text;
        u32 value;
    } addrs[] = {{"10.1.2.3", 0x0302010Au}, {"10.1.2", 0xFFFFFFFFu}, {"", 0xFFFFFFFFu}};
    for (const auto& a : addrs) {
        put_text(BUF, a.text);
        EXPECT_EQ(sys_call(ctx, "sceNetInetInetAddr", {BUF}), a.value) << a.text;
    }
    EXPECT_EQ(sys_call(ctx, "sceNetInetInetAddr", {0}), 0xFFFFFFFFu);
    wr32(BUF, 0x0302010Au);
    guest_fill(BUF + 16, 0xEE, 32);
    EXPECT_EQ(sys_call(ctx, "sceNetInetInetNtop", {2, BUF, BUF + 16, 32}), BUF + 16);
    EXPECT_EQ(get_text(BUF + 16), "10.1.2.3");
    guest_fill(BUF + 16, 0xEE, 32);
    sys_call(ctx, "sceNetInetInetNtop", {2, BUF, BUF + 16, 6});
    EXPECT_EQ(get_text(BUF + 16), "10.1.");
    EXPECT_EQ(rd8(BUF + 16 + 6), 0xEE);
}
}  // namespace misc

TEST_F(NetInet, ConnectTimeoutLocalNameAndText) {
    run_main(misc::main_fn);
    EXPECT_EQ(fatal_message, "");
}

// ---- A socket closed (and its id reused) while a call waits on it ----------------------------
namespace closed_while_waiting {
u32 g_victim = 0;
bool g_reopen = false;
u32 g_reopened = 0;
void closer(CpuContext& ctx, u32) {
    delay_us(ctx, 20000);  // the main thread is waiting in its receive by now
    sys_call(ctx, "sceNetInetClose", {g_victim});
    if (g_reopen) {
        // Lowest-free ids: the new socket takes the closed one's id (and host socket); a datagram
        // waiting on it must not be handed to the call that waited on the old one.
        u32 port = 0;
        g_reopened = bound(ctx, 2, &port);
        put_sockaddr(NET_DATA + 0x800, "127.0.0.1", port);
        guest_write_bytes(NET_DATA + 0x900, "new", 3);
        sys_call(ctx, "sceNetInetSendto", {g_reopened, NET_DATA + 0x900, 3, 0, NET_DATA + 0x800, 16});
    }
    ctx.v0() = 0;
}
void main_fn(CpuContext& ctx, u32) {
    for (const bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "closed and reopened" : "closed");
        g_reopen = reopen;
        u32 port = 0;
        g_victim = bound(ctx, 2, &port);
        const u32 t = start_thread(ctx, test_entry(1));
        EXPECT_EQ(sys_call(ctx, "sceNetInetRecv", {g_victim, BUF, 64, 0}), kFail);
        EXPECT_EQ(err(ctx), 9u);
        sys_call(ctx, "sceKernelWaitThreadEnd", {t, 0});
        if (reopen) {
            EXPECT_EQ(g_reopened, g_victim);
            sys_call(ctx, "sceNetInetClose", {g_reopened});
        }
    }
}
}  // namespace closed_while_waiting

TEST_F(NetInet, CloseWhileWaitingFailsTheWaitingCall) {
    register_double(test_entry(1), closed_while_waiting::closer);
    run_main(closed_while_waiting::main_fn);
    EXPECT_EQ(fatal_message, "");
}

// ---- sceNetThreadAbort -----------------------------------------------------------------------
namespace thread_abort {
u32 g_port = 0;
u32 g_connect = 0, g_connect_errno = 0, g_recv = 0, g_recv_errno = 0;
u64 g_connect_end = 0;
std::atomic<bool> g_connecting{false}, g_idle{false};

// Blocks in a connect nobody answers, then (aborted while it only sleeps) in a receive that ends
// at its own time-out.
void connector(CpuContext& ctx, u32) {
    const u32 c = sock(ctx, 1);
    put_sockaddr(NET_DATA + 0x800, "127.0.0.1", g_port);
    g_connecting = true;
    g_connect = sys_call(ctx, "sceNetInetConnect", {c, NET_DATA + 0x800});
    g_connect_end = kernel_clock_us();
    g_connect_errno = err(ctx);
    u32 port = 0;
    const u32 rx = bound(ctx, 2, &port);
    wr32(NET_DATA + 0x880, 100000);
    sys_call(ctx, "sceNetInetSetsockopt", {rx, 0xFFFF, 0x1006, NET_DATA + 0x880, 4});
    g_idle = true;
    delay_us(ctx, 50000);
    g_recv = sys_call(ctx, "sceNetInetRecv", {rx, BUF, 64, 0});
    g_recv_errno = err(ctx);
    ctx.v0() = 0;
}

void main_fn(CpuContext& ctx, u32) {
    // The connector's connect waits for an answer that never comes (its own time-out is the
    // default 30 seconds).
    g_port = unanswered_listener(ctx);
    const u32 t = start_thread(ctx, test_entry(1));
    while (!g_connecting) delay_us(ctx, 1000);
    delay_us(ctx, 100000);
    const u64 aborted_at = kernel_clock_us();
    EXPECT_EQ(sys_call(ctx, "sceNetThreadAbort", {t}), 0u);
    while (!g_idle) delay_us(ctx, 1000);
    EXPECT_EQ(g_connect, kFail);
    EXPECT_EQ(g_connect_errno, 4u) << "ended by the abort, not by its time-out (116)";
    EXPECT_LT(g_connect_end - aborted_at, 1000000u) << "within a second of the abort";
    // An abort while the thread waits in no network call leaves its next call alone.
    EXPECT_EQ(sys_call(ctx, "sceNetThreadAbort", {t}), 0u);
    sys_call(ctx, "sceKernelWaitThreadEnd", {t, 0});
    EXPECT_EQ(g_recv, kFail);
    EXPECT_EQ(g_recv_errno, 11u) << "its own time-out";
}
}  // namespace thread_abort

TEST_F(NetInet, ThreadAbortEndsABlockedConnectAtOnce) {
    register_double(test_entry(1), thread_abort::connector);
    run_main(thread_abort::main_fn);
    EXPECT_EQ(fatal_message, "");
}

// ---- Select over the highest id ------------------------------------------------------------
namespace select_high {
void main_fn(CpuContext& ctx, u32) {
    // Ids 1 to 63 are all the runtime hands out: the 63rd socket has the highest id there is.
    u32 last = 0;
    for (int i = 0; i < 63; ++i) last = sock(ctx, 2);
    ASSERT_EQ(last, 63u);
    EXPECT_EQ(sock(ctx, 2), kFail);
    EXPECT_EQ(err(ctx), 24u);
    put_sockaddr(ADDR, "127.0.0.1", 0);
    ASSERT_EQ(sys_call(ctx, "sceNetInetBind", {last, ADDR}), 0u);
    const u32 port = bound_port(ctx, last);
    const u32 tx = 1;
    put_sockaddr(ADDR, "127.0.0.1", port);
    guest_write_bytes(NET_DATA + 0x900, "high", 4);
    ASSERT_EQ(sys_call(ctx, "sceNetInetSendto", {tx, NET_DATA + 0x900, 4, 0, ADDR, 16}), 4u);
    delay_us(ctx, 20000);
    const u32 R = SETS;
    wr32(TV, 0);
    wr32(TV + 4, 0);
    struct Case {
        u32 count;
        u32 want;
    };
    for (const Case c : {Case{256, 1}, Case{64, 1}, Case{63, 0}}) {
        SCOPED_TRACE(c.count);
        // Id 63 and bits above it, which no socket has, asked for reading.
        guest_fill(SETS, 0, 96);
        for (u32 id : {63u, 64u, 100u, 255u}) set_bit(R, id);
        EXPECT_EQ(sys_call(ctx, "sceNetInetSelect", {c.count, R, 0, 0, TV}), c.want);
        EXPECT_EQ(rd32(R + 4), c.want ? 1u << 31 : 0u) << "id 63 alone";
        for (u32 w = 2; w < 8; ++w) EXPECT_EQ(rd32(R + 4 * w), 0u);
    }
}
}  // namespace select_high

TEST_F(NetInet, SelectSeesTheHighestIdTheRuntimeHandsOut) {
    run_main(select_high::main_fn);
    EXPECT_EQ(fatal_message, "");
}

}  // namespace
}  // namespace net_inet_test
