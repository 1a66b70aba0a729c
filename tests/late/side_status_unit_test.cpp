// The side component status: the state word and what a lost or beaten side brings, the
// 16-bit mask that carries the standing flags, and the side part of the session record.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/late/sides/entries.h"
#include "game/players/records/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/events/entries.h"
#include "tests/support/guest_fixture.h"

namespace late_side_status_unit_test {
namespace {
constexpr u32 REC = 0x09400000u;
std::vector<std::string> g_events;

class SideStatus : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_events.clear();
        register_double(entry::side_event_for_object, [](CpuContext& c, u32) {
            g_events.push_back(std::to_string(c.a0()) + " " + std::to_string(c.a1()) + " " + std::to_string(c.a2()));
        });
        entry::session_game_type.set(0);
        reset_sides();
    }
    void reset_sides() {
        g_events.clear();
        for (u32 s = 0; s < 3; ++s) {
            wr32(entry::side_status + 4 * s, 0);
            wr32(entry::side_level_min + 4 * s, 100);
        }
    }
    u32 state(u32 side) { return rd32(entry::side_status + 4 * side); }
    u32 level_min(u32 side) { return rd32(entry::side_level_min + 4 * side); }
    u8 flag(u32 i) { return rd8(entry::side_component_flags + i); }
};

// State 1 zeroes the side's lower level and the session option byte; state 2 raises the beaten
// event for the other side without an object; a side past the third is ignored.
TEST_F(SideStatus, StateWordsAndTheirFollowUps) {
    struct Case {
        const char* what;
        u32 value, side;
        u32 state_after, level_min_after;
        u8 option_after;
        std::string event;
    } cases[] = {
        {"lost", 1, 1, 1, 0, 0, ""},
        {"beaten", 2, 0, 2, 100, 1, std::to_string(0xEF8E72B3u) + " 1 0"},
        {"plain", 5, 2, 5, 100, 1, ""},
        {"no such side", 1, 3, 0, 100, 1, ""},
    };
    for (const Case& c : cases) {
        reset_sides();
        entry::option_switch_b.set(1);
        entry::side_component_mask.set(0xFFFF);  // the word after the three state words
        gcall<entry::side_state_set>(ctx, c.value, c.side);
        EXPECT_EQ(entry::side_component_mask.get(), 0xFFFFu) << c.what;
        const u32 s = c.side < 3 ? c.side : 0;
        EXPECT_EQ(state(s), c.state_after) << c.what;
        EXPECT_EQ(level_min(s), c.level_min_after) << c.what;
        EXPECT_EQ(entry::option_switch_b.get(), c.option_after) << c.what;
        EXPECT_EQ(g_events.empty() ? "" : g_events.front(), c.event) << c.what;
        if (c.side >= 3) {
            for (u32 k = 0; k < 3; ++k) EXPECT_EQ(state(k), 0u) << c.what;
        }
    }
}

// The mask mirrors flags 0 to 15; applying one sets those sixteen flags and leaves the two it
// has no bits for as they stand.
TEST_F(SideStatus, MaskCarriesTheFirstSixteenFlags) {
    for (u32 i = 0; i < 18; ++i) wr8(entry::side_component_flags + i, 1);
    wr8(entry::side_component_flags + 3, 0);
    wr8(entry::side_component_flags + 16, 0);
    gcall<entry::side_mask_update>(ctx);
    EXPECT_EQ(gcall<entry::side_mask_get>(ctx), 0xFFF7u);
    gcall<entry::side_mask_apply>(ctx, 0x0005u);
    EXPECT_EQ(entry::side_component_mask.get(), 0x0005u);
    std::vector<u8> flags;
    for (u32 i = 0; i < 18; ++i) flags.push_back(flag(i));
    EXPECT_EQ(flags, (std::vector<u8>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// What one machine writes another takes over whole in game type 0; in any other game type the
// record changes nothing.
TEST_F(SideStatus, RecordRoundTripOnlyInGameTypeZero) {
    for (u32 i = 0; i < 18; ++i) wr8(entry::side_component_flags + i, 1);
    wr8(entry::side_component_flags + 9, 0);
    gcall<entry::side_mask_update>(ctx);
    for (u32 s = 0; s < 2; ++s) {
        wr32(entry::side_level_min + 4 * s, 10 + s);
        wr32(entry::side_presence_words + 4 * s, 20 + s);
        wr32(entry::side_status + 4 * s, 1 + s);
    }
    guest_fill(REC, 0, 64);
    gcall<entry::side_states_fill>(ctx, REC);
    std::vector<u32> written;
    for (u32 o = 24; o < 52; o += 4) written.push_back(rd32(REC + o));
    EXPECT_EQ(written, (std::vector<u32>{0xFDFF, 10, 11, 20, 21, 1, 2}));
    for (i32 type : {1, 0}) {
        for (u32 i = 0; i < 18; ++i) wr8(entry::side_component_flags + i, 1);
        entry::side_component_mask.set(0xFFFF);
        for (u32 s = 0; s < 2; ++s) {
            wr32(entry::side_level_min + 4 * s, 100);
            wr32(entry::side_presence_words + 4 * s, 100);
            wr32(entry::side_status + 4 * s, 0);
        }
        entry::session_game_type.set(type);
        gcall<entry::side_states_apply>(ctx, REC);
        const bool taken = type == 0;
        EXPECT_EQ(flag(9), taken ? 0 : 1) << type;
        EXPECT_EQ(entry::side_component_mask.get(), taken ? 0xFDFFu : 0xFFFFu) << type;
        EXPECT_EQ(level_min(1), taken ? 11u : 100u) << type;
        EXPECT_EQ(rd32(entry::side_presence_words), taken ? 20u : 100u) << type;
        EXPECT_EQ(state(1), taken ? 2u : 0u) << type;
    }
    EXPECT_EQ(gcall<entry::session_type_is_zero>(ctx), 1u);
}
}  // namespace
}  // namespace late_side_status_unit_test
