// The carryable team object (type 0x8018, registry B) and its frame update: creation from the
// first state record, records cut short or carrying an address, the team variant of the neutral
// model key, the carrier's link and the pick-up sound, the team relation, the two lights (a node
// that will not take a light gives its element back), the countdown number and the views it is
// drawn in, the marker record, and the lights' blinking.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/hud/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/players/player_replica.h"
#include "game/render/entries.h"
#include "game/render/lighting/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/carryable/carryable_object.h"
#include "game/replicated/carryable/entries.h"
#include "tests/hud/object_lists_probe.h"
#include "tests/flow/registry_file.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/played_sounds.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/support/world_object_slots.h"

namespace carryable_object_unit_test {
namespace {
using namespace carry;

constexpr u32 S = 0x09C00000u;
// The class's tables (own, model object, root), a controllable entity's and a replica's.
constexpr u32 WT = S + 0x1000, MT = S + 0x1200, RT = S + 0x1400, ET = S + 0x1600, PT = S + 0x1700;
// Code addresses of the methods of classes not built here.
constexpr u32 FN = S + 0x2000;
constexpr u32 M_POSITION = FN, M_ZERO = FN + 0x10, M_TEAM = FN + 0x20, M_ATTACH = FN + 0x30, M_NODE_FREE = FN + 0x40;
constexpr u32 POS = S + 0x2800, MSG = S + 0x2900, PAY = S + 0x2940, OTHER = S + 0x2A00;
constexpr u32 ENTITIES = S + 0x3000, ENTITY_SPAN = 0x100, ENTITY_ROOT = 0x40;
constexpr u32 REPLICA = S + 0x3800;
// The default sound bank the pick-up sound is found in, and that sound's id.
constexpr u32 SOUND_BANK = S + 0x8000, SOUND_DEFS = S + 0x8100, PICKUP_SOUND = 0x5C0Du;
constexpr u32 NODE_A = 0x1111u, NODE_B = 0x2222u;  // the two lights' model node names

std::vector<std::string> g_log;
u32 g_team = 0;
u32 g_refused_node = 0;
u32 g_sounds = 0;  // pick-up sounds played so far
u32 g_rects = 0;

// Counts the voices started since the last look, each the pick-up sound.
u32 sounds_played(CpuContext& ctx) {
    for (const auto& p : played_sounds::take(ctx)) {
        EXPECT_EQ(p.id, PICKUP_SOUND);
        ++g_sounds;
    }
    return g_sounds;
}

class CarryableTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_log.clear();
        g_team = 0;
        g_refused_node = 0;
        g_sounds = 0;
        g_rects = 0;
        gcall<entry::container_module_init>(ctx);
        entry::dynamic_lights_enabled.set(1);  // as the render module's start-up hook leaves its switches
        gcall<entry::fx_pool_init>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::controllable_static_init_ctor>(ctx);
        gcall<entry::player_replica_statics_ctor>(ctx);
        gcall<entry::carryable_statics_ctor>(ctx);
        gcall<entry::marker_file_init_ctor>(ctx);  // the display's object lists, as at start
        gcall<entry::radar_file_init_ctor>(ctx);
        // A real run: controllable_carried_set logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("controllable_carried_set", [](CpuContext& c, u32) {
            g_log.push_back("carry " + std::to_string((c.a0() - ENTITIES) / ENTITY_SPAN) + " " + std::to_string(c.a1()));
        });
        image_table_put(entry::carryable_pickup_sound_id.addr, {PICKUP_SOUND});
        played_sounds::start(ctx, SOUND_BANK, SOUND_DEFS, {PICKUP_SOUND});
        // A real run: view_rect_apply logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("view_rect_apply", [](CpuContext&, u32) { ++g_rects; });
        // The carryable's table of tables is the image's data, whose place no rule can find: stood in for,
        // holding the test's tables.
        model_object_test::vtt_put({MT, RT, image_data_stand_in(entry::carryable_model_vtt), MODEL_AT, ROOT_AT, SIZE});
        put_word(WT - 12, MODEL_AT);
        put_word(WT - 16, ROOT_AT);
        wobj_slots::give();
        for (const VOff slot : {wobj_slots::override_update, wobj::vslot::after_flush, wobj::vslot::body_description, wobj_slots::create_body,
                                wobj_slots::on_body_created, wobj_slots::on_body_kind_change, wobj_slots::default_attach_key,
                                wobj_slots::registers_view_position})
            put_word(WT + slot.bytes, M_ZERO);
        put_word(WT + wobj::vslot::accepts_state.bytes, guest_entry_address(entry::world_object_state_before));
        put_word(WT + wobj::vslot::team_code.bytes, M_TEAM);
        put_word(MT + mobj::vslot::position.bytes, M_POSITION);
        put_word(MT + VT_PLACED_MOVING_CHANGED.bytes, M_ZERO);
        put_word(MT + mobj::vslot::hidden_changed.bytes, guest_entry_address(entry::model_object_on_hidden_changed));
        put_words(image_data_stand_in(entry::carryable_ctable), {WT, WT, MT, RT, MT, RT});
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_TEAM, [](CpuContext& c, u32) { c.v0() = g_team; });
        // The light carrier node's class (the image's): attaching refuses one node name; a node
        // that goes is noted.
        register_double(M_ATTACH, [](CpuContext& c, u32) { c.v0() = c.a2() == g_refused_node ? 0u : 1u; });
        register_double(M_NODE_FREE, [](CpuContext& c, u32) {
            g_log.push_back("node freed");
            gcall<entry::cxx_operator_delete>(c, c.a0());
        });
        image_table_put(entry::fx_handle_node_vtable + anode::vslot::destroy_and_free.bytes, {M_NODE_FREE});
        image_table_put(entry::fx_handle_node_vtable + anode::vslot::attach.bytes, {M_ATTACH});
        guest_fill(POS, 0, 0x100);
        // Three controllable entities, ids 600.. in the entities' table.
        put_word(ET - 16, ENTITY_ROOT);
        for (u32 i = 0; i < 3; ++i) {
            const u32 e = ENTITIES + ENTITY_SPAN * i;
            put_word(e, ET);
            gcall<entry::object_root_ctor>(ctx, e + ENTITY_ROOT);
            set(e + ENTITY_ROOT, oroot::id, 600 + i);
            id_table_insert(ctx, entry::render_object_table, e, Flavour::id_vbase);
        }
        entry::game_type.set(0);
        entry::session_game_type.set(0);
        entry::net_no_local_player.set(1);
    }
    void TearDown() override {
        gcall<entry::carryable_statics_dtor>(ctx);
        gcall<entry::player_replica_statics_dtor>(ctx);
        gcall<entry::controllable_static_init_dtor>(ctx);
        gcall<entry::world_object_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    // A state message of `size` bytes: the record at PAY, the pose empty but for the team and key.
    u32 message(u32 size, u32 carrier = OBJECT_ID_NONE, float countdown = 0.0f, u32 key = 0, u32 team = 4, float time = 5.0f) {
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(PAY, 0, record::size);
        set(PAY, mostate::attach_id, (i32)OBJECT_ID_NONE);
        set(PAY, pose::model_key, key);
        set(PAY, pose::team, team);
        set(PAY, pose::flags, pose::ACTIVE);  // the sender's item is switched on, as this one starts
        set(PAY, record::countdown_end, countdown);
        set(PAY, record::carrier_id, carrier);
        set(MSG, netmsg::kind, u16{108});
        set(MSG, netmsg::time, std::bit_cast<u32>(time));
        set(MSG, netmsg::payload, PAY);
        set(MSG, netmsg::size, size);
        return MSG;
    }
    u32 create(u32 m) {
        const u32 root = gcall<entry::carryable_create>(ctx, m);
        return root == 0 ? 0u : root - ROOT_AT;
    }
    u32 entity(u32 i) { return 600 + i; }
    // The local participant: replica `id` on `team`.
    void local_participant(u32 id, u32 team) {
        put_word(PT - 12, prep::VBASE);
        guest_fill(REPLICA, 0, prep::size);
        put_word(REPLICA, PT);
        gcall<entry::object_root_ctor>(ctx, REPLICA + prep::VBASE);
        set(REPLICA + prep::VBASE, oroot::id, id);
        set(REPLICA, prep::team, team);
        id_table_insert(ctx, entry::player_replica_table, REPLICA, Flavour::shared);
        entry::net_no_local_player.set(0);
        entry::net_local_player_id.set(id);
    }
};

TEST_F(CarryableTest, TheFirstRecordMakesTheObjectWithItsCountdownAndCarrierAndAShortOneIsDropped) {
    EXPECT_EQ(create(0), 0u);
    const u32 obj = create(message(record::size, OBJECT_ID_NONE, 12.5f));
    ASSERT_NE(obj, 0u);
    EXPECT_EQ(get(root_of(obj), oroot::type_id), TYPE_ID);
    EXPECT_EQ(get(obj, countdown_end), 12.5f);
    EXPECT_EQ(get(obj, carrier_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(obj, marker_handle), NONE);
    EXPECT_EQ(get(obj, light_handle0), NONE) << "no class properties: no lights";
    EXPECT_EQ(get(obj, light_handle1), NONE);
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(object_list_holds(u32{entry::global_object_list_a}, obj));
    // Cut short by one word: not taken, nothing read.
    EXPECT_EQ(gcall<entry::carryable_handle_message>(ctx, obj, message(record::size - 4, entity(0), 30.0f, 0, 4, 6.0f)), 0u);
    EXPECT_EQ(get(obj, countdown_end), 12.5f);
    EXPECT_EQ(get(obj, carrier_id), OBJECT_ID_NONE);
    EXPECT_EQ(sounds_played(ctx), 0u);
    // A payload whose first word holds an address: the record is the payload itself.
    message(record::size, OBJECT_ID_NONE, 20.0f, 0, 4, 7.0f);
    guest_fill(OTHER, 0, record::size);
    set(OTHER, record::countdown_end, 99.0f);
    wr32(PAY, OTHER);
    EXPECT_EQ(gcall<entry::carryable_handle_message>(ctx, obj, MSG), 1u);
    EXPECT_EQ(get(obj, countdown_end), 20.0f);
    // An older record than the last one is refused by the acceptance test.
    EXPECT_EQ(gcall<entry::carryable_handle_message>(ctx, obj, message(record::size, OBJECT_ID_NONE, 40.0f, 0, 4, 6.5f)), 1u);
    EXPECT_EQ(get(obj, countdown_end), 20.0f);
    gcall<entry::carryable_delete>(ctx, obj);
    EXPECT_FALSE(object_list_holds(u32{entry::global_object_list_a}, obj));
}

TEST_F(CarryableTest, TheNeutralKeyBecomesTheVariantTheLocalTeamSeesAndTheRecordKeepsIt) {
    struct Case {
        i32 game_type;
        bool participant;
        u32 local_team, owner_team, applied;
    } cases[] = {
        {3, true, 2, 2, 0x9EA8D745u}, {3, true, 2, 1, 0x2E1A9870u}, {3, true, 2, 5, NEUTRAL_KEY}, {1, true, 0, 0, 0x3D7C732Au},
        {2, true, 3, 0, 0xF177DBC1u}, {0, true, 2, 2, NEUTRAL_KEY},  {4, true, 2, 2, NEUTRAL_KEY}, {5, true, 2, 2, NEUTRAL_KEY},
        {3, false, 2, 2, NEUTRAL_KEY}, {3, true, 4, 2, NEUTRAL_KEY},
    };
    u32 applied = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.game_type) + " " + std::to_string(k.local_team) + " " + std::to_string(k.owner_team));
        entry::game_type.set(k.game_type);
        entry::net_no_local_player.set(1);
        if (k.participant) local_participant(70, k.local_team);
        const u32 obj = create(message(record::size, OBJECT_ID_NONE, 0.0f, NEUTRAL_KEY, k.owner_team));
        applied = get(obj + MODEL_AT + mobj::model, mcomp::key);
        EXPECT_EQ(applied, k.applied);
        EXPECT_EQ(get(PAY, pose::model_key), NEUTRAL_KEY);
        gcall<entry::carryable_delete>(ctx, obj);
        if (k.participant) id_table_remove(ctx, entry::player_replica_table, REPLICA, Flavour::shared);
    }
    // A key that is not the neutral one stays as it came.
    entry::game_type.set(3);
    local_participant(70, 2);
    const u32 obj = create(message(record::size, OBJECT_ID_NONE, 0.0f, 0x4F710846u, 2));
    EXPECT_EQ(get(obj + MODEL_AT + mobj::model, mcomp::key), 0x4F710846u);
    gcall<entry::carryable_delete>(ctx, obj);
    EXPECT_EQ(get(entry::player_replica_table, idtab::walks), 0u) << "the walk's guard is back";
}

TEST_F(CarryableTest, ACarrierChangeMovesTheLinkAndPlaysTheSoundOnlyWhenSomeoneTakesIt) {
    const u32 obj = create(message(record::size));
    const u32 id = 4321;
    set(root_of(obj), oroot::id, id);
    g_log.clear();
    const std::pair<u32, std::vector<std::string>> steps[] = {
        {entity(0), {"carry 0 4321"}},
        {entity(1), {"carry 1 4321", "carry 0 999"}},
        {entity(1), {}},
        {OBJECT_ID_NONE, {"carry 1 999"}},
        {777u, {}},  // no such entity: only the sound
    };
    const u32 sounds[] = {1, 2, 2, 2, 3};
    float t = 10.0f;
    for (u32 i = 0; i < 5; ++i) {
        g_log.clear();
        EXPECT_EQ(gcall<entry::carryable_handle_message>(ctx, obj, message(record::size, steps[i].first, 0.0f, 0, 4, t += 1.0f)), 1u);
        EXPECT_EQ(g_log, steps[i].second) << i;
        EXPECT_EQ(sounds_played(ctx), sounds[i]) << i;
        EXPECT_EQ(get(obj, carrier_id), steps[i].first);
    }
    // Destroying a carried object lets its carrier go.
    gcall<entry::carryable_handle_message>(ctx, obj, message(record::size, entity(2), 0.0f, 0, 4, t += 1.0f));
    // In game type 5 the carrier finds the object it holds in the type-0x8018 objects' table.
    entry::game_type.set(5);
    EXPECT_EQ(gcall<entry::object_scan_first>(ctx, ENTITIES + 2 * ENTITY_SPAN), obj);
    EXPECT_EQ(gcall<entry::object_scan_first>(ctx, ENTITIES), 0u);
    entry::game_type.set(0);
    g_log.clear();
    set(root_of(obj), oroot::id, OBJECT_ID_NONE);
    gcall<entry::carryable_delete>(ctx, obj);
    EXPECT_EQ(g_log, (std::vector<std::string>{"carry 2 999"}));
    EXPECT_FALSE(object_list_holds(u32{entry::global_object_list_a}, obj));
}

TEST_F(CarryableTest, TheRelationAndTheDescriptor) {
    const u32 obj = create(message(record::size));
    struct Case {
        i32 game_type;
        u32 own, asked, relation;
    } cases[] = {{1, 0, 1, 5}, {1, 2, 2, 5}, {0, 4, 0, 5}, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 4, 0}, {3, 2, 2, 1}};
    for (const Case& k : cases) {
        entry::game_type.set(k.game_type);
        g_team = k.own;
        EXPECT_EQ(gcall<entry::carryable_relation>(ctx, obj, k.asked), k.relation) << k.game_type << " " << k.own << " " << k.asked;
    }
    g_team = 2;
    // The descriptor's value comes from a query whose slot only the image gives: until it is
    // known the descriptor stops there, naming it. The test's table keeps it apart from the team
    // query.
    put_words(OTHER, {0, 0, 0xF4u});
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::carryable_describe>(ctx, obj, 0u, OTHER); }),
              "constant: carryable_descriptor_value_slot is read, but its value in the game image is not known yet");
    constexpr u32 VALUE_SLOT = 0x1F0, M_VALUE = FN + 0x50;
    entry::carryable_descriptor_value_slot.set(VALUE_SLOT);
    put_word(WT + VALUE_SLOT, M_VALUE);
    register_double(M_VALUE, [](CpuContext& c, u32) { c.v0() = 61; });
    gcall<entry::carryable_describe>(ctx, obj, 0u, OTHER);
    EXPECT_EQ(rd32(OTHER), 5u);
    EXPECT_EQ(rd32(OTHER + 4), 61u);
    EXPECT_EQ(rd32(OTHER + 8), 0xF3u);
    gcall<entry::carryable_delete>(ctx, obj);
}

TEST_F(CarryableTest, TheLightsComeFromTheClassPropertiesAndANodeThatRefusesGivesItsElementBack) {
    constexpr u32 P_COLOUR0 = 0xC0C0C0C0u, P_SIZE0 = 0x50505050u, P_COLOUR1 = 0xC1C1C1C1u, P_SIZE1 = 0x51515151u;
    put_words(entry::carryable_light_hashes, {P_COLOUR0, P_SIZE0, P_COLOUR1, P_SIZE1});
    entry::carryable_light_size_default.set(3.0f);
    entry::carryable_light_colour_scale.set(1.0f);
    flow_registry::RegistryFile f;
    f.start(1).type(0x8B251982u, 1).entry(0xC72CFD72u, 9);
    f.ref_prop(0x08B0u << 16 | 0xB02Bu, NODE_A, 0).ref_prop(0xACBF3801u, NODE_B, 0);
    f.int_prop(P_COLOUR0, 0xFF102030u).float_prop(P_SIZE0, 2.0f);
    f.float_prop(0x0CD2751Du, 0.5f).float_prop(0x7F1512EBu, 1.5f).float_prop(0xB0E1BCF3u, 0.25f).float_prop(0x5CEEC5D5u, 0.75f);
    f.float_prop(0x51B751AFu, 2.0f);
    flow_registry::load(ctx, f);
    put_float(POS, 4.0f);
    g_refused_node = NODE_B;
    const u32 obj = create(message(record::size));
    const i32 h0 = get(obj, light_handle0);
    ASSERT_NE(h0, NONE);
    EXPECT_EQ(get(obj, light_handle1), NONE) << "the second node refused its light";
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "node freed"), 0) << "the refusing node is not taken apart";
    const u32 pool = rd32(entry::fx_pool_global);
    const u32 e = fx_pool_record_of(pool, h0);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(rdf(e + sprec::POSITION), 4.0f);
    EXPECT_EQ(rdf(e + sprec::COLOUR), 16.0f);
    EXPECT_EQ(rdf(e + sprec::COLOUR + 8), 48.0f);
    EXPECT_EQ(get(e, sprec::half_size), 2.0f);
    EXPECT_NE(get(e, sprec::flags) & sprec::HIDDEN, 0u) << "the light starts dark";
    // The refused light's element went back: only light 0's is still handed out.
    const u32 range = get(pool, fxpool::head);
    EXPECT_EQ(get(range, fxrange::next), 0u);
    EXPECT_EQ(get(get(range, fxrange::stack), istack::used), 1);
    EXPECT_EQ(get(obj, light_on_time0), 0.5f);
    EXPECT_EQ(get(obj, light_off_time0), 1.5f);
    EXPECT_EQ(get(obj, light_on_time1), 0.25f);
    EXPECT_EQ(get(obj, light_off_time1), 0.75f);
    EXPECT_EQ(get(obj, light_timer1), 2.0f);
    EXPECT_EQ(get(obj, light_timer0), 0.0f);
    // Blinking: light 0 is lit for its on time (whole frames), then dark for its off time.
    entry::frame_time.set(0.25f);
    set(obj, carrier_id, 5000u);  // carried and hanging from nothing: no base update
    std::string seen;
    for (u32 f2 = 0; f2 < 10; ++f2) {
        gcall<entry::carryable_update>(ctx, obj);
        seen += (get(e, sprec::flags) & sprec::HIDDEN) == 0 ? 'L' : '.';
    }
    EXPECT_EQ(seen, "LL......LL");
    set(obj, carrier_id, OBJECT_ID_NONE);
    gcall<entry::carryable_delete>(ctx, obj);
}

TEST_F(CarryableTest, TheCountdownShowsTheSecondsLeftRoundedUpInEveryViewOnlyWhileItRuns) {
    entry::carryable_k_one.set(1.0f);
    entry::carryable_k_half.set(0.5f);
    entry::time_scale.set(1.0f);
    EXPECT_EQ(carryable_countdown_number(3.4f), 4);
    EXPECT_EQ(carryable_countdown_number(0.2f), 1);
    entry::time_scale.set(2.0f);
    EXPECT_EQ(carryable_countdown_number(3.4f), 7);
    entry::paused.set(1);
    EXPECT_EQ(carryable_countdown_number(3.4f), 4) << "the bypass ignores the scale";
    entry::paused.set(0);
    entry::time_scale.set(0.0f);
    EXPECT_EQ(carryable_countdown_number(3.4f), 4) << "a zero scale counts as one";

    const u32 obj = create(message(record::size));
    set(obj, carrier_id, 5000u);
    entry::sync_time.set(100.0f);
    entry::view_count.set(2);
    entry::view_index.set(0);
    entry::view_current.set(render_ctx_record(0));
    entry::view_dirty.set(0);
    set(obj, countdown_end, 100.0f);
    gcall<entry::carryable_update>(ctx, obj);
    EXPECT_EQ(g_rects, 0u) << "not running";
    set(obj, countdown_end, 103.4f);
    entry::session_game_type.set(5);
    gcall<entry::carryable_update>(ctx, obj);
    EXPECT_EQ(g_rects, 0u) << "not in game type 5";
    entry::session_game_type.set(0);
    entry::view_count.set(1);
    gcall<entry::carryable_update>(ctx, obj);
    EXPECT_EQ(g_rects, 1u);
    EXPECT_EQ(entry::view_dirty.get(), 0u) << "the view that is current is not selected again";
    entry::view_count.set(2);
    gcall<entry::carryable_update>(ctx, obj);
    EXPECT_EQ(g_rects, 3u);
    EXPECT_EQ(entry::view_index.get(), 1u) << "the last view stays current";
    EXPECT_EQ(entry::view_current.get(), render_ctx_record(1));
    EXPECT_EQ(entry::view_select_bit.get(), 2u);
    EXPECT_EQ(entry::view_dirty.get(), 1u);
    set(obj, carrier_id, OBJECT_ID_NONE);
    gcall<entry::carryable_delete>(ctx, obj);
}

TEST_F(CarryableTest, AMarkerFollowsATeamModelInTheColourOfItsTeamAsTheLocalPlayerSeesIt) {
    entry::carryable_marker_colour_factor.set(1.0f);
    entry::carryable_marker_height.set(2.0f);
    entry::carryable_marker_word.set(7.0f);
    const u32 obj = create(message(record::size));
    set(obj, carrier_id, 5000u);
    const u32 comp = obj + MODEL_AT + mobj::model;
    set(comp, mcomp::def, S);  // a bound model with a key that is no team variant
    set(comp, mcomp::key, 0x12345678u);
    gcall<entry::carryable_update>(ctx, obj);
    EXPECT_EQ(get(obj, marker_handle), NONE);
    set(comp, mcomp::key, 0x95314C5Bu);
    put_float(POS + 4, 1.0f);
    g_team = 4;
    gcall<entry::carryable_update>(ctx, obj);
    const i32 h = get(obj, marker_handle);
    ASSERT_NE(h, NONE);
    u32 rec = gcall<entry::handle_pool_lookup>(ctx, u32(h));
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(get(rec, light_elem::range), 7.0f);
    EXPECT_EQ(get(rec, light_elem::y), 3.0f);
    EXPECT_EQ(get(rec, light_elem::red), 255.0f) << "white while the object has no team";
    EXPECT_EQ(get(rec, light_elem::blue), 255.0f);
    // Without a local player the colour stays white; with one, blue for its team, red otherwise.
    g_team = 1;
    gcall<entry::carryable_update>(ctx, obj);
    EXPECT_EQ(get(rec, light_elem::green), 255.0f);
    // The local player of slot 0: blue for its own team, red for another, alpha always full.
    gcall<entry::controller_file_statics_ctor>(ctx);
    const u32 c = OTHER + 0x40;
    put_word(PT - 12, prep::VBASE);
    guest_fill(c, 0, 0x80);
    put_word(c, PT);
    gcall<entry::object_root_ctor>(ctx, c + prep::VBASE);
    set(c + prep::VBASE, oroot::id, 55u);
    set(c, lpc::slot, 0u);
    set(c, lpc::team, 1u);
    id_table_insert(ctx, entry::global_id_table, c, Flavour::shared);
    const std::pair<u32, std::vector<float>> colours[] = {{1, {0, 0, 255, 255}}, {2, {255, 0, 0, 255}}, {4, {255, 255, 255, 255}}};
    for (const auto& [t, rgba] : colours) {
        g_team = t;
        gcall<entry::carryable_marker_colour>(ctx, obj, OTHER);
        EXPECT_EQ((std::vector<float>{rdf(OTHER), rdf(OTHER + 4), rdf(OTHER + 8), rdf(OTHER + 12)}), rgba) << t;
    }
    gcall<entry::carryable_update>(ctx, obj);
    EXPECT_EQ(get(rec, light_elem::red), 255.0f);
    EXPECT_EQ(get(rec, light_elem::green), 255.0f) << "the object of no team stays white";
    g_team = 2;
    gcall<entry::carryable_update>(ctx, obj);
    EXPECT_EQ(get(rec, light_elem::green), 0.0f);
    EXPECT_EQ(get(rec, light_elem::blue), 0.0f);
    id_table_remove(ctx, entry::global_id_table, c, Flavour::shared);
    gcall<entry::controller_file_statics_dtor>(ctx);
    // Deactivation hides the record, activation shows it again; the destructor lets it go.
    gcall<entry::carryable_deactivate>(ctx, obj);
    EXPECT_EQ(get(rec, light_elem::flags) & light_elem::ACTIVE, 0u);
    gcall<entry::carryable_activate>(ctx, obj);
    EXPECT_NE(get(rec, light_elem::flags) & light_elem::ACTIVE, 0u);
    set(comp, mcomp::def, 0u);
    set(obj, carrier_id, OBJECT_ID_NONE);
    gcall<entry::carryable_delete>(ctx, obj);
    EXPECT_EQ(gcall<entry::handle_pool_lookup>(ctx, u32(h)), 0u);
}
}  // namespace
}  // namespace carryable_object_unit_test
