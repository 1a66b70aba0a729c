// The free-flight companion's body set-up and its life: the file's statics, creation by type id,
// the table of companions and both destructors (its stream pair: free_flight_stream_unit_test).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/replicated/base/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/objects/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace players_free_flight_companion_unit_test {
namespace {
using namespace stream_test;
constexpr u32 C = 0x09040000u, MEM = 0x09041000u, VT = 0x09042000u, DESCRIBE = 0x09043000u;
u32 g_rebuilt = 0;

class FreeFlightCompanion : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        // The image's default vector and default rotation: zeros at their stand-in places.
        image_data_stand_in(entry::sim_default_vector);
        image_data_stand_in(entry::sim_default_rotation);
        g_rebuilt = 0;
    }
};

TEST_F(FreeFlightCompanion, BodySetupWithoutABodyOnlyRebuilds) {
    guest_fill(C, 0, 0x200);
    put_word(C, VT);
    put_word(VT - 12, 0x150);  // the base holding the body handle at its +4
    // The companion base's rebuild asks the class for its body's description; with no handle
    // map no body comes of it, and the set-up stops there.
    register_double(DESCRIBE, [](CpuContext& c, u32) { g_rebuilt = c.a0(), c.v0() = 0; });
    entry::replicated_sim_body_description_slot.set(0x70);  // where this test's table puts it
    put_word(VT + entry::replicated_sim_body_description_slot.get(), DESCRIBE);
    gcall<entry::free_flight_companion_body_setup>(ctx, u32{C});
    EXPECT_EQ(g_rebuilt, C);
    EXPECT_EQ(rd32(C + 0x150 + 4), 0u);
}

// The life of a companion on the real heap, object model, id tables and root companion.
constexpr u32 SIM_AT = 252, OBJECT_AT = 332, SCRATCH_VT = 0x09050000u;
std::vector<std::string> g_log;

class FreeFlightCompanionLife : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's default vector and default rotation: zeros at their stand-in places.
        image_data_stand_in(entry::sim_default_vector);
        image_data_stand_in(entry::sim_default_rotation);
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        // The class's tables as the image lays them out: the primary table names its two parts,
        // the simulation part's table the game-object part; the table of tables hands them out.
        const u32 vt = entry::free_flight_companion_vtable, sim = entry::free_flight_companion_sim_vtable,
                  obj = entry::free_flight_companion_object_vtable, vtt = entry::free_flight_companion_vtt;
        put_words(vt - 16, {OBJECT_AT, SIM_AT});
        put_word(sim - 12, OBJECT_AT - SIM_AT);
        put_words(vtt + 36, {sim, obj});
        // The root companion's sub-table: the primary table, the identity base's three words, the
        // two parts' tables.
        put_words(vtt + 4, {vt, vt, sim, obj, sim, obj});
        put_float(entry::free_flight_companion_colour_scale.addr, 0.5f);
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        gcall<entry::free_flight_companion_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        id_table_init(ctx, entry::entity_id_table, 2);  // table P: its statics are not built
    }
    u32 listed(u32 id) { return id_table_find(entry::type8006_companion_table, id, true, Flavour::id_vbase); }
};

TEST_F(FreeFlightCompanionLife, StaticsRegisterTheClassAndMakeAndFreeTheTable) {
    const u32 rec = gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_a>(ctx), 0x8006u);
    ASSERT_EQ(rec, u32{entry::free_flight_companion_type_record});
    EXPECT_EQ(get(rec, typerec::type_id), 0x8006u);
    EXPECT_EQ(get(rec, typerec::descriptor), u32{entry::free_flight_companion_type_descriptor});
    EXPECT_EQ(get(rec, typerec::a_create), entry::type8006_companion_create.addr);
    EXPECT_EQ(get(rec, typerec::a_schema), entry::controllable_state_schema_create.addr);
    EXPECT_EQ(get(u32{entry::type8006_companion_table}, idtab::size), 4u);
    const float want[12] = {40, 54, 89.5f, 127.5f, 89.5f, 23.5f, 23.5f, 127.5f, 127.5f, 127.5f, 127.5f, 127.5f};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(entry::free_flight_companion_colours + 4 * i), want[i]) << i;

    const u32 root = gcall<entry::type8006_companion_create>(ctx, 600u);
    ASSERT_NE(root, 0u);
    const u32 buckets = get(u32{entry::type8006_companion_table}, idtab::buckets);
    const u32 node = rd32(buckets + 4 * (600 & 3));
    ASSERT_NE(node, 0u);
    std::vector<u32> kept;
    for (const u32 b : heap_live_blocks())
        if (b != buckets && b != node) kept.push_back(b);
    gcall<entry::free_flight_companion_statics_dtor>(ctx);
    EXPECT_EQ(get(u32{entry::type8006_companion_table}, idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks(), kept) << "the node and the bucket array went back, the companion stays";
}

TEST_F(FreeFlightCompanionLife, ACompanionIsBuiltListedAndTornDownByEitherDestructor) {
    for (const bool free_it : {false, true}) {
        SCOPED_TRACE(free_it);
        g_log.clear();
        const auto before = heap_live_blocks();
        const u32 root = gcall<entry::type8006_companion_create>(ctx, 512u);
        ASSERT_NE(root, 0u);
        const u32 c = root - OBJECT_AT;
        EXPECT_EQ(get(root, oroot::id), 512u);
        EXPECT_EQ(get(root, oroot::type_id), 0x8006u);
        EXPECT_EQ(rd32(c), u32{entry::free_flight_companion_vtable});
        EXPECT_EQ(rd32(c + SIM_AT), u32{entry::free_flight_companion_sim_vtable});
        EXPECT_EQ(rd32(root), u32{entry::free_flight_companion_object_vtable});
        EXPECT_NE(rd32(c + SIM_AT + 8) & (1u << 12), 0u);
        EXPECT_EQ(rd32(c + SIM_AT + 68) & 1u, 0u);
        EXPECT_EQ(listed(512), c);
        EXPECT_EQ(id_table_find(entry::entity_id_table, 512, true, Flavour::id_vbase), c) << "and in table P";
        g_log.clear();
        // Reached the way the secondary tables reach them: a thunk moves `this` back by the
        // word its table keeps (here from a scratch word inside the companion base's part).
        const u32 from = c + 100, back = free_it ? 16 : 12;
        put_word(from, SCRATCH_VT);
        put_word(SCRATCH_VT - back, 0u - 100u);
        const u32 thunk = free_it ? entry::type8006_companion_delete_thunk_b.addr : entry::type8006_companion_dtor_thunk_a.addr;
        call_at(thunk, {from});
        EXPECT_EQ(listed(512), 0u);
        EXPECT_EQ(id_table_find(entry::entity_id_table, 512, true, Flavour::id_vbase), 0u);
        EXPECT_EQ(get(u32{entry::type8006_companion_table}, idtab::count), 0u);
        if (free_it) {
            EXPECT_EQ(heap_live_blocks().size(), before.size()) << "its 392 bytes went back";
        } else {
            EXPECT_EQ(rd32(c), u32{entry::free_flight_companion_vtable});
            gcall<entry::cxx_operator_delete>(ctx, c);
        }
    }
}
}  // namespace
}  // namespace players_free_flight_companion_unit_test
