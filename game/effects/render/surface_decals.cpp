// Surface decals: a mark is cut out of the static collision triangles that an oriented box around
// the hit point touches. Each facing triangle is trimmed by the box's six faces, given texture
// coordinates from where its corners sit in the box, and handed to the manager's strip batches,
// which keep it on screen until the batch's ring overwrites it.
#include <cmath>
#include <algorithm>
#include <initializer_list>
#include "game/toolkit/toolkit.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/collision_triangles.h"
#include "game/effects/render/polygon_clip.h"
#include "game/effects/render/strip_batches.h"
#include "game/effects/impacts/entries.h"
#include "game/match_events/entries.h"
#include "game/libc/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/game_rng.h"
#include "game/models/entries.h"
#include "game/simulation/entries.h"
#include "game/text/entries.h"

namespace {
// The fields of a decal material that the cut reads.
namespace decalmat {
constexpr Field<float, 0> u_offset;
constexpr Field<float, 4> v_offset;
constexpr Field<float, 8> u_range;
constexpr Field<float, 12> v_range;
constexpr Field<float, 16> half_second;
constexpr Field<float, 20> half_first;
constexpr Field<float, 24> half_depth;
constexpr Field<u32, 32> flags;
constexpr u32 RANDOM_SPIN = 2;
}  // namespace decalmat

constexpr u32 CLIP_MAX = 9;           // the polygon buffers of the cut
constexpr u32 DECAL_VERTEX_BYTES = 20;  // x, y, z, u, v

using V = ClipPoint;
V sub(const V& a, const V& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V scale(const V& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
V neg(const V& a) { return {-a[0], -a[1], -a[2]}; }
V cross(const V& a, const V& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
void normalise(V& a) {
    const float len = std::sqrt(clip_dot(a, a));
    if (len != 0.0f) a = scale(a, 1.0f / len);
}
V rd_v(u32 at) { return read_point(at); }

void delete_batches(CpuContext& ctx, u32 list) {
    if (const u32 first = get(list, sblist::first)) gcall_virtual(ctx, first, 0x4_vb);
    set(list, sblist::first, 0u);
}

void build(CpuContext& ctx, const V& P, V N, u32 mat, const float (&m)[9], float size) {
    V A{m[0], m[3], m[6]}, B{m[1], m[4], m[7]};
    const float a = get(mat, decalmat::half_first) * size, b = get(mat, decalmat::half_second) * size;
    float c = get(mat, decalmat::half_depth) * size;
    if (entry::decal_max_half_depth.get() < c) c = entry::decal_max_half_depth.get();

    GuestFrame frame(ctx, simproxy::size + 24 + DECAL_VERTEX_BYTES * CLIP_MAX);
    const u32 px = frame.at(0), box = frame.at(simproxy::size), strip = frame.at(simproxy::size + 24);
    float lo[3], hi[3];
    for (u32 k = 0; k < 8; ++k) {
        const float sa = (k & 1) ? a : -a, sb = (k & 2) ? b : -b, sc = (k & 4) ? c : -c;
        for (u32 i = 0; i < 3; ++i) {
            const float v = P[i] + sa * A[i] + sb * B[i] + sc * N[i];
            lo[i] = k == 0 ? v : std::min(lo[i], v);
            hi[i] = k == 0 ? v : std::max(hi[i], v);
        }
    }
    for (u32 i = 0; i < 3; ++i) {
        wrf(box + 8 * i, lo[i]);
        wrf(box + 8 * i + 4, hi[i]);
    }
    normalise(A);
    normalise(B);
    normalise(N);

    gcall<entry::sim_proxy_reset>(ctx, px);
    set(px, simproxy::exclude_mask, PROXY_STATIC_TRIANGLES);
    set(px, simproxy::mask_word, get(px, simproxy::mask_word) | simproxy::FACES_ONLY);
    gcall<entry::sim_proxy_update>(ctx, px, box, 0.0f);

    const V planes[6] = {A, neg(A), B, neg(B), N, neg(N)};
    const float ap = clip_dot(A, P), bp = clip_dot(B, P), np = clip_dot(N, P);
    const float offsets[6] = {a - ap, ap + a, b - bp, bp + b, c - np, np + c};
    const float unit = entry::decal_clip_unit.get(), threshold = entry::decal_facing_threshold.get();
    const float h = entry::decal_coord_half.get(), s = entry::decal_coord_scale.get();
    const u32 manager = entry::fx_decal_manager.get();

    LoopBound bound("decal overlap list", MAX_OVERLAPS);
    for (u32 node = get(px, simproxy::faces); node != 0; node = get(node, simproxy_face::next)) {
        bound.step();
        V tri[3];
        if (!fetch_triangle(get(node, simproxy_face::key), tri)) continue;
        V f = cross(sub(tri[1], tri[0]), sub(tri[2], tri[0]));
        normalise(f);
        if (clip_dot(f, N) <= threshold) continue;
        V bufs[2][CLIP_MAX];
        u32 n = 3;
        for (u32 i = 0; i < 3; ++i) bufs[0][i] = tri[i];
        u32 cur = 0;
        for (u32 k = 0; k < 6 && n != 0; ++k) {
            n = clip_polygon_to_plane(bufs[cur], n, bufs[cur ^ 1], CLIP_MAX, planes[k], offsets[k], unit);
            cur ^= 1;
        }
        if (n == 0 || manager == 0) continue;
        u32 order[CLIP_MAX];
        convex_strip_order(n, order);
        for (u32 i = 0; i < n; ++i) {
            const V& x = bufs[cur][order[i]];
            const V d = sub(x, P);
            const float u = get(mat, decalmat::u_offset) + get(mat, decalmat::u_range) * (h + h * s * clip_dot(A, d) / a);
            const float v = get(mat, decalmat::v_offset) + get(mat, decalmat::v_range) * (h + h * s * clip_dot(B, d) / b);
            const u32 at = strip + DECAL_VERTEX_BYTES * i;
            for (u32 j = 0; j < 3; ++j) wrf(at + 4 * j, x[j]);
            set(at, strip_src::u, u);
            set(at, strip_src::v, v);
        }
        gcall<entry::strip_batch_submit>(ctx, manager, strip, n, 0u, mat);
    }
    gcall<entry::sim_proxy_reset>(ctx, px);
}

void spawn(CpuContext& ctx, u32 point, u32 normal, u32 key, float size, float spin) {
    GuestFrame frame(ctx, 36);
    const u32 basis = frame.at(0);
    gcall<entry::basis_from_direction>(ctx, basis, normal);
    const u32 mat = gcall<entry::decal_material_find>(ctx, key);
    if (mat == 0) return;
    float theta;
    if ((get(mat, decalmat::flags) & decalmat::RANDOM_SPIN) != 0) {
        const u32 r = game_rng_step(entry::rng_main);
        theta = u32_to_f32(r >> 1) * entry::decal_spin_scale_a.get() * entry::decal_spin_scale_b.get();
    } else {
        theta = spin * entry::decal_spin_scale.get();
    }
    float m[9];
    for (u32 i = 0; i < 9; ++i) m[i] = rdf(basis + 4 * i);
    if (theta != 0.0f) {
        const float sn = gcall_f<entry::libc_sinf>(ctx, theta), cs = gcall_f<entry::libc_cosf>(ctx, theta);
        const V q = scale(rd_v(normal), sn);
        const float x = q[0], y = q[1], z = q[2], w = cs;
        const float r[9] = {1 - 2 * (y * y + z * z), 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w,
                            2 * x * y + 2 * z * w, 1 - 2 * (x * x + z * z), 2 * y * z - 2 * x * w,
                            2 * x * z - 2 * y * w, 2 * y * z + 2 * x * w, 1 - 2 * (x * x + y * y)};
        float out[9];
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j) out[3 * i + j] = r[3 * i] * m[j] + r[3 * i + 1] * m[3 + j] + r[3 * i + 2] * m[6 + j];
        for (u32 i = 0; i < 9; ++i) wrf(basis + 4 * i, out[i]);
    }
    gcall<entry::fx_decal_build>(ctx, point, normal, mat, basis, size);
}
}  // namespace

// Loads the materials and makes the manager, keeping one that already exists with its marks.
GUEST_REGION(fx_decal_init, 0x08927AE0, 0x08927B08) {
    switch (GUEST_LABEL(fx_decal_init)) {
    case fx_decal_init_label::at_08927AE0:
        gcall<entry::decal_materials_load>(ctx);
        if (entry::fx_decal_manager.get() == 0) {
            const u32 list = gcall<entry::cxx_operator_new>(ctx, sblist::size);
            set(list, sblist::vtable, entry::holder_object_vtable);
            set(list, sblist::first, 0u);
            entry::fx_decal_manager.set(list);
        }
        gcall<entry::fx_decal_init_hook>(ctx);
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case fx_decal_init_label::at_08927B08:
        region_label_fatal(ctx, entry::fx_decal_init, entry);
    }
}

// World reset: every mark goes. Without a manager (before init) there is nothing to clear.
GUEST_REGION(fx_decal_reset, 0x08927B38, 0x08927B58) {
    switch (GUEST_LABEL(fx_decal_reset)) {
    case fx_decal_reset_label::at_08927B38:
        if (const u32 list = entry::fx_decal_manager.get()) delete_batches(ctx, list);
        gcall<entry::fx_decal_reset_hook>(ctx);
        break;
    // The tail from the clearing on: it works on the manager the routine has loaded, and which register
    // holds it there is not known, so entering it is fatal.
    case fx_decal_reset_label::at_08927B58:
        region_label_fatal(ctx, entry::fx_decal_reset, entry);
    }
}

GUEST_REGION(fx_decal_clear, 0x08927B88, 0x08927BAC) {
    switch (GUEST_LABEL(fx_decal_clear)) {
    case fx_decal_clear_label::at_08927B88:
        if (const u32 list = entry::fx_decal_manager.get()) delete_batches(ctx, list);
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case fx_decal_clear_label::at_08927BAC:
        region_label_fatal(ctx, entry::fx_decal_clear, entry);
    }
}

GUEST_REGION(fx_decal_shutdown, 0x08927BD4, 0x08927C00, 0x08927C0C) {
    switch (GUEST_LABEL(fx_decal_shutdown)) {
    case fx_decal_shutdown_label::at_08927BD4:
        if (const u32 list = entry::fx_decal_manager.get()) {
            delete_batches(ctx, list);
            gcall_virtual(ctx, list, 0x4_vb);
        }
        entry::fx_decal_manager.set(0u);
        gcall<entry::fx_decal_shutdown_hook>(ctx);
        break;
    // Steps of the teardown: which registers carry the routine's working values there is not known, so entering
    // one is fatal.
    case fx_decal_shutdown_label::at_08927C00:
    case fx_decal_shutdown_label::at_08927C0C:
        region_label_fatal(ctx, entry::fx_decal_shutdown, entry);
    }
}

// Draw pass 2: the manager draws its batches when the debug-draw switch lets it.
GUEST_REGION(fx_decal_draw, 0x08928DF0, 0x08928E0C) {
    switch (GUEST_LABEL(fx_decal_draw)) {
    case fx_decal_draw_label::at_08928DF0:
        if (entry::fx_decal_draw_enabled.get() == 0) break;
        if (const u32 list = entry::fx_decal_manager.get()) gcall_virtual(ctx, list, 0x8_vb);
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case fx_decal_draw_label::at_08928E0C:
        region_label_fatal(ctx, entry::fx_decal_draw, entry);
    }
}

// a0 point, a1 surface normal, a2 material key, f12 size, f13 spin (half angle per unit).
GUEST_REGION(fx_decal_spawn, 0x08927C58, 0x08927CFC) {
    switch (GUEST_LABEL(fx_decal_spawn)) {
    case fx_decal_spawn_label::at_08927C58:
        spawn(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12), ctx.getf(13));
        break;
    // The tail from the spin on: which registers hold the point, the normal, the material, the size
    // and the spin there is not known, so entering it is fatal.
    case fx_decal_spawn_label::at_08927CFC:
        region_label_fatal(ctx, entry::fx_decal_spawn, entry);
    }
}

// a0 point, a1 normal, a2 material, a3 basis (three rows; columns 0 and 1 are the mark's axes),
// f12 size.
GUEST_REGION(fx_decal_build, 0x08927EE0, 0x08928570, 0x08928874) {
    switch (GUEST_LABEL(fx_decal_build)) {
    case fx_decal_build_label::at_08927EE0: {
        const u32 basis = ctx.a3();
        float m[9];
        for (u32 i = 0; i < 9; ++i) m[i] = rdf(basis + 4 * i);
        build(ctx, rd_v(ctx.a0()), rd_v(ctx.a1()), ctx.a2(), m, ctx.getf(12));
        break;
    }
    // The step to the next triangle and the vertex emission: which registers carry the routine's working values
    // there is not known, so entering one is fatal.
    case fx_decal_build_label::at_08928570:
    case fx_decal_build_label::at_08928874:
        region_label_fatal(ctx, entry::fx_decal_build, entry);
    }
}

// a0 input polygon, a1 its count, a2 output, a3 plane normal, f12 plane offset; v0 = the count
// kept. Vertices are 20 bytes and only their positions are read or written; both sides hold at
// most the cut's nine vertices.
GUEST_REGION(fx_decal_clip, 0x08928AA8, 0x08928B48, 0x08928CA4) {
    switch (GUEST_LABEL(fx_decal_clip)) {
    case fx_decal_clip_label::at_08928AA8: {
        const u32 in = ctx.a0(), out = ctx.a2();
        const u32 n = std::min(ctx.a1(), CLIP_MAX);
        const V plane = rd_v(ctx.a3());
        V src[CLIP_MAX], dst[CLIP_MAX];
        for (u32 i = 0; i < n; ++i) src[i] = rd_v(in + DECAL_VERTEX_BYTES * i);
        const u32 kept = clip_polygon_to_plane(src, n, dst, CLIP_MAX, plane, ctx.getf(12), entry::decal_clip_unit.get());
        for (u32 i = 0; i < kept; ++i)
            for (u32 j = 0; j < 3; ++j) wrf(out + DECAL_VERTEX_BYTES * i + 4 * j, dst[i][j]);
        ctx.v0() = kept;
        break;
    }
    // Re-entries of the vertex loop: the loop's position and bounds are held in registers not known here, so
    // entering one is fatal.
    case fx_decal_clip_label::at_08928B48:
    case fx_decal_clip_label::at_08928CA4:
        region_label_fatal(ctx, entry::fx_decal_clip, entry);
    }
}
