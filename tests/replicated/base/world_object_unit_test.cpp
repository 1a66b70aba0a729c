// The world object base on a real model object: its registries through construction and
// destruction, the creation scope, the open-to flags and their lists, deactivation and
// activation with an own body, the messages and the late step, and the simulation body (own or
// borrowed, the handle, the resync timer, stale animation requests).
#include <algorithm>
#include "tests/support/image_table.h"
#include <array>
#include <map>
#include <bit>
#include <functional>
#include <set>
#include <vector>

#include "game/events/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/objectives/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_records.h"
#include "tests/support/grid_obstacle.h"
#include "tests/hud/object_lists_probe.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/support/world_object_slots.h"

namespace replicated_base_world_object_unit_test {
namespace {
using model_object_test::VttClass;

constexpr u32 S = 0x09B40000u;
// The test class: its own part, the model object, the root, each with its table; the model
// object's construction words and the class's construction table.
constexpr u32 WT = S + 0x1000, MT = S + 0x1400, RT = S + 0x1800, MVTT = S + 0x1C00, CTAB = S + 0x1C40;
constexpr u32 FN = S + 0x2000;
constexpr u32 M_ONE = FN, M_OVERRIDE = FN + 0x10, M_REGISTERS = FN + 0x20, M_NOTE = FN + 0x30, M_DESC = FN + 0x40,
              M_CREATE = FN + 0x50, M_POSITION = FN + 0x60, M_ROTATION = FN + 0x70, M_NONE = FN + 0x80;
constexpr u32 POS = S + 0x2800, ROT = S + 0x2840, MSG = S + 0x2900, PAY = S + 0x2940;
constexpr u32 LOGIC = S + 0x3000, LOGIC_VT = S + 0x3400;  // a logic-side object of the test
constexpr u32 MODEL_AT = wobj::size, ROOT_AT = MODEL_AT + mobj::size, SIZE = ROOT_AT + robj::size;
constexpr VttClass CLASS{MT, RT, MVTT, MODEL_AT, ROOT_AT, SIZE};

std::vector<u32> g_views;
std::vector<std::string> g_notes;
u32 g_override = 0, g_registers = 1, g_desc = 2;

class WorldObjectTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        entry::net_variant_byte.set(0);  // the session's second networked setting: clear
        g_views.clear();
        g_notes.clear();
        g_override = 0;
        g_registers = 1;
        g_desc = 2;
        // The simulation's start-up, for real bodies.
        put_vtable(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
        image_table_put(entry::index_stack_vtable, {entry::index_pool_dtor, entry::index_pool_delete, IMAGE_INDEX_STACK_GIVE_BACK});
        index_stack_give_back_put();
        put_words(entry::vec3_zero, {0, 0, 0, 0});
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        for (GuestFn init : {sim_static_init_contact_pool, sim_static_init_proxy_pools, sim_body_map_static_init,
                             sim_link_pool_static_init, sim_handle_map_static_init})
            call(init, 0, {1u, 0xFFFFu});
        entry::sim_world_step_scale.set(1.0f);
        entry::simbody_velocity_k.set(1.0f);
        assumed_c_image_data_stand_in();
        // The statics of the logic-side root's file and of the world object file.
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::world_object_statics_ctor>(ctx);
        // The global lists A and B (not built yet).
        gcall<entry::marker_file_init_ctor>(ctx);  // the display's object lists, as at start
        gcall<entry::radar_file_init_ctor>(ctx);
        // The class's view point: it notes each report, which the position cache stores.
        register_double(M_NONE + 0x10, [](CpuContext& c, u32) {
            g_views.push_back(c.a0());
            for (u32 i = 0; i < 3; ++i) wrf(c.a1() + 4 * i, 4.0f + (float)i);
        });
        // The test class's tables.
        model_object_test::vtt_put(CLASS);
        put_word(WT - 12, MODEL_AT);
        put_word(WT - 16, ROOT_AT);
        put_words(CTAB, {WT, MT, RT});
        // The class's table: the operations whose slots the callers' code fixes at those slots,
        // the others where this test puts them (given through the helper).
        wobj_slots::give();
        const std::pair<VOff, u32> slots[] = {
            {12_vb, M_ONE},         {wobj_slots::override_update, M_OVERRIDE},
            {wobj_slots::registers_view_position, M_REGISTERS}, {164_vb, M_NOTE},
            {160_vb, M_DESC},     {wobj_slots::create_body, M_CREATE},
            {wobj_slots::on_body_created, M_NOTE},      {wobj_slots::on_body_kind_change, M_NOTE},
            {wobj_slots::default_attach_key, M_NONE},   {120_vb, M_NONE + 0x10}};
        for (const auto& [slot, fn] : slots) put_word(WT + slot.bytes, fn);
        put_word(MT + mobj::vslot::position.bytes, M_POSITION);
        put_word(MT + mobj::vslot::rotation.bytes, M_ROTATION);
        put_word(MT + mobj::vslot::hidden_changed.bytes, guest_entry_address(entry::model_object_on_hidden_changed));
        register_double(M_ONE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(M_NONE, [](CpuContext&, u32) {});
        register_double(M_OVERRIDE, [](CpuContext& c, u32) { c.v0() = g_override; });
        register_double(M_REGISTERS, [](CpuContext& c, u32) { c.v0() = g_registers; });
        register_double(M_NOTE, [](CpuContext&, u32) { g_notes.push_back("hook"); });
        register_double(M_DESC, [](CpuContext& c, u32) { c.v0() = g_desc; });
        register_double(M_CREATE, [](CpuContext& c, u32) { gcall<entry::world_object_body_rebuild>(c, c.a0()); });
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        for (u32 i = 0; i < 9; ++i) wrf(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        for (u32 i = 0; i < 3; ++i) wrf(POS + 4 * i, 1.0f + i);
    }

    u32 make(u32 id, u32 type = 0x8019) {
        const u32 o = ModelObjectFixture::make(CLASS, id, type) - MODEL_AT;
        gcall<entry::world_object_ctor>(ctx, o, CTAB);
        return o;
    }
    static bool in_active(u32 id) { return id_table_find(entry::active_object_table, id, true, Flavour::id_vbase) != 0; }
    static u32 listed(u32 id) { return id_table_find(entry::object_id_table, id, true, Flavour::id_vbase); }
    u32 keyed(u32 id) { return gcall<entry::keyed_lists_find_2>(ctx, u32{entry::object_keyed_lists}, id, 1u); }
    void open(u32 o, u32 b, u32 a, u32 c) { gcall<entry::world_object_set_open_flags>(ctx, o, b, a, c); }
    u32 send(u32 o, u16 kind, u32 payload, u32 size) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::time, std::bit_cast<u32>(5.0f));
        set(MSG, netmsg::payload, payload);
        set(MSG, netmsg::size, size);
        return gcall<entry::world_object_handle_message>(ctx, o, MSG);
    }
    // A logic-side object of `id` that holds `body`, in the logic-side id table.
    void logic_side(u32 id, u32 body) {
        guest_fill(LOGIC, 0, 0x100);
        put_word(LOGIC_VT - 12, 0x40);
        put_word(LOGIC_VT - 16, 0x80);
        set(LOGIC, rsim::vtable, LOGIC_VT);
        set(LOGIC + 0x40, simo::handle, body);
        set(LOGIC + 0x80, oroot::id, id);
        id_table_insert(ctx, entry::replicated_objects_by_id, LOGIC, Flavour::id_vbase);
    }
};

TEST_F(WorldObjectTest, RegistriesFollowConstructionTheCreationScopeAndDestruction) {
    entry::last_world_object.set(0x1234);
    gcall<entry::net_create_scope_begin>(ctx);
    EXPECT_EQ(entry::last_world_object.get(), 0u);
    const u32 o = make(1001);
    EXPECT_EQ(get(o, wobj::flags), wobj::INITIAL_FLAGS);
    EXPECT_EQ(get(o, wobj::team), 4u);
    EXPECT_EQ(get(o, wobj::link_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(o, wobj::shape_set), -1);
    EXPECT_EQ(listed(1001), o);
    EXPECT_EQ(keyed(1001), o);
    EXPECT_EQ(entry::last_world_object.get(), o);
    gcall<entry::net_create_scope_end>(ctx);
    EXPECT_EQ(entry::last_world_object.get(), 0u);
    EXPECT_EQ(keyed_lists_find(ctx, entry::update_objects, 1001, true, Flavour::shared), o + MODEL_AT);

    // Id 999 is in neither search; a second object of a taken id stays out of both.
    const u32 none = make(OBJECT_ID_NONE);
    EXPECT_EQ(keyed(OBJECT_ID_NONE), 0u);
    EXPECT_NE(get(entry::object_keyed_lists, klists::pending) | get(entry::object_keyed_lists, klists::groups), 0u);
    const u32 twin = make(1001);
    EXPECT_EQ(listed(1001), o);
    EXPECT_EQ(keyed(1001), o);
    EXPECT_EQ(entry::last_world_object.get(), twin);

    // Destruction leaves every registry and both global lists; the last-made slot stays.
    open(o, 1, 1, 1);
    EXPECT_TRUE(object_list_holds(u32{entry::global_object_list_a}, o) && object_list_holds(u32{entry::global_object_list_b}, o) && in_active(1001));
    gcall<entry::world_object_dtor>(ctx, o, CTAB);
    EXPECT_EQ(listed(1001), 0u);
    EXPECT_FALSE(in_active(1001));
    EXPECT_TRUE(get(u32{entry::global_object_list_a}, idtab::count) == 0 && get(u32{entry::global_object_list_b}, idtab::count) == 0);
    EXPECT_EQ(entry::last_world_object.get(), twin);
    EXPECT_EQ(keyed(1001), 0u);
    gcall<entry::world_object_dtor>(ctx, none, CTAB);
    gcall<entry::world_object_dtor>(ctx, twin, CTAB);
}

TEST_F(WorldObjectTest, RemovalDuringAWalkOnlyHidesTheEntryUntilThePurge) {
    const u32 a = make(1001), b = make(1002);
    EXPECT_EQ(keyed(1002), b);
    set(entry::object_keyed_lists, klists::walks, 1u);
    gcall<entry::keyed_lists_remove>(ctx, u32{entry::object_keyed_lists}, b);
    EXPECT_EQ(keyed(1002), 0u);
    EXPECT_EQ(keyed(1001), a);
    set(entry::object_keyed_lists, klists::walks, 0u);
    gcall<entry::keyed_lists_purge_marked>(ctx, u32{entry::object_keyed_lists});
    EXPECT_EQ(keyed(1001), a);
    // The object being removed is not added again.
    set(b + ROOT_AT, oroot::flags, get(b + ROOT_AT, oroot::flags) | oroot::REMOVING);
    gcall<entry::keyed_lists_add>(ctx, u32{entry::object_keyed_lists}, b);
    EXPECT_EQ(gcall<entry::keyed_lists_find_2>(ctx, u32{entry::object_keyed_lists}, 1002u, 0u), 0u);
}

TEST_F(WorldObjectTest, OpenFlagsKeepTheListsAndTheActiveTable) {
    struct Case {
        u32 from[3], to[3];  // class b, a, c
        bool lists, active;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, true, true},   {{0, 0, 0}, {0, 1, 0}, true, true},
        {{0, 0, 0}, {0, 0, 1}, false, true},  {{0, 1, 1}, {0, 0, 1}, false, true},
        {{1, 1, 0}, {1, 0, 0}, true, true},   {{1, 0, 0}, {0, 0, 0}, false, false},
        {{0, 0, 1}, {0, 0, 0}, false, false}, {{0, 0, 1}, {1, 0, 1}, true, true},
    };
    u32 id = 1100;
    for (const Case& k : cases) {
        SCOPED_TRACE(id);
        const u32 o = make(++id);
        open(o, k.from[0], k.from[1], k.from[2]);
        open(o, k.to[0], k.to[1], k.to[2]);
        EXPECT_EQ(object_list_holds(u32{entry::global_object_list_a}, o), k.lists);
        EXPECT_EQ(object_list_holds(u32{entry::global_object_list_b}, o), k.lists);
        EXPECT_EQ(in_active(id), k.active);
        const u32 bits = (k.to[0] ? wobj::OPEN_TO_B : 0u) | (k.to[1] ? wobj::OPEN_TO_A : 0u) | (k.to[2] ? wobj::OPEN_TO_C : 0u);
        EXPECT_EQ(get(o, wobj::flags) & wobj::OPEN_TO_ANY, bits);
        gcall<entry::world_object_dtor>(ctx, o, CTAB);
    }
    // Already active: a second flag does not enter it twice.
    const u32 o = make(1200);
    const u32 before = get(entry::active_object_table, idtab::count);
    open(o, 0, 0, 1);
    open(o, 1, 0, 1);
    EXPECT_EQ(get(entry::active_object_table, idtab::count), before + 1);
}

TEST_F(WorldObjectTest, DeactivationAndActivationRestoreActivityAndTheOwnBody) {
    for (const bool was_disabled : {false, true}) {
        SCOPED_TRACE(was_disabled);
        const u32 o = make(was_disabled ? 1302 : 1301);
        gcall<entry::world_object_body_rebuild>(ctx, o);
        const u32 b = get(o, wobj::body);
        ASSERT_NE(b, 0u);
        gcall<entry::simbody_set_disabled>(ctx, b, was_disabled ? 1u : 0u);
        open(o, 0, 0, 1);
        entry::game_time.set(7.5f);
        gcall<entry::world_object_deactivate>(ctx, o);
        EXPECT_FALSE(in_active(wobj::id_of(o)));
        EXPECT_TRUE(wobj::has(o, wobj::WAS_ACTIVE));
        EXPECT_EQ(wobj::has(o, wobj::BODY_REENABLE), !was_disabled);
        EXPECT_NE(gcall<entry::simbody_is_disabled>(ctx, b), 0u);
        EXPECT_EQ(get(o, wobj::deactivated_at), 7.5f);
        gcall<entry::world_object_activate>(ctx, o);
        EXPECT_TRUE(in_active(wobj::id_of(o)));
        EXPECT_FALSE(wobj::has(o, wobj::WAS_ACTIVE));
        EXPECT_EQ(gcall<entry::simbody_is_disabled>(ctx, b) != 0, was_disabled);
        gcall<entry::world_object_dtor>(ctx, o, CTAB);
    }
}

TEST_F(WorldObjectTest, MessagesTakeWholePayloadsAndThePoseWaitsForTheSessionSync) {
    const u32 o = make(1401);
    // No payload or a short one: taken, nothing changes.
    const std::pair<u16, u32> kinds[] = {{0x8072, 16}, {0x8073, 16}, {0x80A5, 16}, {0x80A3, 4}, {0x80A4, 12}, {108, 96}};
    for (const auto& [kind, need] : kinds) {
        EXPECT_EQ(send(o, kind, 0, 0), 1u) << kind;
        EXPECT_EQ(send(o, kind, PAY, need - 1), 1u) << kind;
    }
    EXPECT_EQ(get(o, wobj::state_time), 0.0f);
    EXPECT_EQ(get(o, wobj::flags), wobj::INITIAL_FLAGS);

    // Kind 3: the stamp is taken before the model object's handler sees the message.
    send(o, 3, 0, 0);
    EXPECT_EQ(get(o, wobj::state_time), 5.0f);

    // A pose record during a session synchronisation on a non-hosting machine.
    guest_fill(PAY, 0, pose::size);
    set(PAY, pose::sim_flags, 0x80u | 0x1u);
    set(PAY, pose::sim_link, OBJECT_ID_NONE);  // the model hangs from nothing
    set(PAY, pose::team, 1u);
    set(PAY, pose::category, 6u);
    set(PAY, pose::health_max, 40.0f);
    set(PAY, pose::flags, pose::ACTIVE | pose::OPEN_TO_C | pose::GATE_FLAG);  // the root's state bit stays on
    // The session's sync flag is a word of the image's variables whose place no rule finds: stood in
    // for, and set as the game would.
    image_global_stand_in(entry::session_sync_flag).set(1);
    entry::net_host_handler.set(0);
    set(o, wobj::state_time, 0.0f);
    EXPECT_EQ(send(o, 108, PAY, pose::size), 1u);
    EXPECT_EQ(get(PAY, pose::sim_flags), 0x1u);
    EXPECT_TRUE(wobj::has(o, wobj::SHOW_PENDING));
    EXPECT_EQ(get(o, wobj::team), 1u);
    EXPECT_EQ(get(o, wobj::category), 6u);
    EXPECT_EQ(get(o, wobj::max_health), 40.0f);
    EXPECT_EQ(get(o, wobj::sim_flags), 0x1u);
    EXPECT_TRUE(in_active(1401));
    EXPECT_TRUE(wobj::has(o, wobj::GATE_FLAG));
    EXPECT_EQ(get(o, wobj::state_time), 5.0f);

    // The late step keeps the model pending while the synchronisation runs.
    for (int i = 0; i < 3; ++i) gcall<entry::world_object_flush_flag80>(ctx, o);
    EXPECT_TRUE(wobj::has(o, wobj::SHOW_PENDING));
    EXPECT_EQ(get(o + MODEL_AT, mobj::fx_listed), 0u);
    image_global_stand_in(entry::session_sync_flag).set(0);
    gcall<entry::world_object_flush_flag80>(ctx, o);
    EXPECT_FALSE(wobj::has(o, wobj::SHOW_PENDING));
    EXPECT_EQ(get(o + MODEL_AT, mobj::fx_listed), 1u);
    EXPECT_EQ(std::count(g_notes.begin(), g_notes.end(), "hook"), 4);

    // Without the synchronisation the record's bit stays and nothing is pending.
    set(PAY, pose::sim_flags, 0x80u);
    send(o, 108, PAY, pose::size);
    EXPECT_EQ(get(PAY, pose::sim_flags), 0x80u);
    EXPECT_EQ(get(o + MODEL_AT, mobj::fx_listed), 1u);  // the model object shows it itself
    EXPECT_FALSE(wobj::has(o, wobj::SHOW_PENDING));
    // The gate flag and the open flag leave with the next record.
    set(PAY, pose::flags, pose::ACTIVE);
    send(o, 108, PAY, pose::size);
    EXPECT_FALSE(wobj::has(o, wobj::GATE_FLAG));
    EXPECT_FALSE(in_active(1401));
}

TEST_F(WorldObjectTest, FrameStepRegistersTheViewPositionOnceAndYieldsToAnOverride) {
    const u32 o = make(1501);
    entry::draw_override.set(1);
    g_override = 1;
    gcall<entry::world_object_update>(ctx, o);
    EXPECT_TRUE(g_views.empty());
    EXPECT_FALSE(wobj::has(o, wobj::FIRST_UPDATE_DONE));
    g_override = 0;
    for (int i = 0; i < 3; ++i) gcall<entry::world_object_update>(ctx, o);
    EXPECT_EQ(g_views, std::vector<u32>{o});
    const u32 cached = gcall<entry::object_pos_cache_find>(ctx, 1501u);
    ASSERT_NE(cached, 0u);
    EXPECT_EQ(rdf(cached + 4), 5.0f);
    EXPECT_TRUE(wobj::has(o, wobj::FIRST_UPDATE_DONE));
    entry::draw_override.set(0);
}

// The operations whose slots no account places: until the image gives a slot, the step that
// calls through it stops there, naming the constant.
TEST_F(WorldObjectTest, SlotsTheImageGivesStopWhereTheyAreReadUntilKnown) {
    const struct {
        const GuestVar<u32>* slot;
        const char* name;
        u8 hold;
        std::function<void(u32)> step;
    } cases[] = {
        {&entry::world_object_override_update_slot, "world_object_override_update_slot", 1,
         [&](u32 o) { gcall<entry::world_object_update>(ctx, o); }},
        {&entry::world_object_registers_view_position_slot, "world_object_registers_view_position_slot", 0,
         [&](u32 o) { gcall<entry::world_object_update>(ctx, o); }},
        {&entry::world_object_apply_health_slot, "world_object_apply_health_slot", 0,
         [&](u32 o) { gcall<entry::world_object_apply_values>(ctx, MSG, o, 5.0f); }},
        {&entry::world_object_create_body_slot, "world_object_create_body_slot", 0,
         [&](u32 o) { gcall<entry::world_object_body_step>(ctx, o, 1u); }},
        {&entry::world_object_on_body_created_slot, "world_object_on_body_created_slot", 0,
         [&](u32 o) { gcall<entry::world_object_body_rebuild>(ctx, o); }},
        {&entry::world_object_default_attach_key_slot, "world_object_default_attach_key_slot", 0,
         [&](u32 o) { gcall<entry::effect_spawn_on_object>(ctx, o, 5u, 0u, 0u, 15u); }},
    };
    u32 id = 1550;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 o = make(id++);
        guest_fill(MSG, 0, netmsg::record_size);
        entry::draw_override.set(c.hold);
        const u32 given = c.slot->get();
        guest_constant_mark_unknown(*c.slot);
        EXPECT_EQ(fatal_message_of([&] { c.step(o); }),
                  std::string("constant: ") + c.name + " is read, but its value in the game image is not known yet");
        c.slot->set(given);
    }
    entry::draw_override.set(0);
}

TEST_F(WorldObjectTest, BodyIsOwnedOrBorrowedAndOnlyAnOwnedOneIsDestroyed) {
    const u32 o = make(1601);
    gcall<entry::world_object_body_rebuild>(ctx, o);
    const u32 own = get(o, wobj::body);
    ASSERT_NE(own, 0u);
    EXPECT_FALSE(wobj::has(o, wobj::BODY_BORROWED));
    EXPECT_EQ(std::count(g_notes.begin(), g_notes.end(), "hook"), 1);  // on_body_created
    EXPECT_EQ(gcall<entry::world_object_body_handle>(ctx, o), own);

    // A logic-side object of the same id with a body: the rebuild borrows it, sets nothing up.
    const u32 shared = gcall<entry::sim_handle_create>(ctx, 2u);
    logic_side(1601, shared);
    g_notes.clear();
    gcall<entry::world_object_body_rebuild>(ctx, o);
    EXPECT_EQ(get(o, wobj::body), shared);
    EXPECT_TRUE(wobj::has(o, wobj::BODY_BORROWED));
    EXPECT_TRUE(g_notes.empty());
    // Without a description on a networked machine the handle is the logic side's.
    g_desc = 0;
    entry::net_host_handler.set(1);
    set(o, wobj::body, 0u);
    EXPECT_EQ(gcall<entry::world_object_body_handle>(ctx, o), shared);
    entry::net_host_handler.set(0);
    EXPECT_EQ(gcall<entry::world_object_body_handle>(ctx, o), 0u);
    set(o, wobj::body, shared);
    // Deactivation, activation and destruction leave a borrowed body alone.
    gcall<entry::simbody_set_disabled>(ctx, shared, 0u);
    gcall<entry::world_object_deactivate>(ctx, o);
    EXPECT_EQ(gcall<entry::simbody_is_disabled>(ctx, shared), 0u);
    gcall<entry::world_object_dtor>(ctx, o, CTAB);
    EXPECT_EQ(gcall<entry::simbody_is_disabled>(ctx, shared), 0u);
    gcall<entry::sim_handle_destroy>(ctx, shared);

    // The no-body bit: the rebuild destroys an own body and makes none.
    const u32 p = make(1602);
    gcall<entry::world_object_body_rebuild>(ctx, p);
    set(p, wobj::sim_flags, wobj::SIM_NO_BODY);
    gcall<entry::world_object_body_rebuild>(ctx, p);
    EXPECT_EQ(get(p, wobj::body), 0u);
    gcall<entry::world_object_dtor>(ctx, p, CTAB);
}

TEST_F(WorldObjectTest, BodySyncPushesThePoseOnlyWhenTheResyncTimerRunsOut) {
    // The image's switch, distance, period and random scale of the body sync, stood in for: no rule
    // can find them (their reader has no known entry), so a real run stops at the first read.
    entry::body_sync_timer_on.set(1);
    entry::body_snap_distance_sq.set(100.0f);
    entry::body_resync_period.set(2.0f);
    entry::body_resync_scale.set(1.0f / 2147483648.0f);
    // The timer counts the game's step of the frame, not the real time the frame took.
    entry::game_delta.set(0.25f);
    entry::frame_time.set(0.5f);
    game_rng_seed_all();  // the generator as the start-up seeds it, so each draw moves it
    const u32 o = make(1701);
    g_desc = 2;
    gcall<entry::world_object_body_step>(ctx, o, 1u);  // creates the body; the timer has run out
    const u32 b = get(o, wobj::body);
    ASSERT_NE(b, 0u);
    const float armed = get(o, wobj::resync_timer);
    EXPECT_GE(armed, 2.0f);
    EXPECT_LT(armed, 4.0f);
    // The model moves: no push until the timer runs out again.
    wrf(POS, 5.0f);
    gcall<entry::world_object_body_step>(ctx, o, 1u);
    EXPECT_NE(rdf(gcall<entry::simbody_get_position>(ctx, b)), 5.0f);
    EXPECT_EQ(get(o, wobj::resync_timer), armed - 0.25f);
    // While the game is paused its step is 0: a timer about to run out stays, the generator is
    // not drawn and the body is not moved, however long the real frame was.
    {
        entry::game_delta.set(0.0f);
        set(o, wobj::resync_timer, 0.1f);
        const u32 a = get(entry::rng_main, game_rng::a), rb = get(entry::rng_main, game_rng::b);
        gcall<entry::world_object_body_step>(ctx, o, 1u);
        EXPECT_EQ(get(o, wobj::resync_timer), 0.1f);
        EXPECT_EQ(get(entry::rng_main, game_rng::a), a);
        EXPECT_EQ(get(entry::rng_main, game_rng::b), rb);
        EXPECT_NE(rdf(gcall<entry::simbody_get_position>(ctx, b)), 5.0f);
        entry::game_delta.set(0.25f);
    }
    // The next draw of the generator sets the timer.
    set(o, wobj::resync_timer, 0.1f);
    const u32 state[2] = {get(entry::rng_main, game_rng::a), get(entry::rng_main, game_rng::b)};
    const u32 next = guest_sll(state[0], 16) + guest_sra(state[0], 16) + state[1];
    gcall<entry::world_object_body_step>(ctx, o, 1u);
    EXPECT_EQ(rdf(gcall<entry::simbody_get_position>(ctx, b)), 5.0f);
    EXPECT_FLOAT_EQ(get(o, wobj::resync_timer), static_cast<float>(next >> 1) / 2147483648.0f * 2.0f + 2.0f);
    // Push 0 never moves it.
    entry::body_sync_timer_on.set(0);
    wrf(POS, 9.0f);
    gcall<entry::world_object_body_step>(ctx, o, 0u);
    EXPECT_EQ(rdf(gcall<entry::simbody_get_position>(ctx, b)), 5.0f);
    gcall<entry::world_object_body_step>(ctx, o, 1u);
    EXPECT_EQ(rdf(gcall<entry::simbody_get_position>(ctx, b)), 9.0f);
    gcall<entry::world_object_dtor>(ctx, o, CTAB);
}

// With the probing description the sync first asks the real placement test whether the model's
// pose is blocked: a body of the moving-body grid over the pose keeps the push back; away from
// it the body follows the model.
TEST_F(WorldObjectTest, BodySyncOfAProbingBodyWaitsWhileThePoseIsBlocked) {
    entry::body_sync_timer_on.set(1);  // stood in for, as in the test above
    entry::body_snap_distance_sq.set(100.0f);
    entry::body_resync_period.set(2.0f);
    entry::body_resync_scale.set(1.0f / 2147483648.0f);
    entry::game_delta.set(0.25f);
    game_rng_seed_all();
    // An obstacle filed in the moving-body grid around the origin.
    grid_obstacle::put(ctx, 0x7777);

    const u32 o = make(1711);
    g_desc = 3;
    gcall<entry::world_object_body_step>(ctx, o, 1u);  // creates the body
    const u32 h = get(o, wobj::body);
    ASSERT_NE(h, 0u);
    // The handle's shape source: a unit box.
    const u32 source = gcall<entry::cxx_operator_new>(ctx, 28u);
    const float local[6] = {-0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f};
    for (u32 i = 0; i < 6; ++i) wrf(source + 4 + 4 * i, local[i]);
    set(h, simhandle::shape_source, source);
    struct Case {
        float x;
        bool pushed;
    } const cases[] = {{0.5f, false}, {4.0f, true}};
    for (const Case& c : cases) {
        wrf(POS, c.x), wrf(POS + 4, 0.0f), wrf(POS + 8, 0.0f);
        set(o, wobj::resync_timer, 0.1f);
        gcall<entry::world_object_body_step>(ctx, o, 1u);
        EXPECT_EQ(rdf(gcall<entry::simbody_get_position>(ctx, h)) == c.x, c.pushed) << c.x;
    }
    entry::body_sync_timer_on.set(0);
    gcall<entry::world_object_dtor>(ctx, o, CTAB);
}

TEST_F(WorldObjectTest, StaleAnimationRequestsLeaveTheBodyAlone) {
    const u32 o = make(1801);
    EXPECT_EQ(gcall<entry::world_object_animate_a>(ctx, o, 1u, 2u, 1.0f), 0u);  // no body
    gcall<entry::world_object_body_rebuild>(ctx, o);
    const u32 b = get(o, wobj::body);
    gcall<entry::simbody_set_disabled>(ctx, b, 0u);
    set(o + MODEL_AT, mobj::attach_time, 10.0f);
    EXPECT_EQ(gcall<entry::world_object_animate_a>(ctx, o, 1u, 2u, 5.0f), 1u);
    EXPECT_EQ(gcall<entry::world_object_animate_b>(ctx, o, 1u, 2u, 3u, 4u, 5.0f), 1u);
    EXPECT_EQ(gcall<entry::world_object_animate_c>(ctx, o, 1u, 2u, 3u, 4u, 5.0f), 1u);
    gcall<entry::simbody_set_disabled>(ctx, b, 1u);
    EXPECT_EQ(gcall<entry::world_object_release_pose>(ctx, o, 5.0f), 1u);
    EXPECT_NE(gcall<entry::simbody_is_disabled>(ctx, b), 0u);
    EXPECT_FALSE(wobj::has(o, wobj::BODY_REENABLE));
    gcall<entry::world_object_dtor>(ctx, o, CTAB);
}

TEST_F(WorldObjectTest, CompanionFileRegistersType8001AndBuildsItsTable) {
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::controllable_companion_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::controllable_companion_file_statics_ctor>(ctx);
    EXPECT_EQ(get(entry::controller_link_table, idtab::size), 4u);
    EXPECT_EQ(rd16(entry::controllable_companion_type_record), 0x8001u);
    gcall<entry::controllable_companion_file_statics_dtor>(ctx);
    EXPECT_EQ(get(entry::controller_link_table, idtab::count), 0u);
}

// ---- the queries ---------------------------------------------------------------------------
// What each test object answers: its classes, team and targeting, its side-object values, and
// the two view points.
struct Traits {
    u32 a = 0, b = 0, c = 0, team = 0, may_target = 1;
    float value_a = 0.0f, value_b = 0.0f;
};
std::map<u32, Traits> g_traits;
using F3 = std::array<float, 3>;
F3 v3(u32 a) { return {rdf(a), rdf(a + 4), rdf(a + 8)}; }
void put3(u32 a, F3 v) {
    for (u32 i = 0; i < 3; ++i) wrf(a + 4 * i, v[i]);
}
constexpr u32 M_CLASS_A = FN + 0x100, M_CLASS_B = FN + 0x110, M_CLASS_C = FN + 0x120, M_TEAM = FN + 0x130, M_TARGET = FN + 0x140,
              M_VALUE_A = FN + 0x150, M_VALUE_B = FN + 0x160, M_VIEW_A = FN + 0x170, M_VIEW_B = FN + 0x180, M_FALLBACK = FN + 0x190,
              M_ACTIVE = FN + 0x1A0;
constexpr u32 OUT = S + 0x2A00, HANDLE = S + 0x2B00, BOX = S + 0x2C00;

class WorldQueryTest : public WorldObjectTest {
protected:
    void SetUp() override {
        WorldObjectTest::SetUp();
        g_traits.clear();
        // The queries at the slots the callers' code fixes, the third class query where this
        // test puts it.
        const std::pair<VOff, u32> slots[] = {{16_vb, M_CLASS_A}, {20_vb, M_CLASS_B},
                                              {wobj_slots::is_class_c, M_CLASS_C}, {88_vb, M_TEAM},
                                              {32_vb, M_TARGET},  {124_vb, M_VIEW_A},
                                              {128_vb, M_VIEW_B}, {132_vb, M_FALLBACK}};
        for (const auto& [slot, fn] : slots) put_word(WT + slot.bytes, fn);
        // The side object's two value queries: the first at the slot the base's value query
        // asks (+48), the second where this test's table puts it (the image's table gives it).
        put_word(WT + 48, M_VALUE_A);
        entry::side_object_value_b_slot.set(0xB8);
        put_word(WT + entry::side_object_value_b_slot.get(), M_VALUE_B);
        put_word(RT + VT_STILL_VALID.bytes, M_ACTIVE);
        register_double(M_CLASS_A, [](CpuContext& c, u32) { c.v0() = g_traits[c.a0()].a; });
        register_double(M_CLASS_B, [](CpuContext& c, u32) { c.v0() = g_traits[c.a0()].b; });
        register_double(M_CLASS_C, [](CpuContext& c, u32) { c.v0() = g_traits[c.a0()].c; });
        register_double(M_TEAM, [](CpuContext& c, u32) { c.v0() = g_traits[c.a0()].team; });
        register_double(M_TARGET, [](CpuContext& c, u32) { c.v0() = g_traits[c.a0()].may_target; });
        register_double(M_VALUE_A, [](CpuContext& c, u32) { c.setf(0, g_traits[c.a0()].value_a); });
        register_double(M_VALUE_B, [](CpuContext& c, u32) { c.setf(0, g_traits[c.a0()].value_b); });
        register_double(M_ACTIVE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(M_VIEW_A, [](CpuContext& c, u32) { put3(c.a1(), {0, 0, 0}); });
        register_double(M_VIEW_B, [](CpuContext& c, u32) { put3(c.a1(), {10, 20, 40}); });
        register_double(M_FALLBACK, [](CpuContext& c, u32) { put3(c.a1(), {7, 8, 9}); });
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::side_object_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::side_object_statics_ctor>(ctx);
    }
    void TearDown() override {
        gcall<entry::side_object_statics_dtor>(ctx);
        WorldObjectTest::TearDown();
    }
    u32 alive(u32 id, float health = 50.0f) {
        const u32 o = make(id);
        set(wobj::model_of(o), mobj::level, health);
        return o;
    }
    u32 accepts(u32 o, u32 other) { return gcall<entry::world_object_accepts_hit>(ctx, o, other); }
};

TEST_F(WorldQueryTest, HitAcceptanceFollowsGateTeamsClassesAndOpenFlags) {
    struct Case {
        const char* what;
        Traits self, other;
        u32 open;  // the object's open-to flags
        u32 expect;
    };
    using namespace wobj;
    const Case cases[] = {
        {"teams differ", {0, 0, 0, 0}, {0, 0, 0, 1}, 0, 1},
        {"same team", {0, 0, 0, 1}, {0, 0, 0, 1}, OPEN_TO_ANY, 0},
        {"neutral, not of class a, open to all", {0, 0, 0, 4}, {0, 0, 0, 1}, OPEN_TO_ANY, 0},
        {"neutral of class a, open to a", {1, 0, 0, 4}, {0, 0, 0, 1}, OPEN_TO_A, 1},
        {"neutral of class a, nothing open", {1, 0, 0, 4}, {0, 0, 0, 1}, 0, 0},
        {"the other may not target it", {0, 0, 0, 0}, {0, 0, 0, 1, 0}, 0, 0},
        {"class b against class c", {0, 1, 0, 0}, {0, 0, 1, 1}, OPEN_TO_ANY, 0},
        {"class b against a plain one", {0, 1, 0, 0}, {0, 0, 0, 1}, 0, 1},
        {"plain: a and c, open to c", {0, 0, 0, 0}, {1, 0, 1, 1}, OPEN_TO_C, 1},
        {"plain: a and c, open to a only", {0, 0, 0, 0}, {1, 0, 1, 1}, OPEN_TO_A, 0},
        {"plain: class a, closed to a", {0, 0, 0, 0}, {1, 0, 0, 1}, OPEN_TO_B | OPEN_TO_C, 0},
        {"plain: class a, open to a", {0, 0, 0, 0}, {1, 0, 0, 1}, OPEN_TO_A, 1},
        {"plain: class b, closed to b", {0, 0, 0, 0}, {0, 1, 0, 1}, OPEN_TO_A, 0},
    };
    const u32 o = alive(1701), other = alive(1702);
    for (const Case& c : cases) {
        g_traits[o] = c.self;
        g_traits[other] = c.other;
        set(o, flags, (get(o, flags) & ~OPEN_TO_ANY) | c.open | GATE_FLAG);
        EXPECT_EQ(accepts(o, other), c.expect) << c.what;
    }
    // Refused whatever the classes: its own hit, a closed gate, no health.
    g_traits[o] = {1, 0, 0, 0};
    g_traits[other] = {0, 0, 0, 1};
    set(o, flags, get(o, flags) | OPEN_TO_ANY);
    EXPECT_EQ(accepts(o, other), 1u);
    EXPECT_EQ(accepts(o, o), 0u) << "its own hit";
    put(o, GATE_FLAG, false);
    EXPECT_EQ(accepts(o, other), 0u) << "gate closed";
    put(o, GATE_FLAG, true);
    set(model_of(o), mobj::level, 0.0f);
    EXPECT_EQ(accepts(o, other), 0u) << "no health";
    // The third class query's slot is the image's: until it is given, a test that comes to it
    // stops there, naming it.
    set(model_of(o), mobj::level, 1.0f);
    guest_constant_mark_unknown(entry::world_object_is_class_c_slot);
    EXPECT_EQ(fatal_message_of([&] { accepts(o, other); }),
              "constant: world_object_is_class_c_slot is read, but its value in the game image is not known yet");
}

TEST_F(WorldQueryTest, LinkQueriesAskTheSideObjectAndTeamRelation) {
    const u32 o = alive(1801), side = alive(1802);
    EXPECT_EQ(gcall<entry::world_object_link_alive>(ctx, o), 0u) << "no link";
    set(o, wobj::link_id, 1802u);
    EXPECT_EQ(gcall<entry::world_object_link_alive>(ctx, o), 0u) << "not a side object";
    EXPECT_EQ(gcall_f<entry::world_object_link_value_a>(ctx, o), 0.0f);
    id_table_insert(ctx, entry::side_object_table, side, Flavour::id_vbase);
    g_traits[side].value_a = 3.0f;
    g_traits[side].value_b = -2.0f;
    EXPECT_EQ(gcall<entry::world_object_link_alive>(ctx, o), 1u);
    EXPECT_EQ(gcall_f<entry::world_object_link_value_a>(ctx, o), 3.0f);
    EXPECT_EQ(gcall_f<entry::world_object_link_value_b>(ctx, o), -2.0f);
    g_traits[side].value_a = 0.0f;
    EXPECT_EQ(gcall<entry::world_object_link_alive>(ctx, o), 0u) << "its value is not above 0";
    g_traits[side].value_a = 3.0f;
    set(wobj::model_of(side), mobj::level, 0.0f);
    EXPECT_EQ(gcall<entry::world_object_link_alive>(ctx, o), 0u) << "no health";
    set(wobj::model_of(side), mobj::level, 1.0f);
    // Until the image gives the second value query's slot, that query stops once it reaches a
    // side object, naming it; the first query and the life test do not read it.
    guest_constant_mark_unknown(entry::side_object_value_b_slot);
    EXPECT_EQ(gcall<entry::world_object_link_alive>(ctx, o), 1u);
    EXPECT_EQ(gcall_f<entry::world_object_link_value_a>(ctx, o), 3.0f);
    EXPECT_EQ(fatal_message_of([&] { gcall_f<entry::world_object_link_value_b>(ctx, o); }), "constant: side_object_value_b_slot is read, but its value in the game image is not known yet");
    id_table_remove(ctx, entry::side_object_table, side, Flavour::id_vbase);

    const struct {
        u32 own, asked, expect;
    } relations[] = {{4, 4, 1}, {4, 0, 2}, {1, 1, 1}, {1, 0, 0}};
    for (const auto& r : relations) {
        g_traits[o].team = r.own;
        EXPECT_EQ(gcall<entry::world_object_team_relation>(ctx, o, r.asked), r.expect) << r.own << " " << r.asked;
    }
}

TEST_F(WorldQueryTest, PointsMarkerBodyCentreAndViewBlend) {
    const u32 o = alive(1901);
    // A model without an instance has no marker point: the fallback and 0.
    EXPECT_EQ(gcall<entry::world_object_marker_point>(ctx, o, OUT), 0u);
    EXPECT_EQ(v3(OUT), (F3{7, 8, 9}));
    EXPECT_EQ(gcall<entry::world_object_marker_point_b>(ctx, o, OUT), 0u);
    EXPECT_EQ(v3(OUT), (F3{0, 0, 0}));

    // Without a body: the model's position; with a boxed body, the box's centre turned with the model.
    gcall<entry::world_object_bounds_centre>(ctx, o, OUT);
    EXPECT_EQ(v3(OUT), (F3{1, 2, 3}));
    guest_fill(HANDLE, 0, 68);
    guest_fill(BOX, 0, 40);
    const float box[6] = {0, 2, 4, 6, -1, 1};  // centre (1, 5, 0)
    for (u32 i = 0; i < 6; ++i) put_float(BOX + 4 + 4 * i, box[i]);
    put_word(HANDLE + 16, BOX);
    set(o, wobj::body, HANDLE);
    const float turn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // a quarter turn about z, by rows
    for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, turn[i]);
    gcall<entry::world_object_bounds_centre>(ctx, o, OUT);
    EXPECT_EQ(v3(OUT), (F3{1 - 5, 2 + 1, 3}));
    put_word(HANDLE + 16, 0);
    gcall<entry::world_object_bounds_centre>(ctx, o, OUT);
    EXPECT_EQ(v3(OUT), (F3{1, 2, 3})) << "a body without a box";
    set(o, wobj::body, 0u);

    entry::view_blend_top.set(1.0f);
    const struct {
        u32 interpolate;
        float h, low, high;
        F3 expect;
    } views[] = {
        {0, 5, 0, 10, {0, 0, 0}},  // no blend: the first point
        {1, -1, 0, 10, {0, 0, 0}},  // below the low end
        {1, 5, 0, 10, {5, 10, 20}},
        {1, 99, 0, 10, {10, 20, 40}},  // above the high end, clamped
        {1, 5, 4, 4, {10, 20, 40}},    // an empty range takes the top
    };
    for (const auto& v : views) {
        gcall<entry::world_object_view_position>(ctx, o, OUT, v.interpolate, 0u, 0u, v.h, v.low, v.high, 0.0f, 0.0f);
        EXPECT_EQ(v3(OUT), v.expect) << v.h << " " << v.low << " " << v.high;
    }
}

TEST_F(WorldQueryTest, LogicSideVelocityFollowsTheWorldBodyForMotionType3) {
    const u32 o = alive(2001);
    gcall<entry::world_object_body_rebuild>(ctx, o);
    const u32 world_body = get(o, wobj::body);
    ASSERT_NE(world_body, 0u);
    // A logic-side body of motion type 3 reports the world object's velocity; another type its own.
    const u32 own = gcall<entry::sim_handle_create>(ctx, 3u);
    logic_side(2001, own);
    // The bodies' motion over the last step: the world body moved by (1, 2, 3), the own one by 4 on x.
    put3(get(world_body, simhandle::body) + simbody::centre, {1, 2, 3});
    put3(get(own, simhandle::body) + simbody::centre, {4, 0, 0});
    const F3 world_v = v3(gcall<entry::simbody_get_velocity>(ctx, world_body)), own_v = v3(gcall<entry::simbody_get_velocity>(ctx, own));
    EXPECT_NE(world_v, own_v);
    EXPECT_EQ(v3(gcall<entry::replicated_sim_velocity>(ctx, LOGIC)), world_v);
    set(o, wobj::body, 0u);
    EXPECT_EQ(v3(gcall<entry::replicated_sim_velocity>(ctx, LOGIC)), own_v) << "the world object has no body";
    set(o, wobj::body, world_body);
    id_table_remove(ctx, entry::replicated_objects_by_id, LOGIC, Flavour::id_vbase);
    gcall<entry::sim_handle_destroy>(ctx, own);
}
}  // namespace
}  // namespace replicated_base_world_object_unit_test
