// The display view of one controllable entity: its screen rectangle, bound widget and record,
// its thirteen value sources and the panels made for the widgets of its screen.
#pragma once
#include "game/toolkit/toolkit.h"

namespace hudview {
constexpr Field<u32, 0> vtable;
constexpr u32 rect = 4;                 // x0, y0, x1, y1
constexpr Field<u32, 20> widget;        // the bound screen widget, 0 none
constexpr Field<u32, 24> entity;
constexpr u32 sources = 28;             // vector {capacity, count, data}
constexpr Field<u32, 28> source_capacity;
constexpr Field<u32, 32> source_count;
constexpr Field<u32, 36> source_data;
constexpr Field<u32, 40> record;        // the bound HUD record, 0 none
constexpr Field<u32, 44> panels;
constexpr Field<u32, 48> panel_count;
constexpr Field<float, 52> target_x;
constexpr Field<float, 56> target_y;
constexpr Field<float, 60> target_z;
constexpr Field<u32, 64> screen_key;
constexpr Field<u32, 68> flags;
constexpr u32 size = 72;
static_assert(fields_fit(size, vtable, widget, entity, source_capacity, source_count, source_data, record, panels,
                         panel_count, target_x, target_y, target_z, screen_key, flags));
constexpr u32 TARGET_GIVEN = 1u << 0, ACTIVE = 1u << 1;
constexpr u32 SOURCES = 13;
}  // namespace hudview

// Every source of the display starts with this part.
namespace hudelem {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner;          // the view
constexpr u32 size = 8;
constexpr Field<u32, 8> value;          // the one-word sources' value
constexpr u32 VALUE_SOURCE_SIZE = 12;
static_assert(fields_fit(size, vtable, owner));
}  // namespace hudelem

// The inline forms of the base's and the one-word sources' constructors.
void hud_element_base_init(u32 obj, u32 owner);
void hud_value_source_init(u32 obj, u32 owner, u32 vtable);
