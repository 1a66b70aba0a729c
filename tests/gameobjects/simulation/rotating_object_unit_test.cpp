// The rotating object: one frame at given rates against a rotation built by multiplying the three
// axis turns, the countdown and its hook, the frame hook's conditions, angles taken back from
// the body (also at the poles), and the 48-byte state block at a cursor.
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "game/engine/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/support/guest_fixture.h"

namespace gameobjects_simulation_rotating_object_unit_test {
namespace {

constexpr u32 S = 0x09AC0000u;
constexpr u32 PVT = S + 0x1000, SVT = S + 0x1200, RVT = S + 0x1400, VTT = S + 0x1800, FN = S + 0x1900;
constexpr u32 M_COUNTDOWN = FN, M_FRAME = FN + 0x10;
constexpr u32 O = S + 0x100, SIM_AT = 36, ROOT_AT = 116;
constexpr u32 HANDLE = S + 0x2000, BODY = S + 0x2100, CURSOR = S + 0x3000, BLOCK = S + 0x3101;
constexpr u32 RATES = 8, ANGLES = 20, COUNTDOWN = 32;

std::vector<std::string> g_log;

struct M3 {
    double m[9];
};
M3 mul(const M3& x, const M3& y) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.m[3 * i + j] += x.m[3 * i + k] * y.m[3 * k + j];
    return r;
}
// Ry(b) . Rx(a) . Rz(c), each a plain turn about its axis.
M3 reference(double a, double b, double c) {
    const M3 rx{{1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)}};
    const M3 ry{{std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b)}};
    const M3 rz{{std::cos(c), -std::sin(c), 0, std::sin(c), std::cos(c), 0, 0, 0, 1}};
    return mul(ry, mul(rx, rz));
}

class RotatingObjectTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_log.clear();
        put_word(PVT - 12, SIM_AT);
        put_word(PVT - 16, ROOT_AT);
        put_word(SVT - 12, ROOT_AT - SIM_AT);
        put_word(PVT + 0x1C, M_COUNTDOWN);
        put_word(PVT + 0x20, M_FRAME);
        register_double(M_COUNTDOWN, [](CpuContext& c, u32) { g_log.push_back("countdown " + std::to_string(c.a0() == O)); });
        register_double(M_FRAME, [](CpuContext& c, u32) { g_log.push_back("frame " + std::to_string(c.a0() == O)); });
        put_words(VTT, {PVT, SVT, RVT});
        guest_fill(O, 0, ROOT_AT + 0x20);
        gcall<entry::object_root_ctor>(ctx, O + ROOT_AT);
        gcall<entry::rotating_object_ctor>(ctx, O, VTT);
        entry::game_delta.set(0.5f);
    }
    void give_body() {
        guest_fill(HANDLE, 0, simhandle::size);
        guest_fill(BODY, 0, simbody::size);
        set(HANDLE, simhandle::body, BODY);
        // The body keeps its rotation in the handle.
        set(BODY, simbody::flags, 1u << simbody::DRIVE_MODE_2);
        set(O + SIM_AT, simo::handle, HANDLE);
    }
    void put3(u32 at, float x, float y, float z) {
        put_float(at, x);
        put_float(at + 4, y);
        put_float(at + 8, z);
    }
    u32 handle_rotation() const { return HANDLE + simhandle::rotation_copy; }
};

TEST_F(RotatingObjectTest, ConstructionLeavesEverythingAtRest) {
    EXPECT_EQ(rd32(O), PVT);
    EXPECT_EQ(rd32(O + SIM_AT), SVT);
    EXPECT_EQ(rd32(O + ROOT_AT), RVT);
    EXPECT_EQ(rd32(O + 4), 999u);
    for (u32 off = RATES; off < 36; off += 4) EXPECT_EQ(rd32(O + off), 0u) << off;
    EXPECT_EQ(get(O + SIM_AT, simo::handle), 0u);  // the simulation is not set up: no body
}

TEST_F(RotatingObjectTest, OneFrameTurnsTheAnglesAndTheBody) {
    give_body();
    put3(O + ANGLES, 0.1f, 0.2f, 0.3f);
    put3(O + RATES, 1.0f, 2.0f, -0.5f);
    gcall<entry::rotating_object_update>(ctx, O);
    const float a = 0.1f + 0.5f, b = 0.2f + 1.0f, c = 0.3f - 0.25f;
    EXPECT_FLOAT_EQ(rdf(O + ANGLES), a);
    EXPECT_FLOAT_EQ(rdf(O + ANGLES + 4), b);
    EXPECT_FLOAT_EQ(rdf(O + ANGLES + 8), c);
    const M3 want = reference(a, b, c);
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(handle_rotation() + 4 * i), want.m[i], 1e-5) << i;
    // With no rate the angles stay put and the body keeps whatever turn it had.
    put3(O + RATES, 0.0f, 0.0f, 0.0f);
    put3(O + ANGLES, 1.0f, 1.0f, 1.0f);
    put_float(handle_rotation(), 42.0f);
    gcall<entry::rotating_object_update>(ctx, O);
    EXPECT_EQ(rdf(O + ANGLES), 1.0f);
    EXPECT_EQ(rdf(handle_rotation()), 42.0f);
}

TEST_F(RotatingObjectTest, CountdownAndFrameHook) {
    struct Case {
        float before, after;
        bool expires;
    };
    const Case cases[] = {
        {1.0f, 0.5f, false}, {0.5f, 0.0f, true}, {-0.0f, -0.0f, false}, {0.0f, 0.0f, false}, {-2.0f, 0.0f, true},
    };
    for (const Case& c : cases) {
        g_log.clear();
        put_float(O + COUNTDOWN, c.before);
        gcall<entry::rotating_object_update>(ctx, O);
        EXPECT_EQ(rd32(O + COUNTDOWN), std::bit_cast<u32>(c.after)) << c.before;
        EXPECT_EQ(g_log, c.expires ? std::vector<std::string>{"countdown 1"} : std::vector<std::string>{}) << c.before;
    }
    // The frame hook: a body with flag 26, an object not being removed, health above 0.
    give_body();
    struct HookCase {
        bool touched, removing;
        float health;
        bool runs;
    };
    const HookCase hooks[] = {{true, false, 5.0f, true}, {false, false, 5.0f, false}, {true, true, 5.0f, false}, {true, false, 0.0f, false}};
    for (const HookCase& h : hooks) {
        g_log.clear();
        set(BODY, simbody::flags, (1u << simbody::DRIVE_MODE_2) | (h.touched ? 1u << 26 : 0u));
        set(O + ROOT_AT, oroot::flags, h.removing ? oroot::REMOVING : 0u);
        set(O + SIM_AT, simo::health, h.health);
        gcall<entry::rotating_object_update>(ctx, O);
        EXPECT_EQ(g_log, h.runs ? std::vector<std::string>{"frame 1"} : std::vector<std::string>{});
    }
}

TEST_F(RotatingObjectTest, AnglesComeBackFromTheBody) {
    give_body();
    const float sets[][3] = {{0.3f, -1.2f, 2.5f}, {-1.0f, 3.0f, -0.4f}, {1.5f, 0.0f, 0.0f}};
    for (const auto& s : sets) {
        const M3 r = reference(s[0], s[1], s[2]);
        for (u32 i = 0; i < 9; ++i) put_float(handle_rotation() + 4 * i, (float)r.m[i]);
        put3(O + RATES, 7.0f, 8.0f, 9.0f);
        put_float(O + COUNTDOWN, 3.0f);
        gcall<entry::rotating_object_angles_from_body>(ctx, O);
        // The reference angles the game's own arc functions give for this matrix.
        const float a = std::asin((float)-r.m[5]), b = std::atan2((float)r.m[2], (float)r.m[8]), c = std::atan2((float)r.m[3], (float)r.m[4]);
        EXPECT_NEAR(rdf(O + ANGLES), a, 1e-5);
        EXPECT_NEAR(rdf(O + ANGLES + 4), b, 1e-5);
        EXPECT_NEAR(rdf(O + ANGLES + 8), c, 1e-5);
        EXPECT_NEAR(a, s[0], 1e-4);
        EXPECT_EQ(rdf(O + RATES), 7.0f);
        EXPECT_EQ(rdf(O + COUNTDOWN), 3.0f);
    }
    // At the poles (and beyond) b is 0 and c takes the whole remaining turn.
    struct Pole {
        float m5, a;
        u32 y, x;  // the two entries c is made of
    };
    const Pole poles[] = {{-1.0f, 1.5707964f, 1, 7}, {-1.5f, 1.5707964f, 1, 7}, {1.0f, -1.5707964f, 6, 0}, {2.0f, -1.5707964f, 6, 0}};
    for (const Pole& p : poles) {
        for (u32 i = 0; i < 9; ++i) put_float(handle_rotation() + 4 * i, 0.25f * (float)(i + 1));
        put_float(handle_rotation() + 4 * 5, p.m5);
        gcall<entry::rotating_object_angles_from_body>(ctx, O);
        EXPECT_FLOAT_EQ(rdf(O + ANGLES), p.a);
        EXPECT_EQ(rdf(O + ANGLES + 4), 0.0f);
        EXPECT_FLOAT_EQ(rdf(O + ANGLES + 8), std::atan2(0.25f * (float)(p.y + 1), 0.25f * (float)(p.x + 1)));
    }
}

TEST_F(RotatingObjectTest, StateBlockAtACursor) {
    wr32(O + 4, 812u);
    put3(O + RATES, 1.0f, 2.0f, 3.0f);
    put3(O + ANGLES, 4.0f, 5.0f, 6.0f);
    put_float(O + COUNTDOWN, 7.0f);
    // Without a body the velocity is the image's zero vector.
    put3(entry::vec3_zero, 0.0f, 0.0f, 0.0f);
    wr32(CURSOR, BLOCK);
    gcall<entry::rotating_object_write_raw>(ctx, O, CURSOR);
    EXPECT_EQ(rd32(CURSOR), BLOCK + 48);
    const u32 want[12] = {0, 812, 0, 0, 0, std::bit_cast<u32>(1.0f), std::bit_cast<u32>(2.0f), std::bit_cast<u32>(3.0f),
                          std::bit_cast<u32>(4.0f), std::bit_cast<u32>(5.0f), std::bit_cast<u32>(6.0f), std::bit_cast<u32>(7.0f)};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rd32(BLOCK + 4 * i), want[i]) << i;
    // Read into the object with a body: the fields, and the velocity added to what the body has.
    give_body();
    set(BODY, simbody::flags, 1u << simbody::MOTION_1);
    put3(BODY + simbody::accumulated_velocity, 1.0f, 1.0f, 1.0f);
    wr32(BLOCK, 0xDEADu);  // ignored
    put3(BLOCK + 8, 2.0f, 3.0f, 4.0f);
    put_float(BLOCK + 44, -1.0f);
    put3(O + RATES, 0.0f, 0.0f, 0.0f);
    wr32(CURSOR, BLOCK);
    gcall<entry::rotating_object_read_raw>(ctx, O, CURSOR);
    EXPECT_EQ(rd32(CURSOR), BLOCK + 48);
    EXPECT_EQ(rd32(O + 4), 812u);
    EXPECT_EQ(rdf(O + RATES + 8), 3.0f);
    EXPECT_EQ(rdf(O + ANGLES + 4), 5.0f);
    EXPECT_EQ(rdf(O + COUNTDOWN), -1.0f);
    EXPECT_EQ(rdf(BODY + simbody::accumulated_velocity), 3.0f);
    EXPECT_EQ(rdf(BODY + simbody::accumulated_velocity + 8), 5.0f);
    // The negative countdown received ends at the next frame.
    gcall<entry::rotating_object_update>(ctx, O);
    EXPECT_EQ(rdf(O + COUNTDOWN), 0.0f);
    EXPECT_EQ(g_log, std::vector<std::string>{"countdown 1"});
}

}  // namespace
}  // namespace gameobjects_simulation_rotating_object_unit_test
