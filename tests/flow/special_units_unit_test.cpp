// The special-unit scheduler: the period from the session setting, who gets the offer, what
// becomes of an offer, when the unit counts as gone, the spawner fallback and the cases in
// which the scheduler stands aside.
#include <gtest/gtest.h>
#include "game/entities/starfighter/entries.h"
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/match_events/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/players/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/campaign/entries.h"
#include "game/math/dlist.h"
#include "tests/flow/level_objects.h"
#include "tests/flow/registry_file.h"
#include "tests/support/soldier_companion_world.h"
#include "tests/support/team_word.h"
#include "tests/support/image_table.h"

namespace flow_special_units_unit_test {
namespace {

using namespace level_test;

namespace {
constexpr u32 NONE = 999;
constexpr u32 ENTITY = 60, TEAM = 132, FLAGS = 140, SIDE = 148, OFFER = 272, RANK = 76;  // RANK: the second key of the ranking
constexpr u32 BUSY_SLOT = 0x98, USABLE_SLOT = 0x3C, SPAWN_A_SLOT = 0xCC, SPAWN_B_SLOT = 0xD0;
constexpr u32 CLASS_TYPE = 0x203E217Du, SELECTABLE = 0xB7C78ABBu;
constexpr u32 CLASS_SET_KEYS[] = {0xE5A5AA5Cu, 0xA82B802Cu};  // the class sets of side codes 0 and 1
constexpr u32 TYPE_FLYER = 0x8004, ENTITY_FLAGS = 192, PILOTED = 1;
constexpr u32 ENTITY_HEALTH_BASE = 0x140, ENTITY_ID_BASE = 0x180;  // the entity's two virtual bases
constexpr u32 CAT_SOLDIER = CLASS_TYPE, FLAG_LABEL = 1;  // soldiers' category is the class type
// What the starfighter companion's spawn was handed: the flyer and the new soldier.
u32 g_pilot_flyer = 0, g_pilot_soldier = 0;

class SpecialUnitsTest : public LevelObjectsOn<SoldierCompanionWorld> {
protected:
    void SetUp() override {
        LevelObjectsOn::SetUp();
        g_pilot_flyer = g_pilot_soldier = 0;
        // The grant and the spawner fallback make real soldier companions. Every entity here is
        // a piloted starfighter of the vehicle table, so the new soldier takes its seat through
        // the flyer's companion spawn, a double here: its real run asks the flyer's carrier in
        // table J and the flyer's class slots, which these test flyers do not have (its own
        // steps are tested beside the starfighter). The image's team mask keeps every team bit; a changed team asks
        // the network layer to send the object again.
        soldier_companion_world();
        id_table_init(ctx, entry::vehicle_table, 3);
        stand_in(entry::flyer_companion_spawn, [](CpuContext& c, u32) {
            g_pilot_flyer = c.a0();
            g_pilot_soldier = c.a1();
            c.v0() = 1;
        });
        team_word::mask_put(tbase::TEAM_BITS);
        // The side file as its start-up leaves it (its class lists and entity tree on the game
        // heap), with the image's team codes: side 0 has code 0, side 1 code 1.
        image_table_put(entry::team_code_words, {0, 1});
        ctx.a0() = 1;
        ctx.a1() = 0xFFFF;
        side_file_static_init(ctx, 0);
        entry::session_game_type.set(0);
        entry::game_type.set(0);
        entry::hub_active.set(0);
        entry::level_variant_b.set(0);
        entry::net_session_networked.set(0);
        wr32(entry::save_record + 540, 3);  // minutes between offers
        entry::special_unit_offer_time.set(10.0f);
        entry::k_offer_retry_pause.set(5.0f);
        entry::game_delta.set(60.0f);
        for (u32 t : {entry::player_table_e, entry::all_objects_table, entry::entity_id_table, entry::spawner_table})
            table(t, {});
    }
    // A player record of `side` (team code = side) with its own live entity. The record carries
    // its id on itself; the words before its table name places that hold no id, so a find that
    // took a virtual base of it would miss it.
    u32 player(u32 id, u32 side, u32 offer = 0, u32 rank = 0, bool busy = false, float health = 1.0f) {
        entity(id + 100, health, 1);
        const u32 p = object(id, 0x200, {{BUSY_SLOT, busy ? 1u : 0u}});
        wr32(rd32(p) - 12, 0x1A0);
        wr32(rd32(p) - 16, 0x1C0);
        wr32(p + ENTITY, id + 100);
        wr32(p + TEAM, side);
        wr32(p + FLAGS, 1);
        wr32(p + SIDE, side);
        wr32(p + OFFER, offer);
        wr16(p + RANK, (u16)rank);
        return p;
    }
    // An entity as the game lays one out: its id (and type) on the virtual base the word 16
    // bytes before its table names, its health on the one the word 12 bytes before names, and
    // neither on the object itself (whose +4 holds another id of the same bucket).
    u32 entity(u32 id, float health, u32 usable, u32 spawn_a = 1, u32 spawn_b = 0) {
        const u32 e = object(id, 0x1C0, {{USABLE_SLOT, usable}, {SPAWN_A_SLOT, spawn_a}, {SPAWN_B_SLOT, spawn_b}});
        const u32 vt = rd32(e), id_base = e + ENTITY_ID_BASE, health_base = e + ENTITY_HEALTH_BASE;
        wr32(vt - 16, ENTITY_ID_BASE);
        wr32(vt - 12, ENTITY_HEALTH_BASE);
        set(id_base, oroot::vtable, vt);
        set(id_base, oroot::id, id);
        set(id_base, oroot::flags, TYPE_FLYER);
        wrf(health_base + 40, health);
        set(e, oroot::flags, TYPE_FLYER);
        wr32(e + ENTITY_FLAGS, PILOTED);
        entities_.push_back(e);
        table(entry::entity_id_table, entities_);
        set(e, oroot::id, id + TABLE_BUCKETS);
        table(entry::vehicle_table, entities_);
        return e;
    }
    // The soldier companion the last spawn seated in `flyer`, or 0: a live one of table J.
    u32 seated_in(u32 flyer) {
        if (g_pilot_flyer != flyer || g_pilot_soldier == 0) return 0;
        const u32 k = g_pilot_soldier;
        const u32 o = k + soldier_companion::OBJECT_AT;
        EXPECT_TRUE(is_soldier_companion(o));
        EXPECT_EQ(gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(o, oroot::id), 1u), k);
        return k;
    }
    void players(const std::vector<u32>& ps) {
        table(entry::player_table_e, ps);
        table(entry::all_objects_table, ps);
    }
    float countdown(u32 s) { return rdf(entry::special_unit_countdown + 4 * s); }
    u32 candidate(u32 s) { return rd32(entry::special_unit_candidate + 4 * s); }
    u32 owner(u32 s) { return rd32(entry::special_unit_owner + 4 * s); }
    float offer_left(u32 s) { return rdf(entry::special_unit_offer_left + 4 * s); }
    void update() { gcall<entry::special_unit_update>(ctx); }
    std::vector<u32> entities_;
};

TEST_F(SpecialUnitsTest, InitTakesThePeriodFromTheSettingAndEnablesGameTypeZeroOnly) {
    for (i32 type : {0, 2}) {
        entry::game_type.set(type);
        gcall<entry::special_unit_init>(ctx);
        for (u32 s = 0; s < 2; ++s) {
            EXPECT_FLOAT_EQ(rdf(entry::special_unit_period + 4 * s), 180.0f);
            EXPECT_FLOAT_EQ(countdown(s), 180.0f);
            EXPECT_EQ(rd8(entry::special_unit_enabled + s), type == 0 ? 1u : 0u);
            EXPECT_EQ(candidate(s), NONE);
            EXPECT_EQ(owner(s), NONE);
            EXPECT_FLOAT_EQ(offer_left(s), 10.0f);
        }
        EXPECT_EQ(entry::special_unit_preferred.get(), NONE);
        EXPECT_EQ(rd32(entry::team_special_holder), NONE);
        EXPECT_EQ(entry::special_unit_word_c.get(), NONE);
    }
}

TEST_F(SpecialUnitsTest, ZoneVariantAndHubStandAside) {
    // One selectable class per side in the registry, as the level's definitions hold them: the
    // zone variant's init builds the side class lists from them.
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_TYPE, 4);
    for (u32 side = 0; side < 2; ++side) f.entry(CLASS_SET_KEYS[side], 0).entry(0xA0 + side, 1, CLASS_SET_KEYS[side]).bool_prop(SELECTABLE, true);
    flow_registry::load(ctx, f);
    entry::session_game_type.set(4);
    gcall<entry::special_unit_init>(ctx);
    EXPECT_EQ(entry::side_class_lists_ready.get(), 1);
    for (u32 side = 0; side < 2; ++side) {
        const u32 list = entry::side_class_lists + dlist::size * side;
        ASSERT_EQ(get(list, dlist::count), 1u) << side;
        EXPECT_EQ(rd32(get(get(list, dlist::head), dlist_node::value)), 0xA0 + side) << side;
    }
    EXPECT_EQ(rd32(entry::special_unit_candidate), 0u);  // the arrays were not touched
    entry::side_class_lists_ready.set(1);
    gcall<entry::zone_variant_update_if_active>(ctx);
    EXPECT_EQ(entry::side_class_lists_ready.get(), 0) << "the zone variant clears the class lists";
    entry::side_class_lists_ready.set(1);
    entry::session_game_type.set(0);
    gcall<entry::zone_variant_update_if_active>(ctx);
    EXPECT_EQ(entry::side_class_lists_ready.get(), 1) << "other session types leave them";

    gcall<entry::special_unit_init>(ctx);
    players({player(10, 0)});
    struct Case {
        i32 session_type;
        u8 hub, variant_b, enabled;
    };
    for (const Case& c : {Case{4, 0, 0, 1}, Case{0, 1, 0, 1}, Case{0, 0, 1, 1}, Case{0, 0, 0, 0}}) {
        entry::session_game_type.set(c.session_type);
        entry::hub_active.set(c.hub);
        entry::level_variant_b.set(c.variant_b);
        wr8(entry::special_unit_enabled, c.enabled);
        update();
        EXPECT_FLOAT_EQ(countdown(0), 180.0f) << c.session_type << int(c.hub) << int(c.variant_b);
    }
}

TEST_F(SpecialUnitsTest, FirstOfferComesAfterThePeriodToThePreferredOrBestRankedPlayer) {
    for (u32 preferred : {NONE, 10u}) {
        gcall<entry::special_unit_init>(ctx);
        entry::special_unit_preferred.set(preferred);
        const u32 a = player(10, 0, 0, 2), b = player(11, 0, 0, 5), c = player(12, 1), d = player(13, 0, 6, 0);
        players({a, b, c, d});
        for (int i = 0; i < 3; ++i) update();
        EXPECT_EQ(candidate(0), NONE);
        EXPECT_FLOAT_EQ(countdown(0), 0.0f);
        entry::special_unit_offer_time.set(7.0f);
        update();
        const u32 chosen = preferred == NONE ? b : a;
        EXPECT_EQ(candidate(0), rd32(chosen + 4)) << preferred;
        EXPECT_EQ(rd32(chosen + OFFER), 1u);
        EXPECT_FLOAT_EQ(offer_left(0), 7.0f);
        EXPECT_EQ(rd32(d + OFFER), 6u);  // a lapsed player is passed over
        EXPECT_EQ(candidate(1), 12u);
        EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u);
    }
}

TEST_F(SpecialUnitsTest, NetworkedCountdownWaitsForPlayerRecords) {
    struct Case {
        u8 networked;
        bool with_player;
        float left;
    };
    for (const Case& c : {Case{1, false, 180.0f}, Case{1, true, 120.0f}, Case{0, false, 120.0f}}) {
        gcall<entry::special_unit_init>(ctx);
        players(c.with_player ? std::vector<u32>{player(10, 1)} : std::vector<u32>{});
        entry::net_session_networked.set(c.networked);
        update();
        EXPECT_FLOAT_EQ(countdown(0), c.left) << int(c.networked) << c.with_player;
    }
}

TEST_F(SpecialUnitsTest, WhatBecomesOfAnOffer) {
    entry::game_delta.set(1.0f);
    struct Case {
        u32 offer;
        bool busy;
        float health, offer_left;
        u32 want_state, want_candidate, want_owner;
        float want_countdown, want_left;
    };
    const Case cases[] = {
        {3, false, 1.0f, 4.0f, 5, NONE, 10, 180.0f, 4.0f},  // accepted and able: granted
        {3, true, 1.0f, 4.0f, 3, 10, NONE, 50.0f, 4.0f},    // busy: the offer waits
        {3, false, 0.0f, 4.0f, 3, 10, NONE, 50.0f, 3.0f},   // dead: the time runs on
        {1, false, 1.0f, 4.0f, 1, 10, NONE, 50.0f, 3.0f},   // still deciding
        {1, false, 1.0f, 0.0f, 6, NONE, NONE, 4.0f, 0.0f},  // time is up: lapsed, short pause
        {4, false, 1.0f, 4.0f, 6, NONE, NONE, 4.0f, 4.0f},  // refused: lapsed
    };
    for (const Case& c : cases) {
        gcall<entry::special_unit_init>(ctx);
        const u32 p = player(10, 0, c.offer, 0, c.busy, c.health);
        players({p});
        wr32(entry::special_unit_candidate, 10);
        wrf(entry::special_unit_countdown, 50.0f);
        wrf(entry::special_unit_offer_left, c.offer_left);
        update();
        SCOPED_TRACE(testing::Message() << c.offer << c.busy << c.health << c.offer_left);
        EXPECT_EQ(rd32(p + OFFER), c.want_state);
        EXPECT_EQ(candidate(0), c.want_candidate);
        EXPECT_EQ(owner(0), c.want_owner);
        EXPECT_FLOAT_EQ(countdown(0), c.want_countdown);
        EXPECT_FLOAT_EQ(offer_left(0), c.want_left);
        // Only the grant makes a soldier for the player, of the player's category.
        const bool granted = c.want_state == 5;
        EXPECT_EQ(seated_in(entities_.back()) != 0, granted);
        EXPECT_EQ(get(p, oroot::ref_category) == CAT_SOLDIER, granted);
        EXPECT_EQ(rd8(p + 296), 0u);  // the new soldier carries nothing
        g_pilot_flyer = g_pilot_soldier = 0;
    }
}

TEST_F(SpecialUnitsTest, OwnerKeepsTheUnitUntilItIsGone) {
    entry::game_delta.set(0.0f);
    struct Case {
        u32 flags;
        bool busy;
        float health;
        bool holds;
    };
    for (const Case& c : {Case{1, true, 0.0f, true}, Case{1, false, 1.0f, true}, Case{3, true, 0.0f, false},
                          Case{1, false, 0.0f, false}, Case{0, true, 1.0f, false}}) {
        gcall<entry::special_unit_init>(ctx);
        const u32 p = player(10, 0, 5, 0, c.busy, c.health);
        wr32(p + FLAGS, c.flags);
        const u32 lapsed_here = player(11, 0, 6), lapsed_there = player(12, 1, 6);
        players({p, lapsed_here, lapsed_there});
        wr32(entry::special_unit_owner, 10);
        wrf(entry::special_unit_countdown, 20.0f);
        update();
        SCOPED_TRACE(testing::Message() << c.flags << c.busy << c.health);
        EXPECT_EQ(owner(0), c.holds ? 10u : NONE);
        EXPECT_FLOAT_EQ(countdown(0), c.holds ? 20.0f : 180.0f);
        EXPECT_EQ(rd32(lapsed_here + OFFER), c.holds ? 6u : 0u);
        EXPECT_EQ(rd32(lapsed_there + OFFER), 6u);
    }
}

TEST_F(SpecialUnitsTest, WithoutPlayersASpawnerOfTheSideGetsTheUnit) {
    gcall<entry::special_unit_init>(ctx);
    wrf(entry::special_unit_countdown, 0.0f);
    auto spawner = [&](u32 id, u32 side, u32 spawn_a, u32 spawn_b) {
        const u32 e = entity(id + 100, 1.0f, 1, spawn_a, spawn_b);
        const u32 w = object(id, 0x100, {});
        wr32(w + ENTITY, get(e + ENTITY_ID_BASE, oroot::id));
        wr32(w + SIDE, side);
        return w;
    };
    const u32 wrong_side = spawner(20, 1, 1, 0), refuses = spawner(21, 0, 1, 1), cannot = spawner(22, 0, 0, 0);
    const u32 good = spawner(23, 0, 1, 2);
    table(entry::spawner_table, {wrong_side, refuses, cannot, good});
    update();
    // Only the good spawner was served: a soldier took its entity's seat.
    EXPECT_NE(seated_in(entities_.back()), 0u);
    EXPECT_EQ(get(good, prb::flag_bits), FLAG_LABEL);
    for (const u32 w : {wrong_side, refuses, cannot}) EXPECT_EQ(get(w, prb::flag_bits), 0u) << get(w, oroot::id);
    EXPECT_EQ(owner(0), 23u);
    EXPECT_EQ(candidate(0), NONE);
    EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u);
    EXPECT_EQ(get(entry::spawner_table, idtab::walks), 0u);
}
}  // namespace

}  // namespace
}  // namespace flow_special_units_unit_test
