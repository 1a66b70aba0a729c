// The game-type managers' base: construction, attaching and the opposing commander, the count
// of available members, the idle offers, and the queries over the commander's squad slots.
#include <cmath>
#include <limits>
#include "game/objects/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/managers/manager.h"
#include "game/logic/pool/entries.h"
#include "game/math/node_graph.h"
#include "game/logic/rules/entries.h"
#include "game/math/dlist.h"
#include "game/math/game_rng.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "game/entities/companion/entries.h"
#include "game/replicated/level/entries.h"
#include "game/sides/entries.h"
#include "game/sides/member_group.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/companion_shape.h"
#include "tests/logic/vehicle_fixture.h"
#include "tests/support/object_message_log.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace logic_manager_base_unit_test {
namespace {
using namespace logic_test;

constexpr u32 M = 0x09D00000u;        // the manager
constexpr u32 M_VT = 0x09D00400u;     // a derived manager's table (its class is not built)
constexpr u32 CMDS = 0x09D01000u;     // commanders, 0x200 apart (id and state bits on themselves)
constexpr u32 SQUADS = 0x09D02000u;   // squads, 0x200 apart: a leader each, read through the logic node at +0x1C0
constexpr u32 NODE5 = 0x09D03000u;    // a kind-5 node on a member's receiver
constexpr u32 RECVS = 0x09D04000u;    // members' receivers, 0x40 apart
constexpr u32 F_TAKE = 0x09D05000u;   // slot +36 of the derived table
constexpr u32 F_ACTIVE = 0x09D05010u; // the members' active test
constexpr u32 TEAM_BITS = 2;          // the team word's mode bit the manager serves

std::vector<u32> g_taken;

class ManagerBase : public VehicleFixture {
protected:
    void SetUp() override {
        VehicleFixture::SetUp();
        g_taken.clear();
        register_double(F_TAKE, [](CpuContext& c, u32) { g_taken.push_back(c.a1()); });
        register_double(F_ACTIVE, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() - O_RECORD + 0x780); });
        gcall<entry::member_group_statics_ctor>(ctx);  // the squads' id table, as the start-up builds it
        for (u32 t : {entry::member_table, entry::type800c_objects_by_id}) id_table_init(ctx, t, 2);
        gcall<entry::manager_ctor>(ctx, M);
        for (u32 i = 0; i < 16; ++i) put_word(M_VT + 4 * i, 0);
        put_word(M_VT + 36, F_TAKE);
        set(M, manager::vtable, M_VT);
        set(M, manager::mode_mask, TEAM_BITS);
    }
    // A commander of `team` with `squads` squads.
    u32 commander_obj(u32 i, u32 id, u32 team, u32 squads = 0) {
        const u32 c = CMDS + 0x200 * i;
        for (u32 off = 0; off < 0x200; off += 4) put_word(c + off, 0);
        put_word(c + 4, id);
        put_word(c + 164, team);
        put_word(c + 156, squads);
        id_table_push(ctx, entry::type800c_objects_by_id, c, id);
        return c;
    }
    // A member that passes every test of the count and of the idle offer for team `team`.
    u32 member(u32 i, u32 team = 0) {
        const u32 o = owner(10 + i, 3000 + i, {0, 0, 0}, TEAM_BITS);
        wr32(rd32(o) + 60, F_ACTIVE);
        wr32(o + 0x780, 1);  // active
        wrf(o + O_BODY + 40, 10.0f);  // health
        wr32(o + 4, team);
        wr32(o + 32, 5u);  // an id word of its own, below the high range
        wr32(o + 272, 999);
        const u32 r = RECVS + 0x40 * i;
        for (u32 off = 0; off < 0x40; off += 4) put_word(r + off, 0);
        wr32(o + 200, r);
        id_table_push(ctx, entry::member_table, o, 3000 + i);
        return o;
    }
    // Squad record i of SQUADS led by a member at `at` (the real member list reads the leader's
    // position through the squad's logic node); returns the leader.
    u32 led_squad(u32 i, Vec3 at) {
        const u32 s = SQUADS + 0x200 * i, leader = member(30 + i);
        for (u32 off = 0; off < 0x200; off += 4) put_word(s + off, 0);
        for (u32 k = 0; k < 5; ++k) put_word(s + 192 + 4 * k, 999);
        put_word(s + 4, 700 + i);
        put_word(s + 192, 3030 + i);
        put_word(s + 212, 1);
        put_word(s + 0x1C0 + 52, s);
        put_word(s + 60, s + 0x1C0);
        vec3_put(leader + O_POS, at);
        return leader;
    }
    void fill_slots(u32 c, const std::vector<u32>& squads) {
        for (u32 i = 0; i < squads.size(); ++i) name_group_in_slot(ctx, c, i, squads[i]);
    }
    void attach_to(u32 c) {
        put_word(RECVS + 0x1000, 0);
        put_word(RECVS + 0x1000 + 52, c);
        gcall<entry::manager_attach>(ctx, M, RECVS + 0x1000);
    }
    u32 count() {
        gcall<entry::manager_count_available>(ctx, M);
        EXPECT_EQ(get(entry::member_table, idtab::walks), 0u);
        return get(M, manager::available_count);
    }
};

TEST_F(ManagerBase, ConstructionFillsTheBase) {
    put_word(M + 12, 0xABCD);
    gcall<entry::manager_ctor>(ctx, M);
    EXPECT_EQ(get(M, manager::vtable), u32{entry::manager_base_vtable});
    for (const u32 off : {4u, 8u, 112u, 212u}) EXPECT_EQ(rd32(M + off), 0u) << off;
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(rd32(M + 116 + 4 * i), 999u) << i;
    EXPECT_EQ(rd32(M + 204), 999u);
    EXPECT_EQ(rd32(M + 208), 999u);
    for (u32 i = 0; i < 24; ++i) EXPECT_EQ(rd32(M + 16 + 4 * i), 0u) << i;
    for (u32 i = 0; i < 24; ++i) EXPECT_EQ(rd8(M + 180 + i), 0u) << i;
    EXPECT_EQ(rd8(M + 216), 0u);
    EXPECT_EQ(rd32(M + 12), 0xABCDu);  // the count is left to the first scan
    gcall<entry::manager_dtor_a>(ctx, M);
    EXPECT_EQ(get(M, manager::vtable), u32{entry::manager_base_vtable});
}

TEST_F(ManagerBase, AttachTakesTheReceiversOwnerAndTheLastCommanderOfAnotherTeam) {
    gcall<entry::manager_attach>(ctx, M, 0u);
    EXPECT_EQ(get(M, manager::attached), 0u);
    const u32 a = commander_obj(0, 41, 0);
    attach_to(a);
    EXPECT_EQ(get(M, manager::commander), a);
    EXPECT_EQ(get(M, manager::opponent), 0u);
    EXPECT_EQ(get(M, manager::attached), 1u);
    const u32 b = commander_obj(1, 42, 1);
    const u32 dead = commander_obj(2, 43, 3);
    wr16(dead + 10, 1);  // a removed commander is passed over
    attach_to(a);
    EXPECT_EQ(get(M, manager::opponent), b);
    EXPECT_EQ(get(entry::type800c_objects_by_id, idtab::walks), 0u);
}

TEST_F(ManagerBase, CountAvailableAppliesEveryTestInTurn) {
    const struct {
        const char* what;
        void (*spoil)(u32 o);
        bool counted;
    } cases[] = {
        {"plain", [](u32) {}, true},
        {"inactive", [](u32 o) { wr32(o + 0x780, 0); }, false},
        {"no id word", [](u32 o) { wr32(o + 32, 999); }, false},
        {"no health", [](u32 o) { wrf(o + O_BODY + 40, 0.0f); }, false},
        {"high range", [](u32 o) { wr32(o + 32, 1500); }, false},
        {"flyer flag", [](u32 o) { wr32(o + 252, 0x20); }, false},
        {"ground flag", [](u32 o) { wr32(o + 252, 0x40); }, false},
        {"held", [](u32 o) { wr8(o + 416, 1); }, false},
        {"flag 0x80", [](u32 o) { wr32(o + 192, 0x80); }, false},
        {"other team", [](u32 o) { wr32(o + 4, 1); }, false},
        {"other mode", [](u32 o) { wr32(o + O_RECORD + 20, 4); }, false},
    };
    attach_to(commander_obj(0, 41, 0));
    u32 i = 0;
    for (const auto& c : cases) {
        const u32 o = member(i++);
        c.spoil(o);
        EXPECT_EQ(count(), c.counted ? 1u : 0u) << c.what;
        id_table_remove(ctx, entry::member_table, o, Flavour::id_vbase);
    }
    // Without a commander every team counts.
    set(M, manager::commander, 0u);
    member(20, 1);
    member(21, 0);
    EXPECT_EQ(count(), 2u);
}

TEST_F(ManagerBase, IdleOffersSkipAgentsMissingIdsAndVehicles) {
    attach_to(commander_obj(0, 41, 0));
    const u32 plain = member(0);
    const u32 agent = member(1);
    put_word(NODE5 + 16, 5);
    put_word(get(agent, squad_member::receiver) + 12, NODE5);
    const u32 no_id = member(2);
    wr32(no_id + 32, 999);
    const u32 riding = member(3);
    wr32(riding + 272, 77);
    const u32 busy = member(4);
    wr8(busy + 304, 1);
    const u32 no_receiver = member(5);
    wr32(no_receiver + 200, 0);
    const u32 other = member(6, 1);
    (void)other;
    gcall<entry::manager_offer_idle>(ctx, M);
    EXPECT_EQ(g_taken, std::vector<u32>{plain});
    EXPECT_EQ(get(entry::member_table, idtab::walks), 0u);
}

TEST_F(ManagerBase, NearestFreeSquadTakesTheStrictlyNearestUnmarkedSlot) {
    const u32 c = commander_obj(0, 41, 0, 3);
    attach_to(c);
    led_squad(0, Vec3{10.0f, 0.0f, 0.0f});  // 100
    const u32 second = led_squad(1, Vec3{5.0f, 5.0f, 0.0f});  // 50
    led_squad(2, Vec3{1.0f, 0.0f, 0.0f});  // 1, but marked
    fill_slots(c, {SQUADS, SQUADS + 0x200, SQUADS + 0x400});
    wr8(M + 180 + 2, 1);
    vec3_put(V_SCRATCH, Vec3{0, 0, 0});
    put_word(V_SCRATCH + 16, 77);
    const auto nearest = [&](float limit) { return gcall<entry::manager_nearest_free_squad>(ctx, M, V_SCRATCH, V_SCRATCH + 16, limit); };
    EXPECT_EQ(nearest(100.0f), 1u);
    EXPECT_EQ(rd32(V_SCRATCH + 16), 1u);
    vec3_put(second + O_POS, Vec3{10.0f, 0.0f, 0.0f});  // both at 100: none below the limit
    put_word(V_SCRATCH + 16, 77);
    EXPECT_EQ(nearest(100.0f), 0u);
    EXPECT_EQ(rd32(V_SCRATCH + 16), 77u);
    EXPECT_EQ(nearest(101.0f), 1u);  // a tie: the first slot
    EXPECT_EQ(rd32(V_SCRATCH + 16), 0u);
    set(M, manager::commander, 0u);
    EXPECT_EQ(nearest(1000.0f), 0u);
}

TEST_F(ManagerBase, AllSquadsMarkedReadsNoMarkPastTheTwentyFourSlots) {
    const u32 c = commander_obj(0, 41, 0, 0);
    attach_to(c);
    EXPECT_EQ(gcall<entry::manager_all_squads_marked>(ctx, M), 1u);
    put_word(c + 156, 2);
    wr8(M + 180, 1);
    EXPECT_EQ(gcall<entry::manager_all_squads_marked>(ctx, M), 0u);
    wr8(M + 181, 1);
    EXPECT_EQ(gcall<entry::manager_all_squads_marked>(ctx, M), 1u);
    // A count of 30: the 24 marks decide; the words after them are not read as marks.
    put_word(c + 156, 30);
    for (u32 i = 0; i < 24; ++i) wr8(M + 180 + i, 1);
    put_word(M + 204, 0);
    put_word(M + 208, 0);
    EXPECT_EQ(gcall<entry::manager_all_squads_marked>(ctx, M), 1u);
    // The nearest-squad search stops at the 24 slots as well.
    led_squad(0, Vec3{0, 0, 0});
    fill_slots(c, std::vector<u32>(24, SQUADS));
    vec3_put(V_SCRATCH, Vec3{0, 0, 0});
    EXPECT_EQ(gcall<entry::manager_nearest_free_squad>(ctx, M, V_SCRATCH, V_SCRATCH + 16, 1000.0f), 0u);
}

// ---- Vehicle assignment ---------------------------------------------------------------------------
constexpr u32 F_CAN_A = 0x09D05020u, F_CAN_B = 0x09D05030u, F_SWITCHED = 0x09D05070u;
constexpr u32 R1 = 25, R2 = 100;  // squared reach limits

class VehicleAssignment : public ManagerBase {
protected:
    void SetUp() override {
        ManagerBase::SetUp();
        register_double(F_CAN_A, [](CpuContext& c, u32) {
            EXPECT_EQ(c.a2(), 0u);
            c.v0() = rd32(c.a0() + 0x788);
        });
        register_double(F_CAN_B, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 0x78C); });
        // The vehicles' class hears of a switch change (with the opposite of the stored value).
        register_double(F_SWITCHED, [](CpuContext& c, u32) {
            g_world.log.push_back("switch told " + std::to_string(rd32(c.a0() + O_RECORD + 4)) + " " + std::to_string(c.a1()));
        });
        entry::vehicle_reach_close_sq.set((float)R1);
        entry::vehicle_reach_sq.set((float)R2);
        id_table_init(ctx, entry::vehicle_table, 2);
        cmd = commander_obj(0, 41, 0);
        attach_to(cmd);
        make_receiver(RECV);  // the asking member's receiver
        asker = member(0);
        wr32(asker + 200, RECV);
        wr32(asker + 252, 0x60);
    }
    u32 cmd = 0, asker = 0;
    // A vehicle of `type` and `team` at squared distance d2 from the member (which stands at 0).
    u32 vehicle(u32 i, u32 id, u16 type, float d2, u32 team = 0) {
        const u32 v = owner(30 + i, id, {std::sqrt(d2), 0, 0}, TEAM_BITS);
        wr16(v + O_RECORD + 8, type);
        wr32(v + 4, team);
        wr32(rd32(v) + 260, F_CAN_A);
        wr32(rd32(v) + 264, F_CAN_B);
        wr32(rd32(v) + 280, F_SWITCHED);
        wrf(v + O_BODY + 40, 5.0f);
        id_table_push(ctx, entry::vehicle_table, v, id);
        return v;
    }
    u32 pick(u32 own = 1) { return gcall<entry::manager_pick_vehicle>(ctx, M, asker, own); }
    u32 rng_a() { return get(entry::rng_second, game_rng::a); }
};

TEST_F(VehicleAssignment, TheSecondGeneratorStepsAsTheReferenceDoes) {
    put_words(entry::rng_second, {0x12345678u, 0x9ABCDEF0u});
    vehicle(0, 1, 0x8030, 1.0f);
    EXPECT_EQ(pick(), 1u);
    EXPECT_EQ(get(entry::rng_second, game_rng::a), 0xF134F124u);
    EXPECT_EQ(get(entry::rng_second, game_rng::b), 0x8BF1D014u);
    pick();
    EXPECT_EQ(get(entry::rng_second, game_rng::a), 0x7D15C148u);
    EXPECT_EQ(get(entry::rng_second, game_rng::b), 0x0907915Cu);
}

TEST_F(VehicleAssignment, PicksZeroAndOneChooseTheFirstAndCountChoosesTheLast) {
    for (u32 i = 0; i < 3; ++i) vehicle(i, 1 + i, 0x8030, 1.0f);  // walk order: ids 1, 2, 3
    bool seen[4] = {};
    for (u32 seed = 0; seed < 64; ++seed) {
        put_words(entry::rng_second, {seed * 0x9E3779B9u, seed});
        put_words(V_SCRATCH, {seed * 0x9E3779B9u, seed});
        const u32 p = game_rng_draw(V_SCRATCH) % 4;
        seen[p] = true;
        EXPECT_EQ(pick(), p <= 1 ? 1u : p) << seed;
    }
    for (bool s : seen) EXPECT_TRUE(s);
    // One candidate: both picks choose it.
    id_table_clear(ctx, entry::vehicle_table);
    vehicle(3, 9, 0x8030, 1.0f);
    for (u32 seed = 0; seed < 8; ++seed) {
        put_words(entry::rng_second, {seed * 0x9E3779B9u, seed});
        EXPECT_EQ(pick(), 9u);
    }
    EXPECT_EQ(get(entry::vehicle_table, idtab::walks), 0u);
}

TEST_F(VehicleAssignment, CandidatesFollowTypeTeamClaimCapacityAndReach) {
    const struct {
        const char* what;
        u16 type;
        u32 member_flags, team;
        float d2;
        u32 close, claim, own;
        i32 a, b;
        bool ok;
    } cases[] = {
        {"other type", 0x8030, 0x20, 0, 1, 0, 0, 1, 0, 0, true},
        {"flyer without its bit", 0x8004, 0x40, 0, 1, 0, 0, 1, 0, 0, false},
        {"flyer with its bit", 0x8004, 0x20, 0, 1, 0, 0, 1, 0, 0, true},
        {"walker with the ground bit", 0x8014, 0x40, 0, 1, 0, 0, 1, 0, 0, true},
        {"second vehicle without it", 0x801D, 0x20, 0, 1, 0, 0, 1, 0, 0, false},
        {"ground vehicle never", 0x801E, 0x60, 0, 1, 0, 0, 1, 0, 0, false},
        {"no team", 0x8030, 0x20, 4, 1, 0, 0, 1, 0, 0, true},
        {"other team, own asked", 0x8030, 0x20, 1, 1, 0, 0, 1, 0, 0, false},
        {"other team, other asked", 0x8030, 0x20, 1, 1, 0, 0, 0, 0, 0, true},
        {"own team, other asked", 0x8030, 0x20, 0, 1, 0, 0, 0, 0, 0, false},
        {"claimed", 0x8030, 0x20, 0, 1, 0, 1, 1, 0, 0, false},
        {"full", 0x8030, 0x20, 0, 1, 0, 0, 1, -1, 0, false},
        {"exactly R2", 0x8030, 0x20, 0, (float)R2, 0, 0, 1, 0, 0, false},
        {"exactly R1, close", 0x8030, 0x20, 0, (float)R1, 1, 0, 1, 0, 0, true},
        {"past R1, close", 0x8030, 0x20, 0, 26.0f, 1, 0, 1, 0, 0, false},
        {"past R1, not close", 0x8030, 0x20, 0, 26.0f, 0, 0, 1, 0, 0, true},
    };
    u32 i = 0;
    for (const auto& c : cases) {
        id_table_clear(ctx, entry::vehicle_table);
        const u32 v = vehicle(i, 100 + i, c.type, c.d2, c.team);
        wr8(v + 664, (u8)c.claim);
        wr32(v + 0x788, (u32)c.a);
        wr32(v + 0x78C, (u32)c.b);
        wr32(asker + 252, c.member_flags);
        wr32(asker + O_RECORD + 20, TEAM_BITS | (c.close ? 8u : 0u));
        put_words(entry::rng_second, {0x12345678u, 0x9ABCDEF0u});
        const u32 before = rng_a();
        EXPECT_EQ(pick(c.own), c.ok ? 100 + i : 999u) << c.what;
        EXPECT_EQ(rng_a() != before, c.ok) << c.what;  // a draw only with a candidate
        ++i;
    }
}

TEST_F(VehicleAssignment, AssignClaimsTellsTheReceiverAndRemembers) {
    const u32 v = vehicle(0, 7, 0x8030, 1.0f);
    gcall<entry::manager_assign_vehicles>(ctx, M);
    EXPECT_EQ(rd32(asker + 272), 7u);
    EXPECT_EQ(rd8(v + 664), 1u);
    EXPECT_EQ(vlog(), "switch told 7 0") << "switch 0 claimed: the class is told 1 ^ 1";
    EXPECT_EQ(joined(), "receiver msg " + std::to_string(0x8055));
    EXPECT_EQ(messages_out(), 0u);
    // Assigned: never examined again.
    wr8(v + 664, 0);
    gcall<entry::manager_assign_vehicles>(ctx, M);
    EXPECT_EQ(vlog(), "");
    EXPECT_EQ(get(entry::member_table, idtab::walks), 0u);
}

TEST_F(VehicleAssignment, NothingFoundClearsTheRequestAndBusyMembersKeepIt) {
    wr32(asker + 252, 0x61);
    wr8(asker + 304, 1);
    gcall<entry::manager_assign_vehicles>(ctx, M);
    EXPECT_EQ(rd32(asker + 252), 0x61u);  // busy: untouched
    wr8(asker + 304, 0);
    put_words(entry::rng_second, {0x12345678u, 0x9ABCDEF0u});
    const u32 before = rng_a();
    gcall<entry::manager_assign_vehicles>(ctx, M);
    EXPECT_EQ(rd32(asker + 252), 0x01u);
    EXPECT_EQ(rng_a(), before);
    EXPECT_EQ(rd32(asker + 272), 999u);
}

TEST_F(VehicleAssignment, ADeadChosenVehicleLeavesTheMemberAsking) {
    const u32 v = vehicle(0, 7, 0x8030, 1.0f);
    wrf(v + O_BODY + 40, 0.0f);
    gcall<entry::manager_assign_vehicles>(ctx, M);
    EXPECT_EQ(rd32(asker + 272), 999u);
    EXPECT_EQ(rd32(asker + 252), 0x60u);
    EXPECT_EQ(rd8(v + 664), 0u);
    // A health that is not a number is not at or below zero: the vehicle is claimed.
    wrf(v + O_BODY + 40, std::numeric_limits<float>::quiet_NaN());
    gcall<entry::manager_assign_vehicles>(ctx, M);
    EXPECT_EQ(rd32(asker + 272), 7u);
    EXPECT_EQ(rd8(v + 664), 1u);
    wr32(asker + 272, 999u);
    wr8(v + 664, 0);
    // Without a commander no member is handled.
    set(M, manager::commander, 0u);
    wrf(v + O_BODY + 40, 5.0f);
    gcall<entry::manager_assign_vehicles>(ctx, M);
    EXPECT_EQ(rd32(asker + 272), 999u);
}

// ---- Squads -----------------------------------------------------------------------------------------
// The squads are the real groups the commander makes (their member lists: ids at +192, count +212).
constexpr u32 F_PAIR_OTHER = 0x09D05040u, F_PAIR_1017 = 0x09D05050u, F_NODE_METHOD = 0x09D05060u;

u32 find_member(u32 id) { return id_table_find(entry::member_table, id, true, Flavour::id_vbase); }
u32 first_member(u32 s) { return rd32(s + 212) != 0 ? find_member(rd32(s + 192)) : 0u; }

class Squads : public ManagerBase {
protected:
    void SetUp() override {
        ManagerBase::SetUp();
        register_double(F_PAIR_OTHER, [](CpuContext& c, u32) { g_world.log.push_back("pair " + std::to_string(rd32(c.a1() + 4)) + " " + std::to_string(rd32(c.a2() + 4))); });
        register_double(F_PAIR_1017, [](CpuContext& c, u32) { g_world.log.push_back("pair1017 " + std::to_string(rd32(c.a1() + 4)) + " " + std::to_string(rd32(c.a2() + 4))); });
        put_word(M_VT + 28, F_PAIR_OTHER);
        put_word(M_VT + 32, F_PAIR_1017);
        // The real member list takes and lets go members and writes each one's link.
        // Where the image holds the order-clearing table: the action that leaves the orders alone.
        for (u32 k = 0; k < member_group::ORDER_ACTIONS; ++k) image_table_put(entry::member_order_clear_actions + 4 * k, {0x08A186D4});
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        // The object manager's start-up: its tables, sets and id counter.
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::objmgr_init>(ctx);
        // The node graph is loaded, as in a level, so each new group gets its logic node, through
        // which its leader is read. What the image holds in the node class's start, retire and
        // delete slots is not known: methods of the test that do nothing stand there.
        set(entry::node_graph_singleton, node_graph::loaded, u8{1});
        set(entry::node_graph_singleton, node_graph::node_count, u16{3});
        register_double(F_NODE_METHOD, [](CpuContext&, u32) {});
        for (const u32 slot : {0x04u, 0x08u, 0x10u}) put_word(entry::logic_receiver_a_vtable + slot, F_NODE_METHOD);
        // A host: the squads' members are listened for under their ids, and the named events that
        // reach them go to the log.
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, MSG_RECORDS);
        object_message_log::on_event([](const object_message_log::Event& e) {
            g_world.log.push_back("joined " + std::to_string(e.id) + " " + std::to_string(e.hash == 0x10672716u) + " from " +
                                  std::to_string(e.sender));
        });
        entry::squad_near_sq.set(100.0f);
        cmd = commander_obj(0, 41, 0);
        attach_to(cmd);
    }
    u32 cmd = 0;
    u32 next_member = 0;
    // The commander's squads, in the order of its slots.
    std::vector<u32> squads() const {
        std::vector<u32> out;
        for (u32 i = 0; i < get(cmd, team_commander::squad_count); ++i)
            out.push_back(id_table_find(entry::type800b_objects_by_id, rd32(cmd + group_planner::slots + 4 * i), true, Flavour::game));
        return out;
    }
    // A squad of `n` new members at `at` with goal `kind` and value `value`.
    u32 squad_of(u32 n, Vec3 at, i32 kind = 1019, u32 value = 999) {
        const u32 s = gcall<entry::squad_create>(ctx, cmd);
        for (u32 i = 0; i < n; ++i) {
            const u32 o = member(next_member++);
            object_message_log::listen(ctx, root_id(o, Flavour::id_vbase));
            vec3_put(o + O_POS, at);
            // The lead is a player's living companion, free to regroup unless a test sends it away.
            if (i == 0) companion_shape::available(o, 2000 + next_member);
            gcall<entry::member_list_insert_at>(ctx, s, root_id(o, Flavour::id_vbase), 0u, 0xFFFFFFFFu);
        }
        wr32(s + 104, (u32)kind);
        wr32(s + 88, value);
        return s;
    }
    static u32 n_of(u32 s) { return rd32(s + 212); }
    void pass(u32 l1017 = 3, u32 lother = 2) { gcall<entry::manager_merge_pass>(ctx, M, l1017, lother); }
};

TEST_F(Squads, AMembersGoalFollowsTheFirstRuleThatApplies) {
    const struct {
        const char* what;
        void (*state)(u32 o);
        i32 kind;
        u32 value;  // 0: the member's own id
        u8 a, b;
    } cases[] = {
        {"high range and flag 0x80", [](u32 o) { wr32(o + 32, 1500); wr32(o + 192, 0x80); }, 1017, 0, 0, 0},
        {"flag 0x80", [](u32 o) { wr32(o + 192, 0x80); }, 1021, 999, 0, 1},
        {"held", [](u32 o) { wr8(o + 416, 1); wr32(o + O_TARGET, 4444); }, 1012, 4444, 1, 0},
        {"goal 1022", [](u32 o) { wr32(o + 276, 55); wr32(o + 296, 66); }, 1022, 55, 0, 0},
        {"goal 1026", [](u32 o) { wr32(o + 276, 999); wr32(o + 296, 66); }, 1026, 66, 1, 0},
        {"nothing", [](u32 o) { wr32(o + 276, 999); wr32(o + 296, 999); }, 1019, 999, 0, 0},
    };
    for (const auto& c : cases) {
        const u32 o = member(next_member++);
        wr32(rd32(o) + 188, vfn(VF_TARGET));
        c.state(o);
        gcall<entry::manager_goal_for_member>(ctx, M, o);
        ASSERT_FALSE(squads().empty()) << c.what;
        const u32 s = squads().back();
        EXPECT_EQ((i32)rd32(s + 104), c.kind) << c.what;
        EXPECT_EQ(rd32(s + 88), c.value == 0 ? root_id(o, Flavour::id_vbase) : c.value) << c.what;
        EXPECT_EQ(rd8(s + 74), c.a) << c.what;
        EXPECT_EQ(rd8(s + 77), c.b) << c.what;
        EXPECT_EQ(n_of(s), 1u);
        EXPECT_EQ(rd32(s + 192), root_id(o, Flavour::id_vbase));
    }
}

TEST_F(Squads, SlotGoalsKeepTheStateOnlyForTheSameKind) {
    const u32 s = squad_of(1, {0, 0, 0}, 1014);
    wr32(s + 84, 7);
    gcall<entry::squad_set_goal_1014>(ctx, M, 0u, 12u);
    EXPECT_EQ(rd32(s + 84), 7u);
    EXPECT_EQ(rd32(s + 88), 12u);
    EXPECT_EQ(rd32(s + 108), 999u);
    vec3_put(V_SCRATCH, Vec3{1, 2, 3});
    gcall<entry::squad_set_goal_1015>(ctx, M, 0u, V_SCRATCH);
    EXPECT_EQ(rd32(s + 84), 0u);
    EXPECT_EQ(rdf(s + 96), 2.0f);
    EXPECT_EQ(rd32(s + 88), 999u);
    // 1016 wants a live object of the objective table.
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::capture_post_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
    gcall<entry::squad_set_goal_1016>(ctx, M, 0u, 333u);
    EXPECT_EQ(rd32(s + 104), 1015u);
    const u32 obj = owner(40, 333);
    id_table_push(ctx, entry::objective_table, obj, 333);
    gcall<entry::squad_set_goal_1016>(ctx, M, 0u, 333u);
    EXPECT_EQ(rd32(s + 104), 1016u);
    EXPECT_EQ(rd32(s + 88), 333u);
    EXPECT_EQ(gcall<entry::squad_goal_differs>(ctx, M, 0u, 1016u, 333u), 0u);
    EXPECT_EQ(gcall<entry::squad_goal_differs>(ctx, M, 0u, 1016u, 334u), 1u);
    EXPECT_EQ(gcall<entry::squad_goal_differs>(ctx, M, 5u, 1u, 1u), 0u);  // no squad there
}

TEST_F(Squads, Near1022SquadsWithOneGoalMergeWithinTheLimit) {
    for (const u32 limit : {2u, 3u}) {
        set(cmd, team_commander::squad_count, 0u);
        const u32 a = squad_of(1, {0, 0, 0}, 1022, 9);
        const u32 b = squad_of(2, {1, 0, 0}, 1022, 9);
        wr32(first_member(a) + 276, 9090);
        pass(3, limit);
        if (limit == 2) {
            EXPECT_EQ(n_of(a) + 10 * n_of(b), 21u);
            continue;
        }
        // Slot 0 takes slot 1's members: a holds 3, every moved member has a's first member's +276.
        EXPECT_EQ(n_of(a), 3u);
        EXPECT_EQ(n_of(b), 0u);
        for (u32 k = 1; k < 3; ++k) EXPECT_EQ(rd32(find_member(rd32(a + 192 + 4 * k)) + 276), 9090u);
    }
}

TEST_F(Squads, Goal1017SquadsEvenOutAndOnlyWhenTheLeadsMayRegroup) {
    const struct {
        u32 na, nb, want_a, want_b;
        bool blocked;
    } cases[] = {{4, 1, 3, 2, false}, {1, 4, 2, 3, false}, {2, 1, 2, 1, false}, {4, 1, 4, 1, true}};
    for (const auto& c : cases) {
        set(cmd, team_commander::squad_count, 0u);
        const u32 a = squad_of(c.na, {0, 0, 0}, 1017);
        const u32 b = squad_of(c.nb, {1, 0, 0}, 1017);
        companion_shape::away(first_member(b), c.blocked);
        vlog();
        object_message_log::clear();
        pass(3, 2);
        EXPECT_EQ(n_of(a), c.want_a) << c.na << "/" << c.nb;
        EXPECT_EQ(n_of(b), c.want_b) << c.na << "/" << c.nb;
        // Each member that joins a 1017 squad announces it in its own name.
        const std::vector<object_message_log::Event> joins = object_message_log::events();
        EXPECT_EQ(joins.size(), c.want_a > c.na ? c.want_a - c.na : c.na - c.want_a) << c.na << "/" << c.nb;
        for (const object_message_log::Event& e : joins) EXPECT_EQ(e, (object_message_log::Event{e.id, 0x10672716u, e.id, 1}));
        if (c.want_a != c.na) { EXPECT_NE(vlog().find("joined"), std::string::npos); }
    }
}

TEST_F(Squads, MovesTakeFromTheEndAndCountEveryTakenMember) {
    const u32 from = squad_of(4, {0, 0, 0});
    const u32 to = squad_of(1, {50, 0, 0});
    const u32 to_leader = rd32(to + 192);
    gcall<entry::squad_move_balanced>(ctx, M, from, to, 3u, 0u);
    EXPECT_EQ(n_of(to), 3u);
    EXPECT_EQ(n_of(from), 2u);
    EXPECT_EQ(rd32(to + 192), to_leader) << "taken members are appended (position -1), the leader stays first";
    // A count beyond the list's five reads only five ids.
    const u32 big = squad_of(2, {0, 0, 0});
    wr32(big + 212, 9);
    const u32 dest = squad_of(0, {0, 0, 0});
    gcall<entry::squad_move_all>(ctx, M, big, dest);
    EXPECT_EQ(n_of(dest), 2u);
    const u32 f2 = squad_of(3, {0, 0, 0}), t2 = squad_of(1, {0, 0, 0});
    const u32 t2_leader = rd32(t2 + 192);
    gcall<entry::squad_move_fill>(ctx, M, f2, t2, 3u);
    EXPECT_EQ(n_of(t2), 3u);
    EXPECT_EQ(rd32(t2 + 192), t2_leader) << "appended";
    EXPECT_EQ(n_of(f2), 1u);
}

TEST_F(Squads, PairsThatNeverHappen) {
    const struct {
        const char* what;
        Vec3 b_at;
        u32 b_key, b_team;
        i32 a_kind, b_kind;
        const char* log;
    } cases[] = {
        {"near, same lead", {1, 0, 0}, 0, 2, 1019, 1019, "pair A B,pair B A"},
        {"at D", {10, 0, 0}, 0, 2, 1019, 1019, ""},
        {"other lead", {1, 0, 0}, 5, 2, 1019, 1019, ""},
        {"other mode", {1, 0, 0}, 0, 4, 1019, 1019, ""},
        {"1017 with 1015", {1, 0, 0}, 0, 2, 1017, 1015, ""},
        {"1017 with 1019", {1, 0, 0}, 0, 2, 1017, 1019, "pair1017 A B"},
    };
    for (const auto& c : cases) {
        set(cmd, team_commander::squad_count, 0u);
        const u32 a = squad_of(1, {0, 0, 0}, c.a_kind);
        const u32 b = squad_of(1, c.b_at, c.b_kind);
        wr32(first_member(b) + 156, c.b_key);
        wr32(first_member(b) + O_RECORD + 20, c.b_team);
        vlog();
        pass(3, 2);
        // The log names the squads by their ids: A for the first, B for the second.
        std::string want = c.log;
        for (const auto& [name, sq] : {std::pair{'A', a}, std::pair{'B', b}})
            for (size_t at = want.find(name); at != std::string::npos; at = want.find(name))
                want.replace(at, 1, std::to_string(rd32(sq + 4)));
        EXPECT_EQ(vlog(), want) << c.what;
    }
}

// ---- The game type 0 manager's own steps, on the base fixture's manager and squads -------------------
constexpr u32 T0 = 0x09D0C000u;  // a game type 0 manager of its own

class GameType0 : public Squads {
protected:
    void SetUp() override {
        Squads::SetUp();
        entry::mode_flags.set(2);
        entry::game_delta.set(0.5f);
        entry::game_type0_plan_first.set(1.0f);
        entry::game_type0_plan_period.set(2.0f);
        gcall<entry::game_type0_statics>(ctx, 1u, 0xFFFFu);
    }
    static std::string ids(u32 s) {
        std::string out;
        for (u32 i = 0; i < rd32(s + 212); ++i) out += (out.empty() ? "" : ",") + std::to_string(rd32(s + 192 + 4 * i));
        return out;
    }
};

TEST_F(GameType0, ConstructionInstanceListAndThePlanTimer) {
    for (u32 off = 0; off < 0x100; off += 4) put_word(T0 + off, 0xA5A5A5A5u);
    gcall<entry::game_type0_manager_ctor>(ctx, T0);
    EXPECT_EQ(get(T0, manager::vtable), u32{entry::game_type0_manager_vtable});
    EXPECT_EQ(rd32(T0 + 220), 0u);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(rd8(T0 + 224 + i), 0u) << i;
    EXPECT_EQ(rdf(T0 + 240), 1.0f) << "counted from the image's first value";
    EXPECT_EQ(get(get(u32{entry::game_type0_instances}, dlist::head), dlist_node::value), T0);
    // The plan runs on the first step past the period (1.5, 2.0, then 2.5), and the timer starts
    // over (the plan itself needs a Controller, which this manager lacks).
    for (const float t : {1.5f, 2.0f, 0.0f}) {
        gcall<entry::game_type0_manager_plan_timer>(ctx, T0);
        EXPECT_EQ(rdf(T0 + 240), t);
    }
    // Under other mode flags the timer stands still.
    entry::mode_flags.set(8);
    gcall<entry::game_type0_manager_plan_timer>(ctx, T0);
    EXPECT_EQ(rdf(T0 + 240), 0.0f);
    gcall<entry::game_type0_manager_start>(ctx, T0, 0u);
    EXPECT_EQ(get(T0, manager::attached), 0u) << "no owner: inactive";
    gcall<entry::game_type0_manager_dtor>(ctx, T0);
    EXPECT_EQ(get(T0, manager::vtable), u32{entry::manager_base_vtable});
    EXPECT_EQ(get(u32{entry::game_type0_instances}, dlist::head), 0u);
}

TEST_F(GameType0, MarkedMembersGetALockedGroupOfTheirOwn) {
    const u32 marked = member(0);
    wr32(marked + 192, 0x80);
    const u32 busy = member(1);
    wr32(busy + 192, 0x80);
    wr8(busy + 304, 1);
    member(2);  // not marked
    entry::mode_flags.set(8);
    gcall<entry::game_type0_manager_group_marked_members>(ctx, M);
    EXPECT_TRUE(squads().empty()) << "not under mode flag 2";
    entry::mode_flags.set(2);
    gcall<entry::game_type0_manager_group_marked_members>(ctx, M);
    ASSERT_EQ(squads().size(), 1u);
    const u32 s = squads()[0];
    EXPECT_EQ(ids(s), "3000");
    EXPECT_EQ(rd32(s + 104), 1021u);
    EXPECT_EQ(rd8(s + 77), 1u);
    EXPECT_EQ(rd32(s + 88), 999u);
    EXPECT_EQ(get(entry::member_table, idtab::walks), 0u);
}

TEST_F(GameType0, AnOfferedMemberJoinsItsLeadersGroup) {
    const u32 g = squad_of(2, {0, 0, 0});  // members 3000 (the leader) and 3001
    const u32 follower = member(20);
    wr32(follower + 288, 3000);
    gcall<entry::game_type0_offer_member>(ctx, M, follower);
    EXPECT_EQ(ids(g), "3000,3020,3001") << "the second place";
    // A full group: its fifth member leaves and the offered one takes the last place.
    const u32 full = squad_of(5, {0, 0, 0});
    const std::string before = ids(full);
    wr32(follower + 288, rd32(full + 192));  // the full group's leader
    gcall<entry::game_type0_offer_member>(ctx, M, follower);
    EXPECT_EQ(ids(full), before.substr(0, before.rfind(',')) + ",3020");
    // A leader that is gone: nothing.
    wr32(follower + 288, 4444);
    gcall<entry::game_type0_offer_member>(ctx, M, follower);
    EXPECT_EQ(rd32(full + 212), 5u);
}

TEST_F(GameType0, PairRule) {
    struct Case {
        const char* what;
        u32 a, b;
        i32 kind_a;
        u32 after_a, after_b;
    } cases[] = {
        {"together within the limit: A joins B", 1, 1, 1019, 0, 2},
        {"a dispatching group stays", 1, 1, 1022, 1, 1},
        {"sizes one apart stay", 2, 1, 1019, 2, 1},
        {"the larger gives to the smaller", 4, 1, 1019, 3, 2},
    };
    u32 k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 a = squad_of(c.a, {(float)(100 * k), 0, 0}, c.kind_a), b = squad_of(c.b, {(float)(100 * k), 0, 1});
        ++k;
        gcall<entry::game_type0_pair_rule>(ctx, M, a, b, 2u);
        EXPECT_EQ(n_of(a), c.after_a);
        EXPECT_EQ(n_of(b), c.after_b);
    }
}

class GameType0Plan : public GameType0 {
protected:
    void SetUp() override {
        GameType0::SetUp();
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::capture_post_logic_statics_ctor>(ctx);  // the posts' table, as the start-up builds it
        gcall<entry::session_player_statics_ctor>(ctx);  // table E, as the start-up builds it
        for (const GuestVar<float>* v : {&entry::game_type0_limit_linked, &entry::game_type0_limit_defend, &entry::game_type0_limit_capture,
                                         &entry::game_type0_limit_counter, &entry::game_type0_limit_attack, &entry::game_type0_limit_fallback})
            v->set(1.0e6f);
        set(M, manager::opponent, commander_obj(1, 42, 1));
    }
    // An active objective of the manager's mode held by `holder` (4: nobody) at x.
    u32 objective(u32 i, u32 id, float x, u32 holder) {
        const u32 o = owner(40 + i, id, {x, 0, 0}, TEAM_BITS);
        wr32(rd32(o) + 60, F_ACTIVE);
        wr32(o + 0x780, 1);
        wr32(o + 4, holder);
        id_table_push(ctx, entry::objective_table, o, id);
        return o;
    }
    void plan() { gcall<entry::game_type0_manager_plan>(ctx, M); }
};

TEST_F(GameType0Plan, NeutralCaptureThenTheFallbackInListOrder) {
    objective(0, 9000, 10.0f, 4);  // neutral
    objective(1, 9001, 50.0f, 0);  // the side's own, not under threat
    const u32 near = squad_of(1, {9, 0, 0}), far = squad_of(1, {51, 0, 0});
    entry::game_type0_limit_capture.set(100.0f);
    entry::game_type0_limit_fallback.set(100.0f);
    plan();
    EXPECT_EQ(rd32(near + 104), 1014u);
    EXPECT_EQ(rd32(near + 88), 9000u);
    EXPECT_EQ(rd32(far + 104), 1016u) << "the fallback: the first listed objective within its limit";
    EXPECT_EQ(rd32(far + 88), 9001u);
    EXPECT_EQ(get(entry::objective_table, idtab::walks), 0u);
    EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u);
}

TEST_F(GameType0Plan, AKeptCaptureMarksItsObjectiveTaken) {
    objective(0, 9000, 10.0f, 4);
    const u32 kept = squad_of(1, {0, 0, 0}, 1014, 9000);
    const u32 locked = squad_of(1, {0, 0, 0});
    wr8(locked + 77, 1);
    const u32 free_one = squad_of(1, {0, 0, 0});
    gcall<entry::game_type0_collect_objectives>(ctx, M);
    EXPECT_EQ(rd32(M + 220), 1u);
    EXPECT_EQ(gcall<entry::game_type0_objective_taken>(ctx, M, 9000u), 1u);
    EXPECT_EQ(gcall<entry::game_type0_objective_taken>(ctx, M, 1234u), 0u) << "not listed";
    EXPECT_EQ((std::vector<u8>{rd8(M + 180), rd8(M + 181), rd8(M + 182)}), (std::vector<u8>{1, 1, 0}));
    (void)kept;
    (void)free_one;
}

TEST_F(GameType0Plan, SeventeenActiveObjectivesKeepSixteen) {
    for (u32 i = 0; i < 17; ++i) objective(i, 9000 + i, (float)i, 4);
    put_word(M + 240, 0xDEADBEEFu);
    gcall<entry::game_type0_collect_objectives>(ctx, M);
    EXPECT_EQ(rd32(M + 220), 16u);
    EXPECT_EQ(rd32(M + 240), 0xDEADBEEFu) << "the word after the taken bytes stays";
    for (u32 i = 0; i < 16; ++i) EXPECT_NE(rd32(M + 116 + 4 * i), 999u) << i;
}

TEST_F(GameType0Plan, OneAttackPerPassAndNothingWhenAllAreHandled) {
    objective(0, 9000, 10.0f, 1);  // both held by the opposing side
    objective(1, 9001, 50.0f, 1);
    const u32 a = squad_of(1, {9, 0, 0}), b = squad_of(1, {51, 0, 0});
    entry::game_type0_limit_attack.set(100.0f);
    gcall<entry::game_type0_collect_objectives>(ctx, M);
    gcall<entry::game_type0_pass_attack_one>(ctx, M);
    EXPECT_EQ(rd32(a + 104), 1014u);
    EXPECT_EQ(rd32(a + 88), 9000u);
    EXPECT_EQ(rd32(b + 104), 1019u) << "one order per pass";
    gcall<entry::game_type0_pass_attack_one>(ctx, M);
    EXPECT_EQ(rd32(b + 104), 1014u);
    EXPECT_EQ(rd32(b + 88), 9001u);
    // Every group locked or holding a target: the plan changes no order.
    wr32(a + 104, 1019);
    wr8(a + 77, 1);
    wr32(b + 104, 1017);
    plan();
    EXPECT_EQ(rd32(a + 104), 1019u);
    EXPECT_EQ(rd32(b + 104), 1017u);
}
}  // namespace
}  // namespace logic_manager_base_unit_test
