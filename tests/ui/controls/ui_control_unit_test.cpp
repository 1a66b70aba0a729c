// The control base on the real game heap, console, UI object table, event queue and UI sounds:
// controls loaded from their layout records into a page, the focus moving along their links past
// controls that cannot take it, the gained and lost events that the queue then delivers through
// the page, input reported as a button event, the routing of each event kind to its hook, state
// drawing, copying, the disabled switch and destruction. The class tables are the test image's,
// holding the built routines of the page class and the control base.
#include <string>
#include <vector>
#include "game/ui/controls/ui_control.h"
#include "game/libcxx/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/widget_classes.h"
#include "game/ui/controls/entries.h"
#include "tests/ui/controls/control_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/ui_sound_bank.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace frontend_ui_control_unit_test {
namespace {
using namespace widget_records_test;
using control_fixture::Record;
namespace uc = ui_control;

// The class and kind tables sit 0x400 bytes apart, so a slot offset such as 0xC4 with nine entries
// after it (up to 0xE4) stays inside its own table.
constexpr u32 OBJECT_TABLE = 0x093A0000u, CONTROL_TABLE = 0x093A0400u, CHILD_TABLE = 0x093A0800u,
              KIND_TABLE = 0x093A0C00u;
// Places given to host doubles through register_double, not to built routines. The first two are
// run by the console as commands, the third is the draw operation of the plain children.
constexpr u32 GAIN_COMMAND = 0x09100500u, BLUR_COMMAND = 0x09100510u, CHILD_DRAW = 0x09100520u;
// Where the test image keeps the operations whose places are constants of the image.
constexpr u32 HANDLE_EVENT_SLOT = 0x98, ON_EVENT_SLOT = 0xA0, HANDLE_INPUT_SLOT = 0xA4, HIT_SLOT = 0xA8,
              ENTRY_SLOT = 0xAC, PICK_SLOT = 0xB0, SET_HIDDEN_SLOT = 0xB4, TICK_SLOT = 0xB8, ADD_CHILD_SLOT = 0xBC,
              SET_NAME_SLOT = 0xC0, SET_ACTIVE_SLOT = 0xC4, HANDLER_SLOT = 0xC4;
// The page's kind table as the image's: kind k goes to handler KINDS[k] (8: none; 5: the focus).
constexpr u32 KINDS[ui_object::EVENT_KINDS] = {8, 0, 1, 2, 5, 3, 4, 6, 7};
// The two ids must differ, because sounds() tells a move from a refusal by the id alone.
constexpr u32 MOVE_SOUND = 60, REFUSED_SOUND = 64;
// PAGE_ID doubles as the id of a widget that is no control in the link test, so no control in
// these tests may take 100.
constexpr u32 PAGE_KEY = 0x7100, PAGE_ID = 100, TYPE = 2003;

// The doubles are lambdas without captures and cannot reach the fixture, so they write here. SetUp
// empties it, and a test that checks several cases clears it before each one.
std::vector<std::string> g_log;
std::string num(u32 v) { return std::to_string(v); }
using Strings = std::vector<std::string>;
u32 addr(const GuestEntry& e) { return guest_entry_address(e); }

// Fixture with one open page and the class tables the built routines call through. Controls come
// either from a record (load, control) or from the constructor alone (bare). Tests then drive them
// by input or events and read back the log, the waiting queue and the sounds.
class UiControlTest : public ControlFixture {
protected:
    // The base fixture comes first because everything below uses its context and heap. Tables,
    // slot offsets and console commands are in place before the page is loaded, so no built
    // routine meets an unset slot or an unknown command name.
    void SetUp() override {
        ControlFixture::SetUp();
        g_log.clear();
        // The page class: its event walk, reaction and child list are the built ones; its
        // entry index getter and its eight handlers answer 0 (the slots that answer no).
        const u32 no = addr(entry::ui_value_false);
        // Pages, controls and plain children share this pair of slots (0x78 count, 0x7C child at
        // index), so a walk can go down through any of the three classes in the same way.
        for (const u32 t : {OBJECT_TABLE, CONTROL_TABLE, CHILD_TABLE})
            image_table_put(t + 0x78, {addr(entry::widget_child_count), addr(entry::widget_child_at)});
        image_table_put(OBJECT_TABLE + HANDLE_EVENT_SLOT, {addr(entry::ui_object_handle_event)});
        image_table_put(OBJECT_TABLE + ON_EVENT_SLOT, {addr(entry::ui_object_on_event)});
        image_table_put(OBJECT_TABLE + ENTRY_SLOT, {no});
        image_table_put(OBJECT_TABLE + ADD_CHILD_SLOT, {addr(entry::widget_child_add)});
        // HANDLER_SLOT has the same offset as the control's SET_ACTIVE_SLOT, 0xC4. They do not
        // clash because one is written to the page's table and the other to the control's.
        for (u32 n = 0; n < ui_object::EVENT_HANDLERS; ++n) image_table_put(OBJECT_TABLE + HANDLER_SLOT + 4 * n, {no});
        // One word for each kind: kind 4 (gained) reads 5 at KIND_TABLE + 16, kind 5 (lost) reads
        // 3 at KIND_TABLE + 20, and kind 0 reads 8, which means no handler.
        for (u32 k = 0; k < ui_object::EVENT_KINDS; ++k) image_table_put(KIND_TABLE + 4 * k, {KINDS[k]});
        // The control base's class, with the base's own hooks.
        image_table_put(CONTROL_TABLE + 0x04, {addr(entry::ui_control_destroy_and_free), addr(entry::ui_control_draw)});
        image_table_put(CONTROL_TABLE + 0x10, {addr(entry::ui_control_update)});
        image_table_put(CONTROL_TABLE + HANDLE_EVENT_SLOT, {addr(entry::ui_control_dispatch)});
        // Three neighbouring slots filled in one go: 0xA0 the event hook, 0xA4 the input and 0xA8
        // the hit test. The order in the list is the order in the table.
        image_table_put(CONTROL_TABLE + ON_EVENT_SLOT,
                        {addr(entry::ui_control_handle_event), addr(entry::ui_control_handle_input), addr(entry::widget_hit_test)});
        // Fills 0xB0 to 0xC0 in order: pick, set hidden, tick, add child, set name. Hiding a
        // control therefore runs ui_control_set_inactive, which the disabling test relies on.
        image_table_put(CONTROL_TABLE + PICK_SLOT, {addr(entry::ui_control_pick), addr(entry::ui_control_set_inactive),
                                                    addr(entry::widget_op_empty_a), addr(entry::widget_child_add),
                                                    addr(entry::widget_name_set)});
        // Nine slots from 0xC4. The focus command is the seventh, at 0xC4 + 4 * 6 = 0xDC, and the
        // blur command follows at 0xE0, so adding or dropping a `no` before them would move both.
        image_table_put(CONTROL_TABLE + SET_ACTIVE_SLOT,
                        {addr(entry::control_active_set), addr(entry::ui_control_open_children), no, no, no, no,
                         addr(entry::control_focus_command_run), addr(entry::control_blur_command_run), no});
        copy_operations_put(CONTROL_TABLE);
        // Plain children whose drawing is watched.
        image_table_put(CHILD_TABLE + 0x08, {CHILD_DRAW});
        image_table_put(CHILD_TABLE + 0x10, {addr(entry::widget_update)});
        image_table_put(CHILD_TABLE + TICK_SLOT, {addr(entry::widget_op_empty_a)});
        // Plain children answer 0 to events and input, so they never take anything meant for a
        // control. Their hit test is the built one.
        image_table_put(CHILD_TABLE + ON_EVENT_SLOT, {no, no, addr(entry::widget_hit_test)});
        image_table_put(CHILD_TABLE + HANDLE_EVENT_SLOT, {no});
        image_table_put(CHILD_TABLE + PICK_SLOT, {no});
        // Logs the child's id and the word it was drawn with, which lets the drawing test check
        // both which children were chosen and which state was passed down.
        register_double(CHILD_DRAW, [](CpuContext& c, u32) {
            g_log.push_back("draw " + num(get(c.a0(), widget::id)) + " with " + num(c.a1()));
        });
        // Where the image keeps them (not known here).
        entry::widget_handle_event_slot.set(HANDLE_EVENT_SLOT);
        // These entries tell the built code where each operation lies in a table. Each must hold
        // the same offset the tables above were filled at, or a call would land on another
        // operation.
        entry::widget_on_event_slot.set(ON_EVENT_SLOT);
        entry::widget_handle_input_slot.set(HANDLE_INPUT_SLOT);
        entry::widget_hit_test_slot.set(HIT_SLOT);
        entry::widget_pick_slot.set(PICK_SLOT);
        entry::widget_set_hidden_slot.set(SET_HIDDEN_SLOT);
        entry::widget_tick_slot.set(TICK_SLOT);
        entry::widget_add_child_slot.set(ADD_CHILD_SLOT);
        entry::widget_set_name_slot.set(SET_NAME_SLOT);
        entry::control_set_active_slot.set(SET_ACTIVE_SLOT);
        entry::ui_object_entry_index_slot.set(ENTRY_SLOT);
        entry::ui_object_event_handler_slot.set(HANDLER_SLOT);
        entry::ui_object_event_kind_table.set(KIND_TABLE);
        // The fixture never writes a class table into an object itself. The constructors take it
        // from these two entries, so they must be set before the first widget or control is built.
        entry::widget_vtable.set(CHILD_TABLE);
        entry::control_vtable.set(CONTROL_TABLE);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        // The console commands the controls' focus and blur commands name.
        register_double(GAIN_COMMAND, [](CpuContext& c, u32) {
            // The number is the command's argument. control() gives each control its own id as
            // that argument, so "gain 13" in the log names the control whose command ran.
            g_log.push_back("gain " + num(c.a0()));
            c.v0() = 1;
        });
        register_double(BLUR_COMMAND, [](CpuContext& c, u32) {
            g_log.push_back("blur " + num(c.a0()));
            c.v0() = 1;
        });
        // Registers the names that the records carry as text. A focus or blur command is found by
        // this name, so it must match the command name in the record.
        gcall<entry::console_add_command_kind2>(ctx, wtext(ctx, "gain"), GAIN_COMMAND, 0u, 0u);
        gcall<entry::console_add_command_kind2>(ctx, wtext(ctx, "blur"), BLUR_COMMAND, 0u, 0u);
        ui_start(uc::SOUND_MOVE, MOVE_SOUND, uc::SOUND_REFUSED, REFUSED_SOUND);
        page_ = ui_probe::loaded_object(ctx, OBJECT_TABLE, PAGE_KEY, PAGE_ID);
        set(page_, ui_object::ui_state, ui_object::OPEN);
        // One input block serves the whole test. Each call to input() overwrites it, so only the
        // latest input is valid.
        in_ = heap(ui_input::size);
    }

    // A control built by the base constructor and loaded from its record into the page, as the
    // object loader does it while it reads the page's children.
    u32 load(const Record& r, u32 parent = 0) {
        // The steps follow the loader: construct, set the type, then load while the page is marked
        // as the object being loaded.
        const u32 c = heap(uc::size);
        gcall<entry::screen_base_init>(ctx, c);
        set(c, widget::type_id, TYPE);  // what a control class's constructor adds
        // The id is registered under this object, not under the parent. A control loaded into
        // another control is therefore still entered for the page. It is cleared afterwards so
        // that later calls do not run as if a load were going on.
        entry::ui_loading_object.set(page_);
        gcall<entry::ui_control_load>(ctx, c, stream_of(r.bytes()), parent != 0 ? parent : page_, 0xFFFFFFFFu);
        entry::ui_loading_object.set(0);
        return c;
    }
    // Controls of these ids, each linked along link `k` to the next id of `chain` (0: none).
    u32 control(u32 id, std::initializer_list<std::pair<u32, u32>> links = {}) {
        Record r;
        r.id = id;
        // Both commands get the id as argument, so the log shows which control gained and which
        // lost the focus.
        r.focus_arg = r.blur_arg = num(id);
        for (const auto& [k, to] : links) r.links[k] = to;
        return load(r);
    }
    // A control of the page made by the base constructor alone, without a record.
    u32 bare(u32 id, u32 parent = 0) {
        const u32 c = heap(uc::size);
        // Without a record there are no command texts and no links. A test sets the links and
        // flags it needs on the result.
        gcall<entry::screen_base_init>(ctx, c);
        set(c, widget::type_id, TYPE);
        set(c, widget::id, id);
        gcall<entry::widget_child_add>(ctx, parent != 0 ? parent : page_, c);
        return c;
    }
    // Writes the four floats in a row, left, top, right, bottom, straight into the widget, without
    // any layout step.
    static void bounds_put(u32 w, float x0, float y0, float x1, float y1) {
        const float b[4] = {x0, y0, x1, y1};
        for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, b[i]);
    }
    u32 input(u32 code, bool point = false, float x = 0, float y = 0) {
        // Cleared first so that a point or code from an earlier call cannot leak into this one.
        guest_fill(in_, 0, ui_input::size);
        set(in_, ui_input::code, code);
        wrf(ui_input::x.at(in_), x);
        wrf(ui_input::y.at(in_), y);
        set(in_, ui_input::has_point, u8{point});
        return in_;
    }
    // The queued events, as "KIND to TARGET from SENDER = VALUE", left in the queue.
    static Strings waiting() {
        Strings out;
        const u32 q = entry::ui_event_queue;
        // Starts at the cursor, so events already taken are left out. Nothing is advanced: calling
        // this twice gives the same list, and the events can still be delivered afterwards.
        for (u32 i = get(q, ui_event_queue::cursor); i < get(q, ui_event_queue::count); ++i) {
            const u32 e = get(q, ui_event_queue::events) + ui_event::size * i;
            out.push_back(num(get(e, ui_event::kind)) + " to " + num(get(e, ui_event::target_id)) + " from " +
                          num(get(e, ui_event::sender_id)) + " = " + num(get(e, ui_event::value)));
        }
        return out;
    }
    static Strings sounds() {
        Strings out;
        for (const u32 id : ui_sound_bank::voices_out()) out.push_back(id == MOVE_SOUND ? "move" : id == REFUSED_SOUND ? "refused" : num(id));
        return out;
    }
    // The voices pile up over a test, so a case notes the count before it acts and asks here only
    // for what came later. `n` must not exceed the present count.
    static Strings sounds_since(size_t n) {
        const Strings all = sounds();
        return Strings(all.begin() + (long)n, all.end());
    }
    // Builds an event without queueing it. The tests hand it straight to a handler or to the
    // dispatch, so waiting() does not show it.
    u32 event(u32 kind, u32 target) {
        const u32 e = heap(ui_event::size);
        gcall<entry::ui_event_set>(ctx, e, target, PAGE_ID, kind, 0u, 0u);
        return e;
    }
    u32 page_ = 0, in_ = 0;
};

// The record always holds the opposite of the two defaults, selectable 0 and always selectable 1.
// A value that stays at 1 and 0 therefore shows that the version did not read the field.
TEST_F(UiControlTest, LoadsItsRecordByVersionAndEntersTheIdMap) {
    struct Case {
        u32 v;
        bool links, commands;
        u8 selectable, always;
    };
    u32 id = 10;
    // Versions 0 to 3 each read more: 0 the links, 1 adds the selectable byte, 2 the commands and
    // 3 the always selectable byte. Version 4 reads none of them, so links stay 0, the texts
    // "<null>" and selectable 1.
    for (const Case& c : {Case{0, true, false, 1, 0}, Case{1, true, false, 0, 0}, Case{2, true, true, 0, 0},
                          Case{3, true, true, 0, 1}, Case{4, false, false, 1, 0}}) {
        SCOPED_TRACE(c.v);
        Record r;
        r.id = ++id;
        r.v = c.v;
        r.links[0] = 5, r.links[1] = 6, r.links[2] = 7, r.links[3] = 8;
        r.focus_arg = "1", r.blur_arg = "2";
        r.selectable = 0, r.always = 1;
        const u32 w = load(r);
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(uc::link_at(w, k), c.links ? 5 + k : 0u) << k;
        EXPECT_EQ(padded(w + uc::focus_command + ui_command::command), c.commands ? "gain" : "<null>");
        EXPECT_EQ(padded(w + uc::blur_command + ui_command::argument), c.commands ? "2" : "<null>");
        EXPECT_EQ(get(w, uc::selectable), c.selectable);
        EXPECT_EQ(get(w, uc::always_selectable), c.always);
        EXPECT_EQ(get(w, uc::state), uc::NORMAL);
        EXPECT_EQ(get(w, uc::active), 1u);
        // Registered with the page being loaded, and attached to it, whatever the version.
        const u32 pair = gcall<entry::ui_focus_cache_find>(ctx, id);
        // An assertion rather than an expectation, because the next lines read through the pair:
        // the owning object in the first word, the control in the second.
        ASSERT_NE(pair, 0u);
        EXPECT_EQ(rd32(pair), page_);
        EXPECT_EQ(rd32(pair + 4), w);
        EXPECT_EQ(gcall<entry::ui_object_find_control>(ctx, page_, id), w);
    }
    // Destroying a control takes its id out of the map and frees its texts.
    const u32 last = gcall<entry::ui_object_find_control>(ctx, page_, 14u);
    // Goes through the class table, as an owner would. Id 14 is the control loaded at version 3,
    // which holds command texts as well as a map entry.
    gcall_virtual(ctx, last, widget::destroy_and_free);
    EXPECT_EQ(gcall<entry::ui_focus_cache_find>(ctx, 14u), 0u);
    EXPECT_NE(gcall<entry::ui_focus_cache_find>(ctx, 13u), 0u) << "the others stay";
}

// Each round builds three controls in a row and marks the middle one inactive. The move must land
// on the third, and the focus bytes must change only when the queue is processed, not when the
// input is handled.
TEST_F(UiControlTest, NavigationFollowsEachDirectionPastADisabledControlAndTheQueueMovesTheFocus) {
    struct Case {
        u32 bit, link;
    };
    u32 base = 10;
    // Pairs each direction bit with its link index: up 0x1 with 2, down 0x2 with 3, left 0x4 with
    // 0, right 0x8 with 1. The bit order is not the link order.
    for (const Case& c : {Case{0x1, 2}, Case{0x2, 3}, Case{0x4, 0}, Case{0x8, 1}}) {
        SCOPED_TRACE(c.bit);
        g_log.clear();
        const u32 from = base + 1, skipped = base + 2, to = base + 3;
        // Fresh ids for each round, since the earlier controls stay in the page: 11, 12, 13 first,
        // then 21, 22, 23.
        base += 10;
        const u32 a = control(from, {{c.link, skipped}});
        const u32 b = control(skipped, {{c.link, to}});
        const u32 t = control(to);
        // The only thing that keeps the walk from stopping at the middle control. Its link is
        // still followed, which is how the walk gets to the third.
        gcall<entry::ui_control_set_inactive>(ctx, b, 1u);
        set(a, uc::has_focus, u8{1});
        set(page_, ui_object::focus_widget, a);
        set(page_, ui_object::focus_id, (i32)from);
        const size_t played = sounds().size();

        // The input enters at the page and goes on to its focus widget, which is why the page's
        // focus fields and the control's own byte are set by hand above. The answer is the set of
        // bits that were used.
        EXPECT_EQ(gcall<entry::ui_object_handle_input>(ctx, page_, input(c.bit)), c.bit);
        EXPECT_EQ(sounds_since(played), Strings{"move"});
        // Gained at the target, then lost here; delivered through the page in that order.
        EXPECT_EQ(waiting(), (Strings{"4 to " + num(to) + " from " + num(from) + " = 0",
                                      "5 to " + num(from) + " from " + num(from) + " = 0"}));
        // Only now do the commands run and the focus bytes change. Until this call the move exists
        // only as two waiting events.
        gcall<entry::ui_events_process>(ctx);
        EXPECT_EQ(g_log, (Strings{"gain " + num(to), "blur " + num(from)}));
        EXPECT_EQ(get(t, uc::has_focus), 1u);
        EXPECT_EQ(get(a, uc::has_focus), 0u);
        EXPECT_EQ(get(b, uc::has_focus), 0u);
        EXPECT_EQ(get(page_, ui_object::focus_widget), t);
    }
}
// Checks three results of one input together: the bits consumed, the events queued and the sound
// played. Nothing is delivered, so the focus itself stays as it was.
TEST_F(UiControlTest, InputItDoesNotMoveWithIsOneButtonEventToItself) {
    struct Case {
        const char* name;
        std::vector<std::pair<u32, u32>> links;  // (link, id offset) of the control at offset 1
        u32 code;
        bool point;
        float x;
        u32 consumed;
        Strings events;  // with the ids as offsets: "1" is the control, "2" a control that can take the focus
        Strings sounds;
    };
    const u32 click = uc::POINTER_CLICK;
    // A direction that leads nowhere becomes a press. It sounds refused only if the control has
    // some link; with none it is silent. With 0x3 both up and down are linked, up is tried first
    // and only 0x1 is consumed. With a move and a click, the focus events come before the button
    // event, whose value holds both bits.
    const Case cases[] = {
        {"no links: a direction is a press", {}, 0x1, false, 0, 0x1, {"3 to 1 from 1 = 1"}, {}},
        {"press bits together", {}, 0x30, false, 0, 0x30, {"3 to 1 from 1 = 48"}, {}},
        {"bits above 13 are not taken", {}, 0x4000 | 0x8000, false, 0, 0, {}, {}},
        {"a click on it", {}, click, true, 5, click, {"3 to 1 from 1 = " + num(click)}, {}},
        {"a click beside it", {}, click, true, 50, 0, {}, {}},
        {"a pointer without a click", {}, 0, true, 5, 0, {}, {}},
        {"the first direction in order wins", {{2, 2}, {3, 2}}, 0x3, false, 0, 0x1, {"4 to 2 from 1 = 0", "5 to 1 from 1 = 0"}, {"move"}},
        {"a move and a click", {{1, 2}}, 0x8 | click, true, 5, 0x8 | click,
         {"4 to 2 from 1 = 0", "5 to 1 from 1 = 0", "3 to 1 from 1 = " + num(0x8 | click)}, {"move"}},
        // Up leads into two controls that cannot take the focus and point at each other.
        {"a direction that leads round in a loop", {{2, 3}, {0, 2}}, 0x1, false, 0, 0x1, {"3 to 1 from 1 = 1"}, {"refused"}},
        {"an unlinked direction when another leads on", {{0, 2}}, 0x8, false, 0, 0x8, {"3 to 1 from 1 = 8"}, {"refused"}},
    };
    // Each case uses four ids from its own block of ten, such as 1001 to 1004, because controls of
    // earlier cases remain in the page.
    u32 base = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 w = bare(base + 1);
        bare(base + 2);
        // Two inactive controls whose up links point at each other. A walk that enters at 1003
        // goes to 1004 and back, and must give up instead of circling.
        const u32 u1 = bare(base + 3), u2 = bare(base + 4);
        gcall<entry::ui_control_set_link>(ctx, u1, 2u, base + 4);
        gcall<entry::ui_control_set_link>(ctx, u2, 2u, base + 3);
        for (const u32 u : {u1, u2}) set(u, uc::active, u8{0});
        for (const auto& [k, to] : c.links) gcall<entry::ui_control_set_link>(ctx, w, k, base + to);
        bounds_put(w, 0, 0, 10, 10);
        const size_t played = sounds().size();
        // Calls through the control's own slot, not through the page. The same number serves as x
        // and y: 5 gives the point (5, 5) inside the bounds of 0 to 10, and 50 lies outside.
        EXPECT_EQ(ui_widgets::call_at_slot(ctx, w, HANDLE_INPUT_SLOT, input(c.code, c.point, c.x, c.x)), c.consumed);
        Strings want;
        for (std::string e : c.events) {
            // Offsets to ids: every number after "to" and "from".
            for (const char* tag : {"to ", "from "}) {
                const size_t at = e.find(tag) + std::string(tag).size();
                const size_t end = e.find(' ', at);
                // With base 1000, "4 to 2 from 1 = 0" becomes "4 to 1002 from 1001 = 0". The value
                // after the equals sign is not touched, as it is no id.
                e.replace(at, end - at, num(base + (u32)std::stoul(e.substr(at, end - at))));
            }
            want.push_back(e);
        }
        EXPECT_EQ(waiting(), want);
        EXPECT_EQ(sounds_since(played), c.sounds);
        // Empties the queue without delivering. Otherwise waiting() would list these events again
        // in the next case.
        while (gcall<entry::ui_event_next>(ctx) != 0) {
        }
        base += 10;
    }
}

// First calls the event routine directly on one control, then the dispatch on the same control
// with two children, then the opening of the children.
TEST_F(UiControlTest, EachEventKindReachesItsHookAndTheDispatchReachesTheChildren) {
    struct Case {
        const char* name;
        u32 kind, state;
        u32 result;
        Strings log;
        u8 has_focus;
        u32 state_after;
    };
    const u32 N = uc::NORMAL, D = uc::DISABLED, F = uc::FOCUSED;
    // A disabled control still records whether it has the focus but runs no command and answers 0.
    // Kind 0x30004 acts as kind 4, so the high bits do not take part in choosing the hook. Opening
    // and enabling both bring the state to normal.
    const Case cases[] = {
        {"gained", 4, N, 1, {"gain 11"}, 1, N},
        {"lost", 5, N, 1, {"blur 11"}, 0, N},
        {"gained while disabled keeps only the focus byte", 4, D, 0, {}, 1, D},
        {"lost while disabled", 5, D, 0, {}, 0, D},
        {"a command number in the high bits", 0x30004, N, 1, {"gain 11"}, 1, N},
        {"button: the base does nothing", 3, N, 0, {}, 0, N},
        {"opened: back to normal", 7, F, 0, {}, 0, N},
        {"opened while disabled", 7, D, 0, {}, 0, N},
        {"the enable event", uc::EV_ENABLE, N, 0, {}, 0, N},
        {"kind 0 reaches no hook", 0, N, 0, {}, 0, N},
        {"kinds above 8", 9, N, 0, {}, 0, N},
    };
    const u32 w = control(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        set(w, uc::state, c.state);
        set(w, uc::has_focus, u8{0});
        EXPECT_EQ(gcall<entry::ui_control_handle_event>(ctx, w, event(c.kind, 11)), c.result);
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ(get(w, uc::has_focus), c.has_focus);
        EXPECT_EQ(get(w, uc::state), c.state_after);
    }
    // The walk: an event for a child passes the control; a broadcast reaches every child even
    // after one took it; an event for the control stops there once taken.
    const u32 inner = load([] {
        Record r;
        r.id = 12;
        r.focus_arg = "12";
        return r;
    }(), w);
    // Also a child of `w`, beside `inner` and not below it. The broadcast thus visits the control
    // first and then the two children in the order they were loaded.
    const u32 deeper = load([] {
        Record r;
        r.id = 13;
        r.focus_arg = "13";
        return r;
    }(), w);
    set(inner, uc::state, uc::FOCUSED);
    struct Walk {
        u32 target;
        Strings log;
    };
    // Target 0 is the broadcast and 99 matches nobody. With target 11 the control itself takes the
    // event and the children stay silent.
    for (const Walk& k : {Walk{12, {"gain 12"}}, Walk{13, {"gain 13"}}, Walk{0, {"gain 11", "gain 12", "gain 13"}}, Walk{11, {"gain 11"}},
                          Walk{99, {}}}) {
        SCOPED_TRACE(k.target);
        g_log.clear();
        gcall<entry::ui_control_dispatch>(ctx, w, event(4, k.target));
        EXPECT_EQ(g_log, k.log);
    }
    // The page's opening reaches the children that are controls, straight from the control.
    set(inner, uc::state, uc::FOCUSED);
    set(deeper, uc::state, uc::FOCUS_OUT);
    // Calls the children's opening at once instead of sending events through the queue. Both start
    // in states other than normal so that the change can be seen.
    EXPECT_EQ(gcall<entry::ui_control_open_children>(ctx, w), 0u);
    EXPECT_EQ(get(inner, uc::state), uc::NORMAL);
    EXPECT_EQ(get(deeper, uc::state), uc::NORMAL);
    EXPECT_EQ(waiting(), Strings{}) << "nothing queued";
}

// Covers the setter's argument order first, then every way a walk along one link can end.
TEST_F(UiControlTest, LinksAreSetUpDownLeftRightAndTheWalkStopsAtLoopsAndAfter64Controls) {
    const u32 c = bare(10);
    gcall<entry::ui_control_set_links>(ctx, c, 1u, 2u, 3u, 4u);
    // The arguments come as up, down, left, right but are stored as left, right, up, down: 1, 2,
    // 3, 4 end up as 3, 4, 1, 2.
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(uc::link_at(c, k), (std::vector<u32>{3, 4, 1, 2})[k]) << k;
    // A chain of 70 controls that cannot take the focus, each leading left to the next.
    const u32 start = bare(200);
    gcall<entry::ui_control_set_link>(ctx, start, 0u, 201u);
    // None of these can take the focus, so only the limit ends the walk. The first id passed is
    // 201 and the 64th is 264, well before the chain runs out at 270.
    for (u32 id = 201; id <= 270; ++id) {
        const u32 u = bare(id);
        set(u, uc::selectable, u8{0});
        gcall<entry::ui_control_set_link>(ctx, u, 0u, id + 1);
    }
    // Inactive, yet a valid target, because the always selectable byte outweighs the active one.
    const u32 always = bare(300);
    set(always, uc::active, u8{0});
    set(always, uc::always_selectable, u8{1});
    const u32 self = bare(301);
    gcall<entry::ui_control_set_link>(ctx, self, 1u, 301u);
    const u32 odd = bare(302);
    gcall<entry::ui_control_set_link>(ctx, odd, 1u, 300u);
    gcall<entry::ui_control_set_link>(ctx, odd, 2u, 999u);
    gcall<entry::ui_control_set_link>(ctx, odd, 3u, PAGE_ID);
    gcall<entry::ui_control_set_link>(ctx, odd, 7u, 301u);  // no such link: nothing stored
    struct Case {
        const char* name;
        u32 control, link, want;
    };
    // The walk answers 0 when it comes back to where it began or when there is no link. An id that
    // belongs to no control, 999 or the page's, is handed back as it stands, so a caller must not
    // take a nonzero answer as proof of a focusable control.
    for (const Case& k : {Case{"64 ids passed: the walk stops where it got to", start, 0, 264}, Case{"a loop back to itself", self, 1, 0},
                          Case{"always selectable", odd, 1, 300}, Case{"no widget of that id", odd, 2, 999},
                          Case{"a widget that is no control", odd, 3, PAGE_ID}, Case{"no link", odd, 0, 0},
                          Case{"a link index past the four", odd, 4, 0}}) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(gcall<entry::widget_neighbour_from>(ctx, k.control, k.link), k.want);
    }
    // Shows that the write to link 7 was dropped. Had the index been cut to its two low bits, 301
    // would have replaced the page's id here.
    EXPECT_EQ(uc::link_at(odd, 3), PAGE_ID);
}

// A child is drawn when its flags share the bit of the control's present state. Focus in and focus
// out are passing states that one update turns into focused and normal.
TEST_F(UiControlTest, DrawsTheChildrenOfItsStateAndTheFocusSettlesAtTheNextUpdate) {
    const u32 w = bare(11);
    struct Child {
        u32 id, flags;
    };
    // 0x43F holds the bits of all the states drawn below, so child 3 appears each time. The others
    // hold a single state each, and none of them holds pressed.
    for (const Child& k : {Child{1, uc::NORMAL}, Child{2, uc::FOCUS_IN}, Child{3, 0x43F}, Child{4, uc::FOCUSED}}) {
        const u32 child = heap(widget::size);
        gcall<entry::widget_base_init>(ctx, child);
        set(child, widget::id, k.id);
        set(child, widget::flags, k.flags);
        gcall<entry::widget_child_add>(ctx, w, child);
    }
    struct Case {
        u32 state;
        bool update;
        Strings drawn;
        u32 after;
    };
    const u32 FLAGS = 0x10000;
    // The control passes its state bit joined with the caller's flags: state 8 with 0x10000 is
    // logged as 65544.
    const auto with = [&](u32 id, u32 st) { return "draw " + num(id) + " with " + num(st | FLAGS); };
    for (const Case& c : {Case{uc::NORMAL, false, {with(1, 2), with(3, 2)}, uc::NORMAL},
                          Case{uc::FOCUS_IN, false, {with(2, 8), with(3, 8)}, uc::FOCUS_IN},
                          Case{uc::FOCUS_IN, true, {with(3, 32), with(4, 32)}, uc::FOCUSED},
                          Case{uc::FOCUS_OUT, true, {with(1, 2), with(3, 2)}, uc::NORMAL},
                          Case{uc::PRESSED, true, {with(3, 4)}, uc::PRESSED}}) {
        SCOPED_TRACE(c.state);
        g_log.clear();
        set(w, uc::state, c.state);
        if (c.update) gcall_virtual(ctx, w, widget::update, 0.5f);
        EXPECT_EQ(get(w, uc::state), c.after);
        gcall_virtual(ctx, w, widget::draw, FLAGS);
        EXPECT_EQ(g_log, c.drawn);
    }
    g_log.clear();
    // The state is still pressed, in which child 3 was drawn a moment ago. The empty log is
    // therefore the work of this flag alone.
    ui_widgets::flags_put(w, widget::WF_HIDDEN_BY_CONDITION, true);
    gcall_virtual(ctx, w, widget::draw, FLAGS);
    EXPECT_TRUE(g_log.empty()) << "switched off by its conditions";
}

// The source differs from a new control in every field checked, so each expectation tells a copied
// value from a default one.
TEST_F(UiControlTest, CopyTakesTheCommandsAndSelectionButNotLinksFocusOrState) {
    Record r;
    r.id = 11;
    r.links[0] = 5;
    r.focus_arg = "3";
    r.selectable = 0;
    r.always = 1;
    const u32 src = load(r);
    set(src, uc::has_focus, u8{1});
    set(src, uc::state, uc::FOCUSED);
    set(src, uc::active, u8{0});
    const u32 dst = bare(12);
    gcall<entry::ui_control_copy>(ctx, dst, src);
    EXPECT_EQ(padded(dst + uc::focus_command + ui_command::command), "gain");
    EXPECT_EQ(padded(dst + uc::focus_command + ui_command::argument), "3");
    EXPECT_EQ(padded(dst + uc::blur_command + ui_command::command), "blur");
    // The texts are freed when a control is destroyed, so two controls must not share one block.
    EXPECT_NE(get(dst + uc::focus_command, padded_string::data), get(src + uc::focus_command, padded_string::data)) << "its own copy";
    EXPECT_EQ(get(dst, uc::selectable), 0u);
    EXPECT_EQ(get(dst, uc::always_selectable), 1u);
    EXPECT_EQ(uc::link_at(dst, 0), 0u);
    EXPECT_EQ(get(dst, uc::active), 1u);
    EXPECT_EQ(get(dst, uc::has_focus), 0u);
    EXPECT_EQ(get(dst, uc::state), uc::NORMAL);
}

// A control can take the focus if it is always selectable, or if it is both active and selectable.
// The cases go through that rule from the enabling and disabling call.
TEST_F(UiControlTest, DisablingMakesItUnfocusableUnlessAlwaysSelectable) {
    struct Case {
        u8 always, selectable;
        u32 disabled;
        bool focusable;
    };
    // Only the low byte of the argument counts: 0x100 has a low byte of 0 and therefore enables,
    // like plain 0.
    for (const Case& c : {Case{0, 1, 1, false}, Case{0, 1, 0, true}, Case{1, 1, 1, true}, Case{0, 0, 0, false}, Case{0, 1, 0x100, true}}) {
        SCOPED_TRACE(c.disabled + 1000 * c.always + 100 * c.selectable);
        const u32 w = bare(11);
        set(w, uc::always_selectable, c.always);
        set(w, uc::selectable, c.selectable);
        set(w, uc::active, u8{0});  // made inactive before: enabling makes it active again
        // Through the table, so the call that hides any widget reaches the control's own version,
        // which changes the hidden flag and the active byte together.
        ui_widgets::call_at_slot(ctx, w, SET_HIDDEN_SLOT, c.disabled);
        const bool off = (c.disabled & 0xFF) != 0;
        EXPECT_EQ((get(w, widget::flags) & widget::WF_HIDDEN) != 0, off);
        EXPECT_EQ(get(w, uc::active), off ? 0u : 1u);
        EXPECT_EQ(uc::focusable(w), c.focusable);
    }
}
}  // namespace
}  // namespace frontend_ui_control_unit_test
