// The starfighter threat scan over a table of fixture companions: the random first countdown,
// the tests a candidate must pass, the strict choice of the nearest converging course in table
// order, the forward cone, the answer turned about the own direction, and the approach parameter.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "game/gameplay/entries.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"
#include "tests/support/guest_fixture.h"

namespace gameplay_threat_scan_unit_test {
namespace {
constexpr u32 STATE = 0x09A00000u, OUT = 0x09A00020u, STEER = 0x09A00100u;
constexpr u32 A = 0x09A00300u, B = 0x09A00310u, C = 0x09A00320u, D = 0x09A00330u;
constexpr u32 VT = 0x09A01000u;    // the companions' class table (both bases are the object)
constexpr u32 OBJS = 0x09A10000u;  // companions, 0x400 apart
constexpr u32 FN = 0x09A20000u;
constexpr u32 OWN_ID = 1000, SPARED_ID = 1009;
constexpr float THETA = 0.5f;
// Where each companion keeps what its methods answer.
constexpr u32 POS = 0x200, VEL = 0x210, ACTIVE = 0x220, SPARED = 0x224;
constexpr Field<float, 40> LIFE;
constexpr Field<u32, 328> GROUP;

struct Craft {
    u32 id;
    Vec3 pos, vel;
    u32 active = 1;
    float life = 1.0f;
    u32 group = 999;
};

class ThreatScan : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        for (u32 i = 0; i < 3; ++i) wrf(entry::vec3_zero + 4 * i, 0.0f);
        // The image's constants of the threat scan, stood in for: no rule can find them, so a real run
        // stops at the first read. An interval, ranges, a cone's cosine and factors shaped as the image's.
        entry::threat_scan_interval.set(1.0f);
        entry::threat_min_motion.set(0.01f);
        entry::threat_look_ahead.set(100.0f);
        entry::threat_scan_range.set(10000.0f);
        entry::threat_cone_cos.set(0.5f);
        entry::threat_turn_factor_a.set(1.0f);
        entry::threat_turn_factor_b.set(THETA);
        entry::threat_approach_epsilon.set(1e-4f);
        entry::threat_approach_fallback.set(50.0f);
        entry::threat_first_countdown_scale.set(1.0f / 2147483648.0f);
        entry::threat_first_countdown_range.set(8.0f);
        put_word(VT - 16, 0u);
        put_word(VT - 12, 0u);
        put_word(VT + 0x14, FN);
        put_word(VT + 0x38, FN + 0x10);
        put_word(VT + 0x3C, FN + 0x20);
        put_word(VT + 0xBC, FN + 0x30);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = c.a0() + POS; });
        register_double(FN + 0x10, [](CpuContext& c, u32) { c.v0() = c.a0() + VEL; });
        register_double(FN + 0x20, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + ACTIVE); });
        register_double(FN + 0x30, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + SPARED); });
        id_table_init(ctx, entry::flyer_companions_by_id, 3);
        set(STEER, msg_receiver::owner_id, OWN_ID);
        set(STEER, flyer_receiver::behaviour_flags, 9u);
    }
    // The own starfighter (first) and the others, all listed.
    void fleet(const std::vector<Craft>& crafts) {
        for (u32 i = 0; i < crafts.size(); ++i) {
            const Craft& k = crafts[i];
            const u32 o = OBJS + 0x400 * i;
            guest_fill(o, 0, 0x400);
            put_word(o, VT);
            put_word(o + 4, k.id);
            vec3_put(o + POS, k.pos);
            vec3_put(o + VEL, k.vel);
            put_word(o + ACTIVE, k.active);
            put_word(o + SPARED, SPARED_ID);
            set(o, LIFE, k.life);
            set(o, GROUP, k.group);
            id_table_insert(ctx, entry::flyer_companions_by_id, o, Flavour::id_vbase);
        }
        set(STEER, receiver_c::owner, OBJS);
    }
    u32 scan(float dt = 0.0f) {
        wrf(STATE, 0.0f);
        vec3_put(STATE + 4, Vec3{7, 7, 7});
        vec3_put(OUT, Vec3{9, 9, 9});
        return gcall<entry::threat_scan_update>(ctx, STATE, STEER, OUT, dt);
    }
};

// The own direction of flight is z; the threat at delta, turned about z by the fixed angle.
Vec3 turned(Vec3 delta) {
    const float s = 2.0f / std::sqrt(dot3(delta, delta));
    const Vec3 v = delta * s;
    return Vec3{v.x * std::cos(THETA) - v.y * std::sin(THETA), v.x * std::sin(THETA) + v.y * std::cos(THETA), v.z};
}

TEST_F(ThreatScan, FirstCountdownIsRandomAndHoldsTheFirstScan) {
    set(entry::rng_second, game_rng::a, 0x40000000u);
    set(entry::rng_second, game_rng::b, 0u);
    gcall<entry::threat_scan_state_init>(ctx, STATE);
    // One step: (a << 16) + (a >> 16) + b = 0x4000; half of it, scaled to a fraction, times 8.
    const float first = rdf(STATE);
    EXPECT_FLOAT_EQ(first, 8192.0f / 2147483648.0f * 8.0f);
    EXPECT_EQ(vec3_at(STATE + 4).x, 0.0f);
    fleet({{OWN_ID, {0, 0, 0}, {0, 0, 1}}, {1001, {10, 0, 10}, {-1, 0, 0}}});
    vec3_put(OUT, Vec3{9, 9, 9});
    EXPECT_EQ(gcall<entry::threat_scan_update>(ctx, STATE, STEER, OUT, first / 2.0f), 0u);
    EXPECT_EQ(vec3_at(OUT).x, 9.0f);  // untouched
    EXPECT_EQ(gcall<entry::threat_scan_update>(ctx, STATE, STEER, OUT, first), 1u);
    EXPECT_EQ(rdf(STATE), 1.0f);  // the scan interval
}

TEST_F(ThreatScan, CandidatesTestsAndChoice) {
    const Craft own{OWN_ID, {0, 0, 0}, {0, 0, 1}, 1, 1.0f, 77};
    const Craft crossing{1001, {10, 0, 10}, {-1, 0, 0}};  // meets the own path at parameter 10
    const struct {
        const char* what;
        std::vector<Craft> others;
        bool cone;
        int winner;  // index into others, -1 for no answer
    } cases[] = {
        {"an empty table (the own craft only)", {}, false, -1},
        {"a crossing craft", {crossing}, false, 0},
        {"inactive", {{1001, crossing.pos, crossing.vel, 0}}, false, -1},
        {"life exactly 0", {{1001, crossing.pos, crossing.vel, 1, 0.0f}}, false, -1},
        {"the spared id", {{SPARED_ID, crossing.pos, crossing.vel}}, false, -1},
        {"the own group", {{1001, crossing.pos, crossing.vel, 1, 1.0f, 77}}, false, -1},
        {"another group", {{1001, crossing.pos, crossing.vel, 1, 1.0f, 78}}, false, 0},
        {"out of range", {{1001, {100, 0, 100}, {-1, 0, 0}}}, false, -1},
        {"standing still", {{1001, crossing.pos, {0, 0, 0}}}, false, -1},
        {"behind: a negative parameter", {{1001, {0, 0, -20}, {1, 0, 0}}}, false, -1},
        {"parallel: the fallback parameter", {{1001, {5, 0, 20}, {0, 0, 1}}}, false, 0},
        {"equal parameters: the first in table order", {{1002, {-10, 0, 10}, {1, 0, 0}}, {1001, crossing.pos, crossing.vel}}, false, 1},
        {"the nearer course wins", {{1002, {20, 0, 20}, {-1, 0, 0}}, crossing}, false, 1},
        {"off to the side, cone off", {{1001, {20, 0, 5}, {-1, 0, 0}}}, false, 0},
        {"off to the side, cone on", {{1001, {20, 0, 5}, {-1, 0, 0}}}, true, -1},
        {"ahead, cone on", {crossing}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::flyer_companions_by_id);
        std::vector<Craft> all{own};
        all.insert(all.end(), c.others.begin(), c.others.end());
        fleet(all);
        set(STEER, flyer_receiver::behaviour_flags, c.cone ? 0x19u : 9u);
        const u32 got = scan();
        EXPECT_EQ(get(entry::flyer_companions_by_id, idtab::walks), 0u);
        if (c.winner < 0) {
            EXPECT_EQ(got, 0u);
            EXPECT_EQ(vec3_at(OUT).x, 9.0f);
            EXPECT_EQ(vec3_at(STATE + 4).x, 0.0f);  // the origin constant
            EXPECT_EQ(gcall<entry::threat_scan_update>(ctx, STATE, STEER, OUT, 0.5f), 0u);
            continue;
        }
        ASSERT_EQ(got, 1u);
        const Vec3 want = turned(c.others[(u32)c.winner].pos);
        const Vec3 out = vec3_at(OUT);
        EXPECT_NEAR(out.x, want.x, 1e-4f);
        EXPECT_NEAR(out.y, want.y, 1e-4f);
        EXPECT_NEAR(out.z, want.z, 1e-4f);
        // Until the next scan the answer is handed out again.
        vec3_put(OUT, Vec3{9, 9, 9});
        EXPECT_EQ(gcall<entry::threat_scan_update>(ctx, STATE, STEER, OUT, 0.5f), 1u);
        EXPECT_NEAR(vec3_at(OUT).x, want.x, 1e-4f);
    }
    // The cone's cosine is read only with the cone on, the range only for a candidate that passed
    // the tests before it: a run whose rules found neither still scans.
    guest_constant_mark_unknown(entry::threat_cone_cos);
    set(STEER, flyer_receiver::behaviour_flags, 9u);
    id_table_clear(ctx, entry::flyer_companions_by_id);
    fleet({own, crossing});
    EXPECT_EQ(scan(), 1u);
    guest_constant_mark_unknown(entry::threat_scan_range);
    id_table_clear(ctx, entry::flyer_companions_by_id);
    fleet({own, {1001, crossing.pos, crossing.vel, 0}});
    EXPECT_EQ(scan(), 0u);
    // A candidate whose speed is no number is not moving enough: it is left before its course is
    // measured, and so before the look-ahead limit is first read.
    entry::threat_scan_range.set(10000.0f);
    guest_constant_mark_unknown(entry::threat_look_ahead);
    id_table_clear(ctx, entry::flyer_companions_by_id);
    fleet({own, {1001, crossing.pos, {std::nanf(""), 0, 0}}});
    EXPECT_EQ(scan(), 0u);
}

TEST_F(ThreatScan, AnOwnCraftAtRestDoesNotScan) {
    fleet({{OWN_ID, {0, 0, 0}, {0.05f, 0, 0}}, {1001, {10, 0, 10}, {-1, 0, 0}}});
    EXPECT_EQ(scan(), 0u);
    EXPECT_EQ(rdf(STATE), 1.0f);
}

TEST_F(ThreatScan, ApproachParameter) {
    const struct {
        Vec3 pa, da, pb, db;
        float s;
    } cases[] = {{{0, 0, 0}, {1, 0, 0}, {50, 0, 0}, {-1, 0, 0}, 25.0f},   // head on
                 {{0, 0, 0}, {0, 0, 1}, {0, 0, -20}, {1, 0, 0}, -10.0f},  // behind
                 {{0, 0, 0}, {0, 0, 1}, {5, 0, 20}, {0, 0, 1}, 50.0f}};   // parallel: the fallback
    for (const auto& c : cases) {
        vec3_put(A, c.pa);
        vec3_put(B, c.da);
        vec3_put(C, c.pb);
        vec3_put(D, c.db);
        EXPECT_FLOAT_EQ(gcall_f<entry::closest_approach_param>(ctx, A, B, C, D), c.s);
    }
}
}  // namespace
}  // namespace gameplay_threat_scan_unit_test
