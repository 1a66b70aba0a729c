// Routines that stand for the image's code in the test of the inlined-helper check: built for the
// PSP's CPU by make_bytes.sh and placed in a synthetic image. Each caller comes twice, once calling
// its helper at the helper's entry and once with the helper's work inlined, as the original
// compiler may have built it; the test's graph knows the helpers' entries.
struct tally {
    int count;
    int links;
    int last;
};

static inline __attribute__((always_inline)) void bump(struct tally* t, int by) {
    t->count += by;
    t->last = by;
}
static inline __attribute__((always_inline)) void relink(struct tally* t) { t->links += 1; }

// The helpers, each at its own entry.
__attribute__((noinline)) void tally_bump(struct tally* t, int by) { bump(t, by); }
__attribute__((noinline)) void tally_relink(struct tally* t) { relink(t); }

// Adds twice the value through the helper; and the same with the helper inlined.
int score_add(struct tally* t, int v) {
    tally_bump(t, 2 * v);
    return t->count;
}
int score_add_inlined(struct tally* t, int v) {
    bump(t, 2 * v);
    return t->count;
}

// Relinks n records through the helper; and the same with the helper inlined.
int relink_all(struct tally* t, int n) {
    for (int i = 0; i < n; ++i) tally_relink(t + i);
    return n;
}
int relink_all_inlined(struct tally* t, int n) {
    for (int i = 0; i < n; ++i) relink(t + i);
    return n;
}

// A step with no entry the game knows, which calls the helper (as a tail jump), and its caller.
__attribute__((noinline)) void score_step(struct tally* t, int v) { tally_bump(t, v + 1); }
int score_via_step(struct tally* t, int v) {
    score_step(t, v);
    return t->count;
}

// Calls what its caller hands it: whether that is the helper, its code does not say.
int score_by_hook(struct tally* t, int v, void (*hook)(struct tally*, int)) {
    hook(t, v);
    return t->count;
}

// Picks its work by a switch the compiler builds as a table of jumps, which the check cannot follow.
int score_by_kind(struct tally* t, int kind) {
    switch (kind) {
    case 0: tally_bump(t, 3); break;
    case 1: t->last = 7; break;
    case 2: t->links = 9; break;
    case 3: tally_relink(t); break;
    case 4: t->count = 0; break;
    case 5: t->last = t->count; break;
    default: break;
    }
    return t->count;
}

// Adds on two ways: on the rare one through the helper, on the other with the helper's work
// inlined (a compiler decides inlining per call site, and a cold path keeps the call); and a
// caller that calls the helper at both of its places (once on every way, once on the rare one).
int score_add_cold(struct tally* t, int v, int rare) {
    if (rare) tally_bump(t, v);
    else bump(t, 2 * v);
    return t->count;
}
int score_add_twice(struct tally* t, int v, int rare) {
    tally_bump(t, v);
    if (rare) tally_bump(t, 2 * v);
    return t->count;
}

// A helper that keeps nothing of its own but calls one that does (at its entry), and three
// callers: one calling it at its entry, one doing its work inline (calling the inner helper at
// the inner helper's entry), and one with both helpers inlined.
static inline __attribute__((always_inline)) void settle(struct tally* t, int v) {
    t->links = 0;
    tally_bump(t, v);
}
__attribute__((noinline)) void tally_settle(struct tally* t, int v) { settle(t, v); }
int score_settle(struct tally* t, int v) {
    tally_settle(t, v + 2);
    return t->count;
}
int score_settle_inlined(struct tally* t, int v) {
    settle(t, v + 2);
    return t->count;
}
int score_settle_all_inlined(struct tally* t, int v) {
    t->links = 0;
    bump(t, v + 2);
    return t->count;
}

// Adds through the helper on one way only (a positive value): the call is there, at as many
// places as our run names it, but not on every way from the entry, so the image's code may do the
// helper's work inline on the others.
int score_add_maybe(struct tally* t, int v) {
    if (v > 0) tally_bump(t, v);
    else bump(t, -v);
    return t->count;
}

// Adds through the helper on every way, then again on two ways: through the helper on the rare
// one, with the helper's work inlined on the other. It calls the helper at two places, as our run
// names it, one of them on every way; the call on the rare way proves no place.
int score_add_branch(struct tally* t, int v, int rare) {
    tally_bump(t, v);
    if (rare) tally_bump(t, 2 * v);
    else bump(t, 3 * v);
    return t->count;
}

// A step with no entry the game knows that calls the helper on every way, and a caller that calls
// the step on every way and does the helper's work inline on one way of its own body: its only
// call of the helper lies in the step.
__attribute__((noinline)) void score_pass(struct tally* t, int v) { tally_bump(t, v + 3); }
int score_pass_inlined(struct tally* t, int v, int rare) {
    score_pass(t, v);
    if (rare) bump(t, 2 * v);
    return t->count;
}
