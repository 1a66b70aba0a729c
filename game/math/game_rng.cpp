// Shuffled draws over the main generator: a stride walk modulo a prime from the image's table
// visits every value below n exactly once.
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/toolkit/toolkit.h"

namespace {
// The first table entry not below n. The table in the image ascends (primes); the walk stops at
// the first entry that does not grow, at the image end or after MODULUS_SEARCH_LIMIT entries,
// and then keeps the largest entry seen, so an n beyond the table never runs the search off
// into unrelated data.
u32 find_modulus(i32 n) {
    u32 at = entry::shuffle_modulus_table;
    i32 prev = 0;
    for (u32 i = 0; i < shuffle_iter::MODULUS_SEARCH_LIMIT && at + 4 <= IMAGE_END; ++i, at += 4) {
        const i32 p = (i32)rd32(at);
        if (p >= n) return at;
        if (i > 0 && p <= prev) break;
        prev = p;
    }
    const u32 last = at == entry::shuffle_modulus_table ? at : at - 4;
    log_printf("shuffle_restart: no table modulus reaches %d, using %d", n, (i32)rd32(last));
    return last;
}
}  // namespace

// a0 = iterator, a1 = n.
GUEST_FUNCTION(shuffle_init, 0x08850898) {
    const u32 it = ctx.a0();
    set(it, shuffle_iter::count, (i32)ctx.a1());
    gcall<entry::shuffle_restart>(ctx, it);
}

// a0 = iterator: one step of the main generator picks the position; the walk restarts.
GUEST_FUNCTION(rng_pick, 0x088508B8) {
    const u32 it = ctx.a0();
    const u32 n = (u32)get(it, shuffle_iter::count);
    set(it, shuffle_iter::position, (i32)game_rng_below(entry::rng_main, n));
    set(it, shuffle_iter::steps, 0);
}

// a0 = iterator with n at +8: draws a new stride, start and modulus.
GUEST_FUNCTION(shuffle_restart, 0x08850900) {
    const u32 it = ctx.a0();
    const u32 o = game_rng_below(entry::rng_main, 13);
    const u32 r = game_rng_below(entry::rng_main, 7);
    const u32 u = game_rng_below(entry::rng_main, 5);
    const i32 n = get(it, shuffle_iter::count);
    const u32 nu = (u32)n;
    const u32 stride = (u + 1u + nu * (r + 1u + nu * (o + 1u))) & 0x3FFFFFFFu;
    set(it, shuffle_iter::stride, (i32)stride);
    gcall<entry::rng_pick>(ctx, it);

    const u32 modulus = find_modulus(n);
    set(it, shuffle_iter::modulus, modulus);
    const i32 p = (i32)rd32(modulus);
    if (guest_rem_i32((i32)stride, p) == 0) set(it, shuffle_iter::stride, (i32)(stride + 1u));
}

// a0 = iterator; v0 = the next value, or -1 once every value has been given.
GUEST_FUNCTION(shuffle_next, 0x08850A2C) {
    const u32 it = ctx.a0();
    const i32 p = (i32)rd32(get(it, shuffle_iter::modulus));
    const i32 n = get(it, shuffle_iter::count);
    const i32 stride = get(it, shuffle_iter::stride);
    i32 steps = get(it, shuffle_iter::steps);
    if (steps == p) {
        ctx.v0() = (u32)-1;
        return;
    }
    i32 x = guest_add_i32(get(it, shuffle_iter::position), stride);
    for (;;) {
        steps = guest_add_i32(steps, 1);
        x = guest_rem_i32(x, p);
        if (x < n) {
            set(it, shuffle_iter::position, x);
            set(it, shuffle_iter::steps, steps);
            ctx.v0() = (u32)x;
            return;
        }
        if (steps == p) {
            set(it, shuffle_iter::steps, steps);
            ctx.v0() = (u32)-1;
            return;
        }
        x = guest_add_i32(x, stride);
    }
}
