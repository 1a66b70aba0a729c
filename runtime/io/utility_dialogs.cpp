// sceUtility dialogs: saves become files in the base folder's ms0/PSP/SAVEDATA, the message
// dialog always answers yes, text entry uses the text-input window, and network set-up talks to
// the emulated access point.
#include "runtime/io/utility_dialogs.h"
#include <cstdio>
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"
#include "runtime/core/text.h"
#include "runtime/shell/text_input.h"

namespace {
// Common header of every dialog block.
constexpr u32 DLG_RESULT = 28;

// Save-data block.
enum : u32 {
    SD_MODE = 48,
    SD_GAME_NAME = 60,
    SD_SAVE_NAME = 76,
    SD_SAVE_NAME_LIST = 96,
    SD_FILE_NAME = 100,
    SD_DATA_BUF = 116,
    SD_DATA_BUF_SIZE = 120,
    SD_DATA_SIZE = 124,
};
constexpr u32 GAME_NAME_LEN = 13, SAVE_NAME_LEN = 20, FILE_NAME_LEN = 13;
constexpr u32 SAVE_NAME_LIST_MAX = 64;
constexpr u32 SAVEDATA_LOAD_MODES = 0x18015u;  // 0, 2, 4, 15, 16
constexpr u32 SAVEDATA_SAVE_MODES = 0x6602Au;  // 1, 3, 5, 13, 14, 17, 18

// Message-dialog block.
constexpr u32 MSG_TEXT = 60, MSG_TEXT_LEN = 512, MSG_BUTTON = 576;
constexpr u32 MSG_BUTTON_YES = 1;

// Keyboard block and its data record.
constexpr u32 OSK_DATA = 52;
enum : u32 {
    OSKD_DESC = 28,
    OSKD_INITIAL = 32,
    OSKD_OUT_LEN = 36,
    OSKD_OUT_TEXT = 40,
    OSKD_RESULT = 44,
    OSKD_OUT_LIMIT = 48,
};
enum : u32 { OSK_RESULT_CANCELLED = 1, OSK_RESULT_CHANGED = 2 };
constexpr i32 OSK_DEFAULT_LIMIT = 100;

// Network-configuration block.
constexpr u32 NETCONF_ACTION = 48;

i32 g_savedata_status = DIALOG_NONE;
i32 g_msg_status = DIALOG_NONE;
i32 g_osk_status = DIALOG_NONE;
i32 g_netconf_status = DIALOG_NONE;

u32 g_osk_block = 0;        // keyboard block of the current dialog
bool g_osk_requested = false;

// ---- common status machine ----------------------------------------------------------------
// GetStatus: the status, then 1 -> 2 and 4 -> 0.
void status_get(CpuContext& ctx, i32& s) {
    ctx.v0() = (u32)s;
    if (s == DIALOG_INIT) s = DIALOG_VISIBLE;
    else if (s == DIALOG_FINISHED) s = DIALOG_NONE;
}

// Update: 2 -> 3.
void status_update(CpuContext& ctx, i32& s) {
    if (s == DIALOG_VISIBLE) s = DIALOG_QUIT;
    ctx.v0() = 0;
}

// ShutdownStart: -> 4.
void status_shutdown(CpuContext& ctx, i32& s) {
    s = DIALOG_FINISHED;
    ctx.v0() = 0;
}

// ---- save data ------------------------------------------------------------------------------
// Names that become parts of host paths: letters, digits, '_', '-' and '.', never "..".
bool safe_name_chars(const char* s) {
    for (const char* p = s; *p; ++p) {
        const char c = *p;
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return std::strstr(s, "..") == nullptr;
}

// The save folder of a game and save name; false when a name is not safe.
bool save_folder(const char* game, const char* save, char* folder, std::size_t folder_cap) {
    char joined[GAME_NAME_LEN + SAVE_NAME_LEN + 1];
    std::snprintf(joined, sizeof joined, "%s%s", game, save);
    if (!safe_name_chars(game) || !safe_name_chars(save) || !safe_name_chars(joined) || std::strcmp(joined, ".") == 0)
        return false;
    const char sep = '\\';
    std::snprintf(folder, folder_cap, "%sms0%cPSP%cSAVEDATA%c%s", host_base_dir(), sep, sep, sep, joined);
    return true;
}

// The save folder and file of a game, save and file name; false when a name is not safe.
bool save_paths(const char* game, const char* save, const char* file, char* folder, std::size_t folder_cap,
                char* path, std::size_t path_cap) {
    if (!save_folder(game, save, folder, folder_cap) || !file[0] || !safe_name_chars(file) ||
        std::strcmp(file, ".") == 0)
        return false;
    std::snprintf(path, path_cap, "%s%c%s", folder, '\\', file);
    return true;
}

bool folder_exists(const char* game, const char* save) {
    char folder[512];
    if (!save_folder(game, save, folder, sizeof folder)) return false;
    int is_dir = 0;
    return host_stat(folder, nullptr, &is_dir) == 0 && is_dir;
}

u32 savedata_load(u32 block, const char* path) {
    const HostFile h = host_file_open(path, HOST_READ);
    if (h < 0) return SAVEDATA_ERR_LOAD_NO_FILE;
    const u32 buf = rd32(block + SD_DATA_BUF);
    const u32 len = guest_clip_len(buf, rd32(block + SD_DATA_BUF_SIZE));
    const i64 got = len ? host_file_read(h, gptr(buf), len) : 0;
    host_file_close(h);
    wr32(block + SD_DATA_SIZE, got > 0 ? (u32)got : 0);
    return 0;
}

// Written to a temporary file in the same folder and moved over the old save only when every
// byte is written: a failed save leaves the old one as it was.
u32 savedata_save(u32 block, const char* folder, const char* path) {
    // A data buffer that runs past the end of guest memory cannot hold the whole save; writing
    // the part that is there would replace a good save with a cut one.
    const u32 buf = rd32(block + SD_DATA_BUF);
    const u32 size = rd32(block + SD_DATA_SIZE);
    const u32 len = guest_clip_len(buf, size);
    if (len < size) return SAVEDATA_ERR_SAVE_FAILED;
    host_mkdir(folder);  // an existing folder is fine
    char temp[640];
    std::snprintf(temp, sizeof temp, "%s.tmp", path);
    const HostFile h = host_file_open(temp, HOST_WRITE | HOST_CREATE | HOST_TRUNC);
    if (h < 0) return SAVEDATA_ERR_SAVE_FAILED;
    const i64 put = len ? host_file_write(h, gptr(buf), len) : 0;
    host_file_close(h);
    if (put != (i64)len || host_replace_file(temp, path) != 0) {
        host_remove(temp);
        return SAVEDATA_ERR_SAVE_FAILED;
    }
    return 0;
}

void savedata_run(u32 block) {
    const u32 mode = rd32(block + SD_MODE);
    // Fixed-width text fields, not necessarily terminated.
    char file[FILE_NAME_LEN + 1], game[GAME_NAME_LEN + 1], save[SAVE_NAME_LEN + 1];
    guest_read_cstr(block + SD_FILE_NAME, file, sizeof file);
    guest_read_cstr(block + SD_GAME_NAME, game, sizeof game);
    guest_read_cstr(block + SD_SAVE_NAME, save, sizeof save);
    const bool load = mode <= 16 && ((SAVEDATA_LOAD_MODES >> mode) & 1);
    const bool store = mode < 19 && ((SAVEDATA_SAVE_MODES >> mode) & 1);

    if (save[0] == 0 || std::strcmp(save, "<>") == 0) {
        save[0] = 0;
        const u32 list = rd32(block + SD_SAVE_NAME_LIST);
        if (list != 0) {
            for (u32 i = 0; i < SAVE_NAME_LIST_MAX; ++i) {
                char entry[SAVE_NAME_LEN + 1];
                guest_read_cstr(list + i * SAVE_NAME_LEN, entry, sizeof entry);
                if (entry[0] == 0) break;
                if (load && !folder_exists(game, entry)) continue;
                std::memcpy(save, entry, sizeof save);
                break;
            }
        }
    }

    char folder[512], path[600];
    const bool named = save_paths(game, save, file, folder, sizeof folder, path, sizeof path);
    u32 result = 0;
    if (load) {
        result = named ? savedata_load(block, path) : SAVEDATA_ERR_LOAD_NO_FILE;
        if (result == 0) {
            const u8 first = rd8(block + SD_SAVE_NAME);
            if (first == '<' || first == 0) {
                char name[SAVE_NAME_LEN];
                copy_cut(name, sizeof name, save);
                guest_write_bytes(block + SD_SAVE_NAME, name, (u32)std::strlen(name) + 1);
            }
        }
    } else if (store) {
        result = named ? savedata_save(block, folder, path) : SAVEDATA_ERR_SAVE_FAILED;
    }
    log_printf("Savedata mode=%u save='%s' file='%s' -> %08X", mode, LogText(save).c_str(), LogText(file).c_str(), result);
    wr32(block + DLG_RESULT, result);
}

// ---- keyboard -------------------------------------------------------------------------------
// UTF-16 text to 8 bits: units of 256 or more become '?'; stops at a 0 unit.
void utf16_to_narrow(u32 addr, char* out, u32 max_chars) {
    u32 n = 0;
    if (addr != 0) {
        const u32 room = guest_clip_len(addr, (u64)max_chars * 2) / 2;
        for (; n < room; ++n) {
            const u16 u = rd16(addr + 2 * n);
            if (u == 0) break;
            out[n] = u >= 256 ? '?' : (char)u;
        }
    }
    out[n] = 0;
}
}  // namespace

void osk_write_result(bool confirmed, const char* text) {
    const u32 block = g_osk_block;
    const u32 data = rd32(block + OSK_DATA);
    if (data != 0) {
        const u32 out = rd32(data + OSKD_OUT_TEXT);
        const u32 out_len = rd32(data + OSKD_OUT_LEN);
        if (out != 0 && out_len != 0) {
            // Room for out_len - 1 units and the terminating unit, inside guest memory.
            u32 max_units = out_len - 1;
            const u32 room = guest_clip_len(out, (u64)out_len * 2) / 2;
            if (room == 0) max_units = 0;
            else if (max_units > room - 1) max_units = room - 1;
            u32 n = 0;
            if (confirmed) {
                for (; n < max_units && text[n]; ++n) wr16(out + 2 * n, (u8)text[n]);
            } else {
                const u32 initial = rd32(data + OSKD_INITIAL);
                if (initial != 0) {
                    const u32 src_room = guest_clip_len(initial, (u64)max_units * 2) / 2;
                    for (; n < src_room; ++n) {
                        const u16 u = rd16(initial + 2 * n);
                        if (u == 0) break;
                        wr16(out + 2 * n, u);
                    }
                }
            }
            if (room != 0) wr16(out + 2 * n, 0);
        }
        wr32(data + OSKD_RESULT, confirmed ? OSK_RESULT_CHANGED : OSK_RESULT_CANCELLED);
    }
    wr32(block + DLG_RESULT, confirmed ? 0 : 1);
}

namespace {
// Polls the text window; true when it has answered (the outcome is then in the block).
bool osk_collect() {
    char text[512];
    const i32 r = osk_poll(text, sizeof text);
    if (r != 1 && r != -1) return false;
    osk_write_result(r == 1, text);
    g_osk_requested = false;
    g_osk_status = DIALOG_QUIT;
    return true;
}
}  // namespace

// ---- handlers ---------------------------------------------------------------------------------
void sceUtilitySavedataInitStart(CpuContext& ctx) {
    savedata_run(ctx.a0());
    g_savedata_status = DIALOG_INIT;
    ctx.v0() = 0;
}
void sceUtilitySavedataGetStatus(CpuContext& ctx) { status_get(ctx, g_savedata_status); }
void sceUtilitySavedataUpdate(CpuContext& ctx) { status_update(ctx, g_savedata_status); }
void sceUtilitySavedataShutdownStart(CpuContext& ctx) { status_shutdown(ctx, g_savedata_status); }

void sceUtilityMsgDialogInitStart(CpuContext& ctx) {
    const u32 block = ctx.a0();
    char text[MSG_TEXT_LEN + 1];
    guest_read_cstr(block + MSG_TEXT, text, sizeof text);
    log_printf("MsgDialog: %s", LogText(text, 200).c_str());
    wr32(block + DLG_RESULT, 0);
    wr32(block + MSG_BUTTON, MSG_BUTTON_YES);
    g_msg_status = DIALOG_INIT;
    ctx.v0() = 0;
}
void sceUtilityMsgDialogGetStatus(CpuContext& ctx) { status_get(ctx, g_msg_status); }
void sceUtilityMsgDialogUpdate(CpuContext& ctx) { status_update(ctx, g_msg_status); }
void sceUtilityMsgDialogShutdownStart(CpuContext& ctx) { status_shutdown(ctx, g_msg_status); }

void sceUtilityOskInitStart(CpuContext& ctx) {
    const u32 block = ctx.a0();
    g_osk_block = block;
    wr32(block + DLG_RESULT, 0);
    g_osk_status = DIALOG_INIT;

    char prompt[128], initial[512];
    i32 limit = OSK_DEFAULT_LIMIT;
    const u32 data = rd32(block + OSK_DATA);
    if (data != 0) {
        utf16_to_narrow(rd32(data + OSKD_DESC), prompt, sizeof prompt - 1);
        utf16_to_narrow(rd32(data + OSKD_INITIAL), initial, sizeof initial - 1);
        limit = (i32)rd32(data + OSKD_OUT_LIMIT);
        if (limit < 1 || limit > 500) limit = (i32)(rd32(data + OSKD_OUT_LEN) - 1);
    } else {
        prompt[0] = initial[0] = 0;
    }
    if (limit < 1 || limit > 500) limit = OSK_DEFAULT_LIMIT;
    g_osk_requested = osk_request(prompt, initial, limit) != 0;
    // What the player types (and the text the field starts with) may be private: lengths only.
    log_printf("osk: '%s' (initial %d characters, limit %d)", LogText(prompt).c_str(), (int)std::strlen(initial), limit);
    ctx.v0() = 0;
}

void sceUtilityOskGetStatus(CpuContext& ctx) {
    if (g_osk_status == DIALOG_VISIBLE && osk_collect()) {
        ctx.v0() = (u32)DIALOG_QUIT;
        return;
    }
    status_get(ctx, g_osk_status);
}
void sceUtilityOskUpdate(CpuContext& ctx) {
    if (g_osk_status == DIALOG_VISIBLE) osk_collect();
    ctx.v0() = 0;
}
void sceUtilityOskShutdownStart(CpuContext& ctx) { status_shutdown(ctx, g_osk_status); }

void sceUtilityNetconfInitStart(CpuContext& ctx) {
    const u32 block = ctx.a0();
    const i32 action = (i32)rd32(block + NETCONF_ACTION);
    log_printf("netconf: action %d", action);
    apctl_connect(action);
    wr32(block + DLG_RESULT, 0);
    g_netconf_status = DIALOG_INIT;
    ctx.v0() = 0;
}
void sceUtilityNetconfGetStatus(CpuContext& ctx) { status_get(ctx, g_netconf_status); }

i32& utility_netconf_status() { return g_netconf_status; }

void utility_dialogs_reset() {
    g_savedata_status = g_msg_status = g_osk_status = g_netconf_status = DIALOG_NONE;
    g_osk_block = 0;
    g_osk_requested = false;
}
