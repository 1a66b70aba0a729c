// The networked region's three subject tests: an entity and a replicated object give their
// positions through their own classes, an object without a body is outside, and a linked object
// is tested through the entity its word +8 names.
#include <gtest/gtest.h>
#include "game/flow/level/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/level/entries.h"
#include "tests/support/guest_fixture.h"

namespace replicated_level_net_region_tests_unit_test {
namespace {
constexpr u32 REGION = 0x09200000u, RVT = 0x09200100u;
constexpr u32 ENTITY = 0x09210000u, EVT = 0x09210800u, OBJECT = 0x09220000u, OVT = 0x09220800u, BVT = 0x09220900u;
constexpr u32 LINK = 0x09230000u;
constexpr u32 FN = 0x09240000u;
constexpr u32 ROOT_AT = 0x100, BASE_AT = 0x200, POS_AT = 0x300, ENTITY_ID = 321;

u32 g_inside_at = 0;  // the one position the region holds

class NetRegionTests : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_inside_at = 0;
        // The region's point test and the subjects' position operations: which routines the
        // image binds there is not known here.
        register_double(FN, [](CpuContext& c, u32) { c.v0() = c.a1() == g_inside_at ? 1u : 0u; });
        register_double(FN + 4, [](CpuContext& c, u32) { c.v0() = c.a0() + POS_AT; });
        put_word(REGION, RVT);
        put_word(RVT + 76, FN);
        guest_fill(ENTITY, 0, 0x400);
        put_word(ENTITY, EVT);
        put_word(EVT + 316, FN + 4);
        put_word(EVT - 16, ROOT_AT);
        set(ENTITY + ROOT_AT, oroot::id, ENTITY_ID);
        guest_fill(OBJECT, 0, 0x400);
        put_word(OBJECT, OVT);
        put_word(OVT - 12, BASE_AT);
        put_word(OBJECT + BASE_AT, BVT);
        put_word(BVT + 28, FN + 4);
        id_table_init(ctx, entry::render_object_table, 2);  // table O: its statics are not built
        id_table_insert(ctx, entry::render_object_table, ENTITY, Flavour::id_vbase);
    }
};

TEST_F(NetRegionTests, SubjectsAreInsideByTheirOwnPositionAndOnlyWithABody) {
    struct Case {
        const char* what;
        u32 entity_body, object_body, inside_at, link_id;
        u32 want_entity, want_object, want_linked;
    };
    const Case cases[] = {
        {"the entity inside, directly and through the link", 1, 1, 0, ENTITY_ID, 1, 0, 1},
        {"the object's base part's position inside", 1, 1, OBJECT + BASE_AT + POS_AT, ENTITY_ID, 0, 1, 0},
        {"no body: outside wherever it stands", 0, 0, ENTITY + POS_AT, ENTITY_ID, 0, 0, 0},
        {"the link names no entity", 1, 1, ENTITY + POS_AT, 999, 1, 0, 0},
        {"the link names an entity that is gone", 1, 1, ENTITY + POS_AT, 4444, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_word(ENTITY + 40, c.entity_body);
        put_word(OBJECT + 40, c.object_body);
        g_inside_at = c.inside_at != 0 ? c.inside_at : ENTITY + POS_AT;
        put_word(LINK + 8, c.link_id);
        EXPECT_EQ(gcall<entry::net_region_test_entity>(ctx, REGION, ENTITY), c.want_entity);
        EXPECT_EQ(gcall<entry::net_region_test_object>(ctx, REGION, OBJECT), c.want_object);
        EXPECT_EQ(gcall<entry::net_region_test_linked_entity>(ctx, REGION, LINK), c.want_linked);
    }
}
}  // namespace
}  // namespace replicated_level_net_region_tests_unit_test
