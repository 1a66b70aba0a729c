// The level timer on the saved objects' fixture: its expiry (repeating and single), the frame step
// through the event slots' evaluation with the timer's own table words bound by the start-up, the
// six message kinds, its level record of each version read by its creation routine, the record
// form its serialise writes, and its saved stream. The timer's outcome and second condition are
// the image's words of routines not built here: doubles at code addresses the test hands out.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/sequence_objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/kernel_harness.h"

namespace sequence_objects_timer_unit_test {
namespace {
using namespace saved_test;
constexpr u32 ID = 150000;
constexpr u32 PERIOD = 68, REMAINING = 72, FLAGS = 76;
constexpr u32 REPEAT = 1, HOLD = 2;
constexpr u32 OUTCOME_A = test_entry(90), CONDITION_B = test_entry(91), PAYLOAD = RAW + 0x900;

class Timer : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        register_double(OUTCOME_A, [](CpuContext&, u32) { g_log.push_back("outcome a"); });
        register_double(CONDITION_B, [](CpuContext& c, u32) { c.v0() = 0; });
        image_table_put(entry::timer_vtable, {entry::timer_dtor, entry::timer_dtor_delete, 0u, entry::timer_handle_message});
        image_table_put(entry::timer_vtable + 0x7C, {OUTCOME_A});
        image_table_put(entry::timer_vtable + 0x88, {entry::timer_expired, CONDITION_B, entry::timer_reload});
    }
    void TearDown() override {
        if (made_) gcall<entry::timer_dtor>(ctx, OBJ);
        SavedFixture::TearDown();
    }
    u32 timer(float period, float left, u32 flags, bool running) {
        if (made_) gcall<entry::timer_dtor>(ctx, OBJ);
        made_ = true;
        gcall<entry::timer_ctor>(ctx, OBJ, ID);
        put_float(OBJ + PERIOD, period);
        put_float(OBJ + REMAINING, left);
        put_word(OBJ + FLAGS, flags);
        if (!running) gcall<entry::saved_object_clear_bit3>(ctx, OBJ);
        log_take();
        return OBJ;
    }
    static bool running(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
    // A message of `kind`, with an f32 payload when `with_value`.
    u32 msg(u32 kind, bool with_value, float value = 0.0f) {
        const u32 m = message(kind);
        if (with_value) {
            put_float(PAYLOAD, value);
            set(m, netmsg::payload, PAYLOAD);
            set(m, netmsg::size, 4u);
        }
        return m;
    }
    bool made_ = false;
};

// Expiry: not yet, a repeating round carried over (period 2 at -0.5 gives 1.5, at 0 gives 2), a
// period of 0 expiring every time, and a single timer stopping and winding up again.
TEST_F(Timer, Expiry) {
    struct Case {
        const char* what;
        u32 flags;
        float period, left;
        u32 expired;
        float left_after;
        bool running_after;
    };
    const Case cases[] = {
        {"time left", REPEAT, 2.0f, 0.5f, 0, 0.5f, true},
        {"repeat, overshot by 0.5", REPEAT, 2.0f, -0.5f, 1, 1.5f, true},
        {"repeat, exactly up", REPEAT, 2.0f, 0.0f, 1, 2.0f, true},
        {"repeat, overshot by more than a round", REPEAT, 2.0f, -4.5f, 1, 1.5f, true},
        {"repeat with period 0", REPEAT, 0.0f, 0.0f, 1, 0.0f, true},
        {"single", 0, 3.0f, -0.1f, 1, 3.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 t = timer(c.period, c.left, c.flags, true);
        EXPECT_EQ(gcall<entry::timer_expired>(ctx, t), c.expired);
        EXPECT_FLOAT_EQ(rdf(t + REMAINING), c.left_after);
        EXPECT_EQ(running(t), c.running_after);
    }
    // A repeating period of 0 keeps expiring.
    const u32 t = timer(0.0f, 0.0f, REPEAT, true);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gcall<entry::timer_expired>(ctx, t), 1u);
}

// The frame step: a running timer counts down and, once up, the event slots run outcome a (the
// single timer then stops and is wound up); a stopped one keeps its time; the hold flag waits
// while the hold byte a sequence with cameras raises (`draw_override`) is set.
TEST_F(Timer, StepCountsDownAndEvaluates) {
    struct Case {
        const char* what;
        u32 flags;
        bool running, hold_byte;
        float left_after;
        std::vector<std::string> log;
        bool running_after;
    };
    const Case cases[] = {
        {"counts down", 0, true, false, 0.75f, {}, true},
        {"stopped: no countdown, nothing evaluated", 0, false, false, 1.0f, {}, false},
        {"held while the byte is set", HOLD, true, true, 1.0f, {}, true},
        {"the byte alone holds nothing", 0, true, true, 0.75f, {}, true},
    };
    entry::game_delta.set(0.25f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 t = timer(3.0f, 1.0f, c.flags, c.running);
        entry::draw_override.set(c.hold_byte ? 1 : 0);
        gcall<entry::timer_step>(ctx, t);
        EXPECT_FLOAT_EQ(rdf(t + REMAINING), c.left_after);
        EXPECT_EQ(log_take(), c.log);
        EXPECT_EQ(running(t), c.running_after);
    }
    entry::draw_override.set(0);
    const u32 t = timer(3.0f, 0.1f, 0, true);
    gcall<entry::timer_step>(ctx, t);
    EXPECT_EQ(log_take(), (std::vector<std::string>{"outcome a"})) << "up on this frame";
    EXPECT_FALSE(running(t));
    EXPECT_FLOAT_EQ(rdf(t + REMAINING), 3.0f);
}

// The six kinds, the timed ones without a payload, and what goes to the saved object.
TEST_F(Timer, Messages) {
    struct Case {
        const char* what;
        u32 kind;
        bool with_value;
        float value;
        bool running_before;
        u32 taken;
        float period_after, left_after;
        bool running_after;
    };
    // Every case starts from period 3 with 2 left (1 of 3 run).
    const Case cases[] = {
        {"14: reset and run", 14, false, 0.0f, false, 1, 3.0f, 3.0f, true},
        {"43: elapsed set", 43, true, 0.5f, true, 1, 3.0f, 2.5f, true},
        {"44: new period, time run kept", 44, true, 5.0f, true, 1, 5.0f, 4.0f, true},
        {"46: stop", 46, false, 0.0f, true, 1, 3.0f, 2.0f, false},
        {"47: run", 47, false, 0.0f, false, 1, 3.0f, 2.0f, true},
        {"87: added", 87, true, 0.5f, true, 1, 3.0f, 2.5f, true},
        {"87: below zero stays at zero", 87, true, -5.0f, true, 1, 3.0f, 0.0f, true},
        {"43 without a payload goes to the saved object", 43, false, 0.0f, true, 0, 3.0f, 2.0f, true},
        {"87 without a payload too", 87, false, 0.0f, true, 0, 3.0f, 2.0f, true},
        {"another kind too", 200, false, 0.0f, true, 0, 3.0f, 2.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 t = timer(3.0f, 2.0f, 0, c.running_before);
        EXPECT_EQ(gcall_virtual(ctx, t, 0x0C_vb, msg(c.kind, c.with_value, c.value)), c.taken);
        EXPECT_FLOAT_EQ(rdf(t + PERIOD), c.period_after);
        EXPECT_FLOAT_EQ(rdf(t + REMAINING), c.left_after);
        EXPECT_EQ(running(t), c.running_after);
    }
    // A short payload counts as none; no message is not taken; a timer being removed takes all.
    const u32 t = timer(3.0f, 2.0f, 0, true);
    const u32 m = msg(87, true, 1.0f);
    set(m, netmsg::size, 3u);
    EXPECT_EQ(gcall<entry::timer_handle_message>(ctx, t, m), 0u);
    EXPECT_FLOAT_EQ(rdf(t + REMAINING), 2.0f);
    EXPECT_EQ(gcall<entry::timer_handle_message>(ctx, t, 0u), 0u);
    set(t, oroot::flags, get(t, oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(gcall<entry::timer_handle_message>(ctx, t, msg(46, false)), 1u);
    EXPECT_TRUE(running(t));
    set(t, oroot::flags, get(t, oroot::flags) & ~oroot::REMOVING);
}

// Level records of each version through the creation routine: the fields an older version lacks
// take their defaults; the record form the serialise writes reads back the same and is as long
// as the saved size says.
TEST_F(Timer, RecordsOfEachVersion) {
    struct Case {
        const char* what;
        i32 version;
        std::vector<u32> own;  // the timer's part after the version word
        float left;
        u32 flags;
    };
    const u32 two = 0x40000000u, half = 0x3F000000u;  // 2.0f, 0.5f
    const Case cases[] = {
        {"version 4", 4, {two, half, REPEAT | HOLD}, 0.5f, REPEAT | HOLD},
        {"version 3, flag byte set", 3, {two, half, 7}, 0.5f, REPEAT},
        {"version 3, flag byte clear", 3, {two, half, 0}, 0.5f, 0},
        {"version 2", 2, {two, half}, 0.5f, 0},
        {"version 0: time left is the period", 0, {two}, 2.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The saved object's part (version 2, running) and the event slots' (version 2: four ids).
        raw_words({2u, 1u, 2u, 0x00110010u, 0x00130012u, (u32)c.version});
        u32 at = RAW + 24;
        for (const u32 w : c.own) wr32(at, w), at += 4;
        if (c.version == 3) at -= 3;  // the flags are one byte
        if (made_) gcall<entry::timer_dtor>(ctx, OBJ);
        made_ = true;
        EXPECT_EQ(gcall<entry::placed_object_create_01>(ctx, OBJ, ID, CURSOR), OBJ);
        EXPECT_EQ(rd32(CURSOR), at) << "the whole record and nothing more";
        EXPECT_EQ(get(OBJ, oroot::vtable), entry::timer_vtable);
        EXPECT_EQ(get(OBJ, oroot::flags) & 0xFFFFu, 1u);
        EXPECT_FLOAT_EQ(rdf(OBJ + PERIOD), 2.0f);
        EXPECT_FLOAT_EQ(rdf(OBJ + REMAINING), c.left);
        EXPECT_EQ(rd32(OBJ + FLAGS), c.flags);
        EXPECT_EQ(rd16(OBJ + saved_slots::id_at(3)), 0x13u);
        EXPECT_EQ(rd16(OBJ + saved_slots::id_at(4)), 0xFFFFu);
    }
    // Serialise, then read back into a second timer; at an odd address as well.
    const u32 t = timer(2.5f, 1.25f, REPEAT, true);
    for (u32 i = 0; i < 5; ++i) wr16(t + saved_slots::id_at(i), (u16)(20 + i));
    for (const u32 offset : {0u, 1u}) {
        SCOPED_TRACE(offset);
        raw_words({});
        put_word(CURSOR, RAW + offset);
        gcall<entry::timer_serialise>(ctx, t, CURSOR);
        EXPECT_EQ(rd32(CURSOR) - RAW - offset, gcall<entry::timer_saved_size>(ctx, t));
        put_word(CURSOR, RAW + offset);
        EXPECT_EQ(gcall<entry::placed_object_create_01>(ctx, OBJ2, ID + 1, CURSOR), OBJ2);
        EXPECT_FLOAT_EQ(rdf(OBJ2 + PERIOD), 2.5f);
        EXPECT_FLOAT_EQ(rdf(OBJ2 + REMAINING), 1.25f);
        EXPECT_EQ(rd32(OBJ2 + FLAGS), REPEAT);
        EXPECT_EQ(rd16(OBJ2 + saved_slots::id_at(4)), 24u);
        EXPECT_TRUE(running(OBJ2));
        gcall<entry::timer_dtor>(ctx, OBJ2);
    }
}

// The saved stream: written and read back; an older stream version leaves the fields alone.
TEST_F(Timer, SavedStream) {
    const u32 t = timer(2.5f, 1.25f, REPEAT, false);
    stream_over(0x200);
    gcall<entry::timer_save>(ctx, t, path_test::STREAM);
    const u32 end = stream_position();
    EXPECT_EQ(rd32(path_test::BUF + end - 16), 4u) << "version 4, then the three fields";
    stream_over(end);
    gcall<entry::timer_ctor>(ctx, OBJ2, ID + 1);
    gcall<entry::timer_load>(ctx, OBJ2, path_test::STREAM);
    EXPECT_EQ(stream_position(), end);
    EXPECT_FLOAT_EQ(rdf(OBJ2 + PERIOD), 2.5f);
    EXPECT_FLOAT_EQ(rdf(OBJ2 + REMAINING), 1.25f);
    EXPECT_EQ(rd32(OBJ2 + FLAGS), REPEAT);
    EXPECT_FALSE(running(OBJ2));
    // Version 3: nothing of the timer is read.
    wr32(path_test::BUF + end - 16, 3u);
    stream_over(end);
    put_float(OBJ2 + PERIOD, 9.0f);
    gcall<entry::timer_load>(ctx, OBJ2, path_test::STREAM);
    EXPECT_EQ(stream_position(), end - 12);
    EXPECT_FLOAT_EQ(rdf(OBJ2 + PERIOD), 9.0f);
    gcall<entry::timer_dtor>(ctx, OBJ2);
}
}  // namespace
}  // namespace sequence_objects_timer_unit_test
