// The 0x801d vehicle's companion on the real path: creation with its logic node and its place in
// the table of live companions, deletion while a walk of that table runs, the table's find, the
// statics' teardown, and the saved record of every version (a newer one read as the newest).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b_companion.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/session/messages/entries.h"
#include "runtime/core/log.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/logic/targeting_set_table.h"
#include "tests/support/assumed_a_image_data.h"
#include "game/weapons/entries.h"

namespace entities_vehicle_b_vehicle_b_companion_unit_test {
namespace {

using namespace vbcomp;
using namespace stream_test;

std::vector<std::string> g_log;
std::string g_logged;

class VehicleBCompanion : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_logged.clear();
        gcall<entry::engine_pools_init>(ctx);  // the object manager's node pools, as the start-up makes them
        for (u32 t : {u32{entry::entity_id_table}, u32{entry::vehicle_table}, u32{entry::objective_table},
                      u32{entry::member_table}})
            id_table_init(ctx, t, 2);  // these tables' statics are not what is tested here
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::vehicle_b_companion_type_descriptor);
        gcall<entry::vehicle_b_companion_register_ctor>(ctx);  // this class's statics
        // The logic node's sensor set class as the image holds it.
        targeting_set_table_put();
        // The node class's deleting destructor names no routine we know: the image's word names a
        // test address, where a stand-in notes it.
        constexpr u32 DELETE = 0x09710014u;
        register_double(DELETE, [](CpuContext&, u32) { g_log.push_back("node deleted"); });
        image_table_put(entry::vehicle_b_receiver_vtable + 4, {DELETE});
        log_set_sink([](const char* line, std::size_t len) { g_logged.append(line, len); });
    }
    void TearDown() override {
        log_set_sink(nullptr);
        StreamFixture::TearDown();
    }
    u32 create(u32 id) { return gcall<entry::vehicle_b_companion_create>(ctx, id) - OBJECT_AT; }
    static u32 table() { return entry::vehicle_b_companions_by_id; }
    static u32 listed(u32 id) { return id_table_find(table(), id, true, Flavour::id_vbase); }
    static u32 count() { return get(table(), idtab::count); }
};

TEST_F(VehicleBCompanion, ANewCompanionIsListedWithItsNodeAndEveryWayOutTakesItOut) {
    EXPECT_EQ(get(table(), idtab::size), 4u) << "the statics' empty table";
    EXPECT_EQ(rd16(entry::vehicle_b_companion_type_record), TYPE_ID);
    const u32 c = create(7001);
    EXPECT_EQ(rd32(c), u32{entry::vehicle_b_companion_vtable});
    // The parts' tables come from the table of tables the start-up filled, through every base.
    EXPECT_EQ(rd32(c + SIM_AT), u32{entry::vehicle_b_companion_sim_vtable});
    EXPECT_EQ(rd32(c + OBJECT_AT), u32{entry::vehicle_b_companion_object_vtable});
    EXPECT_EQ(get(c + OBJECT_AT, oroot::id), 7001u);
    EXPECT_EQ(get(c + OBJECT_AT, oroot::type_id), TYPE_ID);
    EXPECT_EQ(get(c + OBJECT_AT, oroot::ref_category), CLASS_KEY);
    EXPECT_EQ(get(c, own_word), 0u);
    const u32 node = get(c, companion_node);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(rd32(node), u32{entry::vehicle_b_receiver_vtable}) << "a node of the vehicle-B kind";
    EXPECT_EQ(gcall<entry::vehicle_b_companion_table_find>(ctx, table(), 7001u, 1u), c);
    EXPECT_EQ(gcall<entry::vehicle_b_companion_table_find>(ctx, table(), 999u, 1u), 0u) << "the id of no object";
    const u32 other = create(7002);
    EXPECT_EQ(count(), 2u);

    // In place: the node deleted, out of the table; deleted: the block goes back as well.
    gcall<entry::vehicle_b_companion_dtor>(ctx, other);
    EXPECT_EQ(listed(7002), 0u);
    EXPECT_EQ(get(other, companion_node), 0u);
    EXPECT_EQ(g_log, std::vector<std::string>{"node deleted"});
    gcall<entry::cxx_operator_delete>(ctx, other);
    const auto live = heap_live_blocks().size();
    gcall<entry::vehicle_b_companion_delete>(ctx, c);
    EXPECT_EQ(count(), 0u);
    EXPECT_LT(heap_live_blocks().size(), live);

    // Deleted while the table is walked: only its node is marked, freed when the walk ends.
    const u32 walked = create(7004);
    set(table(), idtab::walks, 1u);
    gcall<entry::vehicle_b_companion_delete>(ctx, walked);
    EXPECT_EQ(count(), 1u) << "the node stays until the walk ends";
    EXPECT_EQ(listed(7004), 0u);
    set(table(), idtab::walks, 0u);
    id_table_purge_deleted(ctx, table());
    EXPECT_EQ(count(), 0u);

    // The statics' teardown frees every node, a marked one too, and leaves the companions alone.
    const u32 last = create(7003);
    set(table(), idtab::walks, 1u);
    gcall<entry::vehicle_b_companion_table_remove>(ctx, table(), last);
    const auto before = heap_live_blocks().size();
    gcall<entry::vehicle_b_companion_register_dtor>(ctx);
    EXPECT_LT(heap_live_blocks().size(), before) << "the marked node and the buckets went back";
    EXPECT_EQ(get(last + OBJECT_AT, oroot::id), 7003u);
}

// The saved record on the real path: its version word goes first, then the base's record, which
// asks the simulation part where it stands through a slot of the class's table whose routine is
// not known yet, and the read stops in the base's record too (the versions' own words cannot be
// reached).
TEST_F(VehicleBCompanion, TheSavedRecordStartsWithItsVersionAndStopsAtTheUnknownPositionSlot) {
    constexpr const char* POSITION_SLOT = "vehicle_b_companion_sim_vtable, slot 0x14: which function sits there is not known";
    const u32 c = create(7101);
    make_memstream(STREAM, BUF, 256);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::vehicle_b_companion_write_state>(ctx, c, u32{STREAM}); }), POSITION_SLOT);
    EXPECT_EQ(rd32(BUF), VERSION) << "the version word is written before the base's record";

    // A newer record is reported before its base part is read (the base's record: its version 3,
    // the root companion's version 1), whose read stops at the simulation part's own state read,
    // another slot whose routine is not known yet.
    for (u32 i = 0; i < 64; ++i) wr32(BUF + 4 * i, 0);
    wr32(BUF, 4);
    wr32(BUF + 4, 3);
    wr32(BUF + 8, 1);
    make_memstream(STREAM, BUF, 256);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::vehicle_b_companion_read_state>(ctx, c, u32{STREAM}); }),
              "vehicle_b_companion_sim_vtable, slot 0x2C: which function sits there is not known");
    EXPECT_NE(g_logged.find("version 4 is newer than 3"), std::string::npos) << g_logged;
}

// The logic node's switch: on starts and activates it and tells it of the target, unless the
// target names no object; off stops it. The node takes messages while its tree runs, so what is
// posted to it waits in its queue.
TEST_F(VehicleBCompanion, SwitchingTheNodeOnTellsItOfTheTargetUnlessThereIsNone) {
    constexpr u32 START = 0x09710050u, STOP = 0x09710060u, ACTIVATE = 0x09710070u;
    register_double(START, [](CpuContext&, u32) { g_log.push_back("start"); });
    register_double(STOP, [](CpuContext&, u32) { g_log.push_back("stop"); });
    register_double(ACTIVATE, [](CpuContext&, u32) { g_log.push_back("activate"); });
    // The image's words of the node class's three methods, whose routines no one names: test addresses.
    image_table_put(entry::vehicle_b_receiver_vtable + 8, {START});
    image_table_put(entry::vehicle_b_receiver_vtable + 16, {STOP});
    image_table_put(entry::vehicle_b_receiver_vtable + 72, {ACTIVATE});
    net_message_pool_open(4);
    id_table_init(ctx, entry::object_table_a, 2);
    const u32 c = create(7201), target = create(7202);
    id_table_insert(ctx, entry::object_table_a, target + OBJECT_AT, Flavour::game);
    const u32 node = get(c, companion_node);
    set(node, msg_receiver::flags, get(node, msg_receiver::flags) | msg_receiver::FLAG_QUEUE);
    const u32 queue = node + msg_receiver::queue;

    ASSERT_EQ(get(c, target_id), NONE);
    gcall<entry::vehicle_b_companion_set_active>(ctx, c, 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"start", "activate"}));
    EXPECT_EQ(get(queue, dlist::count), 0u) << "no target: nothing posted";

    set(c, target_id, 7202u);
    gcall<entry::vehicle_b_companion_set_active>(ctx, c, 1u);
    ASSERT_EQ(get(queue, dlist::count), 1u);
    EXPECT_EQ(get(rd32(get(queue, dlist::head)), netmsg::kind), 62u);

    g_log.clear();
    gcall<entry::vehicle_b_companion_set_active>(ctx, c, 0u);
    EXPECT_EQ(g_log, std::vector<std::string>{"stop"});
}

}  // namespace
}  // namespace entities_vehicle_b_vehicle_b_companion_unit_test
