// The player state block and the statics of the session player and player record base files: run
// through their constructor and destructor wrappers as the start-up and exit code run them.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_state.h"
#include "game/players/records/join_time_map.h"
#include "tests/support/guest_fixture.h"

namespace spawning_player_statics_unit_test {
namespace {
constexpr u32 BLOCK = 0x09000000u;
constexpr u32 DIRECT_OBJ = 0x09000100u;

class PlayerStaticsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The image's constants these files read (values of our own choosing in their places).
        entry::session_player_colour_scale.set(0.5f);
        entry::player_record_base_colour_scale.set(0.25f);
        entry::player_state_limit.set(2.0f);
        entry::player_state_health_threshold.set(0.125f);
        entry::player_state_health_start.set(1.0f);
        entry::player_state_join_start.set(-1.0f);
    }
    bool live(u32 block) {
        const std::vector<u32> b = heap_live_blocks();
        return std::find(b.begin(), b.end(), block) != b.end();
    }
    void expect_empty_table(u32 table) {
        EXPECT_EQ(get(table, idtab::size), 4u);
        const u32 buckets = get(table, idtab::buckets);
        ASSERT_NE(buckets, 0u);
        EXPECT_TRUE(live(buckets));
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(buckets + 4 * i), 0u);
        EXPECT_EQ(get(table, idtab::walks) | get(table, idtab::count) | get(table, idtab::release), 0u);
    }
};

TEST_F(PlayerStaticsTest, BlockInitStoresTheStartValues) {
    for (u32 off = 0; off < pstate::size; off += 4) put_word(BLOCK + off, 0xA5A5A5A5u);
    gcall<entry::player_state_block_init>(ctx, BLOCK);
    EXPECT_EQ(get(BLOCK, pstate::entity_id), 999u);
    EXPECT_EQ(get(BLOCK, pstate::flag), 1u);
    EXPECT_EQ(rd8(BLOCK + 5), 0xA5u);  // the bytes between are not touched
    EXPECT_EQ(get(BLOCK, pstate::join_time), -1.0f);
    EXPECT_EQ(rd32(BLOCK + 12), 0u);
    EXPECT_EQ(get(BLOCK, pstate::counter_c), 0u);
    EXPECT_EQ(get(BLOCK, pstate::second_id), 999u);
    EXPECT_EQ(get(BLOCK, pstate::name), 0u);
    EXPECT_EQ(get(BLOCK, pstate::health), 1.0f);
    EXPECT_EQ(get(BLOCK, pstate::team), 4u);
    EXPECT_EQ(get(BLOCK, pstate::word76) | get(BLOCK, pstate::flag_bits) | get(BLOCK, pstate::text_key), 0u);
}

// (1, 0xFFFF): the colours, type 0x8002 in registry A with the schema factory as its handler, the two
// tables with 4 buckets and the empty join-time map; (0, 0xFFFF): all of it given back, the map's
// pending array first, then the table's nodes and buckets. Other pairs do nothing.
TEST_F(PlayerStaticsTest, StaticsBuildAndReleaseTheTablesAndRegisterType8002) {
    const u32 map = entry::join_time_map;
    for (u32 off = 0; off < jtmap::size; off += 4) put_word(map + off, 0x11111111u);
    gcall<entry::session_player_statics_ctor>(ctx);
    gcall<entry::player_record_base_statics_ctor>(ctx);

    EXPECT_EQ(rdf(entry::session_player_colours), 40.0f);        // 80 x 0.5
    EXPECT_EQ(rdf(entry::session_player_colours + 20), 23.5f);   // 47 x 0.5
    EXPECT_EQ(rdf(entry::player_record_base_colours + 44), 63.75f);  // 255 x 0.25
    const u32 rec = entry::type8002_type_record;
    EXPECT_EQ(gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_a>(ctx), 0x8002u), rec);
    EXPECT_EQ(get(rec, typerec::type_id), 0x8002u);
    EXPECT_EQ(get(rec, typerec::descriptor), u32{entry::type8002_descriptor});
    EXPECT_EQ(get(rec, typerec::a_create), guest_entry_address(entry::session_player_find_or_create));
    EXPECT_EQ(get(rec, typerec::a_schema), guest_entry_address(entry::player_state_schema_create));
    expect_empty_table(entry::player_table_e);
    expect_empty_table(entry::all_objects_table);
    for (u32 off = 0; off < jtmap::size; off += 4) EXPECT_EQ(rd32(map + off), 0u) << off;

    // Any other pair leaves everything as it stands.
    const u32 buckets = get(entry::player_table_e, idtab::buckets);
    gcall<entry::session_player_statics>(ctx, 1u, 0xFFFEu);
    gcall<entry::session_player_statics>(ctx, 2u, 0xFFFFu);
    gcall<entry::player_record_base_statics>(ctx, 0u, 0x1FFFFu);
    EXPECT_EQ(get(entry::player_table_e, idtab::buckets), buckets);
    EXPECT_TRUE(live(get(entry::all_objects_table, idtab::buckets)));

    // What the life of the files left behind: a node in each table, a pending array in the map.
    put_word(DIRECT_OBJ + 4, 21);
    id_table_insert(ctx, entry::player_table_e, DIRECT_OBJ, Flavour::game);
    id_table_insert(ctx, entry::all_objects_table, DIRECT_OBJ, Flavour::game);
    const u32 node_e = rd32(get(entry::player_table_e, idtab::buckets) + 4 * 1);
    const u32 node_f = rd32(get(entry::all_objects_table, idtab::buckets) + 4 * 1);
    const u32 pending = gcall<entry::cxx_operator_new_array>(ctx, 8u);
    set(map, jtmap::pending, pending);
    set(map, jtmap::pending_count, 2u);
    ASSERT_TRUE(live(node_e) && live(node_f) && live(pending));

    gcall<entry::session_player_statics_dtor>(ctx);
    EXPECT_FALSE(live(pending));
    EXPECT_EQ(get(map, jtmap::pending) | get(map, jtmap::pending_count), 0u);
    EXPECT_FALSE(live(node_e));
    EXPECT_FALSE(live(buckets));
    EXPECT_EQ(get(entry::player_table_e, idtab::count), 0u);
    EXPECT_TRUE(live(node_f));  // the other file's table is its own
    gcall<entry::player_record_base_statics_dtor>(ctx);
    EXPECT_FALSE(live(node_f));
    EXPECT_EQ(get(entry::all_objects_table, idtab::count), 0u);
}

// The handler builds, for either type id, a schema of twelve fields over an 88-byte block that the
// network layer's schema list holds.
TEST_F(PlayerStaticsTest, SchemaHasTwelveFieldsOverTheBlock) {
    gcall<entry::net_replication_globals_ctor>(ctx);
    for (u32 type : {0x8002u, 0x800Du}) {
        SCOPED_TRACE(type);
        gcall<entry::player_state_schema_create>(ctx, 0x10007u, 0x10000u | type);  // cut to 16 bits
        const u32 s = gcall<entry::schema_registry_find>(ctx, (7u << 16) | type);
        ASSERT_NE(s, 0u);
        EXPECT_EQ(get(s, netschema::count), 12u);
        EXPECT_EQ(get(s, netschema::capacity), 12u);
        EXPECT_EQ(get(s, netschema::state_size), 88u);
        EXPECT_NE(get(s, netschema::encoded_size), 0u);
        const u32 d = get(s, netschema::descriptors);
        const u32 kinds[] = {17, 13, 6, 2, 2, 2, 16, 12, 13, 5, 15, 5};
        const u32 offsets[] = {0, 4, 8, 12, 14, 16, 24, 68, 72, 76, 80, 84};
        const u32 wire[] = {32, 1, 32, 16, 16, 16, 0, 6, 3, 32, 9, 32};
        const u32 mode[] = {1, 1, 0, 1, 1, 1, 1, 2, 1, 1, 1, 1};
        for (u32 i = 0; i < 12; ++i) {
            const u32 f = d + netfield::record_size * i;
            EXPECT_EQ(get(f, netfield::kind), kinds[i]) << i;
            EXPECT_EQ(get(f, netfield::offset), offsets[i]) << i;
            EXPECT_EQ(get(f, netfield::wire_bits), wire[i]) << i;
            EXPECT_EQ(get(f, netfield::send_mode), mode[i]) << i;
        }
        EXPECT_EQ(get(d + netfield::record_size * 6, netfield::capacity), 42u);  // 21 units
        EXPECT_EQ(get(d + netfield::record_size * 10, netfield::shift), 0u);
        EXPECT_EQ(get(d + netfield::record_size * 7, netfield::range_max), 2.0f);
        EXPECT_EQ(get(d + netfield::record_size * 7, netfield::threshold), 0.125f);
    }
}

TEST_F(PlayerStaticsTest, ClassStampResetStoresZero) {
    entry::type8002_class_stamp.set(0x1234u);
    gcall<entry::spawner_lists_reset>(ctx);
    EXPECT_EQ(entry::type8002_class_stamp.get(), 0u);
}
}  // namespace
}  // namespace spawning_player_statics_unit_test
