// The game's main function started through the C library's start-up code, on the real kernel: the
// engine's three lists, the game's set-up, start and shutdown run for real over a disc served from
// memory, and a double stands only at the game's frame (its results are the frame loop's cases).
// What the real steps leave shows in the order of the recorded system calls, with the watched
// words' changes noted at the next recorded call. Also the platform's start-up and shutdown steps
// and its statics.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include "game/gameplay/entries.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/assumed_a_image_data.h"
#include "tests/support/replicated_statics_image_data.h"
#include "tests/support/assumed_c_image_data.h"
#include "game/hud/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/session/host/entries.h"
#include "game/sectors/entries.h"
#include "game/gameplay/height_grid.h"
#include "game/events/entries.h"
#include "game/flow/entry/entries.h"
#include "game/libc/libc.h"
#include "game/platform/platform.h"
#include "game/toolkit/call.h"
#include "runtime/core/startup.h"
#include "runtime/kernel/kernel.h"
#include "tests/console/input/mapping_image_tables.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/image_table.h"
#include "game/campaign/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/phases/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/flow/save/save_record.h"
#include "game/match_events/entries.h"
#include "game/flow/entry/game_entry.h"
#include "game/flow/flow/entries.h"
#include "game/objects/registry/entries.h"
#include "runtime/system/sysmodules.h"
#include "tests/platform/memory_disc.h"
#include "tests/platform/memory_file.h"
#include "tests/engine/format_tables.h"
#include "tests/engine/scope_step_tables.h"
#include "tests/flow/game_start_words.h"
#include "tests/hud/notify_image.h"
#include "game/resources/entries.h"
#include "game/resources/resources.h"
#include "game/netlib/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/sound/device/device.h"
#include "game/sound/device/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/session/host/entries.h"
#include "game/sound/manager/entries.h"
#include "tests/sound/sound_image.h"
#include "tests/support/live_effects.h"
#include "game/text/entries.h"
#include "game/effects/render/entries.h"
#include "game/effects/entries.h"
#include "game/console/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/libcxx/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/teams/hub_count_rate.h"
#include "runtime/media/sas.h"
#include "runtime/system/audio.h"
#include "game/sequence_objects/entries.h"
#include "game/ui/module/entries.h"

namespace platform_game_main_test {

namespace {
using Events = std::vector<std::string>;

// Words the run watches: a change shows as its line just before the next recorded call.
struct Watch {
    std::function<bool()> on;
    const char* made;
    const char* gone;
    bool last;
};
std::vector<Watch> g_watch;
bool g_display_up = false;  // the display's record table has been seen
void note_watched() {
    for (Watch& w : g_watch)
        if (const bool now = w.on(); now != w.last) {
            w.last = now;
            if (const char* line = now ? w.made : w.gone) events().push_back(line);  // null: not shown
        }
}
void ev(const std::string& s) {
    note_watched();
    events().push_back(s);
}

// What the game's support services leave in their words while the game runs: the level's stand-in
// below fills what their stops release.
void level_words_put(CpuContext& ctx) {
    entry::sector_data_loaded.set(1);  // the level's sector data read
    entry::session_score_limit_first.set(25);
    gcall<entry::score_limits_from_session>(ctx);  // the front end's limits handed over
    set(u32{entry::height_grid}, height_grid::cells, gcall<entry::cxx_operator_new_array>(ctx, 16u));  // the level's height cells
}

std::vector<u32> g_frame_results;
u32 g_frames = 0;

// The game's frame: its results are the loop's cases (see the allow-list for why it stays a double).
void flow_frame(CpuContext& ctx, u32) {
    ev("frame");
    if (g_frames == 0) level_words_put(ctx);  // the first frame stands for the level's loading too
    ctx.v0() = g_frames < g_frame_results.size() ? g_frame_results[g_frames] : 0;
    ++g_frames;
    ctx.v1() = 0xDEAD;  // scratch registers are the callee's
}


// The system functions this run calls that the fixture does not import: the image imports them.
const sys kImports[] = {
    sys::__sceSasCore,
    sys::__sceSasGetEndFlag,
    sys::__sceSasGetOutputmode,
    sys::__sceSasInit,
    sys::__sceSasRevVON,
    sys::__sceSasSetADSR,
    sys::__sceSasSetPitch,
    sys::__sceSasSetVolume,
    sys::sceAudioOutput2OutputBlocking,
    sys::sceAudioOutput2Release,
    sys::sceAudioOutput2Reserve,
    sys::sceCtrlSetSamplingCycle,
    sys::sceCtrlSetSamplingMode,
    sys::sceDisplaySetFrameBuf,
    sys::sceDisplaySetMode,
    sys::sceGeDrawSync,
    sys::sceGeEdramGetAddr,
    sys::sceGeListEnQueue,
    sys::sceGeListUpdateStallAddr,
    sys::sceImposeGetLanguageMode,
    sys::sceIoClose,
    sys::sceIoDclose,
    sys::sceIoDevctl,
    sys::sceIoDopen,
    sys::sceIoDread,
    sys::sceIoLseek,
    sys::sceIoOpen,
    sys::sceIoRead,
    sys::sceKernelCreateCallback,
    sys::sceKernelCreateEventFlag,
    sys::sceKernelCreateFpl,
    sys::sceKernelCreateSema,
    sys::sceKernelCreateThread,
    sys::sceKernelDcacheWritebackAll,
    sys::sceKernelDcacheWritebackRange,
    sys::sceKernelDelayThreadCB,
    sys::sceKernelDeleteCallback,
    sys::sceKernelDeleteEventFlag,
    sys::sceKernelDeleteSema,
    sys::sceKernelDeleteThread,
    sys::sceKernelExitDeleteThread,
    sys::sceKernelExitGame,
    sys::sceKernelExitThread,
    sys::sceKernelGetSystemTimeLow,
    sys::sceKernelGetThreadCurrentPriority,
    sys::sceKernelGetThreadId,
    sys::sceKernelMaxFreeMemSize,
    sys::sceKernelPrintf,
    sys::sceKernelRegisterExitCallback,
    sys::sceKernelRotateThreadReadyQueue,
    sys::sceKernelSetEventFlag,
    sys::sceKernelSignalSema,
    sys::sceKernelStartThread,
    sys::sceKernelTotalFreeMemSize,
    sys::sceKernelTryAllocateFpl,
    sys::sceKernelVolatileMemLock,
    sys::sceKernelVolatileMemUnlock,
    sys::sceKernelWaitEventFlag,
    sys::sceKernelWaitSema,
    sys::sceKernelWaitSemaCB,
    sys::sceKernelWaitThreadEnd,
    sys::scePowerRegisterCallback,
    sys::scePowerUnregisterCallback,
    sys::sceRtcGetCurrentTick,
    sys::sceUmdActivate,
    sys::sceUmdGetDriveStat,
    sys::sceUmdRegisterUMDCallBack,
    sys::sceUmdUnRegisterUMDCallBack,
    sys::sceUmdWaitDriveStat,
    sys::sceUtilityGetSystemParamInt,
    sys::sceUtilityGetSystemParamString,
    sys::sceUtilityLoadModule,
};

// Spies on real kernel functions: each records its arguments, then the kernel serves the call.
HleHandler g_real_start = nullptr, g_real_delete_flag = nullptr, g_real_delete_sema = nullptr;
// The system's parameters (the language and the button layout, asked for by the game's set-up and
// by its services' start): the system answers 0.
void system_param(CpuContext& ctx) {
    ev("system param " + std::to_string(ctx.a0()));
    wr32(ctx.a1(), 0);
    ctx.v0() = 0;
}
void start_spy(CpuContext& ctx) {
    note_watched();
    platform_test::record("start thread len %X block %X", ctx.a1(), ctx.a2());
    g_real_start(ctx);
}
void delete_flag_spy(CpuContext& ctx) {
    platform_test::record("delete event flag %X", ctx.a0());
    g_real_delete_flag(ctx);
}
void delete_sema_spy(CpuContext& ctx) {
    platform_test::record("delete sema %X", ctx.a0());
    g_real_delete_sema(ctx);
}
// Deletions the shutdown makes between its steps: the words the run watches are noted first.
HleHandler g_real_delete_flag_watched = nullptr, g_real_delete_sema_watched = nullptr;
void delete_flag_watched(CpuContext& ctx) {
    note_watched();
    g_real_delete_flag_watched(ctx);
}
void delete_sema_watched(CpuContext& ctx) {
    note_watched();
    g_real_delete_sema_watched(ctx);
}
// Puts `spy` in front of the kernel's handler of `name`, keeping the handler in `real`.
void spy_on(const char* name, HleHandler spy, HleHandler& real) {
    const int i = hle_stub_index_by_nid(psp_nid(name));
    ASSERT_GE(i, 0) << name;
    real = hle_stub_handler((u32)i);
    ASSERT_NE(real, nullptr) << name;
    import_double(name, spy);
}

constexpr u32 TEXTS = 0x09F10000u;  // stand-in texts of the image
constexpr u32 UI_TEXTS = 0x09F18000u;  // the UI module's
constexpr u32 DISC_INDEX_ARENA = 0x09E00000u;  // the disc index's blocks (outside the game heap)
constexpr u32 HANDLE_FN = 0x09F00030u, VISITOR_BEGIN_END = 0x09F00040u;

// The game file a device path names: an indexed file is opened by its sector path.
std::string file_of_path(const std::string& path) {
    unsigned sector = 0, size = 0;
    if (std::sscanf(path.c_str(), memory_disc::LBN_FORMAT, &sector, &size) == 2 && sector >= 1 &&
        sector <= memory_disc::g_paths.size())
        return memory_disc::g_paths[sector - 1].substr(std::string(memory_disc::GAME_DIR).size());
    return path;
}

// The disc's base files the game's services load at their start (stand-in names, signed resource
// files): the text banks, two id maps and the base resources, none with chunks, and the save
// dialogs' two icons, and a content list that names no content.
std::vector<std::pair<std::string, std::vector<u8>>> base_files() {
    const std::string magic = "BRASSDAT";
    std::vector<u8> resource(magic.begin(), magic.end());
    for (int i = 0; i < 4; ++i) resource.push_back(0);  // the end word
    return {{"TEXT/BANK.BIN", resource}, {"BANK.BIN", resource},
            {"BEAMS.IDS", resource}, {"FLOW.RES", resource}, {"BASE_A.IDS", resource}, {"BASE_B.IDS", resource}, {"BASE.RES", resource}, {"UI.RES", resource},
            {"NEWSAVE.PNG", {1, 2, 3, 4, 5}}, {"SAVE.PNG", {9, 8, 7}}, {"CONTENT.TXT", {'\n'}}};
}
constexpr u32 LOGIC_MODULE_DELETE = 0x09F00010u;  // a test code address
constexpr u32 MAPPING_NAME_OP = 0x09F00050u, MAPPING_NAME = 0x09F00060u, MAPPING_BASE_TABLE = 0x09F00080u;
class PlatformMain : public PlatformFixture {
protected:
    // The disc the device's start-up indexes (its folders served from memory to the real walk),
    // with the base files the game's services load at their start; the files' bytes are served
    // under the sector paths the file layer opens indexed files by.
    void disc_ready() {
        memory_disc::install([&](u32 a, GuestFn f) { register_double(a, f); }, DISC_INDEX_ARENA, DISC_INDEX_ARENA + 0x10000);
        memory_file::g_files.clear();
        memory_file::g_open.clear();
        for (const auto& [name, bytes] : base_files()) {
            memory_disc::g_paths.push_back(std::string(memory_disc::GAME_DIR) + name);
            memory_disc::g_sizes[std::string(memory_disc::GAME_DIR) + name] = (u32)bytes.size();
        }
        for (const auto& [name, bytes] : base_files()) memory_file::g_files[memory_disc::lbn_path(name)] = bytes;
        // The folders the device's start-up walks and the files the game opens are noted.
        import_double("sceIoDopen", [](CpuContext& c) {
            ev("index folder " + memory_disc::text_at(c.a0()));
            memory_disc::io_dopen(c);
        });
        import_double("sceIoOpen", [](CpuContext& c) {
            ev("open " + file_of_path(memory_file::guest_text(c.a0())));
            memory_file::io_open(c);
        });
        import_double("sceIoClose", memory_file::io_close);
        import_double("sceIoRead", memory_file::io_read);
        import_double("sceIoLseek", memory_file::io_lseek);
        import_double("sceIoGetstat", memory_file::io_getstat);
        import_double("sceUmdGetDriveStat", [](CpuContext& c) { c.v0() = UMD_PRESENT | UMD_READY; });
        const std::pair<u32, const char*> texts[] = {
            {entry::device_fmt_missing, "not indexed: %s %08x\n"}, {entry::device_fmt_getstat, "getstat %08x %s\n"},
            {entry::handle_name_format, "%s"}, {entry::device_sema_name, "DeviceSema"}, {entry::umd_drive_name, "disc0:"},
        };
        for (const auto& [at, text] : texts) image_text_put(at, std::string(text));
        // The device's semaphore word starts as "none made" (-1, what the device's own delete
        // leaves): the image's start value is not given, and 0 would read as a semaphore made.
        image_table_put(entry::device_sema.addr, {0xFFFFFFFFu});
        format_tables::put();
    }
    // The image's words the game's services start from: the base files' and icons' names
    // (stand-in texts), the resource signature, the file stream's handle slot, and the network
    // library's watchdog (its names and its run flag's start value).
    void game_start_words_put() {
        // The dialogs' language table: which case each language's word names is not known; the
        // word of the language in play here (6, the system's language 0) stands in as the case
        // that keeps the system's language.
        image_table_put(entry::sysdlg_language_table + 4 * 6, {(u32)sysdlg_language_case_label::at_0894DF30});
        // The configuration tables' words: the mode bits' name cases as the image's jump table
        // holds them (bits 2 and 4 named), and stand-ins for its texts (the slot name format, the
        // two mode bits' and the sides' names, the content list's name and line prefix, the
        // content folder, the sequence's name format). The sequence visitor's begin and end words
        // name routines not known here (a test address that does nothing).
        game_start_words::config_tables_put(TEXTS + 0x100);
        register_double(VISITOR_BEGIN_END, [](CpuContext&, u32) {});
        image_table_put(entry::seq_pick_visitor_vtable + 8, {VISITOR_BEGIN_END, entry::seq_pick_visitor_visit, VISITOR_BEGIN_END});
        image_text_put(TEXTS + 0x80, "text/");  // the text banks' folders and file
        image_table_put(entry::text_bank_folder_a.addr, {TEXTS + 0x80});
        image_table_put(entry::text_bank_folder_b.addr, {0u});
        image_text_put(entry::text_bank_file, "bank.bin");
        image_text_put(entry::fxreg_texture_name, "beams.ids");
        image_text_put(entry::flow_resource_path, "flow.res");
        game_start_words::base_files_put();
        // The file stream's handle accessor slot holds a word not known here: the
        // loader's own accessor at a test address.
        image_table_put(entry::filestream_vtable + 28, {HANDLE_FN});
        register_double(HANDLE_FN, stream_handle_get);
        game_start_words::net_watchdog_put();
    }
    // The image's words the engine's lists start from, and the system's sound as the runtime
    // serves it.
    void engine_words_put() {
        // The system's SAS core and audio output, as the runtime serves them.
        sas_reset();
        audio_state_reset();
        const std::pair<const char*, HleHandler> sound[] = {
            {"__sceSasInit", sceSasInit}, {"__sceSasCore", sceSasCore}, {"__sceSasCoreWithMix", sceSasCoreWithMix},
            {"__sceSasGetOutputmode", sceSasGetOutputmode}, {"__sceSasGetEndFlag", sceSasGetEndFlag},
            {"__sceSasSetVoice", sceSasSetVoice}, {"__sceSasSetPitch", sceSasSetPitch},
            {"__sceSasSetVolume", sceSasSetVolume}, {"__sceSasSetKeyOn", sceSasSetKeyOn},
            {"__sceSasSetKeyOff", sceSasSetKeyOff}, {"__sceSasSetPause", sceSasSetPause},
            {"__sceSasSetADSR", sas_ignored}, {"__sceSasRevVON", sas_ignored},
            {"sceAudioOutput2OutputBlocking", sceAudioOutput2OutputBlocking},
        };
        for (const auto& [n, h] : sound) import_double(n, h);
        import_double("sceAudioOutput2Reserve", [](CpuContext& c) { ev("audio channel reserved"), sceAudioOutput2Reserve(c); });
        import_double("sceAudioOutput2Release", [](CpuContext& c) { ev("audio channel released"), sceAudioOutput2Release(c); });
        // The image's class tables of the streams.
        stream_test::put_table(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                                         {9, entry::memwriter_reset}, {12, entry::memwriter_reserve}});
        stream_test::install_stream_tables();
        // The logic module's class table: its set-up, teardown and board slots as the image holds
        // them; its delete slot names a routine not known here: a test address that gives
        // the fieldless module's block back.
        register_double(LOGIC_MODULE_DELETE, [](CpuContext& c, u32) { gcall<entry::cxx_operator_delete>(c, c.a0()); });
        image_table_put(entry::logic_module_vtable + 4, {LOGIC_MODULE_DELETE, entry::logic_module_setup.addr, 0u,
                                                         entry::logic_module_teardown.addr, 0u, 0u,
                                                         entry::stimulus_board_new.addr, entry::stimulus_board_release.addr});
        image_table_put(entry::stimulus_board_vtable, {entry::stimulus_board_dtor.addr, entry::stimulus_board_delete.addr,
                                                       entry::stimulus_board_init.addr, entry::stimulus_board_update.addr,
                                                       entry::stimulus_board_shutdown.addr});
        scope_step_tables_put();  // the engine layer's step tables
        // The class tables of the decal manager's list and of the shadow slots, as the image holds them.
        image_table_put(entry::holder_object_vtable, {0u, entry::holder_object_delete.addr, entry::strip_batch_list_draw.addr});
        image_table_put(entry::shadow_slot_vtable, {entry::shadow_slot_destroy.addr, entry::shadow_slot_delete.addr,
                                                    entry::shadow_slot_reset.addr});
        // The handle pools' class table.
        image_table_put(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
        live_fx::registry_words_put();  // the effect registries' names and class tables
        // The input mapping classes' tables as the image holds them (the base class's at a place
        // of the test's), with their name operation (not built) answering an empty name: the
        // refresh the platform start asks of every glyph-table mapping is each class's real build.
        put_string(MAPPING_NAME, "");
        register_double(MAPPING_NAME_OP, [](CpuContext& c, u32) { c.v0() = MAPPING_NAME; });
        mapping_image_tables::put(MAPPING_BASE_TABLE, MAPPING_NAME_OP);
        // The debug overlay's console names are texts of the image whose place is not known
        // (constants of unknown value): stand-in texts.
        image_text_put(TEXTS, std::u16string(u"OverlaySwitch"));
        image_text_put(TEXTS + 0x40, std::u16string(u"OverlayFlag"));
        entry::debug_overlay_command_name.set(TEXTS);
        entry::debug_overlay_flag_name.set(TEXTS + 0x40);
        // The UI module's start reads texts of the image whose place is not known either: its
        // text file's name and path (stand-ins naming one of the disc's base files) and its
        // console items' names.
        image_text_put(UI_TEXTS, "ui");
        image_text_put(UI_TEXTS + 0x10, "%s.res");
        entry::ui_text_base_name.set(UI_TEXTS);
        entry::ui_text_path_format.set(UI_TEXTS + 0x10);
        const std::u16string ui_names[] = {u"UiFocusControl", u"UiFocus", u"UiOpen", u"UiReplace", u"UiLanguage", u"UiFocusFlag"};
        const GuestVar<u32>* ui_name_words[] = {&entry::ui_focus_control_name, &entry::ui_focus_name, &entry::ui_cmd_open_name,
                                                &entry::ui_cmd_replace_name,   &entry::ui_language_name, &entry::ui_focus_flag_name};
        for (u32 i = 0; i < 6; ++i) {
            image_text_put(UI_TEXTS + 0x40 * (i + 1), ui_names[i]);
            ui_name_words[i]->set(UI_TEXTS + 0x40 * (i + 1));
        }
    }
    void SetUp() override {
        PlatformFixture::SetUp();
        // Routines not built yet that these paths reach: stood in at their entries, answering 0.
        for (const char* name : {"late_side_request_hook", "surface_mark_batch_renderer_new",
                                       "surface_mark_batches_build"})
            stand_in_placeholder(name, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        // The image's own data the start-up's static initialisers hand on, which no rule finds
        // here: stood in, as zeros.
        image_data_stand_in(entry::side_event_trigger_descriptor);
        image_data_stand_in(entry::status_cmd_texts);
        image_data_stand_in(entry::input_layout_family_text);
        image_data_stand_in(entry::input_layout_family_format);
        image_data_stand_in(entry::pad_binding_sets);
        image_data_stand_in(entry::hub_view_record_names);  // the hub's views are made during the run
        hub_count_rate_test::hub_count_rate_stand_in();  // and the rate its overviews count at
        image_word_put(entry::load_abort_flag, 0);  // the loader's abort byte: no load is asked to stop
        g_frames = 0;
        g_watch.clear();
        use_real_heap();
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        for (const sys nid : kImports)
            if (hle_stub_index_by_nid((u32)nid) < 0) add_stub_nid(rows, "PlatformTestImports", (u32)nid);
        install_stubs(rows);
        hle_resolve_stubs();
        import_double("sceUtilityGetSystemParamInt", system_param);
        // The platform fixture's recording doubles note the watched words first.
        using namespace platform_test;
        import_double("sceIoDevctl", [](CpuContext& c) { note_watched(), io_devctl(c); });
        import_double("sceKernelVolatileMemLock", [](CpuContext& c) { note_watched(), volatile_mem_lock(c); });
        import_double("sceKernelVolatileMemUnlock", [](CpuContext& c) { note_watched(), volatile_mem_unlock(c); });
        import_double("sceUtilityLoadModule", [](CpuContext& c) { note_watched(), load_module(c); });
        import_double("sceKernelExitGame", [](CpuContext& c) { note_watched(), exit_game(c); });
        engine_words_put();
        register_double(entry::game_frame, flow_frame);
        dispatch_route_built_calls(true);  // the frame's double above
        disc_ready();
        game_start_words_put();
    }
};

// The start-ups of the files the engine's lists and the game's start reach (the test image's
// constructor list holds none of them, so they run here, before the start-up code).
void file_statics(CpuContext& ctx) {
    gcall_fn(ctx, effect_statics, 0, 1u, 0xFFFFu);
    gcall<entry::idmap_statics_ctor>(ctx);
    gcall_fn(ctx, file_table_static, 0, 1u, 0xFFFFu);
    gcall_fn(ctx, named_table_statics, 0, 1u, 0xFFFFu);
    gcall<entry::cfg_static_init_fini_ctor>(ctx);
    gcall<entry::award_file_static_init>(ctx, 1u, 0xFFFFu);
    sound_image::sound_files_start(ctx);
    notify_test::notify_image_data_put(ctx);  // the notification file's image words, then its start-up
}

// ---- The whole run through the start-up code ----------------------------------------------------
struct RunResult {
    u32 v0 = 0xFFFFFFFF, fcr31 = 0xFFFFFFFF, main_uid = 0, sp_before = 0, sp_after = 0;
    u32 s_before[9] = {}, s_after[9] = {};
    std::vector<u32> blocks_before, blocks_kept;  // heap blocks live before main, and those new after it
};
RunResult g_run;

void save_callee_saved(const CpuContext& ctx, u32* out) {
    for (u32 i = 0; i < 8; ++i) out[i] = ctx.r[R_S0 + i];
    out[8] = ctx.r[R_FP];
}

void whole_run_main(CpuContext& ctx, u32) {
    const u32 arg_len = ctx.a0(), arg_block = ctx.a1();
    // The start-up code runs the platform statics (with the other files' statics) before main.
    wr32(entry::suspend_reasons.addr, 5);
    file_statics(ctx);
    g_run.blocks_before = heap_live_blocks();
    for (u32 i = 0; i < 8; ++i) ctx.r[R_S0 + i] = 0x5000 + i;
    ctx.r[R_FP] = 0x5FFF;
    ctx.fcr31 = 0x01000003;
    g_run.main_uid = ctx.owner->uid;
    g_run.sp_before = ctx.sp();
    save_callee_saved(ctx, g_run.s_before);
    ctx.a0() = arg_len;
    ctx.a1() = arg_block;
    libc_start(ctx, entry::libc_start);  // the start-up code: game_main, then the program's exit
    g_run.v0 = ctx.v0();
    g_run.fcr31 = ctx.fcr31;
    g_run.sp_after = ctx.sp();
    save_callee_saved(ctx, g_run.s_after);
    // The banks' array and the font code tree belong to their files' statics, whose destructors
    // the image's destructor list runs at the program's exit (this test image has no such list).
    gcall_fn(ctx, banks_statics, 0, 0u, 0xFFFFu);
    gcall_fn(ctx, font_code_map_static, 0, 0u, 0xFFFFu);
    gcall<entry::notify_file_statics_dtor>(ctx);  // the kind groups the display's first panel built
    for (u32 b : heap_live_blocks())
        if (std::find(g_run.blocks_before.begin(), g_run.blocks_before.end(), b) == g_run.blocks_before.end())
            g_run.blocks_kept.push_back(b);
}

TEST_F(PlatformMain, StartUpCodeRunsMainInOrderUntilTheFrameLoopStops) {
    g_frame_results = {1, 0x201, 0x100};  // 0x100: the low byte is 0, so the game stops
    spy_on("sceKernelStartThread", start_spy, g_real_start);
    spy_on("sceKernelDeleteEventFlag", delete_flag_watched, g_real_delete_flag_watched);
    spy_on("sceKernelDeleteSema", delete_sema_watched, g_real_delete_sema_watched);
    // What the lists' and the game's real steps make and release, in the order they do it (what
    // changes between two of the run's system calls shows in the order of these watches).
    g_watch.push_back({[] { return entry::console_view.get() != 0; }, "console made", "console released", false});
    g_watch.push_back({[] { return entry::flow_pool.get() != 0; }, "flow pool made", "flow pool released", false});
    g_watch.push_back({[] { return entry::g_logic_module.get() != 0; }, "logic module made", "logic module released", false});
    // The display's stop comes before the turn hub's release, its start after the hub is made:
    // one watch for each, around the hub's.
    g_display_up = false;
    g_watch.push_back({[] {
                           g_display_up = g_display_up || entry::hud_record_table.get() != 0;
                           return g_display_up && entry::hud_record_table.get() == 0;
                       },
                       "display stopped", nullptr, false});
    g_watch.push_back({[] { return entry::turn_hub_ref.get() != 0; }, "turn hub made", "turn hub freed", false});
    g_watch.push_back({[] { return entry::hud_record_table.get() != 0; }, "display started", nullptr, false});
    // The game's support services, by the words their starts and stops write: the game events'
    // numbering, the empty height grid (its column word set before the run), the sound start
    // hook; the sector data's mark, the score limits and the height cells the level left.
    set(u32{entry::height_grid}, height_grid::columns, 0xFFFFu);
    g_watch.push_back({[] { return entry::event_seq_next.get() == 2; }, "game events started", nullptr, false});
    g_watch.push_back({[] { return get(u32{entry::height_grid}, height_grid::columns) == 0; }, "height grid emptied", nullptr, false});
    g_watch.push_back({[] { return entry::cue_start_hook.get() != 0; }, "sound start hook set", nullptr, false});
    g_watch.push_back({[] { return entry::sector_data_loaded.get() != 0; }, nullptr, "sector data dropped", false});
    g_watch.push_back({[] { return rd16(entry::game_type_limits) != 0; }, nullptr, "score limits cleared", false});
    g_watch.push_back({[] { return get(u32{entry::height_grid}, height_grid::cells) != 0; }, nullptr, "height cells freed", false});
    g_watch.push_back({[] { return entry::cue_start_hook.get() != 0; }, nullptr, "sound start hook removed", false});
    // The replicated classes' data of the image their statics hand over, at stand-in places.
    replicated_statics_image_data_stand_in();
    // The files' colour scales of the image, at their stand-in places.
    assumed_c_image_data_stand_in();
    // The image's colour factors and object-model constants that no rule finds here.
    assumed_b_image_data_stand_in();
    // The image's float constants the file statics and the start-up read, at stand-in values.
    assumed_a_image_data_stand_in();
    run_main(whole_run_main);
    ASSERT_EQ(fatal_message, "");

    // The system-callback thread made its four callbacks and kept their ids.
    const u32 power = rd32(entry::power_callback_id.addr), umd = rd32(entry::umd_callback_id.addr),
              ms = rd32(entry::ms_callback_id.addr), exit = rd32(entry::exit_callback_id.addr);
    for (u32 id : {power, umd, ms, exit}) EXPECT_GT((i32)id, 0) << "a callback id";
    EXPECT_EQ((std::set<u32>{power, umd, ms, exit}).size(), 4u) << "four different callbacks";
    auto line = [](const char* fmt, u32 a) {
        char b[64];
        std::snprintf(b, sizeof b, fmt, a);
        return std::string(b);
    };
    char ms_register[64];
    std::snprintf(ms_register, sizeof ms_register, "devctl %08X 02415821 %08X 4", (u32)entry::ms_device_name,
                  (u32)entry::ms_callback_id.addr);
    // The disc's folders, walked twice by the index build (it counts, then fills).
    const Events disc_walk = {"index folder DISC0:/", "index folder DISC0:/PSP_GAME/", "index folder DISC0:/PSP_GAME/USRDIR/",
                              "index folder DISC0:/PSP_GAME/USRDIR/TEXT/"};
    Events expected = {
        "start thread len 0 block 0",  // the callback thread gets no argument block
        // The engine's pre-init list: the console, then the file table, whose device start-up
        // indexes the disc,
        "console made",
    };
    expected.insert(expected.end(), disc_walk.begin(), disc_walk.end());
    expected.insert(expected.end(), disc_walk.begin(), disc_walk.end());
    const Events rest = {
        // then the platform's start: the callback thread waited for its event bit and registers
        // the memory stick's callback, and the platform locks the volatile memory and loads the
        // system's modules;
        ms_register,
        "volatile lock",
        "load 300", "load 301", "load 302", "load 303", "load 100", "load 101", "load 102",
        // the list's last step loads the text banks.
        "open TEXT/BANK.BIN", "open BANK.BIN",
        // The game's set-up asks for the system's language.
        "system param 8",
        // The engine's init list opens with the UI's text file;
        "open UI.RES",
        // The engine's init list: the sound (its two stream readers' threads, the audio channel
        // and the output thread), the logic module, the effects' textures, the flow's resources.
        "start thread len 8 block 9FFFEE0", "start thread len 8 block 9FFFEE0", "audio channel reserved",
        "start thread len 0 block 0",
        "logic module made",
        "open BEAMS.IDS",
        "open FLOW.RES",
        // The game's start: the loading worker and the network watchdog, the base files and the
        // dialogs' parameters, the flow pool, the content list, then the turn hub, the display and
        // the support services (game events, height grid, sound start hook).
        "start thread len 8 block 9FFFF00", "start thread len 4 block 9FFFF00",
        "open BASE_A.IDS", "open BASE_B.IDS", "open BASE.RES", "open NEWSAVE.PNG", "open SAVE.PNG",
        "system param 9", "system param 8",
        "flow pool made",
        "open CONTENT.TXT",
        "turn hub made", "display started", "game events started", "height grid emptied", "sound start hook set",
        // The frame loop, until the low byte of a result is 0.
        "frame", "frame", "frame",
        // The game's shutdown, in its order: the display and the hub, then the support services
        // (sector data, score limits, height cells, sound start hook).
        "display stopped", "turn hub freed", "sector data dropped", "score limits cleared",
        "height cells freed", "sound start hook removed",
        // The engine's shutdown list: the pool the game's shutdown gave back and the logic module
        // (both noted at the sound's stop, in watch order), the sound's channel, the console, then
        // the platform's shutdown.
        "flow pool released", "logic module released",
        "audio channel released",
        "console released",
        "volatile unlock",
        "devctl 08C03738 02415822 08C5C134 4",
        line("umd unregister %X", umd),
        "power unregister 0",
        line("delete callback %X", ms), line("delete callback %X", umd), line("delete callback %X", power),
        line("delete callback %X", exit),
        // Then the program's exit.
        "exit game",
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(events(), expected);
    EXPECT_TRUE(memory_file::g_open.empty()) << "every file the game opened is closed";
    // Every block the engine's lists and the game took while main ran is given back: the two
    // statics' blocks once their destructors ran, and the turn mode's battle snapshot with its
    // stream's writer and buffer once the hub screens' file statics tear the snapshot down.
    EXPECT_EQ(g_run.blocks_kept, std::vector<u32>{});
    EXPECT_TRUE(heap_fast_lists_distinct()) << "no block given back twice";
    EXPECT_EQ(g_frames, 3u);
    EXPECT_EQ(g_run.v0, 0u);
    EXPECT_EQ(g_run.fcr31, 0u);
    EXPECT_EQ(g_run.sp_after, g_run.sp_before);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(g_run.s_after[i], g_run.s_before[i]) << i;

    // The platform record.
    EXPECT_EQ(rd32(entry::main_thread_id.addr), g_run.main_uid);
    EXPECT_EQ(rd8(entry::platform_running.addr), 1u);
    EXPECT_EQ(rd32(entry::suspend_reasons.addr), 0u);

    // The system-callback thread as created.
    const GuestThread* cb = nullptr;
    for (u32 i = 0; i < thread_count(); ++i)
        if (thread_at(i)->entry == entry::system_callback_thread.addr) cb = thread_at(i);
    ASSERT_NE(cb, nullptr);
    EXPECT_STREQ(cb->name, "SysCallback");
    EXPECT_EQ(cb->priority, 16u);
    EXPECT_EQ(cb->stack_size, 0x1000u);
    EXPECT_EQ(cb->attr, 0x4000u);

    // The volatile memory was locked at start and given back at shutdown.
    EXPECT_EQ(rd8(entry::vm_locked.addr), 0u);
    EXPECT_EQ(rd32(entry::vm_base.addr), 0u);
}

// ---- The frame loop tests only the low byte of the frame result ---------------------------------
// Each case is a whole run of the game's main, the engine's lists and the game's start and
// shutdown included.
struct LoopCase {
    std::vector<u32> results;
    u32 frames;
};
const LoopCase kLoopCases[] = {
    {{0}, 1},
    {{0x100}, 1},
    {{0xFFFFFF00}, 1},
    {{1, 1, 0}, 3},
    {{0x80000001, 0xFF, 0x10000}, 3},
    {{2, 0x201, 0x300, 1}, 3},
};

void loop_main(CpuContext& ctx, u32) {
    file_statics(ctx);
    ctx.a0() = 1;
    ctx.a1() = 0xFFFF;
    platform_statics(ctx, 0);
    game_main(ctx, 0);
}

class PlatformMainFrameLoop : public PlatformMain, public testing::WithParamInterface<LoopCase> {};

TEST_P(PlatformMainFrameLoop, StopsOnTheLowByteOfTheFrameResult) {
    g_frame_results = GetParam().results;
    run_main(loop_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_frames, GetParam().frames);
    // The game went on to its shutdown and the engine's: the flow pool and the console are gone.
    EXPECT_EQ(entry::flow_pool.get(), 0u);
    EXPECT_EQ(entry::console_view.get(), 0u);
}
INSTANTIATE_TEST_SUITE_P(Results, PlatformMainFrameLoop, testing::ValuesIn(kLoopCases));

// ---- Platform steps --------------------------------------------------------------------------------
class PlatformSteps : public PlatformFixture {};

u32 g_main_flag = 0xFF, g_other_flag = 0xFF, g_event_poll = 0xFF;

void other_thread(CpuContext& ctx, u32) { g_other_flag = call_guest(ctx, is_main_thread); }

void preinit_main(CpuContext& ctx, u32) {
    ctx.a0() = 1;
    ctx.a1() = 0xFFFF;
    platform_statics(ctx, 0);
    call_addr(ctx, entry::platform_preinit.addr);
    g_main_flag = call_guest(ctx, is_main_thread);
    const u32 id = sys_call(ctx, "sceKernelCreateThread", {0, test_entry(1), 0x10, 0x1000, 0, 0});
    sys_call(ctx, "sceKernelStartThread", {id, 0, 0});
    // Polled here: only the running guest thread may make system calls.
    g_event_poll = sys_call(ctx, "sceKernelPollEventFlag", {rd32(entry::platform_event_id.addr), 1, 1, 0});
}

// A failing network module load logs its error code once, and loading continues.
TEST_F(PlatformSteps, FailedNetworkModuleIsPrintedAndLoadingGoesOn) {
    load_results()[0x300] = 0x80020001;  // the media modules' results are not looked at
    load_results()[0x101] = 0x80110F01;
    register_double(test_entry(1), other_thread);
    run_main(preinit_main);
    ASSERT_EQ(fatal_message, "");
    const Events loads = {"volatile lock", "load 300", "load 301", "load 302", "load 303", "load 100", "load 101", "load 102"};
    EXPECT_EQ(events(), loads);
    EXPECT_EQ(log_count("[guest printf] "), 1u);
    EXPECT_EQ(log_count("[guest printf] net adhoc load failed %08x"), 1u);
    EXPECT_EQ(g_main_flag, 1u);
    EXPECT_EQ(g_other_flag, 0u);
    // The platform event bit is set.
    EXPECT_EQ(g_event_poll, 0u);
}

struct StaticsResult {
    u32 sema_calls_after_noop = 0, event_calls_after_noop = 0;
    u32 poll_lock = 0xFF, poll_event = 0xFF, lock_after_delete = 0, event_after_delete = 0;
    MutexWords lock{};
    u32 event_id = 0, running = 0xFF;
};
StaticsResult g_statics;

void statics_main(CpuContext& ctx, u32) {
    const u32 sema0 = calls_of("sceKernelCreateSema");
    // Other priorities or initialize values do nothing.
    const u32 pairs[][2] = {{1, 0xFFFE}, {1, 0}, {2, 0xFFFF}, {0xFFFFFFFF, 0xFFFF}, {0, 0x1FFFF}};
    for (const auto& p : pairs) call_guest(ctx, platform_statics, p[0], p[1]);
    g_statics.sema_calls_after_noop = calls_of("sceKernelCreateSema") - sema0;
    g_statics.event_calls_after_noop = calls_of("sceKernelCreateEventFlag");

    wr8(entry::platform_running.addr, 7);
    call_guest(ctx, platform_statics, 1, 0xFFFF);
    g_statics.lock = mutex_words(entry::platform_lock);
    g_statics.event_id = rd32(entry::platform_event_id.addr);
    g_statics.running = rd8(entry::platform_running.addr);
    g_statics.poll_lock = sys_call(ctx, "sceKernelPollSema", {g_statics.lock.sema, 1});
    sys_call(ctx, "sceKernelSignalSema", {g_statics.lock.sema, 1});
    g_statics.poll_event = sys_call(ctx, "sceKernelPollEventFlag", {g_statics.event_id, 0xFFFFFFFF, 1, 0});

    call_guest(ctx, platform_statics, 0, 0xFFFF);
    g_statics.lock_after_delete = sys_call(ctx, "sceKernelPollSema", {g_statics.lock.sema, 1});
    g_statics.event_after_delete = sys_call(ctx, "sceKernelPollEventFlag", {g_statics.event_id, 1, 1, 0});
}

TEST_F(PlatformSteps, StaticsActOnlyForTheirTwoArgumentPairs) {
    spy_on("sceKernelDeleteEventFlag", delete_flag_spy, g_real_delete_flag);
    spy_on("sceKernelDeleteSema", delete_sema_spy, g_real_delete_sema);
    run_main(statics_main);
    ASSERT_EQ(fatal_message, "");
    // Destruction: the event flag goes first, then the lock's semaphore.
    char flag_line[40], sema_line[40];
    std::snprintf(flag_line, sizeof flag_line, "delete event flag %X", g_statics.event_id);
    std::snprintf(sema_line, sizeof sema_line, "delete sema %X", g_statics.lock.sema);
    EXPECT_EQ(events(), (Events{flag_line, sema_line}));
    EXPECT_EQ(g_statics.sema_calls_after_noop, 0u);
    EXPECT_EQ(g_statics.event_calls_after_noop, 0u);
    EXPECT_EQ(g_statics.lock.owner, -1);
    EXPECT_EQ(g_statics.lock.count, 0);
    EXPECT_EQ(g_statics.poll_lock, 0u);  // a semaphore of count 1
    EXPECT_EQ(g_statics.poll_event, 0x800201AFu);  // pattern 0
    EXPECT_EQ(g_statics.running, 0u);
    EXPECT_EQ(g_statics.lock_after_delete, 0x800200CBu);
    EXPECT_EQ(g_statics.event_after_delete, 0x800200CBu);
}

// A placeholder reached stops the run, naming itself, on every call; one whose row marks its 0
// harmless answers 0 and says so once, with why; the others stay unreached.
TEST_F(PlatformSteps, PlaceholdersStopUnlessTheirZeroIsHarmless) {
    auto find = [](const char* name) -> const GuestPlaceholder* {
        for (u32 i = 0; i < guest_placeholder_count; ++i)
            if (std::string(guest_placeholders[i].name) == name) return &guest_placeholders[i];
        return nullptr;
    };
    const GuestPlaceholder* hook = find("late_side_request_hook");
    const GuestPlaceholder* read = find("late_side_request_follow_up");
    const GuestPlaceholder* freed = find("net_protocol_free");
    ASSERT_NE(hook, nullptr);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(freed, nullptr);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::late_side_request_hook>(ctx); }),
                  "placeholder: late_side_request_hook is not built yet, and a run cannot go past it");
    ctx.v0() = 0xDEAD;
    ctx.setf(0, 2.5f);
    EXPECT_EQ(gcall<entry::net_protocol_free>(ctx), 0u);
    EXPECT_EQ(ctx.getf(0), 0.0f);
    gcall<entry::net_protocol_free>(ctx);
    EXPECT_EQ(log_count("placeholder: net_protocol_free is not built yet (its 0 is harmless: "), 1u);
    EXPECT_TRUE(bool(freed->said));
    EXPECT_FALSE(bool(read->said));
}
}  // namespace

}  // namespace platform_game_main_test
