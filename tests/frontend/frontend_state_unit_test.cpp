// The static initialiser of the front end's shared block, through the wrappers the image's lists
// reach and through the routine itself with other argument pairs.
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <vector>
#include "game/frontend/entries.h"
#include "game/frontend/frontend_state.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace frontend_state_unit_test {
namespace {
// Runs the start-up construction and teardown of a colour table and a linked list in guest memory.
// The fixture supplies the colour scale, a real heap and a watched free routine. The tests then
// compare the twelve floats, the list's fields and the heap's live blocks after each call.
constexpr u32 NODE_FREE = 0x08900E80u;  // a free routine a list may name, watched
// Kept at namespace scope because the watching lambda captures nothing; it outlives a test, so it
// must be cleared before each use.
std::vector<u32> g_freed;

class FrontendStateTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_freed.clear();
        // Must be in place before the constructor runs, since the expected colours depend on it.
        image_table_put(entry::fe_state_colour_scale.addr, {std::bit_cast<u32>(0.5f)});
        register_double(NODE_FREE, [](CpuContext& c, u32) {
            g_freed.push_back(c.a0());
            // The double really releases the node; merely recording it would leave the block live
            // and fail the heap check.
            gcall<entry::cxx_operator_delete>(c, c.a0());
        });
    }
    // Three objects' worth of nodes, as the front end files them; their node addresses.
    std::vector<u32> fill() {
        for (u32 v : {0x11u, 0x22u, 0x33u}) dlist_insert_value(ctx, entry::frontend_objects, v, false);
        std::vector<u32> nodes;
        // Walks from the head until a zero link, so the addresses come back in list order.
        for (u32 n = get(entry::frontend_objects, dlist::head); n != 0; n = get(n, dlist_node::next)) nodes.push_back(n);
        return nodes;
    }
    std::vector<float> colours() {
        std::vector<float> out;
        for (u32 i = 0; i < 12; ++i) out.push_back(rdf(entry::fe_state_colours + 4 * i));
        return out;
    }
};

TEST_F(FrontendStateTest, ConstructingWritesTheScaledColoursAndAnEmptyList) {
    gcall<entry::fe_state_static_init_ctor>(ctx);
    // Each value is already halved by the fixture's 0.5 scale: 80 gives 40.0, 179 gives 89.5 and
    // 255 gives 127.5.
    const std::vector<float> want = {40.0f, 54.0f, 89.5f, 127.5f, 89.5f, 23.5f, 23.5f, 127.5f, 127.5f, 127.5f, 127.5f, 127.5f};
    EXPECT_EQ(colours(), want);
    for (u32 off = 0; off < dlist::size; off += 4) EXPECT_EQ(rd32(entry::frontend_objects + off), 0u) << off;
}

TEST_F(FrontendStateTest, OtherArgumentPairsChangeNothing) {
    const std::vector<u32> nodes = fill();
    const struct {
        u32 phase, priority;
    } pairs[] = {{1, 0xFFFE}, {0, 0}, {2, 0xFFFF}, {1, 0x1FFFF}};
    for (const auto& p : pairs) {
        gcall<entry::fe_state_static_init>(ctx, p.phase, p.priority);
        EXPECT_EQ(colours(), std::vector<float>(12, 0.0f)) << p.phase << " " << p.priority;
        // Construction would zero this count and destruction would free the nodes, so 3 rules out
        // both.
        EXPECT_EQ(get(entry::frontend_objects, dlist::count), 3u) << p.phase << " " << p.priority;
        EXPECT_EQ(get(entry::frontend_objects, dlist::head), nodes.front());
    }
    const std::vector<u32> live = heap_live_blocks();
    for (const u32 n : nodes) EXPECT_NE(std::find(live.begin(), live.end(), n), live.end());
}

TEST_F(FrontendStateTest, DestroyingFreesEveryNodeWithTheListsOwnRoutineOrTheHeap) {
    for (const u32 free_fn : {0u, NODE_FREE}) {
        gcall<entry::fe_state_static_init_ctor>(ctx);
        set(entry::frontend_objects, dlist::node_free, free_fn);
        g_freed.clear();
        const std::vector<u32> nodes = fill();
        gcall<entry::fe_state_static_init_dtor>(ctx);
        const std::vector<u32> live = heap_live_blocks();
        for (const u32 n : nodes) EXPECT_EQ(std::find(live.begin(), live.end(), n), live.end()) << free_fn;
        // The watched routine must see the nodes from head to tail; with a zero field it is never
        // called.
        EXPECT_EQ(g_freed, free_fn == 0 ? std::vector<u32>{} : nodes);
        EXPECT_EQ(get(entry::frontend_objects, dlist::head), 0u) << free_fn;
        EXPECT_EQ(get(entry::frontend_objects, dlist::tail), 0u) << free_fn;
        EXPECT_EQ(get(entry::frontend_objects, dlist::count), 0u) << free_fn;
    }
}
}  // namespace
}  // namespace frontend_state_unit_test
