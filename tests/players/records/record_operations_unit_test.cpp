// The player records' small operations: the clamped counters, the carrier chain's root (a loop
// stops at its bound), the health drain and its hit, the spawn permission, the loadout-word test,
// placing the controlled entity from a quaternion, the timed events between two times (queued by
// the real dispatcher), the item factors of a new soldier and the health restore of count A, and
// the sphere's point distance.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/campaign/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/turnmode/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/players/ref_slot.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "tests/flow/registry_file.h"
#include "tests/players/records/record_startup.h"
#include "tests/players/records/match_report.h"
#include "tests/support/guest_fixture.h"

namespace players_record_operations_unit_test {
namespace {
constexpr u32 REC_VT = 0x09030000u, FN = 0x09031000u;
constexpr u32 ENTITIES = 0x09040000u;  // 0x400 bytes each: id base at +0x100, body at +0x200
constexpr u32 ENT_VT = 0x09050000u, BASE_VT = 0x09050400u, ENT_FN = 0x09051000u;
constexpr u32 ID_AT = 0x100, BODY_AT = 0x200;
constexpr u32 NO = 999;

std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }
std::string log() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
    g_log.clear();
    return s;
}
u32 g_query_a = 0, g_spawn_held = 0, g_drains = 1;

class RecordOperations : public GuestFixture {
protected:
    u32 next = 0;
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_query_a = g_spawn_held = 0;
        g_drains = 1;
        record_startup::auto_players(ctx);
        id_table_init(ctx, entry::entity_id_table, 2);
        slot(REC_VT, 0x90, [](CpuContext& c, u32) { c.v0() = g_query_a; });
        slot(REC_VT, 0x98, [](CpuContext& c, u32) { c.v0() = g_spawn_held; });
        slot(REC_VT, 0xAC, [](CpuContext& c, u32) { c.v0() = g_drains; });
        // The entities' class: carried on while its word +0x300 is set; hits and transforms noted.
        put_words(ENT_VT - 16, {ID_AT, BODY_AT});
        slot(ENT_VT, 0x1C, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 0x300); });
        slot(ENT_VT, 0x0C, [](CpuContext& c, u32) {
            const u32 h = c.a1();
            g_log.push_back("hit " + str(get(h, ref_slot::instigator)) + " " + str(get(h, ref_slot::source)) + " " +
                            std::to_string(get(h, ref_slot::amount)) + " " + str((u32)get(h, ref_slot::ray_word_a)) + " " +
                            str((u32)get(h, ref_slot::ray_word_b)) + " " + str(get(h, ref_slot::cause) | get(h, ref_slot::detail) | get(h, ref_slot::flags)));
        });
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        register_double(FN + (vt - REC_VT) + off, fn);
        put_word(vt + off, FN + (vt - REC_VT) + off);
    }
    u32 record() {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, splayer::size);
        gcall<entry::player_record_base_ctor>(ctx, r, 999u);
        set(r, oroot::vtable, REC_VT);
        return r;
    }
    // An entity of the entity table with its carried flag and its carrier's id.
    u32 entity(u32 id, u32 carried = 0, u32 carrier = NO) {
        const u32 e = ENTITIES + 0x400 * next++;
        guest_fill(e, 0, 0x400);
        put_word(e, ENT_VT);
        put_word(e + ID_AT, BASE_VT);
        put_word(e + ID_AT + 4, id);
        put_word(e + 0x300, carried);
        put_word(e + 312, carrier);
        id_table_insert(ctx, entry::entity_id_table, e, Flavour::id_vbase);
        return e;
    }
};

TEST_F(RecordOperations, CountersAddClampedToTheImagesBounds) {
    struct Case {
        i16 max, min;
        u16 start;
        u32 delta;
        i16 want;
    };
    const Case cases[] = {
        {100, -5, 10, 5, 15},
        {100, -5, 100, 1, 100},            // at the top it stays
        {100, -5, 98, 5, 100},             // past the top: the top
        {100, -5, 0, (u32)-10, -5},        // below the bottom: the bottom
        {30000, -30000, 100, 0x18000, -30000},  // only the low 16 bits count: 0x18000 adds -0x8000
        {30000, -30000, 100, 0x10005, 105},
        {-10, 10, 50, 0, 10},              // crossed bounds: the lower one
    };
    const u32 r = record();
    struct Counter {
        GuestEntry fn;
        u32 at;
    };
    for (const Counter& k : {Counter{entry::player_state_counter1_add, 72}, Counter{entry::player_state_counter2_add, 74},
                             Counter{entry::player_state_counter3_add, 76}})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(k.at) + " " + std::to_string(c.start) + " + " + std::to_string(c.delta));
            entry::player_counter_max.set(c.max);
            entry::player_counter_min.set(c.min);
            wr16(r + k.at, c.start);
            gcall_addr(ctx, guest_entry_address(k.fn), r, c.delta);
            EXPECT_EQ((i16)rd16(r + k.at), c.want);
        }
}

TEST_F(RecordOperations, TheChainsRootIsTheFirstEntityNotCarriedOn) {
    entity(10, 0);
    entity(20, 1, 21);
    entity(21, 0);
    entity(30, 1, NO);
    entity(40, 1, 41);
    entity(50, 1, 51);
    entity(51, 1, 50);  // a loop
    const u32 r = record();
    struct Case {
        u32 controlled, want_id;
    };
    for (const Case& c : {Case{10, 10}, Case{20, 21}, Case{30, 0}, Case{40, 0}, Case{77, 0}, Case{50, 0}}) {
        set(r, prb::controlled, c.controlled);
        const u32 e = gcall<entry::player_record_entity_follow>(ctx, r);
        EXPECT_EQ(e != 0 ? rd32(e + ID_AT + 4) : 0u, c.want_id) << c.controlled;
    }
}

// The drain takes max × rate × frame time; at 0 the entity is handed the hit.
TEST_F(RecordOperations, TheDrainLowersHealthAndHitsAtZero) {
    entry::game_delta.set(2.0f);
    struct Case {
        const char* what;
        float value, rate;
        u32 drains;
        float want_value, want_fraction;
        const char* hit;
    };
    const Case cases[] = {
        {"part of it", 50.0f, 0.1f, 1, 30.0f, 0.3f, ""},
        {"exactly to 0", 20.0f, 0.1f, 1, 0.0f, 0.0f, "hit 60 5001 20.000000 4294967295 4294967295 0"},
        {"below 0: 0", 10.0f, 0.1f, 1, 0.0f, 0.0f, "hit 60 5001 20.000000 4294967295 4294967295 0"},
        {"rate 0", 10.0f, 0.0f, 1, 10.0f, 0.1f, ""},
        {"rate 0 at 0", 0.0f, 0.0f, 1, 0.0f, 0.0f, "hit 60 5001 0.000000 4294967295 4294967295 0"},
        {"the record does not drain", 50.0f, 0.1f, 0, 50.0f, 0.5f, ""},
    };
    const u32 e = entity(60);
    const u32 r = gcall<entry::cxx_operator_new>(ctx, splayer::size);
    gcall<entry::player_record_base_ctor>(ctx, r, 5001u);
    set(r, oroot::vtable, REC_VT);
    set(r, prb::controlled, 60u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_drains = c.drains;
        put_float(e + BODY_AT + 40, c.value);
        put_float(e + BODY_AT + 44, 100.0f);
        put_float(e + 172, c.rate);
        put_float(r + 128, 0.5f);
        gcall<entry::player_record_base_drain_health>(ctx, r);
        EXPECT_FLOAT_EQ(rdf(e + BODY_AT + 40), c.want_value);
        EXPECT_FLOAT_EQ(rdf(r + 128), c.want_fraction);
        EXPECT_EQ(log(), c.hit);
    }
    // A health that is no number is not at or below 0: the entity gets no hit.
    put_float(e + BODY_AT + 40, std::nanf(""));
    put_float(e + 172, 0.1f);
    g_drains = 1;
    gcall<entry::player_record_base_drain_health>(ctx, r);
    EXPECT_EQ(log(), "") << "a health that is no number";
    put_float(e + BODY_AT + 44, 0.0f);  // no maximum: the fraction is 0
    put_float(e + BODY_AT + 40, 5.0f);
    g_drains = 1;
    gcall<entry::player_record_base_drain_health>(ctx, r);
    EXPECT_FLOAT_EQ(rdf(r + 128), 0.0f);
}

TEST_F(RecordOperations, MaySpawnAnswers) {
    struct Case {
        const char* what;
        i32 game_type;
        u8 blocked, hub;
        u32 team_byte, query_a, held;
        u32 base, session;
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, 0, 0, 1, 1},
        {"game type 3", 3, 0, 0, 0, 0, 0, 0, 0},
        {"game type 4", 4, 0, 0, 0, 0, 0, 0, 0},
        {"game type 5", 5, 0, 0, 0, 0, 0, 1, 1},
        {"spawns held back", 0, 1, 0, 0, 0, 0, 0, 0},
        {"the hub's side byte", 0, 0, 1, 1, 0, 0, 0, 0},
        {"the side byte without the hub", 0, 0, 0, 1, 0, 0, 1, 1},
        {"the hub without the side byte", 0, 0, 1, 0, 0, 0, 1, 1},
        {"query A", 0, 0, 0, 0, 1, 0, 0, 0},
        {"the session record holds it", 0, 0, 0, 0, 0, 1, 1, 0},
    };
    const u32 r = record();
    gcall<entry::player_record_base_set_team_fields>(ctx, r, 1u);  // on side 1
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::session_game_type.set(c.game_type);
        entry::spawn_blocked_flag.set(c.blocked);
        entry::hub_active.set(c.hub);
        // The hub's byte for the record's side, read outside a battle.
        set(entry::hub_flags, hub_fl::side1_byte, static_cast<u8>(c.team_byte));
        g_query_a = c.query_a;
        g_spawn_held = c.held;
        EXPECT_EQ(gcall<entry::player_record_base_may_spawn>(ctx, r), c.base);
        EXPECT_EQ(gcall<entry::session_player_may_spawn>(ctx, r), c.session);
    }
}

TEST_F(RecordOperations, LoadoutWordsAndTheSecondId) {
    const u32 r = record();
    for (u32 k = 0; k < 6; ++k) put_word(r + 204 + 4 * k, 0x100 + k);
    for (u32 w : {0x100u, 0x105u, 0x103u}) EXPECT_EQ(gcall<entry::player_record_base_has_loadout_word>(ctx, r, w), 1u) << w;
    for (u32 w : {0x106u, 0u}) EXPECT_EQ(gcall<entry::player_record_base_has_loadout_word>(ctx, r, w), 0u) << w;
    put_word(r + 228, 0x106);  // the loadout key is not one of the words
    EXPECT_EQ(gcall<entry::player_record_base_has_loadout_word>(ctx, r, 0x106u), 0u);
    gcall<entry::player_record_base_set_id80>(ctx, r, 4321u);
    EXPECT_EQ(rd32(r + 80), 4321u);
}

// The record's entity among the simulation objects is put at the position with the quaternion's
// matrix (checked against the standard form); a record without one answers 1 and moves nothing.
TEST_F(RecordOperations, PlacingTheEntityFromAQuaternion) {
    static std::vector<float> g_got;
    constexpr u32 SIM = 0x09060000u, SIM_VT = 0x09060400u, P = 0x09061000u, QUAT = 0x09061100u;
    put_word(SIM_VT - 12, 0x100);
    put_word(SIM, SIM_VT);
    put_word(SIM + 0x100 + 4, 70);
    slot(SIM_VT, 0x34, [](CpuContext& c, u32) {
        g_got.clear();
        for (u32 k = 0; k < 3; ++k) g_got.push_back(rdf(c.a1() + 4 * k));
        for (u32 k = 0; k < 9; ++k) g_got.push_back(rdf(c.a2() + 4 * k));
        g_log.push_back("placed " + str(c.a3()));
    });
    id_table_init(ctx, entry::object_list, 2);
    id_table_insert(ctx, entry::object_list, SIM, Flavour::shared);
    const u32 r = gcall<entry::cxx_operator_new>(ctx, splayer::size);
    gcall<entry::player_record_base_ctor>(ctx, r, 5002u);
    const float x = 0.1f, y = 0.2f, z = 0.3f, w = std::sqrt(1.0f - 0.14f);
    put_words(P, {f2u(1.0f), f2u(2.0f), f2u(3.0f)});
    put_words(QUAT, {f2u(x), f2u(y), f2u(z), f2u(w)});
    EXPECT_EQ(gcall<entry::fx_level_hook>(ctx, 5999u, P, QUAT), 0u) << "no such record";
    EXPECT_EQ(gcall<entry::fx_level_hook>(ctx, 5002u, P, QUAT), 1u) << "controls nothing";
    EXPECT_EQ(log(), "");
    set(r, prb::controlled, 70u);
    EXPECT_EQ(gcall<entry::fx_level_hook>(ctx, 5002u, P, QUAT), 1u);
    EXPECT_EQ(log(), "placed 1");
    const float want[] = {1, 2, 3,
                          1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w,
                          2 * x * y + 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w,
                          2 * x * z - 2 * y * w, 2 * y * z + 2 * x * w, 1 - 2 * x * x - 2 * y * y};
    ASSERT_EQ(g_got.size(), 12u);
    for (u32 k = 0; k < 12; ++k) EXPECT_NEAR(g_got[k], want[k], 1e-6f) << k;
}

// Events at positions 15..114 fire when (p - 15) × length × scale lies in [lower, upper); the
// real dispatcher queues each (every record has a delay), in list order.
TEST_F(RecordOperations, TimedEventsBetweenTwoTimes) {
    constexpr u32 OBJ = 0x09070000u, OBJ_VT = 0x09070400u, LIST = 0x09071000u;
    static u32 g_fires = 1;
    entry::event_range0_start.set(100);
    entry::event_range0_end.set(199);
    entry::event_range1_start.set(1000);
    entry::event_range1_end.set(1099);
    entry::event_chance_always.set(1.0f);
    gcall<entry::event_dispatch_init>(ctx);
    const u32 d = entry::timed_event_dispatch;
    gcall<entry::event_table_alloc>(ctx, d, 20u);
    const u32 records = gcall<entry::cxx_operator_new>(ctx, evrecord::size * 20);
    for (u32 i = 0; i < 20; ++i) {
        const u32 rec = records + evrecord::size * i;
        guest_fill(rec, 0, evrecord::size);
        set(rec, evrecord::delay, 5.0f);
        set(rec, evrecord::chance, 1.0f);
        wr8(get(d, evtable::counts) + i, 1);
        wr32(get(d, evtable::lists) + 4 * i, rec);
    }
    entry::timeline_time_scale.set(0.5f);
    put_word(OBJ, OBJ_VT);
    put_word(OBJ + 4, 321);
    slot(OBJ_VT, 0x90, [](CpuContext& c, u32) { c.v0() = g_fires; });
    // {position, event id}: times (p - 15) × 2 × 0.5 = p - 15.
    const u16 events[][2] = {{15, 101}, {14, 102}, {20, 103}, {114, 104}, {115, 105}, {16, 0xFFFF}, {25, 106}};
    for (u32 i = 0; i < 7; ++i) {
        wr16(LIST + 4 * i, events[i][0]);
        wr16(LIST + 4 * i + 2, events[i][1]);
    }
    put_word(OBJ + 48, 7);
    put_word(OBJ + 52, LIST);
    struct Case {
        float upper, lower;
        u32 fires;
        std::vector<u32> queued;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 1, {101}},                // position 15 is time 0
        {10.0f, 5.0f, 1, {103}},               // 5 is in, 10 is out
        {11.0f, 5.0f, 1, {103, 106}},
        {1000.0f, -1.0f, 1, {101, 103, 104, 106}},
        {1000.0f, -1.0f, 0, {}},               // the object does not fire them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lower) + ".." + std::to_string(c.upper));
        set(d, evdispatch::queued, 0u);
        g_fires = c.fires;
        gcall<entry::timeline_events_fire>(ctx, OBJ, c.upper, c.lower, 2.0f);
        std::vector<u32> got;
        for (u32 i = 0; i < get(d, evdispatch::queued); ++i) {
            const u32 s = d + evdispatch::slots + evdispatch::slot_size * i;
            got.push_back(get(s, evslot::id));
            EXPECT_EQ(get(s, evslot::source), 321u);
        }
        EXPECT_EQ(got, c.queued);
    }
    put_word(OBJ + 48, 0);
    set(d, evdispatch::queued, 0u);
    gcall<entry::timeline_events_fire>(ctx, OBJ, 1000.0f, -1.0f, 2.0f);
    EXPECT_EQ(get(d, evdispatch::queued), 0u) << "no entries";
}

// A new soldier's values: its definition's four floats, the health scaled by the item and the
// image's scale (the ratio kept or not), then the item factors; the registry holds one item.
TEST_F(RecordOperations, ItemFactorsScaleANewSoldier) {
    constexpr u32 SOLDIER = 0x203E217Du, DEF = 0x40, ITEMS = 0xD0CDC21Cu, ITEM = 0x50, NO_ITEM = 0x58;
    flow_registry::RegistryFile f;
    f.start(2).type(SOLDIER, 1).entry(DEF, 4).float_prop(0xB735025Cu, 2.0f).float_prop(0x8EE8D26Fu, 3.0f);
    f.float_prop(0x26C21D63u, 4.0f).float_prop(0x89581E0Eu, 5.0f);
    f.type(ITEMS, 1).entry(ITEM, 5).float_prop(0xA3420228u, 1.5f).float_prop(0xAC1AE513u, 2.0f).float_prop(0xB33A0F3Bu, 3.0f);
    f.float_prop(0xC4AF2A81u, 4.0f).float_prop(0x3CE101FAu, 6.0f);
    flow_registry::load(ctx, f);
    guest_fill(flow_registry::FILE_BUF, 0, (u32)f.b.size());
    entry::item_value_default.set(7.0f);
    entry::item_value_one.set(1.0f);
    entry::item_value_scale.set(10.0f);
    for (auto v : {entry::item_factor_health_default, entry::item_factor_392_default, entry::item_factor_96_default,
                   entry::item_factor_396_default, entry::item_factor_388_default})
        v.set(0.5f);
    const u32 c = entity(80);
    set(c + ID_AT, oroot::ref_name, DEF);
    set(c + ID_AT, oroot::ref_category, SOLDIER);
    put_words(ENT_VT - 12, {BODY_AT});  // the body part (id base at -16 stays)
    const u32 r = record();
    struct Case {
        const char* what;
        u32 item, keep;
        float max, cur;
        float want_max, want_cur, f96, f396, f400, f388, f392;
    };
    const Case cases[] = {
        // max = 1.5 × 10 × 2 = 30; ratio 0.25
        {"with the item", ITEM, 0, 80.0f, 20.0f, 30.0f, 7.5f, 10 * 3.0f * 3.0f, 5 * 4.0f, 1.5f * 10, 6.0f, 4.0f * 2.0f},
        {"keeping the full maximum", ITEM, 1, 80.0f, 20.0f, 30.0f, 30.0f, 90.0f, 20.0f, 15.0f, 6.0f, 8.0f},
        {"no maximum: ratio = current × scale", ITEM, 0, 0.0f, 0.01f, 30.0f, 3.0f, 90.0f, 20.0f, 15.0f, 6.0f, 8.0f},
        // the 392 factor falls back on the soldier definition's own value (4)
        {"an unknown item: the defaults", NO_ITEM, 0, 80.0f, 20.0f, 10.0f, 2.5f, 10 * 3.0f * 0.5f, 5 * 0.5f, 0.5f * 10, 0.5f, 4.0f * 4.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (u32 off : {188u, 192u, 196u, 200u}) put_word(r + off, k.item);
        put_float(c + BODY_AT + 44, k.max);
        put_float(c + BODY_AT + 40, k.cur);
        gcall<entry::session_player_apply_items_ext>(ctx, r, c, k.keep);
        EXPECT_FLOAT_EQ(rdf(c + BODY_AT + 44), k.want_max);
        EXPECT_FLOAT_EQ(rdf(c + BODY_AT + 40), k.want_cur);
        EXPECT_FLOAT_EQ(rdf(c + 96), k.f96);
        EXPECT_FLOAT_EQ(rdf(c + 396), k.f396);
        EXPECT_FLOAT_EQ(rdf(c + 400), k.f400);
        EXPECT_FLOAT_EQ(rdf(c + 388), k.f388);
        EXPECT_FLOAT_EQ(rdf(c + 392), k.f392);
    }
    // A record whose query A answers leaves the health alone.
    g_query_a = 1;
    put_float(c + BODY_AT + 44, 80.0f);
    put_float(c + BODY_AT + 40, 20.0f);
    gcall<entry::session_player_apply_items>(ctx, r, c, 0u);
    EXPECT_FLOAT_EQ(rdf(c + BODY_AT + 44), 80.0f);
    EXPECT_FLOAT_EQ(rdf(c + BODY_AT + 40), 20.0f);
}

// Count A restores the root entity's health by its rate (capped at the maximum) while the record
// drains, and always counts one; the skip byte does nothing but the report still goes out: the
// match report's balance of the record's player goes up by one, or down by one with the skip
// byte. Count C adds to the record's count and to the player's points in the report.
TEST_F(RecordOperations, CountARestoresAndCounts) {
    entry::player_counter_max.set(1000);
    entry::player_counter_min.set(0);
    const u32 block = match_report::open(ctx, 0x77u);
    put_words(ENT_VT - 12, {BODY_AT});
    const u32 e = entity(90);
    const u32 r = record();
    set(r, prb::controlled, 90u);
    set(r, prb::flag_bits, prb::FLAG_LABEL);
    set(r, splayer::slot_ref, 0x77u);
    struct Case {
        const char* what;
        u32 skip, drains;
        float value, max, rate;
        float want_value, want_fraction;
        u16 want_count;
    };
    const Case cases[] = {
        {"restored", 0, 1, 20.0f, 100.0f, 0.1f, 30.0f, 0.3f, 1},
        {"capped at the maximum", 0, 1, 95.0f, 100.0f, 0.1f, 100.0f, 1.0f, 1},
        {"a negative rate takes nothing", 0, 1, 20.0f, 100.0f, -0.1f, 20.0f, 0.2f, 1},
        {"no maximum", 0, 1, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 1},
        {"not draining: only counted", 0, 0, 20.0f, 100.0f, 0.1f, 20.0f, 0.5f, 1},
        {"skipped", 1, 1, 20.0f, 100.0f, 0.1f, 20.0f, 0.5f, 0},
    };
    i32 balance = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        balance += c.skip == 0 ? 1 : -1;
        g_drains = c.drains;
        put_float(e + BODY_AT + 40, c.value);
        put_float(e + BODY_AT + 44, c.max);
        put_float(e + 176, c.rate);
        put_float(r + 128, 0.5f);
        wr16(r + 72, 0);
        gcall<entry::session_player_count_a_report>(ctx, r, c.skip);
        EXPECT_FLOAT_EQ(rdf(e + BODY_AT + 40), c.want_value);
        EXPECT_FLOAT_EQ(rdf(r + 128), c.want_fraction);
        EXPECT_EQ(rd16(r + 72), c.want_count);
        EXPECT_EQ(get(block, player_stat_block::balance), balance);
    }
    wr16(r + 76, 5);
    gcall<entry::session_player_count_c_report>(ctx, r, 3u);
    EXPECT_EQ(rd16(r + 76), 8u);
    EXPECT_EQ(get(block, player_stat_block::points), 3u);
}

// The value methods.
TEST_F(RecordOperations, TheValueMethods) {
    const u32 r = record();
    set(r, prb::flag_bits, prb::FLAG_PLACED | prb::FLAG_LABEL);
    set(r, splayer::spawn_requested, u8{1});
    EXPECT_EQ(gcall<entry::player_record_method_zero>(ctx, r), 0u);
    EXPECT_EQ(gcall<entry::player_record_method_one>(ctx, r), 1u);
    EXPECT_EQ(gcall<entry::player_record_placed_flag>(ctx, r), prb::FLAG_PLACED);
    EXPECT_EQ(gcall<entry::player_record_name_address>(ctx, r), r + 84);
    EXPECT_EQ(gcall<entry::session_player_spawn_requested_get>(ctx, r), 1u);
    set(r, prb::flag_bits, prb::FLAG_LABEL);
    EXPECT_EQ(gcall<entry::player_record_placed_flag>(ctx, r), 0u);
    ctx.v0() = 0xBAD;
    gcall<entry::player_record_method_nop>(ctx, r);
    EXPECT_EQ(ctx.v0(), 0xBADu) << "does nothing";
}

TEST_F(RecordOperations, TheSpheresPointDistance) {
    constexpr u32 S = 0x09080000u, P = 0x09080100u, D = 0x09080200u, DIST = 0x09080300u;
    entry::sphere_normal_scale.set(1.0f);
    put_words(S + 12, {f2u(1.0f), f2u(2.0f), f2u(3.0f), f2u(2.0f)});
    struct Case {
        float px, py, pz;
        float d, nx, ny, nz;
    };
    const Case cases[] = {
        {4.0f, 6.0f, 3.0f, 3.0f, 0.6f, 0.8f, 0.0f},   // 5 from the centre
        {1.0f, 3.0f, 3.0f, -1.0f, 0.0f, 1.0f, 0.0f},  // inside: negative
        {1.0f, 2.0f, 3.0f, -2.0f, 0.0f, 1.0f, 0.0f},  // at the centre: the up axis, minus the radius
    };
    for (const Case& c : cases) {
        put_words(P, {f2u(c.px), f2u(c.py), f2u(c.pz)});
        gcall<entry::shape_sphere_point_query>(ctx, S, P, D, DIST);
        EXPECT_FLOAT_EQ(rdf(DIST), c.d);
        EXPECT_FLOAT_EQ(rdf(D), c.nx);
        EXPECT_FLOAT_EQ(rdf(D + 4), c.ny);
        EXPECT_FLOAT_EQ(rdf(D + 8), c.nz);
        EXPECT_FALSE(std::isnan(rdf(D)));
    }
}

}  // namespace
}  // namespace players_record_operations_unit_test
