// The sound device back end: voice requests and their SAS calls, the output pass and its stream
// mix, a slot's decode carried through the spare block, channels of resident samples, unloading,
// stream names, and one resident sample played through the runtime's own SAS core. System
// functions are recorded doubles (the SAS ones, the decoder's, the output's and the kernel's that
// give the game heap its pool); the heap and the format engine run for real. What opens and reads
// files (stream slots, sample and bank loading) runs on real files in sound_files_test.cpp.
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/platform/movie_record.h"
#include "game/platform/platform.h"
#include "game/sound/device/device.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/hle.h"
#include "runtime/media/sas.h"
#include "tests/support/guest_fixture.h"
#include "tests/sound/sound_image.h"
#include "tests/support/stub_table.h"

namespace sound_device_test {
using namespace snd;

std::vector<std::string> g_calls;
std::map<std::string, std::function<u32(CpuContext&)>> g_script;
// Both master levels of the sound service, which the device reads.
void set_master(float m) {
    for (u32 i = 0; i < 2; ++i) wrf(entry::sound_master_levels + 4 * i, m);
}

bool quiet(const std::string& n) {
    return n == "sceKernelGetThreadId" || n == "sceKernelWaitSema" || n == "sceKernelSignalSema" ||
           n == "sceUmdGetDriveStat" || n == "__sceSasGetEndFlag" || n == "sceKernelPrintf" ||
           n == "sceKernelTotalFreeMemSize" || n == "sceKernelMaxFreeMemSize" || n == "sceKernelCreateFpl" ||
           n == "sceKernelTryAllocateFpl";
}

// Records "name arg..." with the call's first `arity` arguments (the SAS calls without their
// core argument and without their prefix).
void on_sys(const char* name, u32 arity, CpuContext& c) {
    const std::string n = name;
    if (!quiet(n)) {
        const bool sas = n.rfind("__sceSas", 0) == 0;
        std::string line = sas ? n.substr(8) : n;
        const u32 args[5] = {c.a0(), c.a1(), c.a2(), c.a3(), c.t0()};
        for (u32 i = 0; i < arity; ++i) line += " " + std::to_string((i32)args[i + (sas ? 1 : 0)]);
        g_calls.push_back(line);
    }
    auto it = g_script.find(n);
    c.v0() = it != g_script.end() ? it->second(c) : 0u;
}

#define SDT_SYSCALLS(X)                                                                                     \
    X(__sceSasInit, 4) X(__sceSasCore, 1) X(__sceSasCoreWithMix, 3) X(__sceSasSetVoice, 4) X(__sceSasSetPitch, 2) \
    X(__sceSasSetVolume, 3) X(__sceSasSetKeyOn, 1) X(__sceSasSetKeyOff, 1) X(__sceSasSetPause, 2)                 \
    X(__sceSasGetEndFlag, 0) X(__sceSasGetOutputmode, 0) X(__sceSasSetADSR, 1) X(__sceSasRevVON, 2)              \
    X(sceAtracSetDataAndGetID, 2) X(sceAtracGetSoundSample, 1) X(sceAtracDecodeData, 2)                          \
    X(sceAtracGetStreamDataInfo, 1) X(sceAtracAddStreamData, 2) X(sceAtracReleaseAtracID, 1)                     \
    X(sceAudioOutput2OutputBlocking, 2) X(sceAudioOutput2Reserve, 1) X(sceAudioOutput2Release, 0)                \
    X(sceKernelCreateThread, 4) X(sceKernelStartThread, 1) X(sceKernelDeleteThread, 1)                           \
    X(sceKernelWaitThreadEnd, 1) X(sceKernelExitThread, 1) X(sceKernelGetThreadId, 0) X(sceKernelWaitSema, 0)    \
    X(sceKernelSignalSema, 0) X(sceKernelSetEventFlag, 2) X(sceKernelClearEventFlag, 2)                          \
    X(sceKernelDcacheWritebackInvalidateAll, 0) X(sceKernelRotateThreadReadyQueue, 0) X(sceKernelDelayThread, 0) \
    X(sceKernelDelayThreadCB, 0) X(sceUmdGetDriveStat, 0) X(sceKernelPrintf, 0) X(sceKernelTotalFreeMemSize, 0)   \
    X(sceKernelMaxFreeMemSize, 0) X(sceKernelCreateFpl, 0) X(sceKernelTryAllocateFpl, 0) X(sceKernelSetGPO, 1)   \
    X(sceKernelCreateSema, 0) X(sceKernelCreateEventFlag, 0)
#define SDT_STUB(n, k) add_stub(rows, "Test", #n);
#define SDT_REG(n, k) hle_register_name(#n, [](CpuContext& c) { on_sys(#n, k, c); });

std::vector<u32> g_registered;  // keys handed to the slot registry
std::map<u32, i32> g_refused;   // key -> id the registry gives (-1 refuses)

std::vector<std::string> with_prefix(const std::string& p) {
    std::vector<std::string> out;
    for (const auto& l : g_calls)
        if (l.rfind(p, 0) == 0) out.push_back(l);
    return out;
}

// The game heap runs for real on a pool the kernel doubles hand out here.
constexpr u32 HEAP_POOL = 0x0A000000u, HEAP_POOL_BYTES = 0x01000000u;
constexpr u32 SAMPLE_DATA = 0x09200000u;
constexpr u32 NAME = 0x09300000u;

class SoundDeviceTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_calls.clear();
        g_script.clear();
        set_master(1.0f);
        g_registered.clear();
        g_refused.clear();
        std::vector<StubEntry> rows;
        SDT_SYSCALLS(SDT_STUB)
        install_stubs(rows);
        SDT_SYSCALLS(SDT_REG)
        hle_resolve_stubs();
        g_script["sceUmdGetDriveStat"] = [](CpuContext&) { return 0x22u; };
        g_script["sceKernelGetThreadId"] = [](CpuContext&) { return 7u; };
        g_script["sceKernelMaxFreeMemSize"] = [](CpuContext&) { return HEAP_POOL_BYTES + HEAP_SYSTEM_RESERVE; };
        g_script["sceKernelCreateFpl"] = [](CpuContext&) { return 1u; };
        g_script["sceKernelTryAllocateFpl"] = [](CpuContext& c) { return wr32(c.a1(), HEAP_POOL), 0u; };
        entry::heap_pool_pending.set(1);  // the image's start value
        stand_in(entry::sound_slot_register, [](CpuContext& c, u32) {
            g_registered.push_back(c.a0());
            auto it = g_refused.find(c.a0());
            c.v0() = it != g_refused.end() ? (u32)it->second : c.a0();
        });
        sound_image::format_tables_put();
        sound_image::device_put(0.0f);
        // The device's locks as their start-up steps make them (the calls they make are not the
        // device's work under test).
        sound_image::device_locks_start(ctx);
        g_calls.clear();
    }
    void TearDown() override {
        hle_reset();
        GuestFixture::TearDown();
    }

    // A resident sample at id with the given base pitch.
    void resident(u32 id, float pitch, u32 data = SAMPLE_DATA, u32 bytes = 64) {
        const u32 e = sample_at(id);
        set(e, sample::kind, (i32)KIND_RESIDENT);
        set(e, sample::data, data);
        set(e, sample::size_owned, bytes << 1);
        set(e, sample::base_pitch, pitch);
    }
    void voice_state(u32 v, i32 sample_id, u32 flags) {
        set(voice_at(v), voice::sample, sample_id);
        set(voice_at(v), voice::flags, flags);
    }
    u32 flags(u32 v) { return get(voice_at(v), voice::flags); }
    // Bytes of the chunks the heap counts as handed out: walked from the pool's first chunk to the
    // top chunk (a chunk is in use when the next one's low bit says so), less the chunks waiting
    // on the eleven fast lists (they keep that bit until they are reused or merged).
    static u32 heap_bytes_held() {
        const u32 state = entry::heap_state, top = rd32(state + 48);
        i64 held = 0;
        for (u32 c = HEAP_POOL + 8, n = 0; top != 0 && c < top && n < 100000; ++n) {
            const u32 size = rd32(c + 4) & ~3u;
            if (size == 0) break;
            if ((rd32(c + size + 4) & 1u) != 0) held += size;
            c += size;
        }
        for (u32 i = 0; i < 11; ++i)
            for (u32 c = rd32(state + 4 + 4 * i), n = 0; c != 0 && n < 100000; c = rd32(c + 8), ++n) held -= rd32(c + 4) & ~3u;
        return (u32)held;
    }
    // Takes every block the heap has left; the failed requests on the way are the heap's own.
    std::vector<u32> drain_heap() {
        std::vector<u32> held;
        for (u32 size = 1u << 21; size >= 16; size >>= 1)
            for (u32 b; (b = gcall<entry::mem_alloc_aligned>(ctx, 16u, size)) != 0;) held.push_back(b);
        return held;
    }
};

// ---- Voices -------------------------------------------------------------------------------------
struct VoiceCase {
    const char* what;
    u32 before;
    i32 sample_id;
    std::function<u32(CpuContext&)> op;
    u32 result;
    u32 after;
};

TEST_F(SoundDeviceTest, VoiceRequests) {
    resident(5, 4096.0f);
    const VoiceCase cases[] = {
        {"pause of a sounding voice", V_KEYED_ON, 5, [](CpuContext& c) { return gcall<entry::snd_voice_pause>(c, 0u); }, 1,
         V_KEYED_ON | V_PAUSED_A | V_PAUSE},
        {"second pause source keeps the request", V_KEYED_ON | V_PAUSED_A | V_PAUSE, 5,
         [](CpuContext& c) { return gcall<entry::snd_voice_set_pitch_ratio>(c, 0u, 0.0f); }, 1,
         V_KEYED_ON | V_PAUSED_A | V_PAUSED_B | V_PAUSE},
        {"releasing one of two sources leaves the pause", V_KEYED_ON | V_PAUSED_A | V_PAUSED_B | V_PAUSE, 5,
         [](CpuContext& c) { return gcall<entry::snd_voice_resume>(c, 0u); }, 1, V_KEYED_ON | V_PAUSED_B | V_PAUSE},
        {"releasing the last source resumes", V_KEYED_ON | V_PAUSED_B | V_PAUSE, 5,
         [](CpuContext& c) { return gcall<entry::snd_voice_set_pitch_ratio>(c, 0u, 1.0f); }, 1, V_KEYED_ON | V_RESUME},
        {"ratio 0 pauses", V_KEYED_ON, 5, [](CpuContext& c) { return gcall<entry::snd_voice_set_pitch_ratio>(c, 0u, 0.0f); },
         1, V_KEYED_ON | V_PAUSED_B | V_PAUSE},
        {"stop of a paused voice resumes it to release", V_KEYED_ON | V_PAUSED_A | V_PAUSE, 5,
         [](CpuContext& c) { return gcall<entry::snd_voice_stop>(c, 0u); },
         V_KEYED_ON | V_PAUSED_A | V_PAUSE | V_KEY_OFF | V_RESUME, V_KEYED_ON | V_PAUSED_A | V_PAUSE | V_KEY_OFF | V_RESUME},
        {"start while releasing is accepted", V_RELEASING, 5,
         [](CpuContext& c) { return gcall<entry::snd_voice_start>(c, 0u, 1u); }, 1, V_SET_VOICE | V_LOOP},
        {"start while key-off is pending keeps it", V_KEYED_ON | V_KEY_OFF, 5,
         [](CpuContext& c) { return gcall<entry::snd_voice_start>(c, 0u, 0u); }, 1, V_SET_VOICE | V_KEY_OFF},
        {"start while sounding is refused", V_KEYED_ON, 5, [](CpuContext& c) { return gcall<entry::snd_voice_start>(c, 0u, 0u); },
         0, V_KEYED_ON},
        {"start without a sample is refused", 0, -1, [](CpuContext& c) { return gcall<entry::snd_voice_start>(c, 0u, 0u); }, 0,
         0},
        {"key-off of a pending start cancels it", V_SET_VOICE, 5,
         [](CpuContext& c) { return gcall<entry::snd_voice_key_off>(c, 0u); }, 0, 0},
        {"an idle voice is left alone by a key-off", 0, 5, [](CpuContext& c) { return gcall<entry::snd_voice_key_off>(c, 0u); },
         0, 0},
    };
    for (const VoiceCase& k : cases) {
        voice_state(0, k.sample_id, k.before);
        EXPECT_EQ(k.op(ctx), k.result) << k.what;
        EXPECT_EQ(flags(0), k.after) << k.what;
    }
    EXPECT_EQ(get(voice_at(0), voice::sample), 5);
    gcall<entry::snd_voice_stop>(ctx, 0u);
    EXPECT_EQ(get(voice_at(0), voice::sample), -1);
}

TEST_F(SoundDeviceTest, BindClampsTheBasePitch) {
    const std::pair<float, i32> cases[] = {{0.25f, 1}, {4096.0f, 4096}, {100000.0f, 0x4000}, {-5.0f, 1}};
    for (const auto& [pitch, want] : cases) {
        resident(9, pitch);
        EXPECT_EQ(gcall<entry::snd_voice_bind>(ctx, 9u, 3u), 1u);
        EXPECT_EQ(get(voice_at(3), voice::pitch), want) << pitch;
        EXPECT_EQ(flags(3), 0u);  // binding does not start
    }
    set(sample_at(10), sample::kind, (i32)KIND_STREAMED);
    EXPECT_EQ(gcall<entry::snd_voice_bind>(ctx, 10u, 3u), 0u);
    EXPECT_EQ(gcall<entry::snd_voice_bind>(ctx, 0xFFFFFFFFu, 3u), 0u);
    EXPECT_EQ(get(voice_at(3), voice::sample), 9);
}

// One block after a start request its voice is set, keyed on and marked as keyed on; the
// service sends pitch and master-scaled volumes on every block.
TEST_F(SoundDeviceTest, AStartIsKeyedOnWithinOneBlock) {
    resident(5, 2048.0f, SAMPLE_DATA, 320);
    ASSERT_EQ(gcall<entry::snd_voice_bind>(ctx, 5u, 2u), 1u);
    ASSERT_EQ(gcall<entry::snd_voice_start>(ctx, 2u, 1u), 1u);
    gcall<entry::snd_voice_set_volume_pan>(ctx, 2u, 0.5f, 0.25f);
    set_master(0.5f);
    voice_service(ctx);
    EXPECT_EQ(flags(2), V_KEYED_ON | V_LOOP);
    const std::vector<std::string> want_tail = {"SetPitch 2 2048", "SetVolume 2 886 512",
                                                "SetVoice 2 " + std::to_string((i32)SAMPLE_DATA) + " 320 1", "SetKeyOn 2"};
    std::vector<std::string> v2;
    for (const auto& l : g_calls)
        if (l.rfind("Set", 0) == 0 && l.find(' ') != std::string::npos && l.substr(l.find(' '), 3) == " 2 ") v2.push_back(l);
        else if (l == "SetKeyOn 2") v2.push_back(l);
    // sqrt(0.75) * 0.5 * 4096 = 1773.6 -> 1773, * 0.5 -> 886; sqrt(0.25) * 0.5 * 4096 = 1024 -> 512.
    EXPECT_EQ(v2, want_tail);
    // The SAS voice ends: the next block sees its end flag.
    g_script["__sceSasGetEndFlag"] = [](CpuContext&) { return 1u << 2; };
    voice_service(ctx);
    EXPECT_EQ(flags(2), V_LOOP);
    EXPECT_EQ(gcall<entry::snd_voice_is_active>(ctx, 2u), 0u);
}

// A failed key-off is retried after an unpause; a key-on that fails twice drops the request.
TEST_F(SoundDeviceTest, SasFailuresAreAbsorbed) {
    resident(5, 4096.0f);
    voice_state(1, 5, V_KEYED_ON | V_KEY_OFF);
    static u32 s_offs = 0;
    s_offs = 0;
    g_script["__sceSasSetKeyOff"] = [](CpuContext&) { return s_offs++ == 0 ? 0x80420014u : 0u; };
    voice_service(ctx);
    EXPECT_EQ(flags(1), V_KEYED_ON | V_RELEASING);
    EXPECT_EQ(with_prefix("SetPause").size(), 1u);
    voice_state(1, 5, V_SET_VOICE);
    g_script["__sceSasSetKeyOn"] = [](CpuContext&) { return 0x80420014u; };
    g_script["__sceSasSetKeyOff"] = [](CpuContext&) { return 0u; };
    voice_service(ctx);
    EXPECT_EQ(flags(1), 0u);
}

// ---- Output pass and stream mix ---------------------------------------------------------------------
u32 block(u32 k) { return entry::snd_mix_area + BLOCK_BYTES * k; }
i16 sample_at_block(u32 k, u32 i) { return (i16)rd16(block(k) + 2 * i); }

// Slot s decodes a block of constant samples `value` from a scripted decoder with id 3 + s.
void sounding_slot(u32 s, float volume) {
    const u32 e = slot_at(s);
    set(e, slot::decoding, u8{1});
    set(e, slot::atrac_id, (i32)(3 + s));
    set(e, slot::channel, (i32)(16 + s));
    set(e, slot::volume, volume);
    set(e, slot::category, 0);
    set(e, slot::fill, 0);
}
std::map<u32, i16> g_value;  // decoder id -> sample value it writes
u32 decode_constant(CpuContext& c) {
    const i16 v = g_value[c.a0()];
    for (u32 i = 0; i < 2 * BLOCK_FRAMES; ++i) wr16(c.a1() + 2 * i, (u16)v);
    wr32(c.a2(), BLOCK_FRAMES);
    return 0;
}

TEST_F(SoundDeviceTest, OnlySlotOneSounding) {
    g_value = {{4, 1000}};
    g_script["sceAtracDecodeData"] = decode_constant;
    sounding_slot(1, 0.5f);
    for (u32 i = 0; i < 2 * BLOCK_FRAMES; ++i) wr16(block(0) + 2 * i, 1234);  // slot 0's stale block
    u32 b = 0;
    float level = 0.0f;
    EXPECT_EQ(stream_mix(ctx, b, level), 1u);
    EXPECT_EQ(b, block(0));
    EXPECT_EQ(level, 0.25f);
    EXPECT_EQ(sample_at_block(0, 0), 500);
    EXPECT_EQ(sample_at_block(0, 4095), 500);
    EXPECT_EQ(rd32(entry::snd_ring_index), 1u);
    EXPECT_EQ(rd32(entry::snd_ring_index + 4), 1u);
}

TEST_F(SoundDeviceTest, MixSaturates) {
    for (const i16 v : {i16{30000}, i16{-30000}}) {
        g_value = {{3, v}, {4, v}};
        g_script["sceAtracDecodeData"] = decode_constant;
        sounding_slot(0, 1.0f);
        sounding_slot(1, 1.0f);
        u32 b = 0;
        float level = 0.0f;
        ASSERT_EQ(stream_mix(ctx, b, level), 1u);
        EXPECT_EQ((i16)rd16(b + 100), v > 0 ? 32767 : -32768);
    }
}

TEST_F(SoundDeviceTest, GainRampStepsAndStopsExactly) {
    put_float(entry::snd_stream_gain.addr, 0.1f);
    put_float(entry::snd_gain_target_single.addr, 0.5f);
    const float want[] = {0.35f, 0.5f, 0.5f};
    for (const float w : want) {
        u32 b = 0;
        float level = 0.0f;
        EXPECT_EQ(stream_mix(ctx, b, level), 0u);  // no slot sounds: the ramp still runs
        EXPECT_FLOAT_EQ(entry::snd_stream_gain.get(), w);
    }
    EXPECT_EQ(entry::snd_stream_gain.get(), 0.5f);
}

// The movie's sound is mixed in only at a level above 0; otherwise the SAS core writes the block.
TEST_F(SoundDeviceTest, MovieLevelDecidesTheMixIn) {
    // A playing movie whose player record holds one queued PCM block of a known pattern.
    constexpr u32 PLAYER = 0x09700000u, BLOCKS = PLAYER + mp::size, PCM = 0x09710000u;
    entry::movie_shown.set(PLAYER);
    entry::movie_playing.set(1);
    set(PLAYER + mp::PCM_MUTEX, rmutex::owner, -1);
    set(PLAYER, mp::pcm_blocks, BLOCKS);
    for (i32 b = 0; b < mp::PCM_BLOCKS; ++b) put_word(BLOCKS + 4 * (u32)b, PCM);
    for (u32 k = 0; k < mp::PCM_BLOCK_BYTES; k += 4) put_word(PCM + k, 0x10000u * k + 7u);
    const std::pair<float, const char*> cases[] = {{0.0f, "Core"}, {-1.0f, "Core"}, {0.5f, "CoreWithMix"}};
    for (const auto& [lv, kind] : cases) {
        g_calls.clear();
        set(PLAYER, mp::sound_value, lv);
        set(PLAYER, mp::queued, 1);
        const u32 out = block(rd32(entry::snd_ring_index));
        for (u32 k = 0; k < mp::PCM_BLOCK_BYTES; k += 4) put_word(out + k, 0);
        output_pass(ctx);
        EXPECT_EQ(get(PLAYER, mp::queued), 0) << lv;  // the block was taken
        // The SAS core is a double, so the block holds exactly what the movie gave.
        for (u32 k = 0; k < mp::PCM_BLOCK_BYTES; k += 4) ASSERT_EQ(rd32(out + k), 0x10000u * k + 7u) << lv << " at " << k;
        const auto cores = with_prefix("Core");
        ASSERT_EQ(cores.size(), 8u) << lv;
        for (u32 g = 0; g < 8; ++g) {
            const std::string at = std::to_string((i32)(out + 1024 * g));
            const std::string want = lv > 0 ? std::string(kind) + " " + at + " 500 500" : std::string(kind) + " " + at;
            EXPECT_EQ(cores[g], want) << lv;
        }
        EXPECT_EQ(with_prefix("sceAudioOutput2OutputBlocking").size(), 1u);
        EXPECT_EQ(g_calls.back(), "sceAudioOutput2OutputBlocking 32768 " + std::to_string((i32)out));
    }
}

// The thread is made and started under the output lock; a failed start deletes it. The close
// logs a thread that did not end within its second and deletes it all the same.
TEST_F(SoundDeviceTest, OutputOpenAndClose) {
    static u32 s_start_result = 0;
    s_start_result = 0;
    g_script["sceKernelCreateThread"] = [](CpuContext&) { return 42u; };
    g_script["sceKernelStartThread"] = [](CpuContext&) { return s_start_result; };
    gcall<entry::snd_output_open>(ctx);
    EXPECT_EQ(entry::snd_output_thread_id.get(), 42);
    EXPECT_EQ(entry::snd_output_running.get(), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "sceAudioOutput2Reserve 2048",
                           "sceKernelCreateThread " + std::to_string((i32)entry::snd_output_thread_name) + " " +
                               std::to_string((i32)guest_entry_address(entry::snd_output_thread)) + " 20 32768",
                           "sceKernelStartThread 42"}));
    g_calls.clear();
    g_script["sceKernelWaitThreadEnd"] = [](CpuContext&) { return 0x800201A8u; };
    gcall<entry::snd_output_close>(ctx);
    EXPECT_EQ(entry::snd_output_running.get(), 0);
    EXPECT_EQ(entry::snd_output_thread_id.get(), -1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"sceKernelWaitThreadEnd 42", "sceKernelDeleteThread 42",
                                                 "sceAudioOutput2Release"}));
    EXPECT_TRUE(log_contains("output thread did not end within 1 s"));
    EXPECT_EQ(get(entry::snd_output_lock, rmutex::count), 0);
    s_start_result = 0x80020001u;
    g_calls.clear();
    gcall<entry::snd_output_open>(ctx);
    EXPECT_EQ(entry::snd_output_thread_id.get(), -1);
    EXPECT_EQ(g_calls.back(), "sceKernelDeleteThread 42");
    EXPECT_EQ(entry::snd_output_running.get(), 1);
}

// ---- Stream slots ------------------------------------------------------------------------------------
// Slot 0 has no reader here, so its decoder is only drained: frames past the last ring block's
// end go into the spare block and are copied to the ring's first block.

TEST_F(SoundDeviceTest, CarryThroughTheSpareBlock) {
    sounding_slot(0, 1.0f);
    set(slot_at(0), slot::fill, 1000);
    g_script["sceAtracDecodeData"] = [](CpuContext& c) {
        for (u32 k = 0; k < BLOCK_FRAMES; ++k) wr32(c.a1() + 4 * k, (k & 0xFFFFu) * 0x10001u);
        wr32(c.a2(), BLOCK_FRAMES);
        return 0u;
    };
    EXPECT_EQ(stream_decode(ctx, 0, block(2), block(0), 0x09500000u), 1u);
    EXPECT_EQ(get(slot_at(0), slot::fill), 1000);
    EXPECT_EQ(sample_at_block(2, 2 * 1000), 0);     // the block's first decoded frame
    EXPECT_EQ(sample_at_block(2, 2 * 2047), 1047);  // its last
    EXPECT_EQ(sample_at_block(0, 0), 1048);         // carried into the first ring block
    EXPECT_EQ(sample_at_block(0, 2 * 999 + 1), 2047);
}

// ---- Channels ---------------------------------------------------------------------------------------------
TEST_F(SoundDeviceTest, ChannelsOfResidentSamples) {
    resident(20, 4096.0f);
    EXPECT_EQ(gcall<entry::snd_channel_play>(ctx, 20u, 16u), 0u);  // channels stop at 15
    EXPECT_EQ(gcall<entry::snd_channel_play>(ctx, 20u, 2u), 1u);
    EXPECT_EQ(rd32(entry::snd_channel_sample + 8), 20u);
    EXPECT_EQ(gcall<entry::snd_channel_start>(ctx, 2u, 0u), 1u);
    EXPECT_EQ(gcall<entry::snd_channel_is_active>(ctx, 2u), 1u);
    gcall<entry::snd_channel_stop>(ctx, 2u);
    EXPECT_EQ(rd32(entry::snd_channel_sample + 8), 0xFFFFFFFFu);
    // An unbound channel: volume and pitch answer 1 and change nothing; a stop still unbinds.
    put_word(entry::snd_channel_sample + 16, 5000);
    EXPECT_EQ(gcall<entry::snd_channel_set_volume_pan>(ctx, 4u, 1.0f, 0.5f), 1u);
    EXPECT_EQ(gcall<entry::snd_channel_set_pitch>(ctx, 4u, 2.0f), 1u);
    EXPECT_EQ(gcall<entry::snd_channel_start>(ctx, 4u, 0u), 0u);
    EXPECT_EQ(gcall<entry::snd_channel_stop>(ctx, 4u), 0u);
    EXPECT_EQ(rd32(entry::snd_channel_sample + 16), 0xFFFFFFFFu);
    EXPECT_EQ(gcall<entry::snd_channel_is_active>(ctx, 0xFFFFFFFFu), 0u);
}


// ---- Loading ------------------------------------------------------------------------------------------------
// Unloaded data outlives the voices asked to key off: it is freed after two output passes.
TEST_F(SoundDeviceTest, UnloadFreesAfterTheOutputPasses) {
    const u32 empty = heap_bytes_held();
    const u32 data = gcall<entry::mem_alloc_aligned>(ctx, 64u, 64u);
    ASSERT_NE(data, 0u);
    const u32 holding = heap_bytes_held();
    ASSERT_GE(holding, empty + 64);
    resident(7, 4096.0f, data, 64);
    set(sample_at(7), sample::size_owned, (64u << 1) | 1u);
    voice_state(0, 7, V_KEYED_ON);
    entry::snd_output_running.set(1);
    EXPECT_EQ(gcall<entry::snd_bank_unload>(ctx, 7u), 1u);
    EXPECT_EQ(flags(0), V_KEYED_ON | V_KEY_OFF);
    EXPECT_EQ(get(sample_at(7), sample::kind), 0);
    EXPECT_EQ(heap_bytes_held(), holding);
    output_pass(ctx);
    EXPECT_EQ(heap_bytes_held(), holding);
    output_pass(ctx);
    EXPECT_EQ(heap_bytes_held(), empty);  // given back
    EXPECT_EQ(gcall<entry::snd_bank_unload>(ctx, 3650u), 1u);
}

TEST_F(SoundDeviceTest, StreamNamesTakeTwoBuffers) {
    put_string(NAME, "a.at3");
    put_string(NAME + 0x40, "b.at3");
    put_string(NAME + 0x80, "c.at3");
    gcall<entry::sound_bank_file_register>(ctx, NAME);
    gcall<entry::sound_bank_entry_add>(ctx, 30u, 16u, 4000u, 0x1234u);
    gcall<entry::sound_bank_file_register>(ctx, NAME + 0x40);
    gcall<entry::sound_bank_entry_add>(ctx, 31u, 0u, 0xFFFFFFFFu, 0u);
    gcall<entry::sound_bank_file_register>(ctx, NAME + 0x80);
    gcall<entry::sound_bank_entry_add>(ctx, 32u, 0u, 10u, 0u);
    EXPECT_EQ(get(sample_at(30), sample::kind), (i32)KIND_STREAMED);
    EXPECT_EQ(get_string(get(sample_at(30), sample::data)), "a.at3");
    EXPECT_EQ(get(sample_at(30), sample::size_owned), 16u);
    EXPECT_EQ(get(sample_at(30), sample::length), 4000);
    EXPECT_EQ(get_string(get(sample_at(31), sample::data)), "b.at3");
    EXPECT_EQ(get(sample_at(31), sample::length), -1);
    EXPECT_EQ(get(sample_at(32), sample::data), 0u);  // no buffer was free for the third name
    g_refused[40] = 5000;  // an id outside the table is not written
    gcall<entry::sound_bank_entry_add>(ctx, 40u, 0u, 10u, 0u);
    EXPECT_EQ(entry::snd_stream_name_current.get(), 0u);
}

// ---- The runtime's SAS core ---------------------------------------------------------------------------------
// A hand-made VAG sample of two blocks (filter 0, shift 0, nibbles 7) bound to channel 0: it
// sounds in the block and sets its end flag once its data is played.
TEST_F(SoundDeviceTest, ResidentSampleSoundsOnTheRuntimeSas) {
    sas_reset();
    hle_register_name("__sceSasInit", sceSasInit);
    hle_register_name("__sceSasCore", sceSasCore);
    hle_register_name("__sceSasCoreWithMix", sceSasCoreWithMix);
    hle_register_name("__sceSasSetVoice", sceSasSetVoice);
    hle_register_name("__sceSasSetPitch", sceSasSetPitch);
    hle_register_name("__sceSasSetVolume", sceSasSetVolume);
    hle_register_name("__sceSasSetKeyOn", sceSasSetKeyOn);
    hle_register_name("__sceSasSetKeyOff", sceSasSetKeyOff);
    hle_register_name("__sceSasSetPause", sceSasSetPause);
    hle_register_name("__sceSasGetEndFlag", sceSasGetEndFlag);
    hle_register_name("__sceSasGetOutputmode", sceSasGetOutputmode);
    hle_register_name("__sceSasSetADSR", sas_ignored);
    hle_register_name("__sceSasRevVON", sas_ignored);
    hle_resolve_stubs();
    gcall<entry::snd_sas_init>(ctx);
    EXPECT_EQ(entry::sas_ready.get(), 1u);
    std::vector<u8> vag;
    for (u32 b = 0; b < 2; ++b) {
        vag.push_back(0x00);
        vag.push_back(b == 1 ? 0x01 : 0x00);
        for (u32 i = 0; i < 14; ++i) vag.push_back(0x77);
    }
    put_bytes(SAMPLE_DATA, vag.data(), (u32)vag.size());
    resident(12, 4096.0f, SAMPLE_DATA, (u32)vag.size());
    ASSERT_EQ(gcall<entry::snd_channel_play>(ctx, 12u, 0u), 1u);
    ASSERT_EQ(gcall<entry::snd_channel_start>(ctx, 0u, 0u), 1u);
    gcall<entry::snd_channel_set_volume_pan>(ctx, 0u, 1.0f, 0.5f);
    const u32 out = block(rd32(entry::snd_ring_index));
    output_pass(ctx);
    EXPECT_EQ(flags(0), V_KEYED_ON);
    i32 peak = 0;
    for (u32 i = 0; i < 2 * BLOCK_FRAMES; ++i) peak = std::max(peak, (i32)(i16)rd16(out + 2 * i));
    EXPECT_GT(peak, 0);
    EXPECT_EQ(gcall<entry::snd_channel_is_active>(ctx, 0u), 1u);
    output_pass(ctx);  // the end flag of the played sample is seen
    EXPECT_EQ(gcall<entry::snd_channel_is_active>(ctx, 0u), 0u);
}
}  // namespace sound_device_test
#undef SDT_SYSCALLS
#undef SDT_STUB
#undef SDT_REG
