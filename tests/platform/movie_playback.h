// Test support: a movie the real player can play, from the disc tree of a FileLayerFixture, on
// the booted kernel. The runtime's own MPEG and PSMF functions are imported; the display and the
// GE front end are doubles (a vblank counter, a memory base, lists counted and not run); the
// render device's image words and texts, the volatile region and the player's texts and constants
// are put in place as the image holds them, and `movie_playback::start` runs the start-up steps
// a game's main runs before any movie (the player's statics, the file handles, the device, the
// render device, the pad). The movie itself is made by ffmpeg (tests/media/mpeg_fixture.h), behind
// a PSMF header that may claim several video and sound streams.
//
// Observation points, all at system functions: each sceMpegRegistStream (the stream kind and
// number; at the video stream's, the player record handed in and the game's state), each decode
// that put out a picture, each display list sent, and each open of a served file (by its name
// under USRDIR).
#pragma once
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/platform/movie_record.h"
#include "game/platform/platform.h"
#include "game/render/entries.h"
#include "game/sound/ambience_deck.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "game/toolkit/toolkit.h"
#include "runtime/io/io.h"
#include "runtime/media/mpeg.h"
#include "tests/media/mpeg_fixture.h"
#include "tests/platform/file_layer_fixture.h"
#include "tests/render/render_fixture.h"

namespace movie_playback {
// Test-owned guest addresses: the VRAM stand-in and the volatile region the movie memory is
// reserved in.
constexpr u32 EDRAM = 0x0B000000u;
constexpr u32 MOVIE_BLOCK = 0x0A000000u;
constexpr u32 FB_BYTES = 0x88000u;
constexpr u32 REGION_BYTES = 0x400000u;
constexpr u32 STREAM_VIDEO = 0, STREAM_SOUND = 1;  // sceMpegRegistStream's stream kinds

struct Registration {
    u32 kind, number;
    bool operator==(const Registration&) const = default;
};

// What a movie's play shows at its video stream's registration: the file the player was handed,
// the player record's overlay routine, skip time and sound value (as its set-up stored them), and
// the game's state while the movie plays.
struct AtPlay {
    std::string file;
    u32 overlay = 0;
    float skip_seconds = 0, sound_value = 0;
    float time_scale = 0;
    u32 lists_sent = 0;  // lists sent so far (State::lists_sent)
    i32 music_held = 0, movie_suspends = 0, sound_suspended = 0, music_paused = 0;
};

struct State {
    u32 vcount = 0;
    u32 edram = EDRAM;     // what the GE reports as its memory base
    u32 pictures = 0;      // decode calls that put out a picture
    u32 lists_sent = 0;    // display lists the render device sent to the GE
    u32 pad_polls = 0;
    bool press_skip = false;  // the pad presses the skip button in every other frame
    std::vector<Registration> registered;  // every sceMpegRegistStream, in order
    std::vector<std::string> opened;       // the served files opened, by their name under USRDIR
    std::vector<AtPlay> plays;             // one per video stream registered
};
inline State g;

inline void vcount_double(CpuContext& ctx) { ctx.v0() = g.vcount++; }
inline void vblank_double(CpuContext& ctx) {
    ++g.vcount;
    ctx.v0() = 0;
}
inline void edram_double(CpuContext& ctx) { ctx.v0() = g.edram; }
inline void zero_double(CpuContext& ctx) { ctx.v0() = 0; }
inline void positive_double(CpuContext& ctx) { ctx.v0() = 7; }
inline void module_load_double(CpuContext& ctx) { ctx.v0() = 0x4001; }
inline void counting_decode(CpuContext& ctx) {
    const u32 flag = ctx.t0();
    sceMpegAvcDecode(ctx);
    if (ctx.v0() == 0 && rd32(flag) == 1) ++g.pictures;
}
inline void noting_regist(CpuContext& ctx) {
    const u32 player = ctx.a0(), kind = ctx.a1(), number = ctx.a2();
    g.registered.push_back({kind, number});
    if (kind == STREAM_VIDEO) {
        AtPlay a;
        a.file = std::string((const char*)gptr(entry::movie_arg_path.get()));
        a.overlay = get(player, mp::callback);
        a.skip_seconds = get(player, mp::skip_seconds);
        a.sound_value = get(player, mp::sound_value);
        a.time_scale = entry::time_scale.get();
        a.lists_sent = g.lists_sent;
        a.music_held = entry::music_pause_count.get();
        a.movie_suspends = entry::sound_movie_suspend_count.get();
        a.sound_suspended = entry::sound_suspended.get();
        a.music_paused = entry::music_decks_paused.get();
        g.plays.push_back(a);
    }
    ctx.a0() = player, ctx.a1() = kind, ctx.a2() = number;
    sceMpegRegistStream(ctx);
}
// One sample of the pad: with `press_skip`, the skip button (cross) is pressed in every other
// frame, so each frame that holds it is a fresh press.
inline void pad_double(CpuContext& ctx) {
    guest_fill(ctx.a0(), 0, 16);
    wr32(ctx.a0() + 4, g.press_skip && g.pad_polls++ % 2 == 0 ? 0x4000u : 0u);
    wr8(ctx.a0() + 8, 128);
    wr8(ctx.a0() + 9, 128);
    ctx.v0() = 1;
}
// The served file a device path names: the disc index's entry of an "sce_lbn" path's sector, or
// the path itself under USRDIR. Empty for anything else.
inline std::string served_name(const std::string& path) {
    static const std::string usrdir = "/PSP_GAME/USRDIR/";
    unsigned sector = 0;
    const size_t lbn = path.find("sce_lbn0x");
    if (lbn != std::string::npos && std::sscanf(path.c_str() + lbn, "sce_lbn0x%x", &sector) == 1) {
        for (u32 i = 0; i < disc_index_count(); ++i) {
            const std::string p = disc_index_entry(i)->path;
            if (disc_index_entry(i)->first_sector == sector && p.rfind(usrdir, 0) == 0) return p.substr(usrdir.size());
        }
        return "";
    }
    for (const std::string dev : {"disc0:", "DISC0:", "umd0:"})
        if (path.rfind(dev + usrdir, 0) == 0) return path.substr(dev.size() + usrdir.size());
    return "";
}
inline void noting_open(CpuContext& ctx) {
    const std::string name = served_name(std::string((const char*)gptr(ctx.a0())));
    if (!name.empty()) g.opened.push_back(name);
    sceIoOpen(ctx);
}

// The system functions the player reaches: the runtime's MPEG and PSMF functions, and doubles for
// the display, the GE, the power tick and the module loader. Call after FileLayerFixture::SetUp.
inline void imports_put() {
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
        {"sceMpegRegistStream", noting_regist},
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
        {"sceCtrlReadBufferPositive", pad_double},
        {"sceIoOpen", noting_open},
    };
    for (const auto& [name, fn] : media) import_double(name, fn);
    // The display and the GE front end: each list the device sends is counted, none is run
    // (there is no screen behind the frame buffers).
    import_double("sceGeListEnQueue", [](CpuContext& c) {
        ++g.lists_sent;
        c.v0() = 1;
    });
    for (const char* quiet : {"sceCtrlSetSamplingMode", "sceCtrlSetSamplingCycle", "sceDisplaySetMode",
                              "sceDisplaySetFrameBuf", "sceKernelDcacheWritebackRange", "sceGeListUpdateStallAddr",
                              "sceKernelDelayThreadCB", "sceDisplayWaitVblankStartCB", "sceKernelDcacheWritebackAll",
                              "sceKernelDcacheInvalidateRange", "sceGeListEnQueueHead"})
        import_double(quiet, zero_double);
}

// The image's words and texts the player and the render device's start-up read, the disc in
// and the volatile region locked with room for the movie memory.
inline void image_put() {
    const auto put_string = [](u32 at, const std::string& text) { guest_write_bytes(at, text.c_str(), text.size() + 1); };
    const auto put_word = [](u32 at, u32 v) { wr32(at, v); };
    for (u32 s = 0; s < ge_state::COUNT; ++s) {
        put_word(entry::gelib_enable_words + 4 * s, render_test::enable_word(s));
        put_word(entry::gelib_disable_words + 4 * s, render_test::disable_word(s));
    }
    put_string(entry::render_mutex_name, "RenderMutex");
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

// The sound's decks idle, as its start-up leaves them: the two music decks (test memory at
// `decks`) without a stream, and every ambience deck without zone or stream.
inline void sound_decks_idle(u32 decks) {
    for (u32 d = 0; d < 2; ++d) set(decks + mdeck::size * d, mdeck::stream, mdeck::NO_STREAM);
    entry::music_decks.set(decks);
    for (u32 d = 0; d < sdeck::COUNT; ++d) {
        set(entry::sound_ambience_decks + sdeck::size * d, sdeck::zone, -1);
        set(entry::sound_ambience_decks + sdeck::size * d, sdeck::stream, -1);
    }
}

// In the test's main, before any movie: the start-up steps a game's main has run by then (the
// player's statics, the file handles' table, the device, the render device and the pad).
inline void start(CpuContext& ctx) {
    movie_statics_ctor(ctx, 0);
    gcall_fn(ctx, file_table_static, 0, 1u, 0xFFFFu);
    gcall<entry::device_init>(ctx);
    gcall<entry::render_device_statics>(ctx, 1u, 0xFFFFu);
    gcall<entry::gfx_device_init>(ctx);
    gcall<entry::pad_init_default>(ctx);
}

// The player asks for video stream `number`, and ffmpeg does not always number its stream that
// way: every video packet of the program stream becomes stream `number` (walking the packets by
// their lengths).
inline void renumber_video(std::vector<u8>& ps, u8 number = 0) {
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
            if ((id & 0xF0) == 0xE0) ps[i + 3] = (u8)(0xE0 + number);
            i += 6 + ((std::size_t)ps[i + 4] << 8 | ps[i + 5]);
        } else {
            i += 4;
        }
    }
}

// A movie file of `frames` pictures of ffmpeg's test pattern, its pictures in video stream
// `picture_stream`, behind a PSMF header that lists `video_streams` video and `sound_streams`
// ATRAC3+ streams (only the pictures' own stream has packets). Each movie is made once per process.
inline std::vector<u8> movie_file(int frames, u32 video_streams = 1, u32 sound_streams = 0, u8 picture_stream = 0) {
    static std::map<int, mpeg_test::Movie> made;
    if (!made.count(frames)) made[frames] = mpeg_test::make_movie(frames);
    mpeg_test::Movie m = made[frames];
    renumber_video(m.ps, picture_stream);
    std::vector<u8> file = mpeg_test::psmf_header((u32)m.ps.size(), m.first_pts);
    file[128] = 0;
    file[129] = (u8)(video_streams + sound_streams);
    for (u32 i = 0; i < video_streams + sound_streams; ++i) {
        const u32 e = 130 + 16 * i;
        file[e] = i < video_streams ? (u8)(0xE0 + i) : 0xBD;
        file[e + 1] = i < video_streams ? 0 : (u8)(i - video_streams);
    }
    file.insert(file.end(), m.ps.begin(), m.ps.end());
    return file;
}
}  // namespace movie_playback
