// The linked-vehicle hint (once per vehicle and per class within a level, the level start's
// reset, the full list), and the view effect's key and gate and the handed objects' services.
#include <gtest/gtest.h>
#include <vector>
#include "game/objects/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/session/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_record.h"
#include "game/hud/hud_view.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/session/snapshot/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/hud/notify_image.h"
#include "tests/platform/services_fixture.h"

namespace entities_vehicle_hint_unit_test {
namespace {

using namespace vehicle;
namespace cb = controllable;

constexpr u32 S = 0x09500000u;
constexpr u32 SPAN = 0x2000;
constexpr u32 MODEL_AT = size, ID_AT = size + 300;
constexpr u32 FN_HUD_OWNER = S + 0x100, FN_SUPPRESS = S + 0x110;
constexpr u32 A_HUD_OWNER = 0x1800, A_SUPPRESS = 0x1804;
constexpr u32 CLASS_KIND = 0x5A5A0043u, CLASS_A = 0x43, CLASS_B = 0x44;
constexpr u32 VIEW = S + 0x300;  // the owner's display view
constexpr u32 HUD = S + 0x14000, HUD_TEXTS = S + 0x15000;  // the owner's notification panel
constexpr u32 HINT_KIND = 2, HINT_ITEM = 0xA23B8585u;

std::vector<u32> g_hints;  // the panel of each hint shown

u32 object_at(u32 i) { return S + 0x1000 + SPAN * i; }
template <u32 Off>
void answer(CpuContext& c, u32) { c.v0() = rd32(c.a0() + Off); }

class VehicleHint : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        guest_fill(S, 0, SPAN * 8);
        g_hints.clear();
        register_double(FN_HUD_OWNER, answer<A_HUD_OWNER>);
        register_double(FN_SUPPRESS, answer<A_SUPPRESS>);
        // The owner is the display view, bound to the record whose notification panel is HUD.
        set(VIEW, hudview::record, HUD - hudrec::panel);
        u32 texts = HUD_TEXTS;
        ASSERT_TRUE(notify_test::notify_image_put(ctx, texts));
        gcall<entry::notify_panel_construct>(ctx, HUD);
        gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the table of every vehicle
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KIND, 2).entry(CLASS_A, 0).entry(CLASS_B, 0);
        flow_registry::load(ctx, f);
    }
    u32 make(u32 i, u32 id, u32 cls, bool linked = true) {
        const u32 o = object_at(i), t = o + SPAN - 0x400;
        set(o, world_obj::vtable, t);
        put_word(t - 12, MODEL_AT);
        put_word(t - 16, ID_AT);
        put_word(t + 340, FN_HUD_OWNER);
        put_word(t + 520, FN_SUPPRESS);
        set(o + ID_AT, oroot::vtable, t);
        set(o + ID_AT, oroot::id, id);
        set(o + ID_AT, oroot::ref_name, cls);
        set(o + ID_AT, oroot::ref_category, CLASS_KIND);
        set(o, cb::control_flags, cb::LOCAL_CONTROL);
        set(o, ring_next, linked ? id + 1 : id);
        set(o, cone_link_id, OBJECT_ID_NONE);
        put_word(o + A_HUD_OWNER, VIEW);
        id_table_insert(ctx, entry::vehicle_state_table, o, Flavour::id_vbase);
        return o;
    }
    // Each hint meets a panel that shows nothing yet, so what it posts tells whether it hinted.
    void hint(u32 v) {
        gcall<entry::notify_panel_clear_all>(ctx, HUD, 1u);
        gcall<entry::linked_vehicle_hint>(ctx, v);
        if (gcall<entry::hud_route_by_kind>(ctx, HUD, HINT_KIND, HINT_ITEM, HUD_TEXT_GROUP) != 0) g_hints.push_back(HUD);
    }
};

TEST_F(VehicleHint, TheHintComesOncePerClassAndLevel) {
    const u32 a1 = make(0, 110, CLASS_A), a2 = make(1, 120, CLASS_A), b = make(2, 130, CLASS_B);
    hint(a1);
    hint(a1);
    hint(a2);  // the class has had its hint this level
    EXPECT_EQ(g_hints.size(), 1u);
    EXPECT_NE(get(a2, flags) & HINT_DECIDED, 0u);
    hint(b);
    EXPECT_EQ(g_hints.size(), 2u);
    // The next level forgets the classes, not the vehicles: a fresh vehicle of class A hints again.
    gcall<entry::vehicle_level_reset>(ctx);
    hint(a2);
    EXPECT_EQ(g_hints.size(), 2u);
    const u32 a3 = make(3, 140, CLASS_A);
    hint(a3);
    EXPECT_EQ(g_hints.size(), 3u);
    EXPECT_EQ(g_hints.back(), HUD);
}

TEST_F(VehicleHint, UnlinkedRemoteOrSuppressedVehiclesShowNothing) {
    const u32 alone = make(0, 110, CLASS_A, false);
    hint(alone);
    EXPECT_EQ(get(alone, flags) & HINT_DECIDED, 0u);
    const u32 remote = make(1, 120, CLASS_A);
    set(remote, cb::control_flags, 0u);
    hint(remote);
    EXPECT_EQ(get(remote, flags) & HINT_DECIDED, 0u);
    // A related vehicle that answers 1 keeps the hint back, and the class still counts as met.
    const u32 related = make(2, 130, CLASS_B, false);
    put_word(related + A_SUPPRESS, 1);
    const u32 v = make(3, 140, CLASS_A);
    set(v, cone_link_id, 130u);
    hint(v);
    EXPECT_TRUE(g_hints.empty());
    EXPECT_EQ(gcall<entry::hint_class_listed>(ctx, gcall<entry::ref_resolve>(ctx, v + ID_AT)), 1u);
    // No HUD owner: nothing, and decided.
    const u32 w = make(4, 150, CLASS_B);
    put_word(w + A_HUD_OWNER, 0);
    hint(w);
    EXPECT_TRUE(g_hints.empty());
    EXPECT_NE(get(w, flags) & HINT_DECIDED, 0u);
}

TEST_F(VehicleHint, AFullListTakesNoMoreClasses) {
    for (u32 i = 0; i < 64; ++i) gcall<entry::hint_class_add>(ctx, 0x100u + i);
    EXPECT_EQ(entry::hinted_class_count.get(), 64u);
    gcall<entry::hint_class_add>(ctx, 0x200u);
    EXPECT_EQ(entry::hinted_class_count.get(), 64u);
    EXPECT_EQ(gcall<entry::hint_class_listed>(ctx, 0x100u + 63), 1u);
    EXPECT_EQ(gcall<entry::hint_class_listed>(ctx, 0x200u), 0u);
    // A class met once the list is full hints for every vehicle of it.
    const u32 a = make(0, 110, CLASS_A), b = make(1, 120, CLASS_A);
    hint(a);
    hint(b);
    EXPECT_EQ(g_hints.size(), 2u);
    gcall<entry::vehicle_level_reset>(ctx);
    EXPECT_EQ(gcall<entry::hint_class_listed>(ctx, 0x100u), 0u);
}

// ---- View effect gate and handed objects ----------------------------------------------------------
TEST_F(VehicleHint, TheViewEffectKeyAndGate) {
    constexpr u32 DEFAULT_KEY = 0x71E70542u;
    entry::cfg_record_current.set(0);
    EXPECT_EQ(gcall<entry::camera_effect_key>(ctx), DEFAULT_KEY);
    const u32 v = make(0, 110, CLASS_A);
    set(v, cb::control_flags, 0u);
    EXPECT_EQ(gcall<entry::camera_effect_allowed>(ctx, v), 0u);  // steered elsewhere
    set(v, cb::control_flags, cb::LOCAL_CONTROL);
    EXPECT_EQ(gcall<entry::camera_effect_allowed>(ctx, v), 0u);  // no starfighter linked
    set(v, flags_c, NO_STARFIGHTER_FACTOR);
    EXPECT_EQ(gcall<entry::camera_effect_allowed>(ctx, v), 1u);
    // A linked starfighter whose class flag is clear opens the gate too.
    set(v, flags_c, 0u);
    id_table_init(ctx, entry::flyer_table, 3);
    const u32 s = make(1, 160, CLASS_B, false);
    id_table_insert(ctx, entry::flyer_table, s, Flavour::id_vbase);
    set(v, cone_link_id, 160u);
    // The class flag is the starfighter's class entry's boolean 0xDD7C3C54 in the registry:
    // absent (false), then set.
    EXPECT_EQ(gcall<entry::camera_effect_allowed>(ctx, v), 1u);
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_KIND, 2).entry(CLASS_A, 0).entry(CLASS_B, 1).bool_prop(0xDD7C3C54u, true);
    flow_registry::load(ctx, f);
    EXPECT_EQ(gcall<entry::camera_effect_allowed>(ctx, v), 0u);
}

TEST_F(VehicleHint, HandedObjectsAreScaledAndGetEffectsOnlyByChanceAndUpToTen) {
    entry::handed_vector_default.set(2.0f);
    entry::handed_vector_scale.set(0.5f);
    const u32 v = make(0, 110, CLASS_A), x = S + 0x400;
    for (u32 i = 0; i < 3; ++i) put_float(x + 84 + 4 * i, 3.0f);
    put_float(x + 288, 5.0f);
    put_word(x + 296, 77);
    const u32 before = rd32(entry::rng_main);
    gcall<entry::vehicle_object_setup>(ctx, v, x);
    EXPECT_FLOAT_EQ(rdf(x + 84), 3.0f);  // 0.5 × the class's default factor of 2
    EXPECT_FLOAT_EQ(rdf(x + 288), 5.0f);
    EXPECT_EQ(rd32(entry::rng_main), before);  // a chance of 0 draws nothing
    EXPECT_EQ(rd32(x + 296), 77u);
    set(v, flags_c, NO_STARFIGHTER_FACTOR);
    gcall<entry::vehicle_object_setup>(ctx, v, x);
    EXPECT_EQ(rdf(x + 288), 0.0f);
    // The eleventh object gets nothing, and neither does one of a class without the effect.
    set(v, trail_count, 10u);
    gcall<entry::object_effect_attach>(ctx, v, x);
    EXPECT_EQ(rd32(x + 296), 77u);
    set(v, trail_count, 3u);
    gcall<entry::object_effect_attach>(ctx, v, x);
    EXPECT_EQ(rd32(x + 296), 77u);
    EXPECT_EQ(get(v, trail_count), 3u);
}

}  // namespace
}  // namespace entities_vehicle_hint_unit_test
