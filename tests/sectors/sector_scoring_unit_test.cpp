// The sector measures and the side handed to bound objects: link weights towards enemy and given
// sides, the lock a standing side target puts on its home sectors, the nearest opponent of a
// source and the nearest base, and one sector's side or team
// word (or every sector's side) reaching the world objects bound to it; switched-off objects,
// unbound ones and ones bound to an unknown sector keep their team code.
#include <gtest/gtest.h>
#include "game/flow/entry/entries.h"
#include "game/sectors/containers.h"
#include "game/sectors/entries.h"
#include "game/sectors/sector.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/destructible/destructible_target.h"
#include "game/replicated/destructible/entries.h"
#include "game/session/messages/entries.h"
#include "tests/players/records/two_base_object.h"
#include "tests/sectors/sector_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace sector_scoring_test {
constexpr u32 OBJ = 0x09046000u, OBJ_STRIDE = 0x400, SEC = 0x09060000u, SEC_STRIDE = 0x100;
constexpr u32 VT = 0x09050000u, ID_VT = 0x09050800u;
constexpr u32 UNTOUCHED = 0x55;
constexpr u16 SWITCHED_OFF = 1;

class SectorPropagateTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::sector_statics_ctor>(ctx);
        entry::global_mode_word.set(0);
    }
    // Object k (id 300 + k) bound to `bound`, its team code a marker value.
    u32 object_put(u32 k, u32 bound, u16 state = 0) {
        const u32 o = OBJ + k * OBJ_STRIDE;
        two_base_object_put(o, VT, ID_VT, 300 + k);
        wr16(o + 0x100 + 10, state);
        set(o, rsim::link_b, bound);
        set(o, rsim::team, UNTOUCHED);
        id_table_insert(ctx, entry::replicated_objects_by_id, o, Flavour::id_vbase);
        return o;
    }
    u32 sector_put(u32 k, u32 id, u32 side, u32 team_word) {
        const u32 s = SEC + k * SEC_STRIDE;
        guest_fill(s, 0, sector::size);
        set(s, sector::id, id);
        set(s, sector::side, side);
        set(s, sector::team_word, team_word);
        return s;
    }
    u32 team(u32 o) { return get(o, rsim::team); }
};

// One sector: its side, or its team word when asked, reaches only the live objects bound to it;
// the session's team variant picks the code.
TEST_F(SectorPropagateTest, OneSectorReachesItsBoundObjects) {
    const u32 bound = object_put(0, 40), other = object_put(1, 41), off = object_put(2, 40, SWITCHED_OFF);
    const u32 unbound = object_put(3, OBJECT_ID_NONE);
    const u32 sec = sector_put(0, 40, 1, 0);
    struct Case {
        const char* what;
        u32 use_team_word, variant, side, word, want;
    };
    const Case cases[] = {
        {"side 1", 0, 0, 1, 0, 1},
        {"team word 0", 1, 0, 1, 0, 0},
        {"side 1, second variant", 0, 1, 1, 0, 3},
        {"neutral side", 0, 0, 2, 0, 4},
        {"team word, second variant", 1, 1, 2, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::global_mode_word.set(c.variant);
        set(sec, sector::side, c.side);
        set(sec, sector::team_word, c.word);
        gcall<entry::sector_propagate_side>(ctx, sec, c.use_team_word);
        EXPECT_EQ(team(bound), c.want);
        EXPECT_EQ(team(other), UNTOUCHED);
        EXPECT_EQ(team(off), UNTOUCHED) << "a switched-off object is passed over";
        EXPECT_EQ(team(unbound), UNTOUCHED);
    }
    EXPECT_EQ(get(entry::replicated_objects_by_id, idtab::walks), 0u) << "the walk lets go of the table";
}

// Every bound object takes the side of the sector its link names, when that sector is in the
// table; a sector with id 999 never matches an unbound object.
TEST_F(SectorPropagateTest, AllSectorsReachTheirObjects) {
    key0_table_insert(ctx, entry::sector_table, sector_put(0, 40, 0, 1));
    key0_table_insert(ctx, entry::sector_table, sector_put(1, 41, 2, 0));
    key0_table_insert(ctx, entry::sector_table, sector_put(2, OBJECT_ID_NONE, 1, 0));
    const u32 a = object_put(0, 40), b = object_put(1, 41), lost = object_put(2, 42), unbound = object_put(3, OBJECT_ID_NONE);
    const u32 off = object_put(4, 40, SWITCHED_OFF);
    gcall<entry::sectors_propagate_all>(ctx);
    EXPECT_EQ(team(a), 0u);
    EXPECT_EQ(team(b), 4u) << "a neutral sector leaves its objects without a team";
    EXPECT_EQ(team(lost), UNTOUCHED) << "no sector with that id";
    EXPECT_EQ(team(unbound), UNTOUCHED);
    EXPECT_EQ(team(off), UNTOUCHED);
}

class SectorMeasureTest : public SectorPropagateTest {
protected:
    void SetUp() override {
        SectorPropagateTest::SetUp();
        assumed_c_image_data_stand_in();
        gcall<entry::destructible_target_statics_ctor>(ctx);
    }
    void TearDown() override {
        gcall<entry::destructible_target_statics_dtor>(ctx);
        SectorPropagateTest::TearDown();
    }
    // A sector in the table with its own link set.
    u32 table_sector(u32 k, u32 id, u32 side) {
        const u32 s = SEC + k * SEC_STRIDE;
        sector_put(k, id, side, 0);
        id_table_init(ctx, s + sector::links, 2);
        key0_table_insert(ctx, entry::sector_table, s);
        return s;
    }
    void link(u32 s, u32 k, u32 neighbour, float weight) {
        sector_fixture::link_put(ctx, s, LINKS + 8 * (16 * (s - SEC) / SEC_STRIDE + k), neighbour, weight);
    }
    // A side's target as the destructible targets' table lists it.
    void target_put(u32 side, float hit_points, u8 reporting) {
        two_base_object_put(TARGET, VT, ID_VT, 777);
        set(TARGET, dtarget::side, side);
        set(TARGET, dtarget::hit_points, hit_points);
        set(TARGET, dtarget::report_hit_points, reporting);
        id_table_insert(ctx, entry::type800e_objects_by_id, TARGET, Flavour::id_vbase);
    }
    static constexpr u32 LINKS = 0x09070000u, TARGET = 0x09078000u;
};

// The enemy weight sums links to live sectors held by the other side; the side weight sums links
// to live sectors of the side asked for (neutral included). Links to missing sectors, to 999 and
// to the sector's own side add nothing to the enemy weight.
TEST_F(SectorMeasureTest, LinkWeightsCountLiveNeighboursBySide) {
    const u32 s = table_sector(0, 10, 0);
    table_sector(1, 11, 1);
    table_sector(2, 12, 1);
    table_sector(3, 13, 2);
    table_sector(4, 14, 0);
    link(s, 0, 11, 0.5f);
    link(s, 1, 12, 2.0f);
    link(s, 2, 13, 4.0f);
    link(s, 3, 14, 8.0f);
    link(s, 4, 99, 16.0f);
    link(s, 5, OBJECT_ID_NONE, 32.0f);
    EXPECT_EQ(gcall_f<entry::sector_enemy_link_weight>(ctx, s), 2.5f);
    struct Case {
        u32 side;
        float want;
    };
    for (const Case c : {Case{0, 8.0f}, Case{1, 2.5f}, Case{2, 4.0f}})
        EXPECT_EQ(gcall_f<entry::sector_side_link_weight>(ctx, s, c.side), c.want) << c.side;
    set(s, sector::side, 2u);
    EXPECT_EQ(gcall_f<entry::sector_enemy_link_weight>(ctx, s), 10.5f) << "a neutral sector sees both sides as enemies";
    EXPECT_EQ(get(s + sector::links, idtab::walks), 0u);
}

// Only a held home-group sector whose side's target is reporting with hit points left is locked.
TEST_F(SectorMeasureTest, AStandingTargetLocksItsSidesHomeSectors) {
    struct Case {
        const char* what;
        u32 side, group;
        float hit_points;
        u8 reporting;
        bool has_target;
        u32 want;
    };
    const Case cases[] = {
        {"standing and reporting", 1, sector::GROUP_HOME | 1, 5.0f, 1, true, 1},
        {"not reporting", 1, sector::GROUP_HOME, 5.0f, 0, true, 0},
        {"no hit points left", 1, sector::GROUP_HOME, 0.0f, 1, true, 0},
        {"not a home sector", 1, 1, 5.0f, 1, true, 0},
        {"neutral", 2, sector::GROUP_HOME, 5.0f, 1, true, 0},
        {"no target of that side", 0, sector::GROUP_HOME, 5.0f, 1, true, 0},
        {"no target at all", 1, sector::GROUP_HOME, 5.0f, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gcall<entry::destructible_target_statics_dtor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::destructible_target_statics_ctor>(ctx);
        if (c.has_target) target_put(1, c.hit_points, c.reporting);
        const u32 s = sector_put(0, 10, c.side, 0);
        set(s, sector::group_mask, c.group);
        EXPECT_EQ(gcall<entry::sector_side_locked>(ctx, s), c.want);
    }
}

// The nearest opponent of a source: capturable, no source, the same group, another side, within
// the module's range (10^6); ties keep the first one walked. A sector that is no source has none.
TEST_F(SectorMeasureTest, NearestOpponentOfASource) {
    const auto at = [&](u32 k, u32 id, u32 side, float x, u8 source, u8 capturable, u32 group) {
        const u32 s = table_sector(k, id, side);
        set(s, sector::x, x);
        set(s, sector::is_source, source);
        set(s, sector::capturable, capturable);
        set(s, sector::group_mask, group);
        return s;
    };
    const u32 src = at(0, 10, 0, 0.0f, 1, 1, 2);
    at(1, 11, 1, 1.0f, 1, 1, 2);   // a source: never an opponent
    at(2, 12, 1, 2.0f, 0, 0, 2);   // not capturable
    at(3, 13, 1, 2.5f, 0, 1, 3);   // another group
    at(4, 14, 0, 3.0f, 0, 1, 2);   // the same side
    at(5, 15, 1, 2.0e6f, 0, 1, 2);  // out of range: farther than the search's 10^6
    EXPECT_EQ(gcall<entry::sector_nearest_opponent_id>(ctx, src), 999u);
    at(6, 16, 2, 6.0f, 0, 1, 2);
    EXPECT_EQ(gcall<entry::sector_nearest_opponent_id>(ctx, src), 16u) << "a neutral sector is an opponent";
    at(7, 17, 1, -4.0f, 0, 1, 2);
    EXPECT_EQ(gcall<entry::sector_nearest_opponent_id>(ctx, src), 17u);
    set(src, sector::is_source, u8{0});
    EXPECT_EQ(gcall<entry::sector_nearest_opponent_id>(ctx, src), 999u) << "only sources look for opponents";
    EXPECT_EQ(gcall<entry::sector_nearest_opponent_id>(ctx, 0u), 999u);
    EXPECT_EQ(get(entry::sector_table, idtab::walks), 0u);
}

// The nearest base of a sector: category 3 in the home group, within the range.
TEST_F(SectorMeasureTest, NearestBaseWithinRange) {
    entry::sector_base_far_sq.set(50.0f);  // stands in for the image's range
    const auto at = [&](u32 k, u32 id, float y, u32 category, u32 group) {
        const u32 s = table_sector(k, id, 0);
        set(s, sector::y, y);
        set(s, sector::category, category);
        set(s, sector::group_mask, group);
        return s;
    };
    const u32 s = at(0, 10, 0.0f, 0, sector::GROUP_HOME);
    at(1, 11, 1.0f, 2, sector::GROUP_HOME);  // not a base
    at(2, 12, 2.0f, 3, 1);                   // not in the home group
    at(3, 13, 8.0f, 3, sector::GROUP_HOME);  // 64: out of range
    EXPECT_EQ(gcall<entry::sector_nearest_base>(ctx, s), 0u);
    const u32 far = at(4, 14, -7.0f, 3, sector::GROUP_HOME | 1);
    EXPECT_EQ(gcall<entry::sector_nearest_base>(ctx, s), far);
    const u32 near = at(5, 15, 3.0f, 3, sector::GROUP_HOME);
    EXPECT_EQ(gcall<entry::sector_nearest_base>(ctx, s), near);
}
}  // namespace sector_scoring_test
