// The session players' ordering within a team and the team-balance mark, over a table of up to
// 16 records.
#include <gtest/gtest.h>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "tests/support/guest_fixture.h"

namespace players_session_order_unit_test {
namespace {
// Builds raw session player records in guest memory, files them in the player table and runs the
// guest routines on them, then reads the results back from the record fields. The fixture prepares
// the heap, table and ordering constants before a test adds records. Each record's address and id
// follow from its index in the list, so list and table have to be emptied together.
constexpr u32 RECORDS = 0x09040000u, STRIDE = 0x200;

class SessionOrder : public GuestFixture {
protected:
    std::vector<u32> recs;
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        gcall<entry::session_player_statics_ctor>(ctx);  // builds the session player table
        // A record whose order_deadline equals this value is left alone by the reorder; the step
        // is the gap placed below the team's lowest key.
        entry::session_order_fixed.set(-1.0f);
        entry::session_order_step.set(0.5f);
    }
    u32 add(u32 team, float key) {
        const u32 r = RECORDS + STRIDE * (u32)recs.size();
        // Zeroing leaves order_deadline at 0, which differs from the fixed value -1, so reordering
        // is on by default.
        guest_fill(r, 0, STRIDE);
        set(r, oroot::id, 5000u + (u32)recs.size());
        set(r, prb::team, team);
        set(r, splayer::order_key, key);
        id_table_insert(ctx, entry::player_table_e, r, Flavour::game);
        recs.push_back(r);
        return r;
    }
};

TEST_F(SessionOrder, ReorderPutsTheRecordFirstAmongItsTeam) {
    const u32 r = add(1, 10.0f);
    add(1, 4.0f);
    add(1, 7.0f);
    add(0, 1.0f);  // another team: not looked at
    gcall<entry::session_player_reorder>(ctx, r);
    // The lowest other key in team 1 is 4.0, less the step 0.5; counting team 0's 1.0 would give
    // 0.5.
    EXPECT_EQ(get(r, splayer::order_key), 3.5f);
    const u32 first = add(1, 2.0f);
    gcall<entry::session_player_reorder>(ctx, first);
    EXPECT_EQ(get(first, splayer::order_key), 2.0f) << "already first";
    set(r, splayer::order_deadline, -1.0f);
    set(r, splayer::order_key, 50.0f);
    // Without the fixed deadline the key would drop below first's 2.0, to 1.5.
    gcall<entry::session_player_reorder>(ctx, r);
    EXPECT_EQ(get(r, splayer::order_key), 50.0f) << "a fixed deadline turns the reorder off";
}

TEST_F(SessionOrder, BalanceCheckMarksTheLeadingSide) {
    struct Case {
        u32 side1, side0, none;
        u32 team;  // of the record checked (one of the counted ones)
        bool marked;
    };
    // A lead of two marks (9 to 7), a lead of one does not (8 to 7), and team 4 counts for neither
    // side.
    const Case cases[] = {
        {9, 7, 0, 1, true}, {8, 7, 0, 1, false}, {9, 7, 0, 0, false}, {5, 11, 0, 2, true},
        {5, 11, 0, 3, false}, {8, 8, 0, 1, false}, {2, 0, 14, 3, true}, {2, 0, 14, 4, false},
    };
    for (const Case& c : cases) {
        id_table_clear(ctx, entry::player_table_e);
        recs.clear();
        u32 checked = 0;
        // Teams 1 and 3 form one side, 0 and 2 the other.
        for (u32 i = 0; i < c.side1; ++i) add(i % 2 ? 1u : 3u, 0.0f);
        for (u32 i = 0; i < c.side0; ++i) add(i % 2 ? 0u : 2u, 0.0f);
        for (u32 i = 0; i < c.none; ++i) add(4u, 0.0f);
        for (u32 r : recs)
            if (get(r, prb::team) == c.team) checked = r;
        ASSERT_NE(checked, 0u);
        set(checked, prb::flag_bits, 1u);
        gcall<entry::session_player_balance_check>(ctx, checked);
        // The mark is bit 0x10, and bit 1, set beforehand, must survive.
        EXPECT_EQ(get(checked, prb::flag_bits), c.marked ? 0x11u : 1u) << c.side1 << " " << c.side0 << " " << c.team;
    }
}
}  // namespace
}  // namespace players_session_order_unit_test
