// The spawner: its reader's versions and the blocks it refuses, its written block read back, the
// messages it sends its units (suspend, resume, alert, recall) and its case table, and the frame
// update: cycle ends, slot limits, lost units, the point choices and the definition draw, and
// what a spawn hands the spawn record.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/registry/registry.h"
#include "game/objects/teamed_base.h"
#include "game/players/records/auto_player.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawner.h"
#include "game/replicated/level/spawner_point.h"
#include "game/session/messages/entries.h"
#include "game/session/messages/session_messages.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"

namespace replicated_level_spawner_unit_test {
namespace {
using namespace path_test;

constexpr u32 FN = S + 0x9000;         // the test classes' methods
constexpr u32 UNIT_VT = S + 0x7400;    // the units' class (not built here)
constexpr u32 UNITS = S + 0x8000;      // units, 0x100 apart
constexpr u32 CONTROLLERS = S + 0xA000;  // type-0x8002 objects, 0x100 apart
constexpr u32 UNIT_POSITION = 0x80;
constexpr u32 EVENT = 40;              // link 3 fires EVENT, link 10017 fires EVENT + 1
constexpr u32 GATE_MASK = 0x15;
constexpr float START = 0.5f;          // the image's start value of the orientation's w and +140

u32 bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// What the units' message handler was given: (unit, kind, message).
struct Delivered {
    u32 unit, kind, message;
};
std::vector<Delivered> g_delivered;
// The units the record's spawn operation makes, in turn (0: it makes none), and the records it ran on.
std::vector<u32> g_next_units;
std::vector<u32> g_spawn_records;

class SpawnerTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        g_delivered.clear();
        g_next_units.clear();
        g_spawn_records.clear();
        // The image's constants these classes read.
        entry::spawner_colour_scale.set(1.0f / 255.0f);
        entry::spawner_start_value.set(START);
        entry::spawner_definition_scale.set(1.0f / 2147483648.0f);
        entry::spawner_point_scale.set(1.0f / 2147483648.0f);
        entry::spawner_nearest_start.set(1.0e30f);
        entry::spawner_point_range_default.set(400.0f);
        entry::spawner_point_quat_w_default.set(1.0f);
        entry::auto_player_colour_scale.set(1.0f);
        entry::auto_player_value120_start.set(0.0f);
        image_table_put(entry::team_mask.addr, {tbase::TEAM_BITS});
        gcall<entry::player_record_base_statics_ctor>(ctx);
        gcall<entry::auto_player_statics_ctor>(ctx);
        gcall<entry::session_player_statics_ctor>(ctx);
        gcall<entry::spawner_point_statics_ctor>(ctx);
        gcall<entry::spawner_statics_ctor>(ctx);
        // Which routines sit in these classes' active-test and state-hook slots is not known
        // here: the test's active test answers the object's state bit, its state hooks do nothing.
        register_double(FN, [](CpuContext& c, u32) { c.v0() = (get(c.a0(), oroot::flags) & oroot::STATE_ON) != 0 ? 1u : 0u; });
        register_double(FN + 4, [](CpuContext&, u32) {});
        for (const u32 vt : {u32{entry::spawner_vtable}, u32{entry::spawner_point_vtable}, u32{entry::auto_player_vtable}}) {
            image_table_put(vt + 0x3C, {FN});
            image_table_put(vt + 0x1C, {FN + 4, FN + 4, FN + 4, FN + 4});
        }
        // The record's spawn operation: the next unit of the test's list.
        register_double(FN + 8, [](CpuContext& c, u32) {
            g_spawn_records.push_back(c.a0());
            u32 u = 0;
            if (!g_next_units.empty()) u = g_next_units.front(), g_next_units.erase(g_next_units.begin());
            c.v0() = u;
        });
        image_table_put(entry::auto_player_vtable + 0xB0, {FN + 8});
        // The units' table belongs to classes whose start-up is not built; the units of the test
        // carry their id and their body on themselves.
        id_table_init(ctx, entry::entity_id_table, 3);
        put_words(UNIT_VT - 16, {0, 0});
        register_double(FN + 12, [](CpuContext& c, u32) {
            g_delivered.push_back({c.a0(), get(c.a1(), netmsg::kind), c.a1()});
            c.v0() = 1;
        });
        register_double(FN + 16, [](CpuContext& c, u32) { c.v0() = c.a0() + UNIT_POSITION; });
        put_word(UNIT_VT + 0x04, FN + 12);
        put_word(UNIT_VT + 0x14, FN + 16);
        events_put(EVENT);
    }

    u32 make_spawner() {
        const u32 o = gcall<entry::spawner_create>(ctx, 7777u);
        gcall<entry::object_team_set>(ctx, o, 1u);
        return o;
    }
    // A spawner switched on with `slots` slots, definitions of the given weights and the given
    // points, spawning every second; links 3 and 10017 fire EVENT and EVENT + 1.
    u32 ready_spawner(u32 slot_count, std::vector<float> def_weights, std::vector<u32> points, i32 limit = -1) {
        const u32 o = make_spawner();
        std::vector<u32> w{4, 0};  // version 4, then the game object's oldest block
        for (const float f : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}) w.push_back(bits(f));
        w.push_back(slot_count);
        w.push_back((u32)limit);
        w.push_back(0);
        w.push_back(spawner::CHOICE_WEIGHTED);
        w.push_back((u32)points.size());
        for (const u32 p : points) w.push_back(p), w.push_back(bits(1.0f));
        w.push_back((u32)def_weights.size());
        u32 k = 0;
        for (const float f : def_weights) w.push_back(100 + k), w.push_back(0), w.push_back(300 + k++), w.push_back(bits(f));
        w.push_back(61), w.push_back(62), w.push_back(bits(2.5f));
        load(o, w);
        gcall<entry::object_set_state_bit>(ctx, o, 1u);
        const u32 links = gcall<entry::cxx_operator_new_array>(ctx, 8u);  // the object's own, freed with it
        set(o, gobj::link_count, 2);
        set(o, gobj::links, links);
        put_words(links, {spawner::LINK_UNIT_LOST | EVENT << 16, spawner::LINK_CYCLE_END | (EVENT + 1) << 16});
        return o;
    }
    void load(u32 o, const std::vector<u32>& words) {
        u32 at = BUF;
        for (const u32 w : words) wr32(at, w), at += 4;
        stream_over(at - BUF);
        gcall<entry::spawner_load>(ctx, o, STREAM);
    }
    u32 point(u32 id, Vec3 at, bool on = true) {
        const u32 p = gcall<entry::spawner_point_create>(ctx, id);
        vec3_put(p + spawner_point::position, at);
        gcall<entry::object_set_state_bit>(ctx, p, on ? 1u : 0u);
        return p;
    }
    // Unit i (id 4100 + i) with the given health, standing at `at`, in the unit table.
    u32 unit(u32 i, float health = 1.0f, Vec3 at = {0, 0, 0}) {
        const u32 u = UNITS + 0x100 * i;
        guest_fill(u, 0, 0x100);
        put_word(u, UNIT_VT);
        put_word(u + 4, 4100 + i);
        set(u, UNIT_HEALTH, health);
        vec3_put(u + UNIT_POSITION, at);
        id_table_insert(ctx, entry::entity_id_table, u, UNIT_FLAVOUR);
        return u;
    }
    // A spawn record of the spawner in its first free slot, controlling `unit_id`.
    u32 record_in_slot(u32 o, u32 unit_id) {
        const u32 r = gcall<entry::type800d_find_or_create>(ctx, 999u);
        set(r, prb::controlled, unit_id);
        gcall<entry::object_set_state_bit>(ctx, r, 1u);
        gcall<entry::spawner_attach_record>(ctx, o, r);
        return r;
    }
    // A type-0x8002 object of `team` controlling unit `unit_id`.
    void controller(u32 i, u32 team, u32 unit_id) {
        const u32 k = CONTROLLERS + 0x100 * i;
        guest_fill(k, 0, 0x100);
        put_word(k + 4, 4000 + i);
        gcall<entry::object_team_set>(ctx, k, team);
        put_word(k + 60, unit_id);
        id_table_insert(ctx, entry::player_table_e, k, Flavour::game);
    }
    std::vector<u32> slots(u32 o) {
        std::vector<u32> out;
        for (u32 i = 0; i < get(o, spawner::slot_count); ++i) out.push_back(rd32(get(o, spawner::slots) + 4 * i));
        return out;
    }
    std::vector<u32> delivered_kinds() {
        std::vector<u32> out;
        for (const Delivered& d : g_delivered) out.push_back(d.kind);
        return out;
    }
    void update(u32 o, float dt) {
        entry::game_delta.set(dt);
        gcall<entry::spawner_update>(ctx, o);
    }
    bool on(u32 o) { return (get(o, oroot::flags) & oroot::STATE_ON) != 0; }
};

// ---- Construction and the level block ---------------------------------------------------------------

TEST_F(SpawnerTest, ConstructionAndTheTableItStandsIn) {
    const u32 o = make_spawner();
    EXPECT_EQ(get(o, oroot::type_id), spawner::TYPE_ID);
    EXPECT_NE(get(o, oroot::id), 7777u);  // the creator's argument is not its id
    EXPECT_EQ(get(o, spawner::handed_a), 999u);
    EXPECT_EQ(get(o, spawner::orientation_w), START);
    EXPECT_EQ(get(o, spawner::handed_value), START);
    EXPECT_EQ(get(o, spawner::choice), spawner::CHOICE_WEIGHTED);
    const u32 t = entry::type803a_objects_by_id;
    EXPECT_EQ(gcall<entry::spawner_table_find>(ctx, t, get(o, oroot::id), 1u), o);
    gcall<entry::spawner_delete>(ctx, o);
    EXPECT_EQ(get(t, idtab::count), 0u);
}

// The network layer's creator makes a spawner too (which takes an id of its own).
TEST_F(SpawnerTest, TheNetworkCreatorMakesASpawner) {
    const u32 header = SCRATCH + 0xC00, t = entry::type803a_objects_by_id;
    guest_fill(header, 0, msghdr::size);
    set(header, msghdr::id, 4243u);
    const u32 before = get(t, idtab::count);
    gcall<entry::type803a_msg_create>(ctx, 0u, header);
    EXPECT_EQ(get(t, idtab::count), before + 1);
}

TEST_F(SpawnerTest, ReaderVersions) {
    struct Case {
        const char* what;
        u32 version;
        bool config, handed, value, gate;
    } cases[] = {
        {"v0 carries the gate block", 0, true, false, false, true},
        {"v1 carries the gate block", 1, true, false, false, true},
        {"v2: no handed-on words", 2, true, false, false, false},
        {"v3 adds the handed-on words", 3, true, true, false, false},
        {"v4 adds the value", 4, true, true, true, false},
        {"v5: the object block only", 5, false, false, false, false},
    };
    for (const Case& c : cases) {
        const u32 o = make_spawner();
        std::vector<u32> w{c.version, 0};
        if (c.config) {
            for (const float f : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.6f, 0.8f, 4.0f}) w.push_back(bits(f));
            for (const u32 x : {2u, 5u, 0u, 3u, 1u, 501u, bits(0.5f), 1u, 11u, 12u, 13u, bits(2.0f)}) w.push_back(x);
        }
        if (c.handed) w.push_back(61), w.push_back(62);
        if (c.value) w.push_back(bits(7.5f));
        if (c.gate) w.push_back(0), w.push_back(GATE_MASK);
        const u32 mask_before = get(o + tbase::GATE_AT, presence::mask);
        load(o, w);
        EXPECT_EQ(stream_position(), 4 * w.size()) << c.what;
        EXPECT_EQ(get(o, spawner::period), c.config ? 4.0f : 0.0f) << c.what;
        EXPECT_EQ(get(o, spawner::timer), c.config ? 4.0f : 0.0f) << c.what;
        EXPECT_EQ(get(o, spawner::orientation_w), c.config ? 0.8f : START) << c.what;
        EXPECT_EQ(slots(o), c.config ? std::vector<u32>({999, 999}) : std::vector<u32>{}) << c.what;
        EXPECT_EQ(get(o, spawner::limit), c.config ? 5 : 0) << c.what;
        EXPECT_EQ(get(o, spawner::choice), c.config ? 3u : spawner::CHOICE_WEIGHTED) << c.what;
        EXPECT_EQ(get(o, spawner::point_count), c.config ? 1u : 0u) << c.what;
        if (c.config) {
            EXPECT_EQ(rd32(get(o, spawner::point_ids)), 501u) << c.what;
            EXPECT_EQ(rd32(get(o, spawner::definition_c)), 13u) << c.what;
            EXPECT_EQ(rdf(get(o, spawner::definition_weights)), 2.0f) << c.what;
        }
        EXPECT_EQ(get(o, spawner::handed_a), c.handed ? 61u : 999u) << c.what;
        EXPECT_EQ(get(o, spawner::handed_b), c.handed ? 62u : 999u) << c.what;
        EXPECT_EQ(get(o, spawner::handed_value), c.value ? 7.5f : START) << c.what;
        EXPECT_EQ(get(o + tbase::GATE_AT, presence::mask), c.gate ? GATE_MASK : mask_before) << c.what;
        gcall<entry::spawner_delete>(ctx, o);
    }
}

// A later block with no slots leaves none, and blocks whose counts the stream cannot hold, or
// that ask for too many slots, are refused whole: the spawner keeps what it had.
TEST_F(SpawnerTest, SlotCountsAndRefusedBlocks) {
    const u32 o = ready_spawner(3, {1.0f}, {501});
    ASSERT_NE(get(o, spawner::slots), 0u);
    std::vector<u32> none{2, 0};
    for (const float f : {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f}) none.push_back(bits(f));
    for (const u32 x : {0u, 0u, 0u, 2u, 0u, 0u}) none.push_back(x);
    load(o, none);
    EXPECT_EQ(get(o, spawner::slot_count), 0u);
    EXPECT_EQ(get(o, spawner::slots), 0u);

    struct Case {
        const char* what;
        u32 slots, n, m;
    } cases[] = {
        {"more points than the stream holds", 2, 0x20000000u, 0},
        {"more definitions than the stream holds", 2, 0, 0x10000001u},
        {"more slots than any level asks for", 0x40000000u, 0, 0},
    };
    for (const Case& c : cases) {
        const u32 s = ready_spawner(3, {1.0f}, {501});
        const u32 slots_before = get(s, spawner::slots);
        std::vector<u32> w{4, 0};
        for (const float f : {9.0f, 9.0f, 9.0f, 0.0f, 0.0f, 0.0f, 1.0f, 8.0f}) w.push_back(bits(f));
        for (const u32 x : {c.slots, 1u, 0u, 2u, c.n}) w.push_back(x);
        if (c.n == 0) w.push_back(c.m);
        w.push_back(1), w.push_back(2);  // far fewer bytes than the counts ask for
        load(s, w);
        EXPECT_EQ(get(s, spawner::slot_count), 3u) << c.what;
        EXPECT_EQ(get(s, spawner::slots), slots_before) << c.what;
        EXPECT_EQ(get(s, spawner::period), 1.0f) << c.what;
        EXPECT_EQ(rdf(s + spawner::position), 1.0f) << c.what;
        EXPECT_EQ(get(s, spawner::point_count), 1u) << c.what;
        EXPECT_EQ(get(s, spawner::definition_count), 1u) << c.what;
        EXPECT_EQ(get(s, spawner::handed_a), 61u) << c.what;
    }
}

// Deletion gives back every array the reader made, and the spawner leaves its table.
TEST_F(SpawnerTest, DeletionFreesTheOwnedArrays) {
    const u32 o = ready_spawner(2, {0.25f, 0.75f}, {501, 502});
    std::vector<u32> arrays;
    for (const u32 off : {100u, 104u, 112u, 116u, 120u, 124u, 164u}) arrays.push_back(rd32(o + off));
    const u32 id = get(o, oroot::id);
    gcall<entry::spawner_delete>(ctx, o);
    const std::vector<u32> live = heap_live_blocks();
    for (const u32 a : arrays) {
        EXPECT_NE(a, 0u);
        EXPECT_EQ(std::count(live.begin(), live.end(), a), 0) << std::hex << a;
    }
    EXPECT_EQ(gcall<entry::spawner_table_find>(ctx, u32{entry::type803a_objects_by_id}, id, 0u), 0u);
}

TEST_F(SpawnerTest, WrittenBlockReadsBack) {
    const u32 o = ready_spawner(2, {0.25f, 0.75f}, {501, 502});
    stream_over(0x400);
    gcall<entry::spawner_save>(ctx, o, STREAM);
    const std::vector<u32> w = written();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w[0], 4u);
    const u32 q = make_spawner();
    load(q, w);
    EXPECT_EQ(stream_position(), 4 * w.size());
    EXPECT_EQ(rdf(q + spawner::position + 8), 3.0f);
    EXPECT_EQ(get(q, spawner::period), 1.0f);
    EXPECT_EQ(slots(q), std::vector<u32>({999, 999}));
    EXPECT_EQ(get(q, spawner::limit), -1);
    EXPECT_EQ(rd32(get(q, spawner::point_ids) + 4), 502u);
    EXPECT_EQ(rdf(get(q, spawner::definition_weights) + 4), 0.75f);
    EXPECT_EQ(rd32(get(q, spawner::definition_a) + 4), 101u);
    EXPECT_EQ(get(q, spawner::handed_b), 62u);
    EXPECT_EQ(get(q, spawner::handed_value), 2.5f);
}

// ---- Messages to the units -----------------------------------------------------------------------------

TEST_F(SpawnerTest, SuspendAndAlertTellTheUnitsOfAChangeOnly) {
    const u32 o = ready_spawner(3, {1.0f}, {501});
    unit(0);
    record_in_slot(o, 4100);
    record_in_slot(o, 4199);  // its unit is gone: nothing reaches it
    const u32 pool = pool_in_use();
    gcall<entry::spawner_set_suspended>(ctx, o, 0x101u);  // the low byte counts
    gcall<entry::spawner_set_suspended>(ctx, o, 1u);
    EXPECT_EQ(delivered_kinds(), std::vector<u32>({0x8028}));
    EXPECT_EQ(get(o, spawner::suspended), 1u);
    gcall<entry::spawner_set_suspended>(ctx, o, 0u);
    gcall<entry::spawner_set_alert>(ctx, o, 0u);
    EXPECT_EQ(delivered_kinds(), std::vector<u32>({0x8028, 0x8029}));
    gcall<entry::spawner_set_alert>(ctx, o, 1u);
    gcall<entry::spawner_set_alert>(ctx, o, 0u);
    EXPECT_EQ(delivered_kinds(), std::vector<u32>({0x8028, 0x8029, 0x802A}));
    EXPECT_EQ(get(o, spawner::alert), 0u);
    EXPECT_EQ(pool_in_use(), pool);  // every message went back
}

// The image's case table (which kind takes which case is the image's; the test's table names
// one kind per case): kinds outside 0x8027 .. 0x803A never consult it.
TEST_F(SpawnerTest, KindsReachTheirCasesThroughTheImageTable) {
    using L = spawner_handle_message_label;
    std::vector<u32> table(20, (u32)L::at_08AD6120);
    table[0x8028 - 0x8027] = (u32)L::at_08AD60D8;
    table[0x8029 - 0x8027] = (u32)L::at_08AD60F0;
    table[0x802B - 0x8027] = (u32)L::at_08AD60FC;
    table[0x802C - 0x8027] = (u32)L::at_08AD6114;
    table[0x8030 - 0x8027] = (u32)L::at_08AD60C0;
    table[0x803A - 0x8027] = (u32)L::at_08AD6134;
    image_table_put(entry::spawner_message_cases, table.data(), (u32)table.size());
    const u32 o = ready_spawner(3, {1.0f}, {501});
    const u32 u = unit(0);
    const u32 r = record_in_slot(o, 4100);
    const u32 m = SCRATCH + 0xA00;
    auto send = [&](u16 kind) {
        guest_fill(m, 0, netmsg::record_size);
        set(m, netmsg::kind, kind);
        return gcall<entry::spawner_handle_message>(ctx, o, m);
    };
    EXPECT_EQ(send(0x8026), 0u);  // the base handler takes neither
    EXPECT_EQ(send(0x803B), 0u);
    EXPECT_EQ(send(0x8031), 0u);  // the table's base case
    EXPECT_TRUE(g_delivered.empty());
    EXPECT_EQ(send(0x8028), 1u);
    EXPECT_EQ(get(o, spawner::suspended), 1u);
    EXPECT_EQ(send(0x8029), 1u);
    EXPECT_EQ(send(0x802B), 1u);
    EXPECT_EQ(get(o, spawner::alert), 1u);
    EXPECT_EQ(send(0x802C), 1u);
    EXPECT_EQ(get(o, spawner::alert), 0u);
    g_delivered.clear();
    EXPECT_EQ(send(0x803A), 1u);  // forwarded as it is
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].message, m);
    EXPECT_EQ(g_delivered[0].unit, u);
    EXPECT_EQ(send(0x8030), 1u);
    EXPECT_EQ(slots(o), std::vector<u32>({999, 999, 999}));
    EXPECT_FALSE(on(r));
}

TEST_F(SpawnerTest, RecallFreesEverySlotAndTellsOnlyTheLivingUnits) {
    const u32 o = ready_spawner(3, {1.0f}, {501});
    unit(0);
    const u32 live = record_in_slot(o, 4100), gone = record_in_slot(o, 4199);
    g_sent.clear();
    gcall<entry::spawner_recall_all>(ctx, o);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 0x80AEu);
    EXPECT_EQ(g_sent[0].to, 4100u);
    EXPECT_EQ(g_sent[0].from, get(o, oroot::id));
    EXPECT_EQ(slots(o), std::vector<u32>({999, 999, 999}));
    EXPECT_FALSE(on(live));
    EXPECT_FALSE(on(gone));
}

// ---- The frame update -------------------------------------------------------------------------------------

TEST_F(SpawnerTest, CycleLimits) {
    point(501, {0, 0, 0});
    // Limit -1: the cycle never ends, whatever the count.
    const u32 endless = ready_spawner(2, {1.0f}, {501}, -1);
    set(endless, spawner::spawned, 5u);
    update(endless, 0.25f);
    EXPECT_TRUE(on(endless));
    EXPECT_TRUE(queued_events().empty());
    EXPECT_EQ(g_spawn_records.size(), 1u);  // due, with a free slot: it tries
    g_spawn_records.clear();
    // Limit 0 with every slot empty: ends at once, fires 10017 and switches off, due again at once.
    const u32 once = ready_spawner(2, {1.0f}, {501}, 0);
    set(once, spawner::timer, 0.5f);
    update(once, 0.25f);
    EXPECT_FALSE(on(once));
    EXPECT_EQ(queued_events(), std::vector<u32>({EVENT + 1, get(once, oroot::id)}));
    EXPECT_EQ(get(once, spawner::timer), 1.0f);
    EXPECT_TRUE(g_spawn_records.empty());
    // A reached limit other than -1 holds the timer at 0 while units live.
    const u32 held = ready_spawner(2, {1.0f}, {501}, 1);
    unit(0);
    record_in_slot(held, 4100);
    set(held, spawner::spawned, 1u);
    update(held, 5.0f);
    EXPECT_EQ(get(held, spawner::timer), 0.0f);
    EXPECT_TRUE(on(held));
}

TEST_F(SpawnerTest, NoSlotsNeverSpawn) {
    point(501, {0, 0, 0});
    const u32 o = ready_spawner(0, {1.0f}, {501});
    g_next_units = {unit(0)};
    for (int i = 0; i < 3; ++i) update(o, 1.0f);
    EXPECT_TRUE(g_spawn_records.empty());
    EXPECT_EQ(get(o, spawner::timer), 4.0f);  // the period it was loaded with, then three frames
}

// Two slots with two living units: the timer runs past the period; the update whose pruning
// frees a slot reports the loss (health exactly 0 counts) and spawns at once.
TEST_F(SpawnerTest, AFreedSlotSpawnsInTheSameUpdate) {
    point(501, {0, 0, 0});
    const u32 o = ready_spawner(2, {1.0f}, {501});
    unit(0);
    const u32 b = unit(1);
    const u32 ra = record_in_slot(o, 4100), rb = record_in_slot(o, 4101);
    update(o, 1.0f);
    update(o, 1.0f);
    EXPECT_TRUE(g_spawn_records.empty());
    EXPECT_EQ(get(o, spawner::timer), 3.0f);
    set(b, UNIT_HEALTH, 0.0f);
    g_next_units = {unit(2)};
    update(o, 0.5f);
    EXPECT_EQ(queued_events(), std::vector<u32>({EVENT, get(o, oroot::id)}));
    ASSERT_EQ(g_spawn_records.size(), 1u);
    EXPECT_EQ(get(o, spawner::timer), 0.0f);
    EXPECT_EQ(get(o, spawner::spawned), 1u);
    // The lost unit's record is switched off; its dead unit still stands in the table, so a new
    // record takes the freed slot.
    EXPECT_FALSE(on(rb));
    EXPECT_NE(g_spawn_records[0], rb);
    EXPECT_EQ(slots(o), std::vector<u32>({get(ra, oroot::id), get(g_spawn_records[0], oroot::id)}));
}

// A unit counts as lost at a health of 0 or below; one whose health is not a number is neither,
// so it keeps its slot.
TEST_F(SpawnerTest, PruningLosesUnitsAtHealthZeroOrBelowOnly) {
    struct Case {
        const char* what;
        float health;
        bool lost;
    } cases[] = {{"alive", 1.0f, false}, {"exactly 0", 0.0f, true}, {"below 0", -2.0f, true}, {"not a number", NAN, false}};
    point(501, {0, 0, 0});
    u32 i = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const u32 o = ready_spawner(1, {1.0f}, {501});
        unit(i, k.health);
        const u32 r = record_in_slot(o, 4100 + i);
        ++i;
        gcall<entry::spawner_prune_dead>(ctx, o);
        EXPECT_EQ(slots(o), std::vector<u32>({k.lost ? 999u : get(r, oroot::id)}));
        EXPECT_EQ(on(r), !k.lost);
    }
}

// What one spawn hands the record: the spawner's id and team, the point's place and rotation,
// the drawn definition's words, the point's two ids and the spawner's handed-on values; an
// alerted spawner tells the new unit.
TEST_F(SpawnerTest, ASpawnHandsTheRecordItsSetUp) {
    const u32 p = point(501, {4, 5, 6});
    put_words(p + spawner_point::quaternion, {0, bits(0.6f), 0, bits(0.8f)});  // about y
    set(p, spawner_point::first_id, 88u);
    set(p, spawner_point::second_id, 92u);
    const u32 o = ready_spawner(2, {0.0f, 1.0f}, {501});
    gcall<entry::object_team_set>(ctx, o, 6u);
    set(o, spawner::alert, u8{1});
    const u32 u = unit(0);
    g_next_units = {u};
    set(entry::rng_main, game_rng::a, 0x12345678u);  // draws above 0: the weightless first definition is passed over
    set(entry::rng_main, game_rng::b, 0x9ABCDEF0u);
    update(o, 1.0f);
    ASSERT_EQ(g_spawn_records.size(), 1u);
    const u32 r = g_spawn_records[0];
    EXPECT_EQ(get(r, aplayer::reserved_by), get(o, oroot::id));
    EXPECT_EQ(gcall<entry::object_team_get>(ctx, r, 1u) & 0xFu, 6u);
    EXPECT_TRUE(on(r));
    EXPECT_EQ(rdf(r + aplayer::position + 4), 5.0f);
    const float cos = 1.0f - 2.0f * 0.36f, sin = 2.0f * 0.6f * 0.8f;
    EXPECT_FLOAT_EQ(rdf(r + aplayer::orientation), cos);
    EXPECT_FLOAT_EQ(rdf(r + aplayer::orientation + 8), sin);
    EXPECT_FLOAT_EQ(rdf(r + aplayer::orientation + 24), -sin);
    EXPECT_EQ(get(r, oroot::ref_name), 101u);  // the second definition (the first weighs nothing)
    EXPECT_EQ(get(r, aplayer::notify_node), 92u);
    EXPECT_EQ(get(r, aplayer::id_list), 88u);
    EXPECT_EQ(get(r, aplayer::entity_word156), 61u);
    EXPECT_EQ(get(r, aplayer::entity_word160), 62u);
    EXPECT_EQ(get(r, aplayer::entity_value120), 2.5f);
    EXPECT_EQ(slots(o), std::vector<u32>({get(r, oroot::id), 999}));
    EXPECT_EQ(delivered_kinds(), std::vector<u32>({0x802A}));
    EXPECT_EQ(get(entry::spawner_table, idtab::walks), 0u);
}

// Round robin: A inactive, B active, the cursor at A: B, and the cursor wraps to 0. A cursor past
// the points (as a replicated record may carry) starts at the first.
TEST_F(SpawnerTest, RoundRobinSkipsInactivePoints) {
    point(601, {0, 0, 0}, false);
    point(602, {0, 0, 0});
    const u32 o = ready_spawner(1, {1.0f}, {601, 602});
    set(o, spawner::cursor, 0u);
    EXPECT_EQ(gcall<entry::spawner_pick_round_robin>(ctx, o), 602u);
    EXPECT_EQ(get(o, spawner::cursor), 0u);
    set(o, spawner::cursor, 9u);
    EXPECT_EQ(gcall<entry::spawner_pick_round_robin>(ctx, o), 602u);
    EXPECT_EQ(get(o, spawner::cursor), 0u);
}

// Nearest and farthest to the units of the type-0x8002 objects sharing a team bit; none sharing
// one gives 999.
TEST_F(SpawnerTest, DistanceChoicesFollowTheFriendlyUnits) {
    point(701, {0, 0, 0});
    point(702, {10, 0, 0});
    point(703, {20, 0, 0}, false);
    const u32 o = ready_spawner(1, {1.0f}, {701, 702, 703});
    unit(0, 1.0f, {12, 0, 0});
    controller(0, 2, 4100);
    EXPECT_EQ(gcall<entry::spawner_pick_nearest_point>(ctx, o), 999u);
    EXPECT_EQ(gcall<entry::spawner_pick_farthest_point>(ctx, o), 999u);
    controller(1, 3, 4100);
    EXPECT_EQ(gcall<entry::spawner_pick_nearest_point>(ctx, o), 702u);
    EXPECT_EQ(gcall<entry::spawner_pick_farthest_point>(ctx, o), 701u);
    EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u);
}

TEST_F(SpawnerTest, DefinitionDraw) {
    struct Case {
        const char* what;
        std::vector<float> weights;
        u32 a, b;
        u32 index;
    } cases[] = {
        {"all weights 0", {0.0f, 0.0f, 0.0f}, 0x12345678u, 0x9ABCDEF0u, 0},
        // a' = 0xF134F124: (a' >> 1) / 2^31 = 0.9422 of the total 4
        {"a high draw", {1.0f, 1.0f, 2.0f}, 0x12345678u, 0x9ABCDEF0u, 2},
        {"a draw of 0", {0.0f, 1.0f, 2.0f}, 0u, 1u, 0},
    };
    for (const Case& c : cases) {
        const u32 o = ready_spawner(1, c.weights, {501});
        set(entry::rng_main, game_rng::a, c.a);
        set(entry::rng_main, game_rng::b, c.b);
        EXPECT_EQ(gcall<entry::spawner_pick_definition>(ctx, o), c.index) << c.what;
    }
}
}  // namespace
}  // namespace replicated_level_spawner_unit_test
