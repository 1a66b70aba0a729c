// The vehicle companion base on the real heap and id tables: a new companion is a ring of one in
// table N, a second companion with the same id leaves the table alone, destroying a ring head or
// a seat tells every other member once, a corrupt ring stops after a ring's capacity, the
// accessors, the tuning reads with their fallbacks, and the file statics, on the real root
// companion.
#include <gtest/gtest.h>
#include "game/weapons/kind_params.h"
#include <string>
#include <vector>
#include "game/entities/ground_vehicle/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/replicated/base/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "tests/support/guest_fixture.h"
#include "game/weapons/entries.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_vehicle_companion_unit_test {
namespace {
namespace vc = vehicle_companion;

constexpr u32 VT = 0x09700000u, SIM_VT = 0x09700100u, ROOT_VT = 0x09700200u, VTT = 0x09700300u;
constexpr u32 D_REMOVE = 0x09710000u, D_SWITCH = 0x09710010u;
constexpr u32 SIM_AT = 700, ROOT_AT = 760, OBJECT_SIZE = 800;

std::vector<std::string> g_log;

class VehicleCompanion : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        // Each member told of the removal notes its id.
        register_double(D_REMOVE, [](CpuContext& c, u32) { g_log.push_back("removed " + std::to_string(get(c.a0(), oroot::id))); });
        register_double(D_SWITCH, [](CpuContext& c, u32) { g_log.push_back("switch " + std::to_string(c.a1())); });
        // A derived class's tables: its primary table names its two parts, the root part's table
        // takes the removal notice at +8, the table of tables hands the three out.
        put_word(VT - 16, ROOT_AT);
        put_word(VT - 12, SIM_AT);
        put_word(VT + 280, D_SWITCH);
        put_word(ROOT_VT + 8, D_REMOVE);
        // The root companion's sub-table from the second word: its primary table, the identity
        // base's three, its two parts'.
        put_words(VTT, {VT, VT, VT, SIM_VT, ROOT_VT, SIM_VT, ROOT_VT, SIM_VT, ROOT_VT});
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        id_table_init(ctx, entry::entity_id_table, 2);  // table P: its statics are not built
        net_message_pool_open(0);  // no notice message can be had: only the removal call shows
        gcall<entry::vehicle_companion_static_init_ctor>(ctx);
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_companion_type_descriptor);
        gcall<entry::vehicle_companion_register_ctor>(ctx);  // the class's statics make its table
    }
    u32 make(u32 id) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, OBJECT_SIZE);
        guest_fill(c, 0xEE, OBJECT_SIZE);
        set(c, companion::vtable, VT);
        set(c + ROOT_AT, oroot::vtable, ROOT_VT);
        set(c + ROOT_AT, oroot::id, id);
        set(c + ROOT_AT, oroot::flags, 0u);
        gcall<entry::companion_vehicle_init>(ctx, c, VTT);
        return c;
    }
    static u32 count_n() { return get(u32{entry::vehicle_table}, idtab::count); }
    static u32 in_p(u32 id) { return id_table_find(entry::entity_id_table, id, false, Flavour::id_vbase); }
    // Links members into a ring headed by the first; the others are listed as seats.
    void ring(std::vector<u32> ms) {
        const u32 head_id = get(ms[0] + ROOT_AT, oroot::id);
        for (size_t i = 0; i < ms.size(); ++i) {
            set(ms[i], vc::ring_size, (u32)ms.size());
            set(ms[i], vc::ring_head, head_id);
            set(ms[i], vc::ring_next, get(ms[(i + 1) % ms.size()] + ROOT_AT, oroot::id));
            if (i != 0) id_table_insert(ctx, entry::ground_vehicle_companions_by_id, ms[i], Flavour::id_vbase);
        }
    }
};

TEST_F(VehicleCompanion, ANewCompanionIsARingOfOneInTableN) {
    const u32 c = make(40);
    // Its tuning record has no key: every value keeps its default and the spawn limit is off.
    const u32 ev = get(c, vc::event_object);
    ASSERT_NE(ev, 0u);
    EXPECT_EQ(get(ev, kind_param::key), 0u);
    EXPECT_EQ(get(ev, kind_param::spawn_limit), -1);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(in_p(40), c) << "the root companion lists it in table P";
    EXPECT_EQ(get(c, companion::vtable), VT);
    EXPECT_EQ(rd32(c + SIM_AT), SIM_VT);
    EXPECT_EQ(get(c + ROOT_AT, oroot::type_id), 0x8003u);
    EXPECT_EQ(get(c, vc::ring_size), 1u);
    EXPECT_EQ(get(c, vc::ring_next), 40u);
    EXPECT_EQ(get(c, vc::ring_head), 40u);
    for (u32 off : {268u, 284u, 312u, 316u, 320u, 324u, 328u}) EXPECT_EQ(rd32(c + off), 999u) << off;
    for (u32 off : {256u, 260u, 264u, 272u, 280u, 332u, 356u, 360u, 412u, 416u, 612u}) EXPECT_EQ(rd32(c + off), 0u) << off;
    EXPECT_EQ(get(c, vc::flags_a), 1u);
    EXPECT_EQ(get(c, vc::flags_b), 0xCu);
    EXPECT_EQ(get(c, vc::flags_c), 0x10u);
    EXPECT_EQ(rd32(c + vc::switches), 0u);
    EXPECT_EQ(rd32(c + vc::hit_records + 4), 999u) << "the hit records are reset";
    EXPECT_NE(get(c, vc::event_object), 0u);
    EXPECT_EQ(gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, 40u, 1u), c);
    EXPECT_EQ(count_n(), 1u);
    // Another companion under the same id leaves the table as it was.
    const u32 twin = make(40);
    EXPECT_EQ(count_n(), 1u);
    EXPECT_EQ(gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, 40u, 1u), c);
    EXPECT_NE(twin, c);
}

TEST_F(VehicleCompanion, DestroyingAMemberTellsTheRestOfItsRingOnce) {
    struct Case {
        u32 destroyed;
        std::vector<std::string> told;
    };
    for (const Case& k : {Case{0, {"removed 11", "removed 12"}}, Case{1, {"removed 10", "removed 11", "removed 12"}}}) {
        SCOPED_TRACE(k.destroyed);
        std::vector<u32> ms{make(10), make(11), make(12)};
        ring(ms);
        g_log.clear();
        gcall<entry::companion_vehicle_dtor>(ctx, ms[k.destroyed], VTT);
        // The class has no team object, so its release lets nothing go.
        EXPECT_EQ(g_log, k.told);
        EXPECT_EQ(in_p(10 + k.destroyed), 0u) << "the root companion's part leaves table P";
        EXPECT_EQ(gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, 10u + k.destroyed, 1u), 0u);
        for (u32 m : ms) {
            if (m != ms[k.destroyed]) gcall<entry::companion_vehicle_dtor>(ctx, m, VTT);
            id_table_remove(ctx, entry::ground_vehicle_companions_by_id, m, Flavour::id_vbase);
        }
        EXPECT_EQ(count_n(), 0u);
    }
}

TEST_F(VehicleCompanion, ACorruptRingStopsAfterARingsCapacity) {
    // Twelve members whose links never come back to the head.
    std::vector<u32> ms;
    for (u32 i = 0; i < 12; ++i) ms.push_back(make(100 + i));
    ring(ms);
    set(ms[11], vc::ring_next, 101u);  // loops among the seats, never to the head
    g_log.clear();
    gcall<entry::companion_vehicle_dtor>(ctx, ms[0], VTT);
    u32 told = 0;
    for (const auto& s : g_log) told += s.rfind("removed", 0) == 0 ? 1 : 0;
    EXPECT_EQ(told, vc::RING_CAPACITY - 1) << "the head and eight others make a full ring";
    // A missing seat ends the walk too.
    id_table_remove(ctx, entry::ground_vehicle_companions_by_id, ms[3], Flavour::id_vbase);
    g_log.clear();
    gcall<entry::companion_vehicle_dtor>(ctx, ms[1], VTT);  // a seat: the head is gone from table N
    EXPECT_EQ(g_log, std::vector<std::string>{});
    EXPECT_EQ(in_p(101), 0u);
}

TEST_F(VehicleCompanion, AccessorsSwitchesAndDelayedActions) {
    const u32 c = make(7);
    set(c, vc::ring_size, 3u);
    set(c, vc::ring_next, 8u);
    set(c, vc::ring_head, 6u);
    EXPECT_EQ(gcall<entry::companion_ring_size_get>(ctx, c), 3u);
    EXPECT_EQ(gcall<entry::word304_get>(ctx, c), 8u);
    EXPECT_EQ(gcall<entry::word308_get>(ctx, c), 6u);
    g_log.clear();
    gcall<entry::companion_vehicle_switch_set>(ctx, c, 2u, 0x101u);
    EXPECT_EQ(gcall<entry::companion_vehicle_switch_get>(ctx, c, 2u), 1u);
    EXPECT_EQ(g_log, std::vector<std::string>{"switch 0"});
    gcall<entry::companion_vehicle_switches_clear>(ctx, c);
    EXPECT_EQ(gcall<entry::companion_vehicle_switch_get>(ctx, c, 2u), 0u);
    gcall<entry::companion_vehicle_delay_seat_request>(ctx, c, 33u, 1.5f);
    EXPECT_EQ(get(c, vc::delay_timer), 1.5f);
    EXPECT_EQ(get(c, vc::delayed_occupant), 33u);
    gcall<entry::companion_vehicle_delay_occupant_check>(ctx, c, 0.25f);
    EXPECT_EQ(get(c, vc::delay_timer), 0.25f);
    EXPECT_EQ(get(c, vc::flags_a), 1u | 0x20u | 0x40u);
}

TEST_F(VehicleCompanion, TuningReadsAnswerTheirFallbacksWithoutATable) {
    const u32 c = make(7);
    entry::vehicle_repair_rate_default.set(2.5f);
    entry::vehicle_hit_points_default.set(300.0f);
    EXPECT_EQ(gcall<entry::class_flag_query_b>(ctx, c), 1u) << "hidden unless the definition says not";
    for (const GuestEntry g : {entry::class_flag_query, entry::companion_vehicle_flag_c, entry::companion_vehicle_kind_is_a,
                               entry::companion_vehicle_kind_is_b, entry::companion_vehicle_ref_a, entry::companion_vehicle_ref_b,
                               entry::companion_vehicle_seat_ref_0, entry::companion_vehicle_seat_link_ref_7})
        EXPECT_EQ(call_at(guest_entry_address(g), {c}), 0u) << std::hex << g.addr;
    EXPECT_EQ(gcall_f<entry::companion_vehicle_repair_rate>(ctx, c), 2.5f);
    EXPECT_EQ(gcall_f<entry::companion_vehicle_hit_points>(ctx, c), 300.0f);
    EXPECT_EQ(gcall_f<entry::companion_vehicle_damage_rate>(ctx, c), 0.0f);
    EXPECT_EQ(gcall<entry::companion_vehicle_link_ref>(ctx, c), 0x0035CE05u) << "no definition: the hash itself";
}

TEST_F(VehicleCompanion, TheStaticsRegisterTheClassAndEmptyTableN) {
    EXPECT_EQ(get(u32{entry::vehicle_table}, idtab::size), 4u);
    EXPECT_EQ(rd16(entry::vehicle_companion_type_record), 0x8003u);
    EXPECT_EQ(rd32(entry::vehicle_companion_type_record + 4), u32{entry::vehicle_companion_type_descriptor});
    // Another pair does nothing.
    gcall<entry::vehicle_companion_static_init>(ctx, 1u, 0x8000u);
    EXPECT_EQ(get(u32{entry::vehicle_table}, idtab::size), 4u);
    for (u32 id : {1u, 2u, 5u, 6u, 7u}) make(id);
    EXPECT_EQ(count_n(), 5u);
    const auto live = heap_live_blocks().size();
    gcall<entry::vehicle_companion_static_init_dtor>(ctx);
    EXPECT_EQ(count_n(), 0u);
    EXPECT_EQ(heap_live_blocks().size(), live - 6) << "five nodes and the bucket array";
}
}  // namespace
}  // namespace entities_vehicle_companion_unit_test
