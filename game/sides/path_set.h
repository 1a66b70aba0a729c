// The path set (type 0x803C, 144 bytes): paths as point lists relative to an origin that may
// follow an owner object; the commanders treat path sets as their targets.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace path_set {
constexpr u16 TYPE_ID = 0x803C;
constexpr u32 SIZE = 144;
constexpr Field<u32, 60> team;          // 0, 1 or 2
constexpr Field<u32, 64> target_kind;
constexpr Field<u32, 68> path_count;
constexpr Field<u32, 72> paths;         // PathRecords behind a count word, or 0
constexpr u32 fallback = 76;            // three floats each
constexpr u32 owner_offset = 88;
constexpr u32 owner_seen = 100;         // the owner's position at the last origin move
constexpr u32 origin = 112;
constexpr Field<u32, 124> saved_word;
constexpr Field<u32, 128> owner;
constexpr Field<u32, 132> key;
constexpr Field<u32, 136> linked;
constexpr Field<u32, 140> flags;
constexpr u32 FOLLOWS_OWNER = 1u << 1;
constexpr u32 RECORD_SIZE = 28;
// Paths a saved set may hold: like the curve reader's bound on points.
constexpr u32 MAX_PATHS = 0x10000;
constexpr u32 SAVE_VERSION = 1;
static_assert(fields_fit(SIZE, team, target_kind, path_count, paths, saved_word, owner, key, linked, flags));
}  // namespace path_set
