// Animation curves read from their records into the real registry, actions read from theirs, and
// the play of an action over frames of the engine's frame clock: advance, restart after a missed
// frame, delay, the range rules of plain, looping and back-and-forth curves. Also the evaluation
// of condition sets over real condition entries on the real console, and the registry's clear.
#include <cmath>
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/typed_arrays.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/support/heap_exhaust.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace ui_widgets_anim_unit_test {
namespace {
using namespace widget_records_test;

constexpr u32 SIZES = 0x09310000u;  // the image's table of element sizes, in a test area
constexpr u32 KIND_NONE = 0, KIND_FLOAT = 1, KIND_QUAD = 3;
constexpr float DT = 0.1f;

// A curve record: version, mask, effect, kind, keys (times, then values), length, flags.
Bytes curve_record(u32 version, u32 kind, const std::vector<float>& times, const std::vector<float>& values, float length,
                   u32 flags, u32 mask = 2, u32 effect = 5) {
    Bytes b;
    b.word(version).word(mask).word(effect).word(kind).word((u32)times.size());
    for (float t : times) b.f32(t);
    for (float v : values) b.f32(v);
    return b.f32(length).word(flags);
}

class WidgetAnimTest : public WidgetRecordsFixture {
protected:
    void SetUp() override {
        WidgetRecordsFixture::SetUp();
        // What the image holds: the sizes of kinds 0 to 5, the unit, the first speed of an action
        // and what an evaluation without a curve gives.
        image_table_put(SIZES, {0, 4, 8, 16, 4, 8});
        entry::anim_curve_element_sizes.set(SIZES);
        entry::widget_anim_one.set(1.0f);
        entry::widget_action_default_speed.set(1.0f);
        entry::widget_anim_colour_default.set(0.25f);
        gcall<entry::anim_curve_registry_statics_ctor>(ctx);
        flag_ = storage(4);
        gcall<entry::console_add_bool>(ctx, wtext(ctx, "flag"), flag_, 0u, 0u);
        wr8(flag_, 1);
    }
    // A curve made and read as the curve chunk makes it; v0 of the read in `ok`.
    u32 curve(const std::string& name, const Bytes& record, u32* ok = nullptr) {
        const u32 c = heap(anim_curve::size);
        gcall<entry::widget_anim_curve_create>(ctx, c, text8(name));
        const u32 r = gcall<entry::widget_anim_curve_read>(ctx, c, stream_of(record));
        if (ok != nullptr) *ok = r;
        return c;
    }
    // An action record of version 3 naming the curve, without conditions.
    u32 action(const std::string& curve_name, float speed, float delay = 0.0f, bool restart = true) {
        const u32 a = heap(widget_action::size);
        gcall<entry::widget_action_init>(ctx, a);
        Bytes b;
        b.word(3).text(curve_name).word(0).word(0).word(0).raw({(u8)(restart ? 1 : 0)}).f32(speed).word(0).f32(delay);
        EXPECT_EQ(gcall<entry::widget_action_read>(ctx, a, stream_of(b)), 1u);
        return a;
    }
    float eval_at(u32 a, u32 frame) {
        entry::frame_count.set(frame);
        return gcall_f<entry::widget_anim_eval_float>(ctx, a);
    }
    // A condition set of entries on "flag" (1 true, 0 false, -1 naming nothing).
    u32 set_of(u32 mode, const std::vector<int>& entries, bool disabled = false) {
        const u32 cs = heap(condition_set::size);
        gcall<entry::condition_set_init>(ctx, cs);
        set(cs, condition_set::combine_mode, mode);
        set(cs, condition_set::entry_count, (u32)entries.size());
        set(cs, condition_set::disabled, u8{disabled ? u8{1} : u8{0}});
        counted_array_alloc(ctx, condition_set::entries.at(cs), (u32)entries.size(), condition_entry::size);
        for (u32 i = 0; i < entries.size(); ++i) {
            const u32 e = get(cs, condition_set::entries) + i * condition_entry::size;
            gcall<entry::condition_entry_init>(ctx, e);
            if (entries[i] >= 0) {
                entry_fill(e, "flag", entries[i] != 0 ? "true" : "off", 0);
            } else {
                entry_fill(e, "", "true", 0);  // neither a variable nor a command
            }
        }
        return cs;
    }
    u32 find(const std::string& name) { return gcall<entry::widget_anim_curve_find>(ctx, gcall<entry::hash_path>(ctx, text8(name))); }
    u32 flag_ = 0;
};

TEST_F(WidgetAnimTest, ActionsAdvanceOncePerFrameAndKeepTheirTimeInRange) {
    entry::frame_time.set(DT);
    // Values 0 and 10 at times 0 and 1 of a length of 4: an interpolated value is 2.5 × time.
    const std::vector<float> T{0.0f, 1.0f}, V{0.0f, 10.0f};
    curve("plain", curve_record(1, KIND_FLOAT, T, V, 4.0f, anim_curve::INTERPOLATE));
    curve("loop", curve_record(1, KIND_FLOAT, T, V, 4.0f, anim_curve::INTERPOLATE | anim_curve::LOOP));
    curve("pingpong", curve_record(1, KIND_FLOAT, T, V, 4.0f, anim_curve::INTERPOLATE | anim_curve::PING_PONG));
    curve("one", curve_record(1, KIND_FLOAT, {0.0f}, {7.0f}, 4.0f, anim_curve::INTERPOLATE | anim_curve::LOOP));
    struct Case {
        const char* what;
        const char* curve;
        float speed, delay;
        bool restart;
        std::vector<u32> frames;  // frame counts of the evaluations, in order
        float time, value;        // after the last one
    };
    const Case cases[] = {
        {"a single key", "one", 2.0f, 0.0f, true, {10, 11, 12}, 0.6f, 7.0f},
        {"consecutive frames", "plain", 2.0f, 0.0f, true, {10, 11, 12}, 0.6f, 1.5f},
        {"a missed frame restarts at the start", "plain", 2.0f, 0.0f, true, {10, 11, 13}, 0.2f, 0.5f},
        {"a missed frame restarts at the end", "plain", 2.0f, 0.0f, false, {10, 11, 13}, 2.2f, 5.5f},
        {"a delay of 2.5 steps", "plain", 1.0f, 0.25f, true, {10, 11, 12}, 0.05f, 0.125f},
        {"the delay holds the time", "plain", 1.0f, 0.25f, true, {10, 11}, 0.0f, 0.0f},
        {"past the end of a plain curve", "plain", 100.0f, 0.0f, true, {10}, 4.0f, 10.0f},
        {"back and forth at 1.5 lengths", "pingpong", 60.0f, 0.0f, true, {10}, 6.0f, 5.0f},
        {"a negative speed wraps", "loop", -10.0f, 0.0f, true, {10}, 3.0f, 7.5f},
        {"several evaluations in one frame", "plain", 2.0f, 0.0f, true, {10, 10, 10}, 0.2f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 a = action(c.curve, c.speed, c.delay, c.restart);
        ASSERT_NE(get(a, widget_action::curve), 0u);
        float v = 0.0f;
        for (u32 f : c.frames) v = eval_at(a, f);
        EXPECT_NEAR(get(a, widget_action::time), c.time, 1e-5f);
        EXPECT_NEAR(v, c.value, 1e-4f);
    }
}

TEST_F(WidgetAnimTest, ColourBlendsEachChannelAndEvaluationsFallBackWithoutACurve) {
    entry::frame_time.set(DT);
    curve("tint", curve_record(1, KIND_QUAD, {0.0f, 1.0f}, {0, 0, 0, 0, 4, 8, 12, 16}, 1.0f, anim_curve::INTERPOLATE));
    const u32 a = action("tint", 2.5f), none = action("nothing", 1.0f);
    EXPECT_EQ(get(none, widget_action::curve), 0u) << "an unknown name leaves no curve";
    const u32 out = heap(16);
    entry::frame_count.set(10);
    for (int i = 0; i < 3; ++i) gcall<entry::widget_anim_eval_colour>(ctx, out, a);
    // Three evaluations in the frame: a quarter of the way.
    for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(rdf(out + 4 * i), 1.0f + (float)i, 1e-4f) << i;
    gcall<entry::widget_anim_eval_colour>(ctx, out, none);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(out + 4 * i), 0.25f) << i;
    entry::widget_anim_default_x.set(3.0f);
    entry::widget_anim_default_y.set(-2.0f);
    gcall<entry::widget_anim_eval_vec2>(ctx, out, none);
    EXPECT_EQ(rdf(out), 3.0f);
    EXPECT_EQ(rdf(out + 4), -2.0f);
    EXPECT_EQ(gcall<entry::widget_anim_is_active>(ctx, a, 2u), 1u);
    EXPECT_EQ(gcall<entry::widget_anim_is_active>(ctx, a, 4u), 0u);
}

TEST_F(WidgetAnimTest, ConditionSetsCombineTheirEntriesByMode) {
    struct Case {
        u32 mode;
        std::vector<int> entries;
        bool disabled;
        u32 holds;
    };
    const Case cases[] = {
        {0, {1, 1}, false, 1}, {0, {1, 0}, false, 0}, {0, {0, 0}, false, 0},
        {1, {1, 1}, false, 1}, {1, {0, 1}, false, 1}, {1, {0, 0}, false, 0},
        {2, {1, 1}, false, 0}, {2, {0, 1}, false, 1}, {2, {1, 1, 1}, false, 1}, {2, {1, 1, -1}, false, 0},
        {7, {0, 0}, false, 1}, {0, {}, false, 1},     {0, {}, true, 0},      {1, {1}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " of " + std::to_string(c.entries.size()) + (c.disabled ? " disabled" : ""));
        EXPECT_EQ(gcall<entry::condition_set_eval>(ctx, set_of(c.mode, c.entries, c.disabled)), c.holds);
    }
}

TEST_F(WidgetAnimTest, TheStartConditionsRestartAnActionOnTheirRisingEdgeOnly) {
    curve("fade", curve_record(1, KIND_FLOAT, {0.0f}, {1.0f}, 1.0f, 0));
    const u32 a = action("fade", 1.0f, 0.5f);
    const u32 cs = set_of(0, {1});
    gcall<entry::condition_set_copy>(ctx, a, cs);
    const auto play = [&](float t) {
        set(a, widget_action::time, t);
        set(a, widget_action::delay_left, 0.0f);
    };
    play(0.7f);
    gcall<entry::widget_anim_trigger_update>(ctx, a);
    EXPECT_EQ(get(a, widget_action::time), 0.0f) << "the rising edge restarts";
    EXPECT_EQ(get(a, widget_action::delay_left), 0.5f);
    EXPECT_EQ(get(a, widget_action::triggered), 1u);
    play(0.7f);
    gcall<entry::widget_anim_trigger_update>(ctx, a);
    EXPECT_EQ(get(a, widget_action::time), 0.7f) << "conditions that go on holding change nothing";
    wr8(flag_, 0);
    gcall<entry::widget_anim_trigger_update>(ctx, a);
    EXPECT_EQ(get(a, widget_action::triggered), 0u);
    EXPECT_EQ(get(a, widget_action::time), 0.7f);
}

TEST_F(WidgetAnimTest, CurveRecordsAreRefusedWithoutKeysOrPastTheirRecord) {
    u32 ok = 9;
    const u32 c = curve("old", curve_record(0, KIND_FLOAT, {0.0f}, {1.0f}, 2.0f, 9), &ok);
    EXPECT_EQ(ok, 1u);
    EXPECT_EQ(get(c, anim_curve::flags), 1u) << "a first-version record knows no run-to-end flag";
    curve("empty", curve_record(1, KIND_NONE, {0.0f, 1.0f}, {}, 2.0f, 0), &ok);
    EXPECT_EQ(ok, 1u);
    EXPECT_EQ(get(find("empty"), anim_curve::key_values), 0u) << "a kind of no bytes has no value block";
    struct Bad {
        const char* what;
        Bytes record;
    };
    Bytes huge;
    huge.word(1).word(2).word(5).word(KIND_QUAD).word(0x10000000).f32(0.0f);
    const Bad bad[] = {
        {"version 2", curve_record(2, KIND_FLOAT, {0.0f}, {1.0f}, 2.0f, 0)},
        {"no keys", curve_record(1, KIND_FLOAT, {}, {}, 2.0f, 0)},
        {"keys past the record", huge},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        const u32 r = curve(b.what, b.record, &ok);
        EXPECT_EQ(ok, 0u);
        EXPECT_EQ(get(r, anim_curve::key_times), 0u);
        EXPECT_EQ(gcall<entry::widget_anim_curve_skip>(ctx, stream_of(b.record)), 0u);
        // An action on the refused curve never evaluates.
        const u32 a = action(b.what, 1.0f);
        EXPECT_EQ(gcall<entry::widget_anim_locate>(ctx, a, heap(4), heap(4), heap(4)), 0u);
    }
}

// A curve whose values the heap has no room for is read through, so the stream stays in step for
// the record after it, but is left without keys: nothing is written through the 0 the allocator
// answered and an action on the curve never evaluates.
TEST_F(WidgetAnimTest, ACurveTheHeapHasNoRoomForIsReadThroughWithoutKeys) {
    image_text_put(entry::heap_segment_fail_format, "no room for %u bytes\n");
    heap_exhaust::serve_failure_path();
    const Bytes record = curve_record(1, KIND_QUAD, {0.0f, 1.0f}, std::vector<float>(8, 3.0f), 2.0f, 9, 6, 7);
    const u32 c = heap(anim_curve::size);
    gcall<entry::widget_anim_curve_create>(ctx, c, text8("tight"));
    const u32 a = action("tight", 1.0f);
    const u32 out0 = heap(4), out1 = heap(4), out2 = heap(4);
    run([&](CpuContext& ctx) {
        const u32 times_room = gcall<entry::mem_alloc>(ctx, 8u);  // the two keys' times fit, their values not
        heap_exhaust::fill(ctx);
        gcall<entry::mem_free>(ctx, times_room);
        heap_exhaust::mark_low();
        const std::vector<u8> low = heap_exhaust::low_bytes();

        const u32 s = stream_of(record);
        EXPECT_EQ(gcall<entry::widget_anim_curve_read>(ctx, c, s), 1u);
        EXPECT_EQ(heap_exhaust::low_bytes(), low) << "nothing was written near address 0";
        EXPECT_TRUE(log_contains("[guest] no room for 32 bytes")) << "the values were refused";
        EXPECT_EQ(position(s), (u32)record.v.size()) << "the whole record was read";
        EXPECT_EQ(get(c, anim_curve::key_count), 0u);
        EXPECT_EQ(get(c, anim_curve::key_times), 0u);
        EXPECT_EQ(get(c, anim_curve::key_values), 0u);
        EXPECT_EQ(get(c, anim_curve::length), 2.0f);
        EXPECT_EQ(get(c, anim_curve::flags), 9u);
        EXPECT_EQ(get(c, anim_curve::trigger_mask), 6u);
        const std::vector<u32> live = heap_live_blocks();
        EXPECT_EQ(std::find(live.begin(), live.end(), times_room), live.end()) << "the times went back";
        EXPECT_EQ(gcall<entry::widget_anim_locate>(ctx, a, out0, out1, out2), 0u) << "an action on the curve never evaluates";
    });
}

TEST_F(WidgetAnimTest, ClearingTheRegistryDestroysEveryCurveAndDropsWaitingKeys) {
    const Bytes rec = curve_record(1, KIND_FLOAT, {0.0f}, {1.0f}, 1.0f, 0);
    const u32 a = curve("a", rec), b = curve("b", rec);
    curve("c", rec);
    ASSERT_EQ(find("b"), b);
    const u32 reg = entry::anim_curve_registry;
    EXPECT_EQ(get(reg, ktree::count), 3);
    // While a walk holds the registry busy, a destroyed curve's key waits.
    set(reg, ktree::busy_word, 1u);
    gcall<entry::widget_anim_curve_destroy>(ctx, a);
    EXPECT_EQ(get(reg, ktree::deferred_count), 1);
    EXPECT_EQ(find("a"), a) << "the key is still there while it waits";
    set(reg, ktree::busy_word, 0u);
    gcall<entry::anim_curve_registry_clear>(ctx);
    EXPECT_EQ(get(reg, ktree::root), 0u);
    EXPECT_EQ(get(reg, ktree::count), 0);
    EXPECT_EQ(get(reg, ktree::deferred), 0u);
    EXPECT_EQ(get(reg, ktree::deferred_count), 0);
    EXPECT_EQ(entry::anim_curve_removal_off.get(), 0u);
    for (const char* n : {"a", "b", "c"}) EXPECT_EQ(find(n), 0u) << n;
    // A fallback registry still answers for its own keys.
    const u32 fallback = heap(ktree::size);
    const u32 node = tree_add(ctx, fallback, gcall<entry::hash_path>(ctx, text8("b")), 16, LINKS_V4);
    set(node, ktnode4::value, 0x1234u);
    set(reg, ktree::parent, fallback);
    EXPECT_EQ(find("b"), 0x1234u);
    EXPECT_EQ(find("c"), 0u);
    // A registry with nothing in it clears to all zeros.
    set(reg, ktree::parent, 0u);
    gcall<entry::anim_curve_registry_clear>(ctx);
    for (u32 off = 0; off < ktree::size; off += 4) EXPECT_EQ(rd32(reg + off), 0u) << off;
}

TEST_F(WidgetAnimTest, ActionRecordsOfEachVersionAndTheirCopies) {
    curve("fade", curve_record(1, KIND_FLOAT, {0.0f}, {1.0f}, 1.0f, 0));
    // Version 0: a name and a speed, nothing skipped.
    const u32 a0 = heap(widget_action::size);
    gcall<entry::widget_action_init>(ctx, a0);
    Bytes v0;
    v0.word(0).text("fade").f32(3.0f).word(0xEE);
    const u32 s = stream_of(v0);
    EXPECT_EQ(gcall<entry::widget_action_read>(ctx, a0, s), 1u);
    EXPECT_EQ(position(s), 16u);
    EXPECT_EQ(get(a0, widget_action::speed), 3.0f);
    EXPECT_EQ(get(a0, widget_action::restart_on_resume), 1u);
    EXPECT_EQ(get(a0, condition_set::entry_count), 0u);
    Bytes v4;
    v4.word(4).text("fade").f32(3.0f);
    EXPECT_EQ(gcall<entry::widget_action_read>(ctx, a0, stream_of(v4)), 0u);

    const u32 a3 = action("fade", 2.0f, 0.5f, false);
    EXPECT_EQ(get(a3, widget_action::delay), 0.5f);
    EXPECT_EQ(get(a3, widget_action::delay_left), 0.5f);
    EXPECT_EQ(get(a3, widget_action::restart_on_resume), 0u);
    // A copy starts its play afresh whatever the source's state.
    set(a3, widget_action::time, 0.7f);
    set(a3, widget_action::delay_left, 0.1f);
    set(a3, widget_action::last_frame, 5u);
    const u32 copy = heap(widget_action::size);
    gcall<entry::widget_action_copy_init>(ctx, copy, a3);
    EXPECT_EQ(get(copy, widget_action::curve), get(a3, widget_action::curve));
    EXPECT_EQ(get(copy, widget_action::time), 0.0f);
    EXPECT_EQ(get(copy, widget_action::last_frame), ~0u);
    EXPECT_EQ(get(copy, widget_action::delay_left), 0.5f);
    EXPECT_EQ(get(copy, widget_action::speed), 2.0f);
    // Rewinding one that does not restart puts it at |length / speed|.
    gcall<entry::widget_anim_rewind>(ctx, copy);
    EXPECT_EQ(get(copy, widget_action::time), 0.5f);
    EXPECT_EQ(get(copy, widget_action::delay_left), 0.0f);
}
}  // namespace
}  // namespace ui_widgets_anim_unit_test
