// Balancing one mode bit: surplus companions are sent away, missing ones created, and a side
// that is two or more ahead gives up movable companions when switching is allowed.
#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/campaign/entries.h"
#include "tests/players/records/record_startup.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/team_word.h"

namespace flow_mode_bit_balance_unit_test {

namespace {
constexpr u32 MEM = 0x09000000u;
constexpr u32 ADMIT_FN = 0x09F00000u, FIXED_FN = 0x09F00010u, REMOVE_FN = 0x09F00020u, ACTIVE_FN = 0x09F00030u;
constexpr u32 BIT = 4;
std::vector<u32> g_moved;

struct Obj {
    u32 team;
    bool fixed;
    u32 flags = 8;
    u32 mask = BIT;
};

class ModeBitBalanceTest : public GuestFixture {
protected:
    u32 next = MEM + 0x1000;
    void SetUp() override {
        GuestFixture::SetUp();
        g_moved.clear();
        register_double(ADMIT_FN, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(FIXED_FN, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 0x24); });
        team_word::mask_put(tbase::TEAM_BITS);
        // A companion sent away is removed through its class's remove slot (the test objects'
        // own table notes it) and its removal is posted as a message of the network layer's
        // real pool.
        register_double(REMOVE_FN, [](CpuContext& c, u32) { g_moved.push_back(c.a0()); });
        register_double(ACTIVE_FN, [](CpuContext& c, u32) { c.v0() = 1; });
        // New companions are real automatic player records: the object model's and the two
        // record files' start-up steps.
        use_real_heap();
        record_startup::auto_players(ctx);
        // The automatic player's table (the image's) answers the walks as the test objects' does.
        put_word(entry::auto_player_vtable + 0x3C, ADMIT_FN);
        put_word(entry::auto_player_vtable + 0x90, FIXED_FN);
        const u32 vt = MEM + 0x100;
        for (u32 k = 0; k < 64; ++k) put_word(vt + 4 * k, 0);
        put_word(vt + 0x3C, ADMIT_FN);
        put_word(vt + 0x90, FIXED_FN);
        put_word(vt + 0x08, REMOVE_FN);
        put_word(vt - 16, 0x40);  // virtual base inside the object
        entry::net_host_handler.set(1);
        entry::session_game_type.set(0);
        entry::level_variant_b.set(0);
        entry::net_session_networked.set(0);
        entry::hub_active.set(0);
        entry::mode_move_factor.set(0.5f);
        put_words(entry::rng_main, {0x12345678u, 0x9ABCDEF0u});
        g_message = net_message_pool_open(8);
        ASSERT_NE(g_message, 0u);
    }
    u32 g_message = 0;
    // Each companion sent away posted one removal notice: the pool's next record was taken for
    // it, and every message went back to the pool afterwards.
    void expect_removals_posted(size_t n) {
        EXPECT_EQ(net_messages_out(), 0u);
        if (n != 0) {
            EXPECT_EQ(get(g_message, netmsg::kind), 2u) << "the removal notice";
        }
    }
    // The session's player count, as the real count query reads it: a single-player session's
    // count in the save record.
    void set_limit(u32 n) {
        entry::networked_switch.set(0);
        entry::local_player_count.set(1);
        put_word(entry::save_record + 524, n);
    }
    // Objects in a one-bucket id table; returns their addresses.
    std::vector<u32> table(u32 t, std::initializer_list<Obj> objs) {
        const u32 bucket = next;
        next += 0x10;
        std::vector<u32> out;
        u32 link = bucket;
        for (const Obj& o : objs) {
            const u32 a = next, node = next + 0x100;
            next += 0x200;
            for (u32 w = 0; w < 0x100; w += 4) put_word(a + w, 0);
            put_word(a, MEM + 0x100);
            team_word::give(ctx, a, o.mask);
            put_word(a + 0x24, o.fixed ? 1 : 0);
            put_word(a + 60, 999);
            put_word(a + 132, o.team);
            put_word(a + 140, o.flags);
            put_words(node, {a, 0, 0});
            put_word(link, node);
            link = node + 4;
            out.push_back(a);
        }
        put_word(link, 0);
        put_words(t, {bucket, 1, 0, (u32)objs.size(), 0, 0});
        return out;
    }
    // Balances the bit; the number of companions it created.
    u32 balance(bool allow) {
        const u32 rec = MEM + 0x10;
        put_word(rec, BIT);
        const u32 before = get(entry::all_objects_table, idtab::count);
        gcall<entry::mode_bit_balance>(ctx, rec, allow ? 1u : 0u);
        return get(entry::all_objects_table, idtab::count) - before;
    }
};

TEST_F(ModeBitBalanceTest, SurplusCompanionsAreSentAwayFromTheLargerSide) {
    set_limit(2);
    table(entry::player_table_e, {{0, false}});
    const auto comp = table(entry::spawner_table, {{1, false}, {1, false}, {1, false}, {0, true}, {1, false, 8, 1}});
    // total = 1 member + 4 companions of the bit (the last one is in another mode) = 5: three go,
    // all from side 1 (side 0 only has a fixed companion).
    EXPECT_EQ(balance(false), 0u);
    EXPECT_EQ(g_moved, (std::vector<u32>{comp[0], comp[1], comp[2]}));
    expect_removals_posted(3);
    EXPECT_EQ(rd32(entry::spawner_table + 8), 0u);  // every walk let go of the table
}

TEST_F(ModeBitBalanceTest, MissingCompanionsAreCreatedOnlyWithAuthority) {
    set_limit(4);
    table(entry::player_table_e, {{0, false}});
    table(entry::spawner_table, {{1, false}});
    EXPECT_EQ(balance(false), 2u);
    EXPECT_TRUE(g_moved.empty());
    EXPECT_EQ(get(entry::spawner_table, idtab::count), 3u) << "the new companions are filed with the others";
    // A networked host without local players creates none and sends every companion away.
    entry::net_session_networked.set(1);
    entry::net_local_players.set(0);
    EXPECT_EQ(balance(false), 0u);
    EXPECT_EQ(g_moved.size(), 1u);
    expect_removals_posted(1);
}

TEST_F(ModeBitBalanceTest, UnevenSidesGiveUpMovableCompanionsWhenAllowed) {
    set_limit(6);
    const auto comp = table(entry::spawner_table, {{0, false}, {1, false}, {1, false}, {1, false}, {1, false}, {1, false}});
    table(entry::player_table_e, {});
    balance(false);
    EXPECT_TRUE(g_moved.empty());
    // Five against one: a gap of 4 at the factor 0.5 moves two from side 1.
    balance(true);
    EXPECT_EQ(g_moved, (std::vector<u32>{comp[1], comp[2]}));
    expect_removals_posted(2);
}

TEST_F(ModeBitBalanceTest, NothingWhileSuspendedOrInGameTypeFive) {
    set_limit(0);
    table(entry::player_table_e, {{0, false}});
    table(entry::spawner_table, {{1, false}});
    entry::level_variant_b.set(1);
    EXPECT_EQ(balance(true), 0u);
    entry::level_variant_b.set(0);
    entry::session_game_type.set(5);
    EXPECT_EQ(balance(true), 0u);
    EXPECT_TRUE(g_moved.empty());
}
// A companion whose id names an owner of the owner table that answers its state query with 1 is
// not counted. The owner is laid out as the table's objects are: its id on the virtual base the
// word 16 bytes before its table names, another base (without the id) 12 bytes before, and
// another id of the same bucket on the object itself.
TEST_F(ModeBitBalanceTest, ACompanionOfAnActiveOwnerIsNotCounted) {
    constexpr u32 OWNER = MEM + 0x8000, OWNER_VT = MEM + 0x7010, OWNER_ID = 77, ID_BASE = 0x40, OTHER_BASE = 0x80;
    constexpr u32 BUCKET = MEM + 0x7800, NODE = MEM + 0x7810;
    for (u32 w = 0; w < 0x100; w += 4) put_word(OWNER + w, 0);
    for (u32 k = 0; k < 64; ++k) put_word(OWNER_VT + 4 * k, 0);
    put_word(OWNER_VT - 16, ID_BASE);
    put_word(OWNER_VT - 12, OTHER_BASE);
    put_word(OWNER_VT + 0xD0, ACTIVE_FN);
    put_words(OWNER, {OWNER_VT, OWNER_ID + 1});
    put_words(OWNER + ID_BASE, {OWNER_VT, OWNER_ID});
    put_words(NODE, {OWNER, 0, 0});
    put_word(BUCKET, NODE);
    put_words(entry::entity_id_table, {BUCKET, 1, 0, 1, 0, 0});

    set_limit(2);
    table(entry::player_table_e, {{0, false}});
    const auto comp = table(entry::spawner_table, {{1, false}, {1, false}, {1, false}});
    put_word(comp[0] + 60, OWNER_ID);
    // One member and two counted companions against a limit of 2: one goes, the first of side 1
    // the walk meets.
    EXPECT_EQ(balance(false), 0u);
    EXPECT_EQ(g_moved, (std::vector<u32>{comp[0]}));
    expect_removals_posted(1);
}
}  // namespace

}  // namespace flow_mode_bit_balance_unit_test
