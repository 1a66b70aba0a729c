// Test support for the developer console: the kernel and game heap (engine fixture), the engine's
// real text parsers and formatters with the image's tables and words they read, a ring of 64
// lines in place of the one the console's start-up makes, and helpers for UTF-16 guest texts and
// handlers.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/flow/flow/entries.h"
#include "game/libc/libc.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/format_tables.h"
#include "tests/support/image_table.h"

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
        // The engine's parsers and formatters run for real: the formatters' tables, and the
        // yes/no words and float constants the parsers read, as the image holds them.
        format_tables::put();
        format_tables::put_wide();
        // The UTF-16 formatter's letters the typed setters' formats use: f for floats, x for a
        // number in hexadecimal.
        image_table_put(entry::wfmt_conv_table + 4 * ('f' - format_tables::CONV_FIRST), {(u32)text_format_alt_label::at_088537D0});
        image_table_put(entry::wfmt_conv_table + 4 * ('x' - format_tables::CONV_FIRST), {(u32)text_format_alt_label::at_0885370C});
        image_text_put(entry::wbool_true_text_a, std::u16string(u"1"));
        image_text_put(entry::wbool_true_text_b, std::u16string(u"true"));
        image_text_put(entry::wbool_false_text_a, std::u16string(u"0"));
        image_text_put(entry::wbool_false_text_b, std::u16string(u"false"));
        put_float(entry::wparse_float_base.addr, 10.0f);
        put_float(entry::wparse_float_fraction.addr, 0.1f);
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
