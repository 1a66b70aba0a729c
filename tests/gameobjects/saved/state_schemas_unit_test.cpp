// The state schemas of kind 125 (any type) and of kind 108 with type 23: the common body fields,
// then their own, over 72 and 76 bytes of state.
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/objects/registry/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "tests/support/guest_fixture.h"

namespace gameobjects_saved_state_schemas_unit_test {
namespace {

// Builds the replication globals on the real guest heap for each test. The heap must be in place
// before they are constructed, and they are destroyed before the base fixture is torn down.
class StateSchemasTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        entry::net_colour_step.set(1.0f);
        gcall<entry::net_replication_globals_ctor>(ctx);  // the schema registry among them
        // The parameters all differ, so a field built with the wrong one cannot pass for its
        // counterpart in the word-by-word comparison.
        entry::netschema_type_scale_vehicle.set(0.25f);
        entry::netschema_type_scale_other.set(0.5f);
        entry::netschema_common_scale_value.set(0.125f);
        entry::type23_schema_param.set(0.75f);
    }
    void TearDown() override {
        gcall<entry::net_replication_globals_dtor>(ctx);
        GuestFixture::TearDown();
    }
    // The address of descriptor i in the schema's array. There is no bounds check: i must stay
    // below the schema's count.
    static u32 field(u32 s, u32 i) { return get(s, netschema::descriptors) + netfield::record_size * i; }
};

TEST_F(StateSchemasTest, EachSchemaExtendsTheCommonFields) {
    // Type 7 of kind 108 serves as the reference: its fields are taken to be exactly the common
    // ones, and their number is read from it, not written down here.
    gcall<entry::type7_schema_build>(ctx, 108u, 7u);
    // The registry key holds the kind in the high half and the type in the low half: 108 and 7
    // give 0x006C0007.
    const u32 common = gcall<entry::schema_registry_find>(ctx, (108u << 16) | 7u);
    ASSERT_NE(common, 0u);
    const u32 n = get(common, netschema::count);
    struct Case {
        u32 first, type, state, extra;
        const GuestEntry* build;
    };
    // Kind 125 is built with two unrelated types, 3 and 40, to show that the type changes only the
    // key and not the layout.
    const Case cases[] = {{125, 3, 72, 1, &entry::kind125_schema_build}, {125, 40, 72, 1, &entry::kind125_schema_build},
                          {108, 23, 76, 2, &entry::type23_schema_build}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        gcall_addr(ctx, guest_entry_address(*c.build), c.first, c.type);
        const u32 s = gcall<entry::schema_registry_find>(ctx, (c.first << 16) | c.type);
        ASSERT_NE(s, 0u);
        EXPECT_EQ(get(s, netschema::state_size), c.state);
        ASSERT_EQ(get(s, netschema::count), n + c.extra);
        // The common run is the same field for field.
        for (u32 i = 0; i < n; ++i)
            for (u32 off = 0; off < netfield::record_size; off += 4) EXPECT_EQ(rd32(field(s, i) + off), rd32(field(common, i) + off)) << i;
        // The schema's own fields start at byte 68, after the common ones. One field there fills
        // the state to 72 bytes; a second at 72 brings it to 76.
        EXPECT_EQ(get(field(s, n), netfield::offset), 68u);
        if (c.extra == 2) {
            EXPECT_EQ(get(field(s, n + 1), netfield::offset), 72u);
        }
    }
}

}  // namespace
}  // namespace gameobjects_saved_state_schemas_unit_test
