// The round reset (`round_reset`) over a played round's services, per level kind and per answer
// of the two level-kind tests: which services it resets, which round-wide words it clears, and
// what it gives back to the heap.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/toolkit/format_text.h"
#include "game/console/entries.h"
#include "game/flow/flow/entries.h"
#include "game/frontend/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/sound/ambience_deck.h"
#include "game/gameplay/entries.h"
#include "game/sectors/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "game/ui/entries.h"
#include "tests/flow/round_world.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_a_image_data.h"

namespace flow_round_reset_unit_test {
namespace {
using Names = std::vector<std::string>;
constexpr u32 DECKS = 0x09D00000u;  // the two music decks the sound start-up makes, idle

class RoundResetTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // Routines not built yet that these paths reach: stood in at their entries, answering 0.
        for (const char* name : {"fx_manager_clear_held", "gameplay_helpers_register_console",
                                       "properties_register_console", "sound_defs_reset_handles"})
            stand_in_placeholder(name, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::sound_definition_table);
        use_real_heap();
        // The id map's lock asks for the thread: one guest thread, id 1.
        install_more_stubs("RoundResetTest", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema",
                                              "sceKernelSignalSema", "sceKernelGetThreadId"});
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_resolve_stubs();
        gcall<entry::console_preinit>(ctx);
        // The UI's reset and layout and the screen slots' rebuild (which finds no slot definitions)
        // run for real; nothing else the screen reset reaches is left to stand in for.
        // The music and ambience decks as the sound start-up leaves them: idle, without a stream.
        for (u32 d = 0; d < 2; ++d) set(DECKS + mdeck::size * d, mdeck::stream, mdeck::NO_STREAM);
        entry::music_decks.set(DECKS);
        for (u32 d = 0; d < sdeck::COUNT; ++d) {
            set(entry::sound_ambience_decks + sdeck::size * d, sdeck::zone, -1);
            set(entry::sound_ambience_decks + sdeck::size * d, sdeck::stream, -1);
        }
        round_world::start(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        // A round was played and reset before: the server commands are registered and the
        // round's unlock granted.
        round_world::round_played(ctx);
        gcall<entry::round_reset>(ctx);
    }
};

TEST_F(RoundResetTest, ResetsWhatTheLevelKindAndItsTestsAsk) {
    struct Case {
        const char* what;
        u32 kind;
        bool a, b;
        Names unbuilt;  // the unbuilt modules' resets, in order
        bool round_words;  // the round-wide words cleared (kinds 0 and 4)
    };
    const Case cases[] = {
        {"kind 0, neither test: the full reset", 0, false, false,
         {"flow_support_b_stop", "flow_support_reset"},
         true},
        {"kind 3, neither test: the full reset, the round words kept", 3, false, false,
         {"flow_support_b_stop", "flow_support_reset"},
         false},
        {"kind 4, test a: the screens released (for real) in place of the front end", 4, true, false,
         {"flow_support_b_stop", "flow_support_reset"},
         true},
        {"kind 1, test b: the loaded level's services stay", 1, false, true,
         {}, false},
        {"kind 2, both tests", 2, true, true,
         {"flow_support_b_stop"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        round_world::level_kind_put(c.kind, c.a, c.b);
        const size_t live_before = heap_live_blocks().size();
        round_world::round_played(ctx);
        gcall<entry::round_reset>(ctx);
        EXPECT_EQ(round_world::g_unbuilt, c.unbuilt);
        // The team screens' reset runs every time, the in-game UI's only for the full reset.
        EXPECT_EQ(entry::team_screen_era.get(), 2);
        EXPECT_EQ(entry::selected_marker_id.get(), !c.a && !c.b ? 999u : 5u);
        // The voice lines restart (the line playing is forgotten) unless the reset is full.
        EXPECT_EQ(entry::voice_stream_busy.get(), c.a || c.b ? 0u : 1u);
        // Kinds 0 and 4 clear the round-wide words; the others leave them as the round did.
        EXPECT_EQ(entry::reset_word_a.get(), c.round_words ? 2u : 7u);
        EXPECT_EQ(entry::reset_word_b.get(), c.round_words ? 0u : 7u);
        EXPECT_EQ(entry::session_match_flag.get(), c.round_words ? 0u : 1u);
        EXPECT_EQ(rd32(entry::level_variant_a.addr), c.round_words ? 0u : 0x01010101u);
        // Every reset: the simulation world without bodies, the sound's mix presets, cue events and
        // subtitle line gone, the texture-id words gone, the
        // deferred objects released now, the round's console command dropped and the server
        // commands registered again.
        EXPECT_EQ(entry::sim_static_bodies.get(), 0u);
        EXPECT_TRUE(round_world::sound_reset());
        EXPECT_EQ(entry::idrec_word_table.get(), 0u);
        EXPECT_EQ(rd32(entry::deferred_release_list + round_world::DEFERRED_COUNT), 0u);
        EXPECT_EQ(gcall<entry::console_has_command>(ctx, round_world::NAME_ROUND), 0u);
        EXPECT_EQ(gcall<entry::console_has_command>(ctx, round_world::NAME_LASTING), 1u);
        EXPECT_EQ(gcall<entry::console_has_command>(ctx, entry::admin_name_host), 1u);
        // Without test b the sound's pause state and the replication reset; without either test
        // the clock, the round's ids, the id map's level bank, the spawners and the screens too.
        const bool full = !c.a && !c.b;
        EXPECT_EQ(round_world::fx_pool_empty(), !c.b) << "the effects' pool, reset on its own with test a";
        EXPECT_EQ(entry::music_pause_count.get(), c.b ? 2 : 0);
        EXPECT_EQ(entry::net_collecting.get(), c.b ? 1u : 0u);
        EXPECT_FLOAT_EQ(entry::game_time.get(), full ? 0.0f : 12.5f);
        EXPECT_FLOAT_EQ(entry::time_scale.get(), full ? round_world::DEFAULT_TIME_SCALE : 0.5f);
        EXPECT_EQ(entry::reset_object_id.get(), full ? 999u : 5u);
        EXPECT_EQ(rd32(entry::reset_words_e), full ? 0u : 0x55u);
        // The id map's local table goes with the level bank, and also with the close of the
        // level's scope when the categories are unlinked (without test b).
        EXPECT_EQ(entry::idmap_local_table.get() == 0, !c.b);
        EXPECT_EQ(entry::type8002_class_stamp.get(), full ? 0u : 9u);
        EXPECT_EQ(entry::zone_common_loaded.get(), full ? 0u : 1u);
        EXPECT_EQ(join_times::time_of(round_world::PEER), std::optional<float>{full ? round_world::JOIN_RESET_TIME : 4.0f});
        // The full reset gives back every block the round took.
        if (full) { EXPECT_EQ(heap_live_blocks().size(), live_before); }
    }
}

// The round world above has no logic module. With the module its start-up makes, the reset's
// world-created hook calls the module's class-table slot +20, a word of the image's table that
// is not known: the real path stops there, with a fatal that names the table and the slot.
TEST_F(RoundResetTest, WithTheLogicModuleStopsAtItsWorldCreatedSlot) {
    entry::g_logic_module.set(gcall<entry::logic_module_new>(ctx));
    ASSERT_EQ(rd32(entry::g_logic_module.get()), u32{entry::logic_module_vtable});
    round_world::round_played(ctx);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::round_reset>(ctx); }),
              format_text("virtual call: slot 0x14 of logic_module_vtable (0x%08X), the class table of the object at 0x%08X, holds 0",
                          u32{entry::logic_module_vtable}, entry::g_logic_module.get()));
    // It stops after the simulation world's re-creation, which comes just before.
    EXPECT_EQ(entry::sim_static_bodies.get(), 0u);
    EXPECT_EQ(rd32(entry::deferred_release_list + round_world::DEFERRED_COUNT), 1u) << "not yet released";
}
}  // namespace
}  // namespace flow_round_reset_unit_test
