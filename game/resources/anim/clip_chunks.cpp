// "HANM": an animation clip in its float form (per track: rotation keys with their times and
// positions), with the optional per-clip sections that later versions of the format added.
//
// Every count read from the chunk is checked against what the stream still holds before it
// sizes an allocation or drives a loop. A track count that cannot fit refuses the clip before
// it is registered; a later count that cannot fit stops reading, and what was read stays.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/resources/anim/anim_chunks.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 NAME_BUFFER = 256;
constexpr u32 OLD_HEAD = 264;        // fixed name field, A, first float
constexpr i32 NAMED_HEAD_VERSION = 6;
constexpr u32 OLD_KEY = 32;          // position, rotation, time
constexpr u32 FLAG_VALUES = 0x1, FLAG_POSE_HOOK = 0x2, FLAG_BOX = 0x8, FLAG_EXTRA = 0x10, FLAG_NAMES = 0x40,
              FLAG_BLOCK16 = 0x80, FLAG_BIND_RELATIVE = 0x100, FLAG_BIND_ROTATION = 0x200, FLAG_BLOCK28_A = 0x400,
              FLAG_BLOCK28_B = 0x800;

// One track; false when its key count cannot come from the stream (the track stays empty).
bool read_track(CpuContext& ctx, u32 stream, i32 version, u32 track, u32 scratch) {
    const u32 n = stream_word_in(ctx, stream, scratch, 0);
    if (version < 3) {
        if (!stream_room_for(ctx, stream, n, OLD_KEY)) return false;
        set(track, ctrack::key_count, (i32)n);
        set(track, ctrack::single_position, u8{0});
        gcall<entry::array_alloc_rotation_key>(ctx, ctrack::keys.at(track), n);
        gcall<entry::array_alloc_vec3>(ctx, ctrack::positions.at(track), n);
        const u32 keys = get(track, ctrack::keys), positions = get(track, ctrack::positions);
        for (u32 k = 0; keys != 0 && positions != 0 && k < n; ++k) {
            const u32 key = keys + ROTATION_KEY_SIZE * k;
            gcall<entry::stream_read_vec3>(ctx, stream, positions + VEC3_SIZE * k);
            gcall<entry::stream_read_vec4>(ctx, stream, key);
            stream_word_in(ctx, stream, key + 16);
        }
        return true;
    }
    wr32(scratch, 0);
    stream_read_raw(ctx, stream, 1, scratch);
    const bool single = rd8(scratch) != 0;
    if (n == 0) return true;
    const u32 m = single ? 1u : n;
    if (!stream_room_bytes(ctx, stream, (u64)n * ROTATION_KEY_SIZE + (u64)m * VEC3_SIZE)) return false;
    set(track, ctrack::single_position, (u8)(single ? 1 : 0));
    set(track, ctrack::key_count, (i32)n);
    gcall<entry::array_alloc_rotation_key>(ctx, ctrack::keys.at(track), n);
    gcall<entry::array_alloc_vec3>(ctx, ctrack::positions.at(track), m);
    if (const u32 keys = get(track, ctrack::keys)) stream_read_raw(ctx, stream, ROTATION_KEY_SIZE * n, keys);
    if (const u32 positions = get(track, ctrack::positions)) stream_read_raw(ctx, stream, VEC3_SIZE * m, positions);
    return true;
}

// The sections behind the tracks; false when a count in them cannot come from the stream.
bool read_sections(CpuContext& ctx, u32 stream, i32 version, u32 flags, u32 clip, u32 a, u32 scratch) {
    if (version >= 2) {
        gcall<entry::stream_read_u32>(ctx, stream, aclip::travel_speed.at(clip));
        gcall<entry::stream_read_u32>(ctx, stream, aclip::float_c.at(clip));
    }
    if (flags & FLAG_VALUES) {
        if (!stream_room_for(ctx, stream, a, 4)) return false;
        gcall<entry::array_alloc_u32_b>(ctx, aclip::track_values.at(clip), a);
        if (const u32 values = get(clip, aclip::track_values)) stream_read_raw(ctx, stream, 4 * a, values);
        gcall<entry::clip_choose_reference_track>(ctx, clip);
    }
    if (version >= 5) {
        stream_word_in(ctx, stream, aclip::record_count.at(clip));
        const u32 r = (u32)get(clip, aclip::record_count);
        if (r != 0) {
            if (!stream_room_for(ctx, stream, r, CLIP_RECORD_SIZE)) {
                set(clip, aclip::record_count, 0);
                return false;
            }
            gcall<entry::pair_array_alloc>(ctx, aclip::records.at(clip), r);
            if (const u32 recs = get(clip, aclip::records)) stream_read_raw(ctx, stream, CLIP_RECORD_SIZE * r, recs);
        }
    }
    if (flags & FLAG_POSE_HOOK) set(clip, aclip::pose_hook, u8{1});
    if (flags & FLAG_BIND_RELATIVE) set(clip, aclip::bind_relative, u8{1});
    if (flags & FLAG_BIND_ROTATION) set(clip, aclip::bind_rotation, u8{1});
    if (version >= 7 && (flags & FLAG_BOX)) {
        for (u32 i = 0; i < 6; ++i) gcall<entry::stream_read_u32>(ctx, stream, scratch + 4 * i);
        gcall<entry::clip_set_bounds>(ctx, clip, scratch);
    }
    if (version >= 8) {
        const float clamped = stream_float(ctx, stream);
        set(clip, aclip::clamped, clamp_to_max(clamped, entry::clip_clamp_max.get()));
    }
    if (version >= 9) {
        stream_word_in(ctx, stream, aclip::event_count.at(clip));
        const u32 e = (u32)get(clip, aclip::event_count);
        if (e != 0) {
            if (!stream_room_for(ctx, stream, e, version >= 15 ? 12u : 8u)) {
                set(clip, aclip::event_count, 0);
                return false;
            }
            gcall<entry::array_alloc_into_12>(ctx, aclip::events.at(clip), e);
            const u32 events = get(clip, aclip::events);
            for (u32 i = 0; events != 0 && i < e; ++i) {
                const u32 ev = events + cevent::size * i;
                gcall<entry::stream_read_u32>(ctx, stream, cevent::start.at(ev));
                stream_word_in(ctx, stream, cevent::value.at(ev));
                if (version >= 15) gcall<entry::stream_read_u32>(ctx, stream, cevent::end.at(ev));
                else set(ev, cevent::end, get(ev, cevent::start));
            }
        }
    }
    if (version >= 11 && (flags & FLAG_NAMES)) {
        if (!stream_room_for(ctx, stream, a, 8)) return false;  // a word and at least one string word each
        stream_skip_raw(ctx, stream, 4 * a);
        for (u32 i = 0; i < a; ++i) gcall<entry::stream_read_string_copy>(ctx, stream, 0u);
    }
    const u32 block16 = version >= 12 && (flags & FLAG_BLOCK16) ? 16u : 0u;
    const u32 block28 = (version >= 13 && (flags & FLAG_BLOCK28_A) ? 28u : 0u) + (version >= 14 && (flags & FLAG_BLOCK28_B) ? 28u : 0u);
    if (block16 + block28 != 0 && !stream_room_for(ctx, stream, a, block16 + block28)) return false;
    stream_skip_raw(ctx, stream, block16 * a);
    if (version >= 13 && (flags & FLAG_BLOCK28_A)) stream_skip_raw(ctx, stream, 28 * a);
    if (version >= 14 && (flags & FLAG_BLOCK28_B)) stream_skip_raw(ctx, stream, 28 * a);
    return true;
}
}  // namespace

namespace {
// A clip's head: the track count and one float (read as a word).
namespace clip_head {
constexpr Field<u32, 0> track_count;
constexpr Field<float, 4> value;
constexpr Field<u32, 4> value_word;
constexpr u32 size = 8;
static_assert(fields_fit(size, track_count, value, value_word));
}  // namespace clip_head
u32 anim_clip_load_body(CpuContext& ctx) {
    const u32 fixed = ctx.a0(), stream = ctx.a1(), existing = ctx.a3();
    const i32 version = (i32)get(fixed, chunk_head::version);
    const u32 flags = get(fixed, chunk_head::flags);
    ContextIdScope id(ctx, ANIM_CONTEXT_ID);
    GuestFrame frame(ctx, OLD_HEAD + 24 + 8);
    guest_fill(frame.base(), 0, OLD_HEAD + 24 + 8);
    const u32 name = frame.at(0), scratch = frame.at(OLD_HEAD), head = frame.at(OLD_HEAD + 24);

    if (version >= NAMED_HEAD_VERSION) {
        gcall<entry::stream_read_u32>(ctx, stream, clip_head::track_count.at(head));
        gcall<entry::stream_read_u32>(ctx, stream, clip_head::value_word.at(head));
        gcall<entry::stream_read_cstring>(ctx, stream, name, NAME_BUFFER);
    } else {
        stream_read_raw(ctx, stream, OLD_HEAD, name);
        const u32 old = name + NAME_BUFFER;  // the old block keeps the head after the name
        set(head, clip_head::track_count, get(old, clip_head::track_count));
        set(head, clip_head::value_word, get(old, clip_head::value_word));
        wr8(name + NAME_BUFFER - 1, 0);  // a field without its NUL keeps 255 characters
    }
    const u32 a = get(head, clip_head::track_count);
    const u32 extra = (flags & FLAG_EXTRA) != 0 ? 1u : 0u;
    const u32 t = a + extra;
    // Each track takes at least its key-count word.
    const bool tracks_fit = a < 0x80000000u && stream_room_for(ctx, stream, t, 4);

    u32 clip = existing;
    if (clip == 0) {
        const u32 registry = anim_registry();
        if (registry == 0) return 0;
        GuestFrame out(ctx, 4);
        wr32(out.at(0), 0);
        if (!tracks_fit) {
            // Refused before it is registered, unless the name is taken anyway.
            log_printf("resources: clip with %u tracks refused", t);
            return 0;
        }
        if (gcall<entry::model_registry_add_clip>(ctx, registry, name, out.at(0)) == 0) return 0;
        clip = rd32(out.at(0));
        if (clip == 0) return 0;  // the tree took no record (busy)
    } else if (!tracks_fit) {
        return 0;
    }
    anim_name_record_set(ctx, clip + aclip::name, name);
    set(clip, aclip::name_hash, gcall<entry::hash_path>(ctx, get(clip + aclip::name, padded_string::data)));
    set(clip, aclip::extra_track, (u8)extra);
    set(clip, aclip::duration, get(head, clip_head::value));

    set(clip, aclip::track_count, (i32)a);
    gcall<entry::array_new_clip_tracks>(ctx, aclip::tracks.at(clip), t);
    const u32 tracks = get(clip, aclip::tracks);
    for (u32 i = 0; tracks != 0 && i < t; ++i) {
        if (!read_track(ctx, stream, version, tracks + ctrack::size * i, scratch)) {
            log_printf("resources: clip track %u does not fit its chunk, reading stopped", i);
            return 1;
        }
    }
    if (!read_sections(ctx, stream, version, flags, clip, a, scratch))
        log_printf("resources: clip section does not fit its chunk, reading stopped");
    return 1;
}
}  // namespace

// a0 fixed part, a1 stream, a2 not used, a3 existing clip or 0. v0 = 1 when the clip was read,
// 0 when its name was already registered or its track count cannot fit.
GUEST_FUNCTION(anim_clip_load, 0x0883A1F4) { ctx.v0() = anim_clip_load_body(ctx); }

// "HANM": a0 fixed part, a1 file handle.
GUEST_ENTRY_RULE(hanm_chunk_load, when chunk_dispatch 0x4D4E4148 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(hanm_chunk_load) {
    const u32 fixed = ctx.a0(), handle = ctx.a1();
    u32 result = 0;
    {
        LoaderFileStream reader(ctx, handle);
        result = gcall<entry::anim_clip_load>(ctx, fixed, reader.stream(), 0u, 0u);
    }
    ctx.v0() = result;
}
