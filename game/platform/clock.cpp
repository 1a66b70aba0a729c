// The clock services behind the engine's clock module: local date and time from the RTC, the
// free-running microsecond counter, elapsed-time arithmetic against a stored mark, and the
// float constants of the clock. A few empty hooks complete the set the engine calls.
#include "game/toolkit/entry_rule_form.h"
#include "game/platform/platform.h"
#include "game/engine/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
u32 now_us(CpuContext& ctx) { return gsyscall<sys::sceKernelGetSystemTimeLow>(ctx); }

// The game's wrap rule: after the counter wraps the result comes out one short, and callers
// depend on nothing finer than that.
u32 elapsed(u32 start, u32 end) { return end >= start ? end - start : (0xFFFFFFFFu - start) + end; }
}  // namespace

GUEST_FUNCTION(clock_local_time, 0x08936C34) {
    GuestFrame frame(ctx, rtc_time::size);
    const u32 block = frame.at(0);
    if ((i32)gsyscall<sys::sceRtcGetCurrentClockLocalTime>(ctx, block) < 0) return;
    const u32 rec = entry::clock_date_time;
    set(rec, date_time::year, get(block, rtc_time::year));
    // Only the low byte of each later field is kept.
    set(rec, date_time::month0, (u8)(get(block, rtc_time::month) - 1));
    set(rec, date_time::day0, (u8)(get(block, rtc_time::day) - 1));
    set(rec, date_time::hour, (u8)get(block, rtc_time::hour));
    set(rec, date_time::minute, (u8)get(block, rtc_time::minute));
    set(rec, date_time::second, (u8)get(block, rtc_time::second));
    set(rec, date_time::weekday, (u8)gcall<entry::datetime_weekday>(ctx, rec));
}

GUEST_FUNCTION(clock_bias_minutes, 0x08936CA8) { ctx.v0() = 0; }
GUEST_FUNCTION(clock_seconds_hook, 0x08936CB0) {}
GUEST_FUNCTION(clock_init_hook, 0x08936D18) {}
GUEST_FUNCTION(clock_shutdown_hook, 0x08936D44) {}

// One body for both copies (the clock's and the sound update's).
GUEST_FUNCTION_ENTRY_UNKNOWN(clock_now_us) { ctx.v0() = now_us(ctx); }

// Both mark readers read the counter first and hand it to the difference last.
GUEST_ENTRY_RULE(clock_elapsed_us, call clock_lap_us -1, call clock_since_mark_us -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(clock_elapsed_us) { ctx.v0() = elapsed(ctx.a0(), ctx.a1()); }

GUEST_FUNCTION_ENTRY_UNKNOWN(clock_elapsed_since_us) {
    const u32 start = ctx.a0();
    const u32 now = now_us(ctx);
    ctx.v0() = gcall<entry::clock_elapsed_us>(ctx, start, now);
}

GUEST_FUNCTION(clock_mark, 0x08936D20) {
    const u32 t = now_us(ctx);
    entry::clock_mark_us.set(t);
    ctx.v0() = t;
}

GUEST_FUNCTION(clock_lap_us, 0x08936D68) {
    const u32 t = now_us(ctx);
    const u32 lap = gcall<entry::clock_elapsed_us>(ctx, entry::clock_mark_us.get(), t);
    entry::clock_mark_us.set(t);
    ctx.v0() = lap;
}

GUEST_FUNCTION(clock_since_mark_us, 0x08936DA8) {
    const u32 now = now_us(ctx);
    ctx.v0() = gcall<entry::clock_elapsed_us>(ctx, entry::clock_mark_us.get(), now);
}

// Counter units to clock units: the top bit is added back as a float constant, since the
// conversion itself is signed.
GUEST_FUNCTION_ENTRY_UNKNOWN(clock_us_to_units) {
    const u32 x = ctx.a0();
    float f = u32_to_f32(x & 0x7FFFFFFFu);
    if (x & 0x80000000u) f += entry::clock_top_bit_value.get();
    ctx.setf(0, f * entry::clock_units_per_us.get());
}

GUEST_FUNCTION(clock_constant_a, 0x08936DD4) { ctx.setf(0, entry::clock_value_a.get()); }
GUEST_FUNCTION(clock_constant_b, 0x08936DE0) { ctx.setf(0, entry::clock_value_b.get()); }
