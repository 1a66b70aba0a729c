// The two model-holding nodes of the gameplay code: the state animation node's choice (owner
// soldier, vehicle, own pose, choice table cells and their fallbacks) and construction, and the
// tinted model node's colours (owner chain, player colours), palette sharing and rebuilding.
#include <gtest/gtest.h>
#include <functional>
#include "game/entities/vehicle/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/frontend/appearance/entries.h"
#include "game/frontend/appearance/local_profile.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/held_model_nodes.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/render/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_a_image_data.h"

namespace gameplay_held_model_nodes_unit_test {
namespace {
constexpr u32 S = 0x09C00000u;
constexpr u32 NODE = S, MODEL = S + 0x100, PARENT = S + 0x300, TOP = S + 0x500;
// Test objects of unbuilt classes: each has its class table and its id base at ID_AT.
constexpr u32 SOLDIER = S + 0x800, SVT = S + 0xC00, VEHICLE = S + 0xE00, VVT = S + 0x1000, ENTITY = S + 0x1200,
              EVT = S + 0x1400, ENTITY2 = S + 0x1600;
constexpr u32 ID_AT = 0x100, SOLDIER_ROOT_AT = 0x300;
constexpr u32 CHOICE = S + 0x2000, ROW0 = S + 0x2100, ROW1 = S + 0x2140, CELLS = S + 0x2200;
constexpr u32 FN_ROW = 0x09F50100u, FN_COLUMN = 0x09F50200u;
constexpr u32 SOLDIER_ID = 41, VEHICLE_ID = 42, ENTITY_ID = 43, ENTITY2_ID = 44;
constexpr u32 DEFAULT_ANIM = 0x55, VEHICLE_ANIM = 0x300, POSE = 0x400, C00 = 0x100, C01 = 0x101;
constexpr u32 NO_CELL = state_anim::NO_CELL;
// Record words this test writes whose headers cannot share a compile batch with the skeletal
// one (game/gameobjects/model/model_object.h through placed.h, game/render/mesh_tables.h): the model
// part's attach id (model_part_attach_id), the mesh key and skinned word of a definition, the
// skinned mesh's batch array and a batch's material id.
constexpr Field<u32, 256> model_part_attach_id;
constexpr Field<u32, 8> def_skinned;
constexpr Field<u32, 60> def_mesh_key;
constexpr Field<u32, 4> skinned_mesh_batches;
constexpr Field<u32, 0> batch_material;

u32 g_row = 0, g_column = 0, g_own_class = 0;
constexpr u32 VEHICLE_CLASS_KIND = 0x5A5A0031u, VEHICLE_CLASS = 0x31, RIDER_POSE = 0x60049AC3u;
}  // namespace

class HeldModelNodes : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        use_real_heap();
        gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the table of every vehicle
        world();
    }
    // The objects, tables and models every case starts from.
    void world() {
        guest_fill(S, 0, 0x3000);
        g_row = g_column = 0;
        g_own_class = 0;
        for (u32 t : {entry::lod_entity_table, entry::render_object_table}) id_table_init(ctx, t, 3);
        id_table_clear(ctx, entry::vehicle_state_table);
        // A soldier has two virtual bases: its model part 12 bytes back (at ID_AT here, with the
        // attach id) and its object root 16 back, which carries the id.
        object(SOLDIER, SVT, SOLDIER_ID, 12);
        set(SOLDIER + ID_AT, oroot::id, 0u);
        put_word(SVT - 16, SOLDIER_ROOT_AT);
        set(SOLDIER + SOLDIER_ROOT_AT, oroot::id, SOLDIER_ID);
        object(VEHICLE, VVT, VEHICLE_ID, 16);
        object(ENTITY, EVT, ENTITY_ID, 16);
        object(ENTITY2, EVT, ENTITY2_ID, 16);
        set(SOLDIER + ID_AT, model_part_attach_id, 999u);
        put_word(SOLDIER + 740, POSE);
        put_word(SVT + 376, FN_ROW);
        put_word(SVT + 380, FN_COLUMN);
        register_double(FN_ROW, [](CpuContext& c, u32) { c.v0() = g_row; });
        register_double(FN_COLUMN, [](CpuContext& c, u32) { c.v0() = g_column; });
        // The vehicle's class definition names the pose its riders take.
        flow_registry::RegistryFile classes;
        classes.start(1).type(VEHICLE_CLASS_KIND, 1).entry(VEHICLE_CLASS, 1).ref_prop(RIDER_POSE, VEHICLE_ANIM, 0);
        flow_registry::load(ctx, classes);
        set(VEHICLE + ID_AT, oroot::ref_name, VEHICLE_CLASS);
        set(VEHICLE + ID_AT, oroot::ref_category, VEHICLE_CLASS_KIND);
        // A real run: object_class_hash_equals logs once and goes on with 0 here: no soldier is taken as of the own
        // pose class.
        stand_in_placeholder("object_class_hash_equals", [](CpuContext& c, u32) {
            c.v0() = c.a0() == SOLDIER && c.a1() == 0x5B20CC85u ? g_own_class : 0u;
        });
        id_table_insert(ctx, entry::lod_entity_table, SOLDIER, LOD_ENTITY_FLAVOUR);
        id_table_insert(ctx, entry::vehicle_state_table, VEHICLE, Flavour::id_vbase);
        // Two rows of two columns: [0][0], [0][1], [1][0] holding the "no cell" key, [1][1] empty.
        set(CHOICE, anim_choice::row_count, 2u);
        set(CHOICE, anim_choice::column_count, 2u);
        set(CHOICE, anim_choice::enabled, 1u);
        put_words(CHOICE + anim_choice::ROWS, {ROW0, ROW1});
        put_words(ROW0, {CELLS, CELLS + 0x10});
        put_words(ROW1, {CELLS + 0x20, 0});
        put_word(CELLS, C00);
        put_word(CELLS + 0x10, C01);
        put_word(CELLS + 0x20, NO_CELL);
        for (u32 m : {MODEL, PARENT, TOP}) {
            set(m, minst::owner_id, 999);
            set(m, minst::self, m);
        }
    }
    void object(u32 obj, u32 vt, u32 id, u32 back) {
        put_word(obj, vt);
        put_word(vt - back, ID_AT);
        set(obj + ID_AT, oroot::id, id);
    }
    void state_node(u32 table, u32 default_anim) {
        gcall<entry::animnode_construct_a>(ctx, NODE, MODEL, 0u);
        set(NODE, anode::vtable, entry::state_anim_node_vtable);
        set(NODE, state_anim::choice_table, table);
        set(NODE, state_anim::default_anim, default_anim);
    }
};

TEST_F(HeldModelNodes, StateAnimationFollowsTheOwnerSoldier) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        u32 expect;
    };
    const Case cases[] = {
        {"no owner", [] {}, DEFAULT_ANIM},
        {"owner not in the table", [] { set(MODEL, minst::owner_id, 77); }, DEFAULT_ANIM},
        {"owner being removed", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             set(SOLDIER + SOLDIER_ROOT_AT, oroot::flags, oroot::REMOVING);
         }, DEFAULT_ANIM},
        {"owner found through the chain's top model", [] {
             set(MODEL, minst::parent, PARENT);
             set(PARENT, minst::parent, TOP);
             set(PARENT, minst::owner_id, 88);
             set(TOP, minst::owner_id, (i32)SOLDIER_ID);
             g_column = 1;
         }, C01},
        {"aboard a vehicle", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             set(SOLDIER + ID_AT, model_part_attach_id, VEHICLE_ID);
         }, VEHICLE_ANIM},
        {"aboard a vehicle that is gone", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             set(SOLDIER + ID_AT, model_part_attach_id, 99u);
         }, DEFAULT_ANIM},
        {"vehicle without a pose", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             set(SOLDIER + ID_AT, model_part_attach_id, VEHICLE_ID);
             set(VEHICLE + ID_AT, oroot::ref_name, VEHICLE_CLASS + 1);  // a class without the entry
         }, 0},
        {"own pose class", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             g_own_class = 1;
         }, POSE},
        {"cell [0][1]", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             g_column = 1;
         }, C01},
        {"cell holding the no-cell key", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             g_row = 1;
         }, C00},
        {"empty cell", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             g_row = g_column = 1;
         }, C00},
        {"cell with key 0", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             wr32(CELLS + 0x10, 0);
             g_column = 1;
         }, C00},
        {"row outside the table", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             g_row = 2;
         }, C00},
        {"column outside the table", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             g_column = 0xFFFFFFFFu;
         }, C00},
        {"row count above the record's 13 rows", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             set(CHOICE, anim_choice::row_count, 40u);  // rows[13] would be the count word itself
             g_row = 13;
         }, C00},
        {"disabled table", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             set(CHOICE, anim_choice::enabled, 0u);
         }, NO_CELL},
        {"no cell [0][0] to fall back to", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             wr32(ROW0, 0);
             g_row = 1;
         }, NO_CELL},
        {"no row 0", [] {
             set(MODEL, minst::owner_id, (i32)SOLDIER_ID);
             wr32(CHOICE + anim_choice::ROWS, 0);
         }, NO_CELL},
    };
    for (const Case& c : cases) {
        world();
        state_node(CHOICE, DEFAULT_ANIM);
        c.arrange();
        EXPECT_EQ(state_anim_pick(ctx, NODE, MODEL), c.expect) << c.what;
    }
}

TEST_F(HeldModelNodes, StateAnimationStartsOnlyWhatDiffers) {
    // Blended with 0xC1 only from a playing model and a positive blend time; from rest at once.
    const struct {
        u32 current;
        float blend;
        u32 flags;
        float time;
    } starts[] = {{0, 0.25f, 0x41, 0.0f}, {7, 0.25f, 0xC1, 0.25f}, {7, 0.0f, 0x41, 0.0f}, {7, -1.0f, 0x41, -1.0f}};
    for (const auto& s : starts) {
        const StateAnimStart got = state_anim_start(s.current, s.blend);
        EXPECT_EQ(got.flags, s.flags) << s.current << " " << s.blend;
        EXPECT_EQ(got.blend, s.time) << s.current << " " << s.blend;
    }
    // Nothing is started (no play key taken) without a table, even with a default, or when the
    // choice is 0; the update still advances the carried model.
    entry::state_anim_blend_time.set(0.25f);
    entry::model_attach_node_step_reset.set(-1.0f);
    const u32 keys = entry::anim_play_key_counter.get();
    for (u32 table : {0u, CHOICE}) {
        state_node(table, table == 0 ? DEFAULT_ANIM : 0u);
        set(NODE, model_anode::held, 0u);
        gcall<entry::state_anim_node_choose>(ctx, NODE);  // no model
        set(NODE, model_anode::held, MODEL);
        set(NODE, model_anode::f76, 0.5f);
        gcall_virtual(ctx, NODE, anode::vslot::advance, 0u, 0.1f);
        EXPECT_EQ(get(NODE, model_anode::f76), -1.0f) << table;
    }
    EXPECT_EQ(entry::anim_play_key_counter.get(), keys);
}

TEST_F(HeldModelNodes, StateAnimationFromRestReadsNoBlendTime) {
    // A model at rest starts the default at once: the blend constant, left unknown here, is not
    // needed (reading it would stop the run).
    state_node(CHOICE, DEFAULT_ANIM);
    const u32 keys = entry::anim_play_key_counter.get();
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::state_anim_node_choose>(ctx, NODE); }), "");
    EXPECT_NE(entry::anim_play_key_counter.get(), keys) << "the default animation was started";
}

TEST_F(HeldModelNodes, StateAnimationNodeTakesItsTableFromTheCurrentSet) {
    constexpr u32 TYPE = 0x5A5A0002u, DEF_KEY = 0x200, TABLE_KEY = 0x1234, SET = S + 0x2800;
    flow_registry::RegistryFile f;
    f.start(1).type(TYPE, 2);
    f.entry(DEF_KEY, 2).ref_prop(0x171A8A8Du, TABLE_KEY, 0).ref_prop(0x77431C93u, DEFAULT_ANIM, 0);
    f.entry(DEF_KEY + 1, 1).int_prop(0x11, 5);
    flow_registry::load(ctx, f);
    const u32 def = flow_registry::find(ctx, TYPE, DEF_KEY);
    guest_fill(SET, 0, ktree::size);
    const u32 record = ktree_insert_value(ctx, SET, TABLE_KEY, anim_choice::size);
    entry::anim_set_current.set(SET);
    guest_fill(NODE, 0xA5, state_anim::size);
    gcall<entry::state_anim_node_ctor>(ctx, NODE, def, MODEL, 1u);
    EXPECT_EQ(get(NODE, anode::vtable), u32{entry::state_anim_node_vtable});
    EXPECT_EQ(get(NODE, model_anode::held), MODEL);
    EXPECT_EQ(get(NODE, state_anim::choice_table), record);
    EXPECT_EQ(get(NODE, state_anim::default_anim), DEFAULT_ANIM);
    EXPECT_EQ(rd32(entry::state_anim_node_vtable + 0x2C), guest_entry_address(entry::state_anim_node_update));
    // A definition naming no table finds none in the set.
    gcall<entry::state_anim_node_ctor>(ctx, NODE, flow_registry::find(ctx, TYPE, DEF_KEY + 1), MODEL, 0u);
    EXPECT_EQ(get(NODE, state_anim::choice_table), 0u);
    EXPECT_EQ(get(NODE, state_anim::default_anim), 0u);
    gcall_virtual(ctx, NODE, anode::vslot::destroy);
    EXPECT_EQ(get(NODE, anode::vtable), u32{entry::animnode_vtable});
}

TEST_F(HeldModelNodes, TintColourWordsReachThePaletteWithTwoBytesExchanged) {
    EXPECT_EQ(tint_palette_colour(0x11223344u), 0x11443322u);
    EXPECT_EQ(tint_palette_colour(0xFFFFFFFFu), 0xFFFFFFFFu);
    // Every byte value comes through the scaling and its rounding unchanged.
    for (u32 v = 0; v < 256; ++v) EXPECT_EQ(tint_palette_colour(v * 0x01010101u), v * 0x01010101u) << v;
}

namespace {
constexpr u32 SKINNED_TABLE = S + 0x3000, BATCHES = S + 0x3200, DEF_A = S + 0x3400, DEF_B = S + 0x3500,
              DEF_C = S + 0x3600;
// Where the local player's colours sit: the image's colour tables hold them at this index, and the
// player's appearance record (UI entry 0) picks it in the choice of selector 2, the profile's default.
constexpr u32 PLAYER_COLOUR_INDEX = 3, SELECTOR_2_CHOICE = 136;
}  // namespace

class TintedModelNode : public HeldModelNodes {
protected:
    void SetUp() override {
        HeldModelNodes::SetUp();
        textures();
        tinted_world();
    }
    void tinted_world() {
        gcall<entry::local_profile_statics_ctor>(ctx);
        image_table_put(entry::choice_table_a, {0, 0, 0, 0x01020304u});
        image_table_put(entry::choice_table_b, {0, 0, 0, 0x05060708u});
        const u32 choice = entry::save_record + save_rec::player_record + SELECTOR_2_CHOICE;
        wr8(choice + choice_slot::byte_a.offset, PLAYER_COLOUR_INDEX);
        wr8(choice + choice_slot::byte_b.offset, PLAYER_COLOUR_INDEX);
        entry::model_attach_node_step_reset.set(-1.0f);
        id_table_insert(ctx, entry::render_object_table, ENTITY, Flavour::id_vbase);
        id_table_insert(ctx, entry::render_object_table, ENTITY2, Flavour::id_vbase);
        set(ENTITY, ctrl_tint::colour_a, 0xAA000001u);
        set(ENTITY, ctrl_tint::colour_b, 0xBB000002u);
        set(ENTITY2, ctrl_tint::colour_a, 0xCC000003u);
        set(ENTITY2, ctrl_tint::colour_b, 0xDD000004u);
        guest_fill(NODE, 0xA5, tinted::size);
        gcall<entry::anim_node_sub_ctor>(ctx, NODE, MODEL, 1u);
        set(NODE, anode::owner, PARENT);
    }
    // Definitions A and B draw with texture 7, C with texture 9; any other definition has none.
    void textures() {
        guest_fill(SKINNED_TABLE, 0, 0x200);
        entry::skinned_mesh_table.set(SKINNED_TABLE);
        gcall<entry::idrec_table_create>(ctx);
        entry::idmap_current_bank.set(1);
        u32 ids[2];
        for (u32 i = 0; i < 2; ++i) {
            ids[i] = gcall<entry::idrec_alloc>(ctx);
            put_word(entry::idrec_records.get() + 36 * (ids[i] - 1000), i == 0 ? 7u : 9u);
            const u32 mesh = gcall<entry::skinned_mesh_register>(ctx, SKINNED_TABLE, 0x55u + i);
            set(mesh, skinned_mesh_batches, BATCHES + 0x10 * i);
            set(BATCHES + 0x10 * i, batch_material, ids[i]);
        }
        for (const auto& [d, key] : {std::pair{DEF_A, 0x55u}, std::pair{DEF_B, 0x55u}, std::pair{DEF_C, 0x56u}}) {
            set(d, def_skinned, 1u);
            set(d, def_mesh_key, key);
        }
    }
    u32 release() const { return get(MODEL, minst::callback_release); }
};

TEST_F(TintedModelNode, ColoursComeFromTheFirstLiveOwnerUpTheChain) {
    EXPECT_EQ(get(NODE, tinted::colour_a), 0xFFFFFFFFu);
    EXPECT_EQ(get(NODE, tinted::colour_b), 0xFFFFFFFFu);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        u32 a, b;
    };
    const Case cases[] = {
        {"no owner anywhere: the player's", [] {}, 0x01020304u, 0x05060708u},
        {"the model's own owner", [] { set(MODEL, minst::owner_id, (i32)ENTITY_ID); }, 0xAA000001u, 0xBB000002u},
        {"an owner further up", [] {
             set(MODEL, minst::owner_id, 12);
             set(MODEL, minst::parent, PARENT);
             set(PARENT, minst::owner_id, (i32)ENTITY2_ID);
         }, 0xCC000003u, 0xDD000004u},
        {"an owner being removed is passed over", [] {
             set(MODEL, minst::owner_id, (i32)ENTITY_ID);
             set(ENTITY + ID_AT, oroot::flags, oroot::REMOVING);
             set(MODEL, minst::parent, PARENT);
             set(PARENT, minst::owner_id, (i32)ENTITY2_ID);
         }, 0xCC000003u, 0xDD000004u},
    };
    for (const Case& c : cases) {
        world();
        tinted_world();
        c.arrange();
        gcall<entry::tinted_node_refresh_colours>(ctx, NODE);
        EXPECT_EQ(get(NODE, tinted::colour_a), c.a) << c.what;
        EXPECT_EQ(get(NODE, tinted::colour_b), c.b) << c.what;
    }
    // No held model: the player's colours.
    world();
    tinted_world();
    set(NODE, model_anode::held, 0u);
    gcall<entry::tinted_node_refresh_colours>(ctx, NODE);
    EXPECT_EQ(get(NODE, tinted::colour_a), 0x01020304u);
    gcall_virtual(ctx, NODE, anode::vslot::destroy);
    EXPECT_EQ(get(NODE, anode::vtable), u32{entry::animnode_vtable});
}

TEST_F(TintedModelNode, ThePaletteIsRebuiltOnlyWhenColoursOrResourceChange) {
    set(MODEL, minst::def, DEF_A);
    set(PARENT, minst::def, DEF_C);
    const u32 palette_release = guest_entry_address(entry::palette_variant_release);
    // The player's colours both unset on the first refresh (a selector outside the choices): nothing
    // is built.
    set(entry::local_profiles, local_profile::selector, 5);
    gcall_virtual(ctx, NODE, anode::vslot::advance, 0u, 0.1f);
    EXPECT_EQ(release(), 0u);
    // A colour change builds the tint; the same colours again leave it alone.
    set(entry::local_profiles, local_profile::selector, 2);
    gcall_virtual(ctx, NODE, anode::vslot::advance, 0u, 0.1f);
    EXPECT_EQ(release(), palette_release);
    set(MODEL, minst::callback_release, 0x1234u);  // a mark the next rebuild would replace
    gcall_virtual(ctx, NODE, anode::vslot::advance, 0u, 0.1f);
    EXPECT_EQ(release(), 0x1234u);
    // A resource change always rebuilds (here to a definition without a texture: none is set).
    set(MODEL, minst::callback_release, 0u);
    gcall<entry::tinted_node_set_resource>(ctx, NODE, 0u);
    EXPECT_EQ(release(), 0u);
    set(MODEL, minst::def, DEF_A);
    gcall<entry::tinted_node_apply_tint>(ctx, NODE);
    EXPECT_EQ(release(), palette_release);
}

TEST_F(TintedModelNode, ASharedTextureBorrowsTheParentsPalette) {
    constexpr u32 PARENT_PALETTE = S + 0x2F00;
    set(MODEL, minst::def, DEF_A);
    set(PARENT, minst::def, DEF_B);
    set(PARENT, minst::callback_word, PARENT_PALETTE);
    set(NODE, tinted::colour_a, 1u);
    gcall<entry::tinted_node_apply_tint>(ctx, NODE);
    EXPECT_EQ(get(MODEL, minst::callback_word), PARENT_PALETTE);
    EXPECT_EQ(get(MODEL, minst::callback_release), 0u);
    // Dropping the borrowed palette clears the model's word and leaves the parent's.
    gcall<entry::model_instance_drop_callback>(ctx, MODEL);
    EXPECT_EQ(get(MODEL, minst::callback_word), 0u);
    EXPECT_EQ(get(PARENT, minst::callback_word), PARENT_PALETTE);
    // Key 0, a key without a texture, or no parent: the old palette goes and none comes.
    for (u32 def : {0u, S + 0x3700}) {
        set(MODEL, minst::def, def);
        set(MODEL, minst::callback_word, PARENT_PALETTE);
        gcall<entry::tinted_node_apply_tint>(ctx, NODE);
        EXPECT_EQ(get(MODEL, minst::callback_word), 0u) << def;
    }
    set(NODE, anode::owner, 0u);
    set(MODEL, minst::def, DEF_A);
    set(MODEL, minst::callback_word, PARENT_PALETTE);
    gcall<entry::tinted_node_apply_tint>(ctx, NODE);
    EXPECT_EQ(get(MODEL, minst::callback_word), PARENT_PALETTE);
}

}  // namespace gameplay_held_model_nodes_unit_test
