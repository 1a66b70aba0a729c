// The library's own cryptography on guest memory: SHA-1 against the FIPS 180-1 vectors and its
// result-code rules, RC4 against the RFC 6229 key streams, the word-array big integers against a
// reference in this file, the Montgomery RSA encryption against a fixed 1024-bit test key, the
// SSL 3.0 state, records and handshake messages, SHA-256 and the host exponentiation of the
// certificate check, and the certificate verifier over certificates made by OpenSSL and by the
// DER writer of cert_fixture.h.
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
// Runs the library's cryptography on guest memory and reads the results back as hex text or word
// vectors. The fixtures build on one another: the first binds the clock import, the next adds an
// allocator, the SSL constants and a state with known keys, the third feeds server messages to the
// handshake, and the last manages trusted roots and certificate chains. Tests play the server
// themselves, sealing or opening records with the library's own primitives. The addresses below
// are shared scratch areas, so a helper that stages data at DATA, CTX, OUT or CIPHER overwrites
// what a test had there.
constexpr u32 CTX = 0x09000000u, DATA = 0x09001000u, OUT = 0x09040000u;
// Each big integer gets 0x1000 bytes, far more than its count word and 64 value words need. KEY
// holds a public key, whose modulus record comes first, so the address also serves as a plain
// modulus record.
constexpr u32 A = 0x09050000u, B = 0x09051000u, R = 0x09052000u, Q = 0x09053000u, M = 0x09054000u, KEY = 0x09055000u;
constexpr u32 COUNT_OUT = 0x09056000u;

using Words = std::vector<u32>;

std::vector<u8> from_hex(const std::string& h) { return netlib_cert_fixture::from_hex_text(h.c_str()); }
std::string to_hex(u32 at, u32 n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (u32 i = 0; i < n; ++i) s += d[rd8(at + i) >> 4], s += d[rd8(at + i) & 15];
    return s;
}

// A number is stored as a count followed by that many words, the least significant first: {0, 1}
// is 2^32. An empty vector writes just the count 0, which is the number zero.
void put_record(u32 at, const Words& w) {
    wr32(at, (u32)w.size());
    for (u32 i = 0; i < w.size(); ++i) wr32(at + 4 + 4 * i, w[i]);
}
// Takes the count as it stands, including zero words at the top, so tests can see whether the
// library trimmed its result. Use trim() where only the value matters.
Words get_record(u32 at) {
    Words w(rd32(at));
    for (u32 i = 0; i < w.size(); ++i) w[i] = rd32(at + 4 + 4 * i);
    return w;
}
// The most significant words are at the back, so this drops leading zeros. Zero itself becomes the
// empty vector, which gives each value one form and lets vectors be compared with ==.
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
            // This can't overflow 64 bits: the largest product, (2^32 - 1)^2, plus two words of at
            // most 2^32 - 1 is exactly 2^64 - 1.
            const u64 cur = (u64)a[j] * b[i] + r[i + j] + carry;
            r[i + j] = (u32)cur;
            carry = cur >> 32;
        }
        // A row's last carry belongs to the word just above it and can ripple further, so it is
        // added until nothing is left. The result has enough words to absorb it.
        for (size_t k = i + a.size(); carry; ++k) {
            const u64 cur = (u64)r[k] + carry;
            r[k] = (u32)cur;
            carry = cur >> 32;
        }
    }
    return trim(r);
}
// Trimmed lengths decide first, since a number with more significant words is larger. For equal
// lengths the words are compared from the top down, and equal numbers give false.
bool ref_less(const Words& a, const Words& b) {
    const Words x = trim(a), y = trim(b);
    if (x.size() != y.size()) return x.size() < y.size();
    for (size_t i = x.size(); i-- > 0;)
        if (x[i] != y[i]) return x[i] < y[i];
    return false;
}
Words ref_add(const Words& a, const Words& b) {
    // One word more than the longer operand, to take a final carry: 0xFFFFFFFF + 1 becomes {0, 1}.
    // trim() removes it when it stays zero.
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
        // Three clock imports get stubs, and sceRtcGetCurrentTick is bound to its implementation.
        // The rows and the name are in place before hle_resolve_stubs runs.
        std::vector<StubEntry> rows;
        for (const char* n : {"sceRtcGetCurrentTick", "sceRtcGetCurrentClock", "sceRtcGetTick"})
            add_stub(rows, "NetlibCryptoTest", n);
        install_stubs(rows);
        hle_register_name("sceRtcGetCurrentTick", sceRtcGetCurrentTick);
        hle_resolve_stubs();
    }
    // Hashes the text in pieces of `chunk` bytes, the last one shorter if need be. The chunk must
    // be above 0 or the loop would not advance. An empty text makes no input call at all. The
    // million-byte text reaches past OUT, which works because the digest is written there after
    // the last input has been read.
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
// n bytes of a fixed pattern, for messages around the block and padding sizes.
std::string pattern(u32 n) {
    std::string s;
    // Byte i is i * 7 modulo 256, so neighbouring bytes differ and a piece taken from the wrong
    // place in a block changes the digest. Byte 37, for example, is 259 & 255 = 3.
    for (u32 i = 0; i < n; ++i) s += (char)(i * 7 & 255);
    return s;
}

TEST_F(NetlibCryptoUnitTest, Sha1PublishedVectorsAnySplit) {
    // Padding needs one marker byte and an 8-byte length: 55 + 9 = 64 fills one block exactly, 56
    // + 9 = 65 spills into a second, and 64 leaves a block of padding alone.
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
    // 4099 is 64 blocks of 64 bytes plus 3, so each call begins 3 bytes further into a block than
    // the one before, and all chunk boundaries fall at changing offsets.
    EXPECT_EQ(sha1(std::string(1000000, 'a'), 4099), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// The codes seen here are 0 for success, 1 for a null argument and 3 for a context used out of
// order. Length 0 is accepted before the pointers are looked at.
TEST_F(NetlibCryptoUnitTest, Sha1ResultCodes) {
    EXPECT_EQ(call(net_sha1_init, 0, {0}), 1u);
    EXPECT_EQ(call(net_sha1_input, 0, {0, 0, 0}), 0u) << "length 0 is fine even without a context";
    EXPECT_EQ(call(net_sha1_input, 0, {0, DATA, 1}), 1u);
    EXPECT_EQ(call(net_sha1_input, 0, {CTX, 0, 1}), 1u);
    EXPECT_EQ(sha1("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(call(net_sha1_result, 0, {CTX, OUT + 32}), 0u);
    EXPECT_EQ(to_hex(OUT + 32, 20), to_hex(OUT, 20)) << "asking twice gives the same digest";
    EXPECT_EQ(call(net_sha1_result, 0, {CTX, 0}), 1u);
    // Asking for the digest repeatedly is allowed, but input after it puts the context in a failed
    // state: the result call that gave 0 above gives 3 from here on, until net_sha1_init starts
    // over.
    EXPECT_EQ(call(net_sha1_input, 0, {CTX, DATA, 1}), 3u) << "input after the result";
    EXPECT_EQ(call(net_sha1_input, 0, {CTX, DATA, 1}), 3u);
    EXPECT_EQ(call(net_sha1_result, 0, {CTX, OUT}), 3u);
    EXPECT_EQ(call(net_sha1_init, 0, {CTX}), 0u);
    EXPECT_EQ(call(net_sha1_result, 0, {CTX, OUT}), 0u) << "init makes the context usable again";
    EXPECT_EQ(to_hex(OUT, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// ---- SHA-256 and the host exponentiation of the certificate check ------------------------------
TEST_F(NetlibCryptoUnitTest, Sha256PublishedVectors) {
    // 119 bytes plus the 9 of the padding make 128, so that row fills its second block exactly, as
    // 55 bytes do for the first.
    const struct {
        std::string text, digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {pattern(55), "576a1bf8d4478657e6dc4af9398544765c2a92cde28478b019235cfed315fc09"},  // padding fits the block
        {pattern(56), "9b20501dfd1d99161c257950f3444f3e49230c351c5c8e0943ef369f85f5205d"},  // a second block
        {pattern(64), "d8bc63b4fc1156e5e7d95a418b9bf54cd3174bedbc2db40f74895349b229b3c0"},
        {pattern(119), "7a6589821178918ca8d9edaba5abfc1e9b2669564f4469b66885379c1530b2c8"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        u8 d[32];
        // This function runs on host memory and takes plain pointers. The digest is copied to OUT
        // only because to_hex reads guest memory.
        net_sha256(reinterpret_cast<const u8*>(c.text.data()), c.text.size(), d);
        put_bytes(OUT, d, 32);
        EXPECT_EQ(to_hex(OUT, 32), c.digest) << c.text.size() << " bytes";
    }
}

// The host exponentiation takes big-endian byte strings and returns a result as long as the
// modulus, with leading zeros kept. An empty result means the arguments were refused. It is
// checked with small numbers, against the guest version, by signing and opening with matching
// keys, and by an identity of exponents.
TEST_F(NetlibCryptoUnitTest, HostModexpAgreesWithTheLibraryAndRoundTripsEveryKeySize) {
    using Bytes = std::vector<u8>;
    const auto hex = [this](const Bytes& b) {
        put_bytes(OUT, b.data(), (u32)b.size());
        return to_hex(OUT, (u32)b.size());
    };
    // Small numbers: 4^13 mod 497 = 445; x^0 = 1; a base equal to the modulus is refused.
    EXPECT_EQ(hex(net_host_modexp({4}, {13}, {0x01, 0xF1})), "01bd");
    // An empty exponent counts as 0. The modulus 0x01F1 is 497 and has two bytes, so the result 1
    // comes back as 00 01.
    EXPECT_EQ(hex(net_host_modexp({7}, {}, {0x01, 0xF1})), "0001");
    EXPECT_TRUE(net_host_modexp({0x01, 0xF1}, {3}, {0x01, 0xF1}).empty());
    EXPECT_TRUE(net_host_modexp({5}, {3}, {0x01, 0xF0}).empty()) << "an even modulus";
    EXPECT_TRUE(net_host_modexp({5}, {3}, Bytes(513, 0x81)).empty()) << "a modulus above 4096 bits";
    // Against the library's own exponentiation for 1024-bit numbers and full exponents.
    std::mt19937 rng(7);
    for (int round = 0; round < 3; ++round) {
        // The base has 127 bytes and the modulus 128 with its top bit set, so the base is below
        // the modulus, as net_host_modexp requires.
        Bytes n(128), x(127), e(128);
        for (u8& b : n) b = (u8)rng();
        for (u8& b : x) b = (u8)rng();
        for (u8& b : e) b = (u8)rng();
        // The top bit makes this a full 1024-bit number and the low bit makes it odd; an even
        // modulus would be refused by both implementations.
        n[0] |= 0x80, n.back() |= 1;
        put_bytes(M, n.data(), 128);
        call(net_bigint_from_bytes, 0, {KEY, M, 128});
        put_bytes(M, x.data(), 127);
        call(net_bigint_from_bytes, 0, {A, M, 127});
        put_bytes(M, e.data(), 128);
        call(net_bigint_from_bytes, 0, {B, M, 128});
        ASSERT_EQ(call(net_bigint_modexp, 0, {A, B, KEY, A}), 1u);
        call(net_bigint_to_bytes, 0, {A, OUT});
        // net_bigint_to_bytes writes 4 bytes for each word counted, the most significant first, so
        // the number's last 128 bytes are the ones to compare. With a count of 33 they begin at
        // byte 4 * 33 - 128 = 4.
        const std::string library = to_hex(OUT + 4 * get(A, big_int::count) - 128, 128);
        EXPECT_EQ(hex(net_host_modexp(x, e, n)), library) << round;
    }
    // Signing and checking with the fixture keys of 512, 1024 and 2048 bits.
    for (const netlib_cert_fixture::Key& k :
         {netlib_cert_fixture::key_512(), netlib_cert_fixture::key_1024(), netlib_cert_fixture::key_2048()}) {
        // One byte shorter than the modulus, hence smaller than it. After the round trip the
        // result is padded to the modulus length, so it has a zero byte in front of the original
        // bytes.
        Bytes m(k.modulus.size() - 1);
        for (u8& b : m) b = (u8)rng();
        const Bytes s = net_host_modexp(m, k.private_exponent, k.modulus);
        ASSERT_EQ(s.size(), k.modulus.size());
        // The bytes 1, 0, 1 are the public exponent 65537, which undoes the private exponent used
        // the line before.
        Bytes back = net_host_modexp(s, {1, 0, 1}, k.modulus);
        ASSERT_EQ(back.size(), m.size() + 1);
        EXPECT_EQ(back[0], 0u);
        EXPECT_EQ(Bytes(back.begin() + 1, back.end()), m) << 8 * k.modulus.size() << " bits";
    }
    // A 4096-bit modulus: (x^3)^5 = x^15.
    Bytes n(512), x(500);
    for (u8& b : n) b = (u8)rng();
    for (u8& b : x) b = (u8)rng();
    n[0] |= 0x80, n.back() |= 1;
    // No private key is needed for this size: raising the cube to the fifth power must equal the
    // fifteenth power for an odd modulus of any factors. The inequality at the end rules out an
    // exponent that is ignored.
    const Bytes cubed = net_host_modexp(x, {3}, n);
    ASSERT_EQ(cubed.size(), 512u);
    EXPECT_EQ(hex(net_host_modexp(cubed, {5}, n)), hex(net_host_modexp(x, {15}, n)));
    EXPECT_NE(hex(cubed), hex(net_host_modexp(x, {5}, n)));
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
        // RC4 has no way to jump ahead, so the stream is produced from its start and the first
        // `offset` bytes are skipped. For 16 bytes at 4096 that takes 4112 bytes.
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
    // Encrypting moves the state along, so the key has to be set up again to get the same stream
    // from its start. Without this the in-place output would differ from the first one.
    call(net_rc4_init, 0, {CTX, DATA, 6});
    call(net_rc4_crypt, 0, {CTX, OUT, OUT, (u32)text.size()});
    EXPECT_EQ(to_hex(OUT, (u32)text.size()), to_hex(OUT + 0x100, (u32)text.size()));
    // The whole state is copied before the two refused set-ups and compared after them, so a
    // change to the table or to its indexes would be seen.
    std::vector<u8> state(net_rc4_state::size);
    guest_read_bytes(CTX, state.data(), (u32)state.size());
    call(net_rc4_init, 0, {CTX, 0, 6});
    call(net_rc4_init, 0, {CTX, DATA, 0});
    std::vector<u8> after(state.size());
    guest_read_bytes(CTX, after.data(), (u32)after.size());
    EXPECT_EQ(after, state);
    // OUT holds the encrypted text from above. Running the same stream over it a second time
    // cancels the XOR and brings the text back.
    call(net_rc4_init, 0, {CTX, DATA, 6});
    call(net_rc4_crypt, 0, {CTX, OUT, OUT, (u32)text.size()});
    EXPECT_EQ(get_string(OUT, (u32)text.size()), text);
}

// ---- Big integers ------------------------------------------------------------------------------
TEST_F(NetlibCryptoUnitTest, BigIntEdgeCases) {
    // Conversions, with the length bound.
    put_bytes(DATA, "\x01\x02\x03", 3);
    // Three big-endian bytes fill one word with a zero byte in front. Going back, the whole word
    // is written, so 4 bytes come out and the fifth keeps its 0xEE marker.
    EXPECT_EQ(call(net_bigint_from_bytes, 0, {A, DATA, 3}), 1u);
    EXPECT_EQ(get_record(A), (Words{0x00010203u}));
    guest_fill(OUT, 0xEE, 8);
    EXPECT_EQ(call(net_bigint_to_bytes, 0, {A, OUT}), 1u);
    EXPECT_EQ(to_hex(OUT, 5), "00010203ee");
    put_record(A, {7});
    // A record has 64 value words, so 256 bytes is the limit. 257 is refused before anything is
    // written, which the old value 7 shows.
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
    // The last argument is the room in words. The sum 2^32 needs two, so a room of 1 gives 0 and
    // keeps the marker 99 in the count, and a room of 2 succeeds.
    EXPECT_EQ(call(net_bigint_add, 0, {A + 4, 1, B + 4, 1, R + 4, R, 1}), 0u);
    EXPECT_EQ(rd32(R), 99u) << "a failed sum leaves the count alone";
    EXPECT_EQ(call(net_bigint_add, 0, {A + 4, 1, B + 4, 1, R + 4, R, 2}), 1u);
    EXPECT_EQ(get_record(R), (Words{0, 1}));
    put_record(A, {1});
    put_record(B, {0, 1});
    // The first operand is the one taken away: this computes 2^32 - 1 and keeps the second word
    // though it has become zero. The two calls after it would go below zero, or take away a longer
    // number, and return 0.
    EXPECT_EQ(call(net_bigint_sub, 0, {A + 4, 1, B + 4, 2, R + 4, R}), 1u);
    EXPECT_EQ(get_record(R), (Words{0xFFFFFFFFu, 0})) << "the count is not trimmed";
    put_record(A, {2});
    put_record(B, {1});
    EXPECT_EQ(call(net_bigint_sub, 0, {A + 4, 1, B + 4, 1, R + 4, R}), 0u);
    put_record(A, {0, 1});
    EXPECT_EQ(call(net_bigint_sub, 0, {A + 4, 2, B + 4, 1, R + 4, R}), 0u) << "a longer subtrahend";
    Words big(33, 0xFFFFFFFFu);
    put_record(A, big);
    // The room of 128 words is not the only bound here: the product is refused, and the count is
    // set to 0, unlike the failed sum above that leaves its count alone.
    EXPECT_EQ(call(net_bigint_mul, 0, {A + 4, 33, A + 4, 33, R + 4, R, 128}), 0u) << "65 words do not fit";
    EXPECT_EQ(rd32(R), 0u);

    // Division.
    put_record(A, {7, 0, 1});
    put_record(B, {0, 1});
    EXPECT_EQ(call(net_bigint_divmod, 0, {A, B, Q, R}), 1u);
    EXPECT_EQ(trim(get_record(Q)), (Words{0, 1}));
    EXPECT_EQ(trim(get_record(R)), (Words{7}));
    put_record(B, {});
    // Old values are put in both results so that the test sees them emptied. A caller that ignores
    // the 0 returned for a zero divisor then reads zero and no stale number.
    put_record(Q, {3});
    put_record(R, {3});
    EXPECT_EQ(call(net_bigint_divmod, 0, {A, B, Q, R}), 0u) << "division by zero";
    EXPECT_EQ(get_record(Q), Words{});
    EXPECT_EQ(get_record(R), Words{});
    put_record(B, {3});
    // The dividend is passed as words and a count, so it may be longer than a record. A null
    // quotient lifts the limit from 64 words to the 128 of the work area: 65 words fail with Q and
    // pass without it.
    EXPECT_EQ(call(net_bigint_divide, 0, {A + 4, 129, B, 0, R}), 0u) << "past the 128-word work area";
    EXPECT_EQ(call(net_bigint_divide, 0, {A + 4, 65, B, Q, R}), 0u) << "past the quotient record";
    EXPECT_EQ(call(net_bigint_divide, 0, {A + 4, 65, B, 0, R}), 1u);
}

// The generator has a fixed seed, so a failing round is the same on each run. Products and sums
// are compared with the reference functions, and division is checked by multiplying back.
TEST_F(NetlibCryptoUnitTest, BigIntRandomProductsAndDivisions) {
    std::mt19937 rng(120);
    auto random_words = [&](u32 n) {
        Words w(n);
        for (auto& x : w) {
            const u32 kind = rng() % 4;  // runs of all-ones and zeros find carry and borrow faults
            x = kind == 0 ? 0u : kind == 1 ? 0xFFFFFFFFu : (u32)rng();
        }
        // A top word that is not zero gives the number its full length, which lets the product be
        // compared with the trimmed reference word for word.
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
        // Multiplying back is not enough by itself: quotient 0 with the whole dividend as
        // remainder would pass it too. Only a remainder below the divisor makes the pair unique.
        ASSERT_TRUE(ref_less(rm, d)) << "round " << round;
        ASSERT_EQ(ref_add(ref_mul(q, d), rm), n) << "round " << round;
    }
}

// ---- RSA ---------------------------------------------------------------------------------------
const char* const kModulus =
    "9d1f623b9c44e45f6a9518d1ddfd6f4b3c2f03ec8982df945c15c7b67f689fbbd249a997fcfa7d996b4f9c8e374cb2be5774b3f4"
    "ec16a9b670c9d39c3b0f8689b5f1d9a8ac19cbfcf99ea53fe735b76f4bd6ab0610432c8d89c685e5a59fa282e24a04a10c2f9acb"
    "d2bda4887bf3cf201bfc41876d4de2fef7fb523254a57129";
// The private exponent that goes with kModulus and the public exponent 65537. The tests use it to
// open what the library encrypted, so these two constants can be changed only together.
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
        // Results are trimmed before the comparison, so the value 0 is the empty vector, whether
        // it comes from modulus 1, from a base equal to the modulus or from a refusal. The return
        // code tells these apart.
        EXPECT_EQ(trim(get_record(R)), c.result);
    }
    put_record(M, {1});
    // The factor n' satisfies n' x N = -1 modulo 2^32. For N = 1 it is -1 itself, 0xFFFFFFFF, and
    // the second modulus is checked by multiplying back.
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
    // The fixed block is 2 + 100 + 1 + 25 = 128 bytes long: marker, padding, a zero separator and
    // the message. Random padding would make the result different on each run, so the known answer
    // needs this block built by hand.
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

    // B keeps the private exponent for the whole loop below, so nothing inside the loop may use B
    // as scratch.
    put_bytes(M, d.data(), 128);
    call(net_bigint_from_bytes, 0, {B, M, 128});
    // 117 is the longest message for a 128-byte key, as two marker bytes, eight padding bytes and
    // the separator take 11.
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
        // For 48 bytes the padding runs from 2 to 78, the separator is at 79 and the message
        // starts at 80. A zero inside the padding would be taken for the separator and shift the
        // message, so each of these bytes must be nonzero.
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
// The server's half of the connection as the tests keep it: its cipher state, its sequence number
// and room for a MAC. These advance apart from the library's state and have to stay in step with
// it.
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
        // Blocks start at HEAP and lie 0x1000 apart, so the first state made in a test is at HEAP.
        // An allocation refused for lack of memory does not count.
        register_double(HOOK_ALLOC, [](CpuContext& c, u32) { c.v0() = g_out_of_memory ? 0u : HEAP + 0x1000u * g_allocs++; });
        register_double(HOOK_FREE, [](CpuContext& c, u32) { ++g_frees; });
        put_words(entry::net_mem_hooks, {HOOK_ALLOC, HOOK_FREE, 0, 0});
        // The image's SSL 3.0 constants (the MD5 padding block is the start-up's).
        put_string(entry::ssl_label_1, "A");
        put_string(entry::ssl_label_2, "BB");
        put_string(entry::ssl_label_3, "CCC");
        put_bytes(entry::ssl_label_4, "DDDD", 4);
        // SSL 3.0 repeats its pad bytes 48 times for MD5.
        guest_fill(entry::ssl_pad_1, 0x36, 48);
        guest_fill(entry::ssl_pad_2, 0x5C, 48);
        entry::ssl_app_content_type.set(23);
        put_bytes(entry::ssl_rsa_oid, "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01", 9);
        send_room(4096, 0);
    }
    // Sets the free room to size - len without touching the bytes themselves. Tests use it to
    // empty the buffer and to leave it just short of what a record needs.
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
        // The secret starts with the protocol version, 3 and 0, followed by the 46 bytes 0 to 45.
        // Fixed input makes the derived keys comparable with constants.
        for (u32 k = 0; k < 48; ++k) wr8(st + net_ssl_state::pre_master + k, (u8)(k < 2 ? (k == 0 ? 3 : 0) : k - 2));
        for (u32 k = 0; k < 32; ++k) {
            wr8(st + net_ssl_state::client_random + k, (u8)(0x10 + k));
            wr8(st + net_ssl_state::server_random + k, (u8)(0x40 + k));
        }
        call(net_ssl_derive_keys, 0, {st});
        // The peer gets a cipher state of its own from the server's write key. Sharing the state's
        // own one would advance the same stream twice for each record.
        call(net_rc4_init, 0, {PEER_RC4, st + net_ssl_state::server_key_bytes, 16});
        guest_fill(PEER_SEQ, 0, 8);
        return st;
    }
    // A record as the server sends it; sealed (RC4 and MAC) once the server has switched.
    u32 server_record(u32 at, u8 type, const std::string& content, bool sealed, u32 st) {
        wr8(at, type), wr8(at + 1, 3), wr8(at + 2, 0);
        put_bytes(at + 5, content.data(), (u32)content.size());
        u32 n = (u32)content.size();
        // The order is that of SSL 3.0: the MAC is taken over the plain content, appended, and
        // encrypted together with it. The header stays readable. The sequence number goes up after
        // the MAC has used it, so the first sealed record carries number 0.
        if (sealed) {
            call(net_ssl_record_mac, 0, {st + net_ssl_state::server_mac_secret, 16, PEER_SEQ, type, at + 5, n, PEER_MAC});
            for (u32 k = 0; k < 16; ++k) wr8(at + 5 + n + k, rd8(PEER_MAC + k));
            n += 16;
            call(net_rc4_crypt, 0, {PEER_RC4, at + 5, at + 5, n});
            call(net_ssl_seq_increment, 0, {PEER_SEQ});
        }
        // Written last, since sealing adds 16 bytes: the content "first," has 6 bytes, gives a
        // length of 22 and a record of 27.
        wr8(at + 3, (u8)(n >> 8)), wr8(at + 4, (u8)n);
        return 5 + n;
    }
    u32 decrypt(u32 available, u32 room) {
        // Both words go in and out: the first holds the bytes available and returns the bytes
        // consumed, the second holds the room for text and returns the bytes produced. They must
        // be set again before each call, which is why this helper exists.
        wr32(COUNTS, available);
        wr32(COUNTS + 4, room);
        return call(net_ssl_decrypt, 0, {CONN, CHANNEL, CIPHER, COUNTS, TEXT, COUNTS + 4});
    }
};

TEST_F(NetlibSslUnitTest, CreateNeedsRoomAndMemoryDestroyIsRepeatable) {
    // 100 - 51 leaves 49 bytes, one short of the 50-byte ClientHello. The call returns 2 before it
    // allocates or touches the channel, so the words written below must survive. With 50 bytes it
    // succeeds.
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
    // Running out of memory gives 3, a different code from the 2 for a full send buffer.
    g_out_of_memory = true;
    EXPECT_EQ(call(net_ssl_create, 0, {CONN, CHANNEL}), 3u);
}

TEST_F(NetlibSslUnitTest, KeysAndRecordMacMatchSsl3) {
    // Values computed once with Python's hashlib from the SSL 3.0 definitions.
    const u32 st = keyed_state();
    EXPECT_EQ(to_hex(st + net_ssl_state::master, 48),
              "72f16c195d2ab1a9705cac640d46d133748480e768d488d96301e63b0db9414dd8b0f9792b2fe7b77b8c4fa9e5ef1701");
    EXPECT_EQ(to_hex(st + net_ssl_state::client_mac_secret, 16), "255fd08336dfe816256ff7490b527e45");
    EXPECT_EQ(to_hex(st + net_ssl_state::server_mac_secret, 16), "af48553879eaacb4964f0a357dd17aed");
    EXPECT_EQ(to_hex(st + net_ssl_state::client_key, 16), "1365c0dd802e698224ff256fc5e62063");
    EXPECT_EQ(to_hex(st + net_ssl_state::server_key_bytes, 16), "f60813da7bb9d9eb6129272bed5d4c3b");
    const std::string content = "GET / HTTP/1.0\r\n\r\n";
    put_bytes(DATA, content.data(), (u32)content.size());
    // Sequence number 5 as 8 big-endian bytes. The MAC covers it together with the content type
    // and the length, so a nonzero number shows that it enters the digest.
    put_bytes(M, "\0\0\0\0\0\0\0\x05", 8);
    call(net_ssl_record_mac, 0, {st + net_ssl_state::client_mac_secret, 16, M, 23, DATA, (u32)content.size(), OUT});
    EXPECT_EQ(to_hex(OUT, 16), "15d6f15da0d5ea34a744aada893f03a4");
}

TEST_F(NetlibSslUnitTest, SequenceNumbersCarry) {
    // The number is 8 big-endian bytes, so a carry travels towards the front. The last row shows
    // that the largest value wraps to zero.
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
    // COUNTS holds the room for output on entry and what is left of it on return. Five plain bytes
    // in a room of 5 leave 0, and no header is added before the switch.
    wr32(COUNTS, 5);
    EXPECT_EQ(call(net_ssl_encrypt, 0, {CONN, CHANNEL, DATA, 5, OUT, COUNTS}), 1u) << "before the switch: plain bytes";
    EXPECT_EQ(get_string(OUT, 5), "hello");
    EXPECT_EQ(rd32(COUNTS), 0u);
    set(CHANNEL, secure_channel::handshake, 1u);
    wr32(COUNTS, 20);
    EXPECT_EQ(call(net_ssl_encrypt, 0, {CONN, CHANNEL, DATA, 0, OUT, COUNTS}), 2u) << "20 bytes of room";
    // An empty record needs 5 header bytes and a 16-byte MAC. The header below reads type 23,
    // version 3.0 and length 16. The sequence number is 1 afterwards, so the attempt refused for
    // want of room did not use one up.
    wr32(COUNTS, 21);
    EXPECT_EQ(call(net_ssl_encrypt, 0, {CONN, CHANNEL, DATA, 0, OUT, COUNTS}), 1u);
    EXPECT_EQ(rd32(COUNTS), 0u) << "0 bytes make a 21-byte record";
    EXPECT_EQ(to_hex(OUT, 5), "1703000010");
    EXPECT_EQ(to_hex(st + net_ssl_state::write_seq, 8), "0000000000000001");
    // The server side opens it: the key stream and MAC of the client direction.
    call(net_rc4_init, 0, {PEER_RC4, st + net_ssl_state::client_key, 16});
    call(net_rc4_crypt, 0, {PEER_RC4, OUT + 5, OUT + 5, 16});
    // The server counts the records of this direction from zero, so number 0 must reproduce the
    // MAC of the first one, even though its content is empty.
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
    // The first record has 7 bytes. The 8 more cover the second one's header and 3 of its 10
    // content bytes, so that record has to wait for the rest. Alerts yield no text, hence 0
    // produced.
    EXPECT_EQ(decrypt(first + 8, 100), 1u);
    EXPECT_EQ(rd32(COUNTS), first);
    EXPECT_EQ(rd32(COUNTS + 4), 0u);
    EXPECT_EQ(decrypt(4, 100), 1u);
    EXPECT_EQ(rd32(COUNTS), 0u) << "fewer than 5 bytes";

    // Refused: application data before the switch, an overlong length, an unknown type.
    const struct {
        u8 type;
        // The second row is one byte above the largest body SSL 3.0 allows, 2^14 + 2048 bytes. The
        // whole length is claimed to be available, so the refusal can't be mistaken for waiting on
        // more input.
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
    // The switch takes 6 bytes and each sealed record 5 + 6 + 16 = 27, so 60 bytes are consumed
    // and 12 bytes of text produced. Decryption has to begin in the middle of the call, right
    // after the switch. The switch itself does not count, and read_seq ends at 2.
    n += server_record(CIPHER + n, 23, "first,", true, st);
    n += server_record(CIPHER + n, 23, "second", true, st);
    EXPECT_EQ(decrypt(n, 100), 1u);
    EXPECT_EQ(rd32(COUNTS), n);
    EXPECT_EQ(rd32(COUNTS + 4), 12u);
    EXPECT_EQ(get_string(TEXT, 12), "first,second");
    EXPECT_EQ(to_hex(st + net_ssl_state::read_seq, 8), "0000000000000002");

    // No room for the next record's body: 2 with nothing produced.
    n = server_record(CIPHER, 23, "third", true, st);
    // The room must hold the body with its MAC, 5 + 16 = 21 bytes, though 5 remain as text. The
    // same record opens on the second call, so the one that returned 2 can't have advanced the
    // cipher or the sequence number.
    EXPECT_EQ(decrypt(n, 10), 2u);
    EXPECT_EQ(decrypt(n, 21), 1u);
    EXPECT_EQ(get_string(TEXT, 5), "third");
    // A second switch is refused (its seal is good: the refusal is the switch's).
    n = server_record(CIPHER, 20, "\x01", true, st);
    EXPECT_EQ(decrypt(n, 100), 3u);
    EXPECT_EQ(to_hex(st + net_ssl_state::read_seq, 8), "0000000000000004") << "its MAC was accepted";
    // A changed byte fails the MAC; a body shorter than a MAC is refused.
    n = server_record(CIPHER, 23, "fourth", true, st);
    // Byte 6 is the second byte of the encrypted body. In a stream cipher the flipped bit arrives
    // as the same flipped bit in the text, and only the MAC can notice it.
    wr8(CIPHER + 6, rd8(CIPHER + 6) ^ 1);
    EXPECT_EQ(decrypt(n, 100), 3u);
    // The header claims 15 bytes, one less than a MAC. Taking 16 away from that length would go
    // below zero, so it has to be refused first.
    put_bytes(CIPHER, "\x17\x03\x00\x00\x0f", 5);
    EXPECT_EQ(decrypt(20, 100), 3u);
}

std::vector<u8> server_hello(u16 version, u16 suite, u8 compression) {
    // The length 38 is 2 for the version, 32 for the random, 1 for an empty session id, 2 for the
    // suite and 1 for the compression. A change to the fields must keep this sum right.
    std::vector<u8> m = {2, 0, 0, 38, (u8)(version >> 8), (u8)version};
    for (int k = 0; k < 32; ++k) m.push_back((u8)(0x40 + k));
    m.insert(m.end(), {0, (u8)(suite >> 8), (u8)suite, compression});
    return m;
}

class NetlibHandshakeUnitTest : public NetlibSslUnitTest {
protected:
    // The content is placed at CIPHER and DATA becomes a read-only buffer over it, so several
    // messages can sit in one call. The result is 1 when all were accepted and 3 when one was
    // refused.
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
        // All messages but the last must be accepted, which proves that the refusal comes from the
        // last one and not from the way there. Each row gets a new state, since a refused
        // handshake can't be reused.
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
    // The key is written straight into the state, so no certificate is needed and the matching
    // private key is known to the test.
    put_bytes(M, n.data(), 128);
    call(net_bigint_from_bytes, 0, {st + net_ssl_state::server_key, M, 128});
    put_record(st + net_ssl_state::server_key + rsa_public_key::exponent, {65537});
    std::vector<u8> record = server_hello(0x0300, 4, 0);
    record.insert(record.end(), {14, 0, 0, 0});
    send_room(4096, 0);
    ASSERT_EQ(handshake(record), 1u) << "ServerHello and ServerHelloDone in one record";
    // The 204 bytes are three records: 5 + 4 + 128 = 137 for the ClientKeyExchange, 6 for the
    // cipher switch, and 5 + 56 = 61 for the Finished message. Its 56, hex 38, are a 4-byte
    // header, hashes of 16 and 20 bytes and a 16-byte MAC.
    EXPECT_EQ(get(CONN + http_conn::send_buf, net_buffer::len), 204) << "the flight of a 1024-bit key";
    EXPECT_EQ(to_hex(SEND_DATA, 9), "160300008410000080") << "a 137-byte ClientKeyExchange";
    EXPECT_EQ(to_hex(SEND_DATA + 137, 6 + 5), "14030000010116030000" "38");
    // Only the Finished message is sealed, as it follows the switch, so one sequence number has
    // been used.
    EXPECT_EQ(to_hex(st + net_ssl_state::write_seq, 8), "0000000000000001");
    call(net_bigint_from_bytes, 0, {A, SEND_DATA + 9, 128});
    put_bytes(M, d.data(), 128);
    call(net_bigint_from_bytes, 0, {B, M, 128});
    ASSERT_EQ(call(net_bigint_modexp, 0, {A, B, st + net_ssl_state::server_key, A}), 1u);
    call(net_bigint_to_bytes, 0, {A, OUT});
    // After opening with the private exponent, the 48-byte secret is the tail of the 128-byte
    // block and begins at 80. It starts with version 3.0, which the last check spells out.
    EXPECT_EQ(to_hex(OUT + 80, 48), to_hex(st + net_ssl_state::pre_master, 48));
    EXPECT_EQ(to_hex(OUT + 80, 2), "0300");
}
TEST_F(NetlibHandshakeUnitTest, ClientHelloQueuesFiftyBytesAndStartsTheHashes) {
    entry::ssl_offered_suite.set(4);
    ASSERT_EQ(call(net_ssl_create, 0, {CONN, CHANNEL}), 1u);
    const u32 st = get(CHANNEL, secure_channel::state);
    // A known seed makes a draw from the library's generator visible: it would change the 77.
    entry::net_rand_seed.set(77);
    ASSERT_EQ(call(net_ssl_client_hello, 0, {CONN, CHANNEL}), 1u);
    EXPECT_EQ(get(CHANNEL, secure_channel::hello_sent), 1u);
    EXPECT_EQ(entry::net_rand_seed.get(), 77u) << "the random comes from the host's generator, not the library's";
    ASSERT_EQ(get(CONN + http_conn::send_buf, net_buffer::len), 50);
    // Length 2d is 45: a 4-byte message header and 29 hex, 41, bytes of body. The version follows,
    // then the random, whose first four bytes are zero here.
    EXPECT_EQ(to_hex(SEND_DATA, 15), "160300002d010000290300" "00000000");
    EXPECT_EQ(to_hex(SEND_DATA + 43, 7), "00000200040100");
    EXPECT_EQ(to_hex(st + net_ssl_state::client_random, 32), to_hex(SEND_DATA + 11, 32));
    EXPECT_NE(to_hex(SEND_DATA + 15, 14), to_hex(SEND_DATA + 29, 14)) << "28 drawn bytes";
    // Both running hashes hold the 45 handshake bytes: finishing copies of them gives the
    // digests of those bytes.
    call(net_md5_init, 0, {CTX});
    call(net_md5_update, 0, {CTX, SEND_DATA + 5, 45});
    call(net_md5_final, 0, {OUT, CTX});
    // The hashes go on running through the handshake and finishing MD5 clears its context, so
    // copies are finished and the ones in the state stay usable.
    for (u32 k = 0; k < net_md5_context::size; ++k) wr8(CTX + k, rd8(st + net_ssl_state::hash_md5 + k));
    call(net_md5_final, 0, {OUT + 16, CTX});
    EXPECT_EQ(to_hex(OUT + 16, 16), to_hex(OUT, 16));
    for (u32 k = 0; k < net_sha1_context::size; ++k) wr8(CTX + k, rd8(st + net_ssl_state::hash_sha1 + k));
    call(net_sha1_result, 0, {CTX, OUT + 32});
    call(net_sha1_init, 0, {CTX});
    call(net_sha1_input, 0, {CTX, SEND_DATA + 5, 45});
    call(net_sha1_result, 0, {CTX, OUT + 64});
    EXPECT_EQ(to_hex(OUT + 32, 20), to_hex(OUT + 64, 20));
    // A second hello in the same millisecond has another random.
    ASSERT_EQ(call(net_ssl_client_hello, 0, {CONN, CHANNEL}), 1u);
    ASSERT_EQ(get(CONN + http_conn::send_buf, net_buffer::len), 100);
    // The second record starts at 50, so its random is at 61 and the drawn part, after four bytes,
    // at 65. Comparing from 61 would include the bytes that are zero in both.
    EXPECT_NE(to_hex(SEND_DATA + 65, 28), to_hex(SEND_DATA + 15, 28));
    // A send buffer that cannot take the record: 2, and the hello counts as not sent.
    call(net_ssl_destroy, 0, {CONN, CHANNEL});
    // Creating the state needs 50 bytes of room itself, so it is done with 60 free. The buffer is
    // then set to 40 free, and the hello no longer fits.
    send_room(60, 0);
    ASSERT_EQ(call(net_ssl_create, 0, {CONN, CHANNEL}), 1u);
    send_room(60, 20);
    EXPECT_EQ(call(net_ssl_client_hello, 0, {CONN, CHANNEL}), 2u);
    EXPECT_EQ(get(CHANNEL, secure_channel::hello_sent), 0u);
}

// ---- Certificates ------------------------------------------------------------------------------
using namespace netlib_cert_fixture;
constexpr u32 HOST_TEXT = 0x09057000u;

class NetlibCertificateUnitTest : public NetlibHandshakeUnitTest {
protected:
    void SetUp() override {
        NetlibHandshakeUnitTest::SetUp();
        // The list of roots is not part of guest memory, so it is cleared before and after each
        // test; a root left behind would make chains in another test verify.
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

    // A certificate signed over the library's own SHA-1 or MD5 (SHA-256 on the host).
    Der make(const CertSpec& s) {
        // The digest is chosen by the algorithm number written into the certificate: 11 is
        // SHA-256, 4 is MD5 with 16 bytes, and all others get a 20-byte SHA-1. Rows with 2, 3 or
        // 12 thus carry a SHA-1 digest under another number, and the verifier has to refuse the
        // number. Making a certificate overwrites DATA, CTX and OUT.
        return make_certificate(s, [this](const Der& tbs, u8 alg) {
            if (alg == 11) return sha256_digest(tbs, alg);
            put_bytes(DATA, tbs.data(), (u32)tbs.size());
            if (alg == 4) {
                call(net_md5_init, 0, {CTX});
                call(net_md5_update, 0, {CTX, DATA, (u32)tbs.size()});
                call(net_md5_final, 0, {OUT, CTX});
            } else {
                call(net_sha1_init, 0, {CTX});
                call(net_sha1_input, 0, {CTX, DATA, (u32)tbs.size()});
                call(net_sha1_result, 0, {CTX, OUT});
            }
            Der d(alg == 4 ? 16 : 20);
            guest_read_bytes(OUT, d.data(), (u32)d.size());
            return d;
        });
    }
    // Returns 1 for a trusted chain and 0 otherwise. With a key address the first certificate must
    // also contain that very key; the default 0 leaves this comparison out. The host goes to
    // HOST_TEXT, the place the connection's host pointer refers to.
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
    // A SHA-256 leaf with the OpenSSL leaf's names.
    const Der named = [&] { CertSpec m; m.subject = "leaf"; m.alg = 11; m.dns = {"*.example.test", "localhost"}; return make(m); }();
    // Asked before a root is added: a self-signed root does not vouch for itself merely by being
    // sent.
    EXPECT_EQ(verify("localhost", {openssl_root}), 0u) << "no roots: nothing is trusted";
    trust(openssl_root);
    // This one and the next share name and key and differ in the `ca` flag alone, so the two rows
    // using them show that the flag decides.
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
        {"an OpenSSL leaf signed with MD5", "localhost", {md5_leaf}, 0},
        {"... with its root in the list", "localhost", {md5_leaf, openssl_root}, 0},
        {"a leaf named by its DNS names", "localhost", {named}, 1},
        {"... the wildcard covers one label", "a.example.test", {named}, 1},
        {"... and not two", "a.b.example.test", {named}, 0},
        {"... the common name does not count beside DNS names", "leaf", {named}, 0},
        {"... with its root in the list", "localhost", {named, openssl_root}, 1},
        {"a written leaf signed with SHA-1", "leaf.test", {leaf}, 1},
        {"a written leaf signed with SHA-256", "leaf.test", {with([](CertSpec& m) { m.alg = 11; })}, 1},
        {"a written leaf signed with MD5", "leaf.test", {with([](CertSpec& m) { m.alg = 4; })}, 0},
        {"a written leaf signed with MD2", "leaf.test", {with([](CertSpec& m) { m.alg = 2; })}, 0},
        {"a written leaf signed with MD4", "leaf.test", {with([](CertSpec& m) { m.alg = 3; })}, 0},
        {"a signature algorithm not known (SHA-384)", "leaf.test", {with([](CertSpec& m) { m.alg = 12; })}, 0},
        {"a changed signature", "leaf.test", {with([](CertSpec& m) { m.bad_signature = true; })}, 0},
        {"expired", "leaf.test", {with([](CertSpec& m) { m.to = "010101000000Z"; })}, 0},
        {"not valid yet", "leaf.test", {with([](CertSpec& m) { m.from = "20900101000000Z"; })}, 0},
        {"an unknown issuer", "leaf.test", {with([](CertSpec& m) { m.issuer = "Other Root"; })}, 0},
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
    // Byte 2 is the low byte of the first certificate's 3-byte length. Raising it by one makes the
    // certificate claim a byte more than the list holds.
    list[2] += 1;
    put_bytes(CIPHER, list.data(), (u32)list.size());
    put_string(HOST_TEXT, "leaf.test");
    EXPECT_EQ(call(net_ssl_verify_chain, 0, {HOST_TEXT, CIPHER, (u32)list.size(), 0}), 0u);
    Der cut = leaf;
    // Here the list is consistent, as list_of counts the shortened bytes, but the lengths inside
    // the certificate reach one byte too far.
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
    // The lowest byte of the modulus is changed in bit 1, so the number stays odd and of the same
    // length. Only a comparison of the whole value can find the difference.
    wr8(KEY + 4, rd8(KEY + 4) ^ 2);
    EXPECT_EQ(verify("leaf.test", {leaf}, KEY), 0u) << "another modulus";
    // A root file that is not a certificate is taken as nothing.
    trusted_roots_clear();
    const Der junk = {0x30, 3, 1, 2, 3};
    // trust() requires the adding itself to succeed, so the bytes are accepted there and must
    // simply match nothing when a chain is verified.
    trust(junk);
    EXPECT_EQ(verify("localhost", {openssl_root}), 0u);
}

// Chains as servers have them today (SHA-256, 2048-bit keys) verify; a broken digest or a short
// key anywhere in a chain is refused with a line naming the certificate, and the old refusals
// (expiry, another host) still hold.
TEST_F(NetlibCertificateUnitTest, WeakLinksAreRefusedAndTodaysChainsVerify) {
    const Key strong = key_2048(), short_key = key_512();
    const auto made = [&](auto edit) {
        CertSpec m;
        // The algorithm is set before `edit` runs, so a row can still replace SHA-256 with another
        // one.
        m.alg = 11;
        edit(m);
        return make(m);
    };
    // A 2048-bit root and a 2048-bit authority under it.
    const Der root2048 = made([&](CertSpec& m) {
        m.subject = m.issuer = "Strong Root";
        m.ca = 1;
        m.modulus = strong.modulus;
        m.signer = strong;
    });
    const Der middle = made([&](CertSpec& m) {
        m.subject = "Strong CA", m.issuer = "Strong Root";
        m.ca = 1;
        m.modulus = strong.modulus;
        m.signer = strong;
    });
    const Der weak_middle = made([&](CertSpec& m) {
        m.subject = "Weak CA", m.issuer = "Strong Root";
        // The authority flag and the signature of the strong root are both good here, which leaves
        // the 512-bit key as the one reason to refuse a chain through this certificate.
        m.ca = 1;
        m.modulus = short_key.modulus;
        m.signer = strong;
    });
    // The signer has to be the key inside the issuer's certificate, or the signature check would
    // fail before the property a row is about. The row's own edit comes last.
    const auto leaf_by = [&](const std::string& issuer, const Key& signer, auto edit) {
        return made([&](CertSpec& m) {
            m.issuer = issuer;
            m.signer = signer;
            edit(m);
        });
    };
    const auto plain = [](CertSpec&) {};
    trust(root2048);
    // The log lines count certificates from the leaf, so the leaf is 0 and its issuer in the list
    // is 1. Matching on part of the line proves that a chain failed for the intended reason and
    // not for another one.
    const struct {
        const char* what;
        std::string host;
        std::vector<Der> chain;
        u32 trusted;
        const char* logged;  // a part of the refusal's log line
    } cases[] = {
        {"a SHA-256 leaf under the 2048-bit root", "leaf.test", {leaf_by("Strong Root", strong, plain)}, 1, nullptr},
        {"... through a 2048-bit authority", "leaf.test", {leaf_by("Strong CA", strong, plain), middle}, 1, nullptr},
        {"... the root sent too", "leaf.test", {leaf_by("Strong CA", strong, plain), middle, root2048}, 1, nullptr},
        {"a 2048-bit leaf key", "leaf.test",
         {leaf_by("Strong Root", strong, [&](CertSpec& m) { m.modulus = strong.modulus; })}, 1, nullptr},
        {"an MD5 leaf under the 2048-bit root", "leaf.test", {leaf_by("Strong Root", strong, [](CertSpec& m) { m.alg = 4; })},
         0, "certificate 0 (CN \"leaf.test\"): it is signed over MD2, MD4 or MD5"},
        {"a 512-bit intermediate", "leaf.test", {leaf_by("Weak CA", short_key, plain), weak_middle}, 0,
         "certificate 1 (CN \"Weak CA\"): its RSA key has 512 bits, below 1024"},
        {"a 512-bit leaf key", "leaf.test",
         {leaf_by("Strong Root", strong, [&](CertSpec& m) { m.modulus = short_key.modulus; })}, 0,
         "certificate 0 (CN \"leaf.test\"): its RSA key has 512 bits"},
        {"expired", "leaf.test", {leaf_by("Strong Root", strong, [](CertSpec& m) { m.to = "010101000000Z"; })}, 0,
         "outside its validity period"},
        {"another host", "other.test", {leaf_by("Strong Root", strong, plain)}, 0, "it does not name the host"},
        {"a changed signature", "leaf.test", {leaf_by("Strong Root", strong, [](CertSpec& m) { m.bad_signature = true; })},
         0, "no trusted root issued it"},
    };
    for (const auto& c : cases) {
        log_capture_start();
        EXPECT_EQ(verify(c.host, c.chain), c.trusted) << c.what;
        const std::vector<std::string> lines = log_lines();
        log_capture_clear();
        // A trusted chain must log nothing at all, so a warning on a good chain fails the test as
        // well.
        if (c.logged == nullptr) {
            EXPECT_TRUE(lines.empty()) << c.what;
            continue;
        }
        bool found = false;
        for (const std::string& l : lines) found = found || l.find(c.logged) != std::string::npos;
        EXPECT_TRUE(found) << c.what << ": " << (lines.empty() ? std::string("no line") : lines.back());
    }
    // A configured root with a short key is no anchor.
    trusted_roots_clear();
    const Der weak_root = made([&](CertSpec& m) {
        m.subject = m.issuer = "Weak Root";
        m.ca = 1;
        m.modulus = short_key.modulus;
        m.signer = short_key;
    });
    trust(weak_root);
    // The names and signatures agree in both checks; the 512-bit key of the configured root is
    // what rules it out, as issuer and as the server's own certificate.
    EXPECT_EQ(verify("leaf.test", {leaf_by("Weak Root", short_key, plain)}), 0u);
    EXPECT_EQ(verify("Weak Root", {weak_root}), 0u) << "nor the root itself";
}

// The server's key for the key exchange: 1024 bits in the state's key record, longer keys up to
// 4096 bits on the host; the flight carries the secret under whichever key it is. A list that is
// refused leaves neither kind of key.
TEST_F(NetlibCertificateUnitTest, CertificateMessageTakesTrustedKeysOf1024To4096Bits) {
    entry::ssl_offered_suite.set(4);
    const auto modulus_of = [](u32 bytes, u8 top) {
        // The top byte sets the exact size: 0xC1 gives 8 bits for each byte, while 0x41 has its
        // highest bit clear and makes 128 bytes a 1023-bit number. The last byte is odd, as a
        // modulus must be. No private key exists for these, so such rows stop after the
        // certificate message.
        Der n(bytes, 0x5A);
        n[0] = top;
        n.back() = 0x5B;
        return n;
    };
    const auto message = [](const Der& c) {
        const Der list = list_of({c});
        // The message length counts the list plus its own 3-byte length field, hence list.size() +
        // 3. The list length itself follows in the next three bytes.
        Der m = {11, (u8)((list.size() + 3) >> 16), (u8)((list.size() + 3) >> 8), (u8)(list.size() + 3),
                 (u8)(list.size() >> 16), (u8)(list.size() >> 8), (u8)list.size()};
        m.insert(m.end(), list.begin(), list.end());
        return m;
    };
    const Der trusted = root();
    const auto with_key = [&](const Der& n) {
        CertSpec m;
        m.subject = "localhost";
        m.alg = 11;
        m.modulus = n;
        return make(m);
    };
    const Key none, strong = key_2048();
    const struct {
        const char* what;
        Der certificate;
        bool roots;
        std::string host;
        u32 result;
        Key key;  // the private key to open the flight with, when the test has it
    } cases[] = {
        {"a trusted 1024-bit key", trusted, true, "localhost", 1, key_1024()},
        {"no roots configured", trusted, false, "localhost", 3, none},
        {"another host", trusted, true, "example.org", 3, none},
        {"a 512-bit key", with_key(modulus_of(64, 0xC1)), true, "localhost", 3, none},
        {"a 1023-bit key", with_key(modulus_of(128, 0x41)), true, "localhost", 3, none},
        {"a 2048-bit key", with_key(strong.modulus), true, "localhost", 1, strong},
        {"a 2056-bit key", with_key(modulus_of(257, 0xC1)), true, "localhost", 1, none},
        {"a 4096-bit key", with_key(modulus_of(512, 0xC1)), true, "localhost", 1, none},
        {"a 4104-bit key", with_key(modulus_of(513, 0xC1)), true, "localhost", 3, none},
        {"a 2048-bit key, no roots", with_key(strong.modulus), false, "localhost", 3, none},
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
        // Only a 1024-bit modulus is kept in the guest record and can be read back from there. The
        // exponent is read 4 bytes in, behind the record's count word.
        if (c.result == 1 && c.key.modulus.size() == 128) {
            call(net_bigint_to_bytes, 0, {st + net_ssl_state::server_key, OUT});
            EXPECT_EQ(to_hex(OUT, 128), netlib_cert_fixture::kServerModulus) << c.what;
            EXPECT_EQ(rd32(st + net_ssl_state::server_key + rsa_public_key::exponent + 4), 65537u);
        }
        if (c.result != 1) {
            // A refused list leaves no key behind: the record is empty and the key exchange that
            // would have used it is refused.
            const u8* key = gptr(st + net_ssl_state::server_key);
            // Counting zero bytes over the whole record covers the counts and values of both
            // numbers, so no part of a refused key is left for the key exchange.
            EXPECT_EQ(std::count(key, key + rsa_public_key::size, 0), (long)rsa_public_key::size) << c.what;
            EXPECT_EQ(handshake({14, 0, 0, 0}), 3u) << c.what;
            continue;
        }
        if (c.key.modulus.empty()) continue;
        // The flight: its ClientKeyExchange as long as the key, the secret in a type 2 block.
        const u32 k = (u32)c.key.modulus.size();
        send_room(4096, 0);
        ASSERT_EQ(handshake({14, 0, 0, 0}), 1u) << c.what;
        // The flight is k + 9 bytes for the ClientKeyExchange record, 6 for the switch and 61 for
        // the Finished message: k + 76, which is 204 for 128 bytes and 332 for 256.
        EXPECT_EQ(get(CONN + http_conn::send_buf, net_buffer::len), (i32)(k + 76)) << c.what;
        // The low two bytes of the message's 3-byte length. A 2048-bit key gives 256, which needs
        // the upper of the two.
        EXPECT_EQ(rd8(SEND_DATA + 7) << 8 | rd8(SEND_DATA + 8), (int)k) << c.what;
        Der sealed(k);
        guest_read_bytes(SEND_DATA + 9, sealed.data(), k);
        const Der block = net_host_modexp(sealed, c.key.private_exponent, c.key.modulus);
        ASSERT_EQ(block.size(), k);
        EXPECT_EQ(block[0], 0u);
        EXPECT_EQ(block[1], 2u);
        // The block ends with the separator and the 48-byte secret, so the padding runs from 2 up
        // to k - 50. For 256 bytes that is 205 bytes of padding, none of which may be zero.
        EXPECT_EQ(std::count(block.begin() + 2, block.end() - 49, 0), 0) << c.what << ": padding without zeros";
        EXPECT_EQ(block[k - 49], 0u);
        put_bytes(OUT, block.data() + k - 48, 48);
        EXPECT_EQ(to_hex(OUT, 48), to_hex(st + net_ssl_state::pre_master, 48)) << c.what;
    }
    // Destroying the state lets go of a key kept on the host: a fresh state at the same address
    // has none, and its key exchange is refused.
    call(net_ssl_destroy, 0, {CONN, CHANNEL});
    ASSERT_EQ(call(net_ssl_create, 0, {CONN, CHANNEL}), 1u);
    // The ServerHello is accepted first, so that the refusal after it is due to the key and not to
    // a message out of turn.
    ASSERT_EQ(handshake(server_hello(0x0300, 4, 0)), 1u);
    EXPECT_EQ(handshake({14, 0, 0, 0}), 3u);
}
}  // namespace netlib_crypto_unit_test
