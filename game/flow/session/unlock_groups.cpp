// The small record routines of the unlock groups: a group holds a sorted list of tiers, each
// tier a threshold on one statistics counter and the reward it grants. Group and tier records
// are plain words; the two comparisons decide the order of the sorted lists.
#include "game/toolkit/toolkit.h"
#include "game/libcxx/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/game_rng.h"

namespace {
namespace group {
constexpr Field<u32, 12> tiers_read;
constexpr u32 list = 16;
constexpr u32 size = 36;
static_assert(fields_fit(size, tiers_read));
}  // namespace group
namespace tier {
constexpr Field<i32, 0> value;
constexpr Field<i32, 4> first;
constexpr Field<i32, 8> second;
constexpr Field<u32, 12> reward;
constexpr u32 size = 16;
static_assert(fields_fit(size, value, first, second, reward));
}  // namespace tier
constexpr u32 RANDOM_SPAN = 101;  // the random addition is 0..100

void zero_words(u32 p, u32 bytes) {
    for (u32 off = 0; off < bytes; off += 4) wr32(p + off, 0);
}

void tier_init(u32 t, i32 first, i32 second, u32 reward) {
    set(t, tier::reward, reward);
    set(t, tier::first, first);
    set(t, tier::second, second);
    const u32 r = game_rng_below(entry::rng_main, RANDOM_SPAN);
    set(t, tier::value, (i32)((u32)first + (u32)second + r));
}
}  // namespace

GUEST_FUNCTION(unlock_group_init, 0x089DA5C8) { zero_words(ctx.a0(), group::size); }

GUEST_FUNCTION(unlock_tier_set, 0x089DA660) {
    const u32 t = ctx.a0();
    wr32(t, ctx.a1());
    wr32(t + 4, ctx.a2());
    wr32(t + 8, ctx.a3());
    wr32(t + 12, ctx.t0());
}

// Groups with more tiers come first.
GUEST_FUNCTION(unlock_group_compare, 0x089DA674) {
    ctx.v0() = get(ctx.a1(), group::tiers_read) - get(ctx.a0(), group::tiers_read);
}

// Tiers rise by their threshold.
GUEST_FUNCTION(unlock_tier_compare, 0x089DAD8C) {
    ctx.v0() = (u32)get(ctx.a0(), tier::second) - (u32)get(ctx.a1(), tier::second);
}

GUEST_FUNCTION(unlock_node_init36, 0x089DAD9C) {
    const u32 p = ctx.a0();
    zero_words(p, 32);
    wr8(p + 32, 0);
}

GUEST_FUNCTION(unlock_tier_init, 0x089DAD34) { tier_init(ctx.a0(), (i32)ctx.a1(), (i32)ctx.a2(), ctx.a3()); }

GUEST_FUNCTION(unlock_group_add_tier, 0x089DA684) {
    const u32 g = ctx.a0(), first = ctx.a1(), second = ctx.a2(), reward = ctx.a3();
    const u32 t = gcall<entry::cxx_operator_new>(ctx, tier::size);
    zero_words(t, tier::size);
    tier_init(t, (i32)first, (i32)second, reward);
    gcall<entry::dlist_insert_sorted_c>(ctx, g + group::list, t, guest_entry_address(entry::unlock_tier_compare));
}
