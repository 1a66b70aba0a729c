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

inline u32 read_colour(u32 fmt, u32 addr) {
    return fmt == 3 ? rd32(addr) : rgb16_to_rgba(fmt, rd16(addr));
}

inline void write_colour(u32 fmt, u32 addr, u32 v) {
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

// Blended colour (alpha byte 0) from fragment colour s with alpha a over destination d.
inline u32 blend_colour(const GeDrawState& st, u32 s, u32 a, u32 d) {
    const u32 da = d >> 24;
    if (st.blend_src == 2 && st.blend_dst == 3 && st.blend_op == 0) {
        // The usual transparency mix; the sum of the two rounded products stays within 255.
        const u32 na = 255 - a;
        u32 out = 0;
        for (u32 sh = 0; sh < 24; sh += 8) {
            const u32 c = mul8(a, (s >> sh) & 0xFF) + mul8(na, (d >> sh) & 0xFF);
            out |= (c > 255 ? 255 : c) << sh;
        }
        return out;
    }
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

inline u32 round_div255(u32 x) { return (x + (x >> 8) + 1) >> 8; }

// Nearest sampling of the common unswizzled 32-bit and 8-bit palette textures without the
// general fetch's format dispatch; everything else goes through tex_sample. Same texels.
inline u32 sample(const GeDrawState& st, float u, float v) {
    if (st.tex_mag_linear || st.tex_swizzle || (st.tex_format != 3 && st.tex_format != 5))
        return tex_sample(st, u, v);
    const int xi = texel_floor(u), yi = texel_floor(v);
    const u32 wm = st.tex_width_mask, hm = st.tex_height_mask;
    const u32 x = st.tex_clamp_u ? (xi < 0 ? 0u : ((u32)xi > wm ? wm : (u32)xi)) : (u32)xi & wm;
    const u32 y = st.tex_clamp_v ? (yi < 0 ? 0u : ((u32)yi > hm ? hm : (u32)yi)) : (u32)yi & hm;
    const u32 addr = st.tex_address + y * st.tex_row_bytes + ((x << (st.tex_bpp_shift & 31)) >> 3);
    if (st.tex_format == 3) return rd32(addr);
    const u32 index = (u32)rd8(addr) >> (st.clut_shift & 31);
    return st.clut[((index & st.clut_mask) | st.clut_offset) & (st.clut_format == 3 ? 255u : 511u)];
}

// Everything after the scissor for one pixel (the rasteriser clips to the scissor already).
// Colour channels are integers 0-255.
template <u32 F>
[[gnu::always_inline]] inline void shade(const GeDrawState& st, u32 x, u32 y, float z, u32 r, u32 g, u32 b, u32 a,
                  float u, float v, float fog) {
    if constexpr (!(F & F_CLEAR)) {
        if (st.z_range_test && (z < (float)st.min_z || z > (float)st.max_z + 0.99f)) return;
    }
    const u32 fmt = st.fb_format & 3;
    const u32 caddr = st.fb_address + (x + y * st.fb_stride) * (fmt == 3 ? 4u : 2u);
    const u32 daddr = st.depth_address + (x + y * st.depth_stride) * 2;

    if constexpr ((F & F_CLEAR) != 0) {
        const u32 stored = read_colour(fmt, caddr);
        const u32 rgb = (st.clear_flags & 1) ? (r | g << 8 | b << 16) : (stored & 0xFFFFFFu);
        const u32 alpha = (st.clear_flags & 2) ? a : stored >> 24;
        write_colour(fmt, caddr, rgb | alpha << 24);
        if (st.clear_flags & 4) wr16(daddr, (u16)depth_u16(z));
        return;
    } else {
        u32 zq = 0;
        if constexpr ((F & F_DEPTH) != 0) {
            zq = depth_u16(z);
            if (!compare(st.depth_func, zq, rd16(daddr))) return;
        }
        if constexpr ((F & F_TEX) != 0) {
            const u32 t = sample(st, u, v);
            const u32 tr = t & 0xFF, tg = (t >> 8) & 0xFF, tb = (t >> 16) & 0xFF, tA = t >> 24;
            const u32 ta = st.tex_rgba ? tA : 255;
            const u32 H = mul8(a, ta);
            switch (st.tex_func & 7) {
                case 0:
                    r = mul8(r, tr), g = mul8(g, tg), b = mul8(b, tb), a = H;
                    break;
                case 1:
                    r = round_div255(tr * ta + r * (255 - ta));
                    g = round_div255(tg * ta + g * (255 - ta));
                    b = round_div255(tb * ta + b * (255 - ta));
                    break;
                case 2: {
                    const u32 e = st.tex_env_color;
                    r = round_div255((e & 0xFF) * tr + r * (255 - tr));
                    g = round_div255(((e >> 8) & 0xFF) * tg + g * (255 - tg));
                    b = round_div255(((e >> 16) & 0xFF) * tb + b * (255 - tb));
                    a = H;
                    break;
                }
                case 3:
                    r = tr, g = tg, b = tb;
                    if (st.tex_rgba) a = tA;
                    break;
                default:
                    r += tr, g += tg, b += tb, a = H;
                    break;
            }
            if (st.tex_double) r *= 2, g *= 2, b *= 2;
            r = r > 255 ? 255 : r;
            g = g > 255 ? 255 : g;
            b = b > 255 ? 255 : b;
            a = a > 255 ? 255 : a;
        }
        if (st.alpha_test &&
            !compare(st.alpha_func, a & st.alpha_mask, st.alpha_ref & st.alpha_mask))
            return;
        if constexpr ((F & F_FAST) != 0) {
            wr32(caddr, r | g << 8 | b << 16 | a << 24);
        } else {
            if (st.fog && fog < 1.0f) {
                const float f = fog > 0.0f ? fog : 0.0f;
                const float k = 1.0f - f;
                const u32 fc = st.fog_color;
                r = channel_u8((float)(fc & 0xFF) * k + (float)r * f);
                g = channel_u8((float)((fc >> 8) & 0xFF) * k + (float)g * f);
                b = channel_u8((float)((fc >> 16) & 0xFF) * k + (float)b * f);
            }
            const u32 D = read_colour(fmt, caddr);
            u32 V;
            if (st.blend) V = blend_colour(st, r | g << 8 | b << 16, a, D) | (D & 0xFF000000u);
            else V = r | g << 8 | b << 16 | a << 24;
            const u32 M = (st.alpha_write_mask & 0xFF) << 24 | (st.rgb_write_mask & 0xFFFFFF);
            if (M) V ^= M & (D ^ V);
            write_colour(fmt, caddr, V);
        }
        if constexpr ((F & F_DEPTH) != 0) {
            if (st.depth_write) wr16(daddr, (u16)zq);
        }
    }
}

}  // namespace pixel
