// The content widget sub-base on the real game heap: a new one carries the content table and its
// flag word; its destructors release what the base owns; its draw asks for the bounds, draws the
// content and ticks unless the condition hides it; its event walk offers an event to the widget
// and its children, stopping early only for a targeted event.
#include <string>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/math/geometry_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/widget_tree.h"

namespace ui_content_widget_unit_test {
namespace {
constexpr u32 WIDGET_TABLE = 0x09300000u;   // the image's Widget table, in a test area
constexpr u32 CONTENT_TABLE = 0x09300200u;  // the image's ContentWidget table
// Where the test's image keeps the operations whose places are constants of the image.
constexpr u32 TICK_SLOT = 0x54, ON_EVENT_SLOT = 0x18, HANDLE_EVENT_SLOT = 0x68, DRAW_CONTENT_SLOT = 0x90;
// The per-frame hook of the base, the reaction of a class and the content drawing of a class:
// all outside what is built here.
constexpr u32 TICK = 0x08900B00u, ON_EVENT = 0x08900C00u, DRAW_CONTENT = 0x08900D00u;

std::vector<std::string> g_trace;
std::vector<u32> g_answer_of;  // widget -> its on_event answer, by position in g_widgets
std::vector<u32> g_widgets;
std::string num(u32 v) { return std::to_string(v); }
u32 answer(u32 w) {
    for (size_t i = 0; i < g_widgets.size(); ++i)
        if (g_widgets[i] == w) return g_answer_of[i];
    return 0;
}

class ContentWidgetTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        for (const u32 t : {WIDGET_TABLE, CONTENT_TABLE}) {
            image_table_put(t + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
            image_table_put(t + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
            image_table_put(t + TICK_SLOT, {TICK});
            image_table_put(t + ON_EVENT_SLOT, {ON_EVENT});
        }
        image_table_put(WIDGET_TABLE, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free)});
        image_table_put(CONTENT_TABLE, {guest_entry_address(entry::content_widget_destroy),
                                        guest_entry_address(entry::content_widget_destroy_and_free)});
        image_table_put(CONTENT_TABLE + 0x10, {guest_entry_address(entry::content_widget_update)});
        image_table_put(CONTENT_TABLE + HANDLE_EVENT_SLOT, {guest_entry_address(entry::content_widget_handle_event)});
        image_table_put(CONTENT_TABLE + DRAW_CONTENT_SLOT, {DRAW_CONTENT});
        entry::widget_vtable.set(WIDGET_TABLE);
        entry::content_widget_vtable.set(CONTENT_TABLE);
        entry::widget_tick_slot.set(TICK_SLOT);
        entry::widget_on_event_slot.set(ON_EVENT_SLOT);
        entry::widget_handle_event_slot.set(HANDLE_EVENT_SLOT);
        entry::content_draw_content_slot.set(DRAW_CONTENT_SLOT);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        g_trace.clear();
        g_widgets.clear();
        g_answer_of.clear();
        register_double(TICK, [](CpuContext& c, u32) { g_trace.push_back("tick " + num(c.a0())); });
        register_double(ON_EVENT, [](CpuContext& c, u32) {
            g_trace.push_back("event " + num(c.a0()));
            c.v0() = answer(c.a0());
        });
        register_double(DRAW_CONTENT, [](CpuContext& c, u32) {
            const u32 r = c.a2();
            g_trace.push_back("content " + num(c.a0()) + " state " + num(c.a1()) + " at " + std::to_string(rdf(r)) + "," +
                              std::to_string(rdf(r + 4)) + "," + std::to_string(rdf(r + 8)) + "," + std::to_string(rdf(r + 12)));
        });
    }
    u32 content(u32 id = 0, u32 answers = 0) {
        const u32 w = gcall<entry::cxx_operator_new>(ctx, widget::size);
        gcall<entry::content_widget_init>(ctx, w);
        set(w, widget::id, id);
        g_widgets.push_back(w);
        g_answer_of.push_back(answers);
        return w;
    }
    void give_children(u32 w, const std::vector<u32>& kids) { give_widget_children(ctx, w, kids); }
    u32 handle(u32 w, i32 target) {
        const u32 ev = gcall<entry::cxx_operator_new>(ctx, ui_event::size);
        guest_fill(ev, 0, ui_event::size);
        set(ev, ui_event::target_id, target);
        const u32 r = gcall<entry::content_widget_handle_event>(ctx, w, ev);
        gcall<entry::cxx_operator_delete>(ctx, ev);
        return r;
    }
    std::string ev(u32 w) { return "event " + num(w); }
};

TEST_F(ContentWidgetTest, ANewContentWidgetHasTheContentTableAndFlagWord) {
    const u32 w = content();
    EXPECT_EQ(get(w, widget::vtable), CONTENT_TABLE);
    EXPECT_EQ(get(w, widget::flags), 0x43Fu);
    EXPECT_EQ(get(w, widget::mode), 1u);  // the base defaults came first
}

TEST_F(ContentWidgetTest, DestroyingReleasesTheSubtreeAndEndsOnTheWidgetTable) {
    const size_t before = heap_live_blocks().size();
    const u32 root = content(), kid = content(), leaf = content();
    give_children(root, {kid});
    give_children(kid, {leaf});
    gcall<entry::content_widget_destroy>(ctx, root);
    EXPECT_EQ(get(root, widget::vtable), WIDGET_TABLE);
    EXPECT_EQ(get(root, widget::children), 0u);
    gcall<entry::cxx_operator_delete>(ctx, root);
    EXPECT_EQ(heap_live_blocks().size(), before);
    const u32 other = content();
    gcall<entry::content_widget_destroy_and_free>(ctx, other);
    EXPECT_EQ(heap_live_blocks().size(), before);
}

TEST_F(ContentWidgetTest, DrawHandsTheBoundsToTheContentThenTicksUnlessHidden) {
    const u32 w = content();
    const float b[4] = {10.0f, 20.0f, 110.0f, 70.0f};
    for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, b[i]);
    gcall<entry::content_widget_draw>(ctx, w, 0x43Fu);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"content " + num(w) + " state 1087 at 10.000000,20.000000,110.000000,70.000000",
                                                 "tick " + num(w)}));
    g_trace.clear();
    set(w, widget::flags, get(w, widget::flags) | widget::WF_HIDDEN_BY_CONDITION);
    gcall<entry::content_widget_draw>(ctx, w, 0x43Fu);
    EXPECT_TRUE(g_trace.empty());
}

TEST_F(ContentWidgetTest, EventsWalkTheTreeAndOnlyATargetedOneStopsEarly) {
    // root(1) has children a(2) and b(3); a has the grandchild g(4), which takes any event.
    const u32 root = content(1, 1), a = content(2), b = content(3, 5), g = content(4, 1);
    give_children(root, {a, b});
    give_children(a, {g});
    struct Case {
        const char* what;
        i32 target;
        u32 result;
        std::vector<std::string> trace;
    };
    const std::vector<Case> cases = {
        // A broadcast reaches everyone whatever they answer; the last child's answer comes back.
        {"broadcast", 0, 5, {ev(root), ev(a), ev(g), ev(b)}},
        // A targeted event the widget takes ends at once.
        {"to the root", 1, 1, {ev(root)}},
        // Aimed at the grandchild: only it reacts, and its 1 stops the walk before b.
        {"to the grandchild", 4, 1, {ev(g)}},
        // Aimed at b: it answers 5, which is not 1, so the walk ends with that answer.
        {"to b", 3, 5, {ev(b)}},
        {"to nobody", 9, 0, {}},
    };
    for (const Case& c : cases) {
        g_trace.clear();
        EXPECT_EQ(handle(root, c.target), c.result) << c.what;
        EXPECT_EQ(g_trace, c.trace) << c.what;
    }
    gcall<entry::content_widget_destroy_and_free>(ctx, root);
}
}  // namespace
}  // namespace ui_content_widget_unit_test
