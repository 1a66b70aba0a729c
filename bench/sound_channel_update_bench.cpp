// The per-frame channel update on 128 looping positional channels with panning, heard by four
// listeners, without occlusion; beside it the same placement written as a plain host loop over
// host arrays. The goal is the game path within twice the host loop's time.
//
// The channels hold device channel ids above the device's voices, so the device answers each
// volume request at once and the figure is the placement's own cost.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <numbers>
#include "bench/bench_guest.h"
#include "game/math/geometry.h"
#include "game/sound/cues/channel_place.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 TABLE = 0x09800000u;
constexpr i32 CHANNELS = 128;
constexpr i32 LISTENERS = 4;
constexpr float PI = std::numbers::pi_v<float>;

// One set of values feeds both benchmarks: ready() writes these fields into the guest variables
// and the host loop reads K directly, so a change here moves both sides alike.
struct Constants {
    float near_limit = 1.0f, unit = 1.0f, centre = 0.5f, full_turn = 2 * PI, high = 1.5f * PI, mid = PI,
          low = 0.5f * PI, pan_scale = 1.0f / PI, narrowing = 5.0f;
} K;

// A flat grid of 16 columns and 8 rows: i = 17 gives (-17, 1, -8). The farthest emitter and
// listener are about 43 units apart, inside the far distance of 50, so every pair adds some
// volume.
Vec3 emitter_at(i32 i) { return Vec3{(float)(i % 16) * 3.0f - 20.0f, 1.0f, (float)(i / 16) * 4.0f - 12.0f}; }
Vec3 listener_at(i32 i) { return Vec3{(float)i * 5.0f, 0.0f, (float)i * -3.0f}; }
// A turn about the y axis (0.8² + 0.6² = 1), given to every listener.
constexpr float ORIENT[9] = {0.8f, 0.0f, 0.6f, 0.0f, 1.0f, 0.0f, -0.6f, 0.0f, 0.8f};

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::fresh_context(ctx);
    // Clears the whole table first, so channel fields not set below read as zero.
    guest_fill(TABLE, 0, schan::size * CHANNELS);
    entry::sound_channel_table.set(TABLE);
    const std::pair<const GuestVar<float>*, float> image[] = {
        {&entry::place_start_volume, 1.0f},  {&entry::place_start_pan, 0.5f},   {&entry::place_near_limit, K.near_limit},
        {&entry::place_unit, K.unit},        {&entry::place_centre, K.centre},  {&entry::place_full_turn, K.full_turn},
        {&entry::place_angle_high, K.high},  {&entry::place_angle_mid, K.mid},  {&entry::place_angle_low, K.low},
        {&entry::place_pan_scale, K.pan_scale}, {&entry::falloff_unit, 1.0f}, {&entry::sound_pan_narrowing, K.narrowing},
        {&entry::channel_device_scale, 100.0f}, {&entry::channel_device_max, 64.0f},
    };
    for (const auto& [var, v] : image) var->set(v);
    entry::sound_hw3d_enabled.set(0);
    entry::sound_output_mode.set(0);
    entry::sound_listener_count.set(LISTENERS);
    for (i32 i = 0; i < LISTENERS; ++i) {
        vec3_put(sound_listener_position(i), listener_at(i));
        // Nine floats per matrix make the 36-byte stride: listener 2, element 8 lands at 72 + 32 =
        // 104.
        for (u32 k = 0; k < 9; ++k) wrf(entry::sound_listener_orientations + 36u * (u32)i + 4 * k, ORIENT[k]);
    }
    for (i32 i = 0; i < CHANNELS; ++i) {
        const u32 c = TABLE + schan::size * (u32)i;
        set(c, schan::device, 16 + i);
        set(c, schan::slot, -1);
        set(c, schan::base_volume, 1.0f);
        set(c, schan::flags, schan::F_LOOPING | schan::F_POSITIONED | schan::F_PAN);
        vec3_put(c + schan::position, emitter_at(i));
        set(c, schan::near_distance, 5.0f);
        set(c, schan::far_distance, 50.0f);
    }
    return true;
}

void BM_SoundChannelUpdate128(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    // One iteration is one frame over all channels, highest index first; the host loop keeps the
    // same order.
    for (auto _ : st)
        for (i32 h = CHANNELS - 1; h >= 0; --h) gcall<entry::sound_channel_update>(ctx, (u32)h);
    st.SetItemsProcessed(st.iterations() * CHANNELS);
}
BENCHMARK(BM_SoundChannelUpdate128);

// The same placement on host arrays: distance falloff, the direction's pan and front weight per
// listener, the average, the clamps and the device volume.
struct HostChannel {
    Vec3 pos;
    float near_d, far_d, base, volume, pan, front;
};
void BM_SoundChannelUpdate128Native(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    HostChannel ch[CHANNELS];
    Vec3 lis[LISTENERS];
    for (i32 i = 0; i < CHANNELS; ++i) ch[i] = HostChannel{emitter_at(i), 5.0f, 50.0f, 1.0f, 0, 0, 0};
    for (i32 i = 0; i < LISTENERS; ++i) lis[i] = listener_at(i);
    // atan2(0.6, 0.8) is about 0.64 rad. Once is enough because all listeners share ORIENT;
    // separate orientations would need this inside the listener loop.
    const float facing = (float)std::atan2((double)ORIENT[2], (double)ORIENT[8]);
    for (auto _ : st) {
        for (i32 h = CHANNELS - 1; h >= 0; --h) {
            HostChannel& c = ch[h];
            float sv = 0, sf = 0, sp = 0;
            for (i32 i = 0; i < LISTENERS; ++i) {
                const Vec3 d = c.pos - lis[i];
                const float dist = std::sqrt(std::fabs(dot3(d, d)));
                // Too close for a useful direction: full volume, centred pan and front. The
                // emitters sit one unit above the listeners, so dist is at least 1 and these
                // positions never enter this branch.
                if (dist < K.near_limit) {
                    sv += K.unit, sf += K.centre, sp += K.centre;
                    continue;
                }
                // Full up to near_d, then linear down to zero at far_d: at 27.5 with 5 and 50 it
                // gives 22.5 / 45 = 0.5.
                sv += dist < c.near_d ? 1.0f : dist < c.far_d ? (c.far_d - dist) * (1.0f / (c.far_d - c.near_d)) : 0.0f;
                float t = (float)std::atan2((double)d.x, (double)d.z) - facing;
                // Brings the angle into one turn from zero, which the quadrant tests below rely
                // on.
                if (t < 0) t += K.full_turn;
                float s, f;
                // Folds the angle into a side part s and a front part f, each within a quarter
                // turn either way. Straight ahead (t = 0) gives s = 0, f = π/2; t = π/2 gives s =
                // π/2, f = 0.
                if (t > K.high) s = t - K.full_turn, f = t - K.high;
                else if (t > K.mid) s = K.mid - t, f = t - K.high;
                else if (t > K.low) s = K.mid - t, f = K.low - t;
                else s = t, f = K.low - t;
                // Close sources are pulled towards the centre: at distance 2.5, m is 0.5, so a
                // source at t = π/2 pans to 0.75 instead of 1. Both branches add the quarter turn
                // to s; f gets its own in the sum below.
                if (dist <= K.narrowing) {
                    const float m = dist * (K.unit / K.narrowing);
                    s = m * s + K.low, f = m * f;
                } else {
                    s += K.low;
                }
                sp += K.pan_scale * s, sf += K.pan_scale * (K.low + f);
            }
            const float share = K.unit / (float)LISTENERS;
            // The mean is clamped before scaling, then capped at 64: a mean of 0.5 gives 50, while
            // 0.75 gives 75 and is cut to 64.
            c.volume = std::clamp(std::clamp(c.base * sv * share, 0.0f, K.unit) * 100.0f, 0.0f, 64.0f);
            c.pan = std::clamp(sp * share, 0.0f, K.unit);
            c.front = std::clamp(sf * share, 0.0f, K.unit);
        }
        // Keeps the results observable, so the compiler can't drop the loop's work.
        benchmark::DoNotOptimize(ch);
    }
    st.SetItemsProcessed(st.iterations() * CHANNELS);
}
BENCHMARK(BM_SoundChannelUpdate128Native);
}  // namespace
