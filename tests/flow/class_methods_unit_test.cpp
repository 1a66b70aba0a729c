// Small class methods among the game flow's container instances: each destructor stores its own
// table word and hands over to its base, the deleting forms free the object afterwards, and the
// variant base releases its two arrays.
#include <gtest/gtest.h>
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

class ClassMethodsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_steps.clear();
        for (const GuestEntry* e : {&entry::progress_value_destroy, &entry::handler_base_dtor, &entry::switch_node_dtor,
                                    &entry::handler_base_b_dtor, &entry::handler_base_c_dtor})
            register_double(e->addr, [](CpuContext& c, u32) { note("base", c); });
        stand_in(entry::cxx_operator_delete, [](CpuContext& c, u32) { g_steps.push_back({"delete", c.a0(), 0}); });
        stand_in(entry::cxx_operator_delete_array,
                 [](CpuContext& c, u32) { g_steps.push_back({"delete[]", c.a0(), 0}); });
    }
};

TEST_F(ClassMethodsTest, DestructorsStoreTheirTableAndCallTheBase) {
    struct Case {
        GuestFn dtor, del;
        const GuestEntry *dtor_e, *del_e;
        u32 vtable;
    };
    const Case cases[] = {
        {progress_bar_dtor, progress_bar_delete, &entry::progress_bar_dtor, &entry::progress_bar_delete,
         entry::load_progress_bar_vtable},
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
        g_steps.clear();
        put_word(OBJ, 0);
        call(c.dtor, c.dtor_e->addr, {OBJ});
        ASSERT_EQ(g_steps.size(), 1u);
        EXPECT_EQ(g_steps[0].what, "base");
        EXPECT_EQ(g_steps[0].arg, OBJ);
        EXPECT_EQ(g_steps[0].vtable_seen, c.vtable);  // stored before the base runs
        g_steps.clear();
        put_word(OBJ, 0);
        call(c.del, c.del_e->addr, {OBJ});
        ASSERT_EQ(g_steps.size(), 2u);
        EXPECT_EQ(g_steps[0].vtable_seen, c.vtable);
        EXPECT_EQ(g_steps[1].what, "delete");
        EXPECT_EQ(g_steps[1].arg, OBJ);
    }
    // The fourth service derives from the spline path: its base destructor (built) leaves the
    // path's own table and no arrays behind, and the deleting form then deletes the object.
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting);
        g_steps.clear();
        guest_fill(OBJ, 0, spline_path::size);
        if (deleting)
            call(flow_service_d_delete, entry::flow_service_d_delete.addr, {OBJ});
        else
            call(flow_service_d_dtor, entry::flow_service_d_dtor.addr, {OBJ});
        EXPECT_EQ(rd32(OBJ), entry::spline_path_vtable);
        ASSERT_EQ(g_steps.size(), deleting ? 1u : 0u);
        if (deleting) EXPECT_EQ(g_steps[0].what, "delete");
    }
}

TEST_F(ClassMethodsTest, VisitorsGettersAndTheBarOrigin) {
    put_word(OBJ, 0);
    call(visitor_dtor, entry::visitor_dtor, {OBJ});
    EXPECT_EQ(rd32(OBJ), (u32)entry::name_visitor_base_vtable);
    EXPECT_TRUE(g_steps.empty());
    put_word(OBJ, 0);
    call(visitor_delete, entry::visitor_delete, {OBJ});
    EXPECT_EQ(rd32(OBJ), (u32)entry::name_visitor_base_vtable);
    ASSERT_EQ(g_steps.size(), 1u);
    EXPECT_EQ(g_steps[0].what, "delete");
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

TEST_F(ClassMethodsTest, VariantBaseReleasesItsArrays) {
    struct Case {
        u32 first, second;  // array words at +20 and +44
    };
    for (const Case& c : {Case{0x09100000, 0x09200000}, Case{0, 0}, Case{0x09100000, 0}}) {
        {
            g_steps.clear();
            put_words(OBJ, {0, 0, 0, 0, 0, c.first, 1, 2, 0, 0, 0, c.second, 3, 4});
            call(variant_base_dtor, entry::variant_base_dtor, {OBJ});
            EXPECT_EQ(rd32(OBJ), (u32)entry::variant_base_vtable);
            for (u32 off : {20u, 24u, 28u, 44u, 48u, 52u}) EXPECT_EQ(rd32(OBJ + off), 0u) << off;
            std::vector<u32> freed;
            for (const Step& s : g_steps) freed.push_back(s.arg);
            std::vector<u32> want;
            if (c.second) want.push_back(c.second);  // the array at +44 goes first
            if (c.first) want.push_back(c.first);
            EXPECT_EQ(freed, want) << c.first << " " << c.second;
        }
    }
}
}  // namespace

}  // namespace flow_class_methods_unit_test
