// The fading model object: the opacity while the animation runs, the fade once it has reached its
// end value (a fade time below 0 stored as 0, the end step in the same update), and an object
// without an animation ending at its first update.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "tests/gameobjects/model/placed_class_fixture.h"

namespace gameobjects_model_fading_model_object_unit_test {
namespace {
using namespace placed_class_test;
constexpr u32 POS = 0x09407100u, ROT = 0x09407120u;
constexpr u32 MODEL = 84, FADE = 236, BASE = 240, SIZE = 276;
constexpr float FADE_START = 0.75f, END_VALUE = 1.0f;

class FadingModelObjectTest : public PlacedClassFixture {
protected:
    void SetUp() override {
        PlacedClassFixture::SetUp();
        // The image's words: the class's tables, its construction table and two constants.
        class_tables_put(entry::fading_model_vtable, 0x40, BASE, entry::fading_model_base_vtable);
        put_words(entry::fading_model_ctable, {entry::fading_model_vtable, entry::fading_model_vtable,
                                               entry::fading_model_base_vtable, entry::fading_model_base_vtable});
        put_words(entry::anim_layer_vtable, {guest_entry_address(entry::anim_layer_destroy), guest_entry_address(entry::anim_layer_delete)});
        entry::fading_model_fade_time.set(FADE_START);
        entry::fading_model_end_value.set(END_VALUE);
        for (u32 i = 0; i < 9; ++i) wrf(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    }
    u32 make() {
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
        gcall<entry::fading_model_object_ctor>(ctx, obj, 0u, 0u, POS, ROT);
        return obj;
    }
    // A current track of the object's instance at the given phase.
    u32 give_track(u32 obj, float phase) {
        const u32 inst = get(obj + MODEL, mcomp::instance);
        const u32 track = gcall<entry::cxx_operator_new>(ctx, atrack::size);
        guest_fill(track, 0, atrack::size);
        set(track, atrack::clip_key, 0x51u);
        set(track, atrack::phase, phase);
        wr32(inst + 4, inst);  // the handle: the instance and its track key
        wr32(inst + 8, 7u);
        const u32 node = tree_add(ctx, inst + minst::tracks, 7u, 16, LINKS_V4);
        wr32(node + 4, track);
        return track;
    }
    void step(u32 obj, float dt) {
        entry::game_delta.set(dt);
        gcall<entry::fading_model_object_update>(ctx, obj);
    }
};

TEST_F(FadingModelObjectTest, FadesOnlyFromTheAnimationsEndAndEndsAtZero) {
    const u32 obj = make();
    ASSERT_NE(get(obj + MODEL, mcomp::instance), 0u);
    const u32 track = give_track(obj, 0.5f);
    for (int i = 0; i < 3; ++i) step(obj, 0.25f);
    EXPECT_EQ(rdf(obj + FADE), FADE_START) << "the fade waits for the end value";
    EXPECT_EQ(get(obj + MODEL, mcomp::alpha), FADE_START);
    set(track, atrack::phase, END_VALUE);
    step(obj, 0.25f);
    EXPECT_EQ(rdf(obj + FADE), 0.5f);
    EXPECT_EQ(get(obj + MODEL, mcomp::alpha), 0.5f);
    EXPECT_EQ(g_ends, 0u);
    step(obj, 2.0f);  // would go below 0
    EXPECT_EQ(rdf(obj + FADE), 0.0f);
    EXPECT_EQ(g_ends, 1u) << "the end step runs in the same update";
    gcall<entry::fading_model_object_delete>(ctx, obj);
}

TEST_F(FadingModelObjectTest, WithoutAnAnimationItEndsAtOnce) {
    entry::fading_model_end_value.set(0.5f);
    const u32 obj = make();
    step(obj, 0.01f);
    EXPECT_EQ(rdf(obj + FADE), 0.0f);
    EXPECT_EQ(g_ends, 1u);
    gcall<entry::fading_model_object_delete>(ctx, obj);
}
}  // namespace
}  // namespace gameobjects_model_fading_model_object_unit_test
