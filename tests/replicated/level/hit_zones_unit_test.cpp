// The hit zones over the box and the shape volume (who is hit, with what, and when the timed zone
// acts).
#include <algorithm>
#include <limits>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/models/entries.h"
#include "game/players/ref_slot.h"
#include "game/replicated/level/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/image_table.h"

namespace replicated_level_hit_zones_unit_test {
namespace {
using namespace saved_test;

constexpr u32 ENTITY_VT = S + 0x5000, ENTITIES = S + 0x6000;  // entities 0x100 apart
constexpr u32 HIT = FN + 0x900, POSITION = FN + 0x910, HITTABLE = FN + 0x920;
constexpr u32 E_POS = 0x60, E_HITTABLE = 0x70, E_WORD = 32, E_LIFE = 40;
constexpr u32 BOX_FLAGS = 96, BOX_RATE = 84, TIMED_RATE = 68, TIMED_FLAGS = 72, TIMED_TIMER = 76;

struct Hit {
    u32 entity, instigator, source, flags;
    float amount;
};
std::vector<Hit> g_hits;

class HitZoneTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        g_hits.clear();
        gcall<entry::region_box_file_statics_ctor>(ctx);
        image_table_put(entry::renderdata_holder_vtable + 4, {entry::renderdata_holder_delete});
        // The entities' class is not built here: its id, life and position are on the entity
        // itself, and its three methods are the test's.
        id_table_init(ctx, entry::entity_id_table, 3);
        put_words(ENTITY_VT - 16, {0, 0});
        register_double(HIT, [](CpuContext& c, u32) {
            const u32 r = c.a1();
            g_hits.push_back({c.a0(), get(r, ref_slot::instigator), get(r, ref_slot::source), get(r, ref_slot::flags),
                              get(r, ref_slot::amount)});
        });
        register_double(POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() + E_POS; });
        register_double(HITTABLE, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + E_HITTABLE); });
        put_word(ENTITY_VT + 0x08, HIT);
        put_word(ENTITY_VT + 0x14, POSITION);
        put_word(ENTITY_VT + 0x3C, HITTABLE);
        entry::game_delta.set(0.5f);
        entry::timed_hit_interval.set(2.0f);
        entry::timed_hit_fixed_factor.set(3.0f);
        entry::timed_hit_fixed_amount.set(25.0f);
    }
    u32 entity(u32 i, float x, float y, float z, float alive = 1.0f, u32 hittable = 1) {
        const u32 e = ENTITIES + 0x100 * i;
        guest_fill(e, 0, 0x100);
        put_word(e, ENTITY_VT);
        put_word(e + 4, 500 + i);
        put_word(e + E_WORD, 900 + i);
        put_float(e + E_LIFE, alive);
        put_float(e + E_POS, x);
        put_float(e + E_POS + 4, y);
        put_float(e + E_POS + 8, z);
        put_word(e + E_HITTABLE, hittable);
        id_table_insert(ctx, entry::entity_id_table, e, Flavour::id_vbase);
        return e;
    }
    u32 box_zone(u32 flags) {
        const u32 z = gcall<entry::box_hit_zone_create>(ctx, 160000u);
        const float b[6] = {0, 1, 0, 1, 0, 1};
        for (u32 i = 0; i < 6; ++i) put_float(z + 60 + 4 * i, b[i]);
        put_float(z + BOX_RATE, 8.0f);
        put_word(z + BOX_FLAGS, flags);
        return z;
    }
    u32 timed_zone(u32 flags) {
        const u32 z = gcall<entry::timed_hit_zone_create>(ctx, 160001u);
        put_float(z + TIMED_RATE, 4.0f);
        put_word(z + TIMED_FLAGS, flags);
        return z;
    }
};

TEST_F(HitZoneTest, BoxHitsTheLivingOnItsFacesAndInside) {
    const u32 z = box_zone(0x3);
    const u32 face = entity(0, 1, 0, 0.5f), inside = entity(1, 0.5f, 0.5f, 0.5f);
    entity(2, 0.5f, 0.5f, 0.5f, 0.0f);     // not alive
    entity(3, 0.5f, 0.5f, 0.5f, 1.0f, 0);  // its query says no
    entity(4, 1.01f, 0.5f, 0.5f);          // outside
    gcall<entry::box_hit_zone_update>(ctx, z);
    ASSERT_EQ(g_hits.size(), 2u);
    std::vector<u32> who{g_hits[0].entity, g_hits[1].entity};
    std::sort(who.begin(), who.end());
    EXPECT_EQ(who, (std::vector<u32>{face, inside}));
    for (const Hit& h : g_hits) {
        EXPECT_EQ(h.amount, 4.0f);  // rate 8 over half a unit of game time
        EXPECT_EQ(h.flags, 1u);
        EXPECT_EQ(h.instigator, rd32(h.entity + 4));
        EXPECT_EQ(h.source, rd32(h.entity + E_WORD));
    }
    gcall<entry::box_hit_zone_delete>(ctx, z);
}

TEST_F(HitZoneTest, BoxSwitchedOffSendsNothing) {
    const u32 z = box_zone(0x1);
    entity(0, 0.5f, 0.5f, 0.5f);
    gcall<entry::box_hit_zone_update>(ctx, z);
    EXPECT_TRUE(g_hits.empty());
    gcall<entry::box_hit_zone_delete>(ctx, z);
}

// The timer: with every-frame set it stays; else a step past the interval acts once and starts
// a full interval (times the factor in fixed mode), the overshoot dropped.
TEST_F(HitZoneTest, TimedZoneActsOnceWhenItsTimerRunsOut) {
    struct Case {
        u32 flags;
        float timer, step, want;
    } cases[] = {{0x1, 0.25f, 5.0f, 0.25f}, {0x0, 0.0f, 5.0f, 2.0f}, {0x4, 0.0f, 5.0f, 6.0f}, {0x0, 1.0f, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        const u32 z = timed_zone(c.flags);
        put_float(z + TIMED_TIMER, c.timer);
        entry::game_delta.set(c.step);
        gcall<entry::timed_hit_zone_update>(ctx, z);
        EXPECT_EQ(rdf(z + TIMED_TIMER), c.want) << c.flags << " " << c.timer;
        gcall<entry::timed_hit_zone_delete>(ctx, z);
    }
}

TEST_F(HitZoneTest, TimedHitAmountsAndTheDead) {
    const u32 plain = timed_zone(0x1), fixed = timed_zone(0x5);
    const u32 e = entity(0, 0, 0, 0), dead = entity(1, 0, 0, 0, 0.0f);
    // A life that is no number is not at or below 0: the hit goes out.
    const u32 unknown = entity(2, 0, 0, 0, std::numeric_limits<float>::quiet_NaN());
    gcall<entry::timed_hit_zone_hit>(ctx, plain, e);
    gcall<entry::timed_hit_zone_hit>(ctx, fixed, e);
    gcall<entry::timed_hit_zone_hit>(ctx, plain, dead);
    gcall<entry::timed_hit_zone_hit>(ctx, plain, unknown);
    ASSERT_EQ(g_hits.size(), 3u);
    EXPECT_EQ(g_hits[0].amount, 8.0f);  // interval 2 times rate 4
    EXPECT_EQ(g_hits[0].flags, 0u);
    EXPECT_EQ(g_hits[1].amount, 25.0f);
    EXPECT_EQ(g_hits[1].flags, 1u);
    EXPECT_EQ(g_hits[2].entity, unknown);
    gcall<entry::timed_hit_zone_delete>(ctx, plain);
    gcall<entry::timed_hit_zone_delete>(ctx, fixed);
}

TEST_F(HitZoneTest, TimedZoneReadsPastItsLeadingWord) {
    const u32 a = timed_zone(0x1);
    entry::timed_hit_save_word.set(0x77);
    stream_over(0x400);
    gcall_addr(ctx, 0x08ACB880u, a, path_test::STREAM);  // the save shares the update's routine
    const u32 n = stream_position();
    EXPECT_EQ(rd32(path_test::BUF), 0x77u);
    wr32(path_test::BUF, 0x12345678);  // another word there is read all the same
    stream_over(n);
    const u32 b = timed_zone(0);
    gcall<entry::timed_hit_zone_load>(ctx, b, path_test::STREAM);
    EXPECT_EQ(stream_position(), n);
    EXPECT_EQ(rdf(b + TIMED_RATE), 4.0f);
    gcall<entry::timed_hit_zone_delete>(ctx, a);
    gcall<entry::timed_hit_zone_delete>(ctx, b);
}
}  // namespace
}  // namespace replicated_level_hit_zones_unit_test
