// Device voices over the SAS core: game threads only change the 16 voice records under the voice
// lock; the output thread turns them into SAS calls once per block (voice_service), so every SAS
// call stays on one thread and a request takes effect with the next block.
#include <cmath>
#include <algorithm>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/sound/device/device.h"
#include "game/sound/service/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace snd;

namespace {
constexpr u32 SAS_OUTPUT_STEREO = 0;  // the output mode the device asks for (its choice)
constexpr u32 SAS_OUTPUT_MULTI = 1;
constexpr u32 ADSR_ALL = 0xF;
constexpr u32 ENVELOPE_SLOW = 0x7FFFFFFF;

// Reads the record without taking the voice lock, as set_flags writes it; callers already run
// inside locked().
u32 flags_of(u32 v) { return get(voice_at(v), voice::flags); }
void set_flags(u32 v, u32 f) { set(voice_at(v), voice::flags, f); }
// A SAS error code has its top bit set, so it turns negative as a signed number, while 0 and
// positive results pass.
bool ok(u32 result) { return (i32)result >= 0; }

// The voice number argument, kept inside the 16 records.
u32 voice_arg(u32 a) { return a % VOICES; }

u32 service_all(CpuContext& ctx);

// Runs `body` under the voice lock and gives its result; the caller stores it in v0 only after
// the unlock, whose calls clobber v0.
template <class F>
u32 locked(CpuContext& ctx, F body) {
    // The lock has to be recursive: snd_voice_stop calls snd_voice_key_off from inside its own
    // body, and output_pass already holds the lock when it reaches voice_service.
    recursive_lock(ctx, entry::snd_voice_lock);
    const u32 r = body();
    recursive_unlock(ctx, entry::snd_voice_lock);
    return r;
}

// The core takes a bit mask of voices here, not a number: voice 5 becomes 0x20. The final 0 means
// resume, 1 means pause.
void unpause(CpuContext& ctx, u32 v) { gsyscall<sys::__sceSasSetPause>(ctx, entry::sas_core, 1u << v, 0u); }

bool sas_set_voice(CpuContext& ctx, u32 v) {
    const i32 id = get(voice_at(v), voice::sample);
    // Checked again although the bind did so, because the record can change between request and
    // block: snd_voice_stop sets the sample to -1. A false result leaves the voice without a key
    // on.
    if (id < 0 || sample_kind((u32)id) != KIND_RESIDENT) return false;
    const u32 e = sample_at((u32)id);
    const u32 loop = (flags_of(v) & V_LOOP) != 0 ? 1u : 0u;
    // The shift drops the lowest bit of size_owned, which is not part of the size: 0x2001 gives
    // 0x1000 bytes.
    return ok(gsyscall<sys::__sceSasSetVoice>(ctx, entry::sas_core, v, get(e, sample::data),
                                              get(e, sample::size_owned) >> 1, loop));
}

// A refused key on is retried after a key off. If that is refused too, the voice is taken out of
// pause and the key off tried once more. On false the caller leaves V_KEYED_ON clear, so the voice
// counts as idle.
bool sas_key_on(CpuContext& ctx, u32 v) {
    if (ok(gsyscall<sys::__sceSasSetKeyOn>(ctx, entry::sas_core, v))) return true;
    if (!ok(gsyscall<sys::__sceSasSetKeyOff>(ctx, entry::sas_core, v))) {
        unpause(ctx, v);
        if (!ok(gsyscall<sys::__sceSasSetKeyOff>(ctx, entry::sas_core, v))) return false;
    }
    return ok(gsyscall<sys::__sceSasSetKeyOn>(ctx, entry::sas_core, v));
}

bool sas_key_off(CpuContext& ctx, u32 v) {
    if (ok(gsyscall<sys::__sceSasSetKeyOff>(ctx, entry::sas_core, v))) return true;
    unpause(ctx, v);
    return ok(gsyscall<sys::__sceSasSetKeyOff>(ctx, entry::sas_core, v));
}

// A pause request is raised when exactly one of the two sources holds the voice.
u32 after_pause_source(u32 f) {
    const bool a = (f & V_PAUSED_A) != 0, b = (f & V_PAUSED_B) != 0;
    // With both sources holding, the flags come back unchanged, since the first source has already
    // raised the pause.
    return a != b ? (f & ~(V_PAUSE | V_RESUME)) | V_PAUSE : f;
}

i32 clamp_pitch(float p) { return std::clamp(f32_to_i32(p), PITCH_MIN, PITCH_MAX); }

// Returns the new flags, not a plain yes or no. The result is 0 for an idle voice, and also for a
// cancelled start that had no key off pending.
u32 key_off(u32 v) {
    u32 f = flags_of(v);
    if (f & (V_SET_VOICE | V_KEY_ON)) {
        f &= V_KEY_OFF;  // the start is cancelled
    } else if (f & V_KEYED_ON) {
        f = (f & ~(V_SET_VOICE | V_KEY_ON | V_KEY_OFF | V_RESUME)) | V_KEY_OFF;
        if (f & (V_PAUSED_A | V_PAUSED_B)) f |= V_RESUME;  // resumed so that its release is heard
    } else {
        return 0;
    }
    set_flags(v, f);
    return f;
}
}  // namespace

// ---- Life cycle ---------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_sas_init) {
    // On failure sas_ready stays unset and the voice records are not touched.
    if (gsyscall<sys::__sceSasInit>(ctx, entry::sas_core, GRAIN_FRAMES, SAS_VOICES, SAS_OUTPUT_STEREO, SAMPLE_RATE) != 0)
        return;
    entry::sas_ready.set(1);
    // Dry output on, effect output off; skipped when the core reports the multichannel mode.
    if (gsyscall<sys::__sceSasGetOutputmode>(ctx, entry::sas_core) != SAS_OUTPUT_MULTI)
        gsyscall<sys::__sceSasRevVON>(ctx, entry::sas_core, 1u, 0u);
    for (u32 v = 0; v < VOICES; ++v) {
        const u32 r = voice_at(v);
        set(r, voice::sample, -1);
        set(r, voice::pitch, PITCH_UNIT);
        set(r, voice::left, 0);
        set(r, voice::right, 0);
        set(r, voice::flags, 0u);
        gsyscall<sys::__sceSasSetADSR>(ctx, entry::sas_core, v, ADSR_ALL, 0u, ENVELOPE_SLOW, 0u, ENVELOPE_SLOW);
    }
}

// Takes no lock, so the output thread must have ended before this runs.
GUEST_ENTRY_RULE(snd_sas_exit, call snd_device_shutdown 3, call snd_device_shutdown -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_sas_exit) {
    entry::sas_ready.set(0);
    // Retired data the output thread would have freed goes now: no pass runs any more.
    entry::snd_pass_count.set(entry::snd_pass_count.get() + 2);
    retired_data_free(ctx);
    if (entry::snd_bank_block.get() != 0) gcall<entry::mem_free>(ctx, entry::snd_bank_block.get());
    // Clearing the address keeps a second call from freeing the block again.
    entry::snd_bank_block.set(0);
    entry::snd_bank_size.set(0);
}

// ---- Requests from the channels -------------------------------------------------------------------
// a0 sample id, a1 voice.
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_voice_bind) {
    const i32 id = (i32)ctx.a0();
    const u32 v = voice_arg(ctx.a1());
    ctx.v0() = locked(ctx, [&]() -> u32 {
        // A refused bind leaves the old binding in place. An accepted one resets the pitch to the
        // sample's own, so a ratio has to be set after the bind. Flags stay as they are: a voice
        // still sounding gets the new pitch at the next block, but the new data only after a
        // start.
        if (id < 0 || sample_kind((u32)id) != KIND_RESIDENT) return 0;
        set(voice_at(v), voice::pitch, clamp_pitch(get(sample_at((u32)id), sample::base_pitch)));
        set(voice_at(v), voice::sample, id);
        return 1;
    });
}

// a0 voice, a1 loop byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_voice_start) {
    const u32 v = voice_arg(ctx.a0());
    const u32 loop = ctx.a1() & 1u;
    ctx.v0() = locked(ctx, [&]() -> u32 {
        const u32 f = flags_of(v);
        if (get(voice_at(v), voice::sample) < 0) return 0;
        // A voice that is starting or sounding refuses a new start unless it is already on its way
        // out (key off pending or releasing).
        if ((f & (V_SET_VOICE | V_KEY_ON | V_KEYED_ON)) != 0 && (f & (V_KEY_OFF | V_RELEASING)) == 0) return 0;
        // Both pause sources and V_KEYED_ON are dropped. A pending V_KEY_OFF is kept so that the
        // old sound is released before the new one is set. The shift turns loop 1 into 8 and must
        // match V_LOOP, which sas_set_voice tests.
        set_flags(v, (f & V_RESUME) | (loop << 3) | (f & V_KEY_OFF) | V_SET_VOICE);
        return 1;
    });
}

GUEST_ENTRY_RULE(snd_voice_is_active, call snd_channel_is_active 1, call snd_channel_is_active -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_voice_is_active) {
    const u32 v = voice_arg(ctx.a0());
    // A releasing voice still counts as active: V_KEYED_ON stays until the core reports the
    // voice's end.
    ctx.v0() = locked(ctx, [&]() -> u32 { return (flags_of(v) & (V_SET_VOICE | V_KEY_ON | V_KEYED_ON)) != 0 ? 1u : 0u; });
}

GUEST_FUNCTION_ENTRY_UNKNOWN(snd_voice_key_off) {
    const u32 v = voice_arg(ctx.a0());
    ctx.v0() = locked(ctx, [&]() -> u32 { return key_off(v); });
}

GUEST_ENTRY_RULE(snd_voice_stop, call snd_channel_stop 1, call snd_channel_stop -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_voice_stop) {
    const u32 v = voice_arg(ctx.a0());
    ctx.v0() = locked(ctx, [&]() -> u32 {
        // Unbinding afterwards makes further starts return 0 until the next bind.
        const u32 r = (flags_of(v) & (V_SET_VOICE | V_KEY_ON | V_KEYED_ON)) != 0 ? gcall<entry::snd_voice_key_off>(ctx, v) : 0u;
        set(voice_at(v), voice::sample, -1);
        return r;
    });
}

GUEST_FUNCTION_ENTRY_UNKNOWN(snd_voice_pause) {
    const u32 v = voice_arg(ctx.a0());
    ctx.v0() = locked(ctx, [&]() -> u32 {
        const u32 f = flags_of(v);
        if ((f & V_PAUSED_A) == 0) set_flags(v, after_pause_source(f | V_PAUSED_A));
        return 1;
    });
}

GUEST_FUNCTION_ENTRY_UNKNOWN(snd_voice_resume) {
    const u32 v = voice_arg(ctx.a0());
    ctx.v0() = locked(ctx, [&]() -> u32 {
        u32 f = flags_of(v);
        if (f & V_PAUSED_A) {
            f &= ~V_PAUSED_A;
            // With source B still holding (pitch ratio 0), the voice stays paused until a non-zero
            // ratio arrives.
            if ((f & V_PAUSED_B) == 0) f = (f & ~V_PAUSE) | V_RESUME;
            set_flags(v, f);
        }
        return 1;
    });
}

// a0 voice, f12 volume, f13 pan (0 left .. 1 right).
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_voice_set_volume_pan) {
    const u32 v = voice_arg(ctx.a0());
    const float volume = ctx.getf(12), pan = ctx.getf(13);
    ctx.v0() = locked(ctx, [&]() -> u32 {
        // Square roots keep the summed power constant across the pan. With snd_pan_one at 1, pan
        // 0.25 gives 0.866 left and 0.5 right, whose squares add up to 1. Pan must stay within 0
        // to 1, or one root gets a negative input. The master level is applied later, in
        // service_all.
        const float k = entry::snd_volume_scale.get();
        set(voice_at(v), voice::left, f32_to_i32(std::sqrt(entry::snd_pan_one.get() - pan) * volume * k));
        set(voice_at(v), voice::right, f32_to_i32(std::sqrt(pan) * volume * k));
        return 1;
    });
}

// a0 voice, f12 ratio to the sample's own pitch; 0 pauses the voice instead.
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_voice_set_pitch_ratio) {
    const u32 v = voice_arg(ctx.a0());
    const float ratio = ctx.getf(12);
    ctx.v0() = locked(ctx, [&]() -> u32 {
        const i32 id = get(voice_at(v), voice::sample);
        if (id < 0 || sample_kind((u32)id) != KIND_RESIDENT) return 1;
        u32 f = flags_of(v);
        // The ratio applies to the base pitch, so calls do not accumulate: with base 4096, ratio
        // 1.5 then 0.5 ends at 2048, not 3072 (before clamping).
        if (ratio != 0.0f) {
            set(voice_at(v), voice::pitch, clamp_pitch(ratio * get(sample_at((u32)id), sample::base_pitch)));
            if (f & V_PAUSED_B) {
                f &= ~V_PAUSED_B;
                if ((f & V_PAUSED_A) == 0) f = (f & ~V_PAUSE) | V_RESUME;
            }
        } else if ((f & V_PAUSED_B) == 0) {
            f = after_pause_source(f | V_PAUSED_B);
        }
        set_flags(v, f);
        return 1;
    });
}

// a0 sample id: every voice bound to that sample is asked to key off; v0 how many reported one.
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_voice_stop_sample) {
    const i32 id = (i32)ctx.a0();
    ctx.v0() = locked(ctx, [&]() -> u32 {
        // Cancelled starts with no key off pending report 0 and are not counted. The voices stay
        // bound to the sample, unlike after snd_voice_stop.
        u32 n = 0;
        for (u32 v = 0; v < VOICES; ++v)
            if ((flags_of(v) & (V_SET_VOICE | V_KEY_ON | V_KEYED_ON)) != 0 && get(voice_at(v), voice::sample) == id &&
                gcall<entry::snd_voice_key_off>(ctx, v) != 0)
                ++n;
        return n;
    });
}

// ---- The output thread's step -----------------------------------------------------------------------
namespace snd {
float master_level(CpuContext& ctx, u32 category) { return gcall_f<entry::sound_master_level_get>(ctx, category); }

u32 voice_service(CpuContext& ctx) { return locked(ctx, [&] { return service_all(ctx); }); }
}  // namespace snd

namespace {
// The order matters: resume comes before key off so that a paused voice's release is heard, and
// key off before set-voice so that a restart releases the old sound first.
u32 service_all(CpuContext& ctx) {
    // Read once, before any key on of this pass, so an end reported here belongs to an earlier
    // sound.
    const u32 ended = gsyscall<sys::__sceSasGetEndFlag>(ctx, entry::sas_core);
    const float m0 = master_level(ctx, 0);
    for (u32 v = 0; v < VOICES; ++v) {
        const u32 r = voice_at(v);
        u32 f = get(r, voice::flags);
        // Bit v is voice v: 0x5 means voices 0 and 2 have ended. A pending key off goes too, as
        // nothing is left to release.
        if (ended & (1u << v)) f &= ~(V_KEYED_ON | V_RELEASING | V_KEY_OFF);
        gsyscall<sys::__sceSasSetPitch>(ctx, entry::sas_core, v, (u32)get(r, voice::pitch));
        // The record keeps the unscaled volume, so a new master level reaches sounding voices at
        // the next block: 3000 at level 0.5 is sent as 1500. The two zeros are the effect volumes.
        gsyscall<sys::__sceSasSetVolume>(ctx, entry::sas_core, v, (u32)f32_to_i32(i32_to_f32(get(r, voice::left)) * m0),
                                          (u32)f32_to_i32(i32_to_f32(get(r, voice::right)) * m0), 0u, 0u);
        if (f & V_RESUME) {
            f &= ~V_PAUSE;
            // An accepted request keeps its bit and is sent again each pass until another request
            // or a start clears it; V_PAUSE below behaves the same way.
            if (!ok(gsyscall<sys::__sceSasSetPause>(ctx, entry::sas_core, 1u << v, 0u))) f &= ~V_RESUME;
        }
        if (f & V_KEY_OFF) {
            f &= ~(V_KEY_OFF | V_RELEASING);
            if (sas_key_off(ctx, v)) f |= V_RELEASING;
        }
        // A pause waits for V_KEYED_ON. Requested while a start is pending, it reaches the core
        // one pass after the key on, because the key on comes further down.
        if ((f & (V_PAUSE | V_KEYED_ON)) == (V_PAUSE | V_KEYED_ON)) {
            f &= ~V_RESUME;
            if (!ok(gsyscall<sys::__sceSasSetPause>(ctx, entry::sas_core, 1u << v, 1u))) f &= ~V_PAUSE;
        }
        if (f & V_SET_VOICE) {
            set(r, voice::flags, f);  // the set-voice reads the loop bit
            // Cleared before the attempt, so a failed set-voice is not retried in the next pass.
            f &= ~(V_SET_VOICE | V_KEY_ON);
            if (sas_set_voice(ctx, v)) f |= V_KEY_ON;
        }
        if (f & V_KEY_ON) {
            f &= ~(V_KEY_ON | V_KEYED_ON);
            if (sas_key_on(ctx, v)) f |= V_KEYED_ON;
        }
        set(r, voice::flags, f);
    }
    return 1;
}
}  // namespace

// The semaphore starts at 1 with a maximum of 1, so one thread at a time gets it; owner -1 and
// count 0 describe the unheld lock.
GUEST_STATIC_INIT(snd_voice_statics) {
    const u32 m = entry::snd_voice_lock;
    if (construct) {
        set(m, rmutex::sema, gsyscall<sys::sceKernelCreateSema>(ctx, 0u, 0u, 1u, 1u, 0u));
        set(m, rmutex::owner, -1);
        set(m, rmutex::count, 0);
    } else {
        gsyscall<sys::sceKernelDeleteSema>(ctx, get(m, rmutex::sema));
    }
}
