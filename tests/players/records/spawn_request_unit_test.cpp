// The session player's spawn requests: the request itself (a short payload, an unknown mode
// code, the hand-over of the player's chain, the placement at the spawn point it keeps), message
// 0x80A9 for an entity the player now owns, and the owner id handed to its entity and to the
// replicated objects of its teams.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/teamed_base.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/replicated/base/entries.h"
#include "tests/players/records/two_base_object.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/object_message_log.h"
#include "tests/flow/registry_file.h"
#include "tests/players/records/record_startup.h"
#include "game/flow/session/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/libcxx/entries.h"
#include "game/players/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/math/geometry.h"
#include "tests/support/assumed_c_image_data.h"
#include <string>

namespace players_spawn_request_unit_test {
namespace {
constexpr u32 REC = 0x09042000u, ENT = 0x09044000u, OBJ = 0x09046000u, OBJ_STRIDE = 0x400;
constexpr u32 VT = 0x09050000u, ID_VT = 0x09050800u, FN = 0x09051000u;
constexpr u32 REC_ID = 5001, ENT_ID = 80;

struct Call {
    u32 obj, id, flag;
};
std::vector<Call> g_calls;

class SpawnRequestNotices : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_calls.clear();
        id_table_init(ctx, entry::entity_id_table, 2);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);  // the logic-side roots' table
        register_double(FN, [](CpuContext& c, u32) { g_calls.push_back({c.a0(), c.a1(), c.a2()}); });
        put_word(VT + 0x34, FN);
        put_words(VT - 16, {0x100, 0x200});
        // The image's team mask (here one that keeps every team bit); a team change asks the
        // network layer to send the object's record again.
        image_table_put(entry::team_mask.addr, {0xFu});
        guest_fill(REC, 0, splayer::size);
        put_word(REC + 4, REC_ID);
        set(REC, prb::controlled, ENT_ID);
        object_put(ENT, ENT_ID);
        id_table_insert(ctx, entry::entity_id_table, ENT, Flavour::id_vbase);
    }
    void object_put(u32 o, u32 id) { two_base_object_put(o, VT, ID_VT, id); }
};

TEST_F(SpawnRequestNotices, OwnedEntityMessage) {
    const u32 m0 = net_message_pool_open(2);
    gcall<entry::session_player_post_80a9>(ctx, u32{REC}, 77u);
    EXPECT_EQ(get(m0, netmsg::kind), 0x80A9u);
    EXPECT_EQ(get(m0, netmsg::id), 77u) << "the entity it is about";
    EXPECT_EQ(get(m0, netmsg::size), 4u);
    EXPECT_EQ(rd32(get(m0, netmsg::payload)), REC_ID) << "the owner";
    EXPECT_EQ(net_messages_out(), 0u);
    net_message_pool_open(0);
    gcall<entry::session_player_post_80a9>(ctx, u32{REC}, 78u);
    EXPECT_EQ(net_messages_out(), 0u) << "no free message: nothing sent";
}

TEST_F(SpawnRequestNotices, OwnerIdHandedOut) {
    // Objects 0..2: team 1 with the announce bit, team 2 with it, team 1 without it.
    const u32 teams[3] = {1, 2, 1}, bits[3] = {0x80, 0x80, 0};
    for (u32 k = 0; k < 3; ++k) {
        const u32 o = OBJ + k * OBJ_STRIDE;
        object_put(o, 300 + k);
        put_word(o + 0x200 + 8, bits[k]);
        gcall<entry::object_team_set>(ctx, o, teams[k]);
        id_table_insert(ctx, entry::replicated_objects_by_id, o, Flavour::id_vbase);
    }
    struct Case {
        const char* what;
        u8 requested;
        u32 team;
        std::vector<u32> want_objects;
    };
    const Case cases[] = {
        {"requested, team 1: the entity, then object 0", 1, 1, {ENT, OBJ}},
        {"not requested, teams 1 and 2: objects 0 and 1", 0, 3, {OBJ, OBJ + OBJ_STRIDE}},
        {"no team in common", 0, 4, {}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        set(REC, splayer::spawn_requested, c.requested);
        put_word(REC + 20, c.team);
        gcall<entry::session_player_announce>(ctx, u32{REC});
        std::vector<u32> seen;
        for (const Call& call : g_calls) {
            seen.push_back(call.obj);
            EXPECT_EQ(call.id, REC_ID) << c.what;
            EXPECT_EQ(call.flag, call.obj == ENT ? 1u : 0u) << c.what;
        }
        std::vector<u32> want = c.want_objects;
        if (!seen.empty() && seen.front() != ENT) std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, want) << c.what;
    }
}

// The request on the real record, object model and spawn-point choice. Entities of a test class
// (id base at +0x100, body base at +0x200): slot +28 answers 0, the others note their calls.
constexpr u32 POINT = 0x09048000u, CHAIN = 0x09060000u;
constexpr u32 SOLDIER = 0x203E217Du, STARFIGHTER = 0x05D04860u, FIGHTER = 0x70;
std::vector<std::string> g_log;

class SpawnRequests : public SpawnRequestNotices {
protected:
    void SetUp() override {
        SpawnRequestNotices::SetUp();
        g_log.clear();
        record_startup::auto_players(ctx);
        for (u32 t : {u32{entry::vehicle_table}, u32{entry::member_table}, u32{entry::flyer_companions_by_id}, u32{entry::type803c_objects_by_id}})
            id_table_init(ctx, t, 2);
        slot(0x1C, [](CpuContext& c, u32) { c.v0() = 0; });
        slot(0x10, [](CpuContext& c, u32) {
            g_log.push_back("place " + std::to_string(rd32(c.a0() + 0x104)) + " at " + std::to_string((int)rdf(c.a1())) + "," +
                            std::to_string((int)rdf(c.a1() + 4)) + "," + std::to_string((int)rdf(c.a1() + 8)));
        });
        slot(0x110, [](CpuContext& c, u32) { g_log.push_back("at point " + std::to_string(c.a2())); });
        slot(0x3C, [](CpuContext& c, u32) { c.v0() = 1; });  // a spawn point is usable
        flow_registry::RegistryFile f;
        f.start(1).type(STARFIGHTER, 1).entry(FIGHTER, 0);
        flow_registry::load(ctx, f);
        guest_fill(flow_registry::FILE_BUF, 0, (u32)f.b.size());
        entry::spawn_fraction_default.set(1.0f);
        put_string(entry::mode_bit_codes, "aa");  // the first of the image's mode codes (bit 0)
        put_word(ENT + 0x110, STARFIGHTER);
        put_word(ENT + 0x10C, FIGHTER);
        put_float(ENT + 0x200 + 40, 30.0f);
        put_float(ENT + 0x200 + 44, 40.0f);
        put_word(ENT + 308, ENT_ID);  // carries itself
        put_word(ENT + 304, ENT_ID);  // a chain of one
        put_word(ENT + 32, REC_ID);
        put_word(ENT + 312, 999);
        id_table_insert(ctx, entry::vehicle_table, ENT, Flavour::id_vbase);
    }
    void slot(u32 off, GuestFn fn) {
        register_double(FN + 0x100 + off, fn);
        put_word(VT + off, FN + 0x100 + off);
    }
    // A request message with a payload of `size` bytes: code `code`, kept (`keep`), team code 1.
    u32 request(u32 size, const char* code, bool keep) {
        const u32 m = gcall<entry::cxx_operator_new>(ctx, 32), p = gcall<entry::cxx_operator_new>(ctx, 64);
        guest_fill(m, 0, 32);
        guest_fill(p, 0, 64);
        set(m, netmsg::size, size);
        set(m, netmsg::payload, p);
        wr8(p + 12, (u8)code[0]);
        wr8(p + 13, (u8)code[1]);
        wr8(p + 41, keep ? 1 : 0);
        wr32(p + 44, 1);
        return m;
    }
    std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : "; ") + l;
        g_log.clear();
        return s;
    }
    void run(u32 m) { gcall<entry::session_player_spawn_request>(ctx, u32{REC}, m); }
};

TEST_F(SpawnRequests, AShortPayloadIsNoRequest) {
    run(request(47, "xx", true));
    EXPECT_EQ(get(REC, splayer::spawn_requested), 0u);
    EXPECT_EQ(get(REC, splayer::last_category_key), 0u);
}

// Without the movement flag only the first steps run: what the player had is noted. An unknown
// code hands the entity over with team bits 1, never all of them, and makes no companion.
TEST_F(SpawnRequests, TheFirstStepsNoteWhatThePlayerHadAndAnUnknownCodeCountsAsNone) {
    entry::mode_flags.set(0);
    gcall<entry::object_team_set>(ctx, ENT + 0x100, 6u);  // the entity's team before the request
    set(REC, splayer::report_state, 2u);
    const auto before = heap_live_blocks();
    const u32 m = request(48, "zz", true);
    run(m);
    EXPECT_EQ(get(REC, splayer::spawn_requested), 1u);
    EXPECT_EQ(get(REC, splayer::report_state), 1u);
    EXPECT_EQ(get(REC, splayer::last_category_key), STARFIGHTER);
    EXPECT_EQ(get(REC, splayer::last_name_key), u32{FIGHTER});
    EXPECT_EQ(get(REC, splayer::last_fraction), 0.75f);
    EXPECT_EQ(get(ENT + 0x100, tbase::team), 6u) << "no hand-over: the entity keeps its team";
    EXPECT_EQ(heap_live_blocks().size(), before.size() + 2) << "only the test's message: no companion";
    entry::mode_flags.set(1);
    put_word(ENT + 192, 0x200);
    net_message_pool_open(4);
    run(m);
    EXPECT_EQ(get(ENT + 0x100, tbase::team), 1u) << "the entity takes bit 0 alone";
    EXPECT_EQ(rd32(ENT + 192), 0u);
}

// The chain is walked at most 32 links: one whose +304 words loop without coming back to the
// first entity stops there.
TEST_F(SpawnRequests, AChainThatNeverComesBackStopsAfterItsBound) {
    entry::mode_flags.set(1);
    for (u32 k = 0; k < 3; ++k) {
        const u32 o = CHAIN + 0x400 * k;
        object_put(o, 90 + k);
        put_word(o + 304, 90 + (k + 1) % 3 + (k == 2 ? 1 : 0));  // 90 -> 91 -> 92 -> 91 ...
        put_word(o + 308, 90 + k);
        put_word(o + 32, REC_ID);
        put_word(o + 312, 999);
        id_table_insert(ctx, entry::vehicle_table, o, Flavour::id_vbase);
    }
    put_word(ENT + 304, 90);
    put_word(ENT + 308, 5555);  // what it sits in is gone: nothing is kept
    // Each hand-over tells the objects' route that the player now owns the entity (kind 0x80A9
    // about it): on a host, listeners under the ids take those messages. The walk starts at the
    // entity, then 90, then goes round 91 and 92 until its 32 visits are spent.
    object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, 64);
    for (const u32 id : {u32{ENT_ID}, 90u, 91u, 92u}) object_message_log::listen(ctx, id);
    run(request(48, "zz", true));
    std::vector<u32> about, want{ENT_ID, 90};
    for (const auto& m : object_message_log::of_kind(0x80A9)) about.push_back(m.id);
    while (want.size() < 32) want.push_back(want.size() % 2 == 0 ? 91u : 92u);
    EXPECT_EQ(about, want);
    EXPECT_EQ(log(), "");
}

// The kept entity goes to the spawn point it holds: at the point's fixed position without a
// path, at the path's second point with one; the point is taken by it.
TEST_F(SpawnRequests, TheKeptEntityIsPlacedAtItsSpawnPoint) {
    entry::mode_flags.set(1);
    guest_fill(POINT, 0, 0x200);
    put_word(POINT, VT);
    put_word(POINT + 4, 60);
    put_word(POINT + 64, 3);
    vec3_put(POINT + 76, Vec3{7, 8, 9});
    vec3_put(POINT + 112, Vec3{100, 0, 0});
    id_table_insert(ctx, entry::type803c_objects_by_id, POINT, Flavour::game);
    gcall<entry::object_team_set>(ctx, u32{POINT}, 1u);  // of the request's mode (bit 0)
    set(REC, prb::second_id, 60u);
    net_message_pool_open(8);
    run(request(48, "aa", true));
    EXPECT_EQ(log(), "place 80 at 7,8,9; at point 60");
    EXPECT_EQ(rd32(POINT + 132), 1u);
    EXPECT_EQ(rd32(POINT + 136), ENT_ID);
    // A three-point path: the second point plus the offset.
    const u32 path = POINT + 0x100, pts = POINT + 0x140;
    put_word(POINT + 68, 1);
    put_word(POINT + 72, path);
    put_word(path + 4, 3);
    put_word(path + 8, pts);
    for (u32 i = 0; i < 3; ++i) vec3_put(pts + 12 * i, Vec3{(float)i, 2.0f * (float)i, 0});
    put_word(POINT + 132, 0);
    run(request(48, "aa", true));
    EXPECT_EQ(log(), "place 80 at 101,2,0; at point 60");
}
}  // namespace
}  // namespace players_spawn_request_unit_test
