// The soldier's aim point (a soldier steered elsewhere aims ahead of the muzzle without a ray;
// the local one casts one ray from past itself along the view and aims at its far end on a
// miss), the aim signal (the range floor, the cone test and its zero-length direction) and the
// current primary item, on a soldier with its methods at a test table and an empty world. The
// weapon item is carried by the soldier, so its muzzle is the soldier's position (it has no model).
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "game/projectiles/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace entities_soldier_aim_point_unit_test {
namespace {
constexpr u32 SOL = 0x09600000u, SVT = 0x09610000u, LOOK = 0x09620000u, POS = 0x09620100u, VIEW = 0x09620200u;
constexpr u32 OUT = 0x09620300u, POINT = 0x09620400u, OBJ = 0x09630000u, OVT = 0x09631000u, ITEM = 0x09640000u;
constexpr u32 ITEMS = 0x09650000u, CURRENT = 0x09660000u;
constexpr u32 D_LOOK = 0x09710000u, D_POS = 0x09710010u, D_CUR = 0x09710020u, D_A = 0x09710030u, D_B = 0x09710040u,
              D_C = 0x09710050u, D_CONE = 0x09710060u, D_SIGNAL = 0x09710070u;
constexpr float REACH = 2.0f, RAY = 50.0f;

std::vector<std::string> g_log;

class SoldierAimPoint : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_log.clear();
        entry::soldier_aim_reach.set(REACH);
        entry::soldier_aim_ray_length.set(RAY);
        entry::soldier_aim_view_cone.set(0.5f);
        entry::soldier_aim_least_range.set(4.0f);
        entry::soldier_aim_short_range.set(6.0f);
        entry::soldier_aim_signal_last.set(0.25f);
        entry::soldier_aim_signal_cone.set(0.5f);
        guest_fill(SOL, 0, soldier::size);
        put_word(SOL, SVT);
        set(SOL, soldier::object_id, 321u);
        // Facing +z; the look matrix's third column is the forward axis.
        const float look[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 i = 0; i < 9; ++i) wrf(LOOK + 4 * i, look[i]);
        guest_fill(POS, 0, 12);
        method(SVT + 104, D_LOOK, [](CpuContext& c, u32) { c.v0() = LOOK; });
        method(SVT + 316, D_POS, [](CpuContext& c, u32) { c.v0() = POS; });
        method(SVT + 472, D_CUR, [](CpuContext& c, u32) { c.v0() = CURRENT; });
        method(SVT + 80, D_A, [](CpuContext& c, u32) { c.setf(0, 1.0f); });
        method(SVT + 136, D_B, [](CpuContext& c, u32) { c.setf(0, 2.0f); });
        method(SVT + 140, D_C, [](CpuContext& c, u32) { c.setf(0, 3.0f); });
        method(SVT + 72, D_CONE, [](CpuContext& c, u32) {
            g_log.push_back("outside " + std::to_string(c.a1() == POINT) + " " + std::to_string(c.a2() == ITEM));
        });
        guest_fill(ITEM, 0, weapon::size);
        set(ITEM, weapon::carrier, SOL);
        image_table_put(entry::tracer_style_speed_scale.addr, {f2u(1.0f)});  // the range is the shot speed
        set(ITEM, weapon::launch_speed, 10.0f);
        // The view: at (0, 2, -3), looking along +z.
        guest_fill(VIEW, 0, 64);
        wrf(VIEW + 4, 2.0f), wrf(VIEW + 8, -3.0f), wrf(VIEW + 44, 1.0f);
        entry::view_current.set(VIEW);
    }
    void method(u32 slot, u32 fn, GuestFn body) {
        put_word(slot, fn);
        register_double(fn, body);
    }
    static std::vector<float> out() { return {rdf(OUT), rdf(OUT + 4), rdf(OUT + 8)}; }
    // The soldier stands where the muzzle is to be.
    static void soldier_at(float x, float y, float z) { wrf(POS, x), wrf(POS + 4, y), wrf(POS + 8, z); }
};

TEST_F(SoldierAimPoint, RemoteAimsAheadOfTheMuzzleAndLocalCastsOneRay) {
    const u32 serial = entry::query_serial.get();
    soldier_at(10.0f, 1.0f, 0.0f);
    gcall<entry::soldier_aim_point>(ctx, SOL, OUT, ITEM);
    EXPECT_EQ(out(), (std::vector<float>{10.0f, 1.0f, REACH})) << "the muzzle plus the reach ahead";
    EXPECT_EQ(entry::query_serial.get(), serial) << "no ray for a soldier steered elsewhere";

    soldier_at(0.0f, 0.0f, 0.0f);
    set(SOL, controllable::control_flags, controllable::LOCAL_CONTROL);
    gcall<entry::soldier_aim_point>(ctx, SOL, OUT, ITEM);
    EXPECT_EQ(entry::query_serial.get(), serial + 1) << "one ray";
    // The ray starts past the soldier by the reach (the camera stands sqrt(13) from it) and
    // misses the empty world: the far end.
    const float start = -3.0f + REACH + std::sqrt(13.0f);
    const std::vector<float> want{0.0f, 2.0f, start + RAY};
    EXPECT_EQ(out(), want);
}

TEST_F(SoldierAimPoint, TheSignalItsRangeFloorAndTheCone) {
    soldier_at(10.0f, 1.0f, 0.0f);
    put_word(OVT + 120, D_SIGNAL);
    put_word(OBJ, OVT);
    register_double(D_SIGNAL, [](CpuContext& c, u32) {
        g_log.push_back("signal " + std::to_string(c.a1() == POINT) + " " + std::to_string(c.a2()) + " " +
                        std::to_string(c.a3()) + " (" + std::to_string(rdf(c.r[R_T0])) + "," +
                        std::to_string(rdf(c.r[R_T0] + 4)) + "," + std::to_string(rdf(c.r[R_T0] + 8)) + ") " +
                        std::to_string((int)c.getf(12)) + std::to_string((int)c.getf(13)) +
                        std::to_string((int)c.getf(14)) + " " + std::to_string(c.getf(15)) + " " +
                        std::to_string(c.getf(16)));
    });
    struct Case {
        const char* what;
        float range;
        u32 flags;
        float z;  // the point: (10, 1, z), the muzzle at (10, 1, 0)
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"ahead, in range, flag set", 10.0f, 0x8u, 5.0f,
         {"signal 1 8 1 (10.000000,1.000000,0.000000) 123 10.000000 0.250000"}},
        {"below the least range", 3.0f, 0x0u, 5.0f,
         {"signal 1 0 1 (10.000000,1.000000,0.000000) 123 6.000000 0.250000"}},
        {"behind: outside the cone", 10.0f, 0x0u, -5.0f,
         {"signal 1 0 1 (10.000000,1.000000,0.000000) 123 10.000000 0.250000", "outside 1 1"}},
        {"at the muzzle: the zero direction fails a positive cone", 10.0f, 0x0u, 0.0f,
         {"signal 1 0 1 (10.000000,1.000000,0.000000) 123 10.000000 0.250000", "outside 1 1"}},
    };
    for (const Case& k : cases) {
        g_log.clear();
        set(ITEM, weapon::launch_speed, k.range);
        put_word(CURRENT + 524, k.flags);
        wrf(POINT, 10.0f), wrf(POINT + 4, 1.0f), wrf(POINT + 8, k.z);
        gcall<entry::soldier_signal_aim_point>(ctx, SOL, POINT, OBJ, ITEM);
        EXPECT_EQ(g_log, k.log) << k.what;
    }
}

TEST_F(SoldierAimPoint, CurrentPrimaryItem) {
    for (const u32 at : {0x08A2C188u, 0x08A2C1ACu}) {
        set(SOL, soldier::carried_items, 0u);
        EXPECT_EQ(call_at(at, {SOL}), 0u) << "no carried items";
        guest_fill(ITEMS, 0, soldier::items::size);
        set(SOL, soldier::carried_items, ITEMS);
        put_word(ITEMS + 8, ITEM);
        set(ITEMS, soldier::items::current_primary, u8{2});
        EXPECT_EQ(call_at(at, {SOL}), ITEM);
        set(ITEMS, soldier::items::current_primary, u8{1});
        EXPECT_EQ(call_at(at, {SOL}), 0u) << "an empty slot";
        set(ITEMS, soldier::items::current_primary, u8{12});
        EXPECT_EQ(call_at(at, {SOL}), 0u) << "past the slots";
    }
}

}  // namespace
}  // namespace entities_soldier_aim_point_unit_test
