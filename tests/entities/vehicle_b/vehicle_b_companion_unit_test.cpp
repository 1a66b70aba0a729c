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
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_logged.clear();
        gcall<entry::engine_pools_init>(ctx);  // the object manager's node pools, as the start-up makes them
        // Not built: the root companion's event object and the replicated layer's constructor.
        register_double(entry::kind_params_init.addr, [](CpuContext&, u32) {});
        register_double(entry::replicated_layer_ctor.addr, [](CpuContext& c, u32) { set(c.a0(), oroot::flags, 0u); });
        for (u32 t : {u32{entry::entity_id_table}, u32{entry::vehicle_table}, u32{entry::objective_table},
                      u32{entry::member_table}})
            id_table_init(ctx, t, 2);  // these tables' statics are not what is tested here
        gcall<entry::vehicle_b_companion_register_ctor>(ctx);  // this class's statics
        entry::resolve_definitions_on_read.set(0);  // an image constant: loads leave definitions alone
        // The logic node's sensor set class as the image holds it.
        auto fa = [](GuestEntry e) { return guest_entry_address(e); };
        image_table_put(entry::receiver_c_sensor_set_vtable,
                        {fa(entry::targeting_set_dtor), fa(entry::targeting_set_delete), 0, 0, 0, fa(entry::targeting_set_init), 0,
                         fa(entry::targeting_set_shutdown), 0, fa(entry::targeting_set_make_sight), 0,
                         fa(entry::sensor_set_make_second), 0, fa(entry::targeting_set_make_attackers)});
        // The node class's deleting destructor names no routine we know: a stand-in notes it.
        constexpr u32 DELETE = 0x09710014u;
        register_double(DELETE, [](CpuContext&, u32) { g_log.push_back("node deleted"); });
        put_word(entry::vehicle_b_receiver_vtable + 4, DELETE);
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

TEST_F(VehicleBCompanion, TheSavedRecordOfEveryVersionReadsWhatItHolds) {
    // The newest record from a companion whose saved bit is on.
    const u32 from = create(7101), into = create(7102);
    set(from, status_flags, SF_SAVED);
    make_memstream(STREAM, BUF, 256);
    gcall<entry::vehicle_b_companion_write_state>(ctx, from, u32{STREAM});
    const u32 length = get(u32{STREAM}, memstream::position);
    ASSERT_GE(length, 8u);
    EXPECT_EQ(rd32(BUF), VERSION);
    EXPECT_EQ(rd32(BUF + length - 4), 1u);
    const std::vector<u8> base = bytes_at(BUF + 4, length - 8);  // the base's own record

    struct Case {
        u32 version;
        std::vector<u32> tail;  // the words after the base's record
        u32 flags_before, status_before;
        bool old_bit, saved_bit;
    };
    const Case cases[] = {
        {0, {}, CF_OLD_SAVED, SF_SAVED, true, true},  // nothing after the base: both bits stay
        {1, {1}, 0, SF_SAVED, true, true},
        {1, {0}, CF_OLD_SAVED, 0, false, false},
        {2, {1, 0}, 0, SF_SAVED, true, false},
        {2, {0, 7}, CF_OLD_SAVED, 0, false, true},
        {3, {1}, CF_OLD_SAVED, 0, true, true},  // version 3 leaves the old bit alone
        {3, {0}, 0, SF_SAVED, false, false},
        {4, {5}, 0, 0, false, true},  // newer: read as version 3
    };
    for (const Case& k : cases) {
        u32 at = BUF;
        wr32(at, k.version), at += 4;
        guest_write_bytes(at, base.data(), (u32)base.size()), at += (u32)base.size();
        for (u32 w : k.tail) wr32(at, w), at += 4;
        wr32(at, 0xDEADBEEFu);  // what follows the record
        set(into, companion_flags, k.flags_before);
        set(into, status_flags, k.status_before);
        make_memstream(STREAM, BUF, 256);
        gcall<entry::vehicle_b_companion_read_state>(ctx, into, u32{STREAM});
        EXPECT_EQ(get(u32{STREAM}, memstream::position), at - BUF) << "version " << k.version << " reads its own words only";
        EXPECT_EQ((get(into, companion_flags) & CF_OLD_SAVED) != 0, k.old_bit) << "version " << k.version;
        EXPECT_EQ((get(into, status_flags) & SF_SAVED) != 0, k.saved_bit) << "version " << k.version;
    }
    EXPECT_NE(g_logged.find("version 4 is newer than 3"), std::string::npos) << g_logged;

    // A round trip keeps the saved bit and leaves the companion flags of the reader alone.
    set(from, status_flags, 0u);
    make_memstream(STREAM, BUF, 256);
    gcall<entry::vehicle_b_companion_write_state>(ctx, from, u32{STREAM});
    set(into, status_flags, SF_SAVED);
    set(into, companion_flags, CF_OLD_SAVED);
    make_memstream(STREAM, BUF, 256);
    gcall<entry::vehicle_b_companion_read_state>(ctx, into, u32{STREAM});
    EXPECT_EQ(get(into, status_flags) & SF_SAVED, 0u);
    EXPECT_EQ(get(into, companion_flags) & CF_OLD_SAVED, CF_OLD_SAVED);
}

// The logic node's switch: on starts and activates it and tells it of the target, unless the
// target names no object; off stops it. The node takes messages while its tree runs, so what is
// posted to it waits in its queue.
TEST_F(VehicleBCompanion, SwitchingTheNodeOnTellsItOfTheTargetUnlessThereIsNone) {
    constexpr u32 START = 0x09710050u, STOP = 0x09710060u, ACTIVATE = 0x09710070u;
    register_double(START, [](CpuContext&, u32) { g_log.push_back("start"); });
    register_double(STOP, [](CpuContext&, u32) { g_log.push_back("stop"); });
    register_double(ACTIVATE, [](CpuContext&, u32) { g_log.push_back("activate"); });
    put_word(entry::vehicle_b_receiver_vtable + 8, START);
    put_word(entry::vehicle_b_receiver_vtable + 16, STOP);
    put_word(entry::vehicle_b_receiver_vtable + 72, ACTIVATE);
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
