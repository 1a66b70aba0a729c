// Two-body kernels of the simulation on guest memory: carriers and their riders, the bookkeeping
// of a contact between linked bodies, the pair's collision response and the swept sphere
// against a mesh body. The image's constants take plain values here (the unit 1, a rounding
// offset of one half, a least push of 0.001). The sphere walk runs on the real triangle test,
// contact notice and response, seen by where it leaves the sphere and by what the response did
// to the bodies (tests/simulation/contact_response_probe.h).
#include <array>
#include <cmath>
#include <string>
#include <vector>
#include "game/simulation/collision_mesh.h"
#include "game/math/fixed_pool.h"
#include "game/simulation/sim_world.h"
#include "tests/simulation/contact_response_probe.h"
#include "tests/simulation/sim_narrow_fixture.h"

namespace sim_pair_kernels_unit_test {
using namespace sim_narrow_fixture;
using namespace simbody;
constexpr u32 A = WORK, B = WORK + 0x200, C = WORK + 0x400, D = WORK + 0x600;
constexpr u32 SHAPE_A = WORK + 0x800, SHAPE_B = WORK + 0x840, LINK_ENTRY = WORK + 0x880;
constexpr u32 R1 = WORK + 0x900, R2 = WORK + 0x9C0, CARRIER = WORK + 0xA80;
constexpr u32 PA = WORK + 0x1000, PB = WORK + 0x1100, NORMAL = WORK + 0x1200;
constexpr u32 MESH = WORK + 0x1300, VERTS = WORK + 0x1400, FACES = WORK + 0x1600;
constexpr float K1 = 0.5f, K2 = -0.5f, REST_LIMIT = 1.0f, LINK_REST = 0.01f, SPIN_DAMP = 0.5f;
constexpr float LEAST_PUSH = 0.001f;
const D3 IDENTITY[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const D3 QUARTER_Y[3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};

class SimPairKernels : public SimNarrowFixture {
protected:
    void SetUp() override {
        SimNarrowFixture::SetUp();
        fatal_throw_install();
        log_capture_start();
        log_capture_clear();
        use_real_heap();
        call(sim_body_map_static_init, 0, {1u, 0xFFFFu});  // the pair-touch pool
        entry::simlink_support_up.set(K1);
        entry::simlink_support_down.set(K2);
        entry::simbody_rest_time.set(REST_LIMIT);
        entry::simlink_pair_one.set(1.0f);
        entry::simlink_single_one.set(1.0f);
        entry::simlink_pair_rest.set(LINK_REST);
        entry::simlink_single_rest.set(LINK_REST);
        entry::simlink_pair_spin_damp.set(SPIN_DAMP);
        entry::simlink_single_spin_damp.set(SPIN_DAMP);
        entry::sim_sphere_mesh_round.set(0.5f);
        entry::sim_min_push.set(LEAST_PUSH);
    }
    // A body at `at` with identity rows and unit inverse mass and inertia.
    void body(u32 b, D3 at, u32 fl = 0) {
        guest_fill(b, 0, simbody::size);
        for (u32 i = 0; i < 3; ++i) {
            vec(b + rows + 16 * i, IDENTITY[i]);
            vec(b + world_inv_inertia + 16 * i, IDENTITY[i]);
        }
        vec(b + centre, at);
        vec(b + prev_centre, at);
        set(b, flags, fl);
        set(b, inv_mass, 1.0f);
        set(b, restitution, 1.0f);
        set(b, friction, 1.0f);
    }
    u32 pair(u32 a, u32 b) { return link(LINK_ENTRY, a, b, 1.0f); }
    // A follower record made by two updates of a carrier body: first at rest with identity rows
    // at `from`, then turned to `turn` and moved by `t`.
    void carrier_record(u32 rec, D3 from, const D3 turn[3], D3 t) {
        guest_fill(rec, 0, sfollower::size);
        body(CARRIER, from, bit(ATTACHMENT_RULE));
        set(rec, sfollower::body, CARRIER);
        gcall<entry::sim_follower_update>(ctx, rec);
        for (u32 i = 0; i < 3; ++i) vec(CARRIER + rows + 16 * i, turn[i]);
        vec(CARRIER + centre, from + t);
        gcall<entry::sim_follower_update>(ctx, rec);
    }
    void expect_vec(u32 a, D3 want, const std::string& what, double eps = 1e-4) {
        const D3 got = get_vec(a);
        EXPECT_NEAR(got.x, want.x, eps) << what;
        EXPECT_NEAR(got.y, want.y, eps) << what;
        EXPECT_NEAR(got.z, want.z, eps) << what;
    }
};

// ---- Carriers -----------------------------------------------------------------------------------

TEST_F(SimPairKernels, ACarrierThatStaysPutUndoesItsOwnTurn) {
    // Whatever the record held before, two updates of a turned, unmoving carrier leave A·B = I.
    for (u32 w = 0; w < 32; ++w) put_float(R1 + 4 * w, (float)(w * 7 % 5) - 2.0f);
    D3 turned[3];
    Lcg g{5};
    random_rows(g, turned);
    body(CARRIER, {3, 4, 5}, bit(ATTACHMENT_RULE));
    for (u32 i = 0; i < 3; ++i) vec(CARRIER + rows + 16 * i, turned[i]);
    set(R1, sfollower::body, CARRIER);
    gcall<entry::sim_follower_update>(ctx, R1);
    gcall<entry::sim_follower_update>(ctx, R1);
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) {
            double s = 0;
            for (u32 k = 0; k < 3; ++k) s += rdf(R1 + sfollower::undo_turn + 16 * i + 4 * k) * rdf(R1 + sfollower::turn + 16 * k + 4 * j);
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
        }
    expect_vec(R1 + sfollower::position, {3, 4, 5}, "latest position");
    expect_vec(R1 + sfollower::prev_position, {3, 4, 5}, "previous position");
    // Cutting the record from its body; 0 is no record at all.
    gcall<entry::simcarrier_detach_body>(ctx, 0u);
    gcall<entry::simcarrier_detach_body>(ctx, R1);
    EXPECT_EQ(get(R1, sfollower::body), 0u);
}

enum class Op { DETACH, RIDE, ATTACH_R1, ATTACH_R2, ATTACH_NONE, REMOVE_R1 };
TEST_F(SimPairKernels, RidersAreCountedAttachedAndCarried) {
    const D3 from{10, 0, 0}, rider_at{11, 0, 0};  // the rider one unit along x from the carrier
    const struct Case {
        const char* what;
        u32 on;         // the rider's attachment before
        bool carrier;   // the rider is itself a carrier
        u32 r1_count;
        Op op;
        const D3* turn;
        D3 t;
        u32 on_after, r1_after, r2_after;
        D3 centre_after;
    } cases[] = {
        {"detach a free body", 0, false, 1, Op::DETACH, IDENTITY, {}, 0, 1, 0, rider_at},
        {"ride without a carrier", 0, false, 1, Op::RIDE, IDENTITY, {1, 2, 3}, 0, 1, 0, rider_at},
        {"a carrier rides nothing", R1, true, 1, Op::RIDE, IDENTITY, {1, 2, 3}, R1, 1, 0, rider_at},
        {"a carrier keeps its record", R1, true, 1, Op::DETACH, IDENTITY, {}, R1, 1, 0, rider_at},
        {"attaching twice counts once", R1, false, 1, Op::ATTACH_R1, IDENTITY, {}, R1, 1, 0, rider_at},
        {"moving to another carrier", R1, false, 1, Op::ATTACH_R2, IDENTITY, {}, R2, 0, 1, rider_at},
        {"a zero record is not taken", R1, false, 1, Op::ATTACH_NONE, IDENTITY, {}, R1, 1, 0, rider_at},
        {"removing at 0 stays 0", 0, false, 0, Op::REMOVE_R1, IDENTITY, {}, 0, 0, 0, rider_at},
        {"an identity ride only ends it", R1, false, 1, Op::RIDE, IDENTITY, {}, 0, 0, 0, rider_at},
        {"a translation carries by t", R1, false, 1, Op::RIDE, IDENTITY, {1, 2, 3}, 0, 0, 0, {12, 2, 3}},
        {"a quarter turn about y", R1, false, 1, Op::RIDE, QUARTER_Y, {}, 0, 0, 0, {10, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_capture_clear();
        carrier_record(R1, from, c.turn, c.t);
        guest_fill(R2, 0, sfollower::size);
        set(R1, sfollower::keep, c.r1_count);
        body(C, rider_at, c.carrier ? bit(ATTACHMENT_RULE) : 0u);
        vec(C + prev_centre, {-5, -5, -5});
        set(C, attachment, c.on);
        switch (c.op) {
        case Op::DETACH: gcall<entry::sim_body_detach>(ctx, C); break;
        case Op::RIDE: gcall<entry::simbody_update_attachment>(ctx, C); break;
        case Op::ATTACH_R1: gcall<entry::simbody_region_attach>(ctx, C, R1); break;
        case Op::ATTACH_R2: gcall<entry::simbody_region_attach>(ctx, C, R2); break;
        case Op::ATTACH_NONE: gcall<entry::simbody_region_attach>(ctx, C, 0u); break;
        case Op::REMOVE_R1: gcall<entry::simcarrier_remove_rider>(ctx, R1); break;
        }
        EXPECT_EQ(get(C, attachment), c.on_after);
        EXPECT_EQ(get(R1, sfollower::keep), c.r1_after);
        EXPECT_EQ(get(R2, sfollower::keep), c.r2_after);
        expect_vec(C + centre, c.centre_after, "centre");
        expect_vec(C + prev_centre, {-5, -5, -5}, "the previous centre stays");
        const bool carried = c.op == Op::RIDE && !c.carrier && c.on != 0;
        for (u32 i = 0; i < 3; ++i) expect_vec(C + rows + 16 * i, carried ? c.turn[i] : IDENTITY[i], "rows");
        EXPECT_EQ(log_contains("the carrier has no record"), c.op == Op::ATTACH_NONE);
    }
}

// ---- Pair bookkeeping ---------------------------------------------------------------------------

TEST_F(SimPairKernels, AContactWakesMarksRecordsAndSupports) {
    constexpr u32 SLEEP = bit(ASLEEP), STAT = bit(STATIC), CARRY = bit(ATTACHMENT_RULE), KEEP = bit(RECORD_BODY_TOUCHES);
    constexpr u32 TOUCH = bit(TOUCHED) | bit(TOUCHED_BODY), AWAKE = bit(STAY_AWAKE), SUP = bit(SUPPORTED);
    const struct Case {
        const char* what;
        u32 fa, fb;
        float rest_a, rest_b, ny;
        u32 set_a, clear_a, set_b, clear_b;  // flag bits that must be set and clear afterwards
        bool a_rides_b, b_rides_a;
    } cases[] = {
        {"a sleeping body against a static one", SLEEP, SLEEP | STAT, 5, 5, 0, TOUCH, SLEEP | AWAKE,
         TOUCH | SLEEP | AWAKE, SUP, false, false},
        {"two awake bodies at rest", 0, 0, 1, 2, 0, TOUCH, AWAKE, TOUCH, AWAKE, false, false},
        {"two sleeping bodies", SLEEP, SLEEP, 5, 5, 0, TOUCH | AWAKE, SLEEP, TOUCH | AWAKE, SLEEP, false, false},
        {"B active, A not", 0, 0, 2, 0, 0, AWAKE, 0, AWAKE, 0, false, false},
        {"B active, A static", STAT, 0, 2, 0, 0, AWAKE | TOUCH, SUP, TOUCH, AWAKE, false, false},
        {"normal.y equal to K1", 0, 0, 2, 2, K1, TOUCH, SUP, TOUCH, SUP, false, false},
        {"B stands on carrier A", CARRY, 0, 2, 2, 0.9f, TOUCH, SUP, SUP, 0, false, true},
        {"A stands on carrier B", 0, CARRY, 2, 2, -0.9f, SUP, 0, TOUCH, SUP, true, false},
        {"two carriers", CARRY, CARRY, 2, 2, 0.9f, TOUCH, SUP, SUP, 0, false, false},
        {"a static body is never supported", STAT | KEEP, 0, 2, 2, -0.9f, TOUCH, SUP, TOUCH, SUP, false, false},
        {"a kinematic body is never supported", bit(KINEMATIC), 0, 2, 2, -0.9f, TOUCH, SUP, TOUCH, SUP, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        guest_fill(R1, 0, sfollower::size);
        guest_fill(R2, 0, sfollower::size);
        body(A, {0, 1, 0}, c.fa | KEEP);
        body(B, {0, 0, 0}, c.fb | KEEP);
        set(A, id, 1);
        set(B, id, 2);
        set(A, sleep_timer, c.rest_a);
        set(B, sleep_timer, c.rest_b);
        if ((c.fa & CARRY) != 0) set(A, attachment, R1);
        if ((c.fb & CARRY) != 0) set(B, attachment, R2);
        vec(A + accumulated_velocity, {1, 2, 3}, 9.0f);
        vec(B + accumulated_velocity, {1, 2, 3}, 9.0f);
        vec(NORMAL, {0, c.ny, 0});
        gcall<entry::sim_contact_notify>(ctx, pair(A, B), NORMAL);
        const u32 fa = get(A, flags), fb = get(B, flags);
        EXPECT_EQ(fa & c.set_a, c.set_a) << std::hex << fa;
        EXPECT_EQ(fa & c.clear_a, 0u) << std::hex << fa;
        EXPECT_EQ(fb & c.set_b, c.set_b) << std::hex << fb;
        EXPECT_EQ(fb & c.clear_b, 0u) << std::hex << fb;
        for (const u32 x : {A, B}) {
            const bool woke = (get(x, flags) & (SLEEP | STAT)) == 0 && ((x == A ? c.fa : c.fb) & SLEEP) != 0;
            if (woke) {
                EXPECT_EQ(get(x, sleep_timer), 0.0f);
            }
            // A supported body loses its added velocity; the fourth word stays.
            const bool sup = (get(x, flags) & SUP) != 0;
            expect_vec(x + accumulated_velocity, sup ? D3{0, 0, 0} : D3{1, 2, 3}, "added velocity");
            EXPECT_EQ(rdf(x + accumulated_velocity + 12), 9.0f);
            // Records of the touch, one per other body, none for a static body.
            const u32 t = get(x, body_touches);
            EXPECT_EQ(t != 0, !has(x, STATIC));
            if (t != 0) {
                EXPECT_EQ(rd32(t), x == A ? 2u : 1u);
            }
        }
        EXPECT_EQ(get(A, attachment), (c.fa & CARRY) != 0 ? R1 : c.a_rides_b ? R2 : 0u);
        EXPECT_EQ(get(B, attachment), (c.fb & CARRY) != 0 ? R2 : c.b_rides_a ? R1 : 0u);
        EXPECT_EQ(get(R1, sfollower::keep), c.b_rides_a ? 1u : 0u);
        EXPECT_EQ(get(R2, sfollower::keep), c.a_rides_b ? 1u : 0u);
    }
}

TEST_F(SimPairKernels, PairTouchRecordsOnePerOtherNewestFirst) {
    body(A, {0, 0, 0}, bit(RECORD_BODY_TOUCHES));
    const u32 others[3] = {B, C, D};
    for (u32 i = 0; i < 3; ++i) {
        body(others[i], {0, 0, 0});
        set(others[i], id, (i32)(10 + i));
        set(others[i], touch_tag, 100u + i);
    }
    gcall<entry::sim_body_touch_add>(ctx, A, B);
    set(B, touch_tag, 555u);
    gcall<entry::sim_body_touch_add>(ctx, A, B);
    gcall<entry::sim_body_touch_add>(ctx, A, C);
    gcall<entry::sim_body_touch_add>(ctx, A, D);
    std::vector<std::pair<u32, u32>> got;
    for (u32 t = get(A, body_touches); t != 0 && got.size() < 8; t = rd32(t + 8)) got.push_back({rd32(t), rd32(t + 4)});
    EXPECT_EQ(got, (std::vector<std::pair<u32, u32>>{{12, 102}, {11, 101}, {10, 100}}));
    // Without the keep bit only the bits; with an exhausted pool the bits and no record.
    body(B, {0, 0, 0});
    gcall<entry::sim_body_touch_add>(ctx, B, A);
    EXPECT_EQ(get(B, flags), bit(TOUCHED) | bit(TOUCHED_BODY));
    EXPECT_EQ(get(B, body_touches), 0u);
    set(entry::sim_touch_pool, fpool::first_chunk, 0u);
    set(entry::sim_touch_pool, fpool::elem_size, 0u);  // no chunk can be made
    body(B, {0, 0, 0}, bit(RECORD_BODY_TOUCHES));
    gcall<entry::sim_body_touch_add>(ctx, B, A);
    EXPECT_EQ(get(B, flags) & (bit(TOUCHED) | bit(TOUCHED_BODY)), bit(TOUCHED) | bit(TOUCHED_BODY));
    EXPECT_EQ(get(B, body_touches), 0u);
}

// ---- Pair response ------------------------------------------------------------------------------

// Two unit spheres touching at the origin, A above B: the normal (from B to A) is +y and both
// offsets lie along it, so no contact turns either body.
TEST_F(SimPairKernels, HeadOnSpheresExchangeOrShareTheirNormalVelocity) {
    const struct Case {
        const char* what;
        float restitution, va, vb, want_a, want_b;
    } cases[] = {
        {"elastic: the velocities are exchanged", 1, -1, 3, 3, -1},
        {"plastic: both end with the mean", 0, -1, 3, 1, 1},
        {"separating: nothing changes", 1, 2, -1, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        body(A, {0, 1, 0});
        body(B, {0, -1, 0});
        for (const u32 x : {A, B}) set(x, restitution, c.restitution);
        vec(A + step_velocity, {0, c.va, 0}, 7.0f);
        vec(B + step_velocity, {0, c.vb, 0}, 7.0f);
        vec(A + angular_velocity, {0, 0.25, 0});
        vec(PA, {0, 0, 0});
        vec(NORMAL, {0, 1, 0});
        gcall<entry::sim_contact_resolve>(ctx, pair(A, B), 1u, PA, PA, NORMAL);
        expect_vec(A + step_velocity, {0, c.want_a, 0}, "A");
        expect_vec(B + step_velocity, {0, c.want_b, 0}, "B");
        EXPECT_EQ(rdf(A + step_velocity + 12), 7.0f) << "an impulse keeps the fourth word";
        // The spin about the normal is damped by μ·damping (μ = 1) once the points approach.
        const bool approached = c.va < c.vb;
        expect_vec(A + angular_velocity, {0, approached ? 0.25 * (1 - SPIN_DAMP) : 0.25, 0}, "spin");
    }
}

TEST_F(SimPairKernels, PairResponseEdges) {
    // A slides along x onto a static B: the approach stops, and one friction impulse at the
    // point slows the slide by at most μ·|impulse sum| (it would stop it outright with μ = 1).
    const struct {
        float mu2;  // the product of the two friction coefficients
        D3 v, w;
    } slides[] = {{0.0625f, {0.75, 0, 0}, {0, 0, -0.25}}, {1.0f, {0.5, 0, 0}, {0, 0, -0.5}}};
    for (const auto& c : slides) {
        SCOPED_TRACE(c.mu2);
        body(A, {0, 1, 0});
        body(B, {0, -1, 0}, bit(STATIC));
        for (u32 i = 0; i < 3; ++i) vec(B + world_inv_inertia + 16 * i, {0, 0, 0});
        set(A, restitution, 0.0f);
        set(A, friction, c.mu2);
        vec(A + step_velocity, {1, -1, 0});
        vec(PA, {0, 0, 0});
        vec(NORMAL, {0, 1, 0});
        gcall<entry::sim_contact_resolve>(ctx, pair(A, B), 1u, PA, PA, NORMAL);
        expect_vec(A + step_velocity, c.v, "A's velocity");
        expect_vec(A + angular_velocity, c.w, "A's spin");
        expect_vec(B + step_velocity, {0, 0, 0}, "static B");
        expect_vec(B + angular_velocity, {0, 0, 0}, "static B");
    }

    // No linear response and no inverse inertia on either side: no point can be solved, but the
    // snapping and the spin damping still run.
    body(A, {0, 1, 0}, bit(KINEMATIC));
    body(B, {0, -1, 0}, bit(KINEMATIC));
    for (const u32 x : {A, B})
        for (u32 i = 0; i < 3; ++i) vec(x + world_inv_inertia + 16 * i, {0, 0, 0});
    vec(A + step_velocity, {0, -0.005, 0});
    vec(B + step_velocity, {3, 0, 0});
    vec(A + angular_velocity, {0, 2, 0});
    gcall<entry::sim_contact_resolve>(ctx, pair(A, B), 1u, PA, PA, NORMAL);
    expect_vec(A + step_velocity, {0, 0, 0}, "snapped");
    expect_vec(B + step_velocity, {3, 0, 0}, "no friction impulse without an impulse sum");
    expect_vec(A + angular_velocity, {0, 1, 0}, "damped");

    // Zero coefficients: the approach stops dead, no friction and no damping.
    body(A, {0, 1, 0});
    body(B, {0, -1, 0}, bit(STATIC));
    for (u32 i = 0; i < 3; ++i) vec(B + world_inv_inertia + 16 * i, {0, 0, 0});
    set(B, restitution, 0.0f);
    set(B, friction, 0.0f);
    vec(A + step_velocity, {2, -1, 0});
    vec(A + angular_velocity, {0, 2, 0});
    gcall<entry::sim_contact_resolve>(ctx, pair(A, B), 1u, PA, PA, NORMAL);
    expect_vec(A + step_velocity, {2, 0, 0}, "no bounce, no friction");
    expect_vec(A + angular_velocity, {0, 2, 0}, "no damping");
}

TEST_F(SimPairKernels, OneSidedResponseChangesOnlyTheMarkedDynamicBody) {
    const u32 M1 = bit(MOTION_1), MARK = bit(FOUND_BY_MOVING);
    const struct Case {
        const char* what;
        u32 fa, fb;
        bool a_changes, b_changes;
    } cases[] = {
        {"both motion type 1: the pair", M1, M1, true, true},
        {"a plain dynamic partner: the pair", 0, M1, true, true},
        {"A marked, B motion type 1", MARK, M1, true, false},
        {"B marked, A motion type 1: the normal flips", M1, MARK, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        body(A, {0, 1, 0}, c.fa);
        body(B, {0, -1, 0}, c.fb);
        vec(A + step_velocity, {0, -1, 0});
        vec(B + step_velocity, {0, 2, 0});
        vec(PA, {0, 0, 0});
        vec(NORMAL, {0, 1, 0});
        gcall<entry::sim_contact_resolve>(ctx, pair(A, B), 1u, PA, PA, NORMAL);
        // Alone, the reacting body bounces off a still partner; together, they exchange.
        const double a_after = c.b_changes ? 2 : 1, b_after = c.a_changes ? -1 : -2;
        expect_vec(A + step_velocity, {0, c.a_changes ? a_after : -1, 0}, "A");
        expect_vec(B + step_velocity, {0, c.b_changes ? b_after : 2, 0}, "B");
    }
}

TEST_F(SimPairKernels, MoreThanTenPointsAreCutToTen) {
    body(A, {0, 1, 0});
    body(B, {0, -1, 0}, bit(STATIC));
    vec(A + step_velocity, {0, 0, 0});
    vec(A + angular_velocity, {0, 0, 1});  // points with x < 0 approach, x > 0 separate
    for (u32 i = 0; i < 11; ++i) vec(PA + 16 * i, {i < 10 ? 1.0 : -1.0, 0, 0});
    vec(NORMAL, {0, 1, 0});
    gcall<entry::sim_contact_resolve>(ctx, pair(A, B), 11u, PA, PA, NORMAL);
    expect_vec(A + angular_velocity, {0, 0, 1}, "the eleventh point is not seen");
    EXPECT_TRUE(log_contains("sim_contact_resolve: 11 contact points given, only the first 10 are solved"));
}

// ---- Sphere against mesh --------------------------------------------------------------------------

class SimSphereMesh : public SimPairKernels {
protected:
    // The mesh body B (static, at the origin) with the given vertices and faces.
    void mesh_body(const std::vector<D3>& v, const std::vector<std::array<u16, 4>>& f) {
        body(B, {0, 0, 0}, bit(STATIC));
        set(B, inv_mass, 0.0f);
        guest_fill(MESH, 0, cmesh::size);
        for (size_t i = 0; i < v.size(); ++i) {
            put_float(VERTS + 12 * (u32)i, (float)v[i].x);
            put_float(VERTS + 12 * (u32)i + 4, (float)v[i].y);
            put_float(VERTS + 12 * (u32)i + 8, (float)v[i].z);
        }
        for (size_t i = 0; i < f.size(); ++i)
            for (u32 j = 0; j < 4; ++j) wr16(FACES + 8 * (u32)i + 2 * j, f[i][j]);
        set(MESH, cmesh::vertex_count, (u32)v.size());
        set(MESH, cmesh::vertices, VERTS);
        set(MESH, cmesh::face_count, (u32)f.size());
        set(MESH, cmesh::faces, FACES);
        guest_fill(SHAPE_B, 0, simshape::size);
        set(SHAPE_B, simshape::mesh_or_word, MESH);
        set(B, shape, SHAPE_B);
        set(B, shape_type, (u32)SHAPE_MESH);
    }
    // The sphere A: radius from the shape's largest half extent, moving from prev to now.
    void sphere(D3 prev, D3 now, float radius, u32 fl = 0, float im = 1.0f) {
        body(A, now, fl);
        vec(A + prev_centre, prev, 3.0f);
        set(A, inv_mass, im);
        guest_fill(SHAPE_A, 0, simshape::size);
        set(SHAPE_A, simshape::extent_x, radius * 0.5f);
        set(SHAPE_A, simshape::extent_y, radius);
        set(SHAPE_A, simshape::extent_z, radius * 0.25f);
        set(A, shape, SHAPE_A);
        set(A, shape_type, (u32)SHAPE_SPHERE);
    }
};

// A floor: one triangle in y = 0 facing up, or the same area as a quad whose first half lies
// elsewhere (x from 30 on).
const std::vector<D3> FLOOR = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, 0}};
const std::vector<D3> QUAD = {{30, 0, 0}, {31, 0, 1}, {-10, 0, -10}, {-10, 0, 10}};

TEST_F(SimSphereMesh, TheWalkMeetsTrianglesItMovesInto) {
    constexpr u16 T = 0xFFFF;
    const struct Case {
        const char* what;
        bool quad;
        D3 prev, now;
        u32 flags;
        float inv_mass, share;
        bool sphere_first;
        u32 result;
        D3 end;
    } cases[] = {
        {"no motion", false, {0, 0.5, 0}, {0, 0.5, 0}, 0, 1, 1, true, 0, {0, 0.5, 0}},
        {"moving away", false, {0, 0.5, 0}, {0, 0.8, 0}, 0, 1, 1, true, 0, {0, 0.8, 0}},
        // 1.25 → 0.25 in two steps: the second position is 0.25 deep.
        {"pushed out by depth × inverse mass", false, {0, 1.25, 0}, {0, 0.25, 0}, 0, 1, 1, true, 1, {0, 1, 0}},
        {"inverse mass 0: the least push", false, {0, 1.25, 0}, {0, 0.25, 0}, 0, 0, 1, true, 1, {0, 0.751, 0}},
        {"depth factor 0: the least push", false, {0, 1.25, 0}, {0, 0.25, 0}, 0, 1, 0, true, 1, {0, 0.751, 0}},
        {"a static sphere is not moved", false, {0, 1.25, 0}, {0, 0.25, 0}, bit(STATIC), 1, 1, true, 1, {0, 0.75, 0}},
        {"a kinematic sphere is not moved", false, {0, 1.25, 0}, {0, 0.25, 0}, bit(KINEMATIC), 1, 1, true, 1, {0, 0.75, 0}},
        {"the sphere as body B", false, {0, 1.25, 0}, {0, 0.25, 0}, 0, 1, 1, false, 1, {0, 1, 0}},
        {"a quad is two triangles", true, {0, 1.25, 0}, {0, 0.25, 0}, 0, 1, 1, true, 1, {0, 1, 0}},
        {"five positions", false, {-40, 5, 0}, {-36.8, 5, 0}, 0, 1, 1, true, 0, {-36.8, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.quad) mesh_body(QUAD, {{0, 1, 2, 3}});
        else mesh_body(FLOOR, {{0, 1, 2, T}});
        sphere(c.prev, c.now, 1.0f, c.flags, c.inv_mass);
        const u32 l = c.sphere_first ? link(LINK_ENTRY, A, B, c.share) : link(LINK_ENTRY, B, A, c.share);
        // The sphere closes on the floor and slides along x; the mesh body is still.
        const D3 sphere_v{1, -1, 0}, closing = c.sphere_first ? sphere_v : sphere_v * -1.0;
        contact_probe::constants();
        contact_probe::arm(A, sphere_v);
        contact_probe::arm(B, D3{0, 0, 0});
        EXPECT_EQ(gcall<entry::sim_narrow_sphere_mesh>(ctx, l, A, B), c.result);
        expect_vec(A + centre, c.end, "where the walk ended");
        EXPECT_EQ(rdf(A + centre + 12), 3.0f) << "the fourth word comes from the previous centre";
        expect_vec(A + prev_centre, c.prev, "the previous centre stays");
        const contact_probe::Seen seen =
            c.sphere_first ? contact_probe::seen(A, B, closing) : contact_probe::seen(B, A, closing);
        EXPECT_EQ(seen.notified, c.result != 0);
        // A held sphere, or one of no inverse mass, takes no impulse: against the still mesh
        // body the response then changes nothing.
        const bool answers = c.result != 0 && (c.flags & (bit(STATIC) | bit(KINEMATIC))) == 0 && c.inv_mass != 0;
        ASSERT_EQ(seen.resolved, answers);
        if (answers) {
            EXPECT_NEAR(seen.normal.y, c.sphere_first ? 1.0 : -1.0, 1e-5) << "the normal points from B to A";
            EXPECT_NEAR(seen.points, 1.0, 1e-4) << "one point";
        }
    }
}

// The walk's positions lie evenly from the previous centre to the current one, radius 1 taken
// as steps of at most about one radius: 3.2 radii (+ the half) make four steps of 0.8, five
// positions at x = -40, -39.2, -38.4, -37.6 and -36.8. A wall facing -x stops the sphere at
// the first position within a radius of it, and with half the depth as the push (factor 0.5)
// where it ends tells that position.
TEST_F(SimSphereMesh, TheWalkStopsAtTheFirstPositionThatMeetsAWall) {
    const struct Case {
        double wall_x, position;
    } cases[] = {{-39.05, -40}, {-37.9, -38.4}, {-36.85, -37.6}, {-36.3, -36.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wall_x);
        mesh_body({{c.wall_x, -10, -10}, {c.wall_x, -10, 10}, {c.wall_x, 10, 0}}, {{0, 1, 2, 0xFFFF}});
        sphere({-40, 5, 0}, {-36.8, 5, 0}, 1.0f);
        EXPECT_EQ(gcall<entry::sim_narrow_sphere_mesh>(ctx, link(LINK_ENTRY, A, B, 0.5f), A, B), 1u);
        const double depth = 1 - (c.wall_x - c.position);
        expect_vec(A + centre, {c.position - depth / 2, 5, 0}, "half the depth back from the stopping position");
    }
}

TEST_F(SimSphereMesh, AFastSphereStopsAtAThinWall) {
    // A wall in x = 0 facing -x; the sphere (radius 0.5) would cross it twice over in one step.
    mesh_body({{0, -10, -10}, {0, -10, 10}, {0, 10, 0}}, {{0, 1, 2, 0xFFFF}});
    sphere({-3, 0, 0}, {3, 0, 0}, 0.5f);
    set(A, restitution, 0.0f);
    vec(A + step_velocity, {6, 0, 0});
    const u32 l = link(LINK_ENTRY, A, B, 1.0f);
    EXPECT_EQ(gcall<entry::sim_narrow_sphere_mesh>(ctx, l, A, B), 1u);
    expect_vec(A + centre, {-0.5, 0, 0}, "touching the wall from its front");
    expect_vec(A + step_velocity, {0, 0, 0}, "the approach is stopped");
    EXPECT_TRUE(has(A, TOUCHED_BODY));
}

TEST_F(SimSphereMesh, NoRadiusOrARunawayMotionIsBounded) {
    mesh_body(FLOOR, {{0, 1, 2, 0xFFFF}});
    sphere({0, 5, 0}, {1, 5, 0}, 0.0f);
    const u32 l = link(LINK_ENTRY, A, B, 1.0f);
    EXPECT_EQ(gcall<entry::sim_narrow_sphere_mesh>(ctx, l, A, B), 0u);
    expect_vec(A + centre, {1, 5, 0}, "not moved");
    // 5000 radii in one step: at most 1024 positions, and the walk still ends at the motion's end.
    sphere({0, 50, 0}, {5000, 50, 0}, 1.0f);
    EXPECT_EQ(gcall<entry::sim_narrow_sphere_mesh>(ctx, l, A, B), 0u);
    EXPECT_NEAR(rdf(A + centre), 5000.0, 0.5);
    EXPECT_TRUE(log_contains("sim_narrow_sphere_mesh: body 0 moves 5001 sub-steps, walked in 1023"));
}
}  // namespace sim_pair_kernels_unit_test
