// Test support: a transport class of the test's own whose socket is a plain UDP socket on
// 127.0.0.1. Its send puts the layer's datagram on the wire, its poll hands whatever waits on the
// socket to the layer's receive, as a socket transport's poll does. A fixture registers the
// methods at the class's code addresses and lays out the class table (`put_table`).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/toolkit/toolkit.h"

namespace loopback_transport {
using Bytes = std::vector<u8>;
constexpr u32 VTABLE = 0x09300000u;
constexpr u32 SEND_FN = 0x09300100u, ERROR_FN = 0x09300104u, POLL_FN = 0x09300108u, BROADCAST_FN = 0x0930010Cu;
constexpr u32 POLL_BUFFER = 0x09318000u;  // a received datagram and its sender's address record
constexpr u32 LOOPBACK = 0x0100007Fu;     // 127.0.0.1 as the address record's first word

// A nonblocking UDP socket bound to a free port of 127.0.0.1.
struct Socket {
    int fd = -1;
    u16 port = 0;
    Socket() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Socket() { close(fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    void send(u16 to, const Bytes& d) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(to);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    // Every datagram waiting, after the first has arrived (the sender has sent them all by then).
    std::vector<Bytes> receive_all() const {
        std::vector<Bytes> out;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) return out;
        u8 buf[2048];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) >= 0;) out.emplace_back(buf, buf + n);
        return out;
    }
};

inline bool send_fails = false;  // the send reports failure
inline u32 polls = 0;            // polls so far
inline u32 polls_max = 20000;    // then the layer is told the connection failed
inline int wait_ms = 0;          // how long a poll waits for a first datagram

// The send: the request's datagram to its port on loopback.
inline void send(CpuContext& c, u32) {
    const u32 req = c.a1();
    if (send_fails) return void(c.v0() = 0);
    const Bytes d(gptr(get(req, dgramreq::buffer)), gptr(get(req, dgramreq::buffer)) + get(req, dgramreq::length));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(get(req, dgramreq::port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = (int)get(c.a0(), nettransport::socket);
    c.v0() = sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == (ssize_t)d.size() ? 1u : 0u;
}

// The poll: whatever waits on the socket goes to the transport's receive. Should nothing the
// test waits for ever come, the layer is told the connection failed, which ends any wait for it.
inline void poll_socket(CpuContext& c, u32) {
    const u32 tr = c.a0();
    const int fd = (int)get(tr, nettransport::socket);
    if (wait_ms > 0) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, wait_ms);
    }
    u8 buf[2048];
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    for (ssize_t n; (n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len)) >= 0;
         from_len = sizeof from) {
        std::memcpy(gptr(POLL_BUFFER), buf, (size_t)n);
        wr32(POLL_BUFFER + 0x1000, LOOPBACK);
        wr32(POLL_BUFFER + 0x1004, 0u);
        if (gcall<entry::net_datagram_receive>(c, tr, POLL_BUFFER, (u32)n, POLL_BUFFER + 0x1000, (u32)ntohs(from.sin_port)) != 1)
            break;
    }
    if (++polls == polls_max) {
        ADD_FAILURE() << "nothing more came from the other machine";
        entry::net_step_word.set(99);
    }
    c.v0() = 1;
}

inline void last_error(CpuContext& c, u32) { c.v0() = 0; }

// The class table; the broadcast switch is the fixture's own method at BROADCAST_FN.
inline void put_table() {
    const u32 words[8] = {0, 0, ERROR_FN, 0, 0, POLL_FN, SEND_FN, BROADCAST_FN};
    for (u32 i = 0; i < 8; ++i) wr32(VTABLE + 4 * i, words[i]);
}

// A transport of this class on the socket, open, with room for two channels: the session's.
inline u32 make(CpuContext& ctx, const Socket& s) {
    const u32 tr = gcall<entry::cxx_operator_new>(ctx, nettransport::record_size);
    gcall<entry::nettransport_construct>(ctx, tr, 2u);
    set(tr, nettransport::vtable, VTABLE);
    set(tr, nettransport::socket, (i32)s.fd);
    set(tr, nettransport::open, (u8)1);
    entry::net_current_transport.set(tr);
    return tr;
}
}  // namespace loopback_transport
