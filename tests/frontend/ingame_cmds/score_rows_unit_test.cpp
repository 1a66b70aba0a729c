// The score screen's layout over the current screen of the real UI entries: the own side's roster
// has three players (the local one second), the other side's one, whom the local player's record
// names. Rows past a roster are hidden, the others left alone (a missing row widget is skipped),
// and each marker lands on its player's row, at the place and pitch its first placement took.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "game/frontend/ingame/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/frontend/ingame/cmds/entries.h"
#include "game/math/dlist.h"
#include "game/frontend/ingame/cmds/roster_rows.h"
#include "game/netlayer/messages/entries.h"
#include "game/flow/session/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/players/player_replica.h"
#include "game/ui/widgets/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"

namespace frontend_score_rows_unit_test {
namespace {
constexpr u32 AREA = 0x09040000u;
constexpr u32 WIDGET_VT = AREA + 0x100, REPLICA_VT = AREA + 0x400, CONTROLLER_VT = AREA + 0x500;
constexpr u32 FN = 0x09050000u, FN_RECT = FN, FN_MOVE = FN + 4;
constexpr u32 WIDGETS = AREA + 0x1000, WIDGET_SPAN = 0x100;
constexpr u32 KIDS = AREA + 0x3800;
constexpr u32 MARKER_A = 0xA85DE7B7u, MARKER_B = 0xCAD2A8E1u, ROWS_OWN = 0x5416E228u, ROWS_OTHER = 0x8EEC323Fu;
constexpr u32 LOCAL_ID = 71, LINKED_ID = 80;
constexpr Field<u32, 28> LINKED;  // the id of the player a record names

// A widget's rectangle is its own bounds; moves are recorded.
struct Move {
    u32 w;
    float x, y;
};
std::vector<Move> g_moves;
void rect(CpuContext& c, u32) {
    for (u32 i = 0; i < 4; ++i) wr32(c.a0() + 4 * i, rd32(c.a1() + widget::bounds + 4 * i));
}
void move(CpuContext& c, u32) { g_moves.push_back({c.a0(), rdf(c.a1()), rdf(c.a1() + 4)}); }

class ScoreRows : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_moves.clear();
        gcall<entry::controller_file_statics_ctor>(ctx);
        gcall<entry::player_replica_statics_ctor>(ctx);
        guest_fill(AREA, 0, 0x4000);
        image_table_put(WIDGET_VT + widget::child_count_get.bytes, {guest_entry_address(entry::widget_child_count)});
        image_table_put(WIDGET_VT + widget::child_at.bytes, {guest_entry_address(entry::widget_child_at)});
        image_table_put(WIDGET_VT + 36, {FN_RECT});
        image_table_put(WIDGET_VT + 52, {FN_MOVE});
        register_double(FN_RECT, rect);
        register_double(FN_MOVE, move);
        put_word(REPLICA_VT - 12, prep::VBASE);
        put_word(CONTROLLER_VT - 12, lpc::ROOT);
        entry::local_player_count.set(1);
        entry::net_local_player_id.set(LOCAL_ID);
        ui_probe::start_queue(ctx);
        // The current screen: the two markers, then the rows of both blocks but row 5 of the first.
        const u32 s = ui_probe::focused_page(ctx, 0x0BADF00Du, 5);
        set(s, widget::vtable, WIDGET_VT);
        std::vector<u32> kids;
        marker_a_ = widget(kids, MARKER_A, 20, 100, 60);
        marker_b_ = widget(kids, MARKER_B, 220, 300, 60);
        for (u32 i = 0; i < 10; ++i) {
            if (i != 5) own_[i] = widget(kids, ROWS_OWN + i, 0, 100 + 12.0f * float(i), 12);
            other_[i] = widget(kids, ROWS_OTHER + i, 200, 300 + 16.0f * float(i), 16);
        }
        for (u32 i = 0; i < kids.size(); ++i) wr32(KIDS + 4 * i, kids[i]);
        set(s, widget::children, KIDS);
        set(s, widget::child_count, (u16)kids.size());
        // The local player (team 0) and the rosters behind both sides, made empty by the team
        // screens' statics.
        gcall<entry::team_screen_statics_ctor>(ctx);
        const u32 p = gcall<entry::cxx_operator_new>(ctx, lpc::size);
        guest_fill(p, 0, lpc::size);
        put_word(p, CONTROLLER_VT);
        set(p + lpc::ROOT, oroot::id, LOCAL_ID);
        set(p, lpc::team, 0u);
        id_table_insert(ctx, entry::global_id_table, p, Flavour::shared);
        roster(0, {70, LOCAL_ID, 72});
        roster(1, {LINKED_ID});
        // The local player's record names the other side's player.
        set(record_of_[LOCAL_ID], LINKED, LINKED_ID);
    }
    void TearDown() override {
        gcall<entry::team_screen_statics_dtor>(ctx);
        ui_probe::stop_queue(ctx);
        GuestFixture::TearDown();
    }
    u32 widget(std::vector<u32>& kids, u32 key, float x, float y, float h) {
        const u32 w = WIDGETS + WIDGET_SPAN * (u32)kids.size();
        set(w, widget::vtable, WIDGET_VT);
        set(w, widget::key, key);
        const float b[4] = {x, y, x + 50, y + h};
        for (u32 i = 0; i < 4; ++i) wrf(w + widget::bounds + 4 * i, b[i]);
        kids.push_back(w);
        return w;
    }
    void roster(u32 side, std::initializer_list<u32> ids) {
        const u32 list = gcall<entry::roster_for_side>(ctx, side);
        for (const u32 id : ids) {
            const u32 r = gcall<entry::cxx_operator_new>(ctx, prep::size);
            guest_fill(r, 0, prep::size);
            put_word(r, REPLICA_VT);
            set(r + prep::VBASE, oroot::id, id);
            set(r, LINKED, 999u);
            id_table_insert(ctx, entry::player_replica_table, r, Flavour::shared);
            record_of_[id] = r;
            dlist_insert_value(ctx, list, r, false);
        }
    }
    bool hidden(u32 w) { return (get(w, widget::flags) & 0x100) != 0; }
    u32 marker_a_ = 0, marker_b_ = 0, own_[10] = {}, other_[10] = {};
    std::map<u32, u32> record_of_;
};

TEST_F(ScoreRows, RowsFollowTheRostersAndTheMarkersTheirPlayers) {
    EXPECT_EQ(gcall<entry::cmd_scoreboard_layout>(ctx, 0u), 1u);
    for (u32 i = 0; i < 10; ++i) {
        if (own_[i] != 0) {
            EXPECT_EQ(hidden(own_[i]), i >= 3) << "own row " << i;
        }
        EXPECT_EQ(hidden(other_[i]), i >= 1) << "other row " << i;
    }
    EXPECT_FALSE(hidden(marker_a_));
    EXPECT_FALSE(hidden(marker_b_));
    ASSERT_EQ(g_moves.size(), 2u);
    // Marker A on the own block's row 1 (pitch 12 from the first row it was placed on).
    EXPECT_EQ(g_moves[0].w, marker_a_);
    EXPECT_FLOAT_EQ(g_moves[0].x, 20.0f);
    EXPECT_FLOAT_EQ(g_moves[0].y, 100.0f + 12.0f);
    // Marker B on the other block's row 0.
    EXPECT_EQ(g_moves[1].w, marker_b_);
    EXPECT_FLOAT_EQ(g_moves[1].x, 220.0f);
    EXPECT_FLOAT_EQ(g_moves[1].y, 300.0f);

    // The place and pitch are kept: moving the marker in the screen's data changes nothing.
    g_moves.clear();
    wrf(marker_a_ + widget::bounds, 999.0f);
    EXPECT_EQ(gcall<entry::cmd_scoreboard_layout>(ctx, 0u), 1u);
    ASSERT_EQ(g_moves.size(), 2u);
    EXPECT_FLOAT_EQ(g_moves[0].x, 20.0f);
    EXPECT_FLOAT_EQ(g_moves[0].y, 112.0f);

    // A player in neither block leaves marker A hidden where it was.
    g_moves.clear();
    entry::net_local_player_id.set(5);
    EXPECT_EQ(gcall<entry::cmd_scoreboard_layout>(ctx, 0u), 1u);
    EXPECT_TRUE(hidden(marker_a_));
    ASSERT_EQ(g_moves.size(), 1u);
    EXPECT_EQ(g_moves[0].w, marker_b_);
}
}  // namespace
}  // namespace frontend_score_rows_unit_test
