// Small system modules gathered in one place: utility modules and system parameters, language,
// power, the UMD drive, volatile memory, the clock (sceRtc plus the kernel's libc time calls),
// cache flushes, the GPO and WLAN switches, the network set-up dialog's update/shutdown pair,
// and stand-ins for the network modules' init calls.
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

// NID under which the game imports the language query (not the SHA-1 of its name).
constexpr u32 NID_IMPOSE_GET_LANGUAGE_MODE = 0x36AA6E91u;

// Volatile memory: always granted, never held.
constexpr u32 VOLATILE_MEM_START = 0x08400000u;
constexpr u32 VOLATILE_MEM_SIZE = 0x00400000u;

// UMD drive status: present, ready and readable.
constexpr u32 UMD_STAT_PRESENT = 0x02, UMD_STAT_READY = 0x10, UMD_STAT_READABLE = 0x20;

// ---- Real-time clock ------------------------------------------------------------------------
// Ticks are microseconds counted from midnight UTC on 1 January of year 1 (Gregorian rules).
constexpr u64 RTC_TICKS_TO_1970 = 62135596800000000ull;
constexpr u64 RTC_TICKS_PER_DAY = 86400000000ull;

// The 16-byte guest record holding a calendar date and time of day.
constexpr u32 RTC_YEAR = 0, RTC_MONTH = 2, RTC_DAY = 4, RTC_HOUR = 6, RTC_MINUTE = 8, RTC_SECOND = 10,
              RTC_MICROSECOND = 12, RTC_DATE_SIZE = 16;

struct RtcDate {
    u16 year, month, day, hour, minute, second;
    u32 microsecond;
};
RtcDate rtc_date_of_tick(u64 tick);
// No field is checked: months outside 1..12 and days past the month's end count on.
u64 rtc_tick_of_date(const RtcDate& d);
u64 rtc_current_tick();  // host wall clock as a tick

// ---- System-function handlers ---------------------------------------------------------------
void sceUtilityLoadModule(CpuContext& ctx);
void sceUtilityUnloadModule(CpuContext& ctx);
void sceUtilityGetSystemParamInt(CpuContext& ctx);
void sceUtilityGetSystemParamString(CpuContext& ctx);
void sceUtilityNetconfUpdate(CpuContext& ctx);
void sceUtilityNetconfShutdownStart(CpuContext& ctx);
void sceImposeGetLanguageMode(CpuContext& ctx);

void scePowerRegisterCallback(CpuContext& ctx);
void scePowerUnregisterCallback(CpuContext& ctx);
void scePowerSetClockFrequency(CpuContext& ctx);
void sceKernelPowerTick(CpuContext& ctx);
void sceKernelVolatileMemLock(CpuContext& ctx);
void sceKernelVolatileMemUnlock(CpuContext& ctx);

void sceUmdActivate(CpuContext& ctx);
void sceUmdWaitDriveStat(CpuContext& ctx);
void sceUmdWaitDriveStatCB(CpuContext& ctx);
void sceUmdRegisterUMDCallBack(CpuContext& ctx);
void sceUmdUnRegisterUMDCallBack(CpuContext& ctx);
void sceUmdGetErrorStat(CpuContext& ctx);
void sceUmdCheckMedium(CpuContext& ctx);
void sceUmdGetDriveStat(CpuContext& ctx);

void sceRtcGetCurrentTick(CpuContext& ctx);
void sceRtcGetCurrentClock(CpuContext& ctx);
void sceRtcGetCurrentClockLocalTime(CpuContext& ctx);
void sceRtcGetTick(CpuContext& ctx);
void sceRtcGetTickResolution(CpuContext& ctx);
void sceKernelLibcTime(CpuContext& ctx);
void sceKernelLibcClock(CpuContext& ctx);
void sceKernelLibcGettimeofday(CpuContext& ctx);

void sceKernelDcacheWritebackAll(CpuContext& ctx);
void sceKernelDcacheWritebackInvalidateAll(CpuContext& ctx);
void sceKernelDcacheInvalidateRange(CpuContext& ctx);
void sceKernelDcacheWritebackRange(CpuContext& ctx);
void sceKernelSetGPO(CpuContext& ctx);
void sceWlanGetSwitchState(CpuContext& ctx);
// Answers 0; the network module registers the real initialisers later, and those win.
void net_init_placeholder(CpuContext& ctx);
