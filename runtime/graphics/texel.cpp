// Texel fetch for every GE texture format, shared by the software pipeline and the GPU
// renderer's texture upload. All addresses come from the guest and are masked to the 28-bit
// guest space before any read.
#include <cmath>
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/colour.h"
#include "runtime/graphics/ge_state.h"
#include "runtime/graphics/raster_internal.h"

namespace {

// Repeat or clamp one coordinate into [0, mask].
inline u32 address_coord(int c, u32 mask, u32 clamp) {
    if (clamp) return c < 0 ? 0u : ((u32)c > mask ? mask : (u32)c);
    return (u32)c & mask;
}

// Per-channel integer average with weights (w0, w1) and divisor d.
inline u32 mix_rgb(u32 c0, u32 c1, u32 w0, u32 w1, u32 d) {
    u32 out = 0;
    for (u32 s = 0; s < 24; s += 8) {
        const u32 a = (c0 >> s) & 0xFF, b = (c1 >> s) & 0xFF;
        out |= ((a * w0 + b * w1) / d) << s;
    }
    return out;
}

u32 fetch_block(const GeDrawState& st, u32 x, u32 y) {
    const u32 fmt = st.tex_format;
    const u32 block_bytes = fmt == 8 ? 8u : 16u;
    const u32 addr = st.tex_address + ((x >> 2) + (y >> 2) * (st.tex_buf_width / 4)) * block_bytes;
    const u32 i = x & 3, j = y & 3;
    const u32 colour_at = addr + (fmt == 8 ? 0u : 8u);
    const u32 codes = rd32(colour_at);
    const u32 raw0 = rd16(colour_at + 4), raw1 = rd16(colour_at + 6);
    const u32 c0 = rgb565_to_rgba(raw0) & 0xFFFFFFu, c1 = rgb565_to_rgba(raw1) & 0xFFFFFFu;
    const u32 code = (codes >> (2 * (4 * j + i))) & 3;
    const bool four_colour = fmt != 8 || raw1 < raw0;
    u32 rgb;
    switch (code) {
        case 0: rgb = c0; break;
        case 1: rgb = c1; break;
        case 2:
            if (!four_colour) return mix_rgb(c0, c1, 1, 1, 2) | 0xFF000000u;
            rgb = mix_rgb(c0, c1, 2, 1, 3);
            break;
        default:
            if (!four_colour) return 0;
            rgb = mix_rgb(c0, c1, 1, 2, 3);
            break;
    }
    u32 alpha = 0xFF;
    if (fmt == 9) {
        alpha = ((rd16(addr + 2 * j) >> (4 * i)) & 0xF) * 0x11u;
    } else if (fmt == 10) {
        const u64 bits = (u64)rd32(addr) | (u64)rd16(addr + 4) << 32;
        const u32 k = (u32)(bits >> (3 * (4 * j + i))) & 7;
        const u32 a0 = rd8(addr + 6), a1 = rd8(addr + 7);
        if (k == 0) alpha = a0;
        else if (k == 1) alpha = a1;
        else if (a1 < a0) alpha = ((8 - k) * a0 + (k - 1) * a1) / 7;
        else if (k == 6) alpha = 0;
        else if (k == 7) alpha = 255;
        else alpha = ((6 - k) * a0 + (k - 1) * a1) / 5;
    }
    return rgb | alpha << 24;
}

}  // namespace

u32 tex_fetch(const GeDrawState& st, int xi, int yi) {
    const u32 x = address_coord(xi, st.tex_width_mask, st.tex_clamp_u);
    const u32 y = address_coord(yi, st.tex_height_mask, st.tex_clamp_v);
    const u32 fmt = st.tex_format;
    if (fmt >= 8) return fmt <= 10 ? fetch_block(st, x, y) : 0xFFFF00FFu;

    const u32 b = x << (st.tex_bpp_shift & 31);
    u32 addr;
    if (st.tex_swizzle) {
        addr = st.tex_address + (y & 7) * 16 + ((b >> 3) & 15) +
               ((b + (y >> 3) * 128 * st.tex_row_blocks) & ~127u);
    } else {
        addr = st.tex_address + (b >> 3) + y * st.tex_row_bytes;
    }
    u32 index;
    switch (fmt) {
        case 0: return rgb565_to_rgba(rd16(addr));
        case 1: return rgba5551_to_rgba(rd16(addr));
        case 2: return rgba4444_to_rgba(rd16(addr));
        case 3: return rd32(addr);
        case 4: {
            const u32 byte = rd8(addr);
            index = ((x & 1) ? byte >> 4 : byte & 15) >> (st.clut_shift & 31);
            break;
        }
        case 5: index = (u32)rd8(addr) >> (st.clut_shift & 31); break;
        case 6: index = (u32)rd16(addr) >> (st.clut_shift & 31); break;
        default: index = rd32(addr) >> (st.clut_shift & 31); break;
    }
    const u32 limit = st.clut_format == 3 ? 255u : 511u;
    return st.clut[((index & st.clut_mask) | st.clut_offset) & limit];
}

u32 tex_sample(const GeDrawState& st, float u, float v) {
    if (!st.tex_mag_linear) return tex_fetch(st, texel_floor(u), texel_floor(v));
    const float us = u - 0.5f, vs = v - 0.5f;
    const int x0 = texel_floor(us), y0 = texel_floor(vs);
    // The fractions only matter for finite coordinates; anything else samples the corner.
    const float fuf = (us - std::floor(us)) * 256.0f, fvf = (vs - std::floor(vs)) * 256.0f;
    const u32 fu = (fuf >= 0.0f && fuf < 256.0f) ? (u32)fuf : 0u;
    const u32 fv = (fvf >= 0.0f && fvf < 256.0f) ? (u32)fvf : 0u;
    const u32 t00 = tex_fetch(st, x0, y0), t10 = tex_fetch(st, x0 + 1, y0);
    const u32 t01 = tex_fetch(st, x0, y0 + 1), t11 = tex_fetch(st, x0 + 1, y0 + 1);
    u32 out = 0;
    for (u32 s = 0; s < 32; s += 8) {
        const u32 top = (((t00 >> s) & 0xFF) * (256 - fu) + ((t10 >> s) & 0xFF) * fu) >> 8;
        const u32 bottom = (((t01 >> s) & 0xFF) * (256 - fu) + ((t11 >> s) & 0xFF) * fu) >> 8;
        out |= ((top * (256 - fv) + bottom * fv) >> 8) << s;
    }
    return out;
}
