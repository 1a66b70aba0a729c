// Handing out functions without a known entry, and stand-ins for placeholders without one.
#include <gtest/gtest.h>
#include "game/console/entries.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace {
void answer_77(CpuContext& ctx, u32) { ctx.v0() = 77; }
}  // namespace

class EntryAddress : public GuestFixture {};

TEST_F(EntryAddress, UnknownEntryIsFoundWhereItIsRegistered) {
    // A known entry is its own address; an unknown one is 0 until someone registers it.
    EXPECT_EQ(guest_entry_address(entry::mem_alloc), entry::mem_alloc.addr);
    EXPECT_EQ(guest_entry_address(entry::movie_ring_callback), 0u);
    register_double(0x08910400u, movie_ring_callback);
    EXPECT_EQ(guest_entry_address(entry::movie_ring_callback), 0x08910400u);
}

TEST_F(EntryAddress, PlaceholderWithoutEntryTakesAStandIn) {
    EXPECT_FALSE(guest_placeholder_stand_in("no_such_placeholder", answer_77));
    ASSERT_TRUE(guest_placeholder_stand_in("console_style_float_1", answer_77));
    EXPECT_EQ(gcall<entry::console_style_float_1>(ctx), 77u);
    guest_placeholder_stand_in("console_style_float_1", nullptr);
    EXPECT_EQ(gcall<entry::console_style_float_1>(ctx), 0u);
}

TEST_F(EntryAddress, BuiltFunctionWithoutEntryTakesAStandInOnlyWhileSet) {
    entry::umd_ready.set(1);
    EXPECT_EQ(gcall<entry::umd_ready_get>(ctx), 1u);
    stand_in(entry::umd_ready_get, answer_77);
    EXPECT_EQ(gcall<entry::umd_ready_get>(ctx), 77u);
    guest_unknown_entry_stand_in(entry::umd_ready_get.fn, nullptr);
    EXPECT_EQ(gcall<entry::umd_ready_get>(ctx), 1u);
}
