// The particle draw list and an emitter's draw: buckets per particle definition, their key
// order, the flush that draws and empties the list, and the emitter's tint and route, read back
// from the quads the layer writes and the strips it draws on the started render device.
#include <cmath>
#include <cstdio>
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
// Three particle definitions (0x300 bytes each), four particle arrays of four particles each,
// an emitter, its tint record and definition, and the tint the batches are queued with.
constexpr u32 DEF_A = S, DEF_B = S + 0x400, DEF_C = S + 0x800;
constexpr u32 PARTS = S + 0xC00, EM = S + 0x1000, TINT = S + 0x1100, EDEF = S + 0x1200, ARGS = S + 0x1300;
constexpr u32 END = S + 0x1400;
constexpr u32 ARRAY_BYTES = 4 * particle::size;
u32 particles(u32 k) { return PARTS + ARRAY_BYTES * (k - 1); }

// One batch as the layer drew it: its owner (by the owner's size scale, which the quads take as
// their half width), its particle array (1 .. 4, by the quads' x), how many quads it drew, the
// texture its strip was drawn with, and the tint (red, green and blue of the quads' colour; the
// definitions' colour is 0.5, which a lit definition doubles and multiplies by the tint).
struct Drawn {
    u32 owner, particles, count;
    i32 texture;
    float tint0, tint1, tint2;
    bool operator==(const Drawn& o) const {
        const auto near = [](float a, float b) { return std::fabs(a - b) <= 1.0f / 255.0f; };
        return owner == o.owner && particles == o.particles && count == o.count && texture == o.texture &&
               near(tint0, o.tint0) && near(tint1, o.tint1) && near(tint2, o.tint2);
    }
};
void PrintTo(const Drawn& d, std::ostream* os) {
    *os << "{owner " << d.owner << ", particles " << d.particles << ", count " << d.count << ", texture " << d.texture
        << ", tint " << d.tint0 << " " << d.tint1 << " " << d.tint2 << "}";
}

// The layer draws on the started device; definitions are lit and scaled by their owner, and the
// console flag is on, so the batches reach the extended generator, which reads both.
class ParticleDrawListTest : public EffectsFixture {
protected:
    void SetUp() override {
        EffectsFixture::SetUp();
        for (u32 a = S; a < END; a += 4) wr32(a, 0);
        entry::particle_tint_default.set(0.75f);
        entry::fxlayer_console_flag.set(1);
        gcall<entry::fxdraw_list_init>(ctx, LIST);
        for (u32 d : {DEF_A, DEF_B, DEF_C}) {
            fx_device::particle_def_put(d, textures[1], fxlayer::pd::LIT | fxlayer::pd::OWNER_SCALE);
            set(d, pdef::mode, 1);
        }
        // Particle i of array k at (k, i, -5), ages 0.
        for (u32 k = 1; k <= 4; ++k)
            for (u32 i = 0; i < 4; ++i) {
                const u32 p = particles(k) + particle::size * i;
                fxlayer::store3(p, {(float)k, (float)i, -5.0f});
            }
        // Owners 1, 2 and 3: effects of the table, their size scales 1, 2 and 3.
        for (u32 n = 1; n <= 3; ++n) {
            owners[n] = make_effect();
            set(owners[n], fxbase::size_scale, (float)n);
        }
    }
    void TearDown() override {
        gcall<entry::fxdraw_list_flush>(ctx, LIST);
        EffectsFixture::TearDown();
    }
    void add(u32 def, u32 array, u32 owner, float tint = 0.2f) {
        for (u32 i = 0; i < 4; ++i) wrf(ARGS + 4 * i, tint + 0.1f * (float)i);
        gcall<entry::fxdraw_list_add>(ctx, LIST, def, particles(array), 3u, ARGS, owners[owner], 0u);
    }
    i32 compare(u32 a, u32 b) {
        wr32(ARGS + 0x40, a);
        wr32(ARGS + 0x44, b);  // a bucket holds its key first
        return (i32)gcall<entry::fxdraw_compare_defs>(ctx, ARGS + 0x40, ARGS + 0x44);
    }
    // Opens a layer draw in a new frame whose views see the three owners (what the begin binds
    // shows in calls()).
    void begin() {
        entry::frame_count.set(entry::frame_count.get() + 1);
        for (u32 n = 1; n <= 3; ++n) {
            set(owners[n], fxbase::mask_frame, entry::frame_count.get());
            set(owners[n], fxbase::frustum_mask, u8{1});
        }
        ready_pass();
        begun_with = begin_texture();
        gcall<entry::fxlayer_draw_begin>(ctx);
    }
    i32 begun_with = -1;  // what the last begin bound
    // Ends the layer draw and reads what it drew: the quads of this frame's half in order, each
    // run of quads of one owner and array one batch, with the texture of the strip that drew it.
    std::vector<Drawn> end() {
        gcall<entry::fxlayer_draw_end>(ctx);
        std::vector<std::pair<u32, i32>> strips;  // (vertex past the strip, its texture)
        i32 bound = -1;
        for (const std::string& l : drawn_calls()) {
            unsigned n = 0, from = 0;
            int t = 0;
            if (std::sscanf(l.c_str(), "bind %d", &t) == 1) bound = t;
            if (std::sscanf(l.c_str(), "strip %u from %u", &n, &from) == 2) strips.push_back({from + n, bound});
        }
        std::vector<Drawn> out;
        const std::vector<fx_device::Quad> quads = fx_device::quads_written();
        for (u32 q = 0; q < quads.size(); ++q) {
            const fx_device::Quad& d = quads[q];
            i32 texture = -9;  // not drawn
            for (const auto& [past, t] : strips)
                if (6 * q < past) {
                    texture = t;
                    break;
                }
            const auto byte = [&](u32 shift) { return (float)((d.colour >> shift) & 0xFFu) / 255.0f; };
            const Drawn one{(u32)std::lround(d.half_width), (u32)std::lround(d.centre.x), 1u, texture, byte(0), byte(8), byte(16)};
            if (!out.empty() && out.back().owner == one.owner && out.back().particles == one.particles &&
                out.back().texture == one.texture)
                ++out.back().count;
            else
                out.push_back(one);
        }
        return out;
    }
    std::vector<Drawn> flush_drawn() {
        begin();
        gcall<entry::fxdraw_list_flush>(ctx, LIST);
        return end();
    }
    u32 owners[4] = {};
};

TEST_F(ParticleDrawListTest, BucketsDrawInKeyOrderLatestBatchFirst) {
    const i32 a = textures[2], b = textures[1];
    ASSERT_LT(b, a) << "definition B's texture sorts first";
    set(DEF_A, pdef::texture, a);
    set(DEF_B, pdef::texture, b);
    add(DEF_A, 1, 1, 0.2f);
    add(DEF_B, 2, 2, 0.4f);
    add(DEF_A, 3, 3, 0.6f);
    EXPECT_EQ(get(LIST, sdl::count), 2u);
    const std::vector<Drawn> got = flush_drawn();
    const std::vector<Drawn> want{{2, 2, 3, b, 0.4f, 0.5f, 0.6f}, {3, 3, 3, a, 0.6f, 0.7f, 0.8f}, {1, 1, 3, a, 0.2f, 0.3f, 0.4f}};
    EXPECT_EQ(got, want);
    // The begin's bind, then one strip per texture: B's batch, then A's two together.
    EXPECT_EQ(calls(), (std::vector<std::string>{"bind " + std::to_string(begun_with), "lighting off",
                                                 "bind " + std::to_string(b), "strip 18 from 0",
                                                 "bind " + std::to_string(a), "strip 36 from 18"}));
    EXPECT_EQ(get(LIST, sdl::root), 0u);
    EXPECT_EQ(get(LIST, sdl::count), 0u);
    EXPECT_EQ(get(LIST, sdl::walks), 0u);
    EXPECT_EQ(get(LIST, sdl::pool_first), 0u);

    // The emptied list takes batches again.
    add(DEF_C, 4, 1);
    const std::vector<Drawn> again = flush_drawn();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].particles, 4u);
    EXPECT_EQ(again[0].texture, get(DEF_C, pdef::texture));
    // A flush with nothing queued draws nothing.
    EXPECT_TRUE(flush_drawn().empty());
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
    const u32 written = entry::fxlayer_write_pos.get();
    gcall<entry::fxdraw_list_flush>(ctx, LIST);
    EXPECT_EQ(heap_state_bytes(), heap_before);
    EXPECT_EQ(heap_live_blocks(), live_before);
    EXPECT_EQ(entry::fxlayer_write_pos.get(), written) << "no quad written";
    EXPECT_TRUE(drawn_calls().empty()) << "nothing reaches the display list";
    EXPECT_EQ(get(LIST, sdl::root), 0u);
    EXPECT_EQ(get(LIST, sdl::walks), 0u);
}

TEST_F(ParticleDrawListTest, NewKeyDuringAFlushIsRefused) {
    add(DEF_A, 1, 1);
    set(LIST, sdl::walks, 1u);
    log_capture_start();
    add(DEF_B, 2, 2);
    EXPECT_TRUE(log_contains("is being flushed"));
    EXPECT_EQ(get(LIST, sdl::count), 1u);
    // A batch for a bucket that exists is still taken.
    add(DEF_A, 3, 3);
    set(LIST, sdl::walks, 0u);
    const std::vector<Drawn> got = flush_drawn();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].particles, 3u);
    EXPECT_EQ(got[1].particles, 1u);
}

TEST_F(ParticleDrawListTest, EmitterDrawPicksTintAndRoute) {
    set(EM, emitter::owner, owners[1]);
    set(EM, emitter::def, EDEF);
    set(EM, emitter::pdef, DEF_A);
    set(EM, emitter::particles, particles(1));
    set(EM, emitter::count, 4u);
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (u32 i = 0; i < 4; ++i) wrf(TINT + emitter_tint::colour + 4 * i, colour[i]);
    const i32 texture = get(DEF_A, pdef::texture);
    struct Case {
        const char* what;
        i32 mode;
        u32 tint, count;
        bool direct;
        size_t drawn_now, queued;
        float tint0, tint1, tint2;
    };
    const Case cases[] = {
        {"direct, no tint record", 1, 0, 4, true, 1, 0, 0.75f, 0.75f, 0.75f},
        {"direct with tint", 1, TINT, 4, true, 1, 0, 0.1f, 0.2f, 0.3f},
        {"queued", 1, TINT, 4, false, 0, 1, 0.1f, 0.2f, 0.3f},
        {"mode 11 is never drawn", 11, TINT, 4, true, 0, 0, 0, 0, 0},
        {"no live particle", 1, TINT, 0, true, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(DEF_A, pdef::mode, c.mode);
        set(EM, emitter::tint, c.tint);
        set(EM, emitter::count, c.count);
        begin();
        gcall<entry::effect_emitter_draw>(ctx, EM, c.direct ? 0x101u : 0x100u);
        EXPECT_EQ(entry::fxlayer_write_pos.get(), 6 * 4 * c.drawn_now) << "drawn at once";
        EXPECT_EQ(get(LIST, sdl::count), c.queued);
        gcall<entry::fxdraw_list_flush>(ctx, LIST);
        const std::vector<Drawn> got = end();
        ASSERT_EQ(got.size(), c.drawn_now + c.queued);
        if (!got.empty()) {
            EXPECT_EQ(got[0], (Drawn{1, 1, 4, texture, c.tint0, c.tint1, c.tint2}));
        }
    }
}
}  // namespace

}  // namespace effects_particle_draw_list_unit_test
