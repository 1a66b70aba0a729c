// The emitter and cue event kinds and the node actions: spawn timing over a window, the records
// written and read back (an old emitter record's gap included), the record size through the
// kind's own writer, the name lookup's guard, an ended sound let go, and the child toggle.
#include <gtest/gtest.h>
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/players/entries.h"
#include "game/resources/cutscene/entries.h"
#include "game/sequence_objects/actors.h"
#include "game/session/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace players_cue_handlers_unit_test {
namespace {
constexpr u32 H = 0x09100000u, H2 = 0x09100100u, CTX = 0x09100200u, TARGET = 0x09100400u, TVTABLE = 0x09100600u,
              HEADER = 0x09100700u, RESULT = 0x09100720u, NAMES = 0x09100740u, NAME = 0x09100780u,
              CHILD_A = 0x09100800u, CHILD_B = 0x09100900u, CVTABLE = 0x09100A00u, EFFECT = 0x09100B00u,
              CHILDREN = 0x09100C00u;
constexpr u32 READY_FN = 0x08920500u, KIND_FN = 0x08920600u;

struct Spawn {
    u32 position, id;
    float dir[3];
};
std::vector<Spawn> g_spawns;

class CueHandlers : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_spawns.clear();
        stream_test::install_stream_tables();
        guest_fill(H, 0, 0x100), guest_fill(H2, 0, 0x100), guest_fill(TARGET, 0, 0x200);
        wr32(H + 4, CTX);
        wr32(H + 16, TARGET);
        wr32(TARGET, TVTABLE);
        // The target's class: ready when its word +200 says so.
        wr32(TVTABLE + 0x34, READY_FN);
        register_double(READY_FN, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 200); });
        // A real run: where emit_handler_update gives way to the image's code at start-up, replicated_spawn_at is not
        // reached; else it logs once and goes on with 0 here.
        stand_in_placeholder("replicated_spawn_at", [](CpuContext& c, u32) {
            g_spawns.push_back({c.a0(), c.a2(), {rdf(c.a1()), rdf(c.a1() + 4), rdf(c.a1() + 8)}});
        });
    }
    void emitter(float period, float window, float offset) {
        wrf(H + 12, offset);
        wr32(H + 72, 77);
        wrf(H + 76, period);
        wrf(H + 80, window);
        call_at(entry::emit_handler_reset.addr, {H});
    }
    std::vector<u8> written(u32 h, u32 write_entry) {
        stream_test::make_memstream(stream_test::STREAM, stream_test::BUF, 256);
        call_at(write_entry, {h, stream_test::STREAM});
        return stream_test::bytes_at(stream_test::BUF, get(stream_test::STREAM, memstream::position));
    }
    void read_back(u32 h, const std::vector<u8>& bytes, u32 read_entry) {
        guest_write_bytes(stream_test::BUF, bytes.data(), (u32)bytes.size());
        stream_test::make_memstream(stream_test::STREAM, stream_test::BUF, (u32)bytes.size(), true);
        wr32(HEADER + 8, 11);  // the common part's newest form
        call_at(read_entry, {h, HEADER, stream_test::STREAM});
    }
};

TEST_F(CueHandlers, TheEmitterSpawnsAtOnceThenEachPeriodWhileItsWindowLasts) {
    entry::game_delta.set(0.5f);
    wrf(TARGET + 76, 0.25f), wrf(TARGET + 88, 0.5f), wrf(TARGET + 100, -1.0f);
    struct Case {
        float window;
        std::vector<u32> spawn_steps;
    };
    const Case cases[] = {{-1.0f, {0, 2, 4}}, {1.0f, {0}}, {2.25f, {0, 2, 4}}, {0.0f, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        emitter(1.0f, c.window, 0.0f);
        std::vector<u32> steps;
        for (u32 step = 0; step < 5; ++step) {
            wrf(CTX + 160, 0.5f * (float)step);
            g_spawns.clear();
            call_at(entry::emit_handler_update.addr, {H, CTX});
            if (!g_spawns.empty()) steps.push_back(step);
        }
        EXPECT_EQ(steps, c.spawn_steps);
    }
    emitter(1.0f, -1.0f, 0.0f);
    g_spawns.clear();
    call_at(entry::emit_handler_update.addr, {H, CTX});
    ASSERT_EQ(g_spawns.size(), 1u);
    EXPECT_EQ(g_spawns[0].position, TARGET + 56);
    EXPECT_EQ(g_spawns[0].id, 77u);
    EXPECT_FLOAT_EQ(g_spawns[0].dir[0], 0.25f);
    EXPECT_FLOAT_EQ(g_spawns[0].dir[1], 0.5f);
    EXPECT_FLOAT_EQ(g_spawns[0].dir[2], -1.0f);
}

TEST_F(CueHandlers, RecordsReadBackWhatIsWrittenAndAnOldEmitterRecordSkipsItsGap) {
    emitter(1.5f, 4.0f, 0.0f);
    const std::vector<u8> e = written(H, entry::emit_handler_write.addr);
    read_back(H2, e, entry::emit_handler_read.addr);
    EXPECT_EQ(rd32(H2 + 72), 77u);
    EXPECT_FLOAT_EQ(rdf(H2 + 76), 1.5f);
    EXPECT_FLOAT_EQ(rdf(H2 + 80), 4.0f);
    EXPECT_EQ(get(stream_test::STREAM, memstream::position), (u32)e.size());

    // Version 0: the same record with 24 bytes between the id and the period.
    std::vector<u8> old = e;
    for (u32 i = 0; i < 4; ++i) old[i] = 0;
    old.insert(old.end() - 8, 24, 0xAB);
    guest_fill(H2, 0, 0x100);
    read_back(H2, old, entry::emit_handler_read.addr);
    EXPECT_EQ(rd32(H2 + 72), 77u);
    EXPECT_FLOAT_EQ(rdf(H2 + 76), 1.5f);
    EXPECT_FLOAT_EQ(rdf(H2 + 80), 4.0f);

    wr32(H + 72, 1), wr32(H + 76, 0xC0FFEEu), wr32(H + 80, 0x1234u), wrf(H + 88, 0.75f);
    const std::vector<u8> c = written(H, entry::cue_handler_write.addr);
    EXPECT_EQ(rd32(stream_test::BUF), 0u) << "the cue writes version 0";
    guest_fill(H2, 0, 0x100);
    read_back(H2, c, entry::cue_handler_read.addr);
    EXPECT_EQ(rd32(H2 + 72), 1u);
    EXPECT_EQ(rd32(H2 + 76), 0xC0FFEEu);
    EXPECT_EQ(rd32(H2 + 80), 0x1234u);
    EXPECT_FLOAT_EQ(rdf(H2 + 88), 0.75f);

    // The size query runs the kind's own writer (slot +52 of its class) on a counting stream.
    wr32(H, entry::variant_kind1000_vtable);
    image_table_put(entry::variant_kind1000_vtable + 0x34, {guest_entry_address(entry::emit_handler_write)});
    wr32(H + 72, 77), wrf(H + 76, 1.5f), wrf(H + 80, 4.0f);
    EXPECT_EQ(call_at(0x089F397Cu, {H}), (u32)e.size() + 24);
}

TEST_F(CueHandlers, TheNameLookupNeedsAReadyTargetAndANameAndFallsBackToTheFirst) {
    entry::session_match_flag.set(0);
    wr32(NAMES, NAME);
    guest_write_bytes(NAME, "door", 5);
    struct Case {
        u32 ready, names;
        i32 count, index;
        bool looked_up;
    };
    const Case cases[] = {
        {1, NAMES, 1, 0, true}, {1, NAMES, 1, 7, true}, {1, NAMES, 1, -1, true},
        {0, NAMES, 1, 0, false}, {1, NAMES, 0, 0, false}, {1, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ready << " " << c.count << " " << c.index);
        wr32(TARGET + 200, c.ready);
        wr32(CTX + 80, c.names);
        wr32(CTX + 88, (u32)c.count);
        wr32(TARGET + 116, (u32)c.index);
        wr32(RESULT, 0xDEADu);
        call_at(entry::cue_handler_lookup.addr, {H, RESULT});
        // Nothing is registered: a lookup that runs answers 0.
        EXPECT_EQ(rd32(RESULT), c.looked_up ? 0u : 0xDEADu);
    }
}

TEST_F(CueHandlers, AnEndedSoundIsLetGoAndTheToggleFlipsOnlyTintChildren) {
    wr32(H + 84, 3);
    call_at(entry::cue_handler_update.addr, {H});
    EXPECT_EQ((i32)rd32(H + 84), -1) << "no voice plays any more: the handle is released";
    call_at(entry::cue_handler_stop.addr, {H});  // nothing left to stop
    EXPECT_EQ((i32)rd32(H + 84), -1);

    // Two children: a tint node (kind 1000) with a beam and one of another kind, and an empty place.
    for (u32 child : {CHILD_A, CHILD_B}) wr32(child, CVTABLE);
    wr32(CVTABLE + 8, KIND_FN);
    register_double(KIND_FN, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 200); });
    wr32(CHILD_A + 200, 1000), wr32(CHILD_A + 76, EFFECT);
    wr32(CHILD_B + 200, 5), wr32(CHILD_B + 76, EFFECT + 16);
    wr8(EFFECT + 96, 2), wr8(EFFECT + 16 + 96, 0);
    wr32(CHILDREN, CHILD_A), wr32(CHILDREN + 4, 0), wr32(CHILDREN + 8, CHILD_B);
    // The target is a model actor; its children are its attachments.
    set(TARGET, sactor::kind, sactor::KIND_MODEL);
    set(TARGET, mactor::attachment_count, 3u), set(TARGET, mactor::attachments, CHILDREN);
    wr32(TARGET + 200, 0);
    call_at(entry::target_nodes_toggle.addr, {H});
    EXPECT_EQ(rd8(EFFECT + 96), 2) << "a target that is not ready is left alone";
    wr32(TARGET + 200, 1);
    call_at(entry::target_nodes_toggle.addr, {H});
    EXPECT_EQ(rd8(EFFECT + 96), 3);
    EXPECT_EQ(rd8(EFFECT + 16 + 96), 0) << "the other kind's byte stays";
}

}  // namespace
}  // namespace players_cue_handlers_unit_test
