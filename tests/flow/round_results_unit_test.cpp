// Results of a won round: which players are credited, the campaign progress rule, the holiday
// counters of the best player, the per-map result and the level index lookup.
#include <gtest/gtest.h>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "tests/support/guest_fixture.h"

namespace flow_round_results_unit_test {

namespace {
constexpr u32 MEM = 0x09000000u;
constexpr u32 STATS = 116;

struct Log {
    std::vector<u32> counters;
    std::vector<u32> entries_best, entries_count;
    u32 holiday = 0, map = 0;
    u32 found_entry = 0;
    u32 select = 1;
};
Log* g_log = nullptr;

class RoundResultsTest : public GuestFixture {
protected:
    Log log;
    void SetUp() override {
        GuestFixture::SetUp();
        g_log = &log;
        register_double(entry::stat_counter_add, [](CpuContext& c, u32) { g_log->counters.push_back(c.a1()); });
        register_double(entry::stat_entry_best_set, [](CpuContext& c, u32) {
            g_log->entries_best.push_back(c.a0());
            EXPECT_EQ(c.a1(), g_log->select);
        });
        register_double(entry::stat_entry_count_add, [](CpuContext& c, u32) { g_log->entries_count.push_back(c.a0()); });
        register_double(entry::stat_entry_find, [](CpuContext& c, u32) { c.v0() = g_log->found_entry; });
        register_double(entry::session_value_select, [](CpuContext& c, u32) { c.v0() = g_log->select; });
        local_player(0);
        register_double(entry::local_time_now, [](CpuContext& c, u32) { c.v0() = MEM + 0x900; });
    }
    // This machine's player, as the session names it (the built query reads it).
    static void local_player(u32 id) {
        entry::net_no_local_player.set(0);
        entry::net_local_player_id.set(id);
    }
    void TearDown() override {
        g_log = nullptr;
        GuestFixture::TearDown();
    }
    // Player objects with the given team codes in a one-bucket table.
    void players(std::initializer_list<u32> teams) {
        const u32 table = entry::global_id_table, bucket = MEM + 0x100;
        put_words(table, {bucket, 1, 0, (u32)teams.size(), 0, 0});
        u32 link = bucket, i = 0;
        for (const u32 team : teams) {
            const u32 obj = MEM + 0x200 + 0x40 * i, node = MEM + 0x180 + 0x10 * i;
            put_word(obj + 32, team);
            put_words(node, {obj, 0, 0});
            put_word(link, node);
            link = node + 4;
            ++i;
        }
        put_word(link, 0);
    }
    void date(u32 month, u32 day) {
        wr8(MEM + 0x900 + 2, (u8)(month - 1));
        wr8(MEM + 0x900 + 3, (u8)(day - 1));
    }
};

TEST_F(RoundResultsTest, EveryWinningPlayerIsCredited) {
    register_double(entry::holiday_best_player_record, [](CpuContext&, u32) { ++g_log->holiday; });
    register_double(entry::map_result_record, [](CpuContext&, u32) { ++g_log->map; });
    entry::round_winner.set(1);
    players({1, 0, 1});
    entry::game_type.set(3);
    gcall<entry::round_results_apply>(ctx);
    EXPECT_EQ(log.holiday, 2u);
    EXPECT_EQ(log.map, 2u);
    EXPECT_EQ(log.counters, (std::vector<u32>{5, 5}));
    entry::game_type.set(5);
    log.counters.clear();
    gcall<entry::round_results_apply>(ctx);
    EXPECT_TRUE(log.counters.empty());
    EXPECT_EQ(log.holiday, 4u);
    put_word(entry::global_id_table + 12, 0);  // an empty table is not walked
    gcall<entry::round_results_apply>(ctx);
    EXPECT_EQ(log.holiday, 4u);
}

TEST_F(RoundResultsTest, CampaignProgressMovesOnlyFromTheCurrentLevel) {
    static u32 level;
    register_double(entry::level_index_of_key, [](CpuContext& c, u32) {
        EXPECT_EQ(c.a0(), 0xABCDu);
        c.v0() = level;
    });
    const u32 cfg = MEM + 0x400;
    put_word(cfg + 32, 0xABCDu);
    entry::cfg_record_current.set(cfg);
    const u32 w = gcall<entry::session_value_table_word>(ctx, u32{entry::save_record}, 1u);
    struct Case {
        i32 type;
        u32 n, progress;
        u8 dirty;
        u32 after;
        u8 dirty_after;
    };
    const Case cases[] = {
        {5, 3, 3, 0, 4, 1},  {5, 1, 0, 0, 2, 1},    {5, 2, 5, 0, 5, 0},  // an earlier level
        {5, 11, 11, 0, 11, 0}, {5, 11, 11, 1, 11, 1}, {5, 10, 10, 0, 11, 1},
        {3, 3, 3, 0, 3, 0},  // other game types keep no campaign
    };
    for (const Case& c : cases) {
        entry::game_type.set(c.type);
        level = c.n;
        put_word(w, c.progress);
        wr8(entry::save_record + 6, c.dirty);
        gcall<entry::campaign_progress_advance>(ctx, MEM);
        EXPECT_EQ(rd32(w), c.after) << c.n << " from " << c.progress;
        EXPECT_EQ(rd8(entry::save_record + 6), c.dirty_after) << c.n << " from " << c.progress;
    }
}

TEST_F(RoundResultsTest, HolidayCountersGoToALocalBestPlayerOnce) {
    // Three instances; scores (x, y): the best is the one with the smallest x, then largest y.
    const u32 objs[3] = {MEM + 0x500, MEM + 0x580, MEM + 0x600};
    const u32 vtable = MEM + 0x700;
    put_word(vtable - 12, 0x30);  // virtual base 48 bytes into the object
    const u32 ids[3] = {7, 8, 9};
    for (u32 i = 0; i < 3; ++i) {
        put_word(objs[i], vtable);
        put_word(objs[i] + 0x30 + 4, ids[i]);
        put_word(entry::player_instances + 4 * i, objs[i]);
    }
    const auto scores = [&](std::initializer_list<std::pair<i16, i16>> s) {
        u32 i = 0;
        for (const auto& [x, y] : s) {
            wr16(objs[i] + 20, (u16)x);
            wr16(objs[i] + 22, (u16)y);
            ++i;
        }
    };
    entry::player_instances_count.set(3);
    const u32 counters = entry::save_record + STATS;
    struct Case {
        bool variant;
        std::pair<i16, i16> s0, s1, s2;
        u32 local, month, day, c1, c2;
        std::vector<u32> added;
    };
    const Case cases[] = {
        {true, {5, 0}, {-2, 1}, {3, 0}, 8, 12, 25, 0, 0, {1}},
        {true, {5, 0}, {-2, 1}, {-2, 3}, 9, 7, 4, 0, 0, {2}},     // equal x, larger y wins
        {true, {5, 0}, {-2, 1}, {3, 0}, 8, 12, 25, 1, 0, {}},     // counted already
        {true, {5, 0}, {-2, 1}, {3, 0}, 7, 12, 25, 0, 0, {}},     // best is not local
        {true, {1, 1}, {1, 1}, {4, 0}, 7, 12, 25, 0, 0, {}},      // tie for best
        {true, {5, 0}, {-2, 1}, {3, 0}, 8, 12, 24, 0, 0, {}},     // another day
        {false, {5, 0}, {-2, 1}, {3, 0}, 8, 12, 25, 0, 0, {}},
    };
    for (const Case& c : cases) {
        log.counters.clear();
        entry::networked_variant_b.set(c.variant ? 1 : 0);
        scores({c.s0, c.s1, c.s2});
        local_player(c.local);
        date(c.month, c.day);
        put_word(counters + 4, c.c1);
        put_word(counters + 8, c.c2);
        gcall<entry::holiday_best_player_record>(ctx);
        EXPECT_EQ(log.counters, c.added) << c.month << "/" << c.day << " local " << c.local;
    }
    // A count beyond the list's room is held to it.
    entry::networked_variant_b.set(1);
    entry::player_instances_count.set(0xFFFFFFFFu);
    for (u32 i = 3; i < 64; ++i) put_word(entry::player_instances + 4 * i, objs[0]);
    scores({{5, 0}, {-2, 1}, {3, 0}});
    local_player(8);
    date(12, 25);
    put_word(counters + 4, 0);
    log.counters.clear();
    gcall<entry::holiday_best_player_record>(ctx);
    EXPECT_EQ(log.counters, (std::vector<u32>{1}));
}

TEST_F(RoundResultsTest, MapResultByGameType) {
    entry::cfg_record_current.set(0);
    gcall<entry::map_result_record>(ctx);
    const u32 cfg = MEM + 0x400;
    entry::cfg_record_current.set(cfg);
    log.found_entry = 27;
    gcall<entry::map_result_record>(ctx);
    EXPECT_TRUE(log.entries_best.empty() && log.entries_count.empty());
    log.found_entry = 2;
    entry::session_game_type.set(3);
    gcall<entry::map_result_record>(ctx);
    EXPECT_EQ(log.entries_count, (std::vector<u32>{entry::save_record + 188 + 24}));
    entry::session_game_type.set(5);
    gcall<entry::map_result_record>(ctx);
    EXPECT_EQ(log.entries_best, (std::vector<u32>{entry::save_record + 188 + 24}));
}

TEST_F(RoundResultsTest, LevelIndexComesFromTheNumberedList) {
    static bool present;
    present = false;
    register_double(entry::registry_find, [](CpuContext& c, u32) {
        EXPECT_EQ(c.a0(), 0x06219B84u);
        EXPECT_EQ(c.a1(), 0xF7A90110u);
        if (present) wr32(c.a2(), MEM + 0x800);
        c.v0() = present ? 1u : 0u;
    });
    register_double(entry::table_visit_numbered_names, [](CpuContext& c, u32) {
        EXPECT_EQ(c.a0(), MEM + 0x800);
        EXPECT_EQ(c.a2(), 2u);
        const u32 v = c.a3(), rec = MEM + 0x880;
        const u32 keys[] = {0x10, 0x20, 0x30};
        for (u32 i = 0; i < 3; ++i) {
            wr32(rec, 0);
            wr32(rec + 4, keys[i]);
            gcall_virtual(c, v, 0xC_vb, i, 0u, rec);
        }
        c.v0() = 3;
    });
    put_words(entry::seq_find_visitor_vtable, {0, 0, 0, guest_entry_address(entry::seq_find_visitor_visit), 0});
    EXPECT_EQ(gcall<entry::level_index_of_key>(ctx, 0x20u), 0u);  // no list
    present = true;
    EXPECT_EQ(gcall<entry::level_index_of_key>(ctx, 0x20u), 1u);
    EXPECT_EQ(gcall<entry::level_index_of_key>(ctx, 0x30u), 2u);
    EXPECT_EQ(gcall<entry::level_index_of_key>(ctx, 0x99u), 0u);
}
}  // namespace

}  // namespace flow_round_results_unit_test
