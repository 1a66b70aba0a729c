// Small class methods among the game flow's container instances: each destructor stores its own
// table word and hands over to its base, the deleting forms free the object afterwards, and the
// variant base releases its two arrays.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/services/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/zones/entries.h"
#include "game/libcxx/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/math/spline_path.h"
#include "tests/support/guest_fixture.h"

namespace flow_class_methods_unit_test {

namespace {
constexpr u32 OBJ = 0x09000000;

struct Step {
    std::string what;
    u32 arg, vtable_seen;
};
std::vector<Step> g_steps;

void note(const char* what, CpuContext& c) { g_steps.push_back({what, c.a0(), rd32(c.a0())}); }

bool live(u32 block) {
    const std::vector<u32> blocks = heap_live_blocks();
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

class ClassMethodsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_steps.clear();
        // The objects and arrays are game heap blocks: a delete shows as the block leaving it.
        use_real_heap();
        // The bases not built yet note the table word they find.
        for (const GuestEntry* e : {&entry::handler_base_dtor, &entry::switch_node_dtor, &entry::handler_base_b_dtor,
                                    &entry::handler_base_c_dtor})
            register_double(e->addr, [](CpuContext& c, u32) { note("base", c); });
    }
    u32 block(u32 n) {
        const u32 b = gcall<entry::cxx_operator_new>(ctx, n);
        guest_fill(b, 0, n);
        return b;
    }
};

TEST_F(ClassMethodsTest, DestructorsStoreTheirTableAndCallTheBase) {
    struct Case {
        GuestFn dtor, del;
        const GuestEntry *dtor_e, *del_e;
        u32 vtable;
    };
    const Case cases[] = {
        {handler_class_dtor, handler_class_delete, &entry::handler_class_dtor, &entry::handler_class_delete,
         entry::handler_class_vtable},
        {flow_service_a_dtor, flow_service_a_delete, &entry::flow_service_a_dtor, &entry::flow_service_a_delete,
         entry::flow_service_a_vtable},
        {flow_service_b_dtor, flow_service_b_delete, &entry::flow_service_b_dtor, &entry::flow_service_b_delete,
         entry::flow_service_b_vtable},
        {flow_service_c_dtor, flow_service_c_delete, &entry::flow_service_c_dtor, &entry::flow_service_c_delete,
         entry::flow_service_c_vtable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vtable);
        g_steps.clear();
        const u32 obj = block(64);
        call(c.dtor, c.dtor_e->addr, {obj});
        ASSERT_EQ(g_steps.size(), 1u);
        EXPECT_EQ(g_steps[0].what, "base");
        EXPECT_EQ(g_steps[0].arg, obj);
        EXPECT_EQ(g_steps[0].vtable_seen, c.vtable);  // stored before the base runs
        EXPECT_TRUE(live(obj)) << "the plain destructor frees nothing";
        g_steps.clear();
        call(c.del, c.del_e->addr, {obj});
        ASSERT_EQ(g_steps.size(), 1u);
        EXPECT_EQ(g_steps[0].vtable_seen, c.vtable);
        EXPECT_FALSE(live(obj)) << "the deleting form frees the object after its base";
    }
    // The progress bar's base is the progress value's destructor (built): it leaves the value's
    // own table behind; the deleting form then frees the object.
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting);
        const u32 obj = block(64);
        if (deleting) {
            call(progress_bar_delete, entry::progress_bar_delete.addr, {obj});
            EXPECT_FALSE(live(obj));
        } else {
            call(progress_bar_dtor, entry::progress_bar_dtor.addr, {obj});
            EXPECT_EQ(rd32(obj), entry::progress_value_vtable);
            EXPECT_TRUE(live(obj));
        }
    }
    // The fourth service derives from the spline path: its base destructor (built) leaves the
    // path's own table and no arrays behind, and the deleting form then deletes the object.
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting);
        const u32 obj = block(spline_path::size);
        const size_t blocks_before = heap_live_blocks().size();
        if (deleting)
            call(flow_service_d_delete, entry::flow_service_d_delete.addr, {obj});
        else
            call(flow_service_d_dtor, entry::flow_service_d_dtor.addr, {obj});
        if (!deleting) {
            EXPECT_EQ(rd32(obj), entry::spline_path_vtable);
        }
        EXPECT_EQ(live(obj), !deleting);
        EXPECT_EQ(heap_live_blocks().size(), blocks_before - (deleting ? 1 : 0));
    }
}

TEST_F(ClassMethodsTest, VisitorsGettersAndTheBarOrigin) {
    put_word(OBJ, 0);
    call(visitor_dtor, entry::visitor_dtor, {OBJ});
    EXPECT_EQ(rd32(OBJ), (u32)entry::name_visitor_base_vtable);
    EXPECT_TRUE(g_steps.empty());
    const u32 visitor = block(16);
    call(visitor_delete, entry::visitor_delete, {visitor});
    EXPECT_FALSE(live(visitor));
    put_word(OBJ, 0x77);
    call(visitor_nop, entry::visitor_nop, {OBJ});
    EXPECT_EQ(rd32(OBJ), 0x77u);

    EXPECT_EQ(call(flow_service_kind_get, entry::flow_service_kind_get), 2u);
    EXPECT_EQ(call(flow_service_value_get, entry::flow_service_value_get), 1000u);
    wr8(OBJ + 225, 0xE1);
    EXPECT_EQ(call(flow_service_byte225_get, entry::flow_service_byte225_get, {OBJ}), 0xE1u);

    // Two words copied bit for bit, a NaN pattern included.
    put_words(OBJ + 0x100, {0x7FC00001u, 0x3F800000u});
    call(progress_bar_set_origin, entry::progress_bar_set_origin, {OBJ, OBJ + 0x100});
    EXPECT_EQ(rd32(OBJ + 36), 0x7FC00001u);
    EXPECT_EQ(rd32(OBJ + 40), 0x3F800000u);
}

// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(ClassMethodsTest, VariantBaseReleasesItsArrays);

TEST_F(ClassMethodsTest, VariantBaseReleasesItsArrays) {
    // The arrays are heap arrays of one size: the heap hands the block freed last out first, so
    // the next array of that size tells which went last.
    struct Case {
        bool first, second;  // array words at +20 and +44 set
    };
    for (const Case& c : {Case{true, true}, Case{false, false}, Case{true, false}}) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
        // (The array at +44 is taken first, so its block is not the lower one by accident.)
        const u32 second = c.second ? gcall<entry::cxx_operator_new_array>(ctx, 48u) : 0u;
        const u32 first = c.first ? gcall<entry::cxx_operator_new_array>(ctx, 48u) : 0u;
        const size_t blocks_before = heap_live_blocks().size();
        put_words(OBJ, {0, 0, 0, 0, 0, first, 1, 2, 0, 0, 0, second, 3, 4});
        call(variant_base_dtor, entry::variant_base_dtor, {OBJ});
        EXPECT_EQ(rd32(OBJ), (u32)entry::variant_base_vtable);
        for (u32 off : {20u, 24u, 28u, 44u, 48u, 52u}) EXPECT_EQ(rd32(OBJ + off), 0u) << off;
        EXPECT_EQ(heap_live_blocks().size(), blocks_before - (c.first ? 1 : 0) - (c.second ? 1 : 0));
        if (first) {
            EXPECT_FALSE(live(first));
        }
        if (second) {
            EXPECT_FALSE(live(second));
        }
        EXPECT_TRUE(heap_fast_lists_distinct());
        if (first && second) {
            // The array at +44 goes first, the one at +20 last.
            const u32 next = gcall<entry::cxx_operator_new_array>(ctx, 48u);
            EXPECT_EQ(next, first);
            gcall<entry::cxx_operator_delete_array>(ctx, next);
        }
    }
}
}  // namespace

}  // namespace flow_class_methods_unit_test
