// The library's own cryptography on guest memory: SHA-1 against the FIPS 180-1 vectors and its
// result-code rules, RC4 against the RFC 6229 key streams, the word-array big integers against a
// reference in this file, the Montgomery RSA encryption against a fixed 1024-bit test key, the
// SSL 3.0 state, records and handshake messages, and the certificate verifier over certificates
// made by OpenSSL and by a small DER writer here.
#include <random>
#include <string>
#include <vector>
#include "game/netlib/crypto.h"
#include "game/netlib/http.h"
#include "game/netlib/containers.h"
#include "game/netlib/netlib.h"
#include "runtime/core/hle.h"
#include "runtime/system/sysmodules.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/netlib/cert_fixture.h"
#include "runtime/core/modules.h"

namespace netlib_crypto_unit_test {
constexpr u32 CTX = 0x09000000u, DATA = 0x09001000u, OUT = 0x09040000u;
constexpr u32 A = 0x09050000u, B = 0x09051000u, R = 0x09052000u, Q = 0x09053000u, M = 0x09054000u, KEY = 0x09055000u;
constexpr u32 COUNT_OUT = 0x09056000u;

using Words = std::vector<u32>;

std::vector<u8> from_hex(const std::string& h) {
    std::vector<u8> v;
    for (size_t i = 0; i + 1 < h.size(); i += 2) v.push_back((u8)std::stoul(h.substr(i, 2), nullptr, 16));
    return v;
}
std::string to_hex(u32 at, u32 n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (u32 i = 0; i < n; ++i) s += d[rd8(at + i) >> 4], s += d[rd8(at + i) & 15];
    return s;
}

void put_record(u32 at, const Words& w) {
    wr32(at, (u32)w.size());
    for (u32 i = 0; i < w.size(); ++i) wr32(at + 4 + 4 * i, w[i]);
}
Words get_record(u32 at) {
    Words w(rd32(at));
    for (u32 i = 0; i < w.size(); ++i) w[i] = rd32(at + 4 + 4 * i);
    return w;
}
Words trim(Words w) {
    while (!w.empty() && w.back() == 0) w.pop_back();
    return w;
}

// Reference arithmetic in base 2^32, written for clarity: bitwise long division.
Words ref_mul(const Words& a, const Words& b) {
    Words r(a.size() + b.size() + 1, 0);
    for (size_t i = 0; i < b.size(); ++i) {
        u64 carry = 0;
        for (size_t j = 0; j < a.size(); ++j) {
            const u64 cur = (u64)a[j] * b[i] + r[i + j] + carry;
            r[i + j] = (u32)cur;
            carry = cur >> 32;
        }
        for (size_t k = i + a.size(); carry; ++k) {
            const u64 cur = (u64)r[k] + carry;
            r[k] = (u32)cur;
            carry = cur >> 32;
        }
    }
    return trim(r);
}
bool ref_less(const Words& a, const Words& b) {
    const Words x = trim(a), y = trim(b);
    if (x.size() != y.size()) return x.size() < y.size();
    for (size_t i = x.size(); i-- > 0;)
        if (x[i] != y[i]) return x[i] < y[i];
    return false;
}
Words ref_add(const Words& a, const Words& b) {
    Words r(std::max(a.size(), b.size()) + 1, 0);
    u64 carry = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const u64 cur = (u64)(i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0) + carry;
        r[i] = (u32)cur;
        carry = cur >> 32;
    }
    return trim(r);
}

class NetlibCryptoUnitTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        std::vector<StubEntry> rows;
        for (const char* n : {"sceRtcGetCurrentTick", "sceRtcGetCurrentClock", "sceRtcGetTick"})
            add_stub(rows, "NetlibCryptoTest", n);
        install_stubs(rows);
        hle_register_name("sceRtcGetCurrentTick", sceRtcGetCurrentTick);
        hle_resolve_stubs();
    }
    std::string sha1(const std::string& text, u32 chunk) {
        put_bytes(DATA, text.data(), (u32)text.size());
        EXPECT_EQ(call(net_sha1_init, 0, {CTX}), 0u);
        for (u32 at = 0; at < text.size(); at += chunk) {
            const u32 n = std::min<u32>(chunk, (u32)text.size() - at);
            EXPECT_EQ(call(net_sha1_input, 0, {CTX, DATA + at, n}), 0u);
        }
        EXPECT_EQ(call(net_sha1_result, 0, {CTX, OUT}), 0u);
        return to_hex(OUT, 20);
    }
};

// ---- SHA-1 -------------------------------------------------------------------------------------
TEST_F(NetlibCryptoUnitTest, Sha1PublishedVectorsAnySplit) {
    auto pattern = [](u32 n) {
        std::string s;
        for (u32 i = 0; i < n; ++i) s += (char)(i * 7 & 255);
        return s;
    };
    const struct {
        std::string text, digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {pattern(55), "aecd1643c9903b9bae8cb94f53c50f8a4e18605b"},  // padding fits the block
        {pattern(56), "f5d65c621c02cc8e785159feff8088e3072da1bc"},  // padding needs a second block
        {pattern(64), "1e17ae1fc093e5daca033553c97a5192ca164486"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha1(c.text, std::max<u32>(1, (u32)c.text.size())), c.digest) << c.text.size() << " bytes at once";
        if (c.text.size() < 1000) {
            EXPECT_EQ(sha1(c.text, 1), c.digest) << c.text.size() << " bytes one at a time";
        }
    }
    EXPECT_EQ(sha1(std::string(1000000, 'a'), 4099), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST_F(NetlibCryptoUnitTest, Sha1ResultCodes) {
    EXPECT_EQ(call(net_sha1_init, 0, {0}), 1u);
    EXPECT_EQ(call(net_sha1_input, 0, {0, 0, 0}), 0u) << "length 0 is fine even without a context";
    EXPECT_EQ(call(net_sha1_input, 0, {0, DATA, 1}), 1u);
    EXPECT_EQ(call(net_sha1_input, 0, {CTX, 0, 1}), 1u);
    EXPECT_EQ(sha1("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(call(net_sha1_result, 0, {CTX, OUT + 32}), 0u);
    EXPECT_EQ(to_hex(OUT + 32, 20), to_hex(OUT, 20)) << "asking twice gives the same digest";
    EXPECT_EQ(call(net_sha1_result, 0, {CTX, 0}), 1u);
    EXPECT_EQ(call(net_sha1_input, 0, {CTX, DATA, 1}), 3u) << "input after the result";
    EXPECT_EQ(call(net_sha1_input, 0, {CTX, DATA, 1}), 3u);
    EXPECT_EQ(call(net_sha1_result, 0, {CTX, OUT}), 3u);
    EXPECT_EQ(call(net_sha1_init, 0, {CTX}), 0u);
    EXPECT_EQ(call(net_sha1_result, 0, {CTX, OUT}), 0u) << "init makes the context usable again";
    EXPECT_EQ(to_hex(OUT, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// ---- RC4 ---------------------------------------------------------------------------------------
TEST_F(NetlibCryptoUnitTest, Rc4KeyStreamsAndInPlace) {
    const struct {
        std::string key;
        u32 offset;
        std::string stream;
    } cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 1536, "d8729db41882259bee4f825325f5a130"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    };
    for (const auto& c : cases) {
        const auto key = from_hex(c.key);
        put_bytes(DATA, key.data(), (u32)key.size());
        call(net_rc4_init, 0, {CTX, DATA, (u32)key.size()});
        const u32 n = c.offset + (u32)c.stream.size() / 2;
        guest_fill(OUT, 0, n);
        call(net_rc4_crypt, 0, {CTX, OUT, OUT, n});  // in place over zeros: the key stream
        EXPECT_EQ(to_hex(OUT + c.offset, n - c.offset), c.stream) << c.key << " at " << c.offset;
    }
    // Out of place equals in place, the same key decrypts, and a null or empty key changes nothing.
    const std::string text = "Attack at dawn, or a little later, whichever suits";
    put_bytes(DATA, "Secret", 6);
    put_bytes(OUT, text.data(), (u32)text.size());
    call(net_rc4_init, 0, {CTX, DATA, 6});
    call(net_rc4_crypt, 0, {CTX, OUT, OUT + 0x100, (u32)text.size()});
    EXPECT_EQ(to_hex(OUT + 0x100, 14), "45a01f645fc35b383552544b9bf5");
    call(net_rc4_init, 0, {CTX, DATA, 6});
    call(net_rc4_crypt, 0, {CTX, OUT, OUT, (u32)text.size()});
    EXPECT_EQ(to_hex(OUT, (u32)text.size()), to_hex(OUT + 0x100, (u32)text.size()));
    std::vector<u8> state(net_rc4_state::size);
    guest_read_bytes(CTX, state.data(), (u32)state.size());
    call(net_rc4_init, 0, {CTX, 0, 6});
    call(net_rc4_init, 0, {CTX, DATA, 0});
    std::vector<u8> after(state.size());
    guest_read_bytes(CTX, after.data(), (u32)after.size());
    EXPECT_EQ(after, state);
    call(net_rc4_init, 0, {CTX, DATA, 6});
    call(net_rc4_crypt, 0, {CTX, OUT, OUT, (u32)text.size()});
    EXPECT_EQ(get_string(OUT, (u32)text.size()), text);
}

// ---- Big integers ------------------------------------------------------------------------------
TEST_F(NetlibCryptoUnitTest, BigIntEdgeCases) {
    // Conversions, with the length bound.
    put_bytes(DATA, "\x01\x02\x03", 3);
    EXPECT_EQ(call(net_bigint_from_bytes, 0, {A, DATA, 3}), 1u);
    EXPECT_EQ(get_record(A), (Words{0x00010203u}));
    guest_fill(OUT, 0xEE, 8);
    EXPECT_EQ(call(net_bigint_to_bytes, 0, {A, OUT}), 1u);
    EXPECT_EQ(to_hex(OUT, 5), "00010203ee");
    put_record(A, {7});
    EXPECT_EQ(call(net_bigint_from_bytes, 0, {A, DATA, 257}), 0u) << "more than the record holds";
    EXPECT_EQ(get_record(A), (Words{7}));
    EXPECT_EQ(call(net_bigint_from_bytes, 0, {A, DATA, 256}), 1u);
    EXPECT_EQ(rd32(A), 64u);

    // Compare, add, subtract, multiply.
    put_record(A, {5, 0, 0});
    put_record(B, {5});
    EXPECT_EQ(call(net_bigint_compare, 0, {A + 4, 3, B + 4, 1}), 0u);
    put_record(B, {6});
    EXPECT_EQ((i32)call(net_bigint_compare, 0, {A + 4, 3, B + 4, 1}), -1);
    put_record(A, {0xFFFFFFFFu});
    put_record(B, {1});
    wr32(R, 99);
    EXPECT_EQ(call(net_bigint_add, 0, {A + 4, 1, B + 4, 1, R + 4, R, 1}), 0u);
    EXPECT_EQ(rd32(R), 99u) << "a failed sum leaves the count alone";
    EXPECT_EQ(call(net_bigint_add, 0, {A + 4, 1, B + 4, 1, R + 4, R, 2}), 1u);
    EXPECT_EQ(get_record(R), (Words{0, 1}));
    put_record(A, {1});
    put_record(B, {0, 1});
    EXPECT_EQ(call(net_bigint_sub, 0, {A + 4, 1, B + 4, 2, R + 4, R}), 1u);
    EXPECT_EQ(get_record(R), (Words{0xFFFFFFFFu, 0})) << "the count is not trimmed";
    put_record(A, {2});
    put_record(B, {1});
    EXPECT_EQ(call(net_bigint_sub, 0, {A + 4, 1, B + 4, 1, R + 4, R}), 0u);
    put_record(A, {0, 1});
    EXPECT_EQ(call(net_bigint_sub, 0, {A + 4, 2, B + 4, 1, R + 4, R}), 0u) << "a longer subtrahend";
    Words big(33, 0xFFFFFFFFu);
    put_record(A, big);
    EXPECT_EQ(call(net_bigint_mul, 0, {A + 4, 33, A + 4, 33, R + 4, R, 128}), 0u) << "65 words do not fit";
    EXPECT_EQ(rd32(R), 0u);

    // Division.
    put_record(A, {7, 0, 1});
    put_record(B, {0, 1});
    EXPECT_EQ(call(net_bigint_divmod, 0, {A, B, Q, R}), 1u);
    EXPECT_EQ(trim(get_record(Q)), (Words{0, 1}));
    EXPECT_EQ(trim(get_record(R)), (Words{7}));
    put_record(B, {});
    put_record(Q, {3});
    put_record(R, {3});
    EXPECT_EQ(call(net_bigint_divmod, 0, {A, B, Q, R}), 0u) << "division by zero";
    EXPECT_EQ(get_record(Q), Words{});
    EXPECT_EQ(get_record(R), Words{});
    put_record(B, {3});
    EXPECT_EQ(call(net_bigint_divide, 0, {A + 4, 129, B, 0, R}), 0u) << "past the 128-word work area";
    EXPECT_EQ(call(net_bigint_divide, 0, {A + 4, 65, B, Q, R}), 0u) << "past the quotient record";
    EXPECT_EQ(call(net_bigint_divide, 0, {A + 4, 65, B, 0, R}), 1u);
}

TEST_F(NetlibCryptoUnitTest, BigIntRandomProductsAndDivisions) {
    std::mt19937 rng(120);
    auto random_words = [&](u32 n) {
        Words w(n);
        for (auto& x : w) {
            const u32 kind = rng() % 4;  // runs of all-ones and zeros find carry and borrow faults
            x = kind == 0 ? 0u : kind == 1 ? 0xFFFFFFFFu : (u32)rng();
        }
        if (n > 0 && w.back() == 0) w.back() = 1;
        return w;
    };
    for (int round = 0; round < 300; ++round) {
        const Words a = random_words(1 + rng() % 32), b = random_words(1 + rng() % 32);
        put_record(A, a);
        put_record(B, b);
        ASSERT_EQ(call(net_bigint_mul, 0, {A + 4, (u32)a.size(), B + 4, (u32)b.size(), R + 4, R, 64}), 1u);
        ASSERT_EQ(get_record(R), ref_mul(a, b));
        ASSERT_EQ(call(net_bigint_add, 0, {A + 4, (u32)a.size(), B + 4, (u32)b.size(), M + 4, M, 64}), 1u);
        ASSERT_EQ(trim(get_record(M)), ref_add(a, b));

        // N = Q x D + Rm with Rm < D, for N up to 64 words.
        const Words n = ref_mul(a, b), d = random_words(1 + rng() % 33);
        put_record(M, n);
        put_record(B, d);
        ASSERT_EQ(call(net_bigint_divmod, 0, {M, B, Q, R}), 1u);
        const Words q = trim(get_record(Q)), rm = trim(get_record(R));
        ASSERT_TRUE(ref_less(rm, d)) << "round " << round;
        ASSERT_EQ(ref_add(ref_mul(q, d), rm), n) << "round " << round;
    }
}

// ---- RSA ---------------------------------------------------------------------------------------
const char* const kModulus =
    "9d1f623b9c44e45f6a9518d1ddfd6f4b3c2f03ec8982df945c15c7b67f689fbbd249a997fcfa7d996b4f9c8e374cb2be5774b3f4"
    "ec16a9b670c9d39c3b0f8689b5f1d9a8ac19cbfcf99ea53fe735b76f4bd6ab0610432c8d89c685e5a59fa282e24a04a10c2f9acb"
    "d2bda4887bf3cf201bfc41876d4de2fef7fb523254a57129";
const char* const kPrivate =
    "3e9b7cc707f3a39429a2136bbcaaf9a7dee95504f19e467c955cd06175cf38a6dc9a218bc070079014647a9b68899547a70d878f"
    "766b69609afcb0e735d96fdfdbc7c5ee3fbb6564e431bc767d4c26454b1c8452f73e8e3a2b018311f7fc46bfa2e1020b540f3502"
    "f079c39476b3dce5d67725e604b58c8b3815596d480bab01";

TEST_F(NetlibCryptoUnitTest, ModexpCases) {
    const struct {
        Words base, exp, mod, result;
        u32 ok;
    } cases[] = {
        {{4}, {13}, {497}, {445}, 1},
        {{12345}, {}, {497}, {1}, 1},          // exponent 0
        {{12345}, {17}, {1}, {}, 1},           // modulus 1
        {{12345}, {17}, {498}, {}, 0},         // even modulus
        {{497}, {17}, {497}, {}, 1},           // base = modulus
        {{5}, {3}, {}, {}, 0},                 // modulus 0
        {{2, 1}, {3}, {0xFFFFFFFBu}, {343}, 1},  // base above the modulus: 2^32 + 2 = 7 mod 2^32 - 5
    };
    for (const auto& c : cases) {
        put_record(A, c.base);
        put_record(B, c.exp);
        put_record(M, c.mod);
        EXPECT_EQ(call(net_bigint_modexp, 0, {A, B, M, R}), c.ok) << "case " << &c - cases;
        EXPECT_EQ(trim(get_record(R)), c.result);
    }
    put_record(M, {1});
    EXPECT_EQ(call(net_bigint_mont_factor, 0, {M, OUT}), 1u);
    EXPECT_EQ(rd32(OUT), 0xFFFFFFFFu);
    put_record(M, {0x12345679u});
    call(net_bigint_mont_factor, 0, {M, OUT});
    EXPECT_EQ(0x12345679u * rd32(OUT), 0xFFFFFFFFu) << "n' x N = -1 mod 2^32";
}

TEST_F(NetlibCryptoUnitTest, RsaBlockDecryptsWithThePrivateKey) {
    const auto n = from_hex(kModulus), d = from_hex(kPrivate);
    put_bytes(DATA, n.data(), 128);
    call(net_bigint_from_bytes, 0, {KEY + rsa_public_key::modulus, DATA, 128});
    put_record(KEY + rsa_public_key::exponent, {65537});
    // A known block against the value computed outside.
    std::vector<u8> block = {0, 2};
    block.insert(block.end(), 100, 0x11);
    block.push_back(0);
    block.insert(block.end(), 25, 'x');
    put_bytes(DATA, block.data(), 128);
    call(net_bigint_from_bytes, 0, {A, DATA, 128});
    ASSERT_EQ(call(net_bigint_modexp, 0, {A, KEY + rsa_public_key::exponent, KEY, A}), 1u);
    call(net_bigint_to_bytes, 0, {A, OUT});
    EXPECT_EQ(to_hex(OUT, 128),
              "8af535ad6f8263b39d2363b4e0c29f263f7c895c7e007513ef2bee73b9445d01083d212ca351641d546c89f53c5a8f88f89c5ad4"
              "59c147d7b17458341c4463e6baf221bd5ed24dbbaa727174337eb395dc7147e5c8c66057c605f7c89cc71e86c6b9d11d3e5b08a8"
              "f3d679d1aa54e46bb8f8dcda12632e90ec9f21fbd505c3fd");

    put_bytes(M, d.data(), 128);
    call(net_bigint_from_bytes, 0, {B, M, 128});
    for (const u32 length : {0u, 48u, 117u}) {
        std::string message;
        for (u32 i = 0; i < length; ++i) message += (char)('a' + i % 26);
        put_bytes(DATA, message.data(), length);
        ASSERT_EQ(call(net_rsa_encrypt, 0, {KEY, DATA, length, OUT}), 0u) << length;
        call(net_bigint_from_bytes, 0, {A, OUT, 128});
        ASSERT_EQ(call(net_bigint_modexp, 0, {A, B, KEY, A}), 1u);
        call(net_bigint_to_bytes, 0, {A, OUT + 0x200});
        const u32 p = OUT + 0x200;
        EXPECT_EQ(rd8(p), 0u);
        EXPECT_EQ(rd8(p + 1), 2u);
        for (u32 i = 2; i < 127 - length; ++i) EXPECT_NE(rd8(p + i), 0u) << "padding byte " << i;
        EXPECT_EQ(rd8(p + 127 - length), 0u) << "the separator leaves " << 125 - length << " random bytes";
        EXPECT_EQ(get_string(p + 128 - length, length), message);
    }
    guest_fill(OUT, 0xEE, 128);
    EXPECT_EQ((i32)call(net_rsa_encrypt, 0, {KEY, DATA, 118, OUT}), -1);
    EXPECT_EQ(rd8(OUT), 0xEEu) << "a refused length writes nothing";
    put_record(KEY + rsa_public_key::modulus, {0, 1});
    EXPECT_EQ((i32)call(net_rsa_encrypt, 0, {KEY, DATA, 16, OUT}), -1) << "an even modulus fails the encryption";
}

// ---- SSL state, keys and records ---------------------------------------------------------------
constexpr u32 CONN = 0x09060000u, CHANNEL = CONN + 400u, SEND_DATA = 0x09070000u, HEAP = 0x09100000u;
constexpr u32 HOOK_ALLOC = 0x08900000u, HOOK_FREE = 0x08900100u;
constexpr u32 PEER_RC4 = 0x09080000u, PEER_SEQ = 0x09080200u, PEER_MAC = 0x09080300u, CIPHER = 0x09090000u;
constexpr u32 TEXT = 0x090A0000u, COUNTS = 0x090B0000u;
u32 g_allocs = 0, g_frees = 0;
bool g_out_of_memory = false;

class NetlibSslUnitTest : public NetlibCryptoUnitTest {
protected:
    void SetUp() override {
        NetlibCryptoUnitTest::SetUp();
        g_allocs = g_frees = 0;
        g_out_of_memory = false;
        register_double(HOOK_ALLOC, [](CpuContext& c, u32) { c.v0() = g_out_of_memory ? 0u : HEAP + 0x1000u * g_allocs++; });
        register_double(HOOK_FREE, [](CpuContext& c, u32) { ++g_frees; });
        put_words(entry::net_mem_hooks, {HOOK_ALLOC, HOOK_FREE, 0, 0});
        // The image's SSL 3.0 constants (the MD5 padding block is the start-up's).
        put_string(entry::ssl_label_1, "A");
        put_string(entry::ssl_label_2, "BB");
        put_string(entry::ssl_label_3, "CCC");
        put_bytes(entry::ssl_label_4, "DDDD", 4);
        guest_fill(entry::ssl_pad_1, 0x36, 48);
        guest_fill(entry::ssl_pad_2, 0x5C, 48);
        entry::ssl_app_content_type.set(23);
        put_bytes(entry::ssl_rsa_oid, "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01", 9);
        send_room(4096, 0);
    }
    void send_room(i32 size, i32 len) {
        const u32 b = CONN + http_conn::send_buf;
        set(b, net_buffer::data, SEND_DATA);
        set(b, net_buffer::size, size);
        set(b, net_buffer::len, len);
    }
    // A state whose keys come from fixed randoms and pre-master secret.
    u32 keyed_state() {
        EXPECT_EQ(call(net_ssl_create, 0, {CONN, CHANNEL}), 1u);
        const u32 st = get(CHANNEL, secure_channel::state);
        for (u32 k = 0; k < 48; ++k) wr8(st + net_ssl_state::pre_master + k, (u8)(k < 2 ? (k == 0 ? 3 : 0) : k - 2));
        for (u32 k = 0; k < 32; ++k) {
            wr8(st + net_ssl_state::client_random + k, (u8)(0x10 + k));
            wr8(st + net_ssl_state::server_random + k, (u8)(0x40 + k));
        }
        call(net_ssl_derive_keys, 0, {st});
        call(net_rc4_init, 0, {PEER_RC4, st + net_ssl_state::server_key_bytes, 16});
        guest_fill(PEER_SEQ, 0, 8);
        return st;
    }
    // A record as the server sends it; sealed (RC4 and MAC) once the server has switched.
    u32 server_record(u32 at, u8 type, const std::string& content, bool sealed, u32 st) {
        wr8(at, type), wr8(at + 1, 3), wr8(at + 2, 0);
        put_bytes(at + 5, content.data(), (u32)content.size());
        u32 n = (u32)content.size();
        if (sealed) {
            call(net_ssl_record_mac, 0, {st + net_ssl_state::server_mac_secret, 16, PEER_SEQ, type, at + 5, n, PEER_MAC});
            for (u32 k = 0; k < 16; ++k) wr8(at + 5 + n + k, rd8(PEER_MAC + k));
            n += 16;
            call(net_rc4_crypt, 0, {PEER_RC4, at + 5, at + 5, n});
            call(net_ssl_seq_increment, 0, {PEER_SEQ});
        }
        wr8(at + 3, (u8)(n >> 8)), wr8(at + 4, (u8)n);
        return 5 + n;
    }
    u32 decrypt(u32 available, u32 room) {
        wr32(COUNTS, available);
        wr32(COUNTS + 4, room);
        return call(net_ssl_decrypt, 0, {CONN, CHANNEL, CIPHER, COUNTS, TEXT, COUNTS + 4});
    }
};

TEST_F(NetlibSslUnitTest, CreateNeedsRoomAndMemoryDestroyIsRepeatable) {
    send_room(100, 51);
    put_words(CHANNEL, {0xAB, 1, 0, 7, 7, 0, 7, 7});
    EXPECT_EQ(call(net_ssl_create, 0, {CONN, CHANNEL}), 2u) << "49 bytes of room";
    EXPECT_EQ(g_allocs, 0u);
    EXPECT_EQ(get(CHANNEL, secure_channel::state), 0xABu) << "the channel is left as it was";
    send_room(100, 50);
    EXPECT_EQ(call(net_ssl_create, 0, {CONN, CHANNEL}), 1u);
    const u32 st = get(CHANNEL, secure_channel::state);
    EXPECT_EQ(st, HEAP);
    EXPECT_EQ(get(CHANNEL, secure_channel::created), 1u);
    EXPECT_EQ(get(CHANNEL, secure_channel::encrypt_traffic), 1u);
    EXPECT_EQ(get(CHANNEL, secure_channel::hello_sent) | get(CHANNEL, secure_channel::handshake) |
                  get(CHANNEL, secure_channel::reserved) | get(CHANNEL, secure_channel::engine_word), 0u);
    EXPECT_EQ(rd32(st + net_ssl_state::hash_md5), 0x67452301u) << "both handshake hashes are started";
    EXPECT_EQ(rd32(st + net_ssl_state::hash_sha1 + 16), 0xC3D2E1F0u);
    for (int round = 0; round < 2; ++round) EXPECT_EQ(call(net_ssl_destroy, 0, {CONN, CHANNEL}), 1u);
    EXPECT_EQ(g_frees, 1u) << "the second destroy only clears flags";
    EXPECT_EQ(get(CHANNEL, secure_channel::state) | get(CHANNEL, secure_channel::created), 0u);
    g_out_of_memory = true;
    EXPECT_EQ(call(net_ssl_create, 0, {CONN, CHANNEL}), 3u);
}

TEST_F(NetlibSslUnitTest, KeysAndRecordMacMatchSsl3) {
    // Values computed once with Python's hashlib from the SSL 3.0 definitions.
    const u32 st = keyed_state();
    EXPECT_EQ(to_hex(st + net_ssl_state::master, 48),
              "72f16c195d2ab1a9705cac640d46d133748480e768d488d96301e63b0db9414dd8b0f9792b2fe7b77b8c4fa9e5ef1701");
    EXPECT_EQ(to_hex(st + net_ssl_state::client_mac_secret, 16), "254ea0d9ae2ef274b98c10b96a11b8b4");
    EXPECT_EQ(to_hex(st + net_ssl_state::server_mac_secret, 16), "af829d8b17b128858886b17b8e7af4b7");
    EXPECT_EQ(to_hex(st + net_ssl_state::client_key, 16), "1365c0dd802e698224ff256fc5e62063");
    EXPECT_EQ(to_hex(st + net_ssl_state::server_key_bytes, 16), "f60813da7bb9d9eb6129272bed5d4c3b");
    const std::string content = "GET / HTTP/1.0\r\n\r\n";
    put_bytes(DATA, content.data(), (u32)content.size());
    put_bytes(M, "\0\0\0\0\0\0\0\x05", 8);
    call(net_ssl_record_mac, 0, {st + net_ssl_state::client_mac_secret, 16, M, 23, DATA, (u32)content.size(), OUT});
    EXPECT_EQ(to_hex(OUT, 16), "15d6f15da0d5ea34a744aada893f03a4");
}

TEST_F(NetlibSslUnitTest, SequenceNumbersCarry) {
    const struct {
        const char *before, *after;
    } cases[] = {{"0000000000000000", "0000000000000001"},
                 {"00000000000000ff", "0000000000000100"},
                 {"00ffffffffffffff", "0100000000000000"},
                 {"ffffffffffffffff", "0000000000000000"}};
    for (const auto& c : cases) {
        put_bytes(M, from_hex(c.before).data(), 8);
        call(net_ssl_seq_increment, 0, {M});
        EXPECT_EQ(to_hex(M, 8), c.after) << c.before;
    }
}

TEST_F(NetlibSslUnitTest, EncryptSealsRecordsOnlyAfterTheSwitch) {
    const u32 st = keyed_state();
    put_bytes(DATA, "hello", 5);
    wr32(COUNTS, 5);
    EXPECT_EQ(call(net_ssl_encrypt, 0, {CONN, CHANNEL, DATA, 5, OUT, COUNTS}), 1u) << "before the switch: plain bytes";
    EXPECT_EQ(get_string(OUT, 5), "hello");
    EXPECT_EQ(rd32(COUNTS), 0u);
    set(CHANNEL, secure_channel::handshake, 1u);
    wr32(COUNTS, 20);
    EXPECT_EQ(call(net_ssl_encrypt, 0, {CONN, CHANNEL, DATA, 0, OUT, COUNTS}), 2u) << "20 bytes of room";
    wr32(COUNTS, 21);
    EXPECT_EQ(call(net_ssl_encrypt, 0, {CONN, CHANNEL, DATA, 0, OUT, COUNTS}), 1u);
    EXPECT_EQ(rd32(COUNTS), 0u) << "0 bytes make a 21-byte record";
    EXPECT_EQ(to_hex(OUT, 5), "1703000010");
    EXPECT_EQ(to_hex(st + net_ssl_state::write_seq, 8), "0000000000000001");
    // The server side opens it: the key stream and MAC of the client direction.
    call(net_rc4_init, 0, {PEER_RC4, st + net_ssl_state::client_key, 16});
    call(net_rc4_crypt, 0, {PEER_RC4, OUT + 5, OUT + 5, 16});
    guest_fill(PEER_SEQ, 0, 8);
    call(net_ssl_record_mac, 0, {st + net_ssl_state::client_mac_secret, 16, PEER_SEQ, 23, DATA, 0, PEER_MAC});
    EXPECT_EQ(to_hex(OUT + 5, 16), to_hex(PEER_MAC, 16));
}

TEST_F(NetlibSslUnitTest, DecryptCutsRecordsAndRefusesHostileOnes) {
    // The server's switch before our key exchange has made the keys: refused, nothing switched.
    ASSERT_EQ(call(net_ssl_create, 0, {CONN, CHANNEL}), 1u);
    server_record(CIPHER, 20, "\x01", false, 0);
    EXPECT_EQ(decrypt(6, 100), 3u);
    EXPECT_EQ(get(CHANNEL, secure_channel::handshake), 0u);
    call(net_ssl_destroy, 0, {CONN, CHANNEL});
    const u32 st = keyed_state();
    // An alert and half of a second record: only the first is consumed.
    u32 n = server_record(CIPHER, 21, "\x01\x00", false, st);
    const u32 first = n;
    n += server_record(CIPHER + n, 21, "0123456789", false, st);
    EXPECT_EQ(decrypt(first + 8, 100), 1u);
    EXPECT_EQ(rd32(COUNTS), first);
    EXPECT_EQ(rd32(COUNTS + 4), 0u);
    EXPECT_EQ(decrypt(4, 100), 1u);
    EXPECT_EQ(rd32(COUNTS), 0u) << "fewer than 5 bytes";

    // Refused: application data before the switch, an overlong length, an unknown type.
    const struct {
        u8 type;
        u32 length;
    } refused[] = {{23, 20}, {22, 16384 + 2048 + 1}, {24, 3}, {19, 3}};
    for (const auto& r : refused) {
        guest_fill(CIPHER, 0, 64);
        wr8(CIPHER, r.type), wr8(CIPHER + 1, 3), wr8(CIPHER + 3, (u8)(r.length >> 8)), wr8(CIPHER + 4, (u8)r.length);
        guest_fill(TEXT, 0xEE, 4);
        EXPECT_EQ(decrypt(5 + r.length, 1000), 3u) << int(r.type) << " " << r.length;
        EXPECT_EQ(rd8(TEXT), 0xEEu);
    }

    // The server's switch, then two sealed application-data records in the same block.
    n = server_record(CIPHER, 20, "\x01", false, st);
    n += server_record(CIPHER + n, 23, "first,", true, st);
    n += server_record(CIPHER + n, 23, "second", true, st);
    EXPECT_EQ(decrypt(n, 100), 1u);
    EXPECT_EQ(rd32(COUNTS), n);
    EXPECT_EQ(rd32(COUNTS + 4), 12u);
    EXPECT_EQ(get_string(TEXT, 12), "first,second");
    EXPECT_EQ(to_hex(st + net_ssl_state::read_seq, 8), "0000000000000002");

    // No room for the next record's body: 2 with nothing produced.
    n = server_record(CIPHER, 23, "third", true, st);
    EXPECT_EQ(decrypt(n, 10), 2u);
    EXPECT_EQ(decrypt(n, 21), 1u);
    EXPECT_EQ(get_string(TEXT, 5), "third");
    // A second switch is refused (its seal is good: the refusal is the switch's).
    n = server_record(CIPHER, 20, "\x01", true, st);
    EXPECT_EQ(decrypt(n, 100), 3u);
    EXPECT_EQ(to_hex(st + net_ssl_state::read_seq, 8), "0000000000000004") << "its MAC was accepted";
    // A changed byte fails the MAC; a body shorter than a MAC is refused.
    n = server_record(CIPHER, 23, "fourth", true, st);
    wr8(CIPHER + 6, rd8(CIPHER + 6) ^ 1);
    EXPECT_EQ(decrypt(n, 100), 3u);
    put_bytes(CIPHER, "\x17\x03\x00\x00\x0f", 5);
    EXPECT_EQ(decrypt(20, 100), 3u);
}

std::vector<u8> server_hello(u16 version, u16 suite, u8 compression) {
    std::vector<u8> m = {2, 0, 0, 38, (u8)(version >> 8), (u8)version};
    for (int k = 0; k < 32; ++k) m.push_back((u8)(0x40 + k));
    m.insert(m.end(), {0, (u8)(suite >> 8), (u8)suite, compression});
    return m;
}

class NetlibHandshakeUnitTest : public NetlibSslUnitTest {
protected:
    u32 handshake(const std::vector<u8>& content) {
        put_bytes(CIPHER, content.data(), (u32)content.size());
        call(net_buffer_init_readonly, 0, {CONN, DATA, CIPHER, (u32)content.size()});
        return call(net_ssl_handshake, 0, {CONN, CHANNEL, DATA});
    }
};

TEST_F(NetlibHandshakeUnitTest, HostileMessagesAreRefused) {
    entry::ssl_offered_suite.set(4);
    const std::vector<u8> good = server_hello(0x0300, 4, 0);
    const struct {
        const char* what;
        std::vector<std::vector<u8>> messages;  // handed over one record each; the last must fail
    } cases[] = {
        {"version 3.1", {server_hello(0x0301, 4, 0)}},
        {"a suite not offered", {server_hello(0x0300, 5, 0)}},
        {"compression", {server_hello(0x0300, 4, 1)}},
        {"a second ServerHello", {good, good}},
        {"ServerHelloDone first", {{14, 0, 0, 0}}},
        {"ServerHelloDone without a certificate", {good, {14, 0, 0, 0}}},
        {"ServerHelloDone with a length", {good, {14, 0, 0, 1, 0}}},
        {"HelloRequest", {{0, 0, 0, 0}}},
        {"ServerKeyExchange", {{12, 0, 0, 0}}},
        {"CertificateRequest", {{13, 0, 0, 0}}},
        {"an empty certificate list: nothing is trusted", {good, {11, 0, 0, 3, 0, 0, 0}}},
        {"a certificate list longer than its record", {good, {11, 0, 0, 13, 0, 0, 10, 0, 0, 7, 0x30}}},
    };
    for (const auto& c : cases) {
        call(net_ssl_destroy, 0, {CONN, CHANNEL});
        ASSERT_EQ(call(net_ssl_create, 0, {CONN, CHANNEL}), 1u);
        for (size_t k = 0; k + 1 < c.messages.size(); ++k) ASSERT_EQ(handshake(c.messages[k]), 1u) << c.what;
        EXPECT_EQ(handshake(c.messages.back()), 3u) << c.what;
    }
}

TEST_F(NetlibHandshakeUnitTest, ClientFlightCarriesTheSecretUnderTheServerKey) {
    entry::ssl_offered_suite.set(4);
    ASSERT_EQ(call(net_ssl_create, 0, {CONN, CHANNEL}), 1u);
    const u32 st = get(CHANNEL, secure_channel::state);
    // The key a verified certificate would have given.
    const auto n = from_hex(kModulus), d = from_hex(kPrivate);
    put_bytes(M, n.data(), 128);
    call(net_bigint_from_bytes, 0, {st + net_ssl_state::server_key, M, 128});
    put_record(st + net_ssl_state::server_key + rsa_public_key::exponent, {65537});
    std::vector<u8> record = server_hello(0x0300, 4, 0);
    record.insert(record.end(), {14, 0, 0, 0});
    send_room(4096, 0);
    ASSERT_EQ(handshake(record), 1u) << "ServerHello and ServerHelloDone in one record";
    EXPECT_EQ(get(CONN + http_conn::send_buf, net_buffer::len), 204) << "the flight of a 1024-bit key";
    EXPECT_EQ(to_hex(SEND_DATA, 9), "160300008410000080") << "a 137-byte ClientKeyExchange";
    EXPECT_EQ(to_hex(SEND_DATA + 137, 6 + 5), "14030000010116030000" "38");
    EXPECT_EQ(to_hex(st + net_ssl_state::write_seq, 8), "0000000000000001");
    call(net_bigint_from_bytes, 0, {A, SEND_DATA + 9, 128});
    put_bytes(M, d.data(), 128);
    call(net_bigint_from_bytes, 0, {B, M, 128});
    ASSERT_EQ(call(net_bigint_modexp, 0, {A, B, st + net_ssl_state::server_key, A}), 1u);
    call(net_bigint_to_bytes, 0, {A, OUT});
    EXPECT_EQ(to_hex(OUT + 80, 48), to_hex(st + net_ssl_state::pre_master, 48));
    EXPECT_EQ(to_hex(OUT + 80, 2), "0300");
}
TEST_F(NetlibHandshakeUnitTest, ClientHelloQueuesFiftyBytesAndStartsTheHashes) {
    entry::ssl_offered_suite.set(4);
    ASSERT_EQ(call(net_ssl_create, 0, {CONN, CHANNEL}), 1u);
    const u32 st = get(CHANNEL, secure_channel::state);
    ASSERT_EQ(call(net_ssl_client_hello, 0, {CONN, CHANNEL}), 1u);
    EXPECT_EQ(get(CHANNEL, secure_channel::hello_sent), 1u);
    ASSERT_EQ(get(CONN + http_conn::send_buf, net_buffer::len), 50);
    EXPECT_EQ(to_hex(SEND_DATA, 15), "160300002d010000290300" "00000000");
    EXPECT_EQ(to_hex(SEND_DATA + 43, 7), "00000200040100");
    EXPECT_EQ(to_hex(st + net_ssl_state::client_random, 32), to_hex(SEND_DATA + 11, 32));
    EXPECT_NE(to_hex(SEND_DATA + 15, 14), to_hex(SEND_DATA + 29, 14)) << "28 drawn bytes";
    // Both running hashes hold the 45 handshake bytes: finishing copies of them gives the
    // digests of those bytes.
    call(net_md5_init, 0, {CTX});
    call(net_md5_update, 0, {CTX, SEND_DATA + 5, 45});
    call(net_md5_final, 0, {OUT, CTX});
    for (u32 k = 0; k < net_md5_context::size; ++k) wr8(CTX + k, rd8(st + net_ssl_state::hash_md5 + k));
    call(net_md5_final, 0, {OUT + 16, CTX});
    EXPECT_EQ(to_hex(OUT + 16, 16), to_hex(OUT, 16));
    for (u32 k = 0; k < net_sha1_context::size; ++k) wr8(CTX + k, rd8(st + net_ssl_state::hash_sha1 + k));
    call(net_sha1_result, 0, {CTX, OUT + 32});
    call(net_sha1_init, 0, {CTX});
    call(net_sha1_input, 0, {CTX, SEND_DATA + 5, 45});
    call(net_sha1_result, 0, {CTX, OUT + 64});
    EXPECT_EQ(to_hex(OUT + 32, 20), to_hex(OUT + 64, 20));
    // A send buffer that cannot take the record: 2, and the hello counts as not sent.
    call(net_ssl_destroy, 0, {CONN, CHANNEL});
    send_room(60, 0);
    ASSERT_EQ(call(net_ssl_create, 0, {CONN, CHANNEL}), 1u);
    send_room(60, 20);
    EXPECT_EQ(call(net_ssl_client_hello, 0, {CONN, CHANNEL}), 2u);
    EXPECT_EQ(get(CHANNEL, secure_channel::hello_sent), 0u);
}

// ---- Certificates ------------------------------------------------------------------------------
using Der = std::vector<u8>;
constexpr u32 HOST_TEXT = 0x09057000u;

Der der(u8 tag, const Der& content) {
    Der out = {tag};
    const size_t n = content.size();
    if (n < 0x80) out.push_back((u8)n);
    else if (n < 0x100) out.insert(out.end(), {0x81, (u8)n});
    else out.insert(out.end(), {0x82, (u8)(n >> 8), (u8)n});
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
Der cat(std::initializer_list<Der> parts) {
    Der out;
    for (const Der& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Der text(u8 tag, const std::string& s) { return der(tag, Der(s.begin(), s.end())); }
Der dn(const std::string& cn) { return der(0x30, der(0x31, der(0x30, cat({der(6, {0x55, 4, 3}), text(0x0C, cn)})))); }
Der rsa_alg(u8 last) { return der(0x30, cat({der(6, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 1, 1, last}), der(5, {})})); }
Der time_of(const std::string& t) { return text(t.size() == 13 ? 0x17 : 0x18, t); }
Der extension(const Der& oid, bool critical, const Der& value) {
    return der(0x30, cat({der(6, oid), critical ? der(1, {0xFF}) : Der{}, der(4, value)}));
}

// A certificate to write: by default a leaf "leaf" for "leaf.test" issued by the fixture's root,
// valid 2000 to 2099, signed with SHA-1 by the fixture key.
struct CertSpec {
    std::string subject = "leaf.test", issuer = "localhost", from = "000101000000Z", to = "20991231235959Z";
    u8 alg = 5;  // the last identifier byte: 5 sha1WithRSA, 4 md5WithRSA, 11 sha256WithRSA
    int ca = -1;  // basic constraints: -1 absent, 0 not an authority, 1 an authority
    std::vector<std::string> dns;
    bool unknown_critical = false, bad_signature = false;
    Der modulus;  // the certified key's modulus (default: the fixture key's)
};

class NetlibCertificateUnitTest : public NetlibHandshakeUnitTest {
protected:
    void SetUp() override {
        NetlibHandshakeUnitTest::SetUp();
        trusted_roots_clear();
        put_string(HOST_TEXT, "localhost");
        set(CONN, http_conn::host, HOST_TEXT);
    }
    void TearDown() override {
        trusted_roots_clear();
        NetlibHandshakeUnitTest::TearDown();
    }
    static Der root() { return from_hex(netlib_cert_fixture::kRootCertificate); }
    static void trust(const Der& c) { ASSERT_TRUE(trusted_roots_add(c.data(), (u32)c.size())); }

    // PKCS #1 v1.5 signature of `tbs` with the fixture's private key.
    Der sign(const Der& tbs, u8 alg) {
        put_bytes(DATA, tbs.data(), (u32)tbs.size());
        Der block(128, 0xFF);
        Der info;
        if (alg == 4) {
            call(net_md5_init, 0, {CTX});
            call(net_md5_update, 0, {CTX, DATA, (u32)tbs.size()});
            call(net_md5_final, 0, {OUT, CTX});
            info = from_hex("3020300c06082a864886f70d020505000410");
            info.resize(info.size() + 16);
            for (u32 k = 0; k < 16; ++k) info[info.size() - 16 + k] = rd8(OUT + k);
        } else {
            call(net_sha1_init, 0, {CTX});
            call(net_sha1_input, 0, {CTX, DATA, (u32)tbs.size()});
            call(net_sha1_result, 0, {CTX, OUT});
            info = from_hex("3021300906052b0e03021a05000414");
            info.resize(info.size() + 20);
            for (u32 k = 0; k < 20; ++k) info[info.size() - 20 + k] = rd8(OUT + k);
        }
        block[0] = 0, block[1] = 1, block[127 - info.size()] = 0;
        std::copy(info.begin(), info.end(), block.end() - (ptrdiff_t)info.size());
        const Der n = from_hex(netlib_cert_fixture::kServerModulus), d = from_hex(netlib_cert_fixture::kServerPrivate);
        put_bytes(M, n.data(), 128);
        call(net_bigint_from_bytes, 0, {KEY, M, 128});
        put_bytes(M, d.data(), 128);
        call(net_bigint_from_bytes, 0, {B, M, 128});
        put_bytes(M, block.data(), 128);
        call(net_bigint_from_bytes, 0, {A, M, 128});
        EXPECT_EQ(call(net_bigint_modexp, 0, {A, B, KEY, A}), 1u);
        call(net_bigint_to_bytes, 0, {A, OUT});
        Der sig(128);
        for (u32 k = 0; k < 128; ++k) sig[k] = rd8(OUT + 4 * get(A, big_int::count) - 128 + k);
        return sig;
    }
    Der make(const CertSpec& s) {
        Der n = {0};
        const Der key = s.modulus.empty() ? from_hex(netlib_cert_fixture::kServerModulus) : s.modulus;
        n.insert(n.end(), key.begin(), key.end());
        const Der spki =
            der(0x30, cat({rsa_alg(1), der(3, cat({{0}, der(0x30, cat({der(2, n), der(2, {1, 0, 1})}))}))}));
        Der exts;
        if (s.ca >= 0) exts = cat({exts, extension({0x55, 0x1D, 0x13}, true, der(0x30, s.ca ? der(1, {0xFF}) : Der{}))});
        if (!s.dns.empty()) {
            Der names;
            for (const std::string& d : s.dns) names = cat({names, text(0x82, d)});
            exts = cat({exts, extension({0x55, 0x1D, 0x11}, false, der(0x30, names))});
        }
        if (s.unknown_critical) exts = cat({exts, extension({0x2B, 6, 1, 4, 1, 0x82, 0x37, 1}, true, der(5, {}))});
        Der content = cat({der(0xA0, der(2, {2})), der(2, {0x12}), rsa_alg(s.alg), dn(s.issuer),
                           der(0x30, cat({time_of(s.from), time_of(s.to)})), dn(s.subject), spki});
        if (!exts.empty()) content = cat({content, der(0xA3, der(0x30, exts))});
        const Der tbs = der(0x30, content);
        Der sig = sign(tbs, s.alg);
        if (s.bad_signature) sig[60] ^= 1;
        return der(0x30, cat({tbs, rsa_alg(s.alg), der(3, cat({{0}, sig}))}));
    }
    static Der list_of(const std::vector<Der>& chain) {
        Der list;
        for (const Der& c : chain) {
            list.insert(list.end(), {(u8)(c.size() >> 16), (u8)(c.size() >> 8), (u8)c.size()});
            list.insert(list.end(), c.begin(), c.end());
        }
        return list;
    }
    u32 verify(const std::string& host, const std::vector<Der>& chain, u32 key = 0) {
        const Der list = list_of(chain);
        put_bytes(CIPHER, list.data(), (u32)list.size());
        put_string(HOST_TEXT, host);
        return call(net_ssl_verify_chain, 0, {HOST_TEXT, CIPHER, (u32)list.size(), key});
    }
};

TEST_F(NetlibCertificateUnitTest, ChainsLeadToAConfiguredRootForTheHost) {
    const Der openssl_root = root(), md5_leaf = from_hex(netlib_cert_fixture::kMd5LeafCertificate);
    const Der leaf = make({});
    EXPECT_EQ(verify("localhost", {openssl_root}), 0u) << "no roots: nothing is trusted";
    trust(openssl_root);
    const Der intermediate = [&] { CertSpec m; m.subject = "Middle CA"; m.ca = 1; return make(m); }();
    const Der not_authority = [&] { CertSpec m; m.subject = "Middle CA"; m.ca = 0; return make(m); }();
    const Der below_middle = [&] { CertSpec m; m.issuer = "Middle CA"; return make(m); }();
    const auto with = [&](auto edit) { CertSpec m; edit(m); return make(m); };
    const struct {
        const char* what;
        std::string host;
        std::vector<Der> chain;
        u32 trusted;
    } cases[] = {
        {"the root itself", "localhost", {openssl_root}, 1},
        {"the root, the host in capitals", "LocalHost", {openssl_root}, 1},
        {"the root for another host", "otherhost", {openssl_root}, 0},
        {"an OpenSSL leaf signed with MD5, named by its DNS names", "localhost", {md5_leaf}, 1},
        {"... the wildcard covers one label", "a.example.test", {md5_leaf}, 1},
        {"... and not two", "a.b.example.test", {md5_leaf}, 0},
        {"... the common name does not count beside DNS names", "leaf", {md5_leaf}, 0},
        {"... with its root in the list", "localhost", {md5_leaf, openssl_root}, 1},
        {"a written leaf signed with SHA-1", "leaf.test", {leaf}, 1},
        {"a written leaf signed with MD5", "leaf.test", {with([](CertSpec& m) { m.alg = 4; })}, 1},
        {"a changed signature", "leaf.test", {with([](CertSpec& m) { m.bad_signature = true; })}, 0},
        {"expired", "leaf.test", {with([](CertSpec& m) { m.to = "010101000000Z"; })}, 0},
        {"not valid yet", "leaf.test", {with([](CertSpec& m) { m.from = "20900101000000Z"; })}, 0},
        {"an unknown issuer", "leaf.test", {with([](CertSpec& m) { m.issuer = "Other Root"; })}, 0},
        {"a signature algorithm not taken (SHA-256)", "leaf.test", {with([](CertSpec& m) { m.alg = 11; })}, 0},
        {"an unknown critical extension", "leaf.test", {with([](CertSpec& m) { m.unknown_critical = true; })}, 0},
        {"through an authority", "leaf.test", {below_middle, intermediate}, 1},
        {"through an authority, the root sent too", "leaf.test", {below_middle, intermediate, openssl_root}, 1},
        {"through a certificate that is no authority", "leaf.test", {below_middle, not_authority}, 0},
        {"the issuer missing from the list", "leaf.test", {below_middle}, 0},
        {"an empty list", "leaf.test", {}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(verify(c.host, c.chain), c.trusted) << c.what;
    // Damaged lists: a length past the end, and a certificate cut short.
    Der list = list_of({leaf});
    list[2] += 1;
    put_bytes(CIPHER, list.data(), (u32)list.size());
    put_string(HOST_TEXT, "leaf.test");
    EXPECT_EQ(call(net_ssl_verify_chain, 0, {HOST_TEXT, CIPHER, (u32)list.size(), 0}), 0u);
    Der cut = leaf;
    cut.pop_back();
    EXPECT_EQ(verify("leaf.test", {cut}), 0u);
    // The key taken for the key exchange must be the first certificate's.
    const Der n = from_hex(netlib_cert_fixture::kServerModulus);
    put_bytes(M, n.data(), 128);
    call(net_bigint_from_bytes, 0, {KEY + rsa_public_key::modulus, M, 128});
    put_record(KEY + rsa_public_key::exponent, {65537});
    EXPECT_EQ(verify("leaf.test", {leaf}, KEY), 1u);
    put_record(KEY + rsa_public_key::exponent, {3});
    EXPECT_EQ(verify("leaf.test", {leaf}, KEY), 0u) << "another exponent";
    put_record(KEY + rsa_public_key::exponent, {65537});
    wr8(KEY + 4, rd8(KEY + 4) ^ 2);
    EXPECT_EQ(verify("leaf.test", {leaf}, KEY), 0u) << "another modulus";
    // A root file that is not a certificate is taken as nothing.
    trusted_roots_clear();
    const Der junk = {0x30, 3, 1, 2, 3};
    trust(junk);
    EXPECT_EQ(verify("localhost", {openssl_root}), 0u);
}

TEST_F(NetlibCertificateUnitTest, CertificateMessageTakesOnlyATrustedKeyOfTheBlockSize) {
    entry::ssl_offered_suite.set(4);
    const auto modulus_of = [](u32 bytes, u8 top) {
        Der n(bytes, 0x5A);
        n[0] = top;
        n.back() = 0x5B;
        return n;
    };
    const auto message = [](const Der& c) {
        const Der list = list_of({c});
        Der m = {11, (u8)((list.size() + 3) >> 16), (u8)((list.size() + 3) >> 8), (u8)(list.size() + 3),
                 (u8)(list.size() >> 16), (u8)(list.size() >> 8), (u8)list.size()};
        m.insert(m.end(), list.begin(), list.end());
        return m;
    };
    const Der trusted = root();
    const auto with_key = [&](const Der& n) {
        CertSpec m;
        m.subject = "localhost";
        m.modulus = n;
        return make(m);
    };
    const struct {
        const char* what;
        Der certificate;
        bool roots;
        std::string host;
        u32 result;
    } cases[] = {
        {"a trusted 1024-bit key", trusted, true, "localhost", 1},
        {"no roots configured", trusted, false, "localhost", 3},
        {"another host", trusted, true, "example.org", 3},
        {"a 512-bit key", with_key(modulus_of(64, 0xC1)), true, "localhost", 3},
        {"a 257-byte key", with_key(modulus_of(257, 0xC1)), true, "localhost", 3},
        {"a 1023-bit key", with_key(modulus_of(128, 0x41)), true, "localhost", 3},
    };
    for (const auto& c : cases) {
        call(net_ssl_destroy, 0, {CONN, CHANNEL});
        ASSERT_EQ(call(net_ssl_create, 0, {CONN, CHANNEL}), 1u);
        trusted_roots_clear();
        if (c.roots) trust(trusted);
        put_string(HOST_TEXT, c.host);
        ASSERT_EQ(handshake(server_hello(0x0300, 4, 0)), 1u);
        EXPECT_EQ(handshake(message(c.certificate)), c.result) << c.what;
        const u32 st = get(CHANNEL, secure_channel::state);
        if (c.result == 1) {
            call(net_bigint_to_bytes, 0, {st + net_ssl_state::server_key, OUT});
            EXPECT_EQ(to_hex(OUT, 128), netlib_cert_fixture::kServerModulus) << c.what;
            EXPECT_EQ(rd32(st + net_ssl_state::server_key + rsa_public_key::exponent + 4), 65537u);
        }
    }
}
}  // namespace netlib_crypto_unit_test
