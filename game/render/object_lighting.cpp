// Object lighting: the light block the spatial cache fills for the object about to be drawn
// (one level and one direction per colour channel) becomes three directional GE lights, each
// lighting one channel, and an ambient colour carrying the levels and the object's opacity.
#include <cmath>
#include "game/toolkit/toolkit.h"
#include "game/math/geometry.h"
#include "game/render/device.h"
#include "game/render/render_context.h"
#include "game/sdk/gelib.h"

namespace {
// Turns each channel's record into a unit direction, a strength (the stored vector's length) and a
// level, then packs these into light colours and one ambient word. The lighting mode decides how
// strength and level are shared between the two. Colours go to the GE first, then the directions,
// turned into view space unless the caller keeps them, and last the switches that put the lights
// to use.
constexpr u32 CHANNELS = lblock::CHANNELS;
constexpr u32 LIGHT_DIFFUSE = 2, LIGHT_DIRECTIONAL = 0;
constexpr u32 RENDER_MODE_LIT = 1;

i32 clamp_byte(i32 v) { return v <= 0 ? 0 : v >= 255 ? 255 : v; }
// Caps from above only: a negative level passes through unchanged.
float at_most(float v, float limit) { return limit < v ? limit : v; }
}  // namespace

// a0 keep-directions (low byte), f12 opacity.
GUEST_FUNCTION(gfx_apply_object_lighting, 0x0894309C) {
    const bool keep_directions = (u8)ctx.a0() != 0;
    const float opacity = ctx.getf(12);
    const float max = entry::light_level_max.get(), scale = entry::light_level_scale.get();
    const float bias = entry::light_alpha_bias.get();
    float dir[CHANNELS][3];
    i32 strength[CHANNELS], level[CHANNELS];
    for (u32 c = 0; c < CHANNELS; ++c) {
        const u32 e = entry::light_block + lblock::size * c;
        const Vec3 d = vec3_at(e + lblock::DIRECTION);
        float v[3] = {d.x, d.y, d.z};
        const float q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        const float len = std::sqrt(q);
        // A zero vector stays zero instead of being divided by its length, and its strength
        // becomes 0.
        if (q != 0.0f)
            for (float& x : v) x = x / len;
        for (u32 i = 0; i < 3; ++i) dir[c][i] = v[i];
        // The vector carries both values: (3, 0, 4) gives direction (0.6, 0, 0.8) and strength
        // scale * min(5, max).
        strength[c] = f32_to_i32(scale * at_most(q != 0.0f ? len : 0.0f, max));
        level[c] = f32_to_i32(scale * at_most(get(e, lblock::level), max));
    }
    const float a = scale * opacity;
    // The bias moves the value away from zero before the integer conversion; strengths and levels
    // get none.
    const u32 alpha = (u32)f32_to_i32(a > 0.0f ? a + bias : a - bias);

    u32 light[CHANNELS], ambient = 0;
    if (entry::lighting_mode.get() == 0) {
        // Channel c occupies byte c, so strength 200 in channel 1 gives 0x0000C800 and that light
        // adds to no other channel.
        for (u32 c = 0; c < CHANNELS; ++c) light[c] = guest_sll((u32)strength[c], 8 * c);
        ambient = (u32)guest_add_i32(guest_add_i32(guest_add_i32(level[0], (i32)guest_sll((u32)level[1], 8)),
                                                   (i32)guest_sll((u32)level[2], 16)),
                                     (i32)guest_sll(alpha, 24));
    } else {
        // Centred form: a face towards a light gets level + strength, one facing away level - strength.
        for (u32 c = 0; c < CHANNELS; ++c) {
            // Level 100 with strength 180 gives a light of 255 (from 280) and an ambient of 0
            // (from -80). Clamping keeps each value in its own byte, which the OR below relies on.
            light[c] = (u32)clamp_byte(guest_add_i32(level[c], strength[c])) << (8 * c);
            ambient |= (u32)clamp_byte(guest_add_i32(level[c], -strength[c])) << (8 * c);
        }
        ambient |= guest_sll(alpha, 24);
    }
    for (u32 c = 0; c < CHANNELS; ++c) gcall<entry::gelib_light_color>(ctx, c, LIGHT_DIFFUSE, light[c]);
    // Only the ambient is skipped when unchanged. Code that sends another ambient must update this
    // cache too, or a needed send is dropped here.
    if (ambient != entry::ambient_cache.get()) {
        entry::ambient_cache.set(ambient);
        gcall<entry::gelib_ambient>(ctx, ambient);
    }

    GuestFrame frame(ctx, 12);
    const u32 vec = frame.at(0);
    const u32 view = render_ctx_current();
    for (u32 c = 0; c < CHANNELS; ++c) {
        float d[3] = {dir[c][0], dir[c][1], dir[c][2]};
        // Dotting with the rotation's columns takes the direction from world to view axes, then y
        // and z change sign: under an identity camera (0, 0.6, 0.8) becomes (0, -0.6, -0.8).
        if (!keep_directions) {
            float u[3];
            for (u32 i = 0; i < 3; ++i)
                u[i] = d[0] * rdf(view + rctx::rot(0, i)) + d[1] * rdf(view + rctx::rot(1, i)) + d[2] * rdf(view + rctx::rot(2, i));
            d[0] = u[0];
            d[1] = -u[1];
            d[2] = -u[2];
        }
        for (u32 i = 0; i < 3; ++i) wrf(vec + 4 * i, d[i]);
        gcall<entry::gelib_light>(ctx, c, LIGHT_DIRECTIONAL, LIGHT_DIFFUSE, vec);
    }
    gcall<entry::gfx_set_lighting>(ctx, 1u);
    gcall<entry::gfx_set_light_count>(ctx, 3u);
    gcall<entry::gfx_set_render_mode>(ctx, RENDER_MODE_LIT, 0xFFFFFFFFu);
}
