// The subdivided particle quad: one quad drawn as 3 x 3 cells over a 4 x 4 point grid, written as
// a single 26-vertex strip that snakes up the first column of cells, down the second and up the
// third, opened and closed by a repeated vertex like the plain six-vertex quads.
#include "game/effects/render/particle_quads.h"

namespace {
using namespace fxlayer;

struct UV {
    float u = 0.0f, v = 0.0f;
};
UV operator+(UV a, UV b) { return {a.u + b.u, a.v + b.v}; }
UV operator-(UV a, UV b) { return {a.u - b.u, a.v - b.v}; }
UV operator*(float s, UV a) { return {s * a.u, s * a.v}; }

// Grid point (column i, row j) built the way the game builds it: by repeated addition of the two
// steps, with the corners that lie on the grid's far edges copied rather than summed.
template <typename T>
T grid_point(u32 i, u32 j, T c0, T c1, T c2, T c3, T e1, T e3) {
    if (i == 3 && j == 0) return c1;
    if (i == 3 && j == 3) return c2;
    T p = c0;
    if (j == 3) {
        p = c3;
    } else {
        for (u32 r = 0; r < j; ++r) p = p + e3;
    }
    for (u32 c = 0; c < i; ++c) p = p + e1;
    return p;
}

constexpr u8 ORDER[26][2] = {{0, 0}, {0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3},
                              {1, 3}, {2, 3}, {1, 2}, {2, 2}, {1, 1}, {2, 1}, {1, 0}, {2, 0}, {2, 0},
                              {3, 0}, {2, 1}, {3, 1}, {2, 2}, {3, 2}, {2, 3}, {3, 3}, {3, 3}};
}  // namespace

// a0 address of vertex 1 of 26 (its u, v and those of vertices 2 to 4 hold the corners' texture
// coordinates), a1 the four corners (four floats each), a2 colour word.
GUEST_FUNCTION(fxgen_particle_grid, 0x089579C8) {
    const u32 v1 = ctx.a0(), corners = ctx.a1(), colour = ctx.a2();
    const u32 first = v1 - VERTEX_BYTES;
    const float step = entry::fxgen_grid_step.get();
    V3 c[4];
    UV t[4];
    for (u32 i = 0; i < 4; ++i) {
        c[i] = load3(corners + 16 * i);
        t[i] = {get(v1 + VERTEX_BYTES * i, vtx::u), get(v1 + VERTEX_BYTES * i, vtx::v)};
    }
    const V3 e1 = step * (c[1] - c[0]), e3 = step * (c[3] - c[0]);
    const UV t1 = step * (t[1] - t[0]), t3 = step * (t[3] - t[0]);
    for (u32 n = 0; n < 26; ++n) {
        const u32 i = ORDER[n][0], j = ORDER[n][1];
        const V3 p = grid_point(i, j, c[0], c[1], c[2], c[3], e1, e3);
        const UV uv = grid_point(i, j, t[0], t[1], t[2], t[3], t1, t3);
        put_vertex(first + VERTEX_BYTES * n, p, uv.u, uv.v, colour);
    }
}
