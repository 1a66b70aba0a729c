// Test support for the developer console: the kernel and game heap (engine fixture), doubles for
// the engine's text parsers and formatters that are not built yet, a ring of 64 lines in place
// of the one the console's start-up makes, and helpers for UTF-16 guest texts and handlers.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/flow/flow/entries.h"
#include "game/libc/libc.h"
#include "tests/engine/engine_fixture.h"

namespace console_test {
inline std::u16string units_at(u32 p, u32 max = 4096) {
    std::u16string s;
    for (u32 i = 0; i < max && rd16(p + 2 * i) != 0; ++i) s.push_back(rd16(p + 2 * i));
    return s;
}
inline std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
inline std::string lower(std::string s) {
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

inline void alloc_checked(CpuContext& ctx, u32) { ctx.v0() = gcall<entry::mem_alloc>(ctx, ctx.a0()); }
// Texts as the engine's parsers read them: the whole text must be the value.
inline void parse_bool(CpuContext& ctx, u32) {
    const std::string s = lower(narrow(units_at(ctx.a0())));
    const bool t = s == "true" || s == "1", f = s == "false" || s == "0";
    if (t || f) wr8(ctx.a1(), t ? 1 : 0);
    ctx.v0() = t || f;
}
inline void parse_int(CpuContext& ctx, u32) {
    const std::string s = narrow(units_at(ctx.a0()));
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    const bool ok = !s.empty() && *end == 0;
    if (ok) wr32(ctx.a1(), (u32)(i32)v);
    ctx.v0() = ok;
}
inline void parse_float(CpuContext& ctx, u32) {
    const std::string s = narrow(units_at(ctx.a0()));
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    const bool ok = !s.empty() && *end == 0;
    if (ok) wrf(ctx.a1(), v);
    ctx.v0() = ok;
}
inline void unquote(CpuContext& ctx, u32) {
    const u32 t = ctx.a0();
    const std::u16string s = units_at(t);
    const bool quoted = s.size() > 1 && s.front() == u'"' && s.back() == u'"' && s.find(u'"', 1) == s.size() - 1;
    if (ctx.a1() != 0) wr32(ctx.a1(), (u32)s.size() - (quoted ? 2 : 0));
    ctx.v0() = quoted ? t + 2 : t;
}
inline void trim(CpuContext& ctx, u32) {
    const u32 t = ctx.a0();
    u32 n = (u32)units_at(t).size();
    if (ctx.a1() & 2)
        while (n > 0 && std::isspace(rd16(t + 2 * (n - 1)) & 0xFF) && rd16(t + 2 * (n - 1)) < 0x100) --n;
    wr16(t + 2 * n, 0);
    ctx.v0() = t;
}
// The 8-bit formatter: the C library's, cut to the size.
inline void vprintf8(CpuContext& ctx, u32) {
    ctx.v0() = (u32)libc::vsnprintf(ctx.a0(), ctx.a3(), ctx.a1(), ctx.a2());
}
// The UTF-16 formatter, as far as the tests use it: %s (UTF-16), %S (8-bit), %d.
inline void vprintf16(CpuContext& ctx, u32) {
    const u32 dst = ctx.a0(), size = ctx.a3();
    u32 args = ctx.a2();
    std::u16string out;
    const std::u16string f = units_at(ctx.a1());
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != u'%' || i + 1 == f.size()) {
            out.push_back(f[i]);
            continue;
        }
        const char16_t c = f[++i];
        const u32 word = rd32(args);
        args += 4;
        if (c == u's') out += units_at(word);
        if (c == u'S')
            for (u32 p = word; rd8(p) != 0; ++p) out.push_back(rd8(p));
        if (c == u'd')
            for (char d : std::to_string((i32)word)) out.push_back((char16_t)d);
    }
    if (out.size() >= size) out.resize(size - 1);
    for (u32 i = 0; i < out.size(); ++i) wr16(dst + 2 * i, out[i]);
    wr16(dst + 2 * (u32)out.size(), 0);
    ctx.v0() = (u32)out.size();
}

// Handler doubles: each records its arguments.
struct HandlerCall {
    u32 a0, a1, a2;
    float f12;
    std::string text;
};
inline std::vector<HandlerCall> g_handled;
inline u32 g_handler_result = 1;
inline void handler(CpuContext& ctx, u32) {
    g_handled.push_back({ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12), ""});
    ctx.v0() = g_handler_result;
}
inline void text8_handler(CpuContext& ctx, u32) {
    std::string s;
    for (u32 p = ctx.a0(); rd8(p) != 0; ++p) s.push_back((char)rd8(p));
    g_handled.push_back({ctx.a0(), ctx.a1(), ctx.a2(), 0.0f, s});
    ctx.v0() = 1;
}
inline void text16_handler(CpuContext& ctx, u32) {
    g_handled.push_back({ctx.a0(), ctx.a1(), ctx.a2(), 0.0f, narrow(units_at(ctx.a0()))});
    ctx.v0() = 1;
}
// An output hook that keeps what it receives.
inline std::vector<std::string> g_hooked;
inline void output_hook(CpuContext& ctx, u32) { g_hooked.push_back(narrow(units_at(ctx.a0()))); }

constexpr u32 HANDLER = 0x09100000u;
constexpr u32 TEXT8_HANDLER = 0x09100100u;
constexpr u32 TEXT16_HANDLER = 0x09100200u;
constexpr u32 HOOK = 0x09100300u;
}  // namespace console_test

class ConsoleFixture : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        using namespace console_test;
        g_handled.clear();
        g_hooked.clear();
        g_handler_result = 1;
        register_double(entry::mem_alloc_checked.addr, alloc_checked);
        register_double(entry::wstr_parse_bool.addr, parse_bool);
        register_double(entry::wstr_parse_int.addr, parse_int);
        register_double(entry::wstr_parse_float.addr, parse_float);
        register_double(entry::wstr_unquote_span.addr, unquote);
        register_double(entry::wstr_trim.addr, trim);
        register_double(entry::text_vprintf.addr, vprintf8);
        register_double(entry::text_vprintf_alt.addr, vprintf16);
        register_double(HANDLER, handler);
        register_double(TEXT8_HANDLER, text8_handler);
        register_double(TEXT16_HANDLER, text16_handler);
        register_double(HOOK, output_hook);
        log_capture_start();
    }

    // The ring storage that the console's start-up would make.
    void make_ring(CpuContext& ctx) {
        const u32 table = gcall<entry::cxx_operator_new>(ctx, 4 * CONSOLE_RING_LINES);
        for (u32 i = 0; i < CONSOLE_RING_LINES; ++i)
            wr32(table + 4 * i, gcall<entry::cxx_operator_new>(ctx, 2 * CONSOLE_RING_UNITS));
        entry::console_line_table.set(table);
    }
    // The ring's lines, oldest first.
    std::vector<std::string> ring() const {
        std::vector<std::string> out;
        const i32 n = entry::console_line_count.get();
        for (i32 i = 0; i < n; ++i) {
            const u32 slot = (u32)(entry::console_line_oldest.get() + i) % CONSOLE_RING_LINES;
            out.push_back(console_test::narrow(console_test::units_at(rd32(entry::console_line_table.get() + 4 * slot))));
        }
        return out;
    }
};

// A UTF-16 text on the guest heap.
inline u32 wtext(CpuContext& ctx, const std::u16string& s) {
    const u32 p = gcall<entry::cxx_operator_new_array>(ctx, 2 * (u32)s.size() + 2);
    for (size_t i = 0; i <= s.size(); ++i) wr16(p + 2 * (u32)i, i < s.size() ? s[i] : 0);
    return p;
}
inline u32 wtext(CpuContext& ctx, const std::string& s) { return wtext(ctx, std::u16string(s.begin(), s.end())); }
