// A session player sent to a location: placed there (the in-place set-up runs for real), refilled
// in place for the location 0, asked to respawn when its entity is dead, nothing for 999 or an
// unknown location; in the spawn-point mode its vehicle is handed the point or lets it go; and the
// spawn core's call that frees the point. Doubles stand only at the unbuilt callees.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/match_events/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/session/messages/entries.h"
#include "game/session/store/entries.h"
#include "tests/players/records/record_startup.h"
#include "tests/support/guest_fixture.h"

namespace players_spawn_at_unit_test {
namespace {
constexpr u32 REC_VT = 0x09030000u, FN = 0x09031000u;
constexpr u32 OBJECTS = 0x09040000u;  // main base at +0x300, second base at +0x200
constexpr u32 OBJ_VT = 0x09050000u;
constexpr u32 ID_AT = 0x300, BODY_AT = 0x200;  // the main base clear of a vehicle companion's words (+260..+312)
constexpr u32 NO = 999;

std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }
std::string log() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
    g_log.clear();
    return s;
}

class SpawnAt : public GuestFixture {
protected:
    u32 next = 0, r = 0;
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        record_startup::auto_players(ctx);
        for (u32 t : {u32{entry::entity_id_table}, u32{entry::type803c_objects_by_id}, u32{entry::flyer_companions_by_id},
                      u32{entry::vehicle_table}, u32{entry::member_table}, u32{entry::object_list}})
            id_table_init(ctx, t, 2);
        // A vehicle's activation (slot 0x8C), which the real occupant check asks of a released
        // vehicle with an occupant notice pending.
        slot(OBJ_VT, 0x8C, [](CpuContext& c, u32) { g_log.push_back("reactivated " + str(c.a1())); });
        put_words(OBJ_VT - 16, {ID_AT, BODY_AT});
        slot(OBJ_VT, 0x10, [](CpuContext& c, u32) { g_log.push_back("placed " + std::to_string((int)rdf(c.a1())) + " " + str(c.a3())); });
        slot(OBJ_VT, 0x88, [](CpuContext& c, u32) { g_log.push_back("reset"); });
        slot(OBJ_VT, 0x114, [](CpuContext& c, u32) { g_log.push_back("hand over"); });
        slot(OBJ_VT + 0x1000, 0x14, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x10; });  // the second base's position
        slot(OBJ_VT + 0x1000, 0x18, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x40; });  // and orientation
        slot(REC_VT, 0x80, [](CpuContext& c, u32) { c.setf(0, 4.0f); });
        // The session's store, as the game's start makes it: its player stream holds nothing kept
        // for the record, so the spawn's restore of the record's group finds nothing to do.
        record_startup::pool_lock_stubs();
        const u32 store = gcall<entry::cxx_operator_new>(ctx, 124u);
        gcall<entry::session_msg_manager_ctor>(ctx, store);
        entry::session_msg_manager.set(store);
        log_capture_start();
        entry::sync_time.set(100.0f);
        r = gcall<entry::cxx_operator_new>(ctx, splayer::size);
        gcall<entry::player_record_base_ctor>(ctx, r, 999u);
        set(r, oroot::vtable, REC_VT);
        set(r, splayer::spawn_requested, u8{1});
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        register_double(FN + (vt - REC_VT) + off, fn);
        put_word(vt + off, FN + (vt - REC_VT) + off);
    }
    u32 object(u32 id, u32 type = 0, float health = 10.0f) {
        const u32 o = OBJECTS + 0x400 * next++;
        guest_fill(o, 0, 0x400);
        put_word(o, OBJ_VT);
        put_word(o + 4, id);
        put_word(o + ID_AT + 4, id);
        wr16(o + ID_AT + 8, (u16)type);
        put_word(o + 304, id);  // a vehicle companion's ring of one: the next member and the head
        put_word(o + 308, NO);
        put_word(o + BODY_AT, OBJ_VT + 0x1000);
        put_float(o + BODY_AT + 40, health);
        put_float(o + BODY_AT + 44, 100.0f);
        put_float(o + BODY_AT + 0x10, 5.0f);  // its position's x
        for (u32 k = 0; k < 9; ++k) put_float(o + BODY_AT + 0x40 + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        return o;
    }
    u32 entity(u32 id, float health = 10.0f, u32 type = 0x8005) {
        const u32 e = object(id, type, health);
        id_table_insert(ctx, entry::entity_id_table, e, Flavour::id_vbase);
        set(r, prb::controlled, id);
        return e;
    }
    u32 spawn_at(u32 location, u32 hand_over = 0) {
        set(r, splayer::state, 1u);
        return gcall<entry::session_player_spawn_at>(ctx, r, location, NO, hand_over);
    }
};

TEST_F(SpawnAt, PlaceRefillOrRespawn) {
    const u32 e = entity(60);
    put_float(e + 180, 0.5f);  // the refill fraction
    const u32 place = object(300);
    wr16(place + 8, 0x0029);   // a placed object: its transform is the location's
    put_float(place + 60, 42.0f);
    for (u32 k = 0; k < 9; ++k) put_float(place + 72 + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    id_table_insert(ctx, entry::game_objects_by_id, place, Flavour::game);
    // Placed: the set-up's transform goes to the entity; the record is spawned.
    EXPECT_EQ(spawn_at(300), 1u);
    EXPECT_EQ(log(), "placed 42 1");
    EXPECT_EQ(get(r, splayer::state), 3u);
    EXPECT_EQ(get(r, splayer::spawn_requested), 0u);
    // Refilled in place: at least half of its scale, not moved.
    EXPECT_EQ(spawn_at(0), 1u);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(rdf(e + BODY_AT + 40), 50.0f);
    put_float(e + BODY_AT + 40, 70.0f);
    spawn_at(0);
    EXPECT_EQ(rdf(e + BODY_AT + 40), 70.0f) << "never lowered";
    log();
    // Dead: a respawn request with the record's delay.
    put_float(e + BODY_AT + 40, 0.0f);
    EXPECT_EQ(spawn_at(300), 1u);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(get(r, splayer::state), 5u);
    EXPECT_EQ(get(r, splayer::spawn_countdown), 4.0f);
    // Nothing for 999, an unknown location or no manager.
    for (u32 l : {NO, 301u}) {
        EXPECT_EQ(spawn_at(l), 1u);
        EXPECT_EQ(get(r, splayer::state), 1u);
    }
    entry::session_msg_manager.set(0);
    EXPECT_EQ(spawn_at(300), 1u);
    EXPECT_EQ(get(r, splayer::state), 1u);
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(log_contains("placeholder:")) << "the restore of the record's group is the store's own";
}

// Spawning a ground vehicle moves its partner too, and everything linked on from the partner
// through the +304 words: each of them takes the new transform.
TEST_F(SpawnAt, AGroundVehicleMovesItsPartnersChain) {
    put_word(entity(60, 10.0f, 0x801E) + 308, 62u);
    const u32 partner = object(62);
    id_table_insert(ctx, entry::entity_id_table, partner, Flavour::id_vbase);
    for (u32 id : {62u, 63u}) {
        const u32 v = object(id);
        put_word(v + 304, id == 62 ? 63u : 62u);
        id_table_insert(ctx, entry::vehicle_table, v, Flavour::id_vbase);
    }
    const u32 place = object(300);
    wr16(place + 8, 0x0029);
    put_float(place + 60, 42.0f);
    id_table_insert(ctx, entry::game_objects_by_id, place, Flavour::game);
    EXPECT_EQ(spawn_at(300), 1u);
    EXPECT_EQ(log(), "placed 42 1, placed 42 1");
    EXPECT_EQ(get(r, splayer::state), 3u);
}

// The spawn-point mode: a point chosen for the record is handed to its vehicle (or let go without
// the hand-over); without the point a dead entity answers 0.
TEST_F(SpawnAt, TheSpawnPointMode) {
    entry::mode_flags.set(1);
    const u32 g = object(500);
    id_table_insert(ctx, entry::type803c_objects_by_id, g, Flavour::game);
    const u32 v = object(60, 0x8004);
    put_word(v + 292, 1u << 3);  // released
    put_word(v + 296, 1u << 8);  // an occupant notice pending
    id_table_insert(ctx, entry::vehicle_table, v, Flavour::id_vbase);
    entity(60);
    set(r, splayer::path_placement, u8{0});
    put_word(r + 160, 500);
    put_word(g + 132, 1);
    EXPECT_EQ(spawn_at(0, 1), 1u);
    EXPECT_EQ(log(), "hand over, placed 5 1, reset, reactivated 0");
    EXPECT_EQ(rd32(g + 132), 2u);
    EXPECT_EQ(rd32(g + 136), 60u);
    EXPECT_EQ(rd32(v + 692), 500u);
    EXPECT_EQ(rd32(v + BODY_AT + 68) & 1u, 1u);
    EXPECT_EQ(get(r, splayer::state), 3u);
    // Without the hand-over the point is free again.
    EXPECT_EQ(spawn_at(0, 0), 1u);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(rd32(g + 132), 0u);
    EXPECT_EQ(rd32(g + 136), NO);
    EXPECT_EQ(rd32(v + 692), NO);
    // No such point and a dead entity: 0.
    put_word(r + 160, 501);
    const u32 dead = entity(61, 0.0f);
    (void)dead;
    EXPECT_EQ(spawn_at(0, 1), 0u);
    EXPECT_EQ(get(r, splayer::state), 1u);
}

TEST_F(SpawnAt, TheSpawnCoresCallFreesThePoint) {
    const u32 g = object(500);
    id_table_insert(ctx, entry::type803c_objects_by_id, g, Flavour::game);
    put_words(g + 132, {1, 60});
    put_word(r + 160, 500);
    // The record's definition stands for nothing (its queries answer 0, and the team's pick, the
    // real one, finds no spawn flag on the record's team): no entity, the point kept.
    slot(REC_VT, 0x90, [](CpuContext& c, u32) { c.v0() = 0; });
    slot(REC_VT, 0x94, [](CpuContext& c, u32) { c.v0() = 0; });
    slot(REC_VT, 0x88, [](CpuContext&, u32) {});  // the class's default team
    EXPECT_EQ(gcall<entry::session_player_spawn_free_point>(ctx, r), 0u);
    EXPECT_EQ(rd32(g + 132), 1u);
}
}  // namespace
}  // namespace players_spawn_at_unit_test
