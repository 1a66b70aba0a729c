// The companion table's remove, set-up and purge entries on the real id table code, the vehicle
// action components' shared destructors, and the root companion's small methods: controller and
// enable changes with the notices the class hears, the counter, the type test, the position read
// and the value post that a disabled companion skips.
#include <gtest/gtest.h>
#include "tests/support/image_table.h"
#include <string>
#include <vector>
#include "game/entities/components/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "tests/support/guest_fixture.h"

namespace entities_companion_tables_unit_test {
namespace {
namespace cp = companion;

constexpr u32 OBJECTS = 0x09600000u, STRIDE = 0x200, OBJECT_AT = 0x180, SIM_AT = 0x100;
constexpr u32 VT = 0x09700000u, BODY = 0x09710000u, POSITION = 0x09710100u;
constexpr u32 D_MOTION_CHANGE = 0x09720000u, D_CONTROLLER_MOTION = 0x09720010u, D_ENABLE = 0x09720020u, D_POSITION = 0x09720030u;

std::vector<std::string> g_log;

class CompanionTables : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        // A companion class as a derived class lays it out: both parts' offsets before the address
        // point, the slots this file calls, and the simulation part's table at the same address.
        put_word(VT - cp::OBJECT_BACK, OBJECT_AT);
        put_word(VT - cp::SIM_BACK, SIM_AT);
        put_word(VT + 100, D_MOTION_CHANGE);
        put_word(VT + 108, D_CONTROLLER_MOTION);
        put_word(VT + 236, D_ENABLE);
        put_word(VT + 20, D_POSITION);
        register_double(D_MOTION_CHANGE, [](CpuContext& c, u32) { g_log.push_back("motion " + std::to_string(c.a1())); });
        register_double(D_CONTROLLER_MOTION, [](CpuContext& c, u32) { c.v0() = 7; });
        register_double(D_ENABLE, [](CpuContext& c, u32) { g_log.push_back("enable " + std::to_string(c.a1())); });
        register_double(D_POSITION, [](CpuContext& c, u32) { c.v0() = POSITION; });
    }
    u32 companion(u32 i, u32 id) {
        const u32 c = OBJECTS + STRIDE * i;
        guest_fill(c, 0, STRIDE);
        set(c, cp::vtable, VT);
        set(c + SIM_AT, oroot::vtable, VT);
        set(c + OBJECT_AT, oroot::id, id);
        return c;
    }
    u32 table(u32 exponent) {
        const u32 t = gcall<entry::cxx_operator_new>(ctx, idtab::record_size);
        call(id_table_init_n, entry::id_table_init_n, {t, exponent});
        return t;
    }
};

TEST_F(CompanionTables, TableSetUpRemoveAndPurge) {
    // A zero exponent makes one bucket; every id lands in it.
    const u32 t = table(0);
    EXPECT_EQ(get(t, idtab::size), 1u);
    EXPECT_EQ(get(t, idtab::count), 0u);
    const u32 a = companion(0, 1000001), dup = companion(1, 1000001), b = companion(2, 1000002), stray = companion(3, 1000003);
    id_table_insert(ctx, t, a, Flavour::id_vbase);
    id_table_insert(ctx, t, dup, Flavour::id_vbase);  // the id is taken: not added
    id_table_insert(ctx, t, b, Flavour::id_vbase);
    ASSERT_EQ(get(t, idtab::count), 2u);

    EXPECT_EQ(call(id_table_remove_p, entry::id_table_remove_p, {t, stray}), 0u) << "not listed";
    EXPECT_EQ(call(id_table_remove_p, entry::id_table_remove_p, {t, dup}), 0u) << "the duplicate's removal leaves the first";
    EXPECT_EQ(call(id_table_remove_p, entry::id_table_remove_p, {t, 0u}), 0u);
    EXPECT_EQ(id_table_find(t, 1000001, false, Flavour::id_vbase), a);
    EXPECT_EQ(get(t, idtab::count), 2u);

    // During a walk the node is only marked; the purge takes it once the walk is over.
    set(t, idtab::walks, 1u);
    EXPECT_EQ(call(id_table_remove_n, entry::id_table_remove_n, {t, a}), 1u);
    EXPECT_EQ(get(t, idtab::count), 2u);
    EXPECT_EQ(id_table_find(t, 1000001, false, Flavour::id_vbase), 0u);
    set(t, idtab::walks, 0u);
    EXPECT_EQ(call(id_table_purge_n, entry::id_table_purge_n, {t}), 1u);
    EXPECT_EQ(get(t, idtab::count), 1u);

    EXPECT_EQ(call(id_table_remove_p, entry::id_table_remove_p, {t, b}), 1u);
    EXPECT_EQ(get(t, idtab::count), 0u);
    EXPECT_EQ(rd32(get(t, idtab::buckets)), 0u);
}

TEST_F(CompanionTables, ControllerAndEnableChanges) {
    const u32 c = companion(0, 1000001);
    set(c, cp::flags, cp::ENABLED | cp::VEHICLE_SPAWNED | cp::TRANSFORM_RECEIVED | 0x40u);
    // Without a body only the id and the marks change.
    call(companion_set_controller, entry::companion_set_controller, {c, 1234});
    EXPECT_EQ(get(c, cp::controller_id), 1234u);
    EXPECT_EQ(get(c, cp::flags), cp::ENABLED | 0x40u);
    EXPECT_TRUE(g_log.empty());
    // With one, the class picks the motion for its new controller.
    set(c + SIM_AT, cp::sim_body, BODY);
    call(companion_set_controller, entry::companion_set_controller, {c, 999});
    EXPECT_EQ(g_log, (std::vector<std::string>{"motion 7"}));

    g_log.clear();
    call(companion_set_enabled, entry::companion_set_enabled, {c, 1});
    EXPECT_TRUE(g_log.empty()) << "already enabled";
    call(companion_set_enabled, entry::companion_set_enabled, {c, 0});
    EXPECT_EQ(get(c, cp::flags) & cp::ENABLED, 0u);
    call(companion_set_enabled, entry::companion_set_enabled, {c, 1});
    EXPECT_EQ(get(c, cp::flags), cp::ENABLED | 0x40u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"enable 0", "enable 1"}));
}

TEST_F(CompanionTables, SmallMethods) {
    const u32 c = companion(0, 1000001);
    // The counter: up on a set low byte, down to 0 and no further.
    call(companion_counter_adjust, entry::companion_counter_adjust, {c, 0x100});
    EXPECT_EQ(get(c, cp::counter), 0) << "only the low byte counts";
    call(companion_counter_adjust, entry::companion_counter_adjust, {c, 1});
    call(companion_counter_adjust, entry::companion_counter_adjust, {c, 1});
    call(companion_counter_adjust, entry::companion_counter_adjust, {c, 0});
    EXPECT_EQ(get(c, cp::counter), 1);
    call(companion_counter_adjust, entry::companion_counter_adjust, {c, 0});
    call(companion_counter_adjust, entry::companion_counter_adjust, {c, 0});
    EXPECT_EQ(get(c, cp::counter), 0);

    set(c, cp::health_changed, u8{1});
    EXPECT_EQ(call(companion_take_health_changed, entry::companion_take_health_changed, {c}), 1u);
    EXPECT_EQ(call(companion_take_health_changed, entry::companion_take_health_changed, {c}), 0u);

    const struct {
        u16 type;
        u32 ground;
    } types[] = {{0x8014, 1}, {0x801D, 1}, {0x801E, 1}, {0x8004, 0}, {0x8003, 0}, {0x8005, 0}};
    for (const auto& t : types) {
        set(c + OBJECT_AT, oroot::type_id, t.type);
        EXPECT_EQ(call(companion_is_ground_vehicle, entry::companion_is_ground_vehicle, {c}), t.ground) << std::hex << t.type;
    }
    EXPECT_EQ(call(companion_return_arg, entry::companion_return_arg, {c, 0x1234}), 0x1234u);

    entry::spawn_blocked_flag.set(1);
    EXPECT_EQ(call(companion_table_flag_get, entry::companion_table_flag_get), 1u);

    put_words(POSITION, {0x3F800000u, 0x40000000u, 0xC0400000u});
    const u32 out = 0x09730000u;
    call(companion_get_position, entry::companion_get_position, {c, out});
    EXPECT_EQ(rdf(out), 1.0f);
    EXPECT_EQ(rdf(out + 4), 2.0f);
    EXPECT_EQ(rdf(out + 8), -3.0f);
}

TEST_F(CompanionTables, VelocityKeptWhileTheBodyIsPlacedByPositions) {
    const u32 c = companion(0, 1000001), v = 0x09730000u;
    put_words(v, {0x3F800000u, 0x40000000u, 0x40400000u});
    // No body: nothing is kept, and the replicated base answers.
    call(companion_base_velocity_set, entry::companion_base_velocity_set, {c, v});
    EXPECT_EQ(rd32(c + 68), 0u);
    const u32 zero_vector = image_data_stand_in(entry::sim_default_vector);  // before the call that answers it
    EXPECT_EQ(call(companion_get_velocity, entry::companion_get_velocity, {c}), zero_vector);
    // A body placed by positions: the vector stays with the companion, the body untouched.
    set(c + SIM_AT, cp::sim_body, BODY);
    put_word(BODY, cp::MOTION_SET_POSITIONS);
    put_word(BODY + 4, 0xABCDu);
    call(companion_base_velocity_set, entry::companion_base_velocity_set, {c, v});
    EXPECT_EQ(rdf(c + 72), 2.0f);
    EXPECT_EQ(rd32(BODY + 4), 0xABCDu);
    EXPECT_EQ(call(companion_get_velocity, entry::companion_get_velocity, {c}), c + 68);
}

TEST_F(CompanionTables, ValuePostNeedsAnEnabledCompanionWithANode) {
    net_message_pool_open(2);
    const u32 c = companion(0, 1000001);
    set(c, cp::logic_node, 0x09740000u);  // never reached: the companion is disabled
    call(companion_post_8093, entry::companion_post_8093, {c, 5});
    EXPECT_EQ(net_messages_out(), 0u);
    set(c, cp::flags, cp::ENABLED);
    set(c, cp::logic_node, 0u);
    call(companion_post_8093, entry::companion_post_8093, {c, 5});
    EXPECT_EQ(net_messages_out(), 0u);
}

TEST_F(CompanionTables, VehicleComponentDestructorsRunTheBaseDestructor) {
    // The complete form hands the record to the component base (which puts its own table back);
    // the deleting form then gives the block back to the heap.
    const u32 comp = gcall<entry::cxx_operator_new>(ctx, 160u);
    guest_fill(comp, 0, 160);
    set(comp, oroot::vtable, 0x12345678u);
    call(vehicle_component_dtor, entry::vehicle_component_dtor, {comp});
    EXPECT_NE(rd32(comp), 0x12345678u);
    EXPECT_NE(rd32(comp), u32{entry::vehicle_anim_component_vtable}) << "the base's table follows the class's";
    call(vehicle_component_delete, entry::vehicle_component_delete, {comp});
}
}  // namespace
}  // namespace entities_companion_tables_unit_test
