// The small system modules: real-time clock, libc time, system parameters, power, UMD,
// volatile memory, the network-configuration status, and the registration of the display,
// audio and utility functions.
#include <gtest/gtest.h>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/io/utility_dialogs.h"
#include "runtime/kernel/kernel.h"
#include "runtime/shell/settings.h"
#include "runtime/system/sysmodules.h"
#include "tests/support/stub_table.h"
#include "tests/system/system_fixture.h"

namespace system_sysmodules_test {
namespace {

namespace {
// Drives the handlers directly: call_handler puts the arguments in a0..a3, presets v0 to
// 0xDEADBEEF and returns v0, so a handler that leaves its result unset is noticed. Answers that
// come back through guest memory are read at BUF with the helpers of this class. Expected values
// are fixed numbers, the C library's calendar, or clock readings taken before and after a call.
// The last test takes the import route instead: it installs stubs, runs the registrars, resolves,
// and dispatches by stub index.
class SysModulesTest : public SystemFixture {
protected:
    static constexpr u32 BUF = 0x08A00000;
    // Stores the fields unchecked, so a month of 13 or a day of 32 reaches the handler as it
    // stands. The first six fields are 16 bits wide, the microsecond 32.
    void put_date(u32 addr, const RtcDate& d) {
        wr16(addr + RTC_YEAR, d.year);
        wr16(addr + RTC_MONTH, d.month);
        wr16(addr + RTC_DAY, d.day);
        wr16(addr + RTC_HOUR, d.hour);
        wr16(addr + RTC_MINUTE, d.minute);
        wr16(addr + RTC_SECOND, d.second);
        wr32(addr + RTC_MICROSECOND, d.microsecond);
    }
    RtcDate get_date(u32 addr) {
        return RtcDate{rd16(addr + RTC_YEAR),   rd16(addr + RTC_MONTH),  rd16(addr + RTC_DAY),
                       rd16(addr + RTC_HOUR),   rd16(addr + RTC_MINUTE), rd16(addr + RTC_SECOND),
                       rd32(addr + RTC_MICROSECOND)};
    }
    // Low word first. The high word is widened before the shift, because shifting a 32-bit value
    // by 32 is undefined.
    u64 get_u64(u32 addr) { return (u64)rd32(addr) | (u64)rd32(addr + 4) << 32; }
};

// Compares field by field, so two out-of-range spellings of one day, such as month 13 of 1999 and
// month 1 of 2000, count as different.
bool same_date(const RtcDate& a, const RtcDate& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second && a.microsecond == b.microsecond;
}
}  // namespace

TEST_F(SysModulesTest, RtcTicksOfKnownDates) {
    // Ticks are microseconds since 0001-01-01 00:00. The fifth case is one day (86400 s) plus
    // 1:02:03 (3723 s) plus 4 us. From 2000-01-01 to 2000-03-01 the ticks grow by 5184000 s, which
    // is 60 days, so February 2000 has 29.
    struct Case {
        RtcDate date;
        u64 tick;
    } cases[] = {
        {{1970, 1, 1, 0, 0, 0, 0}, 62135596800000000ull},
        {{1, 1, 1, 0, 0, 0, 0}, 0},
        {{2000, 3, 1, 0, 0, 0, 0}, 63087465600000000ull},
        {{2000, 2, 29, 23, 59, 59, 999999}, 63087465600000000ull - 1},
        {{1, 1, 2, 1, 2, 3, 4}, 86400000000ull + 3723000004ull},
        // Fields out of range count on arithmetically.
        {{1999, 13, 1, 0, 0, 0, 0}, 63082281600000000ull},   // = 2000-01-01
        {{2000, 1, 32, 0, 0, 0, 0}, 63084960000000000ull},   // = 2000-02-01
        {{2000, 1, 1, 25, 0, 0, 0}, 63082281600000000ull + 90000000000ull},
        {{2000, 0, 1, 0, 0, 0, 0}, 63082281600000000ull - 31 * 86400000000ull},  // = 1999-12-01
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rtc_tick_of_date(c.date), c.tick) << c.date.year << "-" << c.date.month << "-" << c.date.day;
        // The same case again through guest memory: the date is read at BUF and the 64-bit tick
        // written 0x100 bytes further on, clear of the input.
        put_date(BUF, c.date);
        EXPECT_EQ(call_handler(sceRtcGetTick, BUF, BUF + 0x100), 0u);
        EXPECT_EQ(get_u64(BUF + 0x100), c.tick);
    }
    // The last microsecond of a leap day: an error of one in the day count or the leap rule would
    // show as March 1 or February 28.
    const RtcDate d = rtc_date_of_tick(63087465600000000ull - 1);
    EXPECT_TRUE(same_date(d, RtcDate{2000, 2, 29, 23, 59, 59, 999999}));
}

// The calendar agrees with the C library's (proleptic Gregorian) for years 1 to 9999, and the
// two conversions are exact inverses.
TEST_F(SysModulesTest, RtcCalendarMatchesTheCLibraryAndRoundTrips) {
    // Multiplied by 86400 s, these 719162 days give the 62135596800 s of the 1970 case in the
    // previous test.
    const i64 first = -719162;  // 0001-01-01 in days since 1970
    const i64 last = 2932896;   // 9999-12-31
    u32 checked = 0;
    // A step of 13 days visits 280928 of the 3652059 days and lands on varying days of the month.
    for (i64 day = first; day <= last; day += 13) {
        const u64 n = (u64)(day - first);
        // Scatters the time of day while keeping it below 24 hours, so the tick stays within day
        // n. For n = 13: 13 * 7919 = 102947, modulo 86400 is 16547 s, or 04:35:47, plus 13 us.
        const u64 us_of_day = (n * 7919 % 86400) * 1000000u + n % 1000000;
        const u64 tick = n * RTC_TICKS_PER_DAY + us_of_day;
        const RtcDate d = rtc_date_of_tick(tick);
        // Negative for days before 1970, down to about -62 billion seconds, so time_t has to be 64
        // bits wide here. The microseconds are dropped, as gmtime_r has no field for them.
        const time_t secs = (time_t)(day * 86400 + (i64)(us_of_day / 1000000));
        struct tm tm_utc;
        ASSERT_NE(gmtime_r(&secs, &tm_utc), nullptr);
        // The C library counts years from 1900 and months from 0. ASSERT ends the test at the
        // first wrong day instead of reporting hundreds of thousands.
        ASSERT_EQ(d.year, tm_utc.tm_year + 1900) << day;
        ASSERT_EQ(d.month, tm_utc.tm_mon + 1) << day;
        ASSERT_EQ(d.day, tm_utc.tm_mday) << day;
        ASSERT_EQ(d.hour, tm_utc.tm_hour) << day;
        ASSERT_EQ(d.minute, tm_utc.tm_min) << day;
        ASSERT_EQ(d.second, tm_utc.tm_sec) << day;
        ASSERT_EQ(d.microsecond, (u32)(us_of_day % 1000000)) << day;
        ASSERT_EQ(rtc_tick_of_date(d), tick) << day;
        ++checked;
    }
    // Fails if the loop ends early or never runs, which the checks inside it could not show.
    EXPECT_GT(checked, 280000u);
}

TEST_F(SysModulesTest, RtcCurrentTimeHandlers) {
    // Taken before the call and compared again after it, so the handler's tick has to lie between
    // two readings of the host clock, both shifted from 1970 to year 1.
    const u64 before = host_wall_us() + RTC_TICKS_TO_1970;
    EXPECT_EQ(call_handler(sceRtcGetCurrentTick, BUF), 0u);
    const u64 tick = get_u64(BUF);
    EXPECT_GE(tick, before);
    EXPECT_LE(tick, host_wall_us() + RTC_TICKS_TO_1970);

    // A zone of +60 minutes shows an hour later than the local (UTC) clock.
    EXPECT_EQ(call_handler(sceRtcGetCurrentClockLocalTime, BUF), 0u);
    const u64 local = rtc_tick_of_date(get_date(BUF));
    EXPECT_EQ(call_handler(sceRtcGetCurrentClock, BUF, 60), 0u);
    const u64 plus60 = rtc_tick_of_date(get_date(BUF));
    // The zone offset travels as an unsigned register value, 0xFFFFFFA6, which the handler must
    // read back as minus 90 minutes.
    EXPECT_EQ(call_handler(sceRtcGetCurrentClock, BUF, (u32)-90), 0u);
    const u64 minus90 = rtc_tick_of_date(get_date(BUF));
    const u64 hour = 3600000000ull;
    // The differences are unsigned: a clock that moved the wrong way would wrap to a huge number
    // and fail the upper bound.
    EXPECT_GE(plus60 - local, hour);
    EXPECT_LT(plus60 - local, hour + 60000000ull);  // generous: the calls are moments apart
    // This clock is read after the local one, so the time between the calls shortens the gap: 90
    // minutes at most, with up to one minute allowed for the calls.
    EXPECT_LE(local - minus90, 90 * 60000000ull);
    EXPECT_GT(local - minus90, 89 * 60000000ull);
    EXPECT_GE(local, before);

    EXPECT_EQ(call_handler(sceRtcGetTickResolution), 1000000u);
}

TEST_F(SysModulesTest, LibcTimeFunctions) {
    const u32 t0 = (u32)(host_wall_us() / 1000000);
    wr32(BUF, 0);
    const u32 t = call_handler(sceKernelLibcTime, BUF);
    EXPECT_GE(t, t0);
    EXPECT_LE(t, t0 + 5);
    EXPECT_EQ(rd32(BUF), t);
    // Guest address 0 is writable here, so a marker placed there reveals a handler that stores
    // through a zero pointer.
    wr32(0, 0x12345678);
    EXPECT_GE(call_handler(sceKernelLibcTime, 0), t);
    EXPECT_EQ(rd32(0), 0x12345678u);  // no address: nothing written

    EXPECT_EQ(call_handler(sceKernelLibcGettimeofday, BUF, 0), 0u);
    EXPECT_GE(rd32(BUF), t0);
    EXPECT_LT(rd32(BUF + 4), 1000000u);
    EXPECT_EQ(call_handler(sceKernelLibcGettimeofday, 0, 0), 0u);

    // The handler returns 32 bits, so both bounds are cut to their low words. The comparison
    // assumes the kernel clock does not pass a multiple of 2^32 us, about 71 minutes, between the
    // readings.
    const u64 k0 = kernel_clock_us();
    const u32 c = call_handler(sceKernelLibcClock);
    EXPECT_GE(c, (u32)k0);
    EXPECT_LE(c, (u32)kernel_clock_us());
}

TEST_F(SysModulesTest, SystemParameters) {
    for (u32 id = 0; id < 16; ++id) {
        // Filled with ones first, so an expected 0 proves that the handler wrote it.
        wr32(BUF, 0xFFFFFFFF);
        EXPECT_EQ(call_handler(sceUtilityGetSystemParamInt, id, BUF), 0u);
        EXPECT_EQ(rd32(BUF), (id == 2 || id == 8 || id == 9) ? 1u : 0u) << id;
    }

    RuntimeSettings s = settings();
    std::strcpy(s.nickname, "Player");
    // The returned object stays in a named variable until the test ends, so it outlives the calls
    // that read the nickname.
    const SettingsRestore restore = settings_set_for_test(s, key_bindings());
    // The size includes the terminator: 7 just holds "Player", 6 cuts it to "Playe", 1 leaves room
    // for the terminator alone.
    struct Case {
        u32 size;
        const char* expected;  // null: nothing written
    } cases[] = {{5, "Play"}, {64, "Player"}, {7, "Player"}, {6, "Playe"}, {1, ""}, {0, nullptr}};
    for (const Case& c : cases) {
        guest_fill(BUF, 'x', 16);
        EXPECT_EQ(call_handler(sceUtilityGetSystemParamString, 1, BUF, c.size), 0u);
        if (c.expected) {
            EXPECT_EQ(get_string(BUF), c.expected) << c.size;
            // The byte after the terminator must be untouched. With size 64 that is byte 7, so the
            // handler may not pad the rest of the buffer with zeros either.
            EXPECT_EQ(rd8(BUF + (u32)std::strlen(c.expected) + 1), 'x') << c.size;
        } else {
            EXPECT_EQ(rd8(BUF), 'x');
        }
    }
}

TEST_F(SysModulesTest, ConstantAnswers) {
    struct Case {
        const char* name;
        void (*handler)(CpuContext&);
        u32 v0;
    } cases[] = {
        {"sceUtilityLoadModule", sceUtilityLoadModule, 0},
        {"sceUtilityUnloadModule", sceUtilityUnloadModule, 0},
        {"sceImposeGetLanguageMode", sceImposeGetLanguageMode, 0},
        {"scePowerRegisterCallback", scePowerRegisterCallback, 0},
        {"scePowerUnregisterCallback", scePowerUnregisterCallback, 0},
        {"scePowerSetClockFrequency", scePowerSetClockFrequency, 0},
        {"sceUmdActivate", sceUmdActivate, 0},
        {"sceUmdWaitDriveStat", sceUmdWaitDriveStat, 0},
        {"sceUmdWaitDriveStatCB", sceUmdWaitDriveStatCB, 0},
        {"sceUmdRegisterUMDCallBack", sceUmdRegisterUMDCallBack, 0},
        {"sceUmdUnRegisterUMDCallBack", sceUmdUnRegisterUMDCallBack, 0},
        {"sceUmdGetErrorStat", sceUmdGetErrorStat, 0},
        {"sceUmdCheckMedium", sceUmdCheckMedium, 1},
        {"sceUmdGetDriveStat", sceUmdGetDriveStat, 0x32},
        {"sceKernelPowerTick", sceKernelPowerTick, 0},
        {"sceKernelVolatileMemUnlock", sceKernelVolatileMemUnlock, 0},
        {"sceKernelDcacheWritebackAll", sceKernelDcacheWritebackAll, 0},
        {"sceKernelDcacheWritebackInvalidateAll", sceKernelDcacheWritebackInvalidateAll, 0},
        {"sceKernelDcacheInvalidateRange", sceKernelDcacheInvalidateRange, 0},
        {"sceKernelDcacheWritebackRange", sceKernelDcacheWritebackRange, 0},
        {"sceKernelSetGPO", sceKernelSetGPO, 0},
        {"sceWlanGetSwitchState", sceWlanGetSwitchState, 1},
        {"sceNetInit", net_init_placeholder, 0},
    };
    // The arguments are arbitrary nonzero values that must not affect the answer. The name serves
    // the failure message; nothing is looked up by it here.
    for (const Case& c : cases) EXPECT_EQ(call_handler(c.handler, 0x11, 0x22, 0x33, 0x44), c.v0) << c.name;
}

TEST_F(SysModulesTest, VolatileMemoryIsAlwaysGranted) {
    wr32(BUF, 0);
    wr32(BUF + 4, 0);
    EXPECT_EQ(call_handler(sceKernelVolatileMemLock, 0, BUF, BUF + 4), 0u);
    // A 4 MiB block that ends at 0x08800000, below BUF.
    EXPECT_EQ(rd32(BUF), 0x08400000u);
    EXPECT_EQ(rd32(BUF + 4), 0x00400000u);
    // Zero addresses: nothing is written.
    wr32(0, 0xCAFEF00D);
    EXPECT_EQ(call_handler(sceKernelVolatileMemLock, 0, 0, 0), 0u);
    EXPECT_EQ(rd32(0), 0xCAFEF00Du);
    // With one address given and the other zero, the size must not land in the word next to the
    // block address.
    wr32(BUF + 4, 7);
    EXPECT_EQ(call_handler(sceKernelVolatileMemLock, 0, BUF, 0), 0u);
    EXPECT_EQ(rd32(BUF + 4), 7u);
}

TEST_F(SysModulesTest, NetconfUpdateAndShutdown) {
    // A reference to the module's own status, so assigning it sets the state the handler starts
    // from, and reading it shows what the handler left.
    i32& status = utility_netconf_status();
    // An update moves a visible dialog to quit and leaves the four other states tried here alone,
    // while a shutdown finishes even a dialog that was never started.
    struct Case {
        void (*handler)(CpuContext&);
        i32 before, after;
    } cases[] = {
        {sceUtilityNetconfUpdate, DIALOG_VISIBLE, DIALOG_QUIT},
        {sceUtilityNetconfUpdate, DIALOG_INIT, DIALOG_INIT},
        {sceUtilityNetconfUpdate, DIALOG_NONE, DIALOG_NONE},
        {sceUtilityNetconfUpdate, DIALOG_FINISHED, DIALOG_FINISHED},
        {sceUtilityNetconfShutdownStart, DIALOG_QUIT, DIALOG_FINISHED},
        {sceUtilityNetconfShutdownStart, DIALOG_NONE, DIALOG_FINISHED},
    };
    for (const Case& c : cases) {
        status = c.before;
        EXPECT_EQ(call_handler(c.handler, 0), 0u);
        EXPECT_EQ(status, c.after) << c.before;
    }
}

// Every function of the three registrars resolves under its name; the SAS rows answer under
// the placeholder names until the SAS module replaces them.
TEST_F(SysModulesTest, RegistrarsCoverEveryFunction) {
    // A null registered_as means that the function is registered under its own name.
    struct Row {
        const char* function;
        const char* registered_as;
    };
    std::vector<Row> rows = {
        {"sceDisplaySetMode", nullptr}, {"sceDisplaySetFrameBuf", nullptr}, {"sceDisplayGetFrameBuf", nullptr},
        {"sceDisplayWaitVblankStart", nullptr}, {"sceDisplayWaitVblankStartCB", nullptr},
        {"sceDisplayWaitVblank", nullptr}, {"sceDisplayGetVcount", nullptr}, {"sceCtrlSetSamplingCycle", nullptr},
        {"sceCtrlSetSamplingMode", nullptr}, {"sceCtrlReadBufferPositive", nullptr},
        {"sceCtrlPeekBufferPositive", nullptr}, {"sceAudioOutput2Reserve", nullptr},
        {"sceAudioOutput2Release", nullptr}, {"sceAudioOutput2OutputBlocking", nullptr},
        {"__sceSasInit", nullptr}, {"__sceSasCore", nullptr}, {"__sceSasCoreWithMix", nullptr},
        {"__sceSasGetEndFlag", nullptr}, {"__sceSasGetAllEnvelopeHeights", nullptr},
    };
    for (const char* sas : {"__sceSasSetADSR", "__sceSasRevParam", "__sceSasGetPauseFlag", "__sceSasRevType",
                            "__sceSasSetVolume", "__sceSasSetSL", "__sceSasGetEnvelopeHeight", "__sceSasSetKeyOn",
                            "__sceSasSetPause", "__sceSasSetVoice", "__sceSasSetADSRmode", "__sceSasSetKeyOff",
                            "__sceSasSetPitch", "__sceSasSetNoise", "__sceSasGetGrain", "__sceSasSetSimpleADSR",
                            "__sceSasSetGrain", "__sceSasRevEVOL", "__sceSasGetOutputmode", "__sceSasSetVoicePCM",
                            "__sceSasSetOutputmode", "__sceSasRevVON"})
        rows.push_back({sas, "__sceSas(stub)"});
    for (const char* u :
         {"sceUtilityLoadModule", "sceUtilityUnloadModule", "sceUtilitySavedataInitStart",
          "sceUtilitySavedataGetStatus", "sceUtilitySavedataUpdate", "sceUtilitySavedataShutdownStart",
          "sceUtilityMsgDialogInitStart", "sceUtilityMsgDialogGetStatus", "sceUtilityMsgDialogUpdate",
          "sceUtilityMsgDialogShutdownStart", "sceUtilityOskInitStart", "sceUtilityOskGetStatus",
          "sceUtilityOskUpdate", "sceUtilityOskShutdownStart", "sceUtilityNetconfInitStart",
          "sceUtilityNetconfGetStatus", "sceUtilityNetconfUpdate", "sceUtilityNetconfShutdownStart",
          "sceUtilityGetSystemParamInt", "sceUtilityGetSystemParamString", "scePowerRegisterCallback",
          "scePowerUnregisterCallback", "scePowerSetClockFrequency", "sceUmdActivate", "sceUmdWaitDriveStat",
          "sceUmdWaitDriveStatCB", "sceUmdRegisterUMDCallBack", "sceUmdUnRegisterUMDCallBack", "sceUmdGetErrorStat",
          "sceUmdCheckMedium", "sceUmdGetDriveStat", "sceKernelPowerTick", "sceKernelVolatileMemLock",
          "sceKernelVolatileMemUnlock", "sceRtcGetCurrentTick", "sceRtcGetCurrentClock",
          "sceRtcGetCurrentClockLocalTime", "sceRtcGetTick", "sceRtcGetTickResolution", "sceKernelLibcTime",
          "sceKernelLibcClock", "sceKernelLibcGettimeofday", "sceKernelDcacheWritebackAll",
          "sceKernelDcacheWritebackInvalidateAll", "sceKernelDcacheInvalidateRange", "sceKernelDcacheWritebackRange",
          "sceKernelSetGPO", "sceNetInit", "sceNetTerm", "sceWlanGetSwitchState", "sceNetAdhocctlInit",
          "sceNetAdhocInit", "sceNetInetInit", "sceNetApctlInit", "sceNetResolverInit"})
        rows.push_back({u, nullptr});

    // Stubs are added in row order, so index i means the same function in both lists. The language
    // query comes last, at index rows.size().
    std::vector<StubEntry> stubs;
    for (const auto& row : rows) add_stub(stubs, "M", row.function);
    // The language query is imported under its own NID.
    add_stub_nid(stubs, "sceImpose", 0x36AA6E91u);
    // 11 display and controller rows, 30 audio and SAS rows, 56 utility rows including the
    // language query: the 97 imports the log line below must report.
    ASSERT_EQ(rows.size() + 1, 11u + 30u + 56u);

    // The order matters: the stubs and all three registrations must be in place before resolving,
    // or imports would count as unimplemented. The log is cleared just before, so the summary line
    // comes from this resolve.
    hle_reset();
    install_stubs(stubs);
    display_register();
    audio_register();
    utility_register();
    log_capture_clear();
    hle_resolve_stubs();
    EXPECT_TRUE(log_contains("hle: 97 imports, 0 unimplemented (return 0)"));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_STREQ(hle_stub_name((u32)i), rows[i].registered_as ? rows[i].registered_as : rows[i].function);
    EXPECT_STREQ(hle_stub_name((u32)rows.size()), "sceImposeGetLanguageMode");

    // Through the stubs: the UMD drive state and a SAS row.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Found by name, so rows can be added or moved without changing an index here. The answer
        // must equal the one the direct call gives in ConstantAnswers.
        if (std::strcmp(rows[i].function, "sceUmdGetDriveStat") == 0) {
            hle_dispatch(ctx, (u32)i);
            EXPECT_EQ(ctx.r[R_V0], 0x32u);
        }
        if (std::strcmp(rows[i].function, "__sceSasGetEndFlag") == 0) {
            hle_dispatch(ctx, (u32)i);
            EXPECT_EQ(ctx.r[R_V0], 0xFFFFFFFFu);
        }
    }
}

}  // namespace
}  // namespace system_sysmodules_test
