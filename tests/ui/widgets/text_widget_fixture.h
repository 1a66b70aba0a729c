// Test support for the two text label classes: the widget tables of the test's image (the base's,
// the content sub-base's and the two label classes', each with the operations the labels reach
// through them), the image's constants they read set to plain values, and the game's real text
// drawing into an open display list with a fixed-pitch font registered as the loader leaves one.
#pragma once
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/text/entries.h"
#include "game/ui/widgets/text_widget.h"
#include "tests/support/image_table.h"
#include "tests/text/drawn_text.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace text_widget_test {
constexpr u32 WIDGET_TABLE = 0x09310000u, CONTENT_TABLE = 0x09310200u, TEXT_TABLE = 0x09310400u, CVAR_TABLE = 0x09310600u;
constexpr u32 TEXTS = 0x09310800u;  // the image's texts the labels read
// Where the test's image keeps the operations whose places are constants of the image.
constexpr u32 SET_RECT_SLOT = 0x2C, TICK_SLOT = 0x54, SET_NAME_SLOT = 0x58, ADD_CHILD_SLOT = 0x5C, EXTRA_GET_SLOT = 0x84,
              EXTRA_SET_SLOT = 0x88, DRAW_CONTENT_SLOT = 0x90;
// The base's draw mode getter and setter and per-frame hook: not built, so the test's image holds
// addresses of its own for them.
constexpr u32 EXTRA_GET = 0x08900B00u, TICK = 0x08900C00u, EXTRA_SET = 0x08900E00u;
constexpr u32 LIST = 0x09500000u, LIST_BYTES = 0x40000u, MATRICES = 0x09540000u, FONT_AT = 0x09780000u;
constexpr float GLYPH = drawn_text::PITCH;
constexpr float COLOUR_SCALE = 255.0f;
constexpr float DEFAULT_W = 100.0f, DEFAULT_H = 50.0f;  // the default size pair
constexpr const char16_t* SEPARATOR = u"|";
// The effect numbers of the test's image: number n makes change n, for both classes.
inline void effect_maps_put() {
    for (const u32 table : {entry::text_widget_trigger_effects, entry::text_widget_anim_effects, entry::cvar_text_trigger_effects,
                            entry::cvar_text_anim_effects})
        for (u32 n = 0; n <= ui_widgets::CHANGE_HEIGHT_SCALE; ++n) wr8(table + n, (u8)n);
}
// A text as a layout stream stores it: its bytes and NUL, padded to whole words from where it
// starts (the bytes before it may leave the stream off word alignment).
inline widget_records_test::Bytes& str(widget_records_test::Bytes& b, const std::string& s) {
    const size_t start = b.v.size();
    for (const char c : s) b.v.push_back((u8)c);
    b.v.push_back(0);
    while ((b.v.size() - start) % 4 != 0) b.v.push_back(0);
    return b;
}
}  // namespace text_widget_test

class TextWidgetFixture : public WidgetRecordsFixture {
protected:
    void SetUp() override {
        WidgetRecordsFixture::SetUp();
        using namespace text_widget_test;
        const u32 text_ops[] = {guest_entry_address(entry::text_widget_destroy), guest_entry_address(entry::text_widget_destroy_and_free),
                                guest_entry_address(entry::text_widget_draw)};
        const u32 cvar_ops[] = {guest_entry_address(entry::cvar_text_destroy), guest_entry_address(entry::cvar_text_destroy_and_free)};
        for (const u32 t : {WIDGET_TABLE, CONTENT_TABLE, TEXT_TABLE, CVAR_TABLE}) {
            image_table_put(t + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
            image_table_put(t + TICK_SLOT, {TICK, guest_entry_address(entry::widget_name_set), guest_entry_address(entry::widget_child_add)});
            image_table_put(t + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
            image_table_put(t + EXTRA_GET_SLOT, {EXTRA_GET, EXTRA_SET});
            image_table_put(t + SET_RECT_SLOT, {guest_entry_address(entry::widget_layout_rect_set)});
        }
        image_table_put(WIDGET_TABLE, {guest_entry_address(entry::widget_destroy), guest_entry_address(entry::widget_destroy_and_free)});
        image_table_put(CONTENT_TABLE, {guest_entry_address(entry::content_widget_destroy),
                                        guest_entry_address(entry::content_widget_destroy_and_free)});
        image_table_put(TEXT_TABLE, text_ops, 3);
        image_table_put(TEXT_TABLE + DRAW_CONTENT_SLOT, {guest_entry_address(entry::text_widget_draw_content)});
        image_table_put(CVAR_TABLE, cvar_ops, 2);
        image_table_put(CVAR_TABLE + DRAW_CONTENT_SLOT, {guest_entry_address(entry::cvar_text_draw)});
        image_text_put(TEXTS, std::u16string(u"%S"));
        image_text_put(TEXTS + 0x10, std::u16string(SEPARATOR));
        entry::widget_vtable.set(WIDGET_TABLE);
        entry::content_widget_vtable.set(CONTENT_TABLE);
        entry::text_widget_vtable.set(TEXT_TABLE);
        entry::cvar_text_widget_vtable.set(CVAR_TABLE);
        entry::widget_tick_slot.set(TICK_SLOT);
        entry::widget_set_name_slot.set(SET_NAME_SLOT);
        entry::widget_add_child_slot.set(ADD_CHILD_SLOT);
        entry::widget_extra_get_slot.set(EXTRA_GET_SLOT);
        entry::widget_extra_set_slot.set(EXTRA_SET_SLOT);
        entry::widget_set_rect_slot.set(SET_RECT_SLOT);
        entry::content_draw_content_slot.set(DRAW_CONTENT_SLOT);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        entry::text_widget_literal_format.set(TEXTS);
        entry::text_marquee_separator.set(TEXTS + 0x10);
        for (auto* v : {&entry::text_widget_scale_default, &entry::text_widget_spacing_default, &entry::text_widget_font_scale,
                        &entry::widget_bounds_unit, &entry::cvar_text_scale_default, &entry::cvar_text_line_spacing, &entry::text_align_far})
            v->set(1.0f);
        entry::text_align_centre.set(0.5f);
        entry::text_marquee_min_width.set(2 * GLYPH);
        entry::text_colour_scale.set(COLOUR_SCALE);
        entry::text_colour_round.set(0.5f);
        entry::widget_anim_default_x.set(DEFAULT_W);
        entry::widget_anim_default_y.set(DEFAULT_H);
        register_double(EXTRA_GET, [](CpuContext& c, u32) { c.v0() = get(c.a0(), widget::mode); });
        register_double(TICK, [](CpuContext&, u32) {});
        register_double(EXTRA_SET, [](CpuContext& c, u32) { set(c.a0(), widget::mode, c.a1()); });
        // The text system's real drawing into an open list, with the test's font in slot 0.
        drawn_text::sprite_list_open(ctx, LIST, LIST_BYTES, MATRICES);
        drawn_text::text_start(ctx);
        entry::screen_width.set(480);
        entry::screen_height.set(272);
        wr32(entry::font_table, 0);
        wr32(entry::font_table + 4, 0);
        ASSERT_EQ(gcall<entry::font_register>(ctx, drawn_text::font_build(FONT_AT, "Main")), 1u);
    }

    u32 label() {
        const u32 w = heap(text_widget::size);
        gcall<entry::text_widget_init>(ctx, w);
        return w;
    }
    u32 cvar_label() {
        const u32 w = heap(cvar_text::size);
        gcall<entry::cvar_text_widget_init>(ctx, w);
        return w;
    }
    static void bounds_put(u32 w, float x0, float y0, float x1, float y1) {
        const float b[4] = {x0, y0, x1, y1};
        for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, b[i]);
    }
    void own_text_put(u32 w, const std::string& s) { gcall<entry::widget_text_set_wide>(ctx, w, wtext(ctx, s)); }
    static std::string wide_at(u32 p, u32 max = 4096) {
        std::string s;
        for (u32 i = 0; p != 0 && i < max && rd16(p + 2 * i) != 0; ++i) s += (char)rd16(p + 2 * i);
        return s;
    }
    // A fresh list, then the draw, then the texts it left.
    std::vector<drawn_text::Run> drawn(u32 w, u32 mask) {
        gcall<entry::gelib_start>(ctx, 2u, text_widget_test::LIST, text_widget_test::LIST_BYTES);
        gcall<entry::content_widget_draw>(ctx, w, mask);
        return drawn_text::runs(text_widget_test::LIST, entry::gelib_list_ptr.get());
    }
    // A localized text in group `group` under `id`.
    void localized_put(u32 group, u32 id, const std::string& s) {
        if (!statics_) gcall<entry::named_table_statics_ctor>(ctx);
        statics_ = true;
        u32 g = gcall<entry::named_table_find_group>(ctx, group);
        if (g == 0) g = gcall<entry::named_table_add_group>(ctx, group, 16u, 16u);
        gcall<entry::named_group_set_value>(ctx, g, id, wtext(ctx, s));
    }
    bool statics_ = false;
};
