// The full-screen movie player: a PSMF movie decoded through the system's MPEG library straight
// into the render device's frame buffer, its ATRAC3+ sound decoded into a small ring of PCM
// blocks that the sound device thread drains, and the whole play restarted from the top after a
// system suspend or a disc change.
//
// Three threads meet here. The playing thread holds the module lock for the open, the prefill,
// each frame step and the close, and lets go of it around every disc access. The system-callback
// thread stops and closes the movie under the same lock (and keeps the lock until the resume).
// The sound thread only takes the player's own lock, which guards the PCM ring's indices.
#include <algorithm>
#include "game/toolkit/toolkit.h"
#include "game/platform/platform.h"
#include "game/platform/movie_record.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/sdk/entries.h"
#include "game/sound/entries.h"
#include "game/render/entries.h"
#include "game/text/entries.h"
#include "game/engine/fog_settings.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 RING_PACKETS = 512;
constexpr u32 PACKET_BYTES = 2048;
constexpr u32 PUT_PACKETS_MAX = 32;
constexpr u32 BOUNCE_BYTES = 16384;
constexpr u32 BLOCK_EXTRA = 67711;       // audio ES area, PCM blocks and alignment slack
constexpr u32 AUDIO_ES_BYTES = 2112;
using mp::PCM_BLOCK_BYTES;
using mp::PCM_BLOCKS;
constexpr i32 PCM_QUEUE_LIMIT = 6;
constexpr u32 FRAME_BUFFER_BYTES = 0x88000;
constexpr u32 PATH_BYTES = 256;
constexpr u32 VBLANKS_PER_PICTURE = 2;
constexpr int DECODES_PER_STEP = 4;
constexpr u32 CLOSE_VBLANKS = 5;
constexpr u32 SKIP_PAD_PORT = 451;
constexpr u32 POWER_TICK_DISPLAY = 6;
constexpr u32 STREAM_AVC = 0;
constexpr u32 STREAM_ATRAC = 1;

// Lock tags: the source lines the module records with each lock.
constexpr i32 TAG_PLAY_OPEN = 186;
constexpr i32 TAG_PREFILL = 223;
constexpr i32 TAG_FRAME = 232;
constexpr i32 TAG_END = 242;
constexpr i32 TAG_SUSPEND = 291;
constexpr i32 TAG_OPEN_DISC = 443;
constexpr i32 TAG_RING_SEEK = 1146;
constexpr i32 TAG_RING_READ = 1156;

void lock(CpuContext& ctx, i32 tag) { gcall<entry::movie_lock>(ctx, tag); }
void unlock(CpuContext& ctx) { gcall<entry::movie_unlock>(ctx); }

bool suspended_or_lost() { return entry::movie_suspended.get() != 0 || entry::movie_disc_lost.get() != 0; }

u32 frame_buffer(CpuContext& ctx, u32 word) {
    const u32 edram = gsyscall<sys::sceGeEdramGetAddr>(ctx);
    return edram + rd32(word);
}

i32 vcount(CpuContext& ctx) { return (i32)gsyscall<sys::sceDisplayGetVcount>(ctx); }

// True while the picture clock is ahead of the pictures decoded so far.
bool picture_due(CpuContext& ctx, u32 p) {
    const i32 now = vcount(ctx);
    const i32 elapsed = guest_add_i32(now, -get(p, mp::start_vcount));
    return elapsed >= guest_mul_i32(get(p, mp::pictures), (i32)VBLANKS_PER_PICTURE);
}

void idle_frame(CpuContext& ctx) {
    gcall<entry::draw2d_begin>(ctx);
    gcall<entry::draw2d_end>(ctx);
    gcall<entry::input_frame_update>(ctx);
    gsyscall<sys::sceKernelRotateThreadReadyQueue>(ctx, 0u);
}

void clear_flags() {
    entry::movie_suspended.set(0);
    entry::movie_resumed.set(0);
    entry::movie_disc_lost.set(0);
    entry::movie_disc_back.set(0);
}

void clear_disc_flags() {
    entry::movie_disc_lost.set(0);
    entry::movie_disc_back.set(0);
}

// Stops the shown player when it still runs, then closes it.
void stop_and_close_shown(CpuContext& ctx) {
    const u32 shown = entry::movie_shown.get();
    if (shown == 0) return;
    if (get(shown, mp::finished) == 0) gcall<entry::movie_stop>(ctx, shown);
    gcall<entry::movie_close>(ctx, shown);
}

}  // namespace

// ---- Module lock -----------------------------------------------------------------------------------
// a0 tag (recorded for inspection).
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_lock) {
    const i32 tag = (i32)ctx.a0();
    recursive_lock(ctx, entry::movie_mutex);
    entry::movie_lock_tag.set(tag);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(movie_unlock) {
    entry::movie_lock_tag.set(0);
    recursive_unlock(ctx, entry::movie_mutex);
}

// The module lock's semaphore lives as long as the program.
GUEST_STATIC_INIT(movie_statics) {
    if (construct) {
        set(entry::movie_mutex, rmutex::sema,
            gsyscall<sys::sceKernelCreateSema>(ctx, entry::movie_sema_name, 0u, 1u, 1u, 0u));
        set(entry::movie_mutex, rmutex::owner, -1);
        set(entry::movie_mutex, rmutex::count, 0);
    } else {
        gsyscall<sys::sceKernelDeleteSema>(ctx, get(entry::movie_mutex, rmutex::sema));
    }
}

// ---- Volatile memory hooks ----------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_memory_attach) { entry::movie_block_addr.set(ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_memory_detach) { entry::movie_block_addr.set(0); }

GUEST_FUNCTION_DIRECT(movie_release_memory) {
    if (entry::movie_block_addr.get() != 0) gcall<entry::volatile_unreserve>(ctx, entry::movie_block_handle.addr);
}

// ---- Render device frame-buffer helpers ------------------------------------------------------------
// a0 on: waits for the GE before the first switch to "present after send", then stores the flag.
GUEST_FUNCTION(display_sync_flag, 0x08942D50) {
    const u32 on = ctx.a0();
    if (on != 0 && entry::display_present_after_send.get() == 0) gcall<entry::gelib_sync>(ctx, 0u, 0u);
    entry::display_present_after_send.set((u8)on);
}

// Swaps the GE library's buffers and puts the two frame-buffer offsets back in their home order.
GUEST_FUNCTION(display_buffers_reset, 0x08942CF4) {
    const u32 draw = gcall<entry::gelib_swap_buffers>(ctx);
    entry::display_draw_buffer.set(draw);
    entry::display_show_buffer.set(draw == 0 ? FRAME_BUFFER_BYTES : 0u);
    if (entry::display_present_after_send.get() == 0) {
        const u32 a = entry::display_draw_buffer.get();
        entry::display_draw_buffer.set(entry::display_show_buffer.get());
        entry::display_show_buffer.set(a);
    }
}

// ---- Construction --------------------------------------------------------------------------------------
// a0 player, a1 per-frame callback; f12 skip seconds, f13 sound value.
GUEST_FUNCTION_DIRECT(movie_player_init) {
    const u32 p = ctx.a0(), cb = ctx.a1();
    const float skip = ctx.getf(12), value = ctx.getf(13);
    guest_fill(p, 0, mp::size);
    set(p + mp::PCM_MUTEX, rmutex::sema, gsyscall<sys::sceKernelCreateSema>(ctx, entry::movie_sema_name, 0u, 1u, 1u, 0u));
    set(p + mp::PCM_MUTEX, rmutex::owner, -1);
    set(p, mp::fd, -1);
    set(p, mp::callback, cb);
    set(p, mp::skip_seconds, skip);
    set(p, mp::sound_value, value);
    set(p, mp::finished, 1);
}

GUEST_FUNCTION_DIRECT(movie_player_destroy) {
    gsyscall<sys::sceKernelDeleteSema>(ctx, get(ctx.a0() + mp::PCM_MUTEX, rmutex::sema));
}

// ---- Open and close ----------------------------------------------------------------------------------------
// a0 player, a1 PSMF header: the PSMF module tells how many streams of each kind the file has.
GUEST_FUNCTION_DIRECT(movie_psmf_check) {
    const u32 p = ctx.a0(), header = ctx.a1();
    GuestFrame frame(ctx, 64 + 8);
    const u32 psmf = frame.at(0), module_id = frame.at(64);
    wr32(module_id, 0);
    if ((i32)gcall<entry::module_load_start>(ctx, module_id, entry::movie_psmf_module_name, 0u) < 0)
        return void(ctx.v0() = 0);
    guest_fill(psmf, 0, 64);
    const bool set_ok = gsyscall<sys::scePsmfSetPsmf>(ctx, psmf, header) == 0;
    if (set_ok) {
        set(p, mp::atrac_streams, (i32)gsyscall<sys::scePsmfGetNumberOfSpecificStreams>(ctx, psmf, STREAM_ATRAC));
        set(p, mp::avc_streams, (i32)gsyscall<sys::scePsmfGetNumberOfSpecificStreams>(ctx, psmf, STREAM_AVC));
    }
    const bool unload_ok = (i32)gcall<entry::module_stop_unload>(ctx, module_id) >= 0;
    ctx.v0() = (set_ok && unload_ok) ? 1u : 0u;
}

// a0 player, a1 PSMF header.
GUEST_FUNCTION_DIRECT(movie_stream_query) {
    const u32 p = ctx.a0(), header = ctx.a1();
    const i32 a = (i32)gsyscall<sys::sceMpegQueryStreamOffset>(ctx, p, header, mp::stream_offset.at(p));
    const i32 b = (i32)gsyscall<sys::sceMpegQueryStreamSize>(ctx, header, mp::stream_size.at(p));
    ctx.v0() = (a >= 0 && b >= 0) ? 1u : 0u;
}

// a0 player, a1 path, a2 audio stream number, a3 video stream number (the caller holds the
// module lock). v0 = 1 when the movie is ready to play.
GUEST_FUNCTION_DIRECT(movie_open) {
    const u32 p = ctx.a0(), path = ctx.a1();
    i32 audio = (i32)ctx.a2(), video = (i32)ctx.a3();
    set(p, mp::finished, 0);
    set(p, mp::positioned, 0);
    set(p, mp::audio_stopped, 0);
    set(p, mp::cleared_at_open, 0);

    GuestFrame frame(ctx, PATH_BYTES + PACKET_BYTES);
    const u32 full = frame.at(0), header = frame.at(PATH_BYTES);
    gcall<entry::path_build_default>(ctx, path, PATH_BYTES, full);
    unlock(ctx);
    bool ok = false;
    const i32 fd = (i32)gcall<entry::device_open>(ctx, full, 1u, 0x1FFu, 1u);
    set(p, mp::fd, fd);
    if (fd >= 0 && (i32)gcall<entry::device_read>(ctx, (u32)fd, header, PACKET_BYTES, 1u) >= (i32)PACKET_BYTES)
        ok = gcall<entry::movie_psmf_check>(ctx, p, header) != 0;
    lock(ctx, TAG_OPEN_DISC);
    if (!ok) return void(ctx.v0() = 0);

    if (gsyscall<sys::sceMpegInit>(ctx) != 0) return void(ctx.v0() = 0);
    set(p, mp::mpeg_inited, 1);
    const i32 ring_bytes = (i32)gsyscall<sys::sceMpegRingbufferQueryMemSize>(ctx, RING_PACKETS);
    const i32 data_bytes = (i32)gsyscall<sys::sceMpegQueryMemSize>(ctx, 0u);
    if (ring_bytes < 0 || data_bytes < 0) return void(ctx.v0() = 0);
    const u32 l = (u32)ring_bytes, m = (u32)data_bytes;

    entry::movie_block_handle.set((i32)gcall<entry::volatile_reserve>(
        ctx, l + m + BLOCK_EXTRA, guest_entry_address(entry::movie_memory_attach),
        guest_entry_address(entry::movie_memory_detach)));
    if (entry::movie_block_handle.get() == -1) return void(ctx.v0() = 0);
    const u32 block = entry::movie_block_addr.get();
    // The attach hook places the block; without it there is no memory for the ring and the
    // decoder (block 0 would put them over the bottom of guest memory): give the reservation back.
    if (block == 0) {
        gcall<entry::volatile_unreserve>(ctx, entry::movie_block_handle.addr);
        return void(ctx.v0() = 0);
    }
    set(p, mp::block, block);
    set(p, mp::mpeg_data, block + l);

    if (gsyscall<sys::sceMpegRingbufferConstruct>(ctx, p + mp::RING, RING_PACKETS, block, l,
                                                   guest_entry_address(entry::movie_ring_callback), p) != 0)
        return void(ctx.v0() = 0);
    if (gsyscall<sys::sceMpegCreate>(ctx, p, block + l, m, p + mp::RING, RING_PACKETS, 0u, 0u) != 0)
        return void(ctx.v0() = 0);
    set(p, mp::mpeg_created, 1);
    if (gcall<entry::movie_stream_query>(ctx, p, header) == 0) return void(ctx.v0() = 0);

    if (video >= get(p, mp::avc_streams)) video = 0;
    if (audio >= get(p, mp::atrac_streams)) audio = get(p, mp::atrac_streams) == 0 ? -1 : 0;

    set(p, mp::video_id, gsyscall<sys::sceMpegRegistStream>(ctx, p, STREAM_AVC, (u32)video));
    if (get(p, mp::video_id) == 0) return void(ctx.v0() = 0);
    set(p, mp::es_buffer, gsyscall<sys::sceMpegMallocAvcEsBuf>(ctx, p));
    if (get(p, mp::es_buffer) == 0) return void(ctx.v0() = 0);
    if (gsyscall<sys::sceMpegInitAu>(ctx, p, get(p, mp::es_buffer), p + mp::VIDEO_AU) != 0) return void(ctx.v0() = 0);
    if (audio < 0) return void(ctx.v0() = 1);

    set(p, mp::audio_id, gsyscall<sys::sceMpegRegistStream>(ctx, p, STREAM_ATRAC, (u32)audio));
    if (get(p, mp::audio_id) == 0) return void(ctx.v0() = 0);
    GuestFrame sizes(ctx, 8);
    if (gsyscall<sys::sceMpegQueryAtracEsSize>(ctx, p, sizes.at(0), sizes.at(4)) != 0) return void(ctx.v0() = 0);
    const u32 es = (block + l + m + 63u) & ~63u;
    set(p, mp::audio_es, es);
    if (gsyscall<sys::sceMpegInitAu>(ctx, p, es, p + mp::AUDIO_AU) != 0) return void(ctx.v0() = 0);
    // operator new[] never comes back empty (a failed allocation is fatal).
    const u32 blocks = gcall<entry::cxx_operator_new_array>(ctx, 4u * PCM_BLOCKS);
    for (i32 k = 0; k < PCM_BLOCKS; ++k) wr32(blocks + 4u * (u32)k, es + AUDIO_ES_BYTES + (u32)k * PCM_BLOCK_BYTES);
    set(p, mp::pcm_blocks, blocks);
    ctx.v0() = 1;
}

// a0 player: undoes whatever the open got done, in reverse dependency order.
GUEST_FUNCTION_DIRECT(movie_close) {
    const u32 p = ctx.a0();
    if (get(p, mp::es_buffer) != 0) {
        gsyscall<sys::sceMpegFreeAvcEsBuf>(ctx, p, get(p, mp::es_buffer));
        set(p, mp::es_buffer, 0);
    }
    if (get(p, mp::video_id) != 0) {
        gsyscall<sys::sceMpegUnRegistStream>(ctx, p, get(p, mp::video_id));
        set(p, mp::video_id, 0);
    }
    if (get(p, mp::mpeg_created) != 0) {
        gsyscall<sys::sceMpegDelete>(ctx, p);
        gsyscall<sys::sceMpegRingbufferDestruct>(ctx, p + mp::RING);
        set(p, mp::mpeg_created, 0);
    }
    if (get(p, mp::audio_id) != 0) {
        gsyscall<sys::sceMpegUnRegistStream>(ctx, p, get(p, mp::audio_id));
        set(p, mp::audio_id, 0);
    }
    if (get(p, mp::mpeg_inited) != 0) {
        gsyscall<sys::sceMpegFinish>(ctx);
        set(p, mp::mpeg_inited, 0);
    }
    if (get(p, mp::pcm_blocks) != 0) {
        gcall<entry::cxx_operator_delete_array>(ctx, get(p, mp::pcm_blocks));
        set(p, mp::pcm_blocks, 0);
    }
    if (get(p, mp::fd) >= 0) {
        gcall<entry::device_close>(ctx, (u32)get(p, mp::fd));
        set(p, mp::fd, -1);
    }
    for (u32 i = 0; i < CLOSE_VBLANKS; ++i) gsyscall<sys::sceDisplayWaitVblankStart>(ctx);
    gcall<entry::movie_release_memory>(ctx);
}

// ---- Feeding the ring ------------------------------------------------------------------------------------
// a0 packet address, a1 packet count, a2 player: the ring buffer asks for stream packets.
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_ring_callback) {
    const u32 dst = ctx.a0(), p = ctx.a2();
    // The ring never asks for more than it holds; keep the request inside that.
    const u32 wanted = std::min(ctx.a1(), RING_PACKETS) * PACKET_BYTES;
    u32 done = 0;
    while (done < wanted) {
        if (get(p, mp::finished) != 0) break;
        if (get(p, mp::positioned) == 0) {
            unlock(ctx);
            const u64 at = gcall_64<entry::device_seek>(ctx, (u32)get(p, mp::fd), 0u, (u64)get(p, mp::stream_offset), 0u);
            lock(ctx, TAG_RING_SEEK);
            if ((i64)at < 0) return void(ctx.v0() = 0);
            set(p, mp::positioned, 1);
        }
        unlock(ctx);
        const u32 want = std::min(wanted - done, BOUNCE_BYTES);
        const i32 got = (i32)gcall<entry::device_read>(ctx, (u32)get(p, mp::fd), entry::movie_bounce, want, 0u);
        lock(ctx, TAG_RING_READ);
        if (got < 0) return void(ctx.v0() = 0);
        if (got == 0) break;
        if ((u32)got % PACKET_BYTES != 0) return void(ctx.v0() = (u32)-1);
        if (get(p, mp::finished) != 0) break;
        // The device never reports more than it was asked for; keep the copy inside the request.
        const u32 n = std::min((u32)got, want);
        gcall<entry::vfpu_block_copy>(ctx, dst + done, entry::movie_bounce, n);
        done += n;
    }
    ctx.v0() = done / PACKET_BYTES;
}

// a0 player: tops the ring up with as many packets as it takes (32 at most per call).
GUEST_FUNCTION_DIRECT(movie_feed) {
    const u32 p = ctx.a0();
    const i32 n = (i32)gsyscall<sys::sceMpegRingbufferAvailableSize>(ctx, p + mp::RING);
    if (n <= 0) return;
    const i32 r = (i32)gsyscall<sys::sceMpegRingbufferPut>(ctx, p + mp::RING, std::min((u32)n, PUT_PACKETS_MAX), (u32)n);
    if (r > 0) set(p, mp::bytes_handed, get(p, mp::bytes_handed) + (u32)r * PACKET_BYTES);
}

// a0 player.
GUEST_FUNCTION_DIRECT(movie_prefill) {
    const u32 p = ctx.a0();
    if (!(get(p, mp::skip_seconds) >= entry::movie_skip_floor.get())) set(p, mp::skip_seconds, entry::movie_skip_floor.get());
    set(p, mp::first_audio, 1);
    set(p, mp::bytes_handed, 0);
    set(p, mp::write_index, 0);
    set(p, mp::read_index, 0);
    set(p, mp::queued, 0);
    set(p, mp::saved_flag, entry::movie_screen_flag.get());
    entry::movie_screen_flag.set(0);
    gcall<entry::display_sync_flag>(ctx, 1u);
    while ((i32)gsyscall<sys::sceMpegRingbufferAvailableSize>(ctx, p + mp::RING) > 0 &&
           get(p, mp::bytes_handed) < get(p, mp::stream_size) && get(p, mp::finished) == 0 &&
           gcall<entry::umd_ready_get>(ctx) != 0)
        gcall<entry::movie_feed>(ctx, p);
    set(p, mp::start_vcount, vcount(ctx));
    set(p, mp::pictures, 0);
}

// ---- Decoding ------------------------------------------------------------------------------------------------
// a0 player: one picture into the current draw buffer.
GUEST_FUNCTION_DIRECT(movie_video_decode) {
    const u32 p = ctx.a0();
    GuestFrame frame(ctx, 16);
    const u32 attr = frame.at(0), fb_word = frame.at(4), picture = frame.at(8);
    if (gsyscall<sys::sceMpegGetAvcAu>(ctx, p, get(p, mp::video_id), p + mp::VIDEO_AU, attr) != 0) return;
    wr32(fb_word, frame_buffer(ctx, entry::display_draw_buffer.addr));
    if (gsyscall<sys::sceMpegAvcDecode>(ctx, p, p + mp::VIDEO_AU, RING_PACKETS, fb_word, picture) == 0)
        set(p, mp::pictures, get(p, mp::pictures) + 1);
}

// a0 player: the PCM ring's producer. The first decoded block is dropped.
GUEST_FUNCTION_DIRECT(movie_audio_decode) {
    const u32 p = ctx.a0();
    if (get(p, mp::audio_id) == 0 || get(p, mp::pcm_blocks) == 0) return;
    const i32 queued = get(p, mp::queued), w = get(p, mp::write_index);
    if (queued >= PCM_QUEUE_LIMIT || (queued > 0 && w == get(p, mp::read_index))) return;
    if (w < 0 || w >= PCM_BLOCKS) return;
    const u32 block = rd32(get(p, mp::pcm_blocks) + 4u * (u32)w);
    GuestFrame frame(ctx, 8);
    if (gsyscall<sys::sceMpegGetAtracAu>(ctx, p, get(p, mp::audio_id), p + mp::AUDIO_AU, frame.at(0)) != 0) return;
    if (gsyscall<sys::sceMpegAtracDecode>(ctx, p, p + mp::AUDIO_AU, block, get(p, mp::first_audio)) != 0) return;
    if (get(p, mp::first_audio) == 0) {
        recursive_lock(ctx, p + mp::PCM_MUTEX);
        set(p, mp::queued, get(p, mp::queued) + 1);
        set(p, mp::write_index, (get(p, mp::write_index) + 1) % PCM_BLOCKS);
        recursive_unlock(ctx, p + mp::PCM_MUTEX);
    }
    set(p, mp::first_audio, 0);
}

// a0 player, a1 the status word: tells the decoder the stream is over (the last picture goes to
// the draw buffer).
GUEST_FUNCTION_DIRECT(movie_decode_stop) {
    const u32 p = ctx.a0(), status = ctx.a1();
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), frame_buffer(ctx, entry::display_draw_buffer.addr));
    ctx.v0() = gsyscall<sys::sceMpegAvcDecodeStop>(ctx, p, RING_PACKETS, frame.at(0), status);
}

// a0 player: ends the picture, hands the screen back in black and mutes the PCM ring.
GUEST_FUNCTION_DIRECT(movie_stop) {
    const u32 p = ctx.a0();
    if (get(p, mp::finished) == 0) {
        gcall<entry::movie_audio_decode>(ctx, p);
        GuestFrame frame(ctx, 8);
        gcall<entry::movie_decode_stop>(ctx, p, frame.at(0));
    }
    set(p, mp::finished, 1);
    entry::movie_screen_flag.set(get(p, mp::saved_flag));
    gcall<entry::display_sync_flag>(ctx, 0u);
    gcall<entry::display_buffers_reset>(ctx);
    const u32 edram = gsyscall<sys::sceGeEdramGetAddr>(ctx);
    // Without a GE the EDRAM base is 0: nothing to clear then, rather than the bottom of memory.
    if (edram != 0) {
        guest_fill(edram + entry::display_draw_buffer.get(), 0, guest_clip_len(edram + entry::display_draw_buffer.get(), FRAME_BUFFER_BYTES));
        guest_fill(edram + entry::display_show_buffer.get(), 0, guest_clip_len(edram + entry::display_show_buffer.get(), FRAME_BUFFER_BYTES));
    }
    set(p, mp::audio_stopped, 1);
}

// a0 player, with the module lock held; v0 = the finished byte.
GUEST_FUNCTION_DIRECT(movie_frame_step) {
    const u32 p = ctx.a0();
    LoopBound wait("movie_frame_step", 1u << 24);
    while (!picture_due(ctx, p)) {
        wait.step();
        if (get(p, mp::bytes_handed) < get(p, mp::stream_size)) {
            gcall<entry::movie_feed>(ctx, p);
            gcall<entry::movie_audio_decode>(ctx, p);
        } else {
            gsyscall<sys::sceDisplayWaitVblankStart>(ctx);
        }
    }
    gcall<entry::draw2d_begin>(ctx);
    const bool all_handed = get(p, mp::bytes_handed) >= get(p, mp::stream_size);
    if (all_handed && gsyscall<sys::sceMpegRingbufferAvailableSize>(ctx, p + mp::RING) == RING_PACKETS) {
        gcall<entry::movie_audio_decode>(ctx, p);
        GuestFrame frame(ctx, 8);
        gcall<entry::movie_decode_stop>(ctx, p, frame.at(0));
        set(p, mp::finished, 1);
    } else {
        if (!all_handed) gcall<entry::movie_feed>(ctx, p);
        gcall<entry::movie_audio_decode>(ctx, p);
        for (int i = 0; i < DECODES_PER_STEP && picture_due(ctx, p); ++i) gcall<entry::movie_video_decode>(ctx, p);
    }
    const float played = i32_to_f32(get(p, mp::pictures)) * entry::movie_picture_seconds.get();
    if (get(p, mp::callback) != 0) gcall_addr(ctx, get(p, mp::callback), played);
    gcall<entry::draw2d_end>(ctx);
    gsyscall<sys::sceKernelPowerTick>(ctx, POWER_TICK_DISPLAY);
    gcall<entry::input_frame_update>(ctx);
    const bool skip = gcall<entry::input_code_suppressed>(ctx, SKIP_PAD_PORT) == 0 && entry::movie_skip_input.get() != 0 &&
                      entry::movie_skip_block.get() == 0 && get(p, mp::skip_seconds) <= played;
    if (skip || get(p, mp::finished) != 0) gcall<entry::movie_stop>(ctx, p);
    ctx.v0() = get(p, mp::finished);
}

// ---- The sound thread's side -------------------------------------------------------------------------------------
// a0 destination, a1 where the sound value goes; v0 = 1 when a PCM block was delivered.
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_audio_fetch) {
    const u32 dst = ctx.a0(), value_at = ctx.a1();
    const u32 p = entry::movie_shown.get();
    ctx.v0() = 0;
    if (p == 0 || entry::movie_playing.get() == 0 || suspended_or_lost()) return;
    if (get(p, mp::audio_stopped) != 0 || get(p, mp::queued) <= 0 || get(p, mp::pcm_blocks) == 0) return;
    recursive_lock(ctx, p + mp::PCM_MUTEX);
    const i32 r = get(p, mp::read_index);
    u32 delivered = 0;
    if (r >= 0 && r < PCM_BLOCKS) {
        gcall<entry::vfpu_block_copy>(ctx, dst, rd32(get(p, mp::pcm_blocks) + 4u * (u32)r), PCM_BLOCK_BYTES);
        set(p, mp::read_index, (r + 1) % PCM_BLOCKS);
        set(p, mp::queued, get(p, mp::queued) - 1);
        wrf(value_at, get(p, mp::sound_value));
        delivered = 1;
    }
    recursive_unlock(ctx, p + mp::PCM_MUTEX);
    ctx.v0() = delivered;  // set after the unlock, whose system call leaves its own result in v0
}

// ---- Suspend, resume and the disc ---------------------------------------------------------------------------------
GUEST_FUNCTION_DIRECT(movie_check_disc) {
    if (entry::movie_suspended.get() != 0) return;
    const bool ready = gcall<entry::umd_ready_get>(ctx) != 0;
    if (entry::movie_disc_lost.get() == 0) {
        if (!ready) {
            entry::movie_disc_lost.set(1);
            stop_and_close_shown(ctx);
        }
    } else if (ready) {
        entry::movie_disc_back.set(1);
    }
}

GUEST_FUNCTION_ENTRY_UNKNOWN(movie_suspend) {
    lock(ctx, TAG_SUSPEND);
    entry::movie_suspended.set(1);
    stop_and_close_shown(ctx);
    if (entry::movie_closing.get() != 0 && entry::movie_block_addr.get() != 0)
        gcall<entry::volatile_unreserve>(ctx, entry::movie_block_handle.addr);
    entry::movie_suspend_gen.set(entry::movie_suspend_gen.get() + 1);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(movie_resume) {
    entry::movie_resumed.set(1);
    unlock(ctx);
}

// ---- Playing ------------------------------------------------------------------------------------------------------
// a0 file, a1 and a2 the sound and picture stream numbers, a3 an overlay routine (0: none);
// f12 seconds before the player may skip, f13 the sound value. Returns when the movie is over.
GUEST_ENTRY_RULE(movie_play, call movie_play_by_name 8, call movie_play_by_name -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_play) {
    const u32 path = ctx.a0(), audio = ctx.a1(), video = ctx.a2(), cb = ctx.a3();
    const float skip = ctx.getf(12), value = ctx.getf(13);
    GuestFrame frame(ctx, mp::size);
    const u32 p = frame.at(0);
    gcall<entry::movie_player_init>(ctx, p, cb, skip, value);
    const u8 old_fog = get(entry::fog_settings, fog::on);
    gcall<entry::fog_set_enabled>(ctx, 0u);
    const u8 old_hide = entry::movie_hide_byte.get();
    entry::movie_hide_byte.set(0);
    gcall<entry::sound_movie_begin>(ctx, 0u);  // all sound suspended while the movie plays
    entry::movie_arg_path.set(path);
    entry::movie_arg_audio.set(audio);
    entry::movie_arg_video.set(video);

    for (;;) {
        while (entry::movie_suspended.get() != 0 && entry::movie_resumed.get() == 0) idle_frame(ctx);
        entry::movie_suspended.set(0);
        entry::movie_resumed.set(0);

        gcall<entry::movie_check_disc>(ctx);
        if (entry::movie_disc_lost.get() == 0 || entry::movie_disc_back.get() != 0) {
            clear_disc_flags();
        } else {
            while (entry::movie_disc_lost.get() != 0) {
                if (entry::movie_suspended.get() != 0) clear_disc_flags();
                gcall<entry::movie_check_disc>(ctx);
                if (entry::movie_disc_back.get() != 0) clear_disc_flags();
                else idle_frame(ctx);
            }
        }

        if (!suspended_or_lost()) {
            lock(ctx, TAG_PLAY_OPEN);
            bool opened = false;
            for (;;) {
                const i32 generation = entry::movie_suspend_gen.get();
                opened = gcall<entry::movie_open>(ctx, p, path, audio, video) != 0;
                if (opened) {
                    entry::movie_shown.set(p);
                    clear_flags();
                    break;
                }
                gcall<entry::movie_close>(ctx, p);
                clear_flags();
                if (entry::movie_suspend_gen.get() == generation) break;
            }
            unlock(ctx);
            gcall<entry::movie_check_disc>(ctx);
            if (opened && !suspended_or_lost()) {
                lock(ctx, TAG_PREFILL);
                gcall<entry::movie_prefill>(ctx, p);
                unlock(ctx);
                entry::movie_playing.set(1);
                for (;;) {
                    gcall<entry::movie_check_disc>(ctx);
                    if (get(p, mp::finished) != 0 || suspended_or_lost()) break;
                    lock(ctx, TAG_FRAME);
                    gcall<entry::movie_frame_step>(ctx, p);
                    unlock(ctx);
                }
                entry::movie_playing.set(0);
            }
        }

        if (!suspended_or_lost()) break;
    }

    lock(ctx, TAG_END);
    entry::movie_shown.set(0);
    entry::movie_closing.set(p);
    gcall<entry::movie_close>(ctx, p);
    entry::movie_closing.set(0);
    unlock(ctx);
    gcall<entry::fog_set_enabled>(ctx, old_fog);
    entry::movie_hide_byte.set(old_hide);
    gcall<entry::sound_movie_end>(ctx);
    gcall<entry::movie_player_destroy>(ctx, p);
}

// ---- Further entries of the module that nothing here calls ------------------------------------------------------------
// a0 player: decodes one audio block; v0 = 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_audio_decode_once) {
    gcall<entry::movie_audio_decode>(ctx, ctx.a0());
    ctx.v0() = 1;
}

// a0 player: stops the decoder; v0 = 1 when its status word came back 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_decoder_stop_status) {
    const u32 p = ctx.a0();
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), 0);
    gcall<entry::movie_decode_stop>(ctx, p, frame.at(0));
    ctx.v0() = rd32(frame.at(0)) == 0 ? 1u : 0u;
}

// a0 player: v0 = 1 when the PCM ring can take another block.
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_pcm_has_room) {
    const u32 p = ctx.a0();
    const i32 queued = get(p, mp::queued);
    ctx.v0() = (queued < PCM_QUEUE_LIMIT && (queued == 0 || get(p, mp::write_index) != get(p, mp::read_index))) ? 1u : 0u;
}

// a0 player: v0 = the address of the block the producer fills next.
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_pcm_write_block) {
    const u32 p = ctx.a0();
    const i32 w = get(p, mp::write_index);
    ctx.v0() = (get(p, mp::pcm_blocks) != 0 && w >= 0 && w < PCM_BLOCKS) ? rd32(get(p, mp::pcm_blocks) + 4u * (u32)w) : 0u;
}
