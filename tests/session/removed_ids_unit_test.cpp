// The session store's set of destroyed level objects: lookups walk the ordered id tree by
// unsigned key and fall back to the tree it names.
#include "game/session/store/entries.h"
#include "tests/support/guest_fixture.h"

namespace session_removed_ids_unit_test {
namespace {

namespace {
constexpr u32 STORE = 0x09100000u;
constexpr u32 SET = STORE + 80;
constexpr u32 FALLBACK = 0x09100100u;
constexpr u32 NODES = 0x09100200u;

class RemovedIds : public GuestFixture {
protected:
    // Node i at NODES + 16 i: key, value, left, right (children as node numbers, -1 for none).
    void node(u32 i, u32 key, int left, int right) {
        put_words(NODES + 16 * i, {key, 0, left < 0 ? 0u : NODES + 16 * (u32)left, right < 0 ? 0u : NODES + 16 * (u32)right});
    }
};
}  // namespace

TEST_F(RemovedIds, LookupFollowsKeysAndTheFallbackTree) {
    // Main set: 500000 at the root, 150000 left, 0x90000000 right (a key above 2^31 must sort
    // as unsigned), 200000 below 150000 on its right. The fallback holds 777777 alone.
    node(0, 500000, 1, 2);
    node(1, 150000, -1, 3);
    node(2, 0x90000000u, -1, -1);
    node(3, 200000, -1, -1);
    node(4, 777777, -1, -1);
    put_word(SET, NODES);
    put_word(FALLBACK, NODES + 64);
    struct Case {
        u32 id;
        bool with_fallback;
        u32 expected;
    };
    const Case cases[] = {
        {500000, false, 1}, {150000, false, 1}, {200000, false, 1}, {0x90000000u, false, 1},
        {300000, false, 0}, {777777, false, 0}, {777777, true, 1},  {100000, true, 0},
    };
    for (const Case& c : cases) {
        put_word(SET + 24, c.with_fallback ? FALLBACK : 0u);
        EXPECT_EQ(call(id_map_find, 0, {STORE, c.id}), c.expected) << c.id << " " << c.with_fallback;
    }
    // An empty set finds nothing.
    put_word(SET, 0);
    put_word(SET + 24, 0);
    EXPECT_EQ(call(id_map_find, 0, {STORE, 500000}), 0u);
}

TEST_F(RemovedIds, CyclicTreeStopsWithAFatalError) {
    node(0, 500000, -1, 0);  // the right link points back at the node itself
    put_word(SET, NODES);
    EXPECT_THROW(call(id_map_find, 0, {STORE, 600000}), FatalError);
}

}  // namespace
}  // namespace session_removed_ids_unit_test
