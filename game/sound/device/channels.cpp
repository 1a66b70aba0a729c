// Device channels, from init to shutdown. Playing uses the sample id most recently bound to the
// channel; its table entry decides between resident ADPCM (played on the channel's voice) and a
// streamed file section (played through a stream slot). Named stream i uses channel 16 + i.
#include "game/toolkit/toolkit.h"
#include "game/platform/entries.h"
#include "game/sound/device/device.h"
#include "game/toolkit/entry_rule_form.h"

using namespace snd;

namespace {
u32 channel_word(u32 c) { return entry::snd_channel_sample + 4 * c; }
// The kind of the sample bound to channel c (< 16).
i32 bound_kind(u32 c) { return sample_kind(rd32(channel_word(c))); }
u32 named_channel(u32 index) { return NAMED_STREAM_BASE + index; }
constexpr u32 EXTENSION_CHARS = 4;
constexpr u32 NAME_MIN = EXTENSION_CHARS;
constexpr u32 NAME_MAX = NAME_BUFFER_BYTES - 1;
}  // namespace

// ---- Life cycle ------------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_device_init) {
    for (u32 c = 0; c < VOICES; ++c) wr32(channel_word(c), 0xFFFFFFFFu);
    gcall<entry::snd_sas_init>(ctx);
    gcall<entry::snd_stream_setup>(ctx);
    gcall<entry::snd_output_open>(ctx);
    ctx.v0() = VOICES;
}

GUEST_ENTRY_RULE(snd_device_shutdown, call sound_shutdown -1, calls * snd_stream_shutdown *)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_device_shutdown) {
    gcall<entry::snd_output_close>(ctx);
    gcall<entry::snd_stream_shutdown>(ctx);
    gcall<entry::snd_sas_exit>(ctx);
}

// ---- Channel operations (channels 0..15; 16 and up give 0) --------------------------------------
// a0 sample id, a1 channel. Decides on the id given and binds it when the layer accepts it.
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_channel_play) {
    const u32 id = ctx.a0(), c = ctx.a1();
    u32 r = 0;
    if (c < VOICES) {
        switch (sample_kind(id)) {
        case KIND_RESIDENT:
            r = gcall<entry::snd_voice_bind>(ctx, id, c);
            break;
        case KIND_STREAMED: {
            const u32 e = sample_at(id);
            r = gcall<entry::snd_stream_start>(ctx, c, get(e, sample::data), get(e, sample::size_owned),
                                               (u32)get(e, sample::length), 0u);
            break;
        }
        default:
            break;
        }
        if (r != 0) wr32(channel_word(c), id);
    }
    ctx.v0() = r;
}

// a0 channel, a1 loop byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_channel_start) {
    const u32 c = ctx.a0(), loop = ctx.a1() & 0xFFu;
    ctx.v0() = 0;
    if (c >= VOICES) return;
    switch (bound_kind(c)) {
    case KIND_RESIDENT: ctx.v0() = gcall<entry::snd_voice_start>(ctx, c, loop); break;
    case KIND_STREAMED:
        gcall<entry::snd_stream_play>(ctx, c, loop);
        ctx.v0() = 1;
        break;
    default: break;
    }
}

GUEST_FUNCTION(snd_channel_is_active, 0x0894ECFC) {
    const u32 c = ctx.a0();
    ctx.v0() = 0;
    if (c >= VOICES) return;
    switch (bound_kind(c)) {
    case KIND_RESIDENT: ctx.v0() = gcall<entry::snd_voice_is_active>(ctx, c); break;
    case KIND_STREAMED:
        if (const i32 s = slot_of_channel(c); s >= 0) ctx.v0() = get(slot_at((u32)s), slot::active);
        break;
    default: break;
    }
}

GUEST_FUNCTION(snd_channel_stop, 0x0894ED18) {
    const u32 c = ctx.a0();
    ctx.v0() = 0;
    if (c >= VOICES) return;
    switch (bound_kind(c)) {
    case KIND_RESIDENT: ctx.v0() = gcall<entry::snd_voice_stop>(ctx, c); break;
    case KIND_STREAMED:
        gcall<entry::snd_stream_stop_channel>(ctx, c);
        ctx.v0() = 1;
        break;
    default: break;
    }
    wr32(channel_word(c), 0xFFFFFFFFu);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(snd_channel_pause) {
    const u32 c = ctx.a0();
    ctx.v0() = 0;
    if (c >= VOICES) return;
    switch (bound_kind(c)) {
    case KIND_RESIDENT: ctx.v0() = gcall<entry::snd_voice_pause>(ctx, c); break;
    case KIND_STREAMED:
        gcall<entry::snd_stream_set_paused>(ctx, c, 1u);
        ctx.v0() = 1;
        break;
    default: break;
    }
}

GUEST_FUNCTION_ENTRY_UNKNOWN(snd_channel_resume) {
    const u32 c = ctx.a0();
    ctx.v0() = 0;
    if (c >= VOICES) return;
    switch (bound_kind(c)) {
    case KIND_RESIDENT: ctx.v0() = gcall<entry::snd_voice_resume>(ctx, c); break;
    case KIND_STREAMED:
        gcall<entry::snd_stream_set_paused>(ctx, c, 0u);
        ctx.v0() = 1;
        break;
    default: break;
    }
}

// a0 channel, f12 volume, f13 pan; 1 for any channel below 16, bound or not.
GUEST_FUNCTION(snd_channel_set_volume_pan, 0x0894ED6C) {
    const u32 c = ctx.a0();
    const float volume = ctx.getf(12), pan = ctx.getf(13);
    if (c >= VOICES) return void(ctx.v0() = 0);
    switch (bound_kind(c)) {
    case KIND_RESIDENT: gcall<entry::snd_voice_set_volume_pan>(ctx, c, volume, pan); break;
    case KIND_STREAMED: gcall<entry::snd_stream_set_volume>(ctx, c, volume); break;
    default: break;
    }
    ctx.v0() = 1;
}

// a0 channel, f12 pitch ratio; a stream is paused by a ratio of ±0.
GUEST_FUNCTION(snd_channel_set_pitch, 0x0894ED88) {
    const u32 c = ctx.a0();
    const float ratio = ctx.getf(12);
    if (c >= VOICES) return void(ctx.v0() = 0);
    switch (bound_kind(c)) {
    case KIND_RESIDENT: gcall<entry::snd_voice_set_pitch_ratio>(ctx, c, ratio); break;
    case KIND_STREAMED: gcall<entry::snd_stream_set_paused>(ctx, c, ratio == 0.0f ? 1u : 0u); break;
    default: break;
    }
    ctx.v0() = 1;
}

// 3D and effect parameters this device does not have: accepted and ignored.
GUEST_FUNCTION(snd_channel_set_position, 0x0894EDC8) { ctx.v0() = 1; }
GUEST_FUNCTION(snd_channel_set_pair_a, 0x0894EDD8) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_channel_set_float_a) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_channel_set_flag_a) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_channel_set_pair_b) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_channel_set_flag_b) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_channel_set_flag_c) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_channel_set_float_b) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_channel_set_pair_c) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_channel_set_float_c) { ctx.v0() = 1; }

// ---- Small queries ----------------------------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_device_default_level) { ctx.setf(0, entry::snd_default_level.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_device_query_zero) { ctx.v0() = 0; }
GUEST_FUNCTION(snd_stream_slot_count, 0x0894EFC8) { ctx.v0() = SLOTS; }
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_device_passthrough) { ctx.v0() = ctx.a0(); }
// What the sound service hands the device each frame (a master level, the network's keyed
// value, the output mode, the end of the frame) has no use here.
GUEST_ENTRY_RULE(snd_device_set_master_level, call sound_master_level_set 1, call sound_master_level_set -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_device_set_master_level) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_device_set_keyed_value) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_device_set_output_mode) {}
GUEST_ENTRY_RULE(snd_device_frame, call sound_service -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(snd_device_frame) {}

// ---- Named streams on channels 16 + i ------------------------------------------------------------------
// a0 index, a1 file name, a2 category. The name's last four characters give way to the stream
// extension. Names come from level and music files: one shorter than the extension is refused
// (0), and at most 255 characters are used, so the copy always ends in a terminator.
GUEST_FUNCTION(snd_named_stream_play, 0x0894EDE8) {
    const u32 index = ctx.a0(), name = ctx.a1(), category = ctx.a2();
    GuestFrame frame(ctx, NAME_BUFFER_BYTES);
    const u32 buf = frame.at(0);
    u32 n = 0;
    while (n < NAME_MAX && rd8(name + n) != 0) {
        wr8(buf + n, rd8(name + n));
        ++n;
    }
    wr8(buf + n, 0);
    if (n < NAME_MIN) return void(ctx.v0() = 0);
    for (u32 k = 0; k < EXTENSION_CHARS; ++k) wr8(buf + n - EXTENSION_CHARS + k, rd8(entry::snd_stream_extension + k));
    wr8(buf + n, entry::snd_stream_extension_end.get());
    ctx.v0() = gcall<entry::snd_stream_start>(ctx, named_channel(index), buf, 0u, 0xFFFFFFFFu, category);
}

// a0 index, a1 loop byte.
GUEST_FUNCTION(snd_named_stream_start, 0x0894EE6C) {
    gcall<entry::snd_stream_play>(ctx, named_channel(ctx.a0()), ctx.a1() & 0xFFu);
}

GUEST_FUNCTION(snd_named_stream_stop_if_playing, 0x0894EE8C) {
    const u32 c = named_channel(ctx.a0());
    const i32 s = slot_of_channel(c);
    if (s >= 0 && get(slot_at((u32)s), slot::active) == 1) gcall<entry::snd_stream_stop_fade>(ctx, c, 0u);
}

GUEST_FUNCTION(snd_named_stream_pause, 0x0894EED4) { gcall<entry::snd_stream_set_paused>(ctx, named_channel(ctx.a0()), 1u); }
GUEST_FUNCTION(snd_named_stream_resume, 0x0894EEF4) { gcall<entry::snd_stream_set_paused>(ctx, named_channel(ctx.a0()), 0u); }
GUEST_FUNCTION(snd_named_stream_stop, 0x0894EF14) { gcall<entry::snd_stream_stop_channel>(ctx, named_channel(ctx.a0())); }

GUEST_FUNCTION(snd_named_stream_is_finished, 0x0894EF6C) {
    const i32 s = slot_of_channel(named_channel(ctx.a0()));
    ctx.v0() = (s < 0 || get(slot_at((u32)s), slot::active) == 0) ? 1u : 0u;
}

GUEST_FUNCTION(snd_named_stream_position, 0x0894EF90) { ctx.setf(0, 0.0f); }

GUEST_FUNCTION(snd_named_stream_duration, 0x0894EFAC) {
    ctx.setf(0, gcall_f<entry::snd_stream_duration>(ctx, named_channel(ctx.a0())));
}

// a0 index, f12 volume.
GUEST_FUNCTION(snd_named_stream_set_volume, 0x0894EFEC) {
    gcall<entry::snd_stream_set_volume>(ctx, named_channel(ctx.a0()), ctx.getf(12));
}
