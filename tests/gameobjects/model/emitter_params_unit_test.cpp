// The effect emitters' parameter block: construction, the owned curve block, the stream form
// (extension only with bit 0x10, version word ignored) and the packed rotation in both directions.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/curves.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/gameobjects/model/emitters.h"
#include "game/resources/anim/entries.h"
#include "tests/engine/stream_fixture.h"

namespace gameobjects_model_emitter_params_unit_test {
namespace {
using namespace stream_test;

constexpr u32 S = 0x09400000u;
constexpr u32 BLOCK = S, POS = S + 0x100, ROT = S + 0x120, ROT2 = S + 0x180;
constexpr u32 RSTREAM = S + 0x200, RBUF = S + 0x1000, WBUF = S + 0x3000, CAP = 0x1000;
constexpr float BIAS = 0.75f, SCALE = 682.0f;

u32 bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The packer's rules: drop the largest component (first on ties), index k = its index + 1 mod 4,
// negate the rest when it is negative, code the others as (c + bias) * scale rounded half away.
u32 test_pack(const float q[4]) {
    u32 big = 0;
    for (u32 i = 1; i < 4; ++i)
        if (std::fabs(q[i]) > std::fabs(q[big])) big = i;
    const u32 k = (big + 1) & 3u;
    const float sign = q[big] < 0.0f ? -1.0f : 1.0f;
    auto code = [&](float c) { return (u32)std::lround((sign * c + BIAS) * SCALE); };
    return k | code(q[k]) << 22 | code(q[(k + 1) & 3u]) << 12 | code(q[(k + 2) & 3u]) << 2;
}

void matrix_of(const float q[4], float m[9]) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),
                        2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                        2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
    std::copy(r, r + 9, m);
}

class EmitterParamsTest : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        // The image's words: the curve class's table, the packer's and the decoder's constants.
        put_words(entry::vec3_curve_vtable, {entry::vec3_curve_destroy, entry::vec3_curve_delete, entry::vec3_curve_read,
                                             entry::vec3_curve_write});
        put_words(entry::vec3_zero, {0, 0, 0});
        entry::quat_pack_bias.set(BIAS);
        entry::quat_pack_scale.set(SCALE);
        entry::quat_pack_half.set(0.5f);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        entry::emitter_unpack_scale.set(1.0f / SCALE);
        entry::emitter_unpack_offset.set(BIAS);
        entry::emitter_unpack_unit.set(1.0f);
        make_memstream(STREAM, WBUF, CAP);
    }
    void construct() {
        for (u32 off = 0; off < eparams::size; off += 4) wr32(BLOCK + off, 0xAAAAAAAAu);
        gcall<entry::emitter_params_ctor>(ctx, BLOCK);
    }
    u32 written() const { return get(STREAM, memstream::position); }
    // A record: version, key, position, rotation word, the two vectors, a kind-0 volume, the
    // delays, flags, then `tail` words.
    void record(u32 version, u32 rotation, u32 flags, std::initializer_list<u32> tail) {
        std::vector<u32> w{version, 0x1234,     bits(1.0f), bits(2.0f),  bits(3.0f), rotation,   bits(4.0f), bits(5.0f),
                           bits(6.0f), bits(7.0f), bits(8.0f), bits(9.0f), 0,         0x55,       bits(0.5f), bits(2.5f),
                           flags};
        w.insert(w.end(), tail);
        for (u32 i = 0; i < w.size(); ++i) wr32(RBUF + 4 * i, w[i]);
        make_memstream(RSTREAM, RBUF, (u32)(4 * w.size()), true);
    }
    void load() { gcall<entry::emitter_params_load>(ctx, BLOCK, RSTREAM, POS, ROT); }
    u32 read_position() const { return get(RSTREAM, memstream::position); }
};

TEST_F(EmitterParamsTest, ConstructionAndTeardownOfTheOwnedCurve) {
    construct();
    EXPECT_EQ(get(BLOCK, eparams::vtable), entry::emitter_params_vtable);
    for (u32 off : {4u, 8u, 12u, 16u, 20u, 24u, 28u, 32u, 60u, 64u, 68u, 72u, 76u}) EXPECT_EQ(rd32(BLOCK + off), 0u) << off;
    // A block without a curve frees nothing; one with a curve lets it go through its table.
    const auto before = heap_live_blocks();
    gcall<entry::emitter_params_dtor>(ctx, BLOCK);
    EXPECT_EQ(heap_live_blocks(), before);
    record(1, test_pack(std::array<float, 4>{0, 0, 0, 1}.data()), eparams::FLAG_EXTRA, {0, 2, 0, 0, 0, 0, 0, 0, 0});
    load();
    ASSERT_NE(get(BLOCK, eparams::extra), 0u);
    EXPECT_EQ(rd32(get(BLOCK, eparams::extra)), entry::vec3_curve_vtable);
    const u32 block = gcall<entry::cxx_operator_new>(ctx, eparams::size);
    gcall<entry::emitter_params_ctor>(ctx, block);
    const auto with_one = heap_live_blocks();
    gcall<entry::emitter_params_dtor>(ctx, BLOCK);
    EXPECT_LT(heap_live_blocks().size(), with_one.size());
    gcall<entry::emitter_params_delete>(ctx, block);
    EXPECT_EQ(heap_live_blocks(), before);
}

TEST_F(EmitterParamsTest, LoadReadsEveryVersionTheSameWayAndFreesAnEarlierCurve) {
    const float id[4] = {0, 0, 0, 1};
    for (const u32 version : {1u, 0u, 7u, 0xFFFFFFFFu}) {
        construct();
        record(version, test_pack(id), 0x6, {0xC0FFEE});
        load();
        EXPECT_EQ(read_position(), 17u * 4) << version;
        EXPECT_EQ(get(BLOCK, eparams::effect_key), 0x1234u);
        EXPECT_EQ(rdf(POS + 8), 3.0f);
        EXPECT_EQ(rdf(BLOCK + eparams::vector_a), 4.0f);
        EXPECT_EQ(rdf(BLOCK + eparams::vector_b + 8), 9.0f);
        EXPECT_EQ(get(BLOCK, eparams::volume_word28), 0x55u);
        EXPECT_EQ(get(BLOCK, eparams::value_a), 0.5f);
        EXPECT_EQ(get(BLOCK, eparams::value_b), 2.5f);
        EXPECT_EQ(get(BLOCK, eparams::flags), 0x6u);
        EXPECT_EQ(get(BLOCK, eparams::extra), 0u);
    }
    // Loading a curve twice keeps one curve alive, not two.
    const std::initializer_list<u32> curve{0, 2, 0, 0, 0, 0, 0, 0, 0};
    record(1, test_pack(id), eparams::FLAG_EXTRA, curve);
    load();
    const auto one = heap_live_blocks();
    record(1, test_pack(id), eparams::FLAG_EXTRA, curve);
    load();
    EXPECT_EQ(read_position(), 26u * 4);
    EXPECT_EQ(heap_live_blocks().size(), one.size());
    gcall<entry::emitter_params_dtor>(ctx, BLOCK);
}

TEST_F(EmitterParamsTest, PackedRotationDecodesToTheMatrix) {
    const float s = std::sqrt(0.5f);
    const float cases[][4] = {{0, 0, 0, 1}, {s, 0, 0, s}, {0, -s, 0, s}, {0.5f, 0.5f, -0.5f, 0.5f}, {0.1f, -0.9f, 0.3f, 0.3f}};
    for (const auto& q0 : cases) {
        float n = 0;
        for (float c : q0) n += c * c;
        float q[4];
        for (u32 i = 0; i < 4; ++i) q[i] = q0[i] / std::sqrt(n);
        construct();
        record(1, test_pack(q), 0, {});
        load();
        float m[9];
        matrix_of(q, m);
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(ROT + 4 * i), m[i], 0.01f) << q0[0] << " " << q0[1] << " " << i;
    }
    // Three codes that already exceed the unit length rebuild the fourth component as 0: every
    // code at 1023 gives (about) 0.75 each, k = 3, so x, y, z are 0.75 and w is 0.
    construct();
    record(1, 0xFFFFFFFFu, 0, {});
    load();
    const float c = 1023.0f / SCALE - BIAS;
    const float q[4] = {c, c, 0.0f, c};  // k = 3: q3, q0, q1 from the codes, q2 rebuilt
    float m[9];
    matrix_of(q, m);
    for (u32 i = 0; i < 9; ++i) {
        EXPECT_FALSE(std::isnan(rdf(ROT + 4 * i))) << i;
        EXPECT_NEAR(rdf(ROT + 4 * i), m[i], 1e-5f) << i;
    }
}

TEST_F(EmitterParamsTest, SaveWritesTheFormatAndTheCurveOnlyWithBitSixteen) {
    const float l = std::sqrt(0.04f + 0.09f + 0.01f + 0.81f);
    const float q[4] = {0.2f / l, 0.3f / l, -0.1f / l, 0.9f / l};
    float m[9];
    matrix_of(q, m);
    for (u32 i = 0; i < 9; ++i) wrf(ROT2 + 4 * i, m[i]);
    put_words(POS, {bits(1.0f), bits(2.0f), bits(3.0f)});
    // A block holding a curve: loaded with bit 0x10, then the bit taken away.
    construct();
    record(1, test_pack(q), eparams::FLAG_EXTRA, {0, 2, 0, 0, 0, 0, 0, 0, 0});
    load();
    set(BLOCK, eparams::flags, 0x3u);
    gcall<entry::emitter_params_save>(ctx, BLOCK, STREAM, POS, ROT2);
    ASSERT_EQ(written(), 17u * 4);
    EXPECT_EQ(rd32(WBUF), 1u);
    EXPECT_EQ(rd32(WBUF + 4), 0x1234u);
    EXPECT_EQ(rd32(WBUF + 20) & 3u, 0u);  // w is the largest: k = 0
    EXPECT_EQ(rd32(WBUF + 60), bits(2.5f));
    EXPECT_EQ(rd32(WBUF + 64), 0x3u);
    // With the bit the curve follows; reading the saved bytes back gives the same rotation.
    set(BLOCK, eparams::flags, eparams::FLAG_EXTRA);
    make_memstream(STREAM, WBUF, CAP);
    gcall<entry::emitter_params_save>(ctx, BLOCK, STREAM, POS, ROT2);
    EXPECT_EQ(written(), 26u * 4);
    make_memstream(RSTREAM, WBUF, written(), true);
    load();
    EXPECT_EQ(read_position(), 26u * 4);
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(ROT + 4 * i), m[i], 0.01f) << i;
    gcall<entry::emitter_params_dtor>(ctx, BLOCK);
}
}  // namespace
}  // namespace gameobjects_model_emitter_params_unit_test
