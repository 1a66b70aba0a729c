// The debris objects: a table of update cases (a lifetime of 0 ends at once, the drag cap of 1
// stops the fragment in one frame, a fragment at rest keeps its place and only fades), the impact
// step's rest test, and the preset class's constants and type id.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/math/entries.h"
#include "game/objects/placed.h"
#include "game/simulation/entries.h"
#include "tests/gameobjects/model/placed_class_fixture.h"
#include "game/replicated/base/entries.h"

namespace gameobjects_model_debris_object_unit_test {
namespace {
using namespace placed_class_test;
// Builds debris fragments in guest memory, runs one impact or one update on them and checks the
// fields that result. The fixture puts in the class's tables and constants, make constructs a
// fragment from the shared position, rotation and velocity, and step advances it by a given time.
// The constants are globals that the guest code reads, so a test changes them before the call they
// are meant to affect. A fragment has to go through debris_object_delete at the end.
constexpr u32 POS = 0x09407100u, ROT = 0x09407120u, VEL = 0x09407150u;
constexpr u32 SIZE = 332, SPIN = 84, MODEL = 108, VELOCITY = 260, LIFETIME = 284, DRAG = 288, MOVING = 292;
constexpr u32 BASE = 296;

class DebrisTest : public PlacedClassFixture {
protected:
    void SetUp() override {
        PlacedClassFixture::SetUp();
        // The image's words: the class's table (end step, the base step of an impact, the impact
        // itself), the virtual base's table, the construction table.
        class_tables_put(entry::debris_vtable, 0x60, BASE, entry::debris_base_vtable);
        // Puts the impact step's guest address into its slot, so that a call through the class's
        // table also reaches the real routine.
        put_word(entry::debris_vtable + 0x4C, guest_entry_address(entry::debris_object_impact));
        put_words(entry::debris_ctable, {entry::debris_vtable, entry::debris_vtable, entry::debris_vtable,
                                         entry::debris_base_vtable, entry::debris_base_vtable, entry::debris_base_vtable});
        entry::debris_rng_scale.set(1.0f / 1073741824.0f);
        entry::debris_rng_offset.set(1.0f);
        entry::debris_drag.set(0.5f);
        entry::debris_radius.set(0.1f);
        // The large values push the two speed limits out of the way: with a rest speed of -1e9, an
        // impact brings the fragment to rest at any ordinary vertical speed. Tests that need a
        // real limit set their own.
        entry::debris_impact_threshold.set(1.0e9f);
        entry::debris_fade_below.set(1.0f);
        entry::debris_rest_speed.set(-1.0e9f);
        entry::sim_vertical_accel.set(-10.0f);
        // Indices 0, 4 and 8 are the diagonal, so this writes the identity.
        for (u32 i = 0; i < 9; ++i) wrf(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        vec3_put(POS, Vec3{1.0f, 2.0f, 3.0f});
        vec3_put(VEL, Vec3{4.0f, 0.0f, 0.0f});
    }
    // The virtual base at BASE is constructed first, since the debris constructor is handed a
    // construction table and leaves the base to its caller. The caller owns the returned object.
    u32 make(float lifetime) {
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
        gcall<entry::replicated_base_ctor>(ctx, obj + BASE, 999u);
        gcall<entry::debris_object_ctor>(ctx, obj, entry::debris_ctable, 0u, POS, ROT, VEL, 1.0f, lifetime);
        return obj;
    }
    void step(u32 obj, float dt) {
        // The update takes its time step from this global, not from an argument, so it has to be
        // set before the call.
        entry::game_delta.set(dt);
        gcall<entry::debris_object_update>(ctx, obj);
    }
};

TEST_F(DebrisTest, UpdateCases) {
    struct Case {
        const char* what;
        float lifetime, drag, dt;
        bool at_rest;
        u32 ends;
        Vec3 velocity;
        float alpha;
    };
    // In the first case the velocity (4, 0, 0) gains -10 * 0.1 = -1 in y, then loses 0.5 * 0.1 =
    // 5%, giving (3.8, -0.95, 0). In the second the factor 100 * 0.1 = 10 is capped at 1, so
    // nothing is left. In the third 1.5 - 1 = 0.5 of the lifetime remains, which is below the fade
    // limit of 1 and becomes the alpha.
    const Case cases[] = {
        {"a lifetime of 0 ends at the first update", 0.0f, 0.5f, 0.1f, false, 1, {3.8f, -0.95f, 0.0f}, 1.0f},  // fall, then 5% drag
        {"the drag cap of 1 stops the fragment in one frame", 5.0f, 100.0f, 0.1f, false, 0, {0.0f, 0.0f, 0.0f}, 1.0f},
        {"at rest only the lifetime runs, then the fade", 1.5f, 0.5f, 1.0f, true, 0, {0.0f, 0.0f, 0.0f}, 0.5f},
    };
    for (const Case& c : cases) {
        g_ends = 0;
        // Set before the fragment is built, so that construction and update both run with the
        // case's drag.
        entry::debris_drag.set(c.drag);
        const u32 obj = make(c.lifetime);
        EXPECT_EQ(rd16(obj + BASE + 8), 50u) << c.what;
        if (c.at_rest) {
            entry::debris_rest_speed.set(-1.0e9f);  // any vertical speed rests
            gcall<entry::debris_object_impact>(ctx, obj);
            EXPECT_EQ(rd8(obj + MOVING), 0u) << c.what;
        }
        // Taken after the impact and before the update, so the comparison below shows what the
        // update alone changed.
        const Vec3 pos = vec3_at(obj + placed::position);
        // This element is off the diagonal and starts at 0; a turn about z would show up in it.
        const float rot01 = rdf(obj + placed::rotation + 4);
        step(obj, c.dt);
        EXPECT_EQ(g_ends, c.ends) << c.what;
        const Vec3 v = vec3_at(obj + VELOCITY);
        EXPECT_NEAR(v.x, c.velocity.x, 1e-4f) << c.what;
        EXPECT_NEAR(v.y, c.velocity.y, 1e-4f) << c.what;
        if (c.at_rest) {
            EXPECT_EQ(vec3_at(obj + placed::position).x, pos.x) << c.what;
            EXPECT_EQ(rdf(obj + placed::rotation + 4), rot01) << c.what;
            EXPECT_EQ(rdf(obj + SPIN), 0.0f) << c.what;
        }
        EXPECT_EQ(get(obj + MODEL, mcomp::alpha), c.alpha) << c.what;
        gcall<entry::debris_object_delete>(ctx, obj);
    }
}

TEST_F(DebrisTest, ImpactRestsOnlyAboveTheRestSpeed) {
    const u32 obj = make(5.0f);
    // The limit is compared with the signed vertical speed: the starting speed of 0 stays below 1
    // and the fragment keeps moving, while the 2 written further down exceeds it.
    entry::debris_rest_speed.set(1.0f);
    gcall<entry::debris_object_impact>(ctx, obj);  // vertical speed 0: not above 1
    EXPECT_EQ(rd8(obj + MOVING), 1u);
    wrf(obj + VELOCITY + 4, 2.0f);
    gcall<entry::debris_object_impact>(ctx, obj);
    EXPECT_EQ(rd8(obj + MOVING), 0u);
    // Coming to rest removes the vertical speed as well as clearing the moving byte, and the drag
    // field then holds the class's constant.
    EXPECT_EQ(vec3_at(obj + VELOCITY).y, 0.0f);
    EXPECT_EQ(rdf(obj + DRAG), entry::debris_drag.get());
    gcall<entry::debris_object_delete>(ctx, obj);
}
}  // namespace
}  // namespace gameobjects_model_debris_object_unit_test
