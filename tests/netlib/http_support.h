// Test support of the HTTP client's tests: a game-heap double behind the library's default
// memory hooks (bump storage, every live block known, a chosen call that fails), and the image
// literals the client reads.
#pragma once
#include <map>
#include <string>
#include "game/netlib/http.h"
#include "game/platform/entries.h"
#include "tests/support/guest_fixture.h"

namespace http_support {
constexpr u32 HEAP_BASE = 0x09400000u, HEAP_END = 0x09E00000u;

struct Heap {
    u32 next = HEAP_BASE;
    std::map<u32, u32> live;  // block -> size
    u32 calls = 0;            // alloc and realloc calls so far
    u32 fail_at = 0;          // that call (1-based) fails; 0: none
    u32 bad_frees = 0;        // frees of blocks that are not live
};
inline Heap g_heap;

inline u32 heap_take(u32 size) {
    if (++g_heap.calls == g_heap.fail_at) return 0;
    const u32 at = g_heap.next;
    const u32 step = (size + 15u) & ~15u;
    if (size == 0 || at + step > HEAP_END) return 0;
    g_heap.next += step;
    g_heap.live[at] = size;
    return at;
}

inline void heap_free(u32 block) {
    if (block == 0) return;
    if (g_heap.live.erase(block) == 0) ++g_heap.bad_frees;
}

inline void heap_alloc_double(CpuContext& c, u32) { c.v0() = heap_take(c.a0()); }
inline void heap_free_double(CpuContext& c, u32) { heap_free(c.a0()); }
inline void heap_realloc_double(CpuContext& c, u32) {
    const u32 old = c.a0(), size = c.a1();
    const u32 fresh = heap_take(size);
    if (fresh != 0 && old != 0) {
        const auto it = g_heap.live.find(old);
        const u32 keep = it == g_heap.live.end() ? 0u : std::min(it->second, size);
        for (u32 i = 0; i < keep; ++i) wr8(fresh + i, rd8(old + i));
        heap_free(old);
    }
    c.v0() = fresh;
}

inline u32 live_bytes() {
    u32 n = 0;
    for (const auto& b : g_heap.live) n += b.second;
    return n;
}

// The library's hook table as the image holds it, the heap behind it replaced by the double,
// and the literals of the image the client reads.
template <typename Fixture>
void install(Fixture& f) {
    g_heap = Heap{};
    wr32(entry::net_mem_hooks + 0, guest_entry_address(entry::net_default_alloc));
    wr32(entry::net_mem_hooks + 4, guest_entry_address(entry::net_default_free));
    wr32(entry::net_mem_hooks + 8, guest_entry_address(entry::net_default_realloc));
    wr32(entry::net_mem_hooks + 12, guest_entry_address(entry::net_default_alloc_aligned));
    f.stand_in_heap(heap_alloc_double, heap_free_double, heap_realloc_double);
    const struct {
        u32 at;
        const char* text;
    } literals[] = {{entry::net_header_separator, ": "}, {entry::net_header_line_end, "\r\n"}, {entry::net_int_format, "%d"},
                    {entry::http_redirect_secure_prefix, "https://"}, {entry::http_secure_prefix, "https://"},
                    {entry::http_status_line_end, "\r\n"},
                    {entry::http_status_line_format, "HTTP/%d.%d %d%n"}};
    for (const auto& l : literals) guest_write_bytes(l.at, l.text, (u32)std::char_traits<char>::length(l.text) + 1u);
    wr32(entry::net_cached_addr_list, entry::net_cached_addr.addr);  // the image's address list
    wr32(entry::net_cached_addr_list + 4, 0);
    entry::http_throttle_bytes.set(125);
    entry::http_throttle_period_ms.set(250);
}

// A text in a block of the heap double, as the client's own copies are made.
inline u32 heap_text(const std::string& s) {
    const u32 at = heap_take((u32)s.size() + 1u);
    guest_write_bytes(at, s.c_str(), (u32)s.size() + 1u);
    return at;
}

inline std::string buffer_text(u32 buf) {
    const u32 data = get(buf, net_buffer::data);
    const i32 len = get(buf, net_buffer::len);
    std::string s;
    for (i32 i = 0; i < len; ++i) s.push_back((char)rd8(data + (u32)i));
    return s;
}
}  // namespace http_support
