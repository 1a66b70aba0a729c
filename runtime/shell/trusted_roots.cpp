// The set of root certificates the secure channel trusts. It starts empty, so a secure request
// is refused until the player names certificate files in the settings; nothing is built in.
#include <cstring>
#include <string>
#include <vector>
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"

namespace {

// No certificate a server sends can be longer than a handshake message allows; a root file
// larger than this many bytes is not read.
constexpr u32 kMaxCertificate = 65535;
// 4 MiB (4,194,304 bytes), so one PEM file can hold a whole bundle, while each certificate in it
// still has to pass the smaller limit above.
constexpr i64 kMaxFile = 4 << 20;

// The function-local static is built on first use, so the set exists however early another file's
// initializer asks for it.
std::vector<std::vector<u8>>& roots() {
    static std::vector<std::vector<u8>> r;
    return r;
}

int base64_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Adds every "CERTIFICATE" block of PEM text; returns how many were taken.
u32 add_pem(const std::string& text) {
    static const char kBegin[] = "-----BEGIN CERTIFICATE-----", kEnd[] = "-----END CERTIFICATE-----";
    u32 taken = 0;
    for (std::size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
        // sizeof counts the terminating zero, hence the minus one to land just past the marker.
        at += sizeof kBegin - 1;
        const std::size_t end = text.find(kEnd, at);
        // A block without its end marker is dropped; the blocks before it stay added.
        if (end == std::string::npos) break;
        std::vector<u8> der;
        u32 bits = 0, held = 0;
        bool bad = false;
        for (std::size_t k = at; k < end && !bad; ++k) {
            const char c = text[k];
            if (c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '=') continue;
            const int d = base64_digit(c);
            if (d < 0) bad = true;
            // Old bits falling off the top do no harm, since only the low held bits are still
            // wanted. "MIIB" gives 12, 8, 8, 1: after two digits bits is 776 and held 12, so 776
            // >> 4 yields 0x30; the next two digits yield 0x82 and 0x01. For a bad character the
            // -1 spoils bits, but the whole block is then discarded.
            bits = bits << 6 | (u32)d;
            held += 6;
            if (held >= 8) {
                held -= 8;
                der.push_back((u8)(bits >> held));
            }
        }
        if (!bad && trusted_roots_add(der.data(), (u32)der.size())) ++taken;
        at = end;
    }
    return taken;
}

u32 load_file(const std::string& path) {
    const HostFile h = host_file_open(path.c_str(), HOST_READ);
    if (h < 0) return 0;
    const i64 size = host_file_seek(h, 0, 2);
    std::string bytes;
    if (size > 0 && size <= kMaxFile && host_file_seek(h, 0, 0) == 0) {
        bytes.resize((std::size_t)size);
        // A short read counts as failure, so a truncated certificate is never added.
        if (host_file_read(h, bytes.data(), (u64)size) != size) bytes.clear();
    }
    host_file_close(h);
    if (bytes.empty()) return 0;
    // 0x30 is the DER SEQUENCE tag that opens a binary certificate; other content is searched as
    // PEM.
    if ((u8)bytes[0] == 0x30)
        return trusted_roots_add(reinterpret_cast<const u8*>(bytes.data()), (u32)bytes.size()) ? 1u : 0u;
    return add_pem(bytes);
}

std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

}  // namespace

u32 trusted_root_count() { return (u32)roots().size(); }

// The pointer refers to the stored bytes and goes stale once the set is cleared. Past the end,
// length is left unwritten.
const u8* trusted_root(u32 index, u32* length) {
    if (index >= roots().size()) return nullptr;
    if (length) *length = (u32)roots()[index].size();
    return roots()[index].data();
}

void trusted_roots_clear() { roots().clear(); }

// Copies the bytes, so the caller keeps its buffer. Only the size is checked: the content is not
// parsed and duplicates are kept.
bool trusted_roots_add(const u8* der, u32 length) {
    if (der == nullptr || length == 0 || length > kMaxCertificate) return false;
    roots().emplace_back(der, der + length);
    return true;
}

u32 trusted_roots_load(const char* list, const char* base_dir) {
    // Clearing comes first, so a null list also empties the set.
    trusted_roots_clear();
    if (list == nullptr) return 0;
    const std::string all = list;
    u32 taken = 0;
    for (std::size_t at = 0; at <= all.size();) {
        std::size_t comma = all.find(',', at);
        if (comma == std::string::npos) comma = all.size();
        const std::string name = trimmed(all.substr(at, comma - at));
        // After the last name this becomes size + 1, which ends the loop.
        at = comma + 1;
        if (name.empty()) continue;
        // base_dir is joined as it stands, so it must end with a separator: "certs/" and "a.pem"
        // give "certs/a.pem".
        const std::string path = name[0] == host_path_sep() ? name : std::string(base_dir ? base_dir : "") + name;
        const u32 n = load_file(path);
        if (n == 0) log_printf("config: no certificate read from trusted root file %s", name.c_str());
        taken += n;
    }
    if (taken != 0) log_printf("config: %u trusted root certificate(s)", taken);
    return taken;
}
