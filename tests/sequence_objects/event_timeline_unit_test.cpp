// The event timeline on the saved objects' fixture: made by its record routine, its playhead
// moved forwards, backwards, past its end and round its loop, entries moved in time while it
// runs, its messages through the cases of the image's handler (read from a clang-built handler,
// tests/sequence_objects/image/table_handlers.c), and the record form read back.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/sequence_objects/message_cases.h"
#include "game/toolkit/image_rules.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/table_handlers_image.h"
#include "tests/support/image_table.h"

namespace sequence_objects_event_timeline_unit_test {
namespace {
using namespace saved_test;
constexpr u32 ID = 150016, FIRST_EVENT = 40;
constexpr u32 COUNT = 60, PLAYHEAD = 68, FLAGS = 72;
constexpr u32 LOOP = 1, PAYLOAD = RAW + 0x900;

struct Entry {
    u32 key;
    float time;
    u32 event;  // 0..4, or 0xFFFF
    bool enabled;
};
// Keys 10 to 14 at times 0, 1, 2, 4.5 and 5 (events 3, 0, 1, 2, 4): the length is 5.
const std::vector<Entry> FIVE = {{10, 1.0f, 0, true}, {11, 2.0f, 1, true}, {12, 4.5f, 2, true}, {13, 0.0f, 3, true}, {14, 5.0f, 4, true}};

class EventTimeline : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        events_put(FIRST_EVENT);
    }
    void TearDown() override {
        if (made_) gcall<entry::event_timeline_dtor>(ctx, OBJ);
        SavedFixture::TearDown();
    }
    // The record: the saved object's form without a flag (it runs), then the timeline's in `version`.
    std::vector<u32> record(const std::vector<Entry>& entries, u32 flags, float playhead = 0.0f, u32 version = 1) {
        std::vector<u32> w = {1u, version, f2u(playhead), (u32)entries.size()};
        for (const Entry& e : entries) {
            w.push_back(e.key);
            w.push_back(f2u(e.time));
            w.push_back((e.event == 0xFFFF ? 0xFFFFu : FIRST_EVENT + e.event) | (e.enabled ? 1u : 0u) << 16);
        }
        if (version >= 1) w.push_back(flags);
        w.push_back(0u);
        return w;
    }
    u32 make(const std::vector<u32>& words, bool running = true) {
        if (made_) gcall<entry::event_timeline_dtor>(ctx, OBJ);
        raw_words({});
        u32 at = RAW;
        for (const u32 x : words) wr32(at, x), at += 4;
        gcall<entry::placed_object_create_16>(ctx, OBJ, ID, CURSOR);
        made_ = true;
        if (!running) gcall<entry::saved_object_clear_bit3>(ctx, OBJ);
        return OBJ;
    }
    u32 make(const std::vector<Entry>& entries, u32 flags, float playhead, bool running = true) {
        return make(record(entries, flags, playhead), running);
    }
    std::vector<u32> fired() { return events_fired(FIRST_EVENT, ID); }
    static bool running(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
    u32 msg(u32 kind, std::initializer_list<u32> payload) {
        const u32 m = message(kind);
        u32 at = PAYLOAD;
        for (const u32 x : payload) wr32(at, x), at += 4;
        if (payload.size() != 0) {
            set(m, netmsg::payload, PAYLOAD);
            set(m, netmsg::size, (u32)(4 * payload.size()));
        }
        return m;
    }
    bool made_ = false;
};

TEST_F(EventTimeline, SeekFiresWhatThePlayheadPasses) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        u32 flags;
        bool running;
        float from, to;
        std::vector<u32> fired;
        float playhead;
        bool running_after;
    };
    const Case cases[] = {
        {"backwards", FIVE, 0, true, 3.0f, 1.0f, {}, 1.0f, true},
        {"to the same time", FIVE, 0, true, 2.0f, 2.0f, {}, 2.0f, true},
        {"the old time fires, the new one not", FIVE, 0, true, 1.0f, 2.0f, {0}, 2.0f, true},
        {"stopped: nothing fires", FIVE, 0, false, 0.0f, 3.0f, {}, 3.0f, false},
        {"past the end: fires, then stops", FIVE, 0, true, 3.0f, 6.0f, {2, 4}, 6.0f, false},
        {"round the loop", FIVE, LOOP, true, 4.5f, 6.0f, {2, 4, 3}, 1.0f, true},
        {"loop of length 0", {{1, 0.0f, 3, true}, {2, 0.0f, 4, true}}, LOOP, true, 0.0f, 0.5f, {3, 4}, 0.0f, true},
        {"disabled and event-less entries", {{1, 1.0f, 0, false}, {2, 1.0f, 0xFFFF, true}, {3, 1.5f, 1, true}, {4, 9.0f, 2, true}}, 0, true, 0.5f, 1.8f, {1}, 1.8f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = make(c.entries, c.flags, c.from, c.running);
        gcall<entry::event_timeline_seek>(ctx, o, c.to);
        EXPECT_EQ(fired(), c.fired);
        EXPECT_EQ(rdf(o + PLAYHEAD), c.playhead);
        EXPECT_EQ(running(o), c.running_after);
    }
}

TEST_F(EventTimeline, StepMovesByTheFrameTimeWhileRunning) {
    const u32 o = make(FIVE, 0, 0.75f);
    entry::game_delta.set(0.5f);
    gcall<entry::event_timeline_step>(ctx, o);
    EXPECT_EQ(fired(), (std::vector<u32>{0}));
    EXPECT_EQ(rdf(o + PLAYHEAD), 1.25f);
    EXPECT_EQ(gcall_f<entry::event_timeline_length>(ctx, o), 5.0f);
}

TEST_F(EventTimeline, AnEntryMovedBehindTheRunningPlayheadFiresAtOnce) {
    const u32 o = make(FIVE, 0, 3.0f);
    gcall<entry::event_timeline_set_entry_time>(ctx, o, 2u, 2.5f);  // 4.5 -> 2.5: jumped behind
    EXPECT_EQ(fired(), (std::vector<u32>{2}));
    gcall<entry::event_timeline_set_entry_time>(ctx, o, 0u, 3.5f);  // 1 -> 3.5: now ahead
    EXPECT_TRUE(fired().empty());
    gcall<entry::event_timeline_seek>(ctx, o, 4.0f);
    EXPECT_EQ(fired(), (std::vector<u32>{0}));
    EXPECT_EQ(gcall_f<entry::event_timeline_length>(ctx, o), 5.0f);
    gcall<entry::event_timeline_set_entry_time>(ctx, o, 4u, 7.0f);
    EXPECT_EQ(gcall_f<entry::event_timeline_length>(ctx, o), 7.0f);  // worked out afresh
}

// The test over the image runs on clang's build and on GCC's.
class EventTimelineImage : public EventTimeline, public testing::WithParamInterface<const table_handlers_image::Build*> {};
INSTANTIATE_TEST_SUITE_P(Compilers, EventTimelineImage, testing::Values(&table_handlers_image::BUILDS[0], &table_handlers_image::BUILDS[1]),
                         [](const testing::TestParamInfo<const table_handlers_image::Build*>& i) { return table_handlers_image::build_name(i.param); });

// Over the test image: each kind runs what the case at its word's label is (table_handlers.c:
// 15 and 24 switch an entry by key, 14 and 33 stop, 30 and 47 start, 31 rewinds and starts, 40
// to 42 do nothing, the rest is the saved object's). The seek's and the entry move's cases call
// routines whose entries no image gives, a case that sets the bit while telling the manager the
// opposite is no action, and neither is one that stores through a pointer it loaded beside doing
// nothing or the base handling: each stops naming its case, the reason in the log.
TEST_P(EventTimelineImage, EachKindRunsTheCaseOfTheImagesHandler) {
    const table_handlers_image::Build& img = *GetParam();
    table_handlers_image::load(img);
    const auto run = [&](u32 o, u32 kind, std::initializer_list<u32> payload) {
        return event_timeline_table_message(ctx, o, msg(kind, payload), img.event_timeline_handle_message_at, img.timeline_cases_at);
    };
    const u32 o = make(FIVE, 0, 0.5f, false);
    EXPECT_EQ(run(o, 47, {}), 1u);
    EXPECT_TRUE(running(o));
    EXPECT_TRUE(in_enabled_set(o));
    EXPECT_EQ(run(o, 33, {}), 1u);
    EXPECT_FALSE(running(o));
    EXPECT_FALSE(in_enabled_set(o));
    EXPECT_EQ(run(o, 30, {}), 1u);
    EXPECT_TRUE(running(o));
    EXPECT_EQ(rdf(o + PLAYHEAD), 0.5f);
    EXPECT_EQ(run(o, 14, {}), 1u);
    EXPECT_FALSE(running(o));
    EXPECT_EQ(run(o, 31, {}), 1u);
    EXPECT_TRUE(running(o));
    EXPECT_EQ(rdf(o + PLAYHEAD), 0.0f);
    const u32 entries = rd32(o + COUNT + 4);
    const auto enabled = [&](u32 i) { return (rd16(entries + 12 * i + 10) & 1u) != 0; };
    EXPECT_EQ(run(o, 15, {11}), 1u);  // key 11 off
    EXPECT_FALSE(enabled(1));
    EXPECT_EQ(run(o, 24, {11}), 1u);  // and on again
    EXPECT_TRUE(enabled(1));
    for (const u32 kind : {40u, 42u}) EXPECT_EQ(run(o, kind, {}), 1u);
    EXPECT_TRUE(running(o));
    EXPECT_EQ(run(o, 16, {}), gcall<entry::saved_object_handle_message>(ctx, o, msg(16, {})));
    EXPECT_TRUE(fired().empty());
    struct Odd {
        u32 kind;
        std::string why;
    };
    const Odd odd[] = {
        {20, "no action's routine (event_timeline_seek, event_timeline_set_entry_time with no entry known on this image)"},
        {21, "no action's routine (event_timeline_seek, event_timeline_set_entry_time with no entry known on this image)"},
        {34, "a case whose change of the flag word is not the one object_set_enabled is told"},
        {35, "a case that stores the playhead on some ways only"},
        {36, "a store through an address the trace cannot place (at 0x"},
        {17, "a store through an address the trace cannot place (at 0x"},  // and no call
        {18, "a store through an address the trace cannot place (at 0x"},  // beside the base handling
    };
    for (const Odd& c : odd) {
        SCOPED_TRACE(c.kind);
        const u32 k = c.kind - 14;
        EXPECT_EQ(fatal_message_of([&] { run(o, c.kind, {12, f2u(2.0f)}); }),
                  "event_timeline_handle_message: case " + std::to_string(k) + " of event_timeline_message_actions is not read from the image's code");
        EXPECT_TRUE(log_contains("event_timeline_handle_message: the action of kind " + std::to_string(c.kind) + " is not read from the image's code: word " +
                                 std::to_string(k) + " (" + image_hex(img.timeline_cases[k]) + ") of the table at " + image_hex(img.timeline_cases_at) +
                                 ": "));
        EXPECT_TRUE(log_contains(c.why)) << testing::PrintToString(log_lines());
    }
    EXPECT_EQ(rdf(o + PLAYHEAD), 0.0f) << "no seek ran";
}

// Where the start-up knows neither the handler's entry nor the table's place, a kind of the
// table's range stops naming its case, the reason in the log; a word the table holds is never
// called as a routine. The other kinds go to the saved object.
TEST_F(EventTimeline, AKindOfTheTableStopsWhereTheImagesCaseIsNotKnown) {
    const u32 o = make(FIVE, 0, 0.0f, false);
    const auto stop = [](u32 k) {
        return "event_timeline_handle_message: case " + std::to_string(k) + " of event_timeline_message_actions is not read from the image's code";
    };
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::event_timeline_handle_message>(ctx, o, msg(47, {})); }), stop(33));
    EXPECT_TRUE(log_contains("event_timeline_handle_message: the action of kind 47 is not read from the image's code: where the image keeps the table is not known"));
    image_table_put(entry::event_timeline_message_actions, std::vector<u32>(34, guest_entry_address(entry::saved_object_set_bit3)).data(), 34);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::event_timeline_handle_message>(ctx, o, msg(14, {})); }), stop(0));
    EXPECT_FALSE(running(o));
    EXPECT_EQ(gcall<entry::event_timeline_handle_message>(ctx, o, msg(60, {})), gcall<entry::saved_object_handle_message>(ctx, o, msg(60, {})));
    EXPECT_EQ(gcall<entry::event_timeline_handle_message>(ctx, o, 0u), 0u);
}

TEST_F(EventTimeline, RecordFormReadsBackAndBoundsItsCount) {
    const std::vector<u32> words = record(FIVE, LOOP, 1.25f);
    const u32 o = make(words);
    EXPECT_EQ(consumed(), 4 * words.size());
    const u32 size = gcall<entry::event_timeline_saved_size>(ctx, o);
    const u32 out = RAW + 0x400;
    put_word(CURSOR, out);
    gcall<entry::event_timeline_serialise>(ctx, o, CURSOR);
    EXPECT_EQ(rd32(CURSOR) - out, size);
    std::vector<u32> own;
    for (u32 at = rd32(CURSOR) - 4 * (u32)(words.size() - 1); at < rd32(CURSOR); at += 4) own.push_back(rd32(at));
    EXPECT_EQ(own, std::vector<u32>(words.begin() + 1, words.end()));
    // A version-0 record carries no flags; a count past guest memory gives an empty timeline.
    const std::vector<u32> old = record(FIVE, LOOP, 0.0f, 0);
    EXPECT_EQ(rd32(make(old) + FLAGS), 0u);
    EXPECT_EQ(consumed(), 4 * old.size());
    EXPECT_EQ(rd32(make({1u, 1u, 0u, 0x40000000u, 0u}) + COUNT), 0u);
}
}  // namespace
}  // namespace sequence_objects_event_timeline_unit_test
