// The carryable item's deciding side on its real logic-side bases: construction and the events
// it raises, its 104-byte state record and schema, the team-model test, who may carry it, the
// pick-up by reach, carrying, the drop with its return time, the return, and where it comes to
// rest; and the reach test between two participants.
#include <map>
#include <string>
#include <vector>

#include "game/events/entries.h"
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/entities/starfighter/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/node_graph.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/carryable/carryable_sim.h"
#include "game/replicated/carryable/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_records.h"
#include "tests/flow/registry_file.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/math/node_graph_fixture.h"
#include "tests/support/announcement_capture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_carryable_sim_unit_test {
namespace {
using namespace carry_sim;

constexpr u32 S = 0x09C40000u;
// The item's tables (own, simulation part, game object); the units'; a region class's.
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400, UVT = S + 0x1600, USVT = S + 0x1800, UGVT = S + 0x1A00,
              RVT = S + 0x1C00, PVT = S + 0x1E00;
constexpr u32 FN = S + 0x2000, M_NOOP = FN, M_ITEM_POS = FN + 0x10, M_ROT = FN + 0x20, M_ACTIVE = FN + 0x30, M_UNIT_POS = FN + 0x40,
              M_LISTEN = FN + 0x50, M_REMOVE = FN + 0x60, M_REGION = FN + 0x70,
              M_OWNER_HOOK = FN + 0x80, M_NODE_HEARS = FN + 0x90;
constexpr u32 ITEM_POS = S + 0x2800, ROT = S + 0x2840, LISTENER = S + 0x2900, SCHEMA = S + 0x2A00;
constexpr u32 UNITS = S + 0x4000, UNIT_SPAN = 0x200, REGIONS = S + 0x8000, RECORDS = S + 0x9000;
// Logic nodes of a test class that the units' notices reach, and their class table.
constexpr u32 NODES = S + 0xB000, NODE_SPAN = 0x40, NVT = S + 0xB800;
// A unit: its own part, its simulation part, its game object; beyond them where the test keeps
// its position and whether it is active.
constexpr u32 U_SIM = 0x140, U_OBJ = U_SIM + simo::size, U_POS = 0x1D0, U_ACTIVE = 0x1E0;
constexpr u32 ITEM_ID = 7000, OWNER = 5000;
constexpr u32 KEY_TAKEN = 0x219E11E5u, KEY_LOST = 144230186u, KEY_DROPPED = 0x6B6CD432u;
constexpr u32 CLASS_TYPE = 0x5A5A0002u, CLASS_CARRIES = 0x100, CLASS_NOT = 0x101, CLASS_FLAG = 0xDD7C3C54u;

struct Event {
    u32 kind, id;
    bool operator==(const Event&) const = default;
};
struct Announce {
    u32 a, b, id, side;
    bool operator==(const Announce&) const = default;
};
std::vector<Event> g_events;
std::vector<Announce> g_announce;
std::vector<std::pair<u32, u32>> g_notified;  // (the node told, the word its notice carries)
u32 g_removed = 0;
std::map<u32, u32> g_region_answer;          // region -> point test answer

u32 unit_at(u32 i) { return UNITS + i * UNIT_SPAN; }

class CarryableSim : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_events.clear();
        g_announce.clear();
        g_notified.clear();
        g_region_answer.clear();
        g_removed = 0;
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::commander_static_init_ctor>(ctx);
        gcall<entry::carryable_sim_static_init_ctor>(ctx);
        // The companions' and the region boxes' tables as their files' statics make them.
        gcall<entry::soldier_companion_statics_ctor>(ctx);
        gcall<entry::flyer_companion_type_init_ctor>(ctx);
        gcall<entry::vehicle_companion_static_init_ctor>(ctx);
        gcall<entry::region_box_file_statics_ctor>(ctx);
        for (const u32 t : {u32{entry::entity_id_table}, u32{entry::region_category2_table}}) id_table_init(ctx, t, 2);
        // The listeners hear every event through the built dispatcher: the image's command
        // table sends each kind to a code address of the test's.
        register_double(M_LISTEN, [](CpuContext& c, u32) { g_events.push_back({rd32(c.a1()), rd32(c.a1() + 4)}); });
        {
            u32 words[17];
            for (u32& w : words) w = M_LISTEN;
            image_table_put(entry::commander_command_table, words, 17);
        }
        guest_fill(LISTENER, 0, 32);
        set(LISTENER, oroot::id, 1u);
        id_table_insert(ctx, entry::commander_registry, LISTENER, Flavour::game);
        // The image's team mask lets every team bit through.
        image_table_put(entry::team_mask.addr, {0xFu});
        // The announcements arrive at a replicated object of the test, through the real sender.
        announcement_capture::open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        announcement_capture::g_also = [](const announcement_capture::Heard& h) {
            g_announce.push_back({h.sound0, h.sound1, h.subject, h.filter});
        };
        // A unit's logic node notes the kind-0x8093 notice its unit is handed.
        put_word(NVT + msg_receiver::ON_MESSAGE.bytes, M_NODE_HEARS);
        register_double(M_NODE_HEARS, [](CpuContext& c, u32) {
            const u32 m = c.a1();
            if (get(m, netmsg::kind) == 0x8093u && get(m, netmsg::size) == 4u) g_notified.push_back({c.a0(), rd32(get(m, netmsg::payload))});
            c.v0() = 1;
        });
        // The item's tables as the image lays them out.
        put_word(VT - 12, SIM_AT);
        put_word(VT - 16, OBJECT_AT);
        put_word(VT + 0x68, M_NOOP);  // the body maker
        put_word(SVT - 12, OBJECT_AT - SIM_AT);
        for (const u32 slot : {0x10u, 0x2Cu, 0x30u}) put_word(SVT + slot, M_NOOP);
        put_word(SVT + 0x14, M_ITEM_POS);
        put_word(SVT + 0x18, M_ROT);
        put_word(GVT + 0x08, M_REMOVE);
        put_word(GVT + 0x3C, M_ACTIVE);
        put_words(image_data_stand_in(entry::carryable_sim_ctable), {VT, SVT, GVT});
        put_words(image_data_stand_in(entry::carryable_sim_vtt), {VT, SVT, GVT});
        put_words(image_data_stand_in(entry::carryable_sim_sim_ctable), {SVT, GVT});
        // The units' tables: a companion's two parts lie at the distances its table keeps.
        put_word(UVT - 12, U_SIM);
        put_word(UVT - 16, U_OBJ);
        put_word(USVT + 0x14, M_UNIT_POS);
        put_word(USVT + 0x18, M_ROT);
        put_word(UGVT + 0x3C, M_ACTIVE);
        put_word(RVT + 152, M_REGION);
        put_word(PVT + 0x3C, M_ACTIVE);
        // The class's other methods do nothing here.
        for (const u32 t : {VT, SVT, GVT})
            for (u32 slot = 0; slot < 0x100; slot += 4)
                if (rd32(t + slot) == 0) put_word(t + slot, M_NOOP);
        register_double(M_NOOP, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_ITEM_POS, [](CpuContext& c, u32) { c.v0() = ITEM_POS; });
        register_double(M_ROT, [](CpuContext& c, u32) { c.v0() = ROT; });
        register_double(M_UNIT_POS, [](CpuContext& c, u32) { c.v0() = c.a0() - U_SIM + U_POS; });
        // Items and participants answer active; a unit by its own word.
        register_double(M_ACTIVE, [](CpuContext& c, u32) {
            const u32 o = c.a0();
            c.v0() = o >= UNITS && o < UNITS + 16 * UNIT_SPAN ? rd32(o - U_OBJ + U_ACTIVE) : 1u;
        });
        register_double(M_REMOVE, [](CpuContext&, u32) { ++g_removed; });
        register_double(M_REGION, [](CpuContext& c, u32) { c.v0() = g_region_answer[c.a0()]; });
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_vec(ITEM_POS, 0.0f, 0.0f, 0.0f);
        put_vec(entry::vec3_zero, 0.0f, 0.0f, 0.0f);
        entry::carryable_reach_team.set(2.0f);
        entry::carryable_reach_teamless.set(3.0f);
        entry::carryable_misplaced_return_delay.set(4.0f);
        entry::carryable_drop_return_delay.set(30.0f);
        entry::carryable_drop_depth.set(0.5f);
        entry::carryable_unit_reach_sq.set(25.0f);
        entry::carryable_time_divisor.set(4.0f);
        entry::carryable_return_time_threshold.set(0.125f);
        entry::game_type.set(0);
        entry::session_game_type.set(0);
        entry::game_time.set(100.0f);
        entry::sync_time.set(50.0f);
        entry::time_scale.set(1.0f);
        entry::paused.set(0);
    }
    void TearDown() override {
        for (const u32 t : {u32{entry::entity_id_table}, u32{entry::region_category2_table}}) id_table_destroy(ctx, t);
        gcall<entry::region_box_file_statics_dtor>(ctx);
        gcall<entry::vehicle_companion_static_init_dtor>(ctx);
        gcall<entry::flyer_companion_type_init_dtor>(ctx);
        gcall<entry::soldier_companion_statics_dtor>(ctx);
        gcall<entry::carryable_sim_static_init_dtor>(ctx);
        gcall<entry::commander_static_init_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    static void put_vec(u32 at, float x, float y, float z) {
        wrf(at, x);
        wrf(at + 4, y);
        wrf(at + 8, z);
    }

    u32 item(u32 team_code = 0, u32 owner = OBJECT_ID_NONE, u32 id = ITEM_ID) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);
        guest_fill(o, 0, SIZE);
        gcall<entry::carryable_sim_ctor>(ctx, o, team_code, owner, id);
        return o;
    }
    void teamless(u32 o) { gcall<entry::object_team_set>(ctx, object_part(o), 4u); }
    void drop_item(u32 o) { gcall<entry::carryable_sim_delete>(ctx, o); }

    // A unit with a controller (999: none), a team code, alive and active, at a position.
    u32 unit(u32 i, u32 id, u32 team_code, u32 controller, float x = 0.0f) {
        const u32 u = unit_at(i);
        guest_fill(u, 0, UNIT_SPAN);
        set(u, companion::vtable, UVT);
        set(u, companion::team, team_code);
        set(u, companion::controller_id, controller);
        set(u, companion::flags, companion::ENABLED);
        set(u + U_SIM, simo::vtable, USVT);
        set(u + U_SIM, simo::health, 100.0f);
        set(u + U_SIM, simo::partner, OBJECT_ID_NONE);
        set(u + U_OBJ, oroot::vtable, UGVT);
        set(u + U_OBJ, oroot::id, id);
        wr32(u + U_ACTIVE, 1);
        put_vec(u + U_POS, x, 0.0f, 0.0f);
        return u;
    }
    void list(u32 table, u32 u) { id_table_insert(ctx, table, u, Flavour::id_vbase); }

    bool eligible(u32 o, u32 u) { return gcall<entry::carryable_carrier_eligible>(ctx, o, u) != 0; }
    void update(u32 o) { gcall<entry::carryable_sim_update>(ctx, o); }

    // The simulation's start-up (once), then a real body for the item.
    bool sim_started_ = false;
    u32 give_body(u32 o) {
        if (!sim_started_) sim_start();
        const u32 h = gcall<entry::sim_handle_create>(ctx, 2u);
        set(sim_part(o), simo::handle, h);
        return h;
    }
    void sim_start() {
        sim_started_ = true;
        put_words(entry::vec3_zero, {0, 0, 0, 0});
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_vtable(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
        image_table_put(entry::index_stack_vtable, {entry::index_pool_dtor, entry::index_pool_delete, IMAGE_INDEX_STACK_GIVE_BACK});
        index_stack_give_back_put();
        for (GuestFn init : {sim_static_init_contact_pool, sim_static_init_proxy_pools, sim_body_map_static_init,
                             sim_link_pool_static_init, sim_handle_map_static_init})
            call(init, 0, {1u, 0xFFFFu});
    }
    static bool body_flag(u32 h, simbody::FlagBit b) { return simbody::has(simbody_ops::body_of(h), b); }
};

TEST_F(CarryableSim, ANewItemAnnouncesItselfOnceAndStartsFree) {
    const u32 o = item(3, OWNER);
    EXPECT_EQ(g_events, (std::vector<Event>{{EVENT_MADE, ITEM_ID}}));
    EXPECT_EQ(get(o, carrier_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(o, carrier_side), SIDE_NONE);
    EXPECT_EQ(get(o, return_time), 0.0f);
    EXPECT_EQ(get(o, owner_id), OWNER);
    EXPECT_EQ(get(o, team_code), 3u);
    EXPECT_EQ(get(o, any_controller_may_carry), 1u);
    EXPECT_EQ(get(o, moving), 0u);
    EXPECT_EQ(get(object_part(o), oroot::type_id), TYPE_ID);
    EXPECT_EQ(id_table_find(entry::type8018_objects_by_id, ITEM_ID, true, rsim::TABLE_FLAVOUR), o);
    // Taken out while the table is walked: only marked, and freed once the walk is over.
    set(u32{entry::type8018_objects_by_id}, idtab::walks, 1u);
    drop_item(o);
    EXPECT_EQ(get(u32{entry::type8018_objects_by_id}, idtab::count), 1u) << "marked only";
    EXPECT_EQ(id_table_find(entry::type8018_objects_by_id, ITEM_ID, false, rsim::TABLE_FLAVOUR), 0u);
    set(u32{entry::type8018_objects_by_id}, idtab::walks, 0u);
    id_table_purge_deleted(ctx, entry::type8018_objects_by_id);
    EXPECT_EQ(get(u32{entry::type8018_objects_by_id}, idtab::count), 0u);
    EXPECT_EQ(g_events.size(), 1u) << "the destructor tells no one";
}

TEST_F(CarryableSim, TheStateRecordCarriesTheReturnTimeOnTheGameClockAndTheCarrier) {
    const u32 o = item();
    set(o, carrier_id, 4242u);
    const struct {
        float return_in, scale;
        u8 paused;
        float want;
    } cases[] = {
        {0.0f, 2.0f, 0, 0.0f},         // nothing pending: exactly 0
        {10.0f, 2.0f, 0, 55.0f},       // ten scaled seconds at twice the speed: five real ones
        {10.0f, 0.0f, 0, 52.5f},       // a scale of 0 takes the image's divisor
        {10.0f, 2.0f, 1, 52.5f},       // and so does a clock standing still
    };
    net_message_pool_open(1);
    const u32 m = get(u32{entry::net_msg_pool_record}, netpool::free_head);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.return_in);
        set(o, return_time, c.return_in == 0.0f ? 0.0f : entry::game_time.get() + c.return_in);
        entry::time_scale.set(c.scale);
        entry::paused.set(c.paused);
        gcall<entry::carryable_sim_send_state>(ctx, o);
        EXPECT_EQ(get(m, netmsg::kind), 108u);
        EXPECT_EQ(get(m, netmsg::size), RECORD_SIZE);
        const u32 p = get(m, netmsg::payload);
        ASSERT_NE(p, 0u);
        EXPECT_EQ(get(p, rec_return_time), c.want);
        EXPECT_EQ(get(p, rec_carrier_id), 4242u);
        EXPECT_EQ(get(p, pose::model_key), 0u) << "the pose record comes first";
    }
    net_message_pool_open(0);
    gcall<entry::carryable_sim_send_state>(ctx, o);  // no message free: nothing is sent
    drop_item(o);
}

TEST_F(CarryableSim, TheSchemaAddsTheReturnTimeAndTheCarrierAfterThePose) {
    entry::pose_health_max_limit.set(1.0f);  // the image's constants of the pose record's fields
    entry::pose_health_max_threshold.set(0.5f);
    guest_fill(SCHEMA, 0, netschema::record_size);
    gcall<entry::netschema_create>(ctx, SCHEMA, 1u, 2u, 22u, RECORD_SIZE);
    gcall<entry::carryable_sim_schema_fields>(ctx, SCHEMA);
    ASSERT_EQ(get(SCHEMA, netschema::count), 22u);
    const u32 d = get(SCHEMA, netschema::descriptors);
    const u32 time = d + 20 * netfield::record_size, carrier = time + netfield::record_size;
    EXPECT_EQ(get(time, netfield::kind), 6u);
    EXPECT_EQ(get(time, netfield::offset), 96u);
    EXPECT_EQ(get(time, netfield::send_mode), 2u);
    EXPECT_EQ(get(carrier, netfield::kind), 17u);
    EXPECT_EQ(get(carrier, netfield::offset), 100u);
    EXPECT_EQ(get(carrier, netfield::send_mode), 1u);
}

TEST_F(CarryableSim, TheTeamModelKeysAndTheirFallback) {
    const u32 o = item();
    const struct {
        u32 override_key, key, want;
    } cases[] = {{0xEC5B1EE4u, 0, 1}, {0x617D89DAu, 0, 0}, {0, 0x9EA8D745u, 1}, {0x617D89DAu, 0x9EA8D745u, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        set(sim_part(o), simo::def_override, c.override_key);
        set(sim_part(o), simo::def_key, c.key);
        EXPECT_EQ(gcall<entry::carryable_sim_has_team_model>(ctx, o), c.want) << std::hex << c.override_key << " " << c.key;
    }
    drop_item(o);
}

TEST_F(CarryableSim, WhoMayCarryTheItem) {
    const u32 o = item(1);
    enum Carried { FREE, RETURNING, CARRIED };
    const struct {
        const char* what;
        i32 game_type;
        u32 team, controller;
        u8 any;
        Carried state;
        bool want;
    } cases[] = {
        {"another team", 1, 0, 5000, 0, FREE, true},
        {"own team in game type 1", 1, 1, 5000, 1, CARRIED, false},
        {"own team in game type 2, lying", 2, 1, 5000, 1, FREE, false},
        {"own team in game type 2, waiting to go home", 2, 1, 5000, 1, RETURNING, true},
        {"own team in game type 2, carried", 2, 1, 5000, 1, CARRIED, true},
        {"own team in another game type", 3, 1, 5000, 1, FREE, true},
        {"controller above the range, any may not", 0, 0, 100000, 0, FREE, false},
        {"controller above the range, any may", 0, 0, 100000, 1, FREE, true},
        {"controller in the range, any may not", 0, 0, 5000, 0, FREE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        entry::game_type.set(c.game_type);
        set(o, any_controller_may_carry, c.any);
        set(o, carrier_id, c.state == CARRIED ? 1234u : OBJECT_ID_NONE);
        set(o, return_time, c.state == RETURNING ? 200.0f : 0.0f);
        EXPECT_EQ(eligible(o, unit(0, 1234, c.team, c.controller)), c.want);
    }
    entry::game_type.set(0);
    set(o, carrier_id, OBJECT_ID_NONE);
    u32 u = unit(0, 1234, 0, 5000);
    wr32(u + U_ACTIVE, 0);
    EXPECT_FALSE(eligible(o, u)) << "inactive";
    u = unit(0, 1234, 0, 5000);
    set(u + U_SIM, simo::health, 0.0f);
    EXPECT_FALSE(eligible(o, u)) << "dead";

    // Without a controller the companion riding on the unit decides by its class.
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_TYPE, 2);
    f.entry(CLASS_CARRIES, 1).bool_prop(CLASS_FLAG, true);
    f.entry(CLASS_NOT, 1).bool_prop(CLASS_FLAG, false);
    flow_registry::load(ctx, f);
    u = unit(0, 1234, 0, OBJECT_ID_NONE);
    EXPECT_FALSE(eligible(o, u)) << "no companion rides on it";
    const u32 rider = unit(1, 2000, 0, 5000);
    set(rider + U_SIM, simo::partner, 1234u);
    list(entry::vehicle_table, rider);
    for (const auto& [cls, want] : {std::pair{CLASS_CARRIES, true}, std::pair{CLASS_NOT, false}}) {
        set(rider, vehicle_companion::properties, flow_registry::find(ctx, CLASS_TYPE, cls));
        EXPECT_EQ(eligible(o, u), want) << cls;
        EXPECT_EQ(get(u32{entry::vehicle_table}, idtab::walks), 0u) << "the walk lets the table go";
    }
    drop_item(o);
}

TEST_F(CarryableSim, AUnitWithinReachPicksTheItemUpOnce) {
    const u32 o = item(0, OWNER);
    g_events.clear();
    // The first unit carries another item already; the second stands just beyond the reach;
    // the third exactly on it.
    // (Their ids fall in the table's buckets in this order.)
    const u32 busy = unit(0, 1100, 1, 5000), far = unit(1, 1201, 1, 5000, 2.001f), near = unit(2, 1302, 1, 5000, 2.0f);
    const u32 other = item(0, OBJECT_ID_NONE, 7001);
    set(other, carrier_id, 1100u);
    g_events.clear();
    for (const u32 u : {busy, far, near}) list(entry::member_table, u);
    list(entry::vehicle_table, near);
    // Each unit steers through a logic node of its own.
    const auto node_of = [](u32 i) { return NODES + i * NODE_SPAN; };
    for (u32 i = 0; i < 3; ++i) {
        guest_fill(node_of(i), 0, NODE_SPAN);
        set(node_of(i), msg_receiver::vtable, NVT);
        set(unit_at(i), companion::logic_node, node_of(i));
    }
    net_message_pool_open(1);
    // This machine hosts: a message for a game object reaches the object model's hook, a code
    // address of the test that notes it (the announcement that follows reuses its record).
    static std::vector<std::vector<u32>> owner_heard;
    owner_heard.clear();
    register_double(M_OWNER_HOOK, [](CpuContext& c, u32) {
        const u32 msg = c.a0();
        owner_heard.push_back({get(msg, netmsg::kind), get(msg, netmsg::route), get(msg, netmsg::id), get(msg, netmsg::size)});
        c.v0() = 1;
    });
    entry::net_is_host.set(1);
    entry::net_host_handler.set(M_OWNER_HOOK);
    image_word_put(entry::game_object_message_hook, M_OWNER_HOOK);
    set(o, return_time, 120.0f);
    update(o);
    EXPECT_EQ(get(o, carrier_id), 1302u);
    EXPECT_EQ(get(o, return_time), 0.0f) << "a pick-up ends the wait to go home";
    EXPECT_EQ(get(o, carrier_side), 1u);
    EXPECT_EQ(g_notified, (std::vector<std::pair<u32, u32>>{{node_of(2), ITEM_ID}})) << "only the carrier's node hears";
    EXPECT_EQ(g_events, (std::vector<Event>{{EVENT_PICKED_UP, 1302}})) << "the carrier is a listed companion";
    EXPECT_EQ(owner_heard, (std::vector<std::vector<u32>>{{0x8093u, OWNER, ITEM_ID, 0u}})) << "the owner hears of it";
    EXPECT_EQ(g_announce, (std::vector<Announce>{{KEY_LOST, KEY_TAKEN, ITEM_ID, 1}}));
    for (const u32 t : {u32{entry::member_table}, u32{entry::type8018_objects_by_id}}) EXPECT_EQ(get(t, idtab::walks), 0u);
    // The item has no body: its model is not a team one, so nothing else is asked of the body.
    drop_item(other);
    drop_item(o);
}

TEST_F(CarryableSim, PickUpAnnouncementsFollowTheSides) {
    const struct {
        u32 item_team, unit_team;
        std::vector<Announce> want;
    } cases[] = {
        {1, 0, {{KEY_TAKEN, KEY_LOST, ITEM_ID, 0}}},  // side 0 takes side 1's item
        {0, 1, {{KEY_LOST, KEY_TAKEN, ITEM_ID, 1}}},
        {2, 0, {}},                                 // own side: nothing
        {4, 0, {{KEY_TAKEN, KEY_LOST, ITEM_ID, 0}}},  // an item of no side: every pick-up
        {4, 4, {}},                                 // a carrier of no side is never announced
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item_team * 10 + c.unit_team);
        g_announce.clear();
        g_events.clear();
        const u32 o = item(c.item_team);
        const u32 u = unit(0, 1300, c.unit_team, 5000);
        gcall<entry::carryable_sim_attach>(ctx, o, u);
        EXPECT_EQ(g_announce, c.want);
        EXPECT_EQ(g_events, (std::vector<Event>{{EVENT_MADE, ITEM_ID}})) << "not a listed companion: no pick-up event";
        drop_item(o);
    }
}

TEST_F(CarryableSim, ACarrierThatLeavesDropsTheItemUnderItsLastPlace) {
    const u32 o = item(0);
    put_vec(ITEM_POS, 1.0f, 0.0f, 0.0f);
    const u32 h = give_body(o);
    ASSERT_NE(h, 0u);
    const u32 u = unit(0, 1300, 1, 5000, 3.0f);
    wrf(u + U_POS + 4, 10.0f);
    list(entry::member_table, u);
    gcall<entry::carryable_sim_attach>(ctx, o, u);
    EXPECT_TRUE(body_flag(h, simbody::DISABLED)) << "a plain model is carried with its body off";
    // Carried: it follows and stays.
    update(o);
    EXPECT_EQ(get(o, carrier_id), 1300u);
    // A dead carrier drops it; the body goes under the carrier by its height and the extra depth.
    const u32 ext = gcall<entry::simbody_get_sub328>(ctx, h);
    wrf(ext + 8, -1.0f);
    wrf(ext + 12, 1.0f);
    set(u + U_SIM, simo::health, 0.0f);
    g_events.clear();
    g_announce.clear();
    update(o);
    EXPECT_EQ(get(o, carrier_id), OBJECT_ID_NONE);
    EXPECT_FALSE(body_flag(h, simbody::DISABLED));
    const u32 b = simbody_ops::body_of(h);
    EXPECT_EQ(rdf(b + simbody::origin), 3.0f);
    EXPECT_EQ(rdf(b + simbody::origin + 4), 10.0f - 2.5f);
    EXPECT_EQ(get(o, return_time), 130.0f) << "the drop delay on the scaled clock";
    EXPECT_EQ(g_events, (std::vector<Event>{{EVENT_DROPPED, ITEM_ID}}));
    EXPECT_EQ(g_announce, (std::vector<Announce>{{0u, KEY_DROPPED, ITEM_ID, 0}})) << "side 1 lost it to side 0";
    EXPECT_EQ(get(o, carrier_side), SIDE_NONE);
    EXPECT_EQ(get(o, moving), 1u) << "the rest watch starts again";
    // The return: once, when the scaled clock reaches the time.
    entry::game_time.set(129.0f);
    update(o);
    EXPECT_EQ(g_removed, 0u);
    entry::game_time.set(130.0f);
    update(o);
    update(o);
    EXPECT_EQ(g_removed, 1u);
    EXPECT_EQ(get(o, return_time), 0.0f);
    // In session game type 5 a dropped item stays where it lies.
    entry::session_game_type.set(5);
    set(o, carrier_id, 1300u);
    id_table_remove(ctx, entry::member_table, u, Flavour::id_vbase);
    update(o);
    EXPECT_EQ(get(o, carrier_id), OBJECT_ID_NONE) << "the carrier left its table";
    EXPECT_EQ(get(o, return_time), 0.0f);
    drop_item(o);
}

TEST_F(CarryableSim, ACarrierWithoutATeamWhoseFlagIsClearLosesTheItemAndItGoes) {
    const u32 o = item(4);
    teamless(o);
    const u32 u = unit(0, 1300, 4, 5000);
    gcall<entry::object_team_set>(ctx, u + U_OBJ, 4u);
    list(entry::flyer_companions_by_id, u);
    gcall<entry::carryable_sim_attach>(ctx, o, u);
    update(o);
    EXPECT_EQ(get(o, carrier_id), 1300u) << "found among the flyers";
    set(u, companion::flags, 0u);
    update(o);
    EXPECT_EQ(get(o, carrier_id), OBJECT_ID_NONE);
    EXPECT_EQ(g_removed, 1u);
    drop_item(o);
}

TEST_F(CarryableSim, WhereATeamItemComesToRest) {
    register_double(graph_test::FILL_CALLBACK, graph_test::fill_double);
    graph_test::put_constants();
    put_vec(entry::vec3_zero, 0.0f, 0.0f, 0.0f);
    struct Graph : GraphFixture {
        using GraphFixture::load_graph;
    };
    Graph::load_graph(ctx, {graph_test::Node{0.0f, 0.0f, 0.0f, 40, 0, {graph_test::Link{0, 0, 1}}, 0}});
    // One region box around x = 10.
    const u32 box = REGIONS;
    guest_fill(box, 0, rbox::size);
    set(box, oroot::id, 900u);
    const float bounds[6] = {9.0f, 11.0f, -1.0f, 1.0f, -1.0f, 1.0f};
    for (u32 i = 0; i < 6; ++i) wrf(box + rbox::bounds + 4 * i, bounds[i]);
    id_table_insert(ctx, entry::region_box_table, box, Flavour::game);
    const struct {
        float x, return_before, want;
    } cases[] = {
        {1.0f, 0.0f, 0.0f},       // a good place: no return
        {10.0f, 0.0f, 104.0f},    // in the box: the short delay
        {10.0f, 102.0f, 102.0f},  // an earlier return stays
        {10.0f, 110.0f, 104.0f},  // a later one is brought forward
        {30.0f, 0.0f, 104.0f},    // off the graph
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const u32 o = item(0);
        put_vec(ITEM_POS, c.x, 0.0f, 0.0f);
        update(o);
        EXPECT_EQ(get(o, moving), 1u);
        set(o, return_time, c.return_before);
        update(o);
        EXPECT_EQ(get(o, moving), 0u);
        EXPECT_EQ(get(o, return_time), c.want);
        update(o);
        EXPECT_EQ(get(o, return_time), c.want) << "judged once per rest";
        drop_item(o);
    }
    EXPECT_EQ(get(u32{entry::region_box_table}, idtab::walks), 0u);
    // A coordinate that is not a number never counts as at rest.
    const u32 o = item(0);
    put_vec(ITEM_POS, std::nanf(""), 0.0f, 0.0f);
    update(o);
    update(o);
    EXPECT_EQ(get(o, moving), 1u);
    drop_item(o);
}

TEST_F(CarryableSim, WhereAnItemWithoutATeamComesToRest) {
    // Two regions of category 0 and one of another category, which is not asked.
    for (u32 i = 0; i < 3; ++i) {
        const u32 r = REGIONS + 0x100 * i;
        guest_fill(r, 0, 0x60);
        set(r, oroot::vtable, RVT);
        set(r, oroot::id, 800u + i);
        wr8(r + 80, i == 2 ? 1 : 0);
        id_table_insert(ctx, entry::region_category2_table, r, Flavour::game);
    }
    const struct {
        u32 a, b, c;
        float want;
    } cases[] = {{1, 1, 0, 0.0f}, {1, 0, 1, 104.0f}, {0, 1, 1, 104.0f}};
    for (const auto& c : cases) {
        g_region_answer = {{REGIONS, c.a}, {REGIONS + 0x100, c.b}, {REGIONS + 0x200, c.c}};
        const u32 o = item(4);
        teamless(o);
        put_vec(ITEM_POS, 1.0f, 2.0f, 3.0f);
        update(o);
        update(o);
        EXPECT_EQ(get(o, return_time), c.want) << c.a << c.b << c.c;
        drop_item(o);
    }
    EXPECT_EQ(get(u32{entry::region_category2_table}, idtab::walks), 0u);
}

TEST_F(CarryableSim, TheReachBetweenTwoParticipantsEntities) {
    // Two participant records, each naming an entity of the entity table.
    const u32 x = RECORDS, y = RECORDS + 0x200;
    for (const u32 r : {x, y}) {
        guest_fill(r, 0, prb::size);
        set(r, oroot::vtable, PVT);
    }
    const u32 ex = unit(0, 1100, 0, 5000, 0.0f), ey = unit(1, 1200, 0, 5000, 5.0f);
    for (const u32 e : {ex, ey}) list(entry::entity_id_table, e);
    set(x, prb::controlled, 1100u);
    set(y, prb::controlled, 1200u);
    auto in_range = [&] { return gcall<entry::carryable_unit_in_range>(ctx, 0u, x, y); };
    EXPECT_EQ(in_range(), 1u) << "exactly at the reach";
    put_vec(ey + U_POS, 5.01f, 0.0f, 0.0f);
    EXPECT_EQ(in_range(), 0u);
    put_vec(ey + U_POS, 1.0f, 0.0f, 0.0f);
    set(ey + U_SIM, simo::health, 0.0f);
    EXPECT_EQ(in_range(), 0u) << "a dead entity";
    set(ey + U_SIM, simo::health, 10.0f);
    set(y, prb::controlled, 4321u);
    EXPECT_EQ(in_range(), 0u) << "no entity";
    EXPECT_EQ(gcall<entry::carryable_unit_in_range>(ctx, 0u, x, 0u), 0u) << "no participant";
}

}  // namespace
}  // namespace replicated_carryable_sim_unit_test
