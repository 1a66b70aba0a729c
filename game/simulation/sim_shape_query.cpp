// Is a placed box free? The box of a shape source object, moved to a world position and turned
// by a 3x3 matrix, is tested against the bodies of the moving grid, then of the static grid, then
// against the static world mesh's faces; the first overlap answers "not free".
#include "game/models/entries.h"
#include "game/simulation/sim_mover.h"

namespace {
// The local box of a shape source: six floats from +4, a low and a high bound per axis.
constexpr u32 SOURCE_BOX = 4;
constexpr u32 FACE_LIMIT = 1u << 20;

struct Mat3 {
    float m[9];  // by rows: world = M · local
    Vec3 times(Vec3 v) const {
        return Vec3{m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                    m[6] * v.x + m[7] * v.y + m[8] * v.z};
    }
    Vec3 transposed_times(Vec3 v) const {
        return Vec3{m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                    m[2] * v.x + m[5] * v.y + m[8] * v.z};
    }
    Vec3 column(u32 i) const { return Vec3{m[i], m[3 + i], m[6 + i]}; }
};
Mat3 mat_at(u32 a) {
    Mat3 r;
    for (u32 i = 0; i < 9; ++i) r.m[i] = rdf(a + 4 * i);
    return r;
}
// Local box corners scaled by k: the centre (min + max)·k and the half extents (max − min)·k.
void local_box(u32 shape, float k, Vec3& centre, Vec3& half) {
    const MinMaxBox b = box_at(shape + SOURCE_BOX);
    for (u32 i = 0; i < 3; ++i) {
        centre[i] = (b.lo[i] + b.hi[i]) * k;
        half[i] = (b.hi[i] - b.lo[i]) * k;
    }
}
}  // namespace

// a0 mesh, a1 world face key, a2 shape source, a3 position, t0 rotation (nine floats by rows).
// v0 = 1 when the face's triangle meets the placed box (touching counts); a key that names
// nothing in the mesh meets nothing.
GUEST_FUNCTION(sim_mesh_tri_obb_overlap, 0x088ED968) {
    const u32 mesh = ctx.a0(), key = ctx.a1(), shape = ctx.a2();
    const Vec3 p = vec3_at(ctx.a3());
    const Mat3 r = mat_at(ctx.t0());
    ctx.v0() = 0;
    u32 v[3];
    if (!sim_world_face_vertices(mesh, key, v)) return;
    const Vec3 q0 = vec3_at(v[0]), q1 = vec3_at(v[1]), q2 = vec3_at(v[2]);
    // Working about the triangle's mean point keeps the numbers small near the triangle.
    const Vec3 g = (q0 + q1 + q2) * (1.0f / entry::sim_shape_tri_mean_divisor.get());
    Vec3 c, e;
    local_box(shape, entry::sim_shape_tri_box_k.get(), c, e);
    VecFrame f(ctx, 16 + 16 + 36);
    const u32 centre = f.at(0), half = f.at(16), tri = f.at(32);
    vec3_put(centre, r.transposed_times(p - g) + c);
    vec3_put(half, e);
    vec3_put(tri, r.transposed_times(q0 - g));
    vec3_put(tri + 12, r.transposed_times(q1 - g));
    vec3_put(tri + 24, r.transposed_times(q2 - g));
    ctx.v0() = gcall<entry::sim_tri_box_overlap>(ctx, centre, half, tri) != 0 ? 1u : 0u;
}

// a0 position, a1 rotation (nine floats by rows), a2 shape source, a3 exclude mask (u16), t0
// ignored body id, t1 face accept mask (u16), t2 static bodies, t3 moving bodies, stack word 0
// world mesh (bytes). v0 = 1 when nothing tested overlaps the placed box, 0 at the first overlap.
GUEST_FUNCTION(sim_world_shape_query, 0x088E59D4) {
    const u32 pos = ctx.a0(), rot = ctx.a1(), shape = ctx.a2(), ignored = ctx.t0();
    const u16 exclude = (u16)ctx.a3(), accept = (u16)ctx.t1();
    const bool statics = (ctx.t2() & 0xFFu) != 0, moving = (ctx.t3() & 0xFFu) != 0,
               world = (rd32(ctx.sp()) & 0xFFu) != 0;
    const Vec3 p = vec3_at(pos);
    const Mat3 r = mat_at(rot);
    // Frame: the oriented box, the proxy, the world box, then the copies of P and R.
    constexpr u32 PROXY = simobb::size, WBOX = 128, P_COPY = 160, R_COPY = 176, FRAME = 224;
    static_assert(PROXY + simproxy::size <= WBOX && WBOX + 24 <= P_COPY && R_COPY + 36 <= FRAME);
    VecFrame f(ctx, FRAME);
    const u32 obb = f.at(0), proxy = f.at(PROXY), wbox = f.at(WBOX), p_copy = f.at(P_COPY), r_copy = f.at(R_COPY);
    if (moving || statics) {
        Vec3 c, h;
        local_box(shape, entry::sim_shape_box_k.get(), c, h);
        vec3_put(obb + simobb::half, h);
        vec3_put(obb + simobb::centre, p + r.times(c));
        for (u32 i = 0; i < 3; ++i) vec3_put(obb + simobb::axes + 16 * i, r.column(i));
        const bool blocked = (moving && gcall<entry::sim_query_moving_bodies>(ctx, obb, ignored) != 0) ||
                             (statics && gcall<entry::sim_query_static_bodies>(ctx, obb, ignored) != 0);
        if (blocked) {
            ctx.v0() = 0;
            return;
        }
    }
    if (!world) {
        ctx.v0() = 1;
        return;
    }
    set(proxy, simproxy::faces, 0u);
    set(proxy, simproxy::edges, 0u);
    set(proxy, simproxy::vertices, 0u);
    gcall<entry::sim_proxy_reset>(ctx, proxy);
    gcall<entry::aabb_transform>(ctx, wbox, shape + SOURCE_BOX, rot, 0u);
    for (u32 i = 0; i < 3; ++i) {
        wrf(wbox + 8 * i, rdf(wbox + 8 * i) + p[i]);
        wrf(wbox + 8 * i + 4, rdf(wbox + 8 * i + 4) + p[i]);
    }
    set(proxy, simproxy::mask_word, exclude | simproxy::FACES_ONLY);
    gcall<entry::sim_proxy_update>(ctx, proxy, wbox, 0.0f);
    const u32 mesh = entry::sim_world_mesh;
    u32 answer = 1;
    LoopBound bound("sim_world_shape_query faces", FACE_LIMIT);
    for (u32 e = get(proxy, simproxy::faces); e != 0; e = get(e, simproxy_face::next)) {
        bound.step();
        const u32 key = get(e, simproxy_face::key);
        if (accept != 0xFFFFu) {
            const u32 part = get(mesh, simwmesh::parts) + wkey::part(key) * simwpart::size;
            const u32 flags = gcall<entry::sim_world_mesh_element_flags>(ctx, mesh, part, wkey::quad(key));
            if ((flags & accept & 0xFFFFu) == 0) continue;
        }
        for (u32 w = 0; w < 12; w += 4) wr32(p_copy + w, rd32(pos + w));
        for (u32 w = 0; w < 36; w += 4) wr32(r_copy + w, rd32(rot + w));
        if (gcall<entry::sim_mesh_tri_obb_overlap>(ctx, mesh, key, shape, p_copy, r_copy) != 0) {
            answer = 0;
            break;
        }
    }
    gcall<entry::sim_proxy_reset>(ctx, proxy);
    ctx.v0() = answer;
}
