// The controller's proximity checks on real entities of table O (their classes are the test's:
// doubles answer live, team and position): the enemy count against the mode's limit (0
// included), team 4 and the entity itself never counting, the flyer inside a region object,
// the countdown kept while there is no entity, and the friend check's member test and count.
#include <gtest/gtest.h>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/snapshot/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/replicated/level/entries.h"
#include "tests/support/companion_shape.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"

namespace players_controller_proximity_unit_test {
namespace {
constexpr u32 C = 0x09500000u;
constexpr u32 E0 = 0x09510000u, STRIDE = 0x1000;  // the entities
constexpr u32 VT = 0x09520000u, VBT = 0x09520400u, FN = 0x09521000u;
constexpr u32 VBASE_AT = 0x200, POS_AT = 0x300;
constexpr u32 MEMBER = 0x09530000u, FRIEND_OBJ = 0x09531000u, REGION = 0x09532000u;
constexpr u32 FRIEND_ID = 7500;

u32 g_inside = 0;
std::vector<u32> g_live, g_team;
u32 index_of(u32 obj) { return (obj - E0) / STRIDE; }

class ControllerProximity : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        g_inside = 0;
        limit(1);
        g_live.assign(6, 1);
        g_team.assign(6, 0);
        // The region class's point test (which routine the image has there is not known): the
        // answer the test sets, for the position of entity 0 only. The entities' class has a body
        // description, and its entities drive a body (+40), so they can be inside.
        register_double(FN + 12, [](CpuContext& c, u32) { c.v0() = c.a1() == E0 + POS_AT ? g_inside : 0u; });
        register_double(FN + 16, [](CpuContext& c, u32) { c.v0() = 1; });
        put_word(VT + 76, FN + 12);
        put_word(VT + 0xA0, FN + 16);
        // The entities' class: live (their base's slot +56), team (+88), position (+316).
        register_double(FN, [](CpuContext& c, u32) { c.v0() = g_live[index_of(c.a0() - VBASE_AT)]; });
        register_double(FN + 4, [](CpuContext& c, u32) { c.v0() = g_team[index_of(c.a0())]; });
        register_double(FN + 8, [](CpuContext& c, u32) { c.v0() = c.a0() + POS_AT; });
        put_word(VT - 16, VBASE_AT);
        put_word(VT - 12, VBASE_AT);
        put_word(VT + 88, FN + 4);
        put_word(VT + 316, FN + 8);
        put_word(VBT + 56, FN);
        for (const u32 t : {entry::render_object_table, entry::flyer_table, entry::member_table}) id_table_init(ctx, t, 2);
        gcall<entry::net_region_static_init_ctor>(ctx);  // the flight zones' table
        for (u32 i = 0; i < 6; ++i) {
            const u32 e = E0 + STRIDE * i;
            guest_fill(e, 0, STRIDE);
            put_word(e, VT);
            put_word(e + VBASE_AT, VBT);
            set(e + VBASE_AT, oroot::id, 100 + i);
            set(e + VBASE_AT, oroot::flags, 0x8005u);
            wrf(e + VBASE_AT + 84, 1.0f);  // health
            wrf(e + POS_AT, 10.0f * (float)i);
            put_word(e + 40, 1);  // its body
            id_table_insert(ctx, entry::render_object_table, e, Flavour::id_vbase);
        }
        guest_fill(C, 0, lpc::size);
        set(C, lpc::id, 77u);
        set(C, lpc::entity, 100u);  // entity 0, at the origin
        set(C, lpc::team, 0u);
        entry::near_limit_sq.set(150.0f);  // entities 0 and 1 (10 apart) are near, 2 (20 apart) is not
        entry::near_limit_sq_flyer.set(1000.0f);
        entry::enemy_check_base.set(5.0f);
        entry::enemy_check_spread.set(0.0f);
        entry::friend_check_base.set(3.0f);
        entry::friend_check_spread.set(0.0f);
        entry::game_delta.set(1.0f);
        entry::game_type.set(0);
        entry::mode_flags.set(0);
    }
    static u32 entity(u32 i) { return E0 + STRIDE * i; }
    // The 0x80AA reports: the byte +4 of each (1 from the enemy check).
    static std::vector<u32> reports() {
        std::vector<u32> r;
        for (const auto& s : path_test::g_sent) {
            if (s.kind != 0x80AA) continue;
            EXPECT_EQ(s.from, 77u);
            EXPECT_EQ(s.words.at(0), 100u);
            r.push_back(s.words.at(1) & 0xFFu);
        }
        path_test::g_sent.clear();
        return r;
    }
    // The count the enemy check needs with no spawn flag in the mode: the last spawn tunable,
    // whose first value the image holds.
    static void limit(u32 n) { image_table_put(entry::spawn_tunables + 4 * 30, {n}); }
    void enemy() {
        set(C, lpc::enemy_check, 0.5f);
        gcall<entry::controller_enemy_proximity_step>(ctx, C);
    }
};

TEST_F(ControllerProximity, EnemiesNearOrTooFew) {
    struct Case {
        const char* what;
        u32 limit, team1;
        float x1;
        bool live1;
        bool reported;
    };
    const Case cases[] = {
        {"one enemy near, one needed", 1, 1, 10.0f, true, false},
        {"one enemy near, two needed", 2, 1, 10.0f, true, true},
        {"limit 0, one near: no report", 0, 1, 10.0f, true, false},
        {"limit 0, none near: reported", 0, 1, 30.0f, true, true},
        {"team 4 never counts", 1, 4, 10.0f, true, true},
        {"a friend does not count", 1, 0, 10.0f, true, true},
        {"an entity that does not count itself", 1, 1, 10.0f, false, true},
    };
    for (const Case& c : cases) {
        limit(c.limit);
        g_team[1] = c.team1;
        g_live[1] = c.live1 ? 1 : 0;
        wrf(entity(1) + POS_AT, c.x1);
        enemy();
        EXPECT_EQ(reports(), c.reported ? std::vector<u32>{1} : std::vector<u32>{}) << c.what;
        EXPECT_EQ(get(C, lpc::enemy_check), 5.0f) << c.what << ": a new interval";
        EXPECT_EQ(get(entry::render_object_table, idtab::walks), 0u) << c.what << ": every walk is closed";
    }
    // A dead entity is not checked; the countdown has not run out: nothing.
    wrf(entity(0) + VBASE_AT + 84, 0.0f);
    enemy();
    EXPECT_TRUE(reports().empty());
    wrf(entity(0) + VBASE_AT + 84, 1.0f);
    set(C, lpc::enemy_check, 2.0f);
    limit(5);
    gcall<entry::controller_enemy_proximity_step>(ctx, C);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(get(C, lpc::enemy_check), 1.0f);
    // Game types 1 to 3 and 5, and mode flag 8, run no check.
    for (const i32 t : {1, 2, 3, 5}) {
        entry::game_type.set(t);
        enemy();
        EXPECT_EQ(get(C, lpc::enemy_check), 0.5f) << t;
    }
    entry::game_type.set(0);
    entry::mode_flags.set(8);
    enemy();
    EXPECT_EQ(get(C, lpc::enemy_check), 0.5f);
}

TEST_F(ControllerProximity, FlyerInARegionAndNoEntity) {
    // The controlled entity is also a flyer inside a region object: the countdown stands.
    id_table_insert(ctx, entry::flyer_table, entity(0), Flavour::id_vbase);
    put_word(REGION, VT);
    put_word(REGION + VBASE_AT, VBT);
    set(REGION + VBASE_AT, oroot::id, 500u);
    id_table_insert(ctx, entry::region_objects, REGION, Flavour::id_vbase);
    g_inside = 1;
    limit(5);
    enemy();
    EXPECT_EQ(get(C, lpc::enemy_check), 0.5f);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(get(entry::region_objects, idtab::walks), 0u);
    g_inside = 0;
    enemy();
    EXPECT_EQ(reports(), std::vector<u32>{1});
    // Without an entity the countdown is only topped up to the base interval.
    set(C, lpc::entity, 999u);
    for (const auto& [before, after] : {std::pair{1.0f, 5.0f}, std::pair{7.0f, 7.0f}}) {
        set(C, lpc::enemy_check, before);
        gcall<entry::controller_enemy_proximity_step>(ctx, C);
        EXPECT_EQ(get(C, lpc::enemy_check), after) << before;
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(ControllerProximity, FriendsNearTheMember) {
    entry::mode_flags.set(2);
    put_word(MEMBER, VT);
    put_word(MEMBER + VBASE_AT, VBT);
    set(MEMBER + VBASE_AT, oroot::id, 100u);
    id_table_insert(ctx, entry::member_table, MEMBER, Flavour::id_vbase);
    // The member's link names the friend object, a list of the groups' table.
    companion_shape::list_group(ctx, FRIEND_OBJ, FRIEND_ID);
    companion_shape::link(MEMBER, FRIEND_ID);
    wr32(FRIEND_OBJ + 104, 1017);
    struct Case {
        const char* what;
        u32 kind, stage, friends;
        bool reported;
        float countdown;
    };
    const Case cases[] = {
        {"one friend near", 1017, 0, 1, true, 3.0f},
        {"two friends near", 1017, 2, 2, false, 3.0f},
        {"another kind of object", 1016, 0, 0, false, 0.0f},
        {"stage 3: no report, the countdown kept", 1017, 3, 0, false, 0.0f},
    };
    for (const Case& c : cases) {
        wr32(FRIEND_OBJ + 104, c.kind);
        wr32(FRIEND_OBJ + 212, c.stage);
        for (u32 i = 1; i < 6; ++i) g_team[i] = 1;
        for (u32 i = 1; i <= c.friends; ++i) {
            g_team[i] = 0;
            wrf(entity(i) + POS_AT, 10.0f);
        }
        set(C, lpc::friend_check, 1.0f);
        gcall<entry::controller_friend_proximity_step>(ctx, C);
        EXPECT_EQ(reports(), c.reported ? std::vector<u32>{0} : std::vector<u32>{}) << c.what;
        EXPECT_EQ(get(C, lpc::friend_check), c.countdown) << c.what;
    }
    // The countdown not run out, flag 2 clear, game type 5: nothing moves or is sent.
    wr32(FRIEND_OBJ + 212, 0);
    set(C, lpc::friend_check, 2.5f);
    gcall<entry::controller_friend_proximity_step>(ctx, C);
    EXPECT_EQ(get(C, lpc::friend_check), 1.5f);
    entry::mode_flags.set(0);
    set(C, lpc::friend_check, 0.0f);
    gcall<entry::controller_friend_proximity_step>(ctx, C);
    EXPECT_EQ(get(C, lpc::friend_check), 0.0f);
    EXPECT_TRUE(reports().empty());
}

}  // namespace
}  // namespace players_controller_proximity_unit_test
