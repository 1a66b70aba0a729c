// The item visual (type 0x8011, registry B): a new visual's fields and its table, creation from
// a state message (hidden until the second one), short records from other machines, the ray
// test against its local box, the ground beam's fade, and sticking to another object.
#include <bit>
#include "tests/support/image_table.h"
#include <string>
#include <vector>

#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/render/fx_pool.h"
#include "tests/flow/registry_file.h"
#include "tests/replicated_physics/items/item_visual_class_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace item_visual_unit_test {
namespace {
using namespace ivis;

// Everything the test lays out by hand sits at a fixed offset from this base, so a block that
// grows must still end before the next one begins.
constexpr u32 S = 0x09C00000u;
// The visual class's tables: its own, the model object's, the root's and the placement part's.
constexpr u32 WT = S + 0x1000, MT = S + 0x1200, RT = S + 0x1400, PT = S + 0x1600;
constexpr u32 FN = S + 0x2000;
// The method addresses lie 0x10 apart. The light test further down takes FN + 0x70 and FN + 0x80
// for itself, so a new shared one needs another address.
constexpr u32 M_POSITION = FN, M_ROTATION = FN + 0x10, M_ONE = FN + 0x20, M_ZERO = FN + 0x30, M_DIRECTION = FN + 0x40,
              M_BOX = FN + 0x50, M_MODEL_RAY = FN + 0x60;
// POS takes 12 bytes, ROT 36 (0x2810 to 0x2833), DIR 12 and BOX 24. All four end below MSG at
// 0x2900, so one fill of 0x100 bytes from POS clears them and leaves the message alone.
constexpr u32 POS = S + 0x2800, ROT = S + 0x2810, DIR = S + 0x2840, BOX = S + 0x2860, MSG = S + 0x2900, PAY = S + 0x2940;
constexpr u32 QUERY = S + 0x3000, HIT = S + 0x3100;

std::vector<std::string> g_log;
// What the M_BOX method answers, read at each call, so a test can give the item a box halfway
// through. 0 stands for an item without a local box.
u32 g_box = 0;

class ItemVisualTest : public ItemVisualClassFixture {
protected:
    void SetUp() override {
        ItemVisualClassFixture::SetUp();
        // Both variables are globals and outlive a test, so each test has to start by resetting
        // them.
        g_log.clear();
        g_box = 0;
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::item_visual_statics_ctor>(ctx);
        shared_parts_stand_in();
        // The braces fill ClassLayout by position: four tables, three construction word blocks,
        // three part offsets and the size. All are u32, so two swapped values still compile and
        // put a table or a part in the wrong place.
        class_tables_put({WT, MT, RT, PT, image_data_stand_in(entry::item_visual_ctable), image_data_stand_in(entry::item_visual_placed_ctable), image_data_stand_in(entry::item_visual_model_vtt),
                          MODEL_AT, ROOT_AT, PLACED_AT, SIZE},
                         M_ZERO, M_ONE);
        // The local box and the model's direction sit where this test's tables put them; the
        // image's tables give those slots.
        entry::item_visual_local_box_slot.set(0xB4);
        entry::item_visual_direction_slot.set(0x44);
        // get() gives back the slots set just above: M_BOX goes to WT + 0xB4 and M_DIRECTION to MT
        // + 0x44. Setting a slot after this point would leave its method address where nothing
        // looks for it.
        put_word(WT + entry::item_visual_local_box_slot.get(), M_BOX);
        put_word(MT + mobj::vslot::position.bytes, M_POSITION);
        put_word(MT + mobj::vslot::rotation.bytes, M_ROTATION);
        put_word(MT + entry::item_visual_direction_slot.get(), M_DIRECTION);
        put_word(MT + VT_PLACED_RAY_TEST.bytes, M_MODEL_RAY);
        // Position and rotation are answered as addresses, so a test moves the item simply by
        // writing to POS.
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        // Unlike the two before it, the direction is copied out: three words go to the address the
        // caller passes in a1.
        register_double(M_DIRECTION, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 12; i += 4) wr32(c.a1() + i, rd32(DIR + i));
        });
        register_double(M_BOX, [](CpuContext& c, u32) { c.v0() = g_box; });
        // 5 is neither the hit (1) nor the miss (0) of the local box test, so the result tells
        // which of the two tests answered.
        register_double(M_MODEL_RAY, [](CpuContext& c, u32) { c.v0() = 5; });
        // The fill has to come before the rotation is written, since ROT lies inside the cleared
        // range.
        guest_fill(POS, 0, 0x100);
        // Entries 0, 4 and 8 are the diagonal of a 3 by 3 matrix, so the item starts unrotated.
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    }
    void TearDown() override {
        // The statics go in the reverse order of SetUp, the item visual's before the world
        // object's, and the base fixture last.
        gcall<entry::item_visual_statics_dtor>(ctx);
        gcall<entry::world_object_statics_dtor>(ctx);
        ItemVisualClassFixture::TearDown();
    }
    // Builds a kind 108 message in the one shared buffer, so a second call overwrites the first
    // message. The size goes into the header only: the payload is always written whole, and a
    // smaller size tests the length check alone.
    u32 state_message(u32 size, u32 definition = 0x4444u, u32 owner = 77u) {
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(PAY, 0, itemstate::size);
        set(PAY, mostate::attach_id, (i32)OBJECT_ID_NONE);
        set(PAY, itemstate::definition, definition);
        set(PAY, itemstate::owner, owner);
        // The position becomes 1, 2, 3, three different values, so a mixed-up axis shows.
        for (u32 i = 0; i < 3; ++i) wrf(PAY + mostate::position + 4 * i, 1.0f + (float)i);
        set(MSG, netmsg::kind, u16{108});
        set(MSG, netmsg::time, std::bit_cast<u32>(5.0f));
        set(MSG, netmsg::payload, PAY);
        set(MSG, netmsg::size, size);
        return MSG;
    }
    bool hidden(u32 obj) { return get(obj + MODEL_AT, mobj::hidden) != 0; }
};

TEST_F(ItemVisualTest, ANewVisualHasNoVoiceNoLightNoOwnerAndJoinsTheTableByItsId) {
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    // The parts are constructed one by one inside a single block: the root, the model object, then
    // the item's own part. The root carries id 42 before the last step, and the table is searched
    // for that id below.
    gcall<entry::replicated_base_ctor>(ctx, obj + ROOT_AT, 42u);
    set(obj + ROOT_AT, oroot::id, 42u);  // as the network layer names it
    gcall<entry::model_object_ctor>(ctx, obj + MODEL_AT, u32{image_data_stand_in(entry::item_visual_model_vtt)});
    gcall<entry::item_visual_ctor>(ctx, obj, u32{entry::item_visual_ctable});
    EXPECT_EQ(get(obj, owner), OBJECT_ID_NONE);
    EXPECT_EQ(get(obj, sound_voice), NONE);
    EXPECT_EQ(get(obj, light_handle), NONE);
    EXPECT_EQ(get(obj, effect_upright), 1u);
    EXPECT_EQ(get(obj, state_count), 0u);
    EXPECT_EQ(get(obj + ROOT_AT, oroot::type_id), pitem::TYPE_ID);
    EXPECT_NE(get(obj + MODEL_AT + mobj::model, mcomp::flags) & COMPONENT_FLAG, 0u);
    // The table gives back the start of the complete object, not its root part.
    EXPECT_EQ(id_table_find(entry::item_visual_table, 42, true, Flavour::id_vbase), obj);
    gcall<entry::item_visual_complete_delete>(ctx, obj);
    EXPECT_EQ(id_table_find(entry::item_visual_table, 42, true, Flavour::id_vbase), 0u);
}

// The visual's construction table is the image's: where no rule finds it, the factory stops
// naming it instead of building the visual from zeros.
TEST_F(ItemVisualTest, WithoutTheImagesConstructionTableNoVisualIsMade) {
    image_data_unplace(entry::item_visual_ctable);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::item_visual_create>(ctx, state_message(itemstate::size)); }),
              "image data: item_visual_ctable is used, but where the game image keeps it is not known");
}

TEST_F(ItemVisualTest, TheFirstStateMessageLeavesTheItemHiddenTheSecondShowsIt) {
    // A null message makes no visual and is answered with 0.
    EXPECT_EQ(gcall<entry::item_visual_create>(ctx, 0u), 0u);
    const u32 root = gcall<entry::item_visual_create>(ctx, state_message(itemstate::size));
    ASSERT_NE(root, 0u);
    // The factory returns the address of the root part, while the item's own functions take the
    // start of the object, hence the subtraction.
    const u32 obj = root - ROOT_AT;
    // The model's transform node is placed at the record's position (byte 16), and the placement
    // part switched it to its second mode.
    const u32 node = get(obj + MODEL_AT, placed::node);
    ASSERT_NE(node, 0u);
    // Both samples of the node must already hold the record's position, here x = 1 and z = 3.
    for (const i32 i : {0, 1}) {
        const u32 sample = tnode::sample(node, i);
        EXPECT_EQ(rdf(sample + tsample::position), 1.0f);
        EXPECT_EQ(rdf(sample + tsample::position + 8), 3.0f);
    }
    EXPECT_EQ(get(node, tnode::mode), 2);
    EXPECT_EQ(get(obj, owner), 77u);
    EXPECT_EQ(get(root, oroot::ref_name), 0x4444u);
    EXPECT_EQ(get(root, oroot::ref_category), DEFINITION_CATEGORY);
    // Creation itself reads the record and counts it, so the next complete message is the second.
    EXPECT_EQ(get(obj, state_count), 1u);
    EXPECT_TRUE(hidden(obj));
    // A record cut short is dropped, but the message counts as taken.
    EXPECT_EQ(gcall<entry::item_visual_handle_message>(ctx, obj, state_message(itemstate::size - 4, 0x5555u, 78u)), 1u);
    // The short record named owner 78. Owner 77 and a count of 1 show that nothing of it was taken
    // over, and that it does not bring the item closer to being shown.
    EXPECT_EQ(get(obj, owner), 77u);
    EXPECT_EQ(get(obj, state_count), 1u);
    EXPECT_EQ(gcall<entry::item_visual_handle_message>(ctx, obj, state_message(itemstate::size, 0x4444u, 79u)), 1u);
    EXPECT_EQ(get(obj, owner), 79u);
    EXPECT_EQ(get(obj, state_count), 2u);
    EXPECT_FALSE(hidden(obj));
    // So is an impact request shorter than its 64 bytes: no effect and no removal.
    set(MSG, netmsg::kind, u16{0x808C});
    set(MSG, netmsg::size, impact::size - 1);
    EXPECT_EQ(gcall<entry::item_visual_handle_message>(ctx, obj, MSG), 1u);
    EXPECT_EQ(get(root, oroot::flags) & oroot::REMOVING, 0u);
    gcall<entry::item_visual_complete_delete>(ctx, obj);
}

// The light's carrier node is asked to hang on the model's node and its answer is not looked at:
// a node that refuses keeps the light element, and the node is not taken apart.
TEST_F(ItemVisualTest, ALightWhoseModelNodeRefusesItKeepsItsElementAndItsNode) {
    constexpr u32 DEF = 0x4444u, LIGHT_NODE = 0x3333u, M_REFUSE = FN + 0x70, M_NODE_FREE = FN + 0x80;
    // The light element checked at the end lives in this pool, so the pool has to exist before the
    // properties are loaded.
    gcall<entry::fx_pool_init>(ctx);
    // Logs the key it is asked to attach to, then answers 0, which is the refusal.
    register_double(M_REFUSE, [](CpuContext& c, u32) {
        g_log.push_back("attach " + std::to_string(c.a2()));
        c.v0() = 0;
    });
    // Logs the call but still frees the block, so a node that does get taken apart is really
    // released.
    register_double(M_NODE_FREE, [](CpuContext& c, u32) {
        g_log.push_back("node freed");
        gcall<entry::cxx_operator_delete>(c, c.a0());
    });
    image_table_put(entry::fx_handle_node_vtable + anode::vslot::attach.bytes, {M_REFUSE});
    image_table_put(entry::fx_handle_node_vtable + anode::vslot::destroy_and_free.bytes, {M_NODE_FREE});
    flow_registry::RegistryFile f;
    // The shift binds tighter than the or, so the property's key is 0x08C74656. It refers to
    // LIGHT_NODE and is the entry's one property.
    f.start(1).type(DEFINITION_CATEGORY, 1).entry(DEF, 1).ref_prop(0x08C7u << 16 | 0x4656u, LIGHT_NODE, 0);
    flow_registry::load(ctx, f);
    // The visual is made for another definition: its properties are handed over below.
    const u32 root = gcall<entry::item_visual_create>(ctx, state_message(itemstate::size, DEF + 1));
    ASSERT_NE(root, 0u);
    const u32 obj = root - ROOT_AT;
    // Forgets whatever creation logged, so the comparison below sees only what loading the
    // properties does.
    g_log.clear();
    gcall<entry::item_visual_load_properties>(ctx, obj, flow_registry::find(ctx, DEFINITION_CATEGORY, DEF));
    const i32 h = get(obj, light_handle);
    ASSERT_NE(h, NONE);
    EXPECT_NE(fx_pool_record_of(rd32(entry::fx_pool_global), h), 0u) << "the element stays the item's";
    // LIGHT_NODE is 13107 in decimal, so the log must be exactly "attach 13107". A "node freed"
    // entry after it would mean the refusal was acted on.
    EXPECT_EQ(g_log, (std::vector<std::string>{"attach " + std::to_string(LIGHT_NODE)})) << "no node taken apart";
    gcall<entry::item_visual_complete_delete>(ctx, obj);
}

TEST_F(ItemVisualTest, TheRayTestUsesTheLocalBoxWhereThereIsOne) {
    entry::ray_margin.set(0.0f);
    entry::box_candidate_start.set(-1.0f);
    entry::box_numerator.set(1.0f);
    const u32 root = gcall<entry::item_visual_create>(ctx, state_message(itemstate::size));
    const u32 obj = root - ROOT_AT;
    set(root, oroot::id, 321u);
    // Apart from the x direction and the reach of 100 the query stays zero, so the ray runs along
    // the x axis from the origin.
    guest_fill(QUERY, 0, query::size);
    put_float(QUERY + query::direction, 1.0f);
    put_float(QUERY + query::max_distance.offset, 100.0f);
    EXPECT_EQ(gcall<entry::item_visual_ray_test>(ctx, obj, QUERY, HIT), 5u) << "no box: the model's own answer";
    // The bounds come in pairs, low then high for each axis, giving a cube that reaches 1 to each
    // side of the item.
    const float box[6] = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
    for (u32 i = 0; i < 6; ++i) put_float(BOX + 4 * i, box[i]);
    g_box = BOX;
    put_float(POS, 10.0f);
    EXPECT_EQ(gcall<entry::item_visual_ray_test>(ctx, obj, QUERY, HIT), 1u);
    // The item stands at x = 10 and its box begins 1 before that, so the ray enters at 10 - 1 = 9.
    EXPECT_FLOAT_EQ(rdf(HIT), 9.0f);
    // The word after the distance names the object that was hit, by its root's id.
    EXPECT_EQ(rd32(HIT + 4), 321u);
    put_float(POS + 4, 5.0f);  // the box moved off the ray
    // The box now spans y from 4 to 6 and the ray stays at y = 0. The answer is 0 and not 5: once
    // there is a box, a miss is not passed on to the model's own test.
    EXPECT_EQ(gcall<entry::item_visual_ray_test>(ctx, obj, QUERY, HIT), 0u);
    set(root, oroot::id, OBJECT_ID_NONE);
    gcall<entry::item_visual_complete_delete>(ctx, obj);
}

TEST_F(ItemVisualTest, AStickRequestThatComesTooLateOrFindsNoTargetChangesNothing) {
    const u32 obj = gcall<entry::item_visual_create>(ctx, state_message(itemstate::size)) - ROOT_AT;
    const u32 model = obj + MODEL_AT;
    set(model, mobj::attach_time, 8.0f);
    // The request's time 7 lies before the attach time 8. It is answered with 1 although nothing
    // was attached, so the result alone does not tell whether the item stuck.
    EXPECT_EQ(gcall<entry::item_stick_at_point>(ctx, obj, 600u, POS, 0u, 7.0f), 1u) << "a later request won already";
    EXPECT_EQ(get(obj, stuck), 0u);
    // Time 9 gets past the time check, so this request and the next one fail at the target and are
    // answered with 0.
    EXPECT_EQ(gcall<entry::item_stick_at_point>(ctx, obj, OBJECT_ID_NONE, POS, 0u, 9.0f), 0u);
    EXPECT_EQ(gcall<entry::item_stick_at_point>(ctx, obj, 600u, POS, 0u, 9.0f), 0u) << "no such object";
    set(obj, stuck, u8{1});
    // Object 600 still does not exist, yet the answer is now 1: an item already stuck is settled
    // before its target is looked up.
    EXPECT_EQ(gcall<entry::item_stick_at_point>(ctx, obj, 600u, POS, 0u, 9.0f), 1u);
    EXPECT_EQ(get(model, mobj::attach_time), 8.0f);
    gcall<entry::item_visual_complete_delete>(ctx, obj);
}

TEST_F(ItemVisualTest, TheGroundBeamShowsWhileTheItemIsStillAndFadesInOverItsTime) {
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::item_beam_width, 0.5f},       {&entry::item_beam_colour_scale, 1.0f}, {&entry::item_beam_alpha, 1.0f},
        {&entry::item_beam_up, 1.0f},          {&entry::item_beam_height, 4.0f},       {&entry::item_beam_ground_up, -1.0f},
        {&entry::item_beam_entry_up, 1.0f},    {&entry::item_beam_effect_age, 100.0f}, {&entry::fxreg_initial_factor, 1.0f}};
    for (const auto& [var, v] : consts) var->set(v);
    gcall<entry::fxreg_reset>(ctx);
    const u32 obj = gcall<entry::item_visual_create>(ctx, state_message(itemstate::size)) - ROOT_AT;
    gcall<entry::item_visual_special_setup>(ctx, obj);
    // The item keeps the beam's serial, not its address, so the entry has to be looked up through
    // the registry.
    const u32 e = gcall<entry::fxreg_find_index>(ctx, get(obj, beam_serial));
    ASSERT_NE(e, 0u);
    EXPECT_NE(get(e, fxent::flags) & fxent::HIDDEN, 0u) << "the beam starts hidden";
    EXPECT_EQ(get(e, fxent::length), 4.0f);
    EXPECT_EQ(get(u32{entry::item_beam_style}, fxdef::width_live), 0.5f);
    // The cases share one beam entry and depend on their order. Without a fade time the factor is
    // -1 at once; with a fade time of 2 and an age of 1 it is half that, -0.5. The third case
    // moves, so the update leaves the factor alone and the -0.5 of the second case is still there.
    struct Case {
        float moving, fade_time, age, factor;
        bool shown;
    } cases[] = {{0.0f, 0.0f, 1.0f, -1.0f, true}, {0.0f, 2.0f, 1.0f, -0.5f, true}, {1.0f, 0.0f, 1.0f, -0.5f, false}};
    for (const Case& c : cases) {
        // The model's direction method copies this out, so a nonzero x is what makes the item
        // count as moving.
        put_float(DIR, c.moving);
        set(obj, beam_fade_time, c.fade_time);
        set(obj, age, c.age);
        set(e, fxent::fade_rate, 3.0f);
        gcall<entry::item_visual_special_update>(ctx, obj);
        EXPECT_EQ((get(e, fxent::flags) & fxent::HIDDEN) == 0, c.shown) << c.moving;
        EXPECT_EQ(get(e, fxent::width_factor_a), c.factor) << c.fade_time;
        EXPECT_EQ(get(e, fxent::width_factor_b), c.factor) << c.fade_time;
        // The rate is set to 3 before each update as a marker: an update that shows the beam
        // writes 0 over it, one that hides the beam leaves it.
        EXPECT_EQ(get(e, fxent::fade_rate), c.shown ? 0.0f : 3.0f);
    }
    // The age is 1 and the effect's age is set to 100, so no key may have been stored yet.
    EXPECT_EQ(get(obj, beam_effect_key), 0u) << "too young for the delayed effect";
    gcall<entry::item_visual_complete_delete>(ctx, obj);
}

}  // namespace
}  // namespace item_visual_unit_test
