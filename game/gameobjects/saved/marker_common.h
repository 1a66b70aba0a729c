// What the place markers and the point marker share: their type ids, the place they start at,
// and the loader of the place markers' stored form.
#pragma once
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace marker {
constexpr u16 PLACE_TYPE = 41, POINT_TYPE = 69;
constexpr u32 POSITION_WORDS = 3, ROTATION_WORDS = 9;
constexpr u32 PLACE_VERSION = 2, POINT_VERSION = 1;
}  // namespace marker

// The image's origin and identity rotation into the three and nine floats at `position` and
// `rotation`.
inline void marker_default_place(u32 position, u32 rotation) {
    for (u32 i = 0; i < marker::POSITION_WORDS; ++i) wr32(position + 4 * i, rd32(entry::vec3_zero + 4 * i));
    for (u32 i = 0; i < marker::ROTATION_WORDS; ++i) wr32(rotation + 4 * i, rd32(entry::mat3_identity + 4 * i));
}

// The stored form of both place markers: a version word (-1 when the stream gives none), then
// what that version carries. `read_identity` reads the reference or the handle; `root` is where
// the state flag of a version 0 or 1 goes.
template <typename ReadIdentity>
void marker_place_load(CpuContext& ctx, u32 s, u32 root, u32 position, u32 rotation, ReadIdentity&& read_identity) {
    const u32 v = stream_word(ctx, s, 0xFFFFFFFFu);
    if ((i32)v >= 1) read_identity();
    // Version 3 and later (and a stream that gave no version) carry no place.
    if (v >= 3) return;
    gcall<entry::stream_read_vec3>(ctx, s, position);
    gcall<entry::stream_read_f32_array>(ctx, s, rotation);
    if ((i32)v >= 2) return;
    if (stream_word(ctx, s) == 0) return;
    const u32 f = get(root, oroot::flags) & ~(oroot::STATE_ON | oroot::STATE_INIT);
    set(root, oroot::flags, f | oroot::STATE_ON);
}
