// Test support for the math kernels: the image constants they read, the real game heap, guest
// vectors, and a test-side builder of compressed box trees.
#pragma once
#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/math/box_tree_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_large_release_order.h"
#include "tests/support/heap_release_order.h"

namespace geo_test {
constexpr u32 SCRATCH = 0x09000000u;  // test data: vectors, records, streams
inline CpuContext* g_ctx = nullptr;     // the running fixture's context

// A block of the game heap (the real mem_alloc, so the code under test may give it back through
// mem_free), filled with mark bytes. Usable inside a double: the context's registers are put back,
// and the allocator's frames lie below the running code's.
inline u32 heap_take(u32 n) {
    const CpuContext saved = *g_ctx;
    const u32 p = gcall<entry::mem_alloc>(*g_ctx, n);
    *g_ctx = saved;
    guest_fill(p, 0xCD, n);
    return p;
}
// A block of at least `n` bytes (never so few that it fits a fast list) between two blocks of the
// same size that stay in use, so that its release shows in heap_order::LargeWatch. Blocks the
// heap places otherwise (out of its free lists) are kept and another three are taken.
inline u32 heap_take_apart(u32 n) {
    n = std::max(n, 80u);  // 96-byte chunks and up: the fast lists stop at 80
    const auto chunk_end = [](u32 block) { return block - 8 + (rd32(block - 4) & ~3u); };
    for (u32 tries = 0; tries < 256; ++tries) {
        const u32 before = heap_take(n), p = heap_take(n), after = heap_take(n);
        if (chunk_end(before) == p - 8 && chunk_end(p) == after - 8) return p;
    }
    ADD_FAILURE() << "the heap placed no block between two others";
    return 0;
}
// The number of blocks the game heap has handed out and not taken back.
inline size_t heap_live() { return heap_live_blocks().size(); }
// True when `block` is out of the heap's hands (given back, or never handed out).
inline bool heap_released(u32 block) {
    const std::vector<u32> live = heap_live_blocks();
    return std::find(live.begin(), live.end(), block) == live.end();
}

// The image constants of the triangle and box casts, with the values their roles call for.
inline void cast_constants_put() {
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::ray_margin, 0.0f},          {&entry::tri_centroid_scale, 1.0f / 3.0f},
        {&entry::tri_parallel_hi, 1e-6f},    {&entry::tri_parallel_lo, -1e-6f},
        {&entry::tri_miss_value, -1.0f},     {&entry::tri_bound, 1.0f},
        {&entry::box_candidate_start, -1.0f}, {&entry::box_dir_low, 0.0f},
        {&entry::box_numerator, 1.0f},       {&entry::box_dir_high, 0.0f},
        {&entry::closest_one, 1.0f},         {&entry::closest_parallel, 1e-6f},
        {&entry::boxtree_up_y, 1.0f},        {&entry::boxtree_ray_scale, 1.0f / 127.0f},
        {&entry::boxtree_up_scale, 1.0f / 127.0f}, {&entry::boxtest_start, -1.0f},
        {&entry::boxtest_dir_low, 0.0f},     {&entry::boxtest_numerator, 1.0f},
        {&entry::boxtest_dir_high, 0.0f},
    };
    for (const auto& [var, v] : consts) var->set(v);
}

inline TreeBuild build_box_tree(u32 tree, const std::vector<Tri>& tris) { return build_box_tree(tree, tris, heap_take); }
}  // namespace geo_test

class GeometryFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        geo_test::g_ctx = &ctx;
        geo_test::cast_constants_put();
    }
    u32 vec(u32 at, Vec3 v) {
        vec3_put(at, v);
        return at;
    }
    u32 floats(u32 at, std::initializer_list<float> fs) {
        u32 a = at;
        for (float f : fs) wrf(a, f), a += 4;
        return at;
    }
};

