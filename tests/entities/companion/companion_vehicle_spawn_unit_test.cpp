// The root companion's vehicle spawn on the real creation by kind, registry, controller table
// and removal notice, and its test for a region of the other team on the real side table and
// team pairing.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/transform.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/team_word.h"

namespace entities_companion_vehicle_spawn_unit_test {
namespace {
constexpr u32 C = 0x09600000u, REQ = 0x09601000u, K = 0x09602000u, REGIONS = 0x09603000u, POS = 0x09604000u;
constexpr u32 SIM_AT = 0x2A0, ROOT_AT = 0x300;
constexpr u32 VT = 0x09700400u, SIM_VT = 0x09700800u, ROOT_VT = 0x09700C00u, K_VT = 0x09701000u, R_VT = 0x09701400u;
constexpr u32 FN = 0x09710000u;
constexpr u32 KIND = 0xCC9870F0u, NAME = 0x30, CONTROLLER = 1500, ID = 600, NEW_ID = 610;

std::vector<std::string> g_log;
u32 g_vehicle = 0;
// The companion's team word: the raw read the copy takes keeps the bit the image's mask drops.
constexpr u32 TEAM = 0xB, TEAM_MASK = 0x7;
float g_place_m5 = -9.0f;

std::string n(u32 v) { return std::to_string(v); }

class CompanionVehicleSpawn : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_vehicle = 0;
        g_place_m5 = -9.0f;
        flow_registry::RegistryFile r;
        r.start(1).type(KIND, 1).entry(NAME, 0);
        flow_registry::load(ctx, r);
        gcall<entry::player_record_base_statics_ctor>(ctx);  // the start-up makes the controllers' table
        id_table_init(ctx, entry::side_region_table, 2);
        put_words(VT - 16, {ROOT_AT, SIM_AT});
        // The new vehicle's constructor stays a double that gives the test's class and an id: the
        // real one installs the ground companion's class tables, whose slots are all routines
        // not known.
        register_double(entry::vehicle_companion_init.addr, [](CpuContext& c, u32) {
            g_vehicle = c.a0();
            guest_fill(c.a0(), 0, 868);  // the size the creation allocates
            wr32(c.a0(), VT);
            wr32(c.a0() + ROOT_AT, ROOT_VT);
            wr32(c.a0() + ROOT_AT + 4, NEW_ID);
        });
        // The new vehicle's seat: it names its occupant, then hears who arrived.
        slot(VT, 240, [](CpuContext& c, u32) { g_log.push_back("holds " + n(c.a1())); });
        slot(VT, 248, [](CpuContext& c, u32) { g_log.push_back("link " + n(c.a1() == C) + " " + n(c.a2())); });
        slot(VT, 16, [](CpuContext& c, u32) {
            g_log.push_back("place");
            g_place_m5 = rdf(c.a2() + 20);
        });
        slot(VT, 124, [](CpuContext&, u32) { g_log.push_back("activate"); });
        slot(VT, 140, [](CpuContext& c, u32) { g_log.push_back("ready " + n(c.a1())); });
        slot(ROOT_VT, 8, [](CpuContext& c, u32) { g_log.push_back("remove " + n(rd32(c.a0() + 4))); });
        slot(K_VT, 132, [](CpuContext& c, u32) { g_log.push_back("take " + n(c.a1())); });
        slot(SIM_VT, 20, [](CpuContext& c, u32) { c.v0() = POS; });
        slot(R_VT, 60, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 8); });
        slot(R_VT, 152, [](CpuContext& c, u32) {
            g_log.push_back("asks " + n(rd32(c.a0() + 4)));
            c.v0() = c.a1() == POS && rd32(c.a0() + 12) != 0 ? 1u : 0u;
        });
        guest_fill(C, 0, 0x400);
        put_word(C, VT);
        put_word(C + SIM_AT, SIM_VT);
        put_word(C + ROOT_AT, ROOT_VT);
        set(C + ROOT_AT, oroot::id, ID);
        set(C, companion::team, 2u);
        set(C, companion::controller_id, CONTROLLER);
        team_word::mask_put(TEAM_MASK);
        team_word::give(ctx, C + ROOT_AT, TEAM);
        guest_fill(REQ, 0, 64);
        put_word(REQ + 52, NAME);
        for (u32 i = 0; i < 3; ++i) put_float(REQ + 36 + 4 * i, 0.5f);
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        const u32 at = FN + (vt - VT) + off;
        register_double(at, fn);
        put_word(vt + off, at);
    }
    void controller() {
        put_words(K, {K_VT, CONTROLLER});
        id_table_insert(ctx, entry::all_objects_table, K, Flavour::game);
    }
    void spawn(bool board) { spawn_with(board ? 1 : 0); }
    void spawn_with(u8 board) {
        wr8(REQ + 56, board);
        gcall<entry::companion_spawn_vehicle>(ctx, C, REQ);
    }
};

TEST_F(CompanionVehicleSpawn, APlainSpawnIsActivatedAndPlacedLevel) {
    spawn(false);
    EXPECT_EQ(g_log, (std::vector<std::string>{"activate", "ready 1", "place"}));
    EXPECT_EQ(get(g_vehicle + ROOT_AT, tbase::team), TEAM) << "the companion's whole team word";
    EXPECT_EQ(g_place_m5, 0.0f) << "only a starfighter keeps its first angle";
    EXPECT_EQ(get(C, companion::flags) & companion::VEHICLE_SPAWNED, 0u);
    g_log.clear();
    gcall<entry::companion_spawn_vehicle>(ctx, C, 0u);
    EXPECT_TRUE(g_log.empty()) << "no request";
}

TEST_F(CompanionVehicleSpawn, ABoardingSpawnNeedsTheController) {
    // Missing from the controllers' table: the vehicle is made and removed at once.
    spawn(true);
    EXPECT_EQ(g_log, (std::vector<std::string>{"remove 610"}));
    EXPECT_EQ(get(g_vehicle + ROOT_AT, tbase::team), TEAM);
    // Listed: the controller takes the vehicle, the companion boards, and no second spawn comes.
    g_log.clear();
    controller();
    spawn(true);
    EXPECT_EQ(g_log, (std::vector<std::string>{"take 610", "holds " + n(ID), "link 1 1", "place"}));
    EXPECT_NE(get(C, companion::flags) & companion::VEHICLE_SPAWNED, 0u);
    g_log.clear();
    spawn(false);
    EXPECT_TRUE(g_log.empty());
    // Without a controller a boarding spawn makes nothing.
    set(C, companion::flags, 0u);
    set(C, companion::controller_id, 999u);
    spawn(true);
    EXPECT_TRUE(g_log.empty());
}

// The seat hears the request's board byte itself, not a flag made of it.
TEST_F(CompanionVehicleSpawn, TheSeatHearsTheRequestsBoardByte) {
    controller();
    for (const u8 board : {u8{2}, u8{0x80}}) {
        SCOPED_TRACE(board);
        g_log.clear();
        set(C, companion::flags, 0u);
        spawn_with(board);
        EXPECT_EQ(g_log, (std::vector<std::string>{"take 610", "holds " + n(ID), "link 1 " + n(board), "place"}));
    }
}

TEST_F(CompanionVehicleSpawn, TheRegionTestLooksForAnActiveRegionOfTheOtherTeam) {
    const u32 other = gcall<entry::opposing_side>(ctx, 2u);
    // Regions: {vtable, id, active, contains}, team at +84.
    const struct {
        u32 id, active, contains, team;
    } regions[] = {{1, 0, 1, other}, {2, 1, 1, other + 1}, {3, 1, 0, other}, {4, 1, 1, other}};
    for (u32 i = 0; i < 4; ++i) {
        const u32 r = REGIONS + 0x80 * i;
        put_words(r, {R_VT, regions[i].id, regions[i].active, regions[i].contains});
        put_word(r + 84, regions[i].team);
        id_table_insert(ctx, entry::side_region_table, r, Flavour::game);
    }
    auto test = [&] { return gcall<entry::companion_region_test>(ctx, C); };
    team_word::mask_put(tbase::TEAM_BITS);
    team_word::give(ctx, C + ROOT_AT, 3);
    EXPECT_EQ(test(), 0u) << "disabled";
    set(C, companion::flags, companion::ENABLED);
    EXPECT_EQ(test(), 1u) << "a team not bound to regions";
    EXPECT_TRUE(g_log.empty());
    team_word::give(ctx, C + ROOT_AT, 1u << 3);
    EXPECT_EQ(test(), 1u);
    for (const std::string& asked : g_log) EXPECT_TRUE(asked == "asks 3" || asked == "asks 4") << asked;
    EXPECT_EQ(g_log.back(), "asks 4") << "the walk ends at the region that holds the companion";
    EXPECT_EQ(get(u32{entry::side_region_table}, idtab::walks), 0u);
    put_word(REGIONS + 0x80 * 3 + 12, 0u);
    EXPECT_EQ(test(), 0u);
}
}  // namespace
}  // namespace entities_companion_vehicle_spawn_unit_test
