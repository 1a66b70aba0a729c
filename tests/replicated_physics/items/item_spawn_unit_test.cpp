// The item spawn: the empty pickup kind makes nothing, the guided kind's acceleration reaches
// its target, the start point follows the owner's kind and motion, the launch speed counts the
// inherited velocity (a definition overrides the replay default), and the definition's values
// and the owner's team reach the new item.
#include <bit>
#include <cmath>

#include "game/objects/entries.h"
#include "game/objects/teamed_base.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/rules/entries.h"
#include "tests/replicated_physics/items/item_spawn_fixture.h"
#include "tests/support/net_resend.h"

namespace item_spawn_unit_test {
namespace {
using namespace item_test;
using namespace pitem;

constexpr u32 POS = S + 0x3000, LAUNCH = S + 0x3010;
constexpr u32 DEF = 0x1111u, PLAIN = 0x2222u, GUIDED = 0xF968C3BBu, EXACT = 0x29893637u, EMPTY = 0x0033AF38u;
constexpr u32 OWNER_ID = 6000, TARGET_ID = 6001;

class ItemSpawn : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        if (get(entry::replicated_objects_by_id, idtab::size) == 0) id_table_init(ctx, entry::replicated_objects_by_id, 3);
        // The image's team mask lets every team bit through; a team change asks the network
        // layer to send the object's creation record again.
        image_table_put(entry::team_mask.addr, {0xFu});
        const std::pair<const GuestVar<float>*, float> k[] = {
            {&entry::item_spawn_arm_time_default, 2.0f}, {&entry::item_guided_aim_scale, 0.25f}, {&entry::item_guided_divisor, 0.5f},
            {&entry::item_guided_numerator, 1.0f},       {&entry::item_guided_thrust, 7.0f},     {&entry::item_spawn_fuse_default, 9.0f},
            {&entry::item_spawn_blast_default, 4.0f},    {&entry::item_spawn_proximity_default, 5.0f},
            {&entry::item_flyer_far_sq, 25.0f},          {&entry::item_flyer_lead, 0.5f},        {&entry::item_owner_lead, 0.25f}};
        for (const auto& [var, v] : k) var->set(v);
    }
    // A plain item standing in for an owner or a target, known to the replicated objects.
    u32 other(u32 id, float x, float y, float z, u16 type = TYPE_ID) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);
        gcall<entry::item_ctor>(ctx, o, DEF, PLAIN, id);
        set(item_object_part(o), oroot::type_id, type);
        put_floats(POS, {x, y, z});
        gcall<entry::simbody_set_position_plain>(ctx, handle(o), POS);
        id_table_insert(ctx, entry::replicated_objects_by_id, o, Flavour::id_vbase);
        return o;
    }
    void drop(u32 o) {
        id_table_remove(ctx, entry::replicated_objects_by_id, o, Flavour::id_vbase);
        gcall<entry::item_delete>(ctx, o);
    }
    void put_floats(u32 at, std::initializer_list<float> v) {
        u32 i = 0;
        for (const float f : v) put_float(at + 4 * i++, f);
    }
    u32 spawn(u32 kind, u32 owner = OBJECT_ID_NONE, u32 remote = 0, u32 holder_id = OBJECT_ID_NONE, u32 def = DEF) {
        return gcall<entry::item_spawn>(ctx, def, kind, u32{POS}, u32{LAUNCH}, owner, 77u, remote, holder_id, 0.5f, 0x44u);
    }
};

TEST_F(ItemSpawn, TheEmptyPickupKindMakesNothing) {
    put_floats(POS, {0, 0, 0});
    put_floats(LAUNCH, {0, 0, 0});
    EXPECT_EQ(spawn(EMPTY), 0u);
    EXPECT_EQ(count(entry::threat_table), 0u);
    EXPECT_EQ(count(entry::type8015_objects_by_id), 0u);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(ItemSpawn, AGuidedItemWhoseAimHoldsReachesItsTargetInTheFlightTime) {
    const u32 owner = other(OWNER_ID, 0, 0, 0), target = other(TARGET_ID, 11, 2, 0);
    put_floats(POS, {1, 0, 0});
    put_floats(LAUNCH, {1, 0, 0});
    const u32 item = spawn(GUIDED, OWNER_ID, 0, TARGET_ID);
    ASSERT_NE(item, 0u);
    // d = v t + A t² / 2 with t = 2 (the default flight time).
    const float t = 2.0f, d[] = {10.0f, 2.0f, 0.0f}, v[] = {1.0f, 0.0f, 0.0f};
    for (u32 i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v[i] * t + 0.5f * rdv(item + ACCELERATION, i) * t * t, d[i]) << i;
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "upright"), 0) << "a guided item keeps the rotation it has";
    gcall<entry::item_delete>(ctx, item);

    // No owner: no thrust at all.
    const u32 lone = spawn(GUIDED, OBJECT_ID_NONE, 0, TARGET_ID);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdv(lone + ACCELERATION, i), 0.0f) << i;
    gcall<entry::item_delete>(ctx, lone);
    // A flyer as target: along the owner's third column, or straight up for an owner whose team
    // has bit 1.
    set(item_object_part(target), oroot::type_id, u16{0x8004});
    for (const u32 team : {1u, 2u}) {
        gcall<entry::object_team_set>(ctx, item_object_part(owner), team);
        const u32 thrust = spawn(GUIDED, OWNER_ID, 0, TARGET_ID);
        EXPECT_EQ(rdv(thrust + ACCELERATION, 1), team == 2 ? 7.0f : 0.0f) << team;
        EXPECT_EQ(rdv(thrust + ACCELERATION, 2), team == 2 ? 0.0f : 7.0f) << team;
        gcall<entry::item_delete>(ctx, thrust);
    }
    drop(target);
    drop(owner);
}

TEST_F(ItemSpawn, TheStartPointFollowsTheOwnersKindAndMotion) {
    put_floats(VEL, {4, 0, 0});  // every owner's velocity
    put_floats(LAUNCH, {0, 0, 0});
    struct Case {
        const char* what;
        u32 kind;
        bool owner;
        u16 owner_type;
        float owner_x;
        float want_x;
    } cases[] = {
        {"no owner", PLAIN, false, TYPE_ID, 0, 1},
        {"the kind placed exactly", EXACT, true, TYPE_ID, 0, 1},
        {"led by the owner's velocity", PLAIN, true, TYPE_ID, 0, 1 + 4 * 0.25f},
        {"a flyer nearby", PLAIN, true, 0x8004, 3, 1 + 4 * 0.25f},
        {"a flyer far off: from the craft", PLAIN, true, 0x8004, 100, 100 + 4 * 0.5f},
    };
    for (const Case& c : cases) {
        const u32 owner = c.owner ? other(OWNER_ID, c.owner_x, 0, 0, c.owner_type) : 0u;
        put_floats(POS, {1, 0, 0});
        const u32 item = spawn(c.kind, c.owner ? OWNER_ID : OBJECT_ID_NONE);
        ASSERT_NE(item, 0u) << c.what;
        EXPECT_FLOAT_EQ(body_position(item, 0), c.want_x) << c.what;
        EXPECT_EQ(rdv(item + PREV_POSITION, 0), 1.0f) << c.what;
        gcall<entry::item_delete>(ctx, item);
        if (owner != 0) drop(owner);
    }
}

TEST_F(ItemSpawn, TheLaunchSpeedCountsTheInheritedVelocityUnlessTheDefinitionSaysNo) {
    const u32 owner = other(OWNER_ID, 0, 0, 0);
    put_floats(VEL, {0, 3, 0});
    put_floats(POS, {0, 0, 0});
    put_floats(LAUNCH, {4, 0, 0});
    // A replayed spawn inherits by default.
    const u32 a = spawn(PLAIN, OWNER_ID, 1);
    EXPECT_FLOAT_EQ(get(a, launch_speed), 5.0f);
    EXPECT_FLOAT_EQ(body_velocity(a, 1), 3.0f);
    EXPECT_FLOAT_EQ(rdv(a + VELOCITY, 1), 3.0f);
    EXPECT_FLOAT_EQ(rdv(a + PREV_VELOCITY, 0), 4.0f);
    gcall<entry::item_delete>(ctx, a);
    // A definition that says no decides on every machine.
    flow_registry::RegistryFile f;
    f.start(1).type(0x8B251982u, 1).entry(DEF, 1).bool_prop(0x312FA6D8u, false);
    definitions(f);
    const u32 b = spawn(PLAIN, OWNER_ID, 1);
    EXPECT_FLOAT_EQ(get(b, launch_speed), 4.0f);
    EXPECT_FLOAT_EQ(body_velocity(b, 1), 0.0f);
    gcall<entry::item_delete>(ctx, b);
    drop(owner);
}

TEST_F(ItemSpawn, TheDefinitionAndTheOwnerFillTheItem) {
    // The machine hosts: the owner is known to the network, so its team change makes its next
    // send a full one. The new item has no replica yet (its first send is a full one anyway).
    net_resend::Host host;
    host.open(ctx, TYPE_ID);
    host.watch(ctx, OWNER_ID);
    const u32 owner = other(OWNER_ID, 0, 0, 0);
    gcall<entry::object_team_set>(ctx, item_object_part(owner), 2u);
    EXPECT_TRUE(host.take(OWNER_ID));
    put_floats(POS, {0, 0, 0});
    put_floats(LAUNCH, {0, 0, 1});
    flow_registry::RegistryFile f;
    f.start(1).type(0x8B251982u, 1).entry(DEF, 6);
    f.bool_prop(0x87BA7997u, true).bool_prop(0x972243FEu, true).float_prop(0x06940745u, -1.0f).float_prop(0x95A33BE7u, 6.5f);
    f.int_prop(0x3080B8DFu, 4).bool_prop(0xC1F02951u, true);
    definitions(f);
    const u32 item = spawn(PLAIN, OWNER_ID);
    ASSERT_NE(item, 0u);
    EXPECT_EQ(get(item, flags), CONTACT_TRIGGER | STICKY);
    EXPECT_EQ(get(item_body_part(item), rot::countdown), 9.0f) << "a fuse of 0 or less takes the image's";
    EXPECT_EQ(get(item, blast_radius), 6.5f);
    EXPECT_EQ(get(item, proximity_radius), 5.0f) << "the default";
    EXPECT_EQ(get(item, child_count), 4u);
    EXPECT_EQ(get(item, arm_time), 2.0f);
    EXPECT_EQ(get(item, tag), 0x44u);
    EXPECT_EQ(get(item, spawn_scalar), 0.5f);
    EXPECT_EQ(get(item, owner_player), 77u);
    EXPECT_EQ(get(item, holder), OBJECT_ID_NONE);
    EXPECT_EQ(item_thrower(item), OWNER_ID);
    EXPECT_EQ(get(item, definition), DEF);
    EXPECT_EQ(get(item, kind), PLAIN);
    // A sticking item's body is untouchable; it never touches its owner's body.
    const u32 b = simbody_ops::body_of(handle(item));
    EXPECT_NE(get(b, simbody::flags) & (1u << 23), 0u);
    EXPECT_NE(get(b, simbody::flags) & (1u << 22), 0u);
    EXPECT_EQ(get(b, simbody::ignored_id), get(handle(owner), simhandle::body_id));
    // The owner's team (asked for as it is, unmasked), which the owner keeps, turned along the
    // launch, then the hook.
    EXPECT_EQ(get(item_object_part(item), tbase::team), 2u);
    EXPECT_FALSE(host.take(OWNER_ID));
    const std::vector<std::string> want{"placed", "turned", "after spawn"};
    EXPECT_EQ(g_log, want);
    gcall<entry::item_delete>(ctx, item);
    drop(owner);
}

}  // namespace
}  // namespace item_spawn_unit_test
