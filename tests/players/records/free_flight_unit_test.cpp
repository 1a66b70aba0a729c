// The free-flight entity's small operations: the overlay toggle read through its input mapping,
// and the body rebuild's cases that leave the body alone.
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/platform/entries.h"
#include "game/players/records/entries.h"
#include "tests/support/guest_fixture.h"

namespace players_free_flight_unit_test {
namespace {
constexpr u32 E = 0x09040000u, MAPPING = 0x09041000u;
u32 g_rebuilt = 0;

class FreeFlight : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        g_rebuilt = 0;
        guest_fill(E, 0, 0x310);
        stand_in(entry::world_object_body_rebuild, [](CpuContext& c, u32) { g_rebuilt = c.a0(); });
    }
};

TEST_F(FreeFlight, OverlayToggleComesFromTheInputMapping) {
    EXPECT_EQ(gcall<entry::entity_state_test>(ctx, u32{E}), 0u) << "no mapping before the control ran";
    put_word(E + 68, MAPPING);
    for (u8 v : {u8{0}, u8{1}, u8{0xFF}}) {
        wr8(MAPPING + 109, v);
        EXPECT_EQ(gcall<entry::entity_state_test>(ctx, u32{E}), u32{v});
    }
}

// Without a body, or with the owner's keep-state bit, only the world object's rebuild runs (a
// mark of body 0 would reach the simulation with no body at all).
TEST_F(FreeFlight, BodyRebuildLeavesAKeptOrMissingBodyAlone) {
    for (u32 flags : {0u, 0x200u}) {
        put_word(E + 40, flags == 0 ? 0u : 0x1234u);
        put_word(E + 52, flags);
        gcall<entry::free_flight_body_rebuild>(ctx, u32{E});
        EXPECT_EQ(g_rebuilt, E) << flags;
    }
}
}  // namespace
}  // namespace players_free_flight_unit_test
