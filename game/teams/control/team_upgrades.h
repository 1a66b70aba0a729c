// The team upgrades: the base record every upgrade class shares, the one-value modifier classes
// (kinds 201-209, held by team assets) and the tier class (kinds 1-9 and 101-104, held by team
// accounts), with the slot order of their class tables.
#pragma once
#include "game/toolkit/toolkit.h"

namespace tupg {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> name_text;
constexpr Field<u32, 8> description_text;
constexpr Field<i32, 12> cost;
constexpr Field<i32, 16> strength;
constexpr u32 size = 20;
static_assert(fields_fit(size, vtable, name_text, description_text, cost, strength));

constexpr VOff DTOR = 0x00_vb;
constexpr VOff DELETE = 0x04_vb;
constexpr VOff READ = 0x08_vb;   // (stream)
constexpr VOff WRITE = 0x0C_vb;  // (stream)
constexpr VOff KIND = 0x10_vb;
constexpr VOff VALUE = 0x14_vb;
constexpr u32 TABLE_BYTES = 0x2C;
}  // namespace tupg

// ModifierUpgrade: the base, then one integer or float (none for kinds 206 and 207).
namespace modupg {
constexpr Field<i32, 20> int_value;
constexpr Field<float, 20> float_value;
constexpr u32 size = 24;
constexpr u32 plain_size = tupg::size;
static_assert(fields_fit(size, int_value, float_value));
}  // namespace modupg

// TierUpgrade: the base, then its kind, the kind that must be owned first (0: none) and its two
// values.
namespace tierupg {
constexpr Field<i32, 20> kind;
constexpr Field<i32, 24> predecessor;
constexpr Field<i32, 28> int_value;
constexpr Field<float, 32> float_value;
constexpr u32 size = 36;
static_assert(fields_fit(size, kind, predecessor, int_value, float_value));
}  // namespace tierupg

// The name of the property every upgrade class reads its integer from.
constexpr u32 UPGRADE_INT_VALUE_NAME = 0x4f9dae3du;
constexpr u32 UPGRADE_FLOAT_VALUE_NAME = 0x1a8d831bu;

struct CpuContext;
// A new upgrade of the class for `kind`, initialised from its definition, or 0 for a code that
// names no class.
u32 team_upgrade_make(CpuContext& ctx, i32 kind);
// The kind an upgrade object answers (through its class table).
i32 team_upgrade_kind_of(CpuContext& ctx, u32 upgrade);
// The tier an upgrade kind needs first (0: none, also for a code that makes nothing).
i32 tier_predecessor_of(i32 kind);
