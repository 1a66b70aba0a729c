// The console-variable driver's edits: unforced ones are held back to one per send interval on
// the machine serving the session (a clock that went back sends at once), forced ones and those
// of a client are never held back; the time of the last edit shows what went out.
#include <gtest/gtest.h>
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/guest_fixture.h"

namespace sequence_objects_console_driver_unit_test {
namespace {
constexpr u32 DRIVER = 0x09200000u;
constexpr u32 LAST_SEND = 72;

class ConsoleDriver : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        net_message_pool_open(8);
        guest_fill(DRIVER, 0, 0x80);
        set(DRIVER, oroot::id, 7001u);
        entry::console_driver_send_interval.set(1.0f);  // in place of the image's constant
    }
    float send_at(float now, bool forced) {
        entry::game_time.set(now);
        gcall<entry::console_driver_send_set>(ctx, DRIVER, 2.0f, forced ? 1u : 0u);
        return rdf(DRIVER + LAST_SEND);
    }
};

TEST_F(ConsoleDriver, UnforcedEditsAreRateLimitedOnTheServer) {
    entry::session_server_flag.set(1);
    EXPECT_EQ(send_at(10.0f, false), 10.0f);
    EXPECT_EQ(send_at(10.5f, false), 10.0f);  // held back
    EXPECT_EQ(send_at(10.5f, true), 10.5f);   // forced
    EXPECT_EQ(send_at(11.5f, false), 11.5f);  // a whole interval later
    EXPECT_EQ(send_at(9.0f, false), 9.0f);    // the clock went back
    entry::session_server_flag.set(0);
    EXPECT_EQ(send_at(9.1f, false), 9.1f);    // a client is never held back
}
}  // namespace
}  // namespace sequence_objects_console_driver_unit_test
