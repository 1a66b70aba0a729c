// Test support: the point record of a box hull as the shape builder lays it out, for bodies whose
// static-world contacts run for real. Corner i has x from bit 2, y from bit 1 and z from bit 0
// of i; the faces are -x, +z, +x, -z, +y, -y, two triangles each; every edge carries the unit
// sum of its two faces' normals. The record and its arrays take BYTES from the address given.
#pragma once
#include <cmath>
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"

namespace box_hull {
constexpr u32 POINTS = 0x40, DIRS = 0xC0, EDGES = 0x140, NORMALS = 0x2C0, TRIS = 0x380, BYTES = 0x400;

inline Vec3 sign_of(u32 i) { return Vec3{(i & 4) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 1) ? 1.0f : -1.0f}; }

inline void put_vec(u32 a, Vec3 v) {
    vec3_put(a, v);
    wrf(a + 12, 0.0f);
}

// The hull of a box of half extents `half` at `at`; returns the record's address.
inline u32 put(u32 at, Vec3 half) {
    guest_fill(at, 0, BYTES);
    const u32 pts = at + POINTS, dirs = at + DIRS, edges = at + EDGES, normals = at + NORMALS, tris = at + TRIS;
    set(at, simpoints::count, 8u);
    set(at, simpoints::points, pts);
    set(at, simpoints::second, dirs);
    set(at, simpoints::edge_count, 12u);
    set(at, simpoints::array_c, edges);
    set(at, simpoints::face_count, 12u);
    set(at, simpoints::array_d, normals);
    set(at, simpoints::array_e, tris);
    for (u32 i = 0; i < 8; ++i) {
        const Vec3 s = sign_of(i);
        put_vec(pts + 16 * i, Vec3{s.x * half.x, s.y * half.y, s.z * half.z});
        put_vec(dirs + 16 * i, s * 0.5f);
    }
    const struct {
        u32 axis;
        float s;
    } faces[6] = {{0, -1}, {2, 1}, {0, 1}, {2, -1}, {1, 1}, {1, -1}};
    for (u32 f = 0; f < 6; ++f) {
        Vec3 n{0, 0, 0};
        n[faces[f].axis] = faces[f].s;
        u32 c[4], k = 0;
        for (u32 i = 0; i < 8; ++i)
            if (sign_of(i)[faces[f].axis] == faces[f].s) c[k++] = i;
        const u16 tri[6] = {(u16)c[0], (u16)c[1], (u16)c[3], (u16)c[3], (u16)c[2], (u16)c[0]};
        for (u32 t = 0; t < 2; ++t) put_vec(normals + 16 * (2 * f + t), n);
        for (u32 j = 0; j < 6; ++j) wr16(tris + 12 * f + 2 * j, tri[j]);
    }
    u32 e = 0;
    for (u32 i = 0; i < 8; ++i)
        for (u32 b = 1; b <= 4; b <<= 1) {
            if (i & b) continue;
            Vec3 n = sign_of(i);
            n[b == 4 ? 0 : b == 2 ? 1 : 2] = 0.0f;
            put_vec(edges + 32 * e, n * (1.0f / std::sqrt(2.0f)));
            wr16(edges + 32 * e + 16, (u16)i);
            wr16(edges + 32 * e + 18, (u16)(i | b));
            ++e;
        }
    return at;
}
}  // namespace box_hull
