// The time-scale, game event, rewind and subtitle events, made by the real event factory on a
// node in guest memory and run through their class tables: the clock's scale held until the
// node stops, the game event id fired (late while seeking, not at all when suppressed), the
// rewind's span and shift (a bad reference counts as none), the subtitle's end.
#include <vector>
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/objects/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/image_table.h"

namespace sequence_objects_time_events_unit_test {
namespace {
constexpr u32 NODE = 0x09100000u, EVENTS = 0x09104000u;
constexpr u32 B = cut_event::size;
constexpr VOff RELEASE = 0x08_vb, START = 0x0C_vb, STOP = 0x10_vb, FIRE = 0x14_vb;
constexpr Field<u32, 168> SUB_TEXT;
constexpr Field<float, 172> SUB_START;
constexpr Field<float, 176> SUB_END;
constexpr Field<u8, 181> SEEKING;
constexpr Field<u8, 182> SUPPRESSED;
constexpr u32 FIRST_EVENT = 40;

class TimeEvents : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        events_put(FIRST_EVENT);
        guest_fill(NODE, 0, cutscene::size);
        set(NODE, cutscene::event_slot_mask, 0xFFFFFFFFu);
        put_string(image_data_stand_in(entry::sequence_event_default_name), "none");
        // The image's constants, in place of the image.
        entry::time_scale_event_default.set(1.0f);
        entry::rewind_event_round.set(0.5f);
    }
    u32 event(u32 type, float time) {
        const u32 ev = gcall<entry::subclass_factory27>(ctx, type, NODE);
        set(ev, cut_event::time, time);
        gcall_virtual(ctx, ev, START);
        events_.push_back(ev);
        set(NODE, cutscene::event_capacity, (u32)events_.size());
        set(NODE, cutscene::events, EVENTS);
        for (u32 i = 0; i < events_.size(); ++i) wr32(EVENTS + 4 * i, events_[i]);
        return ev;
    }
    void fire(u32 ev, float elapsed) {
        set(NODE, cutscene::elapsed, elapsed);
        gcall_virtual(ctx, ev, FIRE, NODE);
    }
    std::vector<u32> events_;
};

TEST_F(TimeEvents, TimeScaleHoldsUntilTheNodeStops) {
    for (const u8 bypass : {u8{0}, u8{1}}) {
        SCOPED_TRACE(bypass);
        entry::paused.set(bypass);
        entry::time_scale.set(0.8f);
        const u32 ev = event(1, 0.0f);
        wrf(ev + B, 0.5f);
        gcall_virtual(ctx, ev, START);
        fire(ev, 0.0f);
        EXPECT_EQ(entry::time_scale.get(), 0.5f);
        EXPECT_EQ(get(ev, cut_event::fired), 1);
        gcall_virtual(ctx, ev, STOP);
        EXPECT_EQ(entry::time_scale.get(), bypass ? 0.0f : 0.8f);
    }
    entry::paused.set(0);
}

TEST_F(TimeEvents, GameEventIdFiresLateWhileSeekingAndNotWhenSuppressed) {
    image_data_stand_in(entry::session_word); entry::session_word.set(1);
    const u32 ev = event(4, 5.0f);
    wr16(ev + B, (u16)(FIRST_EVENT + 2));
    const u32 slot = entry::timed_event_dispatch + evdispatch::slots;
    struct Case {
        const char* what;
        u8 seeking, suppressed;
        float elapsed;
        std::vector<u32> fired;
        float queued_delay;  // the record's own 1.0 plus the event's delay
    };
    const Case cases[] = {
        {"playing", 0, 0, 8.0f, {2}, 1.0f},
        {"seeking, 1.5 before its time", 1, 0, 3.5f, {2}, 2.5f},
        {"suppressed", 1, 1, 8.0f, {}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(NODE, SEEKING, c.seeking);
        set(NODE, SUPPRESSED, c.suppressed);
        gcall_virtual(ctx, ev, START);
        fire(ev, c.elapsed);
        EXPECT_EQ(get(ev, cut_event::fired), 1);  // activated whether it fired or not
        if (!c.fired.empty()) {
            EXPECT_EQ(get(slot, evslot::delay), c.queued_delay);
        }
        EXPECT_EQ(events_fired(FIRST_EVENT, 999u), c.fired);
    }
    // Its release takes the id's records out of the dispatch (the level's loader gave them heap
    // arrays) and leaves the other ids theirs.
    const u32 t = entry::timed_event_dispatch;
    const u32 records = gcall<entry::cxx_operator_new_array>(ctx, evrecord::size);
    for (u32 off = 0; off < evrecord::size; off += 4) wr32(records + off, rd32(rd32(get(t, evtable::lists) + 4 * 2) + off));
    wr32(get(t, evtable::lists) + 4 * 2, records);
    gcall_virtual(ctx, ev, RELEASE, NODE);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(gcall<entry::event_handler_count>(ctx, t, FIRST_EVENT + i), i == 2 ? 0u : 1u) << i;
    EXPECT_EQ(rd32(get(t, evtable::lists) + 4 * 2), 0u);
    EXPECT_EQ(rd16(ev + B), 0xFFFF);
    image_data_stand_in(entry::session_word); entry::session_word.set(0);
}

TEST_F(TimeEvents, RewindShiftsItsSpan) {
    struct Case {
        const char* what;
        float loop;
        i32 reference;
        float elapsed;
        float shift;      // how far the marks at or after the span's start move
        float start;      // the span's start
    };
    const Case cases[] = {
        {"loop length", 4.0f, -1, 10.0f, 4.0f, 6.0f},
        {"loop length, fired late", 4.0f, -1, 11.0f, 4.0f, 6.0f},
        {"reference to the event at 7", 0.0f, 1, 10.0f, 3.0f, 7.0f},
        {"reference past the array", 4.0f, 9, 10.0f, 4.0f, 6.0f},
        {"reference to an empty entry", 4.0f, 3, 10.0f, 4.0f, 6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events_.clear();
        const u32 early = event(8, 2.0f), mid = event(8, 7.0f), rw = event(5, 10.0f);
        event(8, 12.0f);
        wr32(EVENTS + 4 * 3, 0);  // an empty entry
        wrf(rw + B, c.loop);
        wr32(rw + B + 4, (u32)c.reference);
        fire(rw, c.elapsed);
        EXPECT_EQ(get(early, cut_event::fire_time), 2.0f);
        EXPECT_EQ(get(mid, cut_event::fire_time), 7.0f >= c.start ? 7.0f + c.shift : 7.0f);
        EXPECT_EQ(get(rw, cut_event::fire_time), 10.0f + c.shift);
        EXPECT_EQ(get(rw, cut_event::fired), 0);
    }
}

TEST_F(TimeEvents, SubtitleEndsAtTheNextOneOrItsLength) {
    struct Case {
        const char* what;
        float length;
        bool later_subtitle;
        float end;
    };
    const Case cases[] = {
        {"length shorter than the gap", 2.0f, true, 5.0f},
        {"no length", 0.0f, true, 7.0f},
        {"no later subtitle", 0.0f, false, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events_.clear();
        set(NODE, cutscene::value_c, 20.0f);
        event(15, 1.0f);
        const u32 ev = event(15, 3.0f);
        if (c.later_subtitle) event(15, 7.0f);
        wr32(ev + B, 55);
        wrf(ev + B + 4, c.length);
        fire(ev, 3.25f);
        EXPECT_EQ(get(NODE, SUB_END), c.end);
        EXPECT_EQ(get(NODE, SUB_TEXT), 55u);
        EXPECT_EQ(get(NODE, SUB_START), 3.25f);
    }
}
}  // namespace
}  // namespace sequence_objects_time_events_unit_test
