// What the tests of the controls share: the console records' fixture, and the Widget operations
// that a control's copy goes through put into a class table of the test image.
#pragma once
#include <string>
#include "game/ui/core/entries.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/ui/widgets/ui_sound_bank.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace control_fixture {
// The Widget's draw mode pair: the image's routines, outside what is built here, and where the
// test image keeps them.
constexpr u32 EXTRA_GET = 0x08900C00u, EXTRA_SET = 0x08900D00u;
constexpr u32 GET_BOUNDS_SLOT = 0x24, SET_RECT_SLOT = 0x2C, EXTRA_GET_SLOT = 0x84;
constexpr u32 BANK = 0x09280000u, DEFS = 0x09200000u;
using widget_records_test::Bytes;

// A text as a layout stream keeps it: its bytes and NUL, padded to whole words from its start.
inline Bytes& text_at(Bytes& b, const std::string& s) {
    const size_t start = b.v.size();
    for (const char c : s) b.v.push_back((u8)c);
    b.v.push_back(0);
    while ((b.v.size() - start) % 4 != 0) b.v.push_back(0);
    return b;
}

// What a control's layout record holds, written as its version lays it out.
struct Record {
    u32 id = 0;
    u32 v = 3;
    u32 links[4] = {0, 0, 0, 0};
    std::string focus = "gain", focus_arg, blur = "blur", blur_arg;
    u8 selectable = 1, always = 0;
    Bytes bytes() const {
        Bytes b;
        // The Widget part (version 20): name, colour, rectangle, id, flags, no points, mode 1,
        // then the fields of no interest here, all empty.
        b.word(20);
        text_at(b, "control" + std::to_string(id)).f32(1).f32(1).f32(1).f32(1);
        b.f32(0).f32(10).f32(0).f32(10);
        b.word(id).word(0).word(0).word(1);
        for (int i = 0; i < 7; ++i) b.word(0);
        b.v.push_back(0);
        b.v.push_back(0);
        for (int i = 0; i < 7; ++i) b.word(0);
        // The control's own part.
        b.word(v);
        if (v > 3) return b;
        for (const u32 l : links) b.word(l);
        if (v >= 2) {
            text_at(text_at(b.word(0), focus), focus_arg);
            text_at(text_at(b.word(0), blur), blur_arg);
        }
        if (v >= 1) b.v.push_back(selectable);
        if (v >= 3) b.v.push_back(always);
        return b;
    }
};
}  // namespace control_fixture

class ControlFixture : public WidgetRecordsFixture {
protected:
    void TearDown() override {
        if (queue_started_) ui_probe::stop_queue(ctx);
        WidgetRecordsFixture::TearDown();
    }
    // The UI as its start-up leaves it: one entry, the event queue, and the sound manager with
    // sound `a` in UI sound slot `slot_a` and `b` in `slot_b`.
    void ui_start(u32 slot_a, u32 a, u32 slot_b, u32 b) {
        ui_sound_bank::start(ctx, control_fixture::BANK, control_fixture::DEFS, {a, b});
        gcall<entry::ui_sounds_reset>(ctx);
        gcall<entry::ui_sound_set>(ctx, slot_a, a);
        gcall<entry::ui_sound_set>(ctx, slot_b, b);
        gcall<entry::ui_entries_create>(ctx);
        ui_probe::start_queue(ctx);
        queue_started_ = true;
    }
    // The copy's operations in the class table at `table`.
    void copy_operations_put(u32 table) {
        using namespace control_fixture;
        image_table_put(table + GET_BOUNDS_SLOT, {guest_entry_address(entry::widget_bounds_ptr)});
        image_table_put(table + SET_RECT_SLOT, {guest_entry_address(entry::widget_layout_rect_set)});
        image_table_put(table + EXTRA_GET_SLOT, {EXTRA_GET, EXTRA_SET});
        register_double(EXTRA_GET, [](CpuContext& c, u32) { c.v0() = get(c.a0(), widget::mode); });
        register_double(EXTRA_SET, [](CpuContext& c, u32) { set(c.a0(), widget::mode, c.a1()); });
        entry::widget_set_rect_slot.set(SET_RECT_SLOT);
        entry::widget_extra_get_slot.set(EXTRA_GET_SLOT);
        entry::widget_extra_set_slot.set(EXTRA_GET_SLOT + 4);
    }
    bool queue_started_ = false;
};
