// The three colours a file's static initialiser makes from a scale constant of the image, as one
// table or as three rows each at a place of its own: made at once where the scale is known or where
// the colours lie in the image (whose own code may read them; one of three rows there is enough),
// an unknown scale stopping there; colours of ours whose scale is not known wait, and their reader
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

// Three rows apart from one another, as a file keeps them: each row's own colour.
constexpr u32 ROW_GAP = 0x40u;
const ScaledColour kWhich[3] = {ScaledColour::blue_grey, ScaledColour::red, ScaledColour::white};
void expect_row(u32 row, u32 c, float k) {
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(row + 4 * i), kComponents[4 * c + i] * k) << c << " " << i;
}
void expect_waiting(u32 row) {
    for (u32 off = 0; off < SCALED_COLOUR_BYTES; off += 4) EXPECT_EQ(rd32(row + off), GUEST_UNKNOWN_WORD) << off;
}

TEST_F(ScaledColours, AKnownScaleMakesThreeRowsAtOnceWhereverTheyLie) {
    for (u32 first : {OURS, IN_IMAGE}) {
        SCOPED_TRACE(first);
        wrf(SCALE, 0.25f);
        const u32 rows[3] = {first, first + ROW_GAP, first + 2 * ROW_GAP};
        store_scaled_colours(rows[0], rows[1], rows[2], kScale);
        for (u32 c = 0; c < 3; ++c) {
            expect_row(rows[c], c, 0.25f);
            EXPECT_EQ(scaled_colour(rows[c], kWhich[c], kScale), rows[c]);
        }
        // Nothing between the rows is written.
        EXPECT_EQ(rd32(first + SCALED_COLOUR_BYTES), 0u);
    }
}

// One row in the image is enough for the image's code to read the colours: all three are made at
// once, and an unknown scale stops there.
TEST_F(ScaledColours, AnUnknownScaleStopsAtAFillOfThreeRowsWhereOneLiesInTheImage) {
    guest_constant_mark_unknown(kScale);
    for (u32 c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        u32 rows[3] = {OURS, OURS + ROW_GAP, OURS + 2 * ROW_GAP};
        rows[c] = IN_IMAGE;
        EXPECT_EQ(fatal_message_of([&] { store_scaled_colours(rows[0], rows[1], rows[2], kScale); }), kStop);
    }
}

// Three rows of ours wait; a row's reader makes that row alone where the scale is there by then.
TEST_F(ScaledColours, ThreeRowsOfOursWaitForAnUnknownScaleAndEachRowsReaderMakesItsOwn) {
    guest_constant_mark_unknown(kScale);
    const u32 rows[3] = {OURS, OURS + ROW_GAP, OURS + 2 * ROW_GAP};
    EXPECT_EQ(fatal_message_of([&] { store_scaled_colours(rows[0], rows[1], rows[2], kScale); }), "");
    for (u32 row : rows) expect_waiting(row);
    EXPECT_EQ(fatal_message_of([&] { scaled_colour(rows[1], ScaledColour::red, kScale); }), kStop);
    wrf(SCALE, 2.0f);
    EXPECT_EQ(scaled_colour(rows[1], ScaledColour::red, kScale), rows[1]);
    expect_row(rows[1], 1, 2.0f);
    expect_waiting(rows[0]);
    expect_waiting(rows[2]);
    EXPECT_EQ(scaled_colour(rows[2], ScaledColour::white, kScale), rows[2]);
    expect_row(rows[2], 2, 2.0f);
    expect_waiting(rows[0]);
}

}  // namespace
}  // namespace engine_scaled_colours_unit_test
