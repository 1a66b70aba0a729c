// Facing triggers (type 0x801F) and oriented points (type 0x8020): the layouts of their level
// and networked classes, and the helpers the class files, the scan and the tests share.
#pragma once
#include "game/math/rotation.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// The oriented point of the level: a game object with a position and a rotation after it.
namespace opoint {
constexpr Field<float, 60> x;
constexpr Field<float, 64> y;
constexpr Field<float, 68> z;
constexpr u32 POSITION = 60;
constexpr u32 ROTATION = 72;  // nine floats by rows
constexpr u32 size = 108;
constexpr u16 TYPE_ID = 0x8020;
constexpr i32 SAVE_VERSION = 2, ANGLES_FROM = 2, REFUSED_FROM = 3;
}  // namespace opoint

// Its networked side: its own table word and the id-carrying word, the position and rotation,
// then the replicated root.
namespace netopoint {
constexpr u32 POSITION = 8;
constexpr u32 ROTATION = 20;
constexpr u32 ROOT_AT = 56;
constexpr u32 size = 92;
constexpr i32 ANGLES_FROM = 2;
}  // namespace netopoint

// The level's facing trigger: its own block, then the trigger volume it is built on.
namespace ftrig {
constexpr Field<u32, 4> instigator;  // who sent the last message; 999 none
constexpr Field<u32, 8> word1;
constexpr u32 POSITION = 12;
constexpr u32 ROTATION = 24;  // nine floats by rows; the third column is the facing
constexpr Field<u32, 60> word2;
constexpr Field<u32, 64> word3;
constexpr Field<u32, 68> word4;
constexpr Field<u16, 72> event_id;
constexpr Field<u8, 74> flag;
constexpr Field<u32, 76> word5;
constexpr Field<u32, 80> word6;
constexpr Field<float, 84> tolerance;
constexpr Field<u32, 88> team_filter;
constexpr u32 VOLUME_AT = 92;
constexpr u32 size = 180;
static_assert(fields_fit(VOLUME_AT, instigator, word1, word2, word3, word4, event_id, flag, word5, word6, tolerance, team_filter));
constexpr u16 TYPE_ID = 0x801F;
constexpr u32 EVERY_TEAM = 4;
constexpr u16 NO_EVENT = 0xFFFF;
constexpr i32 SAVE_VERSION = 4, GATE_BLOCK_AT = 1, TOLERANCE_FROM = 3, FILTER_FROM = 4;
constexpr u16 KIND_USED = 0x8096;  // sent by the action component of the object that uses it
// The volume part's bits the trigger reads: its activity word (+84) and scan mask (+68).
constexpr u32 ACTIVE = 1u << 0, ENABLE_ON_ACTIVATE = 1u << 1;
constexpr u32 SCAN_CONTROLLERS = 1u << 0, SCAN_DESIGNATED = 1u << 2;
constexpr u32 MODES = 3;
// The mark a qualifying controlled object receives.
constexpr Field<u32, 152> mark;
}  // namespace ftrig

// Its networked side: position, rotation and record words, then its two virtual bases.
namespace netftrig {
constexpr u32 POSITION = 4;
constexpr u32 ROTATION = 16;
constexpr Field<u32, 52> word1;
constexpr Field<u32, 56> word2;
constexpr Field<u32, 60> word4;
constexpr Field<u8, 64> flag;
constexpr Field<u32, 68> word5;
constexpr Field<u32, 72> word3;
constexpr Field<u32, 76> word6;
constexpr Field<float, 80> tolerance;
constexpr u32 VOLUME_AT = 84;
constexpr u32 ROOT_AT = 120;
constexpr u32 size = 156;
static_assert(fields_fit(VOLUME_AT, word1, word2, word4, flag, word5, word3, word6, tolerance));
constexpr i32 GATE_BLOCK_AT = 1, TOLERANCE_FROM = 3;
}  // namespace netftrig

// The fields of a controller (an entry of the players' table) and of the object it controls that
// the scan reads.
namespace facing_scan {
constexpr Field<u32, 60> controlled_id;
constexpr Field<u32, 132> team;
constexpr Field<float, 40> vitality;  // of the controlled object's body part
constexpr VOff VT_POSITION = 0x14_vb, VT_ROTATION = 0x18_vb;
constexpr u16 STARFIGHTER = 0x8004;
}  // namespace facing_scan

// The three angles of a record stored into nine floats at `at`, and the identity there.
void oriented_rotation_put(u32 at, float a, float b, float c);
void oriented_identity_put(u32 at);

// a - b brought into [0, turn] by subtracting, then adding, one turn at a time, with the rounding
// of every step. A difference that is not finite, or a turn too small (or not positive) to move it
// where a step is needed, gives NaN, which every comparison of a facing test turns down.
float facing_wrap(float a, float b, float turn);

// The two tables of a class file at its exit, `first` first: each table's nodes and bucket array
// back to the heap (a table never built is left alone).
void facing_tables_destroy(CpuContext& ctx, u32 first, u32 second);
