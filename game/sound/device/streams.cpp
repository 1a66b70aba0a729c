// Stream slots (two, ATRAC3). Game code attaches a slot to a channel together with a section of
// a file. From then on each output block does the slot's work: the decoder is prepared from the
// section's first 4096 bytes, output goes into the slot's block ring, the reader feeds the
// decoder more input, volume and fade are applied, and at the data's end the slot loops or
// stops. The stream lock covers the slot records but is dropped around file reads.
#include <algorithm>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/sound/device/device.h"
#include "game/toolkit/entry_rule_form.h"

using namespace snd;

namespace {
constexpr u32 BUFFER_ALIGN = 16;
constexpr u32 READER_BLOCKS = 2;
constexpr u32 READER_NAME_BYTES = 32;
constexpr u32 EVENT_ATTR_WAIT_MULTIPLE = 0x200;
constexpr u32 RING = 3;
// The open retries are bounded: the reader may refuse a file for as long as its worker is busy,
// but not for ever (each try waits one of the image's retry delays).
constexpr u32 OPEN_TRIES = 32;
constexpr u32 OPEN_PASSES = 32;
// A decode step never takes more than a block's frames; more would write past the slot's blocks.
constexpr u32 DECODE_STEPS = 64;

u32 reader_of(u32 s) { return rd32(entry::snd_stream_readers + 4 * s); }
u32 buffer_of(u32 s) { return rd32(entry::snd_stream_buffers + 4 * s); }
u32 event_of(u32 s) { return rd32(entry::snd_stream_event_ptrs + 4 * s); }

void lock(CpuContext& ctx) { recursive_lock(ctx, entry::sound_lock); }
void unlock(CpuContext& ctx) { recursive_unlock(ctx, entry::sound_lock); }

void clear_bytes(u32 e, u32 n) {
    for (u32 k = 0; k < n; ++k) wr8(e + k, 0);
}

void slot_clear(u32 s) {
    const u32 e = slot_at(s);
    clear_bytes(e, 10);
    set(e, slot::volume, entry::snd_stream_default_volume.get());
    set(e, slot::fill, 0);
    set(e, slot::atrac_id, -1);
    set(e, slot::total_frames, 0);
    set(e, slot::end_position, 0u);
    set(e, slot::channel, -1);
    set(e, slot::category, 1);
}

// Sets the slot's finish event, once until the next start clears it.
void event_once(CpuContext& ctx, u32 s) {
    const u32 ev = event_of(s);
    if (ev == 0 || get(ev, stream_event::set) != 0) return;
    set(ev, stream_event::set, u8{1});
    gsyscall<sys::sceKernelSetEventFlag>(ctx, get(ev, stream_event::id), 1u);
}

void reader_close(CpuContext& ctx, u32 s) {
    if (const u32 r = reader_of(s); r != 0) gcall<entry::stream_stop>(ctx, r, 0u);
}

bool reader_file_open(u32 r) { return r != 0 && get(r, stream_reader::handle) >= 0; }

void sleep_seconds(CpuContext& ctx, bool with_callbacks, float seconds) {
    gcall<entry::thread_sleep_seconds>(ctx, with_callbacks ? 1u : 0u, seconds);
}

u32 release(CpuContext& ctx, u32 s) {
    const u32 e = slot_at(s);
    const i32 id = get(e, slot::atrac_id);
    if (id < 0 && get(e, slot::open_pending) == 0) return 0;
    if (id >= 0) {
        gsyscall<sys::sceAtracReleaseAtracID>(ctx, (u32)id);
        set(e, slot::atrac_id, -1);
    }
    reader_close(ctx, s);
    set(e, slot::open_pending, u8{0});
    set(e, slot::decoding, u8{0});
    return 1;
}

void stop(CpuContext& ctx, i32 s) {
    if (s < 0) return;
    lock(ctx);
    release(ctx, (u32)s);
    const u32 e = slot_at((u32)s);
    set(e, slot::loop, u8{0});
    set(e, slot::finished, u8{1});
    set(e, slot::active, u8{0});
    set(e, slot::channel, -1);
    unlock(ctx);
}

// The reader's restart counts as done when the reader was streaming an open file: the reader's
// own answer is not a success report.
bool rewind(CpuContext& ctx, u32 s) {
    const u32 e = slot_at(s);
    if (const i32 id = get(e, slot::atrac_id); id >= 0) gsyscall<sys::sceAtracReleaseAtracID>(ctx, (u32)id);
    set(e, slot::atrac_id, -1);
    set(e, slot::finished, u8{0});
    const u32 r = reader_of(s);
    if (r == 0) return false;
    const bool streaming = get(r, stream_reader::state) == stream_reader::STREAMING && reader_file_open(r);
    return gcall<entry::stream_rewind>(ctx, r) != 0 || streaming;
}

// 1 when the slot's reader accepted the file. Tries while the file exists and the slot has not
// finished, within a bounded number of tries and passes.
u32 file_open(CpuContext& ctx, u32 s, u32 path, u32 offset) {
    const u32 e = slot_at(s), r = reader_of(s);
    if (r == 0) return 0;
    for (u32 pass = 0; pass < OPEN_PASSES; ++pass) {
        bool accepted = false;
        lock(ctx);
        if (get(e, slot::atrac_id) < 0 && get(e, slot::suspended) == 0 &&
            get(r, stream_reader::state) != stream_reader::CLOSING) {
            if (get(r, stream_reader::handle) < 0) {
                set(e, slot::finished, u8{0});
                for (u32 t = 0; t < OPEN_TRIES; ++t) {
                    accepted = gcall<entry::stream_open>(ctx, r, path, 0u, offset) != 0;
                    if (accepted) break;
                    unlock(ctx);
                    sleep_seconds(ctx, false, entry::snd_stream_open_retry.get());
                    lock(ctx);
                    if (get(e, slot::finished) != 0 || gcall<entry::path_build_and_test>(ctx, path) == 0) break;
                }
            } else {
                gcall<entry::stream_stop>(ctx, r, 0u);
            }
        }
        const bool finished = get(e, slot::finished) != 0;
        unlock(ctx);
        if (accepted) return 1;
        if (finished || gcall<entry::path_build_and_test>(ctx, path) == 0) return 0;
        sleep_seconds(ctx, true, entry::snd_stream_open_wait.get());
    }
    return 0;
}

// A stream whose decoder could not be set up has nothing left to play: it ends the way a
// played-out one does (finish event, slot no longer active). Left pending and active it would
// hold its channel for ever, and nobody waiting for its end would hear of it.
void set_up_failed(CpuContext& ctx, u32 s) {
    const u32 e = slot_at(s);
    set(e, slot::open_pending, u8{0});
    set(e, slot::decoding, u8{0});
    set(e, slot::finished, u8{1});
    set(e, slot::active, u8{0});
    event_once(ctx, s);
}

// Sets the decoder up from the file's first bytes once the reader holds them (output thread).
void open(CpuContext& ctx, u32 s) {
    const u32 e = slot_at(s), r = reader_of(s), name = stream_name_at(s);
    lock(ctx);
    if (!reader_file_open(r) || get(r, stream_reader::state) != stream_reader::STREAMING ||
        get(r, stream_reader::available) < STREAM_HEADER_BYTES)
        return unlock(ctx);
    set(e, slot::fill, 0);
    set(e, slot::total_frames, -1);
    const i32 length = get(name, stream_name::length);
    set(e, slot::end_position, length == -1 ? get(r, stream_reader::file_size)
                                            : (u32)get(name, stream_name::offset) + (u32)length);
    unlock(ctx);
    const u32 got = gcall<entry::stream_read>(ctx, r, STREAM_HEADER_BYTES, buffer_of(s));
    lock(ctx);
    const i32 id = (i32)gsyscall<sys::sceAtracSetDataAndGetID>(ctx, buffer_of(s), got);
    if (id < 0) {
        reader_close(ctx, s);
        set_up_failed(ctx, s);
        return unlock(ctx);
    }
    set(e, slot::atrac_id, id);
    GuestFrame frame(ctx, 16);
    if ((i32)gsyscall<sys::sceAtracGetSoundSample>(ctx, (u32)id, frame.at(0), frame.at(4), frame.at(8)) < 0) {
        release(ctx, s);
        set_up_failed(ctx, s);
        return unlock(ctx);
    }
    set(e, slot::finished, u8{0});
    set(e, slot::decoding, u8{1});
    set(e, slot::open_pending, u8{0});
    set(e, slot::total_frames, (i32)rd32(frame.at(0)));
    unlock(ctx);
}

void zero(CpuContext& ctx, u32 from, u32 to) {
    if (to > from) gcall<entry::vfpu_block_fill>(ctx, from, 0u, to - from);
}

// Decodes the frames the block still needs (lock held). Frames past the block's end are carried
// into the next block; a block the decoder cannot finish now ends in silence.
void decode_block(CpuContext& ctx, u32 s, u32 cur, u32 next) {
    const u32 e = slot_at(s), r = reader_of(s);
    i32 fill = get(e, slot::fill);
    if (fill < 0 || fill >= (i32)BLOCK_FRAMES) return;
    u32 needed = BLOCK_FRAMES - (u32)fill;
    // The memory after cur: the next ring block, or the spare block after the third one.
    const bool spare = cur == entry::snd_mix_area + BLOCK_BYTES * (4 * s + RING - 1);
    GuestFrame frame(ctx, 16);
    for (u32 step = 0; step < DECODE_STEPS; ++step) {
        if (get(e, slot::atrac_id) < 0) set(e, slot::decoding, u8{0});
        if (get(e, slot::decoding) == 0) break;
        wr32(frame.at(0), 0);
        const u32 res = gsyscall<sys::sceAtracDecodeData>(ctx, (u32)get(e, slot::atrac_id), cur + 4 * (u32)fill,
                                                          frame.at(0), frame.at(4), frame.at(8));
        set(e, slot::decoding, u8{(i32)res >= 0 ? u8{1} : u8{0}});
        const u32 frames = std::min(rd32(frame.at(0)), BLOCK_FRAMES);
        fill += (i32)frames;
        if (res == ATRAC_ALL_DECODED) {
            zero(ctx, cur + 4 * (u32)fill, cur + ((u32)fill > BLOCK_FRAMES ? 2 : 1) * BLOCK_BYTES);
            fill = 0;
            break;
        }
        bool starved = frames == 0;  // no progress: the block ends here
        if (r != 0 && get(r, stream_reader::position) < get(e, slot::end_position) && get(e, slot::atrac_id) >= 0) {
            wr32(frame.at(4), 0);
            wr32(frame.at(8), 0);
            const u32 info = gsyscall<sys::sceAtracGetStreamDataInfo>(ctx, (u32)get(e, slot::atrac_id), frame.at(4),
                                                                      frame.at(8), frame.at(12));
            const u32 to = rd32(frame.at(4)), want = (i32)info < 0 ? 0u : rd32(frame.at(8));
            if (want != 0 && get(r, stream_reader::available) >= want) {
                unlock(ctx);
                const u32 got = gcall<entry::stream_read>(ctx, r, want, to);
                lock(ctx);
                if (get(e, slot::finished) != 0 || get(e, slot::atrac_id) < 0) break;
                gsyscall<sys::sceAtracAddStreamData>(ctx, (u32)get(e, slot::atrac_id), got);
            } else {
                starved = true;
            }
        }
        if (get(e, slot::atrac_id) < 0) {
            zero(ctx, cur + 4 * std::min((u32)fill, BLOCK_FRAMES), cur + BLOCK_BYTES);
            fill = 0;
            break;
        }
        if (frames < needed && !starved) {
            needed -= frames;
            continue;
        }
        if ((u32)fill < BLOCK_FRAMES) {
            // The decoder wants bytes the reader does not hold yet: the block ends here.
            zero(ctx, cur + 4 * (u32)fill, cur + BLOCK_BYTES);
            fill = 0;
        } else {
            fill -= (i32)BLOCK_FRAMES;
            if (spare && fill > 0) gcall<entry::vfpu_block_copy>(ctx, next, cur + BLOCK_BYTES, 4 * (u32)fill);
        }
        break;
    }
    set(e, slot::fill, fill);
}
}  // namespace

namespace snd {
u32 stream_decode(CpuContext& ctx, u32 s, u32 cur, u32 next, u32 level_at) {
    const u32 e = slot_at(s);
    if (get(e, slot::open_pending) != 0) {
        open(ctx, s);
        return 0;
    }
    if (get(e, slot::decoding) == 0) {
        wrf(level_at, 0.0f);
        return 0;
    }
    if (get(e, slot::paused) != 0) {
        wrf(level_at, 0.0f);
        lock(ctx);
        if (get(e, slot::finished) != 0 || get(e, slot::atrac_id) < 0) event_once(ctx, s);
        unlock(ctx);
        return 0;
    }
    if (gcall<entry::umd_is_ready>(ctx) == 0 || entry::device_suspend_gate.get() != 0) return 0;
    lock(ctx);
    if (get(e, slot::paused) != 0) {
        unlock(ctx);
        return 0;
    }
    decode_block(ctx, s, cur, next);
    u32 result = get(e, slot::decoding) != 0 && get(e, slot::finished) == 0 && get(e, slot::atrac_id) >= 0 ? 1u : 0u;
    if (get(e, slot::fading) != 0) {
        const float v = get(e, slot::volume) - entry::snd_stream_fade_step.get();
        set(e, slot::volume, v);
        if (!(v > 0.0f)) result = 0;
    }
    if (get(e, slot::atrac_id) < 0) wrf(level_at, 0.0f);
    if (result != 0) {
        const float m = master_level(ctx, (u32)get(e, slot::category));
        const float l = get(e, slot::volume) * entry::snd_stream_volume.get() * m;
        wrf(level_at, std::clamp(l, 0.0f, entry::snd_stream_level_max.get()));
    } else if (get(e, slot::open_pending) == 0) {
        if (get(e, slot::loop) == 0 || get(e, slot::atrac_id) < 0) {
            event_once(ctx, s);
            set(e, slot::finished, u8{1});
            set(e, slot::active, u8{0});
        } else if (rewind(ctx, s)) {
            set(e, slot::active, u8{1});
            set(e, slot::open_pending, u8{1});
        }
    }
    unlock(ctx);
    return result;
}
}  // namespace snd

// ---- Life cycle --------------------------------------------------------------------------------------
// Streams enabled, the event pointers bound, both slots made (part of the device's start).
GUEST_FUNCTION_DIRECT(snd_stream_setup) {
    entry::snd_streams_enabled.set(1);
    for (u32 s = 0; s < SLOTS; ++s) wr32(entry::snd_stream_event_ptrs + 4 * s, entry::snd_stream_events + stream_event::size * s);
    for (u32 s = 0; s < SLOTS; ++s) gcall<entry::snd_stream_slot_init>(ctx, s);
}

// a0 slot.
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_stream_slot_init) {
    const u32 s = ctx.a0() % SLOTS;
    slot_clear(s);
    const u32 name = stream_name_at(s);
    gcall<entry::text_printf>(ctx, name + stream_name::path, entry::snd_stream_path_format, stream_name::PATH_CAP, 1u,
                              entry::snd_stream_default_path);
    set(name, stream_name::offset, 0);
    set(name, stream_name::length, 0);
    set(name, stream_name::slot_index, -1);
    const u32 r = gcall<entry::mem_alloc_aligned>(ctx, BUFFER_ALIGN, READER_BYTES);
    wr32(entry::snd_stream_readers + 4 * s, r);
    if (r != 0) {
        GuestFrame frame(ctx, READER_NAME_BYTES);
        gcall<entry::text_printf>(ctx, frame.at(0), entry::snd_stream_reader_name, READER_NAME_BYTES, 1u, s);
        gcall<entry::stream_create>(ctx, r, frame.at(0), READER_RING_BYTES, READER_BLOCKS, 0u);
    }
    // The decoder reads the file's first bytes into this buffer without asking: a start-up
    // without room for it ends here, as a failed operator new does.
    const u32 buffer = gcall<entry::mem_alloc_aligned>(ctx, BUFFER_ALIGN, STREAM_BUFFER_BYTES);
    // guard: memory
    if (buffer == 0) runtime_fatal("out of game memory: no decoder buffer of %u bytes for sound stream %u", STREAM_BUFFER_BYTES, s);
    wr32(entry::snd_stream_buffers + 4 * s, buffer);
}

GUEST_ENTRY_RULE(snd_stream_shutdown, calls * mem_free mem_free)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_stream_shutdown) {
    entry::snd_streams_enabled.set(0);
    for (u32 s = 0; s < SLOTS; ++s) {
        set(slot_at(s), slot::atrac_id, -1);
        clear_bytes(slot_at(s), 7);
    }
    for (u32 s = 0; s < SLOTS; ++s) {
        if (const u32 r = reader_of(s); r != 0) {
            gcall<entry::stream_destroy>(ctx, r);
            gcall<entry::mem_free>(ctx, r);
        }
        if (const u32 b = buffer_of(s); b != 0) gcall<entry::mem_free>(ctx, b);
        wr32(entry::snd_stream_readers + 4 * s, 0);
        wr32(entry::snd_stream_buffers + 4 * s, 0);
    }
}

namespace {
u32 start(CpuContext& ctx, u32 c, u32 path, u32 offset, u32 length, u32 category) {
    lock(ctx);
    i32 chosen = slot_of_channel(c);
    if (chosen < 0) chosen = slot_of_channel(0xFFFFFFFFu);
    if (chosen < 0) {
        unlock(ctx);
        return 0;
    }
    const u32 s = (u32)chosen, e = slot_at(s);
    if (get(e, slot::suspended) != 0) {
        unlock(ctx);
        return 0;
    }
    if (get(e, slot::atrac_id) >= 0) {
        if (get(e, slot::finished) == 0) {
            unlock(ctx);
            stop(ctx, chosen);
            lock(ctx);
        } else {
            // A finished slot keeps its decoder until a stop: nothing else would release it.
            release(ctx, s);
        }
        LoopBound bound("sound stream start", 100000);
        while (get(e, slot::atrac_id) >= 0) {
            bound.step();
            unlock(ctx);
            gcall<entry::thread_yield>(ctx);
            lock(ctx);
        }
    }
    if (gcall<entry::path_build_and_test>(ctx, path) == 0) {
        unlock(ctx);
        return 0;
    }
    clear_bytes(e, 7);
    set(e, slot::end_position, 0u);
    set(e, slot::channel, (i32)c);
    set(e, slot::category, (i32)category);
    set(e, slot::total_frames, 0);
    const u32 name = stream_name_at(s);
    gcall<entry::text_printf>(ctx, name + stream_name::path, entry::snd_stream_path_format, stream_name::PATH_CAP, 1u, path);
    set(name, stream_name::offset, (i32)offset);
    set(name, stream_name::length, (i32)length);
    set(name, stream_name::slot_index, (i32)s);
    if (const u32 ev = event_of(s); ev != 0 && get(ev, stream_event::set) != 0) {
        gsyscall<sys::sceKernelClearEventFlag>(ctx, get(ev, stream_event::id), 0u);
        set(ev, stream_event::set, u8{0});
    }
    unlock(ctx);
    const u32 opened = file_open(ctx, s, name + stream_name::path, offset);
    lock(ctx);
    if (opened != 0) {
        set(e, slot::paused, u8{1});
        set(e, slot::active, u8{1});
        set(e, slot::open_pending, u8{1});
    } else {
        set(e, slot::loop, u8{0});
        set(e, slot::finished, u8{1});
    }
    unlock(ctx);
    return opened;
}
}  // namespace

// a0 channel, a1 path, a2 offset, a3 length (-1 to the end of the file), t0 category.
GUEST_ENTRY_RULE(snd_stream_start, call snd_named_stream_play -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_stream_start) {
    ctx.v0() = start(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0());
}

// ---- Channel-addressed operations (no lock: single stores the output thread reads next block) ----
// a0 channel, a1 loop byte.
GUEST_ENTRY_RULE(snd_stream_play, call snd_named_stream_start 1, call snd_named_stream_start -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_stream_play) {
    if (const i32 s = slot_of_channel(ctx.a0()); s >= 0) {
        set(slot_at((u32)s), slot::paused, u8{0});
        set(slot_at((u32)s), slot::loop, (u8)(ctx.a1() & 0xFFu));
    }
}

GUEST_ENTRY_RULE(snd_stream_set_paused, call snd_named_stream_pause 1, call snd_named_stream_pause -1, call snd_named_stream_resume 1, call snd_named_stream_resume -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_stream_set_paused) {
    if (const i32 s = slot_of_channel(ctx.a0()); s >= 0) set(slot_at((u32)s), slot::paused, (u8)(ctx.a1() & 0xFFu));
}

// a0 channel, f12 volume.
GUEST_ENTRY_RULE(snd_stream_set_volume, call snd_named_stream_set_volume 1, call snd_named_stream_set_volume -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_stream_set_volume) {
    if (const i32 s = slot_of_channel(ctx.a0()); s >= 0) set(slot_at((u32)s), slot::volume, ctx.getf(12));
}

GUEST_ENTRY_RULE(snd_stream_stop_channel, call snd_channel_stop 2, call snd_channel_stop -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_stream_stop_channel) { stop(ctx, slot_of_channel(ctx.a0())); }

// a0 channel, a1 fade: non-zero fades the stream out, 0 stops it at once.
GUEST_ENTRY_RULE(snd_stream_stop_fade, call snd_named_stream_stop_if_playing -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_stream_stop_fade) {
    const i32 s = slot_of_channel(ctx.a0());
    if (s < 0) return;
    if (ctx.a1() != 0) set(slot_at((u32)s), slot::fading, u8{1});
    else stop(ctx, s);
}

GUEST_ENTRY_RULE(snd_stream_duration, call snd_named_stream_duration 1, call snd_named_stream_duration -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_stream_duration) {
    const i32 s = slot_of_channel(ctx.a0());
    ctx.setf(0, s < 0 ? 0.0f : i32_to_f32(get(slot_at((u32)s), slot::total_frames)) * entry::snd_stream_frame_seconds.get());
}

// a0 fade.
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_stream_stop_all) {
    const u32 fade = ctx.a0();
    for (u32 s = 0; s < SLOTS; ++s) {
        const i32 c = get(slot_at(s), slot::channel);
        if (c != -1) gcall<entry::snd_stream_stop_fade>(ctx, (u32)c, fade);
    }
}

// ---- Around a system suspend --------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_pause_streams) {
    lock(ctx);
    for (u32 s = 0; s < SLOTS; ++s) {
        const u32 e = slot_at(s);
        set(e, slot::suspended, u8{1});
        set(e, slot::saved_active, get(e, slot::active));
        set(e, slot::saved_paused, get(e, slot::paused));
        if (get(e, slot::paused) == 0) set(e, slot::paused, u8{1});
    }
    unlock(ctx);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(sound_resume_streams) {
    lock(ctx);
    for (u32 s = 0; s < SLOTS; ++s) {
        const u32 e = slot_at(s);
        if (get(e, slot::saved_active) != 0 && get(e, slot::saved_paused) == 0) set(e, slot::paused, u8{0});
        set(e, slot::suspended, u8{0});
        set(e, slot::saved_active, u8{0});
        set(e, slot::saved_paused, u8{0});
    }
    unlock(ctx);
}

GUEST_ENTRY_RULE(snd_stream_lock_address, call platform_suspend 1, call platform_resume 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_stream_lock_address) { ctx.v0() = entry::sound_lock; }

GUEST_STATIC_INIT(snd_sync_create) {
    const u32 m = entry::sound_lock;
    const u32 names[SLOTS] = {entry::snd_stream_event_name_0, entry::snd_stream_event_name_1};
    if (construct) {
        set(m, rmutex::sema, gsyscall<sys::sceKernelCreateSema>(ctx, entry::snd_stream_lock_name, 0u, 1u, 1u, 0u));
        set(m, rmutex::owner, -1);
        set(m, rmutex::count, 0);
        for (u32 s = 0; s < SLOTS; ++s) {
            const u32 ev = entry::snd_stream_events + stream_event::size * s;
            set(ev, stream_event::id, gsyscall<sys::sceKernelCreateEventFlag>(ctx, names[s], EVENT_ATTR_WAIT_MULTIPLE, 0u, 0u));
            set(ev, stream_event::set, u8{0});
        }
    } else {
        for (u32 s = 0; s < SLOTS; ++s)
            gsyscall<sys::sceKernelDeleteEventFlag>(ctx, get(entry::snd_stream_events + stream_event::size * s, stream_event::id));
        gsyscall<sys::sceKernelDeleteSema>(ctx, get(m, rmutex::sema));
    }
}
