// The landing watch and the jump on a soldier laid out as the class is, with a simulation body
// of its own: the quiet-frame count (two quiet samples finish, a large change resets, no time
// passing changes nothing, a soldier steered elsewhere is not sampled, a missing body answers 0
// without the base step), and the jump's start test, its one push per enter and its defaults.
// The component base runs for real: its enter takes the timers and clears the finished mark, its
// step (the jump always looks on) asks the class for a successor, its done test answers for a
// finished component. The jump's class table is the image's, with test functions at the
// inherited words not known here.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/components/entries.h"
#include "game/engine/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/landing_watch.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/entities/components/action_component_base.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/support/image_table.h"

namespace entities_landing_jump_unit_test {
namespace {
using namespace soldier_action_test;
namespace sa = soldier_action;
namespace lw = landing_watch;

constexpr u32 COMP = 0x09506000u, HANDLE = 0x09507000u, BODY = 0x09507100u;
constexpr u32 MAPPING = 0x09508000u, MVT = 0x09508100u, FN_CHANNEL = 0x09508200u;
constexpr u32 FN_BLOCKS = FN + 0x40, FN_ALLOWS = FN + 0x50;
constexpr u32 FN_POS = FN + 0x60, FN_ROT = FN + 0x70, FN_NO = FN + 0x90, FN_NEXT = FN + 0xA0;
constexpr u32 PLACE = 0x0950A000u, TURN = 0x0950A100u;
constexpr float TIMER = 10.0f;  // what the base's enter gives both timers

std::vector<std::string> g_log;
u32 g_blocks = 0, g_allows = 1;
float g_channel = 1.0f;

class LandingJump : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        g_log.clear();
        g_blocks = 0, g_allows = 1, g_channel = 1.0f;
        // The soldier's place and turn, which the base's enter takes.
        guest_fill(PLACE, 0, 12);
        guest_fill(TURN, 0, 36);
        for (u32 i = 0; i < 3; ++i) wrf(TURN + 16 * i, 1.0f);
        slot(controllable::vslot::position, FN_POS, [](CpuContext& c, u32) { c.v0() = PLACE; });
        slot(controllable::vslot::rotation, FN_ROT, [](CpuContext& c, u32) { c.v0() = TURN; });
        // The jump's class table: the inherited queries the base asks (done, follows its clip, a
        // pending action) answer 0, and the successor query notes the base's step and names none.
        register_double(FN_NO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_NEXT, [](CpuContext& c, u32) {
            g_log.push_back("base step");
            c.v0() = 0;
        });
        u32 words[30] = {};
        for (const VOff q : {acomp::vslot::is_done, acomp::vslot::follows_animation, acomp::vslot::has_pending_action})
            words[q.bytes / 4] = FN_NO;
        words[acomp::vslot::next_component.bytes / 4] = FN_NEXT;
        image_table_put(entry::jump_action_vtable, words, 30);
        for (const GuestVar<float>* timer : {&entry::component_idle_on_entry, &entry::component_duration_on_entry})
            timer->set(TIMER);  // stand in for the image's values
        entry::component_turn_full.set(1.0f);
        entry::component_turn_slack.set(0.001f);
        slot(276_vb, FN_BLOCKS, [](CpuContext& c, u32) { c.v0() = g_blocks; });
        slot(644_vb, FN_ALLOWS, [](CpuContext& c, u32) { c.v0() = g_allows; });
        // The soldier's input mapping answers channel 10 only.
        put_word(MAPPING, MVT);
        put_word(MVT + 16, FN_CHANNEL);
        register_double(FN_CHANNEL, [](CpuContext& c, u32) { c.setf(0, c.a1() == 10 ? g_channel : 0.0f); });
        set(SOL, controllable::input_mapping, MAPPING);
        set(SOL, controllable::control_flags, controllable::LOCAL_CONTROL);
        // A body whose height the test sets.
        guest_fill(HANDLE, 0, simhandle::size);
        guest_fill(BODY, 0, 0x200);
        set(HANDLE, simhandle::body, BODY);
        // The soldier drives the body through its world object part.
        body(HANDLE);
        entry::sim_world_step_scale.set(1.0f);
        entry::landing_watch_threshold.set(0.1f);
        entry::jump_strength_default.set(2.0f);
        entry::game_delta.set(0.02f);
        guest_fill(COMP, 0, lw::size);
        gcall<entry::jump_action_init>(ctx, COMP, SET);
        // Started: a component stays finished from its construction until the base enters it.
        EXPECT_EQ(gcall<entry::component_enter>(ctx, COMP), 1u);
        EXPECT_EQ(get(COMP, acomp::flags) & acomp::FINISHED, 0u);
    }
    static float timer() { return get(COMP, acomp::idle_timer); }
    static void finished(bool on) {
        set(COMP, acomp::flags, on ? get(COMP, acomp::flags) | acomp::FINISHED : get(COMP, acomp::flags) & ~acomp::FINISHED);
    }
    static void body(u32 handle) { set(SOL, world_obj::sim_handle, handle); }
    static void height(float y) { wrf(BODY + simbody::origin + 4, y); }
    u32 update() { return gcall<entry::landing_watch_update>(ctx, COMP); }
    u32 done() { return gcall<entry::landing_watch_is_done>(ctx, COMP); }
};

TEST_F(LandingJump, TheJumpsConstructorOnTheLandingWatch) {
    // The flags the landing watch's constructor leaves (the component base starts them afresh),
    // then the jump's own changes to them.
    constexpr u32 WATCH = 0x09509000u;
    guest_fill(WATCH, 0xEE, lw::size);
    gcall<entry::landing_watch_action_init>(ctx, WATCH, SET, 0x0031F42Eu);
    const u32 base = get(WATCH, sa::flags);
    guest_fill(COMP, 0xEE, lw::size);
    gcall<entry::jump_action_init>(ctx, COMP, SET);
    EXPECT_EQ(get(COMP, sa::vtable), u32{entry::jump_action_vtable});
    EXPECT_EQ(get(COMP, sa::id), 0x0031F42Eu);
    EXPECT_EQ(get(COMP, sa::owner), SET);
    EXPECT_EQ(get(COMP, sa::code), 10);
    EXPECT_EQ(get(COMP, sa::flags), (base & ~0x10008u) | 0x28014u) << "bits 0x10008 off, 0x28014 on, the rest the base's";
    EXPECT_EQ(get(COMP, lw::sampled), 0u);
    EXPECT_EQ(get(COMP, lw::last_height) + get(COMP, lw::quiet_frames) + get(COMP, lw::word172), 0.0f);
    gcall<entry::landing_watch_action_init>(ctx, COMP, SET, 0x55u);
    EXPECT_EQ(get(COMP, sa::vtable), u32{entry::landing_watch_vtable});
}

TEST_F(LandingJump, TwoQuietSamplesFinishAndALargeChangeResets) {
    struct Step {
        float y, dt;
        u32 quiet;
        u32 done;
    };
    const Step steps[] = {
        {5.0f, 0.02f, 0, 0},   // the first sample
        {4.95f, 0.02f, 1, 0},  // quiet
        {3.0f, 0.02f, 0, 0},   // a fall resets
        {2.0f, 0.0f, 0, 0},    // no time passes: nothing sampled
        {3.05f, 0.02f, 1, 0},  // quiet against the last sampled height
        {3.0f, 0.02f, 2, 1},   // at rest
    };
    for (const Step& s : steps) {
        height(s.y);
        entry::game_delta.set(s.dt);
        g_log.clear();
        // The base's step finds no successor and keeps the unfinished jump running.
        EXPECT_EQ(update(), COMP);
        EXPECT_EQ(g_log, std::vector<std::string>{"base step"});
        EXPECT_EQ(get(COMP, lw::quiet_frames), s.quiet) << s.y;
        EXPECT_EQ(done(), s.done) << s.y;
    }
    // Below two quiet frames the base decides: a finished component is done.
    set(COMP, lw::quiet_frames, 1u);
    finished(true);
    EXPECT_EQ(done(), 1u) << "below two quiet frames the base decides";
    finished(false);
    EXPECT_EQ(done(), 0u);
    set(COMP, acomp::idle_timer, 0.5f);
    // A new activation forgets the last sample: the next one starts the count afresh, and the
    // base's enter gives the timers their start again.
    EXPECT_EQ(gcall<entry::landing_watch_enter>(ctx, COMP, 0x77u), 1u);
    EXPECT_EQ(timer(), TIMER);
    height(9.0f);
    update();
    EXPECT_EQ(get(COMP, lw::quiet_frames), 0u);
    EXPECT_EQ(get(COMP, lw::last_height), 9.0f);
}

TEST_F(LandingJump, OnlyALocalSoldierWithABodyIsSampled) {
    height(1.0f);
    set(SOL, controllable::control_flags, 0u);
    EXPECT_EQ(update(), COMP);
    EXPECT_EQ(get(COMP, lw::sampled), 0u) << "steered elsewhere: not sampled";
    EXPECT_EQ(g_log, std::vector<std::string>{"base step"});
    set(SOL, controllable::control_flags, controllable::LOCAL_CONTROL);
    body(0);
    g_log.clear();
    EXPECT_EQ(update(), 0u);
    EXPECT_TRUE(g_log.empty()) << "no body: no base step either";
    removing(true);
    EXPECT_EQ(update(), COMP) << "a leaving soldier is no entity: the base step runs";
    EXPECT_EQ(g_log, std::vector<std::string>{"base step"});
}

TEST_F(LandingJump, TheJumpStartsOnAnyChannelValueButRestWhenTheTestsAllow) {
    struct Case {
        const char* what;
        float channel;
        u32 blocks, allows, alive;
        bool mapping, removing;
        u32 want;
    };
    const Case cases[] = {
        {"pressed", 1.0f, 0, 1, 1, true, false, 1},
        {"pulled the other way", -0.5f, 0, 1, 1, true, false, 1},
        {"at rest", 0.0f, 0, 1, 1, true, false, 0},
        {"blocked by the soldier", 1.0f, 1, 1, 1, true, false, 0},
        {"not allowed by the soldier", 1.0f, 0, 0, 1, true, false, 0},
        {"no input mapping", 1.0f, 0, 1, 1, false, false, 0},
        {"the base guard refuses", 1.0f, 0, 1, 0, true, false, 0},
        {"a leaving soldier", 1.0f, 0, 1, 1, true, true, 0},
    };
    for (const Case& c : cases) {
        g_channel = c.channel, g_blocks = c.blocks, g_allows = c.allows;
        set(SOL, soldier::health, c.alive != 0 ? 100.0f : 0.0f);  // the owner's life decides
        set(SOL, controllable::input_mapping, c.mapping ? MAPPING : 0u);
        removing(c.removing);
        EXPECT_EQ(gcall<entry::jump_can_start>(ctx, COMP), c.want) << c.what;
    }
}

TEST_F(LandingJump, EachEnterPushesTheBodyOnce) {
    wrf(SOL + soldier::scales + 12, 1.5f);
    set(SOL, soldier::state_flags, 0x2001u);
    set(COMP, lw::sampled, u8{1});
    finished(true);
    set(COMP, acomp::idle_timer, 0.5f);
    EXPECT_EQ(gcall<entry::jump_enter>(ctx, COMP, 0u), 1u);
    EXPECT_EQ(get(COMP, acomp::flags) & acomp::FINISHED, 0u) << "the base's enter ran";
    EXPECT_EQ(get(COMP, acomp::idle_timer), TIMER);
    EXPECT_EQ(get(SOL, soldier::state_flags), 0x0001u);
    EXPECT_EQ(get(COMP, lw::sampled), 0u);
    // No definition is registered: the image's default strength, times the soldier's scale.
    EXPECT_EQ(rdf(BODY + simbody::step_velocity + 4), -3.0f);
    for (u32 frame = 0; frame < 3; ++frame) update();
    EXPECT_EQ(rdf(BODY + simbody::step_velocity + 4), -3.0f) << "the frames do not push";
    gcall<entry::jump_enter>(ctx, COMP, 0u);
    EXPECT_EQ(rdf(BODY + simbody::step_velocity + 4), -6.0f);
    // Started from another machine's record: no push.
    gcall<entry::jump_enter>(ctx, COMP, 0x1234u);
    EXPECT_EQ(rdf(BODY + simbody::step_velocity + 4), -6.0f);
    // Without a body the jump still enters.
    body(0);
    finished(true);
    EXPECT_EQ(gcall<entry::jump_enter>(ctx, COMP, 0u), 1u);
    EXPECT_EQ(get(COMP, acomp::flags) & acomp::FINISHED, 0u);
}

}  // namespace
}  // namespace entities_landing_jump_unit_test
