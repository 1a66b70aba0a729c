// Loopback stand-ins for the services the network library and its protocol modules talk to: a
// TCP listener and a UDP socket, each on a port the system picks, the service side's send and
// read helpers, and the connect call that sends the game's fixed service ports to those ports.
// Shared by the tests of tests/netlib and tests/netproto.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <array>
#include <string>
#include <utility>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "runtime/net/net_internal.h"

namespace fake_server {

using Bytes = std::vector<u8>;

// 127.0.0.1 at `port` (host order; 0 lets bind pick one).
inline sockaddr_in loopback(u16 port = 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A receive on `fd` gives up after five seconds, so a client that never sends fails the test
// instead of hanging it.
inline void receive_timeout(int fd) {
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// The port a bound host socket got (host order).
inline u16 bound_port(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A TCP listener on a free loopback port, with the receive timeout; its port goes to `port`.
inline int listen_loopback(u16& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback();
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    port = bound_port(fd);
    ::listen(fd, 4);
    receive_timeout(fd);
    return fd;
}

// The next client's connection on `listener` (with the receive timeout), or -1 after five
// seconds.
inline int accept_peer(int listener) {
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer >= 0) receive_timeout(peer);
    return peer;
}

// A TCP service on a free loopback port that closes its listener when it goes.
struct Tcp {
    int fd = -1;
    u16 port = 0;
    Tcp() : fd(listen_loopback(port)) {}
    ~Tcp() {
        if (fd >= 0) ::close(fd);
    }
    Tcp(const Tcp&) = delete;
    Tcp& operator=(const Tcp&) = delete;
    bool pending() const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    int accept() const { return accept_peer(fd); }
};

// A UDP socket on a free loopback port.
struct Udp {
    int fd = -1;
    u16 port = 0;
    explicit Udp(bool with_timeout = true) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback();
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        port = bound_port(fd);
        if (with_timeout) receive_timeout(fd);
    }
    ~Udp() {
        if (fd >= 0) ::close(fd);
    }
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;
    // The next datagram and where it came from; empty when none came (or none waits, with
    // wait false).
    Bytes receive(sockaddr_in* from = nullptr, bool wait = true) const {
        Bytes b(2048);
        sockaddr_in f{};
        socklen_t fl = sizeof f;
        const ssize_t n =
            ::recvfrom(fd, b.data(), b.size(), wait ? 0 : MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&f), &fl);
        b.resize(n < 0 ? 0 : (size_t)n);
        if (from) *from = f;
        return b;
    }
    // Every datagram waiting now (loopback delivers them before the sender's call returns).
    std::vector<Bytes> drain() const {
        std::vector<Bytes> out;
        u8 b[64];
        for (ssize_t n; (n = ::recv(fd, b, sizeof b, MSG_DONTWAIT)) >= 0;) out.emplace_back(b, b + n);
        return out;
    }
    void send(const Bytes& d, const sockaddr_in& to) const {
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    void send(const std::string& d, u16 to_port) const {
        const sockaddr_in to = loopback(to_port);
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
};

// The service's side of a stream: all of `s`, or the test fails.
inline void send_text(int fd, const std::string& s) {
    EXPECT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size());
}

// Bytes from the client up to and including `end`, at most `limit` of them (less when the client
// closes or goes silent).
inline std::string read_until(int fd, const std::string& end, size_t limit) {
    std::string s;
    char c;
    while (s.size() < limit && ::recv(fd, &c, 1, 0) == 1) {
        s += c;
        if (s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0) break;
    }
    return s;
}

// Connects to a fixed service port go to a fake service's port instead: a table of up to four
// (fixed port, where the fake one is kept) pairs that `connect_redirected`, installed in place of
// the system's connect call, reads at each connect (so the fake port may be picked later).
inline std::array<std::pair<u16, const u16*>, 4>& redirects() {
    static std::array<std::pair<u16, const u16*>, 4> table{};
    return table;
}
inline void clear_redirects() { redirects().fill({0, nullptr}); }
inline void redirect_connects(u16 fixed_port, const u16* fake_port) {
    for (auto& r : redirects())
        if (r.first == fixed_port || r.first == 0) {
            r = {fixed_port, fake_port};
            return;
        }
    ADD_FAILURE() << "more than four connect redirects";
}
inline void connect_redirected(CpuContext& ctx) {
    const u32 sa = ctx.a1();
    const u16 port = (u16)(rd8(sa + 2) << 8 | rd8(sa + 3));
    for (const auto& r : redirects())
        if (r.first != 0 && r.first == port) {
            wr8(sa + 2, (u8)(*r.second >> 8));
            wr8(sa + 3, (u8)*r.second);
            break;
        }
    sceNetInetConnect(ctx);
}

}  // namespace fake_server
