// The free-spot search and the single shape test on the paths that need no simulation world:
// without an entity, or with one that has no body, the wanted point comes back at once with
// the caller's orientation (or identity), and the shape test answers for missing inputs. The
// entity's team word holds the never-snap bit.
#include <gtest/gtest.h>
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/team_word.h"

namespace entities_free_spot_unit_test {
namespace {
constexpr u32 E = 0x09600000u, VT = 0x09600800u, P = 0x09601000u, OUT = 0x09601100u, ROT = 0x09601200u;

class FreeSpot : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        guest_fill(E, 0, 0x400);
        put_word(E, VT);
        put_words(VT - 16, {0x300, 0x200});  // the game-object part, then the simulation part (no body)
        team_word::mask_put(tbase::TEAM_BITS);
        team_word::give(ctx, E + 0x300, 4);  // never snaps
        put_float(P, 1.0f);
        put_float(P + 4, 2.0f);
        put_float(P + 8, 3.0f);
        guest_fill(OUT, 0xAB, 12);
    }
};

TEST_F(FreeSpot, WithoutAShapeTheWantedPointAndTheStartingOrientationComeBack) {
    for (const u32 entity : {0u, E}) {
        SCOPED_TRACE(entity);
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, (float)(i + 1));
        EXPECT_EQ(gcall<entry::companion_place_search>(ctx, entity, P, OUT, ROT, 1u), 1u);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(OUT + 4 * i), rdf(P + 4 * i));
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(ROT + 4 * i), (float)(i + 1)) << "the point was not moved: no turn";
    }
    // No orientation given: nothing to write it to, the position still comes back.
    guest_fill(OUT, 0, 12);
    EXPECT_EQ(gcall<entry::companion_place_search>(ctx, 0u, P, OUT, 0u, 0u), 1u);
    EXPECT_EQ(rdf(OUT + 8), 3.0f);
}

TEST_F(FreeSpot, TheShapeTestAnswersForMissingInputs) {
    EXPECT_EQ(gcall<entry::entity_shape_test>(ctx, E, 0u, ROT), 0u);
    EXPECT_EQ(gcall<entry::entity_shape_test>(ctx, E, P, 0u), 0u);
    EXPECT_EQ(gcall<entry::entity_shape_test>(ctx, 0u, P, ROT), 1u);
    EXPECT_EQ(gcall<entry::entity_shape_test>(ctx, E, P, ROT), 1u) << "no body";
}
}  // namespace
}  // namespace entities_free_spot_unit_test
