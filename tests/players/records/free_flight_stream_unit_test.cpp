// The free-flight companion's stream pair on a real root companion and memory stream: a version
// word in front of the root companion's own stream, read back whatever the word holds.
#include <gtest/gtest.h>
#include "game/objects/entries.h"
#include "game/players/records/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/entities/companion/root_companion_fixture.h"

namespace players_free_flight_stream_unit_test {
namespace {
using namespace root_companion_test;

class FreeFlightStream : public RootCompanionFixture {
protected:
    void SetUp() override {
        RootCompanionFixture::SetUp();
        stream_test::install_stream_tables();
    }
};

TEST_F(FreeFlightStream, StreamRoundTrip) {
    const u32 a = make(520), b = make(521);
    set(a, companion::hit_factor, 2.5f);
    for (const u32 version : {0u, 1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(version);
        entry::free_flight_companion_version.set(version);
        stream_test::make_memstream(stream_test::STREAM, stream_test::BUF, 0x400);
        gcall<entry::free_flight_companion_write>(ctx, a, u32{stream_test::STREAM});
        const u32 written = get(u32{stream_test::STREAM}, memstream::position);
        EXPECT_EQ(rd32(stream_test::BUF), version);
        EXPECT_EQ(rd32(stream_test::BUF + 4), 1u) << "the root companion's own version";
        entry::free_flight_companion_version.set(version + 7);  // the reader never compares it
        set(b, companion::hit_factor, 0.0f);
        stream_test::make_memstream(stream_test::STREAM, stream_test::BUF, written, true);
        gcall<entry::free_flight_companion_read>(ctx, b, u32{stream_test::STREAM});
        EXPECT_EQ(get(u32{stream_test::STREAM}, memstream::position), written);
        EXPECT_EQ(get(b, companion::hit_factor), 2.5f);
    }
}
}  // namespace
}  // namespace players_free_flight_stream_unit_test
