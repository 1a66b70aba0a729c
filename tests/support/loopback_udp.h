// Test support: a plain host UDP socket on 127.0.0.1 standing for another machine, and the search
// for this process's own UDP socket by its port (the host socket behind a guest socket).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>
#include "game/toolkit/toolkit.h"

namespace loopback_udp {
using Bytes = std::vector<u8>;

struct Peer {
    int fd = -1;
    u16 port = 0;
    Peer() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            socklen_t n = sizeof a;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
            port = ntohs(a.sin_port);
        }
        timeval tv{5, 0};  // a bound on every wait: what is awaited has been sent already
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Peer() { ::close(fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    void send(const Bytes& d, u16 to) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(to);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    // The next datagram, empty once the wait runs out; `from` gets the sender's port.
    Bytes receive(u16* from = nullptr) const {
        Bytes b(9000);
        sockaddr_in a{};
        socklen_t n = sizeof a;
        const ssize_t got = ::recvfrom(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), &n);
        b.resize(got < 0 ? 0 : (size_t)got);
        if (got >= 0 && from != nullptr) *from = ntohs(a.sin_port);
        return b;
    }
    // The next datagram whose kind word (bytes 4 and 5) is `kind`, passing over the others.
    Bytes receive_kind(u16 kind, u16* from = nullptr) const {
        for (;;) {
            Bytes b = receive(from);
            if (b.empty() || (b.size() >= 6 && (u16)(b[4] | b[5] << 8) == kind)) return b;
        }
    }
};

// This process's UDP socket bound at `port`, or -1.
inline int socket_at(u16 port) {
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        int type = 0;
        socklen_t tn = sizeof type;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0 && a.sin_family == AF_INET &&
            ntohs(a.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tn) == 0 && type == SOCK_DGRAM)
            return fd;
    }
    return -1;
}
}  // namespace loopback_udp
