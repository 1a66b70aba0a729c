// The logic side of a capturable post: its record past the logic-side root's 32 bytes, then its
// simulation part and its game object (the two virtual bases), 320 bytes in all; and the world
// side's record below.
#pragma once
#include "game/gameobjects/model/model_object.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "game/toolkit/toolkit.h"

namespace cpost {
constexpr Field<u32, 32> start_side;      // 0, 1, or 2 for none
constexpr Field<float, 36> tick_timer;
constexpr Field<float, 40> hold_max;
constexpr u32 slots = 44;                 // ten {spawn point id, weight} pairs
constexpr u32 SLOT_COUNT = 10, SLOT_SIZE = 8;
constexpr Field<u32, 124> free_slots;
constexpr u32 reserved = 128;             // four ids
constexpr u32 RESERVED_COUNT = 4;
constexpr Field<u32, 144> status;
constexpr Field<u32, 148> capturing_team;
constexpr Field<float, 152> contested_timer;
constexpr Field<float, 156> hold;
constexpr Field<u32, 160> last_unit_id;
constexpr Field<u32, 164> spare_word;
constexpr Field<float, 168> spare_float;
constexpr Field<u32, 172> kind;
constexpr Field<u32, 176> flags;
constexpr u32 own_end = 180;
constexpr u32 SIM_AT = own_end, OBJECT_AT = 260, SIZE = 320;
static_assert(fields_fit(SIM_AT, start_side, tick_timer, hold_max, free_slots, status, capturing_team, contested_timer, hold,
                         last_unit_id, spare_word, spare_float, kind, flags));

constexpr u32 INACTIVE = 1u << 0, PLAYERS_ONLY = 1u << 1, HIDDEN = 1u << 2, SHOWN = 1u << 3, FACE_POST = 1u << 4,
              CONSTRUCTED = 1u << 5;
constexpr u32 TYPE_ID = 0x8008;
constexpr u32 SIDE_NONE = 2, KIND_ORDINARY = 3, STATUS_START = 2;

// The state payload after the 96-byte pose record.
namespace payload {
constexpr Field<u32, 84> owner;
constexpr Field<float, 96> hold_max;
constexpr Field<float, 100> hold;
constexpr Field<u32, 104> last_unit_id;
constexpr Field<u32, 108> capturing_team;
constexpr Field<u32, 112> kind;
constexpr Field<u32, 116> status;
constexpr Field<u32, 120> start_side;
constexpr Field<u32, 124> reported_team;
constexpr Field<u32, 128> flags;
constexpr u32 size = 132;
constexpr u32 CONTESTED = 1u << 0, INACTIVE = 1u << 1, SHOWN = 1u << 2, HIDDEN = 1u << 3;
}  // namespace payload

}  // namespace cpost

// A map marker: a record of the level's marker table (keyed by its first word), one per place of
// a side. The capture posts fill them from their state payloads; the map screens, the spawn
// selection and the display's side counts read them.
namespace map_marker {
constexpr Field<u32, 0> id;          // 999: none; the post's payload leaves it alone
constexpr Field<u32, 4> name_group;  // the post's pose record definition group
constexpr Field<u32, 8> name_item;   // and its definition item
constexpr Field<u32, 12> screen_mask;
constexpr Field<u32, 16> state;      // 3: settled
constexpr Field<u32, 20> kind;       // 3: anchor of a schematic layout
constexpr Field<u8, 24> shown;
constexpr Field<u8, 25> icon_override;
constexpr Field<u32, 28> side;       // above 1: neutral
constexpr Field<u32, 32> start_side;
constexpr Field<float, 36> x;
constexpr Field<float, 40> y;
constexpr Field<float, 44> z;
constexpr u32 size = 48;
constexpr u32 POSITIONAL = 0x2;      // screen_mask bit: shown on the positional maps
static_assert(fields_fit(size, id, name_group, name_item, screen_mask, state, kind, shown, icon_override, side, start_side, x, y, z));
}  // namespace map_marker

// ---- The world side of the post (type 0x8008 in registry B) -----------------------------------
// The world object's 56 bytes, the post's own words, then the model object and the world-side
// root (the two virtual bases) of the complete object.

namespace cpw {
constexpr Field<u32, 56> owner;            // 4: nobody, 5: not set before the first state
constexpr Field<u32, 60> capturing_team;   // 4: none
constexpr Field<u32, 64> last_unit_id;     // 999: none
constexpr Field<float, 68> hold_max;
constexpr Field<float, 72> hold;
constexpr Field<float, 76> ground_distance;  // the not-measured value until the first beam
constexpr Field<float, 80> pulse_timer;
constexpr Field<i32, 84> sound;            // -1: no voice
constexpr Field<u32, 88> kind;             // 3: an ordinary post
constexpr Field<u32, 92> view_count;       // one entry per local view in each array below
constexpr Field<u32, 96> effects_a;        // serials of the effects at the first point
constexpr Field<u32, 100> effects_b;       // and at the second
constexpr Field<u32, 104> beams;           // beam entry serials
constexpr Field<u32, 108> models;          // owned model instances
constexpr Field<u32, 112> status;
constexpr Field<u32, 116> flags;
constexpr u32 own_end = 120;
constexpr u32 MODEL_AT = own_end, ROOT_AT = MODEL_AT + mobj::size, SIZE = ROOT_AT + robj::size;
static_assert(fields_fit(MODEL_AT, owner, capturing_team, last_unit_id, hold_max, hold, ground_distance, pulse_timer, sound, kind,
                         view_count, effects_a, effects_b, beams, models, status, flags));
constexpr u32 OWNER_UNSET = 5, OWNER_NONE = 4, KIND_ORDINARY = 3;
// The flag word: bits 0, 1 and 3 copied from the state; bit 2 hides the post's visuals.
constexpr u32 F_INACTIVE = 1u << 0, F_CONTESTED = 1u << 1, F_HIDDEN = 1u << 2, F_SHOWN = 1u << 3;
// The most local views the per-view masks can tell apart.
constexpr u32 VIEWS_MAX = 4;
}  // namespace cpw
