// The vehicle companion's small methods on the real registry and console: the kept speed, the
// definition's flag, the hit switch's registration and the making of a companion by the kind
// that knows its definition's name. A starfighter is built for real; the ground companion's
// constructor is a double that notes it ran: the real one installs class tables whose every slot
// is a routine not known, and the kind walk then binds the definition through one of them.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/starfighter/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/replicated/base/entries.h"
#include "game/console/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/session/messages/entries.h"
#include "tests/console/console_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/flyer_companion_class.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/team_word.h"

namespace entities_vehicle_companion_small_unit_test {
namespace {
constexpr u32 V = 0x09600000u, VT = 0x09700400u, VEL = 0x09720000u;
constexpr u32 ROOT_AT = 0x300, SIM_AT = 0x2A0;
constexpr u32 DEF_KIND = 0xD0CDC21Cu;

std::vector<std::string> g_made;

class VehicleCompanionSmall : public FlyerCompanionClass {
protected:
    void SetUp() override {
        FlyerCompanionClass::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_made.clear();
        put_words(VT - 16, {ROOT_AT, SIM_AT});
        guest_fill(V, 0, 0x400);
        put_word(V, VT);
    }
};

// A constructor double: the object gets the test's class table and notes its kind.
void made(CpuContext& c, const char* kind) {
    guest_fill(c.a0(), 0, ROOT_AT + 20);
    wr32(c.a0(), VT);
    g_made.push_back(std::string(kind) + " " + std::to_string(c.a1()));
}

TEST_F(VehicleCompanionSmall, TheVelocitySetterKeepsTheSpeed) {
    const struct {
        float x, y, z, speed;
    } cases[] = {{3.0f, 0.0f, -4.0f, 5.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    for (const auto& k : cases) {
        put_float(V + 416, -1.0f);
        put_float(VEL, k.x);
        put_float(VEL + 4, k.y);
        put_float(VEL + 8, k.z);
        gcall<entry::companion_vehicle_set_velocity>(ctx, V, VEL);  // no body: only the speed changes
        EXPECT_EQ(get(V, vehicle_companion::length_word), k.speed);
    }
}

TEST_F(VehicleCompanionSmall, TheDefinitionFlagAnswersOneUnlessItIsSet) {
    flow_registry::RegistryFile r;
    r.start(1).type(DEF_KIND, 2);
    r.entry(0x100, 1).bool_prop(0x6339A58Au, true);
    r.entry(0x200, 1).bool_prop(0x6339A58Au, false);
    flow_registry::load(ctx, r);
    set(V + ROOT_AT, oroot::ref_category, DEF_KIND);
    for (const auto& [name, answer] : {std::pair{0x100u, 0u}, {0x200u, 1u}, {0x300u, 1u}}) {
        set(V + ROOT_AT, oroot::ref_name, name);
        EXPECT_EQ(gcall<entry::companion_definition_flag_off>(ctx, V), answer) << name;
    }
}

TEST_F(VehicleCompanionSmall, TheFirstKindThatKnowsTheNameBuildsTheCompanion) {
    // The starfighter for real: the object model's start-up and the class's world. Its game-object
    // part takes the definition through slot 0x18 of its table: the image's word there is not
    // known; most likely the definition load (`flyer_companion_load`). A test method there notes
    // the definition it is handed.
    gcall<entry::engine_pools_init>(ctx);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    id_table_init(ctx, entry::entity_id_table, 2);  // table P: its statics are not built
    team_word::mask_put(tbase::TEAM_BITS);
    flyer_companion_class();
    constexpr u32 FN_BIND = 0x09740000u;
    image_table_put(entry::flyer_companion_object_vtable + 0x18, {FN_BIND});
    register_double(FN_BIND, [](CpuContext& c, u32) { g_made.push_back("flyer bound " + std::to_string(rd32(c.a1()))); });
    register_double(entry::vehicle_companion_init.addr, [](CpuContext& c, u32) { made(c, "ground"); });
    flow_registry::RegistryFile r;
    r.start(3).type(0x05D04860u, 1).entry(0x10, 0);
    r.type(0x003634EAu, 1).entry(0x10, 0);  // known by the starfighter's kind first
    r.type(0xCC9870F0u, 2).entry(0x20, 0).entry(0x30, 0);
    flow_registry::load(ctx, r);
    const struct {
        u32 name;
        const char* made;
        bool flyer;
    } cases[] = {{0x10, "flyer bound 16", true}, {0x20, "ground 999", false}, {0x30, "ground 999", false}, {0x40, nullptr, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        g_made.clear();
        const u32 o = gcall<entry::companion_create_by_kind>(ctx, k.name);
        if (k.made == nullptr) {
            EXPECT_EQ(o, 0u);
            EXPECT_TRUE(g_made.empty());
            continue;
        }
        ASSERT_NE(o, 0u);
        EXPECT_EQ(g_made, std::vector<std::string>{k.made});
        EXPECT_EQ(is_flyer_companion(o), k.flyer) << "a new starfighter with a fresh id, listed in table K";
        const u32 root = k.flyer ? o + flyer_companion::OBJECT_AT : o + ROOT_AT;
        EXPECT_EQ(get(root, oroot::ref_name), k.name) << "the name is the definition's first key";
        if (k.flyer) { EXPECT_NE(get(root, oroot::id), 999u); }
        if (k.flyer) { EXPECT_TRUE(has_targeting_set(o)) << "its node's targeting set, made with its three sensors"; }
    }
}

TEST_F(VehicleCompanionSmall, ClearingFlagsTouchesTheSecondWordOnlyWhenAsked) {
    for (u32 both : {0u, 1u}) {
        set(V, vehicle_companion::flags_b, 0xFFu);
        set(V, vehicle_companion::flags_c, 0xFFu);
        gcall<entry::companion_vehicle_clear_flags_292>(ctx, V, both);
        EXPECT_EQ(get(V, vehicle_companion::flags_b), 0xF7u);
        EXPECT_EQ(get(V, vehicle_companion::flags_c), both ? 0xEFu : 0xFFu);
    }
}

class VehicleCompanionHitSwitch : public ConsoleFixture {};

TEST_F(VehicleCompanionHitSwitch, RegisteringTwiceAddsOneVariable) {
    // The image's name of the switch.
    const std::u16string name = u"HoldHits";
    for (u32 i = 0; i <= name.size(); ++i) wr16(entry::companion_hit_switch_name + 2 * i, i < name.size() ? name[i] : 0);
    EXPECT_EQ(gcall<entry::console_find>(ctx, u32{entry::companion_hit_switch_name}), 0u);
    gcall<entry::companion_register_hit_switch>(ctx);
    const u32 first = gcall<entry::console_find>(ctx, u32{entry::companion_hit_switch_name});
    ASSERT_NE(first, 0u);
    gcall<entry::companion_register_hit_switch>(ctx);
    EXPECT_EQ(gcall<entry::console_find>(ctx, u32{entry::companion_hit_switch_name}), first);
}
}  // namespace
}  // namespace entities_vehicle_companion_small_unit_test
