// The game's generator states, their seeding, and shuffled draws over the image's table of
// prime moduli.
#include <gtest/gtest.h>
#include <set>
#include <vector>
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace math_game_rng_test {

namespace {
// Guest address of the single shuffle record these tests share. It goes as the first argument to
// each shuffle and pick call, so a field set here is what the next call reads.
constexpr u32 ITER = 0x08A00000u;
const u32 kPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97, 101, 127, 257, 509, 1021};

class GameRngTest : public GuestFixture {
protected:
    // Each test starts from the table in guest memory and from both generator states at a =
    // 0xFFFFFFFF, b = 0, which the static initialiser writes for the arguments 1 and 0xFFFF. The
    // exact numbers expected below hold only from that seed.
    void SetUp() override {
        GuestFixture::SetUp();
        u32 at = entry::shuffle_modulus_table;
        for (u32 p : kPrimes) put_word(at, p), at += 4;
        put_word(at, 0);  // what follows the table in this test image
        gcall_fn(ctx, mathconst_static_init, entry::mathconst_static_init.addr, 1u, 0xFFFFu);
    }
    i32 next() { return (i32)gcall<entry::shuffle_next>(ctx, ITER); }
    // A negative value marks the end of a walk and is not collected. The limit stops a walk that
    // fails to end, and callers pass more than they expect so that surplus values show in the
    // size.
    std::vector<i32> drain(u32 limit) {
        std::vector<i32> out;
        for (u32 i = 0; i < limit; ++i) {
            const i32 v = next();
            if (v < 0) break;
            out.push_back(v);
        }
        return out;
    }
};

TEST_F(GameRngTest, SeededSequenceMatchesTheGame) {
    EXPECT_EQ(get(entry::rng_main, game_rng::a), 0xFFFFFFFFu);
    EXPECT_EQ(get(entry::rng_main, game_rng::b), 0u);
    // A step sets a to (a << 16) + (a >> 16, signed) + b, then adds the new a to b, all modulo
    // 2^32. From the seed: 0xFFFF0000 + 0xFFFFFFFF + 0 = 0xFFFEFFFF, and b becomes the same value.
    // The next step gives 0xFFFF0000 + 0xFFFFFFFE + 0xFFFEFFFF = 0xFFFDFFFD.
    const u32 want_a[] = {0xFFFEFFFFu, 0xFFFDFFFDu, 0xFFF9FFF9u, 0xFFEFFFEEu};
    const u32 want_b[] = {0xFFFEFFFFu, 0xFFFCFFFCu, 0xFFF6FFF5u, 0xFFE6FFE3u};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(game_rng_step(entry::rng_main), want_a[i]) << i;
        EXPECT_EQ(get(entry::rng_main, game_rng::a), want_a[i]);
        EXPECT_EQ(get(entry::rng_main, game_rng::b), want_b[i]);
    }
    // The second state is separate and starts from the same seed.
    EXPECT_EQ(game_rng_below(entry::rng_second, 100), 79u);
    EXPECT_EQ(get(entry::rng_second, game_rng::b), 0xFFFEFFFFu);
    // The arithmetic shift brings in ones.
    set(entry::rng_second, game_rng::a, 0x80000000u);
    set(entry::rng_second, game_rng::b, 0u);
    // With b zero and the left shift pushing the only set bit out, the result is the right shift
    // alone: 0xFFFF8000 when signed, where an unsigned shift would give 0x00008000.
    EXPECT_EQ(game_rng_step(entry::rng_second), 0xFFFF8000u);
    EXPECT_EQ(game_rng_draw(entry::rng_second) , (u32)(((0xFFFF8000u << 16) + 0xFFFFFFFFu + 0xFFFF8000u) >> 1));
}

// The seeding routine of its own puts both states back at the start after any number of draws.
TEST_F(GameRngTest, ResetRoutineReseedsBothStates) {
    // Setting up the shuffle advances only the main state, so the second one is stepped by hand to
    // give the reset something to undo in both.
    gcall<entry::shuffle_init>(ctx, ITER, 10u);
    game_rng_step(entry::rng_second);
    ASSERT_NE(get(entry::rng_main, game_rng::a), 0xFFFFFFFFu);
    gcall<entry::rng_state_reset>(ctx);
    for (const u32 state : {u32{entry::rng_main}, u32{entry::rng_second}}) {
        EXPECT_EQ(get(state, game_rng::a), 0xFFFFFFFFu) << std::hex << state;
        EXPECT_EQ(get(state, game_rng::b), 0u) << std::hex << state;
    }
    EXPECT_EQ(game_rng_step(entry::rng_main), 0xFFFEFFFFu) << "the sequence starts again";
}

TEST_F(GameRngTest, ShuffleFromTheSeedWalksDownFromItsStart) {
    gcall<entry::shuffle_init>(ctx, ITER, 10u);
    EXPECT_EQ(get(ITER, shuffle_iter::count), 10);
    EXPECT_EQ(get(ITER, shuffle_iter::stride), 362);
    EXPECT_EQ(get(ITER, shuffle_iter::position), 1);
    EXPECT_EQ(get(ITER, shuffle_iter::steps), 0);
    EXPECT_EQ(get(ITER, shuffle_iter::modulus), entry::shuffle_modulus_table + 4 * 4);  // 11
    // The stride 362 is 10 modulo 11, which is one step down. From position 1 the walk reaches 0,
    // then 10, which is not below the count and is passed over, then 9 and so on until it is back
    // at 1.
    EXPECT_EQ(drain(20), (std::vector<i32>{0, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(next(), -1);
    EXPECT_EQ(next(), -1);
    // Four steps of the main state were used.
    EXPECT_EQ(get(entry::rng_main, game_rng::a), 0xFFEFFFEEu);
}

TEST_F(GameRngTest, ShuffleGivesEveryValueOnceThenStops) {
    // The counts include table entries themselves (2, 3, 7, 97, 1021), where no position needs
    // skipping, and values between entries, where the positions from n up to the modulus must be
    // left out.
    for (u32 n : {1u, 2u, 3u, 7u, 8u, 50u, 97u, 98u, 300u, 1021u}) {
        SCOPED_TRACE(n);
        gcall<entry::shuffle_init>(ctx, ITER, n);
        const std::vector<i32> got = drain(n + 5);
        ASSERT_EQ(got.size(), n);
        std::set<i32> seen(got.begin(), got.end());
        EXPECT_EQ(seen.size(), n);
        EXPECT_EQ(*seen.begin(), 0);
        EXPECT_EQ(*seen.rbegin(), (i32)n - 1);
        EXPECT_EQ(got.back(), get(ITER, shuffle_iter::position));
        EXPECT_EQ(next(), -1);
        // The stride is never a multiple of the modulus.
        const i32 p = (i32)rd32(get(ITER, shuffle_iter::modulus));
        EXPECT_GE(p, (i32)n);
        EXPECT_NE(get(ITER, shuffle_iter::stride) % p, 0);
        // A restart draws a new order over the same n.
        gcall<entry::shuffle_restart>(ctx, ITER);
        EXPECT_EQ(drain(n + 5).size(), n);
    }
}

TEST_F(GameRngTest, PickUsesOneStep) {
    set(ITER, shuffle_iter::count, 100);
    set(ITER, shuffle_iter::steps, 9);
    gcall<entry::rng_pick>(ctx, ITER);
    // The first draw is 0xFFFEFFFF >> 1 = 2147450879, and its remainder by 100 is 79.
    EXPECT_EQ(get(ITER, shuffle_iter::position), 79);
    EXPECT_EQ(get(ITER, shuffle_iter::steps), 0);
    set(ITER, shuffle_iter::count, 0);  // no modulus: the plain draw
    gcall<entry::rng_pick>(ctx, ITER);
    EXPECT_EQ((u32)get(ITER, shuffle_iter::position), 0xFFFDFFFDu >> 1);
}

TEST_F(GameRngTest, CountBeyondTheTableDoesNotRunPastIt) {
    log_capture_clear();
    gcall<entry::shuffle_init>(ctx, ITER, 5000u);
    // The largest entry is used and the walk still ends.
    EXPECT_EQ(get(ITER, shuffle_iter::modulus), entry::shuffle_modulus_table + 4 * (u32)(std::size(kPrimes) - 1));
    const std::vector<i32> got = drain(3000);
    // The positions under the modulus 1021 are all below 5000, so none is skipped and the walk
    // yields 1021 values rather than the count asked for.
    EXPECT_EQ(got.size(), 1021u);
    EXPECT_EQ(next(), -1);
    EXPECT_TRUE(log_contains("no table modulus reaches 5000"));
}

TEST_F(GameRngTest, StaticInitWritesOnlyForConstruction) {
    for (auto [a0, a1] : {std::pair{0u, 0xFFFFu}, std::pair{1u, 0xFFFEu}, std::pair{2u, 0xFFFFu}}) {
        // The four words cover both states, two words each, so a write to either one would show.
        put_words(entry::rng_main, {1, 2, 3, 4});
        gcall_fn(ctx, mathconst_static_init, entry::mathconst_static_init.addr, a0, a1);
        EXPECT_EQ(rd32(entry::rng_main), 1u) << a0 << " " << a1;
        EXPECT_EQ(rd32(entry::rng_second + 4), 4u);
    }
    put_words(entry::rng_main, {1, 2, 3, 4});
    gcall<entry::mathconst_static_init_call>(ctx);
    EXPECT_EQ(rd32(entry::rng_main), 0xFFFFFFFFu);
    EXPECT_EQ(rd32(entry::rng_main + 4), 0u);
    EXPECT_EQ(rd32(entry::rng_second), 0xFFFFFFFFu);
    EXPECT_EQ(rd32(entry::rng_second + 4), 0u);
}
}  // namespace

}  // namespace math_game_rng_test
