// The shape box slots: a preset size finds its preset slot, a new size fills the first free
// slot (and finds it again), a full table gives the index past the slots, and a box is resolved
// by slot, by shape key, by object id or as the module's default box.
#include <vector>
#include "tests/support/image_table.h"

#include "game/animation/skeletal/entries.h"
#include "game/gameobjects/model/bounds_box.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_shape_box_slots_unit_test {
namespace {
constexpr u32 TYPE = 0x5A5A0002u;
constexpr u32 P_HEIGHT = 0xB7389127u, P_WIDTH = 0x06BE2DC6u;
constexpr u32 S = 0x09C80000u;
constexpr u32 TREE = S, NODE = S + 0x100, BOX = S + 0x200;
constexpr u32 SLOTS = 16;

class ShapeBoxSlotsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's empty box a filled slot grows from: zeros at its stand-in place.
        image_data_stand_in(entry::shape_slot_empty_box);
        use_real_heap();
        // The image's values: the box's widening and middle factor, the module's tuning and the
        // preset slots (slot 0 two wide and three high, the others far larger).
        put_float(entry::bounds_box_widen.addr, 0.001f);
        put_float(entry::bounds_box_mid.addr, 0.5f);
        entry::shape_slot_height_default.set(5.0f);
        entry::shape_slot_width_default.set(4.0f);
        entry::shape_slot_tolerance.set(0.1f);
        entry::shape_slot_empty_height.set(0.01f);
        entry::shape_slot_half_factor.set(0.5f);
        for (u32 i = 0; i < 6; ++i) {
            const float half = 1.0f + 10.0f * static_cast<float>(i), high = 3.0f + 10.0f * static_cast<float>(i);
            const float r[6] = {-half, half, 0.0f, high, -half, half};
            for (u32 k = 0; k < 6; ++k) put_float(image_data_stand_in(entry::shape_slot_presets) + 24 * i + 4 * k, r[k]);
        }
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::world_object_statics_ctor>(ctx);
        // The image's data these statics hand over, at their stand-in place.
        image_data_stand_in(entry::shape_slot_default_ranges);
        image_data_stand_in(entry::shape_slot_presets);
        gcall<entry::shape_box_slots_statics_ctor>(ctx);
        flow_registry::RegistryFile f;
        f.start(1).type(TYPE, 14);  // twelve sizes, one near the first preset, one without sizes
        for (u32 i = 0; i < 12; ++i) f.entry(0x100 + i, 2).float_prop(P_HEIGHT, 1.0f + static_cast<float>(i) * 0.5f).float_prop(P_WIDTH, 1.0f);
        f.entry(0x200, 2).float_prop(P_HEIGHT, 3.05f).float_prop(P_WIDTH, 1.95f);  // the first preset, within the tolerance
        f.entry(0x201, 0);                                                         // no sizes: the defaults
        flow_registry::load(ctx, f);
    }
    void TearDown() override {
        gcall<entry::shape_box_slots_statics_dtor>(ctx);
        gcall<entry::world_object_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        GuestFixture::TearDown();
    }
    u32 def(u32 key) { return flow_registry::find(ctx, TYPE, key); }
    u32 slot_of(u32 key) { return gcall<entry::shape_box_slot_for_size>(ctx, def(key)); }
    static u32 slot(u32 i) { return entry::shape_slot_boxes + bbox::size * i; }
    static std::vector<float> ranges(u32 box) {
        std::vector<float> r;
        for (u32 i = 0; i < 6; ++i) r.push_back(rdf(box + bbox::pairs + 4 * i));
        return r;
    }
};

// The ranges the default box and the preset slots start from and the empty box a filled slot
// grows from are the image's: on an image where no rule found them, the module's start-up stops
// at the box it would build from them, and filling a slot stops before it touches the slot, each
// naming the data.
TEST_F(ShapeBoxSlotsTest, WithoutTheImagesRangesTheStartUpAndAFillStopNamingThem) {
    const std::string tail = " is used, but where the game image keeps it is not known";
    gcall<entry::shape_box_slots_statics_dtor>(ctx);
    const struct {
        const ImageData& data;
        const char* name;
    } start_cases[] = {{entry::shape_slot_default_ranges, "shape_slot_default_ranges"}, {entry::shape_slot_presets, "shape_slot_presets"}};
    for (const auto& c : start_cases) {
        SCOPED_TRACE(c.name);
        image_data_unplace(c.data);
        assumed_c_image_data_stand_in();
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::shape_box_slots_statics_ctor>(ctx); }), std::string("image data: ") + c.name + tail);
        image_data_stand_in(c.data);
    }
    assumed_c_image_data_stand_in();
    gcall<entry::shape_box_slots_statics_ctor>(ctx);
    // Slot 6 is the first free one; a size no preset matches would fill it.
    const std::vector<float> before = ranges(slot(6));
    image_data_unplace(entry::shape_slot_empty_box);
    EXPECT_EQ(fatal_message_of([&] { slot_of(0x100); }), "image data: shape_slot_empty_box" + tail);
    EXPECT_EQ(ranges(slot(6)), before);
    image_data_stand_in(entry::shape_slot_empty_box);
}

TEST_F(ShapeBoxSlotsTest, PresetsAreFoundAndNewSizesFillTheFirstFreeSlotOnce) {
    EXPECT_EQ(gcall<entry::shape_box_slot_for_size>(ctx, 0u), 0u) << "no definition";
    EXPECT_EQ(slot_of(0x200), 0u) << "a preset within the tolerance";
    EXPECT_EQ(slot_of(0x100), 6u) << "the first free slot, left free by the request without a definition";
    EXPECT_EQ(ranges(slot(6)), (std::vector<float>{-0.5f, 0.5f, -1.0f, 0.0f, -0.5f, 0.5f}));
    EXPECT_EQ(slot_of(0x100), 6u) << "the same size again";
    EXPECT_EQ(slot_of(0x101), 7u);
    EXPECT_EQ(slot_of(0x201), 8u) << "the defaults are a size of their own";
    EXPECT_EQ(ranges(slot(8)), (std::vector<float>{-2.0f, 2.0f, -5.0f, 0.0f, -2.0f, 2.0f}));
    EXPECT_EQ(slot_of(0x200), 0u) << "still the preset";
}

TEST_F(ShapeBoxSlotsTest, AFullTableGivesTheIndexPastTheSlotsWhichResolvesToTheDefaultBox) {
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(slot_of(0x100 + i), 6u + i);
    EXPECT_EQ(slot_of(0x10A), SLOTS) << "every slot holds another size";
    EXPECT_EQ(slot_of(0x105), 11u) << "a size already held is still found";
    EXPECT_EQ(gcall<entry::shape_box_for>(ctx, SLOTS, 0u, OBJECT_ID_NONE), u32{entry::shape_slot_default_box});
}

TEST_F(ShapeBoxSlotsTest, BoxesResolveBySlotKeyAndObjectId) {
    // A model definition tree with one key whose entry names a box.
    guest_fill(TREE, 0, 0x40);
    guest_fill(NODE, 0, 0x40);
    put_word(TREE, NODE);
    put_word(NODE, 0x77);
    put_word(NODE + 24, BOX);
    entry::model_component_scope_entry.set(TREE);
    const struct {
        const char* what;
        u32 n, key, id, want;
    } cases[] = {
        {"a slot ignores key and id", 3, 0x77, 1234, slot(3)},
        {"a key of the tree", SLOTS, 0x77, 1234, BOX},
        {"a key the tree does not hold, no object", SLOTS, 0x78, OBJECT_ID_NONE, entry::shape_slot_default_box},
        {"no key, no object", SLOTS, 0, OBJECT_ID_NONE, entry::shape_slot_default_box},
        {"an id that names nothing", 99, 0, 4321, entry::shape_slot_default_box},
    };
    for (const auto& c : cases) EXPECT_EQ(gcall<entry::shape_box_for>(ctx, c.n, c.key, c.id), c.want) << c.what;
}

}  // namespace
}  // namespace replicated_shape_box_slots_unit_test
