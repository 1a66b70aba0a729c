// The rate-limited pitch that a vehicle's view follows toward an aim angle (the walker's head,
// the 0x801d vehicle's aim): the cache keeps the two change rates, the rate limit, the gain and
// the two pitch limits at the same slots for both.
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/vehicle/vehicle_base.h"

using namespace vehicle;

namespace {
constexpr Field<float, 556> rate_toward;   // change of the rate while it grows toward the wanted one
constexpr Field<float, 560> rate_back;     // change while it comes back from beyond it
constexpr Field<float, 564> rate_limit;
constexpr Field<float, 568> gain;
constexpr Field<float, 592> pitch_high;
constexpr Field<float, 596> pitch_low;
static_assert(rate_toward.offset >= tunable_cache && pitch_low.offset < tunable_cache + 4 * tunable_cache_count);
}  // namespace

void vehicle::pitch_track_step(u32 self, u32 pitch_at, u32 rate_at, float target) {
    const float dt = entry::game_delta.get();
    const float p = rdf(pitch_at), r = rdf(rate_at);
    const float w = get(self, gain) * (target - p);
    float n;
    // A wanted rate of 0 counts as negative: a positive rate then comes down with the first
    // change rate, a negative one comes up with the second.
    if (w > 0.0f)
        n = w > r ? std::fmin(w, r + get(self, rate_toward) * dt) : std::fmax(w, r - get(self, rate_back) * dt);
    else
        n = w < r ? std::fmax(w, r - get(self, rate_toward) * dt) : std::fmin(w, r + get(self, rate_back) * dt);
    const float top = get(self, rate_limit);
    n = n > top ? top : n;
    n = n < -top ? -top : n;
    wrf(rate_at, n);
    const float q = p + n * dt;
    wrf(pitch_at, q);
    if (q > get(self, pitch_high)) {
        wrf(pitch_at, get(self, pitch_high));
        wrf(rate_at, 0.0f);
    } else if (get(self, pitch_low) > q) {
        wrf(pitch_at, get(self, pitch_low));
        wrf(rate_at, 0.0f);
    }
}
