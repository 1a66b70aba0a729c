// The board classes' shared scheme: type ids, payload sizes and field counts of their state
// messages, and the record of a team account.
#pragma once
#include "game/engine/streams.h"
#include "game/toolkit/toolkit.h"

namespace board {
constexpr u32 TYPE_LINK = 0x8034, TYPE_ACCOUNT = 0x8036, TYPE_GROUP = 0x8037, TYPE_ASSET = 0x803d;
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u32 LINK_PAYLOAD = 12, ACCOUNT_PAYLOAD = 40, GROUP_PAYLOAD = 108, ASSET_PAYLOAD = 32;
constexpr u32 LINK_FIELDS = 4, ACCOUNT_FIELDS = 10, GROUP_FIELDS = 23, ASSET_FIELDS = 8;
constexpr u16 MSG_STATE = 108;
// More upgrades than a saved list can sensibly hold: every kind many times over.
constexpr u32 LOADED_UPGRADES_MAX = 256;
}  // namespace board

struct CpuContext;
// One word of the stream into `at`; false when the stream had none left.
bool board_stream_word(CpuContext& ctx, u32 s, u32 at);
// A saved upgrade list: `count` comes from the save, so it is capped, and the walk ends with the
// stream; each upgrade made reads its record and goes in front of `list`. Returns those made.
u32 board_upgrades_read(CpuContext& ctx, u32 s, u32 count, u32 list);
// Every upgrade of `list` destroyed, front to back; the list ends empty.
void board_upgrades_clear(CpuContext& ctx, u32 list);
// The account whose player watches the board: the current team's, or the next team's when the
// machine plays the current one; 0 when there is none.
u32 board_viewer_account(CpuContext& ctx);

// TeamAccount: a game object (60 bytes), then these words.
namespace account {
constexpr u32 upgrades = 60;  // DList of upgrade objects
constexpr Field<u32, 80> controller;
constexpr Field<u32, 84> name_group;
constexpr Field<u32, 88> name_item;
constexpr Field<u32, 92> home;
constexpr Field<u32, 96> balance;
constexpr Field<u32, 100> pending;
constexpr Field<u32, 104> team;
constexpr Field<u32, 108> view_mode;
constexpr u32 size = 112;
static_assert(fields_fit(size, controller, name_group, name_item, home, balance, pending, team, view_mode));
constexpr u32 SAVE_VERSION = 3;
constexpr u32 TEAM_NONE = 4;
}  // namespace account

// TeamAsset: a game object (60 bytes), its modifier list, then these words. The eight words
// from the owner on are the state payload's, in the same order.
namespace asset {
constexpr u32 modifiers = 60;  // DList of ModifierUpgrade objects
constexpr Field<u32, 80> modifier_count;
constexpr Field<u32, 84> owner;
constexpr Field<u32, 88> def_group;
constexpr Field<u32, 92> def_item;
constexpr Field<u32, 96> kind_group;
constexpr Field<u32, 100> kind;
constexpr Field<u32, 104> cue_row;
constexpr Field<u32, 108> team;
constexpr Field<u32, 112> base_price;
constexpr u32 size = 116;
static_assert(fields_fit(size, modifier_count, owner, def_group, def_item, kind_group, kind, cue_row, team, base_price));
constexpr u32 STATE_WORDS = 8;
static_assert(owner.offset + 4 * STATE_WORDS == size);
constexpr u32 SAVE_VERSION = 4;
}  // namespace asset

// LocationLink: a game object (60 bytes), its two end location ids, then a direction byte per
// end (four bits each).
namespace loclink {
constexpr Field<u32, 60> end_a;
constexpr Field<u32, 64> end_b;
constexpr Field<u8, 68> dir_a;
constexpr Field<u8, 69> dir_b;
constexpr u32 size = 72;
static_assert(fields_fit(size, end_a, end_b, dir_a, dir_b));
constexpr u8 DIR_MASK = 0xF;
constexpr u32 SAVE_VERSION = 2;
}  // namespace loclink

// LocationGroup: the logic-side root's 32 bytes, these words, then the simulation part and the
// game object as virtual bases (as a location's logic side).
namespace lgroup {
constexpr Field<u32, 32> members;  // heap array of location ids
constexpr Field<u32, 36> capacity;
constexpr Field<u32, 40> count;
constexpr Field<i32, 44> income;
constexpr Field<u32, 48> asset_side0;
constexpr Field<u32, 52> asset_side1;  // sides 1 and 2
constexpr Field<u32, 56> view_object;
constexpr Field<u32, 60> owner;
constexpr u32 own_end = 64;
static_assert(fields_fit(own_end, members, capacity, count, income, asset_side0, asset_side1, view_object, owner));
constexpr u32 SAVE_VERSION = 3;
}  // namespace lgroup

// The group's 108-byte state payload: the pose record, then three words.
namespace lgroup_msg {
constexpr Field<i32, 96> income;
constexpr Field<u32, 100> view_object;
constexpr Field<u32, 104> owner;
constexpr u32 size = 108;
static_assert(fields_fit(size, income, view_object, owner));
}  // namespace lgroup_msg

// The state payload of a team account (40 bytes).
namespace account_msg {
constexpr Field<u32, 0> name_group;
constexpr Field<u32, 4> name_item;
constexpr Field<u32, 8> home;
constexpr Field<u32, 12> balance;
constexpr Field<u32, 16> team;
constexpr Field<u32, 20> pending;
constexpr Field<u32, 24> tier_capacity;
constexpr Field<u32, 28> topup_limit;
constexpr Field<u32, 32> computer;
constexpr Field<u32, 36> view_mode;
constexpr u32 size = 40;
static_assert(fields_fit(size, name_group, name_item, home, balance, team, pending, tier_capacity, topup_limit, computer, view_mode));
}  // namespace account_msg
