// Shared parts of the effect-layer vertex buffer and the particle quad generators: the layout of
// a layer vertex, the room left in the current half, the walk over the selected views, the colour
// word and the checked image hook words.
#pragma once
#include "game/effects/render/entries.h"
#include "game/effects/emitter_records.h"
#include "game/engine/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/render/shapes.h"
#include "game/toolkit/toolkit.h"

namespace fxlayer {
constexpr u32 HALF_VERTICES = 6144;
constexpr u32 VERTEX_BYTES = 24;
constexpr u32 HALF_BYTES = HALF_VERTICES * VERTEX_BYTES;  // 0x24000
constexpr i32 TEXTURE_UNKNOWN = -2;

// One layer vertex: float u, v, an 8888 colour (red low), float x, y, z.
namespace vtx {
constexpr Field<float, 0> u;
constexpr Field<float, 4> v;
constexpr Field<u32, 8> colour;
constexpr Field<float, 12> x;
constexpr Field<float, 16> y;
constexpr Field<float, 20> z;
static_assert(fields_fit(VERTEX_BYTES, u, v, colour, x, y, z));
}  // namespace vtx

// Draw statistics words of the render-state block, grown after each view a generator draws.
constexpr u32 STAT_PRIMS = 96, STAT_VERTS = 104, STAT_BATCHES = 116;

// Particle-definition fields read by the generators and the driver.
namespace pd {
constexpr u32 COLOUR = 0, SIZE = 20, ROTATION = 40, SIZE_VAR = 60;
constexpr Field<i32, 80> mode;
constexpr Field<float, 84> life;
constexpr Field<float, 88> life_range;
constexpr Field<u32, 92> frame_count;
constexpr Field<float, 96> trail_time;
constexpr Field<float, 100> base_angle;
constexpr Field<u32, 108> angle_steps;
constexpr Field<float, 112> near_full;
constexpr Field<float, 116> near_gone;
constexpr Field<float, 120> far_full;
constexpr Field<float, 124> far_gone;
constexpr Field<float, 128> frame_rate;
constexpr Field<i32, 132> texture;
constexpr Field<u32, 136> frames;
constexpr Field<u32, 140> flags;
constexpr u32 FRAME_BYTES = 20;
constexpr u32 LIT = 0x1, STRETCHED = 0x2, RANDOM_ANGLE = 0x4, LOOP = 0x8, AT_RATE = 0x10, MIRROR = 0x100,
              TUMBLE = 0x200, RANDOM_SIGN = 0x400, AXES_12 = 0x1000, AXES_02 = 0x2000, AXES_01 = 0x4000,
              STEPPED_ANGLE = 0x8000, NEAR_FADE = 0x10000, RANDOM_LIFE = 0x20000, OWNER_SCALE = 0x40000,
              FAR_FADE = 0x100000, CROSS_FADE = 0x200000, GRID = 0x400000;
constexpr u32 EXTENDED = 0x75F307;  // any of these sends a definition to the extended generator
}  // namespace pd

// One texture frame of a particle definition: the rectangle's two corners, then the age it starts.
namespace pframe {
constexpr Field<float, 0> u1;
constexpr Field<float, 4> v1;
constexpr Field<float, 8> u2;
constexpr Field<float, 12> v2;
constexpr Field<float, 16> start;
static_assert(fields_fit(pd::FRAME_BYTES, u1, v1, u2, v2, start));
}  // namespace pframe

struct V3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(float s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 load3(u32 at) {
    const Vec3 v = vec3_at(at);
    return {v.x, v.y, v.z};
}
inline void store3(u32 at, V3 v) { vec3_put(at, Vec3{v.x, v.y, v.z}); }

// The half of the buffer that belongs to this frame, and the address of vertex `i` in it.
inline u32 half_base() { return entry::fxlayer_vertices + (entry::list_index.get() & 1u) * HALF_BYTES; }
inline u32 vertex_at(u32 i) { return half_base() + VERTEX_BYTES * i; }

// Whether `n` more vertices fit behind the write position of the current half.
inline bool room_for(u32 n) {
    const u32 w = entry::fxlayer_write_pos.get();
    return w <= HALF_VERTICES && n <= HALF_VERTICES - w;
}
// Counts `n` written vertices as written and pending.
inline void advance(u32 n) {
    entry::fxlayer_write_pos.set(entry::fxlayer_write_pos.get() + n);
    entry::fxlayer_pending.set(entry::fxlayer_pending.get() + n);
}

inline void put_vertex(u32 at, V3 p, float u, float v, u32 colour) {
    set(at, vtx::u, u);
    set(at, vtx::v, v);
    set(at, vtx::colour, colour);
    set(at, vtx::x, p.x);
    set(at, vtx::y, p.y);
    set(at, vtx::z, p.z);
}

// One channel in [0, one] scaled to its byte, rounded half away from zero (a NaN is 0).
inline i32 channel_byte(float x, float one, float scale, float half) {
    float c = x > 0.0f ? x : 0.0f;
    if (c > one) c = one;
    c *= scale;
    return f32_to_i32(c > 0.0f ? c + half : c - half);
}
// The colour word: alpha high, red low, built by adding the bytes without masking.
inline u32 pack_colour(float r, float g, float b, float a, float one, float scale, float half) {
    u32 w = (u32)channel_byte(a, one, scale, half);
    w = w * 256u + (u32)channel_byte(b, one, scale, half);
    w = w * 256u + (u32)channel_byte(g, one, scale, half);
    return w * 256u + (u32)channel_byte(r, one, scale, half);
}

// Views a generator draws for `mask`: the ones below the view count (and the four records) whose
// bit is set.
inline u32 view_limit() {
    const u32 n = entry::view_count.get();
    return n < rctx::VIEWS ? n : rctx::VIEWS;
}
inline u32 selected_views(u8 mask) {
    u32 n = 0;
    for (u32 i = 0; i < view_limit(); ++i) n += (mask >> i) & 1u;
    return n;
}
// How many of `count` 32-byte particles lie inside guest memory.
inline u32 particles_in_memory(u32 parts, u32 count) { return guest_clip_len(parts, (u64)count * 32u) / 32u; }

// Makes view `i` current the way the game's draw loops do.
inline void make_current(u32 i) {
    entry::view_current.set(render_ctx_record(i));
    entry::view_index.set(i);
    entry::view_dirty.set(1);
    entry::view_select_bit.set((u8)(1u << i));
}
// Runs `body(camera position)` once per selected view, with that view current.
template <typename F>
void for_each_view(u8 mask, F body) {
    for (u32 i = 0; i < view_limit(); ++i) {
        if (((mask >> i) & 1u) == 0) continue;
        if (i != entry::view_index.get()) make_current(i);
        body(load3(entry::view_current.get()));
    }
}
inline void count_stats(u32 particles) {
    const u32 block = entry::render_state_block;
    wr32(block + STAT_PRIMS, rd32(block + STAT_PRIMS) + 4 * particles);
    wr32(block + STAT_VERTS, rd32(block + STAT_VERTS) + 4 * particles);
    wr32(block + STAT_BATCHES, rd32(block + STAT_BATCHES) + particles);
}
}  // namespace fxlayer
