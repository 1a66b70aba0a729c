// The frame clock: measures each frame against the system timer, holds the frame-rate cap by
// sleeping and then polling, and derives the per-frame time steps every subsystem reads from its globals, plus
// the network clock that follows the values peers report.
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 RATE_HISTORY_LEN = 10;
constexpr u32 SYNC_SAMPLE_LEN = 30;
constexpr u32 LOCK_SAMPLE_LEN = 3;

float rate_history_at(u32 i) { return rdf(entry::rate_history + 4u * i); }
float sync_sample_at(u32 i) { return rdf(entry::sync_samples + 4u * i); }

// Locks the network clock onto `v`: every received sample reads v and no offset is left.
void sync_lock_to(float v) {
    entry::sync_locked.set(1);
    entry::sync_time.set(v);
    entry::sync_offset.set(0.0f);
    for (u32 i = 0; i < SYNC_SAMPLE_LEN; ++i) wrf(entry::sync_samples + 4u * i, v);
}

// The cap's wait sleeps but for its last stretch, which it spends polling the timer with yields:
// a sleep may end late (the kernel sleeps whole milliseconds, the host wakes when it can), and
// the polling ends the frame on time. A sleep shorter than a millisecond is not worth asking for.
constexpr u32 CAP_POLL_TAIL_US = 2000;
constexpr u32 CAP_MIN_SLEEP_US = 1000;
constexpr float US_PER_SECOND = 1000000.0f;

// A positive quotient is rounded up by `r`, a non-positive one down, then truncated.
i32 round_away(float q, float r) { return f32_to_i32(q > 0.0f ? q + r : q - r); }

// How long the cap lets a frame last, in seconds; 0 means no wait.
float cap_wait_time() {
    const float target = entry::target_frame_time.get();
    if (target > 0.0f) return target;
    const float cap = entry::frame_rate_cap.get();
    if (cap > 0.0f) return entry::clock_cap_numerator.get() / cap;
    return 0.0f;
}
}  // namespace

GUEST_FUNCTION(clock_init, 0x08856944) {
    gcall<entry::clock_init_hook>(ctx);
    entry::unit_count.set(0);
    entry::frame_count.set(0);
    gcall<entry::clock_reset>(ctx);
    gcall<entry::console_add_float>(ctx, entry::clock_time_scale_name, entry::time_scale.addr, 0u, 0u, 0.0f,
                                    entry::clock_time_scale_max.get());
}

GUEST_FUNCTION(clock_reset, 0x0885699C) {
    gcall<entry::clock_mark>(ctx);
    const float tps = gcall_f<entry::clock_constant_a>(ctx);
    entry::ticks_per_second.set(tps);
    entry::ticks_per_unit.set(tps * entry::clock_unit_factor.get());

    const float rate = gcall_f<entry::clock_constant_b>(ctx);
    const float step = entry::clock_time_scale_default.get() / rate;
    entry::frame_rate.set(rate);
    entry::avg_frame_rate.set(rate);
    entry::real_time.set(0.0f);
    entry::game_time.set(0.0f);
    entry::fixed_frame_time.set(0.0f);
    entry::target_frame_time.set(0.0f);
    entry::frame_time_copy.set(step);
    entry::frame_time.set(step);
    entry::prev_frame_time.set(step);
    entry::frame_rate_copy.set(rate);
    for (u32 i = 0; i < RATE_HISTORY_LEN; ++i) wrf(entry::rate_history + 4u * i, rate);

    entry::time_scale.set(entry::clock_time_scale_default.get());
    entry::sync_time.set(0.0f);
    entry::sync_offset.set(0.0f);
    entry::sync_locked.set(0);
}

GUEST_FUNCTION(clock_shutdown, 0x08856A8C) { gcall<entry::clock_shutdown_hook>(ctx); }

// f0 = seconds since the timer mark (the time spent in the current frame so far).
GUEST_FUNCTION(clock_frame_elapsed, 0x08856DF4) {
    const u32 ticks = gcall<entry::clock_since_mark_us>(ctx);
    ctx.setf(0, u32_to_f32(ticks) / entry::ticks_per_second.get());
}

GUEST_FUNCTION(clock_target_frame_time, 0x08857050) { ctx.setf(0, cap_wait_time()); }

// v0 = the unit counter as it would read if the frame ended now.
GUEST_FUNCTION(clock_counter_now, 0x08856FE0) {
    const float elapsed = gcall_f<entry::clock_frame_elapsed>(ctx);
    const i32 n = round_away(elapsed * entry::clock_counter_factor.get(), entry::clock_counter_rounding.get());
    ctx.v0() = entry::unit_count.get() + (u32)n;
}

GUEST_FUNCTION(clock_sync_locked, 0x08857044) { ctx.v0() = entry::sync_locked.get() != 0 ? 1u : 0u; }

// a0 low byte = force, f12 = a clock value received over the network.
GUEST_FUNCTION(clock_sync_sample, 0x08856E44) {
    const bool force = (ctx.a0() & 0xFFu) != 0;
    const float v = ctx.getf(12);
    if (force) {
        sync_lock_to(v);
        return;
    }
    if (entry::sync_locked.get() != 0) {
        // The index is our own, but it lives in guest memory: keep it inside the ring.
        const u32 at = entry::sync_sample_index.get() % SYNC_SAMPLE_LEN;
        wrf(entry::sync_samples + 4u * at, v);
        entry::sync_sample_index.set(at + 1 == SYNC_SAMPLE_LEN ? 0u : at + 1);
        float sum = 0.0f;
        for (u32 i = 0; i < SYNC_SAMPLE_LEN; ++i) sum += sync_sample_at(i);
        entry::sync_offset.set(entry::sync_time.get() - entry::clock_sync_mean_factor.get() * sum);
        return;
    }
    const u32 count = entry::lock_sample_count.get() % LOCK_SAMPLE_LEN;
    wrf(entry::lock_samples + 4u * count, v);
    if (count + 1 < LOCK_SAMPLE_LEN) {
        entry::lock_sample_count.set(count + 1);
        return;
    }
    float hi = 0.0f, lo = entry::clock_lock_min_start.get();
    for (u32 i = 0; i < LOCK_SAMPLE_LEN; ++i) {
        const float s = rdf(entry::lock_samples + 4u * i);
        if (s > hi) hi = s;
        if (s < lo) lo = s;
    }
    if (entry::clock_lock_limit.get() > hi - lo) sync_lock_to(v);
    entry::lock_sample_count.set(0);
}

GUEST_FUNCTION(clock_frame_update, 0x08856AA8) {
    gcall<entry::thread_yield>(ctx);

    // The cap: until the frame has lasted long enough, sleep while more than the tail is left,
    // then poll the timer, yielding between reads.
    const float wait = cap_wait_time();
    if (wait > 0.0f) {
        for (;;) {
            const float elapsed = gcall_f<entry::clock_frame_elapsed>(ctx);
            if (!(wait > elapsed)) break;
            const u32 left_us = f32_to_word((wait - elapsed) * US_PER_SECOND + 0.5f);  // to the nearest microsecond
            if (left_us >= CAP_POLL_TAIL_US + CAP_MIN_SLEEP_US)
                gsyscall<sys::sceKernelDelayThread>(ctx, left_us - CAP_POLL_TAIL_US);
            else
                gcall<entry::thread_yield>(ctx);
        }
    }

    const u32 ticks = gcall<entry::clock_lap_us>(ctx);
    const float ticks_f = u32_to_f32(ticks);
    const float tps = entry::ticks_per_second.get();

    const i32 units = round_away(ticks_f / entry::ticks_per_unit.get(), entry::clock_unit_rounding.get());
    entry::unit_count.set(entry::unit_count.get() + (u32)units);

    // Unclamped seconds of this frame, for the network clock.
    const float raw_seconds = ticks_f / tps;

    entry::prev_frame_time.set(entry::frame_time.get());
    const float numerator = entry::clock_rate_numerator.get();
    float rate = ticks != 0 ? (numerator / ticks_f) * tps : gcall_f<entry::clock_constant_b>(ctx);
    if (entry::clock_min_frame_rate.get() > rate) rate = entry::clock_min_frame_rate.get();
    entry::frame_rate.set(rate);

    const float step = numerator / rate;
    entry::frame_rate_copy.set(rate);
    entry::real_time.set(entry::real_time.get() + step);
    entry::frame_time_copy.set(step);
    entry::frame_time.set(step);

    const float fixed = entry::fixed_frame_time.get();
    const float base = fixed > 0.0f ? fixed : step;
    const float scale = entry::paused.get() != 0 ? 0.0f : entry::time_scale.get();
    const float delta = scale * base;
    entry::game_delta.set(delta);
    entry::game_time.set(entry::game_time.get() + delta);

    const u32 slot = entry::rate_history_index.get() % RATE_HISTORY_LEN;
    wrf(entry::rate_history + 4u * slot, rate);
    entry::rate_history_index.set(slot + 1 == RATE_HISTORY_LEN ? 0u : slot + 1);
    entry::frame_count.set(entry::frame_count.get() + 1);
    float sum = 0.0f;
    for (u32 i = 0; i < RATE_HISTORY_LEN; ++i) sum += rate_history_at(i);
    entry::avg_frame_rate.set(entry::clock_rate_average_factor.get() * sum);

    float advance = raw_seconds;
    if (entry::sync_locked.get() != 0) {
        for (u32 i = 0; i < SYNC_SAMPLE_LEN; ++i) wrf(entry::sync_samples + 4u * i, sync_sample_at(i) + raw_seconds);
        // Work the offset off at a bounded slew while it lies outside the dead band.
        const float offset = entry::sync_offset.get();
        if (offset > entry::clock_sync_band_high.get()) {
            const float limit = delta * entry::clock_sync_slew_high.get();
            const float m = offset < limit ? offset : limit;
            entry::sync_offset.set(offset - m);
            advance = raw_seconds - m;
        } else if (offset < entry::clock_sync_band_low.get()) {
            const float limit = delta * entry::clock_sync_slew_low.get();
            const float m = -offset < limit ? -offset : limit;
            entry::sync_offset.set(offset + m);
            advance = raw_seconds + m;
        }
    }
    entry::sync_time.set(entry::sync_time.get() + advance);
}
