// Vector curves and oriented curves: stream form, array ownership, refused counts and
// evaluation at knots and between them.
#include <gtest/gtest.h>
#include <vector>
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/engine/curves.h"
#include "game/libc/entries.h"
#include "game/render/lighting/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/math/geometry_fixture.h"

namespace engine_curves_unit_test {
namespace {

using namespace geo_test;
using namespace stream_test;

namespace {
constexpr u32 CURVE = 0x09002000u, POS = 0x09002100u, ORI = 0x09002110u;
constexpr float S45 = 0.70710678f;

class CurveTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        install_stream_tables();
        // Catmull-Rom in the spline's rows without straight neighbours.
        entry::spline_k1.set(1.0f);
        entry::spline_k.set(0.5f);
        entry::spline_ka.set(5.0f);
        entry::spline_kd.set(4.0f);
        entry::spline_kf.set(3.0f);
        entry::ocurve_slerp_limit.set(0.9995f);
    }
    // An oriented curve of n points (i, 0, 0), distances d, bytes b, quaternions q, its arrays
    // taken from the game heap (each of `same_size` bytes when that is given).
    void make(u32 n, std::vector<float> d, std::vector<u8> b, std::vector<std::array<float, 4>> q, u32 same_size = 0) {
        gcall<entry::oriented_curve_init>(ctx, CURVE);
        const auto take = [&](u32 bytes) { return heap_take(same_size != 0 ? same_size : bytes); };
        const u32 pts = take(12 * n), ds = take(4 * (n - 2)), bs = take(n - 2), qs = take(16 * (n - 2));
        for (u32 i = 0; i < n; ++i) vec(pts + 12 * i, {(float)i, 0, 0});
        for (u32 i = 0; i < n - 2; ++i) {
            wrf(ds + 4 * i, d[i]);
            wr8(bs + i, b[i]);
            for (u32 k = 0; k < 4; ++k) wrf(qs + 16 * i + 4 * k, q[i][k]);
        }
        put_words(CURVE + 4, {n, pts, bs, ds});
        wrf(CURVE + 20, 9.5f);
        wr32(CURVE + 24, qs);
    }
    void eval(float t) { gcall<entry::oriented_curve_eval>(ctx, CURVE, POS, ORI, t); }
    void expect_q(std::array<float, 4> want, const char* what) {
        for (u32 k = 0; k < 4; ++k) EXPECT_NEAR(rdf(ORI + 4 * k), want[k], 1e-5) << what << " " << k;
    }
};

const std::array<float, 4> ID{0, 0, 0, 1}, Z90{0, 0, S45, S45};

TEST_F(CurveTest, StreamFormSizesAndRoundTrip) {
    make(4, {0, 2}, {1, 0}, {ID, Z90});
    make_memstream(STREAM, BUF, 1024);
    gcall<entry::oriented_curve_write>(ctx, CURVE, STREAM);
    EXPECT_EQ(get(STREAM, memstream::position), 4u + 4 + 4 + 48 + 8 + 2 + 4 + 32);
    const std::vector<u8> written = bytes_at(BUF, 106);

    const u32 copy = CURVE + 0x40;
    gcall<entry::oriented_curve_init_b>(ctx, copy);
    EXPECT_EQ(rd32(copy), entry::oriented_curve_vtable);
    set(STREAM, memstream::position, 0u);
    gcall<entry::oriented_curve_read>(ctx, copy, STREAM);
    EXPECT_EQ(rd32(copy + 4), 4u);
    EXPECT_EQ(rdf(copy + 20), 9.5f);
    make_memstream(STREAM2, BUF + 0x400, 1024);
    gcall<entry::oriented_curve_write>(ctx, copy, STREAM2);
    EXPECT_EQ(bytes_at(BUF + 0x400, 106), written);

    // The plain vector curve of two points: no inner values.
    wr32(CURVE + 4, 2);
    make_memstream(STREAM, BUF, 1024);
    gcall<entry::vec3_curve_write>(ctx, CURVE, STREAM);
    EXPECT_EQ(get(STREAM, memstream::position), 4u + 4 + 24 + 4);
}

// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(CurveTest, ReadingKeepsArraysOfTheSameCountAndRemakesOthers);

TEST_F(CurveTest, ReadingKeepsArraysOfTheSameCountAndRemakesOthers) {
    make(4, {0, 2}, {0, 0}, {ID, Z90});
    make_memstream(STREAM, BUF, 1024);
    gcall<entry::oriented_curve_write>(ctx, CURVE, STREAM);
    const u32 pts = rd32(CURVE + 8), quats = rd32(CURVE + 24);
    const std::vector<u32> live = heap_live_blocks();
    set(STREAM, memstream::position, 0u);
    gcall<entry::oriented_curve_read>(ctx, CURVE, STREAM);
    EXPECT_EQ(rd32(CURVE + 8), pts) << "same count: read in place";
    EXPECT_EQ(rd32(CURVE + 24), quats);
    EXPECT_EQ(heap_live_blocks(), live) << "no array given back or taken";

    // A stream with six points: every array is given back and made for the new count.
    make(6, {0, 1, 2, 3}, {0, 0, 0, 0}, {ID, ID, ID, ID});
    make_memstream(STREAM, BUF, 1024);
    gcall<entry::oriented_curve_write>(ctx, CURVE, STREAM);
    make(4, {0, 2}, {0, 0}, {ID, Z90});
    const u32 old_pts = rd32(CURVE + 8), old_q = rd32(CURVE + 24);
    set(STREAM, memstream::position, 0u);
    gcall<entry::oriented_curve_read>(ctx, CURVE, STREAM);
    EXPECT_EQ(rd32(CURVE + 4), 6u);
    EXPECT_NE(rd32(CURVE + 8), old_pts);
    EXPECT_TRUE(heap_released(old_pts));
    EXPECT_TRUE(heap_released(old_q));
    EXPECT_TRUE(heap_fast_lists_distinct()) << "no array given back twice";
    EXPECT_EQ(rdf(rd32(CURVE + 8) + 12 * 5), 5.0f) << "the sixth point landed in the new array";
}

TEST_F(CurveTest, CountsBelowTwoOrBeyondAnyPathAreRefused) {
    for (u32 n : {0u, 1u, 0x10001u, 0xFFFFFFFFu}) {
        make(4, {0, 2}, {0, 0}, {ID, Z90});
        const size_t live = heap_live();
        std::vector<u32> arrays;
        for (u32 off : {8u, 12u, 16u, 24u}) arrays.push_back(rd32(CURVE + off));
        put_words(BUF, {0, 0, n, 0x3F800000u, 0x3F800000u});
        make_memstream(STREAM, BUF, 64);
        gcall<entry::oriented_curve_read>(ctx, CURVE, STREAM);
        EXPECT_EQ(rd32(CURVE + 4), 0u) << n;
        for (u32 off : {8u, 12u, 16u, 24u}) EXPECT_EQ(rd32(CURVE + off), 0u) << n << " +" << off;
        for (u32 a : arrays) EXPECT_TRUE(heap_released(a)) << n;
        EXPECT_EQ(heap_live(), live - 4) << "the four arrays given back, nothing taken";
        EXPECT_EQ(get(STREAM, memstream::position), 12u) << "nothing read after the count";
        // Writing such a curve gives the header only, which reads back the same way.
        make_memstream(STREAM2, BUF + 0x400, 64);
        gcall<entry::oriented_curve_write>(ctx, CURVE, STREAM2);
        EXPECT_EQ(get(STREAM2, memstream::position), 12u);
        eval(1.0f);
        expect_q(ID, "a curve without a segment gives the identity");
        EXPECT_EQ(rdf(POS), 0.0f);
    }
}

// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(CurveTest, DestroyGivesBackEveryArray);

TEST_F(CurveTest, DestroyGivesBackEveryArray) {
    // Arrays of one size, so the heap's list of that size holds them in the order of release.
    constexpr u32 SIZE = 48;
    make(4, {0, 2}, {0, 0}, {ID, Z90}, SIZE);
    const u32 pts = rd32(CURVE + 8), bs = rd32(CURVE + 12), ds = rd32(CURVE + 16), qs = rd32(CURVE + 24);
    const heap_order::Watch watch;
    gcall<entry::oriented_curve_destroy>(ctx, CURVE);
    EXPECT_EQ(watch.released(), (std::vector<u32>{qs, pts, ds, bs}));
    EXPECT_EQ(rd32(CURVE), entry::vec3_curve_vtable);
    for (u32 off : {8u, 12u, 16u, 24u}) EXPECT_EQ(rd32(CURVE + off), 0u);

    // The deleting form gives the curve itself back last: a heap-made curve here.
    make(4, {0, 2}, {0, 0}, {ID, Z90}, SIZE);
    const u32 curve = heap_take(SIZE);
    std::memcpy(gptr(curve), gptr(CURVE), 28);
    const u32 arrays[] = {rd32(CURVE + 24), rd32(CURVE + 8), rd32(CURVE + 16), rd32(CURVE + 12)};
    const heap_order::Watch watch2;
    gcall<entry::oriented_curve_delete>(ctx, curve);
    EXPECT_EQ(watch2.released(), (std::vector<u32>{arrays[0], arrays[1], arrays[2], arrays[3], curve}));
}

TEST_F(CurveTest, EvaluationAtKnotsBetweenThemAndBeyond) {
    // Five evenly spaced points on x: Catmull-Rom keeps them on the line.
    make(5, {0, 1, 3}, {0, 0, 0}, {ID, Z90, Z90});
    struct Case {
        float t, x;
        std::array<float, 4> q;
    };
    const float h = 0.38268343f, c = 0.92387953f;  // sin and cos of 22.5 degrees
    const Case cases[] = {
        {-1.0f, 1.0f, ID},   {0.0f, 1.0f, ID},      {0.5f, 1.5f, {0, 0, h, c}}, {1.0f, 2.0f, Z90},
        {2.0f, 2.5f, Z90},   {3.0f, 3.0f, Z90},     {99.0f, 3.0f, Z90},
    };
    for (const Case& k : cases) {
        eval(k.t);
        EXPECT_NEAR(rdf(POS), k.x, 1e-5) << k.t;
        EXPECT_NEAR(rdf(POS + 4), 0.0f, 1e-6) << k.t;
        expect_q(k.q, "knots and midpoints");
    }
    // The shorter way round: a negated end quaternion blends to the same rotation.
    wrf(rd32(CURVE + 24) + 16 + 8, -S45);
    wrf(rd32(CURVE + 24) + 16 + 12, -S45);
    eval(0.5f);
    expect_q({0, 0, h, c}, "negated end");
    // Nearly equal quaternions blend linearly and come out normalised.
    make(4, {0, 1}, {0, 0}, {ID, {0, 0, 0.01f, 1}});
    eval(0.5f);
    const float l = std::sqrt(0.005f * 0.005f + 1.0f);
    expect_q({0, 0, 0.005f / l, 1.0f / l}, "linear blend");
    // Equal distances give the start of the segment; a straight segment is a straight line.
    make(4, {2, 2}, {1, 0}, {ID, Z90});
    eval(2.0f);
    EXPECT_EQ(rdf(POS), 1.0f);
    make(4, {0, 4}, {1, 0}, {ID, Z90});
    eval(1.0f);
    EXPECT_FLOAT_EQ(rdf(POS), 1.25f);
}

TEST_F(CurveTest, ArrayAllocAndSortEntry) {
    const u32 slot = 0x09003010u;
    EXPECT_EQ(gcall<entry::array_alloc_vec4>(ctx, slot, 3u), 1u);
    EXPECT_NE(rd32(slot), 0u);
    EXPECT_EQ(heap_live_blocks(), std::vector<u32>{rd32(slot)});
    // Three 16-byte elements: room for 48 bytes, too little for a fourth element.
    EXPECT_GE(heap_block_size(rd32(slot)), 48u);
    EXPECT_LT(heap_block_size(rd32(slot)), 64u);
    gcall<entry::array_alloc_vec4>(ctx, slot, 0u);
    EXPECT_EQ(rd32(slot), 0u);
    gcall<entry::array_alloc_vec4>(ctx, slot, 0x10000000u);
    EXPECT_EQ(rd32(slot), 0u) << "a size beyond 32 bits is no allocation";
    // The sort hands its four arguments to the C library's sort: here the light candidates'
    // strongest-first order over 8-byte records.
    const u32 list = 0x09003100u;
    const float scores[] = {0.5f, 3.0f, -1.0f, 2.0f};
    for (u32 i = 0; i < 4; ++i) set(list + i * lcand::size, lcand::element, 10 + i), set(list + i * lcand::size, lcand::score, scores[i]);
    gcall<entry::sort_array>(ctx, list, 4u, lcand::size, guest_entry_address(entry::light_candidate_compare));
    std::vector<u32> order;
    for (u32 i = 0; i < 4; ++i) order.push_back(get(list + i * lcand::size, lcand::element));
    EXPECT_EQ(order, (std::vector<u32>{11, 13, 10, 12}));
}
}  // namespace

}  // namespace
}  // namespace engine_curves_unit_test
