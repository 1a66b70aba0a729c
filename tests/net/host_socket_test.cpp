// The host socket layer on loopback: ids, errors in PSP numbering, non-blocking behaviour,
// datagram edge cases and name lookups.
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <atomic>
#include <vector>
#include "runtime/core/host.h"
#include "runtime/net/host_socket.h"
#include "tests/net/net_fixture.h"

namespace net_host_socket_test {
namespace {

namespace {
const u32 kLoopback = 0x0100007Fu;

// Waits (host time) until `pred` holds, at most ~5 s.
template <class P>
bool eventually(P pred) {
    // 2500 rounds of 2 ms give the 5 seconds. The loop stops at the first true result, so a
    // predicate that consumes something, such as an accept or a receive, is not run again after it
    // succeeds.
    for (int i = 0; i < 2500; ++i) {
        if (pred()) return true;
        host_sleep_us(2000);
    }
    // One last try, so that a condition that came true during the final sleep still counts.
    return pred();
}

// Binding to port 0 lets the host pick a free port, which is then read back into `port`, so tests
// never depend on a fixed number. The caller closes the returned id.
int udp_bound(u32* port) {
    const int id = host_socket_open(2);
    EXPECT_GT(id, 0);
    EXPECT_EQ(host_socket_bind(id, kLoopback, 0), 0);
    EXPECT_EQ(host_socket_name(id, nullptr, port), 0);
    return id;
}
}  // namespace

TEST(NetHostSocket, IdsAreLowestFreeAndBounded) {
    std::vector<int> ids;
    for (int i = 0; i < HOST_SOCKET_MAX; ++i) {
        // Stream (1) and datagram (2) sockets alternate but draw on one id sequence: i = 0 opens a
        // datagram socket as id 1, i = 1 a stream socket as id 2.
        const int id = host_socket_open(i & 1 ? 1 : 2);
        ASSERT_EQ(id, i + 1);
        ids.push_back(id);
    }
    // Count open descriptors before and after the refused open: none is left behind.
    auto open_fds = [] {
        int n = 0;
        // F_GETFD fails on a descriptor that is not open and changes nothing on one that is, so it
        // can be used to count them.
        for (int fd = 0; fd < 4096; ++fd)
            if (fcntl(fd, F_GETFD) != -1) ++n;
        return n;
    };
    const int before = open_fds();
    EXPECT_EQ(host_socket_open(2), -PSP_ENOBUFS);
    EXPECT_EQ(open_fds(), before);
    host_socket_close(7);
    // Id 7 was a datagram socket (i = 6) and comes back as a stream socket: a freed id is not tied
    // to its former type.
    EXPECT_EQ(host_socket_open(1), 7);
    // `ids` still holds 7, which now names the reopened socket, so this loop closes that one too.
    for (int id : ids) host_socket_close(id);
}

TEST(NetHostSocket, BadIdsAreNotSockets) {
    const int open_then_closed = host_socket_open(2);
    host_socket_close(open_then_closed);
    for (int id : {0, 300, open_then_closed, -1}) {
        u8 b[4] = {};
        EXPECT_EQ(host_socket_bind(id, 0, 0), -PSP_ENOTSOCK) << id;
        EXPECT_EQ(host_socket_send(id, b, 4), -PSP_ENOTSOCK) << id;
        EXPECT_EQ(host_socket_recvfrom(id, b, 4, nullptr, nullptr, false), -PSP_ENOTSOCK) << id;
        EXPECT_EQ(host_socket_connect(id, kLoopback, 9), -PSP_ENOTSOCK) << id;
        EXPECT_EQ(host_socket_poll(id), HOST_POLL_EXCEPT) << id;
        // The sign differs here: the calls above return negated errno values, while
        // host_socket_error returns the positive number.
        EXPECT_EQ(host_socket_error(id), PSP_ENOTSOCK) << id;
        host_socket_close(id);  // nothing happens
    }
}

TEST(NetHostSocket, ErrnoTableUsesPspNumbers) {
    // The mapping is many-to-one: EACCES and EPERM both give 13, ENOTSOCK and EBADF 108, ENOBUFS
    // and EMFILE 105, so the host value cannot be recovered from the PSP one.
    const struct {
        int host, psp;
    } cases[] = {
        {EINTR, 4},          {EACCES, 13},        {EPERM, 13},          {EAGAIN, 11},        {EINPROGRESS, 119},
        {EALREADY, 120},     {ENOTSOCK, 108},     {EBADF, 108},         {EMSGSIZE, 122},     {EADDRINUSE, 112},
        {EADDRNOTAVAIL, 125}, {ENETUNREACH, 114}, {ECONNABORTED, 113},  {ECONNRESET, 104},   {ENOBUFS, 105},
        {EMFILE, 105},       {EISCONN, 127},      {ENOTCONN, 128},      {ESHUTDOWN, 110},    {EPIPE, 110},
        {ETIMEDOUT, 116},    {ECONNREFUSED, 111}, {EHOSTUNREACH, 118},  {ENOENT, 22},        {EINVAL, 22},
    };
    for (const auto& c : cases) EXPECT_EQ(host_errno_to_psp_errno(c.host), c.psp) << c.host;
}

TEST(NetHostSocket, TcpConnectInProgressThenConnectedOrRefused) {
    const int server = host_socket_open(1);
    ASSERT_EQ(host_socket_bind(server, kLoopback, 0), 0);
    ASSERT_EQ(host_socket_listen(server, 4), 0);
    u32 port = 0;
    ASSERT_EQ(host_socket_name(server, nullptr, &port), 0);
    u32 a = 0, p = 0;
    EXPECT_EQ(host_socket_accept(server, &a, &p), -PSP_EAGAIN);  // nothing pending

    const int client = host_socket_open(1);
    const int r = host_socket_connect(client, kLoopback, port);
    // Loopback may finish the handshake inside the call or leave it pending, so both answers are
    // accepted.
    EXPECT_TRUE(r == 0 || r == -PSP_EINPROGRESS) << r;
    ASSERT_TRUE(eventually([&] { return (host_socket_poll(client) & HOST_POLL_WRITE) != 0; }));
    // Writable only says that the connect attempt has ended; the error value tells success (0)
    // from failure.
    EXPECT_EQ(host_socket_error(client), 0);
    int accepted = -1;
    // The predicate accepts the connection itself and keeps the id. Ids start at 1 and errors are
    // negative, so > 0 means a connection was taken.
    ASSERT_TRUE(eventually([&] { return (accepted = host_socket_accept(server, &a, &p)) > 0; }));
    EXPECT_EQ(a, kLoopback);
    u32 client_port = 0;
    host_socket_name(client, nullptr, &client_port);
    EXPECT_EQ(p, client_port);
    // Accepted sockets do not block either.
    u8 buf[8];
    EXPECT_EQ(host_socket_recv(accepted, buf, sizeof buf, false), -PSP_EAGAIN);
    EXPECT_EQ(host_socket_send(client, "abc", 3), 3);
    ASSERT_TRUE(eventually([&] { return host_socket_poll(accepted) & HOST_POLL_READ; }));
    EXPECT_EQ(host_socket_recv(accepted, buf, sizeof buf, true), 3);   // peek keeps it
    EXPECT_EQ(host_socket_recv(accepted, buf, sizeof buf, false), 3);
    // After the peer closes: end of stream, then sends fail without a signal.
    host_socket_close(client);
    // Until the close arrives, the receive gives a negative EAGAIN; exactly 0 is the end of the
    // stream.
    ASSERT_TRUE(eventually([&] { return host_socket_recv(accepted, buf, sizeof buf, false) == 0; }));
    int sr = 0;
    // The first send after the peer's close can still succeed, because the host learns of the
    // reset only from the peer's answer. Sending is therefore repeated until it fails.
    ASSERT_TRUE(eventually([&] { return (sr = host_socket_send(accepted, "x", 1)) < 0; }));
    EXPECT_TRUE(sr == -PSP_ECONNRESET || sr == -PSP_ESHUTDOWN) << sr;

    // Refused: nobody listens on the port any more.
    host_socket_close(server);
    const int late = host_socket_open(1);
    const int rr = host_socket_connect(late, kLoopback, port);
    // As with the successful connect, the refusal can come at once as a negative return or later
    // through poll and the socket's error value.
    if (rr == -PSP_EINPROGRESS) {
        ASSERT_TRUE(eventually([&] { return host_socket_poll(late) & (HOST_POLL_WRITE | HOST_POLL_EXCEPT); }));
        EXPECT_EQ(host_socket_error(late), PSP_ECONNREFUSED);
    } else {
        EXPECT_EQ(rr, -PSP_ECONNREFUSED);
    }
}

TEST(NetHostSocket, DatagramEdgeCases) {
    u32 port_a = 0, port_b = 0;
    const int a = udp_bound(&port_a), b = udp_bound(&port_b);
    u8 buf[200];
    u32 from = 0, from_port = 0;
    EXPECT_EQ(host_socket_recvfrom(b, buf, sizeof buf, &from, &from_port, false), -PSP_EAGAIN);

    // A 100-byte datagram peeked into 10 bytes: 10, still queued; read into 10 bytes: too long,
    // and gone.
    u8 big[100];
    for (int i = 0; i < 100; ++i) big[i] = (u8)i;
    ASSERT_EQ(host_socket_sendto(a, big, 100, kLoopback, port_b), 100);
    ASSERT_TRUE(eventually([&] { return host_socket_poll(b) & HOST_POLL_READ; }));
    EXPECT_EQ(host_socket_recvfrom(b, buf, 10, &from, &from_port, true), 10);
    EXPECT_EQ(from, kLoopback);
    EXPECT_EQ(from_port, port_a);
    // Getting all 100 bytes shows that the 10-byte peek before it neither removed nor shortened
    // the datagram.
    EXPECT_EQ(host_socket_recvfrom(b, buf, 200, nullptr, nullptr, true), 100);
    EXPECT_EQ(host_socket_recv(b, buf, 10, false), -PSP_EMSGSIZE);
    EXPECT_EQ(host_socket_recvfrom(b, buf, sizeof buf, nullptr, nullptr, false), -PSP_EAGAIN);
    // The same short read again, this time through recvfrom, since the first went through recv.
    ASSERT_EQ(host_socket_sendto(a, big, 100, kLoopback, port_b), 100);
    ASSERT_TRUE(eventually([&] { return host_socket_poll(b) & HOST_POLL_READ; }));
    EXPECT_EQ(host_socket_recvfrom(b, buf, 10, nullptr, nullptr, false), -PSP_EMSGSIZE);
    EXPECT_EQ(host_socket_recvfrom(b, buf, sizeof buf, nullptr, nullptr, false), -PSP_EAGAIN);

    // A port-unreachable answer to an earlier datagram: "nothing arrived" for recvfrom, a reset
    // for recv, and the next send still goes out.
    u32 dead_port = 0;
    // Binding and closing at once gives a port number on which nobody is expected to listen.
    const int dead = udp_bound(&dead_port);
    host_socket_close(dead);
    ASSERT_EQ(host_socket_connect(a, kLoopback, dead_port), 0);  // the host reports ICMP errors on it
    EXPECT_EQ(host_socket_send(a, "x", 1), 1);
    // A fixed pause instead of `eventually`: recvfrom gives EAGAIN both before and after the ICMP
    // answer arrives, so there is no change to wait for.
    host_sleep_us(20000);
    EXPECT_EQ(host_socket_recvfrom(a, buf, sizeof buf, nullptr, nullptr, false), -PSP_EAGAIN);
    // The previous receive used up the pending error, so another datagram is needed to provoke a
    // new one for recv.
    EXPECT_EQ(host_socket_send(a, "x", 1), 1);
    host_sleep_us(20000);
    EXPECT_EQ(host_socket_recv(a, buf, sizeof buf, false), -PSP_ECONNRESET);
    EXPECT_EQ(host_socket_send(a, "x", 1), 1);
    host_sleep_us(20000);
    EXPECT_EQ(host_socket_send(a, "y", 1), 1);  // the pending error does not fail a send
    host_socket_close(a);
    host_socket_close(b);
}

TEST(NetHostSocket, PollWorksAboveFdSetSize) {
    rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
    if (rl.rlim_cur < 1200) {
        // The soft limit can be raised without privileges only up to the hard limit, which may
        // itself be below 1200; hence the second check below.
        rl.rlim_cur = rl.rlim_max < 1200 ? rl.rlim_max : 1200;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    if (rl.rlim_cur < 1200) GTEST_SKIP() << "descriptor limit too low";
    std::vector<int> fillers;
    int fd;
    while ((fd = ::dup(0)) >= 0 && fd < 1100) fillers.push_back(fd);
    // The loop ends on the first descriptor of 1100 or above without storing it. It is kept here
    // so that it stays open and is closed with the rest. dup hands out the lowest free number, so
    // the sockets opened next land above 1024, the usual FD_SETSIZE, where select's fd_set has no
    // room.
    if (fd >= 0) fillers.push_back(fd);
    u32 port_a = 0, port_b = 0;
    const int a = udp_bound(&port_a), b = udp_bound(&port_b);
    ASSERT_EQ(host_socket_sendto(a, "ping", 4, kLoopback, port_b), 4);
    ASSERT_TRUE(eventually([&] { return host_socket_poll(b) & HOST_POLL_READ; }));
    EXPECT_EQ(host_socket_poll(b) & HOST_POLL_WRITE, HOST_POLL_WRITE);
    for (int f : fillers) ::close(f);
}

TEST(NetHostSocket, ParseIpv4IsStrict) {
    const struct {
        const char* text;
        bool ok;
        u32 value;
    } cases[] = {
        {"192.168.000.001", true, 0x0100A8C0u}, {"10.1.2.3", true, 0x0302010Au}, {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFFu}, {"256.1.1.1", false, 0},          {"1.2.3", false, 0},
        {"1.2.3.4 ", false, 0},                 {"1..2.3.4", false, 0},           {"", false, 0},
        {"1.2.3.4.5", false, 0},                {"+1.2.3.4", false, 0},           {"1.2.3.0004", true, 0x04030201u},
        {"1.2.3.1000", false, 0},               {" 1.2.3.4", false, 0},
    };
    for (const auto& c : cases) {
        u32 v = 0xDEADBEEF;
        EXPECT_EQ(parse_ipv4(c.text, &v), c.ok ? 1 : 0) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

namespace {
// Atomic because the lookup threads read this flag and bump the counter while the test thread uses
// both.
std::atomic<bool> g_release_lookups{false};
std::atomic<int> g_lookups_run{0};
// Holds its thread until the flag is set. The address is written for every name, so only the
// return value separates "good" from a failed lookup.
int held_lookup(const char* name, u32* address) {
    g_lookups_run.fetch_add(1);
    while (!g_release_lookups.load()) host_sleep_us(1000);
    *address = 0x04030201u;
    return std::strcmp(name, "good") == 0;
}
}  // namespace

TEST(NetHostSocket, LookupsAreBoundedAndReclaimed) {
    // The host's own resolver: localhost and a name it rejects without asking the network.
    ResolveRequest* r = host_resolve_start("localhost");
    ASSERT_NE(r, nullptr);
    u32 addr = 0;
    // The result is 0 while the lookup runs, then 1 for found or -1 for failed, so any nonzero
    // value ends the wait.
    ASSERT_TRUE(eventually([&] { return host_resolve_result(r, &addr) != 0; }));
    EXPECT_EQ(host_resolve_result(r, &addr), 1);
    EXPECT_EQ(addr, kLoopback);
    host_resolve_release(r);
    ResolveRequest* bad = host_resolve_start("");
    ASSERT_TRUE(eventually([&] { return host_resolve_result(bad, &addr) != 0; }));
    EXPECT_EQ(host_resolve_result(bad, &addr), -1);
    host_resolve_release(bad);
    // Waited for rather than checked at once, because a released record stays in use until its
    // lookup thread has let go as well.
    EXPECT_TRUE(eventually([] { return host_resolve_in_use() == 0; }));

    // Lookups that do not finish: at most HOST_RESOLVE_MAX at a time.
    host_resolve_set_lookup(held_lookup);
    ResolveRequest* held[HOST_RESOLVE_MAX];
    for (int i = 0; i < HOST_RESOLVE_MAX; ++i) {
        held[i] = host_resolve_start(i == 0 ? "good" : "other");
        ASSERT_NE(held[i], nullptr);
        EXPECT_EQ(host_resolve_result(held[i], &addr), 0);
    }
    EXPECT_EQ(host_resolve_start("more"), nullptr);
    // Callers that give up early (a timeout) release their side; the records come back once
    // the lookups end.
    for (int i = 1; i < HOST_RESOLVE_MAX; ++i) host_resolve_release(held[i]);
    // The releases have freed nothing yet: each record is still held by its blocked lookup, so
    // abandoned requests keep counting towards the limit.
    EXPECT_EQ(host_resolve_in_use(), HOST_RESOLVE_MAX);
    // Every lookup, including those whose callers gave up, must have entered held_lookup before
    // the flag lets them go.
    ASSERT_TRUE(eventually([] { return g_lookups_run.load() == HOST_RESOLVE_MAX; }));
    g_release_lookups = true;
    // The one left is held[0], which the test has not released; its result must outlive the lookup
    // thread.
    ASSERT_TRUE(eventually([] { return host_resolve_in_use() == 1; }));
    // The lookup thread publishes its result and then lets go of the record: wait for both.
    ASSERT_TRUE(eventually([&] { return host_resolve_result(held[0], &addr) != 0; }));
    EXPECT_EQ(host_resolve_result(held[0], &addr), 1);
    EXPECT_EQ(addr, 0x04030201u);
    host_resolve_release(held[0]);
    EXPECT_TRUE(eventually([] { return host_resolve_in_use() == 0; }));
    // The flag stays set, so this lookup ends without being held. It shows that a start works
    // again after the table was full.
    ResolveRequest* again = host_resolve_start("good");
    EXPECT_NE(again, nullptr);
    ASSERT_TRUE(eventually([&] { return host_resolve_result(again, &addr) != 0; }));
    host_resolve_release(again);
    // Takes held_lookup out of use only after the last request has finished, so later lookups do
    // not run it.
    host_resolve_set_lookup(nullptr);
}

}  // namespace
}  // namespace net_host_socket_test
