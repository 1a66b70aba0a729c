// The hitscan shots on the shot fixture's carrier, with the real ray casts, effect registry and
// view records: which view the shot looks through and that the previous one comes back, where a
// miss ends, the tracer that is drawn there, and its colour. The muzzle pose and the impact
// effect are not built: doubles at their entries note what they are given.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/gameplay/entries.h"
#include "game/platform/entries.h"
#include "tests/weapons/weapon_shots.h"

namespace weapons_weapon_hitscan_unit_test {
namespace {
using namespace weapon;
using namespace weapon_shots;

constexpr u32 RECORD = 284;
struct Impact {
    Vec3 at;
    i32 surface;
    u32 kind;
};
std::vector<Impact> g_impacts;
constexpr Vec3 MUZZLE{1.0f, 2.0f, 3.0f}, MUZZLE_DIR{0.0f, 0.0f, 1.0f};

class Hitscan : public ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        g_impacts.clear();
        register_double(entry::weapon_muzzle_pose.addr, [](CpuContext& c, u32) {
            vec3_put(c.a1(), MUZZLE);
            vec3_put(c.a2(), MUZZLE_DIR);
        });
        register_double(entry::impact_fx_by_surface.addr, [](CpuContext& c, u32) {
            g_impacts.push_back({vec3_at(c.a0()), (i32)c.a2(), c.a3()});
        });
        // Two views; the second is current. The first looks along x from (0, 10, 0).
        entry::view_count.set(2);
        view_put(0, Vec3{0.0f, 10.0f, 0.0f}, Vec3{1.0f, 0.0f, 0.0f});
        view_put(1, Vec3{0.0f, 20.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
        entry::view_index.set(1);
        entry::view_current.set(entry::view_records + RECORD);
        image_f(entry::tracer_colour_scale, 0.5f);
        image_f(entry::tracer_alpha, 0.75f);
        // The definition's texture (the shot pool's default one, loaded as a bank) and its bank
        // index before the first look-up.
        const u32 def_words[2] = {shot_pool::DEFAULT_TEXTURE, 0xFFFFFFFFu};
        image_table_put(entry::tracer_segment_def + fxdef::texture_key.offset, def_words, 2);
        weapon_test::ready_weapon(W, CARRIER, 0x084AFBE2u);
        set(W, range, 50.0f);
        set(W, tracer_width, 0.5f);
        set(W, tracer_life, 2.0f);
        set(W, tracer_colour, 0x00FF4020u);
        set(W, counter, 2);
        set(CARRIER + POSITION_AT, vec3f::x, 5.0f);  // the tracer starts at the carrier
    }
    static void view_put(u32 i, Vec3 at, Vec3 look) {
        const u32 r = entry::view_records + RECORD * i;
        vec3_put(r, at);
        wrf(r + 20, look.x);
        wrf(r + 32, look.y);
        wrf(r + 44, look.z);
    }
    // The newest segment's start and end.
    std::pair<Vec3, Vec3> last_segment() {
        const u32 n = entry::fxreg_count.get();
        EXPECT_GT(n, 0u);
        const u32 e = rd32(entry::fxreg_slots + 4 * (n - 1));
        const u32 out = S + 0x9000;
        gcall<entry::fxreg_entry_end_point>(ctx, out, e);
        EXPECT_EQ(get(e, fxent::fade_rate), 2.0f) << "the segment takes the weapon's tracer life";
        return {vec3_at(e + fxent::ORIGIN), vec3_at(out)};
    }
    static void expect_near(Vec3 a, Vec3 b) {
        EXPECT_NEAR(a.x, b.x, 1e-4f);
        EXPECT_NEAR(a.y, b.y, 1e-4f);
        EXPECT_NEAR(a.z, b.z, 1e-4f);
    }
};

TEST_F(Hitscan, AMissEndsAtTheRangeAndTheViewComesBack) {
    // The plain shot from the muzzle (the carrier is not steered here).
    gcall<entry::weapon_fire_hitscan>(ctx, W, 0x084AFBE2u, 0u);
    ASSERT_EQ(g_impacts.size(), 1u);
    expect_near(g_impacts[0].at, Vec3{1.0f, 2.0f, 53.0f});
    EXPECT_EQ(g_impacts[0].surface, -1) << "no surface was hit";
    EXPECT_EQ(g_impacts[0].kind, 0x084AFBE2u);
    auto [from, to] = last_segment();
    expect_near(from, Vec3{5.0f, 0.0f, 0.0f});
    expect_near(to, Vec3{1.0f, 2.0f, 53.0f});
    EXPECT_EQ(get(W, counter), 1);
    EXPECT_EQ(entry::view_index.get(), 1u);
    EXPECT_EQ(entry::view_current.get(), entry::view_records + RECORD);
    // Steered here, both shots look through the view of the carrier's player: with no such
    // player, view 0.
    set(CARRIER, carrier_view::control_flags, controllable::LOCAL_CONTROL);
    for (const bool assisted : {false, true}) {
        SCOPED_TRACE(assisted);
        g_impacts.clear();
        if (assisted)
            gcall<entry::weapon_fire_hitscan_autoaim>(ctx, W);
        else
            gcall<entry::weapon_fire_hitscan>(ctx, W, 0x084AFBE2u, 0u);
        ASSERT_EQ(g_impacts.size(), 1u);
        expect_near(g_impacts[0].at, Vec3{50.0f, 10.0f, 0.0f});
        expect_near(last_segment().second, Vec3{50.0f, 10.0f, 0.0f});
        EXPECT_EQ(entry::view_index.get(), 1u) << "the previous view is current again";
        EXPECT_EQ(entry::view_current.get(), entry::view_records + RECORD);
    }
    // The assisted shot of a carrier steered elsewhere aims from the muzzle.
    set(CARRIER, carrier_view::control_flags, 0u);
    g_impacts.clear();
    gcall<entry::weapon_fire_hitscan_autoaim>(ctx, W);
    ASSERT_EQ(g_impacts.size(), 1u);
    expect_near(g_impacts[0].at, Vec3{1.0f, 2.0f, 53.0f});
}

TEST_F(Hitscan, TheTracerTakesTheWeaponsColourWithoutItsAlpha) {
    std::vector<u32> defs[2];
    for (const u32 colour : {0x00FF4020u, 0xFFFF4020u}) {
        set(W, tracer_colour, colour);
        gcall<entry::weapon_fire_hitscan>(ctx, W, 0x084AFBE2u, 0u);
        for (u32 off = 0; off < fxdef::size; off += 4) defs[colour >> 31].push_back(rd32(entry::tracer_segment_def + off));
    }
    EXPECT_EQ(defs[0], defs[1]);
    const u32 d = entry::tracer_segment_def;
    EXPECT_EQ(get(d, fxdef::width_live), 0.5f);
    EXPECT_EQ(get(d, fxdef::width_dead), 0.5f);
    const float want[4][4] = {{127.5f, 32.0f, 16.0f, 0.75f}, {127.5f, 32.0f, 16.0f, 0.75f}, {127.5f, 32.0f, 16.0f, 0.0f}, {127.5f, 32.0f, 16.0f, 0.0f}};
    const u32 keys[4] = {fxdef::COLOUR_A_LIVE, fxdef::COLOUR_B_LIVE, fxdef::COLOUR_A_DEAD, fxdef::COLOUR_B_DEAD};
    for (u32 k = 0; k < 4; ++k)
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(d + keys[k] + 4 * i), want[k][i]) << k << " " << i;
    EXPECT_NE(get(d, fxdef::bank_index), -1) << "the bank index was looked up once";
}
}  // namespace
}  // namespace weapons_weapon_hitscan_unit_test
