// The board classes' shared scheme: type ids, payload sizes and field counts of their state
// messages, and the record of a team account.
#pragma once
#include "game/toolkit/toolkit.h"

namespace board {
constexpr u32 TYPE_LINK = 0x8034, TYPE_ACCOUNT = 0x8036, TYPE_GROUP = 0x8037, TYPE_ASSET = 0x803d;
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u32 LINK_PAYLOAD = 12, ACCOUNT_PAYLOAD = 40, GROUP_PAYLOAD = 108, ASSET_PAYLOAD = 32;
constexpr u32 LINK_FIELDS = 4, ACCOUNT_FIELDS = 10, GROUP_FIELDS = 23, ASSET_FIELDS = 8;
constexpr u16 MSG_STATE = 108;
}  // namespace board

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

// What a team account reads of a team asset: a game object, its modifier list, then these.
namespace asset {
constexpr u32 modifiers = 60;
constexpr Field<u32, 84> owner;
constexpr Field<u32, 108> team;
constexpr Field<u32, 112> base_price;
}  // namespace asset

// What a team account reads of a location group: its owner's id, the last of its own words,
// which follow the same bases as a location's.
namespace lgroup {
constexpr Field<u32, 60> owner;
}  // namespace lgroup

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
