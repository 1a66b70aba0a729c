// Music streams and decks: the stream-id layer over the device's named streams, the two decks
// with their fades, pause and resume, numbered and named track starts, the preload slot and the
// director's queries. The device runs for real: a stream the device holds is put in its slot
// records (channel 16 + id, active), and a test reads the volume a request left there. Opens that
// reach the file system are not made here: a too-short name is the device's own refusal, and a
// pool with both ids out never reaches the device.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/effects/render/entries.h"
#include "game/sound/ambience_deck.h"
#include "game/sound/device/device.h"
#include "game/sound/device/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "tests/engine/stream_fixture.h"
#include "tests/math/geometry_fixture.h"
#include "tests/sound/sound_image.h"

namespace sound_music_unit_test {
namespace {
using namespace geo_test;
using stream_test::make_memstream;

constexpr u32 SETTINGS = 0x09113000u;  // the mixer settings: only the master level is read
constexpr u32 PLAYING = 0x09114000u;   // the playing byte per stream id
constexpr u32 TEXTS = 0x09115000u;     // names and the image's texts

class MusicTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        sound_image::device_put(0.0f);
        sound_image::lock_calls_install();
        sound_image::device_locks_start(ctx);
        sound_image::format_tables_put();
        index_stack_give_back_put();
        pool = heap_take(ipool::size);
        const u32 ids = heap_take(8);
        wr32(ids, 0), wr32(ids + 4, 1);
        set(pool, ipool::vtable, entry::index_stack_vtable);
        set(pool, ipool::array, ids);
        set(pool, ipool::capacity, 2);
        set(pool, ipool::taken, 0);
        entry::sound_stream_id_pool.set(pool);
        guest_fill(PLAYING - 4, 0xEE, 12);
        entry::sound_stream_playing.set(PLAYING);
        set(SETTINGS, mix_mixer::master, 1.0f);
        entry::sound_mixer.set(SETTINGS);
        const std::pair<const GuestVar<float>*, float> image[] = {
            {&entry::stream_open_volume, 0.5f},  {&entry::stream_volume_scale, 1.0f},
            {&entry::stream_volume_max, 8.0f},   {&entry::music_volume, 1.0f},
            {&entry::music_deck_start_volume, 1.0f}, {&entry::music_decks_stop_fade, 0.0f},
            {&entry::music_fade_unit, 1.0f},     {&entry::music_pause_fade, 0.5f},
            {&entry::music_resume_fade, 0.25f},
        };
        for (const auto& [var, v] : image) var->set(v);
        entry::music_category_last_level.set(1.0f);
        for (u32 s = 0; s < snd::SLOTS; ++s) set(snd::slot_at(s), snd::slot::channel, -1);
        sound_image::put_text(TEXTS, "music/");
        sound_image::put_text(TEXTS + 0x10, "%s%s.at3");
        const char* names[] = {"", "alpha", "beta", "gamma", "delta"};
        for (u32 i = 0; i < 5; ++i) {
            sound_image::put_text(TEXTS + 0x40 + 0x10 * i, names[i]);
            wr32(entry::music_track_names + 4 * i, TEXTS + 0x40 + 0x10 * i);
        }
        entry::music_track_prefix.set(TEXTS);
        sound_image::put_text(entry::music_track_format, "%s%s.at3");
        // The ambience decks idle.
        for (u32 d = 0; d < sdeck::COUNT; ++d) {
            set(ambience(d), sdeck::zone, -1);
            set(ambience(d), sdeck::stream, -1);
        }
        gcall<entry::music_decks_create>(ctx);
        decks = entry::music_decks.get();
        slot = entry::music_preload_slot.get();
    }

    // The device holds an opened stream for id (taken from the pool as an open would).
    void device_stream(i32 id) {
        const u32 e = snd::slot_at((u32)id);
        set(e, snd::slot::channel, (i32)(16 + id));
        set(e, snd::slot::active, u8{1});
        set(e, snd::slot::atrac_id, -1);
        set(e, snd::slot::volume, -7.0f);
        set(pool, ipool::taken, get(pool, ipool::taken) + 1);
    }
    float device_volume(i32 id) { return get(snd::slot_at((u32)id), snd::slot::volume); }
    u32 deck(i32 d) const { return decks + mdeck::size * (u32)d; }
    static u32 ambience(u32 d) { return entry::sound_ambience_decks + sdeck::size * d; }
    // Deck d plays id in `state`, with its fade and volume.
    void playing(i32 d, i32 id, i32 state, float left = 0.0f, float length = 0.0f, float volume = 1.0f) {
        device_stream(id);
        set(deck(d), mdeck::stream, id);
        set(deck(d), mdeck::state, state);
        set(deck(d), mdeck::fade_left, left);
        set(deck(d), mdeck::fade_length, length);
        set(deck(d), mdeck::volume, volume);
    }
    u32 name(const char* s) {
        sound_image::put_text(TEXTS + 0x200, s);
        return TEXTS + 0x200;
    }
    u32 hash(const char* s) { return gcall<entry::hash_path>(ctx, name(s)); }

    u32 pool = 0, decks = 0, slot = 0;
};

// ---- Stream slots ----------------------------------------------------------------------------------

TEST_F(MusicTest, StreamSlotsTakeAndGiveBackIds) {
    // Both ids out: no open reaches the device and the pool stays as it was.
    set(pool, ipool::taken, 2);
    EXPECT_EQ((i32)gcall<entry::stream_slot_open>(ctx, name("music/long.at3"), 1u), -1);
    EXPECT_EQ(get(pool, ipool::taken), 2);
    // A file the device refuses gives its id back, so the next open takes the same id.
    set(pool, ipool::taken, 0);
    EXPECT_EQ((i32)gcall<entry::stream_slot_open>(ctx, name("ab"), 1u), -1);
    EXPECT_EQ(get(pool, ipool::taken), 0);
    EXPECT_EQ(index_pool_take(pool), 0);

    // Play sets the playing byte, stop clears it and keeps the id, release gives it back.
    set(pool, ipool::taken, 0);
    device_stream(0);
    gcall<entry::stream_slot_play>(ctx, 0u, 1u, 0u);
    EXPECT_EQ(rd8(PLAYING), 1);
    EXPECT_EQ(get(snd::slot_at(0), snd::slot::loop), 1);
    gcall<entry::stream_slot_stop>(ctx, 0u);
    EXPECT_EQ(rd8(PLAYING), 0);
    EXPECT_EQ(get(snd::slot_at(0), snd::slot::active), 0);
    EXPECT_EQ(get(pool, ipool::taken), 1);
    gcall<entry::stream_slot_release>(ctx, 0u);
    EXPECT_EQ(get(pool, ipool::taken), 0);
    // -1 is ignored by every operation, and its queries answer 0.
    gcall<entry::stream_slot_play>(ctx, 0xFFFFFFFFu, 1u, 0u);
    gcall<entry::stream_slot_release>(ctx, 0xFFFFFFFFu);
    EXPECT_EQ(get(pool, ipool::taken), 0);
    EXPECT_EQ(rd8(PLAYING - 1), 0xEE);
    EXPECT_EQ(gcall<entry::stream_slot_is_finished>(ctx, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(gcall_f<entry::stream_slot_time>(ctx, 0xFFFFFFFFu), 0.0f);
    // A stream's length is known once the device gives it one; -1 counts as known.
    put_float(entry::snd_stream_frame_seconds.addr, 0.5f);
    device_stream(0);
    for (const i32 frames : {0, 3}) {
        set(snd::slot_at(0), snd::slot::total_frames, frames);
        EXPECT_EQ(gcall<entry::sound_stream_has_duration>(ctx, 0u), frames > 0 ? 1u : 0u) << frames;
    }
    EXPECT_EQ(gcall<entry::sound_stream_has_duration>(ctx, 0xFFFFFFFFu), 1u);
}

TEST_F(MusicTest, StreamVolumeIsScaledAndClamped) {
    entry::stream_volume_scale.set(2.0f);
    entry::stream_volume_max.set(3.0f);
    device_stream(1);
    const struct { float in, out; } cases[] = {{0.5f, 1.0f}, {1.0f, 2.0f}, {2.0f, 3.0f}, {-0.5f, 0.0f}};
    for (const auto& c : cases) {
        gcall<entry::stream_slot_set_volume>(ctx, 1u, c.in);
        EXPECT_EQ(device_volume(1), c.out) << c.in;
    }
    EXPECT_EQ(gcall_f<entry::stream_slot_position>(ctx, 1u), 0.0f);  // the device does not know it
}

// ---- Deck fades and steps ----------------------------------------------------------------------------

TEST_F(MusicTest, FadesFollowTheirCurves) {
    entry::frame_time.set(1.0f);
    const struct { i32 state; float left, length, volume, sent; i32 after; } cases[] = {
        {mdeck::FADING_IN, 2.0f, 2.0f, 1.0f, 0.75f, mdeck::FADING_IN},    // r = 0.5: 1 - 0.5²
        {mdeck::FADING_IN, 3.0f, 4.0f, 0.5f, 0.375f, mdeck::FADING_IN},   // r = 0.5, half volume
        {mdeck::FADING_OUT, 2.0f, 2.0f, 1.0f, 0.75f, mdeck::FADING_OUT},  // r = 0.5
        {mdeck::FADING_OUT, 2.0f, 4.0f, 1.0f, 0.4375f, mdeck::FADING_OUT}, // r = 0.25: 1 - 0.75²
        {mdeck::FADING_IN, 1.0f, 2.0f, 0.5f, 0.5f, mdeck::PLAYING},        // done: the deck's volume
    };
    for (const auto& c : cases) {
        set(pool, ipool::taken, 0);
        playing(0, 0, c.state, c.left, c.length, c.volume);
        gcall<entry::music_deck_step>(ctx, deck(0), 0u);
        EXPECT_EQ(device_volume(0), c.sent) << c.state << " " << c.left;
        EXPECT_EQ(get(deck(0), mdeck::state), c.after);
    }
    // A fade-out that runs out stops the deck; a fade to pause that runs out pauses it.
    set(pool, ipool::taken, 0);
    playing(0, 0, mdeck::FADING_OUT, 0.5f, 2.0f);
    gcall<entry::music_deck_step>(ctx, deck(0), 0u);
    EXPECT_EQ(get(deck(0), mdeck::state), mdeck::IDLE);
    EXPECT_EQ(get(deck(0), mdeck::stream), -1);
    EXPECT_EQ(get(pool, ipool::taken), 0);
    playing(1, 1, mdeck::FADING_TO_PAUSE, 0.5f, 2.0f);
    gcall<entry::music_deck_step>(ctx, deck(1), 0u);
    EXPECT_EQ(get(deck(1), mdeck::state), mdeck::PAUSED);
    EXPECT_EQ(get(snd::slot_at(1), snd::slot::paused), 1);
    // A stream that ended by itself stops its deck.
    set(snd::slot_at(1), snd::slot::active, u8{0});
    set(deck(1), mdeck::state, mdeck::PLAYING);
    gcall<entry::music_deck_step>(ctx, deck(1), 0u);
    EXPECT_EQ(get(deck(1), mdeck::state), mdeck::IDLE);
}

TEST_F(MusicTest, LevelChangeReappliesTheVolumeOnce) {
    playing(0, 0, mdeck::PLAYING, 0.0f, 0.0f, 0.5f);
    set(SETTINGS, mix_mixer::master, 0.5f);
    gcall<entry::music_decks_update>(ctx);
    EXPECT_EQ(device_volume(0), 0.25f);
    EXPECT_EQ(entry::music_category_last_level.get(), 0.5f);
    set(snd::slot_at(0), snd::slot::volume, -7.0f);
    gcall<entry::music_decks_update>(ctx);
    EXPECT_EQ(device_volume(0), -7.0f);  // no change: nothing sent
}

TEST_F(MusicTest, PauseAndResume) {
    // A long fade-out is cut to the pause fade, keeping the share already done.
    playing(0, 0, mdeck::FADING_OUT, 3.0f, 4.0f);
    gcall<entry::music_deck_pause>(ctx, deck(0), 0u);
    EXPECT_EQ(get(deck(0), mdeck::fade_length), 0.5f);
    EXPECT_EQ(get(deck(0), mdeck::fade_left), 0.375f);
    EXPECT_EQ(get(deck(0), mdeck::state), mdeck::FADING_OUT);
    // A short one is left alone; at once, the fading-out deck stops.
    set(deck(0), mdeck::fade_left, 0.25f);
    gcall<entry::music_deck_pause>(ctx, deck(0), 0u);
    EXPECT_EQ(get(deck(0), mdeck::fade_left), 0.25f);
    gcall<entry::music_deck_pause>(ctx, deck(0), 1u);
    EXPECT_EQ(get(deck(0), mdeck::state), mdeck::IDLE);

    // A playing deck fades to pause, then resumes through the resume fade from silence.
    playing(1, 1, mdeck::PLAYING);
    gcall<entry::music_decks_pause>(ctx, 0u);
    EXPECT_EQ(get(deck(1), mdeck::state), mdeck::FADING_TO_PAUSE);
    EXPECT_EQ(get(deck(1), mdeck::fade_left), 0.5f);
    gcall<entry::music_deck_pause>(ctx, deck(1), 1u);
    EXPECT_EQ(get(deck(1), mdeck::state), mdeck::PAUSED);
    EXPECT_EQ(get(snd::slot_at(1), snd::slot::paused), 1);
    gcall<entry::music_decks_resume>(ctx, 0u);
    EXPECT_EQ(get(deck(1), mdeck::state), mdeck::FADING_IN);
    EXPECT_EQ(get(deck(1), mdeck::fade_length), 0.25f);
    EXPECT_EQ(device_volume(1), 0.0f);
    EXPECT_EQ(get(snd::slot_at(1), snd::slot::paused), 0);
    gcall<entry::music_deck_resume>(ctx, deck(1), 1u);
    EXPECT_EQ(get(deck(1), mdeck::state), mdeck::PLAYING);
    EXPECT_EQ(device_volume(1), 1.0f);
    // Deck 0 has no stream: it went through the same fades, and resuming it at once plays nothing.
    EXPECT_EQ(get(deck(0), mdeck::state), mdeck::FADING_IN);
    gcall<entry::music_deck_resume>(ctx, deck(0), 1u);
    EXPECT_EQ(get(deck(0), mdeck::state), mdeck::PLAYING);
    EXPECT_EQ(get(deck(0), mdeck::stream), -1);
}

// ---- Starting tracks ---------------------------------------------------------------------------------

TEST_F(MusicTest, NumberedTracks) {
    // Track 0 only stops, and the other deck becomes current. With one id free the current deck
    // fades out.
    playing(0, 0, mdeck::PLAYING);
    gcall<entry::music_play_numbered_track>(ctx, 0u, 1u, 1.0f, 2.0f);
    EXPECT_EQ(get(pool, ipool::taken), 1);
    EXPECT_EQ(get(deck(0), mdeck::state), mdeck::FADING_OUT);
    EXPECT_EQ(get(deck(0), mdeck::fade_left), 2.0f);
    EXPECT_EQ(entry::music_current_deck.get(), 1);
    EXPECT_EQ(get(deck(1), mdeck::state), mdeck::IDLE);

    // The other id held by an ambience deck: the music's own stream counts as in use, so the
    // ambience keeps its stream, and with no id free the old deck is cut at once.
    gcall<entry::music_deck_stop>(ctx, deck(0));
    entry::music_current_deck.set(0);
    set(pool, ipool::taken, 0);
    device_stream(1);
    set(ambience(0), sdeck::zone, 3);
    set(ambience(0), sdeck::stream, 1);
    playing(0, 0, mdeck::PLAYING);
    ASSERT_EQ(get(pool, ipool::taken), 2);
    gcall<entry::music_play_numbered_track>(ctx, 0u, 1u, 1.0f, 2.0f);
    EXPECT_EQ(get(ambience(0), sdeck::stream), 1);
    EXPECT_EQ(get(ambience(0), sdeck::zone), 3);
    EXPECT_EQ(get(pool, ipool::taken), 1);
    EXPECT_EQ(get(deck(0), mdeck::state), mdeck::IDLE);
    EXPECT_EQ(entry::music_current_deck.get(), 1);
    set(ambience(0), sdeck::zone, -1);
    set(ambience(0), sdeck::stream, -1);

    // Both ids in use (by the other share): the old track is cut (stop fade 0) and the new deck
    // gets no stream; its name is the prefix, the table's name and the format's extension.
    gcall<entry::music_deck_stop>(ctx, deck(0));
    set(pool, ipool::taken, 2);
    set(deck(1), mdeck::state, mdeck::PLAYING);
    gcall<entry::music_play_numbered_track>(ctx, 2u, 1u, 0.5f, 2.0f);
    EXPECT_EQ(get(deck(1), mdeck::state), mdeck::IDLE);
    EXPECT_EQ(entry::music_current_deck.get(), 0);
    EXPECT_EQ(get(deck(0), mdeck::state), mdeck::FADING_IN);
    EXPECT_EQ(get(deck(0), mdeck::track), 2);
    EXPECT_EQ(get(deck(0), mdeck::stream), -1);
    EXPECT_EQ(get(deck(0), mdeck::volume), 0.5f);
    EXPECT_EQ(get(deck(0), mdeck::name_hash), hash("music/beta.at3"));
    EXPECT_EQ(gcall<entry::music_current_track>(ctx), 2u);

    // A number outside the table changes nothing.
    for (i32 bad : {5, -1, 1000}) {
        gcall<entry::music_play_numbered_track>(ctx, (u32)bad, 1u, 1.0f, 2.0f);
        EXPECT_EQ(entry::music_current_deck.get(), 0) << bad;
        EXPECT_EQ(get(deck(0), mdeck::track), 2) << bad;
    }
}

// A session's music message (fade, track, loop byte, volume step) as the network layer hands it on.
TEST_F(MusicTest, NetworkMusicMessages) {
    const u32 m = TEXTS + 0x300, p = TEXTS + 0x340;
    entry::net_event_music_step.set(0.25f);
    const auto message = [&](u32 track, u32 looping, u32 step, float fade, u32 size = 7) {
        wrf(p, fade);
        wr8(p + 4, (u8)track);
        wr8(p + 5, (u8)looping);
        wr8(p + 6, (u8)step);
        set(m, netmsg::size, size);
        set(m, netmsg::payload, p);
        gcall<entry::net_event_music>(ctx, m);
    };
    playing(0, 0, mdeck::PLAYING);
    set(deck(0), mdeck::track, 3);
    // The track that plays is not restarted; a payload short of its layout is not read.
    message(3, 1, 4, 2.0f);
    message(0, 0, 0, 2.0f, 6);
    set(m, netmsg::payload, 0u);
    gcall<entry::net_event_music>(ctx, m);
    EXPECT_EQ(get(deck(0), mdeck::state), mdeck::PLAYING);
    EXPECT_EQ(entry::music_current_deck.get(), 0);
    // Track 0 fades the music out.
    message(0, 0, 0, 2.0f);
    EXPECT_EQ(get(deck(0), mdeck::state), mdeck::FADING_OUT);
    EXPECT_EQ(get(deck(0), mdeck::fade_left), 2.0f);
    EXPECT_EQ(entry::music_current_deck.get(), 1);
    // Another track starts at the step's volume (both ids out: no stream opens, as above).
    gcall<entry::music_deck_stop>(ctx, deck(0));
    set(pool, ipool::taken, 2);
    set(deck(1), mdeck::state, mdeck::PLAYING);
    message(2, 1, 2, 2.0f);
    EXPECT_EQ(entry::music_current_deck.get(), 0);
    EXPECT_EQ(get(deck(0), mdeck::state), mdeck::FADING_IN);
    EXPECT_EQ(get(deck(0), mdeck::track), 2);
    EXPECT_EQ(get(deck(0), mdeck::loop), 1u);
    EXPECT_EQ(get(deck(0), mdeck::volume), 0.5f);
}

TEST_F(MusicTest, PreloadedTrackStarts) {
    // The slot's stream moves into the new current deck, which plays it; the slot empties.
    device_stream(1);
    set(slot, mdeck::stream, 1);
    set(slot, mdeck::preloaded, u8{1});
    set(slot, mdeck::name_hash, hash("music/gamma.at3"));
    entry::music_volume.set(0.5f);
    gcall<entry::music_play_track>(ctx, name("music/gamma.at3"), 1u, 1.0f, 0.0f);
    EXPECT_EQ(entry::music_current_deck.get(), 1);
    EXPECT_EQ(get(slot, mdeck::stream), -1);
    EXPECT_EQ(get(slot, mdeck::preloaded), 0);
    EXPECT_EQ(get(deck(1), mdeck::stream), 1);
    EXPECT_EQ(get(deck(1), mdeck::preloaded), 0);
    EXPECT_EQ(get(deck(1), mdeck::state), mdeck::FADING_IN);
    EXPECT_EQ(get(deck(1), mdeck::volume), 0.5f);
    EXPECT_EQ(device_volume(1), 0.5f);
    EXPECT_EQ(get(snd::slot_at(1), snd::slot::loop), 1);
    EXPECT_EQ(gcall<entry::music_deck_track_hash>(ctx), hash("music/gamma.at3"));

    // Another name leaves the preload alone; the release frees its id.
    gcall<entry::music_deck_stop>(ctx, deck(1));
    set(deck(1), mdeck::state, mdeck::PLAYING);
    device_stream(0);
    set(slot, mdeck::stream, 0);
    set(slot, mdeck::preloaded, u8{1});
    set(slot, mdeck::name_hash, hash("music/alpha.at3"));
    set(pool, ipool::taken, 2);
    gcall<entry::music_play_track>(ctx, name("music/delta.at3"), 0u, 1.0f, 1.0f);
    EXPECT_EQ(get(slot, mdeck::stream), 0);
    EXPECT_EQ(get(deck(0), mdeck::stream), -1);
    EXPECT_EQ(get(deck(1), mdeck::state), mdeck::IDLE);  // cut: no id was free
    gcall<entry::music_preload_release>(ctx);
    EXPECT_EQ(get(slot, mdeck::stream), -1);
    EXPECT_EQ(get(pool, ipool::taken), 1);

    // Numbered: a preload of the same track number is taken over.
    device_stream(0);
    set(slot, mdeck::stream, 0);
    set(slot, mdeck::preloaded, u8{1});
    set(slot, mdeck::track, 3);
    gcall<entry::music_play_numbered_track>(ctx, 3u, 0u, 1.0f, 1.0f);
    EXPECT_EQ(get(deck(1), mdeck::stream), 0);
    EXPECT_EQ(get(deck(1), mdeck::track), 3);
    EXPECT_EQ(get(slot, mdeck::preloaded), 0);
}

TEST_F(MusicTest, StopAndSwapAndQueries) {
    const struct { float fade; i32 state; } cases[] = {{0.0f, mdeck::IDLE}, {2.5f, mdeck::FADING_OUT}};
    for (const auto& c : cases) {
        set(pool, ipool::taken, 0);
        const i32 cur = entry::music_current_deck.get();
        playing(cur, 0, mdeck::PLAYING);
        playing(1 - cur, 1, mdeck::PLAYING);
        gcall<entry::stream_stop_fade>(ctx, c.fade);
        EXPECT_EQ(get(deck(cur), mdeck::state), c.state);
        EXPECT_EQ(get(deck(cur), mdeck::fade_left), c.fade == 0.0f ? 0.0f : 2.5f);
        EXPECT_EQ(get(deck(1 - cur), mdeck::state), mdeck::IDLE);
        EXPECT_EQ(get(deck(1 - cur), mdeck::stream), -1);
        EXPECT_EQ(entry::music_current_deck.get(), 1 - cur);
        gcall<entry::music_deck_stop>(ctx, deck(cur));
    }
    // The current deck has no stream: its queries answer 0, but the info gives the stored words.
    const u32 cur = deck(entry::music_current_deck.get());
    set(cur, mdeck::track, 4);
    set(cur, mdeck::loop, u8{1});
    set(cur, mdeck::state, mdeck::FADING_IN);
    set(cur, mdeck::name_hash, 99u);
    EXPECT_EQ(gcall<entry::music_deck_track_hash>(ctx), 0u);
    EXPECT_EQ(gcall<entry::music_deck_is_fading>(ctx), 0u);
    EXPECT_EQ(gcall<entry::music_deck_is_looping>(ctx), 0u);
    EXPECT_EQ(gcall_f<entry::music_deck_position>(ctx), 0.0f);
    EXPECT_EQ(gcall_f<entry::music_deck_length>(ctx), 0.0f);
    EXPECT_EQ(gcall<entry::music_streams_in_use>(ctx), 0u);
    EXPECT_EQ(gcall<entry::music_stop_other_deck>(ctx), 0u);
    GuestFrame out(ctx, 8);
    gcall<entry::music_deck_info>(ctx, out.at(0), out.at(4));
    EXPECT_EQ(rd32(out.at(0)), 4u);
    EXPECT_EQ(rd8(out.at(4)), 1);
    // With a stream they read the deck.
    set(pool, ipool::taken, 0);
    playing(entry::music_current_deck.get(), 0, mdeck::FADING_IN);
    EXPECT_EQ(gcall<entry::music_deck_is_fading>(ctx), 1u);
    EXPECT_EQ(gcall<entry::music_deck_is_looping>(ctx), 1u);
    EXPECT_EQ(gcall<entry::music_streams_in_use>(ctx), 1u);
    // Preloading into a slot that holds a stream releases that one first; no slot answers 0.
    set(slot, mdeck::stream, 1);
    set(slot, mdeck::preloaded, u8{1});
    set(pool, ipool::taken, 2);
    EXPECT_EQ(gcall<entry::music_preload>(ctx, name("ab")), 1u);
    EXPECT_EQ(get(slot, mdeck::preloaded), 1);
    EXPECT_EQ(get(slot, mdeck::stream), -1);  // the device refuses "ab"
    EXPECT_EQ(get(pool, ipool::taken), 1);
    entry::music_preload_slot.set(0);
    EXPECT_EQ(gcall<entry::music_preload>(ctx, name("ab")), 0u);
    entry::music_preload_slot.set(slot);
}

TEST_F(MusicTest, DestroyStopsAndFrees) {
    playing(0, 0, mdeck::PLAYING);
    device_stream(1);
    set(slot, mdeck::stream, 1);
    set(slot, mdeck::preloaded, u8{1});
    gcall<entry::music_decks_destroy>(ctx);
    EXPECT_EQ(get(pool, ipool::taken), 0);
    EXPECT_EQ(entry::music_decks.get(), 0u);
    EXPECT_EQ(entry::music_preload_slot.get(), 0u);
}

// ---- Music sets and states ---------------------------------------------------------------------------

class MusicSetTest : public MusicTest {
protected:
    void SetUp() override {
        MusicTest::SetUp();
        entry::music_period_scale.set(60.0f);
        put_text_at(TRACK_NAME, "calm");
        wr8(EMPTY_NAME, 0);
    }
    static constexpr u32 TRACKS = 0x09116000u, TRACK_NAME = 0x09117000u, EMPTY_NAME = 0x09117100u;
    static constexpr u32 INDEX = 0x09117200u;  // an i32 holding a set index, handed by pointer
    void put_text_at(u32 at, const char* t) { sound_image::put_text(at, t); }
    // n sets with ids `ids`, through the table's own allocation.
    void sets(std::initializer_list<u32> ids) {
        gcall<entry::music_set_table_alloc>(ctx, u32{entry::music_set_table}, (u32)ids.size());
        u32 i = 0;
        for (u32 id : ids) {
            const u32 r = set_rec(i++);
            guest_fill(r + 12, 0, mset::size - 12);
            set(r, mset::id, id);
            set(r, mset::initial_state, 4);
            set(r, mset::tracks, TRACKS);
            set(r, mset::track_count, 4);
        }
        for (u32 t = 0; t < 4; ++t) set(TRACKS + mtrack::size * t, mtrack::name_text, t == 3 ? EMPTY_NAME : TRACK_NAME);
    }
    u32 set_rec(u32 i) { return get(entry::music_set_table, msettable::records) + mset::size * i; }
    u32 slot(u32 set_index, i32 state) { return set_rec(set_index) + mset::slots + mslot::size * (u32)state; }
    void state_slot(u32 set_index, i32 state, i32 first, i32 count, float in = 0.0f, float out = 0.0f) {
        const u32 sl = slot(set_index, state);
        set(sl, mslot::first, first);
        set(sl, mslot::count, count);
        set(sl, mslot::entry_time, in);
        set(sl, mslot::exit_time, out);
    }
    u32 index(i32 i) { return wr32(INDEX, (u32)i), INDEX; }
};

TEST_F(MusicSetTest, TableFindAndLock) {
    sets({});
    EXPECT_EQ(get(entry::music_set_table, msettable::records), 0u);
    EXPECT_EQ(get(entry::music_set_table, msettable::count), 0);
    GuestFrame out(ctx, 4);
    gcall<entry::music_set_find>(ctx, out.at(0), 5u);
    EXPECT_EQ((i32)rd32(out.at(0)), -1);
    EXPECT_EQ(gcall<entry::music_set_table_get>(ctx, u32{entry::music_set_table}, index(0)), 0u);

    sets({5, 7, 5});
    const struct { u32 id; i32 index; } finds[] = {{5, 0}, {7, 1}, {9, -1}};
    for (const auto& f : finds) {
        EXPECT_EQ(gcall<entry::music_set_find>(ctx, out.at(0), f.id), out.at(0));
        EXPECT_EQ((i32)rd32(out.at(0)), f.index) << f.id;
    }
    for (i32 i : {-1, 3}) EXPECT_EQ(gcall<entry::music_set_table_get>(ctx, u32{entry::music_set_table}, index(i)), 0u) << i;
    EXPECT_EQ(gcall<entry::music_set_table_get>(ctx, u32{entry::music_set_table}, index(2)), set_rec(2));
    set(entry::music_set_table, msettable::lock, 1);
    EXPECT_EQ(gcall<entry::music_set_table_get>(ctx, u32{entry::music_set_table}, index(1)), 0u);
    gcall<entry::music_set_find>(ctx, out.at(0), 7u);
    EXPECT_EQ((i32)rd32(out.at(0)), 1);
    // A missing set has no tracks, starts in state 4 and does not loop.
    EXPECT_EQ(gcall<entry::music_set_initial_state>(ctx, index(1)), 4u);
    EXPECT_EQ(gcall<entry::music_state_loops>(ctx, index(1), 4u), 0u);
    set(entry::music_set_table, msettable::lock, 0);
    for (u32 i = 0; i < 3; ++i) set(set_rec(i), mset::tracks, 0u);
    // Clearing releases the records (each set's tracks and name first) and empties the table.
    gcall<entry::music_set_table_clear>(ctx, u32{entry::music_set_table});
    EXPECT_EQ(get(entry::music_set_table, msettable::count), 0);
    EXPECT_EQ(get(entry::music_set_table, msettable::records), 0u);
    entry::music_next_track.set(0x1234);
    gcall<entry::music_next_cache_reset>(ctx);
    EXPECT_EQ(entry::music_next_track_index.get(), -1);
    EXPECT_EQ(entry::music_next_track.get(), 0u);
}

TEST_F(MusicSetTest, PicksLoopsAndPeriods) {
    sets({1});
    const u32 s = set_rec(0);
    state_slot(0, 4, 1, 1);   // one track: always track 1
    state_slot(0, 7, 2, 2);   // tracks 2 and 3 (3 has an empty name)
    state_slot(0, 10, 3, 5);  // reaches past the four tracks
    state_slot(0, 5, -1, 1);  // starts before the array
    const u32 rng = entry::rng_main;
    const struct { i32 state; i32 a, b; u32 want; bool advances; } picks[] = {
        {4, 10, 3, TRACKS + mtrack::size, true},
        {4, 11, 7, TRACKS + mtrack::size, true},
        {7, 0, 4, TRACKS + 2 * mtrack::size, true},   // a' = 4: r = 2, track 2
        {7, 0, 2, 0, true},                           // a' = 2: r = 1, track 3 has no name
        {0, 1, 1, 0, false},                          // no tracks
        {10, 1, 1, 0, false}, {5, 1, 1, 0, false},    // ranges outside the array
        {13, 1, 1, 0, false}, {-1, 1, 1, 0, false},   // states outside the thirteen
    };
    for (const auto& p : picks) {
        set(rng, game_rng::a, (u32)p.a);
        set(rng, game_rng::b, (u32)p.b);
        EXPECT_EQ(gcall<entry::music_set_pick_track>(ctx, s, (u32)p.state), p.want) << p.state << " " << p.a;
        EXPECT_EQ(get(rng, game_rng::a) != (u32)p.a || get(rng, game_rng::b) != (u32)p.b, p.advances) << p.state;
        const bool has = p.state == 4 || p.state == 7;
        EXPECT_EQ(gcall<entry::music_set_state_has_tracks>(ctx, s, (u32)p.state), has ? 1u : 0u) << p.state;
        EXPECT_EQ(gcall<entry::music_set_has_tracks>(ctx, index(0), (u32)p.state), has ? 1u : 0u) << p.state;
    }
    const struct { u32 flags; i32 state; u32 loops; } loops[] = {
        {0, 7, 1}, {8, 4, 1}, {8, 7, 0}, {8, 5, 0}, {0, 0, 0},
    };
    for (const auto& l : loops) {
        set(s, mset::flags, l.flags);
        EXPECT_EQ(gcall<entry::music_state_loops>(ctx, index(0), (u32)l.state), l.loops) << l.flags << " " << l.state;
    }
    const struct { i32 state; float a, b, want; } periods[] = {
        {4, 120.0f, 4.0f, 2.0f}, {7, 0.0f, 9.0f, 0.0f}, {10, -0.0f, 9.0f, 0.0f}, {10, 30.0f, 1.0f, 2.0f}, {5, 1.0f, 1.0f, 0.0f},
    };
    for (const auto& p : periods) {
        const u32 at = p.state == 4 ? 20u : p.state == 7 ? 28u : 36u;
        wrf(s + at, p.a), wrf(s + at + 4, p.b);
        EXPECT_EQ(gcall_f<entry::music_state_period>(ctx, s, (u32)p.state), p.want) << p.state << " " << p.a;
    }
}

TEST_F(MusicSetTest, StatesEndingsAndTransitionTimes) {
    const struct { i32 from, to, want; } trans[] = {{4, 7, 5}, {4, 10, 6}, {7, 4, 8}, {7, 10, 9}, {10, 4, 11},
                                                    {10, 7, 12}, {4, 4, 5}, {5, 7, 5}};
    for (const auto& t : trans)
        EXPECT_EQ((i32)gcall<entry::music_transition_state>(ctx, (u32)t.from, (u32)t.to), t.want) << t.from << t.to;
    const struct { i32 s; bool main, ending, transition; } classes[] = {
        {0, false, false, false}, {2, false, true, false}, {7, true, false, false},
        {9, false, false, true}, {-1, false, false, false}, {13, false, false, false}};
    for (const auto& c : classes) {
        EXPECT_EQ(gcall<entry::music_state_is_main>(ctx, (u32)c.s), c.main ? 1u : 0u) << c.s;
        EXPECT_EQ(gcall<entry::music_state_is_ending>(ctx, (u32)c.s), c.ending ? 1u : 0u) << c.s;
        EXPECT_EQ(gcall<entry::music_state_is_transition>(ctx, (u32)c.s), c.transition ? 1u : 0u) << c.s;
    }

    // The ending table: 4 ends in 2, 7 in 1, 10 in 3, the rest go back to the initial state.
    sets({1, 2});
    const u32 to_two = (u32)music_state_ending_label::at_0890D464;
    const u32 to_one = (u32)music_state_ending_cases_label::at_0890D474;
    const u32 to_three = (u32)music_state_ending_cases_label::at_0890D47C;
    const u32 again = (u32)music_state_ending_cases_label::at_0890D484;
    for (u32 st = 0; st < 13; ++st)
        wr32(entry::music_state_ending_table + 4 * st, st == 4 ? to_two : st == 7 ? to_one : st == 10 ? to_three : again);
    const struct { i32 initial, state, want; } endings[] = {
        {4, 7, 1}, {4, 10, 3}, {4, 0, 2}, {7, 5, 1}, {4, 13, 1}, {4, -1, 1},
        {5, 5, 1},    // the initial state is sent back again and again: given up
        {20, 0, 1},   // an initial state outside the table
    };
    for (const auto& e : endings) {
        set(set_rec(0), mset::initial_state, e.initial);
        EXPECT_EQ((i32)gcall<entry::music_state_ending>(ctx, index(0), (u32)e.state), e.want) << e.initial << " " << e.state;
    }
    set(set_rec(0), mset::initial_state, 4);

    // Slot s of set 0 has entry time s and exit time 100 + s; set 1's intro enters at 50.
    for (i32 st = 0; st < 13; ++st) state_slot(0, st, 0, 1, (float)st, 100.0f + (float)st);
    state_slot(1, 0, 0, 1, 50.0f, 60.0f);
    GuestFrame idx(ctx, 8);
    const struct { i32 from_set, from, to_set, to; bool flag; float want; } times[] = {
        {0, 4, 0, 7, false, 5.0f},    {0, 7, 0, 4, false, 8.0f},   {0, 4, 0, 4, false, 4.0f},
        {0, 4, 0, 2, false, 2.0f},    {0, 0, 0, 4, false, 100.0f}, {0, 0, 0, 4, true, 4.0f},
        {0, 7, -1, 4, true, 101.0f},  // no set to change to: the exit of the ending that follows 7
        {0, 4, 1, 4, false, 102.0f},  {0, 4, 1, 4, true, 50.0f},  {-1, 4, 1, 7, false, 50.0f},
        {-1, 4, -1, 4, true, 0.0f},   {0, 4, 0, 13, true, 0.0f},  // a state outside the slots: 0
    };
    for (const auto& t : times) {
        wr32(idx.at(0), (u32)t.from_set);
        wr32(idx.at(4), (u32)t.to_set);
        EXPECT_EQ(gcall_f<entry::music_transition_time>(ctx, idx.at(0), (u32)t.from, idx.at(4), (u32)t.to, t.flag ? 1u : 0u),
                  t.want)
            << t.from_set << " " << t.from << " " << t.to_set << " " << t.to << " " << t.flag;
    }
}

// ---- The cue queue and the saved state ---------------------------------------------------------------

class MusicQueueTest : public MusicSetTest {
protected:
    void SetUp() override {
        MusicSetTest::SetUp();
        stream_test::install_stream_tables();
        entry::music_switch_point_reset.set(-1.0f);
    }
    static constexpr u32 STREAM = 0x09118000u, BUF = 0x09118100u;
    u32 ring(i32 slot) { return entry::music_cue_ring + mcue::size * (u32)slot; }
    void push(i32 set_index, i32 state, u32 flag, bool front = false) {
        if (front) gcall<entry::music_queue_push_front>(ctx, index(set_index), (u32)state, flag);
        else gcall<entry::music_queue_push_back>(ctx, index(set_index), (u32)state, flag);
    }
    // The queued cues in order, as "set/state/flag".
    std::vector<std::string> queue() {
        std::vector<std::string> out;
        for (i32 k = 0; k < entry::music_queue_count.get(); ++k) {
            const u32 c = ring((entry::music_queue_head.get() + k) % 8);
            out.push_back(std::to_string(get(c, mcue::set_index)) + "/" + std::to_string(get(c, mcue::state)) + "/" +
                          std::to_string(get(c, mcue::on_period)));
        }
        return out;
    }
    std::vector<i32> saved() {
        make_memstream(STREAM, BUF, 64);
        gcall<entry::music_state_write>(ctx, 0u, STREAM);
        EXPECT_EQ(get(STREAM, memstream::position), 12u);
        return {(i32)rd32(BUF), (i32)rd32(BUF + 4), (i32)rd32(BUF + 8)};
    }
    void restore(std::initializer_list<u32> words) {
        u32 at = BUF;
        for (u32 w : words) wr32(at, w), at += 4;
        make_memstream(STREAM, BUF, 12, true);
        gcall<entry::music_state_read>(ctx, 0u, STREAM);
    }
};

TEST_F(MusicQueueTest, RingPushesAndTruncation) {
    for (i32 i = 0; i < 9; ++i) push(i, 4, 0);
    EXPECT_EQ(queue(), (std::vector<std::string>{"0/4/0", "1/4/0", "2/4/0", "3/4/0", "4/4/0", "5/4/0", "6/4/0", "7/4/0"}));
    push(9, 7, 1, true);  // full: dropped too
    EXPECT_EQ(entry::music_queue_count.get(), 8);

    entry::music_switch_point.set(3.0f);
    gcall<entry::sound_streams_reset>(ctx, 3u);
    EXPECT_EQ(entry::music_queue_count.get(), 3);
    EXPECT_EQ(entry::music_switch_point.get(), 3.0f);
    gcall<entry::sound_streams_reset>(ctx, 0u);
    EXPECT_EQ(entry::music_switch_point.get(), -1.0f);
    entry::music_switch_point.set(3.0f);
    gcall<entry::sound_streams_reset>(ctx, 0u);  // already empty: reset all the same
    EXPECT_EQ(entry::music_switch_point.get(), -1.0f);

    // Push front on an empty ring at head 0 wraps to slot 7; a push back then lands in slot 0.
    entry::music_queue_head.set(0);
    push(1, 10, 1, true);
    EXPECT_EQ(entry::music_queue_head.get(), 7);
    push(2, 4, 0);
    EXPECT_EQ(get(ring(0), mcue::set_index), 2);
    EXPECT_EQ(queue(), (std::vector<std::string>{"1/10/1", "2/4/0"}));

    // The first playable cue skips missing sets and states without tracks.
    sets({1, 2});
    state_slot(1, 4, 0, 1);
    gcall<entry::sound_streams_reset>(ctx, 0u);
    push(5, 4, 0);  // no such set
    push(0, 4, 0);  // no tracks
    push(1, 4, 1);
    EXPECT_EQ(gcall<entry::music_queue_first_playable>(ctx), ring((entry::music_queue_head.get() + 2) % 8));
    gcall<entry::sound_streams_reset>(ctx, 2u);
    EXPECT_EQ(gcall<entry::music_queue_first_playable>(ctx), 0u);
}

TEST_F(MusicQueueTest, SavedStateRoundTrip) {
    gcall<entry::music_static_init_ctor>(ctx);
    EXPECT_EQ(entry::music_current_set.get(), -1);
    EXPECT_EQ(entry::music_requested_set.get(), -1);
    for (i32 k = 0; k < 8; ++k) EXPECT_EQ(get(ring(k), mcue::set_index), -1) << k;
    entry::music_current_state.set(-1);
    // Nothing current and an empty ring save as 0, -1, -1; restoring those words only stops the music.
    EXPECT_EQ(saved(), (std::vector<i32>{0, -1, -1}));
    entry::music_current_set.set(1);
    entry::music_current_state.set(4);
    restore({0, 0xFFFFFFFFu, 0xFFFFFFFFu});
    EXPECT_EQ(entry::music_current_set.get(), -1);  // stopped at once
    EXPECT_EQ(entry::music_current_state.get(), -1);
    EXPECT_EQ(entry::music_queue_count.get(), 0);

    // The current cue when nothing is queued; otherwise the most recently pushed cue.
    entry::music_current_set.set(1);
    entry::music_current_state.set(7);
    EXPECT_EQ(saved(), (std::vector<i32>{0, 7, 1}));
    push(2, 10, 0);
    push(3, 4, 0);
    EXPECT_EQ(saved(), (std::vector<i32>{0, 4, 3}));
    gcall<entry::sound_streams_reset>(ctx, 0u);
    restore({0, 4, 3});
    EXPECT_EQ(queue(), (std::vector<std::string>{"3/4/1"}));  // restored with the period flag

    // Hostile saved words: a state outside the thirteen restores silence; a set index is kept
    // (every use checks it against the table).
    const struct { u32 state, set_index; bool queued; } hostile[] = {
        {13, 0, false}, {0xFFFFFFFEu, 0, false}, {0x7FFFFFFFu, 1, false}, {0xFFFFFFFFu, 5, false},
        {12, 0xFFFFFFFFu, false}, {4, 1000, true}, {0, 0x80000000u, true},
    };
    for (const auto& h : hostile) {
        gcall<entry::sound_streams_reset>(ctx, 0u);
        entry::music_current_set.set(2);
        entry::music_current_state.set(7);
        restore({0x5A5A5A5Au, h.state, h.set_index});
        EXPECT_EQ(entry::music_current_set.get(), -1) << h.state;
        EXPECT_EQ(entry::music_queue_count.get(), h.queued ? 1 : 0) << h.state << " " << h.set_index;
    }
    EXPECT_EQ(gcall<entry::music_queue_first_playable>(ctx), 0u);  // the hostile set index is no set

    // Destruction releases the sets.
    sets({1});
    set(set_rec(0), mset::tracks, 0u);
    gcall<entry::music_static_init_dtor>(ctx);
    EXPECT_EQ(get(entry::music_set_table, msettable::records), 0u);
}

// ---- The director: requests, playback, the per-frame step, pauses -----------------------------------

// Set 0 (id 10) has tracks for the intro, the endings, main states 4 and 7 and transition 5, none
// for 10; set 1 (id 11) has its own tracks for the intro, the endings, 4, 10 and 6, none for 7.
// Track names are too short for the device to open, so starting a track never reaches files.
class MusicDirectorTest : public MusicQueueTest {
protected:
    static constexpr u32 TRACKS1 = 0x09116800u, NAMES = 0x09117400u;
    void SetUp() override {
        MusicQueueTest::SetUp();
        const std::pair<const GuestVar<float>*, float> image[] = {
            {&entry::music_switch_point_init, -2.0f}, {&entry::music_stop_pause_fade, 1.5f},
            {&entry::music_period_tolerance, 0.0f},  {&entry::music_switch_point_start, -1.0f},
        };
        for (const auto& [var, v] : image) var->set(v);
        entry::game_delta.set(10.0f);
        const u32 play_next[13] = {C820, C820, C820, C820, C820, C830, C818, C820, C7F8, C818, C820, C7F8, C830};
        const u32 reached[13] = {CCF4, CD00, CD00, CD00, CDCC, CDD4, CDC4, CDD4, CDCC, CDC4, CDC4, CDCC, CDD4};
        const u32 ending[13] = {AGAIN, AGAIN, AGAIN, AGAIN, TO_TWO, AGAIN, AGAIN, TO_ONE, AGAIN, AGAIN, TO_THREE, AGAIN, AGAIN};
        for (u32 i = 0; i < 13; ++i) {
            wr32(entry::music_play_set_table + 4 * i, play_next[i]);
            wr32(entry::music_request_state_table + 4 * i, reached[i]);
            wr32(entry::music_state_ending_table + 4 * i, ending[i]);
        }
        sets({10, 11});
        set(set_rec(1), mset::tracks, TRACKS1);
        for (u32 t = 0; t < 4; ++t) {
            const u32 a = TRACKS + mtrack::size * t, b = TRACKS1 + mtrack::size * t;
            put_text_at(NAMES + 8 * t, (std::string("a") + char('0' + t)).c_str());
            put_text_at(NAMES + 0x40 + 8 * t, (std::string("b") + char('0' + t)).c_str());
            set(a, mtrack::name_text, NAMES + 8 * t);
            set(b, mtrack::name_text, NAMES + 0x40 + 8 * t);
            set(a, mtrack::volume, 1.0f);
            set(b, mtrack::volume, 1.0f);
        }
        for (u32 i = 0; i < 2; ++i) set(set_rec(i), mset::volume, 1.0f);
        for (i32 st : {0, 1, 2, 3, 4, 5, 7}) state_slot(0, st, st == 7 ? 1 : 0, 1, 0.0f, 0.0f);
        for (i32 st : {0, 1, 2, 3, 4, 6, 10}) state_slot(1, st, st == 10 ? 1 : 0, 1, 0.0f, 0.0f);
        entry::music_next_track_index.set(-1);
        gcall<entry::music_init>(ctx);
        set(pool, ipool::taken, 2);  // no stream id is free unless a test plays a deck by hand
    }
    static constexpr u32 C7F8 = (u32)music_play_set_label::at_0890C7F8, C818 = (u32)music_play_set_label::at_0890C818,
                         C820 = (u32)music_play_set_label::at_0890C820, C830 = (u32)music_play_set_label::at_0890C830;
    static constexpr u32 CCF4 = (u32)music_request_state_label::at_0890CCF4,
                         CD00 = (u32)music_request_state_label::at_0890CD00,
                         CDC4 = (u32)music_request_state_label::at_0890CDC4,
                         CDCC = (u32)music_request_state_label::at_0890CDCC,
                         CDD4 = (u32)music_request_state_label::at_0890CDD4;
    static constexpr u32 TO_TWO = (u32)music_state_ending_label::at_0890D464,
                         TO_ONE = (u32)music_state_ending_cases_label::at_0890D474,
                         TO_THREE = (u32)music_state_ending_cases_label::at_0890D47C,
                         AGAIN = (u32)music_state_ending_cases_label::at_0890D484;

    void current(i32 set_index, i32 state) {
        entry::music_current_set.set(set_index);
        entry::music_current_state.set(state);
    }
    // "set/state/flag" cues, queued in order.
    void plan(const std::vector<const char*>& cues) {
        gcall<entry::sound_streams_reset>(ctx, 0u);
        for (const char* c : cues) {
            i32 a = 0, b = 0, f = 0;
            std::sscanf(c, "%d/%d/%d", &a, &b, &f);
            push(a, b, (u32)f);
        }
    }
    // The current deck plays a track the director started: a stream, `name`'s hash, `seconds` long.
    u32 deck_plays(const char* track, float seconds, bool looping = false) {
        set(pool, ipool::taken, 0);
        const i32 d = entry::music_current_deck.get();
        playing(d, 0, mdeck::PLAYING);
        set(snd::slot_at(0), snd::slot::total_frames, (i32)(seconds / 0.5f));
        set(deck(d), mdeck::loop, (u8)(looping ? 1 : 0));
        set(deck(d), mdeck::name_hash, hash(track));
        entry::music_track_hash.set(hash(track));
        return deck(d);
    }
    u32 track_hash(u32 set_index, u32 t) { return hash((std::string(set_index == 0 ? "a" : "b") + char('0' + t)).c_str()); }
    void update() { gcall<entry::music_update>(ctx); }
};

TEST_F(MusicDirectorTest, RequestsPlanTheQueue) {
    enum Op { PLAY, PLAY_ID, STATE, FINISH, EVENT };
    struct Case {
        const char* what;
        i32 cur_set, cur_state;
        std::vector<const char*> before;
        Op op;
        u32 arg, arg2;
        std::vector<std::string> after;
        i32 cur_set_after, requested;
        float main_time;  // from 5
    };
    const Case cases[] = {
        {"the current set again while its main state plays", 0, 4, {}, PLAY, 0, 0, {}, 0, 0, 0.0f},
        {"the current set in its intro: the table's next state", 0, 0, {}, PLAY, 0, 0, {"0/4/0"}, 0, 0, 0.0f},
        {"the current set: its cues up to another set's", 0, 4, {"0/5/1", "1/0/0", "1/4/0"}, PLAY, 0, 0,
         {"0/5/1", "0/7/0"}, 0, 0, 0.0f},
        {"another set: the ending, then its intro and initial state", 0, 4, {}, PLAY, 1, 0,
         {"0/2/1", "1/0/0", "1/4/0"}, 0, 1, 5.0f},
        {"another set at once: stopped, then its intro", 0, 4, {"0/7/0"}, PLAY, 1, 1, {"1/0/0", "1/4/0"}, -1, 1, 5.0f},
        {"a set already queued: nothing but the request", 0, 4, {"0/2/1", "1/0/0"}, PLAY, 1, 0, {"0/2/1", "1/0/0"}, 0, 1, 5.0f},
        {"by id", -1, -1, {}, PLAY_ID, 11, 0, {"1/0/0", "1/4/0"}, -1, 1, 5.0f},
        {"an id no set has", 0, 4, {}, PLAY_ID, 99, 0, {}, 0, -1, 5.0f},
        {"state 7 from 4: the transition, then 7", 0, 4, {}, STATE, 7, 0, {"0/5/1", "0/7/0"}, 0, -1, 0.0f},
        {"state 10 without tracks falls back to 7", 0, 4, {}, STATE, 10, 0, {"0/5/1", "0/7/0"}, 0, -1, 0.0f},
        {"state 7 without tracks and no fallback", 1, 4, {}, STATE, 7, 0, {}, 1, -1, 0.0f},
        {"state 10 of set 1 from 4", 1, 4, {}, STATE, 10, 0, {"1/6/1", "1/10/0"}, 1, -1, 0.0f},
        {"a transition that reaches the goal: the goal follows it", 0, 5, {"0/7/0", "0/8/0"}, STATE, 7, 0, {"0/7/0"}, 0, -1, 0.0f},
        {"the last planned cue decides: from the queued intro", -1, -1, {"0/0/0"}, STATE, 7, 0,
         {"0/0/0", "0/5/0", "0/7/0"}, -1, -1, 0.0f},
        {"not a main state", 0, 4, {"0/7/0"}, STATE, 5, 0, {"0/7/0"}, 0, -1, 5.0f},
        {"after an ending", 0, 2, {}, STATE, 7, 0, {}, 0, -1, 0.0f},
        {"finish: a main state gets its ending", 0, 7, {"0/5/0"}, FINISH, 0, 0, {"0/1/1"}, 0, -1, 5.0f},
        {"finish from a transition: its ending can start now", 0, 5, {"0/7/0"}, FINISH, 0, 0, {"0/2/0"}, 0, -1, 5.0f},
        {"finish in an ending: the plan stops there", 0, 1, {"0/4/0"}, FINISH, 0, 0, {}, 0, -1, 5.0f},
        {"finish at once", 0, 4, {"0/7/0"}, FINISH, 1, 0, {}, -1, -1, 5.0f},
        {"finish with nothing current", -1, -1, {"1/0/0"}, FINISH, 0, 0, {}, -1, -1, 5.0f},
        {"event: set id 0 finishes", 0, 4, {}, EVENT, 0x81, 0, {"0/2/1"}, 0, -1, 5.0f},
        {"event: set id 11", 0, 4, {}, EVENT, 0x81, 11, {"0/2/1", "1/0/0", "1/4/0"}, 0, 1, 5.0f},
        {"event: a main state", 0, 4, {}, EVENT, 0x82, 7, {"0/5/1", "0/7/0"}, 0, -1, 0.0f},
        {"event: another code", 0, 4, {}, EVENT, 0x80, 7, {}, 0, -1, 5.0f},
    };
    const u32 ev = 0x09118400u, payload = 0x09118440u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        current(c.cur_set, c.cur_state);
        entry::music_requested_set.set(-1);
        entry::music_main_time.set(5.0f);
        plan(c.before);
        switch (c.op) {
        case PLAY: gcall<entry::music_play_set>(ctx, index((i32)c.arg), c.arg2); break;
        case PLAY_ID: gcall<entry::sound_event_play>(ctx, c.arg, c.arg2); break;
        case STATE: gcall<entry::music_request_state>(ctx, c.arg); break;
        case FINISH: gcall<entry::sound_streams_stop>(ctx, c.arg); break;
        case EVENT:
            wr16(ev + 16, (u16)c.arg);
            wr32(ev + 24, payload);
            wr32(payload, c.arg2);
            wr8(payload + 4, 0);
            gcall<entry::music_event>(ctx, ev);
            break;
        }
        EXPECT_EQ(queue(), c.after);
        EXPECT_EQ(entry::music_current_set.get(), c.cur_set_after);
        EXPECT_EQ(entry::music_requested_set.get(), c.requested);
        EXPECT_EQ(entry::music_main_time.get(), c.main_time);
    }
    // Resuming brings back the last requested set once nothing is current.
    current(-1, -1);
    plan({});
    entry::music_requested_set.set(1);
    gcall<entry::music_resume_last>(ctx);
    EXPECT_EQ(queue(), (std::vector<std::string>{"1/0/0", "1/4/0"}));
    current(0, 4);
    plan({});
    gcall<entry::music_resume_last>(ctx);
    EXPECT_TRUE(queue().empty());
}

TEST_F(MusicDirectorTest, StartNextPicksFadesAndPreloads) {
    // The head starts: its set's track for the state at track volume × set volume, and the cue
    // after it is pre-picked (and its preload tried).
    set(TRACKS, mtrack::volume, 0.5f);
    set(set_rec(0), mset::volume, 0.8f);
    plan({"0/4/0", "1/0/0"});
    gcall<entry::music_start_next>(ctx);
    EXPECT_EQ(entry::music_current_set.get(), 0);
    EXPECT_EQ(entry::music_current_state.get(), 4);
    EXPECT_EQ(entry::music_track_hash.get(), track_hash(0, 0));
    const u32 d = deck(entry::music_current_deck.get());
    EXPECT_EQ(get(d, mdeck::name_hash), track_hash(0, 0));
    EXPECT_EQ(get(d, mdeck::volume), 0.4f);
    EXPECT_EQ(get(d, mdeck::loop), 1);  // one track in a main state loops
    EXPECT_EQ(queue(), (std::vector<std::string>{"1/0/0"}));
    EXPECT_EQ(entry::music_next_track_index.get(), 0);
    EXPECT_EQ(entry::music_next_track.get(), TRACKS1);
    EXPECT_EQ(get(entry::music_preload_slot.get(), mdeck::name_hash), track_hash(1, 0));
    EXPECT_EQ(entry::music_switch_point.get(), -1.0f);

    // A main state that picks again re-queues itself after each start.
    set(set_rec(0), mset::flags, mset::F_PICK_AGAIN);
    state_slot(0, 7, 1, 2);
    plan({"0/7/0"});
    gcall<entry::music_start_next>(ctx);
    EXPECT_EQ(queue(), (std::vector<std::string>{"0/7/0"}));
    EXPECT_EQ(entry::music_next_track_index.get(), 7);

    // The pre-picked track is taken for the head cue of the state it was picked for: only the
    // state is compared, so set 1's intro cue plays set 0's intro track.
    entry::music_next_track_index.set(0);
    entry::music_next_track.set(TRACKS);  // set 0's intro track
    plan({"1/0/0"});
    gcall<entry::music_start_next>(ctx);
    EXPECT_EQ(entry::music_current_set.get(), 1);
    EXPECT_EQ(entry::music_track_hash.get(), track_hash(0, 0));

    // The fade is cut to what is left of a playing track that does not loop.
    state_slot(1, 0, 0, 1, 0.0f, 9.0f);  // leaving the intro takes 9 s
    current(1, 0);
    deck_plays("b0", 3.0f);
    plan({"1/4/0"});
    gcall<entry::music_start_next>(ctx);
    EXPECT_EQ(get(deck(1 - entry::music_current_deck.get()), mdeck::fade_left), 3.0f);
    EXPECT_EQ(get(deck(entry::music_current_deck.get()), mdeck::fade_length), 3.0f);

    // Nothing playable (a missing set, a state without tracks): the music stops.
    entry::music_main_time.set(4.0f);
    plan({"5/4/0", "1/7/0"});
    gcall<entry::music_start_next>(ctx);
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(entry::music_current_set.get(), -1);
    EXPECT_EQ(entry::music_current_state.get(), -1);
    EXPECT_EQ(entry::music_track_hash.get(), 0u);
    EXPECT_EQ(entry::music_main_time.get(), 0.0f);
}

TEST_F(MusicDirectorTest, UpdateTimesTheSwitch) {
    // The switch arithmetic on a period: the first boundary at or after the position.
    const struct { float pos, period, tolerance, want; } bounds[] = {
        {9.9f, 4.0f, 0.0f, 12.0f}, {8.0f, 4.0f, 0.0f, 8.0f}, {8.0f, 4.0f, -0.5f, 12.0f},
        {7.9f, 4.0f, 0.5f, 8.0f},  {0.0f, 2.0f, 0.0f, 0.0f},
    };
    for (const auto& b : bounds) EXPECT_EQ(music_period_boundary(b.pos, b.period, b.tolerance), b.want) << b.pos;

    // Paused: nothing changes, not even the time in the main state.
    current(0, 4);
    plan({"0/7/0"});
    entry::music_main_time.set(3.0f);
    entry::music_pause_count.set(1);
    update();
    EXPECT_EQ(entry::music_main_time.get(), 3.0f);
    EXPECT_EQ(queue().size(), 1u);
    entry::music_pause_count.set(0);

    // Cues queued and no track on the deck: the next cue starts in the same update.
    update();
    EXPECT_EQ(entry::music_current_state.get(), 7);
    EXPECT_TRUE(queue().empty());

    // The deck plays a track the director did not start: the plan is dropped, the deck left alone.
    deck_plays("a1", 10.0f);
    entry::music_track_hash.set(hash("zz"));
    plan({"0/4/0"});
    update();
    EXPECT_EQ(entry::music_current_set.get(), -1);
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(get(deck(entry::music_current_deck.get()), mdeck::state), mdeck::PLAYING);

    // Not on the period: the switch point is the length less the transition time; the device
    // reports position 0, so the cue waits, and starts once the position goes backwards.
    state_slot(0, 5, 0, 1, 2.0f, 0.0f);  // entering 7 from 4 takes 2 s
    current(0, 4);
    deck_plays("a0", 10.0f);
    plan({"0/7/0"});
    update();
    EXPECT_EQ(entry::music_switch_point.get(), 8.0f);
    EXPECT_EQ(entry::music_current_state.get(), 4);
    set(snd::slot_at(0), snd::slot::active, u8{0});  // the stream ends: its deck lets it go
    gcall<entry::music_decks_update>(ctx);
    update();
    EXPECT_EQ(entry::music_current_state.get(), 7);
    current(0, 4);
    deck_plays("a0", 10.0f);
    plan({"0/7/0"});
    update();
    entry::music_last_position.set(5.0f);
    update();
    EXPECT_EQ(entry::music_current_state.get(), 7);

    // On the period, with the device's position 0: the boundary is 0 and the cue starts at once.
    wrf(set_rec(0) + 20, 60.0f), wrf(set_rec(0) + 24, 2.0f);  // period 2 s
    current(0, 4);
    deck_plays("a0", 10.0f);
    plan({"0/7/1"});
    update();
    EXPECT_EQ(entry::music_current_state.get(), 7);

    // Nothing queued, the ending's exit time (2 s) covers what is left (1.5 s): the track fades
    // out over what is left and the cue is forgotten. A looping deck never does.
    state_slot(0, 2, 0, 1, 0.0f, 2.0f);
    for (bool looping : {true, false}) {
        current(0, 4);
        plan({});
        const u32 d = deck_plays("a0", 1.5f, looping);
        update();
        EXPECT_EQ(entry::music_current_set.get(), looping ? 0 : -1) << looping;
        EXPECT_EQ(get(d, mdeck::state), looping ? mdeck::PLAYING : mdeck::FADING_OUT);
        EXPECT_EQ(get(d, mdeck::fade_left), looping ? 0.0f : 1.5f);
        gcall<entry::music_deck_stop>(ctx, d);
    }

    // A main state of a set with a 30 s limit: past it the ending is queued and the timer restarts.
    set(set_rec(0), mset::time_limit, 30.0f);
    current(0, 4);
    plan({});
    deck_plays("a0", 100.0f, true);
    entry::music_main_time.set(0.0f);
    for (int i = 0; i < 3; ++i) update();
    EXPECT_EQ(entry::music_main_time.get(), 30.0f);
    EXPECT_TRUE(queue().empty());
    update();
    EXPECT_EQ(entry::music_main_time.get(), 0.0f);
    EXPECT_EQ(queue(), (std::vector<std::string>{"0/2/1"}));
}

TEST_F(MusicDirectorTest, PausesNest) {
    // pause, pause, release, release: the decks stay paused until the last release.
    current(0, 4);
    u32 d = deck_plays("a0", 100.0f, true);
    gcall<entry::sound_pause_hold>(ctx, 1u);
    gcall<entry::sound_pause_hold>(ctx, 1u);
    EXPECT_EQ(entry::music_pause_count.get(), 2);
    EXPECT_EQ(get(d, mdeck::state), mdeck::PAUSED);
    gcall<entry::sound_pause_release>(ctx);
    EXPECT_EQ(get(d, mdeck::state), mdeck::PAUSED);
    gcall<entry::sound_pause_release>(ctx);
    EXPECT_EQ(get(d, mdeck::state), mdeck::FADING_IN);
    EXPECT_EQ(entry::music_decks_paused.get(), 0);
    // A release with nothing held changes nothing.
    plan({"0/7/0"});
    gcall<entry::sound_pause_release>(ctx);
    EXPECT_EQ(entry::music_pause_count.get(), 0);
    EXPECT_EQ(queue().size(), 1u);
    EXPECT_EQ(entry::music_current_state.get(), 4);

    // pause, then stop-and-pause: the decks resume and the track is cut without a fade; giving
    // back the last level plays the current cue again.
    plan({});
    gcall<entry::sound_pause_hold>(ctx, 1u);
    gcall<entry::music_stop_and_pause>(ctx, 0u);
    EXPECT_EQ(get(d, mdeck::state), mdeck::IDLE);
    EXPECT_EQ(entry::music_decks_paused.get(), 0);
    gcall<entry::sound_pause_release>(ctx);
    EXPECT_EQ(entry::music_current_state.get(), 4);  // still held
    gcall<entry::sound_pause_release>(ctx);
    EXPECT_EQ(entry::music_current_set.get(), 0);
    EXPECT_EQ(entry::music_current_state.get(), 4);
    EXPECT_EQ(entry::music_track_hash.get(), track_hash(0, 0));

    // Stop-and-pause with nothing paused fades over the image's fade.
    d = deck_plays("a0", 100.0f, true);
    gcall<entry::music_stop_and_pause>(ctx, 0u);
    EXPECT_EQ(get(d, mdeck::state), mdeck::FADING_OUT);
    EXPECT_EQ(get(d, mdeck::fade_left), 1.5f);
    gcall<entry::music_deck_stop>(ctx, d);

    // Last release while the current cue is an ending and the plan holds another ending, then a
    // main state: the plan skips to the main state, which plays straight away.
    current(0, 2);
    plan({"0/1/1", "0/7/0"});
    gcall<entry::sound_pause_release>(ctx);
    EXPECT_EQ(entry::music_current_state.get(), 7);
    EXPECT_TRUE(queue().empty());

    // Reset while paused: the decks resume, the music stops, the table empties, values are initial.
    d = deck_plays("a0", 100.0f, true);
    gcall<entry::sound_pause_hold>(ctx, 1u);
    plan({"0/4/0"});
    for (u32 i = 0; i < 2; ++i) set(set_rec(i), mset::tracks, 0u);
    gcall<entry::sound_pause_reset>(ctx);
    EXPECT_EQ(get(d, mdeck::state), mdeck::IDLE);
    EXPECT_EQ(get(entry::music_set_table, msettable::count), 0);
    EXPECT_EQ(entry::music_pause_count.get(), 0);
    EXPECT_EQ(entry::music_decks_paused.get(), 0);
    EXPECT_EQ(entry::music_queue_count.get(), 0);
    EXPECT_EQ(entry::music_current_set.get(), -1);
    EXPECT_EQ(entry::music_current_state.get(), -1);
    EXPECT_EQ(entry::music_requested_set.get(), -1);
    EXPECT_EQ(entry::music_switch_point.get(), -2.0f);
    EXPECT_EQ(entry::music_next_track.get(), 0u);
}
}  // namespace
}  // namespace sound_music_unit_test
