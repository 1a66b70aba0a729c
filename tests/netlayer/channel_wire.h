// Test support for the layer's channels over UDP on 127.0.0.1: the datagrams as a peer the test
// plays builds them (sequence, checksum, kind), and a non-blocking socket for that peer.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <vector>
#include "runtime/core/types.h"

namespace channel_wire {
using Bytes = std::vector<u8>;

inline u32 hash(const u8* p, size_t n) {
    u32 h = 0x9E3779B9u;
    for (size_t i = 0; i < n; ++i) h = h * 31u + p[i];
    return h;
}
// What a request carries of the session key.
inline u32 digest(u32 key) {
    const u8 b[4] = {(u8)key, (u8)(key >> 8), (u8)(key >> 16), (u8)(key >> 24)};
    return hash(b, 4);
}
inline void put16(Bytes& d, u32 v) { d.insert(d.end(), {(u8)v, (u8)(v >> 8)}); }
inline void put32(Bytes& d, u32 v) { d.insert(d.end(), {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)}); }
inline u32 at16(const Bytes& d, size_t i) { return d[i] | d[i + 1] << 8; }
inline u32 at32(const Bytes& d, size_t i) { return at16(d, i) | at16(d, i + 2) << 16; }
// Sequence, checksum over everything after the first four bytes, kind, then the rest.
inline Bytes datagram(u32 seq, u32 kind, const Bytes& rest) {
    Bytes d;
    put16(d, seq);
    put16(d, 0);
    put16(d, kind);
    d.insert(d.end(), rest.begin(), rest.end());
    const u32 h = hash(d.data() + 4, d.size() - 4);
    d[2] = (u8)((h >> 16) ^ h), d[3] = (u8)(((h >> 16) ^ h) >> 8);
    return d;
}
// The kind word of each datagram.
inline std::vector<u32> kinds(const std::vector<Bytes>& ds) {
    std::vector<u32> out;
    for (const Bytes& d : ds) out.push_back(at16(d, 4));
    return out;
}

// A UDP socket on loopback, on a port of the system's choosing.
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
}  // namespace channel_wire
