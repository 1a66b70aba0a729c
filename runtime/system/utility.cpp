// sceUtility module loading and system parameters, the language query, the network-
// configuration dialog's update and shutdown, and the registration of every utility-level
// system function in its fixed order.
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/io/utility_dialogs.h"
#include "runtime/shell/settings.h"
#include "runtime/system/sysmodules.h"

namespace {
// System parameter ids answered with 1: ad hoc channel, language, confirm button.
bool param_is_one(u32 id) { return id == 2 || id == 8 || id == 9; }
}  // namespace

// The module id is never read and no record of loaded modules is kept, so loading one twice, or
// unloading one that was not loaded, also answers 0.
void sceUtilityLoadModule(CpuContext& ctx) { ctx.v0() = 0; }
void sceUtilityUnloadModule(CpuContext& ctx) { ctx.v0() = 0; }

void sceUtilityGetSystemParamInt(CpuContext& ctx) {
    // The value goes out through the pointer in a1, while v0 carries only the status. An id that
    // param_is_one does not list still succeeds and reads as 0, so id 8 stores 1 and id 5 stores
    // 0.
    wr32(ctx.a1(), param_is_one(ctx.a0()) ? 1u : 0u);
    ctx.v0() = 0;
}

// Every string parameter is the nickname, cut to the buffer.
void sceUtilityGetSystemParamString(CpuContext& ctx) {
    const u32 size = ctx.a2();
    // With a size of 0, the unsigned size - 1 below would wrap to 0xFFFFFFFF and the cut would no
    // longer limit the copy.
    if (size != 0) {
        const char* nick = settings_nickname();
        std::size_t n = std::strlen(nick);
        // One byte stays reserved for the terminator: a 6-character nickname and a size of 4 give
        // n = 3, so three characters and a zero fill the buffer exactly.
        if (n > size - 1) n = size - 1;
        const char zero = 0;
        const u32 written = guest_write_bytes(ctx.a1(), nick, (u32)n);
        // The terminator goes in only after the whole text was stored; after a short write nothing
        // more is written.
        if (written == n) guest_write_bytes(ctx.a1() + (u32)n, &zero, 1);
    }
    // A cut text, a size of 0 and a short write all answer 0 as well.
    ctx.v0() = 0;
}

void sceUtilityNetconfUpdate(CpuContext& ctx) {
    // This has to be a reference: the assignment below must reach the stored status, not a local
    // copy.
    i32& status = utility_netconf_status();
    // The first update that finds the dialog visible ends it. Other states stay as they are, so
    // repeated updates change nothing more.
    if (status == DIALOG_VISIBLE) status = DIALOG_QUIT;
    ctx.v0() = 0;
}

void sceUtilityNetconfShutdownStart(CpuContext& ctx) {
    // Set from any state, so a shutdown finishes the dialog even if no update ran first.
    utility_netconf_status() = DIALOG_FINISHED;
    ctx.v0() = 0;
}

// The game passes the language and button values it read; nothing is stored.
void sceImposeGetLanguageMode(CpuContext& ctx) { ctx.v0() = 0; }

void utility_register() {
    hle_register_name("sceUtilityLoadModule", sceUtilityLoadModule);
    hle_register_name("sceUtilityUnloadModule", sceUtilityUnloadModule);

    hle_register_name("sceUtilitySavedataInitStart", sceUtilitySavedataInitStart);
    hle_register_name("sceUtilitySavedataGetStatus", sceUtilitySavedataGetStatus);
    hle_register_name("sceUtilitySavedataUpdate", sceUtilitySavedataUpdate);
    hle_register_name("sceUtilitySavedataShutdownStart", sceUtilitySavedataShutdownStart);
    hle_register_name("sceUtilityMsgDialogInitStart", sceUtilityMsgDialogInitStart);
    hle_register_name("sceUtilityMsgDialogGetStatus", sceUtilityMsgDialogGetStatus);
    hle_register_name("sceUtilityMsgDialogUpdate", sceUtilityMsgDialogUpdate);
    hle_register_name("sceUtilityMsgDialogShutdownStart", sceUtilityMsgDialogShutdownStart);
    hle_register_name("sceUtilityOskInitStart", sceUtilityOskInitStart);
    hle_register_name("sceUtilityOskGetStatus", sceUtilityOskGetStatus);
    hle_register_name("sceUtilityOskUpdate", sceUtilityOskUpdate);
    hle_register_name("sceUtilityOskShutdownStart", sceUtilityOskShutdownStart);
    hle_register_name("sceUtilityNetconfInitStart", sceUtilityNetconfInitStart);
    hle_register_name("sceUtilityNetconfGetStatus", sceUtilityNetconfGetStatus);
    // Update and ShutdownStart are the two dialog handlers defined in this file; both work on the
    // status behind utility_netconf_status().
    hle_register_name("sceUtilityNetconfUpdate", sceUtilityNetconfUpdate);
    hle_register_name("sceUtilityNetconfShutdownStart", sceUtilityNetconfShutdownStart);

    hle_register_name("sceUtilityGetSystemParamInt", sceUtilityGetSystemParamInt);
    hle_register_name("sceUtilityGetSystemParamString", sceUtilityGetSystemParamString);
    // Registered by explicit NID, since the number the game imports cannot be derived from the
    // name.
    hle_register(NID_IMPOSE_GET_LANGUAGE_MODE, "sceImposeGetLanguageMode", sceImposeGetLanguageMode);
    hle_register_name("scePowerRegisterCallback", scePowerRegisterCallback);
    hle_register_name("scePowerUnregisterCallback", scePowerUnregisterCallback);
    hle_register_name("scePowerSetClockFrequency", scePowerSetClockFrequency);

    hle_register_name("sceUmdActivate", sceUmdActivate);
    // Both waits return at once instead of suspending the caller, which fits sceUmdGetDriveStat's
    // constant 0x02 | 0x10 | 0x20 = 0x32.
    hle_register_name("sceUmdWaitDriveStat", sceUmdWaitDriveStat);
    hle_register_name("sceUmdWaitDriveStatCB", sceUmdWaitDriveStatCB);
    hle_register_name("sceUmdRegisterUMDCallBack", sceUmdRegisterUMDCallBack);
    hle_register_name("sceUmdUnRegisterUMDCallBack", sceUmdUnRegisterUMDCallBack);
    hle_register_name("sceUmdGetErrorStat", sceUmdGetErrorStat);
    hle_register_name("sceUmdCheckMedium", sceUmdCheckMedium);
    hle_register_name("sceUmdGetDriveStat", sceUmdGetDriveStat);

    hle_register_name("sceKernelPowerTick", sceKernelPowerTick);
    hle_register_name("sceKernelVolatileMemLock", sceKernelVolatileMemLock);
    hle_register_name("sceKernelVolatileMemUnlock", sceKernelVolatileMemUnlock);

    // Time bases differ: sceRtc ticks are microseconds from year 1, while libc time and
    // gettimeofday count from 1970. The libc clock reads the kernel clock cut to 32 bits, which
    // wraps about every 71.6 minutes.
    hle_register_name("sceRtcGetCurrentTick", sceRtcGetCurrentTick);
    hle_register_name("sceRtcGetCurrentClock", sceRtcGetCurrentClock);
    hle_register_name("sceRtcGetCurrentClockLocalTime", sceRtcGetCurrentClockLocalTime);
    hle_register_name("sceRtcGetTick", sceRtcGetTick);
    hle_register_name("sceRtcGetTickResolution", sceRtcGetTickResolution);
    hle_register_name("sceKernelLibcTime", sceKernelLibcTime);
    hle_register_name("sceKernelLibcClock", sceKernelLibcClock);
    hle_register_name("sceKernelLibcGettimeofday", sceKernelLibcGettimeofday);

    hle_register_name("sceKernelDcacheWritebackAll", sceKernelDcacheWritebackAll);
    hle_register_name("sceKernelDcacheWritebackInvalidateAll", sceKernelDcacheWritebackInvalidateAll);
    hle_register_name("sceKernelDcacheInvalidateRange", sceKernelDcacheInvalidateRange);
    hle_register_name("sceKernelDcacheWritebackRange", sceKernelDcacheWritebackRange);
    hle_register_name("sceKernelSetGPO", sceKernelSetGPO);

    // Because later registrations win, this function must run before the network module registers,
    // or the placeholders would replace the real initialisers. sceNetTerm shares the same handler.
    hle_register_name("sceNetInit", net_init_placeholder);
    hle_register_name("sceNetTerm", net_init_placeholder);
    hle_register_name("sceWlanGetSwitchState", sceWlanGetSwitchState);
    hle_register_name("sceNetAdhocctlInit", net_init_placeholder);
    hle_register_name("sceNetAdhocInit", net_init_placeholder);
    hle_register_name("sceNetInetInit", net_init_placeholder);
    hle_register_name("sceNetApctlInit", net_init_placeholder);
    hle_register_name("sceNetResolverInit", net_init_placeholder);
}
