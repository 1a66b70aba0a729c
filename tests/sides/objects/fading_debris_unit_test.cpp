// The fading model and the tumbling debris on the real placed-object base: the fading model's
// life and fade value, its model made from the given instance's resource, its end without a
// model, and its adjustors; the debris made by the effect runner's creator and handed to the
// object that takes new debris, its free fall, drag cap, identity rotation for zero angles, its
// last stretch of life and its end, and an effect key that names nothing.
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/vehicle/entries.h"
#include "game/players/records/entries.h"
#include "game/sides/objects/entries.h"
#include "game/simulation/entries.h"
#include "tests/gameobjects/model/placed_class_fixture.h"

namespace sides_fading_debris_unit_test {
namespace {
using namespace placed_class_test;
constexpr u32 T = 0x09A80000u;
constexpr u32 SOURCE = T, RESOURCE = T + 0x40, LAYER = T + 0x80, LAYER_VT = T + 0xC0;
constexpr u32 SINK = T + 0x100, SINK_VT = T + 0x200;
constexpr u32 POS = T + 0x600, ROT = T + 0x620, VEL = T + 0x660;
constexpr u32 DFN = T + 0x700;  // the test's methods, 16 apart
constexpr u32 SUB = T + 0x800, SUB_VT = T + 0x840;
constexpr u32 REGISTRY = T + 0x900, DEF = T + 0xA00, MODEL_KEY = 0x5151u;
inline std::vector<std::string> g_log;
inline u32 g_contacts = 0;

std::string take() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
    g_log.clear();
    return s;
}

class FadingDebrisTest : public PlacedClassFixture {
protected:
    void SetUp() override {
        PlacedClassFixture::SetUp();
        g_log.clear();
        g_contacts = 0;
        // The image's words: the classes' tables (the base parts 96 and 304 bytes in) and the
        // words of their VTTs the placed part and the debris base read.
        class_tables_put(entry::fade_model_vtable, 0x40, 96, entry::fade_model_base_vtable);
        put_words(entry::fade_model_vtt + 4, {entry::fade_model_vtable, entry::fade_model_vtable, entry::fade_model_base_vtable,
                                              entry::fade_model_base_vtable});
        class_tables_put(entry::tumble_debris_vtable, 0x60, 304, entry::tumble_debris_base_vtable);
        const u32 vt = entry::tumble_debris_vtable, bt = entry::tumble_debris_base_vtable;
        put_words(entry::tumble_debris_vtt, {vt, vt, vt, vt, bt, bt, bt, bt});
        method(entry::tumble_debris_vtable + 0x4C, DFN, [](CpuContext&, u32) { ++g_contacts; });
        // Where a model is set up from the given instance and its root layer started.
        method(entry::model_instance_vtable + 0x08, DFN + 0x10, [](CpuContext& c, u32) {
            g_log.push_back("set up from " + std::to_string(c.a1() == SOURCE) + std::to_string(c.a2()) + std::to_string(c.a3()));
            wr32(c.a0() + 116, LAYER);
        });
        put_word(LAYER, LAYER_VT);
        for (u32 off = 0; off < 0x40; off += 4) put_word(LAYER_VT + off, NOTHING);
        method(LAYER_VT + 0x1C, DFN + 0x20, [](CpuContext& c, u32) { g_log.push_back("layer " + std::to_string(c.a1())); });
        method(SINK_VT + 0x29C, DFN + 0x30, [](CpuContext& c, u32) { g_log.push_back("sink takes " + std::to_string(c.a1() != 0)); });
        put_word(SINK, SINK_VT);
        // The current model registry knows the resource's key, so the model gets a definition
        // and its placements reach the views.
        guest_fill(REGISTRY, 0, mreg::size);
        entry::current_model_registry.set(REGISTRY);
        set(tree_add(ctx, REGISTRY + mreg::defs, MODEL_KEY, WORD_NODE_SIZE, WORD_NODE_LEFT), ktnode4::value, DEF);
        put_word(SOURCE + 20, RESOURCE);
        put_word(RESOURCE + 60, MODEL_KEY);
        entry::fade_model_life.set(2.0f);
        entry::fade_model_fade_cap.set(0.5f);
        entry::preset_debris_lifetime.set(1.0f);
        entry::debris_drag.set(0.0f);
        entry::sim_vertical_accel.set(-10.0f);
        entry::tumble_debris_speed_cap.set(1000.0f);
        entry::tumble_debris_contact_min.set(1e-6f);
        entry::tumble_debris_last_stretch.set(0.5f);
        for (u32 i = 0; i < 9; ++i) wrf(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_floats(POS, {1.0f, 200.0f, 3.0f});
        put_floats(VEL, {2.0f, 0.0f, 0.0f});
    }
    void method(u32 slot, u32 fn, GuestFn f) {
        put_word(slot, fn);
        register_double(fn, f);
    }
    void put_floats(u32 at, std::initializer_list<float> v) {
        for (const float f : v) wrf(at, f), at += 4;
    }
    u32 fader(u32 source, bool soldier) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, 132u);
        gcall<entry::fading_model_ctor>(ctx, o, source, soldier ? 1u : 0u);
        return o;
    }
    void step(u32 update, u32 o, float dt) {
        entry::game_delta.set(dt);
        call_at(update, {o});
    }
};

TEST_F(FadingDebrisTest, FadingModelFadesOverItsLifeAndEnds) {
    const u32 o = fader(SOURCE, true);
    EXPECT_EQ(take(), "set up from 111,layer 1") << "a soldier's model starts its root layer";
    EXPECT_EQ(rd16(o + 104), 0x8040u);
    const u32 m = rd32(o + 84);
    ASSERT_NE(m, 0u);
    step(entry::fading_model_update.addr, o, 0.5f);
    EXPECT_FLOAT_EQ(rdf(o + 88), 1.5f);
    EXPECT_FLOAT_EQ(get(m, minst::opacity), 0.5f) << "the fade value is capped";
    step(entry::fading_model_update.addr, o, 1.25f);
    EXPECT_FLOAT_EQ(get(m, minst::opacity), 0.25f);
    EXPECT_EQ(g_ends, 0u);
    step(entry::fading_model_update.addr, o, 0.5f);
    EXPECT_EQ(g_ends, 1u);
    // Placing: the model is placed and stepped, then placed a second time with the object's own
    // flags (+92). With no view open, the flags that ask for the pose anyway and for a
    // world-space pose show only through that second placement.
    EXPECT_EQ(get(m, minst::def), DEF);
    const u32 layer_pose = get(m, minst::root_layer) + alayer::pose_word.offset;
    wr32(layer_pose, 0);
    gcall<entry::fading_model_place>(ctx, o);
    EXPECT_EQ(rd32(layer_pose), 0u) << "flags 0: an unseen model's pose is left alone";
    wr32(o + 92, 0x01000000u | 0x08000000u);
    gcall<entry::fading_model_place>(ctx, o);
    EXPECT_EQ(rd32(layer_pose), alayer::POSE_VALID | alayer::POSE_WORLD) << "the object's flags reach the views";
    gcall<entry::fading_model_delete>(ctx, o);

    const u32 plain = fader(SOURCE, false);
    EXPECT_EQ(take(), "set up from 111") << "no layer start for another entity";
    gcall<entry::fading_model_delete>(ctx, plain);
}

// A timer that is no number (a NaN frame step makes it one) is neither above 0 nor at or below
// it; the object ends then instead of staying on screen with its model for good.
TEST_F(FadingDebrisTest, FadingModelWithATimerThatIsNoNumberEnds) {
    const u32 o = fader(SOURCE, false);
    take();
    const u32 m = rd32(o + 84);
    step(entry::fading_model_update.addr, o, 0.5f);
    const float shown = get(m, minst::opacity);
    step(entry::fading_model_update.addr, o, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(rdf(o + 88)));
    EXPECT_EQ(g_ends, 1u);
    EXPECT_EQ(get(m, minst::opacity), shown) << "no fade value from a NaN";
    gcall<entry::fading_model_delete>(ctx, o);
}

TEST_F(FadingDebrisTest, FadingModelWithoutSourceEndsAtItsFirstUpdate) {
    const u32 o = fader(0, false);
    EXPECT_EQ(rd32(o + 84), 0u);
    gcall<entry::fading_model_place>(ctx, o);
    EXPECT_EQ(take(), "") << "nothing to place";
    // Reached through the adjustor from a sub-object 24 bytes' word away.
    put_word(SUB, SUB_VT);
    put_word(SUB_VT - 24, o - SUB);
    entry::game_delta.set(0.01f);
    call_at(entry::fading_model_update_adj.addr, {SUB});
    EXPECT_FLOAT_EQ(rdf(o + 88), 0.0f);
    EXPECT_EQ(g_ends, 1u);
    gcall<entry::fading_model_dtor>(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

TEST_F(FadingDebrisTest, DebrisFallsTumblesAndEnds) {
    entry::motion_effect_vehicle.set(SINK);
    const u32 d = gcall<entry::debris_create>(ctx, 0u, POS, ROT, VEL);
    EXPECT_EQ(take(), "sink takes 1");
    EXPECT_EQ(rd16(d + 294), 0x9004u);
    EXPECT_EQ(rd32(d + 296), 0u);
    EXPECT_EQ(rd32(d + 300), 999u);
    EXPECT_EQ(rd32(d + 8), 0u) << "the base's transform node is given back";
    EXPECT_FLOAT_EQ(rdf(d + 260), 2.0f);
    // Zero angles and no spin: the rotation is the identity; a free fall calls no contact.
    for (u32 i = 0; i < 6; ++i) wrf(d + 84 + 4 * i, 0.0f);
    put_float(d + 216, 7.0f);
    step(entry::debris_update.addr, d, 0.1f);
    for (u32 i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(rdf(d + 32 + 4 * i), i % 4 == 0 ? 1.0f : 0.0f) << i;
    EXPECT_FLOAT_EQ(rdf(d + 264), -1.0f) << "one step of the fall";
    EXPECT_EQ(g_contacts, 0u);
    EXPECT_FLOAT_EQ(rdf(d + 216), 7.0f) << "the end value waits for the last stretch";
    // A drag beyond the cap scales the velocity by one minus the cap.
    put_float(d + 288, 100.0f);
    put_floats(d + 260, {2.0f, 0.0f, 0.0f});
    put_floats(d + 272, {0.0f, 0.0f, 0.0f});
    step(entry::debris_update.addr, d, 0.1f);
    EXPECT_FLOAT_EQ(rdf(d + 260), 1.0f);
    EXPECT_FLOAT_EQ(rdf(d + 216), 7.0f);
    // Standing still: only the life, the end value and the effect change.
    wr8(d + 292, 0);
    put_float(d + 284, 0.4f);
    wr32(d + 296, 0x7777u);  // a key the effect table does not hold
    put_floats(d + 20, {5.0f, 6.0f, 7.0f});
    step(entry::debris_update.addr, d, 0.1f);
    EXPECT_FLOAT_EQ(rdf(d + 216), 0.3f);
    EXPECT_FLOAT_EQ(rdf(d + 20), 5.0f);
    EXPECT_EQ(rd32(d + 296), 0u) << "a key that names nothing is dropped";
    EXPECT_EQ(g_ends, 0u);
    step(entry::debris_update.addr, d, 0.5f);
    EXPECT_EQ(g_ends, 1u);
    gcall<entry::debris_delete>(ctx, d);
}

TEST_F(FadingDebrisTest, EffectObjectsComeFromTheObjectClasses) {
    class_tables_put(entry::fading_model_vtable, 0x40, 240, entry::fading_model_base_vtable);
    put_words(entry::fading_model_ctable, {entry::fading_model_vtable, entry::fading_model_vtable, entry::fading_model_base_vtable,
                                           entry::fading_model_base_vtable});
    entry::fading_model_fade_time.set(0.75f);
    const u32 o = gcall<entry::effect_object_create>(ctx, 0u, 0u, POS, ROT);
    EXPECT_EQ(rd32(o), u32{entry::fading_model_vtable});
    EXPECT_FLOAT_EQ(rdf(o + 236), 0.75f) << "the object classes' fading model, with its fade time";
}

}  // namespace
}  // namespace sides_fading_debris_unit_test
