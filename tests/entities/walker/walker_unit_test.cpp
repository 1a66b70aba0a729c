// The walker: construction, the factory with the gait machine each variant picks, both
// destructors (bone bodies, machine), the table of live walkers with its walk, the file's
// statics, the small overrides, the model-instance factory and the definition getters.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/simulation/entries.h"
#include "tests/entities/ground_vehicle/vehicle_class_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/image_table.h"

namespace entities_walker_unit_test {
namespace {

using namespace walker;
using vehicle_class_test::g_log;

constexpr u32 T = 0x09310000u;
constexpr u32 FN_PLACE = T + 0x110, PLACE = T + 0x200, FN_POST = T + 0x120, POST_SLOT = 0x200;
constexpr u32 ITER = T + 0x300, FAKE_HANDLES = T + 0x400;
constexpr u32 MODEL_KEY = 0x2468u;
constexpr float SPEED = 1.5f, ANGLE = 0.75f;
// The image's three class tables of the walker, each at its address point (the words before it
// are where its virtual bases lie), in a test area of their own.
constexpr u32 TABLES = 0x09340000u, VT = TABLES + 16, MODEL_VT = TABLES + 0x400 + 16, REPLICATED_VT = TABLES + 0x600 + 16;

// What the record reader leaves: the variant its class picks and, when asked, a model instance.
i32 g_variant;
bool g_with_instance;
u32 g_instance;

class WalkerEntity : public vehicle_class_test::VehicleClassFixture {
protected:
    void SetUp() override {
        VehicleClassFixture::SetUp();
        // The walker's class tables are the image's (its constructor's stores give their places)
        // and so are its speed defaults: stood in for by the test's tables and speeds.
        entry::walker_primary_table.set(VT);
        entry::walker_model_table.set(MODEL_VT);
        entry::walker_replicated_table.set(REPLICATED_VT);
        class_setup({VT, MODEL_VT, REPLICATED_VT,
                     image_data_stand_in(entry::walker_vtt), MODEL_AT, REPLICATED_AT, size, VTT_VEHICLE, VTT_MODEL});
        g_variant = 1;  // a variant whose class is fixed (variant 0's is the image's)
        g_with_instance = false;
        g_instance = 0;
        // The image's constants the walker starts from.
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_words(image_data_stand_in(entry::walker_ground_position_start), {f2u(1.0f), f2u(2.0f), f2u(3.0f)});
        put_words(image_data_stand_in(entry::walker_variant2_vector), {f2u(4.0f), f2u(5.0f), f2u(6.0f)});
        entry::walker_gait_speed_start.set(SPEED);
        entry::walker_variant2_angle.set(ANGLE);
        // The class's last creation step, at the table slot the image's factory calls it through
        // (the test's own offset), a method the test does not build; it sees the machine built.
        entry::walker_post_create_slot.set(POST_SLOT);
        image_table_put(VT + POST_SLOT, {FN_POST});
        register_double(FN_POST, [](CpuContext& c, u32) {
            g_log.push_back(get(c.a0(), state_machine) != 0 ? "post, machine built" : "post");
        });
        register_double(vehicle_class_test::FN_READ, [](CpuContext& c, u32) {
            const u32 o = c.a0();
            g_log.push_back("read");
            set(o, variant, g_variant);
            set(o + REPLICATED_AT, oroot::ref_name, MODEL_KEY);
            if (g_with_instance) set(o + MODEL_AT + mobj::model, mcomp::instance, g_instance);
        });
        image_table_put(MODEL_VT + mobj::vslot::position.bytes, {FN_PLACE});
        image_table_put(MODEL_VT + mobj::vslot::rotation.bytes, {FN_PLACE});
        register_double(FN_PLACE, [](CpuContext& c, u32) { c.v0() = PLACE; });
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::walker_type_descriptor);
        gcall<entry::walker_entity_register_ctor>(ctx);
    }
    static u32 table() { return entry::walker_table; }
    u32 make(u32 id) {
        const u32 o = block(size);
        entry::creating_object_id.set(id);  // the id a creating message names
        gcall<entry::walker_entity_init>(ctx, o);
        return o;
    }
    u32 create(u32 id) {
        entry::creating_object_id.set(id);
        g_log.clear();
        return gcall<entry::walker_entity_create>(ctx, 0x1234u) - REPLICATED_AT;
    }
    std::vector<u32> walk(u32 skip) {
        put_words(ITER, {table(), 0, 0});
        std::vector<u32> got;
        for (gcall<entry::id_table_iter_next_walker>(ctx, ITER, skip); get(ITER, iditer::node) != 0 && got.size() < 100;
             gcall<entry::id_table_iter_next_walker>(ctx, ITER, skip))
            got.push_back(get(get(ITER, iditer::node), idnode::item));
        return got;
    }
};

TEST_F(WalkerEntity, ConstructionFillsTheRecordNamesTheClassAndJoinsTheTable) {
    const u32 o = make(301);
    EXPECT_EQ(get(o + REPLICATED_AT, oroot::type_id), TYPE_ID);
    EXPECT_EQ(get(o + REPLICATED_AT, oroot::ref_category), CLASS_KEY);
    EXPECT_EQ(get(o + MODEL_AT, mobj::model_locked), 1u);
    EXPECT_EQ(get(o, world_obj::vtable), VT);
    EXPECT_EQ(get(o + MODEL_AT, mobj::vtable), MODEL_VT);
    EXPECT_EQ(get(o + REPLICATED_AT, oroot::vtable), REPLICATED_VT);
    EXPECT_NE(get(o, control_bits) & CONTROL_BIT2, 0u);
    EXPECT_EQ(rdf(o + move_vector), 0.0f);
    EXPECT_EQ(rdf(o + move_vector + 4), 0.0f);
    EXPECT_EQ(rdf(o + move_vector + 8), SPEED);
    for (const float v : {get(o, gait_speed), get(o, walk_speed), get(o, run_speed)}) EXPECT_EQ(v, SPEED);
    for (const float v : {get(o, strafe_input), get(o, wreck_timer), get(o, head_pitch), get(o, head_pitch_rate)})
        EXPECT_EQ(v, 0.0f);
    for (const u32 v : {get(o, anim_key_main), get(o, anim_key_overlay), get(o, ground_probe_word), get(o, state_machine),
                        get(o, extra_def), get(o, body_count), get(o, bodies), get(o, walker_flags)})
        EXPECT_EQ(v, 0u);
    EXPECT_EQ(get(o, anim_overlay_index), 0);
    EXPECT_EQ(get(o, variant), 0);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(o + display_rotation + 4 * i), i % 4 == 0 ? 1.0f : 0.0f);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(o + ground_position + 4 * i), 1.0f + i);
    EXPECT_EQ(gcall<entry::id_table_find_walker>(ctx, table(), 301u, 1u), o);
    // A second walker under the same id is not added; a destroyed one leaves the table.
    const u32 twin = make(301);
    EXPECT_EQ(get(table(), idtab::count), 1u);
    gcall<entry::walker_entity_delete>(ctx, twin);
    gcall<entry::walker_entity_delete>(ctx, o);
    EXPECT_EQ(get(table(), idtab::count), 0u);
    EXPECT_EQ(gcall<entry::id_table_find_walker>(ctx, table(), 301u, 1u), 0u);
}

// The walker's primary table reaches past +716, beyond where a model table laid close behind it
// would start: a walker's primary slot +716 and its model part's slot +60 are two words of
// their own tables.
TEST_F(WalkerEntity, ThePrimaryTablesLastSlotsAreNoneOfTheModelTables) {
    constexpr u32 FN_PRIMARY = T + 0x120, FN_MODEL = T + 0x130;
    register_double(FN_PRIMARY, [](CpuContext&, u32) { g_log.push_back("primary"); });
    register_double(FN_MODEL, [](CpuContext&, u32) { g_log.push_back("model"); });
    const u32 o = make(302);
    image_table_put(get(o, world_obj::vtable) + 716, {FN_PRIMARY});
    image_table_put(get(o + MODEL_AT, mobj::vtable) + 60, {FN_MODEL});
    g_log.clear();
    gcall_virtual(ctx, o, 716_vb);
    gcall_virtual(ctx, o + MODEL_AT, 60_vb);
    EXPECT_EQ(g_log, (std::vector<std::string>{"primary", "model"}));
}

TEST_F(WalkerEntity, EachVariantBuildsItsMachineAtRestAndAnythingAboveFiveBuildsNone) {
    const u32 none = 0;
    const std::pair<i32, u32> cases[] = {
        {1, entry::gait_machine1_vtable}, {2, entry::gait_machine2_vtable}, {3, entry::gait_machine3_vtable},
        {4, entry::gait_machine4_vtable}, {5, entry::gait_machine5_vtable}, {6, none}, {-1, none},
    };
    gcall<entry::walker_entity_delete>(ctx, create(400));  // what the first walker sets up once stays
    for (const auto& [v, table] : cases) {
        SCOPED_TRACE(v);
        const auto before = heap_live_blocks();
        g_variant = v;
        const u32 o = create(400);
        EXPECT_EQ(g_log, (std::vector<std::string>{"read", table != none ? "post, machine built" : "post"}));
        EXPECT_EQ(object_lists_probe::list_b_size(), 0u) << "a walker does not join list B";
        const u32 m = get(o, state_machine);
        ASSERT_EQ(m != 0, table != none);
        if (m) {
            EXPECT_EQ(get(m, gait::vtable), table);
            EXPECT_EQ(get(m, gait::owner), o);
            EXPECT_EQ(get(m, gait::state), 0) << "started at rest";
            EXPECT_EQ(get(m, gait::idle_anim), 1u);
        }
        EXPECT_EQ(get(o + REPLICATED_AT, oroot::ref_name), MODEL_KEY) << "the key the record brought stays";
        gcall<entry::object_list_add_b>(ctx, o);  // listed as a steered vehicle is
        ASSERT_EQ(object_lists_probe::list_b_size(), 1u);
        gcall<entry::walker_entity_delete>(ctx, o);
        EXPECT_EQ(object_lists_probe::list_b_size(), 0u) << "its deletion takes it out of list B";
        EXPECT_EQ(heap_live_blocks(), before) << "the walker and its machine went back";
    }
}

// Variant 0 builds the class whose path its word of the factory's selection shares. A real run
// has no place for that table yet: the walker stops naming it rather than pick a class.
TEST_F(WalkerEntity, VariantZeroTakesTheClassItsSelectionWordNames) {
    g_variant = 0;
    EXPECT_NE(fatal_message_of([&] { create(420); }).find("walker_gait_paths is used"), std::string::npos);
    const u32 paths = image_data_stand_in(entry::walker_gait_paths);
    const u32 label[5] = {0x08A10010u, 0x08A10040u, 0x08A10070u, 0x08A100A0u, 0x08A100D0u};
    const std::pair<u32, u32> cases[] = {{label[2], entry::gait_machine3_vtable}, {label[0], entry::gait_machine1_vtable}};
    for (const auto& [word, table] : cases) {
        put_words(paths, {word, label[0], label[1], label[2], label[3], label[4]});
        const u32 o = create(421);
        ASSERT_NE(get(o, state_machine), 0u);
        EXPECT_EQ(get(get(o, state_machine), gait::vtable), table);
        gcall<entry::walker_entity_delete>(ctx, o);
    }
    put_words(paths, {0x08A10100u, label[0], label[1], label[2], label[3], label[4]});
    EXPECT_NE(fatal_message_of([&] { create(422); }).find("none of the five machine paths"), std::string::npos);
}

TEST_F(WalkerEntity, TheModelInstanceIsMarkedAndOnlyVariantTwoGetsItsStartAngles) {
    g_instance = gcall<entry::cxx_operator_new>(ctx, INSTANCE_SIZE);
    for (const i32 v : {2, 3}) {
        SCOPED_TRACE(v);
        guest_fill(g_instance, 0, INSTANCE_SIZE);
        set(g_instance, minst::flags, 0x100u);
        g_with_instance = true;
        g_variant = v;
        const u32 o = create(410 + v);
        EXPECT_EQ(get(g_instance, minst::flags), 0x100u | INSTANCE_FLAG_WALKER);
        const float want[6] = {4.0f, 5.0f, 6.0f, ANGLE, 0.0f, 0.0f};
        for (u32 i = 0; i < 6; ++i)
            EXPECT_EQ(rdf(g_instance + model_extra_vector + 4 * i), v == 2 ? want[i] : 0.0f) << i;
        set(o + MODEL_AT + mobj::model, mcomp::instance, 0u);  // the instance stays the test's
        gcall<entry::walker_entity_delete>(ctx, o);
    }
    // Without an instance the variant-2 set-up does nothing.
    g_with_instance = false;
    g_variant = 2;
    const u32 o = create(420);
    EXPECT_EQ(get(o + MODEL_AT + mobj::model, mcomp::instance), 0u);
    gcall<entry::walker_entity_delete>(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, g_instance);
}

TEST_F(WalkerEntity, DestructionReleasesOnlyTheBodiesThereAreAndTheArray) {
    const u32 o = make(430);
    // Handles the simulation does not know: each one it is handed says so once in the log.
    guest_fill(FAKE_HANDLES, 0, 0x40);
    const u32 array = gcall<entry::cxx_operator_new_array>(ctx, 16u);
    put_words(array, {FAKE_HANDLES, 0, FAKE_HANDLES + 0x20, 0});
    set(o, body_count, 4u);
    set(o, bodies, array);
    const size_t lines = log_lines().size();
    gcall<entry::walker_entity_dtor>(ctx, o);
    const std::vector<std::string> all = log_lines();
    size_t handles = 0;
    for (size_t i = lines; i < all.size(); ++i) handles += all[i].find("sim_handle_destroy") != std::string::npos;
    EXPECT_EQ(handles, 2u) << "only the two non-null entries";
    const auto live = heap_live_blocks();
    EXPECT_EQ(std::find(live.begin(), live.end(), array), live.end()) << "the array went back";
    EXPECT_EQ(get(table(), idtab::count), 0u);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

TEST_F(WalkerEntity, TheTableMarksRemovalsDuringAWalkAndTheWalkSkipsThem) {
    struct Case {
        const char* what;
        bool removing, twice, remove_while_walking;
        u32 count_after;
    };
    for (const Case& c : {Case{"inserted twice: one node", false, true, false, 1},
                          Case{"inserted while being removed: none", true, false, false, 0},
                          Case{"removed during a walk: marked, then purged", false, false, true, 0}}) {
        SCOPED_TRACE(c.what);
        const u32 a = make(17);
        if (c.removing) {
            gcall<entry::walker_table_remove>(ctx, table(), a);
            set(a + REPLICATED_AT, oroot::flags, get(a + REPLICATED_AT, oroot::flags) | oroot::REMOVING);
            gcall<entry::walker_table_insert>(ctx, table(), a);
        }
        if (c.twice) gcall<entry::walker_table_insert>(ctx, table(), a);
        if (c.remove_while_walking) {
            const u32 b = make(21);
            set(table(), idtab::walks, 1u);
            gcall<entry::walker_table_remove>(ctx, table(), a);
            EXPECT_EQ(get(table(), idtab::count), 2u) << "only marked while the walk runs";
            EXPECT_EQ(walk(0), std::vector<u32>{b}) << "the walk passes over the marked node";
            set(table(), idtab::walks, 0u);
            id_table_purge_deleted(ctx, table());
            gcall<entry::walker_entity_delete>(ctx, b);
        }
        EXPECT_EQ(get(table(), idtab::count), c.count_after);
        gcall<entry::walker_entity_delete>(ctx, a);
        EXPECT_EQ(get(table(), idtab::count), 0u);
    }
    // Walkers being removed are passed over only when the walk asks.
    const u32 a = make(4), b = make(5);
    set(b + REPLICATED_AT, oroot::flags, get(b + REPLICATED_AT, oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(walk(1), std::vector<u32>{a});
    EXPECT_EQ(walk(0).size(), 2u);
    EXPECT_EQ(gcall<entry::id_table_find_walker>(ctx, table(), 5u, 1u), 0u);
    EXPECT_EQ(gcall<entry::id_table_find_walker>(ctx, table(), 5u, 0u), b);
    EXPECT_EQ(gcall<entry::id_table_find_walker>(ctx, table(), OBJECT_ID_NONE, 0u), 0u);
    // Shut-down with a live and a marked node gives both back with the buckets.
    set(table(), idtab::walks, 1u);
    gcall<entry::walker_table_remove>(ctx, table(), a);
    set(table(), idtab::walks, 0u);
    const size_t live = heap_live_blocks().size();
    gcall<entry::walker_entity_register_dtor>(ctx);
    EXPECT_EQ(heap_live_blocks().size(), live - 3) << "two nodes and the bucket array";
}

TEST_F(WalkerEntity, StaticsRegisterTheFactoryAndOnlyTheirTwoPairsDoAnything) {
    const u32 rec = entry::walker_type_record;
    const u32 create = guest_entry_address(entry::walker_entity_create);
    EXPECT_EQ(get(rec, typerec::type_id), TYPE_ID);
    EXPECT_EQ(get(rec, typerec::descriptor), entry::walker_type_descriptor);
    EXPECT_EQ(get(rec, typerec::b_message_create), create);
    EXPECT_EQ(get(rec, typerec::b_message_handler), create);
    EXPECT_EQ(get(rec, typerec::b_loader_create), 0u);
    EXPECT_EQ(get(table(), idtab::size), 4u);
    const u32 buckets = get(table(), idtab::buckets);
    for (const auto& [a, b] : {std::pair<u32, u32>{1, 0}, {0, 0xfffe}, {2, 0xffff}, {0, 0}}) {
        gcall<entry::walker_entity_register>(ctx, a, b);
        EXPECT_EQ(get(table(), idtab::buckets), buckets);
    }
    // The empty table's shut-down gives back only the bucket array.
    const size_t live = heap_live_blocks().size();
    gcall<entry::walker_entity_register_dtor>(ctx);
    EXPECT_EQ(heap_live_blocks().size(), live - 1);
}

TEST_F(WalkerEntity, SmallOverridesAndTheModelInstanceFactory) {
    const u32 o = make(440);
    set(o, variant, 3);
    EXPECT_EQ(gcall<entry::walker_variant_get>(ctx, o), 3u);
    EXPECT_EQ(gcall<entry::walker_const_76>(ctx, o), 76u);
    EXPECT_EQ(gcall<entry::walker_const_0>(ctx, o), 0u);
    // The pass-through hands (walker, out, target, weapon) as they came to the vehicle base's
    // weapon aim: a weapon that aims at a soldier's model gets the model's position.
    constexpr u32 TGT = T + 0x9000, TGT_VT = T + 0x9400, TGT_MODEL_VT = T + 0x9800, FN_TGT = T + 0x9A00;
    constexpr u32 ITEM = T + 0x9C00, OUT = T + 0x9E00, TGT_POS = TGT + 0x300;
    wr32(TGT, TGT_VT);
    wr32(TGT_VT - 12, 0x100);  // its model part
    wr32(TGT_VT - 16, 0x200);  // its replicated part
    set(TGT + 0x200, oroot::type_id, u16{0x8005});
    wr32(TGT + 0x100, TGT_MODEL_VT);
    vec3_put(TGT_POS, Vec3{1.0f, 2.0f, 3.0f});
    register_double(FN_TGT, [](CpuContext& c, u32) { c.v0() = TGT_POS; });
    wr32(TGT_MODEL_VT + 28, FN_TGT);
    wr32(ITEM + 520, 0x8000u);
    gcall<entry::walker_base_passthrough>(ctx, o, OUT, TGT, ITEM);
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(rdf(OUT + 4 * k), 1.0f + (float)k) << k;
    // The instance factory, asked by the steerable base with (walker, key): the library's hooked
    // instance of the model the registry knows by that key, its evaluation hooks on and its two
    // extra vectors (the walker's start vector and angles) cleared, then the walker's own table.
    constexpr u32 REGISTRY = T + 0x8000, KEY_NODE = T + 0x8040, DEF = T + 0x8080;
    entry::current_model_registry.set(REGISTRY);
    wr32(REGISTRY + mreg::defs, KEY_NODE);
    put_words(KEY_NODE, {0x55u, DEF, 0, 0});
    const u32 vtable = image_data_stand_in(entry::walker_instance_vtable);
    const u32 inst = gcall<entry::walker_model_instance_create>(ctx, o, 0x55u);
    EXPECT_EQ(get(inst, minst::def), DEF);
    EXPECT_EQ(get(inst, minst::pose_hooks), 1u);
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(rdf(inst + model_extra_vector + 4 * k), 0.0f) << k;
    EXPECT_EQ(get(inst, minst::vtable), vtable);
    gcall<entry::cxx_operator_delete>(ctx, inst);
    gcall<entry::walker_entity_delete>(ctx, o);
}

TEST_F(WalkerEntity, GettersReadTheDefinitionAndFallBackToTheirDefaults) {
    entry::walker_run_speed_default.set(3.0f);
    entry::walker_walk_speed_default.set(2.0f);
    const u32 o = make(450);
    set(o + REPLICATED_AT, oroot::ref_name, MODEL_KEY);
    auto read = [&] {
        gcall<entry::def_walker_run_speed>(ctx, o);
        const float run = ctx.getf(0);
        gcall<entry::def_walker_walk_speed>(ctx, o);
        return std::tuple<float, float, u32>{run, ctx.getf(0), gcall<entry::def_walker_extra_ref>(ctx, o)};
    };
    EXPECT_EQ(read(), (std::tuple<float, float, u32>{3.0f, 2.0f, 0u})) << "no definition";
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_KEY, 1).entry(MODEL_KEY, 2).float_prop(0xf9757aebu, 7.0f).ref_prop(0x5f40e44au, 0x77u, 0);
    flow_registry::load(ctx, f);
    EXPECT_EQ(read(), (std::tuple<float, float, u32>{7.0f, 2.0f, 0x77u})) << "the walk speed is missing";
    gcall<entry::walker_entity_delete>(ctx, o);
}

}  // namespace
}  // namespace entities_walker_unit_test
