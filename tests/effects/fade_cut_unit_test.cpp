// Fade cut: the mode machine over frames, the cover colour's alpha and rounding, refusal of
// damaged network payloads, and the transforms set by id (plain, hooked, copied).
#include <cmath>
#include <vector>
#include "game/effects/render/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "tests/support/guest_fixture.h"

namespace effects_fade_cut_unit_test {
namespace {

namespace {
// Guest scratch memory for the fixture. The model and simulation tables both hold an object under
// TARGET_ID, so the object address in a recorded call tells which table was searched. SOURCE_ID
// exists in the pose table alone.
constexpr u32 S = 0x09310000u;
constexpr u32 MSG = S, PAYLOAD = S + 0x40, MODEL_BUCKETS = S + 0x100, SIM_BUCKETS = S + 0x110, POSE_BUCKETS = S + 0x120;
constexpr u32 MODEL_NODE = S + 0x140, SIM_NODE = S + 0x150, POSE_NODE = S + 0x160;
constexpr u32 MODEL_OBJ = S + 0x200, SIM_OBJ = S + 0x300, POSE_OBJ = S + 0x400, VT = S + 0x600;
constexpr u32 SLOT_MODEL = S + 0x800, SLOT_SIM = S + 0x804, HOOK = S + 0x808;
constexpr u32 TARGET_ID = 77, SOURCE_ID = 78;

// One transform call as an object received it. `pos` stays a guest address, so a test can check
// which memory was passed, while the nine matrix floats are copied out during the call and stay
// valid if that guest memory is reused.
struct TransformCall {
    u32 obj, pos;
    float m[9];
    // Fourth argument of the simulation slot. Calls through the model slot carry 0xFFFFFFFF here
    // instead, which keeps the two slots apart.
    u32 extra;
};
std::vector<TransformCall> g_calls;
u32 g_hook_result = 0;
int g_hook_calls = 0;

void note_call(CpuContext& c, u32 extra) {
    TransformCall t{c.a0(), c.a1(), {}, extra};
    for (u32 i = 0; i < 9; ++i) t.m[i] = rdf(c.a2() + 4 * i);
    g_calls.push_back(t);
}

class FadeCutTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The recorders are globals that outlive a test, so each test has to start by clearing
        // them.
        g_calls.clear();
        g_hook_result = 0;
        g_hook_calls = 0;
        // Constants for the alpha arithmetic, written before any frame runs: channels are scaled
        // by 1/255, then brought back by 255 with a half added for rounding.
        put_float(entry::fadecut_channel_scale.addr, 1.0f / 255.0f);
        put_float(entry::fadecut_full.addr, 1.0f);
        put_float(entry::fadecut_to_byte.addr, 255.0f);
        put_float(entry::fadecut_round_half.addr, 0.5f);
        register_double(SLOT_MODEL, [](CpuContext& c, u32) { note_call(c, 0xFFFFFFFFu); });
        register_double(SLOT_SIM, [](CpuContext& c, u32) { note_call(c, c.a3()); });
        register_double(HOOK, [](CpuContext& c, u32) {
            ++g_hook_calls;
            c.v0() = g_hook_result;
        });
        put_word(VT - 12, 0);
        // All three objects share this table of methods, so the slot that gets called depends on
        // the setter and not on the object.
        put_word(VT + 40, SLOT_MODEL);
        put_word(VT + 52, SLOT_SIM);
        table(entry::fx_model_objects, MODEL_BUCKETS, MODEL_NODE, MODEL_OBJ, TARGET_ID);
        table(entry::object_list, SIM_BUCKETS, SIM_NODE, SIM_OBJ, TARGET_ID);
        table(entry::fx_pose_objects, POSE_BUCKETS, POSE_NODE, POSE_OBJ, SOURCE_ID);
        gcall<entry::fadecut_init>(ctx);
        // Selector 0 stores the target id; a later test shows that selector 1 leaves it alone.
        gcall<entry::fadecut_set_target>(ctx, 0u, TARGET_ID);
    }
    // An id table of one bucket holding one object whose record is its own root.
    void table(u32 t, u32 buckets, u32 node, u32 obj, u32 id) {
        put_words(t, {buckets, 1});
        put_word(buckets, node);
        put_words(node, {obj, 0, 0});
        put_words(obj, {VT, id, 0});
    }
    // Lays out the 44 bytes: flags at 0, position at 4, quaternion at 16, duration at 32, a
    // further float at 36 and the colour at 40. Bit 0 of the flags says that the transform is
    // carried.
    void payload(u32 flags, float duration, u32 colour, float qz = 0.0f, float qw = 1.0f) {
        put_words(PAYLOAD, {flags});
        const float f[] = {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, qz, qw, duration, 0.25f};
        for (u32 i = 0; i < 9; ++i) put_float(PAYLOAD + 4 + 4 * i, f[i]);
        put_word(PAYLOAD + 40, colour);
    }
    // The header points at PAYLOAD, so payload() must run first. The default size is the exact
    // payload size and 149 is the kind the handler accepts.
    u32 message(u32 size = 44, u16 kind = 149) {
        put_words(MSG, {0, 0, 0, 0, kind, size, PAYLOAD});
        return gcall<entry::fadecut_on_message>(ctx, MSG);
    }
    // The update takes its time step from game_delta, so the step is set before the call.
    void frame(float dt) {
        entry::game_delta.set(dt);
        gcall<entry::fadecut_update>(ctx);
    }
    i32 mode() { return entry::fadecut_mode.get(); }
    // The mode to enter on the next frame. 0 is a real request for idle, so 4 stands for no
    // request pending.
    i32 requested() { return entry::fadecut_requested.get(); }
    u32 colour() { return entry::fadecut_colour.get(); }
};

TEST_F(FadeCutTest, CoverCutAndUncoverOverFrames) {
    payload(1, 1.0f, 0xFF204060u);
    EXPECT_EQ(message(), 1u);
    // With a duration of 1 s, half-way through the cover the alpha is 0.5 * 255 + 0.5 = 128, or
    // 0x80. A quarter into the uncover it is 0.75 * 255 + 0.5 = 191.75, cut to 0xBF. A mode that
    // reaches its end only requests the next one, so the change shows one frame later.
    const struct {
        float dt;
        i32 mode;
        u32 colour;
        size_t transforms;
    } steps[] = {
        {0.1f, 1, 0x00204060u, 0},  // the new mode starts with the timer at 0
        {0.5f, 1, 0x80204060u, 0},
        {0.5f, 1, 0xFF204060u, 0},  // reached the duration: the cut is requested
        {0.5f, 2, 0xFF204060u, 1},  // the transform is applied in the cut's frame
        {0.25f, 3, 0xFF204060u, 1},
        {0.25f, 3, 0xBF204060u, 1},
        {0.75f, 3, 0x00204060u, 1},
        {0.1f, 0, 0x00204060u, 1},
    };
    for (const auto& s : steps) {
        frame(s.dt);
        EXPECT_EQ(mode(), s.mode);
        EXPECT_EQ(colour(), s.colour);
        EXPECT_EQ(g_calls.size(), s.transforms);
    }
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].obj, MODEL_OBJ);
    EXPECT_EQ(rdf(g_calls[0].pos + 8), 3.0f);
}

TEST_F(FadeCutTest, ZeroCoverColourGoesToTheCutAndBackToIdle) {
    payload(1, 5.0f, 0);
    message();
    // A cover colour of 0 overrides the payload's 5 s: the duration becomes 0 and the cut is
    // requested at once, with no cover phase.
    EXPECT_EQ(entry::fadecut_duration.get(), 0.0f);
    EXPECT_EQ(requested(), 2);
    frame(0.1f);
    EXPECT_EQ(mode(), 2);
    EXPECT_EQ(g_calls.size(), 1u);
    // With no duration there is nothing to uncover, so the cut asks for idle (0) rather than mode
    // 3.
    EXPECT_EQ(requested(), 0);
    frame(0.1f);
    EXPECT_EQ(mode(), 0);
    EXPECT_EQ(requested(), 4);
}

TEST_F(FadeCutTest, UncoverPastItsDurationRequestsIdleOnce) {
    entry::fadecut_mode.set(3);
    entry::fadecut_duration.set(2.0f);
    entry::fadecut_timer.set(1.9f);
    entry::fadecut_cover.set(0xFF010203u);
    // The timer goes from 1.9 to 2.1, past the 2 s duration. The alpha has to stop at 0, since 1 -
    // 2.1 / 2 is negative.
    frame(0.2f);
    EXPECT_EQ(colour(), 0x00010203u);
    EXPECT_EQ(requested(), 0);
    frame(0.2f);
    EXPECT_EQ(mode(), 0);
    EXPECT_EQ(requested(), 4);
}

TEST_F(FadeCutTest, TwoPayloadsInOneFrameLaterRequestWins) {
    payload(0, 1.0f, 0xFF000001u);
    message();
    EXPECT_EQ(requested(), 1);
    // A zero duration asks for the cut directly, replacing the pending cover request along with
    // its colour.
    payload(0, 0.0f, 0xFF000002u);
    message();
    EXPECT_EQ(requested(), 2);
    EXPECT_EQ(entry::fadecut_cover.get(), 0xFF000002u);
    frame(0.1f);
    EXPECT_EQ(mode(), 2);
    payload(0, 1.0f, 0xFF000003u);
    message();  // ignored once a cut is under way
    EXPECT_EQ(entry::fadecut_cover.get(), 0xFF000002u);
}

TEST_F(FadeCutTest, IdleWritesCoverRgbWithZeroAlphaAndUnknownModeWritesNothing) {
    entry::fadecut_cover.set(0x80102030u);
    frame(0.1f);
    EXPECT_EQ(colour(), 0x00102030u);
    // 7 is outside the modes 0 to 3, so the colour set by hand must survive the frame.
    entry::fadecut_mode.set(7);
    entry::fadecut_colour.set(0x12345678u);
    frame(0.1f);
    EXPECT_EQ(colour(), 0x12345678u);
}

TEST_F(FadeCutTest, DamagedOrForeignMessagesAreRefused) {
    const float nan = std::nanf("");
    // A refused payload of the right kind still returns 1, and only the request left at 4 shows
    // the refusal; another kind returns 0. The duration is checked whatever the flags say, the
    // quaternion only when bit 0 is set.
    const struct {
        const char* what;
        u32 flags, size;
        float duration, qw;
        u16 kind;
        u32 result;
        i32 requested;
    } cases[] = {
        {"whole payload", 1, 44, 1.0f, 1.0f, 149, 1, 1},
        {"short payload", 1, 43, 1.0f, 1.0f, 149, 1, 4},
        {"duration not a number", 0, 44, nan, 1.0f, 149, 1, 4},
        {"quaternion not finite", 1, 44, 1.0f, INFINITY, 149, 1, 4},
        {"bad quaternion not carried", 0, 44, 1.0f, nan, 149, 1, 1},
        {"another kind", 1, 44, 1.0f, 1.0f, 148, 0, 4},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        // Puts the request back to 4, so an accepted case cannot leak into the next one.
        gcall<entry::fadecut_init>(ctx);
        payload(t.flags, t.duration, 0xFF000000u, 0.0f, t.qw);
        EXPECT_EQ(message(t.size, t.kind), t.result);
        EXPECT_EQ(requested(), t.requested);
    }
}

TEST_F(FadeCutTest, QuarterTurnAboutZ) {
    // Both z and w are sqrt(0.5), so 2zw = 1 and 1 - 2z² = 0. That gives rows (0, -1, 0), (1, 0,
    // 0), (0, 0, 1), which turn x into y; a transposed matrix would swap the signs.
    const float h = std::sqrt(0.5f);
    put_words(PAYLOAD, {0});
    const float q[] = {0.0f, 0.0f, h, h};
    for (u32 i = 0; i < 4; ++i) put_float(PAYLOAD + 16 + 4 * i, q[i]);
    gcall<entry::object_set_transform_by_id>(ctx, TARGET_ID, PAYLOAD + 4, PAYLOAD + 16);
    ASSERT_EQ(g_calls.size(), 1u);
    const float want[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(g_calls[0].m[i], want[i], 1e-6f) << i;
    // Neither id is in a table, so the lookup finds nothing and no object is called.
    gcall<entry::object_set_transform_by_id>(ctx, 999u, PAYLOAD + 4, PAYLOAD + 16);
    gcall<entry::object_set_transform_by_id>(ctx, 5u, PAYLOAD + 4, PAYLOAD + 16);
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(FadeCutTest, HookedTransformAsksTheHookFirst) {
    entry::fx_level_hook_word.set(HOOK);
    // A nonzero answer means the hook has dealt with the transform, so the object is not called.
    // On 0 the call goes on to the simulation object with 1 as its extra argument.
    g_hook_result = 1;
    gcall<entry::object_set_transform_by_id_hooked>(ctx, TARGET_ID, PAYLOAD + 4, PAYLOAD + 16);
    EXPECT_TRUE(g_calls.empty());
    g_hook_result = 0;
    gcall<entry::object_set_transform_by_id_hooked>(ctx, TARGET_ID, PAYLOAD + 4, PAYLOAD + 16);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].obj, SIM_OBJ);
    EXPECT_EQ(g_calls[0].extra, 1u);
    EXPECT_EQ(g_hook_calls, 2);
}

TEST_F(FadeCutTest, SessionSelectsTheSimulationTableForTheCut) {
    // A nonzero host handler marks a session. Without one, the same cut reaches the model object,
    // as the first test shows.
    entry::net_host_handler.set(1);
    payload(1, 0.0f, 0);
    message();
    frame(0.1f);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].obj, SIM_OBJ);
}

TEST_F(FadeCutTest, CopyTransformTakesTheSourcePlaceAndTurn) {
    const float h = std::sqrt(0.5f);
    const float q[] = {0.0f, 0.0f, h, h};
    // The source keeps its quaternion at 72, right after the position at 60. The position is
    // passed on by address, while the quaternion is turned into a matrix first.
    for (u32 i = 0; i < 4; ++i) put_float(POSE_OBJ + 72 + 4 * i, q[i]);
    gcall<entry::object_copy_transform>(ctx, TARGET_ID, SOURCE_ID);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].obj, SIM_OBJ);
    EXPECT_EQ(g_calls[0].pos, POSE_OBJ + 60);
    EXPECT_NEAR(g_calls[0].m[1], -1.0f, 1e-6f);
    gcall<entry::object_copy_transform>(ctx, TARGET_ID, 999u);
    // TARGET_ID is a valid target but has no entry in the pose table, so as a source it is not
    // found and nothing is moved.
    gcall<entry::object_copy_transform>(ctx, TARGET_ID, TARGET_ID);
    EXPECT_EQ(g_calls.size(), 1u);
}
}  // namespace

namespace {
TEST_F(FadeCutTest, RequestsTargetSelectorAndStaticColours) {
    EXPECT_EQ(gcall<entry::fadecut_request>(ctx, 0u), 0u) << "already the current mode";
    EXPECT_EQ(requested(), 4);
    EXPECT_EQ(gcall<entry::fadecut_request>(ctx, 3u), 1u);
    EXPECT_EQ(requested(), 3);
    gcall<entry::fadecut_set_target>(ctx, 1u, 5u);
    EXPECT_EQ(entry::fadecut_target.get(), (i32)TARGET_ID);
    put_float(entry::fadecut_colour_scale.addr, 2.0f);
    // A first argument of 0 skips the initialisation, so the constants stay at 0 until the
    // constructor entry runs.
    gcall<entry::colour_constants_static_init>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::fadecut_colour_consts), 0.0f);
    gcall<entry::colour_constants_static_init_ctor>(ctx);
    // Each channel is its byte value times the scale of 2: 80 gives 160, 179 gives 358 and 255
    // gives 510.
    EXPECT_EQ(rdf(entry::fadecut_colour_consts), 160.0f);
    EXPECT_EQ(rdf(entry::fadecut_colour_consts + 16), 358.0f);
    EXPECT_EQ(rdf(entry::fadecut_colour_consts + 44), 510.0f);
}
}  // namespace

}  // namespace
}  // namespace effects_fade_cut_unit_test
