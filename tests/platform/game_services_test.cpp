// The game start service, the system-language group and the loading worker, on the real kernel.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/math/entries.h"
#include "game/netlib/entries.h"
#include "game/resources/entries.h"
#include "runtime/kernel/kernel.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/image_table.h"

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
u32 g_rtc_result = 0;
u64 g_tick = 0;
bool g_note_dialogs = false;

// The system parameters the dialogs' set-up reads (buttons, nickname, language); with `note`, its
// first read records the render code's scratch words as they stand then. The icon files it loads
// are named by stand-ins for the image's texts, and are not on this test's disc.
void system_params_install(bool note) {
    g_note_dialogs = note;
    import_double("sceUtilityGetSystemParamInt", [](CpuContext& c) {
        if (c.a0() == 9 && g_note_dialogs)
            record("sysdlg words " + hex(entry::render_scratch_acquire_word.get()) + " " +
                   hex(entry::render_scratch_trim_word.get()));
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

void start_main(CpuContext& ctx, u32) {
    gcall_fn(ctx, named_table_statics, 0, 1u, 0xFFFFu);  // the named tables' start-up
    for (u32 rtc_fails : {0u, 1u}) {
        g_rtc_result = rtc_fails ? 0x80000103u : 0u;
        gcall<entry::app_start>(ctx);
        record("dialog title " + hex(entry::sysdlg_title.get()));
        const u32 a = rd32(entry::rng_second), b = rd32(entry::rng_second + 4);
        record((rtc_fails ? "seed from timer " : "seed from clock ") + hex(b));
        if (a != ~b) record("seed words are not complements");
    }
}

TEST_F(GameServicesTest, StartRunsItsStepsInOrderAndSeedsTheSecondGenerator) {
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
    register_double(entry::idmap_load, [](CpuContext& c, u32) {
        if (entry::net_watchdog_flag.get() > 0 && thread_named("NetWatchdog")) record("netlib");
        entry::net_watchdog_flag.set(0);
        record("idmap " + hex(c.a0()) + " " + hex(c.a1()));
    });
    // The base resources fill the named tables; the dialogs' record is looked up there afterwards.
    register_double(entry::resource_file_load_default, [](CpuContext& c, u32) {
        record("resource " + hex(c.a0()));
        const u32 group = gcall<entry::named_table_add_group>(c, 0x8F1639D0u, 4u, 16u);
        gcall<entry::named_group_set_value>(c, group, 0xDA15B1B6u, 0x09300000u);
        gcall<entry::named_group_set_value>(c, group, 0xDA15B1B7u, 0x09310000u);
    });
    stand_in_placeholder("text_objects_init", [](CpuContext&, u32) { record("text objects"); });
    // The dialogs' set-up runs for real; its first system-parameter read marks when it runs,
    // and the title it keeps is read after each start.
    system_params_install(true);
    entry::sysdlg_title_record.set(0);
    run_main(start_main);
    const std::vector<std::string> steps = {
        "netlib",
        "idmap " + hex(entry::base_idmap_name_a) + " 1",
        "idmap " + hex(entry::base_idmap_name_b) + " 1",
        "resource " + hex(entry::base_resource_name),
        "text objects",
        "sysdlg words " + hex(entry::scratch_buffer_acquire.addr) + " " + hex(entry::scratch_buffer_trim.addr),
        "dialog title 9300000",
        "seed from clock 12345678",
        "netlib",
        "idmap " + hex(entry::base_idmap_name_a) + " 1",
        "idmap " + hex(entry::base_idmap_name_b) + " 1",
        "resource " + hex(entry::base_resource_name),
        "text objects",
        "sysdlg words " + hex(entry::scratch_buffer_acquire.addr) + " " + hex(entry::scratch_buffer_trim.addr),
        "dialog title 9300000",
        "seed from timer C0FFEE",
    };
    EXPECT_EQ(events(), steps);
    EXPECT_EQ(entry::sysdlg_title_record.get(), 0x30C30867u);
    EXPECT_EQ(calls_of("sceKernelGetSystemTimeLow"), 1u) << "the timer is read only when the clock fails";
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
    stand_in_placeholder("text_objects_init", [](CpuContext&, u32) {});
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
    gcall<entry::loading_end>(ctx);
    display("gated");
    record("loads " + std::to_string(g_loads));

    gcall<entry::loading_worker_stop>(ctx);
    settle(ctx);
    record("stopped " + std::to_string(entry::loading_block.get()) + " " + std::to_string(worker_state()) + " loads " +
           std::to_string(g_loads));
    record("flag gone " + std::to_string(sys_call(ctx, "sceKernelPollEventFlag", {g_flag_id, 1, 1, 0}) == 0x800200CBu));
    record("blocks back " + std::to_string(heap_live_blocks().size() == g_live_before));
}

TEST_F(GameServicesTest, LoadingWorkerLoadsOncePerWakeAndEndsWhenStopped) {
    put_string(entry::loading_flag_name, "LoadFlag");
    put_string(entry::loading_thread_name, "Loader");
    stand_in_placeholder("level_load_step", [](CpuContext&, u32) {
        ++g_loads;
        pending("step");
    });
    g_ge_syncs = 0;
    import_double("sceGeDrawSync", [](CpuContext& c) {
        ++g_ge_syncs;
        c.v0() = 0;
    });
    entry::display_present_after_send.set(0);
    run_main(loading_main);
    EXPECT_EQ(events(), (std::vector<std::string>{
                            "started 1 1", "worker 2", "begun display 1 touch 1 syncs 1", "begun pending 11", "step pending 11",
                            "loaded pending 00", "loads 1 signalled 0", "ended display 0 touch 1 syncs 1",
                            "ended again display 0 touch 0 syncs 1", "step pending 11", "gated display 0 touch 0 syncs 1",
                            "loads 2", "stopped 0 3 loads 2", "flag gone 1", "blocks back 1"}));
    EXPECT_EQ(entry::loading_running.get(), 0u);
}
}  // namespace

}  // namespace platform_game_services_test
