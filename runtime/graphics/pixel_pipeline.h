// The per-pixel pipeline as an inline template: the rasteriser instantiates it once per
// combination of the state bits that decide which stages exist at all (clear mode, depth test,
// texturing, fast write), so its inner loops carry no tests for stages a job never uses.
#pragma once
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/colour.h"
#include "runtime/graphics/ge_state.h"
#include "runtime/graphics/raster_internal.h"

namespace pixel {

constexpr u32 F_CLEAR = 1, F_DEPTH = 2, F_TEX = 4, F_FAST = 8, F_COUNT = 16;

// Pipeline variant of a state; clear mode replaces every other stage.
inline u32 flags_of(const GeDrawState& st) {
    if (st.clear_mode & 1) return F_CLEAR;
    return (st.depth_test ? F_DEPTH : 0) | (st.texture ? F_TEX : 0) | (st.fast_write ? F_FAST : 0);
}

// Product of two 0-255 values, rounded.
inline u32 mul8(u32 p, u32 q) {
    const u32 m = p * q;
    return (m + (m >> 8) + 1) >> 8;
}

inline bool compare(u32 func, u32 f, u32 r) {
    switch (func & 7) {
        case 0: return false;
        case 1: return true;
        case 2: return f == r;
        case 3: return f != r;
        case 4: return f < r;
        case 5: return f <= r;
        case 6: return f > r;
        default: return f >= r;
    }
}

[[gnu::always_inline]] inline u32 read_colour(u32 fmt, u32 addr) {
    return fmt == 3 ? rd32(addr) : rgb16_to_rgba(fmt, rd16(addr));
}

[[gnu::always_inline]] inline void write_colour(u32 fmt, u32 addr, u32 v) {
    switch (fmt) {
        case 0: wr16(addr, (u16)rgba_to_rgb565(v)); break;
        case 1: wr16(addr, (u16)rgba_to_rgba5551(v)); break;
        case 2: wr16(addr, (u16)rgba_to_rgba4444(v)); break;
        default: wr32(addr, v); break;
    }
}

// Factor of the blend equation for source (is_src) or destination, by selector.
inline u32 blend_factor(u32 sel, u32 other_c, u32 a, u32 da, u32 fix_c) {
    switch (sel) {
        case 0: return other_c;
        case 1: return 255 - other_c;
        case 2: return a;
        case 3: return 255 - a;
        case 4: return da;
        case 5: return 255 - da;
        case 6: return 2 * a;
        case 7: return 2 * (255 - a);
        case 8: return 2 * da;
        case 9: return 2 * (255 - da);
        default: return fix_c;
    }
}

// Blended colour (alpha byte 0) from fragment colour s with alpha a over destination d, for
// any factors and equation.
[[gnu::noinline]] inline u32 blend_general(const GeDrawState& st, u32 s, u32 a, u32 d) {
    const u32 da = d >> 24;
    u32 out = 0;
    for (u32 sh = 0; sh < 24; sh += 8) {
        const u32 sc = (s >> sh) & 0xFF, dc = (d >> sh) & 0xFF;
        const u32 sf = blend_factor(st.blend_src & 15, dc, a, da, (st.blend_fix_a >> sh) & 0xFF);
        const u32 df = blend_factor(st.blend_dst & 15, sc, a, da, (st.blend_fix_b >> sh) & 0xFF);
        const int S = (int)mul8(sf, sc), D = (int)mul8(df, dc);
        int c;
        switch (st.blend_op & 7) {
            case 0: c = S + D; break;
            case 1: c = S - D; break;
            case 2: c = D - S; break;
            case 3: c = (int)(sc < dc ? sc : dc); break;
            case 4: c = (int)(sc > dc ? sc : dc); break;
            default: c = sc > dc ? (int)(sc - dc) : (int)(dc - sc); break;
        }
        c = c < 0 ? 0 : (c > 255 ? 255 : c);
        out |= (u32)c << sh;
    }
    return out;
}

// The usual transparency mix, a * s + (255 - a) * d per colour channel with both products
// rounded as mul8 rounds them (their sum stays within 255): red and blue share one multiply in
// 16-bit lanes, green takes another. Alpha byte 0.
[[gnu::always_inline]] inline u32 blend_transparency(u32 s, u32 a, u32 d) {
    const u32 na = 255 - a;
    auto mul_lanes = [](u32 lanes, u32 f) {  // mul8 of f with each byte at bits 0 and 16
        const u32 m = lanes * f;
        return ((m + ((m >> 8) & 0x00FF00FFu) + 0x00010001u) >> 8) & 0x00FF00FFu;
    };
    const u32 rb = mul_lanes(s & 0x00FF00FFu, a) + mul_lanes(d & 0x00FF00FFu, na);
    const u32 g = mul_lanes((s >> 8) & 0xFFu, a) + mul_lanes((d >> 8) & 0xFFu, na);
    return rb | g << 8;
}

inline u32 round_div255(u32 x) { return (x + (x >> 8) + 1) >> 8; }

// What a job's state asks of every pixel, worked out once per job: the branches of the
// pipeline then test plain local values. `st` stays the source for the out-of-line paths.
struct Setup {
    const GeDrawState* st;
    u32 fmt, bpp;  // frame-buffer format and bytes per pixel
    u32 fb_address, fb_stride, depth_address, depth_stride;
    bool z_range;
    float min_z, max_z;  // depth range, the upper end with its 0.99 allowance
    u32 clear_flags;
    u32 depth_func;
    bool depth_write;
    // Texture: 0 general fetch, 1 unswizzled 32-bit nearest, 2 unswizzled 8-bit palette nearest.
    u32 tex_kind, tex_func, env;
    bool tex_rgba, tex_double, clamp_u, clamp_v;
    u32 width_mask, height_mask, tex_address, row_bytes, bpp_shift;
    u32 clut_shift, clut_mask, clut_offset, clut_wrap;
    const u32* clut;
    bool alpha_test;
    u32 alpha_func, alpha_mask, alpha_ref;  // the reference already masked
    bool fog;
    u32 fog_color;
    u32 blend;       // 0 off, 1 the transparency mix, 2 any other
    u32 write_mask;  // set bits keep the stored bits
};

inline Setup make_setup(const GeDrawState& st) {
    Setup s;
    s.st = &st;
    s.fmt = st.fb_format & 3;
    s.bpp = s.fmt == 3 ? 4 : 2;
    s.fb_address = st.fb_address, s.fb_stride = st.fb_stride;
    s.depth_address = st.depth_address, s.depth_stride = st.depth_stride;
    s.z_range = st.z_range_test != 0;
    s.min_z = (float)st.min_z, s.max_z = (float)st.max_z + 0.99f;
    s.clear_flags = st.clear_flags;
    s.depth_func = st.depth_func, s.depth_write = st.depth_write != 0;
    s.tex_kind = st.tex_mag_linear || st.tex_swizzle ? 0 : st.tex_format == 3 ? 1 : st.tex_format == 5 ? 2 : 0;
    s.tex_func = st.tex_func & 7, s.env = st.tex_env_color;
    s.tex_rgba = st.tex_rgba != 0, s.tex_double = st.tex_double != 0;
    s.clamp_u = st.tex_clamp_u != 0, s.clamp_v = st.tex_clamp_v != 0;
    s.width_mask = st.tex_width_mask, s.height_mask = st.tex_height_mask;
    s.tex_address = st.tex_address, s.row_bytes = st.tex_row_bytes, s.bpp_shift = st.tex_bpp_shift & 31;
    s.clut_shift = st.clut_shift & 31, s.clut_mask = st.clut_mask, s.clut_offset = st.clut_offset;
    s.clut_wrap = st.clut_format == 3 ? 255u : 511u;
    s.clut = st.clut;
    s.alpha_test = st.alpha_test != 0;
    s.alpha_func = st.alpha_func, s.alpha_mask = st.alpha_mask, s.alpha_ref = st.alpha_ref & st.alpha_mask;
    s.fog = st.fog != 0, s.fog_color = st.fog_color;
    s.blend = !st.blend ? 0 : (st.blend_src == 2 && st.blend_dst == 3 && st.blend_op == 0) ? 1 : 2;
    s.write_mask = (st.alpha_write_mask & 0xFF) << 24 | (st.rgb_write_mask & 0xFFFFFF);
    return s;
}

// Colour and depth addresses of pixel (x, y).
inline u32 colour_address(const Setup& s, u32 x, u32 y) { return s.fb_address + (x + y * s.fb_stride) * s.bpp; }
inline u32 depth_address(const Setup& s, u32 x, u32 y) { return s.depth_address + (x + y * s.depth_stride) * 2; }

// Nearest sampling of the common unswizzled 32-bit and 8-bit palette textures without the
// general fetch's format dispatch (tex_kind 1 and 2), in two steps: the address of the texel
// row for v, then the texel at u in that row. Same texels as tex_sample.
[[gnu::always_inline]] inline u32 texel_row(const Setup& s, float v) {
    const int yi = texel_floor(v);
    const u32 hm = s.height_mask;
    const u32 y = s.clamp_v ? (yi < 0 ? 0u : ((u32)yi > hm ? hm : (u32)yi)) : (u32)yi & hm;
    return s.tex_address + y * s.row_bytes;
}
[[gnu::always_inline]] inline u32 texel_in_row(const Setup& s, u32 row, float u) {
    const int xi = texel_floor(u);
    const u32 wm = s.width_mask;
    const u32 x = s.clamp_u ? (xi < 0 ? 0u : ((u32)xi > wm ? wm : (u32)xi)) : (u32)xi & wm;
    const u32 addr = row + ((x << s.bpp_shift) >> 3);
    if (s.tex_kind == 1) return rd32(addr);
    const u32 index = (u32)rd8(addr) >> s.clut_shift;
    return s.clut[((index & s.clut_mask) | s.clut_offset) & s.clut_wrap];
}
// The filtered texel at (u, v) as 0xAABBGGRR.
[[gnu::always_inline]] inline u32 sample(const Setup& s, float u, float v) {
    if (s.tex_kind == 0) return tex_sample(*s.st, u, v);
    return texel_in_row(s, texel_row(s, v), u);
}

// True when a primitive of flags F under s takes the common path that shade_with's Plain form
// draws: a 32-bit buffer, the usual transparency blend, no depth range test, alpha test, fog
// or write mask, and a texture (if any) that modulates without doubling.
inline bool plain(const Setup& s, u32 F) {
    if (F & (F_CLEAR | F_FAST)) return false;
    if (s.z_range || s.alpha_test || s.fog || s.write_mask || s.fmt != 3 || s.blend != 1) return false;
    return !(F & F_TEX) || (s.tex_func == 0 && !s.tex_double);
}

// Everything after the scissor for one pixel (the rasteriser clips to the scissor already),
// at colour address caddr and depth address daddr. Colour channels are integers 0-255;
// `white` says they are all 255 (modulating by them then changes nothing). The texel, when
// texturing, comes from fetch(). With Plain, the caller has checked plain(s, F), and the
// choices that settles are left out of the pixel's steps.
template <u32 F, bool Plain = false, class Fetch>
[[gnu::always_inline]] inline void shade_with(const Setup& s, u32 caddr, u32 daddr, float z, u32 r, u32 g, u32 b,
                                              u32 a, bool white, Fetch fetch, float fog) {
    static_assert(!Plain || !(F & (F_CLEAR | F_FAST)), "the plain path blends, so it neither clears nor writes fast");
    if constexpr (!(F & F_CLEAR) && !Plain) {
        if (s.z_range && (z < s.min_z || z > s.max_z)) return;
    }
    const u32 fmt = s.fmt;
    if constexpr ((F & F_CLEAR) != 0) {
        const u32 stored = read_colour(fmt, caddr);
        const u32 rgb = (s.clear_flags & 1) ? (r | g << 8 | b << 16) : (stored & 0xFFFFFFu);
        const u32 alpha = (s.clear_flags & 2) ? a : stored >> 24;
        write_colour(fmt, caddr, rgb | alpha << 24);
        if (s.clear_flags & 4) wr16(daddr, (u16)depth_u16(z));
        return;
    } else {
        u32 zq = 0;
        if constexpr ((F & F_DEPTH) != 0) {
            zq = depth_u16(z);
            if (!compare(s.depth_func, zq, rd16(daddr))) return;
        }
        if constexpr ((F & F_TEX) != 0) {
            const u32 t = fetch();
            const u32 tr = t & 0xFF, tg = (t >> 8) & 0xFF, tb = (t >> 16) & 0xFF, tA = t >> 24;
            const u32 ta = s.tex_rgba ? tA : 255;
            const u32 H = white ? ta : mul8(a, ta);
            switch (Plain ? 0u : s.tex_func) {
                case 0:
                    if (white) r = tr, g = tg, b = tb;
                    else r = mul8(r, tr), g = mul8(g, tg), b = mul8(b, tb);
                    a = H;
                    break;
                case 1:
                    r = round_div255(tr * ta + r * (255 - ta));
                    g = round_div255(tg * ta + g * (255 - ta));
                    b = round_div255(tb * ta + b * (255 - ta));
                    break;
                case 2: {
                    const u32 e = s.env;
                    r = round_div255((e & 0xFF) * tr + r * (255 - tr));
                    g = round_div255(((e >> 8) & 0xFF) * tg + g * (255 - tg));
                    b = round_div255(((e >> 16) & 0xFF) * tb + b * (255 - tb));
                    a = H;
                    break;
                }
                case 3:
                    r = tr, g = tg, b = tb;
                    if (s.tex_rgba) a = tA;
                    break;
                default:
                    r += tr, g += tg, b += tb, a = H;
                    break;
            }
            if (!Plain && s.tex_double) r *= 2, g *= 2, b *= 2;
            r = r > 255 ? 255 : r;
            g = g > 255 ? 255 : g;
            b = b > 255 ? 255 : b;
            a = a > 255 ? 255 : a;
        }
        if (!Plain && s.alpha_test && !compare(s.alpha_func, a & s.alpha_mask, s.alpha_ref)) return;
        if constexpr ((F & F_FAST) != 0) {
            wr32(caddr, r | g << 8 | b << 16 | a << 24);
        } else {
            if (!Plain && s.fog && fog < 1.0f) {
                const float f = fog > 0.0f ? fog : 0.0f;
                const float k = 1.0f - f;
                const u32 fc = s.fog_color;
                r = channel_u8((float)(fc & 0xFF) * k + (float)r * f);
                g = channel_u8((float)((fc >> 8) & 0xFF) * k + (float)g * f);
                b = channel_u8((float)((fc >> 16) & 0xFF) * k + (float)b * f);
            }
            const u32 D = Plain ? rd32(caddr) : read_colour(fmt, caddr);
            u32 V;
            if (Plain || s.blend == 1) V = blend_transparency(r | g << 8 | b << 16, a, D) | (D & 0xFF000000u);
            else if (s.blend) V = blend_general(*s.st, r | g << 8 | b << 16, a, D) | (D & 0xFF000000u);
            else V = r | g << 8 | b << 16 | a << 24;
            if (!Plain && s.write_mask) V ^= s.write_mask & (D ^ V);
            if constexpr (Plain) wr32(caddr, V);
            else write_colour(fmt, caddr, V);
        }
        if constexpr ((F & F_DEPTH) != 0) {
            if (s.depth_write) wr16(daddr, (u16)zq);
        }
    }
}

// The same for a texel sampled at (u, v).
template <u32 F>
[[gnu::always_inline]] inline void shade(const Setup& s, u32 caddr, u32 daddr, float z, u32 r, u32 g, u32 b, u32 a,
                                         float u, float v, float fog) {
    shade_with<F>(s, caddr, daddr, z, r, g, b, a, false, [&] { return sample(s, u, v); }, fog);
}

}  // namespace pixel
