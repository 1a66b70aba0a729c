// Pausing and resuming channels (one, or every channel handed out), the setters that shape how
// a channel is placed in space (its box and box mode, panning, a fixed pan, a region, a
// rotation) and the one-shot play whose channel goes back by itself once its sound is over. A
// handle of -1 is ignored everywhere.
#include "game/engine/keyed_tree.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/device/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/math/geometry.h"

namespace {
constexpr i32 NONE = -1;

// The channel's record, or 0 for -1, for a handle no pool hands out, or before the table exists.
u32 channel_record(u32 handle) {
    const i32 h = (i32)handle;
    const u32 table = entry::sound_channel_table.get();
    if (h < 0 || h >= schan::COUNT || table == 0) return 0;
    return table + schan::size * (u32)h;
}

void set_flag(u32 rec, u32 mask, bool on) {
    const u32 f = get(rec, schan::flags);
    set(rec, schan::flags, on ? f | mask : f & ~mask);
}

// a0 = handle, a1 = switch (bit 0): the flag follows the switch.
void flag_from_switch(CpuContext& ctx, u32 mask) {
    if (const u32 rec = channel_record(ctx.a0())) set_flag(rec, mask, (ctx.a1() & 1u) != 0);
}

// Every channel the pool has handed out, the most recent first.
template <const GuestEntry& E>
void each_channel(CpuContext& ctx) {
    const u32 pool = entry::sound_channel_pool.get();
    if (pool == 0) return;
    i32 taken = get(pool, ipool::taken);
    if (taken > schan::COUNT) taken = schan::COUNT;
    for (i32 k = taken - 1; k >= 0; --k) gcall<E>(ctx, rd32(get(pool, ipool::array) + 4u * (u32)k));
}
}  // namespace

// a0 = handle. A paused channel keeps its pause flag; the device pauses it once.
GUEST_FUNCTION_DIRECT(sound_channel_pause) {
    const u32 rec = channel_record(ctx.a0());
    if (rec == 0 || (get(rec, schan::flags) & schan::F_PAUSED) != 0) return;
    set_flag(rec, schan::F_PAUSED, true);
    if (const i32 device = get(rec, schan::device); device != NONE) gcall<entry::snd_channel_pause>(ctx, (u32)device);
}

// a0 = handle. Only a paused channel is resumed.
GUEST_FUNCTION_DIRECT(sound_channel_resume) {
    const u32 rec = channel_record(ctx.a0());
    if (rec == 0 || (get(rec, schan::flags) & schan::F_PAUSED) == 0) return;
    set_flag(rec, schan::F_PAUSED, false);
    if (const i32 device = get(rec, schan::device); device != NONE) gcall<entry::snd_channel_resume>(ctx, (u32)device);
}

GUEST_FUNCTION_DIRECT(sound_channels_pause_all) { each_channel<entry::sound_channel_pause>(ctx); }
GUEST_FUNCTION_DIRECT(sound_channels_resume_all) { each_channel<entry::sound_channel_resume>(ctx); }

// a0 = handle, a1 = inner half extents (three floats), a2 = outer ones.
GUEST_FUNCTION_DIRECT(sound_channel_set_box) {
    const u32 rec = channel_record(ctx.a0());
    if (rec == 0) return;
    const u32 inner = ctx.a1(), outer = ctx.a2();
    for (u32 i = 0; i < 3; ++i) {
        wrf(rec + schan::box + 4u * i, rdf(inner + 4u * i));
        wrf(rec + schan::box + 12u + 4u * i, rdf(outer + 4u * i));
    }
}

// a0 = handle, a1 = switch. The four setters below are reached through words of the image's data.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_channel_set_box_mode) { flag_from_switch(ctx, schan::F_BOX); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_channel_set_region_inverted) { flag_from_switch(ctx, schan::F_REGION_INVERTED); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_channel_set_oriented) { flag_from_switch(ctx, schan::F_ORIENTED_BOX); }

// a0 = handle, a1 = region object (0 takes it away).
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_channel_set_region) {
    if (const u32 rec = channel_record(ctx.a0())) set(rec, schan::region, ctx.a1());
}

// a0 = handle, a1 = switch. The alternate device path hears of it too.
GUEST_FUNCTION_DIRECT(sound_channel_set_pan_enabled) {
    const u32 rec = channel_record(ctx.a0());
    if (rec == 0) return;
    const u32 on = ctx.a1();
    set_flag(rec, schan::F_PAN, (on & 1u) != 0);
    const i32 device = get(rec, schan::device);
    if (entry::sound_hw3d_enabled.get() != 0 && device != NONE) gcall<entry::snd_channel_set_flag_a>(ctx, (u32)device, on & 0xFFu);
}

// a0 = handle, f12 = pan, f13 = front weight.
GUEST_FUNCTION_DIRECT(sound_channel_set_fixed_pan) {
    const u32 rec = channel_record(ctx.a0());
    if (rec == 0) return;
    const float pan = ctx.getf(12), front = ctx.getf(13);
    set(rec, schan::fixed_pan, pan);
    set(rec, schan::fixed_front, front);
    set_flag(rec, schan::F_FIXED_PAN, true);
    const i32 device = get(rec, schan::device);
    if (entry::sound_hw3d_enabled.get() != 0 && device != NONE) gcall<entry::snd_channel_set_pair_b>(ctx, (u32)device, pan, front);
}

// a0 = handle, a1 = quaternion (x, y, z, w). w is kept with its sign bit flipped, which for a
// unit quaternion stores the inverse rotation that the box test wants.
GUEST_FUNCTION_DIRECT(sound_channel_set_orientation) {
    const u32 rec = channel_record(ctx.a0());
    if (rec == 0) return;
    const u32 q = ctx.a1();
    set(rec, schan::orient_x, get(q, vec4::x));
    set(rec, schan::orient_y, get(q, vec4::y));
    set(rec, schan::orient_z, get(q, vec4::z));
    wr32(schan::orient_w.at(rec), get(q, vec4::w_word) ^ 0x80000000u);

}

// a0 = sound key, a1 = position or 0, f12, f13 = the play's two distances, f14 = volume,
// f15 = pitch. v0 = 1 when the sound started. The channel is marked to go back by itself once
// its device channel has finished, whether or not the start worked; the caller never sees it.
GUEST_FUNCTION_DIRECT(sound_play_oneshot) {
    const u32 key = ctx.a0(), position = ctx.a1();
    const float a = ctx.getf(12), b = ctx.getf(13), volume = ctx.getf(14), pitch = ctx.getf(15);
    const u32 h = gcall<entry::sound_channel_play>(ctx, key, position, a, b);
    if ((i32)h == NONE) return void(ctx.v0() = 0);
    gcall<entry::sound_channel_set_direct_level>(ctx, h, volume);
    gcall<entry::sound_channel_set_volume>(ctx, h, pitch);
    const u32 started = gcall<entry::sound_channel_start>(ctx, h, 0u);
    if (const u32 rec = channel_record(h)) set_flag(rec, schan::F_RELEASE_WHEN_DONE, true);
    ctx.v0() = started;
}

// a0 = device stream handle: v0 = 1 when it has a length to play (or for -1, which names no
// stream to wait for), 0 otherwise.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_device_stream_check) {
    const i32 h = (i32)ctx.a0();
    ctx.v0() = h == -1 || gcall_f<entry::snd_stream_duration>(ctx, (u32)h) > 0.0f ? 1u : 0u;
}
