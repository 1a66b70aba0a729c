// The vehicle base of type 0x8003: its statics and the vehicle table, removal from that table,
// the destructors' voice stops and weapon release, the ring's steered flag, and the companion
// thunks.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>
#include "tests/support/image_table.h"
#include "tests/support/object_lists_probe.h"
#include "game/entities/voice/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "game/entities/companion/entries.h"
#include "game/effects/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/catalogue/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/netlayer/peers/entries.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_vehicle_base_unit_test {
namespace {

using namespace vehicle;

constexpr u32 S = 0x09300000u;
// The three tables the steerable base hands its world-object base (its own part's, the model
// part's and the root's, at the vehicle's offsets).
constexpr u32 WORLD_T = S + 0x100, WORLD_MODEL_T = S + 0x140, WORLD_ROOT_T = S + 0x180;
constexpr u32 PART_T = S + 0x200;       // the table of every owned part of the test
constexpr u32 FN = S + 0x300;           // code addresses this test hands out
constexpr u32 FN_PART_DELETE = FN, FN_CONTROLLER = FN + 0x10;
constexpr u32 REPLICA_VT = S + 0x400;
constexpr u32 COMPLETE_SIZE = COMPLETE_REPLICATED_AT + 36;
constexpr u32 VEHICLE_ID = 500;

std::vector<std::string> g_log;
u32 g_vehicle = 0;
// The number of nodes lists A and B hold for `o`.
std::string lists_of(u32 o) {
    return "a" + std::to_string(object_lists_probe::in_a(o)) + " b" + std::to_string(object_lists_probe::in_b(o));
}
std::vector<u32> g_released;  // the weapons given up when the vehicle left list B

class VehicleBaseTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_log.clear();
        g_released.clear();
        locks_.clear();
        guest_fill(S, 0, 0x1000);
        // The complete class's tables and table of tables, as the image lays them out.
        const u32 vtt = entry::vehicle_vtt;
        put_word(entry::vehicle_vtable - 12, COMPLETE_MODEL_AT);
        put_word(entry::vehicle_vtable - 16, COMPLETE_REPLICATED_AT);
        put_word(entry::vehicle_vtable + controllable::vslot::controller_id.bytes, FN_CONTROLLER);
        put_words(vtt, {entry::vehicle_vtable, entry::vehicle_vtable, WORLD_T, WORLD_MODEL_T, WORLD_ROOT_T,
                        entry::vehicle_model_vtable, entry::vehicle_replicated_vtable, entry::vehicle_model_vtable,
                        entry::vehicle_replicated_vtable});
        put_word(WORLD_T - 12, COMPLETE_MODEL_AT);
        put_word(WORLD_T - 16, COMPLETE_REPLICATED_AT);
        put_word(WORLD_MODEL_T - 12, COMPLETE_REPLICATED_AT - COMPLETE_MODEL_AT);
        model_object_test::vtt_put({entry::vehicle_model_vtable, entry::vehicle_replicated_vtable,
                                    vtt + VTT_COMPLETE_MODEL, COMPLETE_MODEL_AT, COMPLETE_REPLICATED_AT,
                                    COMPLETE_SIZE});
        put_word(PART_T + controllable::PART_DELETE.bytes, FN_PART_DELETE);
        put_word(entry::component_holder_vtable + controllable::PART_DELETE.bytes, FN_PART_DELETE);
        register_double(FN_PART_DELETE, [](CpuContext& c, u32) { gcall<entry::cxx_operator_delete>(c, c.a0()); });
        // Every vehicle here is steered by player 77.
        register_double(FN_CONTROLLER, [](CpuContext& c, u32) { c.v0() = 77; });

        object_lists_probe::start(ctx);  // the display's lists, as the start-up makes them
        // The voices' class table as the image holds it: its two destroys.
        image_table_put(entry::voice_vtable, {guest_entry_address(entry::entity_voice_destroy), guest_entry_address(entry::entity_voice_delete)});
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::controller_file_statics_ctor>(ctx);
        gcall<entry::controllable_static_init_ctor>(ctx);
        gcall<entry::vehicle_base_static_init_ctor>(ctx);
    }

    static void put_part(u32 p) { wr32(p, PART_T); }

    // A complete vehicle of type 0x8003 built the way the vehicle types' constructor builds the
    // base: both virtual bases, the steerable base with the class's tables, the block's starting
    // values, then the vehicle table.
    u32 make(u32 id) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, COMPLETE_SIZE);
        guest_fill(o, 0, COMPLETE_SIZE);
        model_object_test::replicated_base_put(ctx, o + COMPLETE_REPLICATED_AT, id, TYPE_ID, false,
                                               entry::vehicle_replicated_vtable);
        gcall<entry::model_object_ctor>(ctx, o + COMPLETE_MODEL_AT, entry::vehicle_vtt + VTT_COMPLETE_MODEL);
        set(o, world_obj::vtable, entry::vehicle_vtable);
        gcall<entry::controllable_base_init>(ctx, o, entry::vehicle_vtt + VTT_BASE);
        vehicle_block_init(ctx, o);
        id_table_insert(ctx, entry::vehicle_state_table, o, Flavour::id_vbase);
        return o;
    }
    u32 table() { return entry::vehicle_state_table; }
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
    static std::vector<u32> released() {
        const auto live = heap_live_blocks();
        std::vector<u32> tags;
        for (const auto& [tag, lock] : locks_)
            if (std::find(live.begin(), live.end(), lock) == live.end()) tags.push_back(tag);
        return tags;
    }
    static inline std::map<u32, u32> locks_;
};

TEST_F(VehicleBaseTest, StaticsRegisterTheTypeWithoutHandlersAndMakeAndFreeTheTable) {
    const u32 rec = gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_b>(ctx), TYPE_ID);
    ASSERT_EQ(rec, u32{entry::vehicle_type_record});
    EXPECT_EQ(get(rec, typerec::type_id), TYPE_ID);
    EXPECT_EQ(get(rec, typerec::descriptor), u32{entry::vehicle_type_descriptor});
    EXPECT_EQ(get(rec, typerec::b_message_create), 0u);
    EXPECT_EQ(get(rec, typerec::b_message_handler), 0u);
    EXPECT_EQ(get(rec, typerec::b_loader_create), 0u);
    EXPECT_EQ(get(table(), idtab::size), 4u);
    EXPECT_EQ(get(table(), idtab::count), 0u);

    const u32 o = make(VEHICLE_ID);
    const u32 buckets = get(table(), idtab::buckets);
    const u32 node = rd32(buckets + 4 * (VEHICLE_ID & 3));
    ASSERT_NE(node, 0u);
    std::vector<u32> kept;
    for (const u32 b : heap_live_blocks())
        if (b != buckets && b != node) kept.push_back(b);
    gcall<entry::vehicle_base_static_init_dtor>(ctx);
    EXPECT_EQ(get(table(), idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks(), kept) << "the node and the bucket array went back, nothing else";
    (void)o;
}

TEST_F(VehicleBaseTest, IdTableInitAnswersWhetherTheTableHasMoreThanOneBucket) {
    constexpr u32 T = S + 0x800;
    for (const auto& [exponent, answer] : {std::pair{0u, 0u}, std::pair{1u, 1u}, std::pair{2u, 1u}}) {
        EXPECT_EQ(gcall<entry::id_table_init>(ctx, T, exponent), answer) << exponent;
        EXPECT_EQ(get(T, idtab::size), 1u << exponent);
        id_table_destroy(ctx, T);
    }
}

TEST_F(VehicleBaseTest, TableRemovalUnlinksOrOnlyMarksWhileWalked) {
    const u32 a = make(VEHICLE_ID), b = make(VEHICLE_ID + 4);  // one bucket
    const u32 outsider = make(VEHICLE_ID + 8);
    ASSERT_TRUE(id_table_remove(ctx, table(), outsider, Flavour::id_vbase));
    EXPECT_EQ(gcall<entry::vehicle_table_remove>(ctx, table(), 0u), 0u);
    EXPECT_EQ(gcall<entry::vehicle_table_remove>(ctx, table(), outsider), 0u);
    EXPECT_EQ(get(table(), idtab::count), 2u);

    set(table(), idtab::walks, 1u);
    EXPECT_EQ(gcall<entry::vehicle_table_remove>(ctx, table(), a), 1u);
    EXPECT_EQ(get(table(), idtab::count), 2u) << "a walk keeps the count";
    EXPECT_EQ(id_table_find(table(), VEHICLE_ID, false, Flavour::id_vbase), 0u);
    set(table(), idtab::walks, 0u);
    EXPECT_EQ(gcall<entry::vehicle_table_remove>(ctx, table(), b), 1u);
    EXPECT_EQ(get(table(), idtab::count), 1u);
    EXPECT_EQ(id_table_find(table(), VEHICLE_ID + 4, false, Flavour::id_vbase), 0u);
}

TEST_F(VehicleBaseTest, AFreshVehicleStopsNothingAndFreesNoWeapon) {
    const auto before = heap_live_blocks();
    const u32 o = make(VEHICLE_ID);
    ASSERT_EQ(id_table_find(entry::object_id_table, VEHICLE_ID, true, Flavour::id_vbase), o);
    // Two targets in its history: the steerable base's destructor gives their nodes back.
    const u32 ids = S + 0xB00;
    put_words(ids, {801, 802});
    for (const u32 at : {ids, ids + 4}) gcall<entry::nodelist_push_back>(ctx, o + controllable::target_history, at);
    ASSERT_NE(get(o, controllable::target_history_tail), get(o, controllable::target_history_head));
    gcall<entry::object_list_add_b>(ctx, o);
    ASSERT_EQ(object_lists_probe::in_b(o), 1u);
    gcall<entry::vehicle_base_delete>(ctx, o);
    EXPECT_EQ(object_lists_probe::in_b(o), 0u) << "it leaves list B";
    // The world part found its root through the tables from word 1 of the table of tables on,
    // and so left the world objects' id table.
    EXPECT_EQ(id_table_find(entry::object_id_table, VEHICLE_ID, true, Flavour::id_vbase), 0u)
        << "the steerable base's destructor got the table of tables from word 1 on";
    EXPECT_EQ(get(table(), idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks(), before) << "the block, the tables' nodes and the history's two nodes went back";
}

TEST_F(VehicleBaseTest, DestructionStopsTheVoicesInOrderAndFreesTheWeaponsBelowEachCount) {
    const u32 o = make(VEHICLE_ID);
    static constexpr u32 VOICES[] = {voice_a.offset,   voice_b.offset,   voice_c.offset,   voice_900.offset,
                              voice_904.offset, voice_912.offset, voice_908.offset, voice_896.offset};
    for (const u32 f : VOICES) put_word(o + f, 5);
    put_words(o + byte880.offset, {0x0101u});
    // Three weapons of group 0 of which the second slot is empty, and two of group 1 of which
    // only one lies below the count.
    put_words(o + weapons_0, {weapon(1), 0, weapon(3)});
    set(o, weapon_count_0, 3u);
    const u32 beyond = weapon(12);
    put_words(o + weapons_1, {weapon(11), beyond});
    set(o, weapon_count_1, 1u);
    // Every voice is stopped by the time the vehicle leaves list B, the turret's two bytes too.
    register_double(entry::object_list_remove_b.addr, [](CpuContext& c, u32) {
        std::string s = "list b remove";
        for (const u32 f : VOICES) s += " " + std::to_string((i32)rd32(c.a0() + f));
        s += " " + std::to_string(rd8(c.a0() + byte880.offset) + rd8(c.a0() + byte881.offset));
        g_log.push_back(s);
        g_released = released();
    });
    g_log.clear();
    gcall<entry::vehicle_base_dtor_complete>(ctx, o);
    EXPECT_EQ(g_log, (std::vector<std::string>{"list b remove -1 -1 -1 -1 -1 -1 -1 -1 0"}));
    EXPECT_EQ(g_released, (std::vector<u32>{1, 3, 11})) << "given up before the vehicle leaves list B";
    EXPECT_EQ(get(o, weapon_count_0), 3u) << "counts are left as they are";
    const auto live = heap_live_blocks();
    EXPECT_NE(std::find(live.begin(), live.end(), beyond), live.end()) << "a weapon past the count stays";
}

TEST_F(VehicleBaseTest, ChainFlagWalksTheRingUntilTheStartOrAFailedLookupAndAtMostTheTableOnce) {
    // Player 77 in the player replicas' table (made by that file's statics).
    gcall<entry::player_replica_statics_ctor>(ctx);
    const u32 p = gcall<entry::cxx_operator_new>(ctx, 128);
    guest_fill(p, 0, 128);
    put_word(REPLICA_VT - 12, 64);
    put_word(p, REPLICA_VT);
    model_object_test::replicated_base_put(ctx, p + 64, 77, 0x8002, false, 0);
    id_table_insert(ctx, entry::player_replica_table, p, Flavour::shared);
    const u32 v[3] = {make(VEHICLE_ID), make(VEHICLE_ID + 1), make(VEHICLE_ID + 2)};
    struct Case {
        const char* what;
        u32 links[3];    // each vehicle's +704
        int manned;      // the vehicle with an occupant (-1: none)
        u32 player_bit;  // 0x1 at +88 or 0x8 at +112 of the player
        bool flagged;
        u32 walked;      // controller queries made
    };
    const Case cases[] = {
        {"alone (999)", {OBJECT_ID_NONE, VEHICLE_ID + 2, VEHICLE_ID}, 2, 1, false, 0},
        {"manned itself", {OBJECT_ID_NONE, 0, 0}, 0, 1, true, 1},
        {"ring back to the start", {VEHICLE_ID + 1, VEHICLE_ID + 2, VEHICLE_ID}, 2, 8, true, 1},
        {"player not flagged", {VEHICLE_ID + 1, VEHICLE_ID + 2, VEHICLE_ID}, 2, 0, false, 1},
        {"cycle avoiding the start", {VEHICLE_ID + 1, VEHICLE_ID + 2, VEHICLE_ID + 1}, 1, 0, false, 2},
    };
    static u32 queries;
    register_double(FN_CONTROLLER, [](CpuContext& c, u32) {
        ++queries;
        c.v0() = 77;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (u32 i = 0; i < 3; ++i) {
            set(v[i], ring_next, c.links[i]);
            set(v[i], occupant_id, (int)i == c.manned ? 3u : OBJECT_ID_NONE);
            set(v[i], flags_c, 0u);
        }
        put_word(p + 88, c.player_bit & 1);
        put_word(p + 112, c.player_bit & 8);
        queries = 0;
        gcall<entry::vehicle_chain_flag_update>(ctx, v[0]);
        EXPECT_EQ((get(v[0], flags_c) & RING_CONTROLLED) != 0, c.flagged);
        EXPECT_EQ(get(v[1], flags_c) | get(v[2], flags_c), 0u) << "only the start is marked";
        EXPECT_EQ(queries, c.walked);
    }
    // The bit is only ever set.
    set(v[0], flags_c, RING_CONTROLLED);
    set(v[0], ring_next, OBJECT_ID_NONE);
    set(v[0], occupant_id, OBJECT_ID_NONE);
    gcall<entry::vehicle_chain_flag_update>(ctx, v[0]);
    EXPECT_EQ(get(v[0], flags_c), RING_CONTROLLED);
    gcall<entry::vehicle_chain_flag_update>(ctx, 0u);  // no vehicle: nothing
}

TEST_F(VehicleBaseTest, WithdrawalSetsTheModelBitAndLeavesOrRejoinsBothListsButNotTheTable) {
    const u32 o = make(VEHICLE_ID);
    gcall<entry::object_list_add_b>(ctx, o);  // a vehicle on show is in both display lists
    const u32 model = o + COMPLETE_MODEL_AT;
    // The model object's own note of its visibility change, a slot of its image table: it notes
    // the vehicle's place in lists A and B at that moment.
    put_word(entry::vehicle_model_vtable + VT_PLACED_VISIBILITY_CHANGED.bytes, FN + 0x20);
    g_vehicle = o;
    register_double(FN + 0x20, [](CpuContext&, u32) { g_log.push_back("visibility " + lists_of(g_vehicle)); });
    for (const auto& [w, log, bit] : {std::tuple{1u, "visibility a1 b1,after a0 b0", 0x100u}, std::tuple{0u, "visibility a0 b0,after a1 b1", 0u}}) {
        g_log.clear();
        gcall<entry::vehicle_set_withdrawn>(ctx, o, w | 0x100u);  // only the low byte counts
        g_log.push_back("after " + lists_of(o));
        std::string joined;
        for (const auto& l : g_log) joined += (joined.empty() ? "" : ",") + l;
        EXPECT_EQ(joined, log);
        EXPECT_EQ(get(model, mobj::flags) & 0x100u, bit);
        EXPECT_EQ(id_table_find(table(), VEHICLE_ID, true, Flavour::id_vbase), o);
    }
}

TEST_F(VehicleBaseTest, ThunksMoveThisByTheirTablesOffsetAndPassTheRest) {
    constexpr u32 OBJ = S + 0x900, VT = S + 0xA00;
    put_word(OBJ, VT);
    // The entry for the velocity set (N = 52) reaches a vehicle companion 0x800 bytes before the
    // sub-object: it takes the length of the vector handed on in a1, and has no body to pass the
    // velocity to (its simulation part, +0x300, holds none).
    constexpr u32 TARGET = S + 0x100, TARGET_VT = S + 0x700, VEL = S + 0xB00;
    constexpr u32 LENGTH_WORD = 416;  // the vehicle companion's speed word
    put_word(VT - 52, (u32)(TARGET - OBJ));
    put_word(TARGET, TARGET_VT);
    put_word(TARGET_VT - 12, 0x300);
    put_words(VEL, {f2u(3.0f), f2u(4.0f), f2u(12.0f)});
    gcall_addr(ctx, entry::vehicle_companion_thunk.addr + (0x3D4 - 0x1B4), OBJ, VEL);
    EXPECT_EQ(rdf(TARGET + LENGTH_WORD), 13.0f);
    EXPECT_EQ(rd32(OBJ + LENGTH_WORD), 0u) << "the sub-object itself is not the companion";
    // The entry that passes its third argument on as a byte is checked with a whole vehicle
    // companion, in the vehicle ring's tests.
}

}  // namespace
}  // namespace entities_vehicle_base_unit_test
