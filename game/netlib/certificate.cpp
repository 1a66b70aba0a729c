// The secure channel's trust decision over the server's certificate list: the list must lead
// from its first certificate to one of the configured root certificates, every link signed by
// the next (RSA with SHA-256 or SHA-1, RSA keys of 1024 to 4096 bits), every certificate inside
// its validity period, every issuer below the first a certificate authority, and the first
// certificate must name the host the request went to. Signatures over MD2, MD4 or MD5 and RSA
// keys under 1024 bits are refused wherever they stand in the chain, with a log line that names
// the certificate. Anything the checks do not understand is refused: with no roots configured
// nothing is trusted. The numbers are raised on the host (net_host_modexp), since the image's
// number record cannot hold keys above 2016 bits.
#include <string>
#include <vector>
#include "game/netlib/crypto.h"
#include "game/netlib/containers.h"
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"

namespace {
namespace bi = big_int;
using Bytes = std::vector<u8>;

constexpr u32 kMaxChain = 10;
// The smallest RSA key taken anywhere in a chain.
constexpr size_t kMinKeyBits = 1024;

// One DER element: tag, where its content starts, its content length, where the next begins.
struct Tlv {
    u8 tag = 0;
    size_t at = 0, len = 0, next = 0;
};

bool read_tlv(const Bytes& b, size_t at, size_t end, Tlv& t) {
    if (end > b.size() || at + 2 > end) return false;
    t.tag = b[at];
    u64 len = b[at + 1];
    size_t p = at + 2;
    if (len >= 0x80) {
        const u32 k = (u32)len - 0x80;
        if (k == 0 || k > 4 || p + k > end) return false;
        len = 0;
        for (u32 i = 0; i < k; ++i) len = len << 8 | b[p + i];
        p += k;
    }
    if ((u64)p + len > (u64)end) return false;
    t.at = p;
    t.len = (size_t)len;
    t.next = p + (size_t)len;
    return true;
}

bool same(const Bytes& b, const Tlv& t, std::initializer_list<u8> v) {
    if (t.len != v.size()) return false;
    size_t i = t.at;
    for (const u8 x : v)
        if (b[i++] != x) return false;
    return true;
}

Bytes slice(const Bytes& b, size_t at, size_t end) { return Bytes(b.begin() + (ptrdiff_t)at, b.begin() + (ptrdiff_t)end); }

// Object identifiers, content bytes only.
#define RSA_OID_PREFIX 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01
// SIG_WEAK: a digest anyone can now forge signatures over (MD2, MD4, MD5).
enum SigAlg { SIG_NONE, SIG_SHA1, SIG_SHA256, SIG_WEAK };

struct Cert {
    Bytes der, issuer, subject;
    u32 guest = 0;                   // where der stands in guest memory (0: a configured root)
    size_t tbs_at = 0, tbs_len = 0;  // the signed part, as an element, within der
    i64 not_before = 0, not_after = 0;
    SigAlg alg = SIG_NONE;
    Bytes modulus, exponent, signature;
    bool ca = false, key_usage = false, cert_sign = false, rsa_key = false;
    std::vector<std::string> dns_names;
    std::string common_name;
};

// Days from 1970-01-01 to a proleptic Gregorian date.
i64 days_from_civil(i64 y, i64 m, i64 d) {
    y -= m <= 2;
    const i64 era = (y >= 0 ? y : y - 399) / 400;
    const i64 yoe = y - era * 400;
    const i64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const i64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// UTCTime (YYMMDDHHMMSSZ, years 1950 to 2049) or GeneralizedTime (YYYYMMDDHHMMSSZ) in seconds.
bool read_time(const Bytes& b, const Tlv& t, i64& out) {
    const size_t year_digits = t.tag == 0x17 ? 2 : t.tag == 0x18 ? 4 : 0;
    if (year_digits == 0 || t.len != year_digits + 11 || b[t.next - 1] != 'Z') return false;
    i64 v[6] = {};
    size_t p = t.at;
    for (int f = 0; f < 6; ++f) {
        const size_t n = f == 0 ? year_digits : 2;
        for (size_t i = 0; i < n; ++i, ++p) {
            if (b[p] < '0' || b[p] > '9') return false;
            v[f] = v[f] * 10 + (b[p] - '0');
        }
    }
    if (year_digits == 2) v[0] += v[0] < 50 ? 2000 : 1900;
    if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 60) return false;
    out = days_from_civil(v[0], v[1], v[2]) * 86400 + v[3] * 3600 + v[4] * 60 + v[5];
    return true;
}

bool read_alg(const Bytes& b, const Tlv& seq, SigAlg& alg) {
    Tlv oid;
    if (seq.tag != 0x30 || !read_tlv(b, seq.at, seq.next, oid) || oid.tag != 6) return false;
    if (oid.next != seq.next) {  // the parameters, when present, must be NULL
        Tlv null;
        if (!read_tlv(b, oid.next, seq.next, null) || null.tag != 5 || null.len != 0 || null.next != seq.next) return false;
    }
    alg = same(b, oid, {RSA_OID_PREFIX, 5})    ? SIG_SHA1
          : same(b, oid, {RSA_OID_PREFIX, 11}) ? SIG_SHA256
          : same(b, oid, {RSA_OID_PREFIX, 2}) || same(b, oid, {RSA_OID_PREFIX, 3}) || same(b, oid, {RSA_OID_PREFIX, 4})
              ? SIG_WEAK
              : SIG_NONE;
    return true;
}

Bytes unsigned_integer(const Bytes& b, const Tlv& t) {
    size_t at = t.at;
    while (at < t.next && b[at] == 0) ++at;
    return slice(b, at, t.next);
}

// The common name of a Name (its last one when there are several).
bool read_name(const Bytes& b, const Tlv& name, std::string* common_name) {
    if (name.tag != 0x30) return false;
    Tlv set;
    for (size_t at = name.at; at < name.next; at = set.next) {
        if (!read_tlv(b, at, name.next, set) || set.tag != 0x31) return false;
        Tlv atv;
        for (size_t a = set.at; a < set.next; a = atv.next) {
            Tlv oid, value;
            if (!read_tlv(b, a, set.next, atv) || atv.tag != 0x30 || !read_tlv(b, atv.at, atv.next, oid) ||
                oid.tag != 6 || !read_tlv(b, oid.next, atv.next, value))
                return false;
            if (common_name && same(b, oid, {0x55, 0x04, 0x03}))
                *common_name = std::string(b.begin() + (ptrdiff_t)value.at, b.begin() + (ptrdiff_t)value.next);
        }
    }
    return true;
}

bool read_key(const Bytes& b, const Tlv& spki, Cert& c) {
    Tlv alg, oid, bits, seq, n, e;
    if (spki.tag != 0x30 || !read_tlv(b, spki.at, spki.next, alg) || alg.tag != 0x30 ||
        !read_tlv(b, alg.at, alg.next, oid) || oid.tag != 6 || !read_tlv(b, alg.next, spki.next, bits) || bits.tag != 3)
        return false;
    c.rsa_key = same(b, oid, {RSA_OID_PREFIX, 1});
    if (!c.rsa_key) return true;  // another kind of key: it cannot sign anything we check
    if (bits.len < 1 || b[bits.at] != 0 || !read_tlv(b, bits.at + 1, bits.next, seq) || seq.tag != 0x30 ||
        !read_tlv(b, seq.at, seq.next, n) || n.tag != 2 || !read_tlv(b, n.next, seq.next, e) || e.tag != 2)
        return false;
    c.modulus = unsigned_integer(b, n);
    c.exponent = unsigned_integer(b, e);
    return true;
}

// The extensions this verifier knows; an unknown one marked critical makes the certificate
// unusable.
bool read_extensions(const Bytes& b, const Tlv& wrapper, Cert& c) {
    Tlv list, ext;
    if (!read_tlv(b, wrapper.at, wrapper.next, list) || list.tag != 0x30) return false;
    for (size_t at = list.at; at < list.next; at = ext.next) {
        Tlv oid, critical, value;
        if (!read_tlv(b, at, list.next, ext) || ext.tag != 0x30 || !read_tlv(b, ext.at, ext.next, oid) || oid.tag != 6 ||
            !read_tlv(b, oid.next, ext.next, value))
            return false;
        bool is_critical = false;
        if (value.tag == 1) {
            critical = value;
            is_critical = critical.len == 1 && b[critical.at] != 0;
            if (!read_tlv(b, critical.next, ext.next, value)) return false;
        }
        if (value.tag != 4) return false;
        if (same(b, oid, {0x55, 0x1D, 0x13})) {  // basic constraints
            Tlv seq, flag;
            if (!read_tlv(b, value.at, value.next, seq) || seq.tag != 0x30) return false;
            c.ca = seq.len > 0 && read_tlv(b, seq.at, seq.next, flag) && flag.tag == 1 && flag.len == 1 && b[flag.at] != 0;
        } else if (same(b, oid, {0x55, 0x1D, 0x0F})) {  // key usage: keyCertSign is bit 5
            Tlv usage;
            if (!read_tlv(b, value.at, value.next, usage) || usage.tag != 3 || usage.len < 1) return false;
            c.key_usage = true;
            c.cert_sign = usage.len >= 2 && (b[usage.at + 1] & 0x04) != 0;
        } else if (same(b, oid, {0x55, 0x1D, 0x11})) {  // subject alternative names
            Tlv seq, gn;
            if (!read_tlv(b, value.at, value.next, seq) || seq.tag != 0x30) return false;
            for (size_t g = seq.at; g < seq.next; g = gn.next) {
                if (!read_tlv(b, g, seq.next, gn)) return false;
                if (gn.tag == 0x82) c.dns_names.emplace_back(b.begin() + (ptrdiff_t)gn.at, b.begin() + (ptrdiff_t)gn.next);
            }
        } else if (is_critical && !same(b, oid, {0x55, 0x1D, 0x25}) && !same(b, oid, {0x55, 0x1D, 0x0E}) &&
                   !same(b, oid, {0x55, 0x1D, 0x23})) {
            return false;
        }
    }
    return list.next == wrapper.next;
}

bool parse_certificate(Bytes der, Cert& c) {
    c.der = std::move(der);
    const Bytes& b = c.der;
    Tlv cert, tbs, alg, sig, f;
    if (!read_tlv(b, 0, b.size(), cert) || cert.tag != 0x30 || cert.next != b.size() ||
        !read_tlv(b, cert.at, cert.next, tbs) || tbs.tag != 0x30 || !read_tlv(b, tbs.next, cert.next, alg) ||
        !read_alg(b, alg, c.alg) || !read_tlv(b, alg.next, cert.next, sig) || sig.tag != 3 || sig.len < 1 ||
        b[sig.at] != 0 || sig.next != cert.next)
        return false;
    c.tbs_at = cert.at;
    c.tbs_len = tbs.next - cert.at;
    c.signature = slice(b, sig.at + 1, sig.next);
    size_t at = tbs.at;
    if (!read_tlv(b, at, tbs.next, f)) return false;
    if (f.tag == 0xA0) at = f.next;  // the version
    Tlv serial, inner_alg, issuer, validity, subject, spki, t1, t2;
    SigAlg inner = SIG_NONE;
    if (!read_tlv(b, at, tbs.next, serial) || serial.tag != 2 || !read_tlv(b, serial.next, tbs.next, inner_alg) ||
        !read_alg(b, inner_alg, inner) || inner != c.alg ||
        !read_tlv(b, inner_alg.next, tbs.next, issuer) || !read_name(b, issuer, nullptr) ||
        !read_tlv(b, issuer.next, tbs.next, validity) || validity.tag != 0x30 ||
        !read_tlv(b, validity.at, validity.next, t1) || !read_time(b, t1, c.not_before) ||
        !read_tlv(b, t1.next, validity.next, t2) || !read_time(b, t2, c.not_after) ||
        !read_tlv(b, validity.next, tbs.next, subject) || !read_name(b, subject, &c.common_name) ||
        !read_tlv(b, subject.next, tbs.next, spki) || !read_key(b, spki, c))
        return false;
    c.subject = slice(b, subject.at, subject.next);
    c.issuer = slice(b, issuer.at, issuer.next);
    for (at = spki.next; at < tbs.next; at = f.next) {
        if (!read_tlv(b, at, tbs.next, f)) return false;
        if (f.tag == 0xA3 && !read_extensions(b, f, c)) return false;
    }
    return true;
}

// Whether `issuer`'s key signed `child`: the PKCS #1 v1.5 block of the child's digest is
// rebuilt in full and compared byte for byte with the signature raised to the public exponent.
bool signed_by(CpuContext& ctx, const Cert& child, const Cert& issuer) {
    static const u8 kSha1Info[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
    static const u8 kSha256Info[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                                     0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    if (!issuer.rsa_key || (child.alg != SIG_SHA1 && child.alg != SIG_SHA256) || child.guest == 0) return false;
    const Bytes& n = issuer.modulus;
    const size_t k = n.size();
    if (k < 64 || k > kHostModulusMaxBytes || (n.back() & 1) == 0 || issuer.exponent.empty() ||
        issuer.exponent.size() > kHostModulusMaxBytes || child.signature.size() != k)
        return false;
    if (!(child.signature < n)) return false;  // same length: byte order is numeric order
    const bool sha1 = child.alg == SIG_SHA1;
    const u32 info_len = sha1 ? sizeof kSha1Info : sizeof kSha256Info;
    const u8* info = sha1 ? kSha1Info : kSha256Info;
    const u32 digest_len = sha1 ? 20 : 32;
    if (k < info_len + digest_len + 11) return false;

    u8 digest[32] = {};
    if (sha1) {
        // The signed part is digested where it arrived, by the library's SHA-1.
        const u32 tbs = child.guest + (u32)child.tbs_at, tbs_len = (u32)child.tbs_len;
        GuestFrame frame(ctx, net_sha1_context::size + 20);
        const u32 sha = frame.at(0), out = frame.at(net_sha1_context::size);
        gcall<entry::net_sha1_init>(ctx, sha);
        gcall<entry::net_sha1_input>(ctx, sha, tbs, tbs_len);
        if (gcall<entry::net_sha1_result>(ctx, sha, out) != 0) return false;
        guest_read_bytes(out, digest, 20);
    } else {
        net_sha256(child.der.data() + child.tbs_at, child.tbs_len, digest);
    }
    const Bytes got = net_host_modexp(child.signature, issuer.exponent, n);
    if (got.size() != k) return false;
    Bytes want(k, 0xFF);
    want[0] = 0;
    want[1] = 1;
    const size_t tail = info_len + digest_len;
    want[k - tail - 1] = 0;
    for (u32 i = 0; i < info_len; ++i) want[k - tail + i] = info[i];
    for (u32 i = 0; i < digest_len; ++i) want[k - digest_len + i] = digest[i];
    return got == want;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }
bool equal_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// A name of the certificate against the host: equal ignoring case, or "*.rest" standing for
// exactly one leading label in front of a rest that has at least two labels.
bool name_matches(const std::string& pattern, const std::string& host) {
    if (pattern.empty() || host.empty()) return false;
    if (pattern.size() > 2 && pattern[0] == '*' && pattern[1] == '.') {
        const std::string rest = pattern.substr(1);
        const size_t dot = host.find('.');
        return rest.find('.', 1) != std::string::npos && dot != std::string::npos && dot > 0 &&
               equal_nocase(host.substr(dot), rest);
    }
    return pattern.find('*') == std::string::npos && equal_nocase(pattern, host);
}

bool names_host(const Cert& c, const std::string& host) {
    if (!c.dns_names.empty()) {
        for (const std::string& n : c.dns_names)
            if (name_matches(n, host)) return true;
        return false;
    }
    return name_matches(c.common_name, host);
}

bool current(const Cert& c, i64 now) { return c.not_before <= now && now <= c.not_after; }

bool refuse(const char* why) {
    log_printf("ssl: server certificate refused: %s", why);
    return false;
}

// The number of bits of a modulus (its bytes have no leading zeros).
size_t key_bits(const Bytes& n) {
    if (n.empty()) return 0;
    size_t bits = 8 * (n.size() - 1);
    for (u8 top = n[0]; top != 0; top >>= 1) ++bits;
    return bits;
}

// A certificate as the log names it: its place (0 is the server's own, "root" a configured
// one) and its subject's common name.
std::string describe(const Cert& c, const std::string& place) {
    std::string name;
    for (const char ch : c.common_name.substr(0, 64)) name.push_back(ch >= 0x20 && ch < 0x7F ? ch : '?');
    return "certificate " + place + " (CN \"" + name + "\")";
}

// A certificate whose key is too short, or (unless it is a configured root, whose own signature
// nothing relies on) whose signature rests on a broken digest, ends the check.
bool weak(const Cert& c, const std::string& place, bool root) {
    std::string why;
    if (c.rsa_key && key_bits(c.modulus) < kMinKeyBits)
        why = "its RSA key has " + std::to_string(key_bits(c.modulus)) + " bits, below 1024";
    else if (!root && c.alg == SIG_WEAK)
        why = "it is signed over MD2, MD4 or MD5";
    if (why.empty()) return false;
    log_printf("ssl: server certificate refused: %s: %s", describe(c, place).c_str(), why.c_str());
    return true;
}

// A record's number as big-endian bytes without leading zeros.
Bytes number_bytes(CpuContext& ctx, u32 record) {
    const u32 words = get(record, bi::count);
    if (words > bi::max_words) return {};
    GuestFrame frame(ctx, 4 * bi::max_words);
    gcall<entry::net_bigint_to_bytes>(ctx, record, frame.at(0));
    Bytes out;
    for (u32 i = 0; i < 4 * words; ++i)
        if (!out.empty() || rd8(frame.at(i)) != 0) out.push_back(rd8(frame.at(i)));
    return out;
}

bool chain_trusted(CpuContext& ctx, const std::vector<Cert>& chain, const std::string& host) {
    std::vector<Cert> roots;
    for (u32 i = 0; i < trusted_root_count(); ++i) {
        u32 length = 0;
        const u8* der = trusted_root(i, &length);
        Cert root;
        if (der != nullptr && parse_certificate(Bytes(der, der + length), root)) roots.push_back(std::move(root));
    }
    if (roots.empty()) return refuse("no trusted roots are configured");
    if (chain.empty()) return refuse("the server sent none");
    if (!names_host(chain[0], host)) return refuse("it does not name the host");
    const i64 now = (i64)(host_wall_us() / 1000000u);
    for (size_t i = 0; i < chain.size() && i < kMaxChain; ++i) {
        const Cert& c = chain[i];
        if (!current(c, now)) return refuse("outside its validity period");
        bool is_root = false;
        for (const Cert& r : roots) is_root = is_root || r.der == c.der;
        if (weak(c, std::to_string(i), is_root)) return false;
        if (is_root) return true;
        // Below the first, every certificate signs others: it must be an authority for that.
        if (i > 0 && (!c.ca || (c.key_usage && !c.cert_sign))) return refuse("an issuer is not a certificate authority");
        for (const Cert& r : roots)
            if (r.subject == c.issuer && current(r, now) && signed_by(ctx, c, r)) return !weak(r, "root", true);
        if (i + 1 >= chain.size() || chain[i + 1].subject != c.issuer || !signed_by(ctx, c, chain[i + 1]))
            return refuse("no trusted root issued it");
    }
    return refuse("the chain is too long");
}
}  // namespace

bool net_ssl_chain_check(CpuContext& ctx, u32 host_at, u32 list, u32 length, const std::vector<u8>* modulus,
                         const std::vector<u8>* exponent) {
    if (host_at == 0 || length > 0x1000000u || guest_clip_len(list, length) != length) return false;
    char host[256];
    guest_read_cstr(host_at, host, sizeof host);
    Bytes all(length);
    guest_read_bytes(list, all.data(), length);
    std::vector<Cert> chain;
    for (size_t at = 0; at < all.size();) {
        if (at + 3 > all.size()) return refuse("a malformed list");
        const size_t n = (size_t)all[at] << 16 | (size_t)all[at + 1] << 8 | all[at + 2];
        if (at + 3 + n > all.size()) return refuse("a malformed list");
        Cert c;
        if (!parse_certificate(slice(all, at + 3, at + 3 + n), c)) return refuse("a malformed certificate");
        c.guest = list + (u32)at + 3;
        chain.push_back(std::move(c));
        at += 3 + n;
    }
    if (modulus != nullptr && (chain.empty() || *modulus != chain[0].modulus || exponent == nullptr ||
                               *exponent != chain[0].exponent))
        return refuse("the key taken is not the certificate's");
    return chain_trusted(ctx, chain, host);
}

// a0 = the host name (text), a1 = the certificate list's entries (each a 3-byte length and a
// DER certificate), a2 = their total length, a3 = the RSA key taken from the first certificate
// for the key exchange, or 0: 1 when the list is trusted for that host (and that key is the one
// this check read from the first certificate), else 0.
GUEST_FUNCTION_DIRECT(net_ssl_verify_chain) {
    const u32 host_at = ctx.a0(), list = ctx.a1(), length = ctx.a2(), key = ctx.a3();
    Bytes modulus, exponent;
    if (key != 0) {
        modulus = number_bytes(ctx, key + rsa_public_key::modulus);
        exponent = number_bytes(ctx, key + rsa_public_key::exponent);
    }
    const bool trusted = net_ssl_chain_check(ctx, host_at, list, length, key != 0 ? &modulus : nullptr,
                                             key != 0 ? &exponent : nullptr);
    ctx.v0() = trusted ? 1u : 0u;  // the calls above have used the result register
}
