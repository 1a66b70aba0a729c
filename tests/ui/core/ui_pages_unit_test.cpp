// The UI object table as the game queries and changes it, the UI entry's fields, the delivery of
// queued events and the fresh widget ids, on the real game heap with real objects. The objects'
// event operation and freeing destructor are watched routines of the test's class table.
#include <gtest/gtest.h>
#include <cmath>
#include <map>
#include <string>
#include <vector>
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/engine/format_tables.h"
#include "game/frontend/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/widget_tree.h"

namespace ui_pages_unit_test {
namespace {
constexpr u32 TABLE = 0x09330000u;
constexpr u32 DESTROY = 0x08900C00u, HANDLE = 0x08900C10u, HOOK = 0x08900C20u, ID_SET = 0x08900C30u;  // watched
constexpr u32 HANDLE_SLOT = 0x98;

std::vector<std::string> g_log;
std::map<u32, u32> g_takes;          // what an object's event operation answers, by its id
std::map<u32, u32> g_posts;          // an object that posts an event to this target while it handles one
std::vector<u32> g_hooked;           // the words the network hook was handed
std::string num(u32 v) { return std::to_string(v); }
using Strings = std::vector<std::string>;

class UiPagesTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear(), g_takes.clear(), g_posts.clear(), g_hooked.clear();
        image_table_put(TABLE, {0, DESTROY});
        image_table_put(TABLE + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        image_table_put(TABLE + HANDLE_SLOT, {HANDLE});
        entry::widget_handle_event_slot.set(HANDLE_SLOT);
        entry::widget_vtable.set(TABLE);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        register_double(DESTROY, [](CpuContext& c, u32) { g_log.push_back("delete " + num(get(c.a0(), widget::id))); });
        register_double(HANDLE, [](CpuContext& c, u32) {
            const u32 id = get(c.a0(), widget::id);
            g_log.push_back("event " + num(get(c.a1(), ui_event::kind)) + " to " + num(get(c.a1(), ui_event::target_id)) + " at " + num(id));
            if (const auto p = g_posts.find(id); p != g_posts.end()) {
                gcall<entry::ui_event_post_fields>(c, p->second, id, 9u, 0u, 0u);
                g_posts.erase(p);
            }
            const u32 target = get(c.a1(), ui_event::target_id);
            c.v0() = target == 0 || target == id ? g_takes[id] : 0u;
        });
        format_tables::put();
        gcall<entry::ui_entries_create>(ctx);
        gcall<entry::ui_event_queue_init>(ctx);
    }
    void TearDown() override {
        gcall<entry::ui_event_queue_shutdown>(ctx);
        GuestFixture::TearDown();
    }
    u32 page(u32 key) { return ui_probe::loaded_object(ctx, TABLE, key, key); }
    u32 entry0() { return entry::ui_entries.get(); }
    i32 focused() { return get(entry0(), ui_entry::screen_index); }
    u32 open_bit(u32 i) { return gcall<entry::ui_screen_flag>(ctx, i); }
    std::vector<u32> slots() {
        std::vector<u32> out;
        for (u32 i = 0; i < ui_objects::CAPACITY; ++i) out.push_back(rd32(entry::ui_object_table + 4 * i));
        return out;
    }
};

TEST_F(UiPagesTest, KeysAreLookedUpInTheCurrentEntry) {
    const u32 p = page(0x40);
    EXPECT_EQ(gcall<entry::ui_object_exists>(ctx, 0x40u), 1u);
    EXPECT_EQ(gcall<entry::ui_object_at>(ctx, 0u), p);
    EXPECT_EQ(gcall<entry::ui_object_at>(ctx, 1u), 0u);
    // A second entry: the same name folds to another key there, which this table lacks.
    entry::ui_entry_count.set(2);
    entry::ui_entry_index.set(1);
    EXPECT_EQ(gcall<entry::ui_object_exists>(ctx, 0x40u), 0u);
    EXPECT_EQ(gcall<entry::ui_object_state_get>(ctx, 0x40u, 0u), 0u) << "closed";
    gcall<entry::ui_object_state_set_by_index>(ctx, 0u, 1u);
    EXPECT_EQ(gcall<entry::ui_object_state_get>(ctx, 0x40u, 0u), 1u) << "the plain key, asked as it is";
    EXPECT_EQ(gcall<entry::ui_object_state_get>(ctx, 0x40u, 1u), 0u) << "the folded key";
    gcall<entry::ui_object_state_set_by_index>(ctx, 5u, 1u);  // past the table: ignored
    EXPECT_EQ(open_bit(5), 0u);
}

TEST_F(UiPagesTest, UnregisteringMovesTheLaterSlotsAndTheirOpenBitsDown) {
    const u32 a = page(0x10), b = page(0x11), c = page(0x12), d = page(0x13);
    for (const u32 i : {1u, 3u}) gcall<entry::ui_object_state_set_by_index>(ctx, i, 1u);
    // The middle: c and d move down with their bits.
    EXPECT_EQ(gcall<entry::ui_object_unregister>(ctx, b), 1u);
    EXPECT_EQ(entry::ui_object_count.get(), 3u);
    std::vector<u32> want(ui_objects::CAPACITY, 0u);
    want[0] = a, want[1] = c, want[2] = d;
    EXPECT_EQ(slots(), want);
    EXPECT_EQ((std::vector<u32>{open_bit(0), open_bit(1), open_bit(2), rd8(entry::ui_object_flags + 3)}),
              (std::vector<u32>{0, 0, 1, 0}));
    // The last: its slot and bit cleared.
    EXPECT_EQ(gcall<entry::ui_object_unregister>(ctx, d), 1u);
    want[2] = 0;
    EXPECT_EQ(slots(), want);
    EXPECT_EQ(rd8(entry::ui_object_flags + 2), 0u);
    EXPECT_EQ(gcall<entry::ui_object_unregister>(ctx, d), 0u) << "no longer in the table";
    EXPECT_EQ(entry::ui_object_count.get(), 2u);
}

TEST_F(UiPagesTest, ReleaseCountsDownDeletesAtZeroOrWhenForcedAndKeepsTheFocus) {
    const u32 a = page(0x20), b = page(0x21);
    page(0x22);
    ui_probe::loaded_object(ctx, TABLE, 0x20, 0x20);  // a second load: a counted twice
    EXPECT_EQ(g_log, (Strings{"delete 32"}));  // the second object goes at once
    g_log.clear();
    gcall<entry::ui_entry_screen_set>(ctx, 0x22u);
    ASSERT_EQ(focused(), 2);
    gcall<entry::ui_event_post_fields>(ctx, 0x20u, 0u, 1u, 0u, 0u);
    // Two registrations: one given back, nothing deleted, its events gone all the same.
    EXPECT_EQ(gcall<entry::ui_object_release>(ctx, 0x20u, 0u), 0u);
    EXPECT_EQ(get(a, ui_object::ref_count), 1u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(ui_probe::events(ctx).empty());
    // Forced: deleted with a count left; the focused object keeps the focus at its new slot.
    set(b, ui_object::ref_count, 2u);
    EXPECT_EQ(gcall<entry::ui_page_release>(ctx, b, 1u), 1u);
    EXPECT_EQ(g_log, (Strings{"delete 33"}));
    EXPECT_EQ(focused(), 1);
    EXPECT_EQ(get(entry0(), ui_entry::input_armed), 0u);
    // The last registration of the focused object: the entry is left without focus.
    g_log.clear();
    EXPECT_EQ(gcall<entry::ui_object_release>(ctx, 0x22u, 0u), 1u);
    EXPECT_EQ(g_log, (Strings{"delete 34"}));
    EXPECT_EQ(focused(), -1);
    EXPECT_EQ(gcall<entry::ui_object_release>(ctx, 0x99u, 1u), 0u) << "no such key";
}

TEST_F(UiPagesTest, FocusAndTheEntryQueries) {
    page(0x30), page(0x31);
    EXPECT_EQ(gcall<entry::ui_first_used_entry_index>(ctx), 1u) << "none focused: the entry count";
    EXPECT_EQ(gcall<entry::ui_any_active>(ctx), 0u);
    EXPECT_EQ(gcall<entry::ui_first_used_entry>(ctx), 1u) << "the front end's form hands the index on";
    EXPECT_EQ(gcall<entry::ui_entry_screen_set>(ctx, 0x31u), 0xFFFFFFFFu);
    EXPECT_EQ(open_bit(1), 1u) << "the focused object is open";
    EXPECT_EQ(entry::ui_focus_readout.get(), 0x31u) << "the console's read-out follows the focus without an input step";
    EXPECT_EQ(gcall<entry::ui_current_screen_id>(ctx), 1u);
    EXPECT_EQ(gcall<entry::ui_first_used_entry_index>(ctx), 0u);
    EXPECT_EQ(gcall<entry::ui_any_active>(ctx), 1u);
    EXPECT_EQ(gcall<entry::ui_first_used_entry>(ctx), 0u) << "a page focused in entry 0: index 0";
    gcall<entry::ui_focus_set_by_index>(ctx, 0u);
    EXPECT_EQ(focused(), 0);
    EXPECT_EQ(entry::ui_focus_readout.get(), 0x30u);
    gcall<entry::ui_focus_set_by_index>(ctx, 7u);
    EXPECT_EQ(focused(), -1);
    EXPECT_EQ(entry::ui_focus_readout.get(), 0x30u) << "no page found: the read-out keeps the last one";
    // The input record: only the one record exists.
    for (const auto& [asked, held] : {std::pair{0, 0}, std::pair{1, -1}, std::pair{-1, -1}, std::pair{-5, -1}}) {
        gcall<entry::ui_entry_input_set>(ctx, (u32)asked);
        EXPECT_EQ((i32)gcall<entry::ui_entry_input_index_get>(ctx), held) << asked;
    }
    // The view: below the count, or -1.
    entry::view_count.set(2);
    for (const auto& [asked, held] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{-1, -1}, std::pair{0, 0}}) {
        gcall<entry::ui_entry_view_set>(ctx, (u32)asked);
        EXPECT_EQ(get(entry0(), ui_entry::view_index), held) << asked;
    }
    // Past the last entry every query gives its neutral answer.
    entry::ui_entry_index.set(4);
    EXPECT_EQ((i32)gcall<entry::ui_current_screen_id>(ctx), -1);
    EXPECT_EQ((i32)gcall<entry::ui_entry_input_index_get>(ctx), -1);
    EXPECT_EQ(gcall<entry::ui_entry_last_buttons_get>(ctx), 0u);
}

TEST_F(UiPagesTest, TheEntryRectangleChangesOnlyForARealArea) {
    const float nan = std::nanf("");
    struct Case {
        float x0, y0, x1, y1;
        bool taken;
    };
    const Case cases[] = {
        {0, 0, 480, 272, true}, {0, 0, 480, 272, false},   // the same again: no change
        {10, 0, 10, 100, false}, {0, 5, 100, 5, false},    // no width, no height
        {nan, 0, 100, 100, false}, {0, 0, 100, nan, false},
        {0, 0, 240, 136, true},
    };
    for (const Case& c : cases) {
        set(entry0(), ui_entry::rect_changed, u8{0});
        const float before = rdf(entry0() + 8);
        GuestFrame r(ctx, 16);
        wrf(r.at(0), c.x0), wrf(r.at(4), c.y0), wrf(r.at(8), c.x1), wrf(r.at(12), c.y1);
        gcall<entry::ui_entry_rect_set>(ctx, r.at(0));
        EXPECT_EQ(get(entry0(), ui_entry::rect_changed), c.taken ? 1u : 0u) << c.x0 << " " << c.y1;
        EXPECT_EQ(rdf(entry0() + 8), c.taken ? c.x1 : before) << c.x0 << " " << c.y1;
    }
    // The assignment itself: a NaN held never matches, so the same NaN is a change.
    GuestFrame rect(ctx, 20);
    guest_fill(rect.at(0), 0, 20);
    EXPECT_EQ(gcall<entry::ui_rect_assign>(ctx, rect.at(0), 0.0f, 0.0f, 0.0f, 0.0f), 0u);
    EXPECT_EQ(gcall<entry::ui_rect_assign>(ctx, rect.at(0), nan, 0.0f, 0.0f, 0.0f), 1u);
    EXPECT_EQ(gcall<entry::ui_rect_assign>(ctx, rect.at(0), nan, 0.0f, 0.0f, 0.0f), 1u);
    EXPECT_EQ(rd8(rect.at(16)), 1u);
    // The size: from the origin.
    gcall<entry::ui_entry_size_set>(ctx, 300.0f, 200.0f);
    EXPECT_EQ((std::vector<float>{rdf(entry0()), rdf(entry0() + 4), rdf(entry0() + 8), rdf(entry0() + 12)}),
              (std::vector<float>{0, 0, 300, 200}));
}

TEST_F(UiPagesTest, EventsGoToTheObjectsInTableOrderWithThoseQueuedMeanwhile) {
    page(0x50), page(0x51), page(0x52);
    g_takes[0x50] = g_takes[0x51] = g_takes[0x52] = 1;
    g_posts[0x50] = 0x52;  // while handling the first event, the first object queues one for the third
    entry::ui_entry_count.set(2);
    entry::ui_entry_index.set(1);
    gcall<entry::ui_event_post_fields>(ctx, 0u, 0u, 4u, 0u, 0u);     // every widget, posted in entry 1
    entry::ui_entry_index.set(0);
    gcall<entry::ui_event_post_fields>(ctx, 0x51u, 0u, 5u, 0u, 0u);  // one object
    gcall<entry::ui_events_process>(ctx);
    EXPECT_EQ(g_log, (Strings{"event 4 to 0 at 80", "event 4 to 0 at 81", "event 4 to 0 at 82",  // taken, yet on to all
                              "event 5 to 81 at 80", "event 5 to 81 at 81",                      // stops at the taker
                              "event 9 to 82 at 80", "event 9 to 82 at 81", "event 9 to 82 at 82"}));
    EXPECT_EQ(entry::ui_entry_index.get(), 1u) << "the last event's entry: queued while entry 1's event ran";
    EXPECT_EQ(get(entry::ui_event_queue, ui_event_queue::count), 0u);
}

TEST_F(UiPagesTest, AnEventForThePeersGoesToTheHookWordForWord) {
    register_double(HOOK, [](CpuContext& c, u32) {
        for (u32 k = 0; k < 6; ++k) g_hooked.push_back(rd32(c.a0() + 4 * k));
    });
    GuestFrame ev(ctx, ui_event::size);
    // kind 0x10003 (a command in the high half), sender type 2001, target the peers, sender 42.
    const std::vector<u32> words = {0x10003u, 2001u, 0xFFFFFFFFu, 42u, 0xDEADBEEFu, 1u};
    for (u32 k = 0; k < 6; ++k) wr32(ev.at(4 * k), words[k]);
    entry::net_session_networked.set(0);
    gcall<entry::ui_event_forward>(ctx, ev.at(0));  // no hook and no session: dropped
    EXPECT_TRUE(g_hooked.empty());
    entry::ui_event_net_hook.set(HOOK);
    gcall<entry::ui_event_forward>(ctx, ev.at(0));
    // The bytes as little-endian words: struct.pack('<6I', 0x10003, 2001, 0xFFFFFFFF, 42, 0xDEADBEEF, 1)
    std::string hex;
    for (const u32 w : g_hooked)
        for (u32 k = 0; k < 4; ++k) hex += "0123456789abcdef"[(w >> (8 * k + 4)) & 15], hex += "0123456789abcdef"[(w >> (8 * k)) & 15];
    EXPECT_EQ(hex, "03000100d1070000ffffffff2a000000efbeadde01000000");
    entry::ui_event_net_hook.set(0);
}

TEST_F(UiPagesTest, WidgetsAreFoundAcrossObjectsAndFreshIdsSkipTakenOnes) {
    const u32 a = page(0x60), b = page(0x61);
    const u32 ctl = ui_probe::control(ctx, 0x7FFF8000u, 2001), plain = ui_probe::control(ctx, 77u, 5);
    give_widget_children(ctx, b, {ctl, plain});
    EXPECT_EQ(gcall<entry::ui_widget_find_by_id>(ctx, 0x61u), b);
    EXPECT_EQ(gcall<entry::ui_widget_find_by_id>(ctx, 77u), plain);
    EXPECT_EQ(gcall<entry::ui_control_find_by_id>(ctx, 0x7FFF8000u), ctl);
    EXPECT_EQ(gcall<entry::ui_control_find_by_id>(ctx, 77u), 0u) << "not a control";
    EXPECT_EQ(gcall<entry::ui_page_find_for_widget>(ctx, 77u), b);
    EXPECT_EQ(gcall<entry::ui_page_find_for_widget>(ctx, 0x61u), 0u) << "an object is not its own page";
    EXPECT_EQ(gcall<entry::ui_control_in_object>(ctx, 0x61u, 0x7FFF8000u), 1u);
    EXPECT_EQ(gcall<entry::ui_control_in_object>(ctx, 0x60u, 0x7FFF8000u), 0u);
    set(plain, widget::key, 0xABCu);
    EXPECT_EQ(gcall<entry::ui_widget_find_in_page>(ctx, 0x61u, 0xABCu), plain);
    EXPECT_EQ(gcall<entry::ui_widget_find_in_page>(ctx, 0x60u, 0xABCu), 0u);
    // Fresh ids from the generator's seed (a Python run of its step): the first is taken by the
    // control, so the second is given.
    game_rng_seed_all();
    const u32 w = ui_probe::control(ctx, 0u, 5);
    gcall<entry::widget_id_ensure>(ctx, w);
    EXPECT_EQ(get(w, widget::id), 0x7FFEFFFFu);
    const u32 w2 = ui_probe::control(ctx, 0u, 5);
    gcall<entry::widget_id_ensure>(ctx, w2);
    EXPECT_EQ(get(w2, widget::id), 0x7FFCFFFDu);
    // An id already set: the generator does not move.
    const u32 before = rd32(entry::rng_main);
    gcall<entry::widget_id_ensure>(ctx, w2);
    EXPECT_EQ(rd32(entry::rng_main), before);
    EXPECT_EQ(get(w2, widget::id), 0x7FFCFFFDu);
    (void)a;
}
}  // namespace
}  // namespace ui_pages_unit_test
