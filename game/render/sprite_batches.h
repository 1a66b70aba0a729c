// The sprite batch record (game/render/sprite_batches.cpp): a header, K own-texture words, then
// N vertex pairs of two 10-byte screen-space vertices.
#pragma once
#include <optional>
#include "game/toolkit/record.h"

namespace sbatch {
constexpr Field<u32, 0> sprite_count;       // N
constexpr Field<u32, 4> texture;            // shared by slots K .. N - 1
constexpr Field<u32, 8> own_texture_count;  // K
constexpr u32 HEADER = 12;                  // the K texture words follow
constexpr u32 SLOT_BYTES = 20;
static_assert(fields_fit(HEADER, sprite_count, texture, own_texture_count));

// Bytes of a batch of n slots with k own-texture slots; none when k > n or the size does not
// fit a word.
inline std::optional<u32> bytes_for(u32 n, u32 k) {
    if (k > n) return std::nullopt;
    const u64 size = u64{HEADER} + 4 * u64{k} + u64{SLOT_BYTES} * n;
    if (size > 0xFFFFFFFFu) return std::nullopt;
    return (u32)size;
}
}  // namespace sbatch
