// The configuration record (56 bytes): one per content folder of the disc, kept in a keyed tree
// by the hash of the folder's tag. The catalogue scan fills it, the record's accessors and the
// level-kind tests read it.
#pragma once
#include "game/toolkit/toolkit.h"

namespace cfg {
constexpr Field<u32, 0> tag;
constexpr Field<u32, 4> stem;
constexpr Field<u32, 8> definition;
constexpr Field<u32, 12> mask_word0;
constexpr Field<u32, 16> mask_word1;
constexpr Field<u8, 20> bit16_word0;
constexpr Field<u8, 21> bit16_word1;
constexpr Field<u32, 24> mask_type5;
constexpr Field<u8, 28> hidden;
constexpr Field<u32, 32> key;
constexpr Field<u32, 36> title_ref;
constexpr u32 slots = 40;  // [mode word 0..1][mode bit 2, 4] words
constexpr u32 size = 56;
static_assert(fields_fit(size, tag, stem, definition, mask_word0, mask_word1, bit16_word0, bit16_word1, mask_type5,
                         hidden, key, title_ref));
}  // namespace cfg
