// The widget classes made by their creators: each object carries its class's table and type id
// and the defaults of its own fields; content widgets start with the content flag word, and a
// control 2010 carries a control 2011 that names it as its parent without being its child.
#include <bit>
#include <functional>
#include <string>
#include "game/ui/controls/entries.h"
#include "game/ui/controls/list/entries.h"
#include "game/ui/controls/list/ui_list.h"
#include "game/ui/controls/ui_bar_slider.h"
#include "game/ui/controls/ui_gauge.h"
#include "game/ui/controls/text_entry.h"
#include "game/ui/controls/text_list.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/model_view.h"
#include "game/ui/widgets/path_widget.h"
#include "game/ui/widgets/widget_classes.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace ui_widgets_classes_unit_test {
namespace {
using namespace widget_records_test;
// Tables sit 0x100 apart, so table(10) is 0x09380A00. An index only has to match between SetUp and
// the expectations in the tests; the numbers need not be in order or without gaps.
constexpr u32 TABLES = 0x09380000u;  // a stand-in for each class table of the image, 0x100 apart
// Bits 0 to 5 and bit 10 set (0x3F + 0x400). The image, model view and path checks expect this
// word, while the plain UI object expects 0.
constexpr u32 CONTENT_FLAGS = 0x43F;
// FLOAT_A and FLOAT_B are the repeat delay and interval a control 2010 must hold. The text list
// check writes the same 0.5 and 0.25 as literals, so a change here does not reach it.
constexpr float UV_MAX = 1.0f, ITEM_FLOAT = 1.0f, FLOAT_A = 0.5f, FLOAT_B = 0.25f;  // the start-up's (ours)
constexpr float GAUGE_MAX = 100.0f, BAR_MAX = 1.0f, BAR_DELAY = 0.5f, BAR_INTERVAL = 0.125f;  // the start-up's

u32 table(u32 i) { return TABLES + 0x100 * i; }

class WidgetClassesTest : public WidgetRecordsFixture {
protected:
    // These values must be in place before a creator runs, because the tests look for them in the
    // finished objects. A class added to the case list needs its table set here too, under the
    // index its case then expects.
    void SetUp() override {
        WidgetRecordsFixture::SetUp();
        // The image's tables and the constants the constructors read.
        entry::widget_vtable.set(table(0));
        entry::widget_colour_unit.set(1.0f);
        entry::content_widget_vtable.set(table(1));
        entry::ui_object_vtable.set(table(2));
        entry::control_2001_vtable.set(table(4));
        entry::control_2002_vtable.set(table(5));
        entry::control_2006_vtable.set(table(6));
        entry::control_2007_vtable.set(table(7));
        entry::control_2010_vtable.set(table(8));
        entry::control_2011_vtable.set(table(9));
        entry::text_widget_vtable.set(table(10));
        entry::cvar_text_widget_vtable.set(table(11));
        entry::model_view_widget_vtable.set(table(12));
        // The denominator and the distance are read back by the model view check: 2.0 from the
        // denominator field and -3.0 from the third float of the camera position. Changing them
        // here means changing them there.
        entry::model_view_fov_numerator.set(1.0f);
        entry::model_view_fov_denominator.set(2.0f);
        entry::model_view_camera_distance.set(-3.0f);
        entry::control_vtable.set(table(13));
        entry::slider_vtable.set(table(15));
        // This table is written as a word at the entry's address with image_table_put, where the
        // neighbouring entries use set. The path case then expects table(14) like the others.
        image_table_put(entry::path_widget_vtable.addr, {table(14)});
        entry::gauge_vtable.set(table(16));
        entry::text_entry_vtable.set(table(18));
        entry::text_list_vtable.set(table(19));
        entry::bar_slider_vtable.set(table(17));
        // No check in this file reads these three text defaults back, as both text cases use the
        // empty check.
        entry::text_widget_scale_default.set(1.0f);
        entry::text_widget_spacing_default.set(1.0f);
        entry::cvar_text_scale_default.set(1.0f);
        // image_table_put is handed words here, so the float goes in as its bit pattern: 1.0f
        // becomes 0x3F800000. The image check reads it back as the far corner of the texture
        // rectangle.
        image_table_put(entry::image_uv_max.addr, {std::bit_cast<u32>(UV_MAX)});
        // Index 18 is also given to the text entry's table, so between controls 2004 and 2012 it
        // is the type id that tells the classes apart, not the table.
        entry::centred_list_vtable.set(table(18));
    }
};

// One loop runs a table of cases. A creator gets nothing but the CPU context and returns the new
// object's address; the loop tests what the classes share (type id, table, no children) and then
// hands the address to the case's own check for the fields that class adds.
TEST_F(WidgetClassesTest, EachCreatorMakesItsClassWithItsDefaults) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the case list capture nothing.
        u32 (*create)(CpuContext&);
        u32 type;
        u32 vtable;  // 0: set by a constructor built elsewhere
        // This has to be a std::function: the control 2002 and text entry checks capture the
        // fixture, which a plain function pointer cannot hold.
        std::function<void(u32)> check;
    };
    const auto plain = [](u32 w) {
        EXPECT_EQ(get(w, ui_object::ui_flags), 7u);
        EXPECT_EQ(get(w, ui_object::ui_state), ui_object::CLOSED);
        EXPECT_EQ(get(w, ui_object::focus_widget), 0u);
        EXPECT_EQ(get(w, ui_object::return_key), 0);
        EXPECT_EQ(get(w, ui_object::ref_count), 0u);
        // The three commands are strings embedded in the object, so the string's data field is
        // read at the object's address plus the command's offset. A zero there means no text has
        // been attached.
        for (u32 c : {ui_object::open_command, ui_object::close_command, ui_object::frame_command})
            EXPECT_EQ(get(w + c, padded_string::data), 0u);
        EXPECT_EQ(get(w, widget::flags), 0u);
    };
    const auto image = [](u32 w) {
        EXPECT_EQ(get(w, widget::flags), CONTENT_FLAGS);
        EXPECT_EQ(get(w, image_widget::texture_id), -1);
        EXPECT_EQ(get(w, image_widget::atlas_entry_id), image_widget::ATLAS_NONE);
        // Two zeros followed by two maxima make the rectangle from (0, 0) to (1, 1), which is the
        // whole texture. The four floats lie one after another from uv0, so i = 2 reads uv0 + 8
        // and expects 1.0.
        const float uv[4] = {0, 0, UV_MAX, UV_MAX};
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(w + image_widget::uv0 + 4 * i), uv[i]) << i;
        EXPECT_EQ(get(w, image_widget::rotation), 0.0f);
    };
    const auto control_2001 = [](u32 w) {
        EXPECT_EQ(get(w, control_2001::flags), 1u);
        EXPECT_EQ(get(w, control_2001::link_key), 0u);
        EXPECT_EQ(get(w + control_2001::actions, command_action_list::items), 0u);
        EXPECT_EQ(get(w + control_2001::actions, command_action_list::count), 0u);
        // State 2 comes from the control base, not from this class: the text entry and the inner
        // control 2011 are expected to hold it as well.
        EXPECT_EQ(get(w, control::state), 2u);
    };
    const auto control_2002 = [this](u32 w) {
        EXPECT_EQ(get(w + control_2002::binding, cvar_binding::kind), cvar_binding::KIND_UNKNOWN);
        // The offsets nest: the binding lies inside the control and the name string inside the
        // binding, so both are added to the object's address.
        EXPECT_EQ(padded(w + control_2002::binding + cvar_binding::name), DEFAULT_TEXT);
        EXPECT_EQ(get(w, control_2002::byte0), 0u);
        EXPECT_EQ(get(w, control_2002::word), 0u);
    };
    const auto control_2006 = [](u32 w) {
        EXPECT_EQ(get(w, control::status_a), 1u);
        EXPECT_EQ(get(w, control::status_b), 0u) << "not selectable";
    };
    const auto control_2007 = [](u32 w) {
        EXPECT_EQ(get(w, control_2007::first_float), ITEM_FLOAT);
        for (u32 i = 0; i < control_2007::ITEMS; ++i) {
            // The items are an array inside the object, with item i at i times the item size past
            // the first. Walking the full ITEMS range shows a constructor loop that stops early,
            // because an item it missed would not hold -1 and 1.0.
            const u32 it = w + control_2007::items + i * control_2007::item::size;
            EXPECT_EQ(get(it, control_2007::item::index), -1) << i;
            EXPECT_EQ(get(it, control_2007::item::float9), ITEM_FLOAT) << i;
        }
        EXPECT_EQ(get(w, control_2007::half_one), 1u);
        EXPECT_EQ(get(w, control_2007::half_minus_one), -1);
    };
    const auto gauge = [](u32 w) {
        EXPECT_EQ(get(w, ui_gauge::max_value), GAUGE_MAX);
        EXPECT_EQ(get(w, ui_gauge::fraction), 0.0f);
        // Only the first part is looked at. An id of 0 there, together with a zero bound field, is
        // the gauge as it stands before anything is attached to it.
        EXPECT_EQ(get(ui_gauge::part_at(w, 0), ui_gauge::part::id), 0u);
        EXPECT_EQ(get(w, ui_gauge::bound), 0u);
    };
    const auto bar_slider = [](u32 w) {
        // The empty value here is -1, not 0, unlike the bar field below, which is empty at 0.
        EXPECT_EQ(get(w, ui_bar_slider::voice), -1);
        EXPECT_EQ(get(w, ui_bar_slider::max_value), BAR_MAX);
        EXPECT_EQ(get(w, ui_bar_slider::repeat_delay), BAR_DELAY);
        EXPECT_EQ(get(w, ui_bar_slider::repeat_interval), BAR_INTERVAL);
        EXPECT_EQ(get(w, ui_bar_slider::bar), 0u);
    };
    const auto text_entry = [this](u32 w) {
        EXPECT_EQ(get(w, text_entry::text), 0u);
        EXPECT_EQ(get(w, text_entry::shown), 0u);
        EXPECT_EQ(get(w, text_entry::max_length), 0u);
        EXPECT_EQ(get(w, text_entry::scroll_limit), 0.0f);
        EXPECT_EQ(padded(w + text_entry::variable + cvar_binding::name), DEFAULT_TEXT);
        EXPECT_EQ(get(w, control::state), 2u) << "the control base ran";
    };
    const auto text_list = [](u32 w) {
        EXPECT_EQ(get(w, text_list::rows), 0u);
        // With no rows yet the selection is -1, since 0 would name the first row.
        EXPECT_EQ(get(w, text_list::selection), -1);
        EXPECT_EQ(get(w, text_list::visible_rows), 1u);
        EXPECT_EQ(get(w, text_list::repeat_delay), 0.5f);
        EXPECT_EQ(get(w, text_list::repeat_interval), 0.25f);
        EXPECT_EQ(get(w, text_list::flash_time), 0.5f);
        // Offset 12 is the fourth float of the highlight; the three before it are not checked.
        EXPECT_EQ(rdf(w + text_list::highlight + 12), 1.0f);
        EXPECT_EQ(get(w + text_list::variable, cvar_binding::kind), cvar_binding::KIND_UNKNOWN);
    };
    // For classes with nothing of their own to test here: the shared checks in the loop still run
    // on them. Control 2010 is among them because its fields have a test to themselves.
    const auto content = [](u32) {};
    const auto model_view_defaults = [](u32 w) {
        EXPECT_EQ(get(w, widget::flags), CONTENT_FLAGS);
        EXPECT_EQ(get(w, model_view::model), 0u);
        EXPECT_EQ(get(w, model_view::anim_mode), model_view::DEFAULT_MODE);
        EXPECT_EQ(get(w, model_view::fov_denominator), 2.0f);
        EXPECT_EQ(rdf(w + model_view::camera_pos + 8), -3.0f);
    };
    const auto path = [](u32 w) {
        EXPECT_EQ(get(w, widget::flags), CONTENT_FLAGS);
        EXPECT_EQ(get(w, path_widget::path), 0u);
        EXPECT_EQ(get(w, path_widget::position), 0.0f);
    };
    // The type and table are written out per case instead of being read from the class headers, so
    // a wrong number in a constructor shows. The image case is the exception in its table: it
    // comes from an entry constant, not from SetUp.
    const Case cases[] = {
        {"UI object", [](CpuContext& c) { return gcall<entry::ui_plain_widget_create>(c); }, 1, table(2), plain},
        {"image", [](CpuContext& c) { return gcall<entry::image_widget_create>(c); }, 1001, entry::image_widget_image_table, image},
        {"text", [](CpuContext& c) { return gcall<entry::text_widget_create>(c); }, 1002, table(10), content},
        {"path", [](CpuContext& c) { return gcall<entry::path_widget_create>(c); }, 1003, table(14), path},
        {"model view", [](CpuContext& c) { return gcall<entry::model_view_widget_create>(c); }, 1004, table(12), model_view_defaults},
        {"console text", [](CpuContext& c) { return gcall<entry::cvar_text_widget_create>(c); }, 1005, table(11), content},
        {"control 2001", [](CpuContext& c) { return gcall<entry::control_2001_create>(c); }, 2001, table(4), control_2001},
        {"control 2002", [](CpuContext& c) { return gcall<entry::control_2002_create>(c); }, 2002, table(5), control_2002},
        {"control 2006", [](CpuContext& c) { return gcall<entry::control_2006_create>(c); }, 2006, table(6), control_2006},
        {"control 2007", [](CpuContext& c) { return gcall<entry::control_2007_create>(c); }, 2007, table(7), control_2007},
        {"control 2010", [](CpuContext& c) { return gcall<entry::control_2010_create>(c); }, 2010, table(8), content},
        {"control 2003", [](CpuContext& c) { return gcall<entry::control_2003_create>(c); }, 2003, table(17), bar_slider},
        {"control 2004", [](CpuContext& c) { return gcall<entry::control_2004_create>(c); }, 2004, table(18), text_entry},
        {"control 2005", [](CpuContext& c) { return gcall<entry::control_2005_create>(c); }, 2005, table(19), text_list},
        {"control 2008", [](CpuContext& c) { return gcall<entry::control_2008_create>(c); }, 2008, table(16), gauge},
        {"control 2009", [](CpuContext& c) { return gcall<entry::control_2009_create>(c); }, 2009, table(15), content},
        {"control 2011", [](CpuContext& c) { return gcall<entry::control_2011_create>(c); }, 2011, table(9), content},
        {"control 2012", [](CpuContext& c) { return gcall<entry::control_2012_create>(c); }, 2012, table(18), content},
    };
    for (const Case& c : cases) {
        // Puts the case's name into any failure below, including those raised inside its check,
        // which would otherwise look alike for every class.
        SCOPED_TRACE(c.name);
        const u32 w = c.create(ctx);
        // A null result ends the whole test, not just this case, because the reads that follow
        // would all start from address 0.
        ASSERT_NE(w, 0u);
        EXPECT_EQ(get(w, widget::type_id), c.type);
        // A case with table 0 skips the child count as well as the table, but its type id and its
        // own check still apply.
        if (c.vtable != 0) {
            EXPECT_EQ(get(w, widget::vtable), c.vtable);
            EXPECT_EQ(get(w, widget::child_count), 0u) << "the base's defaults ran";
        }
        c.check(w);
    }
}

TEST_F(WidgetClassesTest, AControl2010CarriesAControl2011ThatIsNotItsChild) {
    const u32 w = gcall<entry::control_2010_create>(ctx);
    // The inner control is part of the outer object's own memory at a fixed offset, so its address
    // is computed and not read from a pointer.
    const u32 inner = w + control_2010::inner;
    EXPECT_EQ(get(inner, widget::type_id), control_2010::INNER_TYPE);
    EXPECT_EQ(get(inner, widget::vtable), table(9));
    // The link goes one way. The inner control names the outer as both parent and owning list, but
    // the outer's child count and child array stay empty, so a walk over its children does not
    // reach the inner one.
    EXPECT_EQ(get(inner, widget::parent), w);
    EXPECT_EQ(get(inner, list_row::owner_list), w);
    EXPECT_EQ(get(inner, control::state), 2u) << "the control sub-base ran on it";
    EXPECT_EQ(get(w, widget::child_count), 0u);
    EXPECT_EQ(get(w, widget::children), 0u);
    EXPECT_EQ(get(w, widget::parent), 0u);
    EXPECT_EQ(get(w, ui_list::repeat_delay), FLOAT_A);
    EXPECT_EQ(get(w, ui_list::repeat_interval), FLOAT_B);
    EXPECT_EQ(get(w, ui_list::visible_rows), 1u);
    EXPECT_EQ(get(w, ui_list::rows), 0u);
    // A zero root is an empty tree: no content commands are registered on a new list.
    EXPECT_EQ(get(w + ui_list::content_commands, ktree::root), 0u);
}
}  // namespace
}  // namespace ui_widgets_classes_unit_test
