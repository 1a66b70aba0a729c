// The movie player on the runtime's real MPEG and PSMF functions and file system: a movie made by
// ffmpeg at test time plays from the disc tree to its end, or until the player skips it, and
// leaves both frame buffers black.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "game/engine/entries.h"
#include "game/platform/platform.h"
#include "game/render/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/media/mpeg.h"
#include "tests/media/mpeg_fixture.h"
#include "tests/platform/movie_playback.h"
#include "tests/platform/file_layer_fixture.h"
#include "tests/render/render_fixture.h"

namespace platform_movie_player_test {
namespace {

namespace {
using namespace file_test;
using movie_playback::EDRAM;
using movie_playback::FB_BYTES;
using movie_playback::g;

// Test-owned guest addresses: the overlay routine the caller hands in and the movie's name. The
// player's own callbacks (ring, attach, detach) are reached at the addresses the player hands out.
constexpr u32 OVERLAY_AT = 0x08910700u;
constexpr u32 NAME = 0x08A10000u;
constexpr int kFrames = 32;

struct Overlays {
    u32 suppressed = 1;  // the skip input is suppressed (no skip)
    u32 overlays = 0;
    float last_time = -1.0f;
    u32 overlays_presenting_first = 0;  // overlay calls in frames presented before their list went out
} o;

void overlay_double(CpuContext& ctx, u32) {
    ++o.overlays;
    o.last_time = ctx.getf(12);
    if (entry::display_present_after_send.get() == 0) ++o.overlays_presenting_first;
}

mpeg_test::Movie g_movie;
float g_skip_after = 0.0f;

class MoviePlayerTest : public FileLayerFixture {
protected:
    void SetUp() override {
        FileLayerFixture::SetUp();
        o = Overlays{};
        movie_playback::imports_put();
        register_double(OVERLAY_AT, overlay_double);
        // The pad presses the skip button again and again; the real per-frame input update
        // makes each press the skip input, and keeps the button's suppression, as it is never
        // up for two frames running.
        g.press_skip = true;
        // The render device's image tables and texts, for its start-up in the main routine; the
        // 2D frame bracket then opens and presents each frame on it. The disc is in and the
        // volatile region is locked, with room for the movie memory.
        movie_playback::image_put();
    }
    void TearDown() override {
        mpeg_reset();
        FileLayerFixture::TearDown();
    }

    // The movie file: a PSMF header in front of the program stream.
    void serve_movie(int frames) {
        // Noisy pictures at a fine quantiser, so the stream is larger than the player's ring and
        // has to be fed while it plays.
        g_movie = mpeg_test::make_movie(frames, "-vf noise=alls=60:allf=t -pix_fmt yuv420p -qp 20");
        ASSERT_EQ((int)g_movie.frames.size(), frames);
        movie_playback::renumber_video(g_movie.ps);
        std::vector<u8> file = mpeg_test::psmf_header((u32)g_movie.ps.size(), g_movie.first_pts);
        file.insert(file.end(), g_movie.ps.begin(), g_movie.ps.end());
        serve({{"INTRO.PMF", file}});
    }
};

void play_main(CpuContext& ctx, u32) {
    // The player's statics, the device, the render device and the pad, started as the game's
    // start-up starts them.
    movie_playback::start(ctx);
    wr8(NAME, 0);
    std::memcpy(gptr(NAME), "INTRO.PMF", 10);
    gcall<entry::movie_play>(ctx, NAME, 0u, 0u, OVERLAY_AT, g_skip_after, 0.5f);
}

bool frame_buffers_black() {
    for (u32 i = 0; i < 2 * FB_BYTES; i += 4)
        if (rd32(EDRAM + i) != 0) return false;
    return true;
}
}  // namespace

namespace {
// With `skip_after` >= 0 the skip input is down from the start.
void arm_skip(CpuContext& ctx, float skip_after) {
    const bool skip = skip_after >= 0.0f;
    o.suppressed = skip ? 0u : 1u;
    // Without a skip, the skip pad code (451) is suppressed, as the game suppresses a button
    // that is still held from before.
    if (o.suppressed) gcall<entry::input_suppress_code>(ctx, 451u);
    g_skip_after = skip ? skip_after : 0.0f;
}
}  // namespace

TEST_F(MoviePlayerTest, PlaysToTheEnd) {
    serve_movie(kFrames);
    arm_skip(ctx, -1.0f);
    run_main(play_main);
    EXPECT_EQ(fatal_message, "");
    // The stream ran out with no skip: every picture was shown, the last ones included (the
    // ring stays occupied while any of them is pending), and the playing time covers them all.
    EXPECT_EQ(g.pictures, (u32)kFrames);
    EXPECT_GE(o.last_time, (float)kFrames / 30.0f);
    EXPECT_GT(o.overlays, 0u);
    EXPECT_TRUE(frame_buffers_black());
    EXPECT_EQ(entry::movie_shown.get(), 0u);
    EXPECT_EQ(entry::movie_playing.get(), 0u);
    // The movie memory was reserved at the region's start and is given back.
    EXPECT_EQ(entry::vm_count.get(), 0u);
    EXPECT_EQ(entry::vm_used.get(), 0u);
    EXPECT_EQ(entry::movie_block_handle.get(), -1);
    EXPECT_EQ(entry::movie_block_addr.get(), 0u);
    // Every frame was presented after its list went out. Switching to that waited for the GE
    // once, beside the device's own wait at each list it sends.
    EXPECT_GT(g.lists_sent, (u32)kFrames);
    EXPECT_EQ(o.overlays_presenting_first, 0u);
    EXPECT_EQ(calls_of("sceGeDrawSync"), g.lists_sent + 1);
}

TEST_F(MoviePlayerTest, SkipWaitsForTheSkipTime) {
    serve_movie(kFrames);
    arm_skip(ctx, 0.3f);
    run_main(play_main);
    EXPECT_EQ(fatal_message, "");
    // Not before the skip time, and well before the end.
    EXPECT_GE(o.last_time, 0.3f);
    EXPECT_LT(o.last_time, 0.3f + 5.0f / 30.0f);
    EXPECT_LT(g.pictures, (u32)kFrames);
    EXPECT_TRUE(frame_buffers_black());
    EXPECT_EQ(entry::vm_count.get(), 0u);
}

// A reservation whose block lands at address 0 (a volatile region locked at base 0): the player
// refuses to play rather than put the ring there, gives the reservation back and returns.
TEST_F(MoviePlayerTest, NoMovieMemoryReturnsAtOnce) {
    serve_movie(4);
    arm_skip(ctx, -1.0f);
    entry::vm_base.set(0);
    run_main(play_main);
    EXPECT_EQ(fatal_message, "");
    EXPECT_EQ(o.overlays, 0u);
    EXPECT_EQ(g.pictures, 0u);
    EXPECT_EQ(entry::vm_count.get(), 0u);
    EXPECT_EQ(entry::vm_used.get(), 0u);
    EXPECT_EQ(entry::movie_block_handle.get(), -1);
    EXPECT_EQ(calls_of("sceMpegRingbufferConstruct"), 0u);
}

TEST_F(MoviePlayerTest, FileThatIsNotAMovieReturnsAtOnce) {
    serve({{"INTRO.PMF", bytes_of(1000, 3)}});
    run_main(play_main);
    EXPECT_EQ(fatal_message, "");
    EXPECT_EQ(o.overlays, 0u);
    EXPECT_EQ(entry::vm_count.get(), 0u);
    EXPECT_EQ(entry::vm_used.get(), 0u);
    EXPECT_EQ(entry::movie_shown.get(), 0u);
    // The module lock is free again.
    EXPECT_EQ(mutex_words(entry::movie_mutex).count, 0);
}

// Without a GE behind it the memory base reads 0: the stop clears nothing rather than the
// bottom of guest memory, and still mutes the sound.
TEST_F(MoviePlayerTest, StopWithoutGraphicsMemoryClearsNothing) {
    constexpr u32 PLAYER = 0x08A20000u;
    g.edram = 0;
    guest_fill(0, 0xEE, 2 * FB_BYTES);
    guest_fill(PLAYER, 0, 368);
    wr8(PLAYER + 337, 1);  // already finished: no decoder to stop
    gcall<entry::movie_stop>(ctx, PLAYER);
    EXPECT_EQ(rd32(0), 0xEEEEEEEEu);
    EXPECT_EQ(rd32(FB_BYTES + 4), 0xEEEEEEEEu);
    EXPECT_EQ(rd8(PLAYER + 320), 1u);
}

}  // namespace
}  // namespace platform_movie_player_test
