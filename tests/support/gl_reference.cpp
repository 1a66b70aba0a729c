// OpenGL reference renderer for raster jobs; see gl_reference.h.
#include "tests/support/gl_reference.h"
#include <SDL.h>
#include <SDL_opengl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Fn_glViewport = decltype(&::glViewport);
using Fn_glClearColor = decltype(&::glClearColor);
using Fn_glClearDepth = decltype(&::glClearDepth);
using Fn_glClear = decltype(&::glClear);
using Fn_glEnable = decltype(&::glEnable);
using Fn_glDisable = decltype(&::glDisable);
using Fn_glDepthFunc = decltype(&::glDepthFunc);
using Fn_glDepthMask = decltype(&::glDepthMask);
using Fn_glColorMask = decltype(&::glColorMask);
using Fn_glDrawArrays = decltype(&::glDrawArrays);
using Fn_glGenTextures = decltype(&::glGenTextures);
using Fn_glBindTexture = decltype(&::glBindTexture);
using Fn_glTexImage2D = decltype(&::glTexImage2D);
using Fn_glTexParameteri = decltype(&::glTexParameteri);
using Fn_glReadPixels = decltype(&::glReadPixels);
using Fn_glPixelStorei = decltype(&::glPixelStorei);
using Fn_glFinish = decltype(&::glFinish);

// Each row names a pointer type and a GL function, and the list is expanded twice in Gl: once to
// declare the pointers and once to fill them. A GL call made through Gl therefore needs a row here
// first. The rows with Fn_ types take them from the header's own prototypes by decltype, the
// others use the PFN types.
#define GL_FUNCTIONS(X)                                                                   \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                        \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                        \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                      \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                      \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)                        \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                          \
    X(Fn_glViewport, glViewport)                                                  \
    X(Fn_glClearColor, glClearColor)                                              \
    X(Fn_glClearDepth, glClearDepth)                                              \
    X(Fn_glClear, glClear)                                                        \
    X(Fn_glEnable, glEnable)                                                      \
    X(Fn_glDisable, glDisable)                                                    \
    X(Fn_glDepthFunc, glDepthFunc)                                                \
    X(Fn_glDepthMask, glDepthMask)                                                \
    X(Fn_glColorMask, glColorMask)                                                \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                    \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                            \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                                  \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                              \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                              \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                            \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                      \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                            \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                              \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                              \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                  \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                  \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                    \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                    \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                    \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                                    \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                        \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                        \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                  \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                  \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                  \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                        \
    X(Fn_glDrawArrays, glDrawArrays)                                              \
    X(Fn_glGenTextures, glGenTextures)                                            \
    X(Fn_glBindTexture, glBindTexture)                                            \
    X(Fn_glTexImage2D, glTexImage2D)                                              \
    X(Fn_glTexParameteri, glTexParameteri)                                        \
    X(Fn_glReadPixels, glReadPixels)                                              \
    X(Fn_glPixelStorei, glPixelStorei)                                            \
    X(Fn_glFinish, glFinish)

// Table of GL entry points whose fields carry the names of the functions themselves. Every pointer
// is null until load() has run with a current context, so nothing may be called through it before
// then.
struct Gl {
#define DECLARE(type, name) type name = nullptr;
    GL_FUNCTIONS(DECLARE)
#undef DECLARE
    bool load() {
// The name serves both as the field and, through #name, as the string looked up. The first lookup
// that gives null ends load() with false, leaving the later pointers null.
#define LOAD(type, name) \
    if (!(name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name)))) return false;
        GL_FUNCTIONS(LOAD)
#undef LOAD
        return true;
    }
};

// Undoes the screen transform so that GL's own divide gives it back: each position is turned into
// -1..1 and multiplied by w, and the hardware divides by w again. With a screen 480 wide, x = 120
// gives 2 * 120 / 480 - 1 = -0.5. Carrying the real w is what makes uv perspective-correct, while
// colour and fog are noperspective and run linearly across the screen. pos.w must not be zero, as
// the shader divides by it.
const char* VERTEX_SHADER = R"(#version 330 core
layout(location = 0) in vec4 pos;     // x, y, z, 1/w
layout(location = 1) in vec2 uvw;     // u, v multiplied by 1/w
layout(location = 2) in vec4 colour;  // 0-255
layout(location = 3) in float fog;
layout(location = 4) in vec4 flat_colour;
uniform vec2 screen;
out vec2 uv;
noperspective out vec4 shaded;
flat out vec4 flat_col;
noperspective out float fog_f;
void main() {
    float w = 1.0 / pos.w;
    gl_Position = vec4((2.0 * pos.x / screen.x - 1.0) * w, (2.0 * pos.y / screen.y - 1.0) * w,
                       (2.0 * pos.z / 65535.0 - 1.0) * w, w);
    uv = uvw / pos.w;
    shaded = colour / 255.0;
    flat_col = flat_colour / 255.0;
    fog_f = fog;
}
)";

// The pixel steps in order: pick the colour, combine it with the texel, double and clamp, test
// alpha, then fog. Alpha is rounded to 0-255 before the test so that equality works on whole
// numbers: 0.5 gives floor(128.0) = 128. A discarded pixel writes neither colour nor depth. A fog
// factor of 1 leaves the colour alone and 0 gives the pure fog colour; alpha is not fogged. The
// numbers in cmp follow the same order as the depth function table in draw().
const char* FRAGMENT_SHADER = R"(#version 330 core
in vec2 uv;
noperspective in vec4 shaded;
flat in vec4 flat_col;
noperspective in float fog_f;
uniform sampler2D tex;
uniform vec2 tex_size;
uniform int gouraud, use_tex, tex_func, tex_rgba, tex_double, alpha_test, alpha_func, fog_on;
uniform float alpha_ref;
uniform vec3 env, fog_colour;
out vec4 result;
bool cmp(int f, float a, float b) {
    if (f == 0) return false;
    if (f == 1) return true;
    if (f == 2) return a == b;
    if (f == 3) return a != b;
    if (f == 4) return a < b;
    if (f == 5) return a <= b;
    if (f == 6) return a > b;
    return a >= b;
}
void main() {
    vec4 c = gouraud != 0 ? shaded : flat_col;
    if (use_tex != 0) {
        vec4 t = texture(tex, uv / tex_size);
        float ta = tex_rgba != 0 ? t.a : 1.0;
        if (tex_func == 0) c = vec4(c.rgb * t.rgb, c.a * ta);
        else if (tex_func == 1) c.rgb = mix(c.rgb, t.rgb, ta);
        else if (tex_func == 2) c = vec4(mix(c.rgb, env, t.rgb), c.a * ta);
        else if (tex_func == 3) c = vec4(t.rgb, tex_rgba != 0 ? t.a : c.a);
        else c = vec4(c.rgb + t.rgb, c.a * ta);
        if (tex_double != 0) c.rgb *= 2.0;
        c = clamp(c, 0.0, 1.0);
    }
    if (alpha_test != 0 && !cmp(alpha_func, floor(c.a * 255.0 + 0.5), alpha_ref)) discard;
    if (fog_on != 0 && fog_f < 1.0) c.rgb = mix(fog_colour, c.rgb, max(fog_f, 0.0));
    result = c;
}
)";

// GL blend factor of a GE blend selector; 0 when it has none.
GLenum blend_factor(u32 sel, bool src, u32 fixed) {
    // Selectors 0 and 1 mean the colour of the other side, so their GL name depends on which
    // factor is asked for: selector 0 is the destination colour as a source factor and the source
    // colour as a destination factor.
    switch (sel) {
        case 0: return src ? GL_DST_COLOR : GL_SRC_COLOR;
        case 1: return src ? GL_ONE_MINUS_DST_COLOR : GL_ONE_MINUS_SRC_COLOR;
        case 2: return GL_SRC_ALPHA;
        case 3: return GL_ONE_MINUS_SRC_ALPHA;
        case 4: return GL_DST_ALPHA;
        case 5: return GL_ONE_MINUS_DST_ALPHA;
        // These selectors get no GL factor, and the 0 makes draw() refuse the job.
        case 6: case 7: case 8: case 9: return 0;
        // From 10 up the factor is the fixed colour. White becomes GL_ONE, which leaves GL's
        // single blend constant free for the other side.
        default: return fixed == 0 ? GL_ZERO : fixed == 0xFFFFFF ? GL_ONE : GL_CONSTANT_COLOR;
    }
}

}  // namespace

// Everything that lives from open() to the destructor. The GL names belong to the context and go
// with it, so they are not deleted one by one.
struct GlReference::Impl {
    Gl gl;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint fbo = 0, colour_rb = 0, depth_rb = 0, program = 0, vao = 0, vbo = 0, texture = 0;
    int width = 0, height = 0;
    // The state whose texture is now in GL, valid only while have_texture is set; the flag keeps
    // the zeroed starting value from passing for an uploaded state.
    GeDrawState uploaded{};
    bool have_texture = false;
    // Vertices of the current batch, 15 floats each; kept between batches so its storage is
    // reused.
    std::vector<float> verts;
    // The video driver variable as it was before open, put back by the destructor.
    bool driver_set = false, had_driver = false;
    // Meaningful only when had_driver is true; a variable that was not set is removed again rather
    // than set to an empty text.
    std::string old_driver;

    // Works on the linked program. A name the linker dropped gives -1, which the glUniform calls
    // silently ignore, so a misspelt name shows no error.
    GLint loc(const char* name) { return gl.glGetUniformLocation(program, name); }
};

GlReference::GlReference() : impl_(new Impl) {}

GlReference::~GlReference() {
    // The context goes before the window it was made for, and both before the video subsystem that
    // owns them.
    if (impl_->context) SDL_GL_DeleteContext(impl_->context);
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    if (impl_->window || impl_->context) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Runs after SDL's video part is done with, and only if open() got as far as saving the
    // variable.
    if (impl_->driver_set) {
        if (impl_->had_driver)
            setenv("SDL_VIDEODRIVER", impl_->old_driver.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
    }
}

bool GlReference::open(int width, int height, u32 fb_format) {
    Impl& m = *impl_;
    // Saved once only: a second call would otherwise record the "offscreen" set below as the value
    // to put back.
    if (!m.driver_set) {
        const char* was = std::getenv("SDL_VIDEODRIVER");
        m.driver_set = true;
        m.had_driver = was != nullptr;
        if (was) m.old_driver = was;
    }
    // SDL chooses its video driver while the subsystem starts, so the variable has to be set
    // before that call.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The comma stores the message first and then returns false; the failure returns below use the
    // same form.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return error_ = SDL_GetError(), false;
    // SDL reads these attributes when it makes the window and context, so they must come before
    // both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // The window exists only to carry a context. Drawing goes to the frame buffer object made
    // below, so its 16 x 16 size does not limit the picture.
    m.window = SDL_CreateWindow("reference", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!m.window) return error_ = SDL_GetError(), false;
    m.context = SDL_GL_CreateContext(m.window);
    if (!m.context) return error_ = SDL_GetError(), false;
    // The new context is current at this point, which the function lookup relies on.
    if (!m.gl.load()) return error_ = "missing OpenGL functions", false;
    Gl& gl = m.gl;
    m.width = width, m.height = height;

    // Indexed by the two low bits of fb_format. Storing in the real format gives the results the
    // colour precision of that format.
    static const GLenum formats[4] = {GL_RGB565, GL_RGB5_A1, GL_RGBA4, GL_RGBA8};
    gl.glGenFramebuffers(1, &m.fbo);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, m.fbo);
    gl.glGenRenderbuffers(1, &m.colour_rb);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, m.colour_rb);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, formats[fb_format & 3], width, height);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m.colour_rb);
    gl.glGenRenderbuffers(1, &m.depth_rb);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, m.depth_rb);
    // Depth comes in as 0-65535 scaled to 0..1; 24 bits hold each of those steps apart from its
    // neighbours.
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m.depth_rb);
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return error_ = "incomplete frame buffer", false;
    gl.glViewport(0, 0, width, height);
    // GL starts with dithering on, which could alter pixels in the 16-bit colour formats and spoil
    // an exact comparison.
    gl.glDisable(GL_DITHER);

    // Gives the shader's name, or 0 with the compiler's log in error_, cut to 1023 characters. GL
    // does not use 0 as a shader name, so it can stand for failure.
    auto compile = [&](GLenum kind, const char* text) -> GLuint {
        GLuint s = gl.glCreateShader(kind);
        gl.glShaderSource(s, 1, &text, nullptr);
        gl.glCompileShader(s);
        GLint ok = 0;
        gl.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            gl.glGetShaderInfoLog(s, sizeof log, nullptr, log);
            error_ = log;
            return 0;
        }
        return s;
    };
    // Both are compiled before either is checked, so if both fail error_ holds the fragment
    // shader's log.
    const GLuint vs = compile(GL_VERTEX_SHADER, VERTEX_SHADER), fs = compile(GL_FRAGMENT_SHADER, FRAGMENT_SHADER);
    if (!vs || !fs) return false;
    m.program = gl.glCreateProgram();
    gl.glAttachShader(m.program, vs);
    gl.glAttachShader(m.program, fs);
    gl.glLinkProgram(m.program);
    GLint linked = 0;
    gl.glGetProgramiv(m.program, GL_LINK_STATUS, &linked);
    if (!linked) return error_ = "program did not link", false;
    // glUniform calls act on the program in use, so this comes first. The program stays in use for
    // every later draw.
    gl.glUseProgram(m.program);
    // Set once, as the target keeps its size; pos.x and pos.y are in pixels of this size.
    gl.glUniform2f(m.loc("screen"), (float)width, (float)height);
    // The sampler reads texture unit 0, the unit active by default, where the texture below is
    // bound.
    gl.glUniform1i(m.loc("tex"), 0);

    gl.glGenVertexArrays(1, &m.vao);
    // A core context refuses to draw without a vertex array object; it also remembers the
    // attribute layout set below.
    gl.glBindVertexArray(m.vao);
    gl.glGenBuffers(1, &m.vbo);
    // glVertexAttribPointer records the buffer bound at the time of the call, so the binding must
    // precede the attr calls.
    gl.glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    // 15 floats make 60 bytes a vertex. This number, the array in draw()'s push, the attr offsets
    // and the division by 15 at the draw call must change together.
    constexpr GLsizei stride = 15 * sizeof(float);
    auto attr = [&](GLuint index, GLint size, int first) {
        gl.glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride,
                                 reinterpret_cast<const void*>((std::size_t)first * sizeof(float)));
        gl.glEnableVertexAttribArray(index);
    };
    // Arguments are shader location, number of floats and first float: position 0-3, uv 4-5,
    // colour 6-9, fog 10, flat colour 11-14. Fog, for example, starts at byte 40.
    attr(0, 4, 0), attr(1, 2, 4), attr(2, 4, 6), attr(3, 1, 10), attr(4, 4, 11);
    gl.glGenTextures(1, &m.texture);
    // The texture stays bound, so draw() uploads into it without binding again.
    gl.glBindTexture(GL_TEXTURE_2D, m.texture);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return true;
}

void GlReference::clear(u32 rgba, u32 depth) {
    Gl& gl = impl_->gl;
    // glClear obeys the write masks, and an earlier draw() may have left some off; without these
    // two calls such channels or the depth would keep their old values.
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glDepthMask(GL_TRUE);
    gl.glClearColor((float)(rgba & 0xFF) / 255.0f, (float)((rgba >> 8) & 0xFF) / 255.0f,
                    (float)((rgba >> 16) & 0xFF) / 255.0f, (float)(rgba >> 24) / 255.0f);
    // The same division by 65535 as in the vertex shader, so a cleared depth and a vertex depth of
    // equal value meet exactly on one scale.
    gl.glClearDepth((double)depth / 65535.0);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Needs a successful open() and a non-null state in each job. Each batch is checked and drawn in
// turn, so a false return leaves earlier batches in the picture and may leave GL settings of the
// refused one behind. A count of 0 draws nothing and succeeds.
bool GlReference::draw(const RasterJob* jobs, u32 count) {
    Impl& m = *impl_;
    Gl& gl = m.gl;
    u32 i = 0;
    while (i < count) {
        const GeDrawState& st = *jobs[i].state;
        // One batch: consecutive jobs sharing the snapshot.
        m.verts.clear();
        // Lays out one vertex in the order of the attr offsets. Position, texture coordinates and
        // fog come from v; the two colours may come from other vertices, and the gouraud uniform
        // picks between them in the shader.
        auto push = [&](const XformVertex& v, const XformVertex& colour_of, const XformVertex& flat) {
            const float f[15] = {v.x, v.y, v.z, v.w_inv, v.u, v.v, colour_of.r, colour_of.g, colour_of.b,
                                 colour_of.a, v.fog, flat.r, flat.g, flat.b, flat.a};
            m.verts.insert(m.verts.end(), f, f + 15);
        };
        // Jobs are grouped by the address of the state, not its content, so equal snapshots at two
        // addresses make two batches. The first job always matches, so the outer loop moves on
        // each time.
        for (; i < count && jobs[i].state == &st; ++i) {
            const RasterJob& j = jobs[i];
            if (j.kind == RASTER_JOB_TRIANGLE) {
                // Positions on the grid of 1/16 pixel that screen coordinates carry.
                for (XformVertex v : j.v) {
                    // Rounds to the nearest sixteenth: 10.04 * 16 + 0.5 = 161.14, floor 161, which
                    // gives 10.0625. The vertex is a copy, so the job itself stays as it was.
                    v.x = std::floor(v.x * 16.0f + 0.5f) / 16.0f;
                    v.y = std::floor(v.y * 16.0f + 0.5f) / 16.0f;
                    push(v, v, j.flat);
                }
            } else {
                // The rectangle as two triangles with the second corner's depth, colour and fog.
                const XformVertex& a = j.v[0];
                const XformVertex& b = j.v[1];
                // Takes x and u from one end and y and v from one end, a when the flag is true.
                // The stored u and v are multiplied by 1/w, so they are divided back: u = 32 with
                // w_inv = 0.5 is texel 64. With w_inv then set to 1 the texture runs evenly across
                // the rectangle even if its two corners had different w. Both corners need a
                // non-zero w_inv.
                auto corner = [&](bool ax, bool ay) {
                    XformVertex c = b;
                    c.x = ax ? a.x : b.x, c.u = (ax ? a.u / a.w_inv : b.u / b.w_inv);
                    c.y = ay ? a.y : b.y, c.v = (ay ? a.v / a.w_inv : b.v / b.w_inv);
                    c.w_inv = 1;
                    return c;
                };
                const XformVertex c00 = corner(true, true), c10 = corner(false, true), c01 = corner(true, false),
                                  c11 = corner(false, false);
                // Two triangles sharing the diagonal from c00 to c11. Face culling is not turned
                // on anywhere here, so corners given in reverse order still draw.
                for (const XformVertex* v : {&c00, &c10, &c11, &c00, &c11, &c01}) push(*v, b, b);
            }
        }
        // In clear mode the shader passes the flat colour through and the flags choose what is
        // written: 1 colour, 2 alpha, 4 depth. Flags of 5 write colour and depth and keep alpha.
        if (st.clear_mode) {
            gl.glDisable(GL_BLEND);
            // GL writes depth only while the depth test is on, so it is enabled with a function
            // that passes every pixel instead of being disabled.
            gl.glEnable(GL_DEPTH_TEST);
            gl.glDepthFunc(GL_ALWAYS);
            gl.glDepthMask((st.clear_flags & 4) ? GL_TRUE : GL_FALSE);
            const GLboolean c = (st.clear_flags & 1) ? GL_TRUE : GL_FALSE;
            gl.glColorMask(c, c, c, (st.clear_flags & 2) ? GL_TRUE : GL_FALSE);
            gl.glUniform1i(m.loc("gouraud"), 0);
            gl.glUniform1i(m.loc("use_tex"), 0);
            gl.glUniform1i(m.loc("alpha_test"), 0);
            gl.glUniform1i(m.loc("fog_on"), 0);
        } else {
            static const GLenum funcs[8] = {GL_NEVER, GL_ALWAYS, GL_EQUAL, GL_NOTEQUAL, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL};
            if (st.depth_test) {
                gl.glEnable(GL_DEPTH_TEST);
                gl.glDepthFunc(funcs[st.depth_func & 7]);
                gl.glDepthMask(st.depth_write ? GL_TRUE : GL_FALSE);
            } else {
                // This also stops depth writes, whatever depth_write says.
                gl.glDisable(GL_DEPTH_TEST);
            }
            // A set bit in the mask protects that bit of the target, the reverse of GL, which can
            // only switch a whole channel. So 0 means write, 0xFF means keep, and a mixture such
            // as 0x0F gives 2, which is refused below.
            auto keeps = [](u32 mask, int shift) {
                const u32 m8 = (mask >> shift) & 0xFF;
                return (GLboolean)(m8 == 0 ? GL_TRUE : m8 == 0xFF ? GL_FALSE : 2);
            };
            const GLboolean cm[4] = {keeps(st.rgb_write_mask, 0), keeps(st.rgb_write_mask, 8),
                                     keeps(st.rgb_write_mask, 16), keeps(st.alpha_write_mask, 0)};
            for (GLboolean b : cm)
                if (b == 2) return error_ = "partial channel write mask", false;
            gl.glColorMask(cm[0], cm[1], cm[2], cm[3]);
            if (st.blend) {
                const GLenum s = blend_factor(st.blend_src & 15, true, st.blend_fix_a);
                const GLenum d = blend_factor(st.blend_dst & 15, false, st.blend_fix_b);
                static const GLenum ops[5] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
                // The check on blend_op also guards the five-entry ops table, which is indexed
                // only after it.
                if (!s || !d || (st.blend_op & 7) > 4) return error_ = "blend mode without a GL form", false;
                // GL has one blend constant for both sides. Fixed colours 0x808080 and 0x404040
                // cannot be drawn together, but 0xFFFFFF with 0x404040 can, as white needs no
                // constant.
                if (s == GL_CONSTANT_COLOR && d == GL_CONSTANT_COLOR && st.blend_fix_a != st.blend_fix_b)
                    return error_ = "two different fixed blend colours", false;
                const u32 fix = s == GL_CONSTANT_COLOR ? st.blend_fix_a : st.blend_fix_b;
                gl.glBlendColor((float)(fix & 0xFF) / 255.0f, (float)((fix >> 8) & 0xFF) / 255.0f,
                                (float)((fix >> 16) & 0xFF) / 255.0f, 0.0f);
                gl.glEnable(GL_BLEND);
                // Alpha uses plain addition whatever the colour does: with factors 0 and 1 that
                // gives the old alpha, whereas GL_MIN and GL_MAX ignore the factors and would let
                // the source alpha in.
                gl.glBlendEquationSeparate(ops[st.blend_op & 7], GL_FUNC_ADD);
                // The destination keeps its alpha.
                gl.glBlendFuncSeparate(s, d, GL_ZERO, GL_ONE);
            } else {
                gl.glDisable(GL_BLEND);
            }
            gl.glUniform1i(m.loc("gouraud"), st.shade_gouraud ? 1 : 0);
            gl.glUniform1i(m.loc("use_tex"), st.texture ? 1 : 0);
            gl.glUniform1i(m.loc("alpha_test"), st.alpha_test ? 1 : 0);
            gl.glUniform1i(m.loc("alpha_func"), (GLint)(st.alpha_func & 7));
            // The shader compares the whole alpha byte, so only a mask that keeps all eight bits
            // can be matched.
            if (st.alpha_test && (st.alpha_mask & 0xFF) != 0xFF) return error_ = "alpha test mask", false;
            gl.glUniform1f(m.loc("alpha_ref"), (float)(st.alpha_ref & 0xFF));
            gl.glUniform1i(m.loc("fog_on"), st.fog ? 1 : 0);
            const u32 fc = st.fog_color;
            gl.glUniform3f(m.loc("fog_colour"), (float)(fc & 0xFF) / 255.0f, (float)((fc >> 8) & 0xFF) / 255.0f,
                           (float)((fc >> 16) & 0xFF) / 255.0f);
            // Without a texture these uniforms keep their last values, which does no harm because
            // use_tex is 0.
            if (st.texture) {
                const u32 e = st.tex_env_color;
                gl.glUniform3f(m.loc("env"), (float)(e & 0xFF) / 255.0f, (float)((e >> 8) & 0xFF) / 255.0f,
                               (float)((e >> 16) & 0xFF) / 255.0f);
                gl.glUniform1i(m.loc("tex_func"), (GLint)(st.tex_func & 7));
                gl.glUniform1i(m.loc("tex_rgba"), (GLint)st.tex_rgba);
                gl.glUniform1i(m.loc("tex_double"), (GLint)st.tex_double);
                gl.glUniform2f(m.loc("tex_size"), (float)st.tex_width, (float)st.tex_height);
                // Decoding and uploading is skipped only when every byte of the state equals that
                // of the last upload. Any difference, even one that has nothing to do with the
                // texture, uploads again.
                if (!m.have_texture || std::memcmp(&m.uploaded, &st, sizeof st) != 0) {
                    // The texels as the shared fetch decodes them, so only the pipeline differs.
                    std::vector<u32> texels((std::size_t)st.tex_width * st.tex_height);
                    for (u32 y = 0; y < st.tex_height; ++y)
                        for (u32 x = 0; x < st.tex_width; ++x) texels[y * st.tex_width + x] = tex_fetch(st, (int)x, (int)y);
                    // Each texel is a word with red in its lowest byte, which on a little-endian
                    // host lies in memory as the R, G, B, A bytes GL expects.
                    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)st.tex_width, (GLsizei)st.tex_height, 0,
                                    GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
                    // The magnification setting is used for both directions. The minifying filter
                    // must be set too, since GL's default wants mipmaps and only level 0 is given.
                    const GLint filter = st.tex_mag_linear ? GL_LINEAR : GL_NEAREST;
                    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
                    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
                    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, st.tex_clamp_u ? GL_CLAMP_TO_EDGE : GL_REPEAT);
                    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, st.tex_clamp_v ? GL_CLAMP_TO_EDGE : GL_REPEAT);
                    std::memcpy(&m.uploaded, &st, sizeof st);
                    m.have_texture = true;
                }
            }
        }
        // Only a scissor covering the whole target is accepted. The second corner is inclusive:
        // for a width of 480, x2 = 479 passes and 478 is refused.
        if (st.scissor_x1 != 0 || st.scissor_y1 != 0 || (int)st.scissor_x2 + 1 < m.width || (int)st.scissor_y2 + 1 < m.height)
            return error_ = "scissor", false;
        // Replaces the buffer's content for each batch; the buffer is still bound from open().
        gl.glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(m.verts.size() * sizeof(float)), m.verts.data(), GL_STREAM_DRAW);
        gl.glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(m.verts.size() / 15));
    }
    return true;
}

void GlReference::finish() { impl_->gl.glFinish(); }

// Reads the frame buffer bound in open(), and GL completes pending drawing before it returns
// pixels. GL's first row is the lowest one, where the vertex shader puts screen y 0, so no flip is
// needed. A target without alpha, RGB565, reads back with alpha 0xFF.
std::vector<u32> GlReference::read() {
    std::vector<u32> out((std::size_t)impl_->width * impl_->height);
    impl_->gl.glReadPixels(0, 0, impl_->width, impl_->height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}
