// Test support: the reach, height, score and aim-box values a soldier's strike search reads. They
// are image floats whose values are not known, so these are the tests' own: a reach of `range`
// (the default without a held item), a height limit of 2, a score floor of 1.75, the eye 1.5 up
// and the aim box from 0.5 ahead with corners at x -1..1, y 4 and half size 0.5.
#pragma once
#include "game/entities/soldier/entries.h"
#include "game/entities/components/entries.h"
#include "game/toolkit/toolkit.h"

namespace strike_values {
inline void put(float range = 10.0f) {
    entry::soldier_default_range.set(range);
    entry::soldier_height_limit.set(2.0f);
    entry::soldier_aim_forward.set(1.0f);
    entry::soldier_score_unit.set(1.0f);
    entry::strike_score_floor.set(1.75f);
    entry::strike_eye_height.set(1.5f);
    entry::strike_box_ahead.set(0.5f);
    entry::strike_box_corner_x.set(-1.0f);
    entry::strike_box_corner_y.set(4.0f);
    entry::strike_box_far_x.set(1.0f);
    entry::strike_box_half.set(0.5f);
}
}  // namespace strike_values
