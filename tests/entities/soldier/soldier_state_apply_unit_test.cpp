// Received soldier state records on a remote and a local soldier, and the long record's part.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/replicated/base/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/objects.h"
#include "game/weapons/entries.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/weapon_record.h"
#include "tests/flow/registry_file.h"
#include "tests/support/image_table.h"
#include "tests/weapons/weapon_image.h"
#include "game/entities/vehicle/entries.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace soldier_state_apply_unit_test {
namespace {
using namespace soldier_action_test;

constexpr u32 REC = 0x095A0000u, OTHER = 0x095A1000u, OVT = 0x095A2000u;
constexpr u32 FN_TAKES = FN + 0x100, FN_EFFECTS = FN + 0x110, FN_FORCE = FN + 0x120;
std::vector<std::string> g_log;
u32 g_asks = 0;
// The item the soldier holds is a weapon, and its reload runs for real: it shows as state 2 with
// that state's timer. A note of the log says "weapon" when the weapon has entered state 2 since
// the last note, and takes it out again so that a second reload shows too.
constexpr u32 WEAPON = 0x4000;
constexpr float RELOAD_TIME = 0.75f;
void weapon_noted() {
    if (get(WEAPON, weapon::state) != 2) return;
    EXPECT_EQ(get(WEAPON, weapon::timer), RELOAD_TIME);
    g_log.push_back("weapon");
    set(WEAPON, weapon::state, 0);
    set(WEAPON, weapon::timer, 0.0f);
}
void noted(const std::string& what) {
    weapon_noted();
    g_log.push_back(what);
}

class SoldierStateApply : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        g_log.clear();
        g_asks = 0;
        // The soldier takes state; the controllable part it runs first asks again, and is told
        // no, so that part takes nothing here (its own tests follow it).
        slot(12_vb, FN_TAKES, [](CpuContext& c, u32) {
            noted("takes?");
            c.v0() = g_asks++ % 2 == 0 ? 1u : 0u;
        });
        slot(684_vb, FN_EFFECTS, [](CpuContext& c, u32) { noted("effects " + std::to_string(c.a1())); });
        slot(500_vb, FN_FORCE, [](CpuContext& c, u32) { noted("force " + std::to_string(c.a1())); });
        // The weapon enters state 2 through the image's entry table.
        weapon_test::entry_table_put();
        guest_fill(WEAPON, 0, weapon::size);
        set(WEAPON, weapon::state2_time, RELOAD_TIME);
        guest_fill(REC, 0, 272);
        wr32(REC + 148, 1u << 9);  // the prop stays
        g_item = WEAPON;           // the soldier holds it
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::vehicle_base_static_init_ctor>(ctx);
    }
    std::string log() {
        weapon_noted();
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : "; ") + l;
        g_log.clear();
        return s;
    }
};

TEST_F(SoldierStateApply, RemoteSoldierTakesTheBitsTheTunablesAndAsksTheWeaponTwice) {
    wr32(REC + 196, (1u << 0) | (1u << 3) | (1u << 4) | (1u << 7) | (1u << 8) | (1u << 9));
    wr32(REC + 200, 6);
    wrf(REC + 212, 2.5f);
    wr8(REC + 240, 3);
    set(SOL, soldier::state_flags, 1u << 2);
    gcall<entry::soldier_state_apply_remote>(ctx, REC, SOL, 1.0f);
    EXPECT_EQ(log(), "takes?; takes?; weapon; effects 6; force 1; weapon");
    EXPECT_EQ(get(SOL, soldier::state_flags), (1u << 0) | (1u << 4) | (1u << 9) | (1u << 25));
    EXPECT_EQ(rdf(SOL + soldier::scales), 2.5f);
    EXPECT_EQ(get(SOL, soldier::wanted_primary), 3u);
}

TEST_F(SoldierStateApply, LocalSoldierTakesOnlyItsTargets) {
    wr32(REC + 196, 0x1FFu);
    struct Case {
        const char* what;
        u32 target;
        u32 want640, want644;
    };
    const Case cases[] = {
        {"none", 999, 999, 999},
        {"the ground", 20, 999, 20},
        {"in neither table", 55, 999, 999},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(SOL, soldier::id640, 1u), set(SOL, soldier::id644, 2u);
        wr32(REC + 228, k.target);
        gcall<entry::soldier_state_apply_local>(ctx, REC, SOL, 1.0f);
        EXPECT_EQ(get(SOL, soldier::id640), k.want640);
        EXPECT_EQ(get(SOL, soldier::id644), k.want644);
        EXPECT_EQ(log(), "takes?; takes?; effects 0") << "no weapon request, no flags";
    }
    EXPECT_EQ(get(SOL, soldier::state_flags), 0u);
    // An object of the remembered-target table.
    guest_fill(OTHER, 0, 0x100);
    put_word(OTHER, OVT);
    put_word(OVT - 16, 0x40);
    set(OTHER + 0x40, oroot::id, 55u);
    id_table_insert(ctx, entry::vehicle_state_table, OTHER, Flavour::id_vbase);
    gcall<entry::soldier_state_apply_local>(ctx, REC, SOL, 1.0f);
    EXPECT_EQ(get(SOL, soldier::id640), 55u);
    EXPECT_EQ(get(SOL, soldier::id644), 999u);
}

TEST_F(SoldierStateApply, NothingWhenTheSoldierTakesNoStateAndTheLongPart) {
    register_double(FN_TAKES, [](CpuContext& c, u32) { c.v0() = 0; });
    gcall<entry::soldier_state_apply_remote>(ctx, REC, SOL, 1.0f);
    gcall<entry::soldier_state_apply_local>(ctx, REC, SOL, 1.0f);
    EXPECT_EQ(log(), "");
    wr32(REC + 244, 77);
    wr8(REC + 268, 3);
    // Definition 77 makes one primary item; the soldier's class names its team, and a definition
    // without team variants is its own variant.
    slot(88_vb, FN + 0x130, [](CpuContext& c, u32) { c.v0() = 1; });
    slot(carrier_view::vslot::player_controlled, FN + 0x140, [](CpuContext& c, u32) { c.v0() = 0; });  // nobody's
    weapon_test::constants_put();
    image_table_put(entry::weapon_kind_list, {0u});
    {
        flow_registry::RegistryFile f;
        f.start(1).type(0xD0CDC21Cu, 1).entry(77, 0);
        flow_registry::load(ctx, f);
    }
    const u32 items = REC + 0x400;
    gcall<entry::carried_items_init>(ctx, items, SOL);
    set(SOL, soldier::carried_items, items);
    gcall<entry::soldier_state_apply_full>(ctx, REC, SOL);
    EXPECT_EQ(log(), "force 0");
    ASSERT_EQ(get(items, citems::primary_count), 1u) << "the soldier takes the kit through its record";
    EXPECT_EQ(get(citems::primary_at(items, 0), weapon::definition_key), 77u);
    EXPECT_EQ(get(SOL, soldier::unhide_request), 1u);
}
}  // namespace
}  // namespace soldier_state_apply_unit_test
