// The board the phase tests play on: the real board classes (board_fixture.h), the tier upgrade
// that gives a team's locations their capacity, the voice tables the phases' cues read, the hub's
// memory as its record, and the UI look-ups the phases make (not built: no widget is found).
#pragma once
#include <initializer_list>

#include "game/ui/entries.h"
#include "tests/teams/board/board_fixture.h"

namespace phase_test {
using namespace board_test;
constexpr u32 TEAM = 6000, OTHER = 6001;
// The first tier's definition: a team holds 50 units at a location that is not its home.
constexpr u32 TIER_1 = 0x67c38188u;
constexpr i32 TIER_CAPACITY = 50;
constexpr u32 VOICE_TABLE = S + 0x9400;
constexpr i32 UNSET = 12;  // a requested phase no phase asks for

class PhaseFixture : public BoardFixture {
protected:
    u32 extra_definitions() const override { return 1; }
    void add_definitions(flow_registry::RegistryFile& f) override {
        f.entry(TIER_1, 1).int_prop(UPGRADE_INT_VALUE_NAME, static_cast<u32>(TIER_CAPACITY));
    }
    void SetUp() override {
        BoardFixture::SetUp();
        guest_fill(HUB, 0, hub::size);
        entry::manager_singleton.set(HUB);
        // The image's voice line tables and waits, stood in for: no rule can find them, so a real run
        // stops at the first read. Line numbers of the test's own and a one-second wait.
        for (u32 i = 0; i < 64; ++i) put_word(VOICE_TABLE + 4 * i, 0x7000 + i);
        entry::voice_team_lines.set(VOICE_TABLE);
        entry::voice_team_wait.set(1.0f);
        entry::voice_location_lines.set(VOICE_TABLE);
        entry::voice_location_wait.set(1.0f);
    }
    // The hub's current team and its order's two locations.
    void turn(u32 team, u32 source, u32 target = OBJECT_ID_NONE) {
        set(u32{HUB}, hub::current_team, team);
        set(u32{HUB}, hub::source_location, source);
        set(u32{HUB}, hub::target_location, target);
    }
    // One update of `component` with only `latches` raised and no phase asked for yet.
    void update(u32 component, std::initializer_list<u32> latches) {
        guest_fill(entry::hub_input, 0, hub_in::LATCHES);
        for (const u32 l : latches) wr8(entry::hub_input + hub_in::latch(l), 1);
        set(u32{entry::hub_input}, hub_in::requested_phase, UNSET);
        entry::hub_message_word.set(0);
        gcall_virtual(ctx, component, phase::UPDATE);
    }
    i32 requested() { return get(u32{entry::hub_input}, hub_in::requested_phase); }
    u32 shown() { return entry::hub_message_word.get(); }
    u32 status(u32 word) { return rd32(entry::hub_status + 4 * word); }
};
}  // namespace phase_test
