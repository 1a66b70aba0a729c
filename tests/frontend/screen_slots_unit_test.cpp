// The screen slots over the real UI object table, event queue and entries: slots filled from the
// image's definitions, opened and closed by their conditions, stepped and drawn, always in entry 0
// with the caller's entry given back. The slot widgets' class and their conditions are routines of
// the image, watched at addresses of the test.
#include <gtest/gtest.h>
#include <bit>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/frontend_state.h"
#include "game/platform/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"

namespace screen_slots_unit_test {
namespace {
constexpr u32 WIDGET_TABLE = 0x09340000u;  // the image's Widget table, in a test area
constexpr u32 SLOT_CLASS = 0x09340200u;    // the image's table of the slot widgets' class
// The image's routines of that class and the slots' conditions, watched.
constexpr u32 DRAW = 0x08900F00u, PREPARE = 0x08900F10u, UPDATE = 0x08900F20u, BOUNDS_SET = 0x08900F40u, TICK = 0x08900F50u, HANDLE = 0x08900F60u, ENTRY_INDEX = 0x08900F70u;
constexpr u32 CONDITION[6] = {0x08900F80u, 0x08900F90u, 0x08900FA0u, 0x08900FB0u, 0x08900FC0u, 0x08900FD0u};
// Byte offsets into a class table, one word apart. SetUp fills the tables at these places and also
// stores the offsets in the guest's slot variables, so the two uses have to agree.
constexpr u32 TICK_SLOT = 0x90, HIDDEN_SLOT = 0x94, HANDLE_SLOT = 0x98, DURATION_SLOT = 0x9C, ENTRY_SLOT = 0xA0;
constexpr u32 POPUP = ui_probe::DEFAULT_FLAGS | ui_object::UOB_POPUP;

using Strings = std::vector<std::string>;
// The doubles capture nothing and reach the test through these two globals, which SetUp empties
// before each test.
Strings g_log;
// The answer each condition gives, by its index in CONDITION; a test changes it between frames to
// have a slot opened or closed.
u32 g_wanted[6];

std::string num(u32 v) { return std::to_string(v); }

// One row of the definition table, which defs() writes as three words. in_phase5 marks a slot that
// stays live while flow_mode is 5.
struct Def {
    u32 key;
    bool in_phase5;
    u32 condition;
};

// Builds the class tables by hand, so the drawing, stepping, event handling and conditions of a
// slot widget end in g_log, while opening, closing and destruction run the real routines. Tests
// then compare the log of one frame, order included.
class ScreenSlotsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        for (u32& w : g_wanted) w = 0;
        image_table_put(WIDGET_TABLE, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free)});
        image_table_put(SLOT_CLASS, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free), DRAW,
                                     PREPARE, UPDATE});
        // Both tables get the same child, tick and event entries. The four words from TICK_SLOT
        // land on 0x90, 0x94, 0x98 and 0x9C, in the order of the constants above.
        for (const u32 t : {WIDGET_TABLE, SLOT_CLASS}) {
            image_table_put(t + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
            image_table_put(t + TICK_SLOT, {TICK, guest_entry_address(entry::widget_set_hidden), HANDLE,
                                            guest_entry_address(entry::widget_transition_duration)});
        }
        image_table_put(SLOT_CLASS + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
        image_table_put(SLOT_CLASS + 0x30, {BOUNDS_SET});
        // This has to follow the loop, which put the plain widget's duration routine at 0x9C. The
        // slot class replaces it with the UI object's and adds ENTRY_INDEX in the next word, 0xA0.
        image_table_put(SLOT_CLASS + DURATION_SLOT, {guest_entry_address(entry::ui_object_transition_duration), ENTRY_INDEX});
        register_double(DRAW, [](CpuContext& c, u32) { g_log.push_back("draw " + num(get(c.a0(), widget::id)) + " " + num(c.a1())); });
        register_double(UPDATE, [](CpuContext& c, u32) {
            g_log.push_back("update " + num(get(c.a0(), widget::id)) + " " + std::to_string(c.getf(12)));
        });
        register_double(PREPARE, [](CpuContext&, u32) {});
        register_double(BOUNDS_SET, [](CpuContext&, u32) {});
        register_double(TICK, [](CpuContext&, u32) {});
        // The handler may be offered events meant for other widgets, so only one whose target is
        // this widget's own id is noted. It returns 0 in either case.
        register_double(HANDLE, [](CpuContext& c, u32) {
            if ((u32)get(c.a1(), ui_event::target_id) == get(c.a0(), widget::id))
                g_log.push_back("event " + num(get(c.a1(), ui_event::kind)) + " at " + num(get(c.a0(), widget::id)));
            c.v0() = 0;
        });
        // Every slot widget belongs to entry 1: its opening makes that entry current for a while.
        register_double(ENTRY_INDEX, [](CpuContext& c, u32) { c.v0() = 1; });
        for (u32 i = 0; i < 6; ++i)
            register_double(CONDITION[i], [](CpuContext& c, u32 at) {
                u32 n = 0;
                while (CONDITION[n] != at) ++n;
                g_log.push_back("ask " + num(n) + " in entry " + num(entry::ui_entry_index.get()));
                c.v0() = g_wanted[n];
            });
        entry::widget_vtable.set(WIDGET_TABLE);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        entry::widget_tick_slot.set(TICK_SLOT);
        entry::widget_set_hidden_slot.set(HIDDEN_SLOT);
        entry::widget_handle_event_slot.set(HANDLE_SLOT);
        entry::widget_transition_duration_slot.set(DURATION_SLOT);
        entry::ui_object_entry_index_slot.set(ENTRY_SLOT);
        entry::ui_object_duration_cap.set(2.0f);
        entry::ui_object_centre_factor.set(0.5f);
        // A quarter is exact in binary, and std::to_string prints six decimals, so each step reads
        // "0.250000" in the log.
        entry::game_delta.set(0.25f);
        gcall<entry::ui_entries_create>(ctx);
        // Set after the entries are created. Three gives each role its own entry: 0 for the slots'
        // work, 1 for the widgets, and 2 for a caller that is neither.
        entry::ui_entry_count.set(3);  // three entries, as the UI core (not built yet) makes them
        gcall<entry::ui_event_queue_init>(ctx);
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp: the queue, then the entries, and the fixture
        // under them last.
        gcall<entry::ui_event_queue_shutdown>(ctx);
        gcall<entry::ui_entries_destroy>(ctx);
        GuestFixture::TearDown();
    }
    // The image's definition table: the rows given, then the key 0 that ends it.
    void defs(std::initializer_list<Def> rows) {
        std::vector<u32> words;
        // A row {0xA0, true, CONDITION[0]} becomes the words 0xA0, 1, 0x08900F80. As key 0 ends
        // the table, no row may use it, and an empty list writes the ending row alone.
        for (const Def& d : rows) words.insert(words.end(), {d.key, d.in_phase5 ? 1u : 0u, d.condition});
        words.insert(words.end(), {0u, 0u, 0u});
        image_table_put(entry::screen_slot_defs, words.data(), (u32)words.size());
    }
    // The key is what a definition names; the id is what the log shows. Flags default to a popup,
    // the kind the slots can open and close.
    u32 widget(u32 key, u32 id, u32 flags = POPUP) { return ui_probe::loaded_object(ctx, SLOT_CLASS, key, id, flags); }
    u32 slot(u32 i) { return screen_slot::at(i); }
    bool open(u32 i) { return get(slot(i), screen_slot::open) != 0; }
    // The log is emptied first, so it holds exactly one update followed by one draw.
    void frame() {
        g_log.clear();
        gcall<entry::screen_slots_update>(ctx);
        gcall<entry::screen_slots_draw>(ctx);
    }
    bool logged(const std::string& s) { return std::find(g_log.begin(), g_log.end(), s) != g_log.end(); }
};

TEST_F(ScreenSlotsTest, RebuildKeepsAMissingWidgetsSlotAndEmptiesOneThatCannotOpenByItself) {
    const u32 a = widget(0xA0, 10);
    widget(0xB0, 11, ui_probe::DEFAULT_FLAGS);  // no popup: the slots cannot open and close it
    defs({{0xA0, true, CONDITION[0]}, {0xB0, false, CONDITION[1]}, {0xC0, false, CONDITION[2]}});
    gcall<entry::screen_slots_rebuild>(ctx);
    struct Want {
        u32 widget, key;
        u8 in_phase5;
        u32 condition;
    };
    // The three outcomes in order: a loaded popup is bound to its slot; a loaded widget that is no
    // popup leaves the slot all zero, key included; a key with no widget yet keeps its key and
    // condition with widget 0, so that it can still be found later.
    const Want want[3] = {{a, 0xA0, 1, CONDITION[0]}, {0, 0, 0, 0}, {0, 0xC0, 0, CONDITION[2]}};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(get(slot(i), screen_slot::widget), want[i].widget) << i;
        EXPECT_EQ(get(slot(i), screen_slot::key), want[i].key) << i;
        EXPECT_EQ(get(slot(i), screen_slot::in_phase5), want[i].in_phase5) << i;
        EXPECT_EQ(get(slot(i), screen_slot::condition), want[i].condition) << i;
        EXPECT_FALSE(open(i)) << i;
    }
}

TEST_F(ScreenSlotsTest, ConditionsOpenAndCloseTheirWidgetsAndOnlyOpenOnesAreDrawn) {
    widget(0xA0, 10);
    defs({{0xA0, false, CONDITION[0]}});
    gcall<entry::screen_slots_rebuild>(ctx);
    frame();  // the condition says no: nothing happens
    EXPECT_EQ(g_log, (Strings{"ask 0 in entry 0"}));
    g_wanted[0] = 1;
    frame();  // opened, its opening delivered at once, stepped and drawn in the same frame
    EXPECT_TRUE(open(0));
    // Event 7 comes before the first update, so the widget has handled its opening by the time it
    // is stepped.
    EXPECT_EQ(g_log, (Strings{"ask 0 in entry 0", "event 7 at 10", "update 10 0.250000", "draw 10 8194"}));
    frame();
    EXPECT_EQ(g_log, (Strings{"ask 0 in entry 0", "update 10 0.250000", "draw 10 8194"}));
    g_wanted[0] = 0;
    frame();  // closing: still stepped while its closing runs, no longer drawn
    EXPECT_FALSE(open(0));
    EXPECT_EQ(g_log, (Strings{"ask 0 in entry 0", "update 10 0.250000"}));
    EXPECT_EQ(get(get(slot(0), screen_slot::widget), ui_object::ui_state), ui_object::CLOSING);
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"closed 10"}));
}

TEST_F(ScreenSlotsTest, AWidgetThatWillNotOpenIsTriedAgainEveryFrame) {
    defs({{0xA0, false, CONDITION[0]}});
    // The order matters: had the widget been loaded by now, the rebuild would have emptied the
    // slot for lack of the popup flag, and its condition would never be asked.
    gcall<entry::screen_slots_rebuild>(ctx);  // not loaded yet: the slot keeps its key
    widget(0xA0, 10, ui_probe::DEFAULT_FLAGS);  // loaded later, but no popup
    g_wanted[0] = 1;
    for (int n = 0; n < 3; ++n) {
        frame();
        // The condition is asked in each of the three frames, yet no update or draw follows, as
        // the slot never counts as open.
        EXPECT_EQ(g_log, (Strings{"ask 0 in entry 0"})) << n;
        EXPECT_FALSE(open(0)) << n;
    }
    EXPECT_TRUE(ui_probe::events(ctx).empty());
}

TEST_F(ScreenSlotsTest, InLevelStateFiveOnlyMarkedSlotsStayLive) {
    widget(0xA0, 10);
    widget(0xB0, 11);
    defs({{0xA0, false, CONDITION[0]}, {0xB0, true, CONDITION[1]}});
    gcall<entry::screen_slots_rebuild>(ctx);
    // Both conditions go on saying yes to the end of the test, so slot 0 can only close because of
    // the state and not by its own answer.
    g_wanted[0] = g_wanted[1] = 1;
    frame();
    ASSERT_TRUE(open(0) && open(1));
    // Called for its effect: events left from the opening are taken out, so the later check sees
    // the closing alone.
    ui_probe::events(ctx);
    entry::flow_mode.set(5);
    frame();  // slot 0 is closed at once: not asked, not stepped, not drawn
    EXPECT_FALSE(open(0));
    EXPECT_EQ(g_log, (Strings{"ask 1 in entry 0", "update 11 0.250000", "draw 11 8194"}));
    EXPECT_EQ(ui_probe::events(ctx), (Strings{"closed 10"}));
    frame();  // and left alone while the state lasts, although its widget is still closing
    // Unlike a slot closed by its condition, which is still stepped while it closes, slot 0 gets
    // no update here.
    EXPECT_EQ(g_log, (Strings{"ask 1 in entry 0", "update 11 0.250000", "draw 11 8194"}));
}

TEST_F(ScreenSlotsTest, AnEmptyTableLeavesTheSlotsAsTheyWere) {
    widget(0xA0, 10);
    defs({{0xA0, false, CONDITION[0]}});
    gcall<entry::screen_slots_rebuild>(ctx);
    g_wanted[0] = 1;
    // The slot is opened first, so the words compared include a bound widget and a set open flag,
    // which a rebuild that cleared the slots before reading the table would lose.
    frame();
    std::vector<u32> before;
    for (u32 off = 0; off < screen_slot::COUNT * screen_slot::size; off += 4) before.push_back(rd32(entry::screen_slots + off));
    defs({});
    gcall<entry::screen_slots_rebuild>(ctx);
    std::vector<u32> after;
    for (u32 off = 0; off < screen_slot::COUNT * screen_slot::size; off += 4) after.push_back(rd32(entry::screen_slots + off));
    EXPECT_EQ(after, before);
}

TEST_F(ScreenSlotsTest, TheFifthSlotIsFilledButNeverRunAndASixthDefinitionIsLeftOut) {
    for (u32 i = 0; i < 6; ++i) widget(0xA0 + i, 10 + i);
    defs({{0xA0, false, CONDITION[0]}, {0xA1, false, CONDITION[1]}, {0xA2, false, CONDITION[2]}, {0xA3, false, CONDITION[3]},
          {0xA4, false, CONDITION[4]}, {0xA5, false, CONDITION[5]}});
    // The first address after the slot array. A sixth definition written like the others would
    // land here, so these words must still be zero after the rebuild.
    const u32 past = entry::screen_slots + screen_slot::COUNT * screen_slot::size;
    gcall<entry::screen_slots_rebuild>(ctx);
    EXPECT_EQ(get(slot(4), screen_slot::key), 0xA4u);
    for (u32 off = 0; off < screen_slot::size; off += 4) EXPECT_EQ(rd32(past + off), 0u) << off;
    for (u32& w : g_wanted) w = 1;
    frame();
    // Ids run from 10, so slot 4 holds widget 14. All six conditions say yes, which means its
    // silence comes from the slot not being run.
    for (const char* quiet : {"ask 4 in entry 0", "update 14 0.250000", "draw 14 8194", "ask 5 in entry 0"}) EXPECT_FALSE(logged(quiet)) << quiet;
    // Widget 13 in slot 3 is drawn, which shows that the frame did run and that the silence above
    // is not that of an idle update.
    EXPECT_TRUE(logged("draw 13 8194"));
    EXPECT_FALSE(open(4));
}

TEST_F(ScreenSlotsTest, EveryOperationGivesTheCallersEntryBack) {
    widget(0xA0, 10);
    defs({{0xA0, false, CONDITION[0]}});
    // Entry 0 is the one the slots work in; entry 2 is neither that nor the widgets' entry 1, so
    // an operation that failed to restore it would show.
    for (const u32 current : {0u, 2u}) {
        gcall<entry::ui_current_entry_set>(ctx, current);
        const struct {
            const char* name;
            GuestEntry e;
        } ops[] = {{"rebuild", entry::screen_slots_rebuild}, {"update", entry::screen_slots_update}, {"draw", entry::screen_slots_draw}};
        for (const u32 wanted : {1u, 0u}) {
            g_wanted[0] = wanted;
            for (const auto& op : ops) {
                gcall_addr(ctx, guest_entry_address(op.e));
                EXPECT_EQ(entry::ui_entry_index.get(), current) << op.name << " " << wanted;
                // Besides the current entry, the saved one has to read -1 after each operation, so
                // that no switch is left half undone for the next.
                EXPECT_EQ(entry::ui_entry_saved.get(), -1) << op.name;
            }
        }
    }
    EXPECT_TRUE(logged("ask 0 in entry 0"));
}
}  // namespace
}  // namespace screen_slots_unit_test
