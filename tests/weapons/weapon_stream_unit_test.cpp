// One frame of a stream weapon: the paused clock, the heat, and the damage the emitter's trace
// leads to (an object's, or a side object's that the hit's flags name), read as the host
// receives it.
#include <gtest/gtest.h>
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/replicated/objectives/side_object.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"
#include "tests/weapons/weapon_rays.h"

namespace weapons_weapon_stream_unit_test {
namespace {
using namespace weapon;
using namespace weapon_rays;
// EMITTER_KEY is the only key SetUp files an emitter under, so a model_child of 9 finds one and
// any other key does not. DEFINITION comes back as word 0 of the damage messages.
constexpr u32 EMITTER_KEY = 9, DEFINITION = 0xDEFu, LOOP = 0x55u;
// These values are exact in binary, so the tests can compare floats for equality: a frame on a
// soldier gives 0.5 * 6 = 3, on anything else 0.5 * 10 = 5.
constexpr float DT = 0.5f, PER_SOLDIER = 6.0f, PER_OTHER = 10.0f;

class WeaponStream : public ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        messages_open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        emitter_put(CARRIER, EMITTER_KEY, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        weapon_test::ready_weapon(W, CARRIER, 0x11u);
        set(W, model_child, (i32)EMITTER_KEY);
        set(W, definition_key, DEFINITION);
        set(W, damage_soldier, PER_SOLDIER);
        set(W, damage_other, PER_OTHER);
        set(W, loop_sound, LOOP);
        set(W, loop_voice, -1);
        set(W, counter, 3);
        entry::game_delta.set(DT);
        entry::time_scale.set(1.0f);
        entry::paused.set(0);
        // Only an id filed in this table earns the soldier rate; the damage test uses the unfiled
        // id 78 to get the other rate.
        id_table_insert(ctx, entry::render_object_table, TARGET, Flavour::id_vbase);
        obj(TARGET).team = 2;
    }
    // Messages and sounds are cleared first, so a test reads those of this frame alone. g_traces
    // is not cleared here and runs on from step to step.
    void step() {
        g_sent.clear();
        log_clear();
        gcall<entry::weapon_stream_step>(ctx, W);
    }
};

TEST_F(WeaponStream, PausedOrStoppedClockDoesNothing) {
    set(W, heat_per_use, 2.0f);
    // Each pass stops the clock by one means only: first the pause flag with a scale of 1, then a
    // scale of 0 without the pause. Either must be enough by itself.
    for (const bool paused : {true, false}) {
        entry::paused.set(paused ? 1 : 0);
        entry::time_scale.set(paused ? 1.0f : 0.0f);
        step();
        EXPECT_TRUE(sounds_played().empty()) << "no loop sound";
        EXPECT_EQ(g_traces, 0u);
        EXPECT_EQ(get(W, heat), 0.0f);
        EXPECT_EQ(get(W, counter), 3);
    }
}

TEST_F(WeaponStream, LoopSoundAndHeat) {
    set(W, heat_per_use, 2.0f);
    step();
    EXPECT_EQ(sounds_played(), std::vector<u32>{LOOP});
    EXPECT_EQ(get(W, heat), 2.0f * DT);
    EXPECT_NE(get(W, flags) & HEATED, 0u);
    EXPECT_EQ(get(W, counter), 2);
    // Elsewhere no heat is added.
    set(W, flags, get(W, flags) & ~(LOCAL | HEATED));
    step();
    // The first step left 2 * 0.5 = 1; without LOCAL the second neither adds to it nor takes from
    // it.
    EXPECT_EQ(get(W, heat), 2.0f * DT);
    EXPECT_EQ(get(W, flags) & HEATED, 0u);
}

TEST_F(WeaponStream, DamageByWhatTheTraceHits) {
    struct Case {
        const char* what;
        u32 hit_id, target_team;
        u8 same_team_switch;
        bool local;
        bool sent;
        float amount;
        // The counter starts each case at 3. It drops to 2 even when no damage is sent, except
        // when the hit is spared for its team: then it stays at 3.
        i32 counter_after;
    } cases[] = {
        {"a soldier", TARGET_ID, 2, 0, true, true, DT * PER_SOLDIER, 2},
        {"an id the table does not know", 78, 2, 0, true, true, DT * PER_OTHER, 2},
        {"the trace's own 999 is still sent to", 999, 2, 0, true, true, DT * PER_OTHER, 2},
        {"the carrier's own team is spared", TARGET_ID, 1, 0, true, false, 0.0f, 3},
        {"unless the switch is on", TARGET_ID, 1, 1, true, true, DT * PER_SOLDIER, 2},
        {"elsewhere no damage, the counter steps", TARGET_ID, 2, 0, false, false, 0.0f, 2},
        {"hit id 0 without a side hit", 0, 2, 0, true, false, 0.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_trace.hit_id = c.hit_id;
        // The two words differ so that a swap would show: the message carries B at +16, before A
        // at +20.
        g_trace.word_a = 21;
        g_trace.word_b = 22;
        obj(TARGET).team = c.target_team;
        entry::option_switch_a.set(c.same_team_switch);
        set(W, flags, c.local ? get(W, flags) | LOCAL : get(W, flags) & ~LOCAL);
        set(W, counter, 3);
        step();
        EXPECT_EQ(g_traces > 0, true);
        const auto sent = sent_of(weapon_msg::KIND_DAMAGE);
        // An assertion rather than an expectation, because sent[0] is read next and must exist.
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            const Sent& s = sent[0];
            EXPECT_EQ(s.route, c.hit_id);
            EXPECT_EQ(s.id, CARRIER_ID);
            EXPECT_EQ(s.bits & netmsg::BIT_RELIABLE, 0u);
            EXPECT_EQ(s.word(0), DEFINITION);
            EXPECT_EQ(s.word(4), CARRIER_ID);
            EXPECT_EQ(s.word(8), 5u);
            EXPECT_EQ(s.f(12), c.amount);
            EXPECT_EQ(s.word(16), 22u) << "word B";
            EXPECT_EQ(s.word(20), 21u) << "word A";
            EXPECT_EQ(s.word(24), 0u);
            EXPECT_EQ(s.word(28), 0u);
        }
        EXPECT_EQ(get(W, counter), c.counter_after);
    }
}

// The side object of side 1: its own test class, whose slot +48 answers `g_side_value`, filed in
// the side objects' table that the statics build and the flag search walks.
constexpr u32 SIDE = ENTITIES, SIDE_VT = S + 0x18000, SIDE_FN = S + 0x19000, SIDE_ID = 300;
float g_side_value = 1.0f;
// The slot called is the entry address less SIDE_FN. Slot +48 answers in float register 0; every
// other slot just returns 0.
void side_method(CpuContext& c, u32 e) {
    c.v0() = 0;
    if (e - SIDE_FN == 48) c.setf(0, g_side_value);
}

TEST_F(WeaponStream, ASideHitIsReportedFromEveryMachine) {
    image_data_stand_in(entry::side_object_descriptor);
    // This has to run before the insert below, since it builds the table that SIDE is filed in.
    gcall<entry::side_object_statics_ctor>(ctx);
    weapon_test::carrier_put(SIDE, SIDE_VT, SIDE_FN, ID_AT, side_method, [this](u32 at, GuestFn fn) { register_double(at, fn); });
    set(SIDE + ID_AT, oroot::id, SIDE_ID);
    set(SIDE, sideobj::side, 1u);
    id_table_insert(ctx, entry::side_object_table, SIDE, Flavour::id_vbase);
    struct Case {
        const char* what;
        bool local;
        u8 hit;
        // Bit 0x100 names side 1, the only side with an object here. 0x300 adds the bit of side 0
        // and must still reach it, while 0x200 alone finds nothing.
        u16 flags;
        float life, value;
        bool sent;
    } cases[] = {
        {"steered here", true, 1, 0x100, 1.0f, 1.0f, true},
        {"steered elsewhere, reported all the same", false, 1, 0x300, 1.0f, 1.0f, true},
        {"a side object without life", true, 1, 0x100, 0.0f, 1.0f, false},
        {"its value is not above 0", false, 1, 0x100, 1.0f, 0.0f, false},
        {"no side object of side 0", true, 1, 0x200, 1.0f, 1.0f, false},
        {"flags that name no side", true, 1, 0x400, 1.0f, 1.0f, false},
        {"the trace hit nothing", true, 0, 0x100, 1.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With hit id 0 the ordinary damage path sends nothing, so whatever is sent comes from the
        // side hit.
        g_trace.hit_id = 0;
        g_trace.hit = c.hit;
        g_trace.flags = c.flags;
        wrf(SIDE + ID_AT + 84, c.life);
        g_side_value = c.value;
        set(W, flags, c.local ? get(W, flags) | LOCAL : get(W, flags) & ~LOCAL);
        set(W, counter, 3);
        step();
        EXPECT_TRUE(sent_of(weapon_msg::KIND_DAMAGE).empty());
        // The side report has a message kind of its own and is routed to the side object's id.
        const auto sent = sent_of(0x8032);
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            const Sent& s = sent[0];
            EXPECT_EQ(s.route, SIDE_ID);
            EXPECT_EQ(s.id, CARRIER_ID);
            EXPECT_EQ(s.bits & netmsg::BIT_RELIABLE, 0u);
            EXPECT_EQ(s.word(0), DEFINITION);
            EXPECT_EQ(s.word(4), CARRIER_ID);
            EXPECT_EQ(s.word(8), 5u);
            EXPECT_EQ(s.f(12), PER_OTHER) << "the whole rate, not scaled by the frame";
            // Both trace words are all ones here, unlike in an ordinary damage message.
            EXPECT_EQ(s.word(16), 0xFFFFFFFFu);
            EXPECT_EQ(s.word(20), 0xFFFFFFFFu);
            EXPECT_EQ(s.word(24), 0u);
            EXPECT_EQ(s.word(28), 0u);
        }
        // The counter steps from 3 to 2 in every case, reported or not, steered here or elsewhere.
        EXPECT_EQ(get(W, counter), 2);
    }
    gcall<entry::side_object_statics_dtor>(ctx);
}

TEST_F(WeaponStream, NoEmitterOnlyStepsTheCounter) {
    // Neither key is EMITTER_KEY, so both the negative key and the unfiled one end the step before
    // any trace.
    for (const i32 key : {-1, 4}) {
        set(W, model_child, key);
        // The trace is primed with a valid target, so a step that wrongly went on would send a
        // message.
        g_trace.hit_id = TARGET_ID;
        g_traces = 0;
        set(W, counter, 1);
        step();
        EXPECT_EQ(g_traces, 0u) << key;
        EXPECT_TRUE(g_sent.empty());
        EXPECT_EQ(get(W, counter), 0);
    }
    // A trace that answers 0 ends there too.
    set(W, model_child, (i32)EMITTER_KEY);
    // The emitter is found again and the target id is still set, so the answer of 0 alone keeps
    // the damage back; g_traces goes from 0 to 1.
    g_trace.answer = 0;
    step();
    EXPECT_EQ(g_traces, 1u);
    EXPECT_TRUE(g_sent.empty());
}
}  // namespace
}  // namespace weapons_weapon_stream_unit_test
