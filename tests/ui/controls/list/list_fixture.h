// Test support for the list controls on the real widget classes, factory, console and UI event
// queue: the class tables of the test's image for the lists, their rows and the widget classes a
// row copies (text, image, model view), the image's constants the lists read set to plain values,
// and helpers that give a template its children and their console commands.
#pragma once
#include <bit>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/ui/controls/list/ui_list.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/model_view.h"
#include "game/ui/controls/entries.h"
#include "game/ui/controls/list/entries.h"
#include "tests/ui/controls/list/list_image.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/text_widget_fixture.h"
#include "tests/ui/widgets/widget_layout_image.h"

namespace list_test {
constexpr u32 LIST_TABLE = 0x09390000u, CENTRED_TABLE = 0x09390400u, ROW_TABLE = 0x09390800u, CONTROL_TABLE = 0x09390C00u,
              IMAGE_TABLE = entry::image_widget_image_table, MODEL_TABLE = 0x09391400u;
// Where the test's image keeps the operations whose places are constants of the image (the text
// fixture's own places are kept).
using list_image::COPY_SLOT;
using list_image::REMOVE_CHILD_SLOT;
using list_image::SELECTABLE_RESET_SLOT;
constexpr u32 HIT_SLOT = 0xA8;
// Our values of the lists, by the names the tests use.
constexpr float STEP = list_choice::SCROLL_STEP, ORIGIN_X = list_choice::CENTRED_ORIGIN_X, ORIGIN_Y = list_choice::CENTRED_ORIGIN_Y;
constexpr u32 LIST_ID = 77;
}  // namespace list_test

class ListFixture : public TextWidgetFixture {
protected:
    void SetUp() override {
        TextWidgetFixture::SetUp();
        using namespace list_test;
        using namespace text_widget_test;
        const auto a = [](const GuestEntry& e) { return guest_entry_address(e); };
        // What every class table here holds at the places the widget code fixes.
        for (const u32 t : {LIST_TABLE, CENTRED_TABLE, ROW_TABLE, CONTROL_TABLE, IMAGE_TABLE, MODEL_TABLE, TEXT_TABLE}) {
            list_image::widget_ops_put(t, TICK, EXTRA_GET, EXTRA_SET);
            image_table_put(t + HIT_SLOT, {a(entry::widget_hit_test)});
            widget_layout_test::layout_ops_put(t);
        }
        widget_layout_test::layout_constants_put();
        image_table_put(TEXT_TABLE + 0x10, {a(entry::content_widget_update)});
        image_table_put(TEXT_TABLE + COPY_SLOT, {a(entry::text_widget_copy)});
        image_table_put(IMAGE_TABLE, {a(entry::image_widget_destroy), a(entry::image_widget_destroy_and_free)});
        image_table_put(IMAGE_TABLE + 0x10, {a(entry::content_widget_update)});
        image_table_put(IMAGE_TABLE + COPY_SLOT, {a(entry::image_widget_copy_from)});
        image_table_put(MODEL_TABLE, {a(entry::model_view_destroy), a(entry::model_view_destroy_and_free)});
        image_table_put(MODEL_TABLE + 0x10, {a(entry::model_view_update)});
        image_table_put(MODEL_TABLE + COPY_SLOT, {a(entry::model_view_copy_from)});
        // The list classes and their rows.
        for (const u32 t : {LIST_TABLE, CENTRED_TABLE}) {
            image_table_put(t + 0x10, {a(entry::ui_list_update)});
            image_table_put(t + REMOVE_CHILD_SLOT, {a(entry::ui_list_child_remove)});
            image_table_put(t + widget_layout_test::LINKED_COUNT_SLOT, {a(entry::ui_list_linked_count), a(entry::ui_list_linked_at)});
        }
        image_table_put(LIST_TABLE, {a(entry::ui_list_destroy), a(entry::ui_list_destroy_and_free), a(entry::ui_list_draw)});
        image_table_put(LIST_TABLE + SELECTABLE_RESET_SLOT, {a(entry::ui_list_selectable_reset)});
        image_table_put(CENTRED_TABLE,
                        {a(entry::centred_list_destroy), a(entry::centred_list_destroy_and_free), a(entry::centred_list_draw)});
        image_table_put(CENTRED_TABLE + SELECTABLE_RESET_SLOT, {a(entry::centred_list_selectable_reset)});
        image_table_put(ROW_TABLE, {a(entry::list_row_destroy), a(entry::list_row_destroy_and_free), a(entry::ui_control_draw)});
        image_table_put(ROW_TABLE + 0x10, {a(entry::ui_control_update)});
        image_table_put(ROW_TABLE + ADD_CHILD_SLOT, {a(entry::list_row_child_add)});
        image_table_put(ROW_TABLE + REMOVE_CHILD_SLOT, {a(entry::list_row_child_remove)});
        image_table_put(CONTROL_TABLE, {a(entry::ui_control_destroy), a(entry::ui_control_destroy_and_free)});
        entry::control_vtable.set(CONTROL_TABLE);
        entry::control_2010_vtable.set(LIST_TABLE);
        entry::centred_list_vtable.set(CENTRED_TABLE);
        entry::control_2011_vtable.set(ROW_TABLE);
        entry::model_view_widget_vtable.set(MODEL_TABLE);
        list_image::slots_put();
        entry::widget_hit_test_slot.set(HIT_SLOT);
        // The image's constants, as plain values.
        image_table_put(entry::image_uv_max.addr, {std::bit_cast<u32>(1.0f)});
        entry::model_view_fov_numerator.set(1.0f);
        entry::model_view_fov_denominator.set(1.0f);
        entry::model_view_camera_distance.set(1.0f);
        ui_probe::start_queue(ctx);
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        TextWidgetFixture::TearDown();
    }

    // A list (or a centred list) made by its creator, with an id and a layout rectangle.
    u32 make_list(bool centred = false, float height = 50.0f) {
        const u32 l = centred ? gcall<entry::control_2012_create>(ctx) : gcall<entry::control_2010_create>(ctx);
        set(l, widget::id, list_test::LIST_ID);
        const float r[4] = {0.0f, 0.0f, 100.0f, height};
        for (u32 i = 0; i < 4; ++i) wrf(l + widget::rect + 4 * i, r[i]);
        return l;
    }
    static u32 templ(u32 l) { return l + ui_list::row_template; }
    static u32 row(u32 l, u32 i) { return get(l, ui_list::rows) + i * list_row::size; }
    // A new widget of `type` given to the template as the loader gives it a child it read.
    u32 template_child(u32 l, u32 type, u32 id) {
        GuestFrame frame(ctx, 16);
        guest_fill(frame.at(0), 0, 16);
        const u32 w = gcall<entry::screen_create_by_id>(ctx, type, frame.at(0));
        set(w, widget::id, id);
        ui_widgets::call_at_slot(ctx, templ(l), entry::widget_add_child_slot.get(), w);
        return w;
    }
    // A new widget of `type` among the list's own children, drawn in no state.
    u32 list_child(u32 l, u32 type, u32 id) {
        GuestFrame frame(ctx, 16);
        guest_fill(frame.at(0), 0, 16);
        const u32 w = gcall<entry::screen_create_by_id>(ctx, type, frame.at(0));
        set(w, widget::id, id);
        set(w, widget::flags, 0u);
        ui_widgets::call_at_slot(ctx, l, entry::widget_add_child_slot.get(), w);
        return w;
    }
    // The command a template child's binding names (content or visibility).
    void bind(u32 l, u32 id, bool content, const std::string& command) {
        const u32 b = content ? gcall<entry::ui_list_binding_a_find>(ctx, l, id) : gcall<entry::ui_list_binding_b_find>(ctx, l, id);
        ASSERT_NE(b, 0u) << "the template child has an entry";
        padded_put(b + ui_command::command, command);
    }
    void update(u32 l, float dt = 0.0f) { gcall<entry::ui_list_update>(ctx, l, dt); }
    // The text a widget shows.
    std::string text_of(u32 w) { return wide_at(ui_widgets::text_widget_text(ctx, w)); }
    // The row's children, by index.
    u32 row_child(u32 r, u32 i) { return gcall_virtual(ctx, r, widget::child_at, i); }
    // Events queued since the last call: "kind param target sender value".
    std::vector<std::string> events() {
        std::vector<std::string> out;
        while (const u32 e = gcall<entry::ui_event_next>(ctx))
            out.push_back(std::to_string(get(e, ui_event::kind)) + " " + std::to_string(get(e, ui_event::param)) + " " +
                          std::to_string(get(e, ui_event::target_id)) + " " + std::to_string(get(e, ui_event::sender_id)) + " " +
                          std::to_string(get(e, ui_event::value)));
        return out;
    }
};
