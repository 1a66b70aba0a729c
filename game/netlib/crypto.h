// Record views of the network library's own cryptography: the SHA-1 context, the RC4 state, the
// multi-precision integer and the RSA public key.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/netlib/entries.h"

// A running SHA-1 computation (result codes 0 ok, 1 null pointer, 3 input after the result).
namespace net_sha1_context {
constexpr u32 hash = 0;  // five chaining words H0..H4
constexpr Field<u32, 20> bits_low;
constexpr Field<u32, 24> bits_high;
constexpr Field<i16, 28> block_index;
constexpr u32 block = 30;  // 64 bytes being filled
constexpr Field<i32, 96> computed;
constexpr Field<i32, 100> corrupted;
constexpr u32 size = 104;
static_assert(fields_fit(size, bits_low, bits_high, block_index, computed, corrupted));
}  // namespace net_sha1_context

// The RC4 generator: two indexes and the permutation.
namespace net_rc4_state {
constexpr Field<u8, 0> i;
constexpr Field<u8, 1> j;
constexpr u32 perm = 2;  // 256 bytes
constexpr u32 size = 258;
static_assert(fields_fit(size, i, j));
}  // namespace net_rc4_state

// An unsigned number of up to 64 words, least significant word first.
namespace big_int {
constexpr Field<u32, 0> count;
constexpr u32 words = 4;
constexpr u32 max_words = 64;
constexpr u32 size = 260;
static_assert(fields_fit(size, count));
}  // namespace big_int

// The server's RSA key: modulus and public exponent.
namespace rsa_public_key {
constexpr u32 modulus = 0;
constexpr u32 exponent = 260;
constexpr u32 size = 520;
}  // namespace rsa_public_key
