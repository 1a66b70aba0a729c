// Decoding the packed forms of a clip's keys, and finding a track's entry.
#include <cmath>
#include "game/animation/controllers/anim_clip.h"

// Unpacks single key values and locates a track's entry, whose packed flag tells the caller which
// key form applies.
void packed_rotation_decode(u32 word, const PackedKeyScale& c, float q[4]) {
    // The low two bits say where the first stored component goes, not which one is missing: k = 2
    // fills q[2], q[3], q[0] and rebuilds q[1].
    const u32 k = word & 3u;
    const float a = u32_to_f32((word >> 22) & 0x3FFu) * c.scale - c.offset;
    const float b = u32_to_f32((word >> 12) & 0x3FFu) * c.scale - c.offset;
    const float d = u32_to_f32((word >> 2) & 0x3FFu) * c.scale - c.offset;
    q[k] = a;
    q[(k + 1) & 3u] = b;
    q[(k + 2) & 3u] = d;
    const float rest = c.unit - a * a - b * b - d * d;
    // Rounding can push the rest below zero, so it is clamped before the root.
    q[(k + 3) & 3u] = rest > 0.0f ? std::sqrt(rest) : 0.0f;
}

float packed_key_time(u16 v, float step, float unit) { return v == 0xFFFFu ? unit : u32_to_f32(v) * step; }

bool clip_track(u32 clip, u32 track, ClipTrack& out) {
    const u32 tracks = (u32)get(clip, aclip::track_count);
    // With 20 tracks plus the extra one, index 20 passes; 64 bits keep the sum from wrapping.
    const u64 limit = (u64)tracks + (get(clip, aclip::extra_track) != 0 ? 1u : 0u);
    if ((u64)track >= limit) return false;
    out.packed = get(clip, aclip::key_count) != 0;
    const u32 table = out.packed ? get(clip, aclip::packed_tracks) : get(clip, aclip::tracks);
    if (table == 0) return false;
    if (out.packed) {
        out.entry = table + packed_track::size * track;
        out.keys = get(out.entry, packed_track::key_count);
    } else {
        out.entry = table + ctrack::size * track;
        out.keys = (u32)get(out.entry, ctrack::key_count);
    }
    // On false, out may already be partly written.
    return out.keys != 0;
}
