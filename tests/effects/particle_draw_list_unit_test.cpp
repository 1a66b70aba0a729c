// The particle draw list and an emitter's draw: buckets per particle definition, their key
// order, the flush that draws and empties the list, and the emitter's tint and route.
#include <string>
#include <vector>
#include "game/effects/effects.h"
#include "game/effects/emitter_records.h"
#include "game/effects/render/entries.h"
#include "tests/effects/effects_fixture.h"

namespace effects_particle_draw_list_unit_test {

namespace {
constexpr u32 S = 0x09B00000u;
constexpr u32 LIST = entry::sorted_draw_list;
constexpr u32 DEF_A = S, DEF_B = S + 0x100, DEF_C = S + 0x200, EM = S + 0x400, TINT = S + 0x500, ARGS = S + 0x600;
constexpr u32 END = S + 0x700;

struct Drawn {
    u32 owner, particles, count, def;
    float tint0, tint3;
    bool operator==(const Drawn&) const = default;
};
std::vector<Drawn> g_drawn;

class ParticleDrawListTest : public EffectsFixture {
protected:
    bool notes_layer_draws() const override { return false; }  // the real flush runs
    void SetUp() override {
        EffectsFixture::SetUp();
        for (u32 a = S; a < END; a += 4) wr32(a, 0);
        g_drawn.clear();
        register_double(entry::effect_emit_geometry.addr, [](CpuContext& c, u32) {
            g_drawn.push_back({c.a0(), c.a1(), c.a2(), c.a3(), rdf(c.t0()), rdf(c.t0() + 12)});
        });
        entry::particle_tint_default.set(0.75f);
        gcall<entry::fxdraw_list_init>(ctx, LIST);
        for (u32 d : {DEF_A, DEF_B, DEF_C}) set(d, pdef::mode, 1);
    }
    void TearDown() override {
        gcall<entry::fxdraw_list_flush>(ctx, LIST);
        EffectsFixture::TearDown();
    }
    void add(u32 def, u32 particles, u32 owner, float tint = 1.0f) {
        for (u32 i = 0; i < 4; ++i) wrf(ARGS + 4 * i, tint + (float)i);
        gcall<entry::fxdraw_list_add>(ctx, LIST, def, particles, 3u, ARGS, owner, 0u);
    }
    i32 compare(u32 a, u32 b) {
        wr32(ARGS + 0x40, a);
        wr32(ARGS + 0x44, b);  // a bucket holds its key first
        return (i32)gcall<entry::fxdraw_compare_defs>(ctx, ARGS + 0x40, ARGS + 0x44);
    }
};

TEST_F(ParticleDrawListTest, BucketsDrawInKeyOrderLatestBatchFirst) {
    set(DEF_A, pdef::texture, 5);
    set(DEF_B, pdef::texture, 2);
    add(DEF_A, 0x100, 11, 1.0f);
    add(DEF_B, 0x200, 12, 2.0f);
    add(DEF_A, 0x300, 13, 3.0f);
    EXPECT_EQ(get(LIST, sdl::count), 2u);
    EXPECT_TRUE(g_drawn.empty());
    gcall<entry::fxdraw_list_flush>(ctx, LIST);
    const std::vector<Drawn> want{{12, 0x200, 3, DEF_B, 2.0f, 5.0f},
                                  {13, 0x300, 3, DEF_A, 3.0f, 6.0f},
                                  {11, 0x100, 3, DEF_A, 1.0f, 4.0f}};
    EXPECT_EQ(g_drawn, want);
    EXPECT_EQ(get(LIST, sdl::root), 0u);
    EXPECT_EQ(get(LIST, sdl::count), 0u);
    EXPECT_EQ(get(LIST, sdl::walks), 0u);
    EXPECT_EQ(get(LIST, sdl::pool_first), 0u);

    // The emptied list takes batches again.
    g_drawn.clear();
    add(DEF_C, 0x400, 14);
    gcall<entry::fxdraw_list_flush>(ctx, LIST);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].def, DEF_C);
}

TEST_F(ParticleDrawListTest, KeyOrderPutsModeZeroThenFlagThenTexture) {
    struct Case {
        const char* what;
        i32 mode_a, mode_b;
        u32 flags_a, flags_b;
        i32 tex_a, tex_b;
        i32 sign;  // of compare(A, B)
    };
    const Case cases[] = {
        {"mode 0 before any other, whatever flags and texture", 0, 3, 0, 1u << 28, 9, 1, -1},
        {"other mode after mode 0", 2, 0, 1u << 28, 0, 1, 9, 1},
        {"modes otherwise not compared", 7, 3, 0, 0, 4, 4, -1},
        {"flag bit 28 first", 1, 1, 1u << 28, 0, 9, 1, -1},
        {"flag bit 28 only in B", 1, 1, 0, 1u << 28, 1, 9, 1},
        {"texture", 1, 1, 0, 0, 2, 8, -1},
        {"texture, other way", 0, 0, 0, 0, 8, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(DEF_A, pdef::mode, c.mode_a);
        set(DEF_B, pdef::mode, c.mode_b);
        set(DEF_A, pdef::flags, c.flags_a);
        set(DEF_B, pdef::flags, c.flags_b);
        set(DEF_A, pdef::texture, c.tex_a);
        set(DEF_B, pdef::texture, c.tex_b);
        const i32 r = compare(DEF_A, DEF_B);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    EXPECT_EQ(compare(DEF_A, DEF_A), 0);
    // Texture handles at the ends of the range do not overflow the difference.
    set(DEF_A, pdef::texture, INT32_MIN);
    set(DEF_B, pdef::texture, 1);
    EXPECT_EQ(compare(DEF_A, DEF_B), INT32_MAX);
}

TEST_F(ParticleDrawListTest, EmptyFlushAllocatesAndDrawsNothing) {
    // Nothing is taken from the real heap: its state is as it was.
    const std::vector<u8> heap_before = heap_state_bytes();
    const std::vector<u32> live_before = heap_live_blocks();
    gcall<entry::fxdraw_list_flush>(ctx, LIST);
    EXPECT_EQ(heap_state_bytes(), heap_before);
    EXPECT_EQ(heap_live_blocks(), live_before);
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(get(LIST, sdl::root), 0u);
    EXPECT_EQ(get(LIST, sdl::walks), 0u);
}

TEST_F(ParticleDrawListTest, NewKeyDuringAFlushIsRefused) {
    add(DEF_A, 0x100, 11);
    set(LIST, sdl::walks, 1u);
    log_capture_start();
    add(DEF_B, 0x200, 12);
    EXPECT_TRUE(log_contains("is being flushed"));
    EXPECT_EQ(get(LIST, sdl::count), 1u);
    // A batch for a bucket that exists is still taken.
    add(DEF_A, 0x300, 13);
    set(LIST, sdl::walks, 0u);
    gcall<entry::fxdraw_list_flush>(ctx, LIST);
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(g_drawn[0].particles, 0x300u);
    EXPECT_EQ(g_drawn[1].particles, 0x100u);
}

TEST_F(ParticleDrawListTest, EmitterDrawPicksTintAndRoute) {
    set(EM, emitter::owner, 0x77u);
    set(EM, emitter::def, S + 0x680);
    set(EM, emitter::pdef, DEF_A);
    set(EM, emitter::particles, 0x900u);
    set(EM, emitter::count, 4u);
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (u32 i = 0; i < 4; ++i) wrf(TINT + emitter_tint::colour + 4 * i, colour[i]);
    struct Case {
        const char* what;
        i32 mode;
        u32 tint, count;
        bool direct;
        size_t drawn_now, queued;
        float tint0, tint3;
    };
    const Case cases[] = {
        {"direct, no tint record", 1, 0, 4, true, 1, 0, 0.75f, 0.75f},
        {"direct with tint", 1, TINT, 4, true, 1, 0, 0.1f, 0.4f},
        {"queued", 1, TINT, 4, false, 0, 1, 0.1f, 0.4f},
        {"mode 11 is never drawn", 11, TINT, 4, true, 0, 0, 0, 0},
        {"no live particle", 1, TINT, 0, true, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_drawn.clear();
        set(DEF_A, pdef::mode, c.mode);
        set(EM, emitter::tint, c.tint);
        set(EM, emitter::count, c.count);
        gcall<entry::effect_emitter_draw>(ctx, EM, c.direct ? 0x101u : 0x100u);
        EXPECT_EQ(g_drawn.size(), c.drawn_now);
        EXPECT_EQ(get(LIST, sdl::count), c.queued);
        gcall<entry::fxdraw_list_flush>(ctx, LIST);
        ASSERT_EQ(g_drawn.size(), c.drawn_now + c.queued);
        if (!g_drawn.empty()) {
            EXPECT_EQ(g_drawn[0], (Drawn{0x77u, 0x900u, 4u, DEF_A, c.tint0, c.tint3}));
        }
    }
}
}  // namespace

}  // namespace effects_particle_draw_list_unit_test
