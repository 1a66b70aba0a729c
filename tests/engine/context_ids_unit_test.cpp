// The context-id stack and the scope-map lookups on plain guest memory.
#include <gtest/gtest.h>
#include <vector>
#include "game/engine/entries.h"
#include "tests/support/guest_fixture.h"

namespace engine_context_ids_unit_test {
namespace {

namespace {
class ContextIds : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        put_word(entry::context_id_count.addr, 0);
    }
    void push(u32 id) { call(context_id_push, entry::context_id_push.addr, {id}); }
    u32 pop() { return call(context_id_pop, entry::context_id_pop.addr); }
    i32 count() { return (i32)rd32(entry::context_id_count.addr); }
};
}  // namespace

// The stack holds fifteen ids: the sixteenth push is dropped, so sixteen pops give ids 15 down
// to 1 and then 0.
TEST_F(ContextIds, SixteenthPushIsDroppedAndPopsUnwindToZero) {
    for (u32 id = 1; id <= 16; ++id) push(id);
    EXPECT_EQ(count(), 15);
    EXPECT_EQ(rd32(entry::context_id_slots + 14 * 4), 15u);
    EXPECT_EQ(rd32(entry::context_id_slots + 15 * 4), 0u) << "nothing is written past the last slot";
    std::vector<u32> popped;
    for (int i = 0; i < 16; ++i) popped.push_back(pop());
    const std::vector<u32> expected = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    EXPECT_EQ(popped, expected);
    EXPECT_EQ(count(), 0);
}

TEST_F(ContextIds, PopOnAnEmptyStackGivesZeroAndLeavesTheCount) {
    put_word(entry::context_id_slots, 0x77);
    EXPECT_EQ(pop(), 0u);
    EXPECT_EQ(count(), 0);
    push(9);
    EXPECT_EQ(pop(), 9u);
    EXPECT_EQ(pop(), 0u);
    EXPECT_EQ(count(), 0);
}

// ---- Scope maps ----------------------------------------------------------------------------------
namespace {
constexpr u32 MAP = 0x08D00000u, PARENT = 0x08D00100u;
constexpr u32 NODES = 0x08D01000u;
constexpr u32 NODE_SIZE = 0x100;

struct Links {
    u32 left, right;
};
constexpr Links A{148, 152}, B{40, 44};

class ScopeMaps : public GuestFixture {
protected:
    u32 node(u32 i) { return NODES + i * NODE_SIZE; }
    void put_node(u32 i, u32 key, Links l, u32 left, u32 right) {
        put_word(node(i), key);
        put_word(node(i) + l.left, left ? node(left) : 0);
        put_word(node(i) + l.right, right ? node(right) : 0);
    }
    // Map: 0x50 at the root, 0x10 on its left, 0x80000000 on its right (an unsigned compare puts
    // it there). Parent map: 0x77 alone.
    void build(Links l) {
        put_node(1, 0x50, l, 2, 3);
        put_node(2, 0x10, l, 0, 0);
        put_node(3, 0x80000000u, l, 0, 0);
        put_node(4, 0x77, l, 0, 0);
        put_words(MAP, {node(1)});
        put_word(MAP + 24, PARENT);
        put_words(PARENT, {node(4)});
        put_word(PARENT + 24, 0);
    }
};

struct FindCase {
    u32 key, flag, found;  // found: node index, 0 for none
};
const FindCase kFindCases[] = {
    {0x50, 0, 1}, {0x10, 0, 2}, {0x80000000u, 0, 3}, {0x20, 0, 0},
    {0x77, 1, 4},      // falls off the first map, found in its parent
    {0x77, 0, 0},      // the flag is off: the first map only
    {0x77, 0x100, 0},  // only the flag's low byte counts
    {0x99, 1, 0},      // in neither map
};
}  // namespace

TEST_F(ScopeMaps, FindWalksByUnsignedKeyAndFollowsTheParentOnlyWhenAsked) {
    struct Family {
        GuestFn fn;
        u32 addr;
        Links links;
    };
    const Family families[] = {{scope_map_find_a, entry::scope_map_find_a.addr, A},
                               {scope_map_find_b1, entry::scope_map_find_b1.addr, B},
                               {scope_map_find_b2, entry::scope_map_find_b2.addr, B}};
    for (const Family& f : families) {
        guest_fill(NODES, 0, 8 * NODE_SIZE);
        build(f.links);
        for (const FindCase& c : kFindCases)
            EXPECT_EQ(call(f.fn, f.addr, {MAP, c.key, c.flag}), c.found ? node(c.found) + 4 : 0u)
                << std::hex << f.addr << " key " << c.key << " flag " << c.flag;
    }
}

TEST_F(ScopeMaps, CyclicMapIsAFatalGuestDataLoop) {
    build(B);
    put_word(node(2) + B.left, node(1));  // 0x10's left link leads back to the root
    EXPECT_THROW(call(scope_map_find_b1, entry::scope_map_find_b1.addr, {MAP, 0x05, 0}), FatalError);
    EXPECT_TRUE(log_contains("scope map find: guest data loop did not end"));
}

// ---- Scope layer base and the statics --------------------------------------------------------------
TEST_F(ContextIds, ScopeLayerBaseDestructorCopiesSetTheBaseTable) {
    for (u32 addr : {entry::scope_layer_base_dtor.addr, 0x08BA3D58u}) {  // the second copy
        put_word(0x08D02000u, 0x1111u);
        call_at(addr, {0x08D02000u});
        EXPECT_EQ(rd32(0x08D02000u), entry::scope_layer_base_vtable) << std::hex << addr;
    }
}

TEST_F(ContextIds, StaticInitialisersWriteTheColoursOnlyForOneAndFFFF) {
    struct File {
        GuestFn init, call_fn;
        u32 colours, scale;
    };
    const File files[] = {{enginecore_static_init, enginecore_static_init_call, entry::enginecore_colours,
                           entry::enginecore_colour_scale.addr},
                          {enginelists_static_init, enginelists_static_init_call, entry::enginelists_colours,
                           entry::enginelists_colour_scale.addr}};
    const float expected[12] = {80, 108, 179, 255, 179, 47, 47, 255, 255, 255, 255, 255};
    for (const File& f : files) {
        put_float(f.scale, 0.5f);
        guest_fill(f.colours, 0xCC, 48);
        const u32 ignored[][2] = {{0, 0xFFFF}, {1, 0xFFFE}, {2, 0xFFFF}, {1, 0x1FFFF}};
        for (const auto& pair : ignored) {
            call(f.init, 0, {pair[0], pair[1]});
            EXPECT_EQ(rd32(f.colours), 0xCCCCCCCCu) << pair[0] << " " << pair[1];
            EXPECT_EQ(rd32(f.colours + 44), 0xCCCCCCCCu);
        }
        call(f.call_fn, 0);
        for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(f.colours + 4 * i), expected[i] * 0.5f) << i;
    }
}

}  // namespace
}  // namespace engine_context_ids_unit_test
