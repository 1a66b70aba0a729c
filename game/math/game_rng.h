// The game's two-word random-number generator. Game code steps it inline wherever it draws a
// number; these helpers are that step, for every translated user. The states live in the image
// at entry::rng_main and entry::rng_second (game/math/entries.list).
#pragma once
#include "game/math/entries.h"
#include "game/toolkit/arith.h"
#include "game/toolkit/record.h"

namespace game_rng {
constexpr Field<u32, 0> a;
constexpr Field<u32, 4> b;
constexpr u32 size = 8;
static_assert(fields_fit(size, a, b));
constexpr u32 SEED_A = 0xFFFFFFFFu;
constexpr u32 SEED_B = 0u;
}  // namespace game_rng

// Advances the generator whose two words sit at `state` and returns the new first word; the
// second word accumulates it. Callers use the new word shifted right by one.
inline u32 game_rng_step(u32 state) {
    const u32 a = get(state, game_rng::a), b = get(state, game_rng::b);
    const u32 next = guest_sll(a, 16) + guest_sra(a, 16) + b;
    set(state, game_rng::a, next);
    set(state, game_rng::b, b + next);
    return next;
}
// A number 0 .. 2^31 - 1 (one step).
inline u32 game_rng_draw(u32 state) { return game_rng_step(state) >> 1; }
// A number 0 .. n - 1 (one step); n = 0 gives the plain draw.
inline u32 game_rng_below(u32 state, u32 n) { return guest_remu(game_rng_draw(state), n); }

// Both states back to the seed, in the order the image writes the words.
inline void game_rng_seed_all() {
    set(entry::rng_main, game_rng::b, game_rng::SEED_B);
    set(entry::rng_second, game_rng::a, game_rng::SEED_A);
    set(entry::rng_main, game_rng::a, game_rng::SEED_A);
    set(entry::rng_second, game_rng::b, game_rng::SEED_B);
}

// ShuffleIter: yields 0 .. n - 1 once each in a random order (owned by its user, 20 bytes).
namespace shuffle_iter {
constexpr Field<i32, 0> stride;
constexpr Field<i32, 4> position;  // the last value yielded
constexpr Field<i32, 8> count;     // n
constexpr Field<u32, 12> modulus;  // where in the image's prime table the walk's modulus is
constexpr Field<i32, 16> steps;
constexpr u32 size = 20;
static_assert(fields_fit(size, stride, position, count, modulus, steps));
// Most entries the table search looks at (see shuffle_restart).
constexpr u32 MODULUS_SEARCH_LIMIT = 256;
}  // namespace shuffle_iter
