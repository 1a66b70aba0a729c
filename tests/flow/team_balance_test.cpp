// Mode-bit list and team picks: which records a mode mask gives, and how a joining object is
// placed.
#include <gtest/gtest.h>
#include <vector>
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/team_word.h"

namespace flow_team_balance_test {

namespace {
std::vector<u32> g_picked;  // records handed to the team pick

class TeamBalanceTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_picked.clear();
        use_real_heap();  // the list nodes and records come from the game heap
        team_word::mask_put(tbase::TEAM_BITS);
        put_words(entry::mode_bit_list, {0, 0, 0, 0, 0});
        entry::net_host_handler.set(1);
        entry::session_game_type.set(0);
    }
    std::vector<u32> bits() {
        std::vector<u32> out;
        for (u32 n = get(entry::mode_bit_list, dlist::head); n != 0; n = get(n, dlist_node::next)) out.push_back(rd32(get(n, dlist_node::value)));
        return out;
    }
};

TEST_F(TeamBalanceTest, ModeFlagsGiveTheirRecords) {
    struct Case {
        u32 flags;
        std::vector<u32> bits;
        u8 single;
    };
    const size_t blocks = heap_live_blocks().size();
    for (const Case& c : {Case{1, {1}, 1}, Case{3, {2}, 1}, Case{6, {4, 2}, 0}, Case{16, {16}, 0}, Case{0, {}, 0}}) {
        entry::mode_flags.set(c.flags);
        gcall<entry::mode_bits_build>(ctx);
        EXPECT_GE(heap_live_blocks().size(), blocks + c.bits.size()) << "a node per record, on the heap";
        EXPECT_EQ(bits(), c.bits) << c.flags;
        EXPECT_EQ(get(entry::mode_bit_list, dlist::count), (u32)c.bits.size());
        EXPECT_EQ(entry::single_mode_flag.get(), c.single) << c.flags;
        gcall<entry::mode_bits_free>(ctx);
        EXPECT_TRUE(bits().empty());
        EXPECT_EQ(heap_live_blocks().size(), blocks) << "everything the list took is back: " << c.flags;
        EXPECT_TRUE(heap_fast_lists_distinct());
    }
}

TEST_F(TeamBalanceTest, EqualTeamsAlternateAndFullMasksUseBitOne) {
    put_words(entry::all_objects_table, {0, 0, 0, 0});  // nobody else in the level
    const u32 joining = 0x09100000;
    put_word(joining + 140, 1u << 1);  // fixed team: the networked rule does not apply
    entry::mode_flags.set(6);
    gcall<entry::mode_bits_build>(ctx);
    team_word::give(ctx, joining, 4);
    std::vector<u32> teams;
    for (int i = 0; i < 3; ++i) teams.push_back(gcall<entry::team_for_new_object>(ctx, joining));
    EXPECT_EQ(teams, (std::vector<u32>{1, 0, 1}));
    team_word::give(ctx, joining, 15);  // bit 1 has no record here
    EXPECT_EQ(gcall<entry::team_for_new_object>(ctx, joining), 4u);
    EXPECT_EQ(gcall<entry::team_for_new_object>(ctx, 0u), 4u);

    // Without balancing, only game type 5 gives a team (side 0's code).
    entry::net_host_handler.set(0);
    put_word(joining + 140, 0);
    EXPECT_EQ(gcall<entry::team_for_new_object>(ctx, joining), 4u);
    entry::session_game_type.set(5);
    entry::global_mode_word.set(1);
    EXPECT_EQ(gcall<entry::team_for_new_object>(ctx, joining), 2u);
}
}  // namespace

}  // namespace flow_team_balance_test
