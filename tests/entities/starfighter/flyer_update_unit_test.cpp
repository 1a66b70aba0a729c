// The starfighter's frame: which pose source runs for a free, a component-driven, a held and a
// stopped craft, the order of its steps, the blend ramp's range and the height factor.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <utility>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/logic/vehicles/entries.h"
#include "game/simulation/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/sim_records.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_flyer_update_unit_test {
namespace {

constexpr u32 S = 0x09500000u;
constexpr u32 ENT_T = S + 0x400, FN_E = S + 0x2000, ENT = S + 0x4000;
constexpr u32 MODEL_AT = 1296, ID_AT = 1564;
constexpr u32 POS = S + 0x6000, ROT = S + 0x6010, NODE = S + 0x7000, HANDLE = S + 0x7800, BODY = S + 0x7900;
constexpr u32 HOST = S + 0x6200, COMPONENT = S + 0x6400;
constexpr u32 TOGGLE_PRESENT = 1u << 13;  // the craft has the two-state animation
constexpr u32 TOGGLE_ON = 1u << 1;

std::vector<std::string> g_log;
u32 g_ramp_running = 0, g_outside = 0;
constexpr u32 CRAFT_VOICE = 2;  // the voice the craft's event slot 0 holds
constexpr float VOICE_FACTOR_WATCHED = 0.5f, VOICE_FACTOR = 0.75f;  // the image's two voice factors

// The distance scale of a voice of the sound manager's table.
float voice_scale(u32 h) { return get(entry::sound_voice_table.get() + svoice::size * h, svoice::distance_scale); }

void vehicle_method(CpuContext& c, u32 entry) {
    const u32 slot = entry - FN_E;
    c.v0() = 0;
    if (slot == 256) c.v0() = g_ramp_running;
    else if (slot == 116) g_log.push_back("116");
    else if (slot == 56) g_log.push_back("56");
    else if (slot == 660) c.v0() = g_outside;
    else if (slot == 312) c.v0() = ROT;
    else if (slot == 316) {  // the body's position: read when the pose is pulled
        c.v0() = POS;
        g_log.push_back("316");
    } else if (slot == 368) g_log.push_back("368");  // the body's velocity: read with the transform
    else if (slot == 680) g_log.push_back("680");
    else if (slot == 672 || slot == 692) g_log.push_back("vehicle_base_update");  // its dead or live step
    else if (slot == 688) g_log.push_back("turn");  // the yaw, pitch and roll steps hand over a turn
    else if (slot == 652) {                          // the speed model reads the cruise limit
        c.setf(0, 0.0f);
        g_log.push_back("cruise");
    } else if (slot == 644) {  // the engine effects' level asks for the speed band first
        c.setf(0, 0.0f);
        g_log.push_back("effects level");
    } else if (slot == 648) c.setf(0, 0.0f);
    else if (slot == 348) g_log.push_back("348");  // each steering step asks for the target first
    else if (slot == 716) {                        // the impact step asks for the class's threshold
        c.setf(0, 1.0f);
        g_log.push_back("impact");
    }
}

class FlyerFrameTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        g_log.clear();
        g_ramp_running = g_outside = 0;
        guest_fill(S, 0, 0x8000);
        for (u32 slot = 0; slot < 0x300; slot += 4) {
            put_word(ENT_T + slot, FN_E + slot);
            register_double(FN_E + slot, vehicle_method);
        }
        put_word(ENT_T - 12, MODEL_AT);
        put_word(ENT_T - 16, ID_AT);
        set(ENT, world_obj::vtable, ENT_T);
        put_word(ENT + MODEL_AT + 8, NODE);
        set(ENT, controllable::components, HOST);
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        for (u32 i = 0; i < 9; ++i) put_float(ENT + vehicle::orientation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        entry::game_delta.set(0.25f);
        entry::flyer_ramp_top.set(1.0f);
        entry::flyer_ramp_bottom.set(0.0f);
        entry::flyer_height_a.set(100.0f);
        entry::flyer_height_b.set(0.5f);
        entry::flyer_height_c.set(1.0f);
        entry::sim_world_step_scale.set(1.0f);
        entry::session_state.set(2);
        set(HANDLE, simhandle::body, BODY);
        for (u32 at = 884; at < 916; at += 4) put_word(ENT + at, 0xFFFFFFFFu);  // no voices, as construction leaves them
        set(ENT, vehicle::voice_900, 2);  // but event slot 0 holds one

        // Every step runs for real and shows itself by the methods it asks or the callees it
        // reaches: the region scan asks slot 116 whether the craft scans, the levelling delay
        // asks slot 56 for the occupant, the engine effects' level asks slot 644 for the speed
        // band, each steering step slot 348 for the target, the impact step slot 716 for the
        // threshold; the toggle starts its layer animation (the clip registry holds no clip, so
        // the request ends there) and the voice factor sets each voice's factor. The tone, the
        // point effects, the notice and both sound steps run too: the craft has no model, is in
        // no region and wants no engine sound, and its event slot 0 holds voice 2, so that the
        // event sound's step shows by moving that voice to the craft's position, which it reads
        // through slot 316. The contacts step walks the body's contact list (empty unless a case
        // fills it).
        use_real_heap();
        // The sound manager's voices as its start-up leaves them, and the image's voice factors.
        index_stack_give_back_put();
        put_float(entry::sound_voice_unit.addr, 1.0f);
        gcall<entry::sound_voices_init>(ctx);
        put_float(entry::flyer_voice_factor_a.addr, VOICE_FACTOR_WATCHED);
        put_float(entry::flyer_voice_factor_b.addr, VOICE_FACTOR);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);  // the object tables, as the start-up makes them
    }
    void run() {
        g_log.clear();
        gcall<entry::flyer_update_dispatch>(ctx, ENT);
    }
    bool ran(const std::string& s) { return std::find(g_log.begin(), g_log.end(), s) != g_log.end(); }
    void local() { set(ENT, controllable::control_flags, controllable::LOCAL_CONTROL); }
};

// "316" in the middle: the event sound's step asks for the craft's position (the engine sound's
// step, with no engine sound wanted, asks nothing); "348": the tracking step asks for the
// target. The toggle (the craft has the two-state animation and nothing asks it off, so it is
// switched on) asks nothing the test sees.
const std::vector<std::string> SERVICE = {"effects level", "316", "348"};
// "56": the levelling delay asks who sits in the craft, between the pitch and the roll turns.
const std::vector<std::string> FLIGHT = {"turn", "turn", "56", "turn", "cruise"};

TEST_F(FlyerFrameTest, AFreeLocalCraftPullsTheBodyFliesAndPushesItBackInOrder) {
    local();
    set(ENT, world_obj::sim_handle, HANDLE);
    set(ENT, vehicle::flags, TOGGLE_PRESENT);
    set(ENT, flyer::aim_offset_x, 3.0f);  // tracking nothing: the aim offsets go to 0
    set(ENT, flyer::aim_offset_y, -2.0f);
    put_float(ENT + vehicle::local_velocity + 8, 0.0f);
    run();
    std::vector<std::string> want = {"116", "316"};
    want.insert(want.end(), SERVICE.begin(), SERVICE.end());
    want.insert(want.end(), FLIGHT.begin(), FLIGHT.end());
    // The voice factor step reads the speed band too (the engine sound's target volume).
    for (const char* s : {"effects level", "680", "vehicle_base_update"}) want.push_back(s);
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(get(ENT, flyer::aim_offset_x), 0.0f);
    EXPECT_EQ(get(ENT, flyer::aim_offset_y), 0.0f);
    EXPECT_NE(get(ENT, flyer::flags) & TOGGLE_ON, 0u);
    // Only the voice the craft holds takes the factor, the one the step published.
    EXPECT_EQ(entry::voice_scale_starfighter.get(), VOICE_FACTOR);
    for (u32 h : {0u, 1u, 3u}) EXPECT_EQ(voice_scale(h), 1.0f) << "voice " << h;
    EXPECT_EQ(voice_scale(CRAFT_VOICE), VOICE_FACTOR);
    // A remote craft takes its whole transform from the body and never flies.
    set(ENT, controllable::control_flags, 0u);
    run();
    EXPECT_TRUE(ran("368"));
    EXPECT_FALSE(ran("cruise"));
}

TEST_F(FlyerFrameTest, ARunningClipHoldOrStopKeepsTheFlightStepsOffButNotTheServiceSteps) {
    struct Case {
        const char* what;
        u32 driven, held, stop, component;
    };
    for (const Case& k : {Case{"clip running", 0x8, 0, 0, 1}, Case{"held", 0, 0x8, 0, 0}, Case{"stopped", 0, 0, 1, 0}}) {
        SCOPED_TRACE(k.what);
        local();
        set(ENT, vehicle::flags, k.driven | TOGGLE_PRESENT);
        set(ENT, flyer::flags, 0u);  // the toggle is off: the service step switches it on
        set(ENT, vehicle::flags_b, k.held);
        entry::draw_override.set(u8(k.stop));
        set(HOST, compholder::current, k.component ? COMPONENT : 0u);  // the holder runs a component or none
        set(ENT, world_obj::sim_handle, HANDLE);
        put_float(BODY + simbody::step_velocity, 5.0f);
        put_float(POS, 7.0f);
        run();
        EXPECT_FALSE(ran("cruise"));
        EXPECT_TRUE(ran("316"));
        // The engine effects follow the speed only while no component runs, and the stop byte
        // (the input hold) gives them level 0 without asking the speed band.
        EXPECT_EQ(ran("effects level"), k.component == 0 && k.stop == 0);
        EXPECT_TRUE(ran("vehicle_base_update"));
        if (k.component) {
            EXPECT_EQ(rdf(ENT + vehicle::position_copy), 7.0f) << "the pose follows the component";
        }
        EXPECT_EQ(rdf(BODY + simbody::step_velocity), k.stop ? 0.0f : 5.0f);
    }
    // Not stopped, but the session is not running: the body still stops.
    entry::draw_override.set(0);
    entry::session_state.set(1);
    put_float(BODY + simbody::step_velocity, 5.0f);
    run();
    EXPECT_EQ(rdf(BODY + simbody::step_velocity), 0.0f);
}

// The aim bit runs both steering steps before the flight, yaw first: each clears its axis and
// asks for the target (none here, so the axes stay 0). A craft that reports while its ramp runs
// takes an impact of nothing, which asks the class's threshold; an overturned craft whose
// running component watches for that ends the component's say on its first body contact.
TEST_F(FlyerFrameTest, TheAimBitSteersTheReportBitImpactsAndTheContactsSeeAnOverturn) {
    constexpr u32 AIMING = 0x20, REPORTS = 0x1, OVERTURN_ACTION = 0x409B8404u, TOUCH = S + 0x7A00;
    local();
    set(ENT, world_obj::sim_handle, HANDLE);
    set(ENT, vehicle::flags, AIMING);
    put_float(ENT + 736, 0.5f);
    put_float(ENT + 740, -0.5f);
    run();
    const auto at = [&](const char* s) { return std::find(g_log.begin(), g_log.end(), s) - g_log.begin(); };
    // The tracking step asks once; each steering step twice (the test, then the look-up), after
    // the service steps and before the flight's turns.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "348"), 5);
    EXPECT_EQ(std::count(g_log.begin() + at("cruise"), g_log.end(), "348"), 0);
    EXPECT_EQ(std::count(g_log.begin() + at("turn"), g_log.end(), "348"), 0) << "the steering runs before the flight";
    EXPECT_EQ(rdf(ENT + 736), 0.0f);
    EXPECT_EQ(rdf(ENT + 740), 0.0f);
    EXPECT_FALSE(ran("impact"));

    set(ENT, vehicle::flags, 0u);
    set(ENT, vehicle::flags_c, REPORTS);
    run();
    EXPECT_FALSE(ran("impact")) << "not while the ramp's method says no";
    g_ramp_running = 1;
    run();
    EXPECT_LT(at("680"), at("impact"));
    EXPECT_LT(at("impact"), at("vehicle_base_update"));

    set(ENT, vehicle::flags_c, 0u);
    set(HOST, compholder::current, COMPONENT);
    set(COMPONENT, action_comp::vtable, ENT_T);  // its may-leave method (slot 60) says no
    set(COMPONENT, action_comp::id, OVERTURN_ACTION);
    set(BODY, simbody::body_touches, TOUCH);
    put_float(entry::overturn_probe_length.addr, 1.0f);  // the image's probe: upright counts as overturned here
    put_float(entry::overturn_probe_offset.addr, -1.0f);
    put_float(entry::overturn_tolerance.addr, 0.5f);
    run();
    EXPECT_NE(get(ENT, vehicle::flags) & vehicle::FOUND_OVERTURNED, 0u);
    EXPECT_EQ(get(HOST, compholder::current), COMPONENT) << "the component may stay";
}

TEST_F(FlyerFrameTest, TheRampStaysInItsRangeAndWaitsForItsMethod) {
    set(ENT, flyer::ramp, 0.5f);
    run();
    EXPECT_EQ(get(ENT, flyer::ramp), 0.5f) << "not while the method says no";
    g_ramp_running = 1;
    set(ENT, flyer::flags, 0x4u);
    for (const float want : {0.75f, 1.0f, 1.0f}) {
        run();
        EXPECT_EQ(get(ENT, flyer::ramp), want);
    }
    set(ENT, flyer::flags, 0u);
    for (const float want : {0.75f, 0.5f, 0.25f, 0.0f, 0.0f}) {
        run();
        EXPECT_EQ(get(ENT, flyer::ramp), want);
    }
}

TEST_F(FlyerFrameTest, TheHeightFactorIsFullLowAndNoneHigh) {
    struct Case {
        float y, want;
    };
    // (A*B)^2 = 2500, A^2 = 10000: below 50 the full factor, at 100 and above none.
    for (const Case& k : {Case{10.0f, 1.0f}, Case{50.0f, 1.0f}, Case{100.0f, 0.0f}, Case{200.0f, 0.0f}}) {
        put_float(ENT + vehicle::position_copy + 4, k.y);
        run();
        EXPECT_EQ(get(ENT, vehicle::float996), k.want) << k.y;
    }
}

}  // namespace
}  // namespace entities_flyer_update_unit_test
