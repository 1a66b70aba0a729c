// Particle motion over one frame: the forces the emitter definition switches on, the plane and
// point the owner offers, following a path, and the 3D gradient noise of the turbulence.
#include <cmath>
#include "game/effects/effect_instance.h"
#include "game/effects/emitter_records.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/resources/util/table_curves.h"
#include "tests/support/guest_fixture.h"

namespace effects_particle_motion_unit_test {

namespace {
// Tests write particle records, definitions, curves and paths as raw words into one guest memory
// block, run the simulation through its guest entry points, then read position and velocity back
// from the same records. The fixtures build on each other: the path and noise tests reuse the
// zeroed block and the constants set for the motion tests. Since the state lives at fixed
// addresses, a case that runs after another in the same test must write its particle again before
// simulating.
constexpr u32 S = 0x09A00000u;
constexpr u32 PARTS = S, EDEF = S + 0x400, PDEF = S + 0x800, PLANE_P = S + 0xC00, PLANE_N = S + 0xC10, POINT = S + 0xC20;
constexpr u32 PATH = S + 0xD00, PTS = S + 0xE00, PFLAGS = S + 0xF00, LENS = S + 0xF40, VALUES = S + 0x1000;
constexpr u32 OWNER = S + 0x1400, VT = S + 0x1600, SLOT_PLANE = S + 0x1700, SLOT_POINT = S + 0x1704, OUT = S + 0x1800;
// The result the plane double hands back; it sits at namespace scope because the double's lambda
// captures nothing.
u32 g_plane_answer = 0;

class ParticleMotionTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // Clears 0x2000 bytes, which covers each address above up to OUT. Tests rely on this: a
        // rate, curve count or plane point they don't write reads as 0.
        for (u32 a = S; a < S + 0x2000; a += 4) wr32(a, 0);
        entry::particle_unit.set(1.0f);
        entry::particle_life_spread.set(1.0f);
        entry::noise3_offset.set(0.0f);
        entry::noise3_unit.set(1.0f);
        entry::noise3_fade.set(3.0f);
        entry::noise3_fade_slope.set(6.0f);
        entry::spline_k1.set(1.0f);
        set(PDEF, pdef::life, 5.0f);
        // The plane and point routines take the fifth and sixth words of the table; the double
        // below stands in for the plane one.
        put_vtable(VT, {0, 0, 0, 0, SLOT_PLANE, SLOT_POINT});
        wr32(OWNER, VT);
        set(OWNER, fxbase::size_scale, 1.0f);
        g_plane_answer = 0;
        // Writes a ground plane (origin, normal +y) whatever the answer is, so a test can tell
        // whether the caller heeds the returned value or just uses the plane.
        register_double(SLOT_PLANE, [](CpuContext& c, u32) {
            vec3_put(c.a1(), Vec3{0.0f, 0.0f, 0.0f});
            vec3_put(c.a2(), Vec3{0.0f, 1.0f, 0.0f});
            c.v0() = g_plane_answer;
        });
    }
    // Fills position, velocity and age of record i and leaves its other fields as they were.
    void particle(u32 i, Vec3 pos, Vec3 vel, float age = 0.0f) {
        const u32 q = PARTS + particle::size * i;
        vec3_put(q + particle::position, pos);
        vec3_put(q + particle::velocity, vel);
        set(q, particle::age, age);
    }
    Vec3 pos(u32 i = 0) { return vec3_at(PARTS + particle::size * i + particle::position); }
    Vec3 vel(u32 i = 0) { return vec3_at(PARTS + particle::size * i + particle::velocity); }
    // A constant curve: one table sample.
    void constant_curve(u32 c, float v, u32 slot) {
        // Each curve needs its own slot, or a second curve would overwrite the first one's sample.
        wrf(VALUES + 4 * slot, v);
        wr32(c + 4, 1);
        wr32(c + 8, VALUES + 4 * slot);
        wrf(c + 16, 1.0f);
    }
    // Stores the flags in the emitter definition before the call, because the simulation reads
    // them from there. Plane and point are offered separately from the flags, so a test can switch
    // a force on and still withhold its input.
    void simulate(u32 count, u32 flags, float dt, bool plane = false, bool point = false, u32 path = 0) {
        wr32(EDEF + 228, flags);
        gcall<entry::particle_simulate>(ctx, PARTS, count, EDEF, plane ? 1u : 0u, PLANE_P, PLANE_N, point ? 1u : 0u,
                                        POINT, 1.0f, dt, 0.0f, PDEF, path);
    }
};

void expect_vec(Vec3 got, Vec3 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

TEST_F(ParticleMotionTest, UnmovedParticleDefinitionLeavesEverythingAlone) {
    set(PDEF, pdef::flags, 0x4000000u);
    particle(0, Vec3{1, 2, 3}, Vec3{4, 5, 6});
    // Plain motion is held back as well as the forces: the velocity alone would carry the particle
    // to (5, 7, 9).
    simulate(1, 0x2 | 0x80 | 0x200 | 0x400, 1.0f, true);
    expect_vec(pos(), Vec3{1, 2, 3}, "position");
    expect_vec(vel(), Vec3{4, 5, 6}, "velocity");
}

TEST_F(ParticleMotionTest, PlaneMirrorsBouncesAndRubs) {
    // Only the normal is written; the plane point stays zero from SetUp, so the plane is y = 0.
    vec3_put(PLANE_N, Vec3{0, 1, 0});
    wrf(EDEF + 184, 1.0f);  // bounce: a full reflection of the normal speed
    const struct {
        const char* what;
        Vec3 p, v;
        float friction;
        Vec3 want_p, want_v;
    } cases[] = {
        {"lands exactly on the plane", {0, 1, 0}, {0, -1, 0}, 0.5f, {0, 0, 0}, {0, -1, 0}},
        {"crosses it moving in", {0, 0.5f, 0}, {0, -1, 0}, 0.0f, {0, 0.5f, 0}, {0, 1, 0}},
        {"behind and moving away", {0, -2, 0}, {2, 1, 0}, 0.5f, {2, 1, 0}, {1, 1, 0}},
    };
    // Case two would reach y = -0.5, so it is mirrored to 0.5 and its speed turns from -1 to 1.
    // Case three reaches (2, -1, 0) and is mirrored to (2, 1, 0); its normal speed already points
    // out and stays 1, while friction 0.5 halves the sliding speed from 2 to 1. Landing exactly on
    // the plane counts as no contact: neither bounce nor friction applies.
    for (const auto& c : cases) {
        wrf(EDEF + 192, c.friction);
        particle(0, c.p, c.v);
        simulate(1, 0x2, 1.0f, true);
        expect_vec(pos(), c.want_p, c.what);
        expect_vec(vel(), c.want_v, c.what);
    }
}

TEST_F(ParticleMotionTest, AttractionPointReplacesTheConstantAcceleration) {
    constant_curve(EDEF + 120, 2.0f, 0);
    vec3_put(EDEF + 160, Vec3{0, 0, 5});
    vec3_put(POINT, Vec3{10, 0, 0});
    particle(0, Vec3{0, 0, 0}, Vec3{0, 0, 0});
    // The pull follows the unit direction to the point, not the distance: strength 2 over one time
    // unit gives 2, although the point is 10 away.
    simulate(1, 0x400 | 0x800, 1.0f, false, true);
    expect_vec(vel(), Vec3{2, 0, 0}, "pulled");
    particle(0, Vec3{0, 0, 0}, Vec3{0, 0, 0});
    // The same flags without a point fall back to the constant vector: 5 times curve value 2 gives
    // 10 along z.
    simulate(1, 0x400 | 0x800, 1.0f, false, false);
    expect_vec(vel(), Vec3{0, 0, 10}, "accelerated");
    // A curve without samples gives no push at all.
    wr32(EDEF + 124, 0);
    particle(0, Vec3{0, 0, 0}, Vec3{0, 0, 0});
    simulate(1, 0x400, 1.0f);
    expect_vec(vel(), Vec3{0, 0, 0}, "empty curve");
}

TEST_F(ParticleMotionTest, DragScalesOrStopsTheVelocity) {
    constant_curve(PDEF + 20, 0.5f, 1);
    const struct {
        u32 flags, pflags;
        float rate, want;
    } cases[] = {{0x200, 0, 0.25f, 0.75f}, {0x200, 0, 1.0f, 0.0f},        {0x200, 0, 3.0f, 0.0f},
                 {0x100, 0, 0.5f, 0.75f},  {0x100, 0x40000, 0.25f, 0.75f}, {0x300, 0, 0.5f, 0.75f}};
    set(OWNER, fxbase::size_scale, 2.0f);
    // Flag 0x200 takes rate times time off the velocity: 1 - 0.25 = 0.75, and rate 3 stops at 0
    // instead of reversing. Flag 0x100 also multiplies by the curve value, 1 - 0.5 * 0.5 = 0.75,
    // and with 0x40000 by the scale 2 too, 1 - 0.25 * 0.5 * 2 = 0.75. With both flags set the
    // 0x100 result stands.
    for (const auto& c : cases) {
        wrf(EDEF + 180, c.rate);
        set(PDEF, pdef::flags, c.pflags);
        particle(0, Vec3{0, 0, 0}, Vec3{4, 0, 0});
        wr32(EDEF + 228, c.flags);
        gcall<entry::particle_simulate>(ctx, PARTS, 1u, EDEF, 0u, PLANE_P, PLANE_N, 0u, POINT, 2.0f, 1.0f, 0.0f, PDEF, 0u);
        EXPECT_NEAR(vel().x, 4.0f * c.want, 1e-5f) << c.flags << " " << c.rate;
    }
}

TEST_F(ParticleMotionTest, StepAsksTheOwnerForItsPlaneByTheLowByte) {
    entry::game_delta.set(1.0f);
    wrf(EDEF + 184, 0.0f);
    wr32(EDEF + 228, 0x2);
    // 0x100 is nonzero but its low byte is 0, so it means no plane and the particle falls through
    // to -0.5. Answer 1 mirrors it back to 0.5.
    for (u32 answer : {0x100u, 1u}) {
        g_plane_answer = answer;
        particle(0, Vec3{0, 0.5f, 0}, Vec3{0, -1, 0});
        gcall<entry::particle_step>(ctx, OWNER, PARTS, 1u, EDEF, PDEF, 0u);
        EXPECT_FLOAT_EQ(pos().y, answer == 1u ? 0.5f : -0.5f) << answer;
    }
}

class ParticlePathTest : public ParticleMotionTest {
protected:
    void SetUp() override {
        ParticleMotionTest::SetUp();
        // The travelled stretch lies between the two inner points, x = 0 to 10; the outer two only
        // shape the spline's ends.
        const Vec3 pts[] = {{-1, 0, 0}, {0, 0, 0}, {10, 0, 0}, {11, 0, 0}};
        for (u32 i = 0; i < 4; ++i) {
            vec3_put(PTS + 12 * i, pts[i]);
            wr8(PFLAGS + i, 1);
        }
        // Distances along the path at the two inner points, so its total length is 10.
        wrf(LENS, 0.0f);
        wrf(LENS + 4, 10.0f);
        wr32(PATH + 4, 4);
        wr32(PATH + 8, PTS);
        wr32(PATH + 12, PFLAGS);
        wr32(PATH + 16, LENS);
    }
};

TEST_F(ParticlePathTest, ParticlesSitAtTheDistanceTheyCoveredAndStopAtTheEnd) {
    const struct {
        const char* what;
        u32 points;
        Vec3 start;
        float age;
        Vec3 want_p, want_v;
        float want_age;
    } cases[] = {
        {"half way", 4, {0, 0, 0}, 0.5f, {5, 0, 0}, {2, 0, 0}, 0.5f},
        {"past the end", 4, {0, 0, 0}, 2.0f, {10, 0, 0}, {2, 0, 0}, 2.0f},
        {"already at the end", 4, {10, 0, 0}, 2.0f, {10, 0, 0}, {2, 0, 0}, 1.0f},
        {"distance not a number", 4, {3, 0, 0}, NAN, {0, 0, 0}, {-2, 0, 0}, NAN},
        {"too short a path", 3, {3, 0, 0}, 0.5f, {3, 0, 0}, {2, 0, 0}, 0.5f},
    };
    // Age 0.5 lands at x = 5 and age 2 is held at x = 10. A particle that starts the frame on the
    // end point gets age 1, while one that arrives there in this frame keeps age 2. With three
    // points the particle stays at x = 3: neither the path nor its velocity moves it.
    for (const auto& c : cases) {
        wr32(PATH + 4, c.points);
        particle(0, c.start, Vec3{2, 0, 0}, c.age);
        simulate(1, 0x200, 1.0f, false, false, PATH);
        expect_vec(pos(), c.want_p, c.what);
        expect_vec(vel(), c.want_v, c.what);
        // A NaN compares unequal to itself, so this case needs its own check.
        if (std::isnan(c.want_age)) EXPECT_TRUE(std::isnan(get(PARTS, particle::age))) << c.what;
        else EXPECT_EQ(get(PARTS, particle::age), c.want_age) << c.what;
    }
}

class Noise3Test : public ParticleMotionTest {
protected:
    void SetUp() override {
        ParticleMotionTest::SetUp();
        // Any permutation and gradients will do: fill them from a fixed pattern.
        for (u32 i = 0; i < 34; ++i) {
            // As 7 is odd, the first 16 entries hold each value from 0 to 15 once (3, 10, 1, 8,
            // ...), and later entries repeat them.
            wr32(entry::noise_perm + 4 * i, (i * 7 + 3) & 15);
            vec3_put(entry::noise_grad + 12 * i, Vec3{std::sin(1.0f + (float)i), std::cos(2.0f * (float)i), 0.3f - 0.05f * (float)i});
        }
    }
    float noise(Vec3 p, u32 slope = 0) {
        vec3_put(OUT, p);
        return gcall_f<entry::noise_3d>(ctx, OUT, slope);
    }
};

TEST_F(Noise3Test, ZeroOnTheLatticeAndSlopeMatchesDifferences) {
    // Exact equality holds because the offset from a lattice point to itself is zero and the other
    // corners have zero weight there.
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{3, 7, 1}, Vec3{15, 16, 31}}) EXPECT_EQ(noise(p), 0.0f);
    // Placed past the 12 bytes of the input point, which each noise call rewrites.
    const u32 slope = OUT + 16;
    for (Vec3 p : {Vec3{0.3f, 1.7f, 2.2f}, Vec3{5.55f, 0.1f, 9.9f}}) {
        noise(p, slope);
        const Vec3 d = vec3_at(slope);
        const float h = 1e-3f;
        // Central difference: for the first point this compares noise at x = 0.301 and 0.299,
        // divided by 0.002.
        EXPECT_NEAR(d.x, (noise(Vec3{p.x + h, p.y, p.z}) - noise(Vec3{p.x - h, p.y, p.z})) / (2 * h), 3e-3f);
        EXPECT_NEAR(d.y, (noise(Vec3{p.x, p.y + h, p.z}) - noise(Vec3{p.x, p.y - h, p.z})) / (2 * h), 3e-3f);
        EXPECT_NEAR(d.z, (noise(Vec3{p.x, p.y, p.z + h}) - noise(Vec3{p.x, p.y, p.z - h})) / (2 * h), 3e-3f);
    }
}

TEST_F(Noise3Test, TurbulencePushesEachAxisByTheNoiseOfTheOtherTwo) {
    constant_curve(EDEF + 140, 2.0f, 2);
    // Scales the position before the noise look-up: (0.6, 1.4, 2.2) becomes (0.3, 0.7, 1.1).
    wrf(EDEF + 204, 0.5f);
    particle(0, Vec3{0.6f, 1.4f, 2.2f}, Vec3{0, 0, 0});
    simulate(1, 0x80, 0.5f);
    // The motion moved the particle by zero velocity, so the noise is taken at the start.
    const Vec3 p = Vec3{0.3f, 0.7f, 1.1f};
    // Strength 2 times time 0.5 is 1, so each velocity component equals the bare noise value.
    expect_vec(vel(), Vec3{noise(Vec3{p.y, p.z, 0}), noise(Vec3{p.z, p.x, 0}), noise(Vec3{p.x, p.y, 0})}, "turbulence");
}
}  // namespace

}  // namespace effects_particle_motion_unit_test
