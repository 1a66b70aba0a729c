// The event list on the saved objects' fixture: built by its creation routine over a level
// stream, triggered in each of its modes (in turn, weighted with the game's seeded generator,
// all), its delays counted down here or handed to the dispatch, the arm and disarm messages,
// the stream forms of each version, and the save read back.
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/math/game_rng.h"
#include "game/sequence_objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace sequence_objects_event_list_unit_test {
namespace {
using namespace saved_test;
constexpr u32 ID = 150011, FIRST_EVENT = 40;
constexpr u32 DELAY_MIN = 60, DELAY_MAX = 64, FLAGS = 68, COUNT = 72, ENTRIES = 76, COUNTDOWNS = 80, NEXT = 84;
constexpr u32 WEIGHTED = 0x1, ONE_SHOT = 0x2, RANDOM_DELAY = 0x4, IN_TURN = 0x8, DISPATCH_DELAY = 0x100;
constexpr u32 PAYLOAD = RAW + 0x900;

struct Entry {
    u32 event;  // 0..4: one of the fixture's events
    bool armed;
    u32 weight;
};

class EventList : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        events_put(FIRST_EVENT);
        entry::event_list_delay_scale.set(1.0f / 2147483648.0f);  // stands in for the image's constant
    }
    void TearDown() override {
        if (obj_ != 0) gcall<entry::event_list_dtor_delete>(ctx, obj_);
        SavedFixture::TearDown();
    }
    // A list made by the loader's routine from a version-6 stream; running when `running`.
    u32 make(u32 flags, const std::vector<Entry>& entries, float lo = 0.0f, float hi = 0.0f, u32 next = 0, bool running = true) {
        std::vector<u32> w = {1u, running ? 1u : 0u, 6u, flags, (u32)entries.size()};
        for (const Entry& e : entries) {
            w.push_back((FIRST_EVENT + e.event) | (e.armed ? 1u : 0u) << 16);
            w.push_back(e.weight);
            if ((flags & (RANDOM_DELAY | DISPATCH_DELAY)) == RANDOM_DELAY) w.push_back(0u);
        }
        for (const u32 x : {f2u(lo), f2u(hi), next, 0u}) w.push_back(x);
        return load_words(w);
    }
    u32 load_words(const std::vector<u32>& w) {
        if (obj_ != 0) gcall<entry::event_list_dtor_delete>(ctx, obj_);
        u32 at = path_test::BUF;
        for (const u32 x : w) wr32(at, x), at += 4;
        stream_over(at - path_test::BUF);
        obj_ = gcall<entry::placed_object_create_03>(ctx, ID, path_test::STREAM);
        return obj_;
    }
    std::vector<u32> fired() { return events_fired(FIRST_EVENT, ID); }
    static bool armed(u32 obj, u32 i) { return (rd16(rd32(obj + ENTRIES) + 8 * i + 2) & 1) != 0; }
    static float countdown(u32 obj, u32 i) { return rdf(rd32(obj + COUNTDOWNS) + 4 * i); }
    u32 msg(u32 kind, u32 index, u32 size = 4) {
        const u32 m = message(kind);
        wr32(PAYLOAD, index);
        set(m, netmsg::payload, PAYLOAD);
        set(m, netmsg::size, size);
        return m;
    }
    u32 obj_ = 0;
};

// Each mode's choice. The generator starts from its seed: one step gives 0x7FFF7FFF after the
// shift, which is 0 modulo 7 and 9 modulo 10.
TEST_F(EventList, TriggerFiresByMode) {
    struct Case {
        const char* what;
        u32 flags;
        std::vector<Entry> entries;
        u32 next_before;
        std::vector<u32> fired;
        u32 next_after;
    };
    const Case cases[] = {
        {"all armed, in order", 0, {{0, true, 0}, {1, false, 0}, {2, true, 0}}, 0, {0, 2}, 0},
        {"none armed", 0, {{0, false, 0}, {1, false, 0}}, 0, {}, 0},
        {"in turn from the next index", IN_TURN, {{0, true, 0}, {1, true, 0}, {2, true, 0}}, 1, {1}, 2},
        {"in turn skips disarmed and wraps", IN_TURN, {{0, true, 0}, {1, false, 0}, {2, false, 0}}, 1, {0}, 1},
        {"in turn past the end starts at 0", IN_TURN, {{0, true, 0}, {1, true, 0}}, 7, {0}, 1},
        {"in turn, none armed: each tried once", IN_TURN, {{0, false, 0}, {1, false, 0}, {2, false, 0}}, 1, {}, 1},
        {"weighted: weight 0 never chosen", WEIGHTED, {{0, true, 0}, {1, false, 3}, {2, true, 5}, {3, true, 2}}, 0, {2}, 0},
        {"weighted: the draw walks the weights", WEIGHTED, {{0, true, 4}, {1, true, 6}}, 0, {1}, 0},
        {"weighted: all weights 0", WEIGHTED, {{0, true, 0}, {1, true, 0}}, 0, {}, 0},
        {"in turn wins over weighted", IN_TURN | WEIGHTED, {{0, true, 9}, {1, true, 1}}, 1, {1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game_rng_seed_all();
        const u32 o = make(c.flags, c.entries, 0.0f, 0.0f, c.next_before);
        gcall<entry::event_list_trigger>(ctx, o);
        EXPECT_EQ(fired(), c.fired);
        EXPECT_EQ(rd32(o + NEXT), c.next_after);
    }
}

// Delays: counted down here while the list runs; a wait that falls exactly to 0 ends without
// firing; a shorter wait already running is kept; one-shot firing disarms.
TEST_F(EventList, RandomDelaysAreCountedDownWhileRunning) {
    const u32 o = make(RANDOM_DELAY | ONE_SHOT, {{0, true, 0}, {1, true, 0}}, 2.0f, 2.0f);
    ASSERT_NE(rd32(o + COUNTDOWNS), 0u);
    wrf(rd32(o + COUNTDOWNS) + 4, 1.0f);  // entry 1 already waits, for less
    gcall<entry::event_list_trigger>(ctx, o);
    EXPECT_TRUE(fired().empty());
    EXPECT_EQ(countdown(o, 0), 2.0f);
    EXPECT_EQ(countdown(o, 1), 1.0f);
    entry::game_delta.set(1.0f);
    gcall<entry::event_list_step>(ctx, o);
    EXPECT_TRUE(fired().empty());  // entry 1 fell to 0.0 exactly: it just ends
    EXPECT_EQ(countdown(o, 1), 0.0f);
    entry::game_delta.set(1.5f);
    gcall<entry::event_list_step>(ctx, o);
    EXPECT_EQ(fired(), (std::vector<u32>{0}));
    EXPECT_FALSE(armed(o, 0));  // one-shot
    EXPECT_TRUE(armed(o, 1));
    // A stopped list counts nothing down.
    wrf(rd32(o + COUNTDOWNS), 0.5f);
    gcall<entry::event_list_cancel>(ctx, o);
    EXPECT_EQ(countdown(o, 0), 0.0f);
    EXPECT_EQ(get(o, saved::flags) & saved::ENABLED, 0u);
    wrf(rd32(o + COUNTDOWNS), 0.5f);
    gcall<entry::event_list_step>(ctx, o);
    EXPECT_EQ(countdown(o, 0), 0.5f);
}

TEST_F(EventList, DelayOfZeroFiresAtOnceAndTheDispatchTakesDelaysWhenAsked) {
    make(RANDOM_DELAY, {{3, true, 0}}, 0.0f, 0.0f);
    gcall<entry::event_list_trigger>(ctx, obj_);
    EXPECT_EQ(fired(), (std::vector<u32>{3}));
    const u32 o = make(RANDOM_DELAY | DISPATCH_DELAY, {{4, true, 0}}, 2.0f, 2.0f);
    EXPECT_EQ(rd32(o + COUNTDOWNS), 0u);
    gcall<entry::event_list_trigger>(ctx, o);
    const u32 slot = entry::timed_event_dispatch + evdispatch::slots;
    EXPECT_EQ(get(slot, evslot::delay), 3.0f);  // the record's own 1.0 plus the list's 2.0
    EXPECT_EQ(fired(), (std::vector<u32>{4}));
}

TEST_F(EventList, ArmAndDisarmMessages) {
    const u32 o = make(RANDOM_DELAY, {{0, false, 0}, {1, true, 0}});
    wrf(rd32(o + COUNTDOWNS) + 4, 1.5f);
    EXPECT_EQ(gcall<entry::event_list_handle_message>(ctx, o, msg(6, 0)), 1u);
    EXPECT_TRUE(armed(o, 0));
    EXPECT_EQ(gcall<entry::event_list_handle_message>(ctx, o, msg(7, 1)), 1u);
    EXPECT_FALSE(armed(o, 1));
    EXPECT_EQ(countdown(o, 1), 0.0f);  // its wait is cancelled
    // An index past the list and a payload too short are taken and change nothing.
    EXPECT_EQ(gcall<entry::event_list_handle_message>(ctx, o, msg(7, 2)), 1u);
    EXPECT_EQ(gcall<entry::event_list_handle_message>(ctx, o, msg(7, 0, 2)), 1u);
    const u32 bare = message(7);
    EXPECT_EQ(gcall<entry::event_list_handle_message>(ctx, o, bare), 1u);
    EXPECT_TRUE(armed(o, 0));
    EXPECT_EQ(gcall<entry::event_list_handle_message>(ctx, o, 0u), 0u);
}

// Older stream versions lose what they did not carry; a count the stream cannot hold is refused.
TEST_F(EventList, StreamVersions) {
    struct Case {
        const char* what;
        std::vector<u32> words;
        u32 flags, count, entry_flags;
        float lo;
        u32 next, left;  // bytes of the stream left unread
    };
    const u32 e = FIRST_EVENT | 0xFFFFu << 16;
    const Case cases[] = {
        {"version 1", {1, 1, 1, 0x10B, 1, e, 5, 0xEE}, 0x108, 1, 1, 0.0f, 0, 4},
        {"version 2", {1, 1, 2, 0x10B, 1, e, 5, 0xEE}, 0x108, 1, 0xFFFF, 0.0f, 0, 4},
        {"version 4", {1, 1, 4, 0x3, 1, e, 5, f2u(0.5f), 0, 3, 0xEE}, 0x3, 1, 0xFFFF, 0.5f, 3, 4},
        {"version 6, tail skipped", {1, 1, 6, 0x3, 1, e, 5, f2u(0.5f), 0, 3, 4, 0xEE, 0xEE}, 0x3, 1, 0xFFFF, 0.5f, 3, 4},
        {"count past the stream", {1, 1, 6, 0x3, 0x10000000, e, 5}, 0x3, 0, 0, 0.0f, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = load_words(c.words);
        EXPECT_EQ(rd32(o + FLAGS), c.flags);
        EXPECT_EQ(rd32(o + COUNT), c.count);
        if (c.count != 0) { EXPECT_EQ(rd16(rd32(o + ENTRIES) + 2), c.entry_flags); }
        EXPECT_EQ(rdf(o + DELAY_MIN), c.lo);
        EXPECT_EQ(rd32(o + NEXT), c.next);
        EXPECT_EQ(get(path_test::STREAM, memstream::capacity) - stream_position(), c.left);
    }
}

TEST_F(EventList, SaveReadsBackAsItWasLoaded) {
    const std::vector<u32> words = {1, 1, 6, RANDOM_DELAY | IN_TURN, 2, FIRST_EVENT | 1u << 16, 7, f2u(0.25f),
                                    FIRST_EVENT + 1, 9, f2u(0.0f), f2u(1.0f), f2u(3.0f), 1, 0};
    const u32 o = load_words(words);
    stream_over(path_test::BUF_SIZE);
    gcall<entry::event_list_save>(ctx, o, path_test::STREAM);
    std::vector<u32> out = written();
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], 3u);  // the saved object's own form is the newest one
    const std::vector<u32> own(out.begin() + (long)(out.size() - (words.size() - 2)), out.end());
    EXPECT_EQ(own, std::vector<u32>(words.begin() + 2, words.end()));
}
}  // namespace
}  // namespace sequence_objects_event_list_unit_test
