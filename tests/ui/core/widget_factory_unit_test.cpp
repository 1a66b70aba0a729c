// The UI's factories on the real widget classes, loaders and object table: records read from a
// layout stream (made and loaded, or skipped just past their header), objects made by type id at
// run time with their generated names, the label block and the image creator; then the tables'
// start state and the entries' rectangles from their render views.
#include <bit>
#include <string>
#include <vector>
#include "game/hud/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/ui/core/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/text_widget_fixture.h"
#include "tests/ui/widgets/widget_layout_image.h"

namespace ui_widget_factory_unit_test {
namespace {
using namespace widget_records_test;
using namespace text_widget_test;
// Addresses of three class tables that SetUp fills word by word. The image table sits at the
// address the game itself names, while the other two are addresses chosen here and handed over
// through their vtable cells.
constexpr u32 OBJECT_TABLE = 0x09314000u, IMAGE_TABLE = entry::image_widget_image_table, MODEL_TABLE = 0x09314C00u;  // the image's class tables
// Byte offsets from the start of a class table, not slot numbers. The two layout slots are
// neighbours (0x9C + 4 = 0xA0), so one put of two words fills both.
constexpr u32 LAYOUT_COUNT_SLOT = 0x9C, LAYOUT_AT_SLOT = 0xA0, ENTRY_INDEX_SLOT = 0xA8, LOAD_SLOT = 0x60;
// The objects' entry index getter: a method not built yet, at an address of the test.
constexpr u32 ENTRY_INDEX = 0x08901300u;
// Type ids as they stand in a record's second header word and as the run-time factory takes them.
// The widgets that are checked for it also carry theirs in widget::type_id.
constexpr u32 PAGE = 1, IMAGE = 1001, TEXT = 1002, MODEL_VIEW = 1004;
constexpr u32 WF_RUN_TIME_IMAGE = 0x1000000;
// Page option bit that makes a page take its entry's rectangle when the entries are laid out. It
// is joined to the default option bits 7.
constexpr u32 UOB_ENTRY_RECT = 0x80;

// What the image double was last called with. The double captures nothing, so it leaves its
// arguments here. The third starts at 0xFFFFFFFF because the expected argument is 0, which a call
// that never came would otherwise seem to have passed.
u32 g_image_widget = 0, g_image_record = 0, g_image_third = 0xFFFFFFFFu;

class WidgetFactoryTest : public TextWidgetFixture {
protected:
    // The base fixture has to be up first, since everything below writes into the guest memory it
    // prepares. After it the class tables are filled, then the cells that point at them, then the
    // doubles, and the event queue starts last.
    void SetUp() override {
        TextWidgetFixture::SetUp();
        g_image_widget = g_image_record = 0;
        g_image_third = 0xFFFFFFFFu;
        // Operations common to the three classes. Each put writes consecutive words from its
        // offset, so the one at TICK_SLOT also fills the name setter at +4 and the child adder at
        // +8.
        for (const u32 t : {OBJECT_TABLE, IMAGE_TABLE, MODEL_TABLE}) {
            image_table_put(t + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
            image_table_put(t + SET_RECT_SLOT, {guest_entry_address(entry::widget_layout_rect_set)});
            image_table_put(t + TICK_SLOT, {TICK, guest_entry_address(entry::widget_name_set), guest_entry_address(entry::ui_object_add_child)});
            image_table_put(t + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
            // The same two routines as at 0x78, so for these classes the layout pass walks the
            // ordinary child list.
            image_table_put(t + LAYOUT_COUNT_SLOT, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
            image_table_put(t + EXTRA_GET_SLOT, {EXTRA_GET, EXTRA_SET});
            widget_layout_test::layout_ops_put(t);
        }
        widget_layout_test::layout_constants_put();
        // Words 0, 4 and 8 of the object table: destroy, destroy and free, draw. The real
        // destructors are used here, which lets a test see from the heap that a refused page is
        // really gone.
        image_table_put(OBJECT_TABLE, {guest_entry_address(entry::ui_object_destroy), guest_entry_address(entry::ui_object_destroy_and_free),
                                       guest_entry_address(entry::ui_object_draw)});
        image_table_put(OBJECT_TABLE + 0x30, {guest_entry_address(entry::ui_object_set_bounds)});
        image_table_put(OBJECT_TABLE + LOAD_SLOT, {guest_entry_address(entry::ui_object_load)});
        image_table_put(OBJECT_TABLE + ENTRY_INDEX_SLOT, {ENTRY_INDEX});
        image_table_put(IMAGE_TABLE, {guest_entry_address(entry::image_widget_destroy), guest_entry_address(entry::image_widget_destroy_and_free)});
        image_table_put(IMAGE_TABLE + LOAD_SLOT, {guest_entry_address(entry::image_widget_load)});
        image_table_put(MODEL_TABLE, {guest_entry_address(entry::model_view_destroy), guest_entry_address(entry::model_view_destroy_and_free)});
        entry::ui_object_vtable.set(OBJECT_TABLE);
        // The table takes raw words, so the float goes in as its bit pattern.
        image_table_put(entry::image_uv_max.addr, {std::bit_cast<u32>(1.0f)});
        // These cells hold the offsets by which an operation is looked up in a class table. They
        // must agree with where the words were put above, or a call would go through the wrong
        // word.
        entry::widget_layout_child_count_slot.set(LAYOUT_COUNT_SLOT);
        entry::widget_layout_child_at_slot.set(LAYOUT_AT_SLOT);
        entry::ui_object_entry_index_slot.set(ENTRY_INDEX_SLOT);
        entry::widget_load_slot.set(LOAD_SLOT);
        entry::ui_reference_scale.set(1.0f);
        entry::ui_widget_scale_x.set(1.0f);
        entry::ui_widget_scale_y.set(1.0f);
        entry::model_view_widget_vtable.set(MODEL_TABLE);
        entry::model_view_fov_numerator.set(1.0f);
        entry::model_view_fov_denominator.set(1.0f);
        entry::model_view_camera_distance.set(1.0f);
        // Every object asked answers entry 0, so the pages of these tests follow the first entry's
        // rectangle.
        register_double(ENTRY_INDEX, [](CpuContext& c, u32) { c.v0() = 0; });
        // The image widget's take of a record, not built: noted. A real run: image_widget_image_set
        // logs once and goes on with 0 here, and the image widget shows no image.
        stand_in_placeholder("image_widget_image_set", [](CpuContext& c, u32) {
            g_image_widget = c.a0();
            g_image_record = c.a1();
            g_image_third = c.a2();
        });
        ui_probe::start_queue(ctx);
    }
    // The reverse of SetUp: the queue is stopped while the base fixture still stands.
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        TextWidgetFixture::TearDown();
    }

    // Hashes the name with the game's own routine, so the tests compare keys by readable names and
    // hold no hash numbers.
    u32 key_of(const std::string& name) { return gcall<entry::hash_path>(ctx, text8(name)); }
    // Four consecutive floats on the guest heap, given by address as the factories expect. It
    // serves for colours as well, which have the same shape.
    u32 rect(float x0, float y0, float x1, float y1) {
        const u32 r = heap(16);
        const float v[4] = {x0, y0, x1, y1};
        for (u32 i = 0; i < 4; ++i) wrf(r + 4 * i, v[i]);
        return r;
    }
    static std::vector<float> floats(u32 at) {
        std::vector<float> v;
        for (u32 i = 0; i < 4; ++i) v.push_back(rdf(at + 4 * i));
        return v;
    }
    u32 create(u32 type, u32 r) { return gcall<entry::screen_create_by_id>(ctx, type, r); }
    // The object's slot in the table, which follows the order of joining: the first page made is
    // at 0.
    u32 index_of(u32 key) { return gcall<entry::ui_object_index_of>(ctx, key, 0u); }

    // A page's layout record of version 9 as the game's writer lays it out: its header, the
    // base record (version 20, the name, the unit colour, the rectangle), no children, no focus,
    // the unused text, empty open, close and frame commands, the default option bits and four
    // record words.
    static Bytes page_record(const std::string& name) {
        // The reader takes these fields strictly in sequence, so one byte too many or too few
        // would shift all that follows. The test notices, because it compares the final position
        // with the size of the record.
        Bytes b;
        b.word(9).word(PAGE).word(20);
        str(b, name).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f);
        b.f32(10.0f).f32(30.0f).f32(20.0f).f32(40.0f);
        b.word(0).word(0).word(0).word(1);
        b.word(0).word(0).word(0).word(0).word(0).word(0).word(0);
        // Two single bytes, not words. Written as words they would put the rest of the record six
        // bytes too far on.
        b.v.push_back(0);
        b.v.push_back(0);
        b.word(0).word(0).word(0).word(0).word(0).word(0).word(0);
        b.word(0).word(0);
        str(b, "");
        // Three commands of one shape: a zero word, then two strings. The inner call writes first.
        for (int i = 0; i < 3; ++i) str(str(b.word(0), ""), "");
        b.word(7).word(0).word(0).word(0).word(0);
        return b;
    }
};

TEST_F(WidgetFactoryTest, ARecordMakesItsClassOrLeavesTheStreamJustPastItsHeader) {
    struct Case {
        const char* what;
        Bytes record;
        bool makes;
    };
    const Case cases[] = {
        {"a page of today's version", page_record("loaded"), true},
        {"a version newer than its type reads", Bytes().word(13).word(2005).word(0x11).word(0x22), false},
        {"a type id no class has", Bytes().word(0).word(4242).word(0x11), false},
        {"a stream that ends inside the header", Bytes().word(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The page made by the first case would still be counted in the later ones, which expect
        // 0. Resetting the count is enough to make the table empty again.
        entry::ui_object_count.set(0);
        const u32 s = stream_of(c.record);
        // The answer is 1 whether or not anything was made, so it cannot tell the cases apart. The
        // stream's position and the object count do.
        EXPECT_EQ(gcall<entry::widget_create_by_id>(ctx, 0u, s, 0u), 1u);
        if (c.makes) {
            EXPECT_EQ(position(s), (u32)c.record.v.size()) << "the body was read";
            ASSERT_EQ(entry::ui_object_count.get(), 1u);
            EXPECT_EQ(index_of(key_of("loaded")), 0u) << "the page joined the table under its name";
        } else {
            // The header is two words, version and type id, so a refused record leaves the
            // position at 8. The last case holds a single word, 4 bytes, and there the position
            // does not move at all.
            EXPECT_EQ(position(s), c.record.v.size() < 8 ? 0u : 8u);
            EXPECT_EQ(entry::ui_object_count.get(), 0u);
        }
    }
}

TEST_F(WidgetFactoryTest, ARefusedRecordsBodyIsReadAsTheNextHeader) {
    // A type 2005 record of version 13, whose body starts with what reads as a page's record.
    const Bytes b = Bytes().word(13).word(2005).append(page_record("after"));
    const u32 s = stream_of(b);
    // Reads 13 and 2005, refuses the version and stops at byte 8 without skipping the body.
    gcall<entry::widget_create_by_id>(ctx, 0u, s, 0u);
    EXPECT_EQ(position(s), 8u);
    EXPECT_EQ(entry::ui_object_count.get(), 0u);
    // The same stream again, with no rewinding. At byte 8 stand the words 9 and 1, a page's
    // version and type, so the rest loads as a page named "after".
    gcall<entry::widget_create_by_id>(ctx, 0u, s, 0u);
    EXPECT_EQ(position(s), (u32)b.v.size());
    EXPECT_EQ(index_of(key_of("after")), 0u);
}

TEST_F(WidgetFactoryTest, RunTimeObjectsTakeNamesOfTheirOwnCounter) {
    const u32 r = rect(1, 2, 3, 4);
    // The order of the calls decides the names. Pages draw 0 and 1 from their counter; the label,
    // the image and the model view then draw 0, 1 and 2 from one they share, whatever their type.
    const u32 p0 = create(PAGE, r), p1 = create(PAGE, r);
    const u32 t0 = create(TEXT, r), i0 = create(IMAGE, r), m0 = create(MODEL_VIEW, r);
    ASSERT_NE(p0, 0u);
    ASSERT_NE(p1, 0u);
    ASSERT_NE(t0, 0u);
    ASSERT_NE(i0, 0u);
    ASSERT_NE(m0, 0u);
    // Pages count apart from simple widgets; the model view has no base name of its own.
    EXPECT_EQ(get(p0, widget::key), key_of("page 0"));
    EXPECT_EQ(get(p1, widget::key), key_of("page 1"));
    EXPECT_EQ(get(t0, widget::key), key_of("label 0"));
    EXPECT_EQ(get(i0, widget::key), key_of("image 1"));
    EXPECT_EQ(get(m0, widget::key), key_of("widget 2"));
    // One buffer serves all generated names, so it holds the last one made. The widgets' keys are
    // hashes taken earlier and do not change with it.
    EXPECT_EQ(get_string(entry::ui_generated_name), "widget 2");
    // Both pages joined the table; every object took the rectangle; only the image is marked.
    EXPECT_EQ(index_of(key_of("page 0")), 0u);
    EXPECT_EQ(index_of(key_of("page 1")), 1u);
    for (const u32 w : {p0, p1, t0, i0, m0}) EXPECT_EQ(floats(w + widget::rect), (std::vector<float>{1, 2, 3, 4})) << w;
    EXPECT_EQ(get(i0, widget::flags) & WF_RUN_TIME_IMAGE, WF_RUN_TIME_IMAGE);
    EXPECT_EQ(get(t0, widget::flags) & WF_RUN_TIME_IMAGE, 0u);
    EXPECT_EQ(get(i0, widget::type_id), IMAGE);
    EXPECT_EQ(get(t0, widget::type_id), TEXT);
    EXPECT_EQ(get(m0, widget::type_id), MODEL_VIEW);
}

TEST_F(WidgetFactoryTest, RunTimeFactoryMakesNothingForRowsUnknownIdsAndClassesNotLanded) {
    const u32 r = rect(0, 0, 1, 1);
    // None of these ids makes an object, and the factory answers 0 for them instead of failing.
    for (const u32 type : {0u, 2u, 1999u, 4242u}) {
        EXPECT_EQ(create(type, r), 0u) << type;
    }
    // A refused id uses up no number, so the next object made would still get the name ending in
    // 0.
    EXPECT_EQ(entry::ui_widget_name_counter.get(), 0u) << "nothing was named";
    EXPECT_EQ(entry::ui_control_name_counter.get(), 0u);
}

TEST_F(WidgetFactoryTest, APageTheTableCannotTakeIsNotHandedOut) {
    const u32 r = rect(0, 0, 1, 1);
    // Fills every slot. The ids and keys all differ, so no filler can pass for a second load of an
    // earlier one.
    for (u32 i = 0; i < ui_objects::CAPACITY; ++i) ui_probe::object(ctx, 0x1000 + i, 0x2000 + i);
    // Counted after the rectangle and the fillers are allocated, so a difference later can come
    // only from the page that create made and had to give up.
    const size_t blocks = heap_live_blocks().size();
    EXPECT_EQ(create(PAGE, r), 0u);
    EXPECT_EQ(entry::ui_object_count.get(), ui_objects::CAPACITY);
    EXPECT_EQ(heap_live_blocks().size(), blocks) << "the refused page was destroyed";
}

TEST_F(WidgetFactoryTest, ALabelBlockNamesEachLabel) {
    // One allocation for three labels. The address returned is that of the first label, not of the
    // block, which begins at least a word earlier with the count.
    const u32 first = gcall<entry::ui_widget_array_create>(ctx, 3u);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(rd32(first - 4), 3u) << "the count ahead of the block";
    for (u32 i = 0; i < 3; ++i) {
        // The labels lie end to end, text_widget::size bytes apart. The names "label 0" to "label
        // 2" follow that order because the counter starts at 0 in a new fixture.
        const u32 w = first + i * text_widget::size;
        EXPECT_EQ(get(w, widget::type_id), TEXT) << i;
        EXPECT_EQ(get(w, widget::key), key_of("label " + std::to_string(i))) << i;
        EXPECT_EQ(floats(w + widget::rect), (std::vector<float>{0, 0, 0, 0})) << i;
    }
    // No labels gives a null address, not an empty block with a count of 0.
    EXPECT_EQ(gcall<entry::ui_widget_array_create>(ctx, 0u), 0u);
}

TEST_F(WidgetFactoryTest, AnImageFromARecordTakesItsImageAndColour) {
    // The record's content does not matter, since the double only notes its address.
    const u32 r = rect(5, 6, 7, 8), record = heap(16), colour = rect(0.25f, 0.5f, 0.75f, 1.0f);
    const u32 w = gcall<entry::ui_image_create>(ctx, record, r, colour);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(g_image_widget, w);
    EXPECT_EQ(g_image_record, record);
    EXPECT_EQ(g_image_third, 0u);
    EXPECT_EQ(floats(w + widget::colour), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(floats(w + widget::rect), (std::vector<float>{5, 6, 7, 8}));
    // Without a colour the widget keeps the one its constructor gave.
    const u32 plain = gcall<entry::ui_image_create>(ctx, record, r, 0u);
    // Made straight by the constructor, so the default colour is compared with the real one and
    // not with numbers written here.
    const u32 fresh = gcall<entry::image_widget_create>(ctx);
    EXPECT_EQ(floats(plain + widget::colour), floats(fresh + widget::colour));
}

TEST_F(WidgetFactoryTest, TablesInitEmptiesTheTablesRestartsTheNamesAndResetsTheEntries) {
    // The entries must exist before the reset, which works on them in place: the address taken
    // here is still used after ui_tables_init.
    gcall<entry::ui_entries_create>(ctx);
    const u32 e = entry::ui_entries.get();
    ASSERT_NE(e, 0u);
    const u32 r = rect(0, 0, 1, 1);
    // Puts a page in the table and moves both name counters past 0. Without this, the first names
    // at the end would prove nothing about a restart.
    create(PAGE, r);
    create(TEXT, r);
    wr8(entry::ui_object_flags, 1);
    set(entry::ui_closing_list, ui_closing::count, 2u);
    // Only a non-zero word for the reset to clear.
    entry::ui_event_net_hook.set(0x08900000u);
    entry::ui_prev_axis_x.set(0.5f);
    entry::ui_prev_axis_y.set(-0.5f);
    // The fields that the reset changes get values unlike those it gives: the screen index goes
    // from 0 to -1, the input index from -1 to 0, the view index from 2 to -1. A field left alone
    // would fail its check.
    for (u32 k = 0; k < 4; ++k) wrf(e + ui_entry::rect + 4 * k, 9.0f);
    set(e, ui_entry::rect_changed, u8{1});
    set(e, ui_entry::input_armed, u8{0});
    set(e, ui_entry::screen_index, 0);
    set(e, ui_entry::input_index, -1);
    set(e, ui_entry::last_buttons, 0x30u);
    set(e, ui_entry::view_index, 2);

    gcall<entry::ui_tables_init>(ctx);
    EXPECT_EQ(entry::ui_object_count.get(), 0u);
    EXPECT_EQ(rd32(entry::ui_object_table), 0u);
    EXPECT_EQ(rd8(entry::ui_object_flags), 0u);
    EXPECT_EQ(get(entry::ui_closing_list, ui_closing::count), 0u);
    EXPECT_EQ(entry::ui_event_net_hook.get(), 0u);
    // A zero first byte makes the name an empty string.
    EXPECT_EQ(rd8(entry::ui_generated_name), 0u);
    EXPECT_EQ(entry::ui_mapping.get(), 0u);
    EXPECT_EQ(entry::ui_prev_axis_x.get(), 0.0f);
    EXPECT_EQ(entry::ui_prev_axis_y.get(), 0.0f);
    EXPECT_EQ(floats(e + ui_entry::rect), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(get(e, ui_entry::rect_changed), 0u);
    // -1 is no focused page, and for the view it is the whole screen. The input index goes to 0
    // instead, the one input record there is.
    EXPECT_EQ(get(e, ui_entry::screen_index), -1);
    EXPECT_EQ(get(e, ui_entry::input_index), 0);
    EXPECT_EQ(get(e, ui_entry::view_index), -1);
    EXPECT_EQ(get(e, ui_entry::input_armed), 0u) << "kept";
    EXPECT_EQ(get(e, ui_entry::last_buttons), 0x30u) << "kept";
    // The counters start again: the next page and label take the first names once more.
    EXPECT_EQ(get(create(PAGE, r), widget::key), key_of("page 0"));
    EXPECT_EQ(get(create(TEXT, r), widget::key), key_of("label 0"));
}

TEST_F(WidgetFactoryTest, EntriesTakeTheirViewsRectanglesAndOpenPagesFollow) {
    gcall<entry::ui_entries_create>(ctx);
    const u32 e = entry::ui_entries.get();
    entry::screen_width.set(480);
    entry::screen_height.set(272);
    // The value that the layout pass is expected to copy into both widget scales.
    image_table_put(entry::ui_pair_default.addr, {f2u(0.75f)});
    // The viewport is held in fractions of the screen. On 480 by 272, x runs from 0.25 * 480 = 120
    // to (0.25 + 0.5) * 480 = 360, and y from 0.5 * 272 = 136 to the full 272.
    const u32 v0 = render_ctx_record(0);
    set(v0, rctx::rect_w, 0.5f);
    set(v0, rctx::rect_h, 0.5f);
    set(v0, rctx::rect_x, 0.25f);
    set(v0, rctx::rect_y, 0.5f);
    // An open page that lays itself out in its entry's rectangle, and a closed one.
    const u32 open = ui_probe::loaded_object(ctx, OBJECT_TABLE, 0x51, 0x61, 7 | UOB_ENTRY_RECT);
    const u32 closed = ui_probe::loaded_object(ctx, OBJECT_TABLE, 0x52, 0x62, 7 | UOB_ENTRY_RECT);
    // Flags go by slot, one byte each. The first page loaded has slot 0, so this opens it alone,
    // and the second stays closed.
    wr8(entry::ui_object_flags, ui_objects::UOF_VISIBLE);
    struct Case {
        const char* what;
        i32 view;
        std::vector<float> rect;
        bool changed;
    };
    // The order matters, as each case starts from the rectangle the one before it left. The second
    // is no change only because the first set the same values, and the last is a change only
    // because the viewport came between.
    const Case cases[] = {
        {"the whole screen", -1, {0, 0, 480, 272}, true},
        {"the same again", -1, {0, 0, 480, 272}, false},
        {"the view's viewport", 0, {120, 136, 360, 272}, true},
        {"a view past the records counts as none", 9, {0, 0, 480, 272}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(e, ui_entry::view_index, c.view);
        set(e, ui_entry::rect_changed, u8{0});
        // Cleared before each pass, so bounds that are still zero afterwards show that the page
        // was not laid out.
        for (const u32 o : {open, closed}) guest_fill(o + widget::bounds, 0, 16);
        gcall<entry::ui_entries_layout>(ctx);
        EXPECT_EQ(floats(e + ui_entry::rect), c.rect);
        EXPECT_EQ(get(e, ui_entry::rect_changed), c.changed ? 1u : 0u);
        // The open page is laid out only when its entry's rectangle changed. In the second case
        // its bounds stay zero although the entry holds 480 by 272.
        EXPECT_EQ(floats(open + widget::bounds), c.changed ? c.rect : (std::vector<float>{0, 0, 0, 0}));
        EXPECT_EQ(floats(closed + widget::bounds), (std::vector<float>{0, 0, 0, 0}));
        EXPECT_EQ(entry::ui_widget_scale_x.get(), 0.75f);
        EXPECT_EQ(entry::ui_widget_scale_y.get(), 0.75f);
        // Back to 1, so the next pass has to write 0.75 again. This shows that the scales are set
        // even when the rectangle stays the same.
        entry::ui_widget_scale_x.set(1.0f);
        entry::ui_widget_scale_y.set(1.0f);
    }
}
}  // namespace
}  // namespace ui_widget_factory_unit_test
