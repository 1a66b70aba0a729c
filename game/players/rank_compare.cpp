// Orderings of records by a chain of keys. Every comparator answers -1 when the first record
// comes first, 1 when the second one does and 0 when all keys agree. Two key groups share one
// record layout; the scoreboard of the game flow walks with the first, the second is reached
// through a word of the image.
#include "game/toolkit/toolkit.h"
#include "game/players/entries.h"

namespace {
// One key group: an unsigned main key and three signed 16-bit tie breakers.
struct KeyGroup {
    u32 main, second, third, fourth;
};
constexpr KeyGroup GROUP_A{132, 76, 72, 74};
constexpr KeyGroup GROUP_B{80, 24, 20, 22};

constexpr u32 ANSWER_BEFORE = 0xFFFFFFFFu, ANSWER_EQUAL = 0, ANSWER_AFTER = 1;

// The first pair comes after the second when its first value is smaller, or, with equal first
// values, when its second value is larger.
u32 pairs(i32 p1, i32 s1, i32 p2, i32 s2) {
    if (p1 == p2 && s1 == s2) return ANSWER_EQUAL;
    return (p1 < p2 || (p1 == p2 && s1 > s2)) ? ANSWER_AFTER : ANSWER_BEFORE;
}

u32 keys3(i32 x1, i32 x2, i32 p1, i32 s1, i32 p2, i32 s2) {
    if (x1 != x2) return x1 < x2 ? ANSWER_AFTER : ANSWER_BEFORE;
    return pairs(p1, s1, p2, s2);
}

i32 key16(u32 rec, u32 off) { return (i32)(i16)rd16(rec + off); }

u32 by_group(u32 r1, u32 r2, const KeyGroup& g) {
    const u32 k1 = rd32(r1 + g.main), k2 = rd32(r2 + g.main);
    if (k1 != k2) return k2 < k1 ? ANSWER_BEFORE : ANSWER_AFTER;
    return keys3(key16(r1, g.second), key16(r2, g.second), key16(r1, g.third), key16(r1, g.fourth), key16(r2, g.third),
                 key16(r2, g.fourth));
}
}  // namespace

// a0, a1 the two records; v0 their order by the first key group. Its second label is the shared
// return, reached with the answer in v0 already.
GUEST_REGION(player_rank_compare, 0x089FD744, 0x089FD770) {
    switch (GUEST_LABEL(player_rank_compare)) {
    case player_rank_compare_label::at_089FD744:
        ctx.v0() = by_group(ctx.a0(), ctx.a1(), GROUP_A);
        break;
    case player_rank_compare_label::at_089FD770:
        break;
    }
}

// The same over the second key group.
GUEST_REGION(rank_compare_group_b, 0x089FD7A4, 0x089FD7D0) {
    switch (GUEST_LABEL(rank_compare_group_b)) {
    case rank_compare_group_b_label::at_089FD7A4:
        ctx.v0() = by_group(ctx.a0(), ctx.a1(), GROUP_B);
        break;
    case rank_compare_group_b_label::at_089FD7D0:
        break;
    }
}

// a0 x1, a1 x2, a2 p1, a3 s1, t0 p2, t1 s2 (all signed); the second label returns the answer it
// has kept in v0.
GUEST_REGION(rank_compare_keys3, 0x089FD804, 0x089FD838) {
    switch (GUEST_LABEL(rank_compare_keys3)) {
    case rank_compare_keys3_label::at_089FD804:
        ctx.v0() = keys3((i32)ctx.a0(), (i32)ctx.a1(), (i32)ctx.a2(), (i32)ctx.a3(), (i32)ctx.t0(), (i32)ctx.t1());
        break;
    case rank_compare_keys3_label::at_089FD838:
        break;
    }
}

// a0 p1, a1 s1, a2 p2, a3 s2 (signed).
GUEST_FUNCTION(pair_compare, 0x089FD858) { ctx.v0() = pairs((i32)ctx.a0(), (i32)ctx.a1(), (i32)ctx.a2(), (i32)ctx.a3()); }
