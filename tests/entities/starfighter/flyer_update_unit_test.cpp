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
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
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
    }
}

std::map<u32, std::string> g_names;
// The voice factor step calls nothing the test sees: the factor it leaves in the craft's voice
// is noted when the contacts step, the next one, starts.
void noted(CpuContext&, u32 entry) {
    if (g_names[entry] == "vehicle_contacts_step" && voice_scale(CRAFT_VOICE) == VOICE_FACTOR) g_log.push_back("voice factor");
    g_log.push_back(g_names[entry]);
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

        // The steps not built yet note their name; the built ones run and show themselves by
        // the methods they ask (the region scan asks slot 116 whether the craft scans, the
        // levelling delay asks slot 56 for the occupant) or by the unbuilt callees they reach
        // (the toggle starts a layer animation, the voice factor sets each voice's factor).
        // The tone, the point effects, the notice and both sound steps run for real too: the
        // craft has no model, is in no region and wants no engine sound, and its event slot 0
        // holds voice 2, so that the event sound's step shows by moving that voice to the
        // craft's position, which it reads through slot 316.
        g_names.clear();
        for (const auto& [name, addr] :
             std::vector<std::pair<const char*, u32>>{{"vehicle_effects_step", entry::vehicle_effects_step.addr},
                                                      {"vehicle_aim_step_a", entry::vehicle_aim_step_a.addr},
                                                      {"vehicle_aim_step_b", entry::vehicle_aim_step_b.addr},
                                                      {"vehicle_contacts_step", entry::vehicle_contacts_step.addr},
                                                      {"vehicle_send_809e", entry::vehicle_send_809e.addr}}) {
            g_names[addr] = name;
            stand_in_placeholder(name, noted);
        }
        stand_in_placeholder("vehicle_layer_anim_play", [](CpuContext&, u32) { g_log.push_back("toggle"); });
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
// step, with no engine sound wanted, asks nothing); "toggle": the craft has the two-state
// animation and nothing asks it off, so it is switched on.
const std::vector<std::string> SERVICE = {"vehicle_effects_step", "316", "toggle"};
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
    for (const char* s : {"voice factor", "vehicle_contacts_step", "680", "vehicle_base_update"}) want.push_back(s);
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
        for (const auto& s : SERVICE) EXPECT_TRUE(ran(s)) << s;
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
