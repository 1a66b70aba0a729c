// The battle chatter: the decision tree as one table of inputs and lines, and the frame step
// that delivers a line only in game type 0 with local authority, to a player who has a side.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/events/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/events/chatter/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/players/records/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace late_battle_chatter_unit_test {
namespace {
constexpr u32 PLAYER = 0x09700000u, PVT = 0x09701000u, HANDLER = 0x09702000u;
constexpr u32 PERIOD = 0x40A00000u;  // 5.0f
std::vector<std::vector<u32>> g_bodies;

class BattleChatter : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_bodies.clear();
        net_message_pool_open(4);
        gcall<entry::chatter_file_statics_ctor>(ctx);
        gcall<entry::controller_file_statics_ctor>(ctx);  // the player objects' table
        image_table_put(entry::chatter_first_delay.addr, {0x3F800000u});  // 1.0
        image_table_put(entry::chatter_period.addr, {PERIOD});
        image_table_put(entry::chatter_silent_factor.addr, {0x40000000u});  // 2.0
        // One local player object, playing on team 0 (side 0) on foot; its handler notes the
        // announcement bodies it is given.
        guest_fill(PLAYER, 0, lpc::size);
        put_word(PLAYER, PVT);
        put_word(PVT - 12, lpc::ROOT);
        put_word(PVT + 0x18, HANDLER);
        set(PLAYER + lpc::ROOT, oroot::id, 40u);
        set(PLAYER, lpc::state, lpc::STATE_PLAYING);
        set(PLAYER, lpc::entity, 999u);
        id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::shared);
        register_double(HANDLER, [](CpuContext& c, u32) {
            const u32 b = get(c.a1(), netmsg::payload);
            g_bodies.push_back({rd32(b), rd32(b + 4)});
            c.v0() = 1;
        });
        entry::announcer_enabled.set(1);
        entry::session_game_type.set(0);
        entry::session_authority_flag.set(1);
        ASSERT_EQ(gcall<entry::chatter_track_player>(ctx, PLAYER), 1u);
        node_ = rd32(rd32(entry::chatter_list));  // the head link's node
    }
    void team(u32 t) { set(PLAYER, lpc::team, t); }
    void sides(u32 x, u32 y, u32 x_own, u32 y_own) {
        put_words(entry::side_status, {x_own, x, 0});
        put_words(entry::side_presence_words, {y_own, y, 100});
    }
    u32 node_ = 0;
};

// The lines of the decision tree for a player of side 0: the other side's state (X) and level
// (Y), the mode bits and the player's own situation.
TEST_F(BattleChatter, DecisionTreePicksTheLine) {
    struct Case {
        const char* what;
        u32 x, y, x_own, y_own, mode;
        u8 in_flyer, friendly;
        u32 nearest;
        u8 enemy_near_own, fly_other;
        u32 counted;
        u32 line;
    } cases[] = {
        {"X set, neither mode, near nothing", 1, 100, 0, 100, 0, 0, 0, 2, 0, 0, 0, 0x5C3717E0u},
        {"X set, near the own marker, an enemy there", 1, 100, 0, 100, 0, 0, 0, 0, 1, 0, 0, 0xB9A791A3u},
        {"X set, near the own marker, no enemy", 1, 100, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0x549BD12Cu},
        {"X set, mode bit 1, two counted markers", 1, 100, 0, 100, 2, 0, 0, 2, 0, 0, 2, 0xB68602B7u},
        {"X set, mode bit 1, in a flyer", 1, 100, 0, 100, 2, 1, 0, 2, 0, 0, 1, 0x549BD12Cu},
        {"Y left, neither mode", 0, 100, 0, 100, 0, 0, 0, 2, 0, 0, 0, 0x306F2A09u},
        {"Y left, near the other marker", 0, 100, 0, 100, 0, 0, 0, 1, 0, 0, 0, 0xBE9F7892u},
        {"Y left, own state set", 0, 100, 1, 100, 0, 0, 0, 2, 0, 0, 0, 0x5C3717E0u},
        {"Y left, mode bit 2, own level gone, a flyer over there", 0, 100, 0, 0, 4, 0, 0, 2, 0, 1, 0, 0x82200708u},
        {"both gone, neither mode", 0, 0, 0, 100, 0, 0, 0, 2, 0, 0, 0, 0x303970DFu},
        {"both gone, mode bit 1, in a flyer", 0, 0, 0, 100, 2, 1, 0, 2, 0, 0, 0, 0x303970DFu},
        {"both gone, mode bit 1, on foot", 0, 0, 0, 100, 2, 0, 0, 2, 0, 0, 0, 0x5A3EF351u},
        {"both gone, mode bit 2, friendly flyer", 0, 0, 1, 0, 4, 1, 1, 0, 1, 1, 3, 0x7D599C83u},
        {"bit 1 wins over bit 2", 0, 0, 0, 100, 6, 0, 1, 2, 0, 0, 0, 0x5A3EF351u},
    };
    team(0);
    for (const Case& c : cases) {
        sides(c.x, c.y, c.x_own, c.y_own);
        entry::mode_flags.set(c.mode);
        wr8(node_ + 0, c.in_flyer);
        wr8(node_ + 1, c.friendly);
        wr32(node_ + 4, c.nearest);
        wr8(node_ + 8, c.enemy_near_own);
        wr8(entry::side_has_flyer + 1, c.fly_other);
        wr32(entry::marker_count_by_side + 4, c.counted);
        EXPECT_EQ(gcall<entry::chatter_pick_line>(ctx, node_), c.line) << c.what;
    }
    team(4);
    EXPECT_EQ(gcall<entry::chatter_pick_line>(ctx, node_), 0u) << "no side, no line";
}

// The frame step: outside game type 0 or without local authority the countdown does not run;
// in game type 0 the line goes to the player's side (the body's side 0 word) and the countdown
// starts again; a player of no side gets nothing.
TEST_F(BattleChatter, LinesGoOutOnlyInGameTypeZeroWithAuthority) {
    sides(1, 100, 0, 100);  // the other side is beaten: the near-nothing line
    entry::mode_flags.set(0);
    entry::game_delta.set(2.0f);
    struct Case {
        const char* what;
        i32 game_type;
        u8 authority;
        u32 team;
        std::vector<std::vector<u32>> delivered;
        bool ran;
    } cases[] = {
        {"game type 2", 2, 1, 0, {}, false},
        {"no authority", 0, 0, 0, {}, false},
        {"side 2", 0, 1, 4, {}, true},
        {"delivered", 0, 1, 0, {{0x5C3717E0u, 0}}, true},
    };
    for (const Case& c : cases) {
        g_bodies.clear();
        wrf(node_ + 20, 1.0f);
        wr32(node_ + 12, 0);
        team(c.team);
        entry::session_game_type.set(c.game_type);
        entry::session_authority_flag.set(c.authority);
        entry::net_session_networked.set(1);  // no other way to authority
        gcall<entry::chatter_update>(ctx);
        EXPECT_EQ(g_bodies, c.delivered) << c.what;
        EXPECT_EQ(rdf(node_ + 20), c.ran ? 5.0f : 1.0f) << c.what;
    }
    gcall<entry::chatter_clear>(ctx);
    EXPECT_EQ(rd32(entry::chatter_list + 16), 0u);
}
}  // namespace
}  // namespace late_battle_chatter_unit_test
