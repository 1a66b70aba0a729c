// Input mappings: the per-controlled-thing objects that read numbered channels out of the binding
// set of the layout the owning player picked, plus the layout builder's helpers they share.
#pragma once
#include "game/console/input/control_options.h"
#include "game/console/input/input.h"

namespace imap {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> defaults_word;
constexpr Field<u32, 8> layouts;       // BindingSet array from array new (count word in front)
constexpr Field<u32, 12> layout_names;  // u32 array from array new
constexpr Field<i32, 16> layout_count;  // -1 until counted
constexpr Field<i32, 20> current_layout;
constexpr Field<i32, 24> owner;         // local player index
constexpr u32 kind_codes = 28;          // u32[KIND_COUNT]
constexpr Field<u8, 108> layout_flag;
constexpr u32 size = 112;
static_assert(fields_fit(size, vtable, defaults_word, layouts, layout_names, layout_count, current_layout, owner,
                         layout_flag));

// Subclass fields.
constexpr Field<u32, 112> layout_scales;   // SoldierInputMapping: f32 per layout
constexpr Field<u8, 109> invert_vertical;  // SmallControllableInputMapping
constexpr u32 subclass_size = 116;

constexpr u32 KIND_COUNT = 20;
constexpr u32 ANALOG_KINDS = 4;
constexpr u32 NO_KIND = 0xEB00;

// Class table slots.
constexpr VOff destroy = 0x00_vb;
constexpr VOff destroy_delete = 0x04_vb;
constexpr VOff build = 0x08_vb;
constexpr VOff channel_count = 0x0C_vb;
constexpr VOff channel_value = 0x10_vb;
constexpr VOff name = 0x18_vb;
constexpr u32 table_size = 0x1C;
}  // namespace imap

// Name-registry type of every layout definition.
constexpr u32 LAYOUT_TYPE_HASH = 0xde3546b6u;
constexpr u32 LAYOUT_FLAG_HASH = 0xea0178a4u;

inline u32 kind_code_at(u32 mapping, u32 kind) { return mapping + imap::kind_codes + 4 * kind; }

// The owner's control options (a ControlOptions record inside the settings block the options
// getter answers), or 0 when there is no block.
u32 input_mapping_settings(CpuContext& ctx, u32 mapping);
// The array element count that array new keeps in the word in front of the array.
inline u32 array_count(u32 first) { return rd32(first - 4u); }
// A new array of `count` elements of `elem` bytes with its count in front (array new's layout).
u32 array_new_counted(CpuContext& ctx, u32 count, u32 elem);
void array_delete_counted(CpuContext& ctx, u32 first);
