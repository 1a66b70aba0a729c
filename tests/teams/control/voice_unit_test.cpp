// The board's voice queue and its cues: the ring's limit, the start delay and the deadline of
// the head line, the partial flush, and the lines each cue chooses by listener and ownership.
#include <gtest/gtest.h>
#include <vector>

#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/teams/control/entries.h"
#include "game/teams/control/voice.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace teams_voice_unit_test {
namespace {
constexpr u32 TABLES = 0x09340000u;
constexpr u32 TEAM = TABLES, ATTACK = TABLES + 0x400, UPGRADE = TABLES + 0x800, EXTRA = TABLES + 0xC00;

class Voice : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The line tables as the image holds them. A line's id names its table, listener and
        // ownership (the variant does not show, so any roll gives the same id).
        for (u32 t = 0; t < 4; ++t)
            for (u32 v = 0; v < 6; ++v) put_word(TEAM + 4 * (t * 6 + v), 0x1000 + t);
        for (u32 l = 0; l < 4; ++l)
            for (u32 v = 0; v < 5; ++v)
                for (u32 o = 0; o < 2; ++o) put_word(ATTACK + 4 * ((l * 5 + v) * 2 + o), 0x2000 + 0x10 * l + o);
        for (u32 l = 0; l < 4; ++l)
            for (u32 a = 0; a < 8; ++a)
                for (u32 o = 0; o < 2; ++o) put_word(UPGRADE + 4 * ((l * 8 + a) * 2 + o), 0x3000 + 0x100 * l + 0x10 * a + o);
        for (u32 i = 0; i < 12; ++i) put_word(EXTRA + 4 * i, 0x4000 + i);
        entry::voice_team_lines.set(TEAM);
        entry::voice_attack_lines.set(ATTACK);
        entry::voice_upgrade_lines.set(UPGRADE);
        entry::voice_upgrade_extra_lines.set(EXTRA);
        for (const GuestVar<float>* w : {&entry::voice_team_wait, &entry::voice_attack_wait, &entry::voice_upgrade_wait})
            w->set(5.0f);
        entry::game_time.set(10.0f);
    }
    static u32 q() { return entry::voice_queue; }
    u32 count() const { return get(q(), vqueue::count); }
    u32 line(u32 i) const { return vqueue::entry_at(q(), (get(q(), vqueue::head) + i) % vqueue::CAPACITY); }
    std::vector<u32> ids() const {
        std::vector<u32> v;
        for (u32 i = 0; i < count(); ++i) v.push_back(get(line(i), vline::id));
        return v;
    }
    void push(u32 id, bool removable, bool no_deadline, float delay, float wait) {
        gcall<entry::voice_queue_push>(ctx, id, 0u, removable ? 1u : 0u, no_deadline ? 1u : 0u, delay, wait);
    }
    void update(float now) {
        entry::game_time.set(now);
        gcall<entry::voice_queue_update>(ctx);
    }
    void flush(bool all) { gcall<entry::voice_queue_flush>(ctx, all ? 1u : 0u); }
};

TEST_F(Voice, ElevenCuesKeepTenLines) {
    for (u32 i = 0; i < 11; ++i) gcall<entry::voice_cue_team>(ctx, 2u);
    EXPECT_EQ(count(), 10u);
    EXPECT_EQ(get(q(), vqueue::tail), get(q(), vqueue::head));
    const u32 first = line(0);
    EXPECT_EQ(get(first, vline::id), 0x1002u);
    EXPECT_EQ(get(first, vline::handle), -1);
    EXPECT_EQ(get(first, vline::flags), vline::NO_DEADLINE | vline::REMOVABLE);
    EXPECT_FLOAT_EQ(get(first, vline::deadline), 15.0f) << "queued at 10 s, waits at most 5 s";
}

TEST_F(Voice, HeadLineWaitsForItsDelayAndLeavesAfterItsStream) {
    push(0x77, true, true, 2.0f, 0.0f);
    update(10.0f);
    EXPECT_FLOAT_EQ(get(line(0), vline::start), 12.0f) << "the delay runs from the first look";
    for (const float now : {11.0f, 12.0f}) {
        update(now);
        EXPECT_EQ(get(line(0), vline::flags) & vline::PLAYING, 0u) << now;
    }
    update(12.5f);
    EXPECT_NE(get(line(0), vline::flags) & vline::PLAYING, 0u) << "no definition: it counts as played";
    EXPECT_EQ(get(line(0), vline::handle), -1);
    update(12.6f);
    EXPECT_EQ(count(), 0u);
}

TEST_F(Voice, LineWithADeadlineIsDroppedOnceItPassed) {
    push(0x51, true, false, 0.0f, 1.0f);
    push(0x52, true, true, 0.0f, 0.0f);
    update(11.0f);
    EXPECT_EQ(ids(), (std::vector<u32>{0x52})) << "dropped unplayed";
}

TEST_F(Voice, PartialFlushKeepsTheOtherLinesInOrder) {
    // Move the ring's start first, so the kept lines come from a wrapped ring.
    float t = 10.0f;
    for (u32 i = 0; i < 8; ++i) {
        push(0x10 + i, true, true, 0.0f, 0.0f);
        for (u32 k = 0; k < 3; ++k) update(t += 1.0f);  // starts, plays, leaves
    }
    ASSERT_EQ(count(), 0u);
    for (u32 i = 0; i < 5; ++i) push(0x60 + i, i % 2 == 0, true, 0.0f, 0.0f);
    flush(false);
    EXPECT_EQ(ids(), (std::vector<u32>{0x61, 0x63}));
    EXPECT_EQ(get(q(), vqueue::head), 0u);
    EXPECT_EQ(get(q(), vqueue::tail), 2u);
    flush(true);
    EXPECT_EQ(count(), 0u);
}

TEST_F(Voice, CuesChooseByListenerAndOwnership) {
    put_words(entry::rng_main, {0x12345678u, 0x9ABCDEF0u});
    const u32 rng_before = get(entry::rng_main, game_rng::a);
    gcall<entry::voice_cue_attack>(ctx, 1u, 1u);  // the attacker's own team hears it
    EXPECT_NE(get(entry::rng_main, game_rng::a), rng_before) << "a variant was rolled";
    gcall<entry::voice_cue_attack>(ctx, 0u, 3u);
    gcall<entry::voice_cue_attack>(ctx, 0u, 4u);  // no table row: nothing
    gcall<entry::voice_cue_team>(ctx, 4u);
    EXPECT_EQ(ids(), (std::vector<u32>{0x2010, 0x2031}));
}

TEST_F(Voice, TeamCueRollsItsVariantBeforeItsRowIsChecked) {
    // The variant is part of the line's index: it is drawn for every team code, and a code past
    // the table's four rows then queues nothing.
    for (const u32 team : {4u, 7u}) {
        put_words(entry::rng_main, {0x12345678u, 0x9ABCDEF0u});
        gcall<entry::voice_cue_team>(ctx, team);
        EXPECT_NE(get(entry::rng_main, game_rng::a), 0x12345678u) << team;
        EXPECT_EQ(count(), 0u) << team;
    }
}

TEST_F(Voice, UpgradeAnnouncements) {
    struct Case {
        i32 kind;
        u32 buyer, listener;
        std::vector<u32> ids;
    };
    const Case cases[] = {
        {101, 0, 0, {}},                  // not announced
        {103, 0, 0, {}},
        {7, 0, 0, {}},
        {2, 1, 1, {0x3100, 0x4003}},      // the buyer's own team hears a second line
        {2, 0, 1, {0x3101}},
        {8, 2, 2, {0x3240, 0x4008}},
        {102, 3, 0, {0x3071}},
        {2, 4, 1, {}},                    // no team code 4
        {2, 1, 4, {}},
    };
    for (const Case& c : cases) {
        flush(true);
        gcall<entry::voice_cue_upgrade>(ctx, static_cast<u32>(c.kind), c.buyer, c.listener);
        EXPECT_EQ(ids(), c.ids) << c.kind << " " << c.buyer << " " << c.listener;
    }
}
}  // namespace
}  // namespace teams_voice_unit_test
