// Records shared by the sound channels, the mix key slots and the cue registries.
#pragma once
#include "game/sound/mixer/mixer.h"
#include "game/toolkit/record.h"

// One sound channel: a slot of the channel table, addressed by its index (the channel id).
namespace schan {
constexpr Field<i32, 0> device;          // device channel playing it, -1 = none
constexpr Field<u32, 4> key;             // sound key it was taken for
constexpr Field<i32, 8> group;           // SoundGroup index, -1 = none
constexpr Field<float, 12> direct_level; // level used while the channel has no position
constexpr Field<float, 16> level;
constexpr Field<float, 20> attenuation;  // filled by the 3D update
constexpr Field<u32, 56> flags;
constexpr Field<float, 60> pos_x;
constexpr Field<float, 64> pos_y;
constexpr Field<float, 68> pos_z;
constexpr Field<float, 72> vel_x;
constexpr Field<float, 76> vel_y;
constexpr Field<float, 80> vel_z;
constexpr Field<float, 84> distance_a;
constexpr Field<float, 88> distance_b;
// The same words as the per-frame placement and the device start read them: +8 is the sound
// slot whose playing count the channel holds, +12 the base volume, +16 and +20 the two pitch
// factors the device's pitch call multiplies (a level in the older operations above).
constexpr Field<i32, 8> slot;
constexpr Field<float, 12> base_volume;
constexpr Field<float, 16> pitch;
constexpr Field<float, 20> voice_pitch;
constexpr Field<float, 24> fixed_pan;
constexpr Field<float, 28> fixed_front;
constexpr Field<float, 32> occlusion;
constexpr Field<float, 36> occlusion_target;
constexpr Field<float, 40> filter_second;
constexpr Field<float, 44> filter_first;
constexpr Field<u8, 48> own_second_filter;
constexpr Field<i32, 52> occlusion_pass;
constexpr u32 position = 60;
constexpr Field<float, 84> near_distance;
constexpr Field<float, 88> far_distance;
constexpr u32 box = 92;  // inner half extents x, y, z, then outer ones
constexpr Field<u32, 116> region;
constexpr Field<float, 120> orient_x;
constexpr Field<float, 124> orient_y;
constexpr Field<float, 128> orient_z;
constexpr Field<float, 132> orient_w;  // stored negated
constexpr Field<float, 136> min_volume;
constexpr u32 size = 140;
static_assert(fields_fit(size, device, key, group, direct_level, level, attenuation, flags, pos_x, pos_y, pos_z,
                         vel_x, vel_y, vel_z, distance_a, distance_b));
static_assert(fields_fit(size, slot, base_volume, pitch, voice_pitch, fixed_pan, fixed_front, occlusion,
                         occlusion_target, filter_second, filter_first, own_second_filter, occlusion_pass,
                         near_distance, far_distance, region, orient_x, orient_y, orient_z, orient_w, min_volume));
// The flag word as the placement reads it: the low byte counts frames without sound, and 0x100
// marks a looping channel (the older operations call the same bit 3D).
constexpr u32 COUNTER_MASK = 0xFFu;
constexpr u32 F_LOOPING = 0x100;
constexpr u32 F_PAN = 0x400;
constexpr u32 F_BOX = 0x800;
constexpr u32 F_RELEASE_WHEN_DONE = 0x1000;
constexpr u32 F_FIXED_PAN = 0x10000;
constexpr u32 F_PAUSED = 0x20000;
constexpr u32 F_REGION_INVERTED = 0x40000;
constexpr u32 REGION_INVERTED_BIT = 18;
constexpr u32 F_ORIENTED_BOX = 0x80000;
constexpr u32 F_PREFER_POOL_A = 0x100000;
constexpr u32 F_FOLLOW_TIME_SCALE = 0x200000;
constexpr u32 F_DEVICE_OPTION_A = 0x400000;
constexpr u32 F_FAR_BLEND = 0x800000;
constexpr u32 F_FRAME_HOOK = 0x1000000;
constexpr u32 F_OCCLUSION = 0x2000000;
constexpr u8 SILENT_FRAMES_LIMIT = 11;  // frames without sound after which the device channel goes

constexpr u32 F_3D = 0x100;
constexpr u32 F_POSITIONED = 0x200;
constexpr u32 F_VIEW_PAN = 0x2000;
constexpr u32 VIEW_SHIFT = 14;
constexpr u32 F_DEVICE_HOLDS_POSITION = 0x10000;
constexpr u32 F_LAST_POSITION_FLAG = 0x100000;
constexpr u32 F_GLOBAL_SCALE = 0x200000;

constexpr i32 COUNT = 128;        // records in the table and ids in the channel-id pool
constexpr i32 GROUP_LIMIT = 3650; // group records the sound-key data may name (0 .. 3649)
}  // namespace schan

// A channel group's record (24 bytes each in the group table).
namespace sgroup {
constexpr Field<float, 8> level_factor;
constexpr Field<float, 12> direct_factor;
constexpr Field<float, 16> distance_a;
constexpr Field<float, 20> distance_b;
constexpr u32 size = 24;
static_assert(fields_fit(size, level_factor, direct_factor, distance_a, distance_b));
}  // namespace sgroup

// A mix definition as found by key; its entries are applied elsewhere.
namespace mixdef {
constexpr Field<u8, 16> priority;
constexpr Field<float, 20> fade_in;
constexpr Field<float, 24> fade_out;
constexpr Field<float, 28> hold;   // 0 = untimed
}  // namespace mixdef
// One of the six mix key slots.
namespace mixslot {
constexpr Field<u32, 0> key;       // 0 = empty
constexpr Field<float, 4> expiry;  // game time until which the key stays; 0 or less = none
constexpr u32 size = 8;
constexpr i32 COUNT = 6;
static_assert(fields_fit(size, key, expiry));
}  // namespace mixslot

// A cue registry: three keyed trees of one scope and the scope's key. It is the value of a node
// of the registry tree (key +0, value +4, links after the value).
namespace cuereg {
constexpr u32 DEFS = 0;
constexpr u32 ELEMENTS = 36;
constexpr u32 PARAMS = 72;
constexpr Field<u32, 108> scope;
constexpr u32 size = 112;
constexpr u32 NODE_LINKS = 4 + size;  // left link of a registry-tree node
static_assert(fields_fit(size, scope));
}  // namespace cuereg

// Name words of the objects kept in the registries.
namespace cueobj {
constexpr Field<u32, 8> name;      // definitions and elements
constexpr Field<u32, 0> params_key;
constexpr Field<float, 80> last_start; // definitions: game time of the last start
constexpr Field<i32, 84> last_element; // definitions: last element chosen, -1 = none
}  // namespace cueobj
