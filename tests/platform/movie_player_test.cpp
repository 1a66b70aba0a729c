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
#include "tests/platform/file_layer_fixture.h"
#include "tests/render/render_fixture.h"

namespace platform_movie_player_test {
namespace {

namespace {
using namespace file_test;

// Test-owned guest addresses: the overlay routine the caller hands in, the VRAM stand-in and the
// volatile region the movie memory is reserved in. The player's own callbacks (ring, attach,
// detach) are reached at the addresses the player hands out.
constexpr u32 OVERLAY_AT = 0x08910700u;
constexpr u32 EDRAM = 0x0B000000u;
constexpr u32 MOVIE_BLOCK = 0x0A000000u;
constexpr u32 NAME = 0x08A10000u;
constexpr u32 FB_BYTES = 0x88000u;
constexpr u32 REGION_BYTES = 0x400000u;
constexpr int kFrames = 32;

struct State {
    u32 vcount = 0;
    u32 suppressed = 1;  // the skip input is suppressed (no skip)
    u32 overlays = 0;
    float last_time = -1.0f;
    u32 edram = EDRAM;   // what the GE reports as its memory base
    u32 pictures = 0;    // decode calls that put out a picture
    u32 lists_sent = 0;  // display lists the render device sent to the GE
    u32 pad_polls = 0;
    u32 overlays_presenting_first = 0;  // overlay calls in frames presented before their list went out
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

// The runtime's decode call, counting the calls that put out a picture.
void counting_decode(CpuContext& ctx) {
    const u32 flag = ctx.t0();
    sceMpegAvcDecode(ctx);
    if (ctx.v0() == 0 && rd32(flag) == 1) ++g.pictures;
}
// One sample of the pad: the skip button (cross) is pressed in every other frame, so each
// frame that holds it is a fresh press, and it is never up two frames in a row.
void pad_double(CpuContext& ctx) {
    guest_fill(ctx.a0(), 0, 16);
    wr32(ctx.a0() + 4, g.pad_polls++ % 2 == 0 ? 0x4000u : 0u);
    wr8(ctx.a0() + 8, 128);
    wr8(ctx.a0() + 9, 128);
    ctx.v0() = 1;
}
void overlay_double(CpuContext& ctx, u32) {
    ++g.overlays;
    g.last_time = ctx.getf(12);
    if (entry::display_present_after_send.get() == 0) ++g.overlays_presenting_first;
}

mpeg_test::Movie g_movie;
float g_skip_after = 0.0f;

// The player asks for video stream 0, and ffmpeg does not always number its stream 0: every
// video packet of the program stream becomes stream 0 (walking the packets by their lengths).
void renumber_video(std::vector<u8>& ps) {
    std::size_t i = 0;
    while (i + 6 <= ps.size()) {
        if (ps[i] != 0 || ps[i + 1] != 0 || ps[i + 2] != 1) {
            ++i;
            continue;
        }
        const u8 id = ps[i + 3];
        if (id == 0xBA) {
            i += i + 14 <= ps.size() ? 14u + (ps[i + 13] & 7u) : 4u;
        } else if (id > 0xBA) {
            if ((id & 0xF0) == 0xE0) ps[i + 3] = 0xE0;
            i += 6 + ((std::size_t)ps[i + 4] << 8 | ps[i + 5]);
        } else {
            i += 4;
        }
    }
}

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
            {"sceMpegAvcDecode", counting_decode},
            {"sceMpegAvcDecodeStop", sceMpegAvcDecodeStop},
            {"sceMpegGetAtracAu", sceMpegGetAtracAu},
            {"sceMpegAtracDecode", sceMpegAtracDecode},
            {"scePsmfSetPsmf", scePsmfSetPsmf},
            {"scePsmfGetNumberOfSpecificStreams", scePsmfGetNumberOfSpecificStreams},
            {"sceDisplayGetVcount", vcount_double},
            {"sceDisplayWaitVblankStart", vblank_double},
            {"sceGeEdramGetAddr", edram_double},
            {"sceGeDrawSync", zero_double},
            {"sceKernelPowerTick", zero_double},
            {"sceKernelLoadModule", module_load_double},
            {"sceKernelStartModule", positive_double},
            {"sceKernelStopModule", zero_double},
            {"sceKernelUnloadModule", zero_double},
        };
        for (const auto& [name, fn] : media) import_double(name, fn);

        register_double(OVERLAY_AT, overlay_double);
        // The pad presses the skip button again and again; the real per-frame input update
        // makes each press the skip input, and keeps the button's suppression, as it is never
        // up for two frames running.
        import_double("sceCtrlReadBufferPositive", pad_double);
        // The display and the GE front end: each list the device sends is counted, none is run
        // (this test has no screen behind its frame buffers).
        import_double("sceGeListEnQueue", [](CpuContext& c) {
            ++g.lists_sent;
            c.v0() = 1;
        });
        for (const char* quiet : {"sceCtrlSetSamplingMode", "sceCtrlSetSamplingCycle", "sceDisplaySetMode",
                                  "sceDisplaySetFrameBuf", "sceKernelDcacheWritebackRange", "sceGeListUpdateStallAddr",
                                  "sceKernelDelayThreadCB", "sceDisplayWaitVblankStartCB", "sceKernelDcacheWritebackAll",
                                  "sceKernelDcacheInvalidateRange", "sceGeListEnQueueHead"})
            import_double(quiet, zero_double);
        // The render device's image tables and texts, for its start-up in the main routine; the
        // 2D frame bracket then opens and presents each frame on it.
        for (u32 s = 0; s < ge_state::COUNT; ++s) {
            put_word(entry::gelib_enable_words + 4 * s, render_test::enable_word(s));
            put_word(entry::gelib_disable_words + 4 * s, render_test::disable_word(s));
        }
        put_string(entry::render_mutex_name, "RenderMutex");
        // The disc is in and the volatile region is locked, with room for the movie memory.
        entry::umd_ready.set(1);
        entry::vm_locked.set(1);
        entry::vm_base.set(MOVIE_BLOCK);
        entry::vm_size.set(REGION_BYTES);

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
        renumber_video(g_movie.ps);
        std::vector<u8> file = mpeg_test::psmf_header((u32)g_movie.ps.size(), g_movie.first_pts);
        file.insert(file.end(), g_movie.ps.begin(), g_movie.ps.end());
        serve({{"INTRO.PMF", file}});
    }
};

void play_main(CpuContext& ctx, u32) {
    movie_statics_ctor(ctx, 0);
    gcall<entry::device_init>(ctx);
    // The render device and the pad, started as the game's start-up starts them.
    gcall<entry::render_device_statics>(ctx, 1u, 0xFFFFu);
    gcall<entry::gfx_device_init>(ctx);
    gcall<entry::pad_init_default>(ctx);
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
    g.suppressed = skip ? 0u : 1u;
    // Without a skip, the skip pad code (451) is suppressed, as the game suppresses a button
    // that is still held from before.
    if (g.suppressed) gcall<entry::input_suppress_code>(ctx, 451u);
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
    EXPECT_GE(g.last_time, (float)kFrames / 30.0f);
    EXPECT_GT(g.overlays, 0u);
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
    EXPECT_EQ(g.overlays_presenting_first, 0u);
    EXPECT_EQ(calls_of("sceGeDrawSync"), g.lists_sent + 1);
}

TEST_F(MoviePlayerTest, SkipWaitsForTheSkipTime) {
    serve_movie(kFrames);
    arm_skip(ctx, 0.3f);
    run_main(play_main);
    EXPECT_EQ(fatal_message, "");
    // Not before the skip time, and well before the end.
    EXPECT_GE(g.last_time, 0.3f);
    EXPECT_LT(g.last_time, 0.3f + 5.0f / 30.0f);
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
    EXPECT_EQ(g.overlays, 0u);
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
    EXPECT_EQ(g.overlays, 0u);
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
