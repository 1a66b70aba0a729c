// Team and spawn bookkeeping over real id tables: the unit-kind table, the spawn tunables read
// from the level configuration, the companion limits, the choice of a unit kind against the
// generators' computed draws, the companions made for a team and the start transform beside a
// starfighter companion.
#include <gtest/gtest.h>
#include "tests/support/image_table.h"
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer_companion.h"
#include "game/logic/vehicles/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/players/records/entries.h"
#include "game/gameplay/spawning.h"
#include "game/libcxx/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/replicated/objectives/side_object.h"
#include "game/session/messages/entries.h"
#include "game/players/records/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/soldier_companion_world.h"
#include "tests/support/team_word.h"
#include "tests/logic/targeting_set_table.h"
#include "game/weapons/entries.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/support/assumed_a_image_data.h"

namespace gameplay_team_spawn_unit_test {
namespace {

constexpr u32 S = 0x09000000u;
constexpr u32 OBJECTS = S + 0x40000;  // 0x800 bytes each
constexpr u32 VB_TABLE = S + 0x100, PL_TABLE = S + 0x200;
constexpr u32 VB_AT = 0x200, PL_AT = 0x280, CT_AT = 0x400;
constexpr u32 POS_AT = PL_AT + 0x40, ROT_AT = PL_AT + 0x50;
constexpr u32 SELF_ACTIVE = 0x500, VB_ACTIVE = 0x504;
constexpr u32 OUT = S + 0x400;
constexpr u32 FLYER_NODE_FN = 0x08920050u;  // the starfighter companions' node methods
// The tests' own code addresses for the objects' methods.
constexpr u32 SELF_ACTIVE_FN = 0x08920000u, VB_ACTIVE_FN = 0x08920010u, POS_FN = 0x08920020u, ROT_FN = 0x08920030u,
              CONTAINS_FN = 0x08920040u;

std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }

// The generator's draws as fractions: the same step as the game's, on a copy of the state.
struct Rng {
    u32 a, b;
    explicit Rng(u32 state) : a(rd32(state)), b(rd32(state + 4)) {}
    u32 step() {
        a = (a << 16) + (u32)((i32)a >> 16) + b;
        b += a;
        return a;
    }
};

class TeamSpawn : public SoldierCompanionWorld {
protected:
    void SetUp() override {
        SoldierCompanionWorld::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::side_block_words);
        soldier_companion_world();
        g_log.clear();
        next_ = 0;
        put_word(VB_TABLE + 0x3C, VB_ACTIVE_FN);
        put_word(PL_TABLE + 0x14, POS_FN);
        put_word(PL_TABLE + 0x18, ROT_FN);
        register_double(SELF_ACTIVE_FN, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + SELF_ACTIVE); });
        register_double(VB_ACTIVE_FN, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() - VB_AT + VB_ACTIVE); });
        register_double(POS_FN, [](CpuContext& c, u32) { c.v0() = c.a0() - PL_AT + POS_AT; });
        register_double(ROT_FN, [](CpuContext& c, u32) { c.v0() = c.a0() - PL_AT + ROT_AT; });
        register_double(CONTAINS_FN, [](CpuContext& c, u32) { c.v0() = rdf(c.a1()) < 10.0f ? 1u : 0u; });
        // An unbuilt callee: the kind parameters' set-up. The image's team mask keeps every team
        // bit; soldier companions are made for real; the side objects' table is the side object
        // file's.
        team_word::mask_put(tbase::TEAM_BITS);
        // Starfighter companions are made for real: the image's words of their class (the primary
        // table names the two parts, the simulation part's table the game-object part, the table
        // of tables hands them out), their logic node's class (whose routines are not known: test
        // methods that do nothing), its sensor set's class (the built targeting set routines) and
        // the files' statics.
        {
            namespace fc = flyer_companion;
            const u32 vt = entry::flyer_companion_vtable, sim = entry::flyer_companion_sim_vtable,
                      obj = entry::flyer_companion_object_vtable, vtt = entry::flyer_companion_vtt;
            put_words(vt - 16, {fc::OBJECT_AT, fc::SIM_AT});
            put_word(sim - 12, fc::OBJECT_AT - fc::SIM_AT);
            put_words(vtt + 4, {vt, vt, vt, sim, obj, sim, obj, sim, obj});
            put_words(vtt + 0x30, {sim, obj});
            register_double(FLYER_NODE_FN, [](CpuContext&, u32) {});
            image_table_put(entry::flyer_receiver_vtable, {0, FLYER_NODE_FN, 0, 0, FLYER_NODE_FN});
            targeting_set_table_put();
            gcall<entry::vehicle_companion_static_init_ctor>(ctx);
            gcall<entry::flyer_companion_type_init_ctor>(ctx);
            id_table_init(ctx, entry::flyer_table, 2);
        }
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::side_object_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::side_object_statics_ctor>(ctx);
        // The image's tables the spawn decisions read: the session players' (E) and the automatic
        // player records' built by their files' statics, table P and table J by the companions'
        // world; the others, whose files' statics are not built, as those statics build them.
        gcall<entry::session_player_statics_ctor>(ctx);
        gcall<entry::auto_player_statics_ctor>(ctx);
        id_table_init(ctx, entry::flyer_companions_by_id, 3);
        for (u32 t : {u32{entry::objective_table}, u32{entry::type803c_objects_by_id}, u32{entry::side_region_table}})
            id_table_init(ctx, t, 2);
        entry::unit_kind_flag8_factor.set(1.0f);
        entry::unit_kind_least_total.set(0.5f);
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x9ABCDEF0u);
        set(entry::rng_second, game_rng::a, 0x0F1E2D3Cu);
        set(entry::rng_second, game_rng::b, 0x4B5A6978u);
    }
    void TearDown() override {
        gcall<entry::side_object_statics_dtor>(ctx);
        gcall<entry::auto_player_statics_dtor>(ctx);
        gcall<entry::session_player_statics_dtor>(ctx);
        GuestFixture::TearDown();
    }
    // A fresh object: id, type, team field, team code, active in both tests.
    u32 object(u32 id, u32 type, u32 team_field, u32 team_code) {
        const u32 o = OBJECTS + 0x800 * next_++;
        guest_fill(o, 0, 0x800);
        const u32 ct = o + CT_AT;
        put_word(o, ct);
        put_word(ct - 16, VB_AT);
        put_word(ct - 12, PL_AT);
        put_word(ct + 0x3C, SELF_ACTIVE_FN);
        put_word(ct + 0x98, CONTAINS_FN);
        put_words(o + VB_AT, {VB_TABLE, id, type});
        team_word::give(ctx, o + VB_AT, team_field);
        put_word(o + PL_AT, PL_TABLE);
        put_float(o + PL_AT + 40, 1.0f);
        put_word(o + 4, team_code);
        put_word(o + SELF_ACTIVE, 1);
        put_word(o + VB_ACTIVE, 1);
        return o;
    }
    // A real soldier companion the team's maker answered is noted in the log.
    // A soldier companion, or a starfighter companion with a fresh id listed in table K.
    static u32 noted(u32 made) {
        if (is_soldier_companion(made)) g_log.push_back("soldier");
        if (made != 0 && rd32(made - flyer_companion::OBJECT_AT) == entry::flyer_companion_vtable) {
            const u32 id = get(made, oroot::id);
            const bool listed = id != OBJECT_ID_NONE &&
                                id_table_find(entry::flyer_companions_by_id, id, true, Flavour::id_vbase) == made - flyer_companion::OBJECT_AT;
            g_log.push_back(listed ? "flyer" : "flyer not listed");
        }
        return made;
    }
    // Files `o` in `table` by the flavour the table's objects carry their id in: a table of
    // objects keyed by their own second word takes the direct form (its objects here carry their
    // id there), the others the id base's.
    void file(u32 table, u32 o) {
        const bool direct = table == entry::player_table_e || table == entry::type803c_objects_by_id ||
                            table == entry::side_region_table || table == entry::spawner_table;
        id_table_insert(ctx, table, o, direct ? Flavour::game : Flavour::id_vbase);
    }
    void tunable(u32 i, u32 v) { put_word(entry::spawn_tunables + 4 * i, v); }
    void tunable_f(u32 i, float v) { put_float(entry::spawn_tunables + 4 * i, v); }
    void kinds(u32 team, u32 k0, u32 k1, u32 k2, u32 k3) {
        const u32 k[4] = {k0, k1, k2, k3};
        for (u32 s = 0; s < 4; ++s) put_word(team_unit_kind_at(team, s), k[s]);
    }
    u32 next_ = 0;
};

// ---- Unit kinds and tunables -----------------------------------------------------------------------
TEST_F(TeamSpawn, UnitKindSlotsAndTheTeamTest) {
    gcall<entry::team_unit_kind_set>(ctx, 2u, 3u, 0xAAu);
    gcall<entry::team_unit_kind_set>(ctx, 4u, 0u, 0xBBu);  // no such team
    gcall<entry::team_unit_kind_set>(ctx, 0u, 4u, 0xCCu);  // no such slot
    EXPECT_EQ(team_unit_kind(2, 3), 0xAAu);
    for (u32 i = 0; i < 16; ++i)
        if (i != 11) { EXPECT_EQ(rd32(entry::team_unit_kinds + 4 * i), 0u) << i; }
    struct Case {
        u32 team, want;
    };
    for (const Case c : {Case{2, 1}, Case{0, 0}, Case{4, 0}, Case{0xFFFFFFFFu, 0}})
        EXPECT_EQ(gcall<entry::team_has_unit_kind>(ctx, c.team), c.want) << c.team;
    gcall<entry::team_unit_kinds_clear>(ctx);
    EXPECT_EQ(gcall<entry::team_has_unit_kind>(ctx, 2u), 0u);
}

// An object is named by a starfighter companion when one of the high range (a player's
// controller id) answers its second word from the companion's slot +188; a companion outside that
// range, or on its way out, names nothing.
TEST_F(TeamSpawn, AnObjectIsNamedOnlyByAStarfighterCompanionOfTheHighRange) {
    constexpr u32 NAMED_FN = 0x08920060u, NAMED_AT = 0x700;
    register_double(NAMED_FN, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + NAMED_AT); });
    const struct {
        u32 id, controller, names;
        bool removing;
    } companions[] = {{700, 5000, 77, false}, {701, 999, 88, false}, {702, 6000, 66, true}};
    for (const auto& k : companions) {
        const u32 f = object(k.id, 0x8004, 2, 0);
        put_word(f + CT_AT + 0xBC, NAMED_FN);
        put_word(f + 32, k.controller);
        put_word(f + NAMED_AT, k.names);
        file(entry::flyer_companions_by_id, f);
        if (k.removing) set(f + VB_AT, oroot::flags, get(f + VB_AT, oroot::flags) | oroot::REMOVING);
    }
    const u32 thing = OBJECTS + 0x8000;
    for (const auto& [word, want] : {std::pair{77u, 1u}, std::pair{88u, 0u}, std::pair{66u, 0u}, std::pair{55u, 0u}}) {
        put_words(thing, {0, word});
        EXPECT_EQ(gcall<entry::flyer_companion_referenced>(ctx, thing), want) << word;
    }
    EXPECT_EQ(get(entry::flyer_companions_by_id, idtab::walks), 0u);
}

TEST_F(TeamSpawn, TunablesFollowTheLevelConfigurationAndFlags) {
    for (u32 i = 0; i < SPAWN_TUNABLE_COUNT; ++i) tunable(i, 1000 + i);
    // Without a configuration, or one without a table, nothing changes.
    gcall<entry::spawn_tunables_read>(ctx);
    constexpr u32 CFG = S + 0x800;
    guest_fill(CFG, 0, 40);
    entry::cfg_record_current.set(CFG);
    gcall<entry::spawn_tunables_read>(ctx);
    for (u32 i = 0; i < SPAWN_TUNABLE_COUNT; ++i) EXPECT_EQ(spawn_tunable(i), 1000 + i) << i;
    // A table naming three of them: a float, a name read by two rows, a reference.
    constexpr u32 TYPE = 0x5A5A0001u, KEY = 0x100;
    flow_registry::RegistryFile f;
    f.start(1).type(TYPE, 1);
    f.entry(KEY, 3).float_prop(0x25F2F545u, 0.75f).int_prop(0xA185478Eu, 9).ref_prop(0x6E549238u, 0x08D00000u, 0);
    flow_registry::load(ctx, f);
    put_word(CFG + 8, flow_registry::find(ctx, TYPE, KEY));
    gcall<entry::spawn_tunables_read>(ctx);
    EXPECT_EQ(spawn_tunable_f(0), 0.75f);
    EXPECT_EQ(spawn_tunable(22), 9u);
    EXPECT_EQ(spawn_tunable(26), 9u);
    EXPECT_NE(spawn_tunable(17), 1017u);  // the reference entry
    for (u32 i = 1; i < SPAWN_TUNABLE_COUNT; ++i)
        if (i != 17 && i != 22 && i != 26) { EXPECT_EQ(spawn_tunable(i), 1000 + i) << i; }
    struct Case {
        u32 flags, want;
    };
    for (const Case c : {Case{12, 1004}, Case{8, 1004}, Case{4, spawn_tunable(17)}, Case{2, 1030}, Case{0, 1030}})
        EXPECT_EQ(gcall<entry::spawn_tunable_for_flags>(ctx, c.flags), c.want) << c.flags;
}

TEST_F(TeamSpawn, StateResetAndCompanionLimits) {
    entry::reset_object_id.set(5);
    entry::spawn_offset_phase.set(2);
    entry::flyer_created_time.set(3.0f);
    gcall<entry::spawn_state_reset>(ctx);
    EXPECT_EQ(entry::reset_object_id.get(), 999u);
    EXPECT_EQ(entry::spawn_offset_phase.get(), 0u);
    EXPECT_EQ(entry::flyer_created_time.get(), 0.0f);

    tunable(18, 18);
    tunable(19, 19);
    tunable(20, 20);
    tunable(21, 21);
    // Equal (none at all): the first of the pair.
    EXPECT_EQ(gcall<entry::companion_limit_a>(ctx), 18u);
    EXPECT_EQ(gcall<entry::companion_limit_b>(ctx), 20u);
    file(entry::flyer_companions_by_id, object(700, 0x8004, 2, 0));
    const u32 e1 = object(1, 0x10, 2, 1), e2 = object(2, 0x10, 2, 2), e3 = object(3, 0x10, 2, 3);
    put_word(e1 + 60, 700);   // found
    put_word(e2 + 60, 701);   // missing
    put_word(e3 + 60, 999);   // no target: not counted
    for (u32 o : {e1, e2, e3}) file(entry::player_table_e, o);
    EXPECT_EQ(gcall<entry::companion_limit_a>(ctx), 18u);  // one found, one missing
    put_word(e2 + 60, 700);
    EXPECT_EQ(gcall<entry::companion_limit_a>(ctx), 19u);  // none missing
    EXPECT_EQ(gcall<entry::companion_limit_b>(ctx), 21u);
    entry::session_game_type.set(4);
    EXPECT_EQ(gcall<entry::companion_limit_a>(ctx), 0u);
    // The walks gave their counters back.
    EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u);
}

// ---- Unit kind choice -------------------------------------------------------------------------------
TEST_F(TeamSpawn, UnitKindPreferencesAndTheFlag8Chance) {
    kinds(1, 0xA0, 0xA1, 0xA2, 0xA3);
    EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 2u, 1u, 0u, 1u), 0xA3u);
    EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 2u, 1u, 1u, 0u), 0xA1u);
    kinds(1, 0xA0, 0xA1, 0xA2, 0);
    EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 2u, 1u, 1u, 1u), 0xA1u);  // slot 3 empty: slot 1
    kinds(1, 0xA0, 0, 0xA2, 0);
    EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 8u, 1u, 0u, 0u), 0u);     // flag 8 without slot 3: slot 1, even 0
    // Flag 8 with a special kind: a GameRng draw against tunable 2.
    kinds(1, 0xA0, 0xA1, 0xA2, 0xA3);
    for (float chance : {0.0f, 0.5f, 1.0f}) {
        tunable_f(2, chance);
        Rng r(entry::rng_main);
        const float draw = (float)(r.step() >> 1) * (1.0f / 2147483648.0f);
        const u32 want = draw <= chance ? 0xA3u : 0xA1u;
        EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 8u, 1u, 0u, 0u), want) << chance;
        EXPECT_EQ(get(entry::rng_main, game_rng::a), r.a);
    }
}

TEST_F(TeamSpawn, WeightedDrawsFollowTheTablesOfWeights) {
    // General weights (slot 1, 2, 0, 3) = tunables 5..8; flag 4 side 0 = 9..12; flag 2 = 22..29.
    const u32 general[4] = {1, 2, 3, 4};
    for (u32 i = 0; i < 4; ++i) tunable(5 + i, general[i]);
    for (u32 i = 0; i < 4; ++i) tunable(9 + i, 0);
    tunable(11, 5);                                // flag 4, side 0: slot 0 only
    for (u32 i = 0; i < 4; ++i) tunable(22 + i, 7), tunable(26 + i, 0);
    tunable(29, 3);                                // flag 2, side 0: slot 3 only
    kinds(0, 0xB0, 0xB1, 0xB2, 0xB3);
    kinds(1, 0xC0, 0xC1, 0xC2, 0xC3);
    // The draw and the cumulative bounds computed here, in the same order and precision.
    auto expected = [&](const u32 w[4], const u32 keys[4]) {
        u32 total = 0;
        for (u32 i = 0; i < 4; ++i) total += w[i];
        Rng r(entry::rng_second);
        const float x = (float)(r.step() >> 1) * (1.0f / 2147483648.0f);
        float c = 0.0f;
        for (u32 i = 0; i < 4; ++i) {
            c = c + (float)w[i] / (float)total;
            if (x <= c) return keys[i];
        }
        return 0u;
    };
    for (int round = 0; round < 6; ++round) {
        const u32 keys0[4] = {0xB1, 0xB2, 0xB0, 0xB3};
        const u32 keys1[4] = {0xC1, 0xC2, 0xC0, 0xC3};
        const u32 w_general[4] = {1, 2, 3, 4};
        const u32 want_general = expected(w_general, keys0);
        EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 0u, 0u, 0u, 0u), want_general);
        EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 4u, 0u, 0u, 0u), 0xB0u);  // flag 4, side 0: slot 0 only
        const u32 w_flag2_other[4] = {7, 7, 7, 7};
        const u32 want_other = expected(w_flag2_other, keys1);
        EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 2u, 1u, 0u, 0u), want_other);
        EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 2u, 0u, 0u, 0u), 0xB3u);
    }
}

TEST_F(TeamSpawn, SpecialKindIsHeldBackWhileOneLivesOrTheOpposingSideHoldsItsObject) {
    for (u32 i = 0; i < 4; ++i) tunable(26 + i, 0);
    tunable(29, 3);
    kinds(0, 0, 0, 0, 0xB3);
    // A live starfighter companion of the team carrying the special kind: weight 0, nothing.
    const u32 flyer = object(700, 0x8004, 2, 0);
    put_word(flyer + VB_AT + 12, 0xB3);
    file(entry::flyer_companions_by_id, flyer);
    const u32 before = get(entry::rng_second, game_rng::a);
    EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 2u, 0u, 0u, 0u), 0u);
    EXPECT_EQ(get(entry::rng_second, game_rng::a), before);  // no draw below the least total
    put_float(flyer + PL_AT + 40, 0.0f);                      // it no longer counts
    EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 2u, 0u, 0u, 0u), 0xB3u);

    // Flag 4: slot 3 is blocked in team game types and by the opposing side's flagged object.
    for (u32 i = 0; i < 4; ++i) tunable(9 + i, 0);
    tunable(12, 2);
    EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 4u, 0u, 0u, 0u), 0xB3u);
    entry::session_game_type.set(2);
    EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 4u, 0u, 0u, 0u), 0u);
    entry::session_game_type.set(0);
    const u32 side_obj = object(800, 0x30, 0, 0);
    wr8(side_obj + 49, 1);
    put_float(side_obj + 40, 2.0f);
    set(side_obj, sideobj::side, 1u);  // the opposing side's side object
    id_table_insert(ctx, entry::side_object_table, side_obj, Flavour::id_vbase);
    EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 4u, 0u, 0u, 0u), 0u);
    put_float(side_obj + 40, 0.0f);
    EXPECT_EQ(gcall<entry::unit_kind_choose>(ctx, 4u, 0u, 0u, 0u), 0xB3u);
    id_table_remove(ctx, entry::side_object_table, side_obj, Flavour::id_vbase);
}

// ---- Companions -----------------------------------------------------------------------------------
TEST_F(TeamSpawn, CompanionKindByFlagTeamObjectAndGameType) {
    using Log = std::vector<std::string>;
    auto make = [&](u32 flags, u32 team, u32 prefer_soldier, u32 force) {
        g_log.clear();
        const u32 r = noted(gcall<entry::companion_create_for_team>(ctx, flags, team, prefer_soldier, force));
        return std::make_pair(r, g_log);
    };
    EXPECT_EQ(make(1, 0, 0, 0), std::make_pair(0u, Log{}));
    // Flag 2 without a team object of bit 2: a starfighter, even without a unit kind; the
    // caller gets its id base.
    auto [flyer, log] = make(2, 0, 0, 0);
    EXPECT_EQ(log, Log{"flyer"});
    EXPECT_EQ(rd32(flyer - flyer_companion::OBJECT_AT), u32{entry::flyer_companion_vtable});
    // With one, and no unit kind, a preference or a team game type: a soldier.
    file(entry::objective_table, object(900, 0x8008, 2, 0));
    const auto [soldier, made] = make(2, 0, 0, 0);
    EXPECT_EQ(made, Log{"soldier"});
    EXPECT_EQ(gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(soldier, oroot::id), 1u),
              soldier - soldier_companion::OBJECT_AT)
        << "a live companion of table J";
    kinds(0, 1, 1, 1, 1);
    EXPECT_EQ(make(2, 0, 1, 0).second, Log{"soldier"});
    entry::session_game_type.set(2);
    EXPECT_EQ(make(2, 0, 0, 1).second, Log{"soldier"});
    entry::session_game_type.set(0);
    EXPECT_EQ(make(2, 0, 0, 1).second, Log{"flyer"});
    // Below the limits: bit 1 of the second generator's new word decides.
    tunable(18, 5);
    tunable(19, 5);
    for (int i = 0; i < 4; ++i) {
        Rng r(entry::rng_second);
        const bool soldier = (r.step() & 2u) != 0;
        EXPECT_EQ(make(2, 0, 0, 0).second, Log{soldier ? "soldier" : "flyer"}) << i;
    }
    // At the limit (two counted starfighters of bit 2, tunables 2): soldiers only.
    tunable(18, 2);
    tunable(19, 2);
    for (u32 id : {701u, 702u}) {
        const u32 f = object(id, 0x8004, 2, 1);
        put_word(f + 192, 1);
        file(entry::flyer_companions_by_id, f);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(make(2, 0, 0, 0).second, Log{"soldier"});
    // Flag 4: a starfighter when the team has a kind.
    EXPECT_EQ(make(4, 0, 0, 0).second, Log{"flyer"});
    EXPECT_EQ(make(4, 3, 0, 0), std::make_pair(0u, Log{}));
}

TEST_F(TeamSpawn, Flag8CompanionsWaitForTheirTimeAndTheOpposingSide) {
    using Log = std::vector<std::string>;
    auto make = [&](u32 team) {
        g_log.clear();
        noted(gcall<entry::companion_create_for_team>(ctx, 12u, team, 0u, 0u));
        return g_log;
    };
    entry::session_game_type.set(3);
    EXPECT_EQ(make(0), Log{});
    entry::session_game_type.set(0);
    // No carrier, no opposing object in state 3: a soldier.
    kinds(0, 1, 1, 1, 1);
    tunable_f(3, 10.0f);
    EXPECT_EQ(make(0), Log{"soldier"});
    // An object of id table G on the opposing side (1) in state 3 with team bit 8.
    const u32 g = object(300, 0x20, 8, 1);
    put_word(g + 60, 1);
    put_word(g + 64, 3);
    file(entry::type803c_objects_by_id, g);
    entry::real_time.set(20.0f);
    EXPECT_EQ(make(0), Log{"flyer"});
    EXPECT_EQ(entry::flyer_created_time.get(), 20.0f);
    entry::real_time.set(25.0f);               // within tunable 3 of the last one
    EXPECT_EQ(make(0), Log{"soldier"});
    entry::real_time.set(30.0f);
    // The sides' block words are the image's data whose place no rule finds: stood in for, and the
    // opposing side's word set as the game would.
    put_word(image_data_stand_in(entry::side_block_words) + 4, 1);  // the opposing side is blocked
    EXPECT_EQ(make(0), Log{"soldier"});
    put_word(image_data_stand_in(entry::side_block_words) + 4, 0);
    put_word(entry::side_status, 1);      // the own side's state: nothing at all
    EXPECT_EQ(make(0), Log{"flyer"});
    entry::real_time.set(30.5f);
    EXPECT_EQ(make(0), Log{});
    put_word(entry::side_status, 0);
    // A carrier of the team on the other side, while the opposing state is 0: a soldier.
    const u32 carrier = object(901, 0x8008, 8, 0);
    put_word(carrier + 32, 1);
    file(entry::objective_table, carrier);
    entry::real_time.set(50.0f);
    EXPECT_EQ(make(0), Log{"soldier"});
    EXPECT_EQ(gcall<entry::team_bit8_object_find>(ctx, 0u), carrier);
    // On its own side it counts only when bound to zones and outside them.
    put_word(carrier + 32, 0);
    EXPECT_EQ(gcall<entry::team_bit8_object_find>(ctx, 0u), 0u);
    put_word(carrier + 176, 4);
    put_float(carrier + POS_AT, 20.0f);
    const u32 zone = object(950, 0x40, 0, 950);
    put_word(zone + 84, 0);
    file(entry::side_region_table, zone);
    EXPECT_EQ(gcall<entry::team_bit8_object_find>(ctx, 0u), carrier);  // outside the zone
    put_float(carrier + POS_AT, 5.0f);
    EXPECT_EQ(gcall<entry::team_bit8_object_find>(ctx, 0u), 0u);       // inside
    put_word(entry::side_status, 2);                               // the side has no zones
    EXPECT_EQ(gcall<entry::team_bit8_object_find>(ctx, 0u), carrier);
    for (u32 t : {u32{entry::objective_table}, u32{entry::side_region_table}, u32{entry::type803c_objects_by_id}})
        EXPECT_EQ(get(t, idtab::walks), 0u);
}

// ---- Start transform -------------------------------------------------------------------------------
TEST_F(TeamSpawn, TransformBesideACompanionBySuccessivePhases) {
    // The image's spawn offset constants, stood in for: no rule can find them, so a real run stops at
    // the first read. A length, a drop and angles the expected transforms are computed from.
    entry::spawn_offset_length.set(4.0f);
    entry::spawn_offset_drop.set(1.0f);
    entry::spawn_offset_angle_factor.set(0.5f);
    entry::spawn_offset_angle_1.set(3.14159265f);
    entry::spawn_offset_angle_2.set(-3.14159265f);
    const u32 f = object(710, 0x8004, 2, 0);
    put_words(f + POS_AT, {f2u(10.0f), f2u(20.0f), f2u(30.0f)});
    // Forward (column 2) is +z, the side axis (column 1 flattened) is +y ... flattened to 0 here,
    // so use a rotation whose column 1 has a horizontal part: column 1 = +x.
    const float rot[9] = {0, 1, 0, 0, 0, 0, 1, 0, 1};  // column 2 = (0, 0, 1), column 1 = (1, 0, 0)
    for (u32 i = 0; i < 9; ++i) put_float(f + ROT_AT + 4 * i, rot[i]);
    file(entry::flyer_companions_by_id, f);
    // An id no companion has: nothing written.
    put_float(OUT, 7.0f);
    EXPECT_EQ(gcall<entry::spawn_transform_from_companion>(ctx, 711u, OUT, OUT + 16), 0u);
    EXPECT_EQ(rdf(OUT), 7.0f);
    auto at = [&]() {
        EXPECT_EQ(gcall<entry::spawn_transform_from_companion>(ctx, 710u, OUT, OUT + 16), 1u);
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(OUT + 16 + 4 * i), rot[i]);
        return std::vector<float>{rdf(OUT), rdf(OUT + 4), rdf(OUT + 8)};
    };
    auto near = [](std::vector<float> got, std::vector<float> want) {
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << i;
    };
    // Phase 0: straight back and down, and it stays 0.
    near(at(), {10.0f, 19.0f, 26.0f});
    near(at(), {10.0f, 19.0f, 26.0f});
    // Phase 1: s = (0, 0, 4) turned by +90 degrees about +x, then -90 degrees, then straight back.
    entry::spawn_offset_phase.set(1);
    near(at(), {10.0f, 16.0f, 30.0f});
    EXPECT_EQ(entry::spawn_offset_phase.get(), 2u);
    near(at(), {10.0f, 24.0f, 30.0f});
    EXPECT_EQ(entry::spawn_offset_phase.get(), 0u);
    near(at(), {10.0f, 19.0f, 26.0f});
    // Without a horizontal side axis the offset is s scaled by cos^2 of half the angle.
    put_float(f + ROT_AT + 4, 0.0f);
    put_float(f + ROT_AT + 16, 0.0f);
    entry::spawn_offset_phase.set(1);
    const float c = std::cos(0.25f * 3.14159265f);
    EXPECT_EQ(gcall<entry::spawn_transform_from_companion>(ctx, 710u, OUT, OUT + 16), 1u);
    EXPECT_NEAR(rdf(OUT + 8), 30.0f + 4.0f * c * c, 1e-4f);
}

// ---- Spawn points ---------------------------------------------------------------------------------
class SpawnPoints : public TeamSpawn {
protected:
    void SetUp() override {
        TeamSpawn::SetUp();
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::side_block_words);
        entry::spawn_point_ready_reset.set(-1.0f);
        entry::spawn_point_near_sq.set(25.0f);
        entry::spawn_point_far_sq.set(1.0e6f);
        // The objects points are bound to are entities of id table P too: where one stands is
        // what its position base answers. Each chosen point notes its run; a real run:
        // spawn_point_run logs once and goes on with 0 here, and nothing spawns at the point.
        stand_in_placeholder("spawn_point_run", [](CpuContext& c, u32) { g_log.push_back("run " + str(c.a0())); });
    }
    // A point of team code `team` with team field 2, bound to object `target`.
    u32 point(u32 id, u32 team, float readiness, u32 target = 999) {
        const u32 pt = object(id, 0x800D, 2, id);
        put_word(pt + 132, team);
        put_float(pt + 240, readiness);
        put_word(pt + 60, target);
        put_word(pt + 304, 999);
        file(entry::spawner_table, pt);
        return pt;
    }
    // A controllable entity in id table P at x.
    u32 anchor(u32 id, float x) {
        const u32 o = object(id, 0x10, 2, 0);
        put_word(o + VB_AT + 16, 0x203E217Du);
        put_float(o + POS_AT, x);
        file(entry::entity_id_table, o);
        return o;
    }
    static std::string bytes(u32 pt) { return str(rd8(pt + 182)) + str(rd8(pt + 183)); }
};

TEST_F(SpawnPoints, ReadyPointsFirstByKindAndTeam) {
    const u32 flyer = object(40, 0x8004, 2, 1), soldier = object(41, 0x8005, 2, 1);
    file(entry::entity_id_table, flyer);
    file(entry::entity_id_table, soldier);
    const u32 a = point(1, 1, 1.0f), b = point(2, 1, 2.0f), c = point(3, 1, 0.0f), d = point(4, 0, 1.0f);
    // Id 999 and an unknown id do nothing.
    gcall<entry::spawn_points_assign>(ctx, 999u, 0u);
    gcall<entry::spawn_points_assign>(ctx, 77u, 0u);
    EXPECT_EQ(entry::reset_object_id.get(), 0u);
    // The starfighter takes both ready points of its team; a readiness of exactly 0 is not ready.
    gcall<entry::spawn_points_assign>(ctx, 40u, 0u);
    EXPECT_EQ(entry::reset_object_id.get(), 40u);
    EXPECT_EQ(bytes(a) + bytes(b) + bytes(c) + bytes(d), "01010000");
    EXPECT_EQ(rdf(a + 240), -1.0f);
    EXPECT_EQ(rd32(a + 304), 999u);
    // A soldier asking for another team takes the other team's point, without its id.
    gcall<entry::spawn_points_assign>(ctx, 41u, 1u);
    EXPECT_EQ(bytes(d), "10");
    EXPECT_EQ(rd32(d + 304), 999u);
    // Its own team's last point (not ready, nothing to measure): it stays free.
    gcall<entry::spawn_points_assign>(ctx, 41u, 0u);
    EXPECT_EQ(bytes(c), "00");
    EXPECT_TRUE(g_log.empty());
    // Ready again, it is taken with the soldier's id.
    put_float(c + 240, 0.5f);
    gcall<entry::spawn_points_assign>(ctx, 41u, 0u);
    EXPECT_EQ(bytes(c), "10");
    EXPECT_EQ(rd32(c + 304), 41u);
    for (u32 t : {u32{entry::spawner_table}, u32{entry::player_table_e}}) EXPECT_EQ(get(t, idtab::walks), 0u);
}

TEST_F(SpawnPoints, DistanceSearchTakesThePointFarthestFromWatchers) {
    const u32 soldier = object(41, 0x8005, 2, 1);
    file(entry::entity_id_table, soldier);
    anchor(500, 0.0f);
    anchor(501, 100.0f);
    anchor(502, 300.0f);
    const u32 near = point(1, 1, 0.0f, 500), mid = point(2, 1, 0.0f, 501), far = point(3, 1, 0.0f, 502);
    point(4, 1, 0.0f, 999);  // bound to nothing: never chosen
    // With id table E empty, every point keeps the initial value: the first one in table order.
    // No watcher is measured, so the near distance is not needed (left unknown here).
    guest_constant_mark_unknown(entry::spawn_point_near_sq);
    u32 first = 0;
    spawn_table_walk(ctx, entry::spawner_table, SPAWN_POINTS_FLAVOUR, [&](u32 pt) {
        if (rd32(pt + 60) == 999) return false;
        first = pt;
        return true;
    });
    gcall<entry::spawn_points_assign>(ctx, 41u, 0u);
    EXPECT_EQ(g_log, std::vector<std::string>{"run " + str(first)});
    EXPECT_EQ(bytes(first), "10");
    for (u32 pt : {near, mid, far}) wr8(pt + 182, 0);
    // A watcher beside the far point: it is never chosen however far the others are; of the
    // rest, the one farther from the watcher.
    entry::spawn_point_near_sq.set(25.0f);
    const u32 watcher = object(600, 0x20, 2, 600);
    put_word(watcher + 60, 502);
    file(entry::player_table_e, watcher);
    g_log.clear();
    gcall<entry::spawn_points_assign>(ctx, 41u, 0u);
    EXPECT_EQ(g_log, std::vector<std::string>{"run " + str(near)});
}

// ---- Spawn targets --------------------------------------------------------------------------------
class SpawnTargets : public TeamSpawn {
protected:
    static constexpr u32 A_OUT = OUT, B_OUT = OUT + 1, ID_OUT = OUT + 4;
    void SetUp() override {
        TeamSpawn::SetUp();
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::side_block_words);
        for (u32 t : {u32{entry::spawn_table_x}, u32{entry::spawn_table_y}}) id_table_init(ctx, t, 3);
        gcall<entry::vehicle_companion_static_init_ctor>(ctx);  // table N, as the vehicle companion file builds it
        entry::spawn_choice_a_gap.set(5.0f);
        entry::spawn_choice_b_gap.set(5.0f);
        entry::spawn_choice_a_draw_factor.set(1.0f);
        entry::flyer_side_draw_factor.set(1.0f);
        entry::flyer_own_side_chance_team.set(0.5f);
        entry::game_time.set(100.0f);
        tunable(18, 4);
        tunable(20, 4);
    }
    u32 select(u32 unit, u32 prefer, u32 keep = 0) {
        put_words(OUT, {0xEEEEEEEEu, 0xEEEEEEEEu});
        return gcall<entry::spawn_target_select>(ctx, unit, prefer, keep, A_OUT, B_OUT, ID_OUT);
    }
    u32 answer() { return rd32(ID_OUT); }
    u32 g_candidate(u32 answer, u32 side, u32 tf = 2) {
        const u32 o = object(answer, 0x30, tf, 0);
        put_word(o + 4, answer);
        put_word(o + 60, side);
        put_word(o + 64, 3);
        file(entry::type803c_objects_by_id, o);
        return o;
    }
};

TEST_F(SpawnTargets, OnlySoldiersAndStarfightersGetAnAnswer) {
    EXPECT_EQ(select(0, 0), 0u);
    EXPECT_EQ(select(object(1, 0x8014, 2, 0), 0), 0u);
    EXPECT_EQ(answer(), 0xEEEEEEEEu);
    const u32 flyer = object(2, 0x8004, 2, 0);
    entry::reset_object_id.set(321);
    const u32 before = get(entry::rng_second, game_rng::a) ^ get(entry::rng_main, game_rng::a);
    EXPECT_EQ(select(flyer, 0, 1), 1u);
    EXPECT_EQ(answer(), 321u);
    EXPECT_EQ(get(entry::rng_second, game_rng::a) ^ get(entry::rng_main, game_rng::a), before);
}

TEST_F(SpawnTargets, StarfighterDrawsAmongTheWantedSide) {
    const u32 flyer = object(2, 0x8004, 2, 0);
    // No candidate on either side, nor in id table Y: no answer; then the first Y sharing a bit.
    EXPECT_EQ(select(flyer, 0), 0u);
    file(entry::spawn_table_y, object(70, 0x31, 4, 0));
    const u32 y = object(71, 0x31, 2, 0);
    put_word(y + 4, 71);
    file(entry::spawn_table_y, y);
    EXPECT_EQ(select(flyer, 0), 1u);
    EXPECT_EQ(answer(), 71u);
    // One candidate (side none, the side wanted without flags 4 and 8): always it.
    g_candidate(80, 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(select(flyer, 0), 1u);
        EXPECT_EQ(answer(), 80u);
    }
    // Three of the own side (0) and a flag-4 unit whose own-side draw passes: the draw decides
    // which, by position in table order.
    const u32 f4 = object(3, 0x8004, 4, 0);
    put_word(f4 + 256, 0x716F0625u);
    tunable_f(15, 1.0f);
    std::vector<u32> own;
    for (u32 id : {90u, 91u, 92u}) own.push_back(g_candidate(id, 0, 4));
    std::vector<u32> order;
    spawn_table_walk(ctx, entry::type803c_objects_by_id, TABLE_G_FLAVOUR, [&](u32 o) {
        if (rd32(o + 60) == 0) order.push_back(rd32(o + 4));
        return false;
    });
    for (int i = 0; i < 4; ++i) {
        Rng second(entry::rng_second), main(entry::rng_main);
        second.step();
        const u32 k = (main.step() >> 1) % 3;
        EXPECT_EQ(select(f4, 0), 1u);
        EXPECT_EQ(answer(), order[k]) << i;
    }
}

TEST_F(SpawnTargets, SoldierChoicesAndWeightedDraws) {
    const u32 soldier = object(5, 0x8005, 2, 0);
    const u32 base = object(200, 0x8008, 2, 0);
    put_float(base + 168, 1.0f);
    file(entry::objective_table, base);
    // Choice A: a team object at once, the choice-A time stamped.
    EXPECT_EQ(select(soldier, 0), 1u);
    EXPECT_EQ(answer(), 200u);
    EXPECT_EQ(rd8(A_OUT), 1u);
    EXPECT_EQ(rd8(B_OUT), 0u);
    EXPECT_EQ(entry::spawn_choice_a_time.get(), 100.0f);
    // Within the least time of choice A, choice B (no walkers counted) answers.
    entry::game_time.set(102.0f);
    EXPECT_EQ(select(soldier, 0), 1u);
    EXPECT_EQ(rd8(A_OUT), 0u);
    EXPECT_EQ(rd8(B_OUT), 1u);
    EXPECT_EQ(entry::spawn_choice_b_time.get(), 102.0f);
    // Game type 2 allows choice B only; type 3 neither: the weighted draw of the team objects.
    entry::game_time.set(110.0f);
    entry::session_game_type.set(2);
    EXPECT_EQ(select(soldier, 0), 1u);
    EXPECT_EQ(rd8(A_OUT), 0u);
    EXPECT_EQ(rd8(B_OUT), 1u);
    entry::session_game_type.set(3);
    const u32 before = get(entry::rng_main, game_rng::a);
    EXPECT_EQ(select(soldier, 0), 1u);
    EXPECT_EQ(rd8(A_OUT), 0xEEu);
    EXPECT_EQ(answer(), 200u);
    EXPECT_NE(get(entry::rng_main, game_rng::a), before);
    // Preferring places, with places of weight: the draw over id table X gives its answer word.
    const u32 x = object(300, 0x33, 2, 0);
    put_word(x + 4, 300);
    put_float(x + 172, 2.0f);
    file(entry::spawn_table_x, x);
    EXPECT_EQ(select(soldier, 1), 1u);
    EXPECT_EQ(answer(), 300u);
    // ... unless the team objects weigh and the places do not.
    put_float(x + 172, 0.0f);
    EXPECT_EQ(select(soldier, 1), 1u);
    EXPECT_EQ(answer(), 200u);
    // Places whose weight is no number weigh neither above nor at or below 0: no draw answers.
    put_float(x + 172, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(select(soldier, 1), 0u);
    put_float(x + 172, 0.0f);
    // Nothing weighs and places are preferred: no answer.
    put_float(base + 168, 0.0f);
    EXPECT_EQ(select(soldier, 1), 0u);
}

// The zone test of choice A reads the members the soldier file enters in table J: an opposing
// member of bit 8 standing in a zone of the team's side is found there.
TEST_F(SpawnTargets, OpposingMemberInASideZoneIsFoundInTheMemberTable) {
    const u32 team = 0;
    const u32 opposing = gcall<entry::opposing_team>(ctx, team), side = gcall<entry::team_to_side>(ctx, team);
    // A team object of the team in state 3 with team bit 8, and a zone of the team's side.
    const u32 post = object(220, 0x8008, 8, team);
    put_word(post + 144, 3);
    file(entry::objective_table, post);
    const u32 zone = object(951, 0x40, 0, 951);
    put_word(zone + 84, side);
    file(entry::side_region_table, zone);
    EXPECT_EQ(gcall<entry::opposing_object_in_side_zone>(ctx, team), 0u) << "nobody in the zone";
    // An opposing member of bit 8 with an object id, alive and ready, inside the zone, entered in
    // table J by the insert the soldier companion's constructor uses.
    const u32 m = object(230, 0x8005, 8, opposing);
    put_word(m + 32, 230);
    wr8(m + 304, 1);
    put_float(m + POS_AT, 5.0f);
    gcall<entry::soldier_companion_table_insert>(ctx, u32{entry::member_table}, m);
    EXPECT_EQ(gcall<entry::opposing_object_in_side_zone>(ctx, team), 1u);
    put_float(m + POS_AT, 20.0f);  // outside the zone
    EXPECT_EQ(gcall<entry::opposing_object_in_side_zone>(ctx, team), 0u);
    for (u32 t : {u32{entry::objective_table}, u32{entry::side_region_table}, u32{entry::member_table}})
        EXPECT_EQ(get(t, idtab::walks), 0u);
}

TEST_F(SpawnTargets, Bit8SoldierTakesAFreeCarrier) {
    const u32 soldier = object(6, 0x8005, 8, 0);
    const u32 carrier = object(210, 0x8008, 8, 0);
    put_word(carrier + 32, 1);  // on the other side
    file(entry::objective_table, carrier);
    const u32 before = get(entry::rng_main, game_rng::a);
    EXPECT_EQ(select(soldier, 1), 1u);
    EXPECT_EQ(answer(), 210u);
    EXPECT_EQ(get(entry::rng_main, game_rng::a), before);
    for (u32 t : {u32{entry::objective_table}, u32{entry::type803c_objects_by_id}, u32{entry::spawn_table_x}})
        EXPECT_EQ(get(t, idtab::walks), 0u);
}
}  // namespace
}  // namespace gameplay_team_spawn_unit_test
