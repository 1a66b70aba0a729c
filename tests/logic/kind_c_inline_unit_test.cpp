// The small out-of-line node methods: the chance test against an object's threshold, the
// trivial destructor pairs of the node classes and the kind-1007 destructors.
#include <algorithm>
#include <cmath>
#include <limits>
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/graph_query.h"
#include "game/math/game_rng.h"
#include "game/toolkit/conv.h"
#include "tests/support/guest_fixture.h"

namespace logic_kind_c_inline_unit_test {
namespace {

constexpr u32 OBJECT = 0x09A00000u;
constexpr u32 THRESHOLD = OBJECT + 136;

class KindCInlineTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
    }
    void seed(u32 a, u32 b) {
        set(entry::rng_main, game_rng::a, a);
        set(entry::rng_main, game_rng::b, b);
    }
    // The product the chance test compares with for the generator as it stands.
    float next_product() {
        const u32 a = get(entry::rng_main, game_rng::a), b = get(entry::rng_main, game_rng::b);
        const u32 x = (a << 16) + (u32)((i32)a >> 16) + b;
        return u32_to_f32(x >> 1) * entry::chance_roll_scale.get() * entry::chance_roll_range.get();
    }
};

TEST_F(KindCInlineTest, ChanceRollStepsOnceAndComparesStrictly) {
    put_float(entry::chance_roll_scale.addr, 1.0f / 2147483648.0f);
    put_float(entry::chance_roll_range.addr, 100.0f);
    struct Case {
        const char* name;
        float offset;  // threshold relative to the product; NaN = a NaN threshold
        u32 expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& k : {Case{"above", 1.0f, 1u}, Case{"equal", 0.0f, 0u}, Case{"below", -1.0f, 0u}, Case{"nan", nan, 0u}}) {
        SCOPED_TRACE(k.name);
        seed(0x12345678u, 0x9ABCDEF0u);
        const float product = next_product();
        put_float(THRESHOLD, std::isnan(k.offset) ? nan : product + k.offset);
        EXPECT_EQ(call(chance_roll, entry::chance_roll.addr, {OBJECT}), k.expected);
        // Exactly one step of the generator, whatever the answer.
        seed(0x12345678u, 0x9ABCDEF0u);
        const u32 after_a = game_rng_step(entry::rng_main), after_b = get(entry::rng_main, game_rng::b);
        seed(0x12345678u, 0x9ABCDEF0u);
        call(chance_roll, entry::chance_roll.addr, {OBJECT});
        EXPECT_EQ(get(entry::rng_main, game_rng::a), after_a);
        EXPECT_EQ(get(entry::rng_main, game_rng::b), after_b);
    }
    // A NaN product (from the image's factors) also answers 0.
    put_float(entry::chance_roll_range.addr, nan);
    put_float(THRESHOLD, 1e30f);
    EXPECT_EQ(call(chance_roll, entry::chance_roll.addr, {OBJECT}), 0u);
}

// Every address the dispatch table serves with `fn`.
std::vector<u32> addresses_of(GuestFn fn) {
    std::vector<u32> at;
    for (u32 i = 0; i < game_dispatch_count; ++i)
        if (game_dispatch_table[i].fn == fn) at.push_back(game_dispatch_table[i].addr);
    return at;
}

TEST_F(KindCInlineTest, TrivialDestructorPairsRestoreTheBaseTable) {
    use_real_heap();
    // The base's own two addresses and the five node classes' pairs.
    ASSERT_EQ(addresses_of(node_base_destruct).size(), 7u);
    ASSERT_EQ(addresses_of(node_base_delete).size(), 7u);
    for (const u32 at : addresses_of(node_base_destruct)) {
        put_word(OBJECT, 0x11111111u);
        EXPECT_EQ(call_at(at, {OBJECT}), u32{entry::node_base_vtable});
        EXPECT_EQ(rd32(OBJECT), u32{entry::node_base_vtable});
    }
    for (const u32 at : addresses_of(node_base_delete)) {
        const u32 node = gcall<entry::cxx_operator_new>(ctx, 48u);
        put_word(node, 0x11111111u);
        call_at(at, {node});
        const std::vector<u32> live = heap_live_blocks();
        EXPECT_EQ(std::find(live.begin(), live.end(), node), live.end());
    }
}

// Kind 1007's pair hands the node to its parent chain (kind 1010, the target base), which ends
// on the plain node's table; a node without an owner has nothing else to undo.
TEST_F(KindCInlineTest, Kind1007DestructorsRunTheParentChain) {
    use_real_heap();
    guest_fill(OBJECT, 0, 0x200);
    put_word(OBJECT, 0x11111111u);
    call(kind1007_dtor, entry::kind1007_dtor.addr, {OBJECT});
    EXPECT_EQ(rd32(OBJECT), u32{entry::node_base_vtable});

    const u32 node = gcall<entry::cxx_operator_new>(ctx, 0x200u);
    guest_fill(node, 0, 0x200);
    call(kind1007_deleting_dtor, entry::kind1007_deleting_dtor.addr, {node});
    const std::vector<u32> live = heap_live_blocks();
    EXPECT_EQ(std::find(live.begin(), live.end(), node), live.end());
}

TEST_F(KindCInlineTest, Kind1152DestructorsGiveTheRouteBufferBack) {
    use_real_heap();
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "deleting" : "complete");
        const u32 node = gcall<entry::cxx_operator_new>(ctx, 140u);
        const u32 q = node + 40;
        gcall<entry::graph_query_init>(ctx, q);
        // A buffer the pools never handed out: the pools refuse it, the query forgets it.
        set(q, graph_query::route, OBJECT);
        set(q, graph_query::route_length, 2);
        put_word(node, 0x11111111u);
        if (deleting) call(kind1152_deleting_dtor, entry::kind1152_deleting_dtor.addr, {node});
        else call(kind1152_dtor, entry::kind1152_dtor.addr, {node});
        if (!deleting) {  // the released storage is the heap's to reuse
            EXPECT_EQ(get(q, graph_query::route), 0u);
            EXPECT_EQ(get(q, graph_query::route_length), 0);
            EXPECT_EQ(rd32(node), u32{entry::node_base_vtable});
        }
        const std::vector<u32> live = heap_live_blocks();
        EXPECT_EQ(std::find(live.begin(), live.end(), node) == live.end(), deleting);
    }
}

}  // namespace
}  // namespace logic_kind_c_inline_unit_test
