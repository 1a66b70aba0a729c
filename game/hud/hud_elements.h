// What the element pass asks of the controlled entity (its class-table slots, by byte offset),
// the slots of the record each element writes, and the helpers the elements share.
#pragma once
#include "game/hud/hud_record.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace hudent {
constexpr VOff IS_VEHICLE = 0x10_vb;
constexpr VOff SEGMENTED = 0x14_vb;        // the primary bar has an overflow segment
constexpr VOff POST_FROM_LIST = 0x18_vb;   // a1 the other side: take the list's first post
constexpr VOff GAUGE_FORCED = 0x1C_vb;
constexpr VOff GAUGE_VALUE = 0x30_vb;      // f0
constexpr VOff GAUGE_MAX = 0x34_vb;        // f0
constexpr VOff PLAYER_ID = 0x38_vb;        // the id of its player object, 999 none
constexpr VOff VALUE = 0x50_vb;            // f0
constexpr VOff TEAM = 0x58_vb;
constexpr VOff VALUE_MAX = 0x88_vb;        // f0
constexpr VOff VALUE_MAX_EXTENDED = 0x8C_vb;  // f0
constexpr VOff SHOWN_A = 0x120_vb;
constexpr VOff SHOWN_B = 0x124_vb;
constexpr VOff AIM_OBJECT = 0x128_vb;
constexpr VOff POSITION = 0x13C_vb;        // address of three floats
constexpr VOff MARKER = 0x150_vb;
constexpr VOff TARGET_ID = 0x15C_vb;       // 999 none
constexpr VOff SECOND_VALUE = 0x168_vb;    // f0
constexpr VOff LINKED_ID = 0x1A8_vb;       // 999 none
constexpr VOff RESERVE = 0x1AC_vb;         // f0
constexpr VOff RESERVE_MAX = 0x1B0_vb;     // f0
constexpr VOff SECOND_WEAPON = 0x1D4_vb;
constexpr VOff FIRST_WEAPON = 0x1D8_vb;
constexpr VOff WORD_A = 0x20C_vb;
constexpr VOff WORD_B = 0x210_vb;
constexpr VOff FLOAT_A = 0x214_vb;         // f0
constexpr VOff FLOAT_B = 0x218_vb;         // f0
constexpr VOff FLOAT_C = 0x21C_vb;         // f0
constexpr VOff BAR = 0x220_vb;             // a1, a2: addresses of the value and the maximum
constexpr VOff GAUGE = 0x224_vb;           // a1, a2: the same, or 0 and 0 to ask only
constexpr u32 ROOT = ID_VBASE_BACK;        // its root lies where the word 16 bytes before its table says
constexpr Field<float, 588> segment_scale; // also of a target
}  // namespace hudent

namespace hudslot {
// Float slots.
constexpr u32 F_OVERFLOW = 0, F_GAUGE = 1, F_TARGET_OWN = 2, F_POST = 3, F_BEARING_SCALED = 4, F_BEARING = 5;
constexpr u32 F_SIDE_OTHER = 6, F_SIDE_OWN = 7, F_PRIMARY = 8, F_PLAYER = 9, F_SPECIAL = 10, F_VALUE = 11;
constexpr u32 F_SECOND_VALUE = 12, F_SCORE_OTHER = 13, F_RESERVE = 14, F_TARGET_LOWER = 15, F_TARGET_DISTANCE = 16;
constexpr u32 F_TARGET_BAR = 17, F_SCORE_OWN = 18, F_SPEED = 19, F_FLOAT_B = 20, F_FLOAT_C = 21, F_COUNTDOWN = 22;
constexpr u32 F_FLOAT_A = 23;
// Integer slots.
constexpr u32 I_KIND = 0, I_GAUGE = 1, I_POST_HOSTILE = 2, I_COUNT_ALL = 3, I_COUNT_OWN = 4, I_COUNT_NEUTRAL = 5;
constexpr u32 I_COUNT_OTHER = 6, I_POST_STATE = 7, I_MARKER = 8, I_KIND7 = 10, I_SIDE_OTHER_PERCENT = 11;
constexpr u32 I_SIDE_OTHER_FLAGS = 12, I_SIDE_OTHER_FLAGS_CHANGED = 13, I_TEAM = 14, I_SCAN = 15;
constexpr u32 I_SIDE_OWN_PERCENT = 16, I_SIDE_OWN_FLAGS = 17, I_SIDE_OWN_FLAGS_CHANGED = 18, I_SEGMENTED = 19;
constexpr u32 I_PRIMARY = 20, I_PLAYER_FLAG = 23, I_WORD_B = 24, I_WORD_A = 25, I_AIM = 27, I_WARN = 28;
constexpr u32 I_WARN_VEHICLE = 29, I_SELECTION = 30, I_KIND9 = 31, I_KIND3 = 32, I_KIND4 = 33, I_GROUP_B = 34;
constexpr u32 I_KIND7_SHOWING = 35, I_LINKED = 36, I_SHOWN_A = 37, I_SHOWN_B = 38, I_RELATION = 39;
constexpr u32 I_NOT_SIDE1 = 40, I_SCORE_OTHER = 41, I_TARGET_CHANGED = 42, I_PLAYER_SCORE = 43, I_SCORE_LIMIT = 44;
constexpr u32 I_FIRST_WEAPON = 45, I_GAUGE_F1 = 46, I_PART_READY = 47, I_GAUGE_F2 = 48, I_GAUGE_SHOW = 49;
constexpr u32 I_RESERVE = 50, I_TARGET_KIND = 51, I_TARGET_NAMED = 52, I_TARGET_VALUE = 53, I_TARGET_FLAG54 = 54;
constexpr u32 I_TARGET_FLAG55 = 55, I_TARGET_PRESENT = 56, I_SIDE = 57, I_SCORE_OWN = 58, I_VEHICLE_FLAG = 59;
constexpr u32 I_SPEED = 60, I_MODE = 61;
}  // namespace hudslot

// The object of the player table whose id the entity names (none for 999 or when absent).
u32 hud_entity_player(CpuContext& ctx, u32 entity);
// The entity's side from its team code, and the side it opposes (1 unless the side is 1).
u32 hud_entity_side(CpuContext& ctx, u32 entity);
inline u32 hud_opposing_side(u32 side) { return side != 1 ? 1u : 0u; }
// The entity's type id and object id, read through its root.
u32 hud_entity_type(u32 entity);
u32 hud_entity_id(u32 entity);
// A value and its maximum that a class-table slot writes through two stack floats (both 0 when
// it writes nothing); `answer` takes what the slot answers.
struct HudPair {
    float value, max;
};
HudPair hud_slot_pair(CpuContext& ctx, u32 obj, VOff slot, u32* answer = nullptr);
inline float hud_clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
