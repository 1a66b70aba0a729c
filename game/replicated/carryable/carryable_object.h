// The carryable team object (type 0x8018, registry B): what a receiving machine keeps of a
// carryable item. A world object with its own fields (countdown, marker, carrier, two blinking
// lights), then the model object and the world-side root as virtual bases. Also the 104-byte
// state record it takes (the pose block, the countdown's end and the carrier) and the team
// variants of its model key.
#pragma once
#include "game/gameobjects/model/model_object.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "game/toolkit/toolkit.h"

namespace carry {
constexpr Field<float, 56> countdown_end;  // game clock at which the shown countdown reaches 0
constexpr Field<i32, 60> marker_handle;    // its record in the light pool, -1: none
constexpr Field<u32, 64> carrier_id;       // the controllable entity holding it, 999: none
constexpr Field<i32, 68> light_handle0;    // the two light elements, -1: none
constexpr Field<i32, 72> light_handle1;
constexpr Field<u8, 76> light_on0;         // 1 while that light is lit
constexpr Field<u8, 77> light_on1;
constexpr Field<float, 80> light_timer0;   // seconds left in the current phase
constexpr Field<float, 84> light_timer1;
constexpr Field<float, 88> light_on_time0;
constexpr Field<float, 92> light_off_time0;
constexpr Field<float, 96> light_on_time1;
constexpr Field<float, 100> light_off_time1;
constexpr u32 own_end = 104;
static_assert(fields_fit(own_end, countdown_end, marker_handle, carrier_id, light_handle0, light_handle1, light_on0, light_on1,
                         light_timer0, light_timer1, light_on_time0, light_off_time0, light_on_time1, light_off_time1));
static_assert(countdown_end.offset == wobj::size);
// Light L's words: each pair of fields lies 4 bytes apart (the flags 1 byte apart).
constexpr u32 LIGHTS = 2;
inline u32 light_handle_at(u32 obj, u32 l) { return light_handle0.at(obj) + 4 * l; }
inline u32 light_on_at(u32 obj, u32 l) { return light_on0.at(obj) + l; }
inline u32 light_timer_at(u32 obj, u32 l) { return light_timer0.at(obj) + 4 * l; }
inline u32 light_on_time_at(u32 obj, u32 l) { return light_on_time0.at(obj) + 8 * l; }
inline u32 light_off_time_at(u32 obj, u32 l) { return light_off_time0.at(obj) + 8 * l; }

// The complete object: the own part, the model object, the root.
constexpr u32 MODEL_AT = own_end, ROOT_AT = MODEL_AT + mobj::size;
constexpr u32 SIZE = ROOT_AT + robj::size;
static_assert(ROOT_AT == 372 && SIZE == 408);
// The construction table: the own table, the world object's three words, then the model
// object's and the root's tables.
constexpr u32 CTAB_OWN = 0, CTAB_WORLD = 1, CTAB_MODEL = 4, CTAB_ROOT = 5, CTAB_WORDS = 6;

constexpr u16 TYPE_ID = 0x8018;
constexpr i32 NONE = -1;

// The state record: the pose block, then the countdown's end (game clock) and the carrier.
namespace record {
constexpr Field<float, 96> countdown_end;
constexpr Field<u32, 100> carrier_id;
constexpr u32 size = 104;
static_assert(fields_fit(size, countdown_end, carrier_id));
static_assert(countdown_end.offset == pose::size);
}  // namespace record

// The model keys: the neutral one, and for each owner team 0..3 the key the owner's own team
// sees and the key the other teams see.
constexpr u32 NEUTRAL_KEY = 0xEC5B1EE4u;
constexpr u32 TEAM_KEYS[4][2] = {
    {0x3D7C732Au, 0xF177DBC1u}, {0x95314C5Bu, 0x2E1A9870u}, {0x9EA8D745u, 0x4F710846u}, {0x5F017962u, 0x349D2E89u}};
// Whether `key` is one of the nine keys above.
bool is_team_key(u32 key);
}  // namespace carry

// The whole seconds the countdown label shows for `remaining` seconds of game clock.
i32 carryable_countdown_number(float remaining);

namespace carry {

inline u32 model_of(u32 obj) { return wobj::model_of(obj); }
inline u32 root_of(u32 obj) { return wobj::root_of(obj); }
}  // namespace carry
