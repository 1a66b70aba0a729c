// "HCAN": the compressed clip form (one table of packed tracks, one run of packed rotation words
// with their 16-bit times, one run of positions), and the one-word rotation packing that the
// loader and the game's network and object code share.
//
// Counts from the chunk are checked against the bytes the chunk still holds before they size an
// allocation, and every packed track must stay inside the clip's key and position runs: an entry
// that reaches past them is cleared to the all-zero entry that tracks without keys get anyway.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/math/geometry.h"
#include "game/resources/anim/anim_chunks.h"
#include "runtime/core/log.h"

namespace {
namespace hcan {
constexpr Field<i32, 16> tracks;      // A
constexpr Field<float, 20> duration;
constexpr Field<float, 24> travel_speed;
constexpr Field<float, 28> float_c;
constexpr Field<i32, 32> keys;        // K
constexpr Field<i32, 36> positions;   // P
constexpr Field<i32, 40> records;     // R
constexpr u32 fixed_size = 44;
constexpr u32 FLAG_VALUES = 0x1, FLAG_POSE_HOOK = 0x2, FLAG_BOX = 0x8, FLAG_EXTRA = 0x10, FLAG_PACKED_TABLE = 0x20,
              FLAG_BIND_RELATIVE = 0x200, FLAG_BIND_ROTATION = 0x400;
constexpr i32 FIRST_UNKNOWN_VERSION = 7;
constexpr u32 WIDE_ENTRY = 16;        // the same four fields as words
constexpr u32 TEMP_CONTEXT_ID = 25;
}  // namespace hcan

u32 code_of(float c, float bias, float scale, float half) {
    float t = (c + bias) * scale;
    t = t > 0.0f ? t + half : t - half;
    return f32_to_word(t);
}

bool read_file(CpuContext& ctx, u32 handle, u32 dst, u32 size) {
    return size == 0 || gcall<entry::file_read>(ctx, handle, dst, size) != 0;
}

// A track entry whose keys or positions reach past the clip's runs becomes all zero.
void check_tracks(u32 table, u32 count, u32 keys, u32 positions) {
    for (u32 t = 0; t < count; ++t) {
        const u32 e = table + packed_track::size * t;
        const u32 n = get(e, packed_track::key_count);
        if (n == 0) continue;
        const u32 used = get(e, packed_track::position_mode) == 1 ? 1u : n;
        const bool keys_ok = (u32)get(e, packed_track::first_key) + n <= keys;
        const bool positions_ok = (u32)get(e, packed_track::first_position) + used <= positions;
        if (keys_ok && positions_ok) continue;
        log_printf("resources: packed track %u reaches past the clip's keys or positions, cleared", t);
        for (u32 off = 0; off < packed_track::size; off += 4) wr32(e + off, 0);
    }
}
}  // namespace

// a0 destination word, a1 quaternion (x, y, z, w). The largest component by magnitude is left
// out (the first one on ties) and the other three are stored as 10-bit codes, negated when the
// one left out is negative so that it can be rebuilt as a positive root.
GUEST_FUNCTION(quat_pack_10bit, 0x08B9F038) {
    const u32 dst = ctx.a0(), src = ctx.a1();
    const float q[4] = {get(src, vec4::x), get(src, vec4::y), get(src, vec4::z), get(src, vec4::w)};
    const float a[4] = {float_abs(q[0]), float_abs(q[1]), float_abs(q[2]), float_abs(q[3])};
    float m = a[0] >= a[1] ? a[0] : a[1];
    const float n = a[3] <= a[2] ? a[2] : a[3];
    if (!(m >= n)) m = n;
    // Only NaN components match none of the four; the word's own low bits then act as the index.
    if (m == a[0]) wr32(dst, 1);
    else if (m == a[1]) wr32(dst, 2);
    else if (m == a[2]) wr32(dst, 3);
    else if (m == a[3]) wr32(dst, 0);
    const u32 i = rd32(dst) & 3u;
    float c0 = q[i], c1 = q[(i + 1) & 3u], c2 = q[(i + 2) & 3u];
    if (q[(i + 3) & 3u] < 0.0f) {
        c0 = -c0;
        c1 = -c1;
        c2 = -c2;
    }
    const float bias = entry::quat_pack_bias.get(), scale = entry::quat_pack_scale.get(), half = entry::quat_pack_half.get();
    wr32(dst, rd32(dst) | code_of(c0, bias, scale, half) << 22);
    wr32(dst, rd32(dst) | code_of(c1, bias, scale, half) << 12);
    wr32(dst, rd32(dst) | code_of(c2, bias, scale, half) << 2);
}

// a0 legacy rotation word address, a1 quaternion out: a magnitude code for w, two angles for
// the direction of (x, y, z) and three sign bits.
GUEST_FUNCTION_ENTRY_UNKNOWN(quat_unpack_spherical) {
    const u32 word = rd32(ctx.a0()), out = ctx.a1();
    const float wmax = entry::legacy_rotation_w_max.get();
    const float w = u32_to_f32(word & 0x7FFu) * entry::legacy_rotation_w_step.get();
    if (w >= wmax) {
        set(out, vec4::x, 0.0f);
        set(out, vec4::y, 0.0f);
        set(out, vec4::z, 0.0f);
        set(out, vec4::w, wmax);
        return;
    }
    const float astep = entry::legacy_rotation_angle_step.get(), amax = entry::legacy_rotation_angle_max.get();
    float alpha = u32_to_f32((word >> 11) & 0x1FFu) * astep;
    if (alpha > amax) alpha = amax;
    float beta = u32_to_f32((word >> 20) & 0x1FFu) * astep;
    if (beta > amax) beta = amax;
    float x = float_cos(alpha) * float_sin(beta);
    float y = float_sin(alpha);
    float z = float_cos(alpha) * float_cos(beta);
    if (word & 0x80000000u) x = -x;
    if (word & 0x40000000u) y = -y;
    if (word & 0x20000000u) z = -z;
    const float s = std::sqrt(wmax - w * w);
    set(out, vec4::x, x * s);
    set(out, vec4::y, y * s);
    set(out, vec4::z, z * s);
    set(out, vec4::w, w);

}

namespace {
u32 hcan_chunk_load_body(CpuContext& ctx) {
    const u32 fixed = ctx.a0(), handle = ctx.a1();
    const i32 version = (i32)get(fixed, chunk_head::version);
    const u32 flags = get(fixed, chunk_head::flags);
    ContextIdScope id(ctx, ANIM_CONTEXT_ID);
    if (version >= hcan::FIRST_UNKNOWN_VERSION) return 0;
    GuestFrame frame(ctx, 16 + 24 + 4 + 4);
    guest_fill(frame.base(), 0, 48);
    const u32 quat = frame.at(0), box = frame.at(16), word = frame.at(40), words_read = frame.at(44);

    const u32 name = gcall<entry::file_read_string_padded>(ctx, handle, 0u, words_read);
    const u32 registry = anim_registry();
    if (registry == 0) return 0;

    const u32 a = (u32)get(fixed, hcan::tracks), k = (u32)get(fixed, hcan::keys), p = (u32)get(fixed, hcan::positions);
    const u32 r = (u32)get(fixed, hcan::records);
    const u32 extra = (flags & hcan::FLAG_EXTRA) != 0 ? 1u : 0u;
    const u32 t = a + extra;
    const u32 entry_size = (flags & hcan::FLAG_PACKED_TABLE) ? packed_track::size : hcan::WIDE_ENTRY;
    // Everything the counts size must come from this chunk; the product of each count is taken
    // in 64 bits and a negative count reads as a huge one.
    const u64 need = (u64)t * entry_size + (u64)k * 6u + (u64)p * VEC3_SIZE +
                     ((flags & hcan::FLAG_VALUES) ? (u64)a * 4u : 0u) + (u64)r * CLIP_RECORD_SIZE;
    const bool counts_fit = a < 0x80000000u && t >= a && k < 0x80000000u && p < 0x80000000u && r < 0x80000000u &&
                            need <= chunk_bytes_left(ctx, handle);

    GuestFrame out(ctx, 4);
    wr32(out.at(0), 0);
    if (!counts_fit) {
        log_printf("resources: compressed clip whose counts do not fit its chunk refused");
        return 0;
    }
    if (gcall<entry::model_registry_add_clip>(ctx, registry, name, out.at(0)) == 0) {
        const i32 rest = (i32)(get(fixed, chunk_head::length) - hcan::fixed_size - 4 * rd32(words_read));
        if (rest > 0) gcall<entry::file_skip>(ctx, handle, (u32)rest);
        return 1;
    }
    const u32 clip = rd32(out.at(0));
    if (clip == 0) return 0;  // the tree took no record (busy)

    anim_name_record_set(ctx, clip + aclip::name, name);
    set(clip, aclip::name_hash, gcall<entry::hash_path>(ctx, get(clip + aclip::name, padded_string::data)));
    set(clip, aclip::track_count, (i32)a);
    set(clip, aclip::duration, get(fixed, hcan::duration));
    set(clip, aclip::travel_speed, get(fixed, hcan::travel_speed));
    set(clip, aclip::float_c, get(fixed, hcan::float_c));
    set(clip, aclip::key_count, (i32)k);
    set(clip, aclip::position_count, (i32)p);
    set(clip, aclip::record_count, (i32)r);
    set(clip, aclip::tracks, 0u);
    set(clip, aclip::extra_track, (u8)extra);
    set(clip, aclip::bind_relative, (u8)((flags & hcan::FLAG_BIND_RELATIVE) ? 1 : 0));
    set(clip, aclip::bind_rotation, (u8)((flags & hcan::FLAG_BIND_ROTATION) ? 1 : 0));
    if (flags & hcan::FLAG_POSE_HOOK) set(clip, aclip::pose_hook, u8{1});

    gcall<entry::array_alloc_packed_track>(ctx, aclip::packed_tracks.at(clip), t);
    const u32 table = get(clip, aclip::packed_tracks);
    if (flags & hcan::FLAG_PACKED_TABLE) {
        if (table != 0) read_file(ctx, handle, table, packed_track::size * t);
    } else {
        ContextIdScope temp_id(ctx, hcan::TEMP_CONTEXT_ID);
        GuestFrame tmp(ctx, 4);
        wr32(tmp.at(0), 0);
        gcall<entry::array_alloc_rec16>(ctx, tmp.at(0), t);
        const u32 wide = rd32(tmp.at(0));
        if (wide != 0 && table != 0) {
            read_file(ctx, handle, wide, hcan::WIDE_ENTRY * t);
            for (u32 i = 0; i < t; ++i) {
                const u32 e = wide + hcan::WIDE_ENTRY * i, d = table + packed_track::size * i;
                const bool used = rd32(e) != 0;
                for (u32 f = 0; f < 4; ++f) wr16(d + 2 * f, used ? (u16)rd32(e + 4 * f) : u16{0});
            }
        }
        gcall<entry::array_free>(ctx, tmp.at(0));
    }

    gcall<entry::array_alloc_u32_c>(ctx, aclip::key_words.at(clip), k);
    const u32 key_words = get(clip, aclip::key_words);
    if (key_words != 0) {
        read_file(ctx, handle, key_words, 4 * k);
        if (version <= 4) {
            for (u32 i = 0; i < k; ++i) {
                gcall<entry::quat_unpack_spherical>(ctx, key_words + 4 * i, quat);
                gcall<entry::quat_pack_10bit>(ctx, key_words + 4 * i, quat);
            }
        }
    }
    gcall<entry::array_alloc_u16>(ctx, aclip::key_times.at(clip), k);
    if (const u32 times = get(clip, aclip::key_times); times != 0) read_file(ctx, handle, times, 2 * k);
    gcall<entry::array_alloc_vec3>(ctx, aclip::positions.at(clip), p);
    if (const u32 pos = get(clip, aclip::positions); pos != 0) read_file(ctx, handle, pos, VEC3_SIZE * p);
    if (table != 0) check_tracks(table, t, key_words != 0 ? k : 0u, get(clip, aclip::positions) != 0 ? p : 0u);

    if (flags & hcan::FLAG_VALUES) {
        gcall<entry::array_alloc_u32_b>(ctx, aclip::track_values.at(clip), a);
        if (const u32 values = get(clip, aclip::track_values); values != 0) read_file(ctx, handle, values, 4 * a);
        gcall<entry::clip_choose_reference_track>(ctx, clip);
    }
    if (r != 0) {
        gcall<entry::pair_array_alloc>(ctx, aclip::records.at(clip), r);
        if (const u32 recs = get(clip, aclip::records); recs != 0) read_file(ctx, handle, recs, CLIP_RECORD_SIZE * r);
    }
    if (version >= 1 && (flags & hcan::FLAG_BOX)) {
        if (!read_file(ctx, handle, box, 24)) {
            const float lo = entry::bone_box_min_start.get(), hi = entry::bone_box_max_start.get();
            for (u32 i = 0; i < 3; ++i) {
                wrf(box + 8 * i, lo);
                wrf(box + 8 * i + 4, hi);
            }
        }
        gcall<entry::clip_set_bounds>(ctx, clip, box);
    }
    if (version >= 2) {
        wrf(word, 0.0f);
        read_file(ctx, handle, word, 4);
        set(clip, aclip::clamped, clamp_to_max(rdf(word), entry::packed_clip_clamp_max.get()));
    }
    if (version >= 3) {
        read_file(ctx, handle, aclip::event_count.at(clip), 4);
        const u32 e = (u32)get(clip, aclip::event_count);
        const u32 event_bytes = version >= 6 ? 12u : 8u;
        if (e != 0 && !chunk_room_for(ctx, handle, e, event_bytes)) {
            log_printf("resources: compressed clip events that do not fit the chunk dropped");
            set(clip, aclip::event_count, 0);
        } else if (e != 0) {
            gcall<entry::array_alloc_into_12>(ctx, aclip::events.at(clip), e);
            const u32 events = get(clip, aclip::events);
            for (u32 i = 0; events != 0 && i < e; ++i) {
                const u32 ev = events + cevent::size * i;
                read_file(ctx, handle, cevent::start.at(ev), 4);
                read_file(ctx, handle, cevent::value.at(ev), 4);
                if (version >= 6) read_file(ctx, handle, cevent::end.at(ev), 4);
                else set(ev, cevent::end, get(ev, cevent::start));
            }
        }
    }
    return 1;
}
}  // namespace

// "HCAN": a0 fixed part, a1 file handle. v0 = 1 when the clip was read or passed over as a
// duplicate, 0 when its version is unknown or its counts do not fit the chunk.
GUEST_FUNCTION(hcan_chunk_load, 0x0883B6BC) { ctx.v0() = hcan_chunk_load_body(ctx); }
