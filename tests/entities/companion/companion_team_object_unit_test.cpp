// The vehicle's team object on the real objective table, state bit and removal notice: when the
// per-frame step switches it on or off, what the release undoes, and the class reads' fallbacks.
// The release runs the real unregistering, which takes the object's sector out of the sector table.
#include <cmath>
#include <gtest/gtest.h>
#include "tests/support/image_table.h"
#include <string>
#include <vector>
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/sectors/entries.h"
#include "game/sectors/sector.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/level/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_companion_team_object_unit_test {
namespace {
constexpr u32 V = 0x09600000u, Y = 0x09601000u, SEC = 0x09602000u;
constexpr u32 SIM_AT = 0x2A0, ROOT_AT = 0x340, Y_SIM_AT = 0x100, Y_ROOT_AT = 0x180;
constexpr u32 VT = 0x09700400u, Y_VT = 0x09700800u, ROOT_VT = 0x09700C00u, FN = 0x09710000u;
constexpr u32 NO = 999, Y_ID = 7000;

u32 g_live = 1;

class CompanionTeamObject : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_live = 1;
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // makes the objective table
        put_words(VT - 16, {ROOT_AT, SIM_AT});
        put_words(Y_VT - 16, {Y_ROOT_AT, Y_SIM_AT});
        // Every slot of the roots' table answers quietly; slot 60 says whether the root lives.
        register_double(FN, [](CpuContext& c, u32) { c.v0() = 0; });
        for (u32 off = 0; off < 0x100; off += 4) put_word(ROOT_VT + off, FN);
        register_double(FN + 4, [](CpuContext& c, u32) { c.v0() = g_live; });
        put_word(ROOT_VT + 60, FN + 4);
        // The sector module's tables as its start-up makes them, and the object's sector in them.
        gcall<entry::sector_statics_ctor>(ctx);
        gcall<entry::sector_init>(ctx, SEC);
        set(SEC, sector::id, Y_ID);
        key0_table_insert(ctx, entry::sector_table, SEC);
        guest_fill(V, 0, 0x400);
        put_word(V, VT);
        put_word(V + SIM_AT, ROOT_VT);
        put_word(V + ROOT_AT, ROOT_VT);
        put_word(V + ROOT_AT + 4, 40);
        put_float(V + SIM_AT + 40, 100.0f);
        guest_fill(Y, 0, 0x200);
        put_word(Y, Y_VT);
        put_word(Y + Y_ROOT_AT, ROOT_VT);
        put_word(Y + Y_ROOT_AT + 4, Y_ID);
        id_table_insert(ctx, entry::objective_table, Y, Flavour::id_vbase);
    }
    static bool y_on() { return (get(Y + Y_ROOT_AT, oroot::flags) & (1u << 17)) != 0; }
};

TEST_F(CompanionTeamObject, TheStepSwitchesTheObjectWithTheVehiclesUsability) {
    struct Case {
        const char* what;
        u32 flags_a, flags_b, flags_c;
        u16 type;
        float hp;
        u32 live;
        bool on;
    };
    constexpr u32 HAS = 1u << 1, HUNG = 1u << 9;
    const Case cases[] = {
        {"usable: on", HAS | HUNG, 0, 0, 0x801E, 100.0f, 1, true},
        {"out of play: off", HAS | HUNG, 0, 1, 0x801E, 100.0f, 1, false},
        {"dead: off", HAS | HUNG, 0, 0, 0x801E, 0.0f, 1, false},
        {"hit points that are not a number: off", HAS | HUNG, 0, 0, 0x801E, std::nanf(""), 1, false},
        {"a root that does not live: off", HAS | HUNG, 0, 0, 0x801E, 100.0f, 0, false},
        {"a starfighter without its ready bit: off", HAS | HUNG, 0, 0, 0x8004, 100.0f, 1, false},
        {"a ready starfighter: on", HAS | HUNG, 1u << 3, 0, 0x8004, 100.0f, 1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(Y + Y_ROOT_AT, oroot::flags, k.on ? 0u : (1u << 17));  // the opposite of the answer
        set(V, vehicle_companion::flags_a, k.flags_a);
        set(V, vehicle_companion::flags_b, k.flags_b);
        set(V, vehicle_companion::flags_c, k.flags_c);
        set(V, vehicle_companion::switched_object, Y_ID);  // made already: the step only switches
        wr16(V + ROOT_AT + 8, k.type);
        put_float(V + SIM_AT + 40, k.hp);
        g_live = k.live;
        gcall<entry::companion_team_object_step>(ctx, V);
        EXPECT_EQ(y_on(), k.on);
    }
    // A class without a team object: the step leaves everything alone.
    set(Y + Y_ROOT_AT, oroot::flags, 1u << 17);
    set(V, vehicle_companion::flags_a, 0u);
    set(V, vehicle_companion::flags_c, 1u);
    gcall<entry::companion_team_object_step>(ctx, V);
    EXPECT_TRUE(y_on());
}

TEST_F(CompanionTeamObject, TheReleaseSwitchesOffPostsTheNoticeAndForgetsTheObject) {
    net_message_pool_open(2);
    set(V, vehicle_companion::flags_a, 1u << 1);
    set(V, vehicle_companion::switched_object, NO);
    gcall<entry::companion_team_object_release>(ctx, V);
    EXPECT_EQ(key0_table_find(entry::sector_table, Y_ID), SEC) << "nothing to let go";
    set(V, vehicle_companion::switched_object, Y_ID);
    set(Y + Y_ROOT_AT, oroot::flags, 1u << 17);
    gcall<entry::companion_team_object_release>(ctx, V);
    EXPECT_FALSE(y_on());
    EXPECT_EQ(key0_table_find(entry::sector_table, Y_ID), 0u) << "its sector is gone";
    EXPECT_EQ(get(V, vehicle_companion::switched_object), NO);
    EXPECT_EQ(get(V, vehicle_companion::flags_a) & (1u << 9), 0u);
}

TEST_F(CompanionTeamObject, TheClassReadsFallBackToTheVehiclesOwnShapes) {
    put_words(V + SIM_AT + 16, {0x11u, 0x22u});
    set(V, vehicle_companion::properties, 0u);  // no class table: every read falls back
    EXPECT_EQ(gcall<entry::companion_team_object_shape_ref>(ctx, V), 0x11u);
    EXPECT_EQ(gcall<entry::companion_team_object_shape_ref_b>(ctx, V), 0x22u);
    EXPECT_EQ(gcall<entry::companion_team_object_mount_ref>(ctx, V), 0u);
    EXPECT_EQ(gcall<entry::companion_vehicle_flag_d>(ctx, V), 0u);
}
}  // namespace
}  // namespace entities_companion_team_object_unit_test
