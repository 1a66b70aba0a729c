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
#include "runtime/system/sysmodules.h"
#include "tests/engine/format_tables.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"

namespace flow_round_results_unit_test {

namespace {
constexpr u32 MEM = 0x09000000u;
constexpr u32 STATS = 116;          // the save record's stat block: counters, then the map entries
constexpr u32 MAP_ENTRIES = STATS + 72;
constexpr u32 SELECT_WORD = 52;      // the offline session's selected value in the save record
u32 counter(u32 i) { return rd32(entry::save_record + STATS + 4 * i); }
// Counters 8 and 13 are not counts: the award evaluation after each count writes there whether
// every visible and every hidden level is done (with no level known, both are).
constexpr u32 VISIBLE_DONE = 8, HIDDEN_DONE = 13;
// The counters of the save record's stat block that grew since `before`, once per step.
std::vector<u32> counters_added(const std::vector<u32>& before) {
    std::vector<u32> added;
    for (u32 i = 0; i < before.size(); ++i)
        if (i != VISIBLE_DONE && i != HIDDEN_DONE)
            for (u32 n = before[i]; n < counter(i); ++n) added.push_back(i);
    return added;
}
std::vector<u32> counters_now() {
    std::vector<u32> v;
    for (u32 i = 0; i < 18; ++i) v.push_back(counter(i));
    return v;
}

u16 g_month = 1, g_day = 1;  // the local date the system's clock answers
constexpr u32 LEVEL_LIST_TYPE = 0x06219B84u, LEVEL_LIST_KEY = 0xF7A90110u;
constexpr u32 VISITOR_BEGIN_END = 0x09F00010u;  // the find visitor's begin and end slots (not built here)
constexpr u32 NAME_TEXT = MEM + 0xC00;

class RoundResultsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The configuration file's start-up (its record tree is empty: no award or level is known).
        gcall<entry::cfg_static_init_fini_ctor>(ctx);
        // An offline session: the selected value is the save record's own.
        entry::net_session_networked.set(0);
        wr32(entry::save_record + SELECT_WORD, 1);
        local_player(0);
        date(1, 1);
        clock_install();
    }
    // The system's local-time call imported, answering g_month/g_day; the game's own clock read
    // and the date-time record it fills run as in a real run.
    static void clock_install() {
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        if (hle_stub_index_by_nid(psp_nid("sceRtcGetCurrentClockLocalTime")) < 0)
            add_stub(rows, "sceRtc", "sceRtcGetCurrentClockLocalTime");
        install_stubs(rows);
        hle_register_name("sceRtcGetCurrentClockLocalTime", [](CpuContext& c) {
            const u16 f[6] = {2026, g_month, g_day, 12, 0, 0};
            for (u32 i = 0; i < 6; ++i) wr16(c.a0() + 2 * i, f[i]);
            wr32(c.a0() + 12, 0);
            c.v0() = 0;
        });
        hle_resolve_stubs();
    }
    // The level list in the real registry (on the game heap): its numbered entries hold `keys`
    // in order (none: no list at all). They are named by the real walk: stand-ins for the
    // image's walk format and the list's name ("level", argument 2, numbers from 1). The find
    // visitor's class table as the image holds it, its begin and end words naming routines not
    // known here (a test address where an empty double answers).
    void levels_load(const std::vector<u32>& keys) {
        use_real_heap();
        format_tables::put();
        image_text_put(entry::numbered_name_format, "%s%d_%d");
        image_text_put(entry::sequence_name_text, "level");
        register_double(VISITOR_BEGIN_END, [](CpuContext&, u32) {});
        image_table_put(entry::seq_find_visitor_vtable + 8, {VISITOR_BEGIN_END, entry::seq_find_visitor_visit, VISITOR_BEGIN_END});
        flow_registry::RegistryFile f;
        f.start(1);
        f.type(LEVEL_LIST_TYPE, 1);
        f.entry(keys.empty() ? LEVEL_LIST_KEY + 1 : LEVEL_LIST_KEY, (u32)keys.size());
        for (u32 i = 0; i < keys.size(); ++i) {
            put_string(NAME_TEXT, "level2_" + std::to_string(i + 1));
            f.int_prop(gcall<entry::hash_path>(ctx, NAME_TEXT), keys[i]);
        }
        flow_registry::load(ctx, f);
    }
    // This machine's player, as the session names it (the built query reads it).
    static void local_player(u32 id) {
        entry::net_no_local_player.set(0);
        entry::net_local_player_id.set(id);
    }
    void TearDown() override {
        hle_register_name("sceRtcGetCurrentClockLocalTime", sceRtcGetCurrentClockLocalTime);  // the system's own again
        hle_resolve_stubs();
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
    static void date(u32 month, u32 day) {
        g_month = (u16)month;
        g_day = (u16)day;
    }
};

TEST_F(RoundResultsTest, EveryWinningPlayerIsCredited) {
    // The holiday step runs for real with each credited winner: in the session variant that keeps
    // player instances, one instance (this machine's player, id 0) is the best, and the date is
    // 25 December, so the first run earns the winter counter (it is earned once, ever).
    constexpr u32 WINTER = 1;
    entry::networked_variant_b.set(1);
    date(12, 25);
    const u32 best = MEM + 0x600, best_vtable = MEM + 0x680;
    put_words(best_vtable - 16, {0, 0, 0, 0});
    put_words(best, {best_vtable, 0, 0, 0, 0, 0});
    put_word(entry::player_instances, best);
    entry::player_instances_count.set(1);
    // The current level's map entry (the third) counts each credited win.
    const u32 cfg = MEM + 0x400;
    put_word(cfg + 32, 0xC0DEu);
    entry::cfg_record_current.set(cfg);
    entry::session_game_type.set(3);
    for (u32 i = 0; i < 27; ++i)
        put_words(entry::save_record + MAP_ENTRIES + 12 * i, {i == 2 ? 0xC0DEu : 0x100u + i, 0, 0xFFFFFFFFu});
    const auto map_wins = [] { return rd32(entry::save_record + MAP_ENTRIES + 12 * 2 + 4); };
    entry::round_winner.set(1);
    players({1, 0, 1});
    entry::game_type.set(3);
    std::vector<u32> before = counters_now();
    gcall<entry::round_results_apply>(ctx);
    EXPECT_EQ(map_wins(), 2u);
    EXPECT_EQ(counters_added(before), (std::vector<u32>{WINTER, 5, 5}));
    EXPECT_EQ(rd8(entry::save_record + 6), 1u) << "the record is marked changed";
    EXPECT_EQ(counter(VISIBLE_DONE), 1u) << "the awards were evaluated after the count";
    EXPECT_EQ(counter(HIDDEN_DONE), 1u);
    entry::game_type.set(5);
    before = counters_now();
    gcall<entry::round_results_apply>(ctx);
    EXPECT_TRUE(counters_added(before).empty());
    EXPECT_EQ(map_wins(), 4u);
    // Nobody of the winning team: no holiday step. (The counter is cleared so that a run would show.)
    put_word(entry::save_record + STATS + 4 * WINTER, 0);
    entry::round_winner.set(2);
    gcall<entry::round_results_apply>(ctx);
    EXPECT_EQ(counter(WINTER), 0u);
    EXPECT_EQ(map_wins(), 4u);
    entry::round_winner.set(1);
    put_word(entry::global_id_table + 12, 0);  // an empty table is not walked
    gcall<entry::round_results_apply>(ctx);
    EXPECT_EQ(counter(WINTER), 0u);
    EXPECT_EQ(map_wins(), 4u);
}

TEST_F(RoundResultsTest, CampaignProgressMovesOnlyFromTheCurrentLevel) {
    // The current record's level index comes from the real level list: its key stands at index
    // n of the list.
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
        std::vector<u32> keys;
        for (u32 i = 0; i < c.n; ++i) keys.push_back(0x100u + i);
        keys.push_back(0xABCDu);
        levels_load(keys);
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
        entry::networked_variant_b.set(c.variant ? 1 : 0);
        scores({c.s0, c.s1, c.s2});
        local_player(c.local);
        date(c.month, c.day);
        put_word(counters + 4, c.c1);
        put_word(counters + 8, c.c2);
        const std::vector<u32> before = counters_now();
        gcall<entry::holiday_best_player_record>(ctx);
        EXPECT_EQ(counters_added(before), c.added) << c.month << "/" << c.day << " local " << c.local;
    }
    // A count beyond the list's room is held to it.
    entry::networked_variant_b.set(1);
    entry::player_instances_count.set(0xFFFFFFFFu);
    for (u32 i = 3; i < 64; ++i) put_word(entry::player_instances + 4 * i, objs[0]);
    scores({{5, 0}, {-2, 1}, {3, 0}});
    local_player(8);
    date(12, 25);
    put_word(counters + 4, 0);
    const std::vector<u32> before = counters_now();
    gcall<entry::holiday_best_player_record>(ctx);
    EXPECT_EQ(counters_added(before), (std::vector<u32>{1}));
}

TEST_F(RoundResultsTest, MapResultByGameType) {
    // The save record's map entries: keys, win counts, best values (none yet).
    const auto entries = [this](u32 key_of_2) {
        for (u32 i = 0; i < 27; ++i)
            put_words(entry::save_record + MAP_ENTRIES + 12 * i, {i == 2 ? key_of_2 : 0x100u + i, 0, 0xFFFFFFFFu});
    };
    const auto words = [] {
        std::vector<u32> v;
        for (u32 i = 0; i < 27 * 3; ++i) v.push_back(rd32(entry::save_record + MAP_ENTRIES + 4 * i));
        return v;
    };
    const u32 cfg = MEM + 0x400;
    put_word(cfg + 32, 0xC0DEu);
    wr32(entry::save_record + SELECT_WORD, 4);
    entries(0xC0DEu);
    std::vector<u32> want = words();
    entry::cfg_record_current.set(0);  // no current record: nothing
    gcall<entry::map_result_record>(ctx);
    EXPECT_EQ(words(), want);
    entry::cfg_record_current.set(cfg);
    entries(0xBEEFu);  // a level the entries do not know
    want = words();
    gcall<entry::map_result_record>(ctx);
    EXPECT_EQ(words(), want);
    entries(0xC0DEu);
    want = words();
    entry::session_game_type.set(3);
    gcall<entry::map_result_record>(ctx);
    want[2 * 3 + 1] = 1;  // entry 2 counts a win
    EXPECT_EQ(words(), want);
    entry::session_game_type.set(5);
    gcall<entry::map_result_record>(ctx);
    want[2 * 3 + 2] = 4;  // the story keeps the selected value as entry 2's best
    EXPECT_EQ(words(), want);
}

TEST_F(RoundResultsTest, LevelIndexComesFromTheNumberedList) {
    levels_load({});
    EXPECT_EQ(gcall<entry::level_index_of_key>(ctx, 0x20u), 0u);  // no list
    levels_load({0x10, 0x20, 0x30});
    EXPECT_EQ(gcall<entry::level_index_of_key>(ctx, 0x20u), 1u);
    EXPECT_EQ(gcall<entry::level_index_of_key>(ctx, 0x30u), 2u);
    EXPECT_EQ(gcall<entry::level_index_of_key>(ctx, 0x99u), 0u);
}
}  // namespace

}  // namespace flow_round_results_unit_test
