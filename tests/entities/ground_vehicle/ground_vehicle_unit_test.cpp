// The ground vehicle's construction, creation and destruction on the real path, its table of
// live vehicles (insert, remove during a walk, the walk's skips and
// the shut-down), the file's statics, the flag queries, the turret sound stops and the
// definition getters' defaults.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_vehicle.h"
#include "game/logic/vehicles/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "tests/entities/ground_vehicle/vehicle_class_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace entities_ground_vehicle_unit_test {
namespace {

using namespace gveh;

constexpr u32 OBJS = 0x09400000u, VT = 0x09480000u, ITER = 0x09490000u;
constexpr u32 STRIDE = 0x800;

class GroundVehicle : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        put_word(VT - 16, REPLICATED_AT);  // where the class's table says the replicated part lies
    }
    static u32 table() { return entry::ground_vehicle_table; }
    // Vehicle i standing with id `id`, leaving when `removing`.
    static u32 vehicle(u32 i, u32 id, bool removing = false) {
        const u32 o = OBJS + STRIDE * i;
        guest_fill(o, 0, size);
        wr32(o, VT);
        set(o + REPLICATED_AT, oroot::id, id);
        set(o + REPLICATED_AT, oroot::flags, removing ? oroot::REMOVING : 0u);
        return o;
    }
    void statics() {
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_vehicle_type_descriptor);
        gcall<entry::vehicle_entity_register_ctor>(ctx);
    }
    void insert(u32 o) { gcall<entry::ground_vehicle_table_insert>(ctx, table(), o); }
    void remove(u32 o) { gcall<entry::ground_vehicle_table_remove>(ctx, table(), o); }
    // Every vehicle the walk gives, with the skip byte.
    std::vector<u32> walk(u32 skip) {
        put_words(ITER, {table(), 0, 0});
        std::vector<u32> got;
        for (gcall<entry::ground_vehicle_table_iter_next>(ctx, ITER, skip); get(ITER, iditer::node) != 0 && got.size() < 100;
             gcall<entry::ground_vehicle_table_iter_next>(ctx, ITER, skip))
            got.push_back(get(get(ITER, iditer::node), idnode::item));
        return got;
    }
};

TEST_F(GroundVehicle, StaticsRegisterTheTypeAndBuildAFourBucketTable) {
    statics();
    EXPECT_EQ(get(table(), idtab::size), 4u);
    EXPECT_EQ(get(table(), idtab::count), 0u);
    const u32 rec = entry::ground_vehicle_type_record;
    const u32 create = guest_entry_address(entry::vehicle_entity_create);
    EXPECT_EQ(rd16(rec), TYPE_ID);
    bool found_create = false;
    for (u32 off = 4; off < 20; off += 4) found_create |= rd32(rec + off) == create;
    EXPECT_TRUE(found_create) << "the record names the factory";

    // Any other pair does nothing.
    const u32 buckets = get(table(), idtab::buckets);
    for (const auto& p : {std::pair<u32, u32>{1, 0}, {0, 0xfffe}, {2, 0xffff}}) {
        gcall<entry::vehicle_entity_register>(ctx, p.first, p.second);
        EXPECT_EQ(get(table(), idtab::buckets), buckets);
    }
    // Shut-down of the empty table gives back only its buckets.
    const size_t live = heap_live_blocks().size();
    gcall<entry::vehicle_entity_register_dtor>(ctx);
    EXPECT_EQ(heap_live_blocks().size(), live - 1);
}

TEST_F(GroundVehicle, TableKeepsOneNodePerIdAndMarksRemovalsDuringAWalk) {
    statics();
    struct Case {
        const char* what;
        bool removing, twice, remove_while_walking;
        u32 count_after;
    };
    for (const Case& c : {Case{"inserted twice: one node", false, true, false, 1},
                          Case{"inserted while being removed: none", true, false, false, 0},
                          Case{"removed during a walk: marked, then purged", false, false, true, 0}}) {
        SCOPED_TRACE(c.what);
        const u32 a = vehicle(0, 17, c.removing);
        insert(a);
        if (c.twice) insert(a);
        if (c.remove_while_walking) {
            const u32 b = vehicle(1, 21);
            insert(b);
            set(table(), idtab::walks, 1u);
            remove(a);
            EXPECT_EQ(get(table(), idtab::count), 2u) << "only marked while the walk runs";
            EXPECT_EQ(walk(0), std::vector<u32>{b}) << "the walk passes over the marked node";
            set(table(), idtab::walks, 0u);
            id_table_purge_deleted(ctx, table());
            remove(b);
        }
        EXPECT_EQ(get(table(), idtab::count), c.count_after);
        if (c.count_after) {
            EXPECT_EQ(id_table_find(table(), 17, true, Flavour::id_vbase), a);
        }
        remove(a);
        EXPECT_EQ(get(table(), idtab::count), 0u);
    }
    // The walk skips vehicles being removed only when asked to.
    const u32 a = vehicle(0, 4), b = vehicle(1, 5);
    insert(a);
    insert(b);
    set(b + REPLICATED_AT, oroot::flags, oroot::REMOVING);
    EXPECT_EQ(walk(1), std::vector<u32>{a});
    EXPECT_EQ(walk(0).size(), 2u);
    // Shut-down with live and marked nodes gives every node back.
    set(table(), idtab::walks, 1u);
    remove(a);
    set(table(), idtab::walks, 0u);
    const size_t live = heap_live_blocks().size();
    gcall<entry::vehicle_entity_register_dtor>(ctx);
    EXPECT_EQ(heap_live_blocks().size(), live - 3) << "two nodes and the bucket array";
}

TEST_F(GroundVehicle, FlagQueriesAnswerZeroWhileTheVehicleFlagTurnsThemOff) {
    const u32 v = vehicle(0, 3);
    struct Case {
        u32 vehicle_flags, control_flags, q18, q19;
    };
    for (const Case& c : {Case{0, CONTROL_FLAG18, 1, 0}, Case{0, CONTROL_FLAG19, 0, 1},
                          Case{0, CONTROL_FLAG18 | CONTROL_FLAG19, 1, 1},
                          Case{QUERIES_OFF, CONTROL_FLAG18 | CONTROL_FLAG19, 0, 0}, Case{QUERIES_OFF, 0, 0, 0}}) {
        set(v, vehicle_flags, c.vehicle_flags);
        set(v, controllable::control_flags, c.control_flags);
        EXPECT_EQ(gcall<entry::vehicle_flag18_query>(ctx, v), c.q18);
        EXPECT_EQ(gcall<entry::vehicle_flag19_query>(ctx, v), c.q19);
    }
    set(v, avail_state, 4u);
    EXPECT_EQ(gcall<entry::avail_state_get>(ctx, v), 4u);
    set(v, turret_flags, TUNABLE_BIT6);
    EXPECT_EQ(gcall<entry::turret_flag6_get>(ctx, v), 1u);
    set(v, turret_flags, ~TUNABLE_BIT6);
    EXPECT_EQ(gcall<entry::turret_flag6_get>(ctx, v), 0u);
}

// The sound manager is down here, so a stop only gives the handle word back as -1: a word that
// keeps its handle was left alone.
TEST_F(GroundVehicle, TurretSoundsStopOnlyWhilePlaying) {
    const u32 v = vehicle(0, 3);
    // Not playing: the voice is left alone.
    set(v, turret_sound, 7);
    gcall<entry::turret_sound_stop>(ctx, v);
    EXPECT_EQ(get(v, turret_sound), 7);
    // Playing without a voice: the byte stays.
    set(v, turret_sound_playing, u8{1});
    set(v, turret_sound, -1);
    gcall<entry::turret_sound_stop>(ctx, v);
    EXPECT_EQ(get(v, turret_sound_playing), 1u);
    set(v, turret_sound, 7);
    gcall<entry::turret_sound_stop>(ctx, v);
    EXPECT_EQ(get(v, turret_sound), -1);
    EXPECT_EQ(get(v, turret_sound_playing), 0u);

    // The second: the flag goes even without a voice, and only the flag lets a voice stop.
    set(v, turret_sound2, -1);
    set(v, turret_flags, SOUND2_PLAYING | SWEEP_ON);
    gcall<entry::turret_sound2_stop>(ctx, v);
    EXPECT_EQ(get(v, turret_flags), SWEEP_ON);
    set(v, turret_sound2, 9);
    gcall<entry::turret_sound2_stop>(ctx, v);
    EXPECT_EQ(get(v, turret_sound2), 9);
    set(v, turret_flags, SOUND2_PLAYING);
    gcall<entry::turret_sound2_stop>(ctx, v);
    EXPECT_EQ(get(v, turret_sound2), -1);
    EXPECT_EQ(get(v, turret_flags), 0u);
}

TEST_F(GroundVehicle, GettersGiveTheirDefaultsWithoutADefinition) {
    for (auto* s : {&entry::ground_vehicle_pitch_min_scale, &entry::ground_vehicle_pitch_max_scale,
                    &entry::ground_vehicle_yaw_min_scale, &entry::ground_vehicle_yaw_max_scale,
                    &entry::ground_vehicle_start_pitch_scale, &entry::ground_vehicle_start_yaw_scale})
        s->set(2.0f);  // stands in for the image's scales
    const u32 v = vehicle(0, 3);  // its definition reference names nothing
    EXPECT_EQ(gcall<entry::def_turret_model_a>(ctx, v), TURRET_MODEL_NONE);
    EXPECT_EQ(gcall<entry::def_turret_model_b>(ctx, v), TURRET_MODEL_NONE);
    for (const GuestEntry* e : {&entry::def_vehicle_option, &entry::def_ref_97f75049, &entry::def_ref_897fd9df,
                                &entry::def_host_point_0, &entry::def_host_point_3, &entry::def_host_point_7})
        EXPECT_EQ(gcall_addr(ctx, guest_entry_address(*e), v), 0u);
    for (const GuestEntry* e : {&entry::def_turret_pitch_min, &entry::def_turret_pitch_max, &entry::def_turret_yaw_min,
                                &entry::def_turret_yaw_max, &entry::def_turret_start_pitch, &entry::def_turret_start_yaw}) {
        ctx.setf(0, 5.0f);
        gcall_addr(ctx, guest_entry_address(*e), v);
        EXPECT_EQ(ctx.getf(0), 0.0f);
    }
}

// ---- The whole object -----------------------------------------------------------------------------

using vehicle_class_test::g_log;
constexpr u32 FN_PLACE = 0x09310000u, PLACE = 0x09310100u, FN_POST = 0x09310010u, POST_SLOT = 0x200;
u32 g_posted = 0;  // the object the final creation step was handed
constexpr u32 MODEL_KEY = 0x1357u;
// The image's three class tables of the ground vehicle, each at its address point, in a test
// area of their own.
constexpr u32 GV_TABLES = 0x09340000u, GV_VT = GV_TABLES + 16, GV_MODEL_VT = GV_TABLES + 0x400 + 16,
              GV_REPLICATED_VT = GV_TABLES + 0x600 + 16;

class GroundVehicleBuilt : public vehicle_class_test::VehicleClassFixture {
protected:
    void SetUp() override {
        VehicleClassFixture::SetUp();
        entry::ground_vehicle_primary_table.set(GV_VT);  // the places the constructor's stores give
        entry::ground_vehicle_model_table.set(GV_MODEL_VT);
        entry::ground_vehicle_replicated_table.set(GV_REPLICATED_VT);
        class_setup({GV_VT, GV_MODEL_VT, GV_REPLICATED_VT, image_data_stand_in(entry::ground_vehicle_vtt), MODEL_AT, REPLICATED_AT,
                     size, VTT_VEHICLE, VTT_MODEL});
        // The image's starting values of the own block and the file's factor.
        const std::pair<const GuestVar<float>*, float> starts[] = {
            {&entry::ground_vehicle_gun_pitch_start, 0.5f}, {&entry::ground_vehicle_pitch_min_start, -1.0f},
            {&entry::ground_vehicle_pitch_max_start, 1.0f},  {&entry::ground_vehicle_yaw_min_start, -2.0f},
            {&entry::ground_vehicle_yaw_max_start, 2.0f},    {&entry::ground_vehicle_sway_extra_start, 0.25f}};
        for (const auto& [var, v] : starts) var->set(v);
        // The class's final creation step, at the table slot the image's factory calls it through
        // (the test's own offset), a method the test does not build.
        entry::ground_vehicle_post_create_slot.set(POST_SLOT);
        image_table_put(GV_VT + POST_SLOT, {FN_POST});
        register_double(FN_POST, [](CpuContext& c, u32) {
            g_posted = c.a0();
            g_log.push_back("post");
        });
        // The creation record's read notes how many objects list B holds by then.
        register_double(vehicle_class_test::FN_READ, [](CpuContext& c, u32) {
            g_log.push_back("read, list b " + std::to_string(object_lists_probe::list_b_size()));
            set(c.a0() + REPLICATED_AT, oroot::ref_name, MODEL_KEY);
        });
        image_table_put(GV_MODEL_VT + mobj::vslot::position.bytes, {FN_PLACE});
        image_table_put(GV_MODEL_VT + mobj::vslot::rotation.bytes, {FN_PLACE});
        register_double(FN_PLACE, [](CpuContext& c, u32) { c.v0() = PLACE; });
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_vehicle_type_descriptor);
        gcall<entry::vehicle_entity_register_ctor>(ctx);
    }
    u32 create(u32 id) {
        entry::creating_object_id.set(id);  // the id a creating message names
        g_log.clear();
        return gcall<entry::vehicle_entity_create>(ctx, 0x1234u) - REPLICATED_AT;
    }
};

TEST_F(GroundVehicleBuilt, ANewVehicleHasItsStartingBlockAndIsInItsTable) {
    gcall<entry::vehicle_entity_delete>(ctx, create(500));  // what the first vehicle sets up once stays
    const auto before = heap_live_blocks();
    const u32 o = create(501);
    EXPECT_EQ(g_log, (std::vector<std::string>{"read, list b 1", "post"})) << "it joins list B before its record is read";
    EXPECT_EQ(g_posted, o);
    EXPECT_EQ(object_lists_probe::in_b(o), 1u);
    EXPECT_EQ(get(o, avail_state), AVAIL_INITIAL);
    EXPECT_EQ(get(o, turret_sound2), -1);
    EXPECT_EQ(get(o, turret_mode), 0u);
    EXPECT_EQ(get(o, host_point), 0u);
    EXPECT_EQ(get(o, turret_flags), 0u);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(o + base_rotation_applied + 4 * i), i % 4 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(rdf(o + gun_angles_applied), 0.5f);
    EXPECT_EQ(get(o, turret_yaw_max), 2.0f);
    EXPECT_EQ(get(o, sway_extra), 0.25f);
    EXPECT_NE(get(o, turret_node), 0u);
    EXPECT_EQ(get(o, control_bits) & CONTROL_BIT2, 0u);
    EXPECT_EQ(get(o + REPLICATED_AT, oroot::type_id), TYPE_ID);
    EXPECT_EQ(get(o + REPLICATED_AT, oroot::ref_category), CLASS_KEY);
    EXPECT_EQ(get(o + MODEL_AT, mobj::model_locked), 1u);
    EXPECT_EQ(get(o, world_obj::vtable), GV_VT);
    EXPECT_EQ(id_table_find(entry::ground_vehicle_table, 501, true, Flavour::id_vbase), o);
    // Destruction: the node, the table's node, list B, then the parts; the block goes back.
    g_log.clear();
    gcall<entry::vehicle_entity_delete>(ctx, o);
    EXPECT_EQ(object_lists_probe::list_b_size(), 0u) << "it leaves list B";
    EXPECT_EQ(get(u32{entry::ground_vehicle_table}, idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks(), before) << "the vehicle, its turret node and its table node went back";
}

TEST_F(GroundVehicleBuilt, DestroyedDuringAWalkItsNodeIsOnlyMarked) {
    const u32 o = create(510);
    const u32 t = entry::ground_vehicle_table;
    set(t, idtab::walks, 1u);
    gcall<entry::vehicle_entity_delete>(ctx, o);
    EXPECT_EQ(get(t, idtab::count), 1u);
    EXPECT_EQ(id_table_find(t, 510, false, Flavour::id_vbase), 0u);
    set(t, idtab::walks, 0u);
    id_table_purge_deleted(ctx, t);
    EXPECT_EQ(get(t, idtab::count), 0u);
}

}  // namespace
}  // namespace entities_ground_vehicle_unit_test
