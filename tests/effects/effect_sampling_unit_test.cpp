// Table sampling, frame pair selection, running extremes and the emitter's random points, with
// the image constants set to the values their roles call for (blend weight 1, scale 2^-31,
// cube offset -1, squared lengths 1 and 0.01).
#include <cmath>
#include <string>
#include "game/effects/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "tests/support/guest_fixture.h"

namespace effects_effect_sampling_unit_test {

namespace {
constexpr u32 S = 0x09000000u;
constexpr u32 TABLE = S, ENTRIES = S + 0x100, OUT = S + 0x200, SEQ = S + 0x300, FRAMES = S + 0x400;
constexpr u32 OUT_A = S + 0x500, OUT_B = S + 0x504, OUT_W = S + 0x508, LIST = S + 0x600, VALUES = S + 0x700;
constexpr u32 SHAPE = S + 0x800, GEN = S + 0x900;

class EffectSamplingTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        entry::table_blend_one4.set(1.0f);
        entry::table_blend_one3.set(1.0f);
        entry::frame_weight_one.set(1.0f);
        entry::emitter_unit_scale.set(1.0f / 2147483648.0f);
        entry::emitter_cube_offset.set(-1.0f);
        entry::emitter_radius_sq_max.set(1.0f);
        entry::emitter_radius_sq_min.set(0.01f);
    }
    // A three-float table of n entries (entry k = (k, 10k, 100k)) over [t0, t1].
    void table3(i32 n, float t0, float t1) {
        set(TABLE, Field<i32, 4>{}, n);
        wr32(TABLE + 8, ENTRIES);
        wrf(TABLE + 12, t0);
        wrf(TABLE + 16, t1);
        for (i32 k = 0; k < n; ++k) vec3_put(ENTRIES + 12 * (u32)k, Vec3{(float)k, 10.0f * (float)k, 100.0f * (float)k});
    }
    Vec3 sample3(float t) {
        EXPECT_EQ(gcall<entry::vec3_table_sample>(ctx, OUT, TABLE, t), OUT);
        return vec3_at(OUT);
    }
    u32 frame(u32 k) { return FRAMES + 20 * k; }
    void select(float t) {
        wr32(OUT_A, 0xDEAD);
        wr32(OUT_B, 0xDEAD);
        gcall<entry::frame_sequence_select>(ctx, SEQ, OUT_A, OUT_B, OUT_W, t);
    }
};

TEST_F(EffectSamplingTest, TablesBlendNeighboursAndClampAtBothEnds) {
    table3(5, 2.0f, 6.0f);
    const struct {
        float t, x;
    } cases[] = {{6.0f, 4.0f}, {100.0f, 4.0f}, {-100.0f, 0.0f}, {2.0f, 0.0f}, {3.5f, 1.5f}, {5.75f, 3.75f}};
    for (const auto& k : cases) {
        const Vec3 v = sample3(k.t);
        EXPECT_FLOAT_EQ(v.x, k.x) << k.t;
        EXPECT_FLOAT_EQ(v.z, 100.0f * k.x) << k.t;
    }
    // One entry always answers with it; no entries (or no array) answer with zeros.
    table3(1, 0.0f, 0.0f);
    EXPECT_EQ(sample3(0.5f).x, 0.0f);
    vec3_put(ENTRIES, Vec3{7, 8, 9});
    EXPECT_EQ(sample3(123.0f).y, 8.0f);
    for (i32 n : {0, -3}) {
        table3(n, 0.0f, 1.0f);
        vec3_put(OUT, Vec3{5, 5, 5});
        EXPECT_EQ(sample3(0.5f).y, 0.0f);
    }
    // The four-float form reads 16-byte entries.
    set(TABLE, Field<i32, 4>{}, 2);
    for (u32 i = 0; i < 8; ++i) wrf(ENTRIES + 4 * i, (float)i);
    gcall<entry::vec4_table_sample>(ctx, OUT, TABLE, 0.25f);
    EXPECT_FLOAT_EQ(rdf(OUT + 12), 3.0f + 0.25f * 4.0f);
}

TEST_F(EffectSamplingTest, FramePairsOfFixedRateAndKeyedSequences) {
    wrf(SEQ + 84, 1.0f);
    wrf(SEQ + 128, 1.0f);
    wr32(SEQ + 92, 4);
    wr32(SEQ + 136, FRAMES);
    wr32(SEQ + 140, 0x18);  // fixed rate, looping
    select(3.25f);
    EXPECT_EQ(rd32(OUT_A), frame(3));
    EXPECT_EQ(rd32(OUT_B), frame(0));
    EXPECT_FLOAT_EQ(rdf(OUT_W), 0.75f);
    wr32(SEQ + 140, 0x10);  // fixed rate, clamped
    select(3.25f);
    EXPECT_EQ(rd32(OUT_A), frame(3));
    EXPECT_EQ(rd32(OUT_B), frame(3));
    select(-2.0f);
    EXPECT_EQ(rd32(OUT_A), frame(0));
    // Keyed frames at times 0, 1, 2, 3.
    wr32(SEQ + 140, 0);
    for (u32 k = 0; k < 4; ++k) wrf(frame(k) + 16, (float)k);
    select(2.0f);  // exactly on frame 2
    EXPECT_EQ(rd32(OUT_A), frame(1));
    EXPECT_EQ(rd32(OUT_B), frame(2));
    EXPECT_EQ(rdf(OUT_W), 0.0f);
    select(1.25f);
    EXPECT_EQ(rd32(OUT_A), frame(1));
    EXPECT_FLOAT_EQ(rdf(OUT_W), 0.75f);
    select(3.0f);
    EXPECT_EQ(rd32(OUT_A), frame(3));
    EXPECT_EQ(rdf(OUT_W), 0.0f);
    select(-1.0f);
    EXPECT_EQ(rd32(OUT_B), frame(0));
    EXPECT_EQ(rdf(OUT_W), 1.0f);
    // A sequence without frames writes nothing, in either form.
    for (u32 flags : {0u, 0x18u}) {
        wr32(SEQ + 140, flags);
        wr32(SEQ + 92, 0);
        select(1.0f);
        EXPECT_EQ(rd32(OUT_A), 0xDEADu);
    }
}

TEST_F(EffectSamplingTest, ExtremesWalkTheListBackwardsAndTheBoxSweeps) {
    const float vals[] = {3.0f, -2.0f, 7.0f, NAN};
    for (u32 i = 0; i < 4; ++i) wrf(VALUES + 4 * i, vals[i]);
    wr32(LIST + 4, 4);
    wr32(LIST + 8, VALUES);
    wrf(OUT, 0.0f);
    wrf(OUT + 4, 0.0f);
    gcall<entry::float_list_min_max>(ctx, 0u, LIST, OUT, OUT + 4);
    EXPECT_EQ(rdf(OUT), -2.0f);
    EXPECT_EQ(rdf(OUT + 4), 7.0f);
    wrf(OUT, 5.0f);
    gcall<entry::float_list_max>(ctx, 0u, LIST, OUT);
    EXPECT_EQ(rdf(OUT), 7.0f);
    // x then y of each vector, into one shared output: the largest of both.
    for (u32 i = 0; i < 2; ++i) vec3_put(VALUES + 12 * i, Vec3{(float)(i + 1), 10.0f * (float)i, -50.0f});
    wr32(LIST + 4, 2);
    wrf(OUT, 0.0f);
    gcall<entry::vec3_list_max_xy>(ctx, 0u, LIST, OUT, OUT);
    EXPECT_EQ(rdf(OUT), 10.0f);
    // A count past the end of guest memory stops there.
    wr32(LIST + 4, 0x7FFFFFFF);
    wr32(LIST + 8, 0x0FFFFFF8u);
    gcall<entry::float_list_max>(ctx, 0u, LIST, OUT);

    box_put(OUT, MinMaxBox{{0, 0, 0}, {1, 1, 1}});
    vec3_put(LIST, Vec3{1, -2, 0});
    gcall<entry::box_extend_by_vector>(ctx, 0u, OUT, LIST);
    const MinMaxBox b = box_at(OUT);
    EXPECT_EQ(b.hi[0], 2.0f);
    EXPECT_EQ(b.lo[1], -2.0f);
    EXPECT_EQ(b.lo[2], 0.0f);
    EXPECT_EQ(b.hi[2], 1.0f);
}

TEST_F(EffectSamplingTest, EmitterPointsComeFromTheEmittersOwnGenerator) {
    // The state a generator reaches after n steps from (a, b).
    auto stepped = [&](u32 a, u32 b, u32 n) {
        const u32 copy = S + 0xA00;
        wr32(copy, a);
        wr32(copy + 4, b);
        for (u32 k = 0; k < n; ++k) game_rng_step(copy);
        return rd32(copy) ^ rd32(copy + 4) * 3u;
    };
    // A box shrunk to one corner: that corner, after three steps (volume) or two (surface);
    // only a surface point moves the global generator, by one step.
    wr32(SHAPE, 1);
    for (u32 i = 0; i < 6; ++i) wrf(SHAPE + 4 + 4 * i, (float)(1 + i / 2));
    for (u32 surface : {0u, 1u}) {
        wr32(SHAPE + 28, surface);
        wr32(GEN, 0x12345678);
        wr32(GEN + 4, 0x9ABCDEF0);
        wr32(entry::rng_main, 0x1111);
        wr32(entry::rng_main + 4, 0x2222);
        EXPECT_EQ(gcall<entry::emitter_random_point>(ctx, OUT, SHAPE, GEN), OUT);
        const Vec3 p = vec3_at(OUT);
        EXPECT_EQ(p.x, 1.0f);
        EXPECT_EQ(p.y, 2.0f);
        EXPECT_EQ(p.z, 3.0f);
        EXPECT_EQ(rd32(GEN) ^ rd32(GEN + 4) * 3u, stepped(0x12345678, 0x9ABCDEF0, surface ? 2u : 3u)) << surface;
        EXPECT_EQ(rd32(entry::rng_main) ^ rd32(entry::rng_main + 4) * 3u, stepped(0x1111, 0x2222, surface)) << surface;
    }
    // No known kind: the image's default vector, neither generator moved.
    wr32(SHAPE, 0);
    vec3_put(entry::vec3_zero, Vec3{4, 5, 6});
    wr32(GEN, 77);
    wr32(entry::rng_main, 88);
    gcall<entry::emitter_random_point>(ctx, OUT, SHAPE, GEN);
    EXPECT_EQ(vec3_at(OUT).y, 5.0f);
    EXPECT_EQ(rd32(GEN), 77u);
    EXPECT_EQ(rd32(entry::rng_main), 88u);
    // Sphere surface points all lie at B times the radius; volume points inside it.
    wr32(SHAPE, 2);
    wrf(SHAPE + 4, 3.0f);
    for (u32 surface : {1u, 0u}) {
        wr32(SHAPE + 28, surface);
        for (int i = 0; i < 50; ++i) {
            gcall<entry::emitter_random_point>(ctx, OUT, SHAPE, GEN);
            const Vec3 p = vec3_at(OUT);
            const float len = std::sqrt(dot3(p, p));
            if (surface)
                EXPECT_NEAR(len, 3.0f, 1e-4f);
            else
                EXPECT_LE(len, 3.0f + 1e-4f);
        }
    }
    // An ellipsoid scales each axis by its own radius.
    wr32(SHAPE, 3);
    wr32(SHAPE + 28, 1);
    wrf(SHAPE + 4, 1.0f);
    wrf(SHAPE + 8, 0.0f);
    wrf(SHAPE + 12, 0.0f);
    gcall<entry::emitter_random_point>(ctx, OUT, SHAPE, GEN);
    EXPECT_EQ(vec3_at(OUT).y, 0.0f);
    EXPECT_NEAR(std::fabs(vec3_at(OUT).x), 0.0f, 1.0f);
}
}  // namespace

}  // namespace effects_effect_sampling_unit_test
