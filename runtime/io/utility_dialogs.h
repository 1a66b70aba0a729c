// sceUtility's four dialogs (saves, messages, text entry, network set-up). Nothing is drawn;
// every dialog walks through the status values the game polls for
// (1 initialising, 2 visible, 3 quitting, 4 finished, 0 none) that the game polls.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

enum : i32 {
    DIALOG_NONE = 0,
    DIALOG_INIT = 1,
    DIALOG_VISIBLE = 2,
    DIALOG_QUIT = 3,
    DIALOG_FINISHED = 4,
};

// Save-data results written into the block's result field.
constexpr u32 SAVEDATA_ERR_LOAD_NO_FILE = 0x80110307u;
constexpr u32 SAVEDATA_ERR_SAVE_FAILED = 0x80110385u;

// System-function handlers (registered by utility_register, in this order).
void sceUtilitySavedataInitStart(CpuContext& ctx);
void sceUtilitySavedataGetStatus(CpuContext& ctx);
void sceUtilitySavedataUpdate(CpuContext& ctx);
void sceUtilitySavedataShutdownStart(CpuContext& ctx);
void sceUtilityMsgDialogInitStart(CpuContext& ctx);
void sceUtilityMsgDialogGetStatus(CpuContext& ctx);
void sceUtilityMsgDialogUpdate(CpuContext& ctx);
void sceUtilityMsgDialogShutdownStart(CpuContext& ctx);
void sceUtilityOskInitStart(CpuContext& ctx);
void sceUtilityOskGetStatus(CpuContext& ctx);
void sceUtilityOskUpdate(CpuContext& ctx);
void sceUtilityOskShutdownStart(CpuContext& ctx);
void sceUtilityNetconfInitStart(CpuContext& ctx);
void sceUtilityNetconfGetStatus(CpuContext& ctx);

// The network-configuration dialog's status word; its Update (2 -> 3) and ShutdownStart (-> 4)
// live with the other utility functions and change it through this reference.
i32& utility_netconf_status();

// Writes the keyboard outcome (confirmed: the 8-bit text; cancelled: the initial text) into
// the current keyboard block.
void osk_write_result(bool confirmed, const char* text);

// Back to the start state: every status 0, no keyboard block (tests).
void utility_dialogs_reset();
