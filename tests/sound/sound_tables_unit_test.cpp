// The sound module's small tables: the per-scope model-sound table with its one-shot play (over
// the real channels and device), and the word table a level chunk sizes and fills.
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/math/game_rng.h"
#include "game/sound/entries.h"
#include "tests/platform/services_fixture.h"
#include "tests/sound/sound_channel_table.h"

namespace sound_tables_unit_test {
constexpr u32 T = 0x09300000u, P = 0x09300100u, REC = 0x09300200u, POS = 0x09300300u;
constexpr u32 CHANNELS = 0x09310000u, SLOTS = 0x09330000u, SREG = 0x09331000u, WT = 0x09332000u;
constexpr u32 SOUND = 0x4444u;  // a sound key the channels know
constexpr float LO = 0.5f, HI = 0.75f;

class SoundTablesTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        sound_image::lock_calls_install();
        sound_channels::put(ctx, CHANNELS, 0);
        sound_channels::slots_put(SLOTS);
        for (u32 v = 0; v < snd::VOICES; ++v) set(snd::voice_at(v), snd::voice::flags, 0u);
        entry::sound_global_level_scale.set(1.0f);
        sound_channels::keys_put(ctx, SREG, {{SOUND, -1}});
        entry::oneshot_distance.set(10.0f);
        entry::oneshot_volume_low.set(LO);
        entry::oneshot_volume_high.set(HI);
        entry::oneshot_random_scale.set(1.0f / 2147483648.0f);
        guest_fill(T, 0, ktree::size);
        guest_fill(P, 0, ktree::size);
        for (u32 i = 0; i < 3; ++i) wrf(POS + 4 * i, 1.0f + (float)i);
    }
    void insert(u32 table, u32 key, u32 word, u32 sound) {
        wr32(REC, key), wr32(REC + 4, word), wr32(REC + 8, sound);
        gcall<entry::model_sound_insert>(ctx, table, REC);
    }
    void rng(u32 a, u32 b) { set(entry::rng_main, game_rng::a, a), set(entry::rng_main, game_rng::b, b); }
    // The channels a play took: the one-shot flag set and the volume given.
    std::vector<float> one_shots() {
        std::vector<float> v;
        for (i32 id = 0; id < schan::COUNT; ++id) {
            const u32 r = sound_channels::record(id);
            if ((get(r, schan::flags) & 0x1000u) != 0) v.push_back(get(r, schan::level));
        }
        return v;
    }
};

TEST_F(SoundTablesTest, ModelSoundTableKeepsTheFirstRecordAndAsksItsParents) {
    insert(T, 5, 50, 500);
    insert(T, 5, 51, 501);  // a second record of the key is not taken
    insert(P, 9, 90, 900);
    set(T, ktree::parent, P);
    insert(T, 9, 91, 901);  // present in the parent
    EXPECT_EQ(get(T, ktree::count), 1);
    const u32 rec = gcall<entry::model_sound_find>(ctx, T, 5u);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(rd32(rec + 4), 50u);
    EXPECT_EQ(gcall<entry::model_sound_key>(ctx, T, 5u), 500u);
    EXPECT_EQ(gcall<entry::model_sound_key>(ctx, T, 9u), 900u) << "the parent's record answers";
    EXPECT_EQ(gcall<entry::model_sound_key>(ctx, T, 7u), 0u);
    EXPECT_EQ(gcall<entry::model_sound_find>(ctx, P, 5u), 0u) << "a parent does not look down";
    // While the table is walked an insert is dropped.
    set(T, ktree::busy_flag, (u8)1);
    insert(T, 6, 60, 600);
    set(T, ktree::busy_flag, (u8)0);
    set(T, ktree::busy_word, 1u);
    insert(T, 6, 60, 600);
    EXPECT_EQ(gcall<entry::model_sound_find>(ctx, T, 6u), 0u);
}

TEST_F(SoundTablesTest, OneShotsPlayOnceWithAVolumeInsideTheRange) {
    insert(T, 1, 0, SOUND);
    insert(T, 2, 0, 0);           // a model without a sound
    insert(T, 3, 0, 0x7777u);     // a sound the channels do not know
    struct Case {
        const char* what;
        u32 key, a, b;
        bool plays;
        float volume;
    };
    const Case cases[] = {
        {"no record", 8, 1, 0, false, 0},
        {"sound key 0", 2, 1, 0, false, 0},
        {"unknown sound: no channel", 3, 1, 0, false, 0},
        {"the lowest draw gives the low end", 1, 0, 0, true, LO},
        {"half way", 1, 0, 0x80000000u, true, 0.5f * (LO + HI)},
        {"the highest draw rounds to the high end in float", 1, 0, 0xFFFFFFFEu, true, HI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sound_channels::put(ctx, CHANNELS, 0);
        rng(c.a, c.b);
        gcall<entry::model_sound_play_for_key>(ctx, T, c.key, POS);
        const std::vector<float> shots = one_shots();
        if (!c.plays) {
            EXPECT_TRUE(shots.empty());
            EXPECT_EQ(get(entry::rng_main, game_rng::a), c.a) << "no draw without a channel";
            continue;
        }
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_EQ(shots[0], c.volume);
        EXPECT_GE(shots[0], LO);
        EXPECT_LE(shots[0], HI);
        const u32 r = sound_channels::record(0);
        EXPECT_EQ(get(r, schan::pos_x), 1.0f);
        EXPECT_EQ(get(r, schan::pos_z), 3.0f);
    }
}

TEST_F(SoundTablesTest, WordTableResizeSetAndClear) {
    auto words = [&] {
        std::vector<i32> v;
        const u32 arr = rd32(WT + 8);
        for (i32 i = 0; i < (i32)rd32(WT + 4); ++i) v.push_back((i32)rd32(arr + 4 * (u32)i));
        return v;
    };
    guest_fill(WT, 0, 12);
    gcall<entry::reverb_map_resize>(ctx, WT, 3u);
    EXPECT_EQ(words(), (std::vector<i32>{-1, -1, -1}));
    gcall<entry::reverb_map_set>(ctx, WT, 3u, 5u);
    gcall<entry::reverb_map_set>(ctx, WT, 0xFFFFFFFFu, 5u);
    EXPECT_EQ(words(), (std::vector<i32>{-1, -1, -1})) << "outside 0 .. count - 1";
    gcall<entry::reverb_map_set>(ctx, WT, 1u, 5u);
    EXPECT_EQ(words(), (std::vector<i32>{-1, 5, -1}));
    // A second resize gives the first array back and clears the header word.
    wr32(WT, 0xABCDu);
    const size_t blocks = live_blocks();
    gcall<entry::reverb_map_resize>(ctx, WT, 2u);
    EXPECT_EQ(live_blocks(), blocks);
    EXPECT_EQ(rd32(WT), 0u);
    EXPECT_EQ(words(), (std::vector<i32>{-1, -1}));
    // A count from a file that is negative or too large leaves the table empty, the old array freed.
    for (const u32 n : {0xFFFFFFFFu, 0x7FFFFFFFu, 0u}) {
        gcall<entry::reverb_map_resize>(ctx, WT, 2u);
        gcall<entry::reverb_map_resize>(ctx, WT, n);
        EXPECT_EQ(rd32(WT + 4), 0u) << n;
        EXPECT_EQ(rd32(WT + 8), 0u) << n;
        EXPECT_EQ(live_blocks(), blocks - 1) << n;
    }
    // The module's shutdown and the phase step empty the sound module's own table.
    for (const GuestEntry* e : {&entry::sound_queue_shutdown, &entry::sound_level_end}) {
        gcall<entry::reverb_map_resize>(ctx, entry::reverb_map, 4u);
        wr32(entry::reverb_map, 7u);
        gcall_addr(ctx, e->addr);
        EXPECT_EQ(rd32(entry::reverb_map), 0u);
        EXPECT_EQ(rd32(entry::reverb_map + 8), 0u);
    }
    EXPECT_EQ(live_blocks(), blocks - 1);
}
}  // namespace sound_tables_unit_test
