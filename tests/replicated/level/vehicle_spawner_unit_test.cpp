// The vehicle spawner: its reader across the record versions and its written record read back,
// creation and construction, the bound on the slot count, the look at the vehicles it made, when
// a spawn is attempted, the team index rule, the placement matrix, and the companions' calls into
// the spawners.
#include <cmath>
#include <cstring>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/vehicle_spawner.h"
#include "game/session/entries.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"
#include "tests/flow/registry_file.h"
#include "tests/support/blocking_world.h"
#include "tests/support/flyer_companion_class.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/companion/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer_companion.h"
#include "game/logic/vehicles/entries.h"
#include "game/resources/anim/anim_chunks.h"
#include "tests/support/assumed_c_image_data.h"
#include <string>

namespace replicated_level_vehicle_spawner_unit_test {
namespace {
using namespace path_test;
using namespace vspawner;

constexpr float START_DELAY = 7.5f, DELAY_STEP = 2.0f, NEAR_SQ = 25.0f;
constexpr u32 VEHICLE_VT = S + 0x7400, SIM_VT = S + 0x7600, TEAM_VT = S + 0x7800;
constexpr u32 VEHICLES = S + 0x8000;  // fake vehicles, 0x100 apart: the simulation part at +0x40,
constexpr u32 SIM_AT = 0x40, ROOT_AT = 0x80;  // the id-carrying part at +0x80
constexpr u32 TEAM_SOURCE = S + 0xA000;
constexpr u32 FN_POSITION = S + 0x9000;
constexpr u32 EVENT = 40;

u32 bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

class VehicleSpawnerTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        // The image's constants this class reads.
        image_table_put(entry::vehicle_spawner_colour_scale.addr, {bits(1.0f / 255.0f)});
        image_table_put(entry::vehicle_spawner_start_delay.addr, {bits(START_DELAY)});
        image_table_put(entry::vehicle_spawner_delay_step.addr, {bits(DELAY_STEP)});
        image_table_put(entry::vehicle_spawner_occupied_distance_sq.addr, {bits(NEAR_SQ)});
        image_table_put(entry::team_mask.addr, {tbase::TEAM_BITS});
        entry::session_game_type.set(1);
        gcall<entry::vehicle_spawner_static_init_ctor>(ctx);
        // The team-defining objects' table comes from its file's statics; the vehicles' table has
        // no built start-up, so the test gives it buckets.
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);
        id_table_init(ctx, entry::vehicle_table, 3);
        // The fake vehicles: their two parts found through the words before their table, the
        // simulation part's position operation answering the part's +0x20.
        put_words(VEHICLE_VT - 16, {ROOT_AT, SIM_AT});
        put_words(SIM_VT - 16, {ROOT_AT - SIM_AT, 0});
        register_double(FN_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x20; });
        put_word(SIM_VT + 20, FN_POSITION);
        entry::game_delta.set(0.5f);
    }

    u32 make() {
        const u32 sp = gcall<entry::vehicle_spawner_create>(ctx, 999u);
        EXPECT_NE(sp, 0u);
        return sp;
    }
    void load(u32 sp, const std::vector<u32>& words) {
        u32 at = BUF;
        for (const u32 w : words) wr32(at, w), at += 4;
        stream_over(at - BUF);
        gcall<entry::vehicle_spawner_load>(ctx, sp, STREAM);
    }
    // A live vehicle with `id` at (x, 0, 0) with simulation value `health`, listed in table N.
    u32 vehicle(u32 k, u32 id, float x, float health) {
        const u32 v = VEHICLES + 0x100 * k;
        guest_fill(v, 0, 0x100);
        put_word(v, VEHICLE_VT);
        put_word(v + SIM_AT, SIM_VT);
        put_word(v + ROOT_AT + 4, id);
        wrf(v + SIM_AT + 40, health);
        wrf(v + SIM_AT + 0x20, x);
        id_table_insert(ctx, entry::vehicle_table, v, Flavour::id_vbase);
        return v;
    }
    static std::vector<u32> slots(u32 sp) {
        std::vector<u32> s;
        for (u32 i = 0; i < SLOT_COUNT; ++i) s.push_back(rd32(slot_at(sp, i)));
        return s;
    }
    void update(u32 sp) { gcall<entry::vehicle_spawner_update>(ctx, sp); }
};

TEST_F(VehicleSpawnerTest, ConstructionClearsTheSwitchAndGameTypeFourMakesNone) {
    entry::admin_debug_byte.set(1);
    const u32 sp = make();
    EXPECT_EQ(entry::admin_debug_byte.get(), 0u) << "every construction switches the ground search back on";
    EXPECT_EQ(rd32(sp), u32{entry::vehicle_spawner_vtable});
    EXPECT_EQ(get(sp, oroot::type_id), TYPE_ID);
    EXPECT_EQ(get(sp, spawn_now), 1u);
    EXPECT_EQ(get(sp, slot_count), 4u);
    EXPECT_EQ(get(sp, delay), START_DELAY);
    EXPECT_EQ(get(sp, team_index), NO_TEAM);
    EXPECT_EQ(slots(sp), (std::vector<u32>(4, 999)));
    EXPECT_EQ(gcall<entry::vehicle_spawner_table_find>(ctx, entry::vehicle_spawner_table, get(sp, oroot::id), 1u), sp);
    EXPECT_EQ(rd16(entry::vehicle_spawner_type_record), TYPE_ID);
    entry::session_game_type.set(4);
    EXPECT_EQ(gcall<entry::vehicle_spawner_create>(ctx, 999u), 0u);
    gcall<entry::vehicle_spawner_delete>(ctx, sp);
    EXPECT_EQ(get(entry::vehicle_spawner_table, idtab::count), 0u);
}

TEST_F(VehicleSpawnerTest, EveryRecordVersionReadsItsOwnFields) {
    struct Case {
        const char* what;
        u32 version;
        bool key1, legacy, count, extras, pair_second;
        u32 flags;
        bool want_state;
    };
    const Case cases[] = {
        {"version 6: both keys, no old gate block", 6, true, false, true, true, true, 1 | 2 | 4, false},
        {"version 5: one key per team", 5, false, false, true, true, false, 2, false},
        {"version 4: the old gate block after the floats", 4, false, true, true, true, false, 4, false},
        {"version 3: the state bit from the flags", 3, false, true, true, true, false, 1, true},
        {"version 1: no count, no extras", 1, false, true, false, false, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 sp = make();
        const u32 flags_before = get(sp, oroot::flags) & oroot::STATE_ON;
        std::vector<u32> w{c.version, 0, c.flags, bits(3.0f)};
        for (u32 t = 0; t < 4; ++t) {
            w.push_back(0x100 + t);
            if (c.key1) w.push_back(0x200 + t);
        }
        w.push_back(4242);
        for (u32 i = 0; i < 6; ++i) w.push_back(bits(1.0f + (float)i));
        if (c.legacy) w.push_back(0), w.push_back(0x15);
        if (c.count) w.push_back(3);
        if (c.extras) {
            w.push_back(77);
            for (u32 i = 0; i < 2; ++i) {
                w.push_back(80 + i);
                if (c.pair_second) w.push_back(90 + i);
            }
        }
        load(sp, w);
        EXPECT_EQ(stream_position(), 4 * w.size()) << "the whole record and nothing more is read";
        EXPECT_EQ(get(sp, spawn_now), (c.flags & 2) != 0 ? 1u : 0u);
        EXPECT_EQ(get(sp, one_shot), (c.flags & 4) != 0 ? 1u : 0u);
        EXPECT_EQ(get(sp, delay), 3.0f);
        EXPECT_EQ(rd32(class_key2_at(sp, 3)), 0x103u);
        EXPECT_EQ(rd32(class_key1_at(sp, 3)), c.key1 ? 0x203u : 0u);
        EXPECT_EQ(get(sp, team_source), 4242u);
        EXPECT_EQ(rdf(sp + ANGLES + 8), 6.0f);
        if (c.legacy) {
            EXPECT_EQ(get(sp + GAME_OBJECT_GATE_AT, tgate::type_mask), 0x15u);
        }
        EXPECT_EQ(get(sp, slot_count), c.count ? 3u : 4u);
        EXPECT_EQ(get(sp, extra_word), c.extras ? 77u : 1u);
        EXPECT_EQ(rd32(sp + EXTRA_PAIRS + 12), c.pair_second ? 91u : 0u);
        const u32 state = get(sp, oroot::flags) & oroot::STATE_ON;
        if (c.version <= 3) {
            EXPECT_EQ(state != 0, c.want_state);
        }
        else EXPECT_EQ(state, flags_before) << "newer records leave the state bit alone";
        gcall<entry::vehicle_spawner_delete>(ctx, sp);
    }
}

TEST_F(VehicleSpawnerTest, TheWrittenRecordIsVersionSixAndReadsBackWhole) {
    const u32 sp = make();
    set(sp, one_shot, u8{1});
    set(sp, delay, 9.0f);
    for (u32 t = 0; t < 4; ++t) wr32(class_key2_at(sp, t), 10 + t), wr32(class_key1_at(sp, t), 20 + t);
    set(sp, team_source, 31u);
    for (u32 i = 0; i < 6; ++i) wrf(sp + POSITION + 4 * i, 0.25f * (float)i);
    set(sp, slot_count, 2u);
    set(sp, extra_word, 5u);
    for (u32 i = 0; i < 4; ++i) wr32(sp + EXTRA_PAIRS + 4 * i, 60 + i);
    stream_over(BUF_SIZE);
    gcall<entry::vehicle_spawner_save>(ctx, sp, STREAM);
    const std::vector<u32> w = written();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w[0], VERSION);
    const u32 other = make();
    load(other, w);
    EXPECT_EQ(stream_position(), 4 * w.size());
    EXPECT_EQ(get(other, spawn_now), 1u) << "spawn-at-once was still set";
    EXPECT_EQ(get(other, one_shot), 1u);
    EXPECT_EQ(get(other, delay), 9.0f);
    for (u32 t = 0; t < 4; ++t) {
        EXPECT_EQ(rd32(class_key2_at(other, t)), 10 + t);
        EXPECT_EQ(rd32(class_key1_at(other, t)), 20 + t);
    }
    EXPECT_EQ(get(other, team_source), 31u);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(other + POSITION + 4 * i), 0.25f * (float)i);
    EXPECT_EQ(get(other, slot_count), 2u);
    EXPECT_EQ(get(other, extra_word), 5u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(other + EXTRA_PAIRS + 4 * i), 60 + i);
}

TEST_F(VehicleSpawnerTest, TheVehicleCheckFreesLostAndWreckedVehiclesAndSeesAParkedOne) {
    const u32 sp = make();
    vehicle(0, 501, 100.0f, 1.0f);  // far and alive: kept
    vehicle(1, 502, 100.0f, 0.0f);  // wrecked: freed
    for (u32 i = 0; i < 4; ++i) wr32(slot_at(sp, i), 501 + i);  // 503, 504: not listed, freed
    gcall<entry::vehicle_spawner_check_vehicles>(ctx, sp);
    EXPECT_EQ(slots(sp), (std::vector<u32>{501, 999, 999, 999}));
    EXPECT_EQ(get(sp, occupied), 0u);
    // Only a health of 0 or less frees a slot: a NaN is not, so its vehicle keeps the slot.
    vehicle(3, 505, 100.0f, std::nanf(""));
    vehicle(4, 506, 100.0f, -0.0f);
    vehicle(5, 507, 100.0f, -5.0f);
    for (u32 i = 1; i < 4; ++i) wr32(slot_at(sp, i), 504 + i);
    gcall<entry::vehicle_spawner_check_vehicles>(ctx, sp);
    EXPECT_EQ(slots(sp), (std::vector<u32>{501, 505, 999, 999}));
    vehicle(2, 503, 4.0f, 1.0f);  // within the distance of the spot (0, 0, 0)
    wr32(slot_at(sp, 1), 503);
    gcall<entry::vehicle_spawner_check_vehicles>(ctx, sp);
    EXPECT_EQ(get(sp, occupied), 1u);
}

TEST_F(VehicleSpawnerTest, ARecordsSlotCountAboveFourTouchesOnlyTheFourSlots) {
    const u32 sp = make();
    set(sp, slot_count, 9u);
    for (u32 i = 0; i < 4; ++i) wr32(slot_at(sp, i), 700 + i);  // none listed
    set(sp, timer, 1.25f);
    gcall<entry::vehicle_spawner_check_vehicles>(ctx, sp);
    EXPECT_EQ(slots(sp), (std::vector<u32>(4, 999)));
    EXPECT_EQ(get(sp, team_index), NO_TEAM) << "the word after the slots is not a slot";
    EXPECT_EQ(get(sp, timer), 1.25f);
    EXPECT_EQ(gcall<entry::vehicle_spawner_has_free_slot>(ctx, sp), 1u);
}

// Whether the update attempted a spawn shows in the team index: the team-defining object names
// index 4, which every attempt stores before it stops.
TEST_F(VehicleSpawnerTest, ASpawnIsAttemptedOnlyWhenWantedWithAFreeSlotAndNoVehicleOnTheSpot) {
    put_word(TEAM_VT - 16, 0x20);
    put_word(TEAM_SOURCE, TEAM_VT);
    put_word(TEAM_SOURCE + 4, NO_TEAM);  // the index word of the object itself
    put_word(TEAM_SOURCE + 0x20 + 4, 880);  // its id, on the part the table reads
    id_table_insert(ctx, entry::objective_table, TEAM_SOURCE, Flavour::id_vbase);
    struct Case {
        const char* what;
        u8 spawn_now;
        float timer;
        u32 count;
        std::vector<u32> slots;
        bool parked;
        bool want_attempt;
        float want_timer;
    };
    const Case cases[] = {
        {"spawn at once, with a delay still to run", 1, 0.0f, 4, {999, 999, 999, 999}, false, true, 0.5f},
        {"neither at once nor the delay run", 0, 0.0f, 4, {999, 999, 999, 999}, false, false, 0.5f},
        {"the delay has run", 0, 7.5f, 4, {999, 999, 999, 999}, false, true, 8.0f},
        {"two slots in use, both held", 1, 0.0f, 2, {600, 601, 999, 999}, false, false, 0.5f},
        {"a vehicle parked on the spot", 1, 9.0f, 4, {602, 999, 999, 999}, true, false, 0.0f},
    };
    vehicle(0, 600, 100.0f, 1.0f);
    vehicle(1, 601, 100.0f, 1.0f);
    vehicle(2, 602, 1.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 sp = make();
        set(sp, team_source, 880u);
        set(sp, spawn_now, c.spawn_now);
        set(sp, timer, c.timer);
        set(sp, slot_count, c.count);
        for (u32 i = 0; i < 4; ++i) wr32(slot_at(sp, i), c.slots[i]);
        set(sp, team_index, 0u);
        update(sp);
        EXPECT_EQ(get(sp, team_index), c.want_attempt ? NO_TEAM : 0u);
        EXPECT_EQ(get(sp, timer), c.want_timer);
        EXPECT_EQ(get(sp, occupied), c.parked ? 1u : 0u);
        gcall<entry::vehicle_spawner_delete>(ctx, sp);
    }
}

TEST_F(VehicleSpawnerTest, ATeamIndexBeyondTheClassArrayStopsTheAttempt) {
    put_word(TEAM_VT - 16, 0x20);
    put_word(TEAM_SOURCE, TEAM_VT);
    put_word(TEAM_SOURCE + 4, 5);
    put_word(TEAM_SOURCE + 0x20 + 4, 881);
    id_table_insert(ctx, entry::objective_table, TEAM_SOURCE, Flavour::id_vbase);
    const u32 sp = make();
    set(sp, team_source, 881u);
    set(sp, timer, 3.0f);
    update(sp);  // would read the class pair past the array (and go on to look the class up)
    EXPECT_EQ(get(sp, team_index), 5u);
    EXPECT_EQ(get(sp, spawn_now), 1u) << "nothing was made";
    EXPECT_EQ(get(sp, timer), 3.5f) << "the timer is not reset";
}

TEST_F(VehicleSpawnerTest, ThePlacementMatrixTurnsAboutYThenXThenZ) {
    struct Case {
        const char* what;
        float a, b, c;
        float want[9];
    };
    const float h = 1.57079637f;
    const Case cases[] = {
        {"no angles: the identity", 0, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"a quarter turn about y", 0, h, 0, {0, 0, 1, 0, 1, 0, -1, 0, 0}},
        // Reference: Ry(0.3) Rx(0.2) Rz(0.1), worked out apart from this code.
        {"all three", 0.2f, 0.3f, 0.1f,
         {0.9564251f, -0.0369570f, 0.2896295f, 0.0978434f, 0.9751703f, -0.1986693f, -0.2750958f, 0.2183507f, 0.9362934f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vehicle_spawner_rotation(SCRATCH, c.a, c.b, c.c);
        for (u32 k = 0; k < 9; ++k) EXPECT_NEAR(rdf(SCRATCH + 4 * k), c.want[k], 2e-6f) << k;
    }
}

TEST_F(VehicleSpawnerTest, TheCompanionsCallsReachTheSpawnerThatMadeTheVehicle) {
    events_put(EVENT);
    const u32 a = make(), b = make();
    set(a, timer, 5.0f);
    set(b, timer, 1.0f);
    gcall<entry::watcher_countdown_step>(ctx);
    EXPECT_EQ(get(a, timer), 5.0f - DELAY_STEP);
    EXPECT_EQ(get(b, timer), 1.0f - DELAY_STEP);
    // Spawner b made vehicle 610; its links fire the two events on the two calls.
    const u32 v = vehicle(0, 610, 100.0f, 1.0f);
    wr32(slot_at(b, 2), 610);
    const u32 links = gcall<entry::cxx_operator_new_array>(ctx, 8u);
    set(b, gobj::link_count, 2);
    set(b, gobj::links, links);
    put_words(links, {10013u | EVENT << 16, 10015u | (EVENT + 1) << 16});
    const auto ids = [] {
        std::vector<u32> out;
        const std::vector<u32> q = queued_events();
        for (u32 i = 0; i < q.size(); i += 2) out.push_back(q[i]);
        return out;
    };
    gcall<entry::watcher_notify_attach>(ctx, 0u);  // no vehicle: nothing
    EXPECT_EQ(ids(), (std::vector<u32>{}));
    gcall<entry::watcher_notify_attach>(ctx, v);
    EXPECT_EQ(ids(), (std::vector<u32>{EVENT}));
    gcall<entry::watcher_notify_detach>(ctx, v);
    EXPECT_EQ(ids(), (std::vector<u32>{EVENT, EVENT + 1}));
    wr32(slot_at(b, 2), 999);
    gcall<entry::watcher_notify_detach>(ctx, v);  // a vehicle no spawner holds
    EXPECT_EQ(ids().size(), 2u);
}

// Spawning on the real path: the starfighter's companion is made, given the spawner's
// class, team and mask, placed and switched on. The companion's placement and switching
// operations are not known here: the image's words name test routines that note their calls.
constexpr u32 CLASS_NAME = 0x5151u, KIND = 0x05D04860u, MODEL_KEY = 0x77u;
constexpr u32 MODEL_PROPERTY = 0x0035E57Du;
constexpr u32 REGISTRY = S + 0xB000, DEF = S + 0xB400, SHAPE = S + 0xB600;
constexpr u32 FN_CALLS = S + 0x9100;
constexpr float HEIGHT_OFFSET = 0.5f, SHAPE_LIFT = 1.5f;
std::vector<std::string> g_calls;

std::string f3(u32 at) {
    char b[64];
    std::snprintf(b, sizeof b, "%g %g %g", rdf(at) + 0.0f, rdf(at + 4) + 0.0f, rdf(at + 8) + 0.0f);  // -0 shown as 0
    return b;
}

class VehicleSpawnerSpawn : public FlyerCompanionClassOn<VehicleSpawnerTest> {
protected:
    void SetUp() override {
        FlyerCompanionClassOn<VehicleSpawnerTest>::SetUp();
        g_calls.clear();
        image_table_put(entry::vehicle_spawner_height_offset.addr, {bits(HEIGHT_OFFSET)});
        // The starfighter's companion is made for real, in its class as the image holds it.
        flyer_companion_class();
        // The companion's placement and switching operations and its game-object part's
        // definition hand-over: which routines the image has there is not known here.
        const auto slot = [&](u32 table, u32 off, u32 k, GuestFn fn) {
            register_double(FN_CALLS + 4 * k, fn);
            image_table_put(table + off, {FN_CALLS + 4 * k});
        };
        const u32 vt = entry::flyer_companion_vtable;
        slot(vt, 40, 0, [](CpuContext& c, u32) { g_calls.push_back("place " + f3(c.a1())); });
        slot(vt, 44, 1, [](CpuContext& c, u32) {
            g_calls.push_back("rows " + f3(c.a1()) + " / " + f3(c.a1() + 12) + " / " + f3(c.a1() + 24));
        });
        slot(vt, 124, 2, [](CpuContext&, u32) { g_calls.push_back("activate"); });
        slot(vt, 280, 3, [](CpuContext& c, u32) { g_calls.push_back("switch " + std::to_string(c.a1())); });
        slot(entry::flyer_companion_object_vtable, VT_BIND_DEFINITION.bytes, 4, [](CpuContext&, u32) { g_calls.push_back("bind"); });
        // The class record names the model; the model registry knows it, with its shape record.
        flow_registry::RegistryFile f;
        f.start(1).type(KIND, 1).entry(CLASS_NAME, 1).ref_prop(MODEL_PROPERTY, MODEL_KEY, 0);
        flow_registry::load(ctx, f);
        guest_fill(REGISTRY, 0, mreg::size);
        guest_fill(DEF, 0, 0x100);
        guest_fill(SHAPE, 0, 0x40);
        entry::current_model_registry.set(REGISTRY);
        set(tree_add(ctx, REGISTRY + mreg::defs, MODEL_KEY, WORD_NODE_SIZE, WORD_NODE_LEFT), ktnode4::value, DEF);
        set(DEF, skeldef::bounds_object, SHAPE);
        // The shape record is also what the ground search places: a cube whose top (+16) is the
        // lift.
        for (u32 i = 0; i < 6; ++i) wrf(SHAPE + 4 + 4 * i, i % 2 == 0 ? -SHAPE_LIFT : SHAPE_LIFT);
    }
    u32 ready(u32 key1) {
        const u32 sp = make();
        wr32(class_key2_at(sp, 0), CLASS_NAME);
        wr32(class_key1_at(sp, 0), key1);
        for (u32 i = 0; i < 3; ++i) wrf(sp + POSITION + 4 * i, 1.0f + (float)i);
        set(sp, vspawner::team, 0x32u);
        set(sp, vspawner::type_mask, 0x2Au);
        set(sp, delay, 10.0f);
        entry::admin_debug_byte.set(1);  // no ground search
        return sp;
    }
};

TEST_F(VehicleSpawnerSpawn, SpawnAtOnceMakesTheTeamsVehicleWithTheSpawnersTeamAndMask) {
    const u32 sp = ready(KIND);
    update(sp);
    ASSERT_EQ(g_calls, (std::vector<std::string>{"bind", "place 1 0 3", "rows 1 0 0 / 0 1 0 / 0 0 1", "activate", "switch 1"}))
        << "y lies the height offset and the shape's lift below the spot";
    const u32 id = rd32(slot_at(sp, 0));
    ASSERT_NE(id, 999u);
    const u32 c = id_table_find(entry::flyer_companions_by_id, id, true, Flavour::id_vbase);
    ASSERT_NE(c, 0u);
    const u32 g = c + flyer_companion::OBJECT_AT;
    EXPECT_EQ(get(g, oroot::ref_name), CLASS_NAME);
    EXPECT_EQ(get(g, oroot::ref_category), KIND);
    EXPECT_EQ(get(g, tbase::team), 2u) << "the low four team bits";
    EXPECT_EQ(get(g + GAME_OBJECT_GATE_AT, tgate::type_mask), 0x2Au);
    EXPECT_EQ(rd32(c + flyer_companion::SIM_AT + 16), MODEL_KEY);
    EXPECT_EQ(get(sp, spawn_now), 0u);
    EXPECT_EQ(get(sp, timer), 0.0f);
    EXPECT_EQ(get(sp, team_index), 0u);
}

TEST_F(VehicleSpawnerSpawn, AnUnknownKindOrAMissingModelStopsWithoutResettingTheTimer) {
    struct Case {
        const char* what;
        u32 key1;
        bool model;
    };
    const Case cases[] = {{"a kind none of the four", 0x1234u, true}, {"the class's model is unknown", KIND, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (!k.model) set(DEF, skeldef::bounds_object, 0u);
        if (k.key1 != KIND) {
            flow_registry::RegistryFile f;
            f.start(1).type(k.key1, 1).entry(CLASS_NAME, 1).ref_prop(MODEL_PROPERTY, MODEL_KEY, 0);
            flow_registry::load(ctx, f);
        }
        const u32 sp = ready(k.key1);
        set(sp, timer, 20.0f);
        update(sp);
        EXPECT_TRUE(g_calls.empty());
        EXPECT_EQ(slots(sp), (std::vector<u32>(4, 999)));
        EXPECT_EQ(get(sp, timer), 20.5f);
        EXPECT_EQ(get(sp, spawn_now), 1u);
    }
}
// A class reference the registry does not know names no class, whatever the stack held before:
// here the words below the stack pointer hold the address of a class that does exist.
TEST_F(VehicleSpawnerSpawn, AClassTheRegistryLacksMakesNothingWhateverTheStackHeld) {
    const u32 sp = ready(KIND);
    wr32(class_key2_at(sp, 0), CLASS_NAME + 1);
    const u32 known = SCRATCH + 0x40;
    wr32(known, 0);
    ASSERT_EQ(gcall<entry::registry_find>(ctx, KIND, CLASS_NAME, known), 1u);
    const u32 record = rd32(known);
    for (u32 at = ctx.r[R_SP] - 0x800; at < ctx.r[R_SP]; at += 4) wr32(at, record);
    update(sp);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(slots(sp), (std::vector<u32>(4, 999)));
    EXPECT_EQ(get(sp, spawn_now), 1u);
}

// With the ground search on, the real world query answers: an empty world lets the vehicle
// stand at the spot, a static box there fails the search, which restarts the timer.
TEST_F(VehicleSpawnerSpawn, TheGroundSearchKeepsAFreeSpotAndABlockedOneRestartsTheTimer) {
    constexpr u32 BOX = S + 0xC000;
    blocking_world::start(ctx);
    struct Case {
        const char* what;
        bool blocked;
    };
    for (const Case& c : {Case{"nothing there", false}, Case{"a static box on the spot", true}}) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        blocking_world::clear_static_boxes();
        if (c.blocked) blocking_world::static_box(BOX, 1, {-1.0f, -2.0f, 1.0f}, {3.0f, 2.0f, 5.0f});
        const u32 sp = ready(KIND);
        entry::admin_debug_byte.set(0);
        set(sp, timer, 20.0f);
        update(sp);
        EXPECT_EQ(get(sp, timer), 0.0f);
        if (c.blocked) {
            EXPECT_TRUE(g_calls.empty());
            EXPECT_EQ(slots(sp), (std::vector<u32>(4, 999)));
        } else {
            ASSERT_GE(g_calls.size(), 2u);
            EXPECT_EQ(g_calls[1], "place 1 0 3");
            EXPECT_NE(rd32(slot_at(sp, 0)), 999u);
        }
    }
}
}  // namespace
}  // namespace replicated_level_vehicle_spawner_unit_test
