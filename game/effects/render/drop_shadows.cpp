// Drop shadows: a textured patch under each shadow-casting model, laid onto the collision
// triangles below its bounding box. Each owner keeps a collision proxy in one of sixteen slots so
// that the triangle search reruns only when the owner's search volume leaves the proxy's cached
// box; an owner without a slot takes the one used longest ago. The kept triangles are cut to a
// box around the model and to the view planes the volume straddles, textured across that box and
// handed to the shadow strip pool as strips.
#include <algorithm>
#include <cmath>
#include "game/toolkit/toolkit.h"
#include "game/effects/render/collision_triangles.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/polygon_clip.h"
#include "game/effects/render/shadow_strip_pool.h"
#include "game/effects/render/strip_batches.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/render/shapes.h"
#include "game/simulation/entries.h"

namespace {
namespace sslot {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> owner;
constexpr Field<u32, 8> stamp;
constexpr u32 proxy = 12;
constexpr u32 size = 52;
static_assert(fields_fit(size, vtable, owner, stamp));
}  // namespace sslot

constexpr u32 SLOTS = 16;
constexpr u32 ARRAY_BYTES = 4 + SLOTS * sslot::size;  // the element count, then the slots
constexpr u32 POLY_CAP = 32;                           // the vertices each polygon buffer holds
constexpr u32 POLY_VERTEX_BYTES = 20;                  // x, y, z, u, v
constexpr u32 ALL_VIEW_PLANES = 0x1F;

using V = ClipPoint;
V sub(const V& a, const V& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V neg(const V& a) { return {-a[0], -a[1], -a[2]}; }
V cross(const V& a, const V& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

u32 slot_at(u32 first, u32 i) { return first + sslot::size * i; }

// What the slot's reset does; the slot's own table word is left as it is.
void slot_reset(CpuContext& ctx, u32 s) {
    set(s, sslot::owner, 0u);
    set(s, sslot::stamp, 0u);
    gcall<entry::sim_proxy_reset>(ctx, s + sslot::proxy);
}

void slot_destroy(CpuContext& ctx, u32 s) {
    set(s, sslot::vtable, entry::shadow_slot_vtable);
    gcall<entry::sim_proxy_reset>(ctx, s + sslot::proxy);
}

u32 frustum_test(u32 box, u32 out_mask, u32 plane_mask) {
    const u32 rc = render_ctx_current();
    const float f = entry::frustum_centre_factor.get();
    float c[3], e[3];
    for (u32 i = 0; i < 3; ++i) {
        const float lo = rdf(box + 8 * i), hi = rdf(box + 8 * i + 4);
        c[i] = (lo + hi) * f;
        e[i] = hi - c[i];
    }
    wr32(out_mask, 0);
    const u32 mask = plane_mask & ALL_VIEW_PLANES;
    u32 straddled = 0;
    for (u32 m = 0, bit = 1; m < rctx::PLANES && bit <= mask; ++m, bit <<= 1) {
        if ((mask & bit) == 0) continue;
        float s = rdf(rc + rctx::dist(m)), r = 0.0f;
        for (u32 i = 0; i < 3; ++i) {
            s -= rdf(rc + rctx::normal(m, i)) * c[i];
            r += rdf(rc + rctx::abs_normal(m, i)) * e[i];
        }
        if (s + r < 0.0f) {
            wr32(out_mask, 0);
            return 0;
        }
        if (s - r < 0.0f) straddled |= bit;
        wr32(out_mask, straddled);
    }
    return 1;
}

void build(CpuContext& ctx, u32 s, u32 box_at, u32 owner) {
    set(s, sslot::owner, owner);
    set(s, sslot::stamp, entry::frame_count.get());
    if (entry::view_count.get() != 0 && entry::view_index.get() != 0) render_view_select(0);
    const u32 rc = render_ctx_current();
    float b[6];
    for (u32 i = 0; i < 6; ++i) b[i] = rdf(box_at + 4 * i);

    const float half = entry::shadow_centre_factor.get();
    const V c{(b[0] + b[1]) * half, (b[2] + b[3]) * half, (b[4] + b[5]) * half};
    const V to_camera = sub(c, {get(rc, rctx::pos_x), get(rc, rctx::pos_y), get(rc, rctx::pos_z)});
    if (clip_dot(to_camera, to_camera) > entry::shadow_max_distance_sq.get()) return;
    const float X = b[1] - b[0], Z = b[5] - b[4];
    if (X == 0.0f || Z == 0.0f) return;
    const V t{c[0], b[3], c[2]};

    // The guest-side scratch: the search volume, a corner, the plane mask and the strip output.
    GuestFrame frame(ctx, 24 + 12 + 4 + 4 + POLY_VERTEX_BYTES * POLY_CAP);
    const u32 vol = frame.at(0), corner = frame.at(24), mask_at = frame.at(36), strip = frame.at(44);
    for (u32 i = 0; i < 3; ++i) {
        wrf(vol + mmbox::lo(i), entry::shadow_box_start_min.get());
        wrf(vol + mmbox::hi(i), entry::shadow_box_start_max.get());
    }
    const float ys[2] = {-entry::shadow_depth_below.get(), entry::shadow_height_above.get()};
    for (u32 k = 0; k < 8; ++k) {
        vec3_put(corner, Vec3{t[0] + ((k & 1) ? X : -X), t[1] + ys[(k >> 2) & 1], t[2] + ((k & 2) ? Z : -Z)});
        gcall<entry::aabb_add_point>(ctx, vol, corner);
    }
    if (gcall<entry::box_frustum_test>(ctx, vol, mask_at, ALL_VIEW_PLANES) == 0) return;
    const u32 view_mask = rd32(mask_at);

    const u32 px = s + sslot::proxy;
    set(px, simproxy::exclude_mask, PROXY_STATIC_TRIANGLES);
    set(px, simproxy::mask_word, get(px, simproxy::mask_word) | simproxy::FACES_ONLY);
    gcall<entry::sim_proxy_update>(ctx, px + simproxy::box, vol, entry::shadow_proxy_margin.get());

    const float k1 = entry::shadow_clip_xy_length.get(), k2 = entry::shadow_clip_z_length.get();
    const V Px{k1, 0, 0}, Pz{0, 0, k2}, Py{0, k1, 0};
    const float hh = entry::shadow_half_height.get();
    const float pxt = clip_dot(Px, t), pzt = clip_dot(Pz, t), pyt = clip_dot(Py, t);
    const V box_planes[6] = {Px, neg(Px), Pz, neg(Pz), Py, neg(Py)};
    const float box_offsets[6] = {X - pxt, X + pxt, Z - pzt, Z + pzt, hh - pyt, hh + pyt};
    V view_planes[rctx::PLANES];
    float view_offsets[rctx::PLANES];
    for (u32 m = 0; m < rctx::PLANES; ++m) {
        view_planes[m] = neg(read_point(rc + rctx::normal(m, 0)));
        view_offsets[m] = rdf(rc + rctx::dist(m));
    }
    const float unit = entry::shadow_clip_unit.get(), threshold = entry::shadow_facing_threshold.get();
    const float h = entry::shadow_centre_factor.get(), sc = entry::shadow_clip_z_length.get();

    LoopBound bound("shadow overlap list", MAX_OVERLAPS);
    for (u32 node = get(px, simproxy::faces); node != 0; node = get(node, simproxy_face::next)) {
        bound.step();
        V tri[3];
        if (!fetch_triangle(get(node, simproxy_face::key), tri)) continue;
        V n = cross(sub(tri[1], tri[0]), sub(tri[2], tri[0]));
        const float len2 = clip_dot(n, n);
        if (len2 != 0.0f) {
            const float inv = 1.0f / std::sqrt(len2);
            n = {n[0] * inv, n[1] * inv, n[2] * inv};
        }
        if (!(-n[1] > threshold)) continue;
        V bufs[2][POLY_CAP];
        u32 cur = 0, count = 3;
        for (u32 i = 0; i < 3; ++i) bufs[0][i] = tri[i];
        auto cut = [&](const V& normal, float offset) {
            count = clip_polygon_to_plane(bufs[cur], count, bufs[cur ^ 1], POLY_CAP, normal, offset, unit,
                                          ClipCrossing::from_current);
            cur ^= 1;
        };
        for (u32 k = 0; k < 6 && count != 0; ++k) cut(box_planes[k], box_offsets[k]);
        for (u32 m = 0; m < rctx::PLANES && count != 0; ++m)
            if ((view_mask & (1u << m)) != 0) cut(view_planes[m], view_offsets[m]);
        if (count == 0) continue;
        u32 order[POLY_CAP];
        convex_strip_order(count, order);
        for (u32 i = 0; i < count; ++i) {
            const V& p = bufs[cur][order[i]];
            const V d = sub(p, t);
            const u32 at = strip + POLY_VERTEX_BYTES * i;
            for (u32 j = 0; j < 3; ++j) wrf(at + 4 * j, p[j]);
            set(at, strip_src::u, h + clip_dot(Px, d) * h * (sc / X));
            set(at, strip_src::v, h + clip_dot(Pz, d) * h * (sc / Z));
        }
        gcall<entry::strip_pool_add>(ctx, strip, count);
    }
}

void submit(CpuContext& ctx, u32 box, u32 owner) {
    const u32 first = entry::drop_shadow_slots.get();
    // Before init (or after shutdown) there are no slots to build in.
    if (first == 0) return;
    u32 chosen = SLOTS;
    for (u32 i = 0; i < SLOTS && chosen == SLOTS; ++i)
        if (get(slot_at(first, i), sslot::owner) == owner) chosen = i;
    if (chosen == SLOTS) {
        chosen = 0;
        for (u32 i = 1; i < SLOTS; ++i)
            if (get(slot_at(first, i), sslot::stamp) < get(slot_at(first, chosen), sslot::stamp)) chosen = i;
        gcall_virtual(ctx, slot_at(first, chosen), 0x8_vb);
    }
    gcall<entry::drop_shadow_build>(ctx, slot_at(first, chosen), box, owner);
}
}  // namespace

GUEST_FUNCTION(drop_shadow_init, 0x0892AF0C) {
    gcall<entry::strip_pool_init>(ctx);
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, ARRAY_BYTES);
    wr32(block, SLOTS);
    const u32 first = block + 4;
    for (u32 i = 0; i < SLOTS; ++i) {
        const u32 s = slot_at(first, i), px = s + sslot::proxy;
        set(s, sslot::vtable, entry::shadow_slot_vtable);
        for (const u32 head : {24u, 28u, 32u}) wr32(px + head, 0);
        gcall<entry::sim_proxy_reset>(ctx, px);
        slot_reset(ctx, s);
    }
    entry::drop_shadow_slots.set(first);
}

GUEST_FUNCTION(drop_shadow_reset, 0x0892AFC0) {
    gcall<entry::strip_pool_reset>(ctx);
    if (const u32 first = entry::drop_shadow_slots.get())
        for (u32 i = 0; i < SLOTS; ++i) gcall_virtual(ctx, slot_at(first, i), 0x8_vb);
}

// The second address re-enters the loop that destroys the slots from the last to the first; only
// the routine itself jumps there.
GUEST_REGION(drop_shadow_shutdown, 0x0892B030, 0x0892B06C) {
    switch (GUEST_LABEL(drop_shadow_shutdown)) {
    case drop_shadow_shutdown_label::at_0892B030:
        gcall<entry::strip_pool_shutdown>(ctx);
        if (const u32 first = entry::drop_shadow_slots.get()) {
            // The count word is the one init wrote; it never exceeds the slots the block holds.
            const u32 n = std::min(rd32(first - 4), SLOTS);
            for (u32 i = n; i-- > 0;) gcall_virtual(ctx, slot_at(first, i), 0x0_vb);
            gcall<entry::cxx_operator_delete_array>(ctx, first - 4);
        }
        entry::drop_shadow_slots.set(0u);
        break;
    // A re-entry of the destructor loop: the loop's position and bounds are held in registers not known here,
    // so entering it is fatal.
    case drop_shadow_shutdown_label::at_0892B06C:
        region_label_fatal(ctx, entry::drop_shadow_shutdown, entry);
    }
}

// a0 the model's bounds (six floats: low and high x, then y, then z), a1 the owner's key.
GUEST_FUNCTION(drop_shadow_submit, 0x0892B0AC) { submit(ctx, ctx.a0(), ctx.a1()); }

// a0 slot, a1 model box, a2 owner. The other addresses are the shared exit, the step to the next
// result node and the strip output, reached only from inside the routine.
GUEST_REGION(drop_shadow_build, 0x0892B164, 0x0892B2C8, 0x0892B6C4, 0x0892B96C) {
    switch (GUEST_LABEL(drop_shadow_build)) {
    case drop_shadow_build_label::at_0892B164:
        build(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    // The shared return, the step to the next result node and the strip output: which registers carry the
    // routine's working values there is not known, so entering one is fatal.
    case drop_shadow_build_label::at_0892B2C8:
    case drop_shadow_build_label::at_0892B6C4:
    case drop_shadow_build_label::at_0892B96C:
        region_label_fatal(ctx, entry::drop_shadow_build, entry);
    }
}

// a0 input polygon, a1 its count, a2 output, a3 plane normal, f12 offset; v0 = the count kept.
// Vertices are 20 bytes, of which only the positions are read and written. Both sides are the
// 32-vertex buffers of the build: a longer input is cut to them and the output never outgrows them.
GUEST_REGION(drop_shadow_clip_triangle, 0x0892BC54, 0x0892BCF4, 0x0892BE50) {
    switch (GUEST_LABEL(drop_shadow_clip_triangle)) {
    case drop_shadow_clip_triangle_label::at_0892BC54: {
        const u32 in = ctx.a0(), out = ctx.a2();
        const u32 n = std::min(ctx.a1(), POLY_CAP);
        const V plane = read_point(ctx.a3());
        V src[POLY_CAP], dst[POLY_CAP];
        for (u32 i = 0; i < n; ++i) src[i] = read_point(in + POLY_VERTEX_BYTES * i);
        const u32 kept = clip_polygon_to_plane(src, n, dst, POLY_CAP, plane, ctx.getf(12), entry::shadow_clip_unit.get(),
                                               ClipCrossing::from_current);
        for (u32 i = 0; i < kept; ++i)
            for (u32 j = 0; j < 3; ++j) wrf(out + POLY_VERTEX_BYTES * i + 4 * j, dst[i][j]);
        ctx.v0() = kept;
        break;
    }
    // The shared return and a point inside the vertex loop: which registers carry the routine's working values
    // there is not known, so entering one is fatal.
    case drop_shadow_clip_triangle_label::at_0892BCF4:
    case drop_shadow_clip_triangle_label::at_0892BE50:
        region_label_fatal(ctx, entry::drop_shadow_clip_triangle, entry);
    }
}

// a0 box, a1 out mask, a2 planes to test -> v0 0 when the box lies wholly outside one of them,
// else 1 with the planes it straddles in the mask.
GUEST_REGION(box_frustum_test, 0x08BC727C, 0x08BC73FC) {
    switch (GUEST_LABEL(box_frustum_test)) {
    case box_frustum_test_label::at_08BC727C:
        ctx.v0() = frustum_test(ctx.a0(), ctx.a1(), ctx.a2());
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case box_frustum_test_label::at_08BC73FC:
        region_label_fatal(ctx, entry::box_frustum_test, entry);
    }
}

// Pass 0: the frame's shadows, when their draw switch is on.
GUEST_REGION(drop_shadow_draw, 0x0892BF9C, 0x0892BFB4) {
    switch (GUEST_LABEL(drop_shadow_draw)) {
    case drop_shadow_draw_label::at_0892BF9C:
        if (entry::drop_shadow_draw_enabled.get() != 0) gcall<entry::strip_pool_draw>(ctx);
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case drop_shadow_draw_label::at_0892BFB4:
        region_label_fatal(ctx, entry::drop_shadow_draw, entry);
    }
}

GUEST_FUNCTION(shadow_slot_reset, 0x08BC71F0) { slot_reset(ctx, ctx.a0()); }

GUEST_FUNCTION(shadow_slot_destroy, 0x08BC7218) { slot_destroy(ctx, ctx.a0()); }

GUEST_FUNCTION(shadow_slot_delete, 0x08BC7240) {
    const u32 s = ctx.a0();
    slot_destroy(ctx, s);
    gcall<entry::cxx_operator_delete>(ctx, s);
}
