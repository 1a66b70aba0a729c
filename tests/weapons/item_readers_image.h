// The image's constants that the item property readers read, put in place for a test or a
// benchmark: each reader's defaults, floors and factors in the order the image keeps them.
#pragma once
#include <cstring>
#include "game/weapons/entries.h"
#include "tests/support/image_table.h"

namespace item_readers_test {
struct Constants {
    float step_default, step_lowest, unsigned_bound;
    float floored_default, floored_floor;
    float range_default, k, derived_step_default, derived_step_lowest, offset_default, b;
    float rate_default, rate_numerator;
};
inline void constants_put(const Constants& c) {
    const float v[] = {c.step_default,       c.step_lowest,         c.unsigned_bound, c.floored_default, c.floored_floor,
                       c.range_default,      c.k,                   c.derived_step_default, c.derived_step_lowest,
                       c.offset_default,     c.b,                   c.rate_default,   c.rate_numerator};
    u32 words[13];
    static_assert(sizeof v == sizeof words);
    std::memcpy(words, v, sizeof words);
    image_table_put(entry::prop_step_default.addr, words, 13);
}
}  // namespace item_readers_test
