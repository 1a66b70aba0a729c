// Records of the sound manager: voices, sample slots, registries, banks, definitions and samples.
#pragma once
#include "game/sound/manager/entries.h"
#include "game/sound/manager/players.h"
#include "game/toolkit/toolkit.h"

// One of the 128 voices a playing sound owns (76 bytes, one new[] block with a count word).
namespace svoice {
constexpr Field<u8, 0> released;  // 1: no handle owns it
constexpr Field<u8, 1> active;    // 1 while any of its players plays
constexpr Field<u8, 2> positioned;
constexpr Field<u8, 3> fading;
constexpr Field<float, 4> pos_x;
constexpr Field<float, 16> volume;
constexpr Field<float, 20> pitch;
constexpr Field<float, 24> distance_scale;
constexpr Field<float, 28> fade_rate;  // volume units per second
constexpr Field<u32, 32> instance_key;
constexpr Field<u32, 36> emitter;
constexpr Field<u32, 40> roots;     // four player words
constexpr Field<u32, 56> channels;  // four player words
constexpr Field<u32, 72> channel_count;
constexpr u32 size = 76;
static_assert(fields_fit(size, released, active, positioned, fading, pos_x, volume, pitch, distance_scale, fade_rate,
                         instance_key, emitter, roots, channels, channel_count));
constexpr i32 COUNT = 128;
constexpr i32 NONE = -1;
}  // namespace svoice

// A sample slot (24 bytes; 3650 of them, indexed like the device's sample table).
namespace sslot {
constexpr Field<i32, 0> alias;  // slot whose sample this one plays, -1 = its own
constexpr Field<u32, 4> name;   // name hash its key is registered under, 0 = none
constexpr Field<float, 8> pitch;
constexpr Field<float, 12> volume;
constexpr Field<float, 16> third;
constexpr Field<float, 20> fourth;
constexpr u32 size = 24;
static_assert(fields_fit(size, alias, name, pitch, volume, third, fourth));
constexpr i32 COUNT = 3650;
}  // namespace sslot

// A context's registry: keys to slots and names to keys, each with its parent's tree behind it.
namespace sreg {
constexpr u32 KEYS = 0, NAMES = 36;
constexpr u32 size = 72;
constexpr u32 NODE_LINKS = 76;  // links of a node of the registry tree (key + 72-byte value)
}  // namespace sreg

// A bank: definitions (value: definition word and a byte) and samples, by name hash.
namespace sbank {
constexpr u32 DEFS = 0, SAMPLES = 36;
constexpr u32 size = 72;
constexpr u32 NODE_LINKS = 76;
constexpr u32 DEF_LINKS = 12;     // 20-byte nodes of the definition map
constexpr u32 SAMPLE_LINKS = 8;   // 16-byte nodes of the sample map
}  // namespace sbank

// A sound definition (124 bytes).
namespace sdef {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> elements;
constexpr Field<u8, 13> looping;
constexpr Field<i32, 16> picked;
constexpr Field<u32, 20> shuffle;
constexpr Field<float, 24> volume_min;
constexpr Field<float, 28> volume_max;
constexpr Field<float, 32> pitch_min;
constexpr Field<float, 36> pitch_max;
constexpr Field<float, 40> delay_min;
constexpr Field<float, 44> delay_max;
constexpr Field<float, 48> time_min;
constexpr Field<float, 52> time_max;
constexpr Field<float, 56> pan;
constexpr Field<float, 60> front;
constexpr Field<float, 64> loader_value;
constexpr Field<u32, 68> mode;
constexpr Field<u32, 72> group;
constexpr Field<u32, 76> modulation;
constexpr Field<u32, 80> flags;
constexpr Field<u8, 84> chance;
constexpr Field<u32, 88> placement;
constexpr Field<float, 92> near_distance;
constexpr Field<float, 96> far_distance;
constexpr Field<u32, 100> instance_limit;
constexpr Field<u32, 104> channels_needed;
constexpr Field<u32, 108> instance_key;
constexpr Field<float, 112> audible;
constexpr Field<u32, 116> name;
constexpr Field<u32, 120> registrations;
constexpr u32 size = 124;
static_assert(fields_fit(size, vtable, count, elements, looping, picked, shuffle, volume_min, volume_max, pitch_min,
                         pitch_max, delay_min, delay_max, time_min, time_max, pan, front, loader_value, mode, group,
                         modulation, flags, chance, placement, near_distance, far_distance, instance_limit,
                         channels_needed, instance_key, audible, name, registrations));
constexpr u32 F_SWITCHES = 0x1E;  // bits 1 to 4
constexpr u32 F_PAN = 0x20;
constexpr u32 MODE_CYCLE = 2, MODE_RANDOM = 3, MODE_SHUFFLE = 4, MODE_MODULATED = 5;
constexpr u32 MODULATION_SIZE = 24;
}  // namespace sdef

// A sample element (32 bytes).
namespace ssample {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> wave_key;
constexpr Field<float, 8> volume;
constexpr Field<float, 12> pitch;
constexpr Field<float, 16> max_time;
constexpr Field<u8, 20> loop;
constexpr Field<u8, 21> spare;
constexpr Field<u32, 24> name;
constexpr Field<u32, 28> registry;
constexpr u32 size = 32;
static_assert(fields_fit(size, vtable, wave_key, volume, pitch, max_time, loop, spare, name, registry));
}  // namespace ssample

// The variation block a player hands to an element.
namespace svary {
constexpr Field<float, 0> volume;
constexpr Field<float, 4> pitch;
constexpr Field<float, 8> delay;
constexpr Field<float, 12> pan;
constexpr Field<float, 16> front;
constexpr Field<u8, 20> pan_set;
constexpr Field<u8, 21> switch1;
constexpr Field<u8, 22> switch2;
constexpr Field<u8, 23> switch3;
constexpr Field<u8, 24> switch4;

constexpr Field<u32, 28> group;
constexpr u32 size = 32;
static_assert(fields_fit(size, volume, pitch, delay, pan, front, pan_set, switch1, group));
}  // namespace svary

// The manager's index pools: made with indexes 0 .. capacity - 1 in the index-stack class, given
// back and deleted through that class's operations.
u32 sound_pool_make(CpuContext& ctx, i32 capacity);
void sound_pool_give_back(CpuContext& ctx, u32 pool, i32 index);
void sound_pool_delete(CpuContext& ctx, u32 pool);

// A voice's volume, pitch factor or position (the address of three floats): stored in the voice
// and handed to each of its players that owns a channel. The handle operations and the voice's
// own direct routines share these. Inline: a vehicle's engine step puts all three every frame;
// only the hand-over to the players (guest calls, one per player with a channel) is out of line.
constexpr u32 SVOICE_MAX_PLAYERS = 4;  // root players and channel players a voice lists
void sound_voice_volume_to_players(CpuContext& ctx, u32 v, u32 count);
void sound_voice_pitch_to_players(CpuContext& ctx, u32 v, u32 count);
void sound_voice_position_to_players(CpuContext& ctx, u32 v, u32 count, u32 position);
inline void sound_voice_put_volume(CpuContext& ctx, u32 v, float volume) {
    set(v, svoice::volume, volume);
    if (const u32 n = get(v, svoice::channel_count); n != 0) sound_voice_volume_to_players(ctx, v, n);
}
inline void sound_voice_put_pitch(CpuContext& ctx, u32 v, float pitch) {
    set(v, svoice::pitch, pitch);
    if (const u32 n = get(v, svoice::channel_count); n != 0) sound_voice_pitch_to_players(ctx, v, n);
}
inline void sound_voice_put_position(CpuContext& ctx, u32 v, u32 position) {
    for (u32 i = 0; i < 12; i += 4) wr32(svoice::pos_x.at(v) + i, rd32(position + i));
    if (const u32 n = get(v, svoice::channel_count); n != 0) sound_voice_position_to_players(ctx, v, n, position);
}
// The voice record a handle names, or 0 while the manager is down (no pool or no table) and for a
// handle outside the pool's range 0 .. 127 (-1 among them). Inline: every handle operation starts
// here.
inline u32 sound_voice_of(i32 h) {
    const u32 table = entry::sound_voice_table.get();
    if (entry::sound_voice_pool.get() == 0 || table == 0 || h < 0 || h >= svoice::COUNT) return 0;
    return table + svoice::size * (u32)h;
}
// How far a voice carries: the largest far distance of its root players' definitions, times its
// distance scale (0 without root players). Inline for the engine step, which asks it every frame.
inline float sound_voice_far_reach(u32 v) {
    float best = 0.0f;
    for (u32 i = 0; i < SVOICE_MAX_PLAYERS; ++i) {
        const u32 p = rd32(svoice::roots.at(v) + 4 * i);
        if (p == 0) break;
        const u32 def = get(p, splayer::owner);
        const float d = (def != 0 ? get(def, sdef::far_distance) : 0.0f) * get(v, svoice::distance_scale);
        if (!(best >= d)) best = d;
    }
    return best;
}
