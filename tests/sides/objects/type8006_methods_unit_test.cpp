// The type-0x8006 entity's and companion's small methods and the soldier's thunks, each at its
// own entry: the constants, the field and flag accessors (the flag setter keeps every other bit),
// the forwarding methods on the virtual base, the companion's control kind and creator, and the
// soldier's thunks moving `this` by the word N bytes before its table.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/hud/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/simulation/sim_records.h"
#include "game/entities/soldier/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/entities/soldier/soldier.h"
#include "game/replicated/base/world_object.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/netlayer/messages/entries.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/sides/objects/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/engine/property_tables.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/render/model_instance.h"
#include "game/libcxx/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/object_lists_probe.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace sides_type8006_methods_unit_test {
namespace {
constexpr u32 T = 0x09B00000u;
constexpr u32 OBJ = T, VT = T + 0x400, BASE = T + 0x200, BASE_VT = T + 0x600, FN = T + 0x800, OUT = T + 0xA00;
inline u32 g_seen = 0;

class Type8006MethodsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_seen = 0;
        for (u32 off = 0; off < 0x400; off += 4) put_word(OBJ + off, 0);
        put_word(OBJ, VT);
    }
    u32 call(u32 at, std::initializer_list<u32> args = {}) { return call_at(at, args); }
};

TEST_F(Type8006MethodsTest, ConstantsAnswerAtEveryLabel) {
    struct Case {
        u32 at, v0;
    };
    const Case words[] = {{entry::type8006_method_three.addr, 3}, {entry::type8006_method_seven.addr, 7}, {entry::type8006_method_eight.addr, 8},
                          {entry::type8006_method_52.addr, 52}, {entry::type8006_method_no_object.addr, 999},
                          {entry::type8006_method_identity.addr, entry::mat3_identity}};
    for (const Case& k : words) EXPECT_EQ(call(k.at, {OBJ}), k.v0) << std::hex << k.at;
    // Every copy of the zero, one and no-object methods.
    for (const u32 at : {0x08BD902Cu, 0x08BD962Cu, 0x08BD9A0Cu, 0x08BD9B9Cu, 0x08BD9A34u}) EXPECT_EQ(call(at, {OBJ}), 0u) << std::hex << at;
    for (const u32 at : {0x08BD9044u, 0x08BD9570u, 0x08BD9BF8u, 0x08BD9C00u}) EXPECT_EQ(call(at, {OBJ}), 1u) << std::hex << at;
    for (const u32 at : {0x08BD927Cu, 0x08BD9460u}) EXPECT_EQ(call(at, {OBJ}), 999u) << std::hex << at;
    entry::type8006_float_a.set(2.5f);
    entry::type8006_float_b.set(-1.0f);
    entry::type8006_float_live.set(7.25f);
    const std::pair<u32, float> floats[] = {{0x08BD9254u, 0.0f}, {0x08BD955Cu, 0.0f}, {entry::type8006_method_float_a.addr, 2.5f},
                                            {entry::type8006_method_float_b.addr, -1.0f}, {entry::type8006_method_float_live.addr, 7.25f}};
    for (const auto& [at, f] : floats) {
        ctx.setf(0, 99.0f);
        call(at, {OBJ});
        EXPECT_FLOAT_EQ(ctx.getf(0), f) << std::hex << at;
    }
    for (const u32 at : {0x08BD92E0u, 0x08BD9C08u, 0x08BD9A70u}) call(at, {OBJ});  // nothing happens
}

TEST_F(Type8006MethodsTest, FieldAndFlagAccessors) {
    for (u32 off = 20; off <= 160; off += 4) put_word(OBJ + off, 0x1000u + off);
    const std::pair<u32, u32> words[] = {{entry::type8006_word20.addr, 20}, {entry::type8006_word24.addr, 24}, {0x08BD93D4u, 80},
                                         {0x08BD93BCu, 88}, {entry::type8006_word92.addr, 92}, {entry::type8006_word96.addr, 96},
                                         {entry::type8006_word100.addr, 100}, {entry::type8006_word104.addr, 104}};
    for (const auto& [at, off] : words) EXPECT_EQ(call(at, {OBJ}), 0x1000u + off) << std::hex << at;
    call(entry::type8006_word96_set.addr, {OBJ, 5u});
    call(entry::type8006_word104_set.addr, {OBJ, 6u});
    EXPECT_EQ(rd32(OBJ + 96), 5u);
    EXPECT_EQ(rd32(OBJ + 104), 6u);
    put_float(OBJ + 156, 1.5f);
    call(entry::type8006_float156.addr, {OBJ});
    EXPECT_FLOAT_EQ(ctx.getf(0), 1.5f);
    // The linked id pair.
    put_word(OBJ + 136, 999);
    EXPECT_EQ(call(entry::type8006_has_linked.addr, {OBJ}), 0u);
    EXPECT_EQ(call(entry::type8006_linked_id.addr, {OBJ}), 999u);
    put_word(OBJ + 136, 12);
    EXPECT_EQ(call(entry::type8006_has_linked.addr, {OBJ}), 1u);
    // The flag word +384: bit 0 follows the lowest bit of a1 only.
    put_word(OBJ + 384, 0xFFFF0021u);
    EXPECT_EQ(call(entry::type8006_flag0_set.addr, {OBJ, 0x102u}), 0xFFFF0020u);
    EXPECT_EQ(call(entry::type8006_flag0.addr, {OBJ}), 0u);
    EXPECT_EQ(call(entry::type8006_flag0_set.addr, {OBJ, 1u}), 0xFFFF0021u);
    EXPECT_EQ(call(entry::type8006_flag18.addr, {OBJ}), 1u);
    EXPECT_EQ(call(entry::type8006_control_kind.addr, {OBJ}), 1u);
    put_word(OBJ + 384, 0);
    EXPECT_EQ(call(entry::type8006_flag19.addr, {OBJ}), 0u);
    EXPECT_EQ(call(entry::type8006_control_kind.addr, {OBJ}), 3u);
    put_word(OBJ + 148, 77);
    EXPECT_EQ(call(entry::type8006_companion_word148.addr, {OBJ}), 77u);
    call(entry::type8006_companion_word148_set.addr, {OBJ, 78u});
    EXPECT_EQ(rd32(OBJ + 148), 78u);
}

TEST_F(Type8006MethodsTest, ForwardingMethodsReachTheVirtualBase) {
    put_word(VT - 12, BASE - OBJ);
    put_word(BASE, BASE_VT);
    put_words(OUT + 0x40, {f2u(1), f2u(2), f2u(3)});
    put_word(BASE_VT + 0x1C, FN);
    put_word(BASE_VT + 0x14, FN);
    register_double(FN, [](CpuContext& c, u32) {
        g_seen = c.a0();
        c.v0() = OUT + 0x40;
    });
    for (const u32 at : {entry::type8006_position_get.addr, entry::type8006_companion_position_get.addr}) {
        g_seen = 0;
        put_words(OUT, {0, 0, 0});
        call(at, {OBJ, OUT});
        EXPECT_EQ(g_seen, BASE) << std::hex << at;
        EXPECT_FLOAT_EQ(rdf(OUT + 8), 3.0f);
    }
    // The point ahead of the carrier: the entity carries the item and stands at (1, 2, 3) (it has
    // no model, so that is the item's pose), the rotation's third column (4, 5, 6).
    const u32 item = T + 0x1800;
    guest_fill(item, 0, weapon::size);
    set(item, weapon::carrier, OBJ);
    put_words(OUT + 0xC0, {f2u(1), f2u(2), f2u(3)});
    put_word(VT + 316, FN + 0x30);
    register_double(FN + 0x30, [](CpuContext& c, u32) { c.v0() = OUT + 0xC0; });
    entry::type8006_carrier_reach.set(2.0f);
    put_word(VT + 0x68, FN + 0x10);
    register_double(FN + 0x10, [](CpuContext& c, u32) {
        const float m[9] = {0, 0, 4, 0, 0, 5, 0, 0, 6};
        for (u32 i = 0; i < 9; ++i) wrf(OUT + 0x80 + 4 * i, m[i]);
        c.v0() = OUT + 0x80;
    });
    call(entry::type8006_carrier_point.addr, {OBJ, OUT, item});
    EXPECT_FLOAT_EQ(rdf(OUT), 9.0f);
    EXPECT_FLOAT_EQ(rdf(OUT + 4), 12.0f);
    EXPECT_FLOAT_EQ(rdf(OUT + 8), 15.0f);
    // The body step pushes the pose unless the entity is under local control. The entity has a
    // dynamic body of its own and the push waits for the resync timer, so a push shows as the
    // timer running down by the frame time.
    const u32 handle = OUT + 0x100;
    put_word(VT + wobj::vslot::body_description.bytes, FN + 0x20);
    register_double(FN + 0x20, [](CpuContext& c, u32) { c.v0() = simbody::MOTION_DYNAMIC; });
    guest_fill(handle, 0, simhandle::size);
    set(handle, simhandle::motion_type, u32{simbody::MOTION_DYNAMIC});
    set(OBJ, wobj::body, handle);
    entry::body_sync_timer_on.set(1);
    entry::game_delta.set(0.25f);  // the game's step of the frame
    set(OBJ, wobj::resync_timer, 10.0f);
    call(entry::type8006_body_step.addr, {OBJ});
    EXPECT_EQ(get(OBJ, wobj::resync_timer), 9.75f);
    put_word(OBJ + 384, 0x20);
    call(entry::type8006_body_step.addr, {OBJ});
    EXPECT_EQ(get(OBJ, wobj::resync_timer), 9.75f) << "under local control: no push";
}

// The model-instance factory: a fresh 320-byte block of the game heap, built as the instance
// constructor builds one (the first argument is not read).
TEST_F(Type8006MethodsTest, ModelInstanceFactoryBuildsAFreshInstance) {
    const u32 ref = gcall<entry::cxx_operator_new>(ctx, minst::size);
    gcall<entry::model_instance_construct>(ctx, ref, 0u);
    const u32 a = gcall<entry::model_instance_create>(ctx, 0xDEADBEEFu, 0u);
    const u32 b = gcall<entry::model_instance_create>(ctx, 0u, 0u);
    ASSERT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(a, ref);
    EXPECT_GE(heap_block_size(a), minst::size);
    for (const u32 m : {a, b}) {
        EXPECT_EQ(get(m, minst::vtable), get(ref, minst::vtable));
        EXPECT_EQ(get(m, minst::owner_id), 999);
        EXPECT_EQ(get(m, minst::ground_code), 0xFFFFu);
        EXPECT_EQ(get(m, minst::zone_cache), 0xFFFFu);
        EXPECT_EQ(get(m, minst::parent), 0u);
        EXPECT_EQ(get(m, minst::def), get(ref, minst::def));
    }
}

TEST_F(Type8006MethodsTest, CompanionControlKind) {
    entry::net_local_player_id.set(4242);  // the machine's own player
    for (const auto& [id, kind] : std::vector<std::pair<u32, u32>>{{999, 1}, {500, 1}, {4242, 1}, {5000, 3}}) {
        put_word(OBJ + 32, id);
        EXPECT_EQ(call(entry::type8006_companion_control_kind.addr, {OBJ}), kind) << id;
    }
}

TEST_F(Type8006MethodsTest, ThunksMoveThisByTheirWord) {
    // The release test's thunk runs the real test on the soldier its word names. That soldier's
    // model base (found through the soldier's own table) holds an attach time past the asked value,
    // so the answer is 1; the object the thunk was handed has no such model base.
    for (u32 back = 4; back <= 112; back += 4) put_word(VT - back, 0u - 0x10u * back);
    const u32 soldier = OBJ - 0x10u * 112, soldier_vt = T + 0xC00, model = soldier + 0x100;
    guest_fill(soldier, 0, 0x300);
    put_word(soldier, soldier_vt);
    put_word(soldier_vt - SHARED_ROOT_VBASE_BACK, model - soldier);
    set(model, mobj::attach_time, 5.0f);
    ctx.setf(12, 1.0f);
    EXPECT_EQ(call(entry::soldier_release_test_thunk.addr, {OBJ}), 1u);
    // Below the asked value the world object's own release answers for the same soldier: its
    // model base, attached to nothing, takes the asked value as its new attach time.
    set(model, mobj::attach_time, 0.5f);
    set(model, mobj::attach_id, OBJECT_ID_NONE);
    ctx.setf(12, 1.0f);
    EXPECT_EQ(call(entry::soldier_release_test_thunk.addr, {OBJ}), 0u);
    EXPECT_EQ(get(model, mobj::attach_time), 1.0f);

    // The late update's thunk runs the real late update on the soldier 72 bytes' word away: its
    // model has no instance to pose, and its own table's post-step question (the test's, noting
    // who asks) answers that the post step is skipped.
    const u32 late = OBJ - 0x10u * 72, late_vt = T + 0xE00, bypass = T + 0x1200;
    guest_fill(late, 0, 0x300);
    guest_fill(late_vt - 0x10, 0, 0x260);
    put_word(late, late_vt);
    put_word(late_vt - SHARED_ROOT_VBASE_BACK, 0x100);
    put_word(late_vt + controllable::vslot::post_update_bypass.bytes, bypass);
    static u32 bypass_asked;
    bypass_asked = 0;
    register_double(bypass, [](CpuContext& c, u32) {
        bypass_asked = c.a0();
        c.v0() = 1;
    });
    call(entry::soldier_late_update_thunk.addr, {OBJ});
    EXPECT_EQ(bypass_asked, late);

    assumed_c_image_data_stand_in();
    // The remove thunk runs the real removal on the soldier 88 bytes' word away: it leaves the
    // active objects' table (made by its file's start-up) and its looping sound is marked stopped.
    // Its model has no sound to play, it has no camera and no attached effect is on.
    gcall<entry::world_object_statics_ctor>(ctx);
    const u32 gone = OBJ - 0x10u * 88, gone_vt = T + 0x1400, gone_model = gone - 0x400, gone_root = gone + 0x280;
    guest_fill(gone, 0, 0x320);
    guest_fill(gone_model, 0, 0x300);
    guest_fill(gone_vt - 0x20, 0, 0x40);
    put_word(gone, gone_vt);
    put_word(gone_vt - SHARED_ROOT_VBASE_BACK, gone_model - gone);
    put_word(gone_vt - ID_VBASE_BACK, gone_root - gone);
    set(gone_root, oroot::id, 4321u);
    set(gone, soldier::loop_voice, -1);
    set(gone, soldier::loop_wanted, u8{1});
    set(gone, soldier::loop_playing, u8{1});
    id_table_insert(ctx, entry::active_object_table, gone, wobj::ROOT_PART);
    ASSERT_EQ(id_table_find(entry::active_object_table, 4321u, true, wobj::ROOT_PART), gone);
    call(entry::soldier_remove_thunk.addr, {OBJ});
    EXPECT_EQ(id_table_find(entry::active_object_table, 4321u, true, wobj::ROOT_PART), 0u);
    EXPECT_EQ(get(gone, soldier::loop_wanted), 0u);
    EXPECT_EQ(get(gone, soldier::loop_playing), 0u);
}

// The soldier's thunks that hand `this` on to the soldier's own methods, run on a soldier laid out
// as the class is (tests/entities/soldier/soldier_action_fixture.h). The object the thunk is
// handed lies elsewhere; the word N bytes before its table is the distance to that soldier, so
// every effect the tests see is on the soldier the word names.
using soldier_action_test::SOL;
using soldier_action_test::SOLDIER_ID;
constexpr u32 THIS = T, THIS_VT = T + 0x400;
constexpr u32 SFN = T + 0x1000;  // the test's methods of the soldier class, 16 bytes apart
constexpr u32 ITEMS = T + 0x2000, ITEM_A = T + 0x2200, ITEM_B = T + 0x2400, MSG = T + 0x2600, PAYLOAD = T + 0x2640;
constexpr u32 MODEL_VT = T + 0x2800, DEF = T + 0x2A00, POS = T + 0x2C00, ROT = T + 0x2C40;
std::vector<std::string> g_calls;
float g_rate = 0, g_max = 0, g_away = -1;

class SoldierThunks : public soldier_action_test::SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        g_calls.clear();
        g_away = -1;
        guest_fill(THIS, 0, 0x3000);
        put_word(THIS, THIS_VT);
        // The soldier's model part: its table gives the way to the soldier's id part.
        put_word(SOL + soldier::MODEL_AT, MODEL_VT);
        put_word(MODEL_VT - SHARED_ROOT_VBASE_BACK, soldier::REPLICATED_AT - soldier::MODEL_AT);
    }
    // The thunk's word N names the soldier.
    u32 thunk(u32 at, u32 n, u32 a1 = 0, u32 a2 = 0) {
        put_word(THIS_VT - n, SOL - THIS);
        const u32 v0 = call_at(at, {THIS, a1, a2});
        put_word(THIS_VT - n, 0);  // a thunk reading another word finds no soldier
        return v0;
    }
    void method(VOff off, u32 i, GuestFn body) { slot(off, SFN + 0x10 * i, body); }
    // A message of `kind` whose payload is the `bytes` bytes at PAYLOAD.
    static void message(u16 kind, u32 bytes) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::size, bytes);
        set(MSG, netmsg::payload, PAYLOAD);
    }
};

// The message thunks: the soldier's own handler takes an item's counter step (kind 0x807E) and an
// item's float (kind 0x8083) on the soldier's current primary and secondary items.
TEST_F(SoldierThunks, MessageThunksHandTheMessageToTheSoldier) {
    set(SOL, soldier::carried_items, ITEMS);
    guest_fill(ITEMS, 0, 0x100);
    put_word(ITEMS + soldier::items::primary, ITEM_A);  // primary slot 0
    put_word(ITEMS + 48 + 4, ITEM_B);          // secondary slot 1
    set(ITEMS, soldier::items::current_primary, u8{0});
    wr8(ITEMS + 121, 1);
    guest_fill(ITEM_A, 0, 0x200);
    guest_fill(ITEM_B, 0, 0x200);
    struct Case {
        u32 thunk, n;
    };
    for (const Case& k : {Case{entry::soldier_handle_message_thunk_a.addr, 20}, Case{entry::soldier_handle_message_thunk_b.addr, 84}}) {
        SCOPED_TRACE(k.n);
        put_word(ITEM_A + 372, 10);
        message(0x807E, 2);
        wr8(PAYLOAD, 0);  // the primary item
        wr8(PAYLOAD + 1, 5);
        EXPECT_EQ(thunk(k.thunk, k.n, MSG), 1u);
        EXPECT_EQ(rd32(ITEM_A + 372), 15u) << "the primary item's counter steps by the payload";
        put_float(ITEM_B + 376, 0.0f);
        message(0x8083, 8);
        wr8(PAYLOAD, 1);  // the secondary item
        put_float(PAYLOAD + 4, 2.5f);
        EXPECT_EQ(thunk(k.thunk, k.n, MSG), 1u);
        EXPECT_FLOAT_EQ(rdf(ITEM_B + 376), 2.5f);
        EXPECT_EQ(rd32(ITEM_A + 372), 15u);
    }
}

// The activation thunks: the soldier leaves the active world (out of the active objects' table,
// its model hidden and out of the index, the time noted) and comes back (in the table again,
// shown, its reserve credited for the time away).
TEST_F(SoldierThunks, ActivationThunksTakeTheSoldierOutOfTheWorldAndBack) {
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::placed_unit_static_init_fini_ctor>(ctx);
    gcall<entry::engine_pools_init>(ctx);  // the keyed lists' entries come from these pools
    method(controllable::vslot::reserve_rate, 0, [](CpuContext& c, u32) { c.setf(0, g_rate); });
    method(controllable::vslot::reserve_max, 1, [](CpuContext& c, u32) { c.setf(0, g_max); });
    method(controllable::vslot::reactivated, 2, [](CpuContext& c, u32) { g_away = c.getf(12); });
    object_lists_probe::start(ctx);  // the display's lists, as the start-up makes them
    const u32 model = SOL + soldier::MODEL_AT;
    const auto in_table = [] { return id_table_find(entry::active_object_table, SOLDIER_ID, true, wobj::ROOT_PART) == SOL; };
    const auto indexed = [&] { return keyed_lists_find(ctx, entry::indexed_objects, SOLDIER_ID, true, Flavour::shared) == model; };
    const auto hidden = [&] { return (get(model, placed::flags) & (1u << (placed::HIDE_SHIFT + 3))) != 0; };
    id_table_insert(ctx, entry::active_object_table, SOL, wobj::ROOT_PART);
    gcall<entry::placed_object_index_add>(ctx, model);
    gcall<entry::object_list_add_a>(ctx, u32{SOL});
    ASSERT_TRUE(in_table());
    ASSERT_TRUE(indexed());
    ASSERT_EQ(object_lists_probe::in_a(SOL), 1u);
    struct Case {
        u32 off, off_n, on, on_n;
    };
    const Case cases[] = {{entry::soldier_deactivate_thunk_a.addr, 40, entry::soldier_activate_thunk_a.addr, 36},
                          {entry::soldier_deactivate_thunk_b.addr, 36, entry::soldier_activate_thunk_b.addr, 32}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.off_n);
        entry::game_time.set(50.0f);
        thunk(k.off, k.off_n);
        EXPECT_EQ(object_lists_probe::in_a(SOL), 0u) << "out of the radar's first list";
        EXPECT_FALSE(in_table());
        EXPECT_FALSE(indexed());
        EXPECT_TRUE(hidden());
        EXPECT_EQ(get(SOL, wobj::deactivated_at), 50.0f);
        entry::game_time.set(55.0f);
        set(SOL, controllable::reserve, 10.0f);
        g_rate = 2.0f;
        g_max = 100.0f;
        thunk(k.on, k.on_n);
        EXPECT_TRUE(in_table());
        EXPECT_TRUE(indexed());
        EXPECT_FALSE(hidden());
        EXPECT_EQ(g_away, 5.0f);
        EXPECT_EQ(get(SOL, controllable::reserve), 20.0f) << "10 + 2 a second for 5 seconds";
        EXPECT_EQ(object_lists_probe::in_a(SOL), 1u) << "back in the radar's first list";
    }
}

// The transform thunk: the soldier's model object and its model part take the position and
// rotation, its aim the whole rotation and its heading the yaw; the class hears that the
// transform is done.
TEST_F(SoldierThunks, TransformThunkPlacesTheSoldier) {
    const u32 placed_at = SOL + soldier::MODEL_AT;
    entry::frame_count.set(77);
    set(placed_at, placed::position_stamp, placed::STAMP_NONE);
    set(placed_at, placed::rotation_stamp, placed::STAMP_NONE);
    vec3_put(placed_at + placed::velocity, Vec3{4.0f, 5.0f, 6.0f});
    method(568_vb, 0, [](CpuContext& c, u32) { g_calls.push_back("done " + std::to_string(c.a0() == SOL) + " " + std::to_string(c.a1())); });
    const float cs = 0.6f, sn = 0.8f;
    const float r[9] = {cs, 0, sn, 0, 1, 0, -sn, 0, cs};
    put_words(POS, {f2u(1), f2u(2), f2u(3)});
    for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, r[i]);
    thunk(entry::soldier_set_transform_thunk.addr, 52, POS, ROT);
    const u32 comp = SOL + soldier::MODEL_AT + mobj::model;
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(comp + mcomp::position + 4 * i), 1.0f + (float)i) << i;
    for (u32 i = 0; i < 9; ++i) {
        EXPECT_EQ(rdf(comp + mcomp::rotation + 4 * i), r[i]) << i;
        EXPECT_EQ(rdf(SOL + soldier::aim_matrix + 4 * i), r[i]) << i;
        EXPECT_NEAR(rdf(SOL + soldier::heading + 4 * i), r[i], 1e-6f) << i;
    }
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(placed_at + placed::position + 4 * i), 1.0f + (float)i) << i;
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(placed_at + placed::rotation + 4 * i), r[i]) << i;
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(placed_at + placed::velocity + 4 * i), 0.0f) << "a pose set at once carries no motion";
    EXPECT_EQ(get(placed_at, placed::position_stamp), 77u) << "the model object's caches hold for this frame";
    EXPECT_EQ(get(placed_at, placed::rotation_stamp), 77u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"done 1 1"}));
}

// The properties thunk: the soldier reads its settings from the definition handed on.
TEST_F(SoldierThunks, PropertiesThunkLoadsTheDefinitionIntoTheSoldier) {
    // What the controllable part of the load asks: a tunable's default, and whether the colours
    // are worked out here (no).
    method(584_vb, 0, [](CpuContext& c, u32) { c.setf(0, 1.0f); });
    method(272_vb, 1, [](CpuContext& c, u32) { c.v0() = 0; });
    // The definition: one float, the reserve's start value.
    constexpr u32 RESERVE_START = 0x184CF3B1u;
    guest_fill(DEF, 0, 0x100);
    const HashedTable t = eight_bucket_table(DEF + registry_entry::table);
    for (u32 k = 0; k < 8; ++k) t.set_start(k, (RESERVE_START & 7u) < k ? 1u : 0u);
    t.set_start(8, 1);
    t.set_count(1);
    const u32 rec = DEF + 0x40, value = DEF + 0x80;
    t.set_array(rec);
    set(rec, property_record::key, RESERVE_START);
    set(rec, property_record::count, 1u);
    set(rec, property_record::first, value);
    set(value, typed_value::type, typed_value::FLOAT);
    set(value, typed_value::word, f2u(40.0f));
    thunk(entry::soldier_load_properties_thunk.addr, 32, DEF);
    EXPECT_EQ(get(SOL, soldier::regen_value), 40.0f);
    EXPECT_EQ(get(SOL, soldier::regen_limit), 40.0f);
}

// The update thunk: one frame of the soldier, a remote one without items: its class is asked for
// the aim step and its countdowns run down by the frame time.
TEST_F(SoldierThunks, UpdateThunkRunsTheSoldiersFrame) {
    method(568_vb, 0, [](CpuContext& c, u32) { g_calls.push_back("aim step " + std::to_string(c.a0() == SOL)); });
    // Every other method the frame asks answers 0.
    register_double(SFN + 0x100, [](CpuContext& c, u32) {
        c.v0() = 0;
        c.setf(0, 0.0f);
    });
    for (u32 off = 0; off < 0x300; off += 4)
        if (rd32(soldier_action_test::SVT + off) == 0) put_word(soldier_action_test::SVT + off, SFN + 0x100);
    entry::game_delta.set(0.25f);
    set(SOL, soldier::look_hold, 1.0f);
    set(SOL, soldier::countdown560, 2.0f);
    thunk(entry::soldier_update_thunk.addr, 24);
    EXPECT_EQ(get(SOL, soldier::look_hold), 0.75f);
    EXPECT_EQ(get(SOL, soldier::countdown560), 1.75f);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"aim step 1"}));
}

}  // namespace
}  // namespace sides_type8006_methods_unit_test
