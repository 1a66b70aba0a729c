// The movie player on the runtime's real MPEG and PSMF functions and file system: a movie made by
// ffmpeg at test time plays from the disc tree to its end, or until the player skips it, and
// leaves both frame buffers black.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "game/engine/entries.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"
#include "runtime/media/mpeg.h"
#include "tests/media/mpeg_fixture.h"
#include "tests/platform/file_layer_fixture.h"

namespace {
using namespace file_test;

// Test-owned guest addresses: code labels for the functions handed out by address, the VRAM
// stand-in and the movie memory.
constexpr u32 RING_CB_AT = 0x08910400u, ATTACH_AT = 0x08910500u, DETACH_AT = 0x08910600u;
constexpr u32 OVERLAY_AT = 0x08910700u;
constexpr u32 EDRAM = 0x0B000000u;
constexpr u32 MOVIE_BLOCK = 0x0A000000u;
constexpr u32 NAME = 0x08A10000u;
constexpr u32 FB_BYTES = 0x88000u;
constexpr int kFrames = 32;

struct State {
    u32 vcount = 0;
    u32 suppressed = 1;  // the skip input is suppressed (no skip)
    u32 overlays = 0;
    float last_time = -1.0f;
    u32 reserved = 0, released = 0;
    u32 edram = EDRAM;   // what the GE reports as its memory base
} g;

void vcount_double(CpuContext& ctx) { ctx.v0() = g.vcount++; }
void vblank_double(CpuContext& ctx) {
    ++g.vcount;
    ctx.v0() = 0;
}
void edram_double(CpuContext& ctx) { ctx.v0() = g.edram; }
void zero_double(CpuContext& ctx) { ctx.v0() = 0; }
void positive_double(CpuContext& ctx) { ctx.v0() = 7; }
void module_load_double(CpuContext& ctx) { ctx.v0() = 0x4001; }

// The player's own attach and detach hooks, counted on their way through the real volatile memory.
void attach_counting(CpuContext& ctx, u32 at) {
    ++g.reserved;
    movie_memory_attach(ctx, at);
}
void detach_counting(CpuContext& ctx, u32 at) {
    ++g.released;
    movie_memory_detach(ctx, at);
}
void suppressed_double(CpuContext& ctx, u32) { ctx.v0() = g.suppressed; }
void noop_double(CpuContext& ctx, u32) { ctx.v0() = 0; }
void overlay_double(CpuContext& ctx, u32) {
    ++g.overlays;
    g.last_time = ctx.getf(12);
}

mpeg_test::Movie g_movie;
float g_skip_after = 0.0f;

class MoviePlayerTest : public FileLayerFixture {
protected:
    void SetUp() override {
        FileLayerFixture::SetUp();
        g = State{};
        mpeg_reset();
        const std::pair<const char*, HleHandler> media[] = {
            {"sceMpegInit", sceMpegInit},
            {"sceMpegFinish", sceMpegFinish},
            {"sceMpegQueryMemSize", sceMpegQueryMemSize},
            {"sceMpegRingbufferQueryMemSize", sceMpegRingbufferQueryMemSize},
            {"sceMpegRingbufferConstruct", sceMpegRingbufferConstruct},
            {"sceMpegRingbufferDestruct", sceMpegRingbufferDestruct},
            {"sceMpegCreate", sceMpegCreate},
            {"sceMpegDelete", sceMpegDelete},
            {"sceMpegQueryStreamOffset", sceMpegQueryStreamOffset},
            {"sceMpegQueryStreamSize", sceMpegQueryStreamSize},
            {"sceMpegRegistStream", sceMpegRegistStream},
            {"sceMpegUnRegistStream", sceMpegUnRegistStream},
            {"sceMpegMallocAvcEsBuf", sceMpegMallocAvcEsBuf},
            {"sceMpegFreeAvcEsBuf", sceMpegFreeAvcEsBuf},
            {"sceMpegInitAu", sceMpegInitAu},
            {"sceMpegQueryAtracEsSize", sceMpegQueryAtracEsSize},
            {"sceMpegRingbufferAvailableSize", sceMpegRingbufferAvailableSize},
            {"sceMpegRingbufferPut", sceMpegRingbufferPut},
            {"sceMpegGetAvcAu", sceMpegGetAvcAu},
            {"sceMpegAvcDecode", sceMpegAvcDecode},
            {"sceMpegAvcDecodeStop", sceMpegAvcDecodeStop},
            {"sceMpegGetAtracAu", sceMpegGetAtracAu},
            {"sceMpegAtracDecode", sceMpegAtracDecode},
            {"scePsmfSetPsmf", scePsmfSetPsmf},
            {"scePsmfGetNumberOfSpecificStreams", scePsmfGetNumberOfSpecificStreams},
            {"sceDisplayGetVcount", vcount_double},
            {"sceDisplayWaitVblankStart", vblank_double},
            {"sceGeEdramGetAddr", edram_double},
            {"sceKernelPowerTick", zero_double},
            {"sceKernelLoadModule", module_load_double},
            {"sceKernelStartModule", positive_double},
            {"sceKernelStopModule", zero_double},
            {"sceKernelUnloadModule", zero_double},
        };
        for (const auto& [name, fn] : media) import_double(name, fn);

        register_double(RING_CB_AT, movie_ring_callback);
        register_double(ATTACH_AT, attach_counting);
        register_double(DETACH_AT, detach_counting);
        register_double(OVERLAY_AT, overlay_double);
        register_double(entry::input_frame_update, noop_double);
        register_double(entry::input_code_suppressed, suppressed_double);
        entry::umd_ready.set(1);
        // Volatile memory as the system callbacks leave it once locked: one free 4 MB block.
        entry::vm_base.set(MOVIE_BLOCK);
        entry::vm_size.set(0x400000u);
        entry::vm_used.set(0);
        entry::vm_count.set(0);

        put_string(entry::movie_sema_name, "MovieLock");
        put_string(entry::movie_psmf_module_name, "psmf.prx");
        entry::movie_skip_floor.set(0.1f);
        entry::movie_picture_seconds.set(1.0f / 30.0f);
        entry::display_draw_buffer.set(0);
        entry::display_show_buffer.set(FB_BYTES);
        entry::movie_block_handle.set(-1);
        guest_fill(EDRAM, 0xFF, 2 * FB_BYTES);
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
        std::vector<u8> file = mpeg_test::psmf_header((u32)g_movie.ps.size(), g_movie.first_pts);
        file.insert(file.end(), g_movie.ps.begin(), g_movie.ps.end());
        serve({{"INTRO.PMF", file}});
    }
};

void play_main(CpuContext& ctx, u32) {
    movie_statics_ctor(ctx, 0);
    gcall<entry::device_init>(ctx);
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
void arm_skip(float skip_after) {
    const bool skip = skip_after >= 0.0f;
    g.suppressed = skip ? 0u : 1u;
    entry::movie_skip_input.set(skip ? 1 : 0);
    entry::movie_skip_block.set(0);
    g_skip_after = skip ? skip_after : 0.0f;
}
}  // namespace

TEST_F(MoviePlayerTest, PlaysToTheEnd) {
    serve_movie(kFrames);
    arm_skip(-1.0f);
    run_main(play_main);
    EXPECT_EQ(fatal_message, "");
    // The stream ran out with no skip: the playing time (one step per decode call that took an
    // access unit, pictures or not) covers at least most of the pictures.
    EXPECT_GE(g.last_time, 0.75f * (float)kFrames / 30.0f);
    EXPECT_GT(g.overlays, 0u);
    EXPECT_TRUE(frame_buffers_black());
    EXPECT_EQ(entry::movie_shown.get(), 0u);
    EXPECT_EQ(entry::movie_playing.get(), 0u);
    EXPECT_EQ(g.reserved, 1u);
    EXPECT_EQ(g.released, 1u);
    EXPECT_EQ(entry::movie_block_addr.get(), 0u);
}

TEST_F(MoviePlayerTest, SkipWaitsForTheSkipTime) {
    serve_movie(kFrames);
    arm_skip(0.3f);
    run_main(play_main);
    EXPECT_EQ(fatal_message, "");
    // Not before the skip time, and well before the end.
    EXPECT_GE(g.last_time, 0.3f);
    EXPECT_LT(g.last_time, 0.3f + 5.0f / 30.0f);
    EXPECT_TRUE(frame_buffers_black());
    EXPECT_EQ(g.released, 1u);
}

TEST_F(MoviePlayerTest, FileThatIsNotAMovieReturnsAtOnce) {
    serve({{"INTRO.PMF", bytes_of(1000, 3)}});
    run_main(play_main);
    EXPECT_EQ(fatal_message, "");
    EXPECT_EQ(g.overlays, 0u);
    EXPECT_EQ(g.reserved, 0u);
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
