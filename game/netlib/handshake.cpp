// Our half of the SSL 3.0 key agreement: reading what the peer sends (hello, key certificate,
// end of hellos, its final check) and queueing our key exchange, cipher switch and check.
#include <algorithm>
#include <map>
#include <vector>
#include "game/netlib/crypto.h"
#include "game/netlib/http.h"
#include "game/netlib/containers.h"
#include "game/netlib/netlib.h"
#include "runtime/core/host.h"

namespace {
namespace ss = net_ssl_state;
namespace sc = secure_channel;
namespace nb = net_buffer;

constexpr u32 FAIL = 3;
// The key size the state's key record and the library's encryption take: the game's block is
// 1024 bits. Longer server keys (up to the host exponentiation's 4096 bits) are kept on the host.
constexpr u32 kModulusBytes = 128;

// A server key over 1024 bits, kept by the state's address from its certificate to the key
// exchange (big-endian bytes).
struct WideKey {
    std::vector<u8> modulus, exponent;
};
std::map<u32, WideKey>& wide_keys() {
    static std::map<u32, WideKey> keys;
    return keys;
}
const WideKey* wide_key(u32 st) {
    const auto it = wide_keys().find(st);
    return it == wide_keys().end() ? nullptr : &it->second;
}
std::vector<u8> guest_bytes(u32 at, u32 n) {
    std::vector<u8> b(n);
    if (n != 0) guest_read_bytes(at, b.data(), n);
    return b;
}

// Reads count bytes big-endian from the buffer into *value; false when they are not there.
bool read_be(CpuContext& ctx, u32 buf, u32 scratch, u32 count, u32& value) {
    wr32(scratch, 0);
    if (gcall<entry::net_buffer_read_be>(ctx, buf, scratch, count) == 0) return false;
    value = rd32(scratch);
    return true;
}
i64 remaining(u32 buf) { return (i64)get(buf, nb::len) - get(buf, nb::pos); }
u32 cursor(u32 buf) { return get(buf, nb::data) + (u32)get(buf, nb::pos); }
void skip(u32 buf, i64 n) { set(buf, nb::pos, (i32)(get(buf, nb::pos) + n)); }

// A DER length after its tag: one byte below 0x80, or 0x80 + k and k bytes (k at most 4).
bool der_length(CpuContext& ctx, u32 buf, u32 scratch, i64& length) {
    u32 first = 0;
    if (!read_be(ctx, buf, scratch, 1, first)) return false;
    if (first < 0x80) return length = first, true;
    u32 value = 0;
    if (first - 0x80 > 4 || !read_be(ctx, buf, scratch, first - 0x80, value)) return false;
    length = value;
    return true;
}

// Runs the running hash copies on to the Finished parts for a sender (4 bytes).
void finished_parts(CpuContext& ctx, u32 st, u32 sender, u32 out) {
    GuestFrame frame(ctx, net_md5_context::size + net_sha1_context::size + 40);
    const u32 md5 = frame.at(0), sha = frame.at(net_md5_context::size);
    const u32 inner = frame.at(net_md5_context::size + net_sha1_context::size);
    const u32 master = st + ss::master;
    for (u32 k = 0; k < net_md5_context::size; ++k) wr8(md5 + k, rd8(st + ss::hash_md5 + k));
    gcall<entry::net_md5_update>(ctx, md5, sender, 4u);
    gcall<entry::net_md5_update>(ctx, md5, master, 48u);
    gcall<entry::net_md5_update>(ctx, md5, entry::ssl_pad_1, 48u);
    gcall<entry::net_md5_final>(ctx, inner, md5);
    gcall<entry::net_md5_init>(ctx, md5);
    gcall<entry::net_md5_update>(ctx, md5, master, 48u);
    gcall<entry::net_md5_update>(ctx, md5, entry::ssl_pad_2, 48u);
    gcall<entry::net_md5_update>(ctx, md5, inner, 16u);
    gcall<entry::net_md5_final>(ctx, out, md5);
    for (u32 k = 0; k < net_sha1_context::size; ++k) wr8(sha + k, rd8(st + ss::hash_sha1 + k));
    gcall<entry::net_sha1_input>(ctx, sha, sender, 4u);
    gcall<entry::net_sha1_input>(ctx, sha, master, 48u);
    gcall<entry::net_sha1_input>(ctx, sha, entry::ssl_pad_1, 40u);
    gcall<entry::net_sha1_result>(ctx, sha, inner);
    gcall<entry::net_sha1_init>(ctx, sha);
    gcall<entry::net_sha1_input>(ctx, sha, master, 48u);
    gcall<entry::net_sha1_input>(ctx, sha, entry::ssl_pad_2, 40u);
    gcall<entry::net_sha1_input>(ctx, sha, inner, 20u);
    gcall<entry::net_sha1_result>(ctx, sha, out + 16);
}

void hash_both(CpuContext& ctx, u32 st, u32 bytes, u32 n) {
    gcall<entry::net_md5_update>(ctx, st + ss::hash_md5, bytes, n);
    gcall<entry::net_sha1_input>(ctx, st + ss::hash_sha1, bytes, n);
}

u32 server_hello(CpuContext& ctx, u32 st, u32 buf, u32 scratch) {
    // Exactly one ServerHello: a second one is refused whatever its session id.
    if (get(st, ss::suite) != 0 || get(st, ss::session_id_length) != 0) return FAIL;
    u32 length = 0, version = 0, id_length = 0, suite = 0, compression = 0;
    if (!read_be(ctx, buf, scratch, 3, length) || remaining(buf) < length) return FAIL;
    if (!read_be(ctx, buf, scratch, 2, version) || version != 0x0300) return FAIL;
    if (gcall<entry::net_buffer_read>(ctx, buf, st + ss::server_random, 32u) == 0) return FAIL;
    if (!read_be(ctx, buf, scratch, 1, id_length)) return FAIL;
    set(st, ss::session_id_length, id_length);
    if (gcall<entry::net_buffer_read>(ctx, buf, st + ss::session_id, id_length) == 0) return FAIL;
    if (!read_be(ctx, buf, scratch, 2, suite) || suite != entry::ssl_offered_suite.get()) return FAIL;
    set(st, ss::suite, (u16)suite);
    if (!read_be(ctx, buf, scratch, 1, compression) || compression != 0) return FAIL;
    return 1;
}

// The first certificate's RSA key goes into the state; the list must then pass the verifier.
u32 certificate_read(CpuContext& ctx, u32 conn, u32 st, u32 buf, u32 scratch) {
    u32 message = 0, list = 0;
    if (!read_be(ctx, buf, scratch, 3, message) || !read_be(ctx, buf, scratch, 3, list)) return FAIL;
    if ((u64)message != (u64)list + 3 || remaining(buf) < list) return FAIL;
    const i64 list_start = get(buf, nb::pos), list_end = list_start + list;
    bool first = true;
    while (get(buf, nb::pos) < list_end) {
        u32 cert_len = 0;
        if (!read_be(ctx, buf, scratch, 3, cert_len) || remaining(buf) < cert_len || cert_len > 65535) return FAIL;
        const i64 cert_start = get(buf, nb::pos);
        if (first) {
            first = false;
            u32 b = 0;
            if (gcall<entry::net_buffer_read_der_sequence>(ctx, buf, scratch) == 0 ||
                gcall<entry::net_buffer_read_der_sequence>(ctx, buf, scratch) == 0 || remaining(buf) < 5)
                return FAIL;
            const u32 p = cursor(buf);
            if (rd8(p) != 0xA0 || rd8(p + 1) != 3 || rd8(p + 2) != 2 || rd8(p + 3) != 1 || rd8(p + 5) != 2) return FAIL;
            skip(buf, 6);
            if (!read_be(ctx, buf, scratch, 1, b)) return FAIL;
            skip(buf, b);
            if (get(buf, nb::pos) > list_end) return FAIL;
            for (int k = 0; k < 4; ++k) {
                if (gcall<entry::net_buffer_read_der_sequence>(ctx, buf, scratch) == 0) return FAIL;
                skip(buf, rd32(scratch));
            }
            if (gcall<entry::net_buffer_read_der_sequence>(ctx, buf, scratch) == 0 ||
                gcall<entry::net_buffer_read_der_sequence>(ctx, buf, scratch) == 0 || rd32(scratch) != 13 ||
                remaining(buf) < 13 + 2)
                return FAIL;
            const u32 alg = cursor(buf);
            if (rd8(alg) != 6 || rd8(alg + 1) != 9 || rd8(alg + 11) != 5 || rd8(alg + 12) != 0) return FAIL;
            for (u32 k = 0; k < 9; ++k)
                if (rd8(alg + 2 + k) != rd8(entry::ssl_rsa_oid + k)) return FAIL;
            skip(buf, 13);
            // The key's bit string: its length in one byte (a 1024-bit key) or two (longer keys),
            // then no unused bits.
            if (remaining(buf) < 5) return FAIL;
            const u32 bits = cursor(buf);
            const u32 length_bytes = rd8(bits + 1) == 0x81 ? 1u : rd8(bits + 1) == 0x82 ? 2u : 0u;
            if (rd8(bits) != 3 || length_bytes == 0 || rd8(bits + 2 + length_bytes) != 0) return FAIL;
            skip(buf, 3 + length_bytes);
            if (gcall<entry::net_buffer_read_der_sequence>(ctx, buf, scratch) == 0) return FAIL;
            // Modulus: a whole number of bytes from 1024 to 4096 bits, its top bit set. A 1024-bit
            // key goes into the state's key record; a longer one is kept on the host.
            i64 n_len = 0;
            if (!read_be(ctx, buf, scratch, 1, b) || b != 2 || !der_length(ctx, buf, scratch, n_len)) return FAIL;
            if ((i64)get(buf, nb::pos) + n_len > list_end || n_len < kModulusBytes + 1 ||
                n_len > (i64)kHostModulusMaxBytes + 1)
                return FAIL;
            const u32 n_at = cursor(buf), k = (u32)n_len - 1;
            if (rd8(n_at) != 0 || (rd8(n_at + 1) & 0x80) == 0) return FAIL;
            net_ssl_forget_wide_key(st);
            WideKey wide;
            if (k == kModulusBytes) {
                if (gcall<entry::net_bigint_from_bytes>(ctx, st + ss::server_key, n_at + 1, kModulusBytes) == 0) return FAIL;
            } else {
                set(st + ss::server_key, big_int::count, 0u);
                wide.modulus = guest_bytes(n_at + 1, k);
            }
            skip(buf, n_len);
            i64 e_len = 0;
            if (!read_be(ctx, buf, scratch, 1, b) || b != 2 || !der_length(ctx, buf, scratch, e_len)) return FAIL;
            if ((i64)get(buf, nb::pos) + e_len > list_end || e_len < 1 || e_len > 256) return FAIL;
            if (k != kModulusBytes) {
                // The key is kept once it is whole.
                wide.exponent = guest_bytes(cursor(buf), (u32)e_len);
                wide.exponent.erase(wide.exponent.begin(), std::find_if(wide.exponent.begin(), wide.exponent.end(),
                                                                        [](u8 v) { return v != 0; }));
                if (wide.exponent.empty()) return FAIL;
                wide_keys()[st] = std::move(wide);
            } else if (gcall<entry::net_bigint_from_bytes>(ctx, st + ss::server_key + rsa_public_key::exponent,
                                                           cursor(buf), (u32)e_len) == 0) {
                return FAIL;
            }
        }
        set(buf, nb::pos, (i32)(cert_start + cert_len));
    }
    if (get(buf, nb::pos) != list_end) return FAIL;
    // The list must lead to a configured root and name the host the request went to, and the
    // key read above must be the one the verifier saw in the first certificate.
    const u32 host = get(conn, http_conn::host), entries = get(buf, nb::data) + (u32)list_start;
    if (const WideKey* w = wide_key(st)) {
        if (!net_ssl_chain_check(ctx, host, entries, list, &w->modulus, &w->exponent)) return FAIL;
    } else if (gcall<entry::net_ssl_verify_chain>(ctx, host, entries, list, st + ss::server_key) == 0) {
        return FAIL;
    }
    return 1;
}

// The certificate message; a key read from a list that then fails (its check, or the rest of
// the message) is dropped at once, so no later step can seal a secret under it.
u32 certificate(CpuContext& ctx, u32 conn, u32 st, u32 buf, u32 scratch) {
    const u32 r = certificate_read(ctx, conn, st, buf, scratch);
    if (r != 1) {
        guest_fill(st + ss::server_key, 0, rsa_public_key::size);
        net_ssl_forget_wide_key(st);
    }
    return r;
}

// The PKCS #1 v1.5 type 2 block of the 48-byte secret for a key over 1024 bits, raised to its
// public exponent on the host: k bytes at out, or false.
bool wide_encrypt(const WideKey& key, u32 secret, u32 out) {
    const size_t k = key.modulus.size();
    std::vector<u8> block(k, 0);
    block[1] = 2;
    net_secure_nonzero(block.data() + 2, (u32)(k - 3 - 48));
    guest_read_bytes(secret, block.data() + k - 48, 48);
    const std::vector<u8> sealed = net_host_modexp(block, key.exponent, key.modulus);
    if (sealed.size() != k) return false;
    guest_write_bytes(out, sealed.data(), (u32)k);
    return true;
}

// The client flight: ClientKeyExchange, ChangeCipherSpec and the sealed Finished.
u32 hello_done(CpuContext& ctx, u32 conn, u32 st, u32 buf, u32 scratch, u32 message_start) {
    u32 length = 0;
    if (!read_be(ctx, buf, scratch, 3, length) || length != 0) return FAIL;
    // The server's hello and a usable key must both have come first.
    const WideKey* wide = wide_key(st);
    if (get(st, ss::suite) == 0 || (wide == nullptr && get(st + ss::server_key, big_int::count) != kModulusBytes / 4))
        return FAIL;
    hash_both(ctx, st, get(buf, nb::data) + message_start, 4u);
    const u32 send = conn + http_conn::send_buf;
    const u32 key_len = wide != nullptr ? (u32)wide->modulus.size() : kModulusBytes;  // the encrypted secret's length
    const i32 flight = (i32)(key_len + 76);
    for (LoopBound bound("net_ssl_handshake send room", 1u << 16); get(send, nb::size) - get(send, nb::len) < flight;) {
        bound.step();
        if (gcall<entry::net_buffer_grow>(ctx, send, (u32)get(send, nb::grow_by)) == 0) return FAIL;
    }
    const u32 pre = st + ss::pre_master;
    u8 secret[46];
    if (!host_secure_random(secret, sizeof secret)) return FAIL;
    wr8(pre, 3);
    wr8(pre + 1, 0);
    for (u32 k = 0; k < 46; ++k) wr8(pre + 2 + k, secret[k]);
    u32 out = get(send, nb::data) + (u32)get(send, nb::len);
    const u32 body = key_len + 4;
    const u8 head[9] = {22, 3, 0, (u8)(body >> 8), (u8)body, 16, 0, (u8)(key_len >> 8), (u8)key_len};
    for (u32 k = 0; k < 9; ++k) wr8(out + k, head[k]);
    if (wide != nullptr) {
        if (!wide_encrypt(*wide, pre, out + 9)) return FAIL;
    } else if ((i32)gcall<entry::net_rsa_encrypt>(ctx, st + ss::server_key, pre, 48u, out + 9) != 0) {
        return FAIL;
    }
    hash_both(ctx, st, out + 5, body);
    gcall<entry::net_ssl_derive_keys>(ctx, st);
    out += 9 + key_len;
    const u8 ccs[6] = {20, 3, 0, 0, 1, 1};
    for (u32 k = 0; k < 6; ++k) wr8(out + k, ccs[k]);
    out += 6;
    const u8 fin[9] = {22, 3, 0, 0, 56, 20, 0, 0, 36};
    for (u32 k = 0; k < 9; ++k) wr8(out + k, fin[k]);
    finished_parts(ctx, st, entry::ssl_client_sender, out + 9);
    hash_both(ctx, st, out + 5, 40u);
    for (u32 k = 0; k < 8; ++k) wr8(st + ss::write_seq + k, 0);
    gcall<entry::net_ssl_record_mac>(ctx, st + ss::client_mac_secret, 16u, st + ss::write_seq, 22u, out + 5, 40u,
                                     out + 45);
    wr8(st + ss::write_seq + 7, 1);
    gcall<entry::net_rc4_crypt>(ctx, st + ss::encrypt_rc4, out + 5, out + 5, 56u);
    set(send, nb::len, get(send, nb::len) + flight);
    return 1;
}
}  // namespace

void net_ssl_forget_wide_key(u32 state) { wide_keys().erase(state); }

// a0 = connection, a1 = channel, a2 = read-only buffer over one handshake record's content:
// 1 when every message in it was processed, 3 on anything malformed, unexpected or untrusted.
GUEST_FUNCTION_DIRECT(net_ssl_handshake) {
    const u32 conn = ctx.a0(), channel = ctx.a1(), buf = ctx.a2();
    const u32 st = get(channel, sc::state);
    GuestFrame frame(ctx, 8 + 36);
    const u32 scratch = frame.at(0), mine = frame.at(8);
    if (st == 0) return void(ctx.v0() = FAIL);
    for (LoopBound bound("net_ssl_handshake", 1u << 16);;) {
        bound.step();
        const i32 pos = get(buf, nb::pos), len = get(buf, nb::len);
        if (pos >= len) return void(ctx.v0() = pos == len ? 1u : FAIL);
        const u32 start = (u32)pos;
        u32 type = 0;
        if (!read_be(ctx, buf, scratch, 1, type)) return void(ctx.v0() = FAIL);
        u32 r = FAIL;
        switch (type) {
            case 2: r = server_hello(ctx, st, buf, scratch); break;
            case 11: r = certificate(ctx, conn, st, buf, scratch); break;
            case 14: r = hello_done(ctx, conn, st, buf, scratch, start); break;
            case 20: {
                u32 length = 0;
                if (!read_be(ctx, buf, scratch, 3, length) || length != 36 || remaining(buf) < 36)
                    return void(ctx.v0() = FAIL);
                const u32 sender = mine;
                const u8 server[4] = {0x53, 0x52, 0x56, 0x52};
                for (u32 k = 0; k < 4; ++k) wr8(sender + k, server[k]);
                GuestFrame parts(ctx, 36);
                finished_parts(ctx, st, sender, parts.at(0));
                const u32 got = cursor(buf);
                for (u32 k = 0; k < 36; ++k)
                    if (rd8(parts.at(k)) != rd8(got + k)) return void(ctx.v0() = FAIL);
                set(buf, nb::pos, len);
                return void(ctx.v0() = 1);
            }
            default: break;
        }
        if (r != 1) return void(ctx.v0() = r);
        if (type != 14) hash_both(ctx, st, get(buf, nb::data) + start, (u32)get(buf, nb::pos) - start);
    }
}
