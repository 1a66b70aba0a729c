// The exit placement beside a vehicle and the ground snap, in a level with no ground at all: every
// spot's ground probe misses, so the rings are walked to their end and the free-spot search takes
// the point behind the vehicle. The casts are counted through the ray queries' serial word. Doubles
// stand only at the unbuilt callees: whether an object holds the vehicle, and the team code.
#include <gtest/gtest.h>
#include "game/math/geometry.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/replicated/level/entries.h"
#include "tests/entities/companion/vehicle_fixture.h"
#include "tests/support/team_word.h"

namespace entities_vehicle_exit_placement_unit_test {
namespace {
using namespace vehicle_fixture;
namespace vc = vehicle_companion;
constexpr u32 OUT = 0x09680000u, TURN = 0x09680100u, PT = 0x09680200u;
constexpr float BASE = 2.0f, STEP = 0.5f, BAND = 1.0f, FORWARD = 1.5f, EXTRA = 3.0f;
inline u32 g_held = 0;

class ExitPlacement : public VehicleE {
protected:
    u32 v = 0, occ = 0;
    void SetUp() override {
        VehicleE::SetUp();
        id_table_init(ctx, entry::object_list, 2);
        g_held = 0;
        register_double(entry::table_y_references_id.addr, [](CpuContext& c, u32) { c.v0() = g_held; });
        entry::exit_base_distance.set(BASE);
        entry::exit_distance_step.set(STEP);
        entry::exit_band_width.set(BAND);
        entry::exit_forward.set(FORWARD);
        entry::exit_kind_extra.set(EXTRA);
        entry::exit_occupant_size.set(0.25f);
        entry::exit_occupant_z_factor.set(2.0f);
        entry::ground_snap_drop.set(1.0f);
        entry::ground_snap_dir_y.set(-1.0f);
        entry::ground_snap_length.set(10.0f);
        v = vehicle(1);
        occ = vehicle(2);
        team_word::mask_put(tbase::TEAM_BITS);
        for (const u32 c : {v, occ}) team_word::give(ctx, c + ROOT_AT, 4);  // never snaps
        place(v, {10.0f, 0.0f, 20.0f});
        place(occ, {-4.0f, 1.0f, 7.0f});
        for (u32 i = 0; i < 9; ++i) put_float(TURN + 4 * i, 0.5f + (float)i);
        guest_fill(OUT, 0, 12);
    }
    void place(u32 c, Vec3 p) {
        vec3_put(c + SIM_AT + 0x40, p);
        // A quarter turn about y: the local z axis points along world +x.
        const float m[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
        for (u32 i = 0; i < 9; ++i) put_float(c + SIM_AT + 0x50 + 4 * i, m[i]);
    }
    u32 casts() const { return entry::query_serial.get(); }
    u32 run() { return gcall<entry::companion_exit_placement>(ctx, v, occ, OUT, TURN); }
    void expect_out(Vec3 want) {
        EXPECT_FLOAT_EQ(rdf(OUT), want.x);
        EXPECT_FLOAT_EQ(rdf(OUT + 4), want.y);
        EXPECT_FLOAT_EQ(rdf(OUT + 8), want.z);
    }
};

// With nothing to stand on, each ring's four spots are probed and refused; the fallback point is
// the search distance behind the vehicle in its own frame (local −z, world −x here).
TEST_F(ExitPlacement, WithoutGroundEveryRingIsProbedAndTheFallbackStartsBehindTheVehicle) {
    struct Case {
        const char* what;
        bool bodies;
        u32 kind;
        float band;
        float d;      // the search distance the fallback point shows
        u32 probes;   // one per spot tried
    };
    // Bodies: the vehicle's is 6 by 8 across (radius 5), the occupant's 1.5 deep (times 2).
    const Case cases[] = {
        {"no bodies: the base distance only", false, 0u, BAND, BASE, 8},
        {"both bodies: radius and depth added", true, 0u, BAND, BASE + 5.0f + 3.0f, 8},
        {"the far kind steps out further", false, 0xF7E33987u, BAND, BASE + EXTRA, 8},
        {"a wider band walks more rings", false, 0u, 1.2f, BASE, 12},
        {"an empty band goes straight to the fallback", false, 0u, -1.0f, BASE, 0},
    };
    const u32 vbody = 0x09690000u, obody = 0x09690400u, vsize = 0x09690800u, osize = 0x09690900u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(v, vc::class_word, c.kind);
        entry::exit_band_width.set(c.band);
        put_word(v + SIM_AT + 4, c.bodies ? v + BODY_AT : 0u);
        put_word(occ + SIM_AT + 4, c.bodies ? occ + BODY_AT : 0u);
        if (c.bodies) {
            put_word(v + BODY_AT + 12, vbody);
            put_word(occ + BODY_AT + 12, obody);
            guest_fill(vbody, 0, 0x300);
            guest_fill(obody, 0, 0x300);
            put_word(vbody + 276, vsize);
            put_word(obody + 276, osize);
            put_float(vsize + 4, 3.0f), put_float(vsize + 8, 9.0f), put_float(vsize + 12, 4.0f);
            put_float(osize + 4, 7.0f), put_float(osize + 8, 7.0f), put_float(osize + 12, 1.5f);
        }
        const u32 before = casts();
        EXPECT_EQ(run(), 1u) << "the occupant has no shape: the search takes the point at once";
        EXPECT_EQ(casts() - before, c.probes);
        expect_out({10.0f - c.d, 0.0f, 20.0f});
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(TURN + 4 * i), 0.5f + (float)i) << "the point is the wanted one: no turn";
    }
}

// A held vehicle keeps to the base distance and searches around the occupant (bit 0 of +288 set)
// or the position the occupant got in at; its first spot goes without a ground probe.
TEST_F(ExitPlacement, AHeldVehicleSearchesAroundTheOccupantAndSkipsTheFirstProbe) {
    g_held = 1;
    put_word(v + SIM_AT + 4, v + BODY_AT);
    put_word(occ + SIM_AT + 4, occ + BODY_AT);  // both have handles: still no size terms when held
    vec3_put(v + vc::occupant_position, Vec3{30.0f, 2.0f, 40.0f});
    for (const bool hides : {false, true}) {
        SCOPED_TRACE(hides);
        set(v, vc::flags_a, hides ? vc::A_HIDES_OCCUPANT : 0u);
        const u32 before = casts();
        EXPECT_EQ(run(), 1u);
        EXPECT_EQ(casts() - before, 7u) << "eight spots, the first without a probe";
        expect_out(hides ? Vec3{-4.0f - BASE, 1.0f, 7.0f} : Vec3{30.0f - BASE, 2.0f, 40.0f});
    }
}

TEST_F(ExitPlacement, TheGroundSnapWithNothingBelowLeavesThePoint) {
    vec3_put(PT, Vec3{1.0f, 2.0f, 3.0f});
    guest_fill(OUT, 0x7F, 12);
    const u32 before = casts();
    EXPECT_EQ(gcall<entry::ground_snap_point>(ctx, 0u, 5u, PT, OUT, 0.25f), 0u);
    EXPECT_EQ(casts() - before, 1u);
    expect_out({1.0f, 2.0f, 3.0f});
    // In place: the same buffer in and out.
    EXPECT_EQ(gcall<entry::ground_snap_point>(ctx, 0u, 5u, PT, PT, 0.25f), 0u);
    EXPECT_EQ(rdf(PT + 4), 2.0f);
}
}  // namespace
}  // namespace entities_vehicle_exit_placement_unit_test
