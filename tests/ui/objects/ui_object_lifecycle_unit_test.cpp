// A UI object's state word and its transitions on the real game heap: a change of state restarts
// the timer and a repeat keeps it; a transition lasts as long as the longest one-shot animation
// of the tree for exactly that state, looping ones left out; a rewind puts every animation of the
// tree back to where an opening starts it.
#include <utility>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/math/geometry_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/widget_tree.h"

namespace ui_object_lifecycle_unit_test {
namespace {
constexpr u32 TABLE = 0x09300000u;           // the image's Widget table, in a test area
constexpr u32 OBJECT_TABLE = 0x09300200u;    // the image's UiObject table
constexpr u32 DURATION_SLOT = 0x8C;          // where the test's image keeps the transition length

class UiObjectLifecycleTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        for (const u32 t : {TABLE, OBJECT_TABLE}) {
            image_table_put(t, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free)});
            image_table_put(t + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        }
        image_table_put(TABLE + DURATION_SLOT, {guest_entry_address(entry::widget_transition_duration)});
        image_table_put(OBJECT_TABLE + DURATION_SLOT, {guest_entry_address(entry::ui_object_transition_duration)});
        entry::widget_vtable.set(TABLE);
        entry::widget_transition_duration_slot.set(DURATION_SLOT);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        entry::widget_action_default_speed.set(1.0f);
    }
    u32 alloc(u32 bytes) { return gcall<entry::cxx_operator_new>(ctx, bytes); }
    u32 widget(u32 bytes = widget::size) {
        const u32 w = alloc(bytes);
        guest_fill(w, 0, bytes);
        gcall<entry::widget_base_init>(ctx, w);
        return w;
    }
    u32 object() {
        const u32 o = widget(ui_object::size);
        set(o, widget::vtable, OBJECT_TABLE);
        set(o, widget::type_id, 1u);
        return o;
    }
    void give_children(u32 w, const std::vector<u32>& kids) { give_widget_children(ctx, w, kids); }
    // A curve of the given state mask, flags and length, played by an action of that delay and
    // speed, added to the widget.
    u32 curve(u32 mask, u32 flags, float length) {
        const u32 c = alloc(anim_curve::size);
        guest_fill(c, 0, anim_curve::size);
        set(c, anim_curve::trigger_mask, mask);
        set(c, anim_curve::flags, flags);
        set(c, anim_curve::length, length);
        curves.push_back(c);
        return c;
    }
    u32 act(u32 w, u32 c, float delay, float speed, bool restarts = true) {
        const u32 n = get(w, widget::action_count);
        if (n == 0) gcall<entry::widget_actions_reserve>(ctx, w, 4u);
        const u32 a = alloc(widget_action::size);
        gcall<entry::widget_action_init>(ctx, a);
        set(a, widget_action::curve, c);
        set(a, widget_action::delay, delay);
        set(a, widget_action::speed, speed);
        set(a, widget_action::restart_on_resume, (u8)(restarts ? 1 : 0));
        wr32(get(w, widget::actions) + 4 * n, a);
        set(w, widget::action_count, (u8)(n + 1));
        return a;
    }
    float duration(u32 o, u32 state) { return gcall_f<entry::ui_object_transition_duration>(ctx, o, state); }
    void TearDown() override {
        for (const u32 c : curves) gcall<entry::cxx_operator_delete>(ctx, c);
        GeometryFixture::TearDown();
    }
    std::vector<u32> curves;
};

TEST_F(UiObjectLifecycleTest, AChangeOfStateRestartsTheTimerAndARepeatKeepsIt) {
    const u32 o = object();
    struct Step {
        u32 state;
        float time_before, time_after;
    };
    const std::vector<Step> steps = {
        {ui_object::OPENING, 3.0f, 0.0f},
        {ui_object::OPENING, 1.5f, 1.5f},
        {ui_object::OPEN, 2.0f, 0.0f},
        {ui_object::CLOSING, 0.5f, 0.0f},
        {ui_object::CLOSED, 0.25f, 0.0f},
        {ui_object::CLOSED, 0.25f, 0.25f},
    };
    for (const Step& s : steps) {
        set(o, ui_object::state_time, s.time_before);
        gcall<entry::ui_object_state_set>(ctx, o, s.state);
        EXPECT_EQ(get(o, ui_object::ui_state), s.state);
        EXPECT_FLOAT_EQ(get(o, ui_object::state_time), s.time_after) << s.state;
    }
    gcall<entry::widget_destroy_and_free>(ctx, o);
}

TEST_F(UiObjectLifecycleTest, ATransitionLastsAsLongAsTheLongestOneShotAnimationOfTheTree) {
    const u32 o = object(), a = widget(), b = widget(), leaf = widget();
    give_children(o, {a, b});
    give_children(a, {leaf});
    act(o, curve(ui_object::OPENING, 0, 1.0f), 0.5f, 1.0f);                     // 1.5
    act(a, curve(ui_object::OPENING, anim_curve::LOOP, 9.0f), 0.0f, 1.0f);      // loops: left out
    act(b, curve(ui_object::OPENING, anim_curve::PING_PONG, 9.0f), 0.0f, 1.0f); // never ends: left out
    act(b, curve(ui_object::CLOSING, anim_curve::INTERPOLATE, 3.0f), 0.25f, -2.0f);  // 0.25 + 1.5
    act(leaf, curve(ui_object::OPENING, anim_curve::RUN_TO_END, 4.0f), 0.0f, 2.0f);  // 2, two levels down
    act(leaf, curve(ui_object::OPENING | ui_object::OPEN, 0, 8.0f), 0.0f, 1.0f);     // mask is not exactly the state
    act(leaf, curve(ui_object::CLOSING, 0, 5.0f), 0.5f, 0.0f);                       // speed 0: the delay alone
    EXPECT_FLOAT_EQ(duration(o, ui_object::OPENING), 2.0f);
    EXPECT_FLOAT_EQ(duration(o, ui_object::CLOSING), 1.75f);
    EXPECT_FLOAT_EQ(duration(o, ui_object::OPEN), 0.0f);
    // An action without a curve counts only for state 0, with its delay.
    act(leaf, 0, 0.75f, 1.0f);
    EXPECT_FLOAT_EQ(duration(o, ui_object::CLOSED), 0.75f);
    gcall<entry::widget_destroy_and_free>(ctx, o);
}

TEST_F(UiObjectLifecycleTest, RewindingPutsEveryAnimationOfTheTreeBackToItsStart) {
    const u32 o = object(), kid = widget();
    give_children(o, {kid});
    const u32 first = act(o, curve(ui_object::OPENING, 0, 2.0f), 0.5f, 1.0f);
    const u32 deep = act(kid, curve(ui_object::OPENING, 0, 2.0f), 1.0f, 4.0f, false);
    for (const u32 a : {first, deep}) {
        set(a, widget_action::time, 0.3f);
        set(a, widget_action::delay_left, 0.1f);
    }
    gcall<entry::widget_animations_rewind>(ctx, o);
    EXPECT_FLOAT_EQ(get(first, widget_action::time), 0.0f);
    EXPECT_FLOAT_EQ(get(first, widget_action::delay_left), 0.5f);
    // One that does not restart on resuming stands at its end instead.
    EXPECT_FLOAT_EQ(get(deep, widget_action::time), 0.5f);
    EXPECT_FLOAT_EQ(get(deep, widget_action::delay_left), 0.0f);
    gcall<entry::widget_destroy_and_free>(ctx, o);
}

// The option word of a page (popup, entry rectangle and the other bits): set or cleared by mask
// as the byte asks, and asked whether any bit of a mask is set.
TEST_F(UiObjectLifecycleTest, TheOptionWordIsChangedAndTestedByMask) {
    const u32 o = object();
    set(o, ui_object::ui_flags, 0x0107u);
    const u32 widget_flags = get(o, widget::flags);
    const struct {
        u32 bits, on, want;
        const char* what;
    } changes[] = {
        {0x10u, 1u, 0x0117u, "the popup bit set"},
        {0x81u, 0x100u, 0x0116u, "a low byte of 0 clears, whatever the higher bits"},
        {0x90u, 0x01u, 0x0196u, "bits set twice stay set"},
        {0u, 0u, 0x0196u, "an empty mask changes nothing"},
    };
    for (const auto& c : changes) {
        gcall<entry::widget_flags_change>(ctx, o, c.bits, c.on);
        EXPECT_EQ(get(o, ui_object::ui_flags), c.want) << c.what;
    }
    for (const auto& [mask, want] : {std::pair{0x100u, 1u}, {0x09u, 0u}, {0x81u, 1u}, {0u, 0u}})
        EXPECT_EQ(gcall<entry::widget_flags256_test>(ctx, o, mask), want) << mask;
    EXPECT_EQ(get(o, widget::flags), widget_flags) << "the widget's own flag word is another";
    gcall<entry::widget_destroy_and_free>(ctx, o);
}
}  // namespace
}  // namespace ui_object_lifecycle_unit_test
