// The simulation object's schema (108, 7): room for 13 fields, the word 68, the common body fields
// with the range parameters the game's start stores through `gameplay_defaults_set`.
#include "game/gameobjects/simulation/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "tests/support/guest_fixture.h"

namespace gameobjects_simulation_state_schema_unit_test {
namespace {

class SimSchemaTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        entry::net_colour_step.set(1.0f);
        gcall<entry::net_replication_globals_ctor>(ctx);  // the schema registry among them
        entry::netschema_type_scale_vehicle.set(0.25f);
        entry::netschema_type_scale_other.set(0.5f);
        entry::netschema_common_scale_value.set(0.125f);
    }
    void TearDown() override {
        gcall<entry::net_replication_globals_dtor>(ctx);
        GuestFixture::TearDown();
    }
};

TEST_F(SimSchemaTest, SchemaOfKind108Type7HoldsTheCommonFieldsWithTheStoredRange) {
    gcall<entry::gameplay_defaults_set>(ctx, 0x0105u, -2.0f, 6.0f, 0.5f);
    EXPECT_EQ(entry::schema_level_bits.get(), 0x0105u);
    gcall<entry::type7_schema_build>(ctx, 0x1006Cu, 0x10007u);  // only the low halves count
    const u32 s = gcall<entry::schema_registry_find>(ctx, (108u << 16) | 7u);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(get(s, netschema::count), 13u);
    EXPECT_EQ(get(s, netschema::state_size), 68u);
    EXPECT_NE(get(s, netschema::encoded_size), 0u);
    const u32 level = get(s, netschema::descriptors) + netfield::record_size * 2;
    EXPECT_EQ(get(level, netfield::wire_bits), 5u);
    EXPECT_EQ(get(level, netfield::range_min), -2.0f);
    EXPECT_EQ(get(level, netfield::range_max), 6.0f);
}

}  // namespace
}  // namespace gameobjects_simulation_state_schema_unit_test
