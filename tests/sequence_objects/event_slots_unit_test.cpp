// The event slots of the saved event trigger: start, stop and finish firing their slots around
// the running bit, firing by index, and the per-frame evaluation of the two conditions. The
// object is a real saved event trigger under a derived class of the test's whose conditions,
// outcomes, reset and remove step are doubles; its slot firing is the built routine, and what it
// fires lands in the real timed event dispatch's queue.
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/objects/registry/registry.h"
#include "game/sequence_objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace sequence_objects_event_slots_unit_test {
namespace {
using namespace saved_test;
constexpr u32 ID = 150000;
constexpr u32 FIRST_EVENT = 300;
constexpr u32 RUNNING = saved::ENABLED;

class EventSlots : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        slot(TVT, 0x08, "remove");
        slot(TVT, 0x7C, "outcome a");
        slot(TVT, 0x80, "outcome b");
        slot(TVT, 0x88, "condition a");
        slot(TVT, 0x8C, "condition b");
        slot(TVT, 0x90, "reset");
        put_word(TVT + 0x94, guest_entry_address(entry::saved_slots_fire));
        events_put();
    }
    static void events_put() { SavedFixture::events_put(FIRST_EVENT); }
    // The fired events, as slot numbers (the event id less the first), each from the object.
    static std::vector<u32> fired() { return events_fired(FIRST_EVENT, ID); }
    // A saved event trigger under the test's class, all five slots filled unless `empty`.
    u32 object(bool empty = false) {
        if (made_) gcall<entry::saved_slots_dtor>(ctx, OBJ);
        made_ = true;
        gcall<entry::saved_slots_ctor>(ctx, OBJ, ID);
        set(OBJ, oroot::vtable, TVT);
        if (!empty)
            for (u32 i = 0; i < 5; ++i) wr16(OBJ + saved_slots::id_at(i), (u16)(FIRST_EVENT + i));
        fired();
        log_take();
        return OBJ;
    }
    static bool running(u32 obj) { return (get(obj, saved::flags) & RUNNING) != 0; }
    bool made_ = false;
};

// Start, stop and finish: which slot fires, in what order with the reset and the remove step,
// and the running bit (with the object manager's set) afterwards; an empty slot fires nothing.
TEST_F(EventSlots, StartStopAndFinishFireTheirSlots) {
    struct Case {
        const char* what;
        const GuestEntry& op;
        bool empty, running_before, running_after;
        std::vector<u32> fired;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"start: slot 0, then the reset", entry::saved_slots_enable_fire, false, false, true, {0}, {"reset"}},
        {"stop: slot 1", entry::saved_slots_disable_fire, false, true, false, {1}, {}},
        {"finish: slot 3, then the remove step", entry::saved_slots_fire_3_and_disable, false, true, false, {3}, {"remove"}},
        {"start with empty slots", entry::saved_slots_enable_fire, true, false, true, {}, {"reset"}},
        {"stop with empty slots", entry::saved_slots_disable_fire, true, true, false, {}, {}},
        {"finish with empty slots", entry::saved_slots_fire_3_and_disable, true, true, false, {}, {"remove"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 obj = object(c.empty);
        gcall<entry::saved_object_set_bit3>(ctx, obj);
        if (!c.running_before) gcall<entry::saved_object_clear_bit3>(ctx, obj);
        log_take();
        gcall_addr(ctx, guest_entry_address(c.op), obj);
        EXPECT_EQ(fired(), c.fired);
        EXPECT_EQ(log_take(), c.log);
        EXPECT_EQ(running(obj), c.running_after);
        EXPECT_EQ(in_enabled_set(obj), c.running_after) << "a running object is in the manager's set (told not enabled)";
    }
}

// The start fires slot 0 before the reset runs, and the stop fires slot 1 once the bit is clear.
TEST_F(EventSlots, OrderAroundTheResetAndTheBit) {
    const u32 obj = object();
    gcall<entry::saved_object_clear_bit3>(ctx, obj);
    // The test's class: its reset notes how many events had fired by then.
    static u32 fired_at_reset;
    register_double(FN + 0x600, [](CpuContext&, u32) { fired_at_reset = get(entry::timed_event_dispatch, evdispatch::queued); });
    put_word(TVT + 0x90, FN + 0x600);
    fired_at_reset = 99;
    gcall<entry::saved_slots_enable_fire>(ctx, obj);
    EXPECT_EQ(fired_at_reset, 1u);
    fired();
    // Now its slot firing notes the running bit.
    static bool running_at_fire;
    register_double(FN + 0x610, [](CpuContext& c, u32) { running_at_fire = (get(c.a0(), saved::flags) & RUNNING) != 0; });
    put_word(TVT + 0x94, FN + 0x610);
    running_at_fire = true;
    gcall<entry::saved_slots_disable_fire>(ctx, obj);
    EXPECT_FALSE(running_at_fire);
}

// Firing by index: each of the five slots, and indexes past them fire nothing.
TEST_F(EventSlots, FireByIndex) {
    const u32 obj = object();
    for (const u32 i : {4u, 2u, 0u, 5u, 0xFFFFFFFFu}) gcall<entry::saved_slots_fire>(ctx, obj, i);
    EXPECT_EQ(fired(), (std::vector<u32>{4, 2, 0}));
    wr16(obj + saved_slots::id_at(2), saved_slots::NO_EVENT);
    gcall<entry::saved_slots_fire>(ctx, obj, 2u);
    EXPECT_TRUE(fired().empty());
}

// The evaluation: only while running and not being removed; the first condition that holds runs
// its outcome, and the second is asked only when the first fails.
TEST_F(EventSlots, EvaluationRunsAtMostOneOutcome) {
    struct Case {
        const char* what;
        bool running, removing;
        u32 a, b;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"both hold: outcome a only", true, false, 1, 1, {"condition a", "outcome a"}},
        {"only b holds", true, false, 0, 1, {"condition a", "condition b", "outcome b"}},
        {"neither holds", true, false, 0, 0, {"condition a", "condition b"}},
        {"not running: nothing asked", false, false, 1, 1, {}},
        {"being removed: nothing asked", true, true, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 obj = object();
        if (!c.running) gcall<entry::saved_object_clear_bit3>(ctx, obj);
        if (c.removing) set(obj, oroot::flags, get(obj, oroot::flags) | oroot::REMOVING);
        g_answer[0x88 / 4] = c.a;
        g_answer[0x8C / 4] = c.b;
        log_take();
        gcall<entry::saved_slots_update>(ctx, obj);
        EXPECT_EQ(log_take(), c.log);
        set(obj, oroot::flags, get(obj, oroot::flags) & ~oroot::REMOVING);
    }
}
}  // namespace
}  // namespace sequence_objects_event_slots_unit_test
