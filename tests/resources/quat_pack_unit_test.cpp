// The one-word rotation packing ("smallest three": the largest component left out, the other
// three as 10-bit codes) and the decoding of the older word with two angles and a magnitude.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include "game/resources/anim/entries.h"
#include "tests/support/guest_fixture.h"

namespace resources_quat_pack_unit_test {
namespace {

namespace {
constexpr u32 WORD = 0x08D00000u, QUAT = 0x08D00010u;
constexpr float BIAS = 1.0f, SCALE = 511.5f, HALF = 0.5f;

// The decoder's side of the packing for these constants: code * step - offset per component.
constexpr float STEP = 1.0f / 511.5f, OFFSET = 1.0f;

u32 code(float c) { return (u32)(std::int32_t)std::trunc((c + BIAS) * SCALE + HALF); }
u32 word_of(u32 index, float c0, float c1, float c2) { return index | code(c0) << 22 | code(c1) << 12 | code(c2) << 2; }

// The quaternion the sampler rebuilds from a packed word.
void decode(u32 w, float out[4]) {
    const u32 i = w & 3u;
    out[i] = (float)((w >> 22) & 0x3FFu) * STEP - OFFSET;
    out[(i + 1) & 3u] = (float)((w >> 12) & 0x3FFu) * STEP - OFFSET;
    out[(i + 2) & 3u] = (float)((w >> 2) & 0x3FFu) * STEP - OFFSET;
    const float rest = 1.0f - out[i] * out[i] - out[(i + 1) & 3u] * out[(i + 1) & 3u] - out[(i + 2) & 3u] * out[(i + 2) & 3u];
    out[(i + 3) & 3u] = rest > 0.0f ? std::sqrt(rest) : 0.0f;
}

class QuatPack : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        put_float(entry::quat_pack_bias.addr, BIAS);
        put_float(entry::quat_pack_scale.addr, SCALE);
        put_float(entry::quat_pack_half.addr, HALF);
    }
    u32 pack(float x, float y, float z, float w, u32 before = 0xFFFFFFFFu) {
        put_word(WORD, before);
        put_float(QUAT, x);
        put_float(QUAT + 4, y);
        put_float(QUAT + 8, z);
        put_float(QUAT + 12, w);
        call(quat_pack_10bit, entry::quat_pack_10bit.addr, {WORD, QUAT});
        return rd32(WORD);
    }
};
}  // namespace

// Which component is left out, which sign the others take and where each code lands.
TEST_F(QuatPack, IndexSignsAndFieldsFollowTheLargestComponent) {
    struct Case {
        const char* what;
        float q[4];
        u32 want;
    } cases[] = {
        {"identity", {0, 0, 0, 1}, word_of(0, 0, 0, 0)},
        {"negated identity gives the same word", {0, 0, 0, -1}, word_of(0, 0, 0, 0)},
        {"negative zeros code as zero", {-0.0f, -0.0f, -0.0f, 1}, word_of(0, 0, 0, 0)},
        {"all equal: x is the first", {0.5f, 0.5f, 0.5f, 0.5f}, word_of(1, 0.5f, 0.5f, 0.5f)},
        {"equal magnitudes, x positive keeps the signs", {0.5f, -0.5f, 0.5f, -0.5f}, word_of(1, -0.5f, 0.5f, -0.5f)},
        {"largest negative: the rest negated", {0.1f, -0.9f, 0.2f, 0.3f}, word_of(2, -0.2f, -0.3f, -0.1f)},
        {"z largest", {0.1f, 0.2f, 0.9f, 0.3f}, word_of(3, 0.3f, 0.1f, 0.2f)},
    };
    for (const Case& c : cases) EXPECT_EQ(pack(c.q[0], c.q[1], c.q[2], c.q[3]), c.want) << c.what;
    EXPECT_EQ(word_of(2, -0.2f, -0.3f, -0.1f) & 3u, 2u);
}

// A NaN component matches no magnitude: the word's own low bits pick the component left out.
TEST_F(QuatPack, NanKeepsTheEarlierIndexBits) {
    const float nan = std::nanf("");
    const u32 w = pack(nan, nan, nan, nan, 0x00000002u);
    EXPECT_EQ(w & 3u, 2u);
}

// Unit quaternions spread over the sphere come back within one code step per coded component
// (up to the overall sign, which the packing drops).
TEST_F(QuatPack, RoundTripThroughTheDecoderIsWithinOneStep) {
    u32 seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
    };
    for (int n = 0; n < 2000; ++n) {
        float q[4] = {next(), next(), next(), next()};
        const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        if (len < 0.01f) continue;
        for (float& c : q) c /= len;
        float back[4];
        const u32 w = pack(q[0], q[1], q[2], q[3]);
        decode(w, back);
        const float dot = q[0] * back[0] + q[1] * back[1] + q[2] * back[2] + q[3] * back[3];
        const float sign = dot < 0 ? -1.0f : 1.0f;
        // The coded components are within one step; the rebuilt one carries their errors.
        const u32 omitted = ((w & 3u) + 3u) & 3u;
        for (u32 i = 0; i < 4; ++i)
            ASSERT_NEAR(back[i] * sign, q[i], (i == omitted ? 3.0f : 1.0f) * STEP) << n << " component " << i;
    }
}

// The old word's steps and bound are ours, installed by the start-up with the rest of the state
// area: a magnitude code of 2047 is w = 1, an angle code of 511 a right angle.
class QuatUnpackLegacy : public GuestFixture {
protected:
    void unpack(u32 w, float out[4]) {
        put_word(WORD, w);
        call(quat_unpack_spherical, 0, {WORD, QUAT});
        for (int i = 0; i < 4; ++i) out[i] = rdf(QUAT + 4 * (u32)i);
    }
};

TEST_F(QuatUnpackLegacy, DecodesMagnitudeAnglesAndSigns) {
    float q[4];
    unpack(0xFFFFFFFFu, q);  // full magnitude: the other bits do not matter
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], 0.0f);
    EXPECT_EQ(q[2], 0.0f);
    EXPECT_EQ(q[3], 1.0f);

    unpack(0xE0000000u, q);  // no magnitude, both angles 0, all three signs set
    EXPECT_TRUE(std::signbit(q[0]) && q[0] == 0.0f);
    EXPECT_TRUE(std::signbit(q[1]) && q[1] == 0.0f);
    EXPECT_FLOAT_EQ(q[2], -1.0f);
    EXPECT_EQ(q[3], 0.0f);

    // An angle code past the maximum is lowered to it; the result stays a unit quaternion.
    const u32 m = 1000, b = 100, a = 0x1FF;
    unpack(m | b << 11 | a << 20, q);
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f);
    EXPECT_NEAR(q[2], 0.0f, 1e-5f);  // beta = a right angle: z = cos(alpha) * cos(beta) = 0
    EXPECT_FLOAT_EQ(q[3], 1000.0f / 2047.0f);

    // The largest alpha code is a right angle: the direction is all y, and half way up the code
    // range an eighth of a turn.
    unpack(0x1FFu << 11, q);
    EXPECT_NEAR(q[0], 0.0f, 1e-6f);
    EXPECT_NEAR(q[1], 1.0f, 1e-6f);
    EXPECT_NEAR(q[2], 0.0f, 1e-6f);
    EXPECT_EQ(q[3], 0.0f);
    unpack(0x1FFu << 20 | 1023u, q);  // beta a right angle, w = 1023/2047
    const float s = std::sqrt(1.0f - (1023.0f / 2047.0f) * (1023.0f / 2047.0f));
    EXPECT_NEAR(q[0], s, 1e-5f);
    EXPECT_NEAR(q[2], 0.0f, 1e-5f);
}

// Converting an old file's words packs each decoded quaternion again: the repacked word decodes
// to the same rotation within a step.
TEST_F(QuatUnpackLegacy, RepackedWordsKeepTheRotation) {
    put_float(entry::quat_pack_bias.addr, BIAS);
    put_float(entry::quat_pack_scale.addr, SCALE);
    put_float(entry::quat_pack_half.addr, HALF);
    for (u32 w : {0x00000400u, 0x12345678u, 0x8ABCDE01u, 0x40000123u}) {
        float q[4];
        unpack(w, q);
        call(quat_pack_10bit, entry::quat_pack_10bit.addr, {WORD, QUAT});
        float back[4];
        decode(rd32(WORD), back);
        const float dot = q[0] * back[0] + q[1] * back[1] + q[2] * back[2] + q[3] * back[3];
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-3f) << std::hex << w;
    }
}

}  // namespace
}  // namespace resources_quat_pack_unit_test
