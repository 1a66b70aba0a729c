// The entity's visual step: submission by visibility factor with one view, the viewer's own view
// in split screen (view and viewer id restored), the fade reaching exactly 0, the closing pose
// push by type and root layer, and the direct placement of flag 0x80.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/players/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/gameplay.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "tests/support/guest_fixture.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/image_table.h"
#include "tests/support/world_object_slots.h"

namespace entities_controllable_post_update_unit_test {
namespace {

using namespace controllable;

constexpr u32 S = 0x09300000u;
constexpr u32 SELF = S, MODEL_AT = 480, ID_AT = 760, ENTITY_ID = 4321, PLAYER_ID = 77;
constexpr u32 PRIMARY = S + 0x1000, INST = S + 0x2000, LAYER = S + 0x2400, POS = S + 0x2500, ROT = S + 0x2600;
constexpr u32 PLAYER = S + 0x2800, PLAYER_VT = S + 0x2A00;
constexpr u32 FN = S + 0x3000;
constexpr u32 FN_BYPASS = FN, FN_POSITION = FN + 0x10, FN_ROTATION = FN + 0x20, FN_CONTROLLER = FN + 0x30,
              FN_NO = FN + 0x40, FN_MODEL_PLACE = FN + 0x50;
constexpr u32 MODEL_T = S + 0x3800, HOST_ID = 555;  // the model part's table; the object it hangs from
constexpr float FULL = 1.0f;

struct Submission {
    u32 view;
    u32 viewer_id;
    float level;
};
std::vector<Submission> g_submitted;
u32 g_bypass = 0;

u32 model_base() { return SELF + MODEL_AT; }
float level() { return rdf(model_base() + mobj::model + mcomp::alpha.offset); }
bool placed() { return rdf(INST + minst::position) == 5.0f; }

class ControllablePostUpdate : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_submitted.clear();
        g_bypass = 0;
        guest_fill(S, 0, 0x4000);
        set(SELF, world_obj::vtable, PRIMARY);
        put_word(PRIMARY - 12, MODEL_AT);
        put_word(PRIMARY - 16, ID_AT);
        set(SELF + ID_AT, oroot::id, ENTITY_ID);
        set(SELF + ID_AT, oroot::flags, TYPE_ID);
        set(SELF, camera_link, OBJECT_ID_NONE);
        set(SELF, fade_start_time, -1.0f);
        set(SELF, fade, FULL);
        wrf(model_base() + mobj::model + mcomp::alpha.offset, 0.75f);
        set(model_base() + mobj::model, mcomp::instance, INST);
        set(INST, minst::root_layer, LAYER);
        put_words(POS, {f2u(5.0f), f2u(6.0f), f2u(7.0f)});
        for (u32 i = 0; i < 9; ++i) wrf(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_word(PRIMARY + vslot::post_update_bypass.bytes, FN_BYPASS);
        put_word(PRIMARY + vslot::position.bytes, FN_POSITION);
        put_word(PRIMARY + vslot::rotation.bytes, FN_ROTATION);
        put_word(PRIMARY + vslot::controller_id.bytes, FN_CONTROLLER);
        register_double(FN_BYPASS, [](CpuContext& c, u32) { c.v0() = g_bypass; });
        register_double(FN_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(FN_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        register_double(FN_CONTROLLER, [](CpuContext& c, u32) { c.v0() = PLAYER_ID; });
        // The world object's frame step: the entity registers no view position, and its model,
        // hung from another object, is moved to its instance's pose through the model part's
        // table, where the test notes the view, the viewer and the level it is drawn at.
        wobj_slots::give();
        put_word(PRIMARY + wobj_slots::registers_view_position.bytes, FN_NO);
        put_word(PRIMARY + wobj_slots::override_update.bytes, FN_NO);
        register_double(FN_NO, [](CpuContext& c, u32) { c.v0() = 0; });
        set(model_base(), mobj::vtable, MODEL_T);
        set(model_base(), mobj::attach_id, HOST_ID);
        put_word(MODEL_T + mobj::vslot::set_transform.bytes, FN_MODEL_PLACE);
        register_double(FN_MODEL_PLACE, [](CpuContext& c, u32) {
            g_submitted.push_back({entry::view_index.get(), get(render_ctx_current(), rctx::viewer_id), level()});
        });
        // The image's constants.
        entry::ctrl_fade_rate.set(0.5f);
        entry::ctrl_fade_full.set(FULL);
        entry::ctrl_pose_time.set(0.25f);
        // Two views, the first current; the controlling player watches through the second.
        entry::view_count.set(1);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' file: their table and the status table
        put_word(PLAYER_VT - 12, 0x40);
        put_word(PLAYER, PLAYER_VT);
        put_words(PLAYER + 0x40, {S + 0x20, PLAYER_ID, 0});
        put_word(PLAYER + 92, 1);
        id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::shared);
    }
    void run() { gcall<entry::controllable_post_update>(ctx, SELF); }
};

TEST_F(ControllablePostUpdate, OneViewSubmitsOnlyAFullyVisibleEntityAtItsLevel) {
    set(SELF, fade, 0.5f);
    run();
    EXPECT_TRUE(g_submitted.empty());
    set(SELF, fade, FULL);
    run();
    ASSERT_EQ(g_submitted.size(), 1u);
    EXPECT_EQ(g_submitted[0].level, 0.75f);
    EXPECT_EQ(level(), 0.75f);
    EXPECT_TRUE(placed());  // the closing pose push
    // While the flow deletes every entity, only the partly visible ones are submitted, scaled.
    entry::render_objects_busy.set(1);
    g_submitted.clear();
    run();
    EXPECT_TRUE(g_submitted.empty());
    set(SELF, fade, 0.5f);
    run();
    ASSERT_EQ(g_submitted.size(), 1u);
    EXPECT_EQ(g_submitted[0].level, 0.375f);
    EXPECT_EQ(level(), 0.75f);
}

TEST_F(ControllablePostUpdate, SplitScreenDrawsAPartlyVisibleEntityOnlyInItsViewersView) {
    entry::view_count.set(2);
    set(SELF, fade, 0.5f);
    set(SELF, control_flags, LOCAL_CONTROL);
    run();
    ASSERT_EQ(g_submitted.size(), 1u);
    EXPECT_EQ(g_submitted[0].view, 1u);
    EXPECT_EQ(g_submitted[0].viewer_id, ENTITY_ID);
    EXPECT_EQ(entry::view_index.get(), 0u);
    EXPECT_EQ(get(render_ctx_record(1), rctx::viewer_id), 0u);
    // A viewer id the table does not hold: nothing submitted, the pose push still runs.
    g_submitted.clear();
    set(SELF, camera_link, 12345u);
    wrf(INST + minst::position, 0.0f);
    run();
    EXPECT_TRUE(g_submitted.empty());
    EXPECT_TRUE(placed());
    // Not steered here and no viewer: the plain submission, which a factor below full skips.
    set(SELF, camera_link, OBJECT_ID_NONE);
    set(SELF, control_flags, 0u);
    run();
    EXPECT_TRUE(g_submitted.empty());
}

TEST_F(ControllablePostUpdate, TheFadeLowersTheLevelToExactlyZero) {
    set(SELF, fade_start_time, 10.0f);
    const struct {
        float now, level;
    } cases[] = {{10.0f, 1.0f}, {11.0f, 0.5f}, {12.0f, 0.0f}, {500.0f, 0.0f}};
    for (const auto& c : cases) {
        entry::game_time.set(c.now);
        run();
        EXPECT_EQ(level(), c.level) << c.now;
    }
}

TEST_F(ControllablePostUpdate, ThePosePushSkipsTheSoldierAndAHeldRootLayer) {
    const struct {
        const char* what;
        u32 type;
        u16 layer_flags;
        bool pushed;
    } cases[] = {{"base type", TYPE_ID, 0, true}, {"soldier", 0x8005, 0, false}, {"held layer", TYPE_ID, 1, false},
                 {"other layer bits", TYPE_ID, 2, true}};
    for (const auto& c : cases) {
        set(SELF + ID_AT, oroot::flags, c.type);
        wr16(LAYER + 42, c.layer_flags);
        wrf(INST + minst::position, 0.0f);
        run();
        EXPECT_EQ(placed(), c.pushed) << c.what;
    }
}

TEST_F(ControllablePostUpdate, DirectPlacementAndTheClassBypass) {
    set(SELF, control_flags, PLACE_MODEL_ONLY);
    wr8(model_base() + mobj::hidden.offset, 1);
    run();
    EXPECT_FALSE(placed());
    EXPECT_TRUE(g_submitted.empty());
    wr8(model_base() + mobj::hidden.offset, 0);
    run();
    EXPECT_TRUE(placed());
    EXPECT_TRUE(g_submitted.empty());
    set(SELF, control_flags, 0u);
    wrf(INST + minst::position, 0.0f);
    g_bypass = 1;
    run();
    EXPECT_FALSE(placed());
    EXPECT_TRUE(g_submitted.empty());
}

}  // namespace
}  // namespace entities_controllable_post_update_unit_test
