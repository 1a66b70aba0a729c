// The vehicles' receiver base: construction with its sensor set, start and stop, the class flags
// and the tuning word read from the name registry, the link to a vehicle-table object, the
// forward axis and eye point, and the suspend message's stop of the owner.
#include "game/objects/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/sides/entries.h"
#include "game/engine/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/logic/vehicle_fixture.h"

namespace logic_vehicle_receiver_base_unit_test {
namespace {
using namespace logic_test;

constexpr u32 R = V_RECV;
constexpr u32 OWNER_ID = 4242;
constexpr u32 CLASS_PROPERTY = 0x8703A534u;
constexpr u32 TUNING_KEY1 = 0x8B251982u, TUNING_KEY2 = 0xB98DAF8Eu, TUNING_ITEM = 0x06890047u;

class ReceiverBase : public VehicleFixture {
protected:
    u32 own = 0;
    void SetUp() override {
        VehicleFixture::SetUp();
        own = owner(0, OWNER_ID, {1.0f, 2.0f, 3.0f});
        gcall<entry::receiver_c_ctor>(ctx, R, own);
        vlog();
    }
    u32 set_of() const { return get(R, logic_receiver::sensor_set); }
};

TEST_F(ReceiverBase, ConstructionFillsTheBaseAndMakesTheSensorSetOnce) {
    const u32 o = owner(1, 77);
    gcall<entry::receiver_c_ctor>(ctx, v_recv(1), o);
    const u32 r = v_recv(1);
    EXPECT_EQ(get(r, msg_receiver::vtable), u32{entry::receiver_c_vtable});
    EXPECT_EQ(get(r, msg_receiver::owner_id), 77u);
    EXPECT_EQ(get(r, receiver_c::owner), o);
    EXPECT_EQ(get(r, receiver_c::side_object_id), 999u);
    EXPECT_EQ(get(r, receiver_c::linked_object_id), 999u);
    EXPECT_EQ(get(r, receiver_c::class_flags), 0u);
    const u32 s = get(r, logic_receiver::sensor_set);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(get(s, sensor_set::vtable), u32{entry::receiver_c_sensor_set_vtable});
    EXPECT_EQ(get(s, receiver_sensor_set::receiver), r);
    EXPECT_EQ(get(s, receiver_sensor_set::owner_id), 77u);
    EXPECT_EQ(get(s, receiver_c_set::enabled), 1u);
    EXPECT_EQ(get(s, receiver_c_set::spare), 0u);
    // The set-up step the set is told of takes its target record from the shared pool, emptied.
    const u32 target = get(s, receiver_c_set::alert_record);
    ASSERT_NE(target, 0u);
    EXPECT_EQ(get(target, percept::source_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(target, percept::origin), -1);
    // Told it is attached, the set made its sight, second and attacker sensors, each its own.
    for (const auto& [sensor, vt] : {std::pair{get(s, sensor_set::view), u32{entry::vehicle_sight_sensor_vtable}},
                                     {get(s, sensor_set::stimulus), u32{entry::second_sensor_vtable}},
                                     {get(s, sensor_set::notify), u32{entry::attacker_sensor_vtable}}}) {
        ASSERT_NE(sensor, 0u);
        EXPECT_EQ(rd32(sensor), vt);
        EXPECT_EQ(get(sensor, sensor::owner), s);
    }
    EXPECT_EQ(vlog(), "");
}

TEST_F(ReceiverBase, StartTakesTheSideObjectOnlyWhenTheSideHasARecord) {
    // The commanders' registry as its file's start-up builds it, holding one of side 1.
    entry::commander_colour_scale.set(1.0f);
    call_at(entry::commander_static_init_ctor.addr);
    guest_fill(V_SCRATCH, 0, 0x100);
    put_word(V_SCRATCH + 4, 555);
    put_word(V_SCRATCH + 60, 1);
    gcall<entry::commander_registry_insert>(ctx, u32{entry::commander_registry}, V_SCRATCH);
    wr32(own + 4, 3);  // team code 3: side 1
    gcall<entry::receiver_c_start>(ctx, R);
    EXPECT_EQ(get(R, receiver_c::side_object_id), 555u);
    EXPECT_NE(get(R, msg_receiver::flags) & msg_receiver::FLAG_RUNNING, 0u);
    wr32(own + 4, 2);  // side 0: no commander
    gcall<entry::receiver_c_start>(ctx, R);
    EXPECT_EQ(get(R, receiver_c::side_object_id), 555u);
}

TEST_F(ReceiverBase, StopHandsALiveOwnerTheZeroVectorOnly) {
    put_float(entry::vec3_zero, 0.0f);
    struct Case {
        bool removed, clearing;
        size_t moves;
    } cases[] = {{false, false, 1}, {true, false, 0}, {false, true, 0}};
    for (const Case& c : cases) {
        g_world.moves.clear();
        removed(own, c.removed);
        entry::objmgr_clearing.set(c.clearing ? 1 : 0);
        set(R, msg_receiver::flags, get(R, msg_receiver::flags) | msg_receiver::FLAG_RUNNING);
        gcall<entry::receiver_c_stop>(ctx, R);
        EXPECT_EQ(g_world.moves.size(), c.moves) << c.removed << c.clearing;
        EXPECT_EQ(get(R, msg_receiver::flags) & msg_receiver::FLAG_RUNNING, 0u);
    }
}

TEST_F(ReceiverBase, ClassFlagsComeFromTheDefinitionAndAccumulate) {
    const struct {
        u32 hash, bit;
    } cases[] = {{0x042E0AF2u, 0x10000u}, {0x061FBB3Bu, 0x20000u},  {0xE9CC81F1u, 0x40000u}, {0xBFBE8F75u, 0x80000u},
                 {0x06879507u, 0x100000u}, {0x0495E4BEu, 0x200000u}, {0x12345678u, 0u}};
    flow_registry::RegistryFile file;
    file.start(1).type(0x1111u, 7);
    for (u32 i = 0; i < 7; ++i) file.entry(0x100u + i, 1).int_prop(CLASS_PROPERTY, cases[i].hash);
    flow_registry::load(ctx, file);
    u32 want = 0;
    for (u32 i = 0; i < 7; ++i) {
        const u32 table = flow_registry::find(ctx, 0x1111u, 0x100u + i);
        ASSERT_NE(table, 0u);
        set(R, receiver_c::class_flags, 0u);
        gcall<entry::receiver_c_load>(ctx, R, table);
        EXPECT_EQ(get(R, receiver_c::class_flags), cases[i].bit) << i;
        EXPECT_EQ(vlog(), "set load " + std::to_string(table));
    }
    set(R, receiver_c::class_flags, 0u);
    for (u32 i = 0; i < 7; ++i) {
        gcall<entry::receiver_c_load>(ctx, R, flow_registry::find(ctx, 0x1111u, 0x100u + i));
        want |= cases[i].bit;
    }
    EXPECT_EQ(get(R, receiver_c::class_flags), want);
}

TEST_F(ReceiverBase, TuningWordIsReplacedOnlyWhenTheRegistryHasIt) {
    entry::logic_tuning_word.set(7.0f);
    flow_registry::RegistryFile other;
    other.start(1).type(TUNING_KEY1, 1).entry(0x1u, 1).int_prop(TUNING_ITEM, 99);
    flow_registry::load(ctx, other);
    gcall<entry::logic_tuning_load>(ctx);
    EXPECT_EQ(entry::logic_tuning_word.get(), 7.0f);

    flow_registry::RegistryFile no_item;
    no_item.start(1).type(TUNING_KEY1, 1).entry(TUNING_KEY2, 1).int_prop(0x5u, 99);
    flow_registry::load(ctx, no_item);
    gcall<entry::logic_tuning_load>(ctx);
    EXPECT_EQ(entry::logic_tuning_word.get(), 7.0f);

    flow_registry::RegistryFile file;
    file.start(1).type(TUNING_KEY1, 1).entry(TUNING_KEY2, 1).float_prop(TUNING_ITEM, 2.5f);
    flow_registry::load(ctx, file);
    gcall<entry::logic_tuning_load>(ctx);
    EXPECT_EQ(entry::logic_tuning_word.get(), 2.5f);  // the registry's float, as it is
}

TEST_F(ReceiverBase, LinksMirrorOnBothObjectsAndMoveAsAsked) {
    const u32 a = owner(2, 501), b = owner(3, 502);
    register_in(entry::vehicle_table, a);
    register_in(entry::vehicle_table, b);
    const auto word = [](u32 o) { return get(o, link_flags::word); };
    gcall<entry::receiver_c_link_object>(ctx, R, 501u);
    EXPECT_EQ(get(R, receiver_c::linked_object_id), 501u);
    EXPECT_EQ(word(own), link_flags::HOLDS_LINK);
    EXPECT_EQ(word(a), link_flags::IS_LINKED);
    // 999 leaves the link in place.
    gcall<entry::receiver_c_link_object>(ctx, R, 999u);
    EXPECT_EQ(get(R, receiver_c::linked_object_id), 501u);
    // The same id does nothing, even when its object has left the table meanwhile.
    id_table_remove(ctx, entry::vehicle_table, a, Flavour::id_vbase);
    set(a, link_flags::word, 0u);
    gcall<entry::receiver_c_link_object>(ctx, R, 501u);
    EXPECT_EQ(word(a), 0u);
    EXPECT_EQ(word(own), link_flags::HOLDS_LINK);
    // A new id unlinks the old one first.
    register_in(entry::vehicle_table, a);
    set(a, link_flags::word, link_flags::IS_LINKED);
    gcall<entry::receiver_c_link_object>(ctx, R, 502u);
    EXPECT_EQ(word(a), 0u);
    EXPECT_EQ(word(b), link_flags::IS_LINKED);
    EXPECT_EQ(word(own), link_flags::HOLDS_LINK);
    // A missing object still moves the owner's bit and the id.
    gcall<entry::receiver_c_link_object>(ctx, R, 503u);
    EXPECT_EQ(get(R, receiver_c::linked_object_id), 503u);
    EXPECT_EQ(word(b), 0u);
    EXPECT_EQ(word(own), link_flags::HOLDS_LINK);
    gcall<entry::receiver_c_unlink_object>(ctx, R);
    EXPECT_EQ(get(R, receiver_c::linked_object_id), 999u);
    EXPECT_EQ(word(own), 0u);
    gcall<entry::receiver_c_unlink_object>(ctx, R);  // nothing linked: nothing changes
    EXPECT_EQ(get(R, receiver_c::linked_object_id), 999u);
}

TEST_F(ReceiverBase, ForwardAxisIsTheRotationsThirdColumn) {
    set_rotation(own, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    gcall<entry::receiver_c_forward_axis>(ctx, R, V_SCRATCH);
    const Vec3 v = vec3_at(V_SCRATCH);
    EXPECT_EQ(v.x, 3.0f);
    EXPECT_EQ(v.y, 6.0f);
    EXPECT_EQ(v.z, 9.0f);
}

TEST_F(ReceiverBase, EyePointIsTheCarriedItemsPoseOrTheRaisedPosition) {
    entry::receiver_c_eye_height.set(1.5f);
    gcall<entry::receiver_c_eye_point>(ctx, R, V_SCRATCH);
    Vec3 v = vec3_at(V_SCRATCH);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 3.5f);
    EXPECT_EQ(v.z, 3.0f);
    // An entity under the owner's id that carries nothing: still the raised position.
    const u32 ent = owner(4, OWNER_ID);
    register_in(entry::vehicle_state_table, ent);
    gcall<entry::receiver_c_eye_point>(ctx, R, V_SCRATCH);
    EXPECT_EQ(vec3_at(V_SCRATCH).y, 3.5f);
    carried_item(ent, 5, 9000, Vec3{7.0f, 8.0f, 9.0f});
    gcall<entry::receiver_c_eye_point>(ctx, R, V_SCRATCH);
    v = vec3_at(V_SCRATCH);
    EXPECT_EQ(v.x, 7.0f);
    EXPECT_EQ(v.y, 8.0f);
    EXPECT_EQ(v.z, 9.0f);
}

// The hit reaching the attacker sensor is shown by VehicleSightFrame.HitsFromTheOpposingSideBecomeAttackerRecords
// (perception tests); here a sensor without a set takes it and ignores it.
TEST_F(ReceiverBase, NotifyReachesTheNotifySensorWhenThereIsOne) {
    gcall<entry::receiver_c_notify>(ctx, R, 31u);
    EXPECT_EQ(vlog(), "");
    for (u32 o = 0; o < 64; o += 4) put_word(V_SCRATCH + o, 0);
    set(set_of(), sensor_set::notify, V_SCRATCH);
    gcall<entry::receiver_c_notify>(ctx, R, 31u);
    EXPECT_EQ(vlog(), "");
}

TEST_F(ReceiverBase, SuspendStopsTheOwnerOnlyWhenItChangesARunningReceiver) {
    const struct {
        u32 flags;  // running and suspended bits
        u8 byte;
        u32 size;
        bool stops;
    } cases[] = {
        {msg_receiver::FLAG_RUNNING, 1, 8, true},
        {msg_receiver::FLAG_RUNNING | msg_receiver::FLAG_SUSPENDED, 1, 8, false},
        {msg_receiver::FLAG_RUNNING | msg_receiver::FLAG_SUSPENDED, 2, 8, true},  // 2 differs from the bit's 1
        {msg_receiver::FLAG_RUNNING, 0, 8, false},
        {0, 1, 8, false},
        {msg_receiver::FLAG_RUNNING, 1, 4, false},  // too short to hold the byte
    };
    for (const auto& c : cases) {
        g_world.moves.clear();
        const u32 keep = get(R, msg_receiver::flags) & ~(msg_receiver::FLAG_RUNNING | msg_receiver::FLAG_SUSPENDED);
        set(R, msg_receiver::flags, keep | c.flags);
        for (u32 i = 0; i < 8; i += 4) put_word(V_PAYLOAD + i, 0);
        wr8(V_PAYLOAD + 4, c.byte);
        gcall<entry::receiver_c_on_message>(ctx, R, msg(42, V_PAYLOAD, c.size));
        EXPECT_EQ(!g_world.moves.empty(), c.stops) << c.flags << " " << (int)c.byte << " " << c.size;
    }
    g_world.moves.clear();
    set(R, msg_receiver::flags, msg_receiver::FLAG_RUNNING);
    wr8(V_PAYLOAD + 4, 1);
    vlog();
    gcall<entry::receiver_c_on_message>(ctx, R, msg(43, V_PAYLOAD, 8));
    EXPECT_TRUE(g_world.moves.empty());
    EXPECT_EQ(vlog(), "filter");  // every kind reaches the base handler
}
}  // namespace
}  // namespace logic_vehicle_receiver_base_unit_test
