// A vehicle changing hands on the real path (the steerable base's change, real bodies, the
// players' table that tells local control), the walker's own form of it, the occupancy notice
// handed along a chain of linked vehicles, and events passed on to the occupant. The vehicles'
// tables stand in for the image's class tables; stand-ins only where nothing is built.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/entities/walker/walker_motion.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/rotation.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/simulation/sim_start_up.h"
#include "game/hud/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/object_lists_probe.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_vehicle_controller_unit_test {
namespace {

using namespace vehicle;

constexpr u32 S = 0x09400000u, STRIDE = 0x800;
constexpr u32 VT = S + 0x8000, OVT = S + 0x8400, PLAYER_VT = S + 0x8800, PLAYER = S + 0x8900;
constexpr u32 ITEMS = S + 0x9000, POS = S + 0xA000, ROT = S + 0xA040, OCCUPANT = S + 0xB000;
constexpr u32 FN = S + 0x10000, FN_ZERO = FN, FN_CONTROLLER = FN + 0x10, FN_VELOCITY = FN + 0x20,
              FN_POSITION = FN + 0x30, FN_ROTATION = FN + 0x40, FN_NOTIFY = FN + 0x50, FN_EVENT = FN + 0x60;
constexpr u32 PLAYER_ID = 1500, WALKER_TYPE = 0x8014, GROUND_TYPE = 0x801e;
constexpr VOff VELOCITY_QUERY = 368_vb, NOTIFY = 100_vb, OCCUPANT_EVENT = 544_vb;

std::vector<std::string> g_log;
void note(const std::string& s) { g_log.push_back(s); }
std::string num(u32 v) { return std::to_string(v); }

class VehicleController : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(S, 0, 0xC000);
        g_log.clear();
        sim_start_up(ctx);  // for real bodies
        entry::sim_world_step_scale.set(1.0f);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        entry::simbody_velocity_k.set(1.0f);
        assumed_c_image_data_stand_in();
        // The tables: every vehicle, the players (table D tells who plays here), the occupants.
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::vehicle_base_static_init_ctor>(ctx);
        gcall<entry::controller_file_statics_ctor>(ctx);
        gcall<entry::player_replica_statics_ctor>(ctx);
        id_table_init(ctx, entry::render_object_table, 2);  // no built start-up makes it yet
        put_word(PLAYER_VT - 12, 0x40);
        put_word(PLAYER, PLAYER_VT);
        put_words(PLAYER + 0x40, {PLAYER_VT, PLAYER_ID, 0});
        id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::shared);
        // The vehicles' class table: the queries these routines ask.
        for (u32 s = 0; s < 0x300; s += 4) put_word(VT + s, FN_ZERO);
        put_word(VT - 12, walker::MODEL_AT);
        put_word(VT - 16, walker::REPLICATED_AT);
        const std::pair<VOff, u32> slots[] = {{controllable::vslot::controller_id, FN_CONTROLLER},
                                              {VELOCITY_QUERY, FN_VELOCITY},
                                              {controllable::vslot::position, FN_POSITION},
                                              {controllable::vslot::rotation, FN_ROTATION},
                                              {NOTIFY, FN_NOTIFY}};
        for (const auto& [s, fn] : slots) put_word(VT + s.bytes, fn);
        register_double(FN_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_CONTROLLER, [](CpuContext& c, u32) { c.v0() = get(c.a0(), controllable::controller_id); });
        register_double(FN_VELOCITY, [](CpuContext& c, u32) {
            note("velocity");
            vec3_put(c.a1(), Vec3{1.0f, 2.0f, 3.0f});
        });
        register_double(FN_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(FN_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        register_double(FN_NOTIFY, [](CpuContext& c, u32) { note("notify " + num(controllable::id_of(c.a0()))); });
        vec3_put(POS, Vec3{4.0f, 5.0f, 6.0f});
        mat3_put(ROT, matrix_from_euler(0.0f, 0.5f, 0.0f));
        // The occupants' class: the event hook.
        put_word(OVT - 16, 0x100);
        put_word(OVT + OCCUPANT_EVENT.bytes, FN_EVENT);
        register_double(FN_EVENT, [](CpuContext& c, u32) { note("event " + num(c.a1()) + " " + num(c.a2())); });
        // What is not built yet. A real run: controllable_notify logs once and goes on with 0 here,
        // so the vehicle's own notice is not given.
        stand_in_placeholder("controllable_notify", [](CpuContext& c, u32) { note("own notice " + num(controllable::id_of(c.a0()))); });
        object_lists_probe::start(ctx);  // the display's object lists, as the start-up makes them
        // The display view a player steering here gets, with its class table's two destructors
        // as the image holds them.
        image_table_put(entry::hud_view_vtable, {guest_entry_address(entry::hud_view_destruct),
                                                 (u32)hud_view_destruct_label::at_08B2A620});
    }
    // Vehicle i of `type` with id `id`, standing alone at the end of its chain, in the vehicle table.
    u32 vehicle_at(u32 i, u32 id, u32 type = WALKER_TYPE) {
        const u32 v = S + STRIDE * i;
        guest_fill(v, 0, walker::size);
        set(v, world_obj::vtable, VT);
        set(v + walker::REPLICATED_AT, oroot::vtable, VT);
        set(v + walker::REPLICATED_AT, oroot::id, id);
        set(v + walker::REPLICATED_AT, oroot::type_id, (u16)type);
        set(v, controllable::controller_id, OBJECT_ID_NONE);
        set(v, occupant_id, OBJECT_ID_NONE);
        set(v, cone_link_id, id);
        set(v, ring_next, id);
        id_table_insert(ctx, entry::vehicle_state_table, v, Flavour::id_vbase);
        return v;
    }
    void change(u32 v, u32 id) { gcall<entry::vehicle_set_controller>(ctx, v, id); }
    u32 item(u32 i, float mode0) {
        const u32 it = ITEMS + 0x200 * i;
        set(it, vweapon::factor_index, 2u);
        wrf(it + vweapon::factors, mode0);
        wrf(it + vweapon::factors + 8, 99.0f);
        return it;
    }
};

// ---- The controller change ------------------------------------------------------------------

TEST_F(VehicleController, OnlyAVehicleBodyTakesTheDrawnState) {
    const u32 v = vehicle_at(0, 100);
    const u32 own = gcall<entry::sim_handle_create>(ctx, 3u);
    set(v, world_obj::sim_handle, own);
    change(v, PLAYER_ID);
    EXPECT_EQ(g_log.front(), "velocity");
    const Vec3 p = vec3_at(gcall<entry::simbody_get_position>(ctx, own));
    EXPECT_NEAR(p.x, 4.0f, 1e-5f);
    EXPECT_NEAR(p.z, 6.0f, 1e-5f);
    const Mat3 r = mat3_at(gcall<entry::simbody_get_rotation>(ctx, own)), want = mat3_at(ROT);
    for (u32 k = 0; k < 9; ++k) EXPECT_NEAR(r.m[k], want.m[k], 1e-5f);
    // Another kind of body keeps its own state; the velocity is not even asked.
    const u32 w = vehicle_at(1, 101);
    const u32 other = gcall<entry::sim_handle_create>(ctx, 1u);
    set(w, world_obj::sim_handle, other);
    g_log.clear();
    change(w, PLAYER_ID);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "velocity"), 0);
    EXPECT_NEAR(vec3_at(gcall<entry::simbody_get_position>(ctx, other)).x, 0.0f, 1e-6f);
}

TEST_F(VehicleController, ListBHoldsTheOccupiedVehiclesButNeverTheGroundVehicle) {
    struct Case {
        const char* what;
        u32 type, from, to;
        bool listed_before, listed_after;
    } cases[] = {
        {"entering an empty vehicle", WALKER_TYPE, OBJECT_ID_NONE, PLAYER_ID, false, true},
        {"entering an occupied one", WALKER_TYPE, 1600, PLAYER_ID, false, false},
        {"leaving, listed", WALKER_TYPE, OBJECT_ID_NONE, OBJECT_ID_NONE, true, false},
        {"leaving, not listed", WALKER_TYPE, OBJECT_ID_NONE, OBJECT_ID_NONE, false, false},
        {"a ground vehicle entered", GROUND_TYPE, OBJECT_ID_NONE, PLAYER_ID, false, false},
        {"a ground vehicle left", GROUND_TYPE, PLAYER_ID, OBJECT_ID_NONE, true, true},
    };
    for (const Case& c : cases) {
        const u32 v = vehicle_at(0, 100, c.type);
        while (object_lists_probe::in_b(v) != 0) gcall<entry::object_list_remove_b>(ctx, v);
        if (c.listed_before) gcall<entry::object_list_add_b>(ctx, v);
        set(v, controllable::controller_id, c.from);
        g_log.clear();
        change(v, c.to);
        EXPECT_EQ(object_lists_probe::in_b(v), c.listed_after ? 1u : 0u) << c.what;
        EXPECT_TRUE(g_log.empty()) << c.what;
    }
}

TEST_F(VehicleController, ItemsFollowTheFirstTakesItsFirstModeAndTheTriggersLetGo) {
    const u32 v = vehicle_at(0, 100);
    for (u32 i = 0; i < 6; ++i) wr32(v + weapons_0 + 4 * i, item(i, 10.0f + (float)i));
    wr32(v + weapons_1, item(6, 20.0f));
    set(v, weapon_count_0, 2u);
    set(v, weapon_count_1, 1u);
    set(v, flags_b, 0xFu);
    change(v, PLAYER_ID);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(object_lists_probe::in_b(v), 1u) << "in list B once steered";
    for (u32 i = 0; i < 8; ++i)  // the listed items take the vehicle as their carrier, the others not
        EXPECT_EQ(get(ITEMS + 0x200 * i, weapon::carrier), i == 0 || i == 1 || i == 6 ? v : 0u) << i;
    EXPECT_EQ(get(ITEMS, vweapon::factor_index), 0u);
    EXPECT_EQ(get(ITEMS + 0x200, vweapon::factor_index), 2u) << "only the first item's mode";
    EXPECT_EQ(get(v, zoom_chosen), 10.0f);
    EXPECT_EQ(get(v, zoom_current), 10.0f);
    EXPECT_EQ(get(v, flags_b), 0xCu) << "both triggers released, the other bits kept";
    // No first item list: the two values stay. A count past the six slots reads no further.
    set(v, weapon_count_0, 0u);
    for (u32 i = 0; i < 6; ++i) wr32(v + weapons_1 + 4 * i, item(i, 0.0f));
    set(v, weapon_count_1, 40u);
    set(v, zoom_chosen, 3.0f);
    for (u32 i = 0; i < 8; ++i) set(ITEMS + 0x200 * i, weapon::carrier, 0u);
    g_log.clear();
    change(v, OBJECT_ID_NONE);
    EXPECT_EQ(get(v, zoom_chosen), 3.0f);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(get(ITEMS + 0x200 * i, weapon::carrier), i < 6 ? v : 0u) << i;  // the count of 40 reads six
}

TEST_F(VehicleController, AWalkerSteeredHereWalksAlongItsBodyAndDropsTheTriggerBlock) {
    entry::walker_control_move_reach.set(2.0f);
    entry::walker_display_blend.set(0.25f);
    entry::walker_display_straight_dot.set(0.9995f);
    entry::walker_probe_lift.set(2.0f);
    entry::walker_probe_reach.set(10.0f);
    const u32 w = vehicle_at(0, 100);
    const u32 body = gcall<entry::sim_handle_create>(ctx, 3u);
    set(w, world_obj::sim_handle, body);
    set(w, walker::control_bits, 0xFu);
    vec3_put(w + walker::move_vector, Vec3{0.0f, 0.0f, 0.5f});
    gcall<entry::walker_set_controller>(ctx, w, PLAYER_ID);
    ASSERT_NE(get(w, controllable::control_flags) & controllable::LOCAL_CONTROL, 0u);
    // The body took the drawn rotation (a yaw of 0.5); the walk vector points along it.
    const Vec3 m = vec3_at(w + walker::move_vector);
    EXPECT_NEAR(m.x, 2.0f * std::sin(0.5f), 1e-4f);
    EXPECT_NEAR(m.y, 0.0f, 1e-5f);
    EXPECT_NEAR(m.z, 2.0f * std::cos(0.5f), 1e-4f);
    EXPECT_NEAR(rdf(w + walker::ground_position), 4.0f, 1e-5f) << "the drawn pose follows the body";
    EXPECT_EQ(get(w, walker::control_bits), 0x4u) << "the triggers and the block let go";
    // Left: not steered here any more, so the walk vector and the block bit stay.
    set(w, walker::control_bits, 0x8u);
    gcall<entry::walker_set_controller>(ctx, w, OBJECT_ID_NONE);
    EXPECT_EQ(get(w, controllable::control_flags) & controllable::LOCAL_CONTROL, 0u);
    EXPECT_EQ(get(w, walker::control_bits), 0x8u);
    EXPECT_NEAR(vec3_at(w + walker::move_vector).x, m.x, 1e-6f);
}

// ---- The seat chain -----------------------------------------------------------------------------

TEST_F(VehicleController, TheNoticeGoesToTheSteeredMemberOfTheChainAndEveryWalkEnds) {
    struct Case {
        const char* what;
        std::vector<u32> links;  // each vehicle's next link (ids 10, 11, 12, 13)
        u32 steered;             // index of the vehicle someone steers, 9: none
        u32 host;                // the first vehicle's host id
        std::string want;
    } cases[] = {
        {"at the end of its chain", {10, 11, 12, 13}, 9, 10, "own notice 10"},
        {"mounted on a host", {11, 10, 12, 13}, 1, 77, "own notice 10"},
        {"steered itself", {11, 12, 10, 13}, 0, 10, "own notice 10"},
        {"A -> B -> A, nobody aboard", {11, 10, 12, 13}, 9, 10, "own notice 10"},
        {"A -> B steered", {11, 10, 12, 13}, 1, 10, "notify 11"},
        {"A -> B -> C steered", {11, 12, 10, 13}, 2, 10, "notify 12"},
        {"A -> B -> C -> B, a loop without A", {11, 12, 11, 13}, 9, 10, "own notice 10"},
        {"A -> a vehicle that is not there", {55, 11, 12, 13}, 9, 10, "own notice 10"},
    };
    for (const Case& c : cases) {
        for (u32 i = 0; i < 4; ++i) {
            const u32 v = vehicle_at(i, 10 + i);
            set(v, ring_next, c.links[i]);
            if (i == c.steered) set(v, controllable::controller_id, PLAYER_ID);
        }
        set(S, cone_link_id, c.host);
        g_log.clear();
        gcall<entry::vehicle_seat_chain_step>(ctx, S);
        EXPECT_EQ(g_log, std::vector<std::string>{c.want}) << c.what;
        id_table_clear(ctx, entry::vehicle_state_table);
    }
}

// ---- Events for the occupant ------------------------------------------------------------------

TEST_F(VehicleController, EventsReachAListedOccupantUnlessTheVehicleRefusesThem) {
    const u32 v = vehicle_at(0, 100);
    set(OCCUPANT, world_obj::vtable, OVT);
    set(OCCUPANT + 0x100, oroot::id, 700u);
    struct Case {
        const char* what;
        u32 flags;
        u8 gate;
        u32 occupant, a, b;
        bool listed;
        u32 result;
        std::vector<std::string> want;
    } cases[] = {
        {"refused, even with nothing to pass", 0x1, 0, 700, 0, 0, true, 0, {}},
        {"the gate lets it through", 0x1, 1, 700, 3, 4, true, 1, {"event 3 4"}},
        {"no refusal bit", 0x0, 0, 700, 3, 4, true, 1, {"event 3 4"}},
        {"an empty first word", 0x0, 0, 700, 0, 4, true, 1, {}},
        {"an empty second word", 0x0, 0, 700, 3, 0, true, 1, {}},
        {"nobody aboard", 0x0, 0, OBJECT_ID_NONE, 3, 4, true, 1, {}},
        {"an occupant not listed", 0x0, 0, 700, 3, 4, false, 1, {}},
    };
    for (const Case& c : cases) {
        if (c.listed) id_table_insert(ctx, entry::render_object_table, OCCUPANT, Flavour::id_vbase);
        else id_table_clear(ctx, entry::render_object_table);
        set(v, flags, c.flags);
        set(v, always_active, c.gate);
        set(v, occupant_id, c.occupant);
        g_log.clear();
        EXPECT_EQ(gcall<entry::vehicle_event_forward>(ctx, v, c.a, c.b), c.result) << c.what;
        EXPECT_EQ(g_log, c.want) << c.what;
    }
}
}  // namespace
}  // namespace entities_vehicle_controller_unit_test
