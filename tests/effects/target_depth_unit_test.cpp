// Target depth values: where the target's position comes from (object, keyed-tree entry, the
// view itself), the two clamped distances, the reset, the draw switch and the file's colours.
#include "game/effects/render/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/flow/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "tests/gameobjects/model/handler_tree_doubles.h"
#include "tests/support/guest_fixture.h"

namespace effects_target_depth_unit_test {

namespace {
constexpr u32 S = 0x09300000u;
constexpr u32 BUCKETS = S, NODE = S + 0x40, OBJ = S + 0x100, OBJ_VT = S + 0x200, OBJ_POS = S + 0x300;
constexpr u32 ENTRY = S + 0x400, ENTRY_VT = S + 0x500, VIEW = S + 0xC00, TREE = S + 0x700;
constexpr u32 SLOT_POS_ADDR = S + 0x800, SLOT_ENTRY_POS = S + 0x804;
constexpr u32 TREE_NODE = S + 0x740, HANDLER = S + 0x900, CHILD_LIST = S + 0x980;  // the context's one handler
constexpr i32 OBJ_ID = 41, ENTRY_ID = 42, UNKNOWN_ID = 43;
int g_draws = 0;

class TargetDepthTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_draws = 0;
        // Still a double at built code: the draw hook is an empty routine, so only a double shows
        // whether the draw reached it.
        register_double(entry::fxmod_draw_hook.addr, [](CpuContext&, u32) { ++g_draws; });
        // One object with id 41, whose own record is its root (offset word 0 before its table).
        put_words(entry::placed_objects_by_id, {BUCKETS, 1});
        put_words(BUCKETS, {NODE});
        put_words(NODE, {OBJ, 0, 0});
        put_words(OBJ, {OBJ_VT, (u32)OBJ_ID, 0});
        put_word(OBJ_VT - 12, 0);
        put_word(OBJ_VT + 28, SLOT_POS_ADDR);
        register_double(SLOT_POS_ADDR, [](CpuContext& c, u32) { c.v0() = OBJ_POS; });
        put_floats(OBJ_POS, 1.0f, 2.0f, 30.0f);
        // The current context's one handler has a child of id 42, whose entry writes its
        // position through slot +72.
        entry::handler_registry.set(TREE);
        handler_tree_doubles::put_one_child_handler(TREE, TREE_NODE, 1, HANDLER, CHILD_LIST, ENTRY, (u32)ENTRY_ID);
        put_word(ENTRY, ENTRY_VT);
        put_word(ENTRY_VT + 72, SLOT_ENTRY_POS);
        register_double(SLOT_ENTRY_POS, [](CpuContext& c, u32) {
            wrf(c.a1(), 0.0f);
            wrf(c.a1() + 4, 0.0f);
            wrf(c.a1() + 8, 12.0f);
        });
        // The current view stands at (5, 6, 7) looking along +z with no turn: the real projection
        // gives a point's depth as its z less 7.
        entry::view_current.set(VIEW);
        guest_fill(VIEW, 0, rctx::size);
        put_floats(VIEW, 5.0f, 6.0f, 7.0f);
        for (u32 k = 0; k < 3; ++k) put_float(VIEW + rctx::rot(k, k), 1.0f);
        put_float(entry::fx_depth_default.addr, 10.0f);
        put_float(entry::fx_depth_default_word.addr, 3.0f);
        put_float(entry::fx_depth_default_switch.addr, 1.0f);
    }
    void put_floats(u32 at, float x, float y, float z) {
        put_float(at, x);
        put_float(at + 4, y);
        put_float(at + 8, z);
    }
    void target(i32 id, float far, float near) {
        gcall<entry::fx_target_depth_set_target>(ctx, (u32)id, far, near);
    }
    float a() { return entry::fx_depth_value_a.get(); }
    float b() { return entry::fx_depth_value_b.get(); }
};

TEST_F(TargetDepthTest, PositionSourcesAndClampedValues) {
    const struct {
        const char* what;
        i32 id;
        float far, near, a, b;
    } cases[] = {
        // Depths: the object 23, the tree entry 5, the view itself 0.
        {"object's own position", OBJ_ID, 20.0f, -5.0f, 3.0f, 18.0f},
        {"tree entry's position", ENTRY_ID, 2.0f, -1.0f, 3.0f, 4.0f},
        {"the view's own position", UNKNOWN_ID, -2.0f, 3.0f, 2.0f, 3.0f},
        {"depth exactly at the far threshold", OBJ_ID, 23.0f, 1.0f, 0.0f, 24.0f},
        {"depth plus offset exactly zero", OBJ_ID, 0.0f, -23.0f, 23.0f, 0.0f},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        entry::fx_depth_value_a.set(-1.0f);
        entry::fx_depth_value_b.set(-1.0f);
        target(t.id, t.far, t.near);
        gcall<entry::fx_target_depth_update>(ctx);
        EXPECT_EQ(a(), t.a);
        EXPECT_EQ(b(), t.b);
    }
}

TEST_F(TargetDepthTest, RemovedObjectFallsBackToTheView) {
    put_word(OBJ + 8, oroot::REMOVING);
    target(OBJ_ID, -1.0f, 0.0f);
    gcall<entry::fx_target_depth_update>(ctx);
    EXPECT_EQ(a(), 1.0f);  // the view's depth 0, not the object's 23
}

TEST_F(TargetDepthTest, NoTargetKeepsValuesAndResetRestoresDefaults) {
    target(OBJ_ID, 1.0f, 1.0f);
    gcall<entry::fx_target_depth_reset>(ctx);
    EXPECT_EQ(entry::fx_depth_target_id.get(), 999);
    EXPECT_EQ(entry::fx_depth_far.get(), 10.0f);
    EXPECT_EQ(entry::fx_depth_near.get(), 10.0f);
    EXPECT_EQ(entry::fx_depth_reset_word.get(), 3.0f);
    EXPECT_EQ(entry::fx_depth_draw_switch.get(), 1.0f);
    EXPECT_EQ(a(), 0.0f);
    gcall<entry::fx_target_depth_set_values>(ctx, 4.0f, 6.0f);
    gcall<entry::fx_target_depth_update>(ctx);
    EXPECT_EQ(a(), 4.0f);
    EXPECT_EQ(b(), 6.0f);
}

TEST_F(TargetDepthTest, DrawHookNeedsAValueAndTheSwitch) {
    const struct {
        float a, b, sw;
        int draws;
    } cases[] = {{0.0f, 0.0f, 1.0f, 0}, {-0.0f, 0.0f, 1.0f, 0}, {0.5f, 0.0f, 1.0f, 1}, {0.0f, 0.5f, 1.0f, 1}, {0.5f, 0.5f, 0.0f, 0}};
    for (const auto& t : cases) {
        g_draws = 0;
        entry::fx_depth_value_a.set(t.a);
        entry::fx_depth_value_b.set(t.b);
        entry::fx_depth_draw_switch.set(t.sw);
        gcall<entry::fx_target_depth_draw>(ctx);
        EXPECT_EQ(g_draws, t.draws) << t.a << " " << t.b << " " << t.sw;
    }
}

TEST_F(TargetDepthTest, StaticInitialiserActsOnlyForConstructAtLowestPriority) {
    put_float(entry::fx_decal_colour_scale.addr, 0.5f);
    gcall<entry::fx_decal_file_static>(ctx, 0u, 0xFFFFu);
    gcall<entry::fx_decal_file_static>(ctx, 1u, 0xFFFEu);
    EXPECT_EQ(rdf(entry::fx_depth_colours), 0.0f);
    gcall<entry::fx_decal_file_static_ctor>(ctx);
    const float want[12] = {40.0f, 54.0f, 89.5f, 127.5f, 89.5f, 23.5f, 23.5f, 127.5f, 127.5f, 127.5f, 127.5f, 127.5f};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(entry::fx_depth_colours + 4 * i), want[i]) << i;
}
}  // namespace

}  // namespace effects_target_depth_unit_test
