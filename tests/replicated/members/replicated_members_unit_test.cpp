// The members that read their classes' words: the goal base's team under the current mode, the
// side object's two values, and its late step; and the logic-side creators, each reached through
// its class's registry-A record as the level loader reaches it.
#include <string>
#include "tests/support/image_table.h"
#include <vector>

#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/members/entries.h"
#include "game/replicated/objectives/emplacement.h"
#include "game/replicated/objectives/entries.h"
#include "game/replicated/objectives/goal_base.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_members_unit_test {
namespace {
constexpr u32 OBJ = 0x09B90000u, VT = 0x09B90400u, FN = 0x09B90800u;
std::vector<std::string> g_log;

class MembersTest : public GuestFixture {};

TEST_F(MembersTest, TheGoalBasesTeamIsItsSidesCodeUnderTheCurrentMode) {
    guest_fill(OBJ, 0, 0x100);
    for (const i32 mode : {0, 1}) {
        entry::global_mode_word.set(mode);
        for (const u32 side : {0u, 1u, 2u, 7u}) {
            wr32(OBJ + wobj::size, side);
            EXPECT_EQ(gcall<entry::goal_base_team_relation>(ctx, OBJ), gcall<entry::team_code_for_side>(ctx, side, 2u))
                << mode << " " << side;
        }
    }
    entry::global_mode_word.set(1);
    wr32(OBJ + wobj::size, 1u);
    EXPECT_EQ(gcall<entry::goal_base_team_relation>(ctx, OBJ), 3u);
}

TEST_F(MembersTest, TheSideObjectGivesItsTwoValuesAndRunsTheWorldObjectsLateStep) {
    guest_fill(OBJ, 0, 0x100);
    put_float(OBJ + wobj::size + 4, 12.5f);
    put_float(OBJ + wobj::size + 8, -3.0f);
    gcall<entry::side_object_value_a>(ctx, OBJ);
    EXPECT_EQ(ctx.getf(0), 12.5f);
    gcall<entry::side_object_value_b>(ctx, OBJ);
    EXPECT_EQ(ctx.getf(0), -3.0f);

    g_log.clear();
    put_word(OBJ, VT);
    put_word(VT + wobj::vslot::after_flush.bytes, FN);
    register_double(FN, [](CpuContext& c, u32) { g_log.push_back("after flush " + std::to_string(c.a1())); });
    gcall<entry::side_object_flush_pending>(ctx, OBJ);
    EXPECT_EQ(g_log, std::vector<std::string>{"after flush 1"});
}

// The logic-side classes whose registry-A creators live with them or here. Their class tables and
// table-of-tables are the image's data, whose place no rule can find (their users have no known
// entry): the fixture stands each in at its place and fills it with tables of the test's own.
struct LogicClass {
    const char* name;
    u16 type;
    const GuestEntry* statics_ctor;
    const GuestEntry* statics_dtor;
    const GuestEntry* destroy;
    u32 ctable, vtt, sim_ctable, table;
    u32 sim_at, object_at;
};
// The carried-object home keeps its layout to itself: its parts lie where its table says.
constexpr u32 HOME_SIM_AT = 60, HOME_OBJECT_AT = 140;
const LogicClass LOGIC_CLASSES[] = {
    {"supply", 0x8010, &entry::supply_logic_statics_ctor, &entry::supply_logic_statics_dtor, &entry::supply_logic_delete,
     image_data_stand_in(entry::supply_logic_ctable), image_data_stand_in(entry::supply_logic_vtt), image_data_stand_in(entry::supply_logic_sim_ctable), entry::supply_logic_table, suplogic::SIM_AT,
     suplogic::OBJECT_AT},
    {"healing", 0x800F, &entry::healing_logic_statics_ctor, &entry::healing_logic_statics_dtor, &entry::healing_logic_delete,
     image_data_stand_in(entry::healing_logic_ctable), image_data_stand_in(entry::healing_logic_vtt), image_data_stand_in(entry::healing_logic_sim_ctable), entry::healing_logic_table, heallogic::SIM_AT,
     heallogic::OBJECT_AT},
    {"goal base", 0x8017, &entry::goal_base_logic_static_init_ctor, &entry::goal_base_logic_static_init_dtor, &entry::goal_base_logic_delete,
     image_data_stand_in(entry::goal_base_logic_ctable), 0, image_data_stand_in(entry::goal_base_logic_sim_ctable), entry::goal_base_logic_table, goallogic::SIM_AT,
     goallogic::OBJECT_AT},
    {"carried-object home", 0x8019, &entry::carried_object_home_statics_ctor, &entry::carried_object_home_statics_dtor,
     &entry::carried_object_home_delete, image_data_stand_in(entry::carried_object_home_ctable), image_data_stand_in(entry::carried_object_home_vtt),
     image_data_stand_in(entry::carried_object_home_sim_ctable), entry::carried_object_home_table, HOME_SIM_AT, HOME_OBJECT_AT},
};

constexpr u32 C = 0x09BA0000u, FN_NOOP = C, FN_POS = C + 0x10, FN_ROT = C + 0x20, FN_ONE = C + 0x30, FN_LOADED = C + 0x40;
constexpr u32 PLACE = C + 0x100, CLASS_TABLES = C + 0x1000;
std::vector<u32> g_loaded;

class MembersCreatorsTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_loaded.clear();
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::emplacement_logic_statics_ctor>(ctx);
        // The logic classes' tables of the image, which this test gives no words: zeros at their
        // stand-in places.
        for (const ImageData* d : {&entry::emplacement_logic_sim_ctable, &entry::supply_logic_sim_ctable, &entry::supply_logic_ctable,
                                    &entry::supply_logic_vtt, &entry::healing_logic_sim_ctable, &entry::healing_logic_ctable,
                                    &entry::healing_logic_vtt, &entry::goal_base_logic_sim_ctable, &entry::goal_base_logic_ctable,
                                    &entry::carried_object_home_sim_ctable, &entry::carried_object_home_vtt,
                                    &entry::carried_object_home_ctable})
            image_data_stand_in(*d);
        // The image's descriptors these statics hand over, at their stand-in places.
        for (const ImageData* d : {&entry::supply_logic_descriptor, &entry::healing_logic_descriptor, &entry::goal_base_logic_descriptor,
                                    &entry::carried_object_home_descriptor})
            image_data_stand_in(*d);
        for (const LogicClass& k : LOGIC_CLASSES) gcall_addr(ctx, guest_entry_address(*k.statics_ctor));
        entry::session_game_type.set(0);
        entry::goal_base_delivery_radius.set(4.0f);
        entry::goal_base_health.set(50.0f);
        entry::carried_object_home_health.set(75.0f);
        entry::carried_object_home_value_a.set(1.5f);
        entry::carried_object_home_value_b.set(2.5f);
        register_double(FN_NOOP, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_ONE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(FN_POS, [](CpuContext& c, u32) { c.v0() = PLACE; });
        register_double(FN_ROT, [](CpuContext& c, u32) { c.v0() = PLACE + 0x10; });
        register_double(FN_LOADED, [](CpuContext& c, u32) { g_loaded.push_back(c.a0()); });
        // Each class's three tables (own, simulation part, game object) as the image lays them out.
        u32 at = CLASS_TABLES;
        for (const LogicClass& k : LOGIC_CLASSES) {
            const u32 vt = at + 0x100, svt = at + 0x300, gvt = at + 0x500;
            at += 0x800;
            put_word(vt - 12, k.sim_at);
            put_word(vt - 16, k.object_at);
            put_word(vt + 0x68, FN_NOOP);
            put_word(svt - 12, k.object_at - k.sim_at);
            for (const u32 slot : {0x10u, 0x2Cu, 0x30u}) put_word(svt + slot, FN_NOOP);
            put_word(svt + 0x14, FN_POS);
            put_word(svt + 0x18, FN_ROT);
            put_word(gvt + 0x3C, FN_ONE);
            put_word(gvt + VT_INIT_FROM_LOADER.bytes, FN_LOADED);
            put_words(k.ctable, {vt, svt, gvt});
            put_words(k.sim_ctable, {svt, gvt});
            if (k.vtt == image_data_stand_in(entry::carried_object_home_vtt)) put_words(k.vtt, {vt, svt, gvt});
            else if (k.vtt != 0) put_words(k.vtt, {vt, vt, svt, gvt, svt, gvt});
        }
        guest_fill(PLACE, 0, 0x40);
        for (u32 i = 0; i < 9; ++i) put_float(PLACE + 0x10 + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    }
    void TearDown() override {
        for (const LogicClass& k : LOGIC_CLASSES) gcall_addr(ctx, guest_entry_address(*k.statics_dtor));
        gcall<entry::emplacement_logic_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
};

// The loader asks registry A for the type and runs its creator with the id; the creator hands
// back the game object part of a whole object of the class, which sits in its class's table.
TEST_F(MembersCreatorsTest, EachCreatorMakesAWholeObjectOfItsClassInItsTable) {
    u32 id = 6000;
    for (const LogicClass& k : LOGIC_CLASSES) {
        SCOPED_TRACE(k.name);
        g_loaded.clear();
        const u32 rec = gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_a>(ctx), u32{k.type});
        ASSERT_NE(rec, 0u);
        ASSERT_EQ(gcall<entry::type_id_create_a>(ctx, u32{k.type}, id, 0u), 1u);
        ASSERT_EQ(g_loaded.size(), 1u);
        const u32 root = g_loaded[0], obj = root - k.object_at;
        EXPECT_EQ(get(root, oroot::type_id), k.type);
        EXPECT_EQ(get(root, oroot::id), id);
        EXPECT_EQ(rsim_object_part(obj), root);
        EXPECT_EQ(rsim_sim_part(obj), obj + k.sim_at);
        EXPECT_EQ(id_table_find(k.table, id, true, rsim::TABLE_FLAVOUR), obj);
        // The id 999 asks for a fresh one.
        const u32 fresh_root = gcall_addr(ctx, get(rec, typerec::a_create), OBJECT_ID_NONE);
        const u32 fresh_id = get(fresh_root, oroot::id);
        EXPECT_NE(fresh_id, OBJECT_ID_NONE);
        EXPECT_NE(fresh_id, id);
        EXPECT_EQ(id_table_find(k.table, fresh_id, true, rsim::TABLE_FLAVOUR), fresh_root - k.object_at);
        for (const u32 o : {obj, fresh_root - k.object_at}) gcall_addr(ctx, guest_entry_address(*k.destroy), o);
        EXPECT_EQ(get(k.table, idtab::count), 0u);
        ++id;
    }
}

}  // namespace
}  // namespace replicated_members_unit_test
