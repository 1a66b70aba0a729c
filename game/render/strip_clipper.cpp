// Cutting one triangle strip of clipper vertices against one plane. The output is again a single
// strip: removed parts are stepped over with degenerate triangles and every kept triangle keeps
// the winding parity it had. Cut points get their colour from the screen-space position along the
// uncut edge, everything else from the plane fraction.
#include <array>
#include <cmath>
#include "game/math/geometry.h"
#include "game/render/entries.h"
#include "game/render/world_draw.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 FLOATS = cvert::size / 4;

struct Work {
    std::array<float, cvert::CAPACITY> dist{};
    std::array<u8, cvert::CAPACITY> behind{};
};

// Projects a clipper vertex's position to the screen as the clipper measures it.
void project(u32 m, u32 v, float out[2]) {
    const float one = entry::clip_one.get();
    const float p[4] = {rdf(v + cvert::POSITION), rdf(v + cvert::POSITION + 4), rdf(v + cvert::POSITION + 8), one};
    float h[4];
    for (u32 r = 0; r < 4; ++r) {
        float s = 0.0f;
        for (u32 c = 0; c < 4; ++c) s += rdf(m + 4 * (4 * c + r)) * p[c];
        h[r] = s;
    }
    const float inv = one / (h[3] + entry::clip_w_bias.get());
    out[0] = entry::clip_screen_x.get() * h[0] * inv;
    out[1] = entry::clip_screen_y.get() * h[1] * inv;
}

float length2d(const float a[2], const float b[2]) {
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    return std::sqrt(dx * dx + dy * dy);
}

// Copies a source vertex to the destination through the uncached alias.
void copy_vertex(u32 dst, u32 src) {
    for (u32 i = 0; i < FLOATS; ++i) wr32((dst + 4 * i) | UNCACHED, rd32(src + 4 * i));
}

struct Clip {
    CpuContext& ctx;
    u32 src, dst, matrix;
    const Work& w;
    u32 out = 0;

    u32 vertex(u32 i) const { return src + cvert::size * i; }
    u32 slot() const { return dst + cvert::size * out; }
    void keep(u32 i) {
        copy_vertex(slot(), vertex(i));
        ++out;
    }
    // The cut point on the edge from a to b.
    void cut(u32 a, u32 b) {
        gcall<entry::clip_vertex_lerp>(ctx, slot() | UNCACHED, vertex(a), vertex(b), matrix, w.dist[a], w.dist[b]);
        ++out;
    }
};
}  // namespace

// a0 the set (its clip matrix), a1 source vertices, a2 destination vertices, a3 address of the
// count, t0 the plane. v0 = 1 once the strip has been cut into the destination.
GUEST_REGION(strip_clip_plane, 0x08949C58, 0x08949E00, 0x08949E98, 0x08949F24, 0x08949F90, 0x0894A0FC, 0x0894A18C, 0x0894A1DC) {
    using L = strip_clip_plane_label;
    if (GUEST_LABEL(strip_clip_plane) != L::at_08949C58)
        runtime_fatal("strip_clip_plane: entered at a case of its vertex loop");
    const u32 ms = ctx.a0(), src = ctx.a1(), dst = ctx.a2(), count_at = ctx.a3(), plane = ctx.t0();
    ctx.v0() = 0;
    const u32 n = rd32(count_at);
    // The work entries hold one buffer's worth of vertices; a longer strip cannot be clipped.
    if (n > cvert::CAPACITY) return wr32(count_at, 0);

    Work w;
    const float nx = get(plane, plane4::nx), ny = get(plane, plane4::ny), nz = get(plane, plane4::nz),
                d = get(plane, plane4::d);
    u32 behind = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 p = src + cvert::size * i + cvert::POSITION;
        const Vec3 at = vec3_at(p);
        const float dist = nx * at.x + ny * at.y + nz * at.z + d;
        w.dist[i] = dist;
        w.behind[i] = dist < 0.0f ? 1 : 0;
        behind += w.behind[i];
    }
    if (n == 0 || behind == n) return wr32(count_at, 0);
    if (behind == 0) return;

    gsyscall<sys::sceKernelDcacheInvalidateRange>(ctx, dst, cvert::size * cvert::CAPACITY);
    Clip c{ctx, src, dst, ms + mset::CLIP_MATRIX, w};
    // A strip has at least three vertices once one is behind and one is not.
    switch (w.behind[0] + 2 * w.behind[1]) {
    case 0: c.keep(0), c.keep(1); break;
    case 1: c.cut(0, 1), c.keep(1); break;
    case 2: c.keep(0), c.cut(0, 1); break;
    default: break;
    }
    constexpr u32 ROOM[8] = {1, 3, 3, 5, 3, 1, 2, 0};
    for (u32 i = 2; i < n; ++i) {
        const u32 kind = w.behind[i - 2] + 2u * w.behind[i - 1] + 4u * w.behind[i];
        u32 room = ROOM[kind];
        if (kind == 3 && (c.out & 1u) != (i & 1u)) room = 4;
        if (c.out + room > cvert::CAPACITY) {
            // The cuts so far called out (the cache syscall among them): the refusal is set here.
            wr32(count_at, 0);
            return void(ctx.v0() = 0);
        }
        if (kind == 7) continue;
        switch (GUEST_LABEL_AT(strip_clip_plane, entry::strip_clip_cases, kind)) {
        case L::at_08949C58: runtime_fatal("strip_clip_plane: case table names the routine's start");  // guard: link
        case L::at_08949E00: c.keep(i); break;
        case L::at_08949E98: c.cut(i, i - 2), c.keep(i - 1), c.keep(i); break;
        case L::at_08949F24: c.keep(i), c.cut(i - 1, i), c.keep(i); break;
        case L::at_08949F90:
            for (u32 k = (c.out & 1u) == (i & 1u) ? 3 : 2; k > 0; --k) c.cut(i, i - 2);
            c.cut(i - 1, i), c.keep(i);
            break;
        case L::at_0894A0FC: c.cut(i, i - 2), c.keep(i - 1), c.cut(i - 1, i); break;
        case L::at_0894A18C: c.cut(i - 1, i); break;
        case L::at_0894A1DC: c.cut(i, i - 2), c.cut(i, i - 2); break;
        }
    }
    wr32(count_at, c.out);
    ctx.v0() = 1;
}

// a0 output vertex, a1 vertex A, a2 vertex B, a3 clip matrix, f12 distance of A, f13 of B.
GUEST_FUNCTION(clip_vertex_lerp, 0x08BC92F0) {
    const u32 out = ctx.a0(), a = ctx.a1(), b = ctx.a2(), m = ctx.a3();
    const float da = ctx.getf(12), db = ctx.getf(13);
    const float one = entry::clip_one.get();
    const float t = da / (da - db), s = one - t;
    // Normal, u, position and v follow the plane fraction.
    for (u32 off = cvert::NORMAL; off < cvert::size; off += 4) wrf(out + off, rdf(a + off) * s + rdf(b + off) * t);
    float qa[2], qb[2], qo[2];
    project(m, a, qa);
    project(m, b, qb);
    project(m, out, qo);
    const float len = length2d(qa, qb);
    float f = len == 0.0f ? 0.0f : length2d(qa, qo) * (one / len);
    if (!(f >= 0.0f)) f = 0.0f;
    if (!(one >= f)) f = one;
    for (u32 off = cvert::COLOUR; off < cvert::NORMAL; off += 4) wrf(out + off, rdf(a + off) * (one - f) + rdf(b + off) * f);
}
