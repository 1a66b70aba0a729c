// Line editor keys on a UTF-16 line in guest memory: cursor moves, inserts, deletes, the
// capacity limit, the cursor-past-capacity resets, and the filtered key list.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace engine_line_editor_keys_test {

namespace {
constexpr u32 LINE = 0x08A00000u;
constexpr u32 CURSOR = 0x08A00400u;
constexpr u32 CODES = 0x08A00500u;
constexpr u32 FILTER = 0x08A10000u;
constexpr u32 CAP = 8;

std::vector<u32> g_filtered;

// Takes every code below 32 (the editor's backspace among them) for itself.
void filter_double(CpuContext& ctx, u32) {
    g_filtered.push_back(ctx.a0());
    ctx.v0() = ctx.a0() < 32 ? 1u : 0u;
}

class LineEditTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_filtered.clear();
        register_double(FILTER, filter_double);
    }
    void set_line(const std::u16string& s, u32 cursor) {
        for (u32 i = 0; i < 32; ++i) wr16(LINE + 2 * i, 0x7777);  // junk past the text
        for (u32 i = 0; i < s.size(); ++i) wr16(LINE + 2 * i, s[i]);
        wr16(LINE + 2 * (u32)s.size(), 0);
        wr32(CURSOR, cursor);
    }
    std::u16string line() {
        std::u16string s;
        for (u32 i = 0; i < 64 && rd16(LINE + 2 * i) != 0; ++i) s.push_back(rd16(LINE + 2 * i));
        return s;
    }
    u32 cursor() { return rd32(CURSOR); }
    void key(u32 code, u32 cap = CAP) { gcall<entry::line_edit_key>(ctx, code, LINE, cap, CURSOR); }
};

TEST_F(LineEditTest, KeysEditTheLineAroundTheCursor) {
    struct Case {
        const char* what;
        std::u16string before;
        u32 cursor, code;
        std::u16string after;
        u32 cursor_after;
    };
    const Case cases[] = {
        {"home", u"abc", 2, 292, u"abc", 0},
        {"end", u"abc", 1, 291, u"abc", 3},
        {"right", u"abc", 1, 295, u"abc", 2},
        {"right at end", u"abc", 3, 295, u"abc", 3},
        {"left", u"abc", 2, 293, u"abc", 1},
        {"left at start", u"abc", 0, 293, u"abc", 0},
        {"left past capacity", u"abc", CAP, 293, u"abc", 2},
        {"left past capacity, empty", u"", 9, 293, u"", 0xFFFFFFFFu},
        {"backspace middle", u"abcd", 2, 8, u"acd", 1},
        {"backspace end", u"abc", 3, 8, u"ab", 2},
        {"backspace at start", u"abc", 0, 8, u"abc", 0},
        {"backspace past the text", u"ab", 5, 8, u"ab", 4},
        {"backspace past capacity", u"abc", CAP, 8, u"", 0},
        {"delete middle", u"abcd", 1, 302, u"acd", 1},
        {"delete at end", u"abc", 3, 302, u"abc", 3},
        {"delete on empty", u"", 0, 302, u"", 0},
        {"delete past capacity", u"abc", 20, 302, u"", 0},
        {"insert middle", u"abc", 1, 'x', u"axbc", 2},
        {"insert at end", u"abc", 3, 'x', u"abcx", 4},
        {"insert at start", u"abc", 0, 'Z', u"Zabc", 1},
        {"insert high byte", u"", 0, 255, u"\u00FF", 1},
        {"insert digit", u"ab", 2, 352, u"ab0", 3},
        {"insert digit 9", u"ab", 0, 361, u"9ab", 1},
        {"insert past capacity", u"abc", CAP, 'q', u"q", 1},
        {"insert into C-2 characters", u"abcdef", 6, 'g', u"abcdefg", 7},
        {"insert into C-1 characters", u"abcdefg", 7, 'h', u"abcdefg", 7},
        {"insert into full line, middle", u"abcdefg", 2, 'h', u"abcdefg", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_line(c.before, c.cursor);
        key(c.code);
        EXPECT_TRUE(line() == c.after);
        EXPECT_EQ(cursor(), c.cursor_after);
    }
}

TEST_F(LineEditTest, CodesWithoutAnActionChangeNothing) {
    for (u32 code : {0u, 1u, 7u, 9u, 31u, 256u, 290u, 294u, 296u, 297u, 300u, 301u, 303u, 351u, 362u, 451u, 534u}) {
        set_line(u"abc", 1);
        key(code);
        EXPECT_TRUE(line() == u"abc") << code;
        EXPECT_EQ(cursor(), 1u) << code;
    }
}

TEST_F(LineEditTest, InsertBeyondTheTextLeavesAGapUnterminated) {
    // A cursor beyond the text but inside the capacity writes the character there, as the game
    // does; the text itself still ends at its old terminator.
    set_line(u"ab", 4);
    key('x');
    EXPECT_EQ(rd16(LINE + 8), u'x');
    EXPECT_EQ(cursor(), 5u);
    EXPECT_TRUE(line() == u"ab");
}

TEST_F(LineEditTest, LeftPastCapacityThenInsertRestartsTheLine) {
    set_line(u"", 9);
    key(293);
    EXPECT_EQ(cursor(), 0xFFFFFFFFu);
    key('k');
    EXPECT_TRUE(line() == u"k");
    EXPECT_EQ(cursor(), 1u);
}

TEST_F(LineEditTest, KeyListRunsThroughTheFilter) {
    set_line(u"ab", 2);
    const u16 codes[] = {'c', 8, 293, 'd', 0x200 + 361};
    put_bytes(CODES, codes, sizeof codes);
    gcall<entry::line_edit_apply_keys>(ctx, LINE, CAP, CURSOR, FILTER, CODES, 5u);
    EXPECT_EQ(g_filtered, (std::vector<u32>{'c', 8, 293, 'd', 0x200 + 361}));
    EXPECT_TRUE(line() == u"abdc");  // the backspace was taken by the filter
    EXPECT_EQ(cursor(), 3u);

    // Without a filter every code reaches the line.
    set_line(u"ab", 2);
    gcall<entry::line_edit_apply_keys>(ctx, LINE, CAP, CURSOR, 0u, CODES, 4u);
    EXPECT_TRUE(line() == u"adb");
    EXPECT_EQ(cursor(), 2u);

    // An empty list changes nothing (the platform's text hook it runs is an empty routine).
    set_line(u"ab", 1);
    g_filtered.clear();
    gcall<entry::line_edit_apply_keys>(ctx, LINE, CAP, CURSOR, FILTER, CODES, 0u);
    EXPECT_TRUE(g_filtered.empty());
    EXPECT_TRUE(line() == u"ab");
    EXPECT_EQ(cursor(), 1u);
}

TEST_F(LineEditTest, KeyListCountIsBoundedByGuestMemory) {
    // A list starting two codes before the end of guest memory with a huge count reads only
    // those two codes.
    const u32 tail = 0x0FFFFFFCu;
    wr16(tail, 'y');
    wr16(tail + 2, 'z');
    set_line(u"", 0);
    gcall<entry::line_edit_apply_keys>(ctx, LINE, CAP, CURSOR, 0u, tail, 0x7FFFFFFFu);
    EXPECT_TRUE(line() == u"yz");
}
}  // namespace

}  // namespace engine_line_editor_keys_test
