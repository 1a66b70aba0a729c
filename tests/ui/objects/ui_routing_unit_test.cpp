// A UI object's event routing, focus and input on the real game heap, with the real object
// table, event queue and UI sounds: which of its own handlers, controls and children an event
// reaches, the default focus choice, the focus cache, pointer hover, the back input and the return
// chain. The controls' own operations, the entry index getter and the handlers of the object
// class (whose table places are not known) are watched routines of the test's class tables.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/ui/widgets/widget_classes.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/played_sounds.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/widget_tree.h"

namespace ui_routing_unit_test {
namespace {
// The three tables lie 0x200 bytes apart in guest memory. The object table is the longest, with
// its handler entries starting at offset 0xC0, so a slot added past 0x1FF would overwrite the
// control table.
constexpr u32 OBJECT_TABLE = 0x09340000u, CONTROL_TABLE = 0x09340200u, KIND_TABLE = 0x09340400u;
constexpr u32 BANK = 0x09350000u, DEFS = 0x09351000u;
// The image's routines in the test's tables, watched.
constexpr u32 CONTROL_EVENT = 0x08900E00u, CONTROL_INPUT = 0x08900E10u, HIT = 0x08900E20u, ENTRY_INDEX = 0x08900E30u,
              SETTINGS_B = 0x08900E40u, PREPARE = 0x08900E50u, BOUNDS_SET = 0x08900E70u,
              HANDLERS = 0x08900F00u;
// ON_EVENT_SLOT to SETTINGS_B_SLOT are five neighbouring words (0xA0, 0xA4, 0xA8, 0xAC, 0xB0).
// SetUp fills them with a single put that starts at ON_EVENT_SLOT, so moving one of them means
// splitting that put.
constexpr u32 HANDLE_EVENT_SLOT = 0x98, ON_EVENT_SLOT = 0xA0, HANDLE_INPUT_SLOT = 0xA4, HIT_SLOT = 0xA8, ENTRY_SLOT = 0xAC,
              SETTINGS_B_SLOT = 0xB0, HANDLER_SLOT = 0xC0;
// The test's kind table: kind k goes to handler KINDS[k] (8: none).
constexpr u32 KINDS[ui_object::EVENT_KINDS] = {8, 0, 1, 2, 5, 3, 4, 6, 7};
constexpr u32 HOVER_SOUND = 105, BACK_SOUND = 102;
constexpr u32 OPEN = ui_object::OPEN, OPENING = ui_object::OPENING;

// The doubles are lambdas without captures, so what they record and what they answer has to live
// at namespace scope. These values outlast a test, which is why SetUp resets them.
std::vector<std::string> g_log;
// Read with operator[], so an id or handler that no test has set answers 0.
std::map<u32, u32> g_answer;   // what a control's event operation answers, by its id
std::map<u32, u32> g_handler;  // what the object's handler n answers
// A guest address, not an id; 0 means that nothing is hit.
u32 g_hit = 0;                 // the widget under the pointer
u32 g_settings_b = 0;
std::string num(u32 v) { return std::to_string(v); }
using Strings = std::vector<std::string>;

// Builds one UI object class from the real routing routines and one control class from logging
// doubles. A test calls an object operation, then compares the log, the queued events and the
// played sounds with what it expects. The event and input records are shared by the whole test.
class UiRoutingTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // Has to come before the first allocation below, since the records and the widgets are
        // taken from the game heap.
        use_real_heap();
        g_log.clear(), g_answer.clear(), g_handler.clear();
        g_hit = 0, g_settings_b = 0;
        // The tables: a UI object class whose event walk, reaction and input step are the built
        // ones, and a control class whose operations are watched.
        for (const u32 t : {OBJECT_TABLE, CONTROL_TABLE})
            image_table_put(t + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        image_table_put(OBJECT_TABLE + 0x0C, {PREPARE});
        image_table_put(OBJECT_TABLE + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
        image_table_put(OBJECT_TABLE + 0x30, {BOUNDS_SET});
        image_table_put(OBJECT_TABLE + HANDLE_EVENT_SLOT, {guest_entry_address(entry::ui_object_handle_event)});
        // Writes five words in slot order: the event reaction at 0xA0, the input step at 0xA4, the
        // hit test at 0xA8, the entry index at 0xAC and the second settings word at 0xB0.
        image_table_put(OBJECT_TABLE + ON_EVENT_SLOT, {guest_entry_address(entry::ui_object_on_event),
                                                        guest_entry_address(entry::ui_object_handle_input), HIT, ENTRY_INDEX,
                                                        SETTINGS_B});
        // Each handler gets an address of its own, four bytes from the last, so that a single
        // double can serve them all and still tell which one was called.
        for (u32 n = 0; n < ui_object::EVENT_HANDLERS; ++n) image_table_put(OBJECT_TABLE + HANDLER_SLOT + 4 * n, {HANDLERS + 4 * n});
        image_table_put(CONTROL_TABLE + HANDLE_EVENT_SLOT, {CONTROL_EVENT});
        image_table_put(CONTROL_TABLE + HANDLE_INPUT_SLOT, {CONTROL_INPUT});
        for (u32 k = 0; k < ui_object::EVENT_KINDS; ++k) image_table_put(KIND_TABLE + 4 * k, {KINDS[k]});
        // Where the image keeps them (not known here).
        entry::widget_handle_event_slot.set(HANDLE_EVENT_SLOT);
        entry::widget_on_event_slot.set(ON_EVENT_SLOT);
        entry::widget_handle_input_slot.set(HANDLE_INPUT_SLOT);
        entry::widget_hit_test_slot.set(HIT_SLOT);
        entry::ui_object_entry_index_slot.set(ENTRY_SLOT);
        entry::ui_object_settings_b_slot.set(SETTINGS_B_SLOT);
        entry::ui_object_event_handler_slot.set(HANDLER_SLOT);
        entry::ui_object_event_kind_table.set(KIND_TABLE);
        entry::ui_sound_scale.set(1.0f);
        entry::widget_vtable.set(CONTROL_TABLE);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        // Logs the receiving control beside the event's target, because a broadcast has target 0
        // and is told apart only by who received it. The double passes nothing on to the control's
        // own children.
        register_double(CONTROL_EVENT, [](CpuContext& c, u32) {
            const u32 id = get(c.a0(), widget::id);
            g_log.push_back("event " + num(get(c.a1(), ui_event::kind)) + " to " + num(get(c.a1(), ui_event::target_id)) + " at " + num(id));
            c.v0() = g_answer[id];
        });
        register_double(CONTROL_INPUT, [](CpuContext& c, u32) {
            g_log.push_back("input " + num(get(c.a1(), ui_input::code)) + (get(c.a1(), ui_input::has_point) ? " with point" : "") +
                            " at " + num(get(c.a0(), widget::id)));
            // A marker value: when the object's input step answers 0x77, the control's answer was
            // handed back unchanged.
            c.v0() = 0x77;
        });
        // Answers the same widget whatever the point is, so a test chooses the hover target
        // through g_hit and not through coordinates.
        register_double(HIT, [](CpuContext& c, u32) { c.v0() = g_hit; });
        // Every object belongs to entry 0, so an event marked for entry 1 counts as another
        // entry's.
        register_double(ENTRY_INDEX, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(SETTINGS_B, [](CpuContext& c, u32) { c.v0() = g_settings_b; });
        register_double(PREPARE, [](CpuContext&, u32) {});
        register_double(BOUNDS_SET, [](CpuContext&, u32) {});
        for (u32 n = 0; n < ui_object::EVENT_HANDLERS; ++n)
            register_double(HANDLERS + 4 * n, [](CpuContext& c, u32 at) {
                // Works the handler number back from the called address: 0x08900F14 is 0x14 past
                // HANDLERS, and 0x14 / 4 gives handler 5.
                const u32 h = (at - HANDLERS) / 4;
                g_log.push_back("handler " + num(h) + " at " + num(get(c.a0(), widget::id)));
                c.v0() = g_handler[h];
            });
        // One record of each sort serves the whole test. event() and input() refill it on each
        // call, so a pointer kept from an earlier call shows the newer contents.
        ev_ = gcall<entry::cxx_operator_new>(ctx, ui_event::size);
        in_ = gcall<entry::cxx_operator_new>(ctx, ui_input::size);
        gcall<entry::ui_entries_create>(ctx);
        gcall<entry::ui_event_queue_init>(ctx);
        played_sounds::start(ctx, BANK, DEFS, {HOVER_SOUND, BACK_SOUND});
        // Ties the two sound roles of the UI object to ids in the bank started above, so that the
        // tests can tell a hover (105) from a step back (102) by the id played.
        gcall<entry::ui_sound_set>(ctx, ui_object::SOUND_HOVER, HOVER_SOUND);
        gcall<entry::ui_sound_set>(ctx, ui_object::SOUND_BACK, BACK_SOUND);
    }
    void TearDown() override {
        // The queue is shut down through a guest call, so this has to happen while the guest still
        // exists.
        gcall<entry::ui_event_queue_shutdown>(ctx);
        GuestFixture::TearDown();
    }
    // Keys must be unique within a test. Registering a second object under a key keeps the first,
    // so the look-up below would find the older object and fail the expectation. The state is OPEN
    // by default because an opening object does not treat the back input as one.
    u32 object(u32 key, u32 id, u32 flags = 7, u32 state = OPEN) {
        const u32 o = ui_probe::loaded_object(ctx, OBJECT_TABLE, key, id, flags);
        EXPECT_EQ(gcall<entry::ui_object_find>(ctx, key, 1u), o) << "registered";
        set(o, ui_object::ui_state, state);
        return o;
    }
    // The type decides how the object's searches treat the widget: 2001 is the button type the
    // default focus prefers, and 1001 is no control at all. `focusable` sets the control's active
    // byte.
    u32 control(u32 id, u32 type = 2001, bool focusable = true) { return ui_probe::control(ctx, id, type, focusable, CONTROL_TABLE); }
    // Gives the control a link in each direction of `mask` (bit d: link d) to an id no widget has,
    // which the link walk counts as reached: 1000 + d.
    static void links_to_nowhere(u32 c, u32 mask) {
        // Mask 0b0101, for example, writes 1000 into link 0 and 1002 into link 2. The other links
        // keep the 0 of the zeroed widget, which means no neighbour.
        for (u32 d = 0; d < 4; ++d)
            if ((mask >> d) & 1u) wr32(c + control::neighbours + 4 * d, 1000u + d);
    }
    u32 event(u32 kind, u32 target, u32 sender = 0) {
        // The argument order differs from this helper's: the game's routine takes the target and
        // the sender before the kind.
        gcall<entry::ui_event_set>(ctx, ev_, target, sender, kind, 0u, 0u);
        return ev_;
    }
    u32 input(u32 code, bool point = false) {
        // Clearing the whole record first keeps the point flag and the other fields of an earlier
        // input from leaking into this one.
        guest_fill(in_, 0, ui_input::size);
        set(in_, ui_input::code, code);
        set(in_, ui_input::has_point, u8{point});
        return in_;
    }
    // Takes the events off the queue as "kind target sender", in order. A later call sees just
    // what was queued since, so each check also resets the queue for the next.
    Strings drain() {
        Strings out;
        while (const u32 e = gcall<entry::ui_event_next>(ctx))
            out.push_back(num(get(e, ui_event::kind)) + " " + num(get(e, ui_event::target_id)) + " " + num(get(e, ui_event::sender_id)));
        return out;
    }
    // Taking the played sounds also forgets them, so each call answers for the time since the last
    // one.
    std::vector<u32> sounds() {
        std::vector<u32> out;
        for (const played_sounds::Played& p : played_sounds::take(ctx)) out.push_back(p.id);
        return out;
    }
    u32 ev_ = 0, in_ = 0;  // an event and an input record
};

TEST_F(UiRoutingTest, AnEventReachesTheObjectItsControlOrItsChildren) {
    const u32 o = object(0x100, 10);
    // Box 13 is of a type that is no control, yet it holds control 14. That separates the search
    // for a target, which goes down through the box, from a broadcast, which the object hands to
    // its direct children.
    const u32 a = control(11), b = control(12), deep = control(14), box = control(13, 1001);
    give_widget_children(ctx, box, {deep});
    give_widget_children(ctx, o, {a, b, box});
    struct Case {
        const char* name;
        u32 kind, target, own_answer, a_answer, b_answer;
        Strings log;
        u32 answer;
    };
    // Two answers are worth tracing. In the first broadcast control 11 answers 1, yet the others
    // are still told and the result is 0, so a child's answer neither stops the walk nor counts.
    // For target 12 the object's handler answers 5 and the control 9, and the control's 9 is the
    // result.
    const Case cases[] = {
        {"a broadcast: the object first, then every child", 1, 0, 0, 1, 0,
         {"handler 0 at 10", "event 1 to 0 at 11", "event 1 to 0 at 12", "event 1 to 0 at 13"}, 0},
        {"a broadcast the object takes goes no further", 1, 0, 3, 1, 1, {"handler 0 at 10"}, 3},
        {"for a control: the object's reaction, then the control's answer", 1, 12, 5, 0, 9,
         {"handler 0 at 10", "event 1 to 12 at 12"}, 9},
        {"for a control deeper in the tree", 1, 14, 0, 0, 0, {"handler 0 at 10", "event 1 to 14 at 14"}, 0},
        {"for the object: its reaction only", 3, 10, 4, 1, 1, {"handler 2 at 10"}, 4},
        {"for an id it lacks: nobody", 1, 99, 1, 1, 1, {}, 0},
        {"for a widget that is no control", 1, 13, 1, 1, 1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        // The answer has to be stored under the handler number, not the kind: kind 1 maps to
        // handler 0 and kind 3 to handler 2.
        g_handler[KINDS[c.kind]] = c.own_answer;
        g_answer[11] = c.a_answer, g_answer[12] = c.b_answer;
        EXPECT_EQ(gcall<entry::ui_object_handle_event>(ctx, o, event(c.kind, c.target)), c.answer);
        EXPECT_EQ(g_log, c.log);
    }
}

TEST_F(UiRoutingTest, TheKindTableChoosesTheHandlerAndHandlerFTakesTheFocus) {
    const u32 o = object(0x100, 10);
    const u32 a = control(11), plain = control(12, 1001);
    give_widget_children(ctx, o, {a, plain});
    struct Case {
        const char* name;
        u32 kind, target, entry;
        Strings log;
        i32 focus_id;
        u32 focus;
    };
    // The number logged is the table's value for the kind. Kind 0x10003 keeps its low 16 bits, 3,
    // and KINDS[3] is 2, hence handler 2. Kind 4 maps to handler 5, the one that also moves the
    // focus, while kind 5 maps to handler 3 and leaves it.
    const Case cases[] = {
        {"kind 0 is never handled", 0, 11, 0, {}, 0, 0},
        {"a kind above 8", 9, 11, 0, {}, 0, 0},
        {"only the low 16 bits count", 0x10003, 11, 0, {"handler 2 at 10"}, 0, 0},
        {"an event of another entry", 3, 11, 1, {}, 0, 0},
        {"the focus event: its control becomes the focus", 4, 11, 0, {"handler 5 at 10"}, 11, 1},
        {"the focus event for an id the object lacks keeps the id", 4, 77, 0, {"handler 5 at 10"}, 77, 0},
        {"another handler leaves the focus alone", 5, 11, 0, {"handler 3 at 10"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        set(o, ui_object::focus_id, 0);
        set(o, ui_object::focus_widget, 0u);
        // The entry is written after event() has filled the record, so that filling it cannot undo
        // the value chosen by the case.
        const u32 e = event(c.kind, c.target);
        set(e, ui_event::entry, c.entry);
        // Calls the reaction directly, without the event walk that first looks for the target.
        // This is how an event for id 77, which the object lacks, still reaches a handler; through
        // ui_object_handle_event such an event reaches nobody.
        gcall<entry::ui_object_on_event>(ctx, o, e);
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ(get(o, ui_object::focus_id), c.focus_id);
        EXPECT_EQ(get(o, ui_object::focus_widget), c.focus ? a : 0u);
    }
    // The object's own reaction to an event for itself: a control action for everyone from the
    // event's sender.
    EXPECT_EQ(gcall<entry::ui_object_on_addressed>(ctx, o, event(3, 11, 5)), 0u);
    // Just the event whose target is the object's own id, 10, is taken. It queues kind 2 with
    // target 0, a broadcast, and carries sender 5 over; the event for 11 above queues nothing.
    EXPECT_EQ(gcall<entry::ui_object_on_addressed>(ctx, o, event(3, 10, 5)), 1u);
    EXPECT_EQ(drain(), (Strings{"2 0 5"}));
}

TEST_F(UiRoutingTest, TheDefaultFocusPrefersButtonsThatLeadOnInMoreDirections) {
    struct Case {
        const char* name;
        std::vector<std::pair<u32, u32>> kids;  // (id, type) of focusable controls; type 0: not focusable
        std::map<u32, u32> reach;               // the directions each has a link in
        i32 default_id, pending_id;
        u32 want;
    };
    // The number of linked directions decides between buttons, not which directions they are.
    // 0b0011 and 0b1100 both count two, so the earlier button stays; 0b0001 against 0b0101 is one
    // against two, so the later wins. A default or pending id outranks this count: 21 is chosen
    // although 22 has all four links.
    const Case cases[] = {
        {"no children", {}, {}, 0, 0, 0},
        {"only controls that cannot hold the focus", {{21, 0}, {22, 0}}, {}, 0, 0, 0},
        {"the first control of another type", {{21, 2002}, {22, 2003}}, {}, 0, 0, 21},
        {"a button beats an earlier control of another type", {{21, 2002}, {22, 2001}}, {}, 0, 0, 22},
        {"two buttons leading on equally: the earlier", {{21, 2001}, {22, 2001}}, {{21, 0b0011}, {22, 0b1100}}, 0, 0, 21},
        {"a later button leading on in more directions", {{21, 2001}, {22, 2001}}, {{21, 0b0001}, {22, 0b0101}}, 0, 0, 22},
        {"another type never beats a button", {{21, 2001}, {22, 2002}}, {}, 0, 0, 21},
        {"the default focus ends the search", {{21, 2001}, {22, 2001}}, {{22, 0b1111}}, 21, 0, 21},
        {"so does the pending focus", {{21, 2002}, {22, 2001}, {23, 2001}}, {{23, 0b1111}}, 0, 22, 22},
    };
    u32 key = 0x200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Objects of earlier cases stay registered, so each case needs a fresh key; the shared id
        // 20 does no harm because the object is used by its address.
        const u32 o = object(key++, 20);
        std::vector<u32> kids;
        for (const auto& [id, type] : c.kids) {
            // Type 0 in the case table is a mark, not a widget type: it makes a button that cannot
            // hold the focus, so the type alone cannot be what rules it out.
            kids.push_back(control(id, type == 0 ? 2001 : type, type != 0));
            if (c.reach.count(id)) links_to_nowhere(kids.back(), c.reach.at(id));
        }
        if (!kids.empty()) give_widget_children(ctx, o, kids);
        set(o, ui_object::default_focus_id, c.default_id);
        set(o, ui_object::pending_focus_id, c.pending_id);
        const u32 got = gcall<entry::ui_object_default_focus>(ctx, o);
        // No choice comes back as a null guest address, which must not be read for an id; it is
        // compared as 0.
        EXPECT_EQ(got == 0 ? 0u : get(got, widget::id), c.want);
    }
    // The two setters: a default only for a control of the tree, a pending focus for any widget.
    const u32 o = object(0x2FF, 29);
    const u32 plain = control(31, 1001);
    give_widget_children(ctx, o, {control(30), plain});
    for (const u32 id : {31u, 99u, 30u}) gcall<entry::ui_object_default_focus_set>(ctx, o, id);
    // Id 99 belongs to no widget and is tried last, so finding 31 still stored shows that 99 was
    // refused without clearing the earlier value.
    for (const u32 id : {31u, 99u}) gcall<entry::ui_object_pending_focus_set>(ctx, o, id);
    EXPECT_EQ(get(o, ui_object::default_focus_id), 30);
    EXPECT_EQ(get(o, ui_object::pending_focus_id), 31);
}

TEST_F(UiRoutingTest, TheFocusCacheAnswersAControlFoundOnceAndOnlyForItsObject) {
    const u32 o = object(0x300, 40), other = object(0x301, 41);
    // Type 3001 counts as a control for widget_is_control, which accepts up to 3999, but it lies
    // past the narrower range this search takes.
    const u32 a = control(42), far = control(43, 3001);
    give_widget_children(ctx, o, {a, far});
    EXPECT_EQ(gcall<entry::ui_object_find_control>(ctx, o, 43u), 0u) << "the search takes types up to 2999 only";
    // Nothing is cached before the first successful search. The failed search for 43 must not have
    // left an entry either, as the count of 1 below confirms.
    EXPECT_EQ(gcall<entry::ui_focus_cache_find>(ctx, 42u), 0u);
    EXPECT_EQ(gcall<entry::ui_object_find_control>(ctx, o, 42u), a);
    const u32 pair = gcall<entry::ui_focus_cache_find>(ctx, 42u);
    ASSERT_NE(pair, 0u);
    // A cached pair holds the owning object first and the control second. The owner is what lets
    // the cache refuse the control to another object that asks for the same id.
    EXPECT_EQ(rd32(pair), o);
    EXPECT_EQ(rd32(pair + 4), a);
    EXPECT_EQ(get(u32{entry::ui_focus_cache}, focus_cache::count), 1u);
    // Taken from the cache: found though the tree lost it; the other object still searches its own.
    set(o, widget::child_count, u16{0});
    EXPECT_EQ(gcall<entry::ui_object_find_control>(ctx, o, 42u), a);
    // The same id is asked of an object that does not hold it. The cached pair names a different
    // owner, so it is passed over, and this object's own tree has no 42.
    EXPECT_EQ(gcall<entry::ui_object_find_control>(ctx, other, 42u), 0u);
    // A locked or busy cache takes nothing; an id it lacks is asked of its fallback cache.
    set(o, widget::child_count, u16{2});
    const u32 b = control(44);
    give_widget_children(ctx, other, {b});
    set(u32{entry::ui_focus_cache}, focus_cache::locked, u8{1});
    // The control is still found by walking the tree; being locked stops the cache from storing
    // it, not the search from answering.
    EXPECT_EQ(gcall<entry::ui_object_find_control>(ctx, other, 44u), b);
    set(u32{entry::ui_focus_cache}, focus_cache::locked, u8{0});
    set(u32{entry::ui_focus_cache}, focus_cache::busy, 1u);
    EXPECT_EQ(gcall<entry::ui_object_find_control>(ctx, other, 44u), b);
    // One check covers both searches for 44: had either the locked or the busy cache stored it,
    // the count would be 2.
    EXPECT_EQ(get(u32{entry::ui_focus_cache}, focus_cache::count), 1u);
    // The fallback takes over the first cache's root, and the first is left empty. Finding the
    // very same pair address for 42 therefore shows that the look-up went on to the fallback; 44
    // was never stored and is missing in both.
    const u32 fallback = gcall<entry::cxx_operator_new>(ctx, focus_cache::size);
    guest_fill(fallback, 0, focus_cache::size);
    set(u32{entry::ui_focus_cache}, focus_cache::fallback, fallback);
    set(fallback, focus_cache::root, get(u32{entry::ui_focus_cache}, focus_cache::root));
    set(u32{entry::ui_focus_cache}, focus_cache::root, 0u);
    EXPECT_EQ(gcall<entry::ui_focus_cache_find>(ctx, 42u), pair);
    EXPECT_EQ(gcall<entry::ui_focus_cache_find>(ctx, 44u), 0u);
}

TEST_F(UiRoutingTest, HoverMovesTheFocusWithItsEventsAndASound) {
    const u32 o = object(0x400, 50);
    const u32 a = control(51), b = control(52);
    give_widget_children(ctx, o, {a, b});
    set(o, ui_object::focus_widget, a);
    set(o, ui_object::focus_id, 51);
    struct Case {
        const char* name;
        u32 code, hit;
        bool point;
        Strings log;
        u32 focus;
        std::vector<u32> sounds;
    };
    // The cases run as a sequence, each starting from the focus the last one left: 51 for the
    // first three, 52 after the third, 51 again after the fourth. Reordering them changes the
    // expected logs. Codes are logged in decimal, so 0x80000000 reads 2147483648 and 0xC0000000
    // reads 3221225472.
    const Case cases[] = {
        {"over the focused control: only the input goes on", 0, 51, true, {"input 0 with point at 51"}, 51, {}},
        {"the pointer with the sign bit: not used", 0x80000000u, 52, true, {"input 2147483648 with point at 51"}, 51, {}},
        {"over another: gained before lost, then the input to the new focus", 0, 52, true,
         {"event 4 to 52 at 52", "event 5 to 51 at 51", "input 0 with point at 52"}, 52, {HOVER_SOUND}},
        {"the sign bit with 0x40000000: used", 0xC0000000u, 51, true,
         {"event 4 to 51 at 51", "event 5 to 52 at 52", "input 3221225472 with point at 51"}, 51, {HOVER_SOUND}},
        {"no point", 0, 52, false, {"input 0 at 51"}, 51, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        // The cases name ids, but the hit test answers a widget's address, so the id is translated
        // here; an id other than 51 means b.
        g_hit = c.hit == 51 ? a : b;
        EXPECT_EQ(gcall<entry::ui_object_handle_input>(ctx, o, input(c.code, c.point)), 0x77u);
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ(get(o, ui_object::focus_id), (i32)c.focus);
        EXPECT_EQ(get(o, ui_object::focus_widget), c.focus == 51 ? a : b);
        EXPECT_EQ(sounds(), c.sounds);
    }
    // With no focus the first choice takes it, told so; the input itself goes nowhere.
    set(o, ui_object::focus_widget, 0u);
    g_log.clear();
    // Both controls are buttons without links, so the earlier one, a, is the first choice. The
    // answer is 0 and not 0x77, because no control was given the input.
    EXPECT_EQ(gcall<entry::ui_object_handle_input>(ctx, o, input(0)), 0u);
    EXPECT_EQ(g_log, (Strings{"event 4 to 51 at 51"}));
    EXPECT_EQ(get(o, ui_object::focus_widget), a);
}

TEST_F(UiRoutingTest, TheBackInputGoesToTheBackWidgetOrBackAlongTheChain) {
    const u32 o = object(0x500, 60);
    const u32 focused = control(61), back = control(62);
    give_widget_children(ctx, o, {focused, back});
    set(o, ui_object::focus_widget, focused);
    set(o, ui_object::focus_id, 61);
    const u32 BACK = ui_input::BACK;
    // While opening the back input is no back input: the focused control has it.
    set(o, ui_object::ui_state, OPENING);
    // The answer 0x77 and the full code in the log show that the input went to the focused control
    // unchanged, as an ordinary input would.
    EXPECT_EQ(gcall<entry::ui_object_handle_input>(ctx, o, input(BACK)), 0x77u);
    EXPECT_EQ(g_log, (Strings{"input 536887296 at 61"}));
    // Open: a back widget that can hold the focus gets code 16 without a point.
    set(o, ui_object::ui_state, OPEN);
    set(o, ui_object::back_widget, back);
    g_log.clear();
    // The input carries a point, but the back widget's log shows none. The result is CONSUMED and
    // not the widget's 0x77, so its own answer is not passed on.
    EXPECT_EQ(gcall<entry::ui_object_handle_input>(ctx, o, input(BACK, true)), ui_input::CONSUMED);
    EXPECT_EQ(g_log, (Strings{"input 16 at 62"}));
    // One that cannot, and no return to go to: dropped.
    set(back, control_widget::active, u8{0});
    set(o, ui_object::ui_flags, 0u);
    g_log.clear();
    // A dropped back input does not fall through to the focused control either: the log stays
    // empty although 61 could still take input.
    EXPECT_EQ(gcall<entry::ui_object_handle_input>(ctx, o, input(BACK)), 0u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(sounds().empty());
    // Going back: the sound, the screen it came from opened, its links gone, and it closes.
    const u32 from = object(0x70, 0x70, 7, ui_object::CLOSED);
    // The screen gone back to needs control 71 in its tree, since opening an object with a focus
    // id that none of its controls has is refused.
    give_widget_children(ctx, from, {control(71)});
    set(o, ui_object::ui_flags, ui_object::UOB_REMEMBER_RETURN | ui_object::UOB_CLOSE_ON_BACK);
    set(o, ui_object::return_key, 0x70);
    set(o, ui_object::return_focus_id, 71);  // a control of the screen gone back to
    // The back widget is still set but inactive from the step before, which is what lets the input
    // reach the return link.
    EXPECT_EQ(gcall<entry::ui_object_handle_input>(ctx, o, input(BACK)), ui_input::CONSUMED);
    EXPECT_EQ(sounds(), (std::vector<u32>{BACK_SOUND}));
    EXPECT_EQ(get(from, ui_object::ui_state), OPENING);
    EXPECT_EQ(get(o, ui_object::return_key), 0);
    EXPECT_EQ(get(o, ui_object::return_focus_id), 0);
    EXPECT_EQ(get(o, ui_object::ui_state), ui_object::CLOSING);
    // Events carry ids in decimal, and 0x70 is 112. The opening of the earlier screen is queued
    // before the closing of this one.
    EXPECT_EQ(drain(), (Strings{"7 112 0", "8 60 0"}));
}

TEST_F(UiRoutingTest, TheReturnChainStopsAtAStopAndEndsOnALoop) {
    // a returns to b, b to c; c stops the chain.
    const u32 a = object(0x600, 0x600, 0), b = object(0x601, 0x601, 0), c = object(0x602, 0x602, ui_object::UOB_RETURN_STOP);
    set(a, ui_object::return_key, 0x601), set(a, ui_object::return_focus_id, 1);
    set(b, ui_object::return_key, 0x602), set(b, ui_object::return_focus_id, 2);
    // Two words for the answer: the key at offset 0 and the focus id at offset 4.
    GuestFrame out(ctx, 8);
    // With a last argument of 1 the walk takes a's own link and ends there, so b's link is left as
    // it was.
    gcall<entry::ui_object_return_target>(ctx, a, out.at(0), out.at(4), 1u);
    EXPECT_EQ(rd32(out.at(0)), 0x601u) << "stop: the first link only";
    EXPECT_EQ(get(b, ui_object::return_key), 0x602);
    // With 0 the walk follows a to b to c and ends at c, which carries the stop flag. Both answers
    // come from the last link followed, b's: key 0x602 and focus id 2. Because b's link is cleared
    // on the way, it is put back before the next walk.
    gcall<entry::ui_object_return_target>(ctx, a, out.at(0), out.at(4), 0u);
    EXPECT_EQ(rd32(out.at(0)), 0x602u);
    EXPECT_EQ(rd32(out.at(4)), 2u);
    EXPECT_EQ(get(b, ui_object::return_key), 0) << "the links of the objects passed are cleared";
    set(b, ui_object::return_key, 0x602);
    EXPECT_EQ(gcall<entry::ui_object_return_key>(ctx, a, 0u), 0x602u);
    // An object without a return link answers key 0.
    EXPECT_EQ(gcall<entry::ui_object_return_key>(ctx, c, 1u), 0u);
    // A chain that ends at a key without an object answers that key.
    set(c, ui_object::return_key, 0x9999);
    set(c, ui_object::ui_flags, 0u);
    set(b, ui_object::return_key, 0x602);
    // With its stop flag gone and a link of its own, c is now passed as well: a to b to c to
    // 0x9999, where the walk ends for want of an object.
    EXPECT_EQ(gcall<entry::ui_object_return_key>(ctx, a, 0u), 0x9999u);
    // a opened from b and b from a, both remembering: the walks end.
    const u32 x = object(0x700, 0x700, ui_object::UOB_REMEMBER_RETURN), y = object(0x701, 0x701, 0);
    set(x, ui_object::return_key, 0x701);
    set(y, ui_object::return_key, 0x700);
    gcall<entry::ui_object_return_target>(ctx, x, out.at(0), out.at(4), 0u);
    EXPECT_EQ(get(y, ui_object::return_key), 0);
    set(y, ui_object::return_key, 0x700);
    // The loop leads back to x, so the answer is x's own key, 0x700.
    EXPECT_EQ(gcall<entry::ui_object_return_key>(ctx, x, 0u), 0x700u);
    set(x, ui_object::return_key, 0x701);
    set(y, ui_object::return_key, 0x700);
    // The links are set again first because the walks above may have cleared them. The back input
    // has to come to an end on the loop too, and it still counts as consumed.
    EXPECT_EQ(gcall<entry::ui_object_handle_input>(ctx, x, input(ui_input::BACK)), ui_input::CONSUMED);
    // The settings test reads the class's second settings word.
    g_settings_b = 0x30;
    // The answer is 1 or 0, not the masked bits: 0x30 and 0x10 share a bit and give 1, while 0x30
    // and 0x0F share none.
    EXPECT_EQ(gcall<entry::ui_object_settings_b_test>(ctx, x, 0x10u), 1u);
    EXPECT_EQ(gcall<entry::ui_object_settings_b_test>(ctx, x, 0x0Fu), 0u);
}

TEST_F(UiRoutingTest, WidgetKindsAndNeighbours) {
    struct Case {
        u32 type, control;
    };
    // The types sit on both sides of each boundary: controls run from 2000 to 3999 inclusive.
    for (const Case& c : {Case{1999, 0}, Case{2000, 1}, Case{3999, 1}, Case{4000, 0}, Case{1, 0}})
        EXPECT_EQ(gcall<entry::widget_is_control>(ctx, control(1, c.type)), c.control) << c.type;
    const u32 w = control(7);
    // Mask 0b0100 sets link 2 alone, to 1000 + 2. The neighbour is answered as the stored id,
    // 1002, though no widget has it, and an unset direction answers 0.
    links_to_nowhere(w, 0b0100);
    EXPECT_EQ(gcall<entry::widget_neighbour_from>(ctx, w, 2u), 1002u);
    EXPECT_EQ(gcall<entry::widget_neighbour_from>(ctx, w, 1u), 0u);
}
}  // namespace
}  // namespace ui_routing_unit_test
