// The arc effects' records: one live arc, kept by the manager, and the arc definition the image
// holds. Shared by the manager (arc_effects.cpp) and the per-frame update with its bolt walk
// (bolts.cpp).
#pragma once
#include "game/math/geometry.h"
#include "game/toolkit/record.h"

namespace arc {
constexpr u32 MOST_ARCS = 32;
constexpr u32 SLOTS = 150;
constexpr u32 STYLES = 3;  // the style records every caller hands over
constexpr u32 NO_OBJECT = 999;
constexpr i32 FREE = -1;

constexpr Field<float, 0> length;        // reach ahead of the source; 0 for a targeted arc
constexpr Field<float, 4> life;          // seconds left; below 0 the arc ends
constexpr u32 PREV_SOURCE = 8;           // three floats each
constexpr u32 SOURCE = 20;
constexpr u32 END = 32;
constexpr Field<u32, 44> source_id;
constexpr Field<u32, 48> target_id;
constexpr Field<u32, 52> source_point;   // model point name hash; 0: the object's position
constexpr Field<i32, 56> light_handle;
constexpr Field<i32, 60> sound_channel;
constexpr Field<u32, 64> serial;
constexpr Field<float, 68> bolt_life;
constexpr Field<u8, 72> dead;
constexpr Field<u8, 73> follow_source;
constexpr Field<u8, 74> follow_end;
constexpr Field<u8, 75> style_count;
constexpr Field<u32, 76> styles;
constexpr Field<u32, 80> def;
constexpr u32 SLOTS_AT = 84;             // SLOTS registry serials
constexpr Field<u32, SLOTS_AT + 4 * SLOTS> slot_cursor;
constexpr Field<float, slot_cursor.offset + 4> bolt_timer;
constexpr Field<float, slot_cursor.offset + 8> fade_time;
constexpr Field<u32, slot_cursor.offset + 12> style_index;
constexpr u32 size = slot_cursor.offset + 16;
static_assert(fields_fit(size, length, life, source_id, target_id, source_point, light_handle, sound_channel, serial,
                         bolt_life, dead, follow_source, follow_end, style_count, styles, def, slot_cursor, bolt_timer,
                         fade_time, style_index));

inline u32 slot_at(u32 a, u32 i) { return a + SLOTS_AT + 4 * i; }
}  // namespace arc

// The image's arc definition.
namespace arcdef {
constexpr Field<float, 0> bolt_life;
constexpr Field<float, 4> extra_segment_life;
constexpr Field<float, 12> light_radius;
constexpr Field<float, 16> segment_length;
constexpr Field<float, 20> most_segments;
constexpr Field<float, 24> extra_bolt_life;
constexpr Field<float, 28> step_change;
constexpr Field<float, 32> jitter;
constexpr Field<float, 36> spread_radius;
constexpr Field<float, 40> spread_aspect;
constexpr Field<float, 44> lifetime;
constexpr Field<float, 48> fade_time;
constexpr Field<float, 52> fade_intensity;
constexpr Field<float, 56> first_bolt_delay;
constexpr Field<u8, 61> has_light;
constexpr Field<float, 64> fork_chance;
constexpr Field<u8, 68> bends;
constexpr u32 size = 72;
static_assert(fields_fit(size, bolt_life, extra_segment_life, light_radius, segment_length, most_segments,
                         extra_bolt_life, step_change, jitter, spread_radius, spread_aspect, lifetime, fade_time,
                         fade_intensity, first_bolt_delay, has_light, fork_chance, bends));
}  // namespace arcdef

// Shared by the manager and the update: a random fraction in [0, 1) from one generator state.
float arc_fraction(u32 rng_state);
// The live soldier with this id (999 or not found: 0).
u32 arc_soldier(u32 id);
// Places an arc's light at `centre` with `radius`, scaled by the definition's light radius when
// the arc has a definition (def not 0).
void arc_light_place(u32 light, u32 def, const Vec3& centre, float radius);
