// Stream slots: small stream ids taken from a pool of two, each naming the device's stream on
// channel 16 + id. This layer opens, plays, pauses, stops and releases such streams, scales their
// volume into the device's range and keeps a playing byte per id. Every operation ignores -1.
#include "game/sound/device/entries.h"
#include "game/sound/music/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr i32 NONE = -1;
// The pool's give-back operation is the third word of its class table.
constexpr VOff POOL_GIVE_BACK = 0x08_vb;

void set_playing(i32 id, u8 on) {
    if (const u32 table = entry::sound_stream_playing.get(); table != 0) wr8(table + (u32)id, on);
}

float device_volume(float v) {
    float scaled = v * entry::stream_volume_scale.get();
    if (scaled < 0.0f) scaled = 0.0f;
    const float top = entry::stream_volume_max.get();
    if (scaled > top) scaled = top;
    return scaled;
}

void set_volume(CpuContext& ctx, i32 id, float v) {
    gcall<entry::snd_named_stream_set_volume>(ctx, (u32)id, device_volume(v));
}
}  // namespace

// a0 = file name, a1 = byte flag handed to the device. v0 = stream id, or -1 when no id is free or
// the device cannot open the file (the id then goes back to the pool).
GUEST_FUNCTION(stream_slot_open, 0x08914704) {
    const u32 name = ctx.a0(), flag = ctx.a1() & 0xFFu;
    const u32 pool = entry::sound_stream_id_pool.get();
    const i32 id = pool != 0 ? index_pool_take(pool) : NONE;
    if (id == NONE) return void(ctx.v0() = (u32)NONE);
    if (gcall<entry::snd_named_stream_play>(ctx, (u32)id, name, flag) == 0) {
        gcall_virtual(ctx, pool, POOL_GIVE_BACK, (u32)id);
        return void(ctx.v0() = (u32)NONE);
    }
    set_playing(id, 0);
    set_volume(ctx, id, entry::stream_open_volume.get());
    ctx.v0() = (u32)id;
}

// a0 = id, a1 = loop byte, a2 = second flag byte.
GUEST_FUNCTION(stream_slot_play, 0x089147BC) {
    const i32 id = (i32)ctx.a0();
    if (id == NONE) return;
    gcall<entry::snd_named_stream_start>(ctx, (u32)id, ctx.a1() & 0xFFu, ctx.a2() & 0xFFu);
    set_playing(id, 1);
}

GUEST_FUNCTION(stream_slot_pause, 0x08914808) {
    if (const i32 id = (i32)ctx.a0(); id != NONE) gcall<entry::snd_named_stream_pause>(ctx, (u32)id);
}

GUEST_FUNCTION(stream_slot_resume, 0x0891482C) {
    if (const i32 id = (i32)ctx.a0(); id != NONE) gcall<entry::snd_named_stream_resume>(ctx, (u32)id);
}

GUEST_FUNCTION(stream_slot_stop, 0x08914850) {
    const i32 id = (i32)ctx.a0();
    if (id == NONE) return;
    gcall<entry::snd_named_stream_stop_if_playing>(ctx, (u32)id);
    set_playing(id, 0);
}

// Lets the device drop the stream and gives the id back; stopping alone keeps the id.
GUEST_FUNCTION(stream_slot_release, 0x08914890) {
    const i32 id = (i32)ctx.a0();
    if (id == NONE) return;
    gcall<entry::snd_named_stream_stop>(ctx, (u32)id);
    if (const u32 pool = entry::sound_stream_id_pool.get(); pool != 0) gcall_virtual(ctx, pool, POOL_GIVE_BACK, (u32)id);
}

// a0 = id, f12 = volume.
GUEST_FUNCTION(stream_slot_set_volume, 0x08914988) {
    const i32 id = (i32)ctx.a0();
    const float v = ctx.getf(12);
    if (id != NONE) set_volume(ctx, id, v);
}

GUEST_FUNCTION(stream_slot_is_finished, 0x089149E4) {
    const i32 id = (i32)ctx.a0();
    ctx.v0() = id == NONE ? 0u : (gcall<entry::snd_named_stream_is_finished>(ctx, (u32)id) != 0 ? 1u : 0u);
}

GUEST_FUNCTION(stream_slot_position, 0x08914A14) {
    const i32 id = (i32)ctx.a0();
    ctx.setf(0, id == NONE ? 0.0f : gcall_f<entry::snd_named_stream_position>(ctx, (u32)id));
}

// f0 = the stream's length in seconds.
GUEST_FUNCTION(stream_slot_time, 0x08914A3C) {
    const i32 id = (i32)ctx.a0();
    ctx.setf(0, id == NONE ? 0.0f : gcall_f<entry::snd_named_stream_duration>(ctx, (u32)id));
}

// a0 = id: v0 = 1 once the stream's length is known (above 0 seconds); -1 answers 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_stream_has_duration) {
    const i32 id = (i32)ctx.a0();
    ctx.v0() = id == NONE || gcall_f<entry::stream_slot_time>(ctx, (u32)id) > 0.0f ? 1u : 0u;
}
