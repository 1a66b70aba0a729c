// A vehicle's ring of companions and its extra seats, on the real vehicle companion base, heap
// and table N: the occupant queries on a lone member, a ring and a broken ring, insertion order
// and sizes, and the seats a class declares. The root companion's constructor, the event object
// are not built, and the seats are made in this test's layout: doubles at their entries stand
// in. Every companion is given team word 2 through the team setter. An occupant put out is placed by the real exit placement and free-spot search
// in a simulation world of blocking boxes. The seat class's model flag is the real one, read from the seat's class entry
// in a loaded registry.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "game/engine/property_tables.h"
#include "game/entities/companion/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/engine/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"
#include "game/entities/ground_vehicle/ground_companion.h"
#include "tests/flow/registry_file.h"
#include "tests/replicated/level/capture_post_maker.h"
#include "tests/replicated/level/region_maker.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/blocking_world.h"
#include "tests/support/image_table.h"
#include "tests/support/companion_shape.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/team_word.h"
#include "game/weapons/entries.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_vehicle_ring_unit_test {
namespace {
namespace vc = vehicle_companion;

constexpr u32 TEAM = 2;  // every companion's team word here
constexpr u32 VT = 0x09700000u, SIM_VT = 0x09700100u, ROOT_VT = 0x09700200u, VTT = 0x09700300u;
constexpr u32 FN = 0x09710000u, PROPS = 0x09720000u, NODE_RECV = 0x09730000u;
constexpr u32 SIM_AT = 700, ROOT_AT = 760, OBJECT_SIZE = 868;
constexpr u32 NO = 999, SEAT_REF_0 = 0xF82DC8A6u, SEAT_REF_STEP = 31u * 31u * 31u;

std::vector<std::string> g_log;
u32 g_active = 1, g_next_id = 500, g_ground_busy = 0;

std::string s(u32 v) { return std::to_string(v); }
void put_floats(u32 at, std::initializer_list<float> v) {
    for (const float x : v) wrf(at, x), at += 4;
}

class VehicleRing : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_active = 1, g_next_id = 500, g_ground_busy = 0;
        put_word(VT - 16, ROOT_AT);
        put_word(VT - 12, SIM_AT);
        // From its second word the root companion's sub-table: the primary table, the identity
        // base's three words, the two parts' tables.
        put_words(VTT, {VT, VT, VT, SIM_VT, ROOT_VT, SIM_VT, ROOT_VT, SIM_VT, ROOT_VT});
        gcall<entry::vehicle_companion_static_init_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        id_table_init(ctx, entry::entity_id_table, 2);  // table P: its statics are not built
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_companion_type_descriptor);
        gcall<entry::vehicle_companion_register_ctor>(ctx);  // the ground seats' table, as the start-up makes it
        // The root part's activity answer and its state changes.
        slot(ROOT_VT, 0x3C, [](CpuContext& c, u32) { c.v0() = g_active; });
        slot(ROOT_VT, 0x1C, [](CpuContext& c, u32) { g_log.push_back("on " + s(rd32(c.a0() + 4))); });
        slot(ROOT_VT, 0x20, [](CpuContext& c, u32) { g_log.push_back("off " + s(rd32(c.a0() + 4))); });
        slot(ROOT_VT, 0x24, [](CpuContext&, u32) {});
        slot(ROOT_VT, 0x28, [](CpuContext&, u32) {});
        // The seat's pose and start; a position and an orientation stand for the member's id (+1000).
        slot(VT, 40, [](CpuContext& c, u32) { g_log.push_back("position " + s(c.a1())); });
        slot(VT, 44, [](CpuContext& c, u32) { g_log.push_back("rotation " + s(c.a1())); });
        slot(VT, 124, [](CpuContext& c, u32) { g_log.push_back("activate " + s(rd32(c.a0() + ROOT_AT + 4))); });
        slot(SIM_VT, 20, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() - SIM_AT + ROOT_AT + 4); });
        slot(SIM_VT, 24, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() - SIM_AT + ROOT_AT + 4) + 1000; });
        // The ground-vehicle constructor stays a double (a fresh id, then the vehicle companion
        // base): the real one installs the ground companion's class tables, whose slots are all
        // routines not known, so the seat calls these cases make would stop there.
        register_double(entry::vehicle_companion_init.addr, [](CpuContext& c, u32) {
            const u32 m = c.a0();
            guest_fill(m, 0, OBJECT_SIZE);
            set(m, companion::vtable, VT);
            set(m + ROOT_AT, oroot::vtable, ROOT_VT);
            set(m + ROOT_AT, oroot::id, g_next_id++);
            set(m + ROOT_AT, oroot::flags, oroot::GATE);
            set(m + ROOT_AT, oroot::ref_category, gcomp::CLASS_KEY);
            gcall<entry::companion_vehicle_init>(c, m, VTT);
        });
        team_word::mask_put(tbase::TEAM_BITS);
        slot(VT, 20, [](CpuContext& c, u32) { c.v0() = g_ground_busy; });
        // Every member answers the entry question with the base's own check, as its class table says.
        put_word(VT + 260, guest_entry_address(entry::companion_vehicle_entry_check));
        // A definition found for the root is bound as the companion's class entry.
        slot(ROOT_VT, 0x18, [](CpuContext& c, u32) { wr32(c.a0() - ROOT_AT + 260, c.a1()); });
    }
    void slot(u32 vt, u32 off, GuestFn fn) {
        const u32 at = FN + (vt - VT) + off;
        register_double(at, fn);
        put_word(vt + off, at);
    }
    u32 make(u32 id) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, OBJECT_SIZE);
        guest_fill(c, 0, OBJECT_SIZE);
        set(c, companion::vtable, VT);
        set(c + ROOT_AT, oroot::vtable, ROOT_VT);
        set(c + ROOT_AT, oroot::id, id);
        set(c + ROOT_AT, oroot::flags, oroot::GATE);  // open: its state bit alone decides
        gcall<entry::companion_vehicle_init>(ctx, c, VTT);
        team_word::give(ctx, c + ROOT_AT, TEAM);
        return c;
    }
    static u32 id_of(u32 c) { return rd32(c + ROOT_AT + 4); }
    // The exit placement's distances (the test's values). Its band of rings is empty, so no spot
    // round the vehicle is tried (each needs the ground under it, found by a world ray cast that
    // this test's world has no floor for): it goes straight to the free-spot search from a point
    // behind the vehicle, in an empty world with no navigation node, whose random steps have no
    // length here.
    static constexpr float EXIT_DISTANCE = 2.0f;
    void exit_world() {
        blocking_world::start(ctx);
        entry::exit_base_distance.set(EXIT_DISTANCE);
        entry::exit_band_width.set(0.0f);
        entry::exit_distance_step.set(1.0f);
        entry::exit_forward.set(1.0f);
        entry::exit_kind_extra.set(0.0f);
        entry::exit_occupant_size.set(0.5f);
        entry::exit_occupant_z_factor.set(1.0f);
        for (const GuestVar<float>* k : {&entry::free_spot_soldier_range, &entry::free_spot_other_range,
                                         &entry::free_spot_soldier_step_scale, &entry::free_spot_soldier_step_offset,
                                         &entry::free_spot_other_step_scale, &entry::free_spot_other_step_offset,
                                         &entry::free_spot_draw_fraction, &entry::free_spot_heading_scale})
            k->set(0.0f);
    }
    // The seat token bit of each seat's token word (+668), which the head's refresh clears
    // while a player sits in a seat after the head. The refresh finds the seats in the ground
    // vehicle companions' table, where a real ground seat is listed.
    static constexpr u32 SEAT_TOKENS = 668, SEAT_TOKEN = 1u << 5;
    void put_seat_tokens(std::initializer_list<u32> members) {
        const u32 t = entry::ground_vehicle_companions_by_id;
        for (const u32 m : members) {
            wr32(m + SEAT_TOKENS, rd32(m + SEAT_TOKENS) | SEAT_TOKEN | 1u);
            if (id_table_find(t, id_of(m), true, Flavour::id_vbase) == 0) id_table_insert(ctx, t, m, Flavour::id_vbase);
        }
    }
    static bool seat_tokens_cleared(std::initializer_list<u32> members) {
        for (const u32 m : members)
            if ((rd32(m + SEAT_TOKENS) & (SEAT_TOKEN | 1u)) != 1u) return false;
        return true;
    }
    u32 has(u32 c) { return gcall<entry::companion_ring_has_occupant>(ctx, c); }
    u32 holds(u32 c, u32 who) { return gcall<entry::companion_ring_holds_occupant>(ctx, c, who); }
    u32 count(u32 c, u32 limit) { return gcall<entry::companion_ring_count_occupants>(ctx, c, limit); }
    // The ids met by following the ring from `c` until it comes back (at most 12).
    static std::vector<u32> order(u32 c) {
        std::vector<u32> ids{id_of(c)};
        for (u32 id = get(c, vc::ring_next); id != id_of(c) && ids.size() < 12;) {
            ids.push_back(id);
            const u32 m = id_table_find(entry::vehicle_table, id, true, Flavour::id_vbase);
            if (m == 0) break;
            id = get(m, vc::ring_next);
        }
        return ids;
    }
    // A definition whose property table holds the given references.
    static u32 definition(const std::vector<std::pair<u32, u32>>& refs) {
        std::vector<Prop> props;
        for (auto [k, w] : refs) props.push_back({k, typed_value::REF, w});
        return definition(props);
    }
    struct Prop {
        u32 first, type, word;
    };
    static u32 definition(std::vector<Prop> refs) {
        std::sort(refs.begin(), refs.end(), [](auto a, auto b) { return (a.first & 7) < (b.first & 7); });
        guest_fill(PROPS, 0, 0x400);
        const HashedTable t = eight_bucket_table(PROPS + registry_entry::table);
        for (u32 k = 0; k <= 8; ++k)
            t.set_start(k, (u32)std::count_if(refs.begin(), refs.end(), [&](auto r) { return (r.first & 7) < k; }));
        t.set_count((u32)refs.size());
        t.set_array(PROPS + 0x40);
        for (u32 i = 0; i < refs.size(); ++i) {
            const u32 rec = PROPS + 0x40 + property_record::size * i, value = PROPS + 0x200 + value_node::size * i;
            set(rec, property_record::key, refs[i].first);
            set(rec, property_record::count, 1u);
            set(rec, property_record::first, value);
            set(value, typed_value::type, refs[i].type);
            set(value, typed_value::word, refs[i].word);
        }
        return PROPS;
    }
};

TEST_F(VehicleRing, ALoneCompanionAnswersFromItsOwnSeat) {
    const u32 c = make(10);
    EXPECT_EQ(has(c), 0u);
    EXPECT_EQ(count(c, 9), 0u);
    EXPECT_EQ(holds(c, NO), 1u) << "an empty seat holds 999 before any walk";
    set(c, vc::occupant, 5u);
    EXPECT_EQ(has(c), 1u);
    EXPECT_EQ(count(c, 9), 1u);
    EXPECT_EQ(count(c, 0), 1u) << "a limit of 0 still counts the first member";
    EXPECT_EQ(holds(c, 5), 1u);
    EXPECT_EQ(holds(c, 6), 0u);
}

TEST_F(VehicleRing, InsertionsAppendAfterTheLastMemberAndTakeTheHeadsState) {
    const u32 head = make(10), a = make(11), b = make(12), d = make(13);
    gcall<entry::companion_ring_insert>(ctx, head, a);
    EXPECT_EQ(get(head, vc::ring_next), 11u);
    EXPECT_EQ(get(a, vc::ring_next), 10u);
    EXPECT_EQ(get(head, vc::ring_size), 2u);
    EXPECT_EQ(get(a, vc::ring_size), 2u);
    gcall<entry::companion_ring_insert>(ctx, head, b);
    g_active = 0;
    g_log.clear();
    gcall<entry::companion_ring_insert>(ctx, head, d);
    EXPECT_EQ(order(head), (std::vector<u32>{10, 11, 12, 13}));
    for (u32 m : {head, a, b, d}) {
        EXPECT_EQ(get(m, vc::ring_size), 4u);
        EXPECT_EQ(get(m, vc::ring_head), 10u);
    }
    EXPECT_EQ(get(b + ROOT_AT, oroot::flags) & oroot::STATE_ON, oroot::STATE_ON) << "inserted while the head was active";
    EXPECT_EQ(get(d + ROOT_AT, oroot::flags) & oroot::STATE_ON, 0u);
    EXPECT_EQ(g_log, std::vector<std::string>{"off 13"});

    // The queries walk the whole ring from any member, and the count stops at its limit.
    set(a, vc::occupant, 7u);
    set(d, vc::occupant, 8u);
    EXPECT_EQ(has(head), 1u);
    EXPECT_EQ(holds(head, 8), 1u);
    EXPECT_EQ(holds(b, 7), 1u);
    EXPECT_EQ(holds(head, 9), 0u);
    EXPECT_EQ(count(head, 9), 2u);
    EXPECT_EQ(count(b, 9), 2u);
    EXPECT_EQ(count(head, 1), 1u);
    // A member gone from table N ends every walk there: what lies behind it counts for nothing.
    id_table_remove(ctx, entry::vehicle_table, b, Flavour::id_vbase);
    EXPECT_EQ(has(head), 1u) << "the occupant before the gap is found first";
    EXPECT_EQ(holds(head, 7), 1u);
    EXPECT_EQ(holds(head, 8), 0u);
    EXPECT_EQ(count(head, 9), 0u);
    EXPECT_EQ(count(head, 1), 1u) << "the limit is reached before the missing member";
    set(a, vc::occupant, NO);
    EXPECT_EQ(has(head), 0u);
}

TEST_F(VehicleRing, ARingThatNeverComesBackStopsAfterNineMembers) {
    std::vector<u32> ms;
    for (u32 i = 0; i < 12; ++i) ms.push_back(make(100 + i));
    for (u32 i = 0; i < 12; ++i) set(ms[i], vc::ring_next, 100 + (i + 1 == 12 ? 1 : i + 1));  // loops among 101..111
    set(ms[10], vc::occupant, 1u);  // the eleventh member: past what a ring can hold
    EXPECT_EQ(has(ms[0]), 0u);
    EXPECT_EQ(holds(ms[0], 1), 0u);
    EXPECT_EQ(count(ms[0], 9), 0u);
    set(ms[8], vc::occupant, 2u);  // the ninth member is still reached
    EXPECT_EQ(has(ms[0]), 1u);
    EXPECT_EQ(holds(ms[0], 2), 1u);
    // Nothing joins a ring whose end cannot be found: the newcomer stays alone.
    const u32 fresh = make(200);
    gcall<entry::companion_ring_insert>(ctx, ms[0], fresh);
    EXPECT_EQ(get(fresh, vc::ring_next), 200u);
    EXPECT_EQ(get(fresh, vc::ring_size), 1u);
    EXPECT_EQ(get(ms[0], vc::ring_size), 1u);
}

TEST_F(VehicleRing, TheDeclaredSeatsAreBuiltOnceInOrderUpToTheFirstGap) {
    const u32 head = make(10);
    set(head, vc::properties, definition(std::vector<std::pair<u32, u32>>{{SEAT_REF_0, 0x51}, {SEAT_REF_0 + SEAT_REF_STEP, 0x52}, {SEAT_REF_0 + 3 * SEAT_REF_STEP, 0x54}}));
    wr32(head + ROOT_AT + 36, 0x1234);
    g_log.clear();
    gcall<entry::companion_vehicle_create_seats>(ctx, head);
    EXPECT_EQ(order(head), (std::vector<u32>{10, 500, 501})) << "seat 3 comes after the undeclared seat 2";
    EXPECT_NE(get(head, vc::flags_a) & (1u << 17), 0u);
    const std::vector<std::string> per_seat = {"position 10", "rotation 1010"};
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const u32 seat = id_table_find(entry::vehicle_table, 500 + i, true, Flavour::id_vbase);
        ASSERT_NE(seat, 0u);
        EXPECT_EQ(rd32(seat + 692), i);
        EXPECT_EQ(get(seat, vc::ring_head), 10u);
        EXPECT_EQ(get(seat + ROOT_AT, tbase::team), TEAM) << "the head's whole team word";
        EXPECT_EQ(get(seat, vc::ring_size), 3u);
        EXPECT_EQ(get(seat, vc::flags_b) & 4u, 0u);
        EXPECT_EQ(get(seat + ROOT_AT, oroot::ref_name), 0x51u + i);
        EXPECT_EQ(rd32(seat + ROOT_AT + 36), 0x1234u);
        EXPECT_EQ(rd8(seat + ROOT_AT + 46), 1u);
        // No definition is found for the seat here, so it has no model either way.
        EXPECT_EQ(get(seat + SIM_AT, simo::flags) & (simo::OVERRIDE_MIRROR | simo::NO_HIT_TEST), 0u);
        EXPECT_EQ(get(seat + SIM_AT, simo::def_override), 0u);
    }
    EXPECT_EQ(get(head, vc::ring_size), 3u);
    std::vector<std::string> want;
    for (u32 id : {500u, 501u}) {
        want.insert(want.end(), per_seat.begin(), per_seat.end());
        want.push_back("activate " + s(id));
        want.push_back("on " + s(id));
    }
    EXPECT_EQ(g_log, want);
    // A second build makes nothing.
    gcall<entry::companion_vehicle_create_seats>(ctx, head);
    EXPECT_EQ(g_next_id, 502u);
    EXPECT_EQ(get(head, vc::ring_size), 3u);
}

TEST_F(VehicleRing, ASeatClassWithoutAModelIsKeptOutOfHitTests) {
    const u32 head = make(10);
    // The seat class's entry in the registry sets the ground class's flag 0xC7AF549A.
    flow_registry::RegistryFile f;
    f.start(1).type(gcomp::CLASS_KEY, 1).entry(0x51u, 1).bool_prop(0xC7AF549Au, true);
    flow_registry::load(ctx, f);
    gcall<entry::companion_vehicle_create_seat>(ctx, head, 0x51u, 4u);
    const u32 seat = id_table_find(entry::vehicle_table, 500, true, Flavour::id_vbase);
    ASSERT_NE(seat, 0u);
    EXPECT_EQ(rd32(seat + 692), 4u);
    EXPECT_EQ(get(seat + SIM_AT, simo::flags) & (simo::OVERRIDE_MIRROR | simo::NO_HIT_TEST), simo::NO_HIT_TEST);
    EXPECT_EQ(order(head), (std::vector<u32>{10, 500}));
    // No definition reference: no seat at all.
    gcall<entry::companion_vehicle_create_seat>(ctx, head, 0u, 5u);
    EXPECT_EQ(g_next_id, 501u);
}
TEST_F(VehicleRing, TheEntryCheckAnswersByTheSeatsStateAndTheCandidate) {
    constexpr u32 CAND = 20, FREE = 150000, PLAYER = 5000;
    constexpr u32 OPEN = 1u << 9, PLAYERS_ONLY = 1u << 6;
    for (u32 t : {u32{entry::member_table}, u32{entry::entity_id_table}, u32{entry::type8018_objects_by_id}})
        id_table_init(ctx, t, 2);  // these tables' statics are not what is tested here
    struct Case {
        const char* what;
        u32 flags_c = OPEN;
        float health = 100.0f;
        u32 kind5 = 0, class_flag = 0, removing = 0, active = 1, busy = 0;
        i32 game_type = 0;
        u16 type = 0x8003;
        u32 team = 4, controller = 999, occupant = 999;
        bool ask_seat = false, follow = false;
        bool in_p = true, in_j = false;
        u32 cand_team = 1, cand_flags = 0, cand_controller = 999;
        bool named = false;
        u32 flags_a = 0, required = 4;
        u32 want;
    };
    const Case cases[] = {
        {.what = "closed to entry, even destroyed", .flags_c = 0, .health = 0.0f, .want = 3},
        {.what = "destroyed", .health = 0.0f, .want = 3},
        {.what = "destroyed, the class flag set", .health = 0.0f, .class_flag = 1, .want = 0},
        {.what = "destroyed: the ring's next seat answers", .health = 0.0f, .follow = true, .want = 4},
        {.what = "its logic node says no", .kind5 = 1, .want = 3},
        {.what = "the class flag", .class_flag = 1, .want = 0},
        {.what = "being removed", .removing = oroot::REMOVING, .want = 0},
        {.what = "inactive", .active = 0, .want = 0},
        {.what = "an empty head without a team", .want = 5},
        {.what = "an empty seat without a team", .ask_seat = true, .want = 4},
        {.what = "an empty head of the candidate's team", .team = 1, .want = 5},
        {.what = "an empty head of another side", .team = 2, .want = 3},
        {.what = "a candidate missing from P, the head has a team", .team = 1, .in_p = false, .want = 3},
        {.what = "a candidate missing from P, no team", .in_p = false, .want = 5},
        {.what = "a player candidate for a seat held by a non-player", .controller = FREE, .cand_controller = PLAYER, .want = 5},
        {.what = "a non-player candidate for it", .controller = FREE, .cand_controller = FREE, .want = 3},
        {.what = "players only: a non-player's companion", .flags_c = OPEN | PLAYERS_ONLY, .in_j = true, .cand_controller = FREE, .want = 3},
        {.what = "players only: a player's companion", .flags_c = OPEN | PLAYERS_ONLY, .in_j = true, .cand_controller = PLAYER, .want = 5},
        {.what = "occupied, follow byte 0", .occupant = 77, .want = 3},
        {.what = "occupied, the ring followed", .occupant = 77, .follow = true, .want = 4},
        {.what = "named by table R", .named = true, .want = 2},
        {.what = "a chosen candidate", .cand_flags = 0x81, .want = 1},
        {.what = "one team only, not the candidate's", .flags_a = 2, .required = 2, .want = 3},
        {.what = "one team only, the candidate's", .flags_a = 2, .required = 1, .want = 5},
        {.what = "a busy ground vehicle", .busy = 1, .type = 0x801E, .want = 3},
        {.what = "a busy ground vehicle in game type 5", .busy = 1, .game_type = 5, .type = 0x801E, .want = 5},
    };
    const u32 head = make(10), seat = make(11), cand = make(CAND), r = make(30);
    gcall<entry::companion_ring_insert>(ctx, head, seat);
    for (u32 m : {head, seat}) {
        set(m, vc::flags_c, OPEN);
        set(m, companion::team, 4u);
        set(m, companion::controller_id, NO);
        wrf(m + SIM_AT + 40, 100.0f);
        set(m, vc::properties, definition(std::vector<Prop>{}));
    }
    id_table_insert(ctx, entry::type8018_objects_by_id, r, Flavour::id_vbase);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const u32 c = k.ask_seat ? seat : head;
        set(c, vc::flags_c, k.flags_c);
        wrf(c + SIM_AT + 40, k.health);
        set(c, vc::flags_a, k.flags_a);
        set(c, companion::team, k.team);
        set(c, companion::controller_id, k.controller);
        set(c, vc::occupant, k.occupant);
        set(c + ROOT_AT, oroot::flags, oroot::GATE | oroot::STATE_ON | k.removing | k.type);
        set(c, vc::properties, definition(std::vector<Prop>{{0xDD7C3C54u, typed_value::BOOL, k.class_flag}, {0xBEEB1A1Cu, typed_value::INT, k.required}}));
        companion_shape::agent_node(c, NODE_RECV, k.kind5 != 0);
        g_active = k.active, g_ground_busy = k.busy;
        entry::game_type.set(k.game_type);
        set(cand, companion::team, k.cand_team);
        set(cand, companion::flags, k.cand_flags);
        set(cand, companion::controller_id, k.cand_controller);
        if (k.in_p) id_table_insert(ctx, entry::entity_id_table, cand, Flavour::id_vbase);
        if (k.in_j) id_table_insert(ctx, entry::member_table, cand, Flavour::id_vbase);
        wr32(r + 44, k.named ? CAND : 31u);
        EXPECT_EQ(gcall<entry::companion_vehicle_entry_check>(ctx, c, CAND, k.follow ? 1u : 0u), k.want);
        EXPECT_EQ(get(u32{entry::type8018_objects_by_id}, idtab::walks), 0u) << "the object table is let go";
        id_table_remove(ctx, entry::entity_id_table, cand, Flavour::id_vbase);
        id_table_remove(ctx, entry::member_table, cand, Flavour::id_vbase);
        // put the member back as the other cases expect it
        set(c, vc::flags_c, OPEN), set(c, vc::flags_a, 0u), set(c, companion::team, 4u), set(c, vc::occupant, NO);
        set(c, companion::controller_id, NO), wrf(c + SIM_AT + 40, 100.0f);
        set(c + ROOT_AT, oroot::flags, oroot::GATE | oroot::STATE_ON | 0x8003u);
        set(c, vc::properties, definition(std::vector<Prop>{}));
    }
    // A node another walker marked while the table was held goes once the check lets go.
    const u32 gone = make(31);
    id_table_insert(ctx, entry::type8018_objects_by_id, gone, Flavour::id_vbase);
    const u32 before = get(u32{entry::type8018_objects_by_id}, idtab::count);
    set(u32{entry::type8018_objects_by_id}, idtab::walks, 1u);
    id_table_remove(ctx, entry::type8018_objects_by_id, gone, Flavour::id_vbase);  // only marked while held
    set(u32{entry::type8018_objects_by_id}, idtab::walks, 0u);
    EXPECT_EQ(get(u32{entry::type8018_objects_by_id}, idtab::count), before);
    gcall<entry::companion_vehicle_entry_check>(ctx, head, CAND, 0u);
    EXPECT_EQ(get(u32{entry::type8018_objects_by_id}, idtab::count), before - 1);
    entry::game_type.set(0);
}
TEST_F(VehicleRing, AnOccupantIsHandedBetweenItsControllerAndTheSeats) {
    constexpr u32 CTL = 0x09730000u, CTL_VT = 0x09700800u, PLAYER = 5000;
    for (u32 t : {u32{entry::member_table}, u32{entry::all_objects_table}}) id_table_init(ctx, t, 2);
    slot(VT, 240, [](CpuContext& c, u32) {
        g_log.push_back("seat " + s(id_of(c.a0())) + " holds " + s(c.a1()));
        set(c.a0(), vc::occupant, c.a1());
    });
    slot(VT, 248, [](CpuContext& c, u32) { g_log.push_back("arrived " + s(id_of(c.a1())) + " " + s(c.a2()) + " " + s(c.a3())); });
    slot(VT, 140, [](CpuContext& c, u32) { g_log.push_back("seat " + s(id_of(c.a0())) + " active " + s(c.a1())); });
    slot(CTL_VT, 132, [](CpuContext& c, u32) { g_log.push_back("controls " + s(c.a1())); });
    const u32 head = make(10), seat = make(11), occ = make(20);
    gcall<entry::companion_ring_insert>(ctx, head, seat);
    guest_fill(CTL, 0, 0x40);
    put_word(CTL, CTL_VT);
    put_word(CTL + 4, PLAYER);
    id_table_insert(ctx, entry::all_objects_table, CTL, Flavour::game);
    id_table_insert(ctx, entry::member_table, occ, Flavour::id_vbase);
    set(occ, companion::controller_id, PLAYER);

    // Taking the occupant: its controller drives the vehicle; the seat's head is refreshed, and
    // with a player in a seat after it the ring's seat tokens are cleared.
    // A vehicle spawner in the spawners' table (from its file's statics): every hand-over makes
    // each spawner wait the image's step longer.
    constexpr u32 SPAWNER = 0x09770000u;
    image_table_put(entry::vehicle_spawner_colour_scale.addr, {f2u(1.0f / 255.0f)});
    image_table_put(entry::vehicle_spawner_delay_step.addr, {f2u(2.0f)});
    gcall<entry::vehicle_spawner_static_init_ctor>(ctx);
    guest_fill(SPAWNER, 0, 176);
    put_word(SPAWNER + 4, 77);
    wrf(SPAWNER + 168, 5.0f);
    gcall<entry::vehicle_spawner_table_insert>(ctx, u32{entry::vehicle_spawner_table}, SPAWNER);
    put_seat_tokens({seat});
    set(seat, companion::controller_id, PLAYER + 1);
    g_log.clear();
    gcall<entry::companion_vehicle_take_occupant>(ctx, seat, occ);
    EXPECT_EQ(g_log, (std::vector<std::string>{"seat 11 holds 20", "controls 11", "arrived 20 1 1"}));
    EXPECT_EQ(rdf(SPAWNER + 168), 3.0f) << "the spawner's timer went back by the step";
    EXPECT_TRUE(seat_tokens_cleared({seat})) << "the head was refreshed";
    set(seat, companion::controller_id, NO);
    set(occ, companion::controller_id, 6000u);  // no such controller: nothing happens
    g_log.clear();
    gcall<entry::companion_vehicle_take_occupant>(ctx, seat, occ);
    gcall<entry::companion_vehicle_take_occupant>(ctx, seat, 0u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(rdf(SPAWNER + 168), 3.0f) << "no hand-over, no wait";

    // Moves within the ring, by whether each side hides its occupant.
    struct Case {
        const char* what;
        u32 from_hides, to_hides, keeps_active;
        u16 from_type;
        u32 state_after;  // the occupant's state bit, starting from on
        u32 flags_c_bit8, flags_a_bit16;
    };
    const Case cases[] = {
        {"both hide: ids and controller only", 1, 1, 0, 0x8003, oroot::STATE_ON, 0, 0},
        {"into a hiding seat: switched off", 0, 1, 0, 0x8003, 0, 0, 0},
        {"out of a hiding seat: switched on", 1, 0, 0, 0x8003, oroot::STATE_ON, 0, 0},
        {"a starfighter that stays active", 1, 1, 4, 0x8004, oroot::STATE_ON, 1u << 8, 1u << 16},
        {"another kind that stays active", 1, 1, 4, 0x8003, oroot::STATE_ON, 1u << 8, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(head, vc::occupant, 20u);
        set(head, companion::controller_id, PLAYER);
        set(head, vc::flags_a, k.from_hides);
        set(seat, vc::flags_a, k.to_hides);
        set(head, vc::flags_c, 0u);
        set(head, companion::flags, k.keeps_active);
        set(head + ROOT_AT, oroot::flags, oroot::GATE | oroot::STATE_ON | k.from_type);
        set(occ + ROOT_AT, oroot::flags, oroot::GATE | oroot::STATE_ON | oroot::STATE_INIT);
        g_log.clear();
        gcall<entry::companion_vehicle_move_occupant>(ctx, head, seat);
        const std::string kept = s(k.keeps_active != 0 ? 1 : 0);
        std::vector<std::string> want{"seat 10 holds 999", "seat 10 active " + kept, "seat 11 holds 20", "seat 11 active 0", "controls 11"};
        if (k.state_after == 0) want.push_back("off 20");
        EXPECT_EQ(g_log, want);
        EXPECT_EQ(get(occ + ROOT_AT, oroot::flags) & oroot::STATE_ON, k.state_after);
        EXPECT_EQ(get(head, vc::flags_c) & (1u << 8), k.flags_c_bit8);
        EXPECT_EQ(get(head, vc::flags_a) & (1u << 16), k.flags_a_bit16);
    }
    // Without its controller the holder keeps its occupant.
    set(head, vc::occupant, 20u);
    set(head, companion::controller_id, 6000u);
    g_log.clear();
    gcall<entry::companion_vehicle_move_occupant>(ctx, head, seat);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(get(head, vc::occupant), 20u);
}

TEST_F(VehicleRing, OccupantsGoBackToTheirControllersAndRingsAreEmptiedOrMoved) {
    constexpr u32 CTL = 0x09730000u, CTL_VT = 0x09700800u, PLAYER = 5000, POSTS = 0x09750000u, FROM = 0x09752000u;
    for (u32 t : {u32{entry::member_table}, u32{entry::all_objects_table}}) id_table_init(ctx, t, 2);
    slot(VT, 240, [](CpuContext& c, u32) {
        g_log.push_back(s(id_of(c.a0())) + " holds " + s(c.a1()));
        set(c.a0(), vc::occupant, c.a1());
    });
    slot(VT, 248, [](CpuContext& c, u32) { g_log.push_back("arrived " + s(id_of(c.a1())) + " " + s(c.a2()) + " " + s(c.a3())); });
    slot(VT, 252, [](CpuContext& c, u32) { g_log.push_back("released " + s(id_of(c.a1())) + " " + s(c.a2())); });
    slot(VT, 180, [](CpuContext& c, u32) {
        g_log.push_back(s(id_of(c.a0())) + " controller " + s(c.a1()));
        set(c.a0(), companion::controller_id, c.a1());
    });
    slot(VT, 16, [](CpuContext& c, u32) {
        const auto row = [](u32 at) { return s((u32)std::lround(rdf(at))) + " " + s((u32)std::lround(rdf(at + 4))) + " " + s((u32)std::lround(rdf(at + 8))); };
        g_log.push_back("placed " + s(id_of(c.a0())) + " at " + row(c.a1()) + " facing " + row(c.a2()) + " " + s(c.a3()));
    });
    slot(CTL_VT, 132, [](CpuContext& c, u32) { g_log.push_back("controls " + s(c.a1())); });
    const u32 head = make(10), seat = make(11), other = make(12), occ = make(20), occ2 = make(21);
    gcall<entry::companion_ring_insert>(ctx, head, seat);
    guest_fill(CTL, 0, 0x40);
    put_word(CTL, CTL_VT);
    put_word(CTL + 4, PLAYER);
    id_table_insert(ctx, entry::all_objects_table, CTL, Flavour::game);
    for (u32 o : {occ, occ2}) id_table_insert(ctx, entry::member_table, o, Flavour::id_vbase);
    set(occ, companion::team, 3u);
    set(occ2, companion::team, 4u);

    // Linking names the occupant and tells the seat; no occupant, nothing.
    g_log.clear();
    gcall<entry::objects_link_by_id>(ctx, seat, occ, 0x100u);
    gcall<entry::objects_link_by_id>(ctx, seat, 0u, 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"11 holds 20", "arrived 20 0 1"}));

    // Giving back: the occupant's id, or 999 with nothing changed.
    set(seat, companion::controller_id, PLAYER);
    put_seat_tokens({seat});
    g_log.clear();
    EXPECT_EQ(gcall<entry::resolve_id312>(ctx, seat), 20u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"11 holds 999", "controls 20", "released 20 1"}));
    EXPECT_TRUE(seat_tokens_cleared({seat})) << "the head was refreshed";
    g_log.clear();
    EXPECT_EQ(gcall<entry::resolve_id312>(ctx, seat), NO) << "an empty seat";
    set(seat, vc::occupant, 20u);
    set(seat, companion::controller_id, 6000u);
    EXPECT_EQ(gcall<entry::resolve_id312>(ctx, seat), NO) << "no such controller";
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(get(seat, vc::occupant), 20u);

    // Moving a ring's occupants into another vehicle: only a0 without the whole-ring byte; a
    // refused seating puts the controllers back.
    id_table_insert(ctx, entry::vehicle_table, other, Flavour::id_vbase);
    wrf(other + SIM_AT + 40, 5.0f);  // its hit points
    slot(VT, 264, [](CpuContext& c, u32) { c.v0() = 0; });  // the class's entry threshold
    // The head's controller, which the moved occupant is under when the other vehicle seats it.
    guest_fill(CTL + 0x40, 0, 0x40);
    put_word(CTL + 0x40, CTL_VT);
    put_word(CTL + 0x44, 7000u);
    id_table_insert(ctx, entry::all_objects_table, CTL + 0x40, Flavour::game);
    const auto seat_both = [&] {
        set(head, vc::occupant, 21u), set(head, companion::controller_id, 7000u);
        set(seat, vc::occupant, 20u), set(seat, companion::controller_id, 7001u);
        set(occ, companion::controller_id, NO), set(occ2, companion::controller_id, NO);
        g_log.clear();
    };
    seat_both();
    gcall<entry::companion_ring_move_occupants>(ctx, head, 12u, 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"21 controller 7000", "10 controller 999", "12 holds 21", "controls 12", "arrived 21 1 1",
                                               "10 holds 999"}))
        << "seated in the other vehicle under the head's controller, then the head is emptied";
    EXPECT_EQ(get(other, vc::occupant), 21u);
    // Refusals answer 0, whatever the calls on the way answered: one the ring holds already
    // (that check itself answers 1).
    g_log.clear();
    EXPECT_EQ(gcall<entry::companion_ring_seat_occupant>(ctx, other, 21u), 0u) << "already in the ring";
    EXPECT_TRUE(g_log.empty());
    seat_both();
    wrf(other + SIM_AT + 40, 0.0f);  // a wrecked vehicle seats no one
    gcall<entry::companion_ring_move_occupants>(ctx, head, 12u, 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"21 controller 7000", "10 controller 999", "10 controller 7000", "21 controller 999",
                                               "20 controller 7001", "11 controller 999", "11 controller 7001", "20 controller 999"}))
        << "each refused seating puts the controllers back";
    EXPECT_EQ(get(head, vc::occupant), 21u);
    EXPECT_EQ(get(seat, vc::occupant), 20u);
    seat_both();
    gcall<entry::companion_ring_move_occupants>(ctx, head, 77u, 1u);
    EXPECT_TRUE(g_log.empty()) << "no such target";

    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    // Putting occupants out at the capture post of their own team nearest to the first member
    // (here at the origin), on the post's spawn place and facing; an occupant whose team holds
    // no post stays seated.
    // The object model's sets the posts join.
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::engine_pools_init>(ctx);
    capture_post_maker::open(ctx, POSTS, [&](u32 at, GuestFn fn) { register_double(at, fn); });
    entry::capture_search_limit.set(100.0f);
    put_words(FROM, {0, 0, 0});
    put_word(SIM_VT + 20, FN + 0x900);
    register_double(FN + 0x900, [](CpuContext& c, u32) { c.v0() = FROM; });
    const u32 near_post = capture_post_maker::make(ctx, 6000, 0u, 1.0f, 0.0f, 0.0f);
    const u32 far_post = capture_post_maker::make(ctx, 6001, 4u, 7.0f, 0.0f, 2.0f);
    const float quarter[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // the far post turned a quarter about the vertical
    for (u32 i = 0; i < 9; ++i) wrf(capture_post_maker::place_of(far_post) + capture_post_maker::PLACE_HEADING + 4 * i, quarter[i]);
    for (u32 p : {near_post, far_post}) set(p, cpost::flags, get(p, cpost::flags) | cpost::FACE_POST);
    seat_both();
    set(head, companion::controller_id, PLAYER), set(seat, companion::controller_id, PLAYER);
    set(far_post, rsim::team, 0u);
    gcall<entry::companion_ring_eject_occupants>(ctx, head, 1u);
    EXPECT_TRUE(g_log.empty()) << "no post of either team";
    EXPECT_EQ(get(head, vc::occupant), 21u);
    EXPECT_EQ(get(seat, vc::occupant), 20u);
    set(far_post, rsim::team, 4u);
    gcall<entry::companion_ring_eject_occupants>(ctx, head, 0u);
    ASSERT_GE(g_log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(g_log.begin(), g_log.begin() + 3),
              (std::vector<std::string>{"10 holds 999", "controls 21", "released 21 1"}));
    EXPECT_EQ(g_log.back(), "placed 21 at 7 0 2 facing 0 0 1 1") << "the nearer post is the other team's";
    EXPECT_EQ(get(seat, vc::occupant), 20u) << "only the first member without the whole-ring byte";
    // With the whole-ring byte the seat's occupant goes out at its own team's post.
    set(near_post, rsim::team, 3u);
    g_log.clear();
    gcall<entry::companion_ring_eject_occupants>(ctx, head, 1u);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.back(), "placed 20 at 1 0 0 facing 1 0 0 1");
    EXPECT_EQ(get(seat, vc::occupant), NO);
    gcall<entry::companion_ring_eject_occupants>(ctx, 0u, 1u);
    capture_post_maker::close(ctx);
}

TEST_F(VehicleRing, GettingInTakesTheOccupantsPoseAndGettingOutLeavesAnEmptyRingWithoutATeam) {
    constexpr u32 CTL = 0x09730000u, CTL_VT = 0x09700800u, PLAYER = 5000, POSE = 0x09740000u;
    for (u32 t : {u32{entry::member_table}, u32{entry::all_objects_table}}) id_table_init(ctx, t, 2);
    slot(VT, 140, [](CpuContext& c, u32) { g_log.push_back("active " + s(id_of(c.a0())) + " " + s(c.a1())); });
    slot(VT, 136, [](CpuContext& c, u32) { g_log.push_back("still " + s(id_of(c.a0()))); });
    slot(VT, 96, [](CpuContext& c, u32) { g_log.push_back("after " + s(id_of(c.a0()))); });
    // (Slot 280 of this fixture's primary table is the simulation table's 24: the switch notice
    // is not seen here.)
    slot(SIM_VT, 20, [](CpuContext& c, u32) { c.v0() = POSE; });
    slot(SIM_VT, 24, [](CpuContext& c, u32) { c.v0() = POSE + 12; });
    slot(CTL_VT, 144, [](CpuContext& c, u32) { c.v0() = 1; });
    // Putting the occupant out asks for a spot behind the vehicle (the free-spot search asks the
    // occupant's team), then places the occupant there.
    exit_world();
    slot(VT, 16, [](CpuContext& c, u32) {
        char b[64];
        snprintf(b, sizeof b, " at %g %g %g", rdf(c.a1()), rdf(c.a1() + 4), rdf(c.a1() + 8));
        g_log.push_back("placed " + s(id_of(c.a0())) + b);
    });
    // The occupant's state record: its hit points go out unscaled.
    slot(VT, 176, [](CpuContext& c, u32) { c.v0() = 0; });
    for (u32 i = 0; i < 12; ++i) put_float(POSE + 4 * i, (float)(i + 1));
    const u32 head = make(10), seat = make(11), occ = make(20);
    gcall<entry::companion_ring_insert>(ctx, head, seat);
    guest_fill(CTL, 0, 0x40);
    put_words(CTL, {CTL_VT, PLAYER});
    id_table_insert(ctx, entry::all_objects_table, CTL, Flavour::game);
    for (u32 m : {head, seat}) set(m, vc::properties, definition(std::vector<Prop>{}));

    // In: the pose, the team and the two counters taken; the switches cleared; the controller's
    // agreement clears the pending bit.
    set(seat, companion::controller_id, PLAYER);
    set(seat, vc::flags_a, 0u);
    set(seat, vc::flags_c, 1u << 4);
    set(occ, companion::team, 3u);
    put_words(occ + 104, {41, 42});
    set(occ, companion::flags, 1u);
    for (u32 i = 0; i < 4; ++i) wr8(seat + vc::switches + i, 1);
    g_log.clear();
    gcall<entry::companion_vehicle_attach_occupant>(ctx, seat, occ, 0u, 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"active 20 0", "active 11 1"}));
    EXPECT_EQ(rdf(seat + vc::occupant_position + 8), 3.0f);
    EXPECT_EQ(rdf(seat + vc::occupant_orientation + 32), 12.0f);
    EXPECT_EQ(get(seat, companion::team), 3u);
    EXPECT_EQ(rd32(seat + 104), 41u);
    EXPECT_EQ(rd32(seat + 108), 42u);
    EXPECT_EQ(rd32(seat + vc::switches), 0u);
    EXPECT_EQ(get(seat, vc::flags_c), 0u);
    // A class that keeps its occupants apart takes no pose; byte A keeps the occupant active.
    set(seat, vc::properties, definition(std::vector<Prop>{{0xDD7C3C54u, typed_value::BOOL, 1}}));
    wrf(seat + vc::occupant_position + 8, 0.0f);
    g_log.clear();
    gcall<entry::companion_vehicle_attach_occupant>(ctx, seat, occ, 1u, 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"active 11 0"}));
    EXPECT_EQ(rdf(seat + vc::occupant_position + 8), 0.0f);
    set(seat, vc::properties, definition(std::vector<Prop>{}));

    // Out, by who leaves and how the head resets.
    struct Case {
        const char* what;
        bool from_head, keeps_team, head_by_member, others_seated, byte_a;
        std::vector<std::string> head_steps;
        u32 head_team;
    };
    const Case cases[] = {
        {"the head empties the ring", true, false, false, false, false, {"still 10"}, 4},
        {"a seat empties the ring", false, false, false, false, false, {}, 4},
        {"a seat that keeps the team", false, true, false, false, false, {}, 2},
        {"another seat still taken", false, false, false, true, false, {}, 2},
        {"a head reset by its members", false, false, true, false, false, {"active 10 0", "still 10"}, 4},
        {"the head itself, reset by members", true, false, true, false, false, {"still 10"}, 2},
        {"byte A leaves the occupant alone", false, false, false, false, true, {}, 4},
    };
    const u32 first = net_message_pool_open(4);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const u32 v = k.from_head ? head : seat, other = k.from_head ? seat : head;
        set(head, companion::team, 2u);
        set(v, vc::flags_a, k.keeps_team ? 2u : 0u);
        set(head, vc::flags_c, k.head_by_member ? 1u << 8 : 0u);
        set(v, vc::occupant, NO);
        set(other, vc::occupant, k.others_seated ? 21u : NO);
        put_word(occ + 272, 5);
        set(first, netmsg::kind, u16{0});
        g_log.clear();
        gcall<entry::companion_vehicle_detach_occupant>(ctx, v, occ, k.byte_a ? 1u : 0u);
        // The vehicle stands at (1, 2, 3) with the rows (4, 5, 6), (7, 8, 9), (10, 11, 12): the
        // spot lies the exit distance along its negative z.
        std::vector<std::string> want{"placed 20 at -11 -16 -21"};
        want.insert(want.end(), k.head_steps.begin(), k.head_steps.end());
        if (!k.byte_a) want.push_back("active 20 1");
        for (const std::string& l : {"active " + s(id_of(v)) + " 0", "after " + s(id_of(v))})
            want.push_back(l);
        EXPECT_EQ(g_log, want);
        EXPECT_EQ(get(head, companion::team), k.head_team);
        EXPECT_EQ(rd32(occ + 272), k.byte_a ? 5u : NO);
        EXPECT_EQ(get(first, netmsg::kind), 108u);
        EXPECT_EQ(get(first, netmsg::id), 20u);
        EXPECT_EQ(rd32(get(first, netmsg::payload) + 96), get(occ, companion::controller_id)) << "the occupant's record";
    }
    // No message to be had: the rest of the way out still runs.
    net_message_pool_open(0);
    set(first, netmsg::kind, u16{0});
    g_log.clear();
    gcall<entry::companion_vehicle_detach_occupant>(ctx, seat, occ, 1u);
    EXPECT_EQ(g_log.back(), "after 11");
    EXPECT_EQ(get(first, netmsg::kind), 0u) << "no state record";
}

TEST_F(VehicleRing, AnOccupantPutOutStandsUprightWithTheVehiclesHeading) {
    constexpr u32 POSE = 0x09740000u, PLACED = 0x09741000u;
    // The regions' start-up: a vehicle is held while a region of the linked zones names it.
    region_maker::open(ctx, [this](u32 at, GuestFn f) { register_double(at, f); }, FN + 0xF00, {{{region_maker::LINK_CATEGORY}, false}});
    slot(SIM_VT, 20, [](CpuContext& c, u32) { c.v0() = POSE; });
    slot(SIM_VT, 24, [](CpuContext& c, u32) { c.v0() = POSE + 12; });
    slot(VT, 16, [](CpuContext& c, u32) {
        for (u32 i = 0; i < 12; ++i) wr32(PLACED + 4 * i, rd32((i < 3 ? c.a1() : c.a2() - 12) + 4 * i));
        wr32(PLACED + 48, c.a3());
    });
    exit_world();
    entry::put_out_drop.set(2.0f);
    entry::put_out_facing_z.set(1.0f);
    const u32 v = make(10), occ = make(20);
    const auto pose = [&](std::initializer_list<float> m) {
        put_floats(POSE, {5.0f, 6.0f, 7.0f});
        put_floats(POSE + 12, m);
    };
    const auto placed = [&](u32 i) { return rdf(PLACED + 4 * i); };
    const float s45 = 0.70710677f;
    // Turned 45 degrees and rolled: only the heading is kept.
    pose({s45, s45 * s45, s45 * s45, 0.0f, s45, -s45, -s45, s45 * s45, s45 * s45});
    gcall<entry::companion_put_occupant_out>(ctx, v, occ);
    // The spot: the exit distance along the vehicle's negative z, (0.5, -s45, 0.5) × -2.
    EXPECT_FLOAT_EQ(placed(0), 4.0f);
    EXPECT_NEAR(placed(1), 6.0f + 2.0f * s45, 1e-5f);
    EXPECT_FLOAT_EQ(placed(2), 6.0f);
    EXPECT_NEAR(placed(3), s45, 1e-5f);
    EXPECT_NEAR(placed(5), s45, 1e-5f);
    EXPECT_NEAR(placed(7), 1.0f, 1e-6f) << "upright";
    EXPECT_NEAR(placed(9), -s45, 1e-5f);
    EXPECT_EQ(rd32(PLACED + 48), 1u);
    // Pointing straight up: heading 0.
    pose({1, 0, 0, 0, 0, 1, 0, -1, 0});
    gcall<entry::companion_put_occupant_out>(ctx, v, occ);
    EXPECT_NEAR(placed(3), 1.0f, 1e-6f);
    EXPECT_NEAR(placed(11), 1.0f, 1e-6f);
    // Held by an object: the orientation it boarded with.
    for (u32 i = 0; i < 9; ++i) put_float(v + vc::occupant_orientation + 4 * i, 100.0f + (float)i);
    const u32 zone = region_maker::make(ctx, 0, 1, vc::own_id(v));
    region_maker::file(ctx, zone);
    gcall<entry::companion_put_occupant_out>(ctx, v, occ);
    EXPECT_EQ(placed(3), 100.0f);
    EXPECT_EQ(placed(11), 108.0f);
    // No spot: the occupant's shape finds no room anywhere near; it goes below the vehicle,
    // facing the fixed way whatever the vehicle's heading.
    constexpr u32 HANDLE = 0x09750000u, BLOCK = 0x09750100u;
    put_word(occ + SIM_AT + 4, blocking_world::entity_handle(HANDLE, 33, 0.25f));
    blocking_world::static_box(BLOCK, 7, Vec3{-10.0f, -10.0f, -10.0f}, Vec3{10.0f, 10.0f, 10.0f});
    gcall<entry::companion_put_occupant_out>(ctx, v, occ);
    EXPECT_EQ(placed(0), 5.0f);
    EXPECT_EQ(placed(1), 4.0f);
    EXPECT_EQ(placed(2), 7.0f);
    EXPECT_NEAR(placed(11), 1.0f, 1e-5f) << "its forward row is the fixed direction";
}
// The vehicle companion's class tables reach its methods through entries that move `this` from a
// sub-object by the offset the sub-object's table keeps; the one for the state record sent to one
// peer (N = 116) hands its third argument on as a byte, which says whether the send is reliable.
TEST_F(VehicleRing, TheStateSentToOnePeerThroughItsThunkTakesTheReliableByteOnly) {
    constexpr u32 POSE = 0x09740000u, SUB = 0x09760000u, SUB_VT = 0x09760100u;
    slot(SIM_VT, 20, [](CpuContext& c, u32) { c.v0() = POSE; });
    slot(SIM_VT, 24, [](CpuContext& c, u32) { c.v0() = POSE + 12; });
    slot(VT, 176, [](CpuContext& c, u32) { c.v0() = 0; });  // hit points unscaled
    slot(VT, 188, [](CpuContext& c, u32) { c.v0() = 0x77; });  // the class's answer the record carries
    for (u32 i = 0; i < 12; ++i) put_float(POSE + 4 * i, (float)(i + 1));
    const u32 v = make(10);
    set(v, companion::controller_id, 5000u);
    set(v, vc::properties, definition(std::vector<Prop>{}));
    put_word(SUB, SUB_VT);
    put_word(SUB_VT - 116, v - SUB);
    const u32 first = net_message_pool_open(4);
    const u32 thunk = entry::vehicle_companion_thunk.addr + 0x1F8;  // the byte-passing entry
    for (const auto& [a2, reliable] : {std::pair{0x100u, false}, std::pair{0x101u, true}}) {
        SCOPED_TRACE(a2);
        set(first, netmsg::kind, u16{0});
        set(first, netmsg::bits, 0u);
        gcall_addr(ctx, thunk, SUB, NO, a2);
        EXPECT_EQ(get(first, netmsg::kind), 109u) << "the record for one peer";
        EXPECT_EQ(get(first, netmsg::id), 10u) << "the companion's own id: this was moved";
        EXPECT_EQ((get(first, netmsg::bits) & netmsg::BIT_RELIABLE) != 0, reliable);
        const u32 record = get(first, netmsg::payload);
        EXPECT_EQ(rd32(record + 96), 5000u) << "the companion's controller";
        EXPECT_EQ(rd32(record + 208), 0x77u) << "its class's answer";
    }
}

}  // namespace
}  // namespace entities_vehicle_ring_unit_test
