// The game start service, the system-language group and the loading worker, on the real kernel.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/input/entries.h"
#include "game/console/input/input_mapping.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/math/entries.h"
#include "game/netlib/entries.h"
#include "game/resources/entries.h"
#include "game/text/entries.h"
#include "runtime/kernel/kernel.h"
#include "game/engine/streams.h"
#include "tests/console/input/mapping_image_tables.h"
#include "tests/platform/platform_fixture.h"
#include "tests/resources/resource_loader_fixture.h"
#include "tests/support/image_table.h"
#include "game/platform/entries.h"

namespace platform_game_services_test {

namespace {
class GameServicesTest : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        use_real_heap();
    }
};

// Whether a thread of this name exists (in any state).
bool thread_named(const char* name) {
    for (u32 i = 0; i < thread_count(); ++i)
        if (std::strcmp(thread_at(i)->name, name) == 0) return true;
    return false;
}

std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// ---- Game start -------------------------------------------------------------------------------------
// The input glyph table's refresh, seen by what it leaves: the soldier mapping of the table the
// text module's start made (its entry 1) has its layouts counted (none are defined here) only
// once the table has been refreshed. Noted once per start, at the first look after it happened.
bool g_refresh_noted = false;
void note_glyph_refresh() {
    const u32 table = entry::input_glyph_table.get();
    if (g_refresh_noted || table == 0) return;
    const u32 soldier = rd32(table + 8);
    if (soldier != 0 && get(soldier, imap::layout_count) != -1) {
        record("glyph table refreshed");
        g_refresh_noted = true;
    }
}

u32 g_rtc_result = 0;
u64 g_tick = 0;
bool g_note_dialogs = false;

// The system parameters the dialogs' set-up reads (buttons, nickname, language); with `note`, its
// first read records the render code's scratch words as they stand then. The icon files it loads
// are named by stand-ins for the image's texts, and are not on this test's disc.
void system_params_install(bool note) {
    g_note_dialogs = note;
    import_double("sceUtilityGetSystemParamInt", [](CpuContext& c) {
        if (c.a0() == 9 && g_note_dialogs) {
            note_glyph_refresh();
            record("sysdlg words " + hex(entry::render_scratch_acquire_word.get()) + " " +
                   hex(entry::render_scratch_trim_word.get()));
        }
        wr32(c.a1(), c.a0() == 8 ? 1u : 0u);
        c.v0() = 0;
    });
    import_double("sceUtilityGetSystemParamString", [](CpuContext& c) {
        const char nick[] = "Ann";
        std::memcpy(gptr(c.a1()), nick, sizeof nick);
        c.v0() = 0;
    });
    image_text_put(entry::icon_file_new_save, std::string("ICON0.PNG"));
    image_text_put(entry::icon_file_save, std::string("ICON1.PNG"));
}

// The base files as this test's disc holds them: the two id maps (resource files with no chunk),
// and the base resource file with one "HTXT" chunk, the texts the dialogs' title is looked up in.
// The image's file names are not known: stand-ins.
constexpr u32 TITLE_GROUP = 0x8F1639D0u, TITLE_ITEM = 0xDA15B1B6u, OTHER_ITEM = 0xDA15B1B7u;
constexpr u32 FILE_BEGIN = 0x08920700u;  // the test's file-begin hook
std::vector<u8> base_resource_file() {
    loader_test::ResourceFile f;
    std::vector<u8> p;
    auto word = [&](u32 v) {
        for (int i = 0; i < 4; ++i) p.push_back((u8)(v >> (8 * i)));
    };
    auto units = [&](const std::string& t) {
        for (char c : t) p.push_back((u8)c), p.push_back(0);
    };
    const std::string title = "Brassfall", other = "Saves";
    word(TITLE_GROUP);
    word(2 * (u32)(title.size() + other.size()));
    word(TITLE_ITEM), word((u32)title.size()), units(title);
    word(OTHER_ITEM), word((u32)other.size()), units(other);
    word(0);  // no trailing bytes
    f.word(chunk_tag("HTXT"));
    f.word(20 + (u32)p.size());
    f.word(1);  // version
    f.word(0);  // flags
    f.word(2);  // entries
    f.bytes.insert(f.bytes.end(), p.begin(), p.end());
    return f.with_end();
}

// `n` units of a text of the table (its texts lie end to end, with no terminating unit).
std::string units_at(u32 a, u32 n) {
    std::string s;
    for (u32 i = 0; i < n && a != 0; ++i) s.push_back((char)rd16(a + 2 * i));
    return s;
}
std::vector<u32> g_timer_reads;  // the timer reads of each start (the file layer's clock reads included)

// Each base file that opened as a resource file: its name and the id-map bank it loads into. The
// network library's watchdog is seen running (its thread and event flag made) at the first load of
// each start.
void file_begin(CpuContext& ctx, u32) {
    note_glyph_refresh();
    if (entry::net_watchdog_flag.get() > 0 && thread_named("NetWatchdog")) record("netlib");
    entry::net_watchdog_flag.set(0);
    std::string name;
    const u32 at = gcall<entry::file_name>(ctx, rd32(ctx.a0() + stream_base::size));
    for (u32 i = 0; at != 0 && i < 64 && rd8(at + i) != 0; ++i) name.push_back((char)rd8(at + i));
    record("load " + name + " bank " + std::to_string(entry::idmap_current_bank.get()));
}

// The text module's bank files (its folder and file names stand in for the image's texts), and
// the input mapping classes' tables as the image holds them (the base class's at a place of the
// test's). The classes' name operations are not built yet: their stand-ins answer names of the
// test's own, for which no layout is defined.
constexpr u32 TEXT_FOLDER = 0x0E480000u, MAPPING_NAMES = 0x0E480100u;
constexpr u32 MAPPING_NAME_OPS = 0x0E481008u, MAPPING_BASE_TABLE = 0x0E481100u;

void start_main(CpuContext& ctx, u32) {
    loader_test::boot(ctx);  // the file table and the loader's stream classes, as the start-up makes them
    entry::file_begin_hook.set(FILE_BEGIN);
    gcall_fn(ctx, named_table_statics, 0, 1u, 0xFFFFu);  // the named tables' start-up
    for (u32 rtc_fails : {0u, 1u}) {
        g_rtc_result = rtc_fails ? 0x80000103u : 0u;
        // The text module's start, as the engine's pre-init runs it: its banks load and it makes
        // the input glyph table afresh (the second time, in place of the first one's).
        gcall<entry::text_module_preinit>(ctx);
        g_refresh_noted = false;
        const u32 timer_before = calls_of("sceKernelGetSystemTimeLow");
        gcall<entry::app_start>(ctx);
        g_timer_reads.push_back(calls_of("sceKernelGetSystemTimeLow") - timer_before);
        note_glyph_refresh();
        const u32 title = entry::sysdlg_title.get();
        record("dialog title " + units_at(title, 9) +
               (title == gcall<entry::named_table_lookup>(ctx, TITLE_GROUP, TITLE_ITEM) ? " from the table" : ""));
        const u32 a = rd32(entry::rng_second), b = rd32(entry::rng_second + 4);
        record((rtc_fails ? "seed from timer " : "seed from clock ") + hex(b));
        if (a != ~b) record("seed words are not complements");
    }
}

// The start over the real file layer and resource loader, the real kernel under them.
class GameStartTest : public ResourceLoaderFixture {
protected:
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::input_layout_family_format);
        image_data_stand_in(entry::input_layout_family_text);
        image_data_stand_in(entry::pad_binding_sets);
        use_real_heap();
        register_double(FILE_BEGIN, file_begin);
        g_timer_reads.clear();
    }
};

TEST_F(GameStartTest, StartRunsItsStepsInOrderAndSeedsTheSecondGenerator) {
    import_double("sceRtcGetCurrentTick", [](CpuContext& c) {
        if (g_rtc_result == 0) {
            wr32(c.a0(), (u32)g_tick);
            wr32(c.a0() + 4, (u32)(g_tick >> 32));
        }
        c.v0() = g_rtc_result;
    });
    import_double("sceKernelGetSystemTimeLow", [](CpuContext& c) { c.v0() = 0x00C0FFEEu; });
    g_tick = 0x0000000512345678ull;
    // The network library's watchdog starts for real: its thread and event flag exist by the
    // time the base data loads.
    put_string(entry::net_watchdog_thread_name, "NetWatchdog");
    put_string(entry::net_watchdog_flag_name, "NetWatchdogFlag");
    image_text_put(entry::base_idmap_name_a, std::string("BASEA.BIN"));
    image_text_put(entry::base_idmap_name_b, std::string("BASEB.BIN"));
    image_text_put(entry::base_resource_name, std::string("BASE.BIN"));
    const std::vector<u8> empty = loader_test::ResourceFile().with_end();
    // The text module's two banks: the first holds no icon, so the second loads too.
    image_text_put(TEXT_FOLDER, std::string("text/"));
    image_table_put(entry::text_bank_folder_a.addr, {TEXT_FOLDER, 0u});
    image_text_put(entry::text_bank_file, std::string("bank.bin"));
    dir.mkdirs("PSP_GAME/USRDIR/TEXT");
    serve({{"BASEA.BIN", empty}, {"BASEB.BIN", empty}, {"BASE.BIN", base_resource_file()}, {"TEXT/BANK.BIN", empty},
           {"BANK.BIN", empty}});
    // The mapping classes' name operations (not built) at test addresses: the soldier's, the
    // flyer's, and one for every other class.
    put_string(MAPPING_NAMES, "soldier");
    put_string(MAPPING_NAMES + 0x10, "flyer");
    put_string(MAPPING_NAMES + 0x20, "other");
    register_double(MAPPING_NAME_OPS, [](CpuContext& c, u32) { c.v0() = MAPPING_NAMES; });
    register_double(MAPPING_NAME_OPS + 4, [](CpuContext& c, u32) { c.v0() = MAPPING_NAMES + 0x10; });
    register_double(MAPPING_NAME_OPS + 8, [](CpuContext& c, u32) { c.v0() = MAPPING_NAMES + 0x20; });
    const u32 other = MAPPING_NAME_OPS + 8;
    mapping_image_tables::put(MAPPING_BASE_TABLE, {other, MAPPING_NAME_OPS, MAPPING_NAME_OPS + 4, other, other, other, other});
    // The dialogs' set-up runs for real; its first system-parameter read marks when it runs,
    // and the title it keeps is read after each start.
    system_params_install(true);
    entry::sysdlg_title_record.set(0);
    run_main(start_main);
    ASSERT_EQ(fatal_message, "");
    std::vector<std::string> steps;
    for (const char* seed : {"seed from clock 12345678", "seed from timer C0FFEE"}) {
        for (const std::string& s :
             {std::string("load text/bank.bin bank 1"), std::string("load bank.bin bank 1"), std::string("netlib"),
              std::string("load BASEA.BIN bank 1"), std::string("load BASEB.BIN bank 1"),
              std::string("load BASE.BIN bank 0"), std::string("glyph table refreshed"),
              "sysdlg words " + hex(entry::scratch_buffer_acquire.addr) + " " + hex(entry::scratch_buffer_trim.addr),
              std::string("dialog title Brassfall from the table"), std::string(seed)})
            steps.push_back(s);
    }
    std::vector<std::string> seen;
    for (const std::string& e : events())
        if (e.rfind("umdwait", 0) != 0 && e.rfind("delay", 0) != 0) seen.push_back(e);
    EXPECT_EQ(seen, steps);
    EXPECT_EQ(entry::sysdlg_title_record.get(), 0x30C30867u);
    // Both starts read the same files, so the file layer reads the clock as often in each.
    ASSERT_EQ(g_timer_reads.size(), 2u);
    EXPECT_EQ(g_timer_reads[1], g_timer_reads[0] + 1) << "the timer is read only when the clock fails";
    EXPECT_FALSE(log_contains("placeholder:"));
    EXPECT_EQ(calls_of("sceKernelCreateEventFlag"), 2u) << "one watchdog flag per start";
}

TEST_F(GameServicesTest, AppStartSeedsFromTheClockWhenItAnswers) {
    // The first round of start_main reads the clock; its record is checked here.
    import_double("sceRtcGetCurrentTick", [](CpuContext& c) {
        wr32(c.a0(), 0x89ABCDEFu);
        wr32(c.a0() + 4, 7);
        c.v0() = g_rtc_result;
    });
    import_double("sceKernelGetSystemTimeLow", [](CpuContext& c) { c.v0() = 1; });
    entry::input_glyph_table.set(0);  // no glyph table yet: its refresh does nothing
    system_params_install(false);
    run_main([](CpuContext& ctx, u32) {
        gcall_fn(ctx, named_table_statics, 0, 1u, 0xFFFFu);  // empty named tables: no dialog record
        g_rtc_result = 0;
        events().clear();
        gcall<entry::app_start>(ctx);
        const u32 a = rd32(entry::rng_second), b = rd32(entry::rng_second + 4);
        record("seed " + hex(b) + " " + hex(a));
    });
    EXPECT_EQ(events(), std::vector<std::string>{"seed 89ABCDEF 76543210"});
}

// ---- System language ------------------------------------------------------------------------------------
u32 g_language = 0;

TEST_F(GameServicesTest, LanguageGroupsFromTheSystemParameter) {
    import_double("sceUtilityGetSystemParamInt", [](CpuContext& c) {
        if (c.a0() == 8) wr32(c.a1(), g_language);
        c.v0() = 0;
    });
    run_main([](CpuContext& ctx, u32) {
        for (u32 lang = 0; lang < 12; ++lang) {
            g_language = lang;
            record(std::to_string(lang) + ":" + std::to_string(gcall<entry::system_language_group>(ctx)));
        }
    });
    EXPECT_EQ(events(), (std::vector<std::string>{"0:6", "1:6", "2:1", "3:4", "4:6", "5:6", "6:6", "7:6", "8:6",
                                                  "9:6", "10:6", "11:6"}));
}

// ---- Loading worker --------------------------------------------------------------------------------------
u32 g_loads = 0;
u32 g_flag_id = 0;

u32 worker_state() {
    for (u32 i = 0; i < thread_count(); ++i) {
        const GuestThread* t = thread_at(i);
        if (std::strcmp(t->name, "Loader") == 0) return t->state;
    }
    return 0xFFu;
}

void pending(const char* when) {
    record(std::string(when) + " pending " + std::to_string(entry::heap_threads_active.get()) +
           std::to_string(rd8(entry::objlist_lock + 13)));
}

size_t g_live_before = 0;
u32 g_ge_syncs = 0;

// A load that ran marked the zone list read; the next wake starts from "listed" again.
void count_load() {
    if (entry::zone_load_state.get() != 2) return;
    ++g_loads;
    entry::zone_load_state.set(1);
}

// The display's words as the real display switch leaves them, and the GE waits so far.
void display(const char* when) {
    record(std::string(when) + " display " + std::to_string(entry::display_present_after_send.get()) + " touch " +
           std::to_string(entry::render_display_touch.get()) + " syncs " + std::to_string(g_ge_syncs));
}

void loading_main(CpuContext& ctx, u32) {
    g_live_before = heap_live_blocks().size();
    gcall<entry::loading_worker_start>(ctx);
    const u32 block = entry::loading_block.get();
    g_flag_id = rd32(block);
    record("started " + std::to_string(entry::loading_running.get()) + " " + std::to_string((i32)g_flag_id > 0));
    const std::vector<u32> live = heap_live_blocks();
    if (std::find(live.begin(), live.end(), block) == live.end()) record("the worker's block is not a live heap block");
    settle(ctx);
    count_load();
    record("worker " + std::to_string(worker_state()));

    // One load per wake, however often it was asked for before the worker ran. Each begin touches
    // the display and asks for presenting after the send; only the first waits for the GE.
    entry::flow_display_gate.set(0);
    gcall<entry::loading_begin>(ctx);
    entry::render_display_touch.set(0);
    gcall<entry::loading_begin>(ctx);
    display("begun");
    pending("begun");
    settle(ctx);
    count_load();
    pending("loaded");
    record("loads " + std::to_string(g_loads) + " signalled " + std::to_string(rd8(block + 4)));
    // The first end gives the display back; the second finds nothing taken.
    gcall<entry::loading_end>(ctx);
    display("ended");
    entry::render_display_touch.set(0);
    gcall<entry::loading_end>(ctx);
    display("ended again");

    // While the game flow's word is set the display is left alone.
    entry::flow_display_gate.set(1);
    gcall<entry::loading_begin>(ctx);
    settle(ctx);
    count_load();
    gcall<entry::loading_end>(ctx);
    display("gated");
    record("loads " + std::to_string(g_loads));

    gcall<entry::loading_worker_stop>(ctx);
    settle(ctx);
    count_load();
    record("stopped " + std::to_string(entry::loading_block.get()) + " " + std::to_string(worker_state()) + " loads " +
           std::to_string(g_loads));
    record("flag gone " + std::to_string(sys_call(ctx, "sceKernelPollEventFlag", {g_flag_id, 1, 1, 0}) == 0x800200CBu));
    record("blocks back " + std::to_string(heap_live_blocks().size() == g_live_before));
}

TEST_F(GameServicesTest, LoadingWorkerLoadsOncePerWakeAndEndsWhenStopped) {
    put_string(entry::loading_flag_name, "LoadFlag");
    put_string(entry::loading_thread_name, "Loader");
    // Each wake reads the game flow's zone file list for real: an empty one here (no mode file),
    // so a load only resets the progress bar and marks the list read (state 2), which the
    // test counts and sets back.
    guest_fill(entry::zone_file_table, 0, 80);
    entry::zone_mode_file_index.set(-1);
    entry::zone_load_state.set(1);
    g_ge_syncs = 0;
    import_double("sceGeDrawSync", [](CpuContext& c) {
        ++g_ge_syncs;
        c.v0() = 0;
    });
    entry::display_present_after_send.set(0);
    run_main(loading_main);
    EXPECT_EQ(events(), (std::vector<std::string>{
                            "started 1 1", "worker 2", "begun display 1 touch 1 syncs 1", "begun pending 11", "loaded pending 00", "loads 1 signalled 0", "ended display 0 touch 1 syncs 1",
                            "ended again display 0 touch 0 syncs 1", "gated display 0 touch 0 syncs 1",
                            "loads 2", "stopped 0 3 loads 2", "flag gone 1", "blocks back 1"}));
    EXPECT_EQ(entry::loading_running.get(), 0u);
}
}  // namespace

}  // namespace platform_game_services_test
