// The sound manager's start and stop on the real sound device and the booted kernel: the start
// opens the runtime's SAS core and the audio channel and starts the output thread and the stream
// readers' workers; the stop ends the output thread after the manager's tables are given back,
// and closes the core, the readers and the channel. No game function is doubled.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/sound/device/device.h"
#include "game/sound/device/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/toolkit/toolkit.h"
#include "runtime/kernel/kernel.h"
#include "runtime/media/sas.h"
#include "runtime/system/audio.h"
#include "tests/platform/platform_fixture.h"
#include "tests/sound/sound_image.h"

namespace sound_manager_device_test {
namespace {
using namespace snd;

constexpr u32 WAIT_WORD = 0x08A40000u;  // a wait's time-out, in guest memory

struct Seen {
    // At the start.
    u32 sas_ready = 0;
    i32 grain = 0;
    u32 block_frames = 0;
    i32 thread = -1;
    u32 running = 0;
    u32 passes = 0;  // output passes the thread ran while the main thread waited
    u32 readers[2] = {};
    u32 high_free = 0, low_free = 0;
    // When the audio channel was released during the stop.
    u32 releases = 0;
    u32 tables_at_release[2] = {1, 1};
    // After the stop.
    u32 thread_end = 0;  // the kernel's answer to a wait for the old output thread
    u32 after[4] = {1, 1, 1, 1};
} g;

u32 taken_all(u32 pool) {
    u32 n = 0;
    while (index_pool_take(pool) != -1) ++n;
    return n;
}

// The runtime's release, noting what stood at the first one.
void release_noting(CpuContext& c) {
    if (g.releases++ == 0) {
        g.tables_at_release[0] = entry::sound_group_table.get();
        g.tables_at_release[1] = entry::sound_channel_table.get();
    }
    sceAudioOutput2Release(c);
}

void put_wide(u32 at, const char* s) {
    for (u32 i = 0;; ++i) {
        wr16(at + 2 * i, (u8)s[i]);
        if (s[i] == 0) break;
    }
}

void device_main(CpuContext& ctx, u32) {
    // The start-up steps of the device's and the manager's files.
    sound_image::sound_files_start(ctx);

    gcall<entry::sound_init>(ctx);
    g.sas_ready = entry::sas_ready.get();
    g.grain = sas_grain();
    g.block_frames = audio_state().samples_per_block;
    g.thread = entry::snd_output_thread_id.get();
    g.running = entry::snd_output_running.get();
    for (u32 s = 0; s < 2; ++s) g.readers[s] = rd32(entry::snd_stream_readers + 4 * s);
    // The output thread runs ahead of the main thread: let it make its passes for a while.
    for (u32 i = 0; i < 200 && entry::snd_pass_count.get() < 3; ++i) sys_call(ctx, "sceKernelDelayThread", {5000});
    g.passes = entry::snd_pass_count.get();
    g.high_free = taken_all(entry::sound_device_pool_high.get());
    g.low_free = taken_all(entry::sound_device_pool_low.get());

    gcall<entry::sound_shutdown>(ctx);
    wr32(WAIT_WORD, 2000000);
    g.thread_end = sys_call(ctx, "sceKernelWaitThreadEnd", {(u32)g.thread, WAIT_WORD});
    g.after[0] = entry::sas_ready.get();
    g.after[1] = entry::snd_output_running.get();
    g.after[2] = rd32(entry::snd_stream_readers);
    g.after[3] = rd32(entry::snd_stream_readers + 4);
}

class SoundManagerDevice : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        g = Seen{};
        sas_reset();
        audio_state_reset();
        // The system's SAS core and audio output, as the runtime serves them.
        const std::pair<const char*, HleHandler> system[] = {
            {"__sceSasInit", sceSasInit},
            {"__sceSasCore", sceSasCore},
            {"__sceSasCoreWithMix", sceSasCoreWithMix},
            {"__sceSasGetOutputmode", sceSasGetOutputmode},
            {"__sceSasGetEndFlag", sceSasGetEndFlag},
            {"__sceSasSetVoice", sceSasSetVoice},
            {"__sceSasSetPitch", sceSasSetPitch},
            {"__sceSasSetVolume", sceSasSetVolume},
            {"__sceSasSetKeyOn", sceSasSetKeyOn},
            {"__sceSasSetKeyOff", sceSasSetKeyOff},
            {"__sceSasSetPause", sceSasSetPause},
            {"__sceSasSetADSR", sas_ignored},
            {"__sceSasRevVON", sas_ignored},
            {"sceAudioOutput2Reserve", sceAudioOutput2Reserve},
            {"sceAudioOutput2OutputBlocking", sceAudioOutput2OutputBlocking},
            {"sceAudioOutput2Release", release_noting},
        };
        for (const auto& [n, h] : system) import_double(n, h);
        sound_image::format_tables_put();
        sound_image::put_text(entry::snd_stream_path_format, "%s");
        sound_image::put_text(entry::snd_stream_default_path, "");
        sound_image::put_text(entry::snd_stream_reader_name, "Stream%d");
        put_wide(entry::sound_mute_cmd_name, "soundmute");
    }
    void TearDown() override {
        PlatformFixture::TearDown();
        sas_reset();
        audio_state_reset();
    }
};

TEST_F(SoundManagerDevice, StartOpensTheDeviceAndStopClosesItAfterTheTables) {
    run_main(device_main);
    EXPECT_EQ(fatal_message, "");
    // The start: the SAS core is set up with the device's grain and the audio channel with its
    // block; the output thread was started and mixes; both stream slots have their readers.
    EXPECT_EQ(g.sas_ready, 1u);
    EXPECT_EQ(g.grain, (i32)GRAIN_FRAMES);
    EXPECT_EQ(g.block_frames, BLOCK_FRAMES);
    EXPECT_GT(g.thread, 0);
    EXPECT_EQ(g.running, 1u);
    EXPECT_GE(g.passes, 3u);
    for (u32 s = 0; s < 2; ++s) EXPECT_NE(g.readers[s], 0u) << s;
    // The device's 16 channels all lie above the split, which the device puts at 0.
    EXPECT_EQ(g.high_free, VOICES);
    EXPECT_EQ(g.low_free, 0u);
    // The stop: the channel was released once the manager had given its tables back; the
    // output thread has ended (the kernel no longer knows it), the core and readers are gone.
    EXPECT_EQ(g.releases, 1u);
    EXPECT_EQ(g.tables_at_release[0], 0u);
    EXPECT_EQ(g.tables_at_release[1], 0u);
    // (Ended and deleted by the stop; or, when the stop caught it waiting for its lock and the
    // wait timed out, ended once the stop let the lock go: then it is ended but not deleted.)
    EXPECT_TRUE(g.thread_end == PSP_ERR_BAD_ID || g.thread_end == 0u) << std::hex << g.thread_end;
    EXPECT_EQ(entry::snd_output_thread_id.get(), -1);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.after[i], 0u) << i;
}

}  // namespace
}  // namespace sound_manager_device_test
