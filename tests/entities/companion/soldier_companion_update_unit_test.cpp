// The soldier companion's frame on a companion laid out as the class is (its simulation and
// game-object parts at their places, its own methods at a test table), its soldier filed in the
// real soldier table, and a recording logic-event service: one damage record a frame, the
// regeneration cap and its sources, the body flag of a companion outside the owner range, the
// countdowns without a soldier, and the two reports with their conditions.
#include <gtest/gtest.h>
#include "tests/support/image_table.h"
#include <string>
#include <vector>
#include "game/campaign/entries.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/logic/core/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/replicated/level/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/turnmode/entries.h"
#include "tests/replicated/level/region_maker.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_soldier_companion_update_unit_test {
namespace {
namespace sc = soldier_companion;

constexpr u32 C = 0x09600000u, VT = 0x09601000u, SIM_VT = 0x09601100u, SOL = 0x09602000u, SOL_VT = 0x09603000u;
constexpr u32 SERVICE = 0x09604000u, SERVICE_VT = 0x09604100u, WEAPONS = 0x09605000u, WEAPON = 0x09605100u;
constexpr u32 HAZARD = 0x09606000u, POS = 0x09606100u;
constexpr u32 D_DAMAGE = 0x09710000u, D_HAZARD = 0x09710010u, D_REGEN = 0x09710020u, D_POS = 0x09710030u,
              D_COLUMN = 0x09710040u, D_REPORT = 0x09710050u, D_ZONE = 0x09710060u, D_BODY = 0x09710070u;
constexpr u32 ZONE = 0x09607000u, ZONE_VT = 0x09607100u;
constexpr u32 VEHICLE = 0x09608000u, VEHICLE_VT = 0x09608800u, D_ENTRY = 0x09710080u, D_BUSY = 0x09710090u;
constexpr u32 HUB = 0x0960C000u;
constexpr u32 REGION = 0x09609000u, REGION_VT = 0x09609100u, D_REGION = 0x097100A0u;
constexpr u32 D_REGION_OPS = 0x097100B0u;  // the real regions' two unknown operations, 16 bytes apart
constexpr u32 ID = 1500, OWNER = 42, TYPE = 0x8005;
constexpr float DT = 0.5f, PERIOD = 3.0f;

std::vector<std::string> g_log;
u32 g_column, g_regenerates;

class SoldierCompanionUpdate : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The regions' start-up, which makes the tables of the regions the companion searches.
        region_maker::open(ctx, [this](u32 at, GuestFn f) { register_double(at, f); }, D_REGION_OPS, {{{region_maker::LINK_CATEGORY}, false}});
        g_log.clear();
        g_column = 0;
        g_regenerates = 0;
        entry::game_delta.set(DT);
        entry::soldier_companion_hazard_limit.set(0.5f);
        entry::soldier_companion_hazard_damage.set(7.0f);
        entry::soldier_companion_regen_rate.set(4.0f);
        entry::soldier_companion_event_period.set(PERIOD);
        entry::hub_active.set(0);
        guest_fill(C, 0, sc::size);
        put_word(C, VT);
        put_word(C + sc::SIM_AT, SIM_VT);
        set(C + sc::OBJECT_AT, oroot::id, ID);
        set(C + sc::OBJECT_AT, oroot::type_id, u16{TYPE});
        put_word(C + 32, OWNER);
        set(C + sc::SIM_AT, simo::health, 50.0f);
        set(C + sc::SIM_AT, simo::health_max, 100.0f);
        method(VT + 8, D_DAMAGE, [](CpuContext& c, u32) {
            g_log.push_back("damage " + std::to_string(rd32(c.a1() + 4)) + " " + std::to_string(rd32(c.a1() + 8)) + " " +
                            std::to_string((int)rdf(c.a1() + 12)));
        });
        wrf(HAZARD + 4, 0.0f);
        method(VT + 56, D_HAZARD, [](CpuContext& c, u32) { c.v0() = HAZARD; });
        method(VT + 172, D_REGEN, [](CpuContext& c, u32) { c.v0() = g_regenerates; });
        method(SIM_VT + 20, D_POS, [](CpuContext& c, u32) { c.v0() = POS; });
        // The companion base's step runs for real; its zone test, due every frame here, shows
        // when it ran. The base asks for a body the test companion never gets.
        id_table_init(ctx, entry::companion_zone_table, 2);
        put_word(ZONE, ZONE_VT);
        method(ZONE_VT + 152, D_ZONE, [](CpuContext& c, u32) { g_log.push_back("base"), c.v0() = 0; });
        id_table_insert(ctx, entry::companion_zone_table, ZONE, Flavour::game);
        entry::zone_test_period_base.set(0.0f);
        entry::zone_test_period_scale.set(0.0f);
        method(VT + 0x68, D_BODY, [](CpuContext&, u32) {});
        put_words(VT - 16, {sc::OBJECT_AT, sc::SIM_AT});  // where the class keeps its two parts
        set(C + sc::SIM_AT, simo::partner, 999u);
        // The vehicle choice finds vehicle 11 through the zone the companion stands in: a region
        // linked to 11 whose box holds the companion's position (the origin); the vehicle is
        // free and answers 3 to the entry question.
        vec3_put(POS, Vec3{0, 0, 0});
        const u32 zone = region_maker::make(ctx, 0, 1, 11);
        region_maker::add_box_around(ctx, zone, Vec3{0, 0, 0}, Vec3{2, 2, 2});
        region_maker::file(ctx, zone);
        id_table_init(ctx, entry::vehicle_table, 2);
        put_word(VEHICLE, VEHICLE_VT);
        put_word(VEHICLE_VT - 16, 0x100);
        put_word(VEHICLE + 0x100 + 4, 11);
        method(VEHICLE_VT + 260, D_ENTRY, [](CpuContext& c, u32) { c.v0() = 3; });
        method(VEHICLE_VT + 268, D_BUSY, [](CpuContext& c, u32) { c.v0() = 0; });
        id_table_insert(ctx, entry::vehicle_table, VEHICLE, Flavour::id_vbase);
        // The container search runs: no area in table Q (as the start-up builds it), and one
        // region of table Y that is searched and takes every position.
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);
        id_table_init(ctx, entry::area_table_y, 2);
        guest_fill(REGION, 0, 0x100);
        put_word(REGION, REGION_VT);
        put_word(REGION + 4, 650);
        put_word(REGION + 56, 1u << 3);
        method(REGION_VT + 152, D_REGION, [](CpuContext& c, u32) { c.v0() = 1; });
        id_table_insert(ctx, entry::area_table_y, REGION, Flavour::game);
        // A battle from the board runs: the sides' rates are the ones its launch froze in the
        // hub's two team records (side 1 has one, side 0 none).
        guest_fill(HUB, 0, hub::size);
        set(HUB + hub::record_side1, team_rec::kind208_factor, 2.0f);
        entry::turn_hub_ref.set(HUB);
        entry::turn_battle_in_progress.set(1);
        // The logic-event service the logic core keeps, recording what it hears.
        put_word(SERVICE, SERVICE_VT);
        method(SERVICE_VT + 20, D_REPORT, [](CpuContext& c, u32) {
            g_log.push_back("report " + std::to_string(c.a1()) + " " + std::to_string(c.a2()) + " " +
                            std::to_string(c.a3() == POS) + " " + std::to_string(c.r[R_T0]) + " " +
                            std::to_string((int)c.getf(12)));
        });
        entry::g_stimulus_board.set(SERVICE);
        // The soldier with the companion's id, in the soldier table the soldier file builds.
        guest_fill(SOL, 0, soldier::size);
        put_word(SOL, SOL_VT);
        put_word(SOL_VT - 16, soldier::REPLICATED_AT);
        put_word(SOL_VT - 12, soldier::MODEL_AT);
        set(SOL, soldier::object_id, ID);
        method(SOL_VT + 380, D_COLUMN, [](CpuContext& c, u32) { c.v0() = g_column; });
        gcall<entry::soldier_file_static_init_ctor>(ctx);
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, SOL);
        guest_fill(WEAPONS, 0, 76);
        wrf(WEAPON + 92, 9.0f);
        set(C, sc::weapon_set, WEAPONS);
    }
    void method(u32 slot, u32 fn, GuestFn body) {
        put_word(slot, fn);
        register_double(fn, body);
    }
    void frame() { gcall<entry::soldier_companion_update>(ctx, C); }
    static float health() { return get(C + sc::SIM_AT, simo::health); }
};

TEST_F(SoldierCompanionUpdate, HazardDamageOnceAFrameAndTheRegenerationCap) {
    wrf(HAZARD + 4, 0.75f);
    frame();
    frame();
    const std::vector<std::string> want{"damage 1500 42 7", "base", "damage 1500 42 7", "base"};
    EXPECT_EQ(g_log, want);
    EXPECT_FLOAT_EQ(rdf(C + 452), 2 * DT);
    wrf(HAZARD + 4, 0.0f);

    struct Case {
        const char* what;
        float h, m;
        u32 regenerates;
        u8 hub;
        u32 team;
        float want;
    };
    const Case cases[] = {
        {"its own rate", 50.0f, 100.0f, 1, 0, 0, 52.0f},
        {"capped at the maximum", 99.0f, 100.0f, 1, 0, 0, 100.0f},
        {"at the maximum", 100.0f, 100.0f, 1, 0, 0, 100.0f},
        {"dead", 0.0f, 100.0f, 1, 0, 0, 0.0f},
        {"no source", 50.0f, 100.0f, 0, 0, 0, 50.0f},
        {"the side's rate", 50.0f, 100.0f, 0, 1, 3, 51.0f},
        {"a side without one", 50.0f, 100.0f, 0, 1, 2, 50.0f},
    };
    for (const Case& k : cases) {
        set(C + sc::SIM_AT, simo::health, k.h);
        set(C + sc::SIM_AT, simo::health_max, k.m);
        g_regenerates = k.regenerates;
        entry::hub_active.set(k.hub);
        set(C, sc::team, (i32)k.team);
        frame();
        EXPECT_FLOAT_EQ(health(), k.want) << k.what;
    }
}

TEST_F(SoldierCompanionUpdate, SurroundingsAndTheBodyRestBit) {
    set(C, sc::config, 0u);
    frame();
    EXPECT_EQ(get(C, sc::config) & (1u << 14), 1u << 14) << "no body, outside the owner range";
    set(C, companion::controller_id, 1000u);  // a player's controller
    frame();
    EXPECT_EQ(get(C, sc::nearby_id), 11u);
    EXPECT_EQ(get(C, sc::word260), 3u);
    EXPECT_EQ(get(C, sc::container_id), 20u);
}

// The frame ages the running effect by the frame time; one that runs out forgets the soldier who
// spread it (the stand-alone tick would keep that id), one still running keeps it.
TEST_F(SoldierCompanionUpdate, AnEffectThatRunsOutInTheFrameForgetsItsSource) {
    constexpr u32 SPREADER = 700;
    wrf(C + sc::effect_duration + 4 * 2, 2 * DT);
    set(C, sc::effects_on, 1u << 2);
    set(C, sc::effect_source_id, SPREADER);
    frame();
    frame();
    EXPECT_EQ(get(C, sc::effects_on), 1u << 2) << "at its duration it still runs";
    EXPECT_FLOAT_EQ(rdf(C + sc::effect_elapsed + 4 * 2), 2 * DT);
    EXPECT_EQ(get(C, sc::effect_source_id), SPREADER);
    frame();
    EXPECT_EQ(get(C, sc::effects_on), 0u);
    EXPECT_FLOAT_EQ(rdf(C + sc::effect_elapsed + 4 * 2), 0.0f);
    EXPECT_EQ(get(C, sc::effect_source_id), 999u);
}

TEST_F(SoldierCompanionUpdate, TheTwoReportsAndTheirConditions) {
    const std::string first = "report 1500 32773 1 1 9", second = "report 1500 32773 1 0 5";
    wrf(C + 440, 5.0f);
    // No soldier with the companion's id: the countdowns still run.
    gcall<entry::soldier_table_remove>(ctx, u32{entry::lod_entity_table}, SOL);
    gcall<entry::soldier_companion_report_events>(ctx, C);
    EXPECT_FLOAT_EQ(rdf(C + 424), -DT);
    EXPECT_FLOAT_EQ(rdf(C + 428), -DT);
    EXPECT_FLOAT_EQ(rdf(C + 432), -DT);
    EXPECT_TRUE(g_log.empty());
    gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, SOL);

    // The first report waits for a selected weapon; a selection that would reach past the set
    // (76 bytes) picks nothing, one past the twelve reaches on into the six further words.
    set(SOL, soldier::state_flags, 1u << 2);
    gcall<entry::soldier_companion_report_events>(ctx, C);
    EXPECT_TRUE(g_log.empty());
    wr8(WEAPONS, 18);
    put_word(WEAPONS + 4 + 4 * 18, WEAPON);  // the word just past the set
    gcall<entry::soldier_companion_report_events>(ctx, C);
    EXPECT_TRUE(g_log.empty());
    wr8(WEAPONS, 14);
    put_word(WEAPONS + 52 + 4 * 2, WEAPON);  // the third of the six
    gcall<entry::soldier_companion_report_events>(ctx, C);
    EXPECT_EQ(g_log, std::vector<std::string>{first});
    EXPECT_FLOAT_EQ(rdf(C + 424), PERIOD);
    set(SOL, soldier::state_flags, 0u);

    // The second report: columns 5 to 9 only.
    struct Case {
        u32 column;
        bool reports;
    };
    const Case cases[] = {{4, false}, {5, true}, {9, true}, {10, false}, {0xFFFFFFFFu, false}};
    for (const Case& k : cases) {
        g_log.clear();
        wrf(C + 428, 0.0f);
        g_column = k.column;
        gcall<entry::soldier_companion_report_events>(ctx, C);
        EXPECT_EQ(g_log, k.reports ? std::vector<std::string>{second} : std::vector<std::string>{}) << k.column;
        EXPECT_FLOAT_EQ(rdf(C + 428), k.reports ? PERIOD : -DT) << k.column;
    }
}
}  // namespace
}  // namespace entities_soldier_companion_update_unit_test
