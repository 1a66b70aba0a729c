// The entity voice lines on the real sound streams: which requests play, which are only
// remembered and which change nothing; the history's ageing; the per-frame step that gives a
// finished stream back; the module's level start by game type.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/events/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/entities/voice/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/sound/cueplay/cue_records.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "tests/math/geometry_fixture.h"
#include "tests/sound/cue_play_world.h"
#include "tests/support/image_table.h"

namespace late_entity_voice_unit_test {
namespace {
constexpr u32 S = 0x09600000u;
constexpr u32 OWNER = S, OWNER_VT = S + 0x400, LIFE_VT = S + 0x800, VIEW = S + 0xC00, POS = S + 0xC40;
constexpr u32 PLAYER = S + 0x1000, PLAYER_VT = S + 0x1400, REQ = S + 0x1800, NAME = S + 0x1900;
constexpr u32 FN_ACTIVE = S + 0x2000, FN_TEAM = S + 0x2010, FN_POS = S + 0x2020;
constexpr u32 ID_AT = 0x40, LIFE_AT = 0x80, OWNER_ID = 4242, PLAYER_ID = 77;
constexpr float REACH = 10.0f, REMEMBERED = 1.0f;

class EntityVoice : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();  // on the real game heap
        cue_play_world::registries_put(ctx);
        cue_play_world::instances_put(ctx);
        cue_play_world::put(ctx);
        gcall<entry::cue_registry_create>(ctx, 1u, 0u);
        cue_play_world::text_put(NAME, "voice_line");
        def_ = geo_test::heap_take(cuedef::size);
        gcall<entry::cue_def_construct>(ctx, def_, NAME);
        const u32 el = cue_play_world::element();
        cue_play_world::cue_fill(def_, {el});
        set(get(el, cueelem::params), elparams::distance_b, REACH);
        set(def_, cuedef::play_chance, u8{100});
        sound_ = get(def_, cueobject::name);
        // The voices' file as the start-up leaves it, the image's history time.
        gcall<entry::voice_file_statics_ctor>(ctx);
        put_float(entry::voice_history_time.addr, REMEMBERED);
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x9ABCDEF0u);
        // The owner: a live, active soldier 5 units from the view, and its voice.
        guest_fill(OWNER, 0, 0x100);
        put_word(OWNER, OWNER_VT);
        put_word(OWNER_VT - 16, ID_AT);
        put_word(OWNER_VT - 12, LIFE_AT);
        put_word(OWNER_VT + 0x58, FN_TEAM);
        put_word(OWNER_VT + 0x13C, FN_POS);
        set(OWNER + ID_AT, oroot::id, OWNER_ID);
        wr16(OWNER + ID_AT + 8, 0x8005);
        put_word(OWNER + LIFE_AT, LIFE_VT);
        wrf(OWNER + LIFE_AT + 84, 1.0f);
        put_word(LIFE_VT + 0x38, FN_ACTIVE);
        register_double(FN_ACTIVE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(FN_TEAM, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_POS, [](CpuContext& c, u32) { c.v0() = POS; });
        for (u32 i = 0; i < 3; ++i) wrf(POS + 4 * i, i == 0 ? 5.0f : 0.0f);
        // One local player on foot (no entity): it listens from the current view at the origin.
        gcall<entry::controller_file_statics_ctor>(ctx);
        guest_fill(PLAYER, 0, lpc::size);
        put_word(PLAYER, PLAYER_VT);
        put_word(PLAYER_VT - 12, lpc::ROOT);
        set(PLAYER + lpc::ROOT, oroot::id, PLAYER_ID);
        set(PLAYER, lpc::entity, 999u);
        id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::shared);
        guest_fill(VIEW, 0, 16);
        entry::view_current.set(VIEW);
        voice_ = gcall<entry::cxx_operator_new>(ctx, 16u);
        gcall<entry::sound_stream_holder_init>(ctx, voice_, OWNER);
        entry::session_game_type.set(0);
        gcall<entry::late_counters_clear>(ctx);  // the level start
    }
    void ask(u32 hash, u32 key) {
        put_words(REQ, {hash, key << 1});
        gcall<entry::sound_stream_holder_event>(ctx, voice_, REQ);
    }
    i32 handle() { return (i32)rd32(voice_ + 12); }
    u32 remembered() { return get(u32{entry::voice_history}, dlist::count); }
    std::vector<u32> rng() { return {get(entry::rng_main, game_rng::a), get(entry::rng_main, game_rng::b)}; }
    u32 def_ = 0, sound_ = 0, voice_ = 0;
};

// A sure line plays without drawing; a line of chance 0 draws, never plays, and is still
// remembered; a line nobody hears, or one without a sound, changes nothing.
TEST_F(EntityVoice, RollsPlayOrOnlyRemember) {
    struct Case {
        const char* what;
        u8 chance;
        float x;  // the owner's distance from the view
        bool sound_known, plays, remembered, draws;
    } cases[] = {
        {"chance 100", 100, 5.0f, true, true, true, false},
        {"chance 0", 0, 5.0f, true, false, true, true},
        {"out of reach", 100, REACH, true, false, false, false},
        {"no such sound", 100, 5.0f, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gcall<entry::late_counters_reset>(ctx);  // nothing remembered, nothing playing
        set(def_, cuedef::play_chance, c.chance);
        wrf(POS, c.x);
        const std::vector<u32> before = rng();
        ask(c.sound_known ? sound_ : sound_ ^ 0x80000000u, 3);
        EXPECT_EQ(handle() != -1, c.plays);
        EXPECT_EQ(rd8(voice_ + 8), c.plays ? 1u : 0u);
        EXPECT_EQ(entry::voice_stream_busy.get(), c.plays ? 1u : 0u);
        EXPECT_EQ(remembered(), c.remembered ? 1u : 0u);
        EXPECT_EQ(rng() != before, c.draws);
        if (handle() != -1) gcall<entry::sound_stream_release>(ctx, voice_ + 12);
        entry::voice_stream_busy.set(0);
        wr8(voice_ + 8, 0);
    }
}

// A line asked for again inside the history time is refused (even after a lost roll), any
// stream that plays blocks every line, and in game type 4 the module stays off.
TEST_F(EntityVoice, RepeatsStreamsAndGameTypeFourRefuse) {
    set(def_, cuedef::play_chance, u8{0});
    ask(sound_, 3);
    ASSERT_EQ(remembered(), 1u);
    set(def_, cuedef::play_chance, u8{100});
    ask(sound_, 3);
    EXPECT_EQ(handle(), -1) << "remembered: refused";
    ask(sound_, 4);
    EXPECT_NE(handle(), -1) << "another key is another line";
    EXPECT_EQ(remembered(), 2u);
    // A stream of someone else plays: the voice's busy flag is clear, the stream count is not.
    const i32 first = handle();
    wr32(voice_ + 12, 0xFFFFFFFFu);
    entry::voice_stream_busy.set(0);
    ask(sound_, 5);
    EXPECT_EQ(handle(), -1);
    EXPECT_EQ(remembered(), 2u);
    put_words(S + 0x3000, {(u32)first});
    gcall<entry::sound_stream_release>(ctx, S + 0x3000);
    // Game type 4: off after its level start; requests and ageing do nothing.
    entry::session_game_type.set(4);
    gcall<entry::late_counters_release>(ctx);  // the level end
    gcall<entry::late_counters_clear>(ctx);
    EXPECT_EQ(entry::voice_enabled.get(), 0u);
    ask(sound_, 6);
    EXPECT_EQ(handle(), -1);
    EXPECT_EQ(remembered(), 0u);
}

// Lines are remembered for the image's time, counted down by the frame delta; the frame step
// gives a finished stream back and frees the voice.
TEST_F(EntityVoice, HistoryAgesAndFinishedStreamsGoBack) {
    ask(sound_, 3);
    ASSERT_NE(handle(), -1);
    const i32 h = handle();
    entry::game_delta.set(0.5f);
    gcall<entry::late_counters_frame>(ctx);
    gcall<entry::late_counters_frame>(ctx);
    EXPECT_EQ(remembered(), 1u) << "exactly at 0 it stays";
    gcall<entry::sound_stream_holder_update>(ctx, voice_);
    EXPECT_EQ(handle(), h) << "still playing";
    const i32 ch = get(get(cue_play_world::record(h), sstream::instance), cueinst::channel);
    cue_play_world::sound_ended(ch);
    gcall<entry::sound_streams_service>(ctx);
    gcall<entry::sound_stream_holder_update>(ctx, voice_);
    EXPECT_EQ(handle(), -1);
    EXPECT_EQ(rd8(voice_ + 8), 0u);
    EXPECT_EQ(entry::voice_stream_busy.get(), 0u);
    gcall<entry::late_counters_frame>(ctx);
    EXPECT_EQ(remembered(), 0u);
    gcall<entry::sound_streams_service>(ctx);  // the given-back handle returns to the pool
    ASSERT_EQ(gcall<entry::sound_stream_count>(ctx), 0u);
    ask(sound_, 3);
    EXPECT_EQ(rd8(voice_ + 8), 1u) << "forgotten: it is started again";
    EXPECT_EQ(remembered(), 1u);
    if (handle() != -1) gcall<entry::sound_stream_release>(ctx, voice_ + 12);
}
}  // namespace
}  // namespace late_entity_voice_unit_test
