// Test support for tests that run the game's system-dialog driver (sysdlg_*) without the runtime's
// utility dialogs or a booted kernel: the driver's own code runs for real (its lock, the suspend
// and resume of the platform, the start, poll, update and finish steps through the image's jump
// tables), and import doubles stand in for the system only. The system's save-data and keyboard
// utilities are scripted: a test says what the utility reports (running, finished with a result,
// an error status) and reads the parameter block the game handed it. Header only; no test
// framework needed.
#pragma once
#include <vector>
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "tests/engine/format_tables.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"

namespace system_dialog {
// The parameter block as the system reads it.
constexpr u32 RESULT = 28;        // the header's result word, written by the system
constexpr u32 MODE = 48;          // the save-data mode
constexpr u32 BUFFER = 116, BUFFER_SIZE = 120, DATA_SIZE = 124;
constexpr u32 SAVE_TITLE = 256, DETAIL = 384;  // UTF-8 texts of a save
constexpr u32 ABORT_STATUS = 1484;
constexpr u32 NAME_BYTES = 20;  // one entry of the save-name list

// What a system utility reports through its status call.
constexpr u32 NONE = 0, RUNNING = 2, FINISHED = 3;
constexpr u32 SEMA_ID = 11;

struct Utility {
    u32 block = 0;            // the parameter block the last start handed over
    i32 start_answer = 0;     // what the start call answers (negative: not started)
    i32 status = NONE;        // what the status call answers
    u32 starts = 0, polls = 0, updates = 0, shutdowns = 0;
    std::vector<u8> loaded;   // what a finished load leaves in the block's buffer
};
inline Utility g_savedata, g_osk;

inline void start(Utility& u, CpuContext& c) {
    ++u.starts;
    u.block = c.a0();
    if (u.start_answer >= 0) u.status = RUNNING;
    c.v0() = (u32)u.start_answer;
}
inline void shutdown(Utility& u, CpuContext& c) {
    ++u.shutdowns;
    u.status = NONE;
    c.v0() = 0;
}

// The utility ends its run: it writes `result` into the block and, for a load, the bytes the
// test gave into the block's buffer; the next poll reports it finished.
inline void finish(Utility& u, u32 result, bool aborted = false) {
    wr32(u.block + RESULT, result);
    wr32(u.block + ABORT_STATUS, aborted ? 1u : 0u);
    if (!u.loaded.empty()) guest_write_bytes(rd32(u.block + BUFFER), u.loaded.data(), (u32)u.loaded.size());
    u.status = FINISHED;
}

// The image's jump tables of the driver (start, status, update, finish per dialog kind, and the
// step per status) with the kinds the game uses: keyboard 1, the save-data kinds 3 to 6, the
// message 12 and the network set-up 13; every other kind is refused.
inline void tables_put() {
    u32 start[14], status[14], update[14], fin[14];
    for (u32 k = 0; k <= 13; ++k) {
        start[k] = (u32)sysdlg_start_case_label::at_0894D8D8;
        status[k] = (u32)sysdlg_status_case_label::at_0894D9D4;
        update[k] = (u32)sysdlg_update_case_label::at_0894DAF0;
        fin[k] = (u32)sysdlg_finish_case_label::at_0894DD50;
    }
    start[1] = (u32)sysdlg_start_case_label::at_0894D840;
    status[1] = (u32)sysdlg_status_case_label::at_0894DA34;
    update[1] = (u32)sysdlg_update_case_label::at_0894DB58;
    fin[1] = (u32)sysdlg_finish_case_label::at_0894DDAC;
    for (u32 k : {3u, 4u, 5u, 6u}) {
        start[k] = (u32)sysdlg_start_case_label::at_0894D91C;
        status[k] = (u32)sysdlg_status_case_label::at_0894DA44;
        update[k] = (u32)sysdlg_update_case_label::at_0894DBE0;
    }
    fin[3] = (u32)sysdlg_finish_case_label::at_0894DDEC;
    fin[4] = (u32)sysdlg_finish_case_label::at_0894DDFC;
    fin[5] = (u32)sysdlg_finish_case_label::at_0894DDDC;
    fin[6] = (u32)sysdlg_finish_case_label::at_0894DDEC;
    start[12] = (u32)sysdlg_start_case_label::at_0894D92C;
    status[12] = (u32)sysdlg_status_case_label::at_0894DA54;
    update[12] = (u32)sysdlg_update_case_label::at_0894DC40;
    fin[12] = (u32)sysdlg_finish_case_label::at_0894DE0C;
    start[13] = (u32)sysdlg_start_case_label::at_0894D93C;
    status[13] = (u32)sysdlg_status_case_label::at_0894DA64;
    update[13] = (u32)sysdlg_update_case_label::at_0894DC60;
    fin[13] = (u32)sysdlg_finish_case_label::at_0894DE1C;
    image_table_put(entry::sysdlg_start_table, start, 14);
    image_table_put(entry::sysdlg_status_table, status, 14);
    image_table_put(entry::sysdlg_update_table, update, 14);
    image_table_put(entry::sysdlg_finish_table, fin, 14);
    image_table_put(entry::sysdlg_step_table,
                    {(u32)sysdlg_step_case_label::at_0894E69C, (u32)sysdlg_step_case_label::at_0894E7C8,
                     (u32)sysdlg_step_case_label::at_0894E790, (u32)sysdlg_step_case_label::at_0894E7B8,
                     (u32)sysdlg_step_case_label::at_0894E7C8});
}

// The system calls the driver makes, the image's tables and texts it reads, and the driver's
// start-up (its lock). The save names and the key are stand-ins for the image's own texts and
// bytes, which are not known here. Call on the test's context, after the real heap is in use.
inline void install(CpuContext& ctx) {
    g_savedata = Utility{};
    g_osk = Utility{};
    std::vector<StubEntry> rows;
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    const std::pair<const char*, const char*> names[] = {
        {"sceUtility", "sceUtilitySavedataInitStart"}, {"sceUtility", "sceUtilitySavedataGetStatus"},
        {"sceUtility", "sceUtilitySavedataUpdate"},    {"sceUtility", "sceUtilitySavedataShutdownStart"},
        {"sceUtility", "sceUtilityOskInitStart"},      {"sceUtility", "sceUtilityOskGetStatus"},
        {"sceUtility", "sceUtilityOskUpdate"},         {"sceUtility", "sceUtilityOskShutdownStart"},
        {"ThreadManForUser", "sceKernelCreateSema"},   {"ThreadManForUser", "sceKernelWaitSema"},
        {"ThreadManForUser", "sceKernelSignalSema"},   {"ThreadManForUser", "sceKernelPollSema"},
        {"ThreadManForUser", "sceKernelGetThreadId"},  {"sceGe_user", "sceGeDrawSync"},
        {"IoFileMgrForUser", "sceIoDevctl"},
    };
    for (const auto& [module, name] : names)
        if (hle_stub_index_by_nid(psp_nid(name)) < 0) add_stub(rows, module, name);
    install_stubs(rows);
    hle_register_name("sceUtilitySavedataInitStart", [](CpuContext& c) { start(g_savedata, c); });
    hle_register_name("sceUtilitySavedataGetStatus", [](CpuContext& c) {
        ++g_savedata.polls;
        c.v0() = (u32)g_savedata.status;
    });
    hle_register_name("sceUtilitySavedataUpdate", [](CpuContext& c) {
        ++g_savedata.updates;
        c.v0() = 0;
    });
    hle_register_name("sceUtilitySavedataShutdownStart", [](CpuContext& c) { shutdown(g_savedata, c); });
    hle_register_name("sceUtilityOskInitStart", [](CpuContext& c) { start(g_osk, c); });
    hle_register_name("sceUtilityOskGetStatus", [](CpuContext& c) {
        ++g_osk.polls;
        c.v0() = (u32)g_osk.status;
    });
    hle_register_name("sceUtilityOskUpdate", [](CpuContext& c) {
        ++g_osk.updates;
        c.v0() = 0;
    });
    hle_register_name("sceUtilityOskShutdownStart", [](CpuContext& c) { shutdown(g_osk, c); });
    // One thread, which always gets every semaphore.
    hle_register_name("sceKernelCreateSema", [](CpuContext& c) { c.v0() = SEMA_ID; });
    hle_register_name("sceKernelWaitSema", [](CpuContext& c) { c.v0() = 0; });
    hle_register_name("sceKernelSignalSema", [](CpuContext& c) { c.v0() = 0; });
    hle_register_name("sceKernelPollSema", [](CpuContext& c) { c.v0() = 0; });
    hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 7; });
    hle_register_name("sceGeDrawSync", [](CpuContext& c) { c.v0() = 0; });
    // The memory stick's free space: the request fails, so the driver notes -1 clusters.
    hle_register_name("sceIoDevctl", [](CpuContext& c) { c.v0() = 0x80010013u; });
    hle_resolve_stubs();

    format_tables::put();
    std::vector<u8> pad(64, 0);
    pad[0] = 0x80;
    image_bytes_put(entry::md5_padding, pad.data(), 64);
    image_text_put(entry::save_game_name, std::string("ULUS00000"));
    image_text_put(entry::save_file_name, std::string("DATA.BIN"));
    image_text_put(entry::save_name_format, std::string("S%02d"));
    image_text_put(entry::sysdlg_sema_name, std::string("SysDlgLock"));
    image_text_put(entry::ms_free_device, std::string("ms0:"));
    image_text_put(entry::ms_insert_device, std::string("mscmhc0:"));
    u8 key[16];
    for (u32 i = 0; i < 16; ++i) key[i] = (u8)(0xA0 + i);
    image_bytes_put(entry::save_key, key, 16);
    tables_put();
    gcall_fn(ctx, sysdlg_static_init, 0, 1u, 0xFFFFu);
}

// The image's keyboard type table (class 0..6 to one of the type cases): its words are not known
// here, so each class takes a case of its own and the type shows which class was asked.
inline constexpr u32 OSK_TYPE_OF_CLASS[7] = {12, 0, 8, 4, 1, 13, 9};
inline void osk_type_table_put() {
    image_table_put(entry::sysdlg_osk_type_table,
                    {(u32)sysdlg_osk_type_case_label::at_0894E09C, (u32)sysdlg_osk_type_case_label::at_0894E0A0,
                     (u32)sysdlg_osk_type_case_label::at_0894E0FC, (u32)sysdlg_osk_type_case_label::at_0894E104,
                     (u32)sysdlg_osk_type_case_label::at_0894E10C, (u32)sysdlg_osk_type_case_label::at_0894E114,
                     (u32)sysdlg_osk_type_case_label::at_0894E11C});
}

// An 8-bit text of guest memory.
inline std::string text_at(u32 at, u32 max = 1024) {
    std::string s;
    for (u32 i = 0; i < max && rd8(at + i) != 0; ++i) s += (char)rd8(at + i);
    return s;
}
}  // namespace system_dialog
