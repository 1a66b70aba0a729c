// A 1024-bit RSA test key and two certificates made once with the OpenSSL command line for the
// secure-channel tests: a self-signed root for "localhost" (sha1WithRSA, CA, valid 2000 to 2099)
// and a leaf issued by it (md5WithRSA, DNS names "*.example.test" and "localhost", common name
// "leaf"). Both use this key; it protects nothing but loopback tests.
//
// Two more RSA keys made once with `openssl genrsa` (2048 and 512 bits, public exponent 65537),
// and a certificate writer on the host that signs with any of these keys (net_host_modexp), so
// tests and benchmarks make the chains they need at run time with the project's own code.
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>
#include "game/netlib/crypto.h"

namespace netlib_cert_fixture {
inline const char* const kServerModulus =
    "af67d5abdb3334c45a3998faf7b5c3c266cb97ed22c92a1dce780e3f6ffb09304ffd01570d8fc093bba1c5bf0819250279cb9abdedb409dd"
    "a8150f8643c6746df9693a5194e4e9ae2a350b15cc94d2ae9d7f0f095ca5158590dafc787c6c040938617c7c6b18921923e8ec53c2f2935a"
    "d49d02885ae52573355bc4511ec81da7";
inline const char* const kServerPrivate =
    "404f358bd8c621668c1de9f4b9b52e9cabcba15c1410e51c2082ebd65e5c0fb662dd440c82b05dcecc50378c1e8ff97dbae1e74e13449b09"
    "6582b33a6ac6ec107a6902ef512dd8baa1ca2b66c2f38d6dbdd83ca36517303c762405e5572689f720f83c3af7a2fc6a3f53c812549a899a"
    "f27631aec14cd19a9d5900c2f95243e1";
inline const char* const kRootCertificate =
    "308201d23082013ba003020102020101300d06092a864886f70d010105050030143112301006035504030c096c6f63616c686f7374302017"
    "0d3030303130313030303030305a180f32303939313233313233353935395a30143112301006035504030c096c6f63616c686f737430819f"
    "300d06092a864886f70d010101050003818d0030818902818100af67d5abdb3334c45a3998faf7b5c3c266cb97ed22c92a1dce780e3f6ffb"
    "09304ffd01570d8fc093bba1c5bf0819250279cb9abdedb409dda8150f8643c6746df9693a5194e4e9ae2a350b15cc94d2ae9d7f0f095ca5"
    "158590dafc787c6c040938617c7c6b18921923e8ec53c2f2935ad49d02885ae52573355bc4511ec81da70203010001a3323030300f060355"
    "1d130101ff040530030101ff301d0603551d0e04160414d082bb7d45a2d908a8e3fff2af11362cf08650a4300d06092a864886f70d010105"
    "050003818100ae39e7fd79f6de9dd4d26a6f9582ccb49cbb33f318eab7163500c991cd0628695a147e00cd8a4a8aa9ce11662f7bdacb4046"
    "b100faebe10aa8789e5ea3842e56c6a5183f771211679e43d3b91530abed3bad9b8bd364e2a5c6758b97359d22791a309c3ed3d217345bf7"
    "90a1ba8eb8c43a9ff850fcc1d387ca400f1faa316bdf";
inline const char* const kMd5LeafCertificate =
    "308201e23082014ba003020102020102300d06092a864886f70d010104050030143112301006035504030c096c6f63616c686f7374302017"
    "0d3030303130313030303030305a180f32303939313233313233353935395a300f310d300b06035504030c046c65616630819f300d06092a"
    "864886f70d010101050003818d0030818902818100af67d5abdb3334c45a3998faf7b5c3c266cb97ed22c92a1dce780e3f6ffb09304ffd01"
    "570d8fc093bba1c5bf0819250279cb9abdedb409dda8150f8643c6746df9693a5194e4e9ae2a350b15cc94d2ae9d7f0f095ca5158590dafc"
    "787c6c040938617c7c6b18921923e8ec53c2f2935ad49d02885ae52573355bc4511ec81da70203010001a347304530240603551d11041d30"
    "1b820e2a2e6578616d706c652e7465737482096c6f63616c686f7374301d0603551d0e04160414d082bb7d45a2d908a8e3fff2af11362cf0"
    "8650a4300d06092a864886f70d010104050003818100a104d7f86e371d9e650301cd7a36efafbfe794be93f5cd601a172e05a4da440a1182"
    "8439eea25c4965ccca31e6253f9defb0036d2c5593549b2432a664d12082f2cb59bce27df090b83b7d58685338bebd1d5f4bccfe8d8488bb"
    "0163cacbda501bc2398c0638c1cfa9ce85e1667f1225066514dc49721dc06da3226782a2d7e6";
inline const char* const kKey2048Modulus =
    "cfb142c07d8d53fef4d32c8cd1f87aed518f71d7529005871d7b5a53d1df653f0db92c257e3f63795e152626a54275c9aa28c4dd8f35c418"
    "60a8af8529a72d715d82c5cc558895cee26ec43d8d3fa51f326ec44c6d0d021b5a127a3ae0ff9790f67fae7a27e60f01c2cd3c6760716f6e"
    "d826b9a568de318baedf9248546f82ce91addf86a843fcd05e3487c4a37d1c8b3681dba5b01ed71e5b4d45a90a9c37699504125c6e0842c5"
    "c13a56a6cb592b4508b67522eff5b7ae23c064797f09c755593dd3c5e1240311146fb3e8acce53df26ed7ee3ddc2d3a7635befbf6270498f"
    "a786d65aa8ff802bdfea0e961227ddccc696d839d5086ffde0c028a61a77ebd7";
inline const char* const kKey2048Private =
    "4fd0a5bff69ff4db2277f3036cffaa320069794ccfd04427901762f79a4c590ad9b9c332e768f1cfe6ed86bb4c4015a6f9caf018db1bc4ef"
    "bf59a4162f132d7e06fb260b680574d8cc20d82e7555339e2111fb43099779ab4c3a949982f50668b1aa10c1a60a9dd2c5eb7c5e97ec0ff0"
    "4f85d64b30594f3e0866a7bf3f1f996b1acb8efbc2d2b434ae118f8c512c6b3682584fdaf4e24f6dfe8c440b090579ba55379a92198ca43f"
    "5d9ced1aba6ba2869fa633fa17ed3a0bc56494690990ef24504f07a2b3cd263129d39d63253be530f12d4b1574d3855ac4025053ffae57f1"
    "85c3c771ab2fa0d0beb97483809fa63ab22e16208d6ec8344247850450e4bbdd";
inline const char* const kKey512Modulus =
    "e4c1e75b2c6eeae715601b0e55197b8f44232c0c7cdec8fcdcb5fb8b4ae2a3444c9d0c8402ee29ce8d72664bb8140162291b6210c8ae1918"
    "6e220c632191a4df";
inline const char* const kKey512Private =
    "27fe86b67804446976614119b66328291a1e941af2d1f88dcd00bc23d449df8542b2c79abdaa3e23ba58e1c432e3270b4b0bd395aba3d744"
    "56ebb33fef24e871";

using Der = std::vector<u8>;

inline Der from_hex_text(const char* hex) {
    Der out;
    for (const char* p = hex; p[0] != 0 && p[1] != 0; p += 2) out.push_back((u8)std::stoul(std::string(p, 2), nullptr, 16));
    return out;
}
inline Der der(u8 tag, const Der& content) {
    Der out = {tag};
    const size_t n = content.size();
    // Byte by byte: inserting a braced list here trips a false bounds warning of GCC 12 at -O3.
    if (n >= 0x100) out.push_back(0x82), out.push_back((u8)(n >> 8));
    else if (n >= 0x80) out.push_back(0x81);
    out.push_back((u8)n);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
inline Der cat(std::initializer_list<Der> parts) {
    Der out;
    for (const Der& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Der text(u8 tag, const std::string& s) { return der(tag, Der(s.begin(), s.end())); }
inline Der dn(const std::string& cn) { return der(0x30, der(0x31, der(0x30, cat({der(6, {0x55, 4, 3}), text(0x0C, cn)})))); }
inline Der rsa_alg(u8 last) { return der(0x30, cat({der(6, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 1, 1, last}), der(5, {})})); }
inline Der time_of(const std::string& t) { return text(t.size() == 13 ? 0x17 : 0x18, t); }
inline Der extension(const Der& oid, bool critical, const Der& value) {
    return der(0x30, cat({der(6, oid), critical ? der(1, {0xFF}) : Der{}, der(4, value)}));
}

// An RSA key pair as big-endian bytes.
struct Key {
    Der modulus, private_exponent;
};
inline Key key_1024() { return {from_hex_text(kServerModulus), from_hex_text(kServerPrivate)}; }
inline Key key_2048() { return {from_hex_text(kKey2048Modulus), from_hex_text(kKey2048Private)}; }
inline Key key_512() { return {from_hex_text(kKey512Modulus), from_hex_text(kKey512Private)}; }

// A certificate to write: by default a leaf "leaf" for "leaf.test" issued by the 1024-bit
// fixture root ("localhost"), valid 2000 to 2099, signed with SHA-1 by the fixture key.
struct CertSpec {
    std::string subject = "leaf.test", issuer = "localhost", from = "000101000000Z", to = "20991231235959Z";
    u8 alg = 5;  // the last identifier byte: 5 sha1WithRSA, 4 md5WithRSA, 11 sha256WithRSA
    int ca = -1;  // basic constraints: -1 absent, 0 not an authority, 1 an authority
    std::vector<std::string> dns;
    bool unknown_critical = false, bad_signature = false;
    Der modulus;  // the certified key's modulus (default: the 1024-bit fixture key's)
    Key signer = key_1024();
};

// The DigestInfo of a digest for the signature algorithm's last identifier byte.
inline Der digest_info(u8 alg, const Der& digest) {
    const char* prefix = alg == 4 ? "3020300c06082a864886f70d020505000410"
                         : alg == 11 ? "3031300d060960864801650304020105000420"
                                     : "3021300906052b0e03021a05000414";
    return cat({from_hex_text(prefix), digest});
}

// The digest of the signed part for an algorithm: SHA-256 here on the host; a caller passes
// its own for the others.
using DigestFn = std::function<Der(const Der& tbs, u8 alg)>;
inline Der sha256_digest(const Der& tbs, u8) {
    Der d(32);
    net_sha256(tbs.data(), tbs.size(), d.data());
    return d;
}

// PKCS #1 v1.5 signature block of a DigestInfo, raised to the signer's private exponent.
inline Der sign_info(const Der& info, const Key& signer) {
    const size_t k = signer.modulus.size();
    Der block(k, 0xFF);
    block[0] = 0, block[1] = 1, block[k - info.size() - 1] = 0;
    std::copy(info.begin(), info.end(), block.end() - (ptrdiff_t)info.size());
    return net_host_modexp(block, signer.private_exponent, signer.modulus);
}

inline Der make_certificate(const CertSpec& s, const DigestFn& digest = sha256_digest) {
    Der n = {0};
    const Der key = s.modulus.empty() ? from_hex_text(kServerModulus) : s.modulus;
    n.insert(n.end(), key.begin(), key.end());
    const Der spki = der(0x30, cat({rsa_alg(1), der(3, cat({{0}, der(0x30, cat({der(2, n), der(2, {1, 0, 1})}))}))}));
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
    Der sig = sign_info(digest_info(s.alg, digest(tbs, s.alg)), s.signer);
    if (s.bad_signature) sig[sig.size() / 2] ^= 1;
    return der(0x30, cat({tbs, rsa_alg(s.alg), der(3, cat({{0}, sig}))}));
}

// The certificate list of a handshake message: each a 3-byte length and the certificate.
inline Der list_of(const std::vector<Der>& chain) {
    Der list;
    for (const Der& c : chain) {
        list.insert(list.end(), {(u8)(c.size() >> 16), (u8)(c.size() >> 8), (u8)c.size()});
        list.insert(list.end(), c.begin(), c.end());
    }
    return list;
}
}  // namespace netlib_cert_fixture
