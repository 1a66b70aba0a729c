// The engine's text utilities on tables of valid and invalid inputs: number and yes/no parsers
// (8-bit and UTF-16), trimming, unquoting, prefix/suffix/wildcard tests, duplication, UTF-8 in
// both directions and path clean-up.
#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace engine_string_parsers_unit_test {

namespace {
// Calls the guest's text routines on strings written into guest memory and compares the returned
// word, the output word and text changed in place. TEXT takes the input, TEXT2 a second operand or
// the wide copy, and OUT the result, so the buffers are overwritten from case to case. Outputs
// whose absence matters are filled with a recognisable value first, which tells "stored nothing"
// from "stored 0". The fixture writes the parsers' constants and words before a test body runs.
constexpr u32 TEXT = 0x08A00000u;
// The buffers lie 0x1000 bytes apart, so a text with its terminator must stay within 4096 bytes;
// the longest here takes 3001.
constexpr u32 TEXT2 = 0x08A01000u;
constexpr u32 OUT = 0x08A02000u;
constexpr u32 SENTINEL = 0x5A5A5A5Au;

class StringParsersTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The narrow and wide float parsers have separate constants, so both pairs are written;
        // with one pair missing, one twin would compute with whatever that memory held.
        put_float(entry::parse_float_base.addr, 10.0f);
        put_float(entry::parse_float_fraction.addr, 0.1f);
        put_float(entry::wparse_float_base.addr, 10.0f);
        put_float(entry::wparse_float_fraction.addr, 0.1f);
        // The words sit 4 or 8 bytes apart in the image.
        put_string(entry::bool_true_text_a, "1");
        put_string(entry::bool_true_text_b, "true");
        put_string(entry::bool_false_text_a, "0");
        put_string(entry::bool_false_text_b, "false");
        put_w(entry::wbool_true_text_a, u"1");
        put_w(entry::wbool_true_text_b, u"true");
        put_w(entry::wbool_false_text_a, u"0");
        put_w(entry::wbool_false_text_b, u"false");
    }
    // Stores one UTF-16 unit per two bytes, so n units take 2n + 2 bytes with the terminator.
    // Surrogates go in as they are, unpaired ones too.
    void put_w(u32 addr, const std::u16string& s) {
        for (size_t i = 0; i < s.size(); ++i) wr16(addr + 2 * (u32)i, s[i]);
        wr16(addr + 2 * (u32)s.size(), 0);
    }
    // Stops at the terminator or after max units, so a buffer that was left unterminated gives a
    // wrong text instead of an endless read.
    std::u16string get_w(u32 addr, u32 max = 512) {
        std::u16string s;
        for (u32 i = 0; i < max && rd16(addr + 2 * i) != 0; ++i) s.push_back((char16_t)rd16(addr + 2 * i));
        return s;
    }
    // Runs an 8-bit parser and its UTF-16 twin on the same text; both must agree.
    template <const GuestEntry& N, const GuestEntry& W>
    std::pair<u32, u32> both(const std::string& text, u32 flag = 0) {
        put_string(TEXT, text);
        put_word(OUT, SENTINEL);
        const u32 ok = gcall<N>(ctx, TEXT, OUT, flag);
        // Saved now because the wide call below writes to the same OUT.
        const u32 v = rd32(OUT);
        // Widens char by char, which is right for ASCII texts only; the case tables that come
        // through here keep to ASCII.
        put_w(TEXT2, std::u16string(text.begin(), text.end()));
        // Refilled so that a wide parser that stores nothing cannot pass on the value its narrow
        // twin left in OUT.
        put_word(OUT, SENTINEL);
        const u32 wok = gcall<W>(ctx, TEXT2, OUT, flag);
        EXPECT_EQ(wok, ok) << "wide twin, " << text;
        EXPECT_EQ(rd32(OUT), v) << "wide twin, " << text;
        return {ok, v};
    }
};

TEST_F(StringParsersTest, ParseFloat) {
    struct Case {
        const char* text;
        bool ok;
        float want;
    };
    // One closing f or a blank may end the number and what follows a blank is ignored, but "12x"
    // and "1.5ff" fail. A lone "." counts as 0 while a lone sign is refused, and exponents are not
    // read, so "1e5" fails at the e.
    const Case cases[] = {
        {"12.5f", true, 12.5f}, {"-0.25 and more", true, -0.25f}, {"  3", true, 3.0f},
        {"+.5", true, 0.5f},    {"7.", true, 7.0f},               {".", true, 0.0f},
        {"1.5\t", true, 1.5f},  {"12x", false, 0},                {"-", false, 0},
        {"", false, 0},         {"abc", false, 0},                {"1.5ff", false, 0},
        {"1e5", false, 0},      {" ", false, 0},
    };
    for (const Case& c : cases) {
        const auto [ok, bits] = both<entry::str_parse_float, entry::wstr_parse_float>(c.text);
        EXPECT_EQ(ok, c.ok ? 1u : 0u) << c.text;
        if (c.ok) {
            // OUT holds the float's raw bits, so they are reinterpreted, not converted. The
            // comparison allows a few units in the last place because 0.1 has no exact binary
            // form.
            EXPECT_FLOAT_EQ(u2f(bits), c.want) << c.text;
        } else {
            EXPECT_EQ(bits, SENTINEL) << "nothing stored: " << c.text;
        }
    }
    // A null text is refused like a malformed one: result 0 and the output word untouched.
    put_word(OUT, SENTINEL);
    EXPECT_EQ(gcall<entry::str_parse_float>(ctx, 0u, OUT), 0u);
    EXPECT_EQ(rd32(OUT), SENTINEL);
}

TEST_F(StringParsersTest, ParseInt) {
    struct Case {
        const char* text;
        u32 bare_hex;
        bool ok;
        i32 want;
    };
    // With bare_hex set, digits are read as hex even without a prefix: "010" gives 16 and "1A"
    // gives 26. Without it a leading zero is refused unless it is the whole number or starts "0x".
    // Values wrap at 32 bits, so "4294967295" comes back as -1.
    const Case cases[] = {
        {"0x1A", 0, true, 26},   {"0X1f", 1, true, 31},   {"1A", 0, false, 0},     {"1A", 1, true, 26},
        {"010", 0, false, 0},    {"010", 1, true, 16},    {"0", 0, true, 0},       {"0", 1, true, 0},
        {"0x", 0, false, 0},     {"-42", 0, true, -42},   {"+7", 0, true, 7},      {"42\t", 0, true, 42},
        {" 12 34", 0, true, 12}, {"12a", 0, false, 0},    {"-0x10", 0, true, -16}, {"zz", 1, false, 0},
        {"4294967295", 0, true, -1}, {"", 0, false, 0},   {"  ", 0, false, 0},     {"-", 0, false, 0},
    };
    for (const Case& c : cases) {
        const auto [ok, v] = both<entry::str_parse_int, entry::wstr_parse_int>(c.text, c.bare_hex);
        EXPECT_EQ(ok, c.ok ? 1u : 0u) << c.text << " flag " << c.bare_hex;
        // Compared as unsigned words, so -42 is expected as 0xFFFFFFD6; a refused text must leave
        // the sentinel.
        EXPECT_EQ(v, c.ok ? (u32)c.want : SENTINEL) << c.text << " flag " << c.bare_hex;
    }
}

TEST_F(StringParsersTest, ParseBool) {
    struct Case {
        const char* narrow;
        const char16_t* wide;
        bool ok;
        u8 want;
    };
    // Leading blanks are skipped and case is ignored, but the rest must be the whole word: "true "
    // fails on its trailing blank and "10" does not pass as "1".
    const Case cases[] = {
        {"TRUE", u"TRUE", true, 1},   {"  1", u"  1", true, 1},      {"0", u"0", true, 0},
        {"False", u"FALSE", true, 0}, {"true ", u"true ", false, 0}, {"maybe", u"maybe", false, 0},
        {"10", u"10", false, 0},
        {"", u"", false, 0},
    };
    for (const Case& c : cases) {
        put_string(TEXT, c.narrow);
        // The result is a single byte, and 0x77 is neither of the two values a successful parse
        // stores.
        wr8(OUT, 0x77);
        EXPECT_EQ(gcall<entry::str_parse_bool>(ctx, TEXT, OUT), c.ok ? 1u : 0u) << c.narrow;
        EXPECT_EQ(rd8(OUT), c.ok ? c.want : 0x77) << c.narrow;
        put_w(TEXT, c.wide);
        wr8(OUT, 0x77);
        EXPECT_EQ(gcall<entry::wstr_parse_bool>(ctx, TEXT, OUT), c.ok ? 1u : 0u) << c.narrow;
        EXPECT_EQ(rd8(OUT), c.ok ? c.want : 0x77) << c.narrow;
    }
}

TEST_F(StringParsersTest, TrimAndUnquote) {
    struct Trim {
        const char16_t* text;
        u32 opts;
        u32 skip, len;
    };
    // Bit 1 of opts trims the front and bit 2 the back. For the five units of "  ab ", 1 leaves
    // "ab " (skip 2, length 3), 2 leaves "  ab" (length 4) and 3 leaves "ab". A text of blanks
    // ends up empty, with the result pointing at its terminator.
    const Trim trims[] = {
        {u"  ab ", 3, 2, 2}, {u"  ab ", 1, 2, 3}, {u"  ab ", 2, 0, 4}, {u"  ab ", 0, 0, 5},
        {u"   ", 3, 3, 0},   {u"", 3, 0, 0},      {u"a\tb", 3, 0, 3},
    };
    for (const Trim& t : trims) {
        put_w(TEXT, t.text);
        // The span form returns the address of the first kept unit and stores the length in units,
        // hence the factor 2 on skip but not on len. It runs before wstr_trim, which shortens the
        // same buffer in place.
        EXPECT_EQ(gcall<entry::wstr_trim_span>(ctx, TEXT, t.opts, OUT), TEXT + 2 * t.skip) << t.opts;
        EXPECT_EQ(rd32(OUT), t.len) << t.opts;
        EXPECT_EQ(gcall<entry::wstr_trim>(ctx, TEXT, t.opts), TEXT + 2 * t.skip);
        EXPECT_EQ(get_w(TEXT + 2 * t.skip).size(), t.len);
    }
    EXPECT_EQ(gcall<entry::wstr_trim_span>(ctx, 0u, 3u, OUT), 0u);
    EXPECT_EQ(gcall<entry::wstr_trim>(ctx, 0u, 3u), 0u);

    struct Quote {
        const char16_t* text;
        u32 skip, len;
    };
    // The quotes come off only as a pair around a text with no further quote inside: "a"b" keeps
    // its five units. A single quote mark is not its own partner, so it stays with length 1.
    const Quote quotes[] = {
        {u"\"ab\"", 1, 2}, {u"\"a\"b\"", 0, 5}, {u"\"\"", 1, 0}, {u"\"", 0, 1}, {u"ab", 0, 2}, {u"\"ab", 0, 3},
    };
    for (const Quote& q : quotes) {
        put_w(TEXT, q.text);
        EXPECT_EQ(gcall<entry::wstr_unquote_span>(ctx, TEXT, OUT), TEXT + 2 * q.skip);
        EXPECT_EQ(rd32(OUT), q.len);
    }
    // A null text still stores a length: OUT held 3 from the last case and must now be 0.
    EXPECT_EQ(gcall<entry::wstr_unquote_span>(ctx, 0u, OUT), 0u);
    EXPECT_EQ(rd32(OUT), 0u);
}

TEST_F(StringParsersTest, PrefixSuffixFindAndLower) {
    struct Case {
        const char* text;
        const char* part;
        u32 icase;
        u32 prefix, suffix;
    };
    // An empty part is both prefix and suffix of any text, the empty one included, while a part
    // longer than the text is neither.
    const Case cases[] = {
        {"Levels/Town", "levels/", 1, 1, 0}, {"Levels/Town", "levels/", 0, 0, 0}, {"abc", "", 0, 1, 1},
        {"ab", "abc", 0, 0, 0},              {"file.TXT", ".txt", 1, 0, 1},       {"file.TXT", ".txt", 0, 0, 0},
        {"abc", "abc", 0, 1, 1},             {"", "", 0, 1, 1},                   {"[A]", "[a", 1, 1, 0},
    };
    for (const Case& c : cases) {
        put_string(TEXT, c.text);
        put_string(TEXT2, c.part);
        EXPECT_EQ(gcall<entry::str_has_prefix>(ctx, TEXT, TEXT2, c.icase), c.prefix) << c.text << " / " << c.part;
        EXPECT_EQ(gcall<entry::str_has_suffix>(ctx, TEXT, TEXT2, c.icase), c.suffix) << c.text << " / " << c.part;
    }
    EXPECT_EQ(gcall<entry::str_has_prefix>(ctx, 0u, TEXT2, 0u), 0u);
    EXPECT_EQ(gcall<entry::str_has_suffix>(ctx, TEXT, 0u, 0u), 0u);

    put_w(TEXT, u"hello world");
    put_w(TEXT2, u"world");
    put_word(OUT, SENTINEL);
    // The index counts UTF-16 units, not bytes: five letters and a blank come before "world", so
    // 6.
    EXPECT_EQ(gcall<entry::wstr_find_index>(ctx, TEXT, TEXT2, OUT), 1u);
    EXPECT_EQ(rd32(OUT), 6u);
    put_w(TEXT2, u"xyz");
    EXPECT_EQ(gcall<entry::wstr_find_index>(ctx, TEXT, TEXT2, OUT), 0u);
    EXPECT_EQ(gcall<entry::wstr_find_index>(ctx, 0u, TEXT2, OUT), 0u);

    // Only A to Z change. The '[' directly after 'Z' in ASCII checks the upper edge of that range,
    // and the byte 0xC9 checks that nothing above ASCII is folded.
    put_string(TEXT, "MiXeD [Z] \xC9!");
    gcall<entry::str_lower_inplace>(ctx, TEXT);
    EXPECT_EQ(get_string(TEXT), "mixed [z] \xC9!");
}

// The matcher's reference: the split-point search the routine is defined by.
bool reference_match(const char* t, const char* p, bool icase) {
    // The casts matter: std::tolower is undefined for a negative char other than EOF.
    auto eq = [icase](char a, char b) {
        return icase ? std::tolower((unsigned char)a) == std::tolower((unsigned char)b) : a == b;
    };
    for (;; ++t, ++p) {
        if (*p == '*') {
            while (*p == '*') ++p;
            // Tries each place where the star's share may end. The match comes before the end
            // check because the rest of the pattern may match the empty rest of the text, as in
            // "a" against "a*". For "abc" and "a*c" the rest "c" fails at "bc" and matches at "c".
            for (const char* s = t;; ++s) {
                if (reference_match(s, p, icase)) return true;
                if (*s == 0) return false;
            }
        }
        // The pattern's end decides first: it matches only if the text ends here too. After the
        // next check a character is known to be present, so '?' cannot match the terminator.
        if (*p == 0) return *t == 0;
        if (*t == 0) return false;
        if (*p != '?' && !eq(*p, *t)) return false;
    }
}

TEST_F(StringParsersTest, WildcardMatchesLikeTheSplitPointSearch) {
    // Every pattern of up to four symbols over {a, b, *, ?} against every text of up to four
    // characters over {a, b}.
    auto all = [](const std::string& alphabet, size_t max) {
        std::vector<std::string> out{""};
        // The list grows while it is walked, so the size is read again each time and elements are
        // reached by index; push_back may move the storage and would invalidate iterators. Strings
        // come out shortest first.
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i].size() < max)
                for (char c : alphabet) out.push_back(out[i] + c);
        return out;
    };
    // That makes 1 + 4 + 16 + 64 + 256 = 341 patterns and 1 + 2 + 4 + 8 + 16 = 31 texts, 10571
    // pairs in all.
    const auto patterns = all("ab*?", 4), texts = all("ab", 4);
    for (const std::string& p : patterns) {
        put_string(TEXT2, p);
        for (const std::string& t : texts) {
            put_string(TEXT, t);
            const u32 want = reference_match(t.c_str(), p.c_str(), false) ? 1u : 0u;
            // ASSERT stops at the first mismatch; with EXPECT one fault could print thousands of
            // lines.
            ASSERT_EQ(gcall<entry::str_wildcard_match>(ctx, TEXT, TEXT2, 0u), want) << "'" << t << "' ~ '" << p << "'";
        }
    }
    struct Case {
        const char* text;
        const char* pat;
        u32 icase, want;
    };
    const Case cases[] = {
        {"abc", "a*c", 0, 1}, {"ac", "a*c", 0, 1},     {"ac", "a?c", 0, 0},       {"abc", "a**c", 0, 1},
        {"", "", 0, 1},       {"a", "", 0, 0},         {"Map_Town.LVL", "map_*.lvl", 1, 1},
        {"Map_Town.LVL", "map_*.lvl", 0, 0},           {"x", "*", 0, 1},          {"", "*", 0, 1},
    };
    for (const Case& c : cases) {
        put_string(TEXT, c.text);
        put_string(TEXT2, c.pat);
        EXPECT_EQ(gcall<entry::str_wildcard_match>(ctx, TEXT, TEXT2, c.icase), c.want) << c.text << " ~ " << c.pat;
    }
    // TEXT2 still holds "*" from the last case, so a null text is refused even by a pattern that
    // matches the empty text.
    EXPECT_EQ(gcall<entry::str_wildcard_match>(ctx, 0u, TEXT2, 0u), 0u);
    EXPECT_EQ(gcall<entry::str_wildcard_match>(ctx, TEXT, 0u, 0u), 0u);
    // Many stars against a long text that almost matches: a split-point search would try an
    // astronomic number of splits; the matcher answers at once.
    put_string(TEXT, std::string(3000, 'a'));
    // The text has no 'b', so the answer is settled only by the last symbol, after the stars
    // before it have found their letters.
    put_string(TEXT2, "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b");
    EXPECT_EQ(gcall<entry::str_wildcard_match>(ctx, TEXT, TEXT2, 0u), 0u);
}

TEST_F(StringParsersTest, DuplicatesComeFromOperatorNew) {
    // The copies are real allocations, so the heap must be in place before the first of them.
    use_real_heap();
    put_string(TEXT, "copy me");
    const u32 a = gcall<entry::str_dup>(ctx, TEXT);
    ASSERT_NE(a, 0u);
    EXPECT_NE(a, TEXT);
    EXPECT_GE(heap_block_size(a), 8u) << "room for the text and its terminator";
    EXPECT_EQ(get_string(a), "copy me");
    put_w(TEXT2, u"wide");
    const u32 w = gcall<entry::wstr_dup>(ctx, TEXT2);
    ASSERT_NE(w, 0u);
    // Four units and the terminator take 10 bytes; a size counted in characters would give 5.
    EXPECT_GE(heap_block_size(w), 10u);
    EXPECT_EQ(get_w(w), u"wide");
    // The list is compared in ascending address order, whichever copy got the lower block.
    // Equality also shows that no other block is left live.
    EXPECT_EQ(heap_live_blocks(), (std::vector<u32>{std::min(a, w), std::max(a, w)}));
    EXPECT_EQ(gcall<entry::str_dup>(ctx, 0u), 0u);
    EXPECT_EQ(gcall<entry::wstr_dup>(ctx, 0u), 0u);
    EXPECT_EQ(heap_live_blocks().size(), 2u) << "no copy of nothing";
}

TEST_F(StringParsersTest, Utf16ToUtf8) {
    struct Case {
        std::u16string text;
        i32 cap;
        std::vector<u8> want;  // bytes before the terminator
    };
    // The capacity is in bytes and includes the terminator; -1 means no limit. "A" and U+00E9 need
    // 1 + 2 + 1 = 4, so at 3 the second character is left out whole instead of being cut. U+07FF
    // and U+0800 stand on either side of the step from two bytes to three.
    const Case cases[] = {
        {u"A\u00E9", 3, {0x41}},
        {u"A\u00E9", 4, {0x41, 0xC3, 0xA9}},
        {u"A\u00E9\u20AC", -1, {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
        {u"\u07FF\u0800", 100, {0xDF, 0xBF, 0xE0, 0xA0, 0x80}},
        {u"\xD83D\xDE00", -1, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},  // each surrogate alone
        {u"abc", 1, {}},
        {u"", 8, {}},
    };
    for (const Case& c : cases) {
        put_w(TEXT, c.text);
        // Filled with a nonzero byte so that the zero checked after the text must have been
        // written by the routine.
        std::memset(gptr(OUT), 0x7E, 32);
        EXPECT_EQ(gcall<entry::wstr_to_utf8>(ctx, TEXT, OUT, (u32)c.cap), (u32)c.want.size());
        EXPECT_EQ(std::vector<u8>(gptr(OUT), gptr(OUT) + c.want.size()), c.want);
        EXPECT_EQ(rd8(OUT + (u32)c.want.size()), 0);
    }
    // No text: an empty result where there is room; capacity 0 writes nothing.
    wr8(OUT, 0x7E);
    EXPECT_EQ(gcall<entry::wstr_to_utf8>(ctx, 0u, OUT, 8u), 0u);
    EXPECT_EQ(rd8(OUT), 0);
    wr8(OUT, 0x7E);
    put_w(TEXT, u"abc");
    EXPECT_EQ(gcall<entry::wstr_to_utf8>(ctx, TEXT, OUT, 0u), 0u);
    EXPECT_EQ(rd8(OUT), 0x7E);
}

TEST_F(StringParsersTest, Utf8ToUtf16) {
    struct Case {
        std::vector<u8> text;
        i32 cap;
        std::u16string want;
    };
    // The capacity counts UTF-16 units with the terminator, so 3 holds "AB". For 0xF0 0x9F 0x98
    // the low four bits of the lead are 0, which gives (0x1F << 6) | 0x18 = 0x07D8; the 0x80 left
    // over is then a stray byte and becomes 0xFF80.
    const Case cases[] = {
        {{0x41}, -1, u"A"},
        {{0xC3, 0xA9}, -1, u"\u00E9"},
        {{0xE2, 0x82, 0xAC}, -1, u"\u20AC"},
        {{0x80, 0xBF, 0x7F}, -1, u"\xFF80\xFFBF\x007F"},  // stray continuation bytes sign-extend
        {{0xF0, 0x9F, 0x98, 0x80}, -1, u"\u07D8\xFF80"},  // 0xF0 leads three bytes
        {{0xED, 0xA0, 0xBD}, -1, u"\xD83D"},              // a lone surrogate comes back
        {{0x41, 0xE2, 0x82}, -1, u"A\xFFFD"},             // cut by the terminator
        {{0xC3}, -1, u"\xFFFD"},
        {{0x41, 0x42, 0x43}, 3, u"AB"},
        {{0x41, 0x42}, 2, u"A"},
        {{0x41}, 1, u""},
        {{}, 8, u""},
    };
    for (const Case& c : cases) {
        std::vector<u8> z = c.text;
        z.push_back(0);
        // 0xA9 is a continuation byte, so a decoder that stepped over the terminator inside a cut
        // sequence would produce extra units here.
        z.insert(z.end(), {0xA9, 0xA9, 0xA9, 0});  // after the terminator: never read
        put_bytes(TEXT, z.data(), (u32)z.size());
        for (u32 i = 0; i < 16; ++i) wr16(OUT + 2 * i, 0x7E7E);
        EXPECT_EQ(gcall<entry::utf8_to_wstr>(ctx, TEXT, OUT, (u32)c.cap), (u32)c.want.size()) << c.cap;
        EXPECT_EQ(get_w(OUT, 16), c.want) << c.cap;
        EXPECT_EQ(rd16(OUT + 2 * (u32)c.want.size()), 0) << c.cap;
    }
    wr16(OUT, 0x7E7E);
    put_string(TEXT, "abc");
    EXPECT_EQ(gcall<entry::utf8_to_wstr>(ctx, TEXT, OUT, 0u), 0u);
    EXPECT_EQ(rd16(OUT), 0x7E7E) << "capacity 0 leaves the buffer alone";
    // OUT still holds 0x7E7E, so the zero read next shows that a null text gets a terminator when
    // there is room for one.
    EXPECT_EQ(gcall<entry::utf8_to_wstr>(ctx, 0u, OUT, 4u), 0u);
    EXPECT_EQ(rd16(OUT), 0);
}

TEST_F(StringParsersTest, PathNormalise) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Both slashes become a backslash, a run becomes one, leading separators go and a trailing one
    // stays: "//a//b/" turns into "a\b\", length 4.
    const Case cases[] = {
        {"//a//b/", "a\\b\\"}, {"a/b\\c", "a\\b\\c"}, {"\\/x", "x"}, {"a\\\\/b", "a\\b"}, {"", ""}, {"plain", "plain"},
    };
    const u32 rec = OUT;
    for (const Case& c : cases) {
        put_string(TEXT, c.in);
        // The record holds the text's address, its length and its length with the terminator. The
        // two 99s must be replaced, also for "plain", whose text does not change.
        put_words(rec, {TEXT, 99, 99});
        gcall<entry::path_normalise>(ctx, rec);
        EXPECT_EQ(get_string(TEXT), c.out) << c.in;
        EXPECT_EQ(rd32(rec + 4), (u32)std::strlen(c.out)) << c.in;
        EXPECT_EQ(rd32(rec + 8), (u32)std::strlen(c.out) + 1) << c.in;
    }
    // With a null text the routine leaves both lengths as they were.
    put_words(rec, {0, 7, 8});
    gcall<entry::path_normalise>(ctx, rec);
    EXPECT_EQ(rd32(rec + 4), 7u);
    EXPECT_EQ(rd32(rec + 8), 8u);
}
}  // namespace

}  // namespace engine_string_parsers_unit_test
