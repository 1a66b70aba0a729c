// The sector module's tuning values that are ours to pick: the game leaves their exact values
// open and asks only for the roles below (CONTRIBUTING.md lists them among our choices).
#pragma once

namespace sector_tuning {
// Turns a generator draw (0 to 2^31 - 1) into a fraction below 1: the scoring's and the ownership
// events' draws, the timers' waits and the side dispatch's choice all use it.
constexpr float RANDOM_FRACTION_SCALE = 1.0f / 2147483648.0f;
// Seconds between two frames that pass the sectors' progress on (the countdown's reload).
constexpr float BROADCAST_PERIOD = 5.0f;
// A sector's progress above this many seconds announces it and starts again from 0.
constexpr float PROGRESS_LIMIT = 10.0f;
// The score every sector of the group starts from in the ownership events.
constexpr float SCORE_BASE = 1.0f;
// The nearest-opponent search looks no farther than this squared distance (a thousand
// kilometres: every sector of a level lies within it).
constexpr float OPPONENT_FAR_SQ = 1.0e12f;
// The wait, in seconds, a timer has before its record gives its own: the subclasses' constructor
// and the one the trigger host groups' plain timers are built with.
constexpr float TIMER_DEFAULT_INTERVAL = 3.0f;
constexpr float GROUP_TIMER_DEFAULT_INTERVAL = 2.0f;
// How strongly a dispatch target draws a side: one held by the other side, one being contested
// or boosted, one held by nobody.
constexpr float DISPATCH_WEIGHT_OPPOSED = 5.0f;
constexpr float DISPATCH_WEIGHT_CONTESTED = 3.0f;
constexpr float DISPATCH_WEIGHT_NEUTRAL = 1.0f;
}  // namespace sector_tuning
