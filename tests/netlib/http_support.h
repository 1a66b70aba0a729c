// Test support of the HTTP client's tests: test storage behind the library's memory hooks (bump
// storage, every live block known, a chosen call that fails), and the image literals the client
// reads.
#pragma once
#include <cstring>
#include <initializer_list>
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

// The library's hook table as the image holds it, then the fixture's `stand_in_heap` sets the
// test's hooks over it (through the library's setter), and the literals of the image the client
// reads.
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

// One field of a form as a test writes it.
struct FormField {
    i32 kind;
    const char* name;
    const char* value;  // a text field's value, or a data field's bytes
    const char* file_name;
    const char* type;
    u32 encode;
    i32 encoded_chars;
};

// A form at `form` with `fields` (their records go through `field`, texts from `texts` on); the
// fields' array comes from the library.
inline u32 make_form(CpuContext& ctx, u32 form, u32 field, u32 texts, std::initializer_list<FormField> fields, i32 multipart,
                     i32 raw, i32 dime) {
    namespace hf = http_form;
    namespace ff = http_form_field;
    guest_fill(form, 0, hf::min_size);
    const u32 items = gcall<entry::net_array_new>(ctx, ff::size, 0u, 0u);
    set(form, hf::items, items);
    set(form, hf::multipart, multipart);
    set(form, hf::raw, raw);
    set(form, hf::dime, dime);
    u32 at = texts;
    const auto text = [&](const char* s) {
        if (s == nullptr) return 0u;
        const u32 t = at;
        guest_write_bytes(t, s, (u32)std::strlen(s) + 1u);
        at += ((u32)std::strlen(s) + 4u) & ~3u;
        return t;
    };
    for (const FormField& k : fields) {
        guest_fill(field, 0, ff::size);
        set(field, ff::kind, k.kind);
        set(field, ff::name, text(k.name));
        const i32 length = k.value != nullptr ? (i32)std::strlen(k.value) : 0;
        if (k.kind == ff::KIND_TEXT) {
            set(field, ff::text, text(k.value));
            set(field, ff::text_length, length);
            set(field, ff::encode, k.encode);
            set(field, ff::encoded_chars, k.encoded_chars);
        } else if (k.kind == ff::KIND_FILE) {
            set(field, ff::file_name, text(k.file_name));
            set(field, ff::file_type, text(k.type));
        } else {
            set(field, ff::data, text(k.value));
            set(field, ff::data_length, length);
            set(field, ff::data_file_name, text(k.file_name));
            set(field, ff::data_type, text(k.type));
        }
        gcall<entry::net_array_append>(ctx, items, field);
    }
    return form;
}

inline std::string buffer_text(u32 buf) {
    const u32 data = get(buf, net_buffer::data);
    const i32 len = get(buf, net_buffer::len);
    std::string s;
    for (i32 i = 0; i < len; ++i) s.push_back((char)rd8(data + (u32)i));
    return s;
}
}  // namespace http_support
