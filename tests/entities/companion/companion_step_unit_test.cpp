// The root companion's per-frame step on the real base step, zone check and removal notice:
// the removal countdown and the stretch before its end in which the class is asked, the
// marked companion that takes a vehicle's occupant with it, and the id reset while unmarked.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/replicated/base/entries.h"
#include "tests/support/image_table.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"

namespace entities_companion_step_unit_test {
namespace {
constexpr u32 C = 0x09600000u, OCC = 0x09601000u;
constexpr u32 SIM_AT = 0x2A0, ROOT_AT = 0x340;
constexpr u32 VT = 0x09700400u, SIM_VT = 0x09700800u, ROOT_VT = 0x09700C00u, FN = 0x09710000u;
constexpr u32 ID = 700, OCC_ID = 701, NONE = 999;

std::vector<std::string> g_log;
u32 g_removal_check = 0, g_takes_occupant = 0;

class CompanionStep : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's default vector and default rotation: zeros at their stand-in places.
        image_data_stand_in(entry::sim_default_vector);
        image_data_stand_in(entry::sim_default_rotation);
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_removal_check = g_takes_occupant = 0;
        id_table_init(ctx, entry::companion_zone_table, 2);
        id_table_init(ctx, entry::vehicle_table, 2);
        id_table_init(ctx, entry::entity_id_table, 2);
        put_words(VT - 16, {ROOT_AT, SIM_AT});
        slot(VT, 0x68, [](CpuContext&, u32) {});  // the body the test companions never get
        slot(VT, 28, [](CpuContext& c, u32) { c.v0() = g_takes_occupant; });
        slot(VT, 212, [](CpuContext& c, u32) {
            g_log.push_back("asked");
            c.v0() = g_removal_check;
        });
        slot(ROOT_VT, 8, [](CpuContext& c, u32) { g_log.push_back("remove " + std::to_string(rd32(c.a0() + 4))); });
        for (const auto& [at, id] : {std::pair{C, ID}, std::pair{OCC, OCC_ID}}) {
            guest_fill(at, 0, 0x400);
            put_word(at, VT);
            put_word(at + SIM_AT, SIM_VT);
            put_word(at + ROOT_AT, ROOT_VT);
            set(at + ROOT_AT, oroot::id, id);
            set(at + SIM_AT, simo::partner, NONE);
            put_float(at + 184, 100.0f);  // no zone test due
        }
        entry::game_delta.set(0.25f);
        entry::removal_check_window.set(1.0f);
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        const u32 at = FN + (vt - VT) + off;
        register_double(at, fn);
        put_word(vt + off, at);
    }
    void step() { gcall<entry::companion_base_update>(ctx, C); }
};

TEST_F(CompanionStep, TheRemovalCountdownAsksNearItsEndAndRemovesAtZero) {
    put_float(C + 92, 1.5f);
    step();
    EXPECT_TRUE(g_log.empty()) << "1.25 left: not yet in the last stretch";
    g_removal_check = 1;
    step();
    EXPECT_EQ(g_log, std::vector<std::string>{"asked"});
    EXPECT_EQ(rd8(C + 129), 1u);
    g_log.clear();
    put_float(C + 92, 0.25f);  // exactly one frame
    step();
    EXPECT_EQ(g_log, std::vector<std::string>{"remove 700"});
    EXPECT_EQ(rdf(C + 92), 0.0f);
    g_log.clear();
    step();
    EXPECT_TRUE(g_log.empty()) << "an ended countdown is not counted again";
}

TEST_F(CompanionStep, AMarkedCompanionIsRemovedWithTheOccupantItsClassNames) {
    struct Case {
        const char* what;
        u32 takes, listed_vehicle, listed_occupant;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"its class keeps the occupant", 0, 1, 1, {"remove 700"}},
        {"a vehicle whose occupant is listed", 1, 1, 1, {"remove 701", "remove 700"}},
        {"not a listed vehicle", 1, 0, 1, {"remove 700"}},
        {"an occupant that is not listed", 1, 1, 0, {"remove 700"}},
    };
    set(C, vehicle_companion::occupant, OCC_ID);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_log.clear();
        g_takes_occupant = k.takes;
        if (k.listed_vehicle) id_table_insert(ctx, entry::vehicle_table, C, Flavour::id_vbase);
        if (k.listed_occupant) id_table_insert(ctx, entry::entity_id_table, OCC, Flavour::id_vbase);
        set(C, companion::flags, 1u << 6);
        put_word(C + 152, 5u);
        step();
        EXPECT_EQ(g_log, k.want);
        EXPECT_EQ(rd32(C + 152), 5u) << "a marked companion keeps +152";
        if (k.listed_vehicle) id_table_remove(ctx, entry::vehicle_table, C, Flavour::id_vbase);
        if (k.listed_occupant) id_table_remove(ctx, entry::entity_id_table, OCC, Flavour::id_vbase);
    }
    g_log.clear();
    set(C, companion::flags, 0u);
    step();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(rd32(C + 152), NONE);
}

TEST_F(CompanionStep, TheCooldownRunsDownPastZero) {
    put_float(C + 132, 0.1f);
    step();
    EXPECT_FLOAT_EQ(rdf(C + 132), -0.15f);
    step();
    EXPECT_FLOAT_EQ(rdf(C + 132), -0.15f) << "at or below zero it stays";
}
// The vehicle body set-up starts with the rebuild; when that gives no body (no handle map
// here) nothing else is set and the class flag is not even asked.
TEST_F(CompanionStep, AVehicleBodySetUpWithoutABodyOnlyRebuilds) {
    entry::replicated_sim_body_description_slot.set(0x70);  // where this test's table puts it
    slot(VT, entry::replicated_sim_body_description_slot.get(), [](CpuContext& c, u32) {
        g_log.push_back("describe " + std::to_string(c.a0() == C));
        c.v0() = 0;
    });
    gcall<entry::companion_vehicle_body_setup>(ctx, C);
    EXPECT_EQ(g_log, std::vector<std::string>{"describe 1"});
    EXPECT_EQ(rd32(C + SIM_AT + 4), 0u);
}
}  // namespace
}  // namespace entities_companion_step_unit_test
