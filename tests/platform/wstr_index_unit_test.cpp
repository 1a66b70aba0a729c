// The platform layer's UTF-16 routines on a table of cases, and the disc index's sort and
// binary search on hand-made tables.
#include <string>
#include "game/platform/platform.h"
#include "tests/support/guest_fixture.h"

namespace platform_wstr_index_unit_test {

namespace {
constexpr u32 A = 0x08A00000u, B = 0x08A01000u, DST = 0x08A02000u;

class WstrTest : public GuestFixture {
protected:
    void put_w(u32 addr, const std::u16string& s) {
        for (size_t i = 0; i < s.size(); ++i) wr16(addr + 2 * (u32)i, s[i]);
        wr16(addr + 2 * (u32)s.size(), 0);
    }
};

TEST_F(WstrTest, ComparisonsFollowTheGameRules) {
    struct Case {
        const char* what;
        GuestFn fn;
        std::u16string a, b;
        u32 n;
        i32 want;
    };
    const Case cases[] = {
        {"cmp equal", wstr_cmp, u"abc", u"abc", 0, 0},
        {"cmp prefix", wstr_cmp, u"a", u"ab", 0, -0x62},
        {"cmp unsigned units", wstr_cmp, u"\xFFFF", u"a", 0, 0xFFFF - 0x61},
        {"icmp case", wstr_icmp, u"ABC", u"abc", 0, 0},
        {"icmp diff", wstr_icmp, u"ABD", u"abc", 0, 1},
        {"ncmp zero", wstr_ncmp, u"x", u"y", 0, 0},
        {"ncmp stops at n", wstr_ncmp, u"abcx", u"abcy", 3, 0},
        {"ncmp diff before n", wstr_ncmp, u"abx", u"aby", 5, 'x' - 'y'},
        {"nicmp", wstr_nicmp, u"ABCx", u"abcy", 3, 0},
        {"nicmp zero", wstr_nicmp, u"Q", u"r", 0, 0},
    };
    for (const Case& c : cases) {
        put_w(A, c.a);
        put_w(B, c.b);
        EXPECT_EQ((i32)call(c.fn, 0, {A, B, c.n}), c.want) << c.what;
    }
}

TEST_F(WstrTest, LengthChrCopyAndFind) {
    put_w(A, u"");
    EXPECT_EQ(call(wstr_len, 0, {A}), 0u);
    put_w(A, u"hello");
    EXPECT_EQ(call(wstr_len, 0, {A}), 5u);
    EXPECT_EQ(call(wstr_chr, 0, {A, 0}), 0u) << "the terminator is not found";
    put_w(A, u"xAy");
    EXPECT_EQ(call(wstr_chr, 0, {A, 0x10041}), A + 2) << "only the low 16 bits count";

    // ncopy: no terminator when n runs out; nothing written past the terminator otherwise.
    put_w(A, u"hello");
    for (u32 i = 0; i < 8; ++i) wr16(DST + 2 * i, 0x7777);
    call(wstr_ncopy, 0, {DST, A, 3});
    EXPECT_EQ(rd16(DST + 4), u'l');
    EXPECT_EQ(rd16(DST + 6), 0x7777);
    put_w(A, u"hi");
    call(wstr_ncopy, 0, {DST, A, 5});
    EXPECT_EQ(rd16(DST + 4), 0);
    EXPECT_EQ(rd16(DST + 6), 0x7777);
    EXPECT_EQ(call(wstr_copy, 0, {DST, A}), DST);

    struct Find {
        std::u16string text, pat;
        i32 at;  // unit index, -1 none
    };
    const Find finds[] = {{u"xabc", u"abc", 1}, {u"aab", u"ab", 1}, {u"aaab", u"aab", -1},
                          {u"abc", u"", -1},    {u"ab", u"abc", -1}, {u"", u"a", -1}, {u"zzb", u"b", 2}};
    for (const Find& f : finds) {
        put_w(A, f.text);
        put_w(B, f.pat);
        EXPECT_EQ(call(wstr_find, 0, {A, B}), f.at < 0 ? 0u : A + 2 * (u32)f.at) << (int)f.text.size();
    }
    EXPECT_EQ(call(wstr_find, 0, {0, B}), 0u);
}

// The index's hash slot reads the first word of the path as the hash, so the tests choose them.
constexpr u32 HASH_FN = 0x08900000u, HDR = 0x08A10000u, ENTRIES = 0x08A10100u, PATHS = 0x08A20000u;
void first_word_hash(CpuContext& ctx, u32) { ctx.v0() = rd32(ctx.a0()); }

class DiscIndexTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        register_double(HASH_FN, first_word_hash);
        wr32(entry::disc_index_hash_slot.addr, HASH_FN);
    }
    // Entries with the given hashes (paths "hash word + letter"), unsorted, one zero entry after.
    void build(std::initializer_list<u32> hashes) {
        u32 i = 0;
        for (u32 h : hashes) {
            const u32 p = PATHS + 16 * i, e = ENTRIES + 16 * i;
            wr32(p, h);
            wr32(p + 4, 0);
            wr32(e, h);
            wr32(e + 4, p);
            wr32(e + 8, 100 + i);
            wr32(e + 12, 0);
            ++i;
        }
        for (u32 k = 0; k < 16; k += 4) wr32(ENTRIES + 16 * i + k, 0);
        wr32(HDR, i);
        wr32(HDR + 4, ENTRIES);
        entry::disc_index_current.set(HDR);
    }
    u32 find(u32 h) {
        wr32(0x08A30000u, h);
        wr32(0x08A30004u, 0);
        return call(disc_index_find, 0, {0x08A30000u});
    }
};

TEST_F(DiscIndexTest, SortThenFindEveryEntry) {
    build({0xF0000000u, 5, 0x80000001u, 1, 0x7FFFFFFFu});
    call(disc_index_sort, 0, {HDR});
    u32 prev = 0;
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_GE(rd32(ENTRIES + 16 * i), prev) << "ascending unsigned order";
        prev = rd32(ENTRIES + 16 * i);
    }
    for (u32 h : {0xF0000000u, 5u, 0x80000001u, 1u, 0x7FFFFFFFu}) {
        const u32 e = find(h);
        ASSERT_NE(e, 0u) << h;
        EXPECT_EQ(rd32(e), h);
    }
    EXPECT_EQ(find(3), 0u);
    EXPECT_EQ(find(0xFFFFFFFFu), 0u);
}

TEST_F(DiscIndexTest, SmallAndMissingTablesEndTheSearch) {
    build({});
    EXPECT_EQ(find(0), 0u) << "the zero entry has no path";
    EXPECT_EQ(find(7), 0u);
    build({9});
    EXPECT_EQ(find(1), 0u) << "below the only entry: the signed bound ends the search";
    EXPECT_NE(find(9), 0u);
    entry::disc_index_current.set(0);
    EXPECT_EQ(find(9), 0u);
    EXPECT_EQ(call(disc_index_find_hash, 0, {9}), 0u);
}
}  // namespace

}  // namespace platform_wstr_index_unit_test
