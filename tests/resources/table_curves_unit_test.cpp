// Scalar and vector table curves: evaluation through keys (Catmull-Rom and linear ends, with
// clamping), table sampling and integration, and the stream form read and written.
#include <gtest/gtest.h>
#include <vector>
#include "game/resources/util/table_curves.h"
#include "tests/engine/stream_fixture.h"
#include "tests/math/geometry_fixture.h"

namespace resources_table_curves_unit_test {

namespace {
using namespace geo_test;
using namespace stream_test;

constexpr u32 CURVE = 0x09002000u;

class TableCurveTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        install_stream_tables();
    }
    // A table curve over [t0, t1].
    void table(u32 curve, std::vector<float> v, float t0, float t1) {
        const u32 a = heap_take(4 * (u32)v.size() + 4);
        for (size_t i = 0; i < v.size(); ++i) wrf(a + 4 * (u32)i, v[i]);
        put_words(curve, {0, (u32)v.size(), a});
        wrf(curve + 12, t0);
        wrf(curve + 16, t1);
    }
    // A key list of (value, time) pairs, linked both ways, on a curve; the holder and each node
    // take `block` bytes of the heap.
    void keys(u32 curve, std::vector<std::pair<float, float>> k, u32 flags = 0, float mn = 0, float mx = 0, u32 block = 16) {
        const u32 holder = heap_take(block);
        u32 prev = 0;
        for (auto [value, time] : k) {
            const u32 node = heap_take(block);
            wrf(node, value);
            wrf(node + 4, time);
            put_words(node + 8, {0, prev});
            wr32(prev != 0 ? prev + 8 : holder, node);
            prev = node;
        }
        if (k.empty()) wr32(holder, 0);
        wrf(holder + 4, mn);
        wrf(holder + 8, mx);
        wr32(holder + 12, flags);
        wr32(curve, holder);
    }
    float eval(float t) { return gcall_f<entry::float_curve_eval>(ctx, CURVE, t); }
    float sample(float t) { return gcall_f<entry::float_table_sample>(ctx, CURVE, t); }
    float integral(float x) { return gcall_f<entry::float_table_integral>(ctx, CURVE, x); }
    std::vector<u32> words(u32 n) {
        std::vector<u32> w(n);
        for (u32 i = 0; i < n; ++i) w[i] = rd32(BUF + 4 * i);
        return w;
    }
};

u32 fw(float f) { return f2u(f); }

TEST_F(TableCurveTest, KeyListEvaluationFollowsTheSplineAndItsEnds) {
    // Real keys (0, 0) and (1, 2) with extrapolated phantom ends: a straight line.
    keys(CURVE, {{-2, -1}, {0, 0}, {2, 1}, {4, 2}});
    EXPECT_EQ(eval(0.5f), 1.0f);
    for (float t : {0.0f, 0.25f, 0.75f, 1.0f}) EXPECT_FLOAT_EQ(eval(t), 2 * t) << t;
    EXPECT_FLOAT_EQ(eval(1.5f), 3.0f) << "past the last real key: linear towards the phantom";
    EXPECT_EQ(eval(9.0f), 4.0f) << "past every key: the last key's value";
    EXPECT_FLOAT_EQ(eval(-1.5f), -3.0f) << "before the first key: the first segment extended";

    // A true cubic segment, against the spline written out by hand.
    keys(CURVE, {{1, 0}, {3, 1}, {2, 2}, {5, 3}});
    const float p0 = 1, p1 = 3, p2 = 2, p3 = 5, s = 0.25f;
    const float want = p1 + 0.5f * (s * (p2 - p0) + s * s * (2 * p0 - 5 * p1 + 4 * p2 - p3) +
                                    s * s * s * (3 * p1 - 3 * p2 + p3 - p0));
    EXPECT_FLOAT_EQ(eval(1.25f), want);
    EXPECT_EQ(eval(2.0f), 2.0f) << "a key's own time ends the segment before it";

    // Clamping touches only the cubic; the linear end segments pass unclamped.
    keys(CURVE, {{1, 0}, {3, 1}, {2, 2}, {5, 3}}, 3, 2.5f, 2.6f);
    EXPECT_EQ(eval(1.25f), 2.6f);
    EXPECT_EQ(eval(1.75f), 2.5f) << "cubic below the floor";
    EXPECT_FLOAT_EQ(eval(0.5f), 2.0f) << "linear first segment is not clamped";

    // A holder without keys falls back to the table.
    keys(CURVE, {});
    const u32 holder = rd32(CURVE);
    table(CURVE, {0, 10, 30}, 0, 1);
    wr32(CURVE, holder);
    EXPECT_EQ(eval(0.25f), 5.0f);
}

TEST_F(TableCurveTest, TableSamplingAndTheTrapezoidIntegral) {
    table(CURVE, {0, 10, 30}, 0, 1);
    const std::pair<float, float> cases[] = {{0.25f, 5}, {1, 30}, {-1, 0}, {2, 30}, {0.75f, 20}};
    for (auto [t, want] : cases) EXPECT_EQ(sample(t), want) << t;
    // Areas on the domain [0, 4] with samples 0, 10, 30: full intervals and a partial one.
    table(CURVE, {0, 10, 30}, 0, 4);
    EXPECT_EQ(integral(2), 10.0f);
    EXPECT_EQ(integral(4), 10.0f + 40.0f);
    EXPECT_EQ(integral(9), 50.0f) << "past the last sample adds nothing";
    EXPECT_FLOAT_EQ(integral(3), 10.0f + 15.0f) << "half of the second interval: (10 + 20) / 2 * 1";
    EXPECT_FLOAT_EQ(integral(1), 2.5f);
    table(CURVE, {7}, 1, 1);
    EXPECT_EQ(sample(5), 7.0f);
    EXPECT_EQ(integral(3), 14.0f);
    // An empty table answers 0 rather than reading a sample that is not there.
    table(CURVE, {}, 0, 1);
    put_words(CURVE + 8, {0});
    EXPECT_EQ(sample(0.5f), 0.0f);
    EXPECT_EQ(integral(0.5f), 0.0f);
    // With t1 = t0: before t0 the first sample, else the last.
    table(CURVE, {1, 2, 3}, 2, 2);
    EXPECT_EQ(sample(1), 1.0f);
    EXPECT_EQ(sample(2), 3.0f);
}

// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(TableCurveTest, WriterFormsAndReadingBack);

TEST_F(TableCurveTest, WriterFormsAndReadingBack) {
    // Constant key list, baked: one sample.
    keys(CURVE, {{4, 0}, {4, 1}, {4, 2}, {4, 3}});
    table(CURVE + 0x40, {}, 0, 1);
    wr32(CURVE + 4, 0);
    wrf(CURVE + 12, 1);
    wrf(CURVE + 16, 2);
    make_memstream(STREAM, BUF, 256);
    gcall<entry::float_curve_write>(ctx, CURVE, STREAM, 1u, 0u);
    EXPECT_EQ(words(4), (std::vector<u32>{10003, 1, 1, fw(4)}));
    // Four keys that are not constant: the two ends.
    keys(CURVE, {{-2, -1}, {0, 0}, {2, 1}, {4, 2}});
    wrf(CURVE + 12, 0);
    wrf(CURVE + 16, 1);
    make_memstream(STREAM, BUF, 256);
    gcall<entry::float_curve_write>(ctx, CURVE, STREAM, 1u, 0u);
    EXPECT_EQ(words(5), (std::vector<u32>{10003, 1, 2, fw(0), fw(2)}));
    // Key-list form.
    make_memstream(STREAM, BUF, 256);
    gcall<entry::float_curve_write>(ctx, CURVE, STREAM, 0u, 0u);
    EXPECT_EQ(get(STREAM, memstream::position), 4u * (3 + 8 + 3 + 3));
    EXPECT_EQ(words(5), (std::vector<u32>{10003, 0, 4, fw(-2), fw(-1)}));

    // A table round trip: written baked, read back into a curve that held keys and values.
    table(CURVE, {0, 10, 30, 5}, 0, 1);
    make_memstream(STREAM, BUF, 256);
    gcall<entry::float_curve_write>(ctx, CURVE, STREAM, 1u, 0u);
    // Its old blocks all of one size (unlike the new values array), so that the heap's list of
    // that size shows the order of their release.
    const u32 copy = CURVE + 0x80;
    table(copy, {9, 9, 9, 9, 9, 9, 9, 9, 9}, 0.5f, 3);
    const u32 old_values = rd32(copy + 8);
    keys(copy, {{1, 0}, {2, 1}, {3, 2}}, 0, 0, 0, 40);
    const u32 holder = rd32(copy), k0 = rd32(holder), k1 = rd32(k0 + 8), k2 = rd32(k1 + 8);
    const heap_order::Watch watch;
    set(STREAM, memstream::position, 0u);
    gcall<entry::float_curve_read>(ctx, copy, STREAM);
    EXPECT_EQ(watch.released(), (std::vector<u32>{old_values, k2, k1, k0, holder}));
    EXPECT_EQ(rd32(copy), 0u);
    EXPECT_EQ(rd32(copy + 4), 4u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(rd32(copy + 8) + 4 * i), rdf(rd32(CURVE + 8) + 4 * i));
    EXPECT_EQ(rdf(copy + 12), 0.5f) << "the domain is not part of the stream";
    EXPECT_EQ(rdf(copy + 16), 3.0f);
}

TEST_F(TableCurveTest, ReaderHeadersOfEveryVersionAndHostileCounts) {
    struct Case {
        const char* what;
        std::vector<u32> head;  // before the count and the samples
        u32 key_bytes;
        bool taken;
    };
    const Case cases[] = {
        {"legacy: three keys", {3}, 24, true},
        {"10000 with two keys", {10000, 2}, 16, true},
        {"10001 with three keys", {10001, 3}, 36, true},
        {"10002: mode word", {10002, 7}, 0, true},
        {"10000 with a key count past any curve", {10000, 0x20000000u}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u32> w = c.head;
        for (u32 i = 0; i < c.key_bytes / 4; ++i) w.push_back(0xEEEEEEEEu);
        for (u32 x : {2u, fw(1), fw(2)}) w.push_back(x);
        for (size_t i = 0; i < w.size(); ++i) wr32(BUF + 4 * (u32)i, w[i]);
        make_memstream(STREAM, BUF, 4 * (u32)w.size());
        table(CURVE, {5}, 0, 1);
        gcall<entry::float_curve_read>(ctx, CURVE, STREAM);
        if (!c.taken) {
            EXPECT_EQ(rd32(CURVE + 4), 0u);
            EXPECT_EQ(rd32(CURVE + 8), 0u);
            continue;
        }
        ASSERT_EQ(rd32(CURVE + 4), 2u);
        EXPECT_EQ(rdf(rd32(CURVE + 8)), 1.0f);
        EXPECT_EQ(rdf(rd32(CURVE + 8) + 4), 2.0f);
    }
    // A table count past any curve leaves the curve empty and allocates nothing.
    put_words(BUF, {10003, 1, 0x40000001u});
    make_memstream(STREAM, BUF, 12);
    const std::vector<u8> heap = heap_state_bytes();
    gcall<entry::float_curve_read>(ctx, CURVE, STREAM);
    EXPECT_EQ(rd32(CURVE + 4), 0u);
    EXPECT_EQ(heap_state_bytes(), heap);
}

// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(TableCurveTest, VectorCurvesSkipWiderKeysAndFreeTheirChains);

TEST_F(TableCurveTest, VectorCurvesSkipWiderKeysAndFreeTheirChains) {
    struct Case {
        const char* what;
        bool four;
        std::vector<u32> head;
        u32 skipped;
    };
    const Case cases[] = {
        {"vec4, legacy marker 3", true, {3}, 60},
        {"vec3, 10001 with two keys", false, {10001, 2}, 44},
        {"vec3, 10002", false, {10002, 0}, 0},
        {"vec4, 10000 with one key", true, {10000, 1}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 width = c.four ? 4 : 3;
        std::vector<u32> w = c.head;
        for (u32 i = 0; i < c.skipped / 4; ++i) w.push_back(0xEEEEEEEEu);
        w.push_back(2);
        for (u32 i = 0; i < 2 * width; ++i) w.push_back(fw((float)i));
        for (size_t i = 0; i < w.size(); ++i) wr32(BUF + 4 * (u32)i, w[i]);
        make_memstream(STREAM, BUF, 4 * (u32)w.size());
        // The record held values and a legacy chain of two nodes: all of it goes. The old blocks
        // are of one size (unlike the new values array), so the heap's list of that size shows
        // the order of their release.
        table(CURVE, {1, 2}, 0, 7);
        const u32 old = heap_take(56), holder = heap_take(56), a = heap_take(56), b = heap_take(56);
        wr32(CURVE + 8, old);
        const u32 link = c.four ? 20 : 16;
        wr32(holder, a);
        wr32(a + link, b);
        wr32(b + link, 0);
        wr32(CURVE, holder);
        const heap_order::Watch watch;
        if (c.four) gcall<entry::vec4_curve_read>(ctx, CURVE, STREAM);
        else gcall<entry::fx_vec3_curve_read>(ctx, CURVE, STREAM);
        EXPECT_EQ(watch.released(), (std::vector<u32>{old, b, a, holder}));
        EXPECT_EQ(get(STREAM, memstream::position), 4u * (u32)w.size());
        ASSERT_EQ(rd32(CURVE + 4), 2u);
        for (u32 i = 0; i < 2 * width; ++i) EXPECT_EQ(rdf(rd32(CURVE + 8) + 4 * i), (float)i);
        EXPECT_EQ(rd32(CURVE), 0u);
        EXPECT_EQ(rdf(CURVE + 16), 7.0f);
    }
    // A count of 0 leaves an empty array.
    put_words(BUF, {10002, 0, 0});
    make_memstream(STREAM, BUF, 12);
    gcall<entry::fx_vec3_curve_read>(ctx, CURVE, STREAM);
    EXPECT_EQ(rd32(CURVE + 4), 0u);
    EXPECT_NE(rd32(CURVE + 8), 0u);
}
}  // namespace

}  // namespace resources_table_curves_unit_test
