// The network library on the real kernel and loopback sockets: the availability check against a
// UDP responder, the readiness poll, and the connect watchdog (a real connect in time, and a
// blocked connect under a controlled system time).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>
#include "game/netlib/netlib.h"
#include "game/platform/entries.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/net/net.h"
#include "runtime/net/net_internal.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"

namespace netlib_test {
constexpr u32 DATA = 0x09000000u;
constexpr u32 SA = DATA + 0x100;
constexpr u32 LEN = DATA + 0x180;
constexpr u32 FLAGS = DATA + 0x1C0;
constexpr u32 TEXT = DATA + 0x200;
const u32 kFail = 0xFFFFFFFFu;

const char* const kImports[] = {
    "sceNetInetInit", "sceNetInetSocket", "sceNetInetClose", "sceNetInetBind", "sceNetInetListen",
    "sceNetInetConnect", "sceNetInetSendto", "sceNetInetRecvfrom", "sceNetInetGetsockname", "sceNetInetSelect",
    "sceNetInetSetsockopt", "sceNetInetGetsockopt", "sceNetInetInetAddr", "sceNetInetGetErrno", "sceNetThreadAbort",
    "sceNetResolverCreate", "sceNetResolverStartNtoA", "sceNetResolverDelete", "sceRtcGetCurrentTick",
};

// Controlled clock (milliseconds of the real-time tick).
std::atomic<u64> g_ms{0};
// The watchdog's world: reports, aborts, the system time it reads.
std::vector<std::string> g_printed;
std::atomic<u32> g_aborts{0};
u32 g_abort_result = 0;
std::atomic<bool> g_fake_time{false};
u64 g_now = 0, g_time_step = 0;
u32 g_time_at_abort = 0, g_start_time = 0;
bool g_block_connect = false;

std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

u32 stub_calls(const char* name) {
    const int i = hle_stub_index_by_nid(psp_nid(name));
    return i < 0 ? 0 : hle_stub_total_calls((u32)i);
}

// A host UDP socket at ip:port.
struct Responder {
    int fd = -1;
    u16 port = 0;
    Responder(const char* ip, u16 want) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(want);
        inet_pton(AF_INET, ip, &sa.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            socklen_t len = sizeof sa;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
            port = ntohs(sa.sin_port);
        }
        timeval tv{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Responder() { ::close(fd); }
    std::vector<u8> receive(sockaddr_in* from) const {
        std::vector<u8> buf(512);
        socklen_t len = sizeof *from;
        const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(from), &len);
        buf.resize(n < 0 ? 0 : (size_t)n);
        return buf;
    }
    void send(const std::vector<u8>& d, const sockaddr_in& to) const {
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
};

// A loopback address of this process's own (so parallel runs of the test do not meet).
std::string own_loopback() {
    const unsigned p = (unsigned)getpid();
    return "127." + std::to_string(1 + (p >> 16) % 250) + "." + std::to_string((p >> 8) & 0xFF) + "." +
           std::to_string(1 + (p & 0xFF) % 250);
}

class NetlibTest : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        install_more_stubs("NetlibTest", kImports);
        net_register();
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            const u64 us = g_ms.load() * 1000u;
            wr32(c.a0(), (u32)us);
            wr32(c.a0() + 4, (u32)(us >> 32));
            c.v0() = 0;
        });
        hle_resolve_stubs();
        g_ms = 1000;
        g_printed.clear();
        g_aborts = 0;
        g_abort_result = 0;
        g_fake_time = false;
        g_block_connect = false;
    }
};


void put_text(u32 at, const std::string& s) { guest_write_bytes(at, s.c_str(), (u32)s.size() + 1); }

// ---- Availability check ----------------------------------------------------------------------------------
namespace avail {
const char* const kIdent = "brassfallpsp";
const std::vector<u8> kPrefix = {0xFE, 0xFD, 0x0A};
std::string g_ip;
std::vector<std::string> g_seen;
constexpr u16 SERVICE_PORT = 27900;

// The availability service on a port the system picks: the game's datagrams to the service's
// fixed port go there, and its answers read as coming from that port.
struct ServiceResponder : Responder {
    ServiceResponder() : Responder(g_ip.c_str(), 0) {
        EXPECT_NE(port, 0) << "cannot bind " << g_ip;
        EXPECT_TRUE(inet_redirect_datagrams(inet_addr(g_ip.c_str()), SERVICE_PORT, port));
    }
};

u32 start(CpuContext& ctx, const std::string& ident) {
    put_text(TEXT, ident);
    return gcall<entry::net_avail_check_start>(ctx, TEXT);
}
u32 think(CpuContext& ctx) { return gcall<entry::net_avail_check_think>(ctx); }

std::vector<u8> reply(u32 flags, size_t len = 7) {
    std::vector<u8> r = kPrefix;
    for (int k = 3; k >= 0; --k) r.push_back((u8)(flags >> (8 * k)));
    r.resize(len, 0);
    return r;
}

// Waits (on the guest side) until the reply is readable, so the next think sees it.
void wait_readable(CpuContext& ctx) {
    for (int i = 0; i < 2000 && gcall<entry::net_socket_readable>(ctx, (u32)rd32(entry::net_avail)) == 0; ++i) net_wait_step();
}

void main_replies(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    ServiceResponder service;
    Responder stranger(g_ip.c_str(), 0);
    put_text(entry::net_avail_host, g_ip);
    guest_write_bytes(entry::net_avail_reply_prefix, kPrefix.data(), 3);
    const struct {
        u32 flags;
        i32 status;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 2}};
    for (const auto& k : cases) {
        ASSERT_EQ(start(ctx, kIdent), 0u);
        EXPECT_EQ(rd8(entry::net_game_name), 'b');
        sockaddr_in from{};
        const std::vector<u8> req = service.receive(&from);
        std::vector<u8> want = {9, 0, 0, 0, 0};
        for (const char* p = kIdent; *p; ++p) want.push_back((u8)*p);
        want.push_back(0);
        EXPECT_EQ(req, want) << "the request";
        // Ignored: the right reply from another port, a reply of 6 bytes, a wrong prefix.
        stranger.send(reply(k.flags), from);
        service.send(reply(k.flags, 6), from);
        std::vector<u8> bad = reply(k.flags);
        bad[0] ^= 1;
        service.send(bad, from);
        for (int i = 0; i < 3; ++i) {
            wait_readable(ctx);
            EXPECT_EQ(think(ctx), 0u) << "dropped datagram " << i;
        }
        service.send(reply(k.flags), from);
        wait_readable(ctx);
        EXPECT_EQ(think(ctx), (u32)k.status) << "flags " << k.flags;
        EXPECT_EQ(entry::net_avail_status.get(), k.status);
    }
    // Seven bytes are enough, trailing bytes are ignored.
    ASSERT_EQ(start(ctx, kIdent), 0u);
    sockaddr_in from{};
    service.receive(&from);
    service.send(reply(2, 40), from);
    wait_readable(ctx);
    EXPECT_EQ(think(ctx), 3u);
}

void main_silent(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    ServiceResponder service;
    put_text(entry::net_avail_host, g_ip);
    sockaddr_in from{};
    // The game's one-second polling against a silent service: sent at 0 s, again at 3 s, settled
    // as available at 6 s.
    g_ms = 50000;
    ASSERT_EQ(start(ctx, kIdent), 0u);
    EXPECT_EQ(service.receive(&from).size(), 18u);
    for (u32 second = 1; second <= 6; ++second) {
        g_ms = 50000 + 1000 * second;
        const u32 r = think(ctx);
        EXPECT_EQ(r, second == 6 ? 1u : 0u) << second << " s";
        if (second == 3) {
            EXPECT_EQ(service.receive(&from).size(), 18u) << "the one resend";
        }
    }
    EXPECT_EQ(entry::net_avail_status.get(), 1);

    // Cancel: the status goes back to 0 and the socket word to -1.
    ASSERT_EQ(start(ctx, kIdent), 0u);
    EXPECT_EQ(service.receive(&from).size(), 18u) << "a start sends at once";
    gcall<entry::net_avail_check_cancel>(ctx);
    EXPECT_EQ(entry::net_avail_status.get(), 0);
    EXPECT_EQ(rd32(entry::net_avail), kFail);

    // Refused starts: an identifier longer than 58 characters, a host name that does not fit.
    EXPECT_EQ(start(ctx, std::string(59, 'x')), kFail);
    EXPECT_EQ(rd8(entry::net_game_name), 'b') << "the name field is not overrun";
    EXPECT_EQ(think(ctx), 1u) << "think after a failed start";
    EXPECT_EQ(start(ctx, std::string(58, 'y')), 0u) << "58 characters fit";
    EXPECT_EQ(service.receive(&from).size(), 64u);
    gcall<entry::net_avail_check_cancel>(ctx);
    wr8(entry::net_avail_host, 0);
    put_text(entry::net_avail_host_format, "%s.avail.example");
    EXPECT_EQ(start(ctx, std::string(50, 'z')), kFail) << "host name of 63 characters does not fit";
    EXPECT_EQ(rd8(entry::net_avail_host), 0u);
    EXPECT_EQ(rd32(entry::net_avail), kFail);
}
}  // namespace avail

TEST_F(NetlibTest, AvailabilityCheckSettlesOnTheServiceReply) {
    avail::g_ip = own_loopback();
    run_main(avail::main_replies);
    EXPECT_EQ(fatal_message, "");
}

TEST_F(NetlibTest, AvailabilityCheckResendsOnceThenAllowsASilentService) {
    avail::g_ip = own_loopback();
    log_capture_start();
    run_main(avail::main_silent);
    EXPECT_EQ(fatal_message, "");
    EXPECT_TRUE(log_contains("did not answer"));
    EXPECT_TRUE(log_contains("identifier of 59 characters refused"));
}

// ---- Readiness poll ----------------------------------------------------------------------------------------
namespace readiness {
void main_fn(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    // A listening socket with a connection waiting: readable, never writable.
    const u32 s = sys_call(ctx, "sceNetInetSocket", {2, 1, 0});
    const u8 sa[16] = {16, 2, 0, 0, 127, 0, 0, 1};
    guest_write_bytes(SA, sa, 16);
    ASSERT_EQ(sys_call(ctx, "sceNetInetBind", {s, SA, 16}), 0u);
    ASSERT_EQ(sys_call(ctx, "sceNetInetListen", {s, 4}), 0u);
    wr32(LEN, 16);
    sys_call(ctx, "sceNetInetGetsockname", {s, SA, LEN});
    const u16 port = (u16)(rd8(SA + 2) << 8 | rd8(SA + 3));
    wr32(FLAGS, 7);
    wr32(FLAGS + 4, 7);
    EXPECT_EQ(gcall<entry::net_select_poll>(ctx, s, FLAGS, FLAGS + 4, 0u), 0u) << "nothing waiting yet";
    EXPECT_EQ(rd32(FLAGS), 0u);
    EXPECT_EQ(rd32(FLAGS + 4), 0u);
    EXPECT_EQ(gcall<entry::net_socket_readable>(ctx, s), 0u);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    u32 n = 0;
    for (int i = 0; i < 2000 && (n = gcall<entry::net_select_poll>(ctx, s, FLAGS, FLAGS + 4, 0u)) == 0; ++i) net_wait_step();
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(rd32(FLAGS), 1u) << "readable";
    EXPECT_EQ(rd32(FLAGS + 4), 0u) << "not writable";
    EXPECT_EQ(gcall<entry::net_socket_readable>(ctx, s), 1u);
    EXPECT_EQ(gcall<entry::net_socket_readable>(ctx, 40u), 0u) << "a socket that is not open";
    ::close(client);
}
}  // namespace readiness

TEST_F(NetlibTest, PollReportsReadableButNotWritable) {
    run_main(readiness::main_fn);
    EXPECT_EQ(fatal_message, "");
}

// ---- Connect watchdog -----------------------------------------------------------------------------------
namespace watchdog {
constexpr u32 MAIN_PRIO = 0x20, CONNECT_PRIO = 0x30;
u32 g_guarded = 0;

void place_image_data() {
    entry::net_watchdog_run.set(1);  // the image's start value
    entry::net_watchdog_verbose.set(1);
    put_text(entry::net_watchdog_thread_name, "NetWatchdog");
    put_text(entry::net_watchdog_flag_name, "NetWatchdogFlag");
    put_text(entry::net_watchdog_woke_format, "woke %d");
    put_text(entry::net_watchdog_in_time_format, "in time %d");
    put_text(entry::net_watchdog_aborted_format, "aborted %d");
    put_text(entry::net_watchdog_abort_failed_format, "abort failed %d %x");
    hle_register_name("sceKernelPrintf", [](CpuContext& c) {
        char fmt[64];
        guest_read_cstr(c.a0(), fmt, sizeof fmt);
        char line[128];
        std::snprintf(line, sizeof line, fmt, c.a1(), c.a2());
        g_printed.push_back(line);
        c.v0() = 0;
    });
    hle_register_name("sceNetThreadAbort", [](CpuContext& c) {
        g_time_at_abort = (u32)g_now;
        ++g_aborts;
        c.v0() = g_abort_result;
    });
}

// Starts the watchdog for this thread, then lets it run first whenever a connect wakes it.
void start(CpuContext& ctx) {
    g_guarded = sys_call(ctx, "sceKernelGetThreadId");
    gcall<entry::netlib_worker_start>(ctx);
    ASSERT_GT((i32)entry::net_watchdog_flag.get(), 0);
    sys_call(ctx, "sceKernelChangeThreadPriority", {0, CONNECT_PRIO});
}

void main_in_time(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    start(ctx);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listener, 4);
    socklen_t len = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    const u32 s = sys_call(ctx, "sceNetInetSocket", {2, 1, 0});
    const u8 rec[16] = {16, 2, (u8)(ntohs(sa.sin_port) >> 8), (u8)ntohs(sa.sin_port), 127, 0, 0, 1};
    guest_write_bytes(SA, rec, 16);
    EXPECT_EQ(gcall<entry::net_connect>(ctx, s, SA, 16u), 0u);
    EXPECT_EQ(entry::net_connect_done.get(), 1u);
    // The watchdog's next poll (100 ms) finds the connect done.
    for (int i = 0; i < 100 && g_printed.size() < 2; ++i) sys_call(ctx, "sceKernelDelayThread", {50000});
    ::close(listener);
}

// sceKernelGetSystemTime moves on by g_time_step at every read.
void fake_time(CpuContext& c) {
    g_now += g_time_step;
    wr32(c.a0(), (u32)g_now);
    wr32(c.a0() + 4, (u32)(g_now >> 32));
    c.v0() = 0;
}

// The connect double stays blocked until the watchdog aborts (or it is let go at once).
void blocked_connect(CpuContext& c) {
    const u32 before = g_aborts;
    while (g_block_connect && g_aborts == before) net_wait_step();
    c.v0() = 0x80410001u;
}

void main_blocked(CpuContext& ctx, u32) {
    start(ctx);
    g_block_connect = true;
    g_time_step = 2500000;  // start, then 2.5, 5, 7.5, 10 (still waiting), 12.5 s: aborted
    const u64 starts[] = {1000, 0xFFFFFFFFull - 4000000};  // the second watch crosses a low-word wrap
    for (u64 t0 : starts) {
        g_now = t0 - g_time_step;  // the first read (the start) gives t0
        const u32 polls_before = stub_calls("sceKernelDelayThread");
        EXPECT_EQ(gcall<entry::net_connect>(ctx, 3u, SA, 16u), 0x80410001u);
        EXPECT_EQ(g_time_at_abort - (u32)t0, 12500000u) << "aborted at the first poll past 10 s";
        EXPECT_EQ(stub_calls("sceKernelDelayThread") - polls_before, 5u);
        g_abort_result = 0x80410002u;
    }
    // A cleared run byte: the next connect still connects, the watchdog aborts at once and ends.
    const u32 exits = stub_calls("sceKernelExitThread");
    gcall<entry::net_connect_watchdog_stop>(ctx);
    g_abort_result = 0;
    g_block_connect = false;  // the watchdog aborts before this connect is made
    EXPECT_EQ(gcall<entry::net_connect>(ctx, 3u, SA, 16u), 0x80410001u);
    for (int i = 0; i < 100 && stub_calls("sceKernelExitThread") == exits; ++i) net_wait_step();
    EXPECT_EQ(stub_calls("sceKernelExitThread"), exits + 1) << "the watchdog ended";
    EXPECT_EQ(g_aborts.load(), 3u);
}
}  // namespace watchdog

TEST_F(NetlibTest, WatchdogLeavesAConnectThatReturnsInTime) {
    watchdog::place_image_data();
    hle_resolve_stubs();
    run_main(watchdog::main_in_time);
    EXPECT_EQ(fatal_message, "");
    EXPECT_EQ(g_aborts.load(), 0u);
    const std::string g = std::to_string(watchdog::g_guarded);
    EXPECT_EQ(g_printed, (std::vector<std::string>{"woke " + g, "in time " + g}));
}

TEST_F(NetlibTest, WatchdogAbortsABlockedConnectAfterTenSeconds) {
    watchdog::place_image_data();
    hle_register_name("sceKernelGetSystemTime", watchdog::fake_time);
    hle_register_name("sceNetInetConnect", watchdog::blocked_connect);
    hle_resolve_stubs();
    run_main(watchdog::main_blocked);
    EXPECT_EQ(fatal_message, "");
    const std::string g = std::to_string(watchdog::g_guarded);
    EXPECT_EQ(g_printed, (std::vector<std::string>{"woke " + g, "aborted " + g, "woke " + g, "abort failed " + g + " 80410002",
                                                   "woke " + g, "aborted " + g}));
}
}  // namespace netlib_test
