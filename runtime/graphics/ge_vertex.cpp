// Geometry front end: one drawing command from the vertex type to the vertex caches. Vertices
// are decoded from guest memory, morphed, skinned, transformed, lit, given texture coordinates
// and fog, and projected; primitive assembly (ge_prim.cpp) turns the caches into jobs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "runtime/core/float_math.h"
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/ge.h"
#include "runtime/graphics/ge_internal.h"

namespace {
float arg_float(u32 word) { return u2f(word << 8); }

struct Vec3 {
    float x, y, z;
};

// One enabled light, read from the registers once per drawing command. Type 3 is lit as a point
// light, since only 0 and 2 have branches of their own.
struct Light {
    u32 type;  // 0 directional, 1 point, 2 spot
    u32 mode;  // component mode; 2 squares the diffuse factor
    Vec3 pos, dir;
    float att_c, att_l, att_q;
    float cutoff, exponent;
    float amb[3], diff[3];
    // Per drawing command: the colours scaled by 1/255, and for directional lights the unit
    // vector towards the light.
    float amb_s[3], diff_s[3];
    Vec3 to_light;
};

// Values of the registers that every vertex of a drawing command uses.
struct VertexState {
    float morph[8];
    bool lighting;
    u32 mat_update;
    float emissive[3], amb_light[3], amb_light_a;
    float amb_light_s[3], amb_light_a_s;  // scaled by 1/255
    float mat_amb[3], mat_alpha, mat_diff[3];
    bool reverse_normals;
    Light lights[4];
    u32 light_count;
    u32 map_mode, proj_src;
    float us, vs, uo, vo, tex_w, tex_h;
    bool fog;
    float fog_end, fog_slope;
    GeViewport vp;
};

VertexState g_vs;
XformVertex g_clip[GE_MAX_VERTICES];
XformVertex g_proj[GE_MAX_VERTICES];
u8 g_codes[GE_MAX_VERTICES];
// Marks the slots already filled in an indexed command, so a repeated index is processed once.
u8 g_done[GE_MAX_VERTICES];
// Maps each vertex position to its cache slot; several positions may share one. Slots stay below
// 4096, so 16 bits are enough.
u16 g_slots[GE_MAX_VERTICES];
u32 g_indices[GE_MAX_VERTICES];

void color3(u32 word, float* out) {
    out[0] = static_cast<float>(word & 0xFF);
    out[1] = static_cast<float>((word >> 8) & 0xFF);
    out[2] = static_cast<float>((word >> 16) & 0xFF);
}

Vec3 reg_vec(const u32* r, u32 first) { return {arg_float(r[first]), arg_float(r[first + 1]), arg_float(r[first + 2])}; }

u32 elem_size(u32 f) { return f == 3 ? 4 : f; }  // 1 8-bit, 2 16-bit, 3 float
u32 round_up(u32 v, u32 a) { return (v + a - 1) / a * a; }

// Reads one element of format f (1, 2, 3) at a; `scale` divides the integer forms.
float read_unsigned(u32 f, u32 a, float scale8, float scale16) {
    if (f == 1) return static_cast<float>(rd8(a)) / scale8;
    if (f == 2) return static_cast<float>(rd16(a)) / scale16;
    return rdf(a);
}
// Byte 0xC0 with scale 128 reads as -0.5 here and as 1.5 in read_unsigned. Floats are returned
// unscaled by both.
float read_signed(u32 f, u32 a, float scale8, float scale16) {
    if (f == 1) return static_cast<float>(static_cast<i8>(rd8(a))) / scale8;
    if (f == 2) return static_cast<float>(static_cast<i16>(rd16(a))) / scale16;
    return rdf(a);
}

void read_color(u32 f, u32 a, float* c) {
    if (f == 7) {
        const u32 w = rd32(a);
        for (int i = 0; i < 4; ++i) c[i] = static_cast<float>((w >> (8 * i)) & 0xFF);
        return;
    }
    // Converts the vertex colour codes to the numbering of ge_color16: 4 is RGB565, 5 is RGBA5551.
    const u32 fmt = f == 4 ? 0 : f == 5 ? 1 : 2;  // 1-3 read as RGBA4444
    const u32 w = ge_color16(rd16(a), fmt);
    for (int i = 0; i < 4; ++i) c[i] = static_cast<float>((w >> (8 * i)) & 0xFF);
}

// 4x3 matrix (column after column) times (v, 1) or times v without translation.
Vec3 mul43(const float* m, const Vec3& v) {
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z + m[9], m[1] * v.x + m[4] * v.y + m[7] * v.z + m[10],
            m[2] * v.x + m[5] * v.y + m[8] * v.z + m[11]};
}
Vec3 mul33(const float* m, const Vec3& v) {
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const Vec3& v) { return std::sqrt(dot(v, v)); }
Vec3 scaled(const Vec3& v, float k) { return {v.x * k, v.y * k, v.z * k}; }
// Unit vector along v; a zero (or NaN) length leaves v unscaled.
Vec3 normalised(const Vec3& v) {
    const float len = length(v);
    const float d = len > 0.0f ? len : 1.0f;
    return {v.x / d, v.y / d, v.z / d};
}

float clamp255(float v) { return v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v); }

// The colour argument is input and output: it brings the vertex colour, which may stand in for the
// material, and leaves with the lit result.
void light_vertex(const Vec3& world_pos, const Vec3& world_nrm, float* color) {
    const VertexState& s = g_vs;
    float ca[4], cd[3];
    // Bit 0 takes ambient colour and alpha from the vertex, bit 1 the diffuse colour; otherwise
    // the material registers supply them.
    if (s.mat_update & 1) {
        std::memcpy(ca, color, sizeof ca);
    } else {
        std::memcpy(ca, s.mat_amb, sizeof s.mat_amb);
        ca[3] = s.mat_alpha;
    }
    if (s.mat_update & 2) std::memcpy(cd, color, sizeof cd);
    else std::memcpy(cd, s.mat_diff, sizeof cd);
    const float len = length(world_nrm);
    float inv = 1.0f / (len > 0.0f ? len : 1.0f);
    if (s.reverse_normals) inv = -inv;
    const Vec3 n = scaled(world_nrm, inv);
    float out[4];
    // Only the light factor is scaled by 1/255, so products stay in 0..255: light 128 on material
    // 255 gives 128.
    for (int c = 0; c < 3; ++c) out[c] = s.emissive[c] + s.amb_light_s[c] * ca[c];
    out[3] = ca[3] * s.amb_light_a_s;
    for (u32 i = 0; i < s.light_count; ++i) {
        const Light& lt = s.lights[i];
        Vec3 l;
        float a = 1.0f;
        if (lt.type == 0) {
            l = lt.to_light;
        } else {
            l = {lt.pos.x - world_pos.x, lt.pos.y - world_pos.y, lt.pos.z - world_pos.z};
            // The distance is taken before l is scaled to unit length, because the attenuation
            // needs it.
            const float d = length(l);
            l = scaled(l, 1.0f / (d > 0.0f ? d : 1.0f));
            const float k = lt.att_c + lt.att_l * d + lt.att_q * d * d;
            // Light is never amplified, and a k of zero or less leaves a at 1. Constants 1, 0.5
            // and 0 at distance 2 give k = 2 and a = 0.5.
            if (k > 0.0f) a = std::min(1.0f, 1.0f / k);
        }
        if (lt.type == 2) {
            // dir points away from the light and l towards it, so a vertex inside the cone has a
            // negative sd. With cutoff 0.5, an sd of -0.8 is inside and -0.3 is outside.
            const float sd = dot(lt.dir, l);
            if (lt.cutoff > -sd) {
                a = 0.0f;
            } else if (lt.exponent > 0.0f) {
                // The power is computed through log2, which needs a positive argument; a tiny
                // value replaces a cosine of zero or less.
                const float p = sd < 0.0f ? -sd : 0.000001f;
                a = a * float_exp2(lt.exponent * float_log2(p));
            }
        }
        // A surface facing away gets no diffuse light but still receives the ambient part of this
        // light.
        float f = std::max(0.0f, dot(n, l));
        if (lt.mode == 2) f = f * f;
        for (int c = 0; c < 3; ++c)
            out[c] += a * (lt.amb_s[c] * ca[c] + f * lt.diff_s[c] * cd[c]);
    }
    // Clamped only after the last light, so the sum may exceed 255 on the way.
    for (int c = 0; c < 4; ++c) color[c] = clamp255(out[c]);
}
}  // namespace

XformVertex* ge_clip_cache() { return g_clip; }
XformVertex* ge_proj_cache() { return g_proj; }
u8* ge_clip_codes() { return g_codes; }

GeVertexFormat ge_decode_vertex_type(u32 vt) {
    GeVertexFormat f{};
    f.tc = vt & 3;
    f.col = (vt >> 2) & 7;
    f.nrm = (vt >> 5) & 3;
    f.pos = (vt >> 7) & 3;
    f.wt = (vt >> 9) & 3;
    f.idx = (vt >> 11) & 3;
    // Both counts are stored minus one, so the fields 0..7 mean 1..8.
    f.weight_count = ((vt >> 14) & 7) + 1;
    f.morph_count = ((vt >> 18) & 7) + 1;
    f.through = (vt >> 23) & 1;
    // Components follow in the order weights, texture, colour, normal, position, each aligned to
    // its own element size. Type 0x11D has 8-bit texture coordinates at 0, a 32-bit colour at 4
    // after two bytes of padding, and 16-bit positions at 8, ending at 14.
    u32 off = 0, align = 1;
    if (f.wt) {
        const u32 es = elem_size(f.wt);
        f.wt_off = 0;
        off = es * f.weight_count;
        align = es;
    }
    if (f.tc) {
        const u32 es = elem_size(f.tc);
        off = round_up(off, es);
        f.tc_off = off;
        off += 2 * es;
        align = std::max(align, es);
    }
    if (f.col) {
        const u32 es = f.col == 7 ? 4 : 2;
        off = round_up(off, es);
        f.col_off = off;
        off += es;
        align = std::max(align, es);
    }
    if (f.nrm) {
        const u32 es = elem_size(f.nrm);
        off = round_up(off, es);
        f.nrm_off = off;
        off += 3 * es;
        align = std::max(align, es);
    }
    // A position is assumed even for format 0, which is laid out as 8-bit; ge_process_vertex makes
    // the same substitution when reading.
    const u32 es = f.pos == 0 ? 1 : elem_size(f.pos);
    off = round_up(off, es);
    f.pos_off = off;
    off += 3 * es;
    align = std::max(align, es);
    // Padding to the widest alignment keeps the next vertex or morph target aligned: 14 bytes with
    // alignment 4 become 16.
    f.size = round_up(off, align);
    return f;
}

GeViewport ge_viewport() {
    const u32* r = ge_core().regs;
    GeViewport vp;
    vp.sx = arg_float(r[0x42]);
    vp.sy = arg_float(r[0x43]);
    vp.sz = arg_float(r[0x44]);
    vp.cx = arg_float(r[0x45]);
    vp.cy = arg_float(r[0x46]);
    vp.cz = arg_float(r[0x47]);
    // The offsets are in sixteenths of a pixel: 0x7100 is 1808.
    vp.offx = static_cast<float>(r[0x4C] & 0xFFFF) / 16.0f;
    vp.offy = static_cast<float>(r[0x4D] & 0xFFFF) / 16.0f;
    return vp;
}

void ge_vertex_prepare(const GeVertexFormat& fmt) {
    const u32* r = ge_core().regs;
    VertexState& s = g_vs;
    for (u32 k = 0; k < 8; ++k) s.morph[k] = 0.0f;
    // A single target gets weight 1 and ignores the morph weight registers.
    if (fmt.morph_count == 1) {
        s.morph[0] = 1.0f;
    } else {
        for (u32 k = 0; k < fmt.morph_count; ++k) s.morph[k] = arg_float(r[0x2C + k]);
    }
    s.lighting = r[0x17] & 1;
    s.mat_update = r[0x53] & 0xFFFFFF;
    color3(r[0x54], s.emissive);
    color3(r[0x5C], s.amb_light);
    s.amb_light_a = static_cast<float>(r[0x5D] & 0xFF);
    for (int c = 0; c < 3; ++c) s.amb_light_s[c] = s.amb_light[c] / 255.0f;
    s.amb_light_a_s = s.amb_light_a / 255.0f;
    color3(r[0x55], s.mat_amb);
    s.mat_alpha = static_cast<float>(r[0x58] & 0xFF);
    color3(r[0x56], s.mat_diff);
    s.reverse_normals = r[0x51] & 1;
    s.light_count = 0;
    for (u32 i = 0; i < 4; ++i) {
        if (!(r[0x18 + i] & 1)) continue;
        // Enabled lights are packed to the front while their registers keep the original number:
        // if only light 2 is on, it fills lights[0] from position registers 0x69 to 0x6B.
        Light& lt = s.lights[s.light_count++];
        lt.type = (r[0x5F + i] >> 8) & 3;
        lt.mode = r[0x5F + i] & 3;
        lt.pos = reg_vec(r, 0x63 + 3 * i);
        lt.att_c = arg_float(r[0x7B + 3 * i]);
        lt.att_l = arg_float(r[0x7C + 3 * i]);
        lt.att_q = arg_float(r[0x7D + 3 * i]);
        lt.dir = normalised(reg_vec(r, 0x6F + 3 * i));
        lt.cutoff = arg_float(r[0x8B + i]);
        lt.exponent = arg_float(r[0x87 + i]);
        color3(r[0x8F + 3 * i], lt.amb);
        color3(r[0x90 + 3 * i], lt.diff);
        for (int c = 0; c < 3; ++c) {
            lt.amb_s[c] = lt.amb[c] / 255.0f;
            lt.diff_s[c] = lt.diff[c] / 255.0f;
        }
        // A directional light's position registers hold a direction, so its unit vector can be
        // computed once here.
        lt.to_light = normalised(lt.pos);
    }
    s.map_mode = r[0xC0] & 3;
    s.proj_src = (r[0xC0] >> 8) & 3;
    s.us = arg_float(r[0x48]);
    s.vs = arg_float(r[0x49]);
    s.uo = arg_float(r[0x4A]);
    s.vo = arg_float(r[0x4B]);
    // The texture size comes from the staging snapshot, so ge_build_staging must have run for this
    // command.
    const GeDrawState& st = ge_tables().staging;
    s.tex_w = static_cast<float>(st.tex_width);
    s.tex_h = static_cast<float>(st.tex_height);
    s.fog = r[0x1F] & 1;
    s.fog_end = arg_float(r[0xCD]);
    s.fog_slope = arg_float(r[0xCE]);
    s.vp = ge_viewport();
}

void ge_process_vertex(const GeVertexFormat& fmt, u32 addr, u32 slot) {
    const VertexState& s = g_vs;
    const GeCore& g = ge_core();
    float tc[2] = {0.0f, 0.0f};
    float col[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Vec3 nrm{0.0f, 0.0f, 0.0f}, pos{0.0f, 0.0f, 0.0f};
    const u32 pf = fmt.pos == 0 ? 1 : fmt.pos;
    // Morph targets lie one after another, fmt.size bytes apart, and are summed by weight: x
    // values 4 and 8 with weights 0.25 and 0.75 give 7.
    for (u32 k = 0; k < fmt.morph_count; ++k) {
        const float m = s.morph[k];
        const u32 base = addr + k * fmt.size;
        if (fmt.tc) {
            const u32 es = elem_size(fmt.tc);
            const u32 a = base + fmt.tc_off;
            // Through-mode coordinates are already texels and stay undivided; otherwise 128 or
            // 32768 stands for 1.0.
            const float div = fmt.through ? 1.0f : 128.0f, div16 = fmt.through ? 1.0f : 32768.0f;
            tc[0] += m * read_unsigned(fmt.tc, a, div, div16);
            tc[1] += m * read_unsigned(fmt.tc, a + es, div, div16);
        }
        if (fmt.col) {
            float c[4];
            read_color(fmt.col, base + fmt.col_off, c);
            for (int i = 0; i < 4; ++i) col[i] += m * c[i];
        }
        // Without normals each target contributes (0, 0, 1), scaled by its weight like a stored
        // normal.
        Vec3 n{0.0f, 0.0f, 1.0f};
        if (fmt.nrm) {
            const u32 es = elem_size(fmt.nrm);
            const u32 a = base + fmt.nrm_off;
            n = {read_signed(fmt.nrm, a, 128.0f, 32768.0f), read_signed(fmt.nrm, a + es, 128.0f, 32768.0f),
                 read_signed(fmt.nrm, a + 2 * es, 128.0f, 32768.0f)};
        }
        nrm = {nrm.x + m * n.x, nrm.y + m * n.y, nrm.z + m * n.z};
        const u32 es = elem_size(pf);
        const u32 a = base + fmt.pos_off;
        Vec3 p;
        if (fmt.through) {
            p.x = read_signed(pf, a, 1.0f, 1.0f);
            p.y = read_signed(pf, a + es, 1.0f, 1.0f);
            // Depth is read unsigned, unlike x and y, so a 16-bit 0x8000 is 32768 and not
            // negative.
            p.z = read_unsigned(pf, a + 2 * es, 1.0f, 1.0f);
        } else {
            p = {read_signed(pf, a, 128.0f, 32768.0f), read_signed(pf, a + es, 128.0f, 32768.0f),
                 read_signed(pf, a + 2 * es, 128.0f, 32768.0f)};
        }
        pos = {pos.x + m * p.x, pos.y + m * p.y, pos.z + m * p.z};
    }
    // Vertices without a colour take the material ambient colour and alpha from the registers.
    if (!fmt.col) {
        const u32* r = g.regs;
        color3(r[0x55], col);
        col[3] = static_cast<float>(r[0x58] & 0xFF);
    }
    // Built in a local and stored once into each cache.
    XformVertex c;
    if (fmt.through) {
        c = {pos.x, pos.y, pos.z, 1.0f, tc[0], tc[1], col[0], col[1], col[2], col[3], 1.0f};
        g_clip[slot] = c;
        g_proj[slot] = c;
        // Both caches get the same vertex, and code 0 replaces whatever an earlier command left in
        // the slot.
        g_codes[slot] = 0;
        return;
    }
    if (fmt.wt) {
        const u32 es = elem_size(fmt.wt);
        Vec3 sp{0.0f, 0.0f, 0.0f}, sn{0.0f, 0.0f, 0.0f};
        for (u32 i = 0; i < fmt.weight_count; ++i) {
            // Weights are read from the first morph target only and applied to the morphed
            // position and normal. The sum is not divided by the total weight.
            const float w = read_unsigned(fmt.wt, addr + fmt.wt_off + i * es, 128.0f, 32768.0f);
            if (w == 0.0f) continue;  // a NaN weight still counts
            const float* bone = g.bones + 12 * i;
            const Vec3 bp = mul43(bone, pos), bn = mul33(bone, nrm);
            sp = {sp.x + w * bp.x, sp.y + w * bp.y, sp.z + w * bp.z};
            sn = {sn.x + w * bn.x, sn.y + w * bn.y, sn.z + w * bn.z};
        }
        pos = sp;
        nrm = sn;
    }
    // World and view are applied separately because lighting needs the world position and fog the
    // view-space z.
    const Vec3 wp = mul43(g.world, pos);
    const Vec3 vp = mul43(g.view, wp);
    const float* pm = g.proj;
    c.x = pm[0] * vp.x + pm[4] * vp.y + pm[8] * vp.z + pm[12];
    c.y = pm[1] * vp.x + pm[5] * vp.y + pm[9] * vp.z + pm[13];
    c.z = pm[2] * vp.x + pm[6] * vp.y + pm[10] * vp.z + pm[14];
    c.w_inv = pm[3] * vp.x + pm[7] * vp.y + pm[11] * vp.z + pm[15];  // clip w
    const Vec3 wn = mul33(g.world, nrm);
    if (s.lighting) light_vertex(wp, wn, col);
    c.r = col[0];
    c.g = col[1];
    c.b = col[2];
    c.a = col[3];
    switch (s.map_mode) {
        case 0:
            // Scale and offset work on the 0..1 range before the texture size turns it into
            // texels: 0.5 with scale 2 and offset 0 on a 256-texel width is 256.
            c.u = (s.us * tc[0] + s.uo) * s.tex_w;
            c.v = (s.vs * tc[1] + s.vo) * s.tex_h;
            break;
        case 1: {
            Vec3 src;
            switch (s.proj_src) {
                // The position after morphing and skinning but before the world matrix.
                case 0: src = pos; break;
                case 1: src = {tc[0], tc[1], 0.0f}; break;
                case 2: src = normalised(nrm); break;
                default: src = nrm; break;
            }
            const Vec3 t = mul43(g.tgen, src);
            // A zero divisor is replaced by 1 to avoid dividing by zero.
            const float q = t.z == 0.0f ? 1.0f : t.z;
            c.u = t.x / q * s.tex_w;
            c.v = t.y / q * s.tex_h;
            break;
        }
        default:
            // Maps a world normal component from -1..1 to 0..texture size; modes 2 and 3 both end
            // here.
            c.u = (0.5f * wn.x + 0.5f) * s.tex_w;
            c.v = (0.5f * wn.y + 0.5f) * s.tex_h;
            break;
    }
    if (s.fog) {
        // With fog_end 100, slope 0.02 and view z -75 the factor is 25 * 0.02 = 0.5, halfway to
        // the fog colour.
        const float f = (vp.z + s.fog_end) * s.fog_slope;
        c.fog = f > 1.0f ? 1.0f : (f > 0.0f ? f : 0.0f);
    } else {
        c.fog = 1.0f;
    }
    g_clip[slot] = c;
    const u8 code = ge_clip_code(c);
    g_codes[slot] = code;
    // A vertex at or behind the near limit is not projected, since its w may be zero or negative.
    // Its old slot content stays, so readers must check the code first.
    if (!(code & CLIP_NEAR)) g_proj[slot] = ge_project(c, s.vp);
}

void ge_draw(u32 argument) {
    GeCore& g = ge_core();
    ge_tables_init();
    const GeVertexFormat fmt = ge_decode_vertex_type(g.regs[0x12]);
    // Staging comes before ge_vertex_prepare, which reads the texture size from it.
    ge_build_staging();
    ge_vertex_prepare(fmt);
    // The cap protects the per-command arrays; the addresses below also advance by the capped
    // count.
    const u32 n = std::min<u32>(argument & 0xFFFF, GE_MAX_VERTICES);
    const u32 kind = (argument >> 16) & 7;
    const u32 stride = fmt.morph_count * fmt.size;
    if (fmt.idx == 0) {
        for (u32 j = 0; j < n; ++j) {
            ge_process_vertex(fmt, g.vertex_address + j * stride, j);
            g_slots[j] = static_cast<u16>(j);
        }
        // The next command without a new address continues after these vertices. Indexed commands
        // advance the index address instead and leave this one alone.
        g.vertex_address = (g.vertex_address + n * stride) & GUEST_ADDR_MASK;
    } else {
        const u32 isize = fmt.idx == 3 ? 4 : fmt.idx;
        u32 lo = 0xFFFFFFFFu, hi = 0;
        for (u32 j = 0; j < n; ++j) {
            const u32 a = g.index_address + j * isize;
            const u32 i = isize == 1 ? rd8(a) : isize == 2 ? rd16(a) : rd32(a);
            g_indices[j] = i;
            lo = std::min(lo, i);
            hi = std::max(hi, i);
        }
        // Slots are index minus lowest index, which works only while the span fits the cache. A
        // wider span gives each position its own slot and processes repeated indices again.
        if (n > 0 && hi - lo >= GE_MAX_VERTICES) {
            for (u32 j = 0; j < n; ++j) {
                ge_process_vertex(fmt, g.vertex_address + g_indices[j] * stride, j);
                g_slots[j] = static_cast<u16>(j);
            }
        } else if (n > 0) {
            std::memset(g_done, 0, hi - lo + 1);
            for (u32 j = 0; j < n; ++j) {
                // Indices 100, 101, 102, 102, 101, 103 give slots 0, 1, 2, 2, 1, 3: six positions
                // but four processed vertices.
                const u32 slot = g_indices[j] - lo;
                if (!g_done[slot]) {
                    g_done[slot] = 1;
                    ge_process_vertex(fmt, g.vertex_address + g_indices[j] * stride, slot);
                }
                g_slots[j] = static_cast<u16>(slot);
            }
        }
        g.index_address = (g.index_address + n * isize) & GUEST_ADDR_MASK;
    }
    ge_stats().primitives += 1;
    // This may flush, which empties the state pool, so the snapshot is appended after it and
    // before ge_assemble queues jobs that point to it.
    ge_track_targets();
    ge_append_snapshot();
    ge_assemble(kind, g_slots, n, fmt.through);
}
