// The free-flight companion's stream pair (a version word in front of the companion base's
// state, read back whatever the word holds) and its body set-up.
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/players/records/entries.h"
#include "tests/engine/stream_fixture.h"

namespace players_free_flight_companion_unit_test {
namespace {
using namespace stream_test;
constexpr u32 C = 0x09040000u, MEM = 0x09041000u, VT = 0x09042000u, DESCRIBE = 0x09043000u;
u32 g_read_state = 0, g_rebuilt = 0;

class FreeFlightCompanion : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        g_read_state = g_rebuilt = 0;
        // The companion base's state: one word, its +100.
        stand_in(entry::companion_write_b, [](CpuContext& c, u32) { gcall<entry::stream_write_u32>(c, c.a1(), rd32(c.a0() + 100)); });
        stand_in(entry::companion_read_b, [](CpuContext& c, u32) {
            GuestFrame f(c, 4);
            gcall<entry::stream_read_u32>(c, c.a1(), f.at(0));
            g_read_state = rd32(f.at(0));
        });
    }
};

TEST_F(FreeFlightCompanion, StreamRoundTrip) {
    put_word(C + 100, 0xC0FFEEu);
    for (u32 version : {0u, 1u, 0xFFFFFFFFu}) {
        entry::free_flight_companion_version.set(version);
        make_memstream(STREAM, MEM, 64);
        gcall<entry::free_flight_companion_write>(ctx, u32{C}, u32{STREAM});
        EXPECT_EQ(get(STREAM, memstream::position), 8u);
        EXPECT_EQ(rd32(MEM), version);
        entry::free_flight_companion_version.set(version + 7);  // the reader never compares it
        make_memstream(STREAM, MEM, 8, true);
        g_read_state = 0;
        gcall<entry::free_flight_companion_read>(ctx, u32{C}, u32{STREAM});
        EXPECT_EQ(get(STREAM, memstream::position), 8u) << version;
        EXPECT_EQ(g_read_state, 0xC0FFEEu) << version;
    }
}

TEST_F(FreeFlightCompanion, BodySetupWithoutABodyOnlyRebuilds) {
    guest_fill(C, 0, 0x200);
    put_word(C, VT);
    put_word(VT - 12, 0x150);  // the base holding the body handle at its +4
    // The companion base's rebuild asks the class for its body's description; with no handle
    // map no body comes of it, and the set-up stops there.
    register_double(DESCRIBE, [](CpuContext& c, u32) { g_rebuilt = c.a0(), c.v0() = 0; });
    put_word(VT + 0x70, DESCRIBE);
    gcall<entry::free_flight_companion_body_setup>(ctx, u32{C});
    EXPECT_EQ(g_rebuilt, C);
    EXPECT_EQ(rd32(C + 0x150 + 4), 0u);
}
}  // namespace
}  // namespace players_free_flight_companion_unit_test
