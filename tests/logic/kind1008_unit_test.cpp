// Node kind 1008: the state cycle, the draws of each order and the target order it posts.
#include "game/math/game_rng.h"
#include "tests/logic/kind_node_fixture.h"

namespace logic_kind1008_unit_test {
namespace {
using namespace logic_test;
namespace k8 = kind1008;

// Runs a guest kind-1008 node through its constructor and update entry points, then reads the
// result back from guest memory and from g_posted. The fixture seeds the generator, gives the
// receiver an owner and fixes the ranges, so a replayed generator can predict the interval and
// point of an order. An update in state 0 orders at once, the next one waits, and the wait ends in
// a new order once the drawn interval has run. A held node or a receiver without an owner stays in
// its state.
constexpr u32 OWNER = 1;

class Kind1008Test : public KindNodeFixture {
protected:
    void SetUp() override {
        KindNodeFixture::SetUp();
        game_rng_seed_all();
        add_member(OWNER, 6001, 0, 0, 0);
        set(RECV, logic_receiver::owner, member_at(OWNER));
        entry::kind1008_interval_min.set(2.0f);
        entry::kind1008_interval_max.set(6.0f);
        entry::kind1008_interval_scale.set(1.0f / 2147483648.0f);
        entry::kind1008_square_low.set(-10.0f);
        entry::kind1008_square_high.set(30.0f);
        entry::kind1008_point_scale.set(1.0f / 2147483648.0f);
    }
    u32 make_node() {
        const u32 e = node_pool_take();
        gcall<entry::kind1008_ctor>(ctx, e, u32{RECV});
        return e;
    }
    void update(u32 n, float dt) { gcall<entry::kind1008_update>(ctx, n, dt); }
    // Drops the lowest bit and scales the remaining 31 bits to a share between 0 and 1: 0x80000000
    // becomes 0x40000000, which gives 0.5.
    static float fraction(u32 r) { return u32_to_f32(r >> 1) * (1.0f / 2147483648.0f); }
};

TEST_F(Kind1008Test, EachOrderDrawsThreeTimesAndPostsTheSquarePoint) {
    const u32 n = make_node();
    EXPECT_EQ(get(n, logic_node::vtable), u32{entry::kind1008_vtable});
    EXPECT_EQ(get(n, logic_node::kind), 1008);
    EXPECT_EQ(get(n, k8::state), 0);
    EXPECT_EQ(call(kind1008_true, entry::kind1008_true.addr, {n}), 1u);
    EXPECT_EQ(call(kind1008_false, entry::kind1008_false.addr, {n}), 0u);
    // The draws of the reference generator, in order: interval, x, z.
    u32 state[2] = {rd32(entry::rng_main), rd32(entry::rng_main + 4)};
    // Works on a copy of the two state words, so predicting the draws does not advance the guest's
    // generator. The copy has to be taken before update runs.
    auto step = [&] {
        const u32 next = guest_sll(state[0], 16) + guest_sra(state[0], 16) + state[1];
        state[0] = next;
        state[1] += next;
        return next;
    };
    const u32 r0 = step(), r1 = step(), r2 = step();
    update(n, 0.5f);  // state 0 counts as any other: the order goes out at once
    EXPECT_EQ(get(n, k8::state), k8::ORDERING);
    // Equal state words after three replayed steps show that the update drew neither more nor
    // fewer numbers.
    EXPECT_EQ(rd32(entry::rng_main), state[0]);
    EXPECT_FLOAT_EQ(get(n, k8::interval), 2.0f + 4.0f * fraction(r0));
    ASSERT_EQ(g_posted.size(), 1u);
    const Posted& p = g_posted[0];
    EXPECT_EQ(p.kind, 0x805Au);
    EXPECT_EQ(p.object_id, 999u);
    EXPECT_EQ(p.flag_a, 0u);
    EXPECT_EQ(p.flag_b, 0u);
    // The square runs from -10 to 30, so a fraction of 0.5 lands at 10.
    EXPECT_FLOAT_EQ(p.x, -10.0f + 40.0f * fraction(r1));
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_FLOAT_EQ(p.z, -10.0f + 40.0f * fraction(r2));
    EXPECT_EQ(messages_out(), 0u);
}

TEST_F(Kind1008Test, TheWaitCountsFromTheEntryIntoWaiting) {
    const u32 n = make_node();
    update(n, 0.5f);  // -> ordering, the interval drawn
    const float wait = get(n, k8::interval);
    update(n, 0.5f);  // -> waiting, the clock starts again
    EXPECT_EQ(get(n, k8::state), k8::WAITING);
    EXPECT_EQ(get(n, kind_b::elapsed), 0.0f);
    g_posted.clear();
    float waited = 0.0f;
    // Stops while at most a quarter second is left. With a wait of 3.1 the loop ends at 3.0, and
    // the last step of 0.35 brings the total to 3.35, past the limit whatever the rounding.
    while (waited + 0.25f < wait) {
        update(n, 0.25f);
        waited += 0.25f;
        ASSERT_EQ(get(n, k8::state), k8::WAITING);
    }
    update(n, wait - waited + 0.25f);
    EXPECT_EQ(get(n, k8::state), k8::ORDERING);
    EXPECT_EQ(g_posted.size(), 1u);
}

TEST_F(Kind1008Test, NoWaitOrdersEverySecondUpdate) {
    entry::kind1008_interval_min.set(0.0f);
    entry::kind1008_interval_max.set(0.0f);
    const u32 n = make_node();
    // With a zero interval the node alternates between ordering and waiting, so updates 1, 3 and 5
    // post and the other three do not.
    for (u32 i = 0; i < 6; ++i) update(n, 0.1f);
    EXPECT_EQ(g_posted.size(), 3u);
}

TEST_F(Kind1008Test, OddStatesHoldAndMissingPartsChangeNothing) {
    for (const i32 odd : {3, 7, -1}) {
        const u32 n = make_node();
        set(n, k8::state, odd);
        update(n, 0.1f);
        EXPECT_EQ(get(n, k8::state), k8::ORDERING) << odd;
    }
    const u32 n = make_node();
    node_flags_set(n, kind_b::FLAG_HOLD);
    update(n, 0.1f);
    EXPECT_EQ(get(n, k8::state), 0);
    node_flags_clear(n, kind_b::FLAG_HOLD);
    set(RECV, logic_receiver::owner, 0u);
    g_posted.clear();
    // Taken before the update, so that an unchanged word proves the ownerless node returned
    // without drawing.
    const u32 rng = rd32(entry::rng_main);
    update(n, 0.1f);
    EXPECT_EQ(get(n, k8::state), 0) << "no owner: no change";
    EXPECT_EQ(rd32(entry::rng_main), rng);
    EXPECT_TRUE(g_posted.empty());
    // An owner without a receiver: the state changes, nothing is posted.
    const u32 quiet = member_at(2);
    add_member(2, 6002, 0, 0, 0, false);
    set(RECV, logic_receiver::owner, quiet);
    update(n, 0.1f);
    EXPECT_EQ(get(n, k8::state), k8::ORDERING);
    EXPECT_TRUE(g_posted.empty());
    entry::kind1008_colour_scale.set(1.0f);
    gcall<entry::kind1008_statics>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::kind1008_colours), 80.0f);
}
}  // namespace
}  // namespace logic_kind1008_unit_test
