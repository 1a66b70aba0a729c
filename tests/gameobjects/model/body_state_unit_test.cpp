// Services of the body-owning classes: the simulation object's teardown and body switch, the
// motion-type holder's equal-type and missing-handle paths, the common state schema and the
// type-19 schema.
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/session/messages/entries.h"
#include "tests/gameobjects/model/model_object_fixture.h"

namespace gameobjects_model_body_state_unit_test {
namespace {
constexpr u32 S = 0x09500000u;
constexpr u32 SIM_VT = S + 0x10, HOLDER_VT = S + 0x100, OBJ = S + 0x400, VTT = S + 0x300;
// The test object: the holder at +0, the simulation object at +16, the game object at +120.
constexpr u32 HOLDER_AT = 0, SIM_AT = 16, ROOT_AT = 120;

std::vector<std::string> g_seen;

class BodyStateTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_seen.clear();
        put_word(SIM_VT - 12, ROOT_AT - SIM_AT);
        put_word(HOLDER_VT - 12, SIM_AT - HOLDER_AT);
        put_word(HOLDER_VT - 16, ROOT_AT - HOLDER_AT);
        guest_fill(OBJ, 0, 200);
        wr32(OBJ + HOLDER_AT, HOLDER_VT);
        wr32(OBJ + SIM_AT, SIM_VT);
        gcall<entry::object_root_ctor>(ctx, OBJ + ROOT_AT);
        wr32(OBJ + ROOT_AT + 4, 61);
    }
    u32 sim() const { return OBJ + SIM_AT; }
    u32 holder() const { return OBJ + HOLDER_AT; }
};

TEST_F(BodyStateTest, SimObjectBodySwitchLevelAndTeardown) {
    struct Case {
        u32 before, arg, sent;
    };
    const Case cases[] = {{0x10u, 1, 0x14u}, {0x14u, 0, 0x10u}, {0x10u, 0, 0x10u}, {0x14u, 0xFF00u, 0x10u}};
    for (const Case& c : cases) {
        g_seen.clear();
        wr32(sim() + 8, c.before);
        gcall<entry::sim_object_set_bit2>(ctx, sim(), c.arg);
        EXPECT_EQ(rd32(sim() + 8), c.sent) << c.before << " " << c.arg;
    }
    gcall<entry::object_float40_set>(ctx, sim(), 2.5f);
    EXPECT_EQ(rdf(sim() + 40), 2.5f);
    // Teardown: out of table B, the key array freed, the link blocks lowered; no body to destroy.
    if (get(entry::object_list, idtab::buckets) == 0) id_table_init(ctx, entry::object_list, 2);
    id_table_insert(ctx, entry::object_list, sim(), Flavour::shared);
    ASSERT_EQ(id_table_find(entry::object_list, 61, false, Flavour::shared), sim());
    const u32 keys = gcall<entry::cxx_operator_new_array>(ctx, 8u);
    wr32(sim() + 76, keys);
    put_word(SIM_VT + 0x40 - 12, ROOT_AT - SIM_AT);
    put_words(VTT, {SIM_VT + 0x40, 0x1234u});
    g_seen.clear();
    wr32(sim() + 68, 2u);  // its (no) references marked blocked: the teardown lets them go
    const auto before = heap_live_blocks();
    gcall<entry::sim_object_dtor>(ctx, sim(), VTT);
    EXPECT_EQ(rd32(sim()), SIM_VT + 0x40);
    EXPECT_EQ(rd32(OBJ + ROOT_AT), 0x1234u);
    EXPECT_EQ(id_table_find(entry::object_list, 61, false, Flavour::shared), 0u);
    EXPECT_EQ(rd32(sim() + 68), 0u);
    EXPECT_LT(heap_live_blocks().size(), before.size());
}

TEST_F(BodyStateTest, HolderKeepsTheFlagWordInStep) {
    // A body that already has the type: only the apply byte rewrites bit 9.
    const u32 handle = S + 0x800;
    wr32(handle, 2);
    wr32(sim() + 4, handle);
    wr32(sim() + 8, 0x200u | 0x2u);
    gcall<entry::motion_holder_set_motion_type>(ctx, holder(), 2u, 0u);
    EXPECT_EQ(rd32(sim() + 8), 0x202u);
    gcall<entry::motion_holder_set_motion_type>(ctx, holder(), 2u, 1u);
    EXPECT_EQ(rd32(sim() + 8), 2u);
    // No body and no handle map: static marks go in, the state byte is cleared, no handle.
    g_seen.clear();
    wr32(sim() + 4, 0);
    wr32(sim() + 8, 0);
    wr8(holder() + 4, 1);
    gcall<entry::motion_holder_set_motion_type>(ctx, holder(), 0u, 1u);
    EXPECT_EQ(rd32(sim() + 4), 0u);
    EXPECT_EQ(rd8(holder() + 4), 0u);
    EXPECT_EQ(rd32(sim() + 8), 0x2202u);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(BodyStateTest, CommonFieldsAndTheType19Schema) {
    entry::netschema_type_scale_vehicle.set(0.25f);
    entry::netschema_type_scale_other.set(0.5f);
    entry::netschema_common_scale_value.set(0.125f);
    entry::schema_level_bits.set(0x0107u);
    entry::schema_level_min.set(-1.0f);
    entry::schema_level_max.set(9.0f);
    entry::schema_level_threshold.set(0.0f);
    // The type-19 schema: the 13 common fields and the small value at 68.
    if (get(entry::net_schema_registry, idtab::buckets) == 0) gcall<entry::net_replication_globals_ctor>(ctx);
    gcall<entry::schema_type19_create>(ctx, 108u, 19u);
    const u32 s = gcall<entry::schema_registry_find>(ctx, (108u << 16) | 19u);
    ASSERT_NE(s, 0u);
    ASSERT_EQ(get(s, netschema::count), 14u);
    EXPECT_EQ(get(s, netschema::state_size), 72u);
    const u32 offsets[] = {0, 16, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 66, 68};
    const u32 kinds[] = {14, 11, 12, 5, 5, 4, 6, 6, 5, 17, 5, 2, 1, 13};
    const u32 d = get(s, netschema::descriptors);
    for (u32 i = 0; i < 14; ++i) {
        const u32 f = d + netfield::record_size * i;
        EXPECT_EQ(get(f, netfield::offset), offsets[i]) << i;
        EXPECT_EQ(get(f, netfield::kind), kinds[i]) << i;
    }
    const u32 level = d + netfield::record_size * 2, last = d + netfield::record_size * 13;
    EXPECT_EQ(get(level, netfield::wire_bits), 7u);
    EXPECT_EQ(get(level, netfield::range_min), -1.0f);
    EXPECT_EQ(get(level, netfield::range_max), 9.0f);
    EXPECT_EQ(get(last, netfield::wire_bits), 3u);
    EXPECT_EQ(get(last, netfield::memory_bits), 32u);
    // The rotation parameter follows the type; the position parameter is the same for all.
    for (const auto& [type, rot] : {std::pair{0x8004u, 0.25f}, {0x8014u, 0.25f}, {0x801Du, 0.25f}, {0x8005u, 0.5f}}) {
        const u32 t = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
        gcall<entry::netschema_create>(ctx, t, 7u, type, 13u, 68u);
        gcall<entry::netschema_add_common_fields>(ctx, t);
        ASSERT_EQ(get(t, netschema::count), 13u);
        const u32 td = get(t, netschema::descriptors);
        EXPECT_EQ(get(td, netfield::threshold), rot) << type;
        EXPECT_EQ(get(td + netfield::record_size, netfield::threshold), 0.125f * 0.125f);  // kept squared
    }
}
TEST_F(BodyStateTest, FileStaticsFillTheirColoursAndTheIdTable) {
    entry::schema_type19_next_colour_scale.set(0.5f);
    entry::sound_cue_replica_colour_scale.set(2.0f);
    gcall<entry::sound_cue_replica_file_init_ctor>(ctx);
    EXPECT_EQ(rdf(entry::sound_cue_replica_colours), 160.0f);
    EXPECT_EQ(rdf(entry::sound_cue_replica_colours + 32 + 12), 510.0f);
    const auto before = heap_live_blocks().size();
    gcall<entry::schema_type19_next_file_init_ctor>(ctx);
    const u32 t = entry::schema_type19_next_table;
    EXPECT_EQ(rdf(entry::schema_type19_next_colours + 16), 89.5f);
    EXPECT_EQ(get(t, idtab::size), 32u);
    gcall<entry::schema_type19_next_file_init_dtor>(ctx);
    EXPECT_EQ(get(t, idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks().size(), before);
}
}  // namespace
}  // namespace gameobjects_model_body_state_unit_test
