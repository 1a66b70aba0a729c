// The object base record over real memory and cursor streams (the teamed base's block inside it:
// version, team word and the gate's block), definition lookup, and the replication schedule's
// marks, budget and sweep.
#include <vector>
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/team_word.h"

namespace objects_object_record_schedule_test {

namespace {
using engine_test::fmt;
using stream_test::bytes_at;
constexpr u32 STREAM = 0x09000000u;
constexpr u32 SUMMARY = 0x09000080u;
constexpr u32 CURSOR = 0x090000C0u;
constexpr u32 BUF = 0x09001000u;
constexpr u32 VTABLE = 0x09100000u;
constexpr u32 FN = 0x09100200u;
constexpr u32 OBJECTS = 0x09200000u;
constexpr u32 OBJ_SIZE = 64;

// The team a bare object is given: its base's block then holds version 1, this word, and the
// gate's block (a word 0 and the gate's game-type mask, 0 on a bare object).
constexpr u32 TEAM = 5;
void replicate(CpuContext& ctx, u32) { calls().push_back(fmt("replicate %u", get(ctx.a0(), oroot::id))); }
void bind(CpuContext& ctx, u32) { calls().push_back(fmt("bind %u to %x", get(ctx.a0(), oroot::id), ctx.a1())); }

class RecordAndSchedule : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        register_double(FN, replicate);
        register_double(FN + 4, bind);
        put_word(VTABLE + assumed_b::REPLICATE_SLOT, FN);
        put_word(VTABLE + VT_BIND_DEFINITION.bytes, FN + 4);
    }
    // A bare game object (no sets) with an id and a state word.
    // The image's stream tables, placed once the guest run has started.
    void run(std::function<void(CpuContext&)> body) {
        EngineFixture::run([&](CpuContext& ctx) {
            stream_test::install_stream_tables();
            // The slot of the state's sending in the tests' image's table (no rule finds it here).
            entry::game_object_replicate_slot.set(assumed_b::REPLICATE_SLOT);
            body(ctx);
        });
    }
    static u32 object(u32 i, u32 id, u32 flags = 0) {
        const u32 o = OBJECTS + OBJ_SIZE * i;
        for (u32 off = 0; off < OBJ_SIZE; off += 4) wr32(o + off, 0);
        set(o, oroot::vtable, VTABLE);
        set(o, oroot::id, id);
        set(o, oroot::flags, flags);
        return o;
    }
    static void give_links(CpuContext& ctx, u32 o, std::initializer_list<std::pair<u16, u16>> links) {
        const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, 4u * (u32)links.size());
        u32 i = 0;
        for (auto [k, v] : links) {
            set(arr + 4 * i, olink::key, k);
            set(arr + 4 * i, olink::value, v);
            ++i;
        }
        set(o, gobj::links, arr);
        set(o, gobj::link_count, (i32)links.size());
    }
    static std::vector<std::pair<u16, u16>> links_of(u32 o) {
        std::vector<std::pair<u16, u16>> out;
        for (i32 i = 0; i < get(o, gobj::link_count); ++i) {
            const u32 l = get(o, gobj::links) + 4 * (u32)i;
            out.push_back({get(l, olink::key), get(l, olink::value)});
        }
        return out;
    }
    void put_record(const std::vector<u8>& bytes) {
        put_bytes(BUF, bytes.data(), (u32)bytes.size());
        stream_test::make_memstream(STREAM, BUF, (u32)bytes.size(), true);
    }
    static std::vector<u8> le(std::initializer_list<u32> words) {
        std::vector<u8> out;
        for (u32 w : words)
            for (u32 b = 0; b < 4; ++b) out.push_back((u8)(w >> (8 * b)));
        return out;
    }
    static std::vector<u8> cat(std::vector<u8> a, const std::vector<u8>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};
using Links = std::vector<std::pair<u16, u16>>;
using Calls = std::vector<std::string>;

TEST_F(RecordAndSchedule, BaseRecordWritesReadsAndSummarisesTheWorkedExample) {
    run([&](CpuContext& ctx) {
        const u32 o = object(0, 1000001, oroot::STATE_ON | oroot::STATE_INIT);
        set(o, oroot::ref_name, 0xAABBCCDDu);
        set(o, oroot::ref_category, 0x11223344u);
        give_links(ctx, o, {{3, 40}, {4, 0xFFFF}});
        team_word::give(ctx, o, TEAM);
        stream_test::make_memstream(STREAM, BUF, 256);
        gcall<entry::object_base_write>(ctx, o, STREAM);
        const std::vector<u8> expect = cat(le({0x01000003, 1, TEAM, 0, 0, 0xAABBCCDD, 0x11223344, 1, 2}),
                                           {0x03, 0x00, 0x28, 0x00, 0x04, 0x00, 0xFF, 0xFF});
        const u32 len = get(STREAM, memstream::position);
        EXPECT_EQ(bytes_at(BUF, len), expect);
        EXPECT_EQ(gcall<entry::object_base_saved_size>(ctx, o), (u32)expect.size());

        // Back into a fresh object whose gate and init bits were set.
        const u32 r = object(1, 1000002, oroot::GATE | oroot::STATE_INIT | 0x8005);
        put_record(expect);
        calls().clear();
        gcall<entry::object_base_read>(ctx, r, STREAM);
        EXPECT_EQ(get(r, oroot::ref_name), 0xAABBCCDDu);
        EXPECT_EQ(get(r, oroot::ref_category), 0x11223344u);
        EXPECT_EQ(get(r, oroot::flags), oroot::STATE_ON | 0x8005u);  // gate 0, init cleared
        EXPECT_EQ(links_of(r), (Links{{3, 40}, {4, 0xFFFF}}));
        EXPECT_EQ(get(r, tbase::team), TEAM) << "the teamed base's block was read";
        EXPECT_EQ(calls(), Calls{}) << "the read binds no definition: the start-up leaves that to the level start";

        // The summary, also through a cursor; a null summary still consumes the record.
        wr32(CURSOR, BUF);
        gcall<entry::object_base_peek_at>(ctx, CURSOR, SUMMARY);
        EXPECT_EQ(rd32(CURSOR), BUF + (u32)expect.size());
        EXPECT_EQ(get(SUMMARY, base_summary::name), 0xAABBCCDDu);
        EXPECT_EQ(get(SUMMARY, base_summary::category), 0x11223344u);
        EXPECT_EQ(get(SUMMARY, base_summary::state_on), 1u);
        EXPECT_EQ(get(SUMMARY, base_summary::gate), 0u);
        put_record(expect);
        gcall<entry::object_base_peek>(ctx, STREAM, 0u);
        EXPECT_EQ(get(STREAM, memstream::position), (u32)expect.size());

        // The cursor writer leaves the caller's pointer behind the record.
        wr32(CURSOR, BUF + 0x200);
        gcall<entry::object_base_write_at>(ctx, o, CURSOR);
        EXPECT_EQ(rd32(CURSOR), BUF + 0x200 + (u32)expect.size());
        EXPECT_EQ(bytes_at(BUF + 0x200, (u32)expect.size()), expect);
    });
}

TEST_F(RecordAndSchedule, OlderAndUnknownVersionsReadWhatTheyHold) {
    struct Case {
        const char* what;
        std::vector<u8> record;
        u32 flags_after;
        u32 name_after;
        u32 team_after;  // the teamed base's block holds 0x55, of which four bits are kept
    };
    const u32 start = oroot::GATE | oroot::STATE_INIT;
    const Case cases[] = {
        {"layout 2, state 5", le({2, 7, 9, 5, 0}), oroot::GATE | oroot::STATE_ON, 7, 0},
        {"layout 2, state 0", le({2, 7, 9, 0, 0}), oroot::GATE, 7, 0},
        {"0x01000001 reads as layout 3", cat(le({0x01000001, 1, 0x55, 0, 0, 7, 9}), {1, 1, 0, 0, 0, 0, 0, 0}),
         oroot::GATE | oroot::STATE_ON, 7, 5},
        {"version 1: nothing more", le({1, 7, 9, 5, 0}), start, 0, 0},
    };
    run([&](CpuContext& ctx) {
        for (const Case& c : cases) {
            const u32 o = object(0, 1000001, start);
            put_record(c.record);
            calls().clear();
            gcall<entry::object_base_read>(ctx, o, STREAM);
            EXPECT_EQ(get(o, oroot::flags), c.flags_after) << c.what;
            EXPECT_EQ(get(o, oroot::ref_name), c.name_after) << c.what;
            EXPECT_EQ(get(o, tbase::team), c.team_after) << c.what;
        }
    });
}

// Link counts come from outside: negative and oversized counts must neither allocate wildly nor
// read past the record, and a count of 0 keeps the old array.
TEST_F(RecordAndSchedule, HostileLinkCountsAreBoundedInEveryReader) {
    struct Case {
        const char* what;
        u32 count;
        u32 links_present;
        i32 count_after;
        bool old_array_kept;
    };
    const Case cases[] = {
        {"zero keeps the old array", 0, 0, 0, true},
        {"negative reads nothing", 0xFFFFFFFEu, 0, 0, true},
        {"too large: only what the record holds", 0x7FFFFFFFu, 2, 2, false},
        {"count times 4 wraps", 0x40000001u, 1, 1, false},
    };
    run([&](CpuContext& ctx) {
        for (const Case& c : cases) {
            std::vector<u8> rec = le({2, 7, 9, 1, c.count});
            for (u32 i = 0; i < c.links_present; ++i) rec = cat(rec, le({(i + 1) | 0x00200000u}));
            // Full reader over a memory stream.
            const u32 o = object(0, 1000001);
            give_links(ctx, o, {{8, 8}});
            const u32 old = get(o, gobj::links);
            put_record(rec);
            gcall<entry::object_base_read>(ctx, o, STREAM);
            EXPECT_EQ(get(o, gobj::link_count), c.count_after) << c.what;
            if (c.old_array_kept) {
                EXPECT_EQ(get(o, gobj::links), old) << c.what;
            }
            if (c.count_after > 0) {
                EXPECT_EQ(links_of(o)[0], (std::pair<u16, u16>{1, 0x20})) << c.what;
            }
            // Summary reader: the skip stays inside the record.
            put_record(rec);
            gcall<entry::object_base_peek>(ctx, STREAM, SUMMARY);
            EXPECT_EQ(get(STREAM, memstream::position), (u32)rec.size()) << c.what;
            // Raw cursor reader (small and negative counts; large ones below): the count sits
            // after the first 16 bytes.
            if ((i32)c.count > 2) continue;
            put_bytes(BUF, rec.data(), (u32)rec.size());
            wr32(CURSOR, BUF + 16);
            const u32 p = object(1, 1000002);
            give_links(ctx, p, {{8, 8}});
            const u32 p_old = get(p, gobj::links);
            gcall<entry::object_links_read_at>(ctx, p, CURSOR);
            EXPECT_EQ(get(p, gobj::link_count), c.count_after) << c.what;
            EXPECT_EQ(get(p, gobj::links), p_old) << c.what;
            EXPECT_EQ(rd32(CURSOR), BUF + 20) << c.what;
        }
        // The cursor reader has no end of its own: a huge count near the top of guest memory
        // takes only the links that fit below it.
        const u32 at = 0x0FFFFFF0u;
        wr32(at, 0x7FFFFFFFu);
        wr32(at + 4, 0x00050006u);
        wr32(CURSOR, at);
        const u32 o = object(0, 1000001);
        gcall<entry::object_links_read_at>(ctx, o, CURSOR);
        EXPECT_EQ(get(o, gobj::link_count), 3);
        EXPECT_EQ(rd32(CURSOR), at + 16);
        EXPECT_EQ(links_of(o)[0], (std::pair<u16, u16>{6, 5}));
    });
}

TEST_F(RecordAndSchedule, DefinitionsResolveOnlyWithBothKeys) {
    run([&](CpuContext& ctx) {
        // The registry knows name 9 in category 5 only.
        flow_registry::RegistryFile f;
        f.start(1).type(5u, 1).entry(9u, 0);
        flow_registry::load(ctx, f);
        const u32 def = flow_registry::find(ctx, 5u, 9u);
        ASSERT_NE(def, 0u);
        const u32 o = object(0, 1000001);
        set(o, oroot::ref_name, 9u);
        set(o, oroot::ref_category, 0u);
        EXPECT_EQ(gcall<entry::ref_resolve>(ctx, o), 0u);  // category 0: nothing to search
        set(o, oroot::ref_category, 6u);
        EXPECT_EQ(gcall<entry::ref_resolve>(ctx, o), 0u);
        gcall<entry::ref_resolve_call>(ctx, o);  // not found: no bind
        set(o, oroot::ref_category, 5u);
        set(o, oroot::ref_name, 0u);
        EXPECT_EQ(gcall<entry::ref_resolve>(ctx, o), 0u);  // name 0: nothing to search
        set(o, oroot::ref_name, 9u);
        EXPECT_EQ(gcall<entry::ref_resolve>(ctx, o), def);
        gcall<entry::ref_resolve_call>(ctx, o);
        EXPECT_EQ(calls(), (Calls{fmt("bind 1000001 to %x", def)}));
    });
}

// ---- Replication schedule ----------------------------------------------------------------------
u32 sched() { return entry::replication_schedule; }

TEST_F(RecordAndSchedule, MarkedObjectsSendABurstThenPeriodically) {
    run([&](CpuContext& ctx) {
        gcall<entry::idset32_clear>(ctx, sched());
        entry::net_session_networked.set(1);
        entry::unit_count.set(50000);
        const u32 a = object(0, 1000033);
        gcall<entry::objmgr_idset_add>(ctx, a);
        const u32 n = gcall<entry::idset32_find>(ctx, sched(), 1000033u);
        ASSERT_NE(n, 0u);
        EXPECT_EQ(get(n, idset::mark), 1u);
        EXPECT_EQ(get(n, idset::counter), 5u);
        for (int i = 0; i < 5; ++i) gcall<entry::idset32_full_pass>(ctx, sched());
        EXPECT_EQ(calls().size(), 5u);
        EXPECT_EQ(get(n, idset::mark), 2u);
        const u32 due = get(n, idset::counter);
        EXPECT_GE(due, 50100u);
        EXPECT_LT(due, 50100u + 4901u);
        calls().clear();
        entry::unit_count.set(due - 1);
        gcall<entry::idset32_full_pass>(ctx, sched());
        EXPECT_TRUE(calls().empty());
        entry::unit_count.set(due);
        gcall<entry::idset32_full_pass>(ctx, sched());
        EXPECT_EQ(calls(), (Calls{"replicate 1000033"}));
        EXPECT_EQ(get(n, idset::counter), due + 5000u);
        // Marking a periodic node restarts its burst; back to unmarked with the flag.
        gcall<entry::objmgr_idset_add>(ctx, a);
        EXPECT_EQ(get(n, idset::mark), 1u);
        EXPECT_EQ(get(n, idset::counter), 5u);
        gcall<entry::objmgr_schedule_restore>(ctx, a, 1u);
        EXPECT_EQ((i32)gcall<entry::idset32_mark_of>(ctx, sched(), 1000033u), 0);
        gcall<entry::objmgr_idset_add>(ctx, a);  // unmarked stays unmarked
        EXPECT_EQ(get(n, idset::mark), 0u);
        // Restoring an object that has no node makes one, marked or not as asked.
        gcall<entry::idset32_add>(ctx, sched(), object(5, 1000099), 1u);
        gcall<entry::idset32_add>(ctx, sched(), object(6, 1000098), 0u);
        EXPECT_EQ((i32)gcall<entry::idset32_mark_of>(ctx, sched(), 1000099u), 0);
        EXPECT_EQ((i32)gcall<entry::idset32_mark_of>(ctx, sched(), 1000098u), 1);
        gcall<entry::objmgr_idset_erase_in>(ctx, sched(), object(5, 1000099));
        gcall<entry::objmgr_idset_erase_in>(ctx, sched(), object(6, 1000098));
        // An object being removed is passed over.
        set(a, oroot::flags, oroot::REMOVING);
        calls().clear();
        gcall<entry::idset32_full_pass>(ctx, sched());
        EXPECT_TRUE(calls().empty());
    });
}

TEST_F(RecordAndSchedule, OutsideNetworkPlayAMarkSendsOnceAndLeaves) {
    run([&](CpuContext& ctx) {
        gcall<entry::idset32_clear>(ctx, sched());
        const u32 a = object(0, 1000001);
        gcall<entry::objmgr_idset_add>(ctx, a);
        EXPECT_EQ(get(gcall<entry::idset32_find>(ctx, sched(), 1000001u), idset::counter), 1u);
        const u32 rng = get(entry::rng_second, game_rng::a);
        gcall<entry::idset32_full_pass>(ctx, sched());
        EXPECT_EQ(calls(), (Calls{"replicate 1000001"}));
        EXPECT_EQ(gcall<entry::idset32_find>(ctx, sched(), 1000001u), 0u);
        EXPECT_EQ(get(sched(), idset::members), 0u);
        EXPECT_EQ(get(entry::rng_second, game_rng::a), rng);
        EXPECT_EQ(gcall<entry::objmgr_idset_erase>(ctx, a), 0u);
    });
}

// Where the image gives no slot for the state's sending, a visit that sends stops naming it.
TEST_F(RecordAndSchedule, AVisitStopsUntilTheImageGivesTheSendingsSlot) {
    run([&](CpuContext& ctx) {
        gcall<entry::idset32_clear>(ctx, sched());
        gcall<entry::idset32_insert>(ctx, sched(), object(0, 7));
        entry::game_object_replicate_slot.set(guest_unknown_mark<u32>());
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::idset32_full_pass>(ctx, sched()); }),
                  "constant: game_object_replicate_slot is read, but its value in the game image is not known yet");
        EXPECT_TRUE(calls().empty());
        gcall<entry::idset32_clear>(ctx, sched());
    });
}

TEST_F(RecordAndSchedule, StepsSweepOnABudgetAndStopAtTheEnd) {
    run([&](CpuContext& ctx) {
        gcall<entry::idset32_clear>(ctx, sched());
        // 40 members, ids 0..39: buckets 0..31, with ids 32..39 newest in buckets 0..7.
        for (u32 i = 0; i < 40; ++i) gcall<entry::idset32_insert>(ctx, sched(), object(i, i));
        // The clock's microsecond ticks. The budget's factor and rounding are ours, from the
        // start-up: a step visits 10 of the 40.
        entry::ticks_per_second.set(1.0e6f);
        EXPECT_EQ(entry::schedule_budget_factor.get(), 0.000004f);
        EXPECT_EQ(entry::schedule_budget_rounding.get(), 0.5f);
        assumed_b_objects_stand_in();
        std::vector<Calls> steps;
        for (int s = 0; s < 5; ++s) {
            calls().clear();
            gcall<entry::idset32_step>(ctx, sched());
            steps.push_back(calls());
        }
        EXPECT_EQ(get(sched(), idset::budget), 10);
        EXPECT_EQ(steps[0], (Calls{"replicate 32", "replicate 0", "replicate 33", "replicate 1", "replicate 34",
                                   "replicate 2", "replicate 35", "replicate 3", "replicate 36", "replicate 4"}));
        u32 total = 0;
        for (const Calls& c : steps) total += (u32)c.size();
        EXPECT_EQ(total, 40u);
        EXPECT_TRUE(steps[4].empty());
        // Erasing the node the cursor rests on moves the cursor to the next one.
        gcall<entry::idset32_clear>(ctx, sched());
        for (u32 id : {0u, 32u, 64u}) gcall<entry::idset32_insert>(ctx, sched(), object(id / 32, id));
        set(sched(), idset::budget, 1);
        calls().clear();
        gcall<entry::idset32_run>(ctx, sched());  // visits 64, cursor on 32
        EXPECT_EQ(get(get(get(sched(), idset::node_cursor), idset::object), oroot::id), 32u);
        EXPECT_EQ(gcall<entry::objmgr_idset_erase_in>(ctx, sched(), object(1, 32)), 1u);
        EXPECT_EQ(get(get(get(sched(), idset::node_cursor), idset::object), oroot::id), 0u);
        gcall<entry::idset32_run>(ctx, sched());
        EXPECT_EQ(calls(), (Calls{"replicate 64", "replicate 0"}));
    });
}
}  // namespace

}  // namespace objects_object_record_schedule_test
