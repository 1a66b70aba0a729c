// The round-wide services as a played round leaves them, for tests that run the real round reset
// (`round_reset`) below the flow's states: each service is made by its own start-up, the round's
// traces are left in them through their own routines, and `expect_reset` checks what the reset
// made of them. Needs the game heap and the console as their start-ups make them
// (GuestFixture::use_real_heap, `console_preinit`) before `start`.
#pragma once
#include <bit>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "runtime/core/dispatch.h"
#include "game/animation/skeletal/entries.h"
#include "game/gameplay/entries.h"
#include "game/sectors/entries.h"
#include "game/events/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/catalogue/obj_hash_set.h"
#include "game/flow/save/entries.h"
#include "game/flow/zones/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/libcxx/entries.h"
#include "game/match_events/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/players/records/entries.h"
#include "game/session/entries.h"
#include "game/simulation/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/music/entries.h"
#include "game/ui/entries.h"
#include "tests/engine/scope_step_tables.h"
#include "tests/players/records/join_times.h"
#include "tests/support/blocking_world.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"
#include "tests/support/session_var_names.h"
#include "tests/teams/hub_console_texts.h"
#include "tests/teams/turn_console_texts.h"

namespace round_world {
using Register = std::function<void(u32, GuestFn)>;

// The routines of modules not built yet that the reset calls, in the order of the calls since
// `start` or the last `round_played`.
inline std::vector<std::string> g_unbuilt;

// The frame clock's default time scale, an image word no source gives: this stands in for it
// (another value than the movie's own scale and than what a test sets before the reset).
constexpr float DEFAULT_TIME_SCALE = 0.75f;

// Where the test keeps what a round leaves: a static box of the simulation world, the UTF-16
// names of two console commands and the one server command whose name is put in place.
constexpr u32 AREA = 0x09E00000u;
constexpr u32 BOX = AREA, NAME_ROUND = AREA + 0x200, NAME_LASTING = AREA + 0x240;
constexpr u32 HANDLER_WORD = AREA + 0x280;
// A peer of the session, and the join time the level reset gives every peer (an image word no
// source gives: this stands in for it).
constexpr u32 PEER = 1001;
constexpr float JOIN_RESET_TIME = -1.0f;
// The deferred-release list's head and count words.
constexpr u32 DEFERRED_HEAD = 0, DEFERRED_COUNT = 16;

// The flow pool as the game's start makes it.
constexpr u32 FLOW_POOL_BYTES = 0x20000, LOCKED_POOL_SIZE = 972;
// The save record's statistics block, and the unlock group the round's counter reaches.
constexpr u32 STATS_BLOCK = 116;
constexpr u32 UNLOCK_GROUP = 0x77u, UNLOCK_COUNTER = 3, UNLOCK_THRESHOLD = 5;
constexpr u32 UNLOCK_TIER = AREA + 0x300, UNLOCK_GROUP_AT = AREA + 0x340, UNLOCK_NODES = AREA + 0x380;

inline void put_words_at(u32 at, std::initializer_list<u32> words) {
    for (const u32 w : words) wr32(at, w), at += 4;
}
// A list record at `list` (head, tail, two hook words, count) holding the one value `value` in
// a node at `node`.
inline void list_put(u32 list, u32 value, u32 node) {
    put_words_at(node, {value, 0, 0});
    put_words_at(list, {node, node, 0, 0, 1});
}

inline void put_wide(u32 at, const std::string& s) {
    for (u32 i = 0; i <= s.size(); ++i) wr16(at + 2 * i, i < s.size() ? (u16)s[i] : u16{0});
}

// The level kind the round was played under and the two answers the image's kind tables give
// for it. Which kind takes which case is the image's data and is not known here: the test
// picks the answers, and its cases cover each pair whichever kinds the image gives them to.
inline void level_kind_put(u32 kind, bool test_a, bool test_b) {
    entry::flow_scratch_state.set(kind);
    image_table_put(entry::level_kind_table_a + 4 * kind,
                    {test_a ? (u32)level_kind_test_a_label::at_089E6F10 : (u32)level_kind_test_a_label::at_089E6F0C});
    image_table_put(entry::level_kind_table_b + 4 * kind,
                    {test_b ? (u32)level_kind_test_b_label::at_089E6F74 : (u32)level_kind_test_b_label::at_089E6F70});
}

// The services' start-ups. `reg` registers a routine at a guest address (the fixture's).
inline void start(CpuContext& ctx, const Register& reg) {
    g_unbuilt.clear();
#define ROUND_WORLD_UNBUILT(x) reg(entry::x.addr, [](CpuContext&, u32) { g_unbuilt.push_back(#x); })
    ROUND_WORLD_UNBUILT(flow_support_b_stop);
    // The module reset there is built; the world still records it in its place.
    dispatch_route_built_calls(true);
    ROUND_WORLD_UNBUILT(flow_support_reset);
#undef ROUND_WORLD_UNBUILT
    scope_step_tables_put();
    level_kind_put(0, false, false);
    // The system time the clock marks stands still.
    install_more_stubs("RoundWorld", {"sceKernelGetSystemTimeLow"});
    hle_register_name("sceKernelGetSystemTimeLow", [](CpuContext& c) { c.v0() = 123456u; });
    hle_resolve_stubs();
    // The deferred objects' class table as the image holds it: slot +4, the deleting destructor.
    image_table_put(entry::deferred_object_vtable + 4, {u32{entry::deferred_object_delete.addr}});
    // The frame clock's image words its reset reads (stand-ins: the system timer counts
    // microseconds, a unit is a millisecond, the nominal frame rate is 60), and its start.
    for (const auto& [at, value] : {std::pair{entry::clock_value_a.addr, 1000000.0f}, std::pair{entry::clock_value_b.addr, 60.0f},
                                    std::pair{entry::clock_unit_factor.addr, 0.001f},
                                    std::pair{entry::clock_time_scale_default.addr, DEFAULT_TIME_SCALE}})
        image_table_put(at, {std::bit_cast<u32>(value)});
    gcall<entry::clock_reset>(ctx);
    // The simulation world's grids, proxy pools and world mesh, as their statics build them.
    blocking_world::start(ctx);
    // One server command's name, a stand-in for the image's text: the reset registers the
    // server commands again.
    put_wide(entry::admin_name_host, "Host");
    session_var_names_stand_in();  // the session variables' names: none looked up here
    hub_console_test::hub_console_texts_put();  // and the hub's console items' texts
    turn_console_test::turn_console_texts_put();  // and the turn mode's
    put_wide(NAME_ROUND, "Round.Thing");
    put_wide(NAME_LASTING, "Lasting.Thing");
    wr32(HANDLER_WORD, guest_entry_address(entry::cmd_list_players));
    // The effects' sprite pool, made by its start-up over the index stack's class table.
    index_stack_give_back_put();
    gcall<entry::fx_pool_init>(ctx);
    // A peer joined the session (at time 0), and the join time the level reset gives.
    image_table_put(entry::join_reset_time.addr, {std::bit_cast<u32>(JOIN_RESET_TIME)});
    entry::sync_time.set(0.0f);
    gcall<entry::peer_join_time_record>(ctx, PEER);
    // The save record's award sets and unlock progress tree, as their files' start-ups make them,
    // over the flow pool the game's start makes (when the fixture has none yet).
    if (entry::flow_pool.get() == 0) {
        const u32 buffer = gcall<entry::cxx_operator_new_array>(ctx, FLOW_POOL_BYTES);
        const u32 pool = gcall<entry::cxx_operator_new>(ctx, LOCKED_POOL_SIZE);
        gcall<entry::locked_pool_init>(ctx, pool, buffer, FLOW_POOL_BYTES);
        entry::flow_pool.set(pool);
    }
    gcall<entry::award_file_static_init>(ctx, 1u, 0xFFFFu);
    gcall<entry::unlock_file_construct>(ctx);
    // One unlock group as the groups' build leaves it: key UNLOCK_GROUP, one tier on counter
    // UNLOCK_COUNTER at UNLOCK_THRESHOLD.
    put_words_at(UNLOCK_TIER, {0x7E41u, 0, UNLOCK_THRESHOLD, 0});
    put_words_at(UNLOCK_GROUP_AT, {UNLOCK_GROUP, 0, UNLOCK_COUNTER, 1});
    list_put(UNLOCK_GROUP_AT + 16, UNLOCK_TIER, UNLOCK_NODES);
    const u32 groups = gcall<entry::unlock_groups_get>(ctx);
    wr32(groups, 1);
    list_put(groups + 4, UNLOCK_GROUP_AT, UNLOCK_NODES + 16);
    // A console command that outlives every round.
    gcall<entry::console_add_command_kind0>(ctx, NAME_LASTING, HANDLER_WORD, 0u, 0u);
}

// What a round leaves behind in the services: the round-wide words set, the clock run on, a
// static body in the simulation world, texture-id and local id tables, the effects' sprites, a
// deferred object, the peer's join time of the round, the sound's mix and cue state, the music
// held and a console command of the round (transient).
inline void round_played(CpuContext& ctx) {
    g_unbuilt.clear();
    entry::voice_stream_busy.set(1);  // a voice line still plays as the round ends
    entry::reset_word_a.set(7);
    entry::reset_word_b.set(7);
    entry::reset_byte_a.set(1);
    entry::session_match_flag.set(1);
    entry::reset_byte_b.set(1);
    entry::reset_byte_c.set(1);
    for (u32 i = 0; i < 4; ++i) wr8(entry::level_variant_a.addr + i, 1);
    entry::reset_object_id.set(5);
    for (u32 i = 0; i < 4; ++i) wr32(entry::reset_words_e + 4 * i, 0x55u);
    // The team screens and the in-game UI as the round leaves them: their resets run for real.
    entry::team_screen_era.set(1);
    entry::selected_marker_id.set(5);
    entry::frontend_level_active.set(1);
    // The round brought the group's counter to its tier's threshold.
    wr32(entry::save_record + STATS_BLOCK + 4 * UNLOCK_COUNTER, UNLOCK_THRESHOLD);
    entry::game_time.set(12.5f);
    entry::real_time.set(13.5f);
    entry::time_scale.set(0.5f);
    blocking_world::static_box(BOX, 3, {0, 0, 0}, {1, 1, 1});
    // The level's texture-id word table and the id map's local table, as a level file's text
    // chunk makes them; an object whose holder let go of it, left to live many more frames.
    gcall<entry::idrec_table_resize>(ctx, 8u);
    // Twenty sprites of the round's effects (two ranges of the pool).
    for (u32 i = 0; i < 20; ++i) gcall<entry::fx_pool_handle_alloc>(ctx, u32{entry::fx_pool_global});
    gcall<entry::idmap_local_table_alloc>(ctx, 4u);
    const u32 deferred = gcall<entry::cxx_operator_new>(ctx, 12u);
    gcall<entry::deferred_object_construct>(ctx, deferred, 0u);
    wr32(deferred + 8, 100);  // its countdown
    entry::sync_time.set(4.0f);
    gcall<entry::peer_join_time_record>(ctx, PEER);  // the peer joined again during the round
    // The sound as a round leaves it: a mix preset pushed over the first slot, cue events
    // waiting and a subtitle line shown.
    set(entry::sound_mix_slots + mix_slot::size, mix_slot::key, 0x5EEDu);
    entry::sound_mix_top.set(entry::sound_mix_slots + mix_slot::size);
    entry::cue_events_count.set(3);
    put_wide(entry::subtitle_text, "Line");
    // The music as a round leaves it (held, a track playing), the replication collecting, the
    // session players' class stamp and the zones' common files loaded.
    entry::music_pause_count.set(2);
    entry::music_track_hash.set(0x1234u);
    entry::net_collecting.set(1);
    entry::type8002_class_stamp.set(9);
    entry::zone_common_loaded.set(1);
    if (gcall<entry::console_has_command>(ctx, NAME_ROUND) == 0)
        gcall<entry::console_add_command_kind0>(ctx, NAME_ROUND, HANDLER_WORD, 1u, 0u);
}
// Whether the unlock group's tier is unlocked (listed as new, the group's progress at it).
inline bool unlocked() {
    const u32 table = entry::new_unlock_table, buckets = get(table, hset::buckets);
    bool listed = false;
    for (u32 b = 0; b < get(table, hset::size); ++b)
        for (u32 node = rd32(buckets + 4 * b); node != 0; node = get(node, hnode::next))
            listed = listed || (get(node, hnode::item) == UNLOCK_TIER && get(node, hnode::deleted) == 0);
    return listed;
}

// Whether the effects' sprite pool holds no range (every handle given back with its range).
inline bool fx_pool_empty() { return get(rd32(entry::fx_pool_global), fxpool::head) == 0u; }

// Whether the sound's mix slots are back to no preset, with no cue event or subtitle line left.
inline bool sound_reset() {
    return entry::sound_mix_top.get() == entry::sound_mix_slots &&
           get(entry::sound_mix_slots, mix_slot::key) == mix_preset::NO_PRESET &&
           get(entry::sound_mix_slots + mix_slot::size, mix_slot::key) == 0u && entry::cue_events_count.get() == 0u &&
           rd16(entry::subtitle_text) == 0;
}

// What the reset under level kind 0 makes of what `round_played` left, for the answers
// `test_a`, `test_b` the image's kind tables give (see `level_kind_put`): every answer clears the
// round-wide words (kind 0), empties the simulation world, the texture-id words, the deferred
// objects, the sound's mix and cue state, drops the round's console command, registers the server
// commands afresh and grants the unlock the round's counter reached. Without test b the sound's
// pause state, the replication, the effects' sprites and the id map's local table go too; without
// either test (the full reset) the clock is back at its start, the round's ids, the session
// players' stamp, the zones' files and the peer's join time are reset as well. The unbuilt
// modules' resets are called in the reset's order for those answers. `kept` says which of the
// reset's results what ran after it left alone (the others are not checked here).
struct Kept {
    bool join_times = true;   // the peers' join times
    bool replication = true;  // whether the replication collects
};
inline void expect_reset(CpuContext& ctx, bool test_a = false, bool test_b = false, Kept kept = {}) {
    const bool full = !test_a && !test_b;
    EXPECT_EQ(entry::reset_word_a.get(), 2u);
    EXPECT_EQ(entry::reset_word_b.get(), 0u);
    EXPECT_EQ(entry::reset_byte_a.get(), 0u);
    EXPECT_EQ(entry::session_match_flag.get(), 0u);
    EXPECT_EQ(entry::reset_byte_b.get(), 0u);
    EXPECT_EQ(entry::reset_byte_c.get(), 0u);
    EXPECT_EQ(rd32(entry::level_variant_a.addr), 0u);
    EXPECT_EQ(entry::reset_object_id.get(), full ? 999u : 5u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(entry::reset_words_e + 4 * i), full ? 0u : 0x55u) << i;
    EXPECT_FLOAT_EQ(entry::game_time.get(), full ? 0.0f : 12.5f);
    EXPECT_FLOAT_EQ(entry::real_time.get(), full ? 0.0f : 13.5f);
    EXPECT_FLOAT_EQ(entry::time_scale.get(), full ? DEFAULT_TIME_SCALE : 0.5f);
    EXPECT_EQ(entry::sim_static_bodies.get(), 0u);
    EXPECT_EQ(entry::idrec_word_table.get(), 0u);
    EXPECT_EQ(entry::idrec_word_count.get(), 0);
    EXPECT_EQ(entry::idmap_local_table.get() == 0, !test_b);
    EXPECT_EQ(rd32(entry::deferred_release_list + DEFERRED_HEAD), 0u) << "the deferred objects are released at once";
    EXPECT_EQ(rd32(entry::deferred_release_list + DEFERRED_COUNT), 0u);
    EXPECT_EQ(entry::music_pause_count.get(), test_b ? 2 : 0);
    EXPECT_EQ(entry::music_track_hash.get(), test_b ? 0x1234u : 0u);
    if (kept.replication) {
        EXPECT_EQ(entry::net_collecting.get(), test_b ? 1u : 0u);
    }
    EXPECT_EQ(entry::type8002_class_stamp.get(), full ? 0u : 9u);
    EXPECT_EQ(entry::zone_common_loaded.get(), full ? 0u : 1u);
    if (kept.join_times) {
        EXPECT_EQ(join_times::time_of(PEER), std::optional<float>{full ? JOIN_RESET_TIME : 4.0f}) << "the peer's join time";
    }
    EXPECT_TRUE(unlocked()) << "the round's counter unlocked the group's tier";
    EXPECT_EQ(fx_pool_empty(), !test_b) << "the effects' sprites";
    EXPECT_TRUE(sound_reset()) << "the mix presets, cue events and subtitle line";
    EXPECT_EQ(gcall<entry::console_has_command>(ctx, NAME_ROUND), 0u) << "the round's command is dropped";
    EXPECT_EQ(gcall<entry::console_has_command>(ctx, NAME_LASTING), 1u) << "a lasting command stays";
    EXPECT_EQ(gcall<entry::console_has_command>(ctx, entry::admin_name_host), 1u) << "the server commands again";
    std::vector<std::string> unbuilt;
    EXPECT_EQ(entry::voice_stream_busy.get(), full ? 1u : 0u) << "the voice lines restart unless the reset is full";
    unbuilt.push_back("flow_support_b_stop");
    if (!test_b) unbuilt.push_back("flow_support_reset");
    EXPECT_EQ(g_unbuilt, unbuilt);
    EXPECT_EQ(entry::team_screen_era.get(), 2) << "the team screens' reset";
    // Test a releases the UI's pages instead of the in-game UI's reset.
    EXPECT_EQ(entry::selected_marker_id.get(), full ? 999u : 5u) << "the in-game UI's reset";
}
}  // namespace round_world
