// The animated model instance (320 bytes): the animation code builds and poses it; the mesh
// draws, which sit below the animation layer, read its definition, owner, opacity and value
// provider, so its view lives here where both reach it.
#pragma once
#include "game/toolkit/record.h"

namespace minst {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> self;
constexpr Field<u32, 8> word8;
constexpr Field<u8, 12> advance_first;
constexpr Field<u8, 13> pose_hooks;
constexpr Field<u32, 16> slots_used;
constexpr Field<u32, 20> def;          // the one definition slot
constexpr Field<u32, 24> own_boxes;
constexpr Field<u32, 28> own_box_bits;
constexpr Field<u32, 32> hide_bits;
constexpr Field<i32, 36> advance_stamp;
constexpr Field<i32, 40> event_stamp;
constexpr u32 layers = 44;             // tree of layers by key
constexpr u32 tracks = 80;             // tree of tracks by key
constexpr Field<u32, 116> root_layer;
constexpr Field<i32, 120> pose_request;
constexpr Field<i32, 124> pose_applied;
constexpr Field<i32, 128> pose_evaluated;
constexpr Field<u32, 132> nodes;       // attached nodes, next at node +8
constexpr Field<i32, 136> owner_id;
constexpr u32 push_vector = 140;
constexpr Field<float, 152> opacity;       // also handed on to attached children
constexpr Field<i32, 156> pass_word;      // passed through to the mesh draws
constexpr Field<u32, 160> callback_word;  // with its release routine; the mesh draws' value provider
constexpr Field<u32, 164> callback_release;
constexpr Field<u32, 168> word168;
constexpr u32 clock = 172;
constexpr u32 position = 188;
constexpr u32 rotation = 200;
constexpr Field<u16, 220> ground_code;
constexpr u32 ground_vector = 224;
constexpr Field<i32, 236> ground_word_a;
constexpr Field<i32, 240> ground_word_b;
constexpr Field<u32, 244> flags;
constexpr Field<u16, 244> flags_low;
constexpr Field<u32, 248> parent;
constexpr Field<u16, 252> zone_cache;
constexpr Field<i32, 280> zone_deadline;
constexpr Field<float, 284> zone_radius_sq;
constexpr Field<u32, 288> spatial_cache;
constexpr u32 sphere_centre = 292;
constexpr Field<float, 304> radius;
constexpr Field<u32, 308> sounds;
constexpr Field<i32, 312> visible_stamp;
constexpr Field<float, 316> sync_time;
constexpr u32 size = 320;
static_assert(fields_fit(size, vtable, self, word8, advance_first, pose_hooks, slots_used, def, own_boxes,
                         own_box_bits, hide_bits, advance_stamp, event_stamp, root_layer, pose_request,
                         pose_applied, pose_evaluated, nodes, owner_id, opacity, pass_word, callback_word,
                         callback_release, word168, ground_code, ground_word_a, ground_word_b, flags, parent,
                         zone_cache, zone_deadline, zone_radius_sq, spatial_cache, radius, sounds, visible_stamp,
                         sync_time));
}  // namespace minst
