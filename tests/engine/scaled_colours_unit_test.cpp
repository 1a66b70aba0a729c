// The three colours a file's static initialiser makes from a scale constant of the image: made at
// once where the scale is known or where the table lies in the image (whose own code may read it),
// an unknown scale stopping there; a table of ours whose scale is not known waits, and its reader
// makes the values or stops naming the scale.
#include <gtest/gtest.h>
#include <string>
#include "game/engine/engine.h"
#include "tests/support/guest_fixture.h"

namespace engine_scaled_colours_unit_test {
namespace {

// Scratch places for a table and its scale: one below the image (where the state area keeps a
// table of ours), one inside the image's data.
constexpr u32 OURS = 0x08800F00u, IN_IMAGE = 0x08C00000u, SCALE = 0x09B00000u;
const GuestVar<float> kScale{SCALE, "test_scale"};
const float kComponents[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 255, 255};
const std::string kStop = "constant: test_scale is read, but its value in the game image is not known yet";

class ScaledColours : public GuestFixture {};

TEST_F(ScaledColours, AKnownScaleMakesTheColoursAtOnceWhereverTheTableLies) {
    for (u32 table : {OURS, IN_IMAGE}) {
        SCOPED_TRACE(table);
        wrf(SCALE, 0.25f);
        store_scaled_colours(table, kScale);
        for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(table + 4 * i), kComponents[i] * 0.25f) << i;
        EXPECT_EQ(scaled_colours(table, kScale), table);
    }
}

TEST_F(ScaledColours, AnUnknownScaleStopsAtTheFillOfATableInTheImage) {
    guest_constant_mark_unknown(kScale);
    EXPECT_EQ(fatal_message_of([&] { store_scaled_colours(IN_IMAGE, kScale); }), kStop);
}

TEST_F(ScaledColours, ATableOfOursWaitsForAnUnknownScaleAndItsReaderStopsNamingIt) {
    guest_constant_mark_unknown(kScale);
    EXPECT_EQ(fatal_message_of([&] { store_scaled_colours(OURS, kScale); }), "");
    for (u32 off = 0; off < SCALED_COLOURS_BYTES; off += 4) EXPECT_EQ(rd32(OURS + off), GUEST_UNKNOWN_WORD) << off;
    EXPECT_EQ(fatal_message_of([&] { scaled_colours(OURS, kScale); }), kStop);
    // Where the scale is there by the time a reader needs the colours, the reader makes them.
    wrf(SCALE, 2.0f);
    EXPECT_EQ(scaled_colours(OURS, kScale), OURS);
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(OURS + 4 * i), kComponents[i] * 2.0f) << i;
}

}  // namespace
}  // namespace engine_scaled_colours_unit_test
