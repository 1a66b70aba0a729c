// The physics item (type 0x8011, registry A): a new item with its body, the rest check, the two
// messages it takes itself, the holder's link at destruction and at release, the network's
// position limits for the state message, removal while the table is walked, the saved form, and
// the contact, sticking and pose steps of a flying item.
#include <bit>
#include "tests/support/image_table.h"
#include <string>
#include <vector>

#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/rotating_object.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/physics_item.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_records.h"
#include "tests/engine/stream_fixture.h"
#include "tests/gameobjects/model/default_shape.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace physics_item_unit_test {
namespace {
using namespace pitem;

constexpr u32 S = 0x09C00000u;
// The item class's four tables, as the image lays them out, and the test's method addresses.
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400, BVT = S + 0x1600;
constexpr u32 FN = S + 0x2000;
constexpr u32 M_POSITION = FN, M_ROTATION = FN + 0x10, M_REMOVE = FN + 0x20, M_WANTED = FN + 0x30, M_VELOCITY = FN + 0x40,
              M_ZERO = FN + 0x50, M_SET_POSITION = FN + 0x60;
constexpr u32 POS = S + 0x2800, ROT = S + 0x2810, VEL = S + 0x2840, MSG = S + 0x2900, BUF = S + 0x5000, MS = S + 0x6000;
constexpr u32 ENTITY = S + 0x3000, COMPANIONS = S + 0x3400, TOUCHES = S + 0x3800;
constexpr u32 DEF = 0x1111u, KIND = 0x2222u;

std::vector<std::string> g_log;
u32 g_wanted = 0;

std::string two(const char* what, u32 a, u32 b) { return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b); }

class PhysicsItemTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_log.clear();
        g_wanted = 0;
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::item_statics_ctor>(ctx);
        stream_test::install_stream_tables();
        entry::stream_pad_byte.set(0);
        // The simulation's start-up, for real bodies.
        put_words(entry::vec3_zero, {0, 0, 0});
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_vtable(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
        image_table_put(entry::index_stack_vtable, {entry::index_pool_dtor, entry::index_pool_delete, IMAGE_INDEX_STACK_GIVE_BACK});
        index_stack_give_back_put();
        for (GuestFn init : {sim_static_init_contact_pool, sim_static_init_proxy_pools, sim_body_map_static_init, sim_link_pool_static_init,
                             sim_handle_map_static_init})
            call(init, 0, {1u, 0xFFFFu});
        // The default shape a body without a model takes, as the start-up builds it; the box
        // class's word query is not built: the test answers it.
        default_shape::box_put(ctx);
        put_word(entry::bounds_box_vtable + 8, M_ZERO);
        // A real run: entity_held_item_set logs once and goes on with 0 here. Where item_write and
        // item_read give way to the image's code at start-up, body_part_write and body_part_read are
        // not reached; else they log once and go on with 0 too.
        stand_in_placeholder("body_part_write", [](CpuContext&, u32) { g_log.push_back("body write"); });
        stand_in_placeholder("body_part_read", [](CpuContext&, u32) { g_log.push_back("body read"); });
        stand_in_placeholder("entity_held_item_set", [](CpuContext& c, u32) { g_log.push_back(two("held", c.a0() == ENTITY ? 1 : 0, c.a1())); });
        // Where each part lies, the simulation part's queries and the item's own velocity and
        // removal questions; the game object's removal operation.
        put_word(VT - 12, SIM_AT);
        put_word(VT - 16, OBJECT_AT);
        put_word(VT - 20, BODY_AT);
        put_word(VT + 0x38, M_VELOCITY);
        put_word(SVT - 12, OBJECT_AT - SIM_AT);
        for (const u32 slot : {0x10u, 0x30u}) put_word(SVT + slot, M_ZERO);
        put_word(SVT + 0x2C, M_SET_POSITION);
        put_word(SVT + 0x14, M_POSITION);
        put_word(SVT + 0x18, M_ROTATION);
        put_word(GVT + 0x08, M_REMOVE);
        put_word(GVT + VT_TAKES_RAY_QUERIES.bytes, M_ZERO);
        put_word(BVT - 12, SIM_AT - BODY_AT);
        put_word(BVT - 16, OBJECT_AT - BODY_AT);
        // The item's class tables are the image's data, whose place no rule can find (their users have
        // no known entry): stood in for, holding the test's tables.
        put_words(image_data_stand_in(entry::item_ctable), {VT, SVT, GVT, BVT});
        put_words(image_data_stand_in(entry::item_sim_ctable), {SVT, GVT});
        put_words(image_data_stand_in(entry::item_body_ctable), {BVT, SVT, GVT});
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        register_double(M_VELOCITY, [](CpuContext& c, u32) { c.v0() = VEL; });
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_SET_POSITION, [](CpuContext&, u32) { g_log.push_back("moved"); });
        register_double(M_WANTED, [](CpuContext& c, u32) { c.v0() = item_id(c.a0()) == g_wanted ? 1u : 0u; });
        // The object's removal goes as far as leaving the live items' table.
        register_double(M_REMOVE, [](CpuContext& c, u32) {
            g_log.push_back("removed " + std::to_string(get(c.a0(), oroot::id)));
            id_table_remove(c, entry::threat_table, c.a0() - OBJECT_AT, Flavour::id_vbase);
        });
        guest_fill(POS, 0, 0x100);
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        const float k[] = {1.0f, 2.0f, 3.0f, 0.25f, 0.5f, 0.75f, 0.125f, 9.0f, 16.0f};
        const GuestVar<float>* vars[] = {&entry::item_proximity_start, &entry::item_arm_time_start, &entry::item_life_start,
                                         &entry::item_body_a_start,    &entry::item_body_b_start,   &entry::item_rest_speed_sq,
                                         &entry::item_sticky_reach,    &entry::item_pose_first,     &entry::item_pose_period};
        for (u32 i = 0; i < 9; ++i) vars[i]->set(k[i]);
        entry::simbody_restitution_max.set(1.0f);
        entry::simbody_velocity_k.set(1.0f);
        entry::sim_world_step_scale.set(1.0f);
    }
    void TearDown() override {
        gcall<entry::item_statics_dtor>(ctx);
        gcall<entry::shape_lookup_static_init_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    u32 make(u32 id = 5000) {
        const u32 item = gcall<entry::cxx_operator_new>(ctx, SIZE);
        gcall<entry::item_ctor>(ctx, item, DEF, KIND, id);
        return item;
    }
    u32 handle(u32 item) { return get(item_sim_part(item), simo::handle); }
    u32 body(u32 item) { return simbody_ops::body_of(handle(item)); }
    bool flag(u32 item, u32 bit) { return (get(body(item), simbody::flags) & (1u << bit)) != 0; }
    u32 message(u16 kind, u32 size = 0, u32 payload = 0) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::payload, payload);
        set(MSG, netmsg::size, size);
        return MSG;
    }
    void in_entity_table(u32 id) {
        // An entity as the entity table finds it: its root 16 bytes on, named by the table word.
        guest_fill(ENTITY, 0, 0x100);
        put_word(ENTITY, ENTITY + 0x80);
        put_word(ENTITY + 0x80 - 16, 0x40);
        set(ENTITY + 0x40, oroot::id, id);
        if (get(entry::entity_id_table, idtab::size) == 0) id_table_init(ctx, entry::entity_id_table, 2);
        id_table_insert(ctx, entry::entity_id_table, ENTITY, Flavour::id_vbase);
    }
};

// The item's tables are the image's: on an image where no rule found one, the constructor stops
// at the part it would hand it to (the simulation part, the rotating part, then the item's own
// part and tables), naming it, and the destructor, which stores the class's tables first, stops
// before it takes the item out of the live items' table.
TEST_F(PhysicsItemTest, WithoutOneOfTheImagesTablesConstructionAndDestructionStopNamingIt) {
    const struct {
        const ImageData& table;
        const char* name;
    } cases[] = {{entry::item_sim_ctable, "item_sim_ctable"}, {entry::item_body_ctable, "item_body_ctable"}, {entry::item_ctable, "item_ctable"}};
    const std::string tail = " is used, but where the game image keeps it is not known";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image_data_unplace(c.table);
        EXPECT_EQ(fatal_message_of([&] { make(); }), std::string("image data: ") + c.name + tail);
        image_data_stand_in(c.table);
    }
    const u32 item = make();
    image_data_unplace(entry::item_ctable);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::item_dtor>(ctx, item); }), "image data: item_ctable" + tail);
    EXPECT_EQ(id_table_find(entry::threat_table, 5000, true, Flavour::id_vbase), item);
    image_data_stand_in(entry::item_ctable);
}

TEST_F(PhysicsItemTest, ANewItemHasItsStartFieldsAndAnItemBody) {
    put_words(entry::vec3_zero, {std::bit_cast<u32>(1.5f), std::bit_cast<u32>(2.5f), std::bit_cast<u32>(3.5f)});
    const u32 item = make();
    EXPECT_EQ(get(item_object_part(item), oroot::type_id), TYPE_ID);
    EXPECT_EQ(get(item, holder), OBJECT_ID_NONE);
    EXPECT_EQ(get(item, owner_team), NO_TEAM);
    EXPECT_EQ(get(item, owner_player), OBJECT_ID_NONE);
    EXPECT_EQ(get(item, definition), DEF);
    EXPECT_EQ(get(item, kind), KIND);
    EXPECT_EQ(get(item, age), 0.0f);
    EXPECT_EQ(get(item, proximity_radius), 1.0f);
    EXPECT_EQ(get(item, arm_time), 2.0f);
    EXPECT_EQ(get(item, flags), 0u);
    for (const u32 at : {PREV_POSITION, VELOCITY, PREV_VELOCITY, ACCELERATION, SPIN}) EXPECT_EQ(rdf(item + at + 8), 3.5f) << at;
    const u32 sim = item_sim_part(item);
    EXPECT_EQ(get(sim, simo::health), 3.0f);
    EXPECT_EQ(get(sim, simo::flags) & simo::OLD_STATE, simo::OLD_STATE);
    EXPECT_EQ(get(sim, simo::state) & simo::STATE_MESSAGE, simo::STATE_MESSAGE);
    EXPECT_EQ(item_thrower(item), OBJECT_ID_NONE);
    ASSERT_NE(handle(item), 0u);
    const u32 b = body(item);
    EXPECT_EQ(gcall<entry::simbody_get_u16_324>(ctx, handle(item)) & 0x8000u, 0x8000u);
    EXPECT_FALSE(flag(item, 22));
    EXPECT_FALSE(flag(item, 23));
    for (const u32 bit : {8u, 14u, 15u}) EXPECT_TRUE(flag(item, bit)) << bit;
    EXPECT_EQ(get(b, simbody::category_mask), 8u);
    EXPECT_EQ(get(b, simbody::accept_mask), 0xFFFFFFF5u);
    EXPECT_EQ(get(b, simbody::touch_tag), 5000u);
    EXPECT_EQ(get(b, simbody::restitution), 0.25f);
    EXPECT_EQ(get(b, simbody::friction), 0.5f);
    EXPECT_EQ(id_table_find(entry::threat_table, 5000, true, Flavour::id_vbase), item);
    gcall<entry::item_delete>(ctx, item);
    EXPECT_EQ(id_table_find(entry::threat_table, 5000, true, Flavour::id_vbase), 0u);
}

TEST_F(PhysicsItemTest, TheRestCheckSwitchesASlowBodyOffOnceAndHoldsASticker) {
    const u32 item = make();
    const u32 h = handle(item), b = body(item), sim = item_sim_part(item);
    auto set_velocity = [&](float z) {
        put_words(VEL, {0, 0, std::bit_cast<u32>(z)});
        gcall<entry::simbody_set_velocity>(ctx, h, VEL);
    };
    // The contact trigger armed: not even the velocity changes.
    set(item, flags, CONTACT_TRIGGER | STICKY);
    simbody_ops::flag_put(b, simbody::FlagBit(25), true);
    set_velocity(4.0f);
    const u32 before = rd32(gcall<entry::simbody_get_velocity>(ctx, h) + 8);
    gcall<entry::item_rest_check>(ctx, item);
    EXPECT_EQ(rd32(gcall<entry::simbody_get_velocity>(ctx, h) + 8), before);
    EXPECT_EQ(get(item, flags), CONTACT_TRIGGER | STICKY);
    EXPECT_EQ(get(sim, simo::flags) & simo::BODY_OFF, 0u);

    // Slow and without contacts: the body goes off once and the item is at rest.
    set(item, flags, STICKY);
    gcall<entry::item_rest_check>(ctx, item);
    EXPECT_EQ(get(item, flags), STICKY | AT_REST);
    EXPECT_NE(get(sim, simo::flags) & simo::BODY_OFF, 0u);
    EXPECT_TRUE(gcall<entry::simbody_is_disabled>(ctx, h) != 0);
    EXPECT_EQ(get(h, simhandle::motion_type), MOTION_STUCK);

    // A second check leaves the flag word alone but still holds the sticking item.
    gcall<entry::simbody_set_motion_type>(ctx, h, 2u);
    set(sim, simo::flags, simo::OLD_STATE);
    gcall<entry::item_rest_check>(ctx, item);
    EXPECT_EQ(get(sim, simo::flags), simo::OLD_STATE);
    EXPECT_EQ(get(h, simhandle::motion_type), MOTION_STUCK);
    gcall<entry::item_delete>(ctx, item);
}

TEST_F(PhysicsItemTest, MessagesDetonateOrRemoveAndTheHolderLetsGoAtDestruction) {
    const u32 item = make();
    EXPECT_EQ(gcall<entry::item_handle_message>(ctx, item, message(0x808B)), 1u);
    EXPECT_EQ(gcall<entry::item_handle_message>(ctx, item, message(0x8046)), 1u);
    // The blast of an item without a definition or a radius only takes it out of play.
    EXPECT_EQ(g_log, (std::vector<std::string>{"removed 5000", "removed 5000"}));

    // A held item tells its holder at destruction; a free one touches nobody.
    in_entity_table(77);
    for (const bool held : {true, false}) {
        g_log.clear();
        const u32 o = make(5001);
        set(o, holder, 77u);
        set(o, flags, held ? HELD : 0u);
        gcall<entry::item_delete>(ctx, o);
        EXPECT_EQ(g_log, held ? std::vector<std::string>{two("held", 1, 999)} : std::vector<std::string>{}) << held;
    }
    gcall<entry::item_delete>(ctx, item);
    id_table_destroy(ctx, entry::entity_id_table);
}

TEST_F(PhysicsItemTest, ReleaseEndsTheHoldOnlyForTheHolder) {
    in_entity_table(77);
    const u32 item = make();
    set(item, holder, 77u);
    set(item, flags, HELD);
    gcall<entry::item_release>(ctx, item, 78u);
    EXPECT_EQ(get(item, holder), 77u);
    EXPECT_TRUE(g_log.empty());
    gcall<entry::item_release>(ctx, item, 77u);
    EXPECT_EQ(get(item, holder), OBJECT_ID_NONE);
    EXPECT_EQ(get(item, flags), HELD);
    EXPECT_EQ(g_log, (std::vector<std::string>{two("held", 1, 999)}));
    gcall<entry::item_delete>(ctx, item);
    id_table_destroy(ctx, entry::entity_id_table);
}

TEST_F(PhysicsItemTest, TheServerSetsOffAnItemBeyondThePositionLimits) {
    // The limits are the network layer's position widths: 2^7, 2^6 and 2^8 on x, y and z.
    const u32 quant = S + 0x7000;
    entry::net_sign_width.set(1u);
    put_words(quant, {7, 6, 8, 4});
    ASSERT_EQ(gcall<entry::net_id_layout_set>(ctx, quant), 1u);
    const u32 item = make();
    struct Case {
        u32 axis;
        float value;
        bool host, detonated;
    } cases[] = {{0, 128.0f, true, false}, {0, -128.5f, true, true}, {1, 65.0f, true, true},  {1, 64.0f, true, false},
                 {2, -256.0f, true, false}, {2, 300.0f, true, true}, {1, 500.0f, false, false}};
    for (const Case& c : cases) {
        g_log.clear();
        guest_fill(POS, 0, 12);
        put_float(POS + 4 * c.axis, c.value);
        entry::net_is_host.set(c.host ? 1 : 0);
        gcall<entry::item_send_state>(ctx, item);
        EXPECT_EQ(g_log, c.detonated ? std::vector<std::string>{"removed 5000"} : std::vector<std::string>{}) << c.axis << " " << c.value;
    }
    entry::net_is_host.set(0);
    gcall<entry::item_delete>(ctx, item);
}

// The removal predicate sits at a slot of the item's table that only the image gives: until it
// is known the walk stops there, naming it. With the slot the test's table puts it in, removal
// during the walk only marks the node.
TEST_F(PhysicsItemTest, RemovalDuringTheTableWalkOnlyMarksTheNode) {
    const u32 a = make(5000), b = make(5001);
    g_wanted = 5001;
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::item_remove_matching>(ctx); }),
              "constant: item_removal_wanted_slot is read, but its value in the game image is not known yet");
    EXPECT_TRUE(g_log.empty());
    set(entry::threat_table, idtab::walks, 0u);  // the stopped walk never let go of the table
    entry::item_removal_wanted_slot.set(0x70);
    put_word(VT + entry::item_removal_wanted_slot.get(), M_WANTED);
    gcall<entry::item_remove_matching>(ctx);
    EXPECT_EQ(g_log, (std::vector<std::string>{"removed 5001"}));
    EXPECT_EQ(get(entry::threat_table, idtab::count), 1u) << "the marked node went when the walk ended";
    EXPECT_EQ(get(entry::threat_table, idtab::walks), 0u);
    EXPECT_EQ(id_table_find(entry::threat_table, 5000, true, Flavour::id_vbase), a);
    gcall<entry::item_delete>(ctx, b);
    gcall<entry::item_delete>(ctx, a);
}

TEST_F(PhysicsItemTest, TheSavedFormStartsWithVersion0AndAnyVersionReadsBack) {
    const u32 item = make();
    stream_test::make_memstream(MS, BUF, 0x400);
    gcall<entry::item_write>(ctx, item, MS);
    EXPECT_EQ(rd32(BUF), 0u);
    wr32(BUF, 7);
    stream_test::make_memstream(MS, BUF, 0x400);
    gcall<entry::item_read>(ctx, item, MS);
    // The rotating part's record goes between the version and the replicated part's.
    ASSERT_GE(g_log.size(), 2u);
    EXPECT_EQ(g_log[0], "body write");
    EXPECT_EQ(g_log[1], "body read");
    gcall<entry::item_delete>(ctx, item);
}

TEST_F(PhysicsItemTest, ContactsSkipTheThrowerAndWhatItRidesEvenInALinkCycle) {
    const u32 item = make();
    set(item_body_part(item), rot::linked, 40u);
    // Two companions that name each other: the thrower's (40) and its vehicle's (41).
    gcall<entry::vehicle_companion_static_init_ctor>(ctx);
    for (u32 i = 0; i < 2; ++i) {
        const u32 c = COMPANIONS + 0x100 * i, t = c + 0xC0;
        guest_fill(c, 0, 0x100);
        put_word(c, t);
        put_word(t - 12, 0x20);
        put_word(t - 16, 0x80);
        set(c + 0x80, oroot::id, 40u + i);
        set(c + 0x20, simo::partner, 41u - i);
        id_table_insert(ctx, entry::vehicle_table, c, Flavour::id_vbase);
    }
    auto touching = [&](std::initializer_list<u32> ids) {
        u32 prev = 0, i = 0;
        for (const u32 id : ids) {
            const u32 t = TOUCHES + 16 * i++;
            put_words(t, {0, id, 0});
            if (prev != 0) put_word(prev + 8, t);
            else set(body(item), simbody::body_touches, t);
            prev = t;
        }
    };
    touching({40, 41, 42});
    EXPECT_EQ(gcall<entry::item_contact_object>(ctx, item), TOUCHES + 32);
    touching({41, 40});
    EXPECT_EQ(gcall<entry::item_contact_object>(ctx, item), 0u);
    // A stuck item takes no contacts.
    touching({42});
    gcall<entry::simbody_set_motion_type>(ctx, handle(item), MOTION_STUCK);
    EXPECT_EQ(gcall<entry::item_contact_object>(ctx, item), 0u);
    set(body(item), simbody::body_touches, 0u);
    gcall<entry::vehicle_companion_static_init_dtor>(ctx);
    gcall<entry::item_delete>(ctx, item);
}

TEST_F(PhysicsItemTest, AStillItemNeverSticksAndOneAimedAtItsThrowerFindsNothing) {
    const u32 item = make();
    set(item, flags, STICKY);
    entry::game_delta.set(0.1f);
    gcall<entry::item_surface_check>(ctx, item);
    EXPECT_EQ(get(item, surface_state), SURFACE_UNCHECKED) << "speed 0";
    put_words(VEL, {std::bit_cast<u32>(3.0f), 0, 0});
    set(item_body_part(item), rot::linked, 40u);
    set(item, holder, 40u);
    gcall<entry::item_surface_check>(ctx, item);
    EXPECT_EQ(get(item, surface_state), SURFACE_NONE);
    EXPECT_EQ(get(item, flags), STICKY);
    EXPECT_EQ(get(item, pose_record), 0u);
    gcall<entry::item_delete>(ctx, item);
}

TEST_F(PhysicsItemTest, AStuckItemReportsItsPoseOncePerPeriod) {
    const u32 item = make();
    entry::item_pose_first.set(0.0f);
    entry::item_pose_period.set(0.5f);
    entry::game_delta.set(0.2f);
    GuestFrame frame(ctx, 48);
    put_words(frame.at(0), {0, 0, 0});
    for (u32 i = 0; i < 9; ++i) put_float(frame.at(12) + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    gcall<entry::item_stick>(ctx, item, 600u, frame.at(0), frame.at(12), 3u);
    const u32 rec = get(item, pose_record);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(get(rec, stickpose::target), 600u);
    EXPECT_EQ(get(rec, stickpose::part), 3u);
    std::vector<float> timers;
    for (u32 i = 0; i < 3; ++i) {
        gcall<entry::item_send_pose>(ctx, item);
        timers.push_back(get(rec, stickpose::report_timer));
    }
    EXPECT_FLOAT_EQ(timers[0], 0.2f);
    EXPECT_FLOAT_EQ(timers[1], 0.4f);
    EXPECT_EQ(timers[2], 0.0f) << "the report goes out on the third frame";
    gcall<entry::item_delete>(ctx, item);
}

TEST_F(PhysicsItemTest, TheStateRecordCarriesTheModelKeysAsTheReceiversReadThem) {
    const u32 item = make();
    const u32 sim = item_sim_part(item), rec = S + 0x4000;
    set(item_body_part(item), rot::linked, 40u);
    set(item, surface_state, SURFACE_STUCK);
    put_words(item + VELOCITY, {std::bit_cast<u32>(1.0f), std::bit_cast<u32>(2.0f), std::bit_cast<u32>(3.0f)});
    struct Case {
        u32 first_key, second_key, expect_32, expect_40;
    } cases[] = {{0x51u, 0x61u, 0x51u, 0x71u}, {0u, 0x61u, 0x50u, 0x71u}, {0x51u, 0u, 0x51u, 0u}};
    for (const Case& c : cases) {
        guest_fill(rec, 0xEE, itemstate::size);
        put_word(sim + 12, 0x50u);  // the word before the first key
        put_word(sim + 16, c.first_key);
        put_word(sim + 20, c.second_key);
        put_word(sim + 28, 0x71u);  // the second key's parameter word
        gcall<entry::item_state_write>(ctx, rec, item);
        EXPECT_EQ(rd32(rec + 32), c.expect_32) << c.first_key << " " << c.second_key;
        EXPECT_EQ(rd32(rec + 40), c.expect_40) << c.first_key << " " << c.second_key;
    }
    EXPECT_EQ(rdf(rec + itemstate::VELOCITY + 8), 3.0f);
    EXPECT_EQ(get(rec, itemstate::type_id), TYPE_ID);
    EXPECT_EQ(get(rec, itemstate::definition), DEF);
    EXPECT_EQ(get(rec, itemstate::owner), 40u);
    EXPECT_EQ(get(rec, itemstate::surface_state), SURFACE_STUCK);
    EXPECT_EQ(rdf(rec + 16), 0.0f) << "the position";
    gcall<entry::item_delete>(ctx, item);
}

TEST_F(PhysicsItemTest, TheStateSchemaIsTheSumOfItsEighteenDescriptors) {
    entry::netschema_type_scale_vehicle.set(0.25f);
    entry::netschema_type_scale_other.set(0.5f);
    entry::netschema_common_scale_value.set(0.125f);
    entry::schema_level_bits.set(0x0107u);
    entry::schema_level_min.set(-1.0f);
    entry::schema_level_max.set(9.0f);
    entry::schema_level_threshold.set(0.0f);
    entry::item_state_velocity_threshold.set(0.5f);
    if (get(entry::net_schema_registry, idtab::buckets) == 0) gcall<entry::net_replication_globals_ctor>(ctx);
    const u32 size = gcall<entry::item_state_schema_build>(ctx, 0x1006Cu, 0x18011u);
    const u32 s = gcall<entry::schema_registry_find>(ctx, (108u << 16) | TYPE_ID);
    ASSERT_NE(s, 0u);
    ASSERT_EQ(get(s, netschema::count), itemstate::FIELD_COUNT);
    EXPECT_EQ(get(s, netschema::state_size), itemstate::size);
    GuestFrame frame(ctx, 8);
    u32 bytes = 0, bits = 0;
    for (u32 i = 0; i < itemstate::FIELD_COUNT; ++i) {
        gcall<entry::netschema_field_size>(ctx, get(s, netschema::descriptors) + netfield::record_size * i, frame.at(0), frame.at(4));
        bytes += rd32(frame.at(0));
        bits += rd32(frame.at(4));
    }
    EXPECT_EQ(size, bytes + (bits + 7) / 8);
    const u32 last = get(s, netschema::descriptors) + netfield::record_size * 17;
    EXPECT_EQ(get(last, netfield::offset), itemstate::surface_state.offset);
    EXPECT_EQ(get(last, netfield::kind), 13u);
}

TEST_F(PhysicsItemTest, AnItemThrownByAnythingButASoldierKeepsItsPlace) {
    const u32 item = make(), other = make(5001);
    gcall<entry::item_spawn_aim>(ctx, item, 0u);
    gcall<entry::item_spawn_aim>(ctx, item, other);  // an item, not a soldier
    EXPECT_TRUE(g_log.empty());
    gcall<entry::item_delete>(ctx, other);
    gcall<entry::item_delete>(ctx, item);
}

// The file's statics on a fresh start-up (every unknown constant of the image still marked):
// they register the type record and make the live items' table, and read no constant of the
// image while doing so; at exit the table's buckets go back.
class ItemStaticsTest : public ModelObjectFixture {};
TEST_F(ItemStaticsTest, TheStaticsRegisterTheTypeAndMakeTheTableOnly) {
    gcall<entry::item_statics_ctor>(ctx);
    EXPECT_EQ(get(entry::item_type_record, typerec::type_id), TYPE_ID);
    EXPECT_EQ(get(entry::item_type_record, typerec::descriptor), u32{entry::item_datum});
    EXPECT_EQ(get(entry::item_type_record, typerec::a_create), 0u);
    EXPECT_EQ(get(entry::item_type_record, typerec::a_schema), guest_entry_address(entry::item_state_schema_build));
    EXPECT_EQ(get(entry::threat_table, idtab::size), 4u);
    EXPECT_NE(get(entry::threat_table, idtab::buckets), 0u);
    EXPECT_EQ(get(entry::threat_table, idtab::count), 0u);
    gcall<entry::item_statics_dtor>(ctx);
    EXPECT_EQ(get(entry::threat_table, idtab::count), 0u);
}

}  // namespace
}  // namespace physics_item_unit_test
