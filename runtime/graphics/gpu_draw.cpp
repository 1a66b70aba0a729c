// Draw path of the OpenGL renderer: the raster jobs of a flush are gathered into triangle
// batches per draw state; a single GLSL program stands in for the GE's fragment stages.
// GPU thread only.
#include <algorithm>
#include <cmath>
#include "runtime/core/log.h"
#include "runtime/graphics/gpu_internal.h"

namespace gpu {

namespace {

const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in float a_fog;
uniform vec2 u_fbsize;
out vec2 v_uv;
// Colour and fog are interpolated in screen space, as the software rasteriser does; only the
// texture coordinates follow the perspective.
noperspective out vec4 v_col;
noperspective out float v_fog;
void main() {
    // Target pixels to normalised coordinates; row 0 lands at the bottom of the GL image.
    vec3 ndc = vec3(a_pos.x / u_fbsize.x * 2.0 - 1.0, a_pos.y / u_fbsize.y * 2.0 - 1.0,
                    a_pos.z / 65535.0 * 2.0 - 1.0);
    gl_Position = vec4(ndc * a_pos.w, a_pos.w);
    v_uv = a_uv;
    v_col = a_col;
    v_fog = a_fog;
}
)";

// The stage order matters: depth range, texture, texture function, alpha test, fog, blend. Clear
// mode skips everything between the depth range test and the output. The two outputs share
// location 0: o_colour is the blend source, and o_factor reaches the blend unit as GL_SRC1_COLOR.
// In mul8, 255 * 255 = 65025 becomes (65025 + 254 + 1) >> 8 = 255, so full times full stays full.
const char* const kFragmentShader = R"(#version 330 core
in vec2 v_uv;
noperspective in vec4 v_col;
noperspective in float v_fog;
layout(location = 0, index = 0) out vec4 o_colour;
layout(location = 0, index = 1) out vec4 o_factor;
uniform sampler2D u_tex;
uniform sampler2D u_clut;
uniform sampler2D u_dst;
uniform ivec3 u_gblend;
uniform vec2 u_dstoff;
uniform int u_texen, u_tfunc, u_trgba, u_tdouble, u_clear, u_fbclut, u_atest, u_fogen, u_sfac, u_dfac;
uniform vec3 u_envc, u_fogc, u_fixa, u_fixb, u_zr;
uniform vec4 u_uvxf;
uniform ivec3 u_clutp, u_aref;

// Blend factor codes: the GE's own (2, 3, 6, 7, 10) plus 11 zero, 12 two, 13 the source colour,
// 14 one minus the source colour; anything else is one.
vec3 factor(int code, vec4 c, vec3 fixed_colour) {
    if (code == 2) return vec3(c.a);
    if (code == 3) return vec3(1.0 - c.a);
    if (code == 6) return vec3(2.0 * c.a);
    if (code == 7) return vec3(2.0 * (1.0 - c.a));
    if (code == 10) return fixed_colour;
    if (code == 11) return vec3(0.0);
    if (code == 12) return vec3(2.0);
    if (code == 13) return c.rgb;
    if (code == 14) return vec3(1.0) - c.rgb;
    return vec3(1.0);
}

bool compare(int f, int a, int r) {
    if (f == 0) return false;
    if (f == 1) return true;
    if (f == 2) return a == r;
    if (f == 3) return a != r;
    if (f == 4) return a < r;
    if (f == 5) return a <= r;
    if (f == 6) return a > r;
    return a >= r;
}

// Rounded product of two 0-255 values, as the software pipeline forms it.
ivec3 mul8(ivec3 p, ivec3 q) {
    ivec3 m = p * q;
    return (m + (m >> 8) + 1) >> 8;
}

ivec3 ge_factor(int code, ivec3 other, int a, int da, ivec3 fixed_colour) {
    if (code == 0) return other;
    if (code == 1) return ivec3(255) - other;
    if (code == 2) return ivec3(a);
    if (code == 3) return ivec3(255 - a);
    if (code == 4) return ivec3(da);
    if (code == 5) return ivec3(255 - da);
    if (code == 6) return ivec3(2 * a);
    if (code == 7) return ivec3(2 * (255 - a));
    if (code == 8) return ivec3(2 * da);
    if (code == 9) return ivec3(2 * (255 - da));
    return fixed_colour;
}

// The whole blend in integers against a copy of the destination, for the states whose factors
// leave the 0-1 range that fixed-function blending clamps to, and for the absolute difference.
vec4 blend_in_shader(vec4 c) {
    vec4 dst = texelFetch(u_dst, ivec2(gl_FragCoord.xy - u_dstoff), 0);
    ivec4 d = ivec4(dst * 255.0 + 0.5);
    ivec4 s = ivec4(clamp(c, 0.0, 1.0) * 255.0 + 0.5);
    ivec3 fa = ivec3(u_fixa * 255.0 + 0.5), fb = ivec3(u_fixb * 255.0 + 0.5);
    ivec3 S = mul8(ge_factor(u_gblend.x, d.rgb, s.a, d.a, fa), s.rgb);
    ivec3 D = mul8(ge_factor(u_gblend.y, s.rgb, s.a, d.a, fb), d.rgb);
    ivec3 r;
    if (u_gblend.z == 0) r = S + D;
    else if (u_gblend.z == 1) r = S - D;
    else if (u_gblend.z == 2) r = D - S;
    else if (u_gblend.z == 3) r = min(s.rgb, d.rgb);
    else if (u_gblend.z == 4) r = max(s.rgb, d.rgb);
    else r = abs(s.rgb - d.rgb);
    return vec4(vec3(clamp(r, 0, 255)) / 255.0, dst.a);
}

void main() {
    vec4 c = v_col;
    if (u_zr.z > 0.5) {
        float z = gl_FragCoord.z * 65535.0;
        if (z < u_zr.x || z > u_zr.y + 0.99) discard;
    }
    if (u_clear == 0) {
        if (u_texen != 0) {
            vec4 t = texture(u_tex, (v_uv + u_uvxf.zw) * u_uvxf.xy);
            if (u_fbclut != 0) {
                uvec4 b = uvec4(clamp(t, 0.0, 1.0) * 255.0 + 0.5);
                uint v = b.r | (b.g << 8) | (b.b << 16) | (b.a << 24);
                uint index = ((v >> uint(u_clutp.x)) & uint(u_clutp.y)) | uint(u_clutp.z);
                t = texelFetch(u_clut, ivec2(int(index & 255u), 0), 0);
            }
            if (u_trgba == 0) t.a = 1.0;
            if (u_tfunc == 0) {
                c = c * t;
            } else if (u_tfunc == 1) {
                c.rgb = c.rgb * (1.0 - t.a) + t.rgb * t.a;
            } else if (u_tfunc == 2) {
                c.rgb = c.rgb * (vec3(1.0) - t.rgb) + u_envc * t.rgb;
                c.a = c.a * t.a;
            } else if (u_tfunc == 3) {
                c.rgb = t.rgb;
                if (u_trgba != 0) c.a = t.a;
            } else {
                c.rgb = c.rgb + t.rgb;
                c.a = c.a * t.a;
            }
            if (u_tdouble != 0) c.rgb *= 2.0;
            c = clamp(c, 0.0, 1.0);
        }
        if (u_atest != 0) {
            int a = int(c.a * 255.0 + 0.5);
            if (!compare(u_aref.x, a & u_aref.z, u_aref.y & u_aref.z)) discard;
        }
        if (u_fogen != 0) {
            float f = clamp(v_fog, 0.0, 1.0);
            c.rgb = u_fogc * (1.0 - f) + c.rgb * f;
        }
    }
    if (u_gblend.x >= 0 && u_clear == 0) {
        o_colour = blend_in_shader(c);
        o_factor = vec4(0.0);
        return;
    }
    o_colour = vec4(c.rgb * factor(u_sfac, c, u_fixa), c.a);
    o_factor = vec4(factor(u_dfac, c, u_fixb), 1.0);
}
)";

// Logs the driver's text on failure. The buffer starts zeroed, so it is a valid string even if the
// driver writes nothing into it.
bool compile(GLuint shader, const char* text) {
    gl.glShaderSource(shader, 1, &text, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return true;
    char info[2048] = {};
    gl.glGetShaderInfoLog(shader, sizeof(info), nullptr, info);
    log_printf("gpu: shader error: %s", info);
    return false;
}

// Batch state.
u32 g_count = 0;
// States are told apart by address, not by content, so only consecutive jobs pointing at the same
// object share a batch. The object must outlive the draw_jobs call.
const GeDrawState* g_state = nullptr;
// The target whose framebuffer, viewport and u_fbsize are in place. draw_jobs sets it to null
// first, so the first state of a call always binds its own.
RenderTargetEntry* g_target = nullptr;
// True only while the batch samples a texture from the cache; draw_batch then picks the wrap
// modes. It stays false for clears, untextured states and textures read from a render target.
bool g_cached_tex = false;
// Meaningful only while g_cached_tex is true; otherwise it may still hold the entry of an earlier
// state.
TexCacheEntry* g_entry = nullptr;
// Size of the cached texture in texels, the same unit as the u and v of the batch's vertices.
float g_tex_w = 1.0f, g_tex_h = 1.0f;
u32 g_clamp_u = 0, g_clamp_v = 0;
// Blend computed by the shader from a destination copy: the scissor box of the state and the
// union of the bounding boxes of the batch's jobs, in guest pixels (x0, y0 inclusive, x1, y1
// exclusive; empty when x0 >= x1).
bool g_shader_blend = false;
i32 g_scissor[4] = {0, 0, 0, 0};
i32 g_box[4] = {0, 0, 0, 0};
GLboolean g_mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};  // colour mask of the state

// Blend states fixed-function blending cannot reproduce: a destination factor above one (GL
// clamps factors to 0-1), a doubled source factor whose clamped product changes a subtraction,
// doubled destination alpha as either factor, and the absolute difference.
bool needs_shader_blend(const GeDrawState& st) {
    // Doubled source alpha matters only for op 1. Source 200 with alpha 200 gives about 313, which
    // the shader output clamps to 255: minus a destination part of 100 that leaves 155 instead of
    // 213. With addition the sum saturates either way, and with the reverse subtraction the result
    // is 0 either way.
    const u32 s = st.blend_src & 15, d = st.blend_dst & 15, op = st.blend_op & 7;
    if (op >= 5) return true;
    if (s == 8 || s == 9 || d == 6 || d == 7 || d == 8 || d == 9) return true;
    return op == 1 && (s == 6 || s == 7);
}

// A vertex coordinate as a whole pixel, with NaN and far-off values held inside the range any
// target can have.
inline i32 pixel_floor(float f) {
    // Written as a negated comparison so that NaN, which fails every comparison, also returns
    // here. Both limits must come before the cast, because converting NaN or an out-of-range float
    // to an integer is undefined.
    if (!(f > -2.0f)) return -2;
    if (f > 4096.0f) return 4096;
    return (i32)std::floor(f);
}

// Indexed by the state's depth function code, in the same order as compare() in the fragment
// shader: 4 is less, 7 is greater or equal.
const GLenum kDepthFuncs[8] = {GL_NEVER, GL_ALWAYS, GL_EQUAL, GL_NOTEQUAL, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL};

// Red is in the low byte and the top byte is ignored: 0x00FF8000 gives red 0, green 128/255 and
// blue 1. The value goes to the program currently in use.
inline void set_colour3(GLint loc, u32 c) {
    gl.glUniform3f(loc, (float)(c & 0xFF) / 255.0f, (float)((c >> 8) & 0xFF) / 255.0f, (float)((c >> 16) & 0xFF) / 255.0f);
}

inline u8 colour_byte(float c) {
    // With values above 255 gone, adding 0.5 and truncating rounds to nearest without overflowing
    // a byte: 254.6 becomes 255, and 255.0 becomes 255.5 and then 255.
    if (c > 255.0f) return 255;
    if (!(c >= 0.0f)) return 0;  // also NaN
    return (u8)(c + 0.5f);
}

// Ends in one of three modes: blend in the shader, no blend, or fixed-function blend with the
// shader preparing the factors. Uniforms keep their values between batches, so each mode must set
// the ones its shader path reads.
void set_blend(const GeDrawState& st) {
    g_shader_blend = false;
    if (st.blend && needs_shader_blend(st)) {
        g_shader_blend = true;
        gl.glDisable(GL_BLEND);
        // The shader returns before it reads u_sfac and u_dfac in this mode, so those two may keep
        // old values.
        gl.glUniform3i(R.u_gblend, (GLint)(st.blend_src & 15), (GLint)(st.blend_dst & 15), (GLint)(st.blend_op & 7));
        set_colour3(R.u_fixa, st.blend_fix_a);
        set_colour3(R.u_fixb, st.blend_fix_b);
        return;
    }
    // A negative first component turns off the shader's own blend; without it the setting of an
    // earlier state would stay in force.
    gl.glUniform3i(R.u_gblend, -1, 0, 0);
    if (!st.blend) {
        gl.glDisable(GL_BLEND);
        // The shader multiplies by the source factor even when GL does not blend, so the factor
        // must be put back to one here.
        gl.glUniform1i(R.u_sfac, -1);
        gl.glUniform1i(R.u_dfac, 11);
        return;
    }
    const u32 s = st.blend_src, d = st.blend_dst;
    // By default the shader applies the source factor itself and hands over the destination factor
    // in the second output. For source code 2 and destination code 3, colour 200, alpha 128 and
    // destination 100, o_colour is about 100 and o_factor about 0.498, so GL adds 100 + 50 = 150.
    GLenum gs = GL_ONE, gd = GL_SRC1_COLOR;
    i32 sfac = (i32)s, dfac = (i32)d;
    switch (s) {
        // Factors taken from the destination are known only to the blend unit, so GL applies them
        // and the shader multiplies by one.
        case 0: gs = GL_DST_COLOR; sfac = -1; break;
        case 1: gs = GL_ONE_MINUS_DST_COLOR; sfac = -1; break;
        case 4: gs = GL_DST_ALPHA; sfac = -1; break;
        case 5: gs = GL_ONE_MINUS_DST_ALPHA; sfac = -1; break;
        // Twice the destination alpha: the shader doubles the colour, GL applies the alpha.
        case 8: gs = GL_DST_ALPHA; sfac = 12; break;
        case 9: gs = GL_ONE_MINUS_DST_ALPHA; sfac = 12; break;
        default: break;
    }
    switch (d) {
        // The source colour before any source factor: handed over through the second output,
        // since the first output already carries the source factor.
        case 0: dfac = 13; break;
        case 1: dfac = 14; break;
        // GL reads the destination alpha directly, so the second output is not used and is set to
        // zero.
        case 4: gd = GL_DST_ALPHA; dfac = 11; break;
        case 5: gd = GL_ONE_MINUS_DST_ALPHA; dfac = 11; break;
        case 8: gd = GL_DST_ALPHA; dfac = 11; break;
        case 9: gd = GL_ONE_MINUS_DST_ALPHA; dfac = 11; break;
        default: break;
    }
    GLenum eq = GL_FUNC_ADD;
    switch (st.blend_op) {
        case 1: eq = GL_FUNC_SUBTRACT; break;
        case 2: eq = GL_FUNC_REVERSE_SUBTRACT; break;
        case 3: eq = GL_MIN; break;
        case 4:
        case 5: eq = GL_MAX; break;
        default: break;
    }
    // GL ignores blend factors for minimum and maximum, but the shader's multiplication would
    // still happen, so it is switched off to compare the plain colours.
    if (eq == GL_MIN || eq == GL_MAX) sfac = -1;
    gl.glEnable(GL_BLEND);
    // The alpha factors zero and one keep the destination alpha, just as blend_in_shader returns
    // dst.a.
    gl.glBlendFuncSeparate(gs, gd, GL_ZERO, GL_ONE);
    gl.glBlendEquationSeparate(eq, GL_FUNC_ADD);
    gl.glUniform1i(R.u_sfac, sfac);
    gl.glUniform1i(R.u_dfac, dfac);
    set_colour3(R.u_fixa, st.blend_fix_a);
    set_colour3(R.u_fixb, st.blend_fix_b);
}

void set_texture(const GeDrawState& st) {
    gl.glUniform1i(R.u_tfunc, (GLint)st.tex_func);
    gl.glUniform1i(R.u_trgba, (GLint)st.tex_rgba);
    gl.glUniform1i(R.u_tdouble, (GLint)st.tex_double);
    set_colour3(R.u_envc, st.tex_env_color);
    RenderTargetEntry* rt = ((st.tex_address >> 24) & 0xF) == 4 ? target_containing(st.tex_address) : nullptr;
    // Sampling the texture that is being drawn into is undefined in GL, so a state that textures
    // from its own target takes the cache path below.
    if (rt && rt != g_target) {
        i32 col, row;
        target_position(*rt, st.tex_address, &col, &row);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, rt->color_tex);
        // The shader computes (uv + offset) * scale. With a stride of 512 and the texture starting
        // at column 16, u = 8 reads at 24/512. Stride and height are in guest pixels, so the
        // render scale cancels out.
        gl.glUniform4f(R.u_uvxf, 1.0f / (float)rt->stride, 1.0f / (float)rt->height, (float)col, (float)row);
        // The target holds colours, not indices, so the shader packs the four bytes into one value
        // and extracts the index. With shift 8, mask 0xFF and offset 0, the pixel 0xFF804020 gives
        // index 0x40.
        if (st.tex_format >= 4 && st.tex_format <= 7) {
            gl.glUniform1i(R.u_fbclut, 1);
            gl.glUniform3i(R.u_clutp, (GLint)st.clut_shift, (GLint)st.clut_mask, (GLint)st.clut_offset);
            gl.glActiveTexture(GL_TEXTURE1);
            gl.glBindTexture(GL_TEXTURE_2D, R.clut_tex);
            gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            // Reads 256 four-byte entries, 1024 bytes, from the state's palette. The texture must
            // already have storage, since this call only replaces its contents.
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, st.clut);
            gl.glActiveTexture(GL_TEXTURE0);
            gl.glBindTexture(GL_TEXTURE_2D, rt->color_tex);
        }
        return;
    }
    // The parameter calls below and in draw_batch act on whatever is bound to the active unit, so
    // they rely on this entry's texture staying bound to unit 0 until the batch is drawn.
    g_entry = texture_from_cache(st);
    const float tw = (float)st.tex_width, th = (float)st.tex_height;
    gl.glUniform4f(R.u_uvxf, 1.0f / tw, 1.0f / th, 0.0f, 0.0f);
    const GLint filter = st.tex_mag_linear ? GL_LINEAR : GL_NEAREST;
    if (g_entry->filter != filter) {
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        g_entry->filter = filter;
    }
    // The wrap modes are chosen per batch (draw_batch) from the state and the coordinates.
    g_cached_tex = true;
    g_tex_w = tw;
    g_tex_h = th;
    g_clamp_u = st.tex_clamp_u;
    g_clamp_v = st.tex_clamp_v;
}

// Call it only after the pending batch is drawn, since it replaces the GL state and the batch
// variables that batch depends on. The target comes first: the scissor is clipped to its size, and
// set_texture compares against g_target.
void setup_state(const GeDrawState& st) {
    RenderTargetEntry* rt = target_for_state(st);
    rt->last_use = R.frame;
    if (rt != g_target) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, rt->fbo);
        // The viewport is in scaled pixels while u_fbsize stays in guest pixels; this is what
        // enlarges the picture. With stride 512 and scale 2, guest x = 256 lands on pixel 512.
        gl.glViewport(0, 0, rt->stride * R.scale, rt->height * R.scale);
        gl.glUniform2f(R.u_fbsize, (float)rt->stride, (float)rt->height);
        g_target = rt;
    }
    const i32 s = R.scale;
    const i32 x1 = (i32)(st.scissor_x1 & 0x3FF), y1 = (i32)(st.scissor_y1 & 0x3FF);
    // The state's end coordinates are inclusive, hence the + 1: 0 to 479 makes a box 480 wide.
    i32 x2 = (i32)(st.scissor_x2 & 0x3FF) + 1, y2 = (i32)(st.scissor_y2 & 0x3FF) + 1;
    if (x2 > rt->stride) x2 = rt->stride;
    if (y2 > rt->height) y2 = rt->height;
    // An inverted box becomes an empty one, because glScissor rejects negative sizes and would
    // leave the old box in place.
    const i32 w = x2 - x1 > 0 ? x2 - x1 : 0, h = y2 - y1 > 0 ? y2 - y1 : 0;
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glScissor(x1 * s, y1 * s, w * s, h * s);
    g_scissor[0] = x1;
    g_scissor[1] = y1;
    g_scissor[2] = x1 + w;
    g_scissor[3] = y1 + h;
    gl.glUniform1i(R.u_clear, (GLint)st.clear_mode);
    g_cached_tex = false;
    g_shader_blend = false;
    if (st.clear_mode) {
        const GLboolean rgb = (st.clear_flags & 1) ? GL_TRUE : GL_FALSE;
        gl.glColorMask(rgb, rgb, rgb, (st.clear_flags & 2) ? GL_TRUE : GL_FALSE);
        gl.glDisable(GL_BLEND);
        if (st.clear_flags & 4) {
            // GL writes depth only while the depth test is enabled, so a depth clear enables it
            // with a comparison that passes everywhere.
            gl.glEnable(GL_DEPTH_TEST);
            gl.glDepthFunc(GL_ALWAYS);
            gl.glDepthMask(GL_TRUE);
        } else {
            gl.glDisable(GL_DEPTH_TEST);
        }
        gl.glUniform1i(R.u_texen, 0);
        gl.glUniform1i(R.u_atest, 0);
        gl.glUniform1i(R.u_fogen, 0);
        gl.glUniform1i(R.u_sfac, -1);
        gl.glUniform1i(R.u_dfac, 11);
        gl.glUniform3i(R.u_gblend, -1, 0, 0);
        // The shader's depth range test runs before it looks at u_clear, so a clear must switch it
        // off explicitly.
        gl.glUniform3f(R.u_zr, 0.0f, 0.0f, 0.0f);
        return;
    }
    const u32 m = st.rgb_write_mask;
    // A set bit blocks writing, while GL masks whole channels: a channel is closed only when all
    // eight of its bits are set. A mask of 0x0000FF closes red and leaves green and blue open.
    g_mask[0] = (m & 0xFF) != 0xFF;
    g_mask[1] = ((m >> 8) & 0xFF) != 0xFF;
    g_mask[2] = ((m >> 16) & 0xFF) != 0xFF;
    g_mask[3] = (st.alpha_write_mask & 0xFF) != 0xFF;
    gl.glColorMask(g_mask[0], g_mask[1], g_mask[2], g_mask[3]);
    if (st.depth_test) {
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(kDepthFuncs[st.depth_func & 7]);
        gl.glDepthMask(st.depth_write ? GL_TRUE : GL_FALSE);
    } else {
        gl.glDisable(GL_DEPTH_TEST);
    }
    // The shader allows 0.99 above the maximum because interpolated depth has a fraction: with a
    // maximum of 1000, 1000.5 passes and 1001 is discarded.
    gl.glUniform3f(R.u_zr, (float)st.min_z, (float)st.max_z, st.z_range_test ? 1.0f : 0.0f);
    gl.glEnable(GL_DEPTH_CLAMP);
    set_blend(st);
    gl.glUniform1i(R.u_atest, (GLint)st.alpha_test);
    gl.glUniform3i(R.u_aref, (GLint)st.alpha_func, (GLint)st.alpha_ref, (GLint)st.alpha_mask);
    gl.glUniform1i(R.u_fogen, (GLint)st.fog);
    set_colour3(R.u_fogc, st.fog_color);
    gl.glUniform1i(R.u_texen, (GLint)st.texture);
    // Cleared before set_texture, which sets it to 1 only for a paletted read from a render
    // target.
    gl.glUniform1i(R.u_fbclut, 0);
    if (st.texture) set_texture(st);
}

// Copies the destination pixels the batch can touch into the destination texture.
void copy_destination() {
    const i32 x0 = std::max(g_box[0], g_scissor[0]), y0 = std::max(g_box[1], g_scissor[1]);
    const i32 x1 = std::min(g_box[2], g_scissor[2]), y1 = std::min(g_box[3], g_scissor[3]);
    if (x0 >= x1 || y0 >= y1) return;  // nothing inside the scissor: the draw writes nothing
    const i32 s = R.scale, w = (x1 - x0) * s, h = (y1 - y0) * s;
    gl.glActiveTexture(GL_TEXTURE2);
    if (!R.dst_tex) {
        gl.glGenTextures(1, &R.dst_tex);
        gl.glGenFramebuffers(1, &R.dst_fbo);
    }
    gl.glBindTexture(GL_TEXTURE_2D, R.dst_tex);
    // Each side grows on its own and never shrinks: 100x50 followed by 60x80 gives 100x80. The
    // nearest filter is needed for completeness too, as the default minifying filter expects
    // mipmaps that this texture lacks.
    if (w > R.dst_w || h > R.dst_h) {
        R.dst_w = std::max(w, R.dst_w);
        R.dst_h = std::max(h, R.dst_h);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, R.dst_w, R.dst_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, R.dst_fbo);
        gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, R.dst_tex, 0);
    }
    gl.glActiveTexture(GL_TEXTURE0);
    // A blit rather than a texture copy: it needs no entry point beyond the renderer's table.
    // The scissor box and the state's write mask must not touch the copy.
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, g_target->fbo);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, R.dst_fbo);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Source and destination have equal size, so nothing is resampled. The region lands at 0,0,
    // and u_dstoff lets the shader undo the shift: with the copy starting at pixel 200, the
    // fragment at 200.5 reads texel 0.
    gl.glBlitFramebuffer(x0 * s, y0 * s, x0 * s + w, y0 * s + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.glColorMask(g_mask[0], g_mask[1], g_mask[2], g_mask[3]);
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, g_target->fbo);
    gl.glUniform2f(R.u_dstoff, (float)(x0 * s), (float)(y0 * s));
    ++R.dst_copies;
}

// Draws the first count vertices of R.batch; resetting g_count is left to the caller.
void draw_batch(u32 count) {
    if (count == 0) return;
    if (g_shader_blend) {
        copy_destination();
        // Marks the box as empty, which draw_jobs checks to start a new one with its next job.
        g_box[0] = g_box[2] = 0;
    }
    if (g_cached_tex) {
        float umin = 1e30f, umax = -1e30f, vmin = 1e30f, vmax = -1e30f;
        for (u32 i = 0; i < count; ++i) {
            const GpuVertex& v = R.batch[i];
            umin = v.u < umin ? v.u : umin;
            umax = v.u > umax ? v.u : umax;
            vmin = v.v < vmin ? v.v : vmin;
            vmax = v.v > vmax ? v.v : vmax;
        }
        // Coordinates that stay inside the texture do not need repeating, and clamping keeps
        // linear filtering from mixing in the opposite edge. With width 64, u from 0 to 64 clamps,
        // while 0 to 128 repeats unless the state asks for clamping.
        const bool cu = g_clamp_u || (umin >= -0.01f && umax <= g_tex_w + 0.01f);
        const bool cv = g_clamp_v || (vmin >= -0.01f && vmax <= g_tex_h + 0.01f);
        const GLint ws = cu ? GL_CLAMP_TO_EDGE : GL_REPEAT, wt = cv ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        if (g_entry->wrap_s != ws) {
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, ws);
            g_entry->wrap_s = ws;
        }
        if (g_entry->wrap_t != wt) {
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wt);
            g_entry->wrap_t = wt;
        }
    }
    // Respecifying the whole buffer lets the driver supply fresh storage instead of waiting for
    // earlier draws that still read the old contents.
    gl.glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(sizeof(GpuVertex) * count), R.batch, GL_STREAM_DRAW);
    gl.glDrawArrays(GL_TRIANGLES, 0, (GLsizei)count);
    ++R.batches_drawn;
}

void put_vertex(GpuVertex& out, float x, float y, float z, float w, float u, float v, const XformVertex& col, float fog) {
    out.x = x;
    out.y = y;
    out.z = z;
    out.w = w;
    out.u = u;
    out.v = v;
    out.r = colour_byte(col.r);
    out.g = colour_byte(col.g);
    out.b = colour_byte(col.b);
    out.a = colour_byte(col.a);
    out.fog = fog;
}

// Bounding box of a job in guest pixels, one pixel wider on each side.
void job_box(const RasterJob& job, i32 box[4]) {
    const int n = job.kind == RASTER_JOB_TRIANGLE ? 3 : 2;
    float x0 = job.v[0].x, x1 = x0, y0 = job.v[0].y, y1 = y0;
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, job.v[i].x), x1 = std::max(x1, job.v[i].x);
        y0 = std::min(y0, job.v[i].y), y1 = std::max(y1, job.v[i].y);
    }
    // The end is exclusive, so + 2 is one for the last pixel and one for the margin: x from 10.3
    // to 20.7 gives 9 to 22, which covers pixels 9 to 21.
    box[0] = pixel_floor(x0) - 1;
    box[1] = pixel_floor(y0) - 1;
    box[2] = pixel_floor(x1) + 2;
    box[3] = pixel_floor(y1) + 2;
}

// Adds three vertices for a triangle and six for any other kind, without checking for space;
// draw_jobs makes room beforehand.
void append_job(const RasterJob& job) {
    const GeDrawState& st = *job.state;
    GpuVertex* out = R.batch + g_count;
    if (job.kind == RASTER_JOB_TRIANGLE) {
        const bool own = st.shade_gouraud && !st.clear_mode;
        for (int i = 0; i < 3; ++i) {
            const XformVertex& v = job.v[i];
            // The job carries u and v already divided by w, so multiplying by W restores texels:
            // w_inv 0.5 and u 8 give W 2 and u 16. A zero w_inv falls back to 1 to avoid dividing
            // by zero.
            const float W = v.w_inv == 0.0f ? 1.0f : 1.0f / v.w_inv;
            put_vertex(out[i], v.x, v.y, v.z, W, v.u * W, v.v * W, own ? v : job.flat, v.fog);
        }
        g_count += 3;
        return;
    }
    const XformVertex& a = job.v[0];
    const XformVertex& b = job.v[1];
    // Texture coordinates back in texels (a zero 1/w leaves them as they are).
    const float u0 = a.w_inv == 0.0f ? a.u : a.u / a.w_inv, t0 = a.w_inv == 0.0f ? a.v : a.v / a.w_inv;
    const float u1 = b.w_inv == 0.0f ? b.u : b.u / b.w_inv, t1 = b.w_inv == 0.0f ? b.v : b.v / b.w_inv;
    GpuVertex c[4];
    // The two vertices are opposite corners of a rectangle. Depth, colour and fog come from the
    // second one for all four corners, and w = 1 makes the texture coordinates run linearly.
    put_vertex(c[0], a.x, a.y, b.z, 1.0f, u0, t0, b, b.fog);
    put_vertex(c[1], b.x, a.y, b.z, 1.0f, u1, t0, b, b.fog);
    put_vertex(c[2], b.x, b.y, b.z, 1.0f, u1, t1, b, b.fog);
    put_vertex(c[3], a.x, b.y, b.z, 1.0f, u0, t1, b, b.fog);
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
    out[3] = c[0];
    out[4] = c[2];
    out[5] = c[3];
    g_count += 6;
}

}  // namespace

// Needs a current context and a loaded entry-point table, and must succeed before draw_jobs is
// used. Both shaders are compiled before the result is checked, so one run logs the errors of
// both.
bool draw_init_program() {
    const GLuint vs = gl.glCreateShader(GL_VERTEX_SHADER);
    const GLuint fs = gl.glCreateShader(GL_FRAGMENT_SHADER);
    const bool vs_ok = compile(vs, kVertexShader);
    const bool fs_ok = compile(fs, kFragmentShader);
    if (!vs_ok || !fs_ok) return false;
    R.program = gl.glCreateProgram();
    gl.glAttachShader(R.program, vs);
    gl.glAttachShader(R.program, fs);
    gl.glLinkProgram(R.program);
    GLint ok = 0;
    gl.glGetProgramiv(R.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char info[2048] = {};
        gl.glGetProgramInfoLog(R.program, sizeof(info), nullptr, info);
        log_printf("gpu: link error: %s", info);
        return false;
    }
    // glUniform calls act on the program in use, so this must come before the sampler setup below.
    // The drawing functions here do not select it again.
    gl.glUseProgram(R.program);
    struct {
        i32* loc;
        const char* name;
    } uniforms[] = {
        {&R.u_fbsize, "u_fbsize"}, {&R.u_tex, "u_tex"},       {&R.u_clut, "u_clut"},     {&R.u_texen, "u_texen"},
        {&R.u_tfunc, "u_tfunc"},   {&R.u_trgba, "u_trgba"},   {&R.u_tdouble, "u_tdouble"}, {&R.u_clear, "u_clear"},
        {&R.u_fbclut, "u_fbclut"}, {&R.u_atest, "u_atest"},   {&R.u_fogen, "u_fogen"},   {&R.u_sfac, "u_sfac"},
        {&R.u_dfac, "u_dfac"},     {&R.u_envc, "u_envc"},     {&R.u_fogc, "u_fogc"},     {&R.u_fixa, "u_fixa"},
        {&R.u_fixb, "u_fixb"},     {&R.u_zr, "u_zr"},         {&R.u_uvxf, "u_uvxf"},     {&R.u_clutp, "u_clutp"},
        {&R.u_aref, "u_aref"},     {&R.u_dst, "u_dst"},       {&R.u_gblend, "u_gblend"}, {&R.u_dstoff, "u_dstoff"},
    };
    // A name the linker dropped gives location -1, which GL silently ignores when it is set later.
    for (auto& u : uniforms) *u.loc = gl.glGetUniformLocation(R.program, u.name);
    // These numbers match the glActiveTexture units used for drawing: 0 texture, 1 palette, 2
    // destination copy.
    gl.glUniform1i(R.u_tex, 0);
    gl.glUniform1i(R.u_clut, 1);
    gl.glUniform1i(R.u_dst, 2);
    gl.glUniform3i(R.u_gblend, -1, 0, 0);
    return true;
}

// Draws in job order and merges only neighbouring jobs, since blending and depth results depend on
// the order. Everything remembered from the previous call is reset first.
void draw_jobs(const RasterJob* jobs, u32 count) {
    g_shader_blend = false;
    g_box[0] = g_box[2] = 0;
    g_count = 0;
    g_state = nullptr;
    g_target = nullptr;
    g_cached_tex = false;
    if (!jobs) return;
    if (count > GE_MAX_JOBS) count = GE_MAX_JOBS;
    for (u32 i = 0; i < count; ++i) {
        const RasterJob& job = jobs[i];
        if (!job.state) continue;
        // A job adds at most six vertices, so flushing above BATCH_VERTICES - 6 keeps the array
        // within bounds. With a capacity of 600, a job still fits at 594 but not at 597.
        if (job.state != g_state || g_count > BATCH_VERTICES - 6) {
            // The old batch must be drawn before setup_state changes the state it was gathered
            // for. On the first job the count is zero and nothing is drawn.
            draw_batch(g_count);
            g_count = 0;
            if (job.state != g_state) {
                setup_state(*job.state);
                g_state = job.state;
            }
        }
        if (g_shader_blend) {
            // Every job of such a batch must see the destination as the jobs before it left it:
            // a job over pixels the batch already covers starts a new batch and a new copy.
            i32 b[4];
            job_box(job, b);
            const bool empty = g_box[0] >= g_box[2];
            // Boxes that only touch do not overlap, because the ends are exclusive: 0 to 10 and 10
            // to 20 can share a batch. The union may also cover pixels no job touches; that costs
            // an extra batch but does not change the picture.
            if (!empty && b[0] < g_box[2] && g_box[0] < b[2] && b[1] < g_box[3] && g_box[1] < b[3]) {
                draw_batch(g_count);
                g_count = 0;
            }
            // Tested again rather than reusing empty, because draw_batch above may just have
            // cleared the box.
            if (g_box[0] >= g_box[2]) {
                for (int k = 0; k < 4; ++k) g_box[k] = b[k];
            } else {
                g_box[0] = std::min(g_box[0], b[0]), g_box[1] = std::min(g_box[1], b[1]);
                g_box[2] = std::max(g_box[2], b[2]), g_box[3] = std::max(g_box[3], b[3]);
            }
        }
        append_job(job);
    }
    // Draws what is left after the last job, as the loop flushes only when another job arrives.
    draw_batch(g_count);
    g_count = 0;
}

}  // namespace gpu
