// What the loadout editor's command files share: the current record, the displayed texts and the
// item definitions of a side's variant.
#pragma once
#include "game/toolkit/toolkit.h"

namespace loadout {
constexpr u32 TEXT_GROUP = 0x0033155Fu;        // the named texts the menus show
constexpr u32 EMPTY_ITEM_TEXT = 0xA40C5954u;   // the text of a position without an item
constexpr u32 ITEM_DEFINITION_KEY = 0xD0CDC21Cu;
constexpr u32 NAME_UNITS = 256;                // a per-player variable name, in UTF-16 units

// The per-player name `format` makes with player number `n`, in `buffer` (NAME_UNITS units).
u32 player_name(CpuContext& ctx, u32 format, i32 n, u32 buffer);
// The current player's edit record.
u32 record(CpuContext& ctx);
// The displayed text of `key`, or 0.
u32 group_text(CpuContext& ctx, u32 key);
// Prints the displayed text of `key`, or `fallback` when there is none.
void print_text(CpuContext& ctx, u32 key, u32 fallback);
// The item definition of `key`'s variant for `side`, or 0.
u32 item_definition(CpuContext& ctx, u32 key, i32 side);
// The slot the menu position variable selects, in `slot`; true when that slot is editable and
// `v` is one of its value positions (nothing of a slot's tables is read otherwise).
bool value_slot(CpuContext& ctx, u32 v, u32& slot);
// Prints `usage` when `asked`; returns `asked`.
bool usage_shown(CpuContext& ctx, bool asked, u32 usage);
}  // namespace loadout
