// The ground vehicle's table of live vehicles (insert, remove during a walk, the walk's skips and
// the shut-down), the file's statics, the flag queries, the turret sound stops and the
// definition getters' defaults.
#include <gtest/gtest.h>
#include <vector>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_vehicle.h"
#include "game/logic/vehicles/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "tests/support/guest_fixture.h"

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
    void statics() { gcall<entry::vehicle_entity_register_ctor>(ctx); }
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
    EXPECT_EQ(get(table(), idtab::buckets), 0u);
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
        if (c.count_after) EXPECT_EQ(id_table_find(table(), 17, true, Flavour::id_vbase), a);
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

}  // namespace
}  // namespace entities_ground_vehicle_unit_test
