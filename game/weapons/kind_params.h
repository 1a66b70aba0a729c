// The records of a carried weapon kind's tuning, the class side's list of them, the carrier's
// switchable device and the absorb meter with what every machine shows of it. Each is a plain
// guest record; the routines that own them are in kind_params.cpp, carrier_device.cpp and
// absorb_meter.cpp.
#pragma once
#include "game/toolkit/toolkit.h"

// One weapon kind's tuning values for the entity that carries it (104 bytes, operator new).
namespace kind_param {
constexpr Field<i32, 0> id_word;         // 999
constexpr Field<u32, 4> key;             // the definition looked up in the registry, 0 none
constexpr Field<u32, 8> word8;
constexpr Field<u8, 12> slot;            // the slot index it was made for
constexpr Field<float, 16> stamp0;       // the newest accepted event of time slot 0
constexpr Field<float, 20> stamp1;       // and of time slot 1
constexpr u32 group_a = 24;              // three f32, picked by the session value
constexpr u32 group_b = 36;              // three f32
constexpr u32 group_count = 48;          // three s32
constexpr u32 group_c = 60;              // three f32
constexpr Field<float, 72> range_a_sq;
constexpr Field<float, 76> range_b_sq;
constexpr Field<i32, 80> int80;
constexpr Field<u8, 84> flag84;
constexpr Field<u8, 85> not_flag85;      // 1 when its property is absent or false
constexpr Field<i32, 88> mode;           // 0..7
constexpr Field<u32, 92> raw92;          // one property's word, whatever its type
constexpr Field<float, 96> idle_speed;
constexpr Field<i32, 100> spawn_limit;   // live spawned objects per owner; negative: no limit
constexpr u32 size = 104;
static_assert(fields_fit(size, id_word, key, word8, slot, stamp0, stamp1, range_a_sq, range_b_sq, int80, flag84,
                         not_flag85, mode, raw92, idle_speed, spawn_limit));
constexpr u32 NO_OWNER = 999;
}  // namespace kind_param

// The class side's records of its entity's items (76 bytes, operator new).
namespace carried_params {
constexpr Field<u8, 0> primary_index;
constexpr Field<u8, 1> secondary_index;
constexpr u32 primary = 4;               // 12 words: KindParamRecords, 0 none
constexpr u32 secondary = 52;            // 6 words
constexpr u32 PRIMARY_SLOTS = 12, SECONDARY_SLOTS = 6;
constexpr u32 size = 76;
}  // namespace carried_params

// The carrier's switchable device (32 bytes), kept at the carrier's +60.
namespace carrier_device {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner;           // the carrier, 0 none
constexpr Field<u8, 8> on;
constexpr Field<u8, 9> listed_state;     // the on byte the global lists last followed
constexpr Field<u8, 10> received;        // a received state waits to be shown
constexpr Field<u8, 11> enabled;
constexpr Field<float, 12> meter;
constexpr Field<float, 16> meter_before;
constexpr Field<float, 20> limit_copy;
constexpr Field<float, 24> class_copy;
constexpr Field<i32, 28> voice;          // -1 none
constexpr u32 size = 32;
static_assert(fields_fit(size, vtable, owner, on, listed_state, received, enabled, meter, meter_before, limit_copy,
                         class_copy, voice));
constexpr u32 KIND = 0xFD9085C9;         // the weapon kind the device belongs to
}  // namespace carrier_device

// The switchable meter of a class-side companion (32 bytes), kept at its +196.
namespace absorb_meter {
constexpr Field<u8, 0> on;
constexpr Field<float, 4> level;
constexpr Field<u32, 8> key;
constexpr Field<u8, 12> draining;
constexpr Field<float, 16> rate;
constexpr Field<float, 20> maximum;
constexpr Field<float, 24> on_timer;
constexpr Field<u32, 28> owner;
constexpr u32 size = 32;
static_assert(fields_fit(size, on, level, key, draining, rate, maximum, on_timer, owner));
}  // namespace absorb_meter

// What an entity shows of its meter (56 bytes), kept at the entity's +56.
namespace meter_view {
constexpr Field<u8, 0> on;
constexpr Field<float, 4> level;
constexpr Field<u32, 8> key;
constexpr Field<u32, 12> model;
constexpr Field<u32, 16> attach_point;
constexpr Field<u32, 20> effect;
constexpr Field<u32, 24> sound_on;
constexpr Field<u32, 28> sound_loop;
constexpr Field<u32, 32> sound_off;
constexpr Field<i32, 36> voice;          // the loop's, -1 none
constexpr Field<float, 40> loop_radius;
constexpr Field<float, 44> speed_factor;
constexpr Field<float, 48> value48;
constexpr Field<u32, 52> owner;
constexpr u32 size = 56;
static_assert(fields_fit(size, on, level, key, model, attach_point, effect, sound_on, sound_loop, sound_off, voice,
                         loop_radius, speed_factor, value48, owner));
}  // namespace meter_view

// The fields of an entity's replicated state record that the device and the meter read or write.
namespace meter_state {
constexpr Field<u32, 148> flags;
constexpr Field<float, 152> level;
constexpr Field<u32, 156> key;           // 0: no meter
constexpr Field<float, 160> device_meter;
constexpr u32 METER_ON = 0x20;
constexpr u32 DEVICE_ON = 0x4;
}  // namespace meter_state
