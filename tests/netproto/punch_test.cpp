// NAT traversal on the real kernel and loopback sockets: a rendezvous stand-in on three
// loopback addresses at port 27901 and a partner console's socket; a session with client index
// 0 and one with index 1 each end with result 0 and a socket that reaches the partner, and a
// stranger's ping on the way changes nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "game/netlib/containers.h"
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/net/net.h"
#include "runtime/net/net_internal.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"

namespace punch_test {
constexpr u32 DATA = 0x09000000u;
constexpr u32 HOOK_ALLOC = 0x08A00000u, HOOK_FREE = 0x08A00100u, HOOK_REALLOC = 0x08A00200u;
constexpr u32 CB_PROGRESS = 0x08A00400u, CB_DONE = 0x08A00500u;
u32 g_heap = 0x09400000u;
u32 bump(u32 n) {
    const u32 at = g_heap;
    g_heap += (n + 15u) & ~15u;
    return at;
}
constexpr u16 PUNCH_PORT = 27901;
constexpr u8 MAGIC[6] = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2};

const char* const kImports[] = {"sceNetInetInit",      "sceNetInetSocket",     "sceNetInetClose",   "sceNetInetSendto",
                                "sceNetInetRecvfrom",  "sceNetInetGetsockname", "sceNetInetSelect", "sceNetInetInetAddr",
                                "sceNetInetGetErrno",  "sceRtcGetCurrentTick", "sceNetApctlGetInfo"};

std::atomic<u64> g_ms{0};
std::vector<std::string> g_events;
i32 g_result = -99, g_result_socket = -99;
u32 g_result_addr = 0;
u16 g_result_port = 0;

// A host UDP socket at ip:port (port 0: any).
struct Peer {
    int fd = -1;
    sockaddr_in self{};
    Peer(const std::string& ip, u16 port) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        self.sin_family = AF_INET;
        self.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &self.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) == 0) {
            socklen_t len = sizeof self;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len);
        } else {
            self.sin_port = 0;
        }
        timeval tv{2, 0};  // a bound on every wait; the datagrams are on their way already
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Peer() { ::close(fd); }
    u16 port() const { return ntohs(self.sin_port); }
    u32 addr() const { return self.sin_addr.s_addr; }
    std::vector<u8> receive(sockaddr_in* from) const {
        std::vector<u8> buf(600);
        socklen_t len = sizeof *from;
        const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(from), &len);
        buf.resize(n < 0 ? 0 : (size_t)n);
        return buf;
    }
    void send(const std::vector<u8>& d, const sockaddr_in& to) const {
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
};

std::vector<u8> packet(u8 kind, u32 cookie, std::vector<u8> body, size_t length) {
    std::vector<u8> p(MAGIC, MAGIC + 6);
    p.push_back(3), p.push_back(kind);
    for (int k = 3; k >= 0; --k) p.push_back((u8)(cookie >> (8 * k)));
    p.insert(p.end(), body.begin(), body.end());
    p.resize(length, 0);
    return p;
}

// Loopback addresses of this process's own, so parallel runs do not meet at port 27901.
std::string loopback(u32 last) {
    const unsigned p = (unsigned)getpid();
    return "127." + std::to_string(1 + (p >> 8) % 250) + "." + std::to_string(p & 0xFF) + "." + std::to_string(last);
}

i32 session_state() {
    const u32 t = entry::punch_sessions.get();
    return t == 0 || get(t, net_array::count) == 0 ? -1 : (i32)rd32(get(t, net_array::data) + 16);
}

// Runs the module until `done` holds, letting the host deliver between rounds (bounded).
bool think_until(CpuContext& ctx, const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        gcall<entry::punch_think>(ctx);
        if (done()) return true;
        net_wait_step();
    }
    return false;
}

void session(CpuContext& ctx, u32 index) {
    const u32 cookie = 0x5A5A0000u + index;
    // The servers sit on ports the system picks; the session's datagrams to the rendezvous port
    // go there, and theirs read as coming from it.
    Peer servers[3] = {Peer(loopback(1), 0), Peer(loopback(2), 0), Peer(loopback(3), 0)};
    for (const Peer& s : servers) {
        ASSERT_NE(s.port(), 0) << "cannot bind a rendezvous address";
        ASSERT_TRUE(inet_redirect_datagrams(s.addr(), PUNCH_PORT, s.port()));
    }
    Peer partner("127.0.0.1", 0), stranger(loopback(9), 0);
    for (u32 i = 0; i < 3; ++i) {
        const std::string ip = loopback(i + 1);
        guest_write_bytes(entry::punch_config + 36 + 32 * i, ip.c_str(), (u32)ip.size() + 1);
    }
    g_events.clear();
    ASSERT_EQ(gcall<entry::punch_start>(ctx, 0xFFFFFFFFu, cookie, index, CB_PROGRESS, CB_DONE, 0x77u), 0u);

    // Each server gets its INIT from the session's own socket and acknowledges it.
    u16 own_port = 0;
    for (u32 i = 0; i < 3; ++i) {
        sockaddr_in from{};
        const std::vector<u8> init = servers[i].receive(&from);
        ASSERT_EQ(init.size(), 22u + 9u) << "server " << i + 1;
        EXPECT_EQ(init[7], 0);
        EXPECT_EQ(init[12], i + 1);
        EXPECT_EQ(init[13], index);
        EXPECT_EQ(init[14], 0) << "no game socket";
        own_port = ntohs(from.sin_port);
        if (i > 0) {
            EXPECT_EQ((u16)(init[19] << 8 | init[20]), own_port) << "the own socket's port";
        }
        servers[i].send(packet(1, cookie, {(u8)(i + 1)}, 21), from);
    }
    ASSERT_TRUE(think_until(ctx, [] { return session_state() == 1; })) << "every INIT acknowledged";

    // The second server announces the partner; the session acknowledges and pings it.
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_port = htons(own_port);
    inet_pton(AF_INET, "127.0.0.1", &own.sin_addr);
    std::vector<u8> body(8, 0);
    std::memcpy(body.data(), &partner.self.sin_addr, 4);
    body[4] = (u8)(partner.port() >> 8), body[5] = (u8)partner.port();
    servers[1].send(packet(5, cookie, body, 20), own);
    ASSERT_TRUE(think_until(ctx, [] { return session_state() == 2; }));
    sockaddr_in from{};
    EXPECT_EQ(servers[1].receive(&from)[7], 6) << "CONNECT_ACK";
    std::vector<u8> ping = partner.receive(&from);
    ASSERT_EQ(ping.size(), 20u);
    EXPECT_EQ(ping[7], 7);
    EXPECT_EQ(ping[18], 0) << "not heard yet";
    EXPECT_EQ(ntohs(from.sin_port), own_port);

    // A stranger's ping, right cookie, changes nothing; then the partner's heard-ping connects.
    stranger.send(packet(7, cookie, {0, 0, 0, 0, 0, 0, 1, 0}, 20), from);
    for (int i = 0; i < 50; ++i) gcall<entry::punch_think>(ctx), net_wait_step();
    EXPECT_EQ(session_state(), 2) << "a stranger's ping";
    partner.send(packet(7, cookie, {0, 0, 0, 0, 0, 0, 1, 0}, 20), from);
    ASSERT_TRUE(think_until(ctx, [] { return session_state() == 3; }));
    ping = partner.receive(&from);
    ASSERT_EQ(ping.size(), 20u);
    EXPECT_EQ(ping[18], 1) << "the session tells the partner it was heard";

    // Five seconds on: the report with success, then its acknowledgement hands over the socket.
    g_ms += 5001;
    ASSERT_TRUE(think_until(ctx, [] { return session_state() == 5; }));
    const std::vector<u8> report = servers[0].receive(&from);
    ASSERT_EQ(report.size(), 73u);
    EXPECT_EQ(report[7], 13);
    EXPECT_EQ(report[14], 1);
    servers[0].send(packet(14, cookie, {}, 21), from);
    ASSERT_TRUE(think_until(ctx, [] { return !g_events.empty(); }));
    EXPECT_EQ(g_result, 0);
    EXPECT_EQ(g_result_addr, partner.addr());
    EXPECT_EQ(g_result_port, partner.port());
    ASSERT_GT(g_result_socket, 0);

    // The handed-over socket and the partner reach each other.
    const u8 rec[16] = {16, 2, (u8)(partner.port() >> 8), (u8)partner.port(), 127, 0, 0, 1};
    guest_write_bytes(DATA, rec, 16);
    guest_write_bytes(DATA + 0x40, "hello", 5);
    EXPECT_EQ(sys_call(ctx, "sceNetInetSendto", {(u32)g_result_socket, DATA + 0x40, 5, 0, DATA, 16}), 5u);
    std::vector<u8> got = partner.receive(&from);
    EXPECT_EQ(std::string(got.begin(), got.end()), "hello");
    EXPECT_EQ(ntohs(from.sin_port), own_port);
    partner.send({'b', 'a', 'c', 'k'}, from);
    wr32(DATA + 0x20, 16);
    u32 n = 0xFFFFFFFFu;
    for (int i = 0; i < 2000 && gcall<entry::net_socket_readable>(ctx, (u32)g_result_socket) == 0; ++i) net_wait_step();
    n = sys_call(ctx, "sceNetInetRecvfrom", {(u32)g_result_socket, DATA + 0x80, 64, 0, DATA, DATA + 0x20});
    EXPECT_EQ(n, 4u);
    char back[5] = {};
    guest_read_bytes(DATA + 0x80, back, 4);
    EXPECT_STREQ(back, "back");
    sys_call(ctx, "sceNetInetClose", {(u32)g_result_socket});
    gcall<entry::punch_think>(ctx);
    EXPECT_EQ(session_state(), -1) << "the closed session is gone";
}

void main_fn(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    entry::net_avail_status.set(1);
    guest_write_bytes(entry::net_game_name, "brassfall", 10);
    guest_write_bytes(entry::punch_config + 4, "%.0s%s", 7);
    for (u32 index : {0u, 1u}) {
        SCOPED_TRACE(index);
        session(ctx, index);
    }
}

class PunchTest : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        install_more_stubs("PunchTest", kImports);
        net_register();
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            const u64 us = g_ms.load() * 1000u;
            wr32(c.a0(), (u32)us);
            wr32(c.a0() + 4, (u32)(us >> 32));
            c.v0() = 0;
        });
        hle_resolve_stubs();
        g_ms = 1000;
        // The embedding game's memory hooks (a bump allocator: the module frees only at
        // shutdown) and its two callbacks.
        register_double(HOOK_ALLOC, [](CpuContext& c, u32) { c.v0() = bump(c.a0()); });
        register_double(HOOK_FREE, [](CpuContext& c, u32) {});
        register_double(HOOK_REALLOC, [](CpuContext& c, u32) {
            const u32 fresh = bump(c.a1());
            if (c.a0() != 0) guest_write_bytes(fresh, gptr(c.a0()), c.a1() < 4096 ? c.a1() : 4096);
            c.v0() = fresh;
        });
        call(net_set_mem_hooks, 0, {HOOK_ALLOC, HOOK_FREE, HOOK_REALLOC, HOOK_REALLOC});
        register_double(CB_PROGRESS, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(CB_DONE, [](CpuContext& c, u32) {
            g_result = (i32)c.a0(), g_result_socket = (i32)c.a1();
            g_result_addr = rd32(c.a2() + 4);
            g_result_port = (u16)(rd8(c.a2() + 2) << 8 | rd8(c.a2() + 3));
            g_events.push_back("done");
        });
    }
};

TEST_F(PunchTest, LoopbackSessionsOpenADirectPath) {
    run_main(main_fn);
    EXPECT_EQ(fatal_message, "");
}
}  // namespace punch_test
