// The soldier's flight on a soldier laid out as the class is, with a body of its own: the
// constructor and a class entry missing from the registry, the start test (a release before the
// press, the reserve, the refusal cool-down, the jump byte, a soldier steered elsewhere), enter
// and finish, the finished test, and the flight model of one frame (damping, normalised input,
// the vertical range, the turn, remote soldiers, ignored input after a finish).
#include <gtest/gtest.h>
#include <cmath>
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/engine/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/support/image_table.h"

namespace entities_flight_action_unit_test {
namespace {
using namespace soldier_action_test;
namespace sa = soldier_action;

constexpr u32 COMP = 0x09506000u, HANDLE = 0x09507000u, BODY = 0x09507100u, ITEMS = 0x09507400u, JUMP = 0x09507600u;
constexpr u32 MAPPING = 0x09508000u, MVT = 0x09508100u, FN_CHANNEL = 0x09508200u;
constexpr u32 POS = 0x09509000u, ROT = 0x09509100u, VEL = 0x09509200u;
constexpr u32 FN_BASE_QUERY = FN + 0x80;
constexpr u32 FN_POS = FN + 0x40, FN_ROT = FN + 0x50, FN_VEL = FN + 0x60, FN_HOOK = FN + 0x70;
constexpr float DT = 0.1f, NOW = 10.0f;

float g_ch[32];
bool same(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The image's constants (test values) and what a successful class load leaves.
void constants_put() {
    const struct {
        u32 off;
        float v;
    } c[] = {{0x34, 2.0f},  {0x38, 1.0f},     {0x3C, 0.5f},    {0x40, 1.5f},    {0x44, 1.0f},  {0x48, 1.0f},
             {0x4C, -1.0f}, {0x50, 1.0f},     {0x54, 1.0f},    {0x58, -1.5708f}, {0x5C, 1.5708f}, {0x60, 6.2832f},
             {0x64, 1.0f},  {0x68, 0.05f},    {0x6C, -0.05f},  {0x70, 0.5f},    {0x74, 0.25f}, {0x78, 1.0f},
             {0x7C, 3.0f}};
    for (const auto& e : c) wrf(entry::flight_constants + e.off, e.v);
}
void tunables_loaded() {
    const struct {
        u32 off;
        float v;
    } t[] = {{0x14, 100.0f}, {0x18, 1.0f}, {0x1C, 4.0f}, {0x20, 0.5f}, {0x24, 2.0f}, {0x28, 1.0f}, {0x2C, 1.0f},
             {0x30, 2.0f},   {0x34, 1.0f}, {0x38, 1.0f}, {0x3C, 2.0f}, {0x40, 1.0f}, {0x44, 3.0f}, {0x48, 100.0f}};
    for (const auto& e : t) wrf(entry::flight_tunables + e.off, e.v);
    wr8(entry::flight_tunables + 0x4C, 1);
}

class Flight : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        for (float& v : g_ch) v = 0.0f;
        put_word(MAPPING, MVT);
        put_word(MVT + 16, FN_CHANNEL);
        register_double(FN_CHANNEL, [](CpuContext& c, u32) { c.setf(0, c.a1() < 32 ? g_ch[c.a1()] : 0.0f); });
        set(SOL, controllable::input_mapping, MAPPING);
        set(SOL, controllable::control_flags, controllable::LOCAL_CONTROL);
        guest_fill(ITEMS, 0, 0x100);
        wr8(ITEMS + 124, 1);
        set(SOL, soldier::carried_items, ITEMS);
        set(SOL, soldier::regen_value, 10.0f);
        guest_fill(HANDLE, 0, simhandle::size);
        guest_fill(BODY, 0, 0x300);
        set(HANDLE, simhandle::body, BODY);
        put_word(SOL + 40, HANDLE);
        entry::sim_world_step_scale.set(1.0f);
        entry::game_delta.set(DT);
        entry::game_time.set(NOW);
        guest_fill(POS, 0, 12);
        wrf(POS + 4, 7.0f);
        identity(ORIENT);
        identity(ROT);
        vec3_put(VEL, Vec3{1.0f, -2.0f, 3.0f});
        slot(controllable::vslot::position, FN_POS, [](CpuContext& c, u32) { c.v0() = POS; });
        slot(controllable::vslot::rotation, FN_ROT, [](CpuContext& c, u32) { c.v0() = ROT; });
        slot(368_vb, FN_VEL, [](CpuContext& c, u32) { vec3_put(c.a1(), vec3_at(VEL)); });
        slot(500_vb, FN_HOOK, [](CpuContext&, u32) {});
        constants_put();
        guest_fill(entry::flight_tunables, 0, 0x50);
        // The class table: the flight's own methods at their entries; the inherited queries the
        // base enter asks (their image words are not known) answer 0.
        register_double(FN_BASE_QUERY, [](CpuContext& c, u32) { c.v0() = 0; });
        u32 words[29] = {};
        for (const u32 at : {0x38u, 0x40u, 0x70u}) words[at / 4] = FN_BASE_QUERY;
        words[0x34 / 4] = entry::flight_is_done.addr;
        words[0x6C / 4] = entry::flight_on_finished.addr;
        words[0x08 / 4] = entry::flight_update.addr;
        image_table_put(entry::flight_action_vtable, words, 29);
        guest_fill(COMP, 0, 236);
        gcall<entry::flight_action_init>(ctx, COMP, SET);
    }
    static void identity(u32 m) {
        guest_fill(m, 0, 36);
        for (u32 i = 0; i < 3; ++i) wrf(m + 16 * i, 1.0f);
    }
    static void yaw(u32 m, float a) {
        identity(m);
        wrf(m, std::cos(a)), wrf(m + 8, std::sin(a)), wrf(m + 24, -std::sin(a)), wrf(m + 32, std::cos(a));
    }
    u32 can_start() { return gcall<entry::flight_can_start>(ctx, COMP); }
    u32 done() { return gcall<entry::flight_is_done>(ctx, COMP); }
    void update() { gcall<entry::flight_update>(ctx, COMP); }
    static Vec3 body_velocity() { return vec3_at(BODY + simbody::step_velocity); }
};

TEST_F(Flight, TheConstructorAndAClassMissingFromTheRegistry) {
    EXPECT_EQ(get(COMP, sa::vtable), u32{entry::flight_action_vtable});
    EXPECT_EQ(get(COMP, sa::id), 0x9A450832u);
    EXPECT_EQ(get(COMP, sa::code), 40);
    EXPECT_EQ(get(COMP, sa::flags) & 0x3803Cu, 0x8024u);
    EXPECT_EQ(rd32(COMP + 168), SOL);
    EXPECT_EQ((i32)rd32(COMP + 176), -1);
    EXPECT_EQ((i32)rd32(COMP + 180), -1);
    EXPECT_EQ((i32)rd32(COMP + 184), -1);
    EXPECT_EQ(rd8(COMP + 228), 1u);
    EXPECT_EQ(rd8(COMP + 192), 0u);
    // No class entry: the loader answers 0 and changes nothing; the start test never starts.
    EXPECT_EQ(rd8(entry::flight_tunables + 0x4C), 0u);
    wrf(entry::flight_tunables + 0x30, 0.5f);
    EXPECT_EQ(gcall<entry::flight_load_tunables>(ctx), 0u);
    EXPECT_EQ(rdf(entry::flight_tunables + 0x30), 0.5f);
    for (const float v : {0.0f, 1.0f}) {
        g_ch[10] = v;
        EXPECT_EQ(can_start(), 0u) << v;
    }
    EXPECT_EQ(rd8(COMP + 192), 1u) << "armed all the same";
    // A soldier leaving the set at construction leaves the action without one.
    removing(true);
    gcall<entry::flight_action_init>(ctx, COMP, SET);
    EXPECT_EQ(rd32(COMP + 168), 0u);
    EXPECT_EQ(can_start(), 0u);
}

TEST_F(Flight, TheStartWantsAReleaseThenAPressAndTheReserve) {
    tunables_loaded();
    g_ch[10] = 1.0f;
    EXPECT_EQ(can_start(), 0u) << "held from the jump";
    EXPECT_EQ(can_start(), 0u);
    g_ch[10] = 0.0f;
    EXPECT_EQ(can_start(), 0u);
    g_ch[10] = 1.0f;
    EXPECT_EQ(can_start(), 1u);
    EXPECT_EQ(rd8(COMP + 228), 0u) << "not started from the jump";
    set(SET, compholder::current, JUMP);
    put_word(JUMP + 36, 0x0031F42Eu);
    EXPECT_EQ(can_start(), 1u);
    EXPECT_EQ(rd8(COMP + 228), 1u);
    // Exactly the start cost is enough; below it a press is refused, once per cool-down.
    set(SOL, soldier::regen_value, 2.0f);
    EXPECT_EQ(can_start(), 1u);
    set(SOL, soldier::regen_value, 1.9f);
    EXPECT_EQ(can_start(), 0u);
    EXPECT_EQ(rdf(COMP + 232), NOW);
    entry::game_time.set(NOW + 1.0f);
    can_start();
    EXPECT_EQ(rdf(COMP + 232), NOW) << "inside the cool-down";
    entry::game_time.set(NOW + 2.0f);
    can_start();
    EXPECT_EQ(rdf(COMP + 232), NOW + 2.0f);
    g_ch[10] = 0.0f;
    entry::game_time.set(NOW + 9.0f);
    can_start();
    EXPECT_EQ(rdf(COMP + 232), NOW + 2.0f) << "no press, no refusal";
    // Items that do not allow flight.
    set(SOL, soldier::regen_value, 10.0f);
    g_ch[10] = 1.0f;
    wr8(ITEMS + 124, 0);
    EXPECT_EQ(can_start(), 0u);
    // Steered elsewhere: the replicated flying bit decides.
    set(SOL, controllable::control_flags, 0u);
    EXPECT_EQ(can_start(), 0u);
    set(SOL, soldier::state_flags, 0x400u);
    EXPECT_EQ(can_start(), 1u);
}

TEST_F(Flight, EnterAndFinish) {
    tunables_loaded();
    set(SOL, soldier::state_flags, soldier::FLAG_13);
    wrf(COMP + 196, -5.0f);
    set(COMP, sa::flags, get(COMP, sa::flags) & ~0x20u);  // running: enter first finishes it
    wr8(COMP + 228, 0);
    gcall<entry::flight_enter>(ctx, COMP, 0u);
    EXPECT_EQ(rd32(COMP + 84) & 0x10000u, 0x10000u);
    EXPECT_EQ(get(SOL, soldier::state_flags) & (0x400u | soldier::FLAG_13), 0x400u);
    EXPECT_TRUE(same(vec3_at(COMP + 200), Vec3{1.0f, -4.0f, 3.0f})) << "a fall is doubled";
    EXPECT_EQ(rdf(COMP + 196), -5.0f) << "not from the jump: the height is kept";
    EXPECT_EQ(rdf(COMP + 224), 1.5f);
    EXPECT_EQ(get(SOL, soldier::regen_value), 8.0f) << "the start cost";
    wr8(COMP + 228, 1);
    vec3_put(VEL, Vec3{0.0f, 1.0f, 0.0f});
    gcall<entry::flight_enter>(ctx, COMP, 0u);
    EXPECT_EQ(rdf(COMP + 196), 7.0f);
    EXPECT_EQ(rdf(COMP + 224), 0.5f) << "rising";
    // The finish: no more flying, the upward speed capped, the push, disarmed.
    wr8(COMP + 192, 1);
    entry::game_time.set(NOW + 3.0f);
    gcall<entry::flight_on_finished>(ctx, COMP);
    EXPECT_EQ(get(SOL, soldier::state_flags) & 0x400u, 0u);
    EXPECT_EQ(rd32(COMP + 84) & 0x10000u, 0u);
    EXPECT_EQ(rdf(COMP + 188), NOW + 3.0f);
    EXPECT_EQ(rd8(COMP + 192), 0u);
    EXPECT_TRUE(same(body_velocity(), Vec3{0.0f, 3.0f, 0.0f}));
    // The accessors.
    EXPECT_EQ(gcall<entry::flight_thrust_level_ptr>(ctx, COMP), COMP + 172);
    wrf(VEL, 0.75f);
    gcall<entry::flight_set_thrust_level>(ctx, COMP, VEL);
    EXPECT_EQ(rdf(COMP + 172), 0.75f);
}

TEST_F(Flight, TheFlightEnds) {
    tunables_loaded();
    // A flight that has started: the component base's enter has run (a component is made finished
    // until it enters).
    ASSERT_NE(get(COMP, acomp::flags) & acomp::FINISHED, 0u);
    gcall<entry::component_enter>(ctx, COMP);
    ASSERT_EQ(get(COMP, acomp::flags) & acomp::FINISHED, 0u);
    g_ch[10] = 1.0f;
    EXPECT_EQ(done(), 0u) << "still held from the start";
    g_ch[10] = 0.0f;
    EXPECT_EQ(done(), 0u);
    g_ch[10] = 1.0f;
    EXPECT_EQ(done(), 1u) << "a press after a release";
    wr8(COMP + 192, 0);
    set(SOL, soldier::regen_value, 0.0f);
    EXPECT_EQ(done(), 1u) << "an empty reserve";
    set(SOL, soldier::regen_value, 0.001f);
    EXPECT_EQ(done(), 0u);
    // The component base decides last: a finished component is done (otherwise its class's
    // follow query, 0 here, leaves it running).
    set(COMP, acomp::flags, get(COMP, acomp::flags) | acomp::FINISHED);
    EXPECT_EQ(done(), 1u) << "the base decides last";
    set(COMP, acomp::flags, get(COMP, acomp::flags) & ~acomp::FINISHED);
    EXPECT_EQ(done(), 0u);
    set(SOL, controllable::control_flags, 0u);
    EXPECT_EQ(done(), 1u) << "elsewhere, not flying";
    set(SOL, soldier::state_flags, 0x400u);
    EXPECT_EQ(done(), 0u);
}

TEST_F(Flight, OneFrameOfTheFlightModel) {
    tunables_loaded();
    // No input: the thrusts drop at once, the velocity loses the damping, the bob goes on.
    vec3_put(COMP + 200, Vec3{1.0f, 0.5f, -1.0f});
    vec3_put(COMP + 212, Vec3{2.0f, 2.0f, 2.0f});
    update();
    EXPECT_TRUE(same(vec3_at(COMP + 212), Vec3{0.0f, 0.0f, 0.0f}));
    const Vec3 l = vec3_at(COMP + 200);
    EXPECT_NEAR(l.x, 0.9f, 1e-6f);
    EXPECT_NEAR(l.y, 0.4f, 1e-6f);
    EXPECT_NEAR(l.z, -0.9f, 1e-6f);
    EXPECT_NEAR(rdf(COMP + 224), 0.2f, 1e-6f);
    EXPECT_NEAR(body_velocity().y, 0.4f + 0.5f * std::sin(0.2f), 1e-5f);
    EXPECT_NEAR(get(SOL, soldier::regen_value), 9.9f, 1e-5f) << "the drain";
    // Diagonal input thrusts as hard as straight input; up twice as hard as down.
    const auto thrust_after = [&](float side, float fwd, float up, float down) {
        vec3_put(COMP + 212, Vec3{0.0f, 0.0f, 0.0f});
        g_ch[5] = side, g_ch[4] = fwd, g_ch[26] = up, g_ch[25] = down;
        update();
        return vec3_at(COMP + 212);
    };
    const Vec3 diag = thrust_after(1.0f, 1.0f, 0.0f, 0.0f), straight = thrust_after(0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(std::hypot(diag.x, diag.z), 4.0f, 1e-5f);
    EXPECT_NEAR(straight.z, 4.0f, 1e-5f);
    EXPECT_NEAR(thrust_after(0.0f, 0.0f, 1.0f, 0.0f).y, 6.0f, 1e-5f);
    EXPECT_NEAR(vec3_at(COMP + 200).y, 3.0f, 1e-5f) << "the stored velocity held to the vertical limit";
    EXPECT_NEAR(thrust_after(0.0f, 0.0f, 0.0f, 1.0f).y, -3.0f, 1e-5f);
    // The turn: only while flying forward and outside the dead zone.
    yaw(ORIENT, 1.0f);
    identity(SOL + soldier::heading);
    thrust_after(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(rdf(SOL + soldier::heading + 8), 0.0f) << "no forward input: no turn";
    thrust_after(0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(rdf(SOL + soldier::heading + 8), std::sin(DT * std::sin(1.0f)), 1e-4f);
    yaw(ORIENT, 0.02f);
    identity(SOL + soldier::heading);
    thrust_after(0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(rdf(SOL + soldier::heading + 8), 0.0f, 1e-6f) << "inside the dead zone";
    // Input is ignored until the clock passes the last finish.
    identity(ORIENT);
    wrf(COMP + 188, NOW + 1.0f);
    EXPECT_TRUE(same(thrust_after(0.0f, 1.0f, 0.0f, 0.0f), Vec3{0.0f, 0.0f, 0.0f}));
    // Steered elsewhere: no model, the reserve still drains.
    set(SOL, controllable::control_flags, 0u);
    vec3_put(COMP + 200, Vec3{1.0f, 1.0f, 1.0f});
    const float before = get(SOL, soldier::regen_value);
    thrust_after(0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(same(vec3_at(COMP + 200), Vec3{1.0f, 1.0f, 1.0f}));
    EXPECT_NEAR(get(SOL, soldier::regen_value), before - 0.1f, 1e-5f);
}

// The sideways thrust ramps at its own rate, the forward rate times the sideways share, taken per
// second of frame time: with these values the product rounds differently when the frame time
// comes in before the share. The targets lie far beyond one step, so the step itself shows.
TEST_F(Flight, TheSidewaysThrustRampsAtTheSharedRatePerSecond) {
    tunables_loaded();
    wrf(entry::flight_tunables + 0x1C, 100.0f);   // the horizontal limit: targets far off
    wrf(entry::flight_constants + 0x50, 0.3f);    // the sideways share
    g_ch[5] = 1.0f;
    vec3_put(COMP + 212, Vec3{0.0f, 0.0f, 0.0f});
    update();
    const float rate = 100.0f * 0.3f;
    EXPECT_EQ(rdf(COMP + 212), rate * DT);
    g_ch[5] = 0.0f, g_ch[4] = 1.0f;
    vec3_put(COMP + 212, Vec3{0.0f, 0.0f, 0.0f});
    update();
    EXPECT_EQ(rdf(COMP + 220), 100.0f * DT) << "the forward thrust at the forward rate";
}

}  // namespace
}  // namespace entities_flight_action_unit_test
