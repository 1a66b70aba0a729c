// The sky box: six faces of 4 x 4 textured quads spanned by corners of a unit box (tables of
// the image) turned about the vertical axis, drawn around the camera with the view's rotation
// only, before the scene, without depth and marking its pixels in the stencil buffer.
#include <cstdio>
#include "game/effects/render/sky.h"
#include "game/engine/entries.h"
#include "game/render/device.h"
#include "game/render/render_context.h"
#include "game/render/shapes.h"
#include "game/sdk/gelib.h"
#include "runtime/core/float_math.h"

namespace {
constexpr u32 MATRIX_BYTES = 64;
constexpr u32 STENCIL_FUNC_SKY = 1, STENCIL_REF_SKY = 0xFE, STENCIL_REF_SCENE = 0, STENCIL_MASK = 0xFF;
constexpr u32 STENCIL_KEEP = 0, STENCIL_REPLACE = 2;
constexpr u32 RENDER_MODE_SKY = 4;
constexpr u32 WRAP_REPEAT = 0, WRAP_CLAMP = 1;

struct Vec {
    float x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, float k) { return {a.x * k, a.y * k, a.z * k}; }

// Corner k of face f, turned by the angle whose cosine and sine are c and n.
Vec face_corner(u32 f, u32 k, float c, float n) {
    const u32 q = rd8(entry::sky_corner_index + 4 * f + k);
    const float x = rdf(entry::sky_corner_x + 4 * q), y = rdf(entry::sky_corner_y + 4 * q),
                z = rdf(entry::sky_corner_z + 4 * q);
    return {x * c + z * n, y, z * c - x * n};
}

// A face vertex: texture floats, then the position.
namespace skyv {
constexpr Field<float, 0> u;
constexpr Field<float, 4> v;
constexpr Field<float, 8> x;
constexpr Field<float, 12> y;
constexpr Field<float, 16> z;
}  // namespace skyv

void put_vertex(u32 at, float u, float v, Vec p) {
    set(at, skyv::u, u);
    set(at, skyv::v, v);
    set(at, skyv::x, p.x);
    set(at, skyv::y, p.y);
    set(at, skyv::z, p.z);
}

// Faces 1-2 and 3-4 can each be one texture split in two: the pair then spans two columns
// each and the second face reads the texture mirrored.
u32 face_columns(u32 f) {
    if ((f == 1 || f == 2) && entry::sky_share_a.get() != 0) return 2;
    if ((f == 3 || f == 4) && entry::sky_share_b.get() != 0) return 2;
    return skybox::GRID;
}
bool face_mirrored(u32 f) {
    return (f == 2 && entry::sky_share_a.get() != 0) || (f == 4 && entry::sky_share_b.get() != 0);
}

void build_face(u32 f, float c, float n) {
    const float s = entry::sky_grid_step.get(), m = entry::sky_mirror.get();
    const Vec o = face_corner(f, 2, c, n);
    const Vec a = face_corner(f, 1, c, n) - o, b = face_corner(f, 3, c, n) - o;
    const bool mirror = face_mirrored(f);
    const u32 face = entry::sky_box_vertices + skybox::FACE_BYTES * f;
    for (u32 i = 0; i < skybox::GRID; ++i) {
        for (u32 j = 0; j < face_columns(f); ++j) {
            const float u0 = s * u32_to_f32(i), u1 = s * u32_to_f32(i + 1);
            const float v0 = s * u32_to_f32(j), v1 = s * u32_to_f32(j + 1);
            const u32 quad = face + skybox::QUAD_BYTES * (skybox::GRID * j + i);
            const float corners[4][2] = {{u1, v1}, {u1, v0}, {u0, v0}, {u0, v1}};
            for (u32 k = 0; k < 4; ++k) {
                const float u = corners[k][0], v = corners[k][1];
                put_vertex(quad + skybox::VERTEX_BYTES * k, u, mirror ? m - v : v, o + a * u + b * v);
            }
        }
    }
}

// A channel clamped to [0, limit] and turned into an unsigned byte-sized value.
u32 channel(float x) {
    const float limit = entry::sky_colour_limit.get(), top = entry::sky_two_pow_31.get();
    if (x > limit) x = limit;
    if (x < 0.0f) x = 0.0f;
    if (x >= top) return f32_to_word(x - top) | 0x80000000u;
    return f32_to_word(x);
}

void build(CpuContext& ctx) {
    for (u32 f = 0; f < skybox::FACES; ++f) {
        const u32 name = rd32(gcall<entry::sky_face_name_slot>(ctx, f));
        if (name == 0 || rd8(name) == 0) continue;
        const u32 handle = gcall<entry::idmap_acquire_by_name>(ctx, name, (u32)entry::idmap_current_bank.get(), 0u);
        wr32(sky_face_handle_word(f), handle);
    }
    const float angle = entry::sky_angle.get();
    const float c = FloatMath::float_cos(angle), n = FloatMath::float_sin(angle);
    for (u32 f = 0; f < skybox::FACES; ++f) build_face(f, c, n);
    const u32 col = entry::sky_colour;
    entry::sky_box_colour.set(0xFF000000u + channel(get(col, rgbf::r)) + channel(get(col, rgbf::g)) * 256u +
                              channel(get(col, rgbf::b)) * 65536u);
}

void load_projection(CpuContext& ctx, float near_offset) {
    gcall<entry::gfx_set_projection>(ctx, 2.0f * get(render_ctx_current(), rctx::half_angle_v), near_offset);
}

void draw_faces(CpuContext& ctx) {
    const u32 block = entry::render_state_block;
    gcall<entry::gfx_set_lighting>(ctx, 0u);
    gcall<entry::gfx_set_fragment_double>(ctx, 0u);
    gcall<entry::gfx_set_render_mode>(ctx, RENDER_MODE_SKY, entry::sky_box_colour.get());
    if (get(block, rsb::draw_mode) != 0) gcall<entry::gfx_set_draw_mode>(ctx, block, 0u);

    // The view matrix without its translation: the box stays centred on the camera.
    GuestFrame frame(ctx, MATRIX_BYTES);
    const u32 m = frame.at(0);
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::VIEW);
    gcall<entry::matlib_push>(ctx);
    gcall<entry::matlib_store_matrix>(ctx, m);
    for (u32 e = 12; e < 15; ++e) wrf(m + 4 * e, 0.0f);
    gcall<entry::matlib_load_matrix>(ctx, m);
    gcall<entry::gelib_tex_offset>(ctx, 0.0f, 0.0f);

    if (get(block, rsb::depth_test) != 0) gcall<entry::gfx_set_depth_test>(ctx, block, 0u);
    if (get(block, rsb::depth_write) != 0) gcall<entry::gfx_set_depth_write>(ctx, block, 0u);
    if (get(block, rsb::cull_mode) != 0) gcall<entry::gfx_set_cull_mode>(ctx, block, 0u);
    // The device's hook word holds the image's start value; when set it is called through the
    // dispatcher, whatever routine it names.
    if (const u32 hook = entry::draw_hook.get(); hook != 0) gcall_addr(ctx, hook);

    for (u32 f = 0; f < skybox::FACES; ++f) {
        const i32 handle = (i32)rd32(sky_face_handle_word(f));
        if (handle < 0) continue;
        gcall<entry::gfx_bind_texture>(ctx, (u32)handle);
        gcall<entry::gelib_tex_wrap>(ctx, WRAP_CLAMP, WRAP_CLAMP);
        const u32 face = entry::sky_box_vertices + skybox::FACE_BYTES * f;
        for (u32 k = 0; k < skybox::GRID * skybox::GRID; ++k)
            gcall<entry::matlib_draw_array>(ctx, skybox::PRIM_FAN, skybox::VERTEX_TYPE, 4u, 0u,
                                            face + skybox::QUAD_BYTES * k);
    }
    gcall<entry::gelib_tex_wrap>(ctx, WRAP_REPEAT, WRAP_REPEAT);
    gcall<entry::matlib_pop>(ctx);
}

void clear_faces() {
    for (u32 f = 0; f < skybox::FACES; ++f) wr32(sky_face_handle_word(f), 0xFFFFFFFFu);
}
}  // namespace

// a0 = face: the address of the word holding that face's texture name, following the sharing
// flags (face 2 reads face 1's name, face 4 face 3's, face 0 face 5's).
GUEST_REGION(sky_face_name_slot, 0x08BC9988, 0x08BC99A4, 0x08BC99AC) {
    switch (GUEST_LABEL(sky_face_name_slot)) {
    case sky_face_name_slot_label::at_08BC9988: {
        const u32 f = ctx.a0();
        u32 slot = f;
        if (f == 2 && entry::sky_share_a.get() != 0) slot = 1;
        else if (f == 4 && entry::sky_share_b.get() != 0) slot = 3;
        else if (f == 0 && entry::sky_share_c.get() != 0) slot = 5;
        ctx.v0() = sky_name_slot(slot);
        break;
    }
    // Continuation points of the face choice: which registers carry the routine's working values there is not
    // known, so entering one is fatal.
    case sky_face_name_slot_label::at_08BC99A4:
    case sky_face_name_slot_label::at_08BC99AC:
        region_label_fatal(ctx, entry::sky_face_name_slot, entry);
    }
}

GUEST_FUNCTION(sky_box_rebuild, 0x08958798) { gcall<entry::sky_box_build>(ctx); }

GUEST_REGION(sky_box_build, 0x089588C8, 0x08958964, 0x08958D70) {
    switch (GUEST_LABEL(sky_box_build)) {
    case sky_box_build_label::at_089588C8:
        build(ctx);
        break;
    // Continuation points of the face and grid loops: the loop's position and bounds are held in registers not
    // known here, so entering one is fatal.
    case sky_box_build_label::at_08958964:
    case sky_box_build_label::at_08958D70:
        region_label_fatal(ctx, entry::sky_box_build, entry);
    }
}

GUEST_FUNCTION(sky_box_draw, 0x089587EC) {
    gcall<entry::gfx_set_stencil_op>(ctx, STENCIL_KEEP, STENCIL_KEEP, STENCIL_REPLACE);
    gcall<entry::gfx_set_stencil_func>(ctx, STENCIL_FUNC_SKY, STENCIL_REF_SKY, STENCIL_MASK);
    gcall<entry::gfx_set_stencil_test>(ctx, 1u);
    gcall<entry::gelib_pixel_mask>(ctx, 0u);
    // Taking the near distance off again projects the box with near distance 0.
    load_projection(ctx, -get(render_ctx_current(), rctx::near));
    gcall<entry::sky_box_draw_faces>(ctx);
    load_projection(ctx, 0.0f);
    gcall<entry::gfx_set_stencil_func>(ctx, STENCIL_FUNC_SKY, STENCIL_REF_SCENE, STENCIL_MASK);
}

GUEST_REGION(sky_box_draw_faces, 0x08959058, 0x089590AC, 0x08959108) {
    switch (GUEST_LABEL(sky_box_draw_faces)) {
    case sky_box_draw_faces_label::at_08959058:
        draw_faces(ctx);
        break;
    // Continuation points of the face loop: the loop's position and bounds are held in registers not known
    // here, so entering one is fatal.
    case sky_box_draw_faces_label::at_089590AC:
    case sky_box_draw_faces_label::at_08959108:
        region_label_fatal(ctx, entry::sky_box_draw_faces, entry);
    }
}

GUEST_FUNCTION(sky_box_clear_faces, 0x089587B4) { clear_faces(); }

// Start-up: no face has a texture.
GUEST_FUNCTION(sky_box_faces_static_init, 0x08958894) { clear_faces(); }

GUEST_FUNCTION(sky_box_is_enabled, 0x08958884) { ctx.v0() = 1; }
GUEST_FUNCTION(sky_box_init_hook, 0x089587D0) {}
GUEST_FUNCTION(sky_box_shutdown_hook, 0x08958868) {}
GUEST_FUNCTION(sky_box_noop, 0x0895888C) {}
GUEST_FUNCTION(sky_box_noop2, 0x089588C0) {}
GUEST_FUNCTION(sky_vertex_construct, 0x08BC9A10) {}

// (a0, a1) = (1, 0xFFFF) runs the (empty) constructor over every vertex; nothing else happens.
GUEST_FUNCTION(sky_box_static_init, 0x08959200) {
    if (ctx.a0() != 1 || ctx.a1() != 0xFFFFu) return;
    for (u32 i = 0; i < skybox::VERTICES; ++i)
        gcall<entry::sky_vertex_construct>(ctx, entry::sky_box_vertices + skybox::VERTEX_BYTES * i);
}

GUEST_FUNCTION(sky_box_static_init_entry, 0x08959268) { gcall<entry::sky_box_static_init>(ctx, 1u, 0xFFFFu); }
