// sceAudio and the host sound device. The device is SDL audio output at 44100 Hz, signed
// 16-bit stereo, fed from 8 buffers of 16 KB that the device callback plays in a fixed
// round-robin order. The game side never waits for the device: a block that finds its buffer
// still playing is dropped, and the sound thread is paced by the kernel clock instead.
#include "runtime/system/audio.h"
#include <SDL.h>
#include <dlfcn.h>
#include <atomic>
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"
#include "runtime/kernel/kernel.h"

namespace {
AudioState g_audio{};

// ---- Device -------------------------------------------------------------------------------
// A buffer is free (the device is done with it) or queued. The game side fills a free buffer,
// sets its length and marks it queued; the callback plays queued buffers in order and marks
// each free once it has taken all of its bytes.
enum : u32 { BUF_FREE = 0, BUF_QUEUED = 1 };
struct DeviceBuffer {
    u8 data[AUDIO_BUFFER_BYTES];
    u32 length;
    std::atomic<u32> state{BUF_FREE};
};
DeviceBuffer g_buffers[AUDIO_BUFFERS];
SDL_AudioDeviceID g_device = 0;
bool g_audio_init = false;  // SDL's audio part is started (audio_open) and not yet given back
bool g_held = false;        // audio_hold_for_test holds the device's lock
u32 g_next = 0;          // game side: the buffer the next block goes to
u32 g_play = 0;          // callback side: the buffer being played
u32 g_play_offset = 0;   // callback side: bytes of it already played

void device_callback(void*, Uint8* stream, int len) {
    u32 left = len > 0 ? (u32)len : 0;
    while (left > 0) {
        DeviceBuffer& b = g_buffers[g_play];
        if (b.state.load(std::memory_order_acquire) != BUF_QUEUED) {
            std::memset(stream, 0, left);  // nothing queued: silence
            return;
        }
        u32 take = b.length - g_play_offset;
        if (take > left) take = left;
        std::memcpy(stream, b.data + g_play_offset, take);
        stream += take;
        left -= take;
        g_play_offset += take;
        if (g_play_offset >= b.length) {
            g_play_offset = 0;
            b.state.store(BUF_FREE, std::memory_order_release);
            g_play = (g_play + 1) % AUDIO_BUFFERS;
        }
    }
}

// Bounce buffer for a block that would reach past the end of guest memory.
u8 g_bounce[AUDIO_BUFFER_BYTES];

// libasound writes its own lines to stderr while SDL probes for a device; on a machine without
// one that is a screenful before the log's single line. Its error handler is set through the
// library SDL itself loads (same soname, so the same instance), without linking to it: no
// libasound, nothing to silence.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using AlsaSetHandler = int (*)(AlsaErrorHandler handler);
void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

AlsaSetHandler alsa_handler_setter() {
    static const AlsaSetHandler setter = [] {
        void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);  // kept open for the run
        return lib ? reinterpret_cast<AlsaSetHandler>(dlsym(lib, "snd_lib_error_set_handler")) : nullptr;
    }();
    return setter;
}

// Quiet while the device is looked for; ALSA's own reporting returns once a device is open.
void alsa_messages(bool on) {
    if (AlsaSetHandler set = alsa_handler_setter()) set(on ? nullptr : alsa_quiet);
}
}  // namespace

void audio_open() {
    audio_close();  // a device opened before is closed first: one device at a time
    alsa_messages(false);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log_printf("audio: no sound device (%s); the game runs without sound", SDL_GetError());
        return;
    }
    g_audio_init = true;
    SDL_AudioSpec want{};
    want.freq = (int)AUDIO_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = device_callback;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware wants.
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_device == 0) {
        log_printf("audio: no sound device (%s); the game runs without sound", SDL_GetError());
        return;
    }
    alsa_messages(true);
    for (DeviceBuffer& b : g_buffers) b.state.store(BUF_FREE, std::memory_order_relaxed);
    g_next = 0;
    SDL_PauseAudioDevice(g_device, 0);
}

void audio_hold_for_test(bool hold) {
    if (g_device == 0 || hold == g_held) return;
    if (hold)
        SDL_LockAudioDevice(g_device);
    else
        SDL_UnlockAudioDevice(g_device);
    g_held = hold;
}

void audio_close() {
    audio_hold_for_test(false);
    // Closing waits for a callback in progress; afterwards no callback runs.
    if (g_device != 0) SDL_CloseAudioDevice(g_device);
    g_device = 0;
    if (g_audio_init) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_audio_init = false;
    for (DeviceBuffer& b : g_buffers) b.state.store(BUF_FREE, std::memory_order_relaxed);
    g_next = g_play = g_play_offset = 0;
}

void audio_submit(const void* samples, u32 frames) {
    if (frames < 1 || frames > AUDIO_MAX_FRAMES || g_device == 0) return;
    DeviceBuffer& b = g_buffers[g_next];
    if (b.state.load(std::memory_order_acquire) != BUF_FREE) return;  // still playing: dropped
    b.length = frames * 4;
    std::memcpy(b.data, samples, b.length);
    b.state.store(BUF_QUEUED, std::memory_order_release);
    g_next = (g_next + 1) % AUDIO_BUFFERS;
}

bool audio_device_ready() { return g_device != 0; }
u32 audio_next_buffer() { return g_next; }
bool audio_buffer_free(u32 index) {
    return index < AUDIO_BUFFERS && g_buffers[index].state.load(std::memory_order_acquire) == BUF_FREE;
}

AudioState& audio_state() { return g_audio; }
void audio_state_reset() { g_audio = AudioState{}; }

// ---- sceAudio -----------------------------------------------------------------------------
void sceAudioOutput2Reserve(CpuContext& ctx) {
    g_audio.samples_per_block = ctx.a0();
    ctx.v0() = 0;
}

void sceAudioOutput2Release(CpuContext& ctx) { ctx.v0() = 0; }

// Plays the block and keeps the sound thread 30 to 40 ms ahead of the kernel clock.
void sceAudioOutput2OutputBlocking(CpuContext& ctx) {
    const u32 n = g_audio.samples_per_block;
    const u32 addr = ctx.a1();
    if (addr != 0 && n >= 1 && n <= AUDIO_MAX_FRAMES) {
        const u32 bytes = n * 4;
        if (guest_clip_len(addr, bytes) == bytes) {
            audio_submit(gptr(addr), n);
        } else {
            std::memset(g_bounce, 0, sizeof g_bounce);
            guest_read_bytes(addr, g_bounce, bytes);
            audio_submit(g_bounce, n);
        }
    }
    const u64 now = kernel_clock_us();
    const u64 base = now > g_audio.last_deadline ? now : g_audio.last_deadline;
    const u64 deadline = base + (u64)n * 1000000u / AUDIO_RATE;
    g_audio.last_deadline = deadline;
    if (deadline > now + AUDIO_AHEAD_MAX_US) thread_wait(WAIT_AUDIO, 0, deadline - AUDIO_AHEAD_KEEP_US, 0);
    ctx.v0() = n;
}

// ---- SAS placeholders ---------------------------------------------------------------------
namespace {
u32 g_sas_grain = 0;
}

u32 sas_placeholder_grain() { return g_sas_grain; }

void sas_placeholder_init(CpuContext& ctx) {
    g_sas_grain = ctx.a1();
    ctx.v0() = 0;
}
void sas_placeholder_core(CpuContext& ctx) {
    guest_fill(ctx.a1(), 0, (u32)guest_clip_len(ctx.a1(), (u64)g_sas_grain * 4));
    ctx.v0() = 0;
}
void sas_placeholder_core_with_mix(CpuContext& ctx) { ctx.v0() = 0; }
void sas_placeholder_get_end_flag(CpuContext& ctx) { ctx.v0() = 0xFFFFFFFFu; }
void sas_placeholder_get_all_envelope_heights(CpuContext& ctx) {
    guest_fill(ctx.a1(), 0, 128);
    ctx.v0() = 0;
}
void sas_placeholder_stub(CpuContext& ctx) { ctx.v0() = 0; }

void audio_register() {
    hle_register_name("sceAudioOutput2Reserve", sceAudioOutput2Reserve);
    hle_register_name("sceAudioOutput2Release", sceAudioOutput2Release);
    hle_register_name("sceAudioOutput2OutputBlocking", sceAudioOutput2OutputBlocking);

    hle_register_name("__sceSasInit", sas_placeholder_init);
    hle_register_name("__sceSasCore", sas_placeholder_core);
    hle_register_name("__sceSasCoreWithMix", sas_placeholder_core_with_mix);
    hle_register_name("__sceSasGetEndFlag", sas_placeholder_get_end_flag);
    hle_register_name("__sceSasGetAllEnvelopeHeights", sas_placeholder_get_all_envelope_heights);

    // The rest of sceSasCore answers 0 until the SAS module registers its handlers.
    static const char* const stubbed[] = {
        "__sceSasSetADSR",       "__sceSasRevParam",    "__sceSasGetPauseFlag", "__sceSasRevType",
        "__sceSasSetVolume",     "__sceSasSetSL",       "__sceSasGetEnvelopeHeight",
        "__sceSasSetKeyOn",      "__sceSasSetPause",    "__sceSasSetVoice",     "__sceSasSetADSRmode",
        "__sceSasSetKeyOff",     "__sceSasSetPitch",    "__sceSasSetNoise",     "__sceSasGetGrain",
        "__sceSasSetSimpleADSR", "__sceSasSetGrain",    "__sceSasRevEVOL",      "__sceSasGetOutputmode",
        "__sceSasSetVoicePCM",   "__sceSasSetOutputmode", "__sceSasRevVON",
    };
    for (const char* name : stubbed) hle_register(psp_nid(name), "__sceSas(stub)", sas_placeholder_stub);
}
