// The 8-bit and UTF-16 format engines on guest memory, with conversion and flag tables laid out
// as the game image would hold them. Integer and floating conversions are checked against the
// host's snprintf; strings, characters, %n, capacity and termination against their own rules.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/libc/libc.h"
#include "game/toolkit/toolkit.h"
#include "tests/libc/guest_args.h"
#include "tests/support/guest_fixture.h"

namespace engine_format_engine_unit_test {

namespace {
constexpr u32 DST = 0x08A00000u;
constexpr u32 FMT = 0x08A01000u;
constexpr u32 ARGS = 0x08A02000u;
constexpr u32 STRS = 0x08A03000u;
constexpr u32 WTEXT = 0x08A04000u;
constexpr u32 FOREIGN = 0x08A05000u;  // a test routine the conversion table may name

enum class Kind { Int, Int2, Float, General };

// Which handler the test tables give each letter; letters not listed go to the general handler.
Kind kind_of(char c) {
    switch (c) {
    case 'd': case 'o': case 'p': case 'x': return Kind::Int;
    case 'i': case 'u': case 'X': return Kind::Int2;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': return Kind::Float;
    default: return Kind::General;
    }
}

struct Labels {
    u32 conv_table, flag_table;
    u32 int_a, int_b, flt, gen;
    u32 set[5], end;
};

Labels narrow_labels() {
    using C = text_format_label;
    using F = format_parse_directive_label;
    return {entry::fmt_conv_table, entry::fmt_flag_table,
            (u32)C::at_088532C8, (u32)C::at_088533D0, (u32)C::at_08853384, (u32)C::at_08853410,
            {(u32)F::at_08853A58, (u32)F::at_08853C04, (u32)F::at_08853C1C, (u32)F::at_08853C10, (u32)F::at_08853C30},
            (u32)F::at_08853C28};
}
Labels wide_labels() {
    using C = text_format_alt_label;
    using F = format_parse_directive_w_label;
    return {entry::wfmt_conv_table, entry::wfmt_flag_table,
            (u32)C::at_0885370C, (u32)C::at_0885381C, (u32)C::at_088537D0, (u32)C::at_0885385C,
            {(u32)F::at_08854124, (u32)F::at_088542BC, (u32)F::at_088542D4, (u32)F::at_088542C8, (u32)F::at_088542E8},
            (u32)F::at_088542E0};
}

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class FormatEngineTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        for (const Labels& l : {narrow_labels(), wide_labels()}) {
            for (u32 c = 0x45; c <= 0x78; ++c) {
                const Kind k = kind_of((char)c);
                const u32 word = k == Kind::Int ? l.int_a : k == Kind::Int2 ? l.int_b : k == Kind::Float ? l.flt : l.gen;
                put_word(l.conv_table + 4 * (c - 0x45), word);
            }
            // ' ' -> +12, '#' -> +13, '-' -> +14, '+' -> +15, '0' -> +16; the rest end the flags.
            for (u32 c = 0x20; c <= 0x30; ++c) {
                u32 word = l.end;
                if (c == ' ') word = l.set[0];
                if (c == '#') word = l.set[1];
                if (c == '-') word = l.set[2];
                if (c == '+') word = l.set[3];
                if (c == '0') word = l.set[4];
                put_word(l.flag_table + 4 * (c - 0x20), word);
            }
        }
        put_string(entry::fmt_null_text, "(null)");
        put_w(entry::fmt_null_wtext, u"(null)");
    }

    void put_w(u32 addr, const std::u16string& s) {
        for (size_t i = 0; i < s.size(); ++i) wr16(addr + 2 * (u32)i, s[i]);
        wr16(addr + 2 * (u32)s.size(), 0);
    }
    std::u16string get_w(u32 addr, u32 max = 512) {
        std::u16string s;
        for (u32 i = 0; i < max && rd16(addr + 2 * i) != 0; ++i) s.push_back((char16_t)rd16(addr + 2 * i));
        return s;
    }

    // Formats through text_vprintf with the arguments `place` lays out.
    u32 run8(const std::string& fmt, const std::function<void(GuestArgs&)>& place, u32 cap = 256, u32 term = 1) {
        put_string(FMT, fmt);
        GuestArgs a(ARGS, STRS);
        if (place) place(a);
        return gcall<entry::text_vprintf>(ctx, DST, FMT, ARGS, cap, term);
    }
    u32 run16(const std::string& fmt, const std::function<void(GuestArgs&)>& place, u32 cap = 256, u32 term = 1) {
        put_w(FMT, widen(fmt));
        GuestArgs a(ARGS, STRS);
        if (place) place(a);
        return gcall<entry::text_vprintf_alt>(ctx, DST, FMT, ARGS, cap, term);
    }
};

struct NumCase {
    std::string fmt;
    std::function<void(GuestArgs&)> place;
    std::string want;
};
template <typename... A>
NumCase num(const char* f, A... a) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a...);
    return NumCase{f, [=](GuestArgs& g) { (g.add(a), ...); }, buf};
}

std::vector<NumCase> numeric_cases() {
    return {
        num("%d", 42),          num("%d", -2147483647 - 1), num("%5d|", -7),     num("%-5d|", 7),
        num("%05d", 42),        num("%+d % d", 3, 4),       num("%.3d", 5),      num("%i", -12),
        num("%u", 4000000000u), num("%x %X", 0xbeefu, 0xbeefu), num("%#x %#o", 255u, 8u),
        num("%*d|", 6, 42),     num("%-*d|", 6, 42),        num("%.*d", 4, 7),   num("%*.*d|", 8, 3, 9),
        num("%f", 3.25),        num("%.2f", 2.0 / 3.0),     num("%10.4f|", -1.5), num("%e", 12345.678),
        num("%E", 0.000123),    num("%g %G", 0.0001, 1e20), num("%.*f", 3, 1.0 / 7.0), num("%-8.1f|", 9.96),
        num("%d and %f then %x", 7, 0.5, 0xabcu),           num("%+.3e", -2.5),
    };
}

TEST_F(FormatEngineTest, NumericConversionsMatchTheHostPrintf) {
    for (const NumCase& c : numeric_cases()) {
        const u32 n = run8(c.fmt, c.place);
        EXPECT_EQ(get_string(DST), c.want) << c.fmt;
        EXPECT_EQ(n, c.want.size()) << c.fmt;
        const u32 w = run16(c.fmt, c.place);
        EXPECT_EQ(get_w(DST), widen(c.want)) << "wide " << c.fmt;
        EXPECT_EQ(w, c.want.size()) << "wide " << c.fmt;
    }
}

TEST_F(FormatEngineTest, NumericTextLongerThanTheScratchIsCutNotOverflowed) {
    // The conversion is kept to its first 63 characters; the frame behind the scratch survives, so
    // the rest of the format still comes out right.
    for (const char* f : {"%500d|%s%n", "%.300f|%s%n"}) {
        const bool flt = f[1] == '.';
        put_word(STRS + 0x800, 0xDEADu);
        const u32 n = run8(f, [&](GuestArgs& g) {
            if (flt) g.add(1.5); else g.add(12);
            g.add("tail");
            g.word(STRS + 0x800);
        }, 1000);
        char host[1024];
        if (flt) std::snprintf(host, sizeof host, "%.300f", 1.5); else std::snprintf(host, sizeof host, "%500d", 12);
        const std::string want = std::string(host).substr(0, 63) + "|tail";
        EXPECT_EQ(get_string(DST), want) << f;
        EXPECT_EQ(n, want.size());
        EXPECT_EQ(rd32(STRS + 0x800), (u32)want.size()) << "%n after the long conversion";
    }
}

TEST_F(FormatEngineTest, CapacityAndTerminateFlag) {
    struct Case {
        const char* fmt;
        u32 cap, term;
        const char* text;  // what the buffer holds
        bool terminated;
        u32 result;
    };
    const Case cases[] = {
        {"abcd", 4, 1, "abc", true, 3},
        {"abcd", 4, 0, "abcd", false, 4},
        {"abc", 4, 1, "abc", true, 3},
        {"abc", 4, 0, "abc", true, 3},
        {"ab%s", 4, 1, "abc", true, 3},
        {"%.0s%d", 3, 0, "123", false, 3},
        {"%.0s%d", 3, 1, "12", true, 2},
        {"x%%y", 3, 0, "x%y", false, 3},
    };
    for (const Case& c : cases) {
        for (u32 i = 0; i < 8; ++i) wr8(DST + i, '#');
        const u32 n = run8(c.fmt, [](GuestArgs& g) {
            g.add("cdef");
            g.add(12345);
        }, c.cap, c.term);
        const std::string t = c.text;
        EXPECT_EQ(std::string((const char*)gptr(DST), t.size()), t) << c.fmt;
        EXPECT_EQ(rd8(DST + (u32)t.size()), c.terminated ? 0 : '#') << c.fmt;
        EXPECT_EQ(rd8(DST + c.cap), '#') << "nothing beyond the capacity: " << c.fmt;
        EXPECT_EQ(n, c.result) << c.fmt;

        for (u32 i = 0; i < 8; ++i) wr16(DST + 2 * i, '#');
        put_w(WTEXT, u"cdef");
        const u32 w = run16(c.fmt, [](GuestArgs& g) {
            g.word(WTEXT);
            g.add(12345);
        }, c.cap, c.term);
        EXPECT_EQ(get_w(DST, (u32)t.size()), widen(t)) << "wide " << c.fmt;
        EXPECT_EQ(rd16(DST + 2 * (u32)t.size()), c.terminated ? 0 : '#') << "wide " << c.fmt;
        EXPECT_EQ(w, c.result) << "wide " << c.fmt;
        EXPECT_EQ(rd16(DST + 2 * c.cap), '#') << "wide, nothing beyond the capacity: " << c.fmt;
    }
    // No destination, no format or no capacity: nothing happens.
    put_string(FMT, "abc");
    wr8(DST, '#');
    EXPECT_EQ(gcall<entry::text_vprintf>(ctx, 0u, FMT, ARGS, 8u, 1u), 0u);
    EXPECT_EQ(gcall<entry::text_vprintf>(ctx, DST, 0u, ARGS, 8u, 1u), 0u);
    EXPECT_EQ(gcall<entry::text_vprintf>(ctx, DST, FMT, ARGS, 0u, 1u), 0u);
    EXPECT_EQ(rd8(DST), '#');
}

TEST_F(FormatEngineTest, StringsAndCharacters) {
    struct Case {
        const char* fmt;
        std::function<void(GuestArgs&)> place;
        std::string want;
    };
    auto s = [](const char* v) { return [v](GuestArgs& g) { g.add(v); }; };
    auto w = [](u32 v) { return [v](GuestArgs& g) { g.word(v); }; };
    auto ww = [](u32 a, u32 b) { return [a, b](GuestArgs& g) { g.word(a); g.word(b); }; };
    const Case cases[] = {
        {"[%5s]", s("ab"), "[   ab]"},
        {"[%-5s]", s("ab"), "[ab   ]"},
        {"[%05s]", s("ab"), "[ab000]"},
        {"[%.2s]", s("abcdef"), "[ab]"},
        {"[%.s]", s("abcdef"), "[abcdef]"},
        {"[%s]", w(0), "[(null)]"},
        {"[%.2s]", w(0), "[(null)]"},
        {"[%8s]", w(0), "[  (null)]"},
        {"[%*s]", [](GuestArgs& g) { g.add(4); g.add("x"); }, "[   x]"},
        {"[%.*s]", [](GuestArgs& g) { g.add(-1); g.add("xyz"); }, "[xyz]"},
        {"[%c%c]", ww('h', 'i'), "[hi]"},
        {"[%c]%d", ww(0, 9), "[]9"},
        {"[%3c]", w('q'), "[  q]"},
        {"[%C%C]", ww(0x263A, 0x41), "[?A]"},
        {"[%z]%d", w(5), "[%z]5"},
        {"[%5k]", w(5), "[%5k]"},
        {"[%q]", w(5), "[%q]"},
        {"100%%", nullptr, "100%"},
        {"abc%", nullptr, "abc%"},
        {"abc%-5", nullptr, "abc%-5"},
    };
    for (const Case& c : cases) {
        const u32 n = run8(c.fmt, c.place);
        EXPECT_EQ(get_string(DST), c.want) << c.fmt;
        EXPECT_EQ(n, c.want.size()) << c.fmt;
    }
    // %S takes UTF-16 text, narrowed unit by unit.
    put_w(WTEXT, u"h\u00E9\u263A!");
    run8("<%S>", w(WTEXT));
    EXPECT_EQ(get_string(DST), "<h\xE9?!>");
    // Nothing after the terminator of a format that ends inside a directive is read.
    put_string(FMT, "ab%");
    put_string(FMT + 4, "XYZ");
    EXPECT_EQ(gcall<entry::text_vprintf>(ctx, DST, FMT, ARGS, 64u, 1u), 3u);
    EXPECT_EQ(get_string(DST), "ab%");
}

TEST_F(FormatEngineTest, NegativeWidthFromAnArgumentFillsTheBuffer) {
    const u32 n = run8("%*s", [](GuestArgs& g) { g.add(-3); g.add("ab"); }, 16, 1);
    EXPECT_EQ(get_string(DST), std::string(15, ' '));
    EXPECT_EQ(n, 15u);
}

TEST_F(FormatEngineTest, ArgumentWordsConsumed) {
    // %n reports what was written so far; %c of 0 still takes its word; ll takes one word in the
    // engine although the C library reads eight bytes; a float after an integer comes from the
    // next 8-byte boundary.
    const u32 count = STRS + 0x400;
    run8("ab%ncd%c|%d", [&](GuestArgs& g) { g.word(count); g.word(0); g.add(77); });
    EXPECT_EQ(get_string(DST), "abcd|77");
    EXPECT_EQ(rd32(count), 2u);

    run8("%n%s", [](GuestArgs& g) { g.word(0); g.add("ok"); });
    EXPECT_EQ(get_string(DST), "ok") << "a null %n address stores nothing";

    // ARGS is 8-aligned: words 5 and 42, then 1.25 at +8, then 6.
    run8("%*d,%f,%d", [](GuestArgs& g) { g.add(5); g.add(42); g.add(1.25); g.add(6); });
    EXPECT_EQ(get_string(DST), "   42,1.250000,6");
    run8("%d,%f", [](GuestArgs& g) { g.add(3); g.add(0.5); });
    EXPECT_EQ(get_string(DST), "3,0.500000");

    // The library reads the 64-bit value 0x0000000200000001; the engine then moves one word on.
    run8("%lld|%d", [](GuestArgs& g) { g.word(1); g.word(2); g.word(3); });
    EXPECT_EQ(get_string(DST), "8589934593|2");

    // A directive longer than 15 characters reaches the library cut short, here without its
    // letter; the engine still moves one word on.
    const std::string cut = "%+++++++++++++++7d";
    put_string(STRS + 0x600, cut.substr(0, 15));
    GuestArgs lib(ARGS, STRS);
    lib.add(31);
    lib.add(32);
    const i32 n = libc::vsnprintf(STRS + 0x700, 64, STRS + 0x600, ARGS);
    ASSERT_GE(n, 0);
    const std::string want = get_string(STRS + 0x700) + "|32";
    run8(cut + "|%d", [](GuestArgs& g) { g.add(31); g.add(32); });
    EXPECT_EQ(get_string(DST), want);
}

TEST_F(FormatEngineTest, WideEngineSwapsTheStringRoles) {
    put_w(WTEXT, u"wide");
    const u32 narrow = STRS + 0x200;
    put_string(narrow, "wide");
    auto one = [](u32 v) { return [v](GuestArgs& g) { g.word(v); }; };

    run16("<%s>", one(WTEXT));
    EXPECT_EQ(get_w(DST), u"<wide>");
    run16("<%S>", one(narrow));
    EXPECT_EQ(get_w(DST), u"<wide>");
    run16("%c|%C|%C", [](GuestArgs& g) { g.word(0x263A); g.word(0xE9); g.word(0x1E9); });
    EXPECT_EQ(get_w(DST), u"\u263A|\u00E9|\u00E9");
    run16("[%6.2s][%-4S][%s][%S]", [&](GuestArgs& g) { g.word(WTEXT); g.word(narrow); g.word(0); g.word(0); });
    EXPECT_EQ(get_w(DST), u"[    wi][wide][(null)][(null)]");
    // Units above 0xFF in the format are literal text, never table lookups.
    put_w(FMT, u"\u20AC%\u0165|%d");
    GuestArgs a(ARGS, STRS);
    a.add(5);
    gcall<entry::text_vprintf_alt>(ctx, DST, FMT, ARGS, 64u, 1u);
    EXPECT_EQ(get_w(DST), u"\u20AC%\u0165|5");
    // Four units into room for four, with the flag: the last one gives way to the zero.
    wr16(DST + 8, '#');
    EXPECT_EQ(run16("abcd", nullptr, 4, 1), 3u);
    EXPECT_EQ(get_w(DST), u"abc");
    EXPECT_EQ(rd16(DST + 8), '#');
}

TEST_F(FormatEngineTest, VariadicWrappersJoinRegisterAndStackArguments) {
    put_string(FMT, "%d %d %d %d %d %d");
    EXPECT_EQ(gcall<entry::text_printf>(ctx, DST, FMT, 64u, 1u, 1u, 2u, 3u, 4u, 5u, 6u), 11u);
    EXPECT_EQ(get_string(DST), "1 2 3 4 5 6");

    double d = 2.5;
    u64 bits;
    std::memcpy(&bits, &d, 8);
    put_string(FMT, "%d %.1f %s");
    put_string(STRS, "end");
    gcall<entry::text_printf>(ctx, DST, FMT, 64u, 1u, 7u, bits, STRS);
    EXPECT_EQ(get_string(DST), "7 2.5 end");

    put_w(FMT, u"%d-%d-%d-%d-%d");
    EXPECT_EQ(gcall<entry::text_printf_alt>(ctx, DST, FMT, 64u, 1u, 10u, 20u, 30u, 40u, 50u), 14u);
    EXPECT_EQ(get_w(DST), u"10-20-30-40-50");
    EXPECT_EQ(ctx.r[R_SP], TEST_STACK_TOP);
}

TEST_F(FormatEngineTest, TableWordsOutsideTheEngineAreCalled) {
    static u32 calls;
    calls = 0;
    register_double(FOREIGN, [](CpuContext&, u32) { ++calls; });
    put_word(entry::fmt_conv_table + 4 * ('k' - 0x45), FOREIGN);
    run8("a%kb", nullptr);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(get_string(DST), "ab");
    // The handler labels are no way into the formatter from outside.
    EXPECT_THROW(call_at(narrow_labels().gen, {DST, FMT, 8, 1}), FatalError);
}

TEST_F(FormatEngineTest, HelpersAtTheirOwnEntries) {
    // The directive parser fills FormatSpec and the asterisk bytes.
    const u32 directive = STRS, len = STRS + 0x40, sw = STRS + 0x44, sp = STRS + 0x45;
    put_string(FMT, "%-+*.7lld tail");
    EXPECT_EQ(gcall<entry::format_parse_directive>(ctx, FMT, 0u, directive, len, sw, sp), 9u);
    EXPECT_EQ(rd32(len), 9u);
    EXPECT_EQ(rd8(directive), 'd');
    EXPECT_EQ((i32)rd32(directive + 4), 7);
    EXPECT_EQ((i32)rd32(directive + 8), -1);
    EXPECT_EQ(rd8(directive + 14), 1);
    EXPECT_EQ(rd8(directive + 15), 1);
    EXPECT_EQ(rd8(directive + 19), 1);
    EXPECT_EQ(rd8(sw), 1);
    EXPECT_EQ(rd8(sp), 0);

    // The one-unit converters take addresses.
    wr16(WTEXT, 0x263A);
    wr16(WTEXT + 2, 0x7A);
    call_at(entry::format_narrow_char, {DST, WTEXT});
    call_at(entry::format_narrow_char, {DST + 1, WTEXT + 2});
    EXPECT_EQ(rd8(DST), '?');
    EXPECT_EQ(rd8(DST + 1), 'z');
    wr8(STRS, 0xE9);
    call_at(entry::format_widen_char, {DST, STRS});
    EXPECT_EQ(rd16(DST), 0xE9);
}
// The UTF-16 engine's own entries: the formatter takes its capacity and flag before the argument
// pointer (a2, a3, t0), the directive parser counts units, and the unit copier moves 16 bits.
TEST_F(FormatEngineTest, WideEntriesTakeTheirOwnArgumentOrder) {
    put_w(FMT, u"%s=%5d|");
    put_w(WTEXT, u"k\u263A");
    GuestArgs a(ARGS, STRS);
    a.word(WTEXT);
    a.add(42);
    wr16(DST + 2 * 12, '#');
    EXPECT_EQ(gcall<entry::text_format_alt>(ctx, DST, FMT, 64u, 1u, ARGS), 9u);
    EXPECT_EQ(get_w(DST), u"k\u263A=   42|");
    // Room for five units with the flag: four come out, then the zero.
    EXPECT_EQ(gcall<entry::text_format_alt>(ctx, DST, FMT, 5u, 1u, ARGS), 4u);
    EXPECT_EQ(get_w(DST), u"k\u263A= ");

    const u32 directive = STRS, len = STRS + 0x40, sw = STRS + 0x44, sp = STRS + 0x45;
    put_w(FMT, u"%-*.3ls tail");
    EXPECT_EQ(gcall<entry::format_parse_directive_w>(ctx, FMT, 0u, directive, len, sw, sp), 7u);
    EXPECT_EQ(rd32(len), 7u);
    EXPECT_EQ(rd8(directive), 's');
    EXPECT_EQ((i32)rd32(directive + 4), 3);
    EXPECT_EQ(rd8(directive + 14), 1);
    EXPECT_EQ(rd8(sw), 1);
    EXPECT_EQ(rd8(sp), 0);

    wr16(WTEXT, 0x263A);
    call_at(entry::format_copy_wchar, {DST, WTEXT});
    EXPECT_EQ(rd16(DST), 0x263A);
}
}  // namespace

}  // namespace engine_format_engine_unit_test
