// The tinted item: made only for its kind without the flag, its team found through the followed
// object, its name or its model's resource (in that order, 4 when none names one), its update
// pushing the vector and retinting; the switch-node variant's start values.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"

namespace players_tinted_items_unit_test {
namespace {
constexpr u32 KEY_A = 0x51, KEY_B = 0x52, TEAM_PROP = 0xBEEB1A1Cu;
constexpr u32 BY_RESOURCE = 0x777, BY_OBJECT = 0x888;
constexpr u32 ITEM = 0x09001000u, MODEL = 0x09002000u, RESOURCE = 0x09003000u, NAME = 0x09004000u;
constexpr u32 OBJ = 0x09005000u, OBJ_VT = 0x09006000u, OBJ_BASE = 0x40;

std::vector<std::string> g_log;

class TintedItems : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        put_words(entry::item_definition_keys, {KEY_A, KEY_B, 0});
        put_string(NAME, "gun");
        const u32 gun = gcall<entry::hash_path>(ctx, NAME);
        flow_registry::RegistryFile f;
        f.start(2);
        f.type(KEY_A, 2).entry(BY_RESOURCE, 1).int_prop(TEAM_PROP, 1).entry(BY_OBJECT, 1).int_prop(TEAM_PROP, 3);
        f.type(KEY_B, 1).entry(gun, 1).int_prop(TEAM_PROP, 2);
        flow_registry::load(ctx, f);
        wr32(ITEM + 28, 999);
    }
    u32 team() { return gcall<entry::item_definition_team>(ctx, ITEM); }
};

TEST_F(TintedItems, OnlyKindTwoWithoutTheFlagMakesAnItem) {
    // A real run: where team_tinted_item_create gives way to the image's code at start-up, handler_item_ctor is not
    // reached; else it logs once and goes on with 0 here.
    stand_in_placeholder("handler_item_ctor", [](CpuContext& c, u32) {
        g_log.push_back("base " + std::to_string(c.a1()) + " " + std::to_string(c.a2()));
    });
    EXPECT_EQ(gcall<entry::team_tinted_item_create>(ctx, 1u, 0u, 7u), 0u);
    EXPECT_EQ(gcall<entry::team_tinted_item_create>(ctx, 2u, 1u, 7u), 0u);
    EXPECT_TRUE(g_log.empty());
    const u32 item = gcall<entry::team_tinted_item_create>(ctx, 2u, 0x100u, 7u);  // only the low byte counts
    ASSERT_NE(item, 0u);
    EXPECT_EQ(rd32(item), u32{entry::tinted_item_vtable});
    EXPECT_EQ(g_log, std::vector<std::string>{"base 7 2"});
    // A real run: where team_tinted_item_create gives way to the image's code at start-up, handler_item_ctor is not
    // reached; else it logs once and goes on with 0 here.
    stand_in_placeholder("handler_item_ctor", nullptr);
}

TEST_F(TintedItems, TheDefinitionComesFromObjectThenNameThenResource) {
    // Nothing to go by: no team.
    EXPECT_EQ(team(), 4u);
    // The model's resource names an entry under the first key.
    wr32(ITEM + 172, MODEL);
    set(MODEL, minst::def, RESOURCE);
    wr32(RESOURCE + 60, BY_RESOURCE);
    EXPECT_EQ(team(), 1u);
    // The name counts only with its search flag, and only when not empty.
    wr32(ITEM + 8, NAME);
    EXPECT_EQ(team(), 1u);
    wr32(ITEM + 16, 1);
    EXPECT_EQ(team(), 2u);
    put_string(NAME + 0x100, "");
    wr32(ITEM + 8, NAME + 0x100);
    EXPECT_EQ(team(), 1u);
    wr32(ITEM + 8, NAME);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    // A followed object comes first; one not in the set, or being removed, is passed over.
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    put_word(OBJ, OBJ_VT);
    put_word(OBJ_VT - 12, OBJ_BASE);
    set(OBJ + OBJ_BASE, oroot::id, 55u);
    set(OBJ + OBJ_BASE, oroot::ref_category, KEY_A);
    set(OBJ + OBJ_BASE, oroot::ref_name, BY_OBJECT);
    ASSERT_TRUE(id_table_push(ctx, entry::shared_objects_by_id, OBJ, 55));
    wr32(ITEM + 28, 56);
    EXPECT_EQ(team(), 2u);
    wr32(ITEM + 28, 55);
    EXPECT_EQ(team(), 3u);
    set(OBJ + OBJ_BASE, oroot::flags, oroot::REMOVING);
    EXPECT_EQ(team(), 2u);
}

TEST_F(TintedItems, UpdateStepsTheBasePushesTheVectorAndTints) {
    // A real run: where team_tinted_item_update gives way to the image's code at start-up, handler_item_step is not
    // reached; else it logs once and goes on with 0 here.
    stand_in_placeholder("handler_item_step", [](CpuContext&, u32) { g_log.push_back("step"); });
    const u32 release = guest_entry_address(entry::palette_variant_release);
    gcall<entry::team_tinted_item_update>(ctx, ITEM);  // no model: the base step alone
    EXPECT_EQ(g_log, std::vector<std::string>{"step"});
    wr32(ITEM + 172, MODEL);
    set(MODEL, minst::def, RESOURCE);
    wr32(RESOURCE + 60, BY_RESOURCE);
    wrf(ITEM + 156, 1.0f);
    wrf(ITEM + 160, 2.0f);
    wrf(ITEM + 164, 3.0f);
    // Without flag bit 2 the vector stays; the team-1 tint drops the old palette.
    set(MODEL, minst::callback_word, 0x0900A000u);
    set(MODEL, minst::callback_release, release);
    gcall<entry::team_tinted_item_update>(ctx, ITEM);
    EXPECT_EQ(rdf(MODEL + minst::push_vector), 0.0f);
    EXPECT_EQ(get(MODEL, minst::callback_word), 0u);
    wr32(ITEM + 132, 1u << 2);
    gcall<entry::team_tinted_item_update>(ctx, ITEM);
    EXPECT_EQ(rdf(MODEL + minst::push_vector), 1.0f);
    EXPECT_EQ(rdf(MODEL + minst::push_vector + 4), 2.0f);
    EXPECT_EQ(rdf(MODEL + minst::push_vector + 8), 3.0f);
    // A model without a resource is left alone after the base step.
    set(MODEL, minst::def, 0u);
    wr32(ITEM + 156, f2u(9.0f));
    gcall<entry::team_tinted_item_update>(ctx, ITEM);
    EXPECT_EQ(rdf(MODEL + minst::push_vector), 1.0f);
    EXPECT_EQ(g_log.size(), 4u);
    // A real run: where team_tinted_item_update gives way to the image's code at start-up, handler_item_step is not
    // reached; else it logs once and goes on with 0 here.
    stand_in_placeholder("handler_item_step", nullptr);
}

TEST_F(TintedItems, TheSwitchNodeVariantGetsItsStartValues) {
    u32 seen = 0;
    static u32* seen_at = nullptr;
    seen_at = &seen;
    // A real run: where switch_node_variant_ctor gives way to the image's code at start-up, switch_node_ctor is not
    // reached; else it logs once and goes on with 0 here.
    stand_in_placeholder("switch_node_ctor", [](CpuContext& c, u32) {
        *seen_at = c.a1();
        guest_fill(c.a0(), 0xEE, 244);
    });
    entry::switch_variant_start_value.set(0.5f);
    const u32 node = gcall<entry::switch_node_variant_create>(ctx, 0x1234u);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(seen, 0x1234u);
    EXPECT_EQ(rd32(node), u32{entry::flow_service_a_vtable});
    EXPECT_EQ(rd32(node + 220), 63u);
    EXPECT_EQ(rd8(node + 224), 0u);
    EXPECT_EQ(rd8(node + 225), 1u);
    EXPECT_EQ(rdf(node + 228), 0.5f);
    EXPECT_EQ(rd32(node + 232), 1u);
    EXPECT_EQ(rd32(node + 236), 0u);
    EXPECT_EQ(rd32(node + 240), 0u);
    EXPECT_EQ(rd8(node + 4), 0xEEu);  // the base's part is the base's
    // A real run: where switch_node_variant_ctor gives way to the image's code at start-up, switch_node_ctor is not
    // reached; else it logs once and goes on with 0 here.
    stand_in_placeholder("switch_node_ctor", nullptr);
}
}  // namespace
}  // namespace players_tinted_items_unit_test
