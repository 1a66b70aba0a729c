// The mixer's records: the mixer, its groups, the presets and their entries. The mix-file loader
// fills the same records through these views.
#pragma once
#include "game/toolkit/record.h"

// SoundMixGroup: a named node of the group tree with its own level, fades and switches.
namespace mix_group {
constexpr Field<float, 0> level;
constexpr Field<u32, 4> param_a;        // taken over from a preset entry; the mixer ignores it
constexpr Field<u32, 8> param_b;
constexpr Field<u8, 12> option;
constexpr Field<u8, 13> muted;
constexpr Field<u8, 14> soloed;
constexpr Field<u8, 15> unpaused;       // inherited with OR up the parent chain
constexpr u32 features = 16;            // four switches inherited with AND (+16 .. +19)
constexpr Field<u32, 20> parent;
constexpr Field<u8, 24> locked;         // presets leave the group alone
constexpr Field<float, 28> effective;
constexpr Field<u32, 32> stamp;         // generation of the last effective-level pass
constexpr Field<u8, 36> solo_request;
constexpr Field<u8, 37> mute_request;
constexpr Field<float, 40> solo_value;
constexpr Field<float, 44> mute_value;
constexpr Field<float, 48> fade_from;
constexpr Field<float, 52> fade_to;
constexpr Field<float, 56> fade_progress;
constexpr Field<float, 60> fade_time;   // 0: idle
constexpr Field<u32, 64> name_hash;
constexpr u32 size = 68;
static_assert(fields_fit(size, level, param_a, param_b, option, muted, soloed, unpaused, parent, locked, effective,
                         stamp, solo_request, mute_request, solo_value, mute_value, fade_from, fade_to, fade_progress,
                         fade_time, name_hash));
}  // namespace mix_group

// SoundMixer: the one instance that `sound_mixer` points to.
namespace mix_mixer {
constexpr Field<i32, 0> count;
constexpr Field<u32, 4> groups;         // array of group pointers, in load order
constexpr Field<float, 8> master;
constexpr Field<i32, 12> solo_count;
constexpr Field<u32, 16> generation;
constexpr Field<u8, 20> dirty;
constexpr u32 size = 24;
static_assert(fields_fit(size, count, groups, master, solo_count, generation, dirty));
}  // namespace mix_mixer

// SoundMixPreset: a named list of entries.
namespace mix_preset {
constexpr Field<i32, 0> count;
constexpr Field<u32, 4> entries;        // array of entry pointers
constexpr Field<u32, 8> word;           // read from the mix file
constexpr Field<u32, 12> key;
constexpr Field<u8, 16> enabled;        // 0 only for the no-preset key
constexpr u32 values = 20;              // three floats, +20 .. +28
constexpr Field<float, 20> value_a;
constexpr Field<float, 24> fade;        // used by the slot operations for a negative fade
constexpr Field<u32, 28> spare;
constexpr u32 size = 32;
static_assert(fields_fit(size, count, entries, word, key, enabled, value_a, fade, spare));
constexpr u32 NO_PRESET = 0x5C13D641u;  // the name hash of "default"
}  // namespace mix_preset

// SoundMixEntry: the target settings of one group.
namespace mix_entry {
constexpr Field<float, 0> level;
constexpr Field<u32, 4> param_a;
constexpr Field<u32, 8> param_b;
constexpr u32 options = 12;             // eight bytes, +12 .. +19, in the group's order
constexpr Field<u8, 12> option;
constexpr Field<u8, 13> mute;
constexpr Field<u8, 14> solo;
constexpr Field<u8, 15> unpaused;
constexpr Field<u32, 20> group_hash;
constexpr u32 size = 24;
static_assert(fields_fit(size, level, param_a, param_b, option, mute, solo, unpaused, group_hash));
}  // namespace mix_entry

// The preset slots: six {key, due time} pairs; slot 0 holds the base preset.
namespace mix_slot {
constexpr Field<u32, 0> key;
constexpr Field<float, 4> due;
constexpr u32 size = 8;
constexpr u32 COUNT = 6;
static_assert(fields_fit(size, key, due));
}  // namespace mix_slot
