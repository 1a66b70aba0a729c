// The camera-shake record: defaults, blends at the edges of the weight range, the shake turning a
// matrix (off, and with no intensity), and the stream record of both forms through a memory
// stream and a record cursor.
#include <string>
#include <vector>
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/sequence_objects/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/guest_fixture.h"

namespace sequence_objects_camera_params_unit_test {
namespace {
constexpr u32 S = 0x09000000u, A = S, B = S + 0x40, OUT = S + 0x80, M = S + 0xC0, STREAM = S + 0x100, BUF = S + 0x200,
              CURSOR = S + 0x3F0;
constexpr float W = 2.0f;

class CameraParams : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        // The image's constants, by their roles.
        entry::camera_params_full_weight.set(W);
        entry::camera_params_max_intensity.set(4.0f);
        entry::camera_params_phase_b.set(10.0f);
        entry::camera_params_phase_c.set(20.0f);
    }
    // rate, x, y, z, scale, floor, flags
    void put(u32 p, std::vector<float> f, u32 flags) {
        for (u32 i = 0; i < 6; ++i) put_float(p + 4 * i, f[i]);
        put_word(p + 24, flags);
    }
    std::vector<float> floats(u32 p) {
        std::vector<float> f;
        for (u32 i = 0; i < 6; ++i) f.push_back(rdf(p + 4 * i));
        return f;
    }
};

// Blends: both on over the weight range; fading out and in (weights not clamped); both off.
TEST_F(CameraParams, BlendOverTheWeightRange) {
    struct Case {
        const char* what;
        u32 a_on, b_on;
        float t;
        std::vector<float> want;
        u32 flags;
    };
    // a = (1, 2, 4, 6, 8, 10), b = (3, 4, 6, 8, 10, 12); out starts at 99 with flag bit 4 set.
    const Case cases[] = {
        {"both on, t = -1: a", 1, 1, -1.0f, {1, 2, 4, 6, 8, 10}, 0x11},
        {"both on, t = W: b", 1, 1, W, {3, 4, 6, 8, 10, 12}, 0x11},
        {"both on, t = 2W: b", 1, 1, 2 * W, {3, 4, 6, 8, 10, 12}, 0x11},
        {"both on, t = W/2: (W - t) a + t b", 1, 1, W / 2, {4, 6, 10, 14, 18, 22}, 0x11},
        {"fading out at 0: a's amplitudes times W", 1, 0, 0.0f, {1, 4, 8, 12, 8, 10}, 0x11},
        {"fading out at W: no amplitude, still on", 1, 0, W, {1, 0, 0, 0, 8, 10}, 0x11},
        {"fading out at 2W: negative", 1, 0, 2 * W, {1, -4, -8, -12, 8, 10}, 0x11},
        {"fading in at 0.5", 0, 1, 0.5f, {3, 2, 3, 4, 10, 12}, 0x11},
        {"both off: the floats stay", 0, 0, 1.0f, {99, 99, 99, 99, 99, 99}, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(A, {1, 2, 4, 6, 8, 10}, c.a_on ? 0x81u : 0x80u);
        put(B, {3, 4, 6, 8, 10, 12}, c.b_on ? 1u : 0u);
        put(OUT, {99, 99, 99, 99, 99, 99}, 0x11);
        gcall<entry::camera_params_blend>(ctx, OUT, A, B, c.t);
        EXPECT_EQ(floats(OUT), c.want);
        EXPECT_EQ(rd32(OUT + 24), c.flags);
    }
}

// The shake: off leaves the matrix as it is; with no intensity and no floor every angle is 0 and
// the matrix is multiplied by the identity; defaults are the image's with the shake off.
TEST_F(CameraParams, ShakeOffOrWithoutIntensityKeepsTheMatrix) {
    const float m[9] = {0.5f, 1, 2, 3, 4, 5, 6, 7, 8.25f};
    for (u32 on : {0u, 1u}) {
        SCOPED_TRACE(on);
        for (u32 i = 0; i < 9; ++i) put_float(M + 4 * i, m[i]);
        put(A, {3, 1, 1, 1, 1, 0}, on);
        gcall<entry::camera_params_apply_shake>(ctx, A, M, 1.5f, on ? 0.0f : 2.0f);
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(M + 4 * i), m[i]) << i;
    }
    entry::camera_params_default_rate.set(1.0f);
    entry::camera_params_default_amplitude.set(2.0f);
    entry::camera_params_default_amplitude_z.set(3.0f);
    entry::camera_params_default_scale.set(4.0f);
    entry::camera_params_default_floor.set(5.0f);
    put_word(OUT + 24, 0xFF);
    gcall<entry::camera_params_init>(ctx, OUT);
    EXPECT_EQ(floats(OUT), (std::vector<float>{1, 2, 2, 3, 4, 5}));
    EXPECT_EQ(rd32(OUT + 24), 0u);
}

// The stream record: written as version 2 with z before y, read back equal; the older form's
// first word is the on switch and the record is 4 bytes shorter; the cursor form lands the same
// 32 bytes and moves the cursor past them.
TEST_F(CameraParams, StreamRecordsOfBothForms) {
    put(A, {1, 2, 3, 4, 5, 6}, 0x41);
    stream_test::make_memstream(STREAM, BUF, 64);
    gcall<entry::float_param_block_write>(ctx, A, STREAM);
    EXPECT_EQ(get(STREAM, memstream::position), 32u);
    EXPECT_EQ(rd32(BUF), 2u);
    EXPECT_EQ(rd32(BUF + 4), 0x41u);
    EXPECT_EQ(rdf(BUF + 16), 4.0f) << "amplitude z at +16";
    EXPECT_EQ(rdf(BUF + 20), 3.0f);
    stream_test::make_memstream(STREAM, BUF, 64);
    gcall<entry::float_param_block_read>(ctx, B, STREAM);
    for (u32 i = 0; i < 7; ++i) EXPECT_EQ(rd32(B + 4 * i), rd32(A + 4 * i)) << i;

    struct Case {
        u32 first;
        u32 consumed, flags;
    };
    const Case cases[] = {{1, 28, 0x81}, {0, 28, 0x80}, {2, 32, 0x41}, {7, 32, 0x41}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        put_words(BUF, {c.first, 0x41, f2u(1), f2u(2), f2u(3), f2u(4), f2u(5), f2u(6)});
        put(OUT, {0, 0, 0, 0, 0, 0}, 0x80);
        stream_test::make_memstream(STREAM, BUF, 64);
        gcall<entry::float_param_block_read>(ctx, OUT, STREAM);
        EXPECT_EQ(get(STREAM, memstream::position), c.consumed);
        EXPECT_EQ(rd32(OUT + 24), c.flags);
        EXPECT_EQ(rd32(OUT), c.consumed == 32 ? f2u(1) : 0x41u) << "the rate follows the flags word only in the newer form";
    }

    stream_test::make_memstream(STREAM, BUF, 64);
    gcall<entry::float_param_block_write>(ctx, A, STREAM);
    put_word(CURSOR, BUF + 0x101);
    gcall<entry::float_param_block_pack>(ctx, A, CURSOR);
    EXPECT_EQ(rd32(CURSOR), BUF + 0x101 + 32);
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ(rd8(BUF + 0x101 + i), rd8(BUF + i)) << i;
}
}  // namespace
}  // namespace sequence_objects_camera_params_unit_test
