// The image's run of weapon constants as the weapon tests put it in place: a distinct value for
// each, by its position from the first to the last.
#pragma once
#include <cstring>
#include <vector>
#include "game/weapons/entries.h"
#include "tests/support/image_table.h"

namespace weapon_test {
inline float image_value(u32 i) { return 1.0f + 0.25f * (float)i; }
inline void constants_put() {
    std::vector<u32> words;
    for (u32 a = entry::weapon_speed_default.addr, i = 0; a <= entry::weapon_use_sound_radius_local.addr; a += 4, ++i) {
        const float v = image_value(i);
        u32 w;
        std::memcpy(&w, &v, 4);
        words.push_back(w);
    }
    image_table_put(entry::weapon_speed_default.addr, words.data(), (u32)words.size());
}
}  // namespace weapon_test
