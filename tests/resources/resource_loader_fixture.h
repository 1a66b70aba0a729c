// Test support for the resource loader: the real file layer over a temporary disc tree (see
// tests/platform/file_layer_fixture.h), the engine's real streams and chunk steps, and a small
// writer of resource files: an 8-byte signature, then chunks built from their tag, fixed part and
// payload, then (optionally) the zero end word.
#pragma once
#include <string>
#include <vector>
#include "game/resources/resources.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/file_layer_fixture.h"
#include "tests/resources/idle_loader.h"
#include "game/platform/entries.h"

namespace loader_test {
// Guest addresses of the tests' own routines and records.
constexpr u32 HANDLE_FN = 0x08920000u;       // the stream classes' handle accessor, in slot 7
constexpr u32 HOOK_UNKNOWN = 0x08920100u, HOOK_BEGIN = 0x08920200u, HOOK_END = 0x08920300u;
constexpr u32 DISPLAY_SET = 0x08920400u;
constexpr u32 PATHS = 0x08A10000u;           // file names, 0x40 bytes each
constexpr u32 DISPLAY = 0x08A11000u, DISPLAY_TABLE = 0x08A11100u;

// A resource file in the making.
struct ResourceFile {
    std::vector<u8> bytes;
    explicit ResourceFile(const std::string& signature = "BrassDat") : bytes(signature.begin(), signature.end()) {}
    void word(u32 v) {
        for (int i = 0; i < 4; ++i) bytes.push_back((u8)(v >> (8 * i)));
    }
    // A chunk whose fixed part (tag and length included) is `fixed` bytes of a running pattern,
    // followed by `payload` bytes; `length` 0 writes the true length. Returns the chunk's offset.
    u32 chunk(const char (&tag)[5], u32 fixed, u32 payload, u32 length = 0) {
        const u32 at = (u32)bytes.size();
        word(chunk_tag(tag));
        word(length != 0 ? length : fixed + payload);
        for (u32 i = 8; i < fixed + payload; ++i) bytes.push_back((u8)((at + i * 7) % 251));  // never 0xFF
        return at;
    }
    std::vector<u8> with_end() const {
        std::vector<u8> b = bytes;
        b.insert(b.end(), 4, 0);
        return b;
    }
};

inline u32 path_at(const std::string& s, u32 slot) {
    const u32 at = PATHS + 0x40 * slot;
    for (size_t i = 0; i <= s.size(); ++i) wr8(at + (u32)i, i < s.size() ? (u8)s[i] : 0);
    return at;
}

// From the test's main thread: the file table's construction and start-up, then what the loader
// reads before its first file (idle_loader_put: the image's stream tables with the handle
// accessor at HANDLE_FN, the two signatures, an idle loader). The accessor's routine is put at
// HANDLE_FN by the fixture (ResourceLoaderFixture registers it in SetUp).
inline void boot(CpuContext& ctx) {
    call_guest(ctx, file_table_static, 1, 0xFFFF);
    gcall<entry::file_table_init>(ctx);
    idle_loader_put([](u32, GuestFn) {}, HANDLE_FN);
}
}  // namespace loader_test

class ResourceLoaderFixture : public FileLayerFixture {
protected:
    void SetUp() override {
        FileLayerFixture::SetUp();
        loader_test::idle_loader_put([this](u32 at, GuestFn fn) { register_double(at, fn); }, loader_test::HANDLE_FN);
    }
};
