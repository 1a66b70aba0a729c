// Zone reading: the bar's targets per file, the events and the leave schedule around the mode
// file, the id-map bank switch, the loaded-level flag, and the progress bar's own methods.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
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
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/resources/resources.h"
#include "game/text/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/memory_file.h"
#include "tests/platform/platform_fixture.h"
#include "tests/platform/served_disc_index.h"
#include "tests/resources/idle_loader.h"
#include "tests/support/image_table.h"
#include "tests/support/screen_slot_probe.h"

namespace flow_zone_reading_test {

namespace {
// Test addresses: the file names, an installed scope layer with its class table, its routines.
constexpr u32 NAMES = 0x08A00000u;
constexpr u32 LAYER = 0x08A02000u, LAYER_TABLE = 0x08A02010u;
constexpr u32 LAYER_SELECT = 0x08910800u, LAYER_OTHER = 0x08910900u;
constexpr u32 HANDLE_FN = 0x08910A00u;  // the file stream class's handle slot (+28): hands over to the game's accessor
constexpr u32 EVENT_BEFORE = 0xAF3F29EBu, EVENT_MODE = 0x003923ACu;
constexpr u32 KIND = 0;  // the level kind the tests run under
std::vector<std::string> g_log;
std::vector<float> g_targets;
std::map<std::string, std::string> g_served;  // the device path each listed file is opened by -> its name
u32 g_leave_seen = 0;
i32 g_picture = -1;  // the id map's slot of the segment picture
std::function<void(CpuContext&)> g_body;

// The flow's leave request shows as its flag: noted the first time it is seen set.
void note_leave() {
    if (entry::net_leave_flag.get() != g_leave_seen && (g_leave_seen = entry::net_leave_flag.get()) != 0)
        g_log.push_back("leave");
}
// The installed layer hears every scope selection, in order: the category events' effect.
void layer_select(CpuContext& c, u32) {
    note_leave();
    const u32 hash = c.a1();
    g_log.push_back(hash == EVENT_BEFORE ? "before" : hash == EVENT_MODE ? "mode" : "scope " + std::to_string(hash));
}
void body_main(CpuContext& ctx, u32) { g_body(ctx); }

class ZoneReadingTest : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        g_log.clear();
        g_targets.clear();
        g_served.clear();
        g_leave_seen = 0;
        g_picture = -1;
        entry::load_progress_span.set(1.0f);
        put_string(entry::zone_bank_suffix, ".bnk");
        put_string(entry::load_segment_picture, "ui/loadseg.tga");  // stands for the image's name
        // The level kind's case in the second table: "level data not loaded yet".
        set_kind_loaded(false);
        entry::flow_scratch_state.set(KIND);
        // A networked client in the load state: the flow's leave request takes effect.
        entry::net_host_handler.set(0);
        entry::net_session_networked.set(1);
        entry::flow_state.set(0);
        entry::net_leave_flag.set(0);
        // One installed scope layer; the engine layer runs as it is.
        for (u32 off = 0; off < 0x20; off += 4) put_word(LAYER_TABLE + off, LAYER_OTHER);
        put_word(LAYER_TABLE + 0xC, LAYER_SELECT);
        put_word(LAYER, LAYER_TABLE);
        put_words(entry::scope_layer_slots, {LAYER, 0, 0});
        register_double(LAYER_SELECT, layer_select);
        register_double(LAYER_OTHER, [](CpuContext& c, u32) { c.v0() = 0; });
        // The listed files are resource files (a signature and no chunk) on a disc served from
        // memory: the real disc index answers their sizes and the real file layer and loader
        // read them. Each open notes the file, the bank, the loaded-level flag and the bar's
        // registered target.
        // The screen slots' refill at the end of the load runs for real over one slot definition
        // of the image: the refilled slot's key shows it.
        screen_slot_probe::put(
            ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, false, {});
    }
    // The load, from empty screen slots (as at start-up) on. Its last steps show after it: the
    // leave request if it came at the end, the progress display gone ("end"), then the slots
    // refilled ("refresh").
    static void load(CpuContext& ctx) {
        gcall<entry::screen_slots_statics_ctor>(ctx);
        gcall<entry::zone_files_load>(ctx);
        note_leave();
        if (entry::progress_display.get() == 0 && entry::progress_draw_callback.get() == 0) g_log.push_back("end");
        if (screen_slot_probe::key() == screen_slot_probe::KEY) g_log.push_back("refresh");
    }
    CpuContext* ctx_ = nullptr;  // the guest main thread's context while a body runs
    void set_kind_loaded(bool loaded) {
        const level_kind_test_b_label answer = loaded ? level_kind_test_b_label::at_089E6F74 : level_kind_test_b_label::at_089E6F70;
        image_table_put(entry::level_kind_table_b + 4 * KIND, {(u32)answer});
    }
    // Runs `body` on the guest main thread after the id map's and the file layer's start-up; a
    // fatal error fails the test.
    void run(std::function<void(CpuContext&)> body) {
        g_body = [this, body = std::move(body)](CpuContext& c) {
            gcall_fn(c, idmap_statics, 0, 1u, 0xFFFFu);
            gcall<entry::idmap_init>(c);
            memory_file::install(c, [this](u32 at, GuestFn fn) { register_double(at, fn); }, true);
            hle_register_name("sceIoOpen", [](CpuContext& cc) {
                const std::string path = memory_file::guest_text(cc.a0());
                if (g_served.count(path)) {
                    note_leave();
                    if (entry::progress_display.get() != 0) g_targets.push_back(entry::progress_end.get());
                    g_log.push_back("load " + g_served[path] + " bank " + std::to_string(entry::idmap_current_bank.get()) +
                                    " flag " + std::to_string(entry::loaded_level_flag.get()));
                }
                memory_file::io_open(cc);
            });
            hle_resolve_stubs();
            // The image's stream tables (the handle accessor at a test address, as its slot's word
            // is not placed) and signatures, and an idle loader.
            loader_test::idle_loader_put([this](u32 at, GuestFn fn) { register_double(at, fn); }, HANDLE_FN);
            // The load progress bar as the level file's start-up makes it; its class table's
            // value setter (+12) as the image holds it. The display's top value stands in for
            // the image's.
            gcall_fn(c, level_file_static, 0, 1u, 0xFFFFu);
            put_word(entry::load_progress_bar_vtable + 12, guest_entry_address(entry::progress_bar_set_value));
            entry::progress_display_max.set(1.0f);
            ctx_ = &c;
            body(c);
        };
        run_main(body_main);
        EXPECT_EQ(fatal_message, "");
    }
    // Lists the files with their sizes, the mode file index and the base count.
    // Every listed file is on the disc; its size in the disc index is the one given (0: the
    // index knows no size for it).
    void list(const std::vector<std::pair<std::string, u32>>& files, i32 mode_index, u32 base_count) {
        CpuContext& c = *ctx_;
        for (u32 i = 0; i < 20; ++i) put_word(entry::zone_file_table + 4 * i, 0);
        for (u32 i = 0; i < files.size(); ++i) {
            put_string(NAMES + 64 * i, files[i].first);
            put_word(entry::zone_file_table + 4 * i, NAMES + 64 * i);
        }
        served_disc_index::build(c, [this](u32 at, GuestFn fn) { register_double(at, fn); }, files);
        // Each file holds as many bytes as the index says: the signature, a file-info chunk
        // giving the byte total the loader reads up to its end word (32), the end word, then
        // bytes the loader never reaches.
        std::vector<u8> bytes = {'B', 'r', 'a', 's', 's', 'D', 'a', 't'};
        for (u32 w : {chunk_tag("FNFO"), 20u, 0u, 0u, 32u, 0u})
            for (u32 k = 0; k < 4; ++k) bytes.push_back((u8)(w >> (8 * k)));
        g_served.clear();
        memory_file::g_files.clear();
        for (const auto& [name, size] : files) {
            const std::string sector = served_disc_index::sector_path(c, name);
            ASSERT_NE(sector, "") << name;
            std::vector<u8> file = bytes;
            file.resize(size, 0xEE);
            memory_file::g_files[sector] = file;
            g_served[sector] = name;
        }
        entry::zone_mode_file_index.set(mode_index);
        entry::zone_base_file_count.set(base_count);
        entry::zone_load_state.set(1);
        entry::net_leave_flag.set(0);
        g_leave_seen = 0;
    }
};

TEST_F(ZoneReadingTest, EachFileGetsItsShareOfTheBar) {
    run([&](CpuContext& ctx) {
        wrf(entry::load_progress_bar + 4, 0.7f);  // left over from an earlier load
        list({{"a", 100}, {"b", 300}, {"c", 600}}, 2, 1);
        load(ctx);
        ASSERT_EQ(g_targets.size(), 3u);
        const float want[] = {0.1f, 0.4f, 1.0f};
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(g_targets[i], want[i], 1e-5f) << i;
        EXPECT_EQ(entry::zone_total_size.get(), 1000u);
        EXPECT_EQ(entry::zone_load_state.get(), 2);
        // The category events select their scope, whose bank the files after them load into.
        EXPECT_EQ(g_log, (std::vector<std::string>{"before", "load a bank 2 flag 0", "leave", "load b bank 2 flag 0",
                                                   "mode", "load c bank 10 flag 0", "end", "refresh"}));
        EXPECT_EQ(entry::scope_current_hash.get(), EVENT_MODE);
        EXPECT_EQ(entry::progress_display.get(), 0u);
    });
}

TEST_F(ZoneReadingTest, MissingSizesAndOverflowKeepTheBarInRange) {
    run([&](CpuContext& ctx) {
        // All sizes unknown: every file takes the whole span, so the bar is full after the first.
        list({{"a", 0}, {"b", 0}}, 1, 0);
        load(ctx);
        EXPECT_EQ(g_targets, (std::vector<float>{1.0f, 1.0f}));
        // One file of unknown size among known ones: a zero share, still read.
        g_targets.clear();
        g_log.clear();
        list({{"a", 50}, {"unsized", 0}, {"b", 50}}, 2, 0);
        load(ctx);
        ASSERT_EQ(g_targets.size(), 3u);
        EXPECT_NEAR(g_targets[1], 0.5f, 1e-6f);
        EXPECT_NEAR(g_targets[2], 1.0f, 1e-6f);
        EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "load unsized bank 2 flag 0"), 1);
    });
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
        {2, -1, 5, {"mode", "load f0 bank 10 flag 0", "load f1 bank 10 flag 0", "end", "refresh"}},
        // the title's shape: leave first, the mode event after the last file
        {3, 3, 0, {"before", "leave", "load f0 bank 2 flag 0", "load f1 bank 2 flag 0", "load f2 bank 2 flag 0",
                   "mode", "end", "refresh"}},
        // the hook raised the base count to the total: leave after the last file
        {2, 1, 2, {"before", "load f0 bank 2 flag 0", "mode", "load f1 bank 10 flag 0", "leave", "end", "refresh"}},
    };
    run([&](CpuContext& ctx) {
        for (const Case& c : cases) {
            std::vector<std::pair<std::string, u32>> files;
            for (u32 i = 0; i < c.files; ++i) files.push_back({"f" + std::to_string(i), 40});
            g_log.clear();
            entry::idmap_current_bank.set(3);
            list(files, c.mode_index, c.base_count);
            load(ctx);
            EXPECT_EQ(g_log, c.want) << c.mode_index;
        }
    });
}

TEST_F(ZoneReadingTest, SuffixSwitchesTheBankAndLevelKindSetsTheFlag) {
    run([&](CpuContext& ctx) {
        list({{"zone/Map.BNK", 40}, {"zone/map.zon", 40}}, -1, 5);
        set_kind_loaded(true);  // the level data is already loaded: no progress registration, flag from the match
        // A reload window recorded for this level (none current) in these mode flags: it applies.
        entry::reload_window_start.set(8);
        entry::reload_window_end.set(16);
        load(ctx);
        EXPECT_TRUE(g_targets.empty());
        // The mode event at index 0 selects bank 10; the bank file loads into bank 15 and the
        // selected bank comes back for the next file.
        EXPECT_EQ(g_log, (std::vector<std::string>{"mode", "load zone/Map.BNK bank 15 flag 1",
                                                   "load zone/map.zon bank 10 flag 1", "end", "refresh"}));
        EXPECT_EQ(entry::idmap_current_bank.get(), 10);
        EXPECT_EQ(entry::loaded_level_flag.get(), 0u);
    });
}

TEST_F(ZoneReadingTest, BarLifecycleValueAndDrawing) {
    run([&](CpuContext& ctx) {
        entry::load_colour_scale.set(0.5f);
        entry::load_bar_origin_x.set(10.0f);
        entry::load_bar_origin_y.set(20.0f);
        entry::load_bar_full_value.set(1.0f);
        entry::load_bar_rounding.set(0.5f);
        entry::load_segment_tex_width.set(8.0f);
        entry::load_segment_last_u.set(16.0f);
        entry::load_segment_advance.set(5.0f);
        gcall_addr(ctx, 0x089E8748u, 1u, 0xFFFFu);  // the set-up's inner label runs the whole routine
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

        // The segment picture's name holds a slot of the id map (after two others) in the current
        // bank; the reset finds it. (The drawing is tested on the started render device in
        // progress_bar_draw_unit_test.)
        put_string(NAMES, "ui/one.tga");
        put_string(NAMES + 64, "ui/two.tga");
        for (u32 name : {NAMES, NAMES + 64u}) gcall<entry::idmap_acquire_by_name>(ctx, name, 3u, 0u);
        g_picture = (i32)gcall<entry::idmap_acquire_by_name>(ctx, entry::load_segment_picture, 3u, 0u);
        ASSERT_EQ(g_picture, 2);
        gcall<entry::progress_bar_reset>(ctx, bar);
        EXPECT_EQ((i32)rd32(bar + 8), g_picture);
        EXPECT_FLOAT_EQ(rdf(bar + 20), 10.0f);  // the next segment goes back to the origin

        ctx.a0() = 0;
        ctx.a1() = 0xFFFF;
        level_file_static(ctx, 0);
        EXPECT_EQ(rd32(bar), entry::progress_value_vtable);
    });
}
}  // namespace

}  // namespace flow_zone_reading_test
