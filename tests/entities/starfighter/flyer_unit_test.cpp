// The starfighter and the vehicle part every vehicle type builds: construction (the shared
// block, the tunables with the fog limit, the tables of live vehicles and starfighters), both
// destructors with the weapon release, the class refresh, the speed limits, the console action
// that sends every starfighter an event, and the file's statics.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <cmath>
#include <string>
#include <vector>
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"
#include "game/entities/voice/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/sound/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "game/replicated/base/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/console/input/entries.h"
#include "game/console/input/input_mapping.h"
#include "game/effects/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/engine/fog_settings.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/platform/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/models/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/render/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/math/game_rng.h"
#include "game/sound/cues/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "tests/flow/registry_file.h"
#include "tests/support/live_effects.h"
#include "tests/support/stub_table.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "game/ui/entries.h"
#include "game/ui/core/entries.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_flyer_unit_test {
namespace {

using namespace flyer;

constexpr u32 S = 0x09300000u;
// The three tables the steerable base hands its world-object base (its own part's, the model
// part's and the root's, at the starfighter's offsets).
constexpr u32 WORLD_T = S + 0x100, WORLD_MODEL_T = S + 0x140, WORLD_ROOT_T = S + 0x180;
constexpr u32 PART_T = S + 0x200;       // the table of every owned part of the test
constexpr u32 FN = S + 0x300;           // code addresses this test hands out
constexpr u32 FN_PART_DELETE = FN, FN_CONTROLLER = FN + 0x10, FN_CRUISE = FN + 0x20, FN_REC = FN + 0x30;
constexpr u32 FN_RESERVE = FN + 0x40, FN_OTHER = FN + 0x50;
constexpr u32 REC = S + 0x400, REC_T = S + 0x440;  // game objects standing at the starfighters' ids
constexpr u32 MODEL_KEY = 0x1357u;
constexpr u32 GLOBAL_KIND = 0x000194F7u, GLOBAL_NAME = 0xB8A8CF5Bu, FLOAT_232 = 0x7FE6F359u;
constexpr u32 PROP_FLIGHT_KIND = 0xA25F3BB9u;
constexpr u32 CONTROLLER = 77;

std::vector<std::string> g_log;
struct Sent {
    u16 kind;
    u32 route;
    std::vector<u32> words;
};
std::vector<Sent> g_sent;

class FlyerTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_log.clear();
        g_sent.clear();
        guest_fill(S, 0, 0x1000);
        // The class's tables and table of tables as the image lays them out: the vehicle part's
        // group from word 1, the model object's group from word 12.
        // The class's methods are not built: those the code here calls answer 0 unless named below.
        for (u32 slot = 0; slot < 0x300; slot += 4) put_word(entry::flyer_vtable + slot, FN_OTHER);
        register_double(FN_OTHER, [](CpuContext& c, u32) {
            c.v0() = 0;
            c.setf(0, 0.0f);
        });
        put_word(entry::flyer_vtable - 12, MODEL_AT);
        put_word(entry::flyer_vtable - 16, REPLICATED_AT);
        put_word(entry::flyer_vtable + controllable::vslot::controller_id.bytes, FN_CONTROLLER);
        put_word(entry::flyer_vtable + vslot::cruise_limit.bytes, FN_CRUISE);
        put_word(entry::flyer_vtable + controllable::vslot::reserve_max.bytes, FN_RESERVE);
        register_double(FN_RESERVE, [](CpuContext& c, u32) { c.setf(0, 100.0f); });
        put_words(entry::flyer_vtt + VTT_VEHICLE,
                  {entry::flyer_vtable, entry::flyer_vtable, WORLD_T, WORLD_MODEL_T, WORLD_ROOT_T,
                   entry::flyer_model_vtable, entry::flyer_replicated_vtable, entry::flyer_model_vtable,
                   entry::flyer_replicated_vtable});
        put_word(WORLD_T - 12, MODEL_AT);
        put_word(WORLD_T - 16, REPLICATED_AT);
        put_word(WORLD_MODEL_T - 12, REPLICATED_AT - MODEL_AT);
        model_object_test::vtt_put({entry::flyer_model_vtable, entry::flyer_replicated_vtable,
                                    entry::flyer_vtt + VTT_MODEL, MODEL_AT, REPLICATED_AT, size});
        put_word(PART_T + controllable::PART_DELETE.bytes, FN_PART_DELETE);
        put_word(entry::component_holder_vtable + controllable::PART_DELETE.bytes, FN_PART_DELETE);
        register_double(FN_PART_DELETE, [](CpuContext& c, u32) { gcall<entry::cxx_operator_delete>(c, c.a0()); });
        register_double(FN_CONTROLLER, [](CpuContext& c, u32) { c.v0() = CONTROLLER; });
        register_double(FN_CRUISE, [](CpuContext& c, u32) {
            g_log.push_back("cruise limit");
            c.setf(0, 30.0f);
        });
        entry::flyer_start_unit.set(1.0f);
        entry::flyer_start_1212.set(0.25f);

        // The steerable base's unbuilt callees.
        // The voices' class table as the image holds it: its two destroys.
        image_table_put(entry::voice_vtable, {guest_entry_address(entry::entity_voice_destroy), guest_entry_address(entry::entity_voice_delete)});
        // The display's object lists, as the start-up makes them.
        gcall<entry::marker_file_init_ctor>(ctx);
        gcall<entry::radar_file_init_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);  // the world objects' tables, as the start-up makes them
        gcall<entry::controller_file_statics_ctor>(ctx);
        gcall<entry::controllable_static_init_ctor>(ctx);
        gcall<entry::vehicle_base_static_init_ctor>(ctx);
        gcall<entry::flyer_file_init_ctor>(ctx);
    }

    u32 block() {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, size);
        guest_fill(o, 0xA5, size);
        return o;
    }
    u32 make(u32 id) {
        const u32 o = block();
        entry::creating_object_id.set(id);  // the id a creating message names
        gcall<entry::flyer_init>(ctx, o);
        set(o + REPLICATED_AT, oroot::ref_name, MODEL_KEY);  // the definition the spawn names
        return o;
    }
    // The shared vehicle part alone, built the way every vehicle type builds it.
    u32 make_vehicle_part(u32 id) {
        const u32 o = block();
        entry::creating_object_id.set(id);  // the id a creating message names
        gcall<entry::replicated_base_ctor>(ctx, o + REPLICATED_AT, OBJECT_ID_NONE);
        set(o + REPLICATED_AT, oroot::ref_name, MODEL_KEY);  // the model the spawn names
        gcall<entry::model_object_ctor>(ctx, o + MODEL_AT, entry::flyer_vtt + VTT_MODEL);
        gcall<entry::vehicle_base_init>(ctx, o, entry::flyer_vtt + VTT_VEHICLE);
        return o;
    }
    static u32 vehicles() { return entry::vehicle_state_table; }
    static u32 flyers() { return entry::flyer_table; }
    // A weapon record that holds nothing but a part lock: the real release frees the lock, so a
    // lock gone from the heap marks a weapon that was given up.
    u32 weapon(u32 tag) {
        const u32 w = gcall<entry::cxx_operator_new>(ctx, vweapon::size);
        guest_fill(w, 0, vweapon::size);
        put_word(w, tag);
        set(w, ::weapon::loop_voice, -1);
        set(w, ::weapon::carried_voice, -1);
        set(w, ::weapon::part_lock, gcall<entry::cxx_operator_new>(ctx, 28u));
        locks_[tag] = get(w, ::weapon::part_lock);
        return w;
    }
    // The tags of the weapons whose part lock has gone back to the heap, in tag order.
    std::vector<std::string> released() const {
        const auto live = heap_live_blocks();
        std::vector<std::string> tags;
        for (const auto& [tag, lock] : locks_)
            if (std::find(live.begin(), live.end(), lock) == live.end()) tags.push_back("weapon " + std::to_string(tag));
        return tags;
    }
    std::map<u32, u32> locks_;
    // A class record for the starfighters, with the flight kind given.
    void class_record(u32 kind) {
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KEY, 1).entry(MODEL_KEY, 1).ref_prop(PROP_FLIGHT_KIND, kind, 0);
        flow_registry::load(ctx, f);
    }
    // The host's network layer, with a game object at each id that records what it hears.
    void hear_messages(u32 free_records, std::initializer_list<u32> ids) {
        net_message_pool_open(free_records);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        put_word(REC_T + 0x0C, FN_REC);
        register_double(FN_REC, [](CpuContext& c, u32) {
            const u32 m = c.a1();
            Sent s{get(m, netmsg::kind), get(m, netmsg::route), {}};
            for (u32 off = 0; off < get(m, netmsg::size); off += 4) s.words.push_back(rd32(get(m, netmsg::payload) + off));
            g_sent.push_back(s);
        });
        u32 r = REC;
        for (const u32 id : ids) {
            set(r, oroot::vtable, REC_T);
            set(r, oroot::id, id);
            id_table_insert(ctx, entry::game_objects_by_id, r, Flavour::game);
            r += 0x10;
        }
        id_table_init(ctx, entry::net_replicated_objects, 3);
        id_table_init(ctx, entry::entity_id_table, 3);
    }
};

// ---- The shared vehicle part --------------------------------------------------------------------

TEST_F(FlyerTest, TheVehiclePartStartsItsBlockNamesItsTypeAndJoinsTheVehicleTable) {
    const u32 o = make_vehicle_part(501);
    using namespace vehicle;
    for (const i32 v : {get(o, voice_a), get(o, voice_b), get(o, voice_c), get(o, voice_896), get(o, voice_900),
                        get(o, voice_904), get(o, voice_908), get(o, voice_912)})
        EXPECT_EQ(v, -1);
    for (const u32 v : {get(o, id696), get(o, cone_link_id), get(o, ring_next), get(o, occupant_id),
                        get(o, body_link_id), get(o, group_id), get(o, id1112)})
        EXPECT_EQ(v, OBJECT_ID_NONE);
    EXPECT_EQ(get(o, vehicle::flags), 1u);
    EXPECT_EQ(get(o, vehicle::flags_b), 0xCu);
    EXPECT_EQ(get(o + REPLICATED_AT, oroot::type_id), vehicle::TYPE_ID);
    EXPECT_EQ(get(o + MODEL_AT, mobj::model_locked), 1u);
    EXPECT_EQ(get(o, world_obj::vtable), entry::flyer_vtable);
    EXPECT_EQ(get(o + MODEL_AT, mobj::vtable), entry::flyer_model_vtable);
    EXPECT_EQ(get(o + REPLICATED_AT, oroot::vtable), entry::flyer_replicated_vtable);
    EXPECT_EQ(id_table_find(vehicles(), 501, true, Flavour::id_vbase), o);
    EXPECT_EQ(get(vehicles(), idtab::count), 1u);

    // The same id again is not added twice; 999 is added each time, without a search.
    make_vehicle_part(501);
    EXPECT_EQ(get(vehicles(), idtab::count), 1u);
    make_vehicle_part(OBJECT_ID_NONE);
    make_vehicle_part(OBJECT_ID_NONE);
    EXPECT_EQ(get(vehicles(), idtab::count), 3u);
}

TEST_F(FlyerTest, FogLimitsTheFirstGlobalTunableOnlyWhileOn) {
    struct Case {
        const char* what;
        u8 fog_on;
        float property, far, stored;
    };
    const Case cases[] = {
        {"fog off", 0, 500.0f, 100.0f, 500.0f},
        {"above the far distance", 1, 500.0f, 100.0f, 100.0f},
        {"below it", 1, 50.0f, 100.0f, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flow_registry::RegistryFile f;
        f.start(1).type(GLOBAL_KIND, 1).entry(GLOBAL_NAME, 1).float_prop(FLOAT_232, c.property);
        flow_registry::load(ctx, f);
        set(u32{entry::fog_settings}, fog::on, c.fog_on);
        entry::fog_far.set(c.far);
        EXPECT_EQ(rdf(make_vehicle_part(OBJECT_ID_NONE) + 232), c.stored);
    }
}

TEST_F(FlyerTest, DestructionFreesEachWeaponOnceSkipsEmptySlotsAndNeverReadsPastSix) {
    using namespace vehicle;
    struct Case {
        const char* what;
        u32 count_0, count_1;
        std::vector<std::string> freed;
    };
    const Case cases[] = {
        {"counts within the arrays", 3, 1, {"weapon 1", "weapon 3", "weapon 11"}},
        {"counts 7 and 100", 7, 100, {"weapon 1", "weapon 3", "weapon 4", "weapon 5", "weapon 6", "weapon 11", "weapon 12",
                                      "weapon 13", "weapon 14", "weapon 15", "weapon 16"}},
    };
    gcall<entry::flyer_delete>(ctx, make(600));  // what the first starfighter sets up once stays
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = heap_live_blocks();
        const u32 o = make(600);
        put_words(o + weapons_0, {weapon(1), 0, weapon(3), weapon(4), weapon(5), weapon(6)});
        put_words(o + weapons_1, {weapon(11), weapon(12), weapon(13), weapon(14), weapon(15), weapon(16)});
        // What lies after each array: the other array, then the two counts.
        set(o, weapon_count_0, c.count_0);
        set(o, weapon_count_1, c.count_1);
        std::vector<u32> kept;  // the weapons beyond a count stay the test's
        for (u32 i = c.count_0; i < WEAPON_SLOTS; ++i) kept.push_back(rd32(o + weapons_0 + 4 * i));
        for (u32 i = c.count_1; i < WEAPON_SLOTS; ++i) kept.push_back(rd32(o + weapons_1 + 4 * i));
        gcall<entry::flyer_delete>(ctx, o);
        EXPECT_EQ(released(), c.freed);
        for (const u32 w : kept)
            if (w != 0) {
                gcall<entry::cxx_operator_delete>(ctx, get(w, ::weapon::part_lock));
                gcall<entry::cxx_operator_delete>(ctx, w);
            }
        locks_.clear();
        EXPECT_EQ(heap_live_blocks(), before) << "the starfighter, its parts and every freed weapon went back";
    }
}

// ---- The starfighter ----------------------------------------------------------------------------

TEST_F(FlyerTest, ANewStarfighterHasNoKindNoToneAndIsInItsTable) {
    const u32 o = make(700);
    EXPECT_EQ(get(o, tone_voice), -1);
    EXPECT_EQ(get(o, class_count), 4);
    EXPECT_EQ(get(o, flight_kind), 0u);
    for (const GuestEntry* e : {&entry::flyer_is_kind_a, &entry::flyer_is_kind_b, &entry::flyer_is_kind_c})
        EXPECT_EQ(gcall_addr(ctx, e->addr, o), 0u);
    EXPECT_EQ(get(o, flags), 0xA5A5A5A5u & ~CONSTRUCT_CLEARS) << "only the constructor's bits are cleared";
    EXPECT_EQ(get(o, vehicle::flags_c), 0u);
    EXPECT_EQ(get(o, float1212), 0.25f);
    EXPECT_EQ(get(o, ramp), 1.0f);
    EXPECT_EQ(get(o + REPLICATED_AT, oroot::type_id), TYPE_ID);
    EXPECT_EQ(get(o + REPLICATED_AT, oroot::ref_category), CLASS_KEY);
    EXPECT_EQ(get(o, world_obj::vtable), entry::flyer_vtable);
    EXPECT_EQ(id_table_find(flyers(), 700, true, Flavour::id_vbase), o);
    EXPECT_EQ(id_table_find(vehicles(), 700, true, Flavour::id_vbase), o);
    // The tone stops only when there is one.
    g_log.clear();
    set(o, bone_effect_count, -1);  // a failed creation: the release still resets the count
    gcall<entry::flyer_dtor>(ctx, o);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(get(o, bone_effect_count), 0);
    EXPECT_EQ(get(flyers(), idtab::count), 0u);
    EXPECT_EQ(get(vehicles(), idtab::count), 0u);
    EXPECT_EQ(get(o, tone_voice), -1);
    // A tone that plays is stopped at once (the stop hands the word back as -1).
    set(o, tone_voice, 5);
    gcall<entry::flyer_init>(ctx, o);
    set(o, tone_voice, 5);
    gcall<entry::flyer_dtor>(ctx, o);
    EXPECT_EQ(get(o, tone_voice), -1);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

TEST_F(FlyerTest, DestroyedDuringAWalkTheNodesAreOnlyMarkedUntilTheWalkPurges) {
    const u32 o = make(710);
    set(flyers(), idtab::walks, 1u);
    set(vehicles(), idtab::walks, 1u);
    gcall<entry::flyer_delete>(ctx, o);
    EXPECT_EQ(get(flyers(), idtab::count), 1u);
    EXPECT_EQ(get(vehicles(), idtab::count), 1u);
    EXPECT_EQ(id_table_find(flyers(), 710, false, Flavour::id_vbase), 0u);
    // The console action's walk is the outermost one once the other ends: it frees the node.
    set(flyers(), idtab::walks, 0u);
    gcall<entry::flyer_all_send_event>(ctx);
    EXPECT_EQ(get(flyers(), idtab::count), 0u);
    set(vehicles(), idtab::walks, 0u);
    id_table_purge_deleted(ctx, vehicles());
}

TEST_F(FlyerTest, TheRefreshTakesTheModeFromTheFlightKind) {
    struct Case {
        const char* what;
        u32 kind, vehicle_bit0, mode;
    };
    const Case cases[] = {
        {"kind B, vehicle bit clear", KIND_B, 0, 1}, {"kind B, vehicle bit set", KIND_B, 1, 0},
        {"kind A", KIND_A, 1, 1},                    {"kind C", KIND_C, 0, 0},
        {"no kind", 0x1234u, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        class_record(c.kind);
        const u32 o = make(720);
        set(o, vehicle::flags_c, c.vehicle_bit0);
        set(o, flags, c.mode == 0 ? KIND_MODE : 0u);
        gcall<entry::flyer_class_refresh>(ctx, o, 0u);
        EXPECT_EQ(get(o, flight_kind), c.kind);
        EXPECT_EQ(get(o, flags) & KIND_MODE, c.mode);
        EXPECT_EQ(get(o, class_count), 4) << "the default without the property";
        EXPECT_EQ(gcall<entry::flyer_is_kind_b>(ctx, o), c.kind == KIND_B ? 1u : 0u);
        gcall<entry::flyer_delete>(ctx, o);
    }
}

TEST_F(FlyerTest, SpeedLimitsTakeAnOverrideOnlyWhenOneIsSet) {
    const u32 o = make(730);
    set(o, speed_factor, 2.0f);
    set(o, cruise_speed, 10.0f);
    set(o, least_speed, 3.0f);
    set(o, top_speed, 25.0f);
    struct Case {
        const char* what;
        float cruise_override, min_override, max, min;
        bool asks_cruise;
    };
    const Case cases[] = {
        {"no overrides", 0.0f, 0.0f, 50.0f, 6.0f, false},
        {"negative zero is no override", 0.0f, -0.0f, 50.0f, 6.0f, false},
        {"overrides", 12.0f, 4.5f, 15.0f + 30.0f, 4.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        set(o, cruise_override, c.cruise_override);
        set(o, min_speed_override, c.min_override);
        EXPECT_EQ(gcall_f<entry::flyer_max_speed>(ctx, o), c.max);
        EXPECT_EQ(gcall_f<entry::flyer_min_speed>(ctx, o), c.min);
        EXPECT_EQ(!g_log.empty(), c.asks_cruise);
    }
}

TEST_F(FlyerTest, TheConsoleActionSendsEachStarfighterOneEventAddressedToItself) {
    entry::flyer_event_amount.set(5.0f);
    // An empty table: nothing is asked of the pool, and the walk count is as it was.
    hear_messages(4, {801, 802});
    gcall<entry::flyer_all_send_event>(ctx);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(get(flyers(), idtab::walks), 0u);

    const u32 a = make(801), b = make(802);
    gcall<entry::flyer_all_send_event>(ctx);
    ASSERT_EQ(g_sent.size(), 2u);
    std::vector<u32> routes;
    for (const Sent& s : g_sent) {
        EXPECT_EQ(s.kind, 0x8001);
        ASSERT_EQ(s.words.size(), 8u);
        routes.push_back(s.route);
        EXPECT_EQ(s.words[1], s.route) << "the starfighter's own id";
        EXPECT_EQ(s.words[2], CONTROLLER);
        EXPECT_EQ(u2f(s.words[3]), 5.0f);
        EXPECT_EQ(s.words[0], 0u);
        EXPECT_EQ((i32)s.words[4], -1);
    }
    std::sort(routes.begin(), routes.end());
    EXPECT_EQ(routes, (std::vector<u32>{801, 802}));
    EXPECT_EQ(get(flyers(), idtab::walks), 0u);
    (void)a;
    (void)b;
}

TEST_F(FlyerTest, APoolWithNothingToGiveSendsNothingAndTheWalkStillEnds) {
    hear_messages(0, {811});
    make(811);
    gcall<entry::flyer_all_send_event>(ctx);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(get(flyers(), idtab::walks), 0u);
}

TEST_F(FlyerTest, StaticsRegisterTheCreationHandlerAndMakeAndFreeTheTable) {
    const u32 rec = gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_b>(ctx), TYPE_ID);
    ASSERT_EQ(rec, u32{entry::flyer_type_record});
    EXPECT_EQ(get(rec, typerec::descriptor), u32{entry::flyer_type_descriptor});
    EXPECT_EQ(get(rec, typerec::b_message_create), entry::flyer_build.addr);
    EXPECT_EQ(get(rec, typerec::b_message_handler), entry::flyer_build.addr);
    EXPECT_EQ(get(flyers(), idtab::size), 4u);
    const u32 o = make(820);
    const u32 buckets = get(flyers(), idtab::buckets);
    const u32 node = rd32(buckets + 4 * (820 & 3));
    ASSERT_NE(node, 0u);
    std::vector<u32> kept;
    for (const u32 blk : heap_live_blocks())
        if (blk != buckets && blk != node) kept.push_back(blk);
    gcall<entry::flyer_file_init_dtor>(ctx);
    EXPECT_EQ(get(flyers(), idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks(), kept) << "the node and the bucket array went back, nothing else";
    (void)o;
}


// ---- Creation and the stick test ----------------------------------------------------------------

constexpr u32 CREATION = S + 0x800, FN_READ = FN + 0x60, FN_CLIPS = FN + 0x70, FN_AFTER = FN + 0x80, FN_LOCAL = FN + 0x90;
constexpr u32 FN_PLACE = FN + 0xB0, PLACE = S + 0xA00, MODEL_INSTANCE = S + 0xB00, MODEL_RESOURCE = S + 0xC00;
constexpr u32 MAPPING = S + 0x900, MAPPING_T = S + 0x940, FN_CHANNEL = FN + 0xA0;
struct Creation {
    bool host, clips, local, keyed;
} g_creation;
float g_channels[2];

class FlyerBuildTest : public FlyerTest {
protected:
    void SetUp() override {
        FlyerTest::SetUp();
        g_creation = {true, false, false, true};
        put_word(entry::flyer_vtable + 8, FN_READ);
        put_word(entry::flyer_vtable + 656, FN_CLIPS);
        put_word(entry::flyer_vtable + 708, FN_AFTER);
        put_word(entry::flyer_vtable + 0, FN_LOCAL);
        // What the class's record reader leaves: the steering side, the key, the holder.
        register_double(FN_READ, [](CpuContext& c, u32) {
            const u32 o = c.a0();
            g_log.push_back(c.a1() == CREATION ? "read" : "read other");
            if (g_creation.local) set(o, controllable::control_flags, controllable::LOCAL_CONTROL);
            if (!g_creation.keyed) set(controllable::id_base_of(o), oroot::ref_name, 0u);
            if (!g_creation.host) set(o, controllable::components, 0u);
            // A model instance whose resource has a key of its own.
            set(controllable::model_base_of(o) + mobj::model, mcomp::instance, MODEL_INSTANCE);
            set(MODEL_INSTANCE, minst::def, MODEL_RESOURCE);
            wr32(MODEL_RESOURCE + 60, 0x2468u);
        });
        register_double(FN_CLIPS, [](CpuContext& c, u32) {
            g_log.push_back("clips?");
            c.v0() = g_creation.clips ? 1u : 0u;
        });
        // The model part's place and turn, as the class's methods give them.
        put_word(entry::flyer_model_vtable + mobj::vslot::position.bytes, FN_PLACE);
        put_word(entry::flyer_model_vtable + mobj::vslot::rotation.bytes, FN_PLACE);
        register_double(FN_PLACE, [](CpuContext& c, u32) { c.v0() = PLACE; });
        register_double(FN_AFTER, [](CpuContext&, u32) { g_log.push_back("after"); });
        register_double(FN_LOCAL, [](CpuContext&, u32) { g_log.push_back("local"); });
    }
    u32 build() {
        entry::creating_object_id.set(900);  // the id a creating message names
        g_log.clear();
        const u32 rep = gcall<entry::flyer_build>(ctx, CREATION);
        return rep - REPLICATED_AT;
    }
};

TEST_F(FlyerBuildTest, ComponentsFollowTheHostAndTheClipAnswer) {
    const u32 ids[] = {0xE7A3A175u, 0x409B8404u, 0xCAD6D076u, 0xCAD6D077u, 0xCAD6D078u, 0x6B4CB3AAu};
    for (const bool clips : {false, true}) {
        g_creation.clips = clips;
        const u32 o = build();
        EXPECT_EQ(g_log, (std::vector<std::string>{"read", "clips?", "after"}));
        const u32 host = get(o, controllable::components);
        for (u32 i = 0; i < 6; ++i) {
            const bool present = clips || i < 2 || i == 5;
            EXPECT_EQ(gcall<entry::component_lookup>(ctx, host, ids[i]) != 0, present) << clips << " " << i;
        }
        // The halt component is also one the level component may hand over to.
        const u32 level = gcall<entry::component_lookup>(ctx, host, ids[1]);
        const u32 halt = gcall<entry::component_lookup>(ctx, host, ids[0]);
        const u32 node = tree_find(level + acomp::links, ids[0], LINKS_V4, false);
        ASSERT_NE(node, 0u);
        EXPECT_EQ(rd32(node + 4), halt);
    }
}

TEST_F(FlyerBuildTest, WithoutAHostNoComponentAndALocalCraftGetsItsStart) {
    g_creation = {false, true, true, false};
    const u32 o = build();
    EXPECT_EQ(g_log, (std::vector<std::string>{"read", "after", "local"}));
    EXPECT_EQ(get(o, controllable::components), 0u);
    EXPECT_EQ(get(o + REPLICATED_AT, oroot::ref_name), 0x2468u) << "no key from the record: the model's";
}

TEST_F(FlyerBuildTest, TheStickCountsPastTheDeadZoneOnlyDuringTheHoldTime) {
    const u32 o = make(910);
    put_word(MAPPING, MAPPING_T);
    put_word(MAPPING_T + imap::channel_value.bytes, FN_CHANNEL);
    register_double(FN_CHANNEL, [](CpuContext& c, u32) { c.setf(0, g_channels[c.a1() & 1]); });
    put_float(o + 344, 0.2f);
    put_float(o + 348, 0.3f);
    const float nan = std::nanf("");
    struct Case {
        float timer, x, y;
        u32 want;
    };
    for (const Case& k : {Case{0.0f, 0.01f, 0.0f, 1}, Case{1.0f, 0.0f, -0.01f, 1}, Case{0.0f, 0.0f, 0.0f, 0},
                          Case{-1.0f, 0.2f, -0.3f, 0}, Case{-1.0f, 0.0f, 0.31f, 1}, Case{-1.0f, -0.21f, 0.0f, 1},
                          Case{0.0f, nan, nan, 0}}) {
        put_float(o + 328, k.timer);
        g_channels[0] = k.x;
        g_channels[1] = k.y;
        set(o, controllable::input_mapping, MAPPING);
        EXPECT_EQ(gcall<entry::flyer_stick_active>(ctx, o), k.want) << k.timer << " " << k.x << " " << k.y;
    }
    set(o, controllable::input_mapping, 0u);
    EXPECT_EQ(gcall<entry::flyer_stick_active>(ctx, o), 0u) << "no mapping: no stick";
}


// ---- Clip requests ------------------------------------------------------------------------------

float g_reserve_level = 10.0f;  // what the craft's reserve method answers
constexpr u32 FN_RESERVE_LEVEL = FN + 0xF0;

class FlyerClipTest : public FlyerBuildTest {
protected:
    void SetUp() override {
        FlyerBuildTest::SetUp();
        g_reserve_level = 10.0f;
        g_creation.clips = true;
        // A clip costs 2 (the class names no cost of its own); the reserve is 10.
        entry::vtun_22610.set(2.0f);
        put_word(entry::flyer_vtable + 428, FN_RESERVE_LEVEL);
        register_double(FN_RESERVE_LEVEL, [](CpuContext& c, u32) { c.setf(0, g_reserve_level); });
        // The class's one-shot clip sound, known to the default bank, with sixteen device voices
        // free. Its chance of 0 makes the sound player refuse after one draw of the game's
        // generator: that draw shows the sound was asked for.
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KEY, 1).entry(MODEL_KEY, 1).ref_prop(CLIP_SOUND_KEY, CLIP_SOUND, 0);
        flow_registry::load(ctx, f);
        guest_fill(SOUND_BANK, 0, sbank::size);
        guest_fill(SOUND_DEF, 0, sdef::size);
        set(SOUND_DEF, sdef::name, CLIP_SOUND);
        set(SOUND_DEF, sdef::chance, u8{0});
        gcall<entry::sound_bank_add_def>(ctx, SOUND_BANK, SOUND_DEF);
        entry::sound_default_bank.set(SOUND_BANK);
        entry::sound_device_channel_count.set(16);
        entry::sound_device_pool_low.set(0u);  // none taken
    }
    // The game's generator as some earlier play left it (all zero would never move).
    static void rng_midway() {
        set(u32{entry::rng_main}, game_rng::a, 12345u);
        set(u32{entry::rng_main}, game_rng::b, 0x9E3779B9u);
    }
    // Whether `body` drew the game's generator exactly once.
    template <class F>
    bool draws_once(F&& body) {
        rng_midway();
        const u32 was_a = get(u32{entry::rng_main}, game_rng::a), was_b = get(u32{entry::rng_main}, game_rng::b);
        set(RNG_COPY, game_rng::a, was_a);
        set(RNG_COPY, game_rng::b, was_b);
        game_rng_step(RNG_COPY);
        body();
        return get(u32{entry::rng_main}, game_rng::a) == get(RNG_COPY, game_rng::a) &&
               get(u32{entry::rng_main}, game_rng::b) == get(RNG_COPY, game_rng::b);
    }
    static constexpr u32 CLIP_SOUND_KEY = 0x73A44BACu, CLIP_SOUND = 0x7711u;
    static constexpr u32 SOUND_BANK = S + 0xE00, SOUND_DEF = S + 0xE60, RNG_COPY = S + 0xEF0;
    // A starfighter free to start a clip.
    u32 ready(u32 id) {
        const u32 o = make(id);
        set(o, region_flags, 0x2u);
        set(o, vehicle::flags, 0u);
        set(o, vehicle::flags_b, 0u);
        set(o, vehicle::word992, 0u);
        set(o, vehicle::view_captured, u8{0});
        return o;
    }
};

TEST_F(FlyerClipTest, EachGateRefusesAndAnAllowedRequestNamesItsClipToItself) {
    const u32 o = ready(930);
    EXPECT_EQ(gcall<entry::flyer_clip_allowed>(ctx, o, 0u), 1u);
    struct Gate {
        const char* what;
        void (*close)(u32);
    };
    for (const Gate& g : {Gate{"no region permission", [](u32 x) { set(x, region_flags, 0u); }},
                          Gate{"held", [](u32 x) { set(x, vehicle::flags_b, 0x8u); }},
                          Gate{"driven", [](u32 x) { set(x, vehicle::flags, 0x8u); }},
                          Gate{"a mode", [](u32 x) { set(x, vehicle::word992, 3u); }},
                          Gate{"camera blend", [](u32 x) { set(x, vehicle::view_captured, u8{1}); }},
                          Gate{"toggle not ready", [](u32 x) { set(x, vehicle::flags, 0x2000u); }}}) {
        const u32 x = ready(931);
        g.close(x);
        EXPECT_EQ(gcall<entry::flyer_clip_allowed>(ctx, x, 0u), 0u) << g.what;
        gcall<entry::flyer_dtor>(ctx, x);
    }
    g_reserve_level = 2.0f;
    EXPECT_EQ(gcall<entry::flyer_clip_allowed>(ctx, o, 0u), 0u) << "not more reserve than the cost";
    g_reserve_level = 10.0f;
    set(o, controllable::reserve, 10.0f);

    hear_messages(4, {930});
    g_log.clear();
    EXPECT_TRUE(draws_once([&] { gcall<entry::flyer_clip_request>(ctx, o, 2u); })) << "the clip sound was asked for";
    EXPECT_EQ(get(o, vehicle::voice_896), -1) << "and refused";
    EXPECT_EQ(g_log, (std::vector<std::string>{"clips?"}));
    EXPECT_EQ(get(o, controllable::reserve), 8.0f) << "the cost was paid";
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 0x8050u);
    ASSERT_EQ(g_sent[0].words.size(), 3u);
    EXPECT_EQ(g_sent[0].words[1], 0xCAD6D078u);
    EXPECT_EQ(g_sent[0].words[0] & 1u, 0u);
    EXPECT_EQ(g_sent[0].words[2] & 1u, 0u);
}

TEST_F(FlyerClipTest, AnEmptyPoolPaysButSendsNothingAndPlaysNoSound) {
    const u32 o = ready(940);
    set(o, controllable::reserve, 10.0f);
    hear_messages(0, {940});
    g_log.clear();
    rng_midway();
    const u32 was = get(u32{entry::rng_main}, game_rng::a);
    gcall<entry::flyer_clip_request>(ctx, o, 0u);
    EXPECT_EQ(get(u32{entry::rng_main}, game_rng::a), was) << "no clip sound asked for";
    EXPECT_EQ(g_log, (std::vector<std::string>{"clips?"}));
    EXPECT_EQ(get(o, controllable::reserve), 8.0f) << "paid all the same";
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(FlyerClipTest, TheDefaultQueryFallsBackWhenTheClassGivesNone) {
    const u32 o = make(950);
    const u32 flag = S + 0xD00, word = S + 0xD04;
    EXPECT_EQ(gcall<entry::flyer_default_query>(ctx, o, flag, word), 1u);
    EXPECT_EQ(rd8(flag), 1u);
    EXPECT_EQ(rd32(word), 99216u);
}


TEST_F(FlyerClipTest, ActivationStartsAndStopsOnceAndTheSpawnSetUpFollowsTheHold) {
    // Everything runs for real. The loop sounds and the engine sound's start: a class without
    // those sounds leaves them silent, and the engine sound is wanted from the start on. The
    // engine effects: the craft carries one live engine effect, which activation restarts (its
    // age goes back to 0) and deactivation ends at once; deactivation also drops the turret
    // sound's two bytes. The spawn set-up makes the class's set of engine effects anew (the
    // class names none, so the count goes to 0) and draws the craft's weapons.
    constexpr u32 FX_CONTEXT = 0x51u, FX_KEY = 0x7A00u, FX_AT = S + 0xD40;
    // The id map's lock behind the effect registry asks the system which thread runs: one thread,
    // whose semaphore waits always succeed.
    one_thread_lock_stubs();
    live_fx::start(ctx, FX_CONTEXT);
    live_fx::add_live_effect(ctx, FX_KEY);
    vec3_put(FX_AT, Vec3{1.0f, 2.0f, 3.0f});
    const auto live_effect = [&](u32& id) {
        id = gcall<entry::effect_create>(ctx, FX_AT, u32{entry::mat3_identity}, FX_KEY, 0u, 0u);
        return gcall<entry::keyed_table_get_constructed>(ctx, u32{entry::effect_table}, id);
    };
    u32 fx_id = 0;
    const u32 fx = live_effect(fx_id);
    ASSERT_NE(fx, 0u);
    const u32 o = ready(960);
    wr32(o + vehicle::engine_effects, fx_id);
    set(o, vehicle::engine_effect_count, 1u);
    live_fx::age_put(fx, 0.5f);
    gcall<entry::flyer_activate>(ctx, o);
    EXPECT_EQ(live_fx::age(fx), 0.0f) << "activating restarts the engine effect";
    live_fx::age_put(fx, 0.5f);
    gcall<entry::flyer_activate>(ctx, o);
    EXPECT_EQ(live_fx::age(fx), 0.5f) << "an active craft restarts nothing";
    EXPECT_FALSE(live_fx::marked_removed(fx)) << "activating leaves the engine effect running";
    EXPECT_EQ(get(o, vehicle::byte881), 1u);
    EXPECT_EQ(get(o, vehicle::voice_a), -1);
    EXPECT_NE(get(o, vehicle::flags) & 0x10000u, 0u);
    set(o, vehicle::byte880, u8{1});
    gcall<entry::flyer_deactivate>(ctx, o);
    EXPECT_TRUE(live_fx::marked_removed(fx)) << "the engine effect ends at once";
    EXPECT_EQ(get(o, vehicle::byte880), 0u);
    EXPECT_EQ(get(o, vehicle::byte881), 0u);
    // A fresh engine effect in the slot and the turret bytes set again: a second stop would end
    // the one and clear the others.
    u32 fx2_id = 0;
    const u32 fx2 = live_effect(fx2_id);
    ASSERT_NE(fx2, 0u);
    wr32(o + vehicle::engine_effects, fx2_id);
    set(o, vehicle::byte881, u8{1});
    gcall<entry::flyer_deactivate>(ctx, o);
    EXPECT_FALSE(live_fx::marked_removed(fx2)) << "an inactive craft stops nothing";
    EXPECT_EQ(get(o, vehicle::byte881), 1u);
    EXPECT_EQ(get(o, vehicle::flags) & 0x10000u, 0u);
    // One weapon of group 0, not drawn yet; its model is already held, so drawing it only marks it.
    const u32 w = gcall<entry::cxx_operator_new>(ctx, vweapon::size);
    guest_fill(w, 0, vweapon::size);
    set(w, ::weapon::loop_voice, -1);
    set(w, ::weapon::carried_voice, -1);
    set(w, ::weapon::model_holds, 1);
    wr32(o + vehicle::weapons_0, w);
    set(o, vehicle::weapon_count_0, 1u);
    // Held: no sound and not active; free: the sound state, and active. Both make the engine
    // effects anew and draw the weapons.
    set(o, vehicle::flags_b, 0x8u);
    set(o, vehicle::byte881, u8{0});
    gcall<entry::flyer_spawn_setup>(ctx, o);
    EXPECT_EQ(get(o, vehicle::engine_effect_count), 0u);
    EXPECT_NE(get(w, ::weapon::flags) & ::weapon::DRAWN, 0u);
    EXPECT_EQ(get(o, vehicle::byte881), 0u);
    EXPECT_EQ(get(o, vehicle::flags) & 0x10000u, 0u);
    set(o, vehicle::flags_b, 0u);
    set(o, vehicle::engine_effect_count, 1u);
    set(w, ::weapon::flags, 0u);
    gcall<entry::flyer_spawn_setup>(ctx, o);
    EXPECT_EQ(get(o, vehicle::engine_effect_count), 0u);
    EXPECT_NE(get(w, ::weapon::flags) & ::weapon::DRAWN, 0u);
    EXPECT_EQ(get(o, vehicle::byte881), 1u);
    EXPECT_NE(get(o, vehicle::flags) & 0x10000u, 0u);
}


// ---- The player control -------------------------------------------------------------------------

constexpr u32 PAD = S + 0xE00, PAD_T = S + 0xE40, PAD_SETS = S + 0xF00, FN_PAD = FN + 0xD0, FN_TRIGGER = FN + 0xE0;
float g_pad[20];
u32 g_trigger_repeats = 0;

class FlyerControlTest : public FlyerClipTest {
protected:
    void SetUp() override {
        FlyerClipTest::SetUp();
        fatal_throw_install();
        for (float& v : g_pad) v = 0.0f;
        g_trigger_repeats = 0;
        // A bound mapping whose channel method reads g_pad; its one binding set is empty.
        for (u32 slot = 0; slot < 0x40; slot += 4) put_word(PAD_T + slot, FN_OTHER);
        put_word(PAD_T + imap::channel_value.bytes, FN_PAD);
        register_double(FN_PAD, [](CpuContext& c, u32) { c.setf(0, g_pad[c.a1() % 20]); });
        put_word(PAD, PAD_T);
        set(PAD, imap::layouts, PAD_SETS);
        put_word(entry::flyer_vtable + 256, FN_TRIGGER);
        register_double(FN_TRIGGER, [](CpuContext& c, u32) { c.v0() = g_trigger_repeats; });
        // The input gate's screen query is not built: no screen holds the input.
        entry::stick_response_scale.set(1.0f);
        entry::stick_response_min.set(-1.0f);
        entry::stick_response_max.set(1.0f);
        entry::stick_square_threshold.set(0.1f);
        entry::stick_square_constant.set(1.0f);
        entry::stick_length_limit.set(1.0f);
        entry::flyer_boost_throttle.set(1.0f);
        entry::vtun_22604.set(0.0f);
        entry::game_delta.set(1.0f);
    }
    u32 craft(u32 id) {
        const u32 o = ready(id);
        set(o, controllable::input_mapping, PAD);
        set(o, controllable::control_flags, controllable::LOCAL_CONTROL);
        set(o, region_flags, 0x7u);
        return o;
    }
    void frame(u32 o) {
        g_log.clear();
        g_sent.clear();
        gcall<entry::flyer_control>(ctx, o);
    }
    static float f(u32 o, u32 off) { return rdf(o + off); }
};

TEST_F(FlyerControlTest, AFullDiagonalKeepsItsDirectionAndTheRegionAndLockZeroAxes) {
    const u32 o = craft(960);
    g_pad[0] = g_pad[1] = 1.0f;
    g_pad[2] = 0.5f;
    frame(o);
    // Limited to length 1, stretched to the corner (factor sqrt 2), divided by it again.
    EXPECT_NEAR(f(o, 736), 0.70710678f, 1e-5f);
    EXPECT_FLOAT_EQ(f(o, 740), f(o, 736));
    EXPECT_FLOAT_EQ(f(o, 744), 0.125f);  // the roll axis, cubed
    struct Case {
        const char* what;
        u32 region, own_flags;
        bool pitch_zero, roll_zero;
    };
    for (const Case& k : {Case{"no roll permission", 0x3u, 0u, false, true}, Case{"locked", 0x7u, 0x4u, true, true}}) {
        set(o, region_flags, k.region);
        set(o, flyer::flags, k.own_flags);
        frame(o);
        EXPECT_EQ(f(o, 736) == 0.0f, k.pitch_zero) << k.what;
        EXPECT_EQ(f(o, 744) == 0.0f, k.roll_zero) << k.what;
        EXPECT_NE(f(o, 740), 0.0f) << k.what;
    }
}

TEST_F(FlyerControlTest, HoldingTheAimChannelMovesTheAimInputsAndKeepsTheFlightAxes) {
    const u32 o = craft(961);
    g_pad[0] = 0.5f;
    g_pad[1] = 0.2f;
    frame(o);
    const float pitch = f(o, 736), yaw = f(o, 740);
    g_pad[9] = 1.0f;
    g_pad[0] = -0.3f;
    g_pad[1] = 0.4f;
    frame(o);
    EXPECT_EQ(f(o, 736), pitch);
    EXPECT_EQ(f(o, 740), yaw);
    EXPECT_EQ(get(o, aim_input_x), -0.4f);
    EXPECT_EQ(get(o, aim_input_y), -0.3f);
    EXPECT_EQ(get(o, flyer::flags) & 0x10u, 0x10u);
    EXPECT_EQ(get(o, controllable::control_flags) & 0x14000u, 0x4000u);
    frame(o);  // still held: last frame's bit moves on
    EXPECT_EQ(get(o, controllable::control_flags) & 0x14000u, 0x14000u);
    g_pad[9] = 0.0f;
    frame(o);
    EXPECT_EQ(get(o, flyer::flags) & 0x10u, 0u);
}

TEST_F(FlyerControlTest, TheCallChannelSendsOnlyItsMessageAndAnEmptyPoolSendsNothing) {
    const u32 o = craft(962);
    set(o, vehicle::occupant_id, 4321u);
    set(o, vehicle::flags_c, 0x20u);
    g_pad[6] = 1.0f;
    g_pad[4] = 1.0f;  // would move the throttle, but the frame ends with the message
    g_pad[8] = 1.0f;
    hear_messages(4, {962});
    frame(o);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 0x8065u);
    ASSERT_EQ(g_sent[0].words.size(), 2u);
    EXPECT_EQ(g_sent[0].words[1], 4321u);
    EXPECT_EQ(f(o, 748), 0.0f);
    set(o, vehicle::flags_c, 0x21u);  // blocked: the frame goes on to the throttle and the signal
    frame(o);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 0x806Cu);
    EXPECT_EQ(f(o, 748), 1.0f);
    hear_messages(0, {962});
    set(o, vehicle::flags_c, 0x20u);
    frame(o);
    set(o, vehicle::flags_c, 0x21u);
    frame(o);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(FlyerControlTest, ThrottleUpReleasesTheHoldAndThrottleDownDoesNot) {
    const u32 o = craft(963);
    set(o, vehicle::flags_b, 0x8u);
    g_pad[5] = 0.5f;
    frame(o);
    EXPECT_EQ(f(o, 748), -0.5f);
    EXPECT_EQ(get(o, vehicle::flags_b) & 0x8u, 0x8u);
    EXPECT_EQ(get(o, vehicle::flags) & (3u << 24), 2u << 24);
    g_pad[5] = 0.0f;
    g_pad[4] = 0.25f;
    frame(o);
    EXPECT_EQ(f(o, 748), 0.25f);
    EXPECT_EQ(get(o, vehicle::flags_b) & 0x8u, 0u);
    EXPECT_EQ(get(o, vehicle::flags) & (3u << 24), 1u << 24);
}

TEST_F(FlyerControlTest, TheBoostSoundStartsAndStopsOnceAndNoReserveMeansNoBoost) {
    const u32 o = craft(964);
    set(o, vehicle::voice_900, 5);  // an event voice the boost's end keeps
    g_pad[3] = 1.0f;
    std::vector<std::string> heard;
    for (int i = 0; i < 2; ++i) {
        frame(o);
        heard.insert(heard.end(), g_log.begin(), g_log.end());
        EXPECT_EQ(get(o, vehicle::flags) & 0x104u, 0x104u);
        EXPECT_EQ(f(o, 748), 1.0f);
    }
    g_pad[3] = 0.0f;
    frame(o);
    heard.insert(heard.end(), g_log.begin(), g_log.end());
    frame(o);
    heard.insert(heard.end(), g_log.begin(), g_log.end());
    // The start runs the real cross-fade, which a class without the event sound leaves silent.
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(get(o, vehicle::voice_900), 5) << "the end of the boost keeps the event voices";
    EXPECT_EQ(get(o, vehicle::flags) & 0x104u, 0u);
    // The drain is more than the reserve the craft reports: the channel is held, nothing boosts.
    set(o, vehicle::step_rate, 20.0f);
    g_pad[3] = 1.0f;
    frame(o);
    EXPECT_EQ(get(o, vehicle::flags) & 0x104u, 0x100u);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(FlyerControlTest, TheSecondTriggerFiresOncePerPressWhileItsLatchHolds) {
    const u32 o = craft(965);
    g_trigger_repeats = 1;
    g_pad[11] = 1.0f;
    frame(o);
    EXPECT_EQ(get(o, vehicle::flags_b) & 0x2u, 0x2u);
    set(o, vehicle::flags_b, 0u);
    set(o, vehicle::flags, get(o, vehicle::flags) | 0x40u);  // the weapon latched it
    frame(o);
    EXPECT_EQ(get(o, vehicle::flags_b) & 0x2u, 0u);
    g_pad[11] = 0.0f;
    frame(o);
    EXPECT_EQ(get(o, vehicle::flags) & 0x40u, 0u);
    set(o, region_flags, 0x6u);  // no fire permission: nothing asked
    g_pad[11] = g_pad[10] = 1.0f;
    frame(o);
    EXPECT_EQ(get(o, vehicle::flags_b) & 0x3u, 0u);
}

TEST_F(FlyerControlTest, AnUnboundOrDrivenCraftIsNotControlled) {
    const u32 o = craft(966);
    g_pad[0] = 1.0f;
    set(o, vehicle::flags, 0x8u);
    frame(o);
    EXPECT_EQ(f(o, 740), 0.0f);
    set(o, vehicle::flags, 0u);
    set(PAD, imap::layouts, 0u);
    frame(o);
    EXPECT_EQ(f(o, 740), 0.0f);
    ctx.a0() = o;
    call_addr(ctx, 0x08A46488u);  // the common return
    EXPECT_THROW(call_addr(ctx, 0x08A46658u), FatalError);
}

}  // namespace
}  // namespace entities_flyer_unit_test
