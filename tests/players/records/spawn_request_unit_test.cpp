// The session player's spawn-request notices: message 0x80A9 for an entity the player now owns,
// and the owner id handed to its entity and to the replicated objects of its teams.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/replicated/base/entries.h"
#include "tests/players/records/two_base_object.h"
#include "tests/support/guest_fixture.h"

namespace players_spawn_request_unit_test {
namespace {
constexpr u32 REC = 0x09042000u, ENT = 0x09044000u, OBJ = 0x09046000u, OBJ_STRIDE = 0x400;
constexpr u32 VT = 0x09050000u, ID_VT = 0x09050800u, FN = 0x09051000u;
constexpr u32 REC_ID = 5001, ENT_ID = 80;

struct Call {
    u32 obj, id, flag;
};
std::vector<Call> g_calls;
u32 g_team_of[4];

class SpawnRequestNotices : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_calls.clear();
        id_table_init(ctx, entry::entity_id_table, 2);
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);  // the logic-side roots' table
        register_double(FN, [](CpuContext& c, u32) { g_calls.push_back({c.a0(), c.a1(), c.a2()}); });
        put_word(VT + 0x34, FN);
        put_words(VT - 16, {0x100, 0x200});
        stand_in(entry::object_team_get, [](CpuContext& c, u32) { c.v0() = g_team_of[(c.a0() - OBJ) / OBJ_STRIDE % 4]; });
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
        g_team_of[k] = teams[k];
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
}  // namespace
}  // namespace players_spawn_request_unit_test
