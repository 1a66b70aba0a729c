// Drawing the beam registry: five clip planes from the current camera, each visible beam cut to
// the part in front of the near plane and the two side planes it is tested against, then laid
// down as a camera-facing band of six vertices or, when the camera looks almost along it, as
// two small diamonds at its ends. The vertices go to a pool of 1024 that the render device
// empties once per frame.
#include <cmath>
#include "game/effects/render/beam_registry.h"
#include "game/engine/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/render/shapes.h"
#include "game/sdk/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 POOL_VERTICES = 1024;
constexpr u32 MARGIN = 14;  // vertices an entry may need, with room to spare
constexpr u32 VERTEX_BYTES = 24;
constexpr u32 VTYPE = 0x19F;  // texture floats, a colour word, position floats
constexpr u32 PRIM_STRIP = 4, PRIM_FAN = 5;
constexpr u32 PLANES = 5;
constexpr u32 CLIPPED_PLANES = 3;  // near, then the first two side planes
constexpr u32 SIDE_PLANE_BASE = 176;  // in the device's clip-plane record: 16 bytes per plane
constexpr Field<u32, 100> stat_vertices;
constexpr Field<u32, 104> stat_primitives;

// The texture rectangle of a bank record: two corners.
namespace bankrect {
constexpr Field<float, 16> u_a;
constexpr Field<float, 20> v_a;
constexpr Field<float, 24> u_b;
constexpr Field<float, 28> v_b;
}  // namespace bankrect

u32 plane_point(u32 k) { return entry::fxreg_plane_points + 12 * k; }
u32 plane_normal(u32 k) { return entry::fxreg_plane_normals + 12 * k; }

// One of the camera's axes: column c of the view rotation.
Vec3 camera_axis(u32 view, u32 c) {
    return Vec3{rdf(view + rctx::rot(0, c)), rdf(view + rctx::rot(1, c)), rdf(view + rctx::rot(2, c))};
}

u32 colour_word(const float* rgba) {
    const float scale = entry::fxreg_colour_scale.get(), h = entry::fxreg_half.get();
    u32 ch[4];
    for (u32 i = 0; i < 4; ++i) {
        const float x = rgba[i] * scale;
        ch[i] = (u32)f32_to_i32(x > 0.0f ? x + h : x - h);
    }
    return ((ch[3] * 256u + ch[2]) * 256u + ch[1]) * 256u + ch[0];
}

struct Vtx {
    float u, v;
    Vec3 p;
};
// A pool vertex as the GE takes it: texture floats, a colour word, the position.
namespace poolv {
constexpr Field<float, 0> u;
constexpr Field<float, 4> v;
constexpr Field<u32, 8> colour;
constexpr u32 POSITION = 12;
}  // namespace poolv

void put_vertices(u32 at, const Vtx* vs, u32 n, u32 colour_first, u32 colour_rest, u32 first_count) {
    for (u32 i = 0; i < n; ++i) {
        const u32 a = entry::fxreg_vertices + VERTEX_BYTES * (at + i);
        set(a, poolv::u, vs[i].u);
        set(a, poolv::v, vs[i].v);
        set(a, poolv::colour, i < first_count ? colour_first : colour_rest);
        vec3_put(a + poolv::POSITION, vs[i].p);
    }
}

// Hands n pool vertices from `at` to the GE and moves the pool count past them.
void draw_from_pool(CpuContext& ctx, u32 at, u32 n, u32 prim) {
    entry::fx_frame_word.set(at + n);
    gsyscall<sys::sceKernelDcacheWritebackAll>(ctx);
    gcall<entry::matlib_draw_array>(ctx, prim, VTYPE, n, 0u, entry::fxreg_vertices + VERTEX_BYTES * at);
}

void add_stats(u32 n) {
    const u32 block = entry::render_state_block;
    set(block, stat_vertices, get(block, stat_vertices) + n);
    set(block, stat_primitives, get(block, stat_primitives) + n);
}

void draw_entry(CpuContext& ctx, u32 e) {
    if (entry::fx_frame_word.get() >= POOL_VERTICES - MARGIN) return;
    const u32 block = entry::render_state_block;
    const u32 mode = get(e, fxent::draw_mode);
    if ((u32)get(block, rsb::draw_mode) != mode) gcall<entry::gfx_set_draw_mode>(ctx, block, mode);

    // End points, then the two widths and two colours, in a guest frame the callees write to.
    GuestFrame frame(ctx, 24 + 8 + 32);
    const u32 pa = frame.at(0), pb = frame.at(12), width_a = frame.at(24), width_b = frame.at(28), colours = frame.at(32);
    vec3_put(pa, vec3_at(e + fxent::ORIGIN));
    gcall<entry::fxreg_entry_end_point>(ctx, pb, e);
    for (u32 k = 0; k < CLIPPED_PLANES; ++k)
        if (gcall<entry::fxreg_clip_segment>(ctx, pa, pb, plane_point(k), plane_normal(k)) == 0) return;
    gcall<entry::fxreg_entry_widths>(ctx, e, width_a, width_b);
    gcall<entry::fxreg_entry_colours>(ctx, e, colours, colours + rgbaf::size);
    float rgba_a[4], rgba_b[4];
    for (u32 c = 0; c < 4; ++c) {
        rgba_a[c] = rdf(colours + 4 * c);
        rgba_b[c] = rdf(colours + rgbaf::size + 4 * c);
    }
    const u32 col_a = colour_word(rgba_a), col_b = colour_word(rgba_b);

    // Without a bank record the texture rectangle is unknown: nothing sensible can be drawn.
    const u32 rect = gcall<entry::bank_find>(ctx, get(get(e, fxent::def), fxdef::texture_key));
    if (rect == 0) return;
    const float h = entry::fxreg_half.get();
    const float ua = get(rect, bankrect::u_a), va = get(rect, bankrect::v_a);
    const float ub = get(rect, bankrect::u_b), vb = get(rect, bankrect::v_b);
    const float um = (ua + ub) * h, vm = (va + vb) * h;

    const Vec3 a = vec3_at(pa), b = vec3_at(pb);
    const float wa = rdf(width_a), wb = rdf(width_b);
    const u32 view = render_ctx_current();
    const Vec3 cam = vec3_at(view);
    const Vec3 d = vec3_at(e + fxent::DIRECTION);
    const Vec3 nearest = a + d * dot3(cam - a, d);
    const Vec3 off = cam - nearest;
    const float q = entry::fxreg_end_on_factor.get();
    const u32 at = entry::fx_frame_word.get();

    if ((wa * q) * (wa * q) > dot3(off, off)) {
        const Vec3 r = camera_axis(view, 0), up = camera_axis(view, 1);
        const Vtx first[4] = {{ua, vm, a - r * wa}, {ua, va, a + up * wa}, {um, va, a + r * wa}, {ua, va, a - up * wa}};
        put_vertices(at, first, 4, col_a, col_a, 4);
        draw_from_pool(ctx, at, 4, PRIM_FAN);
        const u32 at2 = entry::fx_frame_word.get();
        const Vtx second[4] = {{ub, vm, b - r * wb}, {ub, vb, b + up * wb}, {um, vb, b + r * wb}, {ub, vb, b - up * wb}};
        put_vertices(at2, second, 4, col_b, col_b, 4);
        draw_from_pool(ctx, at2, 4, PRIM_FAN);
        add_stats(8);
        return;
    }

    const Vec3 w = camera_axis(view, 2);
    const Vec3 to_cam = vec3_unit_or_zero(cam - a);
    const Vec3 m = vec3_unit_or_zero(cross3(d, to_cam));
    const Vec3 s = vec3_unit_or_zero(cross3(w, m));
    const Vec3 c = cross3(w, s);
    const Vtx band[6] = {{ua, va, a + s * wa}, {ua, vm, a - c * wa}, {um, va, a + c * wa},
                         {um, vb, b - c * wb}, {ub, vm, b + c * wb}, {ub, vb, b - s * wb}};
    put_vertices(at, band, 6, col_a, col_b, 3);
    draw_from_pool(ctx, at, 6, PRIM_STRIP);
    add_stats(6);
}
}  // namespace

// Render state and the registry texture.
GUEST_REGION(fxreg_draw_begin, 0x089535F4, 0x08953638, 0x08953648) {
    switch (GUEST_LABEL(fxreg_draw_begin)) {
    case fxreg_draw_begin_label::at_089535F4: {
        const u32 block = entry::render_state_block;
        if (get(block, rsb::depth_test) != 1) gcall<entry::gfx_set_depth_test>(ctx, block, 1u);
        if (get(block, rsb::depth_write) != 0) gcall<entry::gfx_set_depth_write>(ctx, block, 0u);
        if (get(block, rsb::cull_mode) != 0) gcall<entry::gfx_set_cull_mode>(ctx, block, 0u);
        gcall<entry::gfx_bind_texture>(ctx, (u32)entry::fxreg_texture.get());
        break;
    }
    // Continuation points between the render-state steps: which step each one resumes, and what the
    // registers hold there, is not known, so entering one is fatal.
    case fxreg_draw_begin_label::at_08953638:
    case fxreg_draw_begin_label::at_08953648:
        region_label_fatal(ctx, entry::fxreg_draw_begin, entry);
    }
}

// The near plane sits just in front of the camera along its view axis; the four side planes
// come from the device's clip-plane record, turned to face inwards, through the camera.
GUEST_FUNCTION(fxreg_draw_prepare, 0x08953694) {
    const u32 view = render_ctx_current();
    const Vec3 cam = vec3_at(view);
    const Vec3 n = vec3_unit_or_zero(camera_axis(view, 2));
    vec3_put(plane_normal(0), n);
    vec3_put(plane_point(0), cam + n * (get(view, rctx::near) + entry::fxreg_near_offset.get()));
    for (u32 k = 1; k < PLANES; ++k) {
        const u32 src = entry::world_mesh_set + SIDE_PLANE_BASE + plane4::size * (k - 1);
        vec3_put(plane_normal(k), Vec3{-get(src, plane4::nx), -get(src, plane4::ny), -get(src, plane4::nz)});
        vec3_put(plane_point(k), cam);
    }
}

// a0 point A, a1 point B (both cut in place), a2 plane point, a3 plane normal; v0 0 when the
// whole segment lies behind the plane.
GUEST_REGION(fxreg_clip_segment, 0x089538D8, 0x089539EC, 0x08953AF0) {
    switch (GUEST_LABEL(fxreg_clip_segment)) {
    case fxreg_clip_segment_label::at_089538D8:
        break;
    // Join points inside the cut: the distances and points the routine has computed by then are in
    // registers not known here, so entering one is fatal.
    case fxreg_clip_segment_label::at_089539EC:
    case fxreg_clip_segment_label::at_08953AF0:
        region_label_fatal(ctx, entry::fxreg_clip_segment, entry);
    }
    const u32 pa = ctx.a0(), pb = ctx.a1();
    const Vec3 a = vec3_at(pa), b = vec3_at(pb), p = vec3_at(ctx.a2()), n = vec3_at(ctx.a3());
    const float da = dot3(a - p, n), db = dot3(b - p, n);
    if (da < 0.0f && db < 0.0f) return void(ctx.v0() = 0);
    ctx.v0() = 1;
    if (!(da < 0.0f) && !(db < 0.0f)) return;
    const Vec3 ab = b - a;
    const Vec3 cut = a + ab * (dot3(p - a, n) / dot3(ab, n));
    vec3_put(da < 0.0f ? pa : pb, cut);
}

// a0 registry entry.
GUEST_FUNCTION(fxreg_draw_entry, 0x08953B1C) { draw_entry(ctx, ctx.a0()); }

// View 0, its context, the clip planes, then every live entry seen in this view.
GUEST_REGION(fxreg_draw_entries, 0x089548AC, 0x08954940) {
    switch (GUEST_LABEL(fxreg_draw_entries)) {
    case fxreg_draw_entries_label::at_089548AC:
        if (entry::view_count.get() != 0 && entry::view_index.get() != 0) render_view_select(0);
        gcall<entry::gfx_apply_view>(ctx);
        gcall<entry::gfx_set_fragment_double>(ctx, 0u);
        gcall<entry::gfx_set_lighting>(ctx, 0u);
        gcall<entry::fxreg_draw_prepare>(ctx);
        for (u32 i = 0; i < entry::fxreg_count.get() && i < fxent::CAPACITY; ++i) {
            const u32 e = rd32(entry::fxreg_slots + 4 * i);
            if (e == 0 || gcall<entry::fxreg_entry_hidden_in_view>(ctx, e) != 0) continue;
            gcall<entry::fxreg_draw_entry>(ctx, e);
            set(e, fxent::flags, get(e, fxent::flags) & ~fxent::HELD);
        }
        break;
    // The continuation of the entry loop: the loop's index is in a register not known here, so
    // entering it is fatal (starting the walk over would draw entries twice).
    case fxreg_draw_entries_label::at_08954940:
        region_label_fatal(ctx, entry::fxreg_draw_entries, entry);
    }
}

GUEST_FUNCTION(fxreg_backend_init, 0x089535E4) {}
GUEST_FUNCTION(fxreg_backend_shutdown, 0x089535EC) {}
GUEST_FUNCTION(fxreg_backend_draw_hook, 0x08953680) {}

namespace {
void compute_end_on_factor() {
    entry::fxreg_end_on_factor.set(entry::fxreg_end_on_width.get() / std::sqrt(entry::fxreg_end_on_divisor.get()));
}
}  // namespace

// a0 = 1 and a1 = 0xFFFF compute the end-on factor; any other pair does nothing.
GUEST_FUNCTION(fxreg_backend_static_init, 0x08954994) {
    if (ctx.a0() == 1 && ctx.a1() == 0xFFFFu) compute_end_on_factor();
}

GUEST_FUNCTION(fxreg_backend_static_init_entry, 0x089549D4) { compute_end_on_factor(); }
