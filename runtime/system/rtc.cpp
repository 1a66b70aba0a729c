// sceRtc and the kernel's libc time functions. Dates follow the Gregorian rules extended back to
// year 1. Day counts go through 400-year cycles that begin on 1 March of year 0, which puts
// 29 February last in each shifted year.
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"
#include "runtime/kernel/kernel.h"
#include "runtime/system/sysmodules.h"

namespace {
constexpr i64 DAYS_0001_TO_1970 = 719162;

i64 floor_div(i64 a, i64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to the given date (month 1..12, any day).
i64 days_from_civil(i64 y, i64 m, i64 d) {
    y -= m <= 2;
    const i64 era = floor_div(y, 400);
    const i64 yoe = y - era * 400;                                  // 0..399
    const i64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // 0..365 for a valid day
    const i64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;          // 0..146096
    return era * 146097 + doe - 719468;
}

// Date of the day `z` days after 1970-01-01.
void civil_from_days(i64 z, i64& y, u32& m, u32& d) {
    z += 719468;
    const i64 era = floor_div(z, 146097);
    const i64 doe = z - era * 146097;
    const i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const i64 mp = (5 * doy + 2) / 153;
    d = (u32)(doy - (153 * mp + 2) / 5 + 1);
    m = (u32)(mp < 10 ? mp + 3 : mp - 9);
    y += m <= 2;
}

void write_date(u32 addr, const RtcDate& dt) {
    wr16(addr + RTC_YEAR, dt.year);
    wr16(addr + RTC_MONTH, dt.month);
    wr16(addr + RTC_DAY, dt.day);
    wr16(addr + RTC_HOUR, dt.hour);
    wr16(addr + RTC_MINUTE, dt.minute);
    wr16(addr + RTC_SECOND, dt.second);
    wr32(addr + RTC_MICROSECOND, dt.microsecond);
}

RtcDate read_date(u32 addr) {
    return RtcDate{rd16(addr + RTC_YEAR), rd16(addr + RTC_MONTH), rd16(addr + RTC_DAY), rd16(addr + RTC_HOUR),
                   rd16(addr + RTC_MINUTE), rd16(addr + RTC_SECOND), rd32(addr + RTC_MICROSECOND)};
}

void write_u64(u32 addr, u64 v) {
    wr32(addr, (u32)v);
    wr32(addr + 4, (u32)(v >> 32));
}
}  // namespace

RtcDate rtc_date_of_tick(u64 tick) {
    i64 y;
    u32 m, d;
    civil_from_days((i64)(tick / RTC_TICKS_PER_DAY) - DAYS_0001_TO_1970, y, m, d);
    const u64 s = (tick / 1000000) % 86400;
    return RtcDate{(u16)y, (u16)m, (u16)d, (u16)(s / 3600), (u16)(s / 60 % 60), (u16)(s % 60),
                   (u32)(tick % 1000000)};
}

u64 rtc_tick_of_date(const RtcDate& dt) {
    // A month outside 1..12 counts on into the following (or back into the previous) years.
    const i64 months = (i64)dt.month - 1;
    const i64 y = (i64)dt.year + floor_div(months, 12);
    const i64 m = months - floor_div(months, 12) * 12 + 1;
    const i64 days = days_from_civil(y, m, dt.day) + DAYS_0001_TO_1970;
    const i64 seconds = days * 86400 + (i64)dt.hour * 3600 + (i64)dt.minute * 60 + dt.second;
    return (u64)seconds * 1000000u + dt.microsecond;
}

u64 rtc_current_tick() { return host_wall_us() + RTC_TICKS_TO_1970; }

void sceRtcGetCurrentTick(CpuContext& ctx) {
    write_u64(ctx.a0(), rtc_current_tick());
    ctx.v0() = 0;
}

void sceRtcGetCurrentClock(CpuContext& ctx) {
    const i64 zone_minutes = (i32)ctx.a1();
    write_date(ctx.a0(), rtc_date_of_tick(rtc_current_tick() + (u64)(zone_minutes * 60000000)));
    ctx.v0() = 0;
}

// The PSP's local time is taken as UTC here: no zone offset is applied.
void sceRtcGetCurrentClockLocalTime(CpuContext& ctx) {
    write_date(ctx.a0(), rtc_date_of_tick(rtc_current_tick()));
    ctx.v0() = 0;
}

void sceRtcGetTick(CpuContext& ctx) {
    write_u64(ctx.a1(), rtc_tick_of_date(read_date(ctx.a0())));
    ctx.v0() = 0;
}

void sceRtcGetTickResolution(CpuContext& ctx) { ctx.v0() = 1000000; }

void sceKernelLibcTime(CpuContext& ctx) {
    const u32 t = (u32)(host_wall_us() / 1000000);
    if (ctx.a0() != 0) wr32(ctx.a0(), t);
    ctx.v0() = t;
}

void sceKernelLibcClock(CpuContext& ctx) { ctx.v0() = (u32)kernel_clock_us(); }

void sceKernelLibcGettimeofday(CpuContext& ctx) {
    if (ctx.a0() != 0) {
        const u64 now = host_wall_us();
        wr32(ctx.a0(), (u32)(now / 1000000));
        wr32(ctx.a0() + 4, (u32)(now % 1000000));
    }
    ctx.v0() = 0;
}
