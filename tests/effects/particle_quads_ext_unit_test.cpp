// The extended particle generator's features, and the subdivided quad it hands to the grid
// routine.
#include "game/engine/entries.h"
#include "tests/effects/fxlayer_fixture.h"

namespace effects_particle_quads_ext_unit_test {
namespace {

using namespace fxl_test;
using fxlayer::V3;
namespace pd = fxlayer::pd;

namespace {
class ParticleQuadsExtTest : public FxLayerFixture {
protected:
    void restart() { entry::fxlayer_write_pos.set(0); }
    u32 alpha_of(u32 vertex) { return colour_of(vertex) >> 24; }
};

// Distance fades: near from 10 (gone) to 20 (full), far from 100 (full) to 200 (gone); equal
// limits make the faded range invisible.
TEST_F(ParticleQuadsExtTest, DistanceFades) {
    struct Case {
        u32 flags;
        float gone, full, d;
        int alpha;  // -1: skipped
    } cases[] = {
        {pd::NEAR_FADE, 10, 20, 15, 0x80},  {pd::NEAR_FADE, 10, 20, 20, 0xFF}, {pd::NEAR_FADE, 10, 20, 10, -1},
        {pd::NEAR_FADE, 10, 20, 5, -1},     {pd::NEAR_FADE, 20, 20, 15, -1},  {pd::FAR_FADE, 200, 100, 100, 0xFF},
        {pd::FAR_FADE, 200, 100, 150, 0x80}, {pd::FAR_FADE, 200, 100, 200, -1}, {pd::FAR_FADE, 100, 100, 150, -1},
    };
    for (const Case& c : cases) {
        make_def(c.flags);
        set(DEF, pd::near_gone, c.gone);
        set(DEF, pd::near_full, c.full);
        set(DEF, pd::far_full, c.full);
        set(DEF, pd::far_gone, c.gone);
        particle(0, {0, 0, c.d});
        restart();
        ext(1);
        SCOPED_TRACE(std::to_string(c.flags) + " at " + std::to_string(c.d));
        if (c.alpha < 0) {
            EXPECT_EQ(written(), 0u);
        } else {
            ASSERT_EQ(written(), 6u);
            EXPECT_EQ(alpha_of(0), (u32)c.alpha);
        }
        EXPECT_EQ(rd32(entry::render_state_block + 116), 1u);
        wr32(entry::render_state_block + 116, 0);
    }
}

// The angle shows in corner c1 = P + X - Y of a unit quad: (cos + sin, sin - cos).
TEST_F(ParticleQuadsExtTest, SteppedAndRandomAngles) {
    auto angle_of_c1 = [&] {
        const V3 c1 = pos_of(2);
        return std::atan2(c1.y + c1.x, c1.x - c1.y);  // (cos + sin, sin - cos) -> theta
    };
    struct Case {
        u32 steps;
        float r, theta;
    } cases[] = {{4, 0.3f, 0.35f}, {4, 0.8f, 0.85f}, {1, 0.8f, 0.1f}, {0, 0.8f, 0.1f}};
    for (const Case& c : cases) {
        make_def(pd::STEPPED_ANGLE | pd::RANDOM_SIGN);
        set(DEF, pd::base_angle, 0.1f);
        set(DEF, pd::angle_steps, c.steps);
        particle(0, {0, 0, 0}, 0.0f, c.r);
        restart();
        ext(1);
        EXPECT_NEAR(angle_of_c1(), c.theta, 1e-4f) << c.steps << " " << c.r;
    }
    // A fresh random angle per draw while the clock runs; none (and no random step) when paused.
    make_def(pd::RANDOM_ANGLE);
    particle(0, {0, 0, 0}, 0.0f, 0.3f);
    wr32(entry::rng_main, 12345u);
    wr32(entry::rng_main + 4, 0x9E3779B9u);
    entry::time_scale.set(1.0f);
    entry::paused.set(1);
    restart();
    ext(1);
    EXPECT_EQ(rd32(entry::rng_main), 12345u);
    EXPECT_NEAR(angle_of_c1(), 0.0f, 1e-5f);
    entry::paused.set(0);
    restart();
    ext(1);
    EXPECT_NE(rd32(entry::rng_main), 12345u);
}

TEST_F(ParticleQuadsExtTest, StretchedQuadsFollowTheMotion) {
    make_def(pd::STRETCHED);
    set(DEF, pd::trail_time, 10.0f);
    struct Case {
        const char* what;
        V3 vel;
        float age;
        V3 c0, c1, c2, c3;
    } cases[] = {
        {"at rest", {0, 0, 0}, 1.0f, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
        {"age 0", {1, 0, 0}, 0.0f, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
        {"along +A", {1, 0, 0}, 1.0f, {-3, -1, 0}, {2, -1, 0}, {2, 1, 0}, {-3, 1, 0}},
        {"along -A", {-1, 0, 0}, 1.0f, {-2, -1, 0}, {3, -1, 0}, {3, 1, 0}, {-2, 1, 0}},
    };
    for (const Case& c : cases) {
        particle(0, {0, 0, 0}, c.age, 0.0f, c.vel);
        restart();
        ext(1);
        const V3 got[4] = {pos_of(0), pos_of(2), pos_of(4), pos_of(3)};
        const V3 want[4] = {c.c0, c.c1, c.c2, c.c3};
        for (u32 i = 0; i < 4; ++i) expect_near3(got[i], want[i], c.what);
    }
}

// Cross-fade at weight 1/4: two quads with a quarter and three quarters of the alpha, each with
// its own frame; with the grid as well, 52 vertices.
TEST_F(ParticleQuadsExtTest, CrossFadeAndGrid) {
    make_def(pd::CROSS_FADE | pd::AT_RATE);
    frames({{0, 0, 0.5f, 1, 0}, {0.5f, 0, 1, 1, 0}});
    set(DEF, pd::frame_rate, 1.0f);
    particle(0, {0, 0, 0}, 0.75f);
    ext(1);
    ASSERT_EQ(written(), 12u);
    EXPECT_EQ(alpha_of(0), 0x40u);
    EXPECT_EQ(alpha_of(6), 0xBFu);
    EXPECT_EQ(u_of(0), 0.0f);
    EXPECT_EQ(u_of(6), 0.5f);
    set(DEF, pd::flags, pd::CROSS_FADE | pd::AT_RATE | pd::GRID);
    restart();
    ext(1);
    EXPECT_EQ(written(), 52u);
    EXPECT_EQ(entry::fxlayer_pending.get(), 64u);
}

TEST_F(ParticleQuadsExtTest, TintMirrorAndInstanceAxes) {
    colour(0.25f, 0.25f, 0.25f, 1.0f);
    set(DEF, pd::flags, pd::LIT);
    particle(0, {0, 0, 0}, 0.0f, 0.5f);
    fxlayer::store3(TINT, {1, 1, 0.5f});
    ext(1, 1, 0, TINT);
    EXPECT_EQ(colour_of(0), 0xFF408080u);
    restart();
    ext(1);  // lit without a tint: drawn untinted
    EXPECT_EQ(colour_of(0), 0xFF404040u);

    // r 0.5 with MIRROR 4 is case 2: the frame turned by half a turn.
    set(DEF, pd::flags, pd::MIRROR);
    restart();
    ext(1);
    EXPECT_EQ(u_of(0), 1.0f);
    EXPECT_EQ(v_of(0), 1.0f);
    EXPECT_EQ(u_of(4), 0.0f);

    // Axes from columns 0 and 1 of the instance basis: column 0 = (0, 0, 1), column 1 = (0, 1, 0).
    particle(0, {0, 0, 0});
    put_words(BASIS, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    wrf(BASIS + 12 * 1 + 4 * 1, 1.0f);
    wrf(BASIS + 12 * 2 + 4 * 0, 1.0f);
    set(DEF, pd::flags, pd::AXES_01);
    restart();
    ext(1, 1, BASIS);
    expect_near3(pos_of(2), {0, -1, 1}, "c1 = P + A - B");
}

// The 3 x 3 grid over (0,0,0)-(3,3,0) with texture (0,0)-(1,1).
TEST_F(ParticleQuadsExtTest, SubdividedQuad) {
    constexpr u32 CORNERS = 0x09170000u;
    const V3 c[4] = {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const u32 v1 = fxlayer::vertex_at(1);
    for (u32 i = 0; i < 4; ++i) {
        fxlayer::store3(CORNERS + 16 * i, c[i]);
        wrf(v1 + 24 * i, uv[i][0]);
        wrf(v1 + 24 * i + 4, uv[i][1]);
    }
    gcall<entry::fxgen_particle_grid>(ctx, v1, CORNERS, 0x11223344u);
    struct Want {
        u32 n;
        V3 p;
        float u, v;
    } wants[] = {{0, {0, 0, 0}, 0, 0}, {2, {1, 0, 0}, 1.0f / 3, 0}, {10, {2, 3, 0}, 2.0f / 3, 1},
                 {18, {3, 0, 0}, 1, 0}, {24, {3, 3, 0}, 1, 1},     {7, {0, 3, 0}, 0, 1}};
    for (const Want& w : wants) {
        expect_near3(pos_of(w.n), w.p, std::to_string(w.n).c_str());
        EXPECT_NEAR(u_of(w.n), w.u, 1e-6f) << w.n;
        EXPECT_NEAR(v_of(w.n), w.v, 1e-6f) << w.n;
    }
    for (u32 n : {0u, 8u, 16u, 24u}) {
        for (u32 b = 0; b < 24; b += 4) EXPECT_EQ(rd32(fxlayer::vertex_at(n) + b), rd32(fxlayer::vertex_at(n + 1) + b)) << n;
        EXPECT_EQ(colour_of(n), 0x11223344u);
    }
}
}  // namespace

}  // namespace
}  // namespace effects_particle_quads_ext_unit_test
