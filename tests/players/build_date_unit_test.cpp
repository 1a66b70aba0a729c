// The build-date day count: the reference record the statics fill, dates on both sides of it
// (counted against Python's calendar), a text that does not parse, and the two class files'
// colour statics.
#include <gtest/gtest.h>
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/platform/platform.h"
#include "game/players/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/date_image.h"
#include "tests/support/guest_fixture.h"

namespace players_build_date_unit_test {
namespace {
namespace dt = date_time;
constexpr u32 NAMES = 0x09000000u;

class BuildDate : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        put_date_parser_image(NAMES);
    }
};

TEST_F(BuildDate, StaticsFillTheReferenceRecord) {
    wr8(entry::build_date_reference + 5, 0x77);
    gcall<entry::build_date_statics_ctor>(ctx);
    const u32 r = entry::build_date_reference;
    EXPECT_EQ(get(r, dt::year), 2008u);
    EXPECT_EQ(get(r, dt::month0), 8u);
    EXPECT_EQ(get(r, dt::day0), 16u);
    EXPECT_EQ(get(r, dt::hour), 0u);
    EXPECT_EQ(get(r, dt::minute), 0u);
    EXPECT_EQ(get(r, dt::second), 0u);
    // Any other pair than the construct one leaves the record alone.
    set(r, dt::year, u16{1999});
    gcall<entry::build_date_statics>(ctx, 0u, 0xFFFFu);
    gcall<entry::build_date_statics>(ctx, 1u, 0x1234u);
    EXPECT_EQ(get(r, dt::year), 1999u);
}

TEST_F(BuildDate, DaysPastTheReferenceFollowTheCalendar) {
    gcall<entry::build_date_statics_ctor>(ctx);
    // Days from 16 September 2008 by Python's datetime; an earlier date counts 0, and so does a
    // text that is not a date.
    struct Case {
        const char* text;
        u32 days;
    };
    const Case cases[] = {
        {"September 16 2008", 0}, {"September 17 2008", 1}, {"January 1 2009", 107},   {"March 1 2012", 1262},
        {"December 31 2010", 836}, {"February 29 2024", 5644}, {"August 16 2008", 0},  {"Smarch 1 2009", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        put_string(entry::build_date_text, c.text);
        EXPECT_EQ(gcall<entry::build_date_days>(ctx), c.days) << c.text;
    }
}

TEST_F(BuildDate, ClassFileStaticsScaleTheirColours) {
    entry::switch_node_colour_scale.set(0.5f);
    entry::tinted_item_colour_scale.set(2.0f);
    gcall<entry::switch_node_statics_ctor>(ctx);
    gcall<entry::tinted_item_statics_ctor>(ctx);
    const float want[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 255, 255};
    for (u32 i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(rdf(entry::switch_node_colours + 4 * i), want[i] * 0.5f) << i;
        EXPECT_FLOAT_EQ(rdf(entry::tinted_item_colours + 4 * i), want[i] * 2.0f) << i;
    }
}
}  // namespace
}  // namespace players_build_date_unit_test
