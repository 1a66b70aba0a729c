// The random ownership events on a seeded second generator: the side a capture gives (a held
// sector flips, a neutral one draws by its links and the stronger side, a coin when nothing
// weighs), neutralizing, the scores of each event with the threat of the sources, the roulette
// that picks one sector per event, and the roll's fall-through from a drawn event without a pick.
#include <gtest/gtest.h>
#include <vector>
#include "game/sectors/containers.h"
#include "game/sectors/entries.h"
#include "game/sectors/sector.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/destructible/entries.h"
#include "tests/sectors/sector_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace sector_events_test {
constexpr u32 SEC = 0x09060000u, SEC_STRIDE = 0x100, LINKS = 0x09070000u, TIMER = 0x09078000u;
constexpr float SCALE = 1.0f / 2147483648.0f;  // the module's draw scale (ours: 2^-31)

// The documented generator step on a host copy of the state: the fraction of each draw.
struct Rng {
    u32 a, b;
    float next() {
        const u32 n = (a << 16) + u32(i32(a) >> 16) + b;
        a = n;
        b += n;
        return float(n >> 1) * SCALE;
    }
};

class SectorEventsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::destructible_target_statics_ctor>(ctx);
        gcall<entry::sector_statics_ctor>(ctx);
        entry::stronger_side.set(sector::SIDE_NEUTRAL);
        entry::side_strength_ratio.set(0.0f);
    }
    void TearDown() override {
        gcall<entry::destructible_target_statics_dtor>(ctx);
        GuestFixture::TearDown();
    }
    // Sector k (id `id`) in the table, capturable, in group 1, with its own link set.
    u32 sector_at(u32 k, u32 id, u32 side) {
        const u32 s = SEC + k * SEC_STRIDE;
        guest_fill(s, 0, sector::size);
        set(s, sector::id, id);
        set(s, sector::side, side);
        set(s, sector::team_word, side);
        set(s, sector::capturable, u8{1});
        set(s, sector::group_mask, 1u);
        set(s, sector::progress, 5.0f);
        set(s, sector::event_on_change, sector::NO_EVENT);
        set(s, sector::event_on_neutral, sector::NO_EVENT);
        set(s, sector::event_on_side0, sector::NO_EVENT);
        set(s, sector::event_on_side1, sector::NO_EVENT);
        id_table_init(ctx, s + sector::links, 2);
        key0_table_insert(ctx, entry::sector_table, s);
        return s;
    }
    void link(u32 s, u32 k, u32 neighbour, float weight) {
        sector_fixture::link_put(ctx, s, LINKS + 8 * (16 * (s - SEC) / SEC_STRIDE + k), neighbour, weight);
    }
    void seed(u32 a, u32 b) {
        set(entry::rng_second, game_rng::a, a);
        set(entry::rng_second, game_rng::b, b);
    }
    // A seed whose draw number `n` (from 0) falls in [lo, hi).
    Rng seed_with_draw(u32 n, float lo, float hi) {
        for (u32 i = 1; i < 10000; ++i) {
            Rng r{0, i * 2654435761u}, probe = r;
            float f = 0;
            for (u32 i = 0; i <= n; ++i) f = probe.next();
            if (f >= lo && f < hi) {
                seed(r.a, r.b);
                return r;
            }
        }
        ADD_FAILURE() << "no seed found";
        return {0, 0};
    }
    u32 rng_a() { return get(entry::rng_second, game_rng::a); }
    // The sector tables empty again (the test's own sectors are not the pool's).
    void reset() {
        gcall<entry::sector_statics_dtor>(ctx);
        gcall<entry::sector_statics_ctor>(ctx);
    }
    // A module timer as far as its firing reads it: the group mask after the id, event and flag.
    u32 timer_with_group(u32 mask) {
        guest_fill(TIMER, 0, 28);
        wr32(TIMER + 12, mask);
        return TIMER;
    }
};

// A held sector always goes to the other side without a draw; a neutral one draws between the
// sides' link weights (the stronger side adds the ratio to its own), or takes the low bit of one
// step when neither side weighs anything. Its progress starts over.
TEST_F(SectorEventsTest, CaptureGivesTheSideItDraws) {
    struct Case {
        const char* what;
        u32 side, strong;
        float ratio, w1, w0;
        u32 seed_b;  // with the first word 0 the step yields the second word
        u32 want;
        bool draws;
    };
    const Case cases[] = {
        {"held by 0", 0, 2, 0.0f, 3.0f, 1.0f, 0x40000000u, 1, false},
        {"held by 1", 1, 2, 0.0f, 3.0f, 1.0f, 0x40000000u, 0, false},
        {"neutral, low draw", 2, 2, 0.0f, 3.0f, 1.0f, 0x40000000u, 1, true},   // 0.25 x 4 = 1 < 3
        {"neutral, high draw", 2, 2, 0.0f, 3.0f, 1.0f, 0xE0000000u, 0, true},  // 0.875 x 4 = 3.5
        {"stronger side 0", 2, 0, 2.5f, 3.0f, 1.0f, 0x80000000u, 0, true},     // 0.5 x 6.5 = 3.25
        {"stronger side 1", 2, 1, 2.5f, 3.0f, 1.0f, 0xC0000000u, 1, true},     // 0.75 x 6.5 < 5.5
        {"coin: bit set", 2, 2, 0.0f, 0.0f, 0.0f, 0x00000002u, 1, true},
        {"coin: bit clear", 2, 2, 0.0f, 0.0f, 0.0f, 0x00000004u, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        const u32 s = sector_at(0, 10, c.side);
        if (c.w1 != 0.0f) link(s, 0, 11, c.w1);
        if (c.w0 != 0.0f) link(s, 1, 12, c.w0);
        sector_at(1, 11, 1);
        sector_at(2, 12, 0);
        entry::stronger_side.set(c.strong);
        entry::side_strength_ratio.set(c.ratio);
        seed(0, c.seed_b);
        gcall<entry::sector_capture>(ctx, s);
        EXPECT_EQ(get(s, sector::side), c.want);
        EXPECT_EQ(get(s, sector::progress), 0.0f);
        EXPECT_EQ(rng_a() != 0, c.draws) << "only a neutral sector steps the generator";
    }
    gcall<entry::sector_capture>(ctx, 0u);  // nothing to capture: nothing happens
}

// Neutralizing leaves the sector without a side and keeps its progress.
TEST_F(SectorEventsTest, NeutralizeLeavesNoSide) {
    for (const u32 side : {0u, 1u}) {
        const u32 s = sector_at(0, 10, side);
        gcall<entry::sector_neutralize>(ctx, s);
        EXPECT_EQ(get(s, sector::side), sector::SIDE_NEUTRAL) << side;
        EXPECT_EQ(get(s, sector::progress), 5.0f);
    }
}

// The scores of each event: base (plus the boost bonus when boosted), the enemy links, the
// threat of the sources that target the sector, the strength ratio for the weaker side, the
// neutral bonus on the boost score. Sectors outside the group or not capturable score nothing;
// the threat count only grows.
TEST_F(SectorEventsTest, ScoresFollowTheirTerms) {
    entry::stronger_side.set(1u);
    entry::side_strength_ratio.set(0.5f);
    const u32 neutral = sector_at(0, 20, 2);
    const u32 held = sector_at(1, 21, 0);
    const u32 boosted = sector_at(2, 22, 1);
    set(boosted, sector::boosted, u8{1});
    const u32 outside = sector_at(3, 23, 0);
    set(outside, sector::group_mask, 2u);
    const u32 fixed = sector_at(4, 24, 0);
    set(fixed, sector::capturable, u8{0});
    link(held, 0, 22, 4.0f);  // an enemy neighbour
    // Two sources of side 1 right at the neutral sector target it.
    for (u32 k = 5; k < 7; ++k) {
        const u32 src = sector_at(k, 30 + k, 1);
        set(src, sector::is_source, u8{1});
        set(src, sector::capturable, u8{0});
    }
    gcall<entry::sector_scores_update>(ctx, 1u);
    EXPECT_EQ(get(neutral, sector::threat_count), 2u);
    struct Want {
        const char* what;
        u32 s;
        float boost, neutralize, capture;
    };
    // base 1, bonuses 2, threat 2 x 2 = 4 on the neutral sector
    const Want wants[] = {
        {"neutral", neutral, 1 + 0.5f + 2 + 4, 0, 1 + 4},
        {"held by the weaker side", held, 1 + 0.5f + 4, 1 + 4 + 0.5f, 0},
        {"boosted, stronger side", boosted, 1 + 2 + 0.5f, 1 + 2, 0},
        {"outside the group", outside, 0, 0, 0},
        {"not capturable", fixed, 0, 0, 0},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.what);
        EXPECT_EQ(get(w.s, sector::score_boost), w.boost);
        EXPECT_EQ(get(w.s, sector::score_neutralize), w.neutralize);
        EXPECT_EQ(get(w.s, sector::score_capture), w.capture);
    }
    gcall<entry::sector_scores_update>(ctx, 1u);
    EXPECT_EQ(get(neutral, sector::threat_count), 4u) << "the count is never cleared here";
    EXPECT_EQ(get(entry::sector_table, idtab::walks), 0u);
}

// The roulette takes, for each event, the first sector in walking order whose score passes what
// is left of its draw.
TEST_F(SectorEventsTest, RouletteTakesTheSectorTheDrawLandsOn) {
    const u32 first = sector_at(0, 4, 0);   // bucket 0: walked first
    const u32 second = sector_at(1, 5, 0);  // bucket 1
    link(second, 0, 6, 2.0f);
    set(sector_at(2, 6, 1), sector::group_mask, 2u);
    // neutralize scores 1 and 3 (its enemy link) of 4: the second draw decides
    struct Case {
        float lo, hi;
        u32 want;
    };
    for (const Case c : {Case{0.0f, 0.2f, first}, Case{0.3f, 1.0f, second}}) {
        seed_with_draw(1, c.lo, c.hi);
        gcall<entry::sector_scores_update>(ctx, 1u);
        EXPECT_EQ(entry::sector_pick_neutralize.get(), c.want) << c.lo;
        EXPECT_EQ(entry::sector_pick_capture.get(), 0u) << "no neutral sector in the group";
    }
}

// The roll draws one of the three events by their weights (1, 1, 1 here); a drawn event whose
// pick is missing falls to neutralizing, then to the boost toggle. With nothing to score there
// is no pick and the roll changes nothing.
TEST_F(SectorEventsTest, RollFallsThroughToTheNextEvent) {
    struct Case {
        const char* what;
        u32 side;
        float link_weight;  // of its link to a sector of side 1, 0 for none
        float lo, hi;  // where the roll's own draw falls
        u32 want_side;
        u8 want_boosted;
    };
    const Case cases[] = {
        {"capture drawn", 2, 1.0f, 0.0f, 0.3f, 1, 0},  // its only link weighs for side 1
        {"neutralize drawn", 0, 1.0f, 0.4f, 0.6f, 2, 0},
        {"boost drawn", 0, 1.0f, 0.7f, 1.0f, 0, 1},
        {"capture drawn, no capture pick", 0, 1.0f, 0.0f, 0.3f, 2, 0},
        // A link of weight -1 takes the base score (1) back: the capture scores 0, the boost the
        // neutral bonus.
        {"capture drawn, only a boost pick", 2, -1.0f, 0.0f, 0.3f, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        const u32 s = sector_at(0, 10, c.side);
        if (c.link_weight != 0.0f) link(s, 0, 11, c.link_weight);
        const u32 held_by_1 = sector_at(1, 11, 1);
        set(held_by_1, sector::group_mask, 2u);
        seed_with_draw(3, c.lo, c.hi);  // three draws for the picks, then the roll's
        gcall<entry::sector_timer_fire>(ctx, timer_with_group(1u));
        EXPECT_EQ(get(s, sector::side), c.want_side);
        EXPECT_EQ(get(s, sector::boosted), c.want_boosted);
    }

    reset();
    const u32 s = sector_at(0, 10, 0);
    set(s, sector::capturable, u8{0});
    seed(0, 0x40000000u);
    gcall<entry::sector_events_roll>(ctx, 1u);
    EXPECT_EQ(entry::sector_pick_boost.get(), 0u);
    EXPECT_EQ(entry::sector_pick_neutralize.get(), 0u);
    EXPECT_EQ(entry::sector_pick_capture.get(), 0u);
    EXPECT_EQ(get(s, sector::side), 0u);
    EXPECT_EQ(get(s, sector::boosted), 0u);
    EXPECT_EQ(rng_a(), 0x40000000u) << "one step only: the roll's own";
}
}  // namespace sector_events_test
