// What the tests of the controls share: the console records' fixture, and the Widget operations
// that a control's copy goes through put into a class table of the test image.
#pragma once
#include "tests/support/image_table.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace control_fixture {
// The Widget's bounds getter, rectangle setter and draw mode pair: the image's routines, outside
// what is built here, and where the test image keeps them.
constexpr u32 GET_BOUNDS = 0x08900A00u, SET_RECT = 0x08900B00u, EXTRA_GET = 0x08900C00u, EXTRA_SET = 0x08900D00u;
constexpr u32 GET_BOUNDS_SLOT = 0x24, SET_RECT_SLOT = 0x2C, EXTRA_GET_SLOT = 0x84;
}  // namespace control_fixture

class ControlFixture : public WidgetRecordsFixture {
protected:
    // The copy's operations in the class table at `table`.
    void copy_operations_put(u32 table) {
        using namespace control_fixture;
        image_table_put(table + GET_BOUNDS_SLOT, {GET_BOUNDS});
        image_table_put(table + SET_RECT_SLOT, {SET_RECT});
        image_table_put(table + EXTRA_GET_SLOT, {EXTRA_GET, EXTRA_SET});
        register_double(GET_BOUNDS, [](CpuContext& c, u32) { c.v0() = c.a0() + widget::bounds; });
        register_double(SET_RECT, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 4; ++i) wr32(c.a0() + widget::rect + 4 * i, rd32(c.a1() + 4 * i));
        });
        register_double(EXTRA_GET, [](CpuContext& c, u32) { c.v0() = get(c.a0(), widget::mode); });
        register_double(EXTRA_SET, [](CpuContext& c, u32) { set(c.a0(), widget::mode, c.a1()); });
        entry::widget_set_rect_slot.set(SET_RECT_SLOT);
        entry::widget_extra_get_slot.set(EXTRA_GET_SLOT);
        entry::widget_extra_set_slot.set(EXTRA_GET_SLOT + 4);
    }
};
