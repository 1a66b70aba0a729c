// sceAudio and the host sound device: pacing by the kernel clock, the round-robin buffers and
// their drop rule (with SDL's disk driver, whose output file shows what was played), running
// without a device, and the SAS placeholders.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/modules.h"
#include "runtime/kernel/kernel.h"
#include "tests/support/test_end.h"
#include "tests/system/system_fixture.h"

namespace system_audio_test {
namespace {

namespace {
// The host device a test opens is closed after it, and the driver variables it sets are put back.
class AudioTest : public SystemFixture {
protected:
    void TearDown() override {
        audio_close();
        SystemFixture::TearDown();
    }
};

u64 file_size(const std::string& path) {
    u64 size = 0;
    int dir = 0;
    return host_stat(path.c_str(), &size, &dir) == 0 ? size : 0;
}

// SDL's disk driver writes what it plays into `file`; with a huge delay it takes one device
// period and then stalls.
void use_disk_driver(const std::string& file) {
    set_env_for_test("SDL_AUDIODRIVER", "disk");
    set_env_for_test("SDL_DISKAUDIOFILE", file.c_str());
}

// Waits (bounded) until the device has written at least `bytes` to its file.
bool wait_for_output(const std::string& file, u64 bytes) {
    const u64 limit = host_clock_us() + 20000000;
    while (file_size(file) < bytes) {
        if (host_clock_us() > limit) return false;
        host_sleep_us(5000);
    }
    return true;
}

struct Call {
    u64 before, after, deadline;
    u32 v0;
};
std::vector<Call> g_calls;
u32 g_next_after_null = 99;
}  // namespace

// The sound thread runs at most 40 ms ahead of the kernel clock: each block moves the
// deadline on by its length, and a call that gets too far ahead sleeps.
TEST_F(AudioTest, PacingKeepsTheSoundThreadAtMost40MsAhead) {
    run_main(+[](CpuContext& ctx, u32) {
        ctx.r[R_A0] = 1024;
        sceAudioOutput2Reserve(ctx);
        for (int i = 0; i < 12; ++i) {
            ctx.r[R_A0] = 0x8000;
            ctx.r[R_A1] = i % 3 == 2 ? 0 : 0x08A00000;  // every third call without a block
            const u64 before = kernel_clock_us();
            sceAudioOutput2OutputBlocking(ctx);
            g_calls.push_back({before, kernel_clock_us(), audio_state().last_deadline, ctx.r[R_V0]});
        }
        ctx.r[R_A1] = 0;
        sceAudioOutput2OutputBlocking(ctx);
        g_next_after_null = audio_next_buffer();
        sceAudioOutput2Release(ctx);
    });
    ASSERT_EQ(g_calls.size(), 12u);
    const u64 step = 1024u * 1000000u / 44100u;
    ASSERT_EQ(step, 23219u);
    // From a fresh start the first deadline is one block ahead and the call returns at once.
    EXPECT_GE(g_calls[0].deadline, g_calls[0].before + step);
    EXPECT_LE(g_calls[0].deadline, g_calls[0].after + step);
    for (std::size_t i = 0; i < g_calls.size(); ++i) {
        const Call& c = g_calls[i];
        EXPECT_EQ(c.v0, 1024u) << i;
        if (i > 0) {
            EXPECT_GE(c.deadline, g_calls[i - 1].deadline + step) << i;
            EXPECT_GE(c.deadline, c.before + step) << i;
        }
        EXPECT_LE(c.deadline, c.after + AUDIO_AHEAD_MAX_US) << i;  // never more than 40 ms ahead
    }
    // Twelve blocks of 23 ms take at least 12 x 23219 - 40000 µs of real time.
    EXPECT_GE(g_calls.back().after - g_calls.front().before, 12 * step - AUDIO_AHEAD_MAX_US);
    EXPECT_EQ(g_next_after_null, 0u);  // no device in this test: nothing was queued
}

TEST_F(AudioTest, StalledDeviceDropsBlocksWhenAllBuffersAreBusy) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string out = dir + "out.raw";
    use_disk_driver(out);
    audio_open();
    ASSERT_TRUE(audio_device_ready());
    // The device takes one period of silence, then stalls: it is held from playing on.
    ASSERT_TRUE(wait_for_output(out, 4));
    audio_hold_for_test(true);

    static u8 block[AUDIO_BUFFER_BYTES];
    audio_submit(block, 0);     // out of range: nothing
    audio_submit(block, 4097);  // out of range: nothing
    EXPECT_EQ(audio_next_buffer(), 0u);
    for (u32 i = 0; i < AUDIO_BUFFERS; ++i) {
        EXPECT_TRUE(audio_buffer_free(i));
        audio_submit(block, 4096);
        EXPECT_FALSE(audio_buffer_free(i));
        EXPECT_EQ(audio_next_buffer(), (i + 1) % AUDIO_BUFFERS);
    }
    // All eight buffers wait for the device: the next block is lost and the order is kept.
    audio_submit(block, 4096);
    EXPECT_EQ(audio_next_buffer(), 0u);
    for (u32 i = 0; i < AUDIO_BUFFERS; ++i) EXPECT_FALSE(audio_buffer_free(i));
}

TEST_F(AudioTest, DevicePlaysBlocksWholeAndInOrder) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string out = dir + "out.raw";
    use_disk_driver(out);
    audio_open();
    ASSERT_TRUE(audio_device_ready());

    // Three blocks of different lengths; every frame carries its block and frame number.
    const u32 frames[3] = {1000, 4096, 1};
    std::vector<std::vector<u16>> blocks(3);
    for (u32 b = 0; b < 3; ++b) {
        for (u32 f = 0; f < frames[b]; ++f) {
            blocks[b].push_back((u16)(0x1000 * (b + 1) + (f & 0xFFF)));  // left
            blocks[b].push_back((u16)(0x8000 | f));                      // right
        }
        audio_submit(blocks[b].data(), frames[b]);
    }
    EXPECT_EQ(audio_next_buffer(), 3u);
    const u64 limit = host_clock_us() + 20000000;
    while (!(audio_buffer_free(0) && audio_buffer_free(1) && audio_buffer_free(2))) {
        ASSERT_LT(host_clock_us(), limit) << "the device never took the blocks";
        host_sleep_us(5000);
    }
    // The device has copied the blocks; wait until its file shows all of them.
    const u64 bytes = (1000 + 4096 + 1) * 4;
    ASSERT_TRUE(wait_for_output(out, bytes));
    host_sleep_us(200000);
    const std::vector<u8> data = read_file(out);
    std::size_t at = 0;
    for (u32 b = 0; b < 3; ++b) {
        const std::size_t n = blocks[b].size() * 2;
        const u8* want = reinterpret_cast<const u8*>(blocks[b].data());
        bool found = false;
        for (; at + n <= data.size(); at += 4)
            if (std::memcmp(data.data() + at, want, n) == 0) {
                found = true;
                break;
            }
        ASSERT_TRUE(found) << "block " << b << " not played whole after the previous one";
        at += n;
    }
}

// A closed device leaves every buffer free and no device; the next open looks for a driver
// afresh (here one that does not exist).
TEST_F(AudioTest, CloseLeavesTheNextOpenClean) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    use_disk_driver(dir + "out.raw");
    audio_open();
    ASSERT_TRUE(audio_device_ready());
    audio_hold_for_test(true);
    static u8 block[64];
    for (int i = 0; i < 3; ++i) audio_submit(block, 16);
    EXPECT_EQ(audio_next_buffer(), 3u);
    audio_close();
    EXPECT_FALSE(audio_device_ready());
    EXPECT_EQ(audio_next_buffer(), 0u);
    for (u32 i = 0; i < AUDIO_BUFFERS; ++i) EXPECT_TRUE(audio_buffer_free(i)) << i;
    set_env_for_test("SDL_AUDIODRIVER", "ondrel-no-such-driver");
    audio_open();
    EXPECT_FALSE(audio_device_ready());
    EXPECT_TRUE(log_contains("audio: no sound device"));
}

TEST_F(AudioTest, RunsOnWithoutASoundDevice) {
    set_env_for_test("SDL_AUDIODRIVER", "ondrel-no-such-driver");
    audio_open();
    EXPECT_FALSE(audio_device_ready());
    EXPECT_TRUE(log_contains("audio: no sound device"));
    static u8 block[64];
    audio_submit(block, 16);
    EXPECT_EQ(audio_next_buffer(), 0u);
    // The functions still answer normally.
    EXPECT_EQ(call_handler(sceAudioOutput2Reserve, 256), 0u);
    EXPECT_EQ(audio_state().samples_per_block, 256u);
    EXPECT_EQ(call_handler(sceAudioOutput2Release), 0u);
}

TEST_F(AudioTest, SasPlaceholders) {
    EXPECT_EQ(call_handler(sas_placeholder_init, 0x08A00000, 256, 32, 44100), 0u);
    EXPECT_EQ(sas_placeholder_grain(), 256u);
    guest_fill(0x08A10000, 0xAA, 2048);
    EXPECT_EQ(call_handler(sas_placeholder_core, 0x08A00000, 0x08A10000), 0u);
    for (u32 i = 0; i < 1024; ++i) ASSERT_EQ(rd8(0x08A10000 + i), 0) << i;
    EXPECT_EQ(rd8(0x08A10000 + 1024), 0xAA);
    EXPECT_EQ(call_handler(sas_placeholder_core_with_mix, 0x08A00000, 0x08A10000), 0u);
    EXPECT_EQ(call_handler(sas_placeholder_get_end_flag, 0x08A00000), 0xFFFFFFFFu);
    guest_fill(0x08A20000, 0xAA, 256);
    EXPECT_EQ(call_handler(sas_placeholder_get_all_envelope_heights, 0x08A00000, 0x08A20000), 0u);
    for (u32 i = 0; i < 128; ++i) ASSERT_EQ(rd8(0x08A20000 + i), 0) << i;
    EXPECT_EQ(rd8(0x08A20000 + 128), 0xAA);
    EXPECT_EQ(call_handler(sas_placeholder_stub, 1, 2, 3), 0u);
}

}  // namespace
}  // namespace system_audio_test
