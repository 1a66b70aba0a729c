// The soldier companion's lifetime on the real object model, id tables and logic controller: a
// fresh companion's record, its entry in table J, the group bit over a run of companions (ties
// set, leaving companions not counted, counts past 255 kept), and both destructors giving back
// what the constructor took, on the real root companion. The weapon set is not built: its
// entries have doubles that log what they are asked.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "game/logic/sensors/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/engine/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/registry.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/players/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/geometry.h"
#include "game/sides/entries.h"
#include "game/replicated/level/entries.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "game/replicated/base/entries.h"
#include "game/math/game_rng.h"
#include "game/replicated_physics/pickups/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/simulation/sim_records.h"
#include "tests/support/image_table.h"
#include "game/weapons/entries.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_soldier_companion_unit_test {
namespace {
namespace sc = soldier_companion;

constexpr u32 FAKES = 0x09600000u, FAKE_VT = 0x09700000u, FAKE_STRIDE = 0x200, FAKE_ROOT = 0x180;
constexpr u32 D_ATTACHED = 0x09710000u, D_DETACHING = 0x09710010u, D_TOLD = 0x09710030u;
constexpr u32 FIRST_ID = 501;

std::vector<std::string> g_log;

class SoldierCompanion : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        // The image's class tables as the layout needs them: the primary table names its game-object
        // part 16 bytes back and its simulation part 12 back; the simulation part's table names the
        // game-object part; the table of tables hands both tables to the simulation part.
        put_word(entry::soldier_companion_vtable - 16, sc::OBJECT_AT);
        put_word(entry::soldier_companion_vtable - 12, sc::SIM_AT);
        put_word(entry::soldier_companion_sim_vtable - 12, sc::OBJECT_AT - sc::SIM_AT);
        put_words(entry::soldier_companion_vtt + 36, {entry::soldier_companion_sim_vtable, entry::soldier_companion_object_vtable});
        // The root companion's sub-table: the primary table, the identity base's three words, the
        // two parts' tables.
        put_words(entry::soldier_companion_vtt + 4, {entry::soldier_companion_vtable, entry::soldier_companion_vtable,
                                                     entry::soldier_companion_sim_vtable, entry::soldier_companion_object_vtable,
                                                     entry::soldier_companion_sim_vtable, entry::soldier_companion_object_vtable});
        // The logic controller's class and its sensor set's, as the image holds them.
        // Which of the controller's methods hears of the deletion is not built here: a double notes it.
        image_table_put(entry::logic_receiver_b_vtable, {0, guest_entry_address(entry::logic_receiver_b_delete), 0, 0, D_TOLD});
        register_double(D_TOLD, [](CpuContext&, u32) { g_log.push_back("controller told"); });
        register_double(D_ATTACHED, [](CpuContext&, u32) {});
        register_double(D_DETACHING, [](CpuContext&, u32) { g_log.push_back("controller deleted"); });
        image_table_put(entry::receiver_sensor_set_vtable,
                        {0, guest_entry_address(entry::sensor_set_delete), 0, 0, 0, D_ATTACHED, 0, D_DETACHING});
        entry::receiver_b_phase_scale.set(0.0f);
        entry::receiver_b_phase_span.set(1.0f);
        entry::soldier_companion_value_default.set(0.75f);
        // The object model as the start-up makes it: its entry pools, sets and manager.
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        id_table_init(ctx, entry::entity_id_table, 2);  // table P: its statics are not built
        gcall<entry::soldier_companion_statics_ctor>(ctx);
        gcall<entry::player_record_base_statics_ctor>(ctx);
        put_word(FAKE_VT - 16, FAKE_ROOT);
    }
    u32 make(u32 id) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, sc::size);
        guest_fill(c, 0xEE, sc::size);
        gcall<entry::soldier_companion_init>(ctx, c, id);
        return c;
    }
    u32 in_table_j(u32 id) { return gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u); }
    static bool grouped(u32 c) { return (get(c, sc::config) & sc::GROUP) != 0; }
    static void removing(u32 c, bool on) {
        const u32 root = c + sc::OBJECT_AT;
        set(root, oroot::flags, on ? get(root, oroot::flags) | oroot::REMOVING : get(root, oroot::flags) & ~oroot::REMOVING);
    }
};

TEST_F(SoldierCompanion, AFreshCompanionsRecordAndItsPlaceInTableJ) {
    const u32 c = make(FIRST_ID);
    EXPECT_EQ(g_log, std::vector<std::string>{});
    EXPECT_EQ(id_table_find(entry::entity_id_table, FIRST_ID, true, Flavour::id_vbase), c) << "the root companion's table P";
    EXPECT_EQ(get(c, sc::config), 0xA000u) << "built, and the first companion takes the group bit";
    for (const u32 off : {264u, 268u, 272u, 276u, 280u, 284u, 288u, 296u, 300u, 368u}) EXPECT_EQ(rd32(c + off), 999u) << off;
    EXPECT_EQ(get(c, sc::assignment_value), 0.0f);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rd8(c + sc::options + i), 1u);
    EXPECT_EQ(get(c, sc::effects_on), 0u);
    EXPECT_EQ(get(c, sc::word308), 1u);
    for (u32 i = 0; i < 4; ++i) {
        // No definition of any effect: duration and reach stay 0.
        EXPECT_EQ(rdf(c + sc::effect_duration + 4 * i), 0.0f);
        EXPECT_EQ(rdf(c + sc::effect_reach + 4 * i), 0.0f);
        EXPECT_EQ(rdf(c + sc::four_values + 4 * i), 0.75f);
    }
    for (u32 i = 0; i < sc::timer_count; ++i) EXPECT_EQ(rd32(c + sc::timers + 4 * i), 0u);
    EXPECT_EQ(get(c, sc::vtable), u32{entry::soldier_companion_vtable});
    EXPECT_EQ(get(c + sc::SIM_AT, oroot::vtable), u32{entry::soldier_companion_sim_vtable});
    EXPECT_EQ(get(c + sc::OBJECT_AT, oroot::vtable), u32{entry::soldier_companion_object_vtable});
    EXPECT_EQ(get(c + sc::OBJECT_AT, oroot::type_id), 0x8005u);
    EXPECT_EQ(get(c + sc::OBJECT_AT, oroot::ref_category), 0x203E217Du);
    EXPECT_EQ(get(c + sc::OBJECT_AT, oroot::id), FIRST_ID);
    EXPECT_NE(get(c, sc::weapon_set), 0u);
    EXPECT_NE(get(c, sc::controller), 0u);
    EXPECT_EQ(in_table_j(FIRST_ID), c);
    EXPECT_EQ(get(u32{entry::member_table}, idtab::walks), 0u);
}

TEST_F(SoldierCompanion, TheGroupBitAlternatesTiesSetAndLeavingCompanionsDoNotCount) {
    u32 cs[4];
    for (u32 i = 0; i < 3; ++i) cs[i] = make(FIRST_ID + i);
    EXPECT_TRUE(grouped(cs[0]));
    EXPECT_FALSE(grouped(cs[1]));
    EXPECT_TRUE(grouped(cs[2])) << "one of each: a tie sets it";
    removing(cs[2], true);
    cs[3] = make(FIRST_ID + 3);
    EXPECT_TRUE(grouped(cs[3])) << "the leaving one is not counted: a tie again";
    removing(cs[2], false);
    EXPECT_EQ(get(u32{entry::member_table}, idtab::walks), 0u);
    // A companion marked while a walk ran is purged once the group walk ends.
    set(u32{entry::member_table}, idtab::walks, 1u);
    gcall<entry::soldier_companion_table_remove>(ctx, u32{entry::member_table}, cs[1]);
    set(u32{entry::member_table}, idtab::walks, 0u);
    const u32 before = get(u32{entry::member_table}, idtab::count);
    gcall<entry::soldier_companion_assign_group>(ctx, cs[1]);
    EXPECT_EQ(get(u32{entry::member_table}, idtab::count), before - 1);
    EXPECT_FALSE(grouped(cs[1])) << "three set, none clear";
}

TEST_F(SoldierCompanion, CountsPastTwoHundredFiftyFiveStillChooseTheSmallerSide) {
    // 256 companions with the bit set and none without: a byte counter would see a tie.
    for (u32 i = 0; i < 256; ++i) {
        const u32 o = FAKES + FAKE_STRIDE * i;
        guest_fill(o, 0, FAKE_STRIDE);
        wr32(o, FAKE_VT);
        set(o + FAKE_ROOT, oroot::id, 2000 + i);
        set(o, sc::config, sc::GROUP);
        gcall<entry::soldier_companion_table_insert>(ctx, u32{entry::member_table}, o);
    }
    const u32 c = make(FIRST_ID);
    EXPECT_FALSE(grouped(c));
}

TEST_F(SoldierCompanion, BothDestructorsGiveBackWhatTheConstructorTook) {
    // A vehicle of table N whose team-2 slot companion b holds; its class hears of the switch.
    constexpr u32 HOLDER = 0x09680000u, HOLDER_VT = 0x09690000u, D_SWITCH = 0x09710040u;
    guest_fill(HOLDER, 0, 0x400);
    put_word(HOLDER, HOLDER_VT);
    put_word(HOLDER_VT - 16, 0x100);
    set(HOLDER + 0x100, oroot::id, 4243u);
    register_double(D_SWITCH, [](CpuContext& c, u32) { g_log.push_back("holder told " + std::to_string(c.a1())); });
    put_word(HOLDER_VT + 280, D_SWITCH);
    id_table_init(ctx, entry::vehicle_table, 2);
    id_table_insert(ctx, entry::vehicle_table, HOLDER, Flavour::id_vbase);
    wr8(HOLDER + 664 + 2, 1);
    const auto before = heap_live_blocks().size();
    const u32 a = make(FIRST_ID), b = make(FIRST_ID + 1);
    set(a, sc::base_flags, sc::TELL_CONTROLLER);
    set(a, sc::slot_holder_id, 4242);  // no such object in table N
    set(b, sc::slot_holder_id, 4243);
    set(b, sc::team, 2);
    g_log.clear();
    gcall<entry::soldier_companion_dtor>(ctx, a);
    EXPECT_EQ(g_log, (std::vector<std::string>{"controller told", "controller deleted"}));
    EXPECT_EQ(id_table_find(entry::entity_id_table, FIRST_ID, true, Flavour::id_vbase), 0u);
    EXPECT_EQ(get(a, sc::controller), 0u);
    EXPECT_EQ(get(a, sc::weapon_set), 0u);
    EXPECT_EQ(in_table_j(FIRST_ID), 0u);
    EXPECT_EQ(in_table_j(FIRST_ID + 1), b);
    // A second tear-down finds nothing of its own left to free.
    g_log.clear();
    gcall<entry::soldier_companion_dtor>(ctx, a);
    EXPECT_EQ(g_log, std::vector<std::string>{});
    gcall<entry::cxx_operator_delete>(ctx, a);
    g_log.clear();
    gcall<entry::soldier_companion_delete>(ctx, b);
    EXPECT_EQ(g_log, (std::vector<std::string>{"holder told 1", "controller deleted"}));
    EXPECT_EQ(rd8(HOLDER + 664 + 2), 0u) << "the team's slot is free again";
    EXPECT_EQ(in_table_j(FIRST_ID + 1), 0u);
    EXPECT_EQ(heap_live_blocks().size(), before);
}

// Effect 1 lasts 2.0: two steps of 1.0 bring it to 2.0 and it still runs (only passing the
// duration ends it); the third ends it. Ageing keeps the source, ending it by index forgets it;
// an effect of duration 0 ends on the first step.
TEST_F(SoldierCompanion, TimedEffectsAgeAndEnd) {
    const u32 c = make(FIRST_ID);
    wrf(c + sc::effect_duration + 4, 2.0f);
    set(c, sc::effects_on, 2u);
    set(c, sc::effect_source_id, 777u);
    const float elapsed[3] = {1.0f, 2.0f, 0.0f};
    const u32 mask[3] = {2u, 2u, 0u};
    for (u32 step = 0; step < 3; ++step) {
        gcall<entry::soldier_companion_effects_tick>(ctx, c, 1.0f);
        EXPECT_EQ(get(c, sc::effects_on), mask[step]) << step;
        EXPECT_EQ(rdf(c + sc::effect_elapsed + 4), elapsed[step]) << step;
    }
    EXPECT_EQ(get(c, sc::effect_source_id), 777u);
    set(c, sc::effects_on, 1u);
    gcall<entry::soldier_companion_effects_tick>(ctx, c, 0.5f);
    EXPECT_EQ(get(c, sc::effects_on), 0u) << "no definition: duration 0 ends at once";
    set(c, sc::effects_on, 8u);
    wrf(c + sc::effect_elapsed + 12, 0.25f);
    gcall<entry::soldier_companion_effect_end>(ctx, c, 3u);
    EXPECT_EQ(get(c, sc::effects_on), 0u);
    EXPECT_EQ(rdf(c + sc::effect_elapsed + 12), 0.0f);
    EXPECT_EQ(get(c, sc::effect_source_id), 999u);
}

// Only an effect the companion gave itself, unmarked, whose kind its owner no longer grants
// stops; a companion without a resolvable owner keeps everything.
TEST_F(SoldierCompanion, RevalidationDropsOnlyUngrantedSelfAppliedEffects) {
    constexpr u32 OWNER = 0x09580000u, OWNER_ID = 4242;
    image_table_put(entry::soldier_effect_kind_indices, {3, 2, 1, 0});
    const u32 kind_table = entry::mode_default_option4;
    image_table_put(kind_table, {0x100, 0x101, 0x102, 0x103});
    guest_fill(OWNER, 0, 0x100);
    put_word(OWNER + 4, OWNER_ID);
    put_word(OWNER + 204, 0x103);  // grants effect 0's kind only
    id_table_insert(ctx, entry::all_objects_table, OWNER, Flavour::game);
    struct Case {
        const char* what;
        u32 owner, effect, source;
        bool marked, kept;
    };
    const Case cases[] = {
        {"granted", OWNER_ID, 0, FIRST_ID, false, true},   {"not granted", OWNER_ID, 1, FIRST_ID, false, false},
        {"foreign", OWNER_ID, 1, 88, false, true},          {"marked", OWNER_ID, 1, FIRST_ID, true, true},
        {"no owner", 999, 1, FIRST_ID, false, true},        {"owner gone", 77, 1, FIRST_ID, false, true},
    };
    const u32 c = make(FIRST_ID);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        put_word(c + 32, k.owner);
        set(c, sc::effects_on, 1u << k.effect);
        set(c, sc::effect_source_id, k.source);
        set(c, sc::base_flags, k.marked ? 0x80u : 0u);
        gcall<entry::soldier_companion_effects_revalidate>(ctx, c);
        EXPECT_EQ(get(c, sc::effects_on), k.kept ? 1u << k.effect : 0u);
    }
}

TEST_F(SoldierCompanion, FlagSettersTouchOnlyTheirBits) {
    const u32 c = make(FIRST_ID);
    const u32 before = get(c, sc::config);
    gcall<entry::soldier_companion_set_flag1>(ctx, c, 3u);
    EXPECT_EQ(get(c, sc::config), before | 1u);
    gcall<entry::soldier_companion_set_flag2>(ctx, c);
    EXPECT_EQ(get(c, sc::config), before | 3u);
    gcall<entry::soldier_companion_set_flag1>(ctx, c, 2u);
    gcall<entry::soldier_companion_clear_flag2>(ctx, c);
    EXPECT_EQ(get(c, sc::config), before);
}

// The start-up set the file up: 32 empty buckets, no walk, no hooks; the class's record names
// the creation function and the schema factory; colours scaled once each. Another pair than
// (0 or 1, 0xFFFF) changes nothing.
TEST_F(SoldierCompanion, TheFileStaticsRegisterTheClassAndBuildTableJ) {
    const u32 j = entry::member_table;
    EXPECT_EQ(get(j, idtab::size), 32u);
    EXPECT_EQ(get(j, idtab::count), 0u);
    EXPECT_EQ(get(j, idtab::walks), 0u);
    EXPECT_EQ(rd32(j + 16), 0u);
    EXPECT_EQ(rd32(j + 20), 0u);
    for (u32 b = 0; b < 32; ++b) EXPECT_EQ(rd32(get(j, idtab::buckets) + 4 * b), 0u) << b;
    const u32 rec = entry::soldier_companion_type_record;
    EXPECT_EQ(get(rec, typerec::type_id), 0x8005u);
    EXPECT_EQ(get(rec, typerec::descriptor), u32{entry::soldier_companion_type_descriptor});
    EXPECT_EQ(get(rec, typerec::a_create), entry::soldier_companion_create.addr);
    EXPECT_EQ(get(rec, typerec::a_schema), entry::soldier_state_schema_create.addr);
    const float k = entry::soldier_companion_colour_scale.get();
    EXPECT_EQ(rdf(entry::soldier_companion_colours + 4), 108.0f * k);
    EXPECT_EQ(rdf(entry::soldier_companion_colours + 16), 179.0f * k);
    EXPECT_EQ(rdf(entry::soldier_companion_colours + 44), 255.0f * k);
    const u32 buckets = get(j, idtab::buckets);
    for (const auto& [a0, a1] : {std::pair<u32, u32>{0, 0x1234}, {1, 0}, {2, 0xFFFF}}) {
        gcall<entry::soldier_companion_statics>(ctx, a0, a1);
        EXPECT_EQ(get(j, idtab::buckets), buckets);
        EXPECT_EQ(get(j, idtab::size), 32u);
    }
}

// The class's record in registry A leads to the creation function: the answer is the game-object
// part of a fully constructed companion, which is in table J under the id it was given.
TEST_F(SoldierCompanion, RegistryACreatesThroughTheClassRecord) {
    const u32 made = call_at(get(u32{entry::soldier_companion_type_record}, typerec::a_create), {FIRST_ID});
    ASSERT_NE(made, 0u);
    const u32 c = made - sc::OBJECT_AT;
    EXPECT_EQ(get(c, sc::vtable), u32{entry::soldier_companion_vtable});
    EXPECT_EQ(get(made, oroot::type_id), 0x8005u);
    EXPECT_EQ(get(made, oroot::id), FIRST_ID);
    EXPECT_EQ(in_table_j(FIRST_ID), c);
    const u32 fresh = gcall<entry::soldier_companion_create>(ctx, 999u);
    EXPECT_NE(get(fresh, oroot::id), 999u) << "999 asks for a new id";
    EXPECT_EQ(in_table_j(get(fresh, oroot::id)), fresh - sc::OBJECT_AT);
}

// ---- Damage, reactions, the state record and the container search ----------------------------
// The companion base's and simulation part's slots are not built: test functions stand in the
// image's class tables at the active test (+60 of the game-object part), the position and
// orientation (+20, +24 of the simulation part) and the busy test (+168 of the primary table).
constexpr u32 D_ACTIVE = 0x09720000u, D_POSITION = 0x09720010u, D_ORIENTATION = 0x09720020u, D_BUSY = 0x09720030u;
constexpr u32 D_REGION = 0x09720040u, D_SCALES = 0x09720050u;
constexpr u32 PLACES = 0x09730000u;  // per object 0x40: position, then the orientation rows
u32 g_active = 1, g_busy = 0, g_contains = 0;
u32 place_of(u32 sim) { return PLACES + 0x40 * ((sim >> 4) & 0x3FF); }

class SoldierCompanionParts : public SoldierCompanion {
protected:
    void SetUp() override {
        SoldierCompanion::SetUp();
        g_active = 1, g_busy = 0, g_contains = 0;
        register_double(D_ACTIVE, [](CpuContext& c, u32) { c.v0() = g_active; });
        register_double(D_POSITION, [](CpuContext& c, u32) { c.v0() = place_of(c.a0()); });
        register_double(D_ORIENTATION, [](CpuContext& c, u32) { c.v0() = place_of(c.a0()) + 12; });
        register_double(D_BUSY, [](CpuContext& c, u32) { c.v0() = g_busy; });
        image_table_put(entry::soldier_companion_object_vtable + 60, {D_ACTIVE});
        image_table_put(entry::soldier_companion_sim_vtable + 20, {D_POSITION, D_ORIENTATION});
        image_table_put(entry::soldier_companion_vtable + 168, {D_BUSY});
        // The controllable part of the record: the class's health scaling answer.
        register_double(D_SCALES, [](CpuContext& c, u32) { c.v0() = 0; });
        image_table_put(entry::soldier_companion_vtable + 176, {D_SCALES});
        entry::pose_health_max_limit.set(1000.0f);
        entry::pose_health_max_threshold.set(1.0f);
        register_double(entry::contains_point_test.addr, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 0x40) == 1 ? 1u : 0u; });
        register_double(D_REGION, [](CpuContext& c, u32) { c.v0() = g_contains; });
    }
    // The companion at `at`, facing along z (rows x, y, z of its orientation).
    u32 placed(u32 id, Vec3 at) {
        const u32 c = make(id);
        const u32 p = place_of(c + sc::SIM_AT);
        vec3_put(p, at);
        const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 i = 0; i < 9; ++i) wrf(p + 12 + 4 * i, rows[i]);
        return c;
    }
};

TEST_F(SoldierCompanionParts, EffectChanceAndTheMarkedHit) {
    const u32 c = make(FIRST_ID);
    for (u32 i = 0; i < 3; ++i) wrf(c + sc::hit_chances + 4 * i, 0.25f * (float)(i + 1));
    // The session's setting on this machine (the save record's word +52) picks the chance; an
    // unknown setting takes the middle one.
    for (const auto& [setting, chance] : {std::pair<u32, float>{0, 0.25f}, {1, 0.5f}, {2, 0.75f}, {7, 0.5f}}) {
        put_word(entry::save_record + 52, setting);
        EXPECT_EQ(gcall_f<entry::soldier_companion_effect_chance>(ctx, c), chance) << setting;
    }
    constexpr u32 REC = 0x09740000u;
    gcall<entry::ref_slot_reset>(ctx, REC);
    EXPECT_EQ(gcall<entry::damage_is_marked_hit>(ctx, 0u, REC), 0u);
    wr32(REC + 20, 6);
    EXPECT_EQ(gcall<entry::damage_is_marked_hit>(ctx, 0u, REC), 1u);
    wr32(REC + 20, 0xFFFFFFFFu);
    wr32(REC + 16, 0x0030CDE0u);
    EXPECT_EQ(gcall<entry::damage_is_marked_hit>(ctx, 0u, REC), 1u);
}

// Where the attacker stands against the facing, and the draw against the limit, pick the
// reaction; an attacker at the same spot gives a zero direction (27 or 25). Taking it clears it.
TEST_F(SoldierCompanionParts, HitReactionsByWhereTheAttackerStands) {
    constexpr u32 REC = 0x09740000u;
    id_table_init(ctx, entry::entity_id_table, 3);
    entry::soldier_reaction_draw_unit.set(1.0f);
    entry::soldier_reaction_draw_scale.set(1.0f / 2147483648.0f);
    struct Case {
        const char* what;
        Vec3 attacker;
        float limit;  // the draw is in [0, 1): -1 always passes it, 2 never
        u32 reaction;
    };
    const Case cases[] = {
        {"behind, along", {0, 0, 5}, -1.0f, 24},  {"in front, along", {0, 0, -5}, -1.0f, 25},
        {"to the side, across", {5, 0, 0}, 2.0f, 26}, {"other side, across", {-5, 0, 0}, 2.0f, 27},
        {"same spot, across", {0, 0, 0}, 2.0f, 27}, {"same spot, along", {0, 0, 0}, -1.0f, 25},
    };
    const u32 c = placed(FIRST_ID, {0, 0, 0});
    const u32 a = placed(FIRST_ID + 1, {0, 0, 0});
    id_table_insert(ctx, entry::entity_id_table, a, Flavour::id_vbase);
    gcall<entry::ref_slot_reset>(ctx, REC);
    wr32(REC + 4, FIRST_ID + 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        vec3_put(place_of(a + sc::SIM_AT), k.attacker);
        entry::soldier_reaction_turn_limit.set(k.limit);
        put_word(c + 436, 0);
        gcall<entry::soldier_companion_choose_reaction>(ctx, c, REC);
        EXPECT_EQ(rd32(c + 436), k.reaction);
        EXPECT_EQ(gcall<entry::soldier_companion_take_reaction>(ctx, c), k.reaction);
        EXPECT_EQ(rd32(c + 436), 0u);
    }
    wr32(REC + 4, 4444);
    put_word(c + 436, 26);
    gcall<entry::soldier_companion_choose_reaction>(ctx, c, REC);
    EXPECT_EQ(rd32(c + 436), 26u) << "no attacker: unchanged";
}

// An inactive companion passes over ordinary damage and is not touched at all.
TEST_F(SoldierCompanionParts, AnInactiveCompanionIgnoresOrdinaryDamage) {
    constexpr u32 REC = 0x09740000u;
    const u32 c = make(FIRST_ID);
    gcall<entry::ref_slot_reset>(ctx, REC);
    wr32(REC, 0);
    put_word(c + 448, 77);
    wrf(c + 452, 3.0f);
    g_active = 0;
    gcall<entry::soldier_companion_take_damage>(ctx, c, REC);
    EXPECT_EQ(rd32(c + 448), 77u);
    EXPECT_EQ(rdf(c + 452), 3.0f);
}

// The record's soldier part: flag bits, the target rule, the reaction code, the choices and,
// in the full form, the equipment and the linked bit; the base word keeps all but bit 8.
TEST_F(SoldierCompanionParts, TheStateRecordCarriesTheSoldierPart) {
    constexpr u32 REC = 0x09740000u;
    const u32 c = make(FIRST_ID);
    put_word(c + 252, 0x4F0F);
    put_word(c + 436, 25);
    put_word(c + 200, 0);  // no logic node
    put_word(c + 192, 0xEEEEEEEEu);
    gcall<entry::soldier_state_fill>(ctx, REC, c);
    EXPECT_EQ(rd32(REC + 196), 0x3DFu);
    // The root companion's flag word 0xEEEEEEEE gives bits 2, 4, 9 and 11; bit 8 goes as bit 13
    // of the config is clear.
    EXPECT_EQ(rd32(REC + 148), 0xA14u);
    EXPECT_EQ(rd32(REC + 236), 2u);
    EXPECT_EQ(rd8(REC + 240), 0u) << "a weapon set with nothing chosen";
    struct Target {
        u32 nearby, container, selection, sent;
    };
    for (const Target& t : {Target{999, 12, 2, 12}, {7, 12, 2, 12}, {7, 12, 4, 7}, {7, 999, 0, 7}}) {
        put_word(c + 264, t.nearby);
        put_word(c + 268, t.container);
        put_word(c + 260, t.selection);
        gcall<entry::soldier_state_fill>(ctx, REC, c);
        EXPECT_EQ(rd32(REC + 228), t.sent) << t.nearby << "/" << t.container << "/" << t.selection;
        EXPECT_EQ(rd32(REC + 224), t.selection);
    }
    for (u32 i = 0; i < 6; ++i) put_word(c + 228 + 4 * i, 0x100 + i);
    put_word(REC + 268, 0xF0);
    put_word(c + sc::SIM_AT + 52, 999);
    gcall<entry::soldier_state_fill_full>(ctx, REC, c);
    EXPECT_EQ(rd32(REC + 244 + 20), 0x105u);
    EXPECT_EQ(rd32(REC + 268), 0xF0u);
    put_word(c + sc::SIM_AT + 52, 5);
    gcall<entry::soldier_state_fill_full>(ctx, REC, c);
    EXPECT_EQ(rd32(REC + 268), 0xF1u);
}

// The schema holds the controllable part's 38 fields and the thirteen soldier fields; the
// registry keeps the first schema filed for the kind and type, and a second run answers the
// same size.
TEST_F(SoldierCompanionParts, TheStateSchemaIsBuiltOnce) {
    gcall<entry::net_replication_globals_ctor>(ctx);  // the schema registry, as the start-up builds it
    const u32 size = gcall<entry::soldier_state_schema_create>(ctx, 108u, 0x8005u);
    const u32 s = gcall<entry::net_state_schema_find>(ctx, 108u, 0x8005u);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(size, u32{get(s, netschema::encoded_size)});
    EXPECT_NE(size, 0u);
    EXPECT_EQ(get(s, netschema::count), 51u);
    EXPECT_EQ(get(s, netschema::capacity), 51u);
    EXPECT_EQ(get(get(s, netschema::descriptors) + netfield::record_size * 38, netfield::offset), 196u)
        << "the soldier's first field follows the controllable part";
    EXPECT_EQ(get(s, netschema::state_size), 244u);
    EXPECT_EQ(gcall<entry::soldier_state_schema_create>(ctx, 108u, 0x8005u), size);
    EXPECT_EQ(gcall<entry::net_state_schema_find>(ctx, 108u, 0x8005u), s);
}

// The handler answers the size of the schema it has just built, not of one the registry
// already holds for the pair: here the controllable part's own schema was filed first.
TEST_F(SoldierCompanionParts, TheStateSchemaHandlerAnswersForTheSchemaItBuilds) {
    gcall<entry::net_replication_globals_ctor>(ctx);
    const u32 plain = gcall<entry::controllable_state_schema_create>(ctx, 108u, 0x8005u);
    const u32 filed = gcall<entry::net_state_schema_find>(ctx, 108u, 0x8005u);
    ASSERT_NE(filed, 0u);
    const u32 size = gcall<entry::soldier_state_schema_create>(ctx, 108u, 0x8005u);
    EXPECT_GT(size, plain) << "the thirteen soldier fields are in the size";
    EXPECT_EQ(gcall<entry::net_state_schema_find>(ctx, 108u, 0x8005u), filed) << "the first filed schema stays";
    EXPECT_EQ(get(filed, netschema::count), 38u);
}

// A dry message pool: nothing goes and the pending reaction stays for the next try.
TEST_F(SoldierCompanionParts, AStateMessageWithoutAMessageKeepsTheReaction) {
    const u32 c = make(FIRST_ID);
    put_word(c + 436, 25);
    put_word(c + 192, 1u << 10);  // its first replication went out before
    gcall<entry::soldier_companion_send_state>(ctx, c);
    EXPECT_EQ(rd32(c + 436), 25u);
}

// The full state goes out as kind 109 with the full record (reliable as the byte asks), the
// 24-byte block as kind 0x804E, always reliable; each from the companion's id, and each
// message goes back to the pool. An empty pool sends nothing.
TEST_F(SoldierCompanionParts, TheFullStateAndTheBlockMessages) {
    const u32 c = make(FIRST_ID);
    put_word(c + 252, 0x4F0F);
    for (u32 i = 0; i < 6; ++i) put_word(c + 228 + 4 * i, 0x100 + i);
    for (const u32 reliable : {0x101u, 0x100u}) {
        const u32 m = net_message_pool_open(1);
        gcall<entry::soldier_companion_send_full_state>(ctx, c, 999u, reliable);
        EXPECT_EQ(u32{get(m, netmsg::kind)}, 109u);
        EXPECT_EQ(get(m, netmsg::size), 272u);
        EXPECT_EQ(u32{get(m, netmsg::flags)}, 0x8005u);
        EXPECT_EQ(get(m, netmsg::id), FIRST_ID);
        EXPECT_EQ(get(m, netmsg::bits) & netmsg::BIT_RELIABLE, reliable & 1u) << "the byte's low bit only";
        const u32 p = get(m, netmsg::payload);
        ASSERT_NE(p, 0u);
        EXPECT_EQ(rd32(p + 196), 0x3DFu) << "the state record";
        EXPECT_EQ(rd32(p + 244 + 20), 0x105u) << "and the equipment";
        EXPECT_EQ(net_messages_out(), 0u);
    }
    constexpr u32 BLOCK = 0x09740300u;
    for (u32 i = 0; i < 6; ++i) put_word(BLOCK + 4 * i, 0xB0 + i);
    const u32 m = net_message_pool_open(1);
    gcall<entry::soldier_companion_send_804e>(ctx, c, BLOCK);
    EXPECT_EQ(u32{get(m, netmsg::kind)}, 0x804Eu);
    EXPECT_EQ(get(m, netmsg::size), 24u);
    EXPECT_EQ(get(m, netmsg::id), FIRST_ID);
    EXPECT_EQ(get(m, netmsg::bits) & netmsg::BIT_RELIABLE, netmsg::BIT_RELIABLE);
    const u32 p = get(m, netmsg::payload);
    ASSERT_NE(p, 0u);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rd32(p + 4 * i), 0xB0 + i) << i;
    EXPECT_EQ(net_messages_out(), 0u);
    const u32 none = net_message_pool_open(0);
    EXPECT_EQ(none, 0u);
    gcall<entry::soldier_companion_send_full_state>(ctx, c, 999u, 1u);
    gcall<entry::soldier_companion_send_804e>(ctx, c, BLOCK);
    EXPECT_EQ(net_messages_out(), 0u);
}

// A hit: unless its code is -1, each of the two hit effects is tried (one draw of the main
// generator each; chance 0 spawns nothing); a body is flagged untouchable and off the moving
// grid, or disabled when it rests on something or the companion is inactive.
TEST_F(SoldierCompanionParts, AHitTriesTheHitEffectsAndFlagsTheBody) {
    constexpr u32 REC = 0x09740000u, HANDLE = 0x09740400u, BODY = 0x09740500u;
    // The base's hit handling asks the class for the removal delay (+196) and whether a hit
    // stops the body (+224): neither is known of the image's table; here no delay, and no.
    constexpr u32 D_NOTHING = 0x09720060u;
    register_double(D_NOTHING, [](CpuContext& c, u32) {
        c.v0() = 0;
        c.setf(0, 0.0f);
    });
    image_table_put(entry::soldier_companion_vtable + 196, {D_NOTHING});
    image_table_put(entry::soldier_companion_vtable + 224, {D_NOTHING});
    register_double(entry::owner_lookup_notify.addr, [](CpuContext&, u32) {});  // not built
    entry::pickup_drop_draw_scale.set(1.0f / 2147483648.0f);  // the tries' draws fall in [0, 1)
    const u32 c = placed(FIRST_ID, {0, 0, 0});
    gcall<entry::ref_slot_reset>(ctx, REC);
    auto steps_of = [&](u32 code) {
        wr32(REC, code);
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x0BADF00Du);
        gcall<entry::soldier_companion_on_hit>(ctx, c, REC);
        const u32 after = get(entry::rng_main, game_rng::a);
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x0BADF00Du);
        for (u32 n = 0; n < 3; ++n) {
            if (get(entry::rng_main, game_rng::a) == after) return n;
            game_rng_step(entry::rng_main);
        }
        return 99u;
    };
    EXPECT_EQ(steps_of(0), 2u) << "no body: the two tries and nothing else";
    EXPECT_EQ(steps_of(0xFFFFFFFFu), 0u);
    guest_fill(HANDLE, 0, simhandle::size);
    guest_fill(BODY, 0, 0x200);
    set(HANDLE, simhandle::body, BODY);
    put_word(c + sc::SIM_AT + 4, HANDLE);
    struct Case {
        const char* what;
        bool supported;
        u32 active;
        bool flagged, disabled;
    };
    for (const Case& k : {Case{"free and active", false, 1, true, false}, Case{"resting", true, 1, false, true},
                          Case{"inactive", false, 0, false, true}}) {
        set(BODY, simbody::flags, k.supported ? simbody::bit(simbody::SUPPORTED) : 0u);
        g_active = k.active;
        wr32(REC, 0);
        gcall<entry::soldier_companion_on_hit>(ctx, c, REC);
        const u32 f = get(BODY, simbody::flags);
        EXPECT_EQ((f & simbody::bit(simbody::UNTOUCHABLE)) != 0, k.flagged) << k.what;
        EXPECT_EQ((f & simbody::bit(simbody::SKIP_MOVING_GRID)) != 0, k.flagged) << k.what;
        EXPECT_EQ((f & simbody::bit(simbody::DISABLED)) != 0, k.disabled) << k.what;
    }
}

// The first same-team area that holds the companion and is not left out; else 20 for a region of
// the second table; else 999. Both tables end unheld.
TEST_F(SoldierCompanionParts, TheContainerSearch) {
    constexpr u32 AREAS = 0x09750000u, AREA_VT = 0x09760020u, REGION_VT = 0x09761000u;
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::capture_post_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::capture_post_logic_statics_ctor>(ctx);  // table Q, as the start-up builds it
    id_table_init(ctx, entry::area_table_y, 2);
    put_word(AREA_VT - 16, 0x80);
    put_word(AREA_VT + 0, 0);
    put_word(REGION_VT + 152, D_REGION);
    put_word(AREA_VT + 0x100 + 60, D_ACTIVE);  // the areas' root parts: active
    const u32 c = make(FIRST_ID);
    put_word(c + 4, 2);
    auto area = [&](u32 i, u32 team, u32 holds, u32 flags) {
        const u32 a = AREAS + 0x200 * i;
        guest_fill(a, 0, 0x200);
        put_word(a, AREA_VT);
        put_word(a + 4, team);
        put_word(a + 176, flags);
        put_word(a + 0x40, holds);
        put_word(a + 0x80, AREA_VT + 0x100);
        put_word(a + 0x84, 600 + i);
        id_table_insert(ctx, entry::objective_table, a, Flavour::id_vbase);
    };
    EXPECT_EQ(gcall<entry::soldier_companion_find_container>(ctx, c), 999u);
    area(0, 2, 1, 1u << 2);  // left out
    area(1, 3, 1, 0);        // the other team
    EXPECT_EQ(gcall<entry::soldier_companion_find_container>(ctx, c), 999u);
    const u32 region = AREAS + 0x1000;
    guest_fill(region, 0, 0x100);
    put_word(region, REGION_VT);
    put_word(region + 4, 650);
    put_word(region + 56, 1u << 3);
    id_table_insert(ctx, entry::area_table_y, region, Flavour::game);
    g_contains = 1;
    EXPECT_EQ(gcall<entry::soldier_companion_find_container>(ctx, c), 20u);
    area(2, 2, 1, 0);
    EXPECT_EQ(gcall<entry::soldier_companion_find_container>(ctx, c), 602u);
    EXPECT_EQ(get(u32{entry::objective_table}, idtab::walks), 0u);
    EXPECT_EQ(get(u32{entry::area_table_y}, idtab::walks), 0u);
}

// The weapon set's choice bytes arrive from the network. The first one indexes the words from +4
// on, so 12 to 17 pick among the six at +52 as the game reads them; a byte that would reach past
// the set (the first from 18, the second from 6) picks nothing.
TEST_F(SoldierCompanionParts, ChoiceSlotsStayInsideTheSet) {
    const u32 c = make(FIRST_ID);
    const u32 ws = get(c, sc::weapon_set), weapon = 0x09740100u, further = 0x09740200u;
    guest_fill(weapon, 0, 16);
    guest_fill(further, 0, 16);
    wr8(weapon + 12, 9);
    wr8(further + 12, 7);
    for (u32 i = 0; i < 12; ++i) wr32(ws + 4 + 4 * i, weapon);
    for (u32 i = 0; i < 6; ++i) wr32(ws + 52 + 4 * i, further);
    struct Case {
        u8 first, second;
        u32 a, b;
    };
    for (const Case& k : {Case{11, 5, 9, 7}, Case{12, 6, 7, 0}, Case{17, 0, 7, 7}, Case{18, 6, 0, 0}, Case{255, 200, 0, 0}}) {
        wr8(ws, k.first);
        wr8(ws + 1, k.second);
        EXPECT_EQ(gcall<entry::soldier_select_index_a>(ctx, c), k.a) << u32{k.first};
        EXPECT_EQ(gcall<entry::soldier_select_index_b>(ctx, c), k.b) << u32{k.second};
    }
}

// The member-list link: a list in the groups' table is found; a link to a list that is gone
// is dropped; no link answers nothing.
TEST_F(SoldierCompanionParts, TheMemberListLink) {
    constexpr u32 LIST = 0x09740200u;
    const u32 c = make(FIRST_ID);
    guest_fill(LIST, 0, 0x100);
    gcall<entry::member_group_statics_ctor>(ctx);
    id_table_push(ctx, entry::type800b_objects_by_id, LIST, 7001);
    wr32(LIST + 4, 7001);
    struct Case {
        u32 list_id;
        u8 linked;
        u32 found, id_after;
        u8 linked_after;
    };
    for (const Case& k : {Case{7001, 1, LIST, 7001, 1}, Case{7002, 1, 0, 999, 0}, Case{999, 1, 0, 999, 0}, Case{999, 0, 0, 999, 0}}) {
        put_word(c + 300, k.list_id);
        wr8(c + 304, k.linked);
        put_word(c + 312, 5);
        EXPECT_EQ(gcall<entry::resolve_id300>(ctx, c), k.found) << k.list_id;
        EXPECT_EQ(rd32(c + 300), k.id_after);
        EXPECT_EQ(rd8(c + 304), k.linked_after);
    }
}

}  // namespace
}  // namespace entities_soldier_companion_unit_test
