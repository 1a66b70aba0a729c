// The online network library's core: shared record views and the generator step that several of
// its routines inline.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/netlib/entries.h"

// The four memory hooks every allocation of the library goes through (code addresses).
namespace net_mem_hooks {
constexpr Field<u32, 0> alloc;
constexpr Field<u32, 4> free;
constexpr Field<u32, 8> realloc;
constexpr Field<u32, 12> alloc_aligned;
constexpr u32 size = 16;
static_assert(fields_fit(size, alloc, free, realloc, alloc_aligned));
}  // namespace net_mem_hooks

// A host entry as the library hands it out (always a static record).
namespace host_entry {
constexpr Field<u32, 0> name;
constexpr Field<u32, 4> aliases;
constexpr Field<i16, 8> family;
constexpr Field<i16, 10> length;
constexpr Field<u32, 12> addr_list;
constexpr u32 size = 16;
static_assert(fields_fit(size, name, aliases, family, length, addr_list));
}  // namespace host_entry

// One record of the host-name cache: the name as first asked for, then its address.
namespace host_cache_record {
constexpr u32 name = 0;
constexpr u32 name_room = 124;  // 123 characters and the terminator
constexpr Field<u32, 124> address;
constexpr u32 size = 128;
static_assert(fields_fit(size, address));
constexpr u32 capacity = 16;
}  // namespace host_cache_record

// The 16-byte IPv4 socket address of the system's socket calls.
namespace net_sockaddr {
constexpr Field<u8, 0> length;
constexpr Field<u8, 1> family;
constexpr Field<u16, 2> port;       // network byte order
constexpr Field<u32, 4> addr;       // the address word, network order
constexpr Field<u16, 4> addr_low;   // the same address as two halves
constexpr Field<u16, 6> addr_high;
constexpr u32 size = 16;
static_assert(fields_fit(size, length, family, port, addr, addr_low, addr_high));
}  // namespace net_sockaddr

// The time-out of the socket layer's select: seconds, then microseconds.
namespace net_timeval {
constexpr Field<u32, 0> seconds;
constexpr Field<u32, 4> microseconds;
constexpr u32 size = 8;
static_assert(fields_fit(size, seconds, microseconds));
}  // namespace net_timeval

// A 64-bit number kept as two words, the low one first (the system clock's tick, a double's bits).
namespace net_u64_words {
constexpr Field<u32, 0> low;
constexpr Field<u32, 4> high;
constexpr u32 size = 8;
static_assert(fields_fit(size, low, high));
}  // namespace net_u64_words
inline u64 net_u64_at(u32 at) { return (u64)get(at, net_u64_words::low) | (u64)get(at, net_u64_words::high) << 32; }
inline void net_u64_put(u32 at, u64 v) {
    set(at, net_u64_words::low, (u32)v);
    set(at, net_u64_words::high, (u32)(v >> 32));
}

// Big-endian numbers inside a byte buffer (the wire formats), a byte at a time: a buffer gives
// no alignment.
inline u16 net_be16_at(u32 at) { return (u16)(rd8(at) << 8 | rd8(at + 1)); }
inline u32 net_be32_at(u32 at) { return (u32)net_be16_at(at) << 16 | net_be16_at(at + 2); }
inline void net_be16_put(u32 at, u16 v) {
    wr8(at, (u8)(v >> 8));
    wr8(at + 1, (u8)v);
}

// The state of the service availability check.
namespace avail_check {
constexpr Field<i32, 0> socket;
constexpr u32 server = 4;  // a socket address
constexpr u32 request = 20;
constexpr u32 request_room = 64;
constexpr Field<u32, 84> request_length;
constexpr Field<u32, 88> sent_at;
constexpr Field<u32, 92> resends;
constexpr u32 size = 96;
static_assert(fields_fit(size, socket, request_length, sent_at, resends));
}  // namespace avail_check

// One step of the library's Park-Miller generator (seed x 16807 mod 2^31 - 1) in the 32-bit
// arithmetic the game uses; every routine of the library that advances the generator uses it.
constexpr u32 net_park_miller_step(u32 seed) {
    const u32 hi = (seed >> 16) * 16807u;
    u32 lo = (seed & 0xFFFFu) * 16807u;
    lo += (hi & 0x7FFFu) << 16;
    if (lo & 0x80000000u) lo = (lo & 0x7FFFFFFFu) + 1u;
    lo += hi >> 15;
    if (lo & 0x80000000u) lo = (lo & 0x7FFFFFFFu) + 1u;
    return lo;
}

// Fills n bytes that a peer must not be able to predict (handshake randoms, padding bytes,
// challenges) from the host's secure generator. The library's own generator above is seeded from
// the clock and stays for what the game must repeat. A host whose generator fails stops.
void net_secure_random(u8* out, u32 n);
// A value below `limit` (1 to 256), uniform, from the same secure generator.
u32 net_secure_below(u32 limit);
// One whole word from the same secure generator (session keys, cookies, port choices).
u32 net_secure_word();
// n bytes from 1 to 255 (the padding of an encryption block), from the same generator.
void net_secure_nonzero(u8* out, u32 n);

// Socket options and select limits of the system's socket layer.
constexpr u32 NET_SOL_SOCKET = 0xFFFFu;
constexpr u32 NET_SO_SNDBUF = 0x1001u;
constexpr u32 NET_SO_RCVBUF = 0x1002u;
constexpr u32 NET_SO_NONBLOCK = 0x1009u;
constexpr u32 NET_SELECT_SOCKETS = 256u;
