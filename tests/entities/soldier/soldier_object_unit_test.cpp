// The on-foot soldier: construction with and without a component host (the components, their
// edges and the host's enterable set, the tables, the effect references and the tunables with
// the fog limit), both destructors, the heading taken from a rotation, and the aim clearance test
// with its cached answer.
#include <gtest/gtest.h>
#include <map>
#include <cmath>
#include <utility>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/entities/voice/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/components/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/console/input/input.h"
#include "game/console/input/input_mapping.h"
#include "game/console/input/entries.h"
#include "game/engine/fog_settings.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_control.h"
#include "game/flow/level/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/objects/placed.h"
#include "game/objects/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/text/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/flow/save/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/rotation.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"
#include "tests/flow/registry_file.h"
#include "tests/shell/shell_test_util.h"
#include "tests/console/input/mapping_image_tables.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/simulation/plane_world.h"
#include "tests/support/image_table.h"
#include "tests/support/standing_body.h"
#include "tests/ui/objects/ui_probe.h"
#include "game/ui/entries.h"
#include "game/ui/core/entries.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_soldier_object_unit_test {
namespace {

using namespace soldier;

constexpr u32 S = 0x09300000u;
// The world-object base's three tables (its own part's, the model part's and the root's, at the
// soldier's offsets).
constexpr u32 WORLD_T = S + 0x100, WORLD_MODEL_T = S + 0x140, WORLD_ROOT_T = S + 0x180;
constexpr u32 FN = S + 0x800;               // code addresses of the soldier's table slots
constexpr u32 FN_POSITION = FN, FN_ANIM_TABLE = FN + 0x10, FN_ROTATION = FN + 0x20, FN_LOOK = FN + 0x30;
constexpr u32 POS = S + 0x900, MAT = S + 0x910;
constexpr u32 ANIM = S + 0xA00;             // an animation table of the test
constexpr u32 PART_T = S + 0xB00;            // the table of every owned part of the test
constexpr u32 FN_PART_DELETE = FN + 0x40;
constexpr u32 ITEM = S + 0xC00;             // the current primary item (its byte +524)
constexpr u32 NODE_T = S + 0x3000;          // the table of the test's model nodes
constexpr u32 FN_NODE_MODEL = S + 0x3100, FN_NODE_FREE = S + 0x3104;  // its code addresses

constexpr u32 EFFECT_KIND = 0xD0CDC21Cu, EFFECT_PROPERTY = 0x63520552u;
constexpr u32 TUNABLE_KIND = 0x000194F7u, TUNABLE_NAME = 0xB8A8CF5Bu, FIRST_TUNABLE = 0xD456B7B8u;

// The eighteen components in table order: id and constructor.
struct Comp {
    u32 id;
    const GuestEntry* ctor;
    bool enterable;  // filed in the host's tree at +4
};
const Comp COMPS[] = {
    {0x86205043u, &entry::death_action_init, false},        {0x0CEFB389u, &entry::cooldown_strike_init, false},
    {0x687C8481u, &entry::anchor_hold_action_init, true},    {0x12D92DF1u, &entry::anchor_reach_action_init, true},
    {0x0031F42Eu, &entry::jump_action_init, true},           {0xF0D48F47u, &entry::air_dash_action_init, false},
    {0x255AFA9Du, &entry::edge_trigger_action_init, true},   {0x9A450832u, &entry::flight_action_init, true},
    {0x08043D02u, &entry::air_jump_action_init, false},      {0x08024941u, &entry::air_directional_action_init, false},
    {0xF56887F6u, &entry::item_strike_init, true},           {0x0035807Du, &entry::input_trigger_action_init, true},
    {0x592829F2u, &entry::turn_around_action_init, true},    {0x5B20CC85u, &entry::reaction_action_init, true},
    {0x9D4A123Cu, &entry::facing_request_action_init, true}, {0xB4843A97u, &entry::tint_effect_action_init, true},
    {0x2B85D92Cu, &entry::halt_action_init, true},           {0x74F66094u, &entry::strike_reaction_init, true},
};

std::vector<std::string> g_log;
// The soldier whose loop sound a destruction note shows (0: none): ", loop on" while its loop
// sound is wanted or playing, ", loop off" once neither is.
u32 g_dying = 0;
std::string loop_note() {
    if (g_dying == 0) return "";
    return rd8(g_dying + soldier::loop_wanted.offset) + rd8(g_dying + soldier::loop_playing.offset) != 0 ? ", loop on" : ", loop off";
}
u32 g_hit_object = 0;
u32 g_casts = 0;
bool g_parts_noted = false;  // whether the dying soldier's first owned part to go was noted

std::string name_of(u32 comp) {
    const u32 id = get(comp, action_comp::id);
    for (u32 i = 0; i < 18; ++i)
        if (COMPS[i].id == id) return "S" + std::to_string(i + 1);
    return "?";
}

class SoldierTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_log.clear();
        g_casts = 0;
        g_hit_object = 0;
        for (u32 off = 0; off < 0x1000; off += 4) put_word(S + off, 0);
        // The image's tables: the virtual bases' offsets before the primary table, the table of
        // tables' two groups, and the soldier's own constants.
        put_word(entry::soldier_vtable - 12, MODEL_AT);
        put_word(entry::soldier_vtable - 16, REPLICATED_AT);
        put_words(entry::soldier_vtt + VTT_BASE_GROUP,
                  {entry::soldier_vtable, WORLD_T, WORLD_MODEL_T, WORLD_ROOT_T, entry::soldier_model_vtable,
                   entry::soldier_replicated_vtable});
        put_word(WORLD_T - 12, MODEL_AT);
        put_word(WORLD_T - 16, REPLICATED_AT);
        put_word(WORLD_MODEL_T - 12, REPLICATED_AT - MODEL_AT);
        model_object_test::vtt_put({entry::soldier_model_vtable, entry::soldier_replicated_vtable,
                                    entry::soldier_vtt + VTT_MODEL_GROUP, MODEL_AT, REPLICATED_AT, size});
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_words(entry::quat_identity, {0, 0, 0, f2u(1.0f)});
        put_float(entry::soldier_scale_default.addr, 0.75f);
        put_float(entry::soldier_idle_start.addr, 4.5f);
        for (u32 i = 0; i < 4; ++i) {
            put_word(entry::soldier_effect_names + 4 * i, 0x5000u + i);
            put_float(entry::soldier_tunable_defaults + 4 * i, 10.0f + (float)i);
        }
        put_float(entry::soldier_aim_interval.addr, 0.5f);
        put_float(entry::soldier_aim_length.addr, 2.0f);
        put_float(entry::soldier_aim_steep_limit.addr, 0.25f);
        put_word(entry::soldier_vtable + controllable::vslot::position.bytes, FN_POSITION);
        put_word(entry::soldier_vtable + vslot::anim_table.bytes, FN_ANIM_TABLE);
        put_words(POS, {f2u(1.0f), f2u(2.0f), f2u(3.0f)});
        register_double(FN_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(FN_ANIM_TABLE, [](CpuContext& c, u32) { c.v0() = 0; });

        // The unbuilt callees the controllable base reaches.
        gcall<entry::radar_file_init_ctor>(ctx);  // the display's list A, as the start-up makes it
        // The voices' class table as the image holds it: its two destroys.
        image_table_put(entry::voice_vtable, {guest_entry_address(entry::entity_voice_destroy), guest_entry_address(entry::entity_voice_delete)});
        // Owned parts of the test go through one deleting destructor; the holder's is the image's.
        // The dying soldier's first part to go notes whether the soldier is still in list A and
        // in the world objects' id table: the parts go after list A is left and before the
        // world-object base takes the soldier out of that table.
        put_word(PART_T + 4, FN_PART_DELETE);
        register_double(FN_PART_DELETE, [](CpuContext& c, u32) {
            const u32 part = c.a0();
            if (g_dying != 0 && !g_parts_noted) {
                g_parts_noted = true;
                const u32 id = root_id(g_dying, Flavour::id_vbase);
                const bool in_a = gcall<entry::object_list_a_contains>(c, id) != 0;
                const bool listed = id_table_find(entry::object_id_table, id, true, Flavour::id_vbase) == g_dying;
                g_log.push_back(std::string("parts go") + (in_a ? ", in list a" : "") + (listed ? "" : ", after the world base") + loop_note());
            }
            gcall<entry::cxx_operator_delete>(c, part);
        });
        put_word(entry::component_holder_vtable + 4, entry::component_holder_delete.addr);
        // The soldier's own unbuilt callees.
        gcall<entry::marker_file_init_ctor>(ctx);  // the display's list B, as the start-up makes it
        register_double(entry::object_list_remove_b.addr, [](CpuContext&, u32) { g_log.push_back("list b out" + loop_note()); });
        // The test's model nodes: none holds a model, and freeing one notes it in the log.
        put_word(NODE_T + anode::vslot::held_model.bytes, FN_NODE_MODEL);
        put_word(NODE_T + anode::vslot::destroy_and_free.bytes, FN_NODE_FREE);
        register_double(FN_NODE_MODEL, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_NODE_FREE, [](CpuContext& c, u32) {
            g_log.push_back("item node freed" + loop_note());
            gcall<entry::cxx_operator_delete>(c, c.a0());
        });
        register_component_doubles(std::make_index_sequence<18>{});
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::soldier_table_construct>(ctx, u32{entry::lod_entity_table}, 3u);
        gcall<entry::controller_file_statics_ctor>(ctx);
        gcall<entry::controllable_static_init_ctor>(ctx);
    }

    // Each constructor double runs the component base (which files the block in the host's full
    // tree) and names its block.
    template <size_t I>
    static void component_ctor(CpuContext& c, u32) {
        const u32 block = c.a0(), host = c.a1();
        gcall<entry::component_base_init>(c, block, host, COMPS[I].id);
        set(block, action_comp::vtable, PART_T);
        g_log.push_back("new " + name_of(block));
    }
    template <size_t... I>
    void register_component_doubles(std::index_sequence<I...>) {
        (register_double(COMPS[I].ctor->addr, component_ctor<I>), ...);
    }

    u32 make(u32 id) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, size);
        guest_fill(o, 0xA5, size);
        entry::creating_object_id.set(id);  // the id a creating message names
        gcall<entry::soldier_init>(ctx, o);
        return o;
    }
    // An idle item in the soldier's first primary slot, the one in hand; its model node is one of
    // the test's, so giving the item up shows in the log.
    u32 carry_item(u32 o) {
        const u32 rec = get(o, carried_items);
        const u32 w = gcall<entry::cxx_operator_new>(ctx, weapon::size);
        guest_fill(w, 0, weapon::size);
        set(w, weapon::model_child, -1);
        set(w, weapon::loop_voice, -1);
        set(w, weapon::carried_voice, -1);
        const u32 n = gcall<entry::cxx_operator_new>(ctx, anode::size);
        guest_fill(n, 0, anode::size);
        set(n, anode::vtable, NODE_T);
        set(w, weapon::node, n);
        wr32(rec + citems::primary_slots, w);
        set(rec, citems::primary_count, u8{1});
        set(rec, citems::current_primary, u8{0});
        return w;
    }
    static std::vector<std::string> only_starting(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& s : g_log)
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
};

TEST_F(SoldierTest, ConstructionBuildsTheComponentGraphAndJoinsItsTables) {
    flow_registry::RegistryFile f;
    f.start(2).type(EFFECT_KIND, 2);
    f.entry(0x5000u, 1).ref_prop(EFFECT_PROPERTY, 0x08D00010u, 0);
    f.entry(0x5002u, 1).ref_prop(EFFECT_PROPERTY, 0x08D00030u, 0);
    f.type(TUNABLE_KIND, 1).entry(TUNABLE_NAME, 1).float_prop(0xCDB308B5u, 7.5f);
    flow_registry::load(ctx, f);
    const u32 o = make(1234);

    // The eighteen in order.
    std::vector<std::string> want;
    for (u32 s = 1; s <= 18; ++s) want.push_back("new S" + std::to_string(s));
    std::vector<std::string> got;
    for (const auto& s : g_log)
        if (s.rfind("new", 0) == 0) got.push_back(s);
    EXPECT_EQ(got, want);
    // Every component in the host's full tree; the enterable ones in the tree at +4 too.
    const u32 host = get(o, controllable::components);
    auto made = [&](u32 s) {
        const u32 n = tree_find(host + compholder::second_components, COMPS[s - 1].id, LINKS_V4, false);
        return n == 0 ? 0u : get(n, ktnode4::value);
    };
    // The thirteen successor edges, each in the own tree of the component it starts from.
    const std::pair<u32, u32> edges[] = {{5, 7},  {5, 6},   {5, 8},  {5, 9},  {9, 7},  {9, 9},  {9, 10},
                                         {10, 10}, {5, 10}, {5, 11}, {6, 11}, {9, 11}, {10, 11}};
    std::map<u32, i32> out_degree;
    for (const auto& [from, to] : edges) {
        SCOPED_TRACE(std::to_string(from) + ">" + std::to_string(to));
        ++out_degree[from];
        const u32 n = tree_find(made(from) + 40, COMPS[to - 1].id, LINKS_V4, false);
        ASSERT_NE(n, 0u);
        EXPECT_EQ(get(n, ktnode4::value), made(to));
    }
    for (const auto& [from, n] : out_degree) EXPECT_EQ(get(made(from) + 40, ktree::count), n) << from;
    for (const Comp& c : COMPS) {
        SCOPED_TRACE(c.id);
        EXPECT_NE(tree_find(host + compholder::second_components, c.id, LINKS_V4, false), 0u);
        EXPECT_EQ(tree_find(host + compholder::components, c.id, LINKS_V4, false) != 0, c.enterable);
    }
    EXPECT_EQ(get(o, word16), 0u);

    // The parts and the tables.
    EXPECT_EQ(get(o, world_obj::vtable), entry::soldier_vtable);
    EXPECT_EQ(get(o, model_vtable), entry::soldier_model_vtable);
    EXPECT_EQ(get(o, replicated_vtable), entry::soldier_replicated_vtable);
    EXPECT_EQ(get(o, type_id), TYPE_ID);
    EXPECT_EQ(get(o, class_word), CLASS_WORD);
    EXPECT_EQ(get(entry::lod_entity_table, idtab::count), 1u);
    EXPECT_EQ(gcall<entry::object_list_b_contains>(ctx, 1234u), 1u) << "the soldier joined list B";
    EXPECT_NE(id_table_find(entry::lod_entity_table, 1234, true, Flavour::id_vbase), 0u);
    EXPECT_EQ(rd32(get(o, carried_items) + 128), o);

    // A few defaults that stand for their kinds: the image's identity, scale and timer.
    for (u32 i = 0; i < 9; ++i) {
        EXPECT_EQ(rdf(o + heading + 4 * i), i % 4 == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(rdf(o + aim_matrix + 4 * i), i % 4 == 0 ? 1.0f : 0.0f);
    }
    EXPECT_EQ(rdf(o + scales + 12), 0.75f);
    EXPECT_EQ(rdf(o + pitch_smoothed + 8), 0.75f);
    EXPECT_EQ(rdf(o + pitch_smoothed + 4), 0.0f);
    EXPECT_EQ(get(o, idle_timer), 4.5f);
    EXPECT_EQ(rdf(o + orientation + 12), 1.0f);
    EXPECT_EQ(get(o, loop_voice), -1);
    EXPECT_EQ(get(o, idle_choice), OBJECT_ID_NONE);
    EXPECT_EQ(get(o, state_flags), 0u);

    // Effects: the entries the registry holds give their reference, the others 0.
    const u32 refs[] = {0x08D00010u, 0, 0x08D00030u, 0};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(o + effect_refs + 4 * i), refs[i]) << i;
    // Tunables: the property found, else the image's default.
    const float tunables[] = {10.0f, 7.5f, 12.0f, 13.0f};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(o + 232 + 4 * i), tunables[i]) << i;
}

TEST_F(SoldierTest, WithoutAHostNoComponentButEverythingElse) {
    flow_registry::RegistryFile f;
    f.start(1).type(EFFECT_KIND, 1).entry(0x5001u, 1).ref_prop(EFFECT_PROPERTY, 0x08D00020u, 0);
    flow_registry::load(ctx, f);
    // The base's own holder allocation: the host is taken away before the soldier's step runs.
    register_double(entry::sound_stream_holder_init.addr, [](CpuContext& c, u32) {
        wr32(c.a0(), PART_T);
        set(c.a1(), controllable::components, 0u);
    });
    const u32 o = make(55);
    EXPECT_EQ(get(o, controllable::components), 0u);
    EXPECT_TRUE(only_starting("new").empty());
    EXPECT_TRUE(only_starting("S").empty());
    EXPECT_EQ(get(o, word16), 0u);
    EXPECT_NE(get(o, carried_items), 0u);
    EXPECT_EQ(get(entry::lod_entity_table, idtab::count), 1u);
    EXPECT_EQ(gcall<entry::object_list_b_contains>(ctx, 55u), 1u) << "the soldier joined list B";
    EXPECT_EQ(rd32(o + effect_refs + 4), 0x08D00020u);
    EXPECT_EQ(rdf(o + 232), 10.0f);
}

TEST_F(SoldierTest, FogLimitsTheFirstTunableOnlyWhileOn) {
    struct Case {
        const char* what;
        u8 fog_on;
        float property, far, stored;
    };
    const Case cases[] = {
        {"fog off", 0, 500.0f, 100.0f, 500.0f},
        {"above the far distance", 1, 500.0f, 100.0f, 100.0f},
        {"below it", 1, 50.0f, 100.0f, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flow_registry::RegistryFile f;
        f.start(1).type(TUNABLE_KIND, 1).entry(TUNABLE_NAME, 1).float_prop(FIRST_TUNABLE, c.property);
        flow_registry::load(ctx, f);
        set(u32{entry::fog_settings}, fog::on, c.fog_on);
        entry::fog_far.set(c.far);
        EXPECT_EQ(rdf(make(77) + 232), c.stored);
    }
}

TEST_F(SoldierTest, DestructorsRunEveryBaseInOrder) {
    for (const bool deleting : {false, true}) {
        for (const bool with_items : {true, false}) {
            SCOPED_TRACE(std::string(deleting ? "delete" : "dtor") + (with_items ? ", items" : ", no items"));
            const u32 o = make(900);
            if (with_items) carry_item(o);
            if (!with_items) {
                gcall<entry::cxx_operator_delete>(ctx, get(o, carried_items));
                set(o, carried_items, 0u);
            }
            ASSERT_EQ(id_table_find(entry::object_id_table, 900, true, Flavour::id_vbase), o);
            gcall<entry::object_list_add_a>(ctx, o);  // the display's list A, as joining the world files it
            ASSERT_EQ(gcall<entry::object_list_a_contains>(ctx, 900u), 1u);
            set(o, world_obj::vtable, 0u);  // the destructor puts the soldier's own tables back
            // Its loop sound is wanted and playing (no voice holds it): the destructor stops it
            // after leaving list B and before the items go.
            set(o, soldier::loop_wanted, u8{1});
            set(o, soldier::loop_playing, u8{1});
            set(o, soldier::loop_voice, -1);
            g_dying = o;
            g_parts_noted = false;
            g_log.clear();
            if (deleting)
                gcall<entry::soldier_delete>(ctx, o);
            else
                gcall<entry::soldier_dtor>(ctx, o);
            g_dying = 0;
            std::vector<std::string> want = {"list b out, loop on"};
            if (with_items) want.push_back("item node freed, loop off");
            want.push_back("parts go, loop off");
            EXPECT_EQ(g_log, want);
            EXPECT_EQ(gcall<entry::object_list_a_contains>(ctx, 900u), 0u);
            EXPECT_EQ(id_table_find(entry::object_id_table, 900, true, Flavour::id_vbase), 0u) << "the world base ran last";
            EXPECT_EQ(id_table_find(entry::lod_entity_table, 900, false, Flavour::id_vbase), 0u);
            if (!deleting) {
                EXPECT_EQ(get(o, replicated_sub_vtable), entry::replicated_sub_base_vtable);
                gcall<entry::cxx_operator_delete>(ctx, o);
            }
        }
    }
}

TEST_F(SoldierTest, HeadingKeepsTheYawAlone) {
    struct Case {
        const char* what;
        float m[9];
        float want[9];
    };
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"straight up", {0.3f, 0.4f, 0.9f, 0.2f, 0.1f, -1.0f, 0.7f, 0.6f, 0.1f}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"yaw 90", {0, 0, 1, 0, 1, 0, -1, 0, 0}, {0, 0, 1, 0, 1, 0, -1, 0, 0}},
    };
    const u32 o = make(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (u32 i = 0; i < 9; ++i) {
            put_float(MAT + 4 * i, c.m[i]);
            put_float(o + heading + 4 * i, 9.0f);
        }
        put_float(o + aim_matrix, 5.0f);
        gcall<entry::soldier_set_heading_from>(ctx, o, MAT);
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(o + heading + 4 * i), c.want[i], 1e-6f) << i;
        EXPECT_EQ(rdf(o + aim_matrix), 5.0f);  // only the heading is written
    }
}

// The casts run for real: a level of one quad of the world mesh and one listed object whose
// own ray test reports the id the case names.
constexpr u32 RAY_OBJ = S + 0x1100, RAY_OVT = S + 0x1200, RAY_RVT = S + 0x1300, RAY_ROOT_AT = 0x40;
constexpr u32 RAY_OBJ_ID = 4321;
constexpr u32 FN_TAKES = FN + 0xA0, FN_RAY = FN + 0xB0;
u32 g_object_tests = 0;

// The world mesh as one part holding one quad with these corners (the first triangle, corners
// 0 1 2, gives the hit's normal).
void quad_world(CpuContext& ctx, const Vec3 (&c)[4]) {
    const auto alloc = [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); };
    const u32 mesh = entry::sim_world_mesh;
    guest_fill(mesh, 0, simwmesh::size);
    Vec3 lo = c[0], hi = c[0];
    for (const Vec3& v : c) {
        lo = Vec3{std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z)};
        hi = Vec3{std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z)};
    }
    const u32 parts = alloc(simwpart::size), quads = alloc(simwmesh::QUAD_BYTES), verts = alloc(simwmesh::VERTEX_BYTES * 4);
    const u32 surfaces = alloc(2), materials = alloc(2), features = alloc(4);
    guest_fill(parts, 0, simwpart::size);
    guest_fill(features, 0, 4);
    set(mesh, simwmesh::parts, parts), set(mesh, simwmesh::part_count, 1u);
    set(mesh, simwmesh::quads, quads), set(mesh, simwmesh::quad_count, 1u);
    set(mesh, simwmesh::vertices, verts), set(mesh, simwmesh::vertex_count, 4u);
    set(mesh, simwmesh::surfaces, surfaces), set(mesh, simwmesh::surface_count, 1u);
    set(mesh, simwmesh::materials, materials), set(mesh, simwmesh::material_count, 1u);
    set(mesh, simwmesh::quad_features, features);
    geo_test::build_box_tree(parts + simwpart::quad_tree, {{{lo, hi, lo}}}, alloc);
    for (u32 k = 0; k < 4; ++k) {
        vec3_put(verts + simwmesh::VERTEX_BYTES * k, c[k]);
        wr16(quads + 2 * k, (u16)k);
    }
    wr16(surfaces, 0);
    wr16(materials, 9);
    set(mesh, simwmesh::part_tree_nodes, 0u);
    for (u32 w = 0; w < 6; ++w) wr32(mesh + simwmesh::part_tree_box + 4 * w, rd32(parts + simwpart::box + 4 * w));
}

// The aim ray starts at the soldier's position (1, 2, 3) and runs along +z. An upright quad
// across it at z 3.5, facing back, has a level normal; the tilted one has the normal (0, 0.6,
// -0.8); the far one is off the ray.
enum class Wall { none, upright, tilted };
void aim_world(CpuContext& ctx, Wall w) {
    if (w == Wall::upright) {
        const Vec3 c[4] = {{0, 3, 3.5f}, {4, 3, 3.5f}, {4, 1, 3.5f}, {0, 1, 3.5f}};
        quad_world(ctx, c);
    } else if (w == Wall::tilted) {
        const Vec3 c[4] = {{0, 3, 4.25f}, {4, 3, 4.25f}, {4, 1, 2.75f}, {0, 1, 2.75f}};
        quad_world(ctx, c);
    } else {
        const Vec3 c[4] = {{100, 3, 3.5f}, {104, 3, 3.5f}, {104, 1, 3.5f}, {100, 1, 3.5f}};
        quad_world(ctx, c);
    }
}

class SoldierAimTest : public SoldierTest {
protected:
    void SetUp() override {
        SoldierTest::SetUp();
        g_object_tests = 0;
        put_words(entry::vec3_zero, {0, 0, 0});
        // The world cast's constants, with the values their roles call for.
        const std::pair<const GuestVar<float>*, float> cast_consts[] = {
            {&entry::ray_margin, 0.0f},          {&entry::tri_centroid_scale, 1.0f / 3.0f},
            {&entry::tri_parallel_hi, 1e-6f},    {&entry::tri_parallel_lo, -1e-6f},
            {&entry::tri_miss_value, -1.0f},     {&entry::tri_bound, 1.0f},
            {&entry::box_candidate_start, -1.0f}, {&entry::box_dir_low, 0.0f},
            {&entry::box_numerator, 1.0f},       {&entry::box_dir_high, 0.0f},
            {&entry::boxtree_up_y, 1.0f},        {&entry::boxtree_ray_scale, 1.0f / 127.0f},
            {&entry::boxtree_up_scale, 1.0f / 127.0f},
        };
        for (const auto& [var, v] : cast_consts) var->set(v);
        // The limit is the tilted quad's normal height as the cast works it out (6 / 10).
        put_float(entry::soldier_aim_steep_limit.addr, 6.0f * (1.0f / 10.0f));
        aim_world(ctx, Wall::none);
        // The listed object: it takes part in ray queries and reports a hit when the case names one.
        id_table_init(ctx, entry::object_list, 3);
        put_word(RAY_OBJ, RAY_OVT);
        put_word(RAY_OVT - 12, RAY_ROOT_AT);
        put_word(RAY_OBJ + RAY_ROOT_AT, RAY_RVT);
        put_word(RAY_RVT + VT_TAKES_RAY_QUERIES.bytes, FN_TAKES);
        put_word(RAY_OVT + VT_SIM_RAY_TEST.bytes, FN_RAY);
        set(RAY_OBJ + RAY_ROOT_AT, oroot::id, RAY_OBJ_ID);
        register_double(FN_TAKES, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(FN_RAY, [](CpuContext& c, u32) {
            ++g_object_tests;
            if (g_hit_object == 0) return;
            set(c.a2(), qresult::distance, 1.0f);
            set(c.a2(), qresult::object_id, g_hit_object);
        });
        id_table_insert(ctx, entry::object_list, RAY_OBJ, Flavour::shared);
    }
    // Runs the test; g_casts says which cast ran: 1 the world's, 2 the objects', 4 both.
    u32 aim(u32 o) {
        entry::sim_ray_query.set(0u);
        g_object_tests = 0;
        const u32 serial = entry::query_serial.get();
        const u32 answer = gcall<entry::soldier_aim_clear_test>(ctx, o);
        const bool world = entry::sim_ray_query.get() != 0, objects = g_object_tests != 0;
        g_casts = world && objects ? 4u : world ? 1u : objects ? 2u : 0u;
        EXPECT_EQ(entry::query_serial.get() - serial, g_casts != 0 ? 1u : 0u) << "one cast at most";
        return answer;
    }
};

TEST_F(SoldierAimTest, AimTestCastsByTheItemAndCachesItsAnswer) {
    const u32 other = make(42);  // another live soldier
    const u32 stranger = S + 0xE00;
    struct Case {
        const char* what;
        bool items;
        u8 item_bits;
        Wall wall;
        u32 object;
        u32 answer, casts;
        float timer_after;
    };
    const Case cases[] = {
        {"no items", false, 0x30, Wall::none, 0, 1, 0, 0.0f},
        {"item casts nothing", true, 0x0F, Wall::none, 0, 1, 0, 0.5f},
        {"steep surface", true, 0x10, Wall::upright, 0, 0, 1, 0.5f},
        {"surface at the limit", true, 0x10, Wall::tilted, 0, 1, 1, 0.5f},
        {"another soldier", true, 0x20, Wall::none, other, 1, 2, 0.5f},
        {"another object", true, 0x20, Wall::none, stranger, 0, 2, 0.5f},
        {"nothing hit", true, 0x30, Wall::none, 0, 1, 4, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = make(7);
        const u32 rec = get(o, carried_items);
        if (c.items) {
            wr32(rec + items::primary, ITEM);
            wr8(ITEM + items::ITEM_CAST_FLAGS, c.item_bits);
        } else {
            set(o, carried_items, 0u);
        }
        set(o, state_flags, STANCE);
        aim_world(ctx, c.wall);
        g_hit_object = c.object;
        EXPECT_EQ(aim(o), c.answer);
        EXPECT_EQ(g_casts, c.casts);
        EXPECT_EQ(get(o, aim_retest), c.timer_after);
        EXPECT_EQ(get(o, state_flags) & STANCE, STANCE);  // restored
        if (c.items) {
            EXPECT_EQ((get(o, state_flags) & AIM_CLEAR) != 0, c.answer == 1);
            // Inside the interval the cached bit answers, without a cast, though a cast would
            // now give the other answer.
            aim_world(ctx, c.answer == 1 ? Wall::upright : Wall::none);
            g_hit_object = 0;
            EXPECT_EQ(aim(o), c.answer);
            EXPECT_EQ(g_casts, 0u);
        }
        set(o, carried_items, rec);
        gcall<entry::soldier_delete>(ctx, o);
    }
}

TEST_F(SoldierAimTest, AimTestIndexPastTheSlotsMeansNoItem) {
    const u32 o = make(8);
    const u32 rec = get(o, carried_items);
    for (u32 i = 0; i < 12; ++i) wr32(rec + 4 * i, ITEM);
    wr8(ITEM + items::ITEM_CAST_FLAGS, 0x10);
    aim_world(ctx, Wall::upright);  // a cast would find the aim blocked
    set(rec, items::current_primary, u8{200});
    EXPECT_EQ(aim(o), 1u);
    EXPECT_EQ(g_casts, 0u);
}


// The factory and the state accessors, on soldiers the constructor built.
constexpr u32 ITEM2 = S + 0xD00;
constexpr u32 FN_READ = FN + 0x50, FN_RESERVE = FN + 0x60, FN_FINISHED = FN + 0x70, FN_INSTANCE = FN + 0x80;
constexpr u32 FN_POSE = FN + 0x90;
std::vector<float> g_reserve_answers;
u32 g_finished_calls = 0, g_finished_arg = 0, g_pose_calls = 0;

class SoldierAccessorTest : public SoldierTest {
protected:
    void SetUp() override {
        SoldierTest::SetUp();
        g_reserve_answers.clear();
        g_finished_calls = g_finished_arg = g_pose_calls = 0;
        put_word(entry::soldier_vtable + controllable::vslot::read_creation.bytes, FN_READ);
        put_word(entry::soldier_vtable + controllable::vslot::reserve_max.bytes, FN_RESERVE);
        put_word(entry::soldier_vtable + controllable::vslot::component_finished.bytes, FN_FINISHED);
        put_word(entry::soldier_model_vtable + 80, FN_INSTANCE);
        // The creation argument says whether the soldier is steered here.
        register_double(FN_READ, [](CpuContext& c, u32) {
            set(c.a0(), controllable::control_flags, c.a1() != 0 ? controllable::LOCAL_CONTROL : 0u);
        });
        register_double(FN_RESERVE, [](CpuContext& c, u32) {
            const float v = g_reserve_answers.empty() ? 0.0f : g_reserve_answers.front();
            if (!g_reserve_answers.empty()) g_reserve_answers.erase(g_reserve_answers.begin());
            c.setf(0, v);
        });
        register_double(FN_FINISHED, [](CpuContext& c, u32) { ++g_finished_calls, g_finished_arg = c.a1(); });
        register_double(FN_INSTANCE, [](CpuContext& c, u32) { c.v0() = S + 0xE00; });  // a loaded model
        register_double(entry::object_pose_refresh.addr, [](CpuContext&, u32) { ++g_pose_calls; });
        put_float(entry::soldier_fill_full.addr, 1.0f);
        put_float(entry::soldier_recovery_full.addr, 1.0f);
        put_float(entry::soldier_motion_view_range.addr, 30.0f);
        put_float(entry::soldier_default_motion_y.addr, 1.0f);
    }
    // A soldier whose current primary item is ITEM, carrying `carried` primary items.
    u32 with_item(u8 carried) {
        const u32 o = make(5);
        const u32 rec = get(o, carried_items);
        wr32(rec + 4 * 3, ITEM);
        set(rec, items::current_primary, u8{3});
        wr8(rec + 122, carried);
        return o;
    }
};

TEST_F(SoldierAccessorTest, FactoryTakesTheSmallerReserveAndFinishesOnlyALocalSoldier) {
    for (const u32 local : {0u, 1u}) {
        g_reserve_answers = {5.0f, 3.0f};
        g_finished_calls = 0;
        const u32 part = gcall<entry::soldier_create>(ctx, local);
        const u32 o = part - REPLICATED_AT;
        EXPECT_EQ(get(o, world_obj::vtable), entry::soldier_vtable);
        EXPECT_TRUE(g_reserve_answers.empty()) << "the reserve slot is asked twice";
        EXPECT_EQ(get(o, controllable::reserve), 3.0f);
        EXPECT_EQ(g_finished_calls, local);
        if (local) { EXPECT_EQ(g_finished_arg, 1u); }
    }
}

TEST_F(SoldierAccessorTest, ItemWordAnswers) {
    const u32 o = with_item(1);
    struct Case {
        const char* what;
        i32 dividend, divisor;
        u32 want;
    };
    const Case cases[] = {
        {"no divisor keeps the dividend", 17, 0, 17u},
        {"truncates toward zero", -7, 2, (u32)-3},
        {"the overflowing quotient stays the dividend", INT32_MIN, -1, (u32)INT32_MIN},
    };
    for (const Case& k : cases) {
        wr32(ITEM + 120, (u32)k.dividend);
        wr32(ITEM + 112, (u32)k.divisor);
        EXPECT_EQ(gcall<entry::soldier_item_count_quotient>(ctx, o), k.want) << k.what;
    }
    wr32(ITEM + 340, 42);
    EXPECT_EQ(gcall<entry::soldier_current_item_id>(ctx, o), 42u);
    EXPECT_EQ(gcall<entry::soldier_current_item>(ctx, o), ITEM);
    set(get(o, carried_items), items::current_primary, u8{4});  // an empty slot
    EXPECT_EQ(gcall<entry::soldier_current_item_id>(ctx, o), 999u);
    EXPECT_EQ(gcall<entry::soldier_item_count_quotient>(ctx, o), 0u);
}

TEST_F(SoldierAccessorTest, SingleFlagNeedsExactlyOnePrimaryItem) {
    wr8(ITEM + 522, 0x08);
    EXPECT_EQ(gcall<entry::soldier_item_single_flag>(ctx, with_item(1)), 1u);
    EXPECT_EQ(gcall<entry::soldier_item_single_flag>(ctx, with_item(2)), 0u);
    wr8(ITEM + 522, 0xF7);
    EXPECT_EQ(gcall<entry::soldier_item_single_flag>(ctx, with_item(1)), 0u);
}

TEST_F(SoldierAccessorTest, FractionsKeepTheirLimits) {
    const u32 o = with_item(1);
    struct Case {
        const char* what;
        u32 fn;
        float a, b;  // fill and maximum, or time left and length
        float want;
    };
    const Case cases[] = {
        {"fill without a maximum is full", entry::soldier_item_fill_fraction.addr, 0.5f, 0.0f, 1.0f},
        {"fill with a negative maximum is full", entry::soldier_item_fill_fraction.addr, 0.5f, -2.0f, 1.0f},
        {"negative fill is empty", entry::soldier_item_fill_fraction.addr, -1.0f, 4.0f, 0.0f},
        {"fill above its maximum is full", entry::soldier_item_fill_fraction.addr, 9.0f, 4.0f, 1.0f},
        {"fill in range", entry::soldier_item_fill_fraction.addr, 1.0f, 4.0f, 0.25f},
        {"recovery without a length is full", entry::soldier_item_recovery_fraction.addr, 3.0f, 0.0f, 1.0f},
        {"recovery with more left than its length is empty", entry::soldier_item_recovery_fraction.addr, 5.0f, 4.0f, 0.0f},
        {"recovery in range", entry::soldier_item_recovery_fraction.addr, 1.0f, 4.0f, 0.75f},
    };
    for (const Case& k : cases) {
        const bool fill = k.fn == entry::soldier_item_fill_fraction.addr;
        put_float(ITEM + (fill ? 144 : 76), k.a);
        put_float(ITEM + (fill ? 148 : 100), k.b);
        EXPECT_EQ(gcall_addr_f(ctx, k.fn, o), k.want) << k.what;
    }
}

TEST_F(SoldierAccessorTest, AimMatrixRefreshesARemotePoseOncePerFrame) {
    const u32 remote = make(6), local = make(7);
    set(local, controllable::control_flags, controllable::LOCAL_CONTROL);
    entry::frame_count.set(10u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(gcall<entry::soldier_get_aim_matrix>(ctx, remote), remote + aim_matrix);
        EXPECT_EQ(gcall<entry::soldier_get_aim_matrix>(ctx, local), local + aim_matrix);
    }
    EXPECT_EQ(g_pose_calls, 1u);
    entry::frame_count.set(11u);
    gcall<entry::soldier_get_aim_matrix>(ctx, remote);
    EXPECT_EQ(g_pose_calls, 2u);
    EXPECT_EQ(get(remote, refresh_frame), 11u);
}

TEST_F(SoldierAccessorTest, WithoutAModelTheStaticVectorIsBuiltOnce) {
    const u32 o = make(6);
    set(o, controllable::control_flags, controllable::LOCAL_CONTROL);
    register_double(FN_INSTANCE, [](CpuContext& c, u32) { c.v0() = 0; });
    EXPECT_EQ(gcall<entry::soldier_model_state_flag>(ctx, o), 0u);
    const u32 v = gcall<entry::soldier_model_motion_vector>(ctx, o);
    EXPECT_EQ(v, u32{entry::soldier_default_motion});
    EXPECT_EQ(vec3_at(v).x, 0.0f);
    EXPECT_EQ(vec3_at(v).y, 1.0f);
    put_float(entry::soldier_default_motion_y.addr, 5.0f);
    EXPECT_EQ(gcall<entry::soldier_model_motion_vector>(ctx, o), v);
    EXPECT_EQ(vec3_at(v).y, 1.0f) << "built once, not rewritten";
}

// The target-ahead test: the soldier at the origin facing +z, its target somewhere on the map.
constexpr u32 FN_TARGET = FN + 0xA0, FN_CHANNEL = FN + 0xB0, FN_WHERE = FN + 0xC0;
constexpr u32 MAPPING = S + 0xF00, MAPPING_T = S + 0xF40, SELF_POS = S + 0xF80, TARGET_POS = S + 0xF90;
u32 g_self = 0, g_target_id = 999, g_target_calls = 0;
float g_use = 0.0f;

class SoldierTargetAheadTest : public SoldierAccessorTest {
protected:
    void SetUp() override {
        SoldierAccessorTest::SetUp();
        g_target_id = 999;
        g_target_calls = 0;
        g_use = 0.0f;
        put_word(entry::soldier_vtable + controllable::vslot::target_id.bytes, FN_TARGET);
        put_word(entry::soldier_vtable + controllable::vslot::position.bytes, FN_WHERE);
        put_word(entry::soldier_vtable + controllable::vslot::look_matrix.bytes, MAT);
        register_double(FN_TARGET, [](CpuContext& c, u32) { ++g_target_calls, c.v0() = g_target_id; });
        register_double(FN_WHERE, [](CpuContext& c, u32) { c.v0() = c.a0() == g_self ? SELF_POS : TARGET_POS; });
        register_double(MAT, [](CpuContext& c, u32) { c.v0() = MAT + 0x40; });
        for (u32 i = 0; i < 9; ++i) put_float(MAT + 0x40 + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        // The mapping's read of the use channel.
        put_word(MAPPING, MAPPING_T);
        put_word(MAPPING_T + 16, FN_CHANNEL);
        register_double(FN_CHANNEL, [](CpuContext& c, u32) { c.setf(0, c.a1() == 15 ? g_use : 0.0f); });
        put_float(entry::soldier_ahead_facing_z.addr, 2.0f);
        put_float(entry::soldier_ahead_range2.addr, 4.0f);
        put_float(entry::soldier_ahead_cone.addr, 0.8f);
        g_self = make(10);
        make(11);
        set(g_self, controllable::input_mapping, MAPPING);
        put_words(SELF_POS, {0, f2u(7.0f), 0});
    }
};

TEST_F(SoldierTargetAheadTest, AnswersOnlyForATargetCloseInFront) {
    g_target_id = 11;
    put_words(TARGET_POS, {0, 0, f2u(1.0f)});
    EXPECT_EQ(gcall<entry::soldier_target_ahead>(ctx, g_self), 0u) << "no use input, state bit clear";
    EXPECT_EQ(g_target_calls, 0u);

    struct Case {
        const char* what;
        u32 target;
        float x, y, z;
        u32 want;
    };
    const Case cases[] = {
        {"close ahead", 11, 0.0f, 0.0f, 1.0f, 1u},
        {"heights are ignored", 11, 0.0f, -50.0f, 1.0f, 1u},
        {"on the range's edge", 11, 0.0f, 0.0f, 2.0f, 1u},
        {"beyond the range", 11, 0.0f, 0.0f, 2.01f, 0u},
        {"on the cone's edge", 11, 0.6f, 0.0f, 0.8f, 1u},
        {"outside the cone", 11, 0.8f, 0.0f, 0.6f, 0u},
        {"behind", 11, 0.0f, 0.0f, -1.0f, 0u},
        {"at the same spot", 11, 0.0f, 3.0f, 0.0f, 0u},
        {"no target", 999, 0.0f, 0.0f, 1.0f, 0u},
        {"a target not in the table", 12, 0.0f, 0.0f, 1.0f, 0u},
    };
    g_use = 1.0f;
    for (const Case& k : cases) {
        g_target_id = k.target;
        put_words(TARGET_POS, {f2u(k.x), f2u(k.y), f2u(k.z)});
        EXPECT_EQ(gcall<entry::soldier_target_ahead>(ctx, g_self), k.want) << k.what;
    }
    g_use = 0.0f;
    set(g_self, state_flags, get(g_self, state_flags) | IGNORE_805F);
    g_target_id = 11;
    put_words(TARGET_POS, {0, 0, f2u(1.0f)});
    EXPECT_EQ(gcall<entry::soldier_target_ahead>(ctx, g_self), 1u) << "the state bit stands for the use input";

    // The direction to the target is divided by its length: at (0.1, 0, 1.2) its z is
    // 0x1.fe3b4p-1, one step above a product with the reciprocal length, and meets a cone
    // constant of that value.
    put_float(entry::soldier_ahead_cone.addr, 0x1.fe3b4p-1f);
    put_words(TARGET_POS, {f2u(0.1f), 0, f2u(1.2f)});
    EXPECT_EQ(gcall<entry::soldier_target_ahead>(ctx, g_self), 1u) << "divided by the length";
}

// The automatic pitch: the soldier stands at (0, 1, 0), the camera looks along +x, the level is
// one wall across +x (or nothing).
constexpr u32 FN_CONTROLLER = FN + 0xD0, VIEW = S + 0xFC0;
constexpr u32 STAND_BODY = S + 0x6000;  // the soldier's own body
std::vector<float> xyz(Vec3 v) { return {v.x, v.y, v.z}; }

class SoldierAutoPitchTest : public SoldierTargetAheadTest {
protected:
    void SetUp() override {
        SoldierTargetAheadTest::SetUp();
        put_word(entry::soldier_vtable + controllable::vslot::controller_id.bytes, FN_CONTROLLER);
        register_double(FN_CONTROLLER, [](CpuContext& c, u32) { c.v0() = 999; });
        standing_body::give(g_self, STAND_BODY);
        standing_body::stands(STAND_BODY, true);
        put_words(SELF_POS, {0, f2u(1.0f), 0});
        for (u32 i = 0; i < 12; ++i) put_word(VIEW + 4 * i, 0);
        put_float(VIEW + 20, 1.0f);
        entry::view_current.set(VIEW);
        entry::game_delta.set(0.5f);
        const std::pair<const GuestVar<float>*, float> numbers[] = {
            {&entry::soldier_pitch_unit, 1.0f},       {&entry::soldier_pitch_probe_length, 10.0f},
            {&entry::soldier_pitch_sink, 0.5f},       {&entry::soldier_pitch_headroom, 2.0f},
            {&entry::soldier_pitch_dead_zone, 0.1f},  {&entry::soldier_pitch_follow_rate, 1.0f},
            {&entry::soldier_pitch_wrap_lo, -3.14159274f}, {&entry::soldier_pitch_wrap_hi, 3.14159274f},
            {&entry::soldier_pitch_min, -1.0f},       {&entry::soldier_pitch_max, 1.0f},
        };
        for (const auto& [d, v] : numbers) put_float(d->addr, v);
        // The ray kernels' image constants.
        const std::pair<const GuestVar<float>*, float> kernels[] = {
            {&entry::ray_margin, 0.0f},           {&entry::tri_centroid_scale, 1.0f / 3.0f},
            {&entry::tri_parallel_hi, 1e-6f},     {&entry::tri_parallel_lo, -1e-6f},
            {&entry::tri_miss_value, -1.0f},      {&entry::tri_bound, 1.0f},
            {&entry::box_candidate_start, -1.0f}, {&entry::box_dir_low, 0.0f},
            {&entry::box_numerator, 1.0f},        {&entry::box_dir_high, 0.0f},
            {&entry::boxtree_up_y, 1.0f},         {&entry::boxtree_ray_scale, 1.0f / 127.0f},
            {&entry::boxtree_up_scale, 1.0f / 127.0f}, {&entry::boxtest_start, -1.0f},
            {&entry::boxtest_dir_low, 0.0f},      {&entry::boxtest_numerator, 1.0f},
            {&entry::boxtest_dir_high, 0.0f},
        };
        for (const auto& [d, v] : kernels) put_float(d->addr, v);
        set(control_opts::of_player(entry::save_record, 0), control_opts::auto_pitch, u8{1});  // slot 0: automatic pitch on
        walls({});
    }
    void walls(const std::vector<plane_world::Wall>& w) {
        plane_world::build(entry::sim_world_mesh, w, [this](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
        // Ground the probes may meet: the surface class they ask for.
        for (u32 j = 0; j < w.size(); ++j) wr16(get(u32{entry::sim_world_mesh}, simwmesh::surfaces) + 2 * j, 16);
    }
    float pitch(float theta, float rate) {
        ctx.setf(12, theta);
        ctx.setf(13, rate);
        gcall<entry::soldier_auto_pitch>(ctx, g_self);
        return ctx.getf(0);
    }
};

// Directions are divided by their lengths: (0.1, 0, 1.2) comes out with z = 0x1.fe3b4p-1, one step
// above a product with the reciprocal length.
TEST_F(SoldierAutoPitchTest, TheDirectionsAreDividedByTheirLengths) {
    constexpr float UNIT_X = 0x1.54277ep-4f, UNIT_Z = 0x1.fe3b4p-1f;
    // The smoothed direction, left where it is by a follow rate of 0, then made a unit vector.
    put_float(entry::soldier_pitch_follow_rate.addr, 0.0f);
    standing_body::stands(STAND_BODY, false);
    vec3_put(g_self + pitch_smoothed, Vec3{0.1f, 0.0f, 1.2f});
    pitch(0.0f, 0.0f);
    EXPECT_EQ(f2u(rdf(g_self + pitch_smoothed)), f2u(UNIT_X));
    EXPECT_EQ(f2u(rdf(g_self + pitch_smoothed + 8)), f2u(UNIT_Z));
    // The look direction of the first probe: with nothing in the way the probe point ends the
    // probe length along it.
    standing_body::stands(STAND_BODY, true);
    put_float(VIEW + 20, 0.1f);
    put_float(VIEW + 44, 1.2f);
    set(g_self, pitch_phase, 0u);
    pitch(0.0f, 0.0f);
    EXPECT_EQ(f2u(rdf(g_self + pitch_probe + 8)), f2u(10.0f * UNIT_Z));
}

TEST_F(SoldierAutoPitchTest, OptionOffReturnsThePitchAndTouchesNothing) {
    set(control_opts::of_player(entry::save_record, 0), control_opts::auto_pitch, u8{0});
    const Vec3 t0 = vec3_at(g_self + pitch_target), s0 = vec3_at(g_self + pitch_smoothed);
    vec3_put(g_self + pitch_probe, Vec3{7.0f, 8.0f, 9.0f});
    EXPECT_EQ(pitch(0.3f, 1.0f), 0.3f);
    EXPECT_EQ(xyz(vec3_at(g_self + pitch_target)), xyz(t0));
    EXPECT_EQ(xyz(vec3_at(g_self + pitch_smoothed)), xyz(s0));
    EXPECT_EQ(xyz(vec3_at(g_self + pitch_probe)), xyz(Vec3{7.0f, 8.0f, 9.0f}));
    EXPECT_EQ(get(g_self, pitch_phase), 0u);
}

TEST_F(SoldierAutoPitchTest, ProbesAlternateAndAnOpenSkyGivesTheLevelTarget) {
    walls({{4.0f, 1}});
    vec3_put(g_self + pitch_target, Vec3{0.0f, 0.6f, 0.8f});
    pitch(0.0f, 1.0f);
    // The horizontal probe from one unit below the soldier met the wall at x = 4.
    EXPECT_EQ(xyz(vec3_at(g_self + pitch_probe)), xyz(Vec3{4.0f, -0.5f, 0.0f}));
    EXPECT_EQ(get(g_self, pitch_phase), 1u);
    EXPECT_EQ(xyz(vec3_at(g_self + pitch_target)), xyz(Vec3{0.0f, 0.6f, 0.8f})) << "the first probe keeps the target";
    pitch(0.0f, 1.0f);
    EXPECT_EQ(get(g_self, pitch_phase), 0u);
    EXPECT_EQ(xyz(vec3_at(g_self + pitch_target)), xyz(Vec3{0.0f, 0.0f, 1.0f})) << "nothing above the probe point";
    EXPECT_EQ(xyz(vec3_at(g_self + pitch_probe)), xyz(Vec3{4.0f, -0.5f, 0.0f}));

    walls({});
    pitch(0.0f, 1.0f);
    EXPECT_EQ(xyz(vec3_at(g_self + pitch_probe)), xyz(Vec3{10.0f, -0.5f, 0.0f})) << "a miss ends at the probe's length";

    standing_body::stands(STAND_BODY, false);
    vec3_put(g_self + pitch_target, Vec3{0.0f, 0.6f, 0.8f});
    pitch(0.0f, 1.0f);
    EXPECT_EQ(get(g_self, pitch_phase), 1u) << "without the body the phase stays";
    EXPECT_EQ(xyz(vec3_at(g_self + pitch_target)), xyz(Vec3{0.0f, 0.0f, 1.0f}));
}

TEST_F(SoldierAutoPitchTest, TurnsAtItsRateAndStopsAtTheClamp) {
    standing_body::stands(STAND_BODY, false);  // the level target, so the wanted pitch is 0 before the clamp
    vec3_put(g_self + pitch_smoothed, Vec3{0.0f, 0.0f, 1.0f});
    EXPECT_EQ(pitch(0.2f, 0.0f), 0.2f) << "no turn rate keeps the pitch";
    EXPECT_NEAR(pitch(0.2f, 1.0f), 0.0f, 1e-6f) << "a small difference lands on the wanted pitch";
    EXPECT_FLOAT_EQ(pitch(0.9f, 1.0f), 0.4f) << "a large one moves by rate x frame time";
    put_float(entry::soldier_pitch_max.addr, -0.5f);
    EXPECT_FLOAT_EQ(pitch(0.5f, 100.0f), -0.5f);
    put_float(entry::soldier_pitch_min.addr, 0.7f);
    put_float(entry::soldier_pitch_max.addr, 1.0f);
    EXPECT_FLOAT_EQ(pitch(-2.0f, 100.0f), 0.7f);
}

TEST_F(SoldierAutoPitchTest, TheSmoothedDirectionFollowsEachComponentAtItsRate) {
    standing_body::stands(STAND_BODY, false);
    vec3_put(g_self + pitch_smoothed, Vec3{0.0f, 1.0f, 0.0f});
    pitch(0.0f, 1.0f);
    // Each component moved by 0.5 toward (0, 0, 1), then the vector was scaled to length 1.
    const Vec3 s = vec3_at(g_self + pitch_smoothed);
    EXPECT_FLOAT_EQ(s.y, s.z);
    EXPECT_FLOAT_EQ(dot3(s, s), 1.0f);
}

// The control frame on a soldier whose input is not bound yet, and the tunables of its profile.
// The mapping the frame makes carries the image's table of the soldier's mapping class (the
// mapping classes' tables as the image holds them, the base class's at a place of the test's),
// whose name operation (not built) answers an empty name.
u32 g_ticks = 0;
constexpr u32 MAPPING_NAME_FN = S + 0x3300, MAPPING_NAME = S + 0x3310, MAPPING_BASE_TABLE = S + 0x3340;

class SoldierControlTest : public SoldierAutoPitchTest {
protected:
    void SetUp() override {
        SoldierAutoPitchTest::SetUp();
        g_ticks = 0;
        register_double(entry::soldier_random_tick.addr, [](CpuContext&, u32) { ++g_ticks; });
        ui_probe::focused_page(ctx, 0x51u, 1u);  // input held: a page with an id has the focus
        put_float(entry::soldier_control_default_a.addr, 1.5f);
        put_float(entry::soldier_control_default_f.addr, 2.0f);
        put_float(entry::soldier_control_scale_f.addr, 3.0f);
        set(g_self, controllable::input_mapping, 0u);  // a soldier before its first control frame
        put_string(MAPPING_NAME, "");
        register_double(MAPPING_NAME_FN, [](CpuContext& c, u32) { c.v0() = MAPPING_NAME; });
        mapping_image_tables::put(MAPPING_BASE_TABLE, MAPPING_NAME_FN);
    }
};

TEST_F(SoldierControlTest, MakesTheMappingOnceAndStopsWhileTheInputIsUnbound) {
    gcall<entry::soldier_control>(ctx, g_self);
    const u32 m = get(g_self, controllable::input_mapping);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(get(m, imap::vtable), entry::soldier_input_mapping_image_table);
    EXPECT_EQ(g_ticks, 0u) << "no binding: nothing after the first step";
    gcall<entry::soldier_control>(ctx, g_self);
    EXPECT_EQ(get(g_self, controllable::input_mapping), m);
}

TEST_F(SoldierControlTest, TunablesAreReadOnlyForANewProfileKey) {
    // Without layouts the profile key is 0; the registry's profile under key 0 gives one value.
    flow_registry::RegistryFile f;
    f.start(1).type(0xDE3546B6u, 1).entry(0u, 1).float_prop(0x6E6B3925u, 7.5f);
    flow_registry::load(ctx, f);
    wr32(g_self + 360, 1234);
    gcall<entry::soldier_refresh_control_tunables>(ctx, g_self);
    EXPECT_EQ(rd32(g_self + 360), 0u);
    EXPECT_EQ(rdf(g_self + 752), 7.5f);
    EXPECT_EQ(rdf(g_self + 188), 6.0f) << "the default, scaled";
    put_float(g_self + 752, 0.0f);
    gcall<entry::soldier_refresh_control_tunables>(ctx, g_self);
    EXPECT_EQ(rdf(g_self + 752), 0.0f) << "the same key reads nothing";
}

// The whole control frame: every slot of the soldier's table that the look, the action inputs and
// the movement call answers from one double (what it answers set per test), the real mouse-aim
// hooks, a camera record for the aim view.
constexpr u32 SLOTS = S + 0x4000;  // slot n's double runs at SLOTS + n
constexpr u32 CAM = S + 0x1A00, LIMIT = S + 0x1B00, COMPONENT = S + 0x1C00, COMP_T = S + 0x1D00;
constexpr u32 SECOND = S + 0x1E00, NODE = S + 0x1F00;
constexpr u32 FRAME_SLOTS[] = {32, 80, 112, 120, 556, 592, 312, 352, 392, 428, 472, 496, 604, 624, 628, 632, 644, 648, 668, 672, 676, 680, 688};
std::vector<u32> g_slot_calls;
u32 g_slot_v0[1024];
float g_slot_f0[1024];
u32 g_request_local = 0;  // where the last movement request's local vector was
Vec3 g_request{};

void slot_double(CpuContext& c, u32 entry) {
    const u32 n = entry - SLOTS;
    g_slot_calls.push_back(n);
    if (n == 672) g_request = vec3_at(c.a1() + 96);
    if (n == 676) g_request_local = c.a1();
    if (n == 496) set(CAM, camera::mode, c.a1());  // in or out of the aim view
    c.v0() = g_slot_v0[n];
    c.setf(0, g_slot_f0[n]);
}
u32 calls_of(u32 n) { return (u32)std::count(g_slot_calls.begin(), g_slot_calls.end(), n); }

// A bound mapping whose channels hold fixed values (a set without sources keeps them).
constexpr u32 FN_USE = FN + 0xE0;
u32 g_use_calls = 0;

class SoldierMoveTest : public SoldierControlTest {
protected:
    u32 values = 0;
    void SetUp() override {
        SoldierControlTest::SetUp();
        g_use_calls = 0;
        g_slot_calls.clear();
        for (u32& v : g_slot_v0) v = 0;
        for (float& v : g_slot_f0) v = 0.0f;
        for (const u32 n : FRAME_SLOTS) {
            put_word(entry::soldier_vtable + n, SLOTS + n);
            register_double(SLOTS + n, slot_double);
        }
        g_slot_v0[644] = 1;  // on the ground
        g_slot_v0[312] = MAT + 0x40;
        g_slot_v0[668] = MAT + 0x80;
        const std::pair<const GuestVar<float>*, float> numbers[] = {
            {&entry::soldier_pitch_min_default, -1.0f}, {&entry::soldier_pitch_max_default, 1.0f},
            {&entry::soldier_free_pitch_scale, 1.0f},   {&entry::soldier_free_yaw_scale, 1.0f},
            {&entry::soldier_aim_yaw_scale, 1.0f},      {&entry::soldier_look_ease_held, 0.0f},
            {&entry::soldier_look_ease, 0.0f},          {&entry::soldier_yaw_wrap_lo, -3.14159274f},
            {&entry::soldier_yaw_wrap_hi, 3.14159274f}, {&entry::soldier_look_hold_default, 0.75f},
            {&entry::soldier_toggle_pitch_rate, 0.0f},  {&entry::soldier_run_speed_default, 4.0f},
            {&entry::soldier_sprint_speed_default, 9.0f},
        };
        for (const auto& [d, v] : numbers) put_float(d->addr, v);
        set(control_opts::of_player(entry::save_record, 0), control_opts::sensitivity, 1.0f);  // slot 0's sensitivity
        set(g_self, look_rate_scale, 1.0f);
        put_float(g_self + scales, 1.0f);
        mat3_put(g_self + aim_matrix, matrix_from_euler(0.0f, 0.0f, 0.0f));
        set(controllable::model_base_of(g_self), Field<u32, 8>{}, NODE);
        set(g_self, world_obj::sim_handle, 0u);  // no body
        for (u32 i = 0; i < 64; ++i) put_word(NODE + 4 * i, 0);
        set(NODE, tnode::state, tnode::EMPTY);
        guest_fill(CAM, 0, camera::size);
        window_input.mouse_dx = 0;
        window_input.mouse_dy = 0;
        // Empty-handed, the image's factor leaves the movement speed as it is.
        image_table_put(entry::carried_unarmed_speed_factor.addr, {f2u(1.0f)});
        put_word(entry::soldier_vtable + 500, FN_USE);
        register_double(FN_USE, [](CpuContext& c, u32) { g_use_calls += c.a1(); });
        put_float(entry::soldier_move_deadband.addr, 1.0f);
        entry::session_state.set(2);
        set(controllable::model_base_of(g_self), mobj::level, 100.0f);
        gcall<entry::soldier_control>(ctx, g_self);  // makes the mapping
        const u32 m = get(g_self, controllable::input_mapping);
        const u32 block = gcall<entry::cxx_operator_new>(ctx, 4 + bset::size);
        wr32(block, 1);
        const u32 bs = block + 4;
        guest_fill(bs, 0, bset::size);
        values = gcall<entry::cxx_operator_new>(ctx, 4 * 32);
        guest_fill(values, 0, 4 * 32);
        set(bs, bset::channel_count, 32u);
        set(bs, bset::values, values);
        set(m, imap::layouts, bs);
        set(m, imap::layout_count, 1);
        set(m, imap::current_layout, 0);
    }
    void TearDown() override {
        window_input.mouse_captured = 0;
        window_input.focused = 0;
        SoldierControlTest::TearDown();
    }
    void channel(u32 c, float v) { put_float(values + 4 * c, v); }
    // The frame's move vector, left in its stack words (sp + 0 of the 1008-byte frame).
    Vec3 frame_move() {
        const u32 sp = ctx.r[R_SP];
        gcall<entry::soldier_control>(ctx, g_self);
        return vec3_at(sp - 1008);
    }
};

TEST_F(SoldierMoveTest, MoveRequestIsCutToUnitLengthAndBlockedTowardTheTarget) {
    struct Case {
        const char* what;
        float x, z;
        bool target_ahead;
        float want_x, want_z;
    };
    const Case cases[] = {
        {"a small deflection passes", 0.3f, 0.4f, false, 0.3f, 0.4f},
        {"a full one is cut to unit length", 3.0f, 4.0f, false, 0.6f, 0.8f},
        // Divided by the length: z comes to 0x1.fe3b4p-1, one step above a product with the
        // reciprocal length.
        {"each component is divided by the length", 0.1f, 1.2f, false, 0x1.54277ep-4f, 0x1.fe3b4p-1f},
        {"forward into the target is blocked", 0.0f, 0.5f, true, 0.0f, 0.0f},
        {"backing away from it passes", 0.2f, -0.5f, true, 0.2f, -0.5f},
    };
    g_target_id = 11;
    put_words(TARGET_POS, {0, 0, f2u(1.0f)});
    for (const Case& k : cases) {
        channel(5, k.x);
        channel(4, k.z);
        set(g_self, state_flags, k.target_ahead ? get(g_self, state_flags) | IGNORE_805F : get(g_self, state_flags) & ~IGNORE_805F);
        const Vec3 m = frame_move();
        EXPECT_FLOAT_EQ(m.x, k.want_x) << k.what;
        EXPECT_EQ(m.y, 0.0f) << k.what;
        EXPECT_FLOAT_EQ(m.z, k.want_z) << k.what;
        if (k.x == 0.1f) {
            EXPECT_EQ(f2u(m.z), f2u(k.want_z)) << k.what;
        }
    }
}

TEST_F(SoldierMoveTest, UseButtonKeepsLastFrameAndNoHealthReadsNothing) {
    const u32 held = 0x4000, before = 0x10000;
    channel(15, 1.0f);
    frame_move();
    EXPECT_EQ(get(g_self, controllable::control_flags) & (held | before), held);
    EXPECT_EQ(g_use_calls, 1u);
    channel(15, 0.0f);
    frame_move();
    EXPECT_EQ(get(g_self, controllable::control_flags) & (held | before), before);
    EXPECT_EQ(g_use_calls, 1u);

    set(controllable::model_base_of(g_self), mobj::level, 0.0f);
    channel(15, 1.0f);
    channel(4, 1.0f);
    set(g_self, state_flags, get(g_self, state_flags) | IGNORE_805F);
    g_target_id = 999;
    g_target_calls = 0;
    EXPECT_EQ(xyz(frame_move()), xyz(Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(g_target_calls, 1u) << "only the interaction check asks for the target: no target-ahead test";
    EXPECT_EQ(get(g_self, controllable::control_flags) & (held | before), before) << "no use button read";

    // Health that is not a number is not at or below 0: the axes are read.
    set(controllable::model_base_of(g_self), mobj::level, std::nanf(""));
    channel(15, 0.0f);
    channel(4, 0.5f);
    set(g_self, state_flags, get(g_self, state_flags) & ~IGNORE_805F);
    EXPECT_EQ(xyz(frame_move()), xyz(Vec3{0.0f, 0.0f, 0.5f}));
}


class SoldierFrameTest : public SoldierMoveTest {
protected:
    void mouse(i32 dx, i32 dy) {
        shell_test::configure([](RuntimeSettings& s) { s.mode = MOUSE_AIM; });
        window_input.mouse_captured = 1;
        window_input.focused = 1;
        window_input.mouse_dx = dx;
        window_input.mouse_dy = dy;
    }
    void aim_view(bool on) {
        set(g_self, controllable::view_object, CAM);
        set(CAM, camera::mode, on ? 1u : 0u);
    }
    Vec3 look() { return euler_from_matrix(mat3_at(g_self + aim_matrix)); }
    void set_look(float pitch, float yaw) { mat3_put(g_self + aim_matrix, matrix_from_euler(pitch, yaw, 0.0f)); }
    void frame() {
        g_slot_calls.clear();
        gcall<entry::soldier_control>(ctx, g_self);
    }
};

constexpr float MOUSE_RAD = 15.0f * 0.017453292f / 100.0f;  // per count at the default aim speed

TEST_F(SoldierFrameTest, FreeViewTakesStickAndMouseAndKeepsTheAutomaticPitchOff) {
    channel(0, 0.2f);  // yaw: 0.5 s x 0.2
    mouse(100, 0);
    set(g_self, look_hold, -1.0f);
    frame();
    EXPECT_NEAR(look().y, 0.1f + 100 * MOUSE_RAD, 1e-5f);
    EXPECT_EQ(get(g_self, look_hold), 0.25f) << "the hook raises the hold time while the mouse aims";
    EXPECT_NE(get(g_self, state_flags) & 0x200000u, 0u) << "the look was free";

    channel(0, 0.0f);
    set(g_self, look_hold, 0.0f);
    const float yaw = look().y;
    frame();
    EXPECT_EQ(get(g_self, look_hold), 0.25f) << "even without counts";
    EXPECT_NEAR(look().y, yaw, 1e-6f);
}

TEST_F(SoldierFrameTest, AimViewScalesStickAndMouseByTheLimitAndForwardLooksUp) {
    aim_view(true);
    set(g_self, Field<u32, 56>{}, LIMIT);
    wr8(LIMIT, 1);
    put_float(LIMIT + 44, 0.5f);
    channel(2, 0.4f);  // yaw rate 0.2
    mouse(0, -10);     // forward
    frame();
    const Vec3 a = look();
    EXPECT_NEAR(a.y, 0.5f * 0.2f, 1e-5f);
    EXPECT_NEAR(a.x, 0.5f * -10 * MOUSE_RAD, 1e-5f) << "forward is up: a smaller pitch";
    EXPECT_EQ(a.z, 0.0f);
}

TEST_F(SoldierFrameTest, PitchClampsAndYawWrapsIntoItsInterval) {
    aim_view(true);
    struct Case {
        const char* what;
        float pitch, yaw, pitch_in, yaw_in, want_pitch, want_yaw;
    };
    const Case cases[] = {
        {"up past the maximum", 0.9f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
        {"down past the minimum", -0.9f, 0.0f, -1.0f, 0.0f, -1.0f, 0.0f},
        {"yaw past hi comes back at lo", 0.0f, 3.0f, 0.0f, 0.8f, 0.0f, 3.4f - 2.0f * 3.14159274f},
        {"yaw below lo comes back below hi", 0.0f, -3.0f, 0.0f, -0.8f, 0.0f, -3.4f + 2.0f * 3.14159274f},
    };
    for (const Case& k : cases) {
        set_look(k.pitch, k.yaw);
        channel(3, k.pitch_in);
        channel(2, k.yaw_in);
        const u32 sp = ctx.r[R_SP] - soldier::control::FRAME_SIZE;
        frame();
        // The angles as the frame left them, before they became the matrix.
        EXPECT_NEAR(rdf(sp + soldier::control::ANGLES), k.want_pitch, 1e-5f) << k.what;
        EXPECT_NEAR(rdf(sp + soldier::control::ANGLES + 4), k.want_yaw, 1e-5f) << k.what;
        const Mat3 want = matrix_from_euler(k.want_pitch, k.want_yaw, 0.0f);
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(g_self + aim_matrix + 4 * i), want.m[i], 1e-5f) << k.what;
    }
}

TEST_F(SoldierFrameTest, WithoutVerticalInputTheAutomaticPitchTakesOverOnceTheHoldRunsOut) {
    standing_body::stands(STAND_BODY, false);  // the level target: the pitch turns toward 0 at 0.5 a frame
    vec3_put(g_self + pitch_smoothed, Vec3{0.0f, 0.0f, 1.0f});
    set_look(0.9f, 0.0f);
    set(g_self, look_hold, 0.1f);
    frame();
    EXPECT_NEAR(look().x, 0.9f, 1e-5f) << "the hold time keeps the pitch";
    set(g_self, look_hold, 0.0f);
    frame();
    EXPECT_NEAR(look().x, 0.4f, 1e-5f);
}

TEST_F(SoldierFrameTest, AComponentsYawIsTakenAfreshEachFrame) {
    set(get(g_self, controllable::components), compholder::current, COMPONENT);
    set(COMPONENT, action_comp::vtable, COMP_T);
    set(COMPONENT, action_comp::flags, 0x80000u);
    put_word(COMP_T + 80, SLOTS + 80);
    g_slot_v0[80] = 1;  // the component does not drive the motion
    mat3_put(get(g_self, controllable::components) + compholder::rotation, matrix_from_euler(0.0f, 0.5f, 0.0f));
    channel(0, 0.2f);
    frame();
    EXPECT_NEAR(look().y, 0.6f, 1e-5f);
    frame();
    EXPECT_NEAR(look().y, 0.6f, 1e-5f) << "the yaw input does not pile up";
}

// The look lock, resumed where the frame stores the lock bit (v0 bit 0): the look keeps its
// matrix and takes the hold time, the image's default without a mapping, else the mapping's. The
// soldier's mapping carries the image's table of its class, whose hold time operation (+0x14) is
// not built: a test routine at the image's word.
constexpr u32 FN_HOLD = FN + 0xF0;
TEST_F(SoldierFrameTest, LockedLookKeepsTheMatrixAndTakesTheHoldTime) {
    const u32 store_lock = static_cast<u32>(soldier_control_label::at_08A23F40);
    set_look(0.3f, 0.2f);
    const Mat3 before = mat3_at(g_self + aim_matrix);
    auto resume = [&] {
        const u32 sp0 = ctx.r[R_SP], sp = sp0 - soldier::control::FRAME_SIZE;
        for (u32 off = 0; off < soldier::control::FRAME_SIZE; off += 4) put_word(sp + off, 0);
        ctx.r[R_SP] = sp;
        ctx.r[R_S2] = g_self;
        ctx.v0() = 1;
        soldier_control(ctx, store_lock);
        EXPECT_EQ(ctx.r[R_SP], sp0) << "the frame is closed";
    };
    set(g_self, controllable::control_flags, get(g_self, controllable::control_flags) & ~0x80u);
    set(g_self, controllable::input_mapping, 0u);
    resume();
    EXPECT_NE(get(g_self, controllable::control_flags) & 0x8000u, 0u);
    EXPECT_EQ(get(g_self, look_hold), 0.75f);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(g_self + aim_matrix + 4 * i), before.m[i]);

    const u32 m = gcall<entry::cxx_operator_new>(ctx, imap::subclass_size);
    gcall<entry::input_mapping_soldier_init>(ctx, m, 0u);
    image_table_put(entry::soldier_input_mapping_image_table + 0x14, {FN_HOLD});
    register_double(FN_HOLD, [](CpuContext& c, u32) { c.setf(0, 1.25f); });
    set(g_self, controllable::input_mapping, m);
    resume();
    EXPECT_EQ(get(g_self, look_hold), 1.25f);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(g_self + aim_matrix + 4 * i), before.m[i]);
}

// Two more resumption points whose values the frame takes from the soldier: the aim-cone lock
// (the lock timer's answer read back from its countdown) and the store of the secondary item's bit
// (the item read again).
TEST_F(SoldierFrameTest, ResumedAtTheConeLockAndAtTheItemBitsStore) {
    auto resume = [&](soldier_control_label at) {
        const u32 sp0 = ctx.r[R_SP], sp = sp0 - soldier::control::FRAME_SIZE;
        for (u32 off = 0; off < soldier::control::FRAME_SIZE; off += 4) put_word(sp + off, 0);
        ctx.r[R_SP] = sp;
        ctx.r[R_S2] = g_self;
        soldier_control(ctx, static_cast<u32>(at));
        EXPECT_EQ(ctx.r[R_SP], sp0) << "the frame is closed";
    };
    set_look(0.3f, 0.2f);
    set(g_self, controllable::control_flags, get(g_self, controllable::control_flags) | 0x8000u);
    wrf(controllable::word328.at(g_self), 0.5f);  // the lock timer still runs
    channel(0, 0.2f);
    resume(soldier_control_label::at_08A22A24);
    EXPECT_EQ(get(g_self, controllable::control_flags) & 0x8000u, 0u) << "no lock while the timer runs";
    EXPECT_GT(look().y, 0.2f) << "an unlocked look takes the stick";
    channel(0, 0.0f);

    const u32 rec = get(g_self, carried_items);
    wr32(rec + 48, SECOND);
    wr8(rec + 121, 0);
    for (u32 off = 0; off < 0x100; off += 4) put_word(SECOND + off, 0);
    for (const auto& [kind, on] : {std::pair{1u, true}, std::pair{6u, false}}) {
        wr32(SECOND, kind);
        resume(soldier_control_label::at_08A237FC);
        EXPECT_EQ((get(g_self, state_flags) & SECONDARY_ITEM) != 0, on) << kind;
    }
}

TEST_F(SoldierFrameTest, FireStaysOnUntilTheFillRatioIsFull) {
    const u32 rec = get(g_self, carried_items);
    wr32(rec + 4 * 3, ITEM);
    set(rec, items::current_primary, u8{3});
    for (u32 off = 0; off < 0x100; off += 4) put_word(ITEM + off, 0);
    wr32(ITEM + 520, 0x80000);
    put_float(ITEM + 148, 1.0f);
    set(g_self, state_flags, get(g_self, state_flags) | AIM_CLEAR);
    set(g_self, aim_retest, 1.0f);  // the cached answer: clear
    channel(8, 1.0f);
    for (const auto& [fill, on] : {std::pair{0.5f, true}, std::pair{0.99f, true}, std::pair{1.0f, false}, std::pair{2.0f, false}}) {
        put_float(ITEM + 144, fill);
        frame();
        EXPECT_EQ((get(g_self, state_flags) & PRIMARY_ITEM) != 0, on) << fill;
    }
}

TEST_F(SoldierFrameTest, ZoomLevelsStepInAndOut) {
    const u32 rec = get(g_self, carried_items);
    wr32(rec + 4 * 3, ITEM);
    set(rec, items::current_primary, u8{3});
    for (u32 off = 0; off < 0x200; off += 4) put_word(ITEM + off, 0);
    wr32(ITEM + 312, 3);
    for (u32 l = 0; l < 3; ++l) put_float(ITEM + 316 + 4 * l, 2.0f + (float)l);
    aim_view(false);
    set(g_self, controllable::id216, 999u);
    set(g_self, id640, 999u);
    set(g_self, id644, 999u);
    struct Step {
        u32 ch;
        u32 level, mode;
        float zoom;
    };
    const Step steps[] = {
        {17, 0, 1, 2.0f}, {17, 1, 1, 3.0f}, {17, 2, 1, 4.0f}, {17, 0, 0, 1.0f},  // in, then out to normal
        {17, 0, 1, 2.0f}, {29, 0, 0, 1.0f},                                      // out of level 0 leaves
        {17, 0, 1, 2.0f}, {17, 1, 1, 3.0f}, {17, 2, 1, 4.0f}, {29, 1, 1, 3.0f},  // out of level 2 goes to 1
    };
    for (const Step& k : steps) {
        channel(k.ch, 1.0f);
        frame();
        channel(k.ch, 0.0f);
        EXPECT_EQ(rd32(ITEM + 332), k.level);
        EXPECT_EQ(get(CAM, camera::mode), k.mode);
        EXPECT_EQ(get(CAM, camera::zoom_target), k.zoom);
    }
    wr32(ITEM + 312, 9);  // more levels than factors fit: counted as four
    wr32(ITEM + 332, 3);
    set(CAM, camera::mode, 1u);
    channel(17, 1.0f);
    frame();
    EXPECT_EQ(rd32(ITEM + 332), 0u);
    EXPECT_EQ(get(CAM, camera::mode), 0u);
}

TEST_F(SoldierFrameTest, SecondaryKindSixSprintAndTheRequestThatEndsTheFrame) {
    const u32 rec = get(g_self, carried_items);
    // A whole item record: its movement factor (1, as the hand's) counts once it is in hand.
    const u32 second = gcall<entry::cxx_operator_new>(ctx, weapon::size);
    guest_fill(second, 0, weapon::size);
    set(second, weapon::speed_idle, 1.0f);
    set(second, weapon::speed_in_use, 1.0f);
    wr32(rec + 48, second);
    wr8(rec + 121, 0);
    channel(9, 1.0f);
    for (const auto& [kind, on] : {std::pair{1u, true}, std::pair{6u, false}, std::pair{2u, false}}) {
        wr32(second, kind);
        frame();
        EXPECT_EQ((get(g_self, state_flags) & SECONDARY_ITEM) != 0, on) << kind;
    }
    channel(9, 0.0f);

    channel(20, 1.0f);
    channel(4, 0.5f);
    frame();
    EXPECT_NE(get(g_self, state_flags) & 0x80u, 0u);
    g_slot_v0[644] = 0;  // in the air
    frame();
    EXPECT_EQ(get(g_self, state_flags) & 0x80u, 0u);
    channel(20, 0.0f);

    set(g_self, id640, 77u);
    set(g_self, controllable::id216, 999u);
    // The counter is compared unsigned: a word with its top bit set is past 4 too.
    for (const u32 count : {4u, 0x80000000u}) {
        SCOPED_TRACE(count);
        set(g_self, word636, count);
        channel(23, 1.0f);
        frame();
        EXPECT_EQ(calls_of(672) + calls_of(676), 0u) << "no movement this frame";
        channel(23, 0.0f);
        frame();
        EXPECT_EQ(calls_of(672), 1u);
    }
}

TEST_F(SoldierFrameTest, MovementRequestSpeedsAndTheComponentsOwnMotion) {
    // A zero vector still asks both request slots; no body, so nothing else is asked of it.
    frame();
    EXPECT_EQ(calls_of(672), 1u);
    EXPECT_EQ(calls_of(676), 1u);
    EXPECT_EQ(calls_of(644), 0u) << "no body: no ground test for it";
    EXPECT_EQ(xyz(g_request), xyz(Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_NE(get(NODE, tnode::state), tnode::EMPTY) << "the transform node took the place";

    channel(4, 0.5f);
    channel(20, 1.0f);  // sprint
    set(g_self, controllable::control_flags, get(g_self, controllable::control_flags) | controllable::LOCAL_CONTROL);
    g_slot_f0[428] = 1.0f;
    frame();
    EXPECT_FLOAT_EQ(g_request.z, 0.5f * 9.0f);
    g_slot_f0[428] = 0.0f;  // no reserve left: the run speed
    frame();
    EXPECT_FLOAT_EQ(g_request.z, 0.5f * 4.0f);

    set(get(g_self, controllable::components), compholder::current, COMPONENT);
    set(COMPONENT, action_comp::vtable, COMP_T);
    set(COMPONENT, action_comp::flags, 0u);
    put_word(COMP_T + 80, SLOTS + 80);
    g_slot_v0[80] = 0;  // it drives the motion
    frame();
    EXPECT_EQ(calls_of(672), 0u);
    EXPECT_EQ(g_request_local, get(g_self, controllable::components) + compholder::velocity);
}

// The aim twist between two rotations, and the push in the air.
constexpr u32 POSE = S + 0x2400, ROT_A = S + 0x2600, ROT_B = S + 0x2640, INPUT = S + 0x2680;
constexpr u32 HANDLE = S + 0x2700, BODY = S + 0x2800;  // a free body behind its handle
Vec3 g_velocity{};

class SoldierTwistAirTest : public SoldierFrameTest {
protected:
    void SetUp() override {
        SoldierFrameTest::SetUp();
        for (u32 off = 0; off < 0x200; off += 4) put_word(POSE + off, 0);
        for (u32 off = 0; off < simhandle::size; off += 4) put_word(HANDLE + off, 0);
        for (u32 off = 0; off < simbody::size; off += 4) put_word(BODY + off, 0);
        set(HANDLE, simhandle::body, BODY);
        entry::sim_world_step_scale.set(1.0f);
        wr8(POSE + 13, 1);
        put_float(entry::soldier_twist_wrap_lo.addr, -3.14159274f);
        put_float(entry::soldier_twist_wrap_hi.addr, 3.14159274f);
        put_float(entry::soldier_twist_yaw_min.addr, -0.5f);
        put_float(entry::soldier_twist_yaw_max.addr, 0.5f);
        put_float(entry::soldier_twist_scale.addr, 1.0f);
        put_float(entry::soldier_twist_relax_rate.addr, 0.2f);  // 0.1 a frame at 0.5 s
        put_float(entry::soldier_air_speed_default.addr, 2.0f);
        put_float(entry::soldier_air_accel_default.addr, 1.0f);
        put_float(entry::soldier_air_look_ahead.addr, 0.5f);
        mat3_put(g_self + heading, matrix_from_euler(0.0f, 0.0f, 0.0f));
        put_word(entry::soldier_vtable + 368, SLOTS + 368);
        register_double(SLOTS + 368, [](CpuContext& c, u32) { vec3_put(c.a1(), g_velocity); });
        g_slot_v0[644] = 0;  // in the air
    }
    void twist(float dyaw, float dpitch) {
        mat3_put(ROT_A, matrix_from_euler(0.0f, 0.0f, 0.0f));
        mat3_put(ROT_B, matrix_from_euler(dpitch, dyaw, 0.0f));
        ctx.a1() = POSE;
        ctx.a2() = ROT_A;
        ctx.a3() = ROT_B;
        gcall<entry::soldier_update_aim_twist>(ctx, g_self);
    }
};

TEST_F(SoldierTwistAirTest, TwistKeepsItsYawLimitAndTurnsTheBodyByTheRest) {
    wr8(POSE + 13, 0);
    twist(1.0f, 0.2f);
    EXPECT_EQ(rdf(POSE + 320), 0.0f) << "a record not in use is left alone";
    EXPECT_EQ(rdf(g_self + heading), 1.0f);
    wr8(POSE + 13, 1);

    set(g_self, state_flags, get(g_self, state_flags) | STANCE);  // the targets are taken at once
    const Mat3 before = mat3_at(g_self + heading);
    twist(0.3f, 0.2f);
    EXPECT_NEAR(rdf(POSE + 320), 0.2f, 1e-5f);
    EXPECT_NEAR(rdf(POSE + 324), 0.3f, 1e-5f);
    EXPECT_EQ(rdf(POSE + 336), 0.0f) << "the flat twist has no yaw";
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(g_self + heading + 4 * i), before.m[i]) << "inside the limits";
    twist(0.8f, 0.0f);
    EXPECT_NEAR(rdf(POSE + 324), 0.5f, 1e-5f);
    EXPECT_NEAR(euler_from_matrix(mat3_at(g_self + heading)).y, 0.3f, 1e-5f) << "the body takes the excess";

    set(g_self, state_flags, get(g_self, state_flags) & ~STANCE);
    set(g_self, secondary_timer, 0.0f);
    twist(0.8f, 0.0f);  // relaxing: toward zero by at most 0.1
    EXPECT_NEAR(rdf(POSE + 324), 0.4f, 1e-5f);
    twist(0.8f, 0.0f);
    EXPECT_NEAR(rdf(POSE + 324), 0.3f, 1e-5f);
}

// The push direction is divided by its length: for the input (0.01, 0, 0.11) one step ahead
// then lands at a squared length of 0x1.000002p+0, just past a limit of 1 (a product with the
// reciprocal length lands just short of it), so the soldier is not pushed.
TEST_F(SoldierTwistAirTest, AirControlDividesThePushDirectionByItsLength) {
    set(g_self, world_obj::sim_handle, HANDLE);
    put_float(entry::soldier_air_speed_default.addr, 1.0f);
    put_float(entry::soldier_air_look_ahead.addr, 1.0f);
    put_words(INPUT, {f2u(0.01f), 0, f2u(0.11f)});
    g_velocity = Vec3{0.0f, 0.0f, 0.0f};
    ctx.a1() = INPUT;
    gcall<entry::soldier_air_control>(ctx, g_self);
    EXPECT_EQ(xyz(vec3_at(BODY + simbody::step_velocity)), xyz(Vec3{0.0f, 0.0f, 0.0f}));
}

TEST_F(SoldierTwistAirTest, AirControlPushesUnlessItWouldPassTheLimit) {
    set(g_self, world_obj::sim_handle, HANDLE);
    put_words(INPUT, {0, 0, f2u(1.0f)});
    auto push = [&](Vec3 velocity) {
        g_velocity = velocity;
        ctx.a1() = INPUT;
        gcall<entry::soldier_air_control>(ctx, g_self);
        return rdf(BODY + simbody::step_velocity + 8);
    };
    EXPECT_NEAR(push(Vec3{0.0f, 0.0f, 0.5f}), 1.0f, 1e-5f) << "the push, added as it is";
    EXPECT_NEAR(push(Vec3{0.0f, 0.0f, 1.8f}), 1.0f, 1e-5f) << "it would pass the limit of 2";
    EXPECT_NEAR(push(Vec3{0.0f, 0.0f, -3.0f}), 2.0f, 1e-5f) << "against the motion it slows the soldier";
    g_slot_v0[644] = 1;  // on the ground
    EXPECT_NEAR(push(Vec3{0.0f, 0.0f, 0.0f}), 2.0f, 1e-5f);
    g_slot_v0[644] = 0;
    set(g_self, controllable::input_mapping, 0u);
    EXPECT_NEAR(push(Vec3{0.0f, 0.0f, 0.0f}), 2.0f, 1e-5f) << "no air control without a mapping";
}

}  // namespace
}  // namespace entities_soldier_object_unit_test
