// Controls of the front end's value classes on the real heap, console, event queue and UI
// sounds: each class's table is the test image's, holding the built routines of the class, the
// control base and the Widget; plain children of an image class whose drawing is watched.
#pragma once
#include <string>
#include <vector>
#include "game/ui/controls/ui_control.h"
#include "game/libcxx/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/controls/entries.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/ui_sound_bank.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace value_control_test {
using Strings = std::vector<std::string>;
inline std::string num(u32 v) { return std::to_string(v); }
inline u32 addr(const GuestEntry& e) { return guest_entry_address(e); }

constexpr u32 BASE_TABLE = 0x093A0000u, CHILD_TABLE = 0x093A0400u, CLASS_TABLE = 0x093A0800u, PAGE_TABLE = 0x093A0C00u;
constexpr u32 PAGE_KEY = 0x7100, PAGE_ID = 100;
constexpr u32 BANK = 0x09280000u, DEFS = 0x09200000u;
constexpr u32 CHILD_DRAW = 0x09100520u;  // the image's draw of the children's class
constexpr u32 CHILD_EVENT = 0x09100530u; // and its event walk
// The Widget's draw mode pair that a copy goes through: the image's routines, outside what is
// built here.
constexpr u32 EXTRA_GET = 0x08900C00u, EXTRA_SET = 0x08900D00u;
constexpr u32 GET_BOUNDS_SLOT = 0x24, SET_RECT_SLOT = 0x2C, EXTRA_GET_SLOT = 0x84;
// Where the test image keeps the operations whose places are constants of the image.
constexpr u32 HANDLE_EVENT_SLOT = 0x98, ON_EVENT_SLOT = 0xA0, HANDLE_INPUT_SLOT = 0xA4, HIT_SLOT = 0xA8,
              SET_HIDDEN_SLOT = 0xB4, TICK_SLOT = 0xB8, ADD_CHILD_SLOT = 0xBC, SET_NAME_SLOT = 0xC0, SET_ACTIVE_SLOT = 0xC4,
              COLOUR_SLOT = 0xF0;
// The sound ids the test bank plays for the UI sound slots 0 (move), 1, 3 and 4 (refused).
constexpr u32 MOVE_SOUND = 60, SLOT1_SOUND = 61, SLOT3_SOUND = 63, REFUSED_SOUND = 64;

inline std::vector<std::string> g_drawn, g_heard;
inline std::vector<float> g_drawn_red;  // each drawn child's red channel as it was drawn

// A text as a layout stream keeps it: its bytes and NUL, padded to whole words from its start.
inline widget_records_test::Bytes& text_at(widget_records_test::Bytes& b, const std::string& s) {
    const size_t start = b.v.size();
    for (const char c : s) b.v.push_back((u8)c);
    b.v.push_back(0);
    while ((b.v.size() - start) % 4 != 0) b.v.push_back(0);
    return b;
}

// What a control record's Widget and control parts hold (versions 20 and 3), with no commands.
inline widget_records_test::Bytes control_record(u32 id) {
    widget_records_test::Bytes b;
    text_at(b.word(20), "control" + num(id)).f32(1).f32(1).f32(1).f32(1);
    b.f32(0).f32(10).f32(0).f32(10);
    b.word(id).word(0).word(0).word(1);
    for (int i = 0; i < 7; ++i) b.word(0);
    b.v.push_back(0);
    b.v.push_back(0);
    for (int i = 0; i < 7; ++i) b.word(0);
    b.word(3);
    for (int i = 0; i < 4; ++i) b.word(0);
    for (int i = 0; i < 2; ++i) text_at(text_at(b.word(0), ""), "");
    b.v.push_back(1);
    b.v.push_back(0);
    return b;
}
}  // namespace value_control_test

class ValueControlFixture : public WidgetRecordsFixture {
protected:
    // `hooks`: the class's set-active operation and its eight hooks; `own`: its other words.
    void install_class(std::initializer_list<u32> hooks, std::initializer_list<std::pair<u32, u32>> own) {
        using namespace value_control_test;
        image_table_put(CLASS_TABLE + 0x78, {addr(entry::widget_child_count), addr(entry::widget_child_at)});
        image_table_put(CLASS_TABLE + HANDLE_EVENT_SLOT, {addr(entry::ui_control_dispatch)});
        image_table_put(CLASS_TABLE + ON_EVENT_SLOT, {addr(entry::ui_control_handle_event)});
        image_table_put(CLASS_TABLE + HIT_SLOT, {addr(entry::widget_hit_test)});
        image_table_put(CLASS_TABLE + TICK_SLOT, {addr(entry::widget_op_empty_a), addr(entry::widget_child_add)});
        image_table_put(CLASS_TABLE + SET_NAME_SLOT, {addr(entry::widget_name_set)});
        image_table_put(CLASS_TABLE + SET_ACTIVE_SLOT, hooks);
        image_table_put(CLASS_TABLE + GET_BOUNDS_SLOT, {guest_entry_address(entry::widget_bounds_ptr)});
        image_table_put(CLASS_TABLE + SET_RECT_SLOT, {addr(entry::widget_layout_rect_set)});
        image_table_put(CLASS_TABLE + EXTRA_GET_SLOT, {EXTRA_GET, EXTRA_SET});
        for (const auto& [slot, word] : own) image_table_put(CLASS_TABLE + slot, {word});
    }
    void SetUp() override {
        using namespace value_control_test;
        WidgetRecordsFixture::SetUp();
        g_drawn.clear();
        g_heard.clear();
        g_drawn_red.clear();
        image_table_put(PAGE_TABLE + 0x78, {addr(entry::widget_child_count), addr(entry::widget_child_at)});
        image_table_put(PAGE_TABLE + ADD_CHILD_SLOT, {addr(entry::widget_child_add)});
        image_table_put(BASE_TABLE + 0x78, {addr(entry::widget_child_count), addr(entry::widget_child_at)});
        // Plain children: watched draws, the Widget's update, no hooks of their own.
        image_table_put(CHILD_TABLE + 0x08, {CHILD_DRAW});
        image_table_put(CHILD_TABLE + 0x10, {addr(entry::widget_update)});
        image_table_put(CHILD_TABLE + 0x78, {addr(entry::widget_child_count), addr(entry::widget_child_at)});
        image_table_put(CHILD_TABLE + TICK_SLOT, {addr(entry::widget_op_empty_a)});
        image_table_put(CHILD_TABLE + HANDLE_EVENT_SLOT, {CHILD_EVENT});
        image_table_put(CHILD_TABLE + HIT_SLOT, {addr(entry::widget_hit_test)});
        image_table_put(CHILD_TABLE + 0x70, {addr(entry::widget_dependencies_collect)});
        image_table_put(CHILD_TABLE + COLOUR_SLOT, {addr(entry::widget_colour_set_packed)});
        register_double(CHILD_DRAW, [](CpuContext& c, u32) {
            g_drawn.push_back(num(get(c.a0(), widget::id)) + " with " + num(c.a1()));
            g_drawn_red.push_back(rdf(c.a0() + widget::colour));
        });
        register_double(CHILD_EVENT, [](CpuContext& c, u32) {
            const u32 e = c.a1();
            g_heard.push_back(num(get(e, ui_event::kind)) + " to " + num((u32)get(e, ui_event::target_id)) + " from " +
                              num((u32)get(e, ui_event::sender_id)));
            c.v0() = 0;
        });
        register_double(EXTRA_GET, [](CpuContext& c, u32) { c.v0() = get(c.a0(), widget::mode); });
        register_double(EXTRA_SET, [](CpuContext& c, u32) { set(c.a0(), widget::mode, c.a1()); });
        entry::widget_set_rect_slot.set(SET_RECT_SLOT);
        entry::widget_extra_get_slot.set(EXTRA_GET_SLOT);
        entry::widget_extra_set_slot.set(EXTRA_GET_SLOT + 4);
        entry::widget_handle_event_slot.set(HANDLE_EVENT_SLOT);
        entry::widget_on_event_slot.set(ON_EVENT_SLOT);
        entry::widget_handle_input_slot.set(HANDLE_INPUT_SLOT);
        entry::widget_hit_test_slot.set(HIT_SLOT);
        entry::widget_set_hidden_slot.set(SET_HIDDEN_SLOT);
        entry::widget_tick_slot.set(TICK_SLOT);
        entry::widget_add_child_slot.set(ADD_CHILD_SLOT);
        entry::widget_set_name_slot.set(SET_NAME_SLOT);
        entry::control_set_active_slot.set(SET_ACTIVE_SLOT);
        entry::widget_colour_set_slot.set(COLOUR_SLOT);
        entry::widget_vtable.set(CHILD_TABLE);
        entry::control_vtable.set(BASE_TABLE);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        ui_sound_bank::start(ctx, BANK, DEFS, {MOVE_SOUND, SLOT1_SOUND, SLOT3_SOUND, REFUSED_SOUND});
        gcall<entry::ui_sounds_reset>(ctx);
        gcall<entry::ui_sound_set>(ctx, 0u, MOVE_SOUND);
        gcall<entry::ui_sound_set>(ctx, 1u, SLOT1_SOUND);
        gcall<entry::ui_sound_set>(ctx, 3u, SLOT3_SOUND);
        gcall<entry::ui_sound_set>(ctx, 4u, REFUSED_SOUND);
        gcall<entry::ui_entries_create>(ctx);
        ui_probe::start_queue(ctx);
        in_ = heap(ui_input::size);
        // An open page of the entry, where controls find one another by id.
        page_ = ui_probe::loaded_object(ctx, PAGE_TABLE, PAGE_KEY, PAGE_ID);
        set(page_, ui_object::ui_state, ui_object::OPEN);
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        WidgetRecordsFixture::TearDown();
    }

    // A plain child of `parent` with this id and flag word, its screen rectangle given.
    u32 child(u32 parent, u32 id, u32 flags, float x0 = 0, float y0 = 0, float x1 = 0, float y1 = 0) {
        const u32 w = heap(widget::size);
        gcall<entry::widget_base_init>(ctx, w);
        set(w, widget::id, id);
        set(w, widget::flags, flags);
        bounds_put(w, x0, y0, x1, y1);
        gcall<entry::widget_child_add>(ctx, parent, w);
        return w;
    }
    static void bounds_put(u32 w, float x0, float y0, float x1, float y1) {
        const float b[4] = {x0, y0, x1, y1};
        for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, b[i]);
    }
    u32 input(u32 code, bool point = false, float x = 0, float y = 0) {
        guest_fill(in_, 0, ui_input::size);
        set(in_, ui_input::code, code);
        wrf(ui_input::x.at(in_), x);
        wrf(ui_input::y.at(in_), y);
        set(in_, ui_input::has_point, u8{point});
        return in_;
    }
    // The queued events as "KIND to TARGET from SENDER type TYPE = VALUE", then taken out.
    static value_control_test::Strings taken_events(CpuContext& ctx) {
        using value_control_test::num;
        value_control_test::Strings out;
        const u32 q = entry::ui_event_queue;
        for (u32 i = get(q, ui_event_queue::cursor); i < get(q, ui_event_queue::count); ++i) {
            const u32 e = get(q, ui_event_queue::events) + ui_event::size * i;
            out.push_back(num(get(e, ui_event::kind)) + " to " + num((u32)get(e, ui_event::target_id)) + " from " +
                          num((u32)get(e, ui_event::sender_id)) + " type " + num(get(e, ui_event::param)) + " = " +
                          num(get(e, ui_event::value)));
        }
        while (gcall<entry::ui_event_next>(ctx) != 0) {
        }
        return out;
    }
    static value_control_test::Strings sounds() {
        using namespace value_control_test;
        Strings out;
        for (const u32 id : ui_sound_bank::voices_out()) out.push_back(num(id));
        return out;
    }
    // An event of this kind word for `target` from `sender`, handed to the control's reaction.
    u32 deliver(u32 c, u32 kind, u32 sender, u32 type, u32 value) {
        const u32 e = heap(ui_event::size);
        gcall<entry::ui_event_set>(ctx, e, get(c, widget::id), sender, kind, type, value);
        return ui_widgets::call_at_slot(ctx, c, value_control_test::ON_EVENT_SLOT, e);
    }
    // The class's record reader run over `record` with the page as the parent, as the object
    // loader runs it while it reads the page's children.
    void load(const GuestEntry& reader, u32 c, const widget_records_test::Bytes& record, u32 v) {
        entry::ui_loading_object.set(page_);
        gcall_addr(ctx, guest_entry_address(reader), c, stream_of(record), page_, v);
        entry::ui_loading_object.set(0);
    }
    // A boolean, integer or float console variable of the name, with its storage.
    u32 bool_variable(const std::string& name, bool v) {
        const u32 b = storage(4);
        wr8(b, v ? 1 : 0);
        EXPECT_NE(gcall<entry::console_add_bool>(ctx, wtext(ctx, name), b, 0u, 0u), 0u);
        return b;
    }
    u32 int_variable(const std::string& name, i32 v, i32 lo, i32 hi) {
        const u32 b = storage(4);
        wr32(b, (u32)v);
        EXPECT_NE(gcall<entry::console_add_int>(ctx, wtext(ctx, name), b, (u32)lo, (u32)hi, 0u, 0u), 0u);
        return b;
    }
    u32 float_variable(const std::string& name, float v, float lo, float hi) {
        const u32 b = storage(4);
        wrf(b, v);
        EXPECT_NE(gcall<entry::console_add_float>(ctx, wtext(ctx, name), b, 0u, 0u, lo, hi), 0u);
        return b;
    }
    u32 in_ = 0, page_ = 0;
};
