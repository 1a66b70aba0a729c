// The client's setters for the host's round values: the state with its screens, the countdown
// from the host's end time, and the words whose network values are kept to what readers know.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/players/entries.h"
#include "game/session/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/players/local_controller.h"
#include "game/objects/objects.h"
#include "game/libcxx/entries.h"
#include "game/frontend/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/screen_slot_probe.h"
#include "tests/support/ui_entries.h"
#include "tests/ui/objects/ui_probe.h"

namespace flow_replicated_setters_unit_test {

namespace {
constexpr u32 CONTROLLER_VT = 0x09000100u;  // the local controller's table: its root at +216
constexpr u32 ROUNDS_WON = entry::save_record + 116 + 4 * 5;  // the save record's rounds-won counter
std::vector<u32> g_calls;  // the keys of the UI objects opened, in order
constexpr u32 MATCHING = 2, PAUSE = 3, CLOSED = 0x5000;
constexpr u32 ROUND_END_ID = 77;  // the id of the round-end UI object

class ReplicatedSettersTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_calls.clear();
        // The local player: a real controller of slot 0 on team 1, in the controllers' table as
        // the controller file's start-up makes it (on the game heap). The round's results and
        // the story's screen are taken from it.
        use_real_heap();
        gcall<entry::controller_file_statics_ctor>(ctx);
        put_word(CONTROLLER_VT - 12, lpc::ROOT);
        const u32 c = gcall<entry::cxx_operator_new>(ctx, lpc::size);
        guest_fill(c, 0, lpc::size);
        put_word(c, CONTROLLER_VT);
        set(c + lpc::ROOT, oroot::id, 100u);
        set(c, lpc::slot, 0u);
        set(c, lpc::entity, 999u);
        set(c, lpc::team, 1u);
        id_table_insert(ctx, entry::global_id_table, c, Flavour::shared);
        entry::session_state.set(2);
        entry::session_game_type.set(0);
        entry::session_match_flag.set(0);
        entry::save_allowed.set(0);
        // Two UI entries, as the UI core (not built yet) makes them: the screens open from entry 0.
        ui_entries_test::make(ctx, 2);
        // The screens the state changes open, each a page of a class whose opening runs for real
        // (its preparation notes the page's key); the round-end object among them is open, and
        // no entry has a screen focused. Every page answers that it belongs to no entry there is.
        ui_probe::start_queue(ctx);
        screen_slot_probe::class_put([this](u32 at, GuestFn fn) { register_double(at, fn); });
        screen_slot_probe::g_entry_of_object = 5;
        screen_slot_probe::g_on_prepare = [](u32 o) { g_calls.push_back(get(o, widget::key)); };
        u32 id = ROUND_END_ID;
        for (const u32 key : {0x3B5EA17Fu, 0xE44FE2BAu, 0x681C035Fu, 0xB290C501u, 0xC0F153F6u}) {
            const u32 index = entry::ui_object_count.get();
            const u32 page = ui_probe::loaded_object(ctx, screen_slot_probe::SLOT_CLASS, key, id++);
            if (key != 0x3B5EA17Fu) continue;
            set(page, ui_object::ui_state, ui_object::OPEN);
            wr8(entry::ui_object_flags + index, ui_objects::UOF_VISIBLE);
        }
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        GuestFixture::TearDown();
    }
};

TEST_F(ReplicatedSettersTest, StateChangesOpenTheScreensOnce) {
    struct Case {
        i32 game_type;
        u32 winner;
        u8 save, match;
        u32 state;
        std::vector<u32> calls;
    };
    const Case cases[] = {
        {0, 1, 1, 0, 4, {MATCHING, 0x3B5EA17Fu, PAUSE}},
        {0, 1, 0, 1, 4, {MATCHING, 0x3B5EA17Fu}},
        {5, 0, 1, 0, 4, {MATCHING, 0xE44FE2BAu, PAUSE}},  // the story round was lost
        {5, 1, 1, 0, 4, {MATCHING, 0x681C035Fu, PAUSE}},  // won, with saving
        {5, 1, 0, 0, 4, {MATCHING, 0xB290C501u, PAUSE}},  // won, no saving
        {0, 1, 0, 0, 6, {CLOSED, 0xC0F153F6u}},
        {0, 1, 0, 0, 3, {}},
        {0, 1, 0, 0, 2, {}},  // the current state again
    };
    for (const Case& c : cases) {
        g_calls.clear();
        entry::ui_entry_index.set(5);  // left past the entries, so no key is folded with it
        entry::session_state.set(2);
        entry::session_game_type.set(c.game_type);
        entry::game_type.set(c.game_type);
        entry::round_winner.set(c.winner);
        put_word(ROUNDS_WON, 40);
        entry::save_allowed.set(c.save);
        entry::session_match_flag.set(c.match);
        // The game's pause (real): for all players (their slot byte cleared), the clock's scale
        // frozen at 0, the old scale kept.
        wr8(entry::pause_slots.addr, 7);
        entry::game_paused.set(0);
        entry::paused.set(0);
        entry::time_scale.set(0.5f);
        entry::saved_time_scale.set(0.0f);
        gcall<entry::session_state_receive>(ctx, c.state);
        EXPECT_EQ(entry::session_state.get(), (i32)c.state);
        // The round's results: a round won by the local player's team outside the story counts
        // in the save record (the results are applied only on entering the round-over state).
        std::vector<u32> calls = g_calls;
        if (entry::ui_entry_index.get() == 0) calls.insert(calls.begin(), MATCHING);
        // The round-end object's closing is queued before any screen is opened.
        std::vector<std::string> events = ui_probe::events(ctx);
        std::erase_if(events, [](const std::string& e) { return e.rfind("opened ", 0) == 0; });
        if (!events.empty()) {
            EXPECT_EQ(events, std::vector<std::string>{"closed 77"});
            calls.insert(calls.begin(), CLOSED);
        }
        const bool counted = c.state == 4 && c.winner == 1 && c.game_type != 5;
        EXPECT_EQ(rd32(ROUNDS_WON), counted ? 41u : 40u);
        if (entry::game_paused.get() != 0) {
            calls.push_back(PAUSE);
            EXPECT_EQ(entry::game_paused.get(), 1);
            EXPECT_EQ(rd8(entry::pause_slots.addr), 0u);
            EXPECT_FLOAT_EQ(entry::time_scale.get(), 0.0f);
            EXPECT_FLOAT_EQ(entry::saved_time_scale.get(), 0.5f);
        } else {
            EXPECT_FLOAT_EQ(entry::time_scale.get(), 0.5f);
            EXPECT_EQ(rd8(entry::pause_slots.addr), 7u);
        }
        EXPECT_EQ(calls, c.calls) << c.game_type << " " << c.winner << int(c.save) << int(c.match) << c.state;
    }
}

TEST_F(ReplicatedSettersTest, UnknownStatesFromTheNetworkAreDropped) {
    for (u32 bad : {9u, 0xFFFFFFFFu}) {
        gcall<entry::session_state_receive>(ctx, bad);
        EXPECT_EQ(entry::session_state.get(), 2);
    }
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ReplicatedSettersTest, CountdownFromTheHostsEndTimeIsNeverNegative) {
    entry::sync_time.set(10.0f);
    entry::game_time.set(1000.0f);  // the engine's other clock is not the one the host used
    struct Case {
        float end, want;
    };
    for (const Case& c : {Case{15.5f, 5.5f}, Case{10.0f, 0.0f}, Case{4.0f, 0.0f}, Case{NAN, -7.0f},
                          Case{INFINITY, -7.0f}}) {  // a time that is no number changes nothing
        entry::session_countdown.set(-7.0f);
        gcall<entry::session_countdown_from_end>(ctx, c.end);
        EXPECT_FLOAT_EQ(entry::session_countdown.get(), c.want) << c.end;
    }
}

TEST_F(ReplicatedSettersTest, WordsAreStoredWithinTheirKnownValues) {
    struct Case {
        u32 in, winner, session_value;
        i32 game_type;
    };
    entry::game_type.set(1);
    entry::game_type_copy.set(1);
    for (const Case& c : {Case{0, 0, 0, 0}, Case{2, 2, 2, 2}, Case{3, 3, 2, 3}, Case{4, 4, 2, 4}, Case{5, 4, 2, 5},
                          Case{6, 4, 2, 5}, Case{0xFFFFFFFFu, 4, 2, 5}}) {
        gcall<entry::round_winner_set>(ctx, c.in);
        gcall<entry::session_word_a_set>(ctx, c.in);
        gcall<entry::game_type_set>(ctx, c.in);
        EXPECT_EQ(entry::round_winner.get(), c.winner) << c.in;
        EXPECT_EQ(entry::session_value_remote.get(), c.session_value) << c.in;
        EXPECT_EQ(entry::game_type.get(), c.game_type) << c.in;  // an unknown type keeps the last one
        EXPECT_EQ(entry::game_type_copy.get(), c.game_type) << c.in;
    }
    gcall<entry::session_word_b_set>(ctx, 0xDEADBEEFu);
    gcall<entry::session_word_c_set>(ctx, 77u);
    gcall<entry::session_switches_set>(ctx, 0x101u, 0u);
    EXPECT_EQ(entry::session_word_b.get(), 0xDEADBEEFu);
    EXPECT_EQ(entry::session_word_c.get(), 77u);
    EXPECT_EQ(entry::session_switch_a.get(), 1u);
    EXPECT_EQ(entry::session_switch_b.get(), 0u);

    gcall<entry::wave_period_set>(ctx, 30.0f);
    gcall<entry::round_start_time_set>(ctx, 12.0f);
    gcall<entry::round_end_time_set>(ctx, 612.0f);
    EXPECT_FLOAT_EQ(entry::wave_period.get(), 30.0f);
    EXPECT_FLOAT_EQ(entry::round_start_time.get(), 12.0f);
    EXPECT_FLOAT_EQ(entry::round_end_time.get(), 612.0f);
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        gcall<entry::wave_period_set>(ctx, bad);
        gcall<entry::round_start_time_set>(ctx, bad);
        gcall<entry::round_end_time_set>(ctx, bad);
    }
    EXPECT_FLOAT_EQ(entry::wave_period.get(), 30.0f);
    EXPECT_FLOAT_EQ(entry::round_start_time.get(), 12.0f);
    EXPECT_FLOAT_EQ(entry::round_end_time.get(), 612.0f);
}
}  // namespace

}  // namespace flow_replicated_setters_unit_test
