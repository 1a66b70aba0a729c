// Camera-facing point sprites as GE sprite primitives: a fixed array of 512 vertices, two per
// sprite, filled during a frame and rewound when the next frame starts. Sprites that share a
// texture go to the GE in one draw; vertices already handed over are never written again in the
// same frame, and sprites that do not fit are dropped.
#include <cmath>
#include "game/effects/render/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/engine/fog_settings.h"
#include "game/sdk/gelib.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 CAPACITY = 512;
constexpr u32 VERTEX_BYTES = 20;
constexpr u32 PRIM_SPRITES = 6;
constexpr u32 VTYPE = 0x19D;  // 8-bit texture coordinates, 8888 colour, float position
constexpr i32 DRAW_MODE = 5;
constexpr u32 RENDER_MODE = 2;
constexpr u8 UV_FAR = 128;  // 1.0 in 8-bit texture coordinates

namespace svtx {
constexpr Field<u8, 0> u;
constexpr Field<u8, 1> v;
constexpr Field<u32, 4> colour;
constexpr u32 POSITION = 8;
static_assert(fields_fit(VERTEX_BYTES, u, v, colour));
}  // namespace svtx

u32 vertex_at(u32 k) { return entry::sprite_vertices + VERTEX_BYTES * k; }

void write_vertex(u32 k, u8 uv, u32 colour, const float p[3]) {
    const u32 a = vertex_at(k);
    set(a, svtx::u, uv);
    set(a, svtx::v, uv);
    set(a, svtx::colour, colour);
    for (u32 i = 0; i < 3; ++i) wrf(a + svtx::POSITION + 4 * i, p[i]);
}

// How bright the sprite is drawn, from its distance to the camera and, with the facing fade,
// from the angle between its normal and the direction to the camera.
float brightness(u32 view, u32 rec, u32 flags) {
    float d_vec[3];
    for (u32 i = 0; i < 3; ++i) d_vec[i] = rdf(view + 4 * i) - rdf(rec + sprec::POSITION + 4 * i);
    const float d = std::sqrt(std::fabs(d_vec[0] * d_vec[0] + d_vec[1] * d_vec[1] + d_vec[2] * d_vec[2]));
    float k = entry::sprite_plain_brightness.get();
    if ((flags & sprec::FACING_FADE) != 0) {
        if (!(d > 0.0f)) {
            k = 0.0f;
        } else {
            float dot = 0.0f;
            for (u32 i = 0; i < 3; ++i) dot += d_vec[i] * rdf(rec + sprec::NORMAL + 4 * i);
            const float c = dot / d;
            k = c < 0.0f ? entry::sprite_facing_base.get() : entry::sprite_facing_base.get() + c * entry::sprite_facing_scale.get();
        }
    }
    if ((flags & sprec::NO_DISTANCE_LIMIT) == 0) {
        const float e = d - entry::sprite_fade_start.get();
        if (e > 0.0f) k = k * (entry::sprite_fade_one.get() - e * entry::sprite_fade_rate.get());
    }
    return k;
}

// A colour channel in byte units scaled and rounded away from zero, then truncated as the
// guest's conversion does (out-of-range values saturate).
u32 channel(float value, float k) {
    float x = value * k;
    const float r = entry::sprite_round_half.get();
    x = x > 0.0f ? x + r : x - r;
    return (u32)f32_to_i32(x);
}
}  // namespace

// The sprite render state (through the device's cached setters), then a rewind when the frame
// counter moved on. The further labels are resume points of the state steps; nothing outside
// enters them.
GUEST_REGION(sprite_buffer_begin, 0x08954A04, 0x08954A38, 0x08954A5C, 0x08954A8C) {
    switch (GUEST_LABEL(sprite_buffer_begin)) {
    case sprite_buffer_begin_label::at_08954A04: {
        const u32 rs = entry::render_state_block;
        if (get(entry::fog_settings, fog::on) != 0) gcall<entry::gelib_disable>(ctx, ge_state::FOG);
        gcall<entry::gfx_set_fragment_double>(ctx, 0u);
        if (get(rs, rsb::cull_mode) != 0) gcall<entry::gfx_set_cull_mode>(ctx, rs, 0u);
        if (get(rs, rsb::depth_test) != 1) gcall<entry::gfx_set_depth_test>(ctx, rs, 1u);
        if (get(rs, rsb::depth_write) != 0) gcall<entry::gfx_set_depth_write>(ctx, rs, 0u);
        if (get(rs, rsb::draw_mode) != DRAW_MODE) gcall<entry::gfx_set_draw_mode>(ctx, rs, (u32)DRAW_MODE);
        if (!(get(rs, rsb::alpha_test) == 1 && get(rs, rsb::alpha_tag) == rsb::ALPHA_TAG_DEFAULT)) {
            set(rs, rsb::alpha_tag, rsb::ALPHA_TAG_DEFAULT);
            gcall<entry::gfx_set_alpha_test>(ctx, rs, 1u);
        }
        gcall<entry::gfx_set_light_count>(ctx, 0u);
        gcall<entry::gfx_set_lighting>(ctx, 0u);
        gcall<entry::gfx_set_render_mode>(ctx, RENDER_MODE, 0xFFFFFFFFu);
        const u32 frame = entry::frame_count.get();
        if (frame != entry::sprite_buffer_frame.get()) {
            entry::sprite_buffer_frame.set(frame);
            entry::sprite_buffer_count.set(0);
            entry::sprite_buffer_flushed.set(0);
        }
        entry::sprite_buffer_texture.set(-1);
        break;
    }
    // Continuation points of the render-state steps: which step each one resumes and what the registers hold
    // there is not known, so entering one is fatal.
    case sprite_buffer_begin_label::at_08954A38:
    case sprite_buffer_begin_label::at_08954A5C:
    case sprite_buffer_begin_label::at_08954A8C:
        region_label_fatal(ctx, entry::sprite_buffer_begin, entry);
    }
}

// Hands the vertices written since the last draw to the GE. Counts outside the array (only
// possible from corrupt globals) draw nothing.
GUEST_FUNCTION(sprite_buffer_flush, 0x08954B24) {
    const u32 count = entry::sprite_buffer_count.get(), done = entry::sprite_buffer_flushed.get();
    if (count == 0 || count == done) return;
    if (count > CAPACITY || done > count) return;
    const u32 first = vertex_at(done), n = count - done;
    gsyscall<sys::sceKernelDcacheWritebackRange>(ctx, first, VERTEX_BYTES * n);
    gcall<entry::matlib_draw_array>(ctx, PRIM_SPRITES, VTYPE, n & 0xFFFFu, 0u, first);
    entry::sprite_buffer_flushed.set(count);
}

GUEST_FUNCTION(sprite_buffer_end, 0x08954FC4) { gcall<entry::sprite_buffer_flush>(ctx); }

// a0 = sprite record, a1 = view mask (not used). The further labels lie inside the colour
// conversion; nothing outside enters them.
GUEST_REGION(sprite_buffer_add, 0x08954BD4, 0x08954E6C, 0x08954ED8, 0x08954EFC, 0x08954F30) {
    switch (GUEST_LABEL(sprite_buffer_add)) {
    case sprite_buffer_add_label::at_08954BD4: {
        const u32 rec = ctx.a0();
        const u32 count = entry::sprite_buffer_count.get();
        if (count + 2 > CAPACITY) break;  // full (or a count gone odd): the sprite is dropped
        const i32 texture = get(rec, sprec::texture);
        if (texture != entry::sprite_buffer_texture.get()) {
            gcall<entry::sprite_buffer_flush>(ctx);
            gcall<entry::gfx_bind_texture>(ctx, (u32)texture);
            entry::sprite_buffer_texture.set(texture);
        }
        if (entry::view_count.get() != 0 && entry::view_index.get() != 0) {
            entry::view_current.set(render_ctx_record(0));
            entry::view_dirty.set(1);
            entry::view_index.set(0);
            entry::view_select_bit.set(1);
        }
        gcall<entry::gfx_apply_view>(ctx);
        const u32 view = render_ctx_current();
        const float s = get(rec, sprec::half_size);
        float a[3], b[3], lo[3], hi[3];
        for (u32 i = 0; i < 3; ++i) {
            a[i] = s * rdf(view + rctx::rot(i, 0));
            b[i] = s * rdf(view + rctx::rot(i, 1));
            const float p = rdf(rec + sprec::POSITION + 4 * i);
            lo[i] = p - a[i] - b[i];
            hi[i] = p + a[i] + b[i];
        }
        const float k = brightness(view, rec, get(rec, sprec::flags));
        const u32 red = channel(rdf(rec + sprec::COLOUR), k), green = channel(rdf(rec + sprec::COLOUR + 4), k),
                  blue = channel(rdf(rec + sprec::COLOUR + 8), k);
        const u32 colour = 0xFF000000u + red + green * 256u + blue * 65536u;
        write_vertex(count, 0, colour, lo);
        write_vertex(count + 1, UV_FAR, colour, hi);
        entry::sprite_buffer_count.set(count + 2);
        break;
    }
    // Continuation points of the colour conversion: which registers carry the routine's working values there is
    // not known, so entering one is fatal.
    case sprite_buffer_add_label::at_08954E6C:
    case sprite_buffer_add_label::at_08954ED8:
    case sprite_buffer_add_label::at_08954EFC:
    case sprite_buffer_add_label::at_08954F30:
        region_label_fatal(ctx, entry::sprite_buffer_add, entry);
    }
}

GUEST_FUNCTION(sprite_buffer_module_init, 0x089549F4) {}
GUEST_FUNCTION(sprite_buffer_module_shutdown, 0x089549FC) {}
GUEST_FUNCTION(sprite_vertex_construct, 0x08BC96A4) {}

// The vertices need no set-up: their constructor is empty, run over each in order.
GUEST_FUNCTION(sprite_buffer_static_init, 0x08954FE0) {
    if (ctx.a0() != 1 || ctx.a1() != 0xFFFF) return;
    for (u32 k = 0; k < CAPACITY; ++k) gcall<entry::sprite_vertex_construct>(ctx, vertex_at(k));
}
GUEST_FUNCTION(sprite_buffer_static_init_entry, 0x08955048) { gcall<entry::sprite_buffer_static_init>(ctx, 1u, 0xFFFFu); }
