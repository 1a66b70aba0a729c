// Screen fade, the level's weather colour and the tables of the 16-entry gradient noise. The
// fade's alpha follows the elapsed share of its time and pass 5 covers the screen with its
// colour; the weather colour is kept as three fractions for the tint hook of pass 0; the noise
// tables (a shuffled permutation and unit-length random gradients, both repeated past the end
// so that a neighbour index needs no wrap) serve the one-dimensional noise here and the
// three-dimensional noise of the particle turbulence.
#include <cmath>
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/render/shapes.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 FADE_OFF = 0, FADE_TO = 1, FADE_BACK = 2;
constexpr u32 RGB_MASK = 0x00FFFFFFu;
constexpr u32 NOISE_SIZE = 16, NOISE_REPEAT = 18;
constexpr u32 GRADIENT_BYTES = 12;
// The gradient draw normally needs a handful of tries; image constants that leave no accepted
// length would loop for ever, so the search gives up after this many and takes a fixed vector.
constexpr u32 GRADIENT_TRIES = 1u << 16;

float round_away(float a, float half) { return a > 0.0f ? a + half : a - half; }

void fade_start(u32 mode, u32 colour, float seconds) {
    entry::fade_mode.set(mode);
    entry::fade_duration.set(seconds);
    entry::fade_remaining.set(seconds);
    entry::fade_alpha_max.set(u32_to_f32(colour >> 24));
    entry::fade_colour.set(mode == FADE_TO ? (colour & RGB_MASK) : colour);
}

void fade_update() {
    const u32 mode = entry::fade_mode.get();
    if (mode == FADE_OFF) return;
    float remaining = entry::fade_remaining.get() - entry::game_delta.get();
    entry::fade_remaining.set(remaining);
    if (remaining <= 0.0f) {
        if (mode == FADE_BACK) {
            entry::fade_mode.set(FADE_OFF);
            return;
        }
        if (mode == FADE_TO) {
            remaining = 0.0f;
            entry::fade_remaining.set(0.0f);
        }
    }
    const u32 rgb = entry::fade_colour.get() & RGB_MASK;
    const float duration = entry::fade_duration.get();
    const float full = entry::fade_full_fraction.get();
    float f;
    if (duration != 0.0f)
        f = mode == FADE_BACK ? remaining / duration : full - remaining / duration;
    else
        f = mode == FADE_BACK ? 0.0f : full;
    const i32 a = f32_to_i32(round_away(f * entry::fade_alpha_max.get(), entry::fade_round_half.get()));
    entry::fade_colour.set(guest_sll((u32)a, 24) | rgb);
}

i32 quantise(float c, float scale, float half) { return f32_to_i32(round_away(c * scale, half)); }

void set_weather_colour(u32 rgba) {
    const float k = entry::weather_to_byte.get(), h = entry::weather_round_half.get();
    const i32 alpha = quantise(get(rgba, rgbaf::a), k, h);
    const i32 red = quantise(get(rgba, rgbaf::r), k, h);
    const i32 green = quantise(get(rgba, rgbaf::g), k, h);
    const i32 blue = quantise(get(rgba, rgbaf::b), k, h);
    // Packed without masking, as the game does: an out-of-range channel spills into its neighbour.
    const u32 packed = (u32)guest_add_i32(
        guest_mul_i32(guest_add_i32(guest_mul_i32(guest_add_i32(guest_mul_i32(alpha, 256), red), 256), green), 256),
        blue);
    const float back = entry::weather_from_byte.get();
    const u32 out = entry::weather_colour;
    set(out, rgbf::r, u32_to_f32((packed >> 16) & 0xFFu) * back);
    set(out, rgbf::g, u32_to_f32((packed >> 8) & 0xFFu) * back);
    set(out, rgbf::b, u32_to_f32(packed & 0xFFu) * back);
}

u32 perm_at(u32 i) { return entry::noise_perm + 4u * i; }
u32 grad_at(u32 i) { return entry::noise_grad + GRADIENT_BYTES * i; }

float candidate_component(float low, float scale) {
    const u32 r = game_rng_draw(entry::rng_main);
    return low + 2.0f * u32_to_f32(r) * scale;
}

void draw_gradient(u32 out) {
    const float low = entry::noise_cand_low.get(), scale = entry::noise_cand_scale.get();
    const float len_max = entry::noise_len_max.get(), len_min = entry::noise_len_sq_min.get();
    for (u32 tries = 0; tries < GRADIENT_TRIES; ++tries) {
        const float x = candidate_component(low, scale);
        const float y = candidate_component(low, scale);
        const float z = candidate_component(low, scale);
        const float sq = x * x + y * y + z * z;
        if (sq > len_max || sq < len_min) continue;
        const float k = len_max / std::sqrt(sq);
        vec3_put(out, Vec3{x * k, y * k, z * k});
        return;
    }
    log_printf("noise_init: no gradient of an accepted length after %u draws; using a fixed one", GRADIENT_TRIES);
    vec3_put(out, Vec3{len_max, 0.0f, 0.0f});
}

void build_noise_tables() {
    if (entry::noise_ready.get() != 0) return;
    entry::noise_ready.set(1);
    for (u32 i = 0; i < NOISE_SIZE; ++i) {
        wr32(perm_at(i), i);
        draw_gradient(grad_at(i));
    }
    for (u32 k = NOISE_SIZE - 1; k >= 1; --k) {
        const u32 j = game_rng_draw(entry::rng_main) & (NOISE_SIZE - 1);
        const u32 a = rd32(perm_at(k)), b = rd32(perm_at(j));
        wr32(perm_at(k), b);
        wr32(perm_at(j), a);
    }
    for (u32 k = 0; k < NOISE_REPEAT; ++k) {
        wr32(perm_at(NOISE_SIZE + k), rd32(perm_at(k)));
        for (u32 w = 0; w < GRADIENT_BYTES; w += 4) wr32(grad_at(NOISE_SIZE + k) + w, rd32(grad_at(k) + w));
    }
}

// The lattice slot's gradient x component; the permutation holds 0..15, and the masked reads
// keep a damaged table inside guest memory.
float gradient_x(u32 slot) { return rdf(grad_at(rd32(perm_at(slot)))); }

float noise_value(u32 derivative, float x) {
    const float t = x + entry::noise_offset_1d.get();
    const i32 i = f32_to_i32(t);
    const float f = t - i32_to_f32(i);
    const u32 b = (u32)i & (NOISE_SIZE - 1);
    const float g0 = gradient_x(b), g1 = gradient_x(b + 1);
    const float c1 = entry::noise1_c1.get(), c9 = entry::noise1_c9.get(), c8 = entry::noise1_c8.get();
    const float c6 = entry::noise1_c6.get(), c15 = entry::noise1_c15.get(), c3 = entry::noise1_c3.get();
    const float f2 = f * f, f3 = f2 * f;
    if (derivative != 0) wrf(derivative, g0 * (c1 - c9 * f2 + c8 * f3) - g1 * (c6 * f - c15 * f2 + c8 * f3));
    const float u = f * g0, v = (f - c1) * g1;
    const float s = f2 * (c3 - 2.0f * f);
    return u + (v - u) * s;
}

void env_words_reset() {
    const u32 value = entry::overlay_env_value.get();
    for (u32 i = 0; i < 4; ++i) wr32(entry::overlay_env_words + 4 * i, value);
}

void overlay_reset(CpuContext& ctx) {
    gcall<entry::screen_fade_cancel>(ctx);
    gcall<entry::overlay_env_words_reset>(ctx);
}
}  // namespace

// a0 mode (1 towards the colour, 2 back from it), a1 colour 0xAARRGGBB, f12 seconds. The second
// label lies inside the routine and is never entered from outside.
GUEST_REGION(screen_fade_start, 0x0892A070, 0x0892A0AC) {
    switch (GUEST_LABEL(screen_fade_start)) {
    case screen_fade_start_label::at_0892A070:
        fade_start(ctx.a0(), ctx.a1(), ctx.getf(12));
        break;
    // The join after the alpha conversion: which registers carry the routine's working values there is not
    // known, so entering it is fatal.
    case screen_fade_start_label::at_0892A0AC:
        region_label_fatal(ctx, entry::screen_fade_start, entry);
    }
}

GUEST_FUNCTION(screen_fade_cancel, 0x0892A0E4) { entry::fade_mode.set(FADE_OFF); }

GUEST_FUNCTION(screen_fade_init, 0x0892A0F0) {
    gcall<entry::screen_overlay_reset>(ctx);
    gcall<entry::screen_overlay_enabled>(ctx);
    gcall<entry::overlay_init_hook>(ctx);
}

GUEST_FUNCTION(screen_fade_shutdown, 0x0892A1D8) {
    gcall<entry::screen_overlay_reset>(ctx);
    gcall<entry::screen_overlay_shutdown_hook>(ctx);
}

GUEST_FUNCTION(screen_overlay_reset, 0x0892A1B4) { overlay_reset(ctx); }
GUEST_FUNCTION(overlay_env_words_reset, 0x0892A378) { env_words_reset(); }
// The answer is not looked at.
GUEST_FUNCTION(screen_overlay_enabled, 0x0892A35C) { gcall<entry::overlay_is_enabled>(ctx); }
GUEST_FUNCTION(screen_overlay_shutdown_hook, 0x0892A3A8) { gcall<entry::overlay_shutdown_hook>(ctx); }
GUEST_FUNCTION(screen_overlay_update, 0x0892A1FC) { gcall<entry::screen_fade_update>(ctx); }

// One frame of the fade; the later labels are join points inside the routine.
GUEST_REGION(screen_fade_update, 0x0892A218, 0x0892A26C, 0x0892A2BC, 0x0892A2EC, 0x0892A308) {
    switch (GUEST_LABEL(screen_fade_update)) {
    case screen_fade_update_label::at_0892A218:
        fade_update();
        break;
    // Join points of the branches: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case screen_fade_update_label::at_0892A26C:
    case screen_fade_update_label::at_0892A2BC:
    case screen_fade_update_label::at_0892A2EC:
    case screen_fade_update_label::at_0892A308:
        region_label_fatal(ctx, entry::screen_fade_update, entry);
    }
}

GUEST_REGION(screen_fade_draw, 0x0892A180, 0x0892A19C) {
    switch (GUEST_LABEL(screen_fade_draw)) {
    case screen_fade_draw_label::at_0892A180:
        if (entry::fade_mode.get() != FADE_OFF) gcall<entry::fx_screen_overlay_draw>(ctx, entry::fade_colour.get());
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case screen_fade_draw_label::at_0892A19C:
        region_label_fatal(ctx, entry::screen_fade_draw, entry);
    }
}

GUEST_REGION(weather_tint_draw_if_enabled, 0x0892A11C, 0x0892A134) {
    switch (GUEST_LABEL(weather_tint_draw_if_enabled)) {
    case weather_tint_draw_if_enabled_label::at_0892A11C:
        if (entry::weather_tint_switch.get() != 0) gcall<entry::weather_tint_draw>(ctx);
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case weather_tint_draw_if_enabled_label::at_0892A134:
        region_label_fatal(ctx, entry::weather_tint_draw_if_enabled, entry);
    }
}

GUEST_REGION(weather_tint_draw, 0x0892A3C4, 0x0892A3F0) {
    switch (GUEST_LABEL(weather_tint_draw)) {
    case weather_tint_draw_label::at_0892A3C4:
        if (!(entry::weather_level.get() < entry::weather_level_threshold.get()))
            gcall<entry::overlay_pass_hook>(ctx, rdf(entry::weather_colour), rdf(entry::weather_colour + 4),
                                            rdf(entry::weather_colour + 8));
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case weather_tint_draw_label::at_0892A3F0:
        region_label_fatal(ctx, entry::weather_tint_draw, entry);
    }
}

GUEST_REGION(overlay_hook_draw_if_enabled, 0x0892A14C, 0x0892A168) {
    switch (GUEST_LABEL(overlay_hook_draw_if_enabled)) {
    case overlay_hook_draw_if_enabled_label::at_0892A14C:
        if (entry::overlay_hook_switch.get() != 0) gcall<entry::overlay_draw_hook>(ctx, (u32)entry::overlay_hook_arg.get());
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case overlay_hook_draw_if_enabled_label::at_0892A168:
        region_label_fatal(ctx, entry::overlay_hook_draw_if_enabled, entry);
    }
}

// f12 level. The chunk reader hands the level over in f12 (the first float argument).
GUEST_FUNCTION(weather_set_level, 0x0892A410) { entry::weather_level.set(ctx.getf(12)); }

// a0 four floats (red, green, blue, alpha as fractions). The later labels follow each conversion.
GUEST_REGION(weather_set_colour, 0x0892A41C, 0x0892A448, 0x0892A478, 0x0892A4AC, 0x0892A4E0, 0x0892A508, 0x0892A530, 0x0892A550) {
    switch (GUEST_LABEL(weather_set_colour)) {
    case weather_set_colour_label::at_0892A41C:
        set_weather_colour(ctx.a0());
        break;
    // Join points after each colour conversion: which registers carry the routine's working values there is not
    // known, so entering one is fatal.
    case weather_set_colour_label::at_0892A448:
    case weather_set_colour_label::at_0892A478:
    case weather_set_colour_label::at_0892A4AC:
    case weather_set_colour_label::at_0892A4E0:
    case weather_set_colour_label::at_0892A508:
    case weather_set_colour_label::at_0892A530:
    case weather_set_colour_label::at_0892A550:
        region_label_fatal(ctx, entry::weather_set_colour, entry);
    }
}

GUEST_FUNCTION(noise_init, 0x0892A5E4) { build_noise_tables(); }

// a0 derivative out (or 0), f12 x: f0 the noise value.
GUEST_FUNCTION(noise_1d, 0x0892A804) { ctx.setf(0, noise_value(ctx.a0(), ctx.getf(12))); }

// The file's static set-up: one initialiser with nothing to build, and one that stores the
// three colour constants (nothing reads them); each runs once at start-up through its wrapper.
GUEST_FUNCTION(screen_overlay_static_noop, 0x0892AE04) {}
GUEST_FUNCTION(screen_overlay_static_noop_entry, 0x0892AE0C) { gcall<entry::screen_overlay_static_noop>(ctx, 1u, 0xFFFFu); }

GUEST_FUNCTION(screen_overlay_static_init, 0x0892AE2C) {
    if (ctx.a0() != 1 || ctx.a1() != 0xFFFFu) return;
    const float k = entry::overlay_static_scale.get();
    const float colours[3][4] = {{80.0f, 108.0f, 179.0f, 255.0f}, {179.0f, 47.0f, 47.0f, 255.0f},
                                 {255.0f, 255.0f, 255.0f, 255.0f}};
    for (u32 c = 0; c < 3; ++c)
        for (u32 i = 0; i < 4; ++i) wrf(entry::overlay_colour_consts + 16 * c + 4 * i, colours[c][i] * k);
}
GUEST_FUNCTION(screen_overlay_static_init_entry, 0x0892AEEC) { gcall<entry::screen_overlay_static_init>(ctx, 1u, 0xFFFFu); }
