// The soldier's model switch and body rebuild, the definition model's attachment and the point
// transforms with their fallbacks.
#include <gtest/gtest.h>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "tests/support/image_table.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/support/t01_shape_slots.h"

namespace soldier_model_switch_unit_test {
namespace {
using namespace soldier_action_test;

// Runs the soldier's model, prop, item and point routines on the soldier the fixture sets up at
// SOL, and checks the memory they leave behind. Three slots of the soldier's table are replaced by
// doubles that add their slot offset to one shared call list, so a test can tell which slots ran
// and in what order. Two of them also write a marker word through their output pointer, which
// shows whose answer reached the caller. A test may install its own double over one from the setup
// before making its call.
constexpr u32 FN_REBUILT = FN + 0x100, FN_OWN_POINT = FN + 0x110, FN_OWN_PROP = FN + 0x120;
constexpr u32 HOLDER = 0x09590000u, OUT = 0x09591000u, BYTE = 0x09592000u, WORD = 0x09592010u;
std::vector<u32> g_calls;  // what ran: slot offsets of the soldier, and the stand-ins' marks

class SoldierModelSwitch : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        // The image's empty shape box: zeros at its stand-in place.
        image_data_stand_in(entry::shape_slot_empty_box);
        // The list is a global that outlives each test, so it is emptied here; the tests compare
        // its whole contents.
        g_calls.clear();
        slot(172_vb, FN_REBUILT, [](CpuContext&, u32) { g_calls.push_back(172); });
        slot(132_vb, FN_OWN_POINT, [](CpuContext& c, u32) {
            g_calls.push_back(132);
            wr32(c.a1(), 0xAAu);
        });
        // Besides the marker 0xBB this double returns 0x77, a value distinct enough to be
        // recognised when the point query passes it on.
        slot(124_vb, FN_OWN_PROP, [](CpuContext& c, u32) {
            g_calls.push_back(124);
            wr32(c.a1(), 0xBBu);
            c.v0() = 0x77u;
        });
    }
};

TEST_F(SoldierModelSwitch, RebuildWithoutABodyStillStoresTheShapeSlotAndTellsTheSoldier) {
    t01_shape_slots::start(ctx);
    t01_shape_slots::name_definition(SOL + soldier::REPLICATED_AT);
    // The soldier is told after its slot is stored: its slot answers with the word it finds.
    slot(172_vb, FN_REBUILT, [](CpuContext&, u32) { g_calls.push_back(get(SOL, soldier::word16)); });
    set(SOL, soldier::word16, 0xBADu);
    set(SOL, wobj::sim_flags, wobj::SIM_NO_BODY);
    // The slot word starts as 0xBAD, so a soldier told before the store would log 0xBAD instead of
    // the first free slot. The one-element list also requires that it is told exactly once.
    gcall<entry::soldier_body_rebuild>(ctx, SOL);
    EXPECT_EQ(get(SOL, soldier::word16), t01_shape_slots::FIRST_FREE) << "the definition's size takes the first free slot";
    EXPECT_EQ(t01_shape_slots::slot_ranges(t01_shape_slots::FIRST_FREE), t01_shape_slots::filled_ranges());
    EXPECT_EQ(g_calls, (std::vector<u32>{t01_shape_slots::FIRST_FREE}));
}

TEST_F(SoldierModelSwitch, PointTransformsFallBackToTheSoldiersOwnAnswer) {
    // No model instance: the component cannot answer.
    EXPECT_EQ(gcall<entry::soldier_attach_point_transform>(ctx, SOL, OUT), 0u);
    EXPECT_EQ(rd32(OUT), 0xAAu);
    // The transform answers 0 although the slot it fell back to returned 0x77: only the point
    // written to OUT comes from that slot.
    EXPECT_EQ(gcall<entry::soldier_prop_point_transform>(ctx, SOL, OUT), 0u);
    EXPECT_EQ(rd32(OUT), 0xBBu);
    EXPECT_EQ(g_calls, (std::vector<u32>{132, 124}));
    // A nonzero start value makes the clearing of the byte visible.
    wr8(BYTE, 5);
    gcall<entry::soldier_point_query_result>(ctx, SOL, BYTE, WORD);
    EXPECT_EQ(rd32(WORD), 0x77u);
    EXPECT_EQ(rd8(BYTE), 0u);
    EXPECT_NE(rd32(OUT), 0u);
}

TEST_F(SoldierModelSwitch, TheSameKeyOnlyRunsTheBaseSwitch) {
    // The primary item in hand is a weapon as a load leaves it, not drawn.
    constexpr u32 ITEM = HOLDER + 0x200;
    // One fill covers the holder and the item placed 0x200 bytes after it. It must come before the
    // -1 fields, which it would otherwise reset to 0.
    guest_fill(HOLDER, 0, 0x200 + weapon::size);
    set(ITEM, weapon::model_child, -1);
    set(ITEM, weapon::loop_voice, -1);
    set(ITEM, weapon::carried_voice, -1);
    set(ITEM, weapon::pending_state, -1);
    // The holder's first word is primary slot 0, and the zeroed index beside it selects that slot,
    // so this item is the one in hand.
    wr32(HOLDER, ITEM);
    set(SOL, soldier::carried_items, HOLDER);
    gcall<entry::soldier_set_model>(ctx, SOL, 0u);  // no model yet: its key is 0
    EXPECT_TRUE(g_calls.empty()) << "nothing hung again";
    EXPECT_EQ(get(ITEM, weapon::flags) & weapon::DRAWN, 0u) << "the item is not drawn again";
    EXPECT_EQ(gcall<entry::soldier_attach_definition_model>(ctx, 0u, 0u), 0u) << "no definition: no model to hang";
}
TEST_F(SoldierModelSwitch, PropAndItemKeysThatNameNothingLeaveTheSoldierAsItWas) {
    constexpr u32 MODELS = 0x09593000u, COMPONENT_DEFS = 0x09594000u;
    // Both registries are zeroed and therefore hold no entries, so the nonzero keys used below
    // find nothing.
    guest_fill(MODELS, 0, 0x100), guest_fill(COMPONENT_DEFS, 0, 0x100);
    entry::current_model_registry.set(MODELS);
    entry::model_component_scope_entry.set(COMPONENT_DEFS);
    constexpr Field<u32, 648> prop;
    set(SOL, prop, 0x55u);
    gcall<entry::soldier_set_prop_model>(ctx, SOL, 0x66u);
    EXPECT_EQ(get(SOL, prop), 0x55u) << "no model: nothing";
    const u32 model = gcall<entry::cxx_operator_new>(ctx, minst::size);
    // The instance is built from no model record, so its node list starts at 0 and the last check
    // can show that neither item key added a node.
    gcall<entry::model_instance_construct>(ctx, model, 0u);
    set(SOL + soldier::model_component, mcomp::instance, model);
    gcall<entry::soldier_set_prop_model>(ctx, SOL, 0x66u);
    EXPECT_EQ(get(SOL, prop), 0x55u) << "a key in neither registry builds nothing and keeps the old key";
    // Unlike the unknown key 0x66, which left 0x55 in place, key 0 is a request to remove the
    // prop, so the stored key changes.
    gcall<entry::soldier_set_prop_model>(ctx, SOL, 0u);
    EXPECT_EQ(get(SOL, prop), 0u) << "key 0 clears it";
    gcall<entry::soldier_set_item_model>(ctx, SOL, 0x1234u);
    gcall<entry::soldier_set_item_model>(ctx, SOL, 0u);
    EXPECT_EQ(get(model, minst::nodes), 0u) << "no record, no node";
}
}  // namespace
}  // namespace soldier_model_switch_unit_test
