// Finding the block of an id in a body map against the plain walk over the block list (kept here
// as the reference): ids taken and given back, maps emptied and refilled at the same addresses,
// first bases and block sizes changed, blocks hung in front by hand on bases off the ranges or
// on a base another block already has, and fresh guest memory.
#include <random>
#include "game/engine/keyed_tree.h"
#include "game/simulation/sim_body.h"
#include "tests/platform/services_fixture.h"

namespace simulation_sim_id_blocks_unit_test {
namespace {
constexpr u32 MAP = 0x09300000u, HAND_BLOCKS = 0x09310000u;

u32 ref_find_block(u32 map, i32 id) {
    const i64 n = get(map, simidmap::range_size);
    for (u32 b = get(map, simidmap::head); b != 0; b = get(b, simidblock::next)) {
        const i32 base = get(b, simidblock::base);
        if (base <= id && (i64)id < (i64)base + n) return b;
    }
    return 0;
}

class SimIdBlocks : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        index_stack_give_back_put();
    }
    void map_init(i32 range, i32 first_base) {
        guest_fill(MAP, 0, simidmap::size);
        set(MAP, simidmap::range_size, range);
        set(MAP, simidmap::cached_handle, -1);
        set(MAP, simidmap::first_base, first_base);
    }
    // Every id from below the first base to past the last block: the same block as the walk.
    void expect_same(const char* what) {
        i32 top = get(MAP, simidmap::first_base);
        for (u32 b = get(MAP, simidmap::head); b != 0; b = get(b, simidblock::next))
            top = std::max(top, get(b, simidblock::base) + get(MAP, simidmap::range_size));
        for (i32 id = get(MAP, simidmap::first_base) - 12; id < top + 12; ++id) {
            ASSERT_EQ(simids::find_block(MAP, id), ref_find_block(MAP, id)) << what << ", id " << id;
            ASSERT_EQ(gcall<entry::sim_id_map_find_block>(ctx, MAP, (u32)id), ref_find_block(MAP, id)) << what;
        }
    }
    u32 hand_block(u32 i, i32 base) {
        const u32 b = HAND_BLOCKS + simidblock::size * i;
        guest_fill(b, 0, simidblock::size);
        set(b, simidblock::base, base);
        // Its own stack of indices, as a made block has, with none out.
        const u32 st = index_pool_create(ctx, get(MAP, simidmap::range_size));
        set(st, ipool::vtable, entry::index_stack_vtable);
        set(b, simidblock::stack, st);
        set(b, simidblock::next, get(MAP, simidmap::head));
        set(MAP, simidmap::head, b);
        return b;
    }
};

TEST_F(SimIdBlocks, EveryLookupFindsTheBlockTheWalkFinds) {
    for (const u32 seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        map_init((i32)simids::BODY_BLOCK, 0);
        std::vector<i32> live;
        u32 hand = 0;
        for (u32 step = 0; step < 400; ++step) {
            const u32 r = rng() % 100;
            const char* what = "";
            if (r < 55) {
                what = "id taken";
                const i32 id = (i32)gcall<entry::sim_body_map_alloc_id>(ctx, MAP);
                if (id != -1) live.push_back(id);
            } else if (r < 80 && !live.empty()) {
                what = "id given back";
                const size_t at = rng() % live.size();
                gcall<entry::sim_id_map_erase>(ctx, MAP, (u32)live[at]);
                live.erase(live.begin() + (std::ptrdiff_t)at);
            } else if (r < 84) {
                // Emptied without the map's routines; the heap hands the same addresses out again.
                what = "map emptied, heap reused";
                use_real_heap();  // a fresh heap
                const i32 sizes[] = {8, 8, 4, 16};
                map_init(sizes[rng() % 4], rng() % 2 ? 0 : 40);
                live.clear();
            } else if (r < 88) {
                what = "a block off the ranges in front";
                hand_block(hand++ % 64, get(MAP, simidmap::first_base) + 3);
            } else if (r < 92 && get(MAP, simidmap::head) != 0) {
                what = "a second block on a taken base in front";
                hand_block(hand++ % 64, get(get(MAP, simidmap::head), simidblock::base));
            } else if (r < 94) {
                what = "first base moved";
                set(MAP, simidmap::first_base, get(MAP, simidmap::first_base) + 8);
            } else {
                continue;
            }
            expect_same(what);
        }
    }
}

// A map at the same address in fresh guest memory is not taken for the one indexed before.
TEST_F(SimIdBlocks, FreshGuestMemoryForgetsTheMapsBlocks) {
    map_init((i32)simids::BODY_BLOCK, 0);
    for (u32 i = 0; i < 40; ++i) ASSERT_NE((i32)gcall<entry::sim_body_map_alloc_id>(ctx, MAP), -1);
    expect_same("filled");
    const u32 head = get(MAP, simidmap::head);
    GuestFixture::TearDown();
    SetUp();
    // The same head word, over a list that now holds one block of the first range only.
    map_init((i32)simids::BODY_BLOCK, 0);
    guest_fill(head, 0, simidblock::size);
    set(head, simidblock::base, 0);
    set(MAP, simidmap::head, head);
    expect_same("fresh memory");
    EXPECT_EQ(simids::find_block(MAP, 20), 0u);
}
}  // namespace
}  // namespace simulation_sim_id_blocks_unit_test
