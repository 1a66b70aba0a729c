#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <set>
#include <vector>
#include "game/libc/introsort.h"
#include "game/libc/libc.h"
#include "tests/support/guest_fixture.h"

namespace libc_sort_unit_test {
namespace {

namespace {
constexpr u32 CMP = 0x08900000;      // compares the signed words at a0 and a1
constexpr u32 CMP_RANDOM = 0x08900030;  // answers at random
constexpr u32 CMP_BELOW = 0x08900020;   // always "the first goes first": drives the sort into its heapsort
constexpr u32 ARR = 0x09000000;
constexpr u32 GUARD = 0x5A5A5A5A;

u32 g_calls = 0;
std::mt19937 g_rng(12345);

void cmp_words(CpuContext& ctx, u32) {
    ++g_calls;
    const i32 a = (i32)rd32(ctx.a0()), b = (i32)rd32(ctx.a1());
    ctx.v0() = (u32)((a > b) - (a < b));
    ctx.a2() = ctx.a3() = ctx.t0() = 0xBAD;  // comparators may clobber argument registers
}
void cmp_random(CpuContext& ctx, u32) {
    ++g_calls;
    ctx.v0() = (u32)((int)(g_rng() % 3) - 1);
}

void cmp_below(CpuContext& ctx, u32) {
    ++g_calls;
    ctx.v0() = 0xFFFFFFFFu;
}

class LibcSortTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        register_double(CMP, cmp_words);
        register_double(CMP_RANDOM, cmp_random);
        register_double(CMP_BELOW, cmp_below);
        g_calls = 0;
    }
    // Places the keys as elements of `size` bytes (key, then key ^ i payload words), with a
    // guard word on each side.
    void place(const std::vector<i32>& keys, u32 size) {
        put_word(ARR - 4, GUARD);
        for (u32 i = 0; i < keys.size(); ++i)
            for (u32 w = 0; w < size / 4; ++w)
                put_word(ARR + i * size + 4 * w, w == 0 ? (u32)keys[i] : (u32)keys[i] ^ w);
        put_word(ARR + (u32)keys.size() * size, GUARD);
    }
    std::vector<i32> keys_of(u32 n, u32 size) {
        std::vector<i32> k;
        for (u32 i = 0; i < n; ++i) {
            k.push_back((i32)rd32(ARR + i * size));
            for (u32 w = 1; w < size / 4; ++w) EXPECT_EQ(rd32(ARR + i * size + 4 * w), rd32(ARR + i * size) ^ w);
        }
        EXPECT_EQ(rd32(ARR - 4), GUARD);
        EXPECT_EQ(rd32(ARR + n * size), GUARD);
        return k;
    }
};
}  // namespace

TEST_F(LibcSortTest, SortsArraysOfAnySizeAndElementWidth) {
    std::mt19937 rng(7);
    for (u32 size : {4u, 12u})
        for (u32 n : {0u, 1u, 2u, 3u, 5u, 12u, 13u, 14u, 50u, 1000u}) {
            std::vector<i32> keys(n);
            for (auto& k : keys) k = (i32)(rng() % (n / 2 + 1)) - (i32)(n / 4);  // duplicates, negatives
            place(keys, size);
            const u32 saved_sp = ctx.sp();
            ctx.r[R_S3] = 0x3333;
            call_at(0x08B82A10, {ARR, n, size, CMP});
            EXPECT_EQ(ctx.sp(), saved_sp);
            EXPECT_EQ(ctx.r[R_S3], 0x3333u);
            std::sort(keys.begin(), keys.end());
            EXPECT_EQ(keys_of(n, size), keys) << n << " x " << size;
        }
}

TEST_F(LibcSortTest, OrderedAndEqualInputsStayFast) {
    const u32 n = 2000;
    std::vector<std::vector<i32>> inputs(3, std::vector<i32>(n));
    for (u32 i = 0; i < n; ++i) {
        inputs[0][i] = (i32)i;
        inputs[1][i] = (i32)(n - i);
        inputs[2][i] = 7;
    }
    for (auto& keys : inputs) {
        place(keys, 4);
        g_calls = 0;
        libc::qsort(ctx, ARR, n, 4, CMP);
        EXPECT_LT(g_calls, 20u * n * 11u / 10u);  // O(n log n), far below n^2 / 2
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys_of(n, 4), keys);
    }
}

TEST_F(LibcSortTest, InconsistentComparatorOnlyPermutes) {
    std::vector<i32> keys(700);
    for (u32 i = 0; i < keys.size(); ++i) keys[i] = (i32)i;
    place(keys, 4);
    libc::qsort(ctx, ARR, (u32)keys.size(), 4, CMP_RANDOM);
    std::vector<i32> got = keys_of((u32)keys.size(), 4);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, keys);
}

// Host records sorted through sort_like_qsort end exactly as the guest array does, equal keys
// in the same places (the payload says where each element started); with a comparator that
// answers at random, or one that always answers "first" (which ends in the heapsort), both run
// the same comparisons in the same order.
TEST_F(LibcSortTest, HostRecordsEndInTheOrderQsortLeaves) {
    struct Rec {
        i32 key;
        u32 from, pad;
    };
    std::mt19937 rng(11);
    enum class Answers { keys, random, below };
    for (const Answers mode : {Answers::keys, Answers::random, Answers::below})
        for (u32 n : {2u, 5u, 13u, 16u, 50u, 700u}) {
            std::vector<Rec> host(n);
            for (u32 i = 0; i < n; ++i) {
                host[i] = Rec{(i32)(rng() % (n / 3 + 1)), i, 0};
                put_words(ARR + 12 * i, {(u32)host[i].key, i, 0u});
            }
            g_rng.seed(99);
            g_calls = 0;
            libc::qsort(ctx, ARR, n, 12, mode == Answers::keys ? CMP : mode == Answers::random ? CMP_RANDOM : CMP_BELOW);
            const u32 guest_calls = g_calls;
            std::mt19937 answers(99);
            u32 host_calls = 0;
            libc::sort_like_qsort(host.data(), n, [&](const Rec& a, const Rec& b) {
                ++host_calls;
                if (mode == Answers::below) return true;
                return mode == Answers::random ? (int)(answers() % 3) - 1 < 0 : a.key < b.key;
            });
            EXPECT_EQ(host_calls, guest_calls) << n;
            for (u32 i = 0; i < n; ++i) {
                EXPECT_EQ(rd32(ARR + 12 * i), (u32)host[i].key) << n << " at " << i;
                EXPECT_EQ(rd32(ARR + 12 * i + 4), host[i].from) << n << " at " << i;
            }
        }
}

TEST_F(LibcSortTest, ArrayBeyondTheBlockEndIsLeftAlone) {
    const u32 base = 0x0FFFFFF0;
    put_words(base, {4, 3, 2, 1});
    libc::qsort(ctx, base, 8, 4, CMP);
    libc::qsort(ctx, ARR, 0x40000000, 4, CMP);  // count x size beyond the block
    EXPECT_EQ(g_calls, 0u);
    EXPECT_EQ(rd32(base), 4u);
}

TEST_F(LibcSortTest, BsearchFindsEveryElementAndNothingElse) {
    std::vector<i32> keys;
    for (i32 i = 0; i < 101; ++i) keys.push_back(2 * i);
    place(keys, 4);
    const u32 key = 0x09100000;
    for (i32 k = -1; k <= 203; ++k) {
        put_word(key, (u32)k);
        const u32 got = call(libc_bsearch, 0, {key, ARR, (u32)keys.size(), 4, CMP});
        if (k >= 0 && k <= 200 && k % 2 == 0)
            EXPECT_EQ(got, ARR + 4 * (u32)(k / 2)) << k;
        else
            EXPECT_EQ(got, 0u) << k;
    }
    put_word(key, 0);
    EXPECT_EQ(libc::bsearch(ctx, key, ARR, 0, 4, CMP), 0u);
}

TEST_F(LibcSortTest, RandCoversItsRangeWithoutRepeating) {
    // The game draws characters as 33 + rand() % 93: every one of them must come up.
    std::set<u32> values;
    std::set<u32> chars;
    for (int i = 0; i < 4000; ++i) {
        call(libc_rand, 0, {});
        EXPECT_LE(ctx.v0(), 0x7FFFFFFFu);
        values.insert(ctx.v0());
        chars.insert(33 + ctx.v0() % 93);
    }
    EXPECT_EQ(values.size(), 4000u);
    EXPECT_EQ(chars.size(), 93u);
}

}  // namespace
}  // namespace libc_sort_unit_test
