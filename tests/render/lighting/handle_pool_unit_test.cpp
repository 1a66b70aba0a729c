// The dynamic light pool and its index dispenser: hand-out order across ranges, lookups and the
// cache, release, clearing, and the dispenser's give-back rule.
#include <gtest/gtest.h>
#include <vector>
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/render/entries.h"
#include "game/render/lighting/entries.h"
#include "tests/platform/services_fixture.h"

namespace render_lighting_handle_pool_unit_test {
namespace {

namespace {
class LightPool : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        entry::light_pool.set(handle_pool_create(ctx));
        entry::dynamic_lights_enabled.set(1);  // as the render module's start-up hook leaves its switches
    }
    u32 pool() const { return entry::light_pool.get(); }
    u32 acquire() { return gcall<entry::handle_pool_acquire>(ctx); }
    i32 acquire_handle() {
        const u32 slot = acquire();
        return slot == 0 ? -2 : get(slot, light_elem::handle);
    }
    std::vector<i32> bases() const {
        std::vector<i32> out;
        for (u32 r = get(pool(), lpool::first_range); r != 0; r = get(r, lrange::next)) out.push_back(get(r, lrange::base));
        return out;
    }
};

TEST_F(LightPool, DisabledPoolHandsOutNothing) {
    entry::dynamic_lights_enabled.set(0);
    EXPECT_EQ(acquire(), 0u);
    EXPECT_EQ(get(pool(), lpool::first_range), 0u);
}

// The pool's switch is the tenth of the render module's feature switches: the byte its console
// variable flips turns the hand-out off and on again.
TEST_F(LightPool, TheTenthRenderSwitchGatesTheHandOut) {
    const u32 pool_switch = entry::render_switches + 9;
    wr8(pool_switch, 0);
    EXPECT_EQ(acquire(), 0u) << "switched off through the render switch";
    EXPECT_EQ(get(pool(), lpool::first_range), 0u);
    wr8(pool_switch, 1);
    EXPECT_EQ(acquire_handle(), 0) << "switched on again";
    wr8(pool_switch - 1, 0);
    wr8(pool_switch + 1, 0);
    EXPECT_EQ(acquire_handle(), 1) << "the switches beside it do not gate the pool";
}

TEST_F(LightPool, HandlesFillRangesAndNewestRangeIsScannedFirst) {
    for (i32 h = 0; h < 16; ++h) ASSERT_EQ(acquire_handle(), h);
    EXPECT_EQ(bases(), std::vector<i32>({0}));
    EXPECT_EQ(acquire_handle(), 16);
    EXPECT_EQ(bases(), std::vector<i32>({16, 0}));

    // Handle 3 goes back, but the newer range still has room and is served first.
    gcall<entry::handle_pool_release>(ctx, gcall<entry::handle_pool_lookup>(ctx, 3));
    EXPECT_EQ(gcall<entry::handle_pool_lookup>(ctx, 3), 0u);
    for (i32 h = 17; h < 32; ++h) ASSERT_EQ(acquire_handle(), h);
    EXPECT_EQ(acquire_handle(), 3);
    EXPECT_EQ(acquire_handle(), 32);
    EXPECT_EQ(bases(), std::vector<i32>({32, 16, 0}));
}

TEST_F(LightPool, SlotsAreMarkedActiveAndFoundByHandle) {
    const u32 first = acquire();
    const u32 second = acquire();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(second, first + light_elem::size);
    // Whatever the slot held before, acquiring it sets exactly the active bit.
    set(first, light_elem::flags, 0xFFFFFFF0u);
    gcall<entry::handle_pool_release>(ctx, first);
    EXPECT_EQ(acquire(), first);
    EXPECT_EQ(get(first, light_elem::flags), light_elem::ACTIVE);

    struct Case {
        i32 handle;
        u32 slot;
    };
    const Case cases[] = {{0, first}, {1, second}, {-1, 0u}, {2, 0u}, {16, 0u}, {-5, 0u}};
    for (const Case& c : cases) EXPECT_EQ(gcall<entry::handle_pool_lookup>(ctx, c.handle), c.slot) << c.handle;
}

TEST_F(LightPool, ReleasedCachedHandleIsNotFoundAgain) {
    const u32 slot = acquire();
    EXPECT_EQ(gcall<entry::handle_pool_lookup>(ctx, 0), slot);
    EXPECT_EQ(get(pool(), lpool::cached_handle), 0);
    gcall<entry::handle_pool_release>(ctx, slot);
    EXPECT_EQ(get(pool(), lpool::cached_handle), -1);
    EXPECT_EQ(gcall<entry::handle_pool_lookup>(ctx, 0), 0u);
    gcall<entry::handle_pool_release>(ctx, 0u);  // null does nothing
    set(slot, light_elem::handle, -1);
    gcall<entry::handle_pool_release>(ctx, slot);
}

TEST_F(LightPool, ClearFreesEverythingAndHandlesStartAgain) {
    const size_t before = live_blocks();
    for (int i = 0; i < 40; ++i) acquire();
    gcall<entry::handle_pool_reset>(ctx);
    EXPECT_EQ(live_blocks(), before);
    EXPECT_EQ(get(pool(), lpool::first_range), 0u);
    EXPECT_EQ(acquire_handle(), 0);

    // The front end's variant only clears while dynamic lights are off.
    gcall<entry::handle_pool_clear_when_disabled>(ctx);
    EXPECT_NE(get(pool(), lpool::first_range), 0u);
    entry::dynamic_lights_enabled.set(0);
    gcall<entry::handle_pool_clear_when_disabled>(ctx);
    EXPECT_EQ(live_blocks(), before);
}

// The dispenser alone: values 0..3, two handed out, in guest memory.
class IndexTable : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        values = gcall<entry::cxx_operator_new_array>(ctx, 16u);
        obj = gcall<entry::cxx_operator_new>(ctx, idisp::size);
        put_words(values, {0, 1, 2, 3});
        put_words(obj, {0, values, 4, 3});
        wr8(obj + 16, 1);
    }
    std::vector<u32> state() const {
        return {rd32(values), rd32(values + 4), rd32(values + 8), rd32(values + 12), (u32)get(obj, idisp::used)};
    }
    u32 values = 0, obj = 0;
};

TEST_F(IndexTable, ReleaseMovesTheLastHandedOutIntoTheGap) {
    struct Case {
        std::vector<i32> released;
        std::vector<u32> after;  // values then used
    };
    const Case cases[] = {
        {{2}, {0, 1, 2, 3, 2}},          // the last one: back to the state before its hand-out
        {{0}, {2, 1, 0, 3, 2}},          // from the middle: 2 fills the gap, 0 is next out
        {{0, 0}, {2, 1, 0, 3, 2}},       // twice: only once
        {{3}, {0, 1, 2, 3, 3}},          // already free
        {{7}, {0, 1, 2, 3, 3}},          // outside the range
        {{-1}, {0, 1, 2, 3, 3}},
        {{1, 0, 2}, {2, 0, 1, 3, 0}},    // each release swaps the last handed-out value into the gap
    };
    for (const Case& c : cases) {
        put_words(values, {0, 1, 2, 3});
        set(obj, idisp::used, 3);
        for (i32 i : c.released) gcall<entry::index_table_release>(ctx, obj, i);
        EXPECT_EQ(state(), c.after) << c.released.front();
    }
}

TEST_F(IndexTable, DestroyFreesOwnedValuesOnly) {
    const size_t before = live_blocks();
    wr8(obj + 16, 0);
    gcall<entry::index_table_dtor>(ctx, obj);
    EXPECT_EQ(get(obj, idisp::vtable), entry::index_table_base_vtable);
    EXPECT_EQ(live_blocks(), before);
    EXPECT_EQ(get(obj, idisp::values), values);
    wr8(obj + 16, 1);
    gcall<entry::index_table_destroy>(ctx, obj);
    EXPECT_EQ(live_blocks(), before - 2);
}
}  // namespace

namespace {
class LightModule : public ServicesFixture {};

TEST_F(LightModule, ShutdownFreesPoolRecordsAndTables) {
    const size_t before = live_blocks();
    entry::light_pool.set(0);
    gcall<entry::container_module_init>(ctx);
    entry::dynamic_lights_enabled.set(1);  // as the render module's start-up hook leaves its switches
    const u32 pool = entry::light_pool.get();
    ASSERT_NE(pool, 0u);
    EXPECT_EQ(get(pool, lpool::range_size), 16);
    EXPECT_EQ(get(pool, lpool::cached_handle), -1);
    for (int i = 0; i < 20; ++i) gcall<entry::handle_pool_acquire>(ctx);
    const u32 records = gcall<entry::cxx_operator_new_array>(ctx, 3u * 108u);
    entry::light_records.set(records);
    entry::light_record_count.set(3);
    entry::light_elements.set(gcall<entry::cxx_operator_new_array>(ctx, 60u));

    // Removing a middle record moves the last one into it.
    wr32(records + 108, 0x11u);
    wr32(records + 216, 0x22u);
    gcall<entry::light_record_remove>(ctx, records + 108);
    EXPECT_EQ(rd32(records + 108), 0x22u);
    EXPECT_EQ(entry::light_record_count.get(), 2);

    gcall<entry::container_module_shutdown>(ctx);
    EXPECT_EQ(live_blocks(), before);
    EXPECT_EQ(entry::light_pool.get(), 0u);
    EXPECT_EQ(entry::light_records.get(), 0u);
    EXPECT_EQ(entry::light_record_count.get(), 0);

    // With nothing held, removing takes the count no lower.
    gcall<entry::light_record_remove>(ctx, records);
    EXPECT_EQ(entry::light_record_count.get(), 0);
}
}  // namespace

}  // namespace
}  // namespace render_lighting_handle_pool_unit_test
