// The ground vehicle's companion from creation to deletion on the real path: what a new one
// holds, its place in the table of live companions, the class's record made by the statics, the
// deletion while a walk of that table runs, and both destructor forms.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_companion.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/session/messages/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/logic/targeting_set_table.h"
#include "game/weapons/entries.h"

namespace entities_ground_vehicle_ground_companion_life_unit_test {
namespace {

using namespace gcomp;

std::vector<std::string> g_log;

class GroundCompanionLife : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        gcall<entry::engine_pools_init>(ctx);  // the object manager's node pools, as the start-up makes them
        for (u32 t : {u32{entry::entity_id_table}, u32{entry::vehicle_table}, u32{entry::objective_table},
                      u32{entry::member_table}})
            id_table_init(ctx, t, 2);  // these tables' statics are not what is tested here
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_companion_type_descriptor);
        gcall<entry::vehicle_companion_register_ctor>(ctx);  // this class's statics
        entry::game_delta.set(1.0f);
        entry::game_type.set(0);
        for (auto* k : {&entry::ground_companion_value_default, &entry::ground_companion_aim_pitch_scale,
                        &entry::ground_companion_aim_yaw_scale, &entry::ground_companion_hold_time_1_default,
                        &entry::ground_companion_hold_time_2_default, &entry::ground_companion_progress_bound})
            k->set(1.0f);  // the image's constants
        // The logic receiver's sensor set class as the image holds it.
        targeting_set_table_put();
        // The receiver class's stop and delete words name no routine we know: the image's words
        // name test addresses, where stand-ins note them.
        constexpr u32 STOP = 0x09710010u, DELETE = 0x09710014u;
        register_double(STOP, [](CpuContext&, u32) { g_log.push_back("stop"); });
        register_double(DELETE, [](CpuContext&, u32) { g_log.push_back("delete"); });
        image_table_put(entry::vehicle_receiver_vtable + 4, {DELETE});
        image_table_put(entry::vehicle_receiver_vtable + 16, {STOP});
    }
    u32 create(u32 id) { return gcall<entry::vehicle_companion_create>(ctx, id) - OBJECT_AT; }
    static u32 listed(u32 id) { return id_table_find(entry::ground_vehicle_companions_by_id, id, true, Flavour::id_vbase); }
    static u32 count() { return get(u32{entry::ground_vehicle_companions_by_id}, idtab::count); }
};

TEST_F(GroundCompanionLife, ANewCompanionIsListedWithItsStartValuesAndGoesBackWhole) {
    EXPECT_EQ(get(u32{entry::ground_vehicle_companions_by_id}, idtab::size), 4u) << "the statics' empty table";
    EXPECT_EQ(rd16(entry::ground_companion_type_record), TYPE_ID);
    const u32 c = create(6001);
    EXPECT_EQ(rd32(c), u32{entry::ground_companion_vtable});
    EXPECT_EQ(rd32(c + SIM_AT), u32{entry::ground_companion_sim_vtable});
    EXPECT_EQ(rd32(c + OBJECT_AT), u32{entry::ground_companion_object_vtable});
    EXPECT_EQ(get(c + OBJECT_AT, oroot::id), 6001u) << "the id it was made with";
    EXPECT_EQ(get(c + OBJECT_AT, oroot::type_id), TYPE_ID);
    EXPECT_EQ(get(c + OBJECT_AT, oroot::ref_category), CLASS_KEY);
    EXPECT_NE(get(c, companion_flags) & CF_MAY_ACTIVATE, 0u);
    EXPECT_EQ(get(c, setup_flags) & SETUP_BIT2, 0u);
    EXPECT_EQ(get(c, avail_state), AVAIL_INITIAL);
    EXPECT_EQ(get(c, last_team), NO_TEAM);
    EXPECT_EQ(get(c, anchor_id), NONE);
    EXPECT_EQ(get(c, last_entity_id), NONE);
    EXPECT_EQ(get(c, vc_flags), 0u);
    EXPECT_EQ(get(c, aux_ref_key2), 0xb7e59d80u);
    EXPECT_NE(get(c, companion_node), 0u) << "its own logic receiver";
    EXPECT_NE(get(c + SIM_AT, simo::flags) & simo::BIT13, 0u);
    EXPECT_EQ(listed(6001), c);
    // A second companion under the same id leaves the first listed.
    const u32 twin = create(6001);
    EXPECT_EQ(listed(6001), c);
    EXPECT_EQ(count(), 1u);
    const u32 other = create(6002);
    EXPECT_EQ(count(), 2u);
    const auto live_made = heap_live_blocks().size();

    // In place: out of the table, the block stays; deleted: the block goes back too.
    gcall<entry::vehicle_companion_dtor>(ctx, other);
    EXPECT_EQ(listed(6002), 0u);
    EXPECT_EQ(get(other, companion_node), 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"stop", "delete"})) << "the node stopped, then deleted";
    gcall<entry::cxx_operator_delete>(ctx, other);
    gcall<entry::vehicle_companion_delete>(ctx, c);
    EXPECT_EQ(listed(6001), 0u);
    EXPECT_EQ(count(), 0u);
    gcall<entry::vehicle_companion_delete>(ctx, twin);
    EXPECT_LT(heap_live_blocks().size(), live_made) << "the three blocks went back";

    // Deleted while a walk of the table runs: its node is only marked, the walk goes on.
    const u32 walked = create(6004);
    set(u32{entry::ground_vehicle_companions_by_id}, idtab::walks, 1u);
    gcall<entry::vehicle_companion_delete>(ctx, walked);
    EXPECT_EQ(count(), 1u) << "the node stays until the walk ends";
    EXPECT_EQ(listed(6004), 0u);
    set(u32{entry::ground_vehicle_companions_by_id}, idtab::walks, 0u);
    id_table_purge_deleted(ctx, entry::ground_vehicle_companions_by_id);
    EXPECT_EQ(count(), 0u);

    // The statics' teardown frees the table but leaves live companions alone.
    const u32 last = create(6003);
    gcall<entry::vehicle_companion_register_dtor>(ctx);
    EXPECT_EQ(get(last + OBJECT_AT, oroot::id), 6003u);
}

}  // namespace
}  // namespace entities_ground_vehicle_ground_companion_life_unit_test
