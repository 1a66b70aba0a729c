// Output thread. For every 2048-frame stereo block: decode and mix the stream slots, add a
// movie's sound if one plays, serve the voices' requests, let the SAS core render, then submit
// the block to audio output. That submit blocks, which is what sets the thread's pace.
#include <algorithm>
#include <cmath>
#include "game/toolkit/toolkit.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/sound/device/device.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

using namespace snd;

namespace {
constexpr u32 THREAD_PRIORITY = 0x14;
constexpr u32 THREAD_STACK = 0x8000;
constexpr u32 THREAD_ATTR_VFPU = 0x4000;
constexpr u32 OUTPUT_VOLUME = 0x8000;
constexpr u32 CLOSE_WAIT_US = 1000000;
constexpr u32 RING = 3;            // ring blocks of a slot
constexpr u32 SLOT_BLOCKS = 4;     // ring blocks plus the spare one
constexpr u32 SAMPLES_PER_BLOCK = 2 * BLOCK_FRAMES;
constexpr u32 GRAINS = BLOCK_FRAMES / GRAIN_FRAMES;
constexpr u32 GRAIN_BYTES = GRAIN_FRAMES * 4;

u32 mix_block(u32 k) { return entry::snd_mix_area + BLOCK_BYTES * k; }
u32 ring_word(u32 s) { return entry::snd_ring_index + 4 * s; }

// The mix-in volume the SAS core gets for a level: rounded away from zero by the image's offset.
i32 mix_volume(float level) {
    const float x = level * entry::snd_mix_volume_scale.get();
    const float k = entry::snd_mix_volume_round.get();
    return f32_to_i32(x > 0.0f ? x + k : x - k);
}

// A float sample back to 16 bits as the VFPU's vf2in (scale 16) and vi2s do it: rounded to
// nearest (even on ties), saturated to 32 bits, upper half kept.
i16 to_sample(float v) {
    const float scaled = v * 65536.0f;
    i64 wide;
    if (!(scaled == scaled)) {
        wide = 0x7FFFFFFF;  // NaN saturates high, as the conversion does
    } else if (scaled >= 2147483648.0f) {
        wide = 0x7FFFFFFF;
    } else if (scaled <= -2147483648.0f) {
        wide = INT32_MIN;
    } else {
        wide = (i64)std::nearbyint(scaled);
        if (wide > 0x7FFFFFFF) wide = 0x7FFFFFFF;
    }
    return (i16)((i32)wide >> 16);
}

// Moves the stream gain one step toward its target; stops exactly on it.
void gain_step(u32 sounding) {
    const float target = sounding == 2 ? entry::snd_gain_target_both.get() : entry::snd_gain_target_single.get();
    const float step = entry::snd_gain_step.get();
    const float g = entry::snd_stream_gain.get();
    if (g < target) entry::snd_stream_gain.set(std::min(g + step, target));
    else if (g > target) entry::snd_stream_gain.set(std::max(g - step, target));
}
}  // namespace

namespace snd {
// One block of both stream slots; *block gets the output block, the result is 1 when a slot
// sounded (its sound then fills the block).
u32 stream_mix(CpuContext& ctx, u32& block, float& level) {
    block = mix_block((u32)rd32(ring_word(0)) % RING);
    float levels[SLOTS] = {0.0f, 0.0f};
    u32 cur[SLOTS] = {};
    u32 sounding = 0;
    GuestFrame frame(ctx, 16);
    for (u32 s = 0; s < SLOTS; ++s) {
        const u32 at = (u32)rd32(ring_word(s)) % RING;
        const u32 after = (at + 1) % RING;
        wr32(ring_word(s), after);
        cur[s] = mix_block(SLOT_BLOCKS * s + at);
        wrf(frame.at(0), 0.0f);
        const u32 r = stream_decode(ctx, s, cur[s], mix_block(SLOT_BLOCKS * s + after), frame.at(0));
        const float l = rdf(frame.at(0));
        if (r != 0 && l > 0.0f) {
            levels[s] = l;
            ++sounding;
        }
    }
    gain_step(sounding);
    level = entry::snd_stream_mix_level.get();
    if (sounding == 0) return 0;
    const float g = entry::snd_stream_gain.get();
    const float a = levels[0] * g, b = levels[1] * g;
    for (u32 i = 0; i < SAMPLES_PER_BLOCK; ++i) {
        const float x = (float)(i16)rd16(cur[0] + 2 * i), y = (float)(i16)rd16(cur[1] + 2 * i);
        wr16(block + 2 * i, (u16)to_sample(x * a + y * b));
    }
    return 1;
}

// One pass of the output thread (everything but the loop).
void output_pass(CpuContext& ctx) {
    recursive_lock(ctx, entry::snd_output_lock);
    u32 block = 0;
    float stream_level = 0.0f;
    const u32 streams = stream_mix(ctx, block, stream_level);
    bool movie = false;
    float movie_level = 0.0f;
    {
        GuestFrame frame(ctx, 16);
        wrf(frame.at(0), 0.0f);
        if (gcall<entry::movie_audio_fetch>(ctx, block, frame.at(0)) != 0) {
            movie_level = rdf(frame.at(0));
            movie = movie_level > 0.0f;
        }
    }
    recursive_lock(ctx, entry::snd_voice_lock);
    voice_service(ctx);
    const bool with_mix = movie || streams != 0;
    const i32 v = movie ? mix_volume(movie_level) : mix_volume(stream_level);
    for (u32 g = 0; g < GRAINS; ++g) {
        if (with_mix)
            gsyscall<sys::__sceSasCoreWithMix>(ctx, entry::sas_core, block + GRAIN_BYTES * g, (u32)v, (u32)v);
        else
            gsyscall<sys::__sceSasCore>(ctx, entry::sas_core, block + GRAIN_BYTES * g);
    }
    entry::snd_pass_count.set(entry::snd_pass_count.get() + 1);
    retired_data_free(ctx);
    recursive_unlock(ctx, entry::snd_voice_lock);
    recursive_unlock(ctx, entry::snd_output_lock);
    gsyscall<sys::sceAudioOutput2OutputBlocking>(ctx, OUTPUT_VOLUME, block);
}
}  // namespace snd

// The thread's entry; its arguments are not read.
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_output_thread) {
    fcr_write(ctx, 31, 0);
    recursive_lock(ctx, entry::snd_output_lock);
    gcall<entry::vfpu_block_fill>(ctx, entry::snd_mix_area, 0u, BLOCK_BYTES * MIX_BLOCKS);
    recursive_unlock(ctx, entry::snd_output_lock);
    while (entry::snd_output_running.get() != 0) output_pass(ctx);
    gsyscall<sys::sceKernelExitThread>(ctx, 0u);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(snd_output_open) {
    recursive_lock(ctx, entry::snd_output_lock);
    wr32(ring_word(0), 0);
    wr32(ring_word(1), 0);
    gsyscall<sys::sceAudioOutput2Reserve>(ctx, BLOCK_FRAMES);
    const i32 id = (i32)gsyscall<sys::sceKernelCreateThread>(ctx, entry::snd_output_thread_name, entry::snd_output_thread,
                                                             THREAD_PRIORITY, THREAD_STACK, THREAD_ATTR_VFPU, 0u);
    if (id >= 0) {
        entry::snd_output_thread_id.set(id);
        if ((i32)gsyscall<sys::sceKernelStartThread>(ctx, (u32)id, 0u, 0u) < 0) {
            gsyscall<sys::sceKernelDeleteThread>(ctx, (u32)id);
            entry::snd_output_thread_id.set(-1);
        }
    }
    entry::snd_output_running.set(1);
    recursive_unlock(ctx, entry::snd_output_lock);
}

// Holds the output lock while it waits, so the thread can finish at most the pass it is in:
// a thread that waits for this lock at its next pass is deleted at the time-out, which is
// logged.
GUEST_ENTRY_RULE(snd_output_close, call exit_callback 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_output_close) {
    recursive_lock(ctx, entry::snd_output_lock);
    recursive_lock(ctx, entry::snd_voice_lock);
    entry::snd_output_running.set(0);
    recursive_unlock(ctx, entry::snd_voice_lock);
    const i32 id = entry::snd_output_thread_id.get();
    {
        GuestFrame frame(ctx, 16);
        wr32(frame.at(0), CLOSE_WAIT_US);
        const i32 r = (i32)gsyscall<sys::sceKernelWaitThreadEnd>(ctx, (u32)id, frame.at(0));
        if (r < 0 && id >= 0) log_printf("sound: output thread did not end within 1 s (%08X); it is deleted", (u32)r);
    }
    recursive_lock(ctx, entry::snd_voice_lock);
    gsyscall<sys::sceKernelDeleteThread>(ctx, (u32)id);
    entry::snd_output_thread_id.set(-1);
    gsyscall<sys::sceAudioOutput2Release>(ctx);
    recursive_unlock(ctx, entry::snd_voice_lock);
    recursive_unlock(ctx, entry::snd_output_lock);
}

GUEST_STATIC_INIT(snd_output_statics) {
    const u32 m = entry::snd_output_lock;
    if (construct) {
        set(m, rmutex::sema, gsyscall<sys::sceKernelCreateSema>(ctx, entry::snd_output_lock_name, 0u, 1u, 1u, 0u));
        set(m, rmutex::owner, -1);
        set(m, rmutex::count, 0);
    } else {
        gsyscall<sys::sceKernelDeleteSema>(ctx, get(m, rmutex::sema));
    }
}
