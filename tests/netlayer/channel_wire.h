// Test support for the layer's channels over UDP on 127.0.0.1: the datagrams as a peer the test
// plays builds them (sequence, checksum, kind); the peer's socket is the loopback transport's.
#pragma once
#include <cstddef>
#include <vector>
#include "runtime/core/types.h"
#include "tests/netlayer/loopback_transport.h"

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

// The peer's socket: the loopback transport's plain UDP socket.
using loopback_transport::Socket;
}  // namespace channel_wire
