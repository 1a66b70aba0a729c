// A test-side builder of compressed box trees (the game has none): a complete tree over a
// list of triangles, its nodes quantised so that every decoded box holds its subtree. Depth
// grows with the base-2 logarithm of the leaf count, well inside the walks' 32-entry stacks.
#pragma once
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>
#include "game/math/geometry.h"

// Builds a compressed box tree over `tris` at `tree` (32-byte record; node data from the
// given allocator). Leaves are the triangles in the order of `leaf_tri` (leaf k holds triangle
// leaf_tri[k]); nodes are quantised conservatively so every decoded box holds its subtree.
namespace geo_test {
struct Tri {
    Vec3 p[3];
};

inline MinMaxBox tri_box(const Tri& t) {
    MinMaxBox b;
    for (u32 i = 0; i < 3; ++i) {
        b.lo[i] = std::min({t.p[0][i], t.p[1][i], t.p[2][i]});
        b.hi[i] = std::max({t.p[0][i], t.p[1][i], t.p[2][i]});
    }
    return b;
}
inline MinMaxBox box_union(const MinMaxBox& a, const MinMaxBox& b) {
    MinMaxBox r;
    for (u32 i = 0; i < 3; ++i) r.lo[i] = std::min(a.lo[i], b.lo[i]), r.hi[i] = std::max(a.hi[i], b.hi[i]);
    return r;
}

struct TreeBuild {
    std::vector<u32> leaf_tri;  // triangle of each leaf
};

// Leaf order: triangles sorted by centroid along successive axes, laid out so that in-order
// neighbours share subtrees (a complete tree filled in order).
inline TreeBuild build_box_tree(u32 tree, const std::vector<Tri>& tris, const std::function<u32(u32)>& alloc) {
    const u32 leaves = (u32)tris.size();
    const u32 n = leaves - 1;
    TreeBuild out;
    std::vector<u32> order(leaves);
    for (u32 i = 0; i < leaves; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](u32 a, u32 b) {
        const float ca = tris[a].p[0].x + tris[a].p[1].x + tris[a].p[2].x;
        const float cb = tris[b].p[0].x + tris[b].p[1].x + tris[b].p[2].x;
        return ca < cb;
    });
    // In-order positions of the heap indices of the leaves.
    out.leaf_tri.assign(leaves, 0);
    u32 next = 0;
    std::function<void(u64)> inorder = [&](u64 t) {
        if (t >= n) {
            out.leaf_tri[(u32)(t - n)] = order[next++];
            return;
        }
        inorder(2 * t + 1);
        inorder(2 * t + 2);
    };
    inorder(0);
    std::vector<MinMaxBox> exact(2 * (size_t)n + 1);
    std::function<MinMaxBox(u64)> bound = [&](u64 t) {
        MinMaxBox b = t >= n ? tri_box(tris[out.leaf_tri[(u32)(t - n)]]) : box_union(bound(2 * t + 1), bound(2 * t + 2));
        exact[t] = b;
        return b;
    };
    const MinMaxBox root = bound(0);
    wr32(tree, n);
    box_put(tree + 4, root);
    const u32 pairs = (n + 1) / 2;
    const u32 data = pairs ? alloc(pairs * 12) : 0u;
    if (data) guest_fill(data, 0, pairs * 12);
    wr32(tree + 28, data);
    const float scale = 1.0f / 127.0f;
    // Decodes as the walk does, so the child boxes are the walk's own.
    std::function<void(u64, const MinMaxBox&)> quantise = [&](u64 t, const MinMaxBox& parent) {
        if (t >= n) return;
        const u32 at = data + 12 * (u32)(t >> 1) + 6 * (u32)(t & 1);
        for (u32 k = 0; k < 2; ++k) {
            const u64 c = 2 * t + 1 + k;
            MinMaxBox dec = parent;
            for (u32 i = 0; i < 3; ++i) {
                const float e = (parent.hi[i] - parent.lo[i]) * scale;
                int up = 0, down = 0;
                if (e > 0.0f) {
                    up = std::clamp((int)std::floor((exact[c].lo[i] - parent.lo[i]) / e) - 1, 0, 127);
                    down = std::clamp((int)std::floor((parent.hi[i] - exact[c].hi[i]) / e) - 1, 0, 128);
                }
                i8 byte = 0;
                if (up >= down && up > 0) byte = (i8)up;
                else if (down > 0) byte = (i8)-down;
                if (byte >= 0) {
                    const float lo = parent.lo[i] + (float)byte * e;
                    if (lo <= exact[c].lo[i]) dec.lo[i] = lo;
                    else byte = 0;
                } else {
                    const float hi = parent.hi[i] + (float)byte * e;
                    if (hi >= exact[c].hi[i]) dec.hi[i] = hi;
                    else byte = 0;
                }
                wr8(at + 3 * k + i, (u8)byte);
            }
            quantise(c, dec);
        }
    };
    quantise(0, root);
    return out;
}
}  // namespace geo_test
