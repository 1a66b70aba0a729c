// Test support for the math kernels: the image constants they read, a bump heap standing in
// for the game heap, guest vectors, and a test-side builder of compressed box trees.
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
#include "tests/math/box_tree_builder.h"
#include "tests/support/guest_fixture.h"

namespace geo_test {
constexpr u32 HEAP = 0x09400000u;
constexpr u32 SCRATCH = 0x09000000u;  // test data: vectors, records, streams
inline u32 g_heap_top = HEAP;
inline std::vector<u32> g_freed;

inline u32 heap_take(u32 n) {
    const u32 p = g_heap_top;
    g_heap_top += (n + 15u) & ~15u;
    guest_fill(p, 0xCD, n);
    return p;
}
inline void heap_alloc(CpuContext& c, u32) { c.v0() = heap_take(c.a0()); }
inline void heap_free(CpuContext& c, u32) { g_freed.push_back(c.a0()); }
// The resource loader's array allocations: *a0 = count × size bytes, or 0 for none.
template <u32 Size>
inline void fill_array(CpuContext& c, u32) {
    wr32(c.a0(), c.a1() != 0 ? heap_take(c.a1() * Size) : 0u);
    c.v0() = 1;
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
        using namespace geo_test;
        g_heap_top = HEAP;
        g_freed.clear();
        register_double(entry::mem_alloc.addr, &geo_test::heap_alloc);
        register_double(entry::mem_free.addr, &geo_test::heap_free);
        register_double(entry::pair_array_alloc.addr, &geo_test::fill_array<12>);
        register_double(entry::array_alloc_vec3.addr, &geo_test::fill_array<12>);
        register_double(entry::array_alloc_u32_b.addr, &geo_test::fill_array<4>);
        register_double(entry::array_alloc_u8.addr, &geo_test::fill_array<1>);
        cast_constants_put();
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

