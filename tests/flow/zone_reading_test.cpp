// Zone reading: the bar's targets per file, the events and the leave schedule around the mode
// file, the id-map bank switch, the loaded-level flag, and the progress bar's own methods.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/services/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/flow/zones/entries.h"
#include "game/frontend/entries.h"
#include "game/gameplay/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/text/entries.h"
#include "tests/support/guest_fixture.h"

namespace flow_zone_reading_test {

namespace {
constexpr u32 NAMES = 0x09000000u;
std::vector<std::string> g_log;
std::vector<float> g_targets;
std::map<std::string, u32> g_sizes;
u32 g_kind_b = 0;
std::vector<float> g_us;
u32 g_draws = 0, g_brackets = 0;

std::string text_at(u32 a) {
    std::string s;
    for (; rd8(a) != 0; ++a) s += (char)rd8(a);
    return s;
}

class ZoneReadingTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_log.clear();
        g_targets.clear();
        g_sizes.clear();
        g_kind_b = 0;
        g_us.clear();
        g_draws = g_brackets = 0;
        entry::load_progress_span.set(1.0f);
        put_string(entry::zone_bank_suffix, ".bnk");
        register_double(entry::file_size_by_name, [](CpuContext& c, u32) {
            const auto it = g_sizes.find(text_at(c.a0()));
            c.v0() = it == g_sizes.end() ? 0u : it->second;
        });
        register_double(entry::category_event_post,
                        [](CpuContext& c, u32) { g_log.push_back(c.a0() == 0xAF3F29EBu ? "before" : "mode"); });
        register_double(entry::flow_server_leave_schedule, [](CpuContext&, u32) { g_log.push_back("leave"); });
        register_double(entry::level_kind_test_b, [](CpuContext& c, u32) { c.v0() = g_kind_b; });
        // The resource loader brings the bar to the registered target while it reads.
        register_double(entry::progress_display_set, [](CpuContext& c, u32) {
            g_targets.push_back(c.getf(12));
            wrf(c.a0() + 4, c.getf(12));
        });
        register_double(entry::progress_display_clear, [](CpuContext&, u32) { g_log.push_back("end"); });
        register_double(entry::screen_refresh_current, [](CpuContext&, u32) { g_log.push_back("refresh"); });
        register_double(entry::resource_file_load_default, [](CpuContext& c, u32) {
            g_log.push_back("load " + text_at(c.a0()) + " bank " + std::to_string(entry::idmap_current_bank.get()) +
                            " flag " + std::to_string(entry::loaded_level_flag.get()));
        });
        register_double(entry::idmap_select_bank, [](CpuContext& c, u32) { entry::idmap_current_bank.set((i32)c.a0()); });
        register_double(entry::hash_path_stem, [](CpuContext& c, u32) { c.v0() = 0x1234; });
        register_double(entry::idmap_lookup_banked, [](CpuContext& c, u32) { c.v0() = c.a0() == 0x1234 ? 77u : 0u; });
    }
    // Lists the files with their sizes, the mode file index and the base count.
    void list(const std::vector<std::pair<std::string, u32>>& files, i32 mode_index, u32 base_count) {
        for (u32 i = 0; i < 20; ++i) put_word(entry::zone_file_table + 4 * i, 0);
        for (u32 i = 0; i < files.size(); ++i) {
            put_string(NAMES + 64 * i, files[i].first);
            put_word(entry::zone_file_table + 4 * i, NAMES + 64 * i);
            g_sizes[files[i].first] = files[i].second;
        }
        entry::zone_mode_file_index.set(mode_index);
        entry::zone_base_file_count.set(base_count);
        entry::zone_load_state.set(1);
    }
};

TEST_F(ZoneReadingTest, EachFileGetsItsShareOfTheBar) {
    wrf(entry::load_progress_bar + 4, 0.7f);  // left over from an earlier load
    list({{"a", 100}, {"b", 300}, {"c", 600}}, 2, 1);
    gcall<entry::zone_files_load>(ctx);
    ASSERT_EQ(g_targets.size(), 3u);
    const float want[] = {0.1f, 0.4f, 1.0f};
    for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(g_targets[i], want[i], 1e-5f) << i;
    EXPECT_EQ(entry::zone_total_size.get(), 1000u);
    EXPECT_EQ(entry::zone_load_state.get(), 2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"before", "load a bank 0 flag 0", "leave", "load b bank 0 flag 0", "mode",
                                               "load c bank 0 flag 0", "end", "refresh"}));
}

TEST_F(ZoneReadingTest, MissingSizesAndOverflowKeepTheBarInRange) {
    // All sizes unknown: every file takes the whole span, so the bar is full after the first.
    list({{"a", 0}, {"b", 0}}, 1, 0);
    gcall<entry::zone_files_load>(ctx);
    EXPECT_EQ(g_targets, (std::vector<float>{1.0f, 1.0f}));
    // One missing file among known ones: a zero share, still read.
    g_targets.clear();
    g_log.clear();
    list({{"a", 50}, {"gone", 0}, {"b", 50}}, 2, 0);
    gcall<entry::zone_files_load>(ctx);
    ASSERT_EQ(g_targets.size(), 3u);
    EXPECT_NEAR(g_targets[1], 0.5f, 1e-6f);
    EXPECT_NEAR(g_targets[2], 1.0f, 1e-6f);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "load gone bank 0 flag 0"), 1);
}

TEST_F(ZoneReadingTest, EventsFollowTheModeFileIndex) {
    struct Case {
        u32 files;
        i32 mode_index;
        u32 base_count;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        // no mode file: no "before" event, the mode event at index 0
        {2, -1, 5, {"mode", "load f0 bank 0 flag 0", "load f1 bank 0 flag 0", "end", "refresh"}},
        // the title's shape: leave first, the mode event after the last file
        {3, 3, 0, {"before", "leave", "load f0 bank 0 flag 0", "load f1 bank 0 flag 0", "load f2 bank 0 flag 0",
                   "mode", "end", "refresh"}},
        // the hook raised the base count to the total: leave after the last file
        {2, 1, 2, {"before", "load f0 bank 0 flag 0", "mode", "load f1 bank 0 flag 0", "leave", "end", "refresh"}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, u32>> files;
        for (u32 i = 0; i < c.files; ++i) files.push_back({"f" + std::to_string(i), 10});
        g_log.clear();
        list(files, c.mode_index, c.base_count);
        gcall<entry::zone_files_load>(ctx);
        EXPECT_EQ(g_log, c.want) << c.mode_index;
    }
}

TEST_F(ZoneReadingTest, SuffixSwitchesTheBankAndLevelKindSetsTheFlag) {
    entry::idmap_current_bank.set(3);
    list({{"zone/Map.BNK", 10}, {"zone/map.zon", 10}}, 1, 0);
    g_kind_b = 1;  // the level data is already loaded: no progress registration, flag from the match
    // A reload window recorded for this level (none current) in these mode flags: it applies.
    entry::reload_window_start.set(8);
    entry::reload_window_end.set(16);
    gcall<entry::zone_files_load>(ctx);
    EXPECT_TRUE(g_targets.empty());
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "load zone/Map.BNK bank 15 flag 1"), g_log.end());
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "load zone/map.zon bank 3 flag 1"), g_log.end());
    EXPECT_EQ(entry::idmap_current_bank.get(), 3);
    EXPECT_EQ(entry::loaded_level_flag.get(), 0u);
}

TEST_F(ZoneReadingTest, BarLifecycleValueAndDrawing) {
    entry::load_colour_scale.set(0.5f);
    entry::load_bar_origin_x.set(10.0f);
    entry::load_bar_origin_y.set(20.0f);
    entry::load_bar_full_value.set(1.0f);
    entry::load_bar_rounding.set(0.5f);
    entry::load_segment_tex_width.set(8.0f);
    entry::load_segment_last_u.set(16.0f);
    entry::load_segment_advance.set(5.0f);
    call_at(0x089E8748u, {1, 0xFFFF});  // the set-up's inner label runs the whole routine
    const u32 bar = entry::load_progress_bar;
    EXPECT_EQ(rd32(bar), entry::load_progress_bar_vtable);
    EXPECT_EQ((i32)rd32(bar + 8), -1);
    EXPECT_EQ(rd32(bar + 28), 10u);
    EXPECT_FLOAT_EQ(rdf(bar + 32), 0.1f);
    EXPECT_FLOAT_EQ(rdf(bar + 36), 10.0f);
    EXPECT_FLOAT_EQ(rdf(entry::load_colours + 4), 54.0f);
    EXPECT_FLOAT_EQ(rdf(entry::load_colours + 16 + 8), 23.5f);
    EXPECT_FLOAT_EQ(rdf(entry::load_colours + 32 + 12), 127.5f);

    struct Case {
        float value;
        i32 lit;
    };
    for (const Case& c : {Case{0.25f, 3}, Case{0.04f, 0}, Case{0.0f, 0}, Case{-0.25f, -3}, Case{1.0f, 10}}) {
        EXPECT_EQ(gcall<entry::progress_bar_set_value>(ctx, bar, c.value), 0u);
        EXPECT_FLOAT_EQ(rdf(bar + 4), c.value);
        EXPECT_EQ((i32)rd32(bar + 12), c.lit) << c.value;
    }

    register_double(entry::sprite2d_set_uv_rect, [](CpuContext& c, u32) { g_us.push_back(c.getf(12)); });
    register_double(entry::sprite2d_set_rect, [](CpuContext&, u32) {});
    register_double(entry::sprite2d_draw, [](CpuContext&, u32) {
        ++g_draws;
        EXPECT_EQ(rd32(entry::backdrop_quad + 80), 77u);
    });
    register_double(entry::draw2d_end, [](CpuContext&, u32) { ++g_brackets; });
    register_double(entry::draw2d_begin, [](CpuContext&, u32) {});
    gcall<entry::progress_bar_reset>(ctx, bar);
    EXPECT_EQ(rd32(bar + 8), 77u);
    gcall<entry::progress_bar_set_value>(ctx, bar, -0.5f);
    gcall<entry::progress_bar_draw>(ctx, bar);  // a negative lit count draws nothing
    EXPECT_EQ(g_draws, 0u);
    gcall<entry::progress_bar_set_value>(ctx, bar, 1.0f);
    gcall<entry::progress_bar_draw>(ctx, bar);
    EXPECT_EQ(g_draws, 40u);
    EXPECT_EQ(g_brackets, 30u);
    ASSERT_EQ(g_us.size(), 10u);
    EXPECT_EQ(g_us[0], 0.0f);
    EXPECT_EQ(g_us[1], 8.0f);
    EXPECT_EQ(g_us[9], 16.0f);
    EXPECT_FLOAT_EQ(rdf(bar + 20), 60.0f);
    gcall<entry::progress_bar_set_value>(ctx, bar, 0.3f);  // fewer lit than drawn: nothing new
    gcall<entry::progress_bar_draw>(ctx, bar);
    EXPECT_EQ(g_draws, 40u);

    ctx.a0() = 0;
    ctx.a1() = 0xFFFF;
    level_file_static(ctx, 0);
    EXPECT_EQ(rd32(bar), entry::progress_value_vtable);
}
}  // namespace

}  // namespace flow_zone_reading_test
