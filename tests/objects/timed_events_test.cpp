// The timed event dispatch on tables built the way the level loader fills them, with the
// message pool and its dispatch stood in by doubles that record every message sent.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/registry.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"

namespace objects_timed_events_test {

namespace {
using engine_test::fmt;
constexpr u32 OBJ = 0x09500000u;

constexpr u32 HOOK = 0x09400000u;    // the game-object message hook (a code address of the test)
constexpr u32 TARGET = 7000;         // the object the records' messages go to
constexpr u32 MESSAGES = 128;        // free records of the network layer's message pool

struct State {
    std::function<void(CpuContext&)> on_send;
};
State g;

// What reaches the objects on this host: the messages the real pool and dispatch send.
void object_hook(CpuContext& ctx, u32) {
    const u32 m = ctx.a0();
    std::string line = fmt("send %u to %u", get(m, netmsg::kind), get(m, netmsg::route)) + fmt(" from %u", get(m, netmsg::id));
    for (u32 i = 0; i < get(m, netmsg::size); ++i) line += fmt(" %x", rd8(get(m, netmsg::payload) + i));
    calls().push_back(line);
    if (g.on_send) g.on_send(ctx);
    ctx.v0() = 1;  // taken
}

struct Rec {
    u16 kind;
    float delay;
    float chance = 1.0f;
    u32 condition = 0;
    u32 target = TARGET;
    std::vector<u8> payload = {};
};

class TimedEvents : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        g = State{};
        register_double(HOOK, object_hook);
        entry::mode_flags.set(0);  // the session's mode flags, which the game keeps
    }
    static u32 d() { return entry::timed_event_dispatch; }
    // Ranges 100..199 (table 0, 20 ids) and 1000..1099 (table 1, none); chance 1 always fires.
    static void boot(CpuContext& ctx) {
        entry::event_range0_start.set(100);
        entry::event_range0_end.set(199);
        entry::event_range1_start.set(1000);
        entry::event_range1_end.set(1099);
        entry::event_chance_always.set(1.0f);
        entry::event_chance_scale.set(1.0f / 2147483648.0f);
        // A host whose messages to objects reach the test's hook, with the real message pool.
        ::net_message_pool_open(ctx, MESSAGES);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        image_word_put(entry::game_object_message_hook, HOOK);
        gcall<entry::event_dispatch_init>(ctx);
        gcall<entry::event_table_alloc>(ctx, d(), 20u);
        for (u32 i = 0; i < 20; ++i) {
            wr8(get(d(), evtable::counts) + i, 0);
            wr32(get(d(), evtable::lists) + 4 * i, 0);
        }
        calls().clear();
    }
    static void records(CpuContext& ctx, u32 id, const std::vector<Rec>& recs) {
        const u32 index = id - 100;
        const u32 list = gcall<entry::cxx_operator_new_array>(ctx, evrecord::size * (u32)recs.size());
        for (u32 i = 0; i < recs.size(); ++i) {
            const Rec& r = recs[i];
            const u32 rec = list + evrecord::size * i;
            set(rec, evrecord::kind, r.kind);
            set(rec, evrecord::payload_size, (u16)r.payload.size());
            set(rec, evrecord::target, r.target);
            u32 p = 0;
            if (!r.payload.empty()) {
                p = gcall<entry::cxx_operator_new>(ctx, (u32)r.payload.size());
                for (u32 k = 0; k < r.payload.size(); ++k) wr8(p + k, r.payload[k]);
            }
            set(rec, evrecord::payload, p);
            set(rec, evrecord::delay, r.delay);
            set(rec, evrecord::chance, r.chance);
            set(rec, evrecord::condition, r.condition);
        }
        wr8(get(d(), evtable::counts) + index, (u8)recs.size());
        wr32(get(d(), evtable::lists) + 4 * index, list);
    }
    static void fire(CpuContext& ctx, u32 id, u32 source, float delay) {
        gcall<entry::event_fire_id>(ctx, d(), id, source, delay);
    }
    static void update(CpuContext& ctx, float dt) {
        entry::frame_time.set(dt);
        gcall<entry::event_dispatch_update>(ctx, d());
    }
    static std::vector<std::string> take() {
        std::vector<std::string> c = calls();
        calls().clear();
        return c;
    }
};
using Calls = std::vector<std::string>;

// The two id ranges are constants of the image whose values are not known: after the real
// start-up, firing an id stops with a fatal that names the first bound it reads, where it used
// to find only id 0. The other tests give the bounds in place of the image.
TEST_F(TimedEvents, IdRangesOfTheImageAreNotKnownYet) {
    run([&](CpuContext& ctx) {
        gcall<entry::event_dispatch_init>(ctx);
        for (u32 id : {0u, 150u}) {
            try {
                fire(ctx, id, 1, 0.0f);
                ADD_FAILURE() << "fired id " << id << " without known ranges";
            } catch (const FatalError& e) {
                EXPECT_STREQ(e.what(), "constant: event_range0_start is read, but its value in the game image is not known yet");
            }
        }
        EXPECT_TRUE(take().empty());
    });
}

// An id of the first range is placed without the second range's bounds; only an id outside the
// first one asks for them.
TEST_F(TimedEvents, TheSecondRangeIsReadOnlyForIdsOutsideTheFirst) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        records(ctx, 100, {{50, 0.0f}});
        guest_constant_mark_unknown(entry::event_range1_start);
        guest_constant_mark_unknown(entry::event_range1_end);
        fire(ctx, 100, 1, 0.0f);
        EXPECT_EQ(take(), (Calls{"send 50 to 7000 from 1"}));
        try {
            fire(ctx, 99, 1, 0.0f);
            ADD_FAILURE() << "placed id 99 without the second range";
        } catch (const FatalError& e) {
            EXPECT_STREQ(e.what(), "constant: event_range1_start is read, but its value in the game image is not known yet");
        }
    });
}

// A slot's fresh handler records: zero but the chance, which starts at the image's default; no
// records, no array.
TEST_F(TimedEvents, FreshHandlerRecordsStartAtTheirDefaults) {
    run([&](CpuContext& ctx) {
        entry::event_record_chance_default.set(0.5f);
        const u32 slot = gcall<entry::cxx_operator_new>(ctx, 4u);
        wr32(slot, 0xDEADBEEFu);
        EXPECT_EQ(gcall<entry::event_param_array_alloc>(ctx, slot, 0u), 1u);
        EXPECT_EQ(rd32(slot), 0u);
        EXPECT_EQ(gcall<entry::event_param_array_alloc>(ctx, slot, 3u), 1u);
        const u32 a = rd32(slot);
        ASSERT_NE(a, 0u);
        EXPECT_EQ(a % 4, 0u);
        for (u32 w = 0; w < 3 * evrecord::size; w += 4)
            EXPECT_EQ(rd32(a + w), w % evrecord::size == 16 ? f2u(0.5f) : 0u) << "byte " << w;
    });
}

TEST_F(TimedEvents, RecordsGoOutAtOnceOrWhenTheirDelayHasPassed) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        records(ctx, 100, {{50, 0.0f, 1.0f, 0, TARGET, {0xA, 0xB, 0xC}}});
        records(ctx, 101, {{51, -1.0f}});
        records(ctx, 102, {{52, 0.25f}});
        fire(ctx, 100, 1000005, 0.0f);
        EXPECT_EQ(take(), (Calls{"send 50 to 7000 from 1000005 a b c"}));
        fire(ctx, 101, 1000006, 0.5f);
        EXPECT_EQ(take(), (Calls{"send 51 to 7000 from 1000006"}));
        fire(ctx, 102, 1000007, 0.0f);
        EXPECT_EQ(get(d(), evdispatch::queued), 1u);
        update(ctx, 0.1f);
        update(ctx, 0.1f);
        EXPECT_TRUE(take().empty());
        update(ctx, 0.1f);
        EXPECT_EQ(take(), (Calls{"send 52 to 7000 from 1000007"}));
        EXPECT_EQ(get(d(), evdispatch::queued), 0u);
        // An empty pool drops the message; ids outside the ranges, beyond the table and 0xFFFF do nothing.
        ::net_message_pool_open(ctx, 0);
        fire(ctx, 100, 1, 0.0f);
        EXPECT_EQ(net_messages_out(), 0u);
        ::net_message_pool_open(ctx, MESSAGES);
        for (u32 id : {99u, 150u, 1000u, 0xFFFFu}) fire(ctx, id, 1, 0.0f);
        EXPECT_TRUE(take().empty());
        EXPECT_EQ(entry::event_fire_depth.get(), 0u);
    });
}

TEST_F(TimedEvents, DueEntriesRunMostOverdueFirstThenByRecordIndex) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        records(ctx, 103, {{60, 0.3f}, {61, 0.1f}, {62, 0.1f}});
        records(ctx, 104, {{63, 0.2f}});
        fire(ctx, 104, 1, 0.0f);
        fire(ctx, 103, 2, 0.0f);
        update(ctx, 0.5f);
        EXPECT_EQ(take(), (Calls{"send 61 to 7000 from 2", "send 62 to 7000 from 2", "send 63 to 7000 from 1", "send 60 to 7000 from 2"}));
        // Forty due at once, from two ids whose delays interleave.
        std::vector<Rec> a, b;
        struct Due {
            float left;
            u32 index, kind;
        };
        std::vector<Due> due;
        for (u32 i = 0; i < 20; ++i) {
            a.push_back({(u16)(200 + i), 0.1f * (float)((i * 7) % 4)});
            b.push_back({(u16)(300 + i), 0.05f + 0.1f * (float)((i * 3) % 4)});
            due.push_back({a.back().delay - 1.0f, i, 200 + i});
            due.push_back({b.back().delay - 1.0f, i, 300 + i});
        }
        records(ctx, 105, a);
        records(ctx, 106, b);
        fire(ctx, 105, 3, 0.0f);
        fire(ctx, 106, 4, 0.0f);
        update(ctx, 1.0f);
        std::sort(due.begin(), due.end(), [](const Due& x, const Due& y) {
            return x.left != y.left ? x.left < y.left : x.index < y.index;
        });
        Calls sent;
        for (const Due& e : due) sent.push_back(fmt("send %u to 7000 from %u", e.kind, e.kind < 300 ? 3u : 4u));
        EXPECT_EQ(take(), sent);
        // Pending entries are dropped unsent when the queue is cleared.
        fire(ctx, 103, 2, 0.0f);
        gcall<entry::event_dispatch_clear_queue>(ctx);
        update(ctx, 1.0f);
        EXPECT_TRUE(take().empty());
    });
}

TEST_F(TimedEvents, AFullQueueSendsWhicheverIsDueSoonest) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        records(ctx, 105, {{70, 5.0f}});
        records(ctx, 106, {{71, 5.0f}});
        records(ctx, 107, {{72, 6.0f}});
        for (u32 i = 0; i < evdispatch::SLOTS; ++i) fire(ctx, 105, 1000 + i, 0.0f);
        EXPECT_EQ(get(d(), evdispatch::queued), 100u);
        fire(ctx, 106, 1, 0.0f);  // not above any queued delay: out at once
        EXPECT_EQ(take(), (Calls{"send 71 to 7000 from 1"}));
        const u32 slot7 = d() + evdispatch::slots + evslot::size * 7;
        set(slot7, evslot::delay, 2.0f);
        fire(ctx, 107, 2, 0.0f);  // slot 7 is due soonest: it goes, the new entry takes its place
        EXPECT_EQ(take(), (Calls{"send 70 to 7000 from 1007"}));
        EXPECT_EQ(get(slot7, evslot::id), 107u);
        EXPECT_EQ(get(slot7, evslot::source), 2u);
        EXPECT_EQ(get(d(), evdispatch::queued), 100u);
    });
}

TEST_F(TimedEvents, FiringsNestAtMostSixtyFourDeep) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        records(ctx, 108, {{80, 0.0f}});
        g.on_send = [](CpuContext& c) { gcall<entry::event_fire_id>(c, entry::timed_event_dispatch, 108u, 3u, 0.0f); };
        fire(ctx, 108, 3, 0.0f);
        EXPECT_EQ(take().size(), 64u);
        EXPECT_EQ(entry::event_fire_depth.get(), 0u);
    });
}

TEST_F(TimedEvents, ChanceAndConditionDecideAtFiringTime) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);  // the object sets\' start-up
        for (u32 off = 0; off < 64; off += 4) wr32(OBJ + off, 0);
        set(OBJ, oroot::id, 1000040u);
        id_table_insert(ctx, entry::game_objects_by_id, OBJ, Flavour::game);
        gcall<entry::event_filter_set>(ctx, guest_entry_address(entry::event_record_filter));
        const u32 rec = gcall<entry::cxx_operator_new>(ctx, evrecord::size);
        struct Case {
            u32 condition, target, mode, removing;
            bool pass;
        };
        const Case cases[] = {
            {0x10000, 999, 0, 0, false},     {0x10000, 1000040, 0, 0, true}, {0x10000, 1000040, 0, 1, false},
            {0x10000, 1000041, 0, 0, false}, {0x30000, 999, 2, 0, false},    {0x20000, 7, 2, 0, true},
            {0x20000, 7, 4, 0, false},       {0x40000, 7, 4, 0, true},       {0x80000, 7, 8, 0, true},
            {0x80000, 7, 2, 0, false},       {0, 7, 0, 0, true},
        };
        for (const Case& c : cases) {
            set(rec, evrecord::chance, 1.0f);
            set(rec, evrecord::condition, c.condition);
            set(rec, evrecord::target, c.target);
            set(OBJ, oroot::flags, c.removing ? oroot::REMOVING : 0u);
            entry::mode_flags.set(c.mode);
            EXPECT_EQ(gcall<entry::event_record_test>(ctx, rec) != 0, c.pass) << std::hex << c.condition << " " << c.target;
        }
        // The always-fire chance leaves the generator alone; any other chance takes one step.
        set(rec, evrecord::condition, 0u);
        const u32 a = get(entry::rng_main, game_rng::a), b = get(entry::rng_main, game_rng::b);
        gcall<entry::event_record_test>(ctx, rec);
        EXPECT_EQ(get(entry::rng_main, game_rng::a), a);
        set(rec, evrecord::chance, 0.5f);
        gcall<entry::event_record_test>(ctx, rec);
        const u32 expect_a = (a << 16) + (u32)((i32)a >> 16) + b;
        EXPECT_EQ(get(entry::rng_main, game_rng::a), expect_a);
        set(rec, evrecord::chance, -1.0f);  // never fires
        EXPECT_EQ(gcall<entry::event_record_test>(ctx, rec), 0u);
    });
}

// A cleared id has no list and a count of 0: lookups must not read a record from it, and a
// queued entry of that id is dropped when it comes due.
TEST_F(TimedEvents, ClearedIdsAndStaleIndexesFindNothing) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        records(ctx, 110, {{90, 0.5f, 1.0f, 0, 7, {1, 2}}, {91, 0.0f}});
        EXPECT_EQ(gcall<entry::event_handler_count>(ctx, d(), 110u), 2u);
        EXPECT_NE(gcall<entry::event_record_find>(ctx, d(), 110u, 1u), 0u);
        EXPECT_EQ(gcall<entry::event_record_find>(ctx, d(), 110u, 2u), 0u);
        EXPECT_EQ(gcall<entry::event_record_find>(ctx, d(), 0xFFFFu, 0u), 0u);
        fire(ctx, 110, 4, 0.0f);
        EXPECT_EQ(take(), (Calls{"send 91 to 7000 from 4"}));
        gcall<entry::event_id_clear>(ctx, d(), 110u);
        EXPECT_EQ(gcall<entry::event_handler_count>(ctx, d(), 110u), 0u);
        EXPECT_EQ(gcall<entry::event_record_find>(ctx, d(), 110u, 0u), 0u);
        update(ctx, 1.0f);
        EXPECT_TRUE(take().empty());
        EXPECT_EQ(get(d(), evdispatch::queued), 0u);
        // Freeing the tables leaves them empty; lookups stay safe.
        gcall<entry::event_dispatch_clear_tables>(ctx);
        EXPECT_EQ(get(d(), evtable::id_count), 0u);
        EXPECT_EQ(gcall<entry::event_record_find>(ctx, d(), 101u, 0u), 0u);
    });
}
}  // namespace

}  // namespace objects_timed_events_test
