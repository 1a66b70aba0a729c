// The three float constants of the image that fix a team overview's count rate when the hub makes
// its view records. No rule finds them on a test's image, so a test that makes a hub stands them in
// once the start values are installed and before the hub is made: a default rate of 50 units a
// second, no least rate, and a fallback of 1.
#pragma once
#include "game/teams/hub/entries.h"

namespace hub_count_rate_test {
constexpr float DEFAULT_RATE = 50.0f, LEAST_RATE = 0.0f, FALLBACK_RATE = 1.0f;

inline void hub_count_rate_stand_in() {
    entry::hub_count_rate_default.set(DEFAULT_RATE);
    entry::hub_count_rate_least.set(LEAST_RATE);
    entry::hub_count_rate_fallback.set(FALLBACK_RATE);
}
}  // namespace hub_count_rate_test
