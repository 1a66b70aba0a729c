// A name-registry file written in memory and loaded through the real loader, for flow tests
// whose code reads definitions from the registry.
#pragma once
#include <vector>
#include "game/engine/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/engine/stream_fixture.h"

namespace flow_registry {
constexpr u32 FILE_BUF = 0x09010000u;
constexpr u32 RESULT = 0x09000300u;

// The file as the loader reads it; every entry and property is written in format 5.
struct RegistryFile {
    std::vector<u8> b;
    RegistryFile& word(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    // Strings are read in whole words counted from their own first byte.
    RegistryFile& str(const char* s) {
        const size_t at = b.size();
        for (; *s; ++s) b.push_back((u8)*s);
        b.push_back(0);
        while ((b.size() - at) % 4) b.push_back(0);
        return *this;
    }
    // The file's leading words: a zero and the number of types.
    RegistryFile& start(u32 types) { return word(0).word(types); }
    RegistryFile& type(u32 key1, u32 entries) { return word(key1).word(entries).str("t"); }
    RegistryFile& entry(u32 key2, u32 props, u32 base = 0) { return word(5).word(key2).word(base).str("e").word(props); }
    // A property with one value of the given kind; `extra` is the word the file keeps beside it
    // and `op` how the value combines with the base entry's (0 plain, 1 scale, 2 offset, 3 set).
    RegistryFile& int_prop(u32 key, u32 value, u32 extra = 0, u32 op = 0) { return head(key, extra, op).word(0).word(value); }
    RegistryFile& float_prop(u32 key, float value, u32 op = 0) { return head(key, 0, op).word(1).word(f2u(value)); }
    RegistryFile& bool_prop(u32 key, bool value, u32 op = 0) {
        head(key, 0, op).word(2);
        b.push_back(value ? 1 : 0);
        return *this;
    }
    // A reference without a name.
    RegistryFile& ref_prop(u32 key, u32 value, u32 extra) { return head(key, extra).word(3).word(value).word(0); }

private:
    RegistryFile& head(u32 key, u32 extra, u32 op = 0) { return word(key).str("p").str("q").word(op).word(extra).word(1); }
};

// Makes the registry empty and loads `f` into it, the file at `buf` read through the stream
// record at `stream` (a caller whose heap lies over the usual places names others).
inline void load(CpuContext& ctx, const RegistryFile& f, u32 stream = stream_test::STREAM, u32 buf = FILE_BUF) {
    stream_test::install_stream_tables();
    gcall<entry::value_pool_static>(ctx, 1u, 0xFFFFu);
    gcall<entry::registry_root_static>(ctx, 1u, 0xFFFFu);
    guest_write_bytes(buf, f.b.data(), (u32)f.b.size());
    stream_test::make_memstream(stream, buf, (u32)f.b.size(), true);
    gcall<entry::registry_load>(ctx, stream);
}

// The loaded entry (key1, key2), or 0.
inline u32 find(CpuContext& ctx, u32 key1, u32 key2) {
    wr32(RESULT, 0);
    gcall<entry::registry_find>(ctx, key1, key2, RESULT);
    return rd32(RESULT);
}
}  // namespace flow_registry
