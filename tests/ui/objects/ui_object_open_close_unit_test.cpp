// UI objects opened and closed by key on the real game heap, with the real object table, event
// queue and entry array: which events each operation queues, what it answers, the visible bit,
// the closing list, the frame that counts the transitions and the object's answers to its own
// opening and closing events. The UI core's screen services are not built yet and
// stand in at their entries.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/widget_tree.h"

namespace ui_object_open_close_unit_test {
namespace {
constexpr u32 WIDGET_TABLE = 0x09340000u;  // the image's Widget table, in a test area
constexpr u32 OBJECT_TABLE = 0x09340200u;  // the image's table of a UI object class
constexpr u32 PREPARE = 0x08900E00u, BOUNDS_SET = 0x08900E20u, TICK = 0x08900E30u,
              HANDLE = 0x08900E40u, ENTRY_INDEX = 0x08900E50u;  // the image's routines there, watched
constexpr u32 TICK_SLOT = 0x90, HIDDEN_SLOT = 0x94, HANDLE_SLOT = 0x98, DURATION_SLOT = 0x9C, ENTRY_SLOT = 0xA0;
constexpr u32 CONTROL_TYPE = 2001;
constexpr u32 OPENING = ui_object::OPENING, OPEN = ui_object::OPEN, CLOSING = ui_object::CLOSING, CLOSED = ui_object::CLOSED;

std::vector<std::string> g_log;
u32 g_entry_of_object = 0;  // the entry index every object answers
float g_bounds[4];

std::string num(u32 v) { return std::to_string(v); }

class UiObjectOpenCloseTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        g_entry_of_object = 0;
        // The image's tables: the base's, and a UI object class whose update is the object's frame.
        for (const u32 t : {WIDGET_TABLE, OBJECT_TABLE}) {
            image_table_put(t, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free)});
            image_table_put(t + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
            image_table_put(t + TICK_SLOT, {TICK, guest_entry_address(entry::widget_set_hidden), HANDLE,
                                            guest_entry_address(entry::widget_transition_duration)});
        }
        image_table_put(OBJECT_TABLE + 0x0C, {PREPARE, guest_entry_address(entry::ui_object_update)});
        image_table_put(OBJECT_TABLE + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
        image_table_put(OBJECT_TABLE + 0x30, {BOUNDS_SET});
        image_table_put(OBJECT_TABLE + DURATION_SLOT, {guest_entry_address(entry::ui_object_transition_duration), ENTRY_INDEX});
        register_double(PREPARE, [](CpuContext& c, u32) { g_log.push_back("prepare " + num(get(c.a0(), widget::id))); });
        register_double(BOUNDS_SET, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 4; ++i) g_bounds[i] = rdf(c.a1() + 4 * i);
            g_log.push_back("bounds " + num(get(c.a0(), widget::id)));
        });
        register_double(TICK, [](CpuContext&, u32) {});
        register_double(HANDLE, [](CpuContext& c, u32) {
            g_log.push_back("event " + num(get(c.a1(), ui_event::kind)) + " to " + num(get(c.a1(), ui_event::target_id)) + " from " +
                            num(get(c.a1(), ui_event::sender_id)) + " at " + num(get(c.a0(), widget::id)));
        });
        register_double(ENTRY_INDEX, [](CpuContext& c, u32) { c.v0() = g_entry_of_object; });
        entry::widget_vtable.set(WIDGET_TABLE);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        entry::widget_tick_slot.set(TICK_SLOT);
        entry::widget_set_hidden_slot.set(HIDDEN_SLOT);
        entry::widget_handle_event_slot.set(HANDLE_SLOT);
        entry::widget_transition_duration_slot.set(DURATION_SLOT);
        entry::ui_object_entry_index_slot.set(ENTRY_SLOT);
        entry::ui_object_duration_cap.set(2.0f);
        entry::ui_object_centre_factor.set(0.5f);
        // One UI entry as the platform layer makes it at start-up.
        gcall<entry::ui_entries_create>(ctx);
        gcall<entry::ui_event_queue_init>(ctx);
    }
    void TearDown() override {
        gcall<entry::ui_event_queue_shutdown>(ctx);
        gcall<entry::ui_entries_destroy>(ctx);
        GuestFixture::TearDown();
    }
    // A UI object as its loader leaves it (its class's table, type 1, the default flag bits),
    // registered under its key.
    u32 object(u32 key, u32 id, u32 flags = 7) {
        const u32 o = ui_probe::loaded_object(ctx, OBJECT_TABLE, key, id, flags);
        EXPECT_EQ(gcall<entry::ui_object_find>(ctx, key, 1u), o) << "registered";
        return o;
    }
    u32 control(u32 id) { return ui_probe::control(ctx, id, CONTROL_TYPE); }
    // The table index of the entry's focused object (its screen), -1 for none.
    i32 focused() { return get(entry::ui_entries.get(), ui_entry::screen_index); }
    bool visible(u32 key) {
        const u32 i = gcall<entry::ui_object_index_of>(ctx, key, 1u);
        return (rd8(entry::ui_object_flags + i) & ui_objects::UOF_VISIBLE) != 0;
    }
    // The queued events as "kind target sender", drained.
    std::vector<std::string> drain() {
        std::vector<std::string> out;
        while (const u32 e = gcall<entry::ui_event_next>(ctx))
            out.push_back(num(get(e, ui_event::kind)) + " " + num(get(e, ui_event::target_id)) + " " + num(get(e, ui_event::sender_id)));
        return out;
    }
    u32 closing_count() { return get(entry::ui_closing_list, ui_closing::count); }
    void tick(u32 o, float dt) { gcall_virtual(ctx, o, widget::update, dt); }
    using Strings = std::vector<std::string>;
};

TEST_F(UiObjectOpenCloseTest, FindLooksTheKeyUpPerEntryOrAsItIs) {
    const u32 o = object(0x100, 1);
    EXPECT_EQ(gcall<entry::ui_object_find>(ctx, 0x100u, 1u), o);
    EXPECT_EQ(gcall<entry::ui_object_find>(ctx, 0x100u, 0u), o);  // entry 0 keeps keys as they are
    EXPECT_EQ(gcall<entry::ui_object_find>(ctx, 0x101u, 1u), 0u);
}

TEST_F(UiObjectOpenCloseTest, OpeningAnswersAndQueuesByWhatTheObjectIs) {
    const u32 kid = control(55), elsewhere = control(56);
    struct Case {
        const char* name;
        u32 flags;
        bool shown_before;
        u32 focus, mark;
        u32 answer;
        Strings events, log;
        i32 pending, screen;
    };
    const Case cases[] = {
        {"hidden: shown, the opening queued, the focus kept for later", 7, false, 55, 0, 1, {"7 10 0"},
         {"prepare 10", "bounds 10"}, 55, -1},
        {"already shown: nothing queued, still set opening", 7, true, 55, 0, 0, {}, {"prepare 10", "bounds 10"}, 0, -1},
        {"already shown, made the screen", 7, true, 0, 1, 1, {}, {"prepare 10", "bounds 10"}, 0, 0},
        {"a popup: refused, but laid out", 7 | ui_object::UOB_POPUP, false, 0, 1, 0, {}, {"prepare 10", "bounds 10"}, 0, -1},
        {"another object's control: refused, but laid out", 7, false, 56, 1, 0, {}, {"prepare 10", "bounds 10"}, 0, -1},
        {"a focus id no control has: refused", 7, false, 77, 1, 0, {}, {"prepare 10", "bounds 10"}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 key = 0x100;
        const u32 o = object(key, 10, c.flags);
        give_widget_children(ctx, o, {kid});
        const u32 other = object(0x180, 18);  // the object that holds control 56
        give_widget_children(ctx, other, {elsewhere});
        set(o, ui_object::ui_state, OPEN);
        set(o, ui_object::state_time, 3.0f);
        if (c.shown_before) gcall<entry::ui_object_visible_set>(ctx, key, 1u);
        // A child left switched off while its (empty) conditions hold: every opening refreshes the
        // tree, so it comes back on.
        set(kid, widget::flags, get(kid, widget::flags) | widget::WF_HIDDEN | widget::WF_HIDDEN_BY_CONDITION);
        g_log.clear();
        EXPECT_EQ(gcall<entry::ui_object_open>(ctx, key, c.focus, c.mark, 0u), c.answer);
        EXPECT_EQ(get(kid, widget::flags) & (widget::WF_HIDDEN | widget::WF_HIDDEN_BY_CONDITION), 0u);
        EXPECT_EQ(drain(), c.events);
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ(get(o, ui_object::ui_state), OPENING);
        EXPECT_EQ(get(o, ui_object::state_time), 0.0f);
        EXPECT_EQ(get(o, ui_object::pending_focus_id), c.pending);
        EXPECT_EQ(visible(key), c.shown_before || !c.events.empty());
        EXPECT_EQ(focused(), c.screen);
        // The table is emptied as the UI core does it, the children given back first.
        for (const u32 gone : {o, other}) {
            set(gone, widget::child_count, u16{0});
            gcall<entry::widget_destroy_and_free>(ctx, gone);
        }
        wr8(entry::ui_object_flags, 0), wr8(entry::ui_object_flags + 1, 0);
        entry::ui_object_count.set(0);
        set(entry::ui_entries.get(), ui_entry::screen_index, -1);
    }
    gcall<entry::widget_destroy_and_free>(ctx, kid);
    gcall<entry::widget_destroy_and_free>(ctx, elsewhere);
    EXPECT_EQ(gcall<entry::ui_object_open>(ctx, 0x999u, 0u, 1u, 0u), 0u);  // no such key: nothing
    EXPECT_TRUE(drain().empty());
}

TEST_F(UiObjectOpenCloseTest, ClosingQueuesItsEventAndOnlyAnOpenObjectStartsClosing) {
    const u32 screen = object(0x200, 20);
    const u32 shut = object(0x201, 21);
    const u32 popup = object(0x202, 22, 7 | ui_object::UOB_POPUP);
    gcall<entry::ui_object_visible_set>(ctx, 0x200u, 1u);
    set(screen, ui_object::ui_state, OPEN);
    gcall<entry::ui_entry_screen_set>(ctx, 0x200u);
    EXPECT_EQ(focused(), 0);
    EXPECT_EQ(gcall<entry::ui_object_show>(ctx, 0x200u, 1u), 1u);
    EXPECT_EQ(focused(), -1);  // the entry is left without a screen
    EXPECT_EQ(get(screen, ui_object::ui_state), CLOSING);
    EXPECT_FALSE(visible(0x200));
    EXPECT_EQ(closing_count(), 1u);
    // A closed object: the event and the bit, but its state stays and it is not listed.
    EXPECT_EQ(gcall<entry::ui_object_show>(ctx, 0x201u, 1u), 1u);
    EXPECT_EQ(get(shut, ui_object::ui_state), CLOSED);
    EXPECT_EQ(closing_count(), 1u);
    // A popup is not closed this way, and not opened the other way.
    EXPECT_EQ(gcall<entry::ui_object_show>(ctx, 0x202u, 1u), 0u);
    EXPECT_EQ(gcall<entry::ui_object_dismiss>(ctx, 0x201u, 0u), 0u);
    EXPECT_EQ(drain(), (Strings{"8 20 0", "8 21 0"}));
    // The popup's own close: from closed straight to closing, its visible bit untouched.
    gcall<entry::ui_object_visible_set>(ctx, 0x202u, 1u);
    EXPECT_EQ(gcall<entry::ui_object_show_overlay>(ctx, 0x202u), 1u);
    EXPECT_EQ(get(popup, ui_object::ui_state), CLOSING);
    EXPECT_TRUE(visible(0x202));
    EXPECT_EQ(closing_count(), 2u);
    EXPECT_EQ(gcall<entry::ui_object_show_overlay>(ctx, 0x201u), 0u);
    // And its open: queued whatever its bit, made the screen when asked.
    g_log.clear();
    EXPECT_EQ(gcall<entry::ui_object_dismiss>(ctx, 0x202u, 1u), 1u);
    EXPECT_EQ(get(popup, ui_object::ui_state), OPENING);
    EXPECT_EQ(g_log, (Strings{"prepare 22", "bounds 22"}));
    EXPECT_EQ(focused(), 2);  // made the screen
    EXPECT_EQ(drain(), (Strings{"8 22 0", "7 22 0"}));
}

TEST_F(UiObjectOpenCloseTest, TheClosingListHoldsFourAndAFifthStillCloses) {
    std::vector<u32> objs;
    for (u32 i = 0; i < 5; ++i) {
        objs.push_back(object(0x300 + i, 30 + i));
        set(objs.back(), ui_object::ui_state, OPEN);
        EXPECT_EQ(gcall<entry::ui_object_show>(ctx, 0x300u + i, 1u), 1u);
    }
    EXPECT_EQ(closing_count(), 4u);
    EXPECT_EQ(get(objs[4], ui_object::ui_state), CLOSING);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(entry::ui_closing_list + ui_closing::items + 4 * i), objs[i]);
}

TEST_F(UiObjectOpenCloseTest, TheFrameCountsTransitionsDownAndWaitsForClosingObjects) {
    const u32 o = object(0x400, 40);
    const u32 other = object(0x401, 41);
    set(o, ui_object::ui_state, OPENING);
    set(o, ui_object::state_time, 0.5f);
    set(o, ui_object::screen_time, 7.0f);
    gcall<entry::ui_entry_screen_set>(ctx, 0x400u);  // the entry's screen
    // Another object still closing: no countdown, the screen time left as it was.
    set(other, ui_object::ui_state, OPEN);
    gcall<entry::ui_object_show>(ctx, 0x401u, 1u);
    tick(o, 0.25f);
    EXPECT_EQ(get(o, ui_object::state_time), 0.5f);
    EXPECT_EQ(get(o, ui_object::screen_time), 7.0f);
    set(entry::ui_closing_list, ui_closing::count, 0u);
    struct Step {
        float dt;
        u32 state;
        float time, screen;
    };
    const Step steps[] = {{0.25f, OPENING, 0.25f, 7.25f}, {0.25f, OPEN, 0.0f, 7.5f}, {0.5f, OPEN, 0.5f, 8.0f}};
    for (const Step& s : steps) {
        tick(o, s.dt);
        EXPECT_EQ(get(o, ui_object::ui_state), s.state);
        EXPECT_EQ(get(o, ui_object::state_time), s.time);
        EXPECT_EQ(get(o, ui_object::screen_time), s.screen);
    }
    EXPECT_EQ(gcall_f<entry::ui_object_active_time>(ctx, o), 8.0f);  // open as the screen: its screen time
    gcall<entry::ui_entry_screen_set>(ctx, 0u);
    tick(o, 0.5f);
    EXPECT_EQ(get(o, ui_object::screen_time), 0.0f);
    EXPECT_EQ(gcall_f<entry::ui_object_active_time>(ctx, o), 0.0f);  // neither the screen nor a popup
    set(o, ui_object::ui_flags, 7u | ui_object::UOB_POPUP);
    EXPECT_EQ(gcall_f<entry::ui_object_active_time>(ctx, o), 1.0f);
    // Closing runs down to closed, and a closed object stays.
    set(o, ui_object::ui_state, CLOSING);
    set(o, ui_object::state_time, 0.5f);
    tick(o, 0.5f);
    EXPECT_EQ(get(o, ui_object::ui_state), CLOSED);
    tick(o, 0.5f);
    EXPECT_EQ(get(o, ui_object::ui_state), CLOSED);
    EXPECT_EQ(get(o, ui_object::state_time), 0.0f);
    EXPECT_EQ(gcall_f<entry::ui_object_active_time>(ctx, o), 0.0f);
}

TEST_F(UiObjectOpenCloseTest, AnUnfocusableFocusFloodsTheQueueEveryFrame) {
    const u32 o = object(0x500, 50);
    const u32 c = control(51);
    set(o, ui_object::ui_state, OPEN);
    set(o, ui_object::focus_widget, c);
    set(o, ui_object::focus_id, 51);
    tick(o, 0.1f);
    EXPECT_TRUE(drain().empty());  // focusable: nothing
    set(c, control_widget::selectable, u8{0});
    for (u32 i = 0; i < 130; ++i) tick(o, 0.1f);
    const Strings events = drain();
    ASSERT_EQ(events.size(), ui_event_queue::CAPACITY);  // the queue is full; later ones are lost
    EXPECT_EQ(events.front(), "5 51 50");
    set(c, control_widget::always_selectable, u8{1});
    tick(o, 0.1f);
    EXPECT_TRUE(drain().empty());
    // A focus that is no control is dropped.
    set(c, widget::type_id, 1001u);
    tick(o, 0.1f);
    EXPECT_EQ(get(o, ui_object::focus_widget), 0u);
    EXPECT_EQ(get(o, ui_object::focus_id), 0);
    gcall<entry::widget_destroy_and_free>(ctx, c);
}

TEST_F(UiObjectOpenCloseTest, ItsOwnOpeningEventTellsTheControlsAndChoosesTheFocus) {
    const u32 o = object(0x600, 60);
    const u32 c = control(61), plain = control(62);
    set(plain, widget::type_id, 1001u);
    give_widget_children(ctx, o, {c, plain});
    GuestFrame frame(ctx, ui_event::size);
    const u32 ev = frame.at(0);
    gcall<entry::ui_event_set>(ctx, ev, 99u, 0u, ui_object::UEV_OPENED, 0u, 0u);
    EXPECT_EQ(gcall<entry::ui_object_on_opened>(ctx, o, ev), 0u);  // another object's
    EXPECT_TRUE(g_log.empty());
    struct Case {
        const char* name;
        i32 pending, fallback_default;
        u32 found, chosen;  // the asked-for id names the control; the control can hold the focus
        i32 focus;
        Strings log;
    };
    const Case cases[] = {
        {"the asked-for control", 61, 0, 1, 1, 61, {"event 7 to 61 from 60 at 61", "event 4 to 61 from 60 at 61"}},
        {"none asked for and no default: nothing focused", 0, 0, 0, 0, 0, {"event 7 to 61 from 60 at 61"}},
        {"a control that is gone gives way to the first choice", 77, 0, 0, 1, 61,
         {"event 7 to 61 from 60 at 61", "event 4 to 61 from 60 at 61"}},
        {"gone and no first choice: the id stays", 0, 77, 0, 0, 77, {"event 7 to 61 from 60 at 61"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        set(o, ui_object::pending_focus_id, k.pending);
        set(o, ui_object::default_focus_id, k.fallback_default);
        set(o, ui_object::focus_widget, 0u);
        set(c, control_widget::active, u8(k.chosen ? 1 : 0));
        set(o, ui_object::ui_flags, 7u);
        set(o, ui_object::ui_state, OPEN);
        g_log.clear();
        gcall<entry::ui_event_set>(ctx, ev, 60u, 0u, ui_object::UEV_OPENED, 0u, 0u);
        EXPECT_EQ(gcall<entry::ui_object_on_opened>(ctx, o, ev), 1u);
        EXPECT_EQ(g_log, k.log);
        EXPECT_EQ(get(o, ui_object::focus_id), k.focus);
        EXPECT_EQ(get(o, ui_object::pending_focus_id), 0);
        EXPECT_EQ(get(o, ui_object::focus_widget), k.chosen || k.found ? c : 0u);
        EXPECT_EQ(get(o, ui_object::ui_state), OPENING);
        EXPECT_NE(get(o, ui_object::ui_flags) & ui_object::UOB_ACTIVE, 0u);
    }
    // Its closing: every child told, the active bit cleared.
    g_log.clear();
    gcall<entry::ui_event_set>(ctx, ev, 60u, 0u, ui_object::UEV_CLOSED, 0u, 0u);
    EXPECT_EQ(gcall<entry::ui_object_on_closed>(ctx, o, ev), 1u);
    EXPECT_EQ(g_log, (Strings{"event 8 to 61 from 60 at 61", "event 8 to 62 from 60 at 62"}));
    EXPECT_EQ(get(o, ui_object::ui_state), CLOSING);
    EXPECT_EQ(get(o, ui_object::ui_flags) & ui_object::UOB_ACTIVE, 0u);
}

TEST_F(UiObjectOpenCloseTest, TheTransitionLengthIsCutToTheCap) {
    const u32 o = object(0x700, 70);
    const u32 curve = gcall<entry::cxx_operator_new>(ctx, anim_curve::size);
    guest_fill(curve, 0, anim_curve::size);
    set(curve, anim_curve::trigger_mask, OPENING);
    set(curve, anim_curve::length, 1.5f);
    gcall<entry::widget_actions_reserve>(ctx, o, 1u);
    const u32 a = gcall<entry::cxx_operator_new>(ctx, widget_action::size);
    entry::widget_action_default_speed.set(1.0f);
    gcall<entry::widget_action_init>(ctx, a);
    set(a, widget_action::curve, curve);
    set(a, widget_action::delay, 1.0f);
    wr32(get(o, widget::actions), a);
    set(o, widget::action_count, u8{1});
    GuestFrame frame(ctx, ui_event::size);
    const u32 ev = frame.at(0);
    for (const float cap : {5.0f, 2.0f}) {
        entry::ui_object_duration_cap.set(cap);
        gcall<entry::ui_event_set>(ctx, ev, 70u, 0u, ui_object::UEV_OPENED, 0u, 0u);
        gcall<entry::ui_object_on_opened>(ctx, o, ev);
        EXPECT_EQ(get(o, ui_object::state_time), std::min(cap, 2.5f));
    }
    gcall<entry::cxx_operator_delete>(ctx, curve);
}

TEST_F(UiObjectOpenCloseTest, LayoutTakesTheEntryAndTheEntryRectangleAndCentres) {
    struct Case {
        const char* name;
        u32 flags;
        bool entry_rect;
        float want[4];
    };
    const Case cases[] = {
        {"its own bounds", 7, true, {10, 20, 110, 70}},
        {"the entry's rectangle", 7 | ui_object::UOB_ENTRY_RECT, true, {0, 0, 240, 136}},
        {"the entry has none", 7 | ui_object::UOB_ENTRY_RECT, false, {10, 20, 110, 70}},
        {"centred, the size kept", 7 | ui_object::UOB_CENTRE, false, {190, 111, 290, 161}},
        {"the entry's rectangle centred", 7 | ui_object::UOB_ENTRY_RECT | ui_object::UOB_CENTRE, true, {120, 68, 360, 204}},
    };
    const u32 e = entry::ui_entries.get();
    const float er[4] = {0, 0, 240, 136};
    for (u32 i = 0; i < 4; ++i) wrf(e + ui_entry::rect + 4 * i, er[i]);
    u32 key = 0x800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 o = object(key++, 80, c.flags);
        const float b[4] = {10, 20, 110, 70};
        for (u32 i = 0; i < 4; ++i) wrf(o + widget::bounds + 4 * i, b[i]);
        set(e, ui_entry::rect_changed, static_cast<u8>(c.entry_rect ? 1 : 0));
        gcall<entry::ui_object_layout_open>(ctx, o);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g_bounds[i], c.want[i]) << i;
    }
    // The object's entry is made current; an index past the entries is not.
    g_entry_of_object = 1;
    g_log.clear();
    const u32 o = gcall<entry::ui_object_find>(ctx, 0x800u, 1u);
    gcall<entry::ui_object_layout_open>(ctx, o);
    EXPECT_EQ(g_log, Strings{"bounds 80"});
    EXPECT_EQ(entry::ui_entry_index.get(), 0u);
    entry::ui_entry_count.set(2);  // a second entry, as the UI core (not built yet) makes it
    gcall<entry::ui_object_layout_open>(ctx, o);
    EXPECT_EQ(entry::ui_entry_index.get(), 1u);
}
}  // namespace
}  // namespace ui_object_open_close_unit_test
