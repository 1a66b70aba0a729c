// The platform layer's UTF-16 routines on a table of cases, and the disc index's sort and
// binary search on hand-made tables.
#include <string>
#include "game/platform/platform.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace platform_wstr_index_unit_test {

namespace {
constexpr u32 A = 0x08A00000u, B = 0x08A01000u, DST = 0x08A02000u;

class WstrTest : public GuestFixture {
protected:
    // Writes the units and then a terminator, so a short string is cut off properly even where a
    // longer one stood before.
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
    // The wanted values are exact differences, not just signs. For the prefix case the terminator
    // meets 'b', giving 0 - 0x62. Read as signed, 0xFFFF would be -1 and its row would come out
    // negative. The cmp and icmp rows pass n as 0 and still compare, so n has no say there.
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
    // 0x10041 cut to 16 bits is 0x41, 'A', which is unit 1 and so 2 bytes in.
    EXPECT_EQ(call(wstr_chr, 0, {A, 0x10041}), A + 2) << "only the low 16 bits count";

    // ncopy: no terminator when n runs out; nothing written past the terminator otherwise.
    put_w(A, u"hello");
    // The 0x7777 filler shows which units a copy left alone.
    for (u32 i = 0; i < 8; ++i) wr16(DST + 2 * i, 0x7777);
    call(wstr_ncopy, 0, {DST, A, 3});
    EXPECT_EQ(rd16(DST + 4), u'l');
    EXPECT_EQ(rd16(DST + 6), 0x7777);
    put_w(A, u"hi");
    // With n at 5, "hi" fills units 0 and 1 and the terminator unit 2. Unit 3 keeps its filler, so
    // the rest is not padded with zeros as wcsncpy would do.
    call(wstr_ncopy, 0, {DST, A, 5});
    EXPECT_EQ(rd16(DST + 4), 0);
    EXPECT_EQ(rd16(DST + 6), 0x7777);
    EXPECT_EQ(call(wstr_copy, 0, {DST, A}), DST);

    struct Find {
        std::u16string text, pat;
        i32 at;  // unit index, -1 none
    };
    // The "aaab" row expects none although "aab" stands at unit 1. The rows fit a search that,
    // after a mismatch, goes on from the unit that failed and does not back up: "aab" with "ab"
    // still matches at 1. An empty pattern also finds nothing.
    const Find finds[] = {{u"xabc", u"abc", 1}, {u"aab", u"ab", 1}, {u"aaab", u"aab", -1},
                          {u"abc", u"", -1},    {u"ab", u"abc", -1}, {u"", u"a", -1}, {u"zzb", u"b", 2}};
    for (const Find& f : finds) {
        put_w(A, f.text);
        put_w(B, f.pat);
        EXPECT_EQ(call(wstr_find, 0, {A, B}), f.at < 0 ? 0u : A + 2 * (u32)f.at) << (int)f.text.size();
    }
    EXPECT_EQ(call(wstr_find, 0, {0, B}), 0u);
}

// The index's name hash is the layer's own, reached through the image's hash word as in a real
// run; the tests pick their paths by the hashes they need.
constexpr u32 HDR = 0x08A10000u, ENTRIES = 0x08A10100u, PATHS = 0x08A20000u, PATH_ROOM = 32;

class DiscIndexTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The lookup calls its hash through this slot, so it must be filled before any search.
        image_table_put(entry::disc_index_hash_slot.addr, {guest_entry_address(entry::hash_string)});
        for (u32 i = 0; i < CANDIDATES; ++i) {
            put_string(path(i), "disc0:/file" + std::to_string(i));
            // Hashes come from the same routine the lookup uses, so no hash value is written into
            // the tests.
            hashes[i] = call(hash_string, 0, {path(i)});
        }
    }
    static constexpr u32 CANDIDATES = 64;
    u32 hashes[CANDIDATES] = {};
    static u32 path(u32 i) { return PATHS + PATH_ROOM * i; }
    // The first candidate whose hash passes `test` and is not in `taken`.
    template <class F>
    u32 pick(F test, std::initializer_list<u32> taken = {}) {
        for (u32 i = 0; i < CANDIDATES; ++i) {
            bool used = false;
            for (u32 t : taken) used = used || t == i;
            if (!used && test(hashes[i])) return i;
        }
        // Reports the failure without stopping, since gtest's fatal form can't be used in a
        // function that returns a value.
        ADD_FAILURE() << "no candidate path fits";
        return 0;
    }
    // Entries for the given candidates, in that (unsorted) order, one zero entry after.
    void build(std::initializer_list<u32> picks) {
        u32 i = 0;
        for (u32 c : picks) {
            // An entry is 16 bytes: the hash, the path's address, a number that differs per entry,
            // and 0.
            const u32 e = ENTRIES + 16 * i;
            wr32(e, hashes[c]);
            wr32(e + 4, path(c));
            wr32(e + 8, 100 + i);
            wr32(e + 12, 0);
            ++i;
        }
        for (u32 k = 0; k < 16; k += 4) wr32(ENTRIES + 16 * i + k, 0);
        // The header holds the entry count and then the table's address.
        wr32(HDR, i);
        wr32(HDR + 4, ENTRIES);
        entry::disc_index_current.set(HDR);
    }
    u32 find(u32 c) { return call(disc_index_find, 0, {path(c)}); }
};

TEST_F(DiscIndexTest, SortThenFindEveryEntry) {
    // Hashes on both sides of the top bit, so a signed comparison would misplace some.
    const auto high = [](u32 h) { return h >= 0x80000000u; };
    const auto low = [](u32 h) { return h < 0x80000000u; };
    // High and low picks can't collide, so each list names only earlier picks from its own side.
    // Starting with a high hash before a low one guarantees the table is unsorted.
    const u32 a = pick(high), b = pick(low), c = pick(high, {a}), d = pick(low, {b}), e = pick(low, {b, d});
    const u32 absent = pick([](u32) { return true; }, {a, b, c, d, e});
    build({a, b, c, d, e});
    call(disc_index_sort, 0, {HDR});
    u32 prev = 0;
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_GE(rd32(ENTRIES + 16 * i), prev) << "ascending unsigned order";
        prev = rd32(ENTRIES + 16 * i);
    }
    for (u32 k : {a, b, c, d, e}) {
        const u32 found = find(k);
        ASSERT_NE(found, 0u) << k;
        // The search returns the entry's address; the path word at +4 proves it is the right entry
        // and not just some entry.
        EXPECT_EQ(rd32(found + 4), path(k));
    }
    EXPECT_EQ(find(absent), 0u);
}

TEST_F(DiscIndexTest, SmallAndMissingTablesEndTheSearch) {
    const u32 only = pick([](u32 h) { return h >= 0x40000000u; });
    // Needs a hash strictly under the single entry's, so that the search has to step to its left.
    const u32 below = pick([&](u32 h) { return h < hashes[only]; }, {only});
    build({});
    EXPECT_EQ(find(only), 0u) << "an empty index finds nothing";
    build({only});
    // With one entry the upper bound goes from 0 to -1; held as unsigned it would become
    // 0xFFFFFFFF and the search would run on past the table.
    EXPECT_EQ(find(below), 0u) << "below the only entry: the signed bound ends the search";
    EXPECT_NE(find(only), 0u);
    entry::disc_index_current.set(0);
    EXPECT_EQ(find(only), 0u);
    // Looks up by hash directly, so the case of no current index is checked on this entry point as
    // well.
    EXPECT_EQ(call(disc_index_find_hash, 0, {hashes[only]}), 0u);
}
}  // namespace

}  // namespace platform_wstr_index_unit_test
