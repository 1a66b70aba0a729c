// The guest integer idioms: shifts modulo 32, wrapping signed sums and products, division that
// never traps; and the toolkit's reusable host work lists.
#include <gtest/gtest.h>
#include <cstdint>
#include "game/toolkit/arith.h"
#include "game/toolkit/scratch.h"

TEST(GuestArith, ShiftsTakeTheAmountModulo32) {
    EXPECT_EQ(guest_sll(1u, 33u), 2u);
    EXPECT_EQ(guest_srl(0x80000000u, 63u), 1u);
    EXPECT_EQ(guest_sra(0x80000000u, 16u), 0xFFFF8000u);
    EXPECT_EQ(guest_sra(0x40000000u, 32u + 30u), 1u);
    EXPECT_EQ(guest_sll(0xFFFFFFFFu, 32u), 0xFFFFFFFFu);
}

TEST(GuestArith, SignedSumsAndProductsWrap) {
    EXPECT_EQ(guest_add_i32(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(guest_mul_i32(0x10000, 0x10000), 0);
    EXPECT_EQ(guest_mul_i32(-3, 7), -21);
}

TEST(GuestArith, DivisionCoversTheTrappingCases) {
    struct Case {
        i32 a, b, q, r;
    };
    const Case cases[] = {
        {7, 2, 3, 1},   {-7, 2, -3, -1}, {7, -2, -3, 1},        {5, 0, 0, 5},
        {INT32_MIN, -1, INT32_MIN, 0},   {INT32_MIN, 1, INT32_MIN, 0}, {-5, 0, 0, -5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guest_div_i32(c.a, c.b), c.q) << c.a << "/" << c.b;
        EXPECT_EQ(guest_rem_i32(c.a, c.b), c.r) << c.a << "%" << c.b;
    }
    EXPECT_EQ(guest_divu(0xFFFFFFFFu, 2u), 0x7FFFFFFFu);
    EXPECT_EQ(guest_remu(0xFFFFFFFFu, 10u), 5u);
    EXPECT_EQ(guest_divu(9u, 0u), 0u);
    EXPECT_EQ(guest_remu(9u, 0u), 9u);
}

// Work lists: a list made while another is live gets storage of its own (a routine entered again
// through a guest callback keeps its outer list intact), and a list made after one was given
// back takes that one's storage, empty.
TEST(ToolkitScratch, NestedListsAreSeparateAndStorageComesBack) {
    const u32* outer_storage = nullptr;
    {
        ScratchList<u32> outer;
        outer->assign({1, 2, 3});
        {
            ScratchList<u32> inner;
            EXPECT_TRUE(inner->empty());
            inner->assign(100, 7u);
            EXPECT_NE(inner->data(), outer->data());
        }
        EXPECT_EQ(*outer, (std::vector<u32>{1, 2, 3}));
        outer->resize(1000);
        outer_storage = outer->data();
    }
    ScratchList<u32> again;
    EXPECT_TRUE(again->empty());
    EXPECT_GE(again->capacity(), 1000u);
    EXPECT_EQ(again->data(), outer_storage);
}
