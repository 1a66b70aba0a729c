// scePower, the suspend library's power tick and volatile memory, and sceUmdUser: constants.
// The disc always reports present and ready, no power callback ever fires, and taking the
// volatile memory lock always succeeds without anything being held.
#include "runtime/core/guest_memory.h"
#include "runtime/system/sysmodules.h"

void scePowerRegisterCallback(CpuContext& ctx) { ctx.v0() = 0; }
void scePowerUnregisterCallback(CpuContext& ctx) { ctx.v0() = 0; }
void scePowerSetClockFrequency(CpuContext& ctx) { ctx.v0() = 0; }
void sceKernelPowerTick(CpuContext& ctx) { ctx.v0() = 0; }

void sceKernelVolatileMemLock(CpuContext& ctx) {
    if (ctx.a1() != 0) wr32(ctx.a1(), VOLATILE_MEM_START);
    if (ctx.a2() != 0) wr32(ctx.a2(), VOLATILE_MEM_SIZE);
    ctx.v0() = 0;
}
void sceKernelVolatileMemUnlock(CpuContext& ctx) { ctx.v0() = 0; }

void sceUmdActivate(CpuContext& ctx) { ctx.v0() = 0; }
void sceUmdWaitDriveStat(CpuContext& ctx) { ctx.v0() = 0; }
void sceUmdWaitDriveStatCB(CpuContext& ctx) { ctx.v0() = 0; }
void sceUmdRegisterUMDCallBack(CpuContext& ctx) { ctx.v0() = 0; }
void sceUmdUnRegisterUMDCallBack(CpuContext& ctx) { ctx.v0() = 0; }
void sceUmdGetErrorStat(CpuContext& ctx) { ctx.v0() = 0; }
void sceUmdCheckMedium(CpuContext& ctx) { ctx.v0() = 1; }
void sceUmdGetDriveStat(CpuContext& ctx) { ctx.v0() = UMD_STAT_PRESENT | UMD_STAT_READY | UMD_STAT_READABLE; }
