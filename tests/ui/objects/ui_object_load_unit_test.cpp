// UI objects read from layout records of each version with the real widget readers and the real
// object table, their bounds under the UI scale with the scaling walk over the tree, their draw
// over shown children, and their child list.
#include <string>
#include <vector>
#include "game/hud/entries.h"
#include "game/resources/display/entries.h"
#include "game/resources/resources.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/objects/entries.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/text_widget_fixture.h"
#include "tests/ui/widgets/widget_layout_image.h"
#include "tests/ui/widgets/widget_tree.h"

namespace ui_object_load_unit_test {
namespace {
using namespace widget_records_test;
using namespace text_widget_test;
constexpr u32 OBJECT_TABLE = 0x09312000u;  // the image's UiObject table, in a test area
constexpr u32 CONTROL_TABLE = 0x09312400u;  // a control class's table
constexpr u32 LAYOUT_COUNT_SLOT = 0x9C, LAYOUT_AT_SLOT = 0xA0, LOAD_SLOT = 0x60;
constexpr u32 SETTINGS_SLOTS = 0xB0;  // a get, a set, b get, b set
// A control's draw and the settings words: classes not built here, at addresses of the test.
constexpr u32 CONTROL_DRAW = 0x08901000u, SETTINGS_GET = 0x08901100u, SETTINGS_SET = 0x08901200u;

std::vector<std::string> g_trace;

class UiObjectLoadTest : public TextWidgetFixture {
protected:
    void SetUp() override {
        TextWidgetFixture::SetUp();
        g_trace.clear();
        for (const u32 t : {OBJECT_TABLE, CONTROL_TABLE}) {
            image_table_put(t + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
            image_table_put(t + 0x28, {guest_entry_address(entry::widget_position_get)});
            image_table_put(t + SET_RECT_SLOT, {guest_entry_address(entry::widget_layout_rect_set)});
            image_table_put(t + TICK_SLOT, {TICK, guest_entry_address(entry::widget_name_set), guest_entry_address(entry::ui_object_add_child)});
            image_table_put(t + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
            image_table_put(t + LAYOUT_COUNT_SLOT, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
            image_table_put(t + EXTRA_GET_SLOT, {EXTRA_GET, EXTRA_SET});
        }
        image_table_put(OBJECT_TABLE, {guest_entry_address(entry::ui_object_destroy), guest_entry_address(entry::ui_object_destroy_and_free),
                                       guest_entry_address(entry::ui_object_draw)});
        image_table_put(OBJECT_TABLE + 0x30, {guest_entry_address(entry::ui_object_set_bounds)});
        image_table_put(OBJECT_TABLE + LOAD_SLOT, {guest_entry_address(entry::ui_object_load)});
        image_table_put(OBJECT_TABLE + SETTINGS_SLOTS, {SETTINGS_GET, SETTINGS_SET, SETTINGS_GET, SETTINGS_SET});
        image_table_put(CONTROL_TABLE, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free),
                                        CONTROL_DRAW});
        image_table_put(CONTROL_TABLE + 0x30, {guest_entry_address(entry::widget_set_bounds_scaled)});
        image_table_put(TEXT_TABLE + 0x30, {guest_entry_address(entry::text_widget_set_bounds)});
        image_table_put(TEXT_TABLE + LAYOUT_COUNT_SLOT, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        entry::ui_object_vtable.set(OBJECT_TABLE);
        entry::widget_load_slot.set(LOAD_SLOT);
        entry::widget_layout_child_count_slot.set(LAYOUT_COUNT_SLOT);
        entry::widget_layout_child_at_slot.set(LAYOUT_AT_SLOT);
        entry::ui_object_settings_a_get_slot.set(SETTINGS_SLOTS);
        entry::ui_object_settings_a_set_slot.set(SETTINGS_SLOTS + 4);
        entry::ui_object_settings_b_get_slot.set(SETTINGS_SLOTS + 8);
        entry::ui_object_settings_b_set_slot.set(SETTINGS_SLOTS + 12);
        entry::ui_reference_scale.set(1.0f);
        entry::ui_widget_scale_x.set(1.0f);
        entry::ui_widget_scale_y.set(1.0f);
        register_double(CONTROL_DRAW, [](CpuContext& c, u32) { g_trace.push_back("control " + std::to_string(c.a1())); });
        register_double(SETTINGS_GET, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(SETTINGS_SET, [](CpuContext&, u32) {});
        widget_layout_test::layout_constants_put();
        widget_layout_test::layout_ops_put(OBJECT_TABLE);
        widget_layout_test::layout_ops_put(TEXT_TABLE);
        gcall<entry::ui_event_queue_init>(ctx);
    }
    void TearDown() override {
        gcall<entry::ui_event_queue_shutdown>(ctx);
        TextWidgetFixture::TearDown();
    }
    // A UI object as its creator leaves one: the base defaults, the object's table and type and
    // the default option bits.
    u32 object() {
        const u32 o = heap(ui_object::size);
        gcall<entry::widget_base_init>(ctx, o);
        set(o, widget::vtable, OBJECT_TABLE);
        set(o, widget::type_id, 1u);
        set(o, ui_object::ui_flags, 7u);
        return o;
    }
    static std::vector<float> bounds_of(u32 w) {
        std::vector<float> b;
        for (u32 i = 0; i < 4; ++i) b.push_back(rdf(w + widget::bounds + 4 * i));
        return b;
    }
    // The base widget record (version 20) of a widget named `name` at (x0, y0, x1, y1).
    static Bytes base_record(const std::string& name, float x0, float y0, float x1, float y1) {
        Bytes b;
        b.word(20);
        str(b, name).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f);
        b.f32(x0).f32(x1).f32(y0).f32(y1);
        b.word(0).word(0).word(0).word(1);
        b.word(0).word(0).word(0).word(0).word(0).word(0).word(0);
        b.v.push_back(0);
        b.v.push_back(0);
        b.word(0).word(0).word(0).word(0).word(0).word(0).word(0);
        return b;
    }
    // A UI object's record of version `v` after its base record: the old size of 30 x 40, no
    // children, the default focus 77, and the further fields each version has.
    static Bytes object_record(const std::string& name, u32 v) {
        Bytes b = base_record(name, 10, 20, 10, 20);
        if (v < 9) b.f32(30.0f).f32(40.0f);
        b.word(0);
        b.word(77);
        if (v >= 1) str(b, "unused");
        if (v >= 2 && v <= 6) b.word(5);
        if (v >= 3) {
            str(str(b.word(0), "open"), "");
            str(str(b.word(0), "close"), "");
            if (v >= 6) str(str(b.word(0), "frame"), "");
        }
        if (v >= 4) b.word(0x19);
        if (v >= 8) b.word(1).word(2).word(3).word(4);
        return b;
    }
};

TEST_F(UiObjectLoadTest, RecordsOfEachVersionLoadRegisterAndTakeTheirRectangle) {
    struct Case {
        u32 v;
        u32 flags;
        std::vector<float> bounds;
        std::vector<u32> words;
        bool frame_command;
    };
    // The base record places the object at (10, 20, 10, 20); older records add a size of 30 x 40.
    const Case cases[] = {
        {0, 7, {10, 20, 40, 60}, {0, 0, 0, 0}, false},
        {7, 0x19, {10, 20, 40, 60}, {0, 0, 0, 0}, true},
        {8, 0x19, {10, 20, 40, 60}, {1, 2, 3, 4}, true},
        {9, 0x19, {10, 20, 10, 20}, {1, 2, 3, 4}, true},
    };
    u32 key = 0;
    for (const Case& c : cases) {
        g_trace.clear();
        const Bytes b = object_record("page" + std::to_string(c.v), c.v);
        const u32 o = object();
        const u32 s = stream_of(b);
        gcall<entry::ui_object_load>(ctx, o, s, 0u, c.v);
        const std::string at = "version " + std::to_string(c.v);
        EXPECT_EQ(position(s), (u32)b.v.size()) << at;
        EXPECT_EQ(get(o, ui_object::ui_flags), c.flags) << at;
        EXPECT_EQ(bounds_of(o), c.bounds) << at;
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(o + ui_object::record_words + 4 * i), c.words[i]) << at;
        EXPECT_EQ(padded(o + ui_object::frame_command + ui_command::command), c.frame_command ? "frame" : "<null>") << at;
        EXPECT_TRUE(g_trace.empty()) << at;
        EXPECT_EQ(get(o, ui_object::default_focus_id), 0) << at << ": the record's focus 77 names no control of the object";
        EXPECT_EQ(entry::ui_object_count.get(), ++key) << at;
        EXPECT_EQ(entry::ui_loading_object.get(), 0u);
    }
}

// A "UIMP" layout chunk on an open stream: the plain widget its handler makes reads the rest of
// the chunk through the load its class table holds, with the chunk's load argument as the record
// version, and the object it becomes joins the table with its rectangle as its bounds (an old
// record keeps the creator's option bits). A chunk of another widget kind is refused after its
// two words, and one of another version before any.
TEST_F(UiObjectLoadTest, ALayoutChunksWidgetLoadsThroughItsClassTable) {
    const struct {
        const char* what;
        u32 chunk_version, v, kind, result;
        std::vector<float> bounds;
        u32 flags;
    } cases[] = {
        {"current record", 0, 9, 1, 1, {10, 20, 10, 20}, 0x19},
        {"old record", 0, 0, 1, 1, {10, 20, 40, 60}, 7},
        {"other kind", 0, 9, 2, 0, {}, 0},
        {"other chunk version", 1, 9, 1, 0, {}, 0},
    };
    const u32 header = heap(16);
    u32 key = 0;
    for (const auto& c : cases) {
        const std::string at = c.what;
        guest_fill(header, 0, 16);
        set(header, chunk_head::version, c.chunk_version);
        Bytes b;
        b.word(c.v).word(c.kind);
        const Bytes rec = object_record("chunk" + std::to_string(key), c.v);
        b.v.insert(b.v.end(), rec.v.begin(), rec.v.end());
        const u32 s = stream_of(b);
        EXPECT_EQ(gcall<entry::ui_widget_chunk_load_stream>(ctx, header, s), c.result) << at;
        if (c.result == 0) {
            EXPECT_EQ(position(s), c.chunk_version == 0 ? 8u : 0u) << at;
            EXPECT_EQ(entry::ui_object_count.get(), key) << at << ": no object was made";
            continue;
        }
        EXPECT_EQ(position(s), (u32)b.v.size()) << at;
        ASSERT_EQ(entry::ui_object_count.get(), ++key) << at;
        const u32 o = rd32(entry::ui_object_table + 4 * (key - 1));
        EXPECT_EQ(get(o, widget::type_id), 1u) << at;
        EXPECT_EQ(get(o, ui_object::ui_flags), c.flags) << at;
        EXPECT_EQ(get(o, widget::parent), 0u) << at;
        EXPECT_EQ(bounds_of(o), c.bounds) << at;
    }
}

TEST_F(UiObjectLoadTest, ARecordWhoseKeyIsTakenIsDestroyedAndLeftAlone) {
    const Bytes b = object_record("twice", 9);
    const u32 first = object();
    gcall<entry::ui_object_load>(ctx, first, stream_of(b), 0u, 9u);
    const size_t blocks = heap_live_blocks().size();
    const u32 second = heap(ui_object::size);
    gcall<entry::widget_base_init>(ctx, second);
    set(second, widget::vtable, OBJECT_TABLE);
    set(second, widget::type_id, 1u);
    gcall<entry::ui_object_load>(ctx, second, stream_of(b), 0u, 9u);
    EXPECT_EQ(entry::ui_object_count.get(), 1u);
    EXPECT_EQ(get(first, ui_object::ref_count), 2u);
    EXPECT_EQ(heap_live_blocks().size(), blocks) << "the second object and all it held are gone";
}

TEST_F(UiObjectLoadTest, BoundsUnderTheUiScaleAndTheScalingWalk) {
    const u32 o = object(), kid = label();
    give_widget_children(ctx, o, {kid});
    const float layout[4] = {100, 0, 200, 50};
    for (u32 i = 0; i < 4; ++i) wrf(o + widget::rect + 4 * i, layout[i]);
    // The child is laid out from its own layout rectangle, fixed on both axes and scaled across
    // with the object, so its width shows the scale pair the object's bounds setter worked out.
    const float kid_layout[4] = {10, 5, 20, 15};
    for (u32 i = 0; i < 4; ++i) wrf(kid + widget::rect + 4 * i, kid_layout[i]);
    set(kid, widget::anchor_x, widget_layout_test::ANCHOR_FIXED);
    set(kid, widget::anchor_y, widget_layout_test::ANCHOR_FIXED);
    set(kid, widget::scale_flags, widget::SF_X_BY_X);
    entry::ui_widget_scale_x.set(2.0f);
    const u32 r = heap(16);
    for (u32 i = 0; i < 4; ++i) wrf(r + 4 * i, layout[i]);
    gcall<entry::ui_object_set_bounds>(ctx, o, r);
    // {50, 0, 100, 50} reached the bounds setter (half the layout width: a scale pair of 0.5), so
    // the child came to (60, 5)-(65, 15); then every x in the tree doubled.
    EXPECT_EQ(bounds_of(o), (std::vector<float>{100, 0, 200, 50}));
    EXPECT_EQ(bounds_of(kid), (std::vector<float>{120, 5, 130, 15}));
    // At the reference scale the rectangle passes as it is and nothing is scaled.
    entry::ui_widget_scale_x.set(1.0f);
    gcall<entry::ui_object_set_bounds>(ctx, o, r);
    EXPECT_EQ(bounds_of(o), (std::vector<float>{100, 0, 200, 50}));
    EXPECT_EQ(bounds_of(kid), (std::vector<float>{110, 5, 120, 15}));
}

TEST_F(UiObjectLoadTest, DrawingSkipsHiddenChildrenAndGivesControlsTheState) {
    const u32 o = object(), shown = label(), hidden = label(), control = heap(widget::size + 64);
    gcall<entry::widget_base_init>(ctx, control);
    set(control, widget::vtable, CONTROL_TABLE);
    set(control, widget::type_id, 2001u);
    give_widget_children(ctx, o, {shown, hidden, control});
    gcall<entry::widget_text_set_wide>(ctx, shown, wtext(ctx, "AB"));
    gcall<entry::widget_text_set_wide>(ctx, hidden, wtext(ctx, "CD"));
    bounds_put(shown, 0, 0, 100, 20);
    bounds_put(hidden, 0, 30, 100, 50);
    set(hidden, widget::flags, get(hidden, widget::flags) | widget::WF_HIDDEN_BY_CONDITION);
    set(o, ui_object::ui_state, ui_object::OPEN);
    gcall<entry::gelib_start>(ctx, 2u, LIST, LIST_BYTES);
    entry::render_mode_cache.set(5);
    gcall<entry::ui_object_draw>(ctx, o, 0u);
    EXPECT_EQ(drawn_text::texts(drawn_text::runs(LIST, entry::gelib_list_ptr.get())), (std::vector<std::string>{"AB"}));
    EXPECT_EQ(g_trace, (std::vector<std::string>{"control " + std::to_string(ui_object::OPEN)}));
    EXPECT_EQ(entry::render_mode_cache.get(), 0u) << "the render mode was reset after the label";
    // An object whose option bits ask for the render device's pre-draw hook runs it (a routine with
    // nothing to do) and then draws its children as before.
    g_trace.clear();
    set(o, ui_object::ui_flags, get(o, ui_object::ui_flags) | ui_object::UOB_RENDER_HOOK);
    gcall<entry::ui_object_draw>(ctx, o, 0u);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"control " + std::to_string(ui_object::OPEN)}));
    g_trace.clear();
    set(o, widget::flags, get(o, widget::flags) | widget::WF_HIDDEN_BY_CONDITION);
    gcall<entry::ui_object_draw>(ctx, o, 0u);
    EXPECT_TRUE(g_trace.empty()) << "a hidden object draws nothing and runs no hook";
}

TEST_F(UiObjectLoadTest, AnOldRectangleGrowsOverItsChildrenWhichKeepTheirPlaces) {
    const u32 o = object(), kid = object(), leaf = object();
    give_widget_children(ctx, o, {kid});
    give_widget_children(ctx, kid, {leaf});
    const auto rect_put = [](u32 w, std::vector<float> r) {
        for (u32 i = 0; i < 4; ++i) wrf(w + widget::rect + 4 * i, r[i]);
    };
    const auto rect_of = [](u32 w) {
        std::vector<float> r;
        for (u32 i = 0; i < 4; ++i) r.push_back(rdf(w + widget::rect + 4 * i));
        return r;
    };
    // The offset in the parent is the top-left corner of the bounds, (2, 0) for the object.
    bounds_put(o, 2, 0, 2, 0);
    rect_put(o, {10, 10, 20, 20});
    rect_put(kid, {-5, 0, 5, 5});
    rect_put(leaf, {0, 0, 1, 1});
    gcall<entry::ui_legacy_bounds_fix>(ctx, o);
    // The child's box starts at (10 + 2 - 5, 10) = (7, 10): the object's corner goes 3 to the left
    // and the child 3 to the right within it; the leaf lies inside its parent and changes nothing.
    EXPECT_EQ(rect_of(o), (std::vector<float>{7, 10, 20, 20}));
    EXPECT_EQ(rect_of(kid), (std::vector<float>{-2, 0, 8, 5}));
    EXPECT_EQ(rect_of(leaf), (std::vector<float>{0, 0, 1, 1}));
}

TEST_F(UiObjectLoadTest, ACopyTakesTheCommandsFlagsAndDefaultFocus) {
    const u32 src = object(), o = object();
    set(src, ui_object::default_focus_id, 5);
    set(src, ui_object::ui_flags, 0x19u);
    set(src, ui_object::ui_state, ui_object::OPEN);
    padded_put(src + ui_object::open_command + ui_command::command, "open");
    padded_put(src + ui_object::frame_command + ui_command::command, "frame");
    padded_put(src + ui_object::close_command + ui_command::argument, "now");
    // The copy holds a control of id 5, so the copied default focus is kept.
    EXPECT_EQ(gcall<entry::ui_object_add_child>(ctx, o, ui_probe::control(ctx, 5)), 1u);
    gcall<entry::ui_object_copy_from>(ctx, o, src);
    EXPECT_EQ(get(o, ui_object::default_focus_id), 5);
    EXPECT_EQ(get(o, ui_object::ui_flags), 0x19u);
    EXPECT_EQ(get(o, ui_object::ui_state), 0u) << "the state is not copied";
    EXPECT_EQ(padded(o + ui_object::open_command + ui_command::command), "open");
    EXPECT_EQ(padded(o + ui_object::frame_command + ui_command::command), "frame");
    EXPECT_EQ(padded(o + ui_object::close_command + ui_command::argument), "now");
    const size_t blocks = heap_live_blocks().size();
    gcall<entry::ui_object_destroy_and_free>(ctx, o);
    EXPECT_LE(heap_live_blocks().size(), blocks - 4) << "the three texts and the object went";
}

TEST_F(UiObjectLoadTest, ChildrenAreAddedWithRoomMade) {
    const u32 o = object();
    std::vector<u32> kids;
    for (u32 i = 0; i < 7; ++i) {
        kids.push_back(label());
        EXPECT_EQ(gcall<entry::ui_object_add_child>(ctx, o, kids.back()), 1u);
        EXPECT_EQ(get(kids.back(), widget::parent), o);
    }
    EXPECT_EQ(get(o, widget::child_count), 7u);
    EXPECT_EQ(get(o, widget::child_capacity), 10u);
    EXPECT_EQ(gcall<entry::widget_has_no_children>(ctx, o), 0u);
    EXPECT_EQ(gcall<entry::widget_has_no_children>(ctx, object()), 1u);
    for (u32 i = 0; i < 7; ++i) EXPECT_EQ(rd32(get(o, widget::children) + 4 * i), kids[i]);
}
}  // namespace
}  // namespace ui_object_load_unit_test
