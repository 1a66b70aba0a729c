// The weapon operations other code calls: the HUD value, the shot speed, the repeat reset and the
// aim result; the holders that keep the weapon's model off its carrier; the team variant of a
// kind read from a real registry; the carried loop's early refusals; and the file's statics.
// The model node is a test object whose attach and detach slots note each call.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/projectiles/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/weapons/weapon_image.h"

namespace weapons_weapon_operations_unit_test {
namespace {
using namespace weapon;

constexpr u32 W = 0x09780000u, NODE = W + 0x400, NODE_VT = W + 0x600, CARRIER = W + 0x800, VT = W + 0xC00,
              FN = W + 0x1000, MODEL = W + 0x3000;
constexpr u32 ID_AT = 0x340;
constexpr u32 POINT_PLAIN = 0xA1A1u, POINT_RAISED = 0xB2B2u;

std::vector<std::string> g_log;

class WeaponOperations : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(W, 0, 0x3400);
        g_log.clear();
        weapon_test::carrier_put(CARRIER, VT, FN, ID_AT, [](CpuContext& c, u32) { c.v0() = 0; },
                                 [this](u32 at, GuestFn fn) { register_double(at, fn); });
        set(controllable::model_base_of(CARRIER) + mobj::model, mcomp::instance, MODEL);
        // The test node's class: attach notes its arguments and hangs the node, detach lets go.
        wr32(NODE_VT + 0xC, FN + 0x800);
        wr32(NODE_VT + 0x10, FN + 0x804);
        register_double(FN + 0x800, [](CpuContext& c, u32) {
            g_log.push_back("attach " + std::to_string(c.a1() == MODEL) + " " + std::to_string(c.a2()) + " " +
                            std::to_string(c.a3()));
            set(c.a0(), anode::owner, c.a1());
            c.v0() = 1;
        });
        register_double(FN + 0x804, [](CpuContext& c, u32) {
            g_log.push_back("detach");
            set(c.a0(), anode::owner, 0u);
        });
        guest_fill(NODE, 0, anode::size);
        wr32(NODE, NODE_VT);
        image_table_put(entry::weapon_model_attach_points, {POINT_PLAIN});
        image_table_put(entry::weapon_raised_hold_point.addr, {POINT_RAISED});
        set(W, weapon::carrier, CARRIER);
        set(W, carried_voice, -1);
    }
};

TEST_F(WeaponOperations, HudValueShotSpeedRepeatAndAimResult) {
    set(W, hud_value_idle, 52u);
    set(W, hud_value_used, 56u);
    for (const i32 s : {0, 1, 2, 7, 14}) {
        set(W, state, s);
        EXPECT_EQ(gcall<entry::weapon_hud_value>(ctx, W), s == 1 ? 56u : 52u) << "state " << s;
    }

    image_table_put(entry::tracer_style_speed_scale.addr, {f2u(1.5f)});
    set(W, launch_speed, 40.0f);
    EXPECT_EQ(gcall_f<entry::param92_scaled>(ctx, W), 60.0f);

    for (const i32 repeats : {0, 1}) {
        set(W, word212, 3);
        set(W, auto_repeat, repeats);
        gcall<entry::weapon_repeat_reset>(ctx, W);
        EXPECT_EQ(get(W, word212), repeats != 0 ? 3 : 0) << "auto-repeat " << repeats;
    }

    // A stored result is handed out once; a second take gives the cleared values.
    constexpr u32 OUT = W + 0x300;
    gcall<entry::weapon_set_aim_result>(ctx, W, 17u, 8.5f);
    EXPECT_EQ(get(W, flags_b) & AIM_FRESH, AIM_FRESH);
    for (const auto& [hit, distance] : {std::pair{17u, 8.5f}, std::pair{999u, 0.0f}}) {
        gcall<entry::weapon_take_aim_result>(ctx, W, OUT, OUT + 4);
        EXPECT_EQ(rd32(OUT), hit);
        EXPECT_EQ(rdf(OUT + 4), distance);
        EXPECT_EQ(get(W, aim_hit), 999u);
        EXPECT_EQ(get(W, aim_distance), 0.0f);
        EXPECT_EQ(get(W, flags_b) & AIM_FRESH, 0u);
    }
}

TEST_F(WeaponOperations, TheLastHolderToLetGoHangsADrawnModelBack) {
    set(W, node, NODE);
    set(W, flags, DRAWN);
    set(NODE, anode::owner, MODEL);
    const auto hold = [&](u32 h) { gcall<entry::weapon_model_hold>(ctx, W, h); };
    hold(1);
    hold(1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"detach"})) << "only a hanging model comes off";
    EXPECT_EQ(get(W, model_holds), 2);
    g_log.clear();
    hold(0);
    EXPECT_EQ(get(W, model_holds), 1);
    EXPECT_TRUE(g_log.empty()) << "another holder remains";
    hold(0);
    EXPECT_EQ(get(W, model_holds), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"attach 1 " + std::to_string(POINT_PLAIN) + " 0"}));
    g_log.clear();
    set(NODE, anode::owner, 0u);
    hold(0);
    EXPECT_EQ(get(W, model_holds), 0) << "no holder: nothing changes";
    EXPECT_TRUE(g_log.empty());

    // A raised weapon goes back to its own point; a holstered one stays off; no node, no count.
    struct Case {
        const char* what;
        u32 flags;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"raised", DRAWN | RAISED_START, {"attach 1 " + std::to_string(POINT_RAISED) + " 0"}},
        {"holstered", 0, {}},
    };
    for (const Case& k : cases) {
        g_log.clear();
        set(NODE, anode::owner, 0u);
        set(W, flags, k.flags);
        hold(1);
        hold(0);
        EXPECT_EQ(g_log, k.log) << k.what;
    }
    set(W, node, 0u);
    hold(1);
    EXPECT_EQ(get(W, model_holds), 0) << "without a node";
}

TEST_F(WeaponOperations, TeamVariantsComeFromTheKindsDerivedDefinitions) {
    constexpr u32 DEF_TYPE = 0xD0CDC21Cu, TEAMED = 0x10674EB6u, TEAM = 0xBEEB1A1Cu;
    constexpr u32 KIND = 0x7001, V1 = 0x7002, V4 = 0x7003, VNONE = 0x7004, PLAIN = 0x7005, PLAIN_V1 = 0x7006;
    flow_registry::RegistryFile f;
    f.start(1).type(DEF_TYPE, 6);
    f.entry(KIND, 1).bool_prop(TEAMED, true);
    f.entry(VNONE, 0, KIND);
    f.entry(V4, 1, KIND).int_prop(TEAM, 4);
    f.entry(V1, 1, KIND).int_prop(TEAM, 1);
    f.entry(PLAIN, 0);
    f.entry(PLAIN_V1, 1, PLAIN).int_prop(TEAM, 1);
    flow_registry::load(ctx, f);
    struct Case {
        u32 kind, team, want;
    };
    const Case cases[] = {
        {KIND, 1, V1},
        {KIND, 4, KIND},      // no team: the kind itself, though a variant names team 4
        {KIND, 2, KIND},      // the variant without a team code is never another team's
        {PLAIN, 1, PLAIN},    // without the flag its derived definitions are not variants
        {0x7777, 1, 0x7777},  // not in the registry
    };
    for (const Case& k : cases)
        EXPECT_EQ(gcall<entry::kind_variant_for_team>(ctx, k.kind, k.team), k.want) << std::hex << k.kind << " " << k.team;
}

TEST_F(WeaponOperations, TheCarriedLoopIsRefusedEarly) {
    wr32(W + weapon::sounds + 12, 0x5501u);  // the loop sound
    set(W, flags, 0u);
    EXPECT_EQ(gcall<entry::weapon_carried_sound_wanted>(ctx, W), 0u) << "holstered";
    set(W, flags, DRAWN);
    entry::draw_override.set(1);
    EXPECT_EQ(gcall<entry::weapon_carried_sound_wanted>(ctx, W), 0u) << "while the draw is overridden";
    entry::draw_override.set(0);
    // A voice that runs is kept, and no other is started.
    set(W, carried_voice, 5);
    gcall<entry::weapon_carried_sound_start>(ctx, W);
    EXPECT_EQ(get(W, carried_voice), 5);
}

TEST_F(WeaponOperations, TheFileStaticsScaleTheColoursAndHashTheBankName) {
    image_table_put(entry::weapon_file_colour_scale.addr, {f2u(0.5f), f2u(3.0f), f2u(-2.0f)});
    image_text_put(entry::weapon_file_bank_name, "weapons");
    gcall<entry::weapon_file_statics_init_ctor>(ctx);
    const float want[] = {40.0f, 54.0f, 89.5f, 127.5f, 89.5f, 23.5f, 23.5f, 127.5f, 127.5f, 127.5f, 127.5f, 127.5f};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(entry::weapon_file_colours + 4 * i), want[i]) << i;
    EXPECT_EQ(rdf(entry::weapon_aim_offset), 3.0f);
    EXPECT_EQ(rdf(entry::weapon_aim_offset + 4), -2.0f);
    EXPECT_EQ(rdf(entry::weapon_aim_offset + 8), 0.0f);
    EXPECT_EQ(entry::weapon_file_bank_key.get(), gcall<entry::hash_path>(ctx, u32{entry::weapon_file_bank_name}));
    EXPECT_NE(entry::weapon_file_bank_key.get(), 0u);
}
}  // namespace
}  // namespace weapons_weapon_operations_unit_test
