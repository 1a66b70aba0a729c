// Record views of the network library's own cryptography: the SHA-1 context, the RC4 state, the
// multi-precision integer and the RSA public key.
#pragma once
#include <cstddef>
#include <vector>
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

// The secure channel's per-connection state (SSL 3.0 client, RSA key exchange, RC4 and MD5).
namespace net_ssl_state {
constexpr Field<u32, 0> session_id_length;
constexpr u32 session_id = 4;  // 256 bytes
constexpr Field<u16, 260> suite;
constexpr u32 server_key = 264;  // an RSA public key: modulus here, exponent at +524
constexpr u32 write_seq = 784;   // 8 bytes, big-endian
constexpr u32 read_seq = 792;
constexpr u32 client_mac_secret = 800;  // 20 bytes, 16 used
constexpr u32 server_mac_secret = 820;
constexpr u32 client_key = 840;  // 16 bytes
constexpr u32 server_key_bytes = 856;
constexpr Field<i32, 904> client_mac_length;
constexpr Field<i32, 908> server_mac_length;
constexpr Field<i32, 912> client_key_length;
constexpr Field<i32, 916> server_key_length;
constexpr u32 encrypt_rc4 = 928;
constexpr u32 decrypt_rc4 = 1186;
constexpr u32 hash_md5 = 1444;
constexpr u32 hash_sha1 = 1532;
constexpr u32 server_random = 1636;
constexpr u32 client_random = 1668;
constexpr u32 pre_master = 1700;  // 48 bytes
constexpr u32 master = 1748;      // 48 bytes
constexpr u32 size = 1796;
static_assert(fields_fit(size, session_id_length, suite, client_mac_length, server_mac_length, client_key_length,
                         server_key_length));
// Record content types.
constexpr u8 CHANGE_CIPHER_SPEC = 20, ALERT = 21, HANDSHAKE = 22, APPLICATION_DATA = 23;
// The longest record body accepted: the largest fragment and its cipher expansion.
constexpr u32 max_body = 16384 + 2048;
}  // namespace net_ssl_state

// Host-side cryptography of the certificate check, on host bytes (big-endian numbers).
// The largest modulus the host exponentiation takes: 4096 bits.
constexpr size_t kHostModulusMaxBytes = 512;
// base^exponent mod modulus, as many bytes as the modulus has; empty for an even or too long
// modulus, an exponent longer than the limit, or a base not below the modulus.
std::vector<u8> net_host_modexp(const std::vector<u8>& base, const std::vector<u8>& exponent,
                                const std::vector<u8>& modulus);
// The SHA-256 digest of n bytes.
void net_sha256(const u8* data, size_t n, u8 out[32]);

// The certificate check over a server's list in guest memory (each entry a 3-byte length and a
// DER certificate) for the host name at host_at. When modulus is given, the first certificate's
// key must be that one (modulus and exponent, big-endian without leading zeros). True when the
// list is trusted; every refusal is logged.
bool net_ssl_chain_check(CpuContext& ctx, u32 host_at, u32 list, u32 length, const std::vector<u8>* modulus,
                         const std::vector<u8>* exponent);
// Drops the server key the handshake keeps on the host for a state (a key over 1024 bits, which
// the state's own key record does not take for the key exchange).
void net_ssl_forget_wide_key(u32 state);
